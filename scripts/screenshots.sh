#!/usr/bin/env bash
# Starts the real window under Xvfb and saves screenshots into screenshots/: Arabic dark,
# English light and French dark, each before, during and after a scan (the last with the
# newest copy of each group kept, so ticks show), then the largest-files and folder-size tabs
# and the About dialog.
# The program runs from a private copy, so its data folder (and settings) are its own.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$here" && mkdir -p "${BUILD_DIR:-build}" && cd "${BUILD_DIR:-build}" && pwd)
out="$here/screenshots"

"$here/scripts/deps.sh" xvfb xauth imagemagick
if [ "${SKIP_BUILD:-0}" != 1 ]; then
    cmake -S "$here" -B "$build" >/dev/null
    cmake --build "$build" -j"$(nproc)" --target window_driver >&2
fi

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The program folder: the window with its images beside it.
mkdir -p "$work/app/data"
cp "$build/tests/gui/window_driver" "$work/app/"
cp -r "$here/assets" "$work/app/assets"

# A tree worth scanning: small duplicates, and two large equal files that take a while to hash.
tree="$work/Photos 2024"
mkdir -p "$tree/Trip" "$tree/Backup/Trip" "$tree/Videos"
for i in 1 2 3; do
    head -c $((i * 3000000)) /dev/urandom >"$tree/Trip/IMG_00$i.jpg"
    cp "$tree/Trip/IMG_00$i.jpg" "$tree/Backup/Trip/"
done
head -c 5000000 /dev/urandom >"$tree/Videos/notes.mp4"
truncate -s 3G "$tree/Videos/film.mkv" "$tree/Videos/film (copy).mkv" "$tree/Backup/film.mkv"

display=:${DISPLAY_NUMBER:-97}
Xvfb "$display" -screen 0 1100x820x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1

mkdir -p "$out"
wait_for() { # word seconds: until the window driver reports the word
    local tries=$(($2 * 10))
    until grep -q "^$1\$" "$work/said"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || { echo "the window never reported '$1'" >&2; exit 1; }
        sleep 0.1
    done
}
shoot() { # name
    DISPLAY=$display import -window root -crop 1050x780+0+0 +repage "$out/$1.png"
    echo "saved screenshots/$1.png"
}

for look in "ar dark" "en light" "fr dark"; do
    set -- $look
    lang=$1 theme=$2
    printf '{\n  "language": "%s",\n  "theme": "%s",\n  "roots": [\n    "%s"\n  ],\n  "min_mb": 1.0\n}' \
        "$lang" "$theme" "$tree" >"$work/app/data/settings.json"
    : >"$work/said"
    : >"$work/steps"
    DISPLAY=$display "$work/app/window_driver" --scan-after 2500 --steps "$work/steps" \
        >"$work/said" 2>/dev/null &
    app_pid=$!
    sleep 2
    shoot "$lang-$theme-1-before"
    wait_for progress 60
    sleep 0.3
    shoot "$lang-$theme-2-during"
    wait_for done 300
    sleep 0.5
    shoot "$lang-$theme-3-after"
    n=4
    for view in big folders about; do
        echo >>"$work/steps"
        wait_for "$view" 10
        shoot "$lang-$theme-$n-$view"
        n=$((n + 1))
    done
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=
done
