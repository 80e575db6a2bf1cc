#!/usr/bin/env bash
# Writes the pictures in data/pictures/ from the sample data of Debian 12's python3-skimage
# (public-domain and CC0 photographs; see data/pictures/README.md): each photo as a JPEG, its four
# quarters, and a copy at a third of its size, so the set also covers small pictures and many
# sizes of resizing. Run by hand when the set changes; the tests need only the files it writes.
# Needs apt-get (to download the package, not install it) and ImageMagick.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/data/pictures"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download python3-skimage >/dev/null && dpkg-deb -x python3-skimage_*.deb x)
data="$work/x/usr/lib/python3/dist-packages/skimage/data"

rm -f "$out"/*.jpg
for name in astronaut camera chelsea coffee coins brick grass gravel text retina rocket hubble_deep_field; do
    src=$(ls "$data/$name".* | head -1)
    case "$src" in
    *.jpg) cp "$src" "$out/$name.jpg" ;;
    *) convert "$src" -quality 92 "$out/$name.jpg" ;;
    esac
    convert "$src" -crop 2x2@ +repage -quality 85 "$out/$name-quarter-%d.jpg"
    convert "$src" -resize 33% -quality 85 "$out/$name-small.jpg"
done
