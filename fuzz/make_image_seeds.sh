#!/usr/bin/env bash
# Writes the seeds of image_fuzz into fuzz/corpus/image_fuzz: tiny pictures (8 x 8) in every
# format and layout the image decoders take, made with ImageMagick's convert.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/corpus/image_fuzz"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
convert -size 8x8 xc:white -fill red -draw 'rectangle 0,0 7,3' -fill blue -draw 'point 1,6' -depth 8 "PNG24:$tmp/base.png"
convert -size 8x8 xc:none -fill red -draw 'rectangle 0,0 7,3' -depth 8 "PNG32:$tmp/alpha.png"
b="$tmp/base.png"
convert "$b" -depth 8 "$out/rgb.jpg"
convert "$b" -depth 8 -colorspace Gray "$out/grey.jpg"
convert "$b" -depth 8 -colorspace CMYK "$out/cmyk.jpg"
convert "$b" -depth 8 -interlace JPEG "$out/progressive.jpg"
convert "$b" -depth 8 "PNG24:$out/rgb.png"
convert "$b" -depth 8 "PNG8:$out/palette.png"
convert "$b" -depth 16 "PNG48:$out/rgb16.png"
convert "$b" -depth 8 -interlace PNG "PNG24:$out/interlaced.png"
convert "$b" -depth 8 -colorspace Gray -define png:bit-depth=2 -define png:color-type=0 "$out/grey2.png"
convert "$tmp/alpha.png" -depth 8 "PNG32:$out/alpha.png"
convert "$tmp/alpha.png" -depth 16 "PNG64:$out/alpha16.png"
convert "$b" -depth 8 -profile /usr/share/color/icc/ghostscript/srgb.icc "PNG24:$out/icc.png"
convert "$b" -depth 8 "$out/one.gif"
convert "$b" -depth 8 \( -size 4x4 xc:blue -repage 8x8+4+4 \) -dispose none "$out/two.gif"
convert "$b" -depth 8 -interlace GIF "$out/interlaced.gif"
for c in Group4 Fax; do convert "$b" -monochrome -compress "$c" "$out/bilevel-$c.tif"; done
for c in LZW Zip RLE JPEG None; do convert "$b" -depth 8 -compress "$c" "$out/rgb-$c.tif"; done
convert "$b" -depth 8 -compress LZW -define tiff:rows-per-strip=3 "$out/strips.tif"
convert "$b" -depth 8 -compress Zip -define tiff:predictor=2 "$out/predictor.tif"
convert "$b" -depth 8 -type Palette -compress LZW "$out/palette.tif"
convert "$b" -depth 8 -colorspace CMYK -compress None "$out/cmyk.tif"
convert "$b" -depth 8 -compress LZW -define tiff:tile-geometry=16x16 "$out/tiled.tif"
convert -size 4x4 xc:red -size 6x2 xc:blue -depth 8 -compress LZW "$out/pages.tif"
convert "$b" -monochrome "BMP3:$out/b1.bmp"
convert "$b" -depth 8 -colors 8 -type Palette "BMP3:$out/b4.bmp"
convert "$b" -depth 8 -type Palette -compress None "BMP3:$out/b8.bmp"
convert "$b" -depth 8 -type Palette -compress RLE "BMP3:$out/rle8.bmp"
convert "$b" -depth 8 -type TrueColor "BMP3:$out/b24.bmp"
convert "$b" -depth 8 -define bmp:subtype=RGB565 "$out/b16.bmp"
convert "$b" -depth 8 -alpha on -define bmp:format=bmp4 "$out/b32.bmp"
ls "$out" | wc -l
