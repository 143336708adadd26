/* sketch.c: a frame loop on the console library: colours, the arrow keys,
 * the mouse and the frame wait. Arrows move the pen, space paints under
 * it, c takes the next colour, the left mouse button paints where it is
 * held and the right one rubs out, q ends. Build it with:
 *     cc sketch.c $(pkg-config --cflags --libs conio)
 */
#include <conio.h>
#include <stdio.h>

enum { MIN_COLS = 60, MIN_ROWS = 12 };

static int cols, rows;            /* the picture's size, read at the start */
static int penx, peny;            /* the pen's cell: 0..cols-1, 1..rows-1 (row 0 is the help line) */
static int colour = CONIO_YELLOW; /* the paint's colour, CONIO_BLUE..CONIO_WHITE */

/* The help line, with the colour in use shown in itself. */
static void draw_help(void)
{
    textbackground(CONIO_BLACK);
    textcolor(CONIO_LIGHT_GREY);
    cputsxy(0, 0, "arrows, space: paint  c: colour  mouse  q: quit  ");
    textcolor(colour);
    cprintf("colour %2d", colour);
}

/* One cell of the sketch: a block in the colour in use, or a blank. */
static void paint(int x, int y, int on)
{
    if (x < 0 || x >= cols || y < 1 || y >= rows)
        return;
    textcolor(colour);
    cputcxy(x, y, on ? '#' : ' ');
}

static int handle_key(int key)
{
    switch (key) {
    case CONIO_KEY_LEFT:
        if (penx > 0)
            penx--;
        break;
    case CONIO_KEY_RIGHT:
        if (penx < cols - 1)
            penx++;
        break;
    case CONIO_KEY_UP:
        if (peny > 1)
            peny--;
        break;
    case CONIO_KEY_DOWN:
        if (peny < rows - 1)
            peny++;
        break;
    case ' ':
        paint(penx, peny, 1);
        break;
    case 'c':
        colour = colour % CONIO_WHITE + 1; /* blue again after white: black would not show on black */
        draw_help();
        break;
    case 'q': /* not Escape: a lone ESC also begins what some terminals send for a key */
        return 0;
    default: /* CONIO_KEY_RESIZE among them: the library keeps the picture */
        break;
    }
    return 1;
}

int main(void)
{
    int major, minor, c, r, running = 1;

    /* The library loaded may be another build than the header: before 1.0
     * each minor number may change the interface. */
    conio_version(&major, &minor, NULL);
    if (major != CONIO_VERSION_MAJOR || (major == 0 && minor != CONIO_VERSION_MINOR)) {
        fprintf(stderr, "sketch: built for conio %s, but conio %s is loaded\n", CONIO_VERSION_STRING,
                conio_version(NULL, NULL, NULL));
        return 1;
    }
    /* Refuse before anything is written, while the terminal is as it was. */
    if (conio_checkterm(&c, &r) != CONIO_TERM_OK || c < MIN_COLS || r < MIN_ROWS) {
        fprintf(stderr, "sketch: needs a terminal of at least %dx%d\n", MIN_COLS, MIN_ROWS);
        return 1;
    }

    _conio_open();
    mouse_reset();
    textcolor(CONIO_BLACK); /* black on black: the terminal's own background */
    clrscr();
    conio_screensize(&cols, &rows);
    penx = cols / 2;
    peny = rows / 2;
    draw_help();

    while (running) {
        /* kbhit shows what the last frame drew; cgetc only when a key waits */
        if (kbhit())
            running = handle_key(cgetc());
        /* The keyboard calls handed the mouse events to the mouse state, and
         * each getter takes one more event if one has come in since: the
         * buttons first, then the place, so that the place is never older
         * than the buttons it is painted with. */
        int left = mouse_getl(), right = mouse_getr();
        int mx = mouse_getx(), my = mouse_gety();
        if (left)
            paint(mx, my, 1);
        else if (right)
            paint(mx, my, 0);
        gotoxy(penx, peny); /* the terminal's cursor shows the pen */
        waitvblank();
    }
    return 0; /* the exit hook gives the terminal back */
}
