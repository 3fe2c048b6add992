// The header gradient that page headers, tinted panels and empty-state tiles share: from the top-start
// corner (top right in Arabic) to the bottom-end one, #F8FAFC → #EFF6FF in the light theme and
// #101D33 → #1E3555 in the dark one.
//
// (The primary gradient of filled buttons — #2563EB, or #1D4ED8 while hovered, to #1D4ED8, rounded 12,
// kept plain when disabled — is the "filled" button rule of the generated style sheet.)
#pragma once

#include <QLinearGradient>

namespace kivo {

struct AppTheme;

namespace PremiumColors {

QLinearGradient header(const QRectF& rect, Qt::LayoutDirection direction, const AppTheme& theme);

}  // namespace PremiumColors
}  // namespace kivo
