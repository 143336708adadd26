// Text output and the output position: putch, cputs, cprintf, the blank and
// line runs, clrscr, crect, gotoxy/wherex/wherey, gettextinfo, cursor, and the
// *xy forms. Open: the console's picture (console.cpp). Closed: plain standard output.
#include <langinfo.h>

#include <algorithm>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "conio_private.h"

namespace {

// How the program's locale takes bytes. A program that never set one runs
// in the C locale, where the wide curses takes only the bytes 0..127 as
// characters and drops or garbles the others.
enum class textcode {
    bytes,     // one byte a character (the C locale): 128..255 are none
    utf8,      // UTF-8
    multibyte, // another code of several bytes a character
};

textcode locale_code(void)
{
    if (MB_CUR_MAX == 1)
        return textcode::bytes;
    return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0 ? textcode::utf8 : textcode::multibyte;
}

// A byte 128..255 that is no character in the locale, shown as the
// byte-oriented curses shows it in the C locale, so that nothing written is
// lost: 128..159 as ~ and the byte less 64 (~@.._), 160..255 as M- and the
// character of the low seven bits (0xE9 as M-i, 0xFF as M-^?).
void add_byte_form(unsigned c)
{
    if (c < 160) {
        waddch(coniowin, '~');
        waddch(coniowin, c - 64);
        return;
    }
    waddstr(coniowin, "M-");
    unsigned low = c & 0x7f;
    if (low == 0x7f)
        waddstr(coniowin, "^?");
    else
        waddch(coniowin, low);
}

// The length of the UTF-8 character that begins at s, n > 0 bytes being
// there: 1..4; 0 when the bytes there are no character (a stray
// continuation byte, an overlong form, a surrogate, a value past U+10FFFF);
// -1 when they begin one that the n bytes do not complete.
int utf8_length(const unsigned char *s, size_t n)
{
    unsigned c = s[0];
    int len;
    if (c < 0x80)
        return 1;
    if (c < 0xc2)
        return 0;
    if (c < 0xe0)
        len = 2;
    else if (c < 0xf0)
        len = 3;
    else if (c < 0xf5)
        len = 4;
    else
        return 0;
    for (int i = 1; i < len; i++) {
        if (static_cast<size_t>(i) >= n)
            return -1;
        unsigned d = s[i];
        if ((d & 0xc0) != 0x80)
            return 0;
        if (i == 1 && ((c == 0xe0 && d < 0xa0) || (c == 0xed && d >= 0xa0) || (c == 0xf0 && d < 0x90) ||
                       (c == 0xf4 && d >= 0x90)))
            return 0;
    }
    return len;
}

// As utf8_length, for the locale's code.
int char_length(textcode code, const unsigned char *s, size_t n)
{
    if (code == textcode::utf8)
        return utf8_length(s, n);
    std::mbstate_t state{};
    size_t len = std::mbrtowc(nullptr, reinterpret_cast<const char *>(s), n, &state);
    if (len == static_cast<size_t>(-2))
        return -1;
    if (len == static_cast<size_t>(-1) || len == 0)
        return 0;
    return static_cast<int>(len);
}

// The C1 controls U+0080..U+009F, valid UTF-8 but no text (the terminal
// would take U+009B for the start of a control sequence): shown as the
// bytes of the same value are.
bool is_c1(const unsigned char *s) { return s[0] == 0xc2 && s[1] < 0xa0; }

// Which half of a character of two columns the cell holds: 0 none (a
// character of one column), 1 the left, 2 the right. The wide curses keeps
// the column within the character in the character bits of the cell's
// attribute.
int half_at(int y, int x)
{
    cchar_t c;
    if (mvwin_wch(coniowin, y, x, &c) == ERR)
        return 0;
    return static_cast<int>(c.attr & A_CHARTEXT);
}

// A blank in the cell's own colours and attributes.
void blank_cell(int y, int x)
{
    cchar_t c;
    wchar_t text[CCHARW_MAX];
    attr_t cell_attrs, attrs;
    short cell_pair, pair;
    mvwin_wch(coniowin, y, x, &c);
    getcchar(&c, text, &cell_attrs, &cell_pair, nullptr);
    wattr_get(coniowin, &attrs, &pair, nullptr);
    wattr_set(coniowin, cell_attrs & ~A_CHARTEXT, cell_pair, nullptr);
    mvwaddch(coniowin, y, x, ' ');
    wattr_set(coniowin, attrs, pair, nullptr);
}

// A write that covered one half of a character of two columns replaces the
// whole character; the wide curses leaves the other half in the picture,
// where a refresh shows it as the whole character again, one column off.
// That half is blanked here: just before where the write began, and just
// after where it ended. (A write that may have scrolled the picture, being
// on the bottom row at its end, has its start in an unknown place: only its
// end is looked at.) Only in a locale of several bytes a character: in the
// others no character of two columns reaches the picture.
void mend_halves(textcode code, conio_pos from, conio_pos to)
{
    if (code == textcode::bytes)
        return;
    if (to.y < getmaxy(coniowin) - 1 && from.x > 0 && half_at(from.y, from.x - 1) == 1 &&
        half_at(from.y, from.x) != 2)
        blank_cell(from.y, from.x - 1);
    if (to.x > 0 && half_at(to.y, to.x) == 2 && half_at(to.y, to.x - 1) != 1)
        blank_cell(to.y, to.x);
    wmove(coniowin, to.y, to.x);
}

// The end of a write that began at from: its cells mended and noted.
void wrote(textcode code, conio_pos from)
{
    mend_halves(code, from, conio_here());
    conio_wrote(from);
}

} // namespace

// Every write to the picture goes through add_bytes or add_char, which note
// the cells it changed for the next conio_update.
//
// Writes the n bytes of text at the output position: runs of characters as
// the locale takes them through curses, a byte that is no character in the
// form of add_byte_form, and a NUL as putch writes it (^@). A write notes its
// cells as one span from where it began to where it ended; a carriage return
// or a backspace, which go back on the row, end one span and begin the next.
// With taken, more text follows: a character that the bytes begin but do not
// complete is left for the next call, and *taken tells how many bytes were
// written. Returns ERR if curses refused a part, else OK.
static int add_bytes(const char *text, size_t n, size_t *taken = nullptr)
{
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    const textcode code = locale_code();
    int rc = OK;
    conio_pos from = conio_here();
    size_t run = 0; // the first byte not yet handed to curses
    auto hand_on = [&](size_t end) {
        if (end > run && waddnstr(coniowin, text + run, static_cast<int>(end - run)) == ERR)
            rc = ERR;
    };
    size_t i = 0;
    while (i < n) {
        unsigned c = s[i];
        if (c >= 32 && c < 128) {
            i++;
            continue;
        }
        if (c >= 128) {
            int len = code == textcode::bytes ? 0 : char_length(code, s + i, n - i);
            if (len < 0 && taken != nullptr)
                break; // the rest of the character comes with the next part
            if (len > 0 && !(code == textcode::utf8 && len == 2 && is_c1(s + i))) {
                i += static_cast<size_t>(len);
                continue;
            }
            hand_on(i);
            if (len == 2) { // a C1 control
                add_byte_form(s[i + 1]);
                i += 2;
            } else {
                add_byte_form(c);
                i++;
            }
            run = i;
            continue;
        }
        if (c == 0 || c == '\r' || c == '\b') {
            hand_on(i);
            if (c != 0)
                wrote(code, from);
            waddch(coniowin, c);
            if (c != 0)
                from = conio_here();
            run = ++i;
            continue;
        }
        i++; // other controls: curses moves on (tab, line feed) or shows ^X
    }
    hand_on(i);
    wrote(code, from);
    if (taken != nullptr)
        *taken = i;
    return rc;
}

// putch: one byte, or a value with curses attributes, which goes to curses
// unchanged. A byte 128..255 alone is no character in any locale.
static void add_char(int c)
{
    conio_pos from = conio_here();
    if (c >= 128 && c <= 255)
        add_byte_form(static_cast<unsigned>(c));
    else
        waddch(coniowin, static_cast<chtype>(c));
    wrote(locale_code(), from);
}

int putch(int c)
{
    if (!conio_initialized) {
        fputc(c, stdout);
        return c;
    }
    add_char(c);
    return c;
}

const char *cputs(const char *s)
{
    if (!conio_initialized) {
        fputs(s, stdout);
        return s;
    }
    add_bytes(s, std::strlen(s));
    return s;
}

int cputstr(const char *s)
{
    if (!conio_initialized)
        return fputs(s, stdout);
    return add_bytes(s, std::strlen(s));
}

// cprintf formats into a stream of its own whose writer hands each piece to
// add_bytes, for any length and without a buffer on the heap: the stream's
// buffer is this static one, and the stream itself is made once, at the
// first cprintf on the open console. A character cut at the end of a piece
// waits in carry for the next.
namespace {
char format_buffer[512];
char carry[MB_LEN_MAX];
size_t carried = 0; // 0 .. MB_LEN_MAX - 1 bytes in carry

ssize_t write_piece(void *, const char *piece, size_t size)
{
    size_t i = 0;
    while (carried > 0 && i < size) {
        carry[carried++] = piece[i++];
        size_t taken = 0;
        add_bytes(carry, carried, &taken);
        carried -= taken;
        std::memmove(carry, carry + taken, carried);
    }
    if (i < size) {
        size_t taken = 0;
        add_bytes(piece + i, size - i, &taken);
        carried = size - i - taken;
        std::memcpy(carry, piece + i + taken, carried);
    }
    return static_cast<ssize_t>(size);
}

FILE *format_stream(void)
{
    static FILE *stream = nullptr;
    if (stream == nullptr) {
        cookie_io_functions_t io{};
        io.write = write_piece;
        stream = fopencookie(nullptr, "w", io);
        if (stream != nullptr)
            setvbuf(stream, format_buffer, _IOFBF, sizeof format_buffer);
    }
    return stream;
}
} // namespace

void cprintf(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    if (!conio_initialized) {
        vfprintf(stdout, format, ap);
        fflush(stdout);
    } else if (FILE *stream = format_stream()) {
        vfprintf(stream, format, ap);
        fflush(stream);
        if (carried > 0) { // an incomplete character at the very end
            add_bytes(carry, carried);
            carried = 0;
        }
    } else { // no memory for the stream: as much as the buffer holds
        char text[sizeof format_buffer];
        int n = vsnprintf(text, sizeof text, format, ap);
        if (n > 0)
            add_bytes(text, std::min(static_cast<size_t>(n), sizeof text - 1));
    }
    va_end(ap);
}

static void putrun(int c, int n)
{
    for (int i = 0; i < n; i++)
        putch(c);
}

void cclear(int n) { putrun(' ', n); }
void chline(int n) { putrun('-', n); }

// While a line or a box is drawn the picture holds still: a bar or a corner
// written into the bottom-right cell stays there instead of scrolling the
// picture up a row and the shape with it. With scrolling off curses keeps
// the character and refuses only the wrap.
namespace {
class HoldStill {
public:
    HoldStill()
    {
        if (conio_initialized) {
            was_ = is_scrollok(coniowin);
            scrollok(coniowin, FALSE);
        }
    }
    ~HoldStill()
    {
        if (conio_initialized)
            scrollok(coniowin, was_);
    }
    HoldStill(const HoldStill &) = delete;
    HoldStill &operator=(const HoldStill &) = delete;

private:
    bool was_ = true;
};
} // namespace

// A line that reaches the last row ends there (a move below it would be
// refused and the bars go on sideways along the last row).
void cvline(int n)
{
    if (n < 1)
        return;
    HoldStill still;
    int x = wherex();
    int y = wherey();
    for (int i = 0; i < n; i++) {
        if (conio_initialized && y + i >= getmaxy(coniowin))
            break;
        gotoxy(x, y + i);
        putch('|');
    }
}

void insline(void) { cputs("\r\n"); }

void clreol(void) {}

void clrscr(void)
{
    if (!conio_initialized) {
        // An 80 x 50 screen less its last two cells.
        for (int i = 0; i < 49 * 80 + 78; i++)
            fputc(' ', stdout);
        return;
    }
    int h = getmaxy(coniowin);
    int w = getmaxx(coniowin);
    for (int r = 0; r < h; r++) {
        // The last blank lands in the bottom-right cell; with scrolling on,
        // the wrap after it would scroll the window. With scrolling off
        // curses keeps the blank and refuses only the wrap.
        if (r == h - 1)
            scrollok(coniowin, FALSE);
        wmove(coniowin, r, 0);
        for (int c = 0; c < w; c++)
            waddch(coniowin, ' ');
    }
    scrollok(coniowin, TRUE);
    conio_wrote_anywhere();
    wmove(coniowin, 0, 0);
    conio_update();
}

// The corner of crect, written directly, not through putch: one cell, a
// middle dot. In a UTF-8 locale the character U+00B7 itself; otherwise the
// bullet of the terminal's line-drawing set, which curses replaces by an 'o'
// on a terminal that has none. On the closed console the byte 183.
static void corner(void)
{
    constexpr int corner_byte = 183;
    if (!conio_initialized) {
        fputc(corner_byte, stdout);
        return;
    }
    conio_pos from = conio_here();
    textcode code = locale_code();
    if (code == textcode::utf8)
        waddnstr(coniowin, "\xc2\xb7", 2);
    else
        waddch(coniowin, ACS_BULLET);
    wrote(code, from);
}

void crect(int x, int y, int w, int h)
{
    HoldStill still;
    gotoxy(x, y);
    corner();
    chline(w - 2);
    corner();
    gotoxy(x, y + h - 1);
    corner();
    chline(w - 2);
    corner();
    gotoxy(x, y + 1);
    cvline(h - 2);
    gotoxy(x + w - 1, y + 1);
    cvline(h - 2);
}

void gotoxy(int x, int y)
{
    if (!conio_initialized)
        return;
    wmove(coniowin, y, x);
}

int wherex(void) { return conio_initialized ? getcurx(coniowin) : 1; }
int wherey(void) { return conio_initialized ? getcury(coniowin) : 1; }

void window(int left, int top, int /*right*/, int /*bottom*/) { gotoxy(left, top); }

void gettextinfo(struct conio_textinfo *info)
{
    auto u8 = [](long v) { return static_cast<unsigned char>(v & 0xff); };
    if (!conio_initialized) {
        *info = conio_textinfo{0, 0, 255, 255, 0, u8(initial_colors | static_cast<long>(initial_attrs)),
                               0, 255, 255, 1, 1};
        return;
    }
    long a = static_cast<long>(getattrs(coniowin));
    int w = getmaxx(coniowin);
    int h = getmaxy(coniowin);
    info->left_col = 0;
    info->top_row = 0;
    info->right_col = u8(w);
    info->bottom_row = u8(h);
    info->cur_attr = u8(a | (a >> 8));
    info->start_attr = u8(initial_colors | static_cast<long>(initial_attrs));
    info->video_mode = 0;
    info->height = u8(h);
    info->width = u8(w);
    info->cursor_col = u8(getcurx(coniowin));
    info->cursor_row = u8(getcury(coniowin));
}

int cursor(int on)
{
    int previous = cursor_enabled;
    cursor_enabled = on;
    return previous;
}

void _setcursortype(int /*shape*/) {}

const char *cputsxy(int x, int y, const char *s)
{
    gotoxy(x, y);
    return cputs(s);
}

char cputcxy(int x, int y, char c)
{
    gotoxy(x, y);
    putch(static_cast<unsigned char>(c));
    return c;
}

void cclearxy(int x, int y, int n)
{
    gotoxy(x, y);
    cclear(n);
}

void cvlinexy(int x, int y, int n)
{
    gotoxy(x, y);
    cvline(n);
}
