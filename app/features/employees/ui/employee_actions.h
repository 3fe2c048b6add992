// What the staff screens do to an employee from a row or a file: the status switch, asked first.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>

#include "features/employees/staff_rules.h"

class QWidget;

namespace kivo {

class ProviderContainer;

// Asks with `title` and `text` ("رجوع" / "تأكيد" unless given); true when confirmed. Never blocks.
QCoro::Task<bool> confirmStaffAction(QWidget* parent, QString title, QString text,
                                     QString confirmLabel = QStringLiteral(u"تأكيد"));

// The status switch of one employee: asks ("إعادة تفعيل الموظف" for an inactive one, else "إيقاف الموظف"),
// then PUT /employees/{id} with the other status and the row's version. Success: refreshEmployees and
// "تم تحديث حالة الموظف"; a refusal shows the service's message and marks nothing stale. Completes with true
// when the status changed. The caller holds its busy flag around it.
QCoro::Task<bool> toggleEmployee(ProviderContainer* container, QWidget* anchor, StaffRecord employee);

}  // namespace kivo
