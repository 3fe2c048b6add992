#include "features/notifications/ui/notification_surface.h"

#include <QEvent>
#include <QPainter>

#include "core/theme/app_theme.h"

namespace kivo {

NotificationSurface::Colors NotificationSurface::colors(ThemeMode mode) {
  if (mode == ThemeMode::Dark) {
    return {QColor(0x1E293B), QColor(0x334155), QColor(0x60A5FA),
            QColor(0x93C5FD), QColor(0xF8FAFC), QColor(0xCBD5E1)};
  }
  return {QColor(0xFFFFFF), QColor(0xE2E8F0), QColor(0x2563EB),
          QColor(0x2563EB), QColor(0x17243A), QColor(0x475569)};
}

NotificationSurface::NotificationSurface(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("kivoNotificationSurface"));
  setAttribute(Qt::WA_StyledBackground, false);
  applyColors();
}

void NotificationSurface::applyColors() {
  const Colors c = colors(AppTheme::current().mode);
  // Scoped to this surface: labels in the text colours, text buttons in the accent.
  setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }"
                               "QLabel[kivoTone=\"muted\"] { color: %2; }"
                               "QPushButton[kivoButton=\"text\"] { color: %3; }")
                    .arg(c.text.name(), c.secondaryText.name(), c.accent.name()));
  update();
}

void NotificationSurface::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
    applyColors();
}

void NotificationSurface::paintEvent(QPaintEvent*) {
  const Colors c = colors(AppTheme::current().mode);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(c.border, 1));
  p.setBrush(c.background);
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

}  // namespace kivo
