/*
 * Marks route pages with a dynamic property and answers current-page questions by walking parents
 * up to the nearest marked widget.
 */
#include "core/components/route_page.h"

#include <QVariant>
#include <QWidget>

#include "core/components/refresh_button.h"

namespace kivo::RoutePage {
namespace {

constexpr const char* kCurrentProperty = "_kivo_route_current";

}  // namespace

void setCurrent(QWidget* page, bool current) {
  page->setProperty(kCurrentProperty, current);
  for (QWidget* w = page->parentWidget(); w != nullptr; w = w->parentWidget()) {
    // Only the nearest host re-adopts, because its app bar choice is rebuilt only when its
    // registry reports a change.
    if (auto* host = qobject_cast<MobileRefreshHost*>(w)) {
      host->adoptButtons();
      break;
    }
  }
}

QWidget* pageOf(const QWidget* widget) {
  for (auto* w = const_cast<QWidget*>(widget); w != nullptr; w = w->parentWidget()) {
    if (w->property(kCurrentProperty).isValid()) return w;
  }
  return nullptr;
}

bool isCurrent(const QWidget* widget) {
  const QWidget* page = pageOf(widget);
  // A widget under no marked page counts as current, so controls outside routes are never blocked.
  return page == nullptr || page->property(kCurrentProperty).toBool();
}

}  // namespace kivo::RoutePage
