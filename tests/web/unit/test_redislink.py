# What the host and its relays share about Redis: the URL and where a
# password may come from, its form in the log, the warning for a Redis in the
# clear beyond this machine; the messages on the channel, junk dropped; and a
# relay's place in the stream: pieces only in order, after a gap nothing
# until the screen whole.
import tempfile
import unittest

import redislink
from command import Refusal
from redislink import PIECE, WHOLE, END


class Links(unittest.TestCase):
    def test_urls_their_log_form_and_the_warning(self):
        # url, shown in the log, secrets, warns
        cases = [
            ("redis://127.0.0.1", "redis://127.0.0.1:6379", [], False),
            ("redis://localhost:7000/0", "redis://localhost:7000", [], False),
            ("redis://[::1]:7000", "redis://[::1]:7000", [], False),
            ("redis://:pw@127.0.0.1:7000", "redis://127.0.0.1:7000", ["pw"], False),
            ("redis://relay:s3cret@10.1.2.3:7000", "redis://relay@10.1.2.3:7000", ["s3cret"], True),
            ("redis://redis.example.org", "redis://redis.example.org:6379", [], True),
            ("rediss://relay:s3cret@redis.example.org:6380", "rediss://relay@redis.example.org:6380", ["s3cret"], False),
            ("redis://relay:a%40b@127.0.0.1", "redis://relay@127.0.0.1:6379", ["a%40b", "a@b"], False),
        ]
        for url, shown, words, warns in cases:
            link = redislink.Link(url)
            self.assertEqual(link.shown, shown, url)
            self.assertEqual(link.secrets(), words, url)
            self.assertEqual(link.warning() is not None, warns, url)
            for word in words:
                self.assertNotIn(word, link.shown)
                self.assertNotIn(word, link.warning() or "")

    def test_refusals(self):
        for url in ("http://127.0.0.1", "redis://", "redis://127.0.0.1:99999", "127.0.0.1:6379", ""):
            with self.assertRaises(Refusal, msg=url):
                redislink.Link(url)

    def test_a_password_comes_from_a_file_never_from_the_command_line(self):
        with self.assertRaises(Refusal) as e:
            redislink.Link.given("redis://user:pw@127.0.0.1", None, required=False)
        self.assertIn("--redis-file", str(e.exception))
        self.assertNotIn("pw", str(e.exception).replace("password", ""))
        self.assertIsNone(redislink.Link.given(None, None, required=False))
        with self.assertRaises(Refusal):
            redislink.Link.given(None, None, required=True)
        with self.assertRaises(Refusal):
            redislink.Link.given("redis://127.0.0.1", "/nonexistent", required=True)
        with tempfile.NamedTemporaryFile("w", suffix=".url") as f:
            f.write("redis://user:pw@127.0.0.1:7000\nsecond line\n")
            f.flush()
            link = redislink.Link.given(None, f.name, required=True)
            self.assertEqual((link.shown, link.secrets()), ("redis://user@127.0.0.1:7000", ["pw"]))
        with self.assertRaises(Refusal):
            redislink.Link.given(None, "/nonexistent/url", required=True)

    def test_channel_names(self):
        stream, ask = redislink.channels("A" * 32)
        self.assertEqual((stream, ask), ("vorkanz." + "A" * 32, "vorkanz." + "A" * 32 + ".ask"))
        for name in ("short", "A" * 31 + ".", "A" * 129, "A" * 20 + " x", None):
            with self.assertRaises(Refusal, msg=name):
                redislink.check_name(name, "f")
        redislink.check_name("Ab-_" * 8, "f")


class Messages(unittest.TestCase):
    def test_the_messages_and_junk(self):
        for kind, first, last, payload in ((PIECE, 1, 1, b'["stdout","x"]'), (PIECE, 3, 9, b""),
                                           (WHOLE, 12345, 12345, b""), (END, 7, 7, b"ended"),
                                           (PIECE, 3, 4, b"with spaces in it ")):
            data = redislink.message(kind, first, last, payload)
            self.assertEqual(redislink.parse(data), (kind, first, last, payload))
        for junk in (b"", b"p", b"p 1", b"p 1 1", b"x 1 1 y", b"p -1 1 y", b"p 1x 1 y", b"p 2 1 y",
                     b"p " + b"9" * 19 + b" 1 y", "p 1 1 y", None, b"p 1 1 " + b"x" * redislink.MAX_MESSAGE):
            self.assertIsNone(redislink.parse(junk), junk[:20] if junk else junk)


class Places(unittest.TestCase):
    def test_pieces_in_order_and_a_gap_waits_for_the_screen_whole(self):
        # (kind, first, last, goes to the pages, in place after it)
        steps = [
            (PIECE, 1, 1, False, False),   # a relay that has just come waits for the screen whole
            (WHOLE, 4, 4, True, True),
            (PIECE, 4, 4, False, True),    # already in the screen whole
            (PIECE, 3, 4, False, True),    # the same
            (PIECE, 5, 5, True, True),
            (PIECE, 6, 8, True, True),     # a piece of several reads
            (WHOLE, 8, 8, False, True),    # the screen every second, which the pages have
            (WHOLE, 5, 5, False, True),    # an older one
            (PIECE, 10, 10, False, False),  # 9 was lost
            (PIECE, 11, 11, False, False),
            (WHOLE, 11, 11, True, True),
            (PIECE, 12, 12, True, True),
            (PIECE, 11, 13, False, False),  # reaches back into what the pages have: no half of it
            (WHOLE, 13, 13, True, True),
            (WHOLE, 16, 16, True, True),    # pieces lost at the end: the next screen whole catches up
            (PIECE, 17, 17, True, True),
        ]
        place = redislink.Place()
        for i, (kind, first, last, goes, after) in enumerate(steps):
            self.assertEqual(place.follows(kind, first, last), goes, f"step {i}")
            self.assertEqual(place.in_place, after, f"step {i}")
        place.lost()                       # Redis gone: the next piece waits for the screen whole
        self.assertFalse(place.follows(PIECE, 18, 18))
        self.assertTrue(place.follows(WHOLE, 17, 17))    # even one that is not newer
        self.assertTrue(place.follows(PIECE, 18, 18))


if __name__ == "__main__":
    unittest.main()
