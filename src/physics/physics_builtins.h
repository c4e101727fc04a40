// The physics_* builtins: world settings, fixture definitions and binding,
// forces on the calling instance's body, joints and the particle system, all
// on the current room's world.
#pragma once

#include <cstdint>

class CInstance;

// Registers the 98 builtins in their fixed order (their indices follow it).
void Physics_RegisterFunctions();

// Whether any fixture of self's body, standing at (x, y) metres with angle
// radians, overlaps a fixture of the target's body where it stands.
bool Physics_TestOverlapInstance(CInstance* self, CInstance* target, float x, float y, float angle);

// The messages that several builtins share.
extern const char* const kPhysicsNoRoom;
extern const char* const kPhysicsNoWorld;
extern const char* const kPhysicsNoFixture;
extern const char* const kPhysicsNoBody;
