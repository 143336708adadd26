// A wall clock that tests set by hand: each reading returns the current
// millisecond field and then advances it by a fixed step.
#ifndef FAKE_WALLCLOCK_H
#define FAKE_WALLCLOCK_H
void fake_wallclock_set(int millis, int step); // field 0..999, advance per reading
int fake_wallclock_readings();                 // readings taken since the last set
#endif
