#!/usr/bin/env bash
# ./dev run as a newcomer uses it: it prints a demo account that signs in, whose password is
# kept in the private state folder (0700, every file 0600 even under umask 022) and in no log,
# a session made in one run still works in the next (the accounts live in that folder), and
# Ctrl+C (SIGINT to the whole process group, as a terminal sends it), TERM and HUP each end
# the launcher, the stub and everything they started.
#   tests/dev-run/check-run.sh BUILD_DIR     (a local-hub or automation build folder)
# The stub opens the fixed ports 3001 and 3443 of the test session's own network namespace.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:?usage: check-run.sh BUILD_DIR}" && pwd)
if [[ -z "${BRASSMOOR_IN_TEST_SESSION:-}" ]]; then
  exec "$root/scripts/test-session.sh" "$0" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/brassmoor-dev-run.XXXXXX")
state="$work/state"
session=""
failures=0
cleanup() {
  [[ -n "$session" ]] && pkill -KILL -s "$session" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

until_true() { # seconds, command...
  local tries=$(($1 * 5))
  shift
  for ((i = 0; i < tries; i++)); do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}

launcher_running() { pgrep -s "$session" -f "$build/.*brassmoor-launcher" >/dev/null; }
session_gone() { ! pgrep -s "$session" >/dev/null; }

hub() { # method path [json] [token]
  curl -s -X "$1" "http://127.0.0.1:3001$2" -H 'content-type: application/json' \
    ${4:+-H "authorization: Bearer $4"} ${3:+-d "$3"}
}

# Starts ./dev run-built in a session of its own; its id is also its process group's. A job
# that this script starts in the background ignores SIGINT, and a shell cannot trap a signal
# it was started with ignored: reset it, as for a command started from a terminal.
start_run() {
  # What a default login shell has: the run itself must keep its state private.
  umask 022
  setsid env --default-signal=INT,QUIT "$root/dev" run-built "$build" "$state" >"$work/run.log" 2>&1 &
  session=$!
  until_true 60 launcher_running || { cat "$work/run.log" >&2; echo "the launcher did not start" >&2; exit 1; }
}

# Sends the signal as given (-GROUP: to the process group) and checks that nothing is left.
stop_run() {
  local signal=$1 target=$2 expected=$3 status=0
  kill "-$signal" -- "$target"
  if ! until_true 30 session_gone; then
    fail "$signal: processes of the run live on: $(pgrep -a -s "$session" | tr '\n' ';')"
    pkill -KILL -s "$session" || true
  fi
  wait "$session" || status=$?
  ((status == expected)) || fail "$signal: ./dev run ended with $status, expected $expected"
  session=""
}

# 1. The demo account signs in, and a session made now is kept.
start_run
demo=$(sed -n 's/.*sign in as \([^ ]*\) with the password \([^ ]*\) .*/\1 \2/p' "$work/run.log")
email=${demo% *}
password=${demo#* }
[[ "$email" == "demo@brassmoor.test" && ${#password} -ge 16 ]] || fail "no demo account printed: $(cat "$work/run.log")"
token=$(hub POST /api/auth/login "{\"email\":\"$email\",\"password\":\"$password\"}" | sed -n 's/.*"accessToken":"\([^"]*\)".*/\1/p')
[[ -n "$token" ]] || fail "the demo account does not sign in"
modes=$(cd "$state" && stat -c '%n %a' . accounts.json demo-account.json hub.log | tr '\n' ' ')
[[ "$modes" == ". 700 accounts.json 600 demo-account.json 600 hub.log 600 " ]] ||
  fail "the state folder and its files are not the user's alone: $modes"
grep -qF "\"password\": \"$password\"" "$state/demo-account.json" || fail "demo-account.json does not hold the printed password"
! grep -rqF -- "$password" "$state/hub.log" || fail "the stub's log holds the demo password"
stop_run INT "-$session" 130

# 2. The next run keeps the password and the session; TERM to ./dev alone ends it all.
start_run
grep -q "with the password $password " "$work/run.log" || fail "the demo password changed between runs"
hub GET /api/auth/me "" "$token" | grep -q "\"email\":\"$email\"" || fail "a session of the last run no longer works"
stop_run TERM "$session" 143

# 3. HUP (the terminal closed) ends it all too.
start_run
stop_run HUP "$session" 129

((failures == 0)) && echo "./dev run: 3 runs passed" || echo "./dev run: $failures failed"
((failures == 0))
