// RefreshButton: the control with which a page reloads its data, and MobileRefreshHost, which lifts the
// current page's refresh action into the app bar of the narrow shell.
//
// RefreshButton, in the page: nothing when `hidden`; an icon button (tooltip = label) when `iconOnly`;
// otherwise a filled or outlined button with icon and label. While the action runs the icon is a spinner
// ("جارٍ تحديث البيانات" for assistive tools) and presses are ignored. A press runs the action only when
// the button is enabled, not running and its page is the current route. When the action fails (throws),
// the snack message "تعذّر تحديث البيانات. تحقّق من الاتصال وأعد المحاولة." shows for 4 seconds — unless
// the button is gone or its page is no longer current; the failure goes no further.
//
// Mobile hosting: a button with `hostOnMobile` registers with the MobileRefreshHost above it (found when
// it is created, re-parented or shown, and when the router marks a page current) and unregisters when it
// is destroyed. The host coalesces changes into one update after the current event, then offers an app
// bar action (tooltip "تحديث الصفحة", refresh icon, spinner while running) that runs the most recently
// registered button that is still alive, below the host, and on the current page; without one the action
// is hidden. Pages under any other layout find no host and just draw their buttons.
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/components/app_glyph.h"
#include "core/theme/app_theme.h"

class QAbstractButton;
class QTimer;

namespace kivo {

class MobileRefreshHost;
class MobileRefreshRegistry;

class RefreshButton : public QWidget {
  Q_OBJECT

 public:
  // The screen's refresh: completes when the data is reloaded, throws when it could not be.
  using Action = std::function<QCoro::Task<void>()>;

  struct Options {
    QString label = QStringLiteral("تحديث");
    AppGlyphKind icon = AppGlyphKind::refresh;
    std::optional<ButtonKind> style;  // overrides `filled` when given
    bool filled = false;              // filled instead of outlined
    bool iconOnly = false;            // an icon button whose tooltip is the label
    bool hostOnMobile = false;        // offer this action in the narrow shell's app bar
    bool hidden = false;              // draw nothing; only the app bar action (with hostOnMobile)
    bool enabled = true;
  };

  static const QString& failureMessage();
  static const QString& runningLabel();

  RefreshButton(Action action, Options options, QWidget* parent = nullptr);
  ~RefreshButton() override;

  const Options& options() const { return options_; }
  bool isRunning() const { return running_; }
  // The visible button; null when hidden.
  QAbstractButton* button() const { return button_; }

  // Runs the action as a press does (same conditions).
  void trigger();

  void setHostOnMobile(bool host);

 Q_SIGNALS:
  void runningChanged(bool running);

 protected:
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  friend class MobileRefreshHost;
  static QCoro::Task<void> run(QPointer<RefreshButton> self, Action action);
  void setRunning(bool running);
  ButtonKind kind() const;
  void updateButton();
  // Finds the registry of the nearest host and moves there (or leaves, without one).
  void attachToHost();
  void notifyRegistry();

  Action action_;
  Options options_;
  QAbstractButton* button_ = nullptr;
  QPointer<MobileRefreshRegistry> registry_;
  QTimer* spinnerTicker_;
  bool running_ = false;
};

// The set of registered refresh buttons of one host, most recent last, with coalesced change notices.
class MobileRefreshRegistry : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  void add(RefreshButton* button);
  void remove(RefreshButton* button);
  const QList<QPointer<RefreshButton>>& buttons() const { return buttons_; }
  // Schedules one `changed` after the current event; further calls before it add nothing.
  void markChanged();

 Q_SIGNALS:
  void changed();

 private:
  QList<QPointer<RefreshButton>> buttons_;
  bool pending_ = false;
};

class MobileRefreshHost : public QWidget {
  Q_OBJECT

 public:
  explicit MobileRefreshHost(QWidget* parent = nullptr);

  // The widget that holds the pages (owned; replaces the previous one).
  void setContent(QWidget* content);
  QWidget* content() const { return content_; }

  MobileRefreshRegistry* registry() const { return registry_; }
  // The app bar action; the shell places it in its app bar (it stays bound to this host).
  QToolButton* appBarAction() const { return action_; }
  // The button the app bar action runs now, or null.
  RefreshButton* currentButton() const { return current_; }

  // Registers every hosted refresh button below this host that is not registered yet, then schedules an
  // update. The router's RoutePage::setCurrent calls it, so pages put in place later are seen.
  void adoptButtons();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild();

  MobileRefreshRegistry* registry_;
  QPointer<QToolButton> action_;
  QTimer* spinnerTicker_;
  QPointer<QWidget> content_;
  QPointer<RefreshButton> current_;
};

}  // namespace kivo
