#!/usr/bin/env python3
"""Whole-process table: `vxtiff convert` against libtiff's `tiffcp` doing the
same work on the same inputs, in alternating rounds.

    tool_bench.py VXTIFF [--sizes 1,6,25,100] [--rounds N] [--big-rounds N]
                         [--work DIR] [--only SUBSTRING]

Every input is generated here, deterministically, under DIR (default a fresh
folder in /dev/shm, removed at the end). Each run is one process, timed from
start to end; its ru_maxrss (wait4, as GNU time reports it) is its peak memory. A round runs the tool and
tiffcp once each, the order swapped every round; the figures are the medians
of the per-round ratios, with their spread (lowest-highest).

tiffcp cannot write PNM or PNG, nor read them: where the tool writes a
picture, tiffcp decodes the same page into an uncompressed TIFF of the same
pixels (the same decoding and about the same bytes out, or 24 times fewer for
a bilevel page shown as RGB); where the tool reads a PPM or PBM, tiffcp reads
an uncompressed TIFF of the same pixels.
"""
import argparse
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

TIME = "/usr/bin/time"

# Page sizes by megapixels, 3:2 like a photo or a scanned sheet.
SIZES = {1: (1224, 816), 6: (3072, 2048), 25: (6144, 4096), 100: (12288, 8192)}

# Cases: name, input, what the tool writes (output name and extra arguments),
# what tiffcp does, the time goal (ratio to tiffcp) and the memory rule. The
# input names below are made by make_inputs. A case's "sizes" limits where it
# runs (the 100-megapixel rows are kept few).
ALL = (1, 6, 25, 100)
SMALL = (1, 6, 25)
CASES = [
    # name,                    tool input,   tool output, tool args,             peer input,   tiffcp args,       time, memory,  sizes
    ("LZW RGB -> PAM",         "rgb-lzw.tif", "out.pam", [],                      "rgb-lzw.tif", ["-c", "none"],     1.0, "x1.5",  ALL),
    ("PackBits RGB -> PPM",    "rgb-pb.tif",  "out.ppm", [],                      "rgb-pb.tif",  ["-c", "none"],     1.0, "x1.5",  SMALL),
    ("raw RGB -> PPM",         "rgb-raw.tif", "out.ppm", [],                      "rgb-raw.tif", ["-c", "none"],     1.0, "x1.5",  SMALL),
    ("G4 -> PBM",              "bw-g4.tif",   "out.pbm", [],                      "bw-g4.tif",   ["-c", "none"],     1.0, "x1.5",  ALL),
    ("G3 -> PBM",              "bw-g3.tif",   "out.pbm", [],                      "bw-g3.tif",   ["-c", "none"],     1.0, "x1.5",  SMALL),
    ("PPM -> LZW",             "rgb.ppm",     "out.tif", ["--format", "lzw"],      "rgb-raw.tif", ["-c", "lzw"],      1.0, "x1.5",  ALL),
    ("PPM -> PackBits",        "rgb.ppm",     "out.tif", ["--format", "packbits"], "rgb-raw.tif", ["-c", "packbits"], 1.0, "x1.5",  SMALL),
    ("PBM -> G4",              "bw.pbm",      "out.tif", ["--format", "g4"],       "bw-raw.tif",  ["-c", "g4"],       1.0, "x1.5",  ALL),
    ("PBM -> G3",              "bw.pbm",      "out.tif", ["--format", "g3"],       "bw-raw.tif",  ["-c", "g3"],       1.0, "x1.5",  SMALL),
    ("LZW RGB -> PackBits",    "rgb-lzw.tif", "out.tif", ["--format", "packbits"], "rgb-lzw.tif", ["-c", "packbits"], 1.0, "page3", SMALL),
    ("G4 -> G3",               "bw-g4.tif",   "out.tif", ["--format", "g3"],       "bw-g4.tif",   ["-c", "g3"],       1.0, "page1", ALL),
    ("G4 -> PAM",              "bw-g4.tif",   "out.pam", [],                      "bw-g4.tif",   ["-c", "none"],     1.5, "x1.5",  ALL),
    ("G4 -> PNG",              "bw-g4.tif",   "out.png", [],                      "bw-g4.tif",   ["-c", "none"],     1.5, "x1.5",  SMALL),
]


# ---- inputs ----

def smooth_rgb_rows(width, height):
    """A photo-like RGB page: gradients with a little texture, each row a
    different slice of one long pattern (so LZW finds real work)."""
    period = 4093
    pattern = bytearray()
    seed = 12345
    for i in range(width + period):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        noise = (seed >> 16) & 7
        pattern += bytes(((i * 255 // (width + period) + noise) & 255,
                          ((i // 3) % 256 + noise) & 255,
                          (128 + (i % 97) + noise) & 255))
    for y in range(height):
        start = (y * 37) % period
        yield bytes(pattern[3 * start: 3 * (start + width)])


def document_rows(width, height):
    """A scanned-text-like bilevel page (1 = black): lines of glyph-like
    runs on white, blank leading between lines, as PBM rows."""
    row_bytes = (width + 7) // 8
    pool = []
    seed = 777
    for _ in range(48):
        bits = bytearray(row_bytes)
        x = width // 20
        while x < width - width // 20:
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            run = 2 + (seed >> 16) % 9
            if (seed >> 8) & 3 == 0:
                x += run * 3  # a space between words
                continue
            for p in range(x, min(x + run, width)):
                bits[p >> 3] |= 0x80 >> (p & 7)
            x += run + 2 + (seed >> 4) % 5
        pool.append(bytes(bits))
    blank = bytes(row_bytes)
    line = max(8, height // 120)
    for y in range(height):
        within = y % line
        if within >= line * 3 // 4:
            yield blank
        else:
            yield pool[(y // line * 7 + within) % len(pool)]


def write_pnm(path, magic, width, height, rows):
    with open(path, "wb") as f:
        f.write(b"%s\n%d %d\n" % (magic, width, height))
        if magic != b"P4":
            f.write(b"255\n")
        for r in rows:
            f.write(r)


def write_raw_tiff(path, width, height, rows, rgb):
    """An uncompressed single-strip TIFF (Intel order) of the given rows."""
    row_bytes = width * 3 if rgb else (width + 7) // 8
    data_len = row_bytes * height
    entries = []
    extra = bytearray()
    header_len = 8
    n_entries = 12
    ifd_len = 2 + 12 * n_entries + 4
    extra_at = header_len + ifd_len

    def add_extra(blob):
        offset = extra_at + len(extra)
        extra.extend(blob)
        if len(extra) % 2:
            extra.append(0)
        return offset

    bps = add_extra(struct.pack("<3H", 8, 8, 8)) if rgb else None
    xres = add_extra(struct.pack("<2I", 300, 1))
    yres = add_extra(struct.pack("<2I", 300, 1))
    data_at = extra_at + len(extra)
    entries.append((256, 4, 1, width))
    entries.append((257, 4, 1, height))
    entries.append((258, 3, 3, bps) if rgb else (258, 3, 1, 1))
    entries.append((259, 3, 1, 1))
    entries.append((262, 3, 1, 2 if rgb else 0))
    entries.append((273, 4, 1, data_at))
    entries.append((277, 3, 1, 3 if rgb else 1))
    entries.append((278, 4, 1, height))
    entries.append((279, 4, 1, data_len))
    entries.append((282, 5, 1, xres))
    entries.append((283, 5, 1, yres))
    entries.append((296, 3, 1, 2))
    assert len(entries) == n_entries
    with open(path, "wb") as f:
        f.write(b"II*\0" + struct.pack("<I", 8))
        f.write(struct.pack("<H", n_entries))
        for tag, typ, count, value in entries:
            if typ == 3 and count == 1:
                f.write(struct.pack("<HHIHH", tag, typ, count, value, 0))
            else:
                f.write(struct.pack("<HHII", tag, typ, count, value))
        f.write(struct.pack("<I", 0))
        f.write(extra)
        for r in rows:
            if not rgb:
                # PBM and min-is-white TIFF agree: 1 is black.
                pass
            f.write(r)


def make_inputs(folder, mp):
    width, height = SIZES[mp]
    os.makedirs(folder, exist_ok=True)
    write_pnm(os.path.join(folder, "rgb.ppm"), b"P6", width, height, smooth_rgb_rows(width, height))
    write_pnm(os.path.join(folder, "bw.pbm"), b"P4", width, height, document_rows(width, height))
    write_raw_tiff(os.path.join(folder, "rgb-one.tif"), width, height, smooth_rgb_rows(width, height), True)
    write_raw_tiff(os.path.join(folder, "bw-one.tif"), width, height, document_rows(width, height), False)
    # The coded pages come from libtiff, in strips of about 8 KiB of pixels
    # as TIFF writers usually make them.
    rgb_rows = ["-r", str(max(1, 8192 // (width * 3)))]
    bw_rows = ["-r", str(max(1, 8192 // ((width + 7) // 8)))]
    for out, src, args in [("rgb-raw.tif", "rgb-one.tif", ["-c", "none"] + rgb_rows),
                           ("rgb-lzw.tif", "rgb-one.tif", ["-c", "lzw"] + rgb_rows),
                           ("rgb-pb.tif", "rgb-one.tif", ["-c", "packbits"] + rgb_rows),
                           ("bw-raw.tif", "bw-one.tif", ["-c", "none"] + bw_rows),
                           ("bw-g4.tif", "bw-one.tif", ["-c", "g4"] + bw_rows),
                           ("bw-g3.tif", "bw-one.tif", ["-c", "g3"] + bw_rows)]:
        subprocess.run(["tiffcp"] + args + [os.path.join(folder, src), os.path.join(folder, out)], check=True)
    for name in ("rgb-one.tif", "bw-one.tif"):
        os.remove(os.path.join(folder, name))
    return width, height


# ---- runs ----

def run_once(argv, cwd, timeout):
    """Wall time in seconds and peak resident memory in MB of one process.
    GNU time starts it, so its ru_maxrss is that of a process forked from a
    small program (a process forked from this script would count the
    script's own pages)."""
    report = os.path.join(cwd, ".maxrss")
    start = time.perf_counter()
    child = subprocess.Popen([TIME, "-f", "%M", "-o", report] + argv, cwd=cwd, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL)
    # A blocking wait (a wait with a timeout polls, and rounds the times);
    # a timer kills a run that hangs.
    guard = threading.Timer(timeout, child.kill)
    guard.start()
    code = child.wait()
    elapsed = time.perf_counter() - start
    guard.cancel()
    if code != 0:
        raise RuntimeError("exit %d: %s" % (code, " ".join(argv)))
    with open(report) as f:
        kilobytes = int(f.read().split()[-1])
    os.remove(report)
    return elapsed, kilobytes / 1024.0


def spread(values):
    return "%.2f-%.2f" % (min(values), max(values))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("--sizes", default="1,6,25,100")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--big-rounds", type=int, default=3, help="rounds at 25 and 100 megapixels")
    parser.add_argument("--work", default="")
    parser.add_argument("--only", default="")
    parser.add_argument("--timeout", type=float, default=300)
    args = parser.parse_args()
    tool = os.path.abspath(args.tool)
    if shutil.which("tiffcp") is None or not os.access(TIME, os.X_OK):
        print("whole-process table skipped: it needs tiffcp (libtiff-tools) and GNU time (%s)" % TIME)
        return 0
    sizes = [int(s) for s in args.sizes.split(",") if s]
    own_work = not args.work
    work = args.work or tempfile.mkdtemp(prefix="vxtiff-tool-bench-",
                                         dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    print()
    print("Whole process: vxtiff convert against tiffcp, same inputs, outputs in %s" % work)
    print("median of per-round ratios over alternating rounds (%d rounds, %d at 25 and 100 MP), spread lowest-highest;"
          % (args.rounds, args.big_rounds))
    print("peak memory is ru_maxrss (wait4, through GNU time). Peer side: tiffcp into an uncompressed TIFF where the tool writes a")
    print("picture, and from an uncompressed TIFF of the same pixels where the tool reads a PPM or PBM.")
    header = "%-22s %4s %8s %8s %6s %-11s %5s %8s %8s %6s %-11s %8s" % (
        "case", "MP", "tool s", "tiffcp s", "time", "spread", "goal", "tool MB", "tiffcp MB", "memory", "spread",
        "goal")
    print(header)
    print("-" * len(header))
    missed = 0
    try:
        for mp in sizes:
            folder = os.path.join(work, "%dmp" % mp)
            width, height = make_inputs(folder, mp)
            rounds = args.rounds if mp < 25 else args.big_rounds
            for name, tin, tout, targs, pin, pargs, time_goal, memory_rule, where in CASES:
                if mp not in where or (args.only and args.only.lower() not in name.lower()):
                    continue
                tool_argv = [tool, "convert", tin, "tool-" + tout] + targs
                peer_argv = ["tiffcp"] + pargs + [pin, "peer-out.tif"]
                times, mems, tool_t, peer_t, tool_m, peer_m = [], [], [], [], [], []
                for r in range(rounds):
                    order = [(tool_argv, True), (peer_argv, False)]
                    if r % 2:
                        order.reverse()
                    got = {}
                    for argv, is_tool in order:
                        for leftover in ("tool-" + tout, "peer-out.tif"):
                            path = os.path.join(folder, leftover)
                            if os.path.exists(path):
                                os.remove(path)
                        got[is_tool] = run_once(argv, folder, args.timeout)
                    times.append(got[True][0] / got[False][0])
                    mems.append(got[True][1] / got[False][1])
                    tool_t.append(got[True][0])
                    peer_t.append(got[False][0])
                    tool_m.append(got[True][1])
                    peer_m.append(got[False][1])
                for leftover in ("tool-" + tout, "peer-out.tif"):
                    path = os.path.join(folder, leftover)
                    if os.path.exists(path):
                        os.remove(path)
                time_ratio = statistics.median(times)
                memory_ratio = statistics.median(mems)
                tm, pm = statistics.median(tool_m), statistics.median(peer_m)
                if memory_rule == "x1.5":
                    memory_goal = "x1.50"
                    memory_ok = memory_ratio <= 1.5
                else:
                    # A whole page held between load and save may add 1.25
                    # times the page at its own depth to tiffcp's peak; that
                    # allowance widens the 1.5x rule, so on small pages (where
                    # the process's own start-up memory dominates) 1.5x holds.
                    page_mb = (width * height * 3 if memory_rule == "page3" else (width + 7) // 8 * height) / 2**20
                    limit = max(pm + 1.25 * page_mb, 1.5 * pm)
                    memory_goal = "<=%.0fMB" % limit
                    memory_ok = tm <= limit
                time_ok = time_ratio <= time_goal
                missed += (not time_ok) + (not memory_ok)
                print("%-22s %4d %8.3f %8.3f %5.2fx %-11s %4.1fx%s %8.1f %8.1f %5.2fx %-11s %8s%s" % (
                    name, mp, statistics.median(tool_t), statistics.median(peer_t), time_ratio, spread(times),
                    time_goal, " " if time_ok else "!", tm, pm, memory_ratio, spread(mems), memory_goal,
                    "" if memory_ok else " !"), flush=True)
            shutil.rmtree(folder, ignore_errors=True)
    finally:
        if own_work:
            shutil.rmtree(work, ignore_errors=True)
    print("(! marks a figure that misses its goal: %d)" % missed)
    return 0


if __name__ == "__main__":
    sys.exit(main())
