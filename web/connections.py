"""The web server's connections: its limit of open files raised to the most it may have,
a cap on the connections that are not pages' WebSockets (the oldest shed for a new one), a few
seconds to finish a request header, and accepting that backs off while descriptors run out."""
import errno
import resource
import socket
import time

import tornado.httpserver
import tornado.ioloop

HEADER_TIME = 5.0            # seconds to send a request header (tornado's idle connection timeout)
MOST_COUNTED = 512           # connections counted against the cap (not yet a page's WebSocket), at most ...
PER_COUNTED = 4              # ... and no more than one per this many open files the server may have
SPARE_FILES = 64             # open files kept for pages, their clients and the server's own
BACKOFF = 0.5                # seconds without accepting once descriptors have run out
OUT_OF_FILES = (errno.EMFILE, errno.ENFILE, errno.ENOBUFS, errno.ENOMEM)
FIRST_LIMIT = resource.getrlimit(resource.RLIMIT_NOFILE)


def raise_file_limit():
    """The soft limit of open files up to the hard one; gives the new soft limit."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard == resource.RLIM_INFINITY or hard > soft:
        try:
            resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
            soft = hard
        except (ValueError, OSError):
            pass
    return soft


def restore_file_limit():
    """In a client, before it starts: the limit the server was started with."""
    try:
        resource.setrlimit(resource.RLIMIT_NOFILE, FIRST_LIMIT)
    except (ValueError, OSError):
        pass


def cap_for(files):
    """How many connections that are not pages may be open with this limit of open files."""
    if files == resource.RLIM_INFINITY:
        return MOST_COUNTED
    return max(16, min(MOST_COUNTED, (files - SPARE_FILES) // PER_COUNTED))


class Bounded(tornado.httpserver.HTTPServer):
    """tornado's HTTP server holding at most cap connections that are not
    pages' WebSockets: a new one sheds the oldest. A connection counts until
    tornado stops serving HTTP on it: when it has closed, or once its
    upgrade has succeeded and the WebSocket has taken it over (a request
    that only names a page's socket, whatever its path and headers, still
    counts)."""

    cap = MOST_COUNTED

    def initialize(self, *args, **kwargs):  # pylint: disable=arguments-differ
        super().initialize(*args, **kwargs)
        self.counted = {}      # the connections counted against the cap: stream -> when it came, oldest first

    def handle_stream(self, stream, address):
        self.shed(self.cap - 1)
        self.counted[stream] = time.monotonic()
        super().handle_stream(stream, address)

    def shed(self, keep):
        """Closes the oldest counted connections until at most keep are left."""
        for stream in [s for s in self.counted if s.closed()]:
            del self.counted[stream]
        while len(self.counted) > keep:
            stream = next(iter(self.counted))
            del self.counted[stream]
            stream.close()

    def on_close(self, server_conn):
        """tornado's: it no longer serves HTTP on this connection (closed,
        or taken over by a WebSocket after its 101)."""
        super().on_close(server_conn)
        self.counted.pop(server_conn.stream, None)


class Patient(socket.socket):
    """A listening socket whose accept, when descriptors have run out, sheds
    some counted connections, stops being read for a moment and says so, instead
    of failing again at once, over and over."""

    def setup(self, server, log):
        self.server, self.log = server, log

    def accept(self):
        try:
            return super().accept()
        except OSError as e:
            if e.errno not in OUT_OF_FILES:
                raise
            self.log.warning("out of open files: new connections wait %.1f s at a time (%s)",
                             BACKOFF, e.strerror)
            self.server.shed(max(0, len(self.server.counted) - 8))
            loop = tornado.ioloop.IOLoop.current()
            loop.update_handler(self.fileno(), 0)
            loop.call_later(BACKOFF, self.resume)
            raise BlockingIOError(errno.EAGAIN, "out of open files") from None

    def resume(self):
        if self.fileno() >= 0:
            tornado.ioloop.IOLoop.current().update_handler(self.fileno(), tornado.ioloop.IOLoop.READ)


def patient(sockets, server, log):
    """The listening sockets as Patient ones, the same descriptors."""
    out = []
    for s in sockets:
        p = Patient(s.family, s.type, s.proto, fileno=s.detach())
        p.setblocking(False)
        p.setup(server, log)
        out.append(p)
    return out
