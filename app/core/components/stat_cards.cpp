/*
 * Paints the statistic cards and picks their colours. StatCard stores the options and wraps a
 * private StatCardFace in the hover surface; the face reads those options and the current theme on
 * every paint and draws the gradient box, the start-edge stripe, the icon tile, up to two title
 * lines and a value shrunk to fit. AppSummaryCard derives accent, tints and icon from the title
 * through PremiumStatStyle::forLabel unless a style is given, and SoftStatCard derives its end
 * tint from its tint and accent and keeps a fixed width.
 */
#include "core/components/stat_cards.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "core/theme/app_theme.h"

namespace kivo {
namespace {

using SaasTokens::mix;
using SaasTokens::over;
using SaasTokens::withOpacity;

constexpr int kRadius = 16;
constexpr int kStripe = 4;
constexpr int kStartMargin = 20;
constexpr int kEndMargin = 16;
constexpr int kVerticalMargin = 15;
constexpr int kTile = 44;
constexpr int kTileGap = 12;
constexpr double kIcon = 25;
constexpr int kValueSize = 32;
constexpr double kValueLineHeight = 1.2;
constexpr int kMinValueSize = 12;

// Up to `maxLines` lines of `text` wrapped to `width`, the last one cut with an ellipsis when more remain.
QStringList wrapLines(const QString& text, const QFont& font, int width, int maxLines) {
  QStringList lines;
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    if (lines.size() == maxLines - 1) {
      const QString rest = text.mid(line.textStart()).trimmed();
      lines << QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
      break;
    }
    lines << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return lines;
}

class StatCardFace : public QWidget {
 public:
  explicit StatCardFace(StatCard* card) : QWidget(card), card_(card) {
    setAttribute(Qt::WA_Hover);
    // The minimum height follows the scaled face height, so larger text makes the card taller.
    setMinimumHeight(StatCard::faceHeight());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppTheme& theme = AppTheme::current();
    const StatCard::Face face = card_->faceColors(theme);
    const StatCard::Options& o = card_->options();
    const Qt::LayoutDirection dir = layoutDirection();
    const bool rtl = dir == Qt::RightToLeft;
    // Half-pixel inset so the 1-pixel border lands on whole pixels.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);

    QPainterPath shape;
    shape.addRoundedRect(box, kRadius, kRadius);
    QLinearGradient gradient(rtl ? box.topRight() : box.topLeft(),
                             rtl ? box.bottomLeft() : box.bottomRight());
    gradient.setColorAt(0, face.gradientStart);
    gradient.setColorAt(1, face.gradientEnd);
    p.fillPath(shape, gradient);
    // The stripe is clipped to the rounded shape so its ends follow the corner radius; restore
    // drops the clip before the border is drawn.
    p.save();
    p.setClipPath(shape);
    const QRectF stripe(rtl ? box.right() - kStripe : box.left(), box.top(), kStripe, box.height());
    p.fillRect(stripe, o.accent);
    p.restore();
    p.setPen(QPen(face.border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);

    // Content, laid out from the start edge and mirrored for right-to-left.
    const QRect inner(kStartMargin, kVerticalMargin, width() - kStartMargin - kEndMargin,
                      height() - 2 * kVerticalMargin);
    // Rectangles are computed for left-to-right and mirrored by visualRect, so the tile at the
    // logical right lands at the left in right-to-left.
    auto visual = [&](const QRect& logical) { return QStyle::visualRect(dir, rect(), logical); };
    // inner.right() is inclusive, so the +1 puts the tile's right edge flush with the inner area.
    const QRect tile = visual(QRect(inner.right() - kTile + 1, inner.top(), kTile, kTile));
    p.setPen(Qt::NoPen);
    p.setBrush(face.tile);
    p.drawRoundedRect(QRectF(tile), 12, 12);
    AppGlyph::paint(
        p, QRectF(tile.center().x() - kIcon / 2 + 0.5, tile.center().y() - kIcon / 2 + 0.5, kIcon, kIcon),
        o.icon, face.icon);

    const QFont titleFont = theme.font(TextStyle::TitleSmall);
    // The title wraps in the width left beside the tile and its gap, clamped at 0 on very narrow
    // cards.
    const int titleWidth = std::max(0, inner.width() - kTile - kTileGap);
    const QStringList lines = wrapLines(o.title, titleFont, titleWidth, 2);
    const QFontMetrics tm(titleFont);
    p.setFont(titleFont);
    p.setPen(theme.decor.statTitle);
    // Left alignment becomes right alignment in right-to-left.
    const int align = int(QStyle::visualAlignment(dir, Qt::AlignLeft | Qt::AlignVCenter));
    for (int i = 0; i < lines.size(); ++i) {
      const QRect line =
          visual(QRect(inner.left(), inner.top() + i * tm.lineSpacing(), titleWidth, tm.lineSpacing()));
      p.drawText(line, align, lines[i]);
    }

    // The value: bold 32 on one line, made smaller until it fits.
    QFont valueFont = theme.font(TextStyle::HeadlineSmall);
    valueFont.setBold(true);
    int size = kValueSize;
    valueFont.setPixelSize(size);
    const int advance = QFontMetrics(valueFont).horizontalAdvance(o.value);
    // Shrinking starts from a proportional guess, then steps down one pixel at a time, never below
    // 12. Example: a value 400 wide in a 200-wide area first tries int(32 × 200 / 400) = 16, then
    // lowers until it fits.
    if (advance > inner.width()) {
      size = std::max(kMinValueSize, int(kValueSize * double(inner.width()) / advance));
      valueFont.setPixelSize(size);
      while (size > kMinValueSize && QFontMetrics(valueFont).horizontalAdvance(o.value) > inner.width()) {
        valueFont.setPixelSize(--size);
      }
    }
    // A line box of 1.2 × 32 at the bottom, the figures centred in it by their cap height (the bundled
    // font's ascent and descent are much taller than the figures themselves).
    const QFontMetricsF vm(valueFont);
    const double lineBox = kValueSize * kValueLineHeight;
    // The line box always uses 32, not the shrunk size, so a smaller value stays in the same
    // bottom band. Example: with a cap height of 23 the baseline sits (38.4 − 23) / 2 = 7.7 above
    // the inner bottom edge.
    const double baseline = inner.bottom() + 1 - (lineBox - vm.capHeight()) / 2;
    const QRectF logical(inner.left(), baseline - vm.ascent(), inner.width(), vm.height());
    // Mirrored for right-to-left; TextDontClip lets glyph parts outside the font-height rectangle
    // still draw.
    const QRectF valueRect = QStyle::visualRect(dir, QRectF(rect()).toRect(), logical.toRect());
    p.setFont(valueFont);
    p.setPen(theme.decor.statText);
    p.drawText(valueRect, int(QStyle::visualAlignment(dir, Qt::AlignLeft | Qt::AlignTop)) | Qt::TextDontClip,
               o.value);
  }

 private:
  StatCard* card_;
};

}  // namespace

// Substrings of the title are tested in a fixed order and the first hit wins. The first rule's
// phrase contains the word the third rule looks for, so swapping them would change those titles'
// tone. A title matching nothing gets deep blue with the analytics glyph.
PremiumStatStyle PremiumStatStyle::forLabel(const QString& title) {
  auto has = [&title](const char16_t* text) { return title.contains(QStringView(text)); };
  auto tone = [](const StatTone& t, AppGlyphKind icon) {
    return PremiumStatStyle{t.background, t.backgroundEnd, t.accent, icon};
  };
  if (has(u"بدون متبقي") || has(u"المدفوع")) return tone(StatTones::green(), AppGlyphKind::taskDone);
  // Both substrings must be present; either alone falls through to later rules.
  if (has(u"مورد") && has(u"ديون")) return tone(StatTones::red(), AppGlyphKind::payments);
  if (has(u"متبقي") || has(u"ديون العملاء")) return tone(StatTones::orange(), AppGlyphKind::wallet);
  if (has(u"المصاريف") || has(u"خارج") || has(u"المشتريات"))
    return tone(StatTones::red(), AppGlyphKind::payments);
  if (has(u"الإيراد") || has(u"المبيعات") || has(u"الدخل") || has(u"داخل")) {
    return tone(StatTones::green(), AppGlyphKind::taskDone);
  }
  if (has(u"السيارات")) return tone(StatTones::sky(), AppGlyphKind::car);
  if (has(u"مخزون") || has(u"منتج") || has(u"قطع")) return tone(StatTones::amber(), AppGlyphKind::inventory);
  if (has(u"عميل") || has(u"عملاء")) return tone(StatTones::blue(), AppGlyphKind::people);
  return tone(StatTones::deepBlue(), AppGlyphKind::analytics);
}

StatCard::StatCard(Options options, QWidget* parent)
    : AppHoverSurface(nullptr, parent), options_(std::move(options)) {
  auto* face = new StatCardFace(this);
  face->setAccessibleName(options_.title);
  face->setAccessibleDescription(options_.value);
  setChild(face);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The fixed height adds the hover surface's top and bottom shadow margins to the face, so cards
  // in a row line up.
  setFixedHeight(faceHeight() + shadowMargins().top() + shadowMargins().bottom());
}

void StatCard::setValue(const QString& value) {
  options_.value = value;
  // child() is the face set in the constructor; updating it repaints the new value, and the
  // description keeps assistive tools in step.
  if (child()) {
    child()->setAccessibleDescription(value);
    child()->update();
  }
}

StatCard::Face StatCard::faceColors(const AppTheme& theme) const {
  Face f;
  const QColor& accent = options_.accent;
  // In the dark theme the colours come from the accent over the surface and the given tints are
  // ignored; in the light theme the tints are used and the end tint defaults to the tint mixed
  // with white at 0.70.
  if (theme.isDark()) {
    f.gradientStart = over(accent, 0.12, theme.colors.surface);
    f.gradientEnd = theme.colors.surface;
    f.border = withOpacity(accent, 0.20);
    f.tile = withOpacity(accent, 0.20);
    f.icon = mix(accent, Qt::white, 0.20);
  } else {
    f.gradientStart = options_.tint;
    f.gradientEnd = options_.tintEnd.value_or(mix(options_.tint, Qt::white, 0.70));
    f.border = withOpacity(accent, 0.10);
    f.tile = withOpacity(accent, 0.10);
    f.icon = accent;
  }
  return f;
}

int StatCard::faceHeight() {
  const double scale = AppTheme::textScale();
  // Grows only for text scales above 1: at 1.25 the face gains lround(0.25 × 72) = 18 pixels over
  // kHeight; smaller scales keep kHeight.
  return kHeight + (scale > 1 ? int(std::lround((scale - 1) * 72)) : 0);
}

QSize StatCard::sizeHint() const {
  // Only the widths are hints; the height is the fixed one from the constructor.
  return {260, height()};
}
QSize StatCard::minimumSizeHint() const {
  return {170, height()};
}

AppSummaryCard::AppSummaryCard(const Options& options, QWidget* parent)
    : StatCard(cardOptions(options), parent) {}

StatCard::Options AppSummaryCard::cardOptions(const Options& options) {
  // An explicit style wins over the title-based one, and an explicit icon over the style's icon.
  const PremiumStatStyle style = options.style.value_or(PremiumStatStyle::forLabel(options.title));
  return {options.title, options.value,    options.icon.value_or(style.icon),
          style.accent,  style.background, style.backgroundEnd};
}

SoftStatCard::SoftStatCard(const Options& options, QWidget* parent)
    : StatCard({options.title, options.value, options.icon, options.accent, options.tint,
                mix(options.tint, options.accent, 0.09)},
               parent) {
  setFixedWidth(kWidth);
}

}  // namespace kivo
