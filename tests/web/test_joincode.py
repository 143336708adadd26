# The join codes: the code a page shows decodes (zbarimg) to that page's own
# link, play to play and watch to watch; the code's address is the page's,
# refused as the page is; --qr writes each link's code on standard error in
# a form that decodes too, and standard output keeps its two lines.
import os
import shutil
import subprocess
import unittest
import urllib.error
import urllib.request

from webtest import PartyTest, eventually, on_title

ZBARIMG = os.environ.get("ZBARIMG_BIN") or shutil.which("zbarimg") or "zbarimg"


def decode(png_path):
    r = subprocess.run([ZBARIMG, "--raw", "-q", png_path], capture_output=True, text=True, timeout=30)
    return r.stdout.strip().split("\n") if r.returncode == 0 else []


def terminal_picture(lines, path):
    """Half blocks as a terminal with a dark background shows them: each
    character one module wide and two high, the glyph's part light (the
    library writes a blank as a no-break space)."""
    from PIL import Image
    halves = {" ": (0, 0), "\u00a0": (0, 0), "\u2588": (1, 1), "\u2580": (1, 0), "\u2584": (0, 1)}
    width = max(len(line) for line in lines)
    img = Image.new("L", (width, 2 * len(lines)), 0)
    for y, line in enumerate(lines):
        for x, c in enumerate(line):
            top, bottom = halves.get(c, (0, 0))
            img.putpixel((x, 2 * y), 255 * top)
            img.putpixel((x, 2 * y + 1), 255 * bottom)
    img.resize((width * 8, 2 * len(lines) * 8), Image.NEAREST).save(path)


class JoinCodes(PartyTest):
    def get(self, web, path):
        request = urllib.request.Request(f"http://127.0.0.1:{web.port()}{path}", headers={"Host": web.address()})
        try:
            with urllib.request.urlopen(request, timeout=10) as r:
                return r.status, dict(r.headers), r.read()
        except urllib.error.HTTPError as e:
            return e.code, dict(e.headers), e.read()

    def test_each_page_shows_the_code_of_its_own_link(self):
        self.host()
        web = self.web()
        for kind in ("play", "watch"):
            page = self.browser(web.urls[kind], size=(1000, 800))
            self.wait_rows(page, on_title)
            self.assertEqual(page.js("return document.getElementById('join').hidden"), True)
            button = page.driver.find_element("id", "join-show")
            self.assertEqual(button.text, "Show the join code")
            button.click()
            self.assertTrue(eventually(lambda: page.js(
                "const i = document.getElementById('join-code'); return i.complete && i.naturalWidth > 0")))
            side = page.js("return document.getElementById('join-code').getBoundingClientRect().width")
            self.assertGreaterEqual(side, 500, "large enough to scan across a room")
            shot = os.path.join(self.dir, f"{kind}.png")
            with open(shot, "wb") as f:
                f.write(page.driver.find_element("id", "join-code").screenshot_as_png)
            self.assertEqual(decode(shot), [web.urls[kind]], kind)
            page.driver.find_element("id", "join-hide").click()
            self.assertTrue(eventually(lambda: page.js("return document.getElementById('join').hidden")))
        # The code's address is the page's: its own secret only, never stored.
        for kind in ("play", "watch"):
            status, headers, body = self.get(web, f"/{kind}/{web.secret(kind)}/qr.svg")
            self.assertEqual(status, 200)
            self.assertEqual(headers["Content-Type"], "image/svg+xml")
            self.assertEqual(headers["Cache-Control"], "no-store")
            self.assertIn(b"<svg", body)
        for path in (f"/watch/{web.secret('play')}/qr.svg", f"/play/{web.secret('watch')}/qr.svg",
                     "/play/wrong/qr.svg", "/static/qr.svg"):
            self.assertEqual(self.get(web, path)[0], 404, path)
        self.assertNotIn(web.secret("play"), web.stderr())

    def test_qr_writes_the_codes_on_standard_error(self):
        self.host()
        web = self.web("--qr")
        self.assertTrue(eventually(lambda: "watch link's join code" in web.stderr()
                                   and web.stderr().rstrip("\n").endswith("\u2580" * 20)), web.stderr())
        self.assertEqual([line.split(": ")[0] for line in web.lines], ["play", "watch"])
        err = web.stderr()
        for kind in ("play", "watch"):
            block = err.split(f"{kind} link's join code:\n", 1)[1].split(" link's join code:")[0]
            lines = [line for line in block.split("\n") if line and set(line) <= set(" \u00a0\u2580\u2584\u2588")]
            picture = os.path.join(self.dir, f"{kind}-terminal.png")
            terminal_picture(lines, picture)
            self.assertEqual(decode(picture), [web.urls[kind]], kind)
        # Without --qr, no code.
        plain = self.web()
        self.assertTrue(eventually(lambda: len(plain.lines) == 2))
        self.assertNotIn("join code", plain.stderr())


if __name__ == "__main__":
    unittest.main()
