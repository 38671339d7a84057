"""borvex-serve following its dump as the simulation writes it: a frame
appended is an event and a position of the run, half a frame is nothing yet,
a restart (the dump truncated and rewritten, or another file renamed over
it) is a new run whose positions start over, a refused frame is a problem
in borvex-check's words and its position answers 404, a dump that appears
late is followed; SIGTERM and SIGINT end it with status 0 after its one
line on standard output.

usage: BORVEX_SERVE=PROGRAM BORVEX_CHECK=PROGRAM python3 test_following.py"""

import os
import signal
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serving  # noqa: E402
from serving import Cell, DumpText, Frame  # noqa: E402


def frames(first_number, counts, seed):
    return [Frame(first_number + i, [Cell(seed + 0.5 * k, -k * 0.25, i + 0.125, 0.5 + 0.03125 * k,
                                          k % 2, -k, 256 + i) for k in range(count)])
            for i, count in enumerate(counts)]


def text_of(frame_list):
    text = DumpText()
    for frame in frame_list:
        text.add(frame)
    return text.text


class Following(serving.Scratch):
    def start(self, dump="live.dump", **kw):
        server = serving.Server(dump, dump_may_change=True, cwd=self.work, **kw).start()
        self.addCleanup(server.kill)
        return server

    def append(self, text):
        with open(self.path("live.dump"), "a") as f:
            f.write(text)

    def assert_frame(self, server, position, frame, run):
        self.assertEqual(server.get_json("/api/v1/frames/%d" % position),
                         {"position": position, "number": frame.number, "cells": len(frame.cells), "run": run})
        self.assertEqual(server.get("/api/v1/frames/%d/xyz" % position).body, frame.xyz_bytes())
        self.assertEqual(server.get("/api/v1/frames/%d/rgb" % position).body, frame.rgb_bytes())

    def test_growth_and_restarts(self):
        first = frames(10, [3, 5, 4, 6], 1.0)
        self.write("live.dump", text_of(first[:2]))
        server = self.start()
        # What was read before the stream began is not told on it.
        run = server.wait_frames(2)
        stream = server.events()
        self.addCleanup(stream.close)
        self.assertEqual(stream.status, 200)
        self.assertEqual((run["frames"], run["run"], run["following"]), (2, 1, True))
        self.assertEqual(server.get("/api/v1/frames/3").status, 404)

        # Half a frame is not shown; once whole it is told and served.
        text = text_of(first[2:3])
        self.append(text[:len(text) // 2])
        time.sleep(1.0)
        self.assertEqual(server.get_json("/api/v1/run")["frames"], 2)
        self.assertEqual(server.get("/api/v1/frames/3").status, 404)
        self.assertTrue(stream.events.empty(), "an event for half a frame")
        self.append(text[len(text) // 2:])
        self.assertEqual(stream.next_of("frame"), {"position": 3, "number": 12, "cells": 4, "run": 1})
        self.assertEqual(server.get_json("/api/v1/run")["frames"], 3)
        self.assert_frame(server, 3, first[2], 1)
        self.append(text_of(first[3:]))
        self.assertEqual(stream.next_of("frame"), {"position": 4, "number": 13, "cells": 6, "run": 1})
        self.assert_frame(server, 4, first[3], 1)

        # The dump truncated and written again: run 2, positions from 1.
        second = frames(500, [2, 7], 40.0)
        self.write("live.dump", text_of(second[:1]))
        self.assertEqual(stream.next_of("restart"), {"run": 2})
        self.assertEqual(stream.next_of("frame"), {"position": 1, "number": 500, "cells": 2, "run": 2})
        self.assertEqual([e for e in stream.passed if e[0] != "frame"], [])
        run = server.get_json("/api/v1/run")
        self.assertEqual((run["frames"], run["run"]), (1, 2))
        self.assert_frame(server, 1, second[0], 2)
        for position in (2, 3, 4):
            self.assertEqual(server.get("/api/v1/frames/%d" % position).status, 404)
        self.append(text_of(second[1:]))
        self.assertEqual(stream.next_of("frame"), {"position": 2, "number": 501, "cells": 7, "run": 2})

        # Another file renamed over it: run 3.
        third = frames(900, [1, 2, 3], -7.0)
        self.write("new.dump", text_of(third))
        os.replace(self.path("new.dump"), self.path("live.dump"))
        self.assertEqual(stream.next_of("restart"), {"run": 3})
        told = [stream.next_of("frame") for _ in third]
        self.assertEqual(told, [{"position": p, "number": 900 + p - 1, "cells": p, "run": 3} for p in (1, 2, 3)])
        run = server.get_json("/api/v1/run")
        self.assertEqual((run["frames"], run["run"]), (3, 3))
        for position, frame in enumerate(third, 1):
            self.assert_frame(server, position, frame, 3)
        server.stop()

    def test_bursts(self):
        # A stream within the events the server keeps hears of every frame;
        # one further behind hears them in order, with no gap, until the
        # server ends it rather than pass over events unsaid.
        small, large = 200, 600
        burst = frames(1, [2] * (1 + small + large), 0.5)
        self.write("live.dump", text_of(burst[:1]))
        server = self.start()
        server.wait_frames(1)
        streams = [server.events() for _ in range(3)]
        for stream in streams:
            self.addCleanup(stream.close)
        self.append(text_of(burst[1:1 + small]))
        for stream in streams:
            told = [stream.next_of("frame") for _ in range(small)]
            self.assertEqual([t["position"] for t in told], list(range(2, 2 + small)))
            self.assertEqual([t["number"] for t in told], [f.number for f in burst[1:1 + small]])
        self.append(text_of(burst[1 + small:]))
        newest = 1 + small + large
        for stream in streams:
            told = stream.frames_until(newest)
            self.assertEqual(told, list(range(2 + small, 2 + small + len(told))))
            if not told or told[-1] != newest:
                self.assertTrue(stream.closed.is_set(), told[-3:])
        # A stream begun now hears the next frame; the run says the newest.
        late = server.events()
        self.addCleanup(late.close)
        extra = frames(newest + 1, [2], 0.5)
        self.append(text_of(extra))
        self.assertEqual(late.next_of("frame")["position"], newest + 1)
        newest += 1
        self.assertEqual(server.get_json("/api/v1/run")["frames"], newest)
        self.assert_frame(server, newest, extra[0], 1)
        server.stop()

    def test_refused_frame(self):
        good = frames(1, [2, 3, 2], 5.0)
        self.write("live.dump", text_of(good[:1]))
        server = self.start()
        server.wait_frames(1)
        stream = server.events()
        self.addCleanup(stream.close)
        self.assertEqual(server.get_json("/api/v1/problems"), {"problems": []})
        bad = "2 2\n1 2 3 0.5 1 1 1\n4 five 6 0.5 1 1 1\n"
        self.append(bad)
        problem = stream.next_of("problem")
        # borvex-check's own words for the same bytes, up to their consequence.
        told = serving.check_lines("live.dump", self.work)
        self.assertEqual(len(told), 1, told)
        self.assertTrue(told[0].startswith("live.dump:6:3: frame 2 (number 2): "), told)
        self.assertTrue(problem["line"].startswith(told[0].split("; ")[0]), (problem, told))
        self.append(text_of(good[1:2]))
        self.assertEqual(stream.next_of("frame"), {"position": 3, "number": 2, "cells": 3, "run": 1})
        answer = server.get("/api/v1/frames/2")
        self.assertEqual(answer.status, 404, answer)
        self.assertTrue(answer.json()["error"].startswith("frame 2 was refused: "), answer)
        for tail in ("xyz", "radius", "rgb", "cells/1"):
            self.assertEqual(server.get("/api/v1/frames/2/" + tail).status, 404)
        run = server.get_json("/api/v1/run")
        self.assertEqual((run["frames"], run["refused"]), (3, [2]))
        self.assert_frame(server, 1, good[0], 1)
        self.assert_frame(server, 3, good[1], 1)
        self.assertEqual(server.get_json("/api/v1/problems"), {"problems": [problem["line"]]})
        # A restart forgets the refused positions of the run before.
        self.write("live.dump", text_of(good[2:]))
        self.assertEqual(stream.next_of("restart"), {"run": 2})
        stream.next_of("frame")
        run = server.get_json("/api/v1/run")
        self.assertEqual((run["frames"], run["run"], run["refused"]), (1, 2, []))
        server.stop(signal.SIGINT)

    def test_a_dump_that_appears_late(self):
        server = self.start("late.dump")
        stream = server.events()
        self.addCleanup(stream.close)
        run = server.get_json("/api/v1/run")
        self.assertEqual((run["frames"], run["following"]), (0, True))
        self.assertEqual(server.get("/api/v1/frames/1").status, 404)
        later = frames(4, [3], 2.0)
        self.write("late.dump", text_of(later))
        self.assertEqual(stream.next_of("frame"), {"position": 1, "number": 4, "cells": 3, "run": run["run"]})
        self.assert_frame(server, 1, later[0], run["run"])
        server.stop()

    def test_a_dump_deleted_then_written_again(self):
        first = frames(1, [2, 3], 0.0)
        self.write("live.dump", text_of(first))
        server = self.start()
        server.wait_frames(2)
        stream = server.events()
        self.addCleanup(stream.close)
        # Deleted: its frames stay served.
        os.remove(self.path("live.dump"))
        time.sleep(1.0)
        run = server.get_json("/api/v1/run")
        self.assertEqual((run["frames"], run["run"]), (2, 1))
        self.assert_frame(server, 2, first[1], 1)
        # Written again: a new run.
        again = frames(70, [4], 3.0)
        self.write("live.dump", text_of(again))
        self.assertEqual(stream.next_of("restart"), {"run": 2})
        self.assertEqual(stream.next_of("frame"), {"position": 1, "number": 70, "cells": 4, "run": 2})
        self.assert_frame(server, 1, again[0], 2)
        self.assertEqual(server.get("/api/v1/frames/2").status, 404)
        server.stop()

    def test_what_it_cannot_do_ends_it_with_status_2(self):
        self.write("live.dump", text_of(frames(1, [2], 0.0)))
        taken = socket.socket()
        self.addCleanup(taken.close)
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        port = taken.getsockname()[1]
        for args, words in ((["--port", str(port)], "cannot listen on 127.0.0.1 port %d" % port),
                            (["--port", "abc"], "--port"), (["--port", "65536"], "--port"),
                            (["--cache-mb", "0"], "--cache-mb"), (["--bind", "192.0.2.1"], "192.0.2.1"),
                            (["--no-such-option"], "--no-such-option")):
            with self.subTest(args=args):
                result = subprocess.run([serving.PROGRAM] + args + ["live.dump"], cwd=self.work, capture_output=True,
                                        text=True, timeout=serving.WAIT,
                                        env=dict(os.environ, XDG_CACHE_HOME=self.path("cache")))
                self.assertEqual(result.returncode, 2, result)
                # Nothing on standard output: no address that does not answer.
                self.assertEqual(result.stdout, "")
                lines = result.stderr.splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith("borvex-serve: ") and words in lines[0], lines)
        help_text = subprocess.run([serving.PROGRAM, "--help"], capture_output=True, text=True, timeout=serving.WAIT)
        self.assertEqual(help_text.returncode, 0)
        self.assertIn("default 8765", help_text.stdout)

    def test_signals_end_it_with_status_0(self):
        self.write("live.dump", text_of(frames(1, [2], 0.0)))
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig):
                server = self.start()
                stream = server.events()
                self.addCleanup(stream.close)
                server.wait_frames(1)
                self.assertEqual(server.get("/api/v1/frames/1/radius").status, 200)
                # The stop checks status 0 and nothing on standard output after the URL line.
                server.stop(sig)
                self.assertTrue(stream.closed.wait(serving.WAIT), "the event stream outlived the server")


if __name__ == "__main__":
    serving.main()
