/*
 * Reads the command line to tell an operator launch from a normal one, and picks the router's
 * first route from that.
 */
#include "core/router/platform_entry.h"

namespace kivo {

bool platformAdminLaunch(const QStringList& arguments) {
  return arguments.contains(QStringLiteral("/manage")) || arguments.contains(QStringLiteral("--manage"));
}

QString initialRouteFor(const QStringList& arguments) {
  return platformAdminLaunch(arguments) ? QStringLiteral("/manage") : QStringLiteral("/splash");
}

}  // namespace kivo
