#!/bin/sh
# Builds every fuzz target (fuzz/targets.cmake) with clang, libFuzzer and
# AddressSanitizer in a build folder of its own, and runs each in turn on a scratch
# copy of its committed corpus (fuzz/corpus/<name>/) for the given time.
#   fuzz/run.sh [seconds-per-target]        (default 180)
# Exits 1 when any target finds a crash, a leak, a time-out or a failed property;
# the input that did it is kept as <build>/<name>-crash-... (or leak-, timeout-, oom-).
# FUZZ_BUILD_DIR overrides the build folder (default /tmp/tidewatch-fuzz-build);
# FUZZ_TARGETS limits the run to some targets (names separated by blanks).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${FUZZ_BUILD_DIR:-/tmp/tidewatch-fuzz-build}
seconds=${1:-180}
lock=/tmp/tidewatch-build.lock
targets=${FUZZ_TARGETS:-$(sed -n '/^set(TIDEWATCH_FUZZ_TARGETS/,/)/p' "$here/targets.cmake" |
  sed '1d; s/)//' | tr -s ' \n' ' ')}

CC=clang CXX=clang++ flock "$lock" cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTIDEWATCH_BUILD_DIALOG=OFF -DTIDEWATCH_BUILD_TESTS=OFF -DTIDEWATCH_BUILD_BENCH=OFF \
  -DCMAKE_PROJECT_Tidewatch_INCLUDE="$here/fuzz.cmake" \
  -DCMAKE_C_FLAGS="-fsanitize=address,fuzzer-no-link -fno-omit-frame-pointer" \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,fuzzer-no-link -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address" >/dev/null
build_targets=""
for name in $targets; do build_targets="$build_targets ${name}_fuzz"; done
# shellcheck disable=SC2086
flock "$lock" cmake --build "$build" --target $build_targets -j2

# New inputs go to a scratch folder; the committed corpus stays small.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=""
for name in $targets; do
  # The controller's reply may be long; a settings file or a record line is short.
  max_len=4096
  [ "$name" = records ] && max_len=65536
  mkdir -p "$work/$name"
  log="$build/$name.log"
  if "$build/${name}_fuzz" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/$name-" "$work/$name" "$here/corpus/$name" >"$log" 2>&1; then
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
