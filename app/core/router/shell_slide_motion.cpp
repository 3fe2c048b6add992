#include "core/router/shell_slide_motion.h"

#include "core/router/navigation_menu.h"

namespace kivo::ShellSlideMotion {
namespace {

int remembered = -1;  // -1: no shell page yet in this run

// The item a path belongs to is the one whose tile is selected there: otherwise every operator page
// would count as "/platform", the first item, and the direction could never change among them.
int itemIndex(const QString& path) {
  const auto& items =
      path.startsWith(u"/platform") ? NavigationMenu::operatorItems() : NavigationMenu::workshopItems();
  return NavigationMenu::selectedIndex(items, path);
}

}  // namespace

int signFor(const QString& location) {
  const int index = itemIndex(location);
  if (index < 0) return 1;
  const int previous = remembered;
  remembered = index;
  return previous >= 0 && index < previous ? -1 : 1;
}

void reset() {
  remembered = -1;
}

}  // namespace kivo::ShellSlideMotion
