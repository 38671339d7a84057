"""borvex-serve's API against a dump whose values are known bit for bit:
every route, positions and cells past the end (404) and not positive
integers (400), with the JSON the routes answer.

usage: BORVEX_SERVE=PROGRAM BORVEX_CHECK=PROGRAM python3 test_api.py"""

import gzip
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serving  # noqa: E402
from serving import Cell, DumpText, Frame, f32_bits, float32  # noqa: E402

BIG_NUMBER = 2**40 + 3  # a frame number no 32-bit integer holds

# Values whose text is easily read or written wrong: the smallest subnormal,
# negative zero, the largest float, ones just off a power of ten; colours
# below 0 and above 255 as written, to the ends of int32.
FIRST = Frame(7, [
    Cell(1e-45, -0.0, 0.1, 0.30000001, 1, 0, 0),
    Cell(16777217.0, -1.7014117e38, 3.3333333e-7, 7.0, -7, 300, 2147483647),
    Cell(123456.79, 1.0000001, -2.5e-38, 1e-45, -2147483648, 0, 255),
    Cell(3.4028235e38, -1.0, 0.0, 0.5, 256, -1, 1,
         texts=["3.40282347e+38", "-1.000", "0", "5e-1", "256", "-1", "1"]),
])
SECOND = Frame(BIG_NUMBER, [Cell(0.25 * k, -0.5 * k, k * k, 0.0625 + k, k - 3, 2 * k, 1000 - k) for k in range(9)])
EMPTY = Frame(0, [])
LAST = Frame(12, [Cell(-3.5, 2.75, 1e10, 2.0, 1, 1, 1)])
FRAMES = [FIRST, SECOND, EMPTY, LAST]


def dump_text():
    """The dump, after a byte order mark, its records indented with spaces
    and tabs and some lines ended CR LF, so that columns and lines count."""
    text = DumpText("\ufeff")
    text.add(FIRST, indent=lambda k: " " * k, end=lambda k: "\r\n" if k % 2 else "\n")
    text.text += "\n"  # a blank line between frames
    text.add(SECOND, indent=lambda k: "\t" * (k % 3) + " ")
    text.add(EMPTY)
    text.add(LAST, indent=lambda k: "   ")
    return text


def significant_digits(text):
    mantissa = re.split(r"[eE]", text.lstrip("-"))[0].replace(".", "")
    return len(mantissa.strip("0"))


def shortest_digits(value):
    """The fewest significant digits whose text reads back to the float32 `value`."""
    for digits in range(1, 10):
        if f32_bits(float32(float("%.*e" % (digits - 1, value)))) == f32_bits(value):
            return digits
    return 9


class Api(serving.Scratch):
    @classmethod
    def setUpClass(cls):
        cls.text = dump_text()
        cls.folder = tempfile.mkdtemp(prefix="borvex-serve-api-")
        cls.addClassCleanup(shutil.rmtree, cls.folder, True)
        cls.dump = os.path.join(cls.folder, "known.dump")
        with open(cls.dump, "wb") as f:
            f.write(cls.text.data())
        cls.server = serving.Server(cls.dump)
        cls.addClassCleanup(cls.server.kill)
        cls.server.start()
        cls.server.wait_frames(4)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_run(self):
        run = self.server.get_json("/api/v1/run")
        self.assertIn(run["path"], (self.dump, os.path.abspath(self.dump)))
        self.assertEqual((run["frames"], run["run"], run["following"]), (4, 1, True))
        self.assertEqual(run.get("refused", []), [])

    def test_frame(self):
        for position, frame in enumerate(FRAMES, 1):
            with self.subTest(position=position):
                answer = self.server.get("/api/v1/frames/%d" % position)
                self.assertEqual(answer.status, 200)
                self.assertTrue(answer.header("content-type").startswith("application/json"))
                self.assertEqual(answer.json(), {"position": position, "number": frame.number,
                                                 "cells": len(frame.cells), "run": 1})

    def test_arrays_bit_for_bit(self):
        for position, frame in enumerate(FRAMES, 1):
            for name, expected in (("xyz", frame.xyz_bytes()), ("radius", frame.radius_bytes()),
                                   ("rgb", frame.rgb_bytes())):
                with self.subTest(position=position, array=name):
                    answer = self.server.get("/api/v1/frames/%d/%s" % (position, name))
                    self.assertEqual(answer.status, 200)
                    self.assertEqual(answer.header("content-type"), "application/octet-stream")
                    # Whatever the wire's encoding, the bytes are the dump's values.
                    self.assertIn(answer.header("content-encoding"), (None, "identity"))
                    self.assertEqual(len(answer.body), len(expected))
                    self.assertEqual(answer.body, expected)

    def test_cells(self):
        for position, frame in enumerate(FRAMES, 1):
            for index, cell in enumerate(frame.cells, 1):
                with self.subTest(position=position, cell=index):
                    answer = self.server.get("/api/v1/frames/%d/cells/%d" % (position, index))
                    self.assertEqual(answer.status, 200)
                    self.assertTrue(answer.header("content-type").startswith("application/json"))
                    # The numbers' own texts, to judge them as written.
                    got = json.loads(answer.body, parse_float=str, parse_int=str)
                    self.assertEqual(sorted(got), sorted(["x", "y", "z", "radius", "red", "green", "blue",
                                                          "line", "column"]))
                    for name, value in zip(("x", "y", "z", "radius"), cell.reals):
                        self.assertEqual(f32_bits(float32(float(got[name]))), f32_bits(value), (name, got[name]))
                        self.assertLessEqual(significant_digits(got[name]), shortest_digits(value), (name, got[name]))
                    for name, value in zip(("red", "green", "blue"), cell.ints):
                        self.assertEqual(int(got[name]), value, name)
                    line, column = self.text.places[position - 1][index - 1]
                    self.assertEqual((int(got["line"]), int(got["column"])), (line, column))

    def test_places_as_the_inspector_counts_them(self):
        # A record's first number spoilt is told by borvex-check at the place
        # the server gives for that cell.
        for position, index in ((1, 2), (1, 4), (2, 3), (4, 1)):
            with self.subTest(position=position, cell=index):
                line, column = self.text.places[position - 1][index - 1]
                lines = self.text.text.split("\n")
                spoilt = lines[line - 1][:column - 1] + "x" + lines[line - 1][column:]
                copy = "\n".join(lines[:line - 1] + [spoilt] + lines[line:])
                self.write("spoilt.dump", copy.encode())
                told = serving.check_lines("spoilt.dump", self.work)
                self.assertTrue(told and told[0].startswith("spoilt.dump:%d:%d: " % (line, column)), told)
                got = self.server.get_json("/api/v1/frames/%d/cells/%d" % (position, index))
                self.assertEqual((got["line"], got["column"]), (line, column))

    def test_past_the_end(self):
        cases = ["/api/v1/frames/5", "/api/v1/frames/5/xyz", "/api/v1/frames/5/radius", "/api/v1/frames/5/rgb",
                 "/api/v1/frames/5/cells/1", "/api/v1/frames/1000000", "/api/v1/frames/9223372036854775807",
                 "/api/v1/frames/1/cells/5", "/api/v1/frames/2/cells/10", "/api/v1/frames/3/cells/1",
                 "/api/v1/frames/4/cells/2", "/api/v1/frames/1/cells/9223372036854775807"]
        for path in cases:
            with self.subTest(path=path):
                answer = self.server.get(path)
                self.assertEqual(answer.status, 404, answer)
                self.assertTrue(answer.header("content-type").startswith("application/json"))
                self.assertIsInstance(answer.json()["error"], str)

    def test_not_positive_integers(self):
        words = ["0", "-1", "1.5", "abc", "", "99999999999999999999999", "18446744073709551617", "1e3", "0x1",
                 "1a", "%201", "-0", "2%00"]
        cases = []
        for word in words:
            cases += ["/api/v1/frames/%s" % word, "/api/v1/frames/%s/xyz" % word, "/api/v1/frames/%s/rgb" % word,
                      "/api/v1/frames/%s/cells/1" % word, "/api/v1/frames/1/cells/%s" % word]
        for path in cases:
            with self.subTest(path=path):
                answer = self.server.get(path)
                self.assertEqual(answer.status, 400, answer)
                self.assertTrue(answer.header("content-type").startswith("application/json"))
                self.assertIsInstance(answer.json()["error"], str)

    def test_other_api_paths(self):
        for path in ("/api/v1/frames/1/colour", "/api/v1/frames/1/xyz/1", "/api/v2/run", "/api/v1/runs",
                     "/api/v1", "/api/", "/api/v1/frames/1/cells"):
            with self.subTest(path=path):
                answer = self.server.get(path)
                self.assertEqual(answer.status, 404, answer)
                self.assertIsInstance(answer.json()["error"], str)

    def answers(self, server):
        """Every route's answer for every frame and cell, one past each end included."""
        got = [server.get("/api/v1/run").json()["frames"]]
        for position in range(1, len(FRAMES) + 2):
            got.append(server.get("/api/v1/frames/%d" % position).body)
            for name in ("xyz", "radius", "rgb"):
                got.append(server.get("/api/v1/frames/%d/%s" % (position, name)).body)
            for index in range(1, 11):
                got.append(server.get("/api/v1/frames/%d/cells/%d" % (position, index)).body)
        return got

    def test_compressed_and_utf16_dumps_answer_the_same(self):
        # gzip'd and zstd'd dumps are read as the text they hold, with its
        # lines and columns; so is a dump in UTF-16 (its own byte order mark first).
        expected = self.answers(self.server)
        self.write("known.dump.gz", gzip.compress(self.text.data()))
        self.write("known16.dump", self.text.text[1:].encode("utf-16"))
        names = ["known.dump.gz", "known16.dump"]
        if shutil.which("zstd"):
            self.write("plain.dump", self.text.data())
            subprocess.run(["zstd", "-q", self.path("plain.dump"), "-o", self.path("known.dump.zst")], check=True)
            names.append("known.dump.zst")
        for name in names:
            with self.subTest(dump=name):
                with serving.Server(self.path(name), cwd=self.work) as server:
                    server.wait_frames(len(FRAMES))
                    self.assertEqual(self.answers(server), expected)

    def test_problems_none(self):
        self.assertEqual(self.server.get_json("/api/v1/problems"), {"problems": []})

    def test_events_stream(self):
        stream = self.server.events()
        try:
            self.assertEqual(stream.status, 200)
            self.assertIn("content-type: text/event-stream", stream.head.lower())
            self.assertFalse(stream.closed.wait(0.5), "the stream ended")
        finally:
            stream.close()


if __name__ == "__main__":
    serving.main()
