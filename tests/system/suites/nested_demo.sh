# shellcheck shell=bash
# The demo inside a private systemd.

# The demo inside a private systemd that plays the host's: run there as a service,
# it boots its own private systemd in a transient scope that the outer one delegates
# (Delegate=yes), its service lies in that scope's subtree, events are forwarded, and
# the demo ends cleanly and leaves no scope behind.
test_nested_demo() {
  local demo=tidewatch-demo.service seconds=12 root
  root=$(cd "$SYSTEM_TESTS_DIR/../.." && pwd)
  in_ns mkdir -p /run/ci/demo/scripts/lib
  in_ns sh -c 'cat > /run/ci/demo/scripts/demo.sh && chmod 755 /run/ci/demo/scripts/demo.sh' < "$root/scripts/demo.sh"
  local lib
  for lib in private_systemd.sh wait_for.sh; do
    in_ns sh -c 'cat > "/run/ci/demo/scripts/lib/$1"' sh "$lib" <"$root/scripts/lib/$lib"
  done
  in_ns systemd-run --quiet --unit=$demo -p DefaultDependencies=no -E DEMO_SECONDS=$seconds \
    -E DEMO_STAGE=/run/ci/host /run/ci/demo/scripts/demo.sh || { fail "the demo did not start"; return; }
  local scope
  inner_service() {
    local p
    for p in $(in_ns pgrep -x tidewatch); do
      scope=$(in_ns sed -n 's/^0:://p' "/proc/$p/cgroup")
      [[ $scope == */system.slice/$UNIT ]] && return 0
    done
    return 1
  }
  if wait_for 120 inner_service; then
    echo "    the demo's service: $scope"
    local pattern="^$PRIVATE_CGROUP/system\.slice/(tidewatch-private-[0-9-]*\.scope)/tidewatch-private-[0-9-]*/system\.slice/$UNIT\$"
    if [[ $scope =~ $pattern ]]; then
      scope=${BASH_REMATCH[1]}
      expect_eq "the demo's scope delegates" yes "$(in_ns systemctl show -p Delegate --value "$scope")"
      expect_eq "the demo's scope is active" active "$(in_ns systemctl show -p ActiveState --value "$scope")"
    else
      fail "the demo's service is not in a scope of this system: $scope"
    fi
  else
    fail "no tidewatch service of the demo came up"
  fi
  ended() { [[ $(in_ns systemctl show -p ActiveState --value $demo) =~ ^(inactive|failed)$ ]]; }
  wait_for $((seconds + 120)) ended || fail "the demo did not end"
  local out
  out=$(in_ns journalctl --no-pager -o cat _SYSTEMD_UNIT=$demo)
  expect_eq "the demo's exit status" 0 "$(in_ns systemctl show -p ExecMainStatus --value $demo)"
  # The follower prints an event's first line, and the record indented below it.
  grep -A1 "Tidewatch\[[0-9]*\]: VornDate : " <<<"$out" | grep -q "^ *E,Active,SYSTEM,.*,1,0x0001,Power supply 1 failed,$" ||
    fail "no forwarded event in the demo's output: $out"
  assert_matches "$out" "^Tidewatch is removed\.$" "the demo's uninstall"
  grep -q "nsenter" <<<"$out" && fail "nsenter errors in the demo's output: $out"
  expect_eq "scopes left" "" "$(in_ns systemctl list-units --all --no-legend --plain 'tidewatch-private-*')"
  return 0
}
