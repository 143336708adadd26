// A processor-time reading that tests set by hand.
#ifndef FAKE_CPUCLOCK_H
#define FAKE_CPUCLOCK_H
#include <cstdint>
extern std::uint32_t fake_cpu_now; // what cpuclock_read returns
#endif
