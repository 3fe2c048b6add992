#include "db/migrations.h"

#include <QStringList>
#include <algorithm>
#include <utility>
#include <vector>

#include "core/clock.h"

namespace kivo::service::db {
namespace {

// A constraint added to a table that already holds rows. PostgreSQL adds it in place and checks the
// rows; SQLite cannot add constraints, so the table is rebuilt with it (see rebuildWithConstraints).
struct Constraint {
  const char* table;
  const char* name;
  const char* definition;  // "FOREIGN KEY (workshop_id, customer_id) REFERENCES customers (workshop_id, id)"
};

struct Migration {
  int version;
  std::vector<const char*> statements;    // portable SQL; "{{id}}" is the engine's id column
  std::vector<Constraint> constraints{};  // added after the statements
};

// Moments are UTC texts, dates "YYYY-MM-DD", money BIGINT minor units beside a currency, flags 0/1.
const std::vector<Migration>& migrations() {
  static const std::vector<Migration> list = {
      {1,
       {
           R"(CREATE TABLE platform_state (
                id INTEGER PRIMARY KEY CHECK (id = 1),
                setup_at TEXT NOT NULL))",

           R"(CREATE TABLE plans (
                id {{id}},
                code TEXT NOT NULL UNIQUE,
                name TEXT NOT NULL,
                audience TEXT NOT NULL DEFAULT '',
                price_minor BIGINT NOT NULL,
                currency TEXT NOT NULL DEFAULT 'usd',
                features TEXT NOT NULL DEFAULT '[]',
                is_active INTEGER NOT NULL DEFAULT 1,
                sort_order INTEGER NOT NULL DEFAULT 0))",

           R"(CREATE TABLE workshops (
                id {{id}},
                group_id BIGINT REFERENCES workshops(id),
                is_hq INTEGER NOT NULL DEFAULT 1,
                name TEXT NOT NULL,
                slug TEXT NOT NULL,
                slug_key TEXT NOT NULL UNIQUE,
                owner_name TEXT,
                phone TEXT,
                email TEXT,
                currency TEXT NOT NULL DEFAULT 'syp',
                access_status TEXT NOT NULL DEFAULT 'active',
                is_archived INTEGER NOT NULL DEFAULT 0,
                created_at TEXT NOT NULL,
                updated_at TEXT NOT NULL))",
           "CREATE INDEX workshops_group ON workshops (group_id)",

           R"(CREATE TABLE subscriptions (
                id {{id}},
                workshop_id BIGINT NOT NULL UNIQUE REFERENCES workshops(id),
                plan_id BIGINT REFERENCES plans(id),
                start_date TEXT NOT NULL,
                end_date TEXT NOT NULL,
                amount_minor BIGINT NOT NULL DEFAULT 0,
                discount_minor BIGINT NOT NULL DEFAULT 0,
                paid_minor BIGINT NOT NULL DEFAULT 0,
                currency TEXT NOT NULL DEFAULT 'usd',
                status TEXT NOT NULL DEFAULT 'active',
                version BIGINT NOT NULL DEFAULT 1,
                created_at TEXT NOT NULL,
                updated_at TEXT NOT NULL))",

           R"(CREATE TABLE users (
                id {{id}},
                role TEXT NOT NULL,
                job_role TEXT,
                group_id BIGINT REFERENCES workshops(id),
                workshop_id BIGINT REFERENCES workshops(id),
                login_scope BIGINT NOT NULL,
                name TEXT NOT NULL,
                username TEXT NOT NULL,
                username_key TEXT NOT NULL,
                email TEXT,
                password_hash TEXT NOT NULL,
                is_active INTEGER NOT NULL DEFAULT 1,
                created_at TEXT NOT NULL,
                updated_at TEXT NOT NULL,
                last_login_at TEXT))",
           "CREATE UNIQUE INDEX users_login ON users (login_scope, username_key)",
           "CREATE INDEX users_group ON users (group_id)",

           R"(CREATE TABLE customers (
                id {{id}},
                workshop_id BIGINT NOT NULL REFERENCES workshops(id),
                full_name TEXT NOT NULL,
                phone TEXT,
                phone_key TEXT,
                created_at TEXT NOT NULL,
                updated_at TEXT NOT NULL))",
           "CREATE INDEX customers_workshop ON customers (workshop_id, phone_key)",

           R"(CREATE TABLE cars (
                id {{id}},
                workshop_id BIGINT NOT NULL REFERENCES workshops(id),
                customer_id BIGINT NOT NULL REFERENCES customers(id),
                plate_number TEXT NOT NULL,
                plate_key TEXT NOT NULL,
                brand TEXT,
                model TEXT,
                year TEXT,
                color TEXT,
                vin TEXT,
                created_at TEXT NOT NULL,
                updated_at TEXT NOT NULL))",
           "CREATE INDEX cars_plate ON cars (workshop_id, plate_key)",
           "CREATE INDEX cars_customer ON cars (customer_id)",

           R"(CREATE TABLE sessions (
                id {{id}},
                token_hash TEXT NOT NULL UNIQUE,
                kind TEXT NOT NULL,
                user_id BIGINT REFERENCES users(id),
                customer_id BIGINT REFERENCES customers(id),
                car_id BIGINT REFERENCES cars(id),
                workshop_id BIGINT REFERENCES workshops(id),
                created_at TEXT NOT NULL,
                expires_at TEXT NOT NULL,
                revoked_at TEXT))",
           "CREATE INDEX sessions_user ON sessions (user_id)",

           R"(CREATE TABLE mfa_secrets (
                user_id BIGINT PRIMARY KEY REFERENCES users(id),
                sealed_secret TEXT NOT NULL,
                enabled INTEGER NOT NULL DEFAULT 0,
                last_step BIGINT NOT NULL DEFAULT 0,
                created_at TEXT NOT NULL,
                enabled_at TEXT))",

           R"(CREATE TABLE mfa_recovery_codes (
                id {{id}},
                user_id BIGINT NOT NULL REFERENCES users(id),
                code_hash TEXT NOT NULL,
                used_at TEXT,
                created_at TEXT NOT NULL))",
           "CREATE UNIQUE INDEX mfa_recovery_codes_hash ON mfa_recovery_codes (user_id, code_hash)",

           R"(CREATE TABLE login_challenges (
                id {{id}},
                challenge_hash TEXT NOT NULL UNIQUE,
                user_id BIGINT NOT NULL REFERENCES users(id),
                workshop_id BIGINT REFERENCES workshops(id),
                attempts INTEGER NOT NULL DEFAULT 0,
                expires_at TEXT NOT NULL,
                consumed_at TEXT,
                created_at TEXT NOT NULL))",

           R"(CREATE TABLE verification_tickets (
                id {{id}},
                ticket_hash TEXT NOT NULL UNIQUE,
                poll_secret_hash TEXT NOT NULL,
                account_key TEXT NOT NULL,
                verified_at TEXT,
                consumed_at TEXT,
                expires_at TEXT NOT NULL,
                created_at TEXT NOT NULL))",

           R"(CREATE TABLE login_throttle (
                throttle_key TEXT PRIMARY KEY,
                failures INTEGER NOT NULL,
                window_started_at TEXT NOT NULL))",

           R"(CREATE TABLE push_subscriptions (
                id {{id}},
                endpoint TEXT NOT NULL UNIQUE,
                owner_kind TEXT NOT NULL,
                user_id BIGINT REFERENCES users(id),
                customer_id BIGINT REFERENCES customers(id),
                workshop_id BIGINT REFERENCES workshops(id),
                subscription TEXT NOT NULL,
                created_at TEXT NOT NULL,
                updated_at TEXT NOT NULL))",

           R"(CREATE TABLE portal_settings (
                workshop_id BIGINT PRIMARY KEY REFERENCES workshops(id),
                customer_show_prices INTEGER NOT NULL DEFAULT 0,
                show_mechanic_phone INTEGER NOT NULL DEFAULT 0,
                roadside_is_free INTEGER NOT NULL DEFAULT 1,
                roadside_fee_minor BIGINT NOT NULL DEFAULT 0,
                roadside_travel_fee_minor BIGINT NOT NULL DEFAULT 0,
                roadside_per_km_minor BIGINT NOT NULL DEFAULT 0,
                roadside_extra_fee_minor BIGINT NOT NULL DEFAULT 0,
                updated_at TEXT NOT NULL))",

           // Plans offered to workshops; prices in US cents per month.
           R"(INSERT INTO plans (code, name, audience, price_minor, currency, features, sort_order) VALUES
                ('starter', 'الخطة الأساسية', 'ورشة صغيرة', 1500, 'usd',
                 '["العملاء والسيارات","أوامر الصيانة والفواتير","بوابة العميل"]', 1),
                ('professional', 'الخطة الاحترافية', 'مركز صيانة', 3000, 'usd',
                 '["كل ما في الأساسية","المخزون والمشتريات والموردون","الموظفون والرواتب","التقارير المالية"]', 2),
                ('business', 'خطة الأعمال', 'مراكز متعددة الفروع', 6000, 'usd',
                 '["كل ما في الاحترافية","فروع متعددة","تقارير على مستوى المجموعة"]', 3))",
       }},
      {2,
       {
           // The currency of the roadside fees beside their amounts (NULL: never set, all zero).
           "ALTER TABLE portal_settings ADD COLUMN roadside_currency TEXT",
       }},
      {3,
       {
           // The customer and car files: contact data, the for-sale flag, and a phone and a plate
           // that are unique per branch (compared in their normalised *_key form).
           "ALTER TABLE customers ADD COLUMN address TEXT",
           "ALTER TABLE customers ADD COLUMN email TEXT",
           "ALTER TABLE cars ADD COLUMN is_for_sale INTEGER NOT NULL DEFAULT 0",
           "DROP INDEX customers_workshop",
           "CREATE UNIQUE INDEX customers_phone ON customers (workshop_id, phone_key)",
           "DROP INDEX cars_plate",
           "CREATE UNIQUE INDEX cars_plate ON cars (workshop_id, plate_key)",
           "CREATE INDEX sessions_customer ON sessions (customer_id)",
           "CREATE INDEX sessions_car ON sessions (car_id)",
           "CREATE INDEX push_subscriptions_customer ON push_subscriptions (customer_id)",
       }},
      {4,
       {
           // Notices of the platform operator to workshops. A notice reaches workshop groups (the
           // recipients, fixed when it is sent); each branch of a group keeps its own read state.
           R"(CREATE TABLE notifications (
                id {{id}},
                title TEXT NOT NULL,
                message TEXT NOT NULL,
                all_workshops INTEGER NOT NULL DEFAULT 0,
                sender_id BIGINT REFERENCES users(id),
                sender_name TEXT NOT NULL,
                created_at TEXT NOT NULL))",
           R"(CREATE TABLE notification_recipients (
                notification_id BIGINT NOT NULL REFERENCES notifications(id),
                group_id BIGINT NOT NULL REFERENCES workshops(id),
                PRIMARY KEY (notification_id, group_id)))",
           "CREATE INDEX notification_recipients_group ON notification_recipients (group_id, "
           "notification_id)",
           R"(CREATE TABLE notification_reads (
                notification_id BIGINT NOT NULL REFERENCES notifications(id),
                workshop_id BIGINT NOT NULL REFERENCES workshops(id),
                user_id BIGINT REFERENCES users(id),
                read_at TEXT NOT NULL,
                PRIMARY KEY (notification_id, workshop_id)))",
       }},
      {6,
       {
           // Branches apart in the database itself: a row that points at a branch's row names its own
           // branch beside the id, and the pair must exist, so even a query that forgot the scope
           // cannot tie a row to another branch. The parents get a unique (branch, id) key for that.
           "CREATE UNIQUE INDEX customers_branch_id ON customers (workshop_id, id)",
           "CREATE UNIQUE INDEX cars_branch_id ON cars (workshop_id, id)",
           "CREATE UNIQUE INDEX workshops_group_id ON workshops (group_id, id)",
       },
       {
           {"cars", "cars_customer_branch",
            "FOREIGN KEY (workshop_id, customer_id) REFERENCES customers (workshop_id, id)"},
           // Portal sessions follow one customer's car in one branch; staff sessions leave both NULL,
           // which the keys do not check.
           {"sessions", "sessions_customer_branch",
            "FOREIGN KEY (workshop_id, customer_id) REFERENCES customers (workshop_id, id)"},
           {"sessions", "sessions_car_branch",
            "FOREIGN KEY (workshop_id, car_id) REFERENCES cars (workshop_id, id)"},
           {"push_subscriptions", "push_subscriptions_customer_branch",
            "FOREIGN KEY (workshop_id, customer_id) REFERENCES customers (workshop_id, id)"},
           // A staff member's home branch lies in their own group (the operator has neither).
           {"users", "users_branch_group",
            "FOREIGN KEY (group_id, workshop_id) REFERENCES workshops (group_id, id)"},
       }},
      {7,
       {
           // The ledger. Kinds of rows a money movement comes from: a later kind is one INSERT here.
           R"(CREATE TABLE money_source_types (
                code TEXT PRIMARY KEY CHECK (length(code) BETWEEN 1 AND 40)))",
           "INSERT INTO money_source_types (code) VALUES ('customer_payment'), ('invoice')",

           // Customer credit: one signed row per movement (+ created, − used or reversed). A row is
           // never changed or deleted; a reversal is a new row pointing at the one it cancels.
           R"(CREATE TABLE customer_credit_entries (
                id {{id}},
                workshop_id BIGINT NOT NULL REFERENCES workshops(id),
                customer_id BIGINT NOT NULL,
                currency TEXT NOT NULL CHECK (currency IN ('syp', 'usd')),
                amount_minor BIGINT NOT NULL CHECK (amount_minor <> 0),
                source_type TEXT NOT NULL REFERENCES money_source_types(code),
                source_id BIGINT NOT NULL CHECK (source_id > 0),
                reverses_id BIGINT REFERENCES customer_credit_entries(id),
                created_by BIGINT REFERENCES users(id),
                created_at TEXT NOT NULL,
                FOREIGN KEY (workshop_id, customer_id) REFERENCES customers (workshop_id, id)))",
           "CREATE INDEX customer_credit_entries_customer ON customer_credit_entries "
           "(workshop_id, customer_id, currency)",
           "CREATE INDEX customer_credit_entries_source ON customer_credit_entries "
           "(workshop_id, source_type, source_id)",
           "CREATE UNIQUE INDEX customer_credit_entries_reversal ON customer_credit_entries (reverses_id)",

           // The stored credit per customer and currency: a cache of the sum of its entries, changed
           // in the same transaction as they are; `version` grows with every change.
           R"(CREATE TABLE customer_credit_balances (
                workshop_id BIGINT NOT NULL REFERENCES workshops(id),
                customer_id BIGINT NOT NULL,
                currency TEXT NOT NULL CHECK (currency IN ('syp', 'usd')),
                balance_minor BIGINT NOT NULL CHECK (balance_minor >= 0),
                version BIGINT NOT NULL CHECK (version >= 1),
                updated_at TEXT NOT NULL,
                PRIMARY KEY (workshop_id, customer_id, currency),
                FOREIGN KEY (workshop_id, customer_id) REFERENCES customers (workshop_id, id)))",

           // Retried requests: one row per (branch, user, operation, key) with the hash of the body
           // and the id of what the first request produced.
           R"(CREATE TABLE request_keys (
                id {{id}},
                workshop_id BIGINT NOT NULL REFERENCES workshops(id),
                user_id BIGINT NOT NULL REFERENCES users(id),
                operation TEXT NOT NULL CHECK (length(operation) BETWEEN 1 AND 60),
                request_key TEXT NOT NULL CHECK (length(request_key) BETWEEN 1 AND 200),
                body_hash TEXT NOT NULL CHECK (length(body_hash) = 64),
                result_id BIGINT,
                created_at TEXT NOT NULL))",
           "CREATE UNIQUE INDEX request_keys_owner ON request_keys "
           "(workshop_id, user_id, operation, request_key)",
       }},
      {8,
       {
           // The catalog, stock, purchasing, expenses and the cashbox. Catalog rows and suppliers are
           // retired (deleted_at), never removed: purchases, returns and stock movements keep pointing
           // at them, and a product still shows the supplier it was bought from.
           R"(INSERT INTO money_source_types (code) VALUES ('purchase'), ('supplier_payment'),
                ('supplier_return'), ('expense'), ('stock_count'), ('order_product'))",

           R"(CREATE TABLE services (
                id {{id}},
                workshop_id BIGINT NOT NULL REFERENCES workshops(id),
                name TEXT NOT NULL,
                description TEXT,
                currency TEXT NOT NULL CHECK (currency IN ('syp', 'usd')),
                price_minor BIGINT NOT NULL CHECK (price_minor >= 0),
                deleted_at TEXT,
                created_at TEXT NOT NULL,
                updated_at TEXT NOT NULL))",
           "CREATE UNIQUE INDEX services_branch_id ON services (workshop_id, id)",

           R"(CREATE TABLE suppliers (
                id {{id}},
                workshop_id BIGINT NOT NULL REFERENCES workshops(id),
                name TEXT NOT NULL,
                phone TEXT,
                address TEXT,
                deleted_at TEXT,
                created_at TEXT NOT NULL,
                updated_at TEXT NOT NULL))",
           "CREATE UNIQUE INDEX suppliers_branch_id ON suppliers (workshop_id, id)",

           // quantity_milli is a cache of the product's stock movements (thousandths); it never goes
           // below zero. `version` grows with every change of the row.
           R"(CREATE TABLE products (
                id {{id}},
                workshop_id BIGINT NOT NULL REFERENCES workshops(id),
                supplier_id BIGINT,
                name TEXT NOT NULL,
                category TEXT,
                quantity_milli BIGINT NOT NULL CHECK (quantity_milli >= 0),
                currency TEXT NOT NULL CHECK (currency IN ('syp', 'usd')),
                purchase_price_minor BIGINT NOT NULL CHECK (purchase_price_minor >= 0),
                selling_price_minor BIGINT NOT NULL CHECK (selling_price_minor >= 0),
                version BIGINT NOT NULL CHECK (version >= 1),
                deleted_at TEXT,
                created_at TEXT NOT NULL,
                updated_at TEXT NOT NULL,
                FOREIGN KEY (workshop_id, supplier_id) REFERENCES suppliers (workshop_id, id)))",
           "CREATE UNIQUE INDEX products_branch_id ON products (workshop_id, id)",
           "CREATE INDEX products_supplier ON products (workshop_id, supplier_id)",

           // One signed row per change of a product's stock, with what caused it; a reversal is a new
           // row of the opposite quantity pointing at the one it cancels.
           R"(CREATE TABLE stock_movements (
                id {{id}},
                workshop_id BIGINT NOT NULL REFERENCES workshops(id),
                product_id BIGINT NOT NULL,
                quantity_milli BIGINT NOT NULL CHECK (quantity_milli <> 0),
                source_type TEXT NOT NULL REFERENCES money_source_types(code),
                source_id BIGINT NOT NULL CHECK (source_id > 0),
                reverses_id BIGINT REFERENCES stock_movements(id),
                created_by BIGINT REFERENCES users(id),
                created_at TEXT NOT NULL,
                FOREIGN KEY (workshop_id, product_id) REFERENCES products (workshop_id, id)))",
           "CREATE INDEX stock_movements_product ON stock_movements (workshop_id, product_id)",
           "CREATE INDEX stock_movements_source ON stock_movements (workshop_id, source_type, source_id)",
           "CREATE UNIQUE INDEX stock_movements_reversal ON stock_movements (reverses_id)",

           // A purchase: stock bought from a supplier, or on the market (supplier_id NULL). total is
           // the sum of its lines; paid and returned are caches of its active supplier payments and
           // return settlements; what remains is total - paid - returned.
           R"(CREATE TABLE purchases (
                id {{id}},
                workshop_id BIGINT NOT NULL REFERENCES workshops(id),
                supplier_id BIGINT,
                purchase_date TEXT NOT NULL,
                currency TEXT NOT NULL CHECK (currency IN ('syp', 'usd')),
                total_minor BIGINT NOT NULL CHECK (total_minor >= 0),
                paid_minor BIGINT NOT NULL CHECK (paid_minor >= 0),
                returned_minor BIGINT NOT NULL CHECK (returned_minor >= 0),
                status TEXT NOT NULL CHECK (status IN ('active', 'cancelled')),
                version BIGINT NOT NULL CHECK (version >= 1),
                cancelled_at TEXT,
                cancelled_by BIGINT REFERENCES users(id),
                created_by BIGINT REFERENCES users(id),
                created_at TEXT NOT NULL,
                updated_at TEXT NOT NULL,
                CHECK (paid_minor + returned_minor <= total_minor),
                FOREIGN KEY (workshop_id, supplier_id) REFERENCES suppliers (workshop_id, id)))",
           "CREATE UNIQUE INDEX purchases_branch_id ON purchases (workshop_id, id)",
           "CREATE INDEX purchases_supplier ON purchases (workshop_id, supplier_id, status)",

           R"(CREATE TABLE purchase_lines (
                id {{id}},
                workshop_id BIGINT NOT NULL REFERENCES workshops(id),
                purchase_id BIGINT NOT NULL,
                product_id BIGINT NOT NULL,
                quantity_milli BIGINT NOT NULL CHECK (quantity_milli > 0),
                currency TEXT NOT NULL CHECK (currency IN ('syp', 'usd')),
                unit_price_minor BIGINT NOT NULL CHECK (unit_price_minor >= 0),
                line_total_minor BIGINT NOT NULL CHECK (line_total_minor >= 0),
                FOREIGN KEY (workshop_id, purchase_id) REFERENCES purchases (workshop_id, id),
                FOREIGN KEY (workshop_id, product_id) REFERENCES products (workshop_id, id)))",
           "CREATE INDEX purchase_lines_purchase ON purchase_lines (workshop_id, purchase_id)",

           // Money paid against one purchase. Cancelled with the purchase (its cashbox entry reversed).
           R"(CREATE TABLE supplier_payments (
                id {{id}},
                workshop_id BIGINT NOT NULL REFERENCES workshops(id),
                purchase_id BIGINT NOT NULL,
                supplier_id BIGINT,
                payment_date TEXT NOT NULL,
                currency TEXT NOT NULL CHECK (currency IN ('syp', 'usd')),
                amount_minor BIGINT NOT NULL CHECK (amount_minor > 0),
                payment_method TEXT,
                notes TEXT,
                status TEXT NOT NULL CHECK (status IN ('active', 'cancelled')),
                cancelled_at TEXT,
                created_by BIGINT REFERENCES users(id),
                created_at TEXT NOT NULL,
                FOREIGN KEY (workshop_id, purchase_id) REFERENCES purchases (workshop_id, id),
                FOREIGN KEY (workshop_id, supplier_id) REFERENCES suppliers (workshop_id, id)))",
           "CREATE INDEX supplier_payments_purchase ON supplier_payments (workshop_id, purchase_id)",
           "CREATE UNIQUE INDEX supplier_payments_branch_id ON supplier_payments (workshop_id, id)",

           // Goods sent back to a supplier. Its value (total) is settled against the supplier's open
           // purchases oldest first; what exceeds the debt is cash received (refunded) or kept as
           // the supplier's unallocated credit: settled + refunded + unallocated = total.
           R"(CREATE TABLE supplier_returns (
                id {{id}},
                workshop_id BIGINT NOT NULL REFERENCES workshops(id),
                supplier_id BIGINT NOT NULL,
                product_id BIGINT NOT NULL,
                quantity_milli BIGINT NOT NULL CHECK (quantity_milli > 0),
                currency TEXT NOT NULL CHECK (currency IN ('syp', 'usd')),
                unit_price_minor BIGINT NOT NULL CHECK (unit_price_minor >= 0),
                total_minor BIGINT NOT NULL CHECK (total_minor >= 0),
                settled_minor BIGINT NOT NULL CHECK (settled_minor >= 0),
                refunded_minor BIGINT NOT NULL CHECK (refunded_minor >= 0),
                unallocated_minor BIGINT NOT NULL CHECK (unallocated_minor >= 0),
                refund_received INTEGER NOT NULL CHECK (refund_received IN (0, 1)),
                reason TEXT,
                status TEXT NOT NULL CHECK (status IN ('active', 'cancelled')),
                cancelled_at TEXT,
                created_by BIGINT REFERENCES users(id),
                created_at TEXT NOT NULL,
                CHECK (settled_minor + refunded_minor + unallocated_minor = total_minor),
                FOREIGN KEY (workshop_id, supplier_id) REFERENCES suppliers (workshop_id, id),
                FOREIGN KEY (workshop_id, product_id) REFERENCES products (workshop_id, id)))",
           "CREATE UNIQUE INDEX supplier_returns_branch_id ON supplier_returns (workshop_id, id)",
           "CREATE INDEX supplier_returns_supplier ON supplier_returns (workshop_id, supplier_id)",

           // The part of a return settled against one purchase's debt.
           R"(CREATE TABLE supplier_return_settlements (
                id {{id}},
                workshop_id BIGINT NOT NULL REFERENCES workshops(id),
                return_id BIGINT NOT NULL,
                purchase_id BIGINT NOT NULL,
                currency TEXT NOT NULL CHECK (currency IN ('syp', 'usd')),
                amount_minor BIGINT NOT NULL CHECK (amount_minor > 0),
                status TEXT NOT NULL CHECK (status IN ('active', 'cancelled')),
                created_at TEXT NOT NULL,
                FOREIGN KEY (workshop_id, return_id) REFERENCES supplier_returns (workshop_id, id),
                FOREIGN KEY (workshop_id, purchase_id) REFERENCES purchases (workshop_id, id)))",
           "CREATE INDEX supplier_return_settlements_purchase ON supplier_return_settlements "
           "(workshop_id, purchase_id)",
           "CREATE INDEX supplier_return_settlements_return ON supplier_return_settlements "
           "(workshop_id, return_id)",

           // Money spent. An employee payment creates its expense (employee_payment_id).
           R"(CREATE TABLE expenses (
                id {{id}},
                workshop_id BIGINT NOT NULL REFERENCES workshops(id),
                expense_date TEXT NOT NULL,
                category TEXT NOT NULL,
                currency TEXT NOT NULL CHECK (currency IN ('syp', 'usd')),
                amount_minor BIGINT NOT NULL CHECK (amount_minor > 0),
                payment_method TEXT,
                description TEXT,
                employee_payment_id BIGINT,
                status TEXT NOT NULL CHECK (status IN ('active', 'cancelled')),
                cancelled_at TEXT,
                created_by BIGINT REFERENCES users(id),
                created_at TEXT NOT NULL))",
           "CREATE UNIQUE INDEX expenses_branch_id ON expenses (workshop_id, id)",
           "CREATE INDEX expenses_date ON expenses (workshop_id, expense_date)",

           // Money in or out of a branch's cashbox, one row per movement with its source, dated in the
           // workshop's calendar. A reversal is a row of the other direction pointing at the original.
           R"(CREATE TABLE cashbox_entries (
                id {{id}},
                workshop_id BIGINT NOT NULL REFERENCES workshops(id),
                entry_date TEXT NOT NULL,
                direction TEXT NOT NULL CHECK (direction IN ('in', 'out')),
                category TEXT NOT NULL,
                currency TEXT NOT NULL CHECK (currency IN ('syp', 'usd')),
                amount_minor BIGINT NOT NULL CHECK (amount_minor > 0),
                source_type TEXT NOT NULL REFERENCES money_source_types(code),
                source_id BIGINT NOT NULL CHECK (source_id > 0),
                reverses_id BIGINT REFERENCES cashbox_entries(id),
                created_by BIGINT REFERENCES users(id),
                created_at TEXT NOT NULL))",
           "CREATE INDEX cashbox_entries_date ON cashbox_entries (workshop_id, entry_date)",
           "CREATE INDEX cashbox_entries_source ON cashbox_entries (workshop_id, source_type, source_id)",
           "CREATE UNIQUE INDEX cashbox_entries_reversal ON cashbox_entries (reverses_id)",
       }},
      {9,
       {
           // The purchases list read in its display order from the index alone: no sort, and no visit
           // to the table for each of tens of thousands of rows. The columns are those the list shows.
           "CREATE INDEX purchases_list ON purchases (workshop_id, status, purchase_date DESC, id DESC, "
           "supplier_id, currency, total_minor, paid_minor, returned_minor, created_at)",
       }},
      {10,
       {
           // Staff files: a record of each person of the branch (no sign-in account). base_salary is
           // informational only. `version` grows with every change of the row.
           R"(CREATE TABLE employees (
                id {{id}},
                workshop_id BIGINT NOT NULL REFERENCES workshops(id),
                name TEXT NOT NULL CHECK (length(name) BETWEEN 1 AND 160),
                phone TEXT,
                specialty TEXT,
                status TEXT NOT NULL CHECK (status IN ('active', 'probation', 'inactive')),
                base_salary_minor BIGINT CHECK (base_salary_minor IS NULL OR base_salary_minor >= 0),
                salary_currency TEXT NOT NULL CHECK (salary_currency IN ('syp', 'usd')),
                salary_frequency TEXT CHECK (salary_frequency IS NULL OR
                                             salary_frequency IN ('week', 'fortnight', 'month')),
                start_date TEXT,
                notes TEXT,
                version BIGINT NOT NULL CHECK (version >= 1),
                created_by BIGINT REFERENCES users(id),
                created_at TEXT NOT NULL,
                updated_at TEXT NOT NULL))",
           "CREATE UNIQUE INDEX employees_branch_id ON employees (workshop_id, id)",
           "CREATE INDEX employees_status ON employees (workshop_id, status, name)",

           // Money paid to an employee. Each one creates one expense (and so one cashbox entry); a
           // correction changes the row in place (version + 1), a cancellation keeps it as cancelled.
           // request_key is unique per branch, whoever sends it: a retry from a renewed session or
           // another computer is the same request. body_hash is the hash of the first request's body.
           R"(CREATE TABLE employee_payments (
                id {{id}},
                workshop_id BIGINT NOT NULL REFERENCES workshops(id),
                employee_id BIGINT NOT NULL,
                payment_date TEXT NOT NULL,
                currency TEXT NOT NULL CHECK (currency IN ('syp', 'usd')),
                amount_minor BIGINT NOT NULL CHECK (amount_minor > 0),
                payment_type TEXT NOT NULL CHECK (payment_type IN ('salary', 'advance', 'bonus', 'other')),
                period_type TEXT NOT NULL CHECK (period_type IN ('none', 'week', 'fortnight', 'month',
                                                                 'custom')),
                period_start TEXT,
                period_end TEXT,
                payment_method TEXT,
                notes TEXT,
                status TEXT NOT NULL CHECK (status IN ('active', 'cancelled')),
                version BIGINT NOT NULL CHECK (version >= 1),
                cancelled_at TEXT,
                cancel_reason TEXT,
                created_by BIGINT REFERENCES users(id),
                created_by_name TEXT NOT NULL,
                request_key TEXT CHECK (request_key IS NULL OR length(request_key) BETWEEN 1 AND 200),
                body_hash TEXT CHECK (body_hash IS NULL OR length(body_hash) = 64),
                created_at TEXT NOT NULL,
                updated_at TEXT NOT NULL,
                CHECK ((period_type = 'none' AND period_start IS NULL AND period_end IS NULL) OR
                       (period_type <> 'none' AND period_start IS NOT NULL AND period_end IS NOT NULL AND
                        period_end >= period_start)),
                CHECK ((request_key IS NULL AND body_hash IS NULL) OR
                       (request_key IS NOT NULL AND body_hash IS NOT NULL)),
                FOREIGN KEY (workshop_id, employee_id) REFERENCES employees (workshop_id, id)))",
           "CREATE UNIQUE INDEX employee_payments_branch_id ON employee_payments (workshop_id, id)",
           "CREATE INDEX employee_payments_employee ON employee_payments (workshop_id, employee_id, "
           "payment_date)",
           "CREATE UNIQUE INDEX employee_payments_request_key ON employee_payments (workshop_id, "
           "request_key)",

           // The history of each employee payment: who created, corrected or cancelled it, and the
           // figures before and after (JSON text: amount, currency, payment_type, status).
           R"(CREATE TABLE employee_payment_audit (
                id {{id}},
                workshop_id BIGINT NOT NULL REFERENCES workshops(id),
                payment_id BIGINT NOT NULL,
                action TEXT NOT NULL CHECK (action IN ('created', 'updated', 'cancelled')),
                actor_id BIGINT REFERENCES users(id),
                actor_name TEXT NOT NULL,
                occurred_at TEXT NOT NULL,
                before_data TEXT,
                after_data TEXT NOT NULL,
                reason TEXT,
                CHECK ((action = 'created') = (before_data IS NULL)),
                FOREIGN KEY (workshop_id, payment_id) REFERENCES employee_payments (workshop_id, id)))",
           "CREATE INDEX employee_payment_audit_payment ON employee_payment_audit (workshop_id, payment_id, "
           "id)",
           "CREATE UNIQUE INDEX employee_payment_audit_created ON employee_payment_audit (payment_id) "
           "WHERE action = 'created'",

           // One expense per employee payment, in the payment's branch.
           "CREATE UNIQUE INDEX expenses_employee_payment ON expenses (employee_payment_id)",
       },
       {
           {"expenses", "expenses_employee_payment_fk",
            "FOREIGN KEY (workshop_id, employee_payment_id) REFERENCES employee_payments (workshop_id, id)"},
       }},
      {11,
       {
           // Maintenance orders. The customer is the car's owner when the order was opened (the
           // invoice's customer; a car sold later keeps its old orders with their old customer). The
           // currency is the workshop's at opening: every money figure of the order and its invoice is
           // in it. A delivery with a balance left records who allowed it (all exception_* columns set
           // together). Deleted orders keep their row (deleted_at); `version` grows with every change.
           R"(CREATE TABLE maintenance_orders (
                id {{id}},
                workshop_id BIGINT NOT NULL REFERENCES workshops(id),
                maintenance_code TEXT NOT NULL CHECK (length(maintenance_code) BETWEEN 1 AND 40),
                car_id BIGINT NOT NULL,
                customer_id BIGINT NOT NULL,
                status TEXT NOT NULL CHECK (status IN ('قيد الانتظار', 'قيد الفحص', 'قيد الصيانة',
                                                       'بانتظار قطعة', 'جاهزة للتسليم', 'تم التسليم',
                                                       'ملغاة')),
                receive_date TEXT NOT NULL,
                delivery_date TEXT,
                problem_description TEXT NOT NULL,
                notes TEXT,
                currency TEXT NOT NULL CHECK (currency IN ('syp', 'usd')),
                exception_approved_by BIGINT REFERENCES users(id),
                exception_approved_by_name TEXT,
                exception_amount_minor BIGINT CHECK (exception_amount_minor IS NULL OR exception_amount_minor > 0),
                exception_currency TEXT CHECK (exception_currency IS NULL OR exception_currency IN ('syp', 'usd')),
                exception_reason TEXT,
                exception_at TEXT,
                deleted_at TEXT,
                version BIGINT NOT NULL CHECK (version >= 1),
                created_by BIGINT REFERENCES users(id),
                created_at TEXT NOT NULL,
                updated_at TEXT NOT NULL,
                CHECK ((exception_at IS NULL AND exception_reason IS NULL AND exception_amount_minor IS NULL AND
                        exception_currency IS NULL AND exception_approved_by_name IS NULL) OR
                       (exception_at IS NOT NULL AND exception_reason IS NOT NULL AND
                        exception_amount_minor IS NOT NULL AND exception_currency IS NOT NULL AND
                        exception_approved_by_name IS NOT NULL)),
                FOREIGN KEY (workshop_id, car_id) REFERENCES cars (workshop_id, id),
                FOREIGN KEY (workshop_id, customer_id) REFERENCES customers (workshop_id, id)))",
           "CREATE UNIQUE INDEX maintenance_orders_branch_id ON maintenance_orders (workshop_id, id)",
           "CREATE UNIQUE INDEX maintenance_orders_code ON maintenance_orders (workshop_id, "
           "maintenance_code)",
           "CREATE INDEX maintenance_orders_car ON maintenance_orders (workshop_id, car_id)",
           "CREATE INDEX maintenance_orders_customer ON maintenance_orders (workshop_id, customer_id)",

           // The last order number handed out per branch and year ("M2026-0007"), moved by one upsert
           // inside the creating transaction, so two orders never get one code.
           R"(CREATE TABLE maintenance_order_counters (
                workshop_id BIGINT NOT NULL REFERENCES workshops(id),
                year INTEGER NOT NULL,
                last_number BIGINT NOT NULL CHECK (last_number >= 1),
                PRIMARY KEY (workshop_id, year)))",

           // The technicians of an order.
           R"(CREATE TABLE order_employees (
                workshop_id BIGINT NOT NULL REFERENCES workshops(id),
                order_id BIGINT NOT NULL,
                employee_id BIGINT NOT NULL,
                created_at TEXT NOT NULL,
                PRIMARY KEY (order_id, employee_id),
                FOREIGN KEY (workshop_id, order_id) REFERENCES maintenance_orders (workshop_id, id),
                FOREIGN KEY (workshop_id, employee_id) REFERENCES employees (workshop_id, id)))",
           "CREATE INDEX order_employees_employee ON order_employees (workshop_id, employee_id, order_id)",

           // Order lines keep the name and price they had when added: later catalog changes do not
           // rewrite orders. service_id is NULL for a service made for this order only. Service and
           // code lines are removed by deleting the row (only before an invoice exists).
           R"(CREATE TABLE order_services (
                id {{id}},
                workshop_id BIGINT NOT NULL REFERENCES workshops(id),
                order_id BIGINT NOT NULL,
                service_id BIGINT,
                service_name TEXT NOT NULL CHECK (length(service_name) >= 1),
                currency TEXT NOT NULL CHECK (currency IN ('syp', 'usd')),
                price_minor BIGINT NOT NULL CHECK (price_minor >= 0),
                created_by BIGINT REFERENCES users(id),
                created_at TEXT NOT NULL,
                FOREIGN KEY (workshop_id, order_id) REFERENCES maintenance_orders (workshop_id, id),
                FOREIGN KEY (workshop_id, service_id) REFERENCES services (workshop_id, id)))",
           "CREATE INDEX order_services_order ON order_services (workshop_id, order_id)",

           // Parts taken from stock. total = unit price x quantity (Money::times, once per line). The
           // line is the source of its stock movement (order_product), so a removed line keeps its row
           // (removed_at) beside the movement that gave the stock back: only lines with removed_at
           // NULL, of orders not deleted, are part of the order.
           R"(CREATE TABLE order_products (
                id {{id}},
                workshop_id BIGINT NOT NULL REFERENCES workshops(id),
                order_id BIGINT NOT NULL,
                product_id BIGINT NOT NULL,
                product_name TEXT NOT NULL,
                currency TEXT NOT NULL CHECK (currency IN ('syp', 'usd')),
                quantity_milli BIGINT NOT NULL CHECK (quantity_milli > 0),
                unit_price_minor BIGINT NOT NULL CHECK (unit_price_minor >= 0),
                total_price_minor BIGINT NOT NULL CHECK (total_price_minor >= 0),
                removed_at TEXT,
                created_by BIGINT REFERENCES users(id),
                created_at TEXT NOT NULL,
                FOREIGN KEY (workshop_id, order_id) REFERENCES maintenance_orders (workshop_id, id),
                FOREIGN KEY (workshop_id, product_id) REFERENCES products (workshop_id, id)))",
           "CREATE UNIQUE INDEX order_products_branch_id ON order_products (workshop_id, id)",
           "CREATE INDEX order_products_order ON order_products (workshop_id, order_id)",

           R"(CREATE TABLE order_maintenance_codes (
                id {{id}},
                workshop_id BIGINT NOT NULL REFERENCES workshops(id),
                order_id BIGINT NOT NULL,
                code TEXT NOT NULL CHECK (length(code) BETWEEN 1 AND 120),
                created_by BIGINT REFERENCES users(id),
                created_at TEXT NOT NULL,
                FOREIGN KEY (workshop_id, order_id) REFERENCES maintenance_orders (workshop_id, id)))",
           "CREATE INDEX order_maintenance_codes_order ON order_maintenance_codes (workshop_id, order_id)",
       }},
      {12,
       {
           // Invoices, customer payments and what ties them together. Every stored figure is a cache of
           // rows changed in the same transaction: an invoice's gross is the sum of its order's lines,
           // its paid the sum of its allocations; a payment's amount is what it allocated plus the
           // credit it left (its surplus, or what a discount later released from it).
           "INSERT INTO money_source_types (code) VALUES ('payment_release')",

           // One standing invoice per order. maintenance_code is the order's (it never changes); the
           // customer and car are the order's. remaining = total - paid, and paid never exceeds total:
           // a discount below what was paid moves the excess to credit first.
           R"(CREATE TABLE invoices (
                id {{id}},
                workshop_id BIGINT NOT NULL REFERENCES workshops(id),
                order_id BIGINT NOT NULL,
                customer_id BIGINT NOT NULL,
                car_id BIGINT NOT NULL,
                maintenance_code TEXT NOT NULL,
                invoice_date TEXT NOT NULL,
                currency TEXT NOT NULL CHECK (currency IN ('syp', 'usd')),
                services_total_minor BIGINT NOT NULL CHECK (services_total_minor >= 0),
                products_total_minor BIGINT NOT NULL CHECK (products_total_minor >= 0),
                gross_minor BIGINT NOT NULL,
                discount_minor BIGINT NOT NULL CHECK (discount_minor >= 0),
                total_minor BIGINT NOT NULL,
                paid_minor BIGINT NOT NULL CHECK (paid_minor >= 0),
                remaining_minor BIGINT NOT NULL,
                payment_method TEXT,
                payment_status TEXT NOT NULL CHECK (payment_status IN ('مدفوعة', 'مدفوعة جزئياً', 'غير مدفوعة')),
                status TEXT NOT NULL CHECK (status IN ('active', 'cancelled')),
                cancelled_at TEXT,
                cancel_reason TEXT,
                version BIGINT NOT NULL CHECK (version >= 1),
                created_by BIGINT REFERENCES users(id),
                created_at TEXT NOT NULL,
                updated_at TEXT NOT NULL,
                CHECK (gross_minor = services_total_minor + products_total_minor),
                CHECK (discount_minor <= services_total_minor),
                CHECK (total_minor = gross_minor - discount_minor),
                CHECK (paid_minor <= total_minor),
                CHECK (remaining_minor = total_minor - paid_minor),
                CHECK ((status = 'cancelled') = (cancelled_at IS NOT NULL)),
                FOREIGN KEY (workshop_id, order_id) REFERENCES maintenance_orders (workshop_id, id),
                FOREIGN KEY (workshop_id, customer_id) REFERENCES customers (workshop_id, id),
                FOREIGN KEY (workshop_id, car_id) REFERENCES cars (workshop_id, id)))",
           "CREATE UNIQUE INDEX invoices_branch_id ON invoices (workshop_id, id)",
           "CREATE UNIQUE INDEX invoices_order ON invoices (workshop_id, order_id) WHERE status = 'active'",
           // The list in its display order from the index alone (the columns it shows).
           "CREATE INDEX invoices_list ON invoices (workshop_id, status, invoice_date DESC, id DESC, order_id, "
           "customer_id, car_id, maintenance_code, currency, services_total_minor, products_total_minor, "
           "discount_minor, paid_minor, payment_method, created_at)",
           // A customer's open invoices, oldest first: where a payment goes.
           "CREATE INDEX invoices_customer_open ON invoices (workshop_id, customer_id, currency, invoice_date, "
           "id) WHERE status = 'active' AND remaining_minor > 0",
           "CREATE INDEX invoices_customer ON invoices (workshop_id, customer_id, currency)",
           "CREATE INDEX invoices_car ON invoices (workshop_id, car_id)",

           // Money received from a customer, in one currency. A correction changes the row in place
           // (version + 1) after its movements were reversed and made again; a deletion keeps it as
           // cancelled with every movement reversed.
           R"(CREATE TABLE customer_payments (
                id {{id}},
                workshop_id BIGINT NOT NULL REFERENCES workshops(id),
                customer_id BIGINT NOT NULL,
                payment_date TEXT NOT NULL,
                currency TEXT NOT NULL CHECK (currency IN ('syp', 'usd')),
                amount_minor BIGINT NOT NULL CHECK (amount_minor > 0),
                payment_method TEXT,
                notes TEXT,
                invoice_id BIGINT,
                status TEXT NOT NULL CHECK (status IN ('active', 'cancelled')),
                cancelled_at TEXT,
                version BIGINT NOT NULL CHECK (version >= 1),
                created_by BIGINT REFERENCES users(id),
                created_at TEXT NOT NULL,
                updated_at TEXT NOT NULL,
                CHECK ((status = 'cancelled') = (cancelled_at IS NOT NULL)),
                FOREIGN KEY (workshop_id, customer_id) REFERENCES customers (workshop_id, id),
                FOREIGN KEY (workshop_id, invoice_id) REFERENCES invoices (workshop_id, id)))",
           "CREATE UNIQUE INDEX customer_payments_branch_id ON customer_payments (workshop_id, id)",
           "CREATE INDEX customer_payments_list ON customer_payments (workshop_id, status, payment_date DESC, "
           "id DESC)",
           "CREATE INDEX customer_payments_customer ON customer_payments (workshop_id, customer_id, status)",

           // A part of a payment, or of the customer's credit (the credit entry that used it), applied
           // to one invoice. Exactly one of the two sources is set. A reversal is a row of the opposite
           // amount pointing at the one it cancels; an invoice's paid is the sum of its rows.
           R"(CREATE TABLE payment_allocations (
                id {{id}},
                workshop_id BIGINT NOT NULL REFERENCES workshops(id),
                payment_id BIGINT,
                credit_entry_id BIGINT REFERENCES customer_credit_entries(id),
                invoice_id BIGINT NOT NULL,
                currency TEXT NOT NULL CHECK (currency IN ('syp', 'usd')),
                amount_minor BIGINT NOT NULL CHECK (amount_minor <> 0),
                reverses_id BIGINT REFERENCES payment_allocations(id),
                created_by BIGINT REFERENCES users(id),
                created_at TEXT NOT NULL,
                CHECK ((payment_id IS NULL) <> (credit_entry_id IS NULL)),
                CHECK ((reverses_id IS NULL) = (amount_minor > 0)),
                FOREIGN KEY (workshop_id, payment_id) REFERENCES customer_payments (workshop_id, id),
                FOREIGN KEY (workshop_id, invoice_id) REFERENCES invoices (workshop_id, id)))",
           "CREATE INDEX payment_allocations_invoice ON payment_allocations (workshop_id, invoice_id)",
           "CREATE INDEX payment_allocations_payment ON payment_allocations (workshop_id, payment_id)",
           "CREATE INDEX payment_allocations_credit ON payment_allocations (credit_entry_id)",
           "CREATE UNIQUE INDEX payment_allocations_reversal ON payment_allocations (reverses_id)",
       }},
  };
  return list;
}

// SQLite: the table made again with the constraints added to its stored definition: a new table, the
// rows copied, the old table dropped and the new one renamed to its name (so the references of other
// tables, which name it, now reach the new one). Its indexes and triggers are made again and the
// AUTOINCREMENT counter is kept, so an id of a deleted row is never handed out again. Needs foreign
// key checks off (ForeignKeyChecksOff); checkForeignKeys then looks at every reference.
void rebuildWithConstraints(Db& db, const QString& table, const QStringList& constraints) {
  const auto definition = db.selectOne(
      QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?"), {table});
  const QString sql = definition ? definition->text(QStringLiteral("sql")) : QString();
  const qsizetype open = sql.indexOf(u'(');
  const qsizetype close = sql.lastIndexOf(u')');
  if (open < 0 || close < open) {
    throw DbError(ErrorKind::Other, "cannot rebuild table " + table.toStdString() + ": no definition");
  }
  const auto extras = db.select(
      QStringLiteral("SELECT sql FROM sqlite_master WHERE tbl_name = ? AND type IN ('index', 'trigger') AND "
                     "sql IS NOT NULL ORDER BY type, name"),
      {table});
  const bool counted =
      db.selectOne(QStringLiteral(
                       "SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'sqlite_sequence'"))
          .has_value();
  const auto counter =
      counted ? db.selectOne(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"), {table})
              : std::nullopt;

  // Names and definitions come from the migration list, never from input.
  const QString rebuilt = table + QStringLiteral("_rebuilt");
  QString created = QStringLiteral("CREATE TABLE ") + rebuilt + u' ' + sql.mid(open, close - open);
  for (const QString& constraint : constraints) created += QStringLiteral(", ") + constraint;
  created += sql.mid(close);
  db.execRaw(created);
  db.execRaw(QStringLiteral("INSERT INTO ") + rebuilt + QStringLiteral(" SELECT * FROM ") + table);
  db.execRaw(QStringLiteral("DROP TABLE ") + table);
  db.execRaw(QStringLiteral("ALTER TABLE ") + rebuilt + QStringLiteral(" RENAME TO ") + table);
  for (const Row& extra : extras) db.execRaw(extra.text(QStringLiteral("sql")));
  if (counter) {
    db.exec(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = ?"), {table});
    db.exec(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)"),
            {table, counter->value(QStringLiteral("seq"))});
  }
}

// SQLite: every reference of every table, since the rebuilds ran unchecked. A row that points nowhere
// (or into another branch) fails the migration, which rolls back whole.
void checkForeignKeys(Db& db) {
  const auto broken = db.select(QStringLiteral("PRAGMA foreign_key_check"));
  if (broken.empty()) return;
  std::string text = "rows refer to rows that do not exist:";
  for (std::size_t i = 0; i < broken.size() && i < 10; ++i) {
    text += " " + broken[i].text(QStringLiteral("table")).toStdString() + " row " +
            broken[i].text(QStringLiteral("rowid")).toStdString() + " -> " +
            broken[i].text(QStringLiteral("parent")).toStdString() + ";";
  }
  throw DbError(ErrorKind::ForeignKey, text);
}

void addConstraints(Db& db, const std::vector<Constraint>& constraints) {
  if (constraints.empty()) return;
  if (db.engine() == Engine::Postgres) {
    // Checks the rows already there and fails the migration when one breaks the constraint.
    for (const Constraint& c : constraints) {
      db.execRaw(QStringLiteral("ALTER TABLE %1 ADD CONSTRAINT %2 %3")
                     .arg(QLatin1String(c.table), QLatin1String(c.name), QLatin1String(c.definition)));
    }
    return;
  }
  // One rebuild per table, tables in the order they first appear.
  std::vector<std::pair<QString, QStringList>> tables;
  for (const Constraint& c : constraints) {
    const QString table = QLatin1String(c.table);
    auto it = std::find_if(tables.begin(), tables.end(), [&](const auto& t) { return t.first == table; });
    if (it == tables.end()) it = tables.insert(tables.end(), {table, {}});
    it->second << QStringLiteral("CONSTRAINT %1 %2").arg(QLatin1String(c.name), QLatin1String(c.definition));
  }
  for (const auto& [table, added] : tables) rebuildWithConstraints(db, table, added);
  checkForeignKeys(db);
}

// SQLite checks references statement by statement, so dropping a table that others point at fails
// while they do; a migration that rebuilds tables therefore runs with the checks off. They can only be
// switched outside a transaction: taken here, before it begins, and given back once it has ended.
class ForeignKeyChecksOff {
 public:
  ForeignKeyChecksOff(Db& db, const Migration& m)
      : db_(db.engine() == Engine::Sqlite && !m.constraints.empty() ? &db : nullptr) {
    if (!db_) return;
    db_->execRaw(QStringLiteral("PRAGMA foreign_keys = OFF"));
    const auto state = db_->selectOne(QStringLiteral("PRAGMA foreign_keys"));
    if (!state || state->integer(QStringLiteral("foreign_keys")) != 0) {
      db_->execRaw(QStringLiteral("PRAGMA foreign_keys = ON"));
      throw DbError(ErrorKind::Other, "foreign key checks cannot be switched off inside a transaction");
    }
  }
  ~ForeignKeyChecksOff() {
    if (!db_) return;
    try {
      db_->execRaw(QStringLiteral("PRAGMA foreign_keys = ON"));
    } catch (const DbError&) {
      // Only a lost connection refuses a pragma, and a new connection starts with the checks on.
    }
  }
  ForeignKeyChecksOff(const ForeignKeyChecksOff&) = delete;
  ForeignKeyChecksOff& operator=(const ForeignKeyChecksOff&) = delete;

 private:
  Db* db_;
};

}  // namespace

int latestSchemaVersion() {
  return migrations().back().version;
}

bool migrate(Db& db, QString* error, int upToVersion) {
  // Under the lock of the migration transaction, another process may be migrating for a while:
  // the per-connection lock and statement limits do not apply here.
  const auto takeLock = [&db] {
    if (db.engine() == Engine::Postgres) {
      db.execRaw(QStringLiteral("SET LOCAL lock_timeout = 0"));
      db.execRaw(QStringLiteral("SET LOCAL statement_timeout = 0"));
    }
    const QString lock = dialect::migrationLock(db.engine());
    if (!lock.isEmpty()) db.execRaw(lock);
  };
  try {
    int known = 0;
    db.transact([&] {
      takeLock();
      db.execRaw(
          QStringLiteral("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, "
                         "applied_at TEXT NOT NULL)"));
      const auto newest = db.selectOne(
          QStringLiteral("SELECT CAST(COALESCE(MAX(version), 0) AS BIGINT) AS v FROM schema_migrations"));
      known = newest ? static_cast<int>(newest->integer(QStringLiteral("v"))) : 0;
    });
    // A schema written by a newer service: running on it could corrupt data that this one does not
    // understand.
    if (known > latestSchemaVersion()) {
      if (error) {
        *error = QStringLiteral(
                     "the database schema is at version %1, newer than this kivo-service knows (%2); "
                     "run the newer kivo-service that upgraded it")
                     .arg(known)
                     .arg(latestSchemaVersion());
      }
      return false;
    }
    for (const Migration& m : migrations()) {
      if (m.version > upToVersion) continue;
      const ForeignKeyChecksOff uncheckedRebuilds(db, m);
      db.transact([&] {
        takeLock();
        if (db.selectOne(QStringLiteral("SELECT version FROM schema_migrations WHERE version = ?"),
                         {m.version}))
          return;
        for (const char* statement : m.statements) {
          db.execRaw(dialect::expand(db.engine(), QString::fromUtf8(statement)));
        }
        addConstraints(db, m.constraints);
        db.exec(QStringLiteral("INSERT INTO schema_migrations (version, applied_at) VALUES (?, ?)"),
                {m.version, clock::nowMoment()});
      });
    }
  } catch (const DbError& e) {
    if (error) *error = QString::fromStdString(e.what()).trimmed();
    return false;
  }
  return true;
}

}  // namespace kivo::service::db
