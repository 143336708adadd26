# Relays: the host's web server publishes its watchers' stream to a Redis of
# the test's own, and two relays serve watch pages from it. Their pages show
# what a terminal's watch shows; a relay has no play link and answers a
# wrong secret as the host does; a Redis that takes nothing holds up neither
# the game nor a play page; the Redis password shows in no command line
# and no log; Redis gone for 5 s is told on the relays' pages, which then
# show the whole screen again; a relay stopped by a signal says so and exits
# 0, even at once after its first line on two busy cores; the party's end
# ends the relays, exit 0; the channel's name comes from a file or standard
# input, never from the command line.
import base64
import os
import signal
import subprocess
import time
import unittest
import urllib.error
import urllib.request

from webtest import (PARTY, PartyTest, RawPages, RedisServer, RelayServer, channel_file, eventually, on_hall_of_fame,
                     on_title, run)

OPENSSL = os.environ.get("OPENSSL_BIN", "openssl")
PASSWORD = "Redis-password-of-the-test-7f3a"
WRONG = "not-the-password-of-the-test-9c1e"
LOST_WORDS = "lost its link to the party's stream"


def get(url):
    """(status, body) of a GET, whatever the status."""
    try:
        with urllib.request.urlopen(url, timeout=10) as r:
            return r.status, r.read().decode()
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode()


def command_lines():
    """Every process's command line on this machine, as ps shows them."""
    out = []
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    out.append(f.read().replace(b"\0", b" ").decode("utf-8", "replace"))
            except OSError:
                pass
    return out


class Relays(PartyTest):
    def relay(self, redis, channel, *args):
        server = RelayServer(self, ("--listen", "127.0.0.1:0", "--redis-file", redis.url_file(),
                                    "--channel-file", channel_file(self, channel), *args))
        self.assertIn("watch", server.urls, f"{server.lines} {server.stderr()}")
        return server

    def same_as(self, page, name):
        """The page shows the terminal's 25 rows, once the terminal stands still."""
        def same():
            rows = self.terms.rows(name)
            return len(rows) == 25 and page.rows() == rows and self.terms.rows(name) == rows
        return eventually(same, 20)

    def test_relays_show_the_game_catch_up_after_redis_is_back_and_end_with_the_party(self):
        redis = RedisServer(self, PASSWORD)
        self.host()
        web = self.web("--redis-file", redis.url_file())
        self.assertTrue(eventually(lambda: len(web.lines) >= 3), web.lines)
        kind, _, channel = web.lines[2].partition(": ")
        self.assertEqual(kind, "relay", web.lines)
        self.assertGreaterEqual(len(channel), 22, "at least 128 bits")
        relays = [self.relay(redis, channel) for _ in range(2)]
        self.assertNotEqual(relays[0].urls["watch"], relays[1].urls["watch"], "each relay has a secret of its own")

        self.terms.start("watcher", [PARTY, "watch"])
        self.wait_rows("watcher", on_title)
        pages = [self.browser(r.urls["watch"]) for r in relays]
        for page in pages:
            self.assertTrue(self.same_as(page, "watcher"), "a relay's page shows the terminal's watch")
        self.terms.send("host", "h")
        self.wait_rows("watcher", on_hall_of_fame)
        for page in pages:
            self.assertTrue(self.same_as(page, "watcher"), "and follows the game")
            self.assertEqual(page.state(), "Watching.")

        # No play link on a relay: /play gets the host's answer to a wrong secret.
        wrong = get(web.urls["watch"].rsplit("/", 1)[0] + "/wrong-secret")
        self.assertEqual(wrong[0], 404)
        origin = "http://" + relays[0].address()
        for url in (origin + "/play/" + relays[0].secret("watch"), origin + "/play/" + web.secret("play"),
                    origin + "/watch/" + web.secret("watch"), origin + "/watch/wrong-secret"):
            self.assertEqual(get(url), wrong, url)
        raw = RawPages(self)
        for url in (origin + "/play/" + relays[0].secret("watch"), origin + "/play/" + web.secret("play")):
            self.assertEqual(raw.open(url, origin), (None, 404), url)

        # The password shows in no command line and in no log; nor does the
        # channel's name, nor a wrong password that Redis refuses.
        wrong_file = os.path.join(self.dir, "wrong-url")
        with open(wrong_file, "w") as f:
            f.write(f"redis://vorkanz:{WRONG}@127.0.0.1:{redis.port}\n")
        refused = RelayServer(self, ("--listen", "127.0.0.1:0", "--redis-file", wrong_file,
                                     "--channel-file", channel_file(self, channel)))
        self.assertTrue(eventually(lambda: "cannot reach Redis at redis://vorkanz@127.0.0.1" in refused.stderr()),
                        refused.stderr())
        self.assertNotIn(WRONG, refused.stderr())
        self.assertFalse([c for c in command_lines() if PASSWORD in c or WRONG in c or channel in c])
        refused.stop()
        for server in (web, *relays):
            self.assertNotIn(PASSWORD, server.stderr())
            self.assertNotIn(channel, server.stderr())

        # A Redis that takes nothing (stopped, its connections open): the
        # host's play page and the game go on as before, the relays catch up.
        play = self.browser(web.urls["play"])
        self.wait_rows(play, on_hall_of_fame)
        os.kill(redis.proc.pid, signal.SIGSTOP)
        try:
            for key, shows in (("x", on_title), ("h", on_hall_of_fame), ("x", on_title)):
                play.type(key)
                self.wait_rows(play, shows, 10, "the play page goes on while Redis takes nothing")
                self.wait_rows("watcher", shows, 10)
        finally:
            os.kill(redis.proc.pid, signal.SIGCONT)
        play.type("h")
        self.wait_rows("watcher", on_hall_of_fame)
        for page in pages:
            self.assertTrue(self.same_as(page, "watcher"), "caught up after Redis took nothing")
        play.quit()

        # Redis gone for 5 s: the relays' pages say so, the game goes on
        # without it, and once Redis is back they show the whole screen again.
        redis.stop()
        for page in pages:
            self.assertTrue(eventually(lambda p=page: LOST_WORDS in p.state(), 10), page.state())
        gone = time.monotonic()
        self.terms.send("host", "x")
        self.wait_rows("host", on_title, 10, "the game goes on without Redis")
        time.sleep(max(0.0, 5 - (time.monotonic() - gone)))
        self.assertTrue(on_hall_of_fame(pages[0].rows()), "nothing came while Redis was gone")
        redis.start()
        self.wait_rows("watcher", on_title)
        for page in pages:
            self.assertTrue(self.same_as(page, "watcher"), "the whole screen again")
            self.assertTrue(eventually(lambda p=page: p.state() == "Watching.", 10), page.state())
        self.assertIn("cannot publish", web.stderr())
        self.assertIn("again", web.stderr())

        # A relay stopped by a signal: its page says so, exit 0.
        os.kill(relays[1].pid, signal.SIGTERM)
        self.assertEqual(relays[1].wait(), 0, relays[1].stderr())
        self.assertTrue(eventually(lambda: "The relay has stopped" in pages[1].state(), 10), pages[1].state())

        # The party's end ends the other relay.
        self.terms.send("host", "C-c", literal=False)
        self.assertTrue(eventually(lambda: not self.party_running(), 20), "the party ended")
        self.assertEqual(relays[0].wait(), 0, relays[0].stderr())
        self.assertTrue(eventually(lambda: pages[0].state() == "The party has ended.", 10), pages[0].state())
        self.assertEqual(web.wait(), 0, web.stderr())

    def test_a_relay_through_redis_with_tls(self):
        cert, key = os.path.join(self.dir, "redis.pem"), os.path.join(self.dir, "redis.key")
        r = run([OPENSSL, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                 "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                 "-keyout", key, "-out", cert])
        self.assertEqual(r.returncode, 0, r.stderr)
        redis = RedisServer(self, PASSWORD, tls=(cert, key))
        self.host()
        web = self.web("--redis-file", redis.url_file())
        self.assertTrue(eventually(lambda: len(web.lines) >= 3), web.lines)
        channel = web.lines[2].partition(": ")[2]
        relay = self.relay(redis, channel)
        self.terms.start("watcher", [PARTY, "watch"])
        self.wait_rows("watcher", on_title)
        page = self.browser(relay.urls["watch"])
        self.assertTrue(self.same_as(page, "watcher"), "a relay's page through Redis with TLS")
        # A certificate that the relay cannot check: it never gets through.
        untrusted = os.path.join(self.dir, "untrusted-url")
        with open(untrusted, "w") as f:
            f.write(f"rediss://vorkanz:{PASSWORD}@127.0.0.1:{redis.port}\n")
        other = RelayServer(self, ("--listen", "127.0.0.1:0", "--redis-file", untrusted,
                                   "--channel-file", channel_file(self, channel)))
        self.assertTrue(eventually(lambda: "cannot reach Redis at rediss://vorkanz@127.0.0.1" in other.stderr()),
                        other.stderr())
        for server in (web, relay, other):
            self.assertNotIn("warning", server.stderr())
            self.assertNotIn(PASSWORD, server.stderr())

    def test_refusals_of_the_relays_command_line(self):
        name = "A" * 32
        named, short, none = channel_file(self, name), channel_file(self, "short"), os.path.join(self.dir, "none")
        redis = "redis://127.0.0.1:1"
        cases = [
            (["relay", "--channel-file", named], "give the Redis server"),
            (["relay", "--redis", redis], "give --channel-file FILE"),
            (["relay", "--redis", redis, "--channel", name], "shows in every account's ps"),
            (["relay", "--redis", redis, "--channel-file", named, f"--channel={name}"], "shows in every account's ps"),
            (["relay", "--redis", redis, "--channel-file", short], f"no channel name on the first line of {short}"),
            (["relay", "--redis", redis, "--channel-file", "-"], "no channel name on the first line of standard input"),
            (["relay", "--redis", redis, "--channel-file", none], f"cannot read {none}"),
            (["relay", "--redis", f"redis://:{PASSWORD}@127.0.0.1:1", "--channel-file", named], "--redis-file FILE"),
            (["relay", "--redis", "http://127.0.0.1:1", "--channel-file", named], "must read redis://"),
            (["relay", "--redis", redis, "--redis-file", "f", "--channel-file", named], "give one"),
            (["relay", "--redis-file", none, "--channel-file", named], "cannot read"),
        ]
        for argv, words in cases:
            r = run([PARTY, *argv], env=self.env)
            self.assertNotEqual(r.returncode, 0, argv)
            self.assertIn(words, r.stderr, argv)
            self.assertNotIn(PASSWORD, r.stderr, argv)
            self.assertNotIn(name, r.stderr, argv)
        self.host()
        r = run([PARTY, "web", "--listen", "127.0.0.1:0", "--redis", f"redis://user:{PASSWORD}@127.0.0.1:1"],
                env=self.env)
        self.assertEqual(r.returncode, 1)
        self.assertIn("shows in every account's ps", r.stderr)
        # Without --redis: the two links alone, and nothing of Redis.
        proc = subprocess.Popen([PARTY, "web", "--listen", "127.0.0.1:0"], env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True)
        self.cleanups.append(lambda: proc.poll() is None and os.killpg(proc.pid, signal.SIGKILL))
        first = proc.stdout.readline()
        os.killpg(proc.pid, signal.SIGTERM)
        out = proc.stdout.read()           # to the end: it has exited
        err = proc.stderr.read()
        self.assertEqual(proc.wait(30), 0, err)
        self.assertEqual([line.split(":")[0] for line in [first, *out.splitlines()]], ["play", "watch"])
        self.assertNotIn("Redis", err)

    def test_a_stop_at_once_after_the_first_line_ends_it_in_words(self):
        redis = RedisServer(self, PASSWORD)
        cores = self.two_busy_cores()
        channel = base64.urlsafe_b64encode(os.urandom(24)).decode()
        for attempt in range(10):
            with self.subTest(attempt=attempt):
                status, out, err = self.stopped_at_first_line(
                    [PARTY, "relay", "--listen", "127.0.0.1:0", "--redis-file", redis.url_file(),
                     "--channel-file", "-"], cores, stdin=channel + "\n")
                self.assertEqual(status, 0, err)
                self.assertEqual([line.split(":")[0] for line in out.splitlines()], ["watch"])
                self.assertIn("The relay has stopped; the party goes on.", err)
                self.assertNotIn("Traceback", err)
                self.assertNotIn(channel, err)


if __name__ == "__main__":
    unittest.main()
