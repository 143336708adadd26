# Relays: the party's web server publishing to a Redis of the bench's own,
# and two relays on this machine with N watchers each (1000 by default) on
# the title, the busiest screen. Figures: the host's web server's processor
# time (% of one core) without --redis and no page, then publishing with no
# relay, then with the relays and their watchers; each relay's processor
# time and resident memory per watcher; the delay from the host's read of a
# piece of output to its arrival at a relay's watcher (the host, started
# with VORKANZ_WEB_STAMP_READS, puts the time of its read into each message,
# the relays pass it on, the load client takes the time of arrival on the
# same clock). The load is bench/watchers.py's client, one process a relay.
# Usage: /usr/bin/python3 bench/relays.py BUILD_DIR [N]   (scripts/deps test first)
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SECONDS = 20


def cpu_over(pids, seconds):
    """Each process's processor time over the next seconds, % of one core."""
    from webtest import cpu_seconds  # pylint: disable=import-outside-toplevel  (on the path once bench runs)
    c0, t0 = [cpu_seconds(p) for p in pids], time.monotonic()
    time.sleep(seconds)
    t1 = time.monotonic()
    return [100 * (cpu_seconds(p) - c) / (t1 - t0) for p, c in zip(pids, c0)]


def bench(build, n):
    sys.path.insert(0, os.path.join(HERE, "..", "tests", "web"))
    import buildenv  # noqa: E402
    buildenv.use(build)
    import webtest
    import watchers
    watchers.raise_open_files()

    class Bench(webtest.PartyTest):
        def runTest(self):
            redis = webtest.RedisServer(self, "bench-password")
            self.host()
            env = dict(self.env, VORKANZ_WEB_STAMP_READS="1")
            plain = self.web(env=env)
            time.sleep(3)
            unpublished = cpu_over([plain.pid], SECONDS)[0]
            plain.stop()
            web = self.web("--redis-file", redis.url_file(), env=env)
            self.assertTrue(webtest.eventually(lambda: len(web.lines) >= 3))
            channel = web.lines[2].partition(": ")[2]
            time.sleep(3)
            alone = cpu_over([web.pid], SECONDS)[0]
            redis_alone = cpu_over([redis.proc.pid], 5)[0]

            relays = [webtest.RelayServer(self, ("--listen", "127.0.0.1:0", "--redis-file", redis.url_file(),
                                                 "--channel-file", webtest.channel_file(self, channel),
                                                 "--max-watchers", str(n + 10)), env)
                      for _ in range(2)]
            time.sleep(3)
            rss0 = [r.rss_kb() for r in relays]
            idle = cpu_over([r.pid for r in relays], 5)
            loaders = []
            for r in relays:
                loader = subprocess.Popen([sys.executable, os.path.join(HERE, "watchers.py"), "--load",
                                           r.urls["watch"], "http://" + r.address(), str(n), str(SECONDS + 6)],
                                          stdout=subprocess.PIPE, text=True)
                self.cleanups.append(loader.kill)
                loaders.append(loader)
            for loader in loaders:
                self.assertEqual(loader.stdout.readline().strip(), "ready")
            time.sleep(3)
            pids = [web.pid, redis.proc.pid, *(r.pid for r in relays)]
            during = cpu_over(pids, SECONDS)
            rss = [r.rss_kb() for r in relays]
            results = [json.loads(loader.stdout.readline()) for loader in loaders]
            for loader in loaders:
                loader.wait(60)

            print(f"\n{os.cpu_count()} cores, on the title, {n} watchers on each of two relays, {SECONDS} s")
            print(f"the host's web server without --redis, no page: {unpublished:.1f} % of a core")
            print(f"the host's web server publishing, no relay: {alone:.1f} % of a core; Redis {redis_alone:.1f} %")
            print(f"with the relays and their watchers: the host's web server {during[0]:.1f} %, "
                  f"Redis {during[1]:.1f} %")
            print("| relay | idle CPU | CPU with watchers | kB a watcher | delay p50 | delay p99 | delay max "
                  "| kB/s each | whole | dropped | load client CPU |")
            print("|-------|----------|-------------------|--------------|-----------|-----------|-----------"
                  "|-----------|-------|---------|-----------------|")
            for i, r in enumerate(results):
                print(f"| {i + 1:5} | {idle[i]:6.1f} % | {during[2 + i]:15.1f} % | {(rss[i] - rss0[i]) / n:12.1f} "
                      f"| {r['p50']:6.1f} ms | {r['p99']:6.1f} ms | {r['max']:6.1f} ms | {r['rate_kB']:9.1f} "
                      f"| {r['wholes']:5} | {r['ended']:7} | {r['load_cpu']:13.0f} % |")
            for server in (web, *relays):
                self.assertNotIn("Traceback", server.stderr())

    result = Bench().run()
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(bench(os.path.abspath(sys.argv[1]), int(sys.argv[2]) if sys.argv[2:] else 1000))
