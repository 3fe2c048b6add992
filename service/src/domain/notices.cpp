/*
 * Sends platform notices to workshops, lists what was sent, and serves each branch its inbox and
 * read marks. send() checks the text first, then in one transaction resolves the recipient
 * workshops and writes one notifications row plus one notification_recipients row per workshop.
 * inbox() and dismiss() find a branch's notices through the recipient rows of the scope's group
 * id, but keep read state under the branch id, so a notice reaches a whole workshop while each
 * branch reads it on its own. log() reads the newest notices, then fetches the chosen workshops'
 * names for all of them in a second statement.
 */
#include "domain/notices.h"

#include <QSet>
#include <QStringList>
#include <map>

#include "core/api_error.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/messages.h"
#include "core/text.h"
#include "domain/rules.h"

namespace kivo::service::notices {
namespace {

// Lengths are counted in code points by text::codePointCount, not in UTF-16 units, so a character
// outside the basic plane counts once.
constexpr int kTitleMax = 150;
constexpr int kMessageMax = 2000;
constexpr int kInboxLimit = 200;
constexpr int kLogLimit = 100;

// The notice text: several lines allowed, other control characters not.
QString messageText(const QString& value) {
  // The label is the user-facing field name used in every error message below; the error is raised
  // on the `message` field.
  const QString label = QStringLiteral("نص الرسالة");
  // Trimming comes before the empty and length checks, so a message of only spaces or newlines
  // counts as missing.
  const QString v = value.trimmed();
  if (v.isEmpty()) throw ApiError::invalidField(QStringLiteral("message"), messages::required(label));
  if (text::codePointCount(v) > kMessageMax)
    throw ApiError::invalidField(QStringLiteral("message"), messages::tooLong(label, kMessageMax));
  // Line breaks and tabs are allowed so multi-line text survives; any other character of category
  // Other_Control refuses the whole message.
  for (const QChar c : v) {
    if (c.category() == QChar::Other_Control && c != u'\n' && c != u'\r' && c != u'\t')
      throw ApiError::invalidField(QStringLiteral("message"), messages::invalid(label));
  }
  return v;
}

// Falls back to the fixed platform name when the scope has no user (id 0 or less) or the user row
// is not found.
QString senderName(db::Db& db, const PlatformScope& scope) {
  if (scope.userId() > 0) {
    if (const auto row =
            db.selectOne(QStringLiteral("SELECT name FROM users WHERE id = ?"), {scope.userId()}))
      return row->text(QStringLiteral("name"));
  }
  return QStringLiteral("إدارة المنصة");
}

}  // namespace

// Title and message are checked before the transaction opens, so a bad text never starts one.
Sent send(db::Db& db, const PlatformScope& scope, const NewNotice& notice) {
  const QString title =
      rules::name(QStringLiteral("title"), QStringLiteral("عنوان الرسالة"), notice.title, kTitleMax);
  const QString message = messageText(notice.message);
  const QString workshopsKey = QStringLiteral("workshop_ids");
  // With allWorkshops set, workshopIds is ignored entirely, even when it is not empty.
  if (!notice.allWorkshops && notice.workshopIds.empty())
    throw ApiError::invalidField(workshopsKey, QStringLiteral("اختر ورشة واحدة على الأقل."));
  Sent sent;
  db.transact([&] {
    std::vector<qint64> recipients;
    if (notice.allWorkshops) {
      for (const auto& row : db.select(
               QStringLiteral("SELECT id FROM workshops WHERE is_hq = 1 AND is_archived = 0 ORDER BY id")))
        recipients.push_back(row.integer(QStringLiteral("id")));
    } else {
      // Duplicate ids are skipped, so {4, 4, 9} makes two recipient rows and Sent::workshops is 2.
      QSet<qint64> seen;
      for (const qint64 id : notice.workshopIds) {
        if (seen.contains(id)) continue;
        seen.insert(id);
        // Only head-office rows (is_hq = 1) can be chosen. An unknown id throws before the notice
        // row is inserted.
        if (!db.selectOne(QStringLiteral("SELECT id FROM workshops WHERE id = ? AND is_hq = 1"), {id}))
          throw ApiError::invalidField(workshopsKey, QStringLiteral("إحدى الورش المختارة غير موجودة."));
        recipients.push_back(id);
      }
    }
    // An empty QVariant stores sender_id as NULL for a scope without a user. sender_name is copied
    // at send time, so a later rename leaves old notices unchanged.
    const QVariant sender = scope.userId() > 0 ? QVariant(scope.userId()) : QVariant();
    sent.id = db.insert(
        QStringLiteral("INSERT INTO notifications (title, message, all_workshops, sender_id, "
                       "sender_name, created_at) VALUES (?, ?, ?, ?, ?, ?)"),
        {title, message, notice.allWorkshops ? 1 : 0, sender, senderName(db, scope), clock::nowMoment()});
    // Recipients are written once here, which fixes who gets the notice; workshops added or
    // unarchived later do not receive it.
    for (const qint64 group : recipients) {
      db.exec(QStringLiteral("INSERT INTO notification_recipients (notification_id, group_id) VALUES (?, ?)"),
              {sent.id, group});
    }
    sent.workshops = static_cast<int>(recipients.size());
  });
  return sent;
}

// The scope is not used; any platform caller sees the same log.
QJsonArray log(db::Db& db, const PlatformScope&) {
  const auto rows =
      db.select(QStringLiteral(
                    "SELECT n.id, n.title, n.message, n.all_workshops, n.sender_name, n.created_at, "
                    "(SELECT COUNT(*) FROM notification_recipients r WHERE r.notification_id = n.id) AS sent "
                    "FROM notifications n ORDER BY n.id DESC LIMIT ?"),
                {kLogLimit});
  // Stops early because rows.back() below needs at least one row.
  if (rows.empty()) return {};
  // The names of the chosen workshops of the notices listed, in one statement.
  std::map<qint64, QStringList> names;
  // The listed rows are newest first, so rows.back() holds the smallest id. For listed ids 250
  // down to 151 the query asks for n.id >= 151, which covers every listed notice in one statement.
  // All-workshops notices are left out because their text is a count instead of names.
  for (const auto& r :
       db.select(QStringLiteral(
                     "SELECT r.notification_id, w.name FROM notification_recipients r "
                     "JOIN workshops w ON w.id = r.group_id JOIN notifications n ON n.id = r.notification_id "
                     "WHERE n.all_workshops = 0 AND n.id >= ? ORDER BY r.notification_id, w.id"),
                 {rows.back().integer(QStringLiteral("id"))})) {
    names[r.integer(QStringLiteral("notification_id"))] << r.text(QStringLiteral("name"));
  }
  QJsonArray out;
  for (const auto& r : rows) {
    const qint64 id = r.integer(QStringLiteral("id"));
    const bool all = r.flag(QStringLiteral("all_workshops"));
    const qint64 count = r.integer(QStringLiteral("sent"));
    // For an all-workshops notice the count of recipient rows fills the phrase. Otherwise the
    // names are joined with an Arabic comma, in workshop id order.
    const QString to = all ? QStringLiteral("جميع الورش غير المؤرشفة (%1)").arg(count)
                           : names[id].join(QStringLiteral("، "));
    out.append(QJsonObject{{QStringLiteral("id"), id},
                           {QStringLiteral("title"), r.text(QStringLiteral("title"))},
                           {QStringLiteral("message"), r.text(QStringLiteral("message"))},
                           {QStringLiteral("sender_name"), r.text(QStringLiteral("sender_name"))},
                           {QStringLiteral("created_at"), r.text(QStringLiteral("created_at"))},
                           {QStringLiteral("all_workshops"), all},
                           {QStringLiteral("sent"), count},
                           {QStringLiteral("workshop_name"), to}});
  }
  return out;
}

// A notice reaches the inbox through the workshop's recipient row (groupId). Its read mark comes
// from this branch's own row (branchId).
QJsonArray inbox(db::Db& db, const TenantScope& scope, bool history) {
  QString sql = QStringLiteral(
      "SELECT n.id, n.title, n.message, n.sender_name, n.created_at, rd.read_at FROM notifications n "
      "JOIN notification_recipients r ON r.notification_id = n.id AND r.group_id = ? "
      "LEFT JOIN notification_reads rd ON rd.notification_id = n.id AND rd.workshop_id = ? ");
  // Without history, a notice drops out once this branch has a read row for it.
  if (!history) sql += QStringLiteral("WHERE rd.read_at IS NULL ");
  sql += QStringLiteral("ORDER BY n.id DESC LIMIT ?");
  QJsonArray out;
  // The parameters follow the placeholders: group for the recipients join, branch for the reads
  // join, then the limit.
  for (const auto& r : db.select(sql, {scope.groupId(), scope.branchId(), kInboxLimit})) {
    // A row without a read mark has a NULL read_at from the LEFT JOIN. The flag is also passed to
    // textOrNull so read_at stays null for unread notices.
    const bool read = !r.isNull(QStringLiteral("read_at"));
    out.append(
        QJsonObject{{QStringLiteral("id"), r.integer(QStringLiteral("id"))},
                    {QStringLiteral("title"), r.text(QStringLiteral("title"))},
                    {QStringLiteral("message"), r.text(QStringLiteral("message"))},
                    {QStringLiteral("sender_name"), r.text(QStringLiteral("sender_name"))},
                    {QStringLiteral("created_at"), r.text(QStringLiteral("created_at"))},
                    {QStringLiteral("is_read"), read},
                    {QStringLiteral("read_at"), json::textOrNull(r.text(QStringLiteral("read_at")), !read)}});
  }
  return out;
}

// The check and the insert share one transaction.
void dismiss(db::Db& db, const TenantScope& scope, qint64 noticeId) {
  db.transact([&] {
    // A notice that exists but was not sent to this workshop fails this lookup. It gets the same
    // 404 as an unknown id.
    if (!db.selectOne(QStringLiteral("SELECT notification_id FROM notification_recipients "
                                     "WHERE notification_id = ? AND group_id = ?"),
                      {noticeId, scope.groupId()})) {
      throw ApiError(404, QStringLiteral("الإشعار غير موجود."));
    }
    // The unique pair (notification, branch) makes a repeat dismiss a no-op: the first reader's
    // user and time are kept.
    db.exec(QStringLiteral("INSERT INTO notification_reads (notification_id, workshop_id, user_id, read_at) "
                           "VALUES (?, ?, ?, ?) ON CONFLICT (notification_id, workshop_id) DO NOTHING"),
            {noticeId, scope.branchId(), scope.userId(), clock::nowMoment()});
  });
}

}  // namespace kivo::service::notices
