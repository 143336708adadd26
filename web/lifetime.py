"""The web server's lifetime: it listens, makes its links, serves its pages, tends them, looks at
the party through the script, and finishes on a signal or with the party."""
import asyncio
import errno
import ipaddress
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
import facts
import joincode
from client import PageTerms
from command import PROG, authority, clear_text_warning, machine_address, refuse
from handlers import JoinCode, NotFound, Page, Static
from pagesocket import ENDED, LEFT, MAX_MESSAGE, STOPPED
from play import PlaySocket
from watch import WatchSocket

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE_DIR = os.path.join(HERE, "page")
PAGE_KINDS = (PlaySocket, WatchSocket)
PARTY_LOOK = 1.0             # seconds between two looks at the party
TEND_EVERY = 0.5             # seconds between two tendings of the pages


class Server:
    page_kinds = PAGE_KINDS  # the pages this server serves
    log_name = "web"         # the command's name in its log lines

    def __init__(self, args, log=None, summaries=None, files=1024):
        self.args = args
        self.files = files     # the limit of open files
        self.log = log
        self.summaries = summaries
        self.secrets = checks.Secrets()
        self.limits = checks.limits(args.max_watchers)
        party_facts = facts.read()
        self.status_request = party_facts["status_request"]
        self.status_answer = party_facts["status_answer"]
        self.terms = PageTerms(args.party, args.socket, sum(self.limits.values()))
        self.count = {kind: 0 for kind in checks.KINDS}
        self.pages = set()
        self.stopping = False
        self.looking = False
        self.exit_status = 0
        with open(os.path.join(PAGE_DIR, "index.html"), encoding="utf-8") as f:
            self.page_html = f.read()
        self.csp = ("default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
                    "font-src 'self'; connect-src 'self'; img-src 'self' data:; base-uri 'none'; "
                    "form-action 'none'; frame-ancestors 'none'")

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
        return tornado.web.Application(
            [(rf"/({'|'.join(kind.kind for kind in self.page_kinds)})/([^/]*)", Page, s),
             (rf"/({'|'.join(kind.kind for kind in self.page_kinds)})/([^/]*)/qr\.svg", JoinCode, s)]
            + [(rf"/({kind.kind})/([^/]*)/ws", kind, s) for kind in self.page_kinds]
            + [(r"/static/(xterm\.js|xterm\.css|page\.js|pad\.js|page\.css)", Static, dict(s, path=PAGE_DIR))],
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
        for kind in self.page_kinds:
            kind.setup(self)
        tornado.ioloop.PeriodicCallback(self.look, PARTY_LOOK * 1000).start()
        tornado.ioloop.PeriodicCallback(self.tend, TEND_EVERY * 1000).start()
        loop.start()
        self.terms.reap(force=True)
        deadline = time.monotonic() + 2
        while self.terms.dying and time.monotonic() < deadline:
            time.sleep(0.05)
            self.terms.reap(force=time.monotonic() > deadline - 1)
        self.terms.blocking_io_executor.shutdown(wait=False)
        if self.summaries is not None:
            self.summaries.flush(everything=True)
        return self.exit_status

    def announcement(self):
        """The command's standard output: its links, one a line."""
        return f"play: {self.urls['play']}\nwatch: {self.urls['watch']}\n"

    def tend(self):
        """Tends every page (each dropped if held up too long, told that its
        line is alive if nothing else came), waits for ended clients and
        writes the log's summaries that are due."""
        now = time.monotonic()
        for page in list(self.pages):
            page.tend(now)
        for kind in self.page_kinds:
            kind.tend_all(self, now)
        self.terms.reap()
        if self.summaries is not None:
            self.summaries.flush()

    async def party_running(self):
        """Asks the script, the one owner of the party's tmux server."""
        try:
            proc = await asyncio.create_subprocess_exec(
                self.args.party, "_running", env=self.terms.env,
                stdin=asyncio.subprocess.DEVNULL, stdout=asyncio.subprocess.DEVNULL,
                stderr=asyncio.subprocess.DEVNULL)
        except OSError:
            return True
        try:
            return await asyncio.wait_for(proc.wait(), 10) != 1   # 1: no party there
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

    async def client_gone(self, pages):
        """The client of these pages has ended by itself: the party has ended,
        or only this client has left it (and with it the pages)."""
        if self.stopping:
            return
        if await self.party_running():
            for page in pages:
                page.end(1000, LEFT)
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
        for kind in self.page_kinds:
            kind.finish_all(self)
        deadline = time.monotonic() + 3
        while self.pages and time.monotonic() < deadline:
            await asyncio.sleep(0.05)
        tornado.ioloop.IOLoop.current().stop()
