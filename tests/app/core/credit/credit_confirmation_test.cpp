// The credit confirmation against a scripted server: which refusals ask the user and which pass on, the
// body that is resent (the first body plus exactly the two confirmation keys), a second request after a
// resend, backing out in every way (including the calling screen going away), and the two wordings.
#include "core/components/credit_confirmation.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <deque>
#include <stdexcept>

#include "async_wait.h"
#include "client_fixture.h"
#include "core/components/app_glyph.h"
#include "core/network/crud_providers.h"
#include "core/utils/app_formatters.h"
#include "scripted_server.h"
#include "ui_test_env.h"

namespace kivo {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::ScriptedReply;
using test::spinUntil;

QByteArray json(const QJsonObject& o) {
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QJsonObject figures(const QJsonValue& remaining, const QJsonValue& increase, const QJsonValue& balance,
                    const QString& currency) {
  return {{u"code"_s, CreditConfirmation::requiredCode()},
          {u"remaining_before"_s, remaining},
          {u"credit_increase"_s, increase},
          {u"credit_balance"_s, balance},
          {u"currency"_s, currency}};
}

// Builds a failure envelope with success set to false. The default message is the one the pass-on
// tests compare against ApiException::message. data may be any JSON value (an object, a list, text
// or null), so the check on the shape of the data can be probed.
ScriptedReply refusal(int status, const QJsonValue& data, const QString& message = u"مرفوض"_s) {
  return ScriptedReply::json(status,
                             json({{u"success"_s, false}, {u"message"_s, message}, {u"data"_s, data}}));
}

// Builds a success envelope, always with status 200. The resend tests read the saved id out of its
// data.
ScriptedReply saved(const QJsonObject& data) {
  return ScriptedReply::json(200, json({{u"success"_s, true}, {u"message"_s, u"ok"_s}, {u"data"_s, data}}));
}

// Holds one submission's result as the test sees it. value and error are written before done, so a
// test spins on done and only then reads the other two. Neither a value nor an error means the
// user backed out.
struct Outcome {
  bool done = false;
  std::optional<QJsonObject> value;
  std::exception_ptr error;
};

// Awaits the submission and stores either its value or the exception it threw. Catching everything
// keeps an exception from leaving the coroutine. Sharing the Outcome keeps it alive for whichever
// ends last, the test or the coroutine.
QCoro::Task<void> drive(QCoro::Task<std::optional<QJsonObject>> task, std::shared_ptr<Outcome> out) {
  try {
    out->value = co_await std::move(task);
  } catch (...) {
    out->error = std::current_exception();
  }
  out->done = true;
}

class CreditConfirmationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // prepareUi runs before any widget is built. The active currency is fixed to syp, so the
    // dialog's money lines checked later end in that currency's sign.
    test::prepareUi();
    AppFormatters::setActiveCurrency(u"syp"_s);
    ASSERT_TRUE(server_.start());
    // Answers requests from replies_, front first. Once the queue is empty, every further request
    // gets an empty success, so an unwanted resend still succeeds and only the request count shows
    // it.
    server_.setHandler([this](const test::RecordedRequest&) {
      if (replies_.empty()) return saved({});
      ScriptedReply r = replies_.front();
      replies_.pop_front();
      return r;
    });
    container_ = &client_.start(server_.baseUrl());
    // The calling screen handed to the component. The QPointer turns null when a test deletes the
    // page, and both dialog() and TearDown rely on that.
    page_ = new QWidget;
    page_->resize(900, 700);
    page_->show();
  }
  void TearDown() override {
    // If a test already deleted the page, page_.data() is null and this delete does nothing.
    // Deferred deletions are then flushed so no widget lingers into the next test.
    delete page_.data();
    test::flushDeferredDeletes();
  }

  CreditSender sender() {
    // A real sender: the request goes as a POST to /customer-payments through the client held by
    // customerPaymentsProvider, so it reaches the scripted server.
    return creditSender(container_->read(customerPaymentsProvider), "POST", u"/customer-payments"_s);
  }
  // Starts the flow and returns its Outcome at once, before any reply arrives. An empty send falls
  // back to sender(). The driver task is kept in drivers_ so the fixture owns the coroutine while
  // it runs.
  std::shared_ptr<Outcome> submit(const QJsonObject& body, bool isDiscount = false, CreditSender send = {}) {
    auto out = std::make_shared<Outcome>();
    if (!send) send = sender();
    drivers_.push_back(drive(submitWithCustomerCreditConfirmation(page_, body, send, isDiscount), out));
    return out;
  }
  // The confirmation dialog once it is on screen, or null.
  CreditConfirmationDialog* dialog() {
    CreditConfirmationDialog* found = nullptr;
    // Spins until a visible dialog exists or the page is gone; once the page is gone it stops at
    // once and returns null. spinUntil's result is ignored, so a time-out also yields null. If
    // several dialogs are visible, the last one listed wins.
    spinUntil([&] {
      if (!page_) return true;
      for (auto* d : page_->findChildren<CreditConfirmationDialog*>()) {
        if (d->isVisible()) found = d;
      }
      return found != nullptr;
    });
    return found;
  }
  QList<QJsonObject> bodies() const {
    // Produces one parsed object per recorded request, in the order the server received them. A
    // body that is not a JSON object comes out empty.
    QList<QJsonObject> out;
    for (const test::RecordedRequest& r : server_.requests())
      out.append(QJsonDocument::fromJson(r.body).object());
    return out;
  }

  static QJsonObject paymentBody() {
    // The first body of every submission; the resend checks compare against it plus the two
    // confirmation keys.
    return {{u"customer_id"_s, 3},
            {u"payment_date"_s, u"2026-03-01"_s},
            {u"amount"_s, u"800"_s},
            {u"payment_method"_s, u"نقداً"_s},
            {u"notes"_s, u""_s}};
  }

  test::ScriptedServer server_;
  // Replies waiting to be sent; the handler set in SetUp consumes one per request.
  std::deque<ScriptedReply> replies_;
  test::ClientFixture client_;
  ProviderContainer* container_ = nullptr;
  QPointer<QWidget> page_;
  std::vector<QCoro::Task<void>> drivers_;
};

TEST_F(CreditConfirmationTest, RefusalsThatAreNoConfirmationRequestPassOnWithoutADialog) {
  // A well-formed set of figures, reused so that the 400 and 422 cases differ from a confirmation
  // request only in their status.
  const QJsonObject request = figures(u"100"_s, u"50"_s, u"50"_s, u"syp"_s);
  struct Case {
    const char* name;
    ScriptedReply reply;
    int status;
  };
  // Each case differs from a confirmation request in one thing: the code, the type of the data (a
  // list, text or null), or the status. Every case must end as the original ApiException, with its
  // message and status.
  const Case cases[] = {
      {"409 with another code", refusal(409, QJsonObject{{u"code"_s, u"STALE_DATA"_s}}), 409},
      {"409 whose data is a list", refusal(409, QJsonArray{request}), 409},
      {"409 whose data is the code as text", refusal(409, CreditConfirmation::requiredCode()), 409},
      {"409 without data", refusal(409, QJsonValue::Null), 409},
      {"400 carrying the code and figures", refusal(400, request), 400},
      {"422 carrying the code and figures", refusal(422, request), 422},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Requests from the previous case are cleared, so the count below covers this case only.
    server_.clearRequests();
    replies_ = {c.reply};
    const auto out = submit(paymentBody());
    // A dialog on screen would keep the flow waiting for the user, so a time-out here means a
    // dialog appeared.
    ASSERT_TRUE(spinUntil([&] { return out->done; }, 5s)) << "a dialog was shown";
    ASSERT_TRUE(out->error);
    try {
      // Rethrowing is the only way to inspect the stored exception. Anything other than an
      // ApiException escapes the catch and fails the test.
      std::rethrow_exception(out->error);
    } catch (const ApiException& e) {
      EXPECT_EQ(e.message(), u"مرفوض"_s);
      EXPECT_EQ(e.statusCode(), c.status);
    }
    // A single request means nothing was resent.
    EXPECT_EQ(server_.requests().size(), 1);
    EXPECT_TRUE(page_->findChildren<CreditConfirmationDialog*>().isEmpty());
  }
}

TEST_F(CreditConfirmationTest, OtherFailuresPassOnUnchanged) {
  // Throws before anything is sent. The error must arrive as the same std::runtime_error, not
  // wrapped in another type.
  const CreditSender broken = [](QJsonObject) -> QCoro::Task<QJsonObject> {
    throw std::runtime_error("disk on fire");
  };
  const auto out = submit(paymentBody(), false, broken);
  ASSERT_TRUE(spinUntil([&] { return out->done; }));
  ASSERT_TRUE(out->error);
  EXPECT_THROW(std::rethrow_exception(out->error), std::runtime_error);

  // No client to send through: the sender's own refusal, no dialog.
  const auto none = submit(paymentBody(), false, creditSender(nullptr, "POST", u"/customer-payments"_s));
  ASSERT_TRUE(spinUntil([&] { return none->done; }));
  EXPECT_THROW(std::rethrow_exception(none->error), ApiException);
}

TEST_F(CreditConfirmationTest, AYesResendsTheFirstBodyWithExactlyTheTwoConfirmationKeys) {
  // The balance goes back exactly as the service sent it, text or number.
  const QJsonValue balances[] = {u"250.50"_s, 250.5, 1500};
  for (const QJsonValue& balance : balances) {
    // QJsonDocument only wraps arrays or objects, so the balance is put in a one-element array to
    // print it in the trace.
    SCOPED_TRACE(QJsonDocument(QJsonArray{balance}).toJson().toStdString());
    server_.clearRequests();
    // The first reply asks for confirmation, with a balance of this case's type. The second reply
    // saves and returns id 9.
    replies_ = {refusal(409, figures(u"549.50"_s, u"250.50"_s, balance, u"usd"_s)),
                saved({{u"id"_s, 9}, {u"amount"_s, u"800.00"_s}})};
    const auto out = submit(paymentBody());
    CreditConfirmationDialog* shown = dialog();
    ASSERT_NE(shown, nullptr);
    // Confirming triggers the resend, which the scripted save answers.
    shown->confirmButton()->click();
    ASSERT_TRUE(spinUntil([&] { return out->done; }));
    ASSERT_FALSE(out->error);
    ASSERT_TRUE(out->value.has_value());
    EXPECT_EQ(out->value->value(u"id"_s).toInt(), 9);

    const QList<QJsonObject> sent = bodies();
    ASSERT_EQ(sent.size(), 2);
    // The first request carries the body unchanged.
    EXPECT_EQ(sent.at(0), paymentBody());
    QJsonObject expected = paymentBody();
    // Comparing whole objects means the resend has exactly these two keys added and nothing else
    // changed. For "250.50" the resend carries the text "250.50"; for 1500 it carries the number
    // 1500.
    expected.insert(u"confirm_credit"_s, true);
    expected.insert(u"expected_credit_balance"_s, balance);
    EXPECT_EQ(sent.at(1), expected);
    // The target includes the /api/index.php entry point from the base URL, and the resend keeps
    // the POST method.
    EXPECT_EQ(server_.requests().at(1).target, QByteArray("/api/index.php/customer-payments"));
    EXPECT_EQ(server_.requests().at(1).method, QByteArray("POST"));
  }
}

TEST_F(CreditConfirmationTest, ASecondRequestAfterAResendShowsTheNewFigures) {
  // Two confirmation requests, then a save. The second request has an increase of 700 and a
  // balance of 900, so its dialog can be told apart from the first one (500 and 500).
  replies_ = {refusal(409, figures(u"1000"_s, u"500"_s, u"500"_s, u"syp"_s)),
              refusal(409, figures(u"1000"_s, u"700"_s, u"900"_s, u"syp"_s)), saved({{u"id"_s, 4}})};
  const auto out = submit(paymentBody());
  CreditConfirmationDialog* first = dialog();
  ASSERT_NE(first, nullptr);
  // An amount of 500 in syp is shown with a right-to-left mark before it and a no-break space
  // before the currency sign, without decimals.
  EXPECT_EQ(first->creditBalanceLine()->text(), u"رصيد العميل بعد الحفظ: \u200F500\u00A0ل.س"_s);
  first->confirmButton()->click();
  // Waits until the resend has reached the server before looking for the next dialog, so the first
  // dialog is not picked up again.
  ASSERT_TRUE(spinUntil([&] { return server_.requests().size() == 2; }));

  CreditConfirmationDialog* second = nullptr;
  // The first dialog may still be visible for a moment, so the loop keeps looking until a
  // different dialog shows.
  ASSERT_TRUE(spinUntil([&] {
    second = dialog();
    return second != nullptr && second != first;
  }));
  EXPECT_EQ(second->creditIncreaseLine()->text(), u"الزيادة التي ستُحفظ للعميل: \u200F700\u00A0ل.س"_s);
  EXPECT_EQ(second->creditBalanceLine()->text(), u"رصيد العميل بعد الحفظ: \u200F900\u00A0ل.س"_s);
  second->confirmButton()->click();
  ASSERT_TRUE(spinUntil([&] { return out->done; }));
  ASSERT_TRUE(out->value.has_value());

  // Built from the first body each time: the second balance replaces the first, nothing piles up.
  QJsonObject expected = paymentBody();
  expected.insert(u"confirm_credit"_s, true);
  // The balance 900 comes from the second request's figures, not the 500 from the first.
  expected.insert(u"expected_credit_balance"_s, u"900"_s);
  ASSERT_EQ(bodies().size(), 3);
  EXPECT_EQ(bodies().at(2), expected);
}

TEST_F(CreditConfirmationTest, ARefusedResendPassesOn) {
  // The resend is refused with a different code and its own message. That refusal must end the
  // flow with its own message rather than open another dialog.
  replies_ = {refusal(409, figures(u"10"_s, u"5"_s, u"5"_s, u"syp"_s)),
              refusal(409, QJsonObject{{u"code"_s, u"STALE_DATA"_s}}, u"تغيرت البيانات"_s)};
  const auto out = submit(paymentBody());
  CreditConfirmationDialog* shown = dialog();
  ASSERT_NE(shown, nullptr);
  shown->confirmButton()->click();
  ASSERT_TRUE(spinUntil([&] { return out->done; }));
  ASSERT_TRUE(out->error);
  try {
    std::rethrow_exception(out->error);
  } catch (const ApiException& e) {
    EXPECT_EQ(e.message(), u"تغيرت البيانات"_s);
  }
}

TEST_F(CreditConfirmationTest, BackingOutGivesNothingAndSendsNothingMore) {
  enum class Way { backButton, escape, screenClosed };
  struct Case {
    const char* name;
    Way way;
  };
  const Case cases[] = {{"the back button", Way::backButton},
                        {"Escape", Way::escape},
                        {"the calling screen closed while the dialog is open", Way::screenClosed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Recreates the page if an earlier case deleted it. Deleting the page only happens in the last
    // case, but the guard keeps the cases independent of their order.
    if (!page_) {
      page_ = new QWidget;
      page_->show();
    }
    server_.clearRequests();
    // A save is scripted after the confirmation request, so any unwanted resend would succeed and
    // be counted.
    replies_ = {refusal(409, figures(u"10"_s, u"5"_s, u"5"_s, u"syp"_s)), saved({{u"id"_s, 1}})};
    const auto out = submit(paymentBody());
    CreditConfirmationDialog* shown = dialog();
    ASSERT_NE(shown, nullptr);
    switch (c.way) {
      case Way::backButton:
        shown->backButton()->click();
        break;
      case Way::escape:
        QTest::keyClick(shown, Qt::Key_Escape);
        break;
      case Way::screenClosed:
        // The dialog is a child of the page, so deleting the page also deletes the dialog while
        // the flow is waiting on it.
        delete page_.data();
        break;
    }
    ASSERT_TRUE(spinUntil([&] { return out->done; }));
    // Backing out is neither a failure nor a result: the outcome has no error and no value.
    EXPECT_FALSE(out->error);
    EXPECT_FALSE(out->value.has_value());
    // A short extra spin gives any late resend time to reach the server before the count.
    test::spinFor(50ms);
    EXPECT_EQ(server_.requests().size(), 1);
  }
}

TEST_F(CreditConfirmationTest, AScreenGoneBeforeTheFirstSendSendsNothing) {
  // The page is gone before the submission. Nothing is sent, and the outcome is the same as
  // backing out.
  delete page_.data();
  const auto out = submit(paymentBody());
  ASSERT_TRUE(spinUntil([&] { return out->done; }));
  EXPECT_FALSE(out->value.has_value());
  EXPECT_FALSE(out->error);
  EXPECT_TRUE(server_.requests().isEmpty());
}

TEST(CreditConfirmationWording, PaymentAndDiscountTextsWithMoneyInTheRequestsCurrency) {
  // The active currency is syp while the request is in usd. The expected texts use the dollar
  // sign, so money follows the request's currency, not the active one.
  AppFormatters::setActiveCurrency(u"syp"_s);
  // The figures are given as text, text and a number. "549.5" is shown as 549.50 and 300 as
  // 300.00, two decimals for usd, unlike 500 in syp in the test above.
  const CreditConfirmationRequest usd{u"549.5"_s, u"250.5"_s, 300, u"usd"_s};
  struct Case {
    bool isDiscount;
    CreditConfirmation::Wording expected;
  };
  const Case cases[] = {
      {false,
       {u"تأكيد دفع مبلغ زائد"_s, u"المستحق قبل الدفعة: \u200F549.50\u00A0$"_s,
        u"الزيادة التي ستُحفظ للعميل: \u200F250.50\u00A0$"_s, u"رصيد العميل بعد الحفظ: \u200F300.00\u00A0$"_s,
        u"هل استلمت المبلغ فعلاً؟ ستُحفظ الزيادة رصيداً دائناً للعميل، ويُستخدم تلقائياً لسداد فواتيره "
        u"اللاحقة في الورشة نفسها وبالعملة نفسها. لن تُضاف الزيادة إلى قيمة الفاتورة أو تُسجّل قبضاً مرة "
        u"ثانية عند استخدامها."_s,
        u"رجوع لتعديل المبلغ"_s, u"تأكيد الاستلام وحفظ الرصيد"_s}},
      {true,
       {u"تأكيد رصيد ناتج عن الحسم"_s, u"المستحق قبل الحسم: \u200F549.50\u00A0$"_s,
        u"الزيادة التي ستُحفظ للعميل: \u200F250.50\u00A0$"_s, u"رصيد العميل بعد الحفظ: \u200F300.00\u00A0$"_s,
        u"سيُحفظ فرق الحسم رصيداً دائناً للعميل، ويُستخدم تلقائياً لسداد فواتيره اللاحقة في الورشة نفسها "
        u"وبالعملة نفسها."_s,
        u"رجوع لتعديل الحسم"_s, u"تأكيد الحسم وحفظ الرصيد"_s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.isDiscount ? "discount" : "payment");
    // wording needs no widgets. Each field is compared separately, so a failure names the line
    // that differs.
    const CreditConfirmation::Wording w = CreditConfirmation::wording(usd, c.isDiscount);
    EXPECT_EQ(w.title, c.expected.title);
    EXPECT_EQ(w.remainingBefore, c.expected.remainingBefore);
    EXPECT_EQ(w.creditIncrease, c.expected.creditIncrease);
    EXPECT_EQ(w.creditBalance, c.expected.creditBalance);
    EXPECT_EQ(w.explanation, c.expected.explanation);
    EXPECT_EQ(w.back, c.expected.back);
    EXPECT_EQ(w.confirm, c.expected.confirm);
  }
}

TEST(CreditConfirmationDialogShape, ModalWalletScrollingContent420Wide) {
  test::prepareUi();
  QWidget page;
  page.show();
  // Built directly with the discount wording and the page as its parent.
  CreditConfirmationDialog d({u"1"_s, u"2"_s, u"3"_s, u"syp"_s}, true, &page);
  EXPECT_TRUE(d.isModal());
  EXPECT_EQ(d.windowTitle(), u"تأكيد رصيد ناتج عن الحسم"_s);
  const auto glyphs = d.findChildren<AppGlyph*>();
  ASSERT_EQ(glyphs.size(), 1);
  EXPECT_EQ(glyphs.front()->kind(), AppGlyphKind::wallet);
  auto* scroll = d.findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  // The explanation sits inside the scroll area, whose content is held at kContentWidth.
  EXPECT_TRUE(scroll->isAncestorOf(d.explanation()));
  EXPECT_EQ(scroll->widget()->width(), CreditConfirmationDialog::kContentWidth);
  // Only the increase line carries the kivoBold property; the balance line does not.
  EXPECT_TRUE(d.creditIncreaseLine()->property("kivoBold").toBool());
  EXPECT_FALSE(d.creditBalanceLine()->property("kivoBold").toBool());
}

}  // namespace
}  // namespace kivo
