/*
 * Reads, creates and changes workshops. A workshop is either a head office or a branch that shares
 * the head office's group_id, and each group has its subscriptions. Every lookup goes through
 * kWorkshopColumns and toWorkshop, so each WorkshopRow is filled from the same ten columns. create
 * and createBranch validate all input through rules and check the slug with bySlug before any
 * write. They then insert the workshop and its portal_settings row inside one db.transact and
 * answer a unique-constraint error as the slug conflict. closedReason and
 * effectiveSubscriptionStatus turn stored access and subscription fields into the answer callers
 * act on, and setAccess revokes sessions when a workshop stops being open.
 */
#include "domain/workshops.h"

#include "core/api_error.h"
#include "core/clock.h"
#include "core/messages.h"
#include "core/money.h"
#include "domain/accounts.h"
#include "domain/job_access.h"
#include "domain/rules.h"
#include "domain/sessions.h"

namespace kivo::service::workshops {
namespace {

// Ends with a space so a WHERE clause can be appended directly; these are the column names
// toWorkshop reads back.
const QString kWorkshopColumns = QStringLiteral(
    "SELECT id, group_id, is_hq, name, slug, phone, email, currency, access_status, is_archived FROM "
    "workshops ");

// The row must come from a query built on kWorkshopColumns, since every field is read by that
// column name.
WorkshopRow toWorkshop(const db::Row& r) {
  WorkshopRow w;
  w.id = r.integer(QStringLiteral("id"));
  w.groupId = r.integer(QStringLiteral("group_id"));
  w.isHq = r.flag(QStringLiteral("is_hq"));
  w.name = r.text(QStringLiteral("name"));
  w.slug = r.text(QStringLiteral("slug"));
  w.phone = r.text(QStringLiteral("phone"));
  w.email = r.text(QStringLiteral("email"));
  w.currency = r.text(QStringLiteral("currency"));
  w.accessStatus = r.text(QStringLiteral("access_status"));
  w.archived = r.flag(QStringLiteral("is_archived"));
  return w;
}

// An absent optional becomes a null QVariant, so the column is stored as SQL NULL rather than as
// an empty string.
QVariant optionalText(const std::optional<QString>& v) {
  return v ? QVariant(*v) : QVariant();
}

// 409 with data {"field": key}, so the client can mark the input that holds the taken code.
ApiError slugTaken(const QString& key) {
  return ApiError(409, QStringLiteral("رمز الدخول مستخدم لورشة أو فرع آخر. اختر رمزاً آخر."),
                  QJsonObject{{QStringLiteral("field"), key}});
}

// Only the first ten characters after trimming are parsed, so a value with a time part after the
// date is read as its date alone. Blank input gives the "required" message, and any other value
// that does not parse gives "invalid", both naming key.
QDate readDate(const QString& key, const QString& label, const QString& value) {
  const QDate d = QDate::fromString(value.trimmed().left(10), Qt::ISODate);
  if (value.trimmed().isEmpty()) throw ApiError::invalidField(key, messages::required(label));
  if (!d.isValid()) throw ApiError::invalidField(key, messages::invalid(label));
  return d;
}

}  // namespace

// The name is written under both name and workshop_name, so either key carries the same text.
QJsonObject branchEntry(qint64 id, const QString& name, const QString& slug, bool isHq) {
  return QJsonObject{{QStringLiteral("id"), id},
                     {QStringLiteral("name"), name},
                     {QStringLiteral("workshop_name"), name},
                     {QStringLiteral("slug"), slug},
                     {QStringLiteral("is_hq"), isHq}};
}

// slugKey is matched against slug_key, which both create paths fill with the validated slug.
std::optional<WorkshopRow> bySlug(db::Db& db, const QString& slugKey) {
  auto row = db.selectOne(kWorkshopColumns + QStringLiteral("WHERE slug_key = ?"), {slugKey});
  if (!row) return std::nullopt;
  return toWorkshop(*row);
}

std::optional<WorkshopRow> byId(db::Db& db, qint64 id) {
  auto row = db.selectOne(kWorkshopColumns + QStringLiteral("WHERE id = ?"), {id});
  if (!row) return std::nullopt;
  return toWorkshop(*row);
}

// Archiving wins over access: an archived group or branch reports archived whatever its status.
// After that, "active" is open, "pending" has its own message, and any other value, including an
// unknown one, reads as stopped.
std::optional<QString> closedReason(const QString& groupAccess, bool groupArchived, bool branchArchived) {
  if (groupArchived || branchArchived) return QStringLiteral("هذه الورشة مؤرشفة ولا يمكن الدخول إليها.");
  if (groupAccess == QLatin1String("active")) return std::nullopt;
  if (groupAccess == QLatin1String("pending"))
    return QStringLiteral("حساب الورشة بانتظار التفعيل من مدير المنصة.");
  return QStringLiteral("تم إيقاف وصول هذه الورشة. تواصل مع مدير المنصة.");
}

std::optional<QString> closedReason(db::Db& db, const WorkshopRow& branch) {
  // A head office is its own group (groupId == id), so it is used as is without a second query.
  const auto group =
      branch.groupId == branch.id ? std::optional<WorkshopRow>(branch) : byId(db, branch.groupId);
  // A branch whose group row is not found is passed as a blocked, archived group, so it always
  // gets the archived message.
  if (!group) return closedReason(QStringLiteral("blocked"), true, branch.archived);
  return closedReason(group->accessStatus, group->archived, branch.archived);
}

QString effectiveSubscriptionStatus(const QString& status, const QString& startDate, const QString& endDate,
                                    const QDate& today) {
  // An empty status stands for no subscription and is reported as "none".
  if (status.isEmpty()) return QStringLiteral("none");
  // A cancelled subscription stays cancelled whatever its dates say.
  if (status == QLatin1String("cancelled")) return status;
  const QString todayText = clock::dateText(today);
  // The dates are compared as "YYYY-MM-DD" text, which sorts like the dates, and left(10) drops
  // any time part. Take a start on the 10th and an end on the 20th: today on the 9th gives
  // "scheduled", the 21st gives "expired", and the 20th still gives the stored status, because the
  // end day counts as included.
  if (!startDate.isEmpty() && todayText < startDate.left(10)) return QStringLiteral("scheduled");
  if (!endDate.isEmpty() && todayText > endDate.left(10)) return QStringLiteral("expired");
  return status;
}

// Only "expired" and "cancelled" refuse changes; "none", "scheduled" and any stored status such as
// "active" allow them.
bool subscriptionAllowsChanges(const QString& effectiveStatus) {
  return effectiveStatus != QLatin1String("expired") && effectiveStatus != QLatin1String("cancelled");
}

// Archived branches are left out; is_hq DESC puts the head office first and the rest follow in id
// order.
QJsonArray branches(db::Db& db, const TenantScope& scope) {
  QJsonArray out;
  for (const auto& r :
       db.select(QStringLiteral("SELECT id, name, slug, is_hq FROM workshops WHERE group_id = ? AND "
                                "is_archived = 0 ORDER BY is_hq DESC, id"),
                 {scope.groupId()})) {
    out.append(branchEntry(r.integer(QStringLiteral("id")), r.text(QStringLiteral("name")),
                           r.text(QStringLiteral("slug")), r.flag(QStringLiteral("is_hq"))));
  }
  return out;
}

// Both the id and the group must match, so another group's branch gets the same nullopt as an id
// that does not exist.
std::optional<WorkshopRow> branchInGroup(db::Db& db, const TenantScope& scope, qint64 branchId) {
  auto row = db.selectOne(kWorkshopColumns + QStringLiteral("WHERE id = ? AND group_id = ?"),
                          {branchId, scope.groupId()});
  if (!row) return std::nullopt;
  return toWorkshop(*row);
}

// All three fields are validated before the slug lookup or any write, so a bad field is reported
// without touching the database.
QJsonObject createBranch(db::Db& db, const TenantScope& scope, const NewBranch& branch) {
  const QString name = rules::name(QStringLiteral("name"), QStringLiteral("اسم الفرع"), branch.name);
  const QString slug = rules::slug(QStringLiteral("slug"), QStringLiteral("رمز الفرع"), branch.slug);
  const auto phone = rules::phone(QStringLiteral("phone"), QStringLiteral("هاتف الفرع"), branch.phone);
  // Gives an early 409 for a code already in use; the catch below answers the same way for a
  // unique-constraint error raised during the insert.
  if (bySlug(db, slug)) throw slugTaken(QStringLiteral("slug"));
  qint64 id = 0;
  try {
    db.transact([&] {
      const QString now = clock::nowMoment();
      // INSERT … SELECT copies the currency from the group's own row (id = groupId), so a branch
      // takes its head office's currency; the branch starts active and not archived.
      id = db.insert(
          QStringLiteral("INSERT INTO workshops (group_id, is_hq, name, slug, slug_key, phone, currency, "
                         "access_status, is_archived, created_at, updated_at) "
                         "SELECT id, 0, ?, ?, ?, ?, currency, 'active', 0, ?, ? FROM workshops WHERE id = ?"),
          {name, slug, slug, optionalText(phone), now, now, scope.groupId()});
      // The branch's portal_settings row is written in the same transaction as the branch itself.
      db.exec(QStringLiteral("INSERT INTO portal_settings (workshop_id, updated_at) VALUES (?, ?)"),
              {id, now});
    });
  } catch (const db::DbError& e) {
    if (e.kind() == db::ErrorKind::Unique) throw slugTaken(QStringLiteral("slug"));
    throw;
  }
  return branchEntry(id, name, slug, false);
}

CreatedWorkshop create(db::Db& db, const PlatformScope&, const NewWorkshop& w) {
  const QString name = rules::name(QStringLiteral("name"), QStringLiteral("اسم الورشة"), w.name);
  const QString slug = rules::slug(QStringLiteral("slug"), QStringLiteral("رمز الدخول"), w.slug);
  const QString owner = w.ownerName.trimmed();
  const auto phone = rules::phone(QStringLiteral("phone"), QStringLiteral("الهاتف"), w.phone);
  const auto email = rules::email(QStringLiteral("email"), QStringLiteral("البريد الإلكتروني"), w.email);
  // A currency code that currencyFromCode does not know is refused with 422 on "currency".
  const auto currency = currencyFromCode(w.currency);
  if (!currency)
    throw ApiError::invalidField(QStringLiteral("currency"), messages::invalid(QStringLiteral("العملة")));
  // Only active, pending and blocked are accepted, the same three values that setAccess checks.
  if (w.accessStatus != QLatin1String("active") && w.accessStatus != QLatin1String("pending") &&
      w.accessStatus != QLatin1String("blocked")) {
    throw ApiError::invalidField(QStringLiteral("access_status"),
                                 messages::invalid(QStringLiteral("حالة الوصول")));
  }
  const QDate start = readDate(QStringLiteral("subscription_starts_at"),
                               QStringLiteral("تاريخ بداية الاشتراك"), w.subscriptionStartsAt);
  const QDate end = readDate(QStringLiteral("subscription_ends_at"), QStringLiteral("تاريخ نهاية الاشتراك"),
                             w.subscriptionEndsAt);
  // Equal dates pass, so a subscription may start and end on the same day.
  if (end < start) {
    throw ApiError::invalidField(QStringLiteral("subscription_ends_at"),
                                 QStringLiteral("تاريخ نهاية الاشتراك يجب ألا يسبق تاريخ بدايته."));
  }
  // The manager's fields are checked before anything is written, so a bad password leaves nothing.
  rules::name(QStringLiteral("admin_name"), QStringLiteral("اسم مدير الورشة"), w.adminName);
  rules::username(QStringLiteral("admin_username"), QStringLiteral("اسم الدخول"), w.adminUsername);
  rules::password(QStringLiteral("admin_password"), QStringLiteral("كلمة المرور"), w.adminPassword,
                  rules::kStaffPasswordMin);

  // With no plan_id, the plan with code "professional" is used. Either way a missing plan is a 422
  // on "plan_id", raised before the transaction opens.
  const auto plan =
      w.planId
          ? db.selectOne(QStringLiteral("SELECT id, price_minor FROM plans WHERE id = ?"), {*w.planId})
          : db.selectOne(QStringLiteral("SELECT id, price_minor FROM plans WHERE code = 'professional'"));
  if (!plan)
    throw ApiError::invalidField(QStringLiteral("plan_id"),
                                 messages::invalid(QStringLiteral("خطة الاشتراك")));
  if (bySlug(db, slug)) throw slugTaken(QStringLiteral("slug"));

  CreatedWorkshop created;
  try {
    db.transact([&] {
      const QString now = clock::nowMoment();
      // group_id is left out here because the new id is only known after the insert. The next
      // statement sets group_id to that id, making the workshop its own group.
      created.workshopId = db.insert(
          QStringLiteral(
              "INSERT INTO workshops (is_hq, name, slug, slug_key, owner_name, phone, email, currency, "
              "access_status, is_archived, created_at, updated_at) VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, "
              "?)"),
          {name, slug, slug, owner.isEmpty() ? QVariant() : QVariant(owner), optionalText(phone),
           optionalText(email), currencyCode(*currency), w.accessStatus, now, now});
      db.exec(QStringLiteral("UPDATE workshops SET group_id = id WHERE id = ?"), {created.workshopId});
      db.exec(QStringLiteral("INSERT INTO portal_settings (workshop_id, updated_at) VALUES (?, ?)"),
              {created.workshopId, now});
      // amount_minor is the plan's price_minor at creation, with nothing discounted or paid, and
      // version starts at 1.
      const qint64 price = plan->integer(QStringLiteral("price_minor"));
      created.subscriptionId = db.insert(
          QStringLiteral(
              "INSERT INTO subscriptions (workshop_id, plan_id, start_date, end_date, amount_minor, "
              "discount_minor, paid_minor, currency, status, version, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, ?, 0, 0, 'usd', 'active', 1, ?, ?)"),
          {created.workshopId, plan->integer(QStringLiteral("id")), clock::dateText(start),
           clock::dateText(end), price, now, now});
      // These keys make an error from createStaffUser name the admin_* input that caused it.
      accounts::FieldKeys keys{QStringLiteral("admin_name"), QStringLiteral("admin_username"),
                               QStringLiteral("admin_password")};
      // The manager account is tied to the new workshop with the manager job, inside the same
      // transaction as the workshop, subscription and settings rows.
      created.managerId = accounts::createStaffUser(
          db, created.workshopId,
          {w.adminName, w.adminUsername, w.adminPassword, jobs::kManager, created.workshopId}, keys);
    });
  } catch (const db::DbError& e) {
    // A unique-constraint error from the transaction is answered as the slug conflict; any other
    // database error is rethrown as is.
    if (e.kind() == db::ErrorKind::Unique) throw slugTaken(QStringLiteral("slug"));
    throw;
  }
  return created;
}

void setAccess(db::Db& db, const PlatformScope&, qint64 workshopId, const QString& accessStatus,
               bool archived) {
  // Validated before the transaction, so an unknown status never opens one.
  if (accessStatus != QLatin1String("active") && accessStatus != QLatin1String("pending") &&
      accessStatus != QLatin1String("blocked")) {
    throw ApiError::invalidField(QStringLiteral("access_status"),
                                 messages::invalid(QStringLiteral("حالة الوصول")));
  }
  db.transact([&] {
    // Read inside the transaction, both for the 404 and to learn whether the workshop is a head
    // office.
    const auto w = byId(db, workshopId);
    if (!w) throw ApiError(404, QStringLiteral("الورشة غير موجودة."));
    db.exec(QStringLiteral(
                "UPDATE workshops SET access_status = ?, is_archived = ?, updated_at = ? WHERE id = ?"),
            {accessStatus, archived ? 1 : 0, clock::nowMoment(), workshopId});
    // Sessions end when the workshop is archived or its access is anything but active. Reopening a
    // workshop neither revokes nor restores any session.
    if (archived || accessStatus != QLatin1String("active")) {
      if (w->isHq) {
        // A head office passes its own id, which is also its group id.
        Sessions::revokeGroup(db, workshopId);
      } else {
        // A branch ends only its own sessions; revoked_at IS NULL keeps the time of sessions that
        // were already revoked.
        db.exec(
            QStringLiteral("UPDATE sessions SET revoked_at = ? WHERE workshop_id = ? AND revoked_at IS NULL"),
            {clock::nowMoment(), workshopId});
      }
    }
  });
}

void setSubscriptionDates(db::Db& db, const PlatformScope&, qint64 workshopId, const QString& startDate,
                          const QString& endDate) {
  db.transact([&] {
    // Every subscription row of the workshop gets the new dates as given, and its version rises by
    // one.
    db.exec(
        QStringLiteral(
            "UPDATE subscriptions SET start_date = ?, end_date = ?, version = version + 1, updated_at = ? "
            "WHERE workshop_id = ?"),
        {startDate, endDate, clock::nowMoment(), workshopId});
  });
}

}  // namespace kivo::service::workshops
