/*
 * Implements the customer-credit confirmation round trip. It recognises the service's 409
 * confirmation request, words and shows the dialog, and resends the body with the confirmation
 * fields. submitWithCustomerCreditConfirmation loops: it sends once, and on a matching
 * ApiException it builds a CreditConfirmationDialog, awaits it, and after acceptance resends.
 * creditSender turns a CrudController's API client into the CreditSender that the loop calls.
 */
#include "core/components/credit_confirmation.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "core/components/app_glyph.h"
#include "core/components/dialog_parts.h"
#include "core/network/crud_controller.h"
#include "core/theme/app_theme.h"
#include "core/utils/app_formatters.h"

namespace kivo {

namespace CreditConfirmation {

std::optional<CreditConfirmationRequest> requestOf(const ApiException& error) {
  // A 409 for any other reason yields nothing, so the submit loop rethrows it.
  if (error.statusCode() != 409 || !error.data().isObject()) return std::nullopt;
  const QJsonObject data = error.data().toObject();
  if (data.value(QStringLiteral("code")).toString() != requiredCode()) return std::nullopt;
  // The figures stay raw JSON values, so the balance can be echoed back exactly as sent; only the
  // currency becomes text.
  return CreditConfirmationRequest{
      data.value(QStringLiteral("remaining_before")), data.value(QStringLiteral("credit_increase")),
      data.value(QStringLiteral("credit_balance")), RawValue(data.value(QStringLiteral("currency"))).text()};
}

QJsonObject confirmedBody(const QJsonObject& body, const CreditConfirmationRequest& request) {
  QJsonObject out = body;
  out.insert(QStringLiteral("confirm_credit"), true);
  out.insert(QStringLiteral("expected_credit_balance"), request.creditBalance);
  return out;
}

Wording wording(const CreditConfirmationRequest& request, bool isDiscount) {
  // All three figures use the request's currency. isDiscount only picks the title, the "before"
  // label, the explanation and the button texts.
  const MoneyOptions in{request.currency};
  const QString before = AppFormatters::money(request.remainingBefore, in);
  Wording w;
  w.creditIncrease =
      QStringLiteral(u"الزيادة التي ستُحفظ للعميل: ") + AppFormatters::money(request.creditIncrease, in);
  w.creditBalance =
      QStringLiteral(u"رصيد العميل بعد الحفظ: ") + AppFormatters::money(request.creditBalance, in);
  if (isDiscount) {
    w.title = QStringLiteral(u"تأكيد رصيد ناتج عن الحسم");
    w.remainingBefore = QStringLiteral(u"المستحق قبل الحسم") + QStringLiteral(": ") + before;
    w.explanation = QStringLiteral(
        u"سيُحفظ فرق الحسم رصيداً دائناً للعميل، ويُستخدم تلقائياً لسداد فواتيره اللاحقة في الورشة نفسها "
        u"وبالعملة نفسها.");
    w.back = QStringLiteral(u"رجوع لتعديل الحسم");
    w.confirm = QStringLiteral(u"تأكيد الحسم وحفظ الرصيد");
  } else {
    w.title = QStringLiteral(u"تأكيد دفع مبلغ زائد");
    w.remainingBefore = QStringLiteral(u"المستحق قبل الدفعة") + QStringLiteral(": ") + before;
    w.explanation = QStringLiteral(
        u"هل استلمت المبلغ فعلاً؟ ستُحفظ الزيادة رصيداً دائناً للعميل، ويُستخدم تلقائياً لسداد فواتيره "
        u"اللاحقة في الورشة نفسها وبالعملة نفسها. لن تُضاف الزيادة إلى قيمة الفاتورة أو تُسجّل قبضاً مرة "
        u"ثانية عند استخدامها.");
    w.back = QStringLiteral(u"رجوع لتعديل المبلغ");
    w.confirm = QStringLiteral(u"تأكيد الاستلام وحفظ الرصيد");
  }
  return w;
}

}  // namespace CreditConfirmation

namespace {

constexpr int kSideMargins = 2 * 24;  // buildDialogFrame's own margins
constexpr int kMaxScrollHeight = 360;

// Each line wraps and starts as BodyLarge. The constructor then makes the increase bold and the
// explanation smaller and muted.
QLabel* line(const QString& text, QWidget* owner, const QString& name) {
  auto* label = new QLabel(text, owner);
  label->setObjectName(name);
  label->setWordWrap(true);
  setTextStyle(label, TextStyle::BodyLarge);
  return label;
}

}  // namespace

CreditConfirmationDialog::CreditConfirmationDialog(const CreditConfirmationRequest& request, bool isDiscount,
                                                   QWidget* parent)
    : QDialog(parent) {
  const CreditConfirmation::Wording w = CreditConfirmation::wording(request, isDiscount);
  setObjectName(QStringLiteral("credit-confirmation-dialog"));
  // The frame's width is the content width plus its own side margins, so the scrolling body can be
  // exactly kContentWidth wide.
  const DialogParts parts = buildDialogFrame(this, w.title, {}, kContentWidth + kSideMargins);

  // The wallet sits above the title, centred.
  auto* wallet = new AppGlyph(AppGlyphKind::wallet, 32, AppGlyph::toneColor(AppGlyph::Tone::Primary), this);
  // Index 0 of the dialog's vertical layout puts the glyph above the title the frame added.
  static_cast<QVBoxLayout*>(layout())->insertWidget(0, wallet, 0, Qt::AlignHCenter);

  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("credit-confirmation-scroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget(scroll);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  remainingBefore_ = line(w.remainingBefore, body, QStringLiteral("credit-remaining-before"));
  creditIncrease_ = line(w.creditIncrease, body, QStringLiteral("credit-increase"));
  setTextStyle(creditIncrease_, TextStyle::BodyLarge, true);
  creditBalance_ = line(w.creditBalance, body, QStringLiteral("credit-balance"));
  explanation_ = line(w.explanation, body, QStringLiteral("credit-explanation"));
  setTextStyle(explanation_, TextStyle::BodyMedium);
  setTone(explanation_, TextTone::Muted);
  column->addWidget(remainingBefore_);
  column->addWidget(creditIncrease_);
  column->addWidget(creditBalance_);
  column->addSpacing(4);
  column->addWidget(explanation_);
  column->addStretch(1);
  scroll->setWidget(body);
  // On the dialog's own surface, not the window colour the scroll area would paint.
  body->setAutoFillBackground(false);
  scroll->viewport()->setAutoFillBackground(false);
  body->setFixedWidth(kContentWidth);
  // A fixed body width lets heightForWidth report the wrapped text's height. The area asks for
  // that height up to 360 and scrolls beyond it; a body needing 500 gets 360.
  scroll->setMinimumHeight(std::min(body->heightForWidth(kContentWidth), kMaxScrollHeight));
  parts.content->addWidget(scroll);

  back_ = addDialogButton(parts, w.back, false);
  back_->setObjectName(QStringLiteral("credit-back"));
  connect(back_, &QPushButton::clicked, this, &QDialog::reject);
  confirm_ = addDialogButton(parts, w.confirm, true);
  confirm_->setObjectName(QStringLiteral("credit-confirm"));
  connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);
}

namespace {

QCoro::Task<QJsonObject> sendThrough(std::shared_ptr<ApiClient> api, QByteArray method, QString path,
                                     QJsonObject body) {
  QJsonObject envelope;
  // Only the exact method "PUT" uses put; any other value, including "put", is posted.
  if (method == "PUT") {
    envelope = co_await api->put(path, body);
  } else {
    const std::optional<QJsonObject> posted = body;
    envelope = co_await api->post(path, posted);
  }
  co_return CrudController::asMap(envelope.value(QStringLiteral("data")));
}

}  // namespace

CreditSender creditSender(const CrudController* through, QByteArray method, QString path) {
  std::shared_ptr<ApiClient> api = through ? through->api() : nullptr;
  return [api, method, path](QJsonObject body) -> QCoro::Task<QJsonObject> {
    // With no controller the sender is still returned, but each call throws this connection error
    // instead of sending.
    if (!api) throw ApiException(QStringLiteral(u"تعذر الاتصال بالخادم"));
    return sendThrough(api, method, path, std::move(body));
  };
}

QCoro::Task<std::optional<QJsonObject>> submitWithCustomerCreditConfirmation(QPointer<QWidget> context,
                                                                             QJsonObject body,
                                                                             CreditSender send,
                                                                             bool isDiscount) {
  QJsonObject payload = body;
  // Each pass sends once. A new pass starts only after an accepted dialog, so a service that asks
  // again, such as when the balance moved, gets a new dialog with its new figures.
  while (context) {
    std::optional<CreditConfirmationRequest> request;
    try {
      QJsonObject result = co_await send(payload);
      co_return result;
    } catch (const ApiException& error) {
      request = CreditConfirmation::requestOf(error);
      // Any ApiException that is not a confirmation request reaches the caller; other exception
      // types are not caught here at all.
      if (!request) throw;
    }
    // The page may have closed during the send; with no parent, no dialog is shown.
    if (!context) co_return std::nullopt;
    // A QPointer tracks the dialog because deleting `context` during the await also deletes the
    // dialog as its child. deleteLater runs only if the dialog still exists.
    QPointer<CreditConfirmationDialog> dialog(new CreditConfirmationDialog(*request, isDiscount, context));
    CreditConfirmationDialog* shown = dialog.data();
    const int answer = co_await showDialog(shown);
    if (dialog) dialog->deleteLater();
    if (!context || answer != QDialog::Accepted) co_return std::nullopt;
    // The payload is always rebuilt from the caller's original body, so only the latest request's
    // expected balance is sent.
    payload = CreditConfirmation::confirmedBody(body, *request);
  }
  // This is reached only when `context` is gone at the top of a pass, before anything is sent.
  co_return std::nullopt;
}

}  // namespace kivo
