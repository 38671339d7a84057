"""pip builds the module from a checkout into a user's own environment, offline."""

import os
import pathlib
import shutil
import subprocess
import sys

import numpy

from conftest import frame_text, random_cells


def test_pip_installs_into_a_venv_that_reads_a_dump(tmp_path):
    # A copy of the checkout, so that pip's build leaves the source tree as it was.
    source = tmp_path / "source"
    shutil.copytree(os.environ["BORVEX_SOURCE"], source,
                    ignore=shutil.ignore_patterns("build", "build-*", ".git", "node_modules", "*.egg-info"))
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    python = str(venv / "bin" / "python")
    # Nothing from the test's own build: the venv's python finds the module it installed, or none.
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PYTHONHOME")}
    env["PIP_NO_INDEX"] = "1"
    env["PIP_NO_CACHE_DIR"] = "1"
    subprocess.run([python, "-m", "pip", "install", "--no-build-isolation", "-q", str(source)], check=True,
                   env=env, cwd=str(tmp_path))

    lines, reals, colours = random_cells(numpy.random.default_rng(2), 30)
    dump = tmp_path / "statedump.txt"
    dump.write_text(frame_text(5, lines) + frame_text(6, lines[:4]))
    script = ("import sys, numpy, borvex\n"
              "d = borvex.open(sys.argv[1])\n"
              "f = d[0]\n"
              "numpy.save(sys.argv[2], f.xyz)\n"
              "print(borvex.__file__, len(d), f.number, len(f), len(d.to_pandas()))\n")
    saved = tmp_path / "xyz.npy"
    out = subprocess.run([python, "-c", script, str(dump), str(saved)], check=True, env=env, cwd=str(tmp_path),
                         capture_output=True, text=True).stdout.split()
    assert pathlib.Path(out[0]).is_relative_to(venv)
    assert out[1:] == ["2", "5", "30", "34"]
    assert numpy.load(saved).tobytes() == numpy.ascontiguousarray(reals[:, :3]).tobytes()
