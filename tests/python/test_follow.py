"""Following a dump while the simulation writes it, through a restart."""

import os
import queue
import signal
import subprocess
import sys
import threading
import time
import warnings

import numpy
import pytest

import borvex
from conftest import frame_text, random_cells

WAIT = 20  # seconds a frame may take to arrive before the test fails


def follow_in_thread(path, wanted, events):
    """Follows `path` in a thread, putting each frame's (run, position,
    number, xyz) and each warning's text on `events` until `wanted` frames came."""
    def run():
        try:
            with warnings.catch_warnings(record=True) as said:
                warnings.simplefilter("always")
                got = 0
                told = 0
                for f in borvex.follow(path, poll=0.02):
                    for w in said[told:]:
                        events.put(("warning", str(w.message)))
                    told = len(said)
                    events.put(("frame", (f.run, f.position, f.number, f.xyz.copy(), len(f))))
                    got += 1
                    if got == wanted:
                        break
        except BaseException as e:  # handed to the test, which fails with it
            events.put(("error", e))
        events.put(("done", None))
    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    return thread


def next_event(events):
    kind, value = events.get(timeout=WAIT)
    if kind == "error":
        raise value
    return kind, value


def test_follow_through_writes_and_a_restart(tmp_path):
    path = tmp_path / "live.txt"
    rng = numpy.random.default_rng(3)
    runs = []
    for run in range(2):
        frames = []
        for k in range(3):
            lines, reals, _ = random_cells(rng, 200 + k)
            frames.append((frame_text(100 * (run + 1) + k, lines), reals))
        runs.append(frames)
    path.write_text("")
    events = queue.Queue()
    thread = follow_in_thread(path, 6, events)

    def expect_frame(run, position, frame):
        kind, value = next_event(events)
        assert kind == "frame"
        got_run, got_position, number, xyz, cells = value
        text, reals = frame
        assert (got_run, got_position, number, cells) == (run, position, int(text.split()[0]), len(reals))
        assert xyz.tobytes() == numpy.ascontiguousarray(reals[:, :3]).tobytes()

    with open(path, "a") as out:
        for position, frame in enumerate(runs[0], 1):
            text = frame[0]
            # Half a frame first, cut inside a number: it is never yielded.
            half = len(text) // 2
            out.write(text[:half])
            out.flush()
            time.sleep(0.15)
            assert events.empty()
            out.write(text[half:])
            out.flush()
            expect_frame(1, position, frame)
    # The simulation starts again: a new file under the same name.
    fresh = tmp_path / "live.new"
    fresh.write_text("".join(text for text, _ in runs[1]))
    os.replace(fresh, path)
    kind, line = next_event(events)
    assert kind == "warning"
    assert str(path) in line
    for position, frame in enumerate(runs[1], 1):
        expect_frame(2, position, frame)
    assert next_event(events) == ("done", None)
    thread.join(WAIT)
    assert not thread.is_alive()


def test_truncation_is_a_restart_too(tmp_path):
    path = tmp_path / "live.txt"
    path.write_text("1 1\n1 2 3 4 5 6 7\n2 1\n1 2 3 4 5 6 7\n")
    events = queue.Queue()
    follow_in_thread(path, 3, events)
    assert [next_event(events)[1][:3] for _ in range(2)] == [(1, 1, 1), (1, 2, 2)]
    with open(path, "w") as out:
        out.write("7 1\n1 2 3 4 5 6 7\n")
    kind, line = next_event(events)
    assert kind == "warning"
    kind, frame = next_event(events)
    assert frame[:3] == (2, 1, 7)


def open_descriptors():
    return len(os.listdir("/proc/self/fd"))


def test_closing_the_generator_closes_the_dump(tmp_path):
    path = tmp_path / "live.txt"
    path.write_text("1 1\n1 2 3 4 5 6 7\n")
    before = open_descriptors()
    frames = borvex.follow(path, poll=0.01)
    assert next(frames).number == 1
    assert open_descriptors() == before + 1
    frames.close()
    assert open_descriptors() == before


def test_a_dump_that_appears_later_is_run_1(tmp_path):
    path = tmp_path / "later.txt"
    # Written once the follower, started first by this thread, waits for it.
    writer = threading.Timer(0.3, lambda: path.write_text("5 1\n1 2 3 4 5 6 7\n"))
    writer.start()
    with warnings.catch_warnings(record=True) as said:
        warnings.simplefilter("always")
        frames = borvex.follow(path, poll=0.02)
        f = next(frames)
        frames.close()
    writer.join()
    assert (f.run, f.position, f.number) == (1, 1, 5)
    assert len(said) == 1 and str(path) in str(said[0].message)


def test_refused_frame_while_following(tmp_path):
    path = tmp_path / "live.txt"
    path.write_text("1 1\n1 2 3 4 5 6 7\n2 1\n1 2 x 4 5 6 7\n3 1\n1 2 3 4 5 6 7\n")
    frames = borvex.follow(path, poll=0.01)
    assert next(frames).number == 1
    with pytest.raises(borvex.DumpError) as caught:
        next(frames)
    assert (caught.value.line, caught.value.column, caught.value.frame) == (4, 5, 2)
    with warnings.catch_warnings(record=True) as said:
        warnings.simplefilter("always")
        frames = borvex.follow(path, poll=0.01, errors="skip")
        assert [next(frames).number for _ in range(2)] == [1, 3]
        frames.close()
    assert len(said) == 1 and str(said[0].message).endswith("; frame skipped")


def test_ctrl_c_stops_a_follow_that_waits(tmp_path):
    path = tmp_path / "quiet.txt"
    path.write_text("1 1\n1 2 3 4 5 6 7\n")
    script = ("import borvex, sys\n"
              "for f in borvex.follow(sys.argv[1], poll=5):\n"
              "    print('frame', f.number, flush=True)\n")
    child = subprocess.Popen([sys.executable, "-c", script, str(path)], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "frame 1\n"
        time.sleep(0.3)
        began = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=WAIT)
    finally:
        child.kill()
    # Well before the 5 seconds of its poll are up.
    assert time.monotonic() - began < 2
    assert child.returncode != 0
    assert "KeyboardInterrupt" in err


def test_newest_starts_at_the_newest_whole_frame(tmp_path):
    path = tmp_path / "long.txt"
    rng = numpy.random.default_rng(4)
    text = "".join(frame_text(number, random_cells(rng, 3)[0]) for number in (10, 11, 12))
    # A last frame the simulation is still writing is not the newest whole one.
    path.write_text(text + "13 2\n1 2 3 4 5 6 7\n")
    frames = borvex.follow(path, poll=0.01, newest=True)
    first = next(frames)
    assert (first.run, first.position, first.number, len(first)) == (1, 3, 12, 3)
    with open(path, "a") as f:
        f.write("1 1 1 1 1 1 1\n")
    second = next(frames)
    assert (second.position, second.number, len(second)) == (4, 13, 2)
    frames.close()


@pytest.mark.parametrize("text", ["", "1 2\n1 2 3 4 5 6 7\n"])
def test_newest_of_a_dump_with_no_whole_frame_reads_from_its_start(tmp_path, text):
    path = tmp_path / "young.txt"
    path.write_text(text)
    # The engine itself, so that the dump is looked at before the frame is whole.
    follower = borvex.Follower(str(path), "raise", True)
    with open(path, "a") as f:
        f.write("" if text else "1 2\n1 2 3 4 5 6 7\n")
        f.write("1 1 1 1 1 1 1\n")
    f = follower.step(0.01)
    assert (f.position, f.number, len(f)) == (1, 1, 2)
    follower.close()
