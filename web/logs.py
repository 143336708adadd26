"""The web server's log: standard error only, nothing on standard output, and no secret in any
line, whichever logger writes it."""
import logging
import sys

from command import PROG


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
