# shellcheck shell=bash
# A private X session for brindle's window: Xvfb on a display it picks itself (a free
# one), with metacity as the window manager, so the dialog gets its title bar, its
# focus and its modal boxes as on a desktop (metacity, unlike some lighter managers,
# honours a window's wish for no close button). Source this file; call
# start_x_session, drive windows with xdotool under $DISPLAY, and always end with
# stop_x_session. Needs xvfb, metacity, x11-utils and xdotool (scripts/install-deps.sh
# installs them).

X_SESSION_DIR=
XVFB_PID=
WM_PID=

# start_x_session [WIDTHxHEIGHT]: starts Xvfb and the window manager; exports DISPLAY.
start_x_session() {
  local size=${1:-1024x768}
  X_SESSION_DIR=$(mktemp -d)
  # -displayfd: the server takes the first free display and writes its number, so two
  # sessions (or a desktop) never collide.
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -dpi 96 \
    3>"$X_SESSION_DIR/display" >"$X_SESSION_DIR/xvfb.log" 2>&1 &
  XVFB_PID=$!
  local i
  for ((i = 0; i < 100; i++)); do
    [ -s "$X_SESSION_DIR/display" ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  [ -s "$X_SESSION_DIR/display" ] || { echo "Xvfb did not start: $(cat "$X_SESSION_DIR/xvfb.log")"; return 1; }
  DISPLAY=":$(tr -d '\n' <"$X_SESSION_DIR/display")"
  export DISPLAY
  # An empty configuration folder: the window manager's defaults, whatever the user has.
  mkdir -p "$X_SESSION_DIR/config"
  XDG_CONFIG_HOME="$X_SESSION_DIR/config" metacity --sm-disable --no-composite >"$X_SESSION_DIR/wm.log" 2>&1 &
  WM_PID=$!
  for ((i = 0; i < 100; i++)); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
  echo "the window manager did not start: $(cat "$X_SESSION_DIR/wm.log")"
  return 1
}

stop_x_session() {
  if [ -n "$WM_PID" ]; then kill "$WM_PID" 2>/dev/null; wait "$WM_PID" 2>/dev/null; fi
  if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null; fi
  [ -n "$X_SESSION_DIR" ] && rm -rf "$X_SESSION_DIR"
  WM_PID=
  XVFB_PID=
  X_SESSION_DIR=
}

# wait_window <title> [seconds]: prints the id of the visible window with exactly that
# title once it is mapped; fails when none appears in time (default 30 s).
wait_window() {
  local title=$1 limit=${2:-30} i id
  for ((i = 0; i < limit * 10; i++)); do
    id=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# wait_other_window <pid> <window id> [seconds]: prints the id of a visible window of
# the process other than the one given (a message box over the dialog); titles that
# are not ASCII cannot be searched for by name.
wait_other_window() {
  local pid=$1 known=$2 limit=${3:-30} i id
  for ((i = 0; i < limit * 10; i++)); do
    for id in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
      if [ "$id" != "$known" ]; then
        echo "$id"
        return 0
      fi
    done
    sleep 0.1
  done
  return 1
}

# wait_no_window <title> [seconds]: succeeds once no visible window has that title.
wait_no_window() {
  local title=$1 limit=${2:-30} i
  for ((i = 0; i < limit * 10; i++)); do
    xdotool search --onlyvisible --name "^${title}\$" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}

# press <window id> <key>: gives the window the focus and presses the key there.
press() {
  xdotool windowactivate --sync "$1" >/dev/null 2>&1 || xdotool windowfocus --sync "$1"
  xdotool key --clearmodifiers "$2"
}
