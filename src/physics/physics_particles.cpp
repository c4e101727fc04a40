/*
 * Keeps the current particle layer, starting with a do-nothing one so callers need no null check.
 */
#include "physics/physics_particles.h"

namespace {

IPhysicsParticles g_empty;
IPhysicsParticles* g_layer = &g_empty;

}  // namespace

IPhysicsParticles* PhysicsParticles() {
    return g_layer;
}

void PhysicsParticles_Install(IPhysicsParticles* layer) {
    g_layer = layer != nullptr ? layer : &g_empty;
}
