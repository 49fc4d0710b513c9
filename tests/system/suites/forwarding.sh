# shellcheck shell=bash
# Records from a controller to the journal through the installed service: against
# the simulator, and against the SSH servers that controllers run.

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
    assert_equal "$RC" 0 "-install's exit status ($OUT)"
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
