// The game loop allocates nothing: frames of an eight-player game, keys,
// drawing and the refresh included, make no heap allocation.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>

#include "fixtures.h"
#include "game.h"

#if !defined(__SANITIZE_ADDRESS__) // the sanitizers bring allocators of their own

extern "C" {
void *__libc_malloc(size_t n);
void *__libc_calloc(size_t n, size_t size);
void *__libc_realloc(void *p, size_t n);
}

namespace {
bool counting = false;
long allocations = 0;
} // namespace

// Every allocation of the process goes through these while the test binary runs.
extern "C" void *malloc(size_t n)
{
    allocations += counting;
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t n, size_t size)
{
    allocations += counting;
    return __libc_calloc(n, size);
}
extern "C" void *realloc(void *p, size_t n)
{
    allocations += counting;
    return __libc_realloc(p, n);
}

namespace {

using NoAlloc = OpenConsole;

TEST_F(NoAlloc, FramesOfAnEightPlayerGame)
{
    counting = true; // the counter sees allocations at all
    void *volatile probe = malloc(16); // volatile: the compiler may not elide the pair
    counting = false;
    free(probe);
    ASSERT_EQ(allocations, 1);
    allocations = 0;

    clrscr();
    for (std::uint8_t i = 0; i < PLAYERS; i++) {
        pf[i].scrx = static_cast<std::uint8_t>(STRIP_WIDTH * i);
        init_pf(i);
    }
    std::uint32_t seed = 1;
    auto frame = [&] {
        seed = seed * 1103515245u + 12345u;
        cungetc(joykeys[(seed >> 16) % joykeys.size()]); // a key every frame
        poll_controller();
        for (player &p : pf)
            ingame_doplr(p);
        ticks_do();
    };
    for (int i = 0; i < 50; i++) // curses settles its buffers
        frame();
    counting = true;
    for (int i = 0; i < 2000; i++)
        frame();
    counting = false;
    EXPECT_EQ(allocations, 0);
}

} // namespace

#endif
