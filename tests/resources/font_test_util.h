// Shared by the font and text tests: data images written byte by byte from
// the FONT record layout, a renderer that records what is drawn, and the
// folders a TrueType font is read from.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/console.h"
#include "resources/font.h"
#include "resources/font_render.h"

namespace ftest {

// A little-endian byte image with words put at fixed offsets.
struct Image {
    // Fixed at the size given to the constructor and zero-filled, so an offset never written reads
    // as zero. The writers below don't check bounds: the whole value must fit inside the image.
    std::vector<uint8_t> bytes;
    explicit Image(size_t size) : bytes(size, 0) {}
    // Low byte first: 0x1234 at offset 6 leaves 34 at 6 and 12 at 7.
    void U16(size_t at, uint16_t v) {
        bytes[at] = static_cast<uint8_t>(v);
        bytes[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    void U32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
    // Copies the bit pattern rather than converting the value, so 1.0f becomes 0x3F800000 and is
    // stored as 00 00 80 3F.
    void F32(size_t at, float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(at, v);
    }
    // The + 1 copies the terminating zero too, so "fnt_test" takes nine bytes.
    void Text(size_t at, const char* text) { std::memcpy(&bytes[at], text, std::strlen(text) + 1); }
};

// The fields stand in the order the glyph record stores them; FontImage writes them out as seven
// consecutive 16-bit words.
struct GlyphSpec {
    uint16_t code;
    int16_t x, y, w, h, shift, offset;
};

// One FONT chunk at offset 8 with `count` slots; the font record of slot
// `slot` (all others empty) at 0x400, its texts at 0x300, its page entry at
// 0x340 and its glyphs from 0x800, 16 bytes apart. The chunk ends with the
// 512-byte character table (0-127 to themselves, the rest to '?').
struct FontImage {
    // Four bytes of tag and four of length come first, so the chunk's contents begin at 8.
    // chunkLength leaves those eight bytes out.
    static constexpr size_t kChunk = 8;
    static constexpr size_t kRecord = 0x400;
    static constexpr size_t kName = 0x300;
    static constexpr size_t kTypeface = 0x320;
    static constexpr size_t kTPage = 0x340;
    static constexpr size_t kGlyphs = 0x800;
    uint32_t chunkLength = 0;
    Image image;

    // The fixed offsets bound the arguments: slot must be below count, count may be at most 61
    // before the character table runs into the texts at 0x300, and 245 glyph offsets fit between
    // the record and 0x800.
    FontImage(const std::vector<GlyphSpec>& glyphs, uint32_t count = 1, uint32_t slot = 0)
        : image(kGlyphs + 16 * glyphs.size() + 16) {
        // Slot count, one offset per slot, then the table. With one slot this is 4 + 4 + 512 =
        // 520, which puts the table at 8 + 520 - 512 = 16, right behind the slot offsets.
        chunkLength = 4 + 4 * count + 512;
        std::memcpy(&image.bytes[0], "FONT", 4);
        image.U32(4, chunkLength);
        image.U32(kChunk, count);
        // Offsets are counted from the start of the image, not of the chunk. The other slots keep
        // the zero the image was filled with, which marks them empty.
        image.U32(kChunk + 4 + 4 * slot, static_cast<uint32_t>(kRecord));
        size_t table = kChunk + chunkLength - 512;
        for (uint16_t c = 0; c < 256; ++c)
            image.U16(table + 2 * c, c < 128 ? c : 63);
        image.Text(kName, "fnt_test");
        image.Text(kTypeface, "Typeface Sans");
        // Source (16, 32, 256, 128), target (1, 2, 3, 4), full (300, 200), page 5.
        const uint16_t tpage[11] = {16, 32, 256, 128, 1, 2, 3, 4, 300, 200, 5};
        // Eleven words from 0x340, so the page number 5 lands at 0x340 + 20 = 0x354.
        for (int i = 0; i < 11; ++i)
            image.U16(kTPage + 2 * static_cast<size_t>(i), tpage[i]);
        image.U32(kRecord + 0, static_cast<uint32_t>(kName));
        image.U32(kRecord + 4, static_cast<uint32_t>(kTypeface));
        image.U32(kRecord + 8, 14);                              // size
        image.U32(kRecord + 12, 1);                              // bold
        image.U32(kRecord + 16, 0);                              // italic
        // Three values packed in one word, 0x04010020: the first character in the low 16 bits, the
        // charset in the third byte, and 4 in the top byte.
        image.U32(kRecord + 20, 32u | (1u << 16) | (4u << 24));  // first 32, charset 1, antialias 3
        image.U32(kRecord + 24, 127);                            // last
        image.U32(kRecord + 28, static_cast<uint32_t>(kTPage));
        image.F32(kRecord + 32, 1.0f);
        image.F32(kRecord + 36, 1.0f);
        image.U32(kRecord + 40, static_cast<uint32_t>(glyphs.size()));
        for (size_t i = 0; i < glyphs.size(); ++i) {
            size_t at = kGlyphs + 16 * i;
            // The offset list starts right after the glyph count at 40, and each entry points to a
            // 16-byte cell holding 14 bytes of data and two zero bytes.
            image.U32(kRecord + 44 + 4 * i, static_cast<uint32_t>(at));
            const GlyphSpec& g = glyphs[i];
            const int16_t words[7] = {static_cast<int16_t>(g.code), g.x, g.y, g.w, g.h, g.shift, g.offset};
            // The cast to unsigned keeps the bits, so a negative shift or offset such as -1 is
            // stored as 0xFFFF.
            for (int k = 0; k < 7; ++k)
                image.U16(at + 2 * static_cast<size_t>(k), static_cast<uint16_t>(words[k]));
        }
    }
    // Reads the image as it stands at the call, so a test can alter bytes or chunkLength after
    // construction to try other data.
    bool Load() { return Font_Load(image.bytes.data(), image.bytes.size(), kChunk, chunkLength); }
};

// Glyphs for every character from 32 to 126, each `shift` wide and 10 high.
inline std::vector<GlyphSpec> MonoGlyphs(int16_t shift) {
    std::vector<GlyphSpec> glyphs;
    // Each character gets a 16 by 16 cell: 'A' (65) sits at x = (65 % 16) * 16 = 16 and y = (65 /
    // 16) * 16 = 64. A shift above 16 makes neighbouring cells overlap.
    for (uint16_t c = 32; c < 127; ++c)
        glyphs.push_back(
            {c, static_cast<int16_t>((c % 16) * 16), static_cast<int16_t>((c / 16) * 16), shift, 10, shift, 0});
    return glyphs;
}

// Records glyph quads; textures are ids handed out in order with their sizes.
class RecordingRenderer : public IFontRenderer {
public:
    struct Texture {
        int32_t width, height;
        bool freed;
        int32_t uploads;
    };
    std::vector<Texture> textures;
    std::vector<TextVertex> vertices;
    // Runs parallel to vertices: entry i is the texture that vertex i was allocated for.
    std::vector<int32_t> vertexTextures;
    int32_t flushes = 0;
    // Vertices written before each flush.
    std::vector<size_t> flushedAt;
    // Counted in vertices, not quads. Setting it to 6 lets one quad through and makes the next
    // allocation fail.
    int32_t capacity = 1 << 20;
    uint32_t colour = 0;
    float alpha = 1.0f;
    bool cornerIds = false;
    int32_t overlayTexture = -1;
    int32_t pageWidth = 512, pageHeight = 256;

    int32_t CreateTexture(int32_t width, int32_t height) override {
        textures.push_back({width, height, false, 0});
        // The size is read after the push, so the first id is 100 and texture id - 100 is the
        // index in textures. Ids below 100 stay free for data-file pages.
        return static_cast<int32_t>(textures.size()) + 99;
    }
    void UploadRegion(int32_t texture, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t) override {
        if (Valid(texture)) ++textures[static_cast<size_t>(texture - 100)].uploads;
    }
    void FreeTexture(int32_t texture) override {
        // The entry is only marked, never erased, so later ids don't move and a freed texture
        // still reports its size.
        if (Valid(texture)) textures[static_cast<size_t>(texture - 100)].freed = true;
    }
    bool TextureSize(int32_t texture, int32_t* width, int32_t* height) override {
        // Created textures answer with their own size. Other ids get the page size, and a negative
        // id returns false although both outputs have been written.
        if (Valid(texture)) {
            *width = textures[static_cast<size_t>(texture - 100)].width;
            *height = textures[static_cast<size_t>(texture - 100)].height;
            return true;
        }
        // Data-file pages.
        *width = pageWidth;
        *height = pageHeight;
        return texture >= 0;
    }
    // The pointer goes into the vertices vector, so it holds only until the next allocation, which
    // may move the storage. On a full buffer it returns null and records nothing.
    TextVertex* AllocVertices(int32_t texture, int32_t count) override {
        if (static_cast<int32_t>(vertices.size()) + count > capacity) return nullptr;
        size_t at = vertices.size();
        vertices.resize(at + static_cast<size_t>(count));
        // resize fills just the added entries with this texture; those of earlier vertices keep
        // theirs.
        vertexTextures.resize(vertices.size(), texture);
        return &vertices[at];
    }
    // Drops vertices from the end, so it can only undo the latest allocations, and count must not
    // exceed what is recorded.
    void ReturnVertices(int32_t count) override {
        vertices.resize(vertices.size() - static_cast<size_t>(count));
        vertexTextures.resize(vertices.size());
    }
    void FlushBatch() override {
        ++flushes;
        // Stores the running total, as a flush doesn't empty vertices: one quad before each of two
        // flushes gives 6 and then 12.
        flushedAt.push_back(vertices.size());
    }
    float Depth() override { return 0.25f; }
    uint32_t DrawColour() override { return colour; }
    float DrawAlpha() override { return alpha; }
    void SetDrawColourAndAlpha(uint32_t c, float a) override {
        colour = c;
        alpha = a;
    }
    bool CornerIds() override { return cornerIds; }
    int32_t OverlayFontTexture() override { return overlayTexture; }

    // A quad is two triangles of three vertices each.
    size_t Quads() const { return vertices.size() / 6; }

private:
    bool Valid(int32_t texture) const {
        return texture >= 100 && texture - 100 < static_cast<int32_t>(textures.size());
    }
};

// Installs a recording renderer for a scope.
class ScopedRenderer {
public:
    ScopedRenderer() { previous_ = Font_SetRenderer(&renderer); }
    // The destructor body runs before members are destroyed, so the previous renderer is back in
    // place before this one goes away. Nested scopes unwind in reverse order.
    ~ScopedRenderer() { Font_SetRenderer(previous_); }
    ScopedRenderer(const ScopedRenderer&) = delete;
    ScopedRenderer& operator=(const ScopedRenderer&) = delete;
    RecordingRenderer renderer;

private:
    IFontRenderer* previous_ = nullptr;
};

// Captures the debug console through its log file.
class DebugCapture {
public:
    // The options are copied before any of them is changed, so the destructor can put them all
    // back.
    DebugCapture() : saved_(Console_Options()) {
        char name[] = "/tmp/font_debug_XXXXXX";
        // mkstemp replaces the X's in place, which is why name is a writable array. It also
        // creates the file, and the descriptor is closed because only the path is used from here
        // on.
        int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        path_ = name;
        Console_Options().headless = true;
        Console_Options().debugOutput = true;
        Console_Options().debugOutputFile = path_;
    }
    ~DebugCapture() {
        Console_Options() = saved_;
        std::remove(path_.c_str());
    }
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;
    // Opens and reads the file anew on each call, so the result holds everything written to it so
    // far, not just what came since the last call.
    std::string Text() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

private:
    ConsoleOptions saved_;
    std::string path_;
};

// An absolute path that nothing here checks, so the file may be absent on a given system.
inline std::string DejaVuSans() {
    return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

}  // namespace ftest
