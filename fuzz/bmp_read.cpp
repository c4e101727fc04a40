// BMP files are outside input (sprite_add, background_add). Load one, check
// that the pixels it claims lie inside its block, and copy it the ways the
// sprite code does; nothing may be left allocated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/stream.h"
#include "graphics/bitmap.h"
#include "graphics/bitmap32.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Console_Options().headless = true;
    int64_t blocks = MemoryManager_BlocksInUse();
    {
        CStream stream;
        stream.Write(data, static_cast<int64_t>(size));
        stream.SetPosition(0);
        TBitmap bitmap;
        bitmap.LoadFromStream(&stream);
        if (bitmap.Block() != nullptr) {
            int64_t end = (bitmap.Pixels() - bitmap.Block()) + int64_t{bitmap.Stride()} * bitmap.GetHeight();
            if (bitmap.Pixels() < bitmap.Block() || end > bitmap.BlockSize()) std::abort();
            // Reading every byte lets the sanitizer see a bad claim too.
            unsigned sum = 0;
            for (int64_t i = 0; i < int64_t{bitmap.Stride()} * bitmap.GetHeight(); ++i)
                sum += bitmap.Pixels()[i];
            if (sum == 0xFFFFFFFFu) std::abort();
            TBitmap copy;
            copy.Assign(&bitmap);
            CBitmap32* image = CBitmap32::CreateFromTBitmapEx(&copy, true, true, bitmap.GetPixelFormat() == 7);
            delete image;
        }
    }
    if (MemoryManager_BlocksInUse() != blocks) std::abort();
    return 0;
}
