#!/usr/bin/env bash
# Which Node.js ./dev and the test scripts use (scripts/pinned-node.sh), with a stand-in `node`
# first on PATH that reports each version of the table: older than the major in .node-version
# (or no answer of a Node at all) takes the pinned release under build/node, the pinned major
# or newer is used as it is. The pinned release is installed first when it is missing.
#   tests/dev-run/check-node-choice.sh
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=../../scripts/pinned-node.sh
source "$root/scripts/pinned-node.sh"
pinned_node_is_installed || install_pinned_node
pinned="$pinned_node_dir/bin/node"
major=${pinned_node_version%%.*}

work=$(mktemp -d "${TMPDIR:-/tmp}/brassmoor-node-choice.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

# stand-in's answer to --version | the Node expected
cases=(
  "v18.20.4" pinned # Debian 12's own
  "v20.20.2" pinned
  "v$((major - 1)).99.0" pinned
  "v$major.0.0" stand-in # the pinned major, older than the pin
  "v$((major + 2)).1.0" stand-in
  "node: not a version" pinned
)
for ((i = 0; i < ${#cases[@]}; i += 2)); do
  version=${cases[i]} expected=${cases[i + 1]}
  bin="$work/stand-in-$i"
  mkdir -p "$bin"
  printf '#!/bin/sh\necho "%s"\n' "$version" >"$bin/node"
  chmod +x "$bin/node"
  [[ "$expected" == pinned ]] && want=$pinned || want="$bin/node"
  got=$(PATH="$bin:$PATH" "$root/scripts/pinned-node.sh" 2>"$work/stderr") || got="failed: $(cat "$work/stderr")"
  if [[ "$got" == "$want" && ! -s "$work/stderr" ]]; then
    echo "ok: node $version -> $expected"
  else
    echo "FAIL: node $version: expected $want, got $got $(cat "$work/stderr")"
    failures=$((failures + 1))
  fi
done

# No node on PATH at all: only what the script itself needs.
mkdir -p "$work/bare"
for tool in bash tr dirname; do ln -s "$(command -v "$tool")" "$work/bare/$tool"; done
got=$(PATH="$work/bare" "$work/bare/bash" "$root/scripts/pinned-node.sh" 2>&1) || true
[[ "$got" == "$pinned" ]] && echo "ok: no node -> pinned" || { echo "FAIL: no node: got $got"; failures=$((failures + 1)); }

((failures == 0)) && echo "Node.js choice: $((${#cases[@]} / 2 + 1)) cases passed" || echo "Node.js choice: $failures failed"
((failures == 0))
