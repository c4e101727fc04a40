/*
 * Decodes the first picture of a GIF held in memory into 32-bit pixels in the order blue, green,
 * red, alpha, in a buffer the size of the GIF's logical screen. GIF_Decode lets giflib pull the
 * data through ReadBytes, walks the records until one picture's colour indexes are in a raster,
 * then maps them through the colour table. Failures leave through Refuse, and the caller gets null
 * with width and height still at -1. On success the caller owns the returned buffer.
 */
#include <gif_lib.h>

#include <cstring>

#include "core/console.h"
#include "core/memory_manager.h"
#include "graphics/image_decode.h"

namespace {

constexpr int kGraphicsControl = 0xF9;

// The read cursor that giflib carries as UserData. position stays at or below count, which keeps
// the unsigned subtraction in ReadBytes from wrapping round.
struct GifSource {
    const uint8_t* bytes;
    size_t count;
    size_t position;
};

int ReadBytes(GifFileType* gif, GifByteType* out, int length) {
    auto* source = static_cast<GifSource*>(gif->UserData);
    if (length <= 0) return 0;
    size_t left = source->count - source->position;
    // Near the end fewer bytes are given than asked for: with 10 left and 16 wanted, 10 are copied
    // and 10 is returned. giflib takes a short read as an error, so a truncated file ends in a
    // refusal.
    size_t take = static_cast<size_t>(length) < left ? static_cast<size_t>(length) : left;
    std::memcpy(out, source->bytes + source->position, take);
    source->position += take;
    return static_cast<int>(take);
}

// gif is null when opening was not tried or has failed, and then there is nothing to close.
uint8_t* Refuse(GifFileType* gif, uint8_t* raster, const char* why) {
    DebugConsole->Output("GIF_Decode :: %s\n", why);
    MemoryManager_Free(raster);
    int error = 0;
    if (gif != nullptr) DGifCloseFile(gif, &error);
    return nullptr;
}

// Reads the first picture's rows into the raster, interlaced or not.
bool ReadRaster(GifFileType* gif, uint8_t* raster, int width, int height) {
    if (!gif->Image.Interlace) {
        for (int y = 0; y < height; ++y) {
            if (DGifGetLine(gif, raster + static_cast<ptrdiff_t>(y) * width, width) != GIF_OK) return false;
        }
        return true;
    }
    // Interlaced rows arrive in four passes. For a height of 10 they are 0 and 8, then 4, then 2
    // and 6, then 1, 3, 5, 7 and 9, so each row is filled once.
    static const int kStart[4] = {0, 4, 2, 1};
    static const int kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        for (int y = kStart[pass]; y < height; y += kStep[pass]) {
            if (DGifGetLine(gif, raster + static_cast<ptrdiff_t>(y) * width, width) != GIF_OK) return false;
        }
    }
    return true;
}

}  // namespace

uint8_t* GIF_Decode(const uint8_t* bytes, size_t count, int32_t* width, int32_t* height) {
    *width = -1;
    *height = -1;
    if (bytes == nullptr || count == 0) return Refuse(nullptr, nullptr, "no data");
    GifSource source = {bytes, count, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&source, ReadBytes, &error);
    if (gif == nullptr) return Refuse(nullptr, nullptr, GifErrorString(error));
    int screenWidth = gif->SWidth, screenHeight = gif->SHeight;
    if (!Image_SizeAllowed(screenWidth, screenHeight)) return Refuse(gif, nullptr, "screen size out of range");

    // -1 equals no colour index, so without a transparent index every pixel drawn is opaque.
    int transparent = -1;
    uint8_t* raster = nullptr;
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    while (raster == nullptr) {
        if (DGifGetRecordType(gif, &type) != GIF_OK) return Refuse(gif, nullptr, GifErrorString(gif->Error));
        if (type == TERMINATE_RECORD_TYPE) return Refuse(gif, nullptr, "no picture");
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK) return Refuse(gif, nullptr, GifErrorString(gif->Error));
            // Graphics control: packed flags, delay (2 bytes), transparent index.
            if (code == kGraphicsControl && block != nullptr && block[0] == 4 && (block[1] & 1) != 0) {
                // block[0] is the length of the data, so the fourth data byte, the index, is
                // block[4]. It counts only when bit 0 of the flags is set.
                transparent = block[4];
            }
            // The remaining sub-blocks are read even for an ignored extension, or the next record
            // would be looked for in the middle of its data.
            while (block != nullptr) {
                if (DGifGetExtensionNext(gif, &block) != GIF_OK) {
                    return Refuse(gif, nullptr, GifErrorString(gif->Error));
                }
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) != GIF_OK) return Refuse(gif, nullptr, GifErrorString(gif->Error));
        int w = gif->Image.Width, h = gif->Image.Height;
        if (!Image_SizeAllowed(w, h)) return Refuse(gif, nullptr, "picture size out of range");
        raster = static_cast<uint8_t*>(MemoryManager_Alloc(static_cast<size_t>(w) * h, "JPEG_Main", __LINE__, true));
        if (!ReadRaster(gif, raster, w, h)) return Refuse(gif, raster, GifErrorString(gif->Error));
    }

    // The picture's own colour map takes precedence over the one for the whole screen.
    const ColorMapObject* map = gif->Image.ColorMap != nullptr ? gif->Image.ColorMap : gif->SColorMap;
    if (map == nullptr || map->Colors == nullptr) return Refuse(gif, raster, "no colour map");
    auto* pixels = static_cast<uint8_t*>(
        MemoryManager_Alloc(static_cast<size_t>(screenWidth) * screenHeight * 4, "JPEG_Main", __LINE__, true));
    int left = gif->Image.Left, top = gif->Image.Top;
    int w = gif->Image.Width, h = gif->Image.Height;
    // The picture may reach past the screen and is clipped there: at left 90 on a screen 100 wide,
    // columns 0 to 9 are drawn and the rest of the row is skipped.
    for (int y = 0; y < h; ++y) {
        int sy = top + y;
        if (sy >= screenHeight) break;
        for (int x = 0; x < w; ++x) {
            int sx = left + x;
            if (sx >= screenWidth) break;
            int index = raster[static_cast<ptrdiff_t>(y) * w + x];
            uint8_t* out = pixels + (static_cast<ptrdiff_t>(sy) * screenWidth + sx) * 4;
            // An index past the colour map's end shows black.
            if (index < map->ColorCount) {
                const GifColorType& colour = map->Colors[index];
                out[0] = colour.Blue;
                out[1] = colour.Green;
                out[2] = colour.Red;
            }
            out[3] = index == transparent ? 0 : 255;
        }
    }
    MemoryManager_Free(raster);
    // The colour map belongs to gif, so the file is closed only after the last pixel has been
    // looked up.
    DGifCloseFile(gif, &error);
    *width = screenWidth;
    *height = screenHeight;
    return pixels;
}
