"""Reading a dump: values bit for bit, indexing, slicing, errors."""

import decimal
import fractions
import gzip
import os
import re
import subprocess
import warnings

import numpy
import pytest

import borvex
from conftest import frame_text, random_cells

BIG_NUMBER = 2**32 + 12345  # a header number past 32 bits


@pytest.fixture
def sample(tmp_path):
    """A dump of a 5,000-cell frame, an empty frame, one numbered past 2^32,
    a small one, and a last frame the writer has not finished."""
    rng = numpy.random.default_rng(21)
    frames = []
    text = ""
    for number, n in ((7, 5000), (8, 0), (BIG_NUMBER, 3), (BIG_NUMBER + 1, 40)):
        lines, reals, colours = random_cells(rng, n)
        frames.append((number, reals, colours))
        text += frame_text(number, lines)
    unfinished, _, _ = random_cells(rng, 3)
    text += frame_text(99, unfinished[:2], count=3) + unfinished[2][:9]
    path = tmp_path / "statedump.txt"
    path.write_text(text)
    return path, frames


def same_bits(a, b):
    return a.dtype == b.dtype and a.shape == b.shape and a.tobytes() == b.tobytes()


def check_frame(f, position, expected):
    number, reals, colours = expected
    assert f.position == position
    assert f.number == number
    assert len(f) == len(reals)
    assert f.xyz.dtype == numpy.float32 and f.xyz.shape == (len(reals), 3)
    assert f.radius.dtype == numpy.float32 and f.radius.shape == (len(reals),)
    assert f.rgb.dtype == numpy.int32 and f.rgb.shape == (len(reals), 3)
    assert same_bits(f.xyz, numpy.ascontiguousarray(reals[:, :3]))
    assert same_bits(f.radius, numpy.ascontiguousarray(reals[:, 3]))
    assert same_bits(f.rgb, colours)


def test_every_frame_bit_for_bit_and_not_the_unfinished_one(sample):
    path, frames = sample
    d = borvex.open(path)
    assert len(d) == 4
    got = list(d)
    assert len(got) == 4
    for position, (f, expected) in enumerate(zip(got, frames), 1):
        check_frame(f, position, expected)
        assert f.run == 1


def nearest_float32(text):
    """The float32 nearest the decimal text, ties to even, worked out exactly
    (numpy.float32 of a text rounds twice, through a double)."""
    exact = fractions.Fraction(decimal.Decimal(text))
    guess = numpy.float32(float(text))
    with numpy.errstate(over="ignore"):
        candidates = [numpy.nextafter(guess, numpy.float32(-numpy.inf)), guess,
                      numpy.nextafter(guess, numpy.float32(numpy.inf))]
    candidates = [c for c in candidates if numpy.isfinite(c)]
    def distance(c):
        return (abs(fractions.Fraction(float(c)) - exact), int(c.view(numpy.uint32)) & 1)
    best = min(candidates, key=distance)
    return numpy.copysign(best, -1.0 if text.startswith("-") else 1.0).astype(numpy.float32)


def test_texts_read_as_their_nearest_float32(tmp_path):
    texts = ["0.1", "-0", "1e-45", "1.4e-45", "3.4028235e38", "1e-40", "+2.5", ".5", "5.", "0.30000001192092896",
             "123456789012345678901234567890", "7E+3", "1.00000005960464477539062500001"]
    lines = ["%s %s %s %s 1 -2147483648 2147483647" % (t, t, t, t) for t in texts]
    path = tmp_path / "texts.txt"
    path.write_text(frame_text(1, lines))
    f = borvex.open(path)[0]
    want = numpy.array([nearest_float32(t) for t in texts], dtype=numpy.float32)
    for column in range(3):
        assert same_bits(numpy.ascontiguousarray(f.xyz[:, column]), want)
    assert same_bits(f.radius, want)
    assert f.rgb.tolist() == [[1, -2**31, 2**31 - 1]] * len(texts)


@pytest.mark.parametrize("index, position", [(0, 1), (1, 2), (2, 3), (3, 4), (-1, 4), (-2, 3), (-4, 1)])
def test_indexing(sample, index, position):
    path, frames = sample
    d = borvex.open(path)
    check_frame(d[index], position, frames[position - 1])


@pytest.mark.parametrize("index", [4, 5, 10**6, -5, -10**6, 2**62])
def test_index_past_the_end(sample, index):
    d = borvex.open(sample[0])
    with pytest.raises(IndexError):
        d[index]


@pytest.mark.parametrize("cut", [slice(1, 3), slice(None), slice(None, None, -1), slice(-3, None), slice(0, 4, 2),
                                 slice(10, 20), slice(3, 1), slice(-100, 2), slice(1, None, 2)])
def test_slicing(sample, cut):
    path, frames = sample
    d = borvex.open(path)
    got = d[cut]
    positions = list(range(1, 5))[cut]
    assert isinstance(got, list)
    assert [f.position for f in got] == positions
    for f, position in zip(got, positions):
        check_frame(f, position, frames[position - 1])


def test_frames_outlive_their_dump(sample):
    path, frames = sample
    d = borvex.open(path)
    f = d[0]
    xyz = f.xyz
    d.close()
    del d, f
    assert same_bits(xyz, numpy.ascontiguousarray(frames[0][1][:, :3]))


def test_closed_dump_refuses(sample):
    with borvex.open(sample[0]) as d:
        assert not d.closed
    assert d.closed
    with pytest.raises(ValueError):
        len(d)


def test_to_pandas(sample):
    path, frames = sample
    table = borvex.open(path)[0].to_pandas()
    number, reals, colours = frames[0]
    assert list(table.columns) == ["x", "y", "z", "radius", "red", "green", "blue"]
    assert len(table) == 5000
    for i, name in enumerate(["x", "y", "z", "radius"]):
        assert same_bits(table[name].to_numpy(), numpy.ascontiguousarray(reals[:, i]))
    for i, name in enumerate(["red", "green", "blue"]):
        assert same_bits(table[name].to_numpy(), numpy.ascontiguousarray(colours[:, i]))
    assert len(borvex.open(path)[1].to_pandas()) == 0


@pytest.mark.parametrize("kind", ["gz", "zst"])
def test_compressed_dump_reads_the_same(sample, tmp_path, kind):
    path, frames = sample
    packed = tmp_path / ("statedump.txt." + kind)
    if kind == "gz":
        packed.write_bytes(gzip.compress(path.read_bytes()))
    else:
        subprocess.run(["zstd", "-q", "-o", str(packed), str(path)], check=True)
    d = borvex.open(packed)
    # Onwards, back, and past the end, then back again.
    check_frame(d[2], 3, frames[2])
    check_frame(d[0], 1, frames[0])
    assert len(d) == 4
    check_frame(d[-1], 4, frames[3])
    check_frame(d[1], 2, frames[1])
    with pytest.raises(IndexError):
        d[4]
    assert [f.number for f in d] == [f[0] for f in frames]


def test_missing_file(tmp_path):
    with pytest.raises(FileNotFoundError) as caught:
        borvex.open(tmp_path / "nowhere.txt")
    assert caught.value.filename == str(tmp_path / "nowhere.txt")


def test_directory_is_no_dump(tmp_path):
    with pytest.raises(OSError) as caught:
        borvex.open(tmp_path)
    assert caught.value.errno == __import__("errno").EISDIR


def test_unknown_errors_mode(sample):
    with pytest.raises(ValueError):
        borvex.open(sample[0], errors="ignore")


@pytest.fixture
def refused(tmp_path):
    """Five frames, the second and the fourth with a refused number; the
    places of those numbers in the text, counted here from the text."""
    rng = numpy.random.default_rng(5)
    text = ""
    places = []
    for number, bad in ((10, None), (11, (2, 4, "0x1p3")), (12, None), (13, (0, 1, "1..5")), (14, None)):
        lines, _, _ = random_cells(rng, 4)
        if bad:
            record, field, token = bad
            parts = lines[record].split(" ")
            parts[field] = token
            lines[record] = " ".join(parts)
            line = text.count("\n") + 2 + record
            column = len(" ".join(parts[:field])) + (1 if field else 0) + 1
            places.append((number, line, column, token))
        text += frame_text(number, lines)
    path = tmp_path / "refused.txt"
    path.write_text(text)
    return path, places


def inspector_lines(path):
    """What borvex-check prints of the dump's problems, without what the viewer does about them."""
    check = os.environ["BORVEX_CHECK"]
    out = subprocess.run([check, str(path)], capture_output=True, text=True).stdout
    place = re.compile(re.escape(str(path)) + r":\d+:\d+: ")
    return [line.split("; the viewer")[0] for line in out.splitlines() if place.match(line)]


@pytest.mark.parametrize("how", ["iterate", "index", "slice"])
def test_dump_error_tells_the_place(refused, how):
    path, places = refused
    d = borvex.open(path)
    with pytest.raises(borvex.DumpError) as caught:
        if how == "iterate":
            list(d)
        elif how == "index":
            d[1]
        else:
            d[0:3]
    e = caught.value
    number, line, column, token = places[0]
    assert isinstance(e, ValueError)
    assert (e.path, e.line, e.column, e.frame) == (str(path), line, column, 2)
    assert str(e).startswith("%s:%d:%d: frame 2 (number %d): \"%s\"" % (path, line, column, number, token))
    assert str(e) == inspector_lines(path)[0]


def test_frames_around_a_refused_one_are_read(refused):
    d = borvex.open(refused[0])
    assert len(d) == 5
    assert [d[i].number for i in (0, 2, 4)] == [10, 12, 14]
    with pytest.raises(borvex.DumpError) as caught:
        d[-2]
    assert caught.value.frame == 4
    assert d[-1].number == 14


def test_skip_passes_refused_frames_with_a_warning(refused):
    path, places = refused
    expected = inspector_lines(path)
    assert len(expected) == 2
    for read in (list, lambda d: d[:]):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            frames = read(borvex.open(path, errors="skip"))
        assert [f.number for f in frames] == [10, 12, 14]
        assert [f.position for f in frames] == [1, 3, 5]
        assert [str(w.message) for w in caught] == [line + "; frame skipped" for line in expected]
        assert all(w.category is UserWarning for w in caught)


def test_skip_as_error_raises_the_warning(refused):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning):
            list(borvex.open(refused[0], errors="skip"))


def test_refused_header_ends_the_frames(tmp_path):
    path = tmp_path / "header.txt"
    path.write_text("1 1\n1 2 3 4 5 6 7\n2 x\n1 2 3 4 5 6 7\n")
    d = borvex.open(path)
    assert len(d) == 1
    with pytest.raises(borvex.DumpError) as caught:
        list(d)
    assert (caught.value.line, caught.value.column, caught.value.frame) == (3, 3, 2)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        assert [f.number for f in borvex.open(path, errors="skip")] == [1]
    assert len(caught) == 1 and "cannot be found" in str(caught[0].message)


@pytest.fixture
def many(tmp_path):
    """300 frames of varied sizes, the 50th and the 201st with a refused number;
    each frame's number and values as written."""
    rng = numpy.random.default_rng(77)
    text = ""
    frames = []
    for position in range(1, 301):
        lines, reals, colours = random_cells(rng, int(rng.integers(0, 60)) + (5 if position in (50, 201) else 0))
        if position in (50, 201):
            lines[2] = lines[2].rsplit(" ", 1)[0] + " 1.5"
        frames.append((position * 3, reals, colours))
        text += frame_text(position * 3, lines)
    path = tmp_path / "many.txt"
    path.write_text(text)
    return path, frames


@pytest.mark.parametrize("cut", [slice(None), slice(None, None, -1), slice(10, 290, 3), slice(51, 200), slice(-40, None)])
def test_long_slices_read_as_the_frames_one_by_one(many, cut):
    path, frames = many
    with warnings.catch_warnings(record=True) as said:
        warnings.simplefilter("always")
        got = borvex.open(path, errors="skip")[cut]
    positions = [p for p in range(1, 301)[cut] if p not in (50, 201)]
    assert [f.position for f in got] == positions
    for f in got:
        check_frame(f, f.position, frames[f.position - 1])
    told = [p for p in range(1, 301)[cut] if p in (50, 201)]
    assert [str(w.message) for w in said] == \
        ["%s:%d:%d: frame %d (number %d): \"1.5\" where the blue of cell 3 belongs is not an integer; frame skipped"
         % (path, line, col, p, p * 3) for p, line, col in [(p,) + place_of(path, p) for p in told]]
    if told:
        with pytest.raises(borvex.DumpError) as caught:
            borvex.open(path)[cut]
        assert caught.value.frame == told[0]


def place_of(path, position):
    """Line and column of the refused "1.5" in the frame at `position`, found in the text."""
    lines = path.read_text().split("\n")
    seen = 0
    for number, line in enumerate(lines, 1):
        if len(line.split()) == 2:
            seen += 1
        if seen == position and line.endswith(" 1.5"):
            return number, len(line) - 2
    raise AssertionError("no refused number in frame %d" % position)


def test_iterating_many_frames_as_slicing_them(many):
    path, frames = many
    with warnings.catch_warnings(record=True) as said:
        warnings.simplefilter("always")
        got = list(borvex.open(path, errors="skip"))
    assert [f.position for f in got] == [p for p in range(1, 301) if p not in (50, 201)]
    for f in got:
        check_frame(f, f.position, frames[f.position - 1])
    assert [str(w.message).split(":")[1:3] for w in said] == [[str(n), str(c)] for n, c in
                                                              (place_of(path, 50), place_of(path, 201))]
    # Raised, the refused frame stops the pass; asked again, it is raised again.
    frames_of = iter(borvex.open(path))
    assert [next(frames_of).position for _ in range(49)] == list(range(1, 50))
    for _ in range(2):
        with pytest.raises(borvex.DumpError) as caught:
            next(frames_of)
        assert caught.value.frame == 50


def test_repr_names_the_path_and_the_frames(sample):
    path = str(sample[0])
    d = borvex.open(path)
    assert repr(d) == "<borvex.Dump path=%r frames=4>" % path
    d.close()
    assert repr(d) == "<borvex.Dump path=%r closed>" % path


def test_dump_to_pandas_holds_every_frames_cells(sample):
    path, frames = sample
    table = borvex.open(path).to_pandas()
    assert list(table.columns) == ["position", "number", "x", "y", "z", "radius", "red", "green", "blue"]
    # The frames' rows one after the other, each named by its place and number.
    counts = [len(reals) for _, reals, _ in frames]
    assert len(table) == sum(counts)
    want_position = numpy.repeat(numpy.arange(1, len(frames) + 1, dtype=numpy.int64), counts)
    want_number = numpy.repeat(numpy.array([n for n, _, _ in frames], dtype=numpy.int64), counts)
    assert same_bits(table["position"].to_numpy(), want_position)
    assert same_bits(table["number"].to_numpy(), want_number)
    reals = numpy.concatenate([r for _, r, _ in frames])
    colours = numpy.concatenate([c for _, _, c in frames])
    for i, name in enumerate(["x", "y", "z", "radius"]):
        assert same_bits(table[name].to_numpy(), numpy.ascontiguousarray(reals[:, i]))
    for i, name in enumerate(["red", "green", "blue"]):
        assert same_bits(table[name].to_numpy(), numpy.ascontiguousarray(colours[:, i]))
    # Grouped by position, the frames come back; the empty one has no rows.
    assert [len(g) for _, g in table.groupby("position")] == [c for c in counts if c]


def test_dump_to_pandas_of_no_frames(tmp_path):
    path = tmp_path / "empty.txt"
    path.write_text("")
    table = borvex.open(path).to_pandas()
    assert len(table) == 0 and table["x"].dtype == numpy.float32 and table["position"].dtype == numpy.int64


@pytest.mark.parametrize("how", ["index", "iterate", "follow"])
def test_a_negative_count_warns_as_the_inspector_says(tmp_path, how):
    rng = numpy.random.default_rng(8)
    lines, _, _ = random_cells(rng, 2)
    # The negative count in the middle, so that a pass over the frames reads it among others.
    path = tmp_path / "negative.txt"
    path.write_text(frame_text(1, lines) + "2 -3\n" + frame_text(3, lines))
    with warnings.catch_warnings(record=True) as said:
        warnings.simplefilter("always")
        if how == "index":
            frames = [borvex.open(path)[1]]
        elif how == "iterate":
            frames = list(borvex.open(path))[1:2]
        else:
            follower = borvex.follow(path, poll=0.01)
            frames = [next(follower), next(follower)][1:]
            follower.close()
    assert [(f.position, f.number, len(f)) for f in frames] == [(2, 2, 0)]
    texts = [str(w.message) for w in said]
    assert texts == [inspector_lines(path)[0] + "; read as a frame of no cells"]
    assert re.match(re.escape(str(path)) + r":4:3: frame 2 \(number 2\): negative cell count -3$", inspector_lines(path)[0])
