// The achievement cache: achievement and score posts waiting for the
// platform, kept in arrival order and mirrored in the save-area file
// "<user>achievementcache.dat" so that posts made offline survive a restart.
// The file is records back to back, little-endian: u32 kind, the name and its
// zero byte, 4 value bytes (s32 for kind 1, f32 for kinds 2 and 3).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct AchievementCacheEntry {
    uint32_t kind;
    std::string name;
    // The value's 32 bits as stored.
    uint32_t bits;
};

// The platform's posting routines and their answers; each may be null (the
// entry then waits for an answer that never comes).
struct AchievementPoster {
    void (*postScore)(uint32_t kind, const char* name, int32_t value) = nullptr;
    void (*postAchievement)(uint32_t kind, const char* name, float value) = nullptr;
};
void AchievementCache_SetPoster(const AchievementPoster& poster);
const AchievementPoster& AchievementCache_Poster();

// Empties the list and resets the poster.
void AchievementCache_Reset();
// Adds the records of a cache file's bytes in order without writing the
// file. Stops at a record cut short or a name without its zero byte; the
// records before it are kept. Returns the number of records read.
int32_t AchievementCache_Parse(const uint8_t* bytes, size_t size);
// Reads the file (when the list is empty and there is a user name) and
// writes it back once, as the adds of its records would have.
void AchievementCache_Load();
// Appends an entry (dropped when the list holds more than 2048) and rewrites the file.
void AchievementCache_Add(uint32_t kind, const char* name, uint32_t bits);
// The file's bytes for the current list.
std::vector<uint8_t> AchievementCache_Bytes();
// Writes the file; an empty list or no user name writes nothing.
void AchievementCache_Write();
// The file name: the user name and "achievementcache.dat"; empty without a user name.
std::string AchievementCache_FileName();
int32_t AchievementCache_Count();
std::vector<AchievementCacheEntry> AchievementCache_Entries();

// The achievement service switch (off on this platform).
void Achievements_SetEnabled(bool enabled);
bool Achievements_Enabled();
// One step of the poster.
void AchievementCache_PosterStep();
// The platform's answer to the entry being posted.
void AchievementCache_PosterAnswer(bool success);
// 0 idle, 1 waiting, 2 success, 3 failure, 4 pausing.
int32_t AchievementCache_PosterState();
