// kivo-check-ledger DATABASE_URL: runs every rule of the ledger's invariant checker over the whole
// database and prints each violation; exit 0 when there is none, 1 when there are, 2 on bad usage.
// Reads only.
#include <QCoreApplication>
#include <cstdio>

#include "db/database.h"
#include "domain/ledger/invariants.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // Qt Sql needs an application object for its driver plug-ins
  if (argc != 2) {
    std::fputs("usage: kivo-check-ledger DATABASE_URL (sqlite:///path.db or postgresql://...)\n", stderr);
    return 2;
  }
  QString error;
  auto database = kivo::service::db::Database::open(argv[1], &error);
  if (!database) {
    std::fprintf(stderr, "kivo-check-ledger: %s\n", error.toUtf8().constData());
    return 2;
  }
  const auto violations = kivo::service::ledger::checkInvariants(database->local());
  for (const auto& v : violations)
    std::printf("%s\n", kivo::service::ledger::describe(v).toUtf8().constData());
  std::printf("%zu ledger violation(s)\n", violations.size());
  database->releaseLocal();
  return violations.empty() ? 0 : 1;
}
