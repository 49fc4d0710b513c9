# shellcheck shell=bash
# The sandbox of the installed unit.

# expect_exposure <highest>: the loaded unit's exposure level as systemd-analyze
# security judges it is the highest given or lower.
expect_exposure() {
  local report score
  report=$(in_ns systemd-analyze security --no-pager "$UNIT" 2>&1)
  score=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' <<<"$report")
  [ -n "$score" ] || { fail "no exposure level: $report"; return 1; }
  echo "    exposure level: $score"
  awk -v s="$score" -v m="$1" 'BEGIN { exit !(s <= m) }' || { fail "exposure $score is above $1: $report"; return 1; }
}

# The installed unit confines the service (exposure 1.5 or lower, "OK"), and the
# confined service still reads its settings, polls the controller, forwards a record
# to the journal and writes its state and its log.
test_sandbox() {
  install_and_start || return
  expect_exposure 1.5
  # The state, the log and the service's own metrics folder (where it exists): never
  # node_exporter's folder, which its user may swap for a link.
  assert_matches "$(prop ReadWritePaths)" "^\"$PREFIX/PersistentData\" \"$PREFIX/log\" \"?-\"?$PREFIX/metrics\"?\$" \
    "read-write paths"

  local work=/tmp/sandbox-sim marker="sandbox-$RANDOM$RANDOM"
  in_ns mkdir -p "$work"
  in_ns sh -c 'cat > "$1"' sh "$work/scenario.yml" <<EOF
user: systemtest
password: system-test-password
records:
  - "E,Active,SYSTEM,01/02/2024 10:00:00,12,0x0001,$marker,"
EOF
  in_ns sh -c '"$0" --scenario "$1" --listen 127.0.0.1 --port 0 --ready-file "$2" >/dev/null 2>&1 & echo $! > "$3"' \
    "$PREFIX/bin/ctrlsim" "$work/scenario.yml" "$work/port" "$work/pid"
  wait_for 10 in_ns test -s "$work/port" || { fail "the simulator did not start"; return; }
  local port
  port=$(in_ns cat "$work/port")
  in_ns sh -c 'sed -i "s/^port: .*/port: $2/" "$1/conf/server.yml"' sh "$PREFIX" "$port"
  in_ns systemctl restart "$UNIT" || fail "restart in the sandbox"
  # Not named forwarded: that is forwarding.sh's, and a function defined here is global.
  forwarded_in_sandbox() {
    in_ns journalctl --no-pager -o cat _SYSTEMD_UNIT=$UNIT SYSLOG_IDENTIFIER=Tidewatch | grep -q "$marker"
  }
  wait_for 60 forwarded_in_sandbox || fail "the record was not forwarded from inside the sandbox"
  state() { in_ns grep -q "$marker" "$PREFIX/PersistentData/command.yml"; }
  wait_for 30 state || fail "the persistent data was not written"
  logged() { in_ns grep -q "Proc End" "$PREFIX/log/monitor.txt"; }
  wait_for 30 logged || fail "the log was not written: $(in_ns ls -la "$PREFIX/log")"
  in_ns sh -c 'kill "$(cat "$1")"' sh "$work/pid"
}
