#!/usr/bin/env bash
# Checks that the folders of the product depend only downwards: every quoted
# include of a source file names its own folder or one the table below allows.
# Prints each offending include; exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A may_use=(
  [platform]=""
  [log]="platform"
  [regex]=""
  [messages]="platform log"
  [config]="platform log regex messages"
  [ssh]="platform log regex messages config"
  [records]="platform log regex messages config ssh"
  [conntest]="platform log regex messages config ssh"
  [service]="platform log regex messages config ssh records conntest"
  [dialog]="platform log regex messages config"
  [tools]=""
)

status=0
for folder in "${!may_use[@]}"; do
  [ -d "$folder" ] || continue
  while IFS=: read -r file line text; do
    target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$text")
    [ "$target" = "$folder" ] && continue
    if [[ " ${may_use[$folder]} " != *" $target "* ]]; then
      echo "$file:$line: $folder must not include $target/ ($(sed -E 's/^\s+//' <<<"$text"))"
      status=1
    fi
  done < <(grep -rnE '^\s*#\s*include "[^/"]+/' "$folder" --include='*.h' --include='*.cpp' || true)
done
[ $status -eq 0 ] && echo "layers: no include points upwards"
exit $status
