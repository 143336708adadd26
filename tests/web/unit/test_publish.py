# The host's publishing, without Redis: every piece of output numbered, the
# screen whole first and after a gap, the queue to Redis bounded by dropping
# (said once in the log until it keeps up again), nothing queued while Redis
# is gone, and asks for the screen whole coalesced.
import unittest

import publish
import redislink


class Log:
    def __init__(self):
        self.lines = []

    def warning(self, text, *args):
        self.lines.append(text % args)

    info = warning


class Stream:
    version = 0

    def whole(self):
        return b"WHOLE%d" % self.version, self.version


class Server:
    stopping = False

    def __init__(self):
        self.watch_stream = Stream()


def publisher():
    p = publish.Publisher(Server(), redislink.Link("redis://127.0.0.1"), Log())
    p.up = True
    return p


def kinds(batch):
    return [redislink.parse(m)[:2] for m in batch]


class Publishing(unittest.TestCase):
    def test_pieces_are_numbered_and_the_screen_whole_comes_first(self):
        p = publisher()
        p.write_message(b"a")               # before the screen whole: it is in it
        self.assertEqual(kinds(p.batch()), [(redislink.WHOLE, 1)])
        for piece in (b"b", b"c"):
            self.assertTrue(p.write_message(piece).done(), "taken at once, whatever Redis does")
        p.every_second()
        batch = p.batch()
        self.assertEqual(kinds(batch), [(redislink.PIECE, 2), (redislink.PIECE, 3), (redislink.WHOLE, 3)])
        self.assertEqual(redislink.parse(batch[1])[2], b"c")
        self.assertEqual(p.batch(), [])

    def test_a_slow_redis_costs_a_bounded_queue_dropped_and_said_once(self):
        p = publisher()
        p.batch()
        piece = b"x" * 1000
        for _ in range(3 * publish.MAX_QUEUED // len(piece)):
            p.write_message(piece)
            self.assertLessEqual(p.queued, publish.MAX_QUEUED)
        self.assertEqual(len(p.log.lines), 1, p.log.lines)
        n = p.seq
        self.assertEqual(kinds(p.batch()), [(redislink.WHOLE, n)], "the screen whole instead of what was dropped")
        p.write_message(piece)
        self.assertEqual(kinds(p.batch()), [(redislink.PIECE, n + 1)])
        for _ in range(2 * publish.MAX_QUEUED // len(piece)):
            p.write_message(piece)
        self.assertEqual(len(p.log.lines), 2, "said again for a new time of falling behind")

    def test_nothing_is_queued_while_redis_is_gone(self):
        p = publisher()
        p.up = False
        for _ in range(1000):
            p.write_message(b"x" * 1000)
        p.every_second()
        self.assertEqual((p.queued, len(p.queue)), (0, 0))
        self.assertEqual(p.seq, 1000, "numbered all the same")

    def test_asks_are_coalesced(self):
        p = publisher()
        p.batch()
        for _ in range(50):
            p.ask()
        self.assertEqual(kinds(p.batch()), [(redislink.WHOLE, 0)])
        p.ask()
        self.assertEqual(p.batch(), [], "not twice within a tenth of a second")
        self.assertTrue(p.asked, "but still due")


if __name__ == "__main__":
    unittest.main()
