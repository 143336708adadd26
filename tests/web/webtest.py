# The web tests' fixture: for each test a private directory with the party's
# socket, terminals made by a tmux server of the test's own (a terminal
# emulator: keys in with send-keys, the screen out with capture-pane), the
# real "vorkanz-party web", headless Chromium through chromium-driver (a
# profile in the test's directory, no name resolved), and raw WebSocket
# clients for what a page would not send.
import asyncio
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

PARTY = os.environ.get("VORKANZ_PARTY_BIN", "")
TMUX = os.environ.get("TMUX_BIN") or shutil.which("tmux") or "tmux"
CHROMEDRIVER = os.environ.get("CHROMEDRIVER_BIN") or shutil.which("chromedriver") or "chromedriver"
CHROMIUM = os.environ.get("CHROMIUM_BIN") or shutil.which("chromium") or "chromium"
VERSION = os.environ.get("VORKANZ_VERSION", "")
TASKSET = shutil.which("taskset") or "taskset"


def eventually(pred, seconds=20.0, every=0.05):
    """Looks until the condition holds or the time is up."""
    deadline = time.monotonic() + seconds
    while True:
        value = pred()
        if value:
            return value
        if time.monotonic() > deadline:
            return value
        time.sleep(every)


def on_title(rows):
    return (len(rows) == 25 and rows[9][28:34] == "v" + VERSION and rows[23][62:75] == "plr 8:v b n m")


def on_hall_of_fame(rows):
    return len(rows) == 25 and rows[2][30:49] == "Zelkon Hall of Fame"


def in_game(rows):
    return len(rows) == 25 and rows[24][0:9] == "next25/25"


def playing(rows, strip):
    """The strip's player is in the game: its "game over" notice has gone."""
    return in_game(rows) and rows[2][strip * 10 + 2:strip * 10 + 6] == "    "


def score(rows, strip):
    return rows[22][strip * 10 + 4:strip * 10 + 9] if len(rows) == 25 else ""


def cpu_seconds(pid):
    """A process's processor time so far (user and system), in seconds."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class TerminalReader:
    """A terminal's join on a pseudo-terminal of its own, read all the time."""

    def __init__(self, party):
        from ptyprocess import PtyProcess  # pylint: disable=import-outside-toplevel
        self.proc = PtyProcess.spawn([PARTY, "join"], env=dict(party.env, TERM="xterm"), dimensions=(25, 80))
        self.lock = threading.Condition()
        self.data = b""
        threading.Thread(target=self.read, daemon=True).start()
        party.cleanups.append(self.proc.terminate)

    def read(self):
        while True:
            try:
                chunk = self.proc.read(65536)
            except EOFError:
                return
            with self.lock:
                self.data = (self.data + chunk)[-200000:]
                self.lock.notify_all()

    def press(self, key, want):
        """Key to screen, ms: from the key written to the bytes that show want."""
        with self.lock:
            self.data = b""
        t0 = time.monotonic()
        self.proc.write(key.encode())
        with self.lock:
            while want.encode() not in self.data:
                if not self.lock.wait(10):
                    raise RuntimeError(f"no {want!r} on the terminal")
        return (time.monotonic() - t0) * 1000


def run(argv, env=None, seconds=20, stdin=subprocess.DEVNULL):
    return subprocess.run(argv, env=env, stdin=stdin, capture_output=True, text=True, timeout=seconds,
                          start_new_session=True)


class Terminals:
    """80x25 terminals of the test's own, each a session of a tmux server on
    a socket in the test's directory."""

    def __init__(self, directory, env):
        self.sock = os.path.join(directory, "terminals")
        self.env = env

    def tmux(self, *args):
        return run([TMUX, "-S", self.sock, "-f", "/dev/null", *args], env=self.env)

    def start(self, name, argv):
        command = " ".join("'" + a.replace("'", "'\\''") + "'" for a in argv)
        r = self.tmux("new-session", "-d", "-s", name, "-x", "80", "-y", "25", "exec " + command,
                      ";", "set", "-g", "remain-on-exit", "on", ";", "set", "-g", "status", "off")
        assert r.returncode == 0, r.stderr
        return name

    def rows(self, name):
        r = self.tmux("capture-pane", "-p", "-t", f"={name}:")
        rows = r.stdout.split("\n")[:25] if r.returncode == 0 else []
        return [row.ljust(80) for row in rows]

    def dead(self, name):
        return self.tmux("display-message", "-p", "-t", f"={name}:", "#{pane_dead}").stdout.strip() == "1"

    def send(self, name, keys, literal=True):
        self.tmux("send-keys", "-t", f"={name}:", *(["-l"] if literal else []), keys)

    def close(self):
        self.tmux("kill-server")


class WebServer:
    """vorkanz-party web, its two links, its standard error in a file."""

    def __init__(self, party, args=(), env=None, prefix=()):
        self.err_path = os.path.join(party.dir, f"web-{time.monotonic_ns()}.err")
        self.err_file = open(self.err_path, "w+")
        self.proc = subprocess.Popen([*prefix, PARTY, "web", *args], env=env or party.env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=self.err_file, text=True,
                                     start_new_session=True)
        self.lines = []
        self.urls = {}
        reader = threading.Thread(target=self._read, daemon=True)
        reader.start()
        eventually(lambda: len(self.lines) >= 2 or self.proc.poll() is not None, 20)
        for line in self.lines[:2]:
            kind, _, url = line.partition(": ")
            self.urls[kind] = url
        party.cleanups.append(self.stop)

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line.rstrip("\n"))

    @property
    def pid(self):
        return self.proc.pid

    def stderr(self):
        with open(self.err_path) as f:
            return f.read()

    def secret(self, kind):
        return self.urls[kind].rsplit("/", 1)[1]

    def address(self):
        m = re.match(r"https?://([^/]+)/", self.urls["play"])
        return m.group(1)

    def port(self):
        return int(self.address().rsplit(":", 1)[1])

    def wait(self, seconds=30):
        try:
            return self.proc.wait(seconds)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
        self.proc.stdout.close()
        self.err_file.close()

    def rss_kb(self):
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0


class Browser:
    """Headless Chromium on a profile of its own, reaching only this machine's
    loopback address (and the names the test maps to it)."""

    def __init__(self, party, size=(1000, 700), names=()):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        party.browsers += 1
        profile = os.path.join(party.dir, f"profile-{party.browsers}")
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        rules = "".join(f"MAP {name} 127.0.0.1, " for name in names) + "MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"
        for arg in ("--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                    "--disable-component-update", "--disable-sync", "--disable-default-apps",
                    "--disable-extensions", "--no-default-browser-check", "--metrics-recording-only",
                    "--disable-dev-shm-usage", f"--user-data-dir={profile}",
                    f"--host-resolver-rules={rules}", f"--window-size={size[0]},{size[1]}"):
            options.add_argument(arg)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
        service = Service(executable_path=CHROMEDRIVER, log_path=os.path.join(profile + ".driver.log"))
        self.driver = webdriver.Chrome(service=service, options=options)
        self.driver.set_script_timeout(30)
        party.cleanups.append(self.quit)

    def open(self, url):
        self.driver.get(url)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def rows(self):
        """The page's screen as its terminal holds it, 25 rows of 80."""
        rows = self.js("""
            const t = window.vorkanzTerm;
            if (!t) return [];
            const b = t.buffer.active, out = [];
            for (let y = 0; y < t.rows; y++) out.push(b.getLine(b.viewportY + y).translateToString(false));
            return out;""")
        return [r.ljust(80) for r in rows or []]

    def cell_colour(self, col, row):
        return self.js("""
            const t = window.vorkanzTerm, b = t.buffer.active;
            const c = b.getLine(b.viewportY + arguments[1]).getCell(arguments[0]);
            return [c.getFgColor(), c.getBgColor(), c.isBold()];""", col, row)

    def state(self):
        return self.js("return document.getElementById('state').textContent")

    def type(self, keys):
        """Keys typed on the page, into whatever has the focus."""
        from selenium.webdriver.common.action_chains import ActionChains
        ActionChains(self.driver).send_keys(keys).perform()

    def ctrl(self, key):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        ActionChains(self.driver).key_down(Keys.CONTROL).send_keys(key).key_up(Keys.CONTROL).perform()

    def quit(self):
        try:
            self.js("window.onbeforeunload = null")
            self.driver.quit()
        except Exception:  # pylint: disable=broad-except
            pass


class RawPages:
    """WebSocket clients in a loop of their own thread: pages as a script
    could make them, taking (and dropping) what they are sent."""

    def __init__(self, party):
        self.loop = asyncio.new_event_loop()
        self.thread = threading.Thread(target=self.loop.run_forever, daemon=True)
        self.thread.start()
        party.cleanups.append(self.close)
        self.conns = []

    def call(self, coroutine, seconds=30):
        return asyncio.run_coroutine_threadsafe(coroutine, self.loop).result(seconds)

    def open(self, url, origin, host=None, on_message=None):
        """Connects; gives (connection or None, the refusal: HTTP status or close reason).
        on_message(conn, message), if given, is called with every message after the first."""
        return self.call(self._open(url, origin, host, on_message))

    async def _open(self, url, origin, host, on_message=None):
        import tornado.httpclient
        import tornado.websocket
        headers = {"Origin": origin} if origin is not None else {}
        if host is not None:
            headers["Host"] = host
        request = tornado.httpclient.HTTPRequest(url.replace("http", "ws", 1) + "/ws", headers=headers,
                                                 validate_cert=False)
        try:
            conn = await tornado.websocket.websocket_connect(request)
        except tornado.httpclient.HTTPClientError as e:
            return None, e.code
        except OSError as e:
            return None, str(e)
        first = await conn.read_message()
        if first is None:
            return None, conn.close_reason or f"closed {conn.close_code}"
        conn.got = [first]
        conn.ended = False
        conn.bytes = 0
        conn.hook = on_message   # (tornado's connection has an on_message of its own)
        self.conns.append(conn)
        asyncio.ensure_future(self._drain(conn))
        return conn, None

    async def _drain(self, conn):
        while True:
            message = await conn.read_message()
            if message is None:
                conn.ended = True
                break
            conn.got.append(message)
            conn.bytes += len(message)
            conn.messages = getattr(conn, "messages", 0) + 1
            if conn.hook is not None:   # in the loop's thread, as a page would
                conn.hook(conn, message)
            if len(conn.got) > 50:
                del conn.got[:25]

    def send(self, conn, text):
        self.call(self._send(conn, text))

    async def _send(self, conn, text):
        import tornado.websocket
        try:
            await conn.write_message(text)
        except tornado.websocket.WebSocketClosedError:
            pass

    def close_one(self, conn):
        self.call(self._close(conn))

    async def _close(self, conn):
        conn.close(1000, "left")   # a page that leaves for good: no client is held for it
        for _ in range(100):
            if conn.close_code is not None or conn.protocol is None:
                break
            await asyncio.sleep(0.05)

    def close(self):
        for conn in self.conns:
            self.loop.call_soon_threadsafe(conn.close)
        time.sleep(0.2)
        self.loop.call_soon_threadsafe(self.loop.stop)


class PartyTest(unittest.TestCase):
    """Each test: its own directory and socket, a host terminal that starts
    the party, and everything it started ended at the end."""

    grace = 60

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vorkanz-web-test-")
        os.chmod(self.dir, 0o700)
        self.sock = os.path.join(self.dir, "sock")
        self.env = {k: v for k, v in os.environ.items() if k not in ("TMUX", "TMUX_PANE")}
        self.env.update(VORKANZ_PARTY_SOCKET=self.sock, VORKANZ_PARTY_GRACE=str(self.grace), TERM="xterm")
        self.cleanups = []
        self.browsers = 0
        self.terms = Terminals(self.dir, self.env)

    def tearDown(self):
        for cleanup in reversed(self.cleanups):
            try:
                cleanup()
            except Exception:  # pylint: disable=broad-except
                pass
        self.party_tmux("kill-server")
        self.terms.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    # The party, through its own socket.
    def party_tmux(self, *args):
        return run([TMUX, "-S", self.sock, "-f", "/dev/null", *args], env=self.env)

    def party_running(self):
        return self.party_tmux("has-session", "-t", "=vorkanz").returncode == 0

    def clients(self):
        r = self.party_tmux("list-clients", "-F", "#{client_pid}")
        return [line for line in r.stdout.split("\n") if line] if r.returncode == 0 else []

    def comings(self):
        """The party's count of comings and goings of clients."""
        return self.party_tmux("show-options", "-gv", "@vorkanz_comings").stdout.strip()

    def game_rows(self):
        """The game's screen as the party's tmux holds it."""
        r = self.party_tmux("capture-pane", "-p", "-t", "=vorkanz:")
        return [row.ljust(80) for row in r.stdout.split("\n")[:25]] if r.returncode == 0 else []

    def host(self):
        """The party started from a terminal of the test's, on the title."""
        self.terms.start("host", [PARTY, "host"])
        ok = eventually(lambda: on_title(self.terms.rows("host")), 30)
        self.assertTrue(ok, "\n".join(self.terms.rows("host")))
        return "host"

    def web(self, *args, env=None, prefix=()):
        """vorkanz-party web (run by prefix, a command such as prlimit, if given)."""
        if "--listen" not in args:
            args = ("--listen", "127.0.0.1:0", *args)
        server = WebServer(self, args, env, prefix)
        self.assertEqual(len(server.urls), 2, f"{server.lines} {server.stderr()}")
        return server

    def browser(self, url=None, **kwargs):
        b = Browser(self, **kwargs)
        if url:
            b.open(url)
        return b

    def wait_rows(self, source, pred, seconds=20, message=""):
        """Waits until the condition holds of a screen (a Browser, or a
        terminal's name); fails with that screen."""
        def rows():
            return source.rows() if isinstance(source, Browser) else self.terms.rows(source)
        ok = eventually(lambda: pred(rows()), seconds)
        if not ok:
            self.fail(f"{message}\n" + "\n".join(rows()))

    def two_busy_cores(self):
        """Two of the cores that the test may run on (one on a machine of
        one), as taskset takes them, with the test itself and a busy loop
        pinned to them until the test ends: a small machine with something
        else to do."""
        mine = os.sched_getaffinity(0)
        two = sorted(mine)[:2]
        cores = ",".join(str(c) for c in two)
        busy = subprocess.Popen([TASKSET, "-c", cores, sys.executable, "-c", "while True: pass"],
                                stdin=subprocess.DEVNULL, start_new_session=True)
        os.sched_setaffinity(0, two)

        def stop():
            os.sched_setaffinity(0, mine)
            busy.kill()
            busy.wait()
        self.cleanups.append(stop)
        return cores

    def stopped_at_first_line(self, argv, cores, stdin=""):
        """Runs argv on those cores, stdin its standard input, and sends its
        process group SIGTERM as soon as its first line of output has come:
        (exit status, output, errors)."""
        proc = subprocess.Popen([TASKSET, "-c", cores, *argv], env=self.env, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True)
        self.cleanups.append(lambda: proc.poll() is None and os.killpg(proc.pid, signal.SIGKILL))
        proc.stdin.write(stdin)
        proc.stdin.close()
        first = proc.stdout.readline()
        if first:
            os.killpg(proc.pid, signal.SIGTERM)
        out = proc.stdout.read()           # to the end: it has exited
        err = proc.stderr.read()
        return proc.wait(30), first + out, err

    def free_port(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            return s.getsockname()[1]


class Flooder:
    """A page's WebSocket that sends one message over and over, as fast as
    the connection takes it, for at most some seconds and bytes, reading
    and dropping what it is sent; it notes the close reason it gets. The
    handshake and the frame are wsproto's; the frame is made once and sent
    many times over (a client's mask may repeat)."""

    def __init__(self, web, kind, message, seconds=6.0, max_bytes=400 << 20):
        from wsproto import ConnectionType, WSConnection
        from wsproto.events import AcceptConnection, Request, TextMessage
        self.ws = WSConnection(ConnectionType.CLIENT)
        self.sock = socket.create_connection(("127.0.0.1", web.port()), timeout=20)
        self.sock.sendall(self.ws.send(Request(
            host=web.address(), target=f"/{kind}/{web.secret(kind)}/ws",
            extra_headers=[(b"Origin", f"http://{web.address()}".encode())])))
        accepted = False
        while not accepted:
            data = self.sock.recv(65536)
            assert data, "the server closed the handshake"
            self.ws.receive_data(data)
            accepted = any(isinstance(e, AcceptConnection) for e in self.ws.events())
        frame = self.ws.send(TextMessage(data=message))
        self.chunk = frame * max(1, 65536 // len(frame))
        self.frames_per_chunk = max(1, 65536 // len(frame))
        self.seconds, self.max_bytes = seconds, max_bytes
        self.sent = 0
        self.messages = 0
        self.reason = None
        self.ended = threading.Event()
        self.started = None
        self.stopped = None
        threading.Thread(target=self._read, daemon=True).start()

    def start(self):
        self.started = time.monotonic()
        threading.Thread(target=self._send, daemon=True).start()
        return self

    def _send(self):
        deadline = self.started + self.seconds
        try:
            while time.monotonic() < deadline and self.sent < self.max_bytes and not self.ended.is_set():
                self.sock.sendall(self.chunk)
                self.sent += len(self.chunk)
                self.messages += self.frames_per_chunk
        except OSError:
            pass
        self.stopped = time.monotonic()

    def _read(self):
        from wsproto.events import CloseConnection
        try:
            while True:
                data = self.sock.recv(65536)
                if not data:
                    break
                self.ws.receive_data(data)
                for event in self.ws.events():
                    if isinstance(event, CloseConnection):
                        self.reason = event.reason
        except Exception:  # pylint: disable=broad-except
            pass
        self.ended.set()

    def close(self):
        self.ended.set()
        try:
            self.sock.close()
        except OSError:
            pass


REDIS_SERVER = os.environ.get("REDIS_SERVER_BIN") or shutil.which("redis-server") or "/usr/bin/redis-server"


class RedisServer:
    """A Redis server of the test's own: on a free loopback port, its files
    (a configuration with its one user and password, so that no command line
    shows it, and its log) in the test's directory, nothing saved, ended
    with the test."""

    def __init__(self, party, password, tls=None):
        self.party = party
        self.port = party.free_port()
        self.password = password
        self.tls = tls         # (certificate, key): TLS only, the URL rediss:// with the certificate as its CA
        self.conf = os.path.join(party.dir, "redis.conf")
        with open(self.conf, "w") as f:   # a user that may do no more than the host and its relays need
            f.write(f"user default off\nuser vorkanz on >{password} resetchannels &vorkanz.* -@all "
                    "+publish +subscribe +ping\n")
        os.chmod(self.conf, 0o600)
        self.proc = None
        self.start()
        party.cleanups.append(self.stop)

    def url(self):
        if self.tls:
            return f"rediss://vorkanz:{self.password}@127.0.0.1:{self.port}?ssl_ca_certs={self.tls[0]}"
        return f"redis://vorkanz:{self.password}@127.0.0.1:{self.port}"

    def url_file(self, name="redis-url"):
        """The URL with its password in a file only this account reads."""
        path = os.path.join(self.party.dir, name)
        with open(path, "w") as f:
            f.write(self.url() + "\n")
        os.chmod(path, 0o600)
        return path

    def start(self):
        self.proc = subprocess.Popen(
            [REDIS_SERVER, self.conf, *(["--port", "0", "--tls-port", str(self.port), "--tls-cert-file", self.tls[0],
                                         "--tls-key-file", self.tls[1], "--tls-auth-clients", "no"] if self.tls
                                        else ["--port", str(self.port)]), "--bind", "127.0.0.1", "--save", "",
             "--appendonly", "no", "--dir", self.party.dir, "--logfile", os.path.join(self.party.dir, "redis.log")],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)

        def up():
            try:
                with socket.create_connection(("127.0.0.1", self.port), 0.5):
                    return True
            except OSError:
                return self.proc.poll() is not None
        assert eventually(up, 20) and self.proc.poll() is None, "redis-server did not start"

    def stop(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def channel_file(party, channel):
    """The channel's name in a file only this account reads, as a relay takes it."""
    path = os.path.join(party.dir, f"channel-{time.monotonic_ns()}")
    with open(path, "w") as f:
        f.write(channel + "\n")
    os.chmod(path, 0o600)
    return path


class RelayServer(WebServer):
    """vorkanz-party relay, its one watch link, its standard error in a file."""

    def __init__(self, party, args=(), env=None):  # pylint: disable=super-init-not-called
        self.err_path = os.path.join(party.dir, f"relay-{time.monotonic_ns()}.err")
        self.err_file = open(self.err_path, "w+")
        self.proc = subprocess.Popen([PARTY, "relay", *args], env=env or party.env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=self.err_file, text=True,
                                     start_new_session=True)
        self.lines = []
        self.urls = {}
        threading.Thread(target=self._read, daemon=True).start()
        eventually(lambda: self.lines or self.proc.poll() is not None, 20)
        for line in self.lines[:1]:
            kind, _, url = line.partition(": ")
            self.urls[kind] = url
        party.cleanups.append(self.stop)

    def address(self):
        return re.match(r"https?://([^/]+)/", self.urls["watch"]).group(1)
