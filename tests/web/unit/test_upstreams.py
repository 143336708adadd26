# The host's server and the relay, one server with two upstreams: what each
# serves (the host play and watch pages, the relay watch pages only and the
# same 404 for /play; the publisher only with --redis; each one's lines and
# secrets), and the one subscription loop under the relay and the publisher,
# on a fake clock and a fake Redis: the asks for the screen whole, the host's
# messages in order, a new connection after a silence, and a Redis that goes
# and comes back, said once each way.
import argparse
import asyncio
import unittest

import tornado.httpclient

import checks
import connections
import lifetime
import publish
import redislink
import relay
from fakeparty import FakeClients, Log
from redislink import ASK, END, FRESH_AFTER, PIECE, RETRY_AFTER, WHOLE

NAME = "N" * 32
PASSWORD = "s3cret"


class Clock:
    """The fake clock, and a sleep that only moves it; at stop_at the
    subscription is stopped, as the server's end stops it."""

    def __init__(self):
        self.now = 0.0
        self.stop_at = None
        self.subscription = None

    def __call__(self):
        return self.now

    def passes(self, seconds):
        self.now += seconds
        if self.stop_at is not None and self.now >= self.stop_at:
            self.subscription.stop()

    async def sleep(self, seconds):
        self.passes(seconds)


class FakeRedis:
    """redislink.Link as a subscription uses it: each client() a connection
    of its own, refused while down() says so; the messages on the channel
    come at their times to whoever is subscribed then."""

    shown = "redis://127.0.0.1:6379"

    def __init__(self, clock, messages=(), down=lambda now: False):
        self.clock = clock
        self.messages = sorted(messages)   # (time, data)
        self.down = down
        self.connections = []              # each: [when it subscribed, when it closed]
        self.published = []                # (time, channel, data)

    def client(self):
        return FakeConnection(self)


class FakeConnection:
    def __init__(self, redis):
        self.redis = redis
        self.since = None

    def pubsub(self):
        return self

    async def subscribe(self, channel):
        if self.redis.down(self.redis.clock()):
            raise ConnectionRefusedError("refused")
        self.since = self.redis.clock()
        self.redis.connections.append([self.since, None])

    async def get_message(self, ignore_subscribe_messages, timeout):
        clock, queue = self.redis.clock, self.redis.messages
        while queue and queue[0][0] < self.since:
            queue.pop(0)                   # before this connection subscribed: not for it
        if queue and queue[0][0] <= clock() + timeout:
            at, data = queue.pop(0)
            clock.passes(max(0.0, at - clock()))
            return {"type": "message", "data": data}
        clock.passes(timeout)
        if self.redis.down(clock()):
            raise ConnectionResetError("lost")
        return None

    async def publish(self, channel, data):
        self.redis.published.append((self.redis.clock(), channel, data))

    async def close(self):
        if self.since is not None:
            self.redis.connections[-1][1] = self.redis.clock()


def whole(version, text="x"):
    return redislink.message(WHOLE, version, version, b'["stdout","%s"]' % text.encode())


def piece(first, last, text="y"):
    return redislink.message(PIECE, first, last, b'["stdout","%s"]' % text.encode())


def following(seconds, messages=(), down=lambda now: False):
    """A relay following a fake Redis for seconds of the fake clock: the
    relay, its Redis, its log, and the ends it asked for."""
    clock = Clock()
    redis = FakeRedis(clock, messages, down)
    r = relay.Relay(redislink.Channel(redis, NAME), clock, clock.sleep)
    log = Log()
    r.make_stream(None, log)
    ends = []

    async def finish(code, reason):
        ends.append(reason)

    async def go():
        clock.stop_at, clock.subscription = seconds, r.following
        r.start(finish)
        while not r.following.stopped or len(asyncio.all_tasks()) > 1:
            await asyncio.sleep(0)
    asyncio.run(go())
    return r, redis, log, ends


class RelayFollows(unittest.TestCase):
    def test_asks_until_the_screen_whole_then_takes_pieces_in_order(self):
        r, redis, log, ends = following(3.5, [(2.5, whole(7)), (2.7, piece(8, 9)), (3.0, b"junk"),
                                             (3.2, redislink.message(END, 9, 9, b"ended"))])
        asks = [t for t, channel, data in redis.published]
        self.assertTrue(all(channel == redislink.channels(NAME)[1] and data == ASK
                            for _, channel, data in redis.published))
        self.assertEqual(asks, [0.0, 2.0], "one ask at once, another after ASK_AGAIN, none once it came")
        self.assertEqual((r.place.version, r.place.in_place), (9, True))
        self.assertEqual(r.stream.version, 2, "the screen whole and the piece that follows it, into the stream")
        self.assertEqual(ends, [lifetime.ENDED])
        self.assertEqual(log.lines, [])

    def test_a_silent_connection_is_made_anew_and_a_lively_one_kept(self):
        _, redis, _, _ = following(FRESH_AFTER * 3 + 1)
        self.assertGreaterEqual(len(redis.connections), 3)
        for (since, closed), (after, _) in zip(redis.connections, redis.connections[1:]):
            self.assertAlmostEqual(closed - since, FRESH_AFTER + 1, delta=1.0)
            self.assertEqual(after - closed, RETRY_AFTER)
        every_second = [(t + 0.5, whole(t + 1)) for t in range(int(FRESH_AFTER) * 3)]
        r, redis, _, _ = following(FRESH_AFTER * 3, every_second)
        self.assertEqual(len(redis.connections), 1)
        self.assertTrue(r.place.in_place)

    def test_redis_gone_and_back_said_once_each_way_and_to_the_pages(self):
        def down(now):
            return 3.0 <= now < 8.0
        r, redis, log, _ = following(12.0, [(1.0, whole(1)), (9.5, whole(5))], down)
        self.assertEqual(log.lines, [f"lost Redis at {FakeRedis.shown}: lost; trying again every second",
                                     f"Redis at {FakeRedis.shown} is back"])
        self.assertEqual(redis.connections[-1][0], 8.0, "tried again every second until it was back")
        self.assertEqual(r.place.version, 5, "caught up by the screen whole after the gap")
        self.assertTrue(r.place.in_place)
        self.assertIsNone(r.stream.words, "live again")
        r, _, log, _ = following(3.0, down=lambda now: True)
        self.assertEqual(log.lines, [f"cannot reach Redis at {FakeRedis.shown}: refused; trying again every second"])
        self.assertEqual(r.stream.words, (relay.LOST, "connecting"))


class SubscriptionEnds(unittest.TestCase):
    def test_an_end_while_connecting_closes_the_connection_within_the_loop(self):
        """Stopped while Redis has not answered yet (connecting, or checking
        the password), the loop ends at once and closes what it holds before
        the server's loop stops: nothing is left to a loop that is gone."""
        closed = []

        class Hanging:
            def pubsub(self):
                return self

            async def subscribe(self, channel):
                await asyncio.Event().wait()      # Redis never answers

            async def close(self):
                closed.append(True)

        class Link:
            def client(self):
                return Hanging()

        async def go():
            sub = redislink.Subscription(Link(), "c", redislink.Subscriber())
            task = asyncio.get_running_loop().create_task(sub.run())
            await asyncio.sleep(0)                # the loop waits in subscribe
            await sub.end()
            return task.done(), len(asyncio.all_tasks())

        self.assertEqual(asyncio.run(go()), (True, 1))
        self.assertEqual(closed, [True])


class PublisherHears(unittest.TestCase):
    def test_the_relays_asks_on_the_same_loop(self):
        p = publish.Publisher(None, redislink.Channel(redislink.Link("redis://127.0.0.1"), NAME), Log())
        self.assertEqual(p.asks.channel, redislink.channels(NAME)[1])
        for messages, asked in (([(0.5, ASK), (0.6, b"other")], True), ([(0.5, b"other")], False)):
            clock = Clock()
            redis = FakeRedis(clock, messages)
            p.asked = False
            clock.stop_at, clock.subscription = FRESH_AFTER + 3, redislink.Subscription(
                redis, p.asks.channel, p, clock, clock.sleep)
            asyncio.run(clock.subscription.run())
            self.assertEqual(p.asked, asked)
            self.assertEqual(len(redis.connections), 2, "a new connection after FRESH_AFTER without a message")


class Serves(unittest.TestCase):
    """Each upstream in a real server: what answers, and its own lines."""

    def test_each_configuration_serves_its_pages(self):
        link = redislink.Link(f"redis://u:{PASSWORD}@127.0.0.1")
        cases = [
            ("host", lambda: lifetime.Party("/bin/true", FakeClients()), {"play": 200, "watch": 200},
             ["play", "watch"], False),
            ("host --redis", lambda: lifetime.Party("/bin/true", FakeClients(), redislink.Channel(link, NAME)),
             {"play": 200, "watch": 200}, ["play", "watch", "relay"], True),
            ("relay", lambda: relay.Relay(redislink.Channel(link, NAME)), {"play": 404, "watch": 200},
             ["watch"], False),
        ]
        for what, make, answers, lines, publishes in cases:
            with self.subTest(what):
                got, upstream, server = asyncio.run(self.served(make, answers))
                self.assertEqual(got, answers)
                announced = upstream.announcement(server.urls).splitlines()
                self.assertEqual([line.split(":")[0] for line in announced], lines)
                if "relay" in lines:
                    self.assertEqual(announced[-1], f"relay: {NAME}")
                self.assertEqual(isinstance(upstream, lifetime.Party) and upstream.publisher is not None, publishes)
                secret = upstream.secret_words()
                self.assertEqual(PASSWORD in secret and NAME in secret, what != "host")

    async def served(self, make, answers):
        upstream = make()
        args = argparse.Namespace(max_watchers=4, address="127.0.0.1", port=0, host=None, tls=None,
                                  listen="127.0.0.1:0")
        server = lifetime.Server(args, upstream, checks.Secrets())
        sockets = server.listen()
        server.http = connections.Bounded(server.application())
        server.http.add_sockets(sockets)
        client = tornado.httpclient.AsyncHTTPClient()
        got = {}
        try:
            for kind in answers:
                for path in (f"/{kind}/{server.secrets.text[kind]}", f"/{kind}/{server.secrets.text[kind]}/ws"):
                    r = await client.fetch(f"{server.origin}{path}", raise_error=False)
                    if path.endswith("/ws"):    # a socket that is served refuses a plain GET otherwise
                        self.assertEqual(r.code == 404, answers[kind] == 404, path)
                    else:
                        got[kind] = r.code
        finally:
            server.http.stop()
        return got, upstream, server


if __name__ == "__main__":
    unittest.main()
