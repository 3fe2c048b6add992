// The ledger's invariants: every stored balance (a cache) recomputed from its rows, per currency.
//
// Contract:
// - invariantRules() is the registry: one entry per rule, each a name and a check over the whole
//   database (all branches) that returns the rows breaking it. A resource that keeps a stored
//   figure adds its rule to the list in invariants.cpp (invoice paid = Σ allocations, product
//   quantity = Σ stock movements, cashbox = Σ entries, purchase paid = Σ supplier payments, ...).
// - checkInvariants() runs every rule and returns all violations; none means every stored figure
//   equals what its rows give. It only reads, and is meant for tests after each money scenario and
//   for maintenance.
#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "db/database.h"

namespace kivo::service::ledger {

struct Violation {
  QString rule;    // the rule's name
  QString table;   // the table of the row concerned
  QString row;     // which row: "workshop_id=3 customer_id=7 currency=usd", "id=12"
  QString detail;  // what is wrong: "stored 12.50, rows give 10.00"
};

struct InvariantRule {
  QString name;
  std::function<std::vector<Violation>(db::Db&)> check;
};

const std::vector<InvariantRule>& invariantRules();
std::vector<Violation> checkInvariants(db::Db& db);
// One line for a log or a test failure.
QString describe(const Violation& v);

}  // namespace kivo::service::ledger
