#!/usr/bin/env bash
# Installs what is missing, builds (scripts/build.sh: build/ or $BUILD_DIR), and starts the
# program with the given arguments.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/lib/build-dir.sh"
"$here/scripts/deps.sh"
"$here/scripts/build.sh" >&2
exec "$(build_dir BUILD_DIR build)/src/app/OstrelDiskCleaner" "$@"
