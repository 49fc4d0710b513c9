# A private systemd for the system tests and the demo: PID 1 of its own PID, mount
# and UTS namespace, with tmpfs over /run, /tmp, /var/tmp, /etc/systemd/system,
# /var/lib/systemd, /var/lib/private and /var/log/journal, an overlay over /usr/local/lib (where the
# message catalog goes) and a minimal target of its own (never basic.target or
# sysinit.target), so nothing of the host's systemd, journal or catalog is touched.
# The loopback network is the host's. Source this file; call boot_private_systemd
# (optionally with a host folder, seen inside as /run/ci/host), run commands inside
# with in_ns, and always end with teardown (kill -9).

UNSHARE_PID=
SYSTEMD_PID=
teardown() {
  if [ -n "$SYSTEMD_PID" ]; then kill -9 "$SYSTEMD_PID" 2>/dev/null; fi
  if [ -n "$UNSHARE_PID" ]; then
    kill -9 "$UNSHARE_PID" 2>/dev/null
    wait "$UNSHARE_PID" 2>/dev/null
  fi
  SYSTEMD_PID=
  UNSHARE_PID=
}
# Runs a command inside the private system, with a predictable language.
in_ns() {
  nsenter -t "$SYSTEMD_PID" -m -p --wd=/ -- env -u NOTIFY_SOCKET -u INVOCATION_ID LC_ALL=C.UTF-8 "$@"
}

# Waits up to $1 seconds for the command to succeed.
wait_for() {
  local limit=$1
  shift
  local i
  for ((i = 0; i < limit * 10; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

boot_private_systemd() {
  PRIVATE_SYSTEMD_SHARE=${1:-} unshare --pid --fork --mount --mount-proc --uts --propagation private sh -c '
    set -e
    mount -t tmpfs tmpfs /run
    # A host folder to share goes to /run/ci/host before /tmp and the rest are
    # covered, so it may lie anywhere (the build tree of a clone in /tmp, say).
    if [ -n "$PRIVATE_SYSTEMD_SHARE" ]; then
      mkdir -p /run/ci/host
      mount --bind "$PRIVATE_SYSTEMD_SHARE" /run/ci/host
    fi
    for d in /tmp /var/tmp /etc/systemd/system /var/lib/systemd /var/log/journal; do
      if [ -d "$d" ]; then mount -t tmpfs tmpfs "$d"; fi
    done
    # The state of services with DynamicUser= (systemd-journal-upload, say); systemd
    # insists on mode 0700 here.
    if [ -d /var/lib/private ]; then mount -t tmpfs -o mode=0700 tmpfs /var/lib/private; fi
    mkdir -p /run/systemd/system /run/systemd/journald.conf.d /run/ci/upper /run/ci/work
    printf "[Journal]\nStorage=volatile\n" > /run/systemd/journald.conf.d/ci.conf
    printf "[Unit]\nDescription=Private system for tidewatch\n" > /run/systemd/system/ci.target
    # The service must not pull in sysinit.target here: its units would act on
    # the machine. This drop-in lives in the private /run only.
    mkdir -p /run/systemd/system/tidewatch.service.d
    printf "[Unit]\nDefaultDependencies=no\n" > /run/systemd/system/tidewatch.service.d/ci.conf
    [ -d /usr/local/lib ] || exit 1
    mount -t overlay overlay -o lowerdir=/usr/local/lib,upperdir=/run/ci/upper,workdir=/run/ci/work /usr/local/lib \
      || mount -t tmpfs tmpfs /usr/local/lib
    exec '"${SYSTEMD_BIN:-/lib/systemd/systemd}"' --system --unit=ci.target
  ' </dev/null >/dev/null 2>&1 &
  UNSHARE_PID=$!
  local i
  for ((i = 0; i < 100; i++)); do
    SYSTEMD_PID=$(cat "/proc/$UNSHARE_PID/task/$UNSHARE_PID/children" 2>/dev/null | awk '{print $1}')
    [ -n "$SYSTEMD_PID" ] && break
    sleep 0.1
  done
  [ -n "$SYSTEMD_PID" ] || { echo "private systemd did not start"; return 1; }
  is_up() {
    local state
    state=$(in_ns systemctl is-system-running 2>/dev/null)
    [ "$state" = running ] || [ "$state" = degraded ]
  }
  wait_for 60 is_up || { echo "private systemd did not come up"; return 1; }
  in_ns systemctl start systemd-journald.socket systemd-journald.service || return 1
}
