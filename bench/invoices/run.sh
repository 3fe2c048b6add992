#!/usr/bin/env bash
# Invoices and customer payments benchmark, on SQLite and (when KIVO_BENCH_POSTGRES_URL or KIVO_TEST_POSTGRES_URL names
# a server that may create databases) on PostgreSQL:
#   - GET /invoices of a branch with 50,000 invoices (seeded through SQL as the service writes them: an
#     order with a service line and a maintenance code each, a third of the invoices paid and a third
#     half paid by a customer payment with its allocation and cashbox entry, every fourth with a
#     discount); the ledger's invariant checker must find nothing after seeding. Goal: median under
#     100 ms on both engines;
#   - GET /maintenance-orders/{id} of an order with 200 lines (100 services, 100 parts, added through the
#     service): the reply's time and size (the screen's own drawing is measured on the client);
#   - 16 clients (wrk, one connection each) recording customer payments for ~10 s, each client for
#     customers of its own (KIVO_BENCH_PER_CLIENT each, every one with 4 open invoices seeded through SQL),
#     each payment settling all four invoices of its customer. Goal on SQLite: at least 500 payments/s.
#     Afterwards every payment answered 200 is stored with its four allocations (with at most one more per
#     client, in flight when wrk stopped), exactly the paid customers owe nothing, and the ledger's
#     invariant checker finds nothing.
# Exits 3 when a goal was missed, 1 when the database or a reply is wrong.
#
# usage: bench/invoices/run.sh [SERVICE_BINARY [CHECK_LEDGER_BINARY]]
#   KIVO_BENCH_INVOICES (default 50000), KIVO_BENCH_LINES (order lines, default 200),
#   KIVO_BENCH_REQUESTS (timed reads, default 31), KIVO_BENCH_CLIENTS (default 16),
#   KIVO_BENCH_DURATION (seconds of paying, default 10), KIVO_BENCH_PER_CLIENT (customers per client, more
#   than one client pays in that time; default 1000), KIVO_BENCH_SERVICE_ARGS (extra options for
#   kivo-service).
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
BIN="${1:-$ROOT/build/release/bin/kivo-service}"
CHECK="${2:-$(dirname "$BIN")/kivo-check-ledger}"
INVOICES="${KIVO_BENCH_INVOICES:-50000}"
LINES="${KIVO_BENCH_LINES:-200}"
REQUESTS="${KIVO_BENCH_REQUESTS:-31}"
CLIENTS="${KIVO_BENCH_CLIENTS:-16}"
DURATION="${KIVO_BENCH_DURATION:-10}"
PER_CLIENT="${KIVO_BENCH_PER_CLIENT:-1000}"
GOAL_MS=100
GOAL_RATE=500
read -r -a EXTRA <<<"${KIVO_BENCH_SERVICE_ARGS:-}"

say() { printf 'bench/invoices: %s\n' "$*" >&2; }
die() { say "$*"; exit 1; }

[[ -x "$BIN" ]] || die "no service binary at $BIN (build the release preset first)"
[[ -x "$CHECK" ]] || die "no kivo-check-ledger at $CHECK (build the target kivo-check-ledger)"
for tool in curl wrk sqlite3; do command -v "$tool" >/dev/null || die "$tool is not installed"; done

# field, post, start_service, stop_service, seed, median; bench_prepare
source "$ROOT/bench/service_helpers.sh"
bench_prepare "/tmp/kivo-bench-invoices.XXXXXX"

DB_URL=""
sql() {  # sql STATEMENTS: runs them on the engine under test, prints the rows
  case "$DB_URL" in
    sqlite://*) sqlite3 -batch -cmd ".timeout 10000" "${DB_URL#sqlite://}" "$1" ;;
    *) psql -qtAX -v ON_ERROR_STOP=1 "$DB_URL" -c "$1" ;;
  esac
}

analyze() {  # what the engines' own maintenance gives a real database: the planner sees the statistics
  case "$DB_URL" in
    sqlite://*) sql "ANALYZE;" >/dev/null ;;
    *) sql "VACUUM ANALYZE;" >/dev/null ;;
  esac
}

# COUNT customers named "PREFIX n" with a car each (plates "PLATE n"), phones from PHONE0 on.
add_customers() {  # add_customers BRANCH COUNT PREFIX PLATE PHONE0
  local w="$1" n="$2" prefix="$3" plate="$4" phone0="$5" at="'2026-01-01T00:00:00Z'"
  sql "BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $n)
INSERT INTO customers (workshop_id, full_name, phone, phone_key, created_at, updated_at)
SELECT $w, '$prefix ' || i, '0' || ($phone0 + i), '' || ($phone0 + i), $at, $at FROM n;
INSERT INTO cars (workshop_id, customer_id, plate_number, plate_key, brand, model, year, created_at, updated_at)
SELECT workshop_id, id, '$plate ' || id, '$plate' || id, 'تويوتا', 'كورولا', '2018', $at, $at FROM customers
WHERE workshop_id = $w AND full_name LIKE '$prefix %';
COMMIT;" >/dev/null
}

# PER orders on every car of the customers named "PREFIX n" (NOTE in their notes), each with one service
# line of PRICE (an expression of the order's id, o.id) and one maintenance code; then one invoice per
# order with DISCOUNT (of o.id), and PAID and DATE (expressions of the invoice's id and total_minor). A
# paid amount above zero is one customer payment with its allocation and its cashbox entry, as the
# service records them. The new rows are told apart by their ids, above those that existed before (a
# range of the primary key, which both engines read well without statistics on the new rows).
add_invoices() {  # add_invoices BRANCH USER PREFIX PER NOTE STATUS PRICE DISCOUNT PAID DATE
  local w="$1" u="$2" prefix="$3" per="$4" note="$5" status="$6" price="$7" discount="$8" paid="$9"
  local date="${10}" at="'2026-01-01T00:00:00Z'" o0 i0 p0
  o0=$(sql "SELECT COALESCE(MAX(id), 0) FROM maintenance_orders;")
  i0=$(sql "SELECT COALESCE(MAX(id), 0) FROM invoices;")
  p0=$(sql "SELECT COALESCE(MAX(id), 0) FROM customer_payments;")
  local total="(o.price - ($discount))"
  sql "BEGIN;
WITH RECURSIVE k(j) AS (SELECT 1 UNION ALL SELECT j + 1 FROM k WHERE j < $per)
INSERT INTO maintenance_orders (workshop_id, maintenance_code, car_id, customer_id, status, receive_date,
  problem_description, notes, currency, version, created_by, created_at, updated_at)
SELECT r.workshop_id, '$note-' || r.id || '-' || k.j, r.id, r.customer_id, '$status', '2026-01-01',
  'فحص دوري وتبديل زيت', '$note', 'syp', 1, $u, $at, $at
FROM cars r JOIN customers c ON c.workshop_id = r.workshop_id AND c.id = r.customer_id CROSS JOIN k
WHERE r.workshop_id = $w AND c.full_name LIKE '$prefix %';
INSERT INTO order_services (workshop_id, order_id, service_id, service_name, currency, price_minor, created_by,
  created_at)
SELECT o.workshop_id, o.id, NULL, 'صيانة دورية', 'syp', $price, $u, $at FROM maintenance_orders o WHERE o.id > $o0;
INSERT INTO order_maintenance_codes (workshop_id, order_id, code, created_by, created_at)
SELECT o.workshop_id, o.id, 'P' || (o.id % 900 + 100), $u, $at FROM maintenance_orders o WHERE o.id > $o0;
INSERT INTO invoices (workshop_id, order_id, customer_id, car_id, maintenance_code, invoice_date, currency,
  services_total_minor, products_total_minor, gross_minor, discount_minor, total_minor, paid_minor,
  remaining_minor, payment_method, payment_status, status, version, created_by, created_at, updated_at)
SELECT o.workshop_id, o.id, o.customer_id, o.car_id, o.maintenance_code, '2026-01-01', 'syp', o.price, 0,
  o.price, $discount, $total, 0, $total, 'نقداً', 'غير مدفوعة', 'active', 1, $u, $at, $at
FROM (SELECT o.workshop_id, o.id, o.customer_id, o.car_id, o.maintenance_code, $price AS price
  FROM maintenance_orders o WHERE o.id > $o0) o;
UPDATE invoices SET invoice_date = $date, paid_minor = $paid, remaining_minor = total_minor - ($paid),
  payment_status = CASE WHEN ($paid) = total_minor THEN 'مدفوعة' WHEN ($paid) > 0 THEN 'مدفوعة جزئياً'
    ELSE 'غير مدفوعة' END
WHERE id > $i0;
INSERT INTO customer_payments (workshop_id, customer_id, payment_date, currency, amount_minor, payment_method,
  notes, invoice_id, status, version, created_by, created_at, updated_at)
SELECT workshop_id, customer_id, invoice_date, 'syp', paid_minor, 'نقداً', '$note', id, 'active', 1, $u, $at, $at
FROM invoices WHERE id > $i0 AND paid_minor > 0;
INSERT INTO payment_allocations (workshop_id, payment_id, invoice_id, currency, amount_minor, created_by, created_at)
SELECT workshop_id, id, invoice_id, 'syp', amount_minor, $u, $at FROM customer_payments WHERE id > $p0;
INSERT INTO cashbox_entries (workshop_id, entry_date, direction, category, currency, amount_minor, source_type,
  source_id, created_by, created_at)
SELECT workshop_id, payment_date, 'in', 'دفعة عميل', 'syp', amount_minor, 'customer_payment', id, $u, $at
FROM customer_payments WHERE id > $p0;
COMMIT;" >/dev/null
}

RESULTS=()
TOKEN=""
# Times one read: two untimed requests first (the worker's connection, prepared statements), then
# REQUESTS timed ones; checks that the reply holds COUNT matches of PATTERN; prints one line of figures.
time_read() {  # time_read ENGINE LABEL ROUTE PATTERN COUNT GOAL_MS (0: no goal)
  local name="$1" label="$2" route="$3" pattern="$4" expect="$5" goal="$6" i times="$WORK/times" found mark
  found=$(curl -s "$BASE$route" -H "Authorization: Bearer $TOKEN" | grep -o "$pattern" | wc -l)
  [[ "$found" == "$expect" ]] || die "$name: $label: the reply holds $found of $pattern, not $expect"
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
  if ((goal > 0)); then
    awk -v m="$med" -v g="$goal" 'BEGIN { exit !(m < g) }' || verdict=MISSED
    verdict="median < $goal ms: $verdict"
  else
    verdict="(no goal on the reply alone)"
  fi
  printf '%-11s %-24s %9s %9s %9s %9s %10s   %s\n' "$name" "$label" "$med" "$fastest" "$slowest" "$served" \
    "$size" "$verdict"
  RESULTS+=("$name $label $verdict")
}

# An order of the branch with LINES lines (half services, half parts), added through the service as the
# details screen adds them; prints its id.
order_with_lines() {  # order_with_lines
  local customer car order service supplier product config="$WORK/lines.curl" half=$((LINES / 2)) i
  customer=$(field id "$(post /customers '{"full_name":"عميل الطلب الكبير","phone":"0933000111"}' "$TOKEN")")
  car=$(field id "$(post /cars "{\"customer_id\":$customer,\"plate_number\":\"900100\",\"brand\":\"نيسان\",\
\"model\":\"باترول\",\"manufacture_year\":\"2015\"}" "$TOKEN")")
  order=$(field id "$(post /maintenance-orders "{\"car_id\":$car,\"receive_date\":\"\",\
\"problem_description\":\"إصلاح شامل بعد حادث\",\"notes\":\"\"}" "$TOKEN")")
  service=$(field id "$(post /services '{"name":"خدمة إصلاح","price":"15000"}' "$TOKEN")")
  supplier=$(field id "$(post /suppliers '{"name":"مورد القطع","phone":"0944999000"}' "$TOKEN")")
  product=$(field id "$(post /products "{\"supplier_id\":$supplier,\"name\":\"قطعة تبديل\",\
\"quantity\":\"$((LINES * 2))\",\"purchase_price\":\"4000\",\"selling_price\":\"6500\"}" "$TOKEN")")
  [[ -n "$order" && -n "$service" && -n "$product" ]] || die "the order, its service or its product was not created"
  : >"$config"
  for i in $(seq 1 "$LINES"); do
    if ((i <= half)); then
      printf 'url = "%s/maintenance-orders/%s/services"\ndata = "{\\"service_id\\":%s}"\n' "$BASE" "$order" \
        "$service" >>"$config"
    else
      printf 'url = "%s/maintenance-orders/%s/products"\ndata = "{\\"product_id\\":%s,\\"quantity_used\\":\\"1.5\\"}"\n' \
        "$BASE" "$order" "$product" >>"$config"
    fi
    printf 'request = "POST"\nheader = "Content-Type: application/json"\nheader = "Authorization: Bearer %s"\n' \
      "$TOKEN" >>"$config"
    printf 'output = "/dev/null"\nwrite-out = "%%{http_code}\\n"\n' >>"$config"
    ((i < LINES)) && echo next >>"$config"
  done
  local refused
  refused=$(curl -s -K "$config" | grep -vc '^200$' || true)
  [[ "$refused" == 0 ]] || die "$refused order lines were refused"
  echo "$order"
}

run_engine() {  # run_engine NAME DATABASE_URL
  local name="$1" url="$2"
  DB_URL="$url"
  start_service "$url"
  TOKEN=$(seed)
  [[ -n "$TOKEN" ]] || die "$name: the manager could not sign in"
  local w u started=$SECONDS
  w=$(sql "SELECT workshop_id FROM users WHERE username = 'boss';")
  u=$(sql "SELECT id FROM users WHERE username = 'boss';")

  # 1. The invoice list: 1,000 customers with 50 invoices each (for the default count), over three years.
  local owners=$(((INVOICES + 49) / 50)) each=$((INVOICES / ((INVOICES + 49) / 50)))
  add_customers "$w" "$owners" "عميل رقم" "L" 940000000
  add_invoices "$w" "$u" "عميل رقم" "$each" "list" "تم التسليم" "10000 + 500 * (o.id % 50)" \
    "CASE WHEN o.id % 4 = 0 THEN 1000 ELSE 0 END" \
    "CASE id % 3 WHEN 0 THEN total_minor WHEN 1 THEN total_minor / 2 ELSE 0 END" \
    "(2024 + id % 3) || '-' || CASE WHEN id % 12 < 9 THEN '0' ELSE '' END || (1 + id % 12) || '-' ||
     CASE WHEN id % 28 < 9 THEN '0' ELSE '' END || (1 + id % 28)"
  # Delivered; an order whose invoice still has something to pay was let out by the manager.
  sql "UPDATE maintenance_orders SET delivery_date = '2026-01-02' WHERE workshop_id = $w AND notes = 'list';
UPDATE maintenance_orders SET exception_approved_by = $u, exception_approved_by_name = 'مدير',
  exception_amount_minor = (SELECT i.remaining_minor FROM invoices i WHERE i.workshop_id = $w
    AND i.order_id = maintenance_orders.id AND i.status = 'active'),
  exception_currency = 'syp', exception_reason = 'عميل دائم', exception_at = '2026-01-02T00:00:00Z'
WHERE workshop_id = $w AND notes = 'list' AND id IN (SELECT order_id FROM invoices WHERE workshop_id = $w
  AND status = 'active' AND remaining_minor > 0);" >/dev/null
  local listed
  listed=$(sql "SELECT COUNT(*) FROM invoices WHERE workshop_id = $w;")
  analyze
  "$CHECK" "$url" >"$WORK/check" || { cat "$WORK/check" >&2; die "$name: the seeded data break the ledger's invariants"; }
  say "$name: $listed invoices seeded and checked in $((SECONDS - started)) s"
  time_read "$name" "invoices ($listed)" "/invoices" '"invoice_date"' "$listed" "$GOAL_MS"

  # 2. One order with LINES lines.
  local order
  order=$(order_with_lines)
  [[ -n "$order" ]] || die "$name: the order with $LINES lines was not made"
  time_read "$name" "order, $LINES lines" "/maintenance-orders/$order" '"\(service\|product\)_name"' "$LINES" 0

  # 3. The load: customers of their own for every client, each owing four invoices of 1,000.
  local customers=$((CLIENTS * PER_CLIENT)) first last
  add_customers "$w" "$customers" "زبون حمل" "H" 950000000
  add_invoices "$w" "$u" "زبون حمل" 4 "load" "قيد الصيانة" 1000 0 0 "'2026-02-01'"
  analyze
  first=$(sql "SELECT MIN(id) FROM customers WHERE workshop_id = $w AND full_name LIKE 'زبون حمل %';")
  last=$(sql "SELECT MAX(id) FROM customers WHERE workshop_id = $w AND full_name LIKE 'زبون حمل %';")
  ((last - first + 1 == customers)) || die "$name: the load's customers do not have consecutive ids"
  local out line ok rate p99 rateVerdict=met
  out=$(KIVO_BENCH_TOKEN="$TOKEN" KIVO_BENCH_FIRST_CUSTOMER="$first" KIVO_BENCH_PER_CLIENT="$PER_CLIENT" \
        KIVO_BENCH_AMOUNT=4000 wrk -t "$CLIENTS" -c "$CLIENTS" -d "${DURATION}s" --timeout 30s -s "$HERE/pay.lua" \
        "$BASE/customer-payments" 2>&1) || { echo "$out" >&2; die "$name: wrk failed"; }
  line=$(grep '^KIVO_RESULT' <<<"$out") || { echo "$out" >&2; die "$name: wrk printed no result"; }
  ok=$(sed -n 's/.* ok=\([0-9]*\).*/\1/p' <<<"$line")
  rate=$(sed -n 's/.* rate=\([0-9.]*\).*/\1/p' <<<"$line")
  p99=$(sed -n 's/.* p99=\([0-9.]*\).*/\1/p' <<<"$line")
  stop_service
  [[ "$line" == *" refused=0 errors=0 exhausted=0 "* ]] ||
    say "$name: some payments were refused or failed, or a client ran out of customers: $line"
  # Every payment answered was stored whole: four allocations each, and its customer owes nothing. A request
  # still in flight when wrk stopped may be stored without being counted: at most one per client.
  local stored allocations owing
  stored=$(sql "SELECT COUNT(*) FROM customer_payments WHERE workshop_id = $w AND status = 'active'
  AND customer_id BETWEEN $first AND $last;")
  allocations=$(sql "SELECT COUNT(*) FROM payment_allocations a JOIN customer_payments p ON p.workshop_id =
  a.workshop_id AND p.id = a.payment_id WHERE p.workshop_id = $w AND p.customer_id BETWEEN $first AND $last;")
  owing=$(sql "SELECT COUNT(DISTINCT customer_id) FROM invoices WHERE workshop_id = $w AND remaining_minor > 0
  AND customer_id BETWEEN $first AND $last;")
  ((stored >= ok && stored <= ok + CLIENTS)) || die "$name: $ok payments answered 200 but $stored were stored"
  ((allocations == 4 * stored)) || die "$name: $stored payments with $allocations allocations, not four each"
  ((owing == customers - stored)) || die "$name: $owing customers still owe, $((customers - stored)) should"
  "$CHECK" "$url" >"$WORK/check" || { cat "$WORK/check" >&2; die "$name: the ledger's invariants do not hold"; }
  if [[ "$name" == sqlite ]]; then
    awk -v r="$rate" -v g="$GOAL_RATE" 'BEGIN { exit !(r >= g) }' || rateVerdict=MISSED
  else
    rateVerdict="-"
  fi
  printf '%-11s %-24s %9s/s, p99 %s ms, %s payments of 4 allocations   >= %d payments/s on SQLite: %s; ledger: consistent\n' \
    "$name" "customer payments" "$rate" "$p99" "$ok" "$GOAL_RATE" "$rateVerdict"
  RESULTS+=("$name payments $rateVerdict")
}

say "$INVOICES invoices, an order of $LINES lines, $CLIENTS clients paying for ${DURATION}s, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-11s %-24s %9s %9s %9s %9s %10s\n' engine read 'median ms' fastest slowest 'served ms' 'bytes'
run_engines kivo_bench_invoices
