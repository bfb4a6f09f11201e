#!/usr/bin/env bash
# Runs the IPC benchmark in a test session of its own (Xvfb, private D-Bus and keyring,
# isolated HOME), so it never touches the user's profile.
#   bench/ipc/run.sh [--auto-build DIR] [--release-build DIR] [--trace-build DIR]
#                    [--before-build DIR] [--trace-before-build DIR] [-- extra ipc-bench.mjs options]
# Defaults: build/automation and build/release of this checkout (./dev builds both). With
# --trace-build (a build configured with -DBRASSMOOR_STARTUP_TRACE=ON) the start-up part also
# prints the start-up timeline. --before-build (a release build of an earlier commit) adds its
# starts to the same rounds, and --trace-before-build its trace build to the timeline.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
auto_build="$repo/build/automation"
release_build="$repo/build/release"
trace_build=""
before_build=""
trace_before_build=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --auto-build) auto_build=$2; shift 2 ;;
    --release-build) release_build=$2; shift 2 ;;
    --trace-build) trace_build=$2; shift 2 ;;
    --before-build) before_build=$2; shift 2 ;;
    --trace-before-build) trace_before_build=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done

find_exe() { find "$1" -type f -name "$2" -perm -u+x 2>/dev/null | head -n 1; }
auto=$(find_exe "$auto_build" brassmoor-launcher)
release=$(find_exe "$release_build" brassmoor-launcher)
bare=$(find_exe "$auto_build" ipc_bare_view)
watch=$(find_exe "$auto_build" ipc_screen_watch)
for name in auto release bare watch; do
  [[ -n "${!name}" ]] || { echo "missing $name program: build $auto_build and $release_build first" >&2; exit 1; }
done

trace_args=()
if [[ -n "$trace_build" ]]; then
  trace=$(find_exe "$trace_build" brassmoor-launcher)
  [[ -n "$trace" ]] || { echo "missing the launcher of $trace_build: build it first" >&2; exit 1; }
  trace_args=(--trace "$trace")
fi
for pair in "before:$before_build" "trace-before:$trace_before_build"; do
  flag=${pair%%:*} dir=${pair#*:}
  [[ -n "$dir" ]] || continue
  program=$(find_exe "$dir" brassmoor-launcher)
  [[ -n "$program" ]] || { echo "missing the launcher of $dir: build it first" >&2; exit 1; }
  trace_args+=("--$flag" "$program")
done

exec "$repo/scripts/test-session.sh" node "$here/ipc-bench.mjs" \
  --auto "$auto" --release "$release" --bare "$bare" --watch "$watch" "${trace_args[@]}" "$@"
