#!/usr/bin/env bash
# Builds the Debian packages (tidewatch, brindle, cockpit-tidewatch and the -dbgsym
# packages of the first two) into build-package/debs/ (or $PACKAGE_DIR/debs/) with
# dpkg-buildpackage and debian/, from a clean copy of the tree: the files git tracks
# or would track, never a build folder. Prints the path of each package, one a line.
#
# debian/ describes the Debian 12 build (version +deb12). Run on a later Debian release
# (Debian 13: `scripts/lib/debian13_root.sh package`), the copy is adapted to it: a
# changelog entry for the rebuild, version +deb<release>, which sorts above +deb12 so
# that a system moving up a release upgrades, and the unit in /usr/lib/systemd/system,
# where that release's debhelper looks for it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${PACKAGE_DIR:-$root/build-package}
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
release=$(. /etc/os-release && printf '%s' "${VERSION_ID:-}")
codename=$(. /etc/os-release && printf '%s' "${VERSION_CODENAME:-}")
rebuild=false
if [ -n "$release" ] && [ "$release" != 12 ] && [[ $version == *+deb12 ]]; then
  rebuild=true
  version=${version%+deb12}+deb$release
fi
# A fixed folder, so that a compiler cache finds the same paths in every run; below
# the output folder rather than in /tmp, where another user could plant a link at a
# fixed name for this root-run script to follow.
work=$out/work
src=$work/tidewatch-$version

mkdir -p "$out"
exec 9>"$out/package.lock"
flock 9
rm -rf "$work"
mkdir -p "$src"
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
  xargs -0 -I{} sh -c 'test -e "$1" && printf "%s\0" "$1"' sh {} |
  tar --null -T - -cf -) | tar -xf - -C "$src"

if $rebuild; then
  changelog=$src/debian/changelog
  {
    printf 'tidewatch (%s) %s; urgency=medium\n\n' "$version" "$codename"
    printf '  * Rebuilt for Debian %s.\n\n' "$release"
    printf ' -- %s  %s\n\n' "$(dpkg-parsechangelog -l "$changelog" -S Maintainer)" "$(date -R)"
    cat "$changelog"
  } >"$changelog.new"
  mv "$changelog.new" "$changelog"
  sed -i 's|^\(usr/lib/systemd/system/tidewatch\.service\) lib/systemd/system/$|\1|' "$src/debian/tidewatch.install"
  grep -qx 'usr/lib/systemd/system/tidewatch.service' "$src/debian/tidewatch.install" ||
    { echo "package.sh: debian/tidewatch.install names the unit in an unexpected way" >&2; exit 1; }
fi

# Where ccache is installed the package's compilations use it too (CMake takes the
# launcher from the environment), with paths taken relative to the fixed work folder.
# debhelper points HOME at a folder of its own, which would hide a compiler cache
# kept below the caller's home, so the cache's folder is named outright.
if [ -z "${TIDEWATCH_NO_CCACHE:-}" ] && command -v ccache >/dev/null 2>&1; then
  if [ -z "${CCACHE_DIR:-}" ]; then
    CCACHE_DIR=$(ccache -k cache_dir)
  fi
  CMAKE_CXX_COMPILER_LAUNCHER=ccache
  CCACHE_BASEDIR=$work
  export CCACHE_DIR CMAKE_CXX_COMPILER_LAUNCHER CCACHE_BASEDIR
fi

log=$work/build.log
# Compilations take the machine's build lock, as scripts/build.sh does.
if ! (cd "$src" && flock /tmp/tidewatch-build.lock dpkg-buildpackage -b -us -uc -jauto) >"$log" 2>&1; then
  tail -n 60 "$log" >&2
  echo "package.sh: dpkg-buildpackage failed (whole log: $log)" >&2
  exit 1
fi
# Only this build's packages in the folder, so that it can be handed on whole.
debs=$out/debs
rm -rf "$debs"
mkdir -p "$debs"
changes=$(find "$work" -maxdepth 1 -name "tidewatch_${version}_*.changes" -print -quit)
[ -n "$changes" ] || { echo "package.sh: dpkg-buildpackage wrote no .changes file" >&2; exit 1; }
# The .changes file lists what the build made.
sed -n '/^Files:/,/^[^ ]/p' "$changes" | awk 'NF == 5 && $5 ~ /\.deb$/ { print $5 }' | while read -r deb; do
  cp "$work/$deb" "$debs/"
  echo "$debs/$deb"
done
rm -rf "$src"
