// Saved games: the whole running game (state words, globals, every room of
// the running room table with its tiles and instances, the virtual buttons)
// written into a file of the save area or a buffer, and read back.
//
// Saving happens at once. Loading is queued and applied at the start of the
// next step, so no event code runs while the world is replaced. A saved game
// is outside input: the queued buffer is first read whole into a staging copy
// (new rooms and instances that nothing else sees yet), every count and index
// checked; only a file that reads through to its end replaces the world, and
// a bad one changes nothing and says so on the debug console. Main thread only.
#pragma once

#include <cstdint>

class IBuffer;

constexpr int32_t GAME_SAVE_VERSION = 851;
// The grow buffer a file save starts with.
constexpr int32_t GAME_SAVE_BUFFER_SIZE = 131072;

// The whole snapshot at the buffer's position.
void Game_SaveSnapshot(IBuffer* buffer);
// Writes the snapshot to the file through a temporary file beside it, which
// then replaces the old one, so a failed save never loses the previous file.
// False when nothing was written.
bool Game_SaveToFile(const char* name);
bool Game_SaveToBuffer(int32_t bufferId);
void Game_LoadFromFile(const char* name);
void Game_LoadFromBuffer(int32_t bufferId);
// The queued-load phase of the step; true when a load was applied.
bool Game_ApplyQueuedLoad();
// Reads a snapshot into a staging copy and throws it away: true when the
// whole snapshot reads (for tests and the fuzz target). Changes nothing.
bool Game_CheckSnapshot(IBuffer* buffer);
// The temporary buffer of a waiting file load, -1 when none.
int32_t Game_TemporaryLoadBuffer();
// Forgets a queued load, deleting the temporary buffer of a file load.
void Game_ClearQueuedLoad();

// Connects game_save, game_load and their buffer forms and the step's
// queued-load phase.
void Game_InstallSaveHooks();
