"""The web server's lifetime, the host's and the relay's: it listens, makes its links, serves the
pages of its upstream (the party here, or a host's stream through Redis), tends them, looks at the
upstream every second, and finishes on a signal or with the upstream."""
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
from command import PROG, authority, clear_text_warning, machine_address, refuse
from handlers import JoinCode, NotFound, Page, Static
from pagesocket import ENDED, MAX_MESSAGE, STOPPED
from places import Places
from play import PlaySocket
from resume import Resume
from watch import PartyFeed, WatchSocket, WatchStream

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE_DIR = os.path.join(HERE, "page")
LOOK_EVERY = 1.0             # seconds between two looks at the upstream (is the party still there?)
TEND_EVERY = 0.5             # seconds between two tendings of the pages


class Upstream:
    """What a server serves and where its screen comes from, the one thing
    that tells the host's server and a relay apart: the party on this
    machine (Party), or a host's stream through Redis (relay.Relay). Made
    before the server and handed to it; it makes the watchers' stream."""

    log_name = "web"         # the command's name in its log lines
    stopped = STOPPED        # the pages' words when the server is stopped
    qr = False               # whether the links' join codes go to standard error at the start

    def make_stream(self, on_gone, log):
        """The watchers' stream, fed by this upstream; on_gone (async) is
        given what to do for each seat once the stream's client has left."""
        raise NotImplementedError

    def pages(self, places, stream):
        """{kind: (its WebSocket handler, the owners it is handed)}."""
        raise NotImplementedError

    def secret_words(self):
        """What no log line may show, beyond the links' secrets."""
        return []

    def announcement(self, urls):
        """The command's standard output: its links, one a line."""
        raise NotImplementedError

    def warning(self):
        """A warning to print before the server listens, or None."""
        return None

    def start(self, finish):
        """The loop runs; finish (async, code and reason) ends the server."""

    async def alive(self):
        """Whether there is still something to serve: looked at every
        LOOK_EVERY seconds and when a client has ended by itself."""
        return True

    def tend(self, now):
        """Every TEND_EVERY seconds."""

    async def stop(self, reason):
        """The server finishes for reason: before its pages are ended."""

    def end(self):
        """After the loop has stopped."""


class Party(Upstream):
    """The party on this machine: play and watch pages, each with a client
    of the party (client.Clients), a dropped play page's client held for it
    (resume.Resume), and the watchers' stream fed by the party's shared
    watch client; with a channel (--redis), the stream published to Redis
    for relays (publish.Publisher)."""

    def __init__(self, party, clients, channel=None, qr=False):
        self.party = party     # the script, the one owner of the party's tmux server
        self.clients = clients
        self.channel = channel  # redislink.Channel (--redis), or None
        self.qr = qr
        self.log = logging.getLogger(PROG)
        self.resume = Resume(clients, self.log)
        self.publisher = None

    def make_stream(self, on_gone, log):
        stream = WatchStream(PartyFeed(self.clients), on_gone, log)
        if self.channel is not None:
            from publish import Publisher  # pylint: disable=import-outside-toplevel  (it needs Python's Redis client)
            self.publisher = Publisher(stream, self.channel, log)
        return stream

    def pages(self, places, stream):
        return {"play": (PlaySocket, dict(places=places, clients=self.clients, resume=self.resume)),
                "watch": (WatchSocket, dict(places=places, stream=stream))}

    def secret_words(self):
        return self.channel.secret_words() if self.channel is not None else []

    def announcement(self, urls):
        lines = f"play: {urls['play']}\nwatch: {urls['watch']}\n"
        return lines + (f"relay: {self.channel.name}\n" if self.channel is not None else "")

    def warning(self):
        return self.channel.link.warning() if self.channel is not None else None

    def start(self, finish):
        if self.publisher is not None:
            self.publisher.start()

    async def alive(self):
        """Asks the script, the one owner of the party's tmux server."""
        try:
            proc = await asyncio.create_subprocess_exec(
                self.party, "_running", env=self.clients.env,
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

    def tend(self, now):
        """Ends the waiting clients whose pages did not come back, and waits
        for ended clients."""
        self.resume.expire(now)
        self.clients.reap()

    async def stop(self, reason):
        """The end on the channel first, so that the relays end too; then no
        client is held any more."""
        if self.publisher is not None:
            await self.publisher.finish(reason)
        self.resume.finish()

    def end(self):
        self.clients.finish()


class Server:
    """The web server of an upstream (Upstream: the party, or a relay's
    Redis). Each state has one owner, made here or handed in, and handed
    to the handlers that need it: the places (places.Places), the links'
    secrets (checks.Secrets), the watchers' stream (watch.WatchStream), and
    the upstream's own (for the party: its clients and the resume tokens)."""

    def __init__(self, args, upstream, secrets, summaries=None, files=1024):
        self.args = args
        self.upstream = upstream
        self.secrets = secrets
        self.summaries = summaries  # the log's summaries (logs.py), or None
        self.files = files     # the limit of open files
        self.log = logging.getLogger(PROG)
        self.places = Places(checks.limits(args.max_watchers))
        self.watch_stream = upstream.make_stream(self.client_gone, self.log)
        self.pages = set()     # the open pages, from their place to their close (pagesocket.py)
        self.stopping = False
        self.looking = False
        self.exit_status = 0
        with open(os.path.join(PAGE_DIR, "index.html"), encoding="utf-8") as f:
            self.page_html = f.read()
        self.csp = ("default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
                    "font-src 'self'; connect-src 'self'; img-src 'self' data:; base-uri 'none'; "
                    "form-action 'none'; frame-ancestors 'none'")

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
        pages = self.upstream.pages(self.places, self.watch_stream)
        kinds = "|".join(pages)
        return tornado.web.Application(
            [(rf"/({kinds})/([^/]*)", Page, s),
             (rf"/({kinds})/([^/]*)/qr\.svg", JoinCode, s)]
            + [(rf"/({kind})/([^/]*)/ws", socket, dict(s, **owners)) for kind, (socket, owners) in pages.items()]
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
            signal.signal(sig, lambda *_: loop.add_callback_from_signal(self.finish, 1001, self.upstream.stopped))

    def run(self):
        """Serves until the end; stop_on_signals comes first."""
        warning = self.upstream.warning()
        if warning:
            print(f"{PROG}: warning: {warning}", file=sys.stderr, flush=True)
        sockets = self.listen()
        self.http = connections.Bounded(
            self.application(), ssl_options=self.args.tls, xheaders=False, max_body_size=4096,
            idle_connection_timeout=connections.HEADER_TIME)
        self.http.cap = connections.cap_for(self.files)
        self.http.add_sockets(connections.patient(sockets, self.http, self.log))
        warning = clear_text_warning(self.args.address, self.args.tls is not None, self.args.host)
        if warning:
            print(f"{PROG}: warning: {warning}", file=sys.stderr, flush=True)
        sys.stdout.write(self.upstream.announcement(self.urls))
        sys.stdout.flush()
        if self.upstream.qr:
            for kind in self.upstream.pages(self.places, self.watch_stream):
                sys.stderr.write(f"{kind} link's join code:\n{joincode.terminal(self.urls[kind])}")
            sys.stderr.flush()
        loop = tornado.ioloop.IOLoop.current()
        loop.add_callback(self.upstream.start, self.finish)
        tornado.ioloop.PeriodicCallback(self.look, LOOK_EVERY * 1000).start()
        tornado.ioloop.PeriodicCallback(self.tend, TEND_EVERY * 1000).start()
        loop.start()
        self.upstream.end()
        if self.summaries is not None:
            self.summaries.flush(everything=True)
        return self.exit_status

    def tend(self):
        """Tends every page (each dropped if it has taken nothing for too
        long, told that its line is alive if nothing else came), the
        upstream, the watchers' stream, and writes the log's summaries that
        are due."""
        now = time.monotonic()
        for page in list(self.pages):
            page.tend(now)
        self.upstream.tend(now)
        self.watch_stream.tend(now)
        if self.summaries is not None:
            self.summaries.flush()

    async def look(self):
        if self.looking or self.stopping:
            return
        self.looking = True
        try:
            if not await self.upstream.alive():
                await self.finish(1000, ENDED)
        finally:
            self.looking = False

    async def client_gone(self, ends):
        """A client has ended by itself: the party has ended, or only this
        client has left it; then each of ends is called (a page's left, the
        publisher's client_left)."""
        if self.stopping:
            return
        if await self.upstream.alive():
            for end in ends:
                end()
        else:
            await self.finish(1000, ENDED)

    async def finish(self, code, reason):
        if self.stopping:
            return
        self.stopping = True
        await self.upstream.stop(reason)
        self.log.info("%s", reason)
        self.http.stop()
        for page in list(self.pages):
            page.end(code, reason)
        deadline = time.monotonic() + 3
        while self.pages and time.monotonic() < deadline:
            await asyncio.sleep(0.05)
        tornado.ioloop.IOLoop.current().stop()
