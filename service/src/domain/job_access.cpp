/*
 * Decides which staff job may open, and which may change records under, each service route. Two
 * constant tables map route prefixes to per-job flags. canOpen and canMutate first reduce the job
 * word with normalize and let the manager through outright. Otherwise they scan their table with
 * allowed, where the first rule whose prefix matches the path decides, and a path that no rule
 * matches is refused.
 */
#include "domain/job_access.h"

#include <array>

namespace kivo::service::jobs {
namespace {

// One row of a table: a route prefix and, for each job, whether that job is let through under it.
struct Rule {
  const char16_t* prefix;
  bool manager, accountant, technician, employee;
};

// Routes each job may open.
constexpr std::array kOpen = {
    Rule{u"/customers", true, true, true, true},          Rule{u"/cars", true, true, true, true},
    Rule{u"/maintenance-orders", true, true, true, true}, Rule{u"/employees", true, true, false, false},
    Rule{u"/invoices", true, true, false, false},         Rule{u"/expenses", true, true, false, false},
    Rule{u"/purchases", true, true, false, false},        Rule{u"/supplier-debts", true, true, false, false},
    Rule{u"/reports", true, true, false, false},          Rule{u"/suppliers", true, true, false, false},
    Rule{u"/services", true, true, true, false},          Rule{u"/products", true, true, true, false},
    Rule{u"/roadside", true, false, true, true},
};

// Routes under which each job may create, change or delete.
constexpr std::array kMutate = {
    Rule{u"/customers", true, true, false, true},          Rule{u"/cars", true, true, false, true},
    Rule{u"/maintenance-orders", true, false, true, true}, Rule{u"/roadside", true, false, true, true},
    Rule{u"/invoices", true, true, false, false},          Rule{u"/expenses", true, true, false, false},
    Rule{u"/purchases", true, true, false, false},         Rule{u"/suppliers", true, true, false, false},
    Rule{u"/services", true, true, false, false},          Rule{u"/products", true, true, false, false},
};

// Matches on whole path segments. With the prefix /cars, both /cars and /cars/12 match, but /carsx
// does not, because the character right after the prefix must be a slash.
bool matches(QStringView path, QStringView prefix) {
  return path == prefix ||
         (path.startsWith(prefix) && path.size() > prefix.size() && path[prefix.size()] == u'/');
}

// The rules are scanned in table order and the first matching prefix decides. The job must already
// be normalized, since every job other than accountant and employee reads the technician column.
template <typename Rules>
bool allowed(const Rules& rules, const QString& job, QStringView path) {
  for (const Rule& r : rules) {
    if (!matches(path, QStringView(r.prefix))) continue;
    if (job == kAccountant) return r.accountant;
    if (job == kEmployee) return r.employee;
    return r.technician;
  }
  return false;
}

}  // namespace

// Trimming comes first, so padded spaces around one of the four words still count as that word. An
// unrecognised or empty job falls to the technician instead of being refused.
QString normalize(QStringView job) {
  const QString j = job.trimmed().toString();
  if (j == kManager || j == kAccountant || j == kTechnician || j == kEmployee) return j;
  return kTechnician;
}

// Uses the same trimming and the same four words as normalize, but reports a miss instead of
// mapping it to the technician.
bool isKnownJob(QStringView job) {
  const QString j = job.trimmed().toString();
  return j == kManager || j == kAccountant || j == kTechnician || j == kEmployee;
}

bool isManager(QStringView job) {
  return normalize(job) == kManager;
}

bool canOpen(QStringView job, QStringView path) {
  const QString j = normalize(job);
  if (j == kManager) return true;
  // These two paths are open to every job only as exact paths. A path below them, such as
  // /settings/x, goes on to the table, where no rule covers it.
  if (path == u"/settings" || path == u"/dashboard") return true;
  return allowed(kOpen, j, path);
}

// Unlike canOpen, no path is open to every job here. For example, an accountant may open
// /maintenance-orders but is refused changes under it by kMutate.
bool canMutate(QStringView job, QStringView path) {
  const QString j = normalize(job);
  if (j == kManager) return true;
  return allowed(kMutate, j, path);
}

}  // namespace kivo::service::jobs
