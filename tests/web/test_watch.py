# Watch pages: they see the game as every client does, and whatever they
# send changes nothing, while a play page's keys act.
import json
import unittest

from webtest import PARTY, PartyTest, RawPages, eventually, on_title, on_hall_of_fame


class WatchPages(PartyTest):
    def test_a_watch_pages_keys_change_nothing_while_a_play_pages_do(self):
        self.host()
        web = self.web()
        watch = self.browser(web.urls["watch"])
        play = self.browser(web.urls["play"])
        self.terms.start("watcher", [PARTY, "watch"])
        for page in (watch, play):
            self.wait_rows(page, on_title)
        self.wait_rows("watcher", on_title)
        self.assertTrue(eventually(lambda: watch.state() == "Watching."), watch.state())
        self.assertIn("watch link", watch.js("return document.getElementById('link').textContent"))
        self.assertIn("its keys do nothing", watch.js("return document.getElementById('hint').textContent"))

        # Each time the watch page's key, if it acted, would leave the play
        # page's key a different result than it has alone.
        watch.type(" ")   # would start a game, where h is a player's key
        play.type("h")
        self.wait_rows(watch, on_hall_of_fame, message="only the play page's h acted")
        watch.type("x")   # would go back to the title, from where h shows the hall again
        play.type("h")
        self.wait_rows(watch, on_title, message="only the play page's key acted")
        self.assertTrue(on_title(self.game_rows()))
        # A terminal's watch, the same.
        self.terms.send("watcher", " ")
        play.type("h")
        self.wait_rows("watcher", on_hall_of_fame, message="only the play page's h acted")
        self.terms.send("watcher", "x")
        play.type("h")
        self.wait_rows("watcher", on_title, message="only the play page's key acted")

        # What a watch page's WebSocket sends, whatever it is, the server drops.
        raw = RawPages(self)
        conn, refusal = raw.open(web.urls["watch"], "http://" + web.address())
        self.assertIsNotNone(conn, refusal)
        raw.send(conn, json.dumps(["stdin", " "]))
        raw.send(conn, " ")
        raw.send(conn, json.dumps(["stdin", "\x03"]))
        play.type("h")
        self.wait_rows(play, on_hall_of_fame, message="only the play page's h acted")
        self.assertTrue(self.party_running(), "the watch page's Ctrl-C did not end the game")


if __name__ == "__main__":
    unittest.main()
