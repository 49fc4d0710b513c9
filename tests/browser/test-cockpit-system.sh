#!/usr/bin/env bash
# The web console page on a booted system: part of tests/package/test-package-system.sh, in
# its throwaway copy of this machine with the packages installed.
#
#   tests/browser/test-cockpit-system.sh prepare ROOT
#       before the boot: the console (cockpit.socket) listens on 127.0.0.1:9090 only and
#       serves plain HTTP there (no certificate is involved for a loopback browser).
#   tests/browser/test-cockpit-system.sh run PID SIMULATOR [SCREENSHOT_FOLDER]
#       in the booted system whose PID 1 is PID: an administrator account (group sudo),
#       the service polling simulator A, simulator B with other records and another
#       password on another loopback port; then Chromium, driven by
#       tests/browser/cockpit-tidewatch.js, logs in, checks what limited access shows,
#       switches to administrative access (sudo), applies B's settings and sees the
#       journal get B's records once from the restarted service; then a wrong password
#       fails the connection test and the default-controller trial, declined at the
#       restart question, finds B: neither changes anything. An entry an ordinary user
#       logs as Tidewatch never shows on the page, B's 10 kB record does (cut, with its
#       length). Then, with stand-ins in place of brindle-headless, every way it can end
#       without a proper answer, and Cancel. The screenshots (English, Japanese, the
#       stand-ins) go to SCREENSHOT_FOLDER (default: a new folder in /tmp, printed).
#
# SIMULATOR is tools/ctrlsim's path inside the booted system. The browser is this
# machine's Chromium and Node.js, run in the booted system's network namespace only,
# so that one browser serves every booted root (this machine's copy or another
# release's). Every wait has a limit; exits non-zero at the first check that fails,
# saying which.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scripts=$(cd "$here/../../scripts" && pwd)

# shellcheck source=../../scripts/lib/booted_copy.sh
. "$scripts/lib/booted_copy.sh"

if [ "${1:-}" = prepare ]; then
  [ $# -eq 2 ] || die "usage: $0 prepare ROOT"
  system=$2
  mkdir -p "$system/etc/systemd/system/cockpit.socket.d" "$system/etc/cockpit"
  # An empty ListenStream= drops the package's port 9090 on every address.
  printf '[Socket]\nListenStream=\nListenStream=127.0.0.1:9090\n' \
    >"$system/etc/systemd/system/cockpit.socket.d/listen.conf"
  printf '[WebService]\nAllowUnencrypted=true\n' >"$system/etc/cockpit/cockpit.conf"
  exit 0
fi

[ "${1:-}" = run ] && { [ $# -eq 3 ] || [ $# -eq 4 ]; } ||
  die "usage: $0 prepare ROOT | run PID SIMULATOR [SCREENSHOT_FOLDER]"
pid1=$2
simulator=$3
shots=${4:-$(mktemp -d /tmp/tidewatch-cockpit-shots-XXXXXX)}
mkdir -p "$shots"

node "$here/check-translations.js" "$here/../../cockpit/tidewatch" || die "the page's Japanese table is incomplete"
[ -x /usr/bin/chromium ] || die "no /usr/bin/chromium (scripts/install-deps.sh installs it)"
[ -d "$here/node_modules/puppeteer-core" ] || die "no puppeteer-core in $here (scripts/install-deps.sh runs npm ci)"
inside test -x /usr/sbin/brindle-headless || die "no /usr/sbin/brindle-headless is installed"
inside test -f /usr/share/cockpit/tidewatch/manifest.json || die "the package has no console page"
work=/root/cockpit-test
step rm -rf "$work"
step mkdir -p "$work"
# The browser runs on this machine, so its profile is here too (gone at the end).
profile=$(mktemp -d /tmp/tidewatch-cockpit-profile-XXXXXX)
trap 'rm -rf "$profile"' EXIT

echo "== the console on 127.0.0.1:9090 only"
wait_for 20 inside systemctl is-active --quiet cockpit.socket ||
  die "cockpit.socket is not active: $(inside systemctl status cockpit.socket --no-pager 2>&1)"
listening=$(step ss -Hltn 'sport = :9090' | awk '{print $4}' | sort -u)
[ "$listening" = "127.0.0.1:9090" ] || die "the console listens on: $listening"

echo "== an administrator account"
admin=console-admin
admin_password=$(openssl rand -hex 16)
step useradd --create-home --groups sudo --shell /bin/bash "$admin"
# chpasswd reads the password from standard input.
printf '%s:%s\n' "$admin" "$admin_password" | inside chpasswd || die "chpasswd failed"

echo "== simulators A and B on loopback"
password_a=$(openssl rand -hex 12)
password_b=$(openssl rand -hex 12)
wrong_password=$(openssl rand -hex 12)
# B's records are newer than A's: the service goes on from the newest record it has
# forwarded, whichever controller it came from.
start_simulator() {  # name user password record-prefix day [newest-record]
  local name=$1 user=$2 password=$3 prefix=$4 day=$5
  inside sh -c "umask 077; cat > $work/$name.yml" <<YAML
user: $user
password: "$password"
records:
${6:+  - \"$6\"}
  - "W,Active,SYSTEM,12/$day/2026 09:00:03,3,0x0003,$prefix fan 4 speed low,"
  - "I,Active,SYSTEM,12/$day/2026 09:00:02,2,0x0002,$prefix chassis intrusion cleared,"
  - "E,Active,SYSTEM,12/$day/2026 09:00:01,1,0x0001,$prefix voltage regulator failed,"
YAML
  run_simulator "console-ctrlsim-$name" "$simulator" "$work/$name.yml" "$work/$name.port"
}
start_simulator a admin "$password_a" "Console A" 16
# --- long record and forged entry (the page's journal selection) ---
long_marker="Console B long record"
long_record="W,Active,SYSTEM,12/17/2026 09:00:04,4,0x0004,$long_marker $(printf '0123456789%.0s' $(seq 1 1000)),"
forged="Forged by an ordinary user: controller login ok"
# --- end ---
start_simulator b USERB "$password_b" "Console B" 17 "$long_record"
port_a=$(step cat "$work/a.port")
port_b=$(step cat "$work/b.port")

echo "== the service polling A"
if inside systemctl --quiet is-enabled tidewatch.service; then step /usr/sbin/tidewatch -uninstall >/dev/null; fi
write_server_settings "$port_a" admin "$password_a"
start_cursor=$(journal_cursor)
step /usr/sbin/tidewatch -install >/dev/null
step systemctl start tidewatch.service
# How often a text is among the service's journal entries after a cursor.
count_after() {  # cursor text
  inside journalctl --after-cursor "$1" -t Tidewatch -o cat --no-pager 2>/dev/null | grep -cF "$2" || true
}
forwarded_a() { [ "$(count_after "$start_cursor" "Console A voltage regulator failed")" -ge 1 ]; }
wait_for 60 forwarded_a || die "A's records are not in the journal"
last_cycle() { inside systemctl show -P StatusText tidewatch.service | grep "^Last cycle" >/dev/null; }
wait_for 30 last_cycle || die "the service reports no last cycle"
pid_before=$(step systemctl show -P MainPID tidewatch.service)

settings() {
  cat <<JSON
{ "url": "http://127.0.0.1:9090", "profile": "$profile", "shots": "$shots", "system": $pid1,
  "admin": { "user": "$admin", "password": "$admin_password" },
  "a": { "address": "127.0.0.1:$port_a" },
  "b": { "address": "127.0.0.1:$port_b", "user": "USERB", "password": "$password_b",
         "marker": "Console B", "long": "$long_marker" },
  "forged": "$forged", "program": "/usr/sbin/brindle-headless", "work": "$work",
  "wrongPassword": "$wrong_password" }
JSON
}
browse() {  # phase
  if ! settings | timeout 240 nsenter -t "$pid1" -n env PUPPETEER_SKIP_DOWNLOAD=1 \
    node "$here/cockpit-tidewatch.js" "$1"; then
    die "the browser's $1 phase failed"
  fi
}

# --- forged entry: the identifier is any local user's to set ---
echo "== an entry logged as Tidewatch by nobody (uid 65534)"
step setpriv --reuid=65534 --regid=65534 --clear-groups logger -t Tidewatch -- "$forged"
forged_logged() { inside journalctl -t Tidewatch -o cat --no-pager | grep -F "$forged" >/dev/null; }
wait_for 20 forged_logged || die "the forged entry is not in the journal under the identifier Tidewatch"
# --- end ---

echo "== Chromium: limited access, administrative access, apply B"
cursor=$(journal_cursor)
browse apply
pid_after=$(step systemctl show -P MainPID tidewatch.service)
[ "$pid_after" != 0 ] && [ "$pid_after" != "$pid_before" ] ||
  die "the service was not restarted (main PID $pid_before, now $pid_after)"
shown() { printf '{"action":"show"}' | inside /usr/sbin/brindle-headless; }
shown | grep -E "\"address\" *: *\"127\\.0\\.0\\.1:$port_b\"" >/dev/null || die "the settings do not name B: $(shown)"
b_records=("Console B voltage regulator failed" "Console B chassis intrusion cleared" "Console B fan 4 speed low")
forwarded_b() {
  local record
  for record in "${b_records[@]}"; do [ "$(count_after "$cursor" "$record")" -ge 1 ] || return 1; done
}
wait_for 60 forwarded_b || die "B's records are not in the journal after the apply"
# One more cycle of the restarted service, then each of B's records is there once, from it.
cycle_cursor=$(journal_cursor)
next_cycle() { [ "$(inside systemctl show -P StatusText tidewatch.service)" != "$1" ]; }
status=$(step systemctl show -P StatusText tidewatch.service)
wait_for 30 next_cycle "$status" || die "the restarted service ran no further cycle"
for record in "${b_records[@]}"; do
  n=$(count_after "$cursor" "$record")
  [ "$n" = 1 ] || die "\"$record\" is in the journal $n times, not once"
  pid=$(inside journalctl --after-cursor "$cursor" -t Tidewatch -o json --no-pager | grep -F "$record" |
    sed -n 's/.*"_PID":"\([0-9]*\)".*/\1/p')
  [ "$pid" = "$pid_after" ] || die "\"$record\" came from process $pid, not the restarted service $pid_after"
done
[ "$(count_after "$cycle_cursor" "Console A")" = 0 ] || die "A's records are forwarded after the change"
echo "B's records forwarded once by the restarted service (PID $pid_after)"

echo "== Chromium: a wrong password, the default-controller trial declined, then Japanese"
# The trial's factory login is B's; of its two addresses nothing listens on the first.
inside sh -c "umask 077; cat > /etc/tidewatch/brindle.yml" <<YAML
factoryUser: USERB
factoryPassword: "$password_b"
defaultControllers:
  - "127.0.0.1:1"
  - "127.0.0.1:$port_b"
YAML
before=$(step sha256sum /etc/tidewatch/server.yml)
browse refuse
after=$(step sha256sum /etc/tidewatch/server.yml)
[ "$before" = "$after" ] || die "server.yml changed after a failed apply"
[ "$(step systemctl show -P MainPID tidewatch.service)" = "$pid_after" ] || die "the service was restarted by a failed apply"

# --- stand-ins for brindle-headless: every way it can end, and Cancel ---
echo "== Chromium: stand-ins for brindle-headless, Cancel"
# The page knows only the installed path: the stand-ins take its place in this
# throwaway copy, and the program is put back afterwards.
program=/usr/sbin/brindle-headless
step mv "$program" "$program.real"
browse outcomes
step mv -f "$program.real" "$program"
# --- end ---

for name in cockpit-en.png cockpit-ja.png cockpit-outcomes.png; do
  [ -s "$shots/$name" ] || die "no screenshot $name"
done
# Nothing the test wrote holds a password in the clear: not the browser's profile (its
# form history), not the journal.
for secret in "$password_b" "$wrong_password"; do
  if printf '%s\n' "$secret" | grep -rqF -f - "$profile" 2>/dev/null; then
    die "the browser profile holds a password typed into the page"
  fi
  if inside journalctl --no-pager -o cat | grep -F -f <(printf '%s\n' "$secret") >/dev/null; then
    die "the journal holds a password typed into the page"
  fi
done
echo "test-cockpit-system: the console page shows and applies the settings (screenshots in $shots)"
