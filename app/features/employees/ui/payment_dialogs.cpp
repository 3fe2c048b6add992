/*
 * Builds the two dialogs for a single employee payment: a read-only audit view and a cancellation
 * form. The audit dialog subscribes to a ResourceHolder for the payment's audit path, starts its
 * load, and redraws on every change signal, switching between one status line and a scrolling
 * column of cards. The cancel dialog checks the reason locally, then posts the payment's version
 * and the trimmed reason from a static coroutine that holds only QPointers. On success it
 * refreshes payroll and accepts; on failure the error stays in the dialog and the controls are
 * released.
 */
#include "features/employees/ui/payment_dialogs.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "core/auth/auth_watch.h"
#include "core/components/page_parts.h"
#include "core/theme/app_theme.h"
#include "features/employees/employee_providers.h"
#include "features/employees/payroll_rules.h"
#include "features/employees/staff_rules.h"

namespace kivo {

namespace {

// A dialog never wider than its window less a margin, so a phone-sized window still shows it whole.
int dialogWidth(int preferred, const QWidget* anchor) {
  // Without a window, or with one not yet sized, the preferred width is used as is.
  const QWidget* window = anchor ? anchor->window() : nullptr;
  if (!window || window->width() <= 0) return preferred;
  // The window less 64, but never under 200 nor over the preferred width: a 300-wide window with
  // 620 preferred gives 236; a 200-wide one gives max(200, 136) = 200.
  return std::max(200, std::min(preferred, window->width() - 64));
}

QLabel* wrappedLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  // Plain text, so service text such as error messages and audit lines is shown literally and
  // never read as markup.
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

// ---- audit

PaymentAuditDialog::PaymentAuditDialog(ProviderContainer* container, const Record& payment, QWidget* parent)
    : QDialog(parent) {
  // The id's text goes only into the title; the raw id value is what auditPath receives below.
  const QString id = RawValue(payment.value(QStringLiteral("id"))).text();
  const DialogParts parts =
      buildDialogFrame(this, QStringLiteral(u"تدقيق الدفعة #") + id, {}, dialogWidth(kWidth, parent));
  setObjectName(QStringLiteral("payment-audit-dialog"));
  // The height cap applies only when a parent window exists: 65% of an 800-high window caps the
  // dialog at 520.
  if (const QWidget* window = parent ? parent->window() : nullptr)
    setMaximumHeight(int(window->height() * kMaxHeightShare));

  // The status line starts as the loading text, so the dialog shows something before the first
  // render.
  state_ = wrappedLabel(QStringLiteral(u"جاري التحميل..."), this);
  state_->setObjectName(QStringLiteral("audit-state"));
  parts.content->addWidget(state_);

  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  cardsHost_ = new QWidget(scroll_);
  cards_ = new QVBoxLayout(cardsHost_);
  cards_->setContentsMargins(0, 0, 0, 0);
  cards_->setSpacing(10);
  scroll_->setWidget(cardsHost_);
  // Neither the host nor the viewport paints its own background, so the cards sit directly on the
  // dialog's surface.
  cardsHost_->setAutoFillBackground(false);
  scroll_->viewport()->setAutoFillBackground(false);
  // Hidden until render has entries to show; render switches between this and the status line.
  scroll_->hide();
  parts.content->addWidget(scroll_, 1);

  close_ = addDialogButton(parts, QStringLiteral(u"إغلاق"), true);
  connect(close_, &QPushButton::clicked, this, &QDialog::accept);

  // Without a container no holder is ever set, so render keeps showing the loading line.
  if (!container) {
    render();
    return;
  }
  subscription_ = container->listen<ResourceHolder*>(
      resourceProvider(PayrollRules::auditPath(payment.value(QStringLiteral("id")))),
      [this](ResourceHolder* const& holder) {
        // Drops the previous holder's change connection before storing the new one, so only the
        // current holder drives render.
        QObject::disconnect(connection_);
        holder_ = holder;
        if (holder)
          connection_ = connect(holder, &ResourceHolder::changed, this, &PaymentAuditDialog::render);
      },
      true);
  // holder_ is read right after listen, so the load starts only if the callback has already
  // delivered a holder.
  if (holder_) {
    // The load's task is not awaited; its result reaches the dialog through the changed signal
    // connected above.
    QCoro::Task<bool> task = holder_->load();
    Q_UNUSED(task);
  }
  render();
}

void PaymentAuditDialog::render() {
  const ResourceState state = holder_ ? holder_->state() : ResourceState{};
  QString line;
  if (!holder_) {
    line = QStringLiteral(u"جاري التحميل...");
  } else if (state.isLoading || (!state.data && !state.error)) {
    line = QStringLiteral(u"جاري التحميل...");
  } else if (state.error) {
    line = *state.error;
  }
  if (!line.isEmpty()) {
    state_->setText(line);
    // Only a settled error takes the error tone; every loading line stays muted.
    setTone(state_, state.error && !state.isLoading ? TextTone::Error : TextTone::Muted);
    state_->show();
    scroll_->hide();
    return;
  }
  // Removes all previous items, including last render's trailing stretch, which has no widget and
  // is just deleted.
  while (QLayoutItem* item = cards_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  // Missing data becomes an empty JSON value; with no entries only the stretch is added and the
  // empty scroll area shows.
  const QList<Record> entries = staffRows(state.data.value_or(QJsonValue()));
  for (const Record& entry : entries) {
    const PayrollRules::AuditLines lines = PayrollRules::auditLines(entry);
    auto* card = new AppCard(cardsHost_);
    card->setObjectName(QStringLiteral("audit-entry"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(4);
    QLabel* heading = wrappedLabel(lines.heading, card);
    setTextStyle(heading, TextStyle::BodyMedium, true);
    column->addWidget(heading);
    for (const QString& text : lines.details()) {
      QLabel* label = wrappedLabel(text, card);
      setTextStyle(label, TextStyle::BodySmall);
      column->addWidget(label);
    }
    cards_->addWidget(card);
  }
  // The stretch keeps the cards packed at the top when the scroll area is taller than they are.
  cards_->addStretch(1);
  state_->hide();
  scroll_->show();
  // As tall as the cards up to the dialog's limit; beyond it the cards scroll.
  const int limit = maximumHeight() < QWIDGETSIZE_MAX ? maximumHeight() - 160 : 480;
  // Between 60 and the limit: cards needing 900 get 360 and scroll; cards needing 40 get 60.
  scroll_->setMinimumHeight(std::max(60, std::min(cardsHost_->sizeHint().height(), limit)));
  // Resizes the dialog to the new minimum height of the cards.
  adjustSize();
}

QList<QStringList> PaymentAuditDialog::cardTexts() const {
  QList<QStringList> out;
  // Empty while the status line is showing, even if old cards are still in the layout.
  if (scroll_->isHidden()) return out;
  for (int i = 0; i < cards_->count(); ++i) {
    QWidget* card = cards_->itemAt(i)->widget();
    // The trailing stretch has no widget and is skipped.
    if (!card) continue;
    QStringList lines;
    // Only labels that are direct children of a card, the heading then its detail lines.
    for (QLabel* label : card->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) lines.append(label->text());
    out.append(lines);
  }
  return out;
}

QCoro::Task<void> showPaymentAudit(ProviderContainer* container, Record payment, QWidget* parent) {
  QPointer<PaymentAuditDialog> dialog = new PaymentAuditDialog(container, payment, parent);
  // The dialog deletes itself once closed; the QPointer follows that, and the dialog's result is
  // ignored.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  const int result = co_await showDialog(dialog);
  Q_UNUSED(result);
}

// ---- cancel

CancelEmployeePaymentDialog::CancelEmployeePaymentDialog(ProviderContainer* container, Record payment,
                                                         QWidget* parent)
    : AccountDialog(parent), container_(container), payment_(std::move(payment)) {
  // The amount with its currency, quoted in the description of what cancelling undoes.
  const QString amount = staffMoney(payment_.value(QStringLiteral("amount")),
                                    RawValue(payment_.value(QStringLiteral("currency"))).text());
  const DialogParts parts =
      buildDialogFrame(this, QStringLiteral(u"إلغاء تسجيل الدفعة"),
                       QStringLiteral(u"سيُلغى أثر ") + amount +
                           QStringLiteral(u" في المصاريف والصندوق، وتبقى الدفعة وسجلات التدقيق محفوظة."),
                       dialogWidth(kWidth, parent));
  setObjectName(QStringLiteral("cancel-payment-dialog"));

  auto* caption = new QLabel(QStringLiteral(u"سبب الإلغاء *"), this);
  setTextStyle(caption, TextStyle::LabelLarge, true);
  parts.content->addWidget(caption);
  reason_ = new QPlainTextEdit(this);
  reason_->setObjectName(QStringLiteral("cancel_reason"));
  reason_->setAccessibleName(caption->text());
  reason_->setTabChangesFocus(true);
  // Three text lines plus 24 for the frame and padding.
  reason_->setFixedHeight(3 * reason_->fontMetrics().lineSpacing() + 24);
  caption->setBuddy(reason_);
  parts.content->addWidget(reason_);
  reasonError_ = new QLabel(this);
  setTone(reasonError_, TextTone::Error);
  setTextStyle(reasonError_, TextStyle::BodySmall);
  reasonError_->hide();
  parts.content->addWidget(reasonError_);
  connect(reason_, &QPlainTextEdit::textChanged, this, [this] {
    const QString text = reason_->toPlainText();
    if (text.size() > kReasonLimit) {
      // Typed or pasted beyond the limit: keep the first 1000 characters, cursor at the end.
      const QSignalBlocker block(reason_);
      reason_->setPlainText(text.left(kReasonLimit));
      reason_->moveCursor(QTextCursor::End);
    }
    // The error is re-checked live only once confirm has shown it, so typing never raises an error
    // before the first attempt.
    if (reasonError_->isVisible()) {
      const std::optional<QString> error = PayrollRules::reasonError(reason_->toPlainText());
      reasonError_->setText(error.value_or(QString()));
      reasonError_->setVisible(error.has_value());
      setFieldError(reason_, error.has_value());
    }
  });
  // The failure of the last attempt, under the field.
  error_ = parts.error;
  error_->setObjectName(QStringLiteral("cancel-error"));

  back_ = addDialogButton(parts, QStringLiteral(u"رجوع"), false);
  connect(back_, &QPushButton::clicked, this, &QDialog::reject);
  confirm_ = addDialogButton(parts, QStringLiteral(u"تأكيد الإلغاء"), false);
  confirm_->setObjectName(QStringLiteral("confirm-cancel"));
  setTone(confirm_, TextTone::Error);
  connect(confirm_, &QPushButton::clicked, this, &CancelEmployeePaymentDialog::confirm);

  // Re-evaluates the confirm button whenever the signed-in state changes, so a role change enables
  // or disables it.
  auth_ = new AuthWatch(
      container, [this] { updateConfirm(); }, this);
  updateConfirm();
}

void CancelEmployeePaymentDialog::updateConfirm() {
  confirm_->setEnabled(!isBusy() && auth_->state().isWorkshopManager());
}

void CancelEmployeePaymentDialog::setRunning(bool running) {
  setBusyFlag(running);
  back_->setEnabled(!running);
  // The busy flag is set before updateConfirm, so confirm stays disabled for the whole request.
  confirm_->setText(running ? QStringLiteral(u"جارٍ الإلغاء...") : QStringLiteral(u"تأكيد الإلغاء"));
  reason_->setReadOnly(running);
  updateConfirm();
}

void CancelEmployeePaymentDialog::confirm() {
  // Repeats the button's conditions because confirm is public and can be called without the
  // button.
  if (isBusy() || !auth_->state().isWorkshopManager()) return;
  const std::optional<QString> invalid = PayrollRules::reasonError(reason_->toPlainText());
  reasonError_->setText(invalid.value_or(QString()));
  reasonError_->setVisible(invalid.has_value());
  setFieldError(reason_, invalid.has_value());
  if (invalid) return;
  setRunning(true);
  // Clears the previous attempt's failure before a new request.
  setDialogError(error_, QString());
  // The version is taken from the payment record as the dialog received it.
  const QJsonObject body{{QStringLiteral("version"), payment_.value(QStringLiteral("version"))},
                         {QStringLiteral("reason"), reason_->toPlainText().trimmed()}};
  // The coroutine gets a QPointer rather than this, so if the dialog is destroyed during the
  // request it stops after the reply without touching it.
  QCoro::Task<void> task = send(QPointer<CancelEmployeePaymentDialog>(this), container_,
                                PayrollRules::cancelPath(payment_.value(QStringLiteral("id"))), body);
  Q_UNUSED(task);
}

QCoro::Task<void> CancelEmployeePaymentDialog::send(QPointer<CancelEmployeePaymentDialog> self,
                                                    QPointer<ProviderContainer> container, QString path,
                                                    QJsonObject body) {
  const ResourceHolder::Method method = ResourceHolder::Method::post;
  ProviderContainer* target = container;
  const RequestOutcome outcome = co_await staffSend(target, method, path, body);
  // The dialog is gone: nothing left to update.
  if (!self) co_return;
  self->setRunning(false);
  if (!outcome.ok) {
    setDialogError(self->error_, outcome.error);
    // Resizes so the error text fits; the dialog stays open for another attempt.
    self->adjustSize();
    co_return;
  }
  // Payroll is refreshed only if the container still exists, and before accepting.
  if (container) refreshPayroll(*container);
  self->accept();
}

}  // namespace kivo
