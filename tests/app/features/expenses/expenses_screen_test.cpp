// The expenses screen against the real service: saving an expense (typed with a decimal comma) resets the
// form and reloads both lists, the cashbox cards per currency in first-seen order with a negative
// balance shown as such, the field rules, the refresh button, the linked employee payment and the layout
// at three widths.
#include "features/expenses/ui/expenses_screen.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include "core/components/form_field.h"
#include "core/components/page_header.h"
#include "core/components/page_parts.h"
#include "core/components/refresh_button.h"
#include "core/components/state_views.h"
#include "db/database.h"
#include "entity_service_fixture.h"
#include "text_fit_check.h"

namespace kivo {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::spinUntil;

class ExpensesScreenTest : public test::ScreenServiceTest {
 protected:
  std::unique_ptr<ExpensesScreen> openScreen(QSize size = {1280, 720}) {
    auto page = std::make_unique<ExpensesScreen>(pages_.context(u"/expenses"_s));
    page->resize(size);
    page->show();
    EXPECT_TRUE(spinUntil([&] {
      return page->expensesShown() != ExpensesScreen::Shown::loading &&
             page->cashboxShown() != ExpensesScreen::Shown::loading;
    }));
    return page;
  }
  static QLineEdit* edit(ExpensesScreen& page, const QString& name) {
    return qobject_cast<QLineEdit*>(page.field(name)->input());
  }
  static QStringList row(const QTableWidget* table, int r) {
    QStringList out;
    for (int c = 0; c < table->columnCount(); ++c)
      out.append(table->item(r, c) ? table->item(r, c)->text() : QString());
    return out;
  }
  qint64 expenseCount() {
    return service_.db()
        .selectOne(u"SELECT COUNT(*) AS n FROM expenses WHERE workshop_id = ?"_s, {workshop_.id})
        ->integer(u"n"_s);
  }
  // A movement of today's cashbox, as a payment or an expense of the service would leave it; `minor` in
  // the currency's smallest unit (cents, whole pounds).
  void addEntry(const QString& direction, const QString& currency, qint64 minor, const QString& category) {
    service_.db().insert(
        u"INSERT INTO cashbox_entries (workshop_id, entry_date, direction, category, currency, amount_minor, "
        "source_type, source_id, created_at) VALUES (?, ?, ?, ?, ?, ?, 'expense', ?, ?)"_s,
        {workshop_.id, AppFormatters::syriaToday(), direction, category, currency, minor, ++sourceId_,
         u"2026-01-01T08:00:00Z"_s});
  }
  // An employee payment recorded through the service, which writes its expense; returns its id.
  qint64 payEmployee(const QString& amount, const QString& key) {
    const QString token = managerToken();
    if (employeeId_ == 0) {
      const auto e = service_.client().post(
          "/employees", QJsonObject{{u"name"_s, u"سعيد النجار"_s}, {u"salary_currency"_s, u"syp"_s}}, token);
      EXPECT_TRUE(e.success()) << e.message().toStdString();
      employeeId_ = e.data().value(u"id"_s).toInteger();
    }
    const auto p = service_.client().post("/employees/" + std::to_string(employeeId_) + "/payments",
                                          QJsonObject{{u"amount"_s, amount},
                                                      {u"currency"_s, u"syp"_s},
                                                      {u"payment_type"_s, u"salary"_s},
                                                      {u"period_type"_s, u"none"_s},
                                                      {u"payment_date"_s, u"2026-12-01"_s},
                                                      {u"payment_method"_s, u"نقداً"_s},
                                                      {u"request_key"_s, key}},
                                          token);
    EXPECT_TRUE(p.success()) << p.message().toStdString();
    return p.data().value(u"id"_s).toInteger();
  }
  static QString money(const char16_t* amount, const QString& currency) {
    return AppFormatters::money(QString::fromUtf16(amount), {currency, 2});
  }

  qint64 sourceId_ = 1000;
  qint64 employeeId_ = 0;
};

// Amounts with decimals need a workshop in dollars (pounds take whole amounts only).
TEST_F(ExpensesScreenTest, SaveResetsTheFormAndReloadsBothLists) {
  workshop_ = service_.createWorkshop(u"dollars"_s, u"usd"_s);
  ASSERT_TRUE(signIn(JobAccess::manager()));
  auto page = openScreen();
  EXPECT_EQ(page->header()->title(), u"المصاريف والموازنة"_s);
  EXPECT_EQ(page->expensesShown(), ExpensesScreen::Shown::empty);
  EXPECT_EQ(page->cashboxShown(), ExpensesScreen::Shown::empty);
  const QStringList texts = test::visibleTexts(page.get());
  EXPECT_TRUE(texts.contains(u"لا توجد مصاريف"_s));
  EXPECT_TRUE(texts.contains(u"لا توجد حركة اليوم"_s));
  EXPECT_EQ(page->field(u"expense_date"_s)->value(), AppFormatters::syriaToday());
  EXPECT_EQ(page->field(u"payment_method"_s)->value(), u"نقداً"_s);

  test::typeText(edit(*page, u"category"_s), u"كهرباء"_s);
  test::typeText(edit(*page, u"amount"_s), u"12,5"_s);  // a decimal comma
  test::typeText(qobject_cast<QPlainTextEdit*>(page->field(u"description"_s)->input()), u"فاتورة الشهر"_s);
  EXPECT_EQ(edit(*page, u"amount"_s)->text(), u"12.5"_s);
  page->saveButton()->click();
  ASSERT_TRUE(spinUntil([&] { return page->expensesShown() == ExpensesScreen::Shown::table; }))
      << page->errorLabel()->text().toStdString();

  // The form starts over: only the payment method has a value, the date too is empty.
  for (const char16_t* name : {u"expense_date", u"category", u"amount", u"description"}) {
    EXPECT_EQ(page->field(QString::fromUtf16(name))->value(), std::nullopt)
        << QString::fromUtf16(name).toStdString();
    EXPECT_EQ(page->field(QString::fromUtf16(name))->shownError(), std::nullopt);
  }
  EXPECT_EQ(edit(*page, u"category"_s)->text(), QString());
  EXPECT_EQ(page->field(u"payment_method"_s)->value(), u"نقداً"_s);

  const QString usd = u"usd"_s;
  const QStringList expected{AppFormatters::date(AppFormatters::syriaToday()),
                             u"كهرباء"_s,
                             money(u"12.5", usd),
                             u"نقداً"_s,
                             u"فاتورة الشهر"_s,
                             u"-"_s};
  ASSERT_EQ(page->expensesTable()->rowCount(), 1);
  EXPECT_EQ(row(page->expensesTable(), 0), expected);

  // The expense left the cashbox: money out only, so the balance is below zero.
  ASSERT_TRUE(spinUntil([&] { return page->cashboxShown() == ExpensesScreen::Shown::table; }));
  const QStringList cards{u"داخل · دولار: "_s + money(u"0", usd), u"خارج · دولار: "_s + money(u"12.5", usd),
                          u"الرصيد · دولار: "_s + money(u"-12.5", usd)};
  EXPECT_EQ(page->summaryTexts(), cards);
  EXPECT_EQ(cards.last(), u"الرصيد · دولار: \u200F-12.50\u00A0$"_s);
  EXPECT_EQ(row(page->entriesTable(), 0).at(1), u"خارج"_s);
}

TEST_F(ExpensesScreenTest, FieldRulesKeepAnInvalidExpense) {
  ASSERT_TRUE(signIn(JobAccess::accountant()));
  auto page = openScreen();
  test::typeText(edit(*page, u"amount"_s), u"0"_s);
  page->saveButton()->click();
  EXPECT_EQ(page->field(u"category"_s)->shownError(), u"هذا الحقل مطلوب"_s);
  EXPECT_EQ(page->field(u"amount"_s)->shownError(), u"يجب أن تكون القيمة أكبر من صفر"_s);
  // Letters never reach the amount.
  test::typeText(edit(*page, u"amount"_s), u"x"_s);
  EXPECT_EQ(edit(*page, u"amount"_s)->text(), u"0"_s);
  test::spinFor(100ms);
  EXPECT_EQ(expenseCount(), 0);
}

TEST_F(ExpensesScreenTest, CashboxCardsPerCurrencyInFirstSeenOrder) {
  addEntry(u"in"_s, u"usd"_s, 10000, u"دفعة عميل"_s);
  addEntry(u"in"_s, u"syp"_s, 5000, u"دفعة عميل"_s);  // pounds have no minor unit
  addEntry(u"out"_s, u"usd"_s, 4050, u"مصروف"_s);
  ASSERT_TRUE(signIn(JobAccess::manager()));
  auto page = openScreen();
  ASSERT_EQ(page->cashboxShown(), ExpensesScreen::Shown::table);
  const QString usd = u"usd"_s;
  const QString syp = u"syp"_s;
  const QStringList cards{
      u"داخل · دولار: "_s + money(u"100", usd),    u"خارج · دولار: "_s + money(u"40.5", usd),
      u"الرصيد · دولار: "_s + money(u"59.5", usd), u"داخل · ليرة سورية: "_s + money(u"5000", syp),
      u"خارج · ليرة سورية: "_s + money(u"0", syp), u"الرصيد · ليرة سورية: "_s + money(u"5000", syp),
  };
  EXPECT_EQ(page->summaryTexts(), cards);
  ASSERT_EQ(page->entriesTable()->rowCount(), 3);
  EXPECT_EQ(row(page->entriesTable(), 2), (QStringList{AppFormatters::date(AppFormatters::syriaToday()),
                                                       u"خارج"_s, u"مصروف"_s, money(u"40.5", usd)}));
  EXPECT_EQ(row(page->entriesTable(), 0).at(1), u"داخل"_s);

  // A movement made behind the screen's back shows after the refresh button.
  addEntry(u"in"_s, u"usd"_s, 50, u"دفعة عميل"_s);
  ASSERT_TRUE(page->refreshButton()->isEnabled());
  page->refreshButton()->trigger();
  ASSERT_TRUE(spinUntil([&] { return page->entriesTable()->rowCount() == 4; }));
  EXPECT_EQ(page->summaryTexts().first(), u"داخل · دولار: "_s + money(u"100.5", usd));
}

// An expense an employee payment created names the employee, the payment and its state; the one typed
// here names none.
TEST_F(ExpensesScreenTest, LinkedEmployeePaymentColumn) {
  service_.db().insert(
      u"INSERT INTO expenses (workshop_id, expense_date, category, currency, amount_minor, payment_method, "
      "description, status, created_at) VALUES (?, '2026-12-01', ?, 'syp', 300, NULL, NULL, 'active', "
      "'2026-12-01T08:00:00Z')"_s,
      {workshop_.id, u"رواتب"_s});
  const qint64 kept = payEmployee(u"300"_s, u"a1"_s);
  const qint64 cancelled = payEmployee(u"400"_s, u"a2"_s);
  const auto c =
      service_.client().post("/employee-payments/" + std::to_string(cancelled) + "/cancel",
                             QJsonObject{{u"version"_s, 1}, {u"reason"_s, u"دفعة مكررة"_s}}, managerToken());
  ASSERT_TRUE(c.success()) << c.message().toStdString();
  ASSERT_TRUE(signIn(JobAccess::manager()));
  auto page = openScreen();
  ASSERT_EQ(page->expensesShown(), ExpensesScreen::Shown::table);
  QStringList linked;
  for (int r = 0; r < page->expensesTable()->rowCount(); ++r)
    linked.append(row(page->expensesTable(), r).last());
  linked.sort();
  QStringList expected{u"-"_s, u"سعيد النجار · #%1 · مسجلة · التصحيح من ملف الموظف"_s.arg(kept),
                       u"سعيد النجار · #%1 · ملغاة · التصحيح من ملف الموظف"_s.arg(cancelled)};
  expected.sort();
  EXPECT_EQ(linked, expected);
  // Missing method and description read "-".
  for (int r = 0; r < page->expensesTable()->rowCount(); ++r) {
    if (row(page->expensesTable(), r).last() == u"-"_s)
      EXPECT_EQ(row(page->expensesTable(), r).mid(3, 2), (QStringList{u"-"_s, u"-"_s}));
  }
}

// Side by side from 980 of available width, one above the other below; no text cut at any size.
TEST_F(ExpensesScreenTest, CardsSideBySideFromWideWindows) {
  ASSERT_TRUE(signIn(JobAccess::manager()));
  addEntry(u"in"_s, u"syp"_s, 1250000, u"دفعة عميل على فاتورة صيانة"_s);
  addEntry(u"out"_s, u"usd"_s, 99999, u"مصروف"_s);
  service_.db().insert(
      u"INSERT INTO expenses (workshop_id, expense_date, category, currency, amount_minor, payment_method, "
      "description, status, created_at) VALUES (?, '2026-12-01', ?, 'syp', 1500000, ?, ?, 'active', "
      "'2026-12-01T08:00:00Z')"_s,
      {workshop_.id, u"صيانة المعدات"_s, u"تحويل مصرفي"_s,
       u"إصلاح الرافعة الهيدروليكية في الورشة الرئيسية"_s});
  // A linked payment gives the widest cell of the table.
  payEmployee(u"1500000"_s, u"wide"_s);
  struct Case {
    QSize size;
    bool sideBySide;
  };
  for (const Case& c : {Case{{1280, 720}, true}, Case{{900, 700}, false}, Case{{480, 800}, false}}) {
    auto page = openScreen(c.size);
    ASSERT_TRUE(spinUntil([&] { return page->sideBySide() == c.sideBySide; })) << c.size.width();
    test::spinFor(50ms);
    const QRect form = page->formCard()->geometry();
    const QRect cash = page->cashboxCard()->geometry();
    if (c.sideBySide) {
      EXPECT_EQ(form.width(), ExpensesScreen::kFormCardWidth);
      EXPECT_EQ(form.top(), cash.top());
      // Right to left: the form first, at the right.
      EXPECT_GT(form.left(), cash.right());
      EXPECT_EQ(form.left() - cash.right() - 1, ExpensesScreen::kCardGap);
    } else {
      EXPECT_EQ(form.width(), cash.width()) << c.size.width();
      EXPECT_GT(cash.top(), form.bottom());
    }
    const auto issues = test::findTextFitIssues(page.get());
    EXPECT_TRUE(issues.isEmpty()) << c.size.width() << "\n" << test::describe(issues).toStdString();
  }
}

}  // namespace
}  // namespace kivo
