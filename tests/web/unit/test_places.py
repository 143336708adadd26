# The places and the resume tokens, each on its own: a ticket for each place
# up to the limit, given back once however often; a dropped page's client
# waits with its place for its token, is given back once, and ends (its
# place free) when nobody comes back in time or when it ends by itself; the
# token of a page still connected is honoured only if its line is dead.
import asyncio
import unittest

from fakeparty import FakeClients, Log
from places import Places
from resume import HOLD_FOR, PONG_WAIT, Resume


class Clock:
    def __init__(self):
        self.now = 100.0

    def __call__(self):
        return self.now


class PlacesAndTickets(unittest.TestCase):
    def test_take_give_back_refuse(self):
        places = Places({"play": 8, "watch": 2})
        tickets = [places.take("play") for _ in range(8)]
        self.assertNotIn(None, tickets)
        self.assertIsNone(places.take("play"), "all 8 taken")
        self.assertIsNotNone(places.take("watch"), "each kind its own")
        for _ in range(3):
            tickets[0].give_back()     # once, however often
        self.assertEqual(places.words("play"), "7 of 8")
        again = places.take("play")
        self.assertIsNotNone(again)
        self.assertIsNone(places.take("play"))
        for ticket in tickets + [again]:
            ticket.give_back()
        self.assertEqual(places.taken, {"play": 0, "watch": 1})


class Page:
    """A connected play page as Resume sees it: its line answers a ping in
    time or not."""

    def __init__(self, alive):
        self.alive = alive
        self.asked = []
        self.dead = False

    async def answers_ping(self, seconds):
        self.asked.append(seconds)
        return self.alive

    def line_dead(self):
        self.dead = True


class Tokens(unittest.TestCase):
    def setUp(self):
        self.clock = Clock()
        self.clients = FakeClients()
        self.places = Places({"play": 8})
        self.resume = Resume(self.clients, Log(), clock=self.clock)

    def dropped(self):
        """A page's token, its client and its place, waiting."""
        token = self.resume.give(object())
        client = self.clients.start("play", None)
        client.pause(True)
        self.resume.keep(token, client, self.places.take("play"))
        return token, client

    def test_a_waiting_client_keeps_its_place_and_is_given_back_once(self):
        token, client = self.dropped()
        self.assertEqual(self.places.taken["play"], 1, "the place waits with the client")
        self.assertFalse(client.paused, "read while it waits")
        client.output("\x1b[5n\x1b[5n")
        self.assertEqual(client.written, ["\x1b[0n\x1b[0n"], "its gate's requests answered")
        self.assertIsNone(self.resume.claim("x" * 32))
        waiting = self.resume.claim(token)
        self.assertIs(waiting.client, client)
        self.assertIsNone(self.resume.claim(token), "once")
        self.assertEqual((self.places.taken["play"], client.ended), (1, False))

    def test_expiry(self):
        for case in ("nobody came back in time", "it ended by itself", "it ended, then its token came"):
            with self.subTest(case):
                token, client = self.dropped()
                if case == "nobody came back in time":
                    self.clock.now += HOLD_FOR - 1
                    self.resume.expire(self.clock.now)
                    self.assertFalse(client.ended, "not yet")
                    self.clock.now += 2
                    self.resume.expire(self.clock.now)
                elif case == "it ended by itself":
                    client.hang_up()
                    self.resume.expire(self.clock.now)
                else:
                    client.hang_up()
                    self.assertIsNone(self.resume.claim(token))
                self.assertTrue(client.ended)
                self.assertEqual(self.places.taken["play"], 0)
                self.assertIsNone(self.resume.claim(token))

    def test_a_connected_pages_token(self):
        async def check(alive):
            page = Page(alive)
            token = self.resume.give(page)
            await self.resume.check_live(token)
            return page
        live = asyncio.run(check(True))
        self.assertEqual((live.asked, live.dead), ([PONG_WAIT], False), "it keeps its token")
        dead = asyncio.run(check(False))
        self.assertTrue(dead.dead, "a dead line goes (and its client waits, as for any drop)")
        asyncio.run(self.resume.check_live("x" * 32))    # no page: nothing to ask

    def test_finish_ends_every_waiting_client(self):
        clients = [self.dropped()[1] for _ in range(3)]
        self.resume.finish()
        self.assertTrue(all(c.ended for c in clients))
        self.assertEqual((self.places.taken["play"], self.resume.waiting), (0, {}))


if __name__ == "__main__":
    unittest.main()
