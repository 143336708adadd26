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

// The colour-pair number and bold flag that updatecols selects for a colour state.
struct conio_pairchoice {
    int pair;
    bool bold;
};
conio_pairchoice conio_choose_pair(int foreground, int background, int reverse, int width);

void conio_setup_pairs(void); // called by _conio_open after start_color
int conio_pair_width(void);   // W of the layout set up at the last open (8 before any)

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
