"""Who may look at borvex-serve, and what: the token in each of its places,
the cookie that the page's address sets, the page's own files without one,
the Host check against DNS rebinding, request paths that try to climb out
of the page, methods and bodies.

usage: BORVEX_SERVE=PROGRAM python3 test_access.py"""

import os
import re
import shutil
import socket
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serving  # noqa: E402
from serving import Cell, DumpText, Frame  # noqa: E402

FRAME = Frame(3, [Cell(1.5, 2.5, 3.5, 0.5, 1, 0, 1), Cell(-1, -2, -3, 0.25, 0, 1, 0)])
DUMP_WORDS = b"1.5 2.5 3.5 0.5 1 0 1"  # a record's text, which no refused answer may hold


class Access(serving.Scratch):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="borvex-serve-access-")
        cls.addClassCleanup(shutil.rmtree, cls.folder, True)
        cls.dump = os.path.join(cls.folder, "secret.dump")
        with open(cls.dump, "wb") as f:
            f.write(DumpText().add(FRAME).data())
        cls.server = serving.Server(cls.dump)
        cls.addClassCleanup(cls.server.kill)
        cls.server.start()
        cls.server.wait_frames(1)
        cls.xyz = FRAME.xyz_bytes()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def assert_refused(self, answer, status):
        self.assertEqual(answer.status, status, answer)
        self.assertNotIn(self.xyz, answer.body)
        self.assertNotIn(DUMP_WORDS, answer.body)

    def assert_json_error(self, answer):
        self.assertTrue(answer.header("content-type").startswith("application/json"), answer)
        self.assertIsInstance(answer.json()["error"], str)

    def test_token_is_long_and_random(self):
        token = self.server.token
        self.assertRegex(token, r"\A[0-9a-f]{32,}\Z")
        # Another start, another token.
        with serving.Server(self.dump) as other:
            other.wait_frames(1)
            self.assertNotEqual(other.token, token)
            self.assertEqual(len(other.token), len(token))

    def test_tokens(self):
        token = self.server.token
        wrong_last = token[:-1] + ("0" if token[-1] != "0" else "1")
        cases = [
            (None, 401),
            (("query", ""), 401),
            (("query", wrong_last), 401),
            (("query", token[:-1]), 401),
            (("query", token + "0"), 401),
            (("query", token.upper()), 401),
            (("bearer", wrong_last), 401),
            (("bearer", ""), 401),
            (("cookie", wrong_last), 401),
            (("cookie", ""), 401),
            ("query", 200),
            ("bearer", 200),
            ("cookie", 200),
        ]
        for path in ("/api/v1/frames/1/xyz", "/api/v1/run", "/api/v1/frames/1", "/api/v1/frames/1/cells/1",
                     "/api/v1/problems", "/api/v1/frames/99", "/api/v1/frames/abc"):
            for token_case, status in cases:
                with self.subTest(path=path, token=token_case):
                    answer = self.server.get(path, token=token_case)
                    if status == 401:
                        self.assert_refused(answer, 401)
                        self.assert_json_error(answer)
                    else:
                        self.assertNotIn(answer.status, (401, 403), answer)
        for token_case in [None, ("query", wrong_last), ("bearer", wrong_last), ("cookie", wrong_last)]:
            with self.subTest(path="/api/v1/events", token=token_case):
                self.assert_refused(self.server.get("/api/v1/events", token=token_case), 401)
        for place in ("query", "bearer", "cookie"):
            with self.subTest(place=place):
                self.assertEqual(self.server.get("/api/v1/frames/1/xyz", token=place).body, self.xyz)

    def test_other_authorization_forms(self):
        token = self.server.token
        for header in ("Basic " + token, "Bearer" + token, "Token " + token, token):
            with self.subTest(header=header):
                answer = self.server.get("/api/v1/run", token=None, headers={"Authorization": header})
                self.assert_refused(answer, 401)
        name = self.server.cookie_name()
        for cookie in ("other=" + token, "borvex_token_x=" + token, "x%s=%s" % (name, token), "borvex_token=" + token,
                       "borvex_token_%d=%s" % (self.server.port + 1, token)):
            with self.subTest(cookie=cookie):
                answer = self.server.get("/api/v1/run", token=None, headers={"Cookie": cookie})
                self.assert_refused(answer, 401)
        # The token among other cookies is found.
        answer = self.server.get("/api/v1/run", token=None, headers={"Cookie": "a=1; %s=%s; b=2" % (name, token)})
        self.assertEqual(answer.status, 200, answer)

    def test_page_sets_the_cookie(self):
        answer = self.server.get("/", token="query")
        self.assertEqual(answer.status, 200, answer)
        self.assertTrue(answer.header("content-type").startswith("text/html"), answer)
        name = self.server.cookie_name()
        cookies = [c for c in answer.header_all("set-cookie") if c.startswith(name + "=")]
        self.assertEqual(len(cookies), 1, answer.headers)
        parts = [p.strip() for p in cookies[0].split(";")]
        self.assertEqual(parts[0], name + "=" + self.server.token)
        self.assertIn("HttpOnly", parts)
        self.assertIn("SameSite=Strict", parts)
        self.assertIn("Path=/", parts)
        # The cookie it set is enough for the API.
        value = parts[0].split("=", 1)[1]
        self.assertEqual(self.server.get("/api/v1/frames/1/xyz", token=("cookie", value)).body, self.xyz)

    def test_page_without_a_token(self):
        wrong = "0" * len(self.server.token)
        for path in ("/", "/?token=" + wrong, "/?token="):
            with self.subTest(path=path):
                answer = self.server.get(path, token=None)
                self.assertEqual(answer.status, 200, answer)
                self.assertTrue(answer.header("content-type").startswith("text/html"))
                # No cookie holds a token (one that clears it may be sent).
                name = self.server.cookie_name()
                set_tokens = [c.split(";")[0] for c in answer.header_all("set-cookie") if c.startswith("borvex_token")]
                self.assertEqual([c for c in set_tokens if c != name + "="], [], answer.headers)
                self.assertNotIn(self.server.token.encode(), answer.body)
        # The page's own files, as the page names them, need no token either.
        page = self.server.get("/", token=None).body.decode("utf-8")
        names = sorted(set(re.findall(r"""(?:src|href)=["'](?:\.?/)?page/([A-Za-z0-9_.-]+)["']""", page)))
        self.assertTrue(names, "the page names none of its files under /page/")
        kinds = {".js": "javascript", ".css": "text/css", ".html": "text/html", ".png": "image/png",
                 ".svg": "image/svg"}
        for name in names:
            with self.subTest(name=name):
                answer = self.server.get("/page/" + name, token=None)
                self.assertEqual(answer.status, 200, answer)
                self.assertTrue(answer.body)
                kind = kinds.get(os.path.splitext(name)[1])
                if kind:
                    self.assertIn(kind, answer.header("content-type"))
        self.assertEqual(self.server.get("/page/no-such-file.js", token=None).status, 404)

    def test_host_check(self):
        port = self.server.port
        cases = [
            ("evil.example", 403), ("evil.example:%d" % port, 403), ("", 403),
            ("127.0.0.1:%d" % (port + 1 if port < 65535 else port - 1), 403), ("localhost", 403),
            ("127.0.0.1", 403), ("localhost.evil.example:%d" % port, 403), ("127.0.0.1.nip.io:%d" % port, 403),
            ("[::1]:%d" % (port + 1 if port < 65535 else port - 1), 403), ("%d" % port, 403),
            ("localhost:%d" % port, 200), ("127.0.0.1:%d" % port, 200), ("[::1]:%d" % port, 200),
        ]
        for path in ("/api/v1/frames/1/xyz", "/"):
            for host, status in cases:
                with self.subTest(path=path, host=host):
                    answer = self.server.get(path, host=host)
                    if status == 403:
                        self.assert_refused(answer, 403)
                        if path.startswith("/api/"):
                            self.assert_json_error(answer)
                    else:
                        self.assertEqual(answer.status, 200, answer)
        self.assertEqual(self.server.get("/api/v1/frames/1/xyz", host="localhost:%d" % port).body, self.xyz)
        # No Host at all: HTTP/1.1 requires one (400 is the library's own word for it); HTTP/1.0 gets 403.
        for path in ("/api/v1/frames/1/xyz?token=" + self.server.token, "/"):
            with self.subTest(path=path, host=None):
                answer = self.server.get(path, host=None, token=None)
                self.assertIn(answer.status, (400, 403), answer)
                self.assert_refused(answer, answer.status)
                answer = self.server.raw(("GET %s HTTP/1.0\r\n\r\n" % path).encode())
                self.assert_refused(answer, 403)

    def test_paths_that_climb_out(self):
        dump = os.path.abspath(self.dump)
        name = os.path.basename(dump)
        here = os.path.dirname(os.path.abspath(__file__))
        paths = [
            "/../etc/passwd", "/page/../../etc/passwd", "/page/../../../../../../etc/passwd",
            "/page/..%2f..%2f..%2fetc%2fpasswd", "/%2e%2e/%2e%2e/etc/passwd", "/page/%2e%2e/%2e%2e/etc/passwd",
            "/page/%2E%2E%2F%2E%2E%2Fetc%2Fpasswd", "/page/..%5c..%5cetc%5cpasswd", "/page/..\\..\\etc\\passwd",
            "//etc/passwd", "/etc/passwd", "/page//etc/passwd", "/page/%2fetc%2fpasswd", "/page/%252e%252e/etc/passwd",
            "/page/../page/index.html", "/page/index.html/../index.html", "/page/..", "/page/", "/page",
            "/page/%00", "/page/index.html%00.js",
            dump, "/" + dump, "/page" + dump, "/page/" + name, "/page/../" + name, "/" + name,
            "/page/../../../../../../.." + dump, "/proc/self/environ", "/page/../../../../proc/self/environ",
            "/page/" + "../" * 20 + here.lstrip("/") + "/serving.py", "/api/v1/../../etc/passwd",
            "/api/v1/frames/../../../etc/passwd", "/api/v1/%2e%2e/%2e%2e/etc/passwd", "/api/../page/index.html",
        ]
        for path in paths:
            for token in (None, "query"):
                with self.subTest(path=path, token=token):
                    answer = self.server.get(path, token=token)
                    # Under /api/, no token may be refused before the path is looked at.
                    api = path.startswith("/api/") and token is None
                    self.assert_refused(answer, 401 if api and answer.status == 401 else 404)
                    self.assertNotIn(b"root:", answer.body)
                    self.assertNotIn(b"import ", answer.body)
                    self.assertNotIn(b"PATH=", answer.body)
        # The same in the request line's absolute form.
        for path in ("/../etc/passwd", dump, "/page/../../etc/passwd"):
            with self.subTest(absolute=path):
                request = "GET http://127.0.0.1:%d%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nConnection: close\r\n\r\n" % (
                    self.server.port, path, self.server.port)
                answer = self.server.raw(request.encode())
                self.assertIn(answer.status, (400, 404), answer)
                self.assertNotIn(b"root:", answer.body)
                self.assertNotIn(DUMP_WORDS, answer.body)

    def test_methods(self):
        for method in ("POST", "PUT", "DELETE", "PATCH", "OPTIONS", "TRACE"):
            for path in ("/api/v1/run", "/api/v1/frames/1/xyz", "/"):
                with self.subTest(method=method, path=path):
                    self.assert_refused(self.server.request(method, path), 405)
        for method in ("BREW", "get", "CONNECT"):
            with self.subTest(method=method):
                answer = self.server.request(method, "/api/v1/frames/1/xyz")
                self.assertIn(answer.status, (400, 405, 501), answer)
                self.assert_refused(answer, answer.status)
        # HEAD answers what GET does, without the body.
        got = self.server.get("/api/v1/frames/1/xyz")
        head = self.server.request("HEAD", "/api/v1/frames/1/xyz")
        self.assertEqual(head.status, 200, head)
        self.assertEqual(head.header("content-type"), got.header("content-type"))
        self.assertEqual(head.header("content-length"), str(len(self.xyz)))
        self.assertEqual(head.body, b"")

    def test_bodies_refused(self):
        for method, path in (("GET", "/api/v1/frames/1/xyz"), ("GET", "/api/v1/run"), ("GET", "/")):
            with self.subTest(method=method, path=path):
                self.assert_refused(self.server.request(method, path, body=b"hello"), 413)
                # A large body may be cut off by closing the connection instead.
                try:
                    self.assert_refused(self.server.request(method, path, body=b"x" * 100000), 413)
                except ConnectionError:
                    pass
        chunked = ("GET /api/v1/frames/1/xyz?token=%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nTransfer-Encoding: chunked\r\n"
                   "Connection: close\r\n\r\n5\r\nhello\r\n0\r\n\r\n" % (self.server.token, self.server.port))
        answer = self.server.raw(chunked.encode())
        self.assertIn(answer.status, (400, 411, 413), answer)
        self.assert_refused(answer, answer.status)
        for method in ("POST", "PUT"):
            with self.subTest(method=method):
                answer = self.server.request(method, "/api/v1/run", body=b"{}")
                self.assertIn(answer.status, (405, 413), answer)
                self.assert_refused(answer, answer.status)
        # Still answering.
        self.assertEqual(self.server.get("/api/v1/frames/1/xyz").body, self.xyz)

    def test_no_token(self):
        with serving.Server(self.dump, "--no-token") as server:
            self.assertIsNone(server.token)
            server.wait_frames(1)
            self.assertTrue(server.url.endswith(":%d/" % server.port), server.url)
            self.assertEqual(server.get("/api/v1/frames/1/xyz", token=None).body, self.xyz)
            self.assertEqual(server.get("/api/v1/run", token=None).status, 200)
            # The Host check still holds.
            self.assert_refused(server.get("/api/v1/frames/1/xyz", token=None, host="evil.example"), 403)
            self.assertEqual(server.stderr(), "")

    def test_bound_to_ipv6_loopback(self):
        if not socket.has_ipv6:
            self.skipTest("no IPv6 here")
        try:
            probe = socket.socket(socket.AF_INET6)
            probe.bind(("::1", 0))
            probe.close()
        except OSError:
            self.skipTest("no ::1 here")
        with serving.Server(self.dump, "--bind", "::1") as server:
            self.assertTrue(server.url.startswith("http://[::1]:%d/?token=" % server.port), server.url)
            server.wait_frames(1)
            with socket.create_connection(("::1", server.port), timeout=serving.WAIT) as sock:
                sock.sendall(("GET /api/v1/frames/1/xyz?token=%s HTTP/1.1\r\nHost: [::1]:%d\r\n"
                              "Connection: close\r\n\r\n" % (server.token, server.port)).encode())
                self.assertEqual(serving.read_response(sock).body, self.xyz)
            # Loopback: nobody else is told they can reach it.
            self.assertEqual(server.stderr(), "")


if __name__ == "__main__":
    serving.main()
