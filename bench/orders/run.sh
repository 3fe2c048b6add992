#!/usr/bin/env bash
# Maintenance orders list benchmark, on SQLite and (when KIVO_BENCH_POSTGRES_URL or KIVO_TEST_POSTGRES_URL
# names a server that may create databases) on PostgreSQL: GET /maintenance-orders of a branch with
# 10,000 orders over 500 cars and their owners (seeded through SQL; every third order delivered, notes on
# every second), read as the client reads it. Prints the median, fastest and slowest time of the whole
# reply and its size. Goal: median under 100 ms on both engines (release build). Exits 3 when missed.
#
# usage: bench/orders/run.sh [SERVICE_BINARY]
#   KIVO_BENCH_ORDERS (default 10000), KIVO_BENCH_REQUESTS (timed requests, default 31),
#   KIVO_BENCH_SERVICE_ARGS (extra options for kivo-service).
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
BIN="${1:-$ROOT/build/release/bin/kivo-service}"
ORDERS="${KIVO_BENCH_ORDERS:-10000}"
REQUESTS="${KIVO_BENCH_REQUESTS:-31}"
CARS=500
GOAL_MS=100
read -r -a EXTRA <<<"${KIVO_BENCH_SERVICE_ARGS:-}"

say() { printf 'bench/orders: %s\n' "$*" >&2; }
die() { say "$*"; exit 1; }

[[ -x "$BIN" ]] || die "no service binary at $BIN (build the release preset first)"
for tool in curl sqlite3; do command -v "$tool" >/dev/null || die "$tool is not installed"; done

# field, post, start_service, stop_service, seed, median; bench_prepare
source "$ROOT/bench/service_helpers.sh"
bench_prepare "/tmp/kivo-bench-orders.XXXXXX"

DB_URL=""
sql() {  # sql STATEMENTS: runs them on the engine under test, prints the rows
  case "$DB_URL" in
    sqlite://*) sqlite3 -batch -cmd ".timeout 10000" "${DB_URL#sqlite://}" "$1" ;;
    *) psql -qtAX -v ON_ERROR_STOP=1 "$DB_URL" -c "$1" ;;
  esac
}

# Customers and cars, then the orders on them, as the service stores them (codes unique per branch).
seed_orders() {  # seed_orders BRANCH USER
  local w="$1" u="$2" at="'2026-01-01T00:00:00Z'"
  sql "BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $CARS)
INSERT INTO customers (workshop_id, full_name, phone, phone_key, created_at, updated_at)
SELECT $w, 'عميل رقم ' || i, '09' || (40000000 + i), '9' || (40000000 + i), $at, $at FROM n;
INSERT INTO cars (workshop_id, customer_id, plate_number, plate_key, brand, model, created_at, updated_at)
SELECT workshop_id, id, 'لوحة ' || id, 'P' || id, 'كيا', 'ريو', $at, $at FROM customers WHERE workshop_id = $w;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $ORDERS)
INSERT INTO maintenance_orders (workshop_id, maintenance_code, car_id, customer_id, status, receive_date,
  delivery_date, problem_description, notes, currency, version, created_by, created_at, updated_at)
SELECT $w, 'B' || n.i, c.id, c.customer_id, CASE WHEN n.i % 3 = 0 THEN 'تم التسليم' ELSE 'قيد الصيانة' END,
  '2026-01-15', CASE WHEN n.i % 3 = 0 THEN '2026-01-20' ELSE NULL END, 'صوت في المحرك عند التشغيل رقم ' || n.i,
  CASE WHEN n.i % 2 = 0 THEN 'ملاحظة \"مهمة\" ' || n.i ELSE NULL END, 'syp', 1, $u, $at, $at
FROM n JOIN cars c ON c.workshop_id = $w AND c.id = (SELECT MIN(id) FROM cars WHERE workshop_id = $w) + n.i % $CARS;
COMMIT;" >/dev/null
}

RESULTS=()
run_engine() {  # run_engine NAME DATABASE_URL
  local name="$1" url="$2"
  DB_URL="$url"
  start_service "$url"
  local token w u
  token=$(seed)
  [[ -n "$token" ]] || die "$name: the manager could not sign in"
  w=$(sql "SELECT workshop_id FROM users WHERE username = 'boss';")
  u=$(sql "SELECT id FROM users WHERE username = 'boss';")
  seed_orders "$w" "$u"
  case "$DB_URL" in
    sqlite://*) sql "ANALYZE;" >/dev/null ;;
    *) sql "VACUUM ANALYZE;" >/dev/null ;;
  esac
  local count i times="$WORK/times" size
  count=$(curl -s "$BASE/maintenance-orders" -H "Authorization: Bearer $token" | grep -o '"maintenance_code"' | wc -l)
  [[ "$count" == "$ORDERS" ]] || die "$name: the list holds $count orders, not $ORDERS"
  # Two untimed requests open the worker's connection and prepare the statements.
  for i in 1 2; do curl -s -o /dev/null "$BASE/maintenance-orders" -H "Authorization: Bearer $token"; done
  : >"$times"
  for i in $(seq 1 "$REQUESTS"); do
    curl -s -o /dev/null -w '%{time_total} %{size_download}\n' "$BASE/maintenance-orders" \
      -H "Authorization: Bearer $token" >>"$times"
  done
  stop_service
  local med fastest slowest verdict=met
  med=$(cut -d' ' -f1 "$times" | awk '{ printf "%.1f\n", $1 * 1000 }' | median)
  fastest=$(cut -d' ' -f1 "$times" | awk '{ printf "%.1f\n", $1 * 1000 }' | sort -g | head -n 1)
  slowest=$(cut -d' ' -f1 "$times" | awk '{ printf "%.1f\n", $1 * 1000 }' | sort -g | tail -n 1)
  size=$(head -n 1 "$times" | cut -d' ' -f2)
  awk -v m="$med" -v g="$GOAL_MS" 'BEGIN { exit !(m < g) }' || verdict=MISSED
  printf '%-11s %10s %10s %10s %12s   goal: median < %d ms: %s\n' "$name" "$med" "$fastest" "$slowest" "$size" \
    "$GOAL_MS" "$verdict"
  RESULTS+=("$name $verdict")
}

say "$ORDERS orders, $REQUESTS timed requests per engine, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-11s %10s %10s %10s %12s\n' engine 'median ms' 'fastest' 'slowest' 'reply bytes'
run_engines kivo_bench_orders
