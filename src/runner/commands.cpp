/*
 * Carries out commands on instances, rooms, the saved screen image and zip archives. The instance
 * commands check the instance or object index first, then change the instance and run its create
 * or destroy events in a fixed order. The room and game commands switch nothing themselves: they
 * leave a request number with the room services, and a failed check reports an error and leaves an
 * abort request instead. Saving the screen depends on the functions held in g_screen, which
 * Command_SetScreenServices has to install beforehand.
 */
#include "runner/commands.h"

#include <zip.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/console.h"
#include "core/load_save.h"
#include "core/memory_manager.h"
#include "core/number_conv.h"
#include "runner/event.h"
#include "runner/instance.h"
#include "runner/object.h"
#include "runner/object_table.h"
#include "runner/room.h"
#include "runner/sprite_queries.h"
#include "script/vm_error.h"

namespace {

CommandScreenServices g_screen;

// Without an installed service the request is dropped silently. A later request goes through the
// same call, with no check here for one already pending.
void SetRequest(int32_t request) {
    if (Room_Services().setChangeRequest != nullptr) Room_Services().setChangeRequest(request);
}

void SetTransitionKind(int32_t kind) {
    if (Room_Services().setTransitionKind != nullptr) Room_Services().setTransitionKind(kind);
}

void Abort(const char* message) {
    VM_ReportError(message, true);
    SetRequest(ROOM_REQUEST_ABORT);
}

// The drawn size of the instance's sprite, 0 by 0 without one.
void SpriteSize(const CInstance* instance, double* w, double* h) {
    // The scales are multiplied in with their sign, so a mirrored instance, with a negative scale,
    // gets a negative size.
    SpriteInfo info{};
    *w = 0.0;
    *h = 0.0;
    if (!SpriteQueries()->Sprite_GetInfo(instance->m_spriteIndex, &info)) return;
    *w = static_cast<double>(info.width) * instance->m_imageXScale;
    *h = static_cast<double>(info.height) * instance->m_imageYScale;
}

// A name an archive gives one of its entries may only lead into the folder:
// no absolute path, no drive, no ".." part.
bool SafeEntryName(const char* name) {
    if (name == nullptr || name[0] == '\0' || name[0] == '/' || name[0] == '\\') return false;
    // Reading the second character is in bounds because the first one was found not to be the
    // terminator.
    if (name[1] == ':') return false;
    const char* part = name;
    for (const char* c = name;; ++c) {
        if (*c == '/' || *c == '\\' || *c == '\0') {
            // Looks at each part between separators, of either slash kind: in "a/../b" the middle
            // part is two characters long and both are dots, so the name is refused. "a..b" and
            // "..." pass, as their parts are longer than two. The terminator is treated as a
            // separator so that a last part of ".." is caught too.
            if (c - part == 2 && part[0] == '.' && part[1] == '.') return false;
            if (*c == '\0') break;
            part = c + 1;
        }
    }
    return true;
}

}  // namespace

CommandScreenServices Command_SetScreenServices(const CommandScreenServices& services) {
    CommandScreenServices previous = g_screen;
    g_screen = services;
    return previous;
}

// The text lives in one static buffer that the next call overwrites, so it must be used or copied
// before then. Text beyond 1023 characters is cut off.
const char* Command_MessageWithNumber(const char* text, int32_t number) {
    static char buffer[1024];
    std::snprintf(buffer, sizeof buffer, "%s%d", text != nullptr ? text : "", number);
    return buffer;
}

// ---- Instances ----

CInstance* Command_CreateInstance(int32_t objectIndex, float x, float y) {
    // The index is checked before a room is asked for, so a bad index is reported even when no
    // room is running; a missing room gives null without a report.
    if (!Object_Exists(objectIndex)) {
        VM_ReportError(Command_MessageWithNumber("Creating instance for non-existing object: ", objectIndex), false);
        return nullptr;
    }
    CRoom* room = Room_Current();
    if (room == nullptr) return nullptr;
    CInstance* instance = room->CreateInstance(x, y, objectIndex);
    PerformEventForInstance(instance, instance, EVENT_CREATE, 0);
    // Set only after the create event has run, so code inside that event still sees the instance
    // without this flag.
    instance->m_created = true;
    return instance;
}

void Command_DestroyInstance(CInstance* instance) {
    if (instance == nullptr || instance->m_destroyed) return;
    // Set ahead of the event, so a destroy call made from within it returns at once instead of
    // running it again. m_marked follows afterwards, which keeps the instance usable for queries
    // while its event runs.
    instance->m_destroyed = true;
    PerformEventForInstance(instance, instance, EVENT_DESTROY, 0);
    instance->m_marked = true;
}

void Command_ChangeInstance(CInstance* instance, int32_t objectIndex, bool performEvents) {
    if (instance == nullptr) return;
    if (!Object_Exists(objectIndex)) {
        VM_ReportError(Command_MessageWithNumber("Asking to change into non-existing object: ", objectIndex), false);
        return;
    }
    if (instance->m_objectIndex == objectIndex) return;
    // Runs before ChangeObject, while the instance still has its old object index; the create
    // event follows after the change. An instance already flagged as destroyed does not get its
    // destroy event a second time.
    if (performEvents && !instance->m_destroyed) PerformEventForInstance(instance, instance, EVENT_DESTROY, 0);
    // The move between the object lists and the re-sort by the new depth are
    // applied between step phases.
    instance->ChangeObject(objectIndex);
    if (performEvents) PerformEventForInstance(instance, instance, EVENT_CREATE, 0);
}

void Command_SetInstanceSprite(CInstance* instance, int32_t spriteIndex) {
    if (instance == nullptr) return;
    SpriteInfo info{};
    // Asked only to learn whether the sprite exists; the info itself is not used.
    if (!SpriteQueries()->Sprite_GetInfo(spriteIndex, &info)) {
        VM_ReportError(Command_MessageWithNumber("Setting instance to non-existing sprite: ", spriteIndex), false);
        return;
    }
    instance->SetSpriteIndex(spriteIndex);
}

void Command_SnapInstance(CInstance* instance, double hsnap, double vsnap) {
    if (instance == nullptr) return;
    float x = instance->m_x;
    float y = instance->m_y;
    // Rounds to the nearest grid line: x = 37 with a snap of 16 gives 2.3125, rounded to 2, so 32.
    // A snap of 0 or less leaves that axis alone, which also keeps the division away from zero.
    if (hsnap > 0) x = Instance_ToFloat(Num_RoundHalfEven(static_cast<double>(x) / hsnap) * hsnap);
    if (vsnap > 0) y = Instance_ToFloat(Num_RoundHalfEven(static_cast<double>(y) / vsnap) * vsnap);
    instance->SetPosition(x, y);
}

void Command_WrapInstance(CInstance* instance, bool horizontal, bool vertical) {
    CRoom* room = Room_Current();
    if (instance == nullptr || room == nullptr) return;
    double w = 0.0;
    double h = 0.0;
    SpriteSize(instance, &w, &h);
    const double roomWidth = room->m_width;
    const double roomHeight = room->m_height;
    if (horizontal) {
        const double x = instance->m_x;
        // The speed sign matters because a wrapped instance lands outside the opposite edge. In a
        // room 640 wide with a sprite 32 wide, moving left at x = -5 gives 667, and moving right
        // at x = 645 gives -27; there x < 0 must not wrap it again while it moves in.
        if (instance->m_hspeed < 0 && x < 0) {
            instance->SetPosition(Instance_ToFloat(roomWidth + x + w), instance->m_y);
        } else if (instance->m_hspeed > 0 && x >= roomWidth) {
            instance->SetPosition(Instance_ToFloat(x - roomWidth - w), instance->m_y);
        }
    }
    if (vertical) {
        const double y = instance->m_y;
        if (instance->m_vspeed < 0 && y < 0) {
            // m_x is read afresh, so a horizontal wrap made just above is kept.
            instance->SetPosition(instance->m_x, Instance_ToFloat(roomHeight + y + h));
        } else if (instance->m_vspeed > 0 && y >= roomHeight) {
            instance->SetPosition(instance->m_x, Instance_ToFloat(y - roomHeight - h));
        }
    }
}

void Command_MoveTowardsPoint(CInstance* instance, double x, double y, double speed) {
    if (instance == nullptr) return;
    // The offset to the point goes in as the two speed components to give the heading; SetSpeed
    // comes last to give the length, so the order matters.
    instance->SetHSpeed(Instance_ToFloat(x - instance->m_x));
    instance->SetVSpeed(Instance_ToFloat(y - instance->m_y));
    instance->SetSpeed(Instance_ToFloat(speed));
}

// ---- Rooms and the game ----

bool Command_RoomGoto(int32_t roomIndex) {
    if (!Room_Exists(roomIndex)) {
        Abort(Command_MessageWithNumber("Unexisting room number: ", roomIndex));
        return false;
    }
    SetRequest(roomIndex);
    SetTransitionKind(0);
    return true;
}

void Command_RoomGotoPrevious() {
    const int32_t current = Room_CurrentIndex();
    // Tested before Room_Previous is asked, so leaving the first room backwards gets its own
    // message. Command_RoomGotoNext does the same at the other end.
    if (current == Room_First()) {
        Abort("Moving to previous room before the first room.");
        return;
    }
    Command_RoomGoto(Room_Previous(current));
}

void Command_RoomGotoNext() {
    const int32_t current = Room_CurrentIndex();
    if (current == Room_Last()) {
        Abort("Moving to next room after the last room.");
        return;
    }
    Command_RoomGoto(Room_Next(current));
}

void Command_RoomRestart() {
    // Goes through Command_RoomGoto, so the current index is checked as well and aborts if no such
    // room exists.
    Command_RoomGoto(Room_CurrentIndex());
}

void Command_GameEnd() {
    SetRequest(ROOM_REQUEST_END_GAME);
}

void Command_GameRestart() {
    SetRequest(ROOM_REQUEST_RESTART_GAME);
}

// ---- Screen save ----

void Command_ScreenSave(const char* fileName) {
    if (fileName == nullptr || fileName[0] == '\0') {
        VM_ReportError("Trying to save screen to empty image file name.", false);
        return;
    }
    if (g_screen.readScreen == nullptr) return;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t* pixels = g_screen.readScreen(&width, &height);
    if (pixels == nullptr) return;
    // Multiplied in 64 bits, so large sizes do not overflow; a size of 0 or less gives no pixels
    // to convert.
    const int64_t count = width > 0 && height > 0 ? int64_t{width} * height : 0;
    for (int64_t i = 0; i < count; ++i) {
        const uint32_t p = pixels[i];
        // Swaps the lowest and the third byte and keeps the other two: 0x11223344 becomes
        // 0x11443322.
        pixels[i] = (p & 0xFF00FF00u) | (p & 0xFFu) << 16 | (p >> 16 & 0xFFu);
    }
    if (g_screen.writePng != nullptr) g_screen.writePng(fileName, pixels, width, height);
    // The buffer belongs to this function once readScreen returns it, so the reader must allocate
    // it with the memory manager. It is freed even when no PNG writer is installed.
    MemoryManager_Free(pixels);
}

// ---- Unzip ----

int Command_Unzip(const char* archivePath, const char* folderPath) {
    int error = 0;
    zip_t* archive = archivePath != nullptr ? zip_open(archivePath, ZIP_RDONLY, &error) : nullptr;
    if (archive == nullptr) {
        DebugConsole->Output("Unable to open %s for decompression\n", archivePath != nullptr ? archivePath : "");
        return 0;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    bool failed = false;
    for (zip_int64_t i = 0; i < count && !failed; ++i) {
        const zip_uint64_t index = static_cast<zip_uint64_t>(i);
        const char* name = zip_get_name(archive, index, 0);
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (name == nullptr || zip_stat_index(archive, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) {
            continue;
        }
        // Directory entries have size 0 and are passed over here, as are empty files.
        if (stat.size == 0) continue;

        char path[COMMAND_UNZIP_MAX_PATH + 1];
        const int length = folderPath != nullptr && folderPath[0] != '\0'
                               ? std::snprintf(path, sizeof path, "%s/%s", folderPath, name)
                               : std::snprintf(path, sizeof path, "%s", name);
        // snprintf returns the length the full path would need, so a value above the limit means
        // the buffer holds a cut-off path. A refused entry is logged and skipped, and the rest of
        // the archive is still unpacked.
        if (!SafeEntryName(name) || length < 0 || static_cast<size_t>(length) > COMMAND_UNZIP_MAX_PATH ||
            stat.size > COMMAND_UNZIP_MAX_ENTRY_SIZE) {
            DebugConsole->Output("UNZIP: Refused entry %s\n", name);
            continue;
        }

        zip_file_t* file = zip_fopen_index(archive, index, 0);
        if (file == nullptr) {
            failed = true;
            break;
        }
        auto* block = static_cast<uint8_t*>(MemoryManager_Alloc(stat.size, __FILE__, __LINE__, false));
        zip_uint64_t done = 0;
        while (done < stat.size) {
            const zip_uint64_t asked = stat.size - done;
            const zip_int64_t got = zip_fread(file, block + done, asked);
            if (got < 0) {
                failed = true;
                break;
            }
            // The data ended before the stated size: the loop stops without an error, and the
            // bytes read so far are written out below.
            if (got == 0) break;
            if (static_cast<zip_uint64_t>(got) < asked) std::puts("read underflow detected");
            done += static_cast<zip_uint64_t>(got);
        }
        zip_fclose(file);
        // A read error keeps the partial block from being written and ends the outer loop; a
        // failed write is only logged, and the next entry follows.
        if (!failed && !LoadSave_WriteFile(path, block, static_cast<int64_t>(done))) {
            DebugConsole->Output("UNZIP: Failed to write compressed file entry :o\n");
        }
        MemoryManager_Free(block);
    }
    if (failed) DebugConsole->Output("UNZIP: Error reading %s\n", archivePath);
    // Closes the archive without writing anything back, which suits one opened read-only.
    zip_discard(archive);
    // The result counts the archive's entries, skipped and refused ones included; a negative count
    // becomes 0.
    return static_cast<int>(count < 0 ? 0 : count);
}
