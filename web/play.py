"""Play pages: a page's keys to its client of the party, a join, as they come; its gate paces
them and learns from the page's terminal's own answers to its status requests how far the
page has read. A page whose line drops has its client held for it for a minute, given back
to the page that shows the resume token the server gave it, and to no other."""
import asyncio
import secrets
import time

import tornado.ioloop

from pagesocket import PageSocket

HOLD_FOR = 60.0              # seconds a dropped page's client waits for it
RESUME_PROTOCOL = "vorkanz.resume."   # the page's token travels as its WebSocket subprotocol
TOKEN_BYTES = 24             # 192 bits
PONG_WAIT = 2.0              # seconds a page still connected has to answer a ping
REDRAW_PAUSE = 0.15          # seconds between the two sizes that make tmux draw it all again


class Held:
    """A dropped page's client while it waits: in the page's place it
    answers its gate's status requests (what comes meanwhile is dropped, and
    the page gets the whole screen when it comes back), so that the gate
    goes on as for a page that reads."""

    __slots__ = ("terminal", "until", "server")

    def __init__(self, server, terminal, until):
        self.server = server
        self.terminal = terminal
        self.until = until
        terminal.clients.append(self)

    def on_pty_read(self, text):
        asked = text.count(self.server.status_request)
        if asked:
            self.server.terms.write(self.terminal, self.server.status_answer * min(asked, 64))

    def on_pty_died(self):
        """Seen at the next tending."""

    def release(self):
        if self in self.terminal.clients:
            self.terminal.clients.remove(self)


class PlaySocket(PageSocket):
    """A play page's WebSocket: what it types goes to its join as it is,
    within the guards every page has; its client is held for a while when
    its line drops."""

    kind = "play"
    send_buffer = 64 * 1024  # its gate keeps its own window from the page's answers

    @classmethod
    def setup(cls, server):
        server.held = {}       # token -> Held: dropped pages' clients, each counted as a place
        server.play_tokens = {}   # token -> the connected page it was given to

    @classmethod
    def tend_all(cls, server, now):
        for token, held in list(server.held.items()):
            if held.terminal.retired or now > held.until:
                del server.held[token]
                held.release()
                server.terms.retire(held.terminal)
                server.count[cls.kind] -= 1
                server.log.info("a held play client was ended: its page did not come back (%d of %d)",
                                server.count[cls.kind], server.limits[cls.kind])

    @classmethod
    def finish_all(cls, server):
        for held in server.held.values():
            server.terms.retire(held.terminal)
            server.count[cls.kind] -= 1
        server.held.clear()

    def initialize(self, server):  # pylint: disable=arguments-differ
        super().initialize(server)
        self.offered = None    # the token the page came with
        self.token = None      # the token it was given

    def select_subprotocol(self, subprotocols):
        for protocol in subprotocols[:4]:
            if protocol.startswith(RESUME_PROTOCOL):
                self.offered = protocol[len(RESUME_PROTOCOL):][:64]
                return protocol
        return None

    async def open(self, *args):  # pylint: disable=arguments-differ
        earlier = self.server.play_tokens.get(self.offered) if self.offered else None
        if earlier is not None and not await self.answers_ping(earlier):
            earlier.dropped()
        super().open(*args)

    async def answers_ping(self, page):
        """Whether a page still connected answers a ping within seconds (its
        line is alive)."""
        conn = page.ws_connection
        if conn is None or page.ending:
            return False
        asked = tornado.ioloop.IOLoop.current().time()
        try:
            page.ping()
        except Exception:  # pylint: disable=broad-except
            return False
        deadline = time.monotonic() + PONG_WAIT
        while time.monotonic() < deadline:
            if page.ws_connection is None or page.ending:
                return False
            if getattr(page.ws_connection, "last_pong", 0) >= asked:
                return True
            await asyncio.sleep(0.05)
        return False

    def dropped(self):
        """The page's line is dead though its connection is open: its client
        is held as for a close, and the connection cut."""
        stream = self.ws_connection.stream if self.ws_connection else None
        self.server.pages.discard(self)
        self.ending = True
        if not self.hold():
            self.leave()
        if stream is not None:
            stream.close()

    def claim(self):
        held = self.server.held.pop(self.offered, None) if self.offered else None
        if held is None or held.terminal.retired:
            if held is not None:
                self.server.held[self.offered] = held    # tend_all gives its place back
            return None
        term = held.terminal
        held.release()
        self.term_manager.hold(term, False)
        loop = tornado.ioloop.IOLoop.current()
        # The whole screen again: tmux draws all of it for a client whose size changes.
        try:
            term.ptyproc.setwinsize(24, 80)
        except OSError:
            pass
        loop.call_later(REDRAW_PAUSE, self.redraw_back, term)
        return term

    @staticmethod
    def redraw_back(term):
        if not term.retired:
            try:
                term.ptyproc.setwinsize(25, 80)
            except OSError:
                pass

    def setup_extra(self, resumed):
        self.token = secrets.token_urlsafe(TOKEN_BYTES)
        self.server.play_tokens[self.token] = self
        return {"token": self.token, "resumed": resumed}

    def hold(self):
        """Not for a page that said it leaves (a close of code 1000)."""
        self.server.play_tokens.pop(self.token, None)
        term, self.terminal = self.terminal, None
        if term is None or term.retired or self.token is None or not self.counted or self.close_code == 1000:
            self.terminal = term
            return False
        if self in term.clients:
            term.clients.remove(self)
        self.counted = False   # the place goes with the held client
        self.server.held[self.token] = Held(self.server, term, time.monotonic() + HOLD_FOR)
        self.server.log.info("a play page dropped: its client is held for %.0f s", HOLD_FOR)
        return True

    def leave(self):
        self.server.play_tokens.pop(self.token, None)
        super().leave()

    def on_keys(self, text):
        self.term_manager.write(self.terminal, text)
