# The watchers' stream in the server's loop, with pages made by hand: output
# read while pages are still being served joins the piece that waits, pages
# that come (or fall behind) in the middle get the screen whole and then
# exactly what follows, so that every page shows the model's screen; the
# gate's status requests are answered at once and go to no page.
import asyncio
import json
import unittest

import screen
import watch
from fakeparty import FakeClients


class Log:
    def info(self, *args):
        pass


class Page:
    """A watch page's socket as the stream sees it: what it is sent, taken at once."""

    def __init__(self):
        self.got = []
        self.ending = False
        self.sent_at = 0

    def write_message(self, data):
        self.got.append(data)
        f = asyncio.get_running_loop().create_future()
        f.set_result(None)
        return f

    def shows(self):
        m = screen.Model()
        for data in self.got:
            m.feed(json.loads(data)[1])
        return m.screen.display, m.screen.cursor.x, m.screen.cursor.y


def frames(n):
    """Output as the game's through tmux might be: moves, colours, text."""
    return [f"\x1b[{i % 25 + 1};{i * 7 % 70 + 1}H\x1b[3{i % 8};1mframe {i}\x1b[m" + "#" * (i % 30)
            for i in range(n)]


class StreamInTheLoop(unittest.TestCase):
    def test_every_page_shows_the_models_screen(self):
        async def run():
            clients = FakeClients()
            stream = watch.WatchStream(watch.PartyFeed(clients), None, Log())
            pages = []

            def come():
                page = Page()
                seat = stream.sit(watch.PageSeat(page, stream, 0.0))
                pages.append(page)
                return page, seat

            for _ in range(300):
                come()
            late = None
            for i, text in enumerate(frames(120)):
                # Reads two at a time, now and then in the middle of a status
                # request's way, some while pages are still being served.
                text += "\x1b[5n" if i % 3 == 0 else ""
                if i == 60:
                    # A read that ends inside a sequence, and a page that
                    # comes before the rest of it.
                    clients.started[0].output(text[:3])
                    await asyncio.sleep(0.05)
                    late, _ = come()
                    await asyncio.sleep(0.05)
                    text = text[3:]
                clients.started[0].output(text)
                if i % 2:
                    await asyncio.sleep(0.003)
                if i == 80:      # one that fell behind: what waits for it is dropped
                    seat = next(s for s in stream.seats if s.page is pages[7])
                    seat.outbox.whole_due = True
            for _ in range(2000):
                if not stream.fanning:
                    break
                await asyncio.sleep(0.001)
            stream.catch_up()
            want = (stream.model.screen.display, stream.model.screen.cursor.x, stream.model.screen.cursor.y)
            shown = {}
            for n, page in enumerate(pages):
                key = tuple(page.got)
                if key not in shown:
                    shown[key] = page.shows()
                self.assertEqual(shown[key], want, f"page {n}")
                self.assertTrue(page.got[0].startswith(b'["stdout","\\u001bc'), "the screen whole first")
                self.assertNotIn(b"\\u001b[5n", b"".join(page.got))
            # Reads joined: fewer messages than reads, and the same ones for all
            # that came together (each made once).
            self.assertLess(len(pages[0].got), 100)
            self.assertGreater(len(pages[0].got), 5)
            self.assertTrue(all(a is b for a, b in zip(pages[0].got[1:], pages[1].got[1:])))
            self.assertLess(len(late.got), len(pages[0].got), "the late page began with the screen whole")
            shared = clients.started[0]
            self.assertEqual("".join(shared.written), "\x1b[0n" * 40, "each request answered at once")
            self.assertEqual(len(clients.started), 1, "one client for every page")
            for page in pages:
                stream.leave(next(s for s in list(stream.seats) if s.page is page))
                self.assertEqual(shared.ended, not stream.seats, "ended with the last page")
        asyncio.run(run())


if __name__ == "__main__":
    unittest.main()
