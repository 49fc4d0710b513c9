#!/usr/bin/env bash
# The tidewatch package's maintainer scripts (debian/tidewatch.*) as dpkg runs them,
# on a scratch root: an overlay of this machine's / (scripts/lib/booted_copy.sh's
# make_copy, in a private mount namespace), one for each case, with the scripts run
# in it by chroot and no systemd (so nothing is stopped or started). Each case lays
# out what it needs (1.0.0's program folder /opt/tidewatch, its unit, planted files),
# runs the scripts with dpkg's arguments and checks the files afterwards:
#  - the hand-over from 1.0.0 is taken only on the upgrade from it and only from
#    root's own folder, never from a place the service can write (its state folder);
#  - the preinst refuses links at 1.0.0's conf/ and PersistentData/ and changes
#    nothing;
#  - the postrm's abort-upgrade (and abort-install) puts 1.0.0 back as it was;
#  - the move, then a purge, leaves nothing (also not a kept .dpkg-old).
# Needs root. Exits non-zero at the first check that fails, saying which.
#
#   tests/package/test-maintainer-scripts.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_root=$(cd "$here/../.." && pwd)
if [ -z "${TIDEWATCH_SCRIPTS_NAMESPACE:-}" ]; then
  exec unshare --mount --propagation private env TIDEWATCH_SCRIPTS_NAMESPACE=1 "$0" "$@"
fi
# shellcheck source=../../scripts/lib/booted_copy.sh
. "$source_root/scripts/lib/booted_copy.sh"

root=        # the current case's folder of make_copy
system=      # its copy of /
folder=/opt/tidewatch
unit=/etc/systemd/system/tidewatch.service
wants=/etc/systemd/system/multi-user.target.wants/tidewatch.service
# 1.0.0's hand-over place in the service's state folder, and the scripts' own.
state_handover=/var/lib/tidewatch/from-opt
handover=/etc/tidewatch/.from-opt
packaged_log='level: info
file: /var/log/tidewatch/monitor'
packaged_command='timeoutSec: 30'

# A fresh scratch root with the scripts in /root/maint; the previous one is dropped.
new_root() {
  end_root
  root=$(mktemp -d /tmp/tidewatch-maint-XXXXXX)
  make_copy "$root"
  system=$root/merged
  mount --rbind /dev "$system/dev"
  mount -t proc proc "$system/proc"
  # No systemd runs there: the scripts then neither stop nor start anything.
  mount -t tmpfs tmpfs "$system/run"
  mkdir -p "$system/root/maint" "$system/lib/systemd/system"
  cp "$source_root"/debian/tidewatch.{preinst,postinst,prerm,postrm} "$system/root/maint/"
  # The packaged unit, as the unpack leaves it, for deb-systemd-helper to enable.
  printf '[Service]\nExecStart=/usr/sbin/tidewatch -service\n[Install]\nWantedBy=multi-user.target\n' \
    >"$system/lib/systemd/system/tidewatch.service"
  put /usr/share/tidewatch/server.yml 'server: ""'
}
end_root() {
  [ -n "$root" ] || return 0
  umount -R "$system/dev" 2>/dev/null || umount -l "$system/dev" 2>/dev/null || true
  end_copy "$root"
  root=
}
trap end_root EXIT

# Runs one maintainer script in the scratch root, with the environment dpkg gives it
# (deb-systemd-helper acts only then); its output goes to $root/output.
maint() {  # script argument...
  local script=$1
  shift
  chroot "$system" env DPKG_MAINTSCRIPT_PACKAGE=tidewatch DPKG_MAINTSCRIPT_NAME="$script" \
    DPKG_MAINTSCRIPT_ARCH="$(dpkg --print-architecture)" sh "/root/maint/tidewatch.$script" "$@" \
    >"$root/output" 2>&1
}
# maint, failing the test with the output when the script fails.
maint_ok() {
  maint "$@" || die "tidewatch.$1 ${*:2} failed: $(cat "$root/output")"
}
# Writes TEXT into the scratch root's PATH (its folder made as needed).
put() {  # path text [owner]
  mkdir -p "$(dirname "$system$1")"
  printf '%s\n' "$2" >"$system$1"
  chown "${3:-root}:" "$system$1"
}
there() { [ -e "$system$1" ] || [ -L "$system$1" ]; }

# 1.0.0 as it was installed, configured and enabled: the program folder with its
# settings, state and log, and the unit its -install wrote with the link that enables it.
old_release() {
  put "$folder/bin/tidewatch" 'program of 1.0.0'
  put "$folder/conf/server.yml" 'server: 127.0.0.1'
  put "$folder/conf/secret.yml" 'secret of 1.0.0'
  put "$folder/conf/log.yml" 'level: debug
file: ../log/monitor'
  put "$folder/conf/command.yml" 'timeoutSec: 60'
  put "$folder/PersistentData/command.yml" 'forwarded: 3'
  put "$folder/PersistentData/known_hosts" '127.0.0.1 ssh-ed25519 AAAA'
  put "$folder/log/monitor.txt" 'a line of the log'
  put "$folder/log/monitor 1.txt" 'a rotated log with a space in its name'
  put "$unit" "[Service]
ExecStart=\"$folder/bin/tidewatch\" -service
[Install]
WantedBy=multi-user.target"
  mkdir -p "$(dirname "$system$wants")"
  ln -s "$unit" "$system$wants"
}

# What a check compares before and after: each path below the given ones with its
# type, mode, owner, link target and the sum of its content.
snapshot() {  # path...
  local path
  for path in "$@"; do
    if ! there "$path"; then
      echo "$path absent"
      continue
    fi
    (cd "$system" && find ".$path" -printf '%p %y %m %U %l ' -exec sh -c \
      'if [ -f "$1" ] && [ ! -L "$1" ]; then md5sum <"$1"; else echo; fi' sh {} \; | sort)
  done
}
old_paths=("$folder" "$unit" "$wants" /etc/tidewatch /var/lib/tidewatch /var/log/tidewatch /srv/shared)

echo "== a hand-over the postinst must not take"
# The configure's previous version, who owns the folder and its files, and whether
# the files are links (to /srv/elsewhere):
#   <case> <configured before> <owner of the folder> <owner of the files> <links>
cases=(
  "fresh-installation - root root no"
  "reconfiguration 1.1.0+deb12 root root no"
  "upgrade-files-are-links 1.0.0 root root yes"
  "upgrade-files-not-root's 1.0.0 root nobody no"
  "upgrade-folder-not-root's 1.0.0 nobody root no"
)
unchanged() {  # case path text
  [ "$(cat "$system$2")" = "$3" ] || die "$1: $2 was changed: $(cat "$system$2")"
}
for case in "${cases[@]}"; do
  read -r name before folder_owner file_owner links <<<"$case"
  [ "$before" = - ] && before=
  echo "-- $name"
  new_root
  put /etc/tidewatch/log.yml "$packaged_log"
  put /etc/tidewatch/command.yml "$packaged_command"
  planted=(log.yml 'level: trace' command.yml 'timeoutSec: 1' service 'enabled
active')
  # The same planted files in the service's state folder (writable by the service)
  # and in the scripts' hand-over folder.
  for place in "$state_handover" "$handover"; do
    mkdir -p "$system$place"
    chown "$folder_owner:" "$system$place"
    for ((i = 0; i < ${#planted[@]}; i += 2)); do
      if [ "$links" = yes ]; then
        put "/srv/elsewhere/${planted[i]}" "${planted[i + 1]}"
        ln -sfn "/srv/elsewhere/${planted[i]}" "$system$place/${planted[i]}"
      else
        put "$place/${planted[i]}" "${planted[i + 1]}" "$file_owner"
      fi
    done
  done
  maint_ok postinst configure "$before"
  unchanged "$name" /etc/tidewatch/log.yml "$packaged_log"
  unchanged "$name" /etc/tidewatch/command.yml "$packaged_command"
  for file in log.yml.dpkg-old command.yml.dpkg-old; do
    ! there "/etc/tidewatch/$file" || die "$name: a planted file became /etc/tidewatch/$file"
  done
  ! there "$wants" || die "$name: the planted service file enabled the unit"
  if [ "$links" = yes ]; then unchanged "$name" /srv/elsewhere/log.yml 'level: trace'; fi
done

echo "== links at 1.0.0's folders: the preinst refuses them, nothing moves"
for link in conf PersistentData; do
  echo "-- $folder/$link a link to a shared folder"
  new_root
  old_release
  mkdir -p "$system/srv/shared"
  cp -a "$system$folder/$link/." "$system/srv/shared/"
  put /srv/shared/unrelated.txt 'a file of the shared folder'
  rm -rf "${system:?}$folder/$link"
  ln -s /srv/shared "$system$folder/$link"
  before=$(snapshot "${old_paths[@]}")
  ! maint preinst upgrade 1.0.0 || die "the preinst accepted $folder/$link as a link"
  grep -q "$folder/$link is a link" "$root/output" || die "the preinst does not say why it stops: $(cat "$root/output")"
  # dpkg's unwinding of a failed preinst.
  maint_ok postrm abort-upgrade 1.0.0
  after=$(snapshot "${old_paths[@]}")
  [ "$before" = "$after" ] || die "the refused upgrade changed: $(diff <(echo "$before") <(echo "$after"))"
done

echo "== a failed upgrade: the postrm's abort-upgrade puts 1.0.0 back"
# The upgrade, and the installation over 1.0.0 removed but not purged.
for action in upgrade install; do
  echo "-- preinst $action 1.0.0, postrm abort-$action 1.0.0"
  new_root
  old_release
  before=$(snapshot "${old_paths[@]}")
  maint_ok preinst "$action" 1.0.0
  there /etc/tidewatch/server.yml || die "the preinst did not move server.yml"
  ! there "$unit" || die "the preinst left 1.0.0's unit"
  maint_ok postrm "abort-$action" 1.0.0
  after=$(snapshot "${old_paths[@]}")
  [ "$before" = "$after" ] || die "abort-$action did not put 1.0.0 back: $(diff <(echo "$before") <(echo "$after"))"
done

echo "== the upgrade with 1.0.0's conffiles kept as .dpkg-old, then the purge"
new_root
old_release
maint_ok preinst upgrade 1.0.0
# The unpack: the packaged conffiles, then (as this root's dpkg does not know them) the
# postinst keeps 1.0.0's differing ones beside them.
put /etc/tidewatch/log.yml "$packaged_log"
put /etc/tidewatch/command.yml "$packaged_command"
rm -rf "${system:?}$folder/bin"
maint_ok postinst configure 1.0.0
for file in /etc/tidewatch/server.yml /etc/tidewatch/secret.yml /var/lib/tidewatch/known_hosts \
  /var/lib/tidewatch/command.yml /var/log/tidewatch/monitor.txt "/var/log/tidewatch/monitor 1.txt" \
  /etc/tidewatch/log.yml.dpkg-old /etc/tidewatch/command.yml.dpkg-old; do
  there "$file" || die "the upgrade did not make $file: $(cat "$root/output")"
done
! there "$folder" || die "the upgrade left $folder: $(cd "$system" && find ".$folder")"
! there "$handover" || die "the upgrade left its hand-over $handover"
[ "$(readlink "$system$wants")" = /lib/systemd/system/tidewatch.service ] ||
  die "the packaged unit of the enabled 1.0.0 is not enabled"
! there "$unit" || die "1.0.0's unit is left"
# A file the programs write there after the upgrade.
put /etc/tidewatch/metrics.yml 'folder: /var/lib/prometheus/node-exporter'
maint_ok postrm purge
for path in /etc/tidewatch /var/lib/tidewatch /var/log/tidewatch; do
  ! there "$path" || die "the purge left $path: $(cd "$system" && find ".$path")"
done

echo "test-maintainer-scripts: the hand-over is taken only from 1.0.0 and root's own folder, links are refused, abort-upgrade restores 1.0.0, the purge after the move leaves nothing"
