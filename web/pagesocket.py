"""What every page's WebSocket shares, play or watch: the checks before the handshake, a place
after it (places.py's ticket, taken only by a page still there, given back on every path), the
guards on what a page sends (within a budget per turn of the loop, at most what a person could
send), the sign of life every few seconds, output that waits for the page, and the page's end
with a reason in words. play.py and watch.py add what is their kind's own."""
import asyncio
import json
import time

import tornado.ioloop
import tornado.websocket

import internals
from checks import ADMIT, CLOSE, MessageGuard, limit_words, origin_ok, read_keys
from facts import PARTY
from handlers import Checked

MAX_MESSAGE = 64 * 1024      # larger frames close the page's connection (tornado)
# The frames of one page read in one turn of the server's loop: tornado reads
# what a connection has buffered without yielding, so the page yields after
# this many, and while it floods it waits a little before each frame.
FRAMES_PER_TURN = 8
FLOOD_PAUSE = 0.001
# Output to a page: reading its pseudo-terminal stops while more than HIGH
# bytes wait in the server for its connection, and goes on below LOW; a
# page that takes nothing for DROP_AFTER seconds on end is dropped.
HIGH_WATER = 64 * 1024
LOW_WATER = 16 * 1024
DROP_AFTER = 10.0
# A page that has been sent nothing for ALIVE_AFTER seconds is sent a sign of life,
# so that it can tell a dead line from a still screen.
ALIVE_AFTER = 2.0
ALIVE = json.dumps([PARTY["message_alive"]])

STOPPED = "The web server has stopped; the party goes on."
ENDED = "The party has ended."
LEFT = "This page's client has left the party; reload the page to come back."
DROPPED = "This page fell too far behind the game and was dropped; reload it to come back."
FLOODED = "This page sent more than a person could type and was closed; reload it to come back."
WRONG_ORIGIN_BODY = "This server takes connections only from its own pages.\n"


class PageSocket(Checked, tornado.websocket.WebSocketHandler):
    """One page's WebSocket, with the checks before the handshake, its place
    after it, the guards on input, and output that waits for the page. A
    kind of page sets kind and send_buffer and gives what is its own:
    start (its client or seat), let_go (gives it up), and may override
    keep_for_return, setup_extra and on_keys; what it sends goes through
    send_encoded (or send_json_message), which keeps the count of bytes on
    their way and the time of the last send.

    Its life: on_close may come at any moment, before open, during a wait
    of open's, or after; gone says that it has. Nothing is taken for a page
    that has gone, and whatever it took is let go of once, by leave."""

    kind = None
    send_buffer = 64 * 1024  # the kernel's send buffer of its connection (Linux doubles it)

    def initialize(self, server, places):  # pylint: disable=arguments-differ
        Checked.initialize(self, server)
        self.places = places
        self.ticket = None     # its place, from open until it leaves
        self.gone = False      # its connection is over (on_close has run)
        self.ending = False    # the server has begun to close it
        self.heard = False     # a frame has come from it since open
        self.pending = 0       # bytes given to tornado, not yet taken by the connection
        self.paused_since = None   # when its client's reading was paused for it to catch up
        self.sent_at = time.monotonic()
        self.guard = MessageGuard(time.monotonic())
        self.frame_verdict = ADMIT
        self.turn_frames = 0

    async def get(self, kind, secret):  # pylint: disable=arguments-differ
        if kind != self.kind or not self.server.secrets.ok(kind, secret):
            self.no_such_page()
            return
        if not origin_ok(self.request.headers.get("Origin"), self.server.origin):
            self.refusal_body = WRONG_ORIGIN_BODY
            self.server.log.info("a WebSocket was refused: its Origin was not this server's page")
            self.send_error(403)
            return
        await tornado.websocket.WebSocketHandler.get(self, kind, secret)

    def check_origin(self, origin):
        return origin_ok(origin, self.server.origin)

    def get_websocket_protocol(self):
        return internals.guarded(self, super().get_websocket_protocol())

    def open(self, *args):  # pylint: disable=arguments-differ
        if self.still_there():
            self.begin()

    def still_there(self):
        """Whether the page may take anything now: not if it has gone (or is
        going: on_close comes), nor while the server stops."""
        if self.gone or not internals.set_send_buffer(self, self.send_buffer):
            return False
        if self.server.stopping:
            self.close(1001, STOPPED)
            return False
        return True

    def begin(self, waiting=None):
        """The page's place and what its kind gives it, once still_there has
        said so: a place of its own, or the one that comes with the waiting
        client that it takes back (resume.py's Waiting)."""
        if waiting is not None:
            self.ticket = waiting.ticket
        else:
            self.ticket = self.places.take(self.kind)
            if self.ticket is None:
                self.server.log.info("a %s page was refused: all %d places taken", self.kind,
                                     self.places.limits[self.kind])
                self.close(1013, limit_words(self.kind, self.places.limits[self.kind]))
                return
        self.server.pages.add(self)
        try:
            self.start(waiting)
        except Exception as e:  # pylint: disable=broad-except
            self.server.log.warning("could not start a %s client: %s", self.kind, e)
            self.end(1011, "The server could not start a client of the party.")
            return
        self.server.log.info("a %s page %s (%s)", self.kind, "came back" if waiting is not None else "came",
                             self.places.words(self.kind))
        self.send_json_message([PARTY["message_setup"], {"kind": self.kind, **self.setup_extra(waiting is not None)}])

    def start(self, waiting):
        """Takes what the kind gives a page (raises where it cannot)."""
        raise NotImplementedError

    def let_go(self):
        """Gives up what start took."""
        raise NotImplementedError

    def setup_extra(self, resumed):
        """What else the page's first message tells it."""
        return {}

    def keep_for_return(self, ticket):
        """On a close that the page did not ask for: whether its kind keeps
        what it has, and its place (ticket), for it to come back to."""
        return False

    async def before_frame(self):
        """Before each frame the page's connection reads: counts it, and
        gives the loop its turn every few frames, and before every frame of
        a page that sends beyond the rate."""
        self.frame_verdict = self.guard.admit(time.monotonic(), 1, 0)
        if self.frame_verdict == CLOSE:
            self.flooded()
        self.turn_frames += 1
        if self.frame_verdict != ADMIT:
            self.turn_frames = 0
            await asyncio.sleep(FLOOD_PAUSE)
        elif self.turn_frames >= FRAMES_PER_TURN:
            self.turn_frames = 0
            await asyncio.sleep(0)

    def on_message(self, message):
        self.heard = True
        verdict = self.guard.admit(time.monotonic(), 0, len(message))
        if verdict == CLOSE:
            self.flooded()
        if self.frame_verdict != ADMIT or verdict != ADMIT or self.ending or self.ticket is None:
            return
        keys = read_keys(message)
        if keys is not None:
            self.on_keys(keys)

    def on_ping(self, data):
        self.heard = True
        if self.frame_verdict == CLOSE:
            self.flooded()

    def on_pong(self, data):
        self.heard = True

    def flooded(self):
        if not self.ending:
            self.server.log.info("a %s page was closed: it sent more than a person could type", self.kind)
            self.end(1008, FLOODED, abort_after=1)

    def on_keys(self, text):
        """What the page typed: nothing, unless its kind takes keys."""

    def send_encoded(self, message):
        """Sends one message, already encoded, counting its bytes until the
        connection has taken them."""
        try:
            sent = self.write_message(message)
        except tornado.websocket.WebSocketClosedError:
            return
        self.sent_at = time.monotonic()
        size = len(message)    # json.dumps gives ASCII: one byte a character
        self.pending += size
        sent.add_done_callback(lambda f: self.on_sent(size))

    def send_json_message(self, content):
        self.send_encoded(json.dumps(content))

    def backlogged(self):
        """Whether more than HIGH_WATER bytes wait for the connection: the
        first time, from now on (until on_paused_sent says it has caught up)."""
        if self.pending > HIGH_WATER and self.paused_since is None:
            self.paused_since = time.monotonic()
            return True
        return False

    def on_sent(self, size):
        self.pending -= size
        if self.paused_since is not None and self.pending < LOW_WATER:
            self.paused_since = None
            self.caught_up()

    def caught_up(self):
        """The connection has taken what waited, after backlogged."""

    def end(self, code, reason, abort_after=None):
        """Closes the page with the reason in words and lets go of what it
        has; a page that does not answer the close within abort_after seconds
        has its connection cut."""
        if self.ending:
            return
        self.ending = True
        cut = internals.cutter(self)     # the handler forgets its connection once closed
        try:
            self.close(code, reason)
        except tornado.websocket.WebSocketClosedError:
            pass
        self.leave()
        if abort_after is not None:
            tornado.ioloop.IOLoop.current().call_later(abort_after, cut)

    def left(self):
        """Its client has left the party, which goes on."""
        self.end(1000, LEFT)

    def tend(self, now):
        """Drops the page if it has taken nothing for too long; tells it the line
        is alive if it has been sent nothing for a while."""
        if self.ending:
            return
        if self.paused_since is not None and now - self.paused_since > DROP_AFTER:
            self.server.log.info("a %s page was dropped: it took nothing for %.0f s", self.kind, DROP_AFTER)
            self.end(1008, DROPPED, abort_after=1)
        elif now - self.sent_at >= ALIVE_AFTER and not self.gone:
            self.send_encoded(ALIVE)

    def leave(self, keep=False):
        """Lets go of what the page has, once: kept for its return where keep
        and its kind say so (its place with it), else given up, and its place
        given back."""
        ticket, self.ticket = self.ticket, None
        if ticket is None:
            return
        if keep and self.keep_for_return(ticket):
            return
        self.let_go()
        ticket.give_back()
        self.server.log.info("a %s page left (%s)", self.kind, self.places.words(self.kind))

    def on_close(self):
        closed_by_server = self.ending
        self.gone = self.ending = True
        self.server.pages.discard(self)
        self.leave(keep=not closed_by_server and not self.server.stopping and self.close_code != 1000)
