// The game clock: ticks grows by 256 for every whole 20001 units of
// processor time that one clock step measures; ticks_do runs once a frame.
#include "game.h"

std::int32_t ticks = 0;
std::uint32_t lclk = 0;

void ticks_reset() { ticks = 0; }

void ticks_do()
{
    std::uint32_t now = cpuclock_read();
    // Processor time only grows, so the difference of two wrapping 32-bit
    // readings is taken unsigned: a wrap of the reading between two steps
    // still gives the true time, and so does a gap of 2^31 units or more
    // (36 minutes on the title screen), which as a signed value would
    // turn the clock back.
    std::uint32_t elapsed = now - lclk;
    lclk = now;
    std::uint32_t steps = elapsed / 20001; // the remainder is dropped
    ticks = static_cast<std::int32_t>(static_cast<std::uint32_t>(ticks) + 256u * steps);
}

std::int32_t ticks_get() { return ticks; }
