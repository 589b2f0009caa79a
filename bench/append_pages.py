#!/usr/bin/env python3
"""Whole-process time of `vxtiff convert` of N copies of one small PGM into
one TIFF (N appends, each the save of a page read from a tiny picture) against
`tiffcp` of N copies of the same page as a one-page TIFF, in alternating
rounds; prints the median of the per-round ratios and their spread (lowest,
highest). Beside convert_pages.py, whose time goes mostly to reading the
many-page input, this shows what the appends cost.

usage: append_pages.py VXTIFF [ROUNDS] [PAGES ...]"""
import os, statistics, sys, tempfile

from info_pages import alternate_rounds, write_pages


def main():
    tool = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    counts = [int(a) for a in sys.argv[3:]] or [500, 2000]
    with tempfile.TemporaryDirectory() as folder:
        picture, page = os.path.join(folder, "page.pgm"), os.path.join(folder, "page.tif")
        with open(picture, "wb") as f:
            f.write(b"P5\n8 8\n255\n" + bytes(range(64)))
        write_pages(page, 1)
        for pages in counts:
            ours_out, theirs_out = os.path.join(folder, "ours.tif"), os.path.join(folder, "theirs.tif")
            ours_run = [tool, "convert"] + [picture] * pages + [ours_out]
            theirs_run = ["tiffcp"] + [page] * pages + [theirs_out]

            def remove_outputs():
                for out in (ours_out, theirs_out):
                    if os.path.exists(out):
                        os.remove(out)

            ours, theirs, ratios = alternate_rounds(ours_run, theirs_run, rounds, remove_outputs)
            print("%5d pages: vxtiff convert %.3f s, tiffcp %.3f s (medians); ratio median %.2f, spread %.2f-%.2f, %d rounds"
                  % (pages, statistics.median(ours), statistics.median(theirs), statistics.median(ratios),
                     min(ratios), max(ratios), rounds))


if __name__ == "__main__":
    main()
