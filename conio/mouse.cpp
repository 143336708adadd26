// Mouse state: the position of the last curses mouse event and whether the
// left and right buttons are held. Fed by mouse_nowait, which the keyboard
// functions call for every KEY_MOUSE they meet.
#include "conio_private.h"

namespace conio_internal {
MEVENT mevent; // the last event getmouse filled in
}
static int _mousex = 0; // column of the last event taken
static int _mousey = 0; // row of the last event taken
static int _mousel = 0; // 1 while the left button is held
static int _mouser = 0; // 1 while the right button is held

void mouse_reset(void) { mousemask(ALL_MOUSE_EVENTS | REPORT_MOUSE_POSITION, nullptr); }

void mouse_wait(void) {}

void mouse_nowait(void)
{
    if (!conio_initialized)
        return;
    int c = conio_read_key();
    if (c == ERR)
        return;
    if (c != KEY_MOUSE) {
        ungetch(c);
        return;
    }
    if (getmouse(&mevent) != OK)
        return;
    _mousex = mevent.x;
    _mousey = mevent.y;
    if (mevent.bstate & BUTTON1_PRESSED)
        _mousel = 1;
    else if (mevent.bstate & BUTTON1_RELEASED)
        _mousel = 0;
    if (mevent.bstate & BUTTON3_PRESSED)
        _mouser = 1;
    else if (mevent.bstate & BUTTON3_RELEASED)
        _mouser = 0;
}

int mouse_getx(void)
{
    mouse_nowait();
    return _mousex;
}

int mouse_gety(void)
{
    mouse_nowait();
    return _mousey;
}

int mouse_getl(void)
{
    mouse_nowait();
    return _mousel;
}

int mouse_getr(void)
{
    mouse_nowait();
    return _mouser;
}
