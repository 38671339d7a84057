"""borvex-serve.exe under wine on loopback, asked by the Linux side's own
HTTP client: the run, a frame's JSON, its values bit for bit, a cell, the
token and the Host check; then Ctrl-C ends it with status 0. And as the
Start menu starts it, with --open and no dump, it follows the viewer's dump
at the fixed place and opens the default browser on its page: wine hands
the address to the browser its registry names, here a script that writes
down what it was given.

Usage: python3 serve_test.py SERVE_EXE   (run by CTest in scripts/windows.sh --test)
"""

import json
import os
import queue
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

# Waits are long, since wine starts slowly on a loaded machine, yet both
# runs fit in the test's time limit at their worst.
START_WAIT = 90
READ_WAIT = 30
STOP_WAIT = 45

# Two frames whose values are known: (number, cells), each cell
# (x, y, z, radius, red, green, blue) as written in the dump.
FRAMES = [
    (10, [("0.5", "-1.25", "3", "0.75", "255", "0", "128"),
          ("1e-3", "2.5E2", "-0.1", "1.5", "0", "7", "-3"),
          ("-123.456", "0", "7.875", "0.015625", "1", "1", "1")]),
    (20, [("4", "5", "6", "0.25", "0", "0", "255"),
          ("-4.5", "0.3", "1234.5678", "2", "9", "8", "70000")]),
]


def float32(text):
    """The float32 a number of the dump reads as, as bytes (little-endian)."""
    return struct.pack("<f", float(text))


def dump_text():
    # Windows line ends, as a simulation on Windows writes them.
    lines = []
    for number, cells in FRAMES:
        lines.append(f"{number} {len(cells)}")
        lines.extend(" ".join(cell) for cell in cells)
    return "\r\n".join(lines) + "\r\n"


class Failures:
    def __init__(self):
        self.count = 0

    def check(self, ok, what):
        if not ok:
            print(f"FAIL: {what}", flush=True)
            self.count += 1
        return ok


def get(url, headers=None):
    """(status, content type, body) of a GET; an HTTP error status is an answer too."""
    request = urllib.request.Request(url, headers=headers or {})
    try:
        with urllib.request.urlopen(request, timeout=READ_WAIT) as answer:
            return answer.status, answer.headers.get("Content-Type", ""), answer.read()
    except urllib.error.HTTPError as error:
        return error.code, error.headers.get("Content-Type", ""), error.read()


def first_line(stream):
    """The first line the program writes on stdout, or None after START_WAIT seconds."""
    lines = queue.Queue()
    threading.Thread(target=lambda: lines.put(stream.readline()), daemon=True).start()
    try:
        return lines.get(timeout=START_WAIT).decode("utf-8", "replace").strip()
    except queue.Empty:
        return None


def run_checks(base, token, failures):
    check = failures.check
    auth = {"Authorization": f"Bearer {token}"}
    # The follower reads the dump after the server listens: wait for both frames.
    deadline = time.monotonic() + READ_WAIT
    while True:
        status, kind, body = get(f"{base}/api/v1/run?token={token}")
        run = json.loads(body) if status == 200 else {}
        if run.get("frames") == len(FRAMES) or time.monotonic() > deadline:
            break
        time.sleep(0.2)
    check(status == 200 and kind.startswith("application/json"), f"/api/v1/run answered {status} {kind}")
    check(run.get("frames") == len(FRAMES) and run.get("run") == 1 and run.get("following") is True
          and str(run.get("path", "")).endswith("dump.txt"), f"/api/v1/run is {run}")

    for position, (number, cells) in enumerate(FRAMES, start=1):
        frame = f"{base}/api/v1/frames/{position}"
        status, kind, body = get(frame, auth)
        got = json.loads(body) if status == 200 else {}
        want = {"position": position, "number": number, "cells": len(cells), "run": 1}
        check(status == 200 and {k: got.get(k) for k in want} == want, f"frame {position}: {status} {got}")
        for field, columns, code in (("xyz", (0, 1, 2), "f"), ("radius", (3,), "f"), ("rgb", (4, 5, 6), "i")):
            if code == "f":
                want_bytes = b"".join(float32(cell[c]) for cell in cells for c in columns)
            else:
                want_bytes = b"".join(struct.pack("<i", int(cell[c])) for cell in cells for c in columns)
            status, kind, body = get(f"{frame}/{field}?token={token}")
            check(status == 200 and kind.startswith("application/octet-stream"), f"frame {position} {field}: {status} {kind}")
            check(body == want_bytes, f"frame {position} {field}: {body.hex()} is not {want_bytes.hex()}")

    # A cell: its values, and where its record stands in the dump (line 3, column 1).
    status, kind, body = get(f"{base}/api/v1/frames/1/cells/2", auth)
    cell = json.loads(body) if status == 200 else {}
    written = FRAMES[0][1][1]
    check(status == 200, f"cell 2 of frame 1 answered {status}")
    for name, text in zip(("x", "y", "z", "radius"), written):
        check(name in cell and float32(repr(cell[name])) == float32(text), f"cell 2's {name} is {cell.get(name)}, not {text}")
    for name, text in zip(("red", "green", "blue"), written[4:]):
        check(cell.get(name) == int(text), f"cell 2's {name} is {cell.get(name)}, not {text}")
    check(cell.get("line") == 3 and cell.get("column") == 1, f"cell 2 is at line {cell.get('line')} column {cell.get('column')}")

    # Past the frames read, and not a position.
    check(get(f"{base}/api/v1/frames/3", auth)[0] == 404, "frame 3 is not 404")
    check(get(f"{base}/api/v1/frames/0", auth)[0] == 400, "frame 0 is not 400")

    # No token, or a wrong one: 401 and no data.
    wrong = token[:-1] + ("0" if token[-1] != "0" else "1")
    for what, url, headers in (("no token", f"{base}/api/v1/run", {}),
                               ("a wrong token", f"{base}/api/v1/run?token={wrong}", {}),
                               ("a wrong bearer", f"{base}/api/v1/frames/1/xyz", {"Authorization": f"Bearer {wrong}"})):
        status, kind, body = get(url, headers)
        check(status == 401 and "error" in json.loads(body or b"{}") and b"dump.txt" not in body
              and len(body) < 200, f"with {what}: {status} {body[:200]!r}")
    # Another Host, as a page elsewhere reaching loopback through its own name: 403.
    port = urllib.parse.urlsplit(base).port
    status, kind, body = get(f"{base}/api/v1/run?token={token}", {"Host": f"borvex.example:{port}"})
    check(status == 403, f"with another Host: {status}")


# The viewer's dump, which the server follows when given none.
FIXED_PLACE = "c:\\BorvexClient\\Debug\\statedump.txt"

# Where wine looks for the browser that opens an http address (winebrowser).
BROWSER_KEY = "HKCU\\Software\\Wine\\WineBrowser"


def serve_once(serve, work, args, failures, while_running):
    """Runs the server under wine in `work` with `args`, reads its address
    line, calls while_running(line), then stops it with Ctrl-C."""
    check = failures.check
    errors = open(os.path.join(work, "stderr.txt"), "w+b")
    # With no dump given it reads the fixed place, BORVEX_DUMP being unset.
    environment = {k: v for k, v in os.environ.items() if k != "BORVEX_DUMP"}
    program = subprocess.Popen(["wine", serve, "--port", "0", *args], cwd=work, env=environment,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=errors)
    try:
        line = first_line(program.stdout)
        url = urllib.parse.urlsplit(line or "")
        token = urllib.parse.parse_qs(url.query).get("token", [""])[0]
        if check(url.scheme == "http" and url.hostname == "127.0.0.1" and (url.port or 0) > 0
                 and len(token) >= 32, f"{' '.join(args)}: the first line on stdout is {line!r}"):
            while_running(line)
        # Ctrl-C: wine hands SIGINT to the program as a console's CTRL_C_EVENT.
        program.send_signal(signal.SIGINT)
        try:
            status = program.wait(timeout=STOP_WAIT)
            check(status == 0, f"after Ctrl-C it ended with status {status}")
        except subprocess.TimeoutExpired:
            check(False, f"it did not end within {STOP_WAIT} s of Ctrl-C")
        # What it wrote after the line, without waiting for the pipe's end,
        # which a process it started (the browser) may still hold.
        os.set_blocking(program.stdout.fileno(), False)
        rest = (program.stdout.read() or b"") if program.poll() is not None else b""
        check(rest.strip() == b"", f"it wrote more than one line on stdout: {rest!r}")
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
        errors.seek(0)
        said = errors.read().decode("utf-8", "replace")
        if failures.count and said:
            print("its stderr:\n" + said)
        errors.close()


def reg(*args):
    return subprocess.run(["wine", "reg", *args], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode


def main():
    serve = sys.argv[1]
    failures = Failures()
    with tempfile.TemporaryDirectory(prefix="borvex-wine-serve-") as work:
        dump = os.path.join(work, "dump.txt")
        with open(dump, "w", newline="") as f:
            f.write(dump_text())
        before = (os.stat(dump).st_mtime_ns, open(dump, "rb").read())

        def asked(line):
            url = urllib.parse.urlsplit(line)
            run_checks(f"http://127.0.0.1:{url.port}", urllib.parse.parse_qs(url.query)["token"][0], failures)
        # The dump by its name in the program's folder, which wine gives as Z:\...
        serve_once(serve, work, ["dump.txt"], failures, asked)

        # The browser: a script that writes down the address it is given.
        opened = os.path.join(work, "opened.txt")
        browser = os.path.join(work, "browser")
        with open(browser, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$*" >"{opened}.part" && mv "{opened}.part" "{opened}"\n')
        os.chmod(browser, 0o755)
        # Never the machine's own browser: without the script named, no --open.
        named = failures.check(reg("add", BROWSER_KEY, "/v", "Browsers", "/d", browser, "/f") == 0,
                               "cannot name the browser in wine's registry")

        def browses(line):
            deadline = time.monotonic() + START_WAIT
            while not os.path.exists(opened) and time.monotonic() < deadline:
                time.sleep(0.2)
            got = open(opened).read().strip() if os.path.exists(opened) else None
            failures.check(got == line, f"--open opened the browser on {got!r}, not on {line!r}")
            url = urllib.parse.urlsplit(line)
            token = urllib.parse.parse_qs(url.query)["token"][0]
            status, kind, body = get(f"http://127.0.0.1:{url.port}/api/v1/run?token={token}")
            path = json.loads(body).get("path", "") if status == 200 else ""
            failures.check(path.lower() == FIXED_PLACE.lower(), f"with no dump it follows {path!r}, not {FIXED_PLACE}")
        try:
            if named:
                serve_once(serve, work, ["--open"], failures, browses)
        finally:
            reg("delete", BROWSER_KEY, "/v", "Browsers", "/f")

        after = (os.stat(dump).st_mtime_ns, open(dump, "rb").read())
        failures.check(after == before, "the dump's bytes or modification time changed")
    if failures.count == 0:
        print("borvex-serve.exe answers the Linux side's client, opens the browser with --open and ends on Ctrl-C")
    return 1 if failures.count else 0


if __name__ == "__main__":
    sys.exit(main())
