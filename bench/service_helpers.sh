# Helpers shared by the scripted service benchmarks (bench/*/run.sh), sourced after the script has set
# BIN (the kivo-service binary), EXTRA (extra service options) and die().
# bench_prepare makes WORK (the scratch folder) and removes it, the service and the PostgreSQL database
# on exit; start_service sets BASE and SERVICE_PID; seed prints a workshop manager's token.

bench_prepare() {  # bench_prepare MKTEMP_TEMPLATE
  WORK=$(mktemp -d "$1")
  SERVICE_PID=""
  PG_DB=""
  PG_ADMIN_URL=""
  trap bench_cleanup EXIT
}

bench_cleanup() {
  if [[ -n "$SERVICE_PID" ]]; then
    kill -TERM "$SERVICE_PID" 2>/dev/null || true
    wait "$SERVICE_PID" 2>/dev/null || true
  fi
  if [[ -n "$PG_DB" ]]; then psql -q "$PG_ADMIN_URL" -c "DROP DATABASE IF EXISTS $PG_DB" >/dev/null 2>&1 || true; fi
  rm -rf "$WORK"
}

# JSON field of a reply body (texts and numbers only).
field() { sed -n "s/.*\"$1\":\"\{0,1\}\([^\",}]*\).*/\1/p" <<<"$2" | head -n 1; }

post() {  # post ROUTE BODY [TOKEN]
  local auth=()
  [[ -n "${3:-}" ]] && auth=(-H "Authorization: Bearer $3")
  curl -s -X POST "$BASE$1" -H 'Content-Type: application/json' "${auth[@]}" --data "$2"
}

start_service() {  # start_service DATABASE_URL
  local log="$WORK/service.log"
  : >"$log"
  "$BIN" --listen 127.0.0.1:0 --database "$1" "${EXTRA[@]}" >"$log" 2>&1 &
  SERVICE_PID=$!
  local i port=""
  for i in $(seq 1 300); do
    port=$(sed -n 's/.*listening on http:\/\/127\.0\.0\.1:\([0-9]*\)\/.*/\1/p' "$log" | head -n 1)
    [[ -n "$port" ]] && break
    kill -0 "$SERVICE_PID" 2>/dev/null || { cat "$log" >&2; die "the service did not start"; }
    sleep 0.1
  done
  [[ -n "$port" ]] || die "the service did not say where it listens"
  BASE="http://127.0.0.1:$port/api/index.php"
}

stop_service() {
  kill -TERM "$SERVICE_PID" 2>/dev/null || true
  wait "$SERVICE_PID" 2>/dev/null || true
  SERVICE_PID=""
}

# An operator, one workshop and its manager's session; prints the manager's token.
seed() {
  local secret reply op today end
  secret="bench-$(date +%s)-$RANDOM$RANDOM"
  post /setup "{\"username\":\"operator\",\"password\":\"$secret\"}" >/dev/null
  op=$(field token "$(post /login "{\"username\":\"operator\",\"password\":\"$secret\"}")")
  [[ -n "$op" ]] || die "the operator could not sign in"
  today=$(date -u +%F)
  end=$(date -u -d '+365 days' +%F)
  reply=$(post /workshops "{\"name\":\"ورشة القياس\",\"slug\":\"bench\",\"subscription_starts_at\":\"$today\",\
\"subscription_ends_at\":\"$end\",\"admin_name\":\"مدير\",\"admin_username\":\"boss\",\"admin_password\":\"$secret\"}" "$op")
  [[ "$(field success "$reply")" == "true" ]] || die "the workshop could not be created: $reply"
  field token "$(post /login "{\"username\":\"boss\",\"password\":\"$secret\",\"workshop_slug\":\"bench\"}")"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Runs the script's run_engine on SQLite, then on a fresh PostgreSQL database when KIVO_BENCH_POSTGRES_URL
# or KIVO_TEST_POSTGRES_URL names a server that may create one; exits 3 when a goal was missed.
run_engines() {  # run_engines PG_DATABASE_PREFIX
  run_engine sqlite "sqlite://$WORK/kivo.db"
  local pg_url="${KIVO_BENCH_POSTGRES_URL:-${KIVO_TEST_POSTGRES_URL:-}}"
  if [[ -n "$pg_url" ]] && command -v psql >/dev/null; then
    PG_ADMIN_URL="$pg_url"
    PG_DB="$1_$$"
    psql -q "$PG_ADMIN_URL" -c "CREATE DATABASE $PG_DB" >/dev/null || die "cannot create the benchmark database"
    run_engine postgresql "${pg_url%/*}/$PG_DB"
  else
    say "no PostgreSQL server given (KIVO_BENCH_POSTGRES_URL): PostgreSQL skipped"
  fi
  local r
  for r in "${RESULTS[@]}"; do [[ "$r" == *MISSED ]] && exit 3; done
  exit 0
}
