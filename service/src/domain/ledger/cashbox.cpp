/*
 * Writes the branch's cashbox movements as rows of cashbox_entries and cancels them with
 * counter-entries. post inserts one entry for a source row. reverseSource reads the still-standing
 * entries of a source and writes, for each one, an entry of the other direction that points back
 * through reverses_id. Both run inside the caller's Tx and take the branch and the author from its
 * scope, and neither updates or deletes an existing row.
 */
#include "domain/ledger/cashbox.h"

#include <stdexcept>

#include "core/clock.h"
#include "domain/ledger/movement_sql.h"

namespace kivo::service::ledger::cashbox {
namespace {

// created_by is bound as a typed null when the scope has no positive user id, so such entries are
// stored without an author.
QVariant createdBy(const Tx& tx) {
  return tx.scope().userId() > 0 ? QVariant(tx.scope().userId()) : QVariant(QMetaType(QMetaType::LongLong));
}

QString directionCode(Direction d) {
  return d == Direction::In ? QStringLiteral("in") : QStringLiteral("out");
}

}  // namespace

// Each enumerator has its own stored code. The empty string after the switch is reached only for a
// value outside the enum.
QString sourceCode(Source source) {
  switch (source) {
    case Source::SupplierPayment:
      return QStringLiteral("supplier_payment");
    case Source::SupplierReturn:
      return QStringLiteral("supplier_return");
    case Source::Expense:
      return QStringLiteral("expense");
    case Source::CustomerPayment:
      return QStringLiteral("customer_payment");
  }
  return QString();
}

qint64 post(Tx& tx, const Entry& e) {
  // Both checks run before the insert, so a rejected entry leaves no row. Amounts must be positive
  // because the direction, not the sign, tells which way the money went.
  if (e.sourceId <= 0) throw std::logic_error("cashbox entry without its source row");
  if (!e.amount.isPositive()) throw std::logic_error("cashbox entry of a zero or negative amount");
  // A default-constructed (invalid) date stands for the workshop's today.
  const QDate date = e.date.isValid() ? e.date : clock::workshopToday();
  return tx.db().insert(
      QStringLiteral("INSERT INTO cashbox_entries (workshop_id, entry_date, direction, category, currency, "
                     "amount_minor, source_type, source_id, reverses_id, created_by, created_at) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, NULL, ?, ?)"),
      {tx.scope().branchId(), clock::dateText(date), directionCode(e.direction), e.category,
       currencyCode(e.amount.currency()), qint64{e.amount.minor()}, sourceCode(e.source), e.sourceId,
       createdBy(tx), clock::nowMoment()});
}

std::vector<qint64> reverseSource(Tx& tx, Source source, qint64 sourceId) {
  // The unary plus keeps SQLite on the source index (through the reversal index, `reverses_id IS
  // NULL` reads every unreversed entry of the branch).
  const auto rows = tx.db().select(
      QStringLiteral(
          "SELECT e.id, e.direction, e.category, e.currency, e.amount_minor FROM cashbox_entries e "
          "WHERE e.workshop_id = ? AND e.source_type = ? AND e.source_id = ? AND ") +
          standingRow("cashbox_entries", "e") + QStringLiteral(" ORDER BY e.id"),
      {tx.scope().branchId(), sourceCode(source), sourceId});
  // Each standing entry gets its mirror. An "in" entry of 5000 minor units produces an "out" entry
  // of 5000 with reverses_id set to the original's id. The mirror keeps the same category,
  // currency and source, and is dated today, not on the original's date.
  std::vector<qint64> out;
  for (const auto& row : rows) {
    const QString opposite =
        row.text(QStringLiteral("direction")) == u"in" ? QStringLiteral("out") : QStringLiteral("in");
    out.push_back(tx.db().insert(
        QStringLiteral("INSERT INTO cashbox_entries (workshop_id, entry_date, direction, category, currency, "
                       "amount_minor, source_type, source_id, reverses_id, created_by, created_at) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {tx.scope().branchId(), clock::dateText(clock::workshopToday()), opposite,
         row.text(QStringLiteral("category")), row.text(QStringLiteral("currency")),
         row.integer(QStringLiteral("amount_minor")), sourceCode(source), sourceId,
         row.integer(QStringLiteral("id")), createdBy(tx), clock::nowMoment()}));
  }
  // The new ids come back in the order of the original ids. An empty vector means the source had
  // nothing left standing.
  return out;
}

}  // namespace kivo::service::ledger::cashbox
