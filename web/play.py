"""Play pages: a page's keys to its client of the party, a join, as they come; its gate paces
them and learns from the page's terminal's own answers to its status requests how far the
page has read."""
from pagesocket import PageSocket


class PlaySocket(PageSocket):
    """A play page's WebSocket: what it types goes to its join as it is,
    within the guards every page has."""

    kind = "play"
    send_buffer = 64 * 1024  # its gate keeps its own window from the page's answers

    def on_keys(self, text):
        self.term_manager.write(self.terminal, text)
