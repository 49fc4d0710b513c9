# shellcheck shell=bash
# The upgrade from 1.0.0 (everything in /opt/tidewatch, the unit written by its
# -install) to these packages, in the booted copy of tests/package/test-package-system.sh,
# whose helpers and variables it uses. Source this file there.
#
#   check_upgrade_from_release OLD_PACKAGE
#       purges these packages, installs OLD_PACKAGE (a path inside the copy), lets its
#       service forward a simulator's records; an upgrade whose unpack fails leaves
#       1.0.0 as it was (its files, unit, enabled and running, no record again); then
#       upgrades to these packages and checks that the settings, password, state and
#       log moved, the packaged unit is enabled and running, /opt/tidewatch is gone and
#       the next record is forwarded once and no earlier one again. Last 1.0.0 running
#       without being enabled, with changed conffiles of these packages already there:
#       after the upgrade it runs, not enabled, 1.0.0's conffiles are kept as
#       .dpkg-old, and the purge leaves nothing.
# names, password, records (what all_forwarded looks for) and root (the host's folder
# of the copy) are the sourcing script's.
# shellcheck disable=SC2154,SC2034

check_upgrade_from_release() {  # old-package
  local old_package=$1 folder=/opt/tidewatch work=/root/package-test/upgrade
  echo "== 1.0.0 installed in $folder, forwarding"
  copy_apt_get purge -y -q "${names[@]}"
  ! inside test -e /etc/tidewatch || die "the purge left /etc/tidewatch"
  copy_apt_get install -y -q --no-install-recommends "$old_package"
  [ "$(step dpkg-query -W -f='${Version}' tidewatch)" = 1.0.0 ] || die "1.0.0 is not installed"
  step mkdir -p "$work"
  local -a old_records=(
    "E,Active,SYSTEM,12/16/2026 08:00:03,3,0x0003,Upgrade test memory error corrected,"
    "W,Active,SYSTEM,12/16/2026 08:00:02,2,0x0002,Upgrade test inlet temperature high,"
    "I,Active,SYSTEM,12/16/2026 08:00:01,1,0x0001,Upgrade test system booted,"
  )
  local next_record="I,Active,SYSTEM,12/16/2026 08:00:04,4,0x0004,Upgrade test after the upgrade,"
  scenario "$work/scenario.yml" "${old_records[@]}"
  run_simulator upgrade-ctrlsim /root/package-test/ctrlsim "$work/scenario.yml" "$work/port"
  local port cursor
  port=$(step cat "$work/port")
  write_server_settings "$port" admin "$password" "$folder/bin/tidewatch" "$folder/conf/server.yml"
  # An administrator's change to log.yml, which must survive the move.
  step sed -i 's/^level: .*/level: debug/' "$folder/conf/log.yml"
  cursor=$(journal_cursor)
  step "$folder/bin/tidewatch" -install
  step systemctl start tidewatch.service
  records=("${old_records[@]}")
  wait_for 60 all_forwarded "$cursor" ||
    die "1.0.0 did not forward the records: $(inside journalctl --after-cursor "$cursor" -t Tidewatch --no-pager 2>&1)"
  wait_for 30 last_cycle || die "1.0.0 reports no last cycle"
  local server_sum hosts_sum
  server_sum=$(inside cat "$folder/conf/server.yml" | sha256sum)
  hosts_sum=$(inside cat "$folder/PersistentData/known_hosts" | sha256sum)
  inside test -s "$folder/PersistentData/command.yml" || die "1.0.0 kept no state in PersistentData/command.yml"
  inside test -s "$folder/PersistentData/known_hosts" || die "1.0.0 kept no PersistentData/known_hosts"
  inside grep -q "^ExecStart=\"$folder/bin/tidewatch" /etc/systemd/system/tidewatch.service ||
    die "1.0.0's -install wrote no unit for $folder"

  check_failed_unpack "$cursor"

  echo "== the upgrade to these packages"
  cursor=$(journal_cursor)
  copy_apt_get install -y -q --no-install-recommends "$(package tidewatch)" "$(package brindle)" \
    "$(package cockpit-tidewatch)"
  [ "$(step dpkg-query -W -f='${Version}' tidewatch)" != 1.0.0 ] || die "tidewatch is still 1.0.0"
  ! inside test -e "$folder" -o -L "$folder" || die "$folder is left: $(inside find "$folder" 2>&1)"
  ! inside test -e /etc/systemd/system/tidewatch.service || die "1.0.0's unit is left in /etc/systemd/system"
  expect_unit enabled active
  [ "$(step systemctl show -P ExecStart tidewatch.service | grep -o 'path=[^ ;]*')" = path=/usr/sbin/tidewatch ] ||
    die "the service does not run /usr/sbin/tidewatch after the upgrade"
  expect_mode /etc/tidewatch/server.yml "600 root root"
  [ "$(inside cat /etc/tidewatch/server.yml | sha256sum)" = "$server_sum" ] || die "server.yml changed in the move"
  [ "$(inside cat /var/lib/tidewatch/known_hosts | sha256sum)" = "$hosts_sum" ] || die "known_hosts changed in the move"
  inside test -s /var/lib/tidewatch/command.yml || die "the state did not move to /var/lib/tidewatch"
  inside grep -qx 'level: debug' /etc/tidewatch/log.yml || die "the administrator's log.yml was not kept"
  inside grep -qx 'file: /var/log/tidewatch/monitor' /etc/tidewatch/log.yml ||
    die "log.yml's log path is not /var/log/tidewatch/monitor: $(inside grep '^file:' /etc/tidewatch/log.yml)"
  # The one difference dpkg sees is the administrator's log.yml.
  local changed
  changed=$(inside dpkg -V "${names[@]}" 2>&1 | grep -v ' c /etc/tidewatch/log.yml$' || true)
  [ -z "$changed" ] || die "dpkg -V after the upgrade: $changed"
  wait_for 30 inside test -s /var/log/tidewatch/monitor.txt || die "no log in /var/log/tidewatch after the upgrade"

  echo "== the next record once, no earlier one again"
  scenario "$work/scenario.yml" "$next_record" "${old_records[@]}"
  local marker
  marker=$(cut -d, -f7 <<<"$next_record")
  next_forwarded() { [ "$(count_after "$cursor" "$marker")" -ge 1 ]; }
  wait_for 60 next_forwarded ||
    die "the record after the upgrade is not in the journal: $(inside journalctl --after-cursor "$cursor" -t Tidewatch --no-pager 2>&1)"
  # Two more cycles, then count.
  local status
  next_cycle() { [ "$(inside systemctl show -P StatusText tidewatch.service)" != "$1" ]; }
  status=$(step systemctl show -P StatusText tidewatch.service)
  wait_for 30 next_cycle "$status" || die "the service ran no further cycle"
  status=$(step systemctl show -P StatusText tidewatch.service)
  wait_for 30 next_cycle "$status" || die "the service ran no further cycle"
  [ "$(count_after "$cursor" "$marker")" = 1 ] || die "the record after the upgrade is in the journal $(count_after "$cursor" "$marker") times"
  local record
  for record in "${old_records[@]}"; do
    [ "$(count_after "$cursor" "$(cut -d, -f7 <<<"$record")")" = 0 ] ||
      die "\"$(cut -d, -f7 <<<"$record")\" was forwarded again after the upgrade"
  done
  echo "the upgrade moved 1.0.0's settings, password, state, log and service; the next record came once"

  check_running_not_enabled "$old_package" "$port"
}

# 1.0.0's files, unit and folders as a failed upgrade must leave them: each path with
# its type, mode, owner and link target, the settings' sums, and which of the new
# folders exist. The running service's save temporaries (.<name>.XXXXXX) come and go.
old_release_state() {
  # shellcheck disable=SC2016 # expanded by the inner shell
  inside sh -c 'find /opt/tidewatch /etc/systemd/system/tidewatch.service \
      /etc/systemd/system/multi-user.target.wants/tidewatch.service -printf "%p %y %m %U %l\n" | grep -v "/\.[^/]*$" | sort
    sha256sum /opt/tidewatch/conf/*.yml /etc/systemd/system/tidewatch.service
    for folder in /etc/tidewatch /var/lib/tidewatch /var/log/tidewatch; do
      if [ -e "$folder" ]; then echo "$folder exists"; fi
    done'
}

# An upgrade whose unpack fails (a read-only folder where the new
# /usr/share/tidewatch/server.yml goes; 1.0.0 has no such folder):
# dpkg calls the new postrm with abort-upgrade, which must put back what the preinst
# moved and the unit it retired, enabled and running; the records are not forwarded
# again.
check_failed_unpack() {  # cursor before 1.0.0 forwarded
  local cursor=$1 before after record
  echo "== an upgrade whose unpack fails: 1.0.0 as it was"
  before=$(old_release_state)
  step mkdir /usr/share/tidewatch
  step mount -t tmpfs -o ro,mode=0755 tmpfs /usr/share/tidewatch
  if holding_host_dpkg_lock nsenter -t "$pid1" -a env DEBIAN_FRONTEND=noninteractive dpkg -i "$(package tidewatch)" \
    >"$root/failed-upgrade.log" 2>&1; then
    die "the upgrade went through with /usr/share/tidewatch read-only"
  fi
  step umount /usr/share/tidewatch
  step rmdir /usr/share/tidewatch
  grep -q 'abort-upgrade\|Read-only file system' "$root/failed-upgrade.log" ||
    die "the upgrade did not fail in its unpack: $(cat "$root/failed-upgrade.log")"
  [ "$(step dpkg-query -W -f='${db:Status-Abbrev}${Version}' tidewatch)" = "ii 1.0.0" ] ||
    die "1.0.0 is not installed after the failed upgrade: $(cat "$root/failed-upgrade.log")"
  after=$(old_release_state)
  [ "$before" = "$after" ] ||
    die "the failed upgrade changed 1.0.0: $(diff <(echo "$before") <(echo "$after")) $(cat "$root/failed-upgrade.log")"
  expect_unit enabled active
  wait_for 30 last_cycle || die "1.0.0 ran no cycle after the failed upgrade"
  for record in "${records[@]}"; do
    [ "$(count_after "$cursor" "$(cut -d, -f7 <<<"$record")")" = 1 ] ||
      die "\"$(cut -d, -f7 <<<"$record")\" was forwarded again after the failed upgrade"
  done
}

# 1.0.0 running without being enabled (systemctl disable after its -install), and the
# administrator's own log.yml and command.yml of these packages already in
# /etc/tidewatch: the upgrade starts the packaged unit again without enabling it and
# keeps 1.0.0's conffiles beside the administrator's as .dpkg-old; the purge then
# leaves nothing.
check_running_not_enabled() {  # old-package port
  local old_package=$1 port=$2 folder=/opt/tidewatch path
  echo "== 1.0.0 running but not enabled, changed conffiles already there"
  copy_apt_get purge -y -q "${names[@]}"
  copy_apt_get install -y -q --no-install-recommends "$old_package"
  write_server_settings "$port" admin "$password" "$folder/bin/tidewatch" "$folder/conf/server.yml"
  step "$folder/bin/tidewatch" -install
  step systemctl disable tidewatch.service
  step systemctl start tidewatch.service
  expect_unit disabled active
  step mkdir -m 0700 /etc/tidewatch
  step sh -c "sed 's/^level: .*/level: warning/; s|^file: .*|file: /var/log/tidewatch/monitor|' $folder/conf/log.yml \
    >/etc/tidewatch/log.yml"
  step sh -c "sed 's/\"E,W,I\"/\"E,W\"/' $folder/conf/command.yml >/etc/tidewatch/command.yml"
  if inside cmp -s "$folder/conf/command.yml" /etc/tidewatch/command.yml; then die "command.yml's change did not apply"; fi
  copy_apt_get install -y -q --no-install-recommends -o Dpkg::Options::=--force-confdef \
    -o Dpkg::Options::=--force-confold "$(package tidewatch)" "$(package brindle)" "$(package cockpit-tidewatch)"
  expect_unit disabled active
  [ "$(step systemctl show -P ExecStart tidewatch.service | grep -o 'path=[^ ;]*')" = path=/usr/sbin/tidewatch ] ||
    die "the service does not run /usr/sbin/tidewatch after the upgrade"
  inside grep -qx 'level: warning' /etc/tidewatch/log.yml || die "the administrator's log.yml was not kept"
  for path in /etc/tidewatch/log.yml.dpkg-old /etc/tidewatch/command.yml.dpkg-old; do
    inside test -f "$path" || die "the upgrade kept no $path"
  done
  copy_apt_get purge -y -q "${names[@]}"
  for path in /etc/tidewatch /var/lib/tidewatch /var/log/tidewatch "$folder" /etc/systemd/system/tidewatch.service; do
    ! inside test -e "$path" -o -L "$path" || die "the purge after the upgrade left $path: $(inside find "$path" 2>&1)"
  done
  echo "1.0.0 running but not enabled runs again after the upgrade; the purge after it leaves nothing"
}
