"""Play pages: a page's keys to its client of the party, a join, and the terminal's answers to its
gate's status requests beside them."""
import time

from pagesocket import PageSocket

INPUT_BURST = 64             # characters a page may send at once ...
INPUT_RATE = 30.0            # ... and per second after that (a held key repeats about so); the rest is cut
# The gate in front of each client puts status requests into the output and
# learns from the terminal's answers how far the page has read: xterm.js
# gives them, and a play page sends them.
ANSWER_BURST = 64
ANSWER_RATE = 200.0          # the gate asks about 70 times a second at most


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


class PlaySocket(PageSocket):
    """A play page's WebSocket: its keys, paced, to its join."""

    kind = "play"
    send_buffer = 64 * 1024  # its gate keeps its own window from the page's answers

    def initialize(self, server):  # pylint: disable=arguments-differ
        super().initialize(server)
        self.tokens = float(INPUT_BURST)
        self.answers = float(ANSWER_BURST)
        self.filled = time.monotonic()

    def on_keys(self, text):
        now = time.monotonic()
        answer = self.server.status_answer
        # The terminal's answers to the gate's status requests, which tell it
        # how far the page has read: not keys, and passed on as they come.
        answers = text.count(answer)
        if answers:
            text = text.replace(answer, "")
            self.answers = min(float(ANSWER_BURST), self.answers + (now - self.filled) * ANSWER_RATE)
            passed = min(answers, int(self.answers))
            self.answers -= passed
            self.term_manager.write(self.terminal, answer * passed)
        self.tokens = min(float(INPUT_BURST), self.tokens + (now - self.filled) * INPUT_RATE)
        self.filled = now
        keys = cut_keys(text, int(self.tokens))
        if keys:
            self.tokens -= len(keys)
            self.term_manager.write(self.terminal, keys)
