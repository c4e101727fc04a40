// The builtin variables: the engine state that event code reads and writes
// by fixed names. The first 84 entries of the builtin-variable table are
// per-instance (position, motion, image, path, timeline and physics-body
// state); the 123 after them are engine-wide (arguments of the running call,
// the room with its views and backgrounds, score, lives and health, input,
// time, errors and the platform). A variable's id is its position in the
// table, so the registration order below is binding.
//
// The game run state, frame timing and the current room are the frame's;
// the game's folders are the entry's. A few variables live in parts of the
// runner that come later (the draw pass, the display device, the window,
// purchases, the physics world): they are reached through the two hosts
// below, whose defaults answer for them until those parts install theirs.
#pragma once

#include <cstdint>
#include <ctime>

class CInstance;
class CPhysicsObject;
class CRoom;

constexpr int BUILTIN_VARIABLE_INSTANCE_COUNT = 84;
constexpr int BUILTIN_VARIABLE_GLOBAL_COUNT = 123;
// Ids of a few entries that others name.
constexpr int BUILTIN_VARIABLE_ARGUMENT_RELATIVE = 84;
constexpr int BUILTIN_VARIABLE_ARGUMENT = 85;
constexpr int BUILTIN_VARIABLE_ARGUMENT0 = 86;

// Empties the builtin-variable table and registers every variable in order:
// the instance variables, then the global ones. Run on each pass of the
// restart loop.
void BuiltinVariable_Init();
void BuiltinVariable_InitInstance();
void BuiltinVariable_InitGlobal();

// argument_relative: the relative option of the running action, saved,
// cleared and restored around each event's code and set by the action builtins.
// Read and written in place: every event of every instance does both.
extern bool g_RunnerArgumentRelative;

inline bool Runner_GetArgumentRelative() {
    return g_RunnerArgumentRelative;
}

inline void Runner_SetArgumentRelative(bool relative) {
    g_RunnerArgumentRelative = relative;
}

// The score-display byte: set by show_score and the caption action, recorded
// in game saves and read nowhere else.
bool Runner_GetScoreDisplay();
void Runner_SetScoreDisplay(bool show);

// What the global variables read of parts of the program that sit above
// this library or come later: the program entry's folders and paths, the
// date builtins' clock, the frame-timing figure of the draw pass, the display
// device, the mapping of the window into the room and the purchase events.
// Start-up installs a host for what exists; for the rest this one answers:
// no save area, program file or working folder (empty texts), the figure the
// frame timing stored as fps_real (0 before any frame has ended), no
// multisample levels, the mouse of device 0 in window coordinates (no views
// map it yet) and no purchase event (-1). A part that owns some of these
// derives from this class and overrides only those.
class IBuiltinVariableHost {
public:
    IBuiltinVariableHost() = default;
    virtual ~IBuiltinVariableHost() = default;
    IBuiltinVariableHost(const IBuiltinVariableHost&) = delete;
    IBuiltinVariableHost& operator=(const IBuiltinVariableHost&) = delete;

    // The save-area prefix (game_save_id), the program file's full path and
    // the game file's folder with its trailing separator (working_directory).
    virtual const char* Runner_GetSavePrefix() { return ""; }
    virtual const char* Runner_GetExePath() { return ""; }
    virtual const char* Runner_GetWorkingDirectory() { return ""; }
    // The current time broken down as the date builtins' time-zone setting says.
    virtual bool Date_GetCurrentTm(struct tm* out);
    // 1000000 over the duration of the last frame in microseconds, as
    // measured at the frame's end (the frame-timing figure of core/timing).
    virtual double Frame_FpsReal();
    // The multisample levels the display device offers, as bits.
    virtual int32_t Display_AA() { return 0; }
    // The mouse of device 0 in room coordinates.
    virtual double Window_MouseX();
    virtual double Window_MouseY();
    // The ds map id of the last purchase event; -1 before the first.
    virtual int32_t Iap_DataMap() { return -1; }
};

// The installed host; never null. Passing null restores the default one.
IBuiltinVariableHost* BuiltinVariableHost();
void BuiltinVariableHost_Install(IBuiltinVariableHost* host);

// What a physics body holds, in the body's own units: metres, radians,
// seconds, kilograms.
struct PhysicsBodyState {
    float angle;
    float x;
    float y;
    float angularVelocity;
    float linearVelocityX;
    float linearVelocityY;
    float angularDamping;
    float linearDamping;
    bool bullet;
    bool fixedRotation;
    bool active;
    bool awake;
    bool dynamic;
    bool kinematic;
    float mass;
    // About the centre of mass.
    float inertia;
    float localCentreX;
    float localCentreY;
    float worldCentreX;
    float worldCentreY;
    // Where the body was before the last physics step.
    float previousX;
    float previousY;
};

// The phy_* variables' view of an instance's body and of the collision being
// reported. The physics world installs its own; the default knows no body,
// so every phy_* variable answers false.
class IPhysicsVariables {
public:
    IPhysicsVariables() = default;
    virtual ~IPhysicsVariables() = default;
    IPhysicsVariables(const IPhysicsVariables&) = delete;
    IPhysicsVariables& operator=(const IPhysicsVariables&) = delete;

    virtual bool Body_Read(CPhysicsObject* /*body*/, PhysicsBodyState* /*out*/) { return false; }
    // Sets the angle keeping the position, and wakes the body.
    virtual void Body_SetRotation(CPhysicsObject* /*body*/, float /*radians*/) {}
    virtual void Body_SetPosition(CPhysicsObject* /*body*/, float /*x*/, float /*y*/) {}
    virtual void Body_SetAngularVelocity(CPhysicsObject* /*body*/, float /*radiansPerSecond*/) {}
    virtual void Body_SetLinearVelocity(CPhysicsObject* /*body*/, float /*vx*/, float /*vy*/) {}
    virtual void Body_SetAngularDamping(CPhysicsObject* /*body*/, float /*damping*/) {}
    virtual void Body_SetLinearDamping(CPhysicsObject* /*body*/, float /*damping*/) {}
    virtual void Body_SetBullet(CPhysicsObject* /*body*/, bool /*bullet*/) {}
    virtual void Body_SetFixedRotation(CPhysicsObject* /*body*/, bool /*fixed*/) {}
    virtual void Body_SetActive(CPhysicsObject* /*body*/, bool /*active*/) {}

    // The collision being reported for the instance in the room's world:
    // its contact point count, and point i or the normal at it in pixels;
    // false when the instance is not part of it or i names no point.
    virtual bool World_ContactPointCount(CRoom* /*room*/, CInstance* /*instance*/, int32_t* /*count*/) { return false; }
    virtual bool World_CollisionPoint(CRoom* /*room*/, CInstance* /*instance*/, int32_t /*i*/, float* /*x*/,
                                      float* /*y*/) {
        return false;
    }
    virtual bool World_CollisionNormal(CRoom* /*room*/, CInstance* /*instance*/, int32_t /*i*/, float* /*x*/,
                                       float* /*y*/) {
        return false;
    }
};

// The installed physics view; never null. Passing null restores the default.
IPhysicsVariables* PhysicsVariables();
void PhysicsVariables_Install(IPhysicsVariables* physics);
