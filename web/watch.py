"""Watch pages: one client of the party, a watch, shared by every watch page of this server
(started with the first page, ended with the last), its output made into a message once and
given to each page through an outbox of its own, the screen kept whole for pages that come late
or fall behind; whatever a watch page sends is dropped."""
import os
import time

import tornado.ioloop
import tornado.websocket

import fanout
from pagesocket import DROPPED, ENDED, LEFT, PageSocket
from screen import Model, unfinished

# Set (to anything) in the environment of a server under the watchers'
# benchmark: each output message then carries the time it was read, as a
# third element that the page does not look at.
STAMP_VARIABLE = "VORKANZ_WEB_STAMP_READS"


class Seat:
    """What a watch page's socket holds as its terminal: its place in the
    stream, its outbox, and itself as the one client (PageSocket's way)."""

    __slots__ = ("clients", "outbox", "stream")

    def __init__(self, stream, now):
        self.clients = []      # the page, once its socket has taken the seat
        self.outbox = fanout.Outbox(now)
        self.stream = stream

    def send(self, piece):
        try:
            return self.clients[0].write_message(piece).done
        except tornado.websocket.WebSocketClosedError:
            return lambda: True

    def pump(self, now, piece=None, read_at=None):
        box = self.outbox
        if piece is None:
            state = box.pump(now, self.send, self.stream.whole)
        else:
            state = box.put(piece, read_at, now, self.send, self.stream.whole)
        if state is not fanout.LIVE:
            self.stream.fell_behind(self, state)


class WatchStream:
    """The shared client and its watchers. A watch page's socket takes this
    for its terminal manager: get_terminal gives it a seat, retire takes the
    seat back."""

    def __init__(self, server):
        self.server = server
        self.seats = set()
        self.term = None       # the shared client's pseudo-terminal, while there are watchers
        self.model = Model()
        self.held = ""         # an escape sequence that the last read left unfinished
        self.version = 0
        self.whole_version = -1
        self.whole_message = b""
        self.stamp = STAMP_VARIABLE in os.environ

    # What PageSocket asks of its terminal manager.
    def get_terminal(self, kind=None):
        if self.term is None:
            self.start_client()
        seat = Seat(self, time.monotonic())
        self.seats.add(seat)
        tornado.ioloop.IOLoop.current().add_callback(lambda: seat.pump(time.monotonic()))
        return seat

    def start_client(self):
        """The shared client, for the first watcher (a stream fed from
        elsewhere starts none)."""
        self.model = Model()
        self.held = ""
        self.version += 1
        self.term = self.server.terms.get_terminal("watch")
        self.term.clients.append(self)
        self.server.log.info("the watchers' client started")

    def retire(self, seat):
        self.seats.discard(seat)
        seat.clients.clear()
        if not self.seats and self.term is not None:
            self.server.terms.retire(self.term)
            self.term = None
            self.server.log.info("the watchers' client ended: no watcher left")

    def write(self, seat, text):
        """A watch page's keys go nowhere."""

    def hold(self, seat, held):
        """The shared client is never held: a page that falls behind is sent the screen whole."""

    def whole(self):
        """The screen whole as a message, made once for all pages that want it."""
        if self.whole_version != self.version:
            self.whole_version = self.version
            self.whole_message = fanout.message(self.model.whole())
        return self.whole_message

    # What the shared client's pseudo-terminal tells its clients.
    def on_pty_read(self, text):
        text = self.held + text
        end = unfinished(text)
        text, self.held = text[:end], text[end:]
        request = self.server.status_request
        asked = text.count(request)
        if asked:
            # The gate asks how far its terminal has read: here, everything.
            self.server.terms.write(self.term, self.server.status_answer * asked)
            text = text.replace(request, "")
        if not text:
            return
        self.take(text, time.time() if self.stamp else None)

    def take(self, text, stamp=None):
        """A piece of the screen's output, from the shared client or from
        elsewhere: into the model, and to every page (with the time it was
        read, for a benchmark, if given)."""
        self.model.feed(text)
        self.version += 1
        now = time.monotonic()
        piece = fanout.message(text, stamp)
        for seat in list(self.seats):
            if seat.clients:
                seat.pump(now, piece, now)

    def on_pty_died(self):
        self.term = None
        seats = list(self.seats)
        if seats and not self.server.stopping:
            tornado.ioloop.IOLoop.current().spawn_callback(self.client_gone, seats)

    async def client_gone(self, seats):
        """The shared client has ended by itself: the party has ended, or
        only this client has left it, and with it every watch page."""
        if self.server.stopping:
            return
        if await self.server.party_running():
            for seat in seats:
                if seat.clients:
                    seat.clients[0].end(1000, LEFT)
        else:
            await self.server.finish(1000, ENDED)

    def fell_behind(self, seat, state):
        if state is fanout.BEHIND:
            return
        page = seat.clients[0] if seat.clients else None
        if page is None or page.ending:
            return
        self.server.log.info("a watch page was dropped: it took nothing for %.0f s", fanout.DROP_AFTER)
        page.end(1008, DROPPED)
        stream = page.ws_connection.stream if page.ws_connection else None
        if stream is not None:
            tornado.ioloop.IOLoop.current().call_later(1, stream.close)

    def tend(self, now):
        for seat in list(self.seats):
            if seat.clients:
                seat.pump(now)


class WatchSocket(PageSocket):
    """A watch page: a seat in the shared stream; it sends nothing that counts."""

    kind = "watch"
    send_buffer = 8 * 1024

    @classmethod
    def setup(cls, server):
        server.watch_stream = WatchStream(server)

    @classmethod
    def tend_all(cls, server, now):
        server.watch_stream.tend(now)

    def initialize(self, server):  # pylint: disable=arguments-differ
        super().initialize(server)
        self.term_manager = server.watch_stream
