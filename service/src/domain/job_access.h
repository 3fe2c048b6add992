// The job rules of workshop staff, the service's single copy: which routes a job may open (read) and
// under which it may create, change or delete records. The client hides what these refuse; the
// service enforces them (http/router.cpp asks here for every staff route).
//
// Contract: functions are pure. A path matches a prefix P when it equals P or starts with P + "/".
#pragma once

#include <QString>
#include <QStringView>

namespace kivo::service::jobs {

inline const QString kManager = QStringLiteral("مدير");
inline const QString kAccountant = QStringLiteral("محاسب");
inline const QString kTechnician = QStringLiteral("فني");
inline const QString kEmployee = QStringLiteral("موظف");

// Trimmed; one of the four words, anything else (including empty) is the technician.
QString normalize(QStringView job);
bool isKnownJob(QStringView job);  // exactly one of the four words after trimming
bool isManager(QStringView job);
bool canOpen(QStringView job, QStringView path);
bool canMutate(QStringView job, QStringView path);

}  // namespace kivo::service::jobs
