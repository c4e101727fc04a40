// The interpreter over arbitrary bytecode, once through the translated loop
// and once through the handlers alone: neither may read outside the blob or
// the stack, and both must leave the same result and the same error state.
// Errors are quiet; a run ends after about a million branches.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "script/code.h"
#include "script/interpreter.h"
#include "script/rvalue.h"
#include "script/vm_error.h"

namespace {

int g_pumps = 0;
constexpr int kPumpLimit = 256;
const char* const kStrings[] = {"", "a", "bc", nullptr};

void Pump() {
    if (++g_pumps < kPumpLimit) return;
    for (VMCallFrame* frame = g_VMState.currentFrame; frame != nullptr; frame = frame->outer)
        VM_EndFrame(frame);
}

bool Ready() {
    VM_Init();
    g_VMQuietErrors = 1;
    VMHooks hooks = VM_GetHooks();
    hooks.pumpMessages = Pump;
    VM_SetHooks(hooks);
    VMErrorHooks errors = VM_GetErrorHooks();
    errors.reportError = [](const char*, bool) { return 0; };
    errors.exitProcess = [](int) {};
    VM_SetErrorHooks(errors);
    VM_SetStringTable(kStrings, 4);
    VM_SetGameLocalCount(4);
    return true;
}

std::string Describe(const RValue& value) {
    char text[64];
    std::snprintf(text, sizeof text, "%u:%016llx", value.Kind(),
                  value.Kind() == VALUE_STRING ? 0ull : static_cast<unsigned long long>(value.v64));
    std::string described = text;
    if (value.Kind() == VALUE_STRING && value.pRefString != nullptr && value.pRefString->m_pString != nullptr)
        described += value.pRefString->m_pString;
    return described;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Ready();
    (void)ready;
    if (size < 4 || size > 8192) return 0;
    // A copy whose end is the blob's end, so that reads past it are caught;
    // its length need not be whole words.
    std::vector<uint8_t> blob(data, data + size);
    CCode code(-1, false);
    code.m_pVM = new VMBuffer();
    code.m_pVM->m_size = static_cast<int32_t>(blob.size());
    code.m_pVM->m_pBuffer = blob.data();
    code.m_pName = "fuzz";
    code.m_localsCount = 4;
    std::string outcome[2];
    for (int pass = 0; pass < 2; ++pass) {
        VM_SetDispatch(pass == 0 ? VM_DISPATCH_GOTO : VM_DISPATCH_SWITCH);
        VM_SetFastPaths(pass == 0);
        g_pumps = 0;
        g_VMErrorOccurred = 0;
        g_VMState.branchCounter = 0;
        RValue result;
        RValue_InitUndefined(&result);
        VM_Execute(&code, nullptr, nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
        outcome[pass] = Describe(result) + (g_VMErrorOccurred != 0 ? " error" : "") + " branches " +
                        std::to_string(g_VMState.branchCounter);
        RValue_Release(&result);
    }
    if (outcome[0] != outcome[1]) {
        std::fprintf(stderr, "translated: %s\nhandlers: %s\n", outcome[0].c_str(), outcome[1].c_str());
        __builtin_trap();
    }
    return 0;
}
