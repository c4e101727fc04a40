// The C library's rand() as the game's platform has it: a linear
// congruential generator (state * 214013 + 2531011, modulo 2^32) whose
// result is bits 16 to 30 of the new state, 0 to 32767. The runner seeds it
// at start-up; glibc's own rand() gives other numbers, so it is never used.
// Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t CRAND_MAX = 32767;

// srand(): the state becomes the seed.
void CRand_Seed(uint32_t seed);
// rand(): steps the state and returns 0 .. CRAND_MAX.
int32_t CRand_Next();
