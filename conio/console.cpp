// The console's life: _conio_open, _conio_close, keyboard-only mode,
// conio_update (the one place where drawing reaches the terminal) and the
// exit hooks that give the terminal back.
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
} // namespace conio_internal

void _conio_open(void)
{
    if (conio_initialized)
        return;
    tcgetattr(fileno(stdin), &initial_stdin);
    tcgetattr(fileno(stdout), &initial_stdout);

    // One screen only: newterm's own standard screen is the console window.
    // (initscr after newterm would make a second screen, whose state the
    // signal handlers and endwin of ncurses then do not restore.)
    SCREEN *scr = newterm(nullptr, stdout, stdin);
    if (scr == nullptr)
        return; // unknown or unset terminal type: the terminal is untouched
    conioscr = scr;
    set_term(conioscr);
    coniowin = stdscr;

    initial_attrs = static_cast<std::uint32_t>(getattrs(coniowin));
    initial_colors = static_cast<std::int16_t>((initial_attrs >> 8) & 0xff);

    nodelay(coniowin, TRUE);
    noecho();
    nonl();
    scrollok(coniowin, TRUE);
    keypad(coniowin, TRUE);
    set_escdelay(conio_escdelay_ms);

    conio_setup_colors();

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

void conio_update(void)
{
    if (!conio_initialized) {
        fflush(stderr);
        fflush(stdout);
        return;
    }
    if (cursor_enabled) {
        wrefresh(coniowin);
        return;
    }
    conio_parked where = conio_park();
    wrefresh(coniowin);
    conio_unpark(where);
}

namespace conio_internal {
conio_parked conio_park(void)
{
    conio_parked where{getcury(coniowin), getcurx(coniowin)};
    int cols = ScreenCols(); // the width first, then the height
    wmove(coniowin, ScreenRows() - 1, cols - 1);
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
