#!/usr/bin/env bash
# The package's part of the whole gate (scripts/test.sh --all, whose fast check has
# already checked the manual pages): runs the tidewatch package's maintainer scripts on
# scratch roots first (tests/package/test-maintainer-scripts.sh, seconds), builds the
# Debian packages (scripts/package.sh), runs lintian on them, where any error or warning
# that is not overridden (with its reason, debian/*.lintian-overrides) fails the check, and installs, uses, removes, purges and
# upgrades to them from 1.0.0 on a booted throwaway copy of this machine
# (tests/package/test-package-system.sh, with the simulator of the build folder), where a real
# browser also drives the web console page (tests/browser/test-cockpit-system.sh; screenshots
# in a folder it prints).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/tests/package/test-maintainer-scripts.sh"
mapfile -t debs < <("$root/scripts/package.sh")
[ "${#debs[@]}" -gt 0 ] || { echo "check-package: no package was built" >&2; exit 1; }
# lintian says that it runs as root, which is how the test command runs.
lintian --fail-on error,warning "${debs[@]}" 2> >(grep -v '^running with root privileges is not recommended!$' >&2)
"$root/tests/package/test-package-system.sh" "$(dirname "${debs[0]}")" "$build/tools/ctrlsim/ctrlsim"
