# shellcheck shell=bash
# A throwaway copy of this machine (or of another root file system), booted: an overlay
# of / or of that root (in the caller's private mount namespace) booted with
# systemd-nspawn -b in a network namespace of its own with only loopback. Everything the copy writes stays in the overlay and is gone with
# the namespace. Source this file; the package test makes and boots the copy, the
# console test runs in the copy it booted. die reports a failure under the name of the
# script that sourced this file and ends it (the counting kind of failure is
# tests/support/shell_tests.sh's fail).
#
#   make_copy FOLDER [LOWER]
#                      a tmpfs on FOLDER holding the overlay of LOWER (default /);
#                      FOLDER/merged is the copy's /, with a machine id of its own
#   boot_copy FOLDER [NSPAWN_ARGUMENT]...
#                      boots FOLDER/merged (with those further arguments to
#                      systemd-nspawn, e.g. --bind=DIR), sets pid1, waits until it is
#                      running and says so
#   end_copy FOLDER    powers the copy off and unmounts FOLDER (the EXIT trap)
#   inside, step, copy_apt_get, journal_cursor, run_simulator, write_server_settings:
#                      commands in the copy whose PID 1 is $pid1 (below)

# shellcheck source=wait_for.sh
. "$(dirname "${BASH_SOURCE[0]}")/wait_for.sh"

pid1=        # PID 1 of the booted copy, as seen from here
nspawn_pid=  # systemd-nspawn, when this script booted the copy

die() {
  echo "$(basename "$0" .sh): $*" >&2
  exit 1
}

make_copy() {
  local folder=$1 lower=${2:-/} system=$1/merged id
  # A tmpfs over the host's /run in this namespace: systemd-nspawn keeps its locks
  # and propagation folders there.
  mount -t tmpfs -o mode=755 tmpfs /run
  mount -t tmpfs tmpfs "$folder"
  mkdir "$folder/upper" "$folder/work" "$system"
  mount -t overlay overlay -o "lowerdir=$lower,upperdir=$folder/upper,workdir=$folder/work" "$system"
  # A machine id of its own, in both places that hold one: with the host's, nspawn
  # refuses to link the copy's journal. (systemd-machine-id-setup --root would copy
  # the host's D-Bus id.) Either file may be a link to the host's, hence rm first.
  id=$(systemd-id128 new)
  rm -f "$system/etc/machine-id" "$system/var/lib/dbus/machine-id"
  mkdir -p "$system/var/lib/dbus"
  printf '%s\n' "$id" >"$system/etc/machine-id"
  printf '%s\n' "$id" >"$system/var/lib/dbus/machine-id"
  chmod 444 "$system/etc/machine-id"
  chmod 644 "$system/var/lib/dbus/machine-id"
}

boot_copy() {
  local folder=$1
  shift
  systemd-nspawn -D "$folder/merged" --register=no --keep-unit --quiet --private-network "$@" -b \
    >"$folder/nspawn.log" 2>&1 &
  nspawn_pid=$!
  # Its PID 1 is nspawn's child named systemd.
  found_pid1() { pid1=$(pgrep -P "$nspawn_pid" -x systemd); }
  wait_for 60 found_pid1 || die "the system did not boot: $(cat "$folder/nspawn.log")"
  system_up() {
    local state
    state=$(inside systemctl is-system-running 2>/dev/null || true)
    [ "$state" = running ] || [ "$state" = degraded ]
  }
  wait_for 90 system_up || die "the system did not reach running: $(inside systemctl is-system-running 2>&1 || true)"
  echo "== booted (PID 1 of the system: $pid1)"
}

end_copy() {
  local folder=$1
  if [ -n "$pid1" ]; then nsenter -t "$pid1" -a systemctl poweroff >/dev/null 2>&1 || true; fi
  if [ -n "$nspawn_pid" ]; then
    copy_ended() { ! kill -0 "$nspawn_pid" 2>/dev/null; }
    wait_for 30 copy_ended || true
    kill -9 "$nspawn_pid" 2>/dev/null || true
    wait "$nspawn_pid" 2>/dev/null || true
  fi
  umount -l "$folder/merged" 2>/dev/null || true
  umount -l "$folder" 2>/dev/null || true
  rmdir "$folder" 2>/dev/null || true
}

inside() { nsenter -t "$pid1" -a "$@"; }

# Runs the command (the rest after the description) and fails the test, with its
# output, when it fails; prints its output otherwise.
checked() {  # description command...
  local what=$1 out
  shift
  if ! out=$("$@" 2>&1); then
    printf '%s\n' "$out" >&2
    die "failed inside the system: $what"
  fi
  [ -z "$out" ] || printf '%s\n' "$out"
}

# Runs a command inside and fails the test, with its output, when it fails.
step() { checked "$*" inside "$@"; }

# apt-get inside, holding the host's dpkg lock: the copy's lower layer is the live /,
# so a package installation on the host at the same time would show through half done
# (dpkg then says it "was interrupted"). The lock is the record lock that apt and dpkg
# take with fcntl (flock(1) takes another kind, which they do not see); the copy's own
# lock file is its copy in the overlay. apt-get's output shows only when it fails.
copy_apt_get() {
  checked "apt-get $*" holding_host_dpkg_lock nsenter -t "$pid1" -a env DEBIAN_FRONTEND=noninteractive apt-get "$@" \
    >/dev/null
}
holding_host_dpkg_lock() {
  python3 -c '
import fcntl, subprocess, sys
with open("/var/lib/dpkg/lock-frontend", "a") as lock:
    fcntl.lockf(lock, fcntl.LOCK_EX)
    sys.exit(subprocess.call(sys.argv[1:]))' "$@"
}

# The cursor of the newest entry of the copy's journal.
journal_cursor() { step journalctl --show-cursor -n 1 -q -o cat | sed -n 's/^-- cursor: //p'; }

# Starts the controller simulator inside as a transient unit, listening on a free
# port of 127.0.0.1, which it writes to PORT_FILE; fails when it does not start.
run_simulator() {  # unit simulator scenario port-file
  local unit=$1 simulator=$2 scenario=$3 port_file=$4
  step systemd-run --quiet --unit="$unit" "$simulator" --scenario "$scenario" \
    --listen 127.0.0.1 --port 0 --ready-file "$port_file"
  wait_for 20 inside test -s "$port_file" ||
    die "the simulator $unit did not start: $(inside journalctl -u "$unit" --no-pager 2>&1)"
}

# server.yml naming the controller at 127.0.0.1:PORT and the user, a cycle every 5 s,
# and the password stored by tidewatch -password -, which reads it from standard
# input only (never from a command line). PROGRAM and SETTINGS are the packaged ones
# (/usr/sbin/tidewatch, /etc/tidewatch/server.yml) unless given.
write_server_settings() {  # port user password [program settings]
  local program=${4:-/usr/sbin/tidewatch} settings=${5:-/etc/tidewatch/server.yml}
  # shellcheck disable=SC2016 # expanded by the inner shell
  step sh -c 'printf "server: 127.0.0.1\nport: %s\nuser: %s\npassword: \"\"\nintervalSec: 5\n" "$1" "$2" \
    > "$3"' sh "$1" "$2" "$settings"
  printf '%s\n' "$3" | inside "$program" -password - >/dev/null ||
    die "tidewatch -password - failed"
}
