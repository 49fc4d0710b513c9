#!/usr/bin/env bash
# The fast check, which every change runs: installs what is missing (scripts/
# install-deps.sh --tests); checks the layers, the C++ layout (clang-format), the shell
# scripts (shellcheck) and the manual pages (man --warnings); builds and runs every
# test with CTest: unit, integration and system tests and the fuzz corpora's replays.
#
# scripts/test.sh --all is the whole gate, which CI runs: the fast check, and beside
# and after it clang-tidy on the compile database (scripts/check-tidy.sh), the Debian
# package built, checked with lintian and installed, used, removed and purged on a
# booted throwaway system with its web console page in a browser
# (scripts/check-package.sh), the unit and integration tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer (scripts/test-sanitizers.sh), the
# Debian 13 lane: the Release build with GCC 14 and the whole suite on a booted Debian
# 13 system (scripts/test-debian13.sh), the Debian 13 package (+deb13) built in that
# root, checked with Debian 13's lintian and installed, used, removed and purged on a
# booted Debian 13 system (scripts/check-package-debian13.sh), and every fuzz target for
# a bounded time (scripts/test-fuzz.sh), each in a build folder of its own.
#
# Other arguments go to ctest. Exits non-zero when a check or a test fails or the
# fuzzers find something, and, with CI=true in the environment, when any test was
# skipped. Every part prints its time ("== part: exit status N, S s").
#
# In the whole gate the parts overlap after the build, since most of them wait rather
# than compute: the tests wait on timers, the package's test on a booted system.
# clang-tidy, the longest part and one that only computes, runs beside all of them at
# the lowest priority, so it takes what the others leave of the processors. The builds
# still run one at a time (the build lock). The fuzz targets run last. A part that runs
# in the background writes to a log of its own, printed when the part ends; every part
# runs even when an earlier one failed, and the command fails when any did.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
whole_gate=false
if [ "${1:-}" = --all ]; then
  whole_gate=true
  shift
fi

if $whole_gate; then
  "$root/scripts/install-deps.sh" --tests --gate
else
  "$root/scripts/install-deps.sh" --tests
fi

logs=$(mktemp -d)
declare -A part_pid=() part_start=()
failed=()
stop_parts() {
  local pid
  for pid in "${part_pid[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap 'stop_parts; rm -rf "$logs"' EXIT
trap 'exit 130' INT TERM HUP

# start_part NAME NICENESS -- COMMAND...: runs COMMAND in the background at that
# niceness, its output to the part's log.
start_part() {
  local name=$1 niceness=$2
  shift 3
  nice -n "$niceness" "$@" >"$logs/$name.log" 2>&1 &
  part_pid[$name]=$!
  part_start[$name]=$SECONDS
}
# finish_part NAME: waits for the part, prints its log and notes a failure.
finish_part() {
  local name=$1 status=0
  wait "${part_pid[$name]}" || status=$?
  unset "part_pid[$name]"
  echo "== $name (exit status $status, $((SECONDS - part_start[$name])) s from its start)"
  cat "$logs/$name.log"
  [ "$status" -eq 0 ] || failed+=("$name")
}
# run_part NAME COMMAND...: runs COMMAND in the foreground and notes a failure.
run_part() {
  local name=$1 status=0 start=$SECONDS
  shift
  echo "== $name"
  "$@" || status=$?
  echo "== $name: exit status $status, $((SECONDS - start)) s"
  [ "$status" -eq 0 ] || failed+=("$name")
}

run_part layers "$root/scripts/check-layers.sh"
run_part format "$root/scripts/check-format.sh"
run_part man "$root/scripts/check-man.sh"
# The benchmarks are no test: the fast check leaves them out, the whole gate builds
# them (clang-tidy checks their sources too).
bench=OFF
if $whole_gate; then bench=ON; fi
run_part build "$root/scripts/build.sh" -DTIDEWATCH_BUILD_BENCH=$bench
# Nothing after the build can run without it.
if [[ " ${failed[*]} " == *" build "* ]]; then
  echo "test.sh: failed: ${failed[*]}" >&2
  exit 1
fi

if $whole_gate; then
  start_part clang-tidy 19 -- env BUILD_DIR="$build" "$root/scripts/check-tidy.sh"
fi

# Tests side by side: most of them wait on timers (a service cycle, a time-out, a
# program's end), so more at once than there are cores shortens the run. Tests that
# share something exclusive say so (RESOURCE_LOCK, RUN_SERIAL). CTEST_PARALLEL_LEVEL
# (or a -j among the arguments) overrides; the sanitizer run takes the same.
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(($(nproc) * 3))}
ctest_log=$logs/ctest-output
suite() {
  local status=0
  (cd "$build" && ctest --output-on-failure "$@") 2>&1 | tee "$ctest_log" || status=$?
  # Under CI a skipped test hides whatever it should have proven, so it fails the run.
  if [ "${CI:-}" = true ] && grep -q "The following tests did not run" "$ctest_log"; then
    echo "test.sh: tests were skipped (listed above); with CI=true every test must run" >&2
    status=1
  fi
  return "$status"
}
run_part tests suite "$@"

# The rest of the whole gate. Five builds, which take the build lock in turn: the
# Debian package's (then lintian and the booted system), the Debian 13 lane's (then
# its suite on a booted Debian 13 system) and the Debian 13 package's (then its lintian
# and a booted Debian 13 system), the fuzz targets' (below the others in
# priority: it may run beside the sanitizer tests) and the sanitizer build with its
# tests. Each of them waits beside the others' builds.
if $whole_gate; then
  start_part package 0 -- env BUILD_DIR="$build" "$root/scripts/check-package.sh"
  start_part debian13 0 -- "$root/scripts/test-debian13.sh"
  start_part package-debian13 0 -- "$root/scripts/check-package-debian13.sh"
  start_part fuzz-build 10 -- env FUZZ_SECONDS=0 "$root/scripts/test-fuzz.sh"
  run_part sanitizers "$root/scripts/test-sanitizers.sh" "$@"
  finish_part fuzz-build
  finish_part package
  finish_part debian13
  finish_part package-debian13
  run_part fuzz "$root/scripts/test-fuzz.sh"
  finish_part clang-tidy
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "test.sh: failed: ${failed[*]}" >&2
  exit 1
fi
if $whole_gate; then
  echo "test.sh: the whole gate passed ($SECONDS s)"
else
  echo "test.sh: every check and test passed ($SECONDS s; scripts/test.sh --all runs the whole gate)"
fi
