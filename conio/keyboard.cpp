// Reading keys: kbhit, cgetc, cungetc. Open console: curses in no-delay mode,
// with each poll refreshing the screen. Closed console: standard input,
// switched into single-key mode for the duration of each call unless
// keyboard-only mode holds it there already.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

#include "conio_private.h"
#include "keydecode.h"

static_assert(CONIO_KEY_DOWN == KEY_DOWN && CONIO_KEY_UP == KEY_UP && CONIO_KEY_LEFT == KEY_LEFT &&
              CONIO_KEY_RIGHT == KEY_RIGHT && CONIO_KEY_HOME == KEY_HOME &&
              CONIO_KEY_BACKSPACE == KEY_BACKSPACE && CONIO_KEY_F(1) == KEY_F(1) &&
              CONIO_KEY_DC == KEY_DC && CONIO_KEY_IC == KEY_IC && CONIO_KEY_NPAGE == KEY_NPAGE &&
              CONIO_KEY_PPAGE == KEY_PPAGE && CONIO_KEY_LL == KEY_LL && CONIO_KEY_END == KEY_END &&
              CONIO_KEY_MOUSE == KEY_MOUSE && CONIO_KEY_RESIZE == KEY_RESIZE && conio_no_input == ERR,
              "conio.h key codes are the curses key numbers");

// Saves stdin's modes in initial_stdin and applies the temporary single-key
// mode: no echo, no line editing, a read waits for one byte.
static void enter_temporary_mode(void)
{
    tcgetattr(fileno(stdin), &initial_stdin);
    new_settings = initial_stdin;
    conio_single_key_mode(&new_settings);
    tcsetattr(fileno(stdin), TCSANOW, &new_settings);
}

// A terminal that went away (its other side closed) never sends a key again;
// a program that polls it would spin for ever. The hang-up signal normally
// ends the program first; where it is ignored (nohup), end it here.
static void end_if_hung_up(void)
{
    if (!conio_input_was_tty)
        return;
    struct pollfd p = {fileno(stdin), POLLIN, 0};
    if (poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
        exit(EXIT_FAILURE);
}

// Every read of the open console goes through here, on the picture's pad:
// wgetch never refreshes a pad (so a read neither shows anything nor undoes
// the parking of the cursor), and curses' standard screen, which it would
// refresh, is never read from. Curses notices a change of the terminal's
// size inside wgetch or doupdate and reports it as KEY_RESIZE; the next
// conio_update then draws the whole picture afresh.
namespace conio_internal {
int conio_read_key(void)
{
    int c = wgetch(coniowin);
    if (c == ERR)
        end_if_hung_up();
    else if (c == KEY_RESIZE)
        conio_repaint_all = true;
    return c;
}
} // namespace conio_internal

static int waiting_bytes(void)
{
    int count = 0;
    if (ioctl(fileno(stdin), FIONREAD, &count) != 0)
        return 0;
    return count;
}

int kbhit(void)
{
    if (!conio_initialized) {
        int count;
        if (kbinitialized) {
            count = waiting_bytes();
        } else {
            enter_temporary_mode();
            count = waiting_bytes();
            tcsetattr(fileno(stdin), TCSANOW, &initial_stdin);
        }
        return count != 0;
    }
    conio_update();
    int c = conio_read_key();
    if (c == ERR || c == 255)
        return 0;
    if (c == KEY_MOUSE) {
        ungetch(c);
        mouse_nowait();
        return 0;
    }
    ungetch(c);
    return 1;
}

static int read_stdin(void *) { return fgetc(stdin); }
static int read_curses(void *) { return conio_read_key(); }
static void push_curses(void *, int value) { ungetch(value); }

// One poll of the open console's wait loop: ERR when no key was taken.
static int poll_once(void)
{
    conio_parked where{};
    if (!cursor_enabled)
        where = conio_park();
    conio_update();
    int c = conio_read_key();
    if (c == 255) {
        c = ERR;
    } else if (c == KEY_MOUSE) {
        ungetch(c);
        c = ERR;
        mouse_nowait();
    }
    if (!cursor_enabled)
        conio_unpark(where);
    conio_update();
    return c;
}

int cgetc(void)
{
    if (!conio_initialized) {
        int c;
        if (kbinitialized) {
            c = fgetc(stdin);
        } else {
            enter_temporary_mode();
            c = fgetc(stdin);
            tcsetattr(fileno(stdin), TCSAFLUSH, &initial_stdin);
        }
        return conio_decode_closed(c, read_stdin, nullptr);
    }
    int c;
    while ((c = poll_once()) == ERR) {
    }
    if (c == KEY_END)
        c = KEY_LL;
    if (c == CONIO_KEY_ESC)
        return conio_decode_open_escape(read_curses, push_curses, nullptr);
    return c;
}

void cungetc(int c)
{
    if (conio_initialized)
        ungetch(c);
}
