#!/usr/bin/env bash
# ./kivo's second-factor key: made once, owner-only, reused, never shown, and passed to the service
# unless the caller brings its own key. Runs the script's functions in a temporary folder.
set -uo pipefail

KIVO=${1:?usage: kivo_mfa_key_test.sh PATH/TO/kivo}
tmp=$(mktemp -d /tmp/kivo-mfa-key-test.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { printf 'FAIL: %s\n' "$*" >&2; failures=$((failures + 1)); }

# Each call in a fresh shell, as ./kivo would run it; stderr kept to look for the key.
run() { (unset KIVO_MFA_KEY_FILE; source "$KIVO" && "$@") 2>>"$tmp/said"; }

# -- made once, owner-only, reused --------------------------------------------------------------
key="$tmp/data/mfa.key"
mkdir -p "$tmp/data"
run ensure_mfa_key "$key" || fail "first start refused"
[[ -f "$key" ]] || fail "no key file"
[[ "$(stat -c %a "$key")" == 600 ]] || fail "mode $(stat -c %a "$key"), not 600"
first=$(cat "$key")
[[ "$first" =~ ^[0-9a-f]{64}$ ]] || fail "not 64 hex characters: ${#first} characters"
run ensure_mfa_key "$key" || fail "second start refused"
[[ "$(cat "$key")" == "$first" ]] || fail "the key changed on the second start"
ls "$tmp/data" | grep -qv '^mfa.key$' && fail "left files beside the key: $(ls "$tmp/data")"

# Another install gets another key.
run ensure_mfa_key "$tmp/other.key" || fail "second install refused"
[[ "$(cat "$tmp/other.key")" != "$first" ]] || fail "two installs got the same key"

# -- an existing key is kept: loosened permissions are tightened, a damaged key stops the start ---
chmod 644 "$key"
run ensure_mfa_key "$key" || fail "refused a key open to others instead of tightening it"
[[ "$(stat -c %a "$key")" == 600 ]] || fail "mode still $(stat -c %a "$key")"
[[ "$(cat "$key")" == "$first" ]] || fail "tightening changed the key"

printf '%s\n' "${first^^}" >"$tmp/typed.key" && chmod 600 "$tmp/typed.key"
run ensure_mfa_key "$tmp/typed.key" || fail "refused an upper-case key with a newline"

for damaged in "${first:0:63}" "${first:0:63}g" "" "${first}00"; do
  printf '%s' "$damaged" >"$tmp/damaged.key" && chmod 600 "$tmp/damaged.key"
  run ensure_mfa_key "$tmp/damaged.key" && fail "accepted a damaged key of ${#damaged} characters"
  [[ "$(cat "$tmp/damaged.key")" == "$damaged" ]] || fail "replaced a damaged key"
done

# -- the service's option -----------------------------------------------------------------------
args_for() { (unset KIVO_MFA_KEY_FILE; source "$KIVO" && mfa_key_args "$@" && echo "${MFA_KEY_ARGS[*]}") 2>>"$tmp/said"; }
[[ "$(args_for "$tmp/data")" == "--mfa-key-file $tmp/data/mfa.key" ]] || fail "the key is not passed"
[[ "$(args_for "$tmp/data" --demo --mfa-key-file /elsewhere)" == "" ]] || fail "overrode the caller's key option"
[[ "$(args_for "$tmp/data" --mfa-key-file=/elsewhere)" == "" ]] || fail "overrode the caller's key=option"
mkdir -p "$tmp/new"
got=$( (export KIVO_MFA_KEY_FILE=/elsewhere; source "$KIVO" && mfa_key_args "$tmp/new" && echo "${MFA_KEY_ARGS[*]}") 2>>"$tmp/said")
[[ -z "$got" ]] || fail "overrode KIVO_MFA_KEY_FILE"
[[ -e "$tmp/new/mfa.key" ]] && fail "made a key although the caller gave one"

# -- never shown --------------------------------------------------------------------------------
for k in "$first" "$(cat "$tmp/other.key")"; do
  grep -qi "$k" "$tmp/said" && fail "the key was printed"
done

((failures == 0)) || exit 1
echo "ok"
