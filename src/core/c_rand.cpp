#include "core/c_rand.h"

namespace {

// The C library starts as if seeded with 1.
uint32_t g_state = 1;

}  // namespace

void CRand_Seed(uint32_t seed) {
    g_state = seed;
}

int32_t CRand_Next() {
    g_state = g_state * 214013u + 2531011u;
    return static_cast<int32_t>((g_state >> 16) & 0x7FFFu);
}
