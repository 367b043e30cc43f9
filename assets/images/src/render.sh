#!/bin/sh
# Remakes the PNG pictures one folder up from the SVG sources here.
# Needs rsvg-convert (librsvg2-bin) and the DejaVu fonts; pngquant, when present, shrinks the files.
set -eu
cd "$(dirname "$0")"
for svg in *.svg; do
    png="../${svg%.svg}.png"
    rsvg-convert "$svg" -o "$png"
    if command -v pngquant >/dev/null 2>&1; then
        pngquant --quality 80-98 --speed 1 --strip --force --output "$png" "$png"
    fi
done
