/*
 * Implements the page refresh control and the host that can run it from the narrow shell's app
 * bar. A press goes through trigger(), which marks the button running and starts the coroutine
 * run(); run() awaits the action, shows a snack message on failure and clears running only if the
 * button still exists. Each change in running state, enabled state or registration reaches the
 * host's MobileRefreshRegistry, which batches notices into one queued changed() signal. The host's
 * rebuild() then picks the button its app bar action stands for and copies that button's running
 * and enabled state onto the action.
 */
#include "core/components/refresh_button.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/components/circular_progress.h"
#include "core/components/route_page.h"
#include "core/components/snack_message.h"
#include "core/theme/app_theme.h"

namespace kivo {
namespace {

// About 30 repaints a second, made only while a spinner is shown.
constexpr int kSpinnerFrameMs = 33;
constexpr int kIconSize = 18;

// Starts above `widget` and returns the first MobileRefreshHost, so with nested hosts a button
// binds to the nearest one.
MobileRefreshHost* nearestHost(const QWidget* widget) {
  for (QWidget* w = widget->parentWidget(); w != nullptr; w = w->parentWidget()) {
    if (auto* host = qobject_cast<MobileRefreshHost*>(w)) return host;
  }
  return nullptr;
}

}  // namespace

const QString& RefreshButton::failureMessage() {
  static const QString text = QStringLiteral("تعذّر تحديث البيانات. تحقّق من الاتصال وأعد المحاولة.");
  return text;
}

const QString& RefreshButton::runningLabel() {
  static const QString text = QStringLiteral("جارٍ تحديث البيانات");
  return text;
}

RefreshButton::RefreshButton(Action action, Options options, QWidget* parent)
    : QWidget(parent),
      action_(std::move(action)),
      options_(std::move(options)),
      spinnerTicker_(new QTimer(this)) {
  spinnerTicker_->setInterval(kSpinnerFrameMs);
  // The timer only repaints the button so the spinner icon is redrawn each frame; it runs only
  // while running_ is true.
  connect(spinnerTicker_, &QTimer::timeout, this, [this] {
    if (button_) button_->update();
  });
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (options_.hidden) {
    // Nothing in the page; the widget stays so the app bar can still run its action.
    setVisible(false);
  } else if (options_.iconOnly) {
    auto* tool = new QToolButton(this);
    tool->setToolTip(options_.label);
    tool->setAccessibleName(options_.label);
    tool->setIconSize({22, 22});
    button_ = tool;
  } else {
    auto* push = new QPushButton(options_.label, this);
    setButtonKind(push, kind());
    push->setIconSize({kIconSize, kIconSize});
    button_ = push;
  }
  if (button_) {
    layout->addWidget(button_);
    connect(button_, &QAbstractButton::clicked, this, &RefreshButton::trigger);
  }
  // The wrapper's enabled flag is separate from the inner button's, which updateButton drives from
  // running_; disabling the wrapper also disables the inner button as a child widget.
  QWidget::setEnabled(options_.enabled);
  updateButton();
  // Called again on ParentChange and Show, because at construction the button may not yet sit
  // under its host.
  attachToHost();
}

RefreshButton::~RefreshButton() {
  if (registry_) registry_->remove(this);
}

ButtonKind RefreshButton::kind() const {
  // An explicit style wins; otherwise `filled` gives Filled and the default gives Outlined.
  return options_.style.value_or(options_.filled ? ButtonKind::Filled : ButtonKind::Outlined);
}

void RefreshButton::trigger() {
  // A second press while running_ is true returns here, as does a press on a page that is not
  // current.
  if (!isEnabled() || running_ || !RoutePage::isCurrent(this)) return;
  setRunning(true);
  // The task is not kept; run gets its own copy of the action and a QPointer to the button, so it
  // can finish and detect that the button was destroyed meanwhile.
  run(QPointer<RefreshButton>(this), action_);
}

QCoro::Task<void> RefreshButton::run(QPointer<RefreshButton> self, Action action) {
  bool failed = false;
  try {
    co_await action();
  } catch (...) {
    failed = true;
  }
  // A null QPointer means the button was destroyed while awaiting, so nothing more is touched.
  if (!self) co_return;
  if (failed && RoutePage::isCurrent(self)) showSnackMessage(self, failureMessage());
  self->setRunning(false);
}

void RefreshButton::setRunning(bool running) {
  // Same-value calls return here, so runningChanged and the registry notice fire only on real
  // transitions.
  if (running_ == running) return;
  running_ = running;
  if (running) {
    spinnerTicker_->start();
  } else {
    spinnerTicker_->stop();
  }
  updateButton();
  notifyRegistry();
  Q_EMIT runningChanged(running);
}

void RefreshButton::updateButton() {
  if (!button_) return;
  // Icon buttons take the theme's icon colour; labelled ones match their text (white on filled).
  AppGlyph::Tone tone = AppGlyph::Tone::Icon;
  if (qobject_cast<QPushButton*>(button_)) {
    switch (kind()) {
      case ButtonKind::Filled:
        tone = AppGlyph::Tone::OnPrimary;
        break;
      case ButtonKind::Outlined:
        tone = AppGlyph::Tone::OutlinedText;
        break;
      case ButtonKind::Text:
        tone = AppGlyph::Tone::Primary;
        break;
    }
  }
  button_->setIcon(running_ ? CircularProgress::icon() : AppGlyph::icon(options_.icon, tone));
  // Disabling the inner button stops clicks while running; trigger() also checks running_ for
  // calls that come from the host.
  button_->setEnabled(!running_);
  button_->setAccessibleDescription(running_ ? runningLabel() : QString());
}

void RefreshButton::setHostOnMobile(bool host) {
  // Re-runs attachToHost so turning it off leaves the registry and turning it on joins the nearest
  // host.
  if (options_.hostOnMobile == host) return;
  options_.hostOnMobile = host;
  attachToHost();
}

void RefreshButton::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The host's app bar action copies isEnabled() of the chosen button, so enabled changes must
  // reach the registry.
  if (event->type() == QEvent::EnabledChange) notifyRegistry();
}

bool RefreshButton::event(QEvent* event) {
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) attachToHost();
  return QWidget::event(event);
}

void RefreshButton::attachToHost() {
  MobileRefreshRegistry* target = nullptr;
  if (options_.hostOnMobile) {
    if (MobileRefreshHost* host = nearestHost(this)) target = host->registry();
  }
  // Nothing happens when the target is unchanged, so repeated Show events neither re-add nor
  // re-notify.
  if (registry_ == target) return;
  if (registry_) registry_->remove(this);
  registry_ = target;
  if (registry_) registry_->add(this);
}

void RefreshButton::notifyRegistry() {
  if (registry_) registry_->markChanged();
}

void MobileRefreshRegistry::add(RefreshButton* button) {
  // Pointers of destroyed buttons are pruned here and in remove(); a button already listed keeps
  // its place, so adding it again does not make it the most recent.
  buttons_.removeAll(nullptr);
  if (!buttons_.contains(button)) buttons_.append(button);
  markChanged();
}

void MobileRefreshRegistry::remove(RefreshButton* button) {
  buttons_.removeAll(button);
  buttons_.removeAll(nullptr);
  markChanged();
}

void MobileRefreshRegistry::markChanged() {
  // Example: add, setRunning and an enabled change in one event pass set pending_ once and queue
  // one zero-delay timer, so changed() fires once afterwards.
  if (pending_) return;
  pending_ = true;
  // Owned by the registry: nothing is delivered once it is gone.
  QTimer::singleShot(0, this, [this] {
    pending_ = false;
    Q_EMIT changed();
  });
}

MobileRefreshHost::MobileRefreshHost(QWidget* parent)
    : QWidget(parent), registry_(new MobileRefreshRegistry(this)), spinnerTicker_(new QTimer(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* action = new QToolButton(this);
  action->setObjectName(QStringLiteral("mobileRefreshAction"));
  action->setToolTip(QStringLiteral("تحديث الصفحة"));
  action->setAccessibleName(QStringLiteral("تحديث الصفحة"));
  action->setIconSize({22, 22});
  action->setVisible(false);
  action_ = action;
  // Goes through trigger(), so the enabled, running and current-page checks of a press in the page
  // apply here too.
  connect(action, &QToolButton::clicked, this, [this] {
    if (current_) current_->trigger();
  });
  spinnerTicker_->setInterval(kSpinnerFrameMs);
  connect(spinnerTicker_, &QTimer::timeout, this, [this] {
    if (action_) action_->update();
  });
  connect(registry_, &MobileRefreshRegistry::changed, this, &MobileRefreshHost::rebuild);
}

void MobileRefreshHost::setContent(QWidget* content) {
  if (content_ == content) return;
  // Deleting the old content also destroys its refresh buttons, whose destructors take them out of
  // the registry.
  delete content_.data();
  content_ = content;
  if (content_) layout()->addWidget(content_);
  adoptButtons();
}

void MobileRefreshHost::adoptButtons() {
  // findChildren searches recursively, so buttons anywhere below are reconsidered; each decides by
  // its own hostOnMobile option whether to join.
  for (RefreshButton* button : findChildren<RefreshButton*>()) button->attachToHost();
  registry_->markChanged();
}

void MobileRefreshHost::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  adoptButtons();
}

// Scans from the most recently added end and takes the first button that is alive, still below
// this host and on the current page. Example: A then B registered and B's page not current, so A
// is chosen.
void MobileRefreshHost::rebuild() {
  RefreshButton* chosen = nullptr;
  const auto& buttons = registry_->buttons();
  for (auto it = buttons.crbegin(); it != buttons.crend(); ++it) {
    RefreshButton* button = it->data();
    if (button && isAncestorOf(button) && RoutePage::isCurrent(button)) {
      chosen = button;
      break;
    }
  }
  current_ = chosen;
  if (!action_) return;
  action_->setVisible(chosen != nullptr);
  const bool running = chosen && chosen->isRunning();
  action_->setIcon(running ? CircularProgress::icon() : AppGlyph::icon(AppGlyphKind::refresh));
  // Enabled only when a button was chosen, it is enabled and it is not running.
  action_->setEnabled(chosen && chosen->isEnabled() && !running);
  action_->setAccessibleDescription(running ? RefreshButton::runningLabel() : QString());
  if (running) {
    spinnerTicker_->start();
  } else {
    spinnerTicker_->stop();
  }
}

}  // namespace kivo
