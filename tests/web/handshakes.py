# Pages made by hand on asyncio's streams, the framing wsproto's: a play
# page that answers the server's pings late (or never), and handshakes that
# hang up at a chosen moment. For the unit tests (a server in the test's own
# loop) and the browser-free tests against the real server alike.
import asyncio

from wsproto import ConnectionType, WSConnection
from wsproto.events import AcceptConnection, CloseConnection, Ping, RejectConnection, Request, TextMessage

PROTOCOL = "vorkanz.resume."
# The moments a handshake hangs up: before the 101 comes, as it comes, and
# a while after it (while the server waits for the ping of the page whose
# token it offered).
BEFORE_101, AT_101, IN_PING_WAIT = "before the 101", "at the 101", "during the ping wait"
MOMENTS = (BEFORE_101, AT_101, IN_PING_WAIT)


def request(ws, host, path, token=None):
    return ws.send(Request(host=host, target=path, extra_headers=[(b"Origin", f"http://{host}".encode())],
                           subprotocols=[PROTOCOL + token] if token else []))


class RawPage:
    """A page's WebSocket: its messages queued as they come, the pings
    answered after pong_delay seconds (None: never, a line gone dead)."""

    def __init__(self, reader, writer, ws, pong_delay):
        self.reader, self.writer, self.ws = reader, writer, ws
        self.pong_delay = pong_delay
        self.messages = asyncio.Queue()
        self.closed = None     # the close's reason, once closed
        self.pongs = 0         # pings answered
        self.task = None

    @classmethod
    async def open(cls, port, host, path, token=None, pong_delay=0.0):
        """The page once its handshake is accepted, or the refusal's status."""
        reader, writer = await asyncio.open_connection("127.0.0.1", port)
        ws = WSConnection(ConnectionType.CLIENT)
        writer.write(request(ws, host, path, token))
        page = cls(reader, writer, ws, pong_delay)
        while page.task is None:
            data = await reader.read(65536)
            if not data:
                return None
            ws.receive_data(data)
            for event in ws.events():
                if isinstance(event, RejectConnection):
                    writer.close()
                    return event.status_code
                if isinstance(event, AcceptConnection):
                    page.task = asyncio.ensure_future(page._read())
                else:
                    page._take(event)
        return page

    def _take(self, event):
        if isinstance(event, TextMessage):
            self.messages.put_nowait(event.data)
        elif isinstance(event, Ping) and self.pong_delay is not None:
            asyncio.get_running_loop().call_later(self.pong_delay, self._pong, event.response())
        elif isinstance(event, CloseConnection):
            self._send(event.response())
            self.closed = event.reason or f"closed {event.code}"
            self.messages.put_nowait(None)

    def _pong(self, event):
        self._send(event)
        self.pongs += 1

    async def _read(self):
        while True:
            data = await self.reader.read(65536)
            if not data:
                if self.closed is None:
                    self.closed = "cut"
                    self.messages.put_nowait(None)
                return
            self.ws.receive_data(data)
            for event in self.ws.events():
                self._take(event)

    def _send(self, event):
        if self.closed is None and not self.writer.is_closing():
            self.writer.write(self.ws.send(event))
        if isinstance(event, CloseConnection):
            self.closed = self.closed or "left"

    def send(self, text):
        self._send(TextMessage(data=text))

    async def message(self, seconds=10):
        """The next message (None once closed)."""
        return await asyncio.wait_for(self.messages.get(), seconds)

    def leave(self):
        """A close of the page's own (code 1000: it goes for good)."""
        self._send(CloseConnection(code=1000, reason="left"))

    def drop(self):
        """The line dies: the connection goes without a close."""
        self.writer.close()
        if self.task is not None:
            self.task.cancel()


async def hang_up(port, host, path, token, moment, wait=0.3):
    """A handshake offering token that hangs up at the moment given."""
    reader, writer = await asyncio.open_connection("127.0.0.1", port)
    writer.write(request(WSConnection(ConnectionType.CLIENT), host, path, token))
    await writer.drain()
    if moment != BEFORE_101:
        head = await reader.readuntil(b"\r\n\r\n")
        assert head.startswith(b"HTTP/1.1 101"), head
        if moment == IN_PING_WAIT:
            await asyncio.sleep(wait)
    writer.close()
