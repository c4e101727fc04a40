// The particle engine: particle types describe how particles look and
// behave, particle systems hold live particles and emitters, and emitters
// make particles in a region once (burst) or every step (stream). Systems
// are stepped once per step in the frame's particle phase and drawn by the
// room draw pass by depth, or by scripts. Indices are the ids scripts hold;
// every operation ignores an index out of range or an empty slot. Main
// thread only.
#pragma once

#include <cstdint>

struct D3DTexture;

constexpr int PARTICLE_SHAPE_COUNT = 14;

struct CParticleType {
    int32_t sprite = -1;
    bool animate = true;
    bool stretch = false;
    bool randomStart = false;
    int32_t shape = 0;
    float sizeMin = 1.0f, sizeMax = 1.0f, sizeIncrement = 0.0f, sizeWiggle = 0.0f;
    float xScale = 1.0f, yScale = 1.0f;
    int32_t lifeMin = 100, lifeMax = 100;
    int32_t deathType = 0, deathNumber = 0;
    int32_t stepType = 0, stepNumber = 0;
    float speedMin = 0.0f, speedMax = 0.0f, speedIncrement = 0.0f, speedWiggle = 0.0f;
    float directionMin = 0.0f, directionMax = 0.0f, directionIncrement = 0.0f, directionWiggle = 0.0f;
    float gravityAmount = 0.0f, gravityDirection = 270.0f;
    float orientationMin = 0.0f, orientationMax = 0.0f, orientationIncrement = 0.0f, orientationWiggle = 0.0f;
    bool orientationRelative = false;
    int32_t colourMode = 0;
    int32_t colour[6] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0, 0};
    float alpha1 = 1.0f, alpha2 = 1.0f, alpha3 = 1.0f;
    bool additive = false;
};

struct CParticle {
    uint8_t alive;
    int32_t type;
    int32_t age;
    int32_t life;
    float x, y;
    float speed;
    float direction;
    float orientation;
    uint32_t colour;
    float alpha;
    float size;
    int32_t startImage;
    int32_t seed;
};

struct CParticleEmitter {
    uint8_t inUse = 1;
    int32_t streamNumber = 0;
    float xMin = 0.0f, xMax = 0.0f, yMin = 0.0f, yMax = 0.0f;
    int32_t distribution = 0;
    int32_t shape = 0;
    int32_t streamType = 0;
};

struct CParticleSystem {
    // Records are held by value, oldest first; the array grows by 100.
    int32_t capacity = 0;
    CParticle* particles = nullptr;
    int32_t count = 0;
    int32_t emitterCount = 0;
    CParticleEmitter** emitters = nullptr;
    bool oldToNew = true;
    float depth = 0.0f;
    float xOffset = 0.0f, yOffset = 0.0f;
    bool autoUpdate = true;
    bool autoDraw = true;
};

// Distributions and emitter shapes.
constexpr int32_t PS_DISTR_LINEAR = 0;
constexpr int32_t PS_DISTR_GAUSSIAN = 1;
constexpr int32_t PS_DISTR_INVGAUSSIAN = 2;
constexpr int32_t PS_SHAPE_RECTANGLE = 0;
constexpr int32_t PS_SHAPE_ELLIPSE = 1;
constexpr int32_t PS_SHAPE_DIAMOND = 2;
constexpr int32_t PS_SHAPE_LINE = 3;

// ---- Helpers of the update, exposed for tests ----
float Particle_Random(float minimum, float maximum, int32_t distribution);
// The angle of (dx, dy) (y down) counter-clockwise from the x axis, in
// [0, 360); false for the zero vector.
bool Particle_VectorToMotion(float dx, float dy, float* speed, float* direction);
// The wiggles' triangle wave on [0, 4).
float Particle_Wave(float u);
void Particle_InitFromType(CParticle* particle, float x, float y, int32_t type);
void Particle_UpdateColour(CParticle* particle, const CParticleType& type);

// ---- Types ----
int32_t ParticleType_Create();
void ParticleType_Destroy(int32_t index);
bool ParticleType_Exists(int32_t index);
CParticleType* ParticleType_Get(int32_t index);
void ParticleType_Clear(int32_t index);
void ParticleType_SetShape(int32_t index, int32_t shape);
void ParticleType_SetSprite(int32_t index, int32_t sprite, bool animate, bool stretch, bool random);
void ParticleType_SetSize(int32_t index, float minimum, float maximum, float increment, float wiggle);
void ParticleType_SetScale(int32_t index, float xscale, float yscale);
void ParticleType_SetLife(int32_t index, int32_t minimum, int32_t maximum);
void ParticleType_SetStep(int32_t index, int32_t number, int32_t type);
void ParticleType_SetDeath(int32_t index, int32_t number, int32_t type);
void ParticleType_SetSpeed(int32_t index, float minimum, float maximum, float increment, float wiggle);
void ParticleType_SetDirection(int32_t index, float minimum, float maximum, float increment, float wiggle);
void ParticleType_SetOrientation(int32_t index, float minimum, float maximum, float increment, float wiggle,
                                 bool relative);
void ParticleType_SetGravity(int32_t index, float amount, float direction);
void ParticleType_SetColour1(int32_t index, uint32_t colour);
void ParticleType_SetColour2(int32_t index, uint32_t colour1, uint32_t colour2);
void ParticleType_SetColour3(int32_t index, uint32_t colour1, uint32_t colour2, uint32_t colour3);
void ParticleType_SetColourMix(int32_t index, uint32_t colour1, uint32_t colour2);
void ParticleType_SetColourRGB(int32_t index, int32_t redMin, int32_t redMax, int32_t greenMin, int32_t greenMax,
                               int32_t blueMin, int32_t blueMax);
void ParticleType_SetColourHSV(int32_t index, int32_t hueMin, int32_t hueMax, int32_t saturationMin,
                               int32_t saturationMax, int32_t valueMin, int32_t valueMax);
void ParticleType_SetAlpha1(int32_t index, float alpha);
void ParticleType_SetAlpha2(int32_t index, float alpha1, float alpha2);
void ParticleType_SetAlpha3(int32_t index, float alpha1, float alpha2, float alpha3);
void ParticleType_SetBlend(int32_t index, bool additive);
void ParticleTypes_FreeAll();
int32_t ParticleType_Count();

// ---- Systems ----
int32_t ParticleSystem_Create();
void ParticleSystem_Destroy(int32_t index);
bool ParticleSystem_Exists(int32_t index);
CParticleSystem* ParticleSystem_Get(int32_t index);
void ParticleSystem_Clear(int32_t index);
void ParticleSystem_SetDrawOrder(int32_t index, bool oldToNew);
void ParticleSystem_SetDepth(int32_t index, float depth);
void ParticleSystem_SetPosition(int32_t index, float x, float y);
void ParticleSystem_SetAutoUpdate(int32_t index, bool on);
void ParticleSystem_SetAutoDraw(int32_t index, bool on);
void ParticleSystem_Update(int32_t index);
void ParticleSystem_UpdateMotion(int32_t index);
void ParticleSystem_UpdateAppearance(int32_t index);
void ParticleSystem_Draw(int32_t index);
void ParticleSystem_CreateParticles(int32_t system, float x, float y, int32_t type, int32_t count);
void ParticleSystem_CreateParticlesColour(int32_t system, float x, float y, int32_t type, uint32_t colour,
                                          int32_t count);
void ParticleSystem_ClearParticles(int32_t index);
int32_t ParticleSystem_GetParticleCount(int32_t index);
void ParticleSystems_FreeAll();
int32_t ParticleSystem_Count();

// ---- Emitters ----
int32_t ParticleEmitter_Create(int32_t system);
void ParticleEmitter_Destroy(int32_t system, int32_t emitter);
void ParticleSystem_DestroyAllEmitters(int32_t system);
bool ParticleEmitter_Exists(int32_t system, int32_t emitter);
void ParticleEmitter_Clear(int32_t system, int32_t emitter);
void ParticleEmitter_SetRegion(int32_t system, int32_t emitter, float xMin, float xMax, float yMin, float yMax,
                               int32_t shape, int32_t distribution);
void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t number);
void ParticleEmitter_Stream(int32_t system, int32_t emitter, int32_t type, int32_t number);

// ---- The room draw pass ----
float ParticleSystem_GetTopDepth();
float ParticleSystem_GetNextDepth(float depth);
void ParticleSystem_DrawAtDepth(float depth);

// ---- Lifecycle ----
void Particle_StartUp();
void Particle_CreateTextures();
void Particle_UpdateAll();
void Particle_Shutdown();
// The shape's texture (null before Particle_CreateTextures or outside 0..13).
D3DTexture* Particle_ShapeTexture(int32_t shape);
// Installs textures in place of the built-in ones (tests; null entries: none).
void Particle_SetShapeTextures(D3DTexture* const* textures);
