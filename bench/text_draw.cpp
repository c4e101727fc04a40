// draw_text's work for 1,000 short strings a frame (line breaking, glyph
// lookup, quad building into the vertex batch), beside a baseline that
// writes the same glyph quads straight into the same batch from a table
// indexed by character.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "resources/font.h"
#include "resources/font_render.h"
#include "resources/text.h"

namespace {

// A batch that only stores vertices; it is emptied every frame.
class BatchRenderer final : public IFontRenderer {
public:
    // Holds 65,536 vertices. The strings of one frame come to 7,716 characters, so at six vertices
    // each the direct loop fills 46,296 and stays clear of the wrap in AllocVertices.
    std::vector<TextVertex> batch = std::vector<TextVertex>(1 << 16);
    size_t used = 0;
    int32_t CreateTexture(int32_t, int32_t) override { return -1; }
    void UploadRegion(int32_t, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t) override {}
    void FreeTexture(int32_t) override {}
    // MakeImage's cells and the direct table's divisions by 256 both assume this page size, so the
    // three must change together.
    bool TextureSize(int32_t, int32_t* w, int32_t* h) override {
        *w = 256, *h = 256;
        return true;
    }
    TextVertex* AllocVertices(int32_t, int32_t count) override {
        // Starts again at the front instead of growing the vector, so no allocation is timed and
        // pointers already handed out stay valid. Older vertices are simply overwritten.
        if (used + static_cast<size_t>(count) > batch.size()) used = 0;
        TextVertex* v = &batch[used];
        used += static_cast<size_t>(count);
        return v;
    }
    // Gives back the tail of the latest allocation by moving the write position back, so a caller
    // may reserve more than it ends up writing.
    void ReturnVertices(int32_t count) override { used -= static_cast<size_t>(count); }
    void FlushBatch() override { used = 0; }
    float Depth() override { return 0.0f; }
    uint32_t DrawColour() override { return 0xFFFFFF; }
    float DrawAlpha() override { return 1.0f; }
    void SetDrawColourAndAlpha(uint32_t, float) override {}
    bool CornerIds() override { return false; }
    int32_t OverlayFontTexture() override { return -1; }
};

// Writes the low byte first, whatever the host's byte order: 0x1234 is stored as 34 12. The vector
// must already reach past the last byte written.
void PutU16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// A FONT chunk of one font: characters 32 to 126 in 8 x 12 cells.
std::vector<uint8_t> MakeImage() {
    // One zeroed block with fixed places: the font record at 0x400, its glyph offsets from 0x400 +
    // 44, and the 95 glyph records of 16 bytes from 0x800. The offsets end at 0x5A8, short of the
    // first glyph.
    std::vector<uint8_t> b(0x800 + 16 * 95 + 16, 0);
    PutU32(b, 8, 1);
    PutU32(b, 12, 0x400);
    std::memcpy(&b[0x300], "bench\0", 6);
    PutU32(b, 0x400 + 8, 12);
    PutU32(b, 0x400 + 20, 32);
    PutU32(b, 0x400 + 24, 126);
    float one = 1.0f;
    std::memcpy(&b[0x400 + 32], &one, 4);
    std::memcpy(&b[0x400 + 36], &one, 4);
    PutU32(b, 0x400 + 40, 95);
    for (uint16_t c = 32; c < 127; ++c) {
        // Glyphs sit 16 to a row. For 'A' (65) the record is at 0x800 + 16 * 33 = 2576, and its
        // cell starts at x = (65 % 16) * 8 = 8, y = (65 / 16) * 12 = 48. The glyph is 7 wide in an
        // 8-wide step.
        size_t at = 0x800 + 16 * static_cast<size_t>(c - 32);
        // The offset stored is counted from the start of the whole image, not from the font
        // record.
        PutU32(b, 0x400 + 44 + 4 * static_cast<size_t>(c - 32), static_cast<uint32_t>(at));
        const uint16_t words[7] = {
            c, static_cast<uint16_t>((c % 16) * 8), static_cast<uint16_t>((c / 16) * 12), 7, 12, 8, 0};
        for (int k = 0; k < 7; ++k)
            PutU16(b, at + 2 * static_cast<size_t>(k), words[k]);
    }
    return b;
}

const char* const kWords[] = {"score 1200", "lives: 3", "Level 4", "hello", "x=12 y=40", "GAME OVER", "ready?"};
constexpr int kStrings = 1000;

// The renderer and the image are members, so they exist before the constructor body registers them
// and are destroyed only after the destructor body has shut text and fonts down.
struct Setup {
    BatchRenderer renderer;
    std::vector<uint8_t> image = MakeImage();
    Setup() {
        Font_SetRenderer(&renderer);
        Font_Init();
        // The 8 is where MakeImage wrote the font count. Font 0, selected next, is the only font
        // in the image.
        Font_Load(image.data(), image.size(), 8, 4 + 4 + 512);
        Text_SetFont(0);
    }
    ~Setup() {
        Text_Shutdown();
        Font_Shutdown();
        Font_SetRenderer(nullptr);
    }
};

void BM_DrawText(benchmark::State& state) {
    Setup setup;
    for (auto _ : state) {
        // Rewinds the batch so that each round writes from the same place and does not drift into
        // a wrap part way through.
        setup.renderer.used = 0;
        for (int i = 0; i < kStrings; ++i)
            Text_Draw(static_cast<float>(i % 40) * 10.0f, static_cast<float>(i / 40) * 12.0f, kWords[i % 7], -1, -1);
        benchmark::DoNotOptimize(setup.renderer.batch.data());
    }
    state.SetItemsProcessed(state.iterations() * kStrings);
}
BENCHMARK(BM_DrawText);

// The same quads from a per-character table, with no layout at all.
void BM_DirectQuads(benchmark::State& state) {
    // The fonts are not used here; the setup is shared so that both benchmarks write into the same
    // kind of batch.
    Setup setup;
    struct Quad {
        float w, h, shift, u0, v0, u1, v1;
    };
    Quad table[128] = {};
    // Repeats the cell layout of MakeImage in texture units: 'A' gets u0 = 8 / 256 = 0.03125 and
    // v0 = 48 / 256 = 0.1875.
    for (int c = 32; c < 127; ++c)
        table[c] = {7,
                    12,
                    8,
                    ((c % 16) * 8) / 256.0f,
                    ((c / 16) * 12) / 256.0f,
                    ((c % 16) * 8 + 7) / 256.0f,
                    ((c / 16) * 12 + 12) / 256.0f};
    for (auto _ : state) {
        setup.renderer.used = 0;
        for (int i = 0; i < kStrings; ++i) {
            float x = static_cast<float>(i % 40) * 10.0f, y = static_cast<float>(i / 40) * 12.0f;
            for (const char* p = kWords[i % 7]; *p != 0; ++p) {
                // The cast and the mask keep the index within the 128 entries even for a negative
                // char.
                const Quad& q = table[static_cast<unsigned char>(*p) & 127];
                TextVertex* v = setup.renderer.AllocVertices(0, 6);
                const TextVertex tl{x, y, 0, 0xFFFFFFFFu, q.u0, q.v0};
                const TextVertex tr{x + q.w, y, 0, 0xFFFFFFFFu, q.u1, q.v0};
                const TextVertex br{x + q.w, y + q.h, 0, 0xFFFFFFFFu, q.u1, q.v1};
                const TextVertex bl{x, y + q.h, 0, 0xFFFFFFFFu, q.u0, q.v1};
                // Two triangles, tl-tr-br and br-bl-tl, which share the diagonal; that is why a
                // quad takes six vertices rather than four.
                v[0] = tl, v[1] = tr, v[2] = br, v[3] = br, v[4] = bl, v[5] = tl;
                // Steps by 8 while the quad is 7 wide, leaving a one-pixel gap between glyphs.
                x += q.shift;
            }
        }
        benchmark::DoNotOptimize(setup.renderer.batch.data());
    }
    // An item is one string, not one glyph, in both benchmarks, so their rates compare directly.
    state.SetItemsProcessed(state.iterations() * kStrings);
}
BENCHMARK(BM_DirectQuads);

}  // namespace

BENCHMARK_MAIN();
