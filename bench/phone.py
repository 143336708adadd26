# A play page on a phone: touch to screen against key to screen, on the same
# page (Chromium's mobile emulation with touch, the real party and server),
# both on the browser's clock, from the event's arrival in the page to the
# write that moves player 3's piece; and the time from the network's return
# (a proxy of the test's own, cut for a few seconds and restored) to a live
# page again, on the benchmark's clock.
# Usage: [PRESSES=50] [DROPS=3] /usr/bin/python3 bench/phone.py BUILD_DIR   (scripts/deps test first)
import os
import random
import statistics
import sys
import time

build = os.path.abspath(sys.argv[1])
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "web"))
import buildenv  # noqa: E402
buildenv.use(build)
import webtest  # noqa: E402  (after the environment it reads)
from test_phone import LEFTMOST, PORTRAIT, Phone, strip_piece_left  # noqa: E402
from test_resume import Proxy  # noqa: E402

PRESSES = int(os.environ.get("PRESSES", "50"))
DROPS = int(os.environ.get("DROPS", "3"))

# In the page: the time of each press's event (captured before the pad or
# xterm.js sees it), and of the first write after it that moves the piece.
HOOK = LEFTMOST + """
const B = window.__bench = {t0: null, col: null, out: []};
const term = window.vorkanzTerm, left = () => leftmost(20);   // player 3's strip
const start = () => { B.t0 = performance.now(); B.col = left(); };
window.addEventListener('pointerdown', start, true);
window.addEventListener('keydown', start, true);
term.onWriteParsed(() => {
  if (B.t0 !== null && left() !== B.col) { B.out.push(performance.now() - B.t0); B.t0 = null; }
});
"""


class Bench(webtest.PartyTest):
    def runTest(self):
        self.host()
        port = self.free_port()
        web = self.web("--listen", f"127.0.0.2:{port}", "--host", "127.0.0.1")
        proxy = Proxy("127.0.0.1", port)
        self.cleanups.append(proxy.close)
        page = Phone(self, PORTRAIT)
        page.open(web.urls["play"])
        self.wait_rows(page, webtest.on_title)
        page.tap('#players button[data-player="3"]')
        page.tap("#start")
        self.wait_rows(page, webtest.in_game)
        page.tap('button.key[data-action="2"]')
        self.wait_rows(page, lambda rows: webtest.playing(rows, 2))
        page.js(HOOK)
        figures = {}
        for how in ("touch", "key"):
            page.js("window.__bench.out = []")
            if how == "key":
                page.js("document.querySelector('.xterm-helper-textarea').focus()")
            got = 0
            for i in range(PRESSES * 3):
                if got >= PRESSES:
                    break
                if not webtest.eventually(lambda: strip_piece_left(page, 2) in range(1, 7), 10):
                    continue
                action = i % 2   # left, right, left, ...
                if how == "touch":
                    page.tap(f'button.key[data-action="{action}"]')
                else:
                    page.driver.execute_cdp_cmd("Input.dispatchKeyEvent", {
                        "type": "keyDown", "key": "qw"[action], "text": "qw"[action], "code": "Key" + "QW"[action],
                        "windowsVirtualKeyCode": ord("QW"[action])})
                    page.driver.execute_cdp_cmd("Input.dispatchKeyEvent", {
                        "type": "keyUp", "key": "qw"[action], "code": "Key" + "QW"[action],
                        "windowsVirtualKeyCode": ord("QW"[action])})
                webtest.eventually(lambda: page.js("return window.__bench.t0 === null"), 2, every=0.01)
                page.js("window.__bench.t0 = null")
                got = page.js("return window.__bench.out.length")
                time.sleep(random.uniform(0.05, 0.15))
            figures[how] = page.js("return window.__bench.out")
        for how, out in figures.items():
            q = statistics.quantiles(out, n=20) if len(out) > 2 else [float("nan")] * 19
            print(f"{how} to screen: {len(out)} presses, median {statistics.median(out):.2f} ms, "
                  f"p95 {q[18]:.2f} ms, min {min(out):.2f} ms")
        backs = []
        for _ in range(DROPS):
            proxy.cut()
            webtest.eventually(lambda: "Reconnecting" in page.state(), 15)
            time.sleep(3)
            proxy.restore()
            t0 = time.monotonic()
            webtest.eventually(lambda: page.state() == "Playing.", 60, every=0.01)
            backs.append(time.monotonic() - t0)
            time.sleep(2)
        print("network's return to a live page (after a drop of 3 s): "
              + ", ".join(f"{b:.2f} s" for b in backs))


if __name__ == "__main__":
    result = Bench().run()
    sys.exit(0 if result.wasSuccessful() else 1)
