// The screen wrapper: mixed-case calls over the console (sizes, open and
// close with bookkeeping, relative cursor moves, bold, strings).
#include <cstdlib>

#include "conio.h"

int _ScreenCols = 0;
int _ScreenRows = 0;
int _ScreenInitialized = 0;

int ScreenCols(void)
{
    if (!conio_initialized)
        return 80;
    conio_textinfo info;
    gettextinfo(&info);
    _ScreenCols = info.width;
    return _ScreenCols;
}

int ScreenRows(void)
{
    if (!conio_initialized)
        return 25;
    conio_textinfo info;
    gettextinfo(&info);
    _ScreenRows = info.height;
    return _ScreenRows;
}

void screenInit(void)
{
    _conio_open();
    conio_textinfo info;
    gettextinfo(&info);
    _ScreenRows = info.height;
    _ScreenCols = info.width;
    // Registered after _conio_open's hook, so it runs before it at exit.
    atexit(screenDeInit);
    _ScreenInitialized = 1;
}

void screenDeInit(void)
{
    if (!_ScreenInitialized)
        return;
    cursor(1);
    _conio_close();
    _ScreenInitialized = 0;
}

int screenSetSize(void) { return 1; }

void screenClear(void)
{
    clrscr();
    gotoxy(0, 0);
}

void screenCursorMODE(int shape) { _setcursortype(shape); }

void screenCursorLeft(void)
{
    if (_ScreenInitialized == 1)
        gotoxy(wherex() - 1, wherey());
    else
        putch(8);
}

void screenCursorRight(void) { gotoxy(wherex() + 1, wherey()); }
void screenCursorUp(void) { gotoxy(wherex(), wherey() - 1); }
void screenCursorDown(void) { gotoxy(wherex(), wherey() + 1); }

void screenBold(unsigned char on)
{
    if (on == 1)
        highvideo();
    else
        lowvideo();
}

int screenPuts(const char *s) { return cputstr(s); }
