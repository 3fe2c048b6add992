// The list page's widget-free rules: visible columns, search and quick filter, paging, cell texts on
// screen, in the PDF and in the CSV file, and the narrow cards' columns.
#include "core/lists/list_rules.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "core/utils/app_currency.h"
#include "core/utils/app_formatters.h"

namespace kivo {
namespace {

using namespace Qt::StringLiterals;

QList<Record> records(const char* json) {
  // Parses a JSON array of records. An element that is not an object becomes an empty record.
  QList<Record> out;
  for (const QJsonValue& v : QJsonDocument::fromJson(json).array()) out.append(v.toObject());
  return out;
}

QStringList ids(const QList<Record>& list) {
  QStringList out;
  // RawValue turns the id into text, so numeric ids compare as strings.
  for (const Record& r : list) out.append(RawValue(r.value(u"id"_s)).text());
  return out;
}

QStringList keysOf(const QList<TableColumnSpec>& columns) {
  QStringList out;
  for (const TableColumnSpec& c : columns) out.append(c.key);
  return out;
}

class ListRulesTest : public ::testing::Test {
 protected:
  // Restores syp as the active currency, so money texts in other tests are unaffected.
  void TearDown() override { AppFormatters::setActiveCurrency(AppCurrency::syp()); }
};

TEST_F(ListRulesTest, MoneyColumnsAreHiddenFromThoseWhoMayNotSeeFigures) {
  const QStringList all{u"id"_s,
                        u"price"_s,
                        u"paid_amount"_s,
                        u"remaining_amount"_s,
                        u"returned_amount"_s,
                        u"remaining_balance"_s,
                        u"credit_balance"_s,
                        u"total_debt"_s,
                        u"purchase_price"_s,
                        u"amount"_s,
                        u"created_at"_s};
  QList<TableColumnSpec> columns;
  for (const QString& key : all) columns.append({key, key});
  EXPECT_EQ(keysOf(ListRules::visibleColumns(columns, true)), all);
  // Without permission, price, amount, the balance and debt keys and purchase_price are dropped.
  // paid_amount, remaining_amount and returned_amount stay, and the remaining keys keep their
  // order.
  EXPECT_EQ(
      keysOf(ListRules::visibleColumns(columns, false)),
      (QStringList{u"id"_s, u"paid_amount"_s, u"remaining_amount"_s, u"returned_amount"_s, u"created_at"_s}));
}

TEST_F(ListRulesTest, SearchAndQuickFilter) {
  // Record 2's phone is null, record 3's phone is a number, and record 4 has no name, only an
  // unsearched note.
  const auto items = records(R"([
    {"id": 1, "full_name": "Ahmad Saleh", "phone": "0933", "sale": 1},
    {"id": 2, "full_name": "سامر", "phone": null, "email": "SAMER@x.org", "sale": 0},
    {"id": 3, "full_name": " ahmad ", "phone": 5501, "sale": 1},
    {"id": 4, "phone": "77", "note": "hidden"}
  ])");
  const QStringList keys{u"full_name"_s, u"phone"_s, u"email"_s};
  // Keeps records whose sale is 1, which here are ids 1 and 3.
  const RecordFilter forSale = [](const Record& r) { return r.value(u"sale"_s).toInt() == 1; };
  struct Case {
    const char* name;
    QString search;
    bool filterOn;
    bool withFilter;
    QStringList expected;
  };
  // The filter runs before the search, so "0933" with the filter on finds only record 1. Search
  // text is trimmed and compared without regard to case. Numbers such as 5501 are matched as text,
  // and a key outside the searched keys is never looked at. With filterOn set but no filter given,
  // all four records stay.
  const Case cases[] = {
      {"blank search keeps all, in order", u"   "_s, false, true, {u"1"_s, u"2"_s, u"3"_s, u"4"_s}},
      {"case-insensitive, trimmed", u"  AHMAD "_s, false, true, {u"1"_s, u"3"_s}},
      {"numbers are searched as text", u"550"_s, false, true, {u"3"_s}},
      {"any searched key", u"samer@"_s, false, true, {u"2"_s}},
      {"Arabic text", u"سام"_s, false, true, {u"2"_s}},
      {"a key not searched is ignored", u"hidden"_s, false, true, {}},
      {"filter on narrows first", u""_s, true, true, {u"1"_s, u"3"_s}},
      {"search applies to the filtered", u"0933"_s, true, true, {u"1"_s}},
      {"filter on without a filter does nothing", u""_s, true, false, {u"1"_s, u"2"_s, u"3"_s, u"4"_s}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids(ListRules::filterRecords(items, keys, c.withFilter ? forSale : RecordFilter(), c.filterOn,
                                           c.search)),
              c.expected)
        << c.name;
  }
}

TEST_F(ListRulesTest, SearchKeysDefaultToTheVisibleColumns) {
  const QList<TableColumnSpec> visible{{u"a"_s, u"A"_s}, {u"b"_s, u"B"_s}};
  // No explicit keys means the visible columns' keys are searched; explicit keys replace them
  // entirely.
  EXPECT_EQ(ListRules::searchKeysFor({}, visible), (QStringList{u"a"_s, u"b"_s}));
  EXPECT_EQ(ListRules::searchKeysFor({u"z"_s}, visible), QStringList{u"z"_s});
}

TEST_F(ListRulesTest, PagesOfTen) {
  struct Case {
    qsizetype total, pageIndex;
    qsizetype shown, first, count;
    bool bar, prev, next;
    QString text;
  };
  // Pages hold ten records, and the bar shows only above ten. A page index past the end is pulled
  // back to the last page: 11 records at page 7 show page 1, first 10, count 1 and the text "11 -
  // 11". A negative index becomes page 0.
  const Case cases[] = {
      {0, 0, 0, 0, 0, false, false, false, u"1 - 0 من 0"_s},
      {10, 0, 0, 0, 10, false, false, false, u"1 - 10 من 10"_s},
      {11, 0, 0, 0, 10, true, false, true, u"1 - 10 من 11"_s},
      {11, 1, 1, 10, 1, true, true, false, u"11 - 11 من 11"_s},
      {11, 7, 1, 10, 1, true, true, false, u"11 - 11 من 11"_s},  // beyond the last page: the last
      {30, 1, 1, 10, 10, true, true, true, u"11 - 20 من 30"_s},
      {30, -3, 0, 0, 10, true, false, true, u"1 - 10 من 30"_s},
  };
  for (const Case& c : cases) {
    const auto w = ListRules::pageWindow(c.total, c.pageIndex);
    EXPECT_EQ(w.shownPage, c.shown) << c.total << "/" << c.pageIndex;
    EXPECT_EQ(w.first, c.first) << c.total << "/" << c.pageIndex;
    EXPECT_EQ(w.count, c.count) << c.total << "/" << c.pageIndex;
    EXPECT_EQ(w.showBar, c.bar) << c.total << "/" << c.pageIndex;
    EXPECT_EQ(w.hasPrevious, c.prev) << c.total << "/" << c.pageIndex;
    EXPECT_EQ(w.hasNext, c.next) << c.total << "/" << c.pageIndex;
    // With no records, the text is not checked.
    if (c.total > 0) {
      EXPECT_EQ(w.text(), c.text);
    }
  }
}

TEST_F(ListRulesTest, CellTextsOnScreenAndInThePdf) {
  // One record with a field of each kind, including blank text and a numeric year.
  const Record record = records(R"([{"total_amount": "1500", "created_at": "2024-05-01 10:30:00",
    "receive_date": "2024-05-01", "paid_amount": 200, "status": "غير?", "name": "  x  ", "empty": " ",
    "remaining_amount": 7, "year": 2020}])")
                            .first();
  // asDate formats any value as a date; nothing always gives no text.
  const CellFormat asDate(
      [](const QJsonValue& v) -> std::optional<QString> { return AppFormatters::date(v); });
  const CellFormat nothing([](const QJsonValue&) -> std::optional<QString> { return std::nullopt; });
  const QString money1500 = AppFormatters::money(1500);
  struct Case {
    TableColumnSpec column;
    QString screen;
    QString pdf;
  };
  // On screen, a money key ignores its column format. In the PDF, money is the plain number
  // followed by the syp sign, so 1500 prints as "1500 ل.س". A date key prints as day/month/year in
  // the PDF. With the column's fourth field set, the status shows raw on screen but differs in the
  // PDF. Blank or missing values give "-".
  const Case cases[] = {
      // A money key wins over any format, on screen.
      {{u"total_amount"_s, u""_s, asDate}, money1500, u"1500 ل.س"_s},
      // "created_at" has no "date" in its key: its formatter is kept in the PDF.
      {{u"created_at"_s, u""_s, CellFormat::dateTime()},
       AppFormatters::dateTime(u"2024-05-01 10:30:00"_s),
       AppFormatters::dateTime(u"2024-05-01 10:30:00"_s)},
      {{u"receive_date"_s, u""_s, asDate}, AppFormatters::date(u"2024-05-01"_s), u"01/05/2024"_s},
      {{u"paid_amount"_s, u""_s}, AppFormatters::money(200), u"200 ل.س"_s},
      {{u"remaining_amount"_s, u""_s}, AppFormatters::money(7), u"7 ل.س"_s},
      {{u"status"_s, u""_s, {}, true}, u"غير?"_s, u"غير معروفة"_s},
      // A flag shown through a label prints the label, not the raw flag.
      {{u"year"_s, u""_s, CellFormat([](const QJsonValue&) -> std::optional<QString> { return u"للبيع"_s; }),
        true},
       u"للبيع"_s,
       u"للبيع"_s},
      {{u"name"_s, u""_s}, u"x"_s, u"x"_s},
      {{u"empty"_s, u""_s}, u"-"_s, u"-"_s},
      {{u"missing"_s, u""_s}, u"-"_s, u"-"_s},
      {{u"name"_s, u""_s, nothing}, u"x"_s, u"x"_s},  // a format giving nothing falls back
      {{u"year"_s, u""_s, CellFormat::money()}, AppFormatters::money(2020), AppFormatters::money(2020)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ListRules::cellText(c.column, record), c.screen) << c.column.key.toStdString();
    EXPECT_EQ(ListRules::pdfCell(c.column, record), c.pdf) << c.column.key.toStdString();
  }
}

TEST_F(ListRulesTest, SpreadsheetText) {
  const QList<TableColumnSpec> columns{{u"name"_s, u"الاسم"_s}, {u"note"_s, u"قال \"مرحبا\""_s}};
  const auto items = records(R"([{"name": "a,b", "note": "x\"y"}, {"name": "", "note": "line\nbreak"}])");
  // Every cell, the header included, is quoted. Inner quotes are doubled, commas and line breaks
  // stay inside the quotes, and an empty cell becomes "-". Each row ends with \n except the last.
  const QString text = ListRules::csvText(columns, items);
  EXPECT_EQ(text, u"\"الاسم\",\"قال \"\"مرحبا\"\"\"\n\"a,b\",\"x\"\"y\"\n\"-\",\"line\nbreak\""_s);
  // csvBytes prefixes the UTF-8 byte order mark and adds nothing at the end, so the text after the
  // first three bytes is unchanged.
  const QByteArray bytes = ListRules::csvBytes(text);
  EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
  EXPECT_FALSE(bytes.endsWith('\n'));
  EXPECT_EQ(QString::fromUtf8(bytes.mid(3)), text);
  // With no records, only the header line remains.
  EXPECT_EQ(ListRules::csvText(columns, {}), u"\"الاسم\",\"قال \"\"مرحبا\"\"\""_s);
}

TEST_F(ListRulesTest, NarrowCardColumns) {
  const QStringList keys{u"id"_s,
                         u"customer_name"_s,
                         u"plate_number"_s,
                         u"total_amount"_s,
                         u"invoice_date"_s,
                         u"gross_amount"_s,
                         u"paid_amount"_s,
                         u"remaining_amount"_s,
                         u"payment_status"_s,
                         u"credit_balance"_s,
                         u"notes"_s,
                         u"remaining_balance"_s};
  QList<TableColumnSpec> columns;
  for (const QString& key : keys) columns.append({key, key});
  // For the customers title, the narrow cards drop gross_amount, paid_amount, remaining_amount,
  // payment_status and notes. For the invoices title, only notes is dropped. The other keys keep
  // their order.
  EXPECT_EQ(keysOf(ListRules::compactColumns(columns, u"العملاء"_s)),
            (QStringList{u"id"_s, u"customer_name"_s, u"plate_number"_s, u"total_amount"_s, u"invoice_date"_s,
                         u"credit_balance"_s, u"remaining_balance"_s}));
  EXPECT_EQ(keysOf(ListRules::compactColumns(columns, u"الفواتير"_s)),
            (QStringList{u"id"_s, u"customer_name"_s, u"plate_number"_s, u"total_amount"_s, u"invoice_date"_s,
                         u"gross_amount"_s, u"paid_amount"_s, u"remaining_amount"_s, u"payment_status"_s,
                         u"credit_balance"_s, u"remaining_balance"_s}));
}

TEST_F(ListRulesTest, LayoutByWidth) {
  // With no known width, the table is used. From 760 wide the table is used, and 759.5 already
  // switches to cards.
  EXPECT_TRUE(ListRules::usesTable(std::nullopt));
  EXPECT_TRUE(ListRules::usesTable(760));
  EXPECT_FALSE(ListRules::usesTable(759.5));
  struct Case {
    double width;
    int count, perLine;
  };
  // Three cards fit on a line from 860 wide, two from 560, and one below that, and never more than
  // there are cards. With no cards, the result is still 1.
  for (const Case& c : {Case{860, 3, 3}, Case{859, 3, 2}, Case{560, 3, 2}, Case{559, 3, 1}, Case{1200, 2, 2},
                        Case{1200, 1, 1}, Case{300, 0, 1}}) {
    EXPECT_EQ(ListRules::summaryCardsPerLine(c.width, c.count), c.perLine) << c.width << " " << c.count;
  }
}

}  // namespace
}  // namespace kivo
