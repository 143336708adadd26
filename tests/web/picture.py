# The README's picture of the page: the real party, server and page in the
# test's headless Chromium, a game of three players, saved as a PNG.
# Usage: python3 tests/web/picture.py BUILD_DIR OUT.png   (scripts/deps test first)
import os
import sys
import time

build, out = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import buildenv  # noqa: E402
buildenv.use(build)
import webtest  # noqa: E402  (after the environment it reads)


class Picture(webtest.PartyTest):
    def runTest(self):
        self.host()
        web = self.web()
        page = self.browser(web.urls["play"], size=(1000, 1000))
        self.wait_rows(page, webtest.on_title)
        page.type(" ")
        self.wait_rows(page, webtest.in_game)
        for key in "l9e":   # players 1, 2 and 3 join
            page.type(key)
        self.wait_rows(page, lambda rows: all(webtest.playing(rows, s) for s in range(3)))
        for _ in range(12):   # a few pieces down
            page.type(" 0r")
            time.sleep(0.3)
        time.sleep(1)
        page.driver.save_screenshot(out)
        print(out)


if __name__ == "__main__":
    result = Picture().run()
    sys.exit(0 if result.wasSuccessful() else 1)
