/*
 * Keeps a fixed, ranked score table in memory and moves it to and from a small binary file.
 * Score_Init fills the table, Score_Load overlays what the file holds, and Score_Save writes it
 * back only while g_changed is set. Of the functions that alter entries, only Score_Add sets that
 * flag; reading or writing the file clears it. The table owns its name texts, so a name is
 * replaced either by freeing the old copy or by moving its pointer to another entry.
 */
#include "online/highscore.h"

#include <cstring>
#include <vector>

#include "core/load_save.h"
#include "core/memory_manager.h"
#include "core/startup_globals.h"
#include "runner/startup.h"

namespace {

// Longer names in a file end the reading: the file is not ours or is damaged.
constexpr uint32_t kMaxNameLength = 256;
constexpr char kScoreFile[] = "hiscore.dat";

struct ScoreEntry {
    char* name;
    int32_t value;
};

ScoreEntry g_table[kScoreEntries];
bool g_changed = false;
char* g_defaultName = nullptr;

char* CopyText(const char* text, size_t length) {
    // One byte more than the text is requested. The terminator is not written here, so it has to
    // come from the block being handed over zeroed.
    auto* copy = static_cast<char*>(MemoryManager_Alloc(length + 1, __FILE__, __LINE__, true));
    if (length > 0) std::memcpy(copy, text, length);
    return copy;
}

char* CopyText(const char* text) {
    return text != nullptr ? CopyText(text, std::strlen(text)) : nullptr;
}

void SetName(ScoreEntry& entry, char* name) {
    MemoryManager_Free(entry.name);
    entry.name = name;
}

void ResetEntries() {
    for (ScoreEntry& entry : g_table) {
        // Each entry gets a copy of its own, because SetName later frees the names one by one.
        SetName(entry, CopyText(Score_GetDefaultName()));
        entry.value = 0;
    }
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

bool ValidPosition(int position) {
    return position >= 1 && position <= kScoreEntries;
}

}  // namespace

void Score_SetDefaultName(const char* name) {
    // Entries filled earlier hold copies of the former default and keep them until the next reset.
    MemoryManager_Free(g_defaultName);
    g_defaultName = CopyText(name != nullptr ? name : "");
}

const char* Score_GetDefaultName() {
    return g_defaultName != nullptr ? g_defaultName : kStartup_HighscoreNobody;
}

void Score_Init() {
    ResetEntries();
}

void Score_Clear() {
    ResetEntries();
}

void Score_Add(const char* name, int32_t value) {
    int found = 0;
    // Equal values are passed over, so a new score ranks below older ones of the same value:
    // adding 30 to 50, 30, 20 puts it at position 3.
    while (found < kScoreEntries && g_table[found].value >= value)
        ++found;
    if (found == kScoreEntries) return;
    // Only the last name is freed. The shift copies pointers, so afterwards the name at the found
    // place also belongs to the entry below it and must be overwritten, not freed.
    MemoryManager_Free(g_table[kScoreEntries - 1].name);
    for (int i = kScoreEntries - 1; i > found; --i)
        g_table[i] = g_table[i - 1];
    g_table[found].name = CopyText(name != nullptr ? name : "");
    g_table[found].value = value;
    g_changed = true;
}

void Score_SetEntry(int position, const char* name, int32_t value) {
    if (!ValidPosition(position)) return;
    ScoreEntry& entry = g_table[position - 1];
    // The copy is made before SetName frees the old text, so passing the entry's own name works.
    SetName(entry, CopyText(name != nullptr ? name : ""));
    entry.value = value;
}

int32_t Score_GetValue(int position) {
    return ValidPosition(position) ? g_table[position - 1].value : 0;
}

const char* Score_GetName(int position) {
    return ValidPosition(position) ? g_table[position - 1].name : nullptr;
}

void Score_Show() {}

bool Score_Changed() {
    return g_changed;
}

bool Score_WriteFile(const char* path) {
    std::vector<uint8_t> out;
    PutU32(out, kScoreMagic);
    PutU32(out, 0);
    for (const ScoreEntry& entry : g_table) {
        const uint32_t length = entry.name != nullptr ? static_cast<uint32_t>(std::strlen(entry.name)) : 0;
        PutU32(out, length);
        if (length > 0) {
            out.insert(out.end(), entry.name, entry.name + length);
            // A length of 5 rounds up to 8, which adds 3 padding bytes.
            out.insert(out.end(), ((length + 3) & ~3u) - length, 0xF0);
        }
        PutU32(out, static_cast<uint32_t>(entry.value));
    }
    const auto total = static_cast<uint32_t>(out.size());
    // The total is known only now, so it replaces the zero put at bytes 4 to 7.
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<uint8_t>(total >> (8 * i));
    g_changed = false;
    return LoadSave_WriteFile(path, out.data(), static_cast<int64_t>(out.size()));
}

void Score_ReadBytes(const uint8_t* data, int64_t size) {
    g_changed = false;
    if (data == nullptr || size < 8 || GetU32(data) != kScoreMagic || static_cast<int32_t>(GetU32(data + 4)) > size) {
        return;
    }
    // Reading stops at the end of the data as well as at an oversized name:
    // what has not been read keeps what it held.
    int64_t at = 8;
    for (ScoreEntry& entry : g_table) {
        SetName(entry, nullptr);
        if (at + 4 > size) break;
        const uint32_t length = GetU32(data + at);
        if (length > kMaxNameLength) break;
        const int64_t padded = (static_cast<int64_t>(length) + 3) & ~int64_t{3};
        // Length, name, padding and value must all fit before any of the entry is taken over.
        if (at + 4 + padded + 4 > size) break;
        at += 4;
        if (length > 0) entry.name = CopyText(reinterpret_cast<const char*>(data + at), length);
        at += padded;
        entry.value = static_cast<int32_t>(GetU32(data + at));
        at += 4;
    }
}

void Score_ReadFile(const char* path) {
    int64_t size = 0;
    auto* data = static_cast<uint8_t*>(LoadSave_ReadSaveFile(path, &size));
    Score_ReadBytes(data, size);
    MemoryManager_Free(data);
}

void Score_Load() {
    char path[kLoadSavePathSize];
    if (!LoadSave_ResolveWritePath(path, sizeof path, kScoreFile)) {
        g_changed = false;
        return;
    }
    Score_ReadFile(path);
}

void Score_Save() {
    if (!g_changed) return;
    char path[kLoadSavePathSize];
    if (!LoadSave_ResolveWritePath(path, sizeof path, kScoreFile)) {
        g_changed = false;
        return;
    }
    Score_WriteFile(path);
}

void Highscore_InstallHooks() {
    // Starts from the hooks already set, so that those not assigned here are kept.
    RunnerStartupHooks hooks = Runner_StartupHooks();
    hooks.setHighscoreDefaults = Score_Init;
    hooks.loadHighscores = Score_Load;
    hooks.writeHighscores = Score_Save;
    Runner_SetStartupHooks(hooks);
}
