# shellcheck shell=bash
# The shell test scripts' runner. A test is a function test_<name> that calls fail
# once for each check that does not hold; run_tests runs the named tests one after
# the other and prints "ok - <name>" or "not ok - <name>" for each.

FAILURES=0
fail() {
  echo "    FAILED: $*"
  FAILURES=$((FAILURES + 1))
}

# Checks that count a failure (fail) when they do not hold; WHAT says what was checked.
#   assert_equal ACTUAL EXPECTED WHAT
#   assert_contains TEXT NEEDLE WHAT          NEEDLE is a plain string
#   assert_matches TEXT REGEX WHAT            an extended regular expression, any line
assert_equal() {
  [ "$1" = "$2" ] || fail "$3: '$1', expected '$2'"
}
assert_contains() {
  [[ $1 == *"$2"* ]] || fail "$3: no '$2' in: $1"
}
assert_matches() {
  grep -qE -- "$2" <<<"$1" || fail "$3: nothing matches /$2/ in: $1"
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

# free_port: a loopback port that was free when asked, for a program that binds it
# itself (or for one that must stay closed). Like FreePort in loopback.h it lies below
# the system's range for ports it picks itself, so a test running beside this one does
# not get it from bind(0) or connect() in between.
free_port() {
  python3 - <<'PY'
import random, socket
low = int(open("/proc/sys/net/ipv4/ip_local_port_range").read().split()[0])
for _ in range(100):
    port = random.randrange(10000, low) if low > 10000 else 0
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", port))
    except OSError:
        continue
    print(s.getsockname()[1])
    break
PY
}
