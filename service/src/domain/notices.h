// Notices from the platform operator to workshops, and each branch's inbox.
//
// Contract:
// - send() reaches the chosen workshops (head offices; 422 on `workshop_ids` when one does not exist)
//   or, with allWorkshops, every workshop that is not archived at that moment. The recipients are fixed
//   when the notice is sent. Returns the notice's id and the number of workshops reached.
// - A notice to a workshop shows in the inbox of every branch of it; each branch keeps its own read
//   state (one branch reading it leaves it unread in the others).
// - inbox(): the branch's notices, newest first (at most 200): id, title, message, sender_name,
//   created_at, is_read (boolean), read_at (moment or null); only unread ones unless history.
// - dismiss() marks a notice read for the branch (again: no change); a notice not addressed to the
//   branch's workshop is answered like a missing one (404).
// - log(): the sent notices, newest first (at most 100): id, title, message, sender_name, created_at,
//   all_workshops, sent (number of workshops), workshop_name (the workshops' names, or a phrase for
//   all workshops).
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <vector>

#include "db/database.h"
#include "domain/scope.h"

namespace kivo::service::notices {

struct NewNotice {
  QString title;
  QString message;
  bool allWorkshops = false;
  std::vector<qint64> workshopIds;
};

struct Sent {
  qint64 id = 0;
  int workshops = 0;
};

Sent send(db::Db& db, const PlatformScope& scope, const NewNotice& notice);
QJsonArray log(db::Db& db, const PlatformScope& scope);
QJsonArray inbox(db::Db& db, const TenantScope& scope, bool history);
void dismiss(db::Db& db, const TenantScope& scope, qint64 noticeId);

}  // namespace kivo::service::notices
