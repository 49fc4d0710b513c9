# shellcheck shell=bash disable=SC2034 # the groups are the sourcing scripts' to use
# The Debian packages the project needs, in groups: the one list that
# scripts/install-deps.sh installs on this machine and scripts/lib/debian13_root.sh
# makes the Debian 13 root from (the names are the same in both releases). Sourced.

# Building (the configure step also finds GoogleTest and Google Benchmark, since the
# build folder is shared with the tests) and running the demo: the private systemd it
# boots, pkill, mount and nsenter.
package_group_build=(
  build-essential cmake ninja-build pkg-config g++
  libssh2-1-dev libssl-dev openssl libyaml-cpp-dev libspdlog-dev libfmt-dev
  nlohmann-json3-dev libsystemd-dev systemd libboost-regex-dev libvectorscan-dev
  qt6-base-dev libssh-dev
  # Qt's own Japanese texts (the OK and Cancel buttons of the message boxes).
  qt6-translations-l10n
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  procps util-linux mount
)
# What scripts/test.sh (the fast check) runs beyond that.
package_group_tests=(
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
# What scripts/package.sh adds: the Debian package's build tools.
package_group_package=(dpkg-dev debhelper fakeroot)
# What scripts/test.sh --all (the whole gate) adds on this machine.
package_group_gate=(
  "${package_group_package[@]}"
  clang-tidy
  # The fuzz targets (libFuzzer); the sanitizer run uses GCC's own runtimes.
  clang libclang-rt-14-dev
  # The package's check, and the booted system it is installed on.
  lintian systemd-container
  # The Debian 13 lane's root file system (scripts/lib/debian13_root.sh).
  mmdebstrap
  # The web console page's test: the console (its web service, its system pages and the
  # bridge), sudo for its administrative access, a real browser and Node.js for the
  # script that drives it (tests/browser).
  cockpit-ws cockpit-system cockpit-bridge sudo chromium nodejs
)
# What the benchmarks (bench/) and scripts/screenshots.sh add.
package_group_extras=(
  # bench/service_soak.sh's idle controller; scripts/screenshots.sh's pictures.
  socat imagemagick
)
# The Debian 13 root holds the build, tests and package groups and, as a booted
# system of its own, what a Debian 12 machine that runs the gate has already: systemd
# as init and the system's bus; ccache for its builds, git for the package's build,
# lintian for its check; the web console with sudo and passwd (the page's test and its
# administrator account). The browser that drives the page is this machine's.
package_group_debian13_root=(
  systemd-sysv dbus ccache git lintian
  cockpit-bridge cockpit-ws cockpit-system sudo passwd
)
