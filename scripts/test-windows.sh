#!/usr/bin/env bash
# Cross-builds every Qt-free target for 64-bit Windows with MinGW-w64 and runs the tests under
# Wine, in a private Wine prefix that is thrown away afterwards.
#
#   scripts/test-windows.sh            # build into build-mingw/ (or $WIN_BUILD_DIR) and test
#
# GoogleTest is built for Windows from Debian's googletest sources with the same toolchain, and
# nlohmann/json (header-only) is copied next to it, into <build>/win-deps.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

"$here/scripts/deps.sh" g++-mingw-w64-x86-64-posix wine wine64

build=${WIN_BUILD_DIR:-build-mingw}
case "$build" in /*) ;; *) build="$here/$build" ;; esac
deps="$build/win-deps"
toolchain="$here/cmake/mingw-w64.cmake"
jobs=$(nproc)
start=$(date +%s)

# Windows build of GoogleTest, made once per build folder.
gtest_src=/usr/src/googletest
if [ ! -f "$deps/lib/cmake/GTest/GTestConfig.cmake" ]; then
    cmake -S "$gtest_src" -B "$build/gtest-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps" -DBUILD_GMOCK=OFF >/dev/null
    cmake --build "$build/gtest-build" -j"$jobs" >/dev/null
    cmake --install "$build/gtest-build" >/dev/null
fi
# nlohmann/json: its package files locate the headers relative to themselves.
if [ ! -f "$deps/share/cmake/nlohmann_json/nlohmann_jsonConfig.cmake" ]; then
    mkdir -p "$deps/include" "$deps/share/cmake"
    cp -r /usr/include/nlohmann "$deps/include/"
    cp -r /usr/share/cmake/nlohmann_json "$deps/share/cmake/"
fi

cmake -S "$here" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DOSTREL_WIN_PREFIX="$deps" \
    -DCMAKE_BUILD_TYPE=Release -DOSTREL_GUI=OFF >/dev/null
cmake --build "$build" -j"$jobs"
built=$(date +%s)

# A private Wine prefix: nothing from the user's ~/.wine is read or changed.
tmp=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-wine.XXXXXX")
export WINEPREFIX="$tmp/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
    wineserver -k 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT
wineboot -i >/dev/null 2>&1
wineserver -w

status=0
(cd "$build" && ctest --output-on-failure -j"$jobs") || status=$?
echo "Windows build $((built - start)) s, tests under Wine $(($(date +%s) - built)) s"
exit $status
