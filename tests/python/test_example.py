"""The Python page's example script (docs/python.md) draws the cell count of a
dump into a PNG."""

import os
import pathlib
import re
import subprocess
import sys

import pytest

PAGE = pathlib.Path(os.environ.get("BORVEX_SOURCE", pathlib.Path(__file__).parents[2])) / "docs" / "python.md"


def example():
    """The page's Python block that begins with "# cells.py"."""
    blocks = re.findall(r"```python\n(.*?)```", PAGE.read_text(), re.S)
    found = [b for b in blocks if b.startswith("# cells.py")]
    assert len(found) == 1
    return found[0]


def test_the_example_plots_the_cell_count(tmp_path):
    dump = tmp_path / "statedump.txt"
    with open(dump, "w") as out:
        for number in range(1, 31):
            out.write("%d %d\n" % (number, number * 3))
            for c in range(number * 3):
                out.write("%d 0 0 1 1 0 0\n" % c)
    script = tmp_path / "cells.py"
    script.write_text(example())
    picture = tmp_path / "cells.png"
    subprocess.run([sys.executable, str(script), str(dump), str(picture)], check=True, cwd=tmp_path, timeout=120)
    data = picture.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    width, height = int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")
    assert (width, height) == (640, 480)


def test_the_example_reads_what_it_plots(tmp_path, monkeypatch):
    """The figure's line holds the frames' numbers and cell counts."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    dump = tmp_path / "statedump.txt"
    dump.write_text("5 2\n1 2 3 4 5 6 7\n1 2 3 4 5 6 7\n9 0\n12 1\n1 2 3 4 5 6 7\n13 4\n1 2")
    monkeypatch.setattr(sys, "argv", ["cells.py", str(dump), str(tmp_path / "cells.png")])
    exec(compile(example(), "cells.py", "exec"), {"__name__": "__main__"})
    line = plt.gca().get_lines()[0]
    assert list(line.get_xdata()) == [5, 9, 12]
    assert list(line.get_ydata()) == [2, 0, 1]
    plt.close("all")
