# The web server on a hostile network: half-open connections beyond its
# open files, kept-alive requests for a page's socket that never upgrade,
# requests that are refused by the hundred, malformed messages, and pages
# that the server closes itself, which must give their places back.
import base64
import http.client
import json
import os
import shutil
import signal
import socket
import ssl
import threading
import unittest

from webtest import Flooder, PartyTest, RawPages, eventually, on_hall_of_fame, on_title, run

OPENSSL = os.environ.get("OPENSSL_BIN", "openssl")
PRLIMIT = shutil.which("prlimit") or "prlimit"
LEFT = "This page's client has left the party; reload the page to come back."
DROPPED = "This page fell too far behind the game and was dropped; reload it to come back."
FLOODED = "This page sent more than a person could type and was closed; reload it to come back."


class Hostile(PartyTest):
    def test_half_open_connections_beyond_its_open_files_hold_up_no_page(self):
        self.host()
        web = self.web(prefix=(PRLIMIT, "--nofile=256:256", "--"))
        with open(f"/proc/{web.pid}/limits") as f:
            self.assertIn("256", next(line for line in f if line.startswith("Max open files")))
        page = self.browser(web.urls["play"])
        self.wait_rows(page, on_title)
        # Twice the server's open files in connections that send a request
        # header slowly, a piece of it and no more.
        slow = []
        for _ in range(512):
            s = socket.socket()
            s.setblocking(False)
            try:
                s.connect(("127.0.0.1", web.port()))
            except BlockingIOError:
                pass
            slow.append(s)
            self.cleanups.append(s.close)
        for s in slow:
            try:
                s.send(f"GET /play/{web.secret('play')} HTTP/1.1\r\nHost: {web.address()}\r\n".encode())
            except OSError:
                pass
        # The page already open plays on, and a new one loads.
        page.type("h")
        self.wait_rows(page, on_hall_of_fame, 20, "the open page's key acts")
        page.type("x")
        other = self.browser(web.urls["play"])
        self.wait_rows(other, on_title, 30, "a new page loads beside the half-open connections")
        self.assertTrue(eventually(lambda: other.state() == "Playing."), other.state())

        # Each half-open connection is closed within seconds.
        def closed(s):
            try:
                return s.recv(1) == b""
            except BlockingIOError:
                return False
            except OSError:
                return True
        self.assertTrue(eventually(lambda: all(closed(s) for s in slow), 30),
                        f"{sum(not closed(s) for s in slow)} half-open connections still held")
        err = web.stderr()
        self.assertNotIn("Traceback", err)
        self.assertLess(len(err.splitlines()), 20, err[-3000:])

    def test_kept_alive_requests_for_the_watch_socket_leave_room_for_a_page(self):
        self.host()
        web = self.web(prefix=(PRLIMIT, "--nofile=256:256", "--"))
        # Nearly the server's open files in connections that each ask for
        # the watch page's socket with its secret and Origin but no Upgrade,
        # and ask again every second to stay alive.
        request = (f"GET /watch/{web.secret('watch')}/ws HTTP/1.1\r\nHost: {web.address()}\r\n"
                   f"Origin: http://{web.address()}\r\n\r\n").encode()
        attack = KeptAlive(web.port(), request, 240)
        self.cleanups.append(attack.close)
        self.assertTrue(eventually(lambda: attack.answers >= 48, 30), "the server answers them")
        page = self.browser(web.urls["play"])
        self.wait_rows(page, on_title, 30, "a new play page loads beside them")
        self.assertTrue(eventually(lambda: page.state() == "Playing."), page.state())
        page.type("h")
        self.wait_rows(page, on_hall_of_fame, 20, "its key acts")
        # The server sheds the oldest of them: it holds no more than it may
        # while they keep asking.
        self.assertTrue(eventually(lambda: attack.still_open() <= 48, 30),
                        f"{attack.still_open()} of them still held")
        with open(f"/proc/{web.pid}/limits") as f:
            self.assertIn("256", next(line for line in f if line.startswith("Max open files")))
        self.assertNotIn("Traceback", web.stderr())
        self.assertNotIn("could not start", web.stderr())

    def certificate(self):
        cert, key = os.path.join(self.dir, "c.pem"), os.path.join(self.dir, "c.key")
        r = run([OPENSSL, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                 "-keyout", key, "-out", cert])
        self.assertEqual(r.returncode, 0, r.stderr)
        return cert, key

    def test_refusals_by_the_hundred_give_a_line_of_each_kind(self):
        self.host()
        cert, key = self.certificate()
        web = self.web("--cert", cert, "--key", key, "--max-watchers", "1")
        raw = RawPages(self)
        origin = "https://" + web.address()
        first, refusal = raw.open(web.urls["watch"], origin)
        self.assertIsNotNone(first, refusal)
        context = ssl.create_default_context(cafile=cert)
        kinds = {
            "a refused watch page": lambda: raw.open(web.urls["watch"], origin)[1],
            "plain http to the TLS port": lambda: self.plain_http(web),
            "a wrong Host": lambda: self.https_status(web, context, "/play/" + web.secret("play"), "evil.test"),
            "a wrong secret": lambda: self.https_status(web, context, "/play/" + "x" * 32, web.address()),
            "a foreign Origin": lambda: self.https_status(web, context, f"/play/{web.secret('play')}/ws",
                                                         web.address(), "https://evil.test"),
        }
        for what, refuse in kinds.items():
            with self.subTest(what):
                for _ in range(200):
                    self.assertIsNotNone(refuse())
        lines = web.stderr().splitlines()
        self.assertLessEqual(len(lines), 2 + len(kinds), "\n".join(lines[:40]))
        os.killpg(web.pid, signal.SIGTERM)
        self.assertEqual(web.wait(), 0)
        lines = web.stderr().splitlines()
        print("\n" + "\n".join(lines), flush=True)
        self.assertLessEqual(len(lines), 4 + 2 * len(kinds), "\n".join(lines[:40]))
        self.assertGreaterEqual(sum(" more like " in line for line in lines), len(kinds) - 1, "\n".join(lines))
        self.assertNotIn("Traceback", "\n".join(lines))
        self.assertNotIn(web.secret("play"), "\n".join(lines))

    def plain_http(self, web):
        conn = http.client.HTTPConnection("127.0.0.1", web.port(), timeout=20)
        try:
            conn.request("GET", "/play/" + web.secret("play"))
            return conn.getresponse().status
        except (http.client.HTTPException, OSError) as e:
            return str(e) or "refused"
        finally:
            conn.close()

    def https_status(self, web, context, path, host, origin=None):
        conn = http.client.HTTPSConnection("127.0.0.1", web.port(), context=context, timeout=20)
        try:
            conn.putrequest("GET", path, skip_host=True)
            conn.putheader("Host", host)
            if origin is not None:
                for k, v in (("Origin", origin), ("Upgrade", "websocket"), ("Connection", "Upgrade"),
                             ("Sec-WebSocket-Version", "13"),
                             ("Sec-WebSocket-Key", base64.b64encode(os.urandom(16)).decode())):
                    conn.putheader(k, v)
            conn.endheaders()
            return conn.getresponse().status
        finally:
            conn.close()

    def test_malformed_messages_are_dropped_without_a_traceback(self):
        self.host()
        web = self.web()
        raw = RawPages(self)
        origin = "http://" + web.address()
        for kind in ("play", "watch"):
            conn, refusal = raw.open(web.urls[kind], origin)
            self.assertIsNotNone(conn, refusal)
            for message in ("[" * 3000, '{"a":' * 2000, '["stdin", ' + "[" * 3000, "[" * 60000, "not json",
                            json.dumps(["stdin", 5]), json.dumps(["set_size", 1, 1]), "\x00"):
                raw.send(conn, message)
            if kind == "play":
                raw.send(conn, json.dumps(["stdin", "h"]))
                self.assertTrue(eventually(lambda: on_hall_of_fame(self.game_rows())),
                                "the page's key after them acts")
                raw.send(conn, json.dumps(["stdin", "x"]))
                self.assertTrue(eventually(lambda: on_title(self.game_rows())))
            self.assertFalse(conn.ended, f"the {kind} page is still open")
        err = web.stderr()
        self.assertNotIn("Traceback", err)
        self.assertNotIn("RecursionError", err)
        self.assertNotIn("Uncaught", err)

    def stalled_page(self, web):
        """A play page's connection that takes its first bytes and then no
        more, with a small receive window."""
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.connect(("127.0.0.1", web.port()))
        key = base64.b64encode(os.urandom(16)).decode()
        s.sendall((f"GET /play/{web.secret('play')}/ws HTTP/1.1\r\nHost: {web.address()}\r\n"
                   f"Origin: http://{web.address()}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
        self.assertIn(b" 101 ", s.recv(1024).split(b"\r\n")[0])
        self.cleanups.append(s.close)
        return s

    def test_pages_the_server_closes_give_their_places_back(self):
        self.host()
        web = self.web()
        raw = RawPages(self)
        origin = "http://" + web.address()
        # Nine pages closed by the server, each way it closes one: more than
        # the eight places, so that any one kept would leave seven.
        self.stalled_page(web)
        flood = Flooder(web, "play", "", seconds=10).start()
        self.cleanups.append(flood.close)
        for _ in range(7):
            conn, refusal = raw.open(web.urls["play"], origin)
            self.assertIsNotNone(conn, refusal)
            raw.send(conn, json.dumps(["stdin", "\x1d"]))   # Ctrl-]: its client leaves the party
            self.assertTrue(eventually(lambda: conn.ended, 20), "the page was closed")
            self.assertEqual(conn.close_reason, LEFT)
        self.assertTrue(eventually(lambda: flood.reason is not None, 20))
        self.assertEqual(flood.reason, FLOODED)
        self.assertTrue(eventually(lambda: "dropped" in web.stderr(), 40), web.stderr())
        pages = [raw.open(web.urls["play"], origin) for _ in range(8)]
        self.assertEqual([refusal for _, refusal in pages], [None] * 8)
        self.assertTrue(eventually(lambda: len(self.clients()) == 9), self.clients())


class KeptAlive:
    """count connections, one after the other, that each send the request
    and read its answer, then send it again every second, until the server
    closes them."""

    def __init__(self, port, request, count):
        self.request = request
        self.answers = 0
        self.socks = []
        for _ in range(count):
            s = socket.create_connection(("127.0.0.1", port), timeout=10)
            self.socks.append(s)
            try:
                s.sendall(request)
                self.answers += s.recv(65536).count(b"HTTP/1.1 ")
            except OSError:
                pass
            s.setblocking(False)
        self.open = list(self.socks)
        self.stopped = threading.Event()
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self.ask, daemon=True)
        self.thread.start()

    def ask(self):
        while not self.stopped.is_set():
            for s in list(self.open):
                try:
                    while True:
                        got = s.recv(65536)
                        if not got:
                            raise ConnectionResetError
                        self.answers += got.count(b"HTTP/1.1 ")
                except BlockingIOError:
                    pass
                except OSError:
                    with self.lock:
                        self.open.remove(s)
                    continue
                try:
                    s.send(self.request)
                except OSError:
                    pass
            self.stopped.wait(1)

    def still_open(self):
        with self.lock:
            return len(self.open)

    def close(self):
        self.stopped.set()
        self.thread.join(10)
        for s in self.socks:
            s.close()


if __name__ == "__main__":
    unittest.main()
