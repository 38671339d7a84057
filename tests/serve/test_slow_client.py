"""borvex-serve and clients that hold a connection without finishing a
request: one that sends nothing and ones that send a byte at a time, slowly,
are dropped once the idle time its manual page gives has passed, and so are
ones that trickle a byte more often than that but never finish, once the
time a request's head is given has passed; meanwhile others are served and an event stream that waits with nothing to tell is
kept open by its keep-alive comments.

usage: BORVEX_SERVE=PROGRAM python3 test_slow_client.py"""

import os
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serving  # noqa: E402
from serving import Cell, DumpText, Frame  # noqa: E402

IDLE_SECONDS = 20      # a connection idle this long is dropped (docs/man/borvex-serve.1)
REQUEST_SECONDS = 20   # a request's head must be whole this long after the connection began
KEEP_ALIVE_SECONDS = 5  # an event stream hears at least this often
SLOW_CLIENTS = 8
TRICKLING_CLIENTS = 3  # a byte every 2 s, well inside the idle time, for as long as they are let
GIVE_UP_SECONDS = 60   # a trickling client still connected after this was never dropped
FRAME = Frame(1, [Cell(k, 2 * k, 3 * k, 0.5, 1, 0, k) for k in range(10)])


class SlowClient(serving.Scratch):
    def test_slow_clients_are_dropped_and_others_served(self):
        self.write("run.dump", DumpText().add(FRAME).data())
        with serving.Server(self.path("run.dump"), cwd=self.work) as server:
            server.wait_frames(1)
            stream = server.events()
            self.addCleanup(stream.close)
            request = ("GET /api/v1/run?token=%s HTTP/1.1\r\nHost: %s\r\n\r\n" % (
                server.token, server.host_header())).encode()
            outcomes = {}
            lock = threading.Lock()

            def slow(k):
                """Sends a few bytes of the request, a pause between each, then
                nothing; notes when the server let go and what it said."""
                sock = server.connect(timeout=IDLE_SECONDS + serving.WAIT)
                first = time.monotonic()
                said = b""
                try:
                    for i in range(k % 4):
                        sock.sendall(request[i:i + 1])
                        time.sleep(1.0)
                    while True:
                        more = sock.recv(4096)
                        if not more:
                            break
                        said += more
                    outcome = "closed"
                except ConnectionError:
                    outcome = "reset"
                except OSError as e:
                    outcome = "still open (%s)" % e
                finally:
                    sock.close()
                with lock:
                    outcomes[k] = (outcome, time.monotonic() - first, said)

            def trickle(k):
                """Sends a byte every 2 s of a request that never ends."""
                sock = server.connect(timeout=2.0)
                first = time.monotonic()
                said = b""
                outcome = "still open"
                endless = b"GET /api/v1/run HTTP/1.1\r\nHost: " + server.host_header().encode() + b"\r\nX-Long: "
                try:
                    sent = 0
                    while time.monotonic() - first < GIVE_UP_SECONDS:
                        sock.sendall(endless[sent:sent + 1] if sent < len(endless) else b"a")
                        sent += 1
                        try:
                            more = sock.recv(4096)  # the 2 s wait before the next byte
                        except TimeoutError:
                            continue
                        if not more:
                            outcome = "closed"
                            break
                        said += more
                except ConnectionError:
                    outcome = "reset"
                finally:
                    sock.close()
                with lock:
                    outcomes["trickle %d" % k] = (outcome, time.monotonic() - first, said)

            threads = [threading.Thread(target=slow, args=(k,)) for k in range(SLOW_CLIENTS)]
            threads += [threading.Thread(target=trickle, args=(k,)) for k in range(TRICKLING_CLIENTS)]
            for thread in threads:
                thread.start()
            # Meanwhile the others are served, again and again.
            served = 0
            while any(t.is_alive() for t in threads):
                answer = server.get("/api/v1/frames/1/xyz")
                self.assertEqual(answer.status, 200, answer)
                self.assertEqual(answer.body, FRAME.xyz_bytes())
                served += 1
                time.sleep(0.25)
            for thread in threads:
                thread.join()
            self.assertGreater(served, 0)
            for k, (outcome, seconds, said) in sorted(outcomes.items(), key=str):
                with self.subTest(client=k):
                    self.assertIn(outcome, ("closed", "reset"), (outcome, seconds))
                    # Not before its idle time, or its head's time (the connection started it).
                    self.assertGreaterEqual(seconds, min(IDLE_SECONDS, REQUEST_SECONDS) * 0.9, outcome)
                    # A status, if any, says it timed out or the request was bad: no data.
                    if said:
                        self.assertRegex(said, rb"\AHTTP/1\.[01] (408|400) ")
                    self.assertNotIn(b'"frames"', said)
            # The event stream that had nothing to tell for longer than the
            # idle time is still open: its comments kept it alive.
            time.sleep(max(0.0, stream.opened + IDLE_SECONDS + 5 - time.monotonic()))
            self.assertFalse(stream.closed.is_set(), "the event stream was dropped as idle")
            heard = []
            while not stream.comments.empty():
                heard.append(stream.comments.get())
            self.assertTrue([t for t, line in heard if t >= KEEP_ALIVE_SECONDS * 0.9], heard)
            self.assertTrue(all(line.startswith(":") for t, line in heard), heard)
            self.assertEqual(server.get("/api/v1/frames/1/xyz").body, FRAME.xyz_bytes())


if __name__ == "__main__":
    serving.main()
