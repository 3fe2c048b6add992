#include "core/components/page_look.h"

#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QStyle>
#include <QWidget>

namespace kivo {
namespace {

constexpr const char* kLightLook = "kivoLightLook";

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
    if (w->property(kLightLook).toBool())
      return AppGlyph::icon(kind, AppGlyph::toneColor(tone, AppTheme::light()));
  }
  return AppGlyph::icon(kind, tone);
}

}  // namespace kivo
