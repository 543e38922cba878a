#!/usr/bin/env bash
# Draws the eight tray images (two themes x four states) from tray-icon.svg as
# 64 x 64 RGBA PNG files beside this script. Needs rsvg-convert (librsvg2-bin)
# and ImageMagick.
set -euo pipefail
cd "$(dirname "$0")"

if ! command -v rsvg-convert >/dev/null; then
  apt-get install -y -qq --no-install-recommends librsvg2-bin >/dev/null
fi

if [[ ! -x /usr/bin/convert ]]; then
  apt-get install -y -qq --no-install-recommends imagemagick >/dev/null
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

declare -A outline=([active]='#E83875' [flash]='#29C761' [paused]='#8F94A1' [update]='#F5AD24')
declare -A glyph=([dark]='#FFFFFF' [light]='#181A20')

for theme in dark light; do
  for state in active flash paused update; do
    # Bar then ring; the flash image shows the ring first.
    if [[ $state == flash ]]; then barX=37 ringCx=24; else barX=19 ringCx=40; fi
    sed -e "s/@OUTLINE@/${outline[$state]}/" -e "s/@GLYPH@/${glyph[$theme]}/g" \
        -e "s/@BAR_X@/$barX/" -e "s/@RING_CX@/$ringCx/" tray-icon.svg |
      rsvg-convert --width 64 --height 64 --format png --output "$tmp/${theme}_${state}.png"
    # Fully transparent pixels take the outline colour instead of black: the
    # system scales the image down without premultiplying, and black there
    # would darken the edge of the small icon.
    /usr/bin/convert "$tmp/${theme}_${state}.png" -background "${outline[$state]}" -alpha background -strip \
      "PNG32:${theme}_${state}.png"
  done
done

# The program icon (app/zemvo.ico): the dark active image at the usual sizes.
for size in 16 24 32 48 64 256; do
  sed -e "s/@OUTLINE@/${outline[active]}/" -e "s/@GLYPH@/${glyph[dark]}/g" -e "s/@BAR_X@/19/" -e "s/@RING_CX@/40/" \
    tray-icon.svg | rsvg-convert --width $size --height $size --format png --output "$tmp/$size.png"
done
/usr/bin/convert "$tmp"/16.png "$tmp"/24.png "$tmp"/32.png "$tmp"/48.png "$tmp"/64.png "$tmp"/256.png ../../app/zemvo.ico
