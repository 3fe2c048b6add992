// Whether the program was started for the platform operator ("/manage" or "--manage" on the command line).
#pragma once

#include <QStringList>

namespace kivo {

// True when any argument equals "/manage" or "--manage" exactly.
bool platformAdminLaunch(const QStringList& arguments);

// The first route the router shows: "/manage" for the operator's launch, "/splash" otherwise.
QString initialRouteFor(const QStringList& arguments);

}  // namespace kivo
