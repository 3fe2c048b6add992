#!/usr/bin/env bash
# Product list benchmark: GET /products of a branch with 20,000 products (each with its supplier's
# name joined), on SQLite and (when KIVO_BENCH_POSTGRES_URL or KIVO_TEST_POSTGRES_URL names a server
# that may create databases) on PostgreSQL. Prints the median, fastest and slowest time of the whole
# reply and its size. Goal: median under 100 ms on both engines (release build).
#
# usage: bench/products/run.sh [SERVICE_BINARY]
#   KIVO_BENCH_PRODUCTS (default 20000), KIVO_BENCH_REQUESTS (timed requests, default 31),
#   KIVO_BENCH_SERVICE_ARGS (extra options for kivo-service).
# The products are created through POST /products as the client creates them (each with a stock
# count), then the list is read as the client reads it.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
BIN="${1:-$ROOT/build/release/bin/kivo-service}"
PRODUCTS="${KIVO_BENCH_PRODUCTS:-20000}"
REQUESTS="${KIVO_BENCH_REQUESTS:-31}"
GOAL_MS=100
read -r -a EXTRA <<<"${KIVO_BENCH_SERVICE_ARGS:-}"

say() { printf 'bench/products: %s\n' "$*" >&2; }
die() { say "$*"; exit 1; }

[[ -x "$BIN" ]] || die "no service binary at $BIN (build the release preset first)"
command -v curl >/dev/null || die "curl is not installed"

# field, post, start_service, stop_service, seed, median; bench_prepare
source "$ROOT/bench/service_helpers.sh"
bench_prepare "/tmp/kivo-bench-products.XXXXXX"

# Four suppliers of the bench workshop: through POST /suppliers where the service has it, otherwise
# as rows written straight into the database (DB_SHELL runs one SQL statement).
seed_suppliers() {  # seed_suppliers TOKEN
  local i reply id
  SUPPLIERS=()
  for i in 1 2 3 4; do
    reply=$(post /suppliers "{\"name\":\"مورد رقم $i\",\"phone\":\"094400000$i\",\"address\":\"دمشق\"}" "$1")
    id=""
    [[ "$(field success "$reply")" == "true" ]] && id=$(field id "$reply")
    if [[ -z "$id" ]]; then
      id=$($DB_SHELL "INSERT INTO suppliers (workshop_id, name, phone, address, created_at, updated_at)
        SELECT id, 'مورد رقم $i', '094400000$i', 'دمشق', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z'
        FROM workshops WHERE slug = 'bench' RETURNING id" | tr -d '[:space:]')
    fi
    [[ -n "$id" ]] || die "supplier $i could not be created"
    SUPPLIERS+=("$id")
  done
}

# The products: one curl run, one connection, one POST per product; every fifth without a category,
# names with quotes now and then, quantities with decimals.
seed_products() {  # seed_products TOKEN
  local config="$WORK/products.curl"
  awk -v n="$PRODUCTS" -v base="$BASE" -v token="$1" -v suppliers="${SUPPLIERS[*]}" 'BEGIN {
    split(suppliers, s, " ")
    for (i = 1; i <= n; i++) {
      body = sprintf("{\\\"supplier_id\\\":%d,\\\"name\\\":\\\"قطعة رقم %d\\\"", s[(i % 4) + 1], i)
      if (i % 7 == 0) body = sprintf("{\\\"supplier_id\\\":%d,\\\"name\\\":\\\"فلتر \\\\\\\"%d\\\\\\\"\\\"", s[(i % 4) + 1], i)
      if (i % 5 != 0) body = body sprintf(",\\\"category\\\":\\\"تصنيف %d\\\"", i % 12)
      body = body sprintf(",\\\"quantity\\\":\\\"%d.%d\\\",\\\"purchase_price\\\":\\\"%d\\\",\\\"selling_price\\\":\\\"%d\\\"", i % 40, i % 10, 1000 + i, 1500 + i)
      printf "url = \"%s/products\"\nrequest = \"POST\"\nheader = \"Content-Type: application/json\"\n", base
      printf "header = \"Authorization: Bearer %s\"\ndata = \"%s}\"\noutput = \"/dev/null\"\n", token, body
      if (i < n) print "next"
    }
  }' >"$config"
  curl -s -K "$config"
}

RESULTS=()
run_engine() {  # run_engine NAME DATABASE_URL
  local name="$1" url="$2"
  if [[ "$name" == sqlite ]]; then
    DB_SHELL="sqlite3 ${url#sqlite://}"
  else
    DB_SHELL="psql -qAt $url -c"
  fi
  start_service "$url"
  local token
  token=$(seed)
  [[ -n "$token" ]] || die "$name: the manager could not sign in"
  seed_suppliers "$token"
  local started=$SECONDS
  seed_products "$token"
  say "$name: $PRODUCTS products created in $((SECONDS - started)) s"
  local count
  count=$(curl -s "$BASE/products" -H "Authorization: Bearer $token" | grep -o '"supplier_name":"مورد' | wc -l)
  [[ "$count" == "$PRODUCTS" ]] || die "$name: the list holds $count products with their supplier, not $PRODUCTS"
  # Two untimed requests open the worker's connection and prepare the statements.
  local i times="$WORK/times" size
  for i in 1 2; do curl -s -o /dev/null "$BASE/products" -H "Authorization: Bearer $token"; done
  : >"$times"
  for i in $(seq 1 "$REQUESTS"); do
    curl -s -o /dev/null -w '%{time_total} %{size_download}\n' "$BASE/products" \
      -H "Authorization: Bearer $token" >>"$times"
  done
  stop_service
  # The service's own time for the timed requests (its log: "[time] GET /products 200 N ms").
  local served
  served=$(grep ' GET /products 200 ' "$WORK/service.log" | tail -n "$REQUESTS" | awk '{ print $(NF - 1) }' | median)
  local med fastest slowest verdict=met
  med=$(cut -d' ' -f1 "$times" | awk '{ printf "%.1f\n", $1 * 1000 }' | median)
  fastest=$(cut -d' ' -f1 "$times" | awk '{ printf "%.1f\n", $1 * 1000 }' | sort -g | head -n 1)
  slowest=$(cut -d' ' -f1 "$times" | awk '{ printf "%.1f\n", $1 * 1000 }' | sort -g | tail -n 1)
  size=$(head -n 1 "$times" | cut -d' ' -f2)
  awk -v m="$med" -v g="$GOAL_MS" 'BEGIN { exit !(m < g) }' || verdict=MISSED
  printf '%-11s %10s %10s %10s %10s %12s   goal: median < %d ms: %s\n' "$name" "$med" "$fastest" "$slowest" \
    "$served" "$size" "$GOAL_MS" "$verdict"
  RESULTS+=("$name $verdict")
}

say "$PRODUCTS products, $REQUESTS timed requests per engine, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-11s %10s %10s %10s %10s %12s\n' engine 'median ms' 'fastest' 'slowest' 'served ms' 'reply bytes'
run_engines kivo_bench_products
