// The service's log on standard output: one line per request, and error lines for the operator.
//
// Contract: lines start with "[time]" (UTC). A request line holds only the time, the method, the
// matched route pattern (never the path or query string, which may hold ids or tickets), the status
// and the duration in milliseconds. No function here is ever given a header, a body, a token, a
// password, a code or a secret. Lines are written whole even from many threads.
#pragma once

#include <QString>
#include <string>

namespace kivo::service::servicelog {

void request(const std::string& method, const QString& route, int status, double milliseconds);
void error(const QString& what);

}  // namespace kivo::service::servicelog
