// Reads a saved game from arbitrary bytes against a small game of two rooms
// and two objects. A snapshot that reads is also applied as a queued load,
// saved again, and the second save must read and apply once more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/console.h"
#include "data/buffer/buffer.h"
#include "data/buffer/buffer_table.h"
#include "runner/frame.h"
#include "runner/game_save.h"
#include "runner/instance.h"
#include "runner/layer.h"
#include "runner/object_table.h"
#include "runner/room.h"
#include "runner/virtual_buttons.h"

namespace {

void SetUpGame() {
    Console_Options().headless = true;
    Object_Init();
    Object_Add();
    Object_Add();
    Room_Init();
    Room_Add();
    Room_Add();
    Layer_InitPools();
    Runner_InitGlobals();
    IO_CreateVirtualButtons();
}

int32_t BufferOf(const uint8_t* data, size_t size) {
    const int32_t id = Buffer_Create(size > 0 ? static_cast<int32_t>(size) : 1, eBuffer_Grow, 1);
    IBuffer* buffer = Buffer_Get(id);
    if (size > 0) buffer->WriteBytes(data, 1, static_cast<int32_t>(size));
    buffer->Seek(0, 0);
    return id;
}

// Each input starts from a game with no running rooms, and none are left for
// the process's exit.
void ClearWorld() {
    Run_SetCurrentRoomAt(-1, nullptr);
    Run_ResizeRunningRooms(0);
    InstanceHash_DeleteAll(HASH_DELETE);
    Layer_FreeAll();
}

bool Apply(const uint8_t* data, size_t size) {
    const int32_t id = BufferOf(data, size);
    Game_LoadFromBuffer(id);
    const bool applied = Game_ApplyQueuedLoad();
    Buffer_Delete(id);
    return applied;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        SetUpGame();
        ready = true;
    }
    if (size > (1u << 20)) return 0;
    const int32_t id = BufferOf(data, size);
    const bool good = Game_CheckSnapshot(Buffer_Get(id));
    Buffer_Delete(id);
    if (!good) return 0;
    if (!Apply(data, size)) std::abort();
    const int32_t again = Buffer_Create(1024, eBuffer_Grow, 1);
    Game_SaveSnapshot(Buffer_Get(again));
    IBuffer* saved = Buffer_Get(again);
    std::vector<uint8_t> bytes(saved->Data(), saved->Data() + saved->Position());
    Buffer_Delete(again);
    if (!Apply(bytes.data(), bytes.size())) std::abort();
    ClearWorld();
    return 0;
}
