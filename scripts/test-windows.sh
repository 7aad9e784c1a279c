#!/usr/bin/env bash
# Cross-builds the program and its tests for 64-bit Windows with MinGW-w64 and Qt 6.4.2 for
# MinGW, and runs them under Wine (with Xvfb for the windows that must show), in a private Wine
# prefix that is thrown away afterwards. Then makes the portable ZIP and checks the real program
# from it.
#
#   scripts/test-windows.sh            # build into build-mingw/ (or $WIN_BUILD_DIR) and test
#
# WIN_BUILD_DIR and BUILD_DIR (the Linux build whose --scan the Windows program is checked
# against, default build/) are absolute or relative to the source tree; JOBS sets the jobs.
#
# GoogleTest is built for Windows from Debian's googletest sources with the same toolchain, and
# nlohmann/json (header-only) is copied next to it, into <build>/win-deps. Qt for MinGW comes from
# scripts/qt-mingw.sh: the cached build in $OSTREL_QT_CACHE (default ../shared/toolchains) when
# its checksum matches, else built from Debian's source package; unpacked into
# $OSTREL_QT_DIR (default <build>/win-deps), which may be kept between builds.
# Screenshots of the real window under Wine land in <build>/screenshots.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
. "$here/scripts/lib/build-dir.sh"

"$here/scripts/deps.sh" --windows

build=$(build_dir WIN_BUILD_DIR build-mingw)
deps="$build/win-deps"
toolchain="$here/cmake/mingw-w64.cmake"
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

# Qt for Windows, and the translations of Qt's own texts that the portable folder ships.
qt=$("$here/scripts/qt-mingw.sh" "${OSTREL_QT_DIR:-$deps}")
# SQLite's amalgamation, compiled by the build itself.
sqlite=$("$here/scripts/sqlite-amalgamation.sh" "$deps")

# Every option the checks below rely on is passed, so a folder configured otherwise earlier (say
# without the window) becomes this build again instead of silently building less. The compile
# commands serve scripts/check-style.sh for the files only Windows compiles.
cmake -S "$here" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DOSTREL_WIN_PREFIX="$deps;$qt" \
    -DOSTREL_SQLITE_AMALGAMATION="$sqlite" -DCMAKE_BUILD_TYPE=Release -DOSTREL_GUI=ON \
    -DBUILD_TESTING=ON -DOSTREL_FUZZ=OFF -DOSTREL_BENCH=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    >/dev/null
cmake --build "$build" -j"$jobs"
built=$(date +%s)

# An X server for the windows that must show, and for Wine's own hidden ones.
xvfb_pid=
tmp=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-wine.XXXXXX")
cleanup() {
    for prefix in "$tmp/prefix" "$tmp/zip-prefix"; do
        [ -d "$prefix" ] && WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    done
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT
exec 3>"$tmp/display"
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 50); do [ -s "$tmp/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$tmp/display")

# A private Wine prefix: nothing from the user's ~/.wine is read or changed. Wine passes no QT_*
# variable of the host to a Windows program, so what Qt needs under Wine is set in the prefix's
# own environment: Qt Test's output to the console, and fonts for the offscreen platform.
# The offscreen fonts are the ones the Linux build's offscreen tests get from fontconfig.
fonts="$build/wine-fonts"
mkdir -p "$fonts"
cp /usr/share/fonts/truetype/noto/Noto{Sans,SansArabic,KufiArabic}-{Regular,Bold}.ttf "$fonts/"
new_prefix() { # folder
    export WINEPREFIX=$1
    wineboot -i >/dev/null 2>&1
    for v in QT_FORCE_STDERR_LOGGING=1 QT_ASSUME_STDERR_HAS_CONSOLE=1 \
        "QT_QPA_FONTDIR=$(winepath -w "$fonts")"; do
        wine reg add 'HKCU\Environment' /v "${v%%=*}" /t REG_SZ /d "${v#*=}" /f >/dev/null 2>&1
    done
    # Drive X:, where it is mapped, is a network drive (DRIVE_REMOTE) to the programs.
    wine reg add 'HKLM\Software\Wine\Drives' /v x: /t REG_SZ /d network /f >/dev/null 2>&1
    wineserver -w
}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
new_prefix "$tmp/prefix"

# A network drive for the tests of what is never taken on trust there (tests/windows); Wine reads
# a drive's type when the prefix's services start, so it is mapped before they do.
mkdir -p "$tmp/network-drive"
ln -s "$tmp/network-drive" "$WINEPREFIX/dosdevices/x:"

# The server and the prefix's services are started once before the tests and kept running
# through them: started beside the first tests instead, they held one of them up for half a
# minute or more, and not the same one twice. The server is ended afterwards, since the program
# checks wait for the server to end on its own after each change to the prefix's registry.
wineserver -p >/dev/null 2>&1
wine cmd /c exit >/dev/null 2>&1
status=0
(cd "$build" && ctest --output-on-failure -j"$jobs") || status=$?
wineserver -k 2>/dev/null || true
tested=$(date +%s)

# The real program from its installed portable folder, inside the prefix's drive C:, checked
# against the Linux build's --scan when there is one (CI builds it first).
linux_exe="$(build_dir BUILD_DIR build)/src/app/OstrelDiskCleaner"
[ -x "$linux_exe" ] || linux_exe=
app="$WINEPREFIX/drive_c/Ostrel Disk Cleaner"
cmake --install "$build" --prefix "$app" >/dev/null
"$here/tests/windows/program_checks.sh" --window "$app" "$tmp/checks" $linux_exe || status=$?
mkdir -p "$build/screenshots"
cp "$tmp/checks/screenshots/"*.png "$build/screenshots/" 2>/dev/null || true
echo "screenshots of the window under Wine: $build/screenshots"

# The portable ZIP, unpacked into the drive of a fresh prefix and started from there. Its
# programs are the installed ones byte for byte, so a scan from it would repeat the one above:
# what it must show is that it holds every file of the installed folder, and those alone.
(cd "$build" && cpack >/dev/null)
zip="$build/package/OstrelDiskCleaner-$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' \
    "$build/CMakeCache.txt")-win64.zip"
echo "$zip: $(stat -c %s "$zip") bytes"
wineserver -k 2>/dev/null || true
new_prefix "$tmp/zip-prefix"
(cd "$WINEPREFIX/drive_c" && cmake -E tar xf "$zip")
unpacked="$WINEPREFIX/drive_c/$(basename "$zip" .zip)"
# Names and sizes: the install strips the runtime DLLs, and each strip stamps them anew.
files_of() { (cd "$1" && find . -type f -printf '%P %s\n' | LC_ALL=C sort); }
if diff <(files_of "$app") <(files_of "$unpacked") >"$tmp/zip-files.diff"; then
    echo "ok: the ZIP holds the installed folder's $(files_of "$app" | wc -l) files, sizes alike"
else
    echo "FAIL: the ZIP and the installed folder differ (< installed, > ZIP):" >&2
    cat "$tmp/zip-files.diff" >&2
    status=1
fi
"$here/tests/windows/program_checks.sh" --no-scan "$unpacked" "$tmp/zip-checks" || status=$?

echo "Windows build $((built - start)) s, tests under Wine $((tested - built)) s," \
    "program and ZIP checks $(($(date +%s) - tested)) s"
[ $status -eq 0 ] && echo "Windows checks passed" || echo "Windows checks FAILED" >&2
exit $status
