#!/bin/bash
# System tests of tidewatch under a real systemd.
#
# Boots a private systemd as PID 1 of its own PID, mount, UTS and cgroup namespace
# (in a cgroup subtree of its own, see scripts/lib/private_systemd.sh), with
# tmpfs over /run, /tmp, /var/tmp, /etc/systemd/system, /var/lib/systemd,
# /var/lib/private and /var/log/journal, an overlay over /usr/local/lib (where the message catalog goes)
# and a minimal target of its own (never basic.target or sysinit.target), so
# nothing of the host's systemd, journal or catalog is touched. Installs the built
# program into a prefix whose path holds blanks, inside the private /tmp, and runs
# the tests there. The private systemd is always ended with kill -9.
#
# Usage: run_system_tests.sh <build dir> [test ...]   (all tests without names)
# Exit: 0 all passed, 1 a test failed, 77 skipped (not root, or tools missing); with
# CI=true in the environment a missing precondition is a failure (1) instead.
set -u -o pipefail

BUILD_DIR=${1:?usage: run_system_tests.sh <build dir> [test ...]}
shift
BUILD_DIR=$(cd "$BUILD_DIR" && pwd)
SKIP=77
# Under CI the tests must prove what they claim: nothing is skipped.
[ "${CI:-}" = true ] && SKIP=1
ALL_TESTS=(install_verify install_twice uninstall_stopped uninstall_missing catalog_text
           service_ready service_events restart_rule uninstall_running service_forwards sandbox
           install_refuses_open_program fleet_shipping brindle_ok cgroup_own nested_demo
           service_forwards_real_servers)
TESTS=("$@")
[ ${#TESTS[@]} -eq 0 ] && TESTS=("${ALL_TESTS[@]}")

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the system tests need root (they boot a private systemd)"
  exit $SKIP
fi
for tool in unshare nsenter systemctl systemd-run journalctl systemd-analyze logger cmake flock cmp stat \
            pgrep find; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is missing"
    exit $SKIP
  fi
done
SYSTEMD_BIN=/lib/systemd/systemd
if [[ " ${TESTS[*]} " == *" fleet_shipping "* ]]; then
  for tool in /lib/systemd/systemd-journal-remote /lib/systemd/systemd-journal-upload python3; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "SKIP: $tool is missing (Debian packages systemd-journal-remote, python3)"
      exit $SKIP
    fi
  done
fi
[ -x "$SYSTEMD_BIN" ] || { echo "SKIP: $SYSTEMD_BIN is missing"; exit $SKIP; }

# Under /srv, covered by a private tmpfs: the installed unit gives the service a
# private /tmp, so a program folder there would be out of its sight.
PREFIX="/srv/tidewatch system/Tide Watch"
TIDEWATCH="$PREFIX/bin/tidewatch"
UNIT=tidewatch.service
UNIT_FILE=/etc/systemd/system/$UNIT
CATALOG=/usr/local/lib/systemd/catalog/tidewatch.catalog
LOCK=/tmp/tidewatch-build.lock

# shellcheck source=../../scripts/lib/private_systemd.sh
. "$(dirname "$0")/../../scripts/lib/private_systemd.sh"
# shellcheck source=../support/shell_tests.sh
. "$(dirname "$0")/../support/shell_tests.sh"
trap 'exit 130' INT TERM HUP

# The program folder is installed on the host into a staging folder (the build tree
# may lie where the private system cannot see it) and copied in from there.
STAGE=$(mktemp -d)
trap 'teardown; rm -rf "$STAGE"' EXIT
# Boots the private system and installs the built program into it.
boot() {
  rm -rf "${STAGE:?}"/*
  if ! flock "$LOCK" cmake -DBUILD_DIR="$BUILD_DIR" -DCMAKE_INSTALL_PREFIX="$STAGE" \
       -P "$(dirname "$0")/install_without_manifest.cmake" >/dev/null; then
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

# ---------------------------------------------------------------- helpers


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
  in_ns rm -f "$UNIT_FILE" "$CATALOG"
  in_ns systemctl daemon-reload
  in_ns systemctl reset-failed "$UNIT" >/dev/null 2>&1
  in_ns journalctl --update-catalog
  return 0
}

prop() { in_ns systemctl show -p "$1" --value "$UNIT"; }

# Settings with which the service starts: the controller at the loopback port given
# (default 1, a closed port: every cycle then reports a connect error), a short
# interval.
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

# ---------------------------------------------------------------- tests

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
  grep -q "Connection refused" <<<"$text" || fail "journalctl -x shows no second insert: $text"
  grep -q "Defined-By: Tidewatch" <<<"$text" || fail "journalctl -x shows no source: $text"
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
  grep -q '"MESSAGE":"Tidewatch Service Started."' <<<"$json" || fail "started event text: $json"
  connect_error() {
    json=$(in_ns journalctl --no-pager -o json _SYSTEMD_UNIT=$UNIT TIDEWATCH_EVENT_ID=2000)
    [ -n "$json" ]
  }
  wait_for 60 connect_error || fail "no connect error event (2000) from the unit"
  grep -q '"TIDEWATCH_INSERT_A":"127.0.0.1:1"' <<<"$json" || fail "connect error inserts: $json"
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

# The messages of the unit's journal entries after the cursor that hold the marker.
forwarded() {
  in_ns journalctl --no-pager -o cat --after-cursor="$1" _SYSTEMD_UNIT=$UNIT | grep -F "$2" || true
}

# The service against the controller simulator under the real service manager: the
# records are forwarded oldest first, a record that arrives later is forwarded once,
# and systemctl stop ends the service cleanly with its stopped event.
test_service_forwards() {
  clean_state
  SIM_DIR=/run/ci/simulator
  local marker="system-forward-$$-$RANDOM" cursor
  local r1="I,Active,SYSTEM,01/02/2024 10:00:01,1,0x0001,$marker event 1,"
  local r2="W,Active,SYSTEM,01/02/2024 10:00:02,2,0x0002,$marker event 2,"
  local r3="E,Active,SYSTEM,01/02/2024 10:00:03,3,0x0003,$marker event 3,"
  in_ns mkdir -p "$SIM_DIR"
  in_ns rm -f "$SIM_DIR/ready" "$PREFIX/PersistentData/command.yml" "$PREFIX/PersistentData/known_hosts"
  write_scenario "$r2" "$r1"
  local sim_pid
  sim_pid=$(in_ns sh -c '"$1/bin/ctrlsim" --scenario "$2/scenario.yml" --ready-file "$2/ready" >/dev/null 2>&1 &
                         echo $!' sh "$PREFIX" "$SIM_DIR")
  sim_ready() { in_ns test -s "$SIM_DIR/ready"; }
  wait_for 30 sim_ready || { fail "the simulator did not start"; return; }
  cursor=$(in_ns journalctl -n 0 --show-cursor --no-pager | sed -n 's/^-- cursor: //p')
  write_settings "$(in_ns cat "$SIM_DIR/ready")"
  run_tidewatch -install
  [ "$RC" = 0 ] || { fail "-install exited with $RC: $OUT"; return; }
  in_ns timeout 120 systemctl start "$UNIT" || { fail "systemctl start did not reach READY"; return; }

  local got
  two_forwarded() { got=$(forwarded "$cursor" "$marker"); [ "$(grep -c . <<<"$got")" -ge 2 ]; }
  wait_for 60 two_forwarded || fail "the first records were not forwarded: $got"
  expect_eq "first cycle, oldest first" "$r1"$'\n'"$r2" "$got"
  write_scenario "$r3" "$r2" "$r1"
  three_forwarded() { got=$(forwarded "$cursor" "$marker"); [ "$(grep -c . <<<"$got")" -ge 3 ]; }
  wait_for 60 three_forwarded || fail "the new record was not forwarded: $got"
  # Two more cycles (intervalSec 5) would repeat a record that was not remembered.
  sleep 11
  expect_eq "each record once" "$r1"$'\n'"$r2"$'\n'"$r3" "$(forwarded "$cursor" "$marker")"

  in_ns timeout 120 systemctl stop "$UNIT" || fail "systemctl stop failed"
  expect_eq "state after stop" inactive "$(prop ActiveState)"
  expect_eq "result after stop" success "$(prop Result)"
  expect_eq "exit status" 0 "$(prop ExecMainStatus)"
  expect_eq "stopped events" 1 \
    "$(in_ns journalctl --no-pager -o cat --after-cursor="$cursor" _SYSTEMD_UNIT=$UNIT |
       grep -cx 'Tidewatch Service Stopped.')"
  in_ns kill "$sim_pid"
}

# Starts an SSH server that controllers run on a free loopback port of the host, in a
# mount namespace of its own whose passwd and shadow hold the account the settings
# name (systemtest), so the account exists only for the server. Its forced command
# answers "exit" with the prompt and "readlog -a" with the file reply in the folder.
# start_login_server <folder> dropbear|kbdint [host key type]; sets SERVER_PID and
# SERVER_PORT.
start_login_server() {
  local dir=$1 kind=$2 key=${3:-ed25519} hash server
  [ -n "$dir" ] && [ -d "$dir" ] || return 1
  chmod 755 "$dir"
  hash=$(openssl passwd -6 -stdin <<<system-test-password)
  { cat /etc/passwd; echo "systemtest:x:64125:64125::$dir:/bin/sh"; } >"$dir/passwd"
  { cat /etc/shadow; echo "systemtest:$hash:19000:0:99999:7:::"; } >"$dir/shadow"
  chmod 600 "$dir/shadow"
  printf '%s\n' '#!/bin/sh' 'case "$SSH_ORIGINAL_COMMAND" in' "  exit) printf 'system> ' ;;" \
    "  'readlog -a') cat \"\$(dirname \"\$0\")/reply\" ;;" "  *) printf 'unknown command\\r\\nsystem> ' ;;" \
    'esac' >"$dir/controller.sh"
  chmod 755 "$dir/controller.sh"
  SERVER_PORT=$(free_port)
  if [ "$kind" = dropbear ]; then
    dropbearkey -t "$key" -f "$dir/host_key" >/dev/null 2>&1 || return 1
    server=(/usr/sbin/dropbear -F -E -w -j -k -P "$dir/dropbear.pid" -p "127.0.0.1:$SERVER_PORT"
            -r "$dir/host_key" -c "$dir/controller.sh")
  else
    ssh-keygen -q -t ed25519 -N '' -f "$dir/host_key" || return 1
    printf '%s\n' "ListenAddress 127.0.0.1" "Port $SERVER_PORT" "HostKey $dir/host_key" "UsePAM yes" \
      "PasswordAuthentication no" "KbdInteractiveAuthentication yes" "PubkeyAuthentication no" \
      "PermitRootLogin no" "AllowUsers systemtest" "ForceCommand $dir/controller.sh" "StrictModes no" \
      "PidFile none" >"$dir/sshd_config"
    server=(/usr/sbin/sshd -D -e -f "$dir/sshd_config")
  fi
  # The server starts only when both account files are in place.
  # shellcheck disable=SC2016 # expanded by the inner shell
  unshare --mount --propagation private sh -c '
    set -e
    mount -t tmpfs tmpfs /run
    mkdir -p /run/sshd
    chmod 755 /run/sshd
    mount --bind "$1/passwd" /etc/passwd
    mount --bind "$1/shadow" /etc/shadow
    shift
    exec "$@"' sh "$dir" "${server[@]}" 2>"$dir/server.log" &
  SERVER_PID=$!
  server_listens() { (exec 3<>"/dev/tcp/127.0.0.1/$SERVER_PORT") 2>/dev/null; }
  wait_for 30 server_listens
}

# readlog's reply with the records given (newest first) and the prompt.
write_reply() {
  local dir=$1 index=0 record
  shift
  {
    printf 'Index,Severity,Service State,Source,Date,Sequence #,Event ID,Message,AuxLog\r\n'
    for record in "$@"; do
      index=$((index + 1))
      printf '%s,%s\r\n' "$index" "$record"
    done
    printf 'system> '
  } >"$dir/reply.new"
  mv "$dir/reply.new" "$dir/reply"
}

# The installed service against Dropbear with each host key type (password login;
# the RSA key needs the legacy set with this libssh2, which has no rsa-sha2) and
# against sshd that takes the password only through keyboard-interactive (PAM): each
# new record reaches the journal exactly once.
test_service_forwards_real_servers() {
  local row kind key dir marker cursor got r1 r2
  for row in dropbear:ed25519 dropbear:ecdsa dropbear:rsa kbdint:ed25519; do
    kind=${row%%:*}
    key=${row#*:}
    echo "    $kind, $key host key"
    clean_state
    in_ns rm -f "$PREFIX/PersistentData/command.yml" "$PREFIX/PersistentData/known_hosts" \
      "$PREFIX/conf/ssh_algorithms.yml"
    if [ "$key" = rsa ]; then
      in_ns sh -c 'echo "legacy: true" > "$1/conf/ssh_algorithms.yml"' sh "$PREFIX"
      in_ns chmod 600 "$PREFIX/conf/ssh_algorithms.yml"
    fi
    dir=$(mktemp -d)
    marker="system-$kind-$$-$RANDOM"
    r1="I,Active,SYSTEM,01/02/2024 10:00:01,1,0x0001,$marker event 1,"
    r2="W,Active,SYSTEM,01/02/2024 10:00:02,2,0x0002,$marker event 2,"
    write_reply "$dir" "$r1"
    SERVER_PID=
    if ! start_login_server "$dir" "$kind" "$key"; then
      fail "$kind did not start: $(cat "$dir/server.log")"
      [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null
      rm -rf "$dir"
      continue
    fi
    cursor=$(in_ns journalctl -n 0 --show-cursor --no-pager | sed -n 's/^-- cursor: //p')
    write_settings "$SERVER_PORT"
    run_tidewatch -install
    [ "$RC" = 0 ] || fail "-install exited with $RC: $OUT"
    in_ns timeout 120 systemctl start "$UNIT" || fail "systemctl start did not reach READY"
    one_forwarded() { got=$(forwarded "$cursor" "$marker"); [ "$(grep -c . <<<"$got")" -ge 1 ]; }
    wait_for 60 one_forwarded || fail "$kind: the record was not forwarded: $got $(cat "$dir/server.log")"
    write_reply "$dir" "$r2" "$r1"
    two_forwarded() { got=$(forwarded "$cursor" "$marker"); [ "$(grep -c . <<<"$got")" -ge 2 ]; }
    wait_for 60 two_forwarded || fail "$kind: the new record was not forwarded: $got"
    # Two more cycles (intervalSec 5) would repeat a record that was not remembered.
    sleep 11
    expect_eq "$kind: each record once" "$r1"$'\n'"$r2" "$(forwarded "$cursor" "$marker")"
    in_ns timeout 120 systemctl stop "$UNIT" || fail "systemctl stop failed"
    kill "$SERVER_PID"
    wait "$SERVER_PID" 2>/dev/null
    rm -rf "$dir"
  done
  in_ns rm -f "$PREFIX/conf/ssh_algorithms.yml"
}

# The installed unit confines the service (exposure 2.0 or lower, "OK"), and the
# confined service still reads its settings, polls the controller, forwards a record
# to the journal and writes its state and its log.
test_sandbox() {
  install_and_start || return
  local report score
  report=$(in_ns systemd-analyze security --no-pager "$UNIT" 2>&1)
  score=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' <<<"$report")
  [ -n "$score" ] || { fail "no exposure level: $report"; return; }
  echo "    exposure level: $score"
  awk -v s="$score" 'BEGIN { exit !(s <= 2.0) }' || fail "exposure $score is above 2.0: $report"
  expect_eq "read-write paths" "\"$PREFIX/PersistentData\" \"$PREFIX/log\"" "$(prop ReadWritePaths)"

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
  forwarded() { in_ns journalctl --no-pager -o cat _SYSTEMD_UNIT=$UNIT SYSLOG_IDENTIFIER=Tidewatch | grep -q "$marker"; }
  wait_for 60 forwarded || fail "the record was not forwarded from inside the sandbox"
  state() { in_ns grep -q "$marker" "$PREFIX/PersistentData/command.yml"; }
  wait_for 30 state || fail "the persistent data was not written"
  logged() { in_ns grep -q "Proc End" "$PREFIX/log/monitor.txt"; }
  wait_for 30 logged || fail "the log was not written: $(in_ns ls -la "$PREFIX/log")"
  in_ns sh -c 'kill "$(cat "$1")"' sh "$work/pid"
}

# -install refuses a program that a user other than root could replace: the unit
# would make root run it at boot.
test_install_refuses_open_program() {
  clean_state
  in_ns chmod 0777 "$PREFIX/bin"
  run_tidewatch -install
  in_ns chmod 0755 "$PREFIX/bin"
  expect_eq "-install exit code" 5 "$RC"
  grep -q "^$PREFIX/bin can be changed by a user other than root" <<<"$OUT" || fail "refusal text: $OUT"
  in_ns test -e "$UNIT_FILE" && fail "a unit was written"
  return 0
}

# ---------------------------------------------------------------- many servers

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
  differences=$(python3 "$(dirname "$0")/compare_shipped_events.py" "$marker" "$host" \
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

# The demo inside a private systemd that plays the host's: run there as a service,
# it boots its own private systemd in a transient scope that the outer one delegates
# (Delegate=yes), its service lies in that scope's subtree, events are forwarded, and
# the demo ends cleanly and leaves no scope behind.
test_nested_demo() {
  local demo=tidewatch-demo.service seconds=12 root
  root=$(cd "$(dirname "$0")/../.." && pwd)
  in_ns mkdir -p /run/ci/demo/scripts/lib
  in_ns sh -c 'cat > /run/ci/demo/scripts/demo.sh && chmod 755 /run/ci/demo/scripts/demo.sh' < "$root/scripts/demo.sh"
  local lib
  for lib in private_systemd.sh wait_for.sh; do
    in_ns sh -c 'cat > "/run/ci/demo/scripts/lib/$1"' sh "$lib" <"$root/scripts/lib/$lib"
  done
  in_ns systemd-run --quiet --unit=$demo -p DefaultDependencies=no -E DEMO_SECONDS=$seconds \
    -E DEMO_STAGE=/run/ci/host /run/ci/demo/scripts/demo.sh || { fail "the demo did not start"; return; }
  local pid scope
  inner_service() {
    local p
    for p in $(in_ns pgrep -x tidewatch); do
      scope=$(in_ns sed -n 's/^0:://p' "/proc/$p/cgroup")
      [[ $scope == */system.slice/$UNIT ]] && { pid=$p; return 0; }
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
  grep -q "^Tidewatch is removed\.$" <<<"$out" || fail "the demo did not uninstall: $out"
  grep -q "nsenter" <<<"$out" && fail "nsenter errors in the demo's output: $out"
  expect_eq "scopes left" "" "$(in_ns systemctl list-units --all --no-legend --plain 'tidewatch-private-*')"
  return 0
}

# ---------------------------------------------------------------- main

for name in "${TESTS[@]}"; do
  if ! declare -F "test_$name" >/dev/null; then
    echo "unknown test: $name"
    exit 1
  fi
done

if ! boot; then
  echo "not ok - boot of the private systemd"
  exit 1
fi

run_tests "${TESTS[@]}"
status=$?
teardown
exit "$status"
