#!/bin/bash
# The dialog's service control against a real systemd: boots the private systemd of
# the system tests, installs small notify units there (run by notify_stand_in) and
# runs service_control_test inside it.
#
# Usage: run_service_control_tests.sh <folder of the two test programs>
# Exit: the test program's, 77 skipped (not root, or tools missing).
set -u -o pipefail

PROGRAMS=$(cd "${1:?usage: run_service_control_tests.sh <folder>}" && pwd)
SKIP=77
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the system tests need root (they boot a private systemd)"
  exit $SKIP
fi
for tool in unshare nsenter systemctl; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is missing"; exit $SKIP; }
done

# shellcheck source=../../scripts/lib/private_systemd.sh
. "$(dirname "$0")/../../scripts/lib/private_systemd.sh"
trap 'teardown' EXIT
trap 'exit 130' INT TERM HUP

boot_private_systemd "$PROGRAMS" || exit 1
STAND_IN=/run/ci/host/notify_stand_in

# unit <name> <ready ms> <exit ms> <stop delay ms> [extra Service lines]
unit() {
  in_ns sh -c 'cat > "/run/systemd/system/$1"' sh "$1" <<EOF2
[Unit]
Description=service control test $1
DefaultDependencies=no

[Service]
Type=notify
ExecStart=$STAND_IN $2 $3 $4
TimeoutStartSec=20
TimeoutStopSec=20
${5:-}
EOF2
}
unit tw-slow-stop.service 0 -1 3000
unit tw-slow-start.service 3000 -1 0
unit tw-exits.service 0 300 0
unit tw-exits-restart.service 0 300 0 $'Restart=on-failure\nRestartSec=5'
in_ns sh -c 'printf "[Unit]\nDefaultDependencies=no\n[Service]\nType=oneshot\nExecStart=/bin/true\n" \
  > /run/systemd/system/tw-probe.service'
in_ns systemctl daemon-reload || exit 1

in_ns /run/ci/host/service_control_test
