// Which screens a workshop job may open and where it may create, change or delete records.
//
// Jobs arrive from the service as Arabic words in the user record's `job_role`. Every function takes the
// job as text (a null or empty QString for a missing one) and normalises it first, so callers may pass
// the raw record value. Paths are route paths without query ("/cars/edit/7").
//
// A path matches a prefix P when it equals P or begins with P + "/": "/cars/7" matches "/cars",
// "/carsx" does not. The platform operator and portal customers are not governed here.
#pragma once

#include <QString>

namespace kivo::JobAccess {

// The four job words, exactly as the service sends them.
inline QString manager() {
  return QStringLiteral(u"مدير");
}
inline QString accountant() {
  return QStringLiteral(u"محاسب");
}
inline QString technician() {
  return QStringLiteral(u"فني");
}
inline QString employee() {
  return QStringLiteral(u"موظف");
}

// The trimmed job when it is one of the four words; otherwise (null, empty, unknown) the technician.
QString normalize(const QString& job);

// May a user with this job open the route? The manager opens everything; "/settings" and "/dashboard"
// (exactly) are open to every job; other paths follow the job's allowed prefixes.
bool canOpen(const QString& job, const QString& path);

// May a user with this job create, change or delete records on the route?
bool canMutate(const QString& job, const QString& path);

// True for every job but the manager: the dashboard hides income figures from them.
bool hidesIncome(const QString& job);

bool isManager(const QString& job);
bool isAccountant(const QString& job);

}  // namespace kivo::JobAccess
