# Floods from one page, through a play link and through a watch link, of
# each kind a script can send (empty messages, one key each, pastes as long
# as a message may be, and messages too long to take): another page's key
# still acts and the title's logo keeps moving, the flooding page is closed
# with the reason in words, and nothing in the log is a traceback.
import json
import time
import unittest

from webtest import Flooder, PartyTest, cpu_seconds, eventually, on_title

FLOODED = "This page sent more than a person could type and was closed; reload it to come back."
# The browser's own clock, from the key's data in the page to the hall of
# fame in its terminal (any later key may take it away again).
KEY_ACTS = """
const [key, want, seconds] = arguments, done = arguments[arguments.length - 1];
const t = window.vorkanzTerm, b = t.buffer.active;
const shows = () => b.getLine(b.viewportY + 2).translateToString().substr(30, want.length) === want;
const t0 = performance.now();
const d = t.onWriteParsed(() => {
  if (!shows()) return;
  d.dispose();
  done(performance.now() - t0);
});
setTimeout(() => { d.dispose(); done(-1); }, seconds * 1000);
t.input(key, true);
"""
KINDS = [
    ("empty messages", ""),
    ("one key each", json.dumps(["stdin", "a"])),
    ("pastes of 4000 keys", json.dumps(["stdin", "a" * 4000])),
    ("messages too long to take", json.dumps(["stdin", "a" * 60000])),
]


class Floods(PartyTest):
    def logo_stands_still(self, page, seconds):
        """The longest time the title's logo stood still on the page, looked
        at for some seconds."""
        last, changed, longest = page.rows()[1:8], time.monotonic(), 0.0
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            now, t = page.rows()[1:8], time.monotonic()
            if now != last:
                longest = max(longest, t - changed)
                last, changed = now, t
            time.sleep(0.05)
        return max(longest, time.monotonic() - changed)

    def test_a_flood_from_one_page_holds_up_no_other_page(self):
        self.host()
        web = self.web()
        page = self.browser(web.urls["play"])
        self.wait_rows(page, on_title)
        figures = []
        for link in ("play", "watch"):
            for what, message in KINDS:
                with self.subTest(f"{what} from a {link} link"):
                    if not on_title(page.rows()):
                        page.type("x")
                    self.wait_rows(page, on_title, message="back on the title")
                    flood = Flooder(web, link, message, seconds=8)
                    self.cleanups.append(flood.close)
                    cpu0 = cpu_seconds(web.pid)
                    flood.start()
                    self.assertTrue(eventually(lambda: flood.sent >= 256 << 10 or flood.ended.is_set(), 10))
                    still = self.logo_stands_still(page, 1.5)
                    acted = page.driver.execute_async_script(KEY_ACTS, "h", "Zelkon Hall of Fame", 10)
                    self.assertTrue(eventually(lambda: flood.stopped is not None, 20))
                    took = flood.stopped - flood.started
                    cpu = 100 * (cpu_seconds(web.pid) - cpu0) / max(took, 0.1)
                    figures.append(f"{what} from a {link} link: another page's key acted after {acted:.0f} ms, "
                                   f"the logo stood still {still:.2f} s at most; the flood sent "
                                   f"{flood.sent / 1e6:.1f} MB ({flood.messages} messages) in {took:.1f} s; "
                                   f"the server took {cpu:.0f} % of a core; closed: {flood.reason!r}")
                    print("\n" + figures[-1], flush=True)
                    self.assertGreaterEqual(acted, 0, "another page's key acted within 10 s")
                    self.assertLess(still, 1.0, "the logo kept moving")
                    self.assertTrue(eventually(lambda: flood.reason is not None, 15), "the flood's page was closed")
                    self.assertEqual(flood.reason, FLOODED)
                    flood.close()
        self.assertNotIn("Traceback", web.stderr())
        self.assertEqual(page.state(), "Playing.")


if __name__ == "__main__":
    unittest.main()
