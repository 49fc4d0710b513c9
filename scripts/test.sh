#!/usr/bin/env bash
# The test command: installs what is missing, builds, and runs every test with CTest;
# then the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer
# (scripts/test-sanitizers.sh) and every fuzz target for a bounded time
# (scripts/test-fuzz.sh), each in a build folder of its own.
# Arguments go to ctest. Exits non-zero when a test fails or the fuzzers find something.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
"$root/scripts/check-layers.sh"
"$root/scripts/build.sh"
(cd "$build" && ctest --output-on-failure "$@")
"$root/scripts/test-sanitizers.sh" "$@"
"$root/scripts/test-fuzz.sh"
