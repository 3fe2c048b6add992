#!/usr/bin/env bash
# Customer list benchmark: GET /customers of a branch with 10,000 customers, on SQLite and (when
# KIVO_BENCH_POSTGRES_URL or KIVO_TEST_POSTGRES_URL names a server that may create databases) on
# PostgreSQL. Prints the median, fastest and slowest time of the whole reply and its size.
# Goal: median under 100 ms on both engines (release build).
#
# usage: bench/customers/run.sh [SERVICE_BINARY]
#   KIVO_BENCH_CUSTOMERS (default 10000), KIVO_BENCH_REQUESTS (timed requests, default 31),
#   KIVO_BENCH_SERVICE_ARGS (extra options for kivo-service).
# The customers are created through POST /customers, then the list is read as the client reads it.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
BIN="${1:-$ROOT/build/release/bin/kivo-service}"
CUSTOMERS="${KIVO_BENCH_CUSTOMERS:-10000}"
REQUESTS="${KIVO_BENCH_REQUESTS:-31}"
GOAL_MS=100
read -r -a EXTRA <<<"${KIVO_BENCH_SERVICE_ARGS:-}"

say() { printf 'bench/customers: %s\n' "$*" >&2; }
die() { say "$*"; exit 1; }

[[ -x "$BIN" ]] || die "no service binary at $BIN (build the release preset first)"
command -v curl >/dev/null || die "curl is not installed"

# field, post, start_service, stop_service, seed, median; bench_prepare
source "$ROOT/bench/service_helpers.sh"
bench_prepare "/tmp/kivo-bench-customers.XXXXXX"

# The customers, created through the service as the client creates them: one curl run, one
# connection, one POST per customer (every third with an address holding quotes, every second with
# an e-mail address).
seed_customers() {  # seed_customers TOKEN
  local config="$WORK/customers.curl"
  awk -v n="$CUSTOMERS" -v base="$BASE" -v token="$1" 'BEGIN {
    for (i = 1; i <= n; i++) {
      body = sprintf("{\\\"full_name\\\":\\\"عميل رقم %d\\\",\\\"phone\\\":\\\"09%d\\\"", i, 40000000 + i)
      if (i % 3 == 0) body = body sprintf(",\\\"address\\\":\\\"دمشق - شارع \\\\\\\"%d\\\\\\\"\\\"", i)
      if (i % 2 == 0) body = body sprintf(",\\\"email\\\":\\\"c%d@example.com\\\"", i)
      printf "url = \"%s/customers\"\nrequest = \"POST\"\nheader = \"Content-Type: application/json\"\n", base
      printf "header = \"Authorization: Bearer %s\"\ndata = \"%s}\"\noutput = \"/dev/null\"\n", token, body
      if (i < n) print "next"
    }
  }' >"$config"
  curl -s -K "$config"
}

RESULTS=()
run_engine() {  # run_engine NAME DATABASE_URL
  local name="$1" url="$2"
  start_service "$url"
  local token
  token=$(seed)
  [[ -n "$token" ]] || die "$name: the manager could not sign in"
  seed_customers "$token"
  local count
  count=$(curl -s "$BASE/customers" -H "Authorization: Bearer $token" | grep -o '"full_name"' | wc -l)
  [[ "$count" == "$CUSTOMERS" ]] || die "$name: the list holds $count customers, not $CUSTOMERS"
  # Two untimed requests open the worker's connection and prepare the statements.
  local i times="$WORK/times" size
  for i in 1 2; do curl -s -o /dev/null "$BASE/customers" -H "Authorization: Bearer $token"; done
  : >"$times"
  for i in $(seq 1 "$REQUESTS"); do
    curl -s -o /dev/null -w '%{time_total} %{size_download}\n' "$BASE/customers" \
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

say "$CUSTOMERS customers, $REQUESTS timed requests per engine, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-11s %10s %10s %10s %12s\n' engine 'median ms' 'fastest' 'slowest' 'reply bytes'
run_engines kivo_bench_customers
