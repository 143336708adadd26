"""A relay of a party's watchers' stream (vorkanz-party relay), on any machine, with no party there:
it follows the stream that the host's web server publishes to Redis and serves watch pages from
it, with a watch link and a secret of its own, the host's page, checks, fan-out and catching up;
it has no play link and sends nothing back but asks for the screen whole. It is the web server
(lifetime.Server) with another upstream: Relay, which follows the host's stream (redislink.py's
Subscription) and serves watch pages only.

Started by "vorkanz-party relay", which has found an interpreter with tornado, ptyprocess,
pyte and redis:
  python3 relay.py --redis URL | --redis-file FILE  --channel-file FILE [--listen ADDR:PORT]
                   [--host NAME] [--cert FILE --key FILE] [--max-watchers N]
The channel's name, a secret like the links', comes from the first line of
a file (- for standard input), never from the command line, which every
account's ps shows.
"""
import asyncio
import json
import sys
import time

try:
    import tornado.web  # noqa: F401  (the check that the packages are there)
    import ptyprocess  # noqa: F401
    import redis.asyncio  # noqa: F401
except ImportError as missing:
    sys.exit(f"vorkanz-party: a relay needs Python's tornado, ptyprocess and Redis client (the Debian packages "
             f"python3-tornado, python3-ptyprocess and python3-redis): {missing}")

import tornado.ioloop  # noqa: E402

import fanout  # noqa: E402
import redislink  # noqa: E402
from command import parse_relay_args  # noqa: E402
from facts import PARTY  # noqa: E402
from lifetime import Upstream  # noqa: E402
from pagesocket import ENDED  # noqa: E402
from server import serve  # noqa: E402
from watch import Feed, WatchSocket, WatchStream  # noqa: E402

ASK_AGAIN = 1.0              # seconds between two asks for the screen whole while it has not come
SILENT = 5.0                 # seconds without a message from the host before the pages are told

RELAY_STOPPED = "The relay has stopped; the party goes on."
HOST_STOPPED = "The party's web server has stopped; this relay has nothing more to show."
WAITING = "Waiting for the party's screen..."
LOST = "The relay has lost its link to the party's stream; it catches up once the link is back."
QUIET = "Nothing comes from the party's web server; waiting for it."
LIVE = PARTY["watching"]
STATE = PARTY["message_state"]


class RelayStream(WatchStream):
    """The watchers' stream fed from Redis: no client of a party, the
    pieces from the host's messages; and the state of the link in words for
    every page while it is not live. Its seats are pages' (watch.PageSeat)."""

    def __init__(self, on_gone, log):
        super().__init__(Feed(), on_gone, log)
        self.words = (WAITING, "connecting")

    def sit(self, seat):
        super().sit(seat)
        tornado.ioloop.IOLoop.current().add_callback(self.tell, seat)
        return seat

    def tell(self, seat):
        if self.words is not None and seat in self.seats:
            seat.page.send_json_message([STATE, *self.words])

    def say(self, words, how):
        """The link's state, to every page (live: the page's own words)."""
        state = None if words is None else (words, how)
        if state == self.words:
            return
        self.words = state
        for seat in list(self.seats):
            seat.page.send_json_message([STATE, *(state or (LIVE, "live"))])

    def feed_message(self, payload):
        """A piece (or the screen whole) as the host's pages take it."""
        try:
            content = json.loads(payload)
        except ValueError:
            return False
        if not (isinstance(content, list) and 2 <= len(content) <= 3 and content[0] == fanout.OUTPUT
                and isinstance(content[1], str)):
            return False
        stamp = content[2] if len(content) == 3 and isinstance(content[2], (int, float)) else None
        self.output(content[1], stamp)
        return True


class Relay(Upstream, redislink.Subscriber):
    """A host's stream through Redis: watch pages only, their stream fed
    from the host's messages in order, the screen whole asked for after a
    gap; the server finishes when the host says that the party has ended
    or its web server has stopped."""

    log_name = "relay"
    stopped = RELAY_STOPPED

    def __init__(self, channel, clock=time.monotonic, sleep=asyncio.sleep):
        self.channel = channel   # redislink.Channel, the host's
        self.clock = clock
        self.following = redislink.Subscription(channel.link, channel.stream, self, clock, sleep)
        self.place = redislink.Place()
        self.asked_at = None
        self.up = None         # whether Redis is reached: None until it is known
        self.stream = None
        self.log = None
        self.finish = None

    def make_stream(self, on_gone, log):
        self.log = log
        self.stream = RelayStream(on_gone, log)
        return self.stream

    def pages(self, places, stream):
        return {"watch": (WatchSocket, dict(places=places, stream=stream))}

    def secret_words(self):
        return self.channel.secret_words()

    def announcement(self, urls):
        return f"watch: {urls['watch']}\n"

    def warning(self):
        return self.channel.link.warning()

    def start(self, finish):
        self.finish = finish
        tornado.ioloop.IOLoop.current().spawn_callback(self.following.run)

    async def alive(self):
        """No party here to look at: the host's silence, told to the pages."""
        if self.up and self.clock() - self.following.heard_at > SILENT:
            self.stream.say(QUIET, "connecting")
        return True

    async def stop(self, reason):
        await self.following.end()

    # What the subscription to the host's stream gives.
    async def subscribed(self, client):
        if self.up is not True:
            if self.up is False:
                self.log.info("Redis at %s is back", self.channel.link.shown)
            self.up = True
        self.place.lost()
        await self.ask(client)

    async def turn(self, client):
        if not self.place.in_place and self.clock() - self.asked_at > ASK_AGAIN:
            await self.ask(client)

    def lost(self, error):
        if self.up is not False:
            self.log.warning("%s Redis at %s: %s; trying again every second",
                             "lost" if self.up else "cannot reach", self.channel.link.shown, error)
        self.up = False
        self.place.lost()
        self.stream.say(LOST, "connecting")

    async def ask(self, client):
        self.asked_at = self.clock()
        await client.publish(self.channel.ask, redislink.ASK)

    def heard(self, data):
        """One message from the host: a piece that follows what the pages
        have goes to them; after a gap, pieces wait for the screen whole."""
        message = redislink.parse(data)
        if message is None:
            return
        kind, first, last, payload = message
        stream = self.stream
        if kind in (redislink.PIECE, redislink.WHOLE):
            if self.place.follows(kind, first, last) and not stream.feed_message(payload):
                self.place.lost()              # not one of the host's: the next screen whole catches up
            if self.place.in_place:
                stream.say(None, "live")
        elif kind == redislink.END and payload in redislink.END_KINDS:
            reason = ENDED if payload == redislink.END_KINDS[0] else HOST_STOPPED
            tornado.ioloop.IOLoop.current().spawn_callback(self.finish, 1000, reason)


def relay(args):
    return Relay(redislink.Channel(args.redis, args.channel))


def main(argv):
    return serve(argv, parse_relay_args, relay, "the relay")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
