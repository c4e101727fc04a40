/*
 * Keeps the tables of particle types and particle systems, ages and moves the particles, and draws
 * them as sprites or built-in shapes. A particle stores the index of its type, which is looked up
 * again at each use, so changes to a type reach living particles. One update ages and removes
 * particles, spawns their successors, moves and recolours what is left, and lets the streaming
 * emitters add new ones last. Systems own their particle and emitter arrays, and adding a particle
 * may move the particle array, so pointers into it must be fetched again. The depth functions let
 * a caller walk the automatically drawn systems from the highest depth down.
 */
#include "resources/particles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "core/console.h"
#include "core/profiler.h"
#include "core/random.h"
#include "graphics/colour_convert.h"
#include "graphics/render_state_cache.h"
#include "graphics/texture.h"
#include "graphics/transforms.h"
#include "graphics/vertex_batch.h"
#include "resources/effects.h"
#include "resources/sprite.h"
#include "resources/sprite_table.h"
#include "script/runner_hooks.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRad = kPi / 180.0;
// Returned by the depth functions when no system qualifies; systems at or below this depth are not
// found by them.
constexpr float kNoDepth = -1e9f;
constexpr int32_t kGrowth = 100;

// An index is the caller's handle. Destroyed entries stay as null so that other indices keep their
// meaning, and TakeSlot fills the gaps again.
std::vector<CParticleType*> g_types;
std::vector<CParticleSystem*> g_systems;
D3DTexture* g_shapes[PARTICLE_SHAPE_COUNT] = {};
// True only while the shape textures are the ones Particle_CreateTextures loaded;
// Particle_Shutdown frees them only then.
bool g_ownShapes = false;

CParticleType* Type(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= g_types.size()) return nullptr;
    return g_types[static_cast<size_t>(index)];
}

CParticleSystem* System(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= g_systems.size()) return nullptr;
    return g_systems[static_cast<size_t>(index)];
}

// A destroyed emitter keeps its object but not its inUse mark, so it reads as missing here until
// its slot is taken again.
CParticleEmitter* Emitter(CParticleSystem* system, int32_t index) {
    if (system == nullptr || index < 0 || index >= system->emitterCount) return nullptr;
    CParticleEmitter* emitter = system->emitters[index];
    return emitter != nullptr && emitter->inUse == 1 ? emitter : nullptr;
}

template <typename T>
int32_t TakeSlot(std::vector<T*>& table, T* record) {
    // The lowest free slot wins, so a new record can receive the index of a destroyed one.
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i] == nullptr) {
            table[i] = record;
            return static_cast<int32_t>(i);
        }
    }
    table.push_back(record);
    return static_cast<int32_t>(table.size() - 1);
}

// A real truncated toward zero; what no 32-bit integer holds reads as the
// integer's minimum.
int32_t Truncate(double value) {
    // Written as a negated range test so that NaN, which fails both comparisons, also takes this
    // way out. Inside the range 3.9 becomes 3 and -3.9 becomes -3.
    if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Room for `extra` more particles: a full array grows by half again (at
// least 100 slots), or to the exact number needed when a burst needs more.
// Particles born one death or step at a time during an update thus cost a
// copy of the array only now and then, not every 100 particles. False when
// the memory cannot be had; the array is then left as it was.
bool Reserve(CParticleSystem* system, int32_t extra) {
    // Computed in 64 bits, so a large count plus a large burst cannot overflow.
    const int64_t needed = static_cast<int64_t>(system->count) + extra;
    if (needed <= system->capacity) return true;
    // An empty array gets 100 slots, 100 grows to 200 and 300 grows to 450.
    int64_t capacity = static_cast<int64_t>(system->capacity) + std::max<int64_t>(kGrowth, system->capacity / 2);
    if (capacity < needed) capacity = needed;
    // The count is a 32-bit number, so the capacity ends there too; Append refuses to go past the
    // same limit.
    if (capacity > INT32_MAX) capacity = INT32_MAX;
    auto* grown = new (std::nothrow) CParticle[static_cast<size_t>(capacity)];
    if (grown == nullptr) return false;
    if (system->count > 0)
        std::memcpy(grown, system->particles, sizeof(CParticle) * static_cast<size_t>(system->count));
    // Pointers to particles taken before this line are dead afterwards. ParticleSystem_Update
    // fetches its particle again for this reason.
    delete[] system->particles;
    system->particles = grown;
    system->capacity = static_cast<int32_t>(capacity);
    return true;
}

// The caller has to fill in the new record. The pointer holds only until the next growth of the
// array.
CParticle* Append(CParticleSystem* system) {
    if (system->count == INT32_MAX || !Reserve(system, 1)) return nullptr;
    return &system->particles[system->count++];
}

// Leaves an empty array that Reserve can grow again, so the system stays usable.
void FreeParticles(CParticleSystem* system) {
    delete[] system->particles;
    system->particles = nullptr;
    system->capacity = 0;
    system->count = 0;
}

// Also deletes emitters that are no longer in use, as destroying an emitter only unmarks it.
void FreeEmitters(CParticleSystem* system) {
    for (int32_t i = 0; i < system->emitterCount; ++i)
        delete system->emitters[i];
    delete[] system->emitters;
    system->emitters = nullptr;
    system->emitterCount = 0;
}

void ResetSystem(CParticleSystem* system) {
    // Both arrays go first, since assigning a fresh system afterwards overwrites the pointers to
    // them. Depth, offset and the other settings return to their defaults as well.
    FreeParticles(system);
    FreeEmitters(system);
    *system = CParticleSystem();
}

// Appends `count` particles of an existing type; each keeps its own colour
// unless one is given.
void AddParticles(CParticleSystem* system, float x, float y, int32_t type, int32_t count, const uint32_t* colour) {
    if (count <= 0) return;
    // The array first grows to the exact number needed; without the memory
    // for all of them none is made.
    if (!Reserve(system, count)) return;
    for (int32_t i = 0; i < count; ++i) {
        CParticle* particle = Append(system);
        if (particle == nullptr) return;
        Particle_InitFromType(particle, x, y, type);
        // Has to follow the initialisation, which sets a colour of its own. For types in colour
        // mode 1 or 2 the next appearance update replaces it again.
        if (colour != nullptr) particle->colour = *colour;
    }
}

bool OneIn(int32_t n) {
    // For -4 a random real below 1 is scaled to below 4 and truncates to 0 in a quarter of the
    // cases. Zero would succeed each time, so callers rule it out beforehand. Taking the magnitude
    // as a double also handles the smallest integer, which has no positive counterpart.
    const double magnitude = std::fabs(static_cast<double>(n));
    return static_cast<int64_t>(Random_Real(1.0) * magnitude) == 0;
}

// How many particles a death or step number makes: that many when positive,
// otherwise one with a chance of one in its magnitude.
int32_t SpawnCount(int32_t number) {
    // 3 always makes three; -4 makes one in about a quarter of the calls and none otherwise.
    return number > 0 ? number : (OneIn(number) ? 1 : 0);
}

// Calls visit(particle, type) for each particle of the system whose type
// exists.
template <class Visit>
void ForEachTyped(CParticleSystem* system, Visit visit) {
    // The visitor gets a reference into the array, so it must not add particles to the system.
    for (int32_t i = 0; i < system->count; ++i) {
        CParticle& particle = system->particles[i];
        if (const CParticleType* type = Type(particle.type)) visit(particle, *type);
    }
}

// part_particles_create with or without a colour of its own.
void CreateChecked(int32_t system, float x, float y, int32_t type, int32_t count, const uint32_t* colour) {
    CParticleSystem* s = System(system);
    if (s == nullptr) {
        DebugConsole->Output("part_particles_create :: particle system does not exist!\n");
        return;
    }
    if (Type(type) == nullptr) {
        DebugConsole->Output("part_particles_create :: particle type does not exist!\n");
        return;
    }
    AddParticles(s, x, y, type, count, colour);
}

void ReportSpawnItself() {
    ScriptHost()->Runner_ReportError("Error: a particle cannot spawn another of the same type", false);
}

// Draws a bell curve cut off at -3 and 3 by rejection: a candidate is kept with probability exp(-x
// * x / 2), near 1 around 0 and about 0.14 at 2. Rejected candidates are drawn again, so the
// number of random values used varies.
double Gauss() {
    double x = 0.0;
    for (;;) {
        x = (Random_Real(1.0) - 0.5) * 6.0;
        const double p = std::exp(-0.5 * x * x);
        if (Random_Real(1.0) < p) return x;
    }
}

// Wave position for a wiggle: (a mod m) / d with a never negative.
float WavePosition(int64_t a, int64_t m, double d) {
    // The remainder of a negative number is negative in C++: -5 % 24 is -5, becomes 19 and gives
    // 19 / 6, about 3.17.
    int64_t r = a % m;
    if (r < 0) r += m;
    return static_cast<float>(static_cast<double>(r) / d);
}

void SetBlend(bool* additive, bool want) {
    // The flag mirrors the mode last set, so runs of particles with the same blending change no
    // state. ParticleSystem_Draw starts it as false.
    if (*additive == want) return;
    GR_D3D_SetBlendMode(want ? 1 : 0);
    *additive = want;
}

void DrawShape(D3DTexture* texture, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
               float alpha) {
    // Six vertices of 24 bytes form two triangles. Without room in the batch the particle is not
    // drawn.
    auto* v = reinterpret_cast<VertexPCT*>(GR_D3D_AllocVertices(gfx::PRIM_TRIANGLELIST, texture, 24, 6));
    if (v == nullptr) return;
    // Only the centre is cut to a whole number, 10.7 to 10 and -3.7 to -3; the corner offsets keep
    // their fractions.
    const float cx = std::trunc(x), cy = std::trunc(y);
    // At scale 1 the square reaches 32 units each way from its centre.
    const float hw = 32.0f * xscale, hh = 32.0f * yscale;
    float px[4] = {-hw, hw, hw, -hw};
    float py[4] = {-hh, -hh, hh, hh};
    // Tiny angles skip the rotation. Since y grows downward, a positive angle turns
    // counterclockwise on the screen: at 90 degrees the offset (32, 0) becomes (0, -32).
    if (std::fabs(angle) >= 0.01f) {
        const double c = std::cos(angle * kRad), s = std::sin(angle * kRad);
        for (int i = 0; i < 4; ++i) {
            const double dx = px[i], dy = py[i];
            px[i] = static_cast<float>(dx * c + dy * s);
            py[i] = static_cast<float>(dy * c - dx * s);
        }
    }
    const uint32_t argb = Colour_ToARGB(colour, alpha);
    const float z = GR_Transform.depth;
    // The triangles 0, 1, 2 and 2, 3, 0 share the diagonal between corners 0 and 2.
    static const int kCorner[6] = {0, 1, 2, 2, 3, 0};
    static const float kU[4] = {0.0f, 1.0f, 1.0f, 0.0f};
    static const float kV[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    for (int i = 0; i < 6; ++i) {
        const int k = kCorner[i];
        v[i] = {cx + px[k], cy + py[k], z, argb, kU[k], kV[k]};
    }
}

}  // namespace

// ---- Helpers ----

float Particle_Random(float minimum, float maximum, int32_t distribution) {
    const double r = static_cast<double>(maximum) - static_cast<double>(minimum);
    // An empty or reversed range gives the minimum and uses up no random number.
    if (r <= 0.0) return minimum;
    // Shifts -3..3 to 0..6 and scales it to 0..1, so values gather in the middle: between 10 and
    // 20 a draw of 0 gives 15.
    if (distribution == PS_DISTR_GAUSSIAN) return static_cast<float>((Gauss() + 3.0) * 0.16666667 * r + minimum);
    if (distribution == PS_DISTR_INVGAUSSIAN) {
        double x = Gauss();
        // Moves the negative half to the upper end, so values gather at both limits: a draw of 1
        // lands at about 0.17 of the range and -1 at about 0.83.
        if (x < 0.0) x += 6.0;
        return static_cast<float>(x * 0.16666667 * r + minimum);
    }
    return static_cast<float>(minimum + Random_Real(1.0) * r);
}

bool Particle_VectorToMotion(float dx, float dy, float* speed, float* direction) {
    if (dx == 0.0f && dy == 0.0f) {
        *speed = 0.0f;
        // A zero vector has no direction, so the caller's old direction is left as it was.
        return false;
    }
    *speed = static_cast<float>(std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy));
    if (dx == 0.0f) {
        *direction = dy > 0.0f ? 270.0f : 90.0f;
        return true;
    }
    // Degrees run counterclockwise with y pointing down, hence the negated dy: (1, -1) gives 45
    // and (1, 1) gives 315.
    double angle = std::atan2(-static_cast<double>(dy), static_cast<double>(dx)) / kRad;
    if (angle < 0.0) angle += 360.0;
    float result = static_cast<float>(angle);
    // A tiny negative angle plus 360 can round up to exactly 360 as a float; this brings it back
    // to 0.
    if (result >= 360.0f) result -= 360.0f;
    *direction = result;
    return true;
}

float Particle_Wave(float u) {
    // A triangle wave over 0 to 4: 0 gives -1, 1 gives 0, 2 gives 1, 3 gives 0 again.
    return (u > 2.0f ? 4.0f - u : u) - 1.0f;
}

// Only modes 1 and 2 change the colour with age; in the other modes a particle keeps the colour it
// was born with.
void Particle_UpdateColour(CParticle* particle, const CParticleType& type) {
    const auto c = [&type](int i) { return static_cast<uint32_t>(type.colour[i]); };
    if (type.colourMode == 1) {
        // Without a positive life the blend counts as finished and gives the second colour.
        const double t = particle->life > 0 ? std::min(static_cast<double>(particle->age) / particle->life, 1.0) : 1.0;
        particle->colour = Colour_Merge(c(0), c(1), static_cast<float>(t));
    } else if (type.colourMode == 2) {
        // Runs from 0 at birth to 2 at death. With life 40, age 10 gives 0.5, halfway from the
        // first colour to the second, and age 30 gives 1.5, halfway to the third. The 3.0 for a
        // missing life selects the third colour directly.
        const double u = particle->life > 0 ? 2.0 * particle->age / particle->life : 3.0;
        if (u < 1.0)
            particle->colour = Colour_Merge(c(0), c(1), static_cast<float>(u));
        else if (u <= 2.0)
            particle->colour = Colour_Merge(c(1), c(2), static_cast<float>(u - 1.0));
        else
            particle->colour = c(2);
    }
}

void Particle_InitFromType(CParticle* particle, float x, float y, int32_t typeIndex) {
    const CParticleType* type = Type(typeIndex);
    particle->alive = 1;
    particle->type = typeIndex;
    particle->x = x;
    particle->y = y;
    particle->age = 0;
    // An unknown type still leaves a fully set record. Its life of 0 makes the next update remove
    // it, and drawing skips it.
    if (type == nullptr) {
        particle->life = 0;
        particle->speed = particle->direction = particle->orientation = 0.0f;
        particle->colour = 0xFFFFFF;
        particle->alpha = particle->size = 1.0f;
        particle->startImage = particle->seed = 0;
        return;
    }
    // Each property takes its random numbers in turn, so changing the order of these lines changes
    // what a given random sequence produces.
    particle->speed = Particle_Random(type->speedMin, type->speedMax, PS_DISTR_LINEAR);
    particle->direction = Particle_Random(type->directionMin, type->directionMax, PS_DISTR_LINEAR);
    particle->orientation = Particle_Random(type->orientationMin, type->orientationMax, PS_DISTR_LINEAR);
    const float life =
        Particle_Random(static_cast<float>(type->lifeMin), static_cast<float>(type->lifeMax), PS_DISTR_LINEAR);
    // The fraction is dropped, so a draw of 29.7 lives for 29 updates.
    particle->life = Truncate(life);
    const auto draw = [](int32_t lo, int32_t hi) {
        return static_cast<uint8_t>(
            Truncate(Particle_Random(static_cast<float>(lo), static_cast<float>(hi), PS_DISTR_LINEAR)));
    };
    switch (type->colourMode) {
        case 3: {
            const uint8_t red = draw(type->colour[0], type->colour[1]);
            const uint8_t green = draw(type->colour[2], type->colour[3]);
            const uint8_t blue = draw(type->colour[4], type->colour[5]);
            // Red is in the lowest byte: full red alone is 0x0000FF.
            particle->colour = static_cast<uint32_t>(blue) << 16 | static_cast<uint32_t>(green) << 8 | red;
            break;
        }
        case 4: {
            HSVTriple hsv;
            hsv.hue = draw(type->colour[0], type->colour[1]);
            hsv.saturation = draw(type->colour[2], type->colour[3]);
            hsv.value = draw(type->colour[4], type->colour[5]);
            particle->colour = Colour_FromHSV(&hsv);
            break;
        }
        case 5:
            // The point between the two colours is picked once, at birth, and is not moved later.
            particle->colour =
                Colour_Merge(static_cast<uint32_t>(type->colour[0]), static_cast<uint32_t>(type->colour[1]),
                             static_cast<float>(Random_Real(1.0)));
            break;
        default:
            // Modes 0, 1 and 2 all begin with the first colour; the last two are then blended by
            // Particle_UpdateColour.
            particle->colour = static_cast<uint32_t>(type->colour[0]);
            break;
    }
    particle->alpha = type->alpha1;
    particle->size = Particle_Random(type->sizeMin, type->sizeMax, PS_DISTR_LINEAR);
    particle->startImage = type->randomStart ? Random_Int(10000) : 0;
    // Shifts the particle's place in the wiggle waves, so particles born together do not swing in
    // step.
    particle->seed = Random_Int(100000);
}

// ---- Types ----

int32_t ParticleType_Create() {
    return TakeSlot(g_types, new CParticleType());
}

// Living particles keep the index. They are skipped in motion and drawing while the slot is empty,
// and follow the new type if the slot is taken again.
void ParticleType_Destroy(int32_t index) {
    if (Type(index) == nullptr) return;
    ParticleType_Clear(index);
    delete g_types[static_cast<size_t>(index)];
    g_types[static_cast<size_t>(index)] = nullptr;
}

bool ParticleType_Exists(int32_t index) {
    return Type(index) != nullptr;
}

CParticleType* ParticleType_Get(int32_t index) {
    return Type(index);
}

void ParticleType_Clear(int32_t index) {
    CParticleType* type = Type(index);
    if (type == nullptr) return;
    // Clearing a type resets everything except its blending, which is carried over the assignment.
    const bool additive = type->additive;
    *type = CParticleType();
    type->additive = additive;
}

void ParticleType_SetShape(int32_t index, int32_t shape) {
    if (CParticleType* t = Type(index)) {
        t->shape = shape;
        // Drawing prefers an existing sprite over a shape, so the sprite must go for the shape to
        // show.
        t->sprite = -1;
    }
}

void ParticleType_SetSprite(int32_t index, int32_t sprite, bool animate, bool stretch, bool random) {
    // The shape is kept and is drawn whenever the sprite does not exist.
    if (CParticleType* t = Type(index)) {
        t->sprite = sprite;
        t->animate = animate;
        t->stretch = stretch;
        t->randomStart = random;
    }
}

void ParticleType_SetSize(int32_t index, float minimum, float maximum, float increment, float wiggle) {
    if (CParticleType* t = Type(index)) {
        t->sizeMin = minimum;
        t->sizeMax = maximum;
        t->sizeIncrement = increment;
        t->sizeWiggle = wiggle;
    }
}

void ParticleType_SetScale(int32_t index, float xscale, float yscale) {
    if (CParticleType* t = Type(index)) {
        t->xScale = xscale;
        t->yScale = yscale;
    }
}

void ParticleType_SetLife(int32_t index, int32_t minimum, int32_t maximum) {
    if (CParticleType* t = Type(index)) {
        t->lifeMin = minimum;
        t->lifeMax = maximum;
    }
}

void ParticleType_SetStep(int32_t index, int32_t number, int32_t type) {
    if (CParticleType* t = Type(index)) {
        // A positive number spawns that many per update, a negative one gives a chance of one in
        // its magnitude, and 0 turns spawning off. The spawned type is not checked until it is
        // used.
        t->stepNumber = number;
        t->stepType = type;
    }
}

void ParticleType_SetDeath(int32_t index, int32_t number, int32_t type) {
    if (CParticleType* t = Type(index)) {
        t->deathNumber = number;
        t->deathType = type;
    }
}

void ParticleType_SetSpeed(int32_t index, float minimum, float maximum, float increment, float wiggle) {
    if (CParticleType* t = Type(index)) {
        t->speedMin = minimum;
        t->speedMax = maximum;
        t->speedIncrement = increment;
        t->speedWiggle = wiggle;
    }
}

void ParticleType_SetDirection(int32_t index, float minimum, float maximum, float increment, float wiggle) {
    if (CParticleType* t = Type(index)) {
        t->directionMin = minimum;
        t->directionMax = maximum;
        t->directionIncrement = increment;
        t->directionWiggle = wiggle;
    }
}

void ParticleType_SetOrientation(int32_t index, float minimum, float maximum, float increment, float wiggle,
                                 bool relative) {
    if (CParticleType* t = Type(index)) {
        t->orientationMin = minimum;
        t->orientationMax = maximum;
        t->orientationIncrement = increment;
        t->orientationWiggle = wiggle;
        t->orientationRelative = relative;
    }
}

void ParticleType_SetGravity(int32_t index, float amount, float direction) {
    if (CParticleType* t = Type(index)) {
        t->gravityAmount = amount;
        t->gravityDirection = direction;
    }
}

void ParticleType_SetColour1(int32_t index, uint32_t colour) {
    if (CParticleType* t = Type(index)) {
        t->colourMode = 0;
        t->colour[0] = static_cast<int32_t>(colour);
    }
}

void ParticleType_SetColour2(int32_t index, uint32_t colour1, uint32_t colour2) {
    if (CParticleType* t = Type(index)) {
        t->colourMode = 1;
        t->colour[0] = static_cast<int32_t>(colour1);
        t->colour[1] = static_cast<int32_t>(colour2);
    }
}

void ParticleType_SetColour3(int32_t index, uint32_t colour1, uint32_t colour2, uint32_t colour3) {
    if (CParticleType* t = Type(index)) {
        t->colourMode = 2;
        t->colour[0] = static_cast<int32_t>(colour1);
        t->colour[1] = static_cast<int32_t>(colour2);
        t->colour[2] = static_cast<int32_t>(colour3);
    }
}

void ParticleType_SetColourMix(int32_t index, uint32_t colour1, uint32_t colour2) {
    if (CParticleType* t = Type(index)) {
        t->colourMode = 5;
        t->colour[0] = static_cast<int32_t>(colour1);
        t->colour[1] = static_cast<int32_t>(colour2);
    }
}

void ParticleType_SetColourRGB(int32_t index, int32_t redMin, int32_t redMax, int32_t greenMin, int32_t greenMax,
                               int32_t blueMin, int32_t blueMax) {
    if (CParticleType* t = Type(index)) {
        t->colourMode = 3;
        const int32_t values[6] = {redMin, redMax, greenMin, greenMax, blueMin, blueMax};
        // Stored as minimum and maximum side by side, the order in which Particle_InitFromType
        // reads the pairs 0-1, 2-3 and 4-5.
        std::memcpy(t->colour, values, sizeof values);
    }
}

void ParticleType_SetColourHSV(int32_t index, int32_t hueMin, int32_t hueMax, int32_t saturationMin,
                               int32_t saturationMax, int32_t valueMin, int32_t valueMax) {
    if (CParticleType* t = Type(index)) {
        t->colourMode = 4;
        const int32_t values[6] = {hueMin, hueMax, saturationMin, saturationMax, valueMin, valueMax};
        std::memcpy(t->colour, values, sizeof values);
    }
}

void ParticleType_SetAlpha1(int32_t index, float alpha) {
    ParticleType_SetAlpha3(index, alpha, alpha, alpha);
}

void ParticleType_SetAlpha2(int32_t index, float alpha1, float alpha2) {
    // The midpoint as middle value turns the two-part fade into one straight line: 1 and 0 give 1,
    // 0.5, 0.
    ParticleType_SetAlpha3(index, alpha1, (alpha1 + alpha2) / 2.0f, alpha2);
}

void ParticleType_SetAlpha3(int32_t index, float alpha1, float alpha2, float alpha3) {
    if (CParticleType* t = Type(index)) {
        t->alpha1 = alpha1;
        t->alpha2 = alpha2;
        t->alpha3 = alpha3;
    }
}

void ParticleType_SetBlend(int32_t index, bool additive) {
    if (CParticleType* t = Type(index)) t->additive = additive;
}

void ParticleTypes_FreeAll() {
    for (CParticleType*& type : g_types) {
        delete type;
        type = nullptr;
    }
    g_types.clear();
    g_types.shrink_to_fit();
    Effect_ForgetTypes();
}

int32_t ParticleType_Count() {
    // Counts slots, including those of destroyed types, so it serves as an upper bound for
    // indices.
    return static_cast<int32_t>(g_types.size());
}

// ---- Systems ----

int32_t ParticleSystem_Create() {
    return TakeSlot(g_systems, new CParticleSystem());
}

void ParticleSystem_Destroy(int32_t index) {
    CParticleSystem* system = System(index);
    if (system == nullptr) return;
    ResetSystem(system);
    delete system;
    g_systems[static_cast<size_t>(index)] = nullptr;
}

bool ParticleSystem_Exists(int32_t index) {
    return System(index) != nullptr;
}

CParticleSystem* ParticleSystem_Get(int32_t index) {
    return System(index);
}

void ParticleSystem_Clear(int32_t index) {
    // Drops particles, emitters and settings alike; ParticleSystem_ClearParticles removes the
    // particles alone.
    if (CParticleSystem* system = System(index)) ResetSystem(system);
}

void ParticleSystem_SetDrawOrder(int32_t index, bool oldToNew) {
    if (CParticleSystem* s = System(index)) s->oldToNew = oldToNew;
}

void ParticleSystem_SetDepth(int32_t index, float depth) {
    if (CParticleSystem* s = System(index)) s->depth = depth;
}

void ParticleSystem_SetPosition(int32_t index, float x, float y) {
    if (CParticleSystem* s = System(index)) {
        s->xOffset = x;
        s->yOffset = y;
    }
}

void ParticleSystem_SetAutoUpdate(int32_t index, bool on) {
    if (CParticleSystem* s = System(index)) s->autoUpdate = on;
}

void ParticleSystem_SetAutoDraw(int32_t index, bool on) {
    if (CParticleSystem* s = System(index)) s->autoDraw = on;
}

void ParticleSystem_CreateParticles(int32_t system, float x, float y, int32_t type, int32_t count) {
    CreateChecked(system, x, y, type, count, nullptr);
}

void ParticleSystem_CreateParticlesColour(int32_t system, float x, float y, int32_t type, uint32_t colour,
                                          int32_t count) {
    CreateChecked(system, x, y, type, count, &colour);
}

void ParticleSystem_ClearParticles(int32_t index) {
    if (CParticleSystem* s = System(index)) FreeParticles(s);
}

int32_t ParticleSystem_GetParticleCount(int32_t index) {
    CParticleSystem* s = System(index);
    return s != nullptr ? s->count : 0;
}

int32_t ParticleSystem_Count() {
    return static_cast<int32_t>(g_systems.size());
}

// The order of the passes matters: deaths and spawning, compaction, motion, appearance, then
// emitters. Particles spawned by others therefore move in the update they are born in, while
// streamed ones stay at their starting point until the next.
void ParticleSystem_Update(int32_t index) {
    CParticleSystem* s = System(index);
    if (s == nullptr) return;
    // Particles born during this pass are first aged at the next update, so
    // types that spawn each other cannot keep the pass from ending.
    const int32_t present = s->count;
    for (int32_t i = 0; i < present; ++i) {
        CParticle* p = &s->particles[i];
        ++p->age;
        const int32_t typeIndex = p->type;
        const CParticleType* type = Type(typeIndex);
        // Age is raised before this test, so a particle with a life of 1 dies in its first update.
        if (p->age >= p->life) {
            p->alive = 0;
            if (type != nullptr && type->deathNumber != 0) {
                const int32_t count = SpawnCount(type->deathNumber);
                // Copied out first, because creating particles may move the array that p points
                // into.
                const float x = p->x, y = p->y;
                if (count > 0) ParticleSystem_CreateParticles(index, x, y, type->deathType, count);
            }
        }
        // The spawn above may have replaced the array, so the old pointer cannot be used again.
        p = &s->particles[i];
        if (p->alive == 1 && type != nullptr && type->stepNumber != 0) {
            const int32_t count = SpawnCount(type->stepNumber);
            if (count > 0) {
                // A type spawning itself each step would multiply without limit, so it is reported
                // and skipped. Spawning the same type at death is allowed.
                if (type->stepType == typeIndex)
                    ReportSpawnItself();
                else
                    ParticleSystem_CreateParticles(index, p->x, p->y, type->stepType, count);
            }
        }
    }
    // Closes the gaps left by the dead while keeping the order of birth, which the draw order
    // relies on. It runs to the current count, so newborn particles are kept too.
    int32_t kept = 0;
    for (int32_t i = 0; i < s->count; ++i) {
        if (s->particles[i].alive != 1) continue;
        if (kept != i) s->particles[kept] = s->particles[i];
        ++kept;
    }
    s->count = kept;

    ParticleSystem_UpdateMotion(index);
    ParticleSystem_UpdateAppearance(index);

    for (int32_t e = 0; e < s->emitterCount; ++e) {
        const CParticleEmitter* emitter = s->emitters[e];
        if (emitter == nullptr || emitter->inUse != 1 || emitter->streamNumber == 0) continue;
        ParticleEmitter_Burst(index, e, emitter->streamType, emitter->streamNumber);
    }
}

void ParticleSystem_UpdateMotion(int32_t index) {
    CParticleSystem* s = System(index);
    if (s == nullptr) return;
    ForEachTyped(s, [](CParticle& p, const CParticleType& t) {
        p.speed += t.speedIncrement;
        // A negative increment slows a particle to a stop but does not turn it round.
        if (p.speed < 0.0f) p.speed = 0.0f;
        p.direction += t.directionIncrement;
        p.orientation += t.orientationIncrement;
        if (t.gravityAmount != 0.0f) {
            // Adds gravity to the motion as vectors and converts the sum back. From rest, an
            // amount of 1 towards 270 gives vy = 1, which is downward. If both cancel out, the
            // speed is 0 and the direction stays.
            const double d = p.direction * kRad, gd = t.gravityDirection * kRad;
            const double vx = p.speed * std::cos(d) + t.gravityAmount * std::cos(gd);
            const double vy = -p.speed * std::sin(d) - t.gravityAmount * std::sin(gd);
            Particle_VectorToMotion(static_cast<float>(vx), static_cast<float>(vy), &p.speed, &p.direction);
        }
        const int64_t age = p.age, seed = p.seed;
        // The wiggle affects this step's movement only and is not stored, so it does not build up.
        // The wave repeats every 24 updates for direction and every 20 for speed.
        const double direction = p.direction + t.directionWiggle * Particle_Wave(WavePosition(age + 3 * seed, 24, 6.0));
        const double speed = p.speed + t.speedWiggle * Particle_Wave(WavePosition(age + 4 * seed, 20, 5.0));
        p.x = static_cast<float>(p.x + std::cos(direction * kRad) * speed);
        p.y = static_cast<float>(p.y - std::sin(direction * kRad) * speed);
    });
}

void ParticleSystem_UpdateAppearance(int32_t index) {
    CParticleSystem* s = System(index);
    if (s == nullptr) return;
    ForEachTyped(s, [](CParticle& p, const CParticleType& t) {
        p.size += t.sizeIncrement;
        if (p.size < 0.0f) p.size = 0.0f;
        Particle_UpdateColour(&p, t);
        // No age fraction exists without a life, so the middle alpha is used and a division by
        // zero avoided.
        if (p.life < 1) {
            p.alpha = t.alpha2;
        } else {
            // 0 at birth, 1 at half life and 2 at death: with life 40, age 10 gives 0.5, an equal
            // mix of alpha1 and alpha2, and age 40 would reach alpha3.
            const double u = 2.0 * p.age / p.life;
            p.alpha = static_cast<float>(u < 1.0 ? (1.0 - u) * t.alpha1 + u * t.alpha2
                                                 : (2.0 - u) * t.alpha2 + (u - 1.0) * t.alpha3);
        }
    });
}

void ParticleSystem_Draw(int32_t index) {
    CParticleSystem* s = System(index);
    if (s == nullptr) return;
    // Read before drawing and put back at the end, so the caller's setting survives.
    const bool interpolation = GR_D3D_GetTextureInterpolation();
    bool additive = false;
    for (int32_t n = 0; n < s->count; ++n) {
        // The array is in order of birth. Without oldToNew it is walked backwards, so the oldest
        // particles are drawn last and end up on top.
        const CParticle& p = s->particles[s->oldToNew ? n : s->count - 1 - n];
        const CParticleType* t = Type(p.type);
        if (t == nullptr) continue;
        // A particle without a life, a sprite without frames or a shape
        // without a texture ends the drawing of the whole system here; the
        // particles after it are not drawn this time.
        if (p.life <= 0) break;
        const CSprite* sprite = Sprite_Exists(t->sprite) ? Sprite_Get(t->sprite) : nullptr;
        D3DTexture* shape = nullptr;
        if (sprite != nullptr) {
            if (sprite->m_frameCount < 1) break;
        } else {
            shape = Particle_ShapeTexture(t->shape);
            if (shape == nullptr) break;
        }
        const int64_t age = p.age, seed = p.seed;
        float angle = p.orientation;
        if (t->orientationRelative) angle += p.direction;
        // Wiggles of angle and size repeat every 16 updates and change only what is drawn, not the
        // stored values.
        angle += t->orientationWiggle * Particle_Wave(WavePosition(age + 2 * seed, 16, 4.0));
        const float size = p.size + t->sizeWiggle * Particle_Wave(WavePosition(seed + age, 16, 4.0));
        SetBlend(&additive, t->additive);
        const float x = p.x + s->xOffset, y = p.y + s->yOffset;
        if (sprite != nullptr) {
            int64_t image = p.startImage;
            if (t->animate) {
                // Stretching plays the sprite once over the life: 8 frames, life 40 and age 10
                // give frame 2. Otherwise one frame passes per update.
                if (t->stretch)
                    image += static_cast<int64_t>(sprite->m_frameCount) * age / p.life;
                else
                    image += age;
            }
            // Kept in 64 bits until here; a number too large for the 32-bit argument is brought
            // down by whole cycles of the frames.
            if (image > INT32_MAX) image %= sprite->m_frameCount;
            sprite->DrawExt(static_cast<int32_t>(image), x, y, t->xScale * size, t->yScale * size, angle, p.colour,
                            p.alpha);
        } else {
            DrawShape(shape, x, y, t->xScale * size, t->yScale * size, angle, p.colour, p.alpha);
        }
    }
    // Reached after an early break as well, so additive blending does not leak into what is drawn
    // next.
    GR_D3D_SetBlendMode(0);
    GR_D3D_SetTextureInterpolation(interpolation);
}

void ParticleSystems_FreeAll() {
    for (CParticleSystem*& system : g_systems) {
        if (system == nullptr) continue;
        ResetSystem(system);
        delete system;
        system = nullptr;
    }
    g_systems.clear();
    g_systems.shrink_to_fit();
    Effect_ForgetSystems();
}

// ---- Emitters ----

int32_t ParticleEmitter_Create(int32_t system) {
    CParticleSystem* s = System(system);
    if (s == nullptr) return -1;
    for (int32_t i = 0; i < s->emitterCount; ++i) {
        if (s->emitters[i]->inUse != 1) {
            *s->emitters[i] = CParticleEmitter();
            return i;
        }
    }
    // Only the array of pointers is copied; the emitters themselves stay where they are.
    auto** grown = new CParticleEmitter*[static_cast<size_t>(s->emitterCount) + 1];
    for (int32_t i = 0; i < s->emitterCount; ++i)
        grown[i] = s->emitters[i];
    grown[s->emitterCount] = new CParticleEmitter();
    delete[] s->emitters;
    s->emitters = grown;
    return s->emitterCount++;
}

void ParticleEmitter_Destroy(int32_t system, int32_t emitter) {
    // The object stays in the array for ParticleEmitter_Create to reuse, so the indices of other
    // emitters do not shift.
    if (CParticleEmitter* e = Emitter(System(system), emitter)) e->inUse = 0;
}

void ParticleSystem_DestroyAllEmitters(int32_t system) {
    CParticleSystem* s = System(system);
    if (s == nullptr) return;
    for (int32_t i = 0; i < s->emitterCount; ++i)
        s->emitters[i]->inUse = 0;
}

bool ParticleEmitter_Exists(int32_t system, int32_t emitter) {
    return Emitter(System(system), emitter) != nullptr;
}

void ParticleEmitter_Clear(int32_t system, int32_t emitter) {
    if (CParticleEmitter* e = Emitter(System(system), emitter)) *e = CParticleEmitter();
}

void ParticleEmitter_SetRegion(int32_t system, int32_t emitter, float xMin, float xMax, float yMin, float yMax,
                               int32_t shape, int32_t distribution) {
    CParticleEmitter* e = Emitter(System(system), emitter);
    if (e == nullptr) return;
    e->xMin = xMin;
    e->xMax = xMax;
    e->yMin = yMin;
    e->yMax = yMax;
    e->shape = shape;
    e->distribution = distribution;
}

// Used both for single bursts and, through ParticleSystem_Update, for streams. An unknown type or
// a count of 0 makes nothing, and without memory for the whole burst none is made.
void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t number) {
    CParticleSystem* s = System(system);
    const CParticleEmitter* e = Emitter(s, emitter);
    if (e == nullptr) return;
    int32_t count = number;
    // A negative number makes one particle when the random integer comes out as 0, and none
    // otherwise.
    if (number < 0) count = Random_Int(number) == 0 ? 1 : 0;
    if (count <= 0 || Type(type) == nullptr) return;
    const CParticleEmitter region = *e;
    if (!Reserve(s, count)) return;
    for (int32_t i = 0; i < count; ++i) {
        float u = 0.0f, v = 0.0f;
        for (;;) {
            u = Particle_Random(0.0f, 1.0f, region.distribution);
            v = Particle_Random(0.0f, 1.0f, region.distribution);
            // With both coordinates drawn towards their limits, points would gather in the
            // corners. Replacing one of them with an even draw spreads them along the edges
            // instead.
            if (region.distribution == PS_DISTR_INVGAUSSIAN && region.shape != PS_SHAPE_LINE) {
                if (Random_Real(1.0) < 0.5)
                    u = static_cast<float>(Random_Real(1.0));
                else
                    v = static_cast<float>(Random_Real(1.0));
            }
            const double du = u - 0.5, dv = v - 0.5;
            // Points outside the shape are drawn again. Measured from the centre, 0.25 is the
            // squared radius: u = v = 0.9 gives 0.32 and is rejected, u = v = 0.8 gives 0.18 and
            // stays.
            if (region.shape == PS_SHAPE_ELLIPSE && du * du + dv * dv > 0.25) continue;
            // The same u = v = 0.8 gives 0.3 + 0.3 = 0.6 here, outside the diamond though inside
            // the ellipse.
            if (region.shape == PS_SHAPE_DIAMOND && std::fabs(du) + std::fabs(dv) > 0.5) continue;
            // Equal fractions put the point on the line from (xMin, yMin) to (xMax, yMax).
            if (region.shape == PS_SHAPE_LINE) v = u;
            break;
        }
        CParticle* particle = Append(s);
        if (particle == nullptr) return;
        // Maps the fraction onto the region: 0.25 between 100 and 200 gives 125.
        const float x = region.xMin + u * (region.xMax - region.xMin);
        const float y = region.yMin + v * (region.yMax - region.yMin);
        Particle_InitFromType(particle, x, y, type);
    }
}

// Only records the stream; the particles are made by each ParticleSystem_Update. A number of 0
// stops it, and the type is not checked until a burst is due.
void ParticleEmitter_Stream(int32_t system, int32_t emitter, int32_t type, int32_t number) {
    CParticleSystem* s = System(system);
    if (s == nullptr) {
        DebugConsole->Output("part_emitter_stream :: particle system does not exist!\n");
        return;
    }
    CParticleEmitter* e = Emitter(s, emitter);
    if (e == nullptr) return;
    e->streamType = type;
    e->streamNumber = number;
}

// ---- The room draw pass ----

float ParticleSystem_GetTopDepth() {
    float best = kNoDepth;
    for (const CParticleSystem* s : g_systems)
        if (s != nullptr && s->autoDraw && s->depth > best) best = s->depth;
    return best;
}

float ParticleSystem_GetNextDepth(float depth) {
    float best = kNoDepth;
    // Strictly below the given depth, so each step moves down and the walk comes to an end.
    for (const CParticleSystem* s : g_systems)
        if (s != nullptr && s->autoDraw && s->depth < depth && s->depth > best) best = s->depth;
    return best;
}

void ParticleSystem_DrawAtDepth(float depth) {
    for (size_t i = 0; i < g_systems.size(); ++i) {
        const CParticleSystem* s = g_systems[i];
        // Depths are floats, so they are compared within 0.01 rather than for equality. Systems at
        // one depth are drawn in the order of their indices.
        if (s != nullptr && s->autoDraw && std::fabs(s->depth - depth) < 0.01f)
            ParticleSystem_Draw(static_cast<int32_t>(i));
    }
}

// ---- Lifecycle ----

void Particle_StartUp() {
    // Empties both tables but leaves the shape textures alone, so it can run again without loading
    // them anew.
    ParticleSystems_FreeAll();
    ParticleTypes_FreeAll();
}

void Particle_CreateTextures() {
    if (g_ownShapes) return;
    // Embedded textures are numbered from 1 and shapes from 0, so shape 0 uses texture 1.
    for (int i = 0; i < PARTICLE_SHAPE_COUNT; ++i)
        g_shapes[i] = D3DTexture_LoadEmbedded(i + 1);
    g_ownShapes = true;
}

void Particle_UpdateAll() {
    ProfilerScope marker(kProfileEngine, kProfileParticleSystemUpdateAll);
    for (size_t i = 0; i < g_systems.size(); ++i) {
        const CParticleSystem* s = g_systems[i];
        // Systems with autoUpdate off stand still until ParticleSystem_Update is called for them
        // directly.
        if (s != nullptr && s->autoUpdate) ParticleSystem_Update(static_cast<int32_t>(i));
    }
}

void Particle_Shutdown() {
    ParticleSystems_FreeAll();
    ParticleTypes_FreeAll();
    // Textures passed to Particle_SetShapeTextures belong to the caller and are not freed here.
    if (g_ownShapes) {
        for (D3DTexture*& texture : g_shapes) {
            if (texture != nullptr) D3DTexture_Free(texture);
            texture = nullptr;
        }
        g_ownShapes = false;
    }
}

D3DTexture* Particle_ShapeTexture(int32_t shape) {
    // Any shape number is accepted when a type is set up, so the range is checked here; null makes
    // ParticleSystem_Draw stop.
    if (shape < 0 || shape >= PARTICLE_SHAPE_COUNT) return nullptr;
    return g_shapes[shape];
}

// Expects PARTICLE_SHAPE_COUNT entries, or null to remove all shapes. Clearing the ownership flag
// also lets a later Particle_CreateTextures load the built-in ones again.
void Particle_SetShapeTextures(D3DTexture* const* textures) {
    for (int i = 0; i < PARTICLE_SHAPE_COUNT; ++i)
        g_shapes[i] = textures != nullptr ? textures[i] : nullptr;
    g_ownShapes = false;
}
