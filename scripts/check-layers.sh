#!/usr/bin/env bash
# Checks that the folders of the product depend only downwards: every quoted include
# of a source file names its own folder or one that the "may use" column of the code
# map in docs/ARCHITECTURE.md allows. The map is the rule: a folder with C++ sources
# and no row, or a row whose column names no known folder, fails the check too.
#
# The column holds "nothing of ours", "everything", or folder names separated by
# commas (`platform`, `log`); it is empty for folders without C++ (scripts/, docs/).
# Prints each offending include; exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
map=docs/ARCHITECTURE.md

# The code map's rows: "folder<TAB>may use" for each row whose first cell names a
# folder (`tools/ctrlsim/` counts as tools).
map_rows() {
  awk -F'|' '
    /^## / { in_map = ($0 == "## Code map") }
    in_map && /^\| `[a-z_]+\// {
      folder = $2; gsub(/[ `]/, "", folder); sub(/\/.*/, "", folder)
      uses = $4; gsub(/`/, "", uses); gsub(/^ +| +$/, "", uses)
      if (uses != "") print folder "\t" uses
    }' "$map"
}

declare -A may_use=()
status=0
while IFS=$'\t' read -r folder uses; do
  case $uses in
    "nothing of ours") may_use[$folder]="" ;;
    everything) may_use[$folder]=everything ;;
    *) may_use[$folder]=" ${uses//,/ } " ;;
  esac
done < <(map_rows)

if [ ${#may_use[@]} -eq 0 ]; then
  echo "$map: no code map rows found under \"## Code map\"" >&2
  exit 1
fi
for folder in "${!may_use[@]}"; do
  for used in ${may_use[$folder]}; do
    [ "$used" = everything ] && continue
    if [ -z "${may_use[$used]+set}" ]; then
      echo "$map: $folder/ may use $used/, which has no row"
      status=1
    fi
  done
done
for folder in */; do
  folder=${folder%/}
  case $folder in build*) continue ;; esac
  [ -n "$(find "$folder" \( -name '*.cpp' -o -name '*.h' \) -print -quit)" ] || continue
  if [ -z "${may_use[$folder]+set}" ]; then
    echo "$map: $folder/ holds C++ sources and has no row in the code map"
    status=1
  fi
done

for folder in "${!may_use[@]}"; do
  [ -d "$folder" ] || continue
  [ "${may_use[$folder]}" = everything ] && continue
  while IFS=: read -r file line text; do
    target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$text")
    [ "$target" = "$folder" ] && continue
    if [[ "${may_use[$folder]}" != *" $target "* ]]; then
      echo "$file:$line: $folder must not include $target/ ($(sed -E 's/^\s+//' <<<"$text"))"
      status=1
    fi
  done < <(grep -rnE '^\s*#\s*include "[^/"]+/' "$folder" --include='*.h' --include='*.cpp' || true)
done
[ $status -eq 0 ] && echo "layers: no include points upwards (the code map in $map)"
exit $status
