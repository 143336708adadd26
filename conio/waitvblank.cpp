// The frame wait: a busy poll of the wall clock's millisecond field until it
// is more than 20 above the one recorded when the previous wait ended, or
// below it (a new second has begun). 48 frames a second: 47 of 21 ms and one
// cut short at the second boundary.
#include <cstdint>

#include "conio_private.h"

static conio_timeb lasttime; // read just after the previous wait ended
static conio_timeb thistime; // the latest reading inside the wait

void waitvblank(void)
{
    do {
        conio_ftime(&thistime);
        // Unsigned: a field below the recorded one wraps to a huge difference.
    } while (static_cast<std::uint32_t>(thistime.millitm - lasttime.millitm) <= 20u);
    conio_ftime(&lasttime);
}

namespace conio_internal {
void _conio_waitvblank_reset(void)
{
    lasttime = conio_timeb{};
    thistime = conio_timeb{};
}
} // namespace conio_internal
