# shellcheck shell=bash
# A private systemd for the system tests and the demo: PID 1 of its own PID, mount,
# UTS and cgroup namespace, with tmpfs over /run, /tmp, /var/tmp, /etc/systemd/system,
# /var/lib/systemd, /var/lib/private, /var/log/journal and node_exporter's textfile
# folder (/var/lib/prometheus/node-exporter, where -install links the service's metrics file), an overlay over /usr/local/lib (where the
# message catalog goes) and a minimal target of its own (never basic.target or
# sysinit.target), so nothing of the host's systemd, journal or catalog is touched.
# The loopback network is the host's. Source this file; call boot_private_systemd
# (optionally with a host folder, seen inside as /run/ci/host), run commands inside
# with in_ns, wait with wait_for (wait_for.sh, sourced here), and always end with
# teardown (kill -9).
#
# Its cgroups: the private systemd manages a cgroup tree, and the host's tree is not
# its to manage. Where the host runs systemd, the host's systemd gives it a
# transient scope with Delegate=yes; elsewhere it gets a sub-cgroup of the caller's
# cgroup. Either way it moves into a sub-cgroup of its own and a cgroup namespace
# rooted there, with the cgroup file system mounted afresh, so its units land in
# that subtree (and two private systems never share a unit's cgroup).

# shellcheck source=wait_for.sh
. "$(dirname "${BASH_SOURCE[0]}")/wait_for.sh"

UNSHARE_PID=
SYSTEMD_PID=
PRIVATE_CGROUP=  # the private system's cgroup in the unified hierarchy
teardown() {
  if [ -n "$SYSTEMD_PID" ]; then kill -9 "$SYSTEMD_PID" 2>/dev/null; fi
  if [ -n "$UNSHARE_PID" ]; then
    kill -9 "$UNSHARE_PID" 2>/dev/null
    wait "$UNSHARE_PID" 2>/dev/null
  fi
  SYSTEMD_PID=
  UNSHARE_PID=
  # The kernel ends the processes of the PID namespace shortly after its first
  # process; a cgroup goes only once it is empty, its children first. The host may
  # not show the unified hierarchy, so it is mounted in a mount namespace of its own.
  if [ -n "$PRIVATE_CGROUP" ]; then
    remove_cgroup_tree() {
      unshare --mount --propagation private sh -c '
        mount -t tmpfs -o size=16k none /sys/fs/cgroup && mkdir /sys/fs/cgroup/unified &&
          mount -t cgroup2 none /sys/fs/cgroup/unified || exit 1
        dir=/sys/fs/cgroup/unified$1
        [ -d "$dir" ] || exit 0
        find "$dir" -depth -type d -exec rmdir {} + 2>/dev/null
        [ ! -d "$dir" ]' sh "$PRIVATE_CGROUP"
    }
    wait_for 10 remove_cgroup_tree || echo "private systemd: could not remove the cgroup $PRIVATE_CGROUP" >&2
  fi
  PRIVATE_CGROUP=
}
# Runs a command inside the private system, with a predictable language.
in_ns() {
  nsenter -t "$SYSTEMD_PID" -m -p --wd=/ -- env -u NOTIFY_SOCKET -u INVOCATION_ID LC_ALL=C.UTF-8 "$@"
}


# True where the host's PID 1 is systemd (its own test: sd_booted).
host_runs_systemd() { [ -d /run/systemd/system ] && command -v systemd-run >/dev/null 2>&1; }

# The first process inside (PID 1 of the new PID namespace, still in the host's
# cgroup namespace) runs this script twice. First it mounts the unified cgroup
# hierarchy in its own mount namespace (the host may show it elsewhere, or only
# the legacy one), moves into a new sub-cgroup ($PRIVATE_CGROUP_NAME) of its cgroup
# there and starts over in a new cgroup namespace rooted there. Then it mounts that
# namespace's view of the unified hierarchy on /sys/fs/cgroup: systemd finds it
# mounted, runs in unified mode and builds its whole tree under it. (Given the
# host's hybrid layout it would mount the legacy controller hierarchies, whose
# namespace roots are still the host's cgroups, and share those with the host.)
# Then come the private folders, and it becomes systemd.
# shellcheck disable=SC2016
PRIVATE_SYSTEMD_INIT='
  set -e
  if [ -z "$PRIVATE_CGROUP_DONE" ]; then
    # On a folder of its own: the kernel refuses a second mount of the same
    # hierarchy on top of itself (the case inside another private system).
    moved=
    if mount -t tmpfs -o size=16k,mode=700 none /sys/fs/cgroup; then
      mkdir /sys/fs/cgroup/unified
      if mount -t cgroup2 none /sys/fs/cgroup/unified; then
        dir=/sys/fs/cgroup/unified$(sed -n "s/^0:://p" /proc/self/cgroup)
        dir=${dir%/}/$PRIVATE_CGROUP_NAME
        if mkdir "$dir" && echo 0 > "$dir/cgroup.procs"; then moved=1; fi
        umount /sys/fs/cgroup/unified
      fi
      umount /sys/fs/cgroup
      [ -z "$moved" ] || PRIVATE_CGROUP_DONE=1 exec unshare --cgroup sh -c "$PRIVATE_SYSTEMD_INIT"
    fi
    # Refused (a read-only cgroup file system, say): the host'"'"'s tree as it is;
    # boot_private_systemd says so.
    PRIVATE_CGROUP_DONE=shared
  fi
  if [ "$PRIVATE_CGROUP_DONE" != shared ]; then
    # Off with what the host mounted there first (for the same reason).
    umount -l /sys/fs/cgroup 2>/dev/null || true
    mount -t cgroup2 none /sys/fs/cgroup
  fi
  # A host folder to share goes to /run/ci/host before /tmp and the rest are
  # covered, so it may lie anywhere (the build tree of a clone in /tmp, say, or the
  # /run of another private system): held open while /run is covered, it is bound
  # from its descriptor.
  if [ -n "$PRIVATE_SYSTEMD_SHARE" ]; then exec 3< "$PRIVATE_SYSTEMD_SHARE"; fi
  mount -t tmpfs tmpfs /run
  if [ -n "$PRIVATE_SYSTEMD_SHARE" ]; then
    mkdir -p /run/ci/host
    mount --no-canonicalize --bind /proc/self/fd/3 /run/ci/host
    exec 3<&-
  fi
  for d in /tmp /var/tmp /etc/systemd/system /var/lib/systemd /var/log/journal /var/lib/prometheus/node-exporter; do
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
  exec "$PRIVATE_SYSTEMD_BIN" --system --unit=ci.target
'

boot_private_systemd() {
  local name="tidewatch-private-$$-$RANDOM" wrapper=()
  if host_runs_systemd; then
    # The host's systemd hands the scope's subtree over (Delegate=yes); the private
    # system takes a sub-cgroup of it, since unshare stays in the scope itself.
    wrapper=(systemd-run --quiet --scope --collect -p Delegate=yes --unit="$name"
             --description="Private system for tidewatch")
  fi
  # The script is sh's program here and, through the environment, the program of the
  # copy that re-executes itself under a cgroup namespace.
  local init=$PRIVATE_SYSTEMD_INIT
  PRIVATE_SYSTEMD_SHARE=${1:-} PRIVATE_SYSTEMD_BIN=${SYSTEMD_BIN:-/lib/systemd/systemd} \
    PRIVATE_CGROUP_NAME=$name PRIVATE_CGROUP_DONE='' PRIVATE_SYSTEMD_INIT=$init \
    "${wrapper[@]}" unshare --pid --fork --mount --mount-proc --uts --propagation private \
    sh -c "$init" </dev/null >/dev/null 2>&1 &
  UNSHARE_PID=$!
  local i
  for ((i = 0; i < 100; i++)); do
    SYSTEMD_PID=$(cat "/proc/$UNSHARE_PID/task/$UNSHARE_PID/children" 2>/dev/null | awk '{print $1}')
    [ -n "$SYSTEMD_PID" ] && break
    sleep 0.1
  done
  [ -n "$SYSTEMD_PID" ] || { echo "private systemd did not start"; return 1; }
  # Its cgroup, for teardown: the sub-cgroup beside unshare, which stays where it
  # was started (in the caller's cgroup, or in the scope).
  PRIVATE_CGROUP=$(sed -n 's/^0:://p' "/proc/$UNSHARE_PID/cgroup")
  PRIVATE_CGROUP=${PRIVATE_CGROUP%/}/$name
  is_up() {
    local state
    state=$(in_ns systemctl is-system-running 2>/dev/null)
    [ "$state" = running ] || [ "$state" = degraded ]
  }
  wait_for 60 is_up || { echo "private systemd did not come up"; return 1; }
  if [ "$(readlink "/proc/$SYSTEMD_PID/ns/cgroup")" = "$(readlink /proc/self/ns/cgroup)" ]; then
    echo "private systemd: no cgroup of its own on this machine; its units are in the host's cgroup tree" >&2
  fi
  in_ns systemctl start systemd-journald.socket systemd-journald.service || return 1
}
