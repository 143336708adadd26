# A play page on a phone, in Chromium's mobile emulation with touch: the
# whole picture at each size and after a turn, the pad's player and keys by
# touch (a join, a held key's repeat), the name of the hall of fame through
# the phone's own keyboard.
import unittest

from webtest import Browser, PartyTest, eventually, in_game, on_hall_of_fame, on_title, playing

PORTRAIT, LANDSCAPE = (390, 844), (844, 390)


class Phone(Browser):
    """The test's Chromium as a phone: a mobile viewport of the size given,
    touch on, touches sent through the DevTools protocol."""

    def __init__(self, party, size):
        super().__init__(party, size=(size[0] + 40, size[1] + 200))
        self.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
        self.turn(size)

    def turn(self, size):
        w, h = size
        orientation = {"type": "portraitPrimary", "angle": 0} if h >= w else {"type": "landscapePrimary", "angle": 90}
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": w, "height": h, "deviceScaleFactor": 2, "mobile": True, "screenOrientation": orientation})

    def centre(self, selector):
        """The middle of the first visible element the selector finds, or None."""
        return self.js("""
            for (const e of document.querySelectorAll(arguments[0])) {
              const r = e.getBoundingClientRect();
              if (r.width > 0 && r.height > 0) return [r.left + r.width / 2, r.top + r.height / 2];
            }
            return null;""", selector)

    def touch_down(self, selector, point_id=1):
        x, y = self.centre(selector)
        self.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {
            "type": "touchStart", "touchPoints": [{"x": x, "y": y, "id": point_id}]})

    def touch_up(self):
        self.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})

    def tap(self, selector):
        self.touch_down(selector)
        self.touch_up()

    def next_words(self):
        return self.js("return document.getElementById('next').textContent")

    def whole(self):
        """The terminal's rectangle, the viewport's size, and whether the
        one is within the other."""
        box = self.js("""
            const r = document.querySelector('#screen .xterm-screen').getBoundingClientRect();
            return [r.left, r.top, r.right, r.bottom, window.innerWidth, window.innerHeight];""")
        left, top, right, bottom, w, h = box
        return left >= 0 and top >= 0 and right <= w and bottom <= h and right - left > 0, box

    def largest(self):
        """Whether one pixel more of font would no longer fit the picture's room."""
        return self.js("""
            const t = window.vorkanzTerm, size = t.options.fontSize;
            const stage = document.getElementById('stage'), screen = document.getElementById('screen');
            t.options.fontSize = size + 1;
            const over = screen.offsetWidth > stage.clientWidth || screen.offsetHeight > stage.clientHeight;
            t.options.fontSize = size;
            return over || size >= 32;""")


# In the page: leftmost(s), the leftmost column, within the strip from
# screen column s, of the cells in colour in the strip's field (the falling
# piece, on a strip that has just joined), or -1.
LEFTMOST = """
function leftmost(s) {
  const b = window.vorkanzTerm.buffer.active;
  let best = -1;
  for (let y = 0; y < 21; y++) {
    const line = b.getLine(b.viewportY + y);
    for (let x = 0; x < 9; x++) {
      const c = line.getCell(s + x);
      if (!c.isBgDefault() && c.getBgColor() > 0 && (best < 0 || x < best)) best = x;
    }
  }
  return best;
}
"""


def strip_piece_left(page, strip):
    """The leftmost column of the falling piece within the strip (LEFTMOST), or -1."""
    return page.js(LEFTMOST + "return leftmost(arguments[0] * 10);", strip)


class PhonePages(PartyTest):
    def phone(self, url, size=PORTRAIT):
        page = Phone(self, size)
        page.open(url)
        self.wait_rows(page, lambda rows: len(rows) == 25, message="the page's terminal")
        return page

    def test_the_picture_is_whole_at_each_size_and_after_a_turn(self):
        self.host()
        web = self.web()
        page = self.phone(web.urls["play"], PORTRAIT)
        self.wait_rows(page, on_title, message="the title on the phone")
        self.assertTrue(eventually(lambda: page.js("return !document.getElementById('pad').hidden")),
                        "a touch screen shows the pad")
        viewport = page.js("return document.querySelector('meta[name=viewport]').content")
        self.assertIn("user-scalable=no", viewport)
        self.assertEqual(page.js("return getComputedStyle(document.body).touchAction"), "none")
        for size in (PORTRAIT, LANDSCAPE, (320, 480), (480, 320), PORTRAIT):
            page.turn(size)
            self.assertTrue(eventually(lambda: page.whole()[0] and page.js("return innerWidth") == size[0]),
                            f"{size}: {page.whole()[1]}")
            self.assertTrue(eventually(page.largest), f"{size}: the largest font that fits")
            controls = page.js("""return [...document.querySelectorAll('#pad button')].filter(
                b => b.getBoundingClientRect().width > 0).map(b => {const r = b.getBoundingClientRect();
                return [b.textContent, r.left, r.top, r.right, r.bottom];});""")
            for name, left, top, right, bottom in controls:
                self.assertGreaterEqual(min(right - left, bottom - top), 48, f"{size}: {name}")
                self.assertTrue(left >= 0 and top >= 0 and right <= size[0] and bottom <= size[1], f"{size}: {name}")
        # Off and on again: the picture stays whole.
        page.tap("#pad-switch")
        self.assertTrue(eventually(lambda: page.js("return document.getElementById('pad').hidden")))
        self.assertTrue(eventually(lambda: page.whole()[0]), page.whole()[1])
        page.tap("#pad-switch")
        self.assertTrue(eventually(lambda: not page.js("return document.getElementById('pad').hidden")))

    def test_player_3_joins_by_touch_and_a_held_left_goes_to_the_wall(self):
        self.host()
        web = self.web()
        page = self.phone(web.urls["play"], PORTRAIT)
        self.wait_rows(page, on_title)
        self.assertIn("Pick your player", page.next_words())
        names = page.js("return [...document.querySelectorAll('#players button')].map(b => b.getAttribute('aria-label'))")
        self.assertEqual(len(names), 8)
        self.assertIn("player 3", names[2])
        page.tap('#players button[data-player="3"]')
        self.assertTrue(eventually(lambda: "player 3" in page.next_words()), page.next_words())
        self.assertTrue(page.js("return sessionStorage.getItem('vorkanz-player')") == "3")
        page.tap("#start")
        self.wait_rows(page, in_game, message="Start began a game")
        self.assertTrue(eventually(lambda: "press rotate to join" in page.next_words()), page.next_words())
        page.tap('button.key[data-action="2"]')
        self.assertTrue(eventually(lambda: playing(self.game_rows(), 2)), "\n".join(self.game_rows()))
        self.assertFalse(playing(self.game_rows(), 0), "player 1 has not joined")
        self.assertTrue(eventually(lambda: "you are playing" in page.next_words()), page.next_words())
        self.assertTrue(eventually(lambda: strip_piece_left(page, 2) > 1), "a piece away from the wall")
        # One touch of left: one step.
        start = strip_piece_left(page, 2)
        page.tap('button.key[data-action="0"]')
        self.assertTrue(eventually(lambda: strip_piece_left(page, 2) == start - 1), strip_piece_left(page, 2))
        eventually(lambda: False, 0.6)   # a tap that repeated would have moved it again by now
        self.assertEqual(strip_piece_left(page, 2), start - 1, "a tap is one press")
        # Held: it repeats, to the wall.
        page.touch_down('button.key[data-action="0"]')
        self.assertTrue(eventually(lambda: strip_piece_left(page, 2) == 0, 5), strip_piece_left(page, 2))
        page.touch_up()
        # After a reload the pad is still player 3's.
        page.js("window.onbeforeunload = null")
        page.driver.refresh()
        self.wait_rows(page, in_game)
        self.assertTrue(eventually(lambda: "You are player 3" in page.next_words()), page.next_words())

    def test_the_name_entry_through_the_phone_keyboard(self):
        host = self.host()
        web = self.web()
        page = self.phone(web.urls["play"], PORTRAIT)
        self.wait_rows(page, on_title)
        self.terms.send(host, " ")
        self.wait_rows(host, in_game)
        self.terms.send(host, "l")

        def prompt():
            rows = self.terms.rows(host)
            if len(rows) == 25 and rows[18][29:50] == "Player 1 - enter name":
                return True
            self.terms.send(host, " ")
            return False
        self.assertTrue(eventually(prompt, 120, every=0.1), "\n".join(self.terms.rows(host)))
        self.assertTrue(eventually(lambda: page.js("return !document.getElementById('name').hidden")),
                        "the name field comes with the prompt")
        self.assertIn("Enter ends it", page.next_words())
        page.tap("#name")
        page.js("document.getElementById('name').focus()")
        page.driver.execute_cdp_cmd("Input.insertText", {"text": "Bo"})
        page.driver.execute_cdp_cmd("Input.insertText", {"text": "xy"})   # a whole word at once
        for kind in ("rawKeyDown", "keyUp"):
            page.driver.execute_cdp_cmd("Input.dispatchKeyEvent", {
                "type": kind, "key": "Backspace", "code": "Backspace", "windowsVirtualKeyCode": 8})
        self.assertTrue(eventually(lambda: any("Box" in r and "Boxy" not in r and "Boxx" not in r
                                               for r in self.game_rows())), "\n".join(self.game_rows()))
        for kind in ("rawKeyDown", "char", "keyUp"):
            page.driver.execute_cdp_cmd("Input.dispatchKeyEvent", {
                "type": kind, "key": "Enter", "code": "Enter", "windowsVirtualKeyCode": 13,
                **({"text": "\r"} if kind == "char" else {})})
        self.assertTrue(eventually(lambda: on_hall_of_fame(self.game_rows()) and "enter name" not in self.game_rows()[18]
                                   and any("Box" in r for r in self.game_rows())), "\n".join(self.game_rows()))
        self.assertTrue(eventually(lambda: page.js("return document.getElementById('name').hidden")))


if __name__ == "__main__":
    unittest.main()
