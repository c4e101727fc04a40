/*
 * Ties the four-letter chunk tags of a game data image to the functions that read them, with a
 * first-pass and a second-pass routine per tag. Thin wrappers adapt differently shaped loaders to
 * the one ChunkReadRoutine signature, or forward to function pointers that other libraries install
 * at run time. Those pointers sit in two file-wide sets, g_chunkHooks and g_audioReaders, each
 * replaced as a whole by its setter, so they have to be in place before the chunks are read. A
 * second table lists the reset functions that empty the loaders' tables beforehand.
 */
#include "runner/chunk_readers.h"

#include <cstring>

#include "builtins/extension.h"

#include "runner/game_options.h"
#include "runner/object_table.h"
#include "runner/path.h"
#include "runner/room.h"
#include "runner/timeline.h"
#include "script/script.h"

namespace {

ChunkReaderHooks g_chunkHooks;

// A null hook counts as success, since a false result would have the whole image refused. The
// table holds this wrapper and not the hook itself, because its entries are constant while the
// hook can be installed or replaced later.
bool ReadSprites(const GameDataChunk& chunk, GameDataStatus* status) {
    return g_chunkHooks.readSprites == nullptr || g_chunkHooks.readSprites(chunk, status);
}

// Tested apart from the read hook: a library that installs a reader without a reset gets no
// emptying from this step.
void ResetSprites() {
    if (g_chunkHooks.resetSprites != nullptr) g_chunkHooks.resetSprites();
}

bool ReadFonts(const GameDataChunk& chunk, GameDataStatus* status) {
    return g_chunkHooks.readFonts == nullptr || g_chunkHooks.readFonts(chunk, status);
}

bool ReadBackgrounds(const GameDataChunk& chunk, GameDataStatus* status) {
    return g_chunkHooks.readBackgrounds == nullptr || g_chunkHooks.readBackgrounds(chunk, status);
}

void ResetBackgrounds() {
    if (g_chunkHooks.resetBackgrounds != nullptr) g_chunkHooks.resetBackgrounds();
}

void ResetFonts() {
    if (g_chunkHooks.resetFonts != nullptr) g_chunkHooks.resetFonts();
}

bool ReadShaders(const GameDataChunk& chunk, GameDataStatus* status) {
    return g_chunkHooks.readShaders == nullptr || g_chunkHooks.readShaders(chunk, status);
}

bool ReadOptions(const GameDataChunk& chunk, GameDataStatus*) {
    // A layout the runner does not know leaves the defaults; the pass goes on.
    return Options_Load(chunk.Data(), chunk.length, chunk.image, chunk.imageSize, GameData_Version()) !=
           OptionsLoadResult::Malformed;
}

// Reports through its result alone and leaves the status untouched, as do the script, object,
// timeline and room wrappers below.
bool ReadExtensions(const GameDataChunk& chunk, GameDataStatus*) {
    return Extension_Load(chunk.Data(), chunk.length, chunk.image, chunk.imageSize);
}

bool ReadScripts(const GameDataChunk& chunk, GameDataStatus*) {
    return Script_Load(chunk.Data(), chunk.length, chunk.image, chunk.imageSize);
}

// Needs GameData_Version() to be settled already, as do ReadRooms and ReadOptions. The header's
// first-pass reader runs ahead of these second-pass routines.
bool ReadObjects(const GameDataChunk& chunk, GameDataStatus*) {
    return Object_Load(chunk.Data(), chunk.length, chunk.image, chunk.imageSize, GameData_Version());
}

bool ReadTimelines(const GameDataChunk& chunk, GameDataStatus*) {
    return TimeLine_Load(chunk.Data(), chunk.length, chunk.image, chunk.imageSize);
}

bool ReadRooms(const GameDataChunk& chunk, GameDataStatus*) {
    return Room_Load(chunk.Data(), chunk.length, chunk.image, chunk.imageSize, GameData_Version());
}

// The header was read by the first pass: the room order and the id counters
// come from it whether or not the image has rooms.
void ResetRooms() {
    Room_Init();
    Room_SetLastInstanceId(GameData_LastInstanceId());
    Room_SetLastTileId(GameData_LastTileId());
    // The order is handed over as a count and a function that gives one entry, not as an array.
    Room_SetOrderFrom(GameData_RoomOrderCount(), GameData_RoomOrderEntry);
}

// Kept apart from g_chunkHooks, so installing the audio readers leaves the sprite, background,
// font and shader hooks alone, and the reverse.
AudioChunkReaders g_audioReaders;

bool ReadSounds(const GameDataChunk& chunk, GameDataStatus* status) {
    return g_audioReaders.sounds == nullptr || g_audioReaders.sounds(chunk, status);
}

bool ReadAudio(const GameDataChunk& chunk, GameDataStatus* status) {
    return g_audioReaders.audio == nullptr || g_audioReaders.audio(chunk, status);
}

bool ReadAudioGroups(const GameDataChunk& chunk, GameDataStatus* status) {
    return g_audioReaders.groups == nullptr || g_audioReaders.groups(chunk, status);
}

void ResetOldSounds() {
    if (g_audioReaders.resetSounds != nullptr) g_audioReaders.resetSounds();
}

}  // namespace

// Replaces the whole set: a member left null in readers drops the routine that was there before.
// The returned copy lets a caller put the former set back.
AudioChunkReaders GameData_SetAudioChunkReaders(const AudioChunkReaders& readers) {
    AudioChunkReaders old = g_audioReaders;
    g_audioReaders = readers;
    return old;
}

// Entries without a reader belong to subsystems that are not built yet: their
// chunks are accepted and skipped.
const ChunkReaderEntry GameData_ChunkReaders[] = {
    {"GEN8", GameData_ReadHeaderFirstPass, GameData_ReadHeaderSecondPass},
    {"GEN7", GameData_ReadHeaderFirstPass, GameData_ReadHeaderSecondPass},
    {"GENL", GameData_ReadHeaderFirstPass, GameData_ReadHeaderSecondPass},
    {"OPTN", nullptr, ReadOptions},
    {"EXTN", nullptr, ReadExtensions},
    {"SOND", nullptr, ReadSounds},
    {"AGRP", nullptr, ReadAudioGroups},
    {"SPRT", nullptr, ReadSprites},
    {"BGND", nullptr, ReadBackgrounds},
    {"PATH", nullptr, Path_ReadChunk},
    {"SCPT", nullptr, ReadScripts},
    {"SHDR", nullptr, ReadShaders},
    {"FONT", nullptr, ReadFonts},
    {"TMLN", nullptr, ReadTimelines},
    {"OBJT", nullptr, ReadObjects},
    {"ROOM", nullptr, ReadRooms},
    {"DAFL", nullptr, nullptr},
    {"TPAG", nullptr, GameData_ReadTexturePages},
    {"CODE", GameData_ReadCodeFirstPass, GameData_ReadCodeSecondPass},
    {"VARI", GameData_ReadVariablesFirstPass, nullptr},
    {"FUNC", nullptr, GameData_ReadFunctions},
    {"STRG", GameData_ReadStringsFirstPass, nullptr},
    {"TXTR", nullptr, GameData_ReadTextures},
    {"AUDO", nullptr, ReadAudio},
    {"HELP", nullptr, nullptr},
    {"STAT", nullptr, nullptr},
};
// Has to stay below the table in this file: the header declares the array without a size, so
// sizeof works only where the initialiser is visible.
const size_t GameData_ChunkReaderCount = sizeof(GameData_ChunkReaders) / sizeof(GameData_ChunkReaders[0]);

ChunkReaderHooks GameData_SetChunkReaderHooks(const ChunkReaderHooks& hooks) {
    // Copied before the assignment; in the other order the caller would get the new set back.
    ChunkReaderHooks previous = g_chunkHooks;
    g_chunkHooks = hooks;
    return previous;
}

// Gives a reference to the live set, not a snapshot: a later GameData_SetChunkReaderHooks call
// changes what the caller sees through it.
const ChunkReaderHooks& GameData_ChunkReaderHooks() {
    return g_chunkHooks;
}

const ChunkReaderEntry* GameData_FindChunkReader(const uint8_t* tag) {
    for (size_t i = 0; i < GameData_ChunkReaderCount; ++i) {
        // Compares exactly four raw bytes, so tag needs no terminator but must have four bytes to
        // read. A tag such as DAFL yields an entry whose two routines are null, which is not the
        // same as the null returned for an unlisted tag.
        if (memcmp(GameData_ChunkReaders[i].tag, tag, 4) == 0) return &GameData_ChunkReaders[i];
    }
    return nullptr;
}

// Tables of hooked libraries are reached through the wrappers above, which do nothing without a
// hook, so no reset pointer in this list is null.
const ChunkTableReset GameData_TableResets[] = {
    {"older-system sounds", ResetOldSounds},
    {"sprites", ResetSprites},
    {"backgrounds", ResetBackgrounds},
    {"paths", Path_Clear},
    {"scripts", Script_Free},
    {"fonts", ResetFonts},
    {"timelines", TimeLine_Init},
    {"objects", Object_Init},
    {"rooms", ResetRooms},
    {"game options", Options_Reset},
};
const size_t GameData_TableResetCount = sizeof(GameData_TableResets) / sizeof(GameData_TableResets[0]);
