"""The web server's log: standard error only, nothing on standard output, no secret in any line
whichever logger writes it (the server's own or the web framework's, tracebacks included), and
lines of one kind summarised: the first at once, then one line for the rest of each interval."""
import logging
import sys
import time

from command import PROG

SUMMARY_EVERY = 60.0         # seconds


class Redacting(logging.Formatter):
    def __init__(self, words, name="web"):
        super().__init__(f"{PROG} {name}: %(message)s")
        self.words = list(words)

    def format(self, record):
        line = super().format(record)
        for word in self.words:
            line = line.replace(word, "...")
        return line


class Summary(logging.LogRecord):
    """A line that says how many lines of a kind there were."""


class Summarising(logging.Filter):
    """Lets the first line of a kind (its logger and its words before their
    arguments) through, counts the others of that kind for SUMMARY_EVERY
    seconds, then writes how many there were: at most two lines of a kind in
    an interval, whoever sends them."""

    def __init__(self, handler, clock=time.monotonic, every=SUMMARY_EVERY):
        super().__init__()
        self.handler = handler
        self.clock = clock
        self.every = every
        self.kinds = {}        # kind -> [start of its interval, lines counted, its first line]

    def filter(self, record):
        if isinstance(record, Summary):
            return True
        kind = (record.name, record.levelno, str(record.msg))
        seen = self.kinds.get(kind)
        if seen is None:
            self.kinds[kind] = [self.clock(), 0, record]
            return True
        seen[1] += 1
        return False

    def flush(self, everything=False):
        """Writes the summary of every kind whose interval is over (of every
        kind, at the end)."""
        now = self.clock()
        for kind, (start, count, first) in list(self.kinds.items()):
            if everything or now - start >= self.every:
                del self.kinds[kind]
                if count:
                    text = first.getMessage().splitlines()[0]
                    record = Summary(first.name, first.levelno, __file__, 0,
                                               '%d more like "%s" in the last %.0f s', (count, text, now - start),
                                               None)
                    self.handler.handle(record)


def set_up_logging(words, stream=None, clock=time.monotonic, name="web"):
    """The log's one handler, on the root logger, so that every logger's
    lines pass the redaction and the summaries, each line headed with the
    command's name ("web" or "relay"); gives the server's logger and the
    summaries (to flush now and then)."""
    handler = logging.StreamHandler(stream or sys.stderr)
    handler.setFormatter(Redacting(words, name))
    summaries = Summarising(handler, clock)
    handler.addFilter(summaries)
    root = logging.getLogger()
    root.handlers[:] = [handler]
    root.setLevel(logging.WARNING)
    logging.getLogger(PROG).setLevel(logging.INFO)
    return logging.getLogger(PROG), summaries
