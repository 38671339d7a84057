"""borvex-serve under load and bad input: 50 clients at once fetching frames
and holding event streams, every byte right and the server's memory bounded
by its cache and a few frames; malformed requests, huge headers and clients
that go away mid-frame each refused or dropped, the server answering after
each; the dump's bytes and modification time unchanged after all of it.

usage: BORVEX_SERVE=PROGRAM python3 test_load.py"""

import os
import shutil
import socket
import struct
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serving  # noqa: E402

CELLS = 200000    # a frame of 5.6 MB in its three arrays
CACHE_MB = 8      # holds one such frame, not two
CLIENTS = 50
HEADER_LIMIT = 32 * 1024      # a request line and headers at most (docs/man/borvex-serve.1)
CONNECTIONS_PER_ADDRESS = 192  # connections at once from one address (docs/man/borvex-serve.1)
# What a frame takes in the server's memory, per cell: its three arrays
# (the manual page's 28 bytes a cell), as the cache holds it, or as the
# reader's columns hold it while it is read.
BYTES_PER_CELL = 28
MARGIN_KB = 32 * 1024  # a thread per connection, buffers and the allocator's slack


class Load(serving.Scratch):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="borvex-serve-load-")
        cls.addClassCleanup(shutil.rmtree, cls.folder, True)
        cls.dump = os.path.join(cls.folder, "large.dump")
        cls.arrays = {}
        with open(cls.dump, "w") as f:
            for position in (1, 2):
                text, xyz, radius, rgb = serving.large_frame_text(position, CELLS, position)
                f.write(text)
                cls.arrays[position] = {"xyz": xyz, "radius": radius, "rgb": rgb}
        cls.server = serving.Server(cls.dump, "--cache-mb", str(CACHE_MB))
        cls.addClassCleanup(cls.server.kill)
        cls.server.start()
        cls.server.wait_frames(2)

    @classmethod
    def tearDownClass(cls):
        # The dump as it was, after everything (checked by the stop).
        cls.server.stop()

    def assert_still_answering(self):
        answer = self.server.get("/api/v1/frames/1/radius")
        self.assertEqual(answer.status, 200, answer)
        self.assertEqual(answer.body, self.arrays[1]["radius"])

    def answers(self):
        """Whether a request is answered, not let go at once for want of room."""
        try:
            return self.server.get("/api/v1/run").status == 200
        except ConnectionError:
            return False

    def fetch_slowly(self, position, name):
        """The array read in small pieces, as a slow network gives it."""
        with self.server.connect() as sock:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
            sock.sendall(("GET /api/v1/frames/%d/%s?token=%s HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n" % (
                position, name, self.server.token, self.server.host_header())).encode())
            data = b""
            while True:
                more = sock.recv(32768)
                if not more:
                    break
                data += more
                time.sleep(0.001)
        head, _, body = data.partition(b"\r\n\r\n")
        return head, body

    def test_many_clients(self):
        # Warm: each array once, so that what the server holds at rest is counted in.
        for position in (1, 2):
            for name in ("xyz", "radius", "rgb"):
                self.assertEqual(self.server.get("/api/v1/frames/%d/%s" % (position, name)).body,
                                 self.arrays[position][name])
        rest_kb = self.server.rss_kb("VmRSS")
        failures, streams = [], []
        lock = threading.Lock()

        def client(k):
            try:
                stream = self.server.events()
                with lock:
                    streams.append(stream)
                if stream.status != 200:
                    raise AssertionError("event stream answered %d" % stream.status)
                for step in range(3):
                    position = 1 + (k + step) % 2
                    name = ("xyz", "radius", "rgb")[(k + step) % 3]
                    head, body = self.fetch_slowly(position, name)
                    if not head.startswith(b"HTTP/1.1 200") or body != self.arrays[position][name]:
                        raise AssertionError("client %d: frame %d %s: %r, %d bytes" % (k, position, name, head[:60],
                                                                                     len(body)))
                run = self.server.get_json("/api/v1/run")
                if run["frames"] != 2:
                    raise AssertionError("client %d: run %r" % (k, run))
            except Exception as e:  # each client's failure is told, not lost in its thread
                with lock:
                    failures.append("client %d: %r" % (k, e))

        threads = [threading.Thread(target=client, args=(k,)) for k in range(CLIENTS)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(serving.WAIT * 4)
        self.assertFalse([t for t in threads if t.is_alive()], "clients still waiting")
        self.assertEqual(failures, [])
        # Every stream is still open.
        self.assertEqual(len(streams), CLIENTS)
        self.assertEqual([s for s in streams if s.closed.is_set()], [])
        peak_kb = self.server.rss_kb("VmHWM")
        for stream in streams:
            stream.close()
        if serving.SANITIZED:
            print("resident memory not judged under the sanitizers")
            return
        frame_kb = CELLS * BYTES_PER_CELL // 1024
        bound_kb = rest_kb + CACHE_MB * 1024 + 4 * frame_kb + MARGIN_KB
        print("resident: %d kB at rest, %d kB at the peak, bound %d kB" % (rest_kb, peak_kb, bound_kb))
        self.assertLess(peak_kb, bound_kb)
        self.assert_still_answering()

    def test_malformed_requests(self):
        port = self.server.port
        host = ("Host: 127.0.0.1:%d\r\n" % port).encode()
        token = self.server.token.encode()
        cases = [
            b"garbage\r\n\r\n",
            b"\r\n\r\n\r\n\r\n",
            b"GET\r\n\r\n",
            b"GET /api/v1/run\r\n\r\n",
            b"GET /api/v1/run HTTP/9.9\r\n" + host + b"\r\n",
            b"GET /api/v1/run FTP/1.1\r\n" + host + b"\r\n",
            b"GET  /api/v1/run  HTTP/1.1\r\n" + host + b"\r\n",
            b"GET /api/v1/run?token=" + token + b" HTTP/1.1\r\n" + host + b"no colon here\r\n\r\n",
            b"GET /api/v1/run?token=" + token + b" HTTP/1.1\r\n" + host + b"Content-Length: -1\r\n\r\n",
            b"GET /api/v1/run?token=" + token + b" HTTP/1.1\r\n" + host + b"Content-Length: abc\r\n\r\n",
            b"GET /api/v1/run?token=" + token + b" HTTP/1.1\r\n" + host + b"Content-Length: 99999999999999999999\r\n\r\n",
            b"GET /api/v1/run?token=" + token + b" HTTP/1.1\r\n" + host + b"Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello",
            b"GET /api/v1/" + b"a" * 200000 + b" HTTP/1.1\r\n" + host + b"\r\n",
            b"GET /api/v1/run?token=" + token + b" HTTP/1.1\r\n" + host + b"X-Big: " + b"a" * 200000 + b"\r\n\r\n",
            b"GET /api/v1/run?token=" + token + b" HTTP/1.1\r\n" + host + b"".join(
                b"X-Many-%d: %d\r\n" % (i, i) for i in range(20000)) + b"\r\n",
            bytes(range(256)) * 64,
            b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03" + b"\x00" * 200,  # a TLS hello
            b"GET /api/v1/run?token=" + token + b" HTTP/1.1\r\n" + host + b"Expect: 100-continue\r\nContent-Length: 10\r\n\r\n",
        ]
        # A header with no name the library passes over (as it should in
        # production, it says): the request is answered, or refused.
        tolerated = [b"GET /api/v1/run?token=" + token + b" HTTP/1.1\r\n" + host + b": no name\r\n\r\n"]
        for data in tolerated:
            with self.subTest(tolerated=data[:40]):
                answer = self.server.raw(data)
                self.assertTrue(answer.status == 200 or answer.status >= 400, answer)
            self.assert_still_answering()
        for number, data in enumerate(cases):
            with self.subTest(case=number, start=data[:40]):
                with self.server.connect(timeout=serving.WAIT) as sock:
                    try:
                        sock.sendall(data)
                        try:
                            sock.shutdown(socket.SHUT_WR)
                        except OSError:
                            pass  # the server refused what came and closed first
                        answer = serving.read_response(sock)
                        if answer.status == 100:
                            answer = serving.read_response(sock)
                        self.assertGreaterEqual(answer.status, 400, answer)
                        self.assertNotIn(b'"frames"', answer.body)
                    except ConnectionError:
                        pass  # dropped: as good as refused
                self.assert_still_answering()

    def test_header_limits(self):
        # Under the limit a request is answered; over it, headers get 431
        # and a request line too long for it 414 (or 431).
        for size, where, statuses in ((HEADER_LIMIT // 2, "header", (200,)), (HEADER_LIMIT // 2, "line", (200,)),
                                      (HEADER_LIMIT + 1024, "header", (431,)), (HEADER_LIMIT + 1024, "line", (414, 431)),
                                      (8 * HEADER_LIMIT, "header", (431,)), (8 * HEADER_LIMIT, "line", (414, 431))):
            with self.subTest(size=size, where=where):
                answer = self.server.get("/api/v1/run" + ("?x=" + "a" * size if where == "line" else ""),
                                         headers={"X-Big": "a" * size} if where == "header" else None)
                self.assertIn(answer.status, statuses, answer)
                if answer.status != 200:
                    self.assertNotIn(b'"frames"', answer.body)
                self.assert_still_answering()

    def test_clients_that_go_away(self):
        expected = self.arrays[2]["xyz"]
        for k in range(20):
            with self.subTest(k=k):
                sock = self.server.connect()
                if k % 4 == 3:
                    # In the middle of its request.
                    sock.sendall(b"GET /api/v1/frames/2/xyz?tok")
                else:
                    sock.sendall(("GET /api/v1/frames/2/xyz?token=%s HTTP/1.1\r\nHost: %s\r\n\r\n" % (
                        self.server.token, self.server.host_header())).encode())
                    got = b""
                    while len(got) < 1000 * (k + 1):
                        more = sock.recv(4096)
                        self.assertTrue(more)
                        got += more
                if k % 2:
                    # Gone at once, its unread bytes thrown away: the server gets a reset.
                    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                sock.close()
        streams = [self.server.events() for _ in range(5)]
        for stream in streams:
            stream.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            stream.sock.close()
        self.assertEqual(self.server.get("/api/v1/frames/2/xyz").body, expected)
        self.assert_still_answering()

    def test_connections_past_the_limit(self):
        stream = self.server.events()
        self.addCleanup(stream.close)
        extra = 12
        idle = []
        self.addCleanup(lambda: [sock.close() for sock in idle])
        for _ in range(CONNECTIONS_PER_ADDRESS - 1 + extra):
            idle.append(self.server.connect())

        def dropped(sock):
            sock.setblocking(False)
            try:
                return sock.recv(1) == b""
            except BlockingIOError:
                return False
            except OSError:
                return True

        # Those past the limit are let go at once, not kept waiting.
        self.assertTrue(serving.wait_for(lambda: sum(dropped(sock) for sock in idle) >= extra, serving.WAIT, 0.1))
        # While the limit is reached, another is refused, not hung. Streams
        # of clients gone before may still be let go meanwhile and free a
        # place: it is taken first, until a connection is let go at once.
        def refused_when_full():
            for _ in range(16):
                sock = self.server.connect()
                idle.append(sock)
                if serving.wait_for(lambda: dropped(sock), 0.5, 0.05):
                    break
            else:
                return False
            try:
                self.server.get("/api/v1/run")
            except ConnectionError:
                return True
            return False

        self.assertTrue(serving.wait_for(refused_when_full, serving.WAIT, 0.1))
        self.assertFalse(stream.closed.is_set())
        for sock in idle:
            sock.close()
        idle.clear()

        self.assertTrue(serving.wait_for(self.answers, serving.WAIT, 0.1))
        self.assert_still_answering()

    def test_streams_of_clients_gone_are_let_go(self):
        # More streams than the limit leaves room for twice over: those of
        # clients gone must be let go for the next ones to be served.
        count = CONNECTIONS_PER_ADDRESS * 3 // 4
        for round in range(2):
            with self.subTest(round=round):
                streams = []

                def open_stream():
                    try:
                        stream = self.server.events()
                    except ConnectionError:
                        return False
                    streams.append(stream)
                    return stream.status == 200

                for _ in range(count):
                    self.assertTrue(serving.wait_for(open_stream, serving.WAIT, 0.2), len(streams))
                self.assertEqual([s for s in streams if s.closed.is_set()], [])
                for k, stream in enumerate(streams):
                    if k % 2:
                        stream.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    stream.sock.close()
        # The last round's streams and any of the first not yet let go may
        # fill the limit for a few keep-alives more: a request is let go at
        # once until they are, then answered.
        self.assertTrue(serving.wait_for(self.answers, serving.WAIT, 0.1))
        self.assert_still_answering()


if __name__ == "__main__":
    serving.main()
