// The game data image: a "FORM" container of tagged chunks holding the
// header, the options and every resource. RunnerLoadGame finds it and keeps a
// writable copy for the run; two passes then walk the chunks in file order.
// The first reads the header and registers the builtins; the second hands
// every chunk to the reader of its subsystem (chunk_readers.h) and resolves
// names to ids. Readers patch the copy and keep pointers into it, so it stays
// in place until GameData_Free.
//
// The image comes from outside: every offset, count and length is checked
// against it before use, and a malformed image is refused as a whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "script/code.h"

class IniFile;

// What a load step decided. Exits happen in the caller: NoGame, Cancelled and
// UnresolvedName end the process with code 1 (the game, when chained);
// UnknownChunk leaves the game unstarted.
enum class GameDataStatus {
    Ok,
    // No image ("Unable to find game!!: %s" has been shown), or one that
    // cannot be read ("The data image %s is damaged: %s", with what is wrong).
    NoGame,
    // The open-file dialog was cancelled.
    Cancelled,
    // A variable or function name of the code could not be resolved; the
    // fatal error has been shown.
    UnresolvedName,
    // The second pass met a chunk tag it does not know.
    UnknownChunk,
};
// 1 when the status ends the process (or the chained game), else 0.
int GameData_ExitCode(GameDataStatus status);
// What the last load step that did not give Ok found wrong, in words ("" while
// none failed): the message shown, or for an unknown chunk which one it was.
const char* GameData_FailureText();

// The record through which compiled game code hands over its embedded image,
// the names its routines use and its event routines.
struct GameCodeVariableRef {
    const char* name;
    int32_t id;
};
struct GameCodeFunctionRef {
    const char* name;
    int32_t index;
};
struct GameCodeDescriptor {
    const uint8_t* image;
    uint32_t imageLength;
    int32_t globalCount;
    int32_t instanceCount;
    int32_t eventCount;
    // Null-terminated arrays; the second pass writes the ids.
    GameCodeVariableRef** variables;
    GameCodeFunctionRef** functions;
    const GameCodeEntry* events;
};

// What the passes need from the rest of the runner, installed at start-up.
// A null member means "nothing" (or false).
struct GameDataHooks {
    // Registers every builtin family in its fixed order.
    void (*initTSLFunctions)() = nullptr;
    // The compiled game code's descriptor filler.
    void (*fillDescriptor)(GameCodeDescriptor* descriptor) = nullptr;
    // The running game was started by another game that waits for it.
    bool (*chained)() = nullptr;
    // "-steam" was given.
    bool (*steamOption)() = nullptr;
    // Full path of the program file.
    const char* (*exePath)() = nullptr;
    // Sets working_directory from the game file (once per run).
    void (*setWorkingDirectory)(const char* gameFile) = nullptr;
    // Remembers the game file as the current one while none is set.
    void (*setCurrentGameFile)(const char* gameFile) = nullptr;
    // Reads the virtual buttons of options.ini.
    void (*readVirtualButtons)(IniFile* ini) = nullptr;
    // Builds the standard objects once the header switched the object runtime on.
    void (*startObjectRuntime)() = nullptr;
    // Builds the global "resource" object after the chunks (object runtime on).
    void (*createResourceObject)() = nullptr;
    // Makes a texture from one TXTR entry's image bytes; the slot, or -1.
    int (*loadTexture)(const uint8_t* bytes, size_t size, bool scaled) = nullptr;
};
void GameData_SetHooks(const GameDataHooks& hooks);
const GameDataHooks& GameData_Hooks();

// The header fields as the header chunk holds them; fields a version lacks
// keep the defaults shown.
struct GameHeaderInfo {
    uint32_t word0 = 0;
    uint8_t debugByte = 0;
    int version = 0;
    const char* fileName = nullptr;
    const char* configName = nullptr;
    int32_t lastInstanceId = 0;
    int32_t lastTileId = 0;
    int32_t gameId = 0;
    uint8_t guid[16] = {};
    const char* gameName = nullptr;
    int32_t versionNumbers[4] = {};
    int32_t windowWidth = 800;
    int32_t windowHeight = 480;
    uint32_t infoFlags = 2;
    // Null when the header has no display name (before version 10, or word 0).
    const char* displayName = nullptr;
    uint64_t value64 = 0;
    uint64_t featureFlags = ~uint64_t{0};
    int32_t steamAppId = 0;
    int32_t word31 = 6502;
    // Byte offset of the room order's count word inside the chunk.
    size_t roomOrderOffset = 0;
    uint32_t roomOrderCount = 0;
};
// Byte offset of the room order in a header of that version.
size_t GameHeader_RoomOrderOffset(int version);
// Reads a header chunk of an image; false when the chunk or one of its texts
// does not lie inside the image. Text fields point into the image.
bool GameHeader_Parse(const uint8_t* image, size_t imageSize, size_t chunkOffset, uint32_t chunkLength,
                      GameHeaderInfo* out);
// The room index at position i of a parsed header's room order; -1 outside it.
int32_t GameHeader_RoomOrderEntry(const uint8_t* image, size_t chunkOffset, const GameHeaderInfo& header, uint32_t i);

// Checks that the bytes are a whole data image: "FORM", the length word, the
// chunks filling the image exactly, one header chunk, no known chunk twice,
// and the chunks that others depend on in front of them. On refusal the
// reason goes to reason (when given).
bool GameData_CheckImage(const uint8_t* image, size_t size, const char** reason);

// Finds the game (embedded image, game file or open-file dialog), reads
// options.ini and the debug file beside it and keeps a writable copy of the
// image. gameFile is the file known so far ("data.win" or "-game"), or null.
GameDataStatus RunnerLoadGame(const char* gameFile);
// Keeps a writable copy of the bytes as the game's image (what RunnerLoadGame
// does once it has them). False for an empty image.
bool GameData_LoadImage(const uint8_t* bytes, size_t size);
// The first pass: header, builtin registration, code, string and variable tables.
GameDataStatus GameData_GetHeaderInformation(uint8_t* image, size_t size);
// The second pass: every chunk to its reader, then the descriptor's names.
GameDataStatus GameData_ProcessChunks(uint8_t* image, size_t size);
// Frees the image copy, the debug file and everything the passes kept.
void GameData_Free();

// Readers of the passes that other chunks and tests use directly. Each takes
// the chunk's data inside the writable image and answers false for a
// malformed chunk; an unresolved name shows its fatal error and sets *status.
bool GameHeader_Load(uint8_t* image, size_t imageSize, size_t chunkOffset, uint32_t chunkLength);
bool Code_PrepareChunk(uint8_t* image, size_t imageSize, size_t chunkOffset, uint32_t chunkLength);
void Code_TranslateOldOpcodes(uint8_t* bytecode, size_t length);
bool VARI_Load(uint8_t* image, size_t imageSize, size_t chunkOffset, uint32_t chunkLength, GameDataStatus* status);
bool FUNC_Load(uint8_t* image, size_t imageSize, size_t chunkOffset, uint32_t chunkLength, GameDataStatus* status);
bool TPAG_Remember(uint8_t* image, size_t imageSize, size_t chunkOffset, uint32_t chunkLength);
bool TXTR_Load(uint8_t* image, size_t imageSize, size_t chunkOffset, uint32_t chunkLength);
// Reads a debug-information file; false when it is not a well-formed one.
// The bytes must stay until GameData_Free.
bool DebugInfo_Load(const uint8_t* file, size_t size);
// Keeps a copy of a debug-information file (what RunnerLoadGame does with the
// one beside the game); false, keeping nothing, when it is not well-formed.
bool GameData_LoadDebugFile(const uint8_t* bytes, size_t size);

// What the passes kept for the rest of the runner.
uint8_t* GameData_Image();
size_t GameData_ImageSize();
const char* GameData_GameFile();
IniFile* GameData_IniFile();
GameCodeDescriptor* GameData_Descriptor();
// 800 for a "GEN8" header, 700 for "GEN7" and "GENL"; 0 before the header.
int GameData_HeaderFormat();
int GameData_Version();
bool GameData_NewFormat();
const GameHeaderInfo& GameData_Header();
uint8_t GameData_DebugByte();
const char* GameData_ConfigName();
// The game name as the header has it (game_project_name); "" without one.
const char* GameData_GameName();
// The game name reduced to one safe path component for the save folder: no
// separators, control characters or NULs, never "." or "..", at most 255 bytes.
const char* GameData_SaveFolderName();
const char* GameData_DisplayName();
int32_t GameData_GameId();
int32_t GameData_WindowWidth();
int32_t GameData_WindowHeight();
uint32_t GameData_InfoFlags();
uint64_t GameData_FeatureFlags();
int32_t GameData_SteamAppId();
int32_t GameData_LastInstanceId();
int32_t GameData_LastTileId();
bool GameData_Sandbox();
bool GameData_ObjectRuntime();
uint32_t GameData_RoomOrderCount();
int32_t GameData_RoomOrderEntry(uint32_t position);
// From VARI (version 15 and later) and the descriptor.
int32_t GameData_GlobalVariableCount();
int32_t GameData_InstanceVariableCount();
int32_t GameData_LocalVariableCount();
// The slot count of instances, from the descriptor (0 when it gives none).
int32_t GameData_InstanceSlotCount();
uint32_t GameData_CodeCount();
// The string table: the text of entry i, or null when the entry is empty or
// does not lie inside the image.
uint32_t GameData_StringCount();
const char* GameData_String(uint32_t index);
// The TPAG chunk's data (count, offsets, entries), null when there is none.
uint8_t* GameData_TPageChunk();
uint32_t GameData_TPageChunkLength();
// The texture slot made for TXTR entry i; -1 when none.
int GameData_TextureSlot(uint32_t index);
uint32_t GameData_TextureCount();
// The debug file's INST table (after its count) and count.
const uint8_t* GameData_DebugInstances(uint32_t* count);
