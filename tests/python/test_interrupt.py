"""Ctrl-C ends a long read through the frame index, and the dump reads on after it."""

import gzip
import os
import signal
import subprocess
import sys
import time

import pytest

WAIT = 60  # seconds the child may take to start and to end


@pytest.fixture(scope="module")
def long_dump(tmp_path_factory):
    """A gzip'd dump of 14 GB of text in 27 MB: passing its 10,000 frames to
    count them takes seconds (about 11 on a 2024 server core), far longer
    than Ctrl-C may."""
    frame = b"1 100000\n" + b"0 0 0 1 1 1 1\n" * 100000
    member = gzip.compress(frame * 10, compresslevel=9)
    path = tmp_path_factory.mktemp("long") / "long.txt.gz"
    with open(path, "wb") as f:
        for _ in range(1000):
            f.write(member)
    return path


@pytest.mark.parametrize("read", ["len(d)", "d[-1]", "d[9000:9002]"])
def test_ctrl_c_ends_a_long_read(long_dump, tmp_path, read):
    script = ("import sys, time, borvex\n"
              "d = borvex.open(sys.argv[1])\n"
              "print('reading', flush=True)\n"
              "try:\n"
              "    " + read + "\n"
              "    print('read whole', flush=True)\n"
              "except KeyboardInterrupt:\n"
              "    print('interrupted', time.monotonic(), flush=True)\n"
              "print('first', d[0].number, len(d[0]), flush=True)\n")
    env = dict(os.environ, XDG_CACHE_HOME=str(tmp_path / "cache"))
    child = subprocess.Popen([sys.executable, "-c", script, str(long_dump)], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env=env)
    try:
        assert child.stdout.readline() == "reading\n"
        time.sleep(0.3)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=WAIT)
    finally:
        child.kill()
    assert child.returncode == 0, err
    lines = out.splitlines()
    assert lines[0].startswith("interrupted "), out
    # CLOCK_MONOTONIC is the machine's, shared by the two processes. The
    # bound holds on a loaded machine; the read itself would take seconds more.
    took = float(lines[0].split()[1]) - sent
    print("KeyboardInterrupt %.3f s after Ctrl-C" % took)
    assert took < 2.0
    assert lines[1] == "first 1 100000"
