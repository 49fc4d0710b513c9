#!/usr/bin/env bash
# The main job: installs what is missing, builds, and runs tidewatch.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
"${BUILD_DIR:-$root/build}/service/tidewatch"
