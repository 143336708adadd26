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

TEST(Clock, TicksWrapPast2To31)
{
    lclk = 0;
    ticks = INT32_MAX - 100;
    fake_cpu_now = 20001;
    ticks_do();
    EXPECT_EQ(ticks_get(), INT32_MIN + 155);
}

} // namespace
