/*
 * Resolves a customer portal sign-in to branch, customer and car ids, and builds the signed-in
 * customer's record from a PortalScope. find normalises the three inputs with the text helpers and
 * matches them against stored key columns in a single query. customerRecord checks again that the
 * scope's car, customer and branch still belong together before it answers.
 */
#include "domain/portal.h"

#include "core/api_error.h"
#include "core/messages.h"
#include "core/text.h"

namespace kivo::service::portal {

std::optional<Match> find(db::Db& db, const QString& workshopCode, const QString& plate,
                          const QString& phone) {
  const QString slug = text::slugKey(workshopCode);
  const QString plateKey = text::plateKey(plate);
  const QString phoneKey = text::phoneKey(phone);
  // An empty branch or plate key, or a phone key shorter than 6 characters, returns nullopt
  // without touching the database. It looks exactly like a mismatch.
  if (slug.isEmpty() || plateKey.isEmpty() || phoneKey.size() < 6) return std::nullopt;
  // The customer must belong to the same branch as the car. If several cars match, ORDER BY with
  // LIMIT 1 picks the lowest car id.
  const auto row = db.selectOne(
      QStringLiteral("SELECT w.id AS branch_id, c.id AS car_id, cu.id AS customer_id FROM workshops w "
                     "JOIN cars c ON c.workshop_id = w.id "
                     "JOIN customers cu ON cu.id = c.customer_id AND cu.workshop_id = w.id "
                     "WHERE w.slug_key = ? AND c.plate_key = ? AND cu.phone_key = ? ORDER BY c.id LIMIT 1"),
      {slug, plateKey, phoneKey});
  if (!row) return std::nullopt;
  return Match{row->integer(QStringLiteral("branch_id")), row->integer(QStringLiteral("customer_id")),
               row->integer(QStringLiteral("car_id"))};
}

// The currency comes from the group row g, reached through the branch's group_id.
QJsonObject customerRecord(db::Db& db, const PortalScope& scope) {
  const auto row = db.selectOne(
      QStringLiteral("SELECT cu.id, cu.full_name, c.id AS car_id, c.plate_number, w.name AS workshop_name, "
                     "g.currency FROM customers cu JOIN cars c ON c.id = ? AND c.customer_id = cu.id "
                     "JOIN workshops w ON w.id = cu.workshop_id JOIN workshops g ON g.id = w.group_id "
                     "WHERE cu.id = ? AND cu.workshop_id = ?"),
      {scope.carId(), scope.customerId(), scope.branchId()});
  // If the car no longer belongs to this customer, or the customer is not in the scope's branch,
  // the answer is 401 (not signed in) rather than 404.
  if (!row) throw ApiError(401, messages::notSignedIn());
  return QJsonObject{{QStringLiteral("id"), row->integer(QStringLiteral("id"))},
                     {QStringLiteral("name"), row->text(QStringLiteral("full_name"))},
                     {QStringLiteral("role"), QStringLiteral("customer")},
                     {QStringLiteral("workshop_id"), scope.branchId()},
                     {QStringLiteral("workshop_name"), row->text(QStringLiteral("workshop_name"))},
                     {QStringLiteral("currency"), row->text(QStringLiteral("currency"))},
                     {QStringLiteral("car_id"), row->integer(QStringLiteral("car_id"))},
                     {QStringLiteral("plate_number"), row->text(QStringLiteral("plate_number"))}};
}

}  // namespace kivo::service::portal
