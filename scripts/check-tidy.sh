#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy and the folders' own .clang-tidy files) on
# every source of the project in the compile database of build/ (or $BUILD_DIR), which
# scripts/build.sh writes; generated sources are left out. Arguments narrow the run to
# files whose path matches one of them (a regular expression each). Exits 1 on any
# finding.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
if [ ! -f "$build/compile_commands.json" ]; then
  echo "check-tidy: no compile database in $build; run scripts/build.sh first" >&2
  exit 1
fi

folders='platform|log|regex|messages|config|ssh|records|conntest|service|tools|dialog|tests|bench|fuzz'
files="^$root/($folders)/.*\\.cpp\$"
if [ $# -gt 0 ]; then files=$(IFS='|'; echo "$*"); fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
run-clang-tidy -quiet -p "$build" -j "$(nproc)" -header-filter="^$root/($folders)/" "$files" >"$log" 2>&1 || status=$?
# Only the findings and what clang-tidy could not do: its progress lines and the counts
# of the warnings it left out (those of system headers) are noise.
grep -E -A3 '(warning|error): ' "$log" | grep -vE '^[0-9]+ warnings? (and [0-9]+ errors? )?generated' || true
if [ "$status" -ne 0 ]; then
  echo "check-tidy: clang-tidy found the problems above (fix them, or silence one with NOLINT(check) and the reason)" >&2
fi
exit "$status"
