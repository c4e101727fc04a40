// The interpreter's translation of arbitrary bytecode: a blob is translated
// whole when it first runs, every word position decoded and the idioms around
// it matched, so the translation reads all of it. The blob here starts with
// exit, so nothing else runs: values that unchecked code could forge on the
// stack are not what this target is about (the load-time check and the
// compiler stand behind the stack's contents). Nothing may be read outside
// the blob, whose length need not be whole words.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "script/bytecode.h"
#include "script/code.h"
#include "script/interpreter.h"
#include "script/vm_error.h"

namespace {

const char* const kStrings[] = {"", "a", "bc", nullptr};

bool Ready() {
    VM_Init();
    g_VMQuietErrors = 1;
    VMErrorHooks errors = VM_GetErrorHooks();
    errors.reportError = [](const char*, bool) { return 0; };
    errors.exitProcess = [](int) {};
    VM_SetErrorHooks(errors);
    VM_SetStringTable(kStrings, 4);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Ready();
    (void)ready;
    if (size > 16384) return 0;
    std::vector<uint8_t> blob(4 + size);
    uint32_t exitWord = VM_MakeWord(0x9d, VMTYPE_NONE, 0, 0);
    std::memcpy(blob.data(), &exitWord, 4);
    if (size > 0) std::memcpy(blob.data() + 4, data, size);
    CCode code(-1, false);
    code.m_pVM = new VMBuffer();
    code.m_pVM->m_size = static_cast<int32_t>(blob.size());
    code.m_pVM->m_pBuffer = blob.data();
    code.m_pName = "fuzz";
    for (VMDispatch dispatch : {VM_DISPATCH_GOTO, VM_DISPATCH_SWITCH}) {
        VM_SetDispatch(dispatch);
        VM_Execute(&code, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr);
    }
    return 0;
}
