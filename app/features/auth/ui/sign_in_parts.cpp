/*
 * Builds the sign-in page's two-sided switch between workshop management and following a car, and
 * the brand row with the mark, name and a subline. SignInSwitch makes one SwitchSide per choice.
 * Only the unchosen side is wired to otherChosen; the chosen side carries a soft drop shadow.
 * Colours and icons come from lookOf and lookIcon, so a page kept in the light look paints the
 * switch light even under the dark theme. The track colour and the lighter weight of the unchosen
 * side come from the switch's style sheet.
 */
#include "features/auth/ui/sign_in_parts.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "core/components/brand_decor.h"
#include "core/components/circular_progress.h"
#include "core/components/page_look.h"
#include "core/components/page_parts.h"
#include "core/theme/app_theme.h"

namespace kivo {
namespace {

// One side of the switch: the glyph at the start of the reading direction, 8 before the text, the two
// centred together; the chosen side on the surface with a primary outline, the other one flat.
class SwitchSide : public QPushButton {
 public:
  SwitchSide(const QString& text, AppGlyphKind glyph, bool chosen, QWidget* parent)
      : QPushButton(text, parent), chosen_(chosen) {
    // The tone is fixed at construction, so a side's icon colour never changes after it is made.
    setIcon(lookIcon(parent, glyph, chosen ? AppGlyph::Tone::Primary : AppGlyph::Tone::Icon));
    setIconSize({18, 18});
    // Hover events let underMouse() change and repaint the unchosen side's highlight.
    setAttribute(Qt::WA_Hover);
  }

  QSize sizeHint() const override {
    const QFontMetrics fm = fontMetrics();
    // Natural width is paddings, glyph, gap and text: a 80-pixel text gives 12*2 + 18 + 8 + 80 =
    // 130.
    return {kPaddingH * 2 + iconSize().width() + kGap + fm.horizontalAdvance(text()),
            kPaddingV * 2 + std::max(fm.height(), iconSize().height())};
  }
  // Layouts will not squeeze a side below its natural size.
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppTheme& t = lookOf(this);
    // The half-pixel inset puts the 1-pixel outline on whole pixels so it is not clipped at the
    // edges.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (chosen_) {
      p.setPen(QPen(t.colors.primary, 1));
      p.setBrush(t.colors.surface);
      p.drawRoundedRect(box, 11, 11);
    } else if (underMouse()) {
      p.setPen(Qt::NoPen);
      p.setBrush(t.colors.surfaceContainerHighest);
      p.drawRoundedRect(box, 11, 11);
    }
    const QFontMetrics fm = fontMetrics();
    const QSize glyph = iconSize();
    // Room is what is left for the text once paddings, glyph and gap are taken.
    const int room = width() - 2 * kPaddingH - glyph.width() - kGap;
    const int advance = fm.horizontalAdvance(text());
    // Shortened only when it really does not fit: elidedText() may cut a text its own rounded width holds.
    const QString shown = advance <= room ? text() : fm.elidedText(text(), Qt::ElideRight, room);
    const int textWidth = std::min(advance, room);
    // Glyph, gap and text are centred as one group: at width 200 with an 80-pixel text, start =
    // (200 - 106) / 2 = 47.
    const int start = (width() - (glyph.width() + kGap + textWidth)) / 2;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // In right-to-left the text starts at 47 and the glyph at 47 + 80 + 8 = 135, so the glyph
    // leads the reading direction; left-to-right swaps them.
    const QRect glyphRect(rtl ? start + textWidth + kGap : start, (height() - glyph.height()) / 2,
                          glyph.width(), glyph.height());
    const QRect textRect(rtl ? start : start + glyph.width() + kGap, 0, textWidth, height());
    icon().paint(&p, glyphRect);
    p.setPen(chosen_ ? t.colors.primary : t.colors.onSurfaceVariant);
    p.drawText(textRect, Qt::AlignCenter, shown);
  }

 private:
  static constexpr int kPaddingH = 12;
  static constexpr int kPaddingV = 10;
  static constexpr int kGap = 8;
  bool chosen_;
};

}  // namespace

SignInSwitch::SignInSwitch(Side selected, QWidget* parent) : QWidget(parent) {
  // A plain QWidget paints a style-sheet background only with this attribute.
  setAttribute(Qt::WA_StyledBackground);
  setObjectName(QStringLiteral("kivoSignInSwitch"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(4);
  workshop_ = new SwitchSide(QStringLiteral(u"إدارة الورشة"), AppGlyphKind::workshop,
                             selected == Side::workshop, this);
  car_ = new SwitchSide(QStringLiteral(u"متابعة سيارتي"), AppGlyphKind::car, selected == Side::car, this);
  for (QPushButton* side : {workshop_, car_}) {
    // True for the workshop side when workshop is selected and for the car side when car is,
    // otherwise false.
    const bool isSelected = (side == workshop_) == (selected == Side::workshop);
    // The style sheet selects the unchosen side by this property.
    side->setProperty("kivoSide", isSelected ? QStringLiteral("selected") : QStringLiteral("other"));
    // Without this a side could become the dialog's default button and react to Enter.
    side->setAutoDefault(false);
    side->setCursor(isSelected ? Qt::ArrowCursor : Qt::PointingHandCursor);
    side->setAccessibleDescription(isSelected ? QStringLiteral(u"محدد") : QString());
    // Equal stretch shares any extra width evenly between the two sides.
    layout->addWidget(side, 1);
    if (isSelected) {
      auto* raised = new QGraphicsDropShadowEffect(side);
      raised->setBlurRadius(12);
      raised->setOffset(0, 2);
      raised->setColor(SaasTokens::withOpacity(lookOf(this).shapes.shadow, 0.10));
      side->setGraphicsEffect(raised);
    } else {
      // Clicking the chosen side emits nothing; only the other side reports a change.
      connect(side, &QPushButton::clicked, this, &SignInSwitch::otherChosen);
    }
  }
  const AppTheme& t = lookOf(this);
  // The sides paint themselves; the sheet gives the track its colour and the other side its lighter weight.
  setStyleSheet(QStringLiteral("#kivoSignInSwitch { background: %1; border-radius: 14px; }"
                               "QPushButton[kivoSide=\"other\"] { font-weight: 500; }")
                    .arg(cssColor(t.colors.surfaceContainer)));
}

QWidget* brandRow(int markSize, const QString& line, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  layout->addWidget(new BrandMark(markSize, row), 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  auto* name = new QLabel(QStringLiteral("Kivo Auto"), row);
  setTextStyle(name, TextStyle::TitleLarge, true);
  alignToStart(name);
  auto* sub = new QLabel(line, row);
  setTextStyle(sub, TextStyle::BodySmall);
  setTone(sub, TextTone::Muted);
  sub->setWordWrap(true);
  texts->addWidget(name);
  texts->addWidget(sub);
  // The text column takes the remaining width, which is what lets the subline wrap instead of
  // widening the row.
  layout->addLayout(texts, 1);
  return row;
}

}  // namespace kivo
