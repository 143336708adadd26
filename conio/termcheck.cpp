// conio_checkterm: whether the terminal can be driven and its size, asked of
// the terminal description before anything is written to the terminal.
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <cstdlib>

#include "conio_private.h"

namespace conio_internal {

// Curses has to reach every row, upwards and downwards, and every column;
// these are the ways it takes, found by trying descriptions that lack the
// others. It never needs a move to the right: it writes over what the
// screen already shows.
bool conio_places_cursor(const conio_motion &m)
{
    bool absolute = m.cup || m.mrcup;
    bool up = absolute || m.vpa || m.cuu || m.cuu1 || m.home || m.clear;
    bool down = absolute || m.vpa || m.cud || m.cud1;
    bool back = absolute || m.hpa || m.cr || m.cub || m.cub1 || m.home;
    return up && down && back;
}

int conio_env_number(const char *s)
{
    if (s == nullptr || *s == '\0')
        return 0;
    char *end = nullptr;
    long v = std::strtol(s, &end, 10);
    if (*end != '\0' || v <= 0 || v > 0x7fff)
        return 0;
    return static_cast<int>(v);
}

int conio_pick_size(int env, int tty, int description)
{
    if (env > 0)
        return env;
    if (tty > 0)
        return tty;
    return description > 0 ? description : 0;
}

} // namespace conio_internal

namespace {

bool has_string(const char *name)
{
    const char *s = tigetstr(name);
    return s != nullptr && s != reinterpret_cast<const char *>(-1) && *s != '\0';
}

// The description's ways of moving the cursor (cur_term must be set up).
conio_motion motion_of_description()
{
    conio_motion m;
    m.cup = has_string("cup");
    m.mrcup = has_string("mrcup");
    m.vpa = has_string("vpa");
    m.hpa = has_string("hpa");
    m.cuu = has_string("cuu");
    m.cuu1 = has_string("cuu1");
    m.cud = has_string("cud");
    // A bare line feed reaches the terminal as carriage return and line
    // feed (the driver's output mapping), so curses cannot move down with it.
    const char *down1 = tigetstr("cud1");
    m.cud1 = has_string("cud1") && !(down1[0] == '\n' && down1[1] == '\0');
    m.home = has_string("home");
    m.clear = has_string("clear");
    m.cr = has_string("cr");
    m.cub = has_string("cub");
    m.cub1 = has_string("cub1");
    return m;
}

int check(int *cols, int *rows)
{
    bool out_tty = isatty(STDOUT_FILENO) != 0;
    struct winsize ws{};
    if (!out_tty || ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0)
        ws = winsize{};
    int env_cols = conio_env_number(getenv("COLUMNS"));
    int env_rows = conio_env_number(getenv("LINES"));
    *cols = conio_pick_size(env_cols, ws.ws_col, 0);
    *rows = conio_pick_size(env_rows, ws.ws_row, 0);

    if (!out_tty || !isatty(STDIN_FILENO))
        return CONIO_TERM_NOTTY;
    const char *term = getenv("TERM");
    if (term == nullptr || *term == '\0')
        return CONIO_TERM_UNSET;

    // setupterm makes its description the current one and sets LINES and
    // COLS: all three are put back, so that an open console, or the next
    // newterm, sees nothing of this.
    TERMINAL *before = cur_term;
    int lines_before = LINES, cols_before = COLS;
    int err = 0;
    int status = setupterm(term, STDOUT_FILENO, &err); // with err, it prints nothing
    // A hard-copy description fails, yet stays set up as the current one.
    TERMINAL *probe = cur_term != before ? cur_term : nullptr;
    bool places = false;
    if (status == OK) {
        *cols = conio_pick_size(env_cols, ws.ws_col, tigetnum("cols"));
        *rows = conio_pick_size(env_rows, ws.ws_row, tigetnum("lines"));
        places = conio_places_cursor(motion_of_description());
    }
    set_curterm(before);
    if (probe != nullptr)
        del_curterm(probe);
    LINES = lines_before;
    COLS = cols_before;
    if (status != OK)
        return err == 1 ? CONIO_TERM_NOCURSOR : CONIO_TERM_UNKNOWN; // 1: a hard-copy terminal
    return places ? CONIO_TERM_OK : CONIO_TERM_NOCURSOR;
}

} // namespace

int conio_checkterm(int *cols, int *rows)
{
    int c = 0, r = 0;
    int result = check(&c, &r);
    if (cols != nullptr)
        *cols = c;
    if (rows != nullptr)
        *rows = r;
    return result;
}
