// The instance and room commands: the shared bodies behind the instance,
// room and game builtins and their action twins. Creating, destroying and
// changing instances, setting a sprite, snapping, wrapping and steering,
// asking for a room change, a game end or a restart, saving the screen and
// unpacking a zip archive.
//
// The commands only write the room-change request; the frame loop acts on it
// at the end of the frame (room.h has the hooks to it).
#pragma once

#include <cstddef>
#include <cstdint>

class CInstance;

// Room-change request values besides room indices.
constexpr int32_t ROOM_REQUEST_NONE = -1;
constexpr int32_t ROOM_REQUEST_END_GAME = -100;
constexpr int32_t ROOM_REQUEST_RESTART_GAME = -200;
constexpr int32_t ROOM_REQUEST_LOAD_GAME = -300;
constexpr int32_t ROOM_REQUEST_ABORT = -400;

// Entries whose uncompressed size is above this are not extracted.
constexpr uint64_t COMMAND_UNZIP_MAX_ENTRY_SIZE = uint64_t{256} * 1024 * 1024;
// "%s/%s" of the folder and an entry name must fit in this many characters.
constexpr size_t COMMAND_UNZIP_MAX_PATH = 1023;

// What the screen save needs of the graphics device, installed at start-up.
// Without it nothing is read and nothing written.
struct CommandScreenServices {
    // The whole back buffer as a new memory-manager block of 32-bit pixels in
    // the device's order (blue, green, red, alpha), rows top to bottom; null
    // when it cannot be read. The caller frees the block.
    uint32_t* (*readScreen)(int32_t* width, int32_t* height) = nullptr;
    // Writes pixels in red, green, blue, alpha order as a PNG through the file
    // rules; false when nothing was written.
    bool (*writePng)(const char* name, const uint32_t* pixels, int32_t width, int32_t height) = nullptr;
};
CommandScreenServices Command_SetScreenServices(const CommandScreenServices& services);

// The text followed by the number in decimal, in one static buffer that the
// next call reuses.
const char* Command_MessageWithNumber(const char* text, int32_t number);

// A new instance of the object in the running room, its create event run;
// null (after the report) for a missing object, null without a running room.
CInstance* Command_CreateInstance(int32_t objectIndex, float x, float y);
// Runs the destroy event once and marks the instance for deletion.
void Command_DestroyInstance(CInstance* instance);
// Changes the instance into another object, with the destroy and create
// events when performEvents is set.
void Command_ChangeInstance(CInstance* instance, int32_t objectIndex, bool performEvents);
void Command_SetInstanceSprite(CInstance* instance, int32_t spriteIndex);
// Rounds each position to the nearest multiple of a snap above 0 (halves to even).
void Command_SnapInstance(CInstance* instance, double hsnap, double vsnap);
void Command_WrapInstance(CInstance* instance, bool horizontal, bool vertical);
void Command_MoveTowardsPoint(CInstance* instance, double x, double y, double speed);

bool Command_RoomGoto(int32_t roomIndex);
void Command_RoomGotoPrevious();
void Command_RoomGotoNext();
void Command_RoomRestart();
void Command_GameEnd();
void Command_GameRestart();

void Command_ScreenSave(const char* fileName);
// Extracts every file entry of the archive into the folder through the file
// rules; answers the archive's entry count, 0 when it cannot be opened.
int Command_Unzip(const char* archivePath, const char* folderPath);
