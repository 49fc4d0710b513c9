#!/usr/bin/env bash
# Proves the Debian packages on a booted system: a throwaway copy of this machine (an
# overlay of / in a private mount namespace, booted with systemd-nspawn -b, its own
# network namespace with only loopback, so no package source is reachable).
#  - Each package holds exactly the files of its list in tests/package/.
#  - tidewatch alone installs without brindle's Qt; an administrator stores the
#    password, tests the connection to the controller simulator on loopback, enables
#    the packaged unit with -install, starts it and reads the simulator's records in
#    that system's journal; -uninstall disables it. `dpkg -V` is clean throughout.
#  - brindle and cockpit-tidewatch beside it; all three removed, purged (nothing of
#    them is left) and installed again; the web console page with a real browser
#    (tests/browser/test-cockpit-system.sh).
#  - The upgrade: all purged, 1.0.0 (built from its tag, tests/package/cached-release-package.sh)
#    installed in /opt/tidewatch and forwarding, then these packages over it: the
#    settings, password, state and unit move, the service runs again and forwards the
#    next record once and no old one again.
# Nothing reaches the host: everything written stays in the overlay.
#
#   tests/package/test-package-system.sh [--root ROOT] [--no-upgrade]
#                                  PACKAGE_FOLDER SIMULATOR [SCREENSHOT_FOLDER]
#
# PACKAGE_FOLDER holds what scripts/package.sh built, SIMULATOR is tools/ctrlsim from
# a build tree. Exits non-zero at the first check that fails, saying which.
# --root ROOT: the copy is of that root file system (e.g. the Debian 13 root of
# scripts/lib/debian13_root.sh, whose packages and simulator were built in it) instead
# of this machine; the packages' version must then be that release's (+deb<release>)
# and on a release after 12 the unit is in /usr/lib/systemd/system. --no-upgrade leaves
# out the upgrade from 1.0.0 (built only for Debian 12).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scripts=$(cd "$here/../../scripts" && pwd)

# The release that the upgrade starts from; its commit stands in for the tag in a clone
# without tags.
release_tag=v1.0.0
release_commit=0260fee9a54d28155717756d62c2c19a1cfd196b

if [ -z "${TIDEWATCH_PACKAGE_NAMESPACE:-}" ]; then
  lower=/ upgrade=true
  while :; do
    case ${1:-} in
      --root) lower=$(realpath "$2") && shift ;;
      --no-upgrade) upgrade=false ;;
      *) break ;;
    esac
    shift
  done
  [ $# -eq 2 ] || [ $# -eq 3 ] || {
    echo "usage: $0 [--root ROOT] [--no-upgrade] PACKAGE_FOLDER SIMULATOR [SCREENSHOT_FOLDER]" >&2
    exit 2
  }
  debs=$(realpath "$1")
  simulator=$(realpath "$2")
  shots=$(realpath -m "${3:-$(mktemp -d /tmp/tidewatch-cockpit-shots-XXXXXX)}")
  old=
  if $upgrade; then old=$("$here/cached-release-package.sh" "$release_tag" "$release_commit"); fi
  exec unshare --mount --propagation private env TIDEWATCH_PACKAGE_NAMESPACE=1 \
    "$0" "$lower" "$debs" "$simulator" "$shots" "$old"
fi
lower=$1
debs=$2
simulator=$3
shots=$4
old=$5   # empty: no upgrade test
release=$(. "$lower/etc/os-release" && printf '%s' "${VERSION_ID:-}")

# shellcheck source=../../scripts/lib/booted_copy.sh
. "$scripts/lib/booted_copy.sh"

names=(tidewatch brindle cockpit-tidewatch)
deb_of() { find "$debs" -maxdepth 1 -name "$1_*.deb" -print -quit; }

echo "== the files of each package"
# "<mode> <path>" of each file and link, as tar shows them; folders are left out.
contents() { dpkg-deb --fsys-tarfile "$1" | tar -tvf - | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $1, $6 }' | sort; }
# The lists name the unit where Debian 12 ships it; later releases ship it below /usr.
expected() {
  if [ "$release" = 12 ]; then cat "$here/$1.list"; else sed 's| /lib/systemd/system/| /usr/lib/systemd/system/|' "$here/$1.list" | sort; fi
}
for name in "${names[@]}"; do
  deb=$(deb_of "$name")
  [ -n "$deb" ] || die "no $name package in $debs"
  version=$(dpkg-deb -f "$deb" Version)
  [[ $version == *+deb$release ]] || die "$name's version $version is not one of Debian $release (+deb$release)"
  if ! difference=$(diff -u <(expected "$name") <(contents "$deb")); then
    die "$name's files differ from tests/package/$name.list: $difference"
  fi
done
# The debug symbols of every program, in the automatic -dbgsym packages.
for name in tidewatch brindle; do
  deb=$(deb_of "$name-dbgsym")
  [ -n "$deb" ] || die "no $name-dbgsym package in $debs"
  programs=$(dpkg-deb -f "$deb" Build-Ids | wc -w)
  expected=$(grep -c '/usr/sbin/' "$here/$name.list")
  [ "$programs" = "$expected" ] || die "$name-dbgsym holds $programs programs' symbols, not $expected"
done
[ "$(dpkg-deb -f "$(deb_of cockpit-tidewatch)" Architecture)" = all ] || die "cockpit-tidewatch is not Architecture: all"

root=$(mktemp -d /tmp/tidewatch-package-system-XXXXXX)
trap 'end_copy "$root"' EXIT
make_copy "$root" "$lower"
system=$root/merged
mkdir -p "$system/root/package-test/old"
for name in "${names[@]}"; do cp "$(deb_of "$name")" "$system/root/package-test/"; done
if [ -n "$old" ]; then cp "$old" "$system/root/package-test/old/"; fi
cp "$simulator" "$system/root/package-test/ctrlsim"
package() { echo "/root/package-test/$(basename "$(deb_of "$1")")"; }
# The copy is to behave as an installed Debian system, whose maintainer scripts may stop
# and start services; a container image's policy-rc.d forbids every such action.
rm -f "$system/usr/sbin/policy-rc.d"
# The web console's settings for its part of the test, before the boot starts it.
"$here/../browser/test-cockpit-system.sh" prepare "$system"

boot_copy "$root"

verify_clean() {  # when [package...]
  local when=$1 out
  shift
  out=$(inside dpkg -V "${@:-tidewatch}" 2>&1) || die "dpkg -V failed: $out"
  [ -z "$out" ] || die "dpkg -V $when: $out"
}
mode_of() { step stat -c '%a %U %G' "$1"; }
expect_mode() {  # path mode
  local mode
  mode=$(mode_of "$1")
  [ "$mode" = "$2" ] || die "$1 is $mode, not $2"
}
installed_packages() { step dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" { print $2 }' | sort; }
unit_state() { inside systemctl is-enabled tidewatch.service 2>/dev/null || true; }
expect_unit() {  # enabled|disabled active|inactive
  [ "$(unit_state)" = "$1" ] || die "the unit is $(unit_state), not $1"
  local active
  active=$(inside systemctl is-active tidewatch.service 2>/dev/null || true)
  [ "$active" = "$2" ] || die "the unit is $active, not $2"
}
# The packaged state after an installation: the folders, server.yml from the sample,
# the catalog, the unit neither enabled nor started.
check_installed() {
  verify_clean "after the installation"
  expect_mode /etc/tidewatch "700 root root"
  expect_mode /etc/tidewatch/server.yml "600 root root"
  expect_mode /var/lib/tidewatch "700 root root"
  expect_mode /var/log/tidewatch "750 root root"
  step journalctl --list-catalog | grep Tidewatch >/dev/null || die "the journal catalog has no Tidewatch entry"
  ! inside test -e /etc/systemd/system/tidewatch.service || die "the installation wrote a unit into /etc"
  expect_unit disabled inactive
}

echo "== apt-get install ./tidewatch_*.deb alone, with no package source reachable"
[ -z "$(inside ip -o link show | grep -v " lo:")" ] || die "the system has a network interface besides loopback"
before=$(installed_packages)
copy_apt_get install -y -q --no-install-recommends "$(package tidewatch)"
added=$(comm -13 <(printf '%s\n' "$before") <(installed_packages))
[ "$added" = tidewatch ] || die "installing tidewatch added more than itself: $added"
check_installed
# Nothing of the package needs Qt: neither its programs nor its dependencies.
if inside ldd /usr/sbin/tidewatch /usr/sbin/brindle-headless | grep -i 'libqt'; then
  die "a program of the tidewatch package links Qt"
fi
closure=$(step apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts --no-breaks \
  --no-replaces --no-enhances tidewatch)
! grep -iE '^ *(Depends: )?<?libqt' <<<"$closure" || die "tidewatch's dependencies pull in Qt"

echo "== the controller simulator on 127.0.0.1 inside the system"
password='package test password'
records=(
  "W,Active,SYSTEM,12/15/2026 10:00:03,3,0x0003,Package test fan 2 speed low,"
  "I,Active,SYSTEM,12/15/2026 10:00:02,2,0x0002,Package test system power on,"
  "E,Active,SYSTEM,12/15/2026 10:00:01,1,0x0001,Package test power supply 1 failed,"
)
scenario() {  # file record... (newest first)
  local file=$1
  shift
  {
    printf 'user: admin\npassword: "%s"\nrecords:\n' "$password"
    printf '  - "%s"\n' "$@"
  } | inside sh -c "cat > $file.new && mv $file.new $file"
}
scenario /root/package-test/scenario.yml "${records[@]}"
run_simulator ctrlsim /root/package-test/ctrlsim /root/package-test/scenario.yml /root/package-test/port
port=$(step cat /root/package-test/port)

# How often a text is among the service's journal entries after a cursor.
count_after() {  # cursor text
  inside journalctl --after-cursor "$1" -t Tidewatch -o cat --no-pager 2>/dev/null | grep -cF "$2" || true
}
all_forwarded() {  # cursor
  local record
  for record in "${records[@]}"; do [ "$(count_after "$1" "$(cut -d, -f7 <<<"$record")")" -ge 1 ] || return 1; done
}

echo "== the administrator's steps"
write_server_settings "$port" admin "$password"
if printf '%s\n' "$password" | inside grep -qF -f - /etc/tidewatch/server.yml; then
  die "server.yml holds the password in the clear"
fi
expect_mode /etc/tidewatch/server.yml "600 root root"
result=$(step /usr/sbin/tidewatch -testconnection /etc/tidewatch/server.yml)
printf '%s\n' "$result"
case $result in *'"status":"success"'*) ;; *) die "-testconnection did not succeed" ;; esac
verify_clean "after -password and -testconnection"
cursor=$(journal_cursor)
[ -n "$cursor" ] || die "no journal cursor"
step /usr/sbin/tidewatch -install
expect_unit enabled inactive
verify_clean "after -install"
step systemctl start tidewatch.service
wait_for 60 all_forwarded "$cursor" ||
  die "the simulator's records are not in the journal: $(inside journalctl --after-cursor "$cursor" -t Tidewatch --no-pager 2>&1)"
inside journalctl --after-cursor "$cursor" -t Tidewatch -x --no-pager | grep "Package test power supply 1 failed" >/dev/null
last_cycle() { inside systemctl status tidewatch.service --no-pager | grep "Last cycle .*records\? forwarded" >/dev/null; }
wait_for 30 last_cycle || die "systemctl status shows no last cycle: $(inside systemctl status tidewatch.service --no-pager 2>&1)"
inside systemctl status tidewatch.service --no-pager | grep "Last cycle"
[ "$(step systemctl show -P ExecStart tidewatch.service | grep -o 'path=[^ ;]*')" = path=/usr/sbin/tidewatch ] ||
  die "the service does not run /usr/sbin/tidewatch"
inside test -s /var/lib/tidewatch/known_hosts || die "no /var/lib/tidewatch/known_hosts after a cycle"
# The metrics in the service's own folder, and a link to them where node_exporter reads
# (this machine's copy has node_exporter's folder).
wait_for 30 inside test -s /var/lib/tidewatch-metrics/tidewatch.prom || die "no metrics file after a cycle"
expect_mode /var/lib/tidewatch-metrics "755 root root"
expect_mode /var/lib/tidewatch-metrics/tidewatch.prom "644 root root"
if inside test -d /var/lib/prometheus/node-exporter; then
  [ "$(inside readlink /var/lib/prometheus/node-exporter/tidewatch.prom)" = /var/lib/tidewatch-metrics/tidewatch.prom ] ||
    die "node_exporter's folder has no link to the metrics file"
fi
verify_clean "with the service running"

echo "== -uninstall and -install again"
step /usr/sbin/tidewatch -uninstall
expect_unit disabled inactive
! inside test -e /etc/systemd/system/tidewatch.service.d/tidewatch.conf || die "-uninstall left the drop-in"
! inside test -L /var/lib/prometheus/node-exporter/tidewatch.prom || die "-uninstall left the metrics link"
# The stopped service has written its log where the packaged log.yml says.
wait_for 30 inside test -s /var/log/tidewatch/monitor.txt || die "no /var/log/tidewatch/monitor.txt"
verify_clean "after -uninstall"
step journalctl --list-catalog | grep Tidewatch >/dev/null || die "-uninstall took the package's journal catalog"
step /usr/sbin/tidewatch -install
step systemctl start tidewatch.service
verify_clean "after -install again"

echo "== brindle and cockpit-tidewatch beside it"
copy_apt_get install -y -q --no-install-recommends "$(package brindle)" "$(package cockpit-tidewatch)"
verify_clean "after installing brindle and cockpit-tidewatch" "${names[@]}"
# The page was written with the installed paths: brindle-headless and the metrics file.
page=$(inside cat /usr/share/cockpit/tidewatch/tidewatch.js)
! grep -q '@[A-Z_]*@' <<<"$page" || die "tidewatch.js holds a path left unwritten: $(grep '@[A-Z_]*@' <<<"$page")"
grep -qF '"/var/lib/tidewatch-metrics/tidewatch.prom"' <<<"$page" || die "tidewatch.js does not name the metrics file"
expect_unit enabled active

echo "== apt-get remove"
copy_apt_get remove -y -q "${names[@]}"
! inside test -e /etc/systemd/system/multi-user.target.wants/tidewatch.service || die "the unit's link is left"
[ "$(inside systemctl show -P LoadState tidewatch.service)" = not-found ] || die "systemd still knows the unit"
! inside pgrep -x tidewatch >/dev/null || die "a tidewatch process runs after the removal"
inside test -e /etc/tidewatch/server.yml || die "the removal took the settings (only a purge may)"
inside test -e /var/lib/tidewatch/known_hosts || die "the removal took the state (only a purge may)"
! inside test -L /var/lib/prometheus/node-exporter/tidewatch.prom || die "the removal left the metrics link"

echo "== every file the programs can create, then apt-get purge"
# The files that the programs write or read, as this test knows them; the package's
# postrm lists what a purge removes, and every file of either list is made here first,
# with a save temporary beside it (.<name>.XXXXXX, as an interrupted atomic write leaves
# it), so that the purge must find each one.
known_created=(
  /etc/tidewatch/server.yml /etc/tidewatch/command.yml /etc/tidewatch/log.yml /etc/tidewatch/ssh_algorithms.yml
  /etc/tidewatch/brindle.yml /etc/tidewatch/secret.yml /etc/tidewatch/metrics.yml
  /etc/tidewatch/log.yml.dpkg-old /etc/tidewatch/command.yml.dpkg-old
  /var/lib/tidewatch/command.yml /var/lib/tidewatch/known_hosts
  /etc/systemd/system/tidewatch.service.d/tidewatch.conf
  /var/log/tidewatch/monitor.txt /var/log/tidewatch/monitor.1.txt
  /var/lib/prometheus/node-exporter/tidewatch.prom
  /var/lib/tidewatch/health.yml /var/lib/tidewatch-metrics/tidewatch.prom
)
postrm=$root/postrm
dpkg-deb --ctrl-tarfile "$(deb_of tidewatch)" | tar -xO ./postrm >"$postrm" || die "the package has no postrm"
mapfile -t purge_list < <(sed -n "/^created_files='\$/,/^'\$/p" "$postrm" | grep -v "'")
[ "${#purge_list[@]}" -gt 0 ] || die "the postrm lists no created files"
for file in "${known_created[@]}"; do
  [[ $file == /var/log/* ]] && continue # the log folder goes whole
  printf '%s\n' "${purge_list[@]}" | grep -qxF "$file" || die "the postrm's purge list does not name $file"
done
created=()
for path in "${purge_list[@]}" "${known_created[@]}"; do
  temporary=$(dirname "$path")/.$(basename "$path").Ab12Cd
  step sh -c 'mkdir -p "$(dirname "$1")" && echo "made before the purge" > "$1" && echo partial > "$2"' sh \
    "$path" "$temporary"
  created+=("$path" "$temporary")
done
# A save temporary that is a link out of the settings folder goes, what it names stays.
step sh -c 'mkdir -p /srv/purge-outside && echo outside > /srv/purge-outside/kept &&
  ln -sfn /srv/purge-outside/kept /etc/tidewatch/.server.yml.Lk12Ab'
created+=(/etc/tidewatch/.server.yml.Lk12Ab)
copy_apt_get purge -y -q "${names[@]}"
for path in "${created[@]}"; do
  ! inside test -e "$path" -o -L "$path" || die "the purge left $path"
done
inside test -f /srv/purge-outside/kept || die "the purge removed a file the settings folder linked to"
ours=(
  /etc/tidewatch /var/lib/tidewatch /var/lib/tidewatch-metrics /var/log/tidewatch /etc/systemd/system/tidewatch.service.d
  /usr/sbin/tidewatch /usr/sbin/brindle /usr/sbin/brindle-headless /usr/share/tidewatch
  /usr/lib/systemd/system/tidewatch.service /etc/systemd/system/multi-user.target.wants/tidewatch.service
  /usr/lib/systemd/catalog/tidewatch.catalog /usr/share/polkit-1/actions/org.tidewatch.brindle.policy
  /usr/share/applications/tidewatch-brindle.desktop /usr/share/applications/tidewatch-brindle-initialize.desktop
  /usr/share/man/man8/tidewatch.8.gz /usr/share/man/man8/brindle.8.gz /usr/share/man/man8/brindle-headless.8.gz
  /usr/share/cockpit/tidewatch /usr/share/doc/tidewatch /usr/share/doc/brindle /usr/share/doc/cockpit-tidewatch
  /usr/share/lintian/overrides/brindle /opt/tidewatch
)
for path in "${ours[@]}"; do
  ! inside test -e "$path" -o -L "$path" || die "the purge left $path"
done
# Whatever else was made: no name of ours is left anywhere the system wrote.
left=$(find "$root/upper" \( -iname '*tidewatch*' -o -iname '*brindle*' \) ! -path "$root/upper/root/package-test*" -print)
[ -z "$left" ] || die "the purge left: $left"
for name in "${names[@]}"; do
  [ -z "$(inside dpkg-query -W -f='${Status}' "$name" 2>/dev/null)" ] || die "dpkg still lists $name"
done

echo "== the purge with /etc/tidewatch a link"
# The package's postrm on its own: the link goes, nothing that it names (the settings
# and a save temporary there) is removed.
cp "$postrm" "$system/root/package-test/postrm"
step sh -c 'mkdir -p /srv/purge-outside/conf &&
  echo outside > /srv/purge-outside/conf/server.yml && echo outside > /srv/purge-outside/conf/.server.yml.Ab12Cd &&
  ln -s /srv/purge-outside/conf /etc/tidewatch'
step sh /root/package-test/postrm purge
for path in /srv/purge-outside/conf/server.yml /srv/purge-outside/conf/.server.yml.Ab12Cd; do
  inside test -f "$path" || die "the purge through /etc/tidewatch as a link removed $path"
done
! inside test -e /etc/tidewatch -o -L /etc/tidewatch || die "the purge left the link /etc/tidewatch"
step rm -rf /srv/purge-outside

echo "== apt-get install again, all three"
copy_apt_get install -y -q --no-install-recommends "$(package tidewatch)" "$(package brindle)" "$(package cockpit-tidewatch)"
check_installed
verify_clean "after installing all three again" "${names[@]}"

echo "== the web console page"
# shellcheck disable=SC2154 # pid1 is boot_copy's
"$here/../browser/test-cockpit-system.sh" run "$pid1" /root/package-test/ctrlsim "$shots"
verify_clean "after the console's test" "${names[@]}"
done_what="the packages install, run, are removed, purged and installed again, the console page works"

if [ -n "$old" ]; then
  # shellcheck source=package_upgrade.sh
  . "$here/package_upgrade.sh"
  check_upgrade_from_release "/root/package-test/old/$(basename "$old")"
  done_what+=", and 1.0.0 is upgraded"
fi

echo "test-package-system (Debian $release): $done_what"
