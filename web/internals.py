"""The frameworks' private parts that the server still needs, all of them here, each with why;
tests/web/unit/test_internals.py fails first if an upgrade of tornado or ptyprocess breaks one.
Everything else of theirs that the server uses is public."""
import socket

import tornado.websocket


class GuardedProtocol(tornado.websocket.WebSocketProtocol13):
    """tornado's WebSocket protocol, asking its handler before each frame it
    reads (of every kind, pings and pieces of a message included). Why:
    tornado reads every frame that a connection has buffered without
    yielding and offers no public hook per frame, so a page's guard could
    neither count the frames that are not messages nor give the loop its
    turn. Private: _receive_frame, and the constructor's arguments."""

    async def _receive_frame(self):
        await self.handler.before_frame()
        await super()._receive_frame()


def guarded(handler, protocol):
    """The protocol that tornado's get_websocket_protocol chose, as a
    GuardedProtocol where it is the version-13 one (every browser's)."""
    if type(protocol) is tornado.websocket.WebSocketProtocol13:  # pylint: disable=unidiomatic-typecheck
        return GuardedProtocol(handler, False, protocol.params)
    return protocol


def _stream(handler):
    connection = handler.ws_connection
    return connection.stream if connection is not None else None


def set_send_buffer(handler, size):
    """The kernel's send buffer of a page's connection (tornado has no public
    way to its socket). False where the connection has gone already."""
    stream = _stream(handler)
    sock = stream.socket if stream is not None else None
    if sock is None:
        return False
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, size)
    return True


def cut(handler):
    """Cuts a page's connection at once, with no closing handshake (tornado's
    close waits for the page's answer; a dead line never gives one)."""
    stream = _stream(handler)
    if stream is not None:
        stream.close()


def cutter(handler):
    """cut for later (a page whose close is not answered within a while): the
    connection as it is now, since the handler forgets it once closed."""
    stream = _stream(handler)
    return stream.close if stream is not None else (lambda: None)


def let_go(proc):
    """A ptyprocess process whose terminal has been closed here: marked so, so
    that its __del__ does not close it again, which would block the server
    (it sleeps and waits for the process). Private: closed and fileobj."""
    try:
        proc.fileobj.close()
    except OSError:
        pass
    proc.closed = True


def reaped(proc):
    """A ptyprocess process that has been waited for here (ptyprocess would
    wait again). Private: terminated."""
    proc.terminated = True
