#!/usr/bin/env bash
# The Debian 13 package's part of the whole gate: the packages built in the Debian 13
# root (scripts/lib/debian13_root.sh package: scripts/package.sh there, version
# +deb13) into build-package-debian13/debs/ (or $PACKAGE_DIR/debs/), lintian of Debian
# 13 on them in that root, where any error or warning that is not overridden (with its
# reason, debian/*.lintian-overrides) fails the check, and tests/package/test-package-system.sh
# on a booted throwaway copy of that root with the simulator built there (in the
# Debian 13 lane's build folder, build-debian13/ or $DEBIAN13_BUILD_DIR), the web
# console page included (Debian 13's console in the copy, this machine's browser). The
# upgrade from 1.0.0 is left out (1.0.0 was built for Debian 12 only).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/.." && pwd)
out=${PACKAGE_DIR:-$src/build-package-debian13}
build=${DEBIAN13_BUILD_DIR:-$src/build-debian13}

# shellcheck source=lib/debian13_root.sh
. "$here/lib/debian13_root.sh"

lower=$(debian13_root)
mapfile -t debs < <(debian13_package "$src" "$out")
[ "${#debs[@]}" -gt 0 ] || { echo "check-package-debian13: no package was built" >&2; exit 1; }
# A system moving from Debian 12 to 13 upgrades to these packages only if their version
# sorts above the Debian 12 build's.
version=$(dpkg-deb -f "$out/debs/tidewatch_"*.deb Version)
version12=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
dpkg --compare-versions "$version" gt "$version12" ||
  { echo "check-package-debian13: $version does not sort above the Debian 12 package's $version12" >&2; exit 1; }
# lintian says that it runs as root, which is how the test command runs.
debian13_run --bind-ro "$out/debs" lintian --fail-on error,warning "${debs[@]}" \
  2> >(grep -v '^running with root privileges is not recommended!$' >&2)
# The simulator as the lane builds it (the same configuration, so that the two share
# the build folder; the build lock keeps them apart).
BUILD_TARGETS=ctrlsim debian13_build "$src" "$build" \
  -DCMAKE_BUILD_TYPE=Release -DTIDEWATCH_BUILD_TESTS=ON -DTIDEWATCH_BUILD_BENCH=OFF
"$here/../tests/package/test-package-system.sh" --root "$lower" --no-upgrade "$out/debs" "$build/tools/ctrlsim/ctrlsim"
