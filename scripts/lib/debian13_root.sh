#!/usr/bin/env bash
# A Debian 13 (trixie) root file system with what building the project and running its
# suite need, made once with mmdebstrap and kept in a cache folder outside the clone,
# and the means to build and run in it. Run it, or source it for its functions.
#
#   debian13_root.sh root                       makes the root unless it exists; prints
#                                             its path
#   debian13_root.sh run [--bind[-ro] DIR]... CMD...
#                                             runs CMD in the root (its writes go to a
#                                             throwaway overlay; each DIR bound at its
#                                             own path)
#   debian13_root.sh build SRC BUILD_DIR [cmake arguments]
#                                             scripts/build.sh of the clone SRC in the
#                                             root, into BUILD_DIR (both bound at their
#                                             own paths), holding the build lock;
#                                             BUILD_TARGETS as for scripts/build.sh
#   debian13_root.sh package SRC OUT_DIR        scripts/package.sh of SRC in the root,
#                                             the package into OUT_DIR, holding the
#                                             build lock
#
# The root's folder is named after a hash of the package list and of the recipe's
# version (below): a changed list makes a new root, an unchanged one reuses the old.
# It is made under a temporary name and renamed only once complete, so a half-made
# root is never used (a later call removes it). A root is never written once made:
# debian13_run and the booted copy (booted_copy.sh) lay a throwaway overlay over it.
#
# The packages come from the Debian mirror that this machine's own APT sources name
# (TIDEWATCH_DEBIAN_MIRROR overrides it). TIDEWATCH_CACHE (default
# /var/cache/tidewatch) holds the roots, and the compiler cache of the builds in them.

debian13_cache=${TIDEWATCH_CACHE:-/var/cache/tidewatch}
# Raise it when the recipe changes in a way the package list does not show.
debian13_recipe_version=1

# shellcheck source=package_groups.sh
. "$(dirname "${BASH_SOURCE[0]}")/package_groups.sh"
debian13_packages=("${package_group_build[@]}" "${package_group_tests[@]}" "${package_group_package[@]}"
                 "${package_group_debian13_root[@]}")

debian13_fail() {
  echo "debian13_root: $*" >&2
  return 1
}

# The URI of the Debian archive in this machine's APT sources: the source that serves
# this machine's own release (deb822 .sources files or one-line .list files).
debian13_mirror() {
  if [ -n "${TIDEWATCH_DEBIAN_MIRROR:-}" ]; then
    printf '%s\n' "$TIDEWATCH_DEBIAN_MIRROR"
    return
  fi
  local codename uri
  codename=$(. /etc/os-release && printf '%s' "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || debian13_fail "no VERSION_CODENAME in /etc/os-release" || return
  uri=$(
    shopt -s nullglob
    for file in /etc/apt/sources.list.d/*.sources; do
      awk -v want="$codename" '
        function flush() { if (uris != "" && (" " suites " ") ~ (" " want " ")) { split(uris, u, " "); print u[1]; exit } uris = ""; suites = "" }
        /^[[:space:]]*$/ { flush(); next }
        /^URIs:/ { $1 = ""; uris = $0 }
        /^Suites:/ { $1 = ""; suites = $0 }
        END { flush() }' "$file"
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$file" ] || continue
      awk -v want="$codename" '$1 == "deb" {
        line = $0; gsub(/\[[^]]*\]/, "", line); split(line, f)
        if (f[3] == want) { print f[2]; exit } }' "$file"
    done
  )
  uri=${uri%%$'\n'*}
  [ -n "$uri" ] || debian13_fail "no APT source for $codename on this machine (set TIDEWATCH_DEBIAN_MIRROR)" || return
  printf '%s\n' "$uri"
}

debian13_root_path() {
  local hash
  hash=$(printf '%s\n' "$debian13_recipe_version" "${debian13_packages[@]}" |
    sha256sum | cut -c1-16)
  printf '%s/trixie-%s\n' "$debian13_cache" "$hash"
}

# Makes the root unless it exists, one maker at a time; prints its path.
debian13_root() {
  local root partial mirror status=0 start=$SECONDS
  root=$(debian13_root_path)
  mkdir -p "$debian13_cache"
  (
    flock 9
    [ -d "$root" ] && exit 0
    # What an interrupted maker left; it may have left /proc or /sys mounted there,
    # which rm must not follow.
    local stale
    for stale in "$root".partial-*; do
      [ -e "$stale" ] || continue
      umount -R -l "$stale/proc" "$stale/sys" "$stale/dev" 2>/dev/null || true
      rm -rf --one-file-system "$stale"
    done
    partial=$root.partial-$$
    mirror=$(debian13_mirror) || exit 1
    echo "debian13_root: making $root from $mirror" >&2
    if ! mmdebstrap --variant=apt --mode=root --quiet \
      --include="$(IFS=,; echo "${debian13_packages[*]}")" \
      trixie "$partial" "$mirror" >"$debian13_cache/trixie-make.log" 2>&1; then
      cat "$debian13_cache/trixie-make.log" >&2
      rm -rf --one-file-system "$partial"
      debian13_fail "mmdebstrap failed" || exit
    fi
    mv "$partial" "$root"
    echo "debian13_root: made in $((SECONDS - start)) s" >&2
  ) 9>"$debian13_cache/trixie.lock" || status=$?
  [ "$status" -eq 0 ] || return "$status"
  printf '%s\n' "$root"
}

# debian13_run [--bind DIR | --bind-ro DIR]... CMD...: CMD in the root under a throwaway
# overlay (in memory; it also holds the bound folders' mount points), with no network
# but loopback; each DIR bound at the same path.
debian13_run() {
  local root binds=()
  root=$(debian13_root) || return
  while :; do
    case ${1:-} in
      --bind) binds+=("--bind=$2") ;;
      --bind-ro) binds+=("--bind-ro=$2") ;;
      *) break ;;
    esac
    shift 2
  done
  # In a mount namespace of its own with a tmpfs on /run, where systemd-nspawn keeps
  # its locks and propagation folders (and removes them afterwards, which it refuses
  # to do on a disk's file system).
  unshare --mount --propagation private sh -c 'mount -t tmpfs -o mode=755 tmpfs /run && exec "$@"' sh \
    systemd-nspawn --directory="$root" --volatile=overlay --register=no --keep-unit --quiet \
      --pipe --private-network --resolv-conf=off --timezone=off --link-journal=no \
      --tmpfs=/tmp --setenv=LC_ALL=C.UTF-8 "${binds[@]}" -- "$@"
}

# debian13_build SRC BUILD_DIR [cmake arguments]: the clone's scripts/build.sh in the
# root, with a compiler cache of its own (GCC 14's objects never mix with the host's).
# The host's build lock is held for the whole build (build.sh's own lock inside never
# waits).
debian13_build() {
  local src build ccache
  src=$(cd "$1" && pwd) || return
  mkdir -p "$2"
  build=$(cd "$2" && pwd)
  shift 2
  ccache=$debian13_cache/trixie-ccache
  mkdir -p "$ccache"
  debian13_root >/dev/null || return
  debian13_holding_build_lock debian13_run --bind "$src" --bind "$build" --bind "$ccache" \
    env BUILD_DIR="$build" BUILD_TARGETS="${BUILD_TARGETS:-}" CCACHE_DIR="$ccache" "$src/scripts/build.sh" "$@"
}

# Runs the command holding this machine's build lock: a build in the root takes the
# lock of the root's own /tmp, which nobody outside sees.
debian13_holding_build_lock() { (flock 9 && "$@") 9>>/tmp/tidewatch-build.lock; }

# debian13_package SRC OUT_DIR: the clone's scripts/package.sh in the root (the hook of
# a Debian 13 package), the package into OUT_DIR. The clone and its git folder (a work
# tree's lies elsewhere) are bound read-only: package.sh asks git for the file list.
debian13_package() {
  local src out git_dir
  src=$(cd "$1" && pwd) || return
  mkdir -p "$2"
  out=$(cd "$2" && pwd)
  git_dir=$(cd "$src" && cd "$(git rev-parse --git-common-dir)" && pwd) || return
  mkdir -p "$debian13_cache/trixie-ccache"
  debian13_root >/dev/null || return
  debian13_holding_build_lock debian13_run --bind-ro "$src" --bind-ro "$git_dir" --bind "$out" \
    --bind "$debian13_cache/trixie-ccache" \
    env PACKAGE_DIR="$out" CCACHE_DIR="$debian13_cache/trixie-ccache" "$src/scripts/package.sh"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  command=${1:-}
  shift || true
  case $command in
    root) debian13_root ;;
    run) debian13_run "$@" ;;
    build)
      [ $# -ge 2 ] || { echo "usage: debian13_root.sh build SRC BUILD_DIR [cmake arguments]" >&2; exit 2; }
      debian13_build "$@"
      ;;
    package)
      [ $# -eq 2 ] || { echo "usage: debian13_root.sh package SRC OUT_DIR" >&2; exit 2; }
      debian13_package "$@"
      ;;
    *)
      echo "usage: debian13_root.sh root | run [--bind DIR]... CMD... | build SRC BUILD_DIR [cmake arguments] | package SRC OUT_DIR" >&2
      exit 2
      ;;
  esac
fi
