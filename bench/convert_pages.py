#!/usr/bin/env python3
"""Whole-process time of `vxtiff convert many.tif out.tif` (every page
re-encoded) against `tiffcp` on files of many small pages, in alternating
rounds; prints the median of the per-round ratios and their spread (lowest,
highest).

usage: convert_pages.py VXTIFF [ROUNDS] [PAGES ...] [--closed] [--pictures]

--closed names the pages as a closed list (--pages 1-N), which describes
them one by one; --pictures writes one PBM per page (out%d.pbm) instead of
one TIFF, so that no page is appended (tiffcp still writes one TIFF)."""
import glob, os, statistics, sys, tempfile

from info_pages import alternate_rounds, write_pages


def main():
    flags = [a for a in sys.argv[1:] if a.startswith("--")]
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    tool = args[0]
    rounds = int(args[1]) if len(args) > 1 else 7
    counts = [int(a) for a in args[2:]] or [500, 2000]
    with tempfile.TemporaryDirectory() as folder:
        for pages in counts:
            path = os.path.join(folder, "pages%d.tif" % pages)
            write_pages(path, pages)
            ours_out = os.path.join(folder, "ours%d.pbm" if "--pictures" in flags else "ours.tif")
            theirs_out = os.path.join(folder, "theirs.tif")
            selection = ["--pages", "1-%d" % pages] if "--closed" in flags else []
            ours_run = [tool, "convert", path, ours_out] + selection
            theirs_run = ["tiffcp", path, theirs_out]

            def remove_outputs():
                for out in glob.glob(os.path.join(folder, "ours*")) + [theirs_out]:
                    if os.path.exists(out):
                        os.remove(out)

            ours, theirs, ratios = alternate_rounds(ours_run, theirs_run, rounds, remove_outputs)
            print("%5d pages: vxtiff convert %.3f s, tiffcp %.3f s (medians); ratio median %.1f, spread %.1f-%.1f, %d rounds"
                  % (pages, statistics.median(ours), statistics.median(theirs), statistics.median(ratios),
                     min(ratios), max(ratios), rounds))


if __name__ == "__main__":
    main()
