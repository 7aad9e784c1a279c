#!/usr/bin/env bash
# Configures and builds the program and its tests into build/ (or $BUILD_DIR, absolute or
# relative to the source tree).
# The options that make this build what it is are passed every time, so a folder configured
# otherwise earlier (by hand, say with OSTREL_GUI=OFF) becomes the full build again instead of
# silently building less. The compile commands (compile_commands.json) serve
# scripts/check-style.sh and editors.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/lib/build-dir.sh"
build=$(build_dir BUILD_DIR build)
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" \
    -DOSTREL_GUI=ON -DBUILD_TESTING=ON -DOSTREL_FUZZ=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    >/dev/null
cmake --build "$build" -j"$jobs"
