// A debugger request is outside input. The first byte picks the command,
// the rest is the request after its header; the request goes through the
// link's packet handler with a fake connection that drops the replies,
// against a few live structures for the handlers to find.
//
// Every input starts from the same state and leaves nothing behind: the
// structures, the variable names a watch adds, breakpoints, the pause and
// step state, the profiler switches, the handles given out and the console
// capture are made before and freed after each request, so that a finding
// reproduces from its input alone.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/console.h"
#include "core/profiler.h"
#include "data/buffer/buffer.h"
#include "data/buffer/buffer_table.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_pool.h"
#include "data/ds/ds_stack.h"
#include "debugger/debug_handles.h"
#include "debugger/debugger_link.h"
#include "runner/frame.h"
#include "script/interpreter.h"
#include "script/variable.h"

namespace {

void Drop(qvSocket*, const uint8_t*, int32_t) {}

// What no request has touched yet.
struct Start {
    FrameTiming timing;
    DebugLinkState link;
};

const Start& Install() {
    static const Start start = [] {
        Console_Options().headless = true;
        Debugger_Install();
        Debug_SetSender(Drop);
        return Start{Run_Timing, Debug_State()};
    }();
    return start;
}

void Begin(const Start& start) {
    Run_Timing = start.timing;
    Debug_State() = start.link;
    VM_Init();
    Buffer_Create(3000, eBuffer_Fixed, 1);
    RValue v;
    RValue_InitReal(&v, 1.0);
    auto* list = new CDS_List();
    list->Add(&v);
    DS_Lists.Add(list);
}

void End() {
    Run_SetDebugPaused(false);
    Run_SetRoomChangeRequest(ROOM_CHANGE_NONE);
    g_Profiler.SetEnabled(false);
    g_Profiler.SetSuspended(false);
    g_Profiler.Destroy();
    g_VMState.stepRequest = 0;
    Debug_ResetCapture();
    DebugHandle_Clear();
    DebugCode_Clear();
    DS_FreeAll();
    Buffer_FreeTable();
    Variable_FreeNames();
    VM_Shutdown();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Start& start = Install();
    if (size < 1) return 0;
    uint32_t command = data[0] % 21;
    std::vector<uint8_t> request(16 + size - 1);
    const uint32_t header[4] = {0xBE11C0DEu, 44, static_cast<uint32_t>(request.size()), command};
    std::memcpy(request.data(), header, sizeof header);
    if (size > 1) std::memcpy(request.data() + 16, data + 1, size - 1);
    Begin(start);
    {
        IBuffer reply(64, eBuffer_Grow, 1);
        ProcessDebugPacket(nullptr, &reply, request.data(), static_cast<int32_t>(request.size()));
    }
    End();
    return 0;
}
