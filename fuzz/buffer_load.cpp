// Buffer files, saved value records, text files and HTTP headers all come
// from outside: the bytes are loaded into a buffer of any kind and alignment
// by its own rules, then read back by a mix of typed reads, peeks, seeks,
// strings, value records, raw reads and digests that the bytes themselves
// choose; the same bytes are read as a text file and parsed as header lines.
// Nothing may touch memory outside the storage or fail to end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/memory_manager.h"
#include "data/buffer/buffer.h"
#include "data/buffer/file_handle.h"
#include "data/ds/ds_map.h"
#include "script/value_text.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;
constexpr size_t kMaxOperations = 2048;

void CheckInvariants(const IBuffer& b) {
    if (b.UsedSize() < 0 || b.UsedSize() > b.Size() || b.Position() < 0) std::abort();
    if (b.Kind() == eBuffer_Wrap && b.WrapPhase() >= b.Alignment()) std::abort();
}

void ReadAsTextFile(const uint8_t* data, size_t size) {
    auto* block = static_cast<uint8_t*>(MemoryManager_Alloc(std::max<size_t>(size, 1), __FILE__, __LINE__, true));
    if (size > 0) std::memcpy(block, data, size);
    LoadSaveFile file{new Buffer_Standard(block, static_cast<int32_t>(size), eBuffer_Grow, 1, true), true, nullptr,
                      false};
    for (size_t steps = 0; steps < kMaxOperations && !LoadSave_FEof(&file); ++steps) {
        double number = 0;
        if (LoadSave_FReadReal(&file, &number) == 0) LoadSave_FGetC(&file);
        LoadSave_FEoln(&file);
    }
    LoadSave_FPutS(&file, "\nend\r\n");
    delete file.buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int32_t kind = data[0] % 5;
    const int32_t alignment = 1 << (data[1] % 11);
    data += 2;
    size = std::min(size - 2, kMaxInput);

    IBuffer* b = kind == eBuffer_Fast ? static_cast<IBuffer*>(new Buffer_Fast(0, kind, alignment))
                                      : new Buffer_Standard(0, kind, alignment);
    b->WriteRange(data, static_cast<int32_t>(size), 0, -1, 0);
    CheckInvariants(*b);

    RValue value;
    RValue_InitUndefined(&value);
    for (size_t i = 0; i < size && i < kMaxOperations; ++i) {
        const uint8_t op = data[i];
        const int type = (op >> 3) % 14;
        const int32_t arg = static_cast<int8_t>(data[(i + 1) % size]) * 37;
        switch (op & 7) {
            case 0:
                b->Read(type, &value);
                break;
            case 1:
                b->Peek(arg, type, &value);
                break;
            case 2:
                b->Seek(op % 3, arg);
                break;
            case 3:
                MemoryManager_Free(b->ReadString());
                break;
            case 4:
                RValue_ReadFromBuffer(&value, b);
                break;
            case 5:
                b->Poke(arg, type, &value);
                break;
            case 6:
                b->Fill(arg, op, type, &value);
                break;
            default: {
                uint8_t out[64];
                b->ReadBytes(out, 1, op % 64);
                break;
            }
        }
        CheckInvariants(*b);
    }
    RValue_Release(&value);

    RValue digest;
    RValue_InitUndefined(&digest);
    const int32_t offset = size > 0 ? static_cast<int8_t>(data[size / 2]) : 0;
    b->MD5(&digest, offset, -1);
    b->SHA1(&digest, 0, static_cast<int32_t>(size) * 3);
    b->Base64Encode(&digest, offset, -1);
    RValue_Release(&digest);
    delete b;

    ReadAsTextFile(data, size);

    std::string text(reinterpret_cast<const char*>(data), size);
    delete HTTP_BuildHeaderMap(text.c_str());
    return 0;
}
