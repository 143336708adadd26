# Many watchers: the party's web server with N watch sockets on the title
# (the busiest screen), N = 1, 100, 1000 and 3000 by default. For each N: the
# server's processor time (% of one core) and resident memory per watcher;
# the delay from the server's read of a piece of output to its arrival at a
# watcher (the server, started with VORKANZ_WEB_STAMP_READS, puts the time of
# its read into each output message; the load client takes the time of its
# arrival, on the same machine's clock); and the players' key to screen
# meanwhile, a play page's and a terminal's join's, as tests/web/measure.py
# measures them, against the same with no watcher right after.
#
# The load is a client of its own: one process (this file, --load) with the
# websockets package's client (python3-websockets: a third less processor
# time a message than tornado's), N connections that read every message; it
# reports its own lateness too (how late a 10 ms sleep of its wakes), as
# beyond about a core's worth of messages the delays are its own.
# Usage: [PRESSES=15] /usr/bin/python3 bench/watchers.py BUILD_DIR [N ...]   (scripts/deps test first)
import asyncio
import json
import os
import random
import resource
import statistics
import subprocess
import sys
import time

BUCKET = 0.0001              # the delays' histogram: 0.1 ms a bucket, up to 10 s
BUCKETS = 100000


def raise_open_files():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    return hard


def percentile(counts, p):
    total = sum(counts)
    if not total:
        return float("nan")
    want, seen = p * total, 0
    for i, n in enumerate(counts):
        seen += n
        if seen >= want:
            return i * BUCKET * 1000
    return BUCKETS * BUCKET * 1000


# ---- The load client: python3 watchers.py --load URL ORIGIN N SECONDS ----

def load(url, origin, n, seconds):
    import websockets
    raise_open_files()
    counts = [0] * BUCKETS
    lags = [0] * BUCKETS
    state = {"messages": 0, "bytes": 0, "wholes": 0, "ended": 0, "measuring": False}

    def on_message(m):
        if not state["measuring"]:
            return
        state["messages"] += 1
        state["bytes"] += len(m)
        if m.startswith('["stdout"'):
            if m.endswith('"]'):     # no time in it: the screen whole
                state["wholes"] += 1
                return
            delay = time.time() - float(m[m.rfind(",") + 1:-1])
            counts[min(BUCKETS - 1, max(0, int(delay / BUCKET)))] += 1

    async def reader(ws):
        try:
            async for m in ws:
                on_message(m)
        except websockets.ConnectionClosed:
            pass
        state["ended"] += 1

    async def one():
        ws = await websockets.connect(url.replace("http", "ws", 1) + "/ws", origin=origin, compression=None,
                                      max_queue=None, ping_interval=None, open_timeout=60)
        asyncio.ensure_future(reader(ws))
        return ws

    async def lag():
        """The load client's own lateness: how late a 10 ms sleep wakes."""
        while True:
            t0 = time.monotonic()
            await asyncio.sleep(0.01)
            if state["measuring"]:
                late = time.monotonic() - t0 - 0.01
                lags[min(BUCKETS - 1, max(0, int(late / BUCKET)))] += 1

    async def run():
        conns = []
        for start in range(0, n, 100):     # a hundred at a time: the server's backlog of handshakes
            conns += await asyncio.gather(*(one() for _ in range(start, min(n, start + 100))))
        print("ready", flush=True)
        asyncio.ensure_future(lag())
        await asyncio.sleep(3)             # each has had the screen whole and is live
        state["measuring"] = True
        c0, t0 = time.process_time(), time.monotonic()
        await asyncio.sleep(seconds)
        state["measuring"] = False
        state["load_cpu"] = 100 * (time.process_time() - c0) / (time.monotonic() - t0)
        state["p50"], state["p99"], state["max"] = (percentile(counts, 0.5), percentile(counts, 0.99),
                                                    percentile(counts, 1.0))
        state["lag_p50"], state["lag_p99"] = percentile(lags, 0.5), percentile(lags, 0.99)
        state["rate_kB"] = state["bytes"] / n / seconds / 1000
        state["per_second"] = state["messages"] / n / seconds
        print(json.dumps(state), flush=True)
        await asyncio.gather(*(c.close() for c in conns), return_exceptions=True)
    asyncio.run(run())


# ---- The bench itself, on the web tests' fixture ----

PAGE_KEY = """
const [key, row, col, want] = arguments, done = arguments[arguments.length - 1];
const t = window.vorkanzTerm, b = t.buffer.active;
const shows = () => b.getLine(b.viewportY + row).translateToString().substr(col, want.length) === want;
const t0 = performance.now();
const d = t.onWriteParsed(() => {
  if (!shows()) return;
  d.dispose();
  done(performance.now() - t0);
});
t.input(key, true);
"""


def bench(build, sizes):
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
    import buildenv  # noqa: E402
    buildenv.use(build)
    import webtest

    class Bench(webtest.PartyTest):
        def keys(self, page, term, presses):
            """Key to screen, ms: h on the title to the hall of fame and x back."""
            out = {"page": [], "terminal": []}
            for _ in range(presses):
                for key, row, col, want in (("h", 2, 30, "Zelkon Hall of Fame"), ("x", 13, 33, "Q Quit Program")):
                    out["page"].append(page.driver.execute_async_script(PAGE_KEY, key, row, col, want))
                    time.sleep(0.2 + random.uniform(0, 1 / 48))
                for key, want in (("h", "Zelkon Hall of Fame"), ("x", "Q Quit Program")):
                    out["terminal"].append(term.press(key, want))
                    time.sleep(0.2 + random.uniform(0, 1 / 48))
            return out

        def runTest(self):
            self.host()
            web = self.web("--max-watchers", str(max(sizes) + 10),
                           env=dict(self.env, VORKANZ_WEB_STAMP_READS="1"))
            page = self.browser(web.urls["play"])
            self.wait_rows(page, webtest.on_title)
            term = webtest.TerminalReader(self)
            self.assertTrue(webtest.eventually(lambda: len(self.clients()) == 3))
            origin = "http://" + web.address()
            presses = int(os.environ.get("PRESSES", "15"))
            time.sleep(2)
            alone_rss = web.rss_kb()
            alone = self.keys(page, term, presses)
            rows = []
            for n in sizes:
                rss0 = web.rss_kb()
                loader = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--load", web.urls["watch"],
                                           origin, str(n), str(presses + 15)], stdout=subprocess.PIPE, text=True)
                self.cleanups.append(loader.kill)
                self.assertEqual(loader.stdout.readline().strip(), "ready")
                time.sleep(3)
                c0, t0 = webtest.cpu_seconds(web.pid), time.monotonic()
                during = self.keys(page, term, presses)
                rss = web.rss_kb()
                c1, t1 = webtest.cpu_seconds(web.pid), time.monotonic()
                result = json.loads(loader.stdout.readline())
                loader.wait(30)
                self.assertTrue(webtest.eventually(lambda: len(self.clients()) == 3, 30))
                time.sleep(1)
                after = self.keys(page, term, presses)   # the same with none, right after
                rows.append((n, 100 * (c1 - c0) / (t1 - t0), (rss - rss0) / n, result, during, after))
                print(f"N={n}: {rows[-1][1]:.1f} % of a core, {rows[-1][2]:.1f} kB a watcher, "
                      f"delay p50 {result['p50']:.1f} ms p99 {result['p99']:.1f} ms, "
                      f"{result['rate_kB']:.1f} kB/s in {result['per_second']:.0f} messages a watcher, {result['wholes']} screens whole, "
                      f"{result['ended']} dropped; the load client {result['load_cpu']:.0f} % of a core, "
                      f"late by {result['lag_p50']:.1f} ms (p50) {result['lag_p99']:.1f} ms (p99)",
                      file=sys.stderr, flush=True)
            med = statistics.median
            print(f"\nwatchers on the title, {os.cpu_count()} cores; the web server alone: {alone_rss} kB, "
                  f"key to screen, ms, median: page {med(alone['page']):.2f}, terminal {med(alone['terminal']):.2f}\n")
            print("|     N | server CPU | kB a watcher | delay p50 | delay p99 | kB/s each | whole | dropped "
                  "| page key, none | terminal key, none |")
            print("|-------|------------|--------------|-----------|-----------|-----------|-------|---------"
                  "|----------------|--------------------|")
            for n, cpu, per, r, keys, none in rows:
                print(f"| {n:5} | {cpu:8.1f} % | {per:12.1f} | {r['p50']:6.1f} ms | {r['p99']:6.1f} ms | "
                      f"{r['rate_kB']:9.1f} | {r['wholes']:5} | {r['ended']:7} | "
                      f"{med(keys['page']):6.2f}, {med(none['page']):6.2f} | "
                      f"{med(keys['terminal']):8.2f}, {med(none['terminal']):8.2f} |")

    result = Bench().run()
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    if sys.argv[1:2] == ["--load"]:
        load(sys.argv[2], sys.argv[3], int(sys.argv[4]), float(sys.argv[5]))
    else:
        raise_open_files()
        sys.exit(bench(os.path.abspath(sys.argv[1]), [int(a) for a in sys.argv[2:]] or [1, 100, 1000, 3000]))
