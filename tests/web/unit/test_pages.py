# The real web server in the test's own loop, its party the shared fake,
# pages made by hand: a play page's life (keys, output, a drop, the way back
# with its token and only once, a close of its own, a client that leaves),
# the refusals, handshakes that hang up at any moment while they offer a
# live page's token (they take no place and no client), and the server's
# end (every page told why, every client ended, every place free).
import argparse
import asyncio
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import checks  # noqa: E402
import connections  # noqa: E402
import lifetime  # noqa: E402
from client import STATUS_ANSWER, STATUS_REQUEST  # noqa: E402
from fakeparty import FakeClients  # noqa: E402
from handshakes import AT_101, BEFORE_101, IN_PING_WAIT, RawPage, hang_up  # noqa: E402
from pagesocket import ENDED, LEFT, STOPPED  # noqa: E402


async def eventually(pred, seconds=10.0):
    deadline = asyncio.get_running_loop().time() + seconds
    while not pred():
        if asyncio.get_running_loop().time() > deadline:
            return False
        await asyncio.sleep(0.01)
    return True


class Served:
    """The server listening on a port of its own, as run() sets it up."""

    def __init__(self, party="/bin/true"):
        self.clients = FakeClients()
        args = argparse.Namespace(max_watchers=4, address="127.0.0.1", port=0, host=None, tls=None,
                                  listen="127.0.0.1:0")
        self.party = lifetime.Party(party, self.clients)
        self.server = lifetime.Server(args, self.party, checks.Secrets())
        sockets = self.server.listen()
        self.port = sockets[0].getsockname()[1]
        self.server.http = connections.Bounded(self.server.application())
        self.server.http.add_sockets(sockets)
        self.pages = []

    def path(self, kind):
        return f"/{kind}/{self.server.secrets.text[kind]}/ws"

    def hang_up(self, token, moment):
        return hang_up(self.port, self.server.authority, self.path("play"), token, moment)

    async def page(self, kind="play", token=None, pong_delay=0.0, speak=True):
        """A page and its first message (None if it was closed at once); one
        that speaks answers at once, as a page's terminal answers its gate."""
        page = await RawPage.open(self.port, self.server.authority, self.path(kind), token, pong_delay)
        self.pages.append(page)
        first = await page.message()
        if first is not None and speak:
            page.send(json.dumps(["stdin", ""]))
        return page, json.loads(first)[1] if first is not None else None

    def taken(self, kind="play"):
        return self.server.places.taken[kind]

    def close(self):
        for page in self.pages:
            page.drop()
        self.server.http.stop()


def run(scenario):
    async def go():
        served = Served()
        try:
            await scenario(served)
        finally:
            served.close()
    asyncio.run(go())


class PlayPage(unittest.TestCase):
    def test_a_play_pages_life(self):
        async def scenario(s):
            a, setup = await s.page()
            self.assertEqual((setup["kind"], setup["resumed"]), ("play", False))
            client, = s.clients.started
            self.assertEqual((client.kind, s.taken()), ("play", 1))
            a.send(json.dumps(["stdin", "l"]))
            self.assertTrue(await eventually(lambda: "l" in client.written), client.written)
            client.output("hello")
            self.assertEqual(json.loads(await a.message()), ["stdout", "hello"])

            a.drop()    # the line dies: its client and place wait for its token
            self.assertTrue(await eventually(lambda: setup["token"] in s.party.resume.waiting))
            self.assertEqual((s.taken(), client.ended), (1, False))
            client.output("x" + STATUS_REQUEST)
            self.assertIn(STATUS_ANSWER, client.written, "its gate's requests answered meanwhile")

            b, back = await s.page(token=setup["token"])
            self.assertEqual(back["resumed"], True)
            self.assertNotEqual(back["token"], setup["token"])
            self.assertEqual((len(s.clients.started), s.taken(), client.redraws), (1, 1, 1), "a's client, redrawn")
            client.output("again")
            self.assertEqual(json.loads(await b.message()), ["stdout", "again"])
            c, anew = await s.page(token=setup["token"])
            self.assertEqual(anew["resumed"], False, "a token serves once")
            self.assertEqual((len(s.clients.started), s.taken()), (2, 2))

            b.leave()   # a close of its own: nothing waits for it
            self.assertTrue(await eventually(lambda: client.ended and s.taken() == 1))
            self.assertEqual(s.party.resume.waiting, {})
            s.clients.started[1].hang_up()   # c's client leaves the party, which goes on
            self.assertIsNone(await c.message())
            self.assertEqual((c.closed, s.taken()), (LEFT, 0))
        run(scenario)

    def test_refusals_give_every_place_back(self):
        async def scenario(s):
            pages = [await s.page() for _ in range(8)]
            self.assertEqual(s.taken(), 8)
            _, refused = await s.page()
            self.assertIsNone(refused)
            self.assertIn("All 8 play places are taken", s.pages[-1].closed)
            for page, _ in pages[:2]:
                page.leave()
            self.assertTrue(await eventually(lambda: s.taken() == 6))
            s.clients.fail = True
            _, failed = await s.page()
            self.assertIsNone(failed)
            self.assertIn("could not start a client", s.pages[-1].closed)
            self.assertEqual(s.taken(), 6)
            _, unspoken = await s.page(speak=False)   # it goes before a word: nothing waits for it
            s.pages[-1].drop()
            self.assertTrue(await eventually(lambda: s.taken() == 6))
            self.assertEqual(s.party.resume.waiting, {})
        run(scenario)


class HangingUp(unittest.TestCase):
    def test_handshakes_that_hang_up_take_nothing(self):
        # Eight at once, offering the token of a page still connected: its
        # line answers at once, a second late (the handshakes have gone
        # meanwhile), or never (its client then waits for its token).
        cases = [(BEFORE_101, 0.0), (AT_101, 0.0), (IN_PING_WAIT, 1.0), (IN_PING_WAIT, None)]
        for moment, pong_delay in cases:
            with self.subTest(moment=moment, pong_delay=pong_delay):
                async def scenario(s):
                    live, setup = await s.page(pong_delay=pong_delay)
                    await asyncio.gather(*(s.hang_up(setup["token"], moment) for _ in range(8)))
                    if moment == IN_PING_WAIT:
                        self.assertTrue(await eventually(lambda: live.pongs or live.closed))
                    self.assertTrue(await eventually(lambda: s.taken() == 1 and len(s.clients.live()) == 1),
                                    (s.taken(), s.clients.live()))
                    if pong_delay is None:
                        self.assertIn(setup["token"], s.party.resume.waiting)
                    else:
                        self.assertIsNone(live.closed, "the live page plays on")
                        self.assertIs(s.clients.started[0].reader, s.party.resume.pages[setup["token"]])
                    others = [await s.page() for _ in range(7)]
                    self.assertTrue(all(setup is not None for _, setup in others), "7 places free")
                    self.assertIsNone((await s.page())[1], "and no more")
                run(scenario)


class End(unittest.TestCase):
    def test_the_servers_end(self):
        # Stopped, or because the party has ended: every page is told why,
        # every client ends (a waiting one too) and every place is free.
        for party, reason in (("/bin/true", STOPPED), ("/bin/false", ENDED)):
            with self.subTest(reason):
                loop = asyncio.new_event_loop()
                s = loop.run_until_complete(self.pages_of_every_kind(party))
                if reason == STOPPED:
                    loop.create_task(s.server.finish(1001, STOPPED))
                else:
                    loop.create_task(s.server.look())
                loop.run_forever()    # until the server stops its loop
                s.party.clients.finish()
                self.assertEqual([p.closed for p in s.pages[1:]], [reason] * 2)
                self.assertEqual(s.clients.live(), [])
                self.assertEqual((s.taken("play"), s.taken("watch")), (0, 0))
                self.assertEqual(s.party.resume.waiting, {})
                s.close()
                loop.close()

    @staticmethod
    async def pages_of_every_kind(party):
        s = Served(party)
        dropped, _ = await s.page()
        await s.page()
        await s.page("watch")
        dropped.drop()
        await eventually(lambda: s.party.resume.waiting)
        return s


if __name__ == "__main__":
    unittest.main()
