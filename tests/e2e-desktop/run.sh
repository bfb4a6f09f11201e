#!/usr/bin/env bash
# The desktop end-to-end suite: the real program (an automation build, configured with
# -DBRASSMOOR_AUTOMATION=ON) driven through WebKitWebDriver under Xvfb, with a private
# D-Bus session and an isolated HOME (scripts/test-session.sh).
#   tests/e2e-desktop/run.sh <path to the automation build's brassmoor-launcher> [spec file ...]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)

if [[ $# -lt 1 ]]; then
  echo "usage: $0 <brassmoor-launcher (automation build)> [spec file ...]" >&2
  exit 2
fi
binary=$(realpath "$1")
shift
specs=()
for spec in "$@"; do specs+=("$(realpath "$spec")"); done

# shellcheck source=../../scripts/pinned-node.sh
source "$repo/scripts/pinned-node.sh"
use_pinned_node installed

if [[ -z "${BRASSMOOR_IN_TEST_SESSION:-}" ]]; then
  # Before the test session: it reaches no network beyond its own loopback.
  if [[ ! -d "$here/node_modules" ]] && grep -q '"dependencies"\|"devDependencies"' "$here/package.json"; then
    (cd "$here" && npm ci --no-audit --no-fund)
  fi
  exec "$repo/scripts/test-session.sh" "$0" "$binary" "${specs[@]}"
fi

cd "$here"
exec node lib/run-specs.mjs "$binary" "${specs[@]}"
