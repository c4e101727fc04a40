// Backgrounds and vector sprites drawn under offscreen OpenGL. Backgrounds
// come from a builder image of the 4 x 4 picture sprite_grid.png (every
// pixel different, tests/data/images/make_pngs.py); vector frames from
// ".qvs" bytes written by hand. Expected pixels are worked out from the
// placement rules, not from the drawing code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "graphics/bitmap.h"
#include "graphics/bitmap32.h"
#include "graphics/d3d_device.h"
#include "graphics/device_frame.h"
#include "graphics/render_state_cache.h"
#include "graphics/texture.h"
#include "graphics/texture_hooks.h"
#include "graphics/tpage_draw.h"
#include "graphics/transforms.h"
#include "graphics/vertex_batch.h"
#include "graphics/window_builtins.h"
#include "image_builder.h"
#include "platform/sdl/sdl_window.h"
#include "qvs_writer.h"
#include "resources/background.h"
#include "resources/resource_load.h"
#include "resources/sprite.h"
#include "resources/sprite_graphics_device.h"
#include "resources/sprite_vector.h"
#include "resources/sprite_vector_draw.h"
#include "runner/chunk_readers.h"
#include "runner_load.h"

namespace {

using namespace qvs;

// Draws backgrounds and vector frames into a hidden window, reads the target back and compares
// single pixels with values computed here. The fixture builds the window, the device, the hooks
// and an image of three backgrounds anew for each test and undoes them afterwards, so a test may
// edit a loaded record. A pixel test clears to zero, draws, then calls Screen, which flushes the
// batch before it reads. Background pixels are compared exactly with Texel, vector colours by
// range because they are scaled on the way. The antialias test looks at returned triangle counts
// instead.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// Gives the picture's pixel at column u, row v, both 0..3, as 0xAARRGGBB. Red follows the column,
// green the row and blue the running index, so a shifted or swapped read shows up. Texel(3, 1) has
// red 220, green 100 and blue 10 + 16 * 7 = 122, or 0xFFDC647A. Alpha is full, so no texel equals
// the cleared value 0.
uint32_t Texel(int u, int v) {
    const uint32_t r = 40u + 60u * static_cast<uint32_t>(u), g = 40u + 60u * static_cast<uint32_t>(v);
    const uint32_t b = 10u + 16u * static_cast<uint32_t>(4 * v + u);
    return 0xFF000000u | r << 16 | g << 8 | b;
}

// The colour transform scales every channel by the draw colour (255 * 255 /
// 256 = 254) before blending, so full red arrives as about 253.
bool IsRed(uint32_t p) {
    return ((p >> 16) & 0xFF) > 240 && ((p >> 8) & 0xFF) < 8 && (p & 0xFF) < 8;
}
bool IsGreen(uint32_t p) {
    return ((p >> 8) & 0xFF) > 240 && ((p >> 16) & 0xFF) < 8 && (p & 0xFF) < 8;
}
bool IsBlue(uint32_t p) {
    return (p & 0xFF) > 240 && ((p >> 8) & 0xFF) < 8 && ((p >> 16) & 0xFF) < 8;
}

// C++ keeps the sign of the left operand in %, so a negative offset needs the extra n: Mod(-3, 4)
// is (-3 + 4) % 4 = 1. n must be positive.
int Mod(int a, int n) {
    return ((a % n) + n) % n;
}

// Saves the global callouts and chunk hooks before changing them and puts them back at the end,
// since other tests in the process share them.
class RuntimePixelsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // SDL picks its video driver during initialisation, so the variable has to be set first.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        const char* reason = "";
        ASSERT_TRUE(PlatformVideo_Init(true, &reason)) << reason;
    }
    static void TearDownTestSuite() { PlatformVideo_Quit(); }

    void SetUp() override {
        saved_ = GR_Callouts();
        savedChunks_ = GameData_ChunkReaderHooks();
        Textures_InstallCallouts();
        WindowCreateInfo info = {};
        info.title = "test";
        info.x = info.y = WINDOW_POS_CENTRED;
        info.width = kWidth;
        info.height = kHeight;
        info.hidden = true;
        window_ = PlatformWindow_Create(info);
        ASSERT_NE(window_, nullptr);
        // The device state is global; a fresh value keeps one test's settings out of the next.
        GR_Device = GraphicsDeviceState();
        GR_D3D_InitBatch(VB_METHOD_RING);
        ASSERT_TRUE(GR_D3D_Init(window_, kWidth, kHeight, 0));
        ASSERT_TRUE(GR_D3D_StartFrame());
        // One and zero copy the source over the target with no mixing, which is what lets the
        // background tests compare pixels for equality.
        GR_D3D_SetBlendModeExt(gfx::BLEND_ONE, gfx::BLEND_ZERO);
        // The view has the size of the window, so one drawing unit is one pixel and test
        // coordinates can be used to index the read-back.
        GR_D3D_SetView(0, 0, kWidth, kHeight, 0);
        SpriteGraphicsDevice_Install();
        Background_InstallHooks();
        // Works on a copy of the current hooks and replaces just the texture loader, so the other
        // readers stay installed. This must happen before the image is loaded below.
        ChunkReaderHooks chunks = GameData_ChunkReaderHooks();
        chunks.loadTexture = GR_Texture_LoadFromGameData;
        GameData_SetChunkReaderHooks(chunks);
        BuiltImage built;
        std::string error;
        // The region is x, y, width, height: bg_middle shows the picture's pixels (1, 1) to (2,
        // 2). bg_empty has no picture and still takes index 2.
        ASSERT_TRUE(ImageBuilder_BuildFromJson(
            R"({"backgrounds": [{"name": "bg_grid", "png": "sprite_grid.png"},
                                {"name": "bg_middle", "png": "sprite_grid.png", "region": [1, 1, 2, 2]},
                                {"name": "bg_empty"}]})",
            RUNNER_TEST_DATA "/images", &built, &error))
            << error;
        ASSERT_EQ(ImageBuilder_LoadIntoRunner(built), GameDataStatus::Ok);
        Window_SetSwfAntialias(false);
    }
    // Order matters: the image and backgrounds go first, textures are freed while the device still
    // exists, and the window is destroyed after the device that draws into it.
    void TearDown() override {
        ImageBuilder_UnloadFromRunner();
        Background_Clear();
        GR_D3D_EndFrame(false);
        GR_Texture_FreeAll();
        GR_D3D_Shutdown();
        PlatformWindow_Destroy(window_);
        GR_SetGraphicsCallouts(saved_);
        GameData_SetChunkReaderHooks(savedChunks_);
    }

    std::vector<uint32_t> Screen() {
        // Draws wait in the vertex batch until it is flushed; reading before that would miss them.
        GR_D3D_FlushBatch();
        uint32_t* block = GR_D3D_ReadTargetPixels(kWidth, kHeight, 0, 0, kWidth, kHeight);
        // EXPECT is used because gtest's ASSERT macros need a function returning void. A failed
        // read gives an empty vector.
        EXPECT_NE(block, nullptr);
        if (block == nullptr) return {};
        std::vector<uint32_t> out(block, block + kWidth * kHeight);
        // The block comes from the memory manager and belongs to the caller, so it is copied and
        // then freed there, not with delete.
        MemoryManager_Free(block);
        return out;
    }
    // Rows are stored from the top, 64 pixels each: (17, 13) is element 13 * 64 + 17 = 849. x and
    // y must lie inside the window.
    uint32_t At(const std::vector<uint32_t>& screen, int x, int y) {
        return screen[static_cast<size_t>(y * kWidth + x)];
    }
    // Clears to 0 with zero alpha, so an untouched pixel reads as exactly 0 and differs from black
    // that was drawn opaque.
    void Clear() { GR_D3D_Clear(0, 1.0f, 0, 1); }

    PlatformWindow* window_ = nullptr;
    GraphicsCallouts saved_;
    ChunkReaderHooks savedChunks_;
};

// Indices follow the order of the JSON list. A region background reports the region's size, and
// one without a picture exists with size 0 x 0.
TEST_F(RuntimePixelsTest, ImageBackgroundsLoadFromTheirRecords) {
    ASSERT_EQ(Background_GetCount(), 3);
    EXPECT_EQ(Background_Get(0)->GetWidth(), 4);
    EXPECT_EQ(Background_Get(1)->GetWidth(), 2);
    EXPECT_EQ(Background_Get(2)->GetWidth(), 0);
    EXPECT_EQ(Background_Get(2)->GetHeight(), 0);
    EXPECT_EQ(Background_Find("bg_middle"), 1);
}

TEST_F(RuntimePixelsTest, TiledBackgroundsCoverTheAreaFromTheirPosition) {
    Clear();
    // Tiling runs both ways from (3, 5), also to the left and above it. Screen pixel (0, 0) is
    // therefore Texel(Mod(-3, 4), Mod(-5, 4)) = Texel(1, 3).
    Background_Get(0)->DrawTiled(3, 5, 1, 1, true, true, 0, 0, 64, 48, 0xFFFFFF, 1);
    const std::vector<uint32_t> screen = Screen();
    // Mismatches are counted, so a failure prints one number and not up to 3072 messages.
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (At(screen, x, y) != Texel(Mod(x - 3, 4), Mod(y - 5, 4))) ++wrong;
    EXPECT_EQ(wrong, 0);
}

TEST_F(RuntimePixelsTest, StretchingToNoWidthDrawsNothing) {
    Clear();
    Background_Get(0)->DrawStretched(10, 10, 0, 20, 0xFFFFFF, 1);
    // Here the target size is fine but the background has no picture, the other way to end up with
    // nothing to draw.
    Background_Get(2)->DrawStretched(10, 10, 20, 20, 0xFFFFFF, 1);
    std::vector<uint32_t> screen = Screen();
    for (uint32_t p : screen)
        ASSERT_EQ(p, 0u);
    // Stretched to 8 x 8: each picture pixel 2 x 2 from (10, 10).
    Background_Get(0)->DrawStretched(10, 10, 8, 8, 0xFFFFFF, 1);
    screen = Screen();
    EXPECT_EQ(At(screen, 10, 10), Texel(0, 0));
    // (17, 13) is 7 right and 3 down from the corner; halved and truncated that is picture pixel
    // (3, 1).
    EXPECT_EQ(At(screen, 17, 13), Texel(3, 1));
}

TEST_F(RuntimePixelsTest, DuplicatesOfImageBackgroundsOwnThePagePixels) {
    const int32_t copy = Background_Duplicate(1);
    ASSERT_GE(copy, 0);
    const CBitmap32* bitmap = Background_Get(copy)->GetBitmap();
    ASSERT_NE(bitmap, nullptr);
    ASSERT_EQ(bitmap->GetWidth(), 2);
    for (int v = 0; v < 2; ++v)
        for (int u = 0; u < 2; ++u)
            EXPECT_EQ(bitmap->Pixels()[v * 2 + u], Texel(1 + u, 1 + v)) << u << "," << v;
    // The copy draws from its own texture.
    Clear();
    Background_Get(copy)->Draw(5, 6);
    const std::vector<uint32_t> screen = Screen();
    EXPECT_EQ(At(screen, 5, 6), Texel(1, 1));
    EXPECT_EQ(At(screen, 6, 7), Texel(2, 2));
    // The copy is two pixels wide from x = 5, so x = 7 must stay clear. Drawing past the region
    // would put Texel(3, 1) here.
    EXPECT_EQ(At(screen, 7, 6), 0u);
}

TEST_F(RuntimePixelsTest, TrimmedEntriesAreReadBackAtTheirOffsetInTheFullImage) {
    // Turn bg_grid's entry into a trimmed one: the page's 2 x 2 middle drawn
    // at (1, 2) inside a 4 x 5 image.
    auto* entry = const_cast<uint8_t*>(Background_Get(0)->GetEntry());
    ASSERT_NE(entry, nullptr);
    // The words are the source x, y, width and height on the page, the offset (1, 2), the size 2 x
    // 2, the full size 4 x 5 and the page. The page word is read from the old entry so the texture
    // stays the same.
    const int16_t words[11] = {1, 1, 2, 2, 1, 2, 2, 2, 4, 5, TPage_Word(entry, TPAGE_PAGE)};
    for (int w = 0; w < 11; ++w)
        TPage_SetWord(entry, w, words[w]);
    // Background 1 takes over the edited background 0; the destination comes first. MakeOwnBitmap
    // then has to rebuild the untrimmed image from the entry.
    ASSERT_TRUE(Background_Assign(1, 0));
    ASSERT_TRUE(Background_Get(1)->MakeOwnBitmap());
    const CBitmap32* bitmap = Background_Get(1)->GetBitmap();
    ASSERT_NE(bitmap, nullptr);
    ASSERT_EQ(bitmap->GetWidth(), 4);
    ASSERT_EQ(bitmap->GetHeight(), 5);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 4; ++x) {
            const bool inside = x >= 1 && x < 3 && y >= 2 && y < 4;
            // Subtracting the offset (1, 2) and adding the page position (1, 1) leaves (x, y - 1):
            // image pixel (1, 2) is Texel(1, 1). Outside the trimmed part the bitmap must be fully
            // transparent.
            EXPECT_EQ(bitmap->Pixels()[y * 4 + x], inside ? Texel(x, y - 1) : 0u) << x << "," << y;
        }
    }
}

TEST_F(RuntimePixelsTest, SpritesMadeFromTheScreenHoldItsPixels) {
    Clear();
    Background_Get(0)->Draw(10, 10);
    GR_D3D_FlushBatch();
    // The grab starts one pixel up and left of the picture and is 6 x 5, which leaves a clear
    // border around the 4 x 4 pixels.
    TBitmap* grab = GR_Screen_GrabToBitmap(9, 9, 6, 5);
    ASSERT_NE(grab, nullptr);
    CSprite sprite;
    sprite.CreateFromBitmap(grab, true, false, false, true, 2, 3, true);
    // The caller owns the grabbed bitmap. It is deleted before the checks, so the sprite has to
    // hold its own pixels.
    delete grab;
    ASSERT_EQ(sprite.m_frameCount, 1);
    EXPECT_EQ(sprite.m_width, 6);
    EXPECT_EQ(sprite.m_height, 5);
    EXPECT_EQ(sprite.m_xOrigin, 2);
    ASSERT_EQ(sprite.m_bitmapCount, 1);
    EXPECT_EQ(sprite.m_bitmaps[0]->At(0, 0), 0u);
    EXPECT_EQ(sprite.m_bitmaps[0]->At(1, 1), Texel(0, 0));
    // (4, 3) in the grab is screen (13, 12), which is 3 right and 2 down in the picture drawn at
    // (10, 10).
    EXPECT_EQ(sprite.m_bitmaps[0]->At(4, 3), Texel(3, 2));
    // The box spans the drawn pixels only.
    EXPECT_EQ(sprite.m_bboxLeft, 1);
    EXPECT_EQ(sprite.m_bboxTop, 1);
    // The right edge is inclusive: four columns starting at 1 end at 4.
    EXPECT_EQ(sprite.m_bboxRight, 4);
    // A second grab of 12 x 10 is appended, scaled down to 6 x 5.
    TBitmap* big = GR_Screen_GrabToBitmap(8, 8, 12, 10);
    ASSERT_NE(big, nullptr);
    sprite.AddFrameFromBitmap(big, false, false, true);
    delete big;
    ASSERT_EQ(sprite.m_frameCount, 2);
    EXPECT_EQ(sprite.m_bitmaps[1]->width, 6);
    // Nearest neighbour: (2, 2) of the copy is (4, 4) of the grab, screen (12, 12).
    EXPECT_EQ(sprite.m_bitmaps[1]->At(2, 2), Texel(2, 2));
}

// Items: 0 a 20 x 20 pixel square (the clip), 1 a red 40 x 40 square, 2 a
// green 40 x 40 square.
std::vector<uint8_t> ClipFrames(const std::vector<std::vector<QvsPlacement>>& frames) {
    Qvs q;
    // Shapes are measured in twentieths of a pixel, so 400 makes 20 pixels and 800 makes 40. The
    // clip is blue so that IsBlue can tell if it is ever painted.
    WriteSolidShape(&q.items, 10, 0, 0, 255, 255, {Square(400)}, q.version);
    WriteSolidShape(&q.items, 11, 255, 0, 0, 255, {Square(800)}, q.version);
    WriteSolidShape(&q.items, 12, 0, 255, 0, 255, {Square(800)}, q.version);
    // The shapes are appended as raw bytes, so the count is kept by hand and must match them.
    // Placements name an item by its index 0..2, not by the ids 10..12.
    q.itemCount = 3;
    q.frames = frames;
    return q.Bytes();
}

TEST_F(RuntimePixelsTest, AClipShapeMasksThePlacementsUpToItsDepth) {
    // Clip depth 5 over depths 3 and 4 (red, the second moved 10 px down);
    // depth 6 (green, 30 px right) comes after the clip is removed.
    QvsPlacement clip{0, 2, 5, 0, 0};
    QvsPlacement red{1, 3, 0, 0, 0};
    QvsPlacement redLower{1, 4, 0, 0, 200};
    QvsPlacement green{2, 6, 0, 600, 0};
    // The placements are listed by rising depth: the clip at 2 opens, 3 and 4 fall under its limit
    // of 5, and 6 lies past it.
    const std::vector<uint8_t> bytes = ClipFrames({{clip, red, redLower, green}});
    VectorSpriteData data;
    const char* why = nullptr;
    ASSERT_TRUE(VectorData_Read(bytes.data(), bytes.size(), &data, &why)) << why;
    Clear();
    Vector_DrawFrame(data, 0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    const std::vector<uint32_t> screen = Screen();
    EXPECT_TRUE(IsRed(At(screen, 5, 5)));    // red inside the clip
    EXPECT_TRUE(IsRed(At(screen, 15, 18)));  // the lower red, inside the clip
    // (25, 5) is inside the 40-pixel red square but right of the clip, which ends at 20. The next
    // check does the same below it.
    EXPECT_EQ(At(screen, 25, 5), 0u);        // red outside the clip is not drawn
    EXPECT_EQ(At(screen, 5, 25), 0u);
    EXPECT_TRUE(IsGreen(At(screen, 35, 25)));  // green outside the old clip
    EXPECT_TRUE(IsGreen(At(screen, 45, 35)));
    // The clip itself never shows.
    for (uint32_t p : screen)
        EXPECT_FALSE(IsBlue(p));
    // Nothing is left in the stencil: a plain red square draws everywhere.
    const std::vector<uint8_t> plain = ClipFrames({{red}});
    ASSERT_TRUE(VectorData_Read(plain.data(), plain.size(), &data, &why));
    Clear();
    Vector_DrawFrame(data, 0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    // (30, 30) lies beyond the earlier 20 x 20 clip, so a mask still in force would hide it.
    EXPECT_TRUE(IsRed(At(Screen(), 30, 30)));
}

TEST_F(RuntimePixelsTest, FramesWrapAndPlacementsFollowTheWorldMatrix) {
    QvsPlacement red{1, 1, 0, 0, 0};
    QvsPlacement green{2, 1, 0, 0, 0};
    const std::vector<uint8_t> bytes = ClipFrames({{red}, {red}, {green}});
    VectorSpriteData data;
    const char* why = nullptr;
    ASSERT_TRUE(VectorData_Read(bytes.data(), bytes.size(), &data, &why));
    // With three frames, 5, -1 and 2 should all select frame 2, the green one. Frames 0 and 1 are
    // red, so a wrong wrap or a clamp to 0 fails the colour check.
    for (int frame : {5, -1, 2}) {
        SCOPED_TRACE(frame);
        Clear();
        // Scaled by a half about origin (10, 10) at (20, 20): the square spans 15..35.
        Vector_DrawFrame(data, frame, 10, 10, 20, 20, 0.5f, 0.5f, 0, 0xFFFFFF, 1);
        const std::vector<uint32_t> screen = Screen();
        EXPECT_TRUE(IsGreen(At(screen, 16, 16)));
        EXPECT_TRUE(IsGreen(At(screen, 34, 34)));
        // One pixel outside the left edge, and below it one outside the right, to pin down the
        // scaled size as well as the position.
        EXPECT_EQ(At(screen, 14, 20), 0u);
        EXPECT_EQ(At(screen, 36, 20), 0u);
    }
}

TEST_F(RuntimePixelsTest, FringesAreDrawnOnlyWithTheAntialiasSwitch) {
    Qvs q;
    QvsMesh square = Square(400);
    // Index pairs, one for each edge, closing the outline from corner 3 back to 0. The offsets
    // below hold an x, y pair for each of the four corners.
    square.fringeEdges = {0, 1, 1, 2, 2, 3, 3, 0};
    square.fringeOffsets = {-1, -1, 1, -1, 1, 1, -1, 1};
    WriteSolidShape(&q.items, 1, 255, 255, 255, 255, {square}, q.version);
    q.itemCount = 1;
    q.frames = {{QvsPlacement{}}};
    const std::vector<uint8_t> bytes = q.Bytes();
    VectorSpriteData data;
    const char* why = nullptr;
    ASSERT_TRUE(VectorData_Read(bytes.data(), bytes.size(), &data, &why));
    Window_SetSwfAntialias(false);
    VectorDrawStats off = Vector_DrawFrame(data, 0, 0, 0, 10, 10, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(off.triangles, 2);
    EXPECT_EQ(off.fringeTriangles, 0);
    Window_SetSwfAntialias(true);
    VectorDrawStats on = Vector_DrawFrame(data, 0, 0, 0, 10, 10, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(on.triangles, 2);
    // Four edges give two triangles each. The square's own two triangles are the same with the
    // switch on or off.
    EXPECT_EQ(on.fringeTriangles, 8);
    Window_SetSwfAntialias(false);
}

TEST_F(RuntimePixelsTest, GradientFillsSampleTheirTexture) {
    Qvs q;
    // A linear gradient black to white whose fill matrix maps x 0..800 units
    // onto -16384..16384 (the gradient square), drawn over a 40-pixel square.
    q.items.U32(1);
    q.items.U32(1);
    for (int i = 0; i < 4; ++i)
        q.items.F32(0);
    q.items.U32(1);
    q.items.U32(1);
    q.items.U32(0);
    q.items.U32(1);
    q.items.U32(2);
    q.items.U32(0);
    // Each row of three gives one coordinate: x' = 40.96 x - 16384, so x = 0 gives -16384 and x =
    // 800 gives 32768 - 16384 = 16384. The second row passes y through.
    for (float f : {40.96f, 0.0f, -16384.0f, 0.0f, 1.0f, 0.0f})
        q.items.F32(f);
    for (int i = 0; i < 3; ++i)
        q.items.U32(0);
    // Two stops follow, each a position from 0 to 255 and a colour: black at 0 and white at 255.
    q.items.U32(2);
    q.items.U32(0);
    q.items.Rgba(0, 0, 0, 255);
    q.items.U32(255);
    q.items.Rgba(255, 255, 255, 255);
    WriteMesh(&q.items, Square(800), q.version);
    q.itemCount = 1;
    q.frames = {{QvsPlacement{}}};
    CSprite sprite;
    const std::vector<uint8_t> bytes = q.Bytes();
    ASSERT_TRUE(sprite.LoadVectorData(bytes.data(), bytes.size(), 0, 0));
    // Gradient fills are drawn from textures, which have to be made before the frame is drawn.
    sprite.MakeVectorTextures();
    Clear();
    Vector_DrawFrame(*sprite.VectorData(), 0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    const std::vector<uint32_t> screen = Screen();
    // Grey has equal channels, so blue alone is enough. Over 40 pixels the ramp should give about
    // 10 at x = 1, 131 at x = 20 and 245 at x = 38; the limits leave room for filtering.
    const uint32_t left = At(screen, 1, 20) & 0xFF, middle = At(screen, 20, 20) & 0xFF,
                   right = At(screen, 38, 20) & 0xFF;
    EXPECT_LT(left, 30u);
    EXPECT_GT(middle, 100u);
    EXPECT_LT(middle, 160u);
    EXPECT_GT(right, 225u);
    sprite.FreeVectorData();
}

}  // namespace
