// The one reading of wall-clock time in the console library; tests link a
// settable clock in its place.
#include <ctime>

#include "conio_private.h"

namespace conio_internal {
void conio_ftime(conio_timeb *t)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    t->time = static_cast<long>(now.tv_sec);
    t->millitm = static_cast<unsigned short>(now.tv_nsec / 1000000);
}
} // namespace conio_internal
