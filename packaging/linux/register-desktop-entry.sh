#!/bin/sh
# Adds Ostrel Disk Cleaner with its icon to the desktop's application menu for the current user,
# pointing at this folder wherever it was unpacked, and points the desktop entry in this folder
# here too. Run it again after moving the folder.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
data=${XDG_DATA_HOME:-$HOME/.local/share}
entry=$(sed -e "s|^Exec=.*|Exec=\"$here/OstrelDiskCleaner\"|" \
    -e "s|^Icon=.*|Icon=$here/assets/icon.png|" "$here/OstrelDiskCleaner.desktop")
mkdir -p "$data/applications"
printf '%s\n' "$entry" >"$data/applications/ostrel-disk-cleaner.desktop"
# The folder may be read-only (installed by root); the menu entry is what matters then.
printf '%s\n' "$entry" >"$here/OstrelDiskCleaner.desktop" 2>/dev/null || true
echo "Added $data/applications/ostrel-disk-cleaner.desktop"
