"""A relay of a party's watchers' stream (vorkanz-party relay), on any machine, with no party there:
it follows the stream that the host's web server publishes to Redis and serves watch pages from
it, with a watch link and a secret of its own, the host's page, checks, fan-out and catching up;
it has no play link and sends nothing back but asks for the screen whole.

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

import command  # noqa: E402
import fanout  # noqa: E402
import redislink  # noqa: E402
from command import PROG, Refusal  # noqa: E402
from facts import PARTY  # noqa: E402
from lifetime import Server  # noqa: E402
from pagesocket import ENDED, STOPPED  # noqa: E402
from server import serve  # noqa: E402
from watch import Feed, WatchSocket, WatchStream  # noqa: E402

USAGE = ("usage: vorkanz-party relay --redis URL | --redis-file FILE --channel-file FILE [--listen ADDR:PORT] "
         "[--host NAME] [--cert FILE --key FILE] [--max-watchers N]")
MAX_CHANNEL_FILE = 4096      # bytes read from --channel-file
ASK_AGAIN = 1.0              # seconds between two asks for the screen whole while it has not come
SILENT = 5.0                 # seconds without a message from the host before the pages are told
FRESH_AFTER = 10.0           # seconds without one before the relay connects to Redis anew
RETRY_AFTER = 1.0            # seconds between two tries to reach a Redis that is gone

RELAY_STOPPED = "The relay has stopped; the party goes on."
HOST_STOPPED = "The party's web server has stopped; this relay has nothing more to show."
WAITING = "Waiting for the party's screen..."
LOST = "The relay has lost its link to the party's stream; it catches up once the link is back."
QUIET = "Nothing comes from the party's web server; waiting for it."
LIVE = PARTY["watching"]
STATE = PARTY["message_state"]



def parse_args(argv):
    p = command.Arguments(prog=f"{PROG} relay", add_help=False, allow_abbrev=False)
    p.add_argument("--redis")
    p.add_argument("--redis-file")
    p.add_argument("--channel", dest="channel_given")
    p.add_argument("--channel-file")
    p.add_argument("--listen", default=f"127.0.0.1:{command.DEFAULT_PORT}")
    p.add_argument("--host")
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--max-watchers", default=str(command.DEFAULT_WATCHERS))
    args, rest = p.parse_known_args(argv)
    if rest:
        raise Refusal(f'unknown argument "{rest[0]}"; {USAGE}', 2)
    if args.channel_given is not None:
        raise Refusal("the channel's name on the command line shows in every account's ps: put it on the first "
                      "line of a file that only you can read and give --channel-file FILE (- reads standard input)", 2)
    if args.channel_file is None:
        raise Refusal("give --channel-file FILE, a file whose first line is the name from the host's \"relay:\" "
                      f"line (- reads standard input); {USAGE}", 2)
    where = "standard input" if args.channel_file == "-" else args.channel_file
    args.channel = redislink.check_name(command.first_line(args.channel_file, MAX_CHANNEL_FILE), where)
    args.redis = redislink.Link.given(args.redis, args.redis_file, required=True)
    args.party = args.socket = None          # no party here
    args.address, args.port = command.parse_listen(args.listen)
    if args.host is not None:
        command.check_host_name(args.host)
    args.max_watchers = command.parse_watchers(args.max_watchers)
    args.tls = command.tls_context(args.cert, args.key)
    return args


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


class Relay(Server):
    """The relay's web server: the host's, with watch pages only, fed from
    Redis, finishing when the host says that the party has ended."""

    page_kinds = (WatchSocket,)
    log_name = "relay"

    def __init__(self, args, **kwargs):
        super().__init__(args, **kwargs)
        self.link = args.redis
        self.channel, self.ask_channel = redislink.channels(args.channel)
        self.place = redislink.Place()
        self.asked_at = None
        self.heard_at = time.monotonic()
        self.up = None         # whether Redis is reached: None until it is known

    def make_stream(self):
        return RelayStream(self.client_gone, self.log)

    def secret_words(self):
        return [*super().secret_words(), self.args.channel, *self.link.secrets()]

    def announcement(self):
        return f"watch: {self.urls['watch']}\n"

    def run(self):
        warning = self.link.warning()
        if warning:
            print(f"{PROG}: warning: {warning}", file=sys.stderr, flush=True)
        tornado.ioloop.IOLoop.current().add_callback(self.follow)
        return super().run()

    async def look(self):
        """No party here to look at: the host's silence, told to the pages."""
        if self.up and time.monotonic() - self.heard_at > SILENT:
            self.watch_stream.say(QUIET, "connecting")

    async def party_running(self):
        return True

    async def follow(self):
        """Subscribes, asks for the screen whole, and takes the host's
        messages; while Redis is gone, tries again every second."""
        while not self.stopping:
            client = None
            try:
                client = self.link.client()
                pubsub = client.pubsub()
                await pubsub.subscribe(self.channel)
                if self.up is not True:
                    if self.up is False:
                        self.log.info("Redis at %s is back", self.link.shown)
                    self.up = True
                self.place.lost()
                self.heard_at = time.monotonic()
                await self.ask(client)
                while not self.stopping:
                    m = await pubsub.get_message(ignore_subscribe_messages=True, timeout=1.0)
                    if m is not None and m.get("type") == "message":
                        self.heard_at = time.monotonic()
                        self.receive(m.get("data"))
                    if not self.place.in_place and time.monotonic() - self.asked_at > ASK_AGAIN:
                        await self.ask(client)
                    if time.monotonic() - self.heard_at > FRESH_AFTER:
                        break          # a connection that may be dead without a word: a new one
            except redislink.errors() as e:
                if self.up is not False:
                    self.log.warning("%s Redis at %s: %s; trying again every second",
                                     "lost" if self.up else "cannot reach", self.link.shown, e)
                self.up = False
                self.place.lost()
                self.watch_stream.say(LOST, "connecting")
            finally:
                if client is not None:
                    await redislink.close(client)
            await asyncio.sleep(RETRY_AFTER)

    async def ask(self, client):
        self.asked_at = time.monotonic()
        await client.publish(self.ask_channel, redislink.ASK)

    def receive(self, data):
        """One message from the host: a piece that follows what the pages
        have goes to them; after a gap, pieces wait for the screen whole."""
        message = redislink.parse(data)
        if message is None:
            return
        kind, first, last, payload = message
        stream = self.watch_stream
        if kind in (redislink.PIECE, redislink.WHOLE):
            if self.place.follows(kind, first, last) and not stream.feed_message(payload):
                self.place.lost()              # not one of the host's: the next screen whole catches up
            if self.place.in_place:
                stream.say(None, "live")
        elif kind == redislink.END and payload in redislink.END_KINDS:
            reason = ENDED if payload == redislink.END_KINDS[0] else HOST_STOPPED
            tornado.ioloop.IOLoop.current().spawn_callback(self.finish, 1000, reason)

    async def finish(self, code, reason):
        await super().finish(code, RELAY_STOPPED if reason == STOPPED else reason)


def main(argv):
    return serve(argv, parse_args, Relay, "the relay")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
