/* A processor clock that a screen test sets from outside the program:
 * preloaded into the real game (LD_PRELOAD), it replaces the C library's
 * clock() with the number written in the file that VORKANZ_TEST_CLOCK names,
 * read afresh at every call. Without the variable, or while the file cannot
 * be read, clock() returns 0: the game clock stands still and no piece falls
 * by itself, so that a screen is a function of the keys typed alone. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

clock_t clock(void)
{
    const char *path = getenv("VORKANZ_TEST_CLOCK");
    if (path == NULL)
        return 0;
    FILE *f = fopen(path, "r");
    if (f == NULL)
        return 0;
    unsigned long long value = 0;
    if (fscanf(f, "%llu", &value) != 1)
        value = 0;
    fclose(f);
    return (clock_t)value;
}
