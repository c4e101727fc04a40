// What the physics builtins ask of a world's particle system. Box2D has no
// particles of its own; the particle layer that simulates them installs
// itself here. Until one is installed every world's particle system is empty:
// nothing is made, counts and values read 0 and makers answer -1.
//
// Every value is in the script's units (pixels, degrees, engine colours);
// the layer converts with the world's scale. The builtins have already
// checked the world, buffers and lists, and converted ids and flags.
#pragma once

#include <cstdint>

class CPhysicsWorld;
class IBuffer;

enum class PhysicsParticleSetting : int32_t { MaxCount, Radius, Density, Damping, GravityScale };

enum class PhysicsParticleGroupValue : int32_t {
    Mass,
    Inertia,
    CentreX,
    CentreY,
    VelocityX,
    VelocityY,
    AngularVelocity,
    X,
    Y,
    Angle,
};

class IPhysicsParticles {
public:
    IPhysicsParticles() = default;
    virtual ~IPhysicsParticles() = default;
    IPhysicsParticles(const IPhysicsParticles&) = delete;
    IPhysicsParticles& operator=(const IPhysicsParticles&) = delete;

    // The particle's index, -1 when none was made.
    virtual int32_t CreateParticle(CPhysicsWorld*, uint32_t /*flags*/, float /*x*/, float /*y*/, float /*vx*/,
                                   float /*vy*/, uint32_t /*colour*/, float /*alpha*/, int32_t /*category*/) {
        return -1;
    }
    virtual void DeleteParticle(CPhysicsWorld*, int32_t /*index*/) {}
    virtual void DeleteRegionCircle(CPhysicsWorld*, float /*x*/, float /*y*/, float /*radius*/) {}
    virtual void DeleteRegionBox(CPhysicsWorld*, float /*x*/, float /*y*/, float /*halfWidth*/, float /*halfHeight*/) {}
    // Up to 8 points, x then y, room positions.
    virtual void DeleteRegionPolygon(CPhysicsWorld*, const float* /*points*/, int32_t /*count*/) {}
    virtual void SetFlags(CPhysicsWorld*, int32_t /*index*/, uint32_t /*flags*/) {}
    // Category 0: every particle.
    virtual void SetCategoryFlags(CPhysicsWorld*, int32_t /*category*/, uint32_t /*flags*/) {}
    virtual void Draw(CPhysicsWorld*, uint32_t /*typeMask*/, int32_t /*category*/, int32_t /*sprite*/,
                      int32_t /*frame*/) {}
    virtual void DrawExt(CPhysicsWorld*, uint32_t /*typeMask*/, int32_t /*category*/, int32_t /*sprite*/,
                         int32_t /*frame*/, float /*xScale*/, float /*yScale*/, float /*angle*/, uint32_t /*colour*/,
                         float /*alpha*/) {}
    virtual int32_t Count(CPhysicsWorld*) { return 0; }
    // Particles first .. end - 1 into the buffer at its position, which is
    // left where it was.
    virtual void WriteData(CPhysicsWorld*, IBuffer*, uint32_t /*dataFlags*/, int32_t /*first*/, int32_t /*end*/) {}

    virtual void BeginGroup(CPhysicsWorld*, uint32_t /*flags*/, uint32_t /*groupFlags*/, float /*x*/, float /*y*/,
                            float /*angle*/, float /*vx*/, float /*vy*/, float /*angularVelocity*/, uint32_t /*colour*/,
                            float /*alpha*/, float /*strength*/, int32_t /*category*/) {}
    virtual void GroupCircle(CPhysicsWorld*, float /*radius*/) {}
    virtual void GroupBox(CPhysicsWorld*, float /*halfWidth*/, float /*halfHeight*/) {}
    virtual void GroupPolygon(CPhysicsWorld*) {}
    virtual void GroupAddPoint(CPhysicsWorld*, float /*x*/, float /*y*/) {}
    // The group's slot, -1 when none was made.
    virtual int32_t GroupEnd(CPhysicsWorld*) { return -1; }
    virtual void GroupJoin(CPhysicsWorld*, int32_t /*to*/, int32_t /*from*/) {}
    virtual void GroupDelete(CPhysicsWorld*, int32_t /*group*/) {}
    virtual int32_t GroupCount(CPhysicsWorld*, int32_t /*group*/) { return 0; }
    // The first particle index of the group and its count; false for an
    // empty slot.
    virtual bool GroupRange(CPhysicsWorld*, int32_t /*group*/, int32_t* /*first*/, int32_t* /*count*/) { return false; }
    virtual float GroupValue(CPhysicsWorld*, int32_t /*group*/, PhysicsParticleGroupValue) { return 0.0f; }
    virtual void SetGroupFlags(CPhysicsWorld*, int32_t /*group*/, uint32_t /*flags*/) {}
    virtual uint32_t GroupFlags(CPhysicsWorld*, int32_t /*group*/) { return 0; }

    virtual float Setting(CPhysicsWorld*, PhysicsParticleSetting) { return 0.0f; }
    virtual void SetSetting(CPhysicsWorld*, PhysicsParticleSetting, float /*value*/) {}

    // One step of dt seconds, run after each Box2D step of the world.
    virtual void Step(CPhysicsWorld*, float /*dt*/) {}

    // The world is being destroyed: its groups and particles go.
    virtual void WorldDestroyed(CPhysicsWorld*) {}
};

// The installed layer; never null. Passing null restores the empty one.
IPhysicsParticles* PhysicsParticles();
void PhysicsParticles_Install(IPhysicsParticles* layer);
