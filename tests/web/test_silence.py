# A page whose line to the server goes silent says so within seconds, and
# says it plays or watches again once messages come back; a quiet game (the
# server's ["alive"] between its pictures) is no silence, and writes nothing
# on the screen.
import os
import signal
import time
import unittest

from webtest import PartyTest, eventually, on_hall_of_fame, on_title

LIVE = {"play": "Playing.", "watch": "Watching."}


def silent(words):
    return "silent" in words and "picture may be old" in words


class Silence(PartyTest):
    def pages(self, web):
        pages = {kind: self.browser(web.urls[kind]) for kind in LIVE}
        for kind, page in pages.items():
            self.wait_rows(page, on_title)
            self.assertTrue(eventually(lambda: page.state() == LIVE[kind]), page.state())
        return pages

    def test_a_stopped_server_is_told_within_seconds_and_its_return_too(self):
        self.host()
        web = self.web()
        pages = self.pages(web)
        os.kill(web.pid, signal.SIGSTOP)   # the line stays open, and nothing comes on it
        try:
            for kind, page in pages.items():
                with self.subTest(kind):
                    self.assertTrue(eventually(lambda: silent(page.state()), 15), page.state())
                    self.assertIn("silent", page.js("return document.title"))
        finally:
            os.kill(web.pid, signal.SIGCONT)
        for kind, page in pages.items():
            with self.subTest(kind):
                self.assertTrue(eventually(lambda: page.state() == LIVE[kind], 15), page.state())
        pages["play"].type("h")
        for page in pages.values():
            self.wait_rows(page, on_hall_of_fame, message="the pages follow the game again")

    def test_a_quiet_screen_is_no_silence_and_leaves_the_picture_alone(self):
        self.host()
        web = self.web()
        pages = self.pages(web)
        pages["play"].type("h")   # the hall of fame: nothing moves there
        for page in pages.values():
            self.wait_rows(page, on_hall_of_fame)
        # Twice the page's limit of silence, with nothing on the game's screen
        # but the server's word that the line lives.
        deadline = time.monotonic() + 12
        while time.monotonic() < deadline:
            for kind, page in pages.items():
                self.assertEqual(page.state(), LIVE[kind], f"the {kind} page on a quiet screen")
            time.sleep(0.2)
        want = self.game_rows()
        for kind, page in pages.items():
            self.assertEqual(page.rows(), want, f"the {kind} page shows the game's screen and nothing else")


if __name__ == "__main__":
    unittest.main()
