// The particle engine's update, emitters, builtins and drawing on the
// recording device. Known answers come from tests/data/particles/
// particle_model.py, a Python model of the update on the random generator's
// own reference; the rest are worked out by hand in the comments.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/random.h"
#include "graphics/recording_fixture.h"
#include "graphics/room_draw.h"
#include "graphics/texture.h"
#include "particles_test_util.h"
#include "resources/particles.h"
#include "resources/particles_builtins.h"
#include "runner/room.h"
#include "script/builtin_registry.h"

namespace {

// One expected row of the seeded run. The struct stands before the include because the included
// tables are built from it, and its fields are compared one by one with those of an engine
// particle.
struct ModelParticle {
    int type, age, life;
    float x, y, speed, direction, orientation;
    uint32_t colour;
    float alpha, size;
};
struct ModelPoint {
    float x, y;
};
// Five expected points for one pair of distribution and shape. The pair also picks the random
// seed, so the points hold only for the seed formula in the emitter test.
struct ModelEmitterCase {
    int distribution, shape;
    ModelPoint points[5];
};
#include "particle_model_expected.inc"

// Each channel of two engine colours within one step of each other.
bool ColoursClose(uint32_t a, uint32_t b) {
    // Shifts 0, 8 and 16 visit the three colour channels; the top byte is not compared. The casts
    // to int matter: an unsigned difference would wrap instead of going negative.
    for (int shift = 0; shift <= 16; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 1) return false;
    return true;
}

TEST_F(ParticleTest, GravityOnARestingParticleGivesItSpeedDirectionAndMotion) {
    int32_t type = ParticleType_Create();
    ParticleType_SetGravity(type, 0.5f, 270.0f);
    int32_t system = ParticleSystem_Create();
    ParticleSystem_CreateParticles(system, 10.0f, 20.0f, type, 1);
    ParticleSystem_Update(system);
    const CParticle& p = ParticleSystem_Get(system)->particles[0];
    EXPECT_FLOAT_EQ(p.speed, 0.5f);
    EXPECT_NEAR(p.direction, 270.0f, 1e-4f);
    EXPECT_NEAR(p.x, 10.0f, 1e-5f);
    EXPECT_NEAR(p.y, 20.5f, 1e-5f);
}

// Creation does not look at the life: all three particles are counted first, and only the update
// removes them.
TEST_F(ParticleTest, LifeZeroDiesAtTheNextUpdate) {
    int32_t type = ParticleType_Create();
    ParticleType_SetLife(type, 0, 0);
    int32_t system = ParticleSystem_Create();
    ParticleSystem_CreateParticles(system, 0, 0, type, 3);
    EXPECT_EQ(ParticleSystem_GetParticleCount(system), 3);
    ParticleSystem_Update(system);
    EXPECT_EQ(ParticleSystem_GetParticleCount(system), 0);
}

// Particles born one death at a time while the array grows under them keep
// their places and values: every parent leaves three at its own position.
TEST_F(ParticleTest, DeathsSpawnEveryParticleWhileTheArrayGrows) {
    // A parent's life of 1 ends in the first update, so all 5000 deaths happen in one pass, each
    // adding three children.
    int32_t child = ParticleType_Create();
    int32_t parent = ParticleType_Create();
    ParticleType_SetLife(parent, 1, 1);
    ParticleType_SetDeath(parent, 3, child);
    int32_t system = ParticleSystem_Create();
    for (int i = 0; i < 5000; ++i)
        ParticleSystem_CreateParticles(system, static_cast<float>(i), 0, parent, 1);
    ParticleSystem_Update(system);
    ASSERT_EQ(ParticleSystem_GetParticleCount(system), 15000);
    // The system is looked up after the update, when the array has finished growing, so the
    // particle pointer read through it is the current one.
    const CParticleSystem* s = ParticleSystem_Get(system);
    for (int i = 0; i < 15000; ++i) {
        ASSERT_EQ(s->particles[i].type, child);
        // Integer division maps children back to parents: indices 0, 1 and 2 belong to the parent
        // at x 0, indices 3, 4 and 5 to the one at x 1.
        ASSERT_EQ(s->particles[i].x, static_cast<float>(i / 3));
    }
}

// The refused spawn is reported to the host as a non-fatal error and adds nothing. The step number
// of 2 does not double the reports: three particles give three, and the second update brings them
// to six.
TEST_F(ParticleTest, ATypeSteppingItselfReportsOncePerParticleAndStep) {
    int32_t type = ParticleType_Create();
    ParticleType_SetStep(type, 2, type);
    int32_t system = ParticleSystem_Create();
    ParticleSystem_CreateParticles(system, 0, 0, type, 3);
    ParticleSystem_Update(system);
    ASSERT_EQ(host_.reports.size(), 3u);
    EXPECT_EQ(host_.reports[0], "Error: a particle cannot spawn another of the same type");
    EXPECT_FALSE(host_.fatal);
    ParticleSystem_Update(system);
    EXPECT_EQ(host_.reports.size(), 6u);
    EXPECT_EQ(ParticleSystem_GetParticleCount(system), 3);
}

// The comparison is exact because the minimum is passed on unchanged. Fifty particles are made so
// that a random pick between the two limits would show up.
TEST_F(ParticleTest, SizeMinimumAboveMaximumAlwaysGivesTheMinimum) {
    int32_t type = ParticleType_Create();
    ParticleType_SetSize(type, 0.8f, 0.2f, 0, 0);
    int32_t system = ParticleSystem_Create();
    ParticleSystem_CreateParticles(system, 0, 0, type, 50);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(ParticleSystem_Get(system)->particles[i].size, 0.8f);
}

// The wave has a period of 4: it climbs as u - 1 up to u = 2, then falls as 3 - u. So 0.5 gives
// -0.5 and 3.75 gives -0.75.
TEST(ParticleWave, TriangleWaveOverItsPeriod) {
    const struct {
        float u, w;
    } cases[] = {{0.0f, -1.0f}, {0.5f, -0.5f}, {1.0f, 0.0f}, {2.0f, 1.0f}, {2.5f, 0.5f}, {3.0f, 0.0f}, {3.75f, -0.75f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(Particle_Wave(c.u), c.w) << c.u;
}

// Screen y grows downwards while angles grow counter-clockwise, so a positive dy points to 270
// degrees and (1, 1), right and down, to 315.
TEST(ParticleVector, AngleCountsCounterClockwiseWithYDown) {
    const struct {
        float dx, dy, speed, direction;
    } cases[] = {
        {0.0f, 5.0f, 5.0f, 270.0f},
        {0.0f, -5.0f, 5.0f, 90.0f},
        {3.0f, 0.0f, 3.0f, 0.0f},
        {-3.0f, 0.0f, 3.0f, 180.0f},
        {1.0f, 1.0f, std::sqrt(2.0f), 315.0f},
        {-1.0f, -1.0f, std::sqrt(2.0f), 135.0f},
    };
    for (const auto& c : cases) {
        // Both outputs start at -1, a value no case expects, so one left unwritten fails the
        // checks.
        float speed = -1.0f, direction = -1.0f;
        EXPECT_TRUE(Particle_VectorToMotion(c.dx, c.dy, &speed, &direction));
        EXPECT_FLOAT_EQ(speed, c.speed);
        EXPECT_NEAR(direction, c.direction, 1e-4f) << c.dx << "," << c.dy;
    }
    // A zero vector has no direction: the call returns false and sets the speed to 0, but keeps
    // the caller's direction. A particle that comes to a halt can so keep its heading.
    float speed = 4.0f, direction = 33.0f;
    EXPECT_FALSE(Particle_VectorToMotion(0.0f, 0.0f, &speed, &direction));
    EXPECT_EQ(speed, 0.0f);
    EXPECT_EQ(direction, 33.0f);
}

// Colours hold red in the low byte and blue in the high one. Halfway between red and green each
// channel is 127.5, which rounds up to 0x80. Ages beyond the life of 10 stay at the last colour
// instead of running past it.
TEST(ParticleColour, TwoAndThreeColourModesAlongLife) {
    CParticleType type;
    type.colour[0] = 0x0000FF;  // red
    type.colour[1] = 0x00FF00;  // green
    type.colour[2] = 0xFF0000;  // blue
    CParticle p{};
    p.life = 10;
    const struct {
        int mode, age;
        uint32_t colour;
    } cases[] = {
        // Two colours: merge(c1, c2, age / life), capped at 1.
        {1, 0, 0x0000FF},
        {1, 5, 0x008080},
        {1, 10, 0x00FF00},
        {1, 12, 0x00FF00},
        // Three colours: u = 2 age / life; 0.4 of the way from red to green is
        // 153 red, 102 green.
        {2, 0, 0x0000FF},
        {2, 2, 0x006699},
        {2, 5, 0x00FF00},
        {2, 10, 0xFF0000},
        {2, 11, 0xFF0000},
    };
    for (const auto& c : cases) {
        type.colourMode = c.mode;
        p.age = c.age;
        // A colour that no case expects is put in first, so an update that writes nothing cannot
        // pass on the result of the case before.
        p.colour = 0x123456;
        Particle_UpdateColour(&p, type);
        EXPECT_EQ(p.colour, c.colour) << "mode " << c.mode << " age " << c.age;
    }
}

// Ranges whose two ends are equal leave the random pick a single outcome, so exact colours can be
// expected without a seed. For the RGB case 30, 20 and 10 are 0x1E, 0x14 and 0x0A.
TEST_F(ParticleTest, RangeColourModesPickTheirColourAtCreation) {
    int32_t type = ParticleType_Create();
    int32_t system = ParticleSystem_Create();
    const struct {
        int mode;
        int32_t values[6];
        uint32_t colour;
    } cases[] = {
        // Red, green and blue ranges of one value each, packed blue high.
        {3, {10, 10, 20, 20, 30, 30}, 0x1E140Au},
        // No saturation: grey at the value; full saturation at hue 0: red.
        {4, {0, 0, 0, 0, 200, 200}, 0xC8C8C8u},
        {4, {0, 0, 255, 255, 255, 255}, 0x0000FFu},
    };
    for (const auto& c : cases) {
        const int32_t* v = c.values;
        if (c.mode == 3)
            ParticleType_SetColourRGB(type, v[0], v[1], v[2], v[3], v[4], v[5]);
        else
            ParticleType_SetColourHSV(type, v[0], v[1], v[2], v[3], v[4], v[5]);
        // The old particles go first, so that index 0 is the particle made with this case's
        // settings.
        ParticleSystem_ClearParticles(system);
        ParticleSystem_CreateParticles(system, 0, 0, type, 1);
        EXPECT_EQ(ParticleSystem_Get(system)->particles[0].colour, c.colour) << c.mode;
        // Later updates keep the colour made at creation.
        ParticleSystem_UpdateAppearance(system);
        EXPECT_EQ(ParticleSystem_Get(system)->particles[0].colour, c.colour) << c.mode;
    }
    // A mix lies channel by channel between its two colours.
    ParticleType_SetColourMix(type, 0x204060, 0x4080C0);
    // The particle of the last range case is still in the system at index 0, so the twenty mixed
    // ones are at 1 to 20.
    ParticleSystem_CreateParticles(system, 0, 0, type, 20);
    for (int i = 1; i <= 20; ++i) {
        const uint32_t colour = ParticleSystem_Get(system)->particles[i].colour;
        EXPECT_GE(colour & 0xFF, 0x60u);
        EXPECT_LE(colour & 0xFF, 0xC0u);
        // Blue is the highest byte in use, so the shift alone isolates it. Its limits come from
        // the first colour up to the second, while red runs the other way, from 0x60 down to the
        // first colour's value in neither order: the bounds are always lower, then upper.
        EXPECT_GE(colour >> 16, 0x20u);
        EXPECT_LE(colour >> 16, 0x40u);
    }
}

// The ramp runs on u = 2 x age / life, with the middle alpha at u = 1. Age 2 gives u = 0.4 and 1 -
// 0.4 x 0.5 = 0.8; age 8 gives u = 1.6 and 0.5 - 0.6 x 0.5 = 0.2.
TEST_F(ParticleTest, AlphaRampsThroughTheThreeAlphas) {
    int32_t type = ParticleType_Create();
    ParticleType_SetLife(type, 10, 10);
    ParticleType_SetAlpha3(type, 1.0f, 0.5f, 0.0f);
    int32_t system = ParticleSystem_Create();
    ParticleSystem_CreateParticles(system, 0, 0, type, 1);
    // The reference stays valid through the loop because no particle is created or removed after
    // it is taken. The age is set by hand, so the cases may come in any order.
    CParticle& p = ParticleSystem_Get(system)->particles[0];
    const struct {
        int age;
        float alpha;
    } cases[] = {{0, 1.0f}, {5, 0.5f}, {10, 0.0f}, {2, 0.8f}, {8, 0.2f}};
    for (const auto& c : cases) {
        p.age = c.age;
        ParticleSystem_UpdateAppearance(system);
        EXPECT_NEAR(p.alpha, c.alpha, 1e-6f) << c.age;
    }
    // Below a life of one the middle alpha shows.
    p.life = 0;
    ParticleSystem_UpdateAppearance(system);
    EXPECT_EQ(p.alpha, 0.5f);
}

// The engine has to draw its random numbers in the same order and number as the model. One draw
// more, fewer or moved changes every value after it, so a failure here often starts earlier than
// the first particle that differs.
TEST_F(ParticleTest, SeededRunOfEverySettingMatchesTheModel) {
    Random_Seed(12345);
    int32_t a = ParticleType_Create(), b = ParticleType_Create(), c = ParticleType_Create();
    // The expected rows store type indices, so the types must sit in the slots the model assumes,
    // beginning at 0.
    ASSERT_EQ(a, 0);
    ParticleType_SetSize(a, 0.5f, 1.5f, 0.01f, 0.2f);
    ParticleType_SetLife(a, 15, 40);
    ParticleType_SetSpeed(a, 1.0f, 3.0f, -0.05f, 0.5f);
    ParticleType_SetDirection(a, 0.0f, 360.0f, 1.5f, 10.0f);
    ParticleType_SetOrientation(a, 0.0f, 90.0f, 2.0f, 5.0f, true);
    ParticleType_SetGravity(a, 0.1f, 250.0f);
    ParticleType_SetColour3(a, 0x0000FF, 0x00FF00, 0xFF0000);
    ParticleType_SetAlpha3(a, 1.0f, 0.5f, 0.2f);
    // A negative number is a chance instead of a count: with -3 a particle spawns in about one
    // step out of three. The stream of -2 below works the same way.
    ParticleType_SetStep(a, -3, b);
    ParticleType_SetDeath(a, 2, b);
    ParticleType_SetLife(b, 5, 10);
    ParticleType_SetSpeed(b, 2.0f, 2.0f, 0, 0);
    ParticleType_SetDirection(b, 0.0f, 360.0f, 0, 0);
    ParticleType_SetColourRGB(b, 10, 200, 20, 100, 0, 255);
    // The limits are reversed on purpose: each particle of this type gets the minimum, 0.3.
    ParticleType_SetSize(b, 0.3f, 0.2f, 0, 0);
    ParticleType_SetLife(c, 3, 6);
    ParticleType_SetColourMix(c, 0x102030, 0xF0E0D0);
    ParticleType_SetDirection(c, 90.0f, 90.0f, 0, 0);
    ParticleType_SetSpeed(c, 1.0f, 1.0f, 0, 0);
    int32_t system = ParticleSystem_Create();
    int32_t emitter = ParticleEmitter_Create(system);
    ParticleEmitter_SetRegion(system, emitter, 100, 140, 50, 70, PS_SHAPE_ELLIPSE, PS_DISTR_GAUSSIAN);
    ParticleEmitter_Stream(system, emitter, c, -2);
    ParticleSystem_CreateParticles(system, 160.0f, 120.0f, a, 6);
    // Twenty updates outlast the shortest life of the first type, 15, and the longest of the other
    // two, 10 and 6, so deaths and their spawns can take part in the run.
    for (int i = 0; i < 20; ++i)
        ParticleSystem_Update(system);

    EXPECT_EQ(static_cast<int>(host_.reports.size()), kModelReports);
    const CParticleSystem* s = ParticleSystem_Get(system);
    const int expected = static_cast<int>(sizeof(kModelParticles) / sizeof(kModelParticles[0]));
    // The loop below indexes both arrays up to the expected length, so a different count has to
    // stop the test here.
    ASSERT_EQ(s->count, expected);
    for (int i = 0; i < expected; ++i) {
        const ModelParticle& m = kModelParticles[i];
        const CParticle& p = s->particles[i];
        SCOPED_TRACE("particle " + std::to_string(i));
        EXPECT_EQ(p.type, m.type);
        EXPECT_EQ(p.age, m.age);
        EXPECT_EQ(p.life, m.life);
        // Positions and angles add up over many updates and gather rounding differences, hence the
        // wider margin than for alpha and size, and the one-step margin for colours.
        EXPECT_NEAR(p.x, m.x, 1e-3f);
        EXPECT_NEAR(p.y, m.y, 1e-3f);
        EXPECT_NEAR(p.speed, m.speed, 1e-4f);
        EXPECT_NEAR(p.direction, m.direction, 1e-3f);
        EXPECT_NEAR(p.orientation, m.orientation, 1e-3f);
        EXPECT_TRUE(ColoursClose(p.colour, m.colour)) << std::hex << p.colour << " vs " << m.colour;
        EXPECT_NEAR(p.alpha, m.alpha, 1e-5f);
        EXPECT_NEAR(p.size, m.size, 1e-5f);
    }
}

// A burst of -4 makes one particle with a chance of one in four, or none. The total must equal the
// model's exactly, since both start from the same seed.
TEST_F(ParticleTest, BurstsOfMinusFourMakeTheModelsCount) {
    Random_Seed(777);
    int32_t type = ParticleType_Create();
    int32_t system = ParticleSystem_Create();
    int32_t emitter = ParticleEmitter_Create(system);
    ParticleEmitter_SetRegion(system, emitter, 0, 10, 0, 10, PS_SHAPE_RECTANGLE, PS_DISTR_LINEAR);
    for (int i = 0; i < 4000; ++i)
        ParticleEmitter_Burst(system, emitter, type, -4);
    EXPECT_EQ(ParticleSystem_GetParticleCount(system), kModelBurstCount);
    // About one in four.
    EXPECT_NEAR(kModelBurstCount, 1000, 100);
}

// Each case starts the particle engine anew and takes its own seed, so its five points do not
// depend on the cases before it.
TEST_F(ParticleTest, EmitterPositionsForEveryDistributionAndShape) {
    for (const ModelEmitterCase& c : kModelEmitters) {
        SCOPED_TRACE("distribution " + std::to_string(c.distribution) + " shape " + std::to_string(c.shape));
        Particle_StartUp();
        // The seed formula must stay the one the expected points were made with. Distribution 1
        // with shape 2, for example, runs on seed 1006.
        Random_Seed(1000 + c.distribution * 4 + c.shape);
        int32_t type = ParticleType_Create();
        int32_t system = ParticleSystem_Create();
        int32_t emitter = ParticleEmitter_Create(system);
        ParticleEmitter_SetRegion(system, emitter, -20, 60, 10, 30, c.shape, c.distribution);
        ParticleEmitter_Burst(system, emitter, type, 5);
        ASSERT_EQ(ParticleSystem_GetParticleCount(system), 5);
        for (int i = 0; i < 5; ++i) {
            const CParticle& p = ParticleSystem_Get(system)->particles[i];
            EXPECT_NEAR(p.x, c.points[i].x, 1e-4f);
            EXPECT_NEAR(p.y, c.points[i].y, 1e-4f);
            // The line shape runs along the region's diagonal from (-20, 10) to (60, 30). A point
            // on it has covered the same share of the width, 80, as of the height, 20.
            if (c.shape == PS_SHAPE_LINE) {
                EXPECT_NEAR((p.x + 20.0f) / 80.0f, (p.y - 10.0f) / 20.0f, 1e-5f);
            }
        }
    }
}

// If a newborn also took its step in the update that made it, each a would make a b, that b
// another a, and the update would never end.
TEST_F(ParticleTest, TypesSteppingEachOtherEndEachUpdateAndDoubleTheCount) {
    int32_t a = ParticleType_Create(), b = ParticleType_Create();
    ParticleType_SetStep(a, 1, b);
    ParticleType_SetStep(b, 1, a);
    int32_t system = ParticleSystem_Create();
    ParticleSystem_CreateParticles(system, 0, 0, a, 1);
    // Only the particles present when an update begins spawn in it.
    for (int expected : {2, 4, 8, 16, 32}) {
        ParticleSystem_Update(system);
        EXPECT_EQ(ParticleSystem_GetParticleCount(system), expected);
    }
}

// Each particle dies in the update after its birth and leaves one of the other type, so the count
// stays at 2 while the type alternates. Newborns must not age in the update that made them, or the
// replacing would go on without end.
TEST_F(ParticleTest, TypesDyingIntoEachOtherAtLifeOneEndEachUpdate) {
    int32_t a = ParticleType_Create(), b = ParticleType_Create();
    ParticleType_SetLife(a, 1, 1);
    ParticleType_SetLife(b, 1, 1);
    ParticleType_SetDeath(a, 1, b);
    ParticleType_SetDeath(b, 1, a);
    int32_t system = ParticleSystem_Create();
    ParticleSystem_CreateParticles(system, 0, 0, a, 2);
    for (int32_t type : {b, a, b}) {
        ParticleSystem_Update(system);
        ASSERT_EQ(ParticleSystem_GetParticleCount(system), 2);
        EXPECT_EQ(ParticleSystem_Get(system)->particles[0].type, type);
    }
}

// Indices are handles that callers keep, so destroying an entry leaves a hole and does not move
// the others. The next creation fills the lowest hole.
TEST_F(ParticleTest, TablesTakeTheFirstFreeSlot) {
    EXPECT_EQ(ParticleType_Create(), 0);
    EXPECT_EQ(ParticleType_Create(), 1);
    EXPECT_EQ(ParticleType_Create(), 2);
    ParticleType_Destroy(1);
    EXPECT_FALSE(ParticleType_Exists(1));
    EXPECT_EQ(ParticleType_Create(), 1);
    // The count is still 3 after a destroy and a create, because the freed slot was used again and
    // the table did not grow.
    EXPECT_EQ(ParticleType_Count(), 3);
    int32_t system = ParticleSystem_Create();
    EXPECT_EQ(ParticleEmitter_Create(system), 0);
    EXPECT_EQ(ParticleEmitter_Create(system), 1);
    ParticleEmitter_Destroy(system, 0);
    EXPECT_FALSE(ParticleEmitter_Exists(system, 0));
    EXPECT_EQ(ParticleEmitter_Create(system), 0);
    EXPECT_EQ(ParticleSystem_Get(system)->emitterCount, 2);
    // Out of range and empty slots are ignored.
    ParticleType_SetLife(99, 1, 1);
    ParticleSystem_SetDepth(-1, 3);
    EXPECT_EQ(ParticleSystem_GetParticleCount(42), 0);
}

// Clearing a type puts its settings back to their defaults, such as a maximum life of 100, but
// leaves additive blending on. Clearing a system also drops its particles and emitters and returns
// depth and automatic drawing to their defaults.
TEST_F(ParticleTest, ClearKeepsTheBlendAndSystemClearResetsEverything) {
    int32_t type = ParticleType_Create();
    ParticleType_SetBlend(type, true);
    ParticleType_SetLife(type, 3, 4);
    ParticleType_Clear(type);
    EXPECT_TRUE(ParticleType_Get(type)->additive);
    EXPECT_EQ(ParticleType_Get(type)->lifeMax, 100);
    int32_t system = ParticleSystem_Create();
    ParticleSystem_SetDepth(system, 5);
    ParticleSystem_SetAutoDraw(system, false);
    ParticleEmitter_Create(system);
    ParticleSystem_CreateParticles(system, 0, 0, type, 4);
    ParticleSystem_Clear(system);
    const CParticleSystem* s = ParticleSystem_Get(system);
    EXPECT_EQ(s->count, 0);
    EXPECT_EQ(s->emitterCount, 0);
    EXPECT_EQ(s->depth, 0.0f);
    EXPECT_TRUE(s->autoDraw);
}

// The value -1e9 means that no system is left. A pass starts at the top depth and asks for the
// next one strictly below until it gets that value. The system at 50 is not seen, as its automatic
// drawing is off.
TEST_F(ParticleTest, DrawPassDepthsSeeOnlyAutomaticallyDrawnSystems) {
    EXPECT_EQ(ParticleSystem_GetTopDepth(), -1e9f);
    int32_t a = ParticleSystem_Create(), b = ParticleSystem_Create(), c = ParticleSystem_Create();
    ParticleSystem_SetDepth(a, 10);
    ParticleSystem_SetDepth(b, -5);
    ParticleSystem_SetDepth(c, 50);
    ParticleSystem_SetAutoDraw(c, false);
    EXPECT_EQ(ParticleSystem_GetTopDepth(), 10.0f);
    EXPECT_EQ(ParticleSystem_GetNextDepth(10.0f), -5.0f);
    EXPECT_EQ(ParticleSystem_GetNextDepth(-5.0f), -1e9f);
}

// A missing system or type prints a line and creates nothing. The coloured creation reports under
// the name of the plain one, so the second line does not tell which of the two was called.
TEST_F(ParticleTest, ConsoleTextsForMissingSystemsAndTypes) {
    int32_t type = ParticleType_Create();
    int32_t system = ParticleSystem_Create();
    testing::internal::CaptureStdout();
    ParticleSystem_CreateParticles(7, 0, 0, type, 1);
    ParticleSystem_CreateParticlesColour(system, 0, 0, 9, 0, 1);
    ParticleEmitter_Stream(3, 0, type, 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "part_particles_create :: particle system does not exist!\n"
              "part_particles_create :: particle type does not exist!\n"
              "part_emitter_stream :: particle system does not exist!\n");
    EXPECT_EQ(ParticleSystem_GetParticleCount(system), 0);
}

// ---- Builtins ----

class ParticleBuiltinTest : public ParticleTest {
protected:
    // The registry is emptied before registering, so the particle functions get ids from 0 and the
    // count covers them alone.
    void SetUp() override {
        ParticleTest::SetUp();
        Builtin_FreeAll();
        Particle_RegisterFunctions();
    }
    void TearDown() override {
        Builtin_FreeAll();
        ParticleTest::TearDown();
    }
    // Runs a builtin through its registered entry, as found by name. The result starts at -7, so a
    // routine that leaves it alone can be told from one that returns 0. An unknown name fails the
    // check and returns before the entry is looked up with a bad id.
    RValue Call(const char* name, std::vector<RValue> args) {
        int32_t id = -1;
        EXPECT_TRUE(Builtin_Find(name, &id)) << name;
        RValue result;
        RValue_InitReal(&result, -7.0);
        if (id < 0) return result;
        Builtin_Entry(id)->routine(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        return result;
    }
    static RValue R(double v) {
        RValue value;
        RValue_InitReal(&value, v);
        return value;
    }
};

// Ids follow the order of registration, so an entry added or moved in the middle shifts the ones
// behind it. The two spellings of colour are separate entries with neighbouring ids.
TEST_F(ParticleBuiltinTest, SixtyOneNamesInOrderWithTheFlag) {
    ASSERT_EQ(Builtin_Count(), 61);
    EXPECT_STREQ(Builtin_Entry(0)->name, "part_type_create");
    EXPECT_STREQ(Builtin_Entry(15)->name, "part_type_color_mix");
    EXPECT_STREQ(Builtin_Entry(16)->name, "part_type_colour_mix");
    EXPECT_STREQ(Builtin_Entry(26)->name, "part_type_color");
    EXPECT_STREQ(Builtin_Entry(57)->name, "part_emitter_stream");
    EXPECT_STREQ(Builtin_Entry(60)->name, "effect_clear");
    EXPECT_EQ(Builtin_Entry(55)->argCount, 8);
    for (int i = 0; i < 61; ++i)
        EXPECT_TRUE(Builtin_Entry(i)->flag) << i;
}

// Four types exist, 0 to 3. An index of 3.5 goes to 4 and finds nothing, while 3.4 goes to 3.
TEST_F(ParticleBuiltinTest, IndicesRoundHalvesToEven) {
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Call("part_type_create", {}).val, i);
    EXPECT_EQ(Call("part_type_exists", {R(2.5)}).val, 1.0);  // type 2
    EXPECT_EQ(Call("part_type_exists", {R(3.5)}).val, 0.0);  // type 4
    EXPECT_EQ(Call("part_type_exists", {R(3.4)}).val, 1.0);
    // No system exists yet, so the emitter cannot be made and the result is -1. The same call
    // gives 0 once system 0 is there.
    EXPECT_EQ(Call("part_emitter_create", {R(5)}).val, -1.0);
    EXPECT_EQ(Call("part_system_create", {}).val, 0.0);
    EXPECT_EQ(Call("part_emitter_create", {R(0)}).val, 0.0);
    // Setters leave the result alone.
    EXPECT_EQ(Call("part_type_life", {R(0), R(3), R(4)}).val, -7.0);
    EXPECT_EQ(ParticleType_Get(0)->lifeMax, 4);
    // Flags are true from 0.5.
    Call("part_type_sprite", {R(1), R(3), R(0.49), R(0.5), R(1)});
    EXPECT_FALSE(ParticleType_Get(1)->animate);
    EXPECT_TRUE(ParticleType_Get(1)->stretch);
    // The arguments are system, x, y, type, colour and number, so three particles of colour 255
    // are added to system 0.
    Call("part_particles_create_colour", {R(0), R(1), R(2), R(0), R(255), R(3)});
    EXPECT_EQ(Call("part_particles_count", {R(0)}).val, 3.0);
    EXPECT_EQ(ParticleSystem_Get(0)->particles[2].colour, 255u);
}

// ---- Drawing on the recording device ----

class ParticleDrawTest : public RecordingTest {
protected:
    // The textures need the device, so the base class is set up first. The log is cleared last, to
    // leave only the calls of the test itself.
    void SetUp() override {
        RecordingTest::SetUp();
        Particle_StartUp();
        for (int i = 0; i < PARTICLE_SHAPE_COUNT; ++i)
            shapes_[i] = D3DTexture_Create(64, 64, false, TEXFORMAT_A8R8G8B8);
        Particle_SetShapeTextures(shapes_);
        device_->ClearLog();
    }
    // The engine is made to forget the shape textures before they are freed, so it never holds
    // dangling pointers, and the device goes last because the textures belong to it.
    void TearDown() override {
        Particle_StartUp();
        Particle_SetShapeTextures(nullptr);
        for (D3DTexture* t : shapes_)
            D3DTexture_Free(t);
        RecordingTest::TearDown();
    }
    // Collects the values set for render state 20, the destination blend, in call order. Cutting
    // at 17 leaves the space before the number, which stoul skips.
    std::vector<uint32_t> DestBlends() {
        std::vector<uint32_t> out;
        for (const std::string& line : device_->Calls("SetRenderState 20 "))
            out.push_back(std::stoul(line.substr(17)));
        return out;
    }
    D3DTexture* shapes_[PARTICLE_SHAPE_COUNT] = {};
};

TEST_F(ParticleDrawTest, AQuadOfSixtyFourTimesScaleAndSizeCentredOnTheTruncatedPosition) {
    int32_t type = ParticleType_Create();
    ParticleType_SetShape(type, 2);
    ParticleType_SetSize(type, 0.5f, 0.5f, 0, 0);
    ParticleType_SetScale(type, 2.0f, 1.0f);
    int32_t system = ParticleSystem_Create();
    ParticleSystem_CreateParticlesColour(system, 10.7f, 20.2f, type, 0x112233, 3);
    // The pointer is taken after all three particles exist, since creating more may move the
    // array.
    CParticle* p = ParticleSystem_Get(system)->particles;
    p[0].alpha = 1.5f;
    p[1].alpha = -0.5f;
    p[2].alpha = 0.5f;
    ParticleSystem_Draw(system);
    // Quads gather in a batch and reach the device only when it is flushed, so the recorded
    // vertices are read after this.
    GR_D3D_FlushBatch();
    // Three particles of two triangles each make 18 vertices; particle i starts at vertex 6 x i.
    ASSERT_EQ(device_->lastDrawVertices.size(), 18u * sizeof(VertexPCT));
    const auto* v = reinterpret_cast<const VertexPCT*>(device_->lastDrawVertices.data());
    // Half sizes 32 x 2 x 0.5 = 32 and 32 x 1 x 0.5 = 16 about (10, 20).
    const float xs[6] = {-22, 42, 42, 42, -22, -22}, ys[6] = {4, 4, 36, 36, 36, 4};
    const float us[6] = {0, 1, 1, 1, 0, 0}, vs[6] = {0, 0, 1, 1, 1, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(v[i].x, xs[i]) << i;
        EXPECT_EQ(v[i].y, ys[i]) << i;
        EXPECT_EQ(v[i].u, us[i]);
        EXPECT_EQ(v[i].v, vs[i]);
        EXPECT_EQ(v[i].z, 0.0f);
    }
    // The engine colour 0x112233 has red 0x33 in the low byte, while the vertex wants red above
    // green and blue, giving 332211. Alpha is held between 0 and 1 first, and 0.5 x 255 = 127.5 is
    // cut to 0x7F.
    EXPECT_EQ(v[0].colour, 0xFF332211u);
    EXPECT_EQ(v[6].colour, 0x00332211u);
    EXPECT_EQ(v[12].colour, 0x7F332211u);
}

TEST_F(ParticleDrawTest, AngleTurnsTheCornersCounterClockwiseOnScreen) {
    int32_t type = ParticleType_Create();
    ParticleType_SetShape(type, 2);
    ParticleType_SetOrientation(type, 90, 90, 0, 0, false);
    int32_t system = ParticleSystem_Create();
    ParticleSystem_CreateParticles(system, 100, 100, type, 1);
    ParticleSystem_Draw(system);
    GR_D3D_FlushBatch();
    const auto* v = reinterpret_cast<const VertexPCT*>(device_->lastDrawVertices.data());
    // The top-left corner (-32, -32) turned a quarter counter-clockwise on
    // screen lands at (-32, +32): bottom-left.
    EXPECT_NEAR(v[0].x, 68.0f, 1e-4f);
    EXPECT_NEAR(v[0].y, 132.0f, 1e-4f);
    // The second vertex is the top-right corner, (32, -32), which the same turn takes to the top
    // left, (-32, -32).
    EXPECT_NEAR(v[1].x, 68.0f, 1e-4f);
    EXPECT_NEAR(v[1].y, 68.0f, 1e-4f);
}

// The blend state applies to a whole draw, so quads waiting in the batch must go out before it
// changes. The five particles form three runs of 1, 2 and 2, which gives three draws.
TEST_F(ParticleDrawTest, AdditiveBlendingSwitchesOnlyAtBoundaries) {
    int32_t normal = ParticleType_Create(), additive = ParticleType_Create();
    ParticleType_SetBlend(additive, true);
    int32_t system = ParticleSystem_Create();
    for (int32_t type : {normal, additive, additive, normal, normal})
        ParticleSystem_CreateParticles(system, 0, 0, type, 1);
    ParticleSystem_Draw(system);
    GR_D3D_FlushBatch();
    // One, then inverse source alpha again: one switch each way.
    const std::vector<uint32_t> blends = DestBlends();
    ASSERT_EQ(blends.size(), 2u) << ::testing::PrintToString(device_->log);
    EXPECT_EQ(blends[0], static_cast<uint32_t>(gfx::BLEND_ONE));
    EXPECT_EQ(blends[1], static_cast<uint32_t>(gfx::BLEND_INVSRCALPHA));
    EXPECT_EQ(device_->drawCalls, 3);
}

// A particle whose type is gone is passed over; one of life 0 or of a shape
// without a texture ends the drawing of its system.
TEST_F(ParticleDrawTest, GoneTypesArePassedOverAndNothingToShowEndsTheSystem) {
    struct Case {
        const char* what;
        int32_t life;
        int32_t shape;
        size_t quads;
    };
    // The particles come in the order gone, fine, stop, fine. When the third ends the drawing only
    // the first fine one is seen, one quad; when it can be drawn, all but the gone one are, three
    // quads.
    const Case cases[] = {{"life 0", 0, 0, 1}, {"shape 40", 100, 40, 1}, {"drawable", 100, 0, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t fine = ParticleType_Create(), stop = ParticleType_Create(), gone = ParticleType_Create();
        ParticleType_SetLife(stop, c.life, c.life);
        ParticleType_SetShape(stop, c.shape);
        int32_t system = ParticleSystem_Create();
        for (int32_t type : {gone, fine, stop, fine})
            ParticleSystem_CreateParticles(system, 0, 0, type, 1);
        // The type is destroyed only after its particle exists, because creating particles of a
        // missing type is refused.
        ParticleType_Destroy(gone);
        // The recorded vertices of the previous case would otherwise remain if this one drew
        // nothing.
        device_->lastDrawVertices.clear();
        ParticleSystem_Draw(system);
        GR_D3D_FlushBatch();
        EXPECT_EQ(device_->lastDrawVertices.size(), c.quads * 6 * sizeof(VertexPCT));
        ParticleSystem_Destroy(system);
        ParticleType_Destroy(fine);
        ParticleType_Destroy(stop);
    }
}

TEST_F(ParticleDrawTest, TheRoomDrawPassDrawsAutomaticSystemsDeepestFirst) {
    // The draw services start out empty and the particle hooks are installed after that, so the
    // pass is tested without the hooks of other modules.
    const DrawResourceServices saved = Draw_SetResourceServices(DrawResourceServices());
    Particle_InstallHooks();
    // The room is static because the lambda below captures nothing and can therefore only name a
    // variable with static storage.
    static CRoom* room = nullptr;
    room = new CRoom();
    const RoomServices savedRoom = Room_Services();
    RoomServices services = savedRoom;
    services.currentRoom = [] { return room; };
    Room_SetServices(services);
    int32_t type = ParticleType_Create();
    int32_t front = ParticleSystem_Create(), back = ParticleSystem_Create(), hidden = ParticleSystem_Create();
    ParticleSystem_SetDepth(front, -5);
    ParticleSystem_SetDepth(back, 10);
    ParticleSystem_SetAutoDraw(hidden, false);
    ParticleSystem_CreateParticlesColour(front, 0, 0, type, 0xFF0000, 1);
    ParticleSystem_CreateParticlesColour(back, 0, 0, type, 0x0000FF, 1);
    ParticleSystem_CreateParticlesColour(hidden, 0, 0, type, 0x00FF00, 1);
    Draw_InstancesAndParticles(VisibleRect{0, 0, 640, 480});
    // The services are restored before the room is deleted, so none of them can still hand it out,
    // and before the first ASSERT, which would leave the test early and skip the cleanup.
    Room_SetServices(savedRoom);
    delete room;
    Draw_SetResourceServices(saved);
    // Two quads in a single draw: the hidden system adds none.
    ASSERT_EQ(device_->lastDrawVertices.size(), 12u * sizeof(VertexPCT));
    const auto* v = reinterpret_cast<const VertexPCT*>(device_->lastDrawVertices.data());
    // The system at depth 10 comes first, so its red quad lies under the blue one at depth -5.
    // Engine red 0x0000FF becomes 0xFFFF0000 in the vertex.
    EXPECT_EQ(v[0].colour, 0xFFFF0000u);
    EXPECT_EQ(v[6].colour, 0xFF0000FFu);
}

}  // namespace
