// Snack messages: a short text floating near the bottom of the window, in inverted colours (the text
// colour as background), rounded (12), for a few seconds. A new message replaces the one on screen.
#pragma once

#include <QLabel>
#include <chrono>

namespace kivo {

class SnackMessage : public QLabel {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kDefaultDuration{4000};

  std::chrono::milliseconds duration() const { return duration_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend SnackMessage* showSnackMessage(QWidget*, const QString&, std::chrono::milliseconds);
  SnackMessage(const QString& text, std::chrono::milliseconds duration, QWidget* window);
  void place();

  std::chrono::milliseconds duration_;
};

// Shows `text` over the window that holds `anchor` for `duration`; returns the message (owned by the
// window, gone after the duration).
SnackMessage* showSnackMessage(QWidget* anchor, const QString& text,
                               std::chrono::milliseconds duration = SnackMessage::kDefaultDuration);

}  // namespace kivo
