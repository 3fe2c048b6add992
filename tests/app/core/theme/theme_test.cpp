// The theme as data: what is derived from the tokens (palette, style sheet, hooks) and the animated change.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

#include "core/theme/app_theme.h"
#include "core/theme/theme_switcher.h"
#include "ui_test_env.h"

namespace kivo {
namespace {

double luminance(const QColor& c) {
  auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

class ThemeByMode : public ::testing::TestWithParam<ThemeMode> {
 protected:
  void SetUp() override { test::prepareUi(GetParam()); }
  const AppTheme& theme() const { return AppTheme::of(GetParam()); }
};

TEST_P(ThemeByMode, PaletteSetsEveryRoleOfEveryGroupFromTheTokens) {
  const QPalette p = theme().palette();
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    for (int r = 0; r < QPalette::NColorRoles; ++r) {
      const auto role = QPalette::ColorRole(r);
      if (role == QPalette::NoRole) continue;
      EXPECT_TRUE(p.isBrushSet(group, role)) << "group " << group << " role " << r;
    }
  }
  const ColorRoles& c = theme().colors;
  EXPECT_EQ(p.color(QPalette::Active, QPalette::Window), c.background);
  EXPECT_EQ(p.color(QPalette::Active, QPalette::Base), c.surface);
  EXPECT_EQ(p.color(QPalette::Active, QPalette::Text), c.onSurface);
  EXPECT_EQ(p.color(QPalette::Active, QPalette::Highlight), c.primary);
  EXPECT_EQ(p.color(QPalette::Active, QPalette::PlaceholderText), c.onSurfaceVariant);
}

TEST_P(ThemeByMode, TextReadsOnEveryBackgroundItIsDrawnOn) {
  const QPalette p = theme().palette();
  const ColorRoles& c = theme().colors;
  EXPECT_GE(contrast(p.color(QPalette::Active, QPalette::Text), p.color(QPalette::Active, QPalette::Base)),
            4.5);
  EXPECT_GE(
      contrast(p.color(QPalette::Active, QPalette::WindowText), p.color(QPalette::Active, QPalette::Window)),
      4.5);
  EXPECT_GE(contrast(p.color(QPalette::Active, QPalette::ToolTipText),
                     p.color(QPalette::Active, QPalette::ToolTipBase)),
            4.5);
  EXPECT_GE(contrast(c.onSurfaceVariant, c.surface), 4.5);
  EXPECT_GE(contrast(c.onPrimary, theme().shapes.filledGradientStart), 4.5);
  // Disabled text stays visible, yet is told apart from enabled text.
  EXPECT_GE(
      contrast(p.color(QPalette::Disabled, QPalette::Text), p.color(QPalette::Disabled, QPalette::Base)),
      1.8);
  EXPECT_NE(p.color(QPalette::Disabled, QPalette::Text), p.color(QPalette::Active, QPalette::Text));
}

// Every pair of a text colour and a background it is drawn on, as the tokens define them: WCAG AA wants
// 4.5:1 for body text (the large-text 3:1 is not relied on; all of these pairs carry small text somewhere).
TEST_P(ThemeByMode, EveryTextTokenReadsOnEveryBackgroundTokenItMeets) {
  const AppTheme& t = theme();
  const ColorRoles& c = t.colors;
  const ComponentShapes& s = t.shapes;
  const DecorColors& d = t.decor;
  using SaasTokens::over;
  struct Pair {
    const char* name;
    QColor text;
    QColor background;
  };
  const QColor selectedItem = over(c.primary, s.railIndicatorOpacity, c.surface);
  const QList<Pair> pairs{
      {"text on surface", c.onSurface, c.surface},
      {"text on page", c.onSurface, c.background},
      {"text on raised surface", c.onSurface, c.surfaceContainerHigh},
      {"table heading text", c.onSurface, s.tableHeading},
      {"text on hovered row", c.onSurface, s.tableRowHover},
      {"muted text on surface", c.onSurfaceVariant, c.surface},
      {"muted text on page", c.onSurfaceVariant, c.background},
      {"muted text on low surface", c.onSurfaceVariant, c.surfaceContainerLow},
      {"muted text on raised surface", c.onSurfaceVariant, c.surfaceContainerHigh},
      {"muted text on header start", c.onSurfaceVariant, d.headerStart},
      {"muted text on header end", c.onSurfaceVariant, d.headerEnd},
      {"text button on surface", c.primaryText, c.surface},
      {"text button on page", c.primaryText, c.background},
      {"text button on header start", c.primaryText, d.headerStart},
      {"text button on header end", c.primaryText, d.headerEnd},
      {"text button on table heading", c.primaryText, s.tableHeading},
      {"selected list item", c.primaryText, selectedItem},
      {"outlined button", s.outlinedText, s.outlinedBackground},
      {"outlined button hovered", s.outlinedText, over(c.primary, 0.08, s.outlinedBackground)},
      {"outlined button pressed", s.outlinedText, over(c.primary, 0.14, s.outlinedBackground)},
      {"error text on surface", c.errorText, c.surface},
      {"error text on page", c.errorText, c.background},
      {"filled button", c.onPrimary, s.filledGradientStart},
      {"filled button hovered", c.onPrimary, s.filledGradientHover},
      {"filled button end", c.onPrimary, s.filledGradientEnd},
      {"text on error fill", c.onError, c.error},
      {"text on primary container", c.onPrimaryContainer, c.primaryContainer},
      {"tool tip and snack", c.surface, c.onSurface},
      {"statistics title", d.statTitle, c.surface},
  };
  for (const Pair& p : pairs) {
    EXPECT_GE(contrast(p.text, p.background), 4.5)
        << p.name << ": " << p.text.name().toStdString() << " on " << p.background.name().toStdString();
  }
}

// The sheet is parsed only when widgets are polished: put one of each styled kind on screen and listen
// for the style sheet parser's complaints ("Could not parse application stylesheet", "Unknown property").
QStringList g_warnings;
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  if (message.contains(QStringLiteral("stylesheet"), Qt::CaseInsensitive) ||
      message.contains(QStringLiteral("property"), Qt::CaseInsensitive)) {
    g_warnings << message;
  }
}

TEST_P(ThemeByMode, StyleSheetParsesAndItsHooksStyleWidgets) {
  g_warnings.clear();
  const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* title = new QLabel(QStringLiteral("العنوان"));
  setTextStyle(title, TextStyle::TitleLarge);
  auto* muted = new QLabel(QStringLiteral("نص ثانوي"));
  setTone(muted, TextTone::Muted);
  auto* filled = new QPushButton(QStringLiteral("حفظ"));
  setButtonKind(filled, ButtonKind::Filled);
  auto* outlined = new QPushButton(QStringLiteral("إلغاء"));
  auto* textButton = new QPushButton(QStringLiteral("لوحة التحكم"));
  setButtonKind(textButton, ButtonKind::Text);
  auto* accent = new QLabel(QStringLiteral("رابط"));
  setTone(accent, TextTone::Primary);
  auto* error = new QLabel(QStringLiteral("خطأ"));
  setTone(error, TextTone::Error);
  auto* field = new QLineEdit;
  setFieldError(field, true);
  for (QWidget* w : std::initializer_list<QWidget*>{title, muted, filled, outlined, textButton, accent, error,
                                                    field, new QComboBox, new QTableView}) {
    layout->addWidget(w);
  }
  window.show();
  QApplication::processEvents();
  qInstallMessageHandler(previous);
  EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join(QStringLiteral("\n")).toStdString();

  const ColorRoles& c = theme().colors;
  EXPECT_EQ(title->font().pixelSize(), theme().type.titleLarge.pixelSize);
  EXPECT_EQ(title->font().weight(), QFont::Weight(theme().type.titleLarge.weight));
  EXPECT_EQ(muted->palette().color(QPalette::WindowText), c.onSurfaceVariant);
  EXPECT_EQ(filled->palette().color(QPalette::ButtonText), c.onPrimary);
  EXPECT_EQ(outlined->palette().color(QPalette::ButtonText), theme().shapes.outlinedText);
  // Accent and error texts are drawn in their text tokens, not in the fill colours of the same hue.
  EXPECT_EQ(textButton->palette().color(QPalette::ButtonText), c.primaryText);
  EXPECT_EQ(accent->palette().color(QPalette::WindowText), c.primaryText);
  EXPECT_EQ(error->palette().color(QPalette::WindowText), c.errorText);
  // Buttons keep the minimum touch size.
  EXPECT_GE(filled->sizeHint().height(), theme().shapes.buttonMinimum.height());
  EXPECT_GE(outlined->sizeHint().width(), theme().shapes.buttonMinimum.width());
}

INSTANTIATE_TEST_SUITE_P(BothThemes, ThemeByMode, ::testing::Values(ThemeMode::Light, ThemeMode::Dark),
                         [](const auto& param) {
                           return std::string(param.param == ThemeMode::Dark ? "Dark" : "Light");
                         });

TEST(AppTheme, LightAndDarkDifferOnlyWhereTheLooksDiffer) {
  const AppTheme& light = AppTheme::light();
  const AppTheme& dark = AppTheme::dark();
  EXPECT_FALSE(light.isDark());
  EXPECT_TRUE(dark.isDark());
  EXPECT_EQ(light.colors.primary, dark.colors.primary);
  EXPECT_NE(light.colors.surface, dark.colors.surface);
  EXPECT_NE(light.styleSheet(), dark.styleSheet());
  for (TextStyle style : {TextStyle::HeadlineLarge, TextStyle::TitleLarge, TextStyle::BodyMedium}) {
    EXPECT_EQ(light.type.of(style).pixelSize, dark.type.of(style).pixelSize);
  }
}

class ThemeSwitcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::prepareUi(ThemeMode::Light);
    host_.resize(400, 300);
    host_.show();
    QApplication::processEvents();
  }
  QWidget* fade() const { return host_.findChild<QWidget*>(QStringLiteral("kivoThemeFade")); }

  QWidget host_;
};

TEST_F(ThemeSwitcherTest, FirstModeAppliesAtOnceAndLaterChangesFadeOverTheHost) {
  ThemeSwitcher switcher(&host_);
  QSignalSpy finished(&switcher, &ThemeSwitcher::transitionFinished);
  switcher.setDark(true);
  EXPECT_EQ(finished.count(), 1);
  EXPECT_FALSE(switcher.isTransitioning());
  EXPECT_EQ(fade(), nullptr);
  EXPECT_TRUE(AppTheme::current().isDark());
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), AppTheme::dark().colors.background);

  switcher.setMode(ThemeMode::Light);
  // The new look is live at once; the old one fades out on top of it.
  EXPECT_FALSE(AppTheme::current().isDark());
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), AppTheme::light().colors.background);
  EXPECT_TRUE(switcher.isTransitioning());
  ASSERT_NE(fade(), nullptr);
  EXPECT_EQ(fade()->geometry(), host_.rect());
  ASSERT_TRUE(finished.wait(2000));
  EXPECT_FALSE(switcher.isTransitioning());
  EXPECT_EQ(fade(), nullptr);
}

TEST_F(ThemeSwitcherTest, SameModeDoesNothingAndAChangeMidFadeEndsOnTheLastMode) {
  ThemeSwitcher switcher(&host_);
  switcher.setMode(ThemeMode::Light);
  QSignalSpy changed(&switcher, &ThemeSwitcher::modeChanged);
  switcher.setMode(ThemeMode::Light);
  EXPECT_EQ(changed.count(), 0);

  QSignalSpy finished(&switcher, &ThemeSwitcher::transitionFinished);
  switcher.setMode(ThemeMode::Dark);
  switcher.setMode(ThemeMode::Light);
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(host_.findChildren<QWidget*>(QStringLiteral("kivoThemeFade")).size(), 1);
  ASSERT_TRUE(finished.wait(2000));
  EXPECT_EQ(finished.count(), 1);
  EXPECT_EQ(switcher.mode(), ThemeMode::Light);
  EXPECT_FALSE(AppTheme::current().isDark());
  EXPECT_EQ(fade(), nullptr);
}

TEST_F(ThemeSwitcherTest, HiddenHostChangesWithoutFade) {
  QWidget hidden;
  ThemeSwitcher switcher(&hidden);
  switcher.setMode(ThemeMode::Light);
  QSignalSpy finished(&switcher, &ThemeSwitcher::transitionFinished);
  switcher.setMode(ThemeMode::Dark);
  EXPECT_EQ(finished.count(), 1);
  EXPECT_TRUE(AppTheme::current().isDark());
  EXPECT_EQ(hidden.findChild<QWidget*>(QStringLiteral("kivoThemeFade")), nullptr);
}

}  // namespace
}  // namespace kivo
