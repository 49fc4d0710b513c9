#!/usr/bin/env bash
# The test command: installs what is missing; checks the layers, the C++ layout
# (clang-format) and the shell scripts (shellcheck); builds and runs every test with
# CTest; runs clang-tidy on the compile database; checks the manual pages and builds the
# Debian package, checks it with lintian and on a booted throwaway system
# (scripts/check-package.sh); then the unit tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer (scripts/test-sanitizers.sh) and every
# fuzz target for a bounded time (scripts/test-fuzz.sh), each in a build folder of its
# own. Arguments go to ctest. Exits non-zero when a check or a test fails or the fuzzers
# find something, and, with CI=true in the environment, when any test was skipped.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
"$root/scripts/check-layers.sh"
"$root/scripts/check-format.sh"
"$root/scripts/build.sh"
# Tests side by side: most of them wait on timers (a service cycle, a time-out, a
# program's end), so more at once than there are cores shortens the run. Tests that
# share something exclusive say so (RESOURCE_LOCK, RUN_SERIAL). CTEST_PARALLEL_LEVEL
# (or a -j among the arguments) overrides; the sanitizer run takes the same.
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(($(nproc) * 3))}
ctest_log=$(mktemp)
trap 'rm -f "$ctest_log"' EXIT
(cd "$build" && ctest --output-on-failure "$@") 2>&1 | tee "$ctest_log"
# Under CI a skipped test hides whatever it should have proven, so it fails the run.
if [ "${CI:-}" = true ] && grep -q "The following tests did not run" "$ctest_log"; then
  echo "test.sh: tests were skipped (listed above); with CI=true every test must run" >&2
  exit 1
fi
BUILD_DIR="$build" "$root/scripts/check-tidy.sh"
# The Debian package: manual pages, the package build and lintian.
"$root/scripts/check-package.sh"
"$root/scripts/test-sanitizers.sh" "$@"
"$root/scripts/test-fuzz.sh"
