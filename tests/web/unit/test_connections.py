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
                self.assertEqual(connections.held_cap(files), want)

    def test_the_oldest_are_shed_and_pages_are_not_held(self):
        server = connections.Bounded(lambda request: None)
        streams = [FakeStream(i) for i in range(6)]
        for s in streams:
            server.held[s] = 0
        streams[1].is_closed = True          # gone by itself
        server.upgraded(streams[2])          # a page's WebSocket now
        server.shed(2)
        self.assertEqual([s.name for s in server.held], [4, 5])
        self.assertEqual([s.is_closed for s in streams], [True, True, False, True, False, False])


class OutOfFiles(unittest.TestCase):
    def test_accept_backs_off_and_says_so(self):
        asyncio.run(self.accepting())

    async def accepting(self):
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(8)
        shed = []

        class Server:
            held = {}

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
