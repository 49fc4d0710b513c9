#!/bin/bash
# brindle in a real X session: the installed program, run as root under Xvfb with a
# window manager, shows "Edit Tidewatch Config" in both modes and closes cleanly
# through its exit confirmation (exit code 0, the window gone); in first-configuration
# mode a default controller that answers (the simulator on loopback) locks the dialog,
# so that Escape no longer closes it.
#
# Usage: x_session_test.sh <build dir>
# Exit: 0 passed, 1 failed, 77 skipped (not root, or tools missing); with CI=true a
# missing precondition is a failure.
set -u -o pipefail

BUILD_DIR=$(cd "${1:?usage: x_session_test.sh <build dir>}" && pwd)
ROOT=$(cd "$(dirname "$0")/../../.." && pwd)
SKIP=77
[ "${CI:-}" = true ] && SKIP=1
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: brindle runs as root"
  exit $SKIP
fi
for tool in Xvfb metacity xdotool xprop xwininfo cmake flock; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is missing (scripts/install-deps.sh --tests)"; exit $SKIP; }
done

# shellcheck source=../../../scripts/lib/x_session.sh
. "$ROOT/scripts/lib/x_session.sh"
# shellcheck source=../../../scripts/lib/brindle_folder.sh
. "$ROOT/scripts/lib/brindle_folder.sh"
# shellcheck source=../../support/shell_tests.sh
. "$ROOT/tests/support/shell_tests.sh"

WORK=$(mktemp -d)
PREFIX="$WORK/program folder"
BRINDLE_PID=
cleanup() {
  if [ -n "$BRINDLE_PID" ]; then kill -9 "$BRINDLE_PID" 2>/dev/null; wait "$BRINDLE_PID" 2>/dev/null; fi
  stop_simulator
  stop_x_session
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP


TITLE="Edit Tidewatch Config"

# start_brindle [switch]: the installed brindle in the background, with a private
# runtime folder of its own (its single-instance lock and socket).
start_brindle() {
  mkdir -p "$WORK/runtime" && chmod 700 "$WORK/runtime"
  XDG_RUNTIME_DIR="$WORK/runtime" LC_ALL=C.UTF-8 "$PREFIX/bin/brindle" "$@" \
    </dev/null >"$WORK/brindle.log" 2>&1 &
  BRINDLE_PID=$!
}

# The dialog's window: mapped, of a plausible size, kept on top. Sets DIALOG_ID.
check_dialog_window() {
  local id
  DIALOG_ID=
  id=$(wait_window "$TITLE") || { fail "no window \"$TITLE\" appeared: $(cat "$WORK/brindle.log")"; return 1; }
  local info width height
  info=$(xwininfo -id "$id")
  grep -q 'Map State: IsViewable' <<<"$info" || fail "the window is not viewable: $info"
  width=$(sed -n 's/^ *Width: //p' <<<"$info")
  height=$(sed -n 's/^ *Height: //p' <<<"$info")
  echo "    window $id: ${width}x${height}"
  { [ "$width" -ge 200 ] && [ "$height" -ge 100 ]; } || fail "window size ${width}x${height}"
  xprop -id "$id" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE || fail "the window is not kept on top"
  # The window manager offers no way to close it from the title bar.
  local actions
  actions=$(xprop -id "$id" _NET_WM_ALLOWED_ACTIONS)
  grep -q _NET_WM_ACTION_MOVE <<<"$actions" || fail "no allowed actions from the window manager: $actions"
  grep -q _NET_WM_ACTION_CLOSE <<<"$actions" && fail "the title bar can close the window: $actions"
  DIALOG_ID=$id
}

# Escape, then OK in "Exit Confirmation": brindle ends with 0 and its window is gone.
close_through_confirmation() {
  local id=$1 question
  press "$id" Escape
  question=$(wait_window "Exit Confirmation" 10) || { fail "Escape did not ask to exit"; return; }
  press "$question" Return
  local i
  for ((i = 0; i < 300; i++)); do
    kill -0 "$BRINDLE_PID" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$BRINDLE_PID" 2>/dev/null; then
    fail "brindle did not end after the confirmation"
    return
  fi
  wait "$BRINDLE_PID"
  local code=$?
  BRINDLE_PID=
  [ "$code" = 0 ] || fail "brindle exited with $code: $(cat "$WORK/brindle.log")"
  wait_no_window "$TITLE" 5 || fail "the window is still there"
}

test_normal_mode() {
  write_server_conf "$PREFIX" 127.0.0.1 2222 admin x-session-password
  start_brindle
  check_dialog_window || return
  close_through_confirmation "$DIALOG_ID"
}

# The trial's message box: it appears within a minute and Return closes it.
answer_trial_message() {
  local title=$1 box
  box=$(wait_window "$title" 60) || { fail "no \"$title\" after the trial"; return 1; }
  press "$box" Return
  wait_no_window "$title" 10 || fail "the message stayed"
}

# No default controller answers: message 149, the form comes back, Escape closes.
test_initialize_data_none_answers() {
  local closed
  closed=$(free_port)
  write_brindle_conf "$PREFIX" USERID factory-password "127.0.0.1:$closed" || { fail "brindle.yml"; return; }
  start_brindle -InitializeData
  local id
  check_dialog_window || return
  id=$DIALOG_ID
  answer_trial_message "Connection Error" || return
  close_through_confirmation "$id"
}

# A default controller answers: message 147, then the locked form ignores Escape.
test_initialize_data_locks() {
  start_simulator "$PREFIX" "$WORK" USERID factory-password || { fail "simulator"; return; }
  write_brindle_conf "$PREFIX" USERID factory-password "127.0.0.1:$SIM_PORT" || { fail "brindle.yml"; return; }
  start_brindle /initializedata
  local id
  check_dialog_window || return
  id=$DIALOG_ID
  answer_trial_message "Setting Confirmation" || return
  press "$id" Escape
  if wait_window "Exit Confirmation" 2 >/dev/null; then fail "Escape asked to exit in the locked state"; fi
  kill -0 "$BRINDLE_PID" 2>/dev/null || fail "brindle ended in the locked state"
  # Only OK leads out of the locked state, and OK would restart this machine's
  # service: the test ends the program instead.
  kill "$BRINDLE_PID" 2>/dev/null
  wait "$BRINDLE_PID" 2>/dev/null
  BRINDLE_PID=
  stop_simulator
}

if ! install_program_folder "$BUILD_DIR" "$PREFIX"; then
  echo "not ok - cmake --install failed (are all targets built?)"
  exit 1
fi
start_x_session || { echo "not ok - X session"; exit 1; }
echo "    display $DISPLAY"

run_tests normal_mode initialize_data_none_answers initialize_data_locks
