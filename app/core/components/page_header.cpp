/*
 * Builds and paints the block at the top of a page. The constructor creates the tile, title,
 * subtitle and action flow, plus both logos when a hero image path is given, and updateMode
 * chooses the form from the header's and the window's widths. One arrange routine does both
 * measuring and placing: heightForWidth and sizeHint call it with apply false to get a height
 * only, while resizeEvent, event and the setters call it with apply true to move the children.
 * arrange chooses plain, compact or wide hero by the same width test as updateMode. paintEvent
 * draws the shadow, the rounded gradient block and, in the wide hero form, the bands and the faded
 * picture.
 */
#include "core/components/page_header.h"

#include <QEvent>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>

#include "core/components/brand_decor.h"
#include "core/components/flow_layout.h"
#include "core/components/premium_colors.h"
#include "core/components/soft_shadow.h"
#include "core/theme/app_theme.h"
#include "core/theme/ui_resources.h"
#include "core/utils/responsive.h"

namespace kivo {
namespace {

// Every height that arrange returns includes these 10 points, and blockRect takes them off again,
// so the shadow is painted inside the widget's own rect.
constexpr int kShadowRoom = 10;  // below the block, for its shadow
constexpr int kRadius = 16;
constexpr int kStrip = 3;
constexpr int kMargin = 20;
constexpr int kCompactMargin = 16;
constexpr int kTile = 42;
constexpr int kTileGap = 12;
constexpr int kTitleBlockWidth = 460;
constexpr int kRowGap = 12;
constexpr int kLineGap = 14;
constexpr int kTextGap = 4;
// Space between the hero title block and the actions that holds the 174-wide logo centred in it:
// (210 − 174) / 2 = 18 on each side.
constexpr int kHeroGap = 210;
constexpr int kHeroMinRow = 120;
constexpr int kHeroLogoWidth = 174;
constexpr int kHeroLogoBoxHeight = 132;
constexpr int kCompactLogoWidth = 78;
constexpr int kCompactLogoPad = 8;

// The tile in front of the title: primary at 10 %, rounded 12, the glyph in primary at 23.
class TitleTile : public QWidget {
 public:
  TitleTile(AppGlyphKind kind, QWidget* parent) : QWidget(parent), kind_(kind) { setFixedSize(kTile, kTile); }
  void setKind(AppGlyphKind kind) {
    kind_ = kind;
    update();
  }

 protected:
  // The glyph square is centred in the tile: in a 42 tile it starts at (42 − 23) / 2 = 9.5 on both
  // axes.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor primary = AppTheme::current().colors.primary;
    p.setPen(Qt::NoPen);
    p.setBrush(SaasTokens::withOpacity(primary, 0.10));
    p.drawRoundedRect(QRectF(rect()), 12, 12);
    constexpr double kGlyph = 23;
    AppGlyph::paint(p, QRectF((width() - kGlyph) / 2, (height() - kGlyph) / 2, kGlyph, kGlyph), kind_,
                    primary);
  }

 private:
  AppGlyphKind kind_;
};

// The light rounded box that carries the logo on the compact hero header.
class LogoBox : public QWidget {
 public:
  // The box is sized from the logo: 78 + 2 × 8 = 94 wide, and the logo's height for width 78 plus
  // 16 high. The logo sits at the pad, so there is an 8 margin on every side.
  explicit LogoBox(QWidget* parent) : QWidget(parent) {
    auto* logo = new BrandFullLogo(kCompactLogoWidth, BrandFullLogo::Background::Light, this);
    logo->move(kCompactLogoPad, kCompactLogoPad);
    setFixedSize(kCompactLogoWidth + 2 * kCompactLogoPad,
                 BrandFullLogo::heightFor(kCompactLogoWidth) + 2 * kCompactLogoPad);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(AppTheme::current().decor.logoBox);
    p.drawRoundedRect(QRectF(rect()), 10, 10);
  }
};

// Returns a null image when the SVG does not parse or the reader fails, and paintHeroPicture then
// draws nothing. An SVG is rasterised once at twice its default size, which gives the later scaled
// draw more pixels to sample.
QImage loadPicture(const QString& path) {
  initUiResources();
  if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
    QSvgRenderer svg(path);
    if (!svg.isValid()) return {};
    QImage image(svg.defaultSize() * 2, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it is cleared to transparent before the SVG is
    // rendered onto it.
    image.fill(Qt::transparent);
    QPainter p(&image);
    svg.render(&p);
    return image;
  }
  QImageReader reader(path);
  return reader.read();
}

}  // namespace

AppGlyphKind PageHeader::iconForTitle(const QString& title) {
  struct Row {
    const char16_t* text;
    AppGlyphKind kind;
  };
  // In this order: "ديون" comes before "المورد", so "ديون الموردين" gets the wallet.
  static constexpr Row kRows[] = {
      {u"لوحة التحكم", AppGlyphKind::dashboard},
      {u"ديون", AppGlyphKind::wallet},
      {u"الموظف", AppGlyphKind::user},
      {u"الفنيون", AppGlyphKind::user},
      {u"العملاء", AppGlyphKind::user},
      {u"السيارات", AppGlyphKind::car},
      {u"الصيانة", AppGlyphKind::wrench},
      {u"الخدمات", AppGlyphKind::service},
      {u"المخزن", AppGlyphKind::box},
      {u"المنتجات", AppGlyphKind::box},
      {u"المورد", AppGlyphKind::truck},
      {u"المشتريات", AppGlyphKind::cart},
      {u"المصاريف", AppGlyphKind::coins},
      {u"الموازنة", AppGlyphKind::coins},
      {u"الفواتير", AppGlyphKind::receipt},
      {u"التقارير", AppGlyphKind::chart},
      {u"الإعدادات", AppGlyphKind::settings},
      {u"الطريق", AppGlyphKind::roadside},
      {u"رسائل", AppGlyphKind::message},
      {u"الاشتراكات", AppGlyphKind::card},
      {u"الورش", AppGlyphKind::workshop},
      {u"المستخدمين", AppGlyphKind::user},
  };
  // Scans the rows in table order and returns the glyph of the first row whose text occurs
  // anywhere in the title. A title that contains two row texts therefore gets the earlier row's
  // glyph, and a title that matches no row, including an empty one, gets home.
  for (const Row& row : kRows) {
    if (title.contains(QStringView(row.text))) return row.kind;
  }
  return AppGlyphKind::home;
}

PageHeader::PageHeader(Options options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
  // Height-for-width is turned on so enclosing layouts ask heightForWidth. This lets wrapped
  // titles, subtitles and action rows make the header taller.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);

  tile_ = new TitleTile(iconForTitle(options_.title), this);
  title_ = new QLabel(options_.title, this);
  title_->setObjectName(QStringLiteral("pageHeaderTitle"));
  title_->setWordWrap(true);
  subtitle_ = new QLabel(this);
  subtitle_->setObjectName(QStringLiteral("pageHeaderSubtitle"));
  subtitle_->setWordWrap(true);
  // Plain text in the font's own line pitch, which for the bundled Arabic face is already more than 1.5 ×
  // its size; a rich-text line height on top of it would open wide gaps between wrapped lines.
  subtitle_->setTextFormat(Qt::PlainText);
  setTextStyle(subtitle_, TextStyle::BodyMedium);

  actions_ = new QWidget(this);
  actionsLayout_ = new FlowLayout(actions_, 8, 8);
  // Each action is added to the flow container, which spaces items 8 apart. With no actions the
  // container stays hidden, and every arrange path skips it.
  for (QWidget* action : options_.actions) actionsLayout_->addWidget(action);
  actions_->setVisible(!options_.actions.isEmpty());

  // The hero widgets exist only when an image path is given; otherwise logo_ and compactLogoBox_
  // stay null, which updateMode checks. A picture that fails to load still gets both logos; only
  // the picture is missing.
  if (hasHero()) {
    hero_ = loadPicture(options_.heroImage);
    logo_ = new BrandFullLogo(kHeroLogoWidth, BrandFullLogo::Background::FollowTheme, this);
    compactLogoBox_ = new LogoBox(this);
  }
  // setSubtitle also sets the subtitle's hidden state, which measureText reads, so it runs before
  // the first updateMode.
  setSubtitle(options_.subtitle);
  updateMode();
}

void PageHeader::setTitle(const QString& title) {
  options_.title = title;
  title_->setText(title);
  // tile_ is always created as a TitleTile in the constructor, so this cast holds.
  static_cast<TitleTile*>(tile_)->setKind(iconForTitle(title));
  // updateGeometry tells the parent layout that the height for the current width may have changed.
  // arrange then places the children again at the current width.
  updateGeometry();
  arrange(width(), true);
}

void PageHeader::setSubtitle(const QString& subtitle) {
  options_.subtitle = subtitle;
  subtitle_->setText(subtitle);
  subtitle_->setAccessibleName(subtitle);
  subtitle_->setVisible(!subtitle.isEmpty());
  updateGeometry();
  arrange(width(), true);
}

void PageHeader::updateMode() {
  // compact needs a hero and a header narrower than 680, while phone depends on the window's
  // width, not the header's.
  const bool compact = hasHero() && width() < kHeroWideFrom;
  const bool phone = Responsive::isMobile(window()->width());
  // Nothing is restyled unless one of the two flags changed, except on the first call, which
  // always applies.
  if (modeApplied_ && compact == compactHero_ && phone == phone_) return;
  modeApplied_ = true;
  compactHero_ = compact;
  phone_ = phone;
  if (hasHero())
    setObjectName(compact ? QStringLiteral("dashboard-header-compact") : QStringLiteral("dashboard-header"));

  setTextStyle(title_, phone ? TextStyle::TitleMedium : TextStyle::TitleLarge, true);
  setTone(title_, compact ? TextTone::OnHero : TextTone::Normal);
  setTone(subtitle_, compact ? TextTone::OnHeroMuted : TextTone::Muted);
  // The tile appears only in the plain header. Both hero forms show a logo in its place.
  tile_->setVisible(!hasHero());
  if (logo_) logo_->setVisible(!compact);
  if (compactLogoBox_) compactLogoBox_->setVisible(compact);
  // The hero forms wrap action rows toward the trailing edge; the plain form wraps them toward the
  // leading edge.
  actionsLayout_->setRowAlignment(hasHero() ? Qt::AlignTrailing : Qt::AlignLeading);
  updateGeometry();
}

QRectF PageHeader::blockRect() const {
  // The height never goes negative: a header only 6 high gets a 0-high block.
  return QRectF(0, 0, width(), std::max(0, height() - kShadowRoom));
}

int PageHeader::heightForWidth(int width) const {
  // apply is false here, so measuring a candidate width moves no child.
  return arrange(width, false);
}

QSize PageHeader::sizeHint() const {
  // The preferred width is the margins, the 460 title block and, with actions, a 12 gap plus their
  // one-row width. For example, 300-wide actions give 40 + 460 + 12 + 300 = 812.
  const int actions = options_.actions.isEmpty() ? 0 : kRowGap + actionsLayout_->sizeHint().width();
  const int width = 2 * kMargin + kTitleBlockWidth + actions;
  return {width, heightForWidth(width)};
}

QSize PageHeader::minimumSizeHint() const {
  return {200, heightForWidth(200)};
}

int PageHeader::arrange(int width, bool apply) const {
  // This repeats updateMode's compact test but uses the width passed in, so a height measured for
  // a candidate width matches the form that width would show.
  const bool compact = hasHero() && width < kHeroWideFrom;
  const int margin = compact ? kCompactMargin : kMargin;
  // Only the inner rect's left, top and width are used; each branch returns its content height.
  // The non-compact forms start one point lower.
  const QRect inner(margin, margin + (compact ? 0 : 1), std::max(0, width - 2 * margin), 0);
  int content = 0;
  if (!hasHero()) {
    content = arrangePlain(inner, apply);
  } else if (compact) {
    content = arrangeCompact(inner, apply);
  } else {
    content = arrangeHero(inner, apply);
  }
  // Example for the plain form with a 42-high title row: 21 + 42 + 20 + 10 = 93.
  return inner.top() + content + margin + kShadowRoom;
}

namespace {

struct TextColumn {
  int height;
  int titleHeight;
};

TextColumn measureText(const QLabel* title, const QLabel* subtitle, int width) {
  // The title is kept at least one font line high, so an empty title still holds its row.
  const int titleHeight = std::max(title->heightForWidth(width), title->fontMetrics().height());
  int height = titleHeight;
  // isHidden checks the explicit hide flag, so this works before the header is first shown. A
  // negative height from the subtitle counts as 0.
  if (!subtitle->isHidden()) height += kTextGap + std::max(0, subtitle->heightForWidth(width));
  return {height, titleHeight};
}

}  // namespace

int PageHeader::arrangePlain(const QRect& inner, bool apply) const {
  const int w = inner.width();
  const bool wide = w >= kWideFrom;
  // The title block is 460 wide from an inner width of 720, and full width below that. The text
  // gets that width minus the tile and its gap, for example 460 − 42 − 12 = 406. The row is at
  // least as high as the tile, and the text column is centred against it.
  const int titleWidth = wide ? kTitleBlockWidth : w;
  const int textWidth = std::max(0, titleWidth - kTile - kTileGap);
  const TextColumn text = measureText(title_, subtitle_, textWidth);
  const int titleHeight = std::max(kTile, text.height);

  // Positions are worked out left to right and then mirrored by QStyle::visualRect over an area as
  // wide as the inner rect, so right-to-left layouts put the tile at the right edge. The 100000
  // height only makes the area contain every child; mirroring is horizontal.
  auto placeTitle = [&](int y) {
    if (!apply) return;
    const Qt::LayoutDirection dir = layoutDirection();
    const QRect area(inner.x(), inner.y(), w, 100000);
    auto put = [&](QWidget* widget, const QRect& logical) {
      widget->setGeometry(QStyle::visualRect(dir, area, logical));
    };
    put(tile_, QRect(inner.x(), y + (titleHeight - kTile) / 2, kTile, kTile));
    const int tx = inner.x() + kTile + kTileGap;
    const int ty = y + (titleHeight - text.height) / 2;
    put(title_, QRect(tx, ty, textWidth, text.titleHeight));
    if (!subtitle_->isHidden()) {
      put(subtitle_,
          QRect(tx, ty + text.titleHeight + kTextGap, textWidth, text.height - text.titleHeight - kTextGap));
    }
  };

  if (options_.actions.isEmpty()) {
    placeTitle(inner.y());
    return titleHeight;
  }
  // The actions' one-row width is capped at the inner width, so a very long row wraps instead of
  // overflowing.
  const int natural = std::min(actionsLayout_->sizeHint().width(), w);
  const QRect area(inner.x(), inner.y(), w, 100000);
  // Actions share the title's row only when the header is wide and 460 + 12 + natural fits. For
  // example, an inner width of 760 holds actions up to 288 wide. The row is the taller of the two,
  // and each is centred vertically in it.
  if (wide && kTitleBlockWidth + kRowGap + natural <= w) {
    const int actionsHeight = actionsLayout_->heightForWidth(natural);
    const int row = std::max(titleHeight, actionsHeight);
    placeTitle(inner.y() + (row - titleHeight) / 2);
    if (apply) {
      const QRect logical(inner.x() + w - natural, inner.y() + (row - actionsHeight) / 2, natural,
                          actionsHeight);
      actions_->setGeometry(QStyle::visualRect(layoutDirection(), area, logical));
    }
    return row;
  }
  // Otherwise the actions go 14 below the title. A wide header keeps their natural width at the
  // start edge; a narrow one stretches them to the full width.
  const int actionsWidth = wide ? natural : w;
  const int actionsHeight = actionsLayout_->heightForWidth(actionsWidth);
  placeTitle(inner.y());
  if (apply) {
    const QRect logical(inner.x(), inner.y() + titleHeight + kLineGap, actionsWidth, actionsHeight);
    actions_->setGeometry(QStyle::visualRect(layoutDirection(), area, logical));
  }
  return titleHeight + kLineGap + actionsHeight;
}

int PageHeader::arrangeHero(const QRect& inner, bool apply) const {
  const int w = inner.width();
  const QRect area(inner.x(), inner.y(), w, 100000);
  const Qt::LayoutDirection dir = layoutDirection();
  const bool hasActions = !options_.actions.isEmpty();
  const int natural = hasActions ? std::min(actionsLayout_->sizeHint().width(), w) : 0;
  // The row: title block, the logo's gap, then the actions at the far end (left in Arabic).
  int titleWidth = w - kHeroGap - (hasActions ? natural : 0);
  const bool actionsBelow = titleWidth < 220;
  if (actionsBelow) titleWidth = std::max(0, w - kHeroGap);
  // With inner width 900 and 300-wide actions, 900 − 210 − 300 = 390, and everything stays on one
  // row. With 500-wide actions the difference is 190, below 220, so the actions go below and the
  // title gets min(690, 460) = 460.
  titleWidth = std::min(titleWidth, kTitleBlockWidth);
  const TextColumn text = measureText(title_, subtitle_, titleWidth);
  const int logoHeight = BrandFullLogo::heightFor(kHeroLogoWidth);
  const int actionsHeight = hasActions ? actionsLayout_->heightForWidth(actionsBelow ? w : natural) : 0;
  // The row is at least 120 high, and at least as high as the text, the logo capped at the 132
  // box, and the actions when they share the row.
  const int row = std::max(
      {kHeroMinRow, text.height, std::min(logoHeight, kHeroLogoBoxHeight), actionsBelow ? 0 : actionsHeight});
  if (apply) {
    auto put = [&](QWidget* widget, const QRect& logical) {
      widget->setGeometry(QStyle::visualRect(dir, area, logical));
    };
    const int ty = inner.y() + (row - text.height) / 2;
    put(title_, QRect(inner.x(), ty, titleWidth, text.titleHeight));
    if (!subtitle_->isHidden()) {
      put(subtitle_, QRect(inner.x(), ty + text.titleHeight + kTextGap, titleWidth,
                           text.height - text.titleHeight - kTextGap));
    }
    // The logo gap starts right after the actual title width, not after a fixed 460, so a narrow
    // title pulls the logo in with it.
    const int gapStart = inner.x() + titleWidth;
    put(logo_, QRect(gapStart + (kHeroGap - kHeroLogoWidth) / 2, inner.y() + (row - logoHeight) / 2,
                     kHeroLogoWidth, logoHeight));
    if (hasActions) {
      if (actionsBelow) {
        put(actions_, QRect(inner.x(), inner.y() + row + kLineGap, w, actionsHeight));
      } else {
        put(actions_,
            QRect(inner.x() + w - natural, inner.y() + (row - actionsHeight) / 2, natural, actionsHeight));
      }
    }
  }
  // Extra height comes only from actions on their own line.
  return row + (actionsBelow && hasActions ? kLineGap + actionsHeight : 0);
}

int PageHeader::arrangeCompact(const QRect& inner, bool apply) const {
  const int w = inner.width();
  const QRect area(inner.x(), inner.y(), w, 100000);
  const Qt::LayoutDirection dir = layoutDirection();
  // Only called in the compact hero form, where compactLogoBox_ exists. Its fixed size sets the
  // width left for the text.
  const QSize box = compactLogoBox_->size();
  const int textWidth = std::max(0, w - kRowGap - box.width());
  const TextColumn text = measureText(title_, subtitle_, textWidth);
  // The row is as high as the text or the logo box, whichever is taller. The box sits at the end
  // edge, centred vertically against the text.
  const int row = std::max(text.height, box.height());
  const bool hasActions = !options_.actions.isEmpty();
  const int actionsHeight = hasActions ? actionsLayout_->heightForWidth(w) : 0;
  if (apply) {
    auto put = [&](QWidget* widget, const QRect& logical) {
      widget->setGeometry(QStyle::visualRect(dir, area, logical));
    };
    const int ty = inner.y() + (row - text.height) / 2;
    put(title_, QRect(inner.x(), ty, textWidth, text.titleHeight));
    if (!subtitle_->isHidden()) {
      put(subtitle_, QRect(inner.x(), ty + text.titleHeight + kTextGap, textWidth,
                           text.height - text.titleHeight - kTextGap));
    }
    put(compactLogoBox_,
        QRect(inner.x() + w - box.width(), inner.y() + (row - box.height()) / 2, box.width(), box.height()));
    if (hasActions) put(actions_, QRect(inner.x(), inner.y() + row + kRowGap, w, actionsHeight));
  }
  // In the compact form the actions always go below, full width and 12 under the row, whatever
  // their width.
  return row + (hasActions ? kRowGap + actionsHeight : 0);
}

void PageHeader::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Mode first, so the styles and the visible logo match the new width before arrange places them.
  updateMode();
  arrange(width(), true);
}

bool PageHeader::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // A direction change needs the children mirrored again. On Show the header is arranged at its
  // real size and checks the window width again for the phone style.
  if (event->type() == QEvent::LayoutDirectionChange || event->type() == QEvent::Show) {
    updateMode();
    arrange(width(), true);
  }
  return handled;
}

void PageHeader::paintHeroPicture(QPainter& p, const QRectF& block) {
  if (hero_.isNull()) return;
  // The picture region starts at the block's left edge. For example, a 1000 × 150 block gives
  // min(480, 450) = 450 wide.
  const QRectF region(block.left(), block.top(), std::min(0.48 * block.width(), 3 * block.height()),
                      block.height());
  // A region smaller than one point is skipped, which also avoids creating an empty offscreen
  // image.
  if (region.width() < 1 || region.height() < 1) return;
  const qreal dpr = devicePixelRatioF();
  // The picture is composed offscreen at the device pixel ratio so it stays sharp, then masked
  // with DestinationIn by the horizontal gradient. That keeps the image opaque up to 78 % of its
  // width and fades it to nothing at its right edge.
  QImage faded((region.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
  faded.setDevicePixelRatio(dpr);
  faded.fill(Qt::transparent);
  {
    QPainter ip(&faded);
    ip.setRenderHint(QPainter::SmoothPixmapTransform);
    // Fitted inside, at the left and centred vertically.
    const QSizeF fitted = QSizeF(hero_.size()).scaled(region.size(), Qt::KeepAspectRatio);
    ip.drawImage(QRectF(QPointF(0, (region.height() - fitted.height()) / 2), fitted), hero_);
    QLinearGradient fade(0, 0, region.width(), 0);
    fade.setColorAt(0, Qt::black);
    fade.setColorAt(0.78, Qt::black);
    fade.setColorAt(1, Qt::transparent);
    ip.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    ip.fillRect(QRectF(QPointF(0, 0), region.size()), fade);
  }
  p.drawImage(region.topLeft(), faded);
}

void PageHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppTheme& theme = AppTheme::current();
  const QRectF block = blockRect();
  // The shadow is painted first so the block covers its inner part.
  paintSoftShadow(p, block, kRadius, {SaasTokens::withOpacity(theme.shapes.shadow, 0.035), 18, 5});

  QPainterPath shape;
  shape.addRoundedRect(block, kRadius, kRadius);
  QLinearGradient gradient = PremiumColors::header(block, layoutDirection(), theme);
  // The compact hero keeps the gradient's direction but swaps its stops for the theme's two
  // compact hero colours.
  if (compactHero_) {
    gradient.setStops({{0, theme.decor.compactHeroStart}, {1, theme.decor.compactHeroEnd}});
  }
  p.fillPath(shape, gradient);

  p.save();
  // Clipping to the rounded shape trims the bands, the picture and the accent strip at the block's
  // corners. restore then removes the clip.
  p.setClipPath(shape);
  if (hasHero() && !compactHero_) {
    HeaderGeometry::paint(p, block, theme.decor.headerAccent);
    paintHeroPicture(p, block);
  }
  p.fillRect(QRectF(block.left(), block.top(), block.width(), kStrip), theme.decor.headerAccent);
  p.restore();
}

}  // namespace kivo
