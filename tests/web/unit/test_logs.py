# The web server's log: no secret in any line whichever logger writes it
# (the web framework's tracebacks included), and lines of one kind
# summarised, on a clock of the test's.
import io
import logging
import unittest

import logs

SECRET = "s3cr3tPlayLinkWordsXYZ"


class Clock:
    def __init__(self):
        self.now = 1000.0

    def __call__(self):
        return self.now


class Log(unittest.TestCase):
    def setUp(self):
        self.out = io.StringIO()
        self.clock = Clock()
        self.saved = logging.getLogger().handlers[:], logging.getLogger().level
        self.log, self.summaries = logs.set_up_logging([SECRET, "watchSecretWords"], self.out, self.clock)

    def tearDown(self):
        logging.getLogger().handlers[:], level = self.saved
        logging.getLogger().setLevel(level)

    def lines(self):
        return self.out.getvalue().splitlines()

    def test_no_logger_writes_a_secret(self):
        def fail():
            raise ValueError(f"bad message on /play/{SECRET}/ws")
        for name in ("vorkanz-party", "tornado.application", "tornado.general", "tornado.access", "terminado",
                     "asyncio", "some.library"):
            with self.subTest(name):
                logger = logging.getLogger(name)
                logger.error("Uncaught exception GET /play/%s/ws (127.0.0.1)", SECRET)
                try:
                    fail()
                except ValueError:
                    logger.exception("in %s", name)
                logger.warning(f"a line made before the log: /watch/watchSecretWords/{SECRET}", stack_info=True)
        text = self.out.getvalue()
        self.assertIn("Traceback", text, "the tracebacks are there")
        self.assertIn("bad message on /play/.../ws", text)
        self.assertNotIn(SECRET, text)
        self.assertNotIn("watchSecretWords", text)
        self.assertTrue(all(line.startswith("vorkanz-party web: ") for line in self.lines()
                            if not line.startswith((" ", "Traceback", "ValueError", "Stack"))), self.lines())

    def test_two_hundred_refusals_give_two_lines(self):
        for i in range(200):
            self.clock.now += 0.1
            self.log.info("a watch page was refused: all %d places taken", 1000)
        self.assertEqual(self.lines(), ["vorkanz-party web: a watch page was refused: all 1000 places taken"])
        self.summaries.flush()
        self.assertEqual(len(self.lines()), 1, "within the interval, nothing more")
        self.clock.now += logs.SUMMARY_EVERY
        self.summaries.flush()
        self.assertEqual(len(self.lines()), 2)
        self.assertRegex(self.lines()[1], r'^vorkanz-party web: 199 more like "a watch page was refused: '
                                          r'all 1000 places taken" in the last \d+ s$')
        self.summaries.flush()
        self.assertEqual(len(self.lines()), 2, "a summary once")
        self.log.info("a watch page was refused: all %d places taken", 1000)
        self.assertEqual(len(self.lines()), 3, "the next interval's first line at once")

    def test_kinds_apart_and_the_rest_at_the_end(self):
        tornado_log = logging.getLogger("tornado.general")
        for _ in range(50):
            self.log.info("a request was refused: its Host was not this server's")
            self.log.info("a request was refused: no page has that address")
            tornado_log.warning("SSL Error on %d %s: %s", 12, ("127.0.0.1", 5000), "http request")
        self.assertEqual(len(self.lines()), 3, self.lines())
        self.summaries.flush(everything=True)
        self.assertEqual(len(self.lines()), 6, self.lines())
        self.assertEqual(sum("49 more like" in line for line in self.lines()), 3)

    def test_a_kind_seen_once_leaves_no_summary(self):
        self.log.info("a play page came (%d of %d)", 1, 8)
        self.clock.now += 2 * logs.SUMMARY_EVERY
        self.summaries.flush()
        self.assertEqual(len(self.lines()), 1)


if __name__ == "__main__":
    unittest.main()
