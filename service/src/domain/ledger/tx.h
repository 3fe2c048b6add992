// The frame of every money operation: one write transaction, the rows it locks in the one order all
// money operations follow, and the request key that lets a retried request get its first result.
//
// Contract:
// - A Tx exists only inside a write transaction (std::logic_error otherwise); ledger::transact() opens
//   both. A Tx made while another one is alive for the same connection joins it, so the steps of one
//   operation (a payment that also creates credit) share one lock order.
// - lock(kind, id) takes the row's lock until the transaction ends (SELECT ... FOR UPDATE on
//   PostgreSQL; nothing on SQLite, whose write transaction already holds the whole database) and says
//   whether the row exists in the scope's branch. Every money operation locks in this order: the owner
//   rows (customer, supplier, employee, then the branch's workshop row), then the maintenance order,
//   then the invoice or purchase, then products; several rows of one kind by ascending id. Locking a
//   row that comes before one already locked throws std::logic_error (two requests locking in opposite
//   orders could wait for each other forever); locking a held row again costs nothing.
// - once(): with a request key, the operation runs at most once per (branch, user, operation, key).
//   The key is recorded with `INSERT ... ON CONFLICT DO NOTHING` (a concurrent request with the same key
//   waits for the first to end, never fails on a unique violation) before any row is locked (so the
//   wait can never close a circle with the row locks; std::logic_error otherwise). The same key with
//   the same body gives back the id the first request produced (`replayed`); with another body it is a
//   409 (data.code "REQUEST_KEY_REUSED"). Without a key the work simply runs.
#pragma once

#include <QJsonObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "core/api_error.h"
#include "db/database.h"
#include "domain/scope.h"

namespace kivo::service::ledger {

// Rows a money operation may lock, in the order they must be locked.
enum class LockKind { Customer = 1, Supplier, Employee, Workshop, Order, Invoice, Purchase, Product };

struct OnceResult {
  qint64 resultId = 0;
  bool replayed = false;  // true: an earlier request with this key did the work
};

class Tx {
 public:
  Tx(db::Db& db, const TenantScope& scope);
  ~Tx();
  Tx(const Tx&) = delete;
  Tx& operator=(const Tx&) = delete;

  db::Db& db() const { return db_; }
  const TenantScope& scope() const { return scope_; }

  // True when the row exists in the scope's branch (the workshop kind: the branch's own row).
  bool lock(LockKind kind, qint64 id);
  bool isLocked(LockKind kind, qint64 id) const;

  // `work` returns the id of what it produced (the payment, the entry).
  OnceResult once(const QString& operation, const QString& requestKey, const QJsonObject& body,
                  const std::function<qint64()>& work);

  struct State;

 private:
  db::Db& db_;
  TenantScope scope_;
  State* state_;
};

// 409 REQUEST_KEY_REUSED: a request key already used for a different request.
ApiError requestKeyReused();

// The hash a request key is stored with: SHA-256 of the body as compact JSON with its keys in order.
QString bodyHash(const QJsonObject& body);

// Runs `work(tx)` in one write transaction (joining the one open on `db`) with a Tx for it.
template <typename Work>
auto transact(db::Db& db, const TenantScope& scope, Work&& work) {
  using Result = std::invoke_result_t<Work, Tx&>;
  if constexpr (std::is_void_v<Result>) {
    db.transact([&] {
      Tx tx(db, scope);
      work(tx);
    });
  } else {
    std::optional<Result> out;
    db.transact([&] {
      Tx tx(db, scope);
      out.emplace(work(tx));
    });
    return std::move(*out);
  }
}

}  // namespace kivo::service::ledger
