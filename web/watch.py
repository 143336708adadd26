"""Watch pages: a page that only watches, through a client of its own, a watch; whatever it sends
is dropped, and the server answers its gate's status requests for it."""
from pagesocket import PageSocket


class WatchSocket(PageSocket):
    """A watch page sends nothing: its gate's status requests are answered
    here once its connection has taken them, with a send buffer small
    enough that this is about the pace of the page's link."""

    kind = "watch"
    send_buffer = 8 * 1024

    def on_pty_read(self, text):
        self.send_output(text, text.count(self.server.status_request))
