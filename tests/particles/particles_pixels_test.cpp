// Particles drawn under offscreen OpenGL with the built-in shape pictures:
// which particle ends on top in each draw order, additive blending, and a
// particle with nothing to show leaving the others drawn.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/memory_manager.h"
#include "graphics/d3d_device.h"
#include "graphics/device_frame.h"
#include "graphics/readback.h"
#include "graphics/render_state_cache.h"
#include "graphics/texture.h"
#include "graphics/texture_hooks.h"
#include "graphics/transforms.h"
#include "graphics/vertex_batch.h"
#include "particles_test_util.h"
#include "platform/sdl/sdl_window.h"
#include "resources/particles.h"

// Draws particles through the real device into a hidden window and checks single pixels of the
// result. Video is started once for the suite, while each test gets a new window, device, open
// frame and set of shape textures. A test builds types with Square, places particles in a system,
// draws it, and reads the screen back through Pixel. Creation order matters throughout, because it
// decides which particle is drawn over another or is reached at all.
extern const uint8_t GR_BuiltinImageTable[];
extern const size_t GR_BuiltinImageTableSize;

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
// Engine colours keep red in the low byte, while Pixel returns it in the high one: kRed, 0x0000FF,
// is read back as 0xFF0000.
constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000;  // engine colours

class ParticlePixelsTest : public ParticleTest {
protected:
    static void SetUpTestSuite() {
        // SDL picks its video driver when video starts, so this has to come before
        // PlatformVideo_Init.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        const char* reason = "";
        ASSERT_TRUE(PlatformVideo_Init(true, &reason)) << reason;
    }
    static void TearDownTestSuite() { PlatformVideo_Quit(); }

    void SetUp() override {
        ParticleTest::SetUp();
        // Taken before the texture callouts are installed, so that TearDown can restore the
        // earlier set.
        saved_ = GR_Callouts();
        Textures_InstallCallouts();
        WindowCreateInfo info = {};
        info.title = "test";
        info.x = info.y = WINDOW_POS_CENTRED;
        info.width = kWidth;
        info.height = kHeight;
        info.hidden = true;
        window_ = PlatformWindow_Create(info);
        ASSERT_NE(window_, nullptr);
        // The device state is global; starting from a fresh value keeps the previous test's state
        // out of this one.
        GR_Device = GraphicsDeviceState();
        GR_D3D_InitBatch(VB_METHOD_RING);
        ASSERT_TRUE(GR_D3D_Init(window_, kWidth, kHeight, 0));
        ASSERT_TRUE(GR_D3D_StartFrame());
        GR_D3D_SetView(0, 0, kWidth, kHeight, 0);
        // The shape textures are made from this table, so it must be set before
        // Particle_CreateTextures.
        D3DTexture_SetEmbeddedTable(GR_BuiltinImageTable, GR_BuiltinImageTableSize);
        Particle_CreateTextures();
        // Square uses shape 2, and a shape without a texture would draw nothing, so a failed load
        // stops the test here.
        ASSERT_NE(Particle_ShapeTexture(2), nullptr);
        GR_D3D_Clear(0, 1.0f, 0, 1);
    }
    void TearDown() override {
        Particle_Shutdown();
        GR_D3D_EndFrame(false);
        // Textures belong to the device, and the device draws to the window, so they are released
        // in that order.
        GR_Texture_FreeAll();
        GR_D3D_Shutdown();
        PlatformWindow_Destroy(window_);
        GR_SetGraphicsCallouts(saved_);
        ParticleTest::TearDown();
    }
    // The screen pixel, 0x00RRGGBB.
    uint32_t Pixel(int x, int y) {
        // Drawn vertices may still be waiting in the batch; without the flush the readback could
        // miss them.
        GR_D3D_FlushBatch();
        uint32_t* block = GR_D3D_ReadTargetPixels(kWidth, kHeight, 0, 0, kWidth, kHeight);
        EXPECT_NE(block, nullptr);
        // The top byte is set, which the mask below rules out for a real pixel, so this value
        // cannot match an expected colour.
        if (block == nullptr) return 0xDEADBEEF;
        // Rows follow one another without padding: (32, 24) is entry 24 * 64 + 32 = 1568. The mask
        // drops the alpha byte.
        const uint32_t pixel = block[y * kWidth + x] & 0x00FFFFFFu;
        // The caller owns the block that was read back and has to free it.
        MemoryManager_Free(block);
        return pixel;
    }
    // An opaque square particle type (the square shape at half size covers
    // 28 x 28 pixels about its centre).
    int32_t Square(uint32_t colour, bool additive = false) {
        int32_t type = ParticleType_Create();
        ParticleType_SetShape(type, 2);
        ParticleType_SetSize(type, 0.5f, 0.5f, 0, 0);
        ParticleType_SetColour1(type, colour);
        ParticleType_SetBlend(type, additive);
        return type;
    }

    PlatformWindow* window_ = nullptr;
    GraphicsCallouts saved_;
};

// Both squares cover the same 28 x 28 pixels, x from 18 to 46, so the centre shows only whichever
// was drawn last.
TEST_F(ParticlePixelsTest, OldToNewDrawsTheNewestOnTop) {
    int32_t red = Square(kRed), blue = Square(kBlue);
    int32_t system = ParticleSystem_Create();
    ParticleSystem_CreateParticles(system, 32, 24, red, 1);
    ParticleSystem_CreateParticles(system, 32, 24, blue, 1);
    ParticleSystem_Draw(system);
    EXPECT_EQ(Pixel(32, 24), 0x0000FFu);
    // Outside the square nothing was drawn.
    EXPECT_EQ(Pixel(2, 2), 0u);
}

TEST_F(ParticlePixelsTest, NewToOldDrawsTheNewestUnderTheOlder) {
    int32_t red = Square(kRed), blue = Square(kBlue);
    int32_t system = ParticleSystem_Create();
    ParticleSystem_SetDrawOrder(system, false);
    ParticleSystem_CreateParticles(system, 32, 24, red, 1);
    ParticleSystem_CreateParticles(system, 32, 24, blue, 1);
    ParticleSystem_Draw(system);
    EXPECT_EQ(Pixel(32, 24), 0xFF0000u);
}

TEST_F(ParticlePixelsTest, AdditiveParticlesAddUp) {
    int32_t red = Square(kRed, true), green = Square(kGreen, true);
    int32_t system = ParticleSystem_Create();
    ParticleSystem_CreateParticles(system, 32, 24, red, 1);
    ParticleSystem_CreateParticles(system, 32, 24, green, 1);
    ParticleSystem_Draw(system);
    // Red and green sum to yellow; with normal blending the opaque green on top would leave
    // 0x00FF00.
    EXPECT_EQ(Pixel(32, 24), 0xFFFF00u);
}

// A particle of life 0, or of a shape without a texture, ends the drawing of
// its system: what came before it shows, what comes after does not.
TEST_F(ParticlePixelsTest, AParticleWithNothingToDrawEndsTheSystem) {
    struct Case {
        const char* what;
        int32_t life;
        int32_t shape;
    };
    // Each case has one reason to stop: the life cases keep the valid shape 2, and the shape cases
    // have a life of 100.
    const Case cases[] = {{"life 0", 0, 2}, {"life below 0", -5, 2}, {"shape 14", 100, 14}, {"shape -1", 100, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one frame, so squares left by the previous case would otherwise be read
        // as this one's.
        GR_D3D_Clear(0, 1.0f, 0, 1);
        int32_t stop = Square(kBlue), red = Square(kRed), green = Square(kGreen);
        for (int32_t type : {stop, red, green})
            ParticleType_SetSize(type, 0.25f, 0.25f, 0, 0);  // 16 x 16
        ParticleType_SetLife(stop, c.life, c.life);
        ParticleType_SetShape(stop, c.shape);
        int32_t system = ParticleSystem_Create();
        ParticleSystem_SetPosition(system, 10, 0);
        ParticleSystem_CreateParticles(system, 2, 24, red, 1);
        // The stopping particle is created between the other two, so it lies between them in
        // either draw order. With the offset of 10 the centres are 12, 32 and 52, and squares 16
        // wide do not overlap.
        ParticleSystem_CreateParticles(system, 22, 24, stop, 1);
        ParticleSystem_CreateParticles(system, 42, 24, green, 1);
        ParticleSystem_Draw(system);
        // Drawn at the system's offset: red centred on x = 12.
        EXPECT_EQ(Pixel(12, 24), 0xFF0000u);
        EXPECT_EQ(Pixel(32, 24), 0u);
        EXPECT_EQ(Pixel(52, 24), 0u);
        // Newest first, the green particle comes before the stop.
        GR_D3D_Clear(0, 1.0f, 0, 1);
        // The same particles are drawn again, so only the direction changes: now green is reached
        // and red is cut off.
        ParticleSystem_SetDrawOrder(system, false);
        ParticleSystem_Draw(system);
        EXPECT_EQ(Pixel(52, 24), 0x00FF00u);
        EXPECT_EQ(Pixel(12, 24), 0u);
        ParticleSystem_Destroy(system);
    }
}

}  // namespace
