"""What the module's tests share: dumps written as the simulation writes them, and a cache of their own."""

import numpy
import pytest


@pytest.fixture(autouse=True)
def own_cache(tmp_path, monkeypatch):
    """Keeps the frame indexes of each test in a cache of its own, away from the user's."""
    cache = tmp_path / "cache"
    monkeypatch.setenv("XDG_CACHE_HOME", str(cache))
    return cache


def random_cells(rng, n):
    """`n` cells: texts as the simulation prints them, and the values they stand for.

    The reals are float32 values printed with 9 significant digits, which
    name that float32 alone, so the values expected do not depend on any
    parser; the colours are any int32.
    """
    reals = rng.uniform(-1e4, 1e4, size=(n, 4)).astype(numpy.float32)
    reals[:, 3] = numpy.abs(reals[:, 3]) / 1000
    # Some small, huge and integral values, as a simulation writes them too.
    reals[0::7, 0] = reals[0::7, 0] * numpy.float32(1e-30)
    reals[1::11, 1] = reals[1::11, 1] * numpy.float32(1e30)
    reals[2::13, 2] = numpy.round(reals[2::13, 2])
    colours = rng.integers(-2**31, 2**31, size=(n, 3), dtype=numpy.int64).astype(numpy.int32)
    colours[::3] = rng.integers(0, 2, size=colours[::3].shape)
    lines = []
    for r, c in zip(reals, colours):
        lines.append(" ".join(["%.9g" % v for v in r] + ["%d" % v for v in c]))
    return lines, reals, colours


def frame_text(number, lines, count=None):
    """A frame as the simulation writes it: the header alone on its line, a record a line."""
    header = "%d %d\n" % (number, len(lines) if count is None else count)
    return header + "".join(line + "\n" for line in lines)
