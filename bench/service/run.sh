#!/usr/bin/env bash
# Service benchmark: GET /me (a signed-in workshop manager) against the trivial GET /health of the same
# server, with wrk, on SQLite and (when KIVO_BENCH_POSTGRES_URL or KIVO_TEST_POSTGRES_URL names a
# server that may create databases) on PostgreSQL. Prints requests/s, p50 and p99 of both routes and
# the ratio of their throughputs.
# Goal: /me reaches at least 0.6 of /health's throughput at 64 connections, p99 under 10 ms.
#
# usage: bench/service/run.sh [SERVICE_BINARY]
#   KIVO_BENCH_DURATION (seconds per route and round, default 5), KIVO_BENCH_ROUNDS (default 3),
#   KIVO_BENCH_CONNECTIONS (default 64), KIVO_BENCH_WRK_THREADS (default 2), KIVO_BENCH_SERVICE_ARGS
#   (extra options for kivo-service).
# The two routes are measured in alternating rounds and each figure is the median of its rounds, so a
# burst of other work on the machine weighs on both routes alike.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
BIN="${1:-$ROOT/build/release/bin/kivo-service}"
DURATION="${KIVO_BENCH_DURATION:-5}"
ROUNDS="${KIVO_BENCH_ROUNDS:-3}"
CONNECTIONS="${KIVO_BENCH_CONNECTIONS:-64}"
WRK_THREADS="${KIVO_BENCH_WRK_THREADS:-2}"
read -r -a EXTRA <<<"${KIVO_BENCH_SERVICE_ARGS:-}"

say() { printf 'bench/service: %s\n' "$*" >&2; }
die() { say "$*"; exit 1; }

[[ -x "$BIN" ]] || die "no service binary at $BIN (build the release preset first)"
command -v wrk >/dev/null || die "wrk is not installed"
command -v curl >/dev/null || die "curl is not installed"

# field, post, start_service, stop_service, seed, median; bench_prepare
source "$ROOT/bench/service_helpers.sh"
bench_prepare "/tmp/kivo-bench.XXXXXX"

RESULTS=()

measure() {  # measure ROUTE TOKEN: appends "rps p50 p99" to $WORK/<route>
  local out line
  out=$(KIVO_BENCH_TOKEN="$2" wrk -t "$WRK_THREADS" -c "$CONNECTIONS" -d "${DURATION}s" --latency \
        -s "$HERE/report.lua" "$BASE$1" 2>&1) || { echo "$out" >&2; die "wrk failed"; }
  line=$(grep '^KIVO_RESULT' <<<"$out") || { echo "$out" >&2; die "wrk printed no result"; }
  local rps p50 p99 errors non2xx
  rps=$(sed 's/.*rps=\([^ ]*\).*/\1/' <<<"$line")
  p50=$(sed 's/.*p50=\([^ ]*\).*/\1/' <<<"$line")
  p99=$(sed 's/.*p99=\([^ ]*\).*/\1/' <<<"$line")
  errors=$(sed 's/.*errors=\([^ ]*\).*/\1/' <<<"$line")
  non2xx=$(sed 's/.*non2xx=\([^ ]*\).*/\1/' <<<"$line")
  [[ "$non2xx" == "0" ]] || say "$1: $non2xx replies were not 2xx"
  [[ "$errors" == "0" ]] || say "$1: $errors socket errors"
  echo "$rps $p50 $p99" >>"$WORK/${1//\//}"
}

# Prints the route's line of medians and leaves "rps p99" in $WORK/last.
summarise() {  # summarise ENGINE ROUTE
  local file="$WORK/${2//\//}" rps p50 p99
  rps=$(cut -d' ' -f1 "$file" | median)
  p50=$(cut -d' ' -f2 "$file" | median)
  p99=$(cut -d' ' -f3 "$file" | median)
  printf '%-11s %-8s %12s %9s %9s\n' "$1" "$2" "$rps" "$p50" "$p99"
  echo "$rps $p99" >"$WORK/last"
  rm -f "$file"
}

run_engine() {  # run_engine NAME DATABASE_URL
  start_service "$2"
  local token
  token=$(seed)
  [[ -n "$token" ]] || die "$1: the manager could not sign in"
  # A short warm-up opens the worker connections and prepares the statements.
  KIVO_BENCH_TOKEN="$token" wrk -t 1 -c 4 -d 1s -s "$HERE/report.lua" "$BASE/me" >/dev/null 2>&1 || true
  local round
  for round in $(seq 1 "$ROUNDS"); do
    measure /health ""
    measure /me "$token"
  done
  summarise "$1" /health
  read -r health_rps health_p99 <"$WORK/last"
  summarise "$1" /me
  read -r me_rps me_p99 <"$WORK/last"
  stop_service
  local ratio verdict=met
  ratio=$(awk -v a="$me_rps" -v b="$health_rps" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  awk -v r="$ratio" -v p="$me_p99" -v q="$health_p99" 'BEGIN { exit !(r >= 0.6 && p < 10 && q < 10) }' || verdict=MISSED
  printf '%-11s /me ÷ /health = %s   goal: ≥ 0.60 and p99 < 10 ms: %s\n' "$1" "$ratio" "$verdict"
  RESULTS+=("$1 $verdict")
}

say "$CONNECTIONS connections, $ROUNDS rounds of ${DURATION}s per route (medians), wrk threads $WRK_THREADS, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-11s %-8s %12s %9s %9s\n' engine route 'requests/s' 'p50 ms' 'p99 ms'
run_engines kivo_bench
