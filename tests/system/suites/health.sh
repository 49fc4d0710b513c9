# shellcheck shell=bash
# The service's health where an administrator sees it: the service manager's
# watchdog, the metrics file that node_exporter serves (through a link in its textfile
# folder to the file in the service's own metrics folder), what node_exporter's user
# may plant in that textfile folder, and the status line of a cycle whose records the
# journal refused.

HEALTH_DIR=/run/ci/health
TEXTFILE_DIR=/var/lib/prometheus/node-exporter
METRICS_FILE="$PREFIX/metrics/tidewatch.prom"
NOBODY=65534

# The simulator's scenario in the folder given: the records (newest first), then
# any further YAML lines from standard input. Replaced in one step.
health_scenario() {
  local dir=$1 records="" record
  shift
  for record in "$@"; do records+="  - \"$record\""$'\n'; done
  local extra
  extra=$(cat)
  in_ns sh -c 'cat > "$1/scenario.new" && mv "$1/scenario.new" "$1/scenario.yml"' sh "$dir" <<EOF
user: systemtest
password: system-test-password
records:
$records$extra
EOF
}

# Starts the simulator on the scenario of the folder, its requests logged in
# simulator.log there; sets HEALTH_SIM_PID and HEALTH_SIM_PORT.
health_simulator() {
  local dir=$1
  in_ns rm -f "$dir/ready"
  HEALTH_SIM_PID=$(in_ns sh -c '"$1/bin/ctrlsim" --scenario "$2/scenario.yml" --ready-file "$2/ready" --verbose \
                                  >/dev/null 2>"$2/simulator.log" &
                                echo $!' sh "$PREFIX" "$dir")
  wait_for 30 in_ns test -s "$dir/ready" || return 1
  HEALTH_SIM_PORT=$(in_ns cat "$dir/ready")
}

# Messages of the unit's entries after the cursor that hold the marker.
health_forwarded() {
  in_ns journalctl --no-pager -o cat --after-cursor="$1" _SYSTEMD_UNIT=$UNIT | grep -F "$2" || true
}

journal_cursor() { in_ns journalctl -n 0 --show-cursor --no-pager | sed -n 's/^-- cursor: //p'; }

# Lines of the service's diagnostic log that hold the text.
log_count() { in_ns grep -c -F "$1" "$PREFIX/log/monitor.txt" 2>/dev/null || true; }

# "readlog -a" requests the simulator of the folder has served.
readlog_count() { in_ns grep -c -F 'exec "readlog -a"' "$1/simulator.log" 2>/dev/null || true; }

# Waits until the simulator of the folder has served more than `before` "readlog -a"
# requests in all.
wait_readlog() {
  local dir=$1 before=$2
  asked() { [ "$(readlog_count "$dir")" -gt "$before" ]; }
  wait_for 60 asked
}

# The worker gives the watchdog a sign of life at every turn of its loops, so a reply
# that trickles in for longer than WatchdogSec is no hang; a worker that really
# hangs (its process stopped) is killed by the watchdog, started again, and every
# record reaches the journal once.
test_service_watchdog() {
  clean_state
  local dir=$HEALTH_DIR/watchdog marker="watchdog-$$-$RANDOM" cursor
  local r1="I,Active,SYSTEM,01/02/2024 10:00:01,1,0x0001,$marker event 1,"
  local r2="W,Active,SYSTEM,01/02/2024 10:00:02,2,0x0002,$marker event 2,"
  local r3="E,Active,SYSTEM,01/02/2024 10:00:03,3,0x0003,$marker event 3,"
  local r4="I,Active,SYSTEM,01/02/2024 10:00:04,4,0x0004,$marker event 4,"
  local slow=$'commands:\n  "readlog -a":\n    chunk_size: 16\n    chunk_delay_ms: 500'
  in_ns mkdir -p "$dir"
  in_ns rm -f "$PREFIX/PersistentData/command.yml" "$PREFIX/PersistentData/known_hosts"
  health_scenario "$dir" "$r2" "$r1" </dev/null
  health_simulator "$dir" || { fail "the simulator did not start"; return; }
  cursor=$(journal_cursor)
  write_settings "$HEALTH_SIM_PORT"
  run_tidewatch -install
  [ "$RC" = 0 ] || { fail "-install exited with $RC: $OUT"; return; }
  expect_eq "the installed watchdog" WatchdogSec=120 "$(in_ns grep '^WatchdogSec=' "$UNIT_FILE")"
  # The installed value is two minutes; the test shortens it to 3 s.
  in_ns sh -c 'printf "[Service]\nWatchdogSec=3\n" > /run/systemd/system/tidewatch.service.d/watchdog.conf'
  in_ns systemctl daemon-reload
  in_ns timeout 120 systemctl start "$UNIT" || { fail "systemctl start did not reach READY"; return; }
  echo "    WatchdogUSec $(prop WatchdogUSec) (the test's drop-in)"

  local got
  forwarded() { got=$(health_forwarded "$cursor" "$marker"); [ "$(grep -c . <<<"$got")" -ge "$1" ]; }
  wait_for 60 forwarded 2 || { fail "the first records were not forwarded: $got"; return; }
  # Idle for longer than the watchdog's time: the idle wait keeps it content.
  sleep 8
  expect_eq "restarts while idle" 0 "$(prop NRestarts)"

  # A reply of about 10 s, in pieces half a second apart: three times WatchdogSec.
  health_scenario "$dir" "$r3" "$r2" "$r1" <<<"$slow"
  wait_for 60 forwarded 3 || { fail "the slow reply's record was not forwarded: $got"; return; }
  expect_eq "restarts during a reply that trickles in" 0 "$(prop NRestarts)"

  # The next slow reply is under way when the process is stopped: no sign of life.
  health_scenario "$dir" "$r4" "$r3" "$r2" "$r1" <<<"$slow"
  wait_readlog "$dir" "$(readlog_count "$dir")" || { fail "no further cycle"; return; }
  local pid stopped_at timed_out_at
  pid=$(prop MainPID)
  in_ns kill -STOP "$pid"
  stopped_at=$(date +%s.%N)
  timed_out() { in_ns journalctl --no-pager -o cat --after-cursor="$cursor" -u "$UNIT" | grep -q "Watchdog timeout"; }
  wait_for 60 timed_out || { fail "no watchdog timeout in the journal"; return; }
  timed_out_at=$(in_ns journalctl --no-pager -o short-unix --after-cursor="$cursor" -u "$UNIT" |
                 grep "Watchdog timeout" | head -n 1 | cut -d' ' -f1)
  echo "    the stopped process was found out $(awk -v a="$stopped_at" -v b="$timed_out_at" \
        'BEGIN { printf "%.1f", b - a }') s after its SIGSTOP (WatchdogSec=3)"
  health_scenario "$dir" "$r4" "$r3" "$r2" "$r1" </dev/null
  wait_for 60 forwarded 4 || fail "the new record was not forwarded after the restart: $got"
  expect_eq "restarts" 1 "$(prop NRestarts)"
  # Two more cycles (intervalSec 5) would repeat a record that was not remembered.
  sleep 11
  expect_eq "each record once" "$r1"$'\n'"$r2"$'\n'"$r3"$'\n'"$r4" "$(health_forwarded "$cursor" "$marker")"
  in_ns journalctl --no-pager -o cat --after-cursor="$cursor" -u "$UNIT" | grep "Watchdog timeout" | sed 's/^/    /'

  in_ns rm -f /run/systemd/system/tidewatch.service.d/watchdog.conf
  in_ns systemctl daemon-reload
  in_ns systemctl stop "$UNIT"
  in_ns kill "$HEALTH_SIM_PID"
}

# A controller that trickles its reply (a byte every 30 s) holds neither a restart
# nor a stop: each gives the reply up and returns; nothing of it is forwarded. With
# the run's time limit shortened (a test-only variable) the reply ends at the limit
# and the status line says so; once the controller answers whole, every record
# reaches the journal once.
test_service_trickle() {
  clean_state
  local dir=$HEALTH_DIR/trickle marker="trickle-$$-$RANDOM" cursor
  local r1="I,Active,SYSTEM,01/02/2024 10:00:01,1,0x0001,$marker event 1,"
  local r2="W,Active,SYSTEM,01/02/2024 10:00:02,2,0x0002,$marker event 2,"
  local trickle=$'commands:\n  "readlog -a":\n    chunk_size: 1\n    chunk_delay_ms: 30000'
  in_ns mkdir -p "$dir"
  in_ns rm -f "$PREFIX/PersistentData/command.yml" "$PREFIX/PersistentData/known_hosts"
  health_scenario "$dir" "$r2" "$r1" <<<"$trickle"
  health_simulator "$dir" || { fail "the simulator did not start"; return; }
  cursor=$(journal_cursor)
  write_settings "$HEALTH_SIM_PORT"
  run_tidewatch -install
  [ "$RC" = 0 ] || { fail "-install exited with $RC: $OUT"; return; }
  local asked=0 given_up verb start took
  given_up=$(log_count "the cycle was given up: the service is stopping")
  in_ns timeout 120 systemctl start "$UNIT" || { fail "systemctl start did not reach READY"; return; }

  # Each start asks once and then waits on the reply.
  for verb in restart stop; do
    wait_readlog "$dir" "$asked" || { fail "no cycle before the $verb"; return; }
    asked=$((asked + 1))
    start=$(date +%s.%N)
    in_ns timeout 60 systemctl "$verb" "$UNIT" || fail "systemctl $verb did not return within a minute"
    took=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
    echo "    systemctl $verb during the reply: $took s"
  done
  expect_eq "forwarded while trickling" "" "$(health_forwarded "$cursor" "$marker")"
  expect_eq "cycles given up" $((given_up + 2)) "$(log_count "the cycle was given up: the service is stopping")"

  in_ns mkdir -p /run/systemd/system/tidewatch.service.d
  in_ns sh -c 'printf "[Service]\nEnvironment=TIDEWATCH_TEST_EXEC_RUN_LIMIT_SEC=5\n" \
                 > /run/systemd/system/tidewatch.service.d/limit.conf'
  in_ns systemctl daemon-reload
  in_ns timeout 120 systemctl start "$UNIT" || { fail "systemctl start did not reach READY"; return; }
  local status
  limited() { status=$(prop StatusText); [[ $status == *"the limit of one command run (5 s)"* ]]; }
  wait_for 60 limited || fail "the status line does not name the run's limit: $status"
  echo "    $status"

  health_scenario "$dir" "$r2" "$r1" </dev/null
  local got
  two() { got=$(health_forwarded "$cursor" "$marker"); [ "$(grep -c . <<<"$got")" -ge 2 ]; }
  wait_for 60 two || fail "the records were not forwarded once the reply came whole: $got"
  sleep 11
  expect_eq "each record once" "$r1"$'\n'"$r2" "$(health_forwarded "$cursor" "$marker")"

  in_ns rm -f /run/systemd/system/tidewatch.service.d/limit.conf
  in_ns systemctl daemon-reload
  in_ns systemctl stop "$UNIT"
  in_ns kill "$HEALTH_SIM_PID"
}

# node_exporter, as a user other than root, serves the metrics file through the link
# that -install put in its textfile folder: after successful cycles, then failed ones
# at the login (wrong password) and at the connect (nothing listening); -uninstall
# takes the link and the file away.
test_service_metrics() {
  clean_state
  local exporter=/usr/bin/prometheus-node-exporter
  if [ ! -x "$exporter" ]; then
    fail "$exporter is missing (Debian package prometheus-node-exporter)"
    return
  fi
  local dir=$HEALTH_DIR/metrics marker="metrics-$$-$RANDOM" port
  local r1="I,Active,SYSTEM,01/02/2024 10:00:01,1,0x0001,$marker event 1,"
  local r2="W,Active,SYSTEM,01/02/2024 10:00:02,2,0x0002,$marker event 2,"
  in_ns mkdir -p "$dir"
  in_ns rm -f "$PREFIX/PersistentData/command.yml" "$PREFIX/PersistentData/known_hosts" \
    "$PREFIX/PersistentData/health.yml" "$TEXTFILE_DIR/tidewatch.prom" "$METRICS_FILE"
  # The program folder as cmake --install makes it: others may read and search it.
  in_ns chmod 755 "$PREFIX"
  health_scenario "$dir" "$r2" "$r1" </dev/null
  health_simulator "$dir" || { fail "the simulator did not start"; return; }
  port=$(free_port)
  in_ns sh -c 'setpriv --reuid="$5" --regid="$5" --clear-groups "$1" --web.listen-address="127.0.0.1:$2" \
                 --collector.disable-defaults --collector.textfile --collector.textfile.directory="$3" \
                 >"$4/exporter.log" 2>&1 & echo $! > "$4/exporter.pid"' \
    sh "$exporter" "$port" "$TEXTFILE_DIR" "$dir" "$NOBODY"
  scrape() { in_ns curl -sf "http://127.0.0.1:$port/metrics" | grep '^tidewatch_' || true; }
  up() { in_ns curl -sf -o /dev/null "http://127.0.0.1:$port/metrics"; }
  wait_for 30 up || { fail "node_exporter did not answer: $(in_ns cat "$dir/exporter.log")"; return; }

  write_settings "$HEALTH_SIM_PORT"
  run_tidewatch -install
  [ "$RC" = 0 ] || { fail "-install exited with $RC: $OUT"; return; }
  expect_eq "the link in node_exporter's folder" "$METRICS_FILE" "$(in_ns readlink "$TEXTFILE_DIR/tidewatch.prom")"
  in_ns timeout 120 systemctl start "$UNIT" || { fail "systemctl start did not reach READY"; return; }

  local got
  scraped() { got=$(scrape); grep -qx "$1" <<<"$got"; }
  wait_for 60 scraped 'tidewatch_records_forwarded_total 2' || { fail "no successful cycle scraped: $got"; return; }
  echo "$got" | sed 's/^/    /'
  expect_eq "failures after success" "tidewatch_consecutive_failed_cycles 0" \
    "$(grep '^tidewatch_consecutive_failed_cycles ' <<<"$got")"
  assert_matches "$got" '^tidewatch_last_successful_cycle_end_timestamp_seconds [1-9]' "success time"
  expect_eq "file mode" 644 "$(in_ns stat -c %a "$METRICS_FILE")"
  expect_eq "metrics folder" "755 0" "$(in_ns stat -c '%a %u' "$PREFIX/metrics")"
  # Prometheus's own lint of the text format and its naming conventions.
  if command -v promtool >/dev/null 2>&1; then
    in_ns sh -c 'promtool check metrics < "$1"' sh "$METRICS_FILE" ||
      fail "promtool check metrics finds fault with the file"
  elif [ "${CI:-}" = true ]; then
    fail "promtool is missing (Debian package prometheus)"
  fi

  # The controller refuses the password from now on.
  in_ns sed -i 's/^password: .*/password: another-password/' "$dir/scenario.yml"
  wait_for 60 scraped 'tidewatch_last_cycle_step_failed{step="login"} 1' || fail "no login failure scraped: $got"
  assert_matches "$got" '^tidewatch_consecutive_failed_cycles [1-9]' "failures counted"
  assert_matches "$got" '^tidewatch_last_successful_cycle_end_timestamp_seconds [1-9]' "success time kept"

  # Nothing listens at the controller's port any more.
  in_ns kill "$HEALTH_SIM_PID"
  wait_for 60 scraped 'tidewatch_last_cycle_step_failed{step="connect"} 1' || fail "no connect failure scraped: $got"
  expect_eq "login step after a connect failure" 'tidewatch_last_cycle_step_failed{step="login"} 0' \
    "$(grep '^tidewatch_last_cycle_step_failed{step="login"}' <<<"$got")"

  run_tidewatch -uninstall
  expect_eq "-uninstall exit code" 0 "$RC"
  in_ns test -e "$TEXTFILE_DIR/tidewatch.prom" -o -L "$TEXTFILE_DIR/tidewatch.prom" && fail "-uninstall left the link"
  in_ns test -e "$METRICS_FILE" && fail "-uninstall left the metrics file"
  [ -z "$(scrape)" ] || fail "node_exporter still serves the metrics after -uninstall: $(scrape)"
  in_ns sh -c 'kill "$(cat "$1/exporter.pid")"' sh "$dir"
}

# What node_exporter's user may put in its textfile folder before the service
# starts (/var/lib/prometheus is that user's): a pipe, a link to /dev/zero, a time of
# infinity or far in the future, or a link in place of the folder itself to another
# root folder. Each time the service starts, forwards, writes nothing outside its own
# folders, and its unit opens no folder of that user's for writing.
test_metrics_planted() {
  clean_state
  local dir=$HEALTH_DIR/planted marker="planted-$$-$RANDOM" cursor plant got n=0 victim=/run/ci/health/victim
  in_ns mkdir -p "$dir" "$victim"
  # A folder of node_exporter's user's own, in this system only: the host's stays.
  in_ns mount -t tmpfs -o mode=755 tmpfs /var/lib/prometheus || { fail "no tmpfs on /var/lib/prometheus"; return; }
  for plant in pipe zero infinity future folder-link; do
    echo "    $plant"
    n=$((n + 1))
    local record="I,Active,SYSTEM,01/02/2024 10:00:0$n,$n,0x0001,$marker event $n,"
    in_ns sh -c 'rm -rf /var/lib/prometheus/* "$1"/* && chown "$2:$2" /var/lib/prometheus' sh "$victim" "$NOBODY"
    if [ "$plant" = folder-link ]; then
      in_ns ln -s "$victim" "$TEXTFILE_DIR"
    else
      in_ns mkdir "$TEXTFILE_DIR"
      case $plant in
      pipe) in_ns mkfifo "$TEXTFILE_DIR/tidewatch.prom" ;;
      zero) in_ns ln -s /dev/zero "$TEXTFILE_DIR/tidewatch.prom" ;;
      infinity) in_ns sh -c 'echo "tidewatch_last_successful_cycle_end_timestamp_seconds inf" > "$1"' \
                  sh "$TEXTFILE_DIR/tidewatch.prom" ;;
      future) in_ns sh -c 'echo "tidewatch_last_successful_cycle_end_timestamp_seconds 4102444800.000" > "$1"' \
                sh "$TEXTFILE_DIR/tidewatch.prom" ;;
      esac
      in_ns chown -h "$NOBODY:$NOBODY" "$TEXTFILE_DIR" "$TEXTFILE_DIR/tidewatch.prom"
    fi
    in_ns rm -f "$PREFIX/PersistentData/command.yml" "$PREFIX/PersistentData/known_hosts" \
      "$PREFIX/PersistentData/health.yml"
    health_scenario "$dir" "$record" </dev/null
    health_simulator "$dir" || { fail "$plant: the simulator did not start"; break; }
    cursor=$(journal_cursor)
    write_settings "$HEALTH_SIM_PORT"
    clean_state
    run_tidewatch -install
    [ "$RC" = 0 ] || { fail "$plant: -install exited with $RC: $OUT"; in_ns kill "$HEALTH_SIM_PID"; break; }
    if in_ns grep '^ReadWritePaths=' "$UNIT_FILE" | grep -qE 'prometheus|victim'; then
      fail "$plant: the unit opens node_exporter's folder: $(in_ns grep '^ReadWritePaths=' "$UNIT_FILE")"
    fi
    if in_ns timeout 60 systemctl start "$UNIT"; then
      one() { got=$(health_forwarded "$cursor" "$marker event $n"); [ -n "$got" ]; }
      wait_for 60 one || fail "$plant: the record was not forwarded"
      assert_matches "$(in_ns cat "$METRICS_FILE")" '^tidewatch_records_forwarded_total 1$' "$plant: our metrics file"
    else
      fail "$plant: systemctl start did not reach READY"
    fi
    [ -z "$(in_ns ls -A "$victim")" ] || fail "$plant: written into $victim: $(in_ns ls -lA "$victim")"
    in_ns systemctl stop "$UNIT"
    in_ns kill "$HEALTH_SIM_PID"
  done
  clean_state
  in_ns umount /var/lib/prometheus
}

# With the journal's socket closed, the records of a cycle do not reach it: the
# status line and the metrics say that the journal refused them; once the journal
# is back, the next cycle forwards each record once.
test_journal_refused() {
  clean_state
  local dir=$HEALTH_DIR/journal marker="refused-$$-$RANDOM" cursor status
  local r1="I,Active,SYSTEM,01/02/2024 10:00:01,1,0x0001,$marker event 1,"
  local r2="W,Active,SYSTEM,01/02/2024 10:00:02,2,0x0002,$marker event 2,"
  local r3="E,Active,SYSTEM,01/02/2024 10:00:03,3,0x0003,$marker event 3,"
  in_ns mkdir -p "$dir"
  in_ns rm -f "$PREFIX/PersistentData/command.yml" "$PREFIX/PersistentData/known_hosts" "$METRICS_FILE"
  health_scenario "$dir" "$r1" </dev/null
  health_simulator "$dir" || { fail "the simulator did not start"; return; }
  cursor=$(journal_cursor)
  write_settings "$HEALTH_SIM_PORT"
  run_tidewatch -install
  [ "$RC" = 0 ] || { fail "-install exited with $RC: $OUT"; return; }
  in_ns timeout 120 systemctl start "$UNIT" || { fail "systemctl start did not reach READY"; return; }
  local got
  one() { got=$(health_forwarded "$cursor" "$marker"); [ "$(grep -c . <<<"$got")" -ge 1 ]; }
  wait_for 60 one || { fail "the first record was not forwarded: $got"; return; }

  in_ns systemctl stop systemd-journald.socket systemd-journald-dev-log.socket systemd-journald.service
  health_scenario "$dir" "$r3" "$r2" "$r1" </dev/null
  refused() { status=$(prop StatusText); [[ $status == *"the journal refused the records"* ]]; }
  wait_for 60 refused || fail "the status line does not say that the journal refused the records: $status"
  echo "    $status"
  grep -qx 'tidewatch_last_cycle_step_failed{step="journal"} 1' <<<"$(in_ns cat "$METRICS_FILE")" ||
    fail "the metrics do not name the journal: $(in_ns cat "$METRICS_FILE")"

  in_ns systemctl start systemd-journald.socket systemd-journald-dev-log.socket systemd-journald.service
  three() { got=$(health_forwarded "$cursor" "$marker"); [ "$(grep -c . <<<"$got")" -ge 3 ]; }
  wait_for 60 three || fail "the kept records were not forwarded once the journal was back: $got"
  sleep 11
  expect_eq "each record once" "$r1"$'\n'"$r2"$'\n'"$r3" "$(health_forwarded "$cursor" "$marker")"
  recovered() { status=$(prop StatusText); [[ $status == *"records forwarded"* || $status == *"record forwarded"* ]]; }
  wait_for 30 recovered || fail "the status line after the journal came back: $status"

  in_ns systemctl stop "$UNIT"
  in_ns kill "$HEALTH_SIM_PID"
}
