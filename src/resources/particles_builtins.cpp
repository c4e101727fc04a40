/*
 * Exposes the particle engine and the effects to scripts and hooks the engine into the runner. A
 * script call reaches a small routine that converts its arguments with the one-letter readers,
 * passes them to one engine function and, for creation, existence and count calls, writes a real
 * as the result. The routines keep no state of their own: objects live in the engine, and scripts
 * hold only their indices. A table binds script names to routines. Particle_InstallHooks must run
 * before the runner uses its startup hooks, because the table is registered through one of them.
 */
#include "resources/particles_builtins.h"

#include <cmath>
#include <cstdint>

#include "builtins/builtin_table.h"
#include "graphics/room_draw.h"
#include "resources/effects.h"
#include "resources/particles.h"
#include "runner/frame_hooks.h"
#include "runner/startup.h"

namespace {

// Arguments are read as the real the value holds, with no check of its kind;
// the integer and boolean kinds that bytecode pushes are the numbers they hold.
double Arg(RValue* args, int index) {
    // The index is not checked against the number of arguments, so a routine may only read
    // positions below the argCount in its table entry.
    const RValue& value = args[index];
    switch (value.Kind()) {
        case VALUE_INT32:
            return value.v32;
        case VALUE_INT64:
            // A double holds integers exactly only up to 2^53 in magnitude; larger 64-bit values
            // are rounded here.
            return static_cast<double>(value.v64);
        // Any nonzero number becomes exactly 1.0, so a bool reads the same through I, F and B.
        case VALUE_BOOL:
            // A bool holds its number as a real, like a real does.
            return value.val != 0.0 ? 1.0 : 0.0;
        default:
            return value.val;
    }
}

// Rounded to nearest, halves to even; what no integer holds reads as the
// integer's minimum.
int32_t I(RValue* args, int index) {
    // Under the default rounding mode 2.5 gives 2 and 3.5 gives 4. Rounding comes before the range
    // test, so 2147483647.4 still fits while 2147483647.5 becomes 2147483648 and does not.
    const double r = std::nearbyint(Arg(args, index));
    // The test is written as a negation so that NaN, which fails both comparisons, also takes this
    // exit. Without it the cast below would be undefined for NaN and out-of-range values. Used as
    // an id, the result is negative and so matches no slot.
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return INT32_MIN;
    return static_cast<int32_t>(r);
}

// Colours pass through the signed reader: 16777215 arrives as 0xFFFFFF and -1 as 0xFFFFFFFF, but
// 4294967295 is above the signed range and arrives as 0x80000000.
uint32_t C(RValue* args, int index) {
    return static_cast<uint32_t>(I(args, index));
}

// Narrowing to float keeps 24 significant bits, so whole numbers above 16777216 may be rounded:
// 16777217 becomes 16777216.
float F(RValue* args, int index) {
    return static_cast<float>(Arg(args, index));
}

// The threshold is one half, not nonzero: 0.5 is true, while 0.4, -1 and NaN are false.
bool B(RValue* args, int index) {
    return Arg(args, index) >= 0.5;
}

// Only routines that return something call this; the others leave result as the caller set it.
void Real(RValue& result, double value) {
    RValue_SetReal(&result, value);
}

// Pastes the name onto the F_Particle prefix, so TypeCreate defines F_ParticleTypeCreate and
// ParticlesCreate defines F_ParticleParticlesCreate. The table below must use the pasted names.
// The bodies rely on the parameters args and result.
#define PARTICLE_BUILTIN(name) BUILTIN_ROUTINE(F_Particle##name)

PARTICLE_BUILTIN(TypeCreate) {
    Real(result, ParticleType_Create());
}
PARTICLE_BUILTIN(TypeDestroy) {
    ParticleType_Destroy(I(args, 0));
}
// The answer is a real 1 or 0, not a value of the bool kind.
PARTICLE_BUILTIN(TypeExists) {
    Real(result, ParticleType_Exists(I(args, 0)) ? 1.0 : 0.0);
}
PARTICLE_BUILTIN(TypeClear) {
    ParticleType_Clear(I(args, 0));
}
PARTICLE_BUILTIN(TypeShape) {
    ParticleType_SetShape(I(args, 0), I(args, 1));
}
PARTICLE_BUILTIN(TypeSprite) {
    ParticleType_SetSprite(I(args, 0), I(args, 1), B(args, 2), B(args, 3), B(args, 4));
}
// After the id come minimum, maximum, increment and wiggle, the order that speed, direction and
// orientation share.
PARTICLE_BUILTIN(TypeSize) {
    ParticleType_SetSize(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}
PARTICLE_BUILTIN(TypeScale) {
    ParticleType_SetScale(I(args, 0), F(args, 1), F(args, 2));
}
PARTICLE_BUILTIN(TypeLife) {
    ParticleType_SetLife(I(args, 0), I(args, 1), I(args, 2));
}
// The number comes before the type, here and for death, although CParticleType declares the type
// first.
PARTICLE_BUILTIN(TypeStep) {
    ParticleType_SetStep(I(args, 0), I(args, 1), I(args, 2));
}
PARTICLE_BUILTIN(TypeDeath) {
    ParticleType_SetDeath(I(args, 0), I(args, 1), I(args, 2));
}
PARTICLE_BUILTIN(TypeSpeed) {
    ParticleType_SetSpeed(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}
PARTICLE_BUILTIN(TypeDirection) {
    ParticleType_SetDirection(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}
PARTICLE_BUILTIN(TypeOrientation) {
    ParticleType_SetOrientation(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), B(args, 5));
}
PARTICLE_BUILTIN(TypeGravity) {
    ParticleType_SetGravity(I(args, 0), F(args, 1), F(args, 2));
}
PARTICLE_BUILTIN(TypeColourMix) {
    ParticleType_SetColourMix(I(args, 0), C(args, 1), C(args, 2));
}
PARTICLE_BUILTIN(TypeColourRGB) {
    ParticleType_SetColourRGB(I(args, 0), I(args, 1), I(args, 2), I(args, 3), I(args, 4), I(args, 5), I(args, 6));
}
PARTICLE_BUILTIN(TypeColourHSV) {
    ParticleType_SetColourHSV(I(args, 0), I(args, 1), I(args, 2), I(args, 3), I(args, 4), I(args, 5), I(args, 6));
}
PARTICLE_BUILTIN(TypeColour1) {
    ParticleType_SetColour1(I(args, 0), C(args, 1));
}
PARTICLE_BUILTIN(TypeColour2) {
    ParticleType_SetColour2(I(args, 0), C(args, 1), C(args, 2));
}
PARTICLE_BUILTIN(TypeColour3) {
    ParticleType_SetColour3(I(args, 0), C(args, 1), C(args, 2), C(args, 3));
}
PARTICLE_BUILTIN(TypeAlpha1) {
    ParticleType_SetAlpha1(I(args, 0), F(args, 1));
}
PARTICLE_BUILTIN(TypeAlpha2) {
    ParticleType_SetAlpha2(I(args, 0), F(args, 1), F(args, 2));
}
PARTICLE_BUILTIN(TypeAlpha3) {
    ParticleType_SetAlpha3(I(args, 0), F(args, 1), F(args, 2), F(args, 3));
}
PARTICLE_BUILTIN(TypeBlend) {
    ParticleType_SetBlend(I(args, 0), B(args, 1));
}
PARTICLE_BUILTIN(SystemCreate) {
    Real(result, ParticleSystem_Create());
}
PARTICLE_BUILTIN(SystemDestroy) {
    ParticleSystem_Destroy(I(args, 0));
}
PARTICLE_BUILTIN(SystemExists) {
    Real(result, ParticleSystem_Exists(I(args, 0)) ? 1.0 : 0.0);
}
PARTICLE_BUILTIN(SystemClear) {
    ParticleSystem_Clear(I(args, 0));
}
// True means oldest to newest, which is also the order in which a system stores its particles.
PARTICLE_BUILTIN(SystemDrawOrder) {
    ParticleSystem_SetDrawOrder(I(args, 0), B(args, 1));
}
PARTICLE_BUILTIN(SystemDepth) {
    ParticleSystem_SetDepth(I(args, 0), F(args, 1));
}
PARTICLE_BUILTIN(SystemPosition) {
    ParticleSystem_SetPosition(I(args, 0), F(args, 1), F(args, 2));
}
PARTICLE_BUILTIN(SystemAutomaticUpdate) {
    ParticleSystem_SetAutoUpdate(I(args, 0), B(args, 1));
}
PARTICLE_BUILTIN(SystemAutomaticDraw) {
    ParticleSystem_SetAutoDraw(I(args, 0), B(args, 1));
}
PARTICLE_BUILTIN(SystemUpdate) {
    ParticleSystem_Update(I(args, 0));
}
PARTICLE_BUILTIN(SystemDrawit) {
    ParticleSystem_Draw(I(args, 0));
}
PARTICLE_BUILTIN(ParticlesCreate) {
    ParticleSystem_CreateParticles(I(args, 0), F(args, 1), F(args, 2), I(args, 3), I(args, 4));
}
// The colour sits before the count, so argument 4 is a colour here but the count in
// ParticlesCreate.
PARTICLE_BUILTIN(ParticlesCreateColour) {
    ParticleSystem_CreateParticlesColour(I(args, 0), F(args, 1), F(args, 2), I(args, 3), C(args, 4), I(args, 5));
}
PARTICLE_BUILTIN(ParticlesClear) {
    ParticleSystem_ClearParticles(I(args, 0));
}
PARTICLE_BUILTIN(ParticlesCount) {
    Real(result, ParticleSystem_GetParticleCount(I(args, 0)));
}
// Emitters are held per system, so the returned index means something only together with the
// system id; the other emitter routines take both, except EmitterDestroyAll, which needs only the
// system.
PARTICLE_BUILTIN(EmitterCreate) {
    Real(result, ParticleEmitter_Create(I(args, 0)));
}
PARTICLE_BUILTIN(EmitterDestroy) {
    ParticleEmitter_Destroy(I(args, 0), I(args, 1));
}
PARTICLE_BUILTIN(EmitterDestroyAll) {
    ParticleSystem_DestroyAllEmitters(I(args, 0));
}
PARTICLE_BUILTIN(EmitterExists) {
    Real(result, ParticleEmitter_Exists(I(args, 0), I(args, 1)) ? 1.0 : 0.0);
}
PARTICLE_BUILTIN(EmitterClear) {
    ParticleEmitter_Clear(I(args, 0), I(args, 1));
}
// The bounds go as xMin, xMax, yMin, yMax, not as two corners. Shape precedes distribution; both
// are integers matching the PS_SHAPE and PS_DISTR constants.
PARTICLE_BUILTIN(EmitterRegion) {
    ParticleEmitter_SetRegion(I(args, 0), I(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), I(args, 6),
                              I(args, 7));
}
PARTICLE_BUILTIN(EmitterBurst) {
    ParticleEmitter_Burst(I(args, 0), I(args, 1), I(args, 2), I(args, 3));
}
PARTICLE_BUILTIN(EmitterStream) {
    ParticleEmitter_Stream(I(args, 0), I(args, 1), I(args, 2), I(args, 3));
}
// Differs from EffectCreateAbove only in the leading flag, where true selects below.
PARTICLE_BUILTIN(EffectCreateBelow) {
    Effect_Create(true, I(args, 0), F(args, 1), F(args, 2), I(args, 3), C(args, 4));
}
PARTICLE_BUILTIN(EffectCreateAbove) {
    Effect_Create(false, I(args, 0), F(args, 1), F(args, 2), I(args, 3), C(args, 4));
}
PARTICLE_BUILTIN(EffectClear) {
    Effect_Clear();
}

// One script name bound to a routine. Several names may share a routine, as the color and colour
// spellings do.
struct Entry {
    const char* name;
    TRoutine routine;
    // One more than the highest argument position the routine reads: part_emitter_region has 8 and
    // reads up to args[7].
    int argCount;
};

// The registration order fixes the builtin indices.
const Entry kParticleFunctions[] = {
    {"part_type_create", F_ParticleTypeCreate, 0},
    {"part_type_destroy", F_ParticleTypeDestroy, 1},
    {"part_type_exists", F_ParticleTypeExists, 1},
    {"part_type_clear", F_ParticleTypeClear, 1},
    {"part_type_shape", F_ParticleTypeShape, 2},
    {"part_type_sprite", F_ParticleTypeSprite, 5},
    {"part_type_size", F_ParticleTypeSize, 5},
    {"part_type_scale", F_ParticleTypeScale, 3},
    {"part_type_life", F_ParticleTypeLife, 3},
    {"part_type_step", F_ParticleTypeStep, 3},
    {"part_type_death", F_ParticleTypeDeath, 3},
    {"part_type_speed", F_ParticleTypeSpeed, 5},
    {"part_type_direction", F_ParticleTypeDirection, 5},
    {"part_type_orientation", F_ParticleTypeOrientation, 6},
    {"part_type_gravity", F_ParticleTypeGravity, 3},
    {"part_type_color_mix", F_ParticleTypeColourMix, 3},
    {"part_type_colour_mix", F_ParticleTypeColourMix, 3},
    {"part_type_color_rgb", F_ParticleTypeColourRGB, 7},
    {"part_type_colour_rgb", F_ParticleTypeColourRGB, 7},
    {"part_type_color_hsv", F_ParticleTypeColourHSV, 7},
    {"part_type_colour_hsv", F_ParticleTypeColourHSV, 7},
    {"part_type_color1", F_ParticleTypeColour1, 2},
    {"part_type_colour1", F_ParticleTypeColour1, 2},
    {"part_type_color2", F_ParticleTypeColour2, 3},
    {"part_type_colour2", F_ParticleTypeColour2, 3},
    {"part_type_color3", F_ParticleTypeColour3, 4},
    {"part_type_color", F_ParticleTypeColour3, 4},
    {"part_type_colour3", F_ParticleTypeColour3, 4},
    {"part_type_colour", F_ParticleTypeColour3, 4},
    {"part_type_alpha1", F_ParticleTypeAlpha1, 2},
    {"part_type_alpha2", F_ParticleTypeAlpha2, 3},
    {"part_type_alpha3", F_ParticleTypeAlpha3, 4},
    {"part_type_alpha", F_ParticleTypeAlpha3, 4},
    {"part_type_blend", F_ParticleTypeBlend, 2},
    {"part_system_create", F_ParticleSystemCreate, 0},
    {"part_system_destroy", F_ParticleSystemDestroy, 1},
    {"part_system_exists", F_ParticleSystemExists, 1},
    {"part_system_clear", F_ParticleSystemClear, 1},
    {"part_system_draw_order", F_ParticleSystemDrawOrder, 2},
    {"part_system_depth", F_ParticleSystemDepth, 2},
    {"part_system_position", F_ParticleSystemPosition, 3},
    {"part_system_automatic_update", F_ParticleSystemAutomaticUpdate, 2},
    {"part_system_automatic_draw", F_ParticleSystemAutomaticDraw, 2},
    {"part_system_update", F_ParticleSystemUpdate, 1},
    {"part_system_drawit", F_ParticleSystemDrawit, 1},
    {"part_particles_create", F_ParticleParticlesCreate, 5},
    {"part_particles_create_color", F_ParticleParticlesCreateColour, 6},
    {"part_particles_create_colour", F_ParticleParticlesCreateColour, 6},
    {"part_particles_clear", F_ParticleParticlesClear, 1},
    {"part_particles_count", F_ParticleParticlesCount, 1},
    {"part_emitter_create", F_ParticleEmitterCreate, 1},
    {"part_emitter_destroy", F_ParticleEmitterDestroy, 2},
    {"part_emitter_destroy_all", F_ParticleEmitterDestroyAll, 1},
    {"part_emitter_exists", F_ParticleEmitterExists, 2},
    {"part_emitter_clear", F_ParticleEmitterClear, 2},
    {"part_emitter_region", F_ParticleEmitterRegion, 8},
    {"part_emitter_burst", F_ParticleEmitterBurst, 4},
    {"part_emitter_stream", F_ParticleEmitterStream, 4},
    {"effect_create_below", F_ParticleEffectCreateBelow, 5},
    {"effect_create_above", F_ParticleEffectCreateAbove, 5},
    {"effect_clear", F_ParticleEffectClear, 0},
};
// Stops the build when an entry is added or dropped without changing this number. It cannot notice
// two entries swapped, which would still shift their indices.
static_assert(sizeof(kParticleFunctions) / sizeof(kParticleFunctions[0]) == 61);

}  // namespace

void Particle_RegisterFunctions() {
    for (const Entry& entry : kParticleFunctions)
        Builtin_Register(entry.name, entry.routine, entry.argCount, true);
}

// Each group of hooks is read, changed and written back, so that hooks set by other code survive;
// assigning a fresh struct would drop them.
void Particle_InstallHooks() {
    RunnerStartupHooks startup = Runner_StartupHooks();
    startup.initParticles = Particle_StartUp;
    startup.createParticleTextures = Particle_CreateTextures;
    // Registration is only handed over here; the script names exist once the runner calls this
    // hook.
    startup.registerParticle = Particle_RegisterFunctions;
    startup.freeParticles = Particle_Shutdown;
    Runner_SetStartupHooks(startup);

    // The local is a copy, so nothing takes effect until Run_SetHooks.
    FrameHooks frame = Run_Hooks();
    frame.updateParticles = Particle_UpdateAll;
    frame.clearEffects = Effect_Clear;
    Run_SetHooks(frame);

    // Relies on the setter returning the set it replaces: installing an empty set fetches the
    // current one, which is put back with the particle entries filled in. Between the two calls
    // the empty set is in force, so nothing may draw in between.
    DrawResourceServices draw = Draw_SetResourceServices(DrawResourceServices());
    draw.particleTopDepth = ParticleSystem_GetTopDepth;
    draw.particleNextDepth = ParticleSystem_GetNextDepth;
    draw.particleDrawAtDepth = ParticleSystem_DrawAtDepth;
    Draw_SetResourceServices(draw);
}
