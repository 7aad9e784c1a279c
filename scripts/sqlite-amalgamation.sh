#!/usr/bin/env bash
# Provides the SQLite 3.40.1 amalgamation (sqlite3.c, sqlite3.h) for the Windows build, the same
# version Debian 12's libsqlite3-dev gives the Linux build, and prints its folder on standard
# output.
#
#   scripts/sqlite-amalgamation.sh <folder>   # lands in <folder>/sqlite-amalgamation-3.40.1
#
# The cached tarball in $OSTREL_SQLITE_CACHE (default ../shared/toolchains beside the repository)
# is used when its checksum matches its .sha256 file; otherwise the same files are generated
# from Debian's sqlite3 source package (needs deb-src and tcl; scripts/qt-mingw.sh enables
# deb-src the same way when run as root).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/lib/cached-tarball.sh"
[ $# -eq 1 ] || { echo "usage: $0 <folder>" >&2; exit 2; }
mkdir -p "$1"
out=$(cd "$1" && pwd)
name=sqlite-amalgamation-3.40.1
dir="$out/$name"
say() { echo "sqlite-amalgamation: $*" >&2; }

if [ -f "$dir/.ready" ] && [ -f "$dir/sqlite3.c" ] && [ -f "$dir/sqlite3.h" ]; then
    echo "$dir"
    exit 0
fi

cache=${OSTREL_SQLITE_CACHE:-$here/../shared/toolchains}
tarball="$cache/$name.tar.xz"
if cached_tarball_matches "$tarball"; then
    say "unpacking $tarball (sha256 $cached_sha)"
    rm -rf "$dir"
    tar -xJf "$tarball" -C "$out"
    echo "cache sha256 $cached_sha" >"$dir/.ready"
    echo "$dir"
    exit 0
elif [ -f "$tarball" ]; then
    say "the checksum of $tarball does not match; generating the amalgamation instead"
else
    say "no cached amalgamation in $cache; generating it from Debian's source package"
fi

"$here/scripts/deps.sh" tcl xz-utils >&2
if ! apt-get source --print-uris sqlite3 >/dev/null 2>&1; then
    echo "Enable deb-src in the apt sources to generate the SQLite amalgamation." >&2
    exit 1
fi
work="$out/sqlite-source-build"
rm -rf "$work"
mkdir -p "$work"
(
    cd "$work"
    apt-get source --download-only sqlite3=3.40.1-2+deb12u2 >&2 || apt-get source --download-only sqlite3 >&2
    tar xf sqlite3_3.40.1.orig.tar.xz
    mkdir sqlite3-3.40.1/bld
    cd sqlite3-3.40.1/bld
    ../configure >&2
    make sqlite3.c >&2
)
mkdir -p "$dir"
cp "$work/sqlite3-3.40.1/bld/"{sqlite3.c,sqlite3.h,sqlite3ext.h} "$dir/"
echo "generated from Debian's source package" >"$dir/.ready"
echo "$dir"
