#!/bin/sh
# Makes examples/sample.tif with the vxtiff tool itself: a three-page file
# with text comments. The result is committed; run this again only to change it.
# Usage: sh examples/make_sample.sh BUILD_DIR
set -e
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
tool="$build/bin/vxtiff"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# picture W H: a colour gradient with a dark disc, as an ASCII PPM.
picture() {
  awk -v w="$1" -v h="$2" 'BEGIN {
    print "P3"; print w, h; print 255
    for (y = 0; y < h; y++) {
      line = ""
      for (x = 0; x < w; x++) {
        r = int(255 * x / (w - 1)); g = int(255 * y / (h - 1)); b = 160
        dx = x - w / 2; dy = y - h / 2
        if (dx * dx + dy * dy < (h / 3) * (h / 3)) { r = int(r / 4); g = int(g / 4); b = 40 }
        line = line " " r " " g " " b
      }
      print line
    }
  }'
}

picture 64 40 > "$work/page.ppm"
picture 32 20 > "$work/stamp.ppm"
out="$work/sample.tif"

"$tool" convert "$work/page.ppm" "$out" --format lzw \
  --set "ImageDescription=vxtiff sample: a gradient with a disc" \
  --set "Artist=vxtiff examples" --set "Software=vxtiff make_sample.sh" \
  --set "DocumentName=sample.tif" --set "DateTime=2026:01:01 12:00:00"
"$tool" convert "$work/stamp.ppm" "$out" --format packbits --bits 8 --append \
  --set "ImageDescription=stamp (second page)"
"$tool" convert "$work/page.ppm" "$out" --format g4 --append \
  --set "ImageDescription=the gradient as a fax page" --set "Software=vxtiff make_sample.sh"
cp "$out" "$here/sample.tif"
ls -l "$here/sample.tif"
