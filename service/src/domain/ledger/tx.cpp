/*
 * Implements the money-operation frame: every Tx on one connection of a thread shares a State from
 * openWork. The State records the locks taken, in order, and whether a request key was claimed.
 * lock() checks the ascending (kind, id) order against the last held lock before running the
 * locking select. once() records a request key before any lock, so a retried request gets back the
 * first result id.
 */
#include "domain/ledger/tx.h"

#include <QJsonDocument>
#include <iterator>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/api_error.h"
#include "core/clock.h"
#include "core/crypto.h"

namespace kivo::service::ledger {

struct Tx::State {
  // How many live Tx share this State; the last one to be destroyed removes it.
  int users = 0;
  std::vector<std::pair<int, qint64>> held;  // (kind, id), ascending: the order they were taken
  // Shared by joined Tx, so one operation claims at most one key across all its steps.
  bool keyClaimed = false;
};

namespace {

// The money work open on each connection of this thread.
thread_local std::unordered_map<const db::Db*, std::unique_ptr<Tx::State>> openWork;

// Per kind, by its number: a name for messages and its table (fixed texts, never from input).
struct KindInfo {
  const char* name;
  const char* table;
};
// Indexed by the LockKind number, so the entries must follow the enum's order; slot 0 is the
// fallback for a number out of range.
constexpr KindInfo kKinds[] = {{"?", ""},
                               {"customer", "customers"},
                               {"supplier", "suppliers"},
                               {"employee", "employees"},
                               {"workshop", "workshops"},
                               {"order", "maintenance_orders"},
                               {"invoice", "invoices"},
                               {"purchase", "purchases"},
                               {"product", "products"}};

const KindInfo& info(int kind) {
  return kind >= 1 && kind < static_cast<int>(std::size(kKinds)) ? kKinds[kind] : kKinds[0];
}

// The workshop kind is the branch's own row; every other kind is a row of the branch.
QString lockSql(LockKind kind, db::Engine engine) {
  // For the workshop kind, lock() binds (id, branch), so a row is found only when the requested id
  // is the scope's own branch.
  const QString where = kind == LockKind::Workshop ? QStringLiteral(" WHERE id = ? AND id = ?")
                                                   : QStringLiteral(" WHERE workshop_id = ? AND id = ?");
  return QStringLiteral("SELECT id FROM ") + QLatin1String(info(static_cast<int>(kind)).table) + where +
         db::dialect::forUpdate(engine);
}

}  // namespace

Tx::Tx(db::Db& db, const TenantScope& scope) : db_(db), scope_(scope) {
  if (!db.inTransaction()) throw std::logic_error("money work outside a write transaction");
  // Keyed by the connection's address: a Tx built while another is alive on the same Db joins its
  // State instead of starting an empty lock list.
  auto& slot = openWork[&db];
  if (!slot) slot = std::make_unique<State>();
  state_ = slot.get();
  ++state_->users;
}

Tx::~Tx() {
  if (--state_->users == 0) openWork.erase(&db_);
}

bool Tx::isLocked(LockKind kind, qint64 id) const {
  const std::pair<int, qint64> key{static_cast<int>(kind), id};
  for (const auto& h : state_->held) {
    if (h == key) return true;
  }
  return false;
}

bool Tx::lock(LockKind kind, qint64 id) {
  if (isLocked(kind, id)) return true;
  const std::pair<int, qint64> key{static_cast<int>(kind), id};
  // Pairs compare by kind, then id: after (Product, 5) is held, locking (Purchase, 9) or (Product,
  // 3) throws, while (Product, 7) proceeds.
  if (!state_->held.empty() && key < state_->held.back()) {
    const auto& last = state_->held.back();
    throw std::logic_error(std::string("money rows locked out of order: ") + info(key.first).name + " " +
                           std::to_string(id) + " after " + info(last.first).name + " " +
                           std::to_string(last.second));
  }
  const qint64 owner = kind == LockKind::Workshop ? id : scope_.branchId();
  const qint64 target = kind == LockKind::Workshop ? scope_.branchId() : id;
  // A row that is not found is not recorded as held, so a later lock of it queries again.
  if (!db_.selectOne(lockSql(kind, db_.engine()), {owner, target})) return false;
  state_->held.push_back(key);
  return true;
}

ApiError requestKeyReused() {
  return ApiError(409,
                  QStringLiteral("استُخدم مفتاح هذا الطلب من قبل لطلب مختلف. أعد فتح النموذج وحاول مرة أخرى."),
                  QJsonObject{{QStringLiteral("code"), QStringLiteral("REQUEST_KEY_REUSED")}});
}

QString bodyHash(const QJsonObject& body) {
  // QJsonObject keeps its keys sorted, so the compact text is the same for the same content.
  return crypto::sha256Hex(QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)));
}

OnceResult Tx::once(const QString& operation, const QString& requestKey, const QJsonObject& body,
                    const std::function<qint64()>& work) {
  const QString key = requestKey.trimmed();
  if (key.isEmpty()) return {work(), false};
  if (!state_->held.empty()) throw std::logic_error("request key claimed after a row lock");
  if (state_->keyClaimed) throw std::logic_error("a second request key in one money operation");
  if (scope_.userId() <= 0) throw std::logic_error("request key without a user");
  if (key.size() > 200) {
    throw ApiError::invalidField(QStringLiteral("request_key"),
                                 QStringLiteral("مفتاح الطلب أطول من المسموح."));
  }
  state_->keyClaimed = true;
  const QString hash = bodyHash(body);
  const QVariantList owner{scope_.branchId(), scope_.userId(), operation, key};
  const qint64 inserted = db_.exec(
      QStringLiteral("INSERT INTO request_keys (workshop_id, user_id, operation, request_key, body_hash, "
                     "created_at) VALUES (?, ?, ?, ?, ?, ?) "
                     "ON CONFLICT (workshop_id, user_id, operation, request_key) DO NOTHING"),
      owner + QVariantList{hash, clock::nowMoment()});
  // 1 means this request owns the key: the work runs, and its id is stored with the key in the
  // same transaction.
  if (inserted == 1) {
    const qint64 id = work();
    db_.exec(QStringLiteral("UPDATE request_keys SET result_id = ? WHERE workshop_id = ? AND user_id = ? AND "
                            "operation = ? AND request_key = ?"),
             QVariantList{id} + owner);
    return {id, false};
  }
  // The insert did nothing, so the key was stored earlier; the stored body hash decides between a
  // replay and a 409.
  const auto row = db_.selectOne(QStringLiteral("SELECT body_hash, result_id FROM request_keys WHERE "
                                                "workshop_id = ? AND user_id = ? AND operation = ? AND "
                                                "request_key = ?"),
                                 owner);
  if (!row) throw std::logic_error("request key neither inserted nor found");
  if (row->text(QStringLiteral("body_hash")) != hash) {
    throw requestKeyReused();
  }
  if (row->isNull(QStringLiteral("result_id"))) throw std::logic_error("request key without its result");
  return {row->integer(QStringLiteral("result_id")), true};
}

}  // namespace kivo::service::ledger
