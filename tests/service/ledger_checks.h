// The money invariants as a test check: every money test calls it after each scenario, so a stored
// balance that drifted from its rows fails the test that caused it.
#pragma once

#include <gtest/gtest.h>

#include "db/database.h"

namespace kivo::test {

// Success when no rule of the ledger's invariant checker finds a violation; otherwise every
// violation, one per line.
::testing::AssertionResult ledgerConsistent(kivo::service::db::Db& db);

}  // namespace kivo::test

#define EXPECT_LEDGER_CONSISTENT(db) EXPECT_TRUE(::kivo::test::ledgerConsistent(db))
