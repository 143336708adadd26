// One frame of an eight-player game: every player's step and the clock step,
// without the frame wait; once without and once with the refresh that sends
// the frame to the terminal.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "offscreen_console.h"
#include "game.h"

namespace {

// Keys as eight busy players might press them: mostly nothing, now and then
// a move, a turn or a drop.
std::uint8_t next_action(std::uint32_t &seed)
{
    seed = seed * 1103515245u + 12345u;
    switch ((seed >> 16) % 8) {
    case 0: return ACT_LEFT;
    case 1: return ACT_RIGHT;
    case 2: return ACT_ROTATE;
    case 3: return ACT_DOWN;
    default: return 0;
    }
}

void start_game()
{
    clrscr();
    for (std::uint8_t i = 0; i < PLAYERS; i++) {
        pf[i].scrx = static_cast<std::uint8_t>(STRIP_WIDTH * i);
        init_pf(i);
    }
}

void one_frame(std::uint32_t &seed)
{
    for (player &p : pf) {
        p.action = p.gameover ? ACT_ROTATE : next_action(seed); // out players join again at once
        ingame_doplr(p);
    }
    ticks_do();
}

double percentile(std::vector<double> &v, double q)
{
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))];
}

void BM_FrameEightPlayers(benchmark::State &state)
{
    OffscreenConsole console;
    start_game();
    std::uint32_t seed = 1;
    std::vector<double> us;
    us.reserve(1 << 20);
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        one_frame(seed);
        auto t1 = std::chrono::steady_clock::now();
        if (us.size() < us.capacity())
            us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    state.counters["median_us"] = percentile(us, 0.5);
    state.counters["p99_us"] = percentile(us, 0.99);
}
BENCHMARK(BM_FrameEightPlayers);

void BM_FrameBytesEightPlayers(benchmark::State &state)
{
    OffscreenConsole console;
    start_game();
    kbhit();
    std::uint32_t seed = 1;
    std::vector<double> bytes;
    bytes.reserve(1 << 20);
    for (auto _ : state) {
        long before = console.bytes();
        one_frame(seed);
        kbhit(); // the refresh at the next frame's poll
        if (bytes.size() < bytes.capacity())
            bytes.push_back(static_cast<double>(console.bytes() - before));
    }
    state.counters["median_bytes"] = percentile(bytes, 0.5);
    state.counters["max_bytes"] = percentile(bytes, 1.0);
}
BENCHMARK(BM_FrameBytesEightPlayers);

} // namespace
