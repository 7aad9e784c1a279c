#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program with the given arguments.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/deps.sh"
"$here/scripts/build.sh" >&2
exec "$here/${BUILD_DIR:-build}/src/app/OstrelDiskCleaner" "$@"
