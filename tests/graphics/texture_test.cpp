// The texture table, texture records and textured-quad drawing on the
// recording device: created sizes, slot reuse, "RAW " blocks converted in a
// copy of their own, the texture value rule, and the vertices each drawing
// routine queues (positions, texture coordinates, colours, corner ids),
// worked out by hand from the entry layout.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "graphics/texture.h"
#include "graphics/texture_hooks.h"
#include "graphics/tpage_draw.h"
#include "recording_fixture.h"

namespace {

// Texture and textured-quad calls are run against a recording device, and what reaches it is
// compared with values worked out by hand. A drawing call only queues vertices, so the tests go
// through Drawn(), which flushes the batch and reads the last draw back. TextureTest swaps in the
// texture callouts and undoes the process-wide settings a test may change: draw hooks, on-demand
// mode and texture slots. TPageDrawTest adds one page and one entry that its tests share. The
// closing tests walk the built-in image table and follow a device texture through release and
// rebinding.
class TextureTest : public RecordingTest {
protected:
    // The old callouts are saved before the texture ones replace them, and the base set-up runs
    // last, so that it already runs with the texture callouts in place.
    void SetUp() override {
        saved_ = GR_Callouts();
        Textures_InstallCallouts();
        RecordingTest::SetUp();
    }
    // Undoes the set-up in reverse. The hooks and the on-demand flag outlive a test unless reset,
    // and the slots are freed while the base fixture is still up. The callouts go back last, after
    // the base tear-down.
    void TearDown() override {
        GR_Texture_SetDrawHooks(TextureDrawHooks{});
        D3DTexture_SetOnDemand(false);
        GR_Texture_FreeAll();
        RecordingTest::TearDown();
        GR_SetGraphicsCallouts(saved_);
    }

    // The vertices of the last draw after flushing the batch.
    std::vector<VertexPCT> Drawn() {
        // Without the flush the newest quads would still be waiting in the batch and the vertices
        // read would belong to an earlier draw. Only the last draw is kept, so a test that causes
        // several draws sees just the final one.
        GR_D3D_FlushBatch();
        std::vector<VertexPCT> out(device_->lastDrawVertices.size() / sizeof(VertexPCT));
        std::memcpy(out.data(), device_->lastDrawVertices.data(), out.size() * sizeof(VertexPCT));
        return out;
    }

    GraphicsCallouts saved_;
};

// Expected place of one vertex: x and y in pixels, u and v as fractions of the real texture size.
// Depth and colour are not part of it; tests that care about colour check it themselves.
struct Corner {
    float x, y, u, v;
};

// The size assertion leaves only this helper, not the calling test, but it does keep the loop from
// indexing past the shorter list. A texel of the 256-wide page is about 0.0039 in u, so a
// tolerance of 1e-6 catches even a small part of a texel.
void ExpectVertices(const std::vector<VertexPCT>& v, const std::vector<Corner>& expected) {
    ASSERT_EQ(v.size(), expected.size());
    for (size_t i = 0; i < v.size(); ++i) {
        EXPECT_NEAR(v[i].x, expected[i].x, 1e-3) << "vertex " << i;
        EXPECT_NEAR(v[i].y, expected[i].y, 1e-3) << "vertex " << i;
        EXPECT_NEAR(v[i].u, expected[i].u, 1e-6) << "vertex " << i;
        EXPECT_NEAR(v[i].v, expected[i].v, 1e-6) << "vertex " << i;
    }
}

// A 22-byte entry written word by word.
std::vector<uint8_t> Entry(std::initializer_list<int16_t> words) {
    // Words go low byte first, so 0x1234 becomes 34 12. The eleven words are the image's x, y,
    // width and height in the page, the trim offsets x and y, the crop size, the frame size and
    // the texture slot.
    std::vector<uint8_t> e;
    for (int16_t w : words) {
        e.push_back(static_cast<uint8_t>(w));
        e.push_back(static_cast<uint8_t>(static_cast<uint16_t>(w) >> 8));
    }
    EXPECT_EQ(e.size(), 22u);
    return e;
}

// Sizes go up to the next power of two, so 100 x 60 becomes 128 x 64, while 1 and 64 stay. 10000
// would need 16384 and is held at 8192. Render targets and on-demand textures keep the size asked
// for.
TEST_F(TextureTest, CreatedSizesRoundUpUnlessRenderTargetOrOnDemand) {
    struct Case {
        int32_t w, h;
        bool target, onDemand;
        int32_t realW, realH;
    } cases[] = {
        {100, 60, false, false, 128, 64},  {100, 60, true, false, 100, 60}, {100, 60, false, true, 100, 60},
        {10000, 3, false, false, 8192, 4}, {1, 1, false, false, 1, 1},      {64, 64, false, false, 64, 64},
    };
    for (const Case& c : cases) {
        D3DTexture_SetOnDemand(c.onDemand);
        int32_t id = GR_Texture_Create(c.w, c.h, c.target);
        D3DTexture* record = GR_Texture_GetD3DTexture(id);
        ASSERT_NE(record, nullptr) << c.w << "x" << c.h;
        EXPECT_EQ(record->Width(), c.realW) << c.w;
        EXPECT_EQ(record->Height(), c.realH) << c.h;
        TextureSlot* slot = GR_Texture_Slot(id);
        EXPECT_FLOAT_EQ(slot->inverseWidth, 1.0f / static_cast<float>(c.realW));
        // The width answered is the asked size as a fraction of the real one: 100 / 128 = 0.78125.
        // For the capped case it is above 1, since 10000 / 8192 is about 1.22.
        EXPECT_FLOAT_EQ(GR_Texture_GetWidth(id), static_cast<float>(static_cast<int16_t>(c.w)) / c.realW);
        // In on-demand mode creation fills in the record only; the device texture stays null until
        // something needs it.
        EXPECT_EQ(record->texture != nullptr, !c.onDemand);
        GR_Texture_Free(id);
    }
}

TEST_F(TextureTest, FreedSlotsAreReusedLowestFirst) {
    // Ids are counted from the present table size, so the test holds even if slots exist before it
    // starts.
    int32_t base = GR_Texture_SlotCount();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(GR_Texture_Create(4, 4, false), base + i);
    GR_Texture_Free(base + 3);
    EXPECT_FALSE(GR_Texture_Exists(base + 3));
    EXPECT_EQ(GR_Texture_Create(4, 4, false), base + 3);
    GR_Texture_Free(base + 1);
    GR_Texture_Free(base + 3);
    // With slots 1 and 3 free, the lower one goes first, then 3. Only when no gap is left does the
    // table grow, which gives base + 5.
    EXPECT_EQ(GR_Texture_Create(4, 4, false), base + 1);
    EXPECT_EQ(GR_Texture_Create(4, 4, false), base + 3);
    EXPECT_EQ(GR_Texture_Create(4, 4, false), base + 5);
    // Out of range or free: ignored, and the answers for no texture.
    GR_Texture_Free(-1);
    GR_Texture_Free(1000);
    EXPECT_FLOAT_EQ(GR_Texture_GetWidth(1000), 1.0f);
    EXPECT_EQ(GR_Texture_GetD3DTexture(-5), nullptr);
}

// Builds a block with a 16-byte header: the four tag bytes, then width, height and kind as 32-bit
// words, low byte first. The pixels start at byte 16, which is why the conversion test looks
// there.
std::vector<uint8_t> RawBlock(uint32_t w, uint32_t h, uint32_t kind, std::vector<uint8_t> pixels) {
    std::vector<uint8_t> b = {'R', 'A', 'W', ' '};
    for (uint32_t v : {w, h, kind})
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

TEST_F(TextureTest, RawBlocksAreConvertedInACopyAndOddKindsRefused) {
    for (bool onDemand : {false, true}) {
        D3DTexture_SetOnDemand(onDemand);
        // Kind 1: the word 0x1234 (bytes 34 12) holds 0x4321 afterwards.
        std::vector<uint8_t> sixteen = RawBlock(1, 1, 1, {0x34, 0x12});
        const std::vector<uint8_t> sixteenBefore = sixteen;
        D3DImageInfo info;
        D3DTexture* a = D3DTexture_CreateFromImage(sixteen.data(), sixteen.size(), &info, 0, 0);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->format, TEXFORMAT_A4R4G4B4);
        // An on-demand record keeps the whole block, header included, so its pixels begin 16 bytes
        // in. Otherwise the record's memory holds the pixels alone.
        const uint8_t* converted = onDemand ? a->imageBytes + 16 : a->memory;
        EXPECT_EQ(converted[0] | (converted[1] << 8), 0x4321);
        // The caller's block must come out untouched. Converting in place would swap the channels
        // back if the same block were loaded a second time.
        EXPECT_EQ(sixteen, sixteenBefore);
        // Kind 0: bytes 10 20 30 40 become 30 20 10 40.
        std::vector<uint8_t> thirtyTwo = RawBlock(1, 1, 0, {0x10, 0x20, 0x30, 0x40});
        D3DTexture* b = D3DTexture_CreateFromImage(thirtyTwo.data(), thirtyTwo.size(), &info, 0, 0);
        ASSERT_NE(b, nullptr);
        converted = onDemand ? b->imageBytes + 16 : b->memory;
        EXPECT_EQ(std::vector<uint8_t>(converted, converted + 4), (std::vector<uint8_t>{0x30, 0x20, 0x10, 0x40}));
        EXPECT_EQ(thirtyTwo[16], 0x10);
        EXPECT_EQ(b->format, TEXFORMAT_A8R8G8B8);
        EXPECT_EQ(info.width, 1);
        // Kind 2 and blocks shorter than their pixels give nothing.
        std::vector<uint8_t> odd = RawBlock(1, 1, 2, {0, 0, 0, 0});
        EXPECT_EQ(D3DTexture_CreateFromImage(odd.data(), odd.size(), &info, 0, 0), nullptr);
        // Sixteen pixels of four bytes need 64 bytes after the header, and only 4 are given.
        std::vector<uint8_t> shortBlock = RawBlock(4, 4, 0, {1, 2, 3, 4});
        EXPECT_EQ(D3DTexture_CreateFromImage(shortBlock.data(), shortBlock.size(), &info, 0, 0), nullptr);
        D3DTexture_Free(a);
        D3DTexture_Free(b);
    }
}

TEST_F(TextureTest, PixelsLandTopLeftOfTheRoundedTexture) {
    const uint32_t pixels[6] = {1, 2, 3, 4, 5, 6};
    int32_t id = GR_Texture_CreateFromImage(3, 2, reinterpret_cast<const uint8_t*>(pixels), sizeof(pixels));
    D3DTexture* record = GR_Texture_GetD3DTexture(id);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->Width(), 4);
    ASSERT_EQ(record->Height(), 2);
    const auto* copy = reinterpret_cast<const uint32_t*>(record->memory);
    // The width 3 is rounded to 4, so each row of three is followed by one zero pixel. A single
    // straight copy would put pixel 4 at the end of the first row and shift the rest.
    EXPECT_EQ(std::vector<uint32_t>(copy, copy + 8), (std::vector<uint32_t>{1, 2, 3, 0, 4, 5, 6, 0}));
    EXPECT_FLOAT_EQ(GR_Texture_GetWidth(id), 0.75f);
    EXPECT_FLOAT_EQ(GR_Texture_GetHeight(id), 1.0f);
}

TEST_F(TextureTest, AlphaTexturesAreWhiteWithTheMapAsAlpha) {
    // Each byte becomes the top byte over FFFFFF, so 0x40 gives 0x40FFFFFF. Even a fully clear
    // pixel keeps its white colour.
    const uint8_t alpha[4] = {0, 0x40, 0x80, 0xFF};
    int32_t id = GR_Texture_CreateAlphaTexture(2, 2, alpha);
    ASSERT_GE(id, 0);
    const auto* copy = reinterpret_cast<const uint32_t*>(GR_Texture_GetD3DTexture(id)->memory);
    EXPECT_EQ(std::vector<uint32_t>(copy, copy + 4),
              (std::vector<uint32_t>{0x00FFFFFFu, 0x40FFFFFFu, 0x80FFFFFFu, 0xFFFFFFFFu}));
}

TEST_F(TextureTest, OnlyUsedSlotsAndTableEntriesAreTextureValues) {
    int32_t id = GR_Texture_Create(4, 4, false);
    uint8_t* entry = nullptr;
    EXPECT_EQ(GR_Texture_Resolve(id, &entry), id);
    EXPECT_EQ(entry, nullptr);
    // No texture-page table is loaded: nothing else is a texture, and the
    // numbers are never read as addresses.
    for (int64_t value :
         {int64_t{-1}, int64_t{-7}, int64_t{GR_Texture_SlotCount()}, int64_t{0x12345678}, int64_t{0x7FFFFFFFFFFF}}) {
        EXPECT_EQ(GR_Texture_Resolve(value, &entry), -1) << value;
        EXPECT_EQ(entry, nullptr);
    }
    // This entry is well formed and names a slot in use, yet its address is refused because it
    // does not lie in a loaded texture-page table.
    std::vector<uint8_t> e = Entry({0, 0, 4, 4, 0, 0, 4, 4, 4, 4, static_cast<int16_t>(id)});
    EXPECT_EQ(GR_Texture_Resolve(reinterpret_cast<intptr_t>(e.data()), &entry), -1);
    GR_Texture_Free(id);
    EXPECT_EQ(GR_Texture_Resolve(id, &entry), -1);
}

class TPageDrawTest : public TextureTest {
protected:
    // The slot number is known only once the page exists, so the entry is built after it. Both
    // page sides are powers of two and are not rounded up, which lets U and V divide by 256 and
    // 128. The base tear-down frees the page with the other slots.
    void SetUp() override {
        TextureTest::SetUp();
        // A 256 x 128 page; the image sits at (16, 32), 20 x 10, trimmed by
        // (3, 5) inside a 30 x 24 frame.
        page_ = GR_Texture_Create(256, 128, false);
        entry_ = Entry({16, 32, 20, 10, 3, 5, 20, 10, 30, 24, static_cast<int16_t>(page_)});
    }
    static constexpr float U(float texels) { return texels / 256.0f; }
    static constexpr float V(float texels) { return texels / 128.0f; }

    int32_t page_ = -1;
    std::vector<uint8_t> entry_;
};

TEST_F(TPageDrawTest, DrawPlacesTheTrimmedRectangle) {
    // The trim offsets move the image to 100 + 3 and 200 + 5, and the crop size 20 x 10 gives the
    // far corner (123, 215). The texels run from (16, 32) to (36, 42).
    ASSERT_TRUE(GR_TPage_Draw(entry_.data(), 100, 200));
    const Corner tl{103, 205, U(16), V(32)}, tr{123, 205, U(36), V(32)}, br{123, 215, U(36), V(42)},
        bl{103, 215, U(16), V(42)};
    ExpectVertices(Drawn(), {tl, tr, br, br, bl, tl});
}

TEST_F(TPageDrawTest, DrawJoinsAnOpenTriangleListOfItsPage) {
    // Opens a list of three 24-byte vertices on the same page. The quad's six must be appended to
    // it, giving nine vertices and one draw of three triangles. The first three are never filled
    // in, so the comparison starts at the fourth.
    GR_D3D_AllocVertices(gfx::PRIM_TRIANGLELIST, GR_Texture_GetD3DTexture(page_), 24, 3);
    ASSERT_TRUE(GR_TPage_Draw(entry_.data(), 100, 200));
    std::vector<VertexPCT> v = Drawn();
    EXPECT_EQ(device_->Calls("DrawPrimitive"), std::vector<std::string>{"DrawPrimitive 4 0 3"});
    ASSERT_EQ(v.size(), 9u);
    const Corner tl{103, 205, U(16), V(32)}, tr{123, 205, U(36), V(32)}, br{123, 215, U(36), V(42)},
        bl{103, 215, U(16), V(42)};
    ExpectVertices(std::vector<VertexPCT>(v.begin() + 3, v.end()), {tl, tr, br, br, bl, tl});
}

TEST_F(TPageDrawTest, ExtScalesAboutTheOriginAndRotatesCounterClockwise) {
    // Local rectangle: left (3 - 5) x 2 = -4, top (5 - 6) x 3 = -3, right 36, bottom 27.
    ASSERT_TRUE(GR_TPage_DrawExt(entry_.data(), 5, 6, 100, 200, 2, 3, 0.0005f, 0xFFFFFF, 1));
    // The angle 0.0005 is treated as no turn at all. A true turn by it would move the right
    // corners, 36 pixels from the origin, by about 0.018, well over the tolerance of 0.001.
    const Corner tl{96, 197, U(16), V(32)}, tr{136, 197, U(36), V(32)}, br{136, 227, U(36), V(42)},
        bl{96, 227, U(16), V(42)};
    ExpectVertices(Drawn(), {tl, tr, br, br, bl, tl});
    // A quarter turn maps (dx, dy) to (dy, -dx).
    ASSERT_TRUE(GR_TPage_DrawExt(entry_.data(), 5, 6, 100, 200, 2, 3, std::numbers::pi_v<float> / 2, 0xFFFFFF, 1));
    // The top left corner at (-4, -3) from the origin turns to (-3, 4) and lands at (97, 204). The
    // bottom right at (36, 27) turns to (27, -36) and lands at (127, 164).
    const Corner rtl{97, 204, U(16), V(32)}, rtr{97, 164, U(36), V(32)}, rbr{127, 164, U(36), V(42)},
        rbl{127, 204, U(16), V(42)};
    ExpectVertices(Drawn(), {rtl, rtr, rbr, rbr, rbl, rtl});
}

TEST_F(TPageDrawTest, PartDrawingHonoursTrimOffsetsAndOwnVertexOrder) {
    struct Case {
        float left, top, width, height, scale;
        Corner tl, br;
    } cases[] = {
        // Left and top 0: shifted by the offsets (3, 5), cut to the 20 x 10 image.
        {0, 0, 30, 24, 1, {103, 205, U(16), V(32)}, {123, 215, U(36), V(42)}},
        // Scale 2: the shift is scaled too.
        {0, 0, 30, 24, 2, {106, 210, U(16), V(32)}, {146, 230, U(36), V(42)}},
        // Inside the image: texels from (16 + 5, 32 + 2), 8 x 4.
        {8, 7, 8, 4, 1, {100, 200, U(21), V(34)}, {108, 204, U(29), V(38)}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(GR_TPage_DrawPart(entry_.data(), c.left, c.top, c.width, c.height, 100, 200, c.scale, c.scale, 0,
                                      0xFFFFFF, 1));
        const Corner tl = c.tl, br = c.br, tr{br.x, tl.y, br.u, tl.v}, bl{tl.x, br.y, tl.u, br.v};
        // Parts are split along the other diagonal, from top right to bottom left, so the expected
        // order differs from that of the whole-entry routines.
        ExpectVertices(Drawn(), {tl, tr, bl, tr, br, bl});
    }
    // A part wholly outside the image draws nothing.
    EXPECT_FALSE(GR_TPage_DrawPart(entry_.data(), 0, 0, 2, 2, 100, 200, 1, 1, 0, 0xFFFFFF, 1));
}

TEST_F(TPageDrawTest, GeneralTakesFramePixelsAsTexelsWithFourColours) {
    ASSERT_TRUE(GR_TPage_DrawGeneral(entry_.data(), 8, 7, 8, 4, 100, 200, 1, 1, 0.005f, 0x0000FF, 0x00FF00, 0xFF0000,
                                     0xFFFFFF, 0.5f));
    std::vector<VertexPCT> v = Drawn();
    // Frame pixel (8, 7) less the trim (3, 5) is image pixel (5, 2), which is texel (21, 34) of
    // the page. The angle 0.005 leaves the corners where no turn would put them.
    const Corner tl{100, 200, U(21), V(34)}, tr{108, 200, U(29), V(34)}, br{108, 204, U(29), V(38)},
        bl{100, 204, U(21), V(38)};
    ExpectVertices(v, {tl, tr, br, br, bl, tl});
    // Alpha 0.5 x 255 rounds to 128; red and blue change places.
    EXPECT_EQ(v[0].colour, 0x80FF0000u);
    // The four colours are given in the order top left, top right, bottom right, bottom left.
    // Vertices 3 and 5 repeat corners, so the fourth colour shows up at vertex 4.
    EXPECT_EQ(v[1].colour, 0x8000FF00u);
    EXPECT_EQ(v[2].colour, 0x800000FFu);
    EXPECT_EQ(v[4].colour, 0x80FFFFFFu);
}

// Quads drawn in opaque white let the device skip the vertex colour; any
// other colour, alpha below 1, or corner ids in the colours do not.
TEST_F(TPageDrawTest, OnlyOpaqueWhiteQuadsAreSaidToBeWhite) {
    struct Case {
        uint32_t colour;
        // An alpha of 0.999 comes to 254.7 out of 255. It must still count as not opaque, however
        // close it is.
        float alpha;
        bool white;
    } cases[] = {{0xFFFFFF, 1.0f, true}, {0xFFFFFE, 1.0f, false}, {0xFFFFFF, 0.999f, false}};
    for (const Case& c : cases) {
        device_->ClearLog();
        ASSERT_TRUE(GR_TPage_DrawExt(entry_.data(), 0, 0, 100, 200, 1, 1, 0, c.colour, c.alpha));
        GR_D3D_FlushBatch();
        ASSERT_TRUE(GR_TPage_DrawTiled(entry_.data(), 0, 0, 0, 0, 1, 1, true, false, 0, 0, 0, 0, c.colour, c.alpha));
        GR_D3D_FlushBatch();
        EXPECT_EQ(device_->Calls("SetOpaqueWhiteVertices").size(), c.white ? 4u : 0u) << std::hex << c.colour;
    }
    // The first hook supplies the alpha for routines that take none, the second switches corner
    // ids on. The colour here is opaque white, so only the ids can be what stops the device being
    // told so.
    GR_Texture_SetDrawHooks({[] { return 1.0f; }, [] { return true; }});
    device_->ClearLog();
    ASSERT_TRUE(GR_TPage_Draw(entry_.data(), 0, 0));
    ASSERT_TRUE(GR_TPage_DrawTiled(entry_.data(), 0, 0, 0, 0, 1, 1, true, false, 0, 0, 0, 0, 0xFFFFFF, 1));
    GR_D3D_FlushBatch();
    EXPECT_TRUE(device_->Calls("SetOpaqueWhiteVertices").empty());
}

TEST_F(TPageDrawTest, EmptyCropSizesDrawOnePixelAndAreKept) {
    std::vector<uint8_t> e = Entry({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<int16_t>(page_)});
    ASSERT_TRUE(GR_TPage_Draw(e.data(), 10, 10));
    std::vector<VertexPCT> v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[2].x - v[0].x, 1.0f);
    EXPECT_FLOAT_EQ(v[2].y - v[0].y, 1.0f);
    // The raised size is written back into the entry itself, so the entry's memory has to be
    // writable.
    EXPECT_EQ(TPage_Word(e.data(), TPAGE_CROP_W), 1);
    EXPECT_EQ(TPage_Word(e.data(), TPAGE_CROP_H), 1);
}

TEST_F(TPageDrawTest, NothingIsDrawnForMissingEntriesOrFreeSlots) {
    EXPECT_FALSE(GR_TPage_Draw(nullptr, 0, 0));
    std::vector<uint8_t> e = Entry({0, 0, 4, 4, 0, 0, 4, 4, 4, 4, 999});
    EXPECT_FALSE(GR_TPage_DrawExt(e.data(), 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_FALSE(GR_Texture_Draw(999, 0, 0));
    // A horizontal scale of 0 would give tiles of no width, so the tiled routine refuses it. The
    // flush that follows shows that none of the four calls left anything queued.
    EXPECT_FALSE(GR_TPage_DrawTiled(entry_.data(), 0, 0, 0, 0, 0, 1, true, true, 0, 0, 0, 0, 0xFFFFFF, 1));
    GR_D3D_FlushBatch();
    EXPECT_EQ(device_->drawCalls, 0);
}

TEST_F(TPageDrawTest, TiledWithoutFlagsDrawsOnceLikeExt) {
    ASSERT_TRUE(GR_TPage_DrawTiled(entry_.data(), 5, 6, 100, 200, 2, 3, false, false, 0, 0, 0, 0, 0xFFFFFF, 1));
    std::vector<VertexPCT> once = Drawn();
    ASSERT_TRUE(GR_TPage_DrawExt(entry_.data(), 5, 6, 100, 200, 2, 3, 0, 0xFFFFFF, 1));
    std::vector<VertexPCT> ext = Drawn();
    ASSERT_EQ(once.size(), ext.size());
    // Comparing bytes also covers depth and colour, and allows no rounding difference between the
    // two routines.
    EXPECT_EQ(std::memcmp(once.data(), ext.data(), once.size() * sizeof(VertexPCT)), 0);
}

TEST_F(TPageDrawTest, TiledCoversTheViewInOneRequest) {
    // The view is 640 x 480 at (0, 0); tiles of 30 x 24 frames.
    ASSERT_TRUE(GR_TPage_DrawTiled(entry_.data(), 0, 0, 10, 4, 1, 1, true, true, 0, 0, 0, 0, 0xFFFFFF, 1));
    std::vector<VertexPCT> v = Drawn();
    EXPECT_EQ(device_->drawCalls, 1);
    // Columns: ((640 + 29) / 30 + 2) = 24.3 -> 24; rows ((480 + 23) / 24 + 2) = 22.96 -> 22.
    ASSERT_EQ(v.size(), 24u * 22u * 6u);
    // The first tile starts one step left and above of the lattice point at (10, 4).
    const Corner bl{-20 + 3, -20 + 5 + 10, U(16), V(42)}, tl{-17, -15, U(16), V(32)}, tr{3, -15, U(36), V(32)},
        br{3, -5, U(36), V(42)};
    // The tiles begin at 10 - 30 = -20 and 4 - 24 = -20. From there 24 columns reach 700 and 22
    // rows reach 508, past the view's 640 x 480. Each tile's vertices start at the bottom left, so
    // index 1 is the top left corner.
    ExpectVertices(std::vector<VertexPCT>(v.begin(), v.begin() + 6), {bl, tl, tr, tr, br, bl});
    // The next tile in the row is one frame width further right.
    EXPECT_FLOAT_EQ(v[6 + 1].x, tl.x + 30);
    // Tiles are queued row by row, so the second row starts after 24 tiles of six vertices.
    EXPECT_FLOAT_EQ(v[24 * 6 + 1].y, tl.y + 24);
}

TEST_F(TPageDrawTest, CornerIdsMarkEachVertexByItsPlace) {
    GR_Texture_SetDrawHooks({[] { return 1.0f; }, [] { return true; }});
    ASSERT_TRUE(GR_TPage_Draw(entry_.data(), 0, 0));
    std::vector<VertexPCT> v = Drawn();
    // Only bits 16 and 0 of the white colour vary. Read together as a two-bit number they count
    // the corners clockwise: top left 0, top right 1, bottom right 2, bottom left 3.
    const uint32_t ids[6] = {0xFFFEFFFEu, 0xFFFEFFFFu, 0xFFFFFFFEu, 0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFEFFFEu};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(v[static_cast<size_t>(i)].colour, ids[i]) << i;
    // The plain-texture Ext routine leaves colours unmarked.
    ASSERT_TRUE(GR_Texture_DrawExt(page_, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    for (const VertexPCT& p : Drawn())
        EXPECT_EQ(p.colour, 0xFFFFFFFFu);
}

TEST_F(TextureTest, PlainTextureRoutines) {
    int32_t id = GR_Texture_Create(20, 10, false);  // a 32 x 16 texture
    GR_Texture_SetDrawHooks({[] { return 0.5f; }, nullptr});
    ASSERT_TRUE(GR_Texture_Draw(id, 5, 6));
    std::vector<VertexPCT> v = Drawn();
    // The quad has the asked size 20 x 10, not the real 32 x 16, so u stops at 20 / 32 = 0.625.
    const Corner tl{5, 6, 0, 0}, tr{25, 6, 20 / 32.0f, 0}, br{25, 16, 20 / 32.0f, 10 / 16.0f}, bl{5, 16, 0, 10 / 16.0f};
    ExpectVertices(v, {tl, tr, br, br, bl, tl});
    // The hook's alpha of 0.5 gives 127.5, which is cut to 0x7F here, while the general entry
    // routine rounds it up to 0x80.
    EXPECT_EQ(v[0].colour, 0x7FFFFFFFu);
    // A part: no clipping to the texture, coordinates straight from the texels.
    ASSERT_TRUE(GR_Texture_DrawPart(id, 4, 2, 30, 4, 0, 0, 2, 1, 0, 0xFFFFFF, 1));
    // Texels 4 to 34 run past the 32-wide texture, and u is left at 34 / 32 = 1.0625. The width on
    // screen is 30 x 2 = 60.
    const Corner ptl{0, 0, 4 / 32.0f, 2 / 16.0f}, pbr{60, 4, 34 / 32.0f, 6 / 16.0f};
    ExpectVertices(Drawn(), {ptl, {pbr.x, 0, pbr.u, ptl.v}, pbr, pbr, {0, pbr.y, ptl.u, pbr.v}, ptl});
    // A slot of no size is drawn 8 x 8 and keeps that size.
    int32_t empty = GR_Texture_AddExisting(nullptr, 0, 0);
    ASSERT_TRUE(GR_Texture_DrawExt(empty, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    v = Drawn();
    EXPECT_FLOAT_EQ(v[2].x, 8.0f);
    EXPECT_FLOAT_EQ(v[2].u, 1.0f);
    EXPECT_EQ(GR_Texture_Slot(empty)->width, 8);
    EXPECT_FLOAT_EQ(GR_Texture_Slot(empty)->inverseHeight, 0.125f);
}

TEST_F(TextureTest, TiledTextureFansStartLeftOfTheArea) {
    int32_t id = GR_Texture_Create(16, 16, false);
    ASSERT_TRUE(GR_Texture_DrawTiled(id, 0, 0, 5, 5, 1, 1, true, true, 0, 0, 40, 40, 0xFFFFFF, 1));
    GR_D3D_FlushBatch();
    // Columns and rows at -11, 5, 21 and 37: sixteen fans of four vertices.
    EXPECT_EQ(device_->Calls("DrawPrimitive").size(), 16u);
    // Nothing new is queued since the flush above, so this still reads the last fan, the tile at
    // (37, 37). Vertex 2 is its far corner, 16 pixels on.
    std::vector<VertexPCT> last = Drawn();
    ASSERT_EQ(last.size(), 4u);
    EXPECT_FLOAT_EQ(last[0].x, 37.0f);
    EXPECT_FLOAT_EQ(last[0].y, 37.0f);
    EXPECT_FLOAT_EQ(last[2].x, 53.0f);
    device_->ClearLog();
    // Without flags: one tile at the rounded position.
    ASSERT_TRUE(GR_Texture_DrawTiled(id, 0, 0, 5.4f, 5.6f, 1, 1, false, false, 0, 0, 40, 40, 0xFFFFFF, 1));
    last = Drawn();
    EXPECT_EQ(device_->drawCalls, 1);
    EXPECT_FLOAT_EQ(last[0].x, 5.0f);
    EXPECT_FLOAT_EQ(last[0].y, 6.0f);
    // At scale 0.01 a 16-pixel tile would be 0.16 pixels wide, and the routine refuses to tile
    // with it.
    EXPECT_FALSE(GR_Texture_DrawTiled(id, 0, 0, 0, 0, 0.01f, 1, true, true, 0, 0, 40, 40, 0xFFFFFF, 1));
}

}  // namespace

// A const array at namespace scope is private to its source file unless declared extern. The
// declarations also stand outside the unnamed namespace, or they would name different objects.
extern const uint8_t GR_BuiltinImageTable[];
extern const size_t GR_BuiltinImageTableSize;

namespace {

// Reads the word at a byte offset. The table is a plain byte array with no promise of alignment,
// so the word is copied out, not read through a cast pointer.
uint32_t TableWord(size_t at) {
    uint32_t v;
    std::memcpy(&v, GR_BuiltinImageTable + at, 4);
    return v;
}

TEST_F(TextureTest, BuiltInImagesArePngsOfTheirSizes) {
    // The table opens with the image count, followed by a pair of words per image: its byte
    // length, then its offset from the table's start. Image i has them at 4 + 8i and 8 + 8i.
    ASSERT_EQ(TableWord(0), 17u);
    EXPECT_EQ(TableWord(8), 256u);
    D3DTexture_SetEmbeddedTable(GR_BuiltinImageTable, GR_BuiltinImageTableSize);
    EXPECT_EQ(D3DTexture_EmbeddedCount(), 17);
    for (int32_t i = 0; i < 17; ++i) {
        uint32_t bytes = TableWord(4 + 8 * static_cast<size_t>(i)), offset = TableWord(8 + 8 * static_cast<size_t>(i));
        // Adding as size_t keeps a large offset plus length from wrapping round in 32 bits and
        // passing the check. It comes before libpng is handed the range.
        ASSERT_LE(static_cast<size_t>(offset) + bytes, GR_BuiltinImageTableSize) << i;
        // libpng's own reader agrees on the size and finds alpha.
        png_image image;
        // libpng's simplified reader requires a zeroed structure with its version set. Only the
        // header is read here, so png_image_free has to release what the begin call set up.
        std::memset(&image, 0, sizeof(image));
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&image, GR_BuiltinImageTable + offset, bytes)) << i;
        EXPECT_NE(image.format & PNG_FORMAT_FLAG_ALPHA, 0u) << i;
        uint32_t want = i == 15 ? 256u : i == 16 ? 1u : 64u;
        EXPECT_EQ(image.width, want) << i;
        png_image_free(&image);
        D3DTexture* record = D3DTexture_LoadEmbedded(i);
        ASSERT_NE(record, nullptr) << i;
        EXPECT_EQ(record->Width(), static_cast<int32_t>(want)) << i;
        D3DTexture_Free(record);
    }
    EXPECT_EQ(D3DTexture_LoadEmbedded(17), nullptr);
    EXPECT_EQ(D3DTexture_LoadEmbedded(-1), nullptr);
    // The disk shape (entry 2): solid white in the middle, clear in the corner.
    D3DTexture* disk = D3DTexture_LoadEmbedded(2);
    ASSERT_NE(disk, nullptr);
    const auto* pixels = reinterpret_cast<const uint32_t*>(disk->memory);
    // Row 32, column 32 of a 64-wide image. The top byte of a pixel is its alpha, which is all the
    // corner check looks at.
    EXPECT_EQ(pixels[32 * 64 + 32], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[0] >> 24, 0u);
    D3DTexture_Free(disk);
    D3DTexture_SetEmbeddedTable(nullptr, 0);
}

}  // namespace

namespace {

TEST_F(TextureTest, OnDemandTexturesAreMadeAtFirstBindAndGivenBack) {
    D3DTexture_SetOnDemand(true);
    const uint32_t pixels[4] = {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u};
    int32_t id = GR_Texture_CreateFromImage(2, 2, reinterpret_cast<const uint8_t*>(pixels), sizeof(pixels));
    D3DTexture* record = GR_Texture_GetD3DTexture(id);
    ASSERT_NE(record, nullptr);
    // The upload of the pixels made it; giving the device textures back empties it again.
    EXPECT_NE(record->texture, nullptr);
    GR_Texture_ReleaseAllDeviceTextures();
    EXPECT_EQ(record->texture, nullptr);
    device_->ClearLog();
    GR_D3D_BindTextureRecord(0, record);
    ASSERT_NE(record->texture, nullptr);
    // The record's kept pixels are enough to rebuild the texture: one creation and one upload,
    // with no help from the caller.
    EXPECT_EQ(device_->Calls("CreateTexture 2 2").size(), 1u);
    EXPECT_EQ(device_->Calls("UpdateTexture").size(), 1u);
    int32_t changes = GR_D3D_TextureChangeCount();
    GR_D3D_BindTextureRecord(0, record);
    // Binding the record that is already bound must not count as a texture change.
    EXPECT_EQ(GR_D3D_TextureChangeCount(), changes);
    // Outside on-demand mode nothing is given back.
    D3DTexture_SetOnDemand(false);
    GR_Texture_ReleaseAllDeviceTextures();
    EXPECT_NE(record->texture, nullptr);
}

}  // namespace
