// The achievement cache file is outside input. Whatever it holds, the reader
// keeps only whole records, so the list laid out again must be the start of
// the input byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/console.h"
#include "online/achievement_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Console_Options().headless = true;
    AchievementCache_Reset();
    int32_t records = AchievementCache_Parse(data, size);
    if (records != AchievementCache_Count() && AchievementCache_Count() <= 2048) std::abort();
    std::vector<uint8_t> bytes = AchievementCache_Bytes();
    if (bytes.size() > size || (!bytes.empty() && std::memcmp(bytes.data(), data, bytes.size()) != 0)) std::abort();
    AchievementCache_Reset();
    return 0;
}
