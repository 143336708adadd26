# Play pages: each is a player of its own beside the terminals, the page
# shows the game's screen in the document as rows of cells, takes the keys
# (focused on load) and says which link it is and its state.
import unittest

from webtest import PartyTest, eventually, on_title, on_hall_of_fame, playing, score, in_game


class PlayPages(PartyTest):
    def drop_piece(self, keys_from, strip, down, others):
        """Presses a player's down key until the strip's piece lands, which
        scores: the new score shows on every screen."""
        before = score(keys_from.rows(), strip)

        def landed():
            now = score(keys_from.rows(), strip)
            if now != before and all(score(o(), strip) == now for o in others):
                return True
            keys_from.type(down)
            return False
        return eventually(landed, 40, every=0.1)

    def test_two_play_pages_each_join_their_own_player(self):
        self.host()
        web = self.web()
        a = self.browser(web.urls["play"])
        b = self.browser(web.urls["play"])
        self.terms.start("guest", [web.proc.args[0], "join"])
        for page in (a, b):
            self.wait_rows(page, on_title, message="the page shows the title")
            self.assertTrue(eventually(lambda: page.state() == "Playing."), page.state())
        self.assertTrue(eventually(lambda: len(self.clients()) == 4), self.clients())

        a.type(" ")
        self.wait_rows(b, in_game, message="a game, started from page a, on page b")
        a.type("l")   # player 1's rotate key
        b.type("9")   # player 2's
        screens = [a.rows, b.rows, lambda: self.terms.rows("guest")]
        for rows in screens:
            self.assertTrue(eventually(lambda: playing(rows(), 0) and playing(rows(), 1)), "\n".join(rows()))
            self.assertEqual(rows()[2][22:26], "game", "player 3 has not joined")
        self.assertTrue(self.drop_piece(a, 0, " ", screens[1:]), "player 1 scores from page a")
        self.assertTrue(self.drop_piece(b, 1, "0", [screens[0], screens[2]]), "player 2 scores from page b")
        both = [score(a.rows(), 0), score(a.rows(), 1)]
        for rows in screens:
            self.assertEqual([score(rows(), 0), score(rows(), 1)], both)
        self.assertEqual(a.cell_colour(0, 23)[0] >= 0, True)

    def test_a_page_that_is_left_gives_its_place_back_at_once(self):
        self.host()
        web = self.web()
        page = self.browser(web.urls["play"])
        self.wait_rows(page, on_title)
        self.assertTrue(eventually(lambda: len(self.clients()) == 2), self.clients())
        page.open("about:blank")     # navigated away: closing the tab does the same
        # A lost line keeps its client for 60 s; a page that leaves, not at all.
        self.assertTrue(eventually(lambda: len(self.clients()) == 1, 10), self.clients())
        self.assertNotIn("held", web.stderr())

    def test_the_page_keeps_the_screen_as_rows_of_cells_and_takes_the_keys(self):
        self.host()
        web = self.web()
        page = self.browser(web.urls["play"])
        self.wait_rows(page, on_title)
        # Focused on load: what is typed goes to the terminal, and from it to the game.
        self.assertTrue(page.js("return document.activeElement.classList.contains('xterm-helper-textarea')"))
        tree = page.js("""const rows = document.querySelectorAll('.xterm-accessibility-tree > div');
                          return [...rows].map(r => [r.parentElement.className, r.textContent]);""")
        self.assertEqual(len(tree), 25)
        self.assertTrue(all(len(text) == 80 or text.strip() == "" for _, text in tree), tree)
        self.assertTrue(eventually(lambda: any("Press SPACE to start" in t for t in page.js(
            "return [...document.querySelectorAll('.xterm-accessibility-tree > div')].map(r => r.textContent)"))))
        # The whole 80x25 in view, here in a window of a small laptop's size.
        box = page.js("const r = document.getElementById('screen').getBoundingClientRect();"
                      "return [r.bottom, r.right, window.innerHeight, window.innerWidth];")
        self.assertLessEqual(box[0], box[2])
        self.assertLessEqual(box[1], box[3])
        self.assertIn("play link", page.js("return document.getElementById('link').textContent"))
        page.type("h")
        self.wait_rows(page, on_hall_of_fame, message="h from the page shows the hall of fame")
        self.assertTrue(on_hall_of_fame(self.game_rows()))
        # Ctrl-C ends the game, for everybody, as on a terminal.
        page.ctrl("c")
        self.assertTrue(eventually(lambda: not self.party_running(), 20), "Ctrl-C from the page ends the game")
        self.assertTrue(eventually(lambda: page.state() == "The party has ended."), page.state())
        self.assertEqual(web.wait(), 0)


if __name__ == "__main__":
    unittest.main()
