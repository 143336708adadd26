"""What every page's WebSocket shares, play or watch: the checks before the handshake, the limit
of pages at a time after it, the guards on what a page sends (within a budget per turn of the
loop, at most what a person could send), the sign of life every few seconds, output that waits
for the page, and the page's end with a reason in words, its place given back however it ends.
play.py and watch.py add what is their kind's own."""
import asyncio
import json
import socket
import time

import tornado.ioloop
import tornado.websocket
from terminado.websocket import TermSocket

from checks import CLOSE, TAKE, MessageGuard, limit_words, origin_ok, read_keys
from handlers import Checked

MAX_MESSAGE = 64 * 1024      # larger frames close the page's connection (tornado)
# The frames of one page read in one turn of the server's loop: tornado reads
# what a connection has buffered without yielding, so the page yields after
# this many, and while it floods it waits a little before each frame.
FRAMES_PER_TURN = 8
FLOOD_PAUSE = 0.001
# Output to a page: reading its pseudo-terminal stops while more than HIGH
# bytes wait in the server for its connection, and goes on below LOW; a
# page held up for DROP_AFTER seconds on end is dropped.
HIGH_WATER = 64 * 1024
LOW_WATER = 16 * 1024
DROP_AFTER = 10.0
# A page that has been sent nothing for ALIVE_AFTER seconds is sent ["alive"],
# so that it can tell a dead line from a still screen.
ALIVE_AFTER = 2.0
ALIVE = json.dumps(["alive"])

STOPPED = "The web server has stopped; the party goes on."
ENDED = "The party has ended."
LEFT = "This page's client has left the party; reload the page to come back."
DROPPED = "This page fell too far behind the game and was dropped; reload it to come back."
FLOODED = "This page sent more than a person could type and was closed; reload it to come back."
WRONG_ORIGIN_BODY = "This server takes connections only from its own pages.\n"


class GuardedProtocol(tornado.websocket.WebSocketProtocol13):
    """tornado's WebSocket protocol, asking its page before each frame it
    reads (of every kind), so that the page can yield to the loop."""

    async def _receive_frame(self):
        await self.handler.before_frame()
        await super()._receive_frame()


class PageSocket(Checked, TermSocket):
    """One page's WebSocket: terminado's terminal socket, with the checks
    before the handshake, the limits after it, the guards on input and
    output that waits for the page. A kind of page sets kind and
    send_buffer and may override on_keys, on_pty_read and the class's
    setup and tend_all (once per server, and at each of its tending turns);
    what it sends goes through send_encoded (or send_json_message), which
    keeps the count of bytes on their way and the time of the last send."""

    kind = None
    send_buffer = 64 * 1024  # the kernel's send buffer of its connection (Linux doubles it)

    @classmethod
    def setup(cls, server):
        """Once when the server starts, before any page."""

    @classmethod
    def tend_all(cls, server, now):
        """At each of the server's tending turns."""

    def initialize(self, server):  # pylint: disable=arguments-differ
        Checked.initialize(self, server)
        TermSocket.initialize(self, term_manager=server.terms)
        self.counted = False
        self.ending = False
        self.pending = 0       # bytes given to tornado, not yet taken by the connection
        self.held_since = None
        self.sent_at = time.monotonic()
        self.guard = MessageGuard(time.monotonic())
        self.frame_verdict = TAKE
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
        protocol = super().get_websocket_protocol()
        if type(protocol) is tornado.websocket.WebSocketProtocol13:  # pylint: disable=unidiomatic-typecheck
            return GuardedProtocol(self, False, protocol.params)
        return protocol

    def places(self):
        return self.server.limits[self.kind]

    def open(self, *args):  # pylint: disable=arguments-differ
        if self.server.stopping:
            self.close(1001, STOPPED)
            return
        taken = self.claim()
        if taken is None:
            if self.server.count[self.kind] >= self.places():
                self.server.log.info("a %s page was refused: all %d places taken", self.kind, self.places())
                self.close(1013, limit_words(self.kind, self.places()))
                return
            self.server.count[self.kind] += 1
        self.counted = True
        self.server.pages.add(self)
        self.ws_connection.stream.socket.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, self.send_buffer)
        if taken is not None:
            self.terminal = taken
        else:
            try:
                self.terminal = self.term_manager.get_terminal(self.kind)
            except Exception as e:  # pylint: disable=broad-except
                self.server.log.warning("could not start a %s client: %s", self.kind, e)
                self.end(1011, "The server could not start a client of the party.")
                return
        self.terminal.clients.append(self)
        self.server.log.info("a %s page %s (%d of %d)", self.kind, "came back" if taken is not None else "came",
                             self.server.count[self.kind], self.places())
        self.send_json_message(["setup", {"kind": self.kind, **self.setup_extra(taken is not None)}])

    def claim(self):
        """A client (and its place) that this page takes back instead of a
        new one, or None: none, unless its kind holds clients."""
        return None

    def setup_extra(self, resumed):
        """What else the page's first message tells it."""
        return {}

    def hold(self):
        """On a close the page did not ask for: whether its kind keeps its
        client and place for it to come back to (then no longer this page's)."""
        return False

    @classmethod
    def finish_all(cls, server):
        """When the server finishes: ends whatever its kind holds."""

    async def before_frame(self):
        """Before each frame the page's connection reads: counts it, and
        gives the loop its turn every few frames, and before every frame of
        a page that sends beyond the rate."""
        self.frame_verdict = self.guard.take(time.monotonic(), 1, 0)
        if self.frame_verdict == CLOSE:
            self.flooded()
        self.turn_frames += 1
        if self.frame_verdict != TAKE:
            self.turn_frames = 0
            await asyncio.sleep(FLOOD_PAUSE)
        elif self.turn_frames >= FRAMES_PER_TURN:
            self.turn_frames = 0
            await asyncio.sleep(0)

    def on_message(self, message):
        verdict = self.guard.take(time.monotonic(), 0, len(message))
        if verdict == CLOSE:
            self.flooded()
        if self.frame_verdict != TAKE or verdict != TAKE or self.ending or self.terminal is None:
            return
        keys = read_keys(message)
        if keys is not None:
            self.on_keys(keys)

    def on_ping(self, data):
        if self.frame_verdict == CLOSE:
            self.flooded()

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

    def on_pty_read(self, text):
        self.send_json_message(["stdout", text])
        if self.pending > HIGH_WATER and self.held_since is None and self.terminal is not None:
            self.held_since = time.monotonic()
            self.term_manager.hold(self.terminal, True)

    def on_sent(self, size):
        self.pending -= size
        if self.held_since is not None and self.pending < LOW_WATER:
            self.held_since = None
            if self.terminal is not None:
                self.term_manager.hold(self.terminal, False)

    def on_pty_died(self):
        self.terminal = None
        if not self.ending:
            tornado.ioloop.IOLoop.current().spawn_callback(self.server.client_gone, [self])

    def end(self, code, reason, abort_after=None):
        """Closes the page with the reason in words, ends its client and gives
        its place back; a page that does not answer the close within
        abort_after seconds has its connection cut."""
        if self.ending:
            return
        self.ending = True
        stream = self.ws_connection.stream if self.ws_connection else None   # gone once closed
        try:
            self.close(code, reason)
        except tornado.websocket.WebSocketClosedError:
            pass
        self.leave()
        if abort_after is not None and stream is not None:
            tornado.ioloop.IOLoop.current().call_later(abort_after, stream.close)

    def tend(self, now):
        """Drops the page if it has been held up too long; tells it the line
        is alive if it has been sent nothing for a while."""
        if self.ending:
            return
        if self.held_since is not None and now - self.held_since > DROP_AFTER:
            self.server.log.info("a %s page was dropped: it took nothing for %.0f s", self.kind, DROP_AFTER)
            self.end(1008, DROPPED, abort_after=1)
        elif now - self.sent_at >= ALIVE_AFTER and self.ws_connection is not None:
            self.send_encoded(ALIVE)

    def leave(self):
        """Gives the page's place back and ends its client, once."""
        if self.counted:
            self.counted = False
            self.server.count[self.kind] -= 1
            self.server.log.info("a %s page left (%d of %d)", self.kind, self.server.count[self.kind],
                                 self.places())
        if self.terminal is not None:
            self.term_manager.retire(self.terminal)
            self.terminal = None

    def on_close(self):
        closed_by_server = self.ending
        self.ending = True
        self.server.pages.discard(self)
        if not closed_by_server and not self.server.stopping and self.hold():
            return
        self.leave()
