// Behaviour of the page components: the tables that pick glyphs and tones, what each component shows, the
// actions they run, and the refresh control with its mobile hosting.
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <stdexcept>

#include "core/components/app_glyph.h"
#include "core/components/app_hover_surface.h"
#include "core/components/brand_decor.h"
#include "core/components/obscured_field.h"
#include "core/components/page_header.h"
#include "core/components/page_parts.h"
#include "core/components/refresh_button.h"
#include "core/components/route_page.h"
#include "core/components/snack_message.h"
#include "core/components/stat_cards.h"
#include "core/components/state_views.h"
#include "core/components/status_badges.h"
#include "core/state/completion.h"
#include "ui_test_env.h"

namespace kivo {
namespace {

using K = AppGlyphKind;

class Components : public ::testing::Test {
 protected:
  // SetUp runs before each test, so every test starts in the light theme even after one switches
  // to dark.
  void SetUp() override { test::prepareUi(ThemeMode::Light); }
};

// ---- tables -----------------------------------------------------------------------------------------

TEST_F(Components, GlyphForPathFollowsTheRouteRulesInOrder) {
  // Subpaths of /platform map by their second segment, and bare /platform gets home. App paths
  // match with any subpath, but /settings and /dashboard only exactly. /supplier-returns and other
  // unlisted paths fall back to home rather than matching a longer name's prefix.
  const std::pair<const char16_t*, K> cases[] = {
      {u"/platform/workshops", K::workshop},
      {u"/platform/workshops/12/edit", K::workshop},
      {u"/platform/users", K::user},
      {u"/platform/subscriptions/3", K::card},
      {u"/platform/reports", K::chart},
      {u"/platform/broadcast", K::message},
      {u"/platform", K::home},
      {u"/employees/7", K::user},
      {u"/customers/add", K::user},
      {u"/cars", K::car},
      {u"/maintenance-orders/5/edit", K::wrench},
      {u"/services", K::service},
      {u"/products", K::box},
      {u"/suppliers/2", K::truck},
      {u"/supplier-debts", K::wallet},
      {u"/supplier-returns", K::home},
      {u"/purchases/add", K::cart},
      {u"/expenses", K::coins},
      {u"/invoices/9", K::receipt},
      {u"/reports", K::chart},
      {u"/roadside", K::roadside},
      {u"/settings", K::settings},
      {u"/settings/branches", K::home},  // exact match only
      {u"/dashboard", K::dashboard},
      {u"/dashboard/x", K::home},
      {u"/notifications", K::home},
      {u"", K::home},
  };
  for (const auto& [path, kind] : cases) {
    EXPECT_EQ(AppGlyph::forPath(QString::fromUtf16(path)), kind) << QString::fromUtf16(path).toStdString();
  }
}

// iconForTitle takes the first rule whose word occurs in the title, so a title with two matching
// words depends on rule order. A title no rule matches gets home.
TEST_F(Components, HeaderGlyphIsTheFirstTitleRowContained) {
  const std::pair<const char16_t*, K> cases[] = {
      {u"لوحة التحكم", K::dashboard}, {u"ديون الموردين", K::wallet},  // "ديون" comes before "المورد"
      {u"الموردون", K::truck},        {u"بيانات الموظفين", K::user},
      {u"الفنيون", K::user},          {u"العملاء", K::user},
      {u"السيارات", K::car},          {u"أوامر الصيانة", K::wrench},
      {u"الخدمات", K::service},       {u"المخزن", K::box},
      {u"المنتجات", K::box},          {u"المشتريات", K::cart},
      {u"المصاريف", K::coins},        {u"الموازنة", K::coins},
      {u"الفواتير", K::receipt},      {u"التقارير", K::chart},
      {u"الإعدادات", K::settings},    {u"المساعدة على الطريق", K::roadside},
      {u"رسائل المنصة", K::message},  {u"الاشتراكات", K::card},
      {u"الورش", K::workshop},        {u"المستخدمين", K::user},
      {u"الإشعارات", K::home},
  };
  for (const auto& [title, kind] : cases) {
    EXPECT_EQ(PageHeader::iconForTitle(QString::fromUtf16(title)), kind)
        << QString::fromUtf16(title).toStdString();
  }
}

// forLabel takes tone and icon from the first rule the title matches; the row comments pin the
// order between overlapping rules. An empty title falls through to deep blue with the analytics
// icon.
TEST_F(Components, StatToneFollowsTheFirstRuleTheTitleMatches) {
  struct Case {
    const char16_t* title;
    StatTone tone;
    K icon;
  };
  const Case cases[] = {
      {u"فواتير بدون متبقي", StatTones::green(), K::taskDone},
      {u"المدفوع", StatTones::green(), K::taskDone},
      {u"ديون الموردين", StatTones::red(), K::payments},  // before the "متبقي" and "ديون العملاء" rules
      {u"متبقي على مورد من ديون", StatTones::red(), K::payments},
      {u"المتبقي", StatTones::orange(), K::wallet},
      {u"متبقي على عملاء", StatTones::orange(), K::wallet},  // the "متبقي" rule before the customer rule
      {u"ديون العملاء", StatTones::orange(), K::wallet},
      {u"المصاريف", StatTones::red(), K::payments},
      {u"الصندوق خارج", StatTones::red(), K::payments},
      {u"المشتريات", StatTones::red(), K::payments},
      {u"الإيراد", StatTones::green(), K::taskDone},
      {u"المبيعات", StatTones::green(), K::taskDone},
      {u"الدخل", StatTones::green(), K::taskDone},
      {u"الصندوق داخل", StatTones::green(), K::taskDone},
      {u"السيارات", StatTones::sky(), K::car},
      {u"مخزون منخفض", StatTones::amber(), K::inventory},
      {u"منتجات", StatTones::amber(), K::inventory},
      {u"قطع الغيار", StatTones::amber(), K::inventory},
      {u"عميل جديد", StatTones::blue(), K::people},
      {u"عدد العملاء", StatTones::blue(), K::people},
      {u"أوامر الصيانة", StatTones::deepBlue(), K::analytics},
      {u"", StatTones::deepBlue(), K::analytics},
  };
  for (const Case& c : cases) {
    const PremiumStatStyle style = PremiumStatStyle::forLabel(QString::fromUtf16(c.title));
    // The expected style is the tone's two gradient colours, its accent and the icon, in that
    // field order.
    const PremiumStatStyle expected{c.tone.background, c.tone.backgroundEnd, c.tone.accent, c.icon};
    EXPECT_EQ(style, expected) << QString::fromUtf16(c.title).toStdString();
  }
}

// ---- cards and badges -------------------------------------------------------------------------------

TEST_F(Components, StatCardColoursInBothThemes) {
  const QColor tint(QStringLiteral("#EFF6FF"));
  const QColor accent(QStringLiteral("#2563EB"));
  StatCard plain(
      {QStringLiteral("عدد العملاء"), QStringLiteral("42"), K::people, accent, tint, std::nullopt});
  // Light mode uses the tint as gradient start and the accent at 10 % opacity for the border, with
  // the icon in the plain accent.
  const StatCard::Face light = plain.faceColors(AppTheme::light());
  EXPECT_EQ(light.gradientStart, tint);
  EXPECT_EQ(light.gradientEnd, SaasTokens::mix(tint, Qt::white, 0.70));  // no tintEnd: 70 % lighter tint
  EXPECT_EQ(light.border, SaasTokens::withOpacity(accent, 0.10));
  EXPECT_EQ(light.icon, accent);

  StatCard ended({QStringLiteral("x"), QStringLiteral("1"), K::people, accent, tint, QColor(Qt::red)});
  // A given tintEnd replaces the computed end colour.
  EXPECT_EQ(ended.faceColors(AppTheme::light()).gradientEnd, QColor(Qt::red));

  // Dark mode ignores the tint. The start is the accent at 12 % over the dark surface, the end is
  // the surface itself, the border is twice as opaque, and the icon is 20 % toward white.
  const StatCard::Face dark = plain.faceColors(AppTheme::dark());
  EXPECT_EQ(dark.gradientStart, SaasTokens::over(accent, 0.12, AppTheme::dark().colors.surface));
  EXPECT_EQ(dark.gradientEnd, AppTheme::dark().colors.surface);
  EXPECT_EQ(dark.border, SaasTokens::withOpacity(accent, 0.20));
  EXPECT_EQ(dark.icon, SaasTokens::mix(accent, Qt::white, 0.20));
  EXPECT_EQ(StatCard::faceHeight(), StatCard::kHeight);
}

TEST_F(Components, SummaryCardTakesItsToneFromTheTitleUnlessGivenOne) {
  // With no style and no icon given, the card looks up the red tone and payments icon from its
  // title, as forLabel would.
  AppSummaryCard byTitle(
      {QStringLiteral("ديون الموردين"), QStringLiteral("٥٠٠"), std::nullopt, std::nullopt});
  EXPECT_EQ(byTitle.title(), QStringLiteral("ديون الموردين"));
  EXPECT_EQ(byTitle.value(), QStringLiteral("٥٠٠"));
  EXPECT_EQ(byTitle.options().accent, StatTones::red().accent);
  EXPECT_EQ(byTitle.options().tint, StatTones::red().background);
  EXPECT_EQ(byTitle.options().tintEnd, StatTones::red().backgroundEnd);
  EXPECT_EQ(byTitle.options().icon, K::payments);

  const StatTone sky = StatTones::sky();
  // A given style wins over the title, and a given icon wins over the style's own icon: truck, not
  // car.
  AppSummaryCard given({QStringLiteral("ديون الموردين"), QStringLiteral("1"),
                        PremiumStatStyle{sky.background, sky.backgroundEnd, sky.accent, K::car}, K::truck});
  EXPECT_EQ(given.options().accent, sky.accent);
  EXPECT_EQ(given.options().icon, K::truck);

  SoftStatCard soft(
      {QStringLiteral("الطلبات"), QStringLiteral("3"), K::roadside, sky.background, sky.accent});
  // A SoftStatCard has a fixed width, and its end colour mixes 9 % of the accent into the
  // background.
  EXPECT_EQ(soft.width(), SoftStatCard::kWidth);
  EXPECT_EQ(soft.options().tintEnd, SaasTokens::mix(sky.background, sky.accent, 0.09));

  // setValue also updates the child's accessible description, so assistive tools read the new
  // value.
  byTitle.setValue(QStringLiteral("٦٠٠"));
  EXPECT_EQ(byTitle.value(), QStringLiteral("٦٠٠"));
  EXPECT_EQ(byTitle.child()->accessibleDescription(), QStringLiteral("٦٠٠"));
}

TEST_F(Components, StatusBadgeShowsTheTextUnchangedInItsStatusColour) {
  AppStatusBadge known(QStringLiteral("ملغاة"));
  EXPECT_EQ(known.status(), QStringLiteral("ملغاة"));
  // Known statuses have fixed colours; any text the table lacks falls back to slate.
  EXPECT_EQ(AppStatusBadge::colorOf(QStringLiteral("ملغاة")), QColor(QStringLiteral("#EF4444")));
  AppStatusBadge unknown(QStringLiteral("حالة لا يعرفها الجدول"));
  EXPECT_EQ(unknown.accessibleName(), QStringLiteral("حالة لا يعرفها الجدول"));
  const QColor slate = AppStatusBadge::colorOf(unknown.status());
  EXPECT_EQ(slate, QColor(QStringLiteral("#64748B")));
  // Badge text is the status colour mixed 38 % toward black in light mode and 30 % toward white in
  // dark mode.
  EXPECT_EQ(AppStatusBadge::textColor(slate, AppTheme::light()), SaasTokens::mix(slate, Qt::black, 0.38));
  EXPECT_EQ(AppStatusBadge::textColor(slate, AppTheme::dark()), SaasTokens::mix(slate, Qt::white, 0.30));
  // The pill fits its text with 10 by 6 of margin.
  const QFontMetrics fm(AppTheme::light().font(TextStyle::LabelSmall));
  // 20 is the 10-pixel horizontal margin on each side of the text.
  EXPECT_EQ(unknown.sizeHint().width(), fm.horizontalAdvance(unknown.status()) + 20);

  StatusChip chip(QStringLiteral("متصل"), Qt::green);
  EXPECT_EQ(chip.label(), QStringLiteral("متصل"));
  EXPECT_EQ(chip.accessibleName(), QStringLiteral("متصل"));
}

// ---- page header ------------------------------------------------------------------------------------

QLabel* labelNamed(QWidget* parent, const char* name) {
  // Finds the label by object name anywhere below parent; returns null if none has that name.
  return parent->findChild<QLabel*>(QString::fromLatin1(name));
}

bool overlaps(QWidget* a, QWidget* b) {
  // Both widgets must be visible; a hidden one never counts as overlapping.
  return a->isVisible() && b->isVisible() && a->geometry().intersects(b->geometry());
}

TEST_F(Components, PageHeaderShowsItsTextsAndPlacesTheActionsByWidth) {
  QWidget window;
  window.setLayoutDirection(Qt::RightToLeft);
  auto* layout = new QVBoxLayout(&window);
  auto* action = new QPushButton(QStringLiteral("إضافة"));
  auto* header =
      new PageHeader({QStringLiteral("العملاء"), QStringLiteral("إدارة العملاء"), {action}, {}}, &window);
  layout->addWidget(header);
  layout->addStretch();
  window.resize(1100, 600);
  window.show();
  QApplication::processEvents();

  QLabel* title = labelNamed(header, "pageHeaderTitle");
  QLabel* subtitle = labelNamed(header, "pageHeaderSubtitle");
  ASSERT_TRUE(title && subtitle);
  EXPECT_EQ(title->text(), QStringLiteral("العملاء"));
  EXPECT_EQ(subtitle->accessibleName(), QStringLiteral("إدارة العملاء"));
  EXPECT_TRUE(subtitle->isVisible());
  EXPECT_EQ(header->icon(), K::user);
  // The action sits in an actions container whose parent is the header, so the header is two steps
  // up.
  EXPECT_EQ(action->parentWidget()->parentWidget(), header);
  // Wide: the title at the start (right), the actions on the same line at the end (left).
  const QRect titleRect = title->geometry();
  const QRect actionsRect = action->parentWidget()->geometry();
  // In right-to-left layout the title's left edge lies right of the actions' right edge, so they
  // do not overlap.
  EXPECT_GT(titleRect.left(), actionsRect.right());
  // Centres closer together vertically than one title height mean the title and actions share a
  // line.
  EXPECT_LT(std::abs(titleRect.center().y() - actionsRect.center().y()), titleRect.height());
  EXPECT_EQ(title->font().pixelSize(), AppTheme::light().type.titleLarge.pixelSize);
  EXPECT_TRUE(title->font().bold());

  // Narrow: the actions go under the title block; on a phone-wide window the title is smaller.
  window.resize(420, 600);
  QApplication::processEvents();
  // At 420 wide the actions container starts below the title's bottom edge.
  EXPECT_GT(action->parentWidget()->geometry().top(), title->geometry().bottom());
  EXPECT_EQ(title->font().pixelSize(), AppTheme::light().type.titleMedium.pixelSize);
  // A theme change re-polishes every widget; the title keeps its size and weight.
  AppTheme::apply(AppTheme::dark());
  QApplication::processEvents();
  EXPECT_EQ(title->font().pixelSize(), AppTheme::light().type.titleMedium.pixelSize);
  EXPECT_TRUE(title->font().bold());
  EXPECT_FALSE(overlaps(title, subtitle));
  // The header must be at least as tall as its height for the current width, or wrapped text would
  // be cut.
  EXPECT_GE(header->height(), header->heightForWidth(header->width()));

  // An empty subtitle hides the subtitle label.
  header->setSubtitle(QString());
  EXPECT_FALSE(subtitle->isVisibleTo(header));
}

// A subtitle that wraps sits right under the title and keeps the font's own line pitch (at least 1.5 × its
// size), at each width: no widened lines and no room left below it.
TEST_F(Components, PageHeaderSubtitleSitsUnderTheTitleWithNormalLines) {
  const QString text =
      QStringLiteral(u"اسم الورشة والحساب يحددهما مدير المنصة. من هنا تغيّر كلمة المرور فقط.");
  for (const int width : {1100, 700, 420}) {
    QWidget window;
    window.setLayoutDirection(Qt::RightToLeft);
    auto* layout = new QVBoxLayout(&window);
    auto* header = new PageHeader({QStringLiteral("الإعدادات"), text, {}, {}}, &window);
    layout->addWidget(header);
    layout->addStretch();
    window.resize(width, 600);
    window.show();
    QApplication::processEvents();
    QLabel* title = labelNamed(header, "pageHeaderTitle");
    QLabel* subtitle = labelNamed(header, "pageHeaderSubtitle");
    ASSERT_TRUE(title && subtitle);
    const QFontMetrics fm = subtitle->fontMetrics();
    EXPECT_GE(fm.lineSpacing(), 1.5 * subtitle->font().pixelSize()) << "the font's own line pitch";
    // Line count is the wrapped bounding height at the label's width divided by one line height; a
    // bounding height of 3 × fm.height() gives 3.
    const int lines =
        fm.boundingRect(QRect(0, 0, subtitle->width(), 100000), Qt::TextWordWrap, text).height() /
        fm.height();
    // Exactly 4 pixels between title and subtitle. QRect::bottom is inclusive, hence the −1.
    EXPECT_EQ(subtitle->geometry().top() - title->geometry().bottom() - 1, 4) << width;
    // Upper bound: one line height plus lineSpacing for each further line, plus 2 pixels. Anything
    // taller means widened lines or empty room below.
    EXPECT_LE(subtitle->height(), fm.height() + (lines - 1) * fm.lineSpacing() + 2)
        << width << ": " << lines << " lines";
    EXPECT_GE(subtitle->height(), subtitle->heightForWidth(subtitle->width())) << width;
  }
}

// A field's icon sits at the start of the page's reading direction (the right) whatever the direction of
// the text typed into it.
TEST_F(Components, AFieldsLeadingIconStandsAtThePagesStartInBothTextDirections) {
  // leftToRight sets the field's text direction only; the page around it stays right-to-left.
  for (const bool leftToRight : {false, true}) {
    QWidget page;
    page.setLayoutDirection(Qt::RightToLeft);
    auto* layout = new QVBoxLayout(&page);
    auto* field =
        new TextFormField({.label = QStringLiteral("رقم الهاتف"), .leftToRight = leftToRight}, &page);
    layout->addWidget(field);
    field->setLeadingIcon(AppGlyph::icon(AppGlyphKind::phone));
    page.resize(400, 120);
    page.show();
    QApplication::processEvents();
    const QList<QToolButton*> icons = field->lineEdit()->findChildren<QToolButton*>();
    ASSERT_EQ(icons.size(), 1) << leftToRight;
    // A centre past half the line edit's width means the icon sits on the right.
    EXPECT_GT(icons.first()->geometry().center().x(), field->lineEdit()->width() / 2) << leftToRight;
  }
}

TEST_F(Components, HeroHeaderTurnsCompactBelow680) {
  QWidget window;
  window.setLayoutDirection(Qt::RightToLeft);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* action = new QPushButton(QStringLiteral("طباعة"));
  auto* header = new PageHeader(
      {QStringLiteral("لوحة التحكم"), QStringLiteral("نظرة عامة"), {action}, BrandMark::resourcePath()},
      &window);
  layout->addWidget(header);
  layout->addStretch();
  window.resize(900, 500);
  window.show();
  QApplication::processEvents();
  EXPECT_FALSE(header->isCompactHero());
  // The object name tells the full and compact forms apart: dashboard-header here,
  // dashboard-header-compact below 680.
  EXPECT_EQ(header->objectName(), QStringLiteral("dashboard-header"));
  QLabel* title = labelNamed(header, "pageHeaderTitle");
  auto* logo = header->findChild<BrandFullLogo*>();
  ASSERT_TRUE(title && logo);
  EXPECT_TRUE(logo->isVisible());
  // 174 is the logo width at full size, the same width used for BrandFullLogo elsewhere.
  EXPECT_EQ(logo->width(), 174);
  EXPECT_FALSE(overlaps(title, logo));
  EXPECT_FALSE(overlaps(logo, action->parentWidget()));
  EXPECT_GE(header->height(), 120);

  window.resize(640, 500);
  QApplication::processEvents();
  EXPECT_TRUE(header->isCompactHero());
  EXPECT_EQ(header->objectName(), QStringLiteral("dashboard-header-compact"));
  // In compact form the title takes the onHero tone and the actions drop below it.
  EXPECT_EQ(title->property("kivoTone").toString(), QStringLiteral("onHero"));
  EXPECT_GT(action->parentWidget()->geometry().top(), title->geometry().bottom());
}

// ---- state views and small parts --------------------------------------------------------------------

QCoro::Task<void> succeed() {
  co_return;
}

QCoro::Task<void> fail() {
  // Throws on the first run, so a refresh using it fails without ever suspending.
  throw std::runtime_error("offline");
  // The co_return keeps the function a coroutine even though the throw always comes first.
  co_return;
}

TEST_F(Components, StateViewsShowTheirTextsAndRunTheirActions) {
  auto* action = new QPushButton(QStringLiteral("إضافة أول عميل"));
  EmptyView empty(QStringLiteral("لا يوجد عملاء"), QStringLiteral("أضف عميلاً"), action);
  empty.resize(1200, 600);
  empty.show();
  QApplication::processEvents();
  EXPECT_EQ(empty.title(), QStringLiteral("لا يوجد عملاء"));
  EXPECT_EQ(empty.message(), QStringLiteral("أضف عميلاً"));
  EXPECT_TRUE(empty.isAncestorOf(action));
  // The action's container is held to kMaxWidth even inside a 1200-wide view.
  EXPECT_EQ(action->parentWidget()->width(), EmptyView::kMaxWidth);

  int retries = 0;
  ErrorStateView error(QStringLiteral("تعذّر الاتصال"), [&retries]() -> QCoro::Task<void> {
    ++retries;
    co_return;
  });
  EXPECT_EQ(error.message(), QStringLiteral("تعذّر الاتصال"));
  ASSERT_NE(error.retryButton(), nullptr);
  // An error view's retry button is not offered to the mobile host.
  EXPECT_FALSE(error.retryButton()->options().hostOnMobile);
  auto* retry = qobject_cast<QPushButton*>(error.retryButton()->button());
  ASSERT_NE(retry, nullptr);
  EXPECT_EQ(retry->text(), QStringLiteral("إعادة المحاولة"));
  retry->click();
  // The retry runs as a coroutine, so the test waits both for the count and for the button to
  // leave its running state.
  EXPECT_TRUE(QTest::qWaitFor([&] { return retries == 1 && !error.retryButton()->isRunning(); }, 2000));

  LoadingView loading(QStringLiteral("جارٍ التحميل"));
  EXPECT_EQ(loading.message(), QStringLiteral("جارٍ التحميل"));

  int pressed = 0;
  IconAction edit(K::edit, QStringLiteral("تعديل"), [&pressed] { ++pressed; });
  IconAction none(K::trash, QStringLiteral("حذف"));
  EXPECT_TRUE(edit.isEnabled());
  // An IconAction without a callback is disabled, so the click on it below runs nothing and
  // pressed stays 1.
  EXPECT_FALSE(none.isEnabled());
  edit.click();
  none.click();
  EXPECT_EQ(pressed, 1);
  EXPECT_EQ(edit.text(), QStringLiteral("تعديل"));

  SectionTitle section(K::chart, QStringLiteral("الملخص"));
  EXPECT_EQ(section.title(), QStringLiteral("الملخص"));
}

TEST_F(Components, BrandImagesAreBundledAndSizedFromTheirWidth) {
  for (const QString& path :
       {BrandMark::resourcePath(), BrandFullLogo::resourcePath(false), BrandFullLogo::resourcePath(true)}) {
    // Each bundled SVG must parse, whether for the mark or for the logo in either variant.
    EXPECT_TRUE(QSvgRenderer(path).isValid()) << path.toStdString();
  }
  BrandMark mark(48);
  EXPECT_EQ(mark.size(), QSize(48, 48));
  EXPECT_EQ(mark.accessibleName(), QStringLiteral("Kivo Auto"));
  BrandFullLogo logo(174);
  EXPECT_EQ(logo.size(), QSize(174, 135));  // 174 × 976 / 1254
  EXPECT_EQ(logo.accessibleName(), QStringLiteral("Kivo Auto — نظام إدارة مراكز صيانة السيارات"));
}

TEST_F(Components, EveryGlyphDrawsSomething) {
  // Covers the enum from home to branch. Each glyph must ink more than 12 of its 576 pixels above
  // half alpha.
  for (int k = int(K::home); k <= int(K::branch); ++k) {
    QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    AppGlyph::paint(p, QRectF(0, 0, 24, 24), K(k), Qt::black);
    p.end();
    int inked = 0;
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 24; ++x) inked += qAlpha(image.pixel(x, y)) > 128;
    }
    EXPECT_GT(inked, 12) << "glyph " << k;
  }
  // Two fixed points of the stroke-width rule: 1.8 at size 10 and 4.4 at size 40.
  EXPECT_DOUBLE_EQ(AppGlyph::strokeWidth(10), 1.8);
  EXPECT_DOUBLE_EQ(AppGlyph::strokeWidth(40), 4.4);
}

TEST_F(Components, HoverSurfaceRisesUnderTheMouseAndSettlesAfter) {
  auto* content = new QWidget;
  content->setMinimumSize(200, 100);
  AppHoverSurface surface(content);
  surface.show();
  QApplication::processEvents();
  const int restingTop = content->y();
  // A synthetic enter event starts the rise without a real mouse.
  QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
  QApplication::sendEvent(&surface, &enter);
  EXPECT_TRUE(QTest::qWaitFor([&] { return surface.hoverProgress() == 1.0; }, 2000));
  QApplication::processEvents();
  // At full progress the content sits kRise pixels above its resting top; after leave it returns
  // exactly.
  EXPECT_EQ(content->y(), restingTop - AppHoverSurface::kRise);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&surface, &leave);
  EXPECT_TRUE(QTest::qWaitFor([&] { return surface.hoverProgress() == 0.0; }, 2000));
  QApplication::processEvents();
  EXPECT_EQ(content->y(), restingTop);
}

// ---- refresh button ---------------------------------------------------------------------------------

// An action that stays running until released, counting its runs.
struct HeldAction {
  // Counts how many times the action has started, finished or not.
  int runs = 0;
  // Shared, so a run already waiting keeps its gate alive; completing it releases every run that
  // waits on it.
  std::shared_ptr<Completion<bool>> release = Completion<bool>::create();
  bool throwAfter = false;

  RefreshButton::Action action() {
    return [this]() -> QCoro::Task<void> {
      ++runs;
      // The gate and the flag are copied when the run starts, so later changes to release or
      // throwAfter affect only later runs.
      auto gate = release;
      const bool shouldThrow = throwAfter;
      co_await *gate;
      // Throwing after the wait stands for a refresh that fails late, after the page may have
      // changed.
      if (shouldThrow) throw std::runtime_error("offline");
    };
  }
};

SnackMessage* snackOf(QWidget* window) {
  // Returns the first SnackMessage below window, or null if no failure was shown.
  return window->findChild<SnackMessage*>();
}

TEST_F(Components, RefreshRunsOnceAtATimeAndShowsASpinnerMeanwhile) {
  QWidget window;
  HeldAction held;
  auto* refresh = new RefreshButton(held.action(), {}, &window);
  window.show();
  auto* button = qobject_cast<QPushButton*>(refresh->button());
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), QStringLiteral("تحديث"));
  // The click starts the held action, which suspends, so the button stays running until release is
  // completed.
  button->click();
  EXPECT_TRUE(refresh->isRunning());
  EXPECT_FALSE(button->isEnabled());
  EXPECT_EQ(button->accessibleDescription(), QStringLiteral("جارٍ تحديث البيانات"));
  refresh->trigger();  // ignored while running
  EXPECT_EQ(held.runs, 1);
  // The test expects the button back at rest right after completion, with no event loop turn in
  // between.
  held.release->complete(true);
  EXPECT_FALSE(refresh->isRunning());
  EXPECT_TRUE(button->isEnabled());
  EXPECT_EQ(button->accessibleDescription(), QString());
  // A successful run shows no snack message.
  EXPECT_EQ(snackOf(&window), nullptr);
}

TEST_F(Components, RefreshFailureShowsTheMessageOnlyWhileItsPageIsCurrent) {
  QWidget window;
  auto* page = new QWidget(&window);
  // The page must be current for a failure to show a snack.
  RoutePage::setCurrent(page, true);
  auto* refresh = new RefreshButton(fail, {}, page);
  window.resize(600, 400);
  window.show();
  refresh->trigger();
  SnackMessage* snack = snackOf(&window);
  ASSERT_NE(snack, nullptr);
  EXPECT_EQ(snack->text(), QStringLiteral("تعذّر تحديث البيانات. تحقّق من الاتصال وأعد المحاولة."));
  // The failure message stays for four seconds.
  EXPECT_EQ(snack->duration(), std::chrono::seconds(4));
  EXPECT_FALSE(refresh->isRunning());
  // Deleted so that the later check for no snack starts from none.
  delete snack;

  // The page stops being current while the refresh runs: the failure shows nothing.
  HeldAction held;
  held.throwAfter = true;
  auto* later = new RefreshButton(held.action(), {}, page);
  later->trigger();
  // The page stops being current while the action is still held at its gate.
  RoutePage::setCurrent(page, false);
  held.release->complete(true);
  EXPECT_FALSE(later->isRunning());
  EXPECT_EQ(snackOf(&window), nullptr);
  // And a press on a page that is not current does not run at all.
  later->trigger();
  EXPECT_EQ(held.runs, 1);
}

TEST_F(Components, RefreshButtonFormsAndDisabledState) {
  QWidget window;
  int runs = 0;
  auto counting = [&runs]() -> QCoro::Task<void> {
    ++runs;
    co_return;
  };
  RefreshButton::Options iconOnly;
  iconOnly.label = QStringLiteral("تحديث القائمة");
  iconOnly.iconOnly = true;
  auto* icon = new RefreshButton(counting, iconOnly, &window);
  // iconOnly gives a QToolButton that carries the label as its tooltip instead of as text.
  auto* tool = qobject_cast<QToolButton*>(icon->button());
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->toolTip(), QStringLiteral("تحديث القائمة"));

  RefreshButton::Options hidden;
  hidden.hidden = true;
  auto* invisible = new RefreshButton(counting, hidden, &window);
  // hidden builds no inner button at all.
  EXPECT_EQ(invisible->button(), nullptr);

  RefreshButton::Options styled;
  styled.filled = true;
  styled.style = ButtonKind::Text;  // the given style wins over `filled`
  auto* text = new RefreshButton(counting, styled, &window);
  // The kivoButton property carries the chosen style's name.
  EXPECT_EQ(text->button()->property("kivoButton").toString(), QStringLiteral("text"));

  RefreshButton::Options disabled;
  disabled.enabled = false;
  auto* off = new RefreshButton(counting, disabled, &window);
  window.show();
  EXPECT_FALSE(invisible->isVisible());
  // While disabled, trigger runs nothing. After setEnabled(true), the trigger and the click on the
  // icon-only button make two runs.
  off->trigger();
  EXPECT_EQ(runs, 0);
  off->setEnabled(true);
  off->trigger();
  tool->click();
  EXPECT_EQ(runs, 2);
}

TEST_F(Components, MobileHostOffersTheCurrentPagesRefresh) {
  MobileRefreshHost host;
  auto* content = new QWidget;
  auto* stack = new QVBoxLayout(content);
  host.setContent(content);
  auto* pageA = new QWidget;
  auto* pageB = new QWidget;
  stack->addWidget(pageA);
  stack->addWidget(pageB);
  HeldAction a;
  HeldAction b;
  RefreshButton::Options hosted;
  hosted.hostOnMobile = true;
  RefreshButton::Options hiddenHosted = hosted;
  hiddenHosted.hidden = true;
  // Made before it is placed below the host: found when the router marks its page.
  auto* buttonA = new RefreshButton(a.action(), hosted, pageA);
  auto* buttonB = new RefreshButton(b.action(), hiddenHosted, pageB);
  // The pages are marked after their buttons exist, the way a router does.
  RoutePage::setCurrent(pageA, false);
  RoutePage::setCurrent(pageB, true);
  host.resize(400, 700);
  host.show();
  // Registry changes arrive through the event loop, so the spy has to wait for them.
  QSignalSpy changes(host.registry(), &MobileRefreshRegistry::changed);
  ASSERT_TRUE(changes.wait(1000));
  EXPECT_EQ(changes.count(), 1);  // the marks and registrations of one turn give one notice

  QToolButton* action = host.appBarAction();
  EXPECT_EQ(host.currentButton(), buttonB);  // the hidden button is still offered
  EXPECT_FALSE(action->isHidden());
  EXPECT_EQ(action->toolTip(), QStringLiteral("تحديث الصفحة"));
  action->click();
  // The app-bar action runs only the current page's button: b ran once, a not at all.
  EXPECT_EQ(b.runs, 1);
  EXPECT_EQ(a.runs, 0);
  QApplication::processEvents();
  EXPECT_FALSE(action->isEnabled());  // spinner while running
  b.release->complete(true);
  QApplication::processEvents();
  EXPECT_TRUE(action->isEnabled());

  // Switching the current page moves the app-bar action over to page A's button.
  RoutePage::setCurrent(pageB, false);
  RoutePage::setCurrent(pageA, true);
  QApplication::processEvents();
  EXPECT_EQ(host.currentButton(), buttonA);
  action->click();
  EXPECT_EQ(a.runs, 1);
  a.release->complete(true);

  delete pageA;  // its button leaves the registry
  QApplication::processEvents();
  EXPECT_EQ(host.currentButton(), nullptr);
  // With no current button left, the app-bar action hides.
  EXPECT_TRUE(action->isHidden());
}

TEST_F(Components, ButtonsOutsideAHostOrNotHostedAreNotOffered) {
  MobileRefreshHost host;
  auto* content = new QWidget;
  new QVBoxLayout(content);
  host.setContent(content);
  // The error view's retry button is not hosted, so even inside the host's content nothing is
  // offered.
  ErrorStateView error(QStringLiteral("خطأ"), succeed, content);
  host.show();
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_EQ(host.currentButton(), nullptr);

  QWidget elsewhere;
  RefreshButton::Options hosted;
  hosted.hostOnMobile = true;
  // A hosted button outside any host's content is not offered and keeps drawing its own button.
  auto* lone = new RefreshButton(succeed, hosted, &elsewhere);
  elsewhere.show();
  QApplication::processEvents();
  EXPECT_EQ(host.currentButton(), nullptr);
  EXPECT_NE(lone->button(), nullptr);  // drawn normally
}

}  // namespace
}  // namespace kivo
