#!/usr/bin/env bash
# The test command's sanitizer part: builds with AddressSanitizer and
# UndefinedBehaviorSanitizer in a build folder of its own and runs every test except
# the system tests (which boot a private systemd and take most of the suite's time).
# Any sanitizer report stops the program under test, so the test fails.
# Extra arguments go to ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SANITIZE_BUILD_DIR:-$root/build-sanitize}
# -O1, which AddressSanitizer's documentation names for tests at a reasonable speed:
# the instrumented sources compile in about two thirds of the time of -O2.
BUILD_DIR=$build "$root/scripts/build.sh" -DTIDEWATCH_SANITIZE=ON -DTIDEWATCH_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1:check_initialization_order=1
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1
# Side by side, as in scripts/test.sh (which sets the level when it runs this).
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(($(nproc) * 3))}
cd "$build"
ctest --output-on-failure -LE system "$@"
