#!/usr/bin/env bash
# Installs the Debian packages the build needs, or prints the apt-get line when not root.
# Usage: scripts/deps.sh [--windows] [extra-package ...]
set -euo pipefail

# --windows: also the MinGW-w64 cross compiler and Wine, for scripts/test-windows.sh.
windows=()
if [ "${1:-}" = "--windows" ]; then
    shift
    # Xvfb, xwininfo and ImageMagick for the window checks; Qt's own translations for the ZIP.
    windows=(g++-mingw-w64-x86-64-posix wine wine64 xvfb xauth x11-utils imagemagick
        qt6-translations-l10n)
fi

packages=(
    build-essential cmake pkg-config
    qt6-base-dev libgl-dev
    libssl-dev nlohmann-json3-dev
    # SQLite for what the window keeps between runs.
    libsqlite3-dev
    # xxHash's header for the duplicate search's head stage (used header-only).
    libxxhash-dev
    googletest libgtest-dev
    libbenchmark-dev
    # libfuse3 and fusermount3 for the trash tests' file system whose rename lies.
    libfuse3-dev fuse3
    fonts-noto-core
    qt6-translations-l10n
    "${windows[@]}"
    "$@"
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

line="apt-get install -y ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}"
else
    echo "Missing packages. Run as root:" >&2
    echo "  sudo apt-get update && sudo $line" >&2
    exit 1
fi
