/*
 * Runs the ledger's invariant checker over the database and turns its findings into a gtest
 * result: success when none, otherwise a count then each violation described.
 */
#include "ledger_checks.h"

#include "domain/ledger/invariants.h"

namespace kivo::test {

::testing::AssertionResult ledgerConsistent(kivo::service::db::Db& db) {
  const auto violations = kivo::service::ledger::checkInvariants(db);
  if (violations.empty()) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  failure << violations.size() << " ledger violation(s):";
  for (const auto& v : violations) failure << "\n  " << kivo::service::ledger::describe(v).toStdString();
  return failure;
}

}  // namespace kivo::test
