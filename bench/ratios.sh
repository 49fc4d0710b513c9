#!/bin/bash
# Builds the benchmarks and runs every one of bench/, printing each figure on one line
# "name: value", and each ratio with its goal: "name: value (goal ..., met)" or
# "(goal ..., MISSED)". Lines starting with "#" tell the set-up of a benchmark.
#
#   bench/ratios.sh [cmake configure arguments...]
#
# The build is a Release build in build-bench/ (or $BENCH_BUILD_DIR), through
# scripts/build.sh with only the benchmarks' targets; arguments go to its configure
# step (e.g. -DCMAKE_CXX_COMPILER_LAUNCHER=ccache). SKIP_BUILD=1 runs what is built.
# Benchmarks talk only to loopback (the controller simulator on 127.0.0.1) and to
# the local journal (journald is started when none runs; needs root). Takes a few
# minutes: the record benchmark runs std::regex against 256 filters.
# Exit: 0 when every benchmark ran (goals missed are shown, not failed), 1 otherwise.
set -u -o pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}

if [ "${SKIP_BUILD:-0}" != 1 ]; then
  BUILD_DIR=$build BUILD_TARGETS="ctrlsim records_bench ssh_cycle_bench forwarding_bench first_event_bench service_cycle_harness" \
    "$root/scripts/build.sh" -DCMAKE_BUILD_TYPE=Release -DTIDEWATCH_BUILD_DIALOG=OFF -DTIDEWATCH_BUILD_BENCH=ON \
    -DTIDEWATCH_BUILD_TESTS=ON "$@" >/dev/null || { echo "ratios.sh: the build failed" >&2; exit 1; }
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tw-ratios.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failed=0

# Appends ", met" or ", MISSED" to every "value ... (goal OP LIMIT ...)" line.
judge() {
  python3 -c '
import re, sys
goal = re.compile(r":\s*(-?[0-9.]+)[^(]*\(goal\s*(<=|<|>=|>)\s*([0-9.]+)")
for line in sys.stdin:
    line = line.rstrip("\n")
    m = goal.search(line)
    if m and line.endswith(")"):
        value, op, limit = float(m.group(1)), m.group(2), float(m.group(3))
        met = {"<=": value <= limit, "<": value < limit, ">=": value >= limit, ">": value > limit}[op]
        line = line[:-1] + (", met)" if met else ", MISSED)")
    print(line, flush=True)
'
}

run() {
  local name=$1
  shift
  "$@" 2>"$work/$name.err" | judge
  local rc=${PIPESTATUS[0]}
  if [ "$rc" -ne 0 ]; then
    echo "$name: failed (exit $rc): $(tail -3 "$work/$name.err" | tr '\n' ' ')"
    failed=1
  fi
}

# Record selection: records_ratio.sh prints its own lines; the goals are judged from
# the same run's JSON against the figures measured on main before the prefilter
# (10 000 records: 313 ms with 256 filters, 529 000 records/s with 16, 6.7 M with none).
# These are times: on a machine shared with other work they drop with its load. An
# instruction count does not: valgrind --tool=callgrind on records_bench with
# --benchmark_filter='BM_ProcessOutput/filters:0$' gives ProcessOutput's count per
# call (about 11.8 M for the 10 000 records here, 15.9 M on the tree of the 6.7 M).
records() {
  "$root/bench/records_ratio.sh" "$build/bench/records_bench" --benchmark_out="$work/records.json" \
    --benchmark_out_format=json || return 1
  python3 - "$work/records.json" <<'EOF'
import json, sys
runs = {r["name"]: r for r in json.load(open(sys.argv[1]))["benchmarks"]}
def rate(n):
    r = runs.get("BM_ProcessOutput/filters:%d" % n)
    return r and r.get("records/s")
r256 = runs.get("BM_ProcessOutput/filters:256")
if r256:
    ms = r256["real_time"] if r256.get("time_unit") == "ms" else r256["real_time"] / 1e6
    print("records 10000 against 256 filters: %.2f ms (goal <= 10 ms)" % ms)
if rate(16):
    print("records 16 filters against main (529000 records/s): %.2f x (goal >= 3)" % (rate(16) / 529000))
if rate(0):
    print("records no filters against main (6.7 M records/s): %.2f x (goal >= 0.9, unchanged)" % (rate(0) / 6.7e6))
EOF
}

# The time to the first forwarded event runs the service's cycle from a program folder.
first_event() {
  mkdir -p "$work/program/bin"
  cp "$build/bench/first_event_bench" "$work/program/bin/"
  "$work/program/bin/first_event_bench" --ctrlsim "$build/tools/ctrlsim/ctrlsim"
}

# The soak harness, briefly: CPU and memory of the service's cycle over many cycles.
soak() {
  "$root/bench/service_soak.sh" "$build" cycles 300 --report-every 100 | sed -n 's/^summary: /service cycles: /p'
}

run records records
run ssh_cycle "$build/bench/ssh_cycle_bench" 30
run forwarding "$build/bench/forwarding_bench"
run first_event first_event
run soak soak
exit $failed
