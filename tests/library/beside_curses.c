/* A C program that includes conio.h together with the curses headers, in
 * either order (CONIO_FIRST): no name of conio.h, its colours among them,
 * meets one of curses', and each side keeps its own numbers. */
#ifdef CONIO_FIRST
#include <conio.h>
#include <curses.h>
#include <term.h>
#else
#include <curses.h>
#include <term.h>
#include <conio.h>
#endif

int main(void)
{
    /* The same colours under both names, numbered each in its own order. */
    int conio_colours = CONIO_BLACK == 0 && CONIO_BLUE == 1 && CONIO_RED == 4 && CONIO_BROWN == 6 &&
                        CONIO_LIGHT_GREY == 7 && CONIO_YELLOW == 14 && CONIO_WHITE == 15;
    int curses_colours = COLOR_BLACK == 0 && COLOR_RED == 1 && COLOR_BLUE == 4 && COLOR_YELLOW == 3 &&
                         COLOR_WHITE == 7;
    textcolor(CONIO_LIGHT_CYAN);
    cputs("beside curses: built\n");
    return conio_colours && curses_colours && textcolor(CONIO_LIGHT_GREY) == CONIO_LIGHT_CYAN ? 0 : 1;
}
