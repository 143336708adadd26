/* conio.h: a DOS-style text console over curses, usable from C and C++.
 *
 * Every call works whether the console is open or not. While it is open
 * (between _conio_open and _conio_close) output goes to the console's
 * picture and reaches the terminal at conio_update, which kbhit and cgetc call
 * on every poll. While it is closed, output is plain text on standard output
 * and keys are read from standard input through the terminal driver.
 *
 * The picture has the size of the largest terminal seen since the open and
 * never shrinks; gettextinfo, conio_screensize, ScreenCols and ScreenRows
 * report its size. A smaller terminal shows its top-left part, and once the
 * terminal is large enough again conio_update shows all of it again. Each
 * change of size also reaches kbhit and cgetc as CONIO_KEY_RESIZE.
 *
 * Positions are (column, row), both counted from 0 at the top-left cell.
 * Colours are the sixteen classic text-mode colours 0..15, CONIO_BLACK to
 * CONIO_WHITE (8..15 are 0..7 shown bold); on a terminal without colour (or
 * with fewer than 64 colour pairs) reverse video is the terminal's own
 * reverse attribute. Key codes are ints: 0..255 for characters, CONIO_KEY_*
 * (curses key numbers) for special keys, 13 for Enter.
 *
 * conio_checkterm answers before the console is opened, from the terminal
 * description alone and writing nothing: whether there is a terminal, whether
 * TERM names a known type that can place the cursor, and the terminal's size,
 * so that a program can refuse with its own message and leave the terminal
 * untouched.
 *
 * This header includes no curses header, so that curses' function-like
 * macros never reach a program that uses it.
 */
#ifndef CONIO_H
#define CONIO_H

#include "conio_version.h"

/* The names a program may use are the only ones the library exports. */
#if defined(__GNUC__)
#define CONIO_API __attribute__((visibility("default")))
#else
#define CONIO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Version ---- */

/* The version of the library that is loaded, which may differ from the
 * header's CONIO_VERSION_* a program was compiled with: its numbers in
 * *major, *minor and *patch (each pointer may be NULL), its text as the result. */
CONIO_API const char *conio_version(int *major, int *minor, int *patch);

/* ---- Before opening ---- */

#define CONIO_TERM_OK 0       /* the terminal can be driven */
#define CONIO_TERM_NOTTY 1    /* standard input or output is not a terminal */
#define CONIO_TERM_UNSET 2    /* TERM is not set */
#define CONIO_TERM_UNKNOWN 3  /* no terminal description for TERM */
#define CONIO_TERM_NOCURSOR 4 /* the terminal cannot place the cursor */
/* Tells, without writing anything to the terminal or changing its modes,
 * whether _conio_open can drive the terminal on standard input and output,
 * and its size in *cols and *rows (0 when unknown; either pointer may be NULL). */
CONIO_API int conio_checkterm(int *cols, int *rows);

/* ---- Console open and close ---- */

CONIO_API extern int conio_initialized; /* 1 while the console is open, else 0 */
CONIO_API extern int kbinitialized;     /* 1 while keyboard-only mode is on, else 0 */

CONIO_API void _conio_open(void);        /* take the terminal over; stays closed if curses cannot drive it */
CONIO_API void _conio_close(void);       /* give the terminal back as it was before _conio_open */
CONIO_API void _conio_open_kbonly(void); /* single-key input, no echo; output stays plain */
CONIO_API void _conio_close_kbonly(void);
CONIO_API void conio_update(void);       /* push what was drawn to the terminal (closed: flush stderr, stdout) */

/* The picture's full size: the 8-bit fields of conio_textinfo cannot hold
 * more than 255. Closed console: 80 x 25. */
CONIO_API void conio_screensize(int *cols, int *rows);

/* ---- Text output and cursor ---- */

struct conio_textinfo {
    unsigned char left_col;
    unsigned char top_row;
    unsigned char right_col;  /* window width */
    unsigned char bottom_row; /* window height */
    unsigned char cur_attr;   /* current colour-pair number */
    unsigned char start_attr; /* colour-pair number in force at open */
    unsigned char video_mode;
    unsigned char height;     /* window height, low 8 bits */
    unsigned char width;      /* window width, low 8 bits */
    unsigned char cursor_col;
    unsigned char cursor_row;
};

CONIO_API int putch(int c);
CONIO_API const char *cputs(const char *s);
CONIO_API int cputstr(const char *s);
CONIO_API void cprintf(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
CONIO_API void cclear(int n);
CONIO_API void chline(int n);
CONIO_API void cvline(int n);
CONIO_API void insline(void);
CONIO_API void clreol(void);
CONIO_API void clrscr(void);
CONIO_API void crect(int x, int y, int w, int h);

CONIO_API void gotoxy(int x, int y);
CONIO_API int wherex(void);
CONIO_API int wherey(void);
CONIO_API void window(int left, int top, int right, int bottom); /* only moves to (left, top) */
CONIO_API void gettextinfo(struct conio_textinfo *info);
CONIO_API int cursor(int on); /* 0: park the terminal cursor bottom-right during refreshes; returns previous */
CONIO_API void _setcursortype(int shape); /* does nothing */

CONIO_API const char *cputsxy(int x, int y, const char *s);
CONIO_API char cputcxy(int x, int y, char c);
CONIO_API void cclearxy(int x, int y, int n);
CONIO_API void cvlinexy(int x, int y, int n);

struct conio_savedwindow {
    int left, top, right, bottom;
};
CONIO_API struct conio_savedwindow *csavewindow(int left, int top, int right, int bottom); /* NULL when out of memory */
CONIO_API void crestorewindow(struct conio_savedwindow *w); /* releases the record; draws nothing */

/* ---- Colours and attributes ---- */

/* The colour numbers of textcolor and textbackground, in the order of the
 * classic text mode. As a text colour 8..15 is 0..7 in bold; as a
 * background it shows as the colour 8 below it. */
#define CONIO_BLACK 0
#define CONIO_BLUE 1
#define CONIO_GREEN 2
#define CONIO_CYAN 3
#define CONIO_RED 4
#define CONIO_MAGENTA 5
#define CONIO_BROWN 6
#define CONIO_LIGHT_GREY 7
#define CONIO_DARK_GREY 8
#define CONIO_LIGHT_BLUE 9
#define CONIO_LIGHT_GREEN 10
#define CONIO_LIGHT_CYAN 11
#define CONIO_LIGHT_RED 12
#define CONIO_LIGHT_MAGENTA 13
#define CONIO_YELLOW 14
#define CONIO_WHITE 15

CONIO_API int textcolor(int colour);      /* returns the previous text colour */
CONIO_API int textbackground(int colour); /* returns the previous background colour */
CONIO_API int revers(int on);             /* bit 0 of on; returns the previous flag */
CONIO_API void textattr(unsigned int attrs);
CONIO_API void highvideo(void);
CONIO_API void lowvideo(void);

/* ---- Keyboard ---- */

/* Special key codes: the curses key numbers. */
#define CONIO_KEY_DOWN 258
#define CONIO_KEY_UP 259
#define CONIO_KEY_LEFT 260
#define CONIO_KEY_RIGHT 261
#define CONIO_KEY_HOME 262
#define CONIO_KEY_BACKSPACE 263
#define CONIO_KEY_F(n) (264 + (n))
#define CONIO_KEY_DC 330
#define CONIO_KEY_IC 331
#define CONIO_KEY_NPAGE 338
#define CONIO_KEY_PPAGE 339
#define CONIO_KEY_LL 347 /* End */
#define CONIO_KEY_END 360 /* never returned: cgetc turns it into CONIO_KEY_LL */
#define CONIO_KEY_MOUSE 409
#define CONIO_KEY_RESIZE 410 /* the terminal changed size; not a key press */
#define CONIO_KEY_ENTER 13
#define CONIO_KEY_ESC 27

CONIO_API int kbhit(void);      /* 1 if a key is waiting; never waits */
CONIO_API int cgetc(void);      /* the next key, waiting for one; -1 at end of input (closed console) */
CONIO_API void cungetc(int c);  /* push a key back (open console only) */

/* ---- Mouse ---- */

CONIO_API void mouse_reset(void);  /* ask curses for every mouse event */
CONIO_API void mouse_wait(void);   /* does nothing */
CONIO_API void mouse_nowait(void); /* take at most one pending input value */
CONIO_API int mouse_getx(void);
CONIO_API int mouse_gety(void);
CONIO_API int mouse_getl(void);    /* 1 while the left button is held */
CONIO_API int mouse_getr(void);    /* 1 while the right button is held */

/* ---- Frame wait ---- */

CONIO_API void waitvblank(void); /* busy-waits until about 21 ms after the previous call returned */

/* ---- Screen wrapper ---- */

CONIO_API extern int _ScreenCols;        /* width last read */
CONIO_API extern int _ScreenRows;        /* height last read */
CONIO_API extern int _ScreenInitialized; /* 1 from screenInit until screenDeInit */

CONIO_API int ScreenCols(void);
CONIO_API int ScreenRows(void);
CONIO_API void screenInit(void);
CONIO_API void screenDeInit(void);
CONIO_API int screenSetSize(void);
CONIO_API void screenClear(void);
CONIO_API void screenCursorMODE(int shape);
CONIO_API void screenCursorLeft(void);
CONIO_API void screenCursorRight(void);
CONIO_API void screenCursorUp(void);
CONIO_API void screenCursorDown(void);
CONIO_API void screenBold(unsigned char on);
CONIO_API int screenPuts(const char *s);

#ifdef __cplusplus
}
#endif

#endif /* CONIO_H */
