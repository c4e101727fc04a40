/*
 * Turns a request for a ready-made effect into particles. Effect_Create makes sure the two systems
 * and the types exist, packs the request into a Context and picks one recipe function by kind. A
 * recipe rewrites the settings of its shared type and then emits at once, so settings must come
 * before the emit. Per-step rates are multiplied by the speed factor and lifetimes divided by it,
 * so an effect looks alike at 30 and 60 steps a second.
 */
#include "resources/effects.h"

#include <cmath>

#include "core/random.h"
#include "resources/particles.h"
#include "runner/frame.h"
#include "runner/room.h"

namespace {

// Type slots in creation order.
constexpr int32_t kExplosion = 0;  // two per size
// From here to kCloud a kind owns three neighbouring slots, indexed by start plus size: the large
// ring is 6 + 2 = 8, and the ellipses start at 9.
constexpr int32_t kRing = 6;
constexpr int32_t kEllipse = 9;
constexpr int32_t kFirework = 12;
constexpr int32_t kSmoke = 15;
constexpr int32_t kSmokeUp = 18;
constexpr int32_t kStar = 21;
constexpr int32_t kSpark = 24;
constexpr int32_t kFlare = 27;
constexpr int32_t kCloud = 30;
// Rain and snow own one slot each, because their size only changes how many particles are emitted.
// Slot 34 is the last one EFFECT_TYPE_COUNT allows.
constexpr int32_t kRain = 33;
constexpr int32_t kSnow = 34;

// Shapes by their numbers.
constexpr int32_t kShapeLine = 3;
constexpr int32_t kShapeStar = 4;
constexpr int32_t kShapeRing = 6;
constexpr int32_t kShapeFlare = 8;
constexpr int32_t kShapeSpark = 9;
constexpr int32_t kShapeExplosion = 10;
constexpr int32_t kShapeSnow = 13;

int32_t g_below = -1;
int32_t g_above = -1;
// While this is false the numbers in g_types mean nothing and must not be used.
bool g_typesMade = false;
int32_t g_types[EFFECT_TYPE_COUNT];

// One request as the recipes see it. The size must be 0, 1 or 2, since the recipes index
// three-element tables with it unchecked.
struct Context {
    int32_t system;
    float x, y;
    int32_t size;
    uint32_t colour;
    float f;
};

// The integer nearest to n / f; what no 32-bit integer holds reads as the
// integer's minimum.
int32_t Life(float n, float f) {
    const double r = std::nearbyint(n / f);
    // The test is negated so that a NaN, for which both comparisons are false, also takes this way
    // out; casting such a value to an integer would be undefined.
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return INT32_MIN;
    return static_cast<int32_t>(r);
}

void Emit(const Context& c, int32_t type, int32_t count) {
    ParticleSystem_CreateParticlesColour(c.system, c.x, c.y, type, c.colour, count);
}

// Emits 20 tinted puffs flying in all directions and, from the second type, one puff that gets no
// speed here and grows twice as fast. At size 1 and factor 0.5 the flying puffs start at speed 4 *
// 0.5 = 2 and live 12 / 0.5 = 24 to 34 steps.
void Explosion(const Context& c) {
    static const float kS[3] = {0.1f, 0.3f, 0.4f}, kA[3] = {0.05f, 0.1f, 0.2f}, kV[3] = {2, 4, 7};
    static const float kD[3] = {0.1f, 0.18f, 0.2f}, kL1[3] = {10, 12, 15}, kL2[3] = {15, 17, 20};
    static const float kB[3] = {0.1f, 0.2f, 0.4f};
    const int i = c.size;
    const float f = c.f;
    const int32_t first = g_types[kExplosion + 2 * i], second = g_types[kExplosion + 2 * i + 1];
    ParticleType_SetShape(first, kShapeExplosion);
    ParticleType_SetSize(first, kS[i], kS[i], kA[i] * f, 0);
    ParticleType_SetOrientation(first, 0, 360, 0, 0, false);
    ParticleType_SetDirection(first, 0, 360, 0, 0);
    ParticleType_SetSpeed(first, kV[i] * f, kV[i] * f, -kD[i] * f, 0);
    ParticleType_SetAlpha2(first, 0.6f, 0.0f);
    ParticleType_SetLife(first, Life(kL1[i], f), Life(kL2[i], f));
    Emit(c, first, 20);
    ParticleType_SetShape(second, kShapeExplosion);
    ParticleType_SetSize(second, kS[i], kS[i], kB[i] * f, 0);
    ParticleType_SetOrientation(second, 0, 360, 0, 0, false);
    ParticleType_SetAlpha2(second, 0.8f, 0.0f);
    ParticleType_SetLife(second, Life(kL2[i], f), Life(kL2[i], f));
    // The central puff is emitted with colour 0, black, whatever colour the caller asked for,
    // which is why Emit is not used.
    ParticleSystem_CreateParticlesColour(c.system, c.x, c.y, second, 0, 1);
}

// Ring and ellipse: one growing ring.
void Ring(const Context& c, int32_t slot, const float* growth, float yscale) {
    static const float kL1[3] = {10, 13, 18}, kL2[3] = {12, 15, 20};
    const int i = c.size;
    const int32_t type = g_types[slot + i];
    ParticleType_SetShape(type, kShapeRing);
    ParticleType_SetAlpha2(type, 1.0f, 0.0f);
    // The ring starts at size 0 and only its growth makes it visible: a large ring at factor 1
    // grows 0.4 a step for 18 to 20 steps, ending at about 7 to 8.
    ParticleType_SetSize(type, 0, 0, growth[i] * c.f, 0);
    if (yscale != 1.0f) ParticleType_SetScale(type, 1.0f, yscale);
    ParticleType_SetLife(type, Life(kL1[i], c.f), Life(kL2[i], c.f));
    Emit(c, type, 1);
}

void Firework(const Context& c) {
    static const float kM[3] = {3, 6, 8}, kL1[3] = {15, 20, 30}, kL2[3] = {25, 30, 40};
    static const float kG[3] = {0.1f, 0.15f, 0.17f};
    static const int32_t kN[3] = {75, 150, 250};
    const int i = c.size;
    const float f = c.f;
    const int32_t type = g_types[kFirework + i];
    ParticleType_SetShape(type, kShapeFlare);
    ParticleType_SetSize(type, 0.1f, 0.2f, 0, 0);
    ParticleType_SetSpeed(type, 0.5f * f, kM[i] * f, 0, 0);
    ParticleType_SetDirection(type, 0, 360, 0, 0);
    ParticleType_SetAlpha2(type, 1.0f, 0.4f);
    ParticleType_SetLife(type, Life(kL1[i], f), Life(kL2[i], f));
    // Direction 270 points down the screen, so the sparks thrown out in a full circle sink as they
    // fade.
    ParticleType_SetGravity(type, kG[i] * f, 270);
    Emit(c, type, kN[i]);
}

void Smoke(const Context& c, bool up) {
    static const float kS1[3] = {0.2f, 0.4f, 0.4f}, kS2[3] = {0.4f, 0.7f, 1.0f}, kL[3] = {25, 30, 50};
    static const int32_t kN[3] = {6, 11, 16}, kH[3] = {5, 15, 30};
    static const float kP[3] = {3, 5, 6}, kQ[3] = {4, 6, 7};
    const int i = c.size;
    const float f = c.f;
    // Rising smoke has slots of its own, so the speed and direction set below never reach the
    // types of the still smoke.
    const int32_t type = g_types[(up ? kSmokeUp : kSmoke) + i];
    ParticleType_SetShape(type, kShapeExplosion);
    ParticleType_SetSize(type, kS1[i], kS2[i], -0.01f * f, 0);
    ParticleType_SetAlpha2(type, 0.4f, 0.0f);
    ParticleType_SetLife(type, Life(kL[i], f), Life(kL[i], f));
    if (up) {
        ParticleType_SetSpeed(type, kP[i] * f, kQ[i] * f, 0, 0);
        ParticleType_SetDirection(type, 90, 90, 0, 0);
    }
    // Puffs are emitted singly, each at its own random place in a square around the point.
    // Subtracting h centres it: at size 1 the random part spans 30 and is moved back by 15.
    const int32_t h = kH[i];
    for (int32_t n = 0; n < kN[i]; ++n) {
        // The vertical value is drawn first; swapping these two lines would hand each axis the
        // other's random number.
        const int32_t ry = Random_Int(2 * h);
        const int32_t rx = Random_Int(2 * h);
        ParticleSystem_CreateParticlesColour(c.system, c.x - static_cast<float>(h) + static_cast<float>(rx),
                                             c.y - static_cast<float>(h) + static_cast<float>(ry), type, c.colour, 1);
    }
}

// Star, spark and flare: one shrinking, turned particle.
void Star(const Context& c, int32_t slot, int32_t shape) {
    static const float kG[3] = {0.02f, 0.03f, 0.04f}, kL[3] = {20, 25, 30};
    static const float kStarMin[3] = {0.4f, 0.75f, 1.2f}, kStarMax[3] = {0.3f, 0.75f, 1.2f};
    static const float kOtherMax[3] = {0.4f, 0.75f, 1.2f};
    const int i = c.size;
    const int32_t type = g_types[slot + i];
    ParticleType_SetShape(type, shape);
    // Shrink rate times life matches the starting size, so the particle vanishes as its life ends:
    // at size 1, 0.03 * 25 = 0.75. The factor cancels out, as it scales the rate down and the life
    // up.
    ParticleType_SetSize(type, kStarMin[i], slot == kStar ? kStarMax[i] : kOtherMax[i], -kG[i] * c.f, 0);
    ParticleType_SetOrientation(type, 0, 360, 0, 0, false);
    ParticleType_SetLife(type, Life(kL[i], c.f), Life(kL[i], c.f));
    Emit(c, type, 1);
}

void Cloud(const Context& c) {
    static const float kS[3] = {2, 4, 8};
    const int32_t type = g_types[kCloud + c.size];
    ParticleType_SetShape(type, kShapeExplosion);
    ParticleType_SetSize(type, kS[c.size], kS[c.size], 0, 0);
    ParticleType_SetScale(type, 1.0f, 0.5f);
    // Three alpha values make the cloud fade in from nothing to 0.3 and out again over its life.
    ParticleType_SetAlpha3(type, 0.0f, 0.3f, 0.0f);
    ParticleType_SetLife(type, Life(100, c.f), Life(100, c.f));
    Emit(c, type, 1);
}

// Without a current room both sizes are 0, which gives rain and snow a life of 0.
void RoomSize(float* width, float* height) {
    CRoom* room = Run_CurrentRoom();
    *width = room != nullptr ? static_cast<float>(room->m_width) : 0.0f;
    *height = room != nullptr ? static_cast<float>(room->m_height) : 0.0f;
}

// Ignores the requested point: drops start above the room's top edge, at y from -30 to -10.
void Rain(const Context& c) {
    static const int32_t kN[3] = {2, 5, 9};
    float width = 0.0f, height = 0.0f;
    RoomSize(&width, &height);
    const int32_t type = g_types[kRain];
    ParticleType_SetShape(type, kShapeLine);
    ParticleType_SetSize(type, 0.2f, 0.3f, 0, 0);
    ParticleType_SetOrientation(type, 0, 0, 0, 0, true);
    ParticleType_SetSpeed(type, 7 * c.f, 7 * c.f, 0, 0);
    ParticleType_SetDirection(type, 260, 260, 0, 0);
    ParticleType_SetAlpha1(type, 0.4f);
    // The life is long enough to cross the room at speed 7: a height of 600 gives 120 steps and
    // 840 pixels of travel, whatever the factor.
    const int32_t life = Life(height * 0.2f, c.f);
    ParticleType_SetLife(type, life, life);
    for (int32_t n = 0; n < kN[c.size]; ++n) {
        const double y = Random_Real(20.0) - 30.0;
        // Direction 260 leans left of straight down, so starting places reach 20 percent past the
        // right edge to keep that side covered.
        const double x = Random_Real(1.0) * 1.2 * width;
        ParticleSystem_CreateParticlesColour(c.system, static_cast<float>(x), static_cast<float>(y), type, c.colour, 1);
    }
}

void Snow(const Context& c) {
    static const int32_t kN[3] = {1, 3, 7};
    float width = 0.0f, height = 0.0f;
    RoomSize(&width, &height);
    const int32_t type = g_types[kSnow];
    ParticleType_SetShape(type, kShapeSnow);
    ParticleType_SetSize(type, 0.1f, 0.25f, 0, 0);
    ParticleType_SetAlpha1(type, 0.6f);
    ParticleType_SetOrientation(type, 0, 360, 0, 0, false);
    ParticleType_SetSpeed(type, 2.5f * c.f, 3 * c.f, 0, 0);
    ParticleType_SetDirection(type, 240, 300, 0, 20);
    // Flakes are slower than drops and so live longer: a height of 600 gives 300 steps, or 750 to
    // 900 pixels at speeds 2.5 to 3.
    const int32_t life = Life(height * 0.5f, c.f);
    ParticleType_SetLife(type, life, life);
    for (int32_t n = 0; n < kN[c.size]; ++n) {
        const double y = Random_Real(20.0) - 30.0;
        // Flakes drift both ways, so the span of 1.2 widths starts 60 pixels left of the room.
        const double x = Random_Real(1.0) * 1.2 * width - 60.0;
        ParticleSystem_CreateParticlesColour(c.system, static_cast<float>(x), static_cast<float>(y), type, c.colour, 1);
    }
}

}  // namespace

float Effect_GetSpeedFactor() {
    CRoom* room = Run_CurrentRoom();
    const double speed = room != nullptr ? room->m_speed : 30.0;
    const double fps = Run_Timing.fps;
    // The room speed counts while the measured rate keeps close to it, and the measured rate once
    // it lags: speed 60 at 60 frames gives 30 / 60 = 0.5, but at 40 frames the ratio is 1.5 and
    // the result 30 / 40 = 0.75.
    if (speed > 30.0 && fps > 30.0) return static_cast<float>(speed / fps < 1.2 ? 30.0 / speed : 30.0 / fps);
    return 1.0f;
}

void Effect_EnsureSystems() {
    if (!ParticleSystem_Exists(g_below)) {
        g_below = ParticleSystem_Create();
        ParticleSystem_SetDepth(g_below, EFFECT_BELOW_DEPTH);
    }
    if (!ParticleSystem_Exists(g_above)) {
        g_above = ParticleSystem_Create();
        ParticleSystem_SetDepth(g_above, EFFECT_ABOVE_DEPTH);
    }
    // After Effect_ForgetTypes the old numbers are overwritten unchecked, since in an emptied
    // table they could belong to other types.
    if (!g_typesMade) {
        for (int32_t& type : g_types)
            type = ParticleType_Create();
        g_typesMade = true;
        return;
    }
    // A type a script destroyed is made again.
    for (int32_t& type : g_types)
        if (!ParticleType_Exists(type)) type = ParticleType_Create();
}

void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, uint32_t colour) {
    Effect_EnsureSystems();
    if (kind < 0 || kind >= EFFECT_KIND_COUNT) return;
    // A size other than 0 or 2 becomes 1, which keeps the recipes' table lookups in range.
    Context c{below ? g_below : g_above, x, y, size == 0 || size == 2 ? size : 1, colour, Effect_GetSpeedFactor()};
    static const float kRingGrowth[3] = {0.15f, 0.25f, 0.4f}, kEllipseGrowth[3] = {0.2f, 0.35f, 0.6f};
    switch (kind) {
        case 0:
            Explosion(c);
            break;
        case 1:
            Ring(c, kRing, kRingGrowth, 1.0f);
            break;
        case 2:
            Ring(c, kEllipse, kEllipseGrowth, 0.5f);
            break;
        case 3:
            Firework(c);
            break;
        case 4:
            Smoke(c, false);
            break;
        case 5:
            Smoke(c, true);
            break;
        case 6:
            Star(c, kStar, kShapeStar);
            break;
        case 7:
            Star(c, kSpark, kShapeSpark);
            break;
        case 8:
            Star(c, kFlare, kShapeFlare);
            break;
        case 9:
            Cloud(c);
            break;
        case 10:
            Rain(c);
            break;
        default:
            // The range check above leaves only kind 11 for this branch.
            Snow(c);
            break;
    }
}

void Effect_Clear() {
    ParticleSystem_ClearParticles(g_below);
    ParticleSystem_ClearParticles(g_above);
}

int32_t Effect_BelowSystem() {
    return g_below;
}

int32_t Effect_AboveSystem() {
    return g_above;
}

int32_t Effect_Type(int32_t slot) {
    if (!g_typesMade || slot < 0 || slot >= EFFECT_TYPE_COUNT) return -1;
    return g_types[slot];
}

// Destroys nothing, so it belongs after the type table was emptied; otherwise the next effect
// makes a second set beside the living one.
void Effect_ForgetTypes() {
    g_typesMade = false;
}

void Effect_ForgetSystems() {
    g_below = -1;
    g_above = -1;
}
