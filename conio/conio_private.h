// State shared inside the console library: the curses screen, the saved
// terminal modes, the colour state, and the hooks that tests reset.
#ifndef CONIO_PRIVATE_H
#define CONIO_PRIVATE_H

#include <curses.h>
#include <termios.h>

#include <cstdint>

#include "conio.h"

// Everything here is the library's own: inside this namespace its names
// cannot meet those of a program that links the library.
namespace conio_internal {

// ---- console.cpp ----
extern SCREEN *conioscr;         // the screen made by newterm at open; deleted at close
extern WINDOW *coniowin;         // the picture, a pad of the largest size the terminal has had since open: all output goes here
extern struct termios initial_stdin;   // stdin modes before open; also the save slot of the closed kbhit/cgetc
extern struct termios initial_stdout;  // stdout modes before open
extern struct termios initial_kbstdin; // stdin modes when keyboard-only mode was switched on
extern struct termios initial_kbstdout;
extern struct termios new_kbstdin;     // stdin modes applied in keyboard-only mode
extern struct termios new_settings;    // temporary input modes of the closed kbhit/cgetc
extern std::uint32_t initial_attrs;    // the standard screen's attribute word right after open
extern std::int16_t initial_colors;    // the colour-pair number in initial_attrs (its bits 8..15)
extern int cursor_enabled;             // 0: park the cursor bottom-right while refreshing
extern int conio_input_was_tty;        // 1 when standard input was a terminal at open
extern bool conio_repaint_all;         // true: the next conio_update clears the terminal and draws the whole picture

// The output position, saved while the cursor is parked (cursor off) for a
// refresh in the bottom-right cell of the part of the picture that the
// terminal shows: the picture's own bottom-right cell unless the terminal
// is smaller.
struct conio_parked {
    int y, x;
};
conio_parked conio_park(void);
void conio_unpark(conio_parked where);

// The columns written since the picture was last shown, row by row, so
// that conio_update compares only those with what the terminal shows (curses
// compares every cell it is given of a pad). Every write to the picture
// notes the position where it began (conio_here) and calls conio_wrote after
// it. For the first conio_span_rows rows: the columns [lo, hi) written since
// the row was last shown; lo >= hi: none noted.
constexpr int conio_span_rows = 256;
extern int conio_span_lo[conio_span_rows]; // 0 .. the picture's width, or more: none
extern int conio_span_hi[conio_span_rows]; // 0 .. the picture's width + 1
extern bool conio_any_row_whole;           // true: every row written since is shown whole
struct conio_pos {
    int y, x;
};
void conio_wrote_far(conio_pos from, conio_pos to);
void conio_wrote_anywhere(void); // every row written since is shown whole

inline conio_pos conio_here(void) { return {getcury(coniowin), getcurx(coniowin)}; }

// The common case inline: the write stayed on its row, not the bottom one
// (where it may have scrolled). One cell more on either side covers a wide
// character whose other half the write replaced.
inline void conio_wrote(conio_pos from)
{
    conio_pos to = conio_here();
    if (to.y == from.y && to.x > from.x && to.y < conio_span_rows && to.y < getmaxy(coniowin) - 1) {
        int lo = from.x > 0 ? from.x - 1 : 0;
        if (lo < conio_span_lo[to.y])
            conio_span_lo[to.y] = lo;
        if (to.x + 1 > conio_span_hi[to.y])
            conio_span_hi[to.y] = to.x + 1;
        return;
    }
    conio_wrote_far(from, to);
}

// No echo, no line editing, a read waits for one byte (VMIN 1, VTIME 0).
void conio_single_key_mode(struct termios *t);

// Milliseconds the curses input waits for the rest of an escape sequence:
// less than one 21 ms frame, so a lone Escape never costs a frame.
constexpr int conio_escdelay_ms = 20;

// ---- colors.cpp ----
extern int __FOREGROUND; // text colour as stored, 0..15 meant (only the low bits are used)
extern int __BACKGROUND; // background colour as stored
extern int __REVERS;     // 1 while reverse video is on

// Curses colour number for each console colour index 0..15, as passed to init_pair.
extern const short pair_colors[16];

// Pair layout for a given COLOR_PAIRS: how many rows/columns of pairs are defined.
struct conio_pairlayout {
    int rows;  // background indexes defined: 0 (no pairs), 8 or 16
    int width; // W: pair number = row * W + column
};
conio_pairlayout conio_layout_for(int color_pairs);

// The colour-pair number, bold and reverse flags that updatecols selects for
// a colour state in a layout. The reverse attribute is used only in the
// layout without pairs, where the swap of colours alone would show nothing.
struct conio_pairchoice {
    int pair;
    bool bold;
    bool reverse;
};
conio_pairchoice conio_choose_pair(int foreground, int background, int reverse, conio_pairlayout layout);

// Called by _conio_open on every open: start_color and the pairs when the
// terminal has colour, and in any case the layout (W) that attributes use.
void conio_setup_colors(void);
int conio_pair_width(void); // W of the layout set up at the last open (8 before any)

// ---- termcheck.cpp ----
// The ways a terminal description offers to move the cursor: each true when
// the description has that capability (cud1: one other than a bare line feed).
struct conio_motion {
    bool cup = false, mrcup = false;  // to a row and column
    bool vpa = false, hpa = false;    // to a row; to a column
    bool cuu = false, cuu1 = false;   // up
    bool cud = false, cud1 = false;   // down
    bool home = false, clear = false; // to the top-left cell (clear: clearing the screen)
    bool cr = false, cub = false, cub1 = false; // to the left
};
// Whether curses can place the cursor anywhere with these capabilities.
bool conio_places_cursor(const conio_motion &m);
// A LINES or COLUMNS value from the environment: a positive whole number, else 0.
int conio_env_number(const char *s);
// One dimension as curses takes it: the environment's, else the terminal's
// own (TIOCGWINSZ), else the description's; 0 when none is positive.
int conio_pick_size(int env, int tty, int description);

// ---- keyboard.cpp ----
// One no-delay wgetch on the picture's pad; a KEY_RESIZE read asks for a
// whole repaint. Ends the program when the terminal has gone away.
int conio_read_key(void);

// ---- mouse.cpp ----
extern MEVENT mevent; // the last event getmouse filled in

// ---- waitvblank.cpp / wallclock.cpp ----
// The time record of the frame wait: whole seconds and a millisecond field.
struct conio_timeb {
    long time;
    unsigned short millitm; // 0..999
};
void conio_ftime(conio_timeb *t); // the one reading of wall-clock time
void _conio_waitvblank_reset(void); // tests: both records back to zero

} // namespace conio_internal

using namespace conio_internal;

#endif
