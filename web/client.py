"""A page's client of the party: the script's join or watch on a pseudo-terminal of its own,
the party's window's size, read without blocking, held while its page catches up, and ended and reaped without
blocking the server."""
import codecs
import collections
import fcntl
import os
import signal
import time

import tornado.ioloop
from ptyprocess import PtyProcessUnicode
from terminado.management import PtyWithClients, UniqueTermManager

from facts import COLS, PARTY, ROWS
from connections import restore_file_limit

VERBS = {"play": "join", "watch": "watch"}  # what a page's client runs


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

    def __init__(self, party, sock, places):
        super().__init__(shell_command=[party, VERBS["play"]], max_terminals=places)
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
