// The table of the ten best scores with a player name each. Filled with
// defaults at process start, read from "hiscore.dat" in the save area while
// the builtins are registered, changed by the highscore builtins, and written
// back at shut-down when an insertion changed it.
//
// hiscore.dat, little-endian: the bytes "HISC", the u32 total length of the
// file, then ten entries from position 1: u32 name length n, the n name
// bytes, 0xF0 padding up to a multiple of 4, s32 value.
#pragma once

#include <cstdint>

constexpr int kScoreEntries = 10;
constexpr uint32_t kScoreMagic = 0x43534948;  // "HISC"

// Every entry becomes (default name, 0).
void Score_Init();
// Reads "hiscore.dat" from the save area when it is a valid table file.
void Score_Load();
// Writes "hiscore.dat" when an insertion changed the table since it was read
// or written.
void Score_Save();
// Puts the value at the first position whose value is lower, moving the rest
// down; a value not above any entry changes nothing.
void Score_Add(const char* name, int32_t value);
// Every entry becomes (default name, 0); the changed flag stays.
void Score_Clear();
// Position 1 to 10; a null name is stored as an empty text.
void Score_SetEntry(int position, const char* name, int32_t value);
int32_t Score_GetValue(int position);
// Null for an entry without a name.
const char* Score_GetName(int position);
// There is no highscore window.
void Score_Show();
bool Score_Changed();

// The default name, "<nobody>" until replaced (a copy is kept).
void Score_SetDefaultName(const char* name);
const char* Score_GetDefaultName();

// The file form of the table, and reading one into it; used by Score_Save and
// Score_Load with the resolved path.
bool Score_WriteFile(const char* path);
void Score_ReadFile(const char* path);
// Reads the table from a file's bytes (a valid table file, else nothing changes).
void Score_ReadBytes(const uint8_t* data, int64_t size);

// Gives the runner's start-up and shut-down the table's three stages.
void Highscore_InstallHooks();
