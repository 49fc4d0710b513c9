#!/bin/sh
# Runs the record benchmark and prints, per filter count, records per second of our
# parse and of the std::regex parse, and their ratio; then, per filter count, how
# many times faster the prefiltered search is than searching pattern by pattern.
#   bench/records_ratio.sh <path of records_bench> [benchmark options...]
set -eu
bench=$1
shift
"$bench" --benchmark_format=json "$@" | python3 -c '
import json, sys
runs = json.load(sys.stdin)["benchmarks"]
rate = {r["name"]: r.get("records/s") for r in runs}
for r in runs:
    if r["name"].startswith("BM_ProcessOutputMegabyteLine"):
        print("1 MB line: %.1f ms, %.0f MB/s" % (r["real_time"], r["bytes_per_second"] / 1e6))
for n in (0, 16, 256):
    ours = rate.get("BM_ProcessOutput/filters:%d" % n)
    std = rate.get("BM_ProcessOutputStdRegex/filters:%d" % n)
    if ours and std:
        print("%3d filters: %10.0f records/s  std::regex %10.0f records/s  ratio %.2f" % (n, ours, std, ours / std))
for n in (16, 256):
    ours = rate.get("BM_ProcessOutput/filters:%d" % n)
    plain = rate.get("BM_ProcessOutputOneByOne/filters:%d" % n)
    if ours and plain:
        print("prefilter_speedup_filters_%d: %.1f x" % (n, ours / plain))
'
