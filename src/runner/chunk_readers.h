// The one table that ties chunk tags to their readers, and the list of tables
// the second pass empties before it reads any chunk. A subsystem that reads a
// chunk fills its entry here; an entry without a reader accepts its chunk and
// skips it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/game_data.h"

struct GameDataChunk {
    // The whole writable image and the chunk's data inside it.
    uint8_t* image;
    size_t imageSize;
    size_t offset;
    uint32_t length;

    uint8_t* Data() const { return image + offset; }
};

// False when the chunk is malformed (the image is refused). A reader that
// meets an unresolved name sets *status to GameDataStatus::UnresolvedName.
using ChunkReadRoutine = bool (*)(const GameDataChunk& chunk, GameDataStatus* status);

struct ChunkReaderEntry {
    char tag[5];
    // Null: the pass does nothing with the chunk.
    ChunkReadRoutine firstPass;
    ChunkReadRoutine secondPass;
};

// The known chunks in their usual order.
extern const ChunkReaderEntry GameData_ChunkReaders[];
extern const size_t GameData_ChunkReaderCount;
// The entry of a tag, null for a tag no reader knows.
const ChunkReaderEntry* GameData_FindChunkReader(const uint8_t* tag);

// The audio engine's readers of SOND, AUDO and AGRP: the audio library sits
// above the runner, so it installs them at start-up (null: skipped).
struct AudioChunkReaders {
    ChunkReadRoutine sounds = nullptr;
    ChunkReadRoutine audio = nullptr;
    ChunkReadRoutine groups = nullptr;
    // Empties the older sound layer's table before the chunks are read.
    void (*resetSounds)() = nullptr;
};
AudioChunkReaders GameData_SetAudioChunkReaders(const AudioChunkReaders& readers);

struct ChunkTableReset {
    const char* table;
    void (*reset)();
};
// Emptied in this order by the second pass before the first chunk.
extern const ChunkTableReset GameData_TableResets[];
extern const size_t GameData_TableResetCount;

// Readers of libraries above the runner, installed before the game loads;
// a missing one leaves its chunk skipped and its table untouched.
struct ChunkReaderHooks {
    ChunkReadRoutine readSprites = nullptr;
    void (*resetSprites)() = nullptr;
    ChunkReadRoutine readBackgrounds = nullptr;
    void (*resetBackgrounds)() = nullptr;
    ChunkReadRoutine readFonts = nullptr;
    void (*resetFonts)() = nullptr;
    // Makes a texture slot of one TXTR entry's image bytes (the slot, or -1);
    // used when the data-image hooks name no loader of their own.
    int (*loadTexture)(const uint8_t* bytes, size_t size, bool scaled) = nullptr;
    ChunkReadRoutine readShaders = nullptr;
};
// Installs the hooks; returns the previous set.
ChunkReaderHooks GameData_SetChunkReaderHooks(const ChunkReaderHooks& hooks);
const ChunkReaderHooks& GameData_ChunkReaderHooks();

// The readers of the data-image module itself.
bool GameData_ReadHeaderFirstPass(const GameDataChunk& chunk, GameDataStatus* status);
bool GameData_ReadHeaderSecondPass(const GameDataChunk& chunk, GameDataStatus* status);
bool GameData_ReadCodeFirstPass(const GameDataChunk& chunk, GameDataStatus* status);
bool GameData_ReadCodeSecondPass(const GameDataChunk& chunk, GameDataStatus* status);
bool GameData_ReadStringsFirstPass(const GameDataChunk& chunk, GameDataStatus* status);
bool GameData_ReadVariablesFirstPass(const GameDataChunk& chunk, GameDataStatus* status);
bool GameData_ReadFunctions(const GameDataChunk& chunk, GameDataStatus* status);
bool GameData_ReadTexturePages(const GameDataChunk& chunk, GameDataStatus* status);
bool GameData_ReadTextures(const GameDataChunk& chunk, GameDataStatus* status);
