#!/usr/bin/env bash
# The test command's fuzz part: every fuzz target for a bounded time (FUZZ_SECONDS,
# default 15 s each; 0 only builds them), in a build folder of its own. Fails on any
# finding.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export FUZZ_BUILD_DIR=${FUZZ_BUILD_DIR:-$root/build-fuzz}
exec "$root/fuzz/run.sh" "${FUZZ_SECONDS:-15}"
