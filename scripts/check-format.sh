#!/usr/bin/env bash
# Fails on a C++ source that clang-format (the repo's .clang-format) would change, and
# on a shellcheck warning in any shell script of the project. Needs no build.
# Formatting a file by hand: clang-format -i FILE.
set -euo pipefail
cd "$(dirname "$0")/.."

# Every tracked file of the project; a tree without git history (an unpacked archive)
# falls back to a walk of the folders.
project_files() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files
  else
    find . -path ./.git -prune -o -path './build*' -prune -o -type f -print | sed 's|^\./||'
  fi
}

status=0

mapfile -t sources < <(project_files | grep -E '\.(cpp|h)$')
if ! clang-format --dry-run --Werror "${sources[@]}"; then
  echo "check-format: the files above are not formatted (clang-format -i FILE)" >&2
  status=1
fi

# Shell scripts: a .sh name, or a shell in the first line (.ci/run has no suffix).
shell_scripts=()
while read -r file; do
  if [[ $file == *.sh ]] || head -n1 "$file" | grep -qE '^#!.*\b(ba)?sh\b'; then
    shell_scripts+=("$file")
  fi
done < <(project_files | grep -E '^(tests|scripts|bench|fuzz|\.ci|tools)/' | grep -vE '^fuzz/corpus/')
if ! shellcheck -S warning "${shell_scripts[@]}"; then
  echo "check-format: shellcheck found the warnings above" >&2
  status=1
fi

exit "$status"
