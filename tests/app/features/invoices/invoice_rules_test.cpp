// The invoice rules without widgets: the quick filter, what a printed invoice carries and is named, and the
// discount dialog's start, limit, check and body.
#include "features/invoices/invoice_rules.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include "core/utils/app_formatters.h"

namespace kivo {
namespace {

using namespace Qt::StringLiterals;

// Table-driven checks of the InvoiceRules functions that need no widgets, each fed JSON records
// built by this helper. The checks cover which invoices the quick filter keeps by remaining
// amount, how print data fills missing workshop keys from the signed-in user, and how the file is
// named. They also cover how the discount dialog accepts a typed amount, draws its start text and
// limit line, and builds the request body and path. The helper returns an empty object for invalid
// JSON, as QJsonDocument::fromJson does, so a broken literal surfaces as a wrong expectation. The
// dialog test sets the active currency first because the limit lines depend on it.
QJsonObject object(const char* json) {
  return QJsonDocument::fromJson(json).object();
}

TEST(InvoiceRulesTest, TheQuickFilterKeepsInvoicesStillOwed) {
  struct Case {
    const char* json;
    bool kept;
  };
  // An invoice is kept only when remaining_amount reads as a number above zero, whether it is a
  // JSON number or a string. Zero, a negative value, unreadable text, null, or a missing key (only
  // total_amount given) all drop it.
  const Case cases[] = {
      {R"({"remaining_amount": "0.01"})", true},  {R"({"remaining_amount": 1500})", true},
      {R"({"remaining_amount": "١٢"})", true},  // digits as typed still read as a number
      {R"({"remaining_amount": "0.00"})", false}, {R"({"remaining_amount": "0"})", false},
      {R"({"remaining_amount": "-3"})", false},   {R"({"remaining_amount": "abc"})", false},
      {R"({"remaining_amount": null})", false},   {R"({"total_amount": "90"})", false},
  };
  for (const Case& c : cases) EXPECT_EQ(InvoiceRules::hasBalance(object(c.json)), c.kept) << c.json;
}

TEST(InvoiceRulesTest, PrintDataTakesMissingWorkshopKeysFromTheUser) {
  // The user has all three workshop keys plus an unrelated name key, which no expected result
  // picks up.
  const QJsonObject user = object(
      R"({"workshop_name": "ورشة النور", "workshop_phone": "0933", "workshop_email": "a@b.c", "name": "x"})");
  struct Case {
    const char* name;
    const char* invoice;
    std::optional<QJsonObject> user;
    const char* expected;
  };
  // Per workshop key, a value that is absent or null on the invoice takes the user's value. A
  // value present on the invoice, even an empty string, is kept. A key the user lacks is not
  // added, and with no user the invoice is unchanged.
  const Case cases[] = {
      {"all missing", R"({"id": 4})", user,
       R"({"id": 4, "workshop_name": "ورشة النور", "workshop_phone": "0933", "workshop_email": "a@b.c"})"},
      {"null is missing", R"({"id": 4, "workshop_name": null, "workshop_email": null})", user,
       R"({"id": 4, "workshop_name": "ورشة النور", "workshop_phone": "0933", "workshop_email": "a@b.c"})"},
      {"the invoice's own values stay, empty ones too",
       R"({"id": 4, "workshop_name": "فرع المزة", "workshop_phone": ""})", user,
       R"({"id": 4, "workshop_name": "فرع المزة", "workshop_phone": "", "workshop_email": "a@b.c"})"},
      {"a key the user lacks stays missing", R"({"id": 4})", object(R"({"workshop_name": "ورشة"})"),
       R"({"id": 4, "workshop_name": "ورشة"})"},
      {"nobody signed in", R"({"id": 4})", std::nullopt, R"({"id": 4})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InvoiceRules::printData(object(c.invoice), c.user), object(c.expected)) << c.name;
  }
}

TEST(InvoiceRulesTest, PrintNames) {
  // The id may be a JSON number or a numeric string; a null or absent id falls back to the generic
  // name.
  EXPECT_EQ(InvoiceRules::printName(object(R"({"id": 12})")), u"invoice-12"_s);
  EXPECT_EQ(InvoiceRules::printName(object(R"({"id": "12"})")), u"invoice-12"_s);
  EXPECT_EQ(InvoiceRules::printName(object(R"({"id": null})")), u"invoice-print"_s);
  EXPECT_EQ(InvoiceRules::printName(object(R"({})")), u"invoice-print"_s);
}

TEST(InvoiceRulesTest, TheDiscountStaysWithinTheServicesTotal) {
  // Products never raise the limit: the discount is on services only.
  const Record invoice = object(R"({"services_total": "100.00", "products_total": "900.00"})");
  struct Case {
    QString typed;
    std::optional<QString> accepted;
  };
  // The limit here is services_total, 100, although services plus products is 1000. Accepted text
  // comes back normalized: trimmed, Arabic-Indic digits in ASCII, and a comma or the Arabic
  // decimal separator turned into a dot. Empty or unreadable text is refused.
  const Case cases[] = {
      {u"0"_s, u"0"_s},
      {u"100"_s, u"100"_s},
      {u"99.99"_s, u"99.99"_s},
      {u" ٥٠ "_s, u"50"_s},    // Arabic-Indic digits, spaces
      {u"12,5"_s, u"12.5"_s},  // a decimal comma
      {u"١٢٫٥"_s, u"12.5"_s},  // the Arabic decimal separator
      {u"100.01"_s, std::nullopt},
      {u"150"_s, std::nullopt},  // within services + products, beyond services
      {u"-1"_s, std::nullopt},
      {u""_s, std::nullopt},
      {u"abc"_s, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InvoiceRules::acceptedDiscount(c.typed, invoice), c.accepted) << c.typed.toStdString();
  }
  // No readable services total: only a zero discount.
  const Record noServices = object(R"({"services_total": "n/a", "products_total": "50"})");
  EXPECT_EQ(InvoiceRules::acceptedDiscount(u"0"_s, noServices), u"0"_s);
  EXPECT_EQ(InvoiceRules::acceptedDiscount(u"1"_s, noServices), std::nullopt);
  // A record with no services_total at all is refused the same way as one whose total cannot be
  // read.
  EXPECT_EQ(InvoiceRules::acceptedDiscount(u"1"_s, object("{}")), std::nullopt);
}

TEST(InvoiceRulesTest, TheDiscountDialogStartsFromTheInvoice) {
  AppFormatters::setActiveCurrency(u"syp"_s);
  struct Case {
    const char* json;
    QString start;
    QString limit;
    QJsonValue expected;
  };
  // The start text echoes discount_amount as written, keeping "12.50" with its decimals, and uses
  // 0 for null or missing. The limit line formats services_total in the invoice's own currency, or
  // in the active currency when there is none. The expected amount keeps the JSON type of the
  // current discount, or is 0.
  const Case cases[] = {
      {R"({"discount_amount": "12.50", "services_total": "40.5", "currency": "usd"})", u"12.50"_s,
       u"حتى \u200F40.50\u00A0$"_s, u"12.50"_s},
      {R"({"discount_amount": 300, "services_total": 1500})", u"300"_s, u"حتى \u200F1,500\u00A0ل.س"_s, 300},
      {R"({"discount_amount": null, "services_total": "1500", "currency": "syp"})", u"0"_s,
       u"حتى \u200F1,500\u00A0ل.س"_s, 0},
      {R"({})", u"0"_s, u"حتى \u200F0\u00A0ل.س"_s, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const Record invoice = object(c.json);
    EXPECT_EQ(InvoiceRules::discountStartText(invoice), c.start);
    EXPECT_EQ(InvoiceRules::discountLimitLine(invoice), c.limit);
    // The typed amount is sent as given, while expected_discount_amount carries the discount the
    // dialog started from, which the service checks against its own.
    const QJsonObject body = InvoiceRules::discountBody(u"7"_s, invoice);
    EXPECT_EQ(body,
              (QJsonObject{{u"discount_amount"_s, u"7"_s}, {u"expected_discount_amount"_s, c.expected}}));
  }
  EXPECT_EQ(InvoiceRules::discountPath(7), u"/invoices/7/discount"_s);
  // The id is percent-encoded as one path segment, so a slash in it becomes %2F instead of adding
  // a segment.
  EXPECT_EQ(InvoiceRules::discountPath(u"7/x"_s), u"/invoices/7%2Fx/discount"_s);
}

}  // namespace
}  // namespace kivo
