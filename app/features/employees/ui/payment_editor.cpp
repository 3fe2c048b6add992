/*
 * Builds the dialog that records a new payment for an employee or, when a payment record is
 * passed, corrects that payment. The constructor fills every field from the payment, falling back
 * to the employee's salary currency or the active currency, today's date, a salary type, no period
 * and a cash method, and ties the confirm button to the signed-in role. save validates, then
 * builds either a POST body carrying a request key fixed for the dialog's whole life or a PUT body
 * with the payment's version and a reason, and hands it to a static coroutine that holds only
 * QPointers. Errors show only after the first save attempt and then follow every edit; a failure
 * keeps the dialog open with a retry note.
 */
#include "features/employees/ui/payment_editor.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "core/auth/auth_watch.h"
#include "core/components/app_glyph.h"
#include "core/components/page_kit.h"
#include "core/components/page_look.h"
#include "core/network/resource_holder.h"
#include "core/theme/app_theme.h"
#include "core/utils/app_currency.h"
#include "core/utils/app_formatters.h"
#include "core/utils/number_input.h"
#include "features/employees/employee_providers.h"
#include "features/employees/staff_rules.h"
#include "features/employees/ui/staff_kit.h"

namespace kivo {

namespace {

const QString& retryNote() {
  // Built once and appended under every save failure's message.
  static const QString note = QStringLiteral(
      u"إذا انقطع الاتصال، حدّث سجل الدفعات قبل إنشاء دفعة جديدة. إعادة الحفظ من هذه النافذة تستخدم مفتاح "
      u"العملية نفسه.");
  return note;
}

int editorWidth(int preferred, const QWidget* anchor) {
  const QWidget* window = anchor ? anchor->window() : nullptr;
  if (!window || window->width() <= 0) return preferred;
  // Example: a preferred 600 in a 500-wide window gives 436; a 250-wide window gives 200.
  return std::max(200, std::min(preferred, window->width() - 64));
}

QString text(const Record& record, const char* key) {
  // Reads a record field by a Latin-1 key and gives its display text.
  return RawValue(record.value(QString::fromLatin1(key))).text();
}

QPlainTextEdit* linesEdit(int lines, QWidget* parent) {
  auto* edit = new QPlainTextEdit(parent);
  edit->setTabChangesFocus(true);
  // Example: three lines at a 18-pixel line spacing give 3 × 18 + 24 = 78 pixels.
  edit->setFixedHeight(lines * edit->fontMetrics().lineSpacing() + 24);
  return edit;
}

// Keeps a multi-line field within `limit` characters, however the text got there.
void limitLength(QPlainTextEdit* edit, int limit) {
  // The edit is the connection's context, so the handler goes away with it. Connected before the
  // constructor's recheck handlers, so on the same emission those see the already truncated text.
  QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, limit] {
    const QString current = edit->toPlainText();
    if (current.size() <= limit) return;
    const QSignalBlocker block(edit);
    edit->setPlainText(current.left(limit));
    edit->moveCursor(QTextCursor::End);
  });
}

}  // namespace

EmployeePaymentEditor::EmployeePaymentEditor(ProviderContainer* container, Record employee,
                                             std::optional<Record> payment, QWidget* parent)
    : AccountDialog(parent),
      container_(container),
      employee_(std::move(employee)),
      payment_(std::move(payment)),
      requestKey_(PayrollRules::newRequestKey()) {
  // Decides the title, the reason field, the confirm label, the HTTP method and the role that may
  // confirm.
  const bool correction = payment_.has_value();
  // For a new payment an empty record, so every field read from p below is empty and its default
  // applies.
  const Record p = payment_.value_or(Record());
  const DialogParts parts =
      buildDialogFrame(this, correction ? QStringLiteral(u"تصحيح دفعة موظف") : QStringLiteral(u"تسجيل دفعة"),
                       {}, editorWidth(kWidth, parent));
  setObjectName(QStringLiteral("payment-editor"));

  // Who is paid, and what a payment becomes on the service's side.
  auto* who = new QWidget(this);
  auto* whoRow = new QHBoxLayout(who);
  whoRow->setContentsMargins(0, 0, 0, 0);
  whoRow->setSpacing(10);
  whoRow->addWidget(new AppGlyph(AppGlyphKind::user, 28, {}, who));
  auto* whoText = new QVBoxLayout;
  whoText->setSpacing(2);
  auto* name = new QLabel(text(employee_, "name"), who);
  name->setObjectName(QStringLiteral("employee-name"));
  setTextStyle(name, TextStyle::TitleSmall, true);
  name->setWordWrap(true);
  whoText->addWidget(name);
  auto* link = new QLabel(QStringLiteral(u"تُربط الدفعة بمصروف واحد وحركة صندوق واحدة."), who);
  link->setWordWrap(true);
  setTone(link, TextTone::Muted);
  setTextStyle(link, TextStyle::BodySmall);
  whoText->addWidget(link);
  whoRow->addLayout(whoText, 1);
  parts.content->addWidget(who);

  // The fields scroll on a short window; the title and the buttons stay.
  const ScrollingFields fields = scrollingFields(this, 12);
  QScrollArea* scroll = fields.scroll;
  QWidget* body = fields.body;
  QVBoxLayout* column = fields.column;

  // Only keyed fields register their error label; showErrors looks up exactly amount, method and,
  // for a correction, reason.
  auto block = [this, body](const QString& key, const QString& label, QWidget* input) {
    const CaptionedInput field = captionedInput(body, label, input);
    if (!key.isEmpty()) errors_.insert(key, field.error);
    return field.box;
  };

  amount_ = new QLineEdit(body);
  amount_->setObjectName(QStringLiteral("amount"));
  installDecimalFilter(amount_);
  amount_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  // A prefilled amount is normalized so it fits the decimal filter just installed.
  amount_->setText(NumberInput::normalize(text(p, "amount")));

  QString currency = AppCurrency::normalize(RawValue(text(p, "currency")));
  // With no currency on the payment, the employee's salary_currency is used, or when that too is
  // blank, the active currency.
  if (text(p, "currency").trimmed().isEmpty()) {
    const QString salaryCurrency = text(employee_, "salary_currency").trimmed();
    currency =
        AppCurrency::normalize(salaryCurrency.isEmpty() ? AppFormatters::activeCurrency() : salaryCurrency);
  }
  currency_ = choiceBox(salaryCurrencyChoices(), currency, body);
  currency_->setObjectName(QStringLiteral("currency"));

  const QString type = text(p, "payment_type").trimmed();
  // The combo holds the type's key; a blank type starts as salary.
  type_ = choiceBox(paymentTypeChoices(), type.isEmpty() ? QStringLiteral("salary") : type, body);
  type_->setObjectName(QStringLiteral("payment_type"));

  const QString paid = text(p, "payment_date").trimmed();
  date_ = new StaffDateField(QStringLiteral(u"تاريخ الدفع *"), true, true, body);
  date_->setObjectName(QStringLiteral("payment_date"));
  // A new payment, or one without a date, starts at today's date.
  date_->setText(paid.isEmpty() ? AppFormatters::syriaToday() : paid);

  const QString period = text(p, "period_type").trimmed();
  // The none period hides the period fields once showPeriodFields runs below.
  period_ = choiceBox(periodTypeChoices(), period.isEmpty() ? QStringLiteral("none") : period, body);
  period_->setObjectName(QStringLiteral("period_type"));

  const QString method = text(p, "payment_method");
  // Empty method text becomes the cash label; at most 80 characters can be typed.
  method_ = new QLineEdit(method.isEmpty() ? QStringLiteral(u"نقداً") : method, body);
  method_->setObjectName(QStringLiteral("payment_method"));
  method_->setMaxLength(80);

  start_ = new StaffDateField(QStringLiteral(u"بداية الفترة الفعلية *"), true, true, body);
  start_->setObjectName(QStringLiteral("period_start"));
  start_->setText(text(p, "period_start"));
  end_ = new StaffDateField(QStringLiteral(u"نهاية الفترة *"), true, false, body);
  end_->setObjectName(QStringLiteral("period_end"));
  end_->setText(text(p, "period_end"));

  QList<QWidget*> items{
      block(QStringLiteral("amount"), QStringLiteral(u"مبلغ الدفعة *"), amount_),
      block({}, QStringLiteral(u"العملة"), currency_),
      block({}, QStringLiteral(u"نوع الدفعة"), type_),
      date_,
      block({}, QStringLiteral(u"الفترة المغطاة"), period_),
      block(QStringLiteral("method"), QStringLiteral(u"طريقة الدفع"), method_),
  };
  // The date fields carry their own captions and errors, so they join the form directly instead of
  // through block, as date_ does above.
  startBlock_ = start_;
  endBlock_ = end_;
  items << startBlock_ << endBlock_;
  auto* formHost = new QWidget(body);
  auto* form = new StaffFormLayout(formHost);
  for (QWidget* item : items) form->addWidget(item);
  column->addWidget(formHost);

  periodNote_ = new QLabel(QStringLiteral(u"اختر الفترة التي تغطيها الدفعة؛ يمكن أن تكون فترة سابقة."), body);
  periodNote_->setWordWrap(true);
  setTone(periodNote_, TextTone::Muted);
  setTextStyle(periodNote_, TextStyle::BodySmall);
  column->addWidget(periodNote_);

  notes_ = linesEdit(3, body);
  notes_->setObjectName(QStringLiteral("notes"));
  notes_->setPlainText(text(p, "notes"));
  // Notes are capped at 4000 characters and a correction reason at 1000, whether typed or pasted.
  limitLength(notes_, 4000);
  column->addWidget(block({}, QStringLiteral(u"ملاحظات (اختياري)"), notes_));

  // Only a correction has a reason field; for a new payment reason_ is checked before every use.
  if (correction) {
    reason_ = linesEdit(2, body);
    reason_->setObjectName(QStringLiteral("reason"));
    limitLength(reason_, 1000);
    column->addWidget(block(QStringLiteral("reason"), QStringLiteral(u"سبب التصحيح *"), reason_));
  }

  auto* rule =
      new QLabel(QStringLiteral(u"تسجيل سلفة لا يخصمها تلقائياً من الراتب. لا تُجمع العملات المختلفة."), body);
  rule->setWordWrap(true);
  setTone(rule, TextTone::Muted);
  setTextStyle(rule, TextStyle::BodySmall);
  column->addWidget(rule);
  fields.place(0);
  parts.content->addWidget(scroll, 1);
  error_ = parts.error;
  error_->setObjectName(QStringLiteral("editor-error"));

  close_ = addDialogButton(parts, QStringLiteral(u"إغلاق"), false);
  // Closing goes through closeByButton, which refuses while busy and reports a prior failure as
  // accepted.
  connect(close_, &QPushButton::clicked, this, &EmployeePaymentEditor::closeByButton);
  confirm_ =
      new BusyButton(correction ? QStringLiteral(u"تأكيد التصحيح") : QStringLiteral(u"تأكيد تسجيل الدفعة"));
  confirm_->setObjectName(QStringLiteral("confirm-payment"));
  setButtonKind(confirm_, ButtonKind::Filled);
  confirm_->setAutoDefault(false);
  confirm_->setIdleIcon(lookIcon(this, AppGlyphKind::check, AppGlyph::Tone::OnPrimary));
  parts.buttons->addWidget(confirm_);
  connect(confirm_, &QPushButton::clicked, this, &EmployeePaymentEditor::save);

  // What changes the period fields: the period chosen and the start edited (typed or picked).
  connect(period_, &QComboBox::currentIndexChanged, this, &EmployeePaymentEditor::periodChosen);
  connect(start_, &StaffDateField::changed, this, &EmployeePaymentEditor::startEdited);
  // Live re-validation starts only after the first save attempt has set checked_.
  auto recheck = [this] {
    if (checked_) showErrors();
  };
  connect(amount_, &QLineEdit::textChanged, this, recheck);
  connect(method_, &QLineEdit::textChanged, this, recheck);
  connect(date_, &StaffDateField::changed, this, recheck);
  connect(end_, &StaffDateField::changed, this, recheck);
  if (reason_) connect(reason_, &QPlainTextEdit::textChanged, this, recheck);

  // Hides or shows the period fields for the prefilled period before the dialog first appears.
  showPeriodFields();
  // The fields area starts at its natural height, up to 460; beyond that it scrolls.
  scroll->setMinimumHeight(std::min(body->sizeHint().height(), 460));

  auth_ = new AuthWatch(
      container, [this] { updateConfirm(); }, this);
  updateConfirm();
}

QPushButton* EmployeePaymentEditor::confirmButton() const {
  return confirm_;
}

PayrollRules::PaymentValues EmployeePaymentEditor::values() const {
  // Combos give their stored keys, not their shown labels.
  return {amount_->text(),
          currency_->currentData().toString(),
          type_->currentData().toString(),
          period_->currentData().toString(),
          start_->text(),
          end_->text(),
          date_->text(),
          method_->text(),
          notes_->toPlainText()};
}

void EmployeePaymentEditor::periodChosen() {
  const QString period = period_->currentData().toString();
  // No period clears both dates so stale ones are not sent; a fixed period recomputes the end from
  // the current start.
  if (period == QStringLiteral("none")) {
    start_->setText(QString());
    end_->setText(QString());
  } else if (period != QStringLiteral("custom")) {
    end_->setText(staffPeriodEnd(start_->text(), period));
  }
  // A custom period keeps the end that was there (computed or typed) and lets the user change it.
  showPeriodFields();
  if (checked_) showErrors();
}

void EmployeePaymentEditor::startEdited() {
  const QString period = period_->currentData().toString();
  // Only the fixed-length periods follow the start; a custom end is left as the user set it, and
  // none has no shown fields.
  if (period == QStringLiteral("week") || period == QStringLiteral("fortnight") ||
      period == QStringLiteral("month")) {
    end_->setText(staffPeriodEnd(start_->text(), period));
  }
  if (checked_) showErrors();
}

void EmployeePaymentEditor::showPeriodFields() {
  const QString period = period_->currentData().toString();
  const bool shown = period != QStringLiteral("none");
  setShown(startBlock_, shown);
  setShown(endBlock_, shown);
  setShown(periodNote_, shown);
  // The end date is editable only for a custom period and only while no save runs.
  end_->setFieldEnabled(period == QStringLiteral("custom") && !isBusy());
}

QString EmployeePaymentEditor::shownError(const QString& name) const {
  // Empty until the first validation; the date fields answer for themselves, any other name goes
  // through its error label, and an unknown name gives empty.
  if (!checked_) return {};
  if (name == QStringLiteral("date")) return date_->shownError().value_or(QString());
  if (name == QStringLiteral("start")) return start_->shownError().value_or(QString());
  if (name == QStringLiteral("end")) return end_->shownError().value_or(QString());
  const QLabel* label = errors_.value(name);
  return label ? label->text() : QString();
}

bool EmployeePaymentEditor::validate() {
  // Setting checked_ first turns on the live rechecks for all later edits.
  checked_ = true;
  bool ok = showErrors();
  // The date check sits before && so it always runs and shows its error even after an earlier
  // failure.
  ok = date_->validate() && ok;
  if (period_->currentData().toString() != QStringLiteral("none")) {
    // Both checked, so both show their errors.
    const bool startOk = start_->validate();
    const bool endOk = end_->validate();
    ok = ok && startOk && endOk;
  }
  return ok;
}

bool EmployeePaymentEditor::showErrors() {
  bool ok = true;
  auto show = [this, &ok](const QString& key, QWidget* input, const std::optional<QString>& error) {
    QLabel* label = errors_.value(key);
    label->setText(error.value_or(QString()));
    label->setVisible(error.has_value());
    setFieldError(input, error.has_value());
    if (error) ok = false;
  };
  std::optional<QString> amountError;
  // Parsing falls back to 0, so empty or unparsable text fails like 0 or a negative amount.
  if (NumberInput::parse(amount_->text(), 0) <= 0) amountError = QStringLiteral(u"أدخل مبلغاً أكبر من الصفر");
  show(QStringLiteral("amount"), amount_, amountError);
  show(QStringLiteral("method"), method_, staffRequired(method_->text()));
  if (reason_) show(QStringLiteral("reason"), reason_, PayrollRules::reasonError(reason_->toPlainText()));
  return ok;
}

void EmployeePaymentEditor::setSaving(bool saving) {
  // The busy flag goes up before updateConfirm, which leaves the button alone while busy.
  setBusyFlag(saving);
  close_->setEnabled(!saving);
  confirm_->setBusy(saving);
  updateConfirm();
}

void EmployeePaymentEditor::updateConfirm() {
  const AuthState state = auth_->state();
  // A platform admin may never confirm; a correction needs a workshop manager, a new payment needs
  // financial view rights.
  const bool allowed =
      !state.isPlatformAdmin() && (isCorrection() ? state.isWorkshopManager() : state.canViewFinancials());
  // While busy the BusyButton state is left as setSaving set it; setSaving(false) clears the flag
  // first, so this then applies the role again.
  if (!isBusy()) confirm_->setEnabled(allowed);
}

void EmployeePaymentEditor::closeByButton() {
  if (isBusy()) return;
  // After a failure the payment may have reached the service: the caller reloads as after a save.
  if (!error_->text().isEmpty()) {
    accept();
  } else {
    reject();
  }
}

void EmployeePaymentEditor::save() {
  // The enabled check keeps a direct call from saving without the role's permission.
  if (isBusy() || !confirm_->isEnabled()) return;
  if (!validate()) return;
  setSaving(true);
  setDialogError(error_, QString());
  const PayrollRules::PaymentValues v = values();
  QString path;
  QJsonObject body;
  if (payment_) {
    path = PayrollRules::paymentPath(payment_->value(QStringLiteral("id")));
    body =
        PayrollRules::correctionBody(v, payment_->value(QStringLiteral("version")), reason_->toPlainText());
  } else {
    path = PayrollRules::paymentsPath(employee_.value(QStringLiteral("id")));
    // The request key was made once in the constructor, so every retry from this dialog sends the
    // same key.
    body = PayrollRules::newPaymentBody(v, requestKey_);
  }
  QCoro::Task<void> task =
      send(QPointer<EmployeePaymentEditor>(this), container_, path, payment_.has_value(), body);
  Q_UNUSED(task);
}

QCoro::Task<void> EmployeePaymentEditor::send(QPointer<EmployeePaymentEditor> self,
                                              QPointer<ProviderContainer> container, QString path,
                                              bool correction, QJsonObject body) {
  ResourceHolder::Method method = ResourceHolder::Method::post;
  // A correction replaces the payment with PUT; a new payment is created with POST.
  if (correction) method = ResourceHolder::Method::put;
  ProviderContainer* target = container;
  const RequestOutcome outcome = co_await staffSend(target, method, path, body);
  if (!self) co_return;
  self->setSaving(false);
  if (!outcome.ok) {
    // The dialog stays open with the service's error followed by the retry note; saving again
    // resends the same body shape.
    setDialogError(self->error_, outcome.error + QLatin1Char('\n') + retryNote());
    co_return;
  }
  // Payroll is refreshed only if the container still exists, and before accepting.
  if (container) refreshPayroll(*container);
  self->accept();
}

QCoro::Task<bool> showEmployeePaymentEditor(ProviderContainer* container, Record employee,
                                            std::optional<Record> payment, QWidget* parent) {
  QPointer<EmployeePaymentEditor> editor =
      new EmployeePaymentEditor(container, std::move(employee), std::move(payment), parent);
  editor->setAttribute(Qt::WA_DeleteOnClose);
  const int result = co_await showDialog(editor);
  // True for a saved payment and also for a close after a failure, since closeByButton accepts
  // then.
  co_return result == QDialog::Accepted;
}

}  // namespace kivo
