# The frameworks' private parts that internals.py uses, as this tornado and
# this ptyprocess have them: the first tests to fail after an upgrade that
# moves them. Each is checked for being there as expected, then exercised.
import asyncio
import inspect
import os
import socket
import unittest

import ptyprocess
import tornado.httpserver
import tornado.netutil
import tornado.web
import tornado.websocket

import internals


class Handler(tornado.websocket.WebSocketHandler):
    frames = 0
    buffer = None

    def get_websocket_protocol(self):
        return internals.guarded(self, super().get_websocket_protocol())

    async def before_frame(self):
        Handler.frames += 1

    def open(self):
        Handler.buffer = internals.set_send_buffer(self, 8192)

    def on_message(self, message):
        if message == "cut":
            internals.cut(self)


class Tornado(unittest.TestCase):
    def test_what_is_there(self):
        p13 = tornado.websocket.WebSocketProtocol13
        self.assertTrue(inspect.iscoroutinefunction(p13._receive_frame))
        self.assertEqual(list(inspect.signature(p13._receive_frame).parameters), ["self"])
        self.assertEqual(list(inspect.signature(p13.__init__).parameters)[1:], ["handler", "mask_outgoing", "params"])

    def test_frames_counted_send_buffer_set_connection_cut(self):
        async def run():
            app = tornado.web.Application([(r"/ws", Handler)])
            server = tornado.httpserver.HTTPServer(app)
            sock, = tornado.netutil.bind_sockets(0, "127.0.0.1", family=socket.AF_INET)
            server.add_sockets([sock])
            conn = await tornado.websocket.websocket_connect(f"ws://127.0.0.1:{sock.getsockname()[1]}/ws")
            for text in ("a", "b"):
                await conn.write_message(text)
            conn.protocol.write_ping(b"")      # a frame that is no message
            await conn.write_message("cut")
            self.assertIsNone(await asyncio.wait_for(conn.read_message(), 10), "cut")
            server.stop()
        asyncio.run(run())
        self.assertGreaterEqual(Handler.frames, 4)
        self.assertTrue(Handler.buffer)


class PtyProcess(unittest.TestCase):
    def test_let_go_and_reaped(self):
        proc = ptyprocess.PtyProcess.spawn(["sleep", "30"])
        self.assertFalse(proc.closed)
        self.assertFalse(proc.terminated)
        internals.let_go(proc)          # its terminal closed here
        self.assertTrue(proc.closed)
        with self.assertRaises(OSError):
            os.fstat(proc.fd)
        os.kill(proc.pid, 9)
        os.waitpid(proc.pid, 0)
        internals.reaped(proc)
        self.assertTrue(proc.terminated)
        proc.__del__()                  # nothing left to close, nothing waited for again


if __name__ == "__main__":
    unittest.main()
