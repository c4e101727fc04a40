// The action family of builtins: the 136 action_* wrappers that games built
// from drag-and-drop actions call. Each wraps an engine operation another
// builtin also uses, adding the relative flag (positions and amounts add to
// the instance's current values), the score, lives and health actions with
// their events, and a particle facility of numbered type and emitter slots.
//
// The family calls the runner's instance, motion, room, event and save
// commands directly. What lives in the libraries above the runner (dialogs,
// the highscore table, drawing, sound, particles) is reached through
// ActionOperations, which the composition root fills: a null member makes the
// action do nothing.
#pragma once

#include <cstdint>

#include "script/builtin_registry.h"
#include "script/rvalue.h"

class CInstance;

constexpr int ACTION_BUILTIN_COUNT = 136;
constexpr int ACTION_PARTICLE_SLOTS = 16;

struct ActionBuiltinEntry {
    const char* name;
    TRoutine routine;
    int argCount;
};
// In registration order, which fixes the indices.
extern const ActionBuiltinEntry Action_Builtins[ACTION_BUILTIN_COUNT];

// Empties the action particle system and slots, then registers the names.
void Action_RegisterFunctions();

// Every operation the actions reach outside this library. Each may be null.
struct ActionOperations {
    // ---- Dialogs and the highscore table ----
    int (*showMessage)(const char* text) = nullptr;
    // True for Yes.
    bool (*showQuestion)(const char* caption, const char* text) = nullptr;
    void (*scoreClear)() = nullptr;
    void (*drawHighscore)(int32_t x1, int32_t y1, int32_t x2, int32_t y2) = nullptr;

    // ---- Particles ----
    int32_t (*partSystemCreate)() = nullptr;
    void (*partSystemDestroy)(int32_t system) = nullptr;
    void (*partSystemClear)(int32_t system) = nullptr;
    void (*partSystemDepth)(int32_t system, double depth) = nullptr;
    void (*partParticlesClear)(int32_t system) = nullptr;
    int32_t (*partTypeCreate)() = nullptr;
    void (*partTypeShape)(int32_t type, int32_t shape) = nullptr;
    void (*partTypeSprite)(int32_t type, int32_t sprite, bool animate, bool stretch, bool random) = nullptr;
    void (*partTypeSize)(int32_t type, double minimum, double maximum, double increment, double wiggle) = nullptr;
    void (*partTypeColour2)(int32_t type, uint32_t colour1, uint32_t colour2) = nullptr;
    void (*partTypeColourMix)(int32_t type, uint32_t colour1, uint32_t colour2) = nullptr;
    void (*partTypeAlpha2)(int32_t type, double alpha1, double alpha2) = nullptr;
    void (*partTypeLife)(int32_t type, int32_t minimum, int32_t maximum) = nullptr;
    void (*partTypeSpeed)(int32_t type, double minimum, double maximum, double increment, double wiggle) = nullptr;
    void (*partTypeDirection)(int32_t type, double minimum, double maximum, double increment, double wiggle) = nullptr;
    void (*partTypeGravity)(int32_t type, double amount, double direction) = nullptr;
    void (*partTypeStep)(int32_t type, int32_t number, int32_t stepType) = nullptr;
    void (*partTypeDeath)(int32_t type, int32_t number, int32_t deathType) = nullptr;
    int32_t (*partEmitterCreate)(int32_t system) = nullptr;
    void (*partEmitterDestroy)(int32_t system, int32_t emitter) = nullptr;
    void (*partEmitterRegion)(int32_t system, int32_t emitter, double xmin, double xmax, double ymin, double ymax,
                              int32_t shape, int32_t distribution) = nullptr;
    void (*partEmitterBurst)(int32_t system, int32_t emitter, int32_t type, int32_t number) = nullptr;
    void (*partEmitterStream)(int32_t system, int32_t emitter, int32_t type, int32_t number) = nullptr;

    // ---- Effects ----
    void (*effectCreate)(bool below, int32_t kind, double x, double y, int32_t size, uint32_t colour) = nullptr;

    // ---- Sound: the newer audio layer ----
    void (*audioPlaySound)(int32_t sound, double priority, bool loop) = nullptr;
    void (*audioStopSound)(int32_t sound) = nullptr;
    bool (*audioIsPlaying)(int32_t sound) = nullptr;
    // ---- Sound: the older layer, by sound record ----
    bool (*soundExists)(int32_t sound) = nullptr;
    void (*soundPlay)(int32_t sound, bool loop) = nullptr;
    void (*soundStop)(int32_t sound) = nullptr;
    bool (*soundIsPlaying)(int32_t sound) = nullptr;
    // Replaces the sound from a file with its own kind and preload flag.
    bool (*soundReplace)(int32_t sound, const char* path) = nullptr;

    // ---- CD ----
    void (*cdPlay)(int32_t first, int32_t last) = nullptr;
    void (*cdStop)() = nullptr;
    void (*cdPause)() = nullptr;
    void (*cdResume)() = nullptr;
    bool (*cdPresent)() = nullptr;
    bool (*cdPlaying)() = nullptr;

    // ---- Sprites and backgrounds ----
    bool (*spriteExists)(int32_t sprite) = nullptr;
    int32_t (*spriteWidth)(int32_t sprite) = nullptr;
    void (*spriteDrawExt)(int32_t sprite, int32_t subimage, float x, float y, float xscale, float yscale, float angle,
                          uint32_t colour, float alpha) = nullptr;
    // Replaces the frames from a file with the sprite's own flags and origin.
    bool (*spriteReplace)(int32_t sprite, const char* path, int32_t frames) = nullptr;
    bool (*backgroundExists)(int32_t background) = nullptr;
    void (*backgroundDrawTiled)(int32_t background, float x, float y, float xscale, float yscale, bool htiled,
                                bool vtiled, int32_t roomWidth, int32_t roomHeight, uint32_t colour,
                                float alpha) = nullptr;
    bool (*backgroundReplace)(int32_t background, const char* path) = nullptr;

    // ---- Text and primitives ----
    void (*textDraw)(float x, float y, const char* text, int32_t separation, int32_t width) = nullptr;
    void (*textDrawTransformed)(float x, float y, const char* text, float xscale, float yscale, float angle) = nullptr;
    void (*setFont)(int32_t font) = nullptr;
    void (*setHAlign)(int32_t align) = nullptr;
    void (*setColour)(uint32_t colour) = nullptr;
    void (*drawRectangle)(float x1, float y1, float x2, float y2, bool outline) = nullptr;
    void (*drawRectangleColour)(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                                uint32_t c4, bool outline) = nullptr;
    void (*drawEllipse)(float x1, float y1, float x2, float y2, bool outline) = nullptr;
    void (*drawEllipseColour)(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge,
                              bool outline) = nullptr;
    void (*drawLine)(float x1, float y1, float x2, float y2) = nullptr;
    void (*drawArrow)(float x1, float y1, float x2, float y2, float size) = nullptr;
    void (*drawHealthbar)(float x1, float y1, float x2, float y2, double amount, uint32_t back, uint32_t minimum,
                          uint32_t middle, uint32_t maximum, int32_t direction, bool showBack,
                          bool showBorder) = nullptr;

    // ---- The frame and the window ----
    void (*drawRoom)() = nullptr;
    void (*startFrame)() = nullptr;
    void (*endFrame)() = nullptr;
    void (*windowSetFullScreen)(bool full) = nullptr;
    bool (*windowGetFullScreen)() = nullptr;
    void (*windowSetCursor)(int32_t cursor) = nullptr;
    bool (*shellExecute)(const char* file, const char* parameters, const char* folder) = nullptr;
    // The sleep of action_sleep, in microseconds.
    void (*sleep)(int64_t microseconds) = nullptr;
};
// Installs the table; returns the previous one.
ActionOperations Action_SetOperations(const ActionOperations& operations);
const ActionOperations& Action_Operations();

// Fills the table's entries the runner can fill itself (the desktop opener,
// the sleep) and sets the start-up's registration hook. The executable calls
// it before Runner_Main.
void Action_Install();

// The action state: the relative flag, the particle system and its slots.
bool Action_GetRelative();
int32_t Action_ParticleSystem();
int32_t Action_ParticleTypeSlot(int slot);
int32_t Action_EmitterSlot(int slot);

// Compares two values the way action_if_variable does: 1 or 0 for the
// comparison (1 <, 2 >, 3 <=, 4 >=, otherwise ==); values of different kinds
// report "Cannot compare arguments." and give 0.
bool Action_CompareValues(const RValue* a, const RValue* b, int32_t comparison);

// The health bar's colours by index: the back colour (0 when there is none)
// and the minimum, middle and maximum colours.
uint32_t Action_HealthBackColour(int32_t index);
void Action_HealthBarColours(int32_t index, uint32_t* minimum, uint32_t* middle, uint32_t* maximum);
