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

"$here/scripts/deps.sh" --windows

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

# The window's sources can't be linked for Windows here (no Qt for MinGW), but they are compiled
# for errors with the MinGW compiler against the host's Qt headers, so the Win32 code that only
# the window uses (Recycle Bin, Explorer, paths) is checked on every run.
qt_headers=$(qtpaths6 --query QT_INSTALL_HEADERS 2>/dev/null || echo /usr/include/x86_64-linux-gnu/qt6)
if [ -d "$qt_headers/QtWidgets" ]; then
    compiler=$(command -v x86_64-w64-mingw32-g++-posix)
    ls src/*.cpp src/ui/*.cpp | grep -v '_posix\.cpp$' | xargs -P "$jobs" -I{} \
        "$compiler" -std=c++20 -fsyntax-only -Wall -Wextra -Wno-attributes \
        -DUNICODE -D_UNICODE -DNOMINMAX -DWIN32_LEAN_AND_MEAN \
        -DOSTREL_SITE_URL='"-"' -DOSTREL_APPS_URL='"-"' -DOSTREL_FACEBOOK_URL='"-"' \
        -Isrc -I"$deps/include" -I"$qt_headers" -I"$qt_headers/QtCore" -I"$qt_headers/QtGui" \
        -I"$qt_headers/QtWidgets" {}
    echo "Window sources compile for Windows (syntax only)"
fi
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
