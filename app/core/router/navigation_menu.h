// The menus of the navigation shell and the small rules around them: which items a user sees, which tile
// is selected, the plan line of the side bar and where system back leads.
//
// Plain functions over the signed-in state; the shell's widgets and the page transition both read the
// menus from here, so the order of items is written once.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

namespace kivo {

struct AuthState;

struct NavigationItem {
  QString label;
  QString path;
  friend bool operator==(const NavigationItem&, const NavigationItem&) = default;
};

namespace NavigationMenu {

// Every workshop item, in menu order (before the job filter).
const QList<NavigationItem>& workshopItems();
// The operator's items, in menu order.
const QList<NavigationItem>& operatorItems();

// The operator's menu for the operator; otherwise the workshop menu filtered by JobAccess::canOpen for
// the user's job, order unchanged.
QList<NavigationItem> itemsFor(const AuthState& auth);

// For "/dashboard" and "/platform" only an exact match; for the others an exact match or a current path
// that continues the item's path with "/".
bool isSelected(const QString& currentPath, const QString& itemPath);

// The index in `items` of the item matching `path` by isSelected, or -1.
int selectedIndex(const QList<NavigationItem>& items, const QString& path);

// "الخطة: " + plan.name when the record's `plan` is an object with a non-empty name; else empty.
QString planName(const QJsonObject& user);

// Where system back leads from `path`: "/platform" for paths under it, else "/dashboard".
QString backHome(const QString& path);

}  // namespace NavigationMenu
}  // namespace kivo
