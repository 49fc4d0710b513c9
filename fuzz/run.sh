#!/bin/sh
# Builds every fuzz target (fuzz/targets.cmake) with clang, libFuzzer and
# AddressSanitizer in a build folder of its own, and runs each on a scratch copy of
# its committed corpus (fuzz/corpus/<name>/) for the given time.
#   fuzz/run.sh [seconds-per-target]        (default 180; 0 builds the targets only)
# Exits 1 when any target finds a crash, a leak, a time-out or a failed property;
# the input that did it is kept as <build>/<name>-crash-... (or leak-, timeout-, oom-).
# FUZZ_BUILD_DIR overrides the build folder (default /tmp/tidewatch-fuzz-build);
# FUZZ_TARGETS limits the run to some targets (names separated by blanks). The targets
# run FUZZ_JOBS at a time (default: one per core), each on a core of its own for its
# whole time.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${FUZZ_BUILD_DIR:-/tmp/tidewatch-fuzz-build}
seconds=${1:-180}
lock=/tmp/tidewatch-build.lock
targets=${FUZZ_TARGETS:-$(sed -n '/^set(TIDEWATCH_FUZZ_TARGETS/,/)/p' "$here/targets.cmake" |
  sed '1d; s/)//' | tr -s ' \n' ' ')}

CC=clang CXX=clang++ flock "$lock" cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
  -DTIDEWATCH_BUILD_DIALOG=OFF -DTIDEWATCH_BUILD_TESTS=OFF -DTIDEWATCH_BUILD_BENCH=OFF \
  -DCMAKE_PROJECT_Tidewatch_INCLUDE="$here/fuzz.cmake" \
  -DCMAKE_C_FLAGS="-fsanitize=address,fuzzer-no-link -fno-omit-frame-pointer" \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,fuzzer-no-link -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address" >/dev/null
build_targets=""
for name in $targets; do build_targets="$build_targets ${name}_fuzz"; done
# shellcheck disable=SC2086
flock "$lock" cmake --build "$build" --target $build_targets -j2
[ "$seconds" = 0 ] && exit 0

# New inputs go to a scratch folder; the committed corpus stays small.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=${FUZZ_JOBS:-$(nproc)}
# fuzz_one name: one target for its time; its exit status goes to <build>/<name>.status.
fuzz_one() {
  # The controller's reply may be long; a settings file or a record line is short.
  max_len=4096
  [ "$1" = records ] && max_len=65536
  mkdir -p "$work/$1"
  status=0
  # The time-out is wall time and is there for inputs that hang: the test command runs
  # the targets beside other parts on a shared machine, where an input that takes a
  # second alone (the filter target compiles its list for each one) has been seen to
  # take over ten.
  "$build/${1}_fuzz" -max_total_time="$seconds" -max_len="$max_len" -timeout=60 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/$1-" "$work/$1" "$here/corpus/$1" >"$build/$1.log" 2>&1 ||
    status=$?
  echo "$status" >"$build/$1.status"
}
running=0
for name in $targets; do
  rm -f "$build/$name.status"
  fuzz_one "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait
    running=0
  fi
done
wait
failed=""
for name in $targets; do
  log="$build/$name.log"
  if [ "$(cat "$build/$name.status" 2>/dev/null)" = 0 ]; then
    result=ok
  else
    result=FAILED
    failed="$failed $name"
    tail -n 60 "$log"
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "fuzz $name: $result, ${runs:-?} runs in ${seconds} s (log $log)"
done
if [ -n "$failed" ]; then
  echo "fuzz: findings in:$failed" >&2
  exit 1
fi
