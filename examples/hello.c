/* hello.c: the console library in a nutshell. Build it against an installed
 * copy with:  cc hello.c $(pkg-config --cflags --libs conio)
 */
#include <conio.h>
#include <unistd.h>

int main(void)
{
    /* Only a terminal can be taken over; _conio_open also stays closed when
     * curses does not know the terminal type. */
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO))
        _conio_open();
    if (!conio_initialized) {
        cputs("Hello from conio (no terminal here: plain output)\n");
        return 0;
    }

    textcolor(CONIO_BLACK);
    clrscr();
    textcolor(CONIO_WHITE);
    cputsxy(20, 8, "+");
    chline(38);
    putch('+');
    cvlinexy(20, 9, 5);
    cvlinexy(59, 9, 5);
    cputsxy(20, 14, "+");
    chline(38);
    putch('+');

    textcolor(CONIO_YELLOW);
    cputsxy(32, 10, "Hello from conio");
    textcolor(CONIO_LIGHT_CYAN);
    revers(1);
    cputsxy(31, 12, " press any key ");
    revers(0);

    /* Poll once a frame; kbhit also brings the screen up to date. */
    while (!kbhit())
        waitvblank();
    cgetc();
    return 0; /* the exit hook gives the terminal back */
}
