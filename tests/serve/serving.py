"""What the tests of borvex-serve share: the real program started on a dump
with --port 0 and stopped with SIGTERM, requests written byte for byte on a
socket and their answers read back, event streams, dumps whose values are
known bit for bit, the server's memory, and PNG files decoded.

Standard library only; run with Debian's /usr/bin/python3. BORVEX_SERVE
names the program, BORVEX_CHECK the inspector."""

import json
import os
import queue
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
import unittest
import zlib


def program(variable, name):
    """The program a variable names; a path is made absolute, as servers start in folders of their own."""
    value = os.environ.get(variable, name)
    return os.path.abspath(value) if os.sep in value else value


PROGRAM = program("BORVEX_SERVE", "borvex-serve")
CHECK = program("BORVEX_CHECK", "borvex-check")
SANITIZED = os.environ.get("BORVEX_SANITIZE", "") not in ("", "0", "OFF")

# Waits are generous so that a loaded machine passes; none says how fast.
WAIT = 60.0
URL_LINE = re.compile(r"http://(\[[0-9a-fA-F:]+\]|[^/:\s]+):(\d+)/(?:\?token=([0-9a-f]+))?\n\Z")


FLOAT32_MAX = struct.unpack("<f", b"\xff\xff\x7f\x7f")[0]
FLOAT32_OVERFLOW = 2.0**128 - 2.0**103  # halfway past the largest float32: from here on, infinity


def float32(value):
    """The float32 nearest `value` (ties to even), as a Python float."""
    if FLOAT32_MAX < abs(value) < FLOAT32_OVERFLOW:
        return FLOAT32_MAX if value > 0 else -FLOAT32_MAX
    if abs(value) >= FLOAT32_OVERFLOW and abs(value) != float("inf"):
        return float("inf") if value > 0 else float("-inf")
    return struct.unpack("<f", struct.pack("<f", value))[0]


def f32_bits(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


def wait_for(condition, seconds=WAIT, pause=0.02):
    """Whether `condition()` became true within `seconds`."""
    end = time.monotonic() + seconds
    while True:
        if condition():
            return True
        if time.monotonic() > end:
            return False
        time.sleep(pause)


class Cell:
    """One record: the float32 values and int32 colours it stands for, and its text."""

    def __init__(self, x, y, z, radius, red, green, blue, texts=None):
        self.reals = [float32(v) for v in (x, y, z, radius)]
        self.ints = [int(red), int(green), int(blue)]
        # %.9g names a float32 alone, so the values do not hang on any parser.
        self.texts = texts or (["%.9g" % v for v in self.reals] + ["%d" % v for v in self.ints])


class Frame:
    """A frame: its header's number and its cells; `layout` places the records in the text."""

    def __init__(self, number, cells):
        self.number = number
        self.cells = cells

    def xyz_bytes(self):
        return b"".join(struct.pack("<3f", *c.reals[:3]) for c in self.cells)

    def radius_bytes(self):
        return b"".join(struct.pack("<f", c.reals[3]) for c in self.cells)

    def rgb_bytes(self):
        return b"".join(struct.pack("<3i", *c.ints) for c in self.cells)


class DumpText:
    """A dump's text built a piece at a time, knowing where each record starts
    as borvex-check counts places: lines from 1, columns as bytes from the
    line's start, from 1."""

    def __init__(self, start=""):
        self.text = start
        self.places = []  # per frame written: [(line, column) of each record's first number]

    def _place_here(self):
        line = self.text.count("\n") + 1
        column = len(self.text) - (self.text.rfind("\n") + 1) + 1
        return line, column

    def add(self, frame, indent=lambda k: "", end=lambda k: "\n", header_end="\n"):
        """Writes `frame`: record k after indent(k) and ended by end(k)."""
        self.text += "%d %d%s" % (frame.number, len(frame.cells), header_end)
        places = []
        for k, cell in enumerate(frame.cells):
            self.text += indent(k)
            places.append(self._place_here())
            self.text += " ".join(cell.texts) + end(k)
        self.places.append(places)
        return self

    def data(self):
        return self.text.encode("utf-8")


def large_frame_text(number, count, seed):
    """A frame of `count` cells written fast, with the bytes its three arrays answer."""
    lines = ["%d %d" % (number, count)]
    xyz, radius, rgb = [], [], []
    for i in range(count):
        x, y, z = (i % 97) * 0.5 + seed, (i // 97 % 89) * 0.25, (i % 13) - 6.0
        r = 0.125 + (i % 7) * 0.0625
        red, green, blue = i % 2, (i + seed) % 3 - 1, 300 if i % 5 == 0 else 1
        lines.append("%r %r %r %r %d %d %d" % (x, y, z, r, red, green, blue))
        xyz.append((x, y, z))
        radius.append(r)
        rgb.append((red, green, blue))
    text = "\n".join(lines) + "\n"
    flat = [v for t in xyz for v in t]
    return (text, struct.pack("<%df" % len(flat), *flat), struct.pack("<%df" % count, *radius),
            struct.pack("<%di" % (3 * count), *[v for t in rgb for v in t]))


class Response:
    def __init__(self, status, reason, headers, body, raw_head):
        self.status = status
        self.reason = reason
        self.headers = headers  # [(lower-case name, value)]
        self.body = body
        self.raw_head = raw_head

    def header(self, name):
        values = [v for k, v in self.headers if k == name.lower()]
        return values[0] if values else None

    def header_all(self, name):
        return [v for k, v in self.headers if k == name.lower()]

    def json(self):
        return json.loads(self.body.decode("utf-8"))

    def __repr__(self):
        return "<%d %s %r %r>" % (self.status, self.reason, self.headers, self.body[:200])


def read_response(sock, head_request=False, timeout=WAIT):
    """Reads one answer off `sock`: its status line, headers and body (by
    Content-Length, chunks, or until the server closes)."""
    sock.settimeout(timeout)
    data = b""
    while b"\r\n\r\n" not in data:
        more = sock.recv(65536)
        if not more:
            raise ConnectionError("the server closed before a whole head: %r" % data[:300])
        data += more
    head, _, rest = data.partition(b"\r\n\r\n")
    lines = head.decode("iso-8859-1").split("\r\n")
    parts = lines[0].split(" ", 2)
    status, reason = int(parts[1]), parts[2] if len(parts) > 2 else ""
    headers = []
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers.append((name.strip().lower(), value.strip()))
    names = dict(headers)
    if head_request or status in (204, 304) or 100 <= status < 200:
        return Response(status, reason, headers, b"", head)
    if "content-length" in names:
        length = int(names["content-length"])
        while len(rest) < length:
            more = sock.recv(max(65536, length - len(rest)))
            if not more:
                raise ConnectionError("the server closed %d bytes into a body of %d" % (len(rest), length))
            rest += more
        return Response(status, reason, headers, rest[:length], head)
    if names.get("transfer-encoding", "").lower() == "chunked":
        body = b""
        while True:
            while b"\r\n" not in rest:
                more = sock.recv(65536)
                if not more:
                    raise ConnectionError("the server closed inside a chunked body")
                rest += more
            size_line, _, rest = rest.partition(b"\r\n")
            size = int(size_line.split(b";")[0], 16)
            while len(rest) < size + 2:
                more = sock.recv(65536)
                if not more:
                    raise ConnectionError("the server closed inside a chunk")
                rest += more
            if size == 0:
                return Response(status, reason, headers, body, head)
            body += rest[:size]
            rest = rest[size + 2:]
    while True:
        more = sock.recv(65536)
        if not more:
            return Response(status, reason, headers, rest, head)
        rest += more


class Server:
    """borvex-serve running on a dump; used as a context manager, it stops
    with SIGTERM at the end and checks status 0, one stdout line, and, unless
    `dump_may_change`, the dump's bytes and modification time as they were."""

    def __init__(self, dump, *args, dump_may_change=False, cwd=None, env=None):
        self.dump = dump
        self.args = list(args)
        self.dump_may_change = dump_may_change
        self.cwd = cwd or os.path.dirname(os.path.abspath(dump))
        self.env = dict(os.environ, XDG_CACHE_HOME=os.path.join(self.cwd, "cache"))
        if env:
            self.env.update(env)
        self.process = None
        self.stopped = False
        self.dump_file = os.path.join(self.cwd, dump) if dump else None

    def snapshot(self):
        with open(self.dump_file, "rb") as f:
            return f.read(), os.stat(self.dump_file).st_mtime_ns

    def start(self):
        if not self.dump_may_change:
            self.before = self.snapshot()
        self.stderr_path = os.path.join(self.cwd, "serve-%d.stderr" % id(self))
        self.stderr_file = open(self.stderr_path, "w+")
        command = [PROGRAM, "--port", "0"] + self.args + ([self.dump] if self.dump else [])
        try:
            self.process = subprocess.Popen(command, cwd=self.cwd, env=self.env, stdout=subprocess.PIPE,
                                            stderr=self.stderr_file, stdin=subprocess.DEVNULL)
        except OSError:
            self.stderr_file.close()
            raise
        self.pid = self.process.pid
        line = self.read_line(WAIT)
        found = URL_LINE.match(line)
        if not found:
            self.process.kill()
            self.process.wait()
            raise AssertionError("not the URL line: %r; stderr: %s" % (line, self.stderr()))
        self.url = line.strip()
        self.host, self.port, self.token = found.group(1), int(found.group(2)), found.group(3)
        return self

    def read_line(self, seconds):
        """The first line on standard output, as bytes arrive, within `seconds`."""
        out = self.process.stdout.raw if hasattr(self.process.stdout, "raw") else self.process.stdout
        data = b""
        end = time.monotonic() + seconds
        while b"\n" not in data:
            left = end - time.monotonic()
            if left <= 0:
                break
            ready, _, _ = select.select([out], [], [], left)
            if not ready:
                continue
            more = os.read(out.fileno(), 1)
            if not more:
                break
            data += more
        return data.decode("utf-8", "replace")

    def stderr(self):
        with open(self.stderr_path) as f:
            return f.read()

    def stop(self, sig=signal.SIGTERM):
        """Ends it with `sig` and checks it exits 0 having printed its one line alone."""
        if self.stopped:
            return
        self.stopped = True
        self.process.send_signal(sig)
        try:
            rest, _ = self.process.communicate(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.communicate()
            raise AssertionError("borvex-serve did not end within %d s of signal %d" % (WAIT, sig))
        status = self.process.returncode
        assert status == 0, "borvex-serve ended with %d on signal %d; stderr: %s" % (status, sig, self.stderr())
        assert rest == b"", "more than one line on standard output: %r" % rest
        if not self.dump_may_change:
            assert self.snapshot() == self.before, "the dump's bytes or modification time changed"

    def kill(self):
        """Ends it at once, if it still runs, and lets its files go."""
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if self.process:
            self.process.stdout.close()
            self.stderr_file.close()
        self.stopped = True

    def __enter__(self):
        return self.start()

    def __exit__(self, kind, value, trace):
        if kind is None:
            self.stop()
        self.kill()
        return False

    def rss_kb(self, field="VmRSS"):
        with open("/proc/%d/status" % self.pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        raise AssertionError("no %s for %d" % (field, self.pid))

    # Requests.
    def connect(self, timeout=WAIT):
        """A connection to the address it listens on (loopback unless it printed another)."""
        address = self.host[1:-1] if self.host.startswith("[") else "127.0.0.1"
        return socket.create_connection((address, self.port), timeout=timeout)

    def cookie_name(self):
        """The cookie that carries its token: one a port, as browsers keep cookies by host alone."""
        return "borvex_token_%d" % self.port

    def host_header(self):
        return "127.0.0.1:%d" % self.port

    def raw(self, data, head_request=False, timeout=WAIT):
        """Sends `data` as it is and reads one answer."""
        with self.connect(timeout) as sock:
            sock.sendall(data)
            return read_response(sock, head_request, timeout)

    def request(self, method, path, headers=None, host=True, token="query", body=None, timeout=WAIT):
        """One request, closed after its answer. `token`: "query", "bearer",
        "cookie" (the server's own token there), None, or ("query"|"bearer"|"cookie", TEXT).
        `host`: True for 127.0.0.1:PORT, None for none, or the header's text."""
        place, value = (token, self.token) if isinstance(token, str) or token is None else token
        if place == "query" and value is not None:
            path += ("&" if "?" in path else "?") + "token=" + value
        lines = ["%s %s HTTP/1.1" % (method, path)]
        if host is True:
            lines.append("Host: " + self.host_header())
        elif host is not None:
            lines.append("Host: " + host)
        if place == "bearer":
            lines.append("Authorization: Bearer " + value)
        if place == "cookie":
            lines.append("Cookie: %s=%s" % (self.cookie_name(), value))
        for name, text in (headers or {}).items():
            lines.append("%s: %s" % (name, text))
        if body is not None:
            lines.append("Content-Length: %d" % len(body))
        lines.append("Connection: close")
        data = ("\r\n".join(lines) + "\r\n\r\n").encode("iso-8859-1") + (body or b"")
        return self.raw(data, head_request=(method == "HEAD"), timeout=timeout)

    def wait_frames(self, count, seconds=WAIT):
        """Waits until the run holds `count` whole frames: the URL line comes
        once listening, before the dump is read. Returns the run's JSON."""
        run = {}

        def holds():
            run.update(self.get_json("/api/v1/run"))
            return run["frames"] >= count

        assert wait_for(holds, seconds, 0.05), "the run holds %r, not %d frames" % (run, count)
        return run

    def get(self, path, **kw):
        return self.request("GET", path, **kw)

    def get_json(self, path):
        answer = self.get(path)
        assert answer.status == 200, (path, answer)
        assert answer.header("content-type").startswith("application/json"), answer
        return answer.json()

    def events(self):
        return EventStream(self)


class EventStream:
    """GET /api/v1/events held open; a thread parses its events into a queue."""

    def __init__(self, server, token="query"):
        self.sock = server.connect()
        path = "/api/v1/events"
        if token == "query":
            path += "?token=" + server.token
        request = "GET %s HTTP/1.1\r\nHost: %s\r\nAccept: text/event-stream\r\n\r\n" % (path, server.host_header())
        self.sock.sendall(request.encode())
        self.sock.settimeout(WAIT)
        data = b""
        while b"\r\n\r\n" not in data:
            more = self.sock.recv(4096)
            if not more:
                raise ConnectionError("the event stream closed before its head: %r" % data)
            data += more
        head, _, rest = data.partition(b"\r\n\r\n")
        self.head = head.decode("iso-8859-1")
        self.status = int(self.head.split(" ", 2)[1])
        self.chunked = "transfer-encoding: chunked" in self.head.lower()
        self.opened = time.monotonic()
        self.events = queue.Queue()
        self.comments = queue.Queue()  # (seconds since the stream opened, the comment line)
        self.closed = threading.Event()
        self.pending = rest
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _stream(self):
        """The stream's bytes as they come, chunks undone."""
        buffer = self.pending
        if not self.chunked:
            if buffer:
                yield buffer
            while True:
                more = self.sock.recv(65536)
                if not more:
                    return
                yield more
        while True:
            while b"\r\n" not in buffer:
                more = self.sock.recv(65536)
                if not more:
                    return
                buffer += more
            size_line, _, buffer = buffer.partition(b"\r\n")
            size = int(size_line.split(b";")[0] or b"0", 16)
            if size == 0:
                return
            while len(buffer) < size + 2:
                more = self.sock.recv(65536)
                if not more:
                    return
                buffer += more
            yield buffer[:size]
            buffer = buffer[size + 2:]

    def _read(self):
        text = ""
        try:
            self.sock.settimeout(None)
            for piece in self._stream():
                text += piece.decode("utf-8")
                while "\n\n" in text:
                    block, _, text = text.partition("\n\n")
                    name, data = "message", []
                    for line in block.split("\n"):
                        if line.startswith(":"):
                            self.comments.put((time.monotonic() - self.opened, line))
                        elif line.startswith("event:"):
                            name = line[6:].strip()
                        elif line.startswith("data:"):
                            data.append(line[5:].lstrip(" ") if line[5:6] == " " else line[5:])
                    if data or name != "message":
                        self.events.put((name, "\n".join(data)))
        except OSError:
            pass
        finally:
            self.closed.set()

    def next(self, seconds=WAIT):
        """The next (event, data JSON) within `seconds`."""
        try:
            name, data = self.events.get(timeout=seconds)
        except queue.Empty:
            raise AssertionError("no event within %d s" % seconds)
        return name, json.loads(data)

    def next_of(self, name, seconds=WAIT):
        """The next event called `name`, passing others (kept in `passed`)."""
        end = time.monotonic() + seconds
        self.passed = []
        while True:
            event = self.next(max(0.01, end - time.monotonic()))
            if event[0] == name:
                return event[1]
            self.passed.append(event)

    def frames_until(self, position, seconds=WAIT):
        """The positions of the frame events up to `position`, or up to the
        stream's end when the server ends it first."""
        end = time.monotonic() + seconds
        told = []
        while not told or told[-1] != position:
            try:
                name, data = self.events.get(timeout=0.1)
            except queue.Empty:
                if self.closed.is_set() and self.events.empty():
                    break
                if time.monotonic() > end:
                    raise AssertionError("no frame %d within %d s, nor the stream's end" % (position, seconds))
                continue
            if name == "frame":
                told.append(json.loads(data)["position"])
        return told

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()


class Scratch(unittest.TestCase):
    """A test case with a scratch folder of its own, removed after it."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="borvex-serve-test-")
        self.addCleanup(shutil.rmtree, self.work, True)

    def path(self, name):
        return os.path.join(self.work, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())
        return self.path(name)


def check_lines(dump, cwd):
    """borvex-check's problem lines for `dump`, as named from `cwd`."""
    result = subprocess.run([CHECK, dump], cwd=cwd, capture_output=True, text=True, timeout=WAIT,
                            env=dict(os.environ, XDG_CACHE_HOME=os.path.join(cwd, "cache-check")))
    return [line for line in result.stdout.splitlines() + result.stderr.splitlines() if re.match(r"\S+:\d+:\d+: ", line)]


def decode_png(data):
    """(width, height, rows of (r, g, b, a)) of an 8-bit RGB or RGBA PNG,
    checking its signature, every chunk's CRC and its IEND."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG signature"
    at, chunks = 8, []
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        crc = struct.unpack(">I", data[at + 8 + length:at + 12 + length])[0]
        assert len(body) == length and zlib.crc32(kind + body) == crc, "chunk %r damaged" % kind
        chunks.append((kind, body))
        at += 12 + length
    assert chunks[0][0] == b"IHDR" and chunks[-1] == (b"IEND", b""), "no IHDR first or IEND last"
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    assert depth == 8 and colour in (2, 6) and interlace == 0, "a PNG of a kind not decoded here"
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    stride = width * channels
    assert len(raw) == height * (stride + 1), "image data of the wrong size"
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
            else:
                assert kind == 0, "filter %d" % kind
        rows.append(bytes(line))
        previous = line

    def pixel(x, y):
        p = rows[y][x * channels:(x + 1) * channels]
        return tuple(p) + ((255,) if channels == 3 else ())

    return width, height, pixel


def main():
    """Runs the module's tests; unittest's status (1 on any failure)."""
    unittest.main(verbosity=2)
