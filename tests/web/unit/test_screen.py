# The watchers' screen: what it draws whole, fed into a second screen (fresh,
# or showing something else), gives the same cells, cursor and modes, and the
# output that follows acts the same on both; on the game's real output
# (game.out.gz: a watch client's output through tmux, the title, the hall of
# fame and a game of three players) and on cases made by hand.
import gzip
import os
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
import screen  # noqa: E402

with gzip.open(os.path.join(HERE, "game.out.gz")) as f:
    GAME = f.read().decode("utf-8")


def cells(model):
    s = model.screen
    return [[tuple(s.buffer[y][x]) for x in range(s.columns)] for y in range(s.lines)]


def state(model):
    s = model.screen
    return {"cursor": (s.cursor.x, s.cursor.y, s.cursor.hidden), "look": tuple(s.cursor.attrs),
            "margins": tuple(s.region()), "modes": sorted(s.mode & screen.KEPT_MODES),
            "charsets": (s.g0_charset is screen.VT100_MAP, s.g1_charset is screen.VT100_MAP, s.charset)}


def boundaries(text, step):
    """Places to cut the output at, every step characters, none inside an
    escape sequence (as the server cuts it)."""
    return sorted({screen.unfinished(text[:i]) for i in range(step, len(text), step)})


class Whole(unittest.TestCase):
    def assertSame(self, a, b, where):
        ca, cb = cells(a), cells(b)
        for y in range(len(ca)):
            for x in range(len(ca[y])):
                self.assertEqual(ca[y][x], cb[y][x], f"{where}: cell {x},{y}")
        self.assertEqual(state(a), state(b), where)

    def round_trip(self, before, after="", into=""):
        """Screen a fed before; screen b fed into, then a's whole; then both
        fed after."""
        a, b = screen.Model(), screen.Model()
        a.feed(before)
        b.feed(into)
        b.feed(a.whole())
        self.assertSame(a, b, f"after the whole of {before[-60:]!r}")
        if after:
            a.feed(after)
            b.feed(after)
            self.assertSame(a, b, f"and then {after[:60]!r}")

    def test_the_games_output_cut_anywhere(self):
        # At each cut a screen made from the whole is the same, and so it
        # stays through the output up to the next cut.
        hall = GAME.index("Zelkon Hall of Fame")
        cuts = sorted(set(boundaries(GAME, 997)) | {screen.unfinished(GAME[:hall + k]) for k in (100, 900)})
        self.assertGreater(len(cuts), 90)
        a, b, seen, last = screen.Model(), None, set(), 0
        for cut in cuts + [len(GAME)]:
            a.feed(GAME[last:cut])
            if b is not None:
                b.feed(GAME[last:cut])
                self.assertSame(a, b, f"from the whole at {last} on to {cut}")
            b = screen.Model()
            b.feed(a.whole())
            self.assertSame(a, b, f"the whole at {cut}")
            last = cut
            rows = a.screen.display
            if "Zelkon Hall of Fame" in rows[2]:
                seen.add("hall")
            elif rows[24].startswith("next25/25"):
                seen.add("game")
            elif "plr 8:v b n m" in rows[23]:
                seen.add("title")
        # The cuts fall on each of the game's screens: the title, the hall
        # of fame and a game.
        self.assertEqual(seen, {"title", "hall", "game"})

    def test_onto_a_screen_that_showed_something_else(self):
        # What a page that fell behind has: another screen, in another
        # state, and what it was sent last perhaps cut short.
        junk = ("\x1b[?1049h\x1b[5;10r\x1b[7;41;1mjunk\x1b[?25l\x1b(0qqq\x1b)0\x0e\x1b[4h"
                "\x1b[?7l\x1b[?6h\x1b[20h" + "x" * 3000)
        for cut in boundaries(GAME, 9973)[:8]:
            self.round_trip(GAME[:cut], GAME[cut:cut + 2000], into=junk)

    def test_made_cases(self):
        cases = {
            "16 colours and bold": "\x1b[31;42mA\x1b[1;33;44mB\x1b[22mC\x1b[39;49mD",
            "bright colours": "\x1b[91;102mA\x1b[97;107mB",
            "256 colours, the first 16 apart": "\x1b[38;5;9;48;5;196mA\x1b[38;5;1mB\x1b[38;5;232mC",
            "24-bit colours": "\x1b[38;2;1;2;3;48;2;250;128;0mA",
            "reverse, underline, italics": "\x1b[7mA\x1b[27;4mB\x1b[24;3mC\x1b[9mD\x1b[0mE",
            "the cursor hidden": "\x1b[10;20Hx\x1b[?25l",
            "the cursor shown again": "\x1b[?25l\x1b[?25h\x1b[3;4H",
            "past the last column": "\x1b[5;78H\x1b[32mabc",
            "past the last column of the last row": "\x1b[25;80H\x1b[44mz",
            "no wrap": "\x1b[?7l\x1b[2;79Habcdef",
            "a scrolling region": "\x1b[3;12r\x1b[12;1Hline\n\n\x1b[33m",
            "origin mode": "\x1b[3;12r\x1b[?6h\x1b[2;5Hx",
            "insert mode": "\x1b[4h\x1b[1;1Habc\x1b[1;1HZ",
            "line drawing": "\x1b(0lqqk\x1b(B ok \x1b(0x",
            "line drawing in G1": "\x1b)0\x0elqk\x0f ab \x0eq",
            "the other screen": "\x1b[?1049h\x1b[Halt",
            "application cursor keys": "\x1b[?1h",
            "wide characters": "\x1b[3;1H\u4e16\u754c\u00e9e\u0301",
            "erase with a background": "\x1b[44m\x1b[2J\x1b[5;5H\x1b[41m\x1b[K\x1b[42m\x1b[3X",
            "scrolls of several lines and repeats": "\x1b[1;1Habc\x1b[2;1Hdef\x1b[45m\x1b[2S\x1b[3T\x1b[5;1Hq\x1b[6b",
        }
        after = "\x1b[0m0123456789abcdefghij\x1b[9;1H\x1b[31mkl\x1bM\x1bD\nmn\x1b[L\x1b[2P\x1b[2@xy"
        for name, text in cases.items():
            with self.subTest(name):
                self.round_trip(text, after)
                self.round_trip(text, after, into="\x1b[41m" + "@" * 2000)


class Model(unittest.TestCase):
    """Where pyte alone differs from xterm in what tmux sends, the model
    does as xterm does."""

    def test_as_xterm_does(self):
        s = screen.Model()
        s.feed("\x1b[91mA\x1b[38;5;1mB\x1b[38;5;9mC\x1b[1;31mD")
        line = s.screen.buffer[0]
        self.assertEqual([(line[x].fg, line[x].bold) for x in range(4)],
                         [(9, False), (1, False), (9, False), (1, True)])
        s.feed("\x1b[0;7;44m\x1b[2;1H\x1b[K")   # erasing keeps the background only
        self.assertEqual(tuple(s.screen.buffer[1][5])[:3] + (s.screen.buffer[1][5].reverse,),
                         (" ", "default", 4, False))
        s.feed("\x1b[0m\x1b[3;1Hx\x1b[4b")       # a repeat of the last character
        self.assertEqual(s.screen.display[2][:6], "xxxxx ")
        s.feed("\x1b[43m\x1b[3S")                # up by three, new lines of the background
        self.assertEqual(s.screen.display[0][:6], " " * 6)
        self.assertEqual(s.screen.buffer[24][0].bg, 3)
        s.feed("\x1b[H\x1b(0q\x1b(Bq")
        self.assertEqual(s.screen.display[0][:2], "\u2500q")

    def test_a_read_never_ends_inside_a_sequence(self):
        cases = [
            ("abc", 3), ("ab\x1b", 2), ("ab\x1b[", 2), ("ab\x1b[12;3", 2), ("ab\x1b[12;3H", 9),
            ("\x1b[?25", 0), ("\x1b[?25lx", 7), ("a\x1b(", 1), ("a\x1b(0", 4), ("a\x1b7", 3),
            ("a\x1b]0;title", 1), ("a\x1b]0;title\x07", 11), ("a\x1b]0;t\x1b\\", 8),
            ("\x1b[" + "1;" * 200, len("\x1b[" + "1;" * 200)),   # too long to hold: passed on
        ]
        for text, end in cases:
            with self.subTest(text=text):
                self.assertEqual(screen.unfinished(text), end)


if __name__ == "__main__":
    unittest.main()
