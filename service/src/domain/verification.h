// Browser verification tickets: the 428 step of a risky sign-in.
//
// Contract:
// - create() makes a ticket bound to one account key, expiring after the policy's lifetime. The
//   ticket (in the page address) and the poll secret (known only to the program that signs in) are
//   returned once; only their hashes are stored.
// - The page confirms a pending ticket (confirm); the program polls with ticket + poll secret
//   (isVerified); the next sign-in consumes it (consume), which succeeds once, only for a verified,
//   unexpired ticket of the same account presented with its poll secret.
#pragma once

#include <QString>
#include <optional>

#include "db/database.h"
#include "domain/context.h"

namespace kivo::service::verification {

struct NewTicket {
  QString ticket;
  QString pollSecret;
};

NewTicket create(db::Db& db, const SecurityPolicy& policy, const QString& accountKey);

enum class PageState { Invalid, Pending, Verified };
PageState pageState(db::Db& db, const QString& ticket);
// Marks a pending, unexpired ticket verified; false when there is none.
bool confirm(db::Db& db, const QString& ticket);
// The anti-forgery value the page embeds in its form: derived from the ticket, so only a holder of
// the page address can produce it.
QString formToken(const QString& ticket);

// nullopt: no such ticket, a wrong poll secret, or expired.
std::optional<bool> isVerified(db::Db& db, const QString& ticket, const QString& pollSecret);
bool consume(db::Db& db, const QString& ticket, const QString& pollSecret, const QString& accountKey);

}  // namespace kivo::service::verification
