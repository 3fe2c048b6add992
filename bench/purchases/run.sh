#!/usr/bin/env bash
# Purchases benchmark, on SQLite and (when KIVO_BENCH_POSTGRES_URL or KIVO_TEST_POSTGRES_URL names a server
# that may create databases) on PostgreSQL:
#   - GET /purchases of a branch with 50,000 purchases (seeded through SQL, consistent with the ledger's
#     rules: lines, stock movements, payments and their cashbox entries); goal: median under 100 ms;
#   - 16 clients (wrk, one connection each) posting purchases for ~10 s, each on its own product and
#     supplier, half paid; goal on SQLite: at least 500 purchases/s. Afterwards every purchase answered
#     200 must be in the database (with at most one more per client, in flight when wrk stopped) and the
#     ledger's invariant checker must find nothing.
# Exits 3 when a goal was missed, 1 when the database is wrong afterwards.
#
# usage: bench/purchases/run.sh [SERVICE_BINARY [CHECK_LEDGER_BINARY]]
#   KIVO_BENCH_PURCHASES (default 50000), KIVO_BENCH_REQUESTS (timed list reads, default 31),
#   KIVO_BENCH_CLIENTS (default 16), KIVO_BENCH_DURATION (seconds of posting, default 10),
#   KIVO_BENCH_SERVICE_ARGS (extra options for kivo-service).
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
BIN="${1:-$ROOT/build/release/bin/kivo-service}"
CHECK="${2:-$(dirname "$BIN")/kivo-check-ledger}"
PURCHASES="${KIVO_BENCH_PURCHASES:-50000}"
REQUESTS="${KIVO_BENCH_REQUESTS:-31}"
CLIENTS="${KIVO_BENCH_CLIENTS:-16}"
DURATION="${KIVO_BENCH_DURATION:-10}"
GOAL_MS=100
GOAL_RATE=500
read -r -a EXTRA <<<"${KIVO_BENCH_SERVICE_ARGS:-}"

say() { printf 'bench/purchases: %s\n' "$*" >&2; }
die() { say "$*"; exit 1; }

[[ -x "$BIN" ]] || die "no service binary at $BIN (build the release preset first)"
[[ -x "$CHECK" ]] || die "no kivo-check-ledger at $CHECK (build the target kivo-check-ledger)"
for tool in curl wrk sqlite3; do command -v "$tool" >/dev/null || die "$tool is not installed"; done

# field, post, start_service, stop_service, seed, median; bench_prepare
source "$ROOT/bench/service_helpers.sh"
bench_prepare "/tmp/kivo-bench-purchases.XXXXXX"

DB_URL=""
sql() {  # sql STATEMENTS: runs them on the engine under test, prints the rows
  case "$DB_URL" in
    sqlite://*) sqlite3 -batch -cmd ".timeout 10000" "${DB_URL#sqlite://}" "$1" ;;
    *) psql -qtAX -v ON_ERROR_STOP=1 "$DB_URL" -c "$1" ;;
  esac
}

# The purchases, written as the service writes them: a line each (product one of 20, 1 to 5 pieces at
# 1000 to 1099), every tenth without a supplier, a third paid, a third half paid with the payment and
# its cashbox entry, dates over three years.
seed_purchases() {  # seed_purchases BRANCH SUPPLIER USER FIRST_PRODUCT
  local w="$1" s="$2" u="$3" p0="$4" at="'2026-01-01T00:00:00Z'"
  local total="(1 + id % 5) * (1000 + id % 100)"
  sql "BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $PURCHASES)
INSERT INTO purchases (workshop_id, supplier_id, purchase_date, currency, total_minor, paid_minor, returned_minor,
  status, version, created_by, created_at, updated_at)
SELECT $w, CASE WHEN i % 10 = 0 THEN NULL ELSE $s END,
  (2024 + i % 3) || '-' || CASE WHEN i % 12 < 9 THEN '0' ELSE '' END || (1 + i % 12) || '-' ||
  CASE WHEN i % 28 < 9 THEN '0' ELSE '' END || (1 + i % 28), 'syp', 0, 0, 0, 'active', 1, $u, $at, $at FROM n;
INSERT INTO purchase_lines (workshop_id, purchase_id, product_id, quantity_milli, currency, unit_price_minor,
  line_total_minor)
SELECT workshop_id, id, $p0 + id % 20, 1000 * (1 + id % 5), 'syp', 1000 + id % 100, $total FROM purchases
WHERE workshop_id = $w AND total_minor = 0;
UPDATE purchases SET total_minor = $total,
  paid_minor = CASE id % 3 WHEN 0 THEN $total WHEN 1 THEN ($total) / 2 ELSE 0 END
WHERE workshop_id = $w AND total_minor = 0;
INSERT INTO stock_movements (workshop_id, product_id, quantity_milli, source_type, source_id, created_by, created_at)
SELECT workshop_id, product_id, quantity_milli, 'purchase', purchase_id, $u, $at FROM purchase_lines
WHERE workshop_id = $w;
UPDATE products SET quantity_milli = (SELECT COALESCE(SUM(m.quantity_milli), 0) FROM stock_movements m
  WHERE m.workshop_id = products.workshop_id AND m.product_id = products.id), version = version + 1
WHERE workshop_id = $w;
INSERT INTO supplier_payments (workshop_id, purchase_id, supplier_id, payment_date, currency, amount_minor,
  payment_method, status, created_by, created_at)
SELECT workshop_id, id, supplier_id, purchase_date, 'syp', paid_minor, 'نقداً', 'active', $u, created_at
FROM purchases WHERE workshop_id = $w AND paid_minor > 0;
INSERT INTO cashbox_entries (workshop_id, entry_date, direction, category, currency, amount_minor, source_type,
  source_id, created_by, created_at)
SELECT workshop_id, payment_date, 'out', CASE WHEN supplier_id IS NULL THEN 'شراء خاص' ELSE 'دفعة مورد' END,
  'syp', amount_minor, 'supplier_payment', id, $u, created_at FROM supplier_payments WHERE workshop_id = $w;
COMMIT;" >/dev/null
}

add_products() {  # add_products BRANCH COUNT PREFIX: prints the first new id
  local w="$1" n="$2" prefix="$3" at="'2026-01-01T00:00:00Z'"
  sql "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $n)
INSERT INTO products (workshop_id, name, quantity_milli, currency, purchase_price_minor, selling_price_minor, version,
  created_at, updated_at) SELECT $w, '$prefix ' || i, 0, 'syp', 0, 0, 1, $at, $at FROM n;" >/dev/null
  sql "SELECT MIN(id) FROM products WHERE workshop_id = $w AND name LIKE '$prefix %';"
}

add_supplier() {  # add_supplier TOKEN NAME: prints its id
  field id "$(post /suppliers "{\"name\":\"$2\",\"phone\":\"0944$RANDOM$RANDOM\"}" "$1")"
}

RESULTS=()
run_engine() {  # run_engine NAME DATABASE_URL
  local name="$1" url="$2"
  DB_URL="$url"
  start_service "$url"
  local token w u s p0
  token=$(seed)
  [[ -n "$token" ]] || die "$name: the manager could not sign in"
  w=$(sql "SELECT workshop_id FROM users WHERE username = 'boss';")
  u=$(sql "SELECT id FROM users WHERE username = 'boss';")
  s=$(add_supplier "$token" "مورد الجملة")
  [[ -n "$w" && -n "$s" ]] || die "$name: no workshop or supplier"
  p0=$(add_products "$w" 20 "قطعة")
  seed_purchases "$w" "$s" "$u" "$p0"
  # What the engines' own maintenance (autovacuum, analysis) gives a real database: the planner sees the
  # table's statistics, so the list is timed with the plan production would use.
  case "$DB_URL" in
    sqlite://*) sql "ANALYZE;" >/dev/null ;;
    *) sql "VACUUM ANALYZE;" >/dev/null ;;
  esac

  local count i times="$WORK/times" size
  count=$(curl -s "$BASE/purchases" -H "Authorization: Bearer $token" | grep -o '"purchase_date"' | wc -l)
  [[ "$count" == "$PURCHASES" ]] || die "$name: the list holds $count purchases, not $PURCHASES"
  for i in 1 2; do curl -s -o /dev/null "$BASE/purchases" -H "Authorization: Bearer $token"; done
  : >"$times"
  for i in $(seq 1 "$REQUESTS"); do
    curl -s -o /dev/null -w '%{time_total} %{size_download}\n' "$BASE/purchases" \
      -H "Authorization: Bearer $token" >>"$times"
  done
  local med slowest listVerdict=met
  med=$(cut -d' ' -f1 "$times" | awk '{ printf "%.1f\n", $1 * 1000 }' | median)
  slowest=$(cut -d' ' -f1 "$times" | awk '{ printf "%.1f\n", $1 * 1000 }' | sort -g | tail -n 1)
  size=$(head -n 1 "$times" | cut -d' ' -f2)
  awk -v m="$med" -v g="$GOAL_MS" 'BEGIN { exit !(m < g) }' || listVerdict=MISSED

  # The load: one product and one supplier per client.
  local first pairs="" before after out line ok rate p99 rateVerdict=met
  first=$(add_products "$w" "$CLIENTS" "بند حمل")
  for i in $(seq 0 $((CLIENTS - 1))); do pairs+="$((first + i)):$(add_supplier "$token" "مورد حمل $i"),"; done
  before=$(sql "SELECT COUNT(*) FROM purchases WHERE workshop_id = $w;")
  out=$(KIVO_BENCH_TOKEN="$token" KIVO_BENCH_PAIRS="$pairs" wrk -t "$CLIENTS" -c "$CLIENTS" -d "${DURATION}s" \
        -s "$HERE/post.lua" "$BASE/purchases" 2>&1) || { echo "$out" >&2; die "$name: wrk failed"; }
  line=$(grep '^KIVO_RESULT' <<<"$out") || { echo "$out" >&2; die "$name: wrk printed no result"; }
  ok=$(sed -n 's/.* ok=\([0-9]*\).*/\1/p' <<<"$line")
  rate=$(sed -n 's/.* rate=\([0-9.]*\).*/\1/p' <<<"$line")
  p99=$(sed -n 's/.* p99=\([0-9.]*\).*/\1/p' <<<"$line")
  after=$(sql "SELECT COUNT(*) FROM purchases WHERE workshop_id = $w;")
  stop_service
  [[ "$line" == *" refused=0 errors=0 "* ]] || say "$name: some purchases were refused or failed: $line"
  # Requests still in flight when wrk stops are stored without being counted: at most one per client.
  local stored=$((after - before))
  ((stored >= ok && stored <= ok + CLIENTS)) || die "$name: $ok purchases answered 200 but $stored were stored"
  "$CHECK" "$url" >"$WORK/check" || { cat "$WORK/check" >&2; die "$name: the ledger's invariants do not hold"; }
  if [[ "$name" == sqlite ]]; then
    awk -v r="$rate" -v g="$GOAL_RATE" 'BEGIN { exit !(r >= g) }' || rateVerdict=MISSED
  else
    rateVerdict="-"
  fi
  printf '%-11s %9s %9s %12s %11s %9s   list < %d ms: %s; >= %d purchases/s on SQLite: %s; ledger: consistent\n' \
    "$name" "$med" "$slowest" "$size" "$rate" "$p99" "$GOAL_MS" "$listVerdict" "$GOAL_RATE" "$rateVerdict"
  RESULTS+=("$name $listVerdict" "$name $rateVerdict")
}

say "$PURCHASES purchases, $REQUESTS timed list reads, $CLIENTS clients posting for ${DURATION}s, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-11s %9s %9s %12s %11s %9s\n' engine 'list ms' 'slowest' 'reply bytes' 'posts/s' 'post p99'
run_engines kivo_bench_purchases
