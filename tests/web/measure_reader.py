# Measures how late the page's screen-reader text (the 25 rows xterm.js keeps
# in the document) follows its picture: for each press, by the browser's own
# clock from the key's data in the page (xterm.js's input) to the change in
# the terminal's buffer (what the next paint draws) and to the same change in
# the rows of text. h on the title shows the hall of fame, x there the title.
# Usage: python3 tests/web/measure_reader.py BUILD_DIR [PRESSES]   (scripts/deps test first)
import os
import random
import statistics
import sys
import time

build = os.path.abspath(sys.argv[1])
presses = int(sys.argv[2]) if len(sys.argv) > 2 else 50
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import buildenv  # noqa: E402
buildenv.use(build)
import webtest  # noqa: E402  (after the environment it reads)

PRESS = """
const [key, row, col, want] = arguments, done = arguments[arguments.length - 1];
const t = window.vorkanzTerm, b = t.buffer.active;
const rows = document.querySelectorAll('.xterm-accessibility-tree > div');
const inBuffer = () => b.getLine(b.viewportY + row).translateToString().substr(col, want.length) === want;
const inText = () => (rows[row].textContent || "").substr(col, want.length) === want;
const t0 = performance.now();
let picture = null, text = null;
const finish = () => {
  if (picture === null || text === null) return;
  d.dispose();
  o.disconnect();
  clearTimeout(limit);
  done([picture, text]);
};
const d = t.onWriteParsed(() => {
  if (picture === null && inBuffer()) picture = performance.now() - t0;
  finish();
});
const o = new MutationObserver(() => {
  if (text === null && inText()) text = performance.now() - t0;
  finish();
});
o.observe(document.querySelector('.xterm-accessibility-tree'), {subtree: true, childList: true, characterData: true});
const limit = setTimeout(() => { d.dispose(); o.disconnect(); done([picture, text]); }, 10000);
t.input(key, true);
"""


class Measure(webtest.PartyTest):
    def runTest(self):
        self.host()
        web = self.web()
        page = self.browser(web.urls["play"])
        self.wait_rows(page, webtest.on_title)
        got = {"h": ([], []), "x": ([], [])}
        for _ in range(presses):
            for key, row, col, want in (("h", 2, 30, "Zelkon Hall of Fame"), ("x", 13, 33, "Q Quit Program")):
                picture, text = page.driver.execute_async_script(PRESS, key, row, col, want)
                self.assertIsNotNone(picture, f"{key}: the picture")
                self.assertIsNotNone(text, f"{key}: the text")
                got[key][0].append(picture)
                got[key][1].append(text)
                time.sleep(0.3 + random.uniform(0, 1))   # a time apart at random within xterm.js's second
        print(f"key to picture and to screen-reader text, ms ({presses} presses each, one run)\n")
        print("| press                         | picture median | text median | text p90 | text max |")
        print("|-------------------------------|----------------|-------------|----------|----------|")
        for key, what in (("h", "h on the title (hall of fame)"), ("x", "x in the hall of fame (title)")):
            pictures, texts = got[key]
            s = sorted(texts)
            print(f"| {what:<29} | {statistics.median(pictures):14.1f} | {statistics.median(texts):11.1f} | "
                  f"{s[int(0.9 * (len(s) - 1))]:8.1f} | {s[-1]:8.1f} |")


if __name__ == "__main__":
    result = Measure().run()
    sys.exit(0 if result.wasSuccessful() else 1)
