"""The web server's lifetime: it listens, makes its links, serves its pages, tends them, looks at
the party through the script, and finishes on a signal or with the party."""
import asyncio
import errno
import ipaddress
import logging
import os
import signal
import socket
import sys
import time

import tornado.ioloop
import tornado.netutil
import tornado.web

import checks
import connections
from facts import PARTY
import joincode
from client import Clients
from command import PROG, authority, clear_text_warning, machine_address, refuse
from handlers import JoinCode, NotFound, Page, Static
from pagesocket import ENDED, MAX_MESSAGE, STOPPED
from places import Places
from play import PlaySocket
from resume import Resume
from watch import PartyFeed, WatchSocket, WatchStream

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE_DIR = os.path.join(HERE, "page")
PAGE_KINDS = (PlaySocket, WatchSocket)
PARTY_LOOK = 1.0             # seconds between two looks at the party
TEND_EVERY = 0.5             # seconds between two tendings of the pages


class Server:
    """The web server. Each state has one owner, made here and handed to
    the handlers that need it: the places (places.Places), the party's
    clients (client.Clients), the resume tokens and the clients they hold
    (resume.Resume), the watchers' stream (watch.WatchStream)."""

    page_kinds = PAGE_KINDS  # the pages this server serves
    log_name = "web"         # the command's name in its log lines

    def __init__(self, args, files=1024, clients=None):
        self.args = args
        self.files = files     # the limit of open files
        self.log = logging.getLogger(PROG)
        self.summaries = None  # the log's summaries, once set up
        self.secrets = checks.Secrets()
        self.places = Places(checks.limits(args.max_watchers))
        self.clients = clients if clients is not None else Clients(args.party, args.socket)
        self.resume = Resume(self.clients, self.log)
        self.watch_stream = self.make_stream()
        self.pages = set()     # the open pages, from their place to their close (pagesocket.py)
        self.stopping = False
        self.looking = False
        self.exit_status = 0
        with open(os.path.join(PAGE_DIR, "index.html"), encoding="utf-8") as f:
            self.page_html = f.read()
        self.csp = ("default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
                    "font-src 'self'; connect-src 'self'; img-src 'self' data:; base-uri 'none'; "
                    "form-action 'none'; frame-ancestors 'none'")

    def make_stream(self):
        """The watchers' stream: fed by the party's shared client."""
        return WatchStream(PartyFeed(self.clients), self.client_gone, self.log)

    def secret_words(self):
        """What no log line may show: the links' secrets."""
        return list(self.secrets.text.values())

    def listen(self):
        a = self.args
        try:
            sockets = tornado.netutil.bind_sockets(a.port, a.address, flags=socket.AI_NUMERICHOST)
        except OSError as e:
            if e.errno == errno.EADDRINUSE:
                refuse(f"port {a.port} on {a.address} is taken; choose another with --listen ADDR:PORT")
            refuse(f"cannot listen on {a.listen}: {e.strerror or e}")
        port = sockets[0].getsockname()[1]
        tls = a.tls is not None
        scheme = "https" if tls else "http"
        address = ipaddress.ip_address(a.address)
        given = a.host.lower() if a.host is not None else None   # DNS names have no case
        if given is not None and given.startswith("https://"):
            # A reverse proxy with TLS in front: the links are its own.
            self.authority = given[len("https://"):]
            scheme = "https"
        else:
            if given is not None:
                host = given
            elif address.is_unspecified:
                host = machine_address()
            else:
                host = f"[{address}]" if address.version == 6 else str(address)
            self.authority = authority(host, port, tls)
        self.origin = f"{scheme}://{self.authority}"
        self.urls = {kind: f"{self.origin}/{kind}/{self.secrets.text[kind]}" for kind in checks.KINDS}
        self.open_to_network = not address.is_loopback
        return sockets

    def application(self):
        s = {"server": self}
        owners = {"play": dict(s, places=self.places, clients=self.clients, resume=self.resume),
                  "watch": dict(s, places=self.places, stream=self.watch_stream)}
        return tornado.web.Application(
            [(rf"/({'|'.join(kind.kind for kind in self.page_kinds)})/([^/]*)", Page, s),
             (rf"/({'|'.join(kind.kind for kind in self.page_kinds)})/([^/]*)/qr\.svg", JoinCode, s)]
            + [(rf"/({kind.kind})/([^/]*)/ws", kind, owners[kind.kind]) for kind in self.page_kinds]
            + [(r"/static/(xterm\.js|xterm\.css|facts\.js|page\.js|pad\.js|page\.css)", Static, dict(s, path=PAGE_DIR))],
            default_handler_class=NotFound, default_handler_args=s,
            log_function=lambda handler: None,  # no access log: its lines name the path
            websocket_max_message_size=MAX_MESSAGE, websocket_ping_interval=10,
            compress_response=False, static_hash_cache=True)

    def stop_on_signals(self):
        """SIGINT, SIGTERM and SIGHUP finish the server from now on, whenever
        they come: called before it prints anything, so that a stop right
        after its first line still ends it in words (the finish waits for
        the loop, if it has not started yet)."""
        loop = tornado.ioloop.IOLoop.current()
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(sig, lambda *_: loop.add_callback_from_signal(self.finish, 1001, STOPPED))

    def run(self):
        """Serves until the end; stop_on_signals comes first."""
        sockets = self.listen()
        self.http = connections.Bounded(
            self.application(), ssl_options=self.args.tls, xheaders=False, max_body_size=4096,
            idle_connection_timeout=connections.HEADER_TIME)
        self.http.cap = connections.held_cap(self.files)
        self.http.add_sockets(connections.patient(sockets, self.http, self.log))
        warning = clear_text_warning(self.args.address, self.args.tls is not None, self.args.host)
        if warning:
            print(f"{PROG}: warning: {warning}", file=sys.stderr, flush=True)
        sys.stdout.write(self.announcement())
        sys.stdout.flush()
        if getattr(self.args, "qr", False):   # a relay has no --qr
            for kind in (page.kind for page in self.page_kinds):
                sys.stderr.write(f"{kind} link's join code:\n{joincode.terminal(self.urls[kind])}")
            sys.stderr.flush()
        loop = tornado.ioloop.IOLoop.current()
        tornado.ioloop.PeriodicCallback(self.look, PARTY_LOOK * 1000).start()
        tornado.ioloop.PeriodicCallback(self.tend, TEND_EVERY * 1000).start()
        loop.start()
        self.clients.finish()
        if self.summaries is not None:
            self.summaries.flush(everything=True)
        return self.exit_status

    def announcement(self):
        """The command's standard output: its links, one a line."""
        return f"play: {self.urls['play']}\nwatch: {self.urls['watch']}\n"

    def tend(self):
        """Tends every page (each dropped if it has taken nothing for too
        long, told that its line is alive if nothing else came), ends the
        waiting clients whose pages did not come back, tends the watchers'
        stream, waits for ended clients and writes the log's summaries that
        are due."""
        now = time.monotonic()
        for page in list(self.pages):
            page.tend(now)
        self.resume.expire(now)
        self.watch_stream.tend(now)
        self.clients.reap()
        if self.summaries is not None:
            self.summaries.flush()

    async def party_running(self):
        """Asks the script, the one owner of the party's tmux server."""
        try:
            proc = await asyncio.create_subprocess_exec(
                self.args.party, "_running", env=self.clients.env,
                stdin=asyncio.subprocess.DEVNULL, stdout=asyncio.subprocess.DEVNULL,
                stderr=asyncio.subprocess.DEVNULL)
        except OSError:
            return True
        try:
            return await asyncio.wait_for(proc.wait(), 10) != PARTY["running_none"]
        except asyncio.TimeoutError:
            proc.kill()
            await proc.wait()
            return True        # a server that is slow to answer is still there

    async def look(self):
        if self.looking or self.stopping:
            return
        self.looking = True
        try:
            if not await self.party_running():
                await self.finish(1000, ENDED)
        finally:
            self.looking = False

    async def client_gone(self, ends):
        """A client has ended by itself: the party has ended, or only this
        client has left it; then each of ends is called (a page's left, the
        publisher's client_left)."""
        if self.stopping:
            return
        if await self.party_running():
            for end in ends:
                end()
        else:
            await self.finish(1000, ENDED)

    async def finish(self, code, reason):
        if self.stopping:
            return
        self.stopping = True
        self.log.info("%s", reason)
        self.http.stop()
        for page in list(self.pages):
            page.end(code, reason)
        self.resume.finish()
        deadline = time.monotonic() + 3
        while self.pages and time.monotonic() < deadline:
            await asyncio.sleep(0.05)
        tornado.ioloop.IOLoop.current().stop()
