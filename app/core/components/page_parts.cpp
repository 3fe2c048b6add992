/*
 * Builds the small page pieces: a word-wrapping label helper, a panel filled with the shared
 * header gradient, a section title that pairs a private glyph widget with a heading label, a text
 * button whose press runs a stored callback, and a card. Colours are read from AppTheme::current()
 * at each paint, so a repaint after a theme change uses the new palette; the card only sets a
 * dynamic property and leaves its look to a style sheet rule keyed on it.
 */
#include "core/components/page_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "core/components/premium_colors.h"
#include "core/theme/app_theme.h"

namespace kivo {

// A Normal tone gets no setTone call at all; word wrap is always on, so long text makes the label
// taller instead of wider.
QLabel* textLabel(const QString& text, TextStyle style, QWidget* parent, bool bold, TextTone tone) {
  auto* l = new QLabel(text, parent);
  setTextStyle(l, style, bold);
  if (tone != TextTone::Normal) setTone(l, tone);
  l->setWordWrap(true);
  return l;
}
namespace {

constexpr int kSectionIcon = 20;

// A fixed 20×20 widget painting one glyph in the theme's section-icon colour, read at each paint
// so it follows theme changes.
class SectionGlyph : public QWidget {
 public:
  SectionGlyph(AppGlyphKind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
    setFixedSize(kSectionIcon, kSectionIcon);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    AppGlyph::paint(p, QRectF(rect()), kind_, AppTheme::current().decor.sectionIcon);
  }

 private:
  AppGlyphKind kind_;
};

}  // namespace

AppTintedPanel::AppTintedPanel(QWidget* child, QWidget* parent, int padding)
    : QWidget(parent), child_(child) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(padding, padding, padding, padding);
  if (child_) layout->addWidget(child_);
}

void AppTintedPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppTheme& theme = AppTheme::current();
  // Inset by half a pixel so the 1-pixel border stroke falls on whole pixels and is not cut at the
  // widget edge.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath shape;
  shape.addRoundedRect(box, kRadius, kRadius);
  // The gradient starts at the start corner, so it flips with the widget's layout direction.
  p.fillPath(shape, PremiumColors::header(box, layoutDirection(), theme));
  p.setPen(QPen(SaasTokens::withOpacity(theme.colors.primary, 0.12), 1));
  p.setBrush(Qt::NoBrush);
  p.drawPath(shape);
}

SectionTitle::SectionTitle(AppGlyphKind icon, const QString& title, QWidget* parent)
    : QWidget(parent), icon_(icon) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  layout->addWidget(new SectionGlyph(icon, this));
  title_ = new QLabel(title, this);
  setTextStyle(title_, TextStyle::SectionHeading, true);
  title_->setWordWrap(true);
  // Stretch 1 gives the title all the width left after the 20-point glyph and the 8 spacing.
  layout->addWidget(title_, 1);
}

QString SectionTitle::title() const {
  return title_->text();
}

IconAction::IconAction(AppGlyphKind icon, const QString& label, std::function<void()> onPressed,
                       QWidget* parent)
    : QPushButton(label, parent), icon_(icon), onPressed_(std::move(onPressed)) {
  setButtonKind(this, ButtonKind::Text);
  setIcon(AppGlyph::icon(icon, AppGlyph::Tone::Primary));
  setIconSize({18, 18});
  // An empty callback disables the button, and the lambda checks onPressed_ again so a click never
  // invokes an empty std::function.
  setEnabled(bool(onPressed_));
  connect(this, &QPushButton::clicked, this, [this] {
    if (onPressed_) onPressed_();
  });
}

AppCard::AppCard(QWidget* parent) : QFrame(parent) {
  // Only the property is set here; colours, border and radius come from the style sheet rule that
  // matches it.
  setProperty("kivoSurface", QStringLiteral("card"));
}

}  // namespace kivo
