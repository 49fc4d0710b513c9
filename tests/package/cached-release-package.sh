#!/usr/bin/env bash
# Prints the path of the Debian package of an earlier release, built once from a
# git work tree of its tag and kept in a cache folder keyed by the commit, since a
# release's package never changes. A clone without the tag (a fresh CI clone fetches
# no tags) falls back to the release's commit.
#
#   tests/package/cached-release-package.sh TAG COMMIT
#
# The cache is /var/cache/tidewatch-test/<commit>/ (or $TIDEWATCH_RELEASE_CACHE/<commit>/).
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 TAG COMMIT" >&2; exit 2; }
tag=$1
commit=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
cache=${TIDEWATCH_RELEASE_CACHE:-/var/cache/tidewatch-test}/$commit

if ! revision=$(git -C "$root" rev-parse -q --verify "$tag^{commit}"); then
  revision=$(git -C "$root" rev-parse -q --verify "$commit^{commit}") || {
    echo "cached-release-package.sh: neither $tag nor $commit is in this clone" >&2
    exit 1
  }
fi
[ "$revision" = "$(git -C "$root" rev-parse "$commit^{commit}")" ] || {
  echo "cached-release-package.sh: $tag is $revision, not $commit" >&2
  exit 1
}

mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9
found=$(find "$cache" -maxdepth 1 -name 'tidewatch_*.deb' -print -quit)
if [ -z "$found" ]; then
  tree=$(mktemp -d "$cache/tree-XXXXXX")
  trap 'git -C "$root" worktree remove --force "$tree" >/dev/null 2>&1 || rm -rf "$tree"' EXIT
  git -C "$root" worktree add --detach "$tree" "$revision" >/dev/null 2>&1
  # The release's own package script (it takes the build lock); its output folder is
  # below the cache, so that nothing of it is left in this tree.
  built=$(PACKAGE_DIR="$cache/build" "$tree/scripts/package.sh")
  cp "$built" "$cache/"
  rm -rf "$cache/build"
  found=$cache/$(basename "$built")
fi
echo "$found"
