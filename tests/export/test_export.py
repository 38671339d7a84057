"""borvex-export judged by the readers its users read its files with:
VTK's own (vtkXMLPolyDataReader, vtkPolyDataReader), ASE's extended XYZ,
pandas' CSV, and ParaView's where it is installed. Run with Debian's
/usr/bin/python3; BORVEX_EXPORT names the program."""

import gzip
import os
import random
import shutil
import signal
import subprocess
import time
import xml.etree.ElementTree as ElementTree

import numpy as np
import pytest

import ase.io
import pandas
import vtk
from vtk.util.numpy_support import vtk_to_numpy

PROGRAM = os.environ["BORVEX_EXPORT"]
BIG_NUMBER = 2**32 + 12345  # a frame number no 32-bit integer holds


class Frame:
    """A frame as written in the dump, and the float32 values its text means."""

    def __init__(self, number, xyz, radius, rgb, text=None):
        self.number = number
        self.xyz = np.asarray(xyz, dtype=np.float32).reshape(-1, 3)
        self.radius = np.asarray(radius, dtype=np.float32)
        self.rgb = np.asarray(rgb, dtype=np.int64).reshape(-1, 3)
        self.text = text if text is not None else self.write()

    def write(self):
        # numpy writes a float32 as its shortest round-trip text: the dump's text reads back to these values.
        lines = [f"{self.number} {len(self.radius)}"]
        for (x, y, z), r, (red, green, blue) in zip(self.xyz, self.radius, self.rgb):
            lines.append(f"{x} {y} {z} {r} {red} {green} {blue}")
        return "\n".join(lines) + "\n"


def random_frame(rng, number, count):
    xyz = rng.uniform(-50, 50, size=(count, 3)).astype(np.float32)
    radius = rng.uniform(0.05, 3, size=count).astype(np.float32)
    rgb = rng.integers(0, 2, size=(count, 3))
    return Frame(number, [float(v) for v in xyz.ravel()], radius, rgb)


# Values whose text is easily rounded wrong: the smallest subnormal, half the
# largest float, ones just off a power of ten, negative zero.
AWKWARD = Frame(2**40 + 3, [1e-45, -1.7014117e38, 0.1, 16777217.0, -0.0, 1.0000001, 3.3333333e-7, 123456.79, -2.5e-38],
                [0.30000001, 1e-45, 7.0], [[2, -1, 0], [1, 1, 1], [0, 5, -7]])


def write_dump(path, frames, tail=""):
    with open(path, "w") as f:
        f.write("".join(frame.text for frame in frames) + tail)


def run(args, cwd, check=None):
    env = dict(os.environ, XDG_CACHE_HOME=os.path.join(cwd, "cache"))
    result = subprocess.run([PROGRAM] + args, cwd=cwd, env=env, capture_output=True, text=True, timeout=120)
    if check is not None:
        assert result.returncode == check, result.stderr
    return result


def bits(values):
    return np.ascontiguousarray(values, dtype=np.float32).view(np.uint32)


def drawn(rgb):
    return np.clip(rgb, 0, 1).astype(np.float32)


def read_vtp(path):
    reader = vtk.vtkXMLPolyDataReader()
    reader.SetFileName(str(path))
    reader.Update()
    assert reader.GetErrorCode() == 0
    return reader.GetOutput()


def read_vtk(path, read_all=False):
    """As a script reads it by default, or, `read_all`, as ParaView's reader sets it up."""
    reader = vtk.vtkPolyDataReader()
    reader.SetFileName(str(path))
    if read_all:
        reader.ReadAllScalarsOn()
        reader.ReadAllVectorsOn()
        reader.ReadAllColorScalarsOn()
        reader.ReadAllFieldsOn()
    reader.Update()
    return reader.GetOutput()


def check_polydata(data, frame):
    """Every array of the frame, read in full, as the dump holds it."""
    n = len(frame.radius)
    assert data.GetNumberOfPoints() == n
    assert data.GetNumberOfVerts() == n
    points = data.GetPointData()
    names = sorted(points.GetArrayName(i) for i in range(points.GetNumberOfArrays()))
    assert names == ["blue", "color", "green", "radius", "red"]
    for name in names:
        assert points.GetArray(name).GetNumberOfTuples() == n
    number = data.GetFieldData().GetArray("frame_number")
    assert number is not None and number.GetValue(0) == frame.number
    if n == 0:
        return
    assert np.array_equal(bits(vtk_to_numpy(data.GetPoints().GetData())), bits(frame.xyz))
    assert vtk_to_numpy(data.GetPoints().GetData()).dtype == np.float32
    assert np.array_equal(bits(vtk_to_numpy(points.GetArray("radius"))), bits(frame.radius))
    assert np.array_equal(vtk_to_numpy(points.GetArray("color")).reshape(-1, 3), drawn(frame.rgb))
    for k, name in enumerate(["red", "green", "blue"]):
        assert np.array_equal(vtk_to_numpy(points.GetArray(name)), frame.rgb[:, k])
    # Each vertex cell holds its own point.
    cells = vtk_to_numpy(data.GetVerts().GetConnectivityArray())
    assert np.array_equal(cells, np.arange(n))


def check_atoms(atoms, frame, position):
    n = len(frame.radius)
    assert len(atoms) == n
    assert atoms.info["position"] == position
    assert atoms.info["frame_number"] == frame.number
    assert not atoms.pbc.any()
    if n == 0:
        return
    assert set(atoms.get_chemical_symbols()) == {"X"}
    assert np.array_equal(bits(atoms.positions), bits(frame.xyz))
    assert np.array_equal(bits(atoms.arrays["radius"]), bits(frame.radius))
    assert np.array_equal(atoms.arrays["color"], drawn(frame.rgb))
    for k, name in enumerate(["red", "green", "blue"]):
        assert np.array_equal(atoms.arrays[name], frame.rgb[:, k])
    # The lattice, as the float32 values written, holds every sphere whole.
    origin = np.asarray(atoms.info["Origin"], dtype=np.float32).astype(np.float64)
    top = origin + np.diag(atoms.cell.array).astype(np.float32).astype(np.float64)
    centre = frame.xyz.astype(np.float64)
    reach = np.maximum(frame.radius.astype(np.float64), 0)[:, None]
    assert (centre - reach >= origin).all()
    assert (centre + reach <= top).all()


def check_rows(rows, frame, position):
    n = len(frame.radius)
    assert len(rows) == n
    if n == 0:
        return
    assert (rows["position"] == position).all()
    assert (rows["number"] == frame.number).all()
    assert np.array_equal(rows["cell"], np.arange(1, n + 1))
    xyz = rows[["x", "y", "z"]].to_numpy(np.float64).astype(np.float32)
    assert np.array_equal(bits(xyz), bits(frame.xyz))
    assert np.array_equal(bits(rows["radius"].to_numpy(np.float64)), bits(frame.radius))
    assert np.array_equal(rows[["red", "green", "blue"]].to_numpy(), frame.rgb)


def read_csv(path):
    # Read as decimal text: pandas' own fast parser may round the last bit.
    return pandas.read_csv(path, float_precision="round_trip")


@pytest.fixture
def work(tmp_path):
    return str(tmp_path)


@pytest.fixture
def frames():
    rng = np.random.default_rng(20)
    return [random_frame(rng, 11, 5000), Frame(BIG_NUMBER, [], [], []), AWKWARD]


@pytest.mark.parametrize("kind", ["vtp", "vtk"])
def test_vtk_readers_read_every_array(work, frames, kind):
    write_dump(os.path.join(work, "run.dump"), frames)
    run(["--to", kind, "--out", "out", "run.dump"], work, check=0)
    assert sorted(os.listdir(os.path.join(work, "out"))) == [f"frame-0000{i}.{kind}" for i in (1, 2, 3)] + (
        ["frames.pvd"] if kind == "vtp" else [])
    for position, frame in enumerate(frames, 1):
        path = os.path.join(work, "out", f"frame-{position:05d}.{kind}")
        if kind == "vtp":
            check_polydata(read_vtp(path), frame)
        else:
            check_polydata(read_vtk(path), frame)
            check_polydata(read_vtk(path, read_all=True), frame)


def test_ase_reads_every_frame(work, frames):
    write_dump(os.path.join(work, "run.dump"), frames)
    run(["--to", "xyz", "--out", "run.xyz", "run.dump"], work, check=0)
    atoms = ase.io.read(os.path.join(work, "run.xyz"), index=":", format="extxyz")
    assert len(atoms) == len(frames)
    for position, (a, frame) in enumerate(zip(atoms, frames), 1):
        check_atoms(a, frame, position)
    with open(os.path.join(work, "run.xyz")) as f:
        comment = f.read().split("\n")[1]
    assert 'pbc="F F F"' in comment and "Lattice=" in comment and "Origin=" in comment
    assert "Properties=species:S:1:pos:R:3:radius:R:1:color:R:3" in comment


def test_pandas_reads_every_row(work, frames):
    write_dump(os.path.join(work, "run.dump"), frames)
    run(["--to", "csv", "--out", "run.csv", "run.dump"], work, check=0)
    rows = read_csv(os.path.join(work, "run.csv"))
    assert list(rows.columns) == ["position", "number", "cell", "x", "y", "z", "radius", "red", "green", "blue"]
    assert len(rows) == sum(len(f.radius) for f in frames)
    for position, frame in enumerate(frames, 1):
        check_rows(rows[rows["position"] == position].reset_index(drop=True), frame, position)


def test_text_numbers_are_shortest(work):
    """Each number is the shortest text that reads back to its float32, as numpy writes it."""
    write_dump(os.path.join(work, "run.dump"), [AWKWARD])
    run(["--to", "csv", "--out", "run.csv", "run.dump"], work, check=0)
    with open(os.path.join(work, "run.csv")) as f:
        lines = f.read().splitlines()[1:]
    assert len(lines) == len(AWKWARD.radius)
    for line, xyz, r in zip(lines, AWKWARD.xyz, AWKWARD.radius):
        fields = line.split(",")
        for text, value in zip(fields[3:7], list(xyz) + [r]):
            assert np.float32(text).view(np.uint32) == np.float32(value).view(np.uint32), (text, value)
            mantissa = text.lstrip("-").split("e")[0].replace(".", "").strip("0")
            digits = max(len(mantissa), 1)
            # The nearest number of one digit fewer reads back to another float.
            if digits > 1:
                assert np.float32(f"{float(value):.{digits - 2}e}") != value, (text, value)


def test_standard_output(work, frames):
    write_dump(os.path.join(work, "run.dump"), frames)
    result = run(["--to", "csv", "--out", "-", "run.dump"], work, check=0)
    with open(os.path.join(work, "piped.csv"), "w") as f:
        f.write(result.stdout)
    rows = read_csv(os.path.join(work, "piped.csv"))
    assert len(rows) == 5003
    assert "frames to standard output" in result.stderr
    result = run(["--to", "xyz", "--out", "-", "run.dump"], work, check=0)
    with open(os.path.join(work, "piped.xyz"), "w") as f:
        f.write(result.stdout)
    assert len(ase.io.read(os.path.join(work, "piped.xyz"), index=":", format="extxyz")) == 3


def pvd_steps(path):
    root = ElementTree.parse(path).getroot()
    assert root.get("type") == "Collection"
    return [(float(d.get("timestep")), d.get("file")) for d in root.iter("DataSet")]


@pytest.mark.parametrize("index", [[], ["--no-index"]])
def test_selection(work, index):
    rng = np.random.default_rng(4)
    frames = [random_frame(rng, 100 + i, 1 + i) for i in range(9)]
    write_dump(os.path.join(work, "run.dump"), frames)
    # Twice: the second time through an index the first one made.
    for attempt in range(2):
        out = f"out{attempt}"
        run(["--to", "vtp", "--out", out, "--frames", "2-8", "--every", "3", "run.dump"] + index, work, check=0)
        assert sorted(os.listdir(os.path.join(work, out))) == [
            "frame-00002.vtp", "frame-00005.vtp", "frame-00008.vtp", "frames.pvd"]
        steps = pvd_steps(os.path.join(work, out, "frames.pvd"))
        assert steps == [(2.0, "frame-00002.vtp"), (5.0, "frame-00005.vtp"), (8.0, "frame-00008.vtp")]
        for position in (2, 5, 8):
            check_polydata(read_vtp(os.path.join(work, out, f"frame-{position:05d}.vtp")), frames[position - 1])
        # The frames were reached through an index kept in the user's cache, unless told to leave it alone.
        kept = os.path.join(work, "cache", "borvex")
        assert (os.path.isdir(kept) and len(os.listdir(kept)) == 1) == (index == [])
    run(["--to", "xyz", "--out", "some.xyz", "--frames", "7-", "run.dump"] + index, work, check=0)
    atoms = ase.io.read(os.path.join(work, "some.xyz"), index=":", format="extxyz")
    assert [a.info["position"] for a in atoms] == [7, 8, 9]
    for a, position in zip(atoms, (7, 8, 9)):
        check_atoms(a, frames[position - 1], position)
    # Past the dump's end: what there is, and a problem.
    result = run(["--to", "csv", "--out", "end.csv", "--frames", "8-12", "run.dump"] + index, work, check=1)
    assert "the dump ends at position 9; positions 10 to 12 were not written" in result.stderr
    assert sorted(set(read_csv(os.path.join(work, "end.csv"))["position"])) == [8, 9]


def test_pvd_time_steps_are_positions(work):
    rng = np.random.default_rng(5)
    frames = [random_frame(rng, 1000 - 7 * i, 3) for i in range(12)]
    write_dump(os.path.join(work, "run.dump"), frames)
    run(["--to", "vtp", "--out", "out", "--every", "4", "run.dump"], work, check=0)
    assert pvd_steps(os.path.join(work, "out", "frames.pvd")) == [
        (float(p), f"frame-{p:05d}.vtp") for p in (1, 5, 9)]
    for step, name in pvd_steps(os.path.join(work, "out", "frames.pvd")):
        check_polydata(read_vtp(os.path.join(work, "out", name)), frames[int(step) - 1])


def listing(folder):
    result = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                result[os.path.relpath(path, folder)] = f.read()
    return result


@pytest.mark.parametrize("kind,out,existing", [
    ("vtp", "out", "out/frame-00002.vtp"),
    ("vtp", "out", "out/frames.pvd"),
    ("vtk", "out", "out/frame-00001.vtk"),
    ("xyz", "run.xyz", "run.xyz"),
    ("csv", "run.csv", "run.csv"),
])
def test_refuses_to_overwrite(work, frames, kind, out, existing):
    write_dump(os.path.join(work, "run.dump"), frames)
    os.makedirs(os.path.join(work, "out"), exist_ok=True)
    with open(os.path.join(work, existing), "w") as f:
        f.write("keep me\n")
    before = listing(work)
    result = run(["--to", kind, "--out", out, "run.dump"], work, check=2)
    assert f"borvex-export: {existing} exists (--force overwrites it)" in result.stderr
    # Nothing at all was written, not a single frame's file.
    assert listing(work) == before
    run(["--to", kind, "--out", out, "--force", "run.dump"], work, check=0)
    assert listing(work)[existing] != b"keep me\n"


def test_refuses_to_overwrite_with_no_end_of_range(work, frames):
    """With no last position the folder is looked through for any name the export could write."""
    write_dump(os.path.join(work, "run.dump"), frames)
    os.makedirs(os.path.join(work, "out"))
    with open(os.path.join(work, "out", "frame-00321.vtk"), "w") as f:
        f.write("keep me\n")
    with open(os.path.join(work, "out", "notes.txt"), "w") as f:
        f.write("not ours\n")
    result = run(["--to", "vtk", "--out", "out", "--frames", "2-", "run.dump"], work, check=2)
    assert "frame-00321.vtk exists (--force overwrites it)" in result.stderr
    assert sorted(os.listdir(os.path.join(work, "out"))) == ["frame-00321.vtk", "notes.txt"]
    # Another format's names are no obstacle, nor a frame's at a position not asked for.
    run(["--to", "vtp", "--out", "out", "--frames", "2-", "run.dump"], work, check=0)
    os.remove(os.path.join(work, "out", "frame-00321.vtk"))
    with open(os.path.join(work, "out", "frame-00001.vtk"), "w") as f:
        f.write("keep me\n")
    run(["--to", "vtk", "--out", "out", "--frames", "2-", "run.dump"], work, check=0)
    with open(os.path.join(work, "out", "frame-00001.vtk")) as f:
        assert f.read() == "keep me\n"


def test_never_writes_the_dump(work, frames):
    write_dump(os.path.join(work, "run.csv"), frames)
    with open(os.path.join(work, "run.csv"), "rb") as f:
        dump = f.read()
    result = run(["--to", "csv", "--out", "run.csv", "--force", "run.csv"], work, check=2)
    assert "run.csv is the dump itself: never written" in result.stderr
    with open(os.path.join(work, "run.csv"), "rb") as f:
        assert f.read() == dump
    assert sorted(os.listdir(work)) == ["run.csv"]


def test_damaged_dump(work):
    rng = np.random.default_rng(6)
    good = [random_frame(rng, 1 + i, 4) for i in range(3)]
    bad = Frame(50, [0, 0, 0], [1], [[1, 1, 1]], text="50 2\n1 2 3 0.5 1 1 1\n4 five 6 0.5 1 1 1\n")
    cut = "9 3\n1 1 1 0.5 1 0 0\n2 2"
    write_dump(os.path.join(work, "run.dump"), [good[0], bad, good[1], good[2]], tail=cut)
    for kind, out in (("vtp", "out"), ("xyz", "run.xyz"), ("csv", "run.csv")):
        result = run(["--to", kind, "--out", out, "run.dump"], work, check=1)
        lines = result.stderr.splitlines()
        assert ('borvex-export: run.dump:8:3: frame 2 (number 50): "five" where the y of cell 2 belongs is not a '
                "finite number; frame skipped") in lines, result.stderr
        assert ("borvex-export: run.dump:19:1: frame 5 (number 9): cut short at the end of the dump (still being "
                "written?); left out") in lines, result.stderr
        assert len(lines) == 2
        assert result.stdout == "borvex-export: 3 frames to %s in " % out + result.stdout.split(" in ")[1]
        assert result.stdout.endswith("; 1 skipped\n")
        # The whole frames are written, under their positions.
        if kind == "vtp":
            assert pvd_steps(os.path.join(work, out, "frames.pvd")) == [
                (1.0, "frame-00001.vtp"), (3.0, "frame-00003.vtp"), (4.0, "frame-00004.vtp")]
            for position, frame in ((1, good[0]), (3, good[1]), (4, good[2])):
                check_polydata(read_vtp(os.path.join(work, out, f"frame-{position:05d}.vtp")), frame)
        elif kind == "xyz":
            atoms = ase.io.read(os.path.join(work, out), index=":", format="extxyz")
            assert [a.info["position"] for a in atoms] == [1, 3, 4]
        else:
            assert sorted(set(read_csv(os.path.join(work, out))["position"])) == [1, 3, 4]


def test_frame_above_the_limit_is_skipped(work):
    rng = np.random.default_rng(8)
    frames = [random_frame(rng, 1, 3), random_frame(rng, 2, 30), random_frame(rng, 3, 2)]
    write_dump(os.path.join(work, "run.dump"), frames)
    result = run(["--to", "xyz", "--out", "run.xyz", "--max-cells", "10", "run.dump"], work, check=1)
    assert "frame 2 (number 2)" in result.stderr and "frame skipped" in result.stderr
    atoms = ase.io.read(os.path.join(work, "run.xyz"), index=":", format="extxyz")
    assert [len(a) for a in atoms] == [3, 2]


def test_compressed_dump_gives_the_same_files(work, frames):
    write_dump(os.path.join(work, "run.dump"), frames)
    with open(os.path.join(work, "run.dump"), "rb") as f, gzip.open(os.path.join(work, "run.dump.gz"), "wb") as g:
        g.write(f.read())
    run(["--to", "csv", "--out", "plain.csv", "run.dump"], work, check=0)
    run(["--to", "csv", "--out", "packed.csv", "run.dump.gz"], work, check=0)
    with open(os.path.join(work, "plain.csv"), "rb") as a, open(os.path.join(work, "packed.csv"), "rb") as b:
        assert a.read() == b.read()


def test_default_dump_and_command_line(work, frames):
    write_dump(os.path.join(work, "elsewhere.dump"), frames)
    env = dict(os.environ, BORVEX_DUMP=os.path.join(work, "elsewhere.dump"), XDG_CACHE_HOME=work)
    result = subprocess.run([PROGRAM, "--to", "csv", "--out", "run.csv"], cwd=work, env=env, capture_output=True,
                            text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    assert len(read_csv(os.path.join(work, "run.csv"))) == 5003
    help_text = run(["--help"], work, check=0).stdout
    assert help_text.startswith("usage: borvex-export --to FORMAT --out PLACE [options] [DUMP]\n")
    for args, words in ((["--out", "x"], "--to FORMAT is needed"), (["--to", "vtp"], "--out PLACE is needed"),
                        (["--to", "ply", "--out", "x"], "--to wants vtp, vtk, xyz or csv, not 'ply'"),
                        (["--to", "vtp", "--out", "-"], "not standard output")):
        result = run(args, work, check=2)
        assert result.stderr.startswith("borvex-export: ") and words in result.stderr
        assert "(see borvex-export --help)" in result.stderr


def wait_for(condition, seconds=20):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.02)
    return False


def test_follow_through_a_restart(work):
    rng = np.random.default_rng(9)
    first = [random_frame(rng, 10 + i, 50 + i) for i in range(6)]
    second = [random_frame(rng, 500 + i, 7) for i in range(3)]
    dump = os.path.join(work, "live.dump")
    write_dump(dump, first[:2])
    env = dict(os.environ, XDG_CACHE_HOME=os.path.join(work, "cache"))
    program = subprocess.Popen([PROGRAM, "--to", "vtp", "--out", "out", "--follow", "live.dump"], cwd=work, env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    pvd = os.path.join(work, "out", "frames.pvd")

    def collection_has(count):
        # Whenever it is read, the collection is whole and names files that are whole.
        if not os.path.exists(pvd):
            return False
        steps = pvd_steps(pvd)
        for step, name in steps:
            check_polydata(read_vtp(os.path.join(work, "out", name)), first[int(step) - 1])
        return len(steps) >= count

    try:
        assert wait_for(lambda: collection_has(2))
        # The simulation writes on, a frame at a time, the last one in two pieces.
        with open(dump, "a") as f:
            for frame in first[2:5]:
                f.write(frame.text)
                f.flush()
                collection_has(0)
            half = len(first[5].text) // 2
            f.write(first[5].text[:half])
            f.flush()
            assert wait_for(lambda: collection_has(5))
            f.write(first[5].text[half:])
        assert wait_for(lambda: collection_has(6))
        before = listing(os.path.join(work, "out"))
        # A restart: a new dump renamed over the old one.
        write_dump(os.path.join(work, "new.dump"), second)
        os.replace(os.path.join(work, "new.dump"), dump)
        run2 = os.path.join(work, "out", "run-2", "frames.pvd")
        assert wait_for(lambda: os.path.exists(run2) and len(pvd_steps(run2)) == 3)
        for step, name in pvd_steps(run2):
            check_polydata(read_vtp(os.path.join(work, "out", "run-2", name)), second[int(step) - 1])
        # The first run's files are as they were.
        after = listing(os.path.join(work, "out"))
        assert {k: v for k, v in after.items() if not k.startswith("run-2")} == before
    finally:
        program.send_signal(signal.SIGTERM)
        out, err = program.communicate(timeout=20)
        print(err)
    assert program.returncode == 0, err
    assert sum("live.dump" in line for line in err.splitlines()) == 1, err
    assert "9 frames to out" in out


def test_follow_a_file_format(work):
    rng = np.random.default_rng(10)
    first = [random_frame(rng, 1 + i, 5) for i in range(2)]
    second = [random_frame(rng, 100, 3)]
    dump = os.path.join(work, "live.dump")
    write_dump(dump, first[:1])
    env = dict(os.environ, XDG_CACHE_HOME=os.path.join(work, "cache"))
    program = subprocess.Popen([PROGRAM, "--to", "xyz", "--out", "cells.xyz", "--follow", "live.dump"], cwd=work,
                               env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    def temporary_lines():
        names = [name for name in os.listdir(work) if name.startswith("cells.xyz.") and name.endswith(".tmp")]
        if len(names) != 1:
            return 0
        with open(os.path.join(work, names[0])) as f:
            return len(f.read().splitlines())

    try:
        assert wait_for(lambda: temporary_lines() == 7)
        with open(dump, "a") as f:
            f.write(first[1].text)
        assert wait_for(lambda: temporary_lines() == 14)
        # While followed, the file is not there under its name: it appears whole.
        assert not os.path.exists(os.path.join(work, "cells.xyz"))
        with open(dump, "w") as f:
            f.write(second[0].text)
        assert wait_for(lambda: os.path.exists(os.path.join(work, "cells.xyz")))
    finally:
        program.send_signal(signal.SIGINT)
        program.communicate(timeout=20)
    assert program.returncode == 0
    atoms = ase.io.read(os.path.join(work, "cells.xyz"), index=":", format="extxyz")
    assert [len(a) for a in atoms] == [5, 5]
    atoms = ase.io.read(os.path.join(work, "cells-run-2.xyz"), index=":", format="extxyz")
    assert [a.info["frame_number"] for a in atoms] == [100]
    assert not [name for name in os.listdir(work) if name.endswith(".tmp")]


@pytest.mark.skipif(shutil.which("pvpython") is None, reason="ParaView (pvpython) is not installed")
def test_paraview_opens_the_collection(work, frames):
    write_dump(os.path.join(work, "run.dump"), frames)
    run(["--to", "vtp", "--out", "out", "run.dump"], work, check=0)
    run(["--to", "vtk", "--out", "legacy", "run.dump"], work, check=0)
    script = os.path.join(work, "count.py")
    with open(script, "w") as f:
        f.write("from paraview.simple import *\n"
                "import sys\n"
                "r = PVDReader(FileName=sys.argv[1])\n"
                "steps = list(r.TimestepValues)\n"
                "counts = []\n"
                "for t in steps:\n"
                "    r.UpdatePipeline(t)\n"
                "    counts.append(r.GetDataInformation().GetNumberOfPoints())\n"
                "print(steps, counts)\n"
                "legacy = OpenDataFile(sys.argv[2])\n"
                "legacy.UpdatePipeline()\n"
                "info = legacy.GetDataInformation()\n"
                "print(info.GetNumberOfPoints(), sorted(legacy.PointData.keys()))\n")
    result = subprocess.run(["pvpython", script, os.path.join(work, "out", "frames.pvd"),
                             os.path.join(work, "legacy", "frame-00001.vtk")], capture_output=True, text=True,
                            timeout=120)
    assert result.returncode == 0, result.stderr
    assert "[1.0, 2.0, 3.0] [5000, 0, 3]" in result.stdout
    assert "5000 ['blue', 'color', 'green', 'radius', 'red']" in result.stdout, result.stdout


def test_follow_a_dump_that_never_appears(work):
    env = dict(os.environ, XDG_CACHE_HOME=os.path.join(work, "cache"))
    program = subprocess.Popen([PROGRAM, "--to", "csv", "--out", "cells.csv", "--follow", "missing.dump"], cwd=work,
                               env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    time.sleep(1)
    program.send_signal(signal.SIGINT)
    out, err = program.communicate(timeout=20)
    assert program.returncode == 2
    assert err.splitlines() == ["borvex-export: cannot open missing.dump: No such file or directory; waiting for it",
                                "borvex-export: missing.dump never appeared"]
    assert os.listdir(work) == []


@pytest.mark.parametrize("kind,out", [("vtp", "out"), ("csv", "run.csv")])
def test_interrupted_export(work, kind, out):
    """Ctrl-C ends an export that is not followed after the frame in hand: a
    folder keeps its frames and their collection, a file of every frame is
    not written at all, and no temporary file is left."""
    rng = np.random.default_rng(12)
    frames = [random_frame(rng, 1 + i, 20) for i in range(4)]
    fifo = os.path.join(work, "pipe.dump")
    os.mkfifo(fifo)
    env = dict(os.environ, XDG_CACHE_HOME=os.path.join(work, "cache"))
    program = subprocess.Popen([PROGRAM, "--to", kind, "--out", out, "pipe.dump"], cwd=work, env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    with open(fifo, "w") as writer:
        writer.write("".join(f.text for f in frames[:3]))
        writer.flush()

        def three_frames_written():
            if kind == "vtp":
                return os.path.exists(os.path.join(work, "out", "frame-00003.vtp"))
            temporary = [name for name in os.listdir(work) if name.endswith(".tmp")]
            if len(temporary) != 1:
                return False
            with open(os.path.join(work, temporary[0])) as f:
                return len(f.read().splitlines()) == 1 + 3 * 20

        assert wait_for(three_frames_written)
        # The program waits on the pipe; the next frame lets it see the signal.
        program.send_signal(signal.SIGINT)
        time.sleep(0.2)
        writer.write(frames[3].text)
        writer.flush()
        out_text, err = program.communicate(timeout=20)
    assert program.returncode == 1, err
    names = sorted(os.listdir(work))
    assert not [name for name in names if name.endswith(".tmp")]
    if kind == "csv":
        assert "borvex-export: interrupted; run.csv is not written" in err.splitlines()
        assert names == ["pipe.dump"]
    else:
        assert "borvex-export: interrupted; the frames written are kept" in err.splitlines()
        steps = pvd_steps(os.path.join(work, "out", "frames.pvd"))
        assert [step for step, _ in steps][:3] == [1.0, 2.0, 3.0]
        for step, name in steps:
            check_polydata(read_vtp(os.path.join(work, "out", name)), frames[int(step) - 1])
