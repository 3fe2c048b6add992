/*
 * Builds the light and dark token sets as plain values: each SaasTokens function fills a fresh
 * struct field by field from packed RGB literals, and the dark shapes and decor start from their
 * light counterparts and override only the fields that differ, taking some of those values from
 * darkColors(). TypeScale::of maps a TextStyle to its spec, and StatTones returns fixed card tones
 * that do not depend on ThemeMode. mix, withOpacity and over are the colour arithmetic; lightDecor
 * and darkDecor use withOpacity themselves. No state is kept, so every call builds its result
 * anew.
 */
#include "core/theme/saas_tokens.h"

#include <algorithm>
#include <cmath>

namespace kivo {
namespace {

// Sets the top byte so the colour is fully opaque, since the literals carry only red, green and
// blue: 0x2563EB becomes 0xFF2563EB.
QColor hex(quint32 rrggbb) {
  return QColor::fromRgb(0xFF000000u | rrggbb);
}

}  // namespace

// Returns a reference into this scale, so a caller sees any change made to a field of this
// particular instance.
const TextStyleSpec& TypeScale::of(TextStyle style) const {
  switch (style) {
    case TextStyle::HeadlineLarge:
      return headlineLarge;
    case TextStyle::HeadlineSmall:
      return headlineSmall;
    case TextStyle::TitleLarge:
      return titleLarge;
    case TextStyle::TitleMedium:
      return titleMedium;
    case TextStyle::TitleSmall:
      return titleSmall;
    case TextStyle::SectionHeading:
      return sectionHeading;
    case TextStyle::BodyLarge:
      return bodyLarge;
    case TextStyle::BodyMedium:
      return bodyMedium;
    case TextStyle::BodySmall:
      return bodySmall;
    case TextStyle::LabelLarge:
      return labelLarge;
    case TextStyle::LabelSmall:
      return labelSmall;
  }
  // Reached only for a value outside the enumerators, such as an integer cast to TextStyle; such a
  // value falls back to body text.
  return bodyMedium;
}

namespace StatTones {
// Each tone lists background, backgroundEnd and accent in that order, which is StatTone's field
// order.
StatTone green() {
  return {hex(0xECFDF5), hex(0xD1FAE5), hex(0x059669)};
}
StatTone red() {
  return {hex(0xFEF2F2), hex(0xFEE2E2), hex(0xDC2626)};
}
StatTone orange() {
  return {hex(0xFFF7ED), hex(0xFFEDD5), hex(0xEA580C)};
}
StatTone sky() {
  return {hex(0xF0F9FF), hex(0xE0F2FE), hex(0x0284C7)};
}
StatTone amber() {
  return {hex(0xFFFBEB), hex(0xFEF3C7), hex(0xD97706)};
}
StatTone blue() {
  return {hex(0xEFF6FF), hex(0xDBEAFE), hex(0x2563EB)};
}
StatTone deepBlue() {
  // Shares blue's two backgrounds and differs from it only in the accent.
  return {hex(0xEFF6FF), hex(0xDBEAFE), hex(0x1D4ED8)};
}
}  // namespace StatTones

namespace SaasTokens {

// Every one of the 22 ColorRoles fields is assigned below, so no role is left as a default,
// invalid QColor.
ColorRoles lightColors() {
  ColorRoles c;
  c.primary = hex(0x2563EB);
  // The outlined buttons' deeper blue: #2563EB falls to 4.4:1 on the selected items' tint.
  c.primaryText = hex(0x1D4ED8);
  c.onPrimary = hex(0xFFFFFF);
  c.secondary = hex(0x3B82F6);
  c.tertiary = hex(0x0EA5E9);
  // Red-600 rather than #EF4444, under whose white text (badges, danger buttons) stands only 3.8:1.
  c.error = hex(0xDC2626);
  c.errorText = hex(0xB91C1C);  // error messages on the light page tints
  c.onError = hex(0xFFFFFF);
  c.surface = hex(0xFFFFFF);
  c.onSurface = hex(0x17243A);
  // A shade darker than slate #64748B, which falls under 4.5:1 on the page and header tints.
  c.onSurfaceVariant = hex(0x56657A);
  c.outline = hex(0xCBD5E1);
  c.outlineVariant = hex(0xE2E8F0);
  c.surfaceContainerLow = hex(0xF8FAFC);
  c.surfaceContainer = hex(0xEDF2F8);
  // In the light look these two container levels hold one value, so anything told apart by them
  // looks the same here; the dark look gives them different values.
  c.surfaceContainerHigh = hex(0xEDF2F8);
  c.surfaceContainerHighest = hex(0xE2E8F0);
  c.primaryContainer = hex(0xDBEAFE);
  c.onPrimaryContainer = hex(0x1E3A8A);
  c.secondaryContainer = hex(0xDBEAFE);
  c.tertiaryContainer = hex(0xE0F2FE);
  c.background = hex(0xF3F6FB);
  return c;
}

// primary, onPrimary, secondary, tertiary, error and onError keep the light values; only the
// surface, text, outline and container roles change.
ColorRoles darkColors() {
  ColorRoles c;
  c.primary = hex(0x2563EB);
  // #2563EB is only 2.4 to 3.6:1 on the navy surfaces: accent text takes the lighter brand blue.
  c.primaryText = hex(0x60A5FA);
  c.onPrimary = hex(0xFFFFFF);
  c.secondary = hex(0x3B82F6);
  c.tertiary = hex(0x0EA5E9);
  c.error = hex(0xDC2626);
  c.errorText = hex(0xF87171);
  c.onError = hex(0xFFFFFF);
  c.surface = hex(0x101D33);
  c.onSurface = hex(0xF8FAFC);
  c.onSurfaceVariant = hex(0xCBD5E1);
  c.outline = hex(0x475569);
  c.outlineVariant = hex(0x334155);
  // The same value as surface in this look, so a low container does not stand out from a card.
  c.surfaceContainerLow = hex(0x101D33);
  c.surfaceContainer = hex(0x1E293B);
  c.surfaceContainerHigh = hex(0x1C304F);
  c.surfaceContainerHighest = hex(0x334155);
  c.primaryContainer = hex(0x1E40AF);
  c.onPrimaryContainer = hex(0xDBEAFE);
  c.secondaryContainer = hex(0x1C304F);
  c.tertiaryContainer = hex(0x1C304F);
  c.background = hex(0x0B1424);
  return c;
}

// Only colours are set here. Radii, paddings and sizes come from ComponentShapes' member
// initialisers and are shared by both looks, because darkShapes starts from this result.
ComponentShapes lightShapes() {
  ComponentShapes s;
  s.shadow = hex(0x0B1424);
  s.fieldBorder = hex(0xCBD5E1);
  s.filledGradientStart = hex(0x2563EB);
  s.filledGradientHover = hex(0x1D4ED8);
  s.filledGradientEnd = hex(0x1D4ED8);
  s.outlinedText = hex(0x1D4ED8);
  s.outlinedBackground = hex(0xEFF6FF);
  s.tableHeading = hex(0xEFF6FF);
  s.tableRowHover = hex(0xF8FAFC);
  return s;
}

ComponentShapes darkShapes() {
  // Starts from a copy of the light shapes, so the shadow and the filled-button gradient are the
  // same in dark; only the five fields below change.
  ComponentShapes s = lightShapes();
  s.fieldBorder = hex(0x334155);
  // Each of these calls builds a whole ColorRoles to read one field, which ties the outlined
  // button to the dark colour roles.
  s.outlinedText = darkColors().primaryText;
  s.outlinedBackground = darkColors().surfaceContainerHigh;
  s.tableHeading = hex(0x263449);
  s.tableRowHover = hex(0x1C304F);
  return s;
}

DecorColors lightDecor() {
  DecorColors d;
  d.headerStart = hex(0xF8FAFC);
  d.headerEnd = hex(0xEFF6FF);
  d.headerAccent = hex(0x2563EB);
  d.compactHeroStart = hex(0x101D33);
  d.compactHeroEnd = hex(0x1E3A8A);
  d.compactHeroSubtitle = hex(0xCBD5E1);
  d.logoBox = hex(0xF1F5F9);
  d.statText = hex(0x17243A);
  d.statTitle = hex(0x17243A);
  d.sectionIcon = hex(0x101D33);
  d.glyphFallback = hex(0x0F2742);
  d.backdropEdge = hex(0xF3F6FB);
  d.backdropMiddle = hex(0xDBEAFE);
  // withOpacity keeps the RGB and replaces the alpha, so these two colours are translucent and let
  // what lies under them show through.
  d.backdropAmber = withOpacity(hex(0xF59E0B), 0.45);
  d.backdropLine = withOpacity(hex(0x2563EB), 0.08);
  return d;
}

DecorColors darkDecor() {
  // Starts from the light decor, so headerAccent, the compact hero colours, logoBox, glyphFallback
  // and backdropAmber stay as they are in light.
  DecorColors d = lightDecor();
  d.headerStart = hex(0x101D33);
  d.headerEnd = hex(0x1E3555);
  // #101D33 would vanish on the dark surfaces: section icons take the text colour instead.
  d.statText = darkColors().onSurface;
  d.statTitle = darkColors().onSurfaceVariant;
  d.sectionIcon = darkColors().onSurface;
  // The sign-in backdrop keeps its lines but on the dark page colours, so light text stays readable.
  d.backdropEdge = hex(0x0B1424);
  d.backdropMiddle = hex(0x1C304F);
  d.backdropLine = withOpacity(hex(0x3B82F6), 0.16);
  return d;
}

// t is clamped first, so any t below 0 gives `from` and any t above 1 gives `to`. For example,
// opaque black mixed towards opaque white at 0.25 gets 0 + (1 - 0) * 0.25 = 0.25 in each channel,
// about 64 of 255, while alpha stays 1.
QColor mix(const QColor& from, const QColor& to, double t) {
  t = std::clamp(t, 0.0, 1.0);
  auto lerp = [t](double a, double b) { return a + (b - a) * t; };
  return QColor::fromRgbF(float(lerp(from.redF(), to.redF())), float(lerp(from.greenF(), to.greenF())),
                          float(lerp(from.blueF(), to.blueF())), float(lerp(from.alphaF(), to.alphaF())));
}

// Replaces the alpha instead of multiplying it, so an already translucent colour ends with exactly
// `opacity`; 1.5 is clamped to 1 and gives an opaque colour.
QColor withOpacity(const QColor& color, double opacity) {
  QColor c = color;
  c.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
  return c;
}

// With opaque inputs, moving `base` towards `color` by `opacity` is ordinary alpha compositing:
// white over black at 0.07 gives about 18 of 255 per channel. Forcing alpha to 255 afterwards
// makes the result opaque even when an input was translucent.
QColor over(const QColor& color, double opacity, const QColor& base) {
  QColor result = mix(base, color, opacity);
  result.setAlpha(255);
  return result;
}

}  // namespace SaasTokens
}  // namespace kivo
