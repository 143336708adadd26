# Measures the party's web page against a terminal through the party, in one
# run: key to screen (h on the title to the hall of fame, x back), the page's
# by the browser's own clock from the key's data in the page to its screen,
# the terminal's from the key written on its pseudo-terminal to the bytes
# that show it; then the web server's processor time and memory with 8 play
# and 32 watch pages on the title (the most output the game makes).
# Usage: python3 tests/web/measure.py BUILD_DIR [PRESSES]   (scripts/deps test first)
import asyncio
import json
import os
import random
import statistics
import sys
import time

build = os.path.abspath(sys.argv[1])
presses = int(sys.argv[2]) if len(sys.argv) > 2 else 30
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import buildenv  # noqa: E402
buildenv.use(build)
import webtest  # noqa: E402  (after the environment it reads)

PAGE_KEY = """
const [key, row, col, want] = arguments, done = arguments[arguments.length - 1];
const t = window.vorkanzTerm, b = t.buffer.active;
const shows = () => b.getLine(b.viewportY + row).translateToString().substr(col, want.length) === want;
const t0 = performance.now();
const d = t.onWriteParsed(() => {
  if (!shows()) return;
  d.dispose();
  const parsed = performance.now() - t0;
  requestAnimationFrame(() => done([parsed, performance.now() - t0]));
});
t.input(key, true);
"""


def table(name, samples):
    s = sorted(samples)
    p90 = s[int(0.9 * (len(s) - 1))]
    return (f"| {name:<38} | {statistics.median(s):7.2f} | {statistics.mean(s):7.2f} | {p90:7.2f} | "
            f"{s[-1]:7.2f} | {len(s):3} |")


class Measure(webtest.PartyTest):
    def runTest(self):
        self.host()
        web = self.web()
        page = self.browser(web.urls["play"])
        self.wait_rows(page, webtest.on_title)
        term = webtest.TerminalReader(self)
        self.assertTrue(webtest.eventually(lambda: len(self.clients()) == 3))
        results = {"page h": [], "page x": [], "page h painted": [], "page x painted": [],
                   "terminal h": [], "terminal x": []}
        def pause():   # a time apart at random within a frame, so that no phase of the frame is favoured
            time.sleep(0.2 + random.uniform(0, 1 / 48))

        for _ in range(presses):
            parsed, painted = page.driver.execute_async_script(PAGE_KEY, "h", 2, 30, "Zelkon Hall of Fame")
            results["page h"].append(parsed)
            results["page h painted"].append(painted)
            pause()
            parsed, painted = page.driver.execute_async_script(PAGE_KEY, "x", 13, 33, "Q Quit Program")
            results["page x"].append(parsed)
            results["page x painted"].append(painted)
            pause()
            results["terminal h"].append(term.press("h", "Zelkon Hall of Fame"))
            pause()
            results["terminal x"].append(term.press("x", "Q Quit Program"))
            pause()
        print(f"key to screen, ms ({presses} presses each, one run, {os.cpu_count()} cores)\n")
        print("| figure                                 |  median |    mean |     p90 |     max |   n |")
        print("|----------------------------------------|---------|---------|---------|---------|-----|")
        for name, what in (("page h", "page, h (title to hall of fame)"),
                           ("terminal h", "terminal, h (title to hall of fame)"),
                           ("page x", "page, x (hall of fame to title)"),
                           ("terminal x", "terminal, x (hall of fame to title)"),
                           ("page h painted", "page, h, to the next paint"),
                           ("page x painted", "page, x, to the next paint")):
            print(table(what, results[name]))
        page.quit()

        # 8 play pages and 32 watch pages: raw clients that take every
        # message, the play ones answering each of the gate's status requests
        # once, at once, as xterm.js does.
        raw = webtest.RawPages(self)
        origin = "http://" + web.address()
        before_pages = web.rss_kb()
        conns = []

        def answer(conn, message):
            if message.startswith('["stdout"'):
                n = json.loads(message)[1].count("\x1b[5n")
                if n and conn.protocol is not None:
                    asyncio.ensure_future(conn.write_message(json.dumps(["stdin", "\x1b[0n" * n])))
        for kind, n in (("play", 8), ("watch", 32)):
            for _ in range(n):
                conn, refusal = raw.open(web.urls[kind], origin, on_message=answer if kind == "play" else None)
                assert conn is not None, refusal
                conn.kind = kind
                conns.append(conn)
        # The host, the terminal, the 8 play pages and the watch pages' one client.
        self.assertTrue(webtest.eventually(lambda: len(self.clients()) == 11, 30), len(self.clients()))
        time.sleep(5)
        c0, t0, peak = webtest.cpu_seconds(web.pid), time.monotonic(), 0
        b0, p0, m0, n0 = conns[-1].bytes, conns[0].bytes, conns[-1].messages, conns[0].messages
        while time.monotonic() - t0 < 30:
            peak = max(peak, web.rss_kb())
            time.sleep(0.5)
        c1, t1 = webtest.cpu_seconds(web.pid), time.monotonic()
        rate = (conns[-1].bytes - b0) / (t1 - t0) / 1000
        play_rate = (conns[0].bytes - p0) / (t1 - t0) / 1000
        watch_messages = (conns[-1].messages - m0) / (t1 - t0)
        play_messages = (conns[0].messages - n0) / (t1 - t0)
        gates = [int(p) for p in self.clients()]
        print(f"\nweb server with 8 play and 32 watch pages on the title, 30 s: "
              f"{100 * (c1 - c0) / (t1 - t0):.1f} % of one core; resident {peak} kB at most "
              f"({before_pages} kB with one page before)")
        print(f"a watch page takes {rate:.1f} kB/s of messages on the title ({watch_messages:.0f} a second), "
              f"a play page {play_rate:.1f} kB/s ({play_messages:.0f} a second); {len(gates)} clients attached")


if __name__ == "__main__":
    result = Measure().run()
    sys.exit(0 if result.wasSuccessful() else 1)
