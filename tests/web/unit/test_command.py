# The command lines of the web server and the relay: --listen, --host and
# --max-watchers taken or refused in words, alike for both commands, each
# command's own options and usage; the address a browser writes, and the
# warning for listening in the clear beyond loopback.
import os
import tempfile
import unittest

import command
from command import Refusal


class Listen(unittest.TestCase):
    def test_addresses_and_ports(self):
        for text, want in [("127.0.0.1:8025", ("127.0.0.1", 8025)), ("0.0.0.0:0", ("0.0.0.0", 0)),
                           ("[::1]:80", ("::1", 80)), ("[::]:65535", ("::", 65535)),
                           ("10.0.0.1:08025", ("10.0.0.1", 8025))]:
            with self.subTest(text):
                self.assertEqual(command.parse_listen(text), want)

    def test_refused(self):
        for text in ("127.0.0.1", "127.0.0.1:", ":8025", "127.0.0.1:65536", "127.0.0.1:-1", "localhost:8025",
                     "::1:8025", "[127.0.0.1]:80", "[::1]8025", "[::1]:", "1.2.3:80", "127.0.0.1:８０",
                     "127.0.0.1:80 ", ""):
            with self.subTest(text):
                with self.assertRaises(Refusal) as e:
                    command.parse_listen(text)
                self.assertIn("bad --listen", str(e.exception))


class HostName(unittest.TestCase):
    def test_taken(self):
        for text in ("party.lan", "Party.LAN", "a", "10.0.0.1", "[::1]", "https://party.example.org",
                     "https://party.example.org:8443", "x" * 253):
            with self.subTest(text):
                self.assertEqual(command.check_host_name(text), text)

    def test_refused(self):
        for text in ("", "a b", "party.lan/", "http://party.lan", "https://", "https://a:0", "https://a:70000",
                     "https://a:x", "https://a:８０", "pärty.lan", "x" * 254, "[nonsense]", "::1", "a;b", "a\nb"):
            with self.subTest(text):
                with self.assertRaises(Refusal):
                    command.check_host_name(text)


class Watchers(unittest.TestCase):
    def test_a_whole_number_from_1_to_100000(self):
        for text, want in (("1", 1), ("1000", 1000), ("100000", 100000), ("007", 7)):
            with self.subTest(text):
                self.assertEqual(command.parse_watchers(text), want)
        for text in ("0", "100001", "-1", "+5", "1.5", "1e3", "ten", "", " 5", "\u0663", "99999999999999999999"):
            with self.subTest(text):
                with self.assertRaises(Refusal) as e:
                    command.parse_watchers(text)
                self.assertIn("bad --max-watchers", str(e.exception))
                self.assertIn("1 to 100000", str(e.exception))

    def test_the_command_line(self):
        self.assertEqual(command.parse_args(["party", "sock"]).max_watchers, 1000)
        self.assertEqual(command.parse_args(["party", "sock", "--max-watchers", "5"]).max_watchers, 5)
        with self.assertRaises(Refusal) as e:
            command.parse_args(["party", "sock", "--max-watchers"])
        self.assertEqual(e.exception.status, 2)
        self.assertIn("--max-watchers N", command.USAGE)


class TwoCommands(unittest.TestCase):
    """"web" and "relay": one table of the options they share, each
    command's own on top, each refused with its own usage."""

    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.channel = os.path.join(folder.name, "channel")
        with open(self.channel, "w", encoding="utf-8") as f:
            f.write("C" * 32 + "\n")

    def web(self, *options):
        return command.parse_args(["party", "sock", *options])

    def relay(self, *options):
        return command.parse_relay_args(["--redis", "redis://127.0.0.1", "--channel-file", self.channel, *options])

    def test_the_shared_options_alike_and_each_commands_own(self):
        shared = ["--listen", "0.0.0.0:9000", "--host", "party.lan", "--max-watchers", "7"]
        for parse in (self.web, self.relay):
            args = parse(*shared)
            self.assertEqual((args.address, args.port, args.host, args.max_watchers, args.tls),
                             ("0.0.0.0", 9000, "party.lan", 7, None))
            for wrong, words in ((["--max-watchers", "0"], "bad --max-watchers"), (["--listen", "x"], "bad --listen"),
                                 (["--cert", "c"], "--cert and --key go together")):
                with self.subTest(parse=parse.__name__, wrong=wrong):
                    with self.assertRaises(Refusal) as e:
                        parse(*wrong)
                    self.assertIn(words, str(e.exception))
        self.assertIsNone(self.web().redis)
        self.assertEqual(self.relay().channel, "C" * 32)
        self.assertEqual(self.relay().redis.shown, "redis://127.0.0.1:6379")
        for parse, own, usage in ((self.web, "--channel-file", command.USAGE), (self.relay, "--qr", command.RELAY_USAGE)):
            for wrong in ([own, "x"], ["--listen"]):
                with self.subTest(parse=parse.__name__, wrong=wrong):
                    with self.assertRaises(Refusal) as e:
                        parse(*wrong)
                    self.assertEqual(e.exception.status, 2)
                    self.assertTrue(str(e.exception).endswith(usage), str(e.exception))


class Links(unittest.TestCase):
    def test_authority_leaves_out_the_default_port(self):
        for host, port, tls, want in (("a", 80, False, "a"), ("a", 443, True, "a"), ("a", 443, False, "a:443"),
                                      ("a", 80, True, "a:80"), ("[::1]", 8025, False, "[::1]:8025")):
            with self.subTest((host, port, tls)):
                self.assertEqual(command.authority(host, port, tls), want)

    def test_a_warning_for_every_clear_text_listening_beyond_loopback(self):
        proxy = "https://party.example"
        for address, tls, host, words in [
            ("127.0.0.1", False, None, None), ("::1", False, None, None), ("127.0.0.2", False, proxy, None),
            ("0.0.0.0", True, None, None), ("0.0.0.0", True, proxy, None), ("192.0.2.1", True, "a", None),
            ("0.0.0.0", False, None, "travel in the clear"), ("::", False, "party.lan", "travel in the clear"),
            ("192.0.2.1", False, "party.lan", "travel in the clear"),
            ("0.0.0.0", False, proxy, "the only way in"), ("::", False, "HTTPS://Party.Example", "the only way in"),
        ]:
            with self.subTest((address, tls, host)):
                warning = command.clear_text_warning(address, tls, host)
                if words is None:
                    self.assertIsNone(warning)
                else:
                    self.assertIn(words, warning)
                    self.assertIn("in the clear", warning)


if __name__ == "__main__":
    unittest.main()
