#!/usr/bin/env bash
# Starts a launcher copy (the unpacked package) in a test session and sees its window come
# up as a desktop would: titled "Brassmoor Launcher", with the application identifier as its
# class, showing the sign-in screen. A release build cannot be driven by WebDriver, so the
# screen is used as a user would: the keyboard fills the sign-in form, and the hub stub on
# port 3001 (of the test session's own network) must then see the sign-in and the session's
# first calls.
#   scripts/test-session.sh packaging/smoke-test.sh <launcher> <output folder>
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
launcher=${1:?usage: smoke-test.sh LAUNCHER OUTPUT_DIR}
output=${2:?usage: smoke-test.sh LAUNCHER OUTPUT_DIR}
title="Brassmoor Launcher"
app_id=studio.brassmoor.launcher
hub=http://127.0.0.1:3001
[[ -n "${BRASSMOOR_IN_TEST_SESSION:-}" && -n "${DISPLAY:-}" ]] || { echo "run me under scripts/test-session.sh" >&2; exit 2; }
# shellcheck source=../scripts/pinned-node.sh
source "$root/scripts/pinned-node.sh"
use_pinned_node installed
mkdir -p "$output"

work=$(mktemp -d "${TMPDIR:-/tmp}/brassmoor-smoke.XXXXXX")
hub_pid=""
launcher_pid=""
finish() {
  local pid
  for pid in "$launcher_pid" "$hub_pid"; do
    [[ -n "$pid" ]] && { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
  done
  rm -rf "$work"
}
trap finish EXIT

fail() {
  echo "smoke test: $*" >&2
  [[ -s "$work/launcher.log" ]] && { echo "--- launcher output" >&2; tail -n 20 "$work/launcher.log" >&2; }
  import -window root "$output/failure-screen.png" 2>/dev/null && echo "screen: $output/failure-screen.png" >&2
  exit 1
}

# The sign-in and the session's two calls, each answered 200, as the hub logged them.
hub_saw() {
  curl -sf "$hub/__hub/requests?path=$1" | grep -q '"status":200'
}

node "$root/testing/hub" --port 3001 >"$work/hub.log" 2>&1 &
hub_pid=$!
for _ in $(seq 50); do
  grep -q 'hub listening' "$work/hub.log" && break
  kill -0 "$hub_pid" 2>/dev/null || fail "the hub stub did not start (is port 3001 taken?): $(cat "$work/hub.log")"
  sleep 0.2
done
email="smoke-$$@example.test"
password="brass-and-steam"
curl -sf -X POST "$hub/__hub/users" -H 'content-type: application/json' \
  -d "{\"email\":\"$email\",\"password\":\"$password\",\"displayName\":\"Smoke Test\"}" >/dev/null ||
  fail "could not seed the user"

"$launcher" >"$work/launcher.log" 2>&1 &
launcher_pid=$!

window=$(timeout 30 xdotool search --sync --onlyvisible --name "^$title\$" | head -n 1) || true
[[ -n "$window" ]] || fail "no window titled \"$title\" within 30 s"
# Both halves of WM_CLASS, exactly (xdotool's class search ignores letter case).
wm_class=$(xprop -id "$window" WM_CLASS)
[[ "$wm_class" == "WM_CLASS(STRING) = \"$app_id\", \"$app_id\"" ]] || fail "the window's class is not $app_id: $wm_class"
echo "window $window: \"$title\", class $app_id"

# The page has drawn when its picture is rich (text, not a plain fill) and holds still.
previous=""
for attempt in $(seq 60); do
  import -window "$window" "$work/shot-$attempt.png" 2>/dev/null || { sleep 0.5; continue; }
  colours=$(identify -format '%k' "$work/shot-$attempt.png")
  if [[ -n "$previous" ]] && ((colours >= 32)) &&
    [[ $(compare -metric AE "$previous" "$work/shot-$attempt.png" null: 2>&1 || true) == 0 ]]; then
    cp "$work/shot-$attempt.png" "$output/sign-in.png"
    break
  fi
  previous="$work/shot-$attempt.png"
  sleep 0.5
done
[[ -f "$output/sign-in.png" ]] || fail "the window never showed a settled page"
kill -0 "$launcher_pid" 2>/dev/null || fail "the launcher ended"

# Sign-in screen: the e-mail field has the focus, then Tab to the password, then submit.
xdotool windowfocus --sync "$window"
sleep 0.5
xdotool type --delay 20 "$email"
xdotool key Tab
xdotool type --delay 20 "$password"
xdotool key Return
for _ in $(seq 50); do
  hub_saw /api/auth/login && hub_saw /api/auth/me && hub_saw /api/tools && break
  sleep 0.2
done
hub_saw /api/auth/login || fail "the sign-in form did not reach the hub (screen: $output/sign-in.png)"
hub_saw /api/auth/me && hub_saw /api/tools || fail "signed in, but the session's calls did not follow"
sleep 1
import -window "$window" "$output/signed-in.png" 2>/dev/null || true
kill -0 "$launcher_pid" 2>/dev/null || fail "the launcher ended after signing in"
echo "the sign-in screen took the sign-in; pictures in $output"
