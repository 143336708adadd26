// The console's life: _conio_open, _conio_close, keyboard-only mode,
// conio_update (the one place where drawing reaches the terminal), the
// picture that outlives a smaller terminal, and the exit hooks that give the
// terminal back.
//
// The picture is a curses pad, not the standard screen: curses cuts its
// standard screen down to the terminal's size when the terminal shrinks and
// loses what was cut off, but it never resizes a pad. The pad starts at the
// terminal's size and grows whenever the terminal is larger than it in
// either direction; it never shrinks. conio_update shows its top-left part,
// as much of it as the terminal can hold, and after a change of size shows
// the whole of that part again on a cleared terminal.
#include <algorithm>
#include <cstdlib>
#include <unistd.h>

#include "conio_private.h"

int conio_initialized = 0;
int kbinitialized = 0;
namespace conio_internal {
SCREEN *conioscr = nullptr;
WINDOW *coniowin = nullptr;
struct termios initial_stdin;
struct termios initial_stdout;
struct termios initial_kbstdin;
struct termios initial_kbstdout;
struct termios new_kbstdin;
struct termios new_settings;
std::uint32_t initial_attrs = 0;
std::int16_t initial_colors = 0;
int cursor_enabled = 1;
int conio_input_was_tty = 0;
bool conio_repaint_all = false;
} // namespace conio_internal

// The terminal's size (LINES, COLS) when conio_update last looked; 0 before
// the first look after an open.
static int seen_lines = 0;
static int seen_cols = 0;

namespace conio_internal {
int conio_span_lo[conio_span_rows];
int conio_span_hi[conio_span_rows];
bool conio_any_row_whole = true;
} // namespace conio_internal

// No columns noted for any row of the picture.
static void forget_spans(int rows)
{
    for (int y = 0; y < rows && y < conio_span_rows; y++) {
        conio_span_lo[y] = 1 << 30;
        conio_span_hi[y] = 0;
    }
    conio_any_row_whole = false;
}

// The terminal's quit character (Ctrl-\) would end the program with
// SIGQUIT, which curses does not catch, leaving the terminal as the console
// set it. While the console is open the character is switched off on the
// input's terminal, so that it reaches the program as a key (28); the
// modes put back at close bring it back. Curses is told the new modes as
// its own, so that it keeps them after a suspend and a continue.
static void quit_key_off(void)
{
    struct termios t;
    if (tcgetattr(fileno(stdin), &t) != 0)
        return;
    t.c_cc[VQUIT] = _POSIX_VDISABLE;
    tcsetattr(fileno(stdin), TCSANOW, &t);
    def_prog_mode();
}

void _conio_open(void)
{
    if (conio_initialized)
        return;
    tcgetattr(fileno(stdin), &initial_stdin);
    tcgetattr(fileno(stdout), &initial_stdout);

    // One screen only, newterm's: initscr after newterm would make a second
    // screen, whose state the signal handlers and endwin of ncurses then do
    // not restore. The picture is a pad of that screen.
    SCREEN *scr = newterm(nullptr, stdout, stdin);
    if (scr == nullptr)
        return; // unknown or unset terminal type: the terminal is untouched
    set_term(scr);
    WINDOW *pad = newpad(std::max(LINES, 1), std::max(COLS, 1));
    if (pad == nullptr) { // out of memory: give the terminal back untouched
        endwin();
        delscreen(scr);
        tcsetattr(fileno(stdin), TCSANOW, &initial_stdin);
        tcsetattr(fileno(stdout), TCSANOW, &initial_stdout);
        return;
    }
    conioscr = scr;
    coniowin = pad;
    seen_lines = 0; // so the first conio_update draws the whole picture
    seen_cols = 0;
    forget_spans(conio_span_rows);

    initial_attrs = static_cast<std::uint32_t>(getattrs(coniowin));
    initial_colors = static_cast<std::int16_t>((initial_attrs >> 8) & 0xff);

    nodelay(coniowin, TRUE);
    noecho();
    nonl();
    scrollok(coniowin, TRUE);
    keypad(coniowin, TRUE);
    set_escdelay(conio_escdelay_ms);

    conio_setup_colors();
    quit_key_off();

    conio_input_was_tty = isatty(fileno(stdin));
    // Registered on every open: the hooks must run in the reverse order of
    // the opens, so that keyboard-only mode, when it came first, is given
    // back last. A hook that finds its mode off does nothing.
    conio_initialized = 1;
    atexit(_conio_close);
}

void _conio_close(void)
{
    if (!conio_initialized)
        return;
    wattrset(coniowin, A_NORMAL);
    conio_initialized = 0;
    endwin();
    delwin(coniowin);
    delscreen(conioscr);
    conioscr = nullptr;
    coniowin = nullptr;
    // Too late to do anything about a failure here: results are not looked at.
    tcsetattr(fileno(stdin), TCSANOW, &initial_stdin);
    tcsetattr(fileno(stdout), TCSANOW, &initial_stdout);
}

namespace conio_internal {
void conio_single_key_mode(struct termios *t)
{
    t->c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    t->c_cc[VMIN] = 1;
    t->c_cc[VTIME] = 0;
}
} // namespace conio_internal

void _conio_open_kbonly(void)
{
    if (conio_initialized || kbinitialized)
        return;
    tcgetattr(fileno(stdin), &initial_kbstdin);
    tcgetattr(fileno(stdout), &initial_kbstdout);
    new_kbstdin = initial_kbstdin;
    conio_single_key_mode(&new_kbstdin);
    tcsetattr(fileno(stdin), TCSANOW, &new_kbstdin);
    atexit(_conio_close_kbonly);
    kbinitialized = 1;
}

void _conio_close_kbonly(void)
{
    if (!kbinitialized)
        return;
    tcsetattr(fileno(stdin), TCSANOW, &initial_kbstdin);
    tcsetattr(fileno(stdout), TCSANOW, &initial_kbstdout);
    kbinitialized = 0;
}

// The part of the picture that the terminal shows: its top-left rows x cols.
static void visible_part(int *rows, int *cols)
{
    *rows = std::min(LINES, getmaxy(coniowin));
    *cols = std::min(COLS, getmaxx(coniowin));
}

// Follows the terminal's size as curses knows it: the picture grows to cover
// a larger terminal (wresize keeps what it holds). True when the size is not
// the one of the last look.
static bool follow_size(void)
{
    if (LINES == seen_lines && COLS == seen_cols)
        return false;
    seen_lines = LINES;
    seen_cols = COLS;
    int rows = getmaxy(coniowin);
    int cols = getmaxx(coniowin);
    if (LINES > rows || COLS > cols)
        wresize(coniowin, std::max(rows, LINES), std::max(cols, COLS));
    return true;
}

namespace conio_internal {
// A write that left its row: it wrapped into the rows below, or it passed
// the bottom row and scrolled the whole picture (the cursor then stands on
// the bottom row), or it went back (a carriage return, a backspace).
void conio_wrote_far(conio_pos from, conio_pos to)
{
    int bottom = getmaxy(coniowin) - 1;
    if (from.y == bottom || to.y == bottom || to.y < from.y) {
        conio_any_row_whole = true; // it may have scrolled
        return;
    }
    for (int y = from.y; y <= to.y && y < conio_span_rows; y++) {
        conio_span_lo[y] = 0;
        conio_span_hi[y] = 1 << 30;
    }
}

void conio_wrote_anywhere(void) { conio_any_row_whole = true; }
} // namespace conio_internal

// Copies the visible part of the picture into curses' next screen: all of
// it, or, row by row, the columns written since the last copy and the
// cursor's cell (which tells curses where the cursor goes).
static void show(bool all)
{
    int rows, cols;
    visible_part(&rows, &cols);
    if (rows >= 1 && cols >= 1) {
        if (all) {
            pnoutrefresh(coniowin, 0, 0, 0, 0, rows - 1, cols - 1);
        } else {
            int cury = getcury(coniowin);
            int curx = getcurx(coniowin);
            for (int y = 0; y < rows; y++) {
                int lo = 1 << 30, hi = 0;
                if (is_linetouched(coniowin, y)) {
                    bool noted = !conio_any_row_whole && y < conio_span_rows && conio_span_lo[y] < conio_span_hi[y];
                    lo = noted ? conio_span_lo[y] : 0;
                    hi = noted ? std::min(conio_span_hi[y], cols) : cols;
                }
                if (y == cury && curx < cols) {
                    lo = std::min(lo, curx);
                    hi = std::max(hi, curx + 1);
                }
                if (lo < hi)
                    pnoutrefresh(coniowin, y, lo, y, lo, y, hi - 1);
            }
        }
    }
    forget_spans(getmaxy(coniowin));
}

// One refresh: after a change of size (or a clear that curses has been asked
// for) the terminal is cleared and the whole visible part drawn afresh, so
// that cells the terminal lost while it was smaller come back.
static void refresh_once(void)
{
    // The picture follows the terminal first, so that a parked cursor goes to
    // the bottom-right cell of the part shown now.
    bool all = follow_size() || conio_repaint_all || is_cleared(curscr);
    conio_parked where{};
    if (!cursor_enabled)
        where = conio_park();
    if (all) {
        clearok(curscr, TRUE);
        conio_repaint_all = false;
    }
    show(all);
    doupdate();
    if (!cursor_enabled)
        conio_unpark(where);
}

void conio_update(void)
{
    if (!conio_initialized) {
        fflush(stderr);
        fflush(stdout);
        return;
    }
    refresh_once();
    // doupdate looks for a change of the terminal's size itself and, finding
    // one, resizes curses' screens and draws what they held: the picture is
    // then drawn again at the new size at once.
    if (LINES != seen_lines || COLS != seen_cols)
        refresh_once();
}

namespace conio_internal {
conio_parked conio_park(void)
{
    conio_parked where{getcury(coniowin), getcurx(coniowin)};
    int rows, cols;
    visible_part(&rows, &cols);
    wmove(coniowin, std::max(rows, 1) - 1, std::max(cols, 1) - 1);
    return where;
}

void conio_unpark(conio_parked where) { wmove(coniowin, where.y, where.x); }
} // namespace conio_internal

void conio_screensize(int *cols, int *rows)
{
    if (!conio_initialized) {
        *cols = 80;
        *rows = 25;
        return;
    }
    *cols = getmaxx(coniowin);
    *rows = getmaxy(coniowin);
}
