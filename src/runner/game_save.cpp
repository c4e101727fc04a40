/*
 * Writes the running game as one snapshot and brings it back later. Saving happens at once, while
 * a load request only queues a buffer id that Game_ApplyQueuedLoad picks up. That step first reads
 * everything into a StagedGame, and only a snapshot that proves good throughout reaches Apply,
 * which replaces the live state; a damaged one leaves the game running as it was. The blocks carry
 * no tags, so the writers and Parse must keep the same order: version, state, globals, rooms,
 * virtual buttons.
 */
#include "runner/game_save.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/console.h"
#include "core/load_save.h"
#include "core/memory_manager.h"
#include "data/buffer/buffer.h"
#include "data/buffer/buffer_table.h"
#include "runner/frame.h"
#include "runner/frame_hooks.h"
#include "runner/function_game.h"
#include "runner/instance.h"
#include "runner/layer.h"
#include "runner/object.h"
#include "runner/object_table.h"
#include "runner/room.h"
#include "runner/save_stream.h"
#include "runner/step.h"
#include "runner/virtual_buttons.h"
#include "script/object_base.h"
#include "script/variable.h"
#include "script/vm_error.h"

using namespace save_stream;

namespace {

// Id of the buffer waiting to be applied, or -1. It may belong to the game, in which case it is
// not deleted here.
int32_t g_queued = -1;
// Id of the buffer that Game_LoadFromFile made, or -1. It is deleted after the load, and while it
// is set further load requests are turned away.
int32_t g_temporary = -1;

// A snapshot read but not yet applied. It owns its rooms (and through them
// their instances) and its captions until Apply hands them over.
struct StagedGame {
    int32_t gameId = 0;
    int32_t roomIndex = -1;
    int32_t request = -1;
    int32_t transitionKind = 0;
    int32_t score = 0;
    bool showScore = false;
    bool captionSet = false;
    char* captionScore = nullptr;
    int32_t lives = 0;
    bool showLives = false;
    char* captionLives = nullptr;
    double health = 0.0;
    bool showHealth = false;
    char* captionHealth = nullptr;
    int32_t cursorSprite = -1;
    int32_t stepCounter = 0;
    bool automaticDrawing = true;

    // Buffer position of the globals block, to which Apply goes back.
    int32_t globalsAt = 0;
    int32_t lastInstanceId = 0;
    int32_t lastTileId = 0;
    // Indexed by room number, with null where the snapshot holds no room.
    std::vector<CRoom*> rooms;
    int32_t buttonCount = 0;
    // Full size from the start, because the parser receives only a bare pointer to the slots.
    std::vector<VirtualButton> buttons = std::vector<VirtualButton>(VIRTUAL_BUTTON_SLOTS);

    StagedGame() = default;
    // A copy would own the same rooms and captions and free them a second time.
    StagedGame(const StagedGame&) = delete;
    StagedGame& operator=(const StagedGame&) = delete;
    // Frees only what Apply did not take, since each handover leaves null behind. After a failed
    // parse that is everything read so far.
    ~StagedGame() {
        MemoryManager_Free(captionScore);
        MemoryManager_Free(captionLives);
        MemoryManager_Free(captionHealth);
        for (CRoom* room : rooms)
            delete room;
    }
};

void Warn(const char* text) {
    DebugConsole->Output("%s", text);
}

// Must match SaveState field by field. The chain stops at the first failed read; captions read by
// then stay in the staging copy, whose destructor frees them. The room index is not judged here
// because its range depends on the room count, which comes later.
bool ReadState(IBuffer* buffer, StagedGame* s) {
    return GetS32(buffer, &s->gameId) && GetS32(buffer, &s->roomIndex) && GetS32(buffer, &s->request) &&
           GetS32(buffer, &s->transitionKind) && GetS32(buffer, &s->score) && GetBool(buffer, &s->showScore) &&
           GetBool(buffer, &s->captionSet) && GetText(buffer, &s->captionScore) && GetS32(buffer, &s->lives) &&
           GetBool(buffer, &s->showLives) && GetText(buffer, &s->captionLives) && GetF64(buffer, &s->health) &&
           GetBool(buffer, &s->showHealth) && GetText(buffer, &s->captionHealth) && GetS32(buffer, &s->cursorSprite) &&
           GetS32(buffer, &s->stepCounter) && GetBool(buffer, &s->automaticDrawing);
}

int32_t GlobalSlotCount() {
    QVObjectBase* global = Variable_GlobalObject();
    return global != nullptr && global->m_slots != nullptr ? global->m_slotCount : 0;
}

// Walks the globals block without keeping it; the apply step reads it again
// through the variable layer once the whole snapshot has proved good.
enum class GlobalsCheck { Good, Bad, FormatChanged };
GlobalsCheck CheckGlobals(IBuffer* buffer) {
    int32_t slots = 0;
    if (!GetS32(buffer, &slots)) return GlobalsCheck::Bad;
    // Kept apart from damage: a different number of globals means the snapshot does not fit this
    // game, and Parse can raise its own error for it.
    if (slots != GlobalSlotCount()) return GlobalsCheck::FormatChanged;
    for (int32_t i = 0; i < slots; ++i) {
        RValue value;
        RValue_InitUndefined(&value);
        const bool read = RValue_ReadFromBuffer(&value, buffer);
        // The value is only needed to move past it, so it is released whether or not the read
        // succeeded.
        RValue_Release(&value);
        if (!read) return GlobalsCheck::Bad;
    }
    int32_t flags = 0;
    // Each flag takes four bytes. The 64-bit product matters: 1073741824 flags times 4 would wrap
    // to 0 in 32 bits and seem to fit.
    if (!GetS32(buffer, &flags) || flags < 0 || static_cast<int64_t>(flags) * 4 > buffer->BytesLeft())
        return GlobalsCheck::Bad;
    // Moves the position past the flags, so that the rooms block comes next.
    for (int32_t i = 0; i < flags; ++i) {
        int32_t flag = 0;
        if (!GetS32(buffer, &flag)) return GlobalsCheck::Bad;
    }
    return GlobalsCheck::Good;
}

// No two instances of the room that becomes current may share an id: the id
// table would hold only one of them.
bool IdsUnique(const CRoom* room) {
    std::unordered_set<int32_t> ids;
    // Both lists feed one set, because RegisterCurrentRoom enters deactivated instances in the
    // same id table as active ones.
    for (const CInstanceList* list : {&room->m_active, &room->m_deactivated}) {
        for (CInstance* instance = list->m_pFirst; instance != nullptr; instance = instance->m_pNext) {
            if (!ids.insert(instance->m_id).second) return false;
        }
    }
    return true;
}

bool ReadRooms(IBuffer* buffer, StagedGame* s) {
    int32_t count = 0;
    // Every slot takes at least its present word, and the table never holds
    // more slots than the game has rooms.
    if (!GetS32(buffer, &count) || count < 0 || count > Room_Count() ||
        static_cast<int64_t>(count) * 4 > buffer->BytesLeft())
        return false;
    if (!GetS32(buffer, &s->lastInstanceId) || !GetS32(buffer, &s->lastTileId)) return false;
    // The slots start as null, so a failure part way leaves a list the destructor can still walk.
    s->rooms.assign(static_cast<size_t>(count), nullptr);
    // Loading a room puts its tiles in with fresh ids and hands them back;
    // the counter must come out of the staging as it went in.
    const int32_t lastTileId = Room_LastTileId();
    bool good = true;
    for (int32_t i = 0; i < count && good; ++i) {
        int32_t present = 0;
        if (!GetS32(buffer, &present)) {
            good = false;
            break;
        }
        if (present == 0) continue;
        auto* room = new CRoom();
        // Stored before it is loaded, so the staging copy owns the room and deletes it if
        // LoadState fails.
        s->rooms[static_cast<size_t>(i)] = room;
        good = room->LoadState(buffer, false);
    }
    // Runs before the failure return, so a bad snapshot does not disturb the counter either.
    Room_SetLastTileId(lastTileId);
    if (!good) return false;
    // Apply uses the current room without a null test, so its index must be in range and its slot
    // filled.
    if (s->roomIndex < 0 || s->roomIndex >= count || s->rooms[static_cast<size_t>(s->roomIndex)] == nullptr)
        return false;
    return IdsUnique(s->rooms[static_cast<size_t>(s->roomIndex)]);
}

// Reads the whole snapshot into the staging copy. A global count that
// differs from this game's is the fatal "Save game format has changed".
bool Parse(IBuffer* buffer, StagedGame* s, bool raiseFormatError) {
    int32_t version = 0;
    // Only the exact version is accepted; nothing converts other ones.
    if (!GetS32(buffer, &version) || version != GAME_SAVE_VERSION) return false;
    if (!ReadState(buffer, s)) return false;
    s->globalsAt = buffer->Position();
    switch (CheckGlobals(buffer)) {
        case GlobalsCheck::Good:
            break;
        case GlobalsCheck::FormatChanged:
            // Only the real load raises this error; Game_CheckSnapshot turns it off and just gets
            // false.
            if (raiseFormatError) VM_Error("Save game format has changed");
            return false;
        case GlobalsCheck::Bad:
            return false;
    }
    if (!ReadRooms(buffer, s)) return false;
    return IO_ParseVirtualButtons(buffer, &s->buttonCount, s->buttons.data());
}

// Frees the live caption, moves the staged one in and clears the source, so exactly one side owns
// the text afterwards.
void TakeText(char** target, char** source) {
    MemoryManager_Free(*target);
    *target = *source;
    *source = nullptr;
}

void RegisterCurrentRoom(CRoom* room) {
    for (CInstanceList* list : {&room->m_active, &room->m_deactivated}) {
        for (CInstance* instance = list->m_pFirst; instance != nullptr; instance = instance->m_pNext) {
            // An id the table already holds is not entered again.
            if (InstanceHash_Find(instance->m_id) == nullptr) InstanceHash_Insert(instance->m_id, instance);
            // Deactivated instances can be found by id but do not join the object lists.
            if (instance->m_deactivated) continue;
            // An instance joins only when its object index still leads to the object it points at,
            // so a missing or different object is left alone.
            if (CGameObject* object = Object_Lookup(instance->m_objectIndex);
                object != nullptr && object == instance->m_pObject)
                instance->JoinObjectLists();
        }
    }
}

void Apply(IBuffer* buffer, StagedGame* s) {
    RunGameState& game = Run_Game;
    game.gameId = s->gameId;
    Run_SetRoomChangeRequest(s->request);
    game.transitionKind = s->transitionKind;
    game.score = s->score;
    game.showScore = s->showScore;
    game.captionSet = s->captionSet;
    TakeText(&game.captionScore, &s->captionScore);
    game.lives = s->lives;
    game.showLives = s->showLives;
    TakeText(&game.captionLives, &s->captionLives);
    game.health = s->health;
    game.showHealth = s->showHealth;
    TakeText(&game.captionHealth, &s->captionHealth);
    game.cursorSprite = s->cursorSprite;
    game.stepCounter = s->stepCounter;
    game.automaticDrawing = s->automaticDrawing;

    const int32_t end = buffer->Position();
    // The globals were only checked so far. They are now read into the live game from their
    // remembered position, and the buffer then returns to the end of the snapshot. The buffer must
    // therefore outlive Parse.
    buffer->Seek(0, s->globalsAt);
    Variable_LoadGlobals(buffer);
    buffer->Seek(0, end);

    // The old instances, object lists, id table and layers are emptied before the staged rooms
    // move in. Done after RegisterCurrentRoom, the same calls would wipe the entries of the loaded
    // instances.
    if (CRoom* current = Run_CurrentRoom()) {
        current->DeleteAllInstances();
        current->DeleteAllDeactivated();
    }
    Object_ClearInstanceLists();
    InstanceHash_DeleteAll(HASH_DELETE);
    Layer_FreeAll();
    Run_ClearPendingLists();
    Run_ClearLayerChanges();

    // Set from the snapshot so that ids given out later continue after the saved ones.
    Room_SetLastInstanceId(s->lastInstanceId);
    Room_SetLastTileId(s->lastTileId);
    const auto count = static_cast<int32_t>(s->rooms.size());
    Run_ResizeRunningRooms(count);
    for (int32_t i = 0; i < count; ++i) {
        CRoom* room = s->rooms[static_cast<size_t>(i)];
        // Gives up ownership before the handover; otherwise the staging destructor would delete a
        // room that is now running.
        s->rooms[static_cast<size_t>(i)] = nullptr;
        // Names and layers are the room resource's, not part of the state.
        if (room != nullptr && Room_Exists(i)) {
            const CRoom* resource = Room_Data(i);
            room->SetName(Room_GetName(i));
            room->CopyLayers(resource->m_pLayersHead);
        }
        // A null room is stored as well, so a room absent from the snapshot does not keep its old
        // running state.
        Run_ReplaceRunningRoom(i, room);
    }
    // Parse has shown that this index is in range and its room present.
    CRoom* room = Run_RunningRoom(s->roomIndex);
    Run_SetCurrentRoomAt(s->roomIndex, room);
    RegisterCurrentRoom(room);
    Layer_BuildForRoom(room);
    if (Run_Hooks().windowFitToRoom != nullptr) Run_Hooks().windowFitToRoom(room);

    IO_ApplyVirtualButtons(s->buttonCount, s->buttons.data());
}

// Forgetting the id prevents a second delete and also opens the way for new load requests.
void DeleteTemporary() {
    if (g_temporary < 0) return;
    Buffer_Delete(g_temporary);
    g_temporary = -1;
}

void SaveRooms(IBuffer* buffer) {
    const int32_t count = Run_RunningRoomCount();
    PutS32(buffer, count);
    PutS32(buffer, Room_LastInstanceId());
    PutS32(buffer, Room_LastTileId());
    // Each slot gets a presence flag, even an empty one, so that position stays equal to room
    // index. With three slots and no room 1, the flags read true, false, true.
    for (int32_t i = 0; i < count; ++i) {
        CRoom* room = Run_RunningRoom(i);
        PutBool(buffer, room != nullptr);
        if (room != nullptr) room->SaveState(buffer);
    }
}

// A field added here needs the same place in ReadState and a new version number, or older
// snapshots would be read out of step.
void SaveState(IBuffer* buffer) {
    const RunGameState& game = Run_Game;
    PutS32(buffer, GAME_SAVE_VERSION);
    PutS32(buffer, game.gameId);
    PutS32(buffer, Run_CurrentRoomIndex());
    PutS32(buffer, Run_RoomChangeRequest());
    PutS32(buffer, game.transitionKind);
    PutS32(buffer, game.score);
    PutBool(buffer, game.showScore);
    PutBool(buffer, game.captionSet);
    PutText(buffer, game.captionScore);
    PutS32(buffer, game.lives);
    PutBool(buffer, game.showLives);
    PutText(buffer, game.captionLives);
    PutF64(buffer, game.health);
    PutBool(buffer, game.showHealth);
    PutText(buffer, game.captionHealth);
    PutS32(buffer, game.cursorSprite);
    PutS32(buffer, static_cast<int32_t>(game.stepCounter));
    PutBool(buffer, game.automaticDrawing);
}

// Writes beside the target and renames at the end, so a write that fails part way does not damage
// an existing save. For "a.sav" the work file is "a.sav.saving", in the same folder.
bool WriteReplacing(const char* path, const uint8_t* bytes, size_t length) {
    const std::string temporary = std::string(path) + ".saving";
    FILE* f = std::fopen(temporary.c_str(), "wb");
    if (f == nullptr) return false;
    const size_t written = length > 0 ? std::fwrite(bytes, 1, length, f) : 0;
    const bool flushed = std::fflush(f) == 0;
    // Flush and close run before any result is judged, so the file is closed even after a short
    // write. The rename is tried only when all of them succeeded, and a failure removes the work
    // file.
    const bool closed = std::fclose(f) == 0;
    if (written != length || !flushed || !closed || std::rename(temporary.c_str(), path) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

// Adapts the saving call to the hook's type, which has no result; a failed write is still reported
// on the console.
void HookSave(const char* name) {
    Game_SaveToFile(name);
}

void HookLoad(const char* name) {
    Game_LoadFromFile(name);
}

bool HookLoadBuffer(int32_t buffer) {
    Game_LoadFromBuffer(buffer);
    return true;
}

void HookApply() {
    Game_ApplyQueuedLoad();
}

}  // namespace

// Writes from the buffer's current position and leaves it at the end of the snapshot.
void Game_SaveSnapshot(IBuffer* buffer) {
    SaveState(buffer);
    Variable_SaveGlobals(buffer);
    SaveRooms(buffer);
    IO_SaveVirtualButtons(buffer);
}

bool Game_SaveToFile(const char* name) {
    if (name == nullptr) return false;
    // A buffer of its own, outside the table, so saving takes no buffer id
    // from the game.
    auto* buffer = new Buffer_Standard(GAME_SAVE_BUFFER_SIZE, eBuffer_Grow, 1);
    Game_SaveSnapshot(buffer);
    bool saved = false;
    char path[kLoadSavePathSize];
    if (LoadSave_ResolveWritePath(path, sizeof path, name)) {
        // Makes the save's folder first when the path has one; opening the work file does not
        // create it.
        char* folder = File_ExtractDirectory(path);
        if (folder[0] != '\0') Directory_Create(folder);
        MemoryManager_Free(folder);
        // The position, not the buffer's size, tells how many bytes were written, as a growing
        // buffer can be larger than its content.
        saved = WriteReplacing(path, buffer->Data(), static_cast<size_t>(buffer->Position()));
    }
    if (!saved) DebugConsole->Output("WARNING: game_save could not write %s\n", name);
    delete buffer;
    return saved;
}

bool Game_SaveToBuffer(int32_t bufferId) {
    IBuffer* buffer = Buffer_Get(bufferId);
    if (buffer == nullptr) return false;
    Game_SaveSnapshot(buffer);
    return true;
}

void Game_LoadFromFile(const char* name) {
    if (name == nullptr) {
        Warn("WARNING: Game load failed, null filename passed\n");
        return;
    }
    char path[kLoadSavePathSize] = "";
    // A file in the save area wins over one of the same name in the bundle. If neither exists the
    // path stays empty and nothing is read.
    if (LoadSave_SaveFileExists(name)) {
        LoadSave_ResolveWritePath(path, sizeof path, name);
    } else if (LoadSave_BundleFileExists(name)) {
        LoadSave_ResolveReadPath(path, sizeof path, name);
    }
    int64_t size = 0;
    void* bytes = path[0] != '\0' ? LoadSave_ReadWholeFile(path, &size) : nullptr;
    // The size limit has to come before the casts to int32 below.
    if (bytes == nullptr || size > kBufferMaxSize) {
        MemoryManager_Free(bytes);
        DebugConsole->Output("WARNING: Game load failed, %s not found\n", path);
        return;
    }
    if (g_temporary >= 0) {
        MemoryManager_Free(bytes);
        Warn("WARNING: Load game being ignored due to load game already queued\n");
        return;
    }
    // An empty file still asks for a buffer of one byte.
    const int32_t id = Buffer_Create(size > 0 ? static_cast<int32_t>(size) : 1, eBuffer_Grow, 1);
    IBuffer* buffer = Buffer_Get(id);
    if (buffer == nullptr) {
        MemoryManager_Free(bytes);
        return;
    }
    buffer->WriteBytes(bytes, 1, static_cast<int32_t>(size));
    // Parse starts at the current position, which the write has just moved to the end.
    buffer->Seek(0, 0);
    MemoryManager_Free(bytes);
    Game_LoadFromBuffer(id);
    // Set only after the call above: Game_LoadFromBuffer would otherwise see a pending file load
    // and ignore this very request.
    g_temporary = id;
}

// The buffer is not rewound, so it must already stand at the start of the snapshot. A second
// request for a game buffer replaces the first; only a pending file load blocks it.
void Game_LoadFromBuffer(int32_t bufferId) {
    if (g_temporary >= 0) {
        Warn("WARNING: Load game being ignored due to load game already queued\n");
        return;
    }
    if (Buffer_Get(bufferId) == nullptr) {
        DebugConsole->Output("WARNING: No buffer available for %d\n", bufferId);
        return;
    }
    // Keeps the id, not the pointer, since the buffer may be deleted before the load is applied.
    g_queued = bufferId;
}

bool Game_ApplyQueuedLoad() {
    if (g_queued < 0) return false;
    const int32_t id = g_queued;
    // Cleared before the attempt, so a damaged snapshot is tried once and not again at the next
    // call.
    g_queued = -1;
    IBuffer* buffer = Buffer_Get(id);
    bool applied = false;
    if (buffer != nullptr) {
        StagedGame staged;
        if (Parse(buffer, &staged, true)) {
            Apply(buffer, &staged);
            applied = true;
        } else {
            Warn("WARNING: Game load failed, the saved game is damaged or from another game\n");
        }
    }
    // Runs after success and failure alike, and also when the queued buffer has gone.
    DeleteTemporary();
    return applied;
}

// A dry run: the staging copy is dropped at the end and the live game stays as it is, but the
// buffer's position moves.
bool Game_CheckSnapshot(IBuffer* buffer) {
    StagedGame staged;
    return Parse(buffer, &staged, false);
}

int32_t Game_TemporaryLoadBuffer() {
    return g_temporary;
}

void Game_ClearQueuedLoad() {
    g_queued = -1;
    DeleteTemporary();
}

void Game_InstallSaveHooks() {
    GameSaveHooks save;
    save.save = HookSave;
    save.load = HookLoad;
    save.saveToBuffer = Game_SaveToBuffer;
    save.loadFromBuffer = HookLoadBuffer;
    Game_SetSaveHooks(save);
    // Starts from the hooks already installed, so that replacing these two members keeps the
    // others.
    FrameHooks frame = Run_Hooks();
    frame.applyQueuedLoad = HookApply;
    frame.loadGame = HookLoad;
    Run_SetHooks(frame);
}
