#!/bin/sh
# Builds the record-parser fuzz target with clang, libFuzzer and AddressSanitizer in a
# build folder of its own, and runs it on a copy of the committed corpus.
#   fuzz/run.sh [seconds]        (default 180)
# FUZZ_BUILD_DIR overrides the build folder (default /tmp/tidewatch-fuzz-build).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${FUZZ_BUILD_DIR:-/tmp/tidewatch-fuzz-build}
seconds=${1:-180}
lock=/tmp/tidewatch-build.lock

CC=clang CXX=clang++ flock "$lock" cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTIDEWATCH_BUILD_DIALOG=OFF -DTIDEWATCH_BUILD_TESTS=OFF -DTIDEWATCH_BUILD_BENCH=OFF \
  -DCMAKE_PROJECT_Tidewatch_INCLUDE="$here/fuzz.cmake" \
  -DCMAKE_C_FLAGS="-fsanitize=address,fuzzer-no-link -fno-omit-frame-pointer" \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,fuzzer-no-link -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address"
flock "$lock" cmake --build "$build" --target records_fuzz -j2

# New inputs go to a scratch folder; the committed corpus stays small.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/records_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$build/" "$work" "$here/corpus"
