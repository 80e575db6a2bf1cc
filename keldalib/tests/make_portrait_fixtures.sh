#!/usr/bin/env bash
# Writes the portrait in every picture format the decoders read, into tests/data/portrait/, from
# portrait.png there (128 x 128, 8-bit RGB). Run by hand when the set changes; the tests need only
# the files it writes. Needs Debian's imagemagick, webp, libheif-examples and libtiff-tools.
set -euo pipefail
cd "$(dirname "$0")/data/portrait"

src=portrait.png
# The reference: the same pixels as an uncompressed 24-bit bitmap.
convert "$src" -type TrueColor BMP3:portrait.bmp
convert "$src" -quality 90 portrait.jpg

# PNG: interlaced, 16 bits per channel (each value v stored as v * 257), palette.
convert "$src" -interlace PNG PNG24:portrait-interlaced.png
convert "$src" -depth 16 PNG48:portrait-16bit.png
convert "$src" -colors 200 PNG8:portrait-palette.png
convert portrait-palette.png -type TrueColor BMP3:portrait-palette.bmp
# The top half opaque, the bottom half fully transparent; and a picture transparent all over.
convert "$src" \( -size 128x64 xc:white -size 128x64 xc:black -append \) -alpha off \
    -compose CopyOpacity -composite PNG32:portrait-halfclear.png
convert "$src" -alpha set -channel A -evaluate set 0 +channel PNG32:portrait-clear.png

# WebP: lossy, lossless, lossless with the half-transparent alpha, fully transparent, and an
# animation whose first frame is the portrait and whose second is all skin tone.
cwebp -quiet -q 90 "$src" -o portrait-lossy.webp
cwebp -quiet -lossless "$src" -o portrait-lossless.webp
cwebp -quiet -lossless portrait-halfclear.png -o portrait-halfclear.webp
cwebp -quiet -lossless portrait-clear.png -o portrait-clear.webp
convert -size 128x128 'xc:rgb(200,150,100)' /tmp/skin-$$.png
img2webp -lossless "$src" /tmp/skin-$$.png -o portrait-animated.webp >/dev/null
rm -f /tmp/skin-$$.png

# HEIC (HEVC) and AVIF (AV1), lossy.
heif-enc -q 90 "$src" -o portrait.heic >/dev/null
heif-enc -q 90 -A "$src" -o portrait.avif >/dev/null

# TIFF: LZW strips, tiles, CMYK, 16 bits per channel, palette.
convert "$src" -compress lzw portrait.tif
tiffcp -t -w 64 -l 64 portrait.tif portrait-tiled.tif
convert "$src" -colorspace CMYK -compress lzw portrait-cmyk.tif
convert "$src" -depth 16 -compress zip portrait-16bit.tif
convert portrait-palette.png -type Palette -compress lzw portrait-palette.tif
ls -l
