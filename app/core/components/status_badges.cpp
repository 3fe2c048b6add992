/*
 * Paints the two pill widgets. Each one sizes itself from font metrics plus the kPadH/kPadV
 * padding, fills its shape with a 12 % tint through paintPill, and draws its text in
 * AppStatusBadge::textColor of its colour. AppStatusBadge looks up its colour from the status text
 * on every paint, so setStatus only has to store the text and request a new layout and a repaint.
 * StatusChip keeps the caller's colour and adds a dot, placed with QStyle::visualRect so that it
 * sits at the start edge in either layout direction.
 */
#include "core/components/status_badges.h"

#include <QPainter>
#include <QStyle>

#include "core/theme/app_theme.h"
#include "core/utils/app_formatters.h"

namespace kivo {
namespace {

constexpr int kPadH = 10;
constexpr int kPadV = 6;
constexpr int kDot = 8;
constexpr int kDotGap = 6;
constexpr int kChipRadius = 20;

QFont badgeFont() {
  return AppTheme::current().font(TextStyle::LabelSmall);
}

QFont chipFont() {
  QFont f = AppTheme::current().font(TextStyle::LabelSmall);
  f.setBold(true);
  return f;
}

void paintPill(QPainter& p, const QRectF& box, double radius, const QColor& color) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(SaasTokens::withOpacity(color, 0.12));
  p.drawRoundedRect(box, radius, radius);
}

}  // namespace

AppStatusBadge::AppStatusBadge(const QString& status, QWidget* parent) : QWidget(parent) {
  // With a fixed policy, layouts give the badge exactly its sizeHint, so it is as wide as its
  // text.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setStatus(status);
}

void AppStatusBadge::setStatus(const QString& status) {
  status_ = status;
  setAccessibleName(status);
  // The size hint depends on the text, so updateGeometry is needed; without it a layout would keep
  // the old width and could clip a longer status.
  updateGeometry();
  update();
}

QColor AppStatusBadge::colorOf(const QString& status) {
  return QColor::fromRgb(statusColor(status).argb());
}

QColor AppStatusBadge::textColor(const QColor& color, const AppTheme& theme) {
  return theme.isDark() ? SaasTokens::mix(color, Qt::white, 0.30) : SaasTokens::mix(color, Qt::black, 0.38);
}

QSize AppStatusBadge::sizeHint() const {
  const QFontMetrics fm(badgeFont());
  // For example, a text advance of 50 and a font height of 14 give a size of 70 × 26.
  return {fm.horizontalAdvance(status_) + 2 * kPadH, fm.height() + 2 * kPadV};
}

void AppStatusBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor color = colorOf(status_);
  const QRectF box(rect());
  // Half the height as the radius makes both ends fully round.
  paintPill(p, box, box.height() / 2, color);
  p.setFont(badgeFont());
  p.setPen(textColor(color, AppTheme::current()));
  p.drawText(rect(), Qt::AlignCenter, status_);
}

StatusChip::StatusChip(const QString& label, const QColor& color, QWidget* parent)
    : QWidget(parent), label_(label), color_(color) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(label);
}

QSize StatusChip::sizeHint() const {
  const QFontMetrics fm(chipFont());
  // For example, a text advance of 40 gives a width of 20 + 8 + 6 + 40 = 74.
  return {2 * kPadH + kDot + kDotGap + fm.horizontalAdvance(label_), fm.height() + 2 * kPadV};
}

void StatusChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRectF box(rect());
  // Capped at 20, which only matters for chips taller than 40; lower chips get fully round ends.
  paintPill(p, box, std::min<double>(kChipRadius, box.height() / 2), color_);
  const Qt::LayoutDirection dir = layoutDirection();
  // The dot at the start (the right in Arabic), then the label.
  const QRect dot = QStyle::visualRect(dir, rect(), QRect(kPadH, (height() - kDot) / 2, kDot, kDot));
  // The pen is still NoPen from paintPill, so the dot is filled without an outline.
  p.setBrush(color_);
  p.drawEllipse(QRectF(dot));
  const QRect text = QStyle::visualRect(
      dir, rect(), QRect(kPadH + kDot + kDotGap, 0, width() - 2 * kPadH - kDot - kDotGap, height()));
  p.setFont(chipFont());
  p.setPen(AppStatusBadge::textColor(color_, AppTheme::current()));
  p.drawText(text, Qt::AlignCenter, label_);
}

}  // namespace kivo
