/*
 * Serves the operator's workshop endpoints by turning rows of one shared query into JSON records.
 * The query covers head-office rows (is_hq = 1), joined to their subscription and plan, with
 * per-group user and branch counts. listWorkshops and overview append filters and an ordering to
 * that query. workshop reads one head office and adds its branch rows. update locks the
 * head-office row, checks every requested change against the current row, then writes details,
 * access and subscription dates, and returns the record re-read through workshop(). Subscription
 * state is judged against clock::workshopToday, read once per call and shared by every row it
 * builds.
 */
#include "domain/platform_workshops.h"

#include "core/api_error.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/messages.h"
#include "core/text.h"
#include "domain/rules.h"
#include "domain/sessions.h"
#include "domain/workshops.h"

namespace kivo::service::platform {
namespace {

// One row per head office with its subscription, plan and user counts.
const QString kWorkshopSelect = QStringLiteral(
    "SELECT w.id, w.name, w.slug, w.owner_name, w.phone, w.email, w.currency, w.access_status, "
    "w.is_archived, "
    "w.created_at, s.id AS subscription_id, s.status AS sub_status, s.start_date, s.end_date, "
    "p.id AS plan_id, p.code AS plan_code, p.name AS plan_name, "
    "(SELECT COUNT(*) FROM users u WHERE u.group_id = w.id AND u.role = 'workshop_staff') AS users_count, "
    "(SELECT COUNT(*) FROM users u WHERE u.group_id = w.id AND u.role = 'workshop_staff' AND u.is_active = "
    "1) "
    "AS users_active, "
    "(SELECT COUNT(*) FROM workshops b WHERE b.group_id = w.id) AS branches_count "
    "FROM workshops w LEFT JOIN subscriptions s ON s.workshop_id = w.id LEFT JOIN plans p ON p.id = "
    "s.plan_id "
    "WHERE w.is_hq = 1 ");

// The only access states accepted from clients; checkedAccess turns any other value into a 422,
// and the counters in overview compare against these same texts.
const QString kActive = QStringLiteral("active");
const QString kPending = QStringLiteral("pending");
const QString kBlocked = QStringLiteral("blocked");

// Shared 404 for an id that has no row or is not a head office, so a branch id looks like a
// missing workshop.
ApiError notFound() {
  return ApiError(404, QStringLiteral("الورشة غير موجودة."));
}

// Both SQL NULL and an empty stored text become JSON null, so clients never see "" for these
// optional columns.
QJsonValue nullableText(const db::Row& r, const QString& column) {
  return json::textOrNull(r.text(column), r.isNull(column) || r.text(column).isEmpty());
}

// A NULL subscription_id means the LEFT JOIN found no subscription, and the status is "none"
// without consulting the dates. Otherwise the stored status, both dates and the caller's `today`
// go to workshops::effectiveSubscriptionStatus, so every row of one call is judged on the same
// day.
QString effectiveStatus(const db::Row& r, const QDate& today) {
  if (r.isNull(QStringLiteral("subscription_id"))) return QStringLiteral("none");
  return workshops::effectiveSubscriptionStatus(r.text(QStringLiteral("sub_status")),
                                                r.text(QStringLiteral("start_date")),
                                                r.text(QStringLiteral("end_date")), today);
}

// is_active needs access "active" and no archive flag. An archived workshop whose access is still
// "active" therefore reports is_active false and is_archived true, while is_blocked looks only at
// the access text.
QJsonObject toRecord(const db::Row& r, const QDate& today) {
  const QString access = r.text(QStringLiteral("access_status"));
  const bool archived = r.flag(QStringLiteral("is_archived"));
  QJsonObject o{
      {QStringLiteral("id"), r.integer(QStringLiteral("id"))},
      {QStringLiteral("name"), r.text(QStringLiteral("name"))},
      {QStringLiteral("slug"), r.text(QStringLiteral("slug"))},
      {QStringLiteral("owner_name"), nullableText(r, QStringLiteral("owner_name"))},
      {QStringLiteral("phone"), nullableText(r, QStringLiteral("phone"))},
      {QStringLiteral("email"), nullableText(r, QStringLiteral("email"))},
      {QStringLiteral("currency"), r.text(QStringLiteral("currency"))},
      {QStringLiteral("access_status"), access},
      {QStringLiteral("is_active"), access == kActive && !archived},
      {QStringLiteral("is_blocked"), access == kBlocked},
      {QStringLiteral("is_archived"), archived},
      {QStringLiteral("users_count"), r.integer(QStringLiteral("users_count"))},
      {QStringLiteral("users_active"), r.integer(QStringLiteral("users_active"))},
      {QStringLiteral("branches_count"), r.integer(QStringLiteral("branches_count"))},
      {QStringLiteral("subscription_status"), nullableText(r, QStringLiteral("sub_status"))},
      {QStringLiteral("effective_subscription_status"), effectiveStatus(r, today)},
      {QStringLiteral("subscription_starts_at"), nullableText(r, QStringLiteral("start_date"))},
      {QStringLiteral("subscription_ends_at"), nullableText(r, QStringLiteral("end_date"))},
      {QStringLiteral("created_at"), r.text(QStringLiteral("created_at"))},
  };
  // subscription_id and plan_id come from LEFT JOINs and are NULL when nothing matched; the lambda
  // keeps that as JSON null instead of reading the column as an integer.
  const auto idOrNull = [&r](const QString& column) {
    return r.isNull(column) ? QJsonValue(QJsonValue::Null) : QJsonValue(r.integer(column));
  };
  o.insert(QStringLiteral("subscription_id"), idOrNull(QStringLiteral("subscription_id")));
  o.insert(QStringLiteral("plan_id"), idOrNull(QStringLiteral("plan_id")));
  o.insert(QStringLiteral("plan_code"), nullableText(r, QStringLiteral("plan_code")));
  o.insert(QStringLiteral("plan_name"), nullableText(r, QStringLiteral("plan_name")));
  return o;
}

// The appended condition relies on kWorkshopSelect ending with a space after its is_hq filter.
// Because of that filter, a branch id finds no row here.
std::optional<db::Row> headOffice(db::Db& db, qint64 id) {
  return db.selectOne(kWorkshopSelect + QStringLiteral("AND w.id = ?"), {id});
}

// "%text%" for LIKE, with the pattern characters of the search text taken literally.
QString checkedAccess(const QString& key, const QString& value) {
  // The value is trimmed before the comparison, so " active " passes and the trimmed text is what
  // gets stored or bound. Any other text is a 422 that names `key`.
  const QString v = value.trimmed();
  if (v != kActive && v != kPending && v != kBlocked) {
    throw ApiError::invalidField(key, messages::invalid(QStringLiteral("حالة الوصول")));
  }
  return v;
}

// A blank value is reported as required, not invalid. Only the first ten characters are parsed, so
// a timestamp whose first ten characters are YYYY-MM-DD keeps just the date. Unparsable dates and
// years before 1900 are both rejected as invalid.
QDate checkedDate(const QString& key, const QString& label, const QString& value) {
  if (value.trimmed().isEmpty()) throw ApiError::invalidField(key, messages::required(label));
  const QDate d = QDate::fromString(value.trimmed().left(10), Qt::ISODate);
  if (!d.isValid() || d.year() < 1900) throw ApiError::invalidField(key, messages::invalid(label));
  return d;
}

}  // namespace

// The archive filter is always applied, so one call lists either live or archived workshops, never
// both. The status filter is added only when the text is non-blank, and its value is checked
// before any query runs.
QJsonArray listWorkshops(db::Db& db, const PlatformScope&, const WorkshopQuery& query) {
  QString sql = kWorkshopSelect + QStringLiteral("AND w.is_archived = ? ");
  QVariantList params{query.archived ? 1 : 0};
  if (!query.status.trimmed().isEmpty()) {
    sql += QStringLiteral("AND w.access_status = ? ");
    params << checkedAccess(QStringLiteral("status"), query.status);
  }
  // The search text is lowered once. Name and owner are compared through LOWER(), while phone and
  // slug_key are compared as stored. The same pattern fills all four placeholders, and the SQL
  // declares '!' as the LIKE escape character that the pattern's escaping must use.
  const QString q = query.q.trimmed().toLower();
  if (!q.isEmpty()) {
    sql += QStringLiteral(
        "AND (LOWER(w.name) LIKE ? ESCAPE '!' OR LOWER(COALESCE(w.owner_name, '')) LIKE ? ESCAPE '!' "
        "OR COALESCE(w.phone, '') LIKE ? ESCAPE '!' OR w.slug_key LIKE ? ESCAPE '!') ");
    const QString pattern = text::containsPattern(q);
    params << pattern << pattern << pattern << pattern;
  }
  // Highest id first.
  sql += QStringLiteral("ORDER BY w.id DESC");
  // One calendar day for the whole list, so no two rows are judged against different dates if the
  // day turns during the loop.
  const QDate today = clock::workshopToday();
  QJsonArray out;
  for (const auto& r : db.select(sql, params)) out.append(toRecord(r, today));
  return out;
}

// Looks the workshop up through headOffice, so a branch id is a 404. The branch list is every
// workshops row with this group_id; rows with is_hq set sort first, then rows follow by ascending
// id.
QJsonObject workshop(db::Db& db, const PlatformScope&, qint64 workshopId) {
  const auto row = headOffice(db, workshopId);
  if (!row) throw notFound();
  QJsonObject record = toRecord(*row, clock::workshopToday());
  QJsonArray branches;
  for (const auto& b :
       db.select(QStringLiteral("SELECT id, name, slug, phone, is_hq, is_archived FROM workshops "
                                "WHERE group_id = ? ORDER BY is_hq DESC, id"),
                 {workshopId})) {
    branches.append(QJsonObject{{QStringLiteral("id"), b.integer(QStringLiteral("id"))},
                                {QStringLiteral("name"), b.text(QStringLiteral("name"))},
                                {QStringLiteral("slug"), b.text(QStringLiteral("slug"))},
                                {QStringLiteral("phone"), nullableText(b, QStringLiteral("phone"))},
                                {QStringLiteral("is_hq"), b.flag(QStringLiteral("is_hq"))},
                                {QStringLiteral("is_archived"), b.flag(QStringLiteral("is_archived"))}});
  }
  record.insert(QStringLiteral("branches"), branches);
  return record;
}

// The order matters: lock, re-read, validate every key, then write. A validation failure therefore
// throws before any UPDATE runs, and the caller's transaction holds nothing half-done.
QJsonObject update(db::Db& db, const PlatformScope& scope, qint64 workshopId, const WorkshopChange& change) {
  // The row lock keeps two operators' edits of one workshop from interleaving (PostgreSQL; SQLite's
  // write transaction already holds the database).
  const auto locked = db.selectOne(QStringLiteral("SELECT id FROM workshops WHERE id = ? AND is_hq = 1") +
                                       db::dialect::forUpdate(db.engine()),
                                   {workshopId});
  // The locking query returns only the id, so the full row with its subscription and counts is
  // read again under the lock; both reads 404 for a missing or non-head-office id.
  if (!locked) throw notFound();
  const auto current = headOffice(db, workshopId);
  if (!current) throw notFound();

  // Everything is checked before the first write.
  QString name = current->text(QStringLiteral("name"));
  // When given, rules::name both validates the name and returns the value that gets stored; when
  // absent, the current name is written back unchanged.
  if (change.name) name = rules::name(QStringLiteral("name"), QStringLiteral("اسم الورشة"), *change.name);
  QVariant owner = current->value(QStringLiteral("owner_name"));
  // A blank owner clears the column to NULL. A non-blank owner is validated by rules::name, but
  // the trimmed input, not that function's return value, is what gets stored.
  if (change.ownerName) {
    const QString v = change.ownerName->trimmed();
    if (!v.isEmpty()) rules::name(QStringLiteral("owner_name"), QStringLiteral("المالك"), v);
    owner = v.isEmpty() ? QVariant() : QVariant(v);
  }
  QVariant phone = current->value(QStringLiteral("phone"));
  if (change.phone) {
    // rules::phone returns an optional; an empty result stores NULL, so the phone can be cleared.
    // rules::email below follows the same pattern.
    const auto v = rules::phone(QStringLiteral("phone"), QStringLiteral("الهاتف"), *change.phone);
    phone = v ? QVariant(*v) : QVariant();
  }
  QVariant email = current->value(QStringLiteral("email"));
  if (change.email) {
    const auto v = rules::email(QStringLiteral("email"), QStringLiteral("البريد الإلكتروني"), *change.email);
    email = v ? QVariant(*v) : QVariant();
  }

  const QString currentAccess = current->text(QStringLiteral("access_status"));
  const bool currentArchived = current->flag(QStringLiteral("is_archived"));
  QString access = currentAccess;
  // Examples of how the access fields combine. With blocked=true and access_status "active", the
  // request is a 422. With blocked=false alone on a blocked workshop, access becomes "active".
  // With blocked=false alone on a pending workshop, it stays "pending". With blocked=true alone,
  // access becomes "blocked".
  if (change.accessStatus) access = checkedAccess(QStringLiteral("access_status"), *change.accessStatus);
  if (change.blocked) {
    if (change.accessStatus && (access == kBlocked) != *change.blocked) {
      throw ApiError::invalidField(QStringLiteral("is_blocked"),
                                   QStringLiteral("حالة الحظر لا تتفق مع حالة الوصول المرسلة."));
    }
    if (*change.blocked) access = kBlocked;
    if (!*change.blocked && !change.accessStatus && access == kBlocked) access = kActive;
  }
  // A missing archived flag keeps the stored one; together with the access text it decides below
  // whether setAccess runs.
  const bool archived = change.archived.value_or(currentArchived);

  // Any of the three date keys on a workshop without a subscription is a 409, raised before any
  // date is parsed.
  const bool hasSubscription = !current->isNull(QStringLiteral("subscription_id"));
  const bool datesGiven = change.subscriptionStartsAt || change.subscriptionEndsAt || change.extendUntil;
  if (datesGiven && !hasSubscription) {
    throw ApiError(409, QStringLiteral("لا يوجد اشتراك لهذه الورشة. أنشئ اشتراكاً أولاً."));
  }
  const QString storedStart = current->text(QStringLiteral("start_date"));
  const QString storedEnd = current->text(QStringLiteral("end_date"));
  // Stored dates that are empty or unparsable give invalid QDates; the end-before-start check
  // below is then skipped instead of failing.
  QDate start = QDate::fromString(storedStart, Qt::ISODate);
  QDate end = QDate::fromString(storedEnd, Qt::ISODate);
  if (change.subscriptionStartsAt) {
    start = checkedDate(QStringLiteral("subscription_starts_at"), QStringLiteral("تاريخ بداية الاشتراك"),
                        *change.subscriptionStartsAt);
  }
  if (change.subscriptionEndsAt) {
    end = checkedDate(QStringLiteral("subscription_ends_at"), QStringLiteral("تاريخ نهاية الاشتراك"),
                      *change.subscriptionEndsAt);
  }
  // Names the key that an end-before-start error blames: subscription_ends_at, or extend_until
  // when an extension supplied the end.
  QString endKey = QStringLiteral("subscription_ends_at");
  bool reactivate = false;
  if (change.extendUntil) {
    const QDate until =
        checkedDate(QStringLiteral("extend_until"), QStringLiteral("تاريخ التمديد"), *change.extendUntil);
    // The extension is compared with the stored end, not a subscription_ends_at sent in the same
    // request. Today itself is allowed when there is no stored end or the stored end lies before
    // today. If both keys are sent, the extension's date replaces the sent end.
    const QDate currentEnd = QDate::fromString(storedEnd, Qt::ISODate);
    if ((currentEnd.isValid() && until <= currentEnd) || until < clock::workshopToday()) {
      throw ApiError::invalidField(
          QStringLiteral("extend_until"),
          QStringLiteral("تاريخ التمديد يجب أن يكون بعد نهاية الاشتراك الحالية وألا يكون في الماضي."));
    }
    end = until;
    endKey = QStringLiteral("extend_until");
    // Only a stored status of exactly "expired" is reactivated; any other stored status is left as
    // it is.
    reactivate = current->text(QStringLiteral("sub_status")) == QLatin1String("expired");
  }
  // The order check runs only when a date key was given, and only if both dates are valid; equal
  // start and end dates pass.
  if (datesGiven && start.isValid() && end.isValid() && end < start) {
    throw ApiError::invalidField(endKey, QStringLiteral("تاريخ نهاية الاشتراك يجب ألا يسبق تاريخ بدايته."));
  }

  // Everything has been validated from here on. The details UPDATE always runs, even if no detail
  // changed, so updated_at moves on every successful call.
  const QString now = clock::nowMoment();
  db.exec(
      QStringLiteral(
          "UPDATE workshops SET name = ?, owner_name = ?, phone = ?, email = ?, updated_at = ? WHERE id = ?"),
      {name, owner, phone, email, now, workshopId});
  // setAccess is called only on a real change of access or archive state.
  if (access != currentAccess || archived != currentArchived) {
    workshops::setAccess(db, scope, workshopId, access, archived);
  }
  // Start and end are always written together; the stored value is used for whichever one the
  // request did not give.
  if (datesGiven) {
    workshops::setSubscriptionDates(db, scope, workshopId, clock::dateText(start), clock::dateText(end));
    if (reactivate) {
      // Runs after setSubscriptionDates and bumps the subscription's version alongside the status
      // change.
      db.exec(
          QStringLiteral("UPDATE subscriptions SET status = 'active', version = version + 1, updated_at = ? "
                         "WHERE workshop_id = ?"),
          {now, workshopId});
    }
  }
  // The returned record is read fresh, so it shows the counts and effective status as they stand
  // after the writes.
  return workshop(db, scope, workshopId);
}

// end_date is compared as text against today + 30. This matches date order for YYYY-MM-DD text: an
// end exactly 30 days away counts as ending soon, while 31 days away does not. Only subscriptions
// counted as active are tested.
QJsonObject overview(db::Db& db, const PlatformScope&) {
  const QDate today = clock::workshopToday();
  const QString soonLimit = clock::dateText(today.addDays(30));
  // workshops_total is the sum of the three counters, so a row with any other access text is
  // counted nowhere.
  qint64 active = 0, pending = 0, blocked = 0, subscriptionsActive = 0, endingSoon = 0;
  QJsonArray recent;
  for (const auto& r :
       db.select(kWorkshopSelect + QStringLiteral("AND w.is_archived = 0 ORDER BY w.id DESC"))) {
    const QString access = r.text(QStringLiteral("access_status"));
    if (access == kActive) ++active;
    if (access == kPending) ++pending;
    if (access == kBlocked) ++blocked;
    const QString status = effectiveStatus(r, today);
    // A "trial" subscription counts as active here just like "active".
    if (status == kActive || status == QLatin1String("trial")) {
      ++subscriptionsActive;
      if (r.text(QStringLiteral("end_date")) <= soonLimit) ++endingSoon;
    }
    // Rows arrive highest id first, so recent holds the five highest ids among non-archived head
    // offices.
    if (recent.size() < 5) recent.append(toRecord(r, today));
  }
  const QJsonObject stats{
      {QStringLiteral("workshops_total"), active + pending + blocked},
      {QStringLiteral("workshops_active"), active},
      {QStringLiteral("workshops_pending"), pending},
      {QStringLiteral("workshops_blocked"), blocked},
      {QStringLiteral("subscriptions_active"), subscriptionsActive},
      {QStringLiteral("subscriptions_ending_soon"), endingSoon},
  };
  return QJsonObject{{QStringLiteral("stats"), stats}, {QStringLiteral("recent_workshops"), recent}};
}

}  // namespace kivo::service::platform
