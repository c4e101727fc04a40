// The ready-made effects: the speed factor, the settings each kind gives its
// types, where rain and snow start, and the two systems' life.
#include <gtest/gtest.h>

#include "particles_test_util.h"
#include "resources/effects.h"
#include "resources/particles.h"
#include "resources/particles_builtins.h"
#include "runner/frame.h"
#include "runner/frame_hooks.h"
#include "runner/room.h"

namespace {

// Checks the ready-made effects by creating them and reading back the particles and types they
// leave. Each test sets the room speed and measured frame rate first where scaling matters, since
// Effect_Create works its numbers from both. The first argument of Effect_Create picks the system,
// true for the one below and false for the one above, and the tests then look into that system's
// array. Current room and frame rate are global, so the fixture puts its own in place before each
// test and undoes that afterwards.
class EffectTest : public ParticleTest {
protected:
    void SetUp() override {
        ParticleTest::SetUp();
        savedFps_ = Run_Timing.fps;
        room_.m_width = 400;
        room_.m_height = 300;
        Run_SetCurrentRoom(&room_);
    }
    void TearDown() override {
        // The current room points into this fixture, so it has to be cleared before the fixture
        // and its room_ are destroyed.
        Run_SetCurrentRoom(nullptr);
        Run_Timing.fps = savedFps_;
        ParticleTest::TearDown();
    }
    void Speeds(int32_t room, int32_t fps) {
        room_.m_speed = room;
        Run_Timing.fps = fps;
    }
    CRoom room_;
    int32_t savedFps_ = 0;
};

// The factor is 30 over a rate and never above 1: room speed 20 would give 1.5 but yields 1. The
// rate is the room speed, unless room speed over measured frames reaches 1.2. So 60 against 45
// (1.33) uses 45, while 60 against 51 (1.18) stays with 60.
TEST_F(EffectTest, SpeedFactorFollowsRoomSpeedAndMeasuredFrames) {
    const struct {
        int32_t room, fps;
        float f;
    } cases[] = {
        {60, 60, 0.5f},          {30, 30, 1.0f},          {20, 60, 1.0f},
        {60, 30, 1.0f},          {60, 45, 30.0f / 45.0f}, {60, 51, 30.0f / 60.0f},  // 60 / 51 < 1.2
        {90, 75, 30.0f / 75.0f},  // 90 / 75 = 1.2 exactly: the measured rate
    };
    for (const auto& c : cases) {
        Speeds(c.room, c.fps);
        EXPECT_FLOAT_EQ(Effect_GetSpeedFactor(), c.f) << c.room << " " << c.fps;
    }
}

TEST_F(EffectTest, SmallExplosionAtSixtyLivesTwiceAsLongAtHalfSpeed) {
    Speeds(60, 60);
    Effect_Create(false, 0, 50, 60, 0, 0xFFFFFF);
    const CParticleSystem* s = ParticleSystem_Get(Effect_AboveSystem());
    // Twenty particles of the first type come before the single core particle, so the index alone
    // tells the two types apart below.
    ASSERT_EQ(s->count, 21);
    for (int i = 0; i < 20; ++i) {
        // The factor is 0.5 here, and lives are divided by it: a range of 10 to 15 becomes 20 to
        // 30.
        EXPECT_GE(s->particles[i].life, 20);
        EXPECT_LE(s->particles[i].life, 30);
        EXPECT_FLOAT_EQ(s->particles[i].speed, 1.0f);
        EXPECT_EQ(s->particles[i].colour, 0xFFFFFFu);
        EXPECT_EQ(s->particles[i].x, 50.0f);
    }
    // The dark core: one black particle of the second type, life 30.
    EXPECT_EQ(s->particles[20].colour, 0u);
    EXPECT_EQ(s->particles[20].life, 30);
    const CParticleType* first = ParticleType_Get(Effect_Type(0));
    EXPECT_EQ(first->shape, 10);
    EXPECT_FLOAT_EQ(first->sizeIncrement, 0.025f);
    EXPECT_FLOAT_EQ(first->speedIncrement, -0.05f);
    EXPECT_FLOAT_EQ(first->alpha2, 0.3f);
    EXPECT_EQ(ParticleSystem_GetParticleCount(Effect_BelowSystem()), 0);
}

TEST_F(EffectTest, AtRoomSpeedThirtyNothingIsScaled) {
    Speeds(30, 30);
    Effect_Create(true, 3, 0, 0, 2, 0x00FF00);  // large firework
    const CParticleSystem* s = ParticleSystem_Get(Effect_BelowSystem());
    ASSERT_EQ(s->count, 250);
    // Types are stored three to a kind for these kinds, one for each size: kind 3 starts at 12,
    // and size 2 is the third.
    const CParticleType* type = ParticleType_Get(Effect_Type(12 + 2));
    EXPECT_FLOAT_EQ(type->speedMax, 8.0f);
    EXPECT_FLOAT_EQ(type->gravityAmount, 0.17f);
    EXPECT_EQ(type->lifeMin, 30);
    EXPECT_EQ(type->lifeMax, 40);
    EXPECT_EQ(ParticleSystem_Get(Effect_BelowSystem())->depth, 100000.0f);
}

TEST_F(EffectTest, FortyFiveFramesAtRoomSpeedSixtyUseTheMeasuredRate) {
    Speeds(60, 45);
    Effect_Create(false, 1, 0, 0, 1, 0);  // medium ring: life 13 to 15
    const CParticleType* type = ParticleType_Get(Effect_Type(6 + 1));
    // Halves go to the even neighbour. Rounding up would also give 20 here but 23 for the maximum,
    // and truncating would give 19 here, so the two checks together pin the rule.
    EXPECT_EQ(type->lifeMin, 20);  // 13 / (30 / 45) = 19.5, to even
    EXPECT_EQ(type->lifeMax, 22);  // 22.5, to even
    EXPECT_FLOAT_EQ(type->sizeIncrement, 0.25f * 30.0f / 45.0f);
}

TEST_F(EffectTest, RainAndSnowStartAboveTheRoomWhateverThePosition) {
    Speeds(30, 30);
    for (int kind : {10, 11}) {
        // Both kinds go to the system above, so without this the snow count would include the 9
        // rain particles.
        Effect_Clear();
        Effect_Create(false, kind, 5000, 5000, 2, 0xFFFFFF);
        const CParticleSystem* s = ParticleSystem_Get(Effect_AboveSystem());
        ASSERT_EQ(s->count, kind == 10 ? 9 : 7);
        for (int i = 0; i < s->count; ++i) {
            EXPECT_GE(s->particles[i].y, -30.0f);
            EXPECT_LT(s->particles[i].y, -10.0f);
            EXPECT_GE(s->particles[i].x, kind == 10 ? 0.0f : -60.0f);
            // The ranges come from the 400 wide room, not from the position 5000: rain reaches 80
            // past the right edge, snow starts 60 left of it and ends 20 past the right.
            EXPECT_LT(s->particles[i].x, kind == 10 ? 480.0f : 420.0f);
        }
        EXPECT_EQ(s->particles[0].life, kind == 10 ? 60 : 150);
    }
}

TEST_F(EffectTest, SmokeSpreadsItsPuffsOverTheSquare) {
    Speeds(30, 30);
    Effect_Create(true, 4, 100, 100, 0, 0);  // small: 6 puffs within 5 of the point
    const CParticleSystem* s = ParticleSystem_Get(Effect_BelowSystem());
    ASSERT_EQ(s->count, 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_GE(s->particles[i].x, 95.0f);
        EXPECT_LT(s->particles[i].x, 105.0f);
        EXPECT_GE(s->particles[i].y, 95.0f);
        EXPECT_LT(s->particles[i].y, 105.0f);
    }
}

TEST_F(EffectTest, UnknownKindMakesTheSystemsAndTypesButNoParticles) {
    // Kind 12 is one past snow, the highest kind used here; -1 below tries the other end.
    Effect_Create(false, 12, 0, 0, 0, 0);
    EXPECT_TRUE(ParticleSystem_Exists(Effect_BelowSystem()));
    EXPECT_TRUE(ParticleSystem_Exists(Effect_AboveSystem()));
    EXPECT_EQ(ParticleSystem_Get(Effect_AboveSystem())->depth, -100000.0f);
    EXPECT_EQ(ParticleType_Count(), 35);
    EXPECT_EQ(ParticleSystem_GetParticleCount(Effect_BelowSystem()), 0);
    EXPECT_EQ(ParticleSystem_GetParticleCount(Effect_AboveSystem()), 0);
    // Made once; freeing the types makes them again on the next effect.
    Effect_Create(true, -1, 0, 0, 0, 0);
    EXPECT_EQ(ParticleType_Count(), 35);
    ParticleTypes_FreeAll();
    Effect_Create(true, -1, 0, 0, 0, 0);
    EXPECT_EQ(ParticleType_Count(), 35);
    EXPECT_TRUE(ParticleType_Exists(Effect_Type(34)));
}

TEST_F(EffectTest, RoomStartClearsTheEffectParticlesThroughTheFrameHook) {
    // The hooks are global, so the old set is kept and put back at the end for later tests.
    const FrameHooks saved = Run_Hooks();
    Particle_InstallHooks();
    // One effect goes to each system, so the hook has to empty both.
    Effect_Create(true, 9, 0, 0, 1, 0);
    Effect_Create(false, 6, 0, 0, 1, 0);
    ASSERT_NE(Run_Hooks().clearEffects, nullptr);
    Run_Hooks().clearEffects();
    EXPECT_EQ(ParticleSystem_GetParticleCount(Effect_BelowSystem()), 0);
    EXPECT_EQ(ParticleSystem_GetParticleCount(Effect_AboveSystem()), 0);
    EXPECT_TRUE(ParticleSystem_Exists(Effect_AboveSystem()));
    EXPECT_EQ(Run_Hooks().updateParticles, Particle_UpdateAll);
    Run_SetHooks(saved);
}

}  // namespace
