#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run the demo.
# Idempotent; quiet unless something fails.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config g++
  libssh2-1-dev libssl-dev openssl libyaml-cpp-dev libspdlog-dev libfmt-dev
  nlohmann-json3-dev libsystemd-dev systemd libboost-regex-dev libvectorscan-dev
  qt6-base-dev libssh-dev
  # Qt's own Japanese texts (the OK and Cancel buttons of the message boxes).
  qt6-translations-l10n
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  openssh-client openssh-server dropbear-bin sshpass socat procps iproute2 util-linux mount python3
  clang libclang-rt-14-dev xvfb xauth
  # The layout and lint checks of the test command.
  clang-format clang-tidy shellcheck
  fonts-noto-cjk metacity xdotool x11-utils imagemagick
  # The Debian package, its check (lintian), the manual pages' check and the booted
  # system that the package is installed on.
  dpkg-dev debhelper fakeroot lintian man-db groff-base groff systemd-container
  # The fleet test ships the journal to a collector with the journal's own tools.
  systemd-journal-remote
  # The web console page's test: the console (its web service, its system pages and the
  # bridge), sudo for its administrative access, a real browser and Node.js for the
  # script that drives it (tests/browser).
  cockpit-ws cockpit-system cockpit-bridge sudo chromium nodejs
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Debian's nodejs comes without npm; a Node.js that brings its own npm needs none.
command -v npm >/dev/null 2>&1 || missing+=(npm)

log=$(mktemp)
trap 'rm -f "$log"' EXIT
if [ ${#missing[@]} -gt 0 ]; then
  if ! { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "install-deps: failed to install: ${missing[*]}" >&2
    exit 1
  fi
fi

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
