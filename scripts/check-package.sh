#!/usr/bin/env bash
# The package's part of the whole gate (scripts/test.sh --all, whose fast check has
# already checked the manual pages): builds the Debian package (scripts/package.sh), runs
# lintian on it, where any error or warning that is not overridden (with its reason,
# debian/tidewatch.lintian-overrides) fails the check, and installs, uses, removes and
# purges it on a booted throwaway copy of this machine (scripts/test-package-system.sh,
# with the simulator of the build folder), where a real browser also drives its web
# console page (scripts/test-cockpit-system.sh; screenshots in a folder it prints).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
deb=$("$root/scripts/package.sh")
# lintian says that it runs as root, which is how the test command runs.
lintian --fail-on error,warning "$deb" 2> >(grep -v '^running with root privileges is not recommended!$' >&2)
"$root/scripts/test-package-system.sh" "$deb" "$build/tools/ctrlsim/ctrlsim"
