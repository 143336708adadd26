# Pages that come back after a drop: through a TCP proxy of the test's own
# (the server on another loopback address, the links naming the proxy's), cut and restored, a
# play page says it is reconnecting and comes back to its own client within
# 60 s, and as a new client after; raw pages show that a resume token that
# is wrong, used once already or a connected page's gets a new client; and
# handshakes that offer a connected page's token and hang up at once take
# no place and no client, whenever they hang up.
import asyncio
import json
import socket
import threading
import unittest

from handshakes import AT_101, BEFORE_101, IN_PING_WAIT, RawPage, hang_up
from webtest import PartyTest, RawPages, eventually, in_game, on_title, playing

PROTOCOL = "vorkanz.resume."


class Proxy:
    """Forwards connections from (address, port) to the server's port on
    127.0.0.2; cut() closes every connection and stops listening (new ones
    are refused) until restore()."""

    def __init__(self, address, port):
        self.address, self.port = address, port
        self.lock = threading.Lock()
        self.socks = []
        self.listener = None
        self.restore()

    def restore(self):
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind((self.address, self.port))
        s.listen(16)
        self.listener = s
        threading.Thread(target=self._accept, args=(s,), daemon=True).start()

    def _accept(self, listener):
        while True:
            try:
                near, _ = listener.accept()
            except OSError:
                return
            far = socket.create_connection(("127.0.0.2", self.port))
            with self.lock:
                self.socks += [near, far]
            for a, b in ((near, far), (far, near)):
                threading.Thread(target=self._pipe, args=(a, b), daemon=True).start()

    @staticmethod
    def _pipe(a, b):
        try:
            while True:
                data = a.recv(65536)
                if not data:
                    break
                b.sendall(data)
        except OSError:
            pass
        for s in (a, b):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def cut(self):
        try:
            self.listener.shutdown(socket.SHUT_RDWR)   # wakes the accept, which a close alone would not
        except OSError:
            pass
        self.listener.close()
        with self.lock:
            socks, self.socks = self.socks, []
        for s in socks:
            try:
                s.shutdown(socket.SHUT_RDWR)
                s.close()
            except OSError:
                pass

    def close(self):
        self.cut()


class Resume(PartyTest):
    def behind_proxy(self):
        """The party, the server on 127.0.0.2 with its links on 127.0.0.1 (the proxy),
        and a play page through the proxy, player 1 in a game."""
        self.host()
        port = self.free_port()
        web = self.web("--listen", f"127.0.0.2:{port}", "--host", "127.0.0.1")
        proxy = Proxy("127.0.0.1", port)
        self.cleanups.append(proxy.close)
        page = self.browser(web.urls["play"])
        self.wait_rows(page, on_title)
        page.type(" ")
        self.wait_rows(page, in_game)
        page.type("l")
        self.wait_rows(page, lambda rows: playing(rows, 0), message="player 1 plays from the page")
        self.assertTrue(eventually(lambda: len(self.clients()) == 2), self.clients())
        return web, proxy, page

    def notice(self, page):
        return page.js("return document.getElementById('notice').textContent")

    def test_a_drop_of_10_s_comes_back_to_the_same_client(self):
        web, proxy, page = self.behind_proxy()
        comings = self.comings()
        clients = self.clients()
        proxy.cut()
        self.assertTrue(eventually(lambda: "Reconnecting..." in page.state(), 15), page.state())
        page.type("s")   # a key while away
        self.assertIn("dropped", self.notice(page))
        eventually(lambda: False, 10)   # the drop lasts
        self.assertIn("Reconnecting...", page.state(), "no way back while the line is cut")
        self.assertEqual(self.clients(), clients, "the client is held")
        proxy.restore()
        self.assertTrue(eventually(lambda: page.state() == "Playing.", 30), page.state())
        self.assertIn("Back in the game, at the same place", self.notice(page))
        self.assertIn("1 key pressed while away was dropped", self.notice(page))
        self.wait_rows(page, lambda rows: playing(rows, 0), message="the same strip plays on")
        self.assertEqual(self.clients(), clients, "no second client")
        self.assertEqual(self.comings(), comings, "nobody came or went in the party")
        # The whole screen at once: the page's screen is the game's.
        self.assertTrue(eventually(lambda: page.rows()[22:25] == self.game_rows()[22:25]))
        self.assertNotIn(page.js("return sessionStorage.getItem('vorkanz-resume')"), web.stderr())
        self.assertNotIn("vorkanz-resume", page.driver.current_url)

    def test_slow_a_drop_of_70_s_gives_a_new_client(self):
        # Slow: the held client waits its 60 s.
        web, proxy, page = self.behind_proxy()
        comings = int(self.comings())
        proxy.cut()
        self.assertTrue(eventually(lambda: "Reconnecting..." in page.state(), 15), page.state())
        self.assertTrue(eventually(lambda: len(self.clients()) == 1, 90), "the held client ends after 60 s")
        self.assertIn("held play client was ended", web.stderr())
        eventually(lambda: False, max(0, 70 - 62))
        proxy.restore()
        self.assertTrue(eventually(lambda: page.state() == "Playing.", 40), page.state())
        self.assertIn("as a new client", self.notice(page))
        self.assertTrue(eventually(lambda: len(self.clients()) == 2), self.clients())
        self.assertEqual(int(self.comings()), comings + 2, "one client went, a new one came")

    def test_only_the_token_of_a_dropped_page_gets_its_client_back(self):
        self.host()
        web = self.web()
        raw = RawPages(self)
        origin = "http://" + web.address()

        def open_page(token=None):
            async def go():
                import tornado.httpclient
                import tornado.websocket
                request = tornado.httpclient.HTTPRequest(web.urls["play"].replace("http", "ws", 1) + "/ws",
                                                         headers={"Origin": origin})
                conn = await tornado.websocket.websocket_connect(
                    request, subprotocols=[PROTOCOL + token] if token else None)
                setup = json.loads(await conn.read_message())
                # A word at once, as a page's terminal answers its gate: the
                # server keeps a client only for a page it has heard from.
                await conn.write_message(json.dumps(["stdin", ""]))
                conn.got, conn.ended, conn.bytes, conn.hook = [], False, 0, None
                asyncio.ensure_future(raw._drain(conn))   # reading on, as a page does (and so answering pings)
                return conn, setup[1]
            return raw.call(go())

        def drop(conn):
            async def go():
                conn.protocol.stream.close()   # the line dies: no close of the page's own
            raw.call(go())

        a, first = open_page()
        self.assertEqual(first["resumed"], False)
        self.assertGreaterEqual(len(first["token"]) * 6, 128)
        self.assertTrue(eventually(lambda: len(self.clients()) == 2), self.clients())
        held = self.clients()
        drop(a)
        self.assertTrue(eventually(lambda: "held for 60 s" in web.stderr()), web.stderr())
        self.assertEqual(self.clients(), held)
        b, second = open_page(first["token"])
        self.assertEqual(second["resumed"], True)
        self.assertNotEqual(second["token"], first["token"])
        self.assertEqual(self.clients(), held, "b has a's client")
        cases = [("used once already", first["token"]), ("wrong", "x" * 32),
                 ("of a page still connected", second["token"])]
        for name, token in cases:
            with self.subTest(name):
                before = len(self.clients())
                c, got = open_page(token)
                self.assertEqual(got["resumed"], False, name)
                self.assertTrue(eventually(lambda: len(self.clients()) == before + 1), self.clients())
        self.assertFalse(b.protocol is None, "the connected page keeps its client")
        for token in (first["token"], second["token"]):
            self.assertNotIn(token, web.stderr())

    def test_handshakes_that_hang_up_take_no_place(self):
        # Eight at once, offering the token of a page still connected whose
        # line answers at once, a second late (they have gone meanwhile), or
        # never (its client then waits for its token, with its place).
        self.host()
        web = self.web()
        raw = RawPages(self)
        address, path = web.address(), f"/play/{web.secret('play')}/ws"

        async def page(token=None, pong_delay=0.0):
            p = await RawPage.open(web.port(), address, path, token, pong_delay)
            first = await p.message()
            if first is None:
                return p, None
            p.send(json.dumps(["stdin", ""]))   # as a page's terminal answers its gate
            return p, json.loads(first)[1]

        async def hang_ups(moment, pong_delay):
            live, setup = await page(pong_delay=pong_delay)
            await asyncio.gather(*(hang_up(web.port(), address, path, setup["token"], moment) for _ in range(8)))
            for _ in range(200):
                if moment != IN_PING_WAIT or live.pongs or live.closed:
                    break
                await asyncio.sleep(0.05)
            return live, setup

        async def fill():
            pages = [await page() for _ in range(7)]
            last = await page()
            return pages, last

        async def leave(pages):
            for p in pages:
                p.leave()

        for moment, pong_delay in ((BEFORE_101, 0.0), (AT_101, 0.0), (IN_PING_WAIT, 1.0), (IN_PING_WAIT, None)):
            with self.subTest(moment=moment, pong_delay=pong_delay):
                live, setup = raw.call(hang_ups(moment, pong_delay))
                self.assertTrue(eventually(lambda: len(self.clients()) == 2), self.clients())
                others, last = raw.call(fill())
                self.assertTrue(all(s is not None for _, s in others), [p.closed for p, _ in others])
                self.assertIsNone(last[1], "all 8 taken: the live page's and the 7")
                self.assertIn("All 8 play places", last[0].closed)
                if pong_delay is None:   # the dead line's client waits: its page comes back for it
                    self.assertIsNotNone(live.closed)
                    back, resumed = raw.call(page(setup["token"]))
                    self.assertTrue(resumed["resumed"])
                    live = back
                else:
                    self.assertIsNone(live.closed, "the live page plays on")
                raw.call(leave([live] + [p for p, _ in others]))
                self.assertTrue(eventually(lambda: len(self.clients()) == 1), self.clients())
        self.assertNotIn("Traceback", web.stderr())


if __name__ == "__main__":
    unittest.main()
