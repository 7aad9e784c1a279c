#!/usr/bin/env bash
# Renders the program's images from their SVG sources in assets/. The rendered files are kept in
# the repository, so building never needs this; run it after changing an SVG.
# Needs: librsvg2-bin (rsvg-convert), imagemagick (convert) and fonts-dejavu-core for the wordmark.
set -euo pipefail

cd "$(dirname "$0")/../assets"

for tool in rsvg-convert convert fc-list; do
    command -v "$tool" >/dev/null || {
        echo "missing $tool: apt-get install -y librsvg2-bin imagemagick fontconfig" >&2
        exit 1
    }
done
fc-list | grep 'DejaVuSans-Bold.ttf' >/dev/null || {
    echo "missing the DejaVu Sans font: apt-get install -y fonts-dejavu-core" >&2
    exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rsvg-convert -w 256 -h 256 icon.svg -o icon.png
rsvg-convert logo.svg -o logo.png

# 16 and 24 px come from the simplified drawing, which stays crisp at that size.
for size in 16 24; do
    rsvg-convert -w "$size" -h "$size" icon-small.svg -o "$work/$size.png"
done
for size in 32 48 64 256; do
    rsvg-convert -w "$size" -h "$size" icon.svg -o "$work/$size.png"
done
convert "$work"/16.png "$work"/24.png "$work"/32.png "$work"/48.png "$work"/64.png \
    "$work"/256.png icon.ico

identify icon.png logo.png icon.ico
