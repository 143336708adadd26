// The fake wall clock of the frame wait.
#include "fake_wallclock.h"

#include <cstdio>
#include <cstdlib>

#include "conio_private.h"

static int now_ms = 0;   // the next reading's millisecond field, 0..999
static int step_ms = 1;  // added after each reading, mod 1000
static int readings = 0; // since the last set, up to the limit
static void (*reading_hook)(int) = nullptr;

void fake_wallclock_set(int millis, int step)
{
    now_ms = millis;
    step_ms = step;
    readings = 0;
}

int fake_wallclock_readings() { return readings; }

void fake_wallclock_hook(void (*hook)(int reading)) { reading_hook = hook; }

void conio_internal::conio_ftime(conio_timeb *t)
{
    t->time = 0;
    t->millitm = static_cast<unsigned short>(now_ms);
    now_ms = (now_ms + step_ms) % 1000;
    if (++readings > FAKE_WALLCLOCK_READING_LIMIT) {
        std::fprintf(stderr, "fake wall clock: %d readings since it was set; a wait or a frame loop never ends\n",
                     readings - 1);
        std::abort();
    }
    if (reading_hook != nullptr)
        reading_hook(readings);
}
