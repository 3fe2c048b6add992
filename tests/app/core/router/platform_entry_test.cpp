/*
 * Checks that the first route is /manage only when some argument, at any position, equals
 * "--manage" or "/manage" exactly, including case; every other argument list, empty included,
 * starts at /splash.
 */
#include "core/router/platform_entry.h"

#include <gtest/gtest.h>

namespace {

TEST(PlatformEntry, FirstRouteFollowsTheManageArgument) {
  struct Case {
    QStringList args;
    const char* route;
  };
  const Case cases[] = {
      {{}, "/splash"},
      {{QStringLiteral("--manage")}, "/manage"},
      {{QStringLiteral("/manage")}, "/manage"},
      {{QStringLiteral("x"), QStringLiteral("--manage")}, "/manage"},
      {{QStringLiteral("--manage=1")}, "/splash"},  // exact match only
      {{QStringLiteral("-manage")}, "/splash"},
      {{QStringLiteral("--MANAGE")}, "/splash"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kivo::initialRouteFor(c.args), QString::fromLatin1(c.route)) << c.args.join(u' ').toStdString();
  }
}

}  // namespace
