/*
 * Checks the width classes and sizes that Responsive derives from a window width. Every predicate
 * and size is compared on each row, so exactly one class holds per width, and isDesktop also holds
 * for wide.
 */
#include "core/utils/responsive.h"

#include <gtest/gtest.h>

namespace {

using namespace kivo;

// Rows sit on both sides of each boundary: 599.5 is already tablet, and 379.5 still gets 12
// padding. Tablet field widths fit half the width minus 36 (600 gives 264, 1023 gives 475.5).
// Desktop fixes the field at 400, and only wide has a 1680 content limit.
TEST(Responsive, WidthClassesAndSizes) {
  struct Case {
    double width;
    const char* cls;  // "mobile", "tablet", "desktop", "wide"
    double padding;
    std::optional<double> field;
    std::optional<double> maxContent;
  };
  const Case cases[] = {
      {320, "mobile", 12, std::nullopt, std::nullopt},
      {379, "mobile", 12, std::nullopt, std::nullopt},
      {379.5, "mobile", 12, std::nullopt, std::nullopt},
      {380, "mobile", 16, std::nullopt, std::nullopt},
      {599, "mobile", 16, std::nullopt, std::nullopt},
      {599.5, "tablet", 20, 263.75, std::nullopt},
      {600, "tablet", 20, 264, std::nullopt},
      {800, "tablet", 20, 364, std::nullopt},
      {1023, "tablet", 20, 475.5, std::nullopt},
      {1024, "desktop", 24, 400, std::nullopt},
      {1439, "desktop", 24, 400, std::nullopt},
      {1440, "wide", 24, 400, 1680},
      {2560, "wide", 24, 400, 1680},
  };
  for (const auto& c : cases) {
    const std::string cls = c.cls;
    EXPECT_EQ(Responsive::isMobile(c.width), cls == "mobile") << c.width;
    EXPECT_EQ(Responsive::isTablet(c.width), cls == "tablet") << c.width;
    EXPECT_EQ(Responsive::isDesktop(c.width), cls == "desktop" || cls == "wide") << c.width;
    EXPECT_EQ(Responsive::isWide(c.width), cls == "wide") << c.width;
    EXPECT_EQ(Responsive::pagePadding(c.width), c.padding) << c.width;
    // Comparing optionals checks both that a value is present and what it is, so nullopt rows
    // prove no size is returned.
    EXPECT_EQ(Responsive::fieldWidth(c.width), c.field) << c.width;
    EXPECT_EQ(Responsive::maxContentWidth(c.width), c.maxContent) << c.width;
  }
}

}  // namespace
