// Program entry: checks, before touching it, that the terminal can be played
// on, opens the console and runs the main menu loop on the title screen.
#include <cstdio>
#include <cstdlib>

#include "conio.h"
#include "game.h"

constexpr int NEEDED_COLS = 80;
constexpr int NEEDED_ROWS = 25;

// One line on standard error for each terminal the game cannot run on; the
// terminal itself is not touched.
static int refuse(int check)
{
    const char *term = getenv("TERM");
    switch (check) {
    case CONIO_TERM_NOTTY:
        fprintf(stderr, "vorkanz: standard input and output must be a terminal; run it in a terminal window, "
                        "without pipes or redirection\n");
        break;
    case CONIO_TERM_UNSET:
        fprintf(stderr, "vorkanz: TERM is not set; set it to your terminal's type, for example TERM=xterm\n");
        break;
    case CONIO_TERM_UNKNOWN:
        fprintf(stderr, "vorkanz: unknown terminal type \"%s\"; set TERM to your terminal's type, "
                        "for example TERM=xterm\n", term);
        break;
    case CONIO_TERM_NOCURSOR:
        fprintf(stderr, "vorkanz: the terminal type \"%s\" cannot place the cursor; set TERM to your terminal's "
                        "type, for example TERM=xterm\n", term);
        break;
    }
    return 1;
}

int main()
{
    int cols = 0, rows = 0;
    int check = conio_checkterm(&cols, &rows);
    if (check != CONIO_TERM_OK)
        return refuse(check);
    if (cols < NEEDED_COLS || rows < NEEDED_ROWS) {
        fprintf(stderr, "vorkanz: needs a terminal of at least %dx%d, this one is %dx%d; make the window larger\n",
                NEEDED_COLS, NEEDED_ROWS, cols, rows);
        return 1;
    }
    _conio_open();
    if (!conio_initialized) // the check said yes, yet curses could not take the terminal over
        return refuse(CONIO_TERM_UNKNOWN);

    textcolor(0);
    clrscr();
    inithiscore();
    ticks_reset();
    for (;;) {
        switch (title()) {
        case ' ':
            ingame();
            break;
        case 'h':
            showhiscores();
            break;
        case 'q':
            return 0; // the exit hook gives the terminal back
        }
    }
}
