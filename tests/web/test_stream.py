# The watchers' one stream: every watch page of a server is a seat on one
# client of the party; a page that comes in the middle of a game shows at
# once what a terminal's watch shows, cell by cell in its colours; 200 watch
# sockets beside two play pages all show the same, one of them that stops
# reading is dropped with a log line and harms nobody, and the server's
# memory stays bounded.
import asyncio
import json
import os
import sys
import threading
import time
import unittest

import test_limits
from webtest import PARTY, PartyTest, eventually, in_game, on_hall_of_fame, on_title, playing

sys.path.insert(0, os.path.join(os.path.dirname(PARTY), "web"))   # the server as the build copies it
import screen  # noqa: E402  (the model, here only to read tmux's and the sockets' output back)

# The page's cells from xterm.js's buffer: [character, fg, bg, bold, inverse],
# a colour "default", a palette number or "rrggbb"; and the cursor.
PAGE_CELLS = """
const t = window.vorkanzTerm;
if (!t) return null;
const b = t.buffer.active, rows = [];
const colour = (isDefault, isRGB, v) => isDefault ? "default" : isRGB ? v.toString(16).padStart(6, "0") : v;
for (let y = 0; y < t.rows; y++) {
  const line = b.getLine(b.viewportY + y), row = [];
  for (let x = 0; x < t.cols; x++) {
    const c = line.getCell(x);
    row.push([c.getChars() || " ", colour(c.isFgDefault(), c.isFgRGB(), c.getFgColor()),
              colour(c.isBgDefault(), c.isBgRGB(), c.getBgColor()), !!c.isBold(), !!c.isInverse()]);
  }
  rows.push(row);
}
return {cells: rows, cursor: [b.cursorX, b.cursorY]};
"""
WHOLE_START = '["stdout","\\u001bc'   # a message that draws the screen whole begins with a reset


def model_cells(model):
    s = model.screen
    return [[[c.data or " ", c.fg, c.bg, c.bold, c.reverse] for c in (s.buffer[y][x] for x in range(s.columns))]
            for y in range(s.lines)]


class Watchers:
    """Raw watch sockets in a loop of their own thread, each keeping what it
    was sent from the last time it was sent the screen whole."""

    def __init__(self, party):
        self.loop = asyncio.new_event_loop()
        threading.Thread(target=self.loop.run_forever, daemon=True).start()
        self.conns = []
        party.cleanups.append(self.close)

    def open(self, url, origin, n):
        return asyncio.run_coroutine_threadsafe(self._open_all(url, origin, n), self.loop).result(60)

    async def _open_all(self, url, origin, n):
        conns = await asyncio.gather(*(self._open(url, origin) for _ in range(n)))
        self.conns += conns
        return conns

    async def _open(self, url, origin):
        import tornado.httpclient
        import tornado.websocket
        request = tornado.httpclient.HTTPRequest(url.replace("http", "ws", 1) + "/ws", headers={"Origin": origin})
        conn = await tornado.websocket.websocket_connect(request)
        conn.since_whole = []
        conn.wholes = 0
        conn.ended = False
        asyncio.ensure_future(self._drain(conn))
        return conn

    async def _drain(self, conn):
        while True:
            m = await conn.read_message()
            if m is None:
                conn.ended = True
                return
            if m.startswith(WHOLE_START):
                conn.since_whole = []
                conn.wholes += 1
            if m.startswith('["stdout"'):
                conn.since_whole.append(m)

    def shown(self, conns):
        """What each socket shows, as (cells, cursor); sockets sent the same
        are read back once."""
        done, out = {}, []
        for conn in conns:
            key = tuple(conn.since_whole)
            if key not in done:
                m = screen.Model()
                for message in key:
                    m.feed(json.loads(message)[1])
                done[key] = (model_cells(m), [m.screen.cursor.x, m.screen.cursor.y])
            out.append(done[key])
        return out

    def close(self):
        for conn in self.conns:
            self.loop.call_soon_threadsafe(conn.close)
        time.sleep(0.2)
        self.loop.call_soon_threadsafe(self.loop.stop)


class Stream(PartyTest):
    def terminal_shows(self, name):
        """A terminal's screen, its cells in their colours (tmux's capture,
        read back through the model) and its cursor."""
        r = self.terms.tmux("capture-pane", "-e", "-p", "-N", "-t", f"={name}:")
        m = screen.Model()
        for y, line in enumerate(r.stdout.split("\n")[:25]):
            m.feed(f"\x1b[{y + 1}H{line}")
        cursor = self.terms.tmux("display-message", "-p", "-t", f"={name}:", "#{cursor_x} #{cursor_y}").stdout.split()
        return model_cells(m), [int(v) for v in cursor]

    def steady(self, name, seconds=20):
        """The terminal's screen once two looks at it agree."""
        def look():
            a = self.terminal_shows(name)
            time.sleep(0.2)
            return a if a == self.terminal_shows(name) else None
        shown = eventually(look, seconds)
        self.assertIsNotNone(shown, "the terminal's screen never stood still")
        return shown

    def differences(self, a, b):
        cells_a, cells_b = a[0], b[0]
        out = [f"cell {x},{y}: {cells_a[y][x]} against {cells_b[y][x]}"
               for y in range(25) for x in range(80) if cells_a[y][x] != cells_b[y][x]]
        if a[1] != b[1]:
            out.append(f"cursor {a[1]} against {b[1]}")
        return out

    def test_a_watch_page_that_comes_in_a_game_shows_what_a_terminals_watch_shows(self):
        self.host()
        web = self.web()
        origin = "http://" + web.address()
        early = Watchers(self)
        early.open(web.urls["watch"], origin, 1)     # the watchers' client runs from before the game
        self.assertTrue(eventually(lambda: len(self.clients()) == 2), self.clients())
        self.terms.send("host", " ")
        self.wait_rows("host", in_game)
        for key in "l9e":   # players 1, 2 and 3
            self.terms.send("host", key)
        self.wait_rows("host", lambda rows: all(playing(rows, s) for s in range(3)))
        for _ in range(3):
            self.terms.send("host", " 0r")
            time.sleep(0.4)
        self.terms.start("watcher", [PARTY, "watch"])
        self.wait_rows("watcher", in_game)

        page = self.browser()
        opened = time.monotonic()
        page.open(web.urls["watch"])
        # The pieces fall: the page and the terminal are compared between
        # two looks at the terminal that agree.
        last = []

        def same():
            a = self.terminal_shows("watcher")
            b = page.js(PAGE_CELLS)
            if b is None or a != self.terminal_shows("watcher"):
                return False
            last[:] = self.differences(a, (b["cells"], b["cursor"]))
            return not last
        self.assertTrue(eventually(same, 10), "\n".join(last[:20]))
        took = time.monotonic() - opened
        print(f"\nthe watch page showed the terminal's screen {took:.2f} s after it was opened", flush=True)
        self.assertTrue(in_game(page.rows()))
        # One client for every watch page: the host, the terminal, the watchers'.
        self.assertEqual(len(self.clients()), 3, self.clients())
        # It ends with the last watch page, so that it keeps no party alive.
        page.quit()
        early.close()
        self.assertTrue(eventually(lambda: len(self.clients()) == 2), self.clients())

    def test_two_hundred_watch_sockets_show_the_same_and_a_stalled_one_harms_nobody(self):
        self.host()
        self.terms.send("host", "h")     # the hall of fame: the screen stands still
        self.wait_rows("host", on_hall_of_fame)
        web = self.web()
        origin = "http://" + web.address()
        plays = [self.browser(web.urls["play"]) for _ in range(2)]
        for page in plays:
            self.wait_rows(page, on_hall_of_fame)
        self.terms.start("watcher", [PARTY, "watch"])
        self.wait_rows("watcher", on_hall_of_fame)
        rss_before = web.rss_kb()
        raw = Watchers(self)
        conns = raw.open(web.urls["watch"], origin, 200)
        stalled = test_limits.Limits.stalled_reader(self, web, "watch")
        self.assertTrue(eventually(lambda: len(self.clients()) == 5), self.clients())   # one for the watchers
        rss_open = web.rss_kb()

        # The title, its logo moving, more than the stalled socket's buffers
        # take; then the hall again, where it stands still.
        plays[0].type("x")
        for page in plays:
            self.wait_rows(page, on_title, message="a play page's key acts for both")
        rss_title, moves, last, since = web.rss_kb(), 0, plays[1].rows()[1:8], time.monotonic()
        while time.monotonic() - since < 3:
            now = plays[1].rows()[1:8]
            moves += now != last
            last = now
        self.assertGreater(moves, 5, "the other play page's logo moved")
        plays[1].type("h")
        for page in plays:
            self.wait_rows(page, on_hall_of_fame, message="a play page's key acts for both")
        self.assertTrue(eventually(lambda: "a watch page was dropped" in web.stderr(), 30), web.stderr())
        self.assertTrue(eventually(lambda: len(self.clients()) == 5), "the others are still there")

        # Every socket shows what the terminal's watch shows.
        terminal = self.steady("watcher")
        self.assertTrue(on_hall_of_fame(["".join(c[0] for c in row) for row in terminal[0]]))
        shown = eventually(lambda: (lambda s: s if all(x == terminal for x in s) else None)(raw.shown(conns)), 10)
        if shown is None:
            wrong = [i for i, s in enumerate(raw.shown(conns)) if s != terminal]
            self.fail(f"{len(wrong)} of 200 sockets differ, the first: "
                      + "\n".join(self.differences(raw.shown(conns)[wrong[0]], terminal)[:20]))
        self.assertFalse(any(c.ended for c in conns), "none of the 200 was dropped")
        stalled.close()
        peak = web.rss_kb()
        print(f"\n200 watch sockets: the server from {rss_before} kB to {rss_open} kB with them, "
              f"{rss_title} kB on the title, {peak} kB after the stalled one was dropped; "
              f"{sum(c.wholes for c in conns) - 200} screens whole sent beyond the first", flush=True)
        self.assertLess(rss_open - rss_before, 200 * 100, "at most 100 kB a watcher")
        self.assertLess(peak - rss_open, 4096, "the title and the stalled socket cost nothing that stays")


if __name__ == "__main__":
    unittest.main()
