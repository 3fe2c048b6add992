/*
 * Switches one column layout between a loading indicator at index 0, at most one error view and
 * one empty view (each inserted at index 1 when built) and any number of content widgets.
 * setPhase() alone sets visibility and emits updated(). follow() listens to the resource provider
 * for a path, and attach() binds to each holder it yields. It wires the holder's changed signal to
 * applyHolder() and installs a retry that reloads that holder. applyHolder() maps the holder's
 * state to a phase: the read check first, then data, then a finished failure, else loading.
 */
#include "core/components/async_state_view.h"

#include <QProgressBar>
#include <QVBoxLayout>

#include "core/components/state_views.h"
#include "core/network/resource_holder.h"

namespace kivo {
namespace {

// Plain functions rather than coroutine lambdas: a lambda's captures die with the button that holds it,
// which a retry may well replace while it runs.
QCoro::Task<void> runRetry(RefreshButton::Action retry) {
  if (retry) co_await retry();
}

QCoro::Task<void> reload(QPointer<ResourceHolder> holder) {
  // The guarded pointer skips the load when the holder was destroyed before the retry ran.
  if (holder) co_await holder->load();
}

}  // namespace

AsyncStateView::AsyncStateView(QWidget* parent, LoadingLook look, const QString& loadingMessage)
    : QWidget(parent), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(12);
  if (look == LoadingLook::bar) {
    auto* bar = new QProgressBar(this);
    // The range 0 to 0 makes the bar an indefinite busy indicator.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumHeight(4);
    loading_ = bar;
  } else {
    loading_ = new LoadingView(loadingMessage, this);
  }
  layout_->addWidget(loading_);
}

void AsyncStateView::addContent(QWidget* widget) {
  widget->setParent(this);
  // Matches the current phase, so a widget added mid-phase shows only when content is due.
  widget->setVisible(phase_ == Phase::content);
  layout_->addWidget(widget);
  content_.append(widget);
}

void AsyncStateView::setPhase(Phase phase) {
  phase_ = phase;
  loading_->setVisible(phase == Phase::loading);
  if (error_) error_->setVisible(phase == Phase::error);
  if (empty_) empty_->setVisible(phase == Phase::empty);
  for (const QPointer<QWidget>& w : content_) {
    if (w) w->setVisible(phase == Phase::content);
  }
  Q_EMIT updated();
}

void AsyncStateView::showLoading() {
  setPhase(Phase::loading);
}

void AsyncStateView::showError(const QString& message) {
  if (!error_ || errorMessage_ != message) {
    // Deleting through a null pointer does nothing, so the first call needs no test.
    delete error_.data();
    errorMessage_ = message;
    // The retry is looked up when pressed, so a later setRetry() applies to a view already built; the
    // view is a child of this one, so `this` outlives the press.
    error_ = new ErrorStateView(
        message, [this] { return runRetry(retry_); }, this);
    layout_->insertWidget(1, error_);
  }
  setPhase(Phase::error);
}

void AsyncStateView::showEmpty(const QString& title, const QString& message,
                               const std::function<QWidget*()>& action) {
  if (!empty_ || emptyTitle_ != title || emptyMessage_ != message) {
    delete empty_.data();
    emptyTitle_ = title;
    emptyMessage_ = message;
    empty_ = new EmptyView(title, message, action ? action() : nullptr, this);
    layout_->insertWidget(1, empty_);
  }
  setPhase(Phase::empty);
}

void AsyncStateView::showContent() {
  setPhase(Phase::content);
}

void AsyncStateView::follow(ProviderContainer* container, const QString& path, FailureShows failure,
                            const QString& emptyTitle, const QString& emptyMessage) {
  failure_ = failure;
  followEmptyTitle_ = emptyTitle;
  followEmptyMessage_ = emptyMessage;
  subscription_.reset();
  // Dropping the old subscription first means an earlier path no longer drives the view; a null
  // container leaves it with no holder.
  if (!container) return attach(nullptr);
  subscription_ = container->listen<ResourceHolder*>(
      resourceProvider(path), [this](ResourceHolder* const& holder) { attach(holder); }, true);
}

void AsyncStateView::attach(ResourceHolder* holder) {
  // Cuts the previous holder loose, so only the latest holder's changes reach applyHolder().
  disconnect(holderConnection_);
  holder_ = holder;
  if (!holder) return;
  holderConnection_ = connect(holder, &ResourceHolder::changed, this, &AsyncStateView::applyHolder);
  setRetry([holder = QPointer<ResourceHolder>(holder)] { return reload(holder); });
  applyHolder();
  // Applied before ensureLoaded(), so a holder that already has data shows it at once.
  holder->ensureLoaded();
}

void AsyncStateView::applyHolder() {
  if (!holder_) return;
  const ResourceState& s = holder_->state();
  // The check runs only on finished reads with data or an error, never while loading.
  if (readCheck_ && !s.isLoading && (s.data || s.error)) {
    if (const std::optional<QString> failure = readCheck_(s)) return showError(*failure);
  }
  if (s.data) {
    if (!followEmptyTitle_.isEmpty() && s.isEmpty()) {
      showEmpty(followEmptyTitle_, followEmptyMessage_);
    } else {
      showContent();
    }
  } else if (s.error && !s.isLoading) {
    if (failure_ == FailureShows::errorView) {
      showError(*s.error);
    } else {
      showContent();
    }
  } else {
    showLoading();
  }
}

}  // namespace kivo
