// The fake processor-time reading: whatever the test last set.
#include "fake_cpuclock.h"
#include "game.h"

std::uint32_t fake_cpu_now = 0;

std::uint32_t cpuclock_read() { return fake_cpu_now; }
