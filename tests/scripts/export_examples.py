"""The files borvex-export's examples (docs/export.md) wrote, read back by
the tools the page names them for, against the dump's own text read here:
VTK's readers for the .vtp files, their frames.pvd and the legacy .vtk
files, ASE for the extended XYZ file, pandas for the CSV with the columns
the page's comment lists, and the followed export the same as the first.

usage: export_examples.py PAGE FOLDER FRAMES"""

import pathlib
import re
import sys
import xml.etree.ElementTree as ElementTree

import numpy as np

import ase.io
import pandas
import vtk
from vtk.util.numpy_support import vtk_to_numpy


def dump_frames(path):
    """(number, xyz, radius, rgb) of each frame, the reals read from their text as float32."""
    words = path.read_text().split()
    frames, at = [], 0
    while at < len(words):
        number, count = int(words[at]), int(words[at + 1])
        text = np.array(words[at + 2:at + 2 + 7 * count]).reshape(count, 7)
        frames.append((number, text[:, :3].astype(np.float32), text[:, 3].astype(np.float32), text[:, 4:].astype(np.int64)))
        at += 2 + 7 * count
    return frames


def read_vtk(reader, path):
    """The centres, radii, integer colours, frame number and vertex cells of a file."""
    reader.SetFileName(str(path))
    reader.Update()
    data = reader.GetOutput()
    points = data.GetPointData()
    return (vtk_to_numpy(data.GetPoints().GetData()), vtk_to_numpy(points.GetArray("radius")),
            np.stack([vtk_to_numpy(points.GetArray(c)) for c in ("red", "green", "blue")], axis=1),
            data.GetFieldData().GetArray("frame_number").GetValue(0), data.GetNumberOfVerts())


def main():
    page, top, count = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), int(sys.argv[3])
    frames = dump_frames(top / "dump.txt")
    assert len(frames) == count, len(frames)
    problems = []

    def expect(ok, what):
        if not ok:
            problems.append(what)

    for folder in ("run", "live"):
        collection = ElementTree.parse(top / folder / "frames.pvd").getroot()
        sets = [(float(d.get("timestep")), d.get("file")) for d in collection.iter("DataSet")]
        expect([t for t, _ in sets] == [float(p) for p in range(1, count + 1)], f"{folder}/frames.pvd's time steps")
        for position in (1, count):
            name = top / folder / ("frame-%05d.vtp" % position)
            expect(sets[position - 1][1] == name.name, f"{folder}/frames.pvd names {name.name}")
            xyz, radius, rgb, number, verts = read_vtk(vtk.vtkXMLPolyDataReader(), name)
            want = frames[position - 1]
            expect(number == want[0], f"{name}: frame_number")
            expect(np.array_equal(xyz, want[1]) and np.array_equal(radius, want[2]), f"{name}: centres and radii")
            expect(np.array_equal(rgb, want[3]), f"{name}: red, green, blue")
            expect(verts == len(want[2]), f"{name}: a vertex cell for each point")
    for position in range(1, count + 1):
        expect((top / "live" / ("frame-%05d.vtp" % position)).read_bytes()
               == (top / "run" / ("frame-%05d.vtp" % position)).read_bytes(), f"live/ and run/ frame {position}")

    name = top / "legacy" / ("frame-%05d.vtk" % count)
    xyz, radius, rgb, number, _ = read_vtk(vtk.vtkPolyDataReader(), name)
    want = frames[-1]
    expect(number == want[0] and np.array_equal(xyz, want[1]) and np.array_equal(radius, want[2])
           and np.array_equal(rgb, want[3]), f"{name}: its arrays")

    atoms = ase.io.read(top / "run.xyz", index=":", format="extxyz")
    expect(len(atoms) == count, "run.xyz: every frame")
    expect(all(len(a) == len(f[2]) for a, f in zip(atoms, frames)), "run.xyz: every cell")
    expect(np.array_equal(atoms[-1].positions.astype(np.float32), want[1]), "run.xyz: the last frame's centres")

    columns = re.search(r"--out run\.csv .*# a row a cell: ([a-z,]+),", page.read_text())
    expect(columns is not None, "the page names the CSV's columns")
    rows = pandas.read_csv(top / "run.csv")
    expect(columns is not None and list(rows.columns) == columns.group(1).split(","), "run.csv: its columns")
    expect(len(rows) == sum(len(f[2]) for f in frames), "run.csv: a row a cell")
    last = rows[rows["position"] == count]
    expect(np.array_equal(last[["x", "y", "z"]].to_numpy(np.float32), want[1]), "run.csv: the last frame's centres")

    for problem in problems:
        print("export_examples: wrong:", problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
