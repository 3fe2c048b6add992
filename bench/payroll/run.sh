#!/usr/bin/env bash
# Payroll benchmark, on SQLite and (when KIVO_BENCH_POSTGRES_URL or KIVO_TEST_POSTGRES_URL names a server
# that may create databases) on PostgreSQL: a branch with a staff of 500 employees, one of whom has 5,000
# payments (seeded through SQL as the service writes them: each payment with its expense, the expense's
# cashbox entry and a "created" audit row; every 25th cancelled, with its entry reversed and a
# "cancelled" audit row). The ledger's invariant checker must find nothing after seeding. Then the
# staff screens' reads are timed as the client sends them:
#   GET /employees (page 1), GET /employees with a search, GET /employees/{id},
#   GET /employees/{id}/payments (page 1), GET /employees/{id}/payments with a year.
# Goal: median under 100 ms for each, on both engines (release build). Prints the median, fastest and
# slowest time of the whole reply, the service's own time from its log, and the reply's size.
# Exits 3 when a goal was missed, 1 when the seeded data or a reply is wrong.
#
# usage: bench/payroll/run.sh [SERVICE_BINARY [CHECK_LEDGER_BINARY]]
#   KIVO_BENCH_EMPLOYEES (default 500), KIVO_BENCH_PAYMENTS (default 5000),
#   KIVO_BENCH_REQUESTS (timed requests per read, default 31),
#   KIVO_BENCH_SERVICE_ARGS (extra options for kivo-service).
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
BIN="${1:-$ROOT/build/release/bin/kivo-service}"
CHECK="${2:-$(dirname "$BIN")/kivo-check-ledger}"
EMPLOYEES="${KIVO_BENCH_EMPLOYEES:-500}"
PAYMENTS="${KIVO_BENCH_PAYMENTS:-5000}"
REQUESTS="${KIVO_BENCH_REQUESTS:-31}"
GOAL_MS=100
read -r -a EXTRA <<<"${KIVO_BENCH_SERVICE_ARGS:-}"

say() { printf 'bench/payroll: %s\n' "$*" >&2; }
die() { say "$*"; exit 1; }

[[ -x "$BIN" ]] || die "no service binary at $BIN (build the release preset first)"
[[ -x "$CHECK" ]] || die "no kivo-check-ledger at $CHECK (build the target kivo-check-ledger)"
for tool in curl sqlite3; do command -v "$tool" >/dev/null || die "$tool is not installed"; done

# field, post, start_service, stop_service, seed, median; bench_prepare
source "$ROOT/bench/service_helpers.sh"
bench_prepare "/tmp/kivo-bench-payroll.XXXXXX"

DB_URL=""
sql() {  # sql STATEMENTS: runs them on the engine under test, prints the rows
  case "$DB_URL" in
    sqlite://*) sqlite3 -batch -cmd ".timeout 10000" "${DB_URL#sqlite://}" "$1" ;;
    *) psql -qtAX -v ON_ERROR_STOP=1 "$DB_URL" -c "$1" ;;
  esac
}

# The staff: names "موظف رقم N", eight specialties, every tenth inactive, every seventh on probation.
seed_staff() {  # seed_staff BRANCH USER
  local w="$1" u="$2" at="'2026-01-01T00:00:00Z'"
  sql "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $EMPLOYEES)
INSERT INTO employees (workshop_id, name, phone, specialty, status, base_salary_minor, salary_currency,
  salary_frequency, start_date, notes, version, created_by, created_at, updated_at)
SELECT $w, 'موظف رقم ' || i, '0944' || (100000 + i),
  CASE i % 8 WHEN 0 THEN 'ميكانيك' WHEN 1 THEN 'كهرباء سيارات' WHEN 2 THEN 'إلكترونيات وبرمجة'
    WHEN 3 THEN 'صيانة محركات' WHEN 4 THEN 'صيانة ناقل الحركة' WHEN 5 THEN 'تكييف سيارات'
    WHEN 6 THEN 'سمكرة ودهان' ELSE 'اختصاص آخر' END,
  CASE WHEN i % 10 = 0 THEN 'inactive' WHEN i % 7 = 0 THEN 'probation' ELSE 'active' END,
  1000000 + 1000 * (i % 50), 'syp', 'month', '2024-01-01', 'سجل قياس', 1, $u, $at, $at FROM n;" >/dev/null
}

# One employee's payments over five years: salaries for a month (60%), advances, bonuses and others
# without a period; every 25th cancelled. Each has its expense, the expense's cashbox entry (reversed
# for a cancelled one) and its audit rows, as the service writes them.
seed_payments() {  # seed_payments BRANCH USER EMPLOYEE
  local w="$1" u="$2" e="$3" at="'2026-01-01T00:00:00Z'" cancelledAt="'2026-01-02T00:00:00Z'"
  local ym="(2022 + i % 5) || '-' || CASE WHEN (i / 5) % 12 < 9 THEN '0' ELSE '' END || (1 + (i / 5) % 12)"
  local day="CASE WHEN (i / 60) % 28 < 9 THEN '0' ELSE '' END || (1 + (i / 60) % 28)"
  # The expense's category by payment type and its description, as the service writes them.
  local category="CASE p.payment_type WHEN 'salary' THEN 'رواتب وأجور' WHEN 'advance' THEN 'سلف الموظفين'
    WHEN 'bonus' THEN 'مكافآت الموظفين' ELSE 'دفعات أخرى للموظفين' END"
  local after="'{\"amount\":\"' || amount_minor || '\",\"currency\":\"syp\",\"payment_type\":\"' || payment_type ||
  '\",\"status\":\"active\"}'"
  sql "BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $PAYMENTS)
INSERT INTO employee_payments (workshop_id, employee_id, payment_date, currency, amount_minor, payment_type,
  period_type, period_start, period_end, payment_method, notes, status, version, cancelled_at, cancel_reason,
  created_by, created_by_name, created_at, updated_at)
SELECT $w, $e, $ym || '-' || $day, 'syp', 100000 + 1000 * (i % 50),
  CASE WHEN i % 10 < 6 THEN 'salary' WHEN i % 10 < 8 THEN 'advance' WHEN i % 10 = 8 THEN 'bonus' ELSE 'other' END,
  CASE WHEN i % 10 < 6 THEN 'month' ELSE 'none' END,
  CASE WHEN i % 10 < 6 THEN $ym || '-01' END, CASE WHEN i % 10 < 6 THEN $ym || '-28' END,
  'نقداً', 'دفعة رقم ' || i,
  CASE WHEN i % 25 = 0 THEN 'cancelled' ELSE 'active' END, CASE WHEN i % 25 = 0 THEN 2 ELSE 1 END,
  CASE WHEN i % 25 = 0 THEN $cancelledAt END, CASE WHEN i % 25 = 0 THEN 'سُجلت مرتين' END,
  $u, 'مدير', $at, $at FROM n;
INSERT INTO expenses (workshop_id, expense_date, category, currency, amount_minor, payment_method, description,
  employee_payment_id, status, cancelled_at, created_by, created_at)
SELECT p.workshop_id, p.payment_date, $category, p.currency, p.amount_minor, p.payment_method,
  'دفعة الموظف ' || m.name || ' رقم ' || p.id, p.id, p.status, p.cancelled_at, p.created_by, p.created_at
FROM employee_payments p JOIN employees m ON m.workshop_id = p.workshop_id AND m.id = p.employee_id
WHERE p.workshop_id = $w AND p.employee_id = $e;
INSERT INTO cashbox_entries (workshop_id, entry_date, direction, category, currency, amount_minor, source_type,
  source_id, created_by, created_at)
SELECT workshop_id, expense_date, 'out', category, currency, amount_minor, 'expense', id, created_by, created_at
FROM expenses WHERE workshop_id = $w AND employee_payment_id IS NOT NULL;
INSERT INTO cashbox_entries (workshop_id, entry_date, direction, category, currency, amount_minor, source_type,
  source_id, reverses_id, created_by, created_at)
SELECT c.workshop_id, '2026-01-02', 'in', c.category, c.currency, c.amount_minor, 'expense', c.source_id, c.id,
  c.created_by, $cancelledAt
FROM cashbox_entries c JOIN expenses x ON x.workshop_id = c.workshop_id AND x.id = c.source_id
WHERE c.workshop_id = $w AND c.source_type = 'expense' AND x.status = 'cancelled';
INSERT INTO employee_payment_audit (workshop_id, payment_id, action, actor_id, actor_name, occurred_at,
  before_data, after_data, reason)
SELECT workshop_id, id, 'created', created_by, created_by_name, created_at, NULL, $after, NULL
FROM employee_payments WHERE workshop_id = $w AND employee_id = $e;
INSERT INTO employee_payment_audit (workshop_id, payment_id, action, actor_id, actor_name, occurred_at,
  before_data, after_data, reason)
SELECT workshop_id, id, 'cancelled', created_by, created_by_name, cancelled_at, $after,
  REPLACE($after, '\"active\"', '\"cancelled\"'), cancel_reason
FROM employee_payments WHERE workshop_id = $w AND employee_id = $e AND status = 'cancelled';
COMMIT;" >/dev/null
}

RESULTS=()
TOKEN=""
# Times one read: two untimed requests first (the worker's connection, prepared statements), then
# REQUESTS timed ones; checks the reply holds EXPECT; prints one line of figures.
time_read() {  # time_read ENGINE LABEL ROUTE EXPECT
  local name="$1" label="$2" route="$3" expect="$4" i times="$WORK/times" reply mark
  reply=$(curl -s "$BASE$route" -H "Authorization: Bearer $TOKEN")
  grep -q -- "$expect" <<<"$reply" || die "$name: $label: the reply does not hold $expect: ${reply:0:300}"
  curl -s -o /dev/null "$BASE$route" -H "Authorization: Bearer $TOKEN"
  mark=$(wc -l <"$WORK/service.log")
  : >"$times"
  for i in $(seq 1 "$REQUESTS"); do
    curl -s -o /dev/null -w '%{time_total} %{size_download}\n' "$BASE$route" \
      -H "Authorization: Bearer $TOKEN" >>"$times"
  done
  sleep 0.2
  # The service's own time for the timed requests (its log: "[time] GET /route 200 N ms").
  local served med fastest slowest size verdict=met
  served=$(tail -n +"$((mark + 1))" "$WORK/service.log" | grep ' GET .* 200 ' | awk '{ print $(NF - 1) }' | median)
  med=$(cut -d' ' -f1 "$times" | awk '{ printf "%.1f\n", $1 * 1000 }' | median)
  fastest=$(cut -d' ' -f1 "$times" | awk '{ printf "%.1f\n", $1 * 1000 }' | sort -g | head -n 1)
  slowest=$(cut -d' ' -f1 "$times" | awk '{ printf "%.1f\n", $1 * 1000 }' | sort -g | tail -n 1)
  size=$(head -n 1 "$times" | cut -d' ' -f2)
  awk -v m="$med" -v g="$GOAL_MS" 'BEGIN { exit !(m < g) }' || verdict=MISSED
  printf '%-11s %-26s %9s %9s %9s %9s %10s   median < %d ms: %s\n' "$name" "$label" "$med" "$fastest" "$slowest" \
    "$served" "$size" "$GOAL_MS" "$verdict"
  RESULTS+=("$name $label $verdict")
}

run_engine() {  # run_engine NAME DATABASE_URL
  local name="$1" url="$2"
  DB_URL="$url"
  start_service "$url"
  TOKEN=$(seed)
  [[ -n "$TOKEN" ]] || die "$name: the manager could not sign in"
  local w u e started=$SECONDS
  w=$(sql "SELECT workshop_id FROM users WHERE username = 'boss';")
  u=$(sql "SELECT id FROM users WHERE username = 'boss';")
  seed_staff "$w" "$u"
  e=$(sql "SELECT MIN(id) FROM employees WHERE workshop_id = $w;")
  seed_payments "$w" "$u" "$e"
  # What the engines' own maintenance (autovacuum, analysis) gives a real database: the planner sees the
  # tables' statistics, so the reads are timed with the plans production would use.
  case "$DB_URL" in
    sqlite://*) sql "ANALYZE;" >/dev/null ;;
    *) sql "VACUUM ANALYZE;" >/dev/null ;;
  esac
  "$CHECK" "$url" >"$WORK/check" || { cat "$WORK/check" >&2; die "$name: the seeded data break the ledger's invariants"; }
  say "$name: $EMPLOYEES employees and $PAYMENTS payments seeded and checked in $((SECONDS - started)) s"

  local year=2024
  time_read "$name" "employees, page 1" "/employees?search=&status=&specialty=&page=1" "\"total\":\"\\{0,1\\}$EMPLOYEES[\",}]"
  # "رقم 12" matches the employees whose number starts with 12 (12 and 120 to 129 of 500).
  local matching
  matching=$(seq 1 "$EMPLOYEES" | grep -c '^12' || true)
  time_read "$name" "employees, search" "/employees?search=%D8%B1%D9%82%D9%85%2012&status=&specialty=&page=1" \
    "\"total\":\"\\{0,1\\}$matching[\",}]"
  time_read "$name" "employee" "/employees/$e" "\"id\":\"\{0,1\}$e"
  time_read "$name" "payments, page 1" \
    "/employees/$e/payments?from=&to=&payment_type=&month=&year=&page=1" "\"total\":\"\\{0,1\\}$PAYMENTS[\",}]"
  time_read "$name" "payments, year $year" \
    "/employees/$e/payments?from=&to=&payment_type=&month=&year=$year&page=1" "\"total\":\"\\{0,1\\}$((PAYMENTS / 5))[\",}]"
  stop_service
}

say "$EMPLOYEES employees, $PAYMENTS payments of one, $REQUESTS timed requests per read, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-11s %-26s %9s %9s %9s %9s %10s\n' engine read 'median ms' fastest slowest 'served ms' 'bytes'
run_engines kivo_bench_payroll
