/* A C program with globals of its own under names that the console library
 * uses inside: it must link against the library and run. */
#include <conio.h>

int coniowin, conioscr, cursor_enabled, new_settings, initial_stdin, initial_stdout;
int initial_kbstdin, initial_kbstdout, new_kbstdin, initial_attrs, initial_colors;
int pair_colors, mevent, __FOREGROUND, __BACKGROUND, __REVERS, conio_input_was_tty;
int conio_read_key, conio_park, conio_unpark, conio_ftime, pair_width, lasttime, thistime;

int main(void)
{
    coniowin = 1;
    textcolor(3); /* the library's own colour state, not the __FOREGROUND above */
    cputs("clash: linked\n");
    conio_update();
    return coniowin == 1 && __FOREGROUND == 0 && textcolor(7) == 3 ? 0 : 1;
}
