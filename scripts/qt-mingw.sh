#!/usr/bin/env bash
# Provides Qt 6.4.2 for 64-bit Windows, cross-built with Debian's MinGW-w64, and prints its
# prefix (the folder holding bin/, lib/cmake/, plugins/) on standard output.
#
#   scripts/qt-mingw.sh <folder>          # Qt lands in <folder>/qt6.4.2-mingw-w64
#   scripts/qt-mingw.sh --dry-run <folder> # says what it would do, changes nothing
#
# A prebuilt copy is a cache, not a source: when $OSTREL_QT_CACHE (default ../shared/toolchains
# beside the repository) holds qt6.4.2-mingw-w64.tar.xz and the checksum in its .sha256 file
# matches, it is unpacked. Otherwise the same Qt is built from Debian's qt6-base source package
# (about 10 minutes on 6 cores, 30 or more on 2): the host tools (moc, rcc, uic) must come from a
# Qt of the very same version, which Debian's own Qt 6.4.2 is. Run as root on a fresh Debian 12,
# it installs what it needs and enables the source archive (deb-src) for Debian's own suites.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/lib/cached-tarball.sh"

dry=0
if [ "${1:-}" = "--dry-run" ]; then
    dry=1
    shift
fi
[ $# -eq 1 ] || { echo "usage: $0 [--dry-run] <folder>" >&2; exit 2; }
mkdir -p "$1"
out=$(cd "$1" && pwd)
name=qt6.4.2-mingw-w64
prefix="$out/$name"
say() { echo "qt-mingw: $*" >&2; }
# Standard output carries only the prefix (callers capture it), so what the steps print goes to
# standard error.
run() { # the command, or only its words in a dry run
    if [ $dry = 1 ]; then say "would run: $*"; else "$@" >&2; fi
}

# Ready from an earlier run: the stamp names how it was made.
if [ -f "$prefix/.ready" ] && [ -f "$prefix/lib/cmake/Qt6/Qt6Config.cmake" ]; then
    say "using $prefix ($(cat "$prefix/.ready"))"
    echo "$prefix"
    exit 0
fi

cache=${OSTREL_QT_CACHE:-$here/../shared/toolchains}
tarball="$cache/$name.tar.xz"
if cached_tarball_matches "$tarball"; then
    say "unpacking the cached build $tarball (sha256 $cached_sha)"
    if [ $dry = 0 ]; then
        rm -rf "$prefix"
        tar -xJf "$tarball" -C "$out"
        echo "cache sha256 $cached_sha" >"$prefix/.ready"
    fi
    echo "$prefix"
    exit 0
elif [ -f "$tarball" ]; then
    say "the checksum of $tarball does not match its .sha256 file; building Qt instead"
else
    say "no cached build in $cache; building Qt from Debian's source package"
fi

# Build from source, with the recipe the cache was made by.
run "$here/scripts/deps.sh" --windows qt6-base-dev-tools ninja-build xz-utils
if ! apt-get source --print-uris qt6-base >/dev/null 2>&1; then
    [ "$(id -u)" -eq 0 ] || { echo "Enable deb-src in the apt sources (needs root)." >&2; exit 1; }
    # Debian's own suites as source archives too, in a file of our own; the others stay as they are.
    list=/etc/apt/sources.list.d/ostrel-deb-src.sources
    say "enabling deb-src for Debian's suites in $list"
    if [ $dry = 0 ]; then
        {
            for f in /etc/apt/sources.list.d/*.sources; do
                [ "$f" = "$list" ] && continue
                awk 'BEGIN { RS=""; ORS="\n\n" } /deb\.debian\.org|debian-security/ {
                         sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f"
            done
            if [ -f /etc/apt/sources.list ]; then
                sed -n 's/^deb \(.*debian.*\)$/# from sources.list: \1/p' /etc/apt/sources.list
            fi
        } >"$list.tmp"
        # Old-style one-line sources get their deb-src lines in a .list file.
        if grep -q '^# from sources.list' "$list.tmp"; then
            sed -n 's/^# from sources.list: /deb-src /p' "$list.tmp" >/etc/apt/sources.list.d/ostrel-deb-src.list
            sed -i '/^# from sources.list/d' "$list.tmp"
        fi
        mv "$list.tmp" "$list"
        apt-get update -qq >&2
    fi
fi

work="$out/qt-source-build"
run mkdir -p "$work"
if [ ! -d "$work/qtbase-everywhere-src-6.4.2" ]; then
    # Only Qt's original sources: the recipe takes the tarball as it is.
    run sh -c "cd '$work' && apt-get source --download-only qt6-base=6.4.2+dfsg-10 \
        || apt-get source --download-only qt6-base"
    run tar -xf "$work/qt6-base_6.4.2+dfsg.orig.tar.xz" -C "$work"
fi
run cmake -S "$work/qtbase-everywhere-src-6.4.2" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/qt-build-mingw.cmake" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_opengl=OFF -DINPUT_opengl=no \
    -DFEATURE_testlib=ON -DFEATURE_tabletevent=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_freetype=OFF
# JOBS, as for every other build here; QT_BUILD_JOBS for this one alone.
run cmake --build "$work/build" --parallel "${QT_BUILD_JOBS:-${JOBS:-$(nproc)}}"
run cmake --install "$work/build"
if [ $dry = 0 ]; then
    echo "built from Debian's qt6-base source package" >"$prefix/.ready"
    rm -rf "$work"
fi
echo "$prefix"
