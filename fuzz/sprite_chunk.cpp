// Reads a SPRT chunk from arbitrary bytes taken as the whole data image, then
// runs every loaded sprite through its collision tests and drawing, and
// duplicates one, so that whatever the reader let through is used.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "resources/sprite.h"
#include "resources/sprite_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::vector<uint8_t> image(data, data + size);
    // The first byte places the chunk inside the image.
    const size_t offset = data[0] % (size < 64 ? size : 64);
    if (Sprite_Load(image.data(), image.size(), offset, static_cast<uint32_t>(size - offset))) {
        for (int32_t i = 0; i < Sprite_GetCount(); ++i) {
            CSprite* s = Sprite_Get(i);
            if (s == nullptr) continue;
            (void)Sprite_GetName(i);
            const InstanceBBox box{-4, -4, 20, 20};
            (void)s->CollidePoint(3, box, 0, 0, 1.5f, -2.0f, 33.0f, 2, 3);
            (void)s->CollideRect(-1, box, 1, 1, 1.0f, 1.0f, 0.0f, {0, 0, 9, 9});
            (void)s->CollideEllipse(7, box, 1, 1, 0.5f, 1.0f, 0.0f, {-2, -2, 9, 5});
            (void)s->CollideLine(2, box, 0, 0, 1.0f, 1.0f, 45.0f, -3, -7, 18, 11);
            (void)s->CollideSprite(1, box, 0, 0, 1.0f, 1.0f, 0.0f, s, 2, box, 3, 3, 2.0f, 1.0f, 90.0f);
            s->Draw(-5, 0.0f, 0.0f);
            s->DrawExt(9, 0.0f, 0.0f, 2.0f, 2.0f, 30.0f, 0xFFFFFF, 1.0f);
            (void)s->GetTexture(-3);
            s->SetBoundingBoxMode(0);
        }
        if (Sprite_GetCount() > 0) Sprite_Duplicate(0);
    }
    Sprite_DeleteAll();
    return 0;
}
