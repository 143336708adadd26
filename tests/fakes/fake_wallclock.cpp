// The fake wall clock of the frame wait.
#include "fake_wallclock.h"
#include "conio_private.h"

static int now_ms = 0;
static int step_ms = 1;
static int readings = 0;

void fake_wallclock_set(int millis, int step)
{
    now_ms = millis;
    step_ms = step;
    readings = 0;
}

int fake_wallclock_readings() { return readings; }

void conio_internal::conio_ftime(conio_timeb *t)
{
    t->time = 0;
    t->millitm = static_cast<unsigned short>(now_ms);
    now_ms = (now_ms + step_ms) % 1000;
    readings++;
}
