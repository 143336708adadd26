"""The resume tokens, the one owner of them and of the clients they hold: each connected play
page has a token of its own; a page whose line drops has its client (and its place) wait for it
for a minute, given back to the page that shows that token, once, and to no other."""
import secrets
import time
from typing import Protocol

from client import STATUS_ANSWER, STATUS_REQUEST

HOLD_FOR = 60.0              # seconds a dropped page's client waits for it
TOKEN_BYTES = 24             # 192 bits
PONG_WAIT = 2.0              # seconds a page still connected has to answer a ping


class ResumablePage(Protocol):
    """What Resume asks of a connected play page (play.py's PlaySocket)."""

    async def answers_ping(self, seconds: float) -> bool:
        """Whether its line answers a ping within seconds."""

    def line_dead(self) -> None:
        """Its line is dead though its connection is open: it goes, and its
        client waits for its token as for any drop."""


class Waiting:
    """A dropped page's client while it waits, with the page's place: in the
    page's stead it reads the client, answering its gate's status requests
    (what comes meanwhile is dropped; the page gets the whole screen when
    it comes back), so that the gate goes on as for a page that reads."""

    __slots__ = ("client", "ticket", "until")

    def __init__(self, client, ticket, until):
        self.client = client
        self.ticket = ticket
        self.until = until

    def on_output(self, text):
        asked = text.count(STATUS_REQUEST)
        if asked:
            self.client.write(STATUS_ANSWER * min(asked, 64))

    def on_client_ended(self):
        """Seen at the next expiry."""


class Resume:
    def __init__(self, clients, log, clock=time.monotonic):
        self.clients = clients       # client.Clients, which ends the clients that nobody came back for
        self.log = log
        self.clock = clock
        self.pages = {}              # token -> the connected page it was given to
        self.waiting = {}            # token -> Waiting: a dropped page's client

    def give(self, page):
        """A new token for a connected page."""
        token = secrets.token_urlsafe(TOKEN_BYTES)
        self.pages[token] = page
        return token

    def forget(self, token):
        """The token's page has gone for good."""
        self.pages.pop(token, None)

    async def check_live(self, token):
        """Before a token is honoured: a page still connected that holds it
        keeps it if its line answers a ping within PONG_WAIT seconds; if not,
        the page goes and its client waits for the token."""
        page = self.pages.get(token)
        if page is not None and not await page.answers_ping(PONG_WAIT):
            if self.pages.get(token) is page:
                page.line_dead()

    def keep(self, token, client, ticket, until=None):
        """A dropped page's client (and its place) wait for its token, for
        HOLD_FOR seconds from now (or until the given time)."""
        self.pages.pop(token, None)
        waiting = Waiting(client, ticket, self.clock() + HOLD_FOR if until is None else until)
        client.read_by(waiting)
        client.pause(False)
        self.waiting[token] = waiting
        self.log.info("a play page dropped: its client is held for %.0f s", waiting.until - self.clock())

    def claim(self, token):
        """The client (a Waiting, with its place) that the token holds, taken
        from here: once. None for any other token, or if the client has ended."""
        waiting = self.waiting.pop(token, None)
        if waiting is not None and waiting.client.ended:
            self.let_go(waiting, "its client had ended")
            return None
        return waiting

    def expire(self, now):
        """Ends the clients that waited too long, or ended by themselves."""
        for token, waiting in list(self.waiting.items()):
            if waiting.client.ended or now > waiting.until:
                del self.waiting[token]
                self.let_go(waiting, "its page did not come back")

    def let_go(self, waiting, why):
        self.clients.end(waiting.client)
        waiting.ticket.give_back()
        self.log.info("a held play client was ended: %s", why)

    def finish(self):
        """At the server's end: every waiting client ends."""
        for waiting in self.waiting.values():
            self.clients.end(waiting.client)
            waiting.ticket.give_back()
        self.waiting.clear()
