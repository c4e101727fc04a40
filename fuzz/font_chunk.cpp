// Reads a FONT chunk from arbitrary bytes taken as the whole data image, then
// measures, breaks and draws text with every font it made.
#include <cstddef>
#include <cstdint>

#include "resources/font.h"
#include "resources/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte places the chunk inside the image.
    size_t offset = data[0] % (size < 64 ? size : 64);
    static bool started = false;
    if (!started) {
        Font_Init();
        started = true;
    }
    if (Font_Load(data, size, offset, static_cast<uint32_t>(size - offset))) {
        for (int32_t i = 0; i < Font_GetCount(); ++i) {
            CFontTL* font = Font_Get(i);
            if (font == nullptr) continue;
            (void)Font_GetName(i);
            Text_SetFont(i);
            (void)Text_Width("Hello world#second line\\# and \xe2\x96\xaf", -1, -1);
            (void)Text_Height("a b c d e f g", -1, 7);
            (void)Text_Width("wrap these words at a narrow width", -1, 13);
            Text_Draw(0.0f, 0.0f, "draw#me", -1, -1);
            Text_DrawTransformed(5.0f, 5.0f, "turned", -1, 40, 2.0f, 0.5f, 33.0f);
            Text_DrawColour(0.0f, 0.0f, "colours", 3, -1, 0xFF, 0xFF00, 0xFF0000, 0, 0.5f);
        }
    }
    Text_SetFont(-1);
    Font_Init();
    return 0;
}
