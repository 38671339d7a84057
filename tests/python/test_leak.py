"""Opening and reading a dump over and over keeps memory flat."""

import gzip
import os

import numpy

import borvex
from conftest import frame_text, random_cells

ROUNDS = 10000
ALLOWED_GROWTH = 4 << 20  # bytes of resident memory the rounds may add: the allocator's noise


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def rounds(path, n, errors="raise"):
    cells = 0
    for _ in range(n):
        d = borvex.open(path, errors=errors)
        for f in d:
            cells += len(f) + f.xyz.shape[0] + f.radius.shape[0] + f.rgb.shape[0]
        d[-1]
        d[0:2]
    return cells


def check_flat(path, errors="raise"):
    rounds(path, ROUNDS // 10, errors)
    before = resident_bytes()
    rounds(path, ROUNDS, errors)
    grown = resident_bytes() - before
    assert grown < ALLOWED_GROWTH, "resident memory grew by %d bytes" % grown


def small_dump(path, bad=False):
    rng = numpy.random.default_rng(8)
    text = ""
    for number in range(4):
        lines, _, _ = random_cells(rng, 30 + number)
        if bad and number == 1:
            lines[3] = "nan? " + lines[3].split(" ", 1)[1]
        text += frame_text(number, lines)
    path.write_text(text)


def test_open_and_iterate_keeps_memory_flat(tmp_path):
    path = tmp_path / "small.txt"
    small_dump(path)
    check_flat(path)


def test_refused_frames_keep_memory_flat(tmp_path):
    import warnings
    path = tmp_path / "bad.txt"
    small_dump(path, bad=True)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        check_flat(path, errors="skip")


def test_compressed_dump_keeps_memory_flat(tmp_path):
    path = tmp_path / "small.txt.gz"
    plain = tmp_path / "small.txt"
    small_dump(plain)
    path.write_bytes(gzip.compress(plain.read_bytes()))
    rounds(path, ROUNDS // 20)
    before = resident_bytes()
    rounds(path, ROUNDS // 4)
    assert resident_bytes() - before < ALLOWED_GROWTH


def test_long_slices_keep_memory_flat(tmp_path):
    """Slices long enough to be read by several readers at once, refused frames among them."""
    import warnings
    path = tmp_path / "long.txt"
    rng = numpy.random.default_rng(9)
    text = ""
    for number in range(40):
        lines, _, _ = random_cells(rng, 20)
        if number % 13 == 5:
            lines[1] = "x " + lines[1].split(" ", 1)[1]
        text += frame_text(number, lines)
    path.write_text(text)

    def slices(n):
        for _ in range(n):
            d = borvex.open(path, errors="skip")
            assert len(d[:]) == 37
            assert len(d[::-2]) == 18  # positions 40, 38, ..., 2 but the refused 32 and 6
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        slices(ROUNDS // 20)
        before = resident_bytes()
        slices(ROUNDS // 4)
    assert resident_bytes() - before < ALLOWED_GROWTH
