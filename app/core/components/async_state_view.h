// AsyncStateView: the part of a page whose content comes from the service, in one of four phases —
// loading (LoadingView, or a thin progress bar for a card), failed (ErrorStateView with "إعادة المحاولة"),
// empty (EmptyView) and the content itself. Pages give it their content widgets and say which phase to
// show; follow() does that for a ResourceHolder. One of these serves every list, details page and
// settings card, so the four phases look and behave alike everywhere.
//
// The error view is rebuilt only when its message changes and the empty view only when its texts change,
// so a repeated refresh does not flicker. The view lays its children out in one column (spacing 12, no
// margins); content widgets keep the order they were added in.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/components/refresh_button.h"
#include "core/components/state_views.h"
#include "core/network/resource_holder.h"
#include "core/state/provider.h"

class QProgressBar;
class QVBoxLayout;

namespace kivo {

class AsyncStateView : public QWidget {
  Q_OBJECT

 public:
  enum class Phase { loading, error, empty, content };
  enum class LoadingLook { view, bar };
  // What a failed read shows while nothing was read: the error view, or the content (the page shows the
  // message itself, e.g. a settings card that keeps its starting values).
  enum class FailureShows { errorView, content };

  explicit AsyncStateView(QWidget* parent = nullptr, LoadingLook look = LoadingLook::view,
                          const QString& loadingMessage = QStringLiteral(u"جاري التحميل..."));

  // A widget shown in the content phase (reparented to the view).
  void addContent(QWidget* widget);
  // What "إعادة المحاولة" runs.
  void setRetry(RefreshButton::Action retry) { retry_ = std::move(retry); }

  void showLoading();
  void showError(const QString& message);
  // `action` builds the view's button (may return null); it is called only when the view is rebuilt.
  void showEmpty(const QString& title, const QString& message, const std::function<QWidget*()>& action = {});
  void showContent();

  // Shows the state of the endpoint `path` (resourceProvider) now and whenever it changes: loading until
  // the first read ends, the read's failure while nothing was read (retry loads again), `emptyTitle`'s
  // empty view when the read brought nothing and a title is given, else the content. Starts the first
  // read when none ran, keeps the holder while the view lives and follows its replacement (another
  // identity signed in).
  void follow(ProviderContainer* container, const QString& path,
              FailureShows failure = FailureShows::errorView, const QString& emptyTitle = {},
              const QString& emptyMessage = {});
  // After follow(): a finished read for which `check` gives a text shows that text as the failure, with
  // "إعادة المحاولة" (an endpoint the service does not have, a record that is not what the page reads).
  using ReadCheck = std::function<std::optional<QString>(const ResourceState&)>;
  void setReadCheck(ReadCheck check) { readCheck_ = std::move(check); }
  // The followed endpoint's holder (null before follow() or once the container is gone).
  ResourceHolder* holder() const { return holder_; }

  Phase phase() const { return phase_; }
  QWidget* loadingIndicator() const { return loading_; }
  ErrorStateView* errorView() const { return error_; }
  EmptyView* emptyView() const { return empty_; }

 Q_SIGNALS:
  // The view was updated; after follow(), also every time the holder's state changed or the holder was
  // replaced.
  void updated();

 private:
  void setPhase(Phase phase);
  void attach(ResourceHolder* holder);
  void applyHolder();

  QVBoxLayout* layout_;
  QWidget* loading_;
  QPointer<ErrorStateView> error_;
  QString errorMessage_;
  QPointer<EmptyView> empty_;
  QString emptyTitle_;
  QString emptyMessage_;
  QList<QPointer<QWidget>> content_;
  RefreshButton::Action retry_;
  Phase phase_ = Phase::loading;

  ProviderSubscription subscription_;
  QPointer<ResourceHolder> holder_;
  QMetaObject::Connection holderConnection_;
  FailureShows failure_ = FailureShows::errorView;
  ReadCheck readCheck_;
  QString followEmptyTitle_;
  QString followEmptyMessage_;
};

}  // namespace kivo
