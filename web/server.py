# The party's web server: a play link and a watch link, each with a secret of
# its own, the page, and for each open page one client of the party (the
# script's join or watch) on a pseudo-terminal of its own, 80x25.
#
# Started by "vorkanz-party web", which has found the party's socket and an
# interpreter with tornado and terminado:
#   python3 server.py SCRIPT SOCKET [--listen ADDR:PORT] [--host NAME]
#                     [--cert FILE --key FILE]
#
# Everything of the network is tornado's (HTTP, TLS, WebSocket) and every
# pseudo-terminal terminado's (through ptyprocess); what is ours is the
# checks in front of them and the pacing between them. A request passes
# three checks before a client is started, each refused with a 4xx answer:
# its Host names this server exactly (DNS rebinding); its path carries one
# of the two secrets, compared in constant time (the same answer for a
# wrong, an almost right or the other link's secret); a WebSocket
# handshake's Origin is exactly this server's. Then the limits of pages at
# a time, refused with a close reason in words before any of the game.
import argparse
import asyncio
import codecs
import collections
import errno
import fcntl
import hmac
import ipaddress
import json
import logging
import os
import secrets
import signal
import socket
import ssl
import struct
import sys
import time

try:
    import tornado.httpserver
    import tornado.ioloop
    import tornado.netutil
    import tornado.web
    import tornado.websocket
    from ptyprocess import PtyProcessUnicode
    from terminado.management import PtyWithClients, UniqueTermManager
    from terminado.websocket import TermSocket
except ImportError as missing:
    sys.exit(f"vorkanz-party: the web server needs Python's tornado and terminado (the Debian "
             f"packages python3-tornado and python3-terminado): {missing}")

import facts

FACTS = facts.read()

PROG = "vorkanz-party"
DEFAULT_PORT = 8025          # 80x25
COLS, ROWS = 80, 25          # the page's terminal, whatever the browser asks
LIMITS = {"play": 8, "watch": 32}   # pages at a time, from acceptance to close
VERBS = {"play": "join", "watch": "watch"}  # what a page's client runs
HERE = os.path.dirname(os.path.abspath(__file__))
PAGE_DIR = os.path.join(HERE, "page")
VENDOR_FILES = ("xterm.js", "xterm.css")   # copied from npm's @xterm/xterm by the build

# Input from a play page: a message is a few keys, a paste a few dozen.
MAX_MESSAGE = 64 * 1024      # larger frames close the page's connection (tornado)
MAX_INPUT = 4096             # a longer input message is dropped whole
INPUT_BURST = 64             # characters a page may send at once ...
INPUT_RATE = 30.0            # ... and per second after that (a held key repeats about so); the rest is cut
# The gate in front of each client puts status requests into the output and
# learns from the terminal's answers how far the page has read: xterm.js
# gives them, and a play page sends them; a watch page sends nothing, and
# the server answers for it once its connection has taken the request.
STATUS_REQUEST = FACTS["status_request"]
STATUS_ANSWER = FACTS["status_answer"]
ANSWER_BURST = 64
ANSWER_RATE = 200.0          # the gate asks about 70 times a second at most
# Output to a page: reading its pseudo-terminal stops while more than HIGH
# bytes wait in the server for its connection, and goes on below LOW; a
# page held up for DROP_AFTER seconds on end is dropped.
HIGH_WATER = 64 * 1024
LOW_WATER = 16 * 1024
DROP_AFTER = 10.0
# The kernel's send buffer of a page's connection (Linux doubles it): a
# play page's gate keeps its own window from the page's answers, a watch
# page's from what its connection has taken.
SEND_BUFFER = {"play": 64 * 1024, "watch": 8 * 1024}
PARTY_LOOK = 1.0             # seconds between two looks at the party

STOPPED = "The web server has stopped; the party goes on."
ENDED = "The party has ended."
LEFT = "This page's client has left the party; reload the page to come back."
DROPPED = "This page fell too far behind the game and was dropped; reload it to come back."
REFUSED_BODY = "No such page. The link is wrong, or from an earlier start of the server.\n"
WRONG_HOST_BODY = "This server answers only to the address in its links.\n"


class Refusal(Exception):
    """A refusal of the command: one line on standard error, exit 1 (2 for a
    wrong command line)."""

    def __init__(self, message, status=1):
        super().__init__(message)
        self.status = status


def refuse(message):
    raise Refusal(message)


def limit_words(kind):
    return (f"All {LIMITS[kind]} {kind} places are taken; "
            "reload the page once somebody has left.")


# ---- The command line ----

def parse_listen(text):
    """ADDR:PORT, ADDR an IPv4 address or [IPv6], PORT 0 to 65535."""
    if text.startswith("["):
        host, sep, port = text[1:].partition("]:")
    else:
        host, sep, port = text.rpartition(":")
    try:
        if not sep or not port.isdigit() or int(port) > 65535:
            raise ValueError
        addr = ipaddress.ip_address(host)
        if text.startswith("[") != (addr.version == 6):
            raise ValueError
    except ValueError:
        refuse(f'bad --listen "{text}": give ADDR:PORT, for example 0.0.0.0:{DEFAULT_PORT} or [::1]:{DEFAULT_PORT}')
    return str(addr), int(port)


def check_host_name(text):
    """NAME, or https://NAME[:PORT] for the public address of a reverse proxy with TLS."""
    name = text
    if name.startswith("https://"):
        name, _, port = name[len("https://"):].partition(":")
        if port and not (port.isdigit() and 0 < int(port) <= 65535):
            name = ""
    ok = 0 < len(name) <= 253 and all(c.isascii() and (c.isalnum() or c in ".-") for c in name)
    if not ok:
        try:
            ok = ipaddress.ip_address(name.strip("[]")).version == 6 and name.startswith("[")
        except ValueError:
            ok = False
    if not ok:
        refuse(f'bad --host "{text}": give a host name or an address, for example party.example.org')
    return text


def tls_context(cert, key):
    if (cert is None) != (key is None):
        refuse("--cert and --key go together: give both or neither")
    if cert is None:
        return None
    for path in (cert, key):
        if not os.path.isfile(path) or not os.access(path, os.R_OK):
            refuse(f"cannot read {path}")
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    try:
        context.load_cert_chain(cert, key)
    except ssl.SSLError as e:
        if "KEY_VALUES_MISMATCH" in str(e):
            refuse(f"the key {key} does not match the certificate {cert}")
        refuse(f"{cert} and {key} are not a certificate and its key in PEM form ({e.reason or e})")
    except OSError as e:
        refuse(f"cannot read the certificate or the key: {e.strerror or e}")
    return context


USAGE = "usage: vorkanz-party web [--listen ADDR:PORT] [--host NAME] [--cert FILE --key FILE]"


class Arguments(argparse.ArgumentParser):
    def error(self, message):
        raise Refusal(f"{message}; {USAGE}", 2)


def parse_args(argv):
    """PARTY SOCKET (from the script), then the options of "web"."""
    p = Arguments(prog=f"{PROG} web", add_help=False, allow_abbrev=False)
    p.add_argument("--listen", default=f"127.0.0.1:{DEFAULT_PORT}")
    p.add_argument("--host")
    p.add_argument("--cert")
    p.add_argument("--key")
    if len(argv) < 2:
        raise Refusal(USAGE, 2)
    args, rest = p.parse_known_args(argv[2:])
    if rest:
        raise Refusal(f'unknown argument "{rest[0]}"; {USAGE}', 2)
    args.party, args.socket = argv[0], argv[1]
    args.address, args.port = parse_listen(args.listen)
    if args.host is not None:
        check_host_name(args.host)
    args.tls = tls_context(args.cert, args.key)
    return args


def machine_address():
    """This machine's first IPv4 address that is up and not loopback, for
    the links of a server that listens on every address."""
    siocgifflags, siocgifaddr, iff_up, iff_loopback = 0x8913, 0x8915, 0x1, 0x8
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        for _, name in socket.if_nameindex():
            packed = struct.pack("256s", name.encode()[:15])
            try:
                flags = struct.unpack("H", fcntl.ioctl(s.fileno(), siocgifflags, packed)[16:18])[0]
                if not flags & iff_up or flags & iff_loopback:
                    continue
                return socket.inet_ntoa(fcntl.ioctl(s.fileno(), siocgifaddr, packed)[20:24])
            except OSError:
                continue
    return socket.gethostname()


def authority(host, port, tls):
    """host:port as a browser writes it in Host and Origin: no default port."""
    return host if port == (443 if tls else 80) else f"{host}:{port}"


# ---- Logging: nothing on standard output, no secret in any line ----

class Redacting(logging.Formatter):
    def __init__(self, words):
        super().__init__(f"{PROG} web: %(message)s")
        self.words = words

    def format(self, record):
        line = super().format(record)
        for word in self.words:
            line = line.replace(word, "...")
        return line


def set_up_logging(words):
    handler = logging.StreamHandler(sys.stderr)
    handler.setFormatter(Redacting(words))
    root = logging.getLogger()
    root.handlers[:] = [handler]
    root.setLevel(logging.WARNING)
    logging.getLogger(PROG).setLevel(logging.INFO)
    return logging.getLogger(PROG)


# ---- One page's client on a pseudo-terminal of its own ----

def default_signals():
    """In the client, before it starts: the signals as a program expects them."""
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)


def client_env(sock):
    """The client's whole environment: a few of ours, the party's socket,
    and the terminal type of the page's emulator."""
    env = {k: v for k, v in os.environ.items()
           if k in ("PATH", "HOME", "USER", "LOGNAME", "LANG", "LC_ALL", "LC_CTYPE", "TZ", "TMPDIR")}
    env.update({"TERM": "xterm-256color", FACTS["socket_variable"]: sock})
    return env


class PagePty(PtyWithClients):
    """terminado's pseudo-terminal with its clients, here one page: started
    at 80x25 with a fixed argument list, read without blocking, and keeping
    nothing for a page that would come back (every page is a client of its
    own)."""

    def __init__(self, argv, env):  # pylint: disable=super-init-not-called
        self.clients = []
        self.read_buffer = collections.deque(maxlen=1)
        self.ptyproc = PtyProcessUnicode.spawn(argv=argv, env=env, cwd="/", dimensions=(ROWS, COLS),
                                               preexec_fn=default_signals)
        self.decoder = codecs.getincrementaldecoder("utf-8")(errors="replace")
        self.fd = self.ptyproc.fd
        fcntl.fcntl(self.fd, fcntl.F_SETFL, fcntl.fcntl(self.fd, fcntl.F_GETFL) | os.O_NONBLOCK)
        self.held = False      # reading stopped while its page catches up
        self.retired = False

    def resize_to_smallest(self):
        """The size stays 80x25, whatever a page asks for."""


class PageTerms(UniqueTermManager):
    """terminado's manager of one pseudo-terminal per WebSocket, each running
    the party's join (a play page) or watch (a watch page)."""

    def __init__(self, party, sock):
        super().__init__(shell_command=[party, VERBS["play"]],
                         max_terminals=LIMITS["play"] + LIMITS["watch"])
        self.party = party
        self.env = client_env(sock)
        self.dying = {}        # process id -> (ptyprocess, when it was told to go)

    def get_terminal(self, url_component=None):
        term = PagePty([self.party, VERBS[url_component]], self.env)
        self.start_reading(term)
        return term

    def pty_read(self, fd, events=None):
        term = self.ptys_by_fd.get(fd)
        if term is None:
            return
        try:
            data = os.read(fd, 65536)
        except BlockingIOError:
            return
        except OSError:        # EIO: the client's side has closed
            data = b""
        if not data:
            self.retire(term)
            for client in list(term.clients):
                client.on_pty_died()
            return
        text = term.decoder.decode(data)
        for client in list(term.clients):
            client.on_pty_read(text)

    def hold(self, term, held):
        if term.held != held and not term.retired:
            term.held = held
            tornado.ioloop.IOLoop.current().update_handler(term.fd, 0 if held else tornado.ioloop.IOLoop.READ)

    def write(self, term, text):
        """Input for the client, dropped where its terminal takes no more."""
        if term.retired:
            return
        try:
            os.write(term.fd, text.encode("utf-8", "replace"))
        except OSError:
            pass

    def retire(self, term):
        """Ends a client: its terminal hangs up, and it is waited for (and
        killed if it has not gone within seconds) without blocking."""
        if term.retired:
            return
        term.retired = True
        self.ptys_by_fd.pop(term.fd, None)
        tornado.ioloop.IOLoop.current().remove_handler(term.fd)
        proc = term.ptyproc
        try:
            os.killpg(proc.pid, signal.SIGHUP)
        except OSError:
            pass
        try:
            proc.fileobj.close()
        except OSError:
            pass
        proc.closed = True
        self.dying[proc.pid] = (proc, time.monotonic())

    def reap(self, force=False):
        for pid, (proc, since) in list(self.dying.items()):
            try:
                done, _ = os.waitpid(pid, os.WNOHANG)
            except ChildProcessError:
                done = pid
            if done == pid:
                del self.dying[pid]
                proc.terminated = True
            elif force or time.monotonic() - since > 5:
                try:
                    os.killpg(pid, signal.SIGKILL)
                except OSError:
                    pass

    def live(self):
        return list(self.ptys_by_fd.values())


def key_end(text, i):
    """Where the key that starts at text[i] ends: ESC [ ... runs to its final
    byte, ESC O x is three, ESC x (Alt) two, anything else one."""
    if text[i] != "\x1b" or i + 1 >= len(text):
        return i + 1
    if text[i + 1] == "[":
        j = i + 2
        while j < len(text) and not "\x40" <= text[j] <= "\x7e":
            j += 1
        return j + 1
    return i + 3 if text[i + 1] == "O" else i + 2


def cut_keys(text, n):
    """The first n characters of text, less a key that would be cut in two."""
    i = 0
    while i < len(text):
        end = key_end(text, i)
        if end > n:
            break
        i = end
    return text[:i]


# ---- HTTP and WebSocket ----

class Checked(tornado.web.RequestHandler):
    """What every answer of this server does first: the Host check, the
    headers that keep a page's address (and so its secret) to itself, and
    log lines that never name a path."""

    def initialize(self, server, **kwargs):
        self.server = server

    def set_default_headers(self):
        self.set_header("Referrer-Policy", "no-referrer")
        self.set_header("X-Content-Type-Options", "nosniff")
        self.set_header("X-Frame-Options", "DENY")
        self.set_header("Cache-Control", "no-store")

    def prepare(self):
        if self.request.headers.get("Host") != self.server.authority:
            self.send_error(403)

    def write_error(self, status_code, **kwargs):
        self.set_header("Content-Type", "text/plain; charset=utf-8")
        self.finish(WRONG_HOST_BODY if status_code == 403 else REFUSED_BODY)

    def _request_summary(self):
        return f"{self.request.method} /{self.request.path.split('/')[1][:8]}"


class NotFound(Checked):
    def get(self, *args):
        self.send_error(404)

    head = post = get


class Static(Checked, tornado.web.StaticFileHandler):
    """The page's script and style and xterm.js: nothing of the game, no secret."""

    def initialize(self, server, path):  # pylint: disable=arguments-differ
        Checked.initialize(self, server)
        tornado.web.StaticFileHandler.initialize(self, path)

    def set_default_headers(self):
        Checked.set_default_headers(self)
        self.set_header("Cache-Control", "no-cache")


class Page(Checked):
    """The page itself, for a link with the right secret."""

    def get(self, kind, secret):
        if not self.server.secret_ok(kind, secret):
            self.send_error(404)
            return
        self.set_header("Content-Type", "text/html; charset=utf-8")
        self.set_header("Content-Security-Policy", self.server.csp)
        self.finish(self.server.page_html)


class PageSocket(Checked, TermSocket):
    """One page's WebSocket: terminado's terminal socket, with the checks
    before the handshake, the limits after it, paced input (none at all
    from a watch page) and output that waits for the page."""

    def initialize(self, server):  # pylint: disable=arguments-differ
        Checked.initialize(self, server)
        TermSocket.initialize(self, term_manager=server.terms)
        self.kind = None
        self.counted = False
        self.ending = False
        self.pending = 0       # bytes given to tornado, not yet taken by the connection
        self.held_since = None
        self.tokens = float(INPUT_BURST)
        self.answers = float(ANSWER_BURST)
        self.filled = time.monotonic()

    async def get(self, kind, secret):  # pylint: disable=arguments-differ
        if not self.server.secret_ok(kind, secret):
            self.send_error(404)
            return
        self.kind = kind
        if self.request.headers.get("Origin") != self.server.origin:
            self.send_error(403)
            return
        await tornado.websocket.WebSocketHandler.get(self, kind, secret)

    def check_origin(self, origin):
        return origin == self.server.origin

    def open(self, *args):  # pylint: disable=arguments-differ
        if self.server.stopping:
            self.close(1001, STOPPED)
            return
        if self.server.count[self.kind] >= LIMITS[self.kind]:
            self.server.log.info("a %s page was refused: all %d places taken", self.kind, LIMITS[self.kind])
            self.close(1013, limit_words(self.kind))
            return
        self.server.count[self.kind] += 1
        self.counted = True
        self.server.pages.add(self)
        self.ws_connection.stream.socket.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, SEND_BUFFER[self.kind])
        try:
            self.terminal = self.term_manager.get_terminal(self.kind)
        except Exception as e:  # pylint: disable=broad-except
            self.server.log.warning("could not start a %s client: %s", self.kind, e)
            self.close(1011, "The server could not start a client of the party.")
            return
        self.terminal.clients.append(self)
        self.server.log.info("a %s page came (%d of %d)", self.kind, self.server.count[self.kind],
                             LIMITS[self.kind])
        self.send_json_message(["setup", {"kind": self.kind}])

    def on_message(self, message):
        if self.kind != "play" or self.terminal is None or len(message) > MAX_INPUT:
            return
        try:
            command = json.loads(message)
        except ValueError:
            return
        # ["stdin", keys] is all a page may send; a resize asks for nothing.
        if not (isinstance(command, list) and len(command) == 2 and command[0] == "stdin"
                and isinstance(command[1], str)):
            return
        now = time.monotonic()
        text = command[1]
        # The terminal's answers to the gate's status requests, which tell it
        # how far the page has read: not keys, and passed on as they come.
        answers = text.count(STATUS_ANSWER)
        if answers:
            text = text.replace(STATUS_ANSWER, "")
            self.answers = min(float(ANSWER_BURST), self.answers + (now - self.filled) * ANSWER_RATE)
            passed = min(answers, int(self.answers))
            self.answers -= passed
            self.term_manager.write(self.terminal, STATUS_ANSWER * passed)
        self.tokens = min(float(INPUT_BURST), self.tokens + (now - self.filled) * INPUT_RATE)
        self.filled = now
        keys = cut_keys(text, int(self.tokens))
        if keys:
            self.tokens -= len(keys)
            self.term_manager.write(self.terminal, keys)

    def send_json_message(self, content, answers=0):
        """Sends one message, counting its bytes until the connection has taken
        them; then answers the status requests in it, if any."""
        message = json.dumps(content)
        try:
            sent = self.write_message(message)
        except tornado.websocket.WebSocketClosedError:
            return
        size = len(message)    # json.dumps gives ASCII: one byte a character
        self.pending += size
        sent.add_done_callback(lambda f: self.on_sent(f, size, answers))

    def on_pty_read(self, text):
        # A watch page sends nothing: its gate's status requests are answered
        # here once its connection has taken them, with a send buffer small
        # enough that this is about the pace of the page's link.
        answers = text.count(STATUS_REQUEST) if self.kind == "watch" else 0
        self.send_json_message(["stdout", text], answers)
        if self.pending > HIGH_WATER and self.held_since is None and self.terminal is not None:
            self.held_since = time.monotonic()
            self.term_manager.hold(self.terminal, True)

    def on_sent(self, future, size, answers=0):
        failed = future.cancelled() or future.exception() is not None
        self.pending -= size
        if answers and not failed and self.terminal is not None:
            self.term_manager.write(self.terminal, STATUS_ANSWER * answers)
        if self.held_since is not None and self.pending < LOW_WATER:
            self.held_since = None
            if self.terminal is not None:
                self.term_manager.hold(self.terminal, False)

    def on_pty_died(self):
        self.terminal = None
        if not self.ending:
            tornado.ioloop.IOLoop.current().spawn_callback(self.server.client_gone, self)

    def end(self, code, reason):
        """Closes the page with the reason in words, then ends its client."""
        if self.ending:
            return
        self.ending = True
        try:
            self.close(code, reason)
        except tornado.websocket.WebSocketClosedError:
            pass
        if self.terminal is not None:
            self.term_manager.retire(self.terminal)
            self.terminal = None

    def on_close(self):
        self.server.pages.discard(self)
        if self.counted:
            self.counted = False
            self.server.count[self.kind] -= 1
            self.server.log.info("a %s page left (%d of %d)", self.kind, self.server.count[self.kind],
                                 LIMITS[self.kind])
        self.ending = True
        if self.terminal is not None:
            self.term_manager.retire(self.terminal)
            self.terminal = None


# ---- The server ----

class Server:
    def __init__(self, args, log):
        self.args = args
        self.log = log
        self.secrets = {kind: secrets.token_urlsafe(24) for kind in LIMITS}  # 192 bits each
        self.secret_bytes = {kind: s.encode() for kind, s in self.secrets.items()}
        self.terms = PageTerms(args.party, args.socket)
        self.count = {kind: 0 for kind in LIMITS}
        self.pages = set()
        self.stopping = False
        self.looking = False
        self.exit_status = 0
        with open(os.path.join(PAGE_DIR, "index.html"), encoding="utf-8") as f:
            self.page_html = f.read()
        self.csp = ("default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
                    "font-src 'self'; connect-src 'self'; img-src 'self' data:; base-uri 'none'; "
                    "form-action 'none'; frame-ancestors 'none'")

    def secret_ok(self, kind, given):
        """Compares the given secret with both links' in constant time: a wrong
        secret, an almost right one and the other link's all take the same."""
        given = given.encode("utf-8", "surrogatepass")
        matches = {k: hmac.compare_digest(given, s) for k, s in self.secret_bytes.items()}
        return matches.get(kind, False)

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
        if a.host is not None and a.host.startswith("https://"):
            # A reverse proxy with TLS in front: the links are its own.
            self.authority = a.host[len("https://"):]
            scheme = "https"
        else:
            if a.host is not None:
                host = a.host
            elif address.is_unspecified:
                host = machine_address()
            else:
                host = f"[{address}]" if address.version == 6 else str(address)
            self.authority = authority(host, port, tls)
        self.origin = f"{scheme}://{self.authority}"
        self.urls = {kind: f"{self.origin}/{kind}/{self.secrets[kind]}" for kind in LIMITS}
        self.open_to_network = not address.is_loopback
        return sockets

    def application(self):
        s = {"server": self}
        return tornado.web.Application(
            [
                (r"/(play|watch)/([^/]*)", Page, s),
                (r"/(play|watch)/([^/]*)/ws", PageSocket, s),
                (r"/static/(xterm\.js|xterm\.css|page\.js|page\.css)", Static, dict(s, path=PAGE_DIR)),
            ],
            default_handler_class=NotFound, default_handler_args=s,
            log_function=lambda handler: None,  # no access log: its lines name the path
            websocket_max_message_size=MAX_MESSAGE, websocket_ping_interval=10,
            compress_response=False, static_hash_cache=True)

    def run(self):
        sockets = self.listen()
        self.http = tornado.httpserver.HTTPServer(
            self.application(), ssl_options=self.args.tls, xheaders=False, max_body_size=4096,
            idle_connection_timeout=60)
        self.http.add_sockets(sockets)
        if self.open_to_network and self.args.tls is None and not self.origin.startswith("https:"):
            print(f"{PROG}: warning: without --cert the links' secrets and the game travel in the clear; "
                  "anyone on the network path can read them and take a place", file=sys.stderr, flush=True)
        sys.stdout.write(f"play: {self.urls['play']}\nwatch: {self.urls['watch']}\n")
        sys.stdout.flush()
        loop = tornado.ioloop.IOLoop.current()
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(sig, lambda *_: loop.add_callback_from_signal(self.finish, 1001, STOPPED))
        tornado.ioloop.PeriodicCallback(self.look, PARTY_LOOK * 1000).start()
        tornado.ioloop.PeriodicCallback(self.tend, 500).start()
        loop.start()
        self.terms.reap(force=True)
        deadline = time.monotonic() + 2
        while self.terms.dying and time.monotonic() < deadline:
            time.sleep(0.05)
            self.terms.reap(force=time.monotonic() > deadline - 1)
        self.terms.blocking_io_executor.shutdown(wait=False)
        return self.exit_status

    def tend(self):
        """Drops pages held up too long, and waits for ended clients."""
        now = time.monotonic()
        for page in list(self.pages):
            if page.held_since is not None and now - page.held_since > DROP_AFTER and not page.ending:
                self.log.info("a %s page was dropped: it took nothing for %.0f s", page.kind, DROP_AFTER)
                page.end(1008, DROPPED)
                stream = page.ws_connection.stream if page.ws_connection else None
                if stream is not None:
                    tornado.ioloop.IOLoop.current().call_later(1, stream.close)
        self.terms.reap()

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

    async def client_gone(self, page):
        """A page's client has ended by itself: the party has ended, or only
        this client has left it."""
        if self.stopping:
            return
        if await self.party_running():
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
        deadline = time.monotonic() + 3
        while self.pages and time.monotonic() < deadline:
            await asyncio.sleep(0.05)
        tornado.ioloop.IOLoop.current().stop()


def main(argv):
    try:
        args = parse_args(argv)
    except Refusal as e:
        print(f"{PROG}: {e}", file=sys.stderr)
        return e.status
    for name in VENDOR_FILES:
        if not os.path.isfile(os.path.join(PAGE_DIR, name)):
            print(f"{PROG}: the page's terminal emulator ({name}) is missing beside the web server: "
                  "run scripts/deps web (npm ci in web/) and build again", file=sys.stderr)
            return 1
    server = None
    try:
        server = Server(args, None)
        server.log = set_up_logging(server.secrets.values())
        return server.run()
    except Refusal as e:
        print(f"{PROG}: {e}", file=sys.stderr)
        return e.status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
