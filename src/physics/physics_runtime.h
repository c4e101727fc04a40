// Connects the physics worlds to the runner: worlds at room load and copy,
// the motion phase, bodies of physics objects' instances and the phy_*
// variables. The program installs it before the runner starts.
#pragma once

#include <cstdint>

#include "runner/frame.h"

class CPhysicsWorld;

// The instances' world with bodies in their rooms' physics worlds.
class PhysicsInstanceWorld : public RunnerInstanceWorld {
public:
    void Physics_CreateBody(CRoom* room, CInstance* instance, const PhysicsBodyRequest& request) override;
    void Physics_DeleteBody(CInstance* instance) override;
};

// The room services' side: a checked scale (positive and finite) or no world.
CPhysicsWorld* Physics_CreateWorld(float pixelsToMetres, int32_t roomSpeed);
void Physics_SetGravity(CPhysicsWorld* world, float gx, float gy);
CPhysicsWorld* Physics_CloneWorld(CPhysicsWorld* world);
void Physics_DeleteWorld(CPhysicsWorld* world);
float Physics_WorldScale(CPhysicsWorld* world);
void Physics_StepRoom(CRoom* room, int32_t roomSpeed, bool anyPath);

// Installs the room services, the step hook, the phy_* variables' view, the
// instances' world and the builtins' registration (through the start-up
// hooks). The debug drawing primitives are installed apart
// (Physics_SetDrawHooks), by whoever links the graphics.
void Physics_Install();
