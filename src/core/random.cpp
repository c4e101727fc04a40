/*
 * Produces the pseudo-random numbers from one shared state of sixteen words, using the WELL512
 * generator. Random_Real and Random_Int each take one Random_Next, so the order of calls decides
 * what every caller gets.
 */
#include "core/random.h"

#include <array>

namespace {

constexpr uint32_t kMaskCurrent = 0xDA442D24u;
// Differs from the current mask in bit 2 alone.
constexpr uint32_t kMaskOld = 0xDA442D20u;

struct RandomState {
    std::array<uint32_t, 16> words;
    uint32_t index;
    uint32_t mask;
    int32_t seed;
};

constexpr void Fill(RandomState& state, int32_t seed) {
    state.seed = seed;
    // Each word is the previous word's 15-bit value pushed through the
    // 214013/2531011 step, in 32-bit wrapping arithmetic.
    auto x = static_cast<uint32_t>(seed);
    // Seed 0 gives 38, then 162. The mask is left alone, so reseeding keeps the chosen version.
    for (auto& word : state.words) {
        x = ((x * 214013u + 2531011u) >> 16) & 0x7FFFu;
        word = x;
    }
    state.index = 0;
}

constexpr RandomState Seeded(int32_t seed) {
    RandomState state{};
    state.mask = kMaskCurrent;
    Fill(state, seed);
    return state;
}

// Seeded with 0 at compile time, so it is ready before any static constructor runs.
constinit RandomState g_random = Seeded(0);

}  // namespace

int32_t Random_Seed(int32_t seed) {
    Fill(g_random, seed);
    return seed;
}

int32_t Random_GetSeed() {
    return g_random.seed;
}

void Random_UseOldVersion(bool old) {
    g_random.mask = old ? kMaskOld : kMaskCurrent;
}

uint32_t Random_Next() {
    auto& s = g_random.words;
    uint32_t i = g_random.index;
    uint32_t a = s[i];
    uint32_t c = s[(i + 13) & 15];
    const uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    c = s[(i + 9) & 15];
    c ^= c >> 11;
    a = b ^ c;
    s[i] = a;
    const uint32_t d = a ^ ((a << 5) & g_random.mask);
    // Steps back one place around the ring, from 0 to 15.
    i = (i + 15) & 15;
    a = s[i];
    s[i] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
    g_random.index = i;
    return s[i];
}

double Random_Real(double x) {
    // The factor runs from 0 to just below 1.
    return x * (static_cast<double>(Random_Next()) * (1.0 / 4294967296.0));
}

int32_t Random_Int(int32_t n) {
    // Drawn before the zero test, so n = 0 still advances the sequence. A negative n counts by
    // magnitude: -5 with value 12 gives 2.
    const uint32_t value = Random_Next();
    const uint32_t magnitude = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    if (magnitude == 0) return 0;
    return static_cast<int32_t>(value % magnitude);
}
