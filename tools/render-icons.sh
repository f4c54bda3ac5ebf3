#!/bin/sh
# Renders the program's icons from Tavrel/Icon/tavrel.svg: the PNGs the Linux
# desktop uses (Tavrel/Icon/hicolor/<size>x<size>/apps/tavrel.png, the
# layout of the desktop's icon theme) and the Windows icon
# (Tavrel/Icon/tavrel.ico). The results are committed, so that building needs
# none of these tools; run this again after changing the SVG.
# Needs: rsvg-convert (librsvg2-bin), convert (imagemagick), icotool (icoutils).
set -eu

icon_dir=$(cd "$(dirname "$0")/../Tavrel/Icon" && pwd)
svg=$icon_dir/tavrel.svg
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

render() {  # size output
  rsvg-convert --width "$1" --height "$1" --format png "$svg" --output "$2"
}

# Strips what would make the files differ from one run to the next.
tidy_png() {  # file
  convert "$1" -define png:exclude-chunks=date,time -strip "PNG32:$1"
}

png() { echo "$icon_dir/hicolor/${1}x$1/apps/tavrel.png"; }

for size in 16 24 32 48 64 128 256; do
  mkdir -p "$(dirname "$(png "$size")")"
  render "$size" "$(png "$size")"
  tidy_png "$(png "$size")"
done

# The 8-bit images are for displays that show 256 colours: a palette, and a
# transparency that is all or nothing.
set --
for size in 64 48 32 24 16; do
  convert "$(png "$size")" -channel A -threshold 50% +channel \
    -colors 255 -strip "PNG8:$work/8bit-$size.png"
  set -- "$@" --bit-depth=8 "$work/8bit-$size.png"
done
# The 256-pixel image is stored as PNG, as Windows expects at that size.
set -- "$@" "--raw=$(png 256)"
for size in 128 64 48 32 24 16; do
  set -- "$@" --bit-depth=32 "$(png "$size")"
done
icotool --create --output="$icon_dir/tavrel.ico" "$@"
icotool --list "$icon_dir/tavrel.ico"
