// One game: the eight strips set up, a waiting phase until somebody joins,
// a playing phase until everybody is out, then the hall of fame.
#include "conio.h"
#include "game.h"

// One frame: hand out the key, step the players, advance the clock, wait.
// Returns how many players are out after their steps.
static int frame()
{
    poll_controller();
    int out = 0;
    for (player &p : pf)
        out += ingame_doplr(p);
    ticks_do();
    waitvblank();
    return out;
}

void ingame()
{
    clrscr();
    for (std::uint8_t i = 0; i < PLAYERS; i++) {
        pf[i].scrx = static_cast<std::uint8_t>(STRIP_WIDTH * i);
        init_pf(i);
    }
    while (frame() == PLAYERS) {
    }
    while (frame() != PLAYERS) {
    }
    showhiscores();
}
