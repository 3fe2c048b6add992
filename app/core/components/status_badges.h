// Status pills. AppStatusBadge shows a status text in the colour statusColor() gives it (slate for an
// unknown text, shown unchanged): background at 12 %, semi-bold text 38 % towards black (light theme) or
// 30 % towards white (dark theme), margins 10 by 6. StatusChip shows any label with a colour of the
// caller's: the same tints, an 8-point dot in the colour, 6 before the label in bold.
#pragma once

#include <QColor>
#include <QWidget>

namespace kivo {

struct AppTheme;

class AppStatusBadge : public QWidget {
  Q_OBJECT

 public:
  explicit AppStatusBadge(const QString& status, QWidget* parent = nullptr);

  QString status() const { return status_; }
  void setStatus(const QString& status);
  // The colour of `status` (statusColor), and the badge text colour derived from it under `theme`.
  static QColor colorOf(const QString& status);
  static QColor textColor(const QColor& color, const AppTheme& theme);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString status_;
};

class StatusChip : public QWidget {
  Q_OBJECT

 public:
  StatusChip(const QString& label, const QColor& color, QWidget* parent = nullptr);

  QString label() const { return label_; }
  QColor color() const { return color_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString label_;
  QColor color_;
};

}  // namespace kivo
