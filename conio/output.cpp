// Text output and the output position: putch, cputs, cprintf, the blank and
// line runs, clrscr, crect, gotoxy/wherex/wherey, gettextinfo, cursor, and the
// *xy forms. Open: the console's picture (console.cpp). Closed: plain standard output.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "conio_private.h"

// The wide curses reads text in the program's locale. A program that never
// set one runs in the C locale, where curses shows the bytes 128..159 as
// ~@..~_ but drops the bytes 160..255: those are written in the M- form that
// the byte-oriented curses shows (0xE9 as "M-i"), so that no text is lost.
static bool lost_in_locale(unsigned c) { return c >= 160 && c <= 255 && MB_CUR_MAX == 1; }

static void add_meta(unsigned c)
{
    waddstr(coniowin, "M-");
    unsigned low = c & 0x7f;
    if (low == 0x7f)
        waddstr(coniowin, "^?");
    else
        waddch(coniowin, low);
}

// Every write to the picture goes through add_char or add_text, which note
// the columns it changed for the next conio_update.
static void add_char(int c)
{
    conio_pos from = conio_here();
    if (lost_in_locale(static_cast<unsigned>(c)))
        add_meta(static_cast<unsigned>(c));
    else
        waddch(coniowin, static_cast<chtype>(c));
    conio_wrote(from);
}

// waddnstr of the whole string, with the bytes the locale would lose written
// in M- form.
static int add_text_in_locale(const char *s)
{
    if (MB_CUR_MAX != 1)
        return waddnstr(coniowin, s, -1);
    int rc = OK;
    const char *run = s;
    for (const char *p = s;; p++) {
        auto c = static_cast<unsigned char>(*p);
        if (c != 0 && c < 160)
            continue;
        if (p > run)
            rc = waddnstr(coniowin, run, static_cast<int>(p - run));
        if (c == 0)
            return rc;
        add_meta(c);
        run = p + 1;
    }
}

static int add_text(const char *s)
{
    conio_pos from = conio_here();
    int rc = add_text_in_locale(s);
    conio_wrote(from);
    return rc;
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
    add_text(s);
    return s;
}

int cputstr(const char *s)
{
    if (!conio_initialized)
        return fputs(s, stdout);
    return add_text(s);
}

void cprintf(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    if (!conio_initialized) {
        vfprintf(stdout, format, ap);
        fflush(stdout);
    } else {
        // Formatted here so that the text takes the same way as cputs; a text
        // too long for the buffer goes to curses' own formatting.
        char text[512];
        va_list again;
        va_copy(again, ap);
        int n = vsnprintf(text, sizeof text, format, again);
        va_end(again);
        if (n >= 0 && static_cast<size_t>(n) < sizeof text) {
            add_text(text);
        } else {
            conio_pos from = conio_here();
            vw_printw(coniowin, format, ap);
            conio_wrote(from);
        }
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

void cvline(int n)
{
    if (n < 1)
        return;
    int x = wherex();
    int y = wherey();
    for (int i = 0; i < n; i++) {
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

// The corner of crect: written directly, not through putch.
static void corner(void)
{
    constexpr int corner_char = 183;
    if (!conio_initialized)
        fputc(corner_char, stdout);
    else
        add_char(corner_char);
}

void crect(int x, int y, int w, int h)
{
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
