// Width classes of the window (logical pixels), which decide layouts, page margins and field widths.
//   mobile  W <= 599      tablet  599 < W <= 1023      desktop  W > 1023      wide  W > 1439
#pragma once

#include <optional>

namespace kivo::Responsive {

constexpr bool isMobile(double width) {
  return width <= 599;
}
constexpr bool isTablet(double width) {
  return width > 599 && width <= 1023;
}
constexpr bool isDesktop(double width) {
  return width > 1023;
}
constexpr bool isWide(double width) {
  return width > 1439;
}

// 1680 on a wide window; no limit (nullopt) otherwise.
constexpr std::optional<double> maxContentWidth(double width) {
  return isWide(width) ? std::optional<double>(1680) : std::nullopt;
}

// The page margin on every side: 12 below 380, 16 up to 599, 20 up to 1023, 24 above.
constexpr double pagePadding(double width) {
  if (width < 380) return 12;
  if (width <= 599) return 16;
  if (width <= 1023) return 20;
  return 24;
}

// Width of a form field: full width (nullopt) on mobile, 400 on desktop, two fields a row on a tablet.
constexpr std::optional<double> fieldWidth(double width) {
  if (width <= 599) return std::nullopt;
  if (width > 1023) return 400.0;
  return (width - 72) / 2;
}

}  // namespace kivo::Responsive
