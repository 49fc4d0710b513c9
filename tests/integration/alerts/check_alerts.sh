#!/bin/bash
# The shipped alert rules: promtool's syntax check, then its rule unit tests
# (alerts_test.yml), with a series that fires each alert and one that does not.
# Usage: check_alerts.sh <rules file>. Exit 77 (skipped) without promtool, a
# failure under CI=true.
set -euo pipefail
rules=${1:?usage: check_alerts.sh <rules file>}
if ! command -v promtool >/dev/null 2>&1; then
  echo "SKIP: promtool is missing (Debian package prometheus)"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$rules" "$work/tidewatch-alerts.yml"
cp "$(dirname "$0")/alerts_test.yml" "$work/"
promtool check rules "$work/tidewatch-alerts.yml"
cd "$work" && promtool test rules alerts_test.yml
