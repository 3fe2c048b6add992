// The rules of a list page that need no widgets: which columns a user sees, what the search and the
// quick filter keep, which ten records a page shows, and the texts of a cell on screen, in the PDF export
// and in the spreadsheet (CSV) export. EntityListPage calls these; tests drive them directly.
//
// Records are service records as CrudState holds them (text keys, raw JSON values).
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace kivo {

using Record = QJsonObject;

// How a column turns its raw value into text. Empty: plain text. money(): the money text itself (a column
// so formatted always shows money). A function returning nothing falls back to the plain text.
class CellFormat {
 public:
  using Function = std::function<std::optional<QString>(const QJsonValue& value)>;

  CellFormat() = default;
  CellFormat(Function function);  // NOLINT(google-explicit-constructor)
  static CellFormat money();
  static CellFormat dateTime();

  bool isMoney() const { return money_; }
  bool isSet() const { return money_ || bool(function_); }
  std::optional<QString> operator()(const QJsonValue& value) const;

 private:
  Function function_;
  bool money_ = false;
};

struct TableColumnSpec {
  QString key;
  QString label;
  CellFormat format = {};
  bool isStatus = false;
};

struct ListSummarySpec {
  QString label;
  qint64 value = 0;
  friend bool operator==(const ListSummarySpec&, const ListSummarySpec&) = default;
};

using RecordFilter = std::function<bool(const Record& record)>;

namespace ListRules {

inline constexpr int kPageSize = 10;
inline constexpr int kTableFromWidth = 760;

// Keys of money columns, hidden from users who may not see financial figures. `paid_amount`,
// `remaining_amount` and `returned_amount` are not among them.
bool isMoneyColumn(const QString& key);

// All columns for a user who may see financial figures; otherwise those that are not money columns.
QList<TableColumnSpec> visibleColumns(const QList<TableColumnSpec>& columns, bool canViewFinancials);

// The keys the search looks in: `searchKeys` when not empty, else the keys of the visible columns.
QStringList searchKeysFor(const QStringList& searchKeys, const QList<TableColumnSpec>& visible);

// The lower-cased text of every searched key of every record, made once per list so that a keystroke
// only compares texts. A missing or null value is the empty text.
class SearchIndex {
 public:
  SearchIndex() = default;
  SearchIndex(const QList<Record>& items, const QStringList& keys);
  qsizetype size() const { return records_; }
  // Does any searched value of record `row` contain `loweredQuery`?
  bool matches(qsizetype row, const QString& loweredQuery) const;

 private:
  QStringList texts_;  // row-major: record × key
  qsizetype keyCount_ = 0;
  qsizetype records_ = 0;
};

// The search text as the search compares it: trimmed and lower-cased.
QString searchQuery(const QString& searchText);

// Positions (in `items`) of the records the page lists, in their order: with `filterOn` and a filter,
// only those it accepts; then, when the search text is not blank, those with a searched value containing
// it (case-insensitively). `index` must have been made over `items`.
QList<qsizetype> filterPositions(const QList<Record>& items, const SearchIndex& index,
                                 const RecordFilter& filter, bool filterOn, const QString& searchText);
// The same over a fresh index, giving the records themselves.
QList<Record> filterRecords(const QList<Record>& items, const QStringList& keys, const RecordFilter& filter,
                            bool filterOn, const QString& searchText);

// The page of ten shown for `pageIndex` when `total` records match; the index is clamped to the pages
// that exist.
struct PageWindow {
  qsizetype total = 0;
  qsizetype shownPage = 0;
  qsizetype lastPage = 0;
  qsizetype first = 0;   // position of the first shown record
  qsizetype count = 0;   // records shown
  bool showBar = false;  // more than one page
  bool hasPrevious = false;
  bool hasNext = false;
  // "start - end من total", 1-based.
  QString text() const;
  friend bool operator==(const PageWindow&, const PageWindow&) = default;
};
PageWindow pageWindow(qsizetype total, qsizetype pageIndex);

// The on-screen text of a cell: money for a money-formatted column or a key containing "amount", "price"
// or "balance" (whatever the format); else the format's text; else the trimmed text ("-" when empty).
QString cellText(const TableColumnSpec& column, const Record& record);
// The PDF text of a cell: the cleaned status for a status column (of the formatted text when the column
// has a format); else by the lower-cased key: "date" ->
// dd/MM/yyyy; "amount", "price", "balance", "paid" or "remaining" -> PDF money; else the cell text.
QString pdfCell(const TableColumnSpec& column, const Record& record);

// One CSV cell: in double quotes, inner quotes doubled.
QString csvCell(const QString& text);
// The CSV text: the labels of `columns`, then one line of cell texts per record; every cell quoted,
// cells joined by ",", lines by "\n" (none after the last).
QString csvText(const QList<TableColumnSpec>& columns, const QList<Record>& records);
// The file as handed to the system: U+FEFF, then the text, in UTF-8.
QByteArray csvBytes(const QString& text);
// The PDF table rows of the records.
QList<QStringList> pdfRows(const QList<TableColumnSpec>& columns, const QList<Record>& records);

// Columns of a narrow card: the first five visible ones, then those after them keyed `remaining_balance`
// or `credit_balance`, and on the invoices list ("الفواتير") also its money and payment-status columns.
QList<TableColumnSpec> compactColumns(const QList<TableColumnSpec>& visible, const QString& title);

// Table from a width of 760 (or when the width is unknown); cards below.
bool usesTable(std::optional<double> width);

// Summary cards per line: 3 from a width of 860, 2 from 560, else 1; never more than `count`.
int summaryCardsPerLine(double width, int count);

}  // namespace ListRules
}  // namespace kivo
