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
 * Colours are the sixteen classic text-mode colours 0..15 (8..15 are 0..7
 * shown bold). Key codes are ints: 0..255 for characters, CONIO_KEY_* (curses
 * key numbers) for special keys, 13 for Enter.
 *
 * This header includes no curses header, so that curses' function-like
 * macros never reach a program that uses it.
 */
#ifndef CONIO_H
#define CONIO_H

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Console open and close ---- */

extern int conio_initialized; /* 1 while the console is open, else 0 */
extern int kbinitialized;     /* 1 while keyboard-only mode is on, else 0 */

void _conio_open(void);        /* take the terminal over; stays closed if curses cannot drive it */
void _conio_close(void);       /* give the terminal back as it was before _conio_open */
void _conio_open_kbonly(void); /* single-key input, no echo; output stays plain */
void _conio_close_kbonly(void);
void conio_update(void);       /* push what was drawn to the terminal (closed: flush stderr, stdout) */

/* The picture's full size: the 8-bit fields of conio_textinfo cannot hold
 * more than 255. Closed console: 80 x 25. */
void conio_screensize(int *cols, int *rows);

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

int putch(int c);
const char *cputs(const char *s);
int cputstr(const char *s);
void cprintf(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
void cclear(int n);
void chline(int n);
void cvline(int n);
void insline(void);
void clreol(void);
void clrscr(void);
void crect(int x, int y, int w, int h);

void gotoxy(int x, int y);
int wherex(void);
int wherey(void);
void window(int left, int top, int right, int bottom); /* only moves to (left, top) */
void gettextinfo(struct conio_textinfo *info);
int cursor(int on); /* 0: park the terminal cursor bottom-right during refreshes; returns previous */
void _setcursortype(int shape); /* does nothing */

const char *cputsxy(int x, int y, const char *s);
char cputcxy(int x, int y, char c);
void cclearxy(int x, int y, int n);
void cvlinexy(int x, int y, int n);

struct conio_savedwindow {
    int left, top, right, bottom;
};
struct conio_savedwindow *csavewindow(int left, int top, int right, int bottom); /* NULL when out of memory */
void crestorewindow(struct conio_savedwindow *w); /* releases the record; draws nothing */

/* ---- Colours and attributes ---- */

int textcolor(int colour);      /* returns the previous text colour */
int textbackground(int colour); /* returns the previous background colour */
int revers(int on);             /* bit 0 of on; returns the previous flag */
void textattr(unsigned int attrs);
void highvideo(void);
void lowvideo(void);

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

int kbhit(void);      /* 1 if a key is waiting; never waits */
int cgetc(void);      /* the next key, waiting for one; -1 at end of input (closed console) */
void cungetc(int c);  /* push a key back (open console only) */

/* ---- Mouse ---- */

void mouse_reset(void);  /* ask curses for every mouse event */
void mouse_wait(void);   /* does nothing */
void mouse_nowait(void); /* take at most one pending input value */
int mouse_getx(void);
int mouse_gety(void);
int mouse_getl(void);    /* 1 while the left button is held */
int mouse_getr(void);    /* 1 while the right button is held */

/* ---- Frame wait ---- */

void waitvblank(void); /* busy-waits until about 21 ms after the previous call returned */

/* ---- Screen wrapper ---- */

extern int _ScreenCols;        /* width last read */
extern int _ScreenRows;        /* height last read */
extern int _ScreenInitialized; /* 1 from screenInit until screenDeInit */

int ScreenCols(void);
int ScreenRows(void);
void screenInit(void);
void screenDeInit(void);
int screenSetSize(void);
void screenClear(void);
void screenCursorMODE(int shape);
void screenCursorLeft(void);
void screenCursorRight(void);
void screenCursorUp(void);
void screenCursorDown(void);
void screenBold(unsigned char on);
int screenPuts(const char *s);

#ifdef __cplusplus
}
#endif

#endif /* CONIO_H */
