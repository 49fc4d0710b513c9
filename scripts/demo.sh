#!/usr/bin/env bash
# The main job, end to end on one machine (as root): installs what is missing,
# builds, starts the controller simulator on loopback with sample events, boots a
# private systemd (its own PID, mount and cgroup namespace: the host's systemd,
# journal and cgroups are not touched; on a systemd host it runs in a transient
# scope that the host delegates to it), installs tidewatch into a program folder there with
# `tidewatch -install`, starts the service and shows the forwarded events from the
# journal as they arrive while the simulator adds a few more. Everything is removed
# at the end or on Ctrl-C.
#
# Environment: DEMO_SECONDS (how long to watch, default 45), BUILD_DIR;
# DEMO_BUILD_TARGETS (what to build, default the installed programs and the simulator:
# tidewatch ctrlsim brindle brindle-headless); DEMO_STAGE, a
# program folder already installed with the simulator (the tools component), which
# the demo then runs as it is, without installing packages or building (the system
# test that runs the demo inside another private systemd uses it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
seconds=${DEMO_SECONDS:-45}
stage=${DEMO_STAGE:-}

[ "$(id -u)" -eq 0 ] || { echo "demo: run as root (it boots a private systemd)" >&2; exit 1; }
if [ -z "$stage" ]; then
  "$root/scripts/install-deps.sh"
  # Only what the demo runs and installs: the tests and benchmarks are the test
  # command's to build (scripts/test.sh builds them in the same folder).
  BUILD_TARGETS=${DEMO_BUILD_TARGETS:-tidewatch ctrlsim brindle brindle-headless} "$root/scripts/build.sh"
fi

# shellcheck source=lib/private_systemd.sh
. "$root/scripts/lib/private_systemd.sh"

work=$(mktemp -d /var/tmp/tidewatch-demo.XXXXXX)
sim_pid=
watch_pid=
system_alive() { [ -n "$SYSTEMD_PID" ] && kill -0 "$SYSTEMD_PID" 2>/dev/null; }
cleanup() {
  set +e
  if [ -n "$watch_pid" ]; then
    # nsenter forks: the follower runs inside. It was disowned, so the shell does not
    # report its end ("Terminated"); wait for it by its process id.
    system_alive && in_ns pkill -x journalctl
    kill "$watch_pid" 2>/dev/null
    wait_for 5 sh -c "! kill -0 $watch_pid 2>/dev/null"
  fi
  if system_alive; then
    echo
    echo "== tidewatch -uninstall"
    in_ns "$PREFIX/bin/tidewatch" -uninstall
  fi
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  teardown
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# Under /srv, covered by a private tmpfs: the installed unit gives the service a
# private /tmp, so a program folder there would be out of its sight.
PREFIX="/srv/tidewatch demo"
USER_NAME=USERID
PASSWORD="demo-$(head -c 6 /dev/urandom | od -An -tx1 | tr -d ' \n')"

record() {  # severity, sequence, message
  printf '%s,Active,SYSTEM,%s,%s,0x%04X,%s,' "$1" "$(date '+%m/%d/%Y %H:%M:%S')" "$2" "$2" "$3"
}
write_scenario() {  # records..., newest first
  {
    printf 'user: %s\npassword: "%s"\nrecords:\n' "$USER_NAME" "$PASSWORD"
    for r in "$@"; do printf '  - "%s"\n' "$r"; done
  } > "$work/scenario.yml.new"
  mv "$work/scenario.yml.new" "$work/scenario.yml"
}

records=("$(record W 3 'Fan 2 speed low')" "$(record I 2 'System power on')" "$(record E 1 'Power supply 1 failed')")
write_scenario "${records[@]}"
simulator=$build/tools/ctrlsim/ctrlsim
[ -z "$stage" ] || simulator=$stage/bin/ctrlsim
"$simulator" --scenario "$work/scenario.yml" --listen 127.0.0.1 --port 0 \
  --ready-file "$work/port" > "$work/ctrlsim.out" 2>&1 &
sim_pid=$!
wait_for 10 test -s "$work/port" || { echo "demo: the simulator did not start; $(cat "$work/ctrlsim.out")" >&2; exit 1; }
port=$(cat "$work/port")
echo "== controller simulator listening on 127.0.0.1:$port with ${#records[@]} events"

echo "== booting a private systemd"
if [ -z "$stage" ]; then
  stage=$work/stage
  cmake --install "$build" --prefix "$stage" > /dev/null
fi
boot_private_systemd "$stage"
in_ns mount -t tmpfs -o mode=755 tmpfs /srv
in_ns mkdir -p "$PREFIX"
in_ns cp -a /run/ci/host/. "$PREFIX/"

in_ns sh -c 'cat > "$1/conf/server.yml"' sh "$PREFIX" <<YAML
server: 127.0.0.1
port: $port
user: $USER_NAME
password: ""
intervalSec: 5
YAML
in_ns sh -c 'cat > "$1/conf/command.yml"' sh "$PREFIX" <<'YAML'
- command: readlog -a
  options:
    severity: "E,W,I"
YAML
echo "== tidewatch -password -   (the password comes from standard input)"
printf '%s\n' "$PASSWORD" | in_ns "$PREFIX/bin/tidewatch" -password -
echo "== tidewatch -testconnection"
in_ns "$PREFIX/bin/tidewatch" -testconnection "$PREFIX/conf/server.yml" || true
echo "== tidewatch -install"
in_ns "$PREFIX/bin/tidewatch" -install
in_ns systemctl start tidewatch.service
echo "== forwarded events (journalctl -f SYSLOG_IDENTIFIER=Tidewatch), for ${seconds} s"
# The background shell that runs it would report the follower's end by a signal
# ("Killed" when the private system dies under it) on its standard error.
in_ns journalctl -f -n 20 --no-pager -o short SYSLOG_IDENTIFIER=Tidewatch 2>/dev/null &
watch_pid=$!
disown "$watch_pid"

added=4
end=$((SECONDS + seconds))
while [ $SECONDS -lt $end ]; do
  sleep 8
  if ! system_alive; then
    echo "demo: the private system ended unexpectedly (killed from outside?); stopping the demo" >&2
    SYSTEMD_PID=
    exit 1
  fi
  [ $SECONDS -lt $end ] || break
  severity=$(printf 'I\nW\nE' | sed -n "$((added % 3 + 1))p")
  records=("$(record "$severity" $added "Sample event $added")" "${records[@]}")
  write_scenario "${records[@]}"
  echo "-- the controller logs event $added"
  added=$((added + 1))
done
