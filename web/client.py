"""The party's clients, the one owner of the pseudo-terminals: each client (the script's join or
watch) on a pseudo-terminal of its own (ptyprocess) of the party's window's size, read without
blocking in the server's loop, paused while its reader catches up, and ended and reaped without
blocking the server."""
import codecs
import os
import signal
import time
from typing import Protocol

import tornado.ioloop
from ptyprocess import PtyProcessUnicode

import internals
from facts import COLS, PARTY, ROWS
from connections import restore_file_limit

STATUS_REQUEST = PARTY["status_request"]   # the gate asks how far its terminal has read ...
STATUS_ANSWER = PARTY["status_answer"]     # ... and a terminal that has read everything answers
VERBS = {"play": "join", "watch": "watch"}  # what a page's client runs
READ_SIZE = 65536            # bytes read from a client at a time, at most
REDRAW_PAUSE = 0.15          # seconds between the two sizes that make tmux draw it all again
KILL_AFTER = 5.0             # seconds an ended client has to go before it is killed


class Reader(Protocol):
    """Whoever reads a client: a play page, a dropped page's client waiting
    for it (resume.py), the watchers' stream's feed (watch.py)."""

    def on_output(self, text: str) -> None:
        """What the client wrote, decoded."""

    def on_client_ended(self) -> None:
        """The client has ended by itself (its terminal hung up)."""


def default_signals():
    """In the client, before it starts: the signals and the limit of open
    files as a program expects them."""
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    restore_file_limit()


def client_env(sock):
    """The client's whole environment: a few of ours, the party's socket,
    and the terminal type of the page's emulator."""
    env = {k: v for k, v in os.environ.items()
           if k in ("PATH", "HOME", "USER", "LOGNAME", "LANG", "LC_ALL", "LC_CTYPE", "TZ", "TMPDIR")}
    env.update({"TERM": "xterm-256color", PARTY["socket_variable"]: sock})
    return env


class Client:
    """One client of the party: its process on its pseudo-terminal and the
    one reader of what it writes. Made and ended by Clients."""

    __slots__ = ("proc", "fd", "reader", "decoder", "paused", "ended")

    def __init__(self, proc, reader):
        self.proc = proc
        self.fd = proc.fd
        self.reader = reader
        self.decoder = codecs.getincrementaldecoder("utf-8")(errors="replace")
        self.paused = False    # not read while its reader catches up
        self.ended = False

    def read_by(self, reader):
        """Its output goes to another reader from now on."""
        self.reader = reader

    def write(self, text):
        """Input for the client, dropped where its terminal takes no more."""
        if self.ended:
            return
        try:
            os.write(self.fd, text.encode("utf-8", "replace"))
        except OSError:
            pass

    def pause(self, paused):
        if self.paused != paused and not self.ended:
            self.paused = paused
            tornado.ioloop.IOLoop.current().update_handler(self.fd, 0 if paused else tornado.ioloop.IOLoop.READ)

    def redraw(self):
        """The whole screen again: tmux draws all of it for a client whose
        size changes, so a row less for a moment, then the size again."""
        self._size(ROWS - 1)
        tornado.ioloop.IOLoop.current().call_later(REDRAW_PAUSE, self._size, ROWS)

    def _size(self, rows):
        if not self.ended:
            try:
                self.proc.setwinsize(rows, COLS)
            except OSError:
                pass


class Clients:
    """The party's clients of this server: started for a reader, read in
    the loop, ended (hung up, waited for, killed if they linger) by end, and
    all of them by finish."""

    def __init__(self, party, sock, spawn=PtyProcessUnicode.spawn):
        self.party = party
        self.env = client_env(sock)
        self.spawn = spawn
        self.live = set()
        self.dying = {}        # process id -> (its process, when it was told to go)

    def start(self, kind, reader):
        """A new client of the party for a page of this kind (raises OSError
        where the system has no pseudo-terminal or process for it)."""
        proc = self.spawn(argv=[self.party, VERBS[kind]], env=self.env, cwd="/", dimensions=(ROWS, COLS),
                          preexec_fn=default_signals)
        os.set_blocking(proc.fd, False)
        client = Client(proc, reader)
        self.live.add(client)
        tornado.ioloop.IOLoop.current().add_handler(client.fd, lambda fd, events: self._read(client),
                                                    tornado.ioloop.IOLoop.READ)
        return client

    def _read(self, client):
        try:
            data = os.read(client.fd, READ_SIZE)
        except BlockingIOError:
            return
        except OSError:        # EIO: the client's side has closed
            data = b""
        if not data:
            self.end(client)
            client.reader.on_client_ended()
            return
        client.reader.on_output(client.decoder.decode(data))

    def end(self, client):
        """Ends a client, once: its terminal hangs up, and it is waited for
        (and killed if it has not gone within seconds) without blocking."""
        if client.ended:
            return
        client.ended = True
        self.live.discard(client)
        tornado.ioloop.IOLoop.current().remove_handler(client.fd)
        proc = client.proc
        try:
            os.killpg(proc.pid, signal.SIGHUP)
        except OSError:
            pass
        internals.let_go(proc)
        self.dying[proc.pid] = (proc, time.monotonic())

    def reap(self, force=False):
        for pid, (proc, since) in list(self.dying.items()):
            try:
                done, _ = os.waitpid(pid, os.WNOHANG)
            except ChildProcessError:
                done = pid
            if done == pid:
                del self.dying[pid]
                internals.reaped(proc)
            elif force or time.monotonic() - since > KILL_AFTER:
                try:
                    os.killpg(pid, signal.SIGKILL)
                except OSError:
                    pass

    def finish(self, seconds=2.0):
        """At the server's end, its loop stopped: every client ended and waited
        for, for seconds at most (killed after the first half)."""
        for client in list(self.live):
            self.end(client)
        self.reap(force=True)
        deadline = time.monotonic() + seconds
        while self.dying and time.monotonic() < deadline:
            time.sleep(0.05)
            self.reap(force=time.monotonic() > deadline - seconds / 2)
