"""Reaching a frame far into a dump goes through the frame index, not through every frame before it."""

import pytest

import borvex

FRAMES = 3000


@pytest.fixture
def long_dump(tmp_path):
    path = tmp_path / "long.txt"
    with open(path, "w") as out:
        for number in range(1, FRAMES + 1):
            cells = number % 5
            out.write("%d %d\n" % (number * 10, cells))
            for c in range(cells):
                out.write("%d.5 %d 0.25 1.5 1 0 %d\n" % (number, c, number))
    return path


def test_random_access_reads_only_the_frames_asked_for(long_dump, own_cache):
    d = borvex.open(long_dump)
    f = d[FRAMES - 1]
    assert (f.position, f.number, len(f)) == (FRAMES, FRAMES * 10, FRAMES % 5)
    assert f.rgb[:, 2].tolist() == [FRAMES] * (FRAMES % 5)
    # Reaching it passed the frames before it by counting their numbers, once.
    assert d._frames_read == 1
    assert d._frames_passed == FRAMES
    for index in (1500, 17, FRAMES - 2, 0, -1, 2999, 42):
        f = d[index]
        assert f.number == (index % FRAMES + 1) * 10
    assert d._frames_read == 8
    assert d._frames_passed == FRAMES
    assert len(d) == FRAMES
    assert d._frames_passed == FRAMES
    d.close()
    # The index is kept in the user's cache, so the next open passes nothing.
    assert any((own_cache / "borvex").iterdir())
    d = borvex.open(long_dump)
    assert d[2999].number == FRAMES * 10
    assert d[-1000].number == (FRAMES - 999) * 10
    assert (d._frames_read, d._frames_passed) == (2, 0)


def test_reading_in_order_reads_each_frame_once(long_dump):
    d = borvex.open(long_dump)
    numbers = [f.number for f in d]
    assert numbers == [n * 10 for n in range(1, FRAMES + 1)]
    # Passed once to be indexed (and read ahead by several readers), read once.
    assert (d._frames_read, d._frames_passed) == (FRAMES, FRAMES)
    # What the pass indexed takes the reader back at once.
    assert d[5].number == 60
    assert (d._frames_read, d._frames_passed) == (FRAMES + 1, FRAMES)
    d.close()
    d = borvex.open(long_dump)
    assert len(list(d)) == FRAMES
    assert (d._frames_read, d._frames_passed) == (FRAMES, 0)


def test_a_grown_dump_is_indexed_on(long_dump):
    d = borvex.open(long_dump)
    assert len(d) == FRAMES
    d.close()
    with open(long_dump, "a") as out:
        out.write("99999 1\n1 2 3 4 5 6 7\n")
    d = borvex.open(long_dump)
    assert len(d) == FRAMES + 1
    assert d[-1].number == 99999
    assert d._frames_passed == 1
