/*
 * Keeps scores and achievements that wait to be posted in one list and mirrors that list in a
 * file. AchievementCache_Load fills the list through AchievementCache_Parse, while
 * AchievementCache_Add appends to it and rewrites the file. AchievementCache_PosterStep, called
 * repeatedly, hands the head entry to a poster routine and then waits until
 * AchievementCache_PosterAnswer moves the state on. A success removes the entry; a failure moves
 * it to the end of the list and starts a pause. One CacheState holds the list, the poster's state
 * and the flags the functions share.
 */
#include "online/achievement_cache.h"

#include <cstring>
#include <iterator>
#include <list>
#include <mutex>

#include "core/load_save.h"
#include "core/memory_manager.h"
#include "core/system_query.h"

namespace {

// The test against this is a plain greater-than, so the list can reach 2049 entries before adds
// are dropped.
constexpr size_t kMaxEntriesBeforeDrop = 2048;
constexpr int32_t kPausePosts = 600;

struct CacheState {
    std::list<AchievementCacheEntry> entries;
    bool changed = false;
    int32_t posterState = 0;
    // Stays valid while other entries are added or moved, since list iterators survive both. It
    // has a meaning only while hasPosting is set.
    std::list<AchievementCacheEntry>::iterator posting;
    bool hasPosting = false;
    int32_t pauseCounter = 0;
    bool enabled = false;
    // Set while a load adds records, so that the file is written once.
    bool loading = false;
    AchievementPoster poster;
};

CacheState& State() {
    static CacheState state;
    return state;
}

std::mutex& CacheLock() {
    static std::mutex lock;  // "comsachievementcache"
    return lock;
}

uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    // Lowest byte first, to match ReadU32: 513 is stored as 01 02 00 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Remove(std::list<AchievementCacheEntry>::iterator it) {
    CacheState& s = State();
    s.entries.erase(it);
    s.changed = true;
    AchievementCache_Write();
}

}  // namespace

void AchievementCache_SetPoster(const AchievementPoster& poster) {
    State().poster = poster;
}

const AchievementPoster& AchievementCache_Poster() {
    return State().poster;
}

void AchievementCache_Reset() {
    CacheState& s = State();
    // The poster routines and the enabled switch stay as set, and the file is not touched.
    s.entries.clear();
    s.changed = false;
    s.posterState = 0;
    s.hasPosting = false;
    s.pauseCounter = 0;
    s.loading = false;
}

int32_t AchievementCache_Parse(const uint8_t* bytes, size_t size) {
    CacheState& s = State();
    // The old flag is put back at the end, so a parse inside a wider load does not switch writing
    // on early.
    const bool wasLoading = s.loading;
    s.loading = true;
    int32_t read = 0;
    size_t offset = 0;
    while (bytes != nullptr && offset < size) {
        if (size - offset < 4) break;
        uint32_t kind = ReadU32(bytes + offset);
        const uint8_t* name = bytes + offset + 4;
        const void* end = std::memchr(name, 0, size - offset - 4);
        if (end == nullptr) break;
        size_t nameLength = static_cast<size_t>(static_cast<const uint8_t*>(end) - name);
        // For the name "ab" at offset 0, the name starts at 4, the value at 7 and the next record
        // at 11.
        size_t valueAt = offset + 4 + nameLength + 1;
        if (size - valueAt < 4) break;
        AchievementCache_Add(kind, reinterpret_cast<const char*>(name), ReadU32(bytes + valueAt));
        offset = valueAt + 4;
        ++read;
    }
    s.loading = wasLoading;
    return read;
}

void AchievementCache_Load() {
    CacheState& s = State();
    // Loading over a filled list would append the file's records to entries already there.
    if (!s.entries.empty()) return;
    std::string file = AchievementCache_FileName();
    if (file.empty()) return;
    int64_t size = 0;
    void* bytes = LoadSave_ReadSaveFile(file.c_str(), &size);
    if (bytes == nullptr) return;
    AchievementCache_Parse(static_cast<const uint8_t*>(bytes), size > 0 ? static_cast<size_t>(size) : 0);
    MemoryManager_Free(bytes);
    if (s.changed) AchievementCache_Write();
}

void AchievementCache_Add(uint32_t kind, const char* name, uint32_t bits) {
    CacheState& s = State();
    if (s.entries.size() > kMaxEntriesBeforeDrop) return;
    s.entries.push_back(AchievementCacheEntry{kind, name != nullptr ? name : "", bits});
    s.changed = true;
    if (!s.loading) AchievementCache_Write();
}

std::vector<uint8_t> AchievementCache_Bytes() {
    std::vector<uint8_t> out;
    for (const AchievementCacheEntry& e : State().entries) {
        PutU32(out, e.kind);
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.push_back(0);
        PutU32(out, e.bits);
    }
    return out;
}

std::string AchievementCache_FileName() {
    const char* user = Platform_GetUserName();
    if (user == nullptr || *user == '\0') return std::string();
    return std::string(user) + "achievementcache.dat";
}

void AchievementCache_Write() {
    CacheState& s = State();
    std::string file = AchievementCache_FileName();
    std::vector<uint8_t> bytes = AchievementCache_Bytes();
    if (!file.empty() && !bytes.empty()) {
        LoadSave_WriteFile(file.c_str(), bytes.data(), static_cast<int64_t>(bytes.size()));
    }
    s.changed = false;
}

int32_t AchievementCache_Count() {
    return static_cast<int32_t>(State().entries.size());
}

std::vector<AchievementCacheEntry> AchievementCache_Entries() {
    return {State().entries.begin(), State().entries.end()};
}

void Achievements_SetEnabled(bool enabled) {
    State().enabled = enabled;
}

bool Achievements_Enabled() {
    return State().enabled;
}

void AchievementCache_PosterStep() {
    CacheState& s = State();
    if (!s.enabled || s.entries.empty()) return;
    std::lock_guard<std::mutex> lock(CacheLock());
    switch (s.posterState) {
        case 0: {
            auto head = s.entries.begin();
            s.posting = head;
            s.hasPosting = true;
            // Set before the routine is called, so that an answer given from inside it is
            // accepted.
            s.posterState = 1;
            if (head->kind == 1) {
                // The stored bits are reread as the type the kind calls for; memcpy does this
                // without converting the number.
                int32_t value;
                std::memcpy(&value, &head->bits, 4);
                if (s.poster.postScore != nullptr) s.poster.postScore(head->kind, head->name.c_str(), value);
            } else if (head->kind == 2 || head->kind == 3) {
                float value;
                std::memcpy(&value, &head->bits, 4);
                if (s.poster.postAchievement != nullptr)
                    s.poster.postAchievement(head->kind, head->name.c_str(), value);
            } else {
                // A kind with no routine is dropped unposted, and the poster pauses as after a
                // failure.
                s.hasPosting = false;
                Remove(head);
                s.pauseCounter = kPausePosts;
                s.posterState = 4;
            }
            break;
        }
        case 2:
            if (s.hasPosting) Remove(s.posting);
            s.hasPosting = false;
            s.posterState = 0;
            break;
        case 3:
            if (s.hasPosting) {
                // Going to the end lets the other entries have their turn. The splice relinks the
                // node without copying it.
                s.entries.splice(s.entries.end(), s.entries, s.posting);
                s.changed = true;
            }
            s.hasPosting = false;
            s.pauseCounter = kPausePosts;
            s.posterState = 4;
            AchievementCache_Write();
            break;
        case 4:
            // From 600, the count takes 600 steps to reach 0 and one more to return to state 0;
            // the step after that posts.
            if (s.pauseCounter > 0) {
                --s.pauseCounter;
            } else {
                s.posterState = 0;
            }
            break;
        default:
            break;
    }
}

void AchievementCache_PosterAnswer(bool success) {
    CacheState& s = State();
    // Answers in other states have no effect. Taking CacheLock here would deadlock when a routine
    // answers from inside the step, which holds it.
    if (s.posterState == 1) s.posterState = success ? 2 : 3;
}

int32_t AchievementCache_PosterState() {
    return State().posterState;
}
