"""The checks in front of every page: its Host, a WebSocket's Origin, the links' secrets compared
in constant time, the limits of pages at a time with their words, and the guards on what a page
sends (what a message may be, and how many messages and bytes a second)."""
import hmac
import json
import secrets

from facts import PARTY

KINDS = ("play", "watch")
PLAY_PLACES = PARTY["places"]   # one a player of the game's


def host_ok(given, authority):
    """The Host header names this server as its links do; a host name is
    compared as DNS compares it, without case (the links are in lower case)."""
    return given is not None and given.lower() == authority


def origin_ok(given, origin):
    """A WebSocket handshake's Origin is this server's page, as a browser
    writes it (in lower case, as the links are)."""
    return given == origin


class Secrets:
    """The two links' secrets, 192 bits each from the system's random source."""

    def __init__(self, make=lambda: secrets.token_urlsafe(24)):
        self.text = {kind: make() for kind in KINDS}
        self.bytes = {kind: s.encode() for kind, s in self.text.items()}

    def ok(self, kind, given):
        """Compares the given secret with both links' in constant time: a wrong
        secret, an almost right one and the other link's all take the same."""
        given = given.encode("utf-8", "surrogatepass")
        matches = {k: hmac.compare_digest(given, s) for k, s in self.bytes.items()}
        return matches.get(kind, False)


def limits(max_watchers):
    """Pages at a time of each kind, from acceptance to close."""
    return {"play": PLAY_PLACES, "watch": max_watchers}


def limit_words(kind, places):
    return f"All {places} {kind} places are taken; reload the page once somebody has left."


# What a page may send: ["stdin", keys], at most MAX_INPUT characters in all
# (a few keys, or a paste); anything else is dropped without a word.
MAX_INPUT = 4096
KEYS = PARTY["message_keys"]


def read_keys(message):
    """The keys in a page's message, or None for anything that is not
    ["stdin", text] of at most MAX_INPUT characters."""
    if not isinstance(message, str) or len(message) > MAX_INPUT:
        return None
    try:
        command = json.loads(message)
    except (ValueError, RecursionError):
        return None
    if not (isinstance(command, list) and len(command) == 2 and command[0] == KEYS
            and isinstance(command[1], str)):
        return None
    return command[1]


# How much a page may send: a person types at most a few dozen keys a second
# and the page's terminal answers its gate's status requests, each a message,
# about 70 times a second at most; frames of every kind count (empty ones,
# pings, pieces of a message). What is beyond the rate is dropped, and a page
# that goes on beyond it for FLOOD_CLOSE seconds is closed.
MESSAGE_RATE = 200.0
MESSAGE_BURST = 400.0
BYTE_RATE = 64.0 * 1024
BYTE_BURST = 256.0 * 1024
FLOOD_CLOSE = 3.0
FLOOD_QUIET = 1.0            # seconds without a drop that end a flood
ADMIT, DROP, CLOSE = "admit", "drop", "close"


class MessageGuard:
    """Token buckets of frames and bytes for one page, on a clock given by
    the caller: admit(now, frames, size) says whether what came is admitted,
    dropped, or ends the page."""

    def __init__(self, now):
        self.frames = MESSAGE_BURST
        self.bytes = BYTE_BURST
        self.filled = now
        self.flood_since = None
        self.last_drop = None

    def admit(self, now, frames=1, size=0):
        elapsed = max(0.0, now - self.filled)
        self.filled = now
        self.frames = min(MESSAGE_BURST, self.frames + elapsed * MESSAGE_RATE)
        self.bytes = min(BYTE_BURST, self.bytes + elapsed * BYTE_RATE)
        if self.flood_since is not None and now - self.last_drop > FLOOD_QUIET:
            self.flood_since = None
        if self.frames >= frames and self.bytes >= size:
            self.frames -= frames
            self.bytes -= size
            return ADMIT
        if self.flood_since is None:
            self.flood_since = now
        self.last_drop = now
        return CLOSE if now - self.flood_since > FLOOD_CLOSE else DROP
