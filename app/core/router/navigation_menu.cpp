/*
 * Builds the side menu's entries and the helpers that mark and go home in it. A platform admin
 * gets the fixed operator list; anyone else gets the workshop items that JobAccess::canOpen allows
 * for their job role, in list order. selectedIndex matches the current route path against the
 * items, where an item also covers the paths below it, except the two home items.
 */
#include "core/router/navigation_menu.h"

#include "core/auth/auth_state.h"
#include "core/auth/job_access.h"
#include "core/router/route_table.h"

namespace kivo::NavigationMenu {
namespace {

bool continues(const QString& path, const QString& prefix) {
  // True only when the path lies below the prefix at a segment boundary: "/cars/12" continues
  // "/cars", but "/carsx" and "/cars" itself do not.
  return path.size() > prefix.size() && path.startsWith(prefix) && path.at(prefix.size()) == u'/';
}

}  // namespace

const QList<NavigationItem>& workshopItems() {
  static const QList<NavigationItem> items{
      {QStringLiteral(u"لوحة التحكم"), QStringLiteral("/dashboard")},
      {QStringLiteral(u"العملاء"), QStringLiteral("/customers")},
      {QStringLiteral(u"السيارات"), QStringLiteral("/cars")},
      {QStringLiteral(u"طلبات الصيانة"), QStringLiteral("/maintenance-orders")},
      {QStringLiteral(u"الموظفون والفنيون"), QStringLiteral("/employees")},
      {QStringLiteral(u"الخدمات"), QStringLiteral("/services")},
      {QStringLiteral(u"المخزن"), QStringLiteral("/products")},
      {QStringLiteral(u"الموردون"), QStringLiteral("/suppliers")},
      {QStringLiteral(u"المشتريات"), QStringLiteral("/purchases")},
      {QStringLiteral(u"ديون الموردين"), QStringLiteral("/supplier-debts")},
      {QStringLiteral(u"المصاريف والموازنة"), QStringLiteral("/expenses")},
      {QStringLiteral(u"الفواتير"), QStringLiteral("/invoices")},
      {QStringLiteral(u"التقارير"), QStringLiteral("/reports")},
      {QStringLiteral(u"مساعدة الطريق"), QStringLiteral("/roadside")},
      {QStringLiteral(u"الإعدادات"), QStringLiteral("/settings")},
  };
  return items;
}

const QList<NavigationItem>& operatorItems() {
  static const QList<NavigationItem> items{
      {QStringLiteral(u"الرئيسية"), QStringLiteral("/platform")},
      {QStringLiteral(u"إدارة الورش"), QStringLiteral("/platform/workshops")},
      {QStringLiteral(u"إدارة المستخدمين"), QStringLiteral("/platform/users")},
      {QStringLiteral(u"الاشتراكات"), QStringLiteral("/platform/subscriptions")},
      {QStringLiteral(u"تقارير النظام"), QStringLiteral("/platform/reports")},
      {QStringLiteral(u"رسائل الورش"), QStringLiteral("/platform/broadcast")},
      {QStringLiteral(u"الإعدادات"), QStringLiteral("/settings")},
  };
  return items;
}

QList<NavigationItem> itemsFor(const AuthState& auth) {
  if (auth.isPlatformAdmin()) return operatorItems();
  const QString job = auth.jobRole();
  QList<NavigationItem> items;
  for (const NavigationItem& item : workshopItems()) {
    if (JobAccess::canOpen(job, item.path)) items.append(item);
  }
  return items;
}

bool isSelected(const QString& currentPath, const QString& itemPath) {
  if (currentPath == itemPath) return true;
  // Home items are selected only on an exact match; otherwise "/platform" would stay highlighted
  // on every "/platform/…" page next to the item actually open.
  if (itemPath == u"/dashboard" || itemPath == u"/platform") return false;
  return continues(currentPath, itemPath);
}

int selectedIndex(const QList<NavigationItem>& items, const QString& path) {
  const QString current = routePath(path);
  for (qsizetype i = 0; i < items.size(); ++i) {
    // The first matching item wins, so list order decides when several match.
    if (isSelected(current, items[i].path)) return int(i);
  }
  // -1 when no item matches, and no entry is marked.
  return -1;
}

QString planName(const QJsonObject& user) {
  const QJsonValue plan = user.value(QStringLiteral("plan"));
  // Empty when the plan is missing, not an object, or its name is not a string or is blank;
  // otherwise the label is followed by the name as stored, untrimmed.
  if (!plan.isObject()) return QString();
  const QJsonValue name = plan.toObject().value(QStringLiteral("name"));
  if (!name.isString() || name.toString().trimmed().isEmpty()) return QString();
  return QStringLiteral(u"الخطة: ") + name.toString();
}

QString backHome(const QString& path) {
  // "/platform/users" gives "/platform", and "/cars/5" gives "/dashboard".
  return routePath(path).startsWith(u"/platform") ? QStringLiteral("/platform")
                                                  : QStringLiteral("/dashboard");
}

}  // namespace kivo::NavigationMenu
