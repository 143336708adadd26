# The watchers' stream: one message for every page, each page's outbox; a
# page that keeps up gets everything in order, one that falls behind gets the
# screen whole instead of what it missed and is never held more than a
# bound for, one that takes nothing for 10 s goes. Connections made by hand:
# each send is taken when the test says so; the time is the test's.
import json
import unittest

import fanout  # noqa: E402


class Connection:
    """A page's connection: what it was given, and how much of it it has taken."""

    def __init__(self):
        self.given = []
        self.taken = 0

    def send(self, piece):
        self.given.append(piece)
        n = len(self.given)
        return lambda: self.taken >= n

    def take_all(self):
        self.taken = len(self.given)


WHOLE = fanout.message("<the screen whole>")


class Source:
    """The shared client's output: pieces, each one version of the model on."""

    def __init__(self):
        self.version = 0

    def piece(self, text, read_at=0.0):
        self.version += 1
        return fanout.Piece(text, self.version, read_at)

    def whole(self):
        return WHOLE, self.version


SOURCE = Source()
whole = SOURCE.whole


class Outboxes(unittest.TestCase):
    def test_a_message_is_made_once_for_every_page(self):
        m = fanout.message("\x1b[1;1Hé\u2500\"\\")
        self.assertEqual(json.loads(m.decode("utf-8")), ["stdout", "\x1b[1;1Hé\u2500\"\\"])
        self.assertEqual(json.loads(fanout.message("a", 12.5)), ["stdout", "a", 12.5])
        pages = [(fanout.Outbox(0.0), Connection()) for _ in range(3)]
        for box, conn in pages:     # as a page comes: the screen whole at once
            box.pump(0.0, conn.send, whole)
        pieces = [SOURCE.piece(f"piece {i}", i * 0.02) for i in range(5)]
        for i, piece in enumerate(pieces):
            for box, conn in pages:
                self.assertEqual(box.put(piece, i * 0.02, conn.send, whole), fanout.LIVE)
                conn.take_all()
        for _, conn in pages:
            # The whole screen first, then every piece, each the very same bytes.
            self.assertIs(conn.given[0], WHOLE)
            self.assertEqual(len(conn.given), 6)
            self.assertTrue(all(a is b.message for a, b in zip(conn.given[1:], pieces)))
            self.assertEqual(json.loads(conn.given[3]), ["stdout", "piece 2"])

    def test_a_page_is_given_what_follows_its_screen_and_nothing_twice(self):
        # Pieces read before a page's screen whole was made are in it; a
        # piece of several reads that began before it cannot follow it.
        box, conn = fanout.Outbox(0.0), Connection()
        before = SOURCE.piece("before")
        box.pump(0.0, conn.send, whole)                # the screen whole, with "before" in it
        box.put(before, 0.0, conn.send, whole)
        self.assertEqual(conn.given, [WHOLE])
        after = SOURCE.piece("after")
        box.put(after, 0.0, conn.send, whole)
        self.assertIs(conn.given[-1], after.message)
        both = SOURCE.piece("one read")
        SOURCE.version += 1
        both.add(" and the next", SOURCE.version)      # a piece of two reads, from the page's version on
        conn.take_all()
        box.put(both, 0.0, conn.send, whole)
        self.assertEqual(len(conn.given), 3)
        self.assertEqual(json.loads(conn.given[-1]), ["stdout", "one read and the next"])
        straddling = fanout.Piece("from before", SOURCE.version - 1, 0.0)
        SOURCE.version += 1
        straddling.add(" to after", SOURCE.version)
        conn.take_all()
        box.put(straddling, 0.1, conn.send, whole)
        self.assertIs(conn.given[-1], WHOLE, "the screen whole instead")
        self.assertEqual(len(conn.given), 4)

    def test_a_page_that_falls_behind_gets_the_screen_whole_then_live_output(self):
        for name, size, every in (("by bytes", 4000, 0.01), ("by age", 100, 0.05)):
            with self.subTest(name):
                box, conn, now = fanout.Outbox(0.0), Connection(), 0.0
                box.pump(now, conn.send, whole)
                conn.take_all()
                states, peak = [], 0
                for i in range(400):          # a stalled page, for some seconds
                    now = i * every
                    states.append(box.put(SOURCE.piece("x" * size, now), now, conn.send, whole))
                    peak = max(peak, box.unsent())
                    if fanout.BEHIND in states:
                        break
                self.assertEqual(states[-1], fanout.BEHIND, f"never behind, {box.unsent()} bytes unsent")
                self.assertLessEqual(peak, fanout.HANDED + fanout.BEHIND_BYTES + size + 20)
                if name == "by age":
                    self.assertLessEqual(now, fanout.BEHIND_AGE + 2 * every)
                else:
                    self.assertLess(now, fanout.BEHIND_AGE)
                # What waited is dropped; nothing goes before the connection has room.
                self.assertEqual(box.queue_bytes, 0)
                given = len(conn.given)
                box.put(SOURCE.piece("later", now), now, conn.send, whole)
                self.assertEqual(len(conn.given), given, "the page's connection has not taken what it has")
                conn.take_all()
                now += 0.1
                self.assertEqual(box.pump(now, conn.send, whole), fanout.LIVE)
                self.assertIs(conn.given[given], WHOLE, "the screen whole, made now, once the rest was taken")
                self.assertEqual(len(conn.given), given + 1, "no piece from before the whole")
                live = SOURCE.piece("live", now)
                box.put(live, now, conn.send, whole)
                self.assertIs(conn.given[-1], live.message)

    def test_a_page_is_never_held_more_than_a_bound(self):
        # Pieces as large as a read can make them (64 KiB of text, escaped).
        box, conn = fanout.Outbox(0.0), Connection()
        peak = 0
        for i in range(200):
            now = i * 0.005
            box.put(SOURCE.piece("\x1b" * 10000, now), now, conn.send, whole)
            peak = max(peak, box.unsent())
        self.assertLess(peak, 256 * 1024, peak)

    def test_a_page_that_takes_nothing_for_ten_seconds_goes_and_an_idle_one_stays(self):
        stalled, conn = fanout.Outbox(0.0), Connection()
        idle, idle_conn = fanout.Outbox(0.0), Connection()
        idle.pump(0.0, idle_conn.send, whole)
        idle_conn.take_all()
        states = []
        for i in range(60):
            now = i * 0.5
            if i < 3:
                stalled.put(SOURCE.piece("frame", now), now, conn.send, whole)
            states.append((now, stalled.pump(now, conn.send, whole)))
            self.assertEqual(idle.pump(now, idle_conn.send, whole), fanout.LIVE, "nothing to take is not stalling")
        dropped = [now for now, state in states if state == fanout.DROP]
        self.assertTrue(dropped, states)
        self.assertGreater(dropped[0], fanout.DROP_AFTER)
        self.assertLess(dropped[0], fanout.DROP_AFTER + 1.0)
        # A slow page that takes something now and then stays.
        slow, slow_conn = fanout.Outbox(0.0), Connection()
        for i in range(100):
            now = i * 0.5
            state = slow.put(SOURCE.piece("x" * 3000, now), now, slow_conn.send, whole)
            if i % 8 == 0:
                slow_conn.taken += 1
            self.assertNotEqual(state, fanout.DROP, f"at {now}")


if __name__ == "__main__":
    unittest.main()
