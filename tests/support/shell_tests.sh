# shellcheck shell=bash
# The shell test scripts' runner. A test is a function test_<name> that calls fail
# once for each check that does not hold; run_tests runs the named tests one after
# the other and prints "ok - <name>" or "not ok - <name>" for each.

FAILURES=0
fail() {
  echo "    FAILED: $*"
  FAILURES=$((FAILURES + 1))
}

# run_tests <name>...: returns non-zero when any of the tests failed.
run_tests() {
  local name started_at failed=0
  for name in "$@"; do
    FAILURES=0
    started_at=$SECONDS
    "test_$name"
    echo "    ($((SECONDS - started_at)) s)"
    if [ "$FAILURES" -eq 0 ]; then
      echo "ok - $name"
    else
      echo "not ok - $name"
      failed=$((failed + 1))
    fi
  done
  [ "$failed" -eq 0 ]
}
