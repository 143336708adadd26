# The web server's life: it ends with the party, every page saying so; on
# SIGINT or SIGTERM it stops and the party goes on, in words even when the
# signal comes at once after its first line on two busy cores; it refuses what it
# cannot serve with one line and nothing started; with --cert it serves
# https and wss only, and without it, beyond loopback, it warns.
import http.client
import os
import signal
import socket
import ssl
import unittest

from webtest import PARTY, PartyTest, RawPages, eventually, on_hall_of_fame, on_title, run

STOPPED = "The web server has stopped; the party goes on."
ENDED = "The party has ended."
OPENSSL = os.environ.get("OPENSSL_BIN", "openssl")


class Lifetime(PartyTest):
    def test_the_partys_end_ends_the_server_and_every_page_says_so(self):
        self.host()
        web = self.web()
        pages = [self.browser(web.urls["play"]), self.browser(web.urls["watch"])]
        for page in pages:
            self.wait_rows(page, on_title)
        self.terms.send("host", "C-c", literal=False)   # Ctrl-C on the host's terminal ends the game
        for page in pages:
            self.assertTrue(eventually(lambda: page.state() == ENDED), page.state())
        self.assertEqual(web.wait(), 0)
        self.assertEqual(len(web.lines), 2, web.lines)

    def test_sigint_and_sigterm_stop_the_server_and_the_party_goes_on(self):
        self.host()
        self.terms.start("guest", [PARTY, "join"])
        self.assertTrue(eventually(lambda: len(self.clients()) == 2), self.clients())
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal.Signals(sig).name):
                web = self.web()
                pages = [self.browser(web.urls["play"]), self.browser(web.urls["watch"])]
                self.assertTrue(eventually(lambda: len(self.clients()) == 4), self.clients())
                os.killpg(web.pid, sig)   # as Ctrl-C in its terminal sends it, to its process group
                self.assertEqual(web.wait(), 0)
                for page in pages:
                    self.assertTrue(eventually(lambda: page.state() == STOPPED), page.state())
                    page.quit()
                self.assertTrue(self.party_running())
                self.assertTrue(eventually(lambda: len(self.clients()) == 2), self.clients())
                self.terms.send("guest", "h")
                self.wait_rows("host", lambda rows: rows[2][30:49] == "Zelkon Hall of Fame",
                               message="the game takes the guest's keys")
                self.terms.send("guest", "x")
                self.wait_rows("host", on_title)

    def test_a_stop_at_once_after_the_first_line_ends_it_in_words(self):
        self.host()
        cores = self.two_busy_cores()
        for args in ((), ("--qr",)):
            for attempt in range(10):
                with self.subTest(args=args, attempt=attempt):
                    status, out, err = self.stopped_at_first_line([PARTY, "web", "--listen", "127.0.0.1:0", *args],
                                                                  cores)
                    self.assertEqual(status, 0, err)
                    self.assertEqual([line.split(":")[0] for line in out.splitlines()], ["play", "watch"])
                    self.assertIn(STOPPED, err)
                    self.assertNotIn("Traceback", err)
        self.assertTrue(self.party_running())

    def test_a_page_hears_from_the_server_every_few_seconds(self):
        self.host()
        self.terms.send("host", "h")   # the hall of fame: no output for as long as it stands
        self.wait_rows("host", on_hall_of_fame)
        web = self.web()
        raw = RawPages(self)
        conns = [raw.open(web.urls[kind], "http://" + web.address())[0] for kind in ("play", "watch")]
        for conn in conns:
            self.assertIsNotNone(conn)
            self.assertTrue(eventually(lambda: conn.got[-3:] == ['["alive"]'] * 3, 30), conn.got[-5:])

    def test_the_leave_key_takes_one_page_out_and_the_party_goes_on(self):
        self.host()
        web = self.web()
        page = self.browser(web.urls["play"])
        other = self.browser(web.urls["play"])
        for p in (page, other):
            self.wait_rows(p, on_title)
        self.assertTrue(eventually(lambda: len(self.clients()) == 3), self.clients())
        page.ctrl("]")
        self.assertTrue(eventually(lambda: page.state().startswith("This page's client has left the party")),
                        page.state())
        self.assertTrue(eventually(lambda: len(self.clients()) == 2), self.clients())
        self.assertEqual(other.state(), "Playing.")
        other.type("h")
        self.wait_rows(other, lambda rows: rows[2][30:49] == "Zelkon Hall of Fame")
        self.assertIsNone(web.proc.poll(), "the server goes on")

    def refused(self, args, env=None, status=1):
        r = run([PARTY, "web", *args], env=env or self.env)
        self.assertEqual(r.returncode, status, f"{args}: {r.stderr}")
        self.assertEqual(r.stdout, "", args)
        self.assertEqual(len(r.stderr.splitlines()), 1, f"{args}: one line\n{r.stderr}")
        self.assertTrue(r.stderr.startswith("vorkanz-party: "), r.stderr)
        return r.stderr

    def certificate(self, name, host="127.0.0.1"):
        cert, key = os.path.join(self.dir, name + ".pem"), os.path.join(self.dir, name + ".key")
        r = run([OPENSSL, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-nodes", "-days", "2", "-subj", f"/CN={host}", "-addext", f"subjectAltName=IP:{host}",
                 "-keyout", key, "-out", cert])
        self.assertEqual(r.returncode, 0, r.stderr)
        return cert, key

    def test_refusals_of_the_command_are_one_line_and_start_nothing(self):
        self.assertIn("no party is running", self.refused([]))
        self.host()
        comings = self.comings()
        taken = socket.socket()
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        self.cleanups.append(taken.close)
        cert, key = self.certificate("a")
        other_cert, other_key = self.certificate("b")
        junk = os.path.join(self.dir, "junk.pem")
        with open(junk, "w") as f:
            f.write("not a certificate\n")
        cases = [
            ("the port taken", ["--listen", f"127.0.0.1:{taken.getsockname()[1]}"], "is taken"),
            ("a listen address without a port", ["--listen", "127.0.0.1"], "bad --listen"),
            ("a port too large", ["--listen", "127.0.0.1:70000"], "bad --listen"),
            ("a name, not an address", ["--listen", "localhost:8025"], "bad --listen"),
            ("IPv6 without brackets", ["--listen", "::1:8025"], "bad --listen"),
            ("an address of another machine", ["--listen", "192.0.2.1:0"], "cannot listen"),
            ("a bad host name", ["--host", "a b"], "bad --host"),
            ("--cert alone", ["--cert", cert], "go together"),
            ("--key alone", ["--key", key], "go together"),
            ("a certificate that is not there", ["--cert", cert + ".missing", "--key", key], "cannot read"),
            ("a key that does not match", ["--cert", cert, "--key", other_key], "does not match"),
            ("a file that is no certificate", ["--cert", junk, "--key", key], "not a certificate"),
            *((f"--max-watchers {n}", ["--max-watchers", n], "bad --max-watchers")
              for n in ("0", "100001", "-1", "1.5", "ten", "", "\u0663")),
        ]
        for what, args, words in cases:
            with self.subTest(what):
                self.assertIn(words, self.refused(["--listen", "127.0.0.1:0", *args]))
        self.assertIn("unknown argument", self.refused(["--party", "/bin/sh"], status=2))
        self.assertEqual(self.comings(), comings, "no client came")
        self.assertEqual(len(self.clients()), 1)

        # The web parts not installed: a copy of the script whose page lacks xterm.js.
        tree = os.path.join(self.dir, "tree")
        os.makedirs(os.path.join(tree, "web", "page"))
        party_dir = os.path.dirname(PARTY)
        server_files = [os.path.join("web", name) for name in os.listdir(os.path.join(party_dir, "web"))
                        if name.endswith(".py")]
        for path in ("vorkanz-party", *server_files, "web/party.facts", "web/page/index.html", "web/page/page.js"):
            with open(os.path.join(party_dir, path), "rb") as src, open(os.path.join(tree, path), "wb") as dst:
                dst.write(src.read())
        os.chmod(os.path.join(tree, "vorkanz-party"), 0o755)
        r = run([os.path.join(tree, "vorkanz-party"), "web", "--listen", "127.0.0.1:0"], env=self.env)
        self.assertEqual((r.returncode, r.stdout, len(r.stderr.splitlines())), (1, "", 1), r.stderr)
        self.assertIn("npm ci", r.stderr)
        os.remove(os.path.join(tree, "web", "server.py"))
        r = run([os.path.join(tree, "vorkanz-party"), "web"], env=self.env)
        self.assertEqual((r.returncode, r.stdout, len(r.stderr.splitlines())), (1, "", 1), r.stderr)

    def test_with_a_certificate_only_https_and_wss(self):
        self.host()
        cert, key = self.certificate("c")
        web = self.web("--cert", cert, "--key", key)
        self.assertTrue(web.urls["play"].startswith("https://127.0.0.1:"), web.urls)
        self.assertTrue(web.urls["watch"].startswith("https://127.0.0.1:"), web.urls)
        context = ssl.create_default_context(cafile=cert)
        conn = http.client.HTTPSConnection("127.0.0.1", web.port(), context=context, timeout=20)
        conn.request("GET", "/play/" + web.secret("play"))
        self.assertEqual(conn.getresponse().status, 200)
        conn.close()
        plain = http.client.HTTPConnection("127.0.0.1", web.port(), timeout=20)
        with self.assertRaises((http.client.HTTPException, OSError)):
            plain.request("GET", "/play/" + web.secret("play"))
            plain.getresponse()
        plain.close()
        page = self.browser()
        page.driver.execute_cdp_cmd("Security.setIgnoreCertificateErrors", {"ignore": True})
        page.open(web.urls["play"])
        self.wait_rows(page, on_title, message="the page over https, the game over wss")
        self.assertEqual(page.js("return location.protocol"), "https:")
        self.assertEqual(web.stderr().count("warning"), 0)

    def test_beyond_loopback_without_a_certificate_one_warning(self):
        self.host()
        web = self.web("--listen", "0.0.0.0:0")
        self.assertNotIn("0.0.0.0", web.urls["play"])
        self.assertTrue(eventually(lambda: "warning" in web.stderr()))
        lines = web.stderr().splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertIn("in the clear", lines[0])
        conn = http.client.HTTPConnection("127.0.0.1", web.port(), timeout=20)
        conn.putrequest("GET", "/play/" + web.secret("play"), skip_host=True)
        conn.putheader("Host", web.address())
        conn.endheaders()
        self.assertEqual(conn.getresponse().status, 200, "the page answers to the address in its links")
        conn.close()
        # A host name is compared without case, as DNS compares it, and the
        # links give it in lower case, as a browser writes it.
        named = self.web("--listen", "0.0.0.0:0", "--host", "Party.Example")
        self.assertTrue(named.urls["play"].startswith(f"http://party.example:{named.port()}/play/"), named.urls)
        for host in (f"party.example:{named.port()}", f"PARTY.EXAMPLE:{named.port()}"):
            conn = http.client.HTTPConnection("127.0.0.1", named.port(), timeout=20)
            conn.putrequest("GET", "/play/" + named.secret("play"), skip_host=True)
            conn.putheader("Host", host)
            conn.endheaders()
            self.assertEqual(conn.getresponse().status, 200, host)
            conn.close()
        page = self.browser(named.urls["watch"], names=("party.example",))
        self.wait_rows(page, on_title, message="a page from a link of a mixed-case --host")
        # Beyond loopback behind a reverse proxy: the same warning, that the
        # proxy should be the only way in.
        around = self.web("--listen", "0.0.0.0:0", "--host", "https://party.example")
        self.assertTrue(eventually(lambda: "warning" in around.stderr()))
        self.assertIn("in the clear", around.stderr())
        self.assertIn("only way in", around.stderr())
        # Behind a reverse proxy with TLS: the links are the proxy's, and so
        # are the Host and the Origin the server answers to.
        port = self.free_port()
        proxied = self.web("--listen", f"127.0.0.1:{port}", "--host", "https://party.example")
        self.assertTrue(proxied.urls["play"].startswith("https://party.example/play/"), proxied.urls)
        self.assertNotIn("warning", proxied.stderr())
        for host, origin, status in (("party.example", "https://party.example", 101),
                                     (f"127.0.0.1:{port}", "https://party.example", 403),
                                     ("party.example", "http://party.example", 403)):
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
            conn.putrequest("GET", f"/watch/{proxied.secret('watch')}/ws", skip_host=True)
            for k, v in (("Host", host), ("Origin", origin), ("Upgrade", "websocket"), ("Connection", "Upgrade"),
                         ("Sec-WebSocket-Version", "13"), ("Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ==")):
                conn.putheader(k, v)
            conn.endheaders()
            self.assertEqual(conn.getresponse().status, status, (host, origin))
            conn.close()
        cert, key = self.certificate("d")
        tls = self.web("--listen", "0.0.0.0:0", "--cert", cert, "--key", key)
        self.assertTrue(tls.urls["play"].startswith("https://"))
        self.assertNotIn("warning", tls.stderr())
        self.assertNotIn("warning", self.web().stderr(), "loopback only: no warning")


if __name__ == "__main__":
    unittest.main()
