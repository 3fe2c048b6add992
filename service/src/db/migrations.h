// Versioned schema migrations, applied at start.
//
// Contract: migrate() brings the schema to the latest version, each migration in its own transaction,
// under a lock so that several processes starting together apply each migration once. A migration is
// never edited once released; changes are new migrations appended to the list in migrations.cpp.
// Constraints added to tables that hold rows are listed with their migration: PostgreSQL adds them in
// place, SQLite rebuilds each table with them (foreign key checks off meanwhile, every reference checked
// before the commit). Either way rows that break them fail the migration, which changes nothing.
#pragma once

#include <QString>
#include <limits>

#include "db/database.h"

namespace kivo::service::db {

// `upToVersion` stops before the later migrations (tests build a database as an older release left it).
bool migrate(Db& db, QString* error, int upToVersion = std::numeric_limits<int>::max());
int latestSchemaVersion();

}  // namespace kivo::service::db
