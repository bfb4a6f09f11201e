#!/usr/bin/env bash
# Builds a fresh copy of the tree the way a packager or the README's install path does, with
# nothing installed by ./dev first: no node_modules, no build folder. It proves that
#   - plain `cmake -S . -B build -G Ninja` + a build of the launcher runs the web UI's own
#     `npm ci` and embeds the built UI;
#   - configuring without the web build and without a built UI stops with one line that says
#     what to do, and so does configuring the web build with a Node.js older than .node-version
#     asks (a stand-in `node` reporting Debian 12's 18.20.4 first on PATH).
# Only the launcher target is built (no tests, no bench): that is all the web step feeds.
#   packaging/check-fresh-build.sh [WORK_DIR]      (default: a temporary folder, removed after)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${BRASSMOOR_JOBS:-$(nproc)}
# The Node ./dev chose, first on PATH: the copy has no build/node of its own.
# shellcheck source=../scripts/pinned-node.sh
source "$root/scripts/pinned-node.sh"
use_pinned_node installed
if [[ -n "${1:-}" ]]; then
  work=$1
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/brassmoor-fresh.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
tree="$work/tree"
rm -rf "$tree"
mkdir -p "$tree"
started=$SECONDS

# The files a clone of this tree would hold: tracked and new ones, nothing git ignores.
# Outside a git checkout: everything but the build folders and the installed modules.
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$root" ls-files -z --cached --others --exclude-standard |
    (cd "$root" && xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh) |
    tar -C "$root" --null -T - -cf - | tar -C "$tree" -xf -
else
  tar -C "$root" --exclude=./build --exclude='./build-*' --exclude=node_modules --exclude=test-output -cf - . |
    tar -C "$tree" -xf -
fi
[[ ! -e "$tree/web/node_modules" ]] || { echo "the copy holds web/node_modules" >&2; exit 1; }

# shellcheck source=checks.sh
source "$root/packaging/checks.sh"

no_web_configure_fails() {
  local log="$work/no-web.log"
  if cmake -S "$tree" -B "$work/no-web" -G Ninja -DBRASSMOOR_BUILD_WEB=OFF >"$log" 2>&1; then
    echo "the configure succeeded"
    return 1
  fi
  grep -qx "  *No web UI to embed: $work/no-web/web-dist/index.html is missing; configure with -DBRASSMOOR_BUILD_WEB=ON or point -DBRASSMOOR_WEB_DIST_DIR at a built web UI" "$log" ||
    { cat "$log"; return 1; }
}

old_node_configure_fails() {
  local log="$work/old-node.log" major=${pinned_node_version%%.*}
  mkdir -p "$work/old-node-bin"
  printf '#!/bin/sh\necho v18.20.4\n' >"$work/old-node-bin/node"
  chmod +x "$work/old-node-bin/node"
  if PATH="$work/old-node-bin:$PATH" cmake -S "$tree" -B "$work/old-node" -G Ninja >"$log" 2>&1; then
    echo "the configure succeeded"
    return 1
  fi
  grep -qx "  *The web UI needs Node.js $major or newer (found v18.20.4 at $work/old-node-bin/node); ./dev test or ./dev run installs Node.js $pinned_node_version under build/node, which this build then uses" "$log" ||
    { cat "$log"; return 1; }
}

plain_build_embeds_the_ui() {
  local log="$work/build.log" table="$tree/build/src/config/generated/embedded_asset_table.cpp"
  # No compiler cache: the check is about what a clean machine runs.
  if ! (cd "$tree" && env -u CMAKE_CXX_COMPILER_LAUNCHER -u CMAKE_C_COMPILER_LAUNCHER \
    cmake -S . -B build -G Ninja >"$log" 2>&1 &&
    cmake --build build --target brassmoor-launcher -j "$jobs" >>"$log" 2>&1); then
    tail -n 40 "$log"
    return 1
  fi
  [[ -n "$(find "$tree/build" -type f -name brassmoor-launcher -perm -u+x)" ]] || { echo "no launcher"; return 1; }
  [[ -f "$tree/web/node_modules/.package-lock.json" ]] || { echo "npm ci did not run"; return 1; }
  grep -q '"/index.html"' "$table" || { echo "the asset table has no /index.html"; return 1; }
}

check "configuring without the web build and without a built UI stops with what to do" no_web_configure_fails
check "configuring the web build with Node.js 18 first on PATH stops with what to do" old_node_configure_fails
check "a plain CMake build of a fresh tree installs the web modules and embeds the UI" plain_build_embeds_the_ui
echo "fresh-tree build: $((SECONDS - started)) s"
((failures == 0))
