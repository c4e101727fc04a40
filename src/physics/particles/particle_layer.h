// The particle layer behind the physics builtins: one particle system per
// physics world, its group slot table and group definition, the particle
// data written into buffers, and particles drawn as sprite quads.
//
// Physics sits beside graphics, not above it: the sprite frames, textures
// and vertex batch that drawing needs arrive through a hook table that the
// program fills at start-up. Without it nothing is drawn.
#pragma once

#include <cstdint>

#include "physics/physics_particles.h"

class CPhysicsParticleSystem;

// One sprite frame's texture-page entry and the sprite's origin.
struct PhysicsParticleFrame {
    int32_t xOrigin = 0, yOrigin = 0;
    int32_t sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;
    int32_t targetX = 0, targetY = 0, targetWidth = 0, targetHeight = 0;
    int32_t texture = -1;
};

// The batch's textured vertex: position, ARGB colour, texture coordinates.
struct PhysicsParticleVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(PhysicsParticleVertex) == 24);

struct PhysicsParticleDrawHooks {
    // False when the sprite does not exist, has no texture-page entries or
    // no such frame.
    bool (*spriteFrame)(int32_t sprite, int32_t frame, PhysicsParticleFrame* out) = nullptr;
    // The texture's reciprocal width and height; false when it does not exist.
    bool (*texture)(int32_t texture, float* inverseWidth, float* inverseHeight) = nullptr;
    // Room for count vertices of a triangle list on the texture; null for none.
    PhysicsParticleVertex* (*allocVertices)(int32_t texture, int32_t count) = nullptr;
    // The current 2-D drawing depth.
    float (*depth)() = nullptr;
};

// Installs the hooks; returns the previous set.
PhysicsParticleDrawHooks PhysicsParticles_SetDrawHooks(const PhysicsParticleDrawHooks& hooks);

// The layer that Physics_Install puts behind the builtins.
IPhysicsParticles* PhysicsParticles_Layer();

// The world's particle system (made on first use); for tests and tools.
CPhysicsParticleSystem* PhysicsParticles_System(CPhysicsWorld* world);

// Colour byte from a script's alpha: alpha x 255 through the engine's
// real-to-integer conversion (out of range gives its minimum), low 8 bits.
uint8_t PhysicsParticles_AlphaByte(double alpha);
