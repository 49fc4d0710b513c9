# shellcheck shell=bash
# An installed program folder for running the real brindle by hand-like steps (the
# screenshots, the X session test): the build tree installed into a prefix, the
# controller simulator on loopback, and brindle.yml pointing the default controllers
# at loopback addresses only. Source this file.

BRINDLE_FOLDER_LIB=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SIM_PID=
SIM_PORT=

# install_program_folder <build dir> <prefix>: installs the built programs and the
# simulator as `cmake --install` does, without touching the build tree.
install_program_folder() {
  flock /tmp/tidewatch-build.lock cmake -DBUILD_DIR="$1" -DCMAKE_INSTALL_PREFIX="$2" \
    -P "$BRINDLE_FOLDER_LIB/../../tests/system/install_without_manifest.cmake" >/dev/null
}

# start_simulator <prefix> <work folder> <user> <password>: a controller on 127.0.0.1
# at a free port; sets SIM_PID and SIM_PORT.
start_simulator() {
  local prefix=$1 work=$2
  cat >"$work/scenario.yml" <<EOF
user: "$3"
password: "$4"
records:
  - "I,Active,SYSTEM,01/02/2024 10:00:01,1,0x0001,Screenshot event,"
EOF
  rm -f "$work/ready"
  "$prefix/bin/ctrlsim" --scenario "$work/scenario.yml" --listen 127.0.0.1 --port 0 \
    --ready-file "$work/ready" >/dev/null 2>"$work/ctrlsim.log" &
  SIM_PID=$!
  local i
  for ((i = 0; i < 100; i++)); do
    [ -s "$work/ready" ] && break
    sleep 0.1
  done
  SIM_PORT=$(cat "$work/ready" 2>/dev/null)
  [ -n "$SIM_PORT" ] || { echo "the simulator did not start: $(cat "$work/ctrlsim.log")"; return 1; }
}

stop_simulator() {
  if [ -n "$SIM_PID" ]; then kill "$SIM_PID" 2>/dev/null; wait "$SIM_PID" 2>/dev/null; fi
  SIM_PID=
}

# write_brindle_conf <prefix> <user> <password> <address>...: the factory login and the
# default controllers, root-only as brindle honours it. Refuses any address outside
# 127.0.0.0/8, so the built-in defaults are never tried.
write_brindle_conf() {
  local prefix=$1 user=$2 password=$3
  shift 3
  local address text
  text=$(printf 'factoryUser: "%s"\nfactoryPassword: "%s"\ndefaultControllers:\n' "$user" "$password")
  for address in "$@"; do
    case $address in
      127.*) text+=$'\n'"  - \"$address\"" ;;
      *) echo "write_brindle_conf: $address is not a loopback address"; return 1 ;;
    esac
  done
  (umask 077 && printf '%s\n' "$text" >"$prefix/conf/brindle.yml")
  chmod 600 "$prefix/conf/brindle.yml"
}

# write_server_conf <prefix> <address> <port> <user> <password>: server.yml as the
# dialog loads it (the password stored in plain form, tidewatch encrypts it on load).
write_server_conf() {
  (umask 077 && cat >"$1/conf/server.yml" <<EOF
server: $2
port: $3
user: $4
passwordplain: "$5"
intervalSec: 60
EOF
)
  chmod 600 "$1/conf/server.yml"
}
