# The one fake of the party for the web server's unit tests: client.Clients
# as the server sees it, whose clients remember what they were written and
# are given output, or end, by the test; and a log that keeps its lines.


class Log:
    """The server's logger as its owners use it: each line kept, its
    arguments in place."""

    def __init__(self):
        self.lines = []

    def warning(self, text, *args):
        self.lines.append(text % args)

    info = warning


class FakeClient:
    def __init__(self, owner, kind, reader):
        self.owner = owner
        self.kind = kind
        self.reader = reader
        self.written = []
        self.paused = False
        self.ended = False
        self.redraws = 0

    # What the server asks of a client.
    def read_by(self, reader):
        self.reader = reader

    def write(self, text):
        if not self.ended:
            self.written.append(text)

    def pause(self, paused):
        self.paused = paused

    def redraw(self):
        self.redraws += 1

    # What the test makes the client do.
    def output(self, text):
        """The client writes text on its terminal."""
        self.reader.on_output(text)

    def hang_up(self):
        """The client ends by itself."""
        self.owner.end(self)
        self.reader.on_client_ended()


class FakeClients:
    """client.Clients: the clients started (fail: each start raises, as with
    no pseudo-terminal left)."""

    env = {}

    def __init__(self):
        self.started = []
        self.fail = False

    def start(self, kind, reader):
        if self.fail:
            raise OSError("out of pty devices")
        client = FakeClient(self, kind, reader)
        self.started.append(client)
        return client

    def end(self, client):
        client.ended = True

    def live(self, kind=None):
        return [c for c in self.started if not c.ended and kind in (None, c.kind)]

    def reap(self, force=False):
        pass

    def finish(self, seconds=2.0):
        for client in self.started:
            client.ended = True
