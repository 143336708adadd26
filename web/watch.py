"""Watch pages and the watchers' stream, the one owner of what they are shown: fed one way (output,
from one client of the party, a watch, shared by every watch page of this server, started with
the first seat and ended with the last; on a relay, from Redis), its output made into a message
once and given to each seat through an outbox of its own, the screen kept whole for pages that
come late or fall behind; whatever a watch page sends is dropped."""
import collections
import os
import time
from typing import Optional, Protocol

import tornado.ioloop
import tornado.websocket

import fanout
from client import STATUS_ANSWER, STATUS_REQUEST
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


class Seat(Protocol):
    """A place in the watchers' stream: a watch page's (PageSeat) or the
    publisher's (publish.py)."""

    def pump(self, now: float, piece: Optional[fanout.Piece] = None) -> None:
        """A new piece for it, or (None) a look at what waits for it."""

    def client_left(self) -> None:
        """The stream's shared client has left the party, which goes on."""


class PageSeat:
    """A watch page's seat: its outbox, and the page it gives to."""

    __slots__ = ("page", "outbox", "stream")

    def __init__(self, page, stream, now):
        self.page = page
        self.outbox = fanout.Outbox(now)
        self.stream = stream

    def send(self, piece):
        try:
            sent = self.page.write_message(piece)
        except tornado.websocket.WebSocketClosedError:
            return lambda: True
        self.page.sent_at = time.monotonic()   # no sign of life needed while output flows
        return sent.done

    def pump(self, now, piece=None):
        box = self.outbox
        if piece is None:
            state = box.pump(now, self.send, self.stream.whole)
        else:
            state = box.put(piece, now, self.send, self.stream.whole)
        if state is fanout.DROP and not self.page.ending:
            self.page.server.log.info("a watch page was dropped: it took nothing for %.0f s", fanout.DROP_AFTER)
            self.page.end(1008, DROPPED, abort_after=1)

    def client_left(self):
        self.page.left()


class Feed:
    """Where the stream's output comes from, started for the first seat and
    stopped after the last: here nothing (a relay follows Redis itself and
    gives the stream what comes); PartyFeed, the party's shared client."""

    def start(self, stream):
        """Makes sure that output comes (raises where it cannot)."""

    def stop(self):
        """No seat is left."""


class PartyFeed(Feed):
    """The shared client of the party, a watch, and its reader
    (client.Reader): the gate's status requests answered at once (it has
    read everything) and kept from the pages, an escape sequence that a read
    leaves unfinished kept for the next."""

    def __init__(self, clients):
        self.clients = clients
        self.client = None     # while the stream has seats
        self.stream = None
        self.unfinished = ""   # the end of the last read, an escape sequence not yet whole
        self.stamp = STAMP_VARIABLE in os.environ

    def start(self, stream):
        if self.client is None:
            self.stream = stream
            self.unfinished = ""
            stream.anew()
            self.client = self.clients.start("watch", self)

    def stop(self):
        if self.client is not None:
            self.clients.end(self.client)
            self.client = None

    def on_output(self, text):
        read_at, stamp = time.monotonic(), time.time() if self.stamp else None
        text = self.unfinished + text
        end = unfinished(text)
        text, self.unfinished = text[:end], text[end:]
        asked = text.count(STATUS_REQUEST)
        if asked:
            self.client.write(STATUS_ANSWER * asked)
            text = text.replace(STATUS_REQUEST, "")
        if text:
            self.stream.output(text, stamp, read_at)

    def on_client_ended(self):
        self.client = None
        self.stream.client_ended()


class WatchStream:
    """The watchers' seats and what they are given. A seat is taken with
    sit and given back with leave; output comes one way, output().

    The pieces are given out a few seats at a time, FAN_TURN seconds of work
    at most in one turn of the event loop, so that a play page's keys and
    screen never wait for more, and with many watchers a little apart; reads
    that come meanwhile join the piece that waits its turn."""

    def __init__(self, feed, on_gone, log):
        self.feed = feed
        self.on_gone = on_gone   # async, given what to do for each seat when the shared client has left
        self.log = log
        self.seats = set()
        self.model = Model()
        self.unfed = []        # output read, not yet fed to the model
        self.version = 0
        self.whole_version = -1
        self.whole_message = b""
        self.waiting = collections.deque()  # pieces not yet given to every seat
        self.giving = None     # the seats that the first piece waiting goes to, and how far it has gone
        self.fanning = False
        self.tending = []      # the seats still to look at in this tending
        self.fanned_at = 0.0   # when the last piece began to be given out (the loop's clock)

    def sit(self, seat):
        """A seat in the stream, its output started if it had none (raises
        where it cannot start); the seat gets the screen whole soon."""
        self.feed.start(self)
        self.seats.add(seat)
        tornado.ioloop.IOLoop.current().add_callback(self.first_look, seat)
        return seat

    def first_look(self, seat):
        if seat in self.seats:
            seat.pump(time.monotonic())

    def leave(self, seat):
        self.seats.discard(seat)
        if not self.seats:
            self.feed.stop()

    def anew(self):
        """The output starts anew (a new shared client): a new model."""
        self.model = Model()
        self.unfed = []
        self.version += 1
        self.waiting.clear()
        self.giving = None

    def client_ended(self):
        """The shared client has ended by itself, and with it every seat."""
        ends = [seat.client_left for seat in self.seats]
        if ends:
            tornado.ioloop.IOLoop.current().spawn_callback(self.on_gone, ends)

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

    def output(self, text, stamp=None, read_at=None):
        """The one way in: a piece of the screen's output, read at read_at
        (now if not given), on its way to every seat, then into the model
        (with the time it was read, for a benchmark, if given)."""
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
                if seat in self.seats:
                    seat.pump(now, piece)
                n += 1
                if n % 16 == 0 and time.perf_counter() - start > FAN_TURN:
                    loop.add_callback(self.fan)
                    return
            self.waiting.popleft()
            self.giving = None
        self.fanning = False
        self.catch_up()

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
            if seat in self.seats:
                seat.pump(now)
            if len(self.tending) % 16 == 0 and time.perf_counter() - start > FAN_TURN:
                tornado.ioloop.IOLoop.current().add_callback(self.tend)
                return


class WatchSocket(PageSocket):
    """A watch page: a seat in the stream; it sends nothing that counts."""

    kind = "watch"
    send_buffer = 8 * 1024

    def initialize(self, server, places, stream):  # pylint: disable=arguments-differ
        super().initialize(server, places)
        self.stream = stream
        self.seat = None

    def start(self, waiting):
        self.seat = self.stream.sit(PageSeat(self, self.stream, time.monotonic()))

    def let_go(self):
        if self.seat is not None:
            self.stream.leave(self.seat)
            self.seat = None
