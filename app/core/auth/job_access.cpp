/*
 * Decides, from a job word and a route path, whether a workshop user may open a screen or change
 * its data. The job is normalized first and the manager passes everything. The other three jobs
 * are looked up in two prefix tables, one for opening and one for changing.
 */
#include "core/auth/job_access.h"

#include <array>

namespace kivo::JobAccess {
namespace {

// One row per route prefix: which of the non-manager jobs are allowed. The manager is allowed everything
// before these tables are consulted.
struct PrefixRule {
  const char16_t* prefix;
  bool accountant;
  bool technician;
  bool employee;
};

// Rows are scanned in order and the first matching prefix decides, so a path that matches no row
// is refused.
constexpr std::array kOpenRules{
    PrefixRule{u"/customers", true, true, true},          PrefixRule{u"/cars", true, true, true},
    PrefixRule{u"/maintenance-orders", true, true, true}, PrefixRule{u"/employees", true, false, false},
    PrefixRule{u"/invoices", true, false, false},         PrefixRule{u"/expenses", true, false, false},
    PrefixRule{u"/purchases", true, false, false},        PrefixRule{u"/supplier-debts", true, false, false},
    PrefixRule{u"/reports", true, false, false},          PrefixRule{u"/suppliers", true, false, false},
    PrefixRule{u"/services", true, true, false},          PrefixRule{u"/products", true, true, false},
    PrefixRule{u"/roadside", false, true, true},
};

constexpr std::array kMutateRules{
    PrefixRule{u"/customers", true, false, true},          PrefixRule{u"/cars", true, false, true},
    PrefixRule{u"/maintenance-orders", false, true, true}, PrefixRule{u"/roadside", false, true, true},
    PrefixRule{u"/invoices", true, false, false},          PrefixRule{u"/expenses", true, false, false},
    PrefixRule{u"/purchases", true, false, false},         PrefixRule{u"/suppliers", true, false, false},
    PrefixRule{u"/services", true, false, false},          PrefixRule{u"/products", true, false, false},
};

// P itself or anything below it ("/cars/7"), but not "/carsx".
bool matchesPrefix(const QString& path, QStringView prefix) {
  if (!path.startsWith(prefix)) return false;
  // With the prefix "/cars", for example, "/cars" and "/cars/7" match but "/carsx" does not.
  return path.size() == prefix.size() || path.at(prefix.size()) == u'/';
}

template <std::size_t N>
bool allowedByTable(const std::array<PrefixRule, N>& rules, const QString& job, const QString& path) {
  for (const PrefixRule& rule : rules) {
    if (!matchesPrefix(path, QStringView(rule.prefix))) continue;
    if (job == accountant()) return rule.accountant;
    if (job == technician()) return rule.technician;
    if (job == employee()) return rule.employee;
    // The callers return before this for the manager, so any job other than these three is refused
    // here.
    return false;
  }
  return false;
}

}  // namespace

QString normalize(const QString& job) {
  const QString trimmed = job.trimmed();
  if (trimmed == manager() || trimmed == accountant() || trimmed == technician() || trimmed == employee()) {
    return trimmed;
  }
  // Anything else, including an empty or missing job, is treated as technician rather than
  // refused.
  return technician();
}

bool canOpen(const QString& job, const QString& path) {
  const QString normalized = normalize(job);
  if (normalized == manager()) return true;
  // Settings and the dashboard are open to every job, but only as these exact paths, not the paths
  // below them.
  if (path == u"/settings" || path == u"/dashboard") return true;
  return allowedByTable(kOpenRules, normalized, path);
}

bool canMutate(const QString& job, const QString& path) {
  const QString normalized = normalize(job);
  if (normalized == manager()) return true;
  return allowedByTable(kMutateRules, normalized, path);
}

// Every job except the manager's hides income, and an unknown job normalizes to technician, so it
// hides income too.
bool hidesIncome(const QString& job) {
  return !isManager(job);
}

bool isManager(const QString& job) {
  return normalize(job) == manager();
}

bool isAccountant(const QString& job) {
  return normalize(job) == accountant();
}

}  // namespace kivo::JobAccess
