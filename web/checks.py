"""The checks in front of every page: its Host, a WebSocket's Origin, the links' secrets compared
in constant time, and the limits of pages at a time with their words."""
import hmac
import secrets

KINDS = ("play", "watch")
PLAY_PLACES = 8              # one a player of the game's eight


def host_ok(given, authority):
    """The Host header names this server exactly as its links do."""
    return given == authority


def origin_ok(given, origin):
    """A WebSocket handshake's Origin is this server's page."""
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
