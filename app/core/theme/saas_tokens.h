// The design tokens of the program's two looks: colour roles, type scale and component shapes, as plain
// data. AppTheme (app_theme.h) holds one set for light and one for dark; the palette, the style sheet and
// every custom-painted component read their colours and sizes from here, so no screen names a colour.
#pragma once

#include <QColor>
#include <QSize>

namespace kivo {

enum class ThemeMode { Light, Dark };

// Colour roles shared by both looks (names follow the usual material roles).
struct ColorRoles {
  QColor primary;
  QColor
      primaryText;  // the accent when it is text (text buttons, links, selected items): legible on surfaces
  QColor onPrimary;
  QColor secondary;
  QColor tertiary;
  QColor error;
  QColor errorText;  // error messages: the error hue at a strength that reads on surfaces
  QColor onError;
  QColor surface;
  QColor onSurface;         // text
  QColor onSurfaceVariant;  // secondary text, icons
  QColor outline;
  QColor outlineVariant;  // dividers
  QColor surfaceContainerLow;
  QColor surfaceContainer;
  QColor surfaceContainerHigh;
  QColor surfaceContainerHighest;
  QColor primaryContainer;
  QColor onPrimaryContainer;
  QColor secondaryContainer;
  QColor tertiaryContainer;
  QColor background;  // behind pages
};

// Named text styles; sizes in logical pixels.
enum class TextStyle {
  HeadlineLarge,
  HeadlineSmall,
  TitleLarge,
  TitleMedium,
  TitleSmall,
  SectionHeading,
  BodyLarge,
  BodyMedium,
  BodySmall,
  LabelLarge,
  LabelSmall,
};

struct TextStyleSpec {
  int pixelSize;
  int weight;  // QFont::Weight value (400 normal, 600 semi-bold, 700 bold)
};

struct TypeScale {
  TextStyleSpec headlineLarge{30, 700};
  TextStyleSpec headlineSmall{28, 700};
  TextStyleSpec titleLarge{21, 600};
  TextStyleSpec titleMedium{16, 600};
  TextStyleSpec titleSmall{14, 600};
  TextStyleSpec sectionHeading{18, 700};
  TextStyleSpec bodyLarge{16, 400};
  TextStyleSpec bodyMedium{14, 400};
  TextStyleSpec bodySmall{12, 400};
  TextStyleSpec labelLarge{14, 600};
  TextStyleSpec labelSmall{12, 600};

  const TextStyleSpec& of(TextStyle style) const;
};

// Sizes and the colours that belong to one kind of control.
struct ComponentShapes {
  // cards
  int cardRadius = 16;
  QColor shadow;  // the one shadow colour of the program
  double cardShadowOpacity = 0.07;
  // dividers
  int dividerThickness = 1;
  int dividerSpace = 24;
  // text fields
  int fieldRadius = 12;
  int fieldPadding = 16;
  QColor fieldBorder;
  // buttons
  int buttonRadius = 12;
  QSize buttonMinimum{44, 46};
  int buttonPaddingH = 20;
  int buttonPaddingV = 14;
  QColor filledGradientStart;  // resting start of the primary gradient
  QColor filledGradientHover;  // its start while hovered
  QColor filledGradientEnd;
  QColor outlinedText;
  QColor outlinedBackground;
  int textButtonMinHeight = 44;
  // data tables
  int tableHeadingHeight = 52;
  QColor tableHeading;
  int tableRowMinHeight = 56;
  int tableRowMaxHeight = 80;
  QColor tableRowHover;
  int tableSideMargin = 20;
  int tableColumnSpacing = 28;
  // dialogs, snack messages, navigation
  int dialogRadius = 20;
  int snackRadius = 12;
  double railIndicatorOpacity = 0.12;
  int iconSize = 22;
};

// Colours of the decorative pieces: page headers, statistics cards, hover surfaces, the sign-in backdrop.
struct DecorColors {
  QColor headerStart;       // header gradient, top-start corner
  QColor headerEnd;         // bottom-end corner
  QColor headerAccent;      // the strip along a header's top edge and the header geometry bands
  QColor compactHeroStart;  // the narrow hero header (white text over it)
  QColor compactHeroEnd;
  QColor compactHeroSubtitle;
  QColor logoBox;   // the light box the logo sits in on the narrow hero header
  QColor statText;  // title and value of statistics cards
  QColor statTitle;
  QColor sectionIcon;
  QColor glyphFallback;  // glyphs painted without a colour
  QColor backdropEdge;   // sign-in backdrop gradient: edge, middle, edge
  QColor backdropMiddle;
  QColor backdropAmber;
  QColor backdropLine;
};

// A tone of the statistics cards: a light gradient and a strong accent.
struct StatTone {
  QColor background;
  QColor backgroundEnd;
  QColor accent;
};

namespace StatTones {
StatTone green();
StatTone red();
StatTone orange();
StatTone sky();
StatTone amber();
StatTone blue();
StatTone deepBlue();
}  // namespace StatTones

namespace SaasTokens {

ColorRoles lightColors();
ColorRoles darkColors();
ComponentShapes lightShapes();
ComponentShapes darkShapes();
DecorColors lightDecor();
DecorColors darkDecor();

// `from` moved the fraction `t` (0..1) of the way towards `to`, channel by channel, alpha included.
QColor mix(const QColor& from, const QColor& to, double t);
// `color` at `opacity` (0..1).
QColor withOpacity(const QColor& color, double opacity);
// `color` at `opacity` laid over the opaque `base`: the opaque colour the eye sees.
QColor over(const QColor& color, double opacity, const QColor& base);

}  // namespace SaasTokens
}  // namespace kivo
