// Sprite particles: the frame each draws (still, animated, stretched over
// its life) and the scale, angle, colour and alpha handed to the sprite's
// drawing, through a sprite table loaded from a builder image (the two-frame
// strip of tests/data/images) and a sprite graphics that records each draw.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "image_builder.h"
#include "particles_test_util.h"
#include "resources/particles.h"
#include "resources/sprite.h"
#include "resources/sprite_graphics.h"
#include "resources/sprite_hooks.h"
#include "resources/sprite_table.h"
#include "runner/chunk_readers.h"
#include "runner_load.h"

namespace {

struct Drawn {
    const uint8_t* entry;
    float xscale, yscale, angle;
    uint32_t colour;
    float alpha;
};

class RecordingSpriteGraphics : public ISpriteGraphics {
public:
    bool DrawExt(SpriteFrameRef frame, float, float, float, float, float xscale, float yscale, float angle,
                 uint32_t colour, float alpha) override {
        drawn.push_back({frame.entry, xscale, yscale, angle, colour, alpha});
        return true;
    }
    std::vector<Drawn> drawn;
};

class ParticleSpriteTest : public ParticleTest {
protected:
    void SetUp() override {
        ParticleTest::SetUp();
        savedChunks_ = GameData_ChunkReaderHooks();
        Sprite_InstallHooks();
        BuiltImage built;
        std::string error;
        ASSERT_TRUE(ImageBuilder_BuildFromJson(
            R"({"sprites": [{"name": "spr_strip", "png": "sprite_strip.png", "frames": 2}]})",
            RUNNER_TEST_DATA "/images", &built, &error))
            << error;
        ASSERT_EQ(ImageBuilder_LoadIntoRunner(built), GameDataStatus::Ok);
        sprite_ = Sprite_Find("spr_strip");
        ASSERT_GE(sprite_, 0);
        ASSERT_EQ(Sprite_Get(sprite_)->m_frameCount, 2);
        ASSERT_TRUE(Sprite_Get(sprite_)->FramesAreImageEntries());
        SpriteGraphics_Install(&graphics_);
    }
    void TearDown() override {
        SpriteGraphics_Install(nullptr);
        ImageBuilder_UnloadFromRunner();
        Sprite_DeleteAll();
        GameData_SetChunkReaderHooks(savedChunks_);
        ParticleTest::TearDown();
    }
    // The frame index of each recorded draw.
    std::vector<int> Frames() {
        std::vector<int> out;
        const CSprite* s = Sprite_Get(sprite_);
        for (const Drawn& d : graphics_.drawn)
            out.push_back(d.entry == s->m_frameEntries[0] ? 0 : d.entry == s->m_frameEntries[1] ? 1 : -1);
        return out;
    }
    // Four particles of a sprite type with life 4, aged 0 to 3, drawn.
    std::vector<int> DrawAges(bool animate, bool stretch) {
        graphics_.drawn.clear();
        int32_t type = ParticleType_Create();
        ParticleType_SetSprite(type, sprite_, animate, stretch, false);
        ParticleType_SetLife(type, 4, 4);
        int32_t system = ParticleSystem_Create();
        ParticleSystem_CreateParticles(system, 0, 0, type, 4);
        for (int i = 0; i < 4; ++i)
            ParticleSystem_Get(system)->particles[i].age = i;
        ParticleSystem_Draw(system);
        return Frames();
    }

    RecordingSpriteGraphics graphics_;
    ChunkReaderHooks savedChunks_;
    int32_t sprite_ = -1;
};

TEST_F(ParticleSpriteTest, FramesStillAnimatedAndStretchedOverLife) {
    EXPECT_EQ(DrawAges(false, false), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(DrawAges(true, false), (std::vector<int>{0, 1, 0, 1}));
    // Frame count x age / life: 0, 2 / 4, 4 / 4, 6 / 4.
    EXPECT_EQ(DrawAges(true, true), (std::vector<int>{0, 0, 1, 1}));
}

TEST_F(ParticleSpriteTest, ScaleAngleColourAndAlphaReachTheSpriteDrawing) {
    int32_t type = ParticleType_Create();
    ParticleType_SetSprite(type, sprite_, false, false, false);
    ParticleType_SetSize(type, 2.0f, 2.0f, 0, 0);
    ParticleType_SetScale(type, 1.5f, 0.5f);
    ParticleType_SetOrientation(type, 30, 30, 0, 0, true);
    ParticleType_SetDirection(type, 60, 60, 0, 0);
    ParticleType_SetAlpha1(type, 0.25f);
    int32_t system = ParticleSystem_Create();
    ParticleSystem_CreateParticlesColour(system, 5, 6, type, 0x123456, 1);
    ParticleSystem_Draw(system);
    ASSERT_EQ(graphics_.drawn.size(), 1u);
    const Drawn& d = graphics_.drawn[0];
    EXPECT_FLOAT_EQ(d.xscale, 3.0f);
    EXPECT_FLOAT_EQ(d.yscale, 1.0f);
    // Orientation plus direction, 90 degrees (the sprite drawing takes radians).
    EXPECT_NEAR(d.angle, std::acos(0.0), 1e-5);
    EXPECT_EQ(d.colour, 0x123456u);
    EXPECT_EQ(d.alpha, 0.25f);
}

TEST_F(ParticleSpriteTest, AMissingSpriteFallsBackToTheShape) {
    int32_t type = ParticleType_Create();
    ParticleType_SetSprite(type, 42, true, false, false);
    int32_t system = ParticleSystem_Create();
    ParticleSystem_CreateParticles(system, 0, 0, type, 1);
    // No shape textures here: nothing at all is drawn, and nothing breaks.
    ParticleSystem_Draw(system);
    EXPECT_TRUE(graphics_.drawn.empty());
}

// A sprite without frames ends the drawing of the system at its particle.
TEST_F(ParticleSpriteTest, ASpriteWithoutFramesEndsTheSystem) {
    const int32_t empty = Sprite_AddEmpty();
    ASSERT_TRUE(Sprite_Exists(empty));
    ASSERT_EQ(Sprite_Get(empty)->m_frameCount, 0);
    int32_t framed = ParticleType_Create(), frameless = ParticleType_Create();
    ParticleType_SetSprite(framed, sprite_, false, false, false);
    ParticleType_SetSprite(frameless, empty, false, false, false);
    int32_t system = ParticleSystem_Create();
    for (int32_t type : {framed, frameless, framed})
        ParticleSystem_CreateParticles(system, 0, 0, type, 1);
    ParticleSystem_Draw(system);
    EXPECT_EQ(graphics_.drawn.size(), 1u);
}

}  // namespace
