// A debugger request is outside input. The first byte picks the command,
// the rest is the request after its header; the request goes through the
// link's packet handler with a fake connection that drops the replies,
// against a few live structures for the handlers to find.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/console.h"
#include "data/buffer/buffer.h"
#include "data/buffer/buffer_table.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_pool.h"
#include "data/ds/ds_stack.h"
#include "debugger/debugger_link.h"
#include "runner/frame.h"
#include "script/interpreter.h"

namespace {

void Drop(qvSocket*, const uint8_t*, int32_t) {}

IBuffer* Setup() {
    Console_Options().headless = true;
    VM_Init();
    Debugger_Install();
    Debug_SetSender(Drop);
    Buffer_Create(3000, eBuffer_Fixed, 1);
    RValue v;
    RValue_InitReal(&v, 1.0);
    auto* list = new CDS_List();
    list->Add(&v);
    DS_Lists.Add(list);
    return new IBuffer(64, eBuffer_Grow, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static IBuffer* reply = Setup();
    if (size < 1) return 0;
    uint32_t command = data[0] % 21;
    std::vector<uint8_t> request(16 + size - 1);
    const uint32_t header[4] = {0xBE11C0DEu, 44, static_cast<uint32_t>(request.size()), command};
    std::memcpy(request.data(), header, sizeof header);
    if (size > 1) std::memcpy(request.data() + 16, data + 1, size - 1);
    ProcessDebugPacket(nullptr, reply, request.data(), static_cast<int32_t>(request.size()));
    Run_SetDebugPaused(false);
    return 0;
}
