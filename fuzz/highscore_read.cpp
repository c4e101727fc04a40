// hiscore.dat is outside input. Read it into the table; every name must then
// fit the file's limit, and the table written out and read back must give the
// same names and values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "online/highscore.h"

namespace {

struct Entry {
    std::string name;
    bool hasName;
    int32_t value;
};

std::vector<Entry> Snapshot() {
    std::vector<Entry> entries;
    for (int i = 1; i <= kScoreEntries; ++i) {
        const char* name = Score_GetName(i);
        entries.push_back({name != nullptr ? name : "", name != nullptr && name[0] != '\0', Score_GetValue(i)});
    }
    return entries;
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Console_Options().headless = true;
    Score_Init();
    Score_ReadBytes(data, static_cast<int64_t>(size));
    std::vector<Entry> first = Snapshot();
    for (const Entry& e : first) {
        if (e.name.size() > 256) std::abort();
    }
    // The same table in the file layout, read back.
    std::vector<uint8_t> file;
    PutU32(file, kScoreMagic);
    PutU32(file, 0);
    for (const Entry& e : first) {
        const auto n = static_cast<uint32_t>(std::strlen(e.name.c_str()));
        PutU32(file, n);
        file.insert(file.end(), e.name.c_str(), e.name.c_str() + n);
        file.insert(file.end(), ((n + 3) & ~3u) - n, 0xF0);
        PutU32(file, static_cast<uint32_t>(e.value));
    }
    const auto total = static_cast<uint32_t>(file.size());
    std::memcpy(file.data() + 4, &total, 4);
    Score_Init();
    Score_ReadBytes(file.data(), static_cast<int64_t>(file.size()));
    std::vector<Entry> second = Snapshot();
    for (size_t i = 0; i < first.size(); ++i) {
        if (std::strcmp(first[i].name.c_str(), second[i].name.c_str()) != 0 || first[i].value != second[i].value) {
            std::abort();
        }
    }
    return 0;
}
