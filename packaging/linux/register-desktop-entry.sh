#!/bin/sh
# Adds Ostrel Disk Cleaner to the desktop's application menu for the current user, pointing at
# this folder wherever it was unpacked. Run it again after moving the folder.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
data=${XDG_DATA_HOME:-$HOME/.local/share}
mkdir -p "$data/applications" "$data/icons/hicolor/256x256/apps"
cp "$here/assets/icon.png" "$data/icons/hicolor/256x256/apps/ostrel-disk-cleaner.png"
sed -e "s|^Exec=.*|Exec=\"$here/OstrelDiskCleaner\"|" \
    -e "s|^Icon=.*|Icon=$here/assets/icon.png|" \
    "$here/OstrelDiskCleaner.desktop" >"$data/applications/ostrel-disk-cleaner.desktop"
echo "Added $data/applications/ostrel-disk-cleaner.desktop"
