// The load-time check and the listing over arbitrary bytecode: neither may
// read outside the blob, whatever it holds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "script/bytecode.h"
#include "script/vm_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    // The first word chooses the limits, the rest is the blob; it is copied
    // so that reads past its end are caught.
    uint32_t choice;
    std::memcpy(&choice, data, 4);
    std::vector<uint8_t> blob(data + 4, data + size);
    VMCodeLimits limits;
    limits.stringCount = static_cast<int>(choice & 15);
    limits.debugStringCount = static_cast<int>((choice >> 4) & 3);
    limits.builtinFunctionCount = static_cast<int>((choice >> 6) & 63);
    limits.scriptCount = static_cast<int>((choice >> 12) & 15);
    limits.extensionFunctionCount = (choice & (1u << 16)) != 0 ? -1 : 2;
    limits.builtinVariableCount = static_cast<int>((choice >> 17) & 31);
    limits.instanceSlotCount = (choice & (1u << 22)) != 0 ? -1 : 4;
    limits.globalSlotCount = 3;
    limits.localSlotCount = 2;
    auto length = static_cast<int>(blob.size());
    char error[256];
    int start = static_cast<int>((choice >> 24) & 0x3c);
    VM_CheckCode(blob.data(), length, start, limits, error, sizeof error);
    VM_ListCode(nullptr, blob.data(), length, "fuzz", nullptr);
    return 0;
}
