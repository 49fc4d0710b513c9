#!/usr/bin/env bash
# Screenshots of brindle's real window for docs/ADMIN.md, in English and Japanese: the
# normal mode (filled from server.yml) and its exit confirmation, the message of a
# found default controller, and the locked form after it. Runs the installed program as root under Xvfb with a
# window manager; the default controller is the simulator on 127.0.0.1 (brindle.yml
# points there, never at the built-in addresses).
#
# Usage (as root, after scripts/build.sh): scripts/screenshots.sh [output folder]
# The output folder defaults to docs/screenshots; BUILD_DIR names the build tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
out=$(mkdir -p "${1:-$root/docs/screenshots}" && cd "${1:-$root/docs/screenshots}" && pwd)
[ "$(id -u)" -eq 0 ] || { echo "screenshots.sh: brindle runs as root" >&2; exit 1; }
for tool in Xvfb metacity xdotool xprop import; do
  command -v "$tool" >/dev/null || { echo "screenshots.sh: $tool is missing (scripts/install-deps.sh --tests --extras)" >&2; exit 1; }
done

# shellcheck source=lib/x_session.sh
. "$root/scripts/lib/x_session.sh"
# shellcheck source=lib/brindle_folder.sh
. "$root/scripts/lib/brindle_folder.sh"

work=$(mktemp -d)
prefix="$work/tidewatch"
brindle_pid=
cleanup() {
  if [ -n "$brindle_pid" ]; then kill -9 "$brindle_pid" 2>/dev/null || true; fi
  stop_simulator
  stop_x_session
  rm -rf "$work"
}
trap cleanup EXIT

install_program_folder "$build" "$prefix"
start_x_session 800x500
start_simulator "$prefix" "$work" USERID factory-password
write_brindle_conf "$prefix" USERID factory-password "127.0.0.1:$SIM_PORT"
write_server_conf "$prefix" 127.0.0.1 "$SIM_PORT" USERID factory-password

# start_brindle <locale> [switch]
start_brindle() {
  local locale=$1
  shift
  mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
  XDG_RUNTIME_DIR="$work/runtime" LC_ALL="$locale" LANG="$locale" "$prefix/bin/brindle" "$@" \
    </dev/null >>"$work/brindle.log" 2>&1 &
  brindle_pid=$!
}
stop_brindle() {
  kill "$brindle_pid" 2>/dev/null || true
  wait "$brindle_pid" 2>/dev/null || true
  brindle_pid=
}
# shot <file>: the screen, trimmed to the windows on it (the background is plain).
shot() {
  sleep 0.7  # the last paint
  import -window root -trim +repage "$out/$1"
  echo "wrote $out/$1"
}
window() { wait_window "$1" 60 || { echo "no window \"$1\": $(cat "$work/brindle.log")" >&2; exit 1; }; }

for language in en ja; do
  locale=C.UTF-8
  [ "$language" = ja ] && locale=ja_JP.UTF-8
  start_brindle "$locale"
  dialog=$(window "Edit Tidewatch Config")
  shot "brindle-$language.png"
  # Escape asks whether to exit; OK there ends brindle with 0.
  press "$dialog" Escape
  box=$(wait_other_window "$brindle_pid" "$dialog" 10) || { echo "Escape asked nothing" >&2; exit 1; }
  shot "brindle-exit-$language.png"
  press "$box" Return
  code=0
  wait "$brindle_pid" || code=$?
  brindle_pid=
  [ "$code" = 0 ] || { echo "brindle ended with $code" >&2; exit 1; }

  start_brindle "$locale" -InitializeData
  dialog=$(window "Edit Tidewatch Config")
  box=$(wait_other_window "$brindle_pid" "$dialog" 60) || { echo "no message after the trial" >&2; exit 1; }
  shot "brindle-found-$language.png"
  press "$box" Return
  for ((i = 0; i < 100; i++)); do
    xwininfo -id "$box" 2>/dev/null | grep -q IsViewable || break
    sleep 0.1
  done
  xdotool windowactivate --sync "$dialog" >/dev/null 2>&1 || true
  shot "brindle-locked-$language.png"
  stop_brindle
done
