"""The host's publishing to Redis (vorkanz-party web --redis): the watchers' stream once, for relays
on any machine, on a channel named by a secret of this start; the screen whole every second and
whenever a relay asks; never in the players' way (a bounded queue, dropped when Redis is slow or
gone, said once in the log)."""
import asyncio
import collections
import time

import tornado.ioloop

import redislink
from pagesocket import ENDED
from redislink import RETRY_AFTER

MAX_QUEUED = 256 * 1024      # bytes of messages waiting for Redis; past this they are dropped
WHOLE_EVERY = 1.0            # seconds between two screens whole on the channel
ASKED_GAP = 0.1              # seconds at least between two screens whole that relays asked for
END_WAIT = 2.0               # seconds the end waits to be published
COMEBACK = 1.0               # seconds before the shared client is started again after it left
CATCH_UP = 0.5               # seconds a wanted screen whole waits for the pieces to catch up, at most


class PublisherSeat:
    """The publisher's seat in the watchers' stream (watch.Seat): the stream
    gives it every piece of output as it gives a page's seat, with the
    versions of the screen model that the piece brings, and asks nothing
    of a connection."""

    __slots__ = ("publisher",)

    def __init__(self, publisher):
        self.publisher = publisher

    def pump(self, now, piece=None):
        self.publisher.offer(piece)

    def client_left(self):
        self.publisher.client_left()


class Publisher(redislink.Subscriber):
    """The stream's messages to Redis, from a seat of its own in the
    watchers' stream. Holding the seat keeps the shared client of the party
    running while the server publishes, with or without a watch page here:
    like a terminal's watch, it keeps the party from ending by its grace
    period.

    Every message names the model's versions it brings, so that a relay
    knows whether it follows what its pages show. A screen whole that is
    not due at once (the one of every second, an asked one) waits until the
    pieces given to the publisher have caught up with the model, so that it
    shows what they show, and the relays that are in place pass it over.
    It hears the relays' asks through a subscription of its own."""

    def __init__(self, stream, channel, log):
        self.stream = stream   # the watchers' stream (watch.WatchStream)
        self.link = channel.link
        self.log = log
        self.channel = channel.stream
        self.asks = redislink.Subscription(self.link, channel.ask, self)
        self.queue = collections.deque()
        self.queued = 0
        self.upto = -1         # the model's version that the pieces given so far bring it to
        self.whole_due = True  # the next message is the screen whole, at once
        self.wanted_at = None  # since when a screen whole is wanted once the pieces catch up
        self.asked = False
        self.last_asked = 0.0
        self.up = None         # whether Redis takes what is published: None until it is known
        self.dropping = False
        self.wake = asyncio.Event()
        self.seat = None
        self.ending = False
        self.ended = asyncio.Event()
        self.publishing = None # the task that publishes, once it runs

    # From the stream, through the seat.
    def offer(self, piece):
        """A piece of output (None: only a look). One that follows what was
        given goes to Redis; one that reaches back before it (the stream's
        model was fed anew) makes the screen whole due."""
        if piece is not None and piece.last > self.upto:
            if piece.first == self.upto + 1:
                self.upto = piece.last
                if self.up and not self.whole_due:
                    self.put(redislink.message(redislink.PIECE, piece.first, piece.last, piece.made()))
            else:
                self.whole_due = True
                self.wake.set()
        if self.wanted_at is not None:
            self.wake.set()

    def client_left(self):
        """The shared client has left the party, which goes on: a new one, soon."""
        if self.seat is not None:
            self.stream.leave(self.seat)
            self.seat = None
        if not self.ending:
            tornado.ioloop.IOLoop.current().call_later(COMEBACK, self.join_stream)

    def join_stream(self):
        """A seat in the stream, starting the shared client if no page has."""
        if self.seat is not None or self.ending:
            return
        try:
            self.seat = self.stream.sit(PublisherSeat(self))
        except Exception as e:  # pylint: disable=broad-except
            self.log.warning("could not start the watchers' client for publishing: %s", e)
            tornado.ioloop.IOLoop.current().call_later(COMEBACK, self.join_stream)
            return
        self.whole_due = True
        self.wake.set()

    # The queue to Redis.
    def put(self, data):
        if self.queued + len(data) > MAX_QUEUED:
            if not self.dropping:
                self.log.warning("Redis takes the stream too slowly: messages dropped, relays get the screen "
                                 "whole once it keeps up")
            self.dropping = True
            self.queue.clear()
            self.queued = 0
            self.whole_due = True
        else:
            self.queue.append(data)
            self.queued += len(data)
        self.wake.set()

    def put_whole(self):
        data, version = self.stream.whole()
        self.upto = max(self.upto, version)
        self.put(redislink.message(redislink.WHOLE, version, version, data))

    def want_whole(self, now):
        if self.wanted_at is None:
            self.wanted_at = now
        self.wake.set()

    def every_second(self):
        if self.up and self.seat is not None:
            self.want_whole(time.monotonic())

    def ask(self):
        self.asked = True
        self.wake.set()

    def batch(self):
        """What goes to Redis next: the screen whole first where it is due."""
        now = time.monotonic()
        if self.asked and now - self.last_asked >= ASKED_GAP:
            self.asked = False
            self.last_asked = now
            self.want_whole(now)
        if self.whole_due:
            self.whole_due = False
            self.dropping = False
            self.wanted_at = None
            self.queue.clear()
            self.queued = 0
            self.put_whole()
        elif self.wanted_at is not None and (self.stream.version == self.upto
                                             or now - self.wanted_at > CATCH_UP):
            self.wanted_at = None
            self.put_whole()
        out = list(self.queue)
        self.queue.clear()
        self.queued = 0
        return out

    async def publish(self):
        """Sends what is queued, in one round trip at a time; tries again
        every second while Redis is gone."""
        self.publishing = asyncio.current_task()
        client = None
        try:
            while True:
                try:
                    if client is None:
                        client = self.link.client(socket_timeout=3)
                        await client.ping()
                        if self.up is False:
                            self.log.info("publishing the watchers' stream to %s again", self.link.shown)
                        self.up = True
                        self.whole_due = True
                    batch = self.batch()
                    if batch:
                        pipe = client.pipeline(transaction=False)
                        for data in batch:
                            pipe.publish(self.channel, data)
                        await pipe.execute()
                    if self.ending and not self.queue:
                        self.ended.set()
                        return
                    if self.asked:
                        await asyncio.sleep(ASKED_GAP)
                    else:
                        await self.wake.wait()
                    self.wake.clear()
                except redislink.errors() as e:
                    if self.up is not False:
                        self.log.warning("cannot publish the watchers' stream to %s: %s; trying again every second",
                                         self.link.shown, e)
                    self.up = False
                    self.whole_due = True
                    self.queue.clear()
                    self.queued = 0
                    if client is not None:
                        await redislink.close(client)
                        client = None
                    if self.ending:
                        self.ended.set()
                        return
                    await asyncio.sleep(RETRY_AFTER)
        finally:
            if client is not None:
                await redislink.close(client)

    def heard(self, data):
        """On the ask channel: a relay wants the screen whole."""
        if data == redislink.ASK:
            self.ask()

    def start(self):
        self.join_stream()
        loop = tornado.ioloop.IOLoop.current()
        loop.spawn_callback(self.publish)
        loop.spawn_callback(self.asks.run)
        tornado.ioloop.PeriodicCallback(self.every_second, WHOLE_EVERY * 1000).start()

    async def finish(self, reason):
        """The end on the channel, so that the relays end too."""
        self.ending = True
        self.asks.stop()
        if self.up:
            kind = redislink.END_KINDS[0] if reason == ENDED else redislink.END_KINDS[1]
            self.put(redislink.message(redislink.END, max(0, self.upto), max(0, self.upto), kind))
        else:
            self.ended.set()
        self.wake.set()
        try:
            await asyncio.wait_for(self.ended.wait(), END_WAIT)
        except asyncio.TimeoutError:
            pass
        # Whatever still holds a connection (a Redis that is slow or gone) is
        # cut short, so that it is closed while the server's loop still runs.
        await self.asks.end()
        task = self.publishing
        if task is not None and not task.done():
            task.cancel()
            await asyncio.wait({task}, timeout=redislink.ENDED_WITHIN)
