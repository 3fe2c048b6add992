/*
 * Stores device push subscriptions for staff users and portal customers in one table keyed by
 * endpoint. Both entry points funnel into store(), which validates the subscription, then, inside
 * one db.transact, drops the caller's previous endpoint and upserts the new one. Ownership is the
 * triple owner_kind, user_id, customer_id. The upsert rewrites only a row whose triple matches, so
 * an endpoint held by another owner returns no id and becomes a 409.
 */
#include "domain/push.h"

#include "core/api_error.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/messages.h"

namespace kivo::service::push {
namespace {

QString validEndpoint(const QJsonObject& subscription) {
  const QString endpoint = subscription.value(QStringLiteral("endpoint")).toString().trimmed();
  // The byte limit applies to the whole serialized object, not just the endpoint, so oversized key
  // material is refused too.
  const std::string body = json::toBytes(subscription);
  if (!endpoint.startsWith(QLatin1String("https://")) || endpoint.size() > 2048 || body.size() > 8192) {
    throw ApiError::invalidField(QStringLiteral("subscription"),
                                 messages::invalid(QStringLiteral("اشتراك الإشعارات")));
  }
  return endpoint;
}

void store(db::Db& db, const QString& ownerKind, const QVariant& userId, const QVariant& customerId,
           const QVariant& branchId, const QJsonObject& subscription, const QString& previousEndpoint) {
  const QString endpoint = validEndpoint(subscription);
  const QString body = QString::fromStdString(json::toBytes(subscription));
  db.transact([&] {
    const QString now = clock::nowMoment();
    // When the previous endpoint equals the new one, nothing is deleted, so the existing row keeps
    // its id and created_at and is only updated below.
    if (!previousEndpoint.trimmed().isEmpty() && previousEndpoint.trimmed() != endpoint) {
      // COALESCE maps NULL ids to 0 so that an absent user_id or customer_id compares equal. A
      // plain = never matches NULL, so this delete only removes the caller's own row.
      db.exec(QStringLiteral(
                  "DELETE FROM push_subscriptions WHERE endpoint = ? AND owner_kind = ? AND "
                  "COALESCE(user_id, 0) = COALESCE(?, 0) AND COALESCE(customer_id, 0) = COALESCE(?, 0)"),
              {previousEndpoint.trimmed(), ownerKind, userId, customerId});
    }
    // An endpoint registered by someone else stays theirs: the update applies to the same owner only,
    // and answers no row otherwise.
    const auto stored = db.selectOne(
        QStringLiteral(
            "INSERT INTO push_subscriptions (endpoint, owner_kind, user_id, customer_id, workshop_id, "
            "subscription, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
            "ON CONFLICT (endpoint) DO UPDATE SET workshop_id = excluded.workshop_id, "
            "subscription = excluded.subscription, updated_at = excluded.updated_at "
            "WHERE push_subscriptions.owner_kind = excluded.owner_kind AND "
            "COALESCE(push_subscriptions.user_id, 0) = COALESCE(excluded.user_id, 0) AND "
            "COALESCE(push_subscriptions.customer_id, 0) = COALESCE(excluded.customer_id, 0) "
            "RETURNING id"),
        {endpoint, ownerKind, userId, customerId, branchId, body, now, now});
    if (!stored) {
      throw ApiError(
          409, QStringLiteral("هذا الجهاز مسجل لتلقي إشعارات حساب آخر. سجّل الخروج من الحساب الآخر أولاً."));
    }
  });
}

}  // namespace

void registerStaff(db::Db& db, const Session& session, const QJsonObject& subscription,
                   const QString& previousEndpoint) {
  // A session without a tenant stores a NULL workshop_id; the staff owner is identified by userId
  // alone, with customer_id NULL.
  const QVariant branch = session.tenant ? QVariant(session.tenant->branchId()) : QVariant();
  store(db, QStringLiteral("staff"), session.userId, QVariant(), branch, subscription, previousEndpoint);
}

void registerCustomer(db::Db& db, const PortalScope& scope, const QJsonObject& subscription,
                      const QString& previousEndpoint) {
  // A customer owns the row through customerId with user_id NULL, and the branch comes from the
  // portal scope.
  store(db, QStringLiteral("customer"), QVariant(), scope.customerId(), scope.branchId(), subscription,
        previousEndpoint);
}

}  // namespace kivo::service::push
