#!/bin/sh
# The Windows build and the Linux build give the same answers and write the
# same bytes: both tools describe, load and save the same pages, each in its
# own folder, and every output is compared byte for byte. Text written to the
# console is compared with the Windows line ends taken out.
#   same_results.sh WINDOWS_TOOL SOURCE_DIR WORK_DIR [LINUX_TOOL]
# Exits 77 (skipped) when no Linux tool is given or it is not built.
set -u
win="$1"
src="$2"
work="$3"
lnx="${4:-}"
wine="${WINE:-wine}"
if [ -z "$lnx" ]; then
  echo "skipped: no Linux tool to compare with (configure with -DVXTIFF_LINUX_TOOL=<absolute path of build/bin/vxtiff>)"
  exit 77
fi
if [ ! -x "$lnx" ]; then
  echo "skipped: the Linux tool $lnx is not built (make build)"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work/in" "$work/lnx" "$work/win" || exit 1
cp "$src/examples/sample.tif" "$work/in/sample.tif" || exit 1
cd "$work" || exit 1

# picture KIND W H: an ASCII PNM (P3 colour, P2 grey, P1 bilevel) of bands,
# edges and a disc, different for every size.
picture() {
  awk -v kind="$1" -v w="$2" -v h="$3" 'BEGIN {
    print kind; print w, h; if (kind != "P1") print 255
    for (y = 0; y < h; y++) {
      line = ""
      for (x = 0; x < w; x++) {
        r = int(255 * x / (w - 1)); g = int(255 * y / (h - 1)); b = (x * 7 + y * 3) % 256
        dx = x - w / 2; dy = y - h / 2
        disc = dx * dx + dy * dy < (h / 3) * (h / 3)
        if (disc) { r = int(r / 4); g = int(g / 4); b = 40 }
        if (kind == "P3") line = line " " r " " g " " b
        else if (kind == "P2") line = line " " int((r + g + b) / 3)
        else line = line " " ((disc + int(x / 5) + int(y / 3)) % 2)
      }
      print line
    }
  }'
}
picture P3 61 37 > in/rgb.ppm
picture P3 17 11 > in/small.ppm
picture P2 45 29 > in/grey.pgm
picture P1 203 57 > in/bilevel.pbm

# both NAME ARGS...: the command in each tool's folder; its exit code, output
# and messages kept as NAME.rc, NAME.out and NAME.err.
both() {
  run="$1"
  shift
  (cd lnx && "$lnx" "$@" >"$run.out" 2>"$run.err"; echo $? >"$run.rc")
  (cd win && "$wine" "$win" "$@" >"$run.out" 2>"$run.err"; echo $? >"$run.rc")
  for kind in out err; do
    tr -d '\r' <"win/$run.$kind" >"win/$run.$kind.tmp" && mv "win/$run.$kind.tmp" "win/$run.$kind"
  done
}

# save NAME INPUT ARGS...: INPUT saved as NAME.tif, then described and loaded
# back as a viewer shows it.
save() {
  name="$1"
  input="$2"
  shift 2
  both "save-$name" convert "../in/$input" "$name.tif" "$@"
  both "info-$name" info "$name.tif" --json
  both "load-$name" convert "$name.tif" "$name.pam"
}

# The sample's three pages (LZW, PackBits palette, Group 4), its comments and
# tags, loads at other depths and in the file's own orientation.
both info-sample info ../in/sample.tif
both tags-sample tags ../in/sample.tif --page 3
both comments-sample comments ../in/sample.tif --json
for page in 1 2 3; do
  both "load-sample-$page" convert ../in/sample.tif "sample-$page.pam" --page "$page"
done
both ppm-sample-2 convert ../in/sample.tif sample-2.ppm --page 2 --bits 8
both keep-sample-3 convert ../in/sample.tif sample-3-keep.pam --page 3 --keep-orientation --bits 1
both resave-sample-2 convert ../in/sample.tif sample-2.tif --page 2 --format lzw

# Every format a save writes, from colour, grey and bilevel pictures.
for format in none lzw packbits cmyk lzw-cmyk packbits-cmyk ycc lzw-ycc packbits-ycc; do
  save "rgb-$format" rgb.ppm --format "$format"
done
save rgb-exif rgb.ppm --format exif --set Artist=both --set FNumber=28/10 \
  --set GPSLatitude=1/1,2/1,3/1 --set DateTimeOriginal="2026:01:02 03:04:05" --second ../in/small.ppm
both comments-rgb-exif comments rgb-exif.tif --json
both ppm-rgb-exif-2 convert rgb-exif.tif rgb-exif-2.ppm --page 2
save rgb-exif-ycc rgb.ppm --format exif-ycc --set Make=vxtiff
save rgb-16 rgb.ppm --format lzw --bits 16
save rgb-32 rgb.ppm --format packbits --bits 32
# Colour at few bits: the palette built from the picture, and error diffusion.
save rgb-4 rgb.ppm --format lzw --bits 4
save rgb-8-dither rgb.ppm --format packbits --bits 8 --dither
save rgb-g4-dither rgb.ppm --format g4 --dither
both pam-rgb-4-8 convert rgb-4.tif rgb-4-8.pam --bits 8 --dither
for format in none lzw packbits; do
  save "grey-$format" grey.pgm --format "$format"
done
save grey-4 grey.pgm --format lzw --bits 4
both ppm-grey-4 convert grey-4.tif grey-4.ppm --bits 8
for format in ccitt g3 g3-2d g4 none packbits; do
  save "bilevel-$format" bilevel.pbm --format "$format"
done
# Bilevel pages loaded at 1 bit take the coded-row path of the fax loads.
for format in ccitt g3-2d g4; do
  both "load1-bilevel-$format" convert "bilevel-$format.tif" "bilevel-$format-1.pam" --bits 1
done

# Pages appended to a new file's chain.
both append-1 convert ../in/rgb.ppm pages.tif --format lzw --set ImageDescription=first
both append-2 convert ../in/bilevel.pbm pages.tif --format g4 --append
both append-3 convert ../in/grey.pgm pages.tif --format packbits --append
both info-pages info pages.tif
both load-pages-3 convert pages.tif pages-3.pam --page 3

# Every page in its own format, with its comments; inputs joined; one
# picture per page.
both pages-own convert ../in/sample.tif pages-own.tif
both info-pages-own info pages-own.tif --json
both comments-pages-own comments pages-own.tif --json
both pages-join convert ../in/small.ppm ../in/sample.tif pages-join.tif --format lzw --set Artist=both
both info-pages-join info pages-join.tif
both pages-split convert ../in/sample.tif "split-%d.pam" --pages 3,1-2
# Several pages appended (through a copy of OUT), and a file onto itself.
both pages-append convert ../in/sample.tif pages-join.tif --append --pages 2-
both pages-self convert pages-own.tif pages-own.tif --format packbits
both info-pages-self info pages-own.tif

# Motorola order, where libtiff's tiffcp can make it: read, and appended to.
if command -v tiffcp >/dev/null 2>&1 && tiffcp -B in/sample.tif in/motorola.tif >/dev/null 2>&1; then
  cp in/motorola.tif lnx/motorola.tif
  cp in/motorola.tif win/motorola.tif
  both info-motorola info motorola.tif
  both load-motorola-1 convert motorola.tif motorola-1.pam
  both load-motorola-3 convert motorola.tif motorola-3.pam --page 3
  both append-motorola convert ../in/small.ppm motorola.tif --format lzw --append
  both load-motorola-4 convert motorola.tif motorola-4.pam --page 4
else
  echo "note: tiffcp not found, Motorola-order files left out"
fi

# Planar YCbCr with chroma planes of the subsampled size (2 x 2, 13 x 9,
# strips of 4), written by hand where python3 is at hand.
if command -v python3 >/dev/null 2>&1 && python3 - in/planar-ycc.tif <<'PY'
import struct, sys
w, h, rows, sh, sv = 13, 9, 4, 2, 2
strips = (h + rows - 1) // rows
data = []
for plane in range(3):
    for s in range(strips):
        n = min(rows, h - s * rows)
        pw, pr = (w, n) if plane == 0 else ((w + sh - 1) // sh, (n + sv - 1) // sv)
        data.append(bytes((x * 17 + (s * rows + y) * 29 + plane * 71) % 256 for y in range(pr) for x in range(pw)))
body = b"".join(data)
offsets, at = [], 8
for d in data:
    offsets.append(at)
    at += len(d)
bits = at
values = struct.pack("<3H", 8, 8, 8)
table = at + len(values)
tables = struct.pack("<%dI" % len(data), *offsets) + struct.pack("<%dI" % len(data), *map(len, data))
ifd = table + len(tables)
entries = [(256, 3, 1, w), (257, 3, 1, h), (258, 3, 3, bits), (259, 3, 1, 1), (262, 3, 1, 6),
           (273, 4, len(data), table), (277, 3, 1, 3), (278, 3, 1, rows), (279, 4, len(data), table + 4 * len(data)),
           (284, 3, 1, 2), (530, 3, 2, sh | sv << 16)]
out = b"II*\0" + struct.pack("<I", ifd) + body + values + tables + struct.pack("<H", len(entries))
out += b"".join(struct.pack("<HHII", *e) for e in entries) + struct.pack("<I", 0)
open(sys.argv[1], "wb").write(out)
PY
then
  both info-planar-ycc info ../in/planar-ycc.tif --json
  both load-planar-ycc convert ../in/planar-ycc.tif planar-ycc.pam
else
  echo "note: python3 not found, the planar YCbCr page left out"
fi

# Pages with the horizontal predictor, 16-bit samples and alpha, in both byte
# orders: the rows the SSE2 loops take, rows of 61 pixels leaving them a
# tail. Written uncompressed by hand, then LZW with the predictor by tiffcp.
if command -v python3 >/dev/null 2>&1 && command -v tiffcp >/dev/null 2>&1 && python3 - in <<'PY'
import struct, sys
w, h = 61, 23
def page(name, samples, bits, photometric, extra):
    n = w * h * samples
    # Noise, with a run of small steps every fifth pixel.
    values = [((i * 2654435761) >> 7) % (1 << bits) if i // samples % 5 else i * 37 % (1 << bits) for i in range(n)]
    body = struct.pack("<%d%s" % (n, "B" if bits == 8 else "H"), *values)
    depths = struct.pack("<%dH" % samples, *[bits] * samples)
    at = 8 + len(body)
    depth = at if samples > 2 else bits | (bits << 16 if samples == 2 else 0)
    entries = [(256, 3, 1, w), (257, 3, 1, h), (258, 3, samples, depth), (259, 3, 1, 1), (262, 3, 1, photometric),
               (273, 4, 1, 8), (277, 3, 1, samples), (278, 3, 1, h), (279, 4, 1, len(body))]
    if extra:
        entries.append((338, 3, 1, extra))
    out = b"II*\0" + struct.pack("<I", at + len(depths)) + body + depths + struct.pack("<H", len(entries))
    out += b"".join(struct.pack("<HHII", *e) for e in entries) + struct.pack("<I", 0)
    open("%s/%s.tif" % (sys.argv[1], name), "wb").write(out)
page("rgb-8", 3, 8, 2, 0)
page("rgba-8", 4, 8, 2, 2)
page("grey-alpha-8", 2, 8, 1, 2)
page("grey-16", 1, 16, 1, 0)
page("rgb-16", 3, 16, 2, 0)
PY
then
  for page in rgb-8 rgba-8 grey-alpha-8 grey-16 rgb-16; do
    for order in L B; do
      tiffcp -$order -c lzw:2 "in/$page.tif" "in/predictor-$page-$order.tif" || echo "tiffcp failed on $page"
      both "load-predictor-$page-$order" convert "../in/predictor-$page-$order.tif" "predictor-$page-$order.pam"
    done
  done
else
  echo "note: python3 or tiffcp not found, the predictor pages left out"
fi

# The old-style JPEG page of the corpus that holds a whole JPEG stream.
liz="$src/../shared/corpus/b/smallliz.tif"
if [ -f "$liz" ]; then
  cp "$liz" in/smallliz.tif
  both info-smallliz info ../in/smallliz.tif --json
  both load-smallliz convert ../in/smallliz.tif smallliz.pam
else
  echo "note: the corpus is not beside the project, its old-style JPEG page left out"
fi

# A file the module refuses.
both info-not-tiff info ../in/rgb.ppm

status=0
(cd lnx && ls) >lnx.list
(cd win && ls) >win.list
if ! cmp -s lnx.list win.list; then
  echo "the two builds wrote different files:"
  diff lnx.list win.list
  status=1
fi
compared=0
while read -r file; do
  [ -f "win/$file" ] || continue
  compared=$((compared + 1))
  if ! cmp "lnx/$file" "win/$file"; then
    case "$file" in
      *.out|*.err|*.rc) echo "--- Linux $file"; cat "lnx/$file"; echo "--- Windows $file"; cat "win/$file" ;;
    esac
    status=1
  fi
done <lnx.list
# The comparison means something only if the commands did their work.
failed=$(cd lnx && grep -L '^0$' *.rc | grep -v '^info-not-tiff' | tr '\n' ' ')
if [ -n "$failed" ]; then
  echo "commands that failed on Linux: $failed"
  status=1
fi
grep -q '^1$' lnx/info-not-tiff.rc || { echo "info of a PPM did not fail"; status=1; }
[ "$status" = 0 ] && echo "same results: $compared outputs alike on both builds"
exit "$status"
