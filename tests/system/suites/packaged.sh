# shellcheck shell=bash
# A packaged installation: the unit ships in the vendor folder, written at build time
# by tidewatch_unit. -install enables it and puts its settings into a drop-in,
# -uninstall disables it and removes the drop-in; the shipped file stays as it is.

VENDOR_UNIT=/usr/lib/systemd/system/$UNIT
DROP_IN=/etc/systemd/system/$UNIT.d/tidewatch.conf

# The unit as the build writes it for a package, here for the program folder.
# The vendor folder is the host's: an overlay in the private mount namespace takes
# the file.
ship_unit() {
  local generator=$BUILD_DIR/service/tidewatch_unit
  [ -x "$generator" ] || { fail "no $generator (build the target tidewatch_unit)"; return 1; }
  if ! in_ns grep -q " /usr/lib/systemd/system overlay " /proc/self/mounts; then
    in_ns mkdir -p /run/ci/vendor-upper /run/ci/vendor-work
    in_ns mount -t overlay overlay \
      -o lowerdir=/usr/lib/systemd/system,upperdir=/run/ci/vendor-upper,workdir=/run/ci/vendor-work \
      /usr/lib/systemd/system || { fail "no overlay over the vendor unit folder"; return 1; }
  fi
  "$generator" "$TIDEWATCH" "$PREFIX/PersistentData/" "$PREFIX/log/" "$PREFIX/metrics/" |
    in_ns sh -c 'cat > "$1"' sh "$VENDOR_UNIT" || { fail "the unit was not written"; return 1; }
  in_ns cp "$VENDOR_UNIT" /run/ci/vendor.shipped
  in_ns systemctl daemon-reload
}

unship_unit() {
  in_ns rm -f "$VENDOR_UNIT"
  in_ns systemctl daemon-reload
}

# The build's packaged unit is the unit -install writes, but for the paths: the same
# generator serves both.
test_packaged_unit_text() {
  clean_state
  run_tidewatch -install
  expect_eq "-install exit code" 0 "$RC"
  local generator=$BUILD_DIR/service/tidewatch_unit packaged
  [ -x "$generator" ] || { fail "no $generator (build the target tidewatch_unit)"; return; }
  packaged=$("$generator" /usr/sbin/tidewatch /var/lib/tidewatch/ /var/log/tidewatch/ /var/lib/tidewatch-metrics/ |
             sed -e "s|\"/usr/sbin/tidewatch\"|\"$TIDEWATCH\"|" \
                 -e "s|\"/var/lib/tidewatch\"|\"$PREFIX/PersistentData\"|" \
                 -e "s|\"/var/log/tidewatch\"|\"$PREFIX/log\"|" \
                 -e "s|\"/var/lib/tidewatch-metrics\"|\"$PREFIX/metrics\"|")
  expect_eq "packaged unit = -install's unit but for the paths" "$(in_ns cat "$UNIT_FILE")" "$packaged"
}

test_packaged_install() {
  clean_state
  ship_unit || return
  expect_exposure 1.5
  expect_eq "shipped unit, not enabled" disabled "$(in_ns systemctl is-enabled "$UNIT")"
  write_settings
  run_tidewatch -install
  expect_eq "-install output" $'Tidewatch is installed.\n' "$OUT"
  expect_eq "-install exit code" 0 "$RC"
  in_ns test -e "$UNIT_FILE" && fail "-install wrote a unit of its own"
  expect_eq "enabled" enabled "$(in_ns systemctl is-enabled "$UNIT")"
  # Where /lib is /usr/lib, systemd may name the file by either path.
  expect_eq "the shipped file" "$(in_ns realpath "$VENDOR_UNIT")" "$(in_ns realpath "$(prop FragmentPath)")"
  [[ " $(prop DropInPaths) " == *" $DROP_IN "* ]] || fail "the drop-in is not read: $(prop DropInPaths)"
  expect_eq "description" "Tidewatch Service" "$(prop Description)"
  expect_eq "restart" on-failure "$(prop Restart)"
  expect_eq "not started" inactive "$(prop ActiveState)"
  in_ns cmp -s "$VENDOR_UNIT" /run/ci/vendor.shipped || fail "-install changed the shipped unit"

  if in_ns timeout 120 systemctl start "$UNIT"; then
    expect_eq "runs from the shipped unit" active "$(prop ActiveState)"
  else
    fail "the shipped unit did not start"
    in_ns journalctl -u "$UNIT" --no-pager -n 30
  fi

  run_tidewatch -install
  expect_eq "second -install exit status (1073 & 255)" $((1073 & 255)) "$RC"

  run_tidewatch -uninstall
  local expected=$'^Stopping Tidewatch\\.\\.*\nTidewatch is stopped\\.\nTidewatch is removed\\.\n$'
  [[ $OUT =~ $expected ]] || { fail "-uninstall output"; printf '      actual: %q\n' "$OUT"; }
  expect_eq "-uninstall exit code" 0 "$RC"
  expect_eq "disabled" disabled "$(in_ns systemctl is-enabled "$UNIT")"
  expect_eq "stopped" inactive "$(prop ActiveState)"
  in_ns test -e "$DROP_IN" && fail "the drop-in is left"
  in_ns cmp -s "$VENDOR_UNIT" /run/ci/vendor.shipped || fail "-uninstall changed the shipped unit"

  run_tidewatch -uninstall
  expect_eq "second -uninstall exit status (1060 & 255)" $((1060 & 255)) "$RC"
  unship_unit
}
