"""What the host's web server and its relays share about Redis: the URL (given on the command line
without a password, or read from a file), its checks and its redacted form, the channels of one
start, the messages on them, and the one loop that follows a channel (its reconnects and its
freshness), under both the publisher (the relays' asks) and the relay (the host's stream)."""
import asyncio
import ipaddress
import re
import secrets
import time
import urllib.parse

from command import refuse

MAX_URL = 4096               # bytes read from --redis-file
MAX_MESSAGE = 1 << 20        # a message on the channel larger than this is dropped whole
NAME = re.compile(r"[A-Za-z0-9_-]{22,128}")
PREFIX = "vorkanz."          # every channel of ours begins so (for a Redis user's ACL)

# The messages on a start's stream channel: a kind, the first and the last
# of the versions of the host's screen model that it brings (a piece of
# output brings one or more; the screen whole is one version), what it
# carries, a space apart.
PIECE = b"p"                 # a piece of output, as the watch pages take it
WHOLE = b"w"                 # the screen whole, as a page takes it, up to that piece
END = b"e"                   # the end: "ended" (the party) or "stopped" (the host's web server)
ASK = b"ask"                 # on the ask channel: a relay wants the screen whole
END_KINDS = (b"ended", b"stopped")

LISTEN_TURN = 1.0            # seconds a subscription waits for a message before it looks around
FRESH_AFTER = 10.0           # seconds without a message before a subscription connects anew
ENDED_WITHIN = 2.0           # seconds a subscription that is stopped has to close what it holds
RETRY_AFTER = 1.0            # seconds between two tries to reach a Redis that is gone


def channels(name):
    """The stream channel and the ask channel of the start whose secret is name."""
    return f"{PREFIX}{name}", f"{PREFIX}{name}.ask"


class Channel:
    """A start's channels on a Redis server: the host's, under a new name,
    or the one a relay is given; the name is a secret, as the links' are."""

    def __init__(self, link, name=None):
        self.link = link
        self.name = name if name is not None else secrets.token_urlsafe(24)     # 192 bits
        self.stream, self.ask = channels(self.name)

    def secret_words(self):
        """What no log line may show: the name and Redis's password."""
        return [self.name, *self.link.secrets()]


def check_name(text, where):
    """A channel's name as read from where (the words of a refusal)."""
    if not NAME.fullmatch(text or ""):
        refuse(f'no channel name on the first line of {where}: put there the name from the "relay:" line of '
               'vorkanz-party web --redis')
    return text


def message(kind, first, last, payload):
    return b"%s %d %d %s" % (kind, first, last, payload)


def parse(data):
    """(kind, first, last, payload), or None for whatever is not one of ours."""
    if not isinstance(data, bytes) or len(data) > MAX_MESSAGE:
        return None
    parts = data.split(b" ", 3)
    if len(parts) != 4 or parts[0] not in (PIECE, WHOLE, END):
        return None
    kind, first, last, payload = parts
    if not (first.isdigit() and last.isdigit() and len(first) <= 18 and len(last) <= 18
            and int(first) <= int(last)):
        return None
    return kind, int(first), int(last), payload


def loopback(host):
    if host == "localhost":
        return True
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        return False


class Link:
    """A Redis server's URL: redis://[USER[:PASSWORD]@]HOST[:PORT][/DB], or
    rediss:// for TLS. A password never comes from the command line, where
    every account's ps shows it: only from a file."""

    def __init__(self, url):
        self.url = url
        try:
            parts = urllib.parse.urlsplit(url)
            port = parts.port
        except ValueError:
            parts, port = None, None
        if parts is None or parts.scheme not in ("redis", "rediss") or not parts.hostname:
            refuse("the Redis URL must read redis://[USER:PASSWORD@]HOST[:PORT] (rediss:// for TLS)")
        self.tls = parts.scheme == "rediss"
        self.host = parts.hostname
        self.port = port or 6379
        self.password = parts.password
        user = f"{parts.username}@" if parts.username else ""
        host = f"[{self.host}]" if ":" in self.host else self.host
        self.shown = f"{parts.scheme}://{user}{host}:{self.port}"   # for the log: no password

    @classmethod
    def given(cls, url, path, required):
        """The link from --redis URL or --redis-file FILE (its first line), or None."""
        if url is not None and path is not None:
            refuse("--redis and --redis-file go apart: give one")
        if url is None and path is None:
            if required:
                refuse("give the Redis server: --redis URL, or --redis-file FILE where a password is needed")
            return None
        if path is not None:
            try:
                with open(path, "rb") as f:
                    text = f.read(MAX_URL).decode("utf-8", "replace")
            except OSError as e:
                refuse(f"cannot read {path}: {e.strerror or e}")
            url = (text.splitlines() or [""])[0].strip()
        check_client()
        link = cls(url)
        if path is None and link.password is not None:
            refuse("a password on the command line shows in every account's ps: put the URL in a file that "
                   "only you can read and give --redis-file FILE")
        return link

    def secrets(self):
        """What no log line may show."""
        if not self.password:
            return []
        decoded = urllib.parse.unquote(self.password)     # as the client sends it
        return [self.password] if decoded == self.password else [self.password, decoded]

    def warning(self):
        """The warning for a Redis beyond this machine without TLS, or None."""
        if self.tls or loopback(self.host):
            return None
        return (f"the Redis server {self.shown} is beyond this machine and not reached with TLS (rediss://): "
                "the game, the channel's name and the password travel to it in the clear")

    def client(self, **kwargs):
        """A client of redis.asyncio, that waits seconds at most to connect."""
        import redis.asyncio  # pylint: disable=import-outside-toplevel
        return redis.asyncio.from_url(self.url, socket_connect_timeout=3, socket_keepalive=True, **kwargs)


async def close(client):
    """Closes a client of Redis, waiting a second at most: a connection that
    does not answer is gone anyway."""
    try:
        await asyncio.wait_for(client.close(), 1)
    except Exception:  # pylint: disable=broad-except
        pass


def errors():
    """What a lost or refused Redis raises."""
    import redis.exceptions  # pylint: disable=import-outside-toplevel
    return (redis.exceptions.RedisError, OSError, EOFError, TimeoutError)


def check_client():
    """Python's Redis client is there, else the refusal in words."""
    try:
        import redis.asyncio  # noqa: F401  pylint: disable=import-outside-toplevel,unused-import
    except ImportError as missing:
        refuse(f"--redis needs Python's Redis client with asyncio (the Debian package python3-redis): {missing}")



class Subscriber:
    """Who follows a channel (Subscription): the relay (the host's stream)
    or the publisher (the relays' asks for the screen whole)."""

    async def subscribed(self, client):
        """Subscribed on a new connection; client publishes on it."""

    def heard(self, data):
        """A message on the channel."""

    async def turn(self, client):
        """About every LISTEN_TURN seconds, whether anything came or not."""

    def lost(self, error):
        """Redis is gone or refuses: tried again RETRY_AFTER seconds later."""


class Subscription:
    """The one loop that follows a channel: it subscribes, gives the
    subscriber each message, and connects anew after RETRY_AFTER seconds
    where Redis is gone, or where nothing has come for FRESH_AFTER seconds
    (a connection can die without a word, and then nothing would come);
    until it is stopped. The clock and the sleep are seams for the tests."""

    def __init__(self, link, channel, subscriber, clock=time.monotonic, sleep=asyncio.sleep):
        self.link = link
        self.channel = channel
        self.subscriber = subscriber
        self.clock = clock
        self.sleep = sleep
        self.heard_at = clock()    # the last message, or the last subscribing
        self.stopped = False
        self.task = None           # the loop's task, once it runs

    def stop(self):
        """Ends the loop within LISTEN_TURN seconds."""
        self.stopped = True

    async def end(self):
        """Stops the loop and waits for it (ENDED_WITHIN seconds at most),
        cutting short a connection half made, so that whatever the loop holds
        is closed while the server's loop still runs."""
        self.stop()
        task = self.task
        if task is not None and not task.done() and task is not asyncio.current_task():
            task.cancel()
            await asyncio.wait({task}, timeout=ENDED_WITHIN)

    async def run(self):
        self.task = asyncio.current_task()
        while not self.stopped:
            client = None
            try:
                client = self.link.client()
                pubsub = client.pubsub()
                await pubsub.subscribe(self.channel)
                self.heard_at = self.clock()
                await self.subscriber.subscribed(client)
                while not self.stopped:
                    m = await pubsub.get_message(ignore_subscribe_messages=True, timeout=LISTEN_TURN)
                    if m is not None and m.get("type") == "message":
                        self.heard_at = self.clock()
                        self.subscriber.heard(m.get("data"))
                    await self.subscriber.turn(client)
                    if self.clock() - self.heard_at > FRESH_AFTER:
                        break          # maybe dead without a word: a new connection
            except errors() as e:
                self.subscriber.lost(e)
            finally:
                if client is not None:
                    await close(client)
            if not self.stopped:
                await self.sleep(RETRY_AFTER)


class Place:
    """Where a relay is in the host's stream: the version of the host's
    screen that its pages show, and whether the next piece would follow it.
    Pieces go to the pages only in order; one that the pages' screen holds
    already is passed over; after a gap (a message lost, Redis gone, or a
    piece that reaches back into the screen whole) pieces wait for the next
    screen whole, which puts the pages back in place."""

    def __init__(self):
        self.version = 0
        self.in_place = False

    def lost(self):
        self.in_place = False

    def follows(self, kind, first, last):
        """Whether the message of this kind and these versions goes to the pages."""
        if kind == PIECE:
            if self.in_place and first == self.version + 1:
                self.version = last
                return True
            if self.in_place and last > self.version:
                self.in_place = False
            return False
        if kind == WHOLE and (not self.in_place or last > self.version):
            self.version = last
            self.in_place = True
            return True
        return False
