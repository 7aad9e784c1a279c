#!/usr/bin/env bash
# Installs what is missing, builds (scripts/build.sh: build/ or $BUILD_DIR), and runs every test.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/lib/build-dir.sh"
"$here/scripts/deps.sh"
"$here/scripts/build.sh"
cd "$(build_dir BUILD_DIR build)"
ctest --output-on-failure -j"$jobs"
