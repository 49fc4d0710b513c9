# shellcheck shell=bash
# Many servers: forwarded events shipped to a central collector with the journal's
# own tools.

COLLECTOR_DIR=/var/log/journal/remote

# Ships this system's journal to a collector on the same system, as every server of a
# fleet ships to the central one: systemd-journal-remote and systemd-journal-upload as
# their package installs them, set up with drop-ins in the private /run only. The
# collector takes plain HTTP on the loopback port given.
start_shipping() {
  local port=$1
  in_ns sh -c '
    set -e
    port=$1
    for unit in systemd-journal-remote.socket systemd-journal-remote.service systemd-journal-upload.service; do
      mkdir -p "/run/systemd/system/$unit.d"
      # Not sysinit.target: its units would act on the machine.
      printf "[Unit]\nDefaultDependencies=no\n" > "/run/systemd/system/$unit.d/ci.conf"
    done
    printf "[Socket]\nListenStream=\nListenStream=127.0.0.1:%s\n" "$port" \
      > /run/systemd/system/systemd-journal-remote.socket.d/listen.conf
    printf "[Service]\nExecStart=\nExecStart=/lib/systemd/systemd-journal-remote --listen-http=-3 --output=%s/\n" "$2" \
      > /run/systemd/system/systemd-journal-remote.service.d/http.conf
    mkdir -p /run/systemd/journal-upload.conf.d
    printf "[Upload]\nURL=http://127.0.0.1:%s\n" "$port" > /run/systemd/journal-upload.conf.d/collector.conf
    systemctl daemon-reload
    # The journal group may read the journal: a booted system sets that up with
    # systemd-tmpfiles-setup, which this private system never starts.
    systemd-tmpfiles --create --prefix=/run/log/journal
  ' sh "$port" "$COLLECTOR_DIR" || { fail "could not set up the shipping units"; return 1; }
  in_ns systemctl start systemd-journal-remote.socket || { fail "systemd-journal-remote.socket did not start"; return 1; }
  in_ns systemctl start systemd-journal-upload.service || { fail "systemd-journal-upload did not start"; return 1; }
}

stop_shipping() {
  in_ns systemctl stop systemd-journal-upload.service systemd-journal-remote.socket systemd-journal-remote.service
}

# The collector's journal, as an administrator queries it there.
collector() { in_ns journalctl --no-pager -D "$COLLECTOR_DIR" "$@"; }

# Events forwarded by a server's tidewatch reach the central collector through the
# journal's own shipping tools with every field, journalctl -x explains them there,
# and the administrator's queries by priority and by host find them.
test_fleet_shipping() {
  clean_state
  SIM_DIR=/run/ci/simulator
  local marker="fleet-$$-$RANDOM" host="tw-fleet-$RANDOM"
  local r1="I,Active,SYSTEM,01/02/2024 10:00:01,1,0x0001,$marker fan speed normal,"
  local r2="W,Active,SYSTEM,01/02/2024 10:00:02,2,0x0002,$marker inlet temperature high,"
  local r3="E,Active,SYSTEM,01/02/2024 10:00:03,3,0x0003,$marker power supply 2 failed,"
  # The server's name in this system's own UTS namespace: every entry carries it as
  # _HOSTNAME, and the collector tells servers apart by it.
  nsenter -t "$SYSTEMD_PID" -u hostname "$host" || { fail "could not name the private system"; return; }
  in_ns rm -rf "$COLLECTOR_DIR"
  local port
  port=$(free_port)
  start_shipping "$port" || return

  in_ns mkdir -p "$SIM_DIR"
  in_ns rm -f "$SIM_DIR/ready" "$PREFIX/PersistentData/command.yml" "$PREFIX/PersistentData/known_hosts"
  write_scenario "$r3" "$r2" "$r1"
  local sim_pid
  sim_pid=$(in_ns sh -c '"$1/bin/ctrlsim" --scenario "$2/scenario.yml" --ready-file "$2/ready" >/dev/null 2>&1 &
                         echo $!' sh "$PREFIX" "$SIM_DIR")
  sim_ready() { in_ns test -s "$SIM_DIR/ready"; }
  wait_for 30 sim_ready || { fail "the simulator did not start"; stop_shipping; return; }
  write_settings "$(in_ns cat "$SIM_DIR/ready")"
  run_tidewatch -install
  [ "$RC" = 0 ] || { fail "-install exited with $RC: $OUT"; stop_shipping; return; }
  in_ns timeout 120 systemctl start "$UNIT" || { fail "systemctl start did not reach READY"; stop_shipping; return; }

  local got
  all_collected() {
    got=$(collector -o cat SYSLOG_IDENTIFIER=Tidewatch 2>/dev/null | grep -F "$marker")
    [ "$(grep -c . <<<"$got")" -ge 3 ]
  }
  if ! wait_for 60 all_collected; then
    fail "the collector did not receive the three events: $got"
    in_ns journalctl --no-pager -u systemd-journal-upload -u systemd-journal-remote -n 20
  fi
  expect_eq "collected, oldest first" "$r1"$'\n'"$r2"$'\n'"$r3" "$got"

  # Field by field, the collector's copy against the server's own entry.
  in_ns journalctl --no-pager -o json _SYSTEMD_UNIT=$UNIT > "$STAGE/server.json"
  collector -o json > "$STAGE/collector.json"
  local differences
  differences=$(python3 "$SYSTEM_TESTS_DIR/compare_shipped_events.py" "$marker" "$host" \
                  "$STAGE/server.json" "$STAGE/collector.json" "$r1" "$r2" "$r3") ||
    fail "the collector's entries differ from the server's: $differences"

  # The catalog that -install put on this system explains the collected events.
  local explained
  explained=$(collector -x -o short SYSLOG_IDENTIFIER=Tidewatch TIDEWATCH_EVENT_ID=300)
  grep -q "Subject: VornDate : 01/02/2024 10:00:03" <<<"$explained" &&
    grep -q "Defined-By: Tidewatch" <<<"$explained" ||
    fail "journalctl -x at the collector does not explain the error event: $explained"

  # The administrator's queries: errors of all controllers in the last hour, and one
  # server's events by its host name.
  expect_eq "errors in the last hour" "$r3" \
    "$(collector SYSLOG_IDENTIFIER=Tidewatch -p err --since -1h -o cat | grep -F "$marker")"
  expect_eq "events of one server" "$r1"$'\n'"$r2"$'\n'"$r3" \
    "$(collector _HOSTNAME="$host" SYSLOG_IDENTIFIER=Tidewatch -o cat | grep -F "$marker")"
  expect_eq "events of another server" "" \
    "$(collector _HOSTNAME="$host-other" SYSLOG_IDENTIFIER=Tidewatch -o cat 2>/dev/null | grep -F "$marker")"

  in_ns timeout 120 systemctl stop "$UNIT" || fail "systemctl stop failed"
  stop_shipping
  in_ns kill "$sim_pid"
}
