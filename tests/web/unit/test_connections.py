# The connections the web server holds: how many that are not pages, the
# oldest shed for a new one, and an accept that backs off, instead of
# failing over and over, while descriptors run out.
import asyncio
import logging
import os
import resource
import socket
import unittest

import connections


class FakeStream:
    def __init__(self, name, closed=False):
        self.name, self.is_closed = name, closed

    def closed(self):
        return self.is_closed

    def close(self):
        self.is_closed = True


class Held(unittest.TestCase):
    def test_the_cap_follows_the_limit_of_open_files(self):
        for files, want in ((256, 48), (1024, 240), (4096, 512), (1 << 20, 512), (64, 16), (10, 16),
                            (resource.RLIM_INFINITY, 512)):
            with self.subTest(files):
                self.assertEqual(connections.cap_for(files), want)

    def test_the_oldest_are_shed(self):
        server = connections.Bounded(lambda request: None)
        streams = [FakeStream(i) for i in range(6)]
        for s in streams:
            server.counted[s] = 0
        streams[1].is_closed = True          # gone by itself
        del server.counted[streams[2]]          # a page's WebSocket now
        server.shed(2)
        self.assertEqual([s.name for s in server.counted], [4, 5])
        self.assertEqual([s.is_closed for s in streams], [True, True, False, True, False, False])

    def test_a_connection_leaves_the_cap_only_as_a_websocket(self):
        asyncio.run(self.upgrading())

    async def upgrading(self):
        import tornado.web
        import tornado.websocket

        class Socket(tornado.websocket.WebSocketHandler):
            def check_origin(self, origin):
                return True

        server = connections.Bounded(tornado.web.Application([(r"/ws", Socket)], log_function=lambda handler: None))
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(8)
        listener.setblocking(False)
        port = listener.getsockname()[1]
        server.add_sockets([listener])
        # Requests for the socket's path that tornado refuses (no Upgrade,
        # no Connection, no version, no key), and one for another path, each
        # on a connection that it keeps alive: all still counted.
        half = [
            "GET /ws HTTP/1.1\r\nHost: h\r\nOrigin: http://h\r\n\r\n",
            "GET /ws HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\n\r\n",
            "GET /ws HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n",
            "GET /ws HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Version: 13\r\n\r\n",
            "GET /elsewhere HTTP/1.1\r\nHost: h\r\n\r\n",
        ]
        held = []
        for request in half:
            reader, writer = await asyncio.open_connection("127.0.0.1", port)
            writer.write(request.encode())
            status = await reader.readline()
            self.assertRegex(status.decode(), r" (400|404|426) ", request)
            held.append(writer)
        await asyncio.sleep(0.1)
        self.assertEqual(len(server.counted), len(half))
        # A WebSocket: no longer counted once it is one; the half ones still are.
        ws = await tornado.websocket.websocket_connect(f"ws://127.0.0.1:{port}/ws")
        for _ in range(100):
            if len(server.counted) == len(half):
                break
            await asyncio.sleep(0.01)
        self.assertEqual(len(server.counted), len(half))
        self.assertTrue(all(not s.closed() for s in server.counted))
        ws.close()
        for writer in held:
            writer.close()
        server.stop()
        await server.close_all_connections()


class OutOfFiles(unittest.TestCase):
    def test_accept_backs_off_and_says_so(self):
        asyncio.run(self.accepting())

    async def accepting(self):
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(8)
        shed = []

        class Server:
            counted = {}

            def shed(self, keep):
                shed.append(keep)

        lines = []

        class Lines(logging.Handler):
            def emit(self, record):
                lines.append(record.getMessage())
        log = logging.getLogger("test_connections")
        log.addHandler(Lines())
        patient = connections.patient([listener], Server(), log)[0]
        import tornado.ioloop
        loop = tornado.ioloop.IOLoop.current()
        loop.add_handler(patient.fileno(), lambda fd, events: None, loop.READ)
        clients = [socket.create_connection(listener_address(patient)) for _ in range(2)]
        saved = resource.getrlimit(resource.RLIMIT_NOFILE)
        free = os.open("/dev/null", os.O_RDONLY)
        os.close(free)
        try:
            resource.setrlimit(resource.RLIMIT_NOFILE, (free, saved[1]))   # no descriptor left
            with self.assertRaises(BlockingIOError):
                patient.accept()
        finally:
            resource.setrlimit(resource.RLIMIT_NOFILE, saved)
        self.assertEqual(len(lines), 1, lines)
        self.assertIn("out of open files", lines[0])
        self.assertEqual(len(shed), 1)
        await asyncio.sleep(connections.BACKOFF + 0.2)   # it reads its socket again
        conn, _ = patient.accept()
        conn.close()
        loop.remove_handler(patient.fileno())
        patient.close()
        for c in clients:
            c.close()


def listener_address(s):
    return s.getsockname()


if __name__ == "__main__":
    unittest.main()
