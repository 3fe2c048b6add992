// Versioned schema migrations, applied at start.
//
// Contract: migrate() brings the schema to the latest version, each migration in its own transaction,
// under a lock so that several processes starting together apply each migration once. A migration is
// never edited once released; changes are new migrations appended to the list in migrations.cpp.
#pragma once

#include <QString>

#include "db/database.h"

namespace kivo::service::db {

bool migrate(Db& db, QString* error);
int latestSchemaVersion();

}  // namespace kivo::service::db
