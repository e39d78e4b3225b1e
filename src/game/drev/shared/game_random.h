#pragma once
// The game's random numbers: one generator per thread, so the server and the client
// thread never share a sequence. A thread's first use seeds it from the calendar time
// and a process-wide counter; the weapon code seeds it per shot to repeat a spread.
#include <cstdint>

void SeedRandom(uint32_t seed);
// Next value 0 to 32767 of the calling thread's generator.
int32_t NextRandom();
// min..max inclusive (min + r mod range); a range of 0 (min - max == 1 wrapped) gives
// min for an odd draw and max for an even one.
int32_t GetRandom(int32_t min, int32_t max);
// min + r / 32767 * (max - min), in single precision.
float GetRandomFloat(float min, float max);
