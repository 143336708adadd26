// Colours and attributes: the colour pairs defined at open, the colour state
// (__FOREGROUND, __BACKGROUND, __REVERS) and the window attribute formed
// from it. Reverse video is made by swapping the colours' roles in the
// choice of pair; only where no pairs are defined (a terminal without colour,
// or with fewer than 64 pairs) does it also take the terminal's own reverse
// attribute, since a swap of pairs shows nothing there.
#include "conio_private.h"

namespace conio_internal {
int __FOREGROUND = 7;
int __BACKGROUND = 0;
int __REVERS = 0;

const short pair_colors[16] = {0, 4, 2, 6, 1, 5, 3, 7, 7, 4, 2, 6, 1, 5, 3, 7};

static conio_pairlayout layout = {0, 8}; // set up at the last open; none before any

conio_pairlayout conio_layout_for(int color_pairs)
{
    if (color_pairs >= 256)
        return {16, 16};
    if (color_pairs >= 64)
        return {8, 8};
    return {0, 8};
}

conio_pairchoice conio_choose_pair(int foreground, int background, int reverse, conio_pairlayout in)
{
    int row = reverse ? (foreground & 7) : (background & 7);
    int column = reverse ? (background & 15) : (foreground & 15);
    bool bold = false;
    if (column >= 8) {
        column -= 8;
        bold = true;
    }
    return {row * in.width + column, bold, reverse != 0 && in.rows == 0};
}

void conio_setup_colors(void)
{
    int pairs = 0; // no colour: the layout without pairs
    if (has_colors()) {
        start_color();
        pairs = COLOR_PAIRS;
    }
    layout = conio_layout_for(pairs);
    for (int b = 0; b < layout.rows; b++)
        for (int f = 0; f < layout.rows; f++)
            init_pair(static_cast<short>(b * layout.width + f), pair_colors[f], pair_colors[b]);
}

int conio_pair_width(void) { return layout.width; }
} // namespace conio_internal

static void updatecols(void)
{
    if (!conio_initialized)
        return;
    conio_pairchoice choice = conio_choose_pair(__FOREGROUND, __BACKGROUND, __REVERS, layout);
    chtype attrs = COLOR_PAIR(choice.pair);
    attrs |= (choice.bold ? A_BOLD : A_NORMAL) | (choice.reverse ? A_REVERSE : A_NORMAL);
    wattrset(coniowin, static_cast<int>(attrs));
}

int textcolor(int colour)
{
    int previous = __FOREGROUND;
    __FOREGROUND = colour;
    updatecols();
    return previous;
}

int textbackground(int colour)
{
    int previous = __BACKGROUND;
    __BACKGROUND = colour;
    updatecols();
    return previous;
}

int revers(int on)
{
    int previous = __REVERS;
    __REVERS = on & 1;
    updatecols();
    return previous;
}

// The pair of the stored colours as they stand: no reverse, no reduction.
static chtype stored_pair(void) { return COLOR_PAIR(__BACKGROUND * layout.width + __FOREGROUND); }

void textattr(unsigned int attrs)
{
    if (!conio_initialized)
        return;
    wattrset(coniowin, static_cast<int>(stored_pair() | attrs));
}

void highvideo(void)
{
    if (!conio_initialized)
        return;
    wattrset(coniowin, static_cast<int>(stored_pair() | A_BOLD));
}

void lowvideo(void)
{
    if (!conio_initialized)
        return;
    wattr_off(coniowin, A_BOLD, nullptr);
}
