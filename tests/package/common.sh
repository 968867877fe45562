# Sourced by the package tests: their list of failures, and traps that still run the test's
# EXIT trap (its clean-up) when it is interrupted or stopped.
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
trap 'exit 130' INT
trap 'exit 143' TERM HUP
