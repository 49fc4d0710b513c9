# shellcheck shell=bash
# brindle's OK command against the installed service.

# brindle's OK command through to the installed service: brindle_service_test, run
# from the program folder's bin/, starts the service against one simulated controller,
# moves it to a second one with the dialog (connection test, confirmation, stop,
# server.yml, start) and follows the chain in the journal.
test_brindle_ok() {
  clean_state
  in_ns test -x "$PREFIX/bin/brindle_service_test" || { fail "brindle_service_test is not built"; return; }
  in_ns rm -f "$PREFIX/PersistentData/command.yml" "$PREFIX/PersistentData/known_hosts"
  run_tidewatch -install
  [ "$RC" = 0 ] || { fail "-install exited with $RC: $OUT"; return; }
  if ! in_ns timeout 400 "$PREFIX/bin/brindle_service_test"; then
    fail "brindle_service_test; the unit's journal:"
    in_ns journalctl --no-pager -o short-precise -n 40 _SYSTEMD_UNIT=$UNIT
  fi
  in_ns rm -f "$PREFIX/conf/brindle.yml"
}
