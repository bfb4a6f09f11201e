#!/usr/bin/env bash
# Runs a command the way every test of ours needs it: a private network namespace with its
# own loopback (so the fixed ports of the hub stub, 3001 and 3443, are free even while
# `./dev run` holds them on the host), an isolated HOME and XDG folders, a private D-Bus
# session with an unlocked gnome-keyring (the Secret Service), and an Xvfb display. Nothing of
# the user's real session is touched, and nothing outlives it. The command reaches no host
# beyond its own loopback.
#   scripts/test-session.sh [--keep-home DIR] command args...
set -euo pipefail

if [[ -z "${BRASSMOOR_PRIVATE_NETWORK:-}" ]]; then
  export BRASSMOOR_PRIVATE_NETWORK=1
  if [[ $(id -u) -eq 0 ]]; then
    exec unshare --net -- sh -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
  fi
  # Anyone else: a user namespace that maps only their own id, with the capabilities it grants
  # kept just long enough to bring the loopback up.
  exec unshare --net --map-current-user --keep-caps -- \
    sh -c 'ip link set lo up && exec setpriv --inh-caps=-all --ambient-caps=-all -- "$0" "$@"' "$0" "$@"
fi

home=""
if [[ "${1:-}" == "--keep-home" ]]; then
  home="$2"
  shift 2
fi

if [[ -z "${BRASSMOOR_IN_TEST_SESSION:-}" ]]; then
  if [[ -z "$home" ]]; then
    home=$(mktemp -d "${TMPDIR:-/tmp}/brassmoor-test-home.XXXXXX")
    # A web process that is still ending may write its shader cache as we remove the folder:
    # try again once it has gone, and never let a leftover temp folder fail the run.
    trap 'rm -rf "$home" 2>/dev/null || { sleep 2; rm -rf "$home" || true; }' EXIT
  fi
  mkdir -p "$home"/{.local/share,.cache,.config,run}
  chmod 700 "$home/run"
  export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
    XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/run" NO_AT_BRIDGE=1 \
    GTK_A11Y=none BRASSMOOR_IN_TEST_SESSION=1
  unset WEBKIT_INSPECTOR_SERVER WEBKIT_INSPECTOR_HTTP_SERVER
  status=0
  xvfb-run -a -s '-screen 0 1280x1024x24' dbus-run-session -- "$0" "$@" || status=$?
  exit "$status"
fi

# Inside the private bus: a login keyring created and unlocked with a throwaway password.
# An empty password would create no keyring, and stores would fail.
# The daemon forks away from us, so it is found by the bus it serves: other test sessions on
# the same machine run daemons of their own, which must live on.
eval "$(printf 'ci-pass' | gnome-keyring-daemon --unlock --components=secrets --daemonize 2>/dev/null)" || true
export GNOME_KEYRING_CONTROL 2>/dev/null || true
end_keyring() {
  for pid in $(pgrep -x gnome-keyring-d || true); do
    if { tr '\0' '\n' < "/proc/$pid/environ"; } 2>/dev/null | grep -qxF "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS"; then
      kill "$pid" 2>/dev/null || true
    fi
  done
}
trap end_keyring EXIT
"$@"
