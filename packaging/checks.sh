# The one way packaging/check-*.sh report their checks; sourced, never run.
#   check WHAT COMMAND [ARG...]   runs COMMAND, prints "ok: WHAT" or "FAILED: WHAT"
# and counts the failures in $failures for the script's own verdict.
failures=0
check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}
