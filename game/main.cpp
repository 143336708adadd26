// Program entry: checks that there is a terminal to play on, opens the
// console and runs the main menu loop on the title screen.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "conio.h"
#include "game.h"

constexpr int NEEDED_COLS = 80;
constexpr int NEEDED_ROWS = 25;

int main()
{
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        fprintf(stderr, "vorkanz: standard input and output must be a terminal; run it in a terminal window, "
                        "without pipes or redirection\n");
        return 1;
    }
    _conio_open();
    if (!conio_initialized) {
        const char *term = getenv("TERM");
        if (term == nullptr || *term == '\0')
            fprintf(stderr, "vorkanz: TERM is not set; set it to your terminal's type, for example TERM=xterm\n");
        else
            fprintf(stderr, "vorkanz: unknown terminal type \"%s\"; set TERM to your terminal's type, "
                            "for example TERM=xterm\n", term);
        return 1;
    }
    int cols, rows;
    conio_screensize(&cols, &rows);
    if (cols < NEEDED_COLS || rows < NEEDED_ROWS) {
        _conio_close();
        fprintf(stderr, "vorkanz: needs a terminal of at least %dx%d, this one is %dx%d; make the window larger\n",
                NEEDED_COLS, NEEDED_ROWS, cols, rows);
        return 1;
    }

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
