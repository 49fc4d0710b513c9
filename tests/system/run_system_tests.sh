#!/bin/bash
# System tests of tidewatch under a real systemd.
#
# Boots a private systemd as PID 1 of its own PID, mount, UTS and cgroup namespace
# (in a cgroup subtree of its own, see scripts/lib/private_systemd.sh), with
# tmpfs over /run, /tmp, /var/tmp, /etc/systemd/system, /var/lib/systemd,
# /var/lib/private and /var/log/journal, an overlay over /usr/local/lib (where the message catalog goes)
# and a minimal target of its own (never basic.target or sysinit.target), so
# nothing of the host's systemd, journal or catalog is touched. Installs the built
# program into a prefix whose path holds blanks, inside the private /tmp, and runs
# the tests there. The private systemd is always ended with kill -9.
#
# The tests live in suites/, a file per concern (install, packaged, forwarding,
# sandbox, shipping, brindle, cgroups, nested_demo, health) over suites/common.sh; this script checks
# the preconditions, boots the system and runs the tests named.
#
# Usage: run_system_tests.sh <build dir> [test ...]   (all tests without names)
# Exit: 0 all passed, 1 a test failed, 77 skipped (not root, or tools missing); with
# CI=true in the environment a missing precondition is a failure (1) instead.
set -u -o pipefail

BUILD_DIR=${1:?usage: run_system_tests.sh <build dir> [test ...]}
shift
BUILD_DIR=$(cd "$BUILD_DIR" && pwd)
SKIP=77
# Under CI the tests must prove what they claim: nothing is skipped.
[ "${CI:-}" = true ] && SKIP=1
ALL_TESTS=(install_verify install_twice uninstall_stopped uninstall_missing catalog_text
           service_ready service_events restart_rule uninstall_running service_forwards sandbox
           install_refuses_open_program fleet_shipping brindle_ok cgroup_own nested_demo
           service_forwards_real_servers packaged_unit_text packaged_install service_watchdog service_metrics
           journal_refused service_trickle metrics_planted)
TESTS=("$@")
[ ${#TESTS[@]} -eq 0 ] && TESTS=("${ALL_TESTS[@]}")

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the system tests need root (they boot a private systemd)"
  exit $SKIP
fi
for tool in unshare nsenter systemctl systemd-run journalctl systemd-analyze logger cmake flock cmp stat \
            pgrep find; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is missing"
    exit $SKIP
  fi
done
SYSTEMD_BIN=/lib/systemd/systemd
if [[ " ${TESTS[*]} " == *" fleet_shipping "* ]]; then
  for tool in /lib/systemd/systemd-journal-remote /lib/systemd/systemd-journal-upload python3; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "SKIP: $tool is missing (Debian packages systemd-journal-remote, python3)"
      exit $SKIP
    fi
  done
fi
[ -x "$SYSTEMD_BIN" ] || { echo "SKIP: $SYSTEMD_BIN is missing"; exit $SKIP; }

# shellcheck source=../../scripts/lib/private_systemd.sh
. "$(dirname "$0")/../../scripts/lib/private_systemd.sh"
# shellcheck source=../support/shell_tests.sh
. "$(dirname "$0")/../support/shell_tests.sh"
SYSTEM_TESTS_DIR=$(cd "$(dirname "$0")" && pwd)
for concern in common install packaged forwarding sandbox shipping brindle cgroups nested_demo health; do
  # shellcheck source=/dev/null
  . "$SYSTEM_TESTS_DIR/suites/$concern.sh"
done
trap 'exit 130' INT TERM HUP

# The program folder is installed on the host into a staging folder (the build tree
# may lie where the private system cannot see it) and copied in from there.
STAGE=$(mktemp -d)
trap 'teardown; rm -rf "$STAGE"' EXIT

# ---------------------------------------------------------------- main

for name in "${TESTS[@]}"; do
  if ! declare -F "test_$name" >/dev/null; then
    echo "unknown test: $name"
    exit 1
  fi
done

if ! boot; then
  echo "not ok - boot of the private systemd"
  exit 1
fi

run_tests "${TESTS[@]}"
status=$?
teardown
exit "$status"
