# The refusals of the web server: a wrong, almost right or crossed secret,
# a foreign Host, a foreign Origin on the WebSocket handshake. Each gets a
# 4xx answer in words of its kind, the same one for every wrong secret, and
# starts no client of the party; the secrets appear in no log line and the
# page keeps its address from other sites.
import base64
import http.client
import http.server
import os
import threading
import unittest

from webtest import PartyTest, eventually


WRONG_HOST = b"This server answers only to the address in its links.\n"
WRONG_ORIGIN = b"This server takes connections only from its own pages.\n"


def flip(c):
    return "B" if c == "A" else "A"


class Refusals(PartyTest):
    def ask(self, web, path, host=None, headers=None):
        conn = http.client.HTTPConnection("127.0.0.1", web.port(), timeout=20)
        try:
            conn.putrequest("GET", path, skip_host=True, skip_accept_encoding=True)
            if host is not None:
                conn.putheader("Host", host)
            for k, v in (headers or {}).items():
                conn.putheader(k, v)
            conn.endheaders()
            r = conn.getresponse()
            body = r.read() if r.status != 101 else b""
            return r.status, {k: v for k, v in r.getheaders() if k.lower() != "date"}, body
        finally:
            conn.close()

    def handshake(self, web, path, host, origin):
        headers = {"Upgrade": "websocket", "Connection": "Upgrade", "Sec-WebSocket-Version": "13",
                   "Sec-WebSocket-Key": base64.b64encode(os.urandom(16)).decode()}
        if origin is not None:
            headers["Origin"] = origin
        return self.ask(web, path, host, headers)

    def server_children(self, web):
        children = []
        for task in os.listdir(f"/proc/{web.pid}/task"):
            with open(f"/proc/{web.pid}/task/{task}/children") as f:
                children += f.read().split()
        return children

    def test_every_refusal_is_a_4xx_that_starts_no_client(self):
        self.host()
        web = self.web()
        play, watch = web.secret("play"), web.secret("watch")
        me = web.address()
        origin = "http://" + me
        comings = self.comings()
        clients = self.clients()
        self.assertEqual(len(clients), 1, "the host alone")

        wrong_secrets = [
            ("no secret", "/play/"),
            ("no secret, no slash", "/play"),
            ("a wrong secret", "/play/" + "x" * len(play)),
            ("the watch secret on the play link", "/play/" + watch),
            ("the play secret on the watch link", "/watch/" + play),
            ("the last character wrong", "/play/" + play[:-1] + flip(play[-1])),
            ("the first character wrong", "/play/" + flip(play[0]) + play[1:]),
            ("one character short", "/play/" + play[:-1]),
            ("one character more", "/play/" + play + "A"),
            ("a slash more", "/play/" + play + "/"),
            ("the secret in the query", "/play?" + play),
            ("the secret in upper case", "/play/" + play.upper() if play.upper() != play else "/play/x"),
            ("the root", "/"),
            ("a file beside the page", "/play/" + play + "/../../static/page.js"),
        ]
        answers = {}
        for what, path in wrong_secrets:
            with self.subTest(what):
                status, headers, body = self.ask(web, path, me)
                self.assertEqual(status, 404, what)
                answers[what] = (status, headers, body)
                status, _, _ = self.handshake(web, path + "/ws", me, origin)
                self.assertEqual(status, 404, what + ", on the WebSocket")
        first = next(iter(answers.values()))
        for what, answer in answers.items():
            self.assertEqual(answer, first, f"{what}: the same answer as every wrong secret")

        foreign_hosts = [("localhost", f"localhost:{web.port()}"), ("another name", f"evil.test:{web.port()}"),
                         ("no port", "127.0.0.1"), ("another port", f"127.0.0.1:{web.port() + 1}"),
                         ("no Host", None), ("a dot more", me + ".")]
        for what, host in foreign_hosts:
            with self.subTest(what):
                self.assertEqual(self.ask(web, "/play/" + play, host)[0], 403, what)
                self.assertEqual(self.ask(web, "/static/page.js", host)[0], 403, what + ", a static file")
                self.assertEqual(self.handshake(web, f"/play/{play}/ws", host, origin)[0], 403, what)

        foreign_origins = [("none", None), ("another site", "http://evil.test"),
                           ("another port", f"http://127.0.0.1:{web.port() + 1}"),
                           ("https", "https://" + me), ("localhost", f"http://localhost:{web.port()}"),
                           ("null", "null"), ("a slash more", origin + "/"), ("upper case", origin.upper())]
        for what, foreign in foreign_origins:
            for kind in ("play", "watch"):
                with self.subTest(f"{what}, {kind}"):
                    status, _, body = self.handshake(web, f"/{kind}/{web.secret(kind)}/ws", me, foreign)
                    self.assertEqual((status, body), (403, WRONG_ORIGIN))
        # Each refusal in words of its own.
        self.assertEqual(self.ask(web, "/play/" + play, "evil.test")[2], WRONG_HOST)
        self.assertEqual(self.handshake(web, f"/play/{play}/ws", "evil.test", origin)[2], WRONG_HOST)

        self.assertEqual(self.comings(), comings, "no client came and went")
        self.assertEqual(self.clients(), clients)
        self.assertEqual(self.server_children(web), [], "the server started nothing")

        # The right requests pass: the page, and a handshake that starts a client.
        status, headers, body = self.ask(web, "/play/" + play, me)
        self.assertEqual(status, 200)
        self.assertEqual(headers.get("Referrer-Policy"), "no-referrer")
        self.assertIn(b'<meta name="referrer" content="no-referrer">', body)
        self.assertEqual(self.ask(web, "/static/xterm.js", me)[0], 200, "xterm.js needs no secret")
        self.assertEqual(self.handshake(web, f"/watch/{watch}/ws", me, origin)[0], 101)

        err = web.stderr()
        self.assertNotIn(play, err)
        self.assertNotIn(watch, err)

    def test_a_page_sends_no_referer_to_another_site(self):
        self.host()
        web = self.web()
        seen = []

        class Other(http.server.BaseHTTPRequestHandler):
            def do_GET(self):  # pylint: disable=invalid-name
                seen.append(dict(self.headers))
                self.send_response(200)
                self.end_headers()
                self.wfile.write(b"another site")

            def log_message(self, *args):
                pass

        other = http.server.HTTPServer(("127.0.0.1", 0), Other)
        threading.Thread(target=other.serve_forever, daemon=True).start()
        self.cleanups.append(other.shutdown)
        page = self.browser(web.urls["play"])
        self.assertTrue(eventually(lambda: page.state() == "Playing."), page.state())
        # A link followed from the page to another site tells it nothing of the page.
        page.js("window.location.href = arguments[0]", f"http://127.0.0.1:{other.server_port}/next")
        self.assertTrue(eventually(lambda: seen, 20), "the other site was reached")
        self.assertNotIn("Referer", seen[0])
        self.assertNotIn(web.secret("play"), str(seen[0]))


if __name__ == "__main__":
    unittest.main()
