// The game's one random generator: WELL512a, its state filled from a seed by
// the 214013/2531011 linear congruential step so that a seed always gives the
// same sequence. Seeded with 0 before anything runs. Main thread only.
#pragma once

#include <cstdint>

// Stores the seed, refills the state and returns the seed.
int32_t Random_Seed(int32_t seed);
// The value last given to Random_Seed.
int32_t Random_GetSeed();
// Chooses the tempering mask of the older engine version (0xDA442D20) or the
// current one (0xDA442D24).
void Random_UseOldVersion(bool old);
uint32_t Random_Next();
// x times the next output divided by 2^32: in [0, x) for positive x.
double Random_Real(double x);
// The next output modulo |n|: 0 .. |n| - 1. An n of 0 gives 0 (an output is
// still drawn).
int32_t Random_Int(int32_t n);
