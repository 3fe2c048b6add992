// The three standard states of a page's content: loading, empty and failed.
//
// LoadingView: centred (margin 32), a circular progress indicator and, 12 below it, the message.
// EmptyView: centred, at most 560 wide, a block in the surface colour with a divider-coloured border,
//   radius 18, margins 24 by 26: a 58 × 58 tile in the header gradient with an inbox glyph (30, primary),
//   the title (bold, centred), the message (secondary text colour, centred) and the action 18 below.
// ErrorStateView: centred (margin 32), a warning glyph (56, the error colour), the message, and a
//   RefreshButton "إعادة المحاولة" (not offered to the mobile app bar) that runs `onRetry`.
#pragma once

#include <QPointer>
#include <QWidget>

#include "core/components/refresh_button.h"

class QLabel;

namespace kivo {

class LoadingView : public QWidget {
  Q_OBJECT

 public:
  explicit LoadingView(const QString& message, QWidget* parent = nullptr);
  QString message() const;
  void setMessage(const QString& message);

 private:
  QLabel* message_;
};

class EmptyView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxWidth = 560;

  // `action` (may be null) is owned by the view.
  EmptyView(const QString& title, const QString& message, QWidget* action = nullptr,
            QWidget* parent = nullptr);

  QString title() const;
  QString message() const;
  QWidget* action() const { return action_; }

 private:
  QLabel* title_;
  QLabel* message_;
  QPointer<QWidget> action_;
};

class ErrorStateView : public QWidget {
  Q_OBJECT

 public:
  static const QString& retryLabel();

  ErrorStateView(const QString& message, RefreshButton::Action onRetry, QWidget* parent = nullptr);

  QString message() const;
  RefreshButton* retryButton() const { return retry_; }

 private:
  QLabel* message_;
  RefreshButton* retry_;
};

}  // namespace kivo
