#!/usr/bin/env bash
# Installs the Debian packages the project needs, in groups (scripts/lib/
# package_groups.sh, which the Debian 13 root is made from too). Without arguments only
# what building and running need (what scripts/demo.sh uses); each argument adds a
# group:
#   --tests   what scripts/test.sh (the fast check) runs beyond that: the SSH servers
#             and clients of the tests, the X session of the dialog's tests, the layout,
#             lint and manual-page checks, the journal shipping of the fleet test
#   --package what scripts/package.sh adds: the Debian package's build tools
#   --gate    what scripts/test.sh --all (the whole gate) adds: the package's group,
#             clang-tidy, clang for the fuzz targets, lintian, the booted copy of the
#             machine, mmdebstrap for the Debian 13 lane's root, the web console,
#             Chromium and the browser test's Node.js modules (npm ci in tests/browser)
#   --extras  what the benchmarks (bench/) and scripts/screenshots.sh add
# Idempotent: installs only what is missing; quiet unless something fails.
set -euo pipefail

usage() {
  echo "usage: scripts/install-deps.sh [--tests] [--package] [--gate] [--extras]" >&2
  exit 2
}

# shellcheck source=lib/package_groups.sh
. "$(dirname "$0")/lib/package_groups.sh"
packages=("${package_group_build[@]}")

with_gate=false
for argument in "$@"; do
  case $argument in
    --tests) packages+=("${package_group_tests[@]}") ;;
    --package) packages+=("${package_group_package[@]}") ;;
    --gate)
      packages+=("${package_group_gate[@]}")
      with_gate=true
      ;;
    --extras) packages+=("${package_group_extras[@]}") ;;
    *) usage ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Debian's nodejs comes without npm; a Node.js that brings its own npm needs none.
if $with_gate && ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
if [ ${#missing[@]} -gt 0 ]; then
  if ! { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "install-deps: failed to install: ${missing[*]}" >&2
    exit 1
  fi
fi

$with_gate || exit 0
# The browser test's Node.js packages, exactly as package-lock.json lists them (again
# only when the lock file changed). puppeteer-core drives Debian's Chromium and never
# downloads a browser of its own.
browser=$(cd "$(dirname "$0")/../tests/browser" && pwd)
if ! cmp -s "$browser/package-lock.json" "$browser/node_modules/.installed-lock.json"; then
  if ! (cd "$browser" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error) >"$log" 2>&1; then
    cat "$log" >&2
    echo "install-deps: npm ci in tests/browser failed" >&2
    exit 1
  fi
  cp "$browser/package-lock.json" "$browser/node_modules/.installed-lock.json"
fi
