// Demonstration maintenance work for `--demo`: in every branch three and a half weeks of orders in each of
// the seven statuses, with technicians, services, parts from stock and maintenance codes; invoices paid,
// partly paid and unpaid, a later customer payment, a car delivered with a balance by the manager, and a
// customer holding credit from a discount granted after paying. Everything goes through the orders,
// invoices and customer payments functions, so stock, cashbox, credit and invoices agree with their rows.
#pragma once

#include "db/database.h"

namespace kivo::service::demo {

// Seeds every branch that exists (called once the catalogs and the staff are in place).
void seedOrders(db::Db& db);

}  // namespace kivo::service::demo
