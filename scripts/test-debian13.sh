#!/usr/bin/env bash
# The Debian 13 lane: the tree built and its whole suite run on Debian 13 (trixie),
# GCC 14 and the libraries of that release. The root file system comes from
# scripts/lib/debian13_root.sh (made once, then reused from its cache); the build is a
# Release build with warnings as errors, tests included, into build-debian13/ (or
# $DEBIAN13_BUILD_DIR); the suite then runs in a booted throwaway copy of that root
# (systemd as PID 1, an overlay over the root, its own network namespace with only
# loopback; scripts/lib/booted_copy.sh), system tests included. Nothing reaches the
# host or the cached root: the copy's writes stay in the overlay, the build folder is
# the only folder it shares read-write.
#
#   scripts/test-debian13.sh [ctest arguments]
#
# With CI=true a skipped test fails the lane. Prints each phase's time
# ("== phase: S s").
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/.." && pwd)
build=${DEBIAN13_BUILD_DIR:-$src/build-debian13}

# shellcheck source=lib/debian13_root.sh
. "$here/lib/debian13_root.sh"

phase_start=$SECONDS
phase_done() {
  echo "== $1: $((SECONDS - phase_start)) s"
  phase_start=$SECONDS
}

if [ -z "${TIDEWATCH_DEBIAN13_NAMESPACE:-}" ]; then
  lower=$(debian13_root)
  phase_done "root ($lower)"
  mkdir -p "$build"
  build=$(cd "$build" && pwd)
  debian13_build "$src" "$build" -DCMAKE_BUILD_TYPE=Release -DTIDEWATCH_BUILD_TESTS=ON -DTIDEWATCH_BUILD_BENCH=OFF
  phase_done "build (GCC 14, Release, warnings as errors)"
  exec unshare --mount --propagation private \
    env TIDEWATCH_DEBIAN13_NAMESPACE=1 DEBIAN13_BUILD_DIR="$build" DEBIAN13_LOWER="$lower" "$0" "$@"
fi

# In a private mount namespace from here on.
# shellcheck source=lib/booted_copy.sh
. "$here/lib/booted_copy.sh"

folder=$(mktemp -d /tmp/tidewatch-debian13-XXXXXX)
trap 'end_copy "$folder"' EXIT
trap 'exit 130' INT TERM HUP
make_copy "$folder" "$DEBIAN13_LOWER"
# The suite's tests are the copy's, not the host's: the source read-only, the build
# folder (which the tests write into) read-write, both at their own paths.
boot_copy "$folder" --bind-ro="$src" --bind="$build"
phase_done "boot"

# The suite as a service of the copy's systemd, so that it and what it starts live in
# the copy's cgroup tree (the system tests' private systemds ask it for a delegated
# scope). Its output comes back through the pipe.
parallel=${CTEST_PARALLEL_LEVEL:-$(($(nproc) * 3))}
log=$folder/ctest-output
status=0
inside systemd-run --quiet --wait --pipe --collect --unit=tidewatch-suite \
  --working-directory="$build" -E CI="${CI:-}" -E CTEST_PARALLEL_LEVEL="$parallel" -E LC_ALL=C.UTF-8 \
  ctest --output-on-failure "$@" 2>&1 | tee "$log" || status=$?
phase_done "suite"
# Under CI a skipped test hides whatever it should have proven, so it fails the lane.
if [ "${CI:-}" = true ] && grep -q "The following tests did not run" "$log"; then
  echo "test-debian13: tests were skipped (listed above); with CI=true every test must run" >&2
  status=1
fi
exit "$status"
