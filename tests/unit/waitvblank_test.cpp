// The frame wait's comparisons, over a fake wall clock.
#include <gtest/gtest.h>

#include "conio.h"
#include "conio_private.h"
#include "fake_wallclock.h"

namespace {

// Ends a first wait at once on a clock standing at `field` (21 or more), so
// that the wait records `field`.
void record(int field)
{
    _conio_waitvblank_reset();
    fake_wallclock_set(field, 0);
    waitvblank();
}

TEST(WaitVblank, FirstCallOfTheProgram)
{
    _conio_waitvblank_reset();
    fake_wallclock_set(500, 1);
    waitvblank();
    EXPECT_EQ(fake_wallclock_readings(), 2); // one reading in the loop, one to record

    _conio_waitvblank_reset();
    fake_wallclock_set(10, 1);
    waitvblank();
    EXPECT_EQ(fake_wallclock_readings(), 13); // 10..21, then the record
}

TEST(WaitVblank, ComparesTheMillisecondFieldsUnsigned)
{
    // The clock moves 1 ms per reading; the count includes the final record.
    const struct {
        int recorded, now, readings;
    } cases[] = {
        {100, 120, 3},  // exactly 20 above keeps waiting, 21 ends it
        {100, 121, 2},
        {985, 990, 12}, // 990..999 wait, 0 is a new second and ends it
        {985, 3, 2},
        {500, 500, 23}, // a whole number of seconds later: a full frame
        {500, 505, 18}, // seconds and 5 ms later: 16 ms more
        {979, 980, 22}, // a record of 979 or more is never exceeded by 21
    };
    for (const auto &k : cases) {
        record(k.recorded);
        fake_wallclock_set(k.now, 1);
        waitvblank();
        EXPECT_EQ(fake_wallclock_readings(), k.readings) << k.recorded << " -> " << k.now;
    }
}

} // namespace
