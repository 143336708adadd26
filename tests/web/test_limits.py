# The limits of the web server: 8 play pages and --max-watchers watch pages
# at a time, the next refused in words and let in once one has gone; input
# beyond what a person types dropped (by the page's gate, which owns keys),
# a size of 80x25 whatever a page asks; a page that stops reading is held
# in a few hundred kB, slows nobody else and is dropped.
import json
import threading
import socket
import time
import unittest
import base64
import os

from webtest import PartyTest, RawPages, eventually, on_title, on_hall_of_fame


class Limits(PartyTest):
    def test_the_ninth_play_page_and_one_watch_page_past_the_limit_are_refused_in_words(self):
        self.host()
        # The hall of fame stands still: forty clients of the title would
        # take more than two cores can give to reading them.
        self.terms.send("host", "h")
        self.wait_rows("host", on_hall_of_fame)
        watchers = 6
        web = self.web("--max-watchers", str(watchers))
        raw = RawPages(self)
        origin = "http://" + web.address()
        plays = [raw.open(web.urls["play"], origin) for _ in range(8)]
        self.assertTrue(all(conn is not None for conn, _ in plays), plays)
        self.assertTrue(eventually(lambda: len(self.clients()) == 9), self.clients())
        comings = self.comings()

        page = self.browser(web.urls["play"])
        self.assertTrue(eventually(lambda: page.state().startswith("All 8 play places are taken")), page.state())
        conn, refusal = raw.open(web.urls["play"], origin)
        self.assertIsNone(conn, web.stderr())
        self.assertEqual(refusal, "All 8 play places are taken; reload the page once somebody has left.")
        watches = [raw.open(web.urls["watch"], origin) for _ in range(watchers)]
        self.assertTrue(all(conn is not None for conn, _ in watches), [r for _, r in watches])
        conn, refusal = raw.open(web.urls["watch"], origin)
        self.assertIsNone(conn, web.stderr())
        self.assertEqual(refusal, f"All {watchers} watch places are taken; reload the page once somebody has left.")
        everyone = 1 + 8 + 1     # the host, the play pages, and the watchers' one client
        self.assertTrue(eventually(lambda: len(self.clients()) == everyone), len(self.clients()))
        self.assertEqual(int(self.comings()), int(comings) + 1, "only the watchers' one client came")

        raw.close_one(plays[0][0])
        self.assertTrue(eventually(lambda: len(self.clients()) == everyone - 1), len(self.clients()))
        page.open(web.urls["play"])
        self.assertTrue(eventually(lambda: page.state() == "Playing."), page.state())
        self.assertTrue(eventually(lambda: len(self.clients()) == everyone), len(self.clients()))

    def test_input_beyond_a_persons_typing_is_dropped_and_a_resize_asks_for_nothing(self):
        self.host()
        web = self.web()
        raw = RawPages(self)
        origin = "http://" + web.address()
        flood, _ = raw.open(web.urls["play"], origin)
        big, _ = raw.open(web.urls["play"], origin)
        page = self.browser(web.urls["play"])
        self.wait_rows(page, on_title)
        self.assertTrue(eventually(lambda: len(self.clients()) == 4), self.clients())
        raw.send(flood, json.dumps(["set_size", 30, 40]))
        raw.send(flood, json.dumps(["stdin", "x" * 4000]))     # a paste of 4000 keys
        for _ in range(50):
            raw.send(flood, json.dumps(["stdin", "x" * 40]))
        raw.send(big, json.dumps(["stdin", "x" * 100000]))     # larger than any message may be
        raw.send(big, "not json")
        # Within seconds of the flood another page's key acts, and no key of
        # the flood is left to undo it (any key leaves the hall of fame).
        def stays():
            if on_title(page.rows()):
                page.type("h")
            if not eventually(lambda: on_hall_of_fame(page.rows()), 2):
                return False
            time.sleep(1.0)
            return on_hall_of_fame(page.rows()) and on_hall_of_fame(self.game_rows())
        self.assertTrue(eventually(stays, 15, every=0), "another page's key acts and stays within seconds")
        sizes = self.party_tmux("list-clients", "-F", "#{client_width}x#{client_height}").stdout.split()
        self.assertEqual(set(sizes), {"80x25"}, sizes)
        self.assertEqual(self.party_tmux("display-message", "-p", "-t", "=vorkanz:",
                                         "#{window_width}x#{window_height}").stdout.strip(), "80x25")
        self.assertTrue(eventually(lambda: big.ended), "the oversized message closed its page")
        page.type("x")   # any key: back to the title
        self.wait_rows(page, on_title, 8, "the keys still act")

    def test_a_watch_page_on_a_slow_link_stays_about_a_second_behind(self):
        self.host()
        web = self.web()
        s = self.stalled_reader(web, "watch")
        got = bytearray()
        done = threading.Event()

        def read_slowly():   # 8000 bytes a second
            while not done.is_set():
                try:
                    chunk = s.recv(800)
                except OSError:
                    return
                if not chunk:
                    return
                got.extend(chunk)
                time.sleep(0.1)
        threading.Thread(target=read_slowly, daemon=True).start()
        self.cleanups.append(done.set)
        raw = RawPages(self)
        play, refusal = raw.open(web.urls["play"], "http://" + web.address())
        self.assertIsNotNone(play, refusal)
        time.sleep(5)   # the title, more than the link carries, for a while
        for key, want in (("h", b"Zelkon Hall of Fame"), ("x", b"Q Quit Program")):
            start = len(got)
            pressed = time.monotonic()
            raw.send(play, json.dumps(["stdin", key]))
            self.assertTrue(eventually(lambda: want in bytes(got[start:]), 20), f"{want} never came")
            lag = time.monotonic() - pressed
            print(f"\nslow watch page (8000 B/s): {want.decode()} {lag:.2f} s after the key", flush=True)
            self.assertLess(lag, 5.0)
            time.sleep(3)

    def stalled_reader(self, web, kind="play"):
        """A page's connection that takes its first bytes and then no more,
        with a small receive window as a slow or frozen far end has."""
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.connect(("127.0.0.1", web.port()))
        key = base64.b64encode(os.urandom(16)).decode()
        s.sendall((f"GET /{kind}/{web.secret(kind)}/ws HTTP/1.1\r\nHost: {web.address()}\r\n"
                   f"Origin: http://{web.address()}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
        answer = s.recv(1024)
        self.assertIn(b" 101 ", answer.split(b"\r\n")[0])
        self.cleanups.append(s.close)
        return s

    def test_a_page_that_stops_reading_slows_nobody_and_is_dropped(self):
        self.host()
        web = self.web()
        page = self.browser(web.urls["play"])
        self.wait_rows(page, on_title)
        rss_before = web.rss_kb()
        self.stalled_reader(web)
        self.assertTrue(eventually(lambda: len(self.clients()) == 3), self.clients())
        # The title's logo moves every frame: on the page it must go on moving.
        last, changed, longest, peak = page.rows()[1:8], time.monotonic(), 0.0, 0
        start = time.monotonic()
        while time.monotonic() - start < 20:
            now = page.rows()[1:8]
            t = time.monotonic()
            if now != last:
                longest = max(longest, t - changed)
                last, changed = now, t
            peak = max(peak, web.rss_kb())
            time.sleep(0.1)
        longest = max(longest, time.monotonic() - changed)
        self.assertLess(longest, 3.0, "the other page's logo stood still")
        self.assertTrue(eventually(lambda: "dropped" in web.stderr(), 30), web.stderr())
        self.assertTrue(eventually(lambda: len(self.clients()) == 2), "the stalled page's client has gone")
        self.assertLess(peak - rss_before, 2048, f"the server grew from {rss_before} kB to {peak} kB")
        print(f"\nstalled reader: the server from {rss_before} kB to at most {peak} kB; "
              f"the other page's logo still at most {longest:.2f} s", flush=True)


if __name__ == "__main__":
    unittest.main()
