#!/usr/bin/env python3
"""Whole-process time of `vxtiff info` against `tiffinfo` on files of many
small pages, in alternating rounds; prints the median of the per-round
ratios and their spread (lowest, highest).

usage: info_pages.py VXTIFF [ROUNDS]"""
import os, statistics, struct, subprocess, sys, tempfile, time


def write_pages(path, count, side=8):
    out = bytearray(b"II*\x00" + struct.pack("<I", 8))
    for i in range(count):
        ifd = len(out)
        entries = [(256, 3, side), (257, 3, side), (258, 3, 8), (259, 3, 1), (262, 3, 1),
                   (273, 4, 0), (277, 3, 1), (278, 3, side), (279, 4, side * side)]
        data_at = ifd + 2 + len(entries) * 12 + 4
        body = struct.pack("<H", len(entries))
        for tag, kind, value in entries:
            value = data_at if tag == 273 else value
            body += struct.pack("<HHIHH" if kind == 3 else "<HHII", tag, kind, 1, value, *([0] if kind == 3 else []))
        body += struct.pack("<I", data_at + side * side if i < count - 1 else 0)
        out += body + bytes([i % 256]) * (side * side)
    with open(path, "wb") as f:
        f.write(out)


def run_time(command):
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def alternate_rounds(ours_run, theirs_run, rounds, before_round=lambda: None):
    """Times both commands each round, the one first that went second the
    round before (before_round runs ahead of each round); returns our times,
    theirs and the per-round ratios."""
    ratios, ours, theirs = [], [], []
    for r in range(rounds):
        before_round()
        if r % 2 == 0:
            a = run_time(ours_run); b = run_time(theirs_run)
        else:
            b = run_time(theirs_run); a = run_time(ours_run)
        ours.append(a); theirs.append(b); ratios.append(a / b)
    return ours, theirs, ratios


def main():
    tool = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 11
    with tempfile.TemporaryDirectory() as folder:
        for pages in (1000, 4000):
            path = os.path.join(folder, "pages%d.tif" % pages)
            write_pages(path, pages)
            ours, theirs, ratios = alternate_rounds([tool, "info", path], ["tiffinfo", path], rounds)
            print("%5d pages: vxtiff info %.3f s, tiffinfo %.3f s (medians); ratio median %.2f, spread %.2f-%.2f, %d rounds"
                  % (pages, statistics.median(ours), statistics.median(theirs), statistics.median(ratios),
                     min(ratios), max(ratios), rounds))


if __name__ == "__main__":
    main()
