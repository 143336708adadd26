"""Play pages: a page's keys to its client of the party, a join, as they come; its gate paces
them and learns from the page's terminal's own answers to its status requests how far the
page has read. A page whose line drops has its client kept for it (resume.py), given back to
the page that shows the resume token the server gave it, and to no other."""
import asyncio
import secrets

import tornado.ioloop
import tornado.websocket

import internals
from facts import PARTY
from fanout import OUTPUT
from pagesocket import PageSocket

RESUME_PROTOCOL = PARTY["resume_protocol"]   # the page's token travels as its WebSocket subprotocol


class PlaySocket(PageSocket):
    """A play page's WebSocket: what it types goes to its join as it is,
    within the guards every page has; its client waits for it a while when
    its line drops. The client's reader (client.Reader) while it is here."""

    kind = "play"
    send_buffer = 64 * 1024  # its gate keeps its own window from the page's answers

    def initialize(self, server, places, clients, resume):  # pylint: disable=arguments-differ
        super().initialize(server, places)
        self.clients = clients
        self.resume = resume
        self.client = None     # its client of the party, from start until it is let go of or kept
        self.offered = None    # the token the page came with
        self.token = None      # the token it was given
        self.came_back = None  # the Waiting it took back, if it came back
        self.pong = None       # the answer awaited to a ping of answers_ping ...
        self.pong_data = None  # ... and the ping's data

    def select_subprotocol(self, subprotocols):
        for protocol in subprotocols[:4]:
            if protocol.startswith(RESUME_PROTOCOL):
                self.offered = protocol[len(RESUME_PROTOCOL):][:64]
                return protocol
        return None

    async def open(self, *args):  # pylint: disable=arguments-differ
        if self.offered:
            await self.resume.check_live(self.offered)
        if self.still_there():
            self.begin(self.resume.claim(self.offered) if self.offered else None)

    def start(self, waiting):
        if waiting is not None:
            self.came_back = waiting
            self.client = waiting.client
            self.client.read_by(self)
            self.client.redraw()
        else:
            self.client = self.clients.start(self.kind, self)

    def setup_extra(self, resumed):
        self.token = self.resume.give(self)
        return {"token": self.token, "resumed": resumed}

    def let_go(self):
        self.resume.forget(self.token)
        client, self.client = self.client, None
        if client is not None:
            self.clients.end(client)

    def keep_for_return(self, ticket):
        """Its client and place wait for its token, once the page has been
        heard from (it has its token, then); a page that took a waiting client
        back and went before a word puts it back as it waited, for the token
        it came with; one that came anew and went before a word keeps nothing."""
        if self.client is None or self.client.ended or not (self.heard or self.came_back):
            return False
        self.resume.forget(self.token)
        if self.heard:
            self.resume.keep(self.token, self.client, ticket)
        else:
            self.resume.keep(self.offered, self.client, ticket, self.came_back.until)
        self.client = None
        return True

    def on_pong(self, data):
        super().on_pong(data)
        if self.pong is not None and data == self.pong_data:
            self.answered(self.pong, True)

    async def answers_ping(self, seconds):
        """Whether the page's line answers a ping within seconds (one ping at
        a time: who asks meanwhile waits for the same answer)."""
        if self.gone or self.ending:
            return False
        if self.pong is None:
            self.pong = asyncio.get_running_loop().create_future()
            self.pong_data = secrets.token_bytes(8)
            try:
                self.ping(self.pong_data)
            except tornado.websocket.WebSocketClosedError:
                self.answered(self.pong, False)
            else:
                tornado.ioloop.IOLoop.current().call_later(seconds, self.answered, self.pong, False)
        return await asyncio.shield(self.pong)

    def answered(self, pong, alive):
        if not pong.done():
            pong.set_result(alive)
        if self.pong is pong:
            self.pong = None

    def on_close(self):
        if self.pong is not None:
            self.answered(self.pong, False)
        super().on_close()

    def line_dead(self):
        """The page's line is dead though its connection is open: its client
        waits for it as for a drop, and the connection is cut."""
        self.ending = True
        self.leave(keep=True)
        self.server.log.info("a play page's line was dead: its connection was cut")
        internals.cut(self)

    def on_output(self, text):
        self.send_json_message([OUTPUT, text])
        if self.backlogged():
            self.client.pause(True)

    def caught_up(self):
        if self.client is not None:
            self.client.pause(False)

    def on_client_ended(self):
        self.client = None
        if not self.ending:
            tornado.ioloop.IOLoop.current().spawn_callback(self.server.client_gone, [self.left])

    def on_keys(self, text):
        self.client.write(text)
