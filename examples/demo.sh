#!/bin/sh
# Runs the vxtiff tool on the sample file, printing each command first.
# Usage: sh examples/demo.sh BUILD_DIR (absolute, or relative to the repository)
set -e
build=${1:-build}
cd "$(dirname "$0")/.."
tool="$build/bin/vxtiff"
[ -x "$tool" ] || tool="$build/vxtiff.exe"
if [ ! -x "$tool" ]; then
  echo "demo: $build/bin/vxtiff not found; build first (make demo does)" >&2
  exit 1
fi
sample=examples/sample.tif
out="$build/demo"
mkdir -p "$out"

run() {
  echo "\$ vxtiff $*"
  "$tool" "$@"
  echo
}

run info "$sample"
run info "$sample" --page 1 --json
run tags "$sample"
run comments "$sample"
run tag "$sample" ImageDescription Software --page 3
run convert "$sample" "$out/page1.png"
run convert "$sample" "$out/page3.png" --page 3
run stamp "$sample" "$out/stamp.png"
echo "# Saving: the first page as Group 4 fax and as LZW with comments, a second page appended."
rm -f "$out/saved.tif" "$out/fax.tif"
run convert "$sample" "$out/fax.tif" --format g4
run convert "$sample" "$out/saved.tif" --format lzw --set Artist="demo" --set ImageDescription="saved by the demo"
run convert "$out/page3.png" "$out/saved.tif" --format packbits --append
run info "$out/saved.tif" --page 2
run comments "$out/saved.tif"
echo "# Not a TIFF file: one line on stderr, exit code 1."
run info "$out/page1.png" || true
echo "Pictures written to $out/: page1.png, page3.png, stamp.png, fax.tif, saved.tif"
