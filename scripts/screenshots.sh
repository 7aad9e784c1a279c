#!/usr/bin/env bash
# Starts the real window under Xvfb and saves screenshots into screenshots/, in Arabic dark,
# English light and French dark: before, during and after a scan (the last with the newest copy
# of each group kept, so ticks show), the largest-files and folder-size tabs, the About dialog,
# Qt's folder picker, the Move button under the pointer, the primary buttons pressed and disabled, a long path and an Arabic path in the tree,
# a long move in progress, the result of a move in which one file failed (its reason shown), a
# scan that finds no copies, the start on a 1366 x 768 screen, and the folder-sizes tab's map
# opened on a folder with a tile selected.
# The program runs from a private copy, so its data folder (and settings) are its own, and its
# trash is a private one: the moves never reach the user's.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
display=:${DISPLAY_NUMBER:-97}
small=:$((${DISPLAY_NUMBER:-97} + 1))
. "$here/scripts/lib/window-shots.sh"
export XDG_DATA_HOME="$work/xdg"

# A tree worth scanning, made anew for each look since the moves take files away: small
# duplicates, two large equal files that take a while to hash, a copy under a long path and one
# under Arabic names, and 400 equal files for a long move. The originals are older than their
# backups, so "keep the newest" ticks the originals.
tree="$work/Photos 2024"
long="$tree/Archive/2019/Family/Summer holiday at the seaside with everyone/Day three, afternoon at the harbour"
arabic="$tree/مجلد عربي"
make_tree() {
    rm -rf "$tree"
    mkdir -p "$tree/Trip" "$tree/Backup/Trip" "$tree/Videos" "$tree/Copies" "$long" "$arabic"
    for i in 1 2 3; do
        head -c $((i * 3000000)) /dev/urandom >"$tree/Trip/IMG_00$i.jpg"
        cp "$tree/Trip/IMG_00$i.jpg" "$tree/Backup/Trip/"
        touch -d "2024-01-0$i 10:00" "$tree/Trip/IMG_00$i.jpg"
    done
    cp "$tree/Trip/IMG_001.jpg" "$long/IMG_001 (copy).jpg"
    cp "$tree/Trip/IMG_002.jpg" "$arabic/تقرير سنوي.jpg"
    head -c 5000000 /dev/urandom >"$tree/Videos/notes.mp4"
    truncate -s 3G "$tree/Videos/film.mkv" "$tree/Videos/film (copy).mkv" "$tree/Backup/film.mkv"
    for i in $(seq 100 499); do
        truncate -s 1100000 "$tree/Copies/part_$i.bin"
    done
}
unique="$work/Unique"
mkdir -p "$unique"
head -c 2000000 /dev/urandom >"$unique/a.bin"
head -c 3000000 /dev/urandom >"$unique/b.bin"

Xvfb "$display" -screen 0 1100x860x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
Xvfb "$small" -screen 0 1366x768x24 -nolisten tcp >/dev/null 2>&1 &
small_pid=$!
sleep 1

step() { # "word [argument]" [seconds]: ask for a step and wait until the driver has shown it
    echo "$1" >>"$work/steps"
    wait_for "${1%% *}" "${2:-10}"
}
settings() { # lang theme
    printf '{\n  "language": "%s",\n  "theme": "%s",\n  "roots": [\n    "%s"\n  ],\n  "min_mb": 1.0\n}' \
        "$1" "$2" "$tree" >"$work/app/data/settings.json"
}

for look in "ar dark" "en light" "fr dark"; do
    set -- $look
    lang=$1 theme=$2
    make_tree

    # The start on a laptop screen: the window fits, the Move button included.
    settings "$lang" "$theme"
    DISPLAY=$small "$work/app/window_driver" >/dev/null 2>&1 &
    app_pid=$!
    sleep 2
    DISPLAY=$small import -window root "$out/$lang-$theme-00-start-1366x768.png"
    echo "saved screenshots/$lang-$theme-00-start-1366x768.png"
    stop_app

    settings "$lang" "$theme"
    : >"$work/said"
    : >"$work/steps"
    DISPLAY=$display "$work/app/window_driver" --scan-after 2500 --steps "$work/steps" \
        >"$work/said" 2>/dev/null &
    app_pid=$!
    sleep 2
    shoot "$lang-$theme-01-before"
    wait_for progress 60
    sleep 0.3
    shoot "$lang-$theme-02-during"
    wait_for done 300
    sleep 0.5
    shoot "$lang-$theme-03-after"
    n=4
    for view in big folders about close picker close dups hover pressed disabled normal longpath \
        arabic; do
        step "$view"
        case $view in close | normal | dups) ;; *)
            shoot "$lang-$theme-$(printf %02d $n)-$view"
            n=$((n + 1))
            ;;
        esac
    done
    step "map $tree/Backup"
    shoot "$lang-$theme-$(printf %02d $n)-map"
    n=$((n + 1))
    # One ticked file goes before the move, so the move reports and marks a failure.
    rm "$tree/Trip/IMG_003.jpg"
    step move 60
    shoot "$lang-$theme-$(printf %02d $n)-long-move"
    n=$((n + 1))
    step go
    wait_for moved 120
    shoot "$lang-$theme-$(printf %02d $n)-failed-move"
    n=$((n + 1))
    step "empty $unique" 60
    shoot "$lang-$theme-$(printf %02d $n)-empty"
    stop_app
done
