#!/usr/bin/env bash
# Checks the manual pages: man formats each one with every warning on (groff -ww),
# and any warning, or an error, fails the check. Prints what man said.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
for page in docs/man/*.[1-9]; do
  if ! messages=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) || [ -n "$messages" ]; then
    printf '%s:\n%s\n' "$page" "$messages" >&2
    status=1
  fi
done
exit "$status"
