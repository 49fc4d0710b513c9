#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR) with warnings as errors. Extra
# arguments go to cmake's configure step; BUILD_TARGETS (blank-separated) builds only
# those targets and what they need. Builds hold a lock so that two never run at once
# on this machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DTIDEWATCH_WERROR=ON "$@" >/dev/null
targets=()
for target in ${BUILD_TARGETS:-}; do targets+=(--target "$target"); done
flock /tmp/tidewatch-build.lock cmake --build "$build" "${targets[@]}"
