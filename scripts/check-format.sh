#!/usr/bin/env bash
# Checks that every C++ file tracked by git is formatted as .clang-format says; prints what
# differs and exits non-zero if any file would change. Formats nothing.
#   scripts/check-format.sh [clang-format binary]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
formatter=${1:-clang-format}
cd "$root"
git ls-files -z -- '*.cpp' '*.hpp' '*.h' '*.cc' | xargs -0 -r "$formatter" --style=file --dry-run -Werror
