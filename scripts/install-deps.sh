#!/usr/bin/env bash
# Installs the Debian packages the project needs, in groups. Without arguments only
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

# Building (the configure step also finds GoogleTest and Google Benchmark, since the
# build folder is shared with the tests) and running the demo: the private systemd it
# boots, pkill, mount and nsenter.
packages=(
  build-essential cmake ninja-build pkg-config g++
  libssh2-1-dev libssl-dev openssl libyaml-cpp-dev libspdlog-dev libfmt-dev
  nlohmann-json3-dev libsystemd-dev systemd libboost-regex-dev libvectorscan-dev
  qt6-base-dev libssh-dev
  # Qt's own Japanese texts (the OK and Cancel buttons of the message boxes).
  qt6-translations-l10n
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  procps util-linux mount
)
tests=(
  openssh-client openssh-server dropbear-bin sshpass python3 iproute2
  # The dialog's tests in an X session (Japanese texts need the CJK fonts).
  xvfb xauth metacity xdotool x11-utils fonts-noto-cjk
  # The layout and lint checks, and the manual pages' check (man --warnings).
  clang-format shellcheck man-db groff-base groff
  # The fleet test ships the journal to a collector with the journal's own tools.
  systemd-journal-remote
  # The metrics file served by node_exporter's textfile collector, and the alert
  # rules checked and unit-tested with promtool; curl scrapes it.
  prometheus-node-exporter prometheus curl
)
package=(dpkg-dev debhelper fakeroot)
gate=(
  "${package[@]}"
  clang-tidy
  # The fuzz targets (libFuzzer); the sanitizer run uses GCC's own runtimes.
  clang libclang-rt-14-dev
  # The package's check, and the booted system it is installed on.
  lintian systemd-container
  # The Debian 13 lane's root file system (scripts/lib/trixie_root.sh).
  mmdebstrap
  # The web console page's test: the console (its web service, its system pages and the
  # bridge), sudo for its administrative access, a real browser and Node.js for the
  # script that drives it (tests/browser).
  cockpit-ws cockpit-system cockpit-bridge sudo chromium nodejs
)
extras=(
  # bench/service_soak.sh's idle controller; scripts/screenshots.sh's pictures.
  socat imagemagick
)

with_gate=false
for argument in "$@"; do
  case $argument in
    --tests) packages+=("${tests[@]}") ;;
    --package) packages+=("${package[@]}") ;;
    --gate)
      packages+=("${gate[@]}")
      with_gate=true
      ;;
    --extras) packages+=("${extras[@]}") ;;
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
