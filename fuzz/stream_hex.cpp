// Hex text and the bytes it decodes to are outside input: decode, read back
// every kind of value, copy, inflate and re-encode without leaving the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Console_Options().headless = true;
    std::string text(reinterpret_cast<const char*>(data), size);

    CStream s(0);
    s.FromHex(text.c_str());
    int64_t decoded = s.GetSize();

    // Encoding what was decoded and decoding it again gives the same bytes.
    s.SetPosition(decoded);
    char* hex = nullptr;
    s.ToHex(&hex);
    if (hex != nullptr) {
        CStream again(0);
        again.FromHex(hex);
        if (again.GetSize() != decoded || std::memcmp(again.GetBuffer(), s.GetBuffer(), decoded) != 0) std::abort();
        MemoryManager_Free(hex);
    }

    s.SetPosition(0);
    for (int i = 0; i < 64 && s.GetPosition() < s.GetSize(); ++i) {
        char* str = nullptr;
        if (!s.ReadString(&str)) {
            s.ReadInt32();
            s.ReadDouble();
        }
        MemoryManager_Free(str);
    }

    s.SetPosition(0);
    int32_t offset = s.ReadInt32();
    s.Seek(offset, offset & 3);
    if (s.GetPosition() < 0 || s.GetPosition() > s.GetSize()) std::abort();

    s.SetPosition(0);
    CStream view(0);
    view.CopyFrom(&s, s.ReadInt32() & 0xFF, true);
    view.WriteInt32(7);
    char buffer[32];
    view.SetPosition(0);
    view.Read(buffer, sizeof buffer);

    s.SetPosition(0);
    delete ZDecompressStream(&s);

    s.Unscramble(static_cast<uint32_t>(offset), offset & 0xF, offset >> 8);
    return 0;
}
