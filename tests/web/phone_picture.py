# The README's picture of the page on a phone: the real party, server and
# page in the test's headless Chromium as a phone held upright (390x844,
# touch on), player 3's pad in a game of three players, saved as a PNG.
# Usage: python3 tests/web/phone_picture.py BUILD_DIR OUT.png   (scripts/deps test first)
import os
import sys
import time

build, out = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import buildenv  # noqa: E402
buildenv.use(build)
import webtest  # noqa: E402  (after the environment it reads)
from test_phone import PORTRAIT, Phone  # noqa: E402


class Picture(webtest.PartyTest):
    def runTest(self):
        host = self.host()
        web = self.web()
        page = Phone(self, PORTRAIT)
        page.open(web.urls["play"])
        self.wait_rows(page, webtest.on_title)
        page.tap('#players button[data-player="3"]')
        page.tap("#start")
        self.wait_rows(page, webtest.in_game)
        self.terms.send(host, "l9")   # players 1 and 2 join from the party's terminal
        page.tap('button.key[data-action="2"]')
        self.wait_rows(page, lambda rows: all(webtest.playing(rows, s) for s in range(3)))
        for _ in range(10):   # a few pieces down
            self.terms.send(host, " 0")
            page.tap('button.key[data-action="3"]')
            time.sleep(0.3)
        time.sleep(1)
        page.driver.save_screenshot(out)
        print(out)


if __name__ == "__main__":
    result = Picture().run()
    sys.exit(0 if result.wasSuccessful() else 1)
