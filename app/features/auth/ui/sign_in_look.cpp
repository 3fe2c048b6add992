#include "features/auth/ui/sign_in_look.h"

#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
#include <QWidget>

namespace kivo {
namespace {

constexpr const char* kLightLook = "kivoLightLook";

QColor toneIn(const AppTheme& theme, AppGlyph::Tone tone) {
  switch (tone) {
    case AppGlyph::Tone::Icon:
      return theme.colors.onSurfaceVariant;
    case AppGlyph::Tone::Text:
      return theme.colors.onSurface;
    case AppGlyph::Tone::Primary:
      return theme.colors.primary;
    case AppGlyph::Tone::OnPrimary:
      return theme.colors.onPrimary;
    case AppGlyph::Tone::OutlinedText:
      return theme.shapes.outlinedText;
    case AppGlyph::Tone::Error:
      return theme.colors.error;
  }
  return theme.colors.onSurfaceVariant;
}

}  // namespace

namespace {

// Gives the page the light sheet only while the application shows the dark one. Under the light look
// the application's sheet already is the light sheet, and a copy on the page would only double the
// style work of every widget on it. Style changes reach the page whenever the application's sheet or
// its own changes, so the page follows the theme both ways.
class LightSheetKeeper : public QObject {
 public:
  explicit LightSheetKeeper(QWidget* page) : QObject(page), page_(page) {
    page->installEventFilter(this);
    sync();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == page_ && event->type() == QEvent::StyleChange) sync();
    return false;
  }

 private:
  void sync() {
    static const QString lightSheet =
        // Plain texts take their colour from the sheet first: the application's sheet of the dark look
        // would otherwise win over the page's palette.
        QStringLiteral("QWidget { color: %1; }\n").arg(cssColor(AppTheme::light().colors.onSurface)) +
        AppTheme::light().styleSheet();
    const QString wanted = AppTheme::current().isDark() ? lightSheet : QString();
    if (page_->styleSheet() != wanted) page_->setStyleSheet(wanted);
  }

  QWidget* page_;
};

}  // namespace

void keepLightLook(QWidget* page) {
  page->setProperty(kLightLook, true);
  page->setPalette(AppTheme::light().palette());
  new LightSheetKeeper(page);
}

void inheritLook(QDialog* dialog) {
  dialog->setAttribute(Qt::WA_WindowPropagation);
  if (const QWidget* parent = dialog->parentWidget()) dialog->setPalette(parent->palette());
}

void alignToStart(QLabel* label) {
  label->setAlignment(QStyle::visualAlignment(label->layoutDirection(), Qt::AlignLeading) |
                      Qt::AlignAbsolute | (label->alignment() & Qt::AlignVertical_Mask));
}

const AppTheme& lookOf(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (w->property(kLightLook).toBool()) return AppTheme::light();
  }
  return AppTheme::current();
}

QIcon lookIcon(const QWidget* widget, AppGlyphKind kind, AppGlyph::Tone tone) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (w->property(kLightLook).toBool()) return AppGlyph::icon(kind, toneIn(AppTheme::light(), tone));
  }
  return AppGlyph::icon(kind, tone);
}

void paintExtraGlyph(QPainter& painter, const QRectF& square, ExtraGlyph glyph, const QColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const double side = std::min(square.width(), square.height());
  painter.translate(square.center() - QPointF(side / 2, side / 2));
  painter.scale(side / 24.0, side / 24.0);
  // The pen is given in grid units, so it scales back to AppGlyph's width for this size.
  painter.setPen(
      QPen(color, AppGlyph::strokeWidth(side) * 24.0 / side, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  const auto dot = [&painter, &color](double x, double y, double r) {
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QPointF(x, y), r, r);
    painter.restore();
  };
  switch (glyph) {
    case ExtraGlyph::openInNew: {
      QPainterPath frame({11, 5});
      frame.lineTo(6, 5);
      frame.quadTo(4, 5, 4, 7);
      frame.lineTo(4, 18);
      frame.quadTo(4, 20, 6, 20);
      frame.lineTo(17, 20);
      frame.quadTo(19, 20, 19, 18);
      frame.lineTo(19, 13);
      painter.drawPath(frame);
      painter.drawLine(QPointF(11, 13), QPointF(20, 4));
      QPainterPath head({14, 4});
      head.lineTo(20, 4);
      head.lineTo(20, 10);
      painter.drawPath(head);
      break;
    }
    case ExtraGlyph::phone:
      painter.drawRoundedRect(QRectF(7, 2.5, 10, 19), 2.5, 2.5);
      dot(12, 18, 1.1);
      break;
    case ExtraGlyph::plate:
      painter.drawRoundedRect(QRectF(2.5, 7, 19, 10), 2, 2);
      painter.drawLine(QPointF(7, 12), QPointF(10, 12));
      painter.drawLine(QPointF(12.5, 12), QPointF(17, 12));
      break;
    case ExtraGlyph::shieldCheck: {
      painter.restore();
      AppGlyph::paint(painter, square, AppGlyphKind::shield, color);
      painter.save();
      painter.setRenderHint(QPainter::Antialiasing);
      painter.translate(square.center() - QPointF(side / 2, side / 2));
      painter.scale(side / 24.0, side / 24.0);
      painter.setPen(
          QPen(color, AppGlyph::strokeWidth(side) * 24.0 / side, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      QPainterPath tick({9, 12});
      tick.lineTo(11.2, 14.2);
      tick.lineTo(15.2, 10);
      painter.drawPath(tick);
      break;
    }
    case ExtraGlyph::save: {
      QPainterPath body({4, 4});
      body.lineTo(16.5, 4);
      body.lineTo(20, 7.5);
      body.lineTo(20, 20);
      body.lineTo(4, 20);
      body.closeSubpath();
      painter.drawPath(body);
      painter.drawLine(QPointF(8, 4), QPointF(8, 8.5));
      painter.drawLine(QPointF(8, 8.5), QPointF(15, 8.5));
      painter.drawLine(QPointF(15, 8.5), QPointF(15, 4));
      painter.drawRect(QRectF(7.5, 13.5, 9, 6.5));
      break;
    }
    case ExtraGlyph::banknote:
      painter.drawRoundedRect(QRectF(2.5, 6, 19, 12), 2, 2);
      painter.drawEllipse(QPointF(12, 12), 2.6, 2.6);
      dot(6, 12, 1);
      dot(18, 12, 1);
      break;
    case ExtraGlyph::dollar: {
      painter.drawLine(QPointF(12, 3), QPointF(12, 21));
      QPainterPath s({16.5, 8});
      s.cubicTo(15.5, 6, 13.5, 5.5, 12, 5.5);
      s.cubicTo(9, 5.5, 7.5, 7, 7.5, 9);
      s.cubicTo(7.5, 11, 9.5, 11.6, 12, 12);
      s.cubicTo(14.5, 12.4, 16.5, 13, 16.5, 15);
      s.cubicTo(16.5, 17, 15, 18.5, 12, 18.5);
      s.cubicTo(10.5, 18.5, 8.5, 18, 7.5, 16);
      painter.drawPath(s);
      break;
    }
  }
  painter.restore();
}

QIcon extraGlyphIcon(ExtraGlyph glyph, const QColor& color) {
  // Drawn large once; Qt scales the pixmap down for the sizes buttons and fields ask for.
  constexpr int kSide = 48;
  QPixmap pm(kSide, kSide);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  paintExtraGlyph(p, QRectF(0, 0, kSide, kSide), glyph, color);
  p.end();
  QIcon icon(pm);
  return icon;
}

}  // namespace kivo
