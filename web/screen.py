# The watchers' screen: a model of the party's one window that the shared watch
# client draws on (pyte, fed with the client's output as it is read), and
# the output that draws that screen whole on a page's xterm.js, so that a page
# that comes late, or fell behind, sees at once what a terminal watcher sees.
#
# pyte is a VT emulator; where it differs from xterm (and xterm.js, the
# page's emulator) in what the game's output through tmux uses, the screen
# here does as xterm does: colours keep their palette number (16 and 256,
# bright ones too, and 24-bit), erasing and scrolling fill with the current
# background only (xterm's "bce"), G1 starts as ASCII, and tmux's scrolls of
# several lines (SU, SD) and repeats (REP) are understood.
import sys

try:
    import pyte
    from pyte import modes as mo
    from pyte.charsets import LAT1_MAP, VT100_MAP
    from pyte.screens import Char, StaticDefaultDict
except ImportError as missing:
    sys.exit(f"vorkanz-party: the web server needs Python's pyte (the Debian package python3-pyte): {missing}")

from facts import COLS, ROWS  # noqa: E402  (after pyte's check)
ALT_SCREEN = 1049 << 5       # pyte's number for a private mode, as set_mode keeps it
APP_CURSOR = 1 << 5
# The modes that the whole screen sets as they were; the others (the mouse's,
# the keypad's, bracketed paste) say how a terminal answers, not what it shows.
KEPT_MODES = {mo.DECAWM, mo.DECOM, mo.DECTCEM, mo.IRM, mo.LNM, ALT_SCREEN, APP_CURSOR}
LONGEST_HELD = 256
LOOKS = {1: "bold", 3: "italics", 4: "underscore", 7: "reverse", 9: "strikethrough",
         22: "bold", 23: "italics", 24: "underscore", 27: "reverse", 29: "strikethrough"}           # an unfinished sequence held back for the next read, at most


def unfinished(text):
    """Where an escape sequence that the text leaves unfinished begins (so
    that no piece of output ends inside one), else len(text)."""
    i = text.rfind("\x1b", max(0, len(text) - LONGEST_HELD))
    if i < 0:
        return len(text)
    n = len(text)
    if i + 1 == n:
        return i
    kind = text[i + 1]
    if kind == "[":
        j = i + 2
        while j < n and "\x20" <= text[j] <= "\x3f":
            j += 1
        return i if j == n else n
    if kind == "]":
        return n if "\x07" in text[i + 2:] else i    # ended by BEL, or by ST: a later ESC
    if kind in "()*+#%":
        return i if i + 2 >= n else n
    return n


def colour_sgr(colour, base, bright, extended):
    """The SGR parameters of a colour: base+N for 0-7, bright+N-8 for 8-15,
    extended;5;N for the rest of 256, extended;2;R;G;B for 24-bit."""
    if colour == "default":
        return ""
    if isinstance(colour, int):
        if colour < 8:
            return f";{base + colour}"
        if colour < 16:
            return f";{bright + colour - 8}"
        return f";{extended};5;{colour}"
    return f";{extended};2;{int(colour[0:2], 16)};{int(colour[2:4], 16)};{int(colour[4:6], 16)}"


def sgr(cell):
    """One SGR that sets everything of a cell's look from nothing."""
    return ("\x1b[0" + (";1" if cell.bold else "") + (";3" if cell.italics else "")
            + (";4" if cell.underscore else "") + (";7" if cell.reverse else "")
            + (";9" if cell.strikethrough else "") + colour_sgr(cell.fg, 30, 90, 38)
            + colour_sgr(cell.bg, 40, 100, 48) + "m")


class Screen(pyte.Screen):
    """pyte's screen, as xterm does it where the two differ."""

    def __init__(self, columns=COLS, lines=ROWS):
        self.last_drawn = " "
        super().__init__(columns, lines)

    def reset(self):
        super().reset()
        self.g1_charset = LAT1_MAP
        self.cursor.attrs = self.default_char
        self.last_drawn = " "

    def blank(self):
        return Char(" ", "default", self.cursor.attrs.bg)

    def draw(self, data):
        super().draw(data)
        if data:
            self.last_drawn = data[-1]

    def repeat_character(self, count=None):
        self.draw(self.last_drawn * min(count or 1, self.columns * self.lines))

    def select_graphic_rendition(self, *attrs, private=False):
        if private:
            return
        attrs = list(attrs or (0,))
        c = self.cursor.attrs
        look = c._asdict()
        i = 0
        while i < len(attrs):
            n = attrs[i]
            i += 1
            if n == 0:
                look.update(fg="default", bg="default", bold=False, italics=False, underscore=False,
                            strikethrough=False, reverse=False)
            elif n in LOOKS:
                look[LOOKS[n]] = n < 20
            elif 30 <= n <= 37 or 40 <= n <= 47:
                look["fg" if n < 40 else "bg"] = n % 10
            elif 90 <= n <= 97 or 100 <= n <= 107:
                look["fg" if n < 100 else "bg"] = n % 10 + 8
            elif n in (39, 49):
                look["fg" if n == 39 else "bg"] = "default"
            elif n in (38, 48) and i < len(attrs):
                key = "fg" if n == 38 else "bg"
                if attrs[i] == 5 and i + 1 < len(attrs):
                    look[key] = min(attrs[i + 1], 255)
                    i += 2
                elif attrs[i] == 2 and i + 3 < len(attrs):
                    look[key] = "".join(f"{min(v, 255):02x}" for v in attrs[i + 1:i + 4])
                    i += 4
                else:
                    i = len(attrs)
        self.cursor.attrs = c._replace(**look)

    # Erasing, as xterm does it: blanks of the current background.
    def fill(self, y, xs):
        line = self.buffer[y]
        blank = self.blank()
        for x in xs:
            line[x] = blank
        self.dirty.add(y)

    def column(self):
        return min(self.cursor.x, self.columns - 1)

    def erase_characters(self, count=None):
        x = self.column()
        self.fill(self.cursor.y, range(x, min(x + (count or 1), self.columns)))

    def erase_in_line(self, how=0, private=False):
        x = self.column()
        xs = {0: range(x, self.columns), 1: range(x + 1), 2: range(self.columns)}.get(how, ())
        self.fill(self.cursor.y, xs)

    def erase_in_display(self, how=0, private=False):
        ys = {0: range(self.cursor.y + 1, self.lines), 1: range(self.cursor.y)}.get(how, range(self.lines))
        for y in ys:
            self.fill(y, range(self.columns))
        if how in (0, 1):
            self.erase_in_line(how)

    def insert_characters(self, count=None):
        line, x = self.buffer[self.cursor.y], self.column()
        count = min(count or 1, self.columns - x)
        cells = [line[i] for i in range(x, self.columns - count)]
        for i, cell in enumerate(cells):
            line[x + count + i] = cell
        self.fill(self.cursor.y, range(x, x + count))

    def delete_characters(self, count=None):
        line, x = self.buffer[self.cursor.y], self.column()
        count = min(count or 1, self.columns - x)
        for i in range(x, self.columns - count):
            line[i] = line[i + count]
        self.fill(self.cursor.y, range(self.columns - count, self.columns))

    # Scrolling, the same: new lines of blanks of the current background.
    def scroll(self, top, bottom, count):
        """Lines top..bottom move up by count (down if negative)."""
        span = bottom - top + 1
        count = max(-span, min(span, count))
        old = [self.buffer[y] for y in range(top, bottom + 1)]
        for i in range(span):
            src = i + count
            if 0 <= src < span:
                self.buffer[top + i] = old[src]
            else:
                self.buffer[top + i] = StaticDefaultDict(self.blank())
        self.dirty.update(range(top, bottom + 1))

    def region(self):
        return self.margins or (0, self.lines - 1)

    def index(self):
        top, bottom = self.region()
        if self.cursor.y == bottom:
            self.scroll(top, bottom, 1)
        else:
            self.cursor_down()

    def reverse_index(self):
        top, bottom = self.region()
        if self.cursor.y == top:
            self.scroll(top, bottom, -1)
        else:
            self.cursor_up()

    def scroll_up(self, count=None):
        top, bottom = self.region()
        self.scroll(top, bottom, count or 1)

    def scroll_down(self, count=None, private=False):
        top, bottom = self.region()
        self.scroll(top, bottom, -(count or 1))

    def insert_lines(self, count=None):
        top, bottom = self.region()
        if top <= self.cursor.y <= bottom:
            self.scroll(self.cursor.y, bottom, -(count or 1))
            self.carriage_return()

    def delete_lines(self, count=None):
        top, bottom = self.region()
        if top <= self.cursor.y <= bottom:
            self.scroll(self.cursor.y, bottom, count or 1)
            self.carriage_return()

    def whole(self):
        """The output that draws this screen on any xterm, whatever it showed
        before: a reset, every cell, then the modes, the scrolling region,
        the cursor (where it is, and whether it shows) and the current look."""
        out = ["\x1bc"]
        if ALT_SCREEN in self.mode:
            out.append("\x1b[?1049h")
        look = None
        for y in range(self.lines):
            out.append(f"\x1b[{y + 1}H")
            line = self.buffer[y]
            for x in range(self.columns):
                cell = line[x]
                if cell.data == "":      # the second half of a wide character
                    continue
                if cell[1:] != look:
                    look = cell[1:]
                    out.append(sgr(cell))
                out.append(cell.data)
        top, bottom = self.region()
        if self.margins is not None and (top, bottom) != (0, self.lines - 1):
            out.append(f"\x1b[{top + 1};{bottom + 1}r")
        if mo.DECOM in self.mode:
            out.append("\x1b[?6h")
        y, x = self.cursor.y, self.cursor.x
        row = y - top + 1 if mo.DECOM in self.mode else y + 1
        if x >= self.columns:
            # Past the last column: the next character wraps. Drawing the
            # last cell again leaves an xterm so.
            cell = self.buffer[y][self.columns - 1]
            out.append(f"\x1b[{row};{self.columns}H{sgr(cell)}{cell.data or ' '}")
        else:
            out.append(f"\x1b[{row};{x + 1}H")
        if mo.DECAWM not in self.mode:
            out.append("\x1b[?7l")
        if mo.IRM in self.mode:
            out.append("\x1b[4h")
        if mo.LNM in self.mode:
            out.append("\x1b[20h")
        if APP_CURSOR in self.mode:
            out.append("\x1b[?1h")
        if self.g0_charset is VT100_MAP:
            out.append("\x1b(0")
        if self.g1_charset is VT100_MAP:
            out.append("\x1b)0")
        if self.charset:
            out.append("\x0e")
        out.append(sgr(self.cursor.attrs))
        if self.cursor.hidden:
            out.append("\x1b[?25l")
        return "".join(out)


class Stream(pyte.Stream):
    """pyte's stream, with tmux's multi-line scrolls and repeats, and the
    character sets (ESC ( 0 and the rest) applied also to UTF-8 text."""

    csi = dict(pyte.Stream.csi, S="scroll_up", T="scroll_down", b="repeat_character")

    def __init__(self, screen):
        super().__init__(screen)
        self.use_utf8 = False   # the text comes decoded; this only keeps the charsets in force


class Model:
    """The screen and its stream: feed it the output, ask it for the whole."""

    def __init__(self):
        self.screen = Screen()
        self.stream = Stream(self.screen)

    def feed(self, text):
        self.stream.feed(text)
        self.screen.dirty.clear()

    def whole(self):
        return self.screen.whole()
