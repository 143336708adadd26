# The checks in front of every page and the guards on what it sends: Host
# and Origin, the secrets, the limits' words, which messages are keys, and
# how many messages and bytes a second a page may send.
import json
import unittest

import checks
from checks import CLOSE, DROP, ADMIT, MessageGuard


class HostAndOrigin(unittest.TestCase):
    def test_host_without_case_origin_as_a_browser_writes_it(self):
        me = "party.lan:8025"
        for given, ok in ((me, True), ("PARTY.LAN:8025", True), ("Party.Lan:8025", True), (None, False),
                          ("party.lan", False), ("party.lan:8026", False), ("party.lan.:8025", False),
                          ("evil.test:8025", False), ("", False), (" party.lan:8025", False)):
            with self.subTest(given):
                self.assertEqual(checks.host_ok(given, me), ok)
        origin = "http://party.lan:8025"
        for given, ok in ((origin, True), (None, False), ("null", False), ("https://party.lan:8025", False),
                          (origin + "/", False), ("http://evil.test", False), ("http://party.lan", False)):
            with self.subTest(given):
                self.assertEqual(checks.origin_ok(given, origin), ok)


class TheSecrets(unittest.TestCase):
    def test_only_the_links_own_secret_opens_it(self):
        made = iter(["playsecretAAAA", "watchsecretBBB"])
        s = checks.Secrets(lambda: next(made))
        for kind, given, ok in (("play", "playsecretAAAA", True), ("watch", "watchsecretBBB", True),
                                ("play", "watchsecretBBB", False), ("watch", "playsecretAAAA", False),
                                ("play", "playsecretAAAB", False), ("play", "playsecretAAA", False),
                                ("play", "playsecretAAAAA", False), ("play", "", False),
                                ("play", "PLAYSECRETAAAA", False), ("play", "\udcff", False),
                                ("play", "pläysecretAAAA", False), ("other", "playsecretAAAA", False)):
            with self.subTest((kind, given)):
                self.assertEqual(s.ok(kind, given), ok)

    def test_192_bits_each_and_new_every_time(self):
        a, b = checks.Secrets(), checks.Secrets()
        self.assertEqual(len(a.text["play"]), 32)
        self.assertNotEqual(a.text["play"], a.text["watch"])
        self.assertNotEqual(a.text["play"], b.text["play"])


class Limits(unittest.TestCase):
    def test_eight_players_and_the_watchers_given(self):
        self.assertEqual(checks.limits(1000), {"play": 8, "watch": 1000})
        self.assertEqual(checks.limit_words("watch", 5),
                         "All 5 watch places are taken; reload the page once somebody has left.")


class Keys(unittest.TestCase):
    def test_malformed_messages_are_dropped_without_an_error(self):
        for what, message in [
            ("not JSON", "not json"), ("empty", ""), ("deeply nested lists", "[" * 3000),
            ("deeply nested and closed", "[" * 1500 + "]" * 1500), ("deeply nested objects", '{"a":' * 1500),
            ("nested in stdin", '["stdin", ' + "[" * 2000), ("a number", "5"), ("a string", '"stdin"'),
            ("an object", '{"stdin": "a"}'), ("one element", '["stdin"]'), ("three", '["stdin", "a", "b"]'),
            ("keys not text", '["stdin", 5]'), ("keys a list", '["stdin", ["a"]]'), ("another verb", '["set_size", 30, 40]'),
            ("resize", json.dumps(["set_size", 25, 80])), ("too long", json.dumps(["stdin", "a" * 4096])),
            ("binary", b'["stdin", "a"]'), ("NaN", "[NaN]"), ("huge number", "[" + "9" * 4000 + "]"),
            ("a lone surrogate escaped", '["stdin", "\\ud800"'), ("trailing junk", '["stdin", "a"] x'),
            ("null", "null"),
        ]:
            with self.subTest(what):
                self.assertIsNone(checks.read_keys(message))

    def test_keys_pass_as_they_are(self):
        for keys in ("a", "", "\x1b[A", "\x1b[0n", "\x03", "A 😀 B", "x" * 4000, "\x1d"):
            with self.subTest(keys):
                self.assertEqual(checks.read_keys(json.dumps(["stdin", keys])), keys)


class Guard(unittest.TestCase):
    def feed(self, guard, start, seconds, per_second, size=10):
        """Messages at an even pace; gives the verdicts."""
        n = int(seconds * per_second)
        out = []
        for i in range(n):
            now = start + i / per_second
            frame = guard.admit(now, 1, 0)
            data = guard.admit(now, 0, size)
            out.append(frame if frame != ADMIT else data)
        return out

    def test_what_a_person_and_a_terminal_send_is_all_taken(self):
        # Keys at 30 a second and the terminal's answers at 70: 100 messages
        # a second for a minute, and a paste of a few kB now and then.
        g = MessageGuard(0.0)
        self.assertEqual(set(self.feed(g, 0.0, 60, 100)), {ADMIT})
        for i in range(10):
            self.assertEqual(g.admit(60.0 + i, 1, 4000), ADMIT)

    def test_a_burst_is_taken_then_the_excess_dropped(self):
        g = MessageGuard(0.0)
        verdicts = [g.admit(0.0, 1, 0) for _ in range(1000)]
        self.assertEqual(verdicts[:int(checks.MESSAGE_BURST)], [ADMIT] * int(checks.MESSAGE_BURST))
        self.assertEqual(set(verdicts[int(checks.MESSAGE_BURST):]), {DROP})
        # A second later the rate's worth passes again.
        self.assertEqual(g.admit(1.0, 1, 0), ADMIT)

    def test_a_page_that_goes_on_beyond_the_rate_is_closed(self):
        for what, rate, size in (("empty messages", 100000, 0), ("one key each", 20000, 14),
                                 ("large messages", 1000, 60000), ("just beyond the rate", 300, 10)):
            with self.subTest(what):
                g = MessageGuard(0.0)
                verdicts = self.feed(g, 0.0, 4 * checks.FLOOD_CLOSE, rate, size)
                first_drop = verdicts.index(DROP) / rate
                first_close = verdicts.index(CLOSE) / rate
                self.assertGreater(first_close, first_drop + checks.FLOOD_CLOSE)
                self.assertLess(first_close, first_drop + checks.FLOOD_CLOSE + 0.5)

    def test_floods_apart_are_not_one_flood(self):
        g = MessageGuard(0.0)
        t = 0.0
        for _ in range(10):   # two seconds beyond the rate, then two quiet
            verdicts = self.feed(g, t, 2.0, 1000)
            self.assertNotIn(CLOSE, verdicts)
            self.assertIn(DROP, verdicts)
            t += 4.0
            g.admit(t - 0.01, 0, 0)

    def test_bytes_are_counted_too(self):
        g = MessageGuard(0.0)
        verdicts = [g.admit(i / 50, 1, 4000) for i in range(200)]   # 200 kB/s in few messages
        self.assertIn(DROP, verdicts)
        self.assertEqual(verdicts[:50], [ADMIT] * 50)


if __name__ == "__main__":
    unittest.main()
