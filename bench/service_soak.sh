#!/bin/bash
# Soak of the running service: resident memory and CPU time, over many polling
# cycles and while idle. A benchmark, not a test: it takes minutes and judges
# nothing by time, so CI never runs it. It builds nothing; build the targets first:
#   cmake --build <build dir> --target tidewatch ctrlsim service_cycle_harness
#
# Usage:
#   service_soak.sh <build dir> cycles [N [harness options]]  (default N = 1000)
#     Lays out a program folder, copies service_cycle_harness into its bin/ and runs
#     N polling cycles back to back against the controller simulator on loopback
#     (started by the harness), a new record every 5 cycles. Prints VmRSS, heap in
#     use and CPU time every 100 cycles and a summary. Further options go to the
#     harness (e.g. --add-every 2 --level warning).
#   service_soak.sh <build dir> idle [SECONDS]                (default 600)
#     Runs the real tidewatch with intervalSec 3600 under a stand-in service
#     manager (a notify socket made with socat) against the simulator, waits for
#     READY=1 and the end of the first cycle, then samples /proc/<pid>/status VmRSS
#     and /proc/<pid>/stat utime+stime every 10 seconds for SECONDS, sends SIGTERM
#     and prints the samples and a summary (CPU per minute).
# Needs journald on /run/systemd/journal/socket (started when missing and run as
# root: by the harness in the cycles mode, here in the idle mode), and socat for the
# idle mode.
# Exit: 0 done, 1 the run failed, 2 bad command line or missing pieces.
set -u -o pipefail

BUILD_DIR=${1:?usage: service_soak.sh <build dir> cycles [N] | idle [SECONDS]}
MODE=${2:?usage: service_soak.sh <build dir> cycles [N] | idle [SECONDS]}
shift 2
BUILD_DIR=$(cd "$BUILD_DIR" && pwd) || exit 2
HARNESS="$BUILD_DIR/bench/service_cycle_harness"
TIDEWATCH="$BUILD_DIR/service/tidewatch"
CTRLSIM="$BUILD_DIR/tools/ctrlsim/ctrlsim"

for program in "$CTRLSIM" "$([ "$MODE" = idle ] && echo "$TIDEWATCH" || echo "$HARNESS")"; do
  [ -x "$program" ] || { echo "missing $program (build it first)" >&2; exit 2; }
done

FOLDER=$(mktemp -d "${TMPDIR:-/tmp}/tw soak $MODE.XXXXXX") || exit 2
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$FOLDER"
}
trap cleanup EXIT
mkdir -p "$FOLDER/bin" "$FOLDER/conf"

run_cycles() {
  local cycles=${1:-1000}
  [ $# -gt 0 ] && shift
  cp "$HARNESS" "$FOLDER/bin/"
  "$FOLDER/bin/service_cycle_harness" --cycles "$cycles" --ctrlsim "$CTRLSIM" "$@"
  local rc=$?
  echo "log: $(du -k "$FOLDER/log" | tail -1 | cut -f1) kB in $FOLDER/log"
  return $rc
}

# Field $1 of /proc/<pid>/stat (counted after the command name, which may hold blanks).
stat_field() {
  local stat rest
  stat=$(cat "/proc/$2/stat" 2>/dev/null) || return 1
  rest=${stat##*) }
  echo "$rest" | awk -v n=$(($1 - 2)) '{print $n}'
}

rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null; }

# A journald that was killed leaves its socket file behind, so only a connect that
# succeeds shows that one listens (nothing is sent).
journald_listens() {
  socat -u OPEN:/dev/null UNIX-CLIENT:/run/systemd/journal/socket,type=2 2>/dev/null
}

# Starts journald when none listens and this runs as root.
ensure_journald() {
  journald_listens && return 0
  if [ "$(id -u)" -eq 0 ] && [ -x /lib/systemd/systemd-journald ]; then
    setsid /lib/systemd/systemd-journald </dev/null >/dev/null 2>&1 &
    for _ in $(seq 100); do journald_listens && return 0; sleep 0.05; done
  fi
  echo "warning: no journald; forwarded records are lost" >&2
}

run_idle() {
  local duration=${1:-600}
  [[ "$duration" =~ ^[0-9]+$ ]] || { echo "SECONDS must be a number" >&2; return 2; }
  command -v socat >/dev/null || { echo "socat is missing" >&2; return 2; }
  ensure_journald
  local hz
  hz=$(getconf CLK_TCK)

  # The simulator, with a few records for the first cycle.
  cat >"$FOLDER/scenario.yml" <<'EOF'
user: "soak-user"
password: "Soak-pass-1"
records:
  - "I,Active,SYSTEM,01/02/2024 10:00:02,2,0x0001,idle soak event 2,"
  - "I,Active,SYSTEM,01/02/2024 10:00:01,1,0x0001,idle soak event 1,"
EOF
  "$CTRLSIM" --scenario "$FOLDER/scenario.yml" --port 0 --ready-file "$FOLDER/ctrlsim.port" >/dev/null &
  PIDS+=($!)
  for _ in $(seq 300); do [ -s "$FOLDER/ctrlsim.port" ] && break; sleep 0.1; done
  [ -s "$FOLDER/ctrlsim.port" ] || { echo "the simulator did not start" >&2; return 1; }
  local port
  port=$(cat "$FOLDER/ctrlsim.port")

  cp "$TIDEWATCH" "$FOLDER/bin/"
  printf 'file: ../log/monitor\nnum: 3\nqueueSiz: 1024\nsiz: 10485760\nlevel: info\n' >"$FOLDER/conf/log.yml"
  printf 'server: 127.0.0.1\nport: %s\nuser: soak-user\npasswordplain: Soak-pass-1\nintervalSec: 3600\n' \
    "$port" >"$FOLDER/conf/server.yml"
  printf -- '- command: readlog -a\n  options:\n    severity: "E,W,I"\n' >"$FOLDER/conf/command.yml"
  # The metrics stay in this folder (never made): a node_exporter here never serves them.
  printf 'folder: %s/metrics\n' "$FOLDER" >"$FOLDER/conf/metrics.yml"

  # The stand-in service manager: a datagram socket whose messages go to a file.
  local socket="$FOLDER/notify.sock"
  socat -u "UNIX-RECV:$socket" - >"$FOLDER/notify.log" &
  PIDS+=($!)
  for _ in $(seq 100); do [ -S "$socket" ] && break; sleep 0.05; done

  NOTIFY_SOCKET="$socket" LC_ALL=C.UTF-8 "$FOLDER/bin/tidewatch" </dev/null >"$FOLDER/tidewatch.out" 2>&1 &
  local pid=$!
  PIDS+=("$pid")
  local ready=0
  for _ in $(seq 300); do
    grep -q 'READY=1' "$FOLDER/notify.log" && grep -q 'Proc End' "$FOLDER/log/monitor.txt" 2>/dev/null && ready=1 && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ $ready -ne 1 ]; then
    echo "tidewatch did not become ready and finish its first cycle; notify: $(cat "$FOLDER/notify.log")" >&2
    return 1
  fi

  echo "tidewatch pid $pid, simulator 127.0.0.1:$port, intervalSec 3600, sampling every 10 s for $duration s"
  printf '%8s %10s %10s\n' "elapsed" "VmRSS kB" "CPU s"
  local start first_ticks ticks rss elapsed samples=()
  start=$(date +%s)
  first_ticks=$(( $(stat_field 14 "$pid") + $(stat_field 15 "$pid") ))
  while :; do
    elapsed=$(( $(date +%s) - start ))
    kill -0 "$pid" 2>/dev/null || { echo "tidewatch ended during the run" >&2; return 1; }
    ticks=$(( $(stat_field 14 "$pid") + $(stat_field 15 "$pid") ))
    rss=$(rss_kb "$pid")
    samples+=("$elapsed $rss $ticks")
    awk -v e="$elapsed" -v r="$rss" -v t="$ticks" -v hz="$hz" 'BEGIN {printf "%8d %10d %10.2f\n", e, r, t / hz}'
    [ "$elapsed" -ge "$duration" ] && break
    sleep $(( 10 - ($(date +%s) - start) % 10 ))
  done

  kill -TERM "$pid"
  wait "$pid"
  local rc=$?
  PIDS=("${PIDS[@]/$pid}")
  local stopping=no
  grep -q 'STOPPING=1' "$FOLDER/notify.log" && stopping=yes

  printf '%s\n' "${samples[@]}" | awk -v hz="$hz" -v first="$first_ticks" -v rc="$rc" -v stopping="$stopping" '
    { e[NR] = $1; r[NR] = $2; t[NR] = $3; if ($2 > max) max = $2; if (min == "" || $2 < min) min = $2 }
    END {
      mid = int((NR + 1) / 2)
      cpu = (t[NR] - first) / hz
      printf "summary: %d samples over %d s; VmRSS start %d kB, middle (%d s) %d kB, end %d kB, min %d, max %d kB\n",
             NR, e[NR], r[1], e[mid], r[mid], r[NR], min, max
      printf "summary: CPU %.2f s over %d s idle = %.3f s per minute (clock tick %.0f ms)\n",
             cpu, e[NR], e[NR] ? cpu * 60 / e[NR] : 0, 1000 / hz
      printf "summary: SIGTERM: exit code %d, STOPPING=1 sent: %s\n", rc, stopping
    }'
  [ "$rc" -eq 0 ]
}

case "$MODE" in
  cycles) run_cycles "$@" ;;
  idle) run_idle "$@" ;;
  *) echo "unknown mode $MODE (cycles or idle)" >&2; exit 2 ;;
esac
