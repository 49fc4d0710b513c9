#!/usr/bin/env bash
# Proves the Debian package on a booted system: a throwaway copy of this machine (an
# overlay of / in a private mount namespace, booted with systemd-nspawn -b, its own
# network namespace with only loopback), where an administrator installs the package,
# stores the password, tests the connection to the controller simulator on loopback,
# installs the service and reads the simulator's records in that system's journal;
# then removes, purges and installs the package again. `dpkg -V tidewatch` is clean
# throughout. Last, in the same system, the web console page with a real browser
# (scripts/test-cockpit-system.sh). Nothing reaches the host: everything written stays
# in the overlay.
#
#   scripts/test-package-system.sh PACKAGE.deb SIMULATOR [SCREENSHOT_FOLDER]
#
# SIMULATOR is tools/ctrlsim from a build tree. Exits non-zero at the first check
# that fails, saying which.
set -euo pipefail

if [ -z "${TIDEWATCH_PACKAGE_NAMESPACE:-}" ]; then
  [ $# -eq 2 ] || [ $# -eq 3 ] || { echo "usage: $0 PACKAGE.deb SIMULATOR [SCREENSHOT_FOLDER]" >&2; exit 2; }
  deb=$(realpath "$1")
  simulator=$(realpath "$2")
  shots=$(realpath -m "${3:-$(mktemp -d /tmp/tidewatch-cockpit-shots-XXXXXX)}")
  exec unshare --mount --propagation private env TIDEWATCH_PACKAGE_NAMESPACE=1 "$0" "$deb" "$simulator" "$shots"
fi
deb=$1
simulator=$2
shots=$3
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=lib/booted_copy.sh
. "$here/lib/booted_copy.sh"

root=$(mktemp -d /tmp/tidewatch-package-system-XXXXXX)
trap 'end_copy "$root"' EXIT
make_copy "$root"
system=$root/merged
mkdir -p "$system/root/package-test"
cp "$deb" "$system/root/package-test/"
cp "$simulator" "$system/root/package-test/ctrlsim"
package=/root/package-test/$(basename "$deb")
# The web console's settings for its part of the test, before the boot starts it.
"$here/test-cockpit-system.sh" prepare "$system"

boot_copy "$root"

verify_clean() {
  local out
  out=$(inside dpkg -V tidewatch 2>&1) || fail "dpkg -V tidewatch failed: $out"
  [ -z "$out" ] || fail "dpkg -V tidewatch $1: $out"
}
install_package() {
  copy_apt_get install -y -q --no-install-recommends "$package"
  verify_clean "after the installation"
  local name mode
  for name in server.yml command.yml log.yml; do
    mode=$(step stat -c '%a %U %G' "/opt/tidewatch/conf/$name")
    [ "$mode" = "600 root root" ] || fail "conf/$name is $mode, not 600 root root"
  done
  step journalctl --list-catalog | grep Tidewatch >/dev/null || fail "the journal catalog has no Tidewatch entry"
  ! inside test -e /etc/systemd/system/tidewatch.service || fail "the installation made a unit"
}

echo "== apt-get install ./$(basename "$deb")"
install_package

echo "== the controller simulator on 127.0.0.1 inside the system"
password='package test password'
inside sh -c 'cat > /root/package-test/scenario.yml' <<YAML
user: admin
password: "$password"
records:
  - "W,Active,SYSTEM,12/15/2026 10:00:03,3,0x0003,Package test fan 2 speed low,"
  - "I,Active,SYSTEM,12/15/2026 10:00:02,2,0x0002,Package test system power on,"
  - "E,Active,SYSTEM,12/15/2026 10:00:01,1,0x0001,Package test power supply 1 failed,"
YAML
run_simulator ctrlsim /root/package-test/ctrlsim /root/package-test/scenario.yml /root/package-test/port
port=$(step cat /root/package-test/port)

echo "== the administrator's steps"
write_server_settings "$port" admin "$password"
if printf '%s\n' "$password" | inside grep -qF -f - /opt/tidewatch/conf/server.yml; then
  fail "server.yml holds the password in the clear"
fi
result=$(step /opt/tidewatch/bin/tidewatch -testconnection /opt/tidewatch/conf/server.yml)
printf '%s\n' "$result"
case $result in *'"status":"success"'*) ;; *) fail "-testconnection did not succeed" ;; esac
cursor=$(journal_cursor)
[ -n "$cursor" ] || fail "no journal cursor"
step /opt/tidewatch/bin/tidewatch -install
verify_clean "after -install"
step systemctl start tidewatch.service

forwarded() {
  local entries
  entries=$(inside journalctl --after-cursor "$cursor" -t Tidewatch -o cat --no-pager 2>/dev/null)
  grep -q "Package test power supply 1 failed" <<<"$entries" &&
    grep -q "Package test system power on" <<<"$entries" &&
    grep -q "Package test fan 2 speed low" <<<"$entries"
}
wait_for 60 forwarded || fail "the simulator's records are not in the journal: $(inside journalctl --after-cursor "$cursor" -t Tidewatch --no-pager 2>&1)"
inside journalctl --after-cursor "$cursor" -t Tidewatch -x --no-pager | grep "Package test power supply 1 failed" >/dev/null
last_cycle() { inside systemctl status tidewatch.service --no-pager | grep "Last cycle .*records\? forwarded" >/dev/null; }
wait_for 30 last_cycle || fail "systemctl status shows no last cycle: $(inside systemctl status tidewatch.service --no-pager 2>&1)"
inside systemctl status tidewatch.service --no-pager | grep "Last cycle"
verify_clean "with the service running"

echo "== -uninstall and -install again"
step /opt/tidewatch/bin/tidewatch -uninstall
verify_clean "after -uninstall"
step journalctl --list-catalog | grep Tidewatch >/dev/null || fail "-uninstall took the package's journal catalog"
step /opt/tidewatch/bin/tidewatch -install
step systemctl start tidewatch.service
verify_clean "after -install again"

echo "== apt-get remove tidewatch"
copy_apt_get remove -y -q tidewatch
! inside test -e /etc/systemd/system/tidewatch.service || fail "the unit is left after the removal"
! inside test -e /etc/systemd/system/multi-user.target.wants/tidewatch.service || fail "the unit's link is left"
[ "$(inside systemctl show -P LoadState tidewatch.service)" = not-found ] || fail "systemd still knows the unit"
! inside pgrep -x tidewatch >/dev/null || fail "a tidewatch process runs after the removal"
inside test -e /opt/tidewatch/conf/server.yml || fail "the removal took the settings (only a purge may)"

echo "== every file the programs can create, then apt-get purge tidewatch"
# The files that the programs write or read in the program folder, as this test knows
# them; the package's postrm lists what a purge removes, and every file of either list
# is made here first, with a save temporary beside it (.<name>.XXXXXX, as an
# interrupted atomic write leaves it), so that the purge must find each one.
known_created=(
  conf/server.yml conf/command.yml conf/log.yml conf/ssh_algorithms.yml conf/brindle.yml conf/secret.yml
  PersistentData/command.yml PersistentData/known_hosts log/monitor.txt
)
postrm=$root/postrm
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./postrm >"$postrm" || fail "the package has no postrm"
mapfile -t purge_list < <(sed -n "/^created_files='\$/,/^'\$/p" "$postrm" | grep -v "'")
[ "${#purge_list[@]}" -gt 0 ] || fail "the postrm lists no created files"
for file in "${known_created[@]}"; do
  printf '%s\n' "${purge_list[@]}" | grep -qxF "$file" || fail "the postrm's purge list does not name $file"
done
created=()
for file in "${purge_list[@]}" "${known_created[@]}"; do
  path=/opt/tidewatch/$file
  temporary=$(dirname "$path")/.$(basename "$path").Ab12Cd
  step sh -c 'mkdir -p "$(dirname "$1")" && echo "made before the purge" > "$1" && echo partial > "$2"' sh \
    "$path" "$temporary"
  created+=("$path" "$temporary")
done
# A save temporary that is a link out of the program folder goes, what it names stays.
step sh -c 'mkdir -p /srv/purge-outside && echo outside > /srv/purge-outside/kept &&
  ln -sfn /srv/purge-outside/kept /opt/tidewatch/conf/.server.yml.Lk12Ab'
created+=(/opt/tidewatch/conf/.server.yml.Lk12Ab)
copy_apt_get purge -y -q tidewatch
for path in "${created[@]}"; do
  ! inside test -e "$path" -o -L "$path" || fail "the purge left $path"
done
inside test -f /srv/purge-outside/kept || fail "the purge removed a file outside the program folder"
ours=(
  /opt/tidewatch
  /opt/tidewatch/bin/tidewatch /opt/tidewatch/bin/brindle /opt/tidewatch/bin/brindle-headless
  /opt/tidewatch/conf/server.yml /opt/tidewatch/conf/command.yml /opt/tidewatch/conf/log.yml
  /opt/tidewatch/conf/server.yml.example /opt/tidewatch/conf/command.yml.example /opt/tidewatch/conf/log.yml.example
  /opt/tidewatch/PersistentData /opt/tidewatch/PersistentData/command.yml /opt/tidewatch/PersistentData/known_hosts
  /opt/tidewatch/log /opt/tidewatch/log/monitor.txt
  /etc/systemd/system/tidewatch.service /etc/systemd/system/multi-user.target.wants/tidewatch.service
  /usr/lib/systemd/catalog/tidewatch.catalog /usr/local/lib/systemd/catalog/tidewatch.catalog
  /usr/share/polkit-1/actions/org.tidewatch.brindle.policy
  /usr/share/applications/tidewatch-brindle.desktop /usr/share/applications/tidewatch-brindle-initialize.desktop
  /usr/share/man/man8/tidewatch.8.gz /usr/share/man/man8/brindle.8.gz /usr/share/man/man8/brindle-headless.8.gz
  /usr/share/cockpit/tidewatch
  /usr/share/doc/tidewatch /usr/share/lintian/overrides/tidewatch
)
for path in "${ours[@]}"; do
  ! inside test -e "$path" -o -L "$path" || fail "the purge left $path"
done
# Whatever else was made: no name of ours is left anywhere the system wrote.
left=$(find "$root/upper" \( -iname '*tidewatch*' -o -iname '*brindle*' \) ! -path "$root/upper/root/package-test*" -print)
[ -z "$left" ] || fail "the purge left: $left"
[ -z "$(inside dpkg-query -W -f='${Status}' tidewatch 2>/dev/null)" ] || fail "dpkg still lists tidewatch"

echo "== the purge with conf/ a link out of the program folder"
# The package's postrm on its own: the link goes, nothing that it names (the settings
# and a save temporary there) is removed.
cp "$postrm" "$system/root/package-test/postrm"
step sh -c 'mkdir -p /opt/tidewatch /srv/purge-outside/conf &&
  echo outside > /srv/purge-outside/conf/server.yml && echo outside > /srv/purge-outside/conf/.server.yml.Ab12Cd &&
  ln -s /srv/purge-outside/conf /opt/tidewatch/conf'
step sh /root/package-test/postrm purge
for path in /srv/purge-outside/conf/server.yml /srv/purge-outside/conf/.server.yml.Ab12Cd; do
  inside test -f "$path" || fail "the purge through conf/ as a link removed $path"
done
! inside test -e /opt/tidewatch -o -L /opt/tidewatch/conf || fail "the purge left the link conf/ or the program folder"
step rm -rf /srv/purge-outside

echo "== apt-get install again"
install_package

echo "== the web console page"
# shellcheck disable=SC2154 # pid1 is boot_copy's
"$here/test-cockpit-system.sh" run "$pid1" /root/package-test/ctrlsim "$shots"

echo "test-package-system: the package installs, runs, is removed, purged and installed again; its console page works"
