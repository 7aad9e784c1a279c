#!/usr/bin/env bash
# Screenshots of the folder tools under Xvfb, saved into screenshots/: in Arabic dark and English
# light, the window after a scan of a generated folder with a protected and an excluded folder in
# its list, a hard link among the copies and more groups than the tree shows, with the row menu
# of the first copy open.
# The program runs from a private copy, so its data folder (and settings) are its own.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
display=:${DISPLAY_NUMBER:-96}
. "$here/scripts/lib/window-shots.sh"

# The tree: a large file, its real copy and a hard link of it; a protected reference folder
# with a copy of a photo; an excluded cache; and 2,100 pairs of small copies.
tree="$work/Photos 2024"
mkdir -p "$tree/Trip" "$tree/Backup" "$tree/Reference" "$tree/.cache" "$tree/Notes"
head -c 6000000 /dev/urandom >"$tree/Trip/film.mp4"
cp "$tree/Trip/film.mp4" "$tree/Backup/film.mp4"
ln "$tree/Trip/film.mp4" "$tree/Backup/film (link).mp4"
head -c 4000000 /dev/urandom >"$tree/Trip/IMG_0001.jpg"
cp "$tree/Trip/IMG_0001.jpg" "$tree/Reference/IMG_0001.jpg"
cp "$tree/Trip/IMG_0001.jpg" "$tree/Backup/IMG_0001.jpg"
cp "$tree/Trip/IMG_0001.jpg" "$tree/.cache/IMG_0001.jpg"
for i in $(seq -w 1 2100); do
    printf 'note %s\n' "$i" >"$tree/Notes/n$i.txt"
    printf 'note %s\n' "$i" >"$tree/Backup/n$i.txt"
done

Xvfb "$display" -screen 0 1100x820x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1

for look in "ar dark" "en light"; do
    set -- $look
    lang=$1 theme=$2
    printf '{\n  "language": "%s",\n  "theme": "%s",\n  "roots": [\n    "%s",\n    "%s",\n    "%s"\n  ],\n  "min_mb": 0.0,\n  "protected": [\n    "%s"\n  ],\n  "excluded": [\n    "%s"\n  ]\n}' \
        "$lang" "$theme" "$tree" "$tree/Reference" "$tree/.cache" "$tree/Reference" "$tree/.cache" \
        >"$work/app/data/settings.json"
    : >"$work/said"
    DISPLAY=$display "$work/app/window_driver" --scan-after 1500 --menu >"$work/said" 2>/dev/null &
    app_pid=$!
    wait_for done 120
    wait_for menu 20
    sleep 0.3
    shoot "$lang-$theme-folder-tools"
    stop_app
done
