# The host's publishing, without Redis: every piece of output goes out with
# the versions of the screen model it brings, only in order; the screen
# whole first and after a gap; the screen whole of every second or of an
# ask waits for the pieces to catch up with the model (for a while), so that
# it shows what they show; the queue to Redis is bounded by dropping (said
# once in the log until it keeps up again), nothing is queued while Redis is
# gone, and asks are coalesced.
import unittest

import fanout
import publish
import redislink
from fakeparty import Log
from redislink import PIECE, WHOLE


class Stream:
    """The watchers' stream as the publisher sees it: its seats, a model's
    version, fed by output, and its screen whole."""

    def __init__(self):
        self.version = 1
        self.seats = set()

    def sit(self, seat):
        self.seats.add(seat)
        return seat

    def leave(self, seat):
        self.seats.discard(seat)

    def output(self):
        self.version += 1
        return fanout.Piece(f"<{self.version}>", self.version, 0.0)

    def whole(self):
        return b"WHOLE%d" % self.version, self.version


def publisher():
    p = publish.Publisher(Stream(), redislink.Channel(redislink.Link("redis://127.0.0.1")), Log())
    p.up = True
    p.join_stream()
    return p


def given(p, piece):
    piece.made()
    p.seat.pump(0.0, piece)


def kinds(batch):
    return [redislink.parse(m)[:3] for m in batch]


class Publishing(unittest.TestCase):
    def test_pieces_go_out_with_their_versions_after_the_screen_whole(self):
        p = publisher()
        stream = p.stream
        self.assertIn(p.seat, stream.seats)
        early = stream.output()            # in the model before the screen whole: it is in it
        self.assertEqual(kinds(p.batch()), [(WHOLE, 2, 2)])
        given(p, early)
        self.assertEqual(p.batch(), [], "what the screen whole holds is not sent again")
        a, b = stream.output(), stream.output()
        b.add("more", stream.output().last)     # reads that came while it waited join it
        given(p, a)
        given(p, b)
        batch = p.batch()
        self.assertEqual(kinds(batch), [(PIECE, 3, 3), (PIECE, 4, 5)])
        self.assertEqual(redislink.parse(batch[1])[3], b'["stdout","<4>more"]')

    def test_a_wanted_screen_whole_waits_for_the_pieces_to_catch_up(self):
        p = publisher()
        stream = p.stream
        p.batch()
        late = stream.output()             # fed into the model, not yet given out
        p.every_second()
        self.assertEqual(p.batch(), [], "the model is ahead of what was given")
        given(p, late)
        self.assertEqual(kinds(p.batch()), [(PIECE, 2, 2), (WHOLE, 2, 2)], "then it shows what the pieces show")
        stream.output()
        p.every_second()
        p.wanted_at -= publish.CATCH_UP + 0.1
        self.assertEqual(kinds(p.batch()), [(WHOLE, 3, 3)], "it waits a while at most")

    def test_a_piece_that_does_not_follow_makes_the_screen_whole_due(self):
        p = publisher()
        stream = p.stream
        p.batch()
        stream.output()
        lost = stream.output()             # the one before was never given
        given(p, lost)
        self.assertEqual(kinds(p.batch()), [(WHOLE, 3, 3)])

    def test_a_slow_redis_costs_a_bounded_queue_dropped_and_said_once(self):
        p = publisher()
        stream = p.stream
        p.batch()
        for _ in range(3 * publish.MAX_QUEUED // 1000):
            piece = stream.output()
            piece.text = "x" * 1000
            given(p, piece)
            self.assertLessEqual(p.queued, publish.MAX_QUEUED)
        self.assertEqual(len(p.log.lines), 1, p.log.lines)
        v = stream.version
        self.assertEqual(kinds(p.batch()), [(WHOLE, v, v)], "the screen whole instead of what was dropped")
        given(p, stream.output())
        self.assertEqual(kinds(p.batch()), [(PIECE, v + 1, v + 1)])
        for _ in range(2 * publish.MAX_QUEUED // 1000):
            piece = stream.output()
            piece.text = "x" * 1000
            given(p, piece)
        self.assertEqual(len(p.log.lines), 2, "said again for a new time of falling behind")

    def test_nothing_is_queued_while_redis_is_gone(self):
        p = publisher()
        stream = p.stream
        p.up = False
        for _ in range(1000):
            given(p, stream.output())
        p.every_second()
        self.assertEqual((p.queued, len(p.queue)), (0, 0))

    def test_asks_are_coalesced(self):
        p = publisher()
        p.batch()
        for _ in range(50):
            p.ask()
        self.assertEqual(kinds(p.batch()), [(WHOLE, 1, 1)])
        p.ask()
        self.assertEqual(p.batch(), [], "not twice within a tenth of a second")
        self.assertTrue(p.asked, "but still due")


if __name__ == "__main__":
    unittest.main()
