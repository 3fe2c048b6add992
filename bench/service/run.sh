#!/usr/bin/env bash
# Service benchmark, on SQLite and (when KIVO_BENCH_POSTGRES_URL or KIVO_TEST_POSTGRES_URL names a
# server that may create databases) on PostgreSQL:
#   - GET /me (a signed-in workshop manager) against the trivial GET /health of the same server with wrk,
#     at 64 connections (goals: /me reaches at least 0.6 of /health's throughput, p99 under 10 ms) and at
#     8 connections (goal on SQLite: p99 of /me under 2 ms);
#   - 32 sign-ins at once with wrong passwords on distinct usernames, each from its own loopback address
#     so that no address is throttled and every one hashes its password; then the service's peak resident
#     memory (VmHWM) (goal: under 600 MB).
# Prints each figure next to its goal. It reports and does not fail: a missed goal still exits 0.
#
# usage: bench/service/run.sh [SERVICE_BINARY]
#   KIVO_BENCH_DURATION (seconds per route and round, default 5), KIVO_BENCH_ROUNDS (default 3),
#   KIVO_BENCH_CONNECTIONS (default 64), KIVO_BENCH_FEW_CONNECTIONS (default 8), KIVO_BENCH_WRK_THREADS
#   (default 2), KIVO_BENCH_SIGNINS (default 32), KIVO_BENCH_SERVICE_ARGS (extra options for kivo-service).
# The two routes are measured in alternating rounds and each figure is the median of its rounds, so a
# burst of other work on the machine weighs on both routes alike. wrk runs on the same cores as the
# service, so latencies include its share of them; /health's p99, printed beside /me's, is the floor
# that the machine itself sets.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
BIN="${1:-$ROOT/build/release/bin/kivo-service}"
DURATION="${KIVO_BENCH_DURATION:-5}"
ROUNDS="${KIVO_BENCH_ROUNDS:-3}"
CONNECTIONS="${KIVO_BENCH_CONNECTIONS:-64}"
FEW_CONNECTIONS="${KIVO_BENCH_FEW_CONNECTIONS:-8}"
WRK_THREADS="${KIVO_BENCH_WRK_THREADS:-2}"
SIGNINS="${KIVO_BENCH_SIGNINS:-32}"
read -r -a EXTRA <<<"${KIVO_BENCH_SERVICE_ARGS:-}"

# The goals, printed next to the figures.
GOAL_RATIO=0.6
GOAL_P99_MANY_MS=10
GOAL_P99_FEW_MS=2
GOAL_PEAK_MB=600

say() { printf 'bench/service: %s\n' "$*" >&2; }
die() { say "$*"; exit 1; }

[[ -x "$BIN" ]] || die "no service binary at $BIN (build the release preset first)"
command -v wrk >/dev/null || die "wrk is not installed"
command -v curl >/dev/null || die "curl is not installed"
((SIGNINS >= 1 && SIGNINS <= 250)) || die "KIVO_BENCH_SIGNINS must be 1..250 (one loopback address each)"

# field, post, start_service, stop_service, seed, median; bench_prepare, run_engines
source "$ROOT/bench/service_helpers.sh"
bench_prepare "/tmp/kivo-bench.XXXXXX"

measure() {  # measure ROUTE TOKEN CONNECTIONS: appends "rps p50 p99" to $WORK/<route>.<connections>
  local out line
  out=$(KIVO_BENCH_TOKEN="$2" wrk -t "$WRK_THREADS" -c "$3" -d "${DURATION}s" --latency \
        -s "$HERE/report.lua" "$BASE$1" 2>&1) || { echo "$out" >&2; die "wrk failed"; }
  line=$(grep '^KIVO_RESULT' <<<"$out") || { echo "$out" >&2; die "wrk printed no result"; }
  local rps p50 p99 errors non2xx
  rps=$(sed 's/.*rps=\([^ ]*\).*/\1/' <<<"$line")
  p50=$(sed 's/.*p50=\([^ ]*\).*/\1/' <<<"$line")
  p99=$(sed 's/.*p99=\([^ ]*\).*/\1/' <<<"$line")
  errors=$(sed 's/.*errors=\([^ ]*\).*/\1/' <<<"$line")
  non2xx=$(sed 's/.*non2xx=\([^ ]*\).*/\1/' <<<"$line")
  [[ "$non2xx" == "0" ]] || say "$1: $non2xx replies were not 2xx"
  [[ "$errors" == "0" ]] || say "$1 at $3 connections: $errors socket errors ($(sed 's/.*kinds=\([^ ]*\).*/\1/' <<<"$line"))"
  echo "$rps $p50 $p99" >>"$WORK/${1//\//}.$3"
}

# Prints the route's line of medians and leaves "rps p99" in $WORK/last.
summarise() {  # summarise ENGINE ROUTE CONNECTIONS
  local file="$WORK/${2//\//}.$3" rps p50 p99
  rps=$(cut -d' ' -f1 "$file" | median)
  p50=$(cut -d' ' -f2 "$file" | median)
  p99=$(cut -d' ' -f3 "$file" | median)
  printf '%-11s %5s  %-8s %12s %9s %9s\n' "$1" "$3" "$2" "$rps" "$p50" "$p99"
  echo "$rps $p99" >"$WORK/last"
  rm -f "$file"
}

# Alternating rounds of /health and /me at the given connections; sets HEALTH_RPS, HEALTH_P99, ME_RPS,
# ME_P99.
compare_routes() {  # compare_routes ENGINE TOKEN CONNECTIONS
  local round
  for round in $(seq 1 "$ROUNDS"); do
    measure /health "" "$3"
    measure /me "$2" "$3"
  done
  summarise "$1" /health "$3"
  read -r HEALTH_RPS HEALTH_P99 <"$WORK/last"
  summarise "$1" /me "$3"
  read -r ME_RPS ME_P99 <"$WORK/last"
}

# kB of a VmHWM/VmRSS line of the service's /proc status.
memory_kb() { awk -v k="$1:" '$1 == k { print $2 }' "/proc/$SERVICE_PID/status" 2>/dev/null || true; }
mb() { awk -v kb="$1" 'BEGIN { printf "%.0f", kb / 1024 }'; }

# SIGNINS sign-ins at once, wrong passwords on usernames that do not exist, each from its own loopback
# address (127.0.0.2, 127.0.0.3, ...): the service still hashes each password, so the hashes overlap.
# Prints the replies' statuses, counted.
parallel_signins() {
  local i pids=()
  for i in $(seq 1 "$SIGNINS"); do
    curl -s -o /dev/null -w '%{http_code}\n' --interface "127.0.0.$((i + 1))" -X POST "$BASE/login" \
      -H 'Content-Type: application/json' \
      --data "{\"username\":\"nobody-$i\",\"password\":\"wrong-password-$i\",\"workshop_slug\":\"bench\"}" \
      >"$WORK/signin.$i" 2>/dev/null &
    pids+=($!)
  done
  wait "${pids[@]}" || true
  cat "$WORK"/signin.* | sort | uniq -c | awk '{ printf "%s%s×%s", (NR > 1 ? ", " : ""), $1, $2 }'
  rm -f "$WORK"/signin.*
}

verdict() {  # verdict CONDITION_AS_AWK_EXPRESSION
  awk "BEGIN { exit !($1) }" && echo met || echo MISSED
}

run_engine() {  # run_engine NAME DATABASE_URL
  start_service "$2"
  local token
  token=$(seed)
  [[ -n "$token" ]] || die "$1: the manager could not sign in"
  # A short warm-up opens the worker connections and prepares the statements.
  KIVO_BENCH_TOKEN="$token" wrk -t 1 -c 4 -d 1s -s "$HERE/report.lua" "$BASE/me" >/dev/null 2>&1 || true

  compare_routes "$1" "$token" "$CONNECTIONS"
  local ratio many_p99="$ME_P99" many_health_p99="$HEALTH_P99"
  ratio=$(awk -v a="$ME_RPS" -v b="$HEALTH_RPS" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  compare_routes "$1" "$token" "$FEW_CONNECTIONS"
  local few_p99="$ME_P99" few_health_p99="$HEALTH_P99"

  # The service's own time for its slowest /me: far below wrk's p99 or time-outs, the wait was in the
  # queue before a worker took the connection (or in wrk), not in the request's work.
  local slowest
  slowest=$(awk '/\] GET \/me / { for (i = 1; i < NF; i++) if ($(i + 1) == "ms" && $i + 0 > m) m = $i + 0 }
                 END { printf "%.1f", m }' "$WORK/service.log")

  local before statuses peak
  before=$(memory_kb VmHWM)
  statuses=$(parallel_signins)
  peak=$(memory_kb VmHWM)
  kill -0 "$SERVICE_PID" 2>/dev/null || say "$1: the service ended during the sign-ins: $(tail -n 3 "$WORK/service.log")"
  stop_service

  printf '%-11s /me ÷ /health at %s connections: %s   goal ≥ %s: %s\n' "$1" "$CONNECTIONS" "$ratio" \
    "$GOAL_RATIO" "$(verdict "$ratio >= $GOAL_RATIO")"
  printf '%-11s p99 at %s connections: /me %s ms, /health %s ms   goal < %s ms: %s\n' "$1" "$CONNECTIONS" \
    "$many_p99" "$many_health_p99" "$GOAL_P99_MANY_MS" \
    "$(verdict "$many_p99 < $GOAL_P99_MANY_MS && $many_health_p99 < $GOAL_P99_MANY_MS")"
  printf '%-11s slowest /me in the service'"'"'s own log: %s ms\n' "$1" "$slowest"
  if [[ "$1" == sqlite ]]; then
    printf '%-11s p99 of /me at %s connections: %s ms (/health: %s ms)   goal < %s ms: %s\n' "$1" \
      "$FEW_CONNECTIONS" "$few_p99" "$few_health_p99" "$GOAL_P99_FEW_MS" "$(verdict "$few_p99 < $GOAL_P99_FEW_MS")"
  else
    printf '%-11s p99 of /me at %s connections: %s ms (/health: %s ms)   (the goal of < %s ms is for SQLite)\n' \
      "$1" "$FEW_CONNECTIONS" "$few_p99" "$few_health_p99" "$GOAL_P99_FEW_MS"
  fi
  printf '%-11s peak resident memory (VmHWM): %s MB before, %s MB after %s sign-ins at once (%s)   goal < %s MB: %s\n' \
    "$1" "$(mb "$before")" "$(mb "$peak")" "$SIGNINS" "$statuses" "$GOAL_PEAK_MB" \
    "$(verdict "$peak / 1024 < $GOAL_PEAK_MB")"
  # Only 401s mean every password was hashed; a 429 was turned away before its hash.
  [[ "$statuses" == "$SIGNINS×401" ]] || say "$1: not every sign-in was refused as a wrong password: $statuses"
}

say "$CONNECTIONS and $FEW_CONNECTIONS connections, $ROUNDS rounds of ${DURATION}s per route (medians), wrk threads $WRK_THREADS, $SIGNINS sign-ins at once, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-11s %5s  %-8s %12s %9s %9s\n' engine conns route 'requests/s' 'p50 ms' 'p99 ms'
# run_engine records no verdicts for run_engines to act on: these figures are reported, never a failure.
RESULTS=()
run_engines kivo_bench
