"""Watch pages: one client of the party, a watch, shared by every watch page of this server
(started with the first page, ended with the last), its output made into a message once and
given to each page through an outbox of its own, the screen kept whole for pages that come late
or fall behind; whatever a watch page sends is dropped."""
import collections
import os
import time

import tornado.ioloop
import tornado.websocket

import fanout
from pagesocket import DROPPED, PageSocket
from screen import Model, unfinished

# Set (to anything) in the environment of a server under the watchers'
# benchmark: each output message then carries the time it was read, as a
# third element that the page does not look at.
STAMP_VARIABLE = "VORKANZ_WEB_STAMP_READS"
FAN_TURN = 0.0005            # seconds of giving out pieces in one turn of the event loop, at most
MAX_PIECE = 16 * 1024        # characters of reads that join one piece, at most
SPACING_PER_WATCHER = 40e-6  # seconds between two pieces for each watcher ...
MAX_SPACING = 0.04           # ... up to this: 25 pieces a second at least


class Seat:
    """What a watch page's socket holds as its terminal: its place in the
    stream, its outbox, and itself as the one client (PageSocket's way)."""

    __slots__ = ("clients", "outbox", "stream")

    def __init__(self, stream, now):
        self.clients = []      # the page, once its socket has taken the seat
        self.outbox = fanout.Outbox(now)
        self.stream = stream

    def send(self, piece):
        page = self.clients[0]
        try:
            sent = page.write_message(piece)
        except tornado.websocket.WebSocketClosedError:
            return lambda: True
        page.sent_at = time.monotonic()   # no sign of life needed while output flows
        return sent.done

    def pump(self, now, piece=None):
        box = self.outbox
        if piece is None:
            state = box.pump(now, self.send, self.stream.whole)
        else:
            state = box.put(piece, now, self.send, self.stream.whole)
        if state is not fanout.LIVE:
            self.stream.fell_behind(self, state)


class WatchStream:
    """The shared client and its watchers. A watch page's socket takes this
    for its terminal manager: get_terminal gives it a seat, retire takes the
    seat back.

    The pieces are given out a few pages at a time, FAN_TURN seconds of work
    at most in one turn of the event loop, so that a play page's keys and
    screen never wait for more, and with many watchers a little apart; reads
    that come meanwhile join the piece that waits its turn."""

    def __init__(self, server):
        self.server = server
        self.seats = set()
        self.term = None       # the shared client's pseudo-terminal, while there are watchers
        self.model = Model()
        self.unfed = []        # output read, not yet fed to the model
        self.held = ""         # an escape sequence that the last read left unfinished
        self.version = 0
        self.whole_version = -1
        self.whole_message = b""
        self.stamp = STAMP_VARIABLE in os.environ
        self.waiting = collections.deque()  # pieces not yet given to every page
        self.giving = None     # the pages that the first piece waiting goes to, and how far it has gone
        self.fanning = False
        self.tending = []      # the pages still to look at in this tending
        self.fanned_at = 0.0   # when the last piece began to be given out (the loop's clock)

    # What PageSocket asks of its terminal manager.
    def get_terminal(self, kind=None):
        if self.term is None:
            self.start_client()
        seat = Seat(self, time.monotonic())
        self.seats.add(seat)
        tornado.ioloop.IOLoop.current().add_callback(lambda: seat.clients and seat.pump(time.monotonic()))
        return seat

    def start_client(self):
        """The shared client, for the first watcher (a stream fed from
        elsewhere starts none)."""
        self.model = Model()
        self.unfed = []
        self.held = ""
        self.version += 1
        self.waiting.clear()
        self.giving = None
        self.term = self.server.terms.get_terminal("watch")
        self.term.clients.append(self)

    def retire(self, seat):
        self.seats.discard(seat)
        seat.clients.clear()
        if not self.seats and self.term is not None:
            self.server.terms.retire(self.term)
            self.term = None

    def write(self, seat, text):
        """A watch page's keys go nowhere."""

    def hold(self, seat, held):
        """The shared client is never held: a page that falls behind is sent the screen whole."""

    def catch_up(self):
        """Feeds the model what the pages have been given (after them, so
        that the model's work delays no page)."""
        if self.unfed:
            self.model.feed("".join(self.unfed))
            self.unfed.clear()

    def whole(self):
        """The screen whole as a message, made once for all pages that want
        it, and the model's version that it shows."""
        if self.whole_version != self.version:
            self.catch_up()
            self.whole_version = self.version
            self.whole_message = fanout.message(self.model.whole())
        return self.whole_message, self.version

    # What the shared client's pseudo-terminal tells its clients.
    def on_pty_read(self, text):
        read_at, stamp = time.monotonic(), time.time() if self.stamp else None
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
        self.take(text, stamp, read_at)

    def take(self, text, stamp=None, read_at=None):
        """A piece of the screen's output, from the shared client or from
        elsewhere, read at read_at (now if not given): on its way to every
        page, then into the model (with the time it was read, for a
        benchmark, if given)."""
        self.unfed.append(text)
        self.version += 1
        last = self.waiting[-1] if self.waiting else None
        if last is not None and last.message is None and len(last.text) < MAX_PIECE:
            last.add(text, self.version)
        else:
            self.waiting.append(fanout.Piece(text, self.version, time.monotonic() if read_at is None else read_at,
                                             stamp))
        if not self.fanning:
            self.fanning = True
            tornado.ioloop.IOLoop.current().add_callback(self.fan)

    def fan(self):
        """Gives the waiting pieces to the pages, for FAN_TURN seconds at most."""
        start = time.perf_counter()
        now = time.monotonic()
        loop = tornado.ioloop.IOLoop.current()
        n = 0
        while self.waiting:
            piece = self.waiting[0]
            if self.giving is None:
                # The more watchers, the further apart the pieces: what giving
                # them out costs in a second stays about the same.
                spacing = min(MAX_SPACING, len(self.seats) * SPACING_PER_WATCHER)
                if loop.time() - self.fanned_at < spacing:
                    loop.call_at(self.fanned_at + spacing, self.fan)
                    return
                piece.made()
                self.giving = [list(self.seats), 0]
                self.fanned_at = loop.time()
            seats = self.giving[0]
            while self.giving[1] < len(seats):
                seat = seats[self.giving[1]]
                self.giving[1] += 1
                if seat.clients:
                    seat.pump(now, piece)
                n += 1
                if n % 16 == 0 and time.perf_counter() - start > FAN_TURN:
                    loop.add_callback(self.fan)
                    return
            self.waiting.popleft()
            self.giving = None
        self.fanning = False
        self.catch_up()

    def on_pty_died(self):
        """The shared client has ended by itself, and with it every watch page."""
        self.term = None
        pages = [seat.clients[0] for seat in self.seats if seat.clients]
        if pages and not self.server.stopping:
            tornado.ioloop.IOLoop.current().spawn_callback(self.server.client_gone, pages)

    def fell_behind(self, seat, state):
        if state is fanout.BEHIND:
            return
        page = seat.clients[0] if seat.clients else None
        if page is None or page.ending:
            return
        self.server.log.info("a watch page was dropped: it took nothing for %.0f s", fanout.DROP_AFTER)
        page.end(1008, DROPPED, abort_after=1)

    def tend(self, now=None):
        """Looks at every page's outbox now and then (a page that has caught
        up gets the screen whole, one that takes nothing goes), a few at a
        time as the pieces are given."""
        if now is not None:
            if self.tending:
                return
            self.tending = list(self.seats)
        start = time.perf_counter()
        now = time.monotonic()
        while self.tending:
            seat = self.tending.pop()
            if seat.clients:
                seat.pump(now)
            if len(self.tending) % 16 == 0 and time.perf_counter() - start > FAN_TURN:
                tornado.ioloop.IOLoop.current().add_callback(self.tend)
                return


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
