# shellcheck shell=bash
# -install and -uninstall under a real systemd: the unit they write and remove, the
# journal catalog, the unit's readiness, events and restart rule, and the refusal of a
# program that others could replace.

test_install_verify() {
  clean_state
  run_tidewatch -install
  expect_eq "-install output" $'Tidewatch is installed.\n' "$OUT"
  expect_eq "-install exit code" 0 "$RC"
  local verify
  if ! verify=$(in_ns systemd-analyze verify "$UNIT_FILE" 2>&1); then
    fail "systemd-analyze verify: $verify"
  fi
  expect_eq "program path with blanks" "path=$TIDEWATCH" "$(prop ExecStart | grep -o 'path=[^;]*' | sed 's/ *$//')"
  expect_eq "description" "Tidewatch Service" "$(prop Description)"
  expect_eq "type" notify "$(prop Type)"
  expect_eq "restart" on-failure "$(prop Restart)"
  expect_eq "restart delay" 5s "$(prop RestartUSec)"
  expect_eq "start limit burst" 3 "$(prop StartLimitBurst)"
  expect_eq "enabled" enabled "$(in_ns systemctl is-enabled "$UNIT")"
  expect_eq "wanted by" "$UNIT" "$(in_ns systemctl show -p Wants --value multi-user.target | tr ' ' '\n' | grep -x "$UNIT")"
  in_ns test -f "$CATALOG" || fail "catalog not installed"
}

test_install_twice() {
  clean_state
  run_tidewatch -install
  expect_eq "first -install" 0 "$RC"
  in_ns cp "$UNIT_FILE" /run/ci/unit.before
  local catalog_inode
  catalog_inode=$(in_ns stat -c %i "$CATALOG")
  run_tidewatch -install
  expect_eq "second -install output" \
    $'CreateService failed w/err The specified service already exists.(0x00000431)\n' "$OUT"
  expect_eq "second -install exit status (1073 & 255)" $((1073 & 255)) "$RC"
  in_ns cmp -s "$UNIT_FILE" /run/ci/unit.before || fail "unit file changed"
  expect_eq "catalog untouched" "$catalog_inode" "$(in_ns stat -c %i "$CATALOG")"
  expect_eq "still enabled" enabled "$(in_ns systemctl is-enabled "$UNIT")"
  expect_eq "description kept" "Tidewatch Service" "$(prop Description)"
}

test_uninstall_stopped() {
  clean_state
  run_tidewatch -install
  run_tidewatch -uninstall
  expect_eq "-uninstall output" $'Tidewatch is removed.\n' "$OUT"
  expect_eq "-uninstall exit code" 0 "$RC"
  in_ns test -e "$UNIT_FILE" && fail "unit file left"
  in_ns test -e "$CATALOG" && fail "catalog left"
  expect_eq "unit unknown" not-found "$(prop LoadState)"
  expect_eq "not enabled" "" "$(in_ns systemctl show -p Wants --value multi-user.target | tr ' ' '\n' | grep -x "$UNIT")"
}

test_uninstall_missing() {
  clean_state
  run_tidewatch -install
  # The service is gone, the event source is still registered.
  in_ns systemctl disable --quiet "$UNIT"
  in_ns rm -f "$UNIT_FILE"
  in_ns systemctl daemon-reload
  local missing=$'OpenService failed w/err The specified service does not exist as an installed service.(0x00000424)\n'
  run_tidewatch -uninstall
  expect_eq "-uninstall output" "$missing" "$OUT"
  expect_eq "-uninstall exit status (1060 & 255)" $((1060 & 255)) "$RC"
  in_ns test -e "$CATALOG" && fail "catalog not removed"
  run_tidewatch -uninstall
  expect_eq "-uninstall with nothing installed" \
    "${missing}RegDeleteKey failed w/err No such file or directory(0x00000002)"$'\n' "$OUT"
  expect_eq "exit status" $((1060 & 255)) "$RC"
}

test_catalog_text() {
  clean_state
  run_tidewatch -install
  local id
  id=$(message_id_of "@TIDEWATCH_INSERT_A@ connect error.")
  [ -n "$id" ] || { fail "no catalog entry for the connect error"; return; }
  local marker="tidewatch-system-test-$$-$RANDOM"
  in_ns logger --journald <<EOF
MESSAGE=127.0.0.1:1 connect error.
MESSAGE_ID=$id
SYSLOG_IDENTIFIER=$marker
TIDEWATCH_INSERT_A=127.0.0.1:1
TIDEWATCH_INSERT_B=Connection refused
EOF
  local text
  catalog_shown() {
    text=$(in_ns journalctl -x --no-pager -o short "SYSLOG_IDENTIFIER=$marker")
    grep -q "Subject: 127.0.0.1:1 connect error." <<<"$text"
  }
  wait_for 10 catalog_shown || fail "journalctl -x shows no subject: $text"
  assert_contains "$text" "Connection refused" "journalctl -x's second insert"
  assert_contains "$text" "Defined-By: Tidewatch" "journalctl -x's source"
}

test_service_ready() {
  install_and_start || return
  expect_eq "active" active "$(prop ActiveState)"
  expect_eq "running" running "$(prop SubState)"
  [ "$(prop MainPID)" != 0 ] || fail "no main process"
}

test_service_events() {
  install_and_start || return
  local json
  started() {
    json=$(in_ns journalctl --no-pager -o json _SYSTEMD_UNIT=$UNIT TIDEWATCH_EVENT_ID=3000)
    [ -n "$json" ]
  }
  wait_for 30 started || fail "no started event (3000) from the unit"
  assert_contains "$json" '"MESSAGE":"Tidewatch Service Started."' "started event text"
  connect_error() {
    json=$(in_ns journalctl --no-pager -o json _SYSTEMD_UNIT=$UNIT TIDEWATCH_EVENT_ID=2000)
    [ -n "$json" ]
  }
  wait_for 60 connect_error || fail "no connect error event (2000) from the unit"
  assert_contains "$json" '"TIDEWATCH_INSERT_A":"127.0.0.1:1"' "connect error inserts"
  local text
  text=$(in_ns journalctl -x --no-pager -o short _SYSTEMD_UNIT=$UNIT TIDEWATCH_EVENT_ID=2000)
  # The catalog's placeholders are filled from the fields that
  # platform::JournalInsertField names (TIDEWATCH_INSERT_A, ...).
  grep -q "Subject: 127.0.0.1:1 connect error." <<<"$text" ||
    fail "journalctl -x did not fill the catalog text from the event's insert fields: $text"
}

test_restart_rule() {
  local cursor
  cursor=$(in_ns journalctl -n 0 --show-cursor --no-pager | sed -n 's/^-- cursor: //p')
  install_and_start || return
  # The failures are counted from this start on.
  local kill_no pid before after elapsed_ms
  for kill_no in 1 2; do
    pid=$(prop MainPID)
    before=$(date +%s%N)
    in_ns kill -9 "$pid"
    restarted() { [ "$(prop NRestarts)" = "$kill_no" ] && [ "$(prop ActiveState)" = active ]; }
    if ! wait_for 60 restarted; then
      fail "no restart after failure $kill_no (state $(prop ActiveState), restarts $(prop NRestarts))"
      return
    fi
    after=$(date +%s%N)
    elapsed_ms=$(((after - before) / 1000000))
    echo "    restart after failure $kill_no: ${elapsed_ms} ms"
    [ "$elapsed_ms" -ge 4900 ] || fail "restart after failure $kill_no came after ${elapsed_ms} ms, before 5 s"
    [ "$(prop MainPID)" != "$pid" ] || fail "same process after restart $kill_no"
  done
  pid=$(prop MainPID)
  in_ns kill -9 "$pid"
  gave_up() { [ "$(prop ActiveState)" = failed ]; }
  wait_for 60 gave_up || fail "still $(prop ActiveState) after the third failure"
  echo "    after the third failure: $(prop ActiveState), result $(prop Result)"
  # Started by hand once and restarted twice: three started events, no fourth.
  expect_eq "started events" 3 \
    "$(in_ns journalctl --no-pager -o json --after-cursor="$cursor" _SYSTEMD_UNIT=$UNIT |
       grep -c '"TIDEWATCH_EVENT_ID":"3000"')"
  expect_eq "no process after the third failure" 0 "$(prop MainPID)"
}

test_uninstall_running() {
  install_and_start || return
  run_tidewatch -uninstall
  local expected=$'^Stopping Tidewatch\\.\\.*\nTidewatch is stopped\\.\nTidewatch is removed\\.\n$'
  if ! [[ $OUT =~ $expected ]]; then
    fail "-uninstall output"
    printf '      actual: %q\n' "$OUT"
  fi
  expect_eq "-uninstall exit code" 0 "$RC"
  expect_eq "unit gone" not-found "$(prop LoadState)"
  in_ns test -e "$CATALOG" && fail "catalog left"
}

# -install refuses a program that a user other than root could replace: the unit
# would make root run it at boot.
test_install_refuses_open_program() {
  clean_state
  in_ns chmod 0777 "$PREFIX/bin"
  run_tidewatch -install
  in_ns chmod 0755 "$PREFIX/bin"
  expect_eq "-install exit code" 5 "$RC"
  assert_matches "$OUT" "^$PREFIX/bin can be changed by a user other than root" "refusal text"
  in_ns test -e "$UNIT_FILE" && fail "a unit was written"
  return 0
}
