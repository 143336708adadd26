// The game clock over a fake processor-time reading.
#include <gtest/gtest.h>

#include "fake_cpuclock.h"
#include "game.h"

namespace {

TEST(Clock, AdvancesBy256PerWhole20001UnitsWithoutCarry)
{
    const struct {
        std::uint32_t start;
        std::uint32_t elapsed;
        std::int32_t added;
    } cases[] = {
        {0, 20001, 256},
        {0, 20000, 0},
        {0, 40001, 256},  // the remainder is dropped
        {0, 40002, 512},
        {1000, 0, 0},
        {0xffffff00u, 20001, 256}, // the reading wraps between two steps
        {0xfffff000u, 0x2000 + 60003, 768},
        {0, 0x80000000u, 256 * (0x80000000u / 20001)}, // 36 minutes of busy waiting on the title
        {0x90000000u, 0xfffffff0u, 256 * (0xfffffff0u / 20001)},
    };
    for (const auto &k : cases) {
        lclk = k.start;
        ticks_reset();
        fake_cpu_now = k.start + k.elapsed;
        ticks_do();
        EXPECT_EQ(ticks_get(), k.added) << "from " << k.start << " by " << k.elapsed;
        EXPECT_EQ(lclk, fake_cpu_now);
    }
}

TEST(Clock, RemaindersAreNotCarriedIntoTheNextStep)
{
    lclk = 0;
    ticks_reset();
    for (std::uint32_t t = 19999; t < 10 * 19999; t += 19999) {
        fake_cpu_now = t;
        ticks_do();
    }
    EXPECT_EQ(ticks_get(), 0);
}

// Two games with more than 2^31 units between them: the clock goes on
// forwards in the second game, frame by frame.
TEST(Clock, RunsOnAfterALongWaitBetweenGames)
{
    lclk = 0;
    ticks_reset();
    for (int frame = 1; frame <= 3; frame++) { // the first game
        fake_cpu_now = static_cast<std::uint32_t>(frame) * 21000;
        ticks_do();
    }
    ASSERT_EQ(ticks_get(), 3 * 256);
    fake_cpu_now += 0x80000000u + 1000; // the title and the hall of fame, for a long while
    ticks_do();
    std::int32_t after_the_wait = ticks_get();
    EXPECT_GT(after_the_wait, 3 * 256);
    for (int frame = 1; frame <= 3; frame++) { // the second game
        fake_cpu_now += 21000;
        ticks_do();
        EXPECT_EQ(ticks_get(), after_the_wait + 256 * frame);
    }
}

TEST(Clock, TicksWrapPast2To31)
{
    lclk = 0;
    ticks = INT32_MAX - 100;
    fake_cpu_now = 20001;
    ticks_do();
    EXPECT_EQ(ticks_get(), INT32_MIN + 155);
}

} // namespace
