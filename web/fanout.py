"""The watchers' one stream: each piece of the shared client's output made into its message
once, and each watch page's share of it, an outbox that knows what the page has not taken yet
and what to do when the page falls behind. Pure: the time comes in, sending is a function given."""
import collections
import json

from facts import PARTY

HANDED = 4 * 1024            # bytes given to the connection at a time; the rest waits here
BEHIND_BYTES = 64 * 1024     # a page with more than this not yet taken ...
BEHIND_AGE = 1.0             # ... or with a piece older than this not yet taken, in seconds,
                             # gets the screen whole instead of what it has missed
DROP_AFTER = 10.0            # a page that takes nothing for this long, with something to take, goes

LIVE, BEHIND, DROP = "live", "behind", "drop"
OUTPUT = PARTY["message_output"]


def message(text, stamp=None):
    """A piece of output as the page's message, encoded once for every page
    (with the time it was read, for a benchmark, if given)."""
    content = [OUTPUT, text] if stamp is None else [OUTPUT, text, stamp]
    return json.dumps(content, ensure_ascii=False, separators=(",", ":")).encode("utf-8")


class Piece:
    """Output read from the shared client, the model's versions first..last
    (several reads that came while the pages were busy make one piece), and
    its message, made once when it is first given out."""

    __slots__ = ("text", "first", "last", "read_at", "stamp", "message")

    def __init__(self, text, version, read_at, stamp=None):
        self.text = text
        self.first = self.last = version
        self.read_at = read_at
        self.stamp = stamp
        self.message = None

    def add(self, text, version):
        self.text += text
        self.last = version

    def made(self):
        if self.message is None:
            self.message = message(self.text, self.stamp)
            self.text = None
        return self.message


class Outbox:
    """One page's share of the stream. The page's connection is given a
    piece while less than HANDED bytes wait in it; the others wait here (each
    page's queue holds the same messages, so that a piece costs every page a
    reference, not a copy). A page that is BEHIND has its queue dropped and is
    sent the screen whole once its connection has taken what it was given,
    then live pieces again: those after the screen's version."""

    __slots__ = ("handed", "handed_bytes", "queue", "queue_bytes", "whole_due", "upto", "last_taken")

    def __init__(self, now):
        self.handed = collections.deque()   # (done, size, when read): given to the connection
        self.handed_bytes = 0
        self.queue = collections.deque()    # (message, when read): not yet given
        self.queue_bytes = 0
        self.whole_due = True               # a page starts with the screen whole
        self.upto = -1                      # the model's version that the page has been given
        self.last_taken = now

    def unsent(self):
        return self.handed_bytes + self.queue_bytes

    def oldest(self):
        """When the oldest piece that the page has not taken was read, or None."""
        if self.handed:
            return self.handed[0][2]
        if self.queue:
            return self.queue[0][1]
        return None

    def taken(self, now):
        """Forgets what the connection has taken (each send's done() tells)."""
        handed = self.handed
        while handed and handed[0][0]():
            _, size, _ = handed.popleft()
            self.handed_bytes -= size
            self.last_taken = now
        if not handed and not self.queue:
            self.last_taken = now

    def put(self, piece, now, send, whole):
        """A new piece of live output."""
        if not self.whole_due and piece.last > self.upto:
            if piece.first == self.upto + 1:
                data = piece.made()
                self.queue.append((data, piece.read_at))
                self.queue_bytes += len(data)
                self.upto = piece.last
            else:       # it does not follow what the page has: the screen whole does
                self.whole_due = True
        return self.pump(now, send, whole)

    def pump(self, now, send, whole):
        """Gives the connection what it has room for. send(bytes) gives a
        message to the connection and returns a function that tells whether
        it has been taken; whole() the screen whole as a message and the
        model's version that it shows. Returns LIVE, BEHIND (its queue was
        dropped, the screen whole is due) or DROP (it has taken nothing for
        DROP_AFTER seconds)."""
        self.taken(now)
        if now - self.last_taken > DROP_AFTER:
            return DROP
        state = LIVE
        oldest = self.oldest()
        if not self.whole_due and (self.unsent() > BEHIND_BYTES
                                   or (oldest is not None and now - oldest > BEHIND_AGE)):
            self.queue.clear()
            self.queue_bytes = 0
            self.whole_due = True
            state = BEHIND
        while self.handed_bytes < HANDED:
            if self.whole_due:
                if self.handed:     # once the connection has taken what it has
                    break
                data, self.upto = whole()
                read_at = now
                self.whole_due = False
            elif self.queue:
                data, read_at = self.queue.popleft()
                self.queue_bytes -= len(data)
            else:
                break
            self.handed.append((send(data), len(data), read_at))
            self.handed_bytes += len(data)
        return state
