#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR) with warnings as errors. Extra
# arguments go to cmake's configure step; BUILD_TARGETS (blank-separated) builds only
# those targets and what they need. Builds hold a lock so that two never run at once
# on this machine.
#
# The default configuration (RelWithDebInfo) with line tables only (-g1): backtraces
# and sanitizer reports still name file and line, and the compiler spends about a
# quarter less time than on full debug information. -DCMAKE_CXX_FLAGS_RELWITHDEBINFO=...
# among the arguments overrides it.
#
# Where ccache is installed it caches the compilations (a second work tree of the same
# sources, or the same build folder after a clean, then compiles almost nothing);
# TIDEWATCH_NO_CCACHE=1 builds without it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
launcher=()
if [ -z "${TIDEWATCH_NO_CCACHE:-}" ] && command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Paths below the folder that holds the work trees hash alike, so that work trees
  # side by side share the cache.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$root")} CCACHE_NOHASHDIR=1
fi
cmake -S "$root" -B "$build" -G Ninja -DTIDEWATCH_WERROR=ON "${launcher[@]}" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" "$@" >/dev/null
targets=()
for target in ${BUILD_TARGETS:-}; do targets+=(--target "$target"); done
flock /tmp/tidewatch-build.lock cmake --build "$build" "${targets[@]}"
