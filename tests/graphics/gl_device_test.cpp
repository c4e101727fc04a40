// The OpenGL device in an offscreen SDL window (Mesa's software renderer):
// clears and read-back, which pixels a quad covers, vertex colours, texture
// rows and render targets, all in the Direct3D 9 layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "graphics/d3d_device.h"
#include "graphics/device_frame.h"
#include "graphics/render_state_cache.h"
#include "graphics/transforms.h"
#include "graphics/vertex_batch.h"
#include "platform/sdl/sdl_window.h"

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

class GLDeviceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        const char* reason = "";
        ASSERT_TRUE(PlatformVideo_Init(true, &reason)) << reason;
    }
    static void TearDownTestSuite() { PlatformVideo_Quit(); }

    void SetUp() override {
        WindowCreateInfo info = {};
        info.title = "test";
        info.x = info.y = WINDOW_POS_CENTRED;
        info.width = kWidth;
        info.height = kHeight;
        info.hidden = true;
        window_ = PlatformWindow_Create(info);
        ASSERT_NE(window_, nullptr);
        GR_Device = GraphicsDeviceState();
        GR_D3D_InitBatch(VB_METHOD_RING);
        ASSERT_TRUE(GR_D3D_Init(window_, kWidth, kHeight, 0));
        ASSERT_NE(GR_D3D_Device(), nullptr);
        ASSERT_TRUE(GR_D3D_StartFrame());
    }
    void TearDown() override {
        GR_D3D_EndFrame(false);
        GR_D3D_Shutdown();
        PlatformWindow_Destroy(window_);
    }

    // The whole back buffer, rows top to bottom.
    std::vector<uint32_t> Pixels() {
        uint32_t* block = GR_D3D_ReadTargetPixels(kWidth, kHeight, 0, 0, kWidth, kHeight);
        EXPECT_NE(block, nullptr);
        if (block == nullptr) return {};
        std::vector<uint32_t> out(block, block + kWidth * kHeight);
        MemoryManager_Free(block);
        return out;
    }

    PlatformWindow* window_ = nullptr;
};

void Quad(float x1, float y1, float x2, float y2, uint32_t colour) {
    auto* v = reinterpret_cast<VertexPC*>(GR_D3D_AllocVertices(gfx::PRIM_TRIANGLELIST, nullptr, 16, 6));
    v[0] = {x1, y1, 0, colour};
    v[1] = {x2, y1, 0, colour};
    v[2] = {x1, y2, 0, colour};
    v[3] = {x2, y1, 0, colour};
    v[4] = {x2, y2, 0, colour};
    v[5] = {x1, y2, 0, colour};
}

TEST_F(GLDeviceTest, ClearToRedReadsBackAsRed) {
    const uint32_t cRed = 0x0000FF;
    GR_D3D_Clear(0xFF000000u | cRed, 1.0f, 0, 7);
    EXPECT_EQ(GR_D3D_GetPixel(0, 0), 0xFF0000FFu);
    EXPECT_EQ(GR_D3D_GetPixel(kWidth - 1, kHeight - 1), 0xFF0000FFu);
    // Outside the screen nothing can be read.
    EXPECT_EQ(GR_D3D_GetPixel(kWidth, 0), 0u);
    EXPECT_EQ(GR_D3D_GetPixel(-1, 0), 0u);
}

struct Rect {
    float x1, y1, x2, y2;
};

TEST_F(GLDeviceTest, QuadCoversExactlyThePixelsWhoseCentresItHolds) {
    // A pixel (i, j) is covered when its centre (i + 0.5, j + 0.5) lies in
    // [x1, x2) x [y1, y2): the half-pixel correction of the projection with
    // Direct3D 9's top-left fill rule.
    const Rect cases[] = {
        {0, 0, 64, 48},           {0, 0, 1, 1},
        {10, 5, 20, 15},          {3, 7, 8, 8},
        {2.5f, 3.5f, 7.5f, 9.5f}, {2.4f, 3.6f, 7.4f, 9.6f},
        {2.6f, 3.4f, 7.6f, 9.4f}, {5, 5, 5.5f, 5.5f},
        {5, 5, 5.6f, 5.6f},       {-10, -10, 3, 2},
        {60.5f, 40.5f, 80, 60},   {11, 13, 12, 30},
        {0.5f, 0.5f, 1.5f, 1.5f}, {31, 0, 33, 48},
    };
    for (const Rect& r : cases) {
        SCOPED_TRACE(::testing::Message() << r.x1 << "," << r.y1 << " - " << r.x2 << "," << r.y2);
        GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
        Quad(r.x1, r.y1, r.x2, r.y2, 0xFFFFFFFFu);
        std::vector<uint32_t> pixels = Pixels();
        ASSERT_EQ(pixels.size(), static_cast<size_t>(kWidth * kHeight));
        int wrong = 0;
        for (int j = 0; j < kHeight; ++j) {
            for (int i = 0; i < kWidth; ++i) {
                float cx = static_cast<float>(i) + 0.5f, cy = static_cast<float>(j) + 0.5f;
                bool expected = cx >= r.x1 && cx < r.x2 && cy >= r.y1 && cy < r.y2;
                bool covered = pixels[static_cast<size_t>(j * kWidth + i)] == 0xFFFFFFFFu;
                if (expected != covered && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << i << "," << j << (expected ? " not covered" : " covered");
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(GLDeviceTest, QuadListsDrawThePixelsOfTheirTriangles) {
    // Half-transparent quads with a colour per corner at fractional places,
    // overlapping, more than one 16-bit index run of them: as a quad list and
    // as the triangle list A, B, C, C, D, A they must give the same bytes.
    constexpr int kQuads = 20000;
    auto corners = [](int q, VertexPC(&out)[4]) {
        const float x = static_cast<float>((q * 37) % 70) * 0.93f - 5.3f;
        const float y = static_cast<float>((q * 53) % 55) * 0.87f - 4.1f;
        const float w = 3.7f + static_cast<float>(q % 5), h = 2.9f + static_cast<float>(q % 3);
        const auto c = static_cast<uint32_t>(q) * 2654435761u;
        out[0] = {x, y, 0, 0x80000000u | (c & 0xFFFFFFu)};
        out[1] = {x + w, y + 0.3f, 0, 0x40000000u | ((c >> 3) & 0xFFFFFFu)};
        out[2] = {x + w - 0.6f, y + h, 0, 0xC0000000u | ((c >> 7) & 0xFFFFFFu)};
        out[3] = {x - 0.2f, y + h - 0.4f, 0, 0x90000000u | ((c >> 11) & 0xFFFFFFu)};
    };
    auto draw = [&](bool quads) {
        GR_D3D_Clear(0xFF202020u, 1.0f, 0, 7);
        for (int first = 0; first < kQuads; first += 17000) {
            const int n = std::min(17000, kQuads - first);
            auto* v = reinterpret_cast<VertexPC*>(GR_D3D_AllocVertices(
                quads ? gfx::PRIM_QUADLIST : gfx::PRIM_TRIANGLELIST, nullptr, 16, n * (quads ? 4 : 6)));
            ASSERT_NE(v, nullptr);
            for (int q = first; q < first + n; ++q) {
                VertexPC c[4];
                corners(q, c);
                if (quads) {
                    for (const VertexPC& corner : c)
                        *v++ = corner;
                } else {
                    for (int k : {0, 1, 2, 2, 3, 0})
                        *v++ = c[k];
                }
            }
        }
        GR_D3D_FlushBatch();
    };
    draw(false);
    const std::vector<uint32_t> triangles = Pixels();
    draw(true);
    const std::vector<uint32_t> quads = Pixels();
    ASSERT_EQ(triangles.size(), static_cast<size_t>(kWidth * kHeight));
    EXPECT_EQ(triangles, quads);
    // The drawing did change the picture.
    EXPECT_NE(std::count(quads.begin(), quads.end(), 0xFF202020u), kWidth * kHeight);
}

TEST_F(GLDeviceTest, VertexColourArrivesInDirect3DOrder) {
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
    Quad(0, 0, 4, 4, 0xFF336699u);
    std::vector<uint32_t> pixels = Pixels();
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(pixels[0], 0xFF336699u);
    // As an engine colour, red comes low.
    EXPECT_EQ(GR_D3D_GetPixel(1, 1), 0xFF996633u);
}

// A dynamic buffer refilled by discarding locks many times over, within a
// frame and across presented ones: a large buffer runs out of fresh storage
// and waits for its earlier draws, and each draw still shows its own vertices.
TEST_F(GLDeviceTest, DiscardedDynamicBufferKeepsEveryDrawsVertices) {
    gfx::RenderDevice* device = GR_D3D_Device();
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
    GR_D3D_FlushBatch();
    constexpr uint32_t kBytes = 20u << 20;
    gfx::DeviceVertexBuffer* buffer =
        device->CreateVertexBuffer(kBytes, gfx::USAGE_DYNAMIC, FVF_PC, gfx::POOL_SYSTEMMEM);
    ASSERT_NE(buffer, nullptr);
    const auto colourOf = [](int frame, int column) {
        return 0xFF000000u | static_cast<uint32_t>(frame * 0x400000 + column * 0x1F + 0x10);
    };
    for (int frame = 0; frame < 3; ++frame) {
        for (int column = 0; column < 8; ++column) {
            const auto x1 = static_cast<float>(column * 8), x2 = x1 + 8.0f;
            const float y1 = 0.0f, y2 = static_cast<float>(kHeight);
            // The second half of the columns is appended after the first in one storage.
            const uint32_t offset = column >= 4 ? static_cast<uint32_t>(column - 3) * 96u : 0u;
            const uint32_t flags = column < 4 ? gfx::LOCK_DISCARD : gfx::LOCK_NOOVERWRITE;
            auto* v = static_cast<VertexPC*>(device->LockVertexBuffer(buffer, offset, 96, flags));
            ASSERT_NE(v, nullptr);
            const uint32_t c = colourOf(frame, column);
            v[0] = {x1, y1, 0, c};
            v[1] = {x2, y1, 0, c};
            v[2] = {x1, y2, 0, c};
            v[3] = {x2, y1, 0, c};
            v[4] = {x2, y2, 0, c};
            v[5] = {x1, y2, 0, c};
            ASSERT_TRUE(device->UnlockVertexBuffer(buffer));
            device->SetTexture(0, nullptr);
            device->SetFVF(FVF_PC);
            device->SetStreamSource(0, buffer, offset, 16);
            device->DrawPrimitive(gfx::PRIM_TRIANGLELIST, 0, 2);
        }
        for (int column = 0; column < 8; ++column) {
            // Read back as an engine colour: red and blue trade places.
            const uint32_t c = colourOf(frame, column);
            const uint32_t engine = (c & 0xFF00FF00u) | ((c >> 16) & 0xFFu) | ((c & 0xFFu) << 16);
            EXPECT_EQ(GR_D3D_GetPixel(column * 8 + 3, 20), engine) << "frame " << frame << " column " << column;
        }
        ASSERT_TRUE(GR_D3D_EndFrame(true));
        ASSERT_TRUE(GR_D3D_StartFrame());
    }
    device->ReleaseVertexBuffer(buffer);
}

// Frames far larger than one flush's worth of vertices, presented one after
// another: whether their drawing is flushed part by part or once at the end,
// every column shows the last quad drawn over it.
TEST_F(GLDeviceTest, LargeFramesKeepTheOrderOfTheirDraws) {
    constexpr int kQuads = 12000;
    const auto colourOf = [](int frame, int quad) {
        return 0xFF000000u | static_cast<uint32_t>((frame * 0x51 + quad * 0x1D3) & 0xFFFFFF);
    };
    for (int frame = 0; frame < 4; ++frame) {
        GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
        for (int quad = 0; quad < kQuads; ++quad) {
            const auto x = static_cast<float>(quad % kWidth);
            Quad(x, 0.0f, x + 1.0f, static_cast<float>(kHeight), colourOf(frame, quad));
        }
        for (int column = 0; column < kWidth; ++column) {
            const int last = kQuads - kWidth + (column - kQuads % kWidth + kWidth) % kWidth;
            ASSERT_EQ(last % kWidth, column);
            const uint32_t c = colourOf(frame, last);
            const uint32_t engine = (c & 0xFF00FF00u) | ((c >> 16) & 0xFFu) | ((c & 0xFFu) << 16);
            EXPECT_EQ(GR_D3D_GetPixel(column, 17), engine) << "frame " << frame << " column " << column;
        }
        ASSERT_TRUE(GR_D3D_EndFrame(true));
        ASSERT_TRUE(GR_D3D_StartFrame());
    }
}

TEST_F(GLDeviceTest, BlendModesMixWithTheTarget) {
    GR_D3D_Clear(0xFF000080u, 1.0f, 0, 7);  // engine colour: red 0x80
    // Half-transparent green over it, normal blending: red halves, green half.
    Quad(0, 0, 4, 4, 0x8000FF00u);
    GR_D3D_SetBlendMode(1);  // additive
    Quad(8, 0, 12, 4, 0x8000FF00u);
    GR_D3D_FlushBatch();
    std::vector<uint32_t> pixels = Pixels();
    ASSERT_FALSE(pixels.empty());
    auto near = [](uint32_t a, uint32_t b) {
        for (int shift = 0; shift < 24; shift += 8) {
            int x = static_cast<int>((a >> shift) & 0xFF), y = static_cast<int>((b >> shift) & 0xFF);
            if (std::abs(x - y) > 1) return false;
        }
        return true;
    };
    EXPECT_TRUE(near(pixels[0], 0x00408000u)) << std::hex << pixels[0];
    EXPECT_TRUE(near(pixels[8], 0x00808000u)) << std::hex << pixels[8];
    GR_D3D_SetBlendMode(0);
}

TEST_F(GLDeviceTest, TextureRowsRunTopToBottom) {
    gfx::RenderDevice* device = GR_D3D_Device();
    gfx::DeviceTexture* texture = device->CreateTexture(2, 2, 0, gfx::TEXFMT_A8R8G8B8);
    ASSERT_NE(texture, nullptr);
    const uint32_t texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    ASSERT_TRUE(device->UpdateTexture(texture, 0, 0, 2, 2, texels, 8));
    GR_D3D_SetTextureInterpolation(false);
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
    auto* v = reinterpret_cast<VertexPCT*>(GR_D3D_AllocVertices(gfx::PRIM_TRIANGLESTRIP, nullptr, 24, 4));
    v[0] = {0, 0, 0, 0xFFFFFFFFu, 0, 0};
    v[1] = {4, 0, 0, 0xFFFFFFFFu, 1, 0};
    v[2] = {0, 4, 0, 0xFFFFFFFFu, 0, 1};
    v[3] = {4, 4, 0, 0xFFFFFFFFu, 1, 1};
    // Bound directly: the texture table is not part of this layer.
    GR_D3D_FlushBatch();
    std::vector<uint32_t> pixels = Pixels();
    ASSERT_FALSE(pixels.empty());
    // Untextured first (no texture bound: the vertex colour alone).
    EXPECT_EQ(pixels[0], 0xFFFFFFFFu);

    GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
    device->SetTexture(0, texture);
    device->SetFVF(FVF_PCT);
    const VertexPCT quad[4] = {{0, 0, 0, 0xFFFFFFFFu, 0, 0},
                               {4, 0, 0, 0xFFFFFFFFu, 1, 0},
                               {0, 4, 0, 0xFFFFFFFFu, 0, 1},
                               {4, 4, 0, 0xFFFFFFFFu, 1, 1}};
    device->DrawPrimitiveUP(gfx::PRIM_TRIANGLESTRIP, 2, quad, 24);
    device->SetTexture(0, nullptr);
    pixels = Pixels();
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(pixels[0], texels[0]);
    EXPECT_EQ(pixels[3], texels[1]);
    EXPECT_EQ(pixels[3 * kWidth], texels[2]);
    EXPECT_EQ(pixels[3 * kWidth + 3], texels[3]);
    device->ReleaseTexture(texture);
}

// A quad receding from depth 1 at the left edge to depth 4 at the right,
// under a perspective projection, textured with eight coloured columns: each
// pixel column shows the texel of its perspective-correct coordinate
// u = (t / 4) / ((1 - t) + t / 4), t = x / 64 across the target. Drawing the
// same matrices' quad with 2D interpolation would put texel 4 in the middle
// column instead of texel 1.
TEST_F(GLDeviceTest, PerspectiveProjectionInterpolatesPerspectiveCorrectly) {
    gfx::RenderDevice* device = GR_D3D_Device();
    gfx::DeviceTexture* texture = device->CreateTexture(8, 1, 0, gfx::TEXFMT_A8R8G8B8);
    ASSERT_NE(texture, nullptr);
    const uint32_t texels[8] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u,
                                0xFF00FFFFu, 0xFFFF00FFu, 0xFFFFFFFFu, 0xFF808080u};
    ASSERT_TRUE(device->UpdateTexture(texture, 0, 0, 8, 1, texels, 32));
    GR_D3D_SetTextureInterpolation(false);
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float zn = 0.5f, zf = 10.0f;
    const float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0, -zn * zf / (zf - zn), 0};
    device->SetTransform(gfx::TS_WORLD, identity);
    device->SetTransform(gfx::TS_VIEW, identity);
    device->SetTransform(gfx::TS_PROJECTION, projection);
    device->SetTexture(0, texture);
    device->SetFVF(FVF_PCT);
    const VertexPCT quad[4] = {{-1, 1, 1, 0xFFFFFFFFu, 0, 0},
                               {4, 4, 4, 0xFFFFFFFFu, 1, 0},
                               {-1, -1, 1, 0xFFFFFFFFu, 0, 1},
                               {4, -4, 4, 0xFFFFFFFFu, 1, 1}};
    device->DrawPrimitiveUP(gfx::PRIM_TRIANGLESTRIP, 2, quad, 24);
    device->SetTexture(0, nullptr);
    const std::vector<uint32_t> pixels = Pixels();
    ASSERT_FALSE(pixels.empty());
    int checked = 0, unlikeFlat = 0;
    for (int x = 2; x < kWidth; x += 2) {
        const double t = x / static_cast<double>(kWidth);
        const double u = (t / 4) / ((1 - t) + t / 4) * 8;
        const double fraction = u - static_cast<int>(u);
        if (fraction < 0.1 || fraction > 0.9) continue;  // too near a texel edge to call
        ++checked;
        if (static_cast<int>(u) != static_cast<int>(t * 8)) ++unlikeFlat;
        EXPECT_EQ(pixels[(kHeight / 2) * kWidth + x], texels[static_cast<int>(u)]) << "column " << x;
    }
    EXPECT_GE(checked, 20);
    EXPECT_GE(unlikeFlat, 15);
    device->ReleaseTexture(texture);
}

// Told that the vertex colours are opaque white, stage 0 may drop modulating
// by them, and only that: a texture modulated by itself, or by a lit colour,
// keeps its product, and once the promise is taken back colours tint again.
TEST_F(GLDeviceTest, OpaqueWhiteVerticesDropOnlyTheProductWithTheVertexColour) {
    gfx::RenderDevice* device = GR_D3D_Device();
    gfx::DeviceTexture* texture = device->CreateTexture(1, 1, 0, gfx::TEXFMT_A8R8G8B8);
    ASSERT_NE(texture, nullptr);
    const uint32_t grey = 0xFF808080u;
    ASSERT_TRUE(device->UpdateTexture(texture, 0, 0, 1, 1, &grey, 4));
    GR_D3D_SetTextureInterpolation(false);
    auto draw = [&](uint32_t colour, uint32_t arg2, bool lit, bool white) {
        GR_D3D_Clear(0xFF0000FFu, 1.0f, 0, 7);
        device->SetTextureStageState(0, gfx::TSS_COLOROP, gfx::TOP_MODULATE);
        device->SetTextureStageState(0, gfx::TSS_COLORARG1, gfx::TA_TEXTURE);
        device->SetTextureStageState(0, gfx::TSS_COLORARG2, arg2);
        device->SetTextureStageState(0, gfx::TSS_ALPHAOP, gfx::TOP_MODULATE);
        device->SetTextureStageState(0, gfx::TSS_ALPHAARG1, gfx::TA_TEXTURE);
        device->SetTextureStageState(0, gfx::TSS_ALPHAARG2, arg2);
        device->SetRenderState(gfx::RS_LIGHTING, lit ? 1 : 0);
        device->SetTexture(0, texture);
        device->SetFVF(FVF_PCT);
        device->SetOpaqueWhiteVertices(white);
        const VertexPCT quad[4] = {
            {0, 0, 0, colour, 0, 0}, {4, 0, 0, colour, 1, 0}, {0, 4, 0, colour, 0, 1}, {4, 4, 0, colour, 1, 1}};
        device->DrawPrimitiveUP(gfx::PRIM_TRIANGLESTRIP, 2, quad, 24);
        device->SetOpaqueWhiteVertices(false);
        device->SetRenderState(gfx::RS_LIGHTING, 0);
        device->SetTexture(0, nullptr);
        return GR_D3D_GetPixel(1, 1);
    };
    // 128 x 128 / 255 = 64.25.
    EXPECT_EQ(draw(0xFFFFFFFFu, gfx::TA_DIFFUSE, false, true), grey);
    EXPECT_EQ(draw(0xFFFFFFFFu, gfx::TA_TEXTURE, false, true), 0xFF404040u);
    // Lit without lights or ambient: black, whatever the vertex colour.
    EXPECT_EQ(draw(0xFFFFFFFFu, gfx::TA_DIFFUSE, true, true), 0xFF000000u);
    // Red vertices tint it red (the pixel reads back with red lowest).
    EXPECT_EQ(draw(0xFFFF0000u, gfx::TA_DIFFUSE, false, false), 0xFF000080u);
    device->ReleaseTexture(texture);
}

TEST_F(GLDeviceTest, RenderTargetTextureIsDrawnAndReadTopDown) {
    gfx::RenderDevice* device = GR_D3D_Device();
    gfx::DeviceTexture* target = device->CreateTexture(16, 8, gfx::TEXUSAGE_RENDERTARGET, gfx::TEXFMT_A8R8G8B8);
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(device->SetRenderTarget(0, target));
    gfx::Viewport viewport;
    device->GetViewport(&viewport);
    EXPECT_EQ(viewport.width, 16);
    EXPECT_EQ(viewport.height, 8);
    GR_D3D_SetViewport(0, 0, 16, 8);
    GR_D3D_SetView(0, 0, 16, 8, 0);
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
    Quad(0, 0, 16, 2, 0xFFFF0000u);
    GR_D3D_FlushBatch();
    uint32_t rows[16 * 8] = {};
    ASSERT_TRUE(device->ReadPixels(0, 0, 16, 8, rows));
    EXPECT_EQ(rows[0], 0xFFFF0000u);
    EXPECT_EQ(rows[16 + 15], 0xFFFF0000u);
    EXPECT_EQ(rows[2 * 16], 0xFF000000u);
    EXPECT_FALSE(device->ReadPixels(0, 0, 17, 8, rows));
    device->SetRenderTarget(0, nullptr);
    device->ReleaseTexture(target);
}

// Targets switched to again and again keep their own pixels, and a target
// or depth-stencil surface made after another was released (GL may give it
// the same name) is drawn into, not the one that is gone: each is then
// drawn as a texture into the back buffer, whose pixels are read.
TEST_F(GLDeviceTest, TargetsKeepTheirPixelsAcrossSwitchesAndReleases) {
    gfx::RenderDevice* device = GR_D3D_Device();
    const auto makeTarget = [device] {
        return device->CreateTexture(8, 8, gfx::TEXUSAGE_RENDERTARGET, gfx::TEXFMT_A8R8G8B8);
    };
    const auto fill = [device](gfx::DeviceTexture* target, gfx::DeviceSurface* depth, uint32_t colour,
                               uint32_t corner) {
        ASSERT_TRUE(device->SetRenderTarget(0, target));
        device->SetDepthStencilSurface(depth);
        GR_D3D_SetViewport(0, 0, 8, 8);
        GR_D3D_SetView(0, 0, 8, 8, 0);
        GR_D3D_Clear(colour, 1.0f, 0, depth != nullptr ? 7 : 1);
        Quad(0, 0, 2, 2, corner);
        GR_D3D_FlushBatch();
    };
    const auto backBuffer = [device] {
        device->SetRenderTarget(0, nullptr);
        device->SetDepthStencilSurface(device->GetBackBufferDepthStencil());
        GR_D3D_SetViewport(0, 0, kWidth, kHeight);
        GR_D3D_SetView(0, 0, kWidth, kHeight, 0);
    };
    gfx::DeviceTexture* first = makeTarget();
    gfx::DeviceTexture* second = makeTarget();
    gfx::DeviceSurface* depth = device->CreateDepthStencilSurface(8, 8);
    ASSERT_TRUE(first != nullptr && second != nullptr && depth != nullptr);
    for (int round = 0; round < 3; ++round) {
        fill(first, nullptr, 0xFFFF0000u, 0xFFFFFFFFu);
        fill(second, depth, 0xFF00FF00u, 0xFF0000FFu);
        backBuffer();
    }
    device->ReleaseTexture(first);
    device->ReleaseSurface(depth);
    gfx::DeviceTexture* third = makeTarget();
    gfx::DeviceSurface* depth2 = device->CreateDepthStencilSurface(8, 8);
    ASSERT_TRUE(third != nullptr && depth2 != nullptr);
    // Clears take the game's blue-green-red order: this one is yellow.
    fill(third, depth2, 0xFF00FFFFu, 0xFF000000u);
    backBuffer();
    GR_D3D_Clear(0xFF808080u, 1.0f, 0, 7);
    GR_D3D_SetTextureInterpolation(false);
    device->SetFVF(FVF_PCT);
    const auto drawAt = [device](gfx::DeviceTexture* texture, float x) {
        device->SetTexture(0, texture);
        const VertexPCT quad[4] = {{x, 0, 0, 0xFFFFFFFFu, 0, 0},
                                   {x + 8, 0, 0, 0xFFFFFFFFu, 1, 0},
                                   {x, 8, 0, 0xFFFFFFFFu, 0, 1},
                                   {x + 8, 8, 0, 0xFFFFFFFFu, 1, 1}};
        device->DrawPrimitiveUP(gfx::PRIM_TRIANGLESTRIP, 2, quad, 24);
    };
    drawAt(second, 0);
    drawAt(third, 16);
    device->SetTexture(0, nullptr);
    std::vector<uint32_t> pixels = Pixels();
    ASSERT_EQ(pixels.size(), static_cast<size_t>(kWidth * kHeight));
    const struct {
        int x, y;
        uint32_t colour;
    } expected[] = {
        {0, 0, 0xFF0000FFu},  {1, 1, 0xFF0000FFu},  {2, 2, 0xFF00FF00u},  {7, 7, 0xFF00FF00u}, {16, 0, 0xFF000000u},
        {17, 1, 0xFF000000u}, {18, 2, 0xFFFFFF00u}, {23, 7, 0xFFFFFF00u}, {8, 0, 0xFF808080u}, {24, 3, 0xFF808080u},
    };
    for (const auto& e : expected)
        EXPECT_EQ(pixels[static_cast<size_t>(e.y * kWidth + e.x)], e.colour) << e.x << "," << e.y;
    device->ReleaseTexture(second);
    device->ReleaseTexture(third);
    device->ReleaseSurface(depth2);
}

// More targets than the device keeps framebuffer objects for, filled twice
// in turn: each reads back its own last colour.
TEST_F(GLDeviceTest, MoreTargetsThanKeptFramebuffersEachKeepTheirPixels) {
    gfx::RenderDevice* device = GR_D3D_Device();
    constexpr int kTargets = 80;
    std::vector<gfx::DeviceTexture*> targets;
    for (int i = 0; i < kTargets; ++i) {
        targets.push_back(device->CreateTexture(4, 4, gfx::TEXUSAGE_RENDERTARGET, gfx::TEXFMT_A8R8G8B8));
        ASSERT_NE(targets.back(), nullptr);
    }
    // A grey level per target and round, the same in either colour order.
    const auto grey = [](int i, int round) {
        const auto level = static_cast<uint32_t>(i * 3 + round);
        return 0xFF000000u | level << 16 | level << 8 | level;
    };
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < kTargets; ++i) {
            ASSERT_TRUE(device->SetRenderTarget(0, targets[static_cast<size_t>(i)]));
            GR_D3D_Clear(grey(i, round), 1.0f, 0, 1);
        }
    }
    for (int i = kTargets - 1; i >= 0; --i) {
        ASSERT_TRUE(device->SetRenderTarget(0, targets[static_cast<size_t>(i)]));
        uint32_t block[16] = {};
        ASSERT_TRUE(device->ReadPixels(0, 0, 4, 4, block));
        EXPECT_EQ(block[0], grey(i, 1)) << "target " << i;
        EXPECT_EQ(block[15], grey(i, 1)) << "target " << i;
    }
    device->SetRenderTarget(0, nullptr);
    for (gfx::DeviceTexture* t : targets)
        device->ReleaseTexture(t);
}

TEST_F(GLDeviceTest, ClearCoversOnlyTheViewport) {
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
    GR_D3D_SetViewport(8, 4, 8, 8);
    GR_D3D_Clear(0xFFFFFFFFu, 1.0f, 0, 1);
    GR_D3D_SetViewport(0, 0, kWidth, kHeight);
    std::vector<uint32_t> pixels = Pixels();
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(pixels[4 * kWidth + 8], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[11 * kWidth + 15], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[4 * kWidth + 7], 0xFF000000u);
    EXPECT_EQ(pixels[12 * kWidth + 8], 0xFF000000u);
}

TEST_F(GLDeviceTest, PresentShowsTheFrame) {
    GR_D3D_Clear(0xFF00FF00u, 1.0f, 0, 7);
    EXPECT_TRUE(GR_D3D_EndFrame(true));
    EXPECT_TRUE(GR_D3D_StartFrame());
}

// Under Mesa's software renderer the back buffer lives in the window while
// only fixed-function drawing reaches it; these cases move it out and back.

TEST_F(GLDeviceTest, ReadBackOfARectangleRunsTopToBottom) {
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
    Quad(0, 0, 64, 4, 0xFFFF0000u);
    Quad(0, 4, 3, 6, 0xFF0000FFu);
    GR_D3D_FlushBatch();
    uint32_t block[4 * 4] = {};
    ASSERT_TRUE(GR_D3D_Device()->ReadPixels(1, 2, 4, 4, block));
    const uint32_t red = 0xFFFF0000u, blue = 0xFF0000FFu, black = 0xFF000000u;
    const uint32_t expected[4 * 4] = {red,  red,  red,   red,   red,  red,  red,   red,
                                      blue, blue, black, black, blue, blue, black, black};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(block[i], expected[i]) << "pixel " << i % 4 << "," << i / 4;
}

TEST_F(GLDeviceTest, PresentedFrameStaysInTheBackBuffer) {
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
    Quad(8, 4, 16, 12, 0xFF00FF00u);
    ASSERT_TRUE(GR_D3D_EndFrame(true));
    ASSERT_TRUE(GR_D3D_StartFrame());
    EXPECT_EQ(GR_D3D_GetPixel(10, 6), 0xFF00FF00u);
    EXPECT_EQ(GR_D3D_GetPixel(20, 6), 0xFF000000u);
}

TEST_F(GLDeviceTest, SecondTargetBesideTheBackBufferKeepsWhatItHeld) {
    gfx::RenderDevice* device = GR_D3D_Device();
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
    Quad(0, 0, 8, 8, 0xFFFFFFFFu);
    GR_D3D_FlushBatch();
    gfx::DeviceTexture* second =
        device->CreateTexture(kWidth, kHeight, gfx::TEXUSAGE_RENDERTARGET, gfx::TEXFMT_A8R8G8B8);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(device->SetRenderTarget(1, second));
    Quad(16, 16, 24, 24, 0xFFFF0000u);
    GR_D3D_FlushBatch();
    device->SetRenderTarget(1, nullptr);
    device->ReleaseTexture(second);
    Quad(32, 0, 40, 8, 0xFF0000FFu);
    GR_D3D_FlushBatch();
    std::vector<uint32_t> pixels = Pixels();
    ASSERT_EQ(pixels.size(), static_cast<size_t>(kWidth * kHeight));
    EXPECT_EQ(pixels[2 * kWidth + 2], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[7 * kWidth + 7], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[20 * kWidth + 20], 0xFFFF0000u);
    EXPECT_EQ(pixels[4 * kWidth + 36], 0xFF0000FFu);
    EXPECT_EQ(pixels[40 * kWidth + 40], 0xFF000000u);
    // Kept the right way up: the bottom rows stay clear.
    EXPECT_EQ(pixels[(kHeight - 3) * kWidth + 2], 0xFF000000u);
}

TEST_F(GLDeviceTest, DepthWrittenBeforeASecondTargetStillHidesWhatLiesBehind) {
    gfx::RenderDevice* device = GR_D3D_Device();
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
    g_RenderStateCache.SetRenderState(ERS_ZENABLE, 1);
    g_RenderStateCache.SetRenderState(ERS_ZWRITEENABLE, 1);
    g_RenderStateCache.SetRenderState(ERS_ZFUNC, gfx::CMP_LESSEQUAL);
    auto depthQuad = [](float right, float z, uint32_t colour) {
        auto* v = reinterpret_cast<VertexPC*>(GR_D3D_AllocVertices(gfx::PRIM_TRIANGLELIST, nullptr, 16, 6));
        const float x[6] = {0, right, 0, right, right, 0}, y[6] = {0, 0, 16, 0, 16, 16};
        for (int i = 0; i < 6; ++i)
            v[i] = {x[i], y[i], z, colour};
        GR_D3D_FlushBatch();
    };
    depthQuad(16, 0.25f, 0xFFFF0000u);
    gfx::DeviceTexture* second =
        device->CreateTexture(kWidth, kHeight, gfx::TEXUSAGE_RENDERTARGET, gfx::TEXFMT_A8R8G8B8);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(device->SetRenderTarget(1, second));
    Quad(60, 40, 62, 42, 0xFFFFFFFFu);
    GR_D3D_FlushBatch();
    device->SetRenderTarget(1, nullptr);
    device->ReleaseTexture(second);
    depthQuad(32, 0.5f, 0xFF0000FFu);
    g_RenderStateCache.SetRenderState(ERS_ZENABLE, 0);
    GR_D3D_FlushBatch();
    std::vector<uint32_t> pixels = Pixels();
    ASSERT_EQ(pixels.size(), static_cast<size_t>(kWidth * kHeight));
    EXPECT_EQ(pixels[8 * kWidth + 8], 0xFFFF0000u);
    EXPECT_EQ(pixels[8 * kWidth + 24], 0xFF0000FFu);
    EXPECT_EQ(pixels[8 * kWidth + 40], 0xFF000000u);
    EXPECT_EQ(pixels[41 * kWidth + 61], 0xFFFFFFFFu);
}

TEST_F(GLDeviceTest, GameShaderCountsPixelRowsFromTheTop) {
    gfx::RenderDevice* device = GR_D3D_Device();
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
    Quad(0, 0, 8, 8, 0xFFFFFFFFu);
    GR_D3D_FlushBatch();
    // Positions arrive in clip space; rows above 10 are red, the rest green.
    const char* vertex =
        "#version 330 core\n"
        "in vec3 tl_Position;\n"
        "void main() { gl_Position = vec4(tl_Position.xy, 0.0, 1.0); }\n";
    const char* pixel =
        "#version 330 core\n"
        "out vec4 colour;\n"
        "void main() { colour = gl_FragCoord.y < 10.0 ? vec4(1.0, 0.0, 0.0, 1.0) : vec4(0.0, 1.0, 0.0, 1.0); }\n";
    gfx::ShaderBuildResult result;
    gfx::DeviceShaderProgram* program = device->CreateShaderProgram(vertex, pixel, &result);
    ASSERT_NE(program, nullptr) << result.log;
    device->SetShaderProgram(program);
    // The right half of the target, x from 32.
    Quad(0.0f, -1.0f, 1.0f, 1.0f, 0xFFFFFFFFu);
    GR_D3D_FlushBatch();
    device->SetShaderProgram(nullptr);
    device->ReleaseShaderProgram(program);
    EXPECT_EQ(GR_D3D_GetPixel(2, 2), 0xFFFFFFFFu);
    EXPECT_EQ(GR_D3D_GetPixel(40, 2), 0xFF0000FFu);
    EXPECT_EQ(GR_D3D_GetPixel(40, 9), 0xFF0000FFu);
    EXPECT_EQ(GR_D3D_GetPixel(40, 11), 0xFF00FF00u);
    EXPECT_EQ(GR_D3D_GetPixel(40, 40), 0xFF00FF00u);
    EXPECT_EQ(GR_D3D_GetPixel(20, 40), 0xFF000000u);
}

}  // namespace

namespace {

TEST_F(GLDeviceTest, AdapterTableHoldsTheDisplaysAndTheirModes) {
    ASSERT_GE(GR_AdapterCount, 1);
    const D3DAdapterInfo& a = GR_Adapters[0];
    EXPECT_EQ(a.ordinal, 0);
    EXPECT_GT(a.desktopWidth, 0);
    EXPECT_GT(a.desktopHeight, 0);
    EXPECT_NE(a.description[0], '\0');
    for (int32_t i = 0; i < a.modeCount; ++i) {
        EXPECT_TRUE(a.modes[i].bitsPerPixel == 16 || a.modes[i].bitsPerPixel == 32) << i;
        EXPECT_EQ(a.modes[i].adapter, 0);
    }
}

}  // namespace
