# shellcheck shell=bash
# The private systems' cgroups.

# The process id, as this script sees it, of the process that the private system
# whose PID 1 is $1 (as seen here) knows as $2.
host_pid_of() {
  local ns status
  ns=$(readlink "/proc/$1/ns/pid")
  for status in /proc/[0-9]*/status; do
    if [ "$(readlink "${status%/status}/ns/pid" 2>/dev/null)" = "$ns" ] &&
       grep -qP "^NSpid:.*\t$2$" "$status" 2>/dev/null; then
      basename "${status%/status}"
      return 0
    fi
  done
  return 1
}
# The unified-hierarchy cgroup of a process, as this script sees it.
cgroup_of() { sed -n 's/^0:://p' "/proc/$1/cgroup"; }

# Each private system has a cgroup subtree of its own: with two of them running at
# once, each one's tidewatch.service lies in its own subtree, never in the host's
# /system.slice/tidewatch.service, and inside each one it is its usual
# /system.slice/tidewatch.service.
test_cgroup_own() {
  install_and_start || return
  local first first_inside second
  first=$(cgroup_of "$(host_pid_of "$SYSTEMD_PID" "$(prop MainPID)")")
  first_inside=$(nsenter -t "$SYSTEMD_PID" -C -m -p cat "/proc/$(prop MainPID)/cgroup" | sed -n 's/^0:://p')
  # The second system in a subshell, which keeps the first one's variables.
  second=$(
    trap teardown EXIT
    boot_private_systemd >&2 || exit 1
    in_ns systemd-run --quiet --unit=$UNIT -p DefaultDependencies=no sleep 600 || exit 1
    echo "$PRIVATE_CGROUP"
    cgroup_of "$(host_pid_of "$SYSTEMD_PID" "$(prop MainPID)")"
    nsenter -t "$SYSTEMD_PID" -C -m -p cat "/proc/$(prop MainPID)/cgroup" | sed -n 's/^0:://p'
  ) || { fail "the second private system did not start its unit"; return; }
  local second_root second_inside
  second_root=$(sed -n 1p <<<"$second")
  second_inside=$(sed -n 3p <<<"$second")
  second=$(sed -n 2p <<<"$second")
  echo "    first:  $first"
  echo "    second: $second"
  expect_eq "the first system's service, seen from here" "$PRIVATE_CGROUP/system.slice/$UNIT" "$first"
  expect_eq "the second system's service, seen from here" "$second_root/system.slice/$UNIT" "$second"
  [ "$first" != "$second" ] || fail "both services share the cgroup $first"
  [ "$first" != "/system.slice/$UNIT" ] || fail "the service is in the host's own tidewatch.service cgroup"
  expect_eq "the first system's service, seen inside" "/system.slice/$UNIT" "$first_inside"
  expect_eq "the second system's service, seen inside" "/system.slice/$UNIT" "$second_inside"
}
