// The one reading of processor time in the game; tests link a settable clock
// in its place.
#include <ctime>

#include "game.h"

std::uint32_t cpuclock_read() { return static_cast<std::uint32_t>(clock()); }
