/*
 * Implements the employee confirmations as QCoro coroutines. confirmStaffAction builds a
 * two-button dialog and awaits showDialog instead of running a blocking loop. toggleEmployee
 * awaits that confirmation and then awaits switchEmployeeStatus. The anchor widget and the
 * container are held through QPointer across each await, because either may be destroyed while a
 * dialog or request is pending.
 */
#include "features/employees/ui/employee_actions.h"

#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include "core/components/dialog_parts.h"
#include "core/components/snack_message.h"
#include "features/employees/employee_providers.h"

namespace kivo {

namespace {

using namespace Qt::StringLiterals;

constexpr int kConfirmWidth = 440;

}  // namespace

QCoro::Task<bool> confirmStaffAction(QWidget* parent, QString title, QString text, QString confirmLabel) {
  // Without a parent no dialog is built and the answer is no.
  if (!parent) co_return false;
  auto* dialog = new AccountDialog(parent);
  dialog->setObjectName(u"staff-confirm"_s);
  // The dialog is a child of parent and can be destroyed with it during the await; the guard then
  // reads null, so the later deleteLater is skipped.
  const QPointer<AccountDialog> guard(dialog);
  const DialogParts parts = buildDialogFrame(dialog, title, text, kConfirmWidth);
  QPushButton* back = addDialogButton(parts, u"رجوع"_s, false);
  back->setObjectName(u"staff-confirm-back"_s);
  QObject::connect(back, &QPushButton::clicked, dialog, &QDialog::reject);
  QPushButton* confirm = addDialogButton(parts, confirmLabel, true);
  confirm->setObjectName(u"staff-confirm-ok"_s);
  QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
  const int result = co_await showDialog(dialog);
  if (guard) guard->deleteLater();
  co_return result == QDialog::Accepted;
}

QCoro::Task<bool> toggleEmployee(ProviderContainer* container, QWidget* anchor, StaffRecord employee) {
  const QPointer<QWidget> page(anchor);
  const QPointer<ProviderContainer> scope(container);
  // The employee's current status chooses the dialog's title and text.
  const bool reactivate = isInactiveEmployee(employee);
  const QString title = reactivate ? u"إعادة تفعيل الموظف"_s : u"إيقاف الموظف"_s;
  const QString text = reactivate ? u"سيظهر الموظف مجدداً ضمن خيارات الإسناد."_s
                                  : u"ستبقى أعماله ودفعاته محفوظة، ولن يظهر ضمن خيارات الإسناد الجديد."_s;
  const QString confirmLabel = u"تأكيد"_s;
  const bool confirmed = co_await confirmStaffAction(anchor, title, text, confirmLabel);
  // Nothing is sent when the user backs out or the container was destroyed while the dialog was
  // open.
  if (!confirmed || !scope) co_return false;
  ProviderContainer* target = scope.data();
  const RequestOutcome outcome = co_await switchEmployeeStatus(target, employee);
  // The message is shown only if the anchor still exists; a failure shows the outcome's own error
  // text.
  if (page) showSnackMessage(page, outcome.ok ? u"تم تحديث حالة الموظف"_s : outcome.error);
  co_return outcome.ok;
}

}  // namespace kivo
