/*
 * Builds the light and dark themes from token sets and turns the chosen one into a QPalette and
 * one application style sheet. Widgets opt into sheet rules through dynamic properties; the string
 * values that setTextStyle, setTone, setButtonKind and setFieldError write must match the
 * selectors in styleSheet(). Each setter re-polishes an already styled widget so the new value
 * takes effect. apply() records the current theme and, once a QApplication exists, installs the
 * Fusion style, the palette and the sheet. It skips that work when the same theme object is
 * already installed.
 */
#include "core/theme/app_theme.h"

#include <QApplication>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include "core/theme/app_fonts.h"
#include "core/theme/ui_resources.h"

namespace kivo {
namespace {

using SaasTokens::over;

// Fills colours, shapes and decor from the mode's token sets. Only light() and dark() call it,
// once each, from their statics.
AppTheme build(ThemeMode mode) {
  AppTheme t;
  t.mode = mode;
  const bool dark = mode == ThemeMode::Dark;
  t.colors = dark ? SaasTokens::darkColors() : SaasTokens::lightColors();
  t.shapes = dark ? SaasTokens::darkShapes() : SaasTokens::lightShapes();
  t.decor = dark ? SaasTokens::darkDecor() : SaasTokens::lightDecor();
  return t;
}

// apply() keeps a pointer to its argument, so the theme passed must outlive later current() calls.
// light() and dark() return function statics, which do.
const AppTheme* g_current = nullptr;    // set by apply(); light until then
// Compared by address in apply(). Re-applying the installed object does nothing, while an apply()
// made before the QApplication existed leaves this null, so a later apply() still installs.
const AppTheme* g_installed = nullptr;  // the theme whose palette and sheet the application carries

// Gives each style the property value the sheet selectors match. setTextStyle writes this same
// string, so widget and sheet share one spelling.
const char* textStyleName(TextStyle style) {
  switch (style) {
    case TextStyle::HeadlineLarge:
      return "headlineLarge";
    case TextStyle::HeadlineSmall:
      return "headlineSmall";
    case TextStyle::TitleLarge:
      return "titleLarge";
    case TextStyle::TitleMedium:
      return "titleMedium";
    case TextStyle::TitleSmall:
      return "titleSmall";
    case TextStyle::SectionHeading:
      return "sectionHeading";
    case TextStyle::BodyLarge:
      return "bodyLarge";
    case TextStyle::BodyMedium:
      return "bodyMedium";
    case TextStyle::BodySmall:
      return "bodySmall";
    case TextStyle::LabelLarge:
      return "labelLarge";
    case TextStyle::LabelSmall:
      return "labelSmall";
  }
  // Reached only for a value outside the enumerators. It falls back to a name that has sheet
  // rules.
  return "bodyMedium";
}

// The sheet emits font rules only for styles listed here. A new TextStyle therefore needs an entry
// here as well as a case in textStyleName.
constexpr TextStyle kAllTextStyles[] = {
    TextStyle::HeadlineLarge, TextStyle::HeadlineSmall,  TextStyle::TitleLarge, TextStyle::TitleMedium,
    TextStyle::TitleSmall,    TextStyle::SectionHeading, TextStyle::BodyLarge,  TextStyle::BodyMedium,
    TextStyle::BodySmall,     TextStyle::LabelLarge,     TextStyle::LabelSmall};

// Re-evaluates property selectors after a hook changed on a widget that is already styled.
void repolish(QWidget* widget) {
  // A widget not yet polished reads its properties at its first polish, so there is nothing to
  // redo.
  if (!widget->testAttribute(Qt::WA_WState_Polished)) return;
  // Changing a dynamic property does not make Qt re-match property selectors by itself. Unpolish
  // followed by polish makes the sheet apply again.
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
  widget->update();
}

}  // namespace

// Built on first call and kept for the whole process, so the address stays stable; apply() relies
// on that when it compares pointers.
const AppTheme& AppTheme::light() {
  static const AppTheme theme = build(ThemeMode::Light);
  return theme;
}

const AppTheme& AppTheme::dark() {
  static const AppTheme theme = build(ThemeMode::Dark);
  return theme;
}

const AppTheme& AppTheme::of(ThemeMode mode) {
  return mode == ThemeMode::Dark ? dark() : light();
}

const AppTheme& AppTheme::current() {
  return g_current ? *g_current : light();
}

void AppTheme::apply(const AppTheme& theme) {
  // Set before the early return, so current() follows the last apply() even without an application
  // or when nothing needs installing.
  g_current = &theme;
  if (qApp == nullptr || g_installed == &theme) return;
  g_installed = &theme;
  initUiResources();  // the sheet names images of the resources
  // Fusion draws every control from the palette, so both looks are complete on every platform.
  if (QApplication::style()->name().compare(QStringLiteral("fusion"), Qt::CaseInsensitive) != 0) {
    // A new Fusion is created only when the current style is not already Fusion, whatever the case
    // of its name, so an installed Fusion is kept.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  }
  // Fusion draws whatever the sheet leaves unstyled from this palette.
  QApplication::setPalette(theme.palette());
  qApp->setStyleSheet(theme.styleSheet());
}

// Active and Inactive get the same colours, so an unfocused window looks like a focused one. The
// Disabled group is filled separately below.
QPalette AppTheme::palette() const {
  const ColorRoles& c = colors;
  QPalette p;
  auto setBoth = [&p](QPalette::ColorRole role, const QColor& color) {
    p.setColor(QPalette::Active, role, color);
    p.setColor(QPalette::Inactive, role, color);
  };
  // The same derivation the sheet's disabled rules use, so disabled text drawn from the palette
  // matches disabled text drawn by the sheet.
  const QColor disabledText = over(c.onSurface, 0.38, c.surface);
  setBoth(QPalette::Window, c.background);
  setBoth(QPalette::WindowText, c.onSurface);
  setBoth(QPalette::Base, c.surface);
  setBoth(QPalette::AlternateBase, c.surfaceContainerLow);
  // Tool tips swap onSurface and surface, the same pair the QToolTip sheet rule uses.
  setBoth(QPalette::ToolTipBase, c.onSurface);
  setBoth(QPalette::ToolTipText, c.surface);
  setBoth(QPalette::PlaceholderText, c.onSurfaceVariant);
  setBoth(QPalette::Text, c.onSurface);
  setBoth(QPalette::Button, c.surfaceContainerHigh);
  setBoth(QPalette::ButtonText, c.onSurface);
  setBoth(QPalette::BrightText, c.onPrimary);
  setBoth(QPalette::Highlight, c.primary);
  setBoth(QPalette::HighlightedText, c.onPrimary);
  setBoth(QPalette::Link, c.primaryText);
  setBoth(QPalette::LinkVisited, isDark() ? c.tertiary : shapes.filledGradientEnd);
  // The 3-D roles, which Fusion uses for frames, bevels and check marks.
  setBoth(QPalette::Light, isDark() ? c.surfaceContainerHighest : c.surface);
  setBoth(QPalette::Midlight, isDark() ? c.surfaceContainerHigh : c.surfaceContainerLow);
  setBoth(QPalette::Mid, isDark() ? c.outlineVariant : c.outline);
  setBoth(QPalette::Dark, isDark() ? c.background : c.onSurfaceVariant);
  setBoth(QPalette::Shadow, shapes.shadow);

  // Disabled keeps the window, tool tip, 3-D and shadow roles of the active group. It changes
  // text, links, bases, buttons and the selection.
  const QPalette::ColorGroup d = QPalette::Disabled;
  p.setColor(d, QPalette::Window, c.background);
  p.setColor(d, QPalette::WindowText, disabledText);
  p.setColor(d, QPalette::Base, c.surfaceContainerLow);
  p.setColor(d, QPalette::AlternateBase, c.surfaceContainerLow);
  p.setColor(d, QPalette::ToolTipBase, c.onSurface);
  p.setColor(d, QPalette::ToolTipText, c.surface);
  p.setColor(d, QPalette::PlaceholderText, disabledText);
  p.setColor(d, QPalette::Text, disabledText);
  p.setColor(d, QPalette::Button, c.surfaceContainer);
  p.setColor(d, QPalette::ButtonText, disabledText);
  p.setColor(d, QPalette::BrightText, c.onPrimary);
  // A disabled selection uses the outline colour with onSurface text instead of the primary pair.
  p.setColor(d, QPalette::Highlight, c.outline);
  p.setColor(d, QPalette::HighlightedText, c.onSurface);
  p.setColor(d, QPalette::Link, disabledText);
  p.setColor(d, QPalette::LinkVisited, disabledText);
  p.setColor(d, QPalette::Light, isDark() ? c.surfaceContainerHighest : c.surface);
  p.setColor(d, QPalette::Midlight, isDark() ? c.surfaceContainerHigh : c.surfaceContainerLow);
  p.setColor(d, QPalette::Mid, isDark() ? c.outlineVariant : c.outline);
  p.setColor(d, QPalette::Dark, isDark() ? c.background : c.onSurfaceVariant);
  p.setColor(d, QPalette::Shadow, shapes.shadow);
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
  // Accent exists only from Qt 6.6. It follows Highlight, and turns to outline when disabled.
  setBoth(QPalette::Accent, c.primary);
  p.setColor(d, QPalette::Accent, c.outline);
#endif
  return p;
}

// spec.weight goes straight into QFont::Weight. That enum uses the same 100–900 numbers the sheet
// writes as font-weight, so widget fonts and label rules agree.
QFont AppTheme::font(TextStyle style) const {
  const TextStyleSpec& spec = type.of(style);
  // AppFonts::font registers the bundled fonts on first use and sets the family list.
  QFont f = AppFonts::font(spec.pixelSize);
  f.setWeight(QFont::Weight(spec.weight));
  return f;
}

double AppTheme::textScale() {
  const QFont f = QApplication::font();
  const double base = light().type.bodyMedium.pixelSize;
  // pixelSize() is -1 when the font was given in points, which falls through to the conversion.
  if (f.pixelSize() > 0) return f.pixelSize() / base;
  // A point size: 96 logical dots per inch is Qt's reference.
  return f.pointSizeF() * 96.0 / 72.0 / base;
}

// Builds the whole sheet as lines of "selector { body }". Property and pseudo-state selectors
// outrank bare type selectors, and among equals the later rule wins; that is how the kivo variants
// override the base rules.
QString AppTheme::styleSheet() const {
  const ColorRoles& c = colors;
  const ComponentShapes& s = shapes;
  QString css;
  auto rule = [&css](const QString& selector, const QString& body) {
    css += selector + QStringLiteral(" { ") + body + QStringLiteral(" }\n");
  };
  auto col = cssColor;

  // Type scale and text tones of labels. Fonts of labels go through the sheet only: under an application
  // style sheet Qt gives a label without a font rule its parent's font again at every re-polish.
  for (TextStyle style : kAllTextStyles) {
    const TextStyleSpec& spec = type.of(style);
    const QLatin1String name(textStyleName(style));
    // setTextStyle writes the size and weight for each style name. The bold rule carries a second
    // attribute selector, so it outranks the plain one and overrides only the weight.
    rule(QStringLiteral("QLabel[kivoText=\"%1\"]").arg(name),
         QStringLiteral("font-size: %1px; font-weight: %2;").arg(spec.pixelSize).arg(spec.weight));
    rule(QStringLiteral("QLabel[kivoText=\"%1\"][kivoBold=\"true\"]").arg(name),
         QStringLiteral("font-weight: 700;"));
  }
  // Tone values are those setTone writes. TextTone::Normal writes an empty string, which matches
  // none of these rules, so no tone colour applies.
  rule(QStringLiteral("QLabel[kivoTone=\"muted\"]"),
       QStringLiteral("color: %1;").arg(col(c.onSurfaceVariant)));
  rule(QStringLiteral("QLabel[kivoTone=\"error\"]"), QStringLiteral("color: %1;").arg(col(c.errorText)));
  rule(QStringLiteral("QLabel[kivoTone=\"primary\"]"), QStringLiteral("color: %1;").arg(col(c.primaryText)));
  rule(QStringLiteral("QLabel[kivoTone=\"onHero\"]"), QStringLiteral("color: #FFFFFF;"));
  rule(QStringLiteral("QLabel[kivoTone=\"onHeroMuted\"]"),
       QStringLiteral("color: %1;").arg(col(decor.compactHeroSubtitle)));

  // Surfaces.
  rule(QStringLiteral("QFrame[kivoSurface=\"card\"]"),
       QStringLiteral("background: %1; border: 1px solid %2; border-radius: %3px;")
           .arg(col(c.surface), col(c.outlineVariant))
           .arg(s.cardRadius));
  rule(QStringLiteral("QWidget[kivoSurface=\"page\"]"),
       QStringLiteral("background: %1;").arg(col(c.background)));
  rule(QStringLiteral("QWidget[kivoSurface=\"appBar\"], QWidget[kivoSurface=\"navigation\"]"),
       QStringLiteral("background: %1; border: none;").arg(col(c.surface)));
  rule(QStringLiteral("QDialog"), QStringLiteral("background: %1;").arg(col(c.surface)));
  rule(QStringLiteral("QToolTip"),
       QStringLiteral("background: %1; color: %2; border: none; padding: 6px 10px;")
           .arg(col(c.onSurface), col(c.surface)));
  // Matched by the object name kivoSnack rather than a property, and given the body size in pixels
  // directly.
  rule(QStringLiteral("QLabel#kivoSnack"),
       QStringLiteral("background: %1; color: %2; border-radius: %3px; padding: 14px 18px; font-size: %4px;")
           .arg(col(c.onSurface), col(c.surface))
           .arg(s.snackRadius)
           .arg(type.bodyMedium.pixelSize));

  // Buttons: outlined by default, filled and text buttons on request.
  const int padV = s.buttonPaddingV - 1;  // the 1-point border sits inside the padding
  const int padH = s.buttonPaddingH - 1;
  rule(QStringLiteral("QPushButton"),
       QStringLiteral("color: %1; background: %2; border: 1px solid %3; border-radius: %4px; "
                      "padding: %5px %6px; font-weight: 600;")
           .arg(col(s.outlinedText), col(s.outlinedBackground), col(c.outlineVariant))
           .arg(s.buttonRadius)
           .arg(padV)
           .arg(padH));
  rule(QStringLiteral("QPushButton:hover"),
       QStringLiteral("background: %1;").arg(col(over(c.primary, 0.08, s.outlinedBackground))));
  rule(QStringLiteral("QPushButton:pressed"),
       QStringLiteral("background: %1;").arg(col(over(c.primary, 0.14, s.outlinedBackground))));
  rule(QStringLiteral("QPushButton:disabled"),
       QStringLiteral("color: %1; background: %2;")
           .arg(col(over(c.onSurface, 0.38, c.surface)), col(c.surfaceContainerLow)));
  // In style sheets, gradient coordinates run from 0 to 1 across the widget, so this goes corner
  // to corner, top-left to bottom-right. %1 and %2 are filled in per rule.
  const QString gradient = QStringLiteral("qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2)");
  rule(QStringLiteral("QPushButton[kivoButton=\"filled\"]"),
       QStringLiteral("color: %1; border: none; padding: %2px %3px; background: %4;")
           .arg(col(c.onPrimary))
           .arg(s.buttonPaddingV)
           .arg(s.buttonPaddingH)
           .arg(gradient.arg(col(s.filledGradientStart), col(s.filledGradientEnd))));
  // Hover changes only the start stop. Pressed drops the gradient for the flat end colour.
  rule(QStringLiteral("QPushButton[kivoButton=\"filled\"]:hover"),
       QStringLiteral("background: %1;")
           .arg(gradient.arg(col(s.filledGradientHover), col(s.filledGradientEnd))));
  rule(QStringLiteral("QPushButton[kivoButton=\"filled\"]:pressed"),
       QStringLiteral("background: %1;").arg(col(s.filledGradientEnd)));
  // Disabled filled buttons lose the gradient and take the same text colour as the other disabled
  // controls.
  rule(QStringLiteral("QPushButton[kivoButton=\"filled\"]:disabled"),
       QStringLiteral("color: %1; background: %2;")
           .arg(col(over(c.onSurface, 0.38, c.surface)), col(c.surfaceContainerHighest)));
  // min-height covers only the content, not the 10-pixel padding at top and bottom, so twice that
  // padding is subtracted. A textButtonMinHeight of 40 gives min-height 20 and 40 pixels in all.
  rule(QStringLiteral("QPushButton[kivoButton=\"text\"]"),
       QStringLiteral(
           "color: %1; background: transparent; border: none; padding: 10px 12px; min-height: %2px;")
           .arg(col(c.primaryText))
           .arg(s.textButtonMinHeight - 2 * 10));
  // Text buttons are transparent, so hover and press use primary at reduced opacity, and the
  // surface under them shows through.
  rule(QStringLiteral("QPushButton[kivoButton=\"text\"]:hover"),
       QStringLiteral("background: %1;").arg(cssColor(SaasTokens::withOpacity(c.primary, 0.08))));
  rule(QStringLiteral("QPushButton[kivoButton=\"text\"]:pressed"),
       QStringLiteral("background: %1;").arg(cssColor(SaasTokens::withOpacity(c.primary, 0.14))));
  rule(QStringLiteral("QPushButton[kivoButton=\"text\"]:disabled"),
       QStringLiteral("color: %1; background: transparent;").arg(col(over(c.onSurface, 0.38, c.surface))));
  // A button that undoes something (cancel a payment) reads in the error colour while it can be pressed.
  rule(QStringLiteral("QPushButton[kivoTone=\"error\"]:enabled"),
       QStringLiteral("color: %1;").arg(col(c.errorText)));
  rule(QStringLiteral("QToolButton"),
       QStringLiteral("color: %1; background: transparent; border: none; border-radius: 10px; padding: 6px;")
           .arg(col(c.onSurfaceVariant)));
  rule(QStringLiteral("QToolButton:hover"),
       QStringLiteral("background: %1;").arg(cssColor(SaasTokens::withOpacity(c.onSurface, 0.07))));
  // Checked tool buttons use the same tint and text colour as selected list items below.
  rule(QStringLiteral("QToolButton:checked"),
       QStringLiteral("background: %1; color: %2;")
           .arg(cssColor(SaasTokens::withOpacity(c.primary, s.railIndicatorOpacity)), col(c.primaryText)));

  // Text fields and their relatives.
  const QString fields = QStringLiteral(
      "QLineEdit, QPlainTextEdit, QTextEdit, QComboBox, QSpinBox, QDoubleSpinBox, QDateEdit, QTimeEdit, "
      "QDateTimeEdit");
  // Fields get a 1-pixel border inside 11 pixels of vertical padding. The focus rule swaps in a
  // 2-pixel border with 10 pixels, and fieldPadding - 2 for fieldPadding - 1 across, so focus
  // thickens the border without moving the text.
  rule(fields, QStringLiteral("background: %1; color: %2; border: 1px solid %3; border-radius: %4px; "
                              "padding: 11px %5px; selection-background-color: %6; selection-color: %7;")
                   .arg(col(c.surface), col(c.onSurface), col(s.fieldBorder))
                   .arg(s.fieldRadius)
                   .arg(s.fieldPadding - 1)
                   .arg(col(c.primary), col(c.onPrimary)));
  // Example: a fieldPadding of 16 gives 15 + 1 pixels unfocused and 14 + 2 focused, 16 pixels
  // either way.
  rule(QStringLiteral(
           "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QComboBox:focus, QSpinBox:focus, "
           "QDoubleSpinBox:focus, QDateEdit:focus, QTimeEdit:focus, QDateTimeEdit:focus"),
       QStringLiteral("border: 2px solid %1; padding: 10px %2px;")
           .arg(col(c.primary))
           .arg(s.fieldPadding - 2));
  // Written by setFieldError, this changes only the border colour. It has the same specificity as
  // the focus rule and comes after it, so a focused field in error keeps the 2-pixel width in the
  // error colour.
  rule(QStringLiteral("QLineEdit[kivoError=\"true\"], QPlainTextEdit[kivoError=\"true\"], "
                      "QTextEdit[kivoError=\"true\"], QComboBox[kivoError=\"true\"]"),
       QStringLiteral("border-color: %1;").arg(col(c.error)));
  rule(QStringLiteral("QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled, QComboBox:disabled"),
       QStringLiteral("background: %1; color: %2;")
           .arg(col(c.surfaceContainerLow), col(over(c.onSurface, 0.38, c.surface))));
  rule(QStringLiteral("QComboBox::drop-down"), QStringLiteral("border: none; width: 28px;"));
  // The arrow image is one of the resources that apply() registers through initUiResources before
  // installing the sheet.
  rule(QStringLiteral("QComboBox::down-arrow"),
       QStringLiteral("image: url(:/ui/chevron-down.png); width: 12px; height: 12px;"));
  // Popup selection takes a 12 % primary tint and keeps the normal text colour; %2 is used twice.
  rule(QStringLiteral("QComboBox QAbstractItemView"),
       QStringLiteral("background: %1; color: %2; border: 1px solid %3; selection-background-color: %4; "
                      "selection-color: %2; outline: none;")
           .arg(col(c.surface), col(c.onSurface), col(c.outlineVariant),
                cssColor(SaasTokens::withOpacity(c.primary, 0.12))));

  // Data tables.
  rule(QStringLiteral("QTableView"),
       QStringLiteral("background: %1; color: %2; alternate-background-color: %3; gridline-color: %4; "
                      "border: 1px solid %4; border-radius: %5px; selection-background-color: %6; "
                      "selection-color: %2; qproperty-showGrid: false;")
           .arg(col(c.surface), col(c.onSurface), col(c.surfaceContainerLow), col(c.outlineVariant))
           .arg(s.cardRadius)
           .arg(cssColor(SaasTokens::withOpacity(c.primary, 0.12))));
  // Each cell gets half the column spacing on either side, so neighbouring texts sit a full
  // spacing apart; a spacing of 24 gives 12 + 12. Header sections use the same half, so headings
  // stay over their columns. With showGrid off, rows are separated by this bottom border.
  rule(QStringLiteral("QTableView::item"), QStringLiteral("padding: 0px %1px; border-bottom: 1px solid %2;")
                                               .arg(s.tableColumnSpacing / 2)
                                               .arg(col(c.outlineVariant)));
  rule(QStringLiteral("QTableView::item:hover"), QStringLiteral("background: %1;").arg(col(s.tableRowHover)));
  rule(QStringLiteral("QHeaderView"),
       QStringLiteral("background: %1; border: none;").arg(col(s.tableHeading)));
  rule(QStringLiteral("QHeaderView::section"),
       QStringLiteral(
           "background: %1; color: %2; font-weight: 600; border: none; border-bottom: 1px solid %3; "
           "padding: 0px %4px; min-height: %5px;")
           .arg(col(s.tableHeading), col(c.onSurface), col(c.outlineVariant))
           .arg(s.tableColumnSpacing / 2)
           .arg(s.tableHeadingHeight));

  // Lists (drawer, rail, menus of choices).
  rule(QStringLiteral("QListView"), QStringLiteral("background: %1; color: %2; border: none; outline: none;")
                                        .arg(col(c.surface), col(c.onSurface)));
  rule(QStringLiteral("QListView::item"), QStringLiteral("padding: 8px 12px; border-radius: 12px;"));
  rule(QStringLiteral("QListView::item:hover"),
       QStringLiteral("background: %1;").arg(cssColor(SaasTokens::withOpacity(c.onSurface, 0.05))));
  rule(QStringLiteral("QListView::item:selected"),
       QStringLiteral("background: %1; color: %2;")
           .arg(cssColor(SaasTokens::withOpacity(c.primary, s.railIndicatorOpacity)), col(c.primaryText)));

  // Menus.
  rule(QStringLiteral("QMenu"),
       QStringLiteral("background: %1; color: %2; border: 1px solid %3; padding: 6px;")
           .arg(col(c.surface), col(c.onSurface), col(c.outlineVariant)));
  rule(QStringLiteral("QMenu::item"), QStringLiteral("padding: 8px 18px; border-radius: 8px;"));
  rule(QStringLiteral("QMenu::item:selected"),
       QStringLiteral("background: %1;").arg(cssColor(SaasTokens::withOpacity(c.primary, 0.10))));
  rule(QStringLiteral("QMenu::separator"),
       QStringLiteral("height: 1px; background: %1; margin: 6px 8px;").arg(col(c.outlineVariant)));

  // Scroll bars: slim, no arrows.
  rule(QStringLiteral("QScrollBar:vertical"),
       QStringLiteral("background: transparent; width: 10px; margin: 2px;"));
  rule(QStringLiteral("QScrollBar:horizontal"),
       QStringLiteral("background: transparent; height: 10px; margin: 2px;"));
  // The minimum sizes keep the handle at least 32 pixels long however long the content is.
  rule(QStringLiteral("QScrollBar::handle"),
       QStringLiteral("background: %1; border-radius: 3px; min-height: 32px; min-width: 32px;")
           .arg(col(c.outline)));
  rule(QStringLiteral("QScrollBar::handle:hover"),
       QStringLiteral("background: %1;").arg(col(c.onSurfaceVariant)));
  // Zero-sized add-line and sub-line remove the arrow buttons. With the page areas cleared, only
  // the handle is drawn on a transparent track.
  rule(QStringLiteral("QScrollBar::add-line, QScrollBar::sub-line"),
       QStringLiteral("width: 0px; height: 0px; border: none; background: none;"));
  rule(QStringLiteral("QScrollBar::add-page, QScrollBar::sub-page"), QStringLiteral("background: none;"));
  rule(QStringLiteral("QScrollArea"), QStringLiteral("background: transparent; border: none;"));

  // Progress and dividers.
  rule(
      QStringLiteral("QProgressBar"),
      QStringLiteral("background: %1; border: none; border-radius: 4px; max-height: 8px; text-align: center;")
          .arg(col(c.surfaceContainerHighest)));
  // The chunk repeats the track's 4-pixel radius so its ends are rounded like the track.
  rule(QStringLiteral("QProgressBar::chunk"),
       QStringLiteral("background: %1; border-radius: 4px;").arg(col(c.primary)));
  // Equal minimum and maximum heights pin a divider frame to dividerThickness whatever the layout
  // asks.
  rule(QStringLiteral("QFrame[kivoDivider=\"true\"]"),
       QStringLiteral("background: %1; border: none; max-height: %2px; min-height: %2px;")
           .arg(col(c.outlineVariant))
           .arg(s.dividerThickness));
  return css;
}

// kivoBold is always written, so passing false stops an earlier bold rule from matching.
void setTextStyle(QWidget* widget, TextStyle style, bool bold) {
  widget->setProperty("kivoText", QString::fromLatin1(textStyleName(style)));
  widget->setProperty("kivoBold", bold);
  repolish(widget);
}

// Normal writes an empty string rather than removing the property; the sheet has no rule for it.
void setTone(QWidget* widget, TextTone tone) {
  QString value;
  switch (tone) {
    case TextTone::Normal:
      break;
    case TextTone::Muted:
      value = QStringLiteral("muted");
      break;
    case TextTone::Error:
      value = QStringLiteral("error");
      break;
    case TextTone::Primary:
      value = QStringLiteral("primary");
      break;
    case TextTone::OnHero:
      value = QStringLiteral("onHero");
      break;
    case TextTone::OnHeroMuted:
      value = QStringLiteral("onHeroMuted");
      break;
  }
  widget->setProperty("kivoTone", value);
  repolish(widget);
}

// "outlined" is written explicitly. No kivoButton rule matches it, so the plain QPushButton rules
// apply, and switching back from filled or text takes effect after the repolish.
void setButtonKind(QPushButton* button, ButtonKind kind) {
  QString value = QStringLiteral("outlined");
  if (kind == ButtonKind::Filled) value = QStringLiteral("filled");
  if (kind == ButtonKind::Text) value = QStringLiteral("text");
  button->setProperty("kivoButton", value);
  repolish(button);
}

// Only the border colour changes; see the kivoError rule in styleSheet().
void setFieldError(QWidget* field, bool error) {
  field->setProperty("kivoError", error);
  repolish(field);
}

// Alpha goes out as its 0–255 integer, the form Qt style sheets read in rgba(). For example,
// QColor(255, 0, 0, 128) gives "rgba(255, 0, 0, 128)", so withOpacity colours keep their
// transparency.
QString cssColor(const QColor& color) {
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(color.alpha());
}

}  // namespace kivo
