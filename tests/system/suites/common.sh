# shellcheck shell=bash
# What the system tests share: where the program is installed inside the private
# system, the boot that puts it there, and the helpers of more than one concern.
# Sourced by run_system_tests.sh after scripts/lib/private_systemd.sh and
# tests/support/shell_tests.sh.
# shellcheck disable=SC2034 # the concern files use the names

# Under /srv, covered by a private tmpfs: the installed unit gives the service a
# private /tmp, so a program folder there would be out of its sight.
PREFIX="/srv/tidewatch system/Tide Watch"
TIDEWATCH="$PREFIX/bin/tidewatch"
UNIT=tidewatch.service
UNIT_FILE=/etc/systemd/system/$UNIT
CATALOG=/usr/local/lib/systemd/catalog/tidewatch.catalog
LOCK=/tmp/tidewatch-build.lock

# Boots the private system and installs the built program into it.
boot() {
  rm -rf "${STAGE:?}"/*
  if ! flock "$LOCK" cmake -DBUILD_DIR="$BUILD_DIR" -DCMAKE_INSTALL_PREFIX="$STAGE" \
       -P "$SYSTEM_TESTS_DIR/install_without_manifest.cmake" >/dev/null; then
    echo "cmake --install failed (are all targets built?)"
    return 1
  fi
  # The dialog's test program runs from the installed bin/, beside brindle.
  if [ -x "$BUILD_DIR/tests/system/brindle_service_test" ]; then
    cp "$BUILD_DIR/tests/system/brindle_service_test" "$STAGE/bin/"
  fi
  boot_private_systemd "$STAGE" || return 1
  in_ns mount -t tmpfs -o mode=755 tmpfs /srv || return 1
  in_ns mkdir -p "$PREFIX"
  in_ns cp -a /run/ci/host/. "$PREFIX/"
  in_ns test -x "$TIDEWATCH" || { echo "no program at $TIDEWATCH"; return 1; }
}

# expect_eq <what> <expected> <actual>
expect_eq() {
  if [ "$2" != "$3" ]; then
    fail "$1"
    printf '      expected: %q\n      actual:   %q\n' "$2" "$3"
  fi
}

# Runs tidewatch with the arguments inside; sets OUT (standard output, with its
# final line breaks kept) and RC.
run_tidewatch() {
  OUT=$(in_ns "$TIDEWATCH" "$@"; echo "rc=$?")
  RC=${OUT##*rc=}
  OUT=${OUT%rc=*}
}

# Removes whatever an earlier test left: the unit (stopped) and the catalog.
clean_state() {
  in_ns systemctl stop "$UNIT" >/dev/null 2>&1
  in_ns systemctl disable "$UNIT" >/dev/null 2>&1
  in_ns rm -rf "$UNIT_FILE" "$CATALOG" "/etc/systemd/system/$UNIT.d"
  in_ns systemctl daemon-reload
  in_ns systemctl reset-failed "$UNIT" >/dev/null 2>&1
  in_ns journalctl --update-catalog
  return 0
}

prop() { in_ns systemctl show -p "$1" --value "$UNIT"; }

# Settings with which the service starts: the controller at the loopback port given
# (default 1, a closed port: every cycle then reports a connect error), a short
# interval.
# shellcheck disable=SC2120 # the concern files pass the port
write_settings() {
  in_ns sh -c 'cat > "$1/conf/server.yml"' sh "$PREFIX" <<EOF
server: 127.0.0.1
port: ${1:-1}
user: systemtest
passwordplain: system-test-password
intervalSec: 5
EOF
  in_ns chmod 600 "$PREFIX/conf/server.yml"
}

install_and_start() {
  clean_state
  write_settings
  run_tidewatch -install
  [ "$RC" = 0 ] || { fail "-install exited with $RC: $OUT"; return 1; }
  if ! in_ns timeout 120 systemctl start "$UNIT"; then
    fail "systemctl start did not reach READY"
    in_ns journalctl -u "$UNIT" --no-pager -n 30
    return 1
  fi
}

# The MESSAGE_ID of the catalog entry whose English subject is the text.
message_id_of() {
  in_ns awk -v subject="Subject: $1" '
    /^-- / { id = $2; lang = $3 }
    $0 == subject && lang == "" { print id; exit }' "$CATALOG"
}

# The simulator's scenario with the records given (newest first), replaced in one
# step so that the running simulator never reads half a file.
write_scenario() {
  local records="" record
  for record in "$@"; do records+="  - \"$record\""$'\n'; done
  in_ns sh -c 'cat > "$1/scenario.new" && mv "$1/scenario.new" "$1/scenario.yml"' sh "$SIM_DIR" <<EOF
user: systemtest
password: system-test-password
records:
$records
EOF
}
