"""What every page's WebSocket shares, play or watch: the checks before the handshake, the limit
of pages at a time after it, the guards on what a page sends, output that waits for the page,
and the page's end with a reason in words. play.py and watch.py add what is their kind's own."""
import json
import socket
import time

import tornado.ioloop
import tornado.websocket
from terminado.websocket import TermSocket

from checks import limit_words, origin_ok
from handlers import Checked

# Input from a page: a message is a few keys, a paste a few dozen.
MAX_MESSAGE = 64 * 1024      # larger frames close the page's connection (tornado)
MAX_INPUT = 4096             # a longer input message is dropped whole
# Output to a page: reading its pseudo-terminal stops while more than HIGH
# bytes wait in the server for its connection, and goes on below LOW; a
# page held up for DROP_AFTER seconds on end is dropped.
HIGH_WATER = 64 * 1024
LOW_WATER = 16 * 1024
DROP_AFTER = 10.0

STOPPED = "The web server has stopped; the party goes on."
ENDED = "The party has ended."
LEFT = "This page's client has left the party; reload the page to come back."
DROPPED = "This page fell too far behind the game and was dropped; reload it to come back."


class PageSocket(Checked, TermSocket):
    """One page's WebSocket: terminado's terminal socket, with the checks
    before the handshake, the limits after it, the guards on input and
    output that waits for the page. A kind of page sets kind and
    send_buffer and may override on_keys, on_pty_read and the class's
    setup and tend_all (once per server, and at each of its tending turns)."""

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

    async def get(self, kind, secret):  # pylint: disable=arguments-differ
        if kind != self.kind or not self.server.secrets.ok(kind, secret):
            self.send_error(404)
            return
        if not origin_ok(self.request.headers.get("Origin"), self.server.origin):
            self.send_error(403)
            return
        await tornado.websocket.WebSocketHandler.get(self, kind, secret)

    def check_origin(self, origin):
        return origin_ok(origin, self.server.origin)

    def places(self):
        return self.server.limits[self.kind]

    def open(self, *args):  # pylint: disable=arguments-differ
        if self.server.stopping:
            self.close(1001, STOPPED)
            return
        if self.server.count[self.kind] >= self.places():
            self.server.log.info("a %s page was refused: all %d places taken", self.kind, self.places())
            self.close(1013, limit_words(self.kind, self.places()))
            return
        self.server.count[self.kind] += 1
        self.counted = True
        self.server.pages.add(self)
        self.ws_connection.stream.socket.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, self.send_buffer)
        try:
            self.terminal = self.term_manager.get_terminal(self.kind)
        except Exception as e:  # pylint: disable=broad-except
            self.server.log.warning("could not start a %s client: %s", self.kind, e)
            self.close(1011, "The server could not start a client of the party.")
            return
        self.terminal.clients.append(self)
        self.server.log.info("a %s page came (%d of %d)", self.kind, self.server.count[self.kind],
                             self.places())
        self.send_json_message(["setup", {"kind": self.kind}])

    def on_message(self, message):
        if self.terminal is None or len(message) > MAX_INPUT:
            return
        try:
            command = json.loads(message)
        except ValueError:
            return
        # ["stdin", keys] is all a page may send; a resize asks for nothing.
        if not (isinstance(command, list) and len(command) == 2 and command[0] == "stdin"
                and isinstance(command[1], str)):
            return
        self.on_keys(command[1])

    def on_keys(self, text):
        """What the page typed: nothing, unless its kind takes keys."""

    def send_json_message(self, content, answers=0):
        """Sends one message, counting its bytes until the connection has taken
        them; then answers the status requests in it, if any."""
        message = json.dumps(content)
        try:
            sent = self.write_message(message)
        except tornado.websocket.WebSocketClosedError:
            return
        size = len(message)    # json.dumps gives ASCII: one byte a character
        self.pending += size
        sent.add_done_callback(lambda f: self.on_sent(f, size, answers))

    def on_pty_read(self, text):
        self.send_output(text)

    def send_output(self, text, answers=0):
        self.send_json_message(["stdout", text], answers)
        if self.pending > HIGH_WATER and self.held_since is None and self.terminal is not None:
            self.held_since = time.monotonic()
            self.term_manager.hold(self.terminal, True)

    def on_sent(self, future, size, answers=0):
        failed = future.cancelled() or future.exception() is not None
        self.pending -= size
        if answers and not failed and self.terminal is not None:
            self.term_manager.write(self.terminal, self.server.status_answer * answers)
        if self.held_since is not None and self.pending < LOW_WATER:
            self.held_since = None
            if self.terminal is not None:
                self.term_manager.hold(self.terminal, False)

    def on_pty_died(self):
        self.terminal = None
        if not self.ending:
            tornado.ioloop.IOLoop.current().spawn_callback(self.server.client_gone, self)

    def end(self, code, reason):
        """Closes the page with the reason in words, then ends its client."""
        if self.ending:
            return
        self.ending = True
        try:
            self.close(code, reason)
        except tornado.websocket.WebSocketClosedError:
            pass
        if self.terminal is not None:
            self.term_manager.retire(self.terminal)
            self.terminal = None

    def tend(self, now):
        """Drops the page if it has been held up too long."""
        if self.held_since is not None and now - self.held_since > DROP_AFTER and not self.ending:
            self.server.log.info("a %s page was dropped: it took nothing for %.0f s", self.kind, DROP_AFTER)
            self.end(1008, DROPPED)
            stream = self.ws_connection.stream if self.ws_connection else None
            if stream is not None:
                tornado.ioloop.IOLoop.current().call_later(1, stream.close)

    def on_close(self):
        self.server.pages.discard(self)
        if self.counted:
            self.counted = False
            self.server.count[self.kind] -= 1
            self.server.log.info("a %s page left (%d of %d)", self.kind, self.server.count[self.kind],
                                 self.places())
        self.ending = True
        if self.terminal is not None:
            self.term_manager.retire(self.terminal)
            self.terminal = None
