// What the console library costs per call: a keyboard poll when nothing
// changed, and a full 80 x 25 redraw in colour.
#include <benchmark/benchmark.h>

#include "offscreen_console.h"

static void BM_KbhitNothingChanged(benchmark::State &state)
{
    OffscreenConsole console;
    kbhit();
    long before = console.bytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(kbhit());
    state.counters["bytes_per_call"] =
        benchmark::Counter(static_cast<double>(console.bytes() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_KbhitNothingChanged);

// Every cell rewritten in a new colour, then the refresh that sends it.
static void BM_FullRedrawInColour(benchmark::State &state)
{
    OffscreenConsole console;
    kbhit();
    long before = console.bytes();
    int frame = 0;
    for (auto _ : state) {
        for (int r = 0; r < 25; r++) {
            gotoxy(0, r);
            for (int c = 0; c < 80 && !(r == 24 && c == 79); c++) {
                textcolor((c + r + frame) & 15);
                putch('A' + (c + frame) % 26);
            }
        }
        frame++;
        kbhit();
    }
    state.counters["bytes_per_redraw"] =
        benchmark::Counter(static_cast<double>(console.bytes() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_FullRedrawInColour);
