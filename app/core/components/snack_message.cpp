/*
 * Shows a message label over a top-level window: showSnackMessage deletes earlier messages, makes
 * the new one a direct child of the window, sizes and places it, and the message deletes itself
 * after its duration. It watches the window's resizes to stay centred near the bottom.
 */
#include "core/components/snack_message.h"

#include <QEvent>
#include <QTimer>
#include <algorithm>

namespace kivo {
namespace {

constexpr int kMaxWidth = 560;
constexpr int kSideMargin = 16;
constexpr int kBottomMargin = 24;

}  // namespace

SnackMessage::SnackMessage(const QString& text, std::chrono::milliseconds duration, QWidget* window)
    : QLabel(text, window), duration_(duration) {
  setObjectName(QStringLiteral("kivoSnack"));
  setWordWrap(true);
  setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
  setAccessibleName(text);
  // Clicks pass through to the widgets beneath.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  window->installEventFilter(this);
  QTimer::singleShot(duration, this, &QObject::deleteLater);
}

void SnackMessage::place() {
  QWidget* window = parentWidget();
  // Example: a 400-wide window gives min(560, 368) = 368; a window narrower than 32 gives 0.
  const int width = std::min(kMaxWidth, std::max(0, window->width() - 2 * kSideMargin));
  const int height = heightForWidth(width);
  setGeometry((window->width() - width) / 2, window->height() - kBottomMargin - height, width, height);
}

bool SnackMessage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  return QLabel::eventFilter(watched, event);
}

SnackMessage* showSnackMessage(QWidget* anchor, const QString& text, std::chrono::milliseconds duration) {
  QWidget* window = anchor->window();
  // Only direct children are deleted, which are where this function puts messages.
  for (SnackMessage* old : window->findChildren<SnackMessage*>(Qt::FindDirectChildrenOnly)) delete old;
  auto* snack = new SnackMessage(text, duration, window);
  snack->ensurePolished();
  snack->place();
  snack->show();
  snack->raise();
  return snack;
}

}  // namespace kivo
