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
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "install-deps: failed to install: ${missing[*]}" >&2
  exit 1
fi
