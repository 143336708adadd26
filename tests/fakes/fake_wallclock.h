// A wall clock that tests set by hand: each reading returns the current
// millisecond field and then advances it by a fixed step.
#ifndef FAKE_WALLCLOCK_H
#define FAKE_WALLCLOCK_H
void fake_wallclock_set(int millis, int step); // field 0..999, advance per reading
int fake_wallclock_readings();                 // readings taken since the last set

// Called after every reading with the count since the last set (from 1): a
// test acts at a given frame through it, e.g. types a key. nullptr: none.
void fake_wallclock_hook(void (*hook)(int reading));

// A wait that never ends spins on this clock: past this many readings since
// the last set the test program stops at once with a message, instead of
// spinning until the test runner's time limit.
constexpr int FAKE_WALLCLOCK_READING_LIMIT = 100000;
#endif
