// Reads vector sprite data (".qvs" files and SPRT vector records) from
// arbitrary bytes, then loads it into a sprite, builds its masks and the
// pixels of every gradient, so that whatever the reader let through is used.
#include <cstddef>
#include <cstdint>

#include "graphics/texture.h"
#include "resources/sprite.h"
#include "resources/sprite_vector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VectorSpriteData vector;
    const char* why = nullptr;
    if (VectorData_Read(data, size, &vector, &why)) {
        for (const VectorItem& item : vector.items) {
            for (const VectorSubShape& shape : item.subShapes) {
                for (const VectorFillStyle& style : shape.fills) {
                    if (style.type != VECTOR_FILL_GRADIENT) continue;
                    int32_t w = 0, h = 0;
                    (void)Vector_GradientPixels(style, &w, &h);
                    (void)Vector_GradientColour(style, 300);
                }
            }
        }
    }
    {
        CSprite sprite;
        if (sprite.LoadVectorData(data, size, 3, -2)) {
            sprite.SetPrecise(true);
            (void)sprite.MaskPixel(1, 2, 3);
            sprite.MakeVectorTextures();
            sprite.DrawVector(-1, 0.0f, 0.0f, 2.0f, 1.0f, 30.0f, 0xFFFFFF, 1.0f);
        }
    }
    // The texture table keeps its slot records until it is emptied.
    GR_Texture_FreeAll();
    return 0;
}
