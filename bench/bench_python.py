"""The Python module against numpy.loadtxt and pandas.read_csv, on one 90 MB dump, in one run.

usage: PYTHONPATH=build/bench/python /usr/bin/python3 bench/bench_python.py [MEGABYTES]

Writes a dump of frames of 5,000 cells (and the same records without their
headers, which loadtxt and read_csv need) to a temporary folder, removed at
the end; reads each once to warm the page cache, then times, best of three:
borvex.open() and every frame's xyz, radius and rgb, frame by frame (with
the frame index emptied first, and kept from the run before) and as one
slice of them all (both read by several readers at once); numpy.loadtxt over the
records (float64, as a user calls it, and float32); pandas.read_csv(sep=" ").
"""

import os
import shutil
import sys
import tempfile
import time

import numpy
import pandas

import borvex

CELLS = 5000   # cells a frame
ROUNDS = 3     # timed runs of each, the best kept


def write_dumps(folder, megabytes):
    """The dump and its records alone; the frames they hold and the records' bytes."""
    rng = numpy.random.default_rng(90)
    dump = os.path.join(folder, "statedump.txt")
    records = os.path.join(folder, "records.txt")
    frames = 0
    with open(dump, "w") as d, open(records, "w") as r:
        while d.tell() < megabytes << 20:
            reals = rng.uniform(-500, 500, size=(CELLS, 4)).astype(numpy.float32)
            colours = rng.integers(0, 2, size=(CELLS, 3))
            text = "".join("%.5f %.5f %.5f %.5f %d %d %d\n" % (*a, *b) for a, b in zip(reals.tolist(), colours.tolist()))
            d.write("%d %d\n" % (frames, CELLS))
            d.write(text)
            r.write(text)
            frames += 1
    return dump, records, frames


def read_borvex(dump, records):
    cells = 0
    for f in borvex.open(dump):
        cells += f.xyz.shape[0] + f.radius.shape[0] + f.rgb.shape[0]
    return cells // 3


def read_borvex_slice(dump, records):
    cells = 0
    for f in borvex.open(dump)[:]:
        cells += f.xyz.shape[0] + f.radius.shape[0] + f.rgb.shape[0]
    return cells // 3


def read_loadtxt(dump, records):
    return len(numpy.loadtxt(records))


def read_loadtxt32(dump, records):
    return len(numpy.loadtxt(records, dtype=numpy.float32))


def read_pandas(dump, records):
    return len(pandas.read_csv(records, sep=" ", header=None))


def best(read, dump, records, cache=None):
    """The shortest of ROUNDS runs; the frame index's cache emptied before each when `cache` is given."""
    times = []
    for _ in range(ROUNDS):
        if cache:
            shutil.rmtree(cache, ignore_errors=True)
        began = time.perf_counter()
        cells = read(dump, records)
        times.append(time.perf_counter() - began)
    return min(times), cells


def main():
    megabytes = int(sys.argv[1]) if len(sys.argv) > 1 else 90
    with tempfile.TemporaryDirectory() as folder:
        os.environ["XDG_CACHE_HOME"] = os.path.join(folder, "cache")
        dump, records, frames = write_dumps(folder, megabytes)
        size = os.path.getsize(dump)
        for path in (dump, records):
            with open(path, "rb") as f:
                while f.read(1 << 24):
                    pass
        print("dump: %.1f MB, %d frames of %d cells; numpy %s, pandas %s, Python %s" % (
            size / 1e6, frames, CELLS, numpy.__version__, pandas.__version__, sys.version.split()[0]))
        cold = os.environ["XDG_CACHE_HOME"]
        results = []
        for name, read, cache in (
                ("borvex: for f in open(dump), no index", read_borvex, cold),
                ("borvex: for f in open(dump), index kept", read_borvex, None),
                ("borvex: open(dump)[:], no index", read_borvex_slice, cold),
                ("numpy.loadtxt(records)", read_loadtxt, None),
                ("numpy.loadtxt(records, dtype=float32)", read_loadtxt32, None),
                ("pandas.read_csv(records, sep=\" \")", read_pandas, None)):
            seconds, cells = best(read, dump, records, cache)
            assert cells == frames * CELLS, (name, cells)
            results.append((name, seconds))
        loadtxt = results[3][1]
        print("%-40s %8s %7s %s" % ("reader", "seconds", "MB/s", "loadtxt takes"))
        for name, seconds in results:
            print("%-40s %8.3f %7.0f %6.1f times as long" % (name, seconds, size / 1e6 / seconds, loadtxt / seconds))


if __name__ == "__main__":
    main()
