/*
 * Widget-free rules for the record lists: which columns a user may see and search, how the search
 * text and an optional filter narrow the rows, paging, cell text for the screen, CSV and PDF, and
 * how many columns or summary cards fit. SearchIndex lower-cases each record's searched values
 * once into a flat list, so that filterPositions can test rows without reading the JSON again.
 * filterRecords builds a fresh index on every call. CellFormat holds either a money flag or a
 * function; the flag wins in operator().
 */
#include "core/lists/list_rules.h"

#include <QSet>
#include <algorithm>

#include "core/utils/app_formatters.h"
#include "core/utils/raw_value.h"

namespace kivo {

// money_ stays false, so operator() runs the function.
CellFormat::CellFormat(Function function) : function_(std::move(function)) {}

CellFormat CellFormat::money() {
  CellFormat format;
  // Carries no function; operator() checks the flag before the function.
  format.money_ = true;
  return format;
}

CellFormat CellFormat::dateTime() {
  return CellFormat(
      [](const QJsonValue& value) -> std::optional<QString> { return AppFormatters::dateTime(value); });
}

std::optional<QString> CellFormat::operator()(const QJsonValue& value) const {
  if (money_) return AppFormatters::money(value);
  if (function_) return function_(value);
  // Neither is set, so callers fall back to plain text.
  return std::nullopt;
}

namespace ListRules {

namespace {

bool containsAny(const QString& text, std::initializer_list<const char16_t*> parts) {
  return std::any_of(parts.begin(), parts.end(),
                     [&](const char16_t* part) { return text.contains(QStringView(part)); });
}

bool isMoneyKey(const QString& loweredKey) {
  // A substring test on the lower-cased key, so for example "paid_amount" counts as money for
  // cellText.
  return containsAny(loweredKey, {u"amount", u"price", u"balance"});
}

}  // namespace

bool isMoneyColumn(const QString& key) {
  static const QSet<QString> kKeys{
      QStringLiteral("price"),
      QStringLiteral("purchase_price"),
      QStringLiteral("selling_price"),
      QStringLiteral("service_price"),
      QStringLiteral("unit_price"),
      QStringLiteral("total_price"),
      QStringLiteral("amount"),
      QStringLiteral("total_amount"),
      QStringLiteral("discount_amount"),
      QStringLiteral("gross_amount"),
      QStringLiteral("total_debt"),
      QStringLiteral("total_paid"),
      QStringLiteral("remaining_balance"),
      QStringLiteral("credit_balance"),
  };
  // Exact names only; a key outside this set stays visible in visibleColumns.
  return kKeys.contains(key);
}

QList<TableColumnSpec> visibleColumns(const QList<TableColumnSpec>& columns, bool canViewFinancials) {
  if (canViewFinancials) return columns;
  QList<TableColumnSpec> out;
  for (const TableColumnSpec& c : columns) {
    if (!isMoneyColumn(c.key)) out.append(c);
  }
  return out;
}

QStringList searchKeysFor(const QStringList& searchKeys, const QList<TableColumnSpec>& visible) {
  // Non-empty explicit keys are used as given; otherwise every visible column's key is searched.
  if (!searchKeys.isEmpty()) return searchKeys;
  QStringList keys;
  for (const TableColumnSpec& c : visible) keys.append(c.key);
  return keys;
}

SearchIndex::SearchIndex(const QList<Record>& items, const QStringList& keys)
    : keyCount_(keys.size()), records_(items.size()) {
  // Row-major layout: the value for row r and key k is at r × keyCount_ + k; with 3 keys, row 2
  // occupies slots 6 to 8.
  texts_.reserve(records_ * keyCount_);
  for (const Record& record : items) {
    for (const QString& key : keys) texts_.append(RawValue(record.value(key)).text().toLower());
  }
}

bool SearchIndex::matches(qsizetype row, const QString& loweredQuery) const {
  // row must index the same items, in the same order, that the index was built from.
  const qsizetype begin = row * keyCount_;
  for (qsizetype i = begin; i < begin + keyCount_; ++i) {
    if (texts_.at(i).contains(loweredQuery)) return true;
  }
  return false;
}

QString searchQuery(const QString& searchText) {
  return searchText.trimmed().toLower();
}

QList<qsizetype> filterPositions(const QList<Record>& items, const SearchIndex& index,
                                 const RecordFilter& filter, bool filterOn, const QString& searchText) {
  // The filter applies only when it is switched on and set; otherwise every row passes this step.
  const bool filtering = filterOn && filter;
  const QString query = searchQuery(searchText);
  QList<qsizetype> out;
  out.reserve(items.size());
  for (qsizetype i = 0; i < items.size(); ++i) {
    if (filtering && !filter(items.at(i))) continue;
    // An empty query (blank or only spaces) skips the search test.
    if (!query.isEmpty() && !index.matches(i, query)) continue;
    out.append(i);
  }
  return out;
}

QList<Record> filterRecords(const QList<Record>& items, const QStringList& keys, const RecordFilter& filter,
                            bool filterOn, const QString& searchText) {
  const SearchIndex index(items, keys);
  QList<Record> out;
  for (qsizetype i : filterPositions(items, index, filter, filterOn, searchText)) out.append(items.at(i));
  return out;
}

QString PageWindow::text() const {
  // Shown as 1-based; first 20, count 5 and total 25 give "21 - 25 من 25".
  return QString::number(first + 1) + QStringLiteral(" - ") + QString::number(first + count) +
         QStringLiteral(u" من ") + QString::number(total);
}

PageWindow pageWindow(qsizetype total, qsizetype pageIndex) {
  PageWindow w;
  w.total = std::max<qsizetype>(total, 0);
  // For example, a total of exactly kPageSize gives lastPage 0.
  w.lastPage = w.total == 0 ? 0 : (w.total - 1) / kPageSize;
  // An out-of-range index is clamped, so a page that no longer exists after rows shrink shows the
  // last page.
  w.shownPage = std::clamp<qsizetype>(pageIndex, 0, w.lastPage);
  w.first = w.shownPage * kPageSize;
  // The last page holds the remainder; a total of 0 gives first 0 and count 0.
  w.count = std::min<qsizetype>(kPageSize, w.total - w.first);
  // The bar appears only when there is more than one page.
  w.showBar = w.total > kPageSize;
  w.hasPrevious = w.shownPage > 0;
  w.hasNext = w.first + kPageSize < w.total;
  return w;
}

QString cellText(const TableColumnSpec& column, const Record& record) {
  const QJsonValue value = record.value(column.key);
  // Money, whether by flag or by key name, is checked before any custom format.
  if (column.format.isMoney() || isMoneyKey(column.key.toLower())) return AppFormatters::money(value);
  if (column.format.isSet()) {
    // A format that returns nullopt falls back to plain text.
    if (std::optional<QString> text = column.format(value)) return *text;
  }
  return AppFormatters::text(value);
}

QString pdfCell(const TableColumnSpec& column, const Record& record) {
  const QJsonValue value = record.value(column.key);
  // A formatted status (a flag shown as a label) is printed as shown, not as its raw value.
  if (column.isStatus)
    return AppFormatters::cleanStatus(column.format.isSet() ? cellText(column, record) : value);
  const QString key = column.key.toLower();
  // The checks run in order, so a key containing both "date" and "amount" is printed as a date.
  if (key.contains(u"date")) return AppFormatters::pdfDate(value);
  // A wider test than isMoneyKey: it also covers "paid" and "remaining".
  if (containsAny(key, {u"amount", u"price", u"balance", u"paid", u"remaining"})) {
    return AppFormatters::pdfMoney(value);
  }
  return cellText(column, record);
}

QString csvCell(const QString& text) {
  QString out = text;
  // Each quote is doubled and every cell is wrapped in quotes, so commas, quotes and line breaks
  // stay inside one field.
  out.replace(u'"', QStringLiteral("\"\""));
  return u'"' + out + u'"';
}

QString csvText(const QList<TableColumnSpec>& columns, const QList<Record>& records) {
  QStringList lines;
  lines.reserve(records.size() + 1);
  QStringList cells;
  for (const TableColumnSpec& c : columns) cells.append(csvCell(c.label));
  lines.append(cells.join(u','));
  for (const Record& record : records) {
    cells.clear();
    for (const TableColumnSpec& c : columns) cells.append(csvCell(cellText(c, record)));
    lines.append(cells.join(u','));
  }
  // The header row comes first; there is no trailing newline.
  return lines.join(u'\n');
}

QByteArray csvBytes(const QString& text) {
  // U+FEFF encoded as UTF-8 gives a byte-order mark, which spreadsheet programs that look for it
  // use to read the text as UTF-8.
  return (QChar(0xFEFF) + text).toUtf8();
}

QList<QStringList> pdfRows(const QList<TableColumnSpec>& columns, const QList<Record>& records) {
  QList<QStringList> rows;
  rows.reserve(records.size());
  for (const Record& record : records) {
    QStringList row;
    for (const TableColumnSpec& c : columns) row.append(pdfCell(c, record));
    rows.append(row);
  }
  return rows;
}

QList<TableColumnSpec> compactColumns(const QList<TableColumnSpec>& visible, const QString& title) {
  static const QSet<QString> kBalances{QStringLiteral("remaining_balance"), QStringLiteral("credit_balance")};
  static const QSet<QString> kInvoiceKeys{
      QStringLiteral("gross_amount"), QStringLiteral("discount_amount"),  QStringLiteral("total_amount"),
      QStringLiteral("paid_amount"),  QStringLiteral("remaining_amount"), QStringLiteral("payment_status")};
  const bool invoices = title == QStringLiteral(u"الفواتير");
  // The first five columns are always kept (fewer if fewer exist); after them, only balances and,
  // for the invoices title, invoice amount keys.
  QList<TableColumnSpec> out = visible.mid(0, 5);
  for (qsizetype i = 5; i < visible.size(); ++i) {
    const QString& key = visible.at(i).key;
    if (kBalances.contains(key) || (invoices && kInvoiceKeys.contains(key))) out.append(visible.at(i));
  }
  return out;
}

bool usesTable(std::optional<double> width) {
  // No width means the table layout.
  return !width || *width >= kTableFromWidth;
}

int summaryCardsPerLine(double width, int count) {
  // For example, a width of 700 gives 2 per line; a count of 1 gives 1, and a count of 0 still
  // gives 1.
  const int perLine = width >= 860 ? 3 : (width >= 560 ? 2 : 1);
  return std::max(1, std::min(perLine, count));
}

}  // namespace ListRules
}  // namespace kivo
