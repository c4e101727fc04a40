/*
 * Implements the game-callable action_* functions: small routines that read their arguments,
 * adjust self or the run state, or pass the work on to the Command_ functions and to a replaceable
 * table of subsystem operations. Action_Install hooks Action_RegisterFunctions into start-up, and
 * that call empties the particle slots and registers the table of names. A relative flag set by
 * one action stays in force for the actions after it, and the Rel helpers consult it to add a
 * value to the current one or to replace it. Question actions leave 1.0 or 0.0 in result, except
 * the plain one that copies its argument. A null operation makes its part of an action do nothing,
 * so the actions also run with no graphics, sound or particles installed.
 */
#include "runner/function_action.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "builtins/builtin_table.h"
#include "core/load_save.h"
#include "core/memory_manager.h"
#include "core/random.h"
#include "core/text_util.h"
#include "core/timing.h"
#include "runner/builtin_variables.h"
#include "runner/collision_queries.h"
#include "runner/commands.h"
#include "runner/event.h"
#include "runner/frame.h"
#include "runner/function_game.h"
#include "runner/game_options.h"
#include "runner/input.h"
#include "runner/instance.h"
#include "runner/motion_planning.h"
#include "runner/object.h"
#include "runner/object_table.h"
#include "runner/room.h"
#include "runner/sprite_queries.h"
#include "runner/startup.h"
#include "script/runner_hooks.h"
#include "script/script.h"
#include "script/value_getters.h"
#include "script/value_text.h"
#include "script/vm_error.h"

namespace {

// Function pointers into drawing, sound, particles, the window and so on. An entry may be null, so
// test it before a call; Action_Install fills in only the opener and the sleep.
ActionOperations g_ops;
// Sticky between calls: it keeps its value until the next action_set_relative, so a routine that
// honours it depends on an action that ran earlier.
bool g_relative = false;
// The one particle system shared by the particle actions; -1 while there is none, and EnsureSystem
// makes it on demand.
int32_t g_system = -1;
// Particle type ids by slot number, -1 for an empty slot. Static storage starts as zeros, which
// would read as id 0, so EmptySlots has to run before a particle action does;
// Action_RegisterFunctions sees to that.
int32_t g_types[ACTION_PARTICLE_SLOTS];
// Emitter ids by slot number, with the same -1 rule. They are used together with g_system, to
// which the emitters belong.
int32_t g_emitters[ACTION_PARTICLE_SLOTS];

// Sub-events of EVENT_OTHER, performed when lives or health drop from above zero to zero or less.
constexpr int kEventNoMoreLives = 6;
constexpr int kEventNoMoreHealth = 9;
constexpr int kMoveRandomAttempts = 99;
// Upper limit of one action_sleep call, three seconds.
constexpr double kMaxSleepMicroseconds = 3000000.0;
constexpr uint32_t kWhite = 0xFFFFFF;

// Callers return by themselves after a report; nothing here unwinds the action.
void Report(const char* message) {
    VM_ReportError(message, false);
}

// ---- Relative adds ----

float RelF(float current, float amount) {
    // The sum is made in double and narrowed once, so the addition itself is not rounded to float
    // first. Current 2 and amount 3 give 5 when relative and 3 when not.
    return g_relative ? Instance_ToFloat(static_cast<double>(current) + amount) : amount;
}

// Adds through unsigned, where overflow is defined to wrap; a signed overflow would be undefined
// behaviour. 2147483647 + 1 becomes -2147483648.
int32_t AddWrap(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The integer form of RelF, used for the score and the lives.
int32_t RelI(int32_t current, int32_t amount) {
    return g_relative ? AddWrap(current, amount) : amount;
}

// A position given to an action: self's added when relative.
float RelX(CInstance* self, float x) {
    // Without a self there is nothing to be relative to, so the position is then taken as absolute
    // even when the flag is set.
    return g_relative && self != nullptr ? Instance_ToFloat(static_cast<double>(self->m_x) + x) : x;
}
float RelY(CInstance* self, float y) {
    return g_relative && self != nullptr ? Instance_ToFloat(static_cast<double>(self->m_y) + y) : y;
}

// The display text of a value, with '#' turned into line breaks when asked.
class DisplayText {
public:
    // Builds the text in one growing buffer. The '#' conversion comes last and works on the whole
    // buffer, so a '#' inside the value's own text is converted as well. A null value adds nothing
    // and shows as empty text.
    DisplayText(RValue* value, bool hashNewlines) {
        int32_t capacity = 0;
        char* cursor = nullptr;
        Text_Append(&cursor, &m_text, &capacity, "");
        if (value != nullptr) RValue_AppendText(&cursor, &m_text, &capacity, value);
        if (hashNewlines) Text_ConvertHashNewlines(m_text);
    }
    // The object owns its buffer. Copying is deleted below because two owners would free the same
    // text twice.
    ~DisplayText() { MemoryManager_Free(m_text); }
    DisplayText(const DisplayText&) = delete;
    DisplayText& operator=(const DisplayText&) = delete;
    // Valid only as long as the DisplayText lives, and never null, so it can go straight to a draw
    // or message call.
    const char* Get() const { return m_text != nullptr ? m_text : ""; }

private:
    char* m_text = nullptr;
};

// Operation 1 is less, 2 is greater, and every other number, 0 and unknown ones included, is
// equality. Action_CompareValues knows more codes: 3 and 4 are orderings there but mean equality
// here. A NaN on either side answers false.
bool Compare(double current, double value, int32_t operation) {
    if (operation == 1) return current < value;
    if (operation == 2) return current > value;
    return current == value;
}

// Answers are stored as the reals 1.0 and 0.0, not as a boolean kind.
void SetBool(RValue& result, bool value) {
    RValue_SetReal(&result, value ? 1.0 : 0.0);
}

// ---- Particles ----

bool ValidSlot(int32_t slot) {
    return slot >= 0 && slot < ACTION_PARTICLE_SLOTS;
}

// Leaves g_system at -1 when no create operation is installed, so callers cannot take a valid
// system for granted afterwards.
void EnsureSystem() {
    if (g_system < 0 && g_ops.partSystemCreate != nullptr) g_system = g_ops.partSystemCreate();
}

// Empty is -1 and not 0, because the tests elsewhere take 0 and up as a real id. Only the stored
// ids are reset.
void EmptySlots() {
    for (int i = 0; i < ACTION_PARTICLE_SLOTS; ++i) {
        g_types[i] = -1;
        g_emitters[i] = -1;
    }
}

// The type of a slot, made on first use; -1 for a slot out of range.
int32_t TypeSlot(int32_t slot) {
    // The system is made even when the slot turns out to be invalid. The result is also -1 when
    // the slot is valid but no create operation is installed, so callers test for a negative type
    // and not for the slot.
    EnsureSystem();
    if (!ValidSlot(slot)) return -1;
    if (g_types[slot] < 0 && g_ops.partTypeCreate != nullptr) g_types[slot] = g_ops.partTypeCreate();
    return g_types[slot];
}

// ---- Creating ----

CInstance* CreateObject(CInstance* self, int32_t object, float x, float y, bool motion, float speed, float direction) {
    // Shared by the fixed, moving and random create actions. The position honours the relative
    // flag; speed and direction are used as given. It returns null when the object does not exist,
    // which is reported, or when there is no current room, which is not.
    if (!Object_Exists(object)) {
        Report(Command_MessageWithNumber("Creating instance for non-existing object: ", object));
        return nullptr;
    }
    CRoom* room = Room_Current();
    if (room == nullptr) return nullptr;
    CInstance* instance = room->CreateInstance(RelX(self, x), RelY(self, y), object);
    // The motion is set before the create event, so the event's code already sees it and may still
    // change it.
    if (motion) {
        instance->SetSpeed(speed);
        instance->SetDirection(direction);
    }
    PerformEventForInstance(instance, instance, EVENT_CREATE, 0);
    // Marked only once the create event has returned; while the event runs, this function has not
    // set the flag yet.
    instance->m_created = true;
    return instance;
}

// ---- Routines ----

BUILTIN_ROUTINE(F_ActionNothing) {}

// The flag is kept here for the Rel helpers and also passed to the runner's own copy; the two have
// to change together.
BUILTIN_ROUTINE(F_ActionSetRelative) {
    g_relative = QVGB(args, 0);
    Runner_SetArgumentRelative(g_relative);
}

// The text holds nine characters, one per direction, with '1' for an allowed one. Position 0 is
// 225 degrees, 1 is 270, 2 is 315, 3 is 180, 4 is stop, 5 is 0, 6 is 135, 7 is 90 and 8 is 45. For
// "000001000" only position 5 can be chosen, so the instance moves in direction 0.
BUILTIN_ROUTINE(F_ActionMove) {
    const char* keys = QVGS(args, 0);
    float speed = QVGF(args, 1);
    if (keys == nullptr || std::strlen(keys) != 9) {
        Report("Wrong argument to action_move().");
        return;
    }
    // The test for a '1' is what lets the draw loop below end; with no allowed direction it would
    // spin for ever.
    if (self == nullptr || std::strchr(keys, '1') == nullptr) return;
    self->SetSpeed(RelF(self->m_speed, speed));
    static const float kDirections[9] = {225, 270, 315, 180, 0, 0, 135, 90, 45};
    int32_t position = 0;
    // Draws until an allowed position comes up, which gives the allowed ones equal chances. The
    // number of random draws used therefore varies from call to call.
    do {
        position = Random_Int(9);
    } while (keys[position] != '1');
    // The centre means stop and throws away the speed set above, relative or not. Its table entry
    // is only a filler to keep the positions aligned.
    if (position == 4) {
        self->SetDirection(0);
        self->SetSpeed(0);
    } else {
        self->SetDirection(kDirections[position]);
    }
}

// A relative motion goes through AddMotion with direction and speed together, instead of adding to
// the two numbers separately as RelF would.
BUILTIN_ROUTINE(F_ActionSetMotion) {
    float direction = QVGF(args, 0);
    float speed = QVGF(args, 1);
    if (self == nullptr) return;
    if (g_relative) {
        self->AddMotion(direction, speed);
    } else {
        self->SetDirection(direction);
        self->SetSpeed(speed);
    }
}

BUILTIN_ROUTINE(F_ActionSetHSpeed) {
    float value = QVGF(args, 0);
    if (self != nullptr) self->SetHSpeed(RelF(self->m_hspeed, value));
}

BUILTIN_ROUTINE(F_ActionSetVSpeed) {
    float value = QVGF(args, 0);
    if (self != nullptr) self->SetVSpeed(RelF(self->m_vspeed, value));
}

// Direction and strength are both relative under the flag. With gravity 0.5 at 270, a relative
// call of (0, 0.25) keeps 270 and makes the strength 0.75.
BUILTIN_ROUTINE(F_ActionSetGravity) {
    float direction = QVGF(args, 0);
    float amount = QVGF(args, 1);
    if (self == nullptr) return;
    self->m_gravityDirection = RelF(self->m_gravityDirection, direction);
    self->m_gravity = RelF(self->m_gravity, amount);
}

BUILTIN_ROUTINE(F_ActionSetFriction) {
    float amount = QVGF(args, 0);
    if (self != nullptr) self->m_friction = RelF(self->m_friction, amount);
}

// Only the target point is relative. For self at (100, 50), a relative (10, 0) aims at (110, 50),
// while the speed is used as given.
BUILTIN_ROUTINE(F_ActionMovePoint) {
    float x = QVGF(args, 0);
    float y = QVGF(args, 1);
    float speed = QVGF(args, 2);
    if (self != nullptr) Command_MoveTowardsPoint(self, RelX(self, x), RelY(self, y), speed);
}

BUILTIN_ROUTINE(F_ActionMoveTo) {
    float x = QVGF(args, 0);
    float y = QVGF(args, 1);
    if (self != nullptr) self->SetPosition(RelX(self, x), RelY(self, y));
}

// Goes back to the stored start position; the relative flag plays no part.
BUILTIN_ROUTINE(F_ActionMoveStart) {
    if (self != nullptr) self->SetPosition(self->m_xStart, self->m_yStart);
}

// Tries random positions that would keep the bounding box within the room and takes the first one
// that Command_PlaceFree accepts. After 99 refusals the instance stays where it is, and nothing is
// reported.
BUILTIN_ROUTINE(F_ActionMoveRandom) {
    int32_t hsnap = QVGI32(args, 0);
    int32_t vsnap = QVGI32(args, 1);
    CRoom* room = Room_Current();
    if (self == nullptr || room == nullptr) return;
    // The range used when there is no mask sprite: the origin may land anywhere in the room.
    int64_t xmin = 0;
    int64_t xmax = room->m_width;
    int64_t ymin = 0;
    int64_t ymax = room->m_height;
    SpriteInfo info{};
    int32_t mask = self->MaskSprite();
    if (mask >= 0 && SpriteQueries()->Sprite_GetInfo(mask, &info)) {
        // The box is refreshed before it is read, since the limits are distances between the
        // origin and its edges. With x 100, left 84, right 115 and a room width of 640, xmin is 16
        // and xmax is 640 + 100 - 115 = 625.
        self->UpdateBoundingBox();
        xmin = std::llround(static_cast<double>(self->m_x) - self->m_bbox.left);
        xmax = std::llround(static_cast<double>(room->m_width) + self->m_x - self->m_bbox.right);
        ymin = std::llround(static_cast<double>(self->m_y) - self->m_bbox.top);
        ymax = std::llround(static_cast<double>(room->m_height) + self->m_y - self->m_bbox.bottom);
    }
    // One coordinate: a random offset from low, then rounded down to a multiple of snap. A value
    // of 37 with snap 16 gives 32; a snap of 0 or less keeps 37.
    auto draw = [](int64_t low, int64_t high, int32_t snap) {
        int64_t range = high - low;
        // The range is worked out in 64 bits, so one that does not fit the 32-bit argument is
        // replaced by the largest value and not cut off.
        int32_t n = range > INT32_MAX || range < INT32_MIN ? INT32_MAX : static_cast<int32_t>(range);
        double p = static_cast<double>(low + Random_Int(n));
        if (snap > 0) p = snap * std::floor(p / snap);
        return p;
    };
    for (int attempt = 0; attempt < kMoveRandomAttempts; ++attempt) {
        double px = draw(xmin, xmax, hsnap);
        double py = draw(ymin, ymax, vsnap);
        if (Command_PlaceFree(self, px, py)) {
            self->SetPosition(Instance_ToFloat(px), Instance_ToFloat(py));
            return;
        }
    }
}

BUILTIN_ROUTINE(F_ActionSnap) {
    float hsnap = QVGF(args, 0);
    float vsnap = QVGF(args, 1);
    Command_SnapInstance(self, hsnap, vsnap);
}

// Direction 0 sets only the first flag, 1 only the second, 2 both, and any other number neither.
BUILTIN_ROUTINE(F_ActionWrap) {
    int32_t direction = QVGI32(args, 0);
    Command_WrapInstance(self, direction == 0 || direction == 2, direction == 1 || direction == 2);
}

BUILTIN_ROUTINE(F_ActionReverseXDir) {
    if (self != nullptr) self->SetHSpeed(-self->m_hspeed);
}

BUILTIN_ROUTINE(F_ActionReverseYDir) {
    if (self != nullptr) self->SetVSpeed(-self->m_vspeed);
}

// A maximum of 0 or less means no limit was chosen, and 1000 is used in its place.
BUILTIN_ROUTINE(F_ActionMoveContact) {
    float direction = QVGF(args, 0);
    float maximum = QVGF(args, 1);
    bool all = QVGB(args, 2);
    if (self != nullptr) Command_MoveContact(self, direction, maximum <= 0 ? 1000.0 : maximum, all);
}

BUILTIN_ROUTINE(F_ActionBounce) {
    bool precise = QVGB(args, 0);
    bool all = QVGB(args, 1);
    if (self != nullptr) Command_MoveBounce(self, precise, all);
}

// The relative value here is the action's own fourth argument and has nothing to do with the
// shared flag.
BUILTIN_ROUTINE(F_ActionPath) {
    int32_t path = QVGI32(args, 0);
    float speed = QVGF(args, 1);
    int32_t end = QVGI32(args, 2);
    bool relative = QVGB(args, 3);
    if (self != nullptr) self->StartPath(path, speed, 1.0f, 0.0f, relative, end);
}

// Leaving a path is done by starting path -1 at speed 0.
BUILTIN_ROUTINE(F_ActionPathEnd) {
    if (self != nullptr) self->StartPath(-1, 0.0f, 1.0f, 0.0f, false, 0);
}

// Relative moves the position along: 0.25 with an argument of 0.5 asks for 0.75. The setter is
// used instead of a direct write to the field.
BUILTIN_ROUTINE(F_ActionPathPosition) {
    float value = QVGF(args, 0);
    if (self != nullptr) self->SetPathPosition(RelF(self->m_pathPosition, value));
}

BUILTIN_ROUTINE(F_ActionPathSpeed) {
    float value = QVGF(args, 0);
    if (self != nullptr) self->SetPathSpeed(RelF(self->m_pathSpeed, value));
}

// The target is relative to self under the flag; the speed is not.
BUILTIN_ROUTINE(F_ActionLinearStep) {
    float x = QVGF(args, 0);
    float y = QVGF(args, 1);
    float speed = QVGF(args, 2);
    bool all = QVGB(args, 3);
    if (self != nullptr) MP_LinearStep(self, RelX(self, x), RelY(self, y), speed, -3, all);
}

BUILTIN_ROUTINE(F_ActionPotentialStep) {
    float x = QVGF(args, 0);
    float y = QVGF(args, 1);
    float speed = QVGF(args, 2);
    // Read as a number that must be above 0, so a negative value counts as false.
    bool all = QVGF(args, 3) > 0;
    if (self != nullptr) MP_PotentialStep(self, RelX(self, x), RelY(self, y), speed, -3, all);
}

BUILTIN_ROUTINE(F_ActionKillObject) {
    Command_DestroyInstance(self);
}

BUILTIN_ROUTINE(F_ActionCreateObject) {
    int32_t object = QVGI32(args, 0);
    float x = QVGF(args, 1);
    float y = QVGF(args, 2);
    CreateObject(self, object, x, y, false, 0, 0);
}

BUILTIN_ROUTINE(F_ActionCreateObjectMotion) {
    int32_t object = QVGI32(args, 0);
    float x = QVGF(args, 1);
    float y = QVGF(args, 2);
    float speed = QVGF(args, 3);
    float direction = QVGF(args, 4);
    CreateObject(self, object, x, y, true, speed, direction);
}

// Picks among up to four objects and then creates as action_create_object does. An object listed
// twice is twice as likely: from 5, 5, 7 and one that does not exist, 5 comes up two times in
// three.
BUILTIN_ROUTINE(F_ActionCreateObjectRandom) {
    int32_t objects[4];
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        objects[i] = QVGI32(args, i);
        any = any || Object_Exists(objects[i]);
    }
    float x = QVGF(args, 4);
    float y = QVGF(args, 5);
    // At least one existing object is needed, or the loop below would never finish.
    if (!any) return;
    int32_t chosen = -1;
    do {
        chosen = objects[Random_Int(4)];
    } while (!Object_Exists(chosen));
    CreateObject(self, chosen, x, y, false, 0, 0);
}

BUILTIN_ROUTINE(F_ActionChangeObject) {
    int32_t object = QVGI32(args, 0);
    bool events = QVGB(args, 1);
    Command_ChangeInstance(self, object, events);
}

// Acts on a point and not on self; self matters only as the base of a relative position.
BUILTIN_ROUTINE(F_ActionKillPosition) {
    float x = QVGF(args, 0);
    float y = QVGF(args, 1);
    Command_PositionDestroy(RelX(self, x), RelY(self, y));
}

// One factor is used for both axes. A scale of 0 or less changes the sprite alone and keeps the
// present scales.
BUILTIN_ROUTINE(F_ActionSetSprite) {
    int32_t sprite = QVGI32(args, 0);
    float scale = QVGF(args, 1);
    if (self == nullptr) return;
    Command_SetInstanceSprite(self, sprite);
    if (scale > 0) {
        self->SetImageXScale(scale);
        self->SetImageYScale(scale);
    }
}

// A negative subimage keeps the current image index. The index and the speed are written after the
// sprite change, so the values given here are the ones that remain.
BUILTIN_ROUTINE(F_ActionSpriteSet) {
    int32_t sprite = QVGI32(args, 0);
    float subimage = QVGF(args, 1);
    float speed = QVGF(args, 2);
    if (self == nullptr) return;
    Command_SetInstanceSprite(self, sprite);
    if (subimage >= 0) self->m_imageIndex = subimage;
    self->m_imageSpeed = speed;
}

// Mirror 1 flips x, 2 flips y, 3 flips both, and other values flip nothing. The flip is a negated
// scale: scales 2 and 1 with mirror 3 become -2 and -1.
BUILTIN_ROUTINE(F_ActionSpriteTransform) {
    float xscale = QVGF(args, 0);
    float yscale = QVGF(args, 1);
    float angle = QVGF(args, 2);
    int32_t mirror = QVGI32(args, 3);
    if (self == nullptr) return;
    if (mirror == 1 || mirror == 3) xscale = -xscale;
    if (mirror == 2 || mirror == 3) yscale = -yscale;
    self->SetImageXScale(xscale);
    self->SetImageYScale(yscale);
    self->SetImageAngle(angle);
}

BUILTIN_ROUTINE(F_ActionSpriteColour) {
    uint32_t colour = QVGU32(args, 0);
    float alpha = QVGF(args, 1);
    if (self == nullptr) return;
    self->m_imageBlend = colour;
    self->m_imageAlpha = alpha;
}

// ---- Sound ----

BUILTIN_ROUTINE(F_ActionSound) {
    // The game option picks one of two sound engines. The new one gets the index as it is; the old
    // one is asked first whether the sound exists, and a missing sound is reported.
    int32_t sound = QVGI32(args, 0);
    bool loop = QVGB(args, 1);
    if (Options.newAudioEngine) {
        if (g_ops.audioPlaySound != nullptr) g_ops.audioPlaySound(sound, 1.0, loop);
        return;
    }
    // With no old sound engine installed the action ends silently; reporting the sound as missing
    // would be misleading then.
    if (g_ops.soundExists == nullptr) return;
    if (!g_ops.soundExists(sound)) {
        Report("Trying to play non-existing sound.");
        return;
    }
    if (g_ops.soundPlay != nullptr) g_ops.soundPlay(sound, loop);
}

// Follows the same split as action_sound, with its own message for the old engine.
BUILTIN_ROUTINE(F_ActionEndSound) {
    int32_t sound = QVGI32(args, 0);
    if (Options.newAudioEngine) {
        if (g_ops.audioStopSound != nullptr) g_ops.audioStopSound(sound);
        return;
    }
    if (g_ops.soundExists == nullptr) return;
    if (!g_ops.soundExists(sound)) {
        Report("Trying to stop non-existing sound.");
        return;
    }
    if (g_ops.soundStop != nullptr) g_ops.soundStop(sound);
}

// The answer is false whenever a needed operation is null or the sound does not exist, and no
// error is reported, unlike the play and stop actions.
BUILTIN_ROUTINE(F_ActionIfSound) {
    int32_t sound = QVGI32(args, 0);
    bool playing = false;
    if (Options.newAudioEngine) {
        playing = g_ops.audioIsPlaying != nullptr && g_ops.audioIsPlaying(sound);
    } else {
        playing = g_ops.soundExists != nullptr && g_ops.soundExists(sound) && g_ops.soundIsPlaying != nullptr &&
                  g_ops.soundIsPlaying(sound);
    }
    SetBool(result, playing);
}

// ---- Rooms and the game ----

BUILTIN_ROUTINE(F_ActionAnotherRoom) {
    Command_RoomGoto(QVGI32(args, 0));
}

BUILTIN_ROUTINE(F_ActionCurrentRoom) {
    Command_RoomRestart();
}

BUILTIN_ROUTINE(F_ActionPreviousRoom) {
    Command_RoomGotoPrevious();
}

BUILTIN_ROUTINE(F_ActionNextRoom) {
    Command_RoomGotoNext();
}

// True as long as the current room is not the first in the room order; action_if_next_room makes
// the same test against the last.
BUILTIN_ROUTINE(F_ActionIfPreviousRoom) {
    SetBool(result, Room_CurrentIndex() != Room_First());
}

BUILTIN_ROUTINE(F_ActionIfNextRoom) {
    SetBool(result, Room_CurrentIndex() != Room_Last());
}

BUILTIN_ROUTINE(F_ActionEndGame) {
    Command_GameEnd();
}

BUILTIN_ROUTINE(F_ActionRestartGame) {
    Command_GameRestart();
}

// The arguments are handed on untouched, so the file name is read and checked by F_GameSave.
BUILTIN_ROUTINE(F_ActionSaveGame) {
    F_GameSave(result, self, other, argc, args);
}

BUILTIN_ROUTINE(F_ActionLoadGame) {
    F_GameLoad(result, self, other, argc, args);
}

// The file a replace action reads: the save area's first, then the game's
// own; false when neither holds it.
bool ResolveResourceFile(const char* name, char* out, size_t outSize) {
    if (name == nullptr || name[0] == '\0') return false;
    // A file in the save area hides one of the same name that came with the game. The second
    // lookup reuses the buffer, so after a false result its contents must not be used.
    if (LoadSave_ResolveWritePath(out, outSize, name) && File_Exists(out)) return true;
    return LoadSave_ResolveReadPath(out, outSize, name) && File_Exists(out);
}

// The two tests of the replace actions; the resolved path in `path`.
bool ReplaceChecks(bool (*exists)(int32_t), int32_t index, const char* name, char* path, size_t pathSize) {
    // A null test operation means the subsystem is absent, which is not the game's mistake, so
    // nothing is reported. The resource is tested before the file, so when both are missing only
    // the resource is reported.
    if (exists == nullptr) return false;
    if (!exists(index)) {
        Report("Trying to replace non-existing resource.");
        return false;
    }
    if (!ResolveResourceFile(name, path, pathSize)) {
        Report("File does not exist.");
        return false;
    }
    return true;
}

// The path lives in this routine's own buffer, so the replace operation can rely on it only during
// the call.
BUILTIN_ROUTINE(F_ActionReplaceSprite) {
    int32_t sprite = QVGI32(args, 0);
    const char* file = QVGS(args, 1);
    int32_t frames = QVGI32(args, 2);
    char path[4096];
    if (!ReplaceChecks(g_ops.spriteExists, sprite, file, path, sizeof path)) return;
    if (g_ops.spriteReplace != nullptr) g_ops.spriteReplace(sprite, path, frames);
}

BUILTIN_ROUTINE(F_ActionReplaceSound) {
    int32_t sound = QVGI32(args, 0);
    const char* file = QVGS(args, 1);
    char path[4096];
    if (!ReplaceChecks(g_ops.soundExists, sound, file, path, sizeof path)) return;
    if (g_ops.soundReplace != nullptr) g_ops.soundReplace(sound, path);
}

BUILTIN_ROUTINE(F_ActionReplaceBackground) {
    int32_t background = QVGI32(args, 0);
    const char* file = QVGS(args, 1);
    char path[4096];
    if (!ReplaceChecks(g_ops.backgroundExists, background, file, path, sizeof path)) return;
    if (g_ops.backgroundReplace != nullptr) g_ops.backgroundReplace(background, path);
}

// A missing name is passed on as empty text, so the command never gets a null.
BUILTIN_ROUTINE(F_ActionSnapshot) {
    const char* file = QVGS(args, 0);
    Command_ScreenSave(file != nullptr ? file : "");
}

// Mode 1 asks for a window, 2 for full screen, and any other value switches. If the current state
// cannot be asked, the window counts as not full screen, so a switch turns full screen on.
BUILTIN_ROUTINE(F_ActionFullscreen) {
    int32_t mode = QVGI32(args, 0);
    if (g_ops.windowSetFullScreen == nullptr) return;
    if (mode == 1) {
        g_ops.windowSetFullScreen(false);
    } else if (mode == 2) {
        g_ops.windowSetFullScreen(true);
    } else {
        bool full = g_ops.windowGetFullScreen != nullptr && g_ops.windowGetFullScreen();
        g_ops.windowSetFullScreen(!full);
    }
}

BUILTIN_ROUTINE(F_ActionWebpage) {
    const char* address = QVGS(args, 0);
    // An address starting with '-' would reach the opener as an option.
    if (address == nullptr || address[0] == '\0' || address[0] == '-') {
        Report("Failed to open the webpage.");
        return;
    }
    if (g_ops.shellExecute == nullptr) return;
    // The current folder is a memory-manager text owned by this routine. It is freed only after
    // the opener has returned, because the opener is given the pointer itself.
    char* folder = File_GetCurrentDirectory();
    bool started = g_ops.shellExecute(address, "", folder != nullptr ? folder : "");
    MemoryManager_Free(folder);
    if (!started) Report("Failed to open the webpage.");
}

// The sprite is stored in the run state even with no window installed. The window's own cursor is
// set separately, to 0 when shown and to -1 when not.
BUILTIN_ROUTINE(F_ActionSetCursor) {
    int32_t sprite = QVGI32(args, 0);
    float show = QVGF(args, 1);
    Run_Game.cursorSprite = sprite;
    if (g_ops.windowSetCursor != nullptr) g_ops.windowSetCursor(show > 0 ? 0 : -1);
}

// ---- Timing ----

BUILTIN_ROUTINE(F_ActionSetAlarm) {
    int32_t steps = QVGI32(args, 0);
    int32_t alarm = QVGI32(args, 1);
    if (self == nullptr || alarm < 0 || alarm >= INSTANCE_ALARM_COUNT) return;
    if (g_relative) {
        int32_t current = self->GetAlarm(alarm);
        // Only an alarm at 0 or more is added to; a negative one is not running. With the alarm at
        // -1, a relative 30 sets 30 and not 29; with it at 10, it sets 40.
        if (current >= 0) steps = AddWrap(current, steps);
    }
    self->SetAlarm(alarm, steps);
}

BUILTIN_ROUTINE(F_ActionSleep) {
    double milliseconds = QVGR(args, 0);
    double redraw = QVGR(args, 1);
    // Draws the room and ends the frame so the picture is up to date during the pause, then starts
    // a new frame so that later drawing in this step has an open one. The order of the three calls
    // matters.
    if (redraw >= 0.5) {
        if (g_ops.drawRoom != nullptr) g_ops.drawRoom();
        if (g_ops.endFrame != nullptr) g_ops.endFrame();
        if (g_ops.startFrame != nullptr) g_ops.startFrame();
    }
    double microseconds = std::round(milliseconds * 1000.0);
    // Written as a negated test so that NaN also becomes 0; a plain <= 0 test would let it through
    // to the integer cast, which is undefined for NaN. After the next line, 5000 ms is cut from
    // 5000000 to 3000000 microseconds.
    if (!(microseconds > 0)) microseconds = 0;
    if (microseconds > kMaxSleepMicroseconds) microseconds = kMaxSleepMicroseconds;
    if (g_ops.sleep != nullptr) g_ops.sleep(static_cast<int64_t>(microseconds));
}

// Always starts the timeline; action_timeline_set is the one that leaves the choice to the game.
BUILTIN_ROUTINE(F_ActionSetTimeline) {
    int32_t timeline = QVGI32(args, 0);
    float position = QVGF(args, 1);
    if (self == nullptr) return;
    self->m_timelineIndex = timeline;
    self->m_timelinePosition = position;
    self->m_timelineRunning = true;
}

BUILTIN_ROUTINE(F_ActionSetTimelinePosition) {
    float value = QVGF(args, 0);
    if (self != nullptr) self->m_timelinePosition = RelF(self->m_timelinePosition, value);
}

BUILTIN_ROUTINE(F_ActionSetTimelineSpeed) {
    float value = QVGF(args, 0);
    if (self != nullptr) self->m_timelineSpeed = RelF(self->m_timelineSpeed, value);
}

// The two options count differently: start is on at 0, loop is on at 1. Other values leave the
// flags as they are, so this action can neither pause a running timeline nor switch looping off.
BUILTIN_ROUTINE(F_ActionTimelineSet) {
    int32_t timeline = QVGI32(args, 0);
    float position = QVGF(args, 1);
    int32_t start = QVGI32(args, 2);
    int32_t loop = QVGI32(args, 3);
    if (self == nullptr) return;
    self->m_timelineIndex = timeline;
    self->m_timelinePosition = position;
    if (start == 0) self->m_timelineRunning = true;
    if (loop == 1) self->m_timelineLoop = true;
}

BUILTIN_ROUTINE(F_ActionTimelineStart) {
    if (self != nullptr) self->m_timelineRunning = true;
}

BUILTIN_ROUTINE(F_ActionTimelinePause) {
    if (self != nullptr) self->m_timelineRunning = false;
}

// Unlike a pause, a stop also goes back to position 0. The timeline index stays, so a later start
// runs the same timeline from its beginning.
BUILTIN_ROUTINE(F_ActionTimelineStop) {
    if (self == nullptr) return;
    self->m_timelinePosition = 0;
    self->m_timelineRunning = false;
}

// ---- Messages and questions ----

BUILTIN_ROUTINE(F_ActionMessage) {
    DisplayText text(&args[0], true);
    if (g_ops.showMessage != nullptr) g_ops.showMessage(text.Get());
    // Input is cleared after the dialog, so that the key or click that closed it is not taken as
    // game input. This happens even when no dialog could be shown.
    IO_Clear();
}

// Also serves action_show_info and action_show_video in the table below, which do nothing more
// than this.
BUILTIN_ROUTINE(F_ActionClearInput) {
    IO_Clear();
}

// With no dialog installed the answer is no.
BUILTIN_ROUTINE(F_ActionIfQuestion) {
    DisplayText text(&args[0], true);
    bool yes = g_ops.showQuestion != nullptr && g_ops.showQuestion("", text.Get());
    IO_Clear();
    SetBool(result, yes);
}

// Hands back the argument itself, with its kind, and does not reduce it to 1 or 0. The old result
// is released before it is overwritten.
BUILTIN_ROUTINE(F_ActionIf) {
    RValue_Release(&result);
    RValue_CopyNew(&result, &args[0]);
}

// The flag selects which test is made: Command_PlaceEmpty when set, Command_PlaceFree when not.
// Without a self, result is left as it came in.
BUILTIN_ROUTINE(F_ActionIfEmpty) {
    float x = QVGF(args, 0);
    float y = QVGF(args, 1);
    bool all = QVGF(args, 2) != 0;
    if (self == nullptr) return;
    double px = RelX(self, x);
    double py = RelY(self, y);
    SetBool(result, all ? Command_PlaceEmpty(self, px, py) : Command_PlaceFree(self, px, py));
}

// The opposite question, and the flag also works the other way round: set, it selects
// Command_PlaceFree. The test's answer is then negated, so true means something is in the way.
BUILTIN_ROUTINE(F_ActionIfCollision) {
    float x = QVGF(args, 0);
    float y = QVGF(args, 1);
    bool solid = QVGF(args, 2) != 0;
    if (self == nullptr) return;
    double px = RelX(self, x);
    double py = RelY(self, y);
    SetBool(result, !(solid ? Command_PlaceFree(self, px, py) : Command_PlaceEmpty(self, px, py)));
}

// The relative flag is not used; the instance count is compared with the number through Compare.
BUILTIN_ROUTINE(F_ActionIfNumber) {
    int32_t object = QVGI32(args, 0);
    double number = QVGR(args, 1);
    int32_t operation = QVGI32(args, 2);
    SetBool(result, Compare(Command_InstanceNumber(object), number, operation));
}

BUILTIN_ROUTINE(F_ActionIfObject) {
    int32_t object = QVGI32(args, 0);
    float x = QVGF(args, 1);
    float y = QVGF(args, 2);
    if (self == nullptr) return;
    SetBool(result, Command_PlaceMeeting(self, object, RelX(self, x), RelY(self, y)));
}

// True with a chance of about one in sides. Working in thousandths allows fractional dice: 6 sides
// draws from 6000, 1.5 sides from 1500, and a draw up to 1000 wins.
BUILTIN_ROUTINE(F_ActionIfDice) {
    double sides = QVGR(args, 0);
    // One side or fewer always wins. The negated test catches NaN too, which must not reach the
    // cast.
    if (!(sides > 1)) {
        SetBool(result, true);
        return;
    }
    double scaled = std::round(sides * 1000.0);
    // Clamped because a double beyond the int32 range has no defined conversion.
    int32_t n = scaled >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(scaled);
    SetBool(result, Random_Int(n) <= 1000);
}

// For buttons 1 to 3, a button released in this step still counts, not only one that is held. Any
// other number asks whether no button is active.
BUILTIN_ROUTINE(F_ActionIfMouse) {
    int32_t button = QVGI32(args, 0);
    if (button >= 1 && button <= 3) {
        SetBool(result, IO_MouseButtonDown(button, 0) || IO_MouseButtonReleased(button, 0));
    } else {
        SetBool(result, IO_MouseButton(0) == 0);
    }
}

// Measures the distance to the nearest multiple of snap, with a tolerance of 0.001 for float
// error. With snap 16, 31.9995 is aligned to 32, while 33 is 1 away and is not. A snap of 0 or
// less, or NaN, leaves that axis unchecked.
bool Misaligned(float value, float snap) {
    if (!(snap > 0)) return false;
    double nearest = std::nearbyint(static_cast<double>(value) / snap) * snap;
    return std::fabs(value - nearest) >= 0.001;
}

// Both axes have to be aligned; one with a zero snap always passes.
BUILTIN_ROUTINE(F_ActionIfAligned) {
    float hsnap = QVGF(args, 0);
    float vsnap = QVGF(args, 1);
    if (self == nullptr) return;
    SetBool(result, !Misaligned(self->m_x, hsnap) && !Misaligned(self->m_y, vsnap));
}

BUILTIN_ROUTINE(F_ActionIfVariable) {
    int32_t comparison = QVGI32(args, 2);
    SetBool(result, Action_CompareValues(&args[0], &args[1], comparison));
}

// Runs the script in the first argument with the next five as its arguments. They are passed as
// copies because the run releases what it is given, while args still belongs to the caller.
BUILTIN_ROUTINE(F_ActionExecuteScript) {
    int32_t script = QVGI32(args, 0);
    RValue copies[5];
    for (int i = 0; i < 5; ++i)
        RValue_CopyNew(&copies[i], &args[i + 1]);
    const char* before = ScriptHost()->LastErrorText();
    // A copy of the text, since the host may change its buffer while the script runs and the old
    // text is needed for the comparison afterwards.
    char* previous = Text_Copy(before != nullptr ? before : "");
    // A run releases the copies it is handed; a missing script leaves them.
    if (!Script_Run(script, self, other, 5, result, copies)) {
        for (RValue& copy : copies)
            RValue_Release(&copy);
    }
    const char* after = ScriptHost()->LastErrorText();
    // Reports only an error text that differs from the one present before the run, so an older
    // error is not reported again on behalf of this script.
    if (after != nullptr && after[0] != '\0' && std::strcmp(after, previous != nullptr ? previous : "") != 0)
        VM_ReportError(after, false);
    MemoryManager_Free(previous);
}

// Finds event_inherited by name in the builtin table at each call and runs it with an argument
// count of 0. If the name is not registered, the action does nothing.
BUILTIN_ROUTINE(F_ActionInherited) {
    int32_t id = -1;
    if (!Builtin_Find("event_inherited", &id)) return;
    const char* name = nullptr;
    TRoutine routine = nullptr;
    int count = 0;
    Builtin_GetEntry(id, &name, &routine, &count);
    if (routine != nullptr) routine(result, self, other, 0, args);
}

// ---- Score, lives, health ----

BUILTIN_ROUTINE(F_ActionSetScore) {
    int32_t value = QVGI32(args, 0);
    Run_Game.score = RelI(Run_Game.score, value);
}

BUILTIN_ROUTINE(F_ActionIfScore) {
    double value = QVGR(args, 0);
    SetBool(result, Compare(Run_Game.score, value, QVGI32(args, 1)));
}

// The event is performed only on the step from above 0 to 0 or less: 1 to 0 performs it, 0 to -1
// does not. The new value is stored first, so the event's code sees it and may set it again.
BUILTIN_ROUTINE(F_ActionSetLife) {
    int32_t value = QVGI32(args, 0);
    int32_t before = Run_Game.lives;
    Run_Game.lives = RelI(before, value);
    if (before > 0 && Run_Game.lives <= 0) PerformEventAll(EVENT_OTHER, kEventNoMoreLives);
}

BUILTIN_ROUTINE(F_ActionIfLife) {
    double value = QVGR(args, 0);
    SetBool(result, Compare(Run_Game.lives, value, QVGI32(args, 1)));
}

// The same crossing rule as for lives, but health is a double and is added without narrowing to
// float.
BUILTIN_ROUTINE(F_ActionSetHealth) {
    double value = QVGR(args, 0);
    double before = Run_Game.health;
    Run_Game.health = g_relative ? before + value : value;
    if (before > 0 && Run_Game.health <= 0) PerformEventAll(EVENT_OTHER, kEventNoMoreHealth);
}

BUILTIN_ROUTINE(F_ActionIfHealth) {
    double value = QVGR(args, 0);
    SetBool(result, Compare(Run_Game.health, value, QVGI32(args, 1)));
}

// Draws a caption with a number right after it, for the score and the lives. It works on a copy,
// because the '#' conversion changes the text in place and the caption belongs to the caller.
void DrawCaptionNumber(CInstance* self, float x, float y, const char* caption, int32_t number) {
    if (g_ops.textDraw == nullptr) return;
    char* text = Text_Copy(caption != nullptr ? caption : "");
    Text_ConvertHashNewlines(text);
    // Measured after the conversion, as that is the text printed below. The 16 extra bytes are
    // enough for any int32, which takes at most 11 characters with its sign, plus the closing
    // zero.
    size_t length = std::strlen(text);
    char* full = static_cast<char*>(MemoryManager_Alloc(length + 16, __FILE__, __LINE__, false));
    std::snprintf(full, length + 16, "%s%d", text, number);
    g_ops.textDraw(RelX(self, x), RelY(self, y), full, -1, -1);
    MemoryManager_Free(full);
    MemoryManager_Free(text);
}

BUILTIN_ROUTINE(F_ActionDrawScore) {
    float x = QVGF(args, 0);
    float y = QVGF(args, 1);
    const char* caption = Builtin_TextArg(args, 2);
    DrawCaptionNumber(self, x, y, caption, Run_Game.score);
}

BUILTIN_ROUTINE(F_ActionDrawLife) {
    float x = QVGF(args, 0);
    float y = QVGF(args, 1);
    const char* caption = Builtin_TextArg(args, 2);
    DrawCaptionNumber(self, x, y, caption, Run_Game.lives);
}

// Here '#' is not converted, unlike action_draw_text, so a value's text is drawn as it stands.
BUILTIN_ROUTINE(F_ActionDrawVariable) {
    float x = QVGF(args, 1);
    float y = QVGF(args, 2);
    DisplayText text(&args[0], false);
    if (g_ops.textDraw != nullptr) g_ops.textDraw(RelX(self, x), RelY(self, y), text.Get(), -1, -1);
}

// Draws one copy of the sprite per life in a row, each one sprite width further right: from x 10
// with width 32 they stand at 10, 42 and 74. Zero or negative lives draw nothing.
BUILTIN_ROUTINE(F_ActionDrawLifeImages) {
    float x = RelX(self, QVGF(args, 0));
    float y = RelY(self, QVGF(args, 1));
    int32_t sprite = QVGI32(args, 2);
    if (g_ops.spriteExists == nullptr || !g_ops.spriteExists(sprite) || g_ops.spriteDrawExt == nullptr) return;
    // When the width cannot be asked, the images are all drawn on the same spot.
    int32_t width = g_ops.spriteWidth != nullptr ? g_ops.spriteWidth(sprite) : 0;
    for (int32_t i = 0; i < Run_Game.lives; ++i) {
        float px = Instance_ToFloat(static_cast<double>(x) + static_cast<double>(i) * width);
        g_ops.spriteDrawExt(sprite, 0, px, y, 1.0f, 1.0f, 0.0f, kWhite, 1.0f);
    }
}

// Both corners are relative under the flag, so the bar moves with self and keeps its size.
BUILTIN_ROUTINE(F_ActionDrawHealth) {
    float x1 = RelX(self, QVGF(args, 0));
    float y1 = RelY(self, QVGF(args, 1));
    float x2 = RelX(self, QVGF(args, 2));
    float y2 = RelY(self, QVGF(args, 3));
    double back = QVGR(args, 4);
    int32_t bar = QVGI32(args, 5);
    if (g_ops.drawHealthbar == nullptr) return;
    uint32_t minimum = 0;
    uint32_t middle = 0;
    uint32_t maximum = 0;
    Action_HealthBarColours(bar, &minimum, &middle, &maximum);
    // One argument has two uses: rounded, it is the index of the back colour, and above 0.5 it
    // switches the back on. So 0 draws the bar without a back, and 4 draws it on 0xFFFFFF.
    uint32_t backColour = Action_HealthBackColour(static_cast<int32_t>(std::lround(back)));
    g_ops.drawHealthbar(x1, y1, x2, y2, Run_Game.health, backColour, minimum, middle, maximum, 0, back > 0.5, true);
}

// A box of 200 by 200 around the room's centre: a 640 by 480 room gives (220, 140) to (420, 340).
// The table registers 11 arguments for this action, but none of them is read.
BUILTIN_ROUTINE(F_ActionHighscoreShow) {
    CRoom* room = Room_Current();
    if (room == nullptr || g_ops.drawHighscore == nullptr) return;
    int32_t cx = room->m_width / 2;
    int32_t cy = room->m_height / 2;
    g_ops.drawHighscore(cx - 100, cy - 100, cx + 100, cy + 100);
}

BUILTIN_ROUTINE(F_ActionHighscoreClear) {
    if (g_ops.scoreClear != nullptr) g_ops.scoreClear();
}

// The copy is made before the old text is freed, so passing the current caption itself also works.
// The caption slot owns its text from then on.
void SetCaptionText(char** caption, const char* text) {
    char* copy = Text_Copy(text);
    MemoryManager_Free(*caption);
    *caption = copy;
}

// Flags and texts alternate: arguments 0, 2 and 4 show score, lives and health, and 1, 3 and 5 are
// their captions. The score flag also goes to the runner's own setting.
BUILTIN_ROUTINE(F_ActionSetCaption) {
    bool showScore = QVGB(args, 0);
    bool showLives = QVGB(args, 2);
    bool showHealth = QVGB(args, 4);
    Run_Game.showScore = showScore;
    Run_Game.captionSet = true;
    Runner_SetScoreDisplay(showScore);
    SetCaptionText(&Run_Game.captionScore, Builtin_TextArg(args, 1));
    Run_Game.showLives = showLives;
    SetCaptionText(&Run_Game.captionLives, Builtin_TextArg(args, 3));
    Run_Game.showHealth = showHealth;
    SetCaptionText(&Run_Game.captionHealth, Builtin_TextArg(args, 5));
}

// ---- Particles ----

BUILTIN_ROUTINE(F_ActionPartsystCreate) {
    double depth = QVGR(args, 0);
    EnsureSystem();
    if (g_system >= 0) {
        if (g_ops.partSystemClear != nullptr) g_ops.partSystemClear(g_system);
        if (g_ops.partSystemDepth != nullptr) g_ops.partSystemDepth(g_system, depth);
    }
    EmptySlots();
}

BUILTIN_ROUTINE(F_ActionPartsystDestroy) {
    if (g_system < 0) return;
    if (g_ops.partSystemDestroy != nullptr) g_ops.partSystemDestroy(g_system);
    // Back to -1, so the next particle action that needs a system makes a new one.
    g_system = -1;
}

// Only the particles go; the system, the types and the emitters stay usable.
BUILTIN_ROUTINE(F_ActionPartsystClear) {
    if (g_system >= 0 && g_ops.partParticlesClear != nullptr) g_ops.partParticlesClear(g_system);
}

// The older form sets shape, size range and two colours in a single call, with no growth in size.
// It fills the same slots as action_parttype_create.
BUILTIN_ROUTINE(F_ActionParttypeCreateOld) {
    int32_t slot = QVGI32(args, 0);
    int32_t shape = QVGI32(args, 1);
    double minimum = QVGF(args, 2);
    double maximum = QVGF(args, 3);
    uint32_t colour1 = QVGU32(args, 4);
    uint32_t colour2 = QVGU32(args, 5);
    int32_t type = TypeSlot(slot);
    if (type < 0) return;
    if (g_ops.partTypeShape != nullptr) g_ops.partTypeShape(type, shape);
    if (g_ops.partTypeSize != nullptr) g_ops.partTypeSize(type, minimum, maximum, 0, 0);
    if (g_ops.partTypeColour2 != nullptr) g_ops.partTypeColour2(type, colour1, colour2);
}

// Calling it again for a filled slot changes the existing type, since TypeSlot makes one only for
// an empty slot.
BUILTIN_ROUTINE(F_ActionParttypeCreate) {
    int32_t slot = QVGI32(args, 0);
    int32_t shape = QVGI32(args, 1);
    int32_t sprite = QVGI32(args, 2);
    double minimum = QVGF(args, 3);
    double maximum = QVGF(args, 4);
    double increment = QVGF(args, 5);
    int32_t type = TypeSlot(slot);
    if (type < 0) return;
    if (g_ops.partTypeShape != nullptr) g_ops.partTypeShape(type, shape);
    if (g_ops.partTypeSprite != nullptr) g_ops.partTypeSprite(type, sprite, true, false, false);
    if (g_ops.partTypeSize != nullptr) g_ops.partTypeSize(type, minimum, maximum, increment, 0);
}

BUILTIN_ROUTINE(F_ActionParttypeColour) {
    int32_t slot = QVGI32(args, 0);
    int32_t mode = QVGI32(args, 1);
    uint32_t colour1 = QVGU32(args, 2);
    uint32_t colour2 = QVGU32(args, 3);
    double alpha1 = QVGF(args, 4);
    double alpha2 = QVGF(args, 5);
    int32_t type = TypeSlot(slot);
    if (type < 0) return;
    // Mode 0 passes the two colours to the mix operation; every other mode uses the two-colour
    // operation. The alpha is set in either case.
    if (mode == 0) {
        if (g_ops.partTypeColourMix != nullptr) g_ops.partTypeColourMix(type, colour1, colour2);
    } else if (g_ops.partTypeColour2 != nullptr) {
        g_ops.partTypeColour2(type, colour1, colour2);
    }
    if (g_ops.partTypeAlpha2 != nullptr) g_ops.partTypeAlpha2(type, alpha1, alpha2);
}

BUILTIN_ROUTINE(F_ActionParttypeLife) {
    int32_t slot = QVGI32(args, 0);
    int32_t minimum = QVGI32(args, 1);
    int32_t maximum = QVGI32(args, 2);
    int32_t type = TypeSlot(slot);
    if (type >= 0 && g_ops.partTypeLife != nullptr) g_ops.partTypeLife(type, minimum, maximum);
}

BUILTIN_ROUTINE(F_ActionParttypeSpeed) {
    int32_t slot = QVGI32(args, 0);
    double speedMin = QVGF(args, 1);
    double speedMax = QVGF(args, 2);
    double directionMin = QVGF(args, 3);
    double directionMax = QVGF(args, 4);
    double friction = QVGF(args, 5);
    int32_t type = TypeSlot(slot);
    if (type < 0) return;
    // Friction becomes a negative speed increment: a friction of 0.1 is passed as -0.1, so
    // positive friction slows the particles down.
    if (g_ops.partTypeSpeed != nullptr) g_ops.partTypeSpeed(type, speedMin, speedMax, -friction, 0);
    if (g_ops.partTypeDirection != nullptr) g_ops.partTypeDirection(type, directionMin, directionMax, 0, 0);
}

BUILTIN_ROUTINE(F_ActionParttypeGravity) {
    int32_t slot = QVGI32(args, 0);
    double amount = QVGF(args, 1);
    double direction = QVGF(args, 2);
    int32_t type = TypeSlot(slot);
    if (type >= 0 && g_ops.partTypeGravity != nullptr) g_ops.partTypeGravity(type, amount, direction);
}

// Looks a slot up without filling it, unlike TypeSlot; an empty or invalid slot gives -1.
int32_t SlotType(int32_t slot) {
    return ValidSlot(slot) ? g_types[slot] : -1;
}

// Only the type being changed is made on demand. The types it emits during its life and at its
// death must already be in their slots, otherwise -1 is passed for them.
BUILTIN_ROUTINE(F_ActionParttypeSecondary) {
    int32_t slot = QVGI32(args, 0);
    int32_t stepSlot = QVGI32(args, 1);
    int32_t stepNumber = QVGI32(args, 2);
    int32_t deathSlot = QVGI32(args, 3);
    int32_t deathNumber = QVGI32(args, 4);
    int32_t type = TypeSlot(slot);
    if (type < 0) return;
    if (g_ops.partTypeStep != nullptr) g_ops.partTypeStep(type, stepNumber, SlotType(stepSlot));
    if (g_ops.partTypeDeath != nullptr) g_ops.partTypeDeath(type, deathNumber, SlotType(deathSlot));
}

BUILTIN_ROUTINE(F_ActionPartemitCreate) {
    int32_t slot = QVGI32(args, 0);
    int32_t shape = QVGI32(args, 1);
    double xmin = QVGF(args, 2);
    double xmax = QVGF(args, 3);
    double ymin = QVGF(args, 4);
    double ymax = QVGF(args, 5);
    EnsureSystem();
    if (!ValidSlot(slot)) return;
    // The emitter is made once, but the region is set on every call, so calling the action again
    // for the same slot moves or reshapes the existing emitter.
    if (g_emitters[slot] < 0 && g_ops.partEmitterCreate != nullptr)
        g_emitters[slot] = g_ops.partEmitterCreate(g_system);
    if (g_emitters[slot] >= 0 && g_ops.partEmitterRegion != nullptr)
        g_ops.partEmitterRegion(g_system, g_emitters[slot], xmin, xmax, ymin, ymax, shape, 0);
}

BUILTIN_ROUTINE(F_ActionPartemitDestroy) {
    int32_t slot = QVGI32(args, 0);
    EnsureSystem();
    if (!ValidSlot(slot) || g_emitters[slot] < 0) return;
    if (g_ops.partEmitterDestroy != nullptr) g_ops.partEmitterDestroy(g_system, g_emitters[slot]);
    // The slot is emptied even when no destroy operation is installed, so the next create starts
    // afresh.
    g_emitters[slot] = -1;
}

// The common part of burst and stream, which differ only in the operation they pass. It turns two
// slot numbers into ids; the emitter must have been created before, while an empty type slot is
// passed on as -1.
void Emit(RValue* args, void (*emit)(int32_t, int32_t, int32_t, int32_t)) {
    int32_t slot = QVGI32(args, 0);
    int32_t typeSlot = QVGI32(args, 1);
    int32_t number = QVGI32(args, 2);
    EnsureSystem();
    if (!ValidSlot(slot)) return;
    if (g_emitters[slot] < 0) {
        Report("The particle emitter must first be created.");
        return;
    }
    if (emit != nullptr) emit(g_system, g_emitters[slot], SlotType(typeSlot), number);
}

BUILTIN_ROUTINE(F_ActionPartemitBurst) {
    Emit(args, g_ops.partEmitterBurst);
}

BUILTIN_ROUTINE(F_ActionPartemitStream) {
    Emit(args, g_ops.partEmitterStream);
}

// ---- CD ----

BUILTIN_ROUTINE(F_ActionCdPlay) {
    int32_t first = QVGI32(args, 0);
    int32_t last = QVGI32(args, 1);
    if (g_ops.cdPlay != nullptr) g_ops.cdPlay(first, last);
}

BUILTIN_ROUTINE(F_ActionCdStop) {
    if (g_ops.cdStop != nullptr) g_ops.cdStop();
}

BUILTIN_ROUTINE(F_ActionCdPause) {
    if (g_ops.cdPause != nullptr) g_ops.cdPause();
}

BUILTIN_ROUTINE(F_ActionCdResume) {
    if (g_ops.cdResume != nullptr) g_ops.cdResume();
}

// Without a CD subsystem the answer is false, as it is for action_cd_playing.
BUILTIN_ROUTINE(F_ActionCdPresent) {
    SetBool(result, g_ops.cdPresent != nullptr && g_ops.cdPresent());
}

BUILTIN_ROUTINE(F_ActionCdPlaying) {
    SetBool(result, g_ops.cdPlaying != nullptr && g_ops.cdPlaying());
}

// ---- Drawing ----

BUILTIN_ROUTINE(F_ActionDrawSprite) {
    int32_t sprite = QVGI32(args, 0);
    float x = RelX(self, QVGF(args, 1));
    float y = RelY(self, QVGF(args, 2));
    int32_t subimage = QVGI32(args, 3);
    if (g_ops.spriteExists == nullptr) return;
    if (!g_ops.spriteExists(sprite)) {
        Report("Trying to draw a non-existing sprite.");
        return;
    }
    // A negative subimage means the instance's current image; the index is rounded down, so 2.7
    // draws image 2. Without a self the negative number is passed on unchanged.
    if (subimage < 0 && self != nullptr) subimage = static_cast<int32_t>(std::floor(self->m_imageIndex));
    if (g_ops.spriteDrawExt != nullptr) g_ops.spriteDrawExt(sprite, subimage, x, y, 1, 1, 0, kWhite, 1);
}

// Always uses the tiled draw operation; the one flag is given for both axes, so the background
// repeats both ways or not at all.
BUILTIN_ROUTINE(F_ActionDrawBackground) {
    int32_t background = QVGI32(args, 0);
    float x = RelX(self, QVGF(args, 1));
    float y = RelY(self, QVGF(args, 2));
    bool tiled = QVGF(args, 3) > 0;
    if (g_ops.backgroundExists == nullptr) return;
    if (!g_ops.backgroundExists(background)) {
        Report("Trying to draw a non-existing background.");
        return;
    }
    CRoom* room = Room_Current();
    // The room size is passed along with the tiling flags; outside a room it is 0 by 0.
    int32_t width = room != nullptr ? room->m_width : 0;
    int32_t height = room != nullptr ? room->m_height : 0;
    if (g_ops.backgroundDrawTiled != nullptr)
        g_ops.backgroundDrawTiled(background, x, y, 1, 1, tiled, tiled, width, height, kWhite, 1);
}

// The position is in arguments 1 and 2, after the text in argument 0.
BUILTIN_ROUTINE(F_ActionDrawText) {
    float x = RelX(self, QVGF(args, 1));
    float y = RelY(self, QVGF(args, 2));
    DisplayText text(&args[0], true);
    if (g_ops.textDraw != nullptr) g_ops.textDraw(x, y, text.Get(), -1, -1);
}

BUILTIN_ROUTINE(F_ActionDrawTextTransformed) {
    float x = RelX(self, QVGF(args, 1));
    float y = RelY(self, QVGF(args, 2));
    float xscale = QVGF(args, 3);
    float yscale = QVGF(args, 4);
    float angle = QVGF(args, 5);
    DisplayText text(&args[0], true);
    if (g_ops.textDrawTransformed != nullptr) g_ops.textDrawTransformed(x, y, text.Get(), xscale, yscale, angle);
}

// Two opposite corners, already made absolute, as the shape drawing actions take them.
struct Corners {
    float x1, y1, x2, y2;
};

// Both corners get the same offset when relative, so a shape follows self without changing size.
// For self at (100, 50), the corners (0, 0) and (20, 10) become (100, 50) and (120, 60).
Corners ReadCorners(CInstance* self, RValue* args) {
    return {RelX(self, QVGF(args, 0)), RelY(self, QVGF(args, 1)), RelX(self, QVGF(args, 2)), RelY(self, QVGF(args, 3))};
}

BUILTIN_ROUTINE(F_ActionDrawRectangle) {
    Corners c = ReadCorners(self, args);
    bool outline = QVGF(args, 4) > 0;
    if (g_ops.drawRectangle != nullptr) g_ops.drawRectangle(c.x1, c.y1, c.x2, c.y2, outline);
}

BUILTIN_ROUTINE(F_ActionDrawGradientHor) {
    Corners c = ReadCorners(self, args);
    uint32_t colour1 = QVGU32(args, 4);
    uint32_t colour2 = QVGU32(args, 5);
    // Corners top-left, top-right, bottom-right, bottom-left.
    if (g_ops.drawRectangleColour != nullptr)
        g_ops.drawRectangleColour(c.x1, c.y1, c.x2, c.y2, colour1, colour2, colour2, colour1, false);
}

// In the corner order described for the horizontal gradient, the two top corners get the first
// colour and the two bottom ones the second.
BUILTIN_ROUTINE(F_ActionDrawGradientVert) {
    Corners c = ReadCorners(self, args);
    uint32_t colour1 = QVGU32(args, 4);
    uint32_t colour2 = QVGU32(args, 5);
    if (g_ops.drawRectangleColour != nullptr)
        g_ops.drawRectangleColour(c.x1, c.y1, c.x2, c.y2, colour1, colour1, colour2, colour2, false);
}

BUILTIN_ROUTINE(F_ActionDrawEllipse) {
    Corners c = ReadCorners(self, args);
    bool outline = QVGF(args, 4) > 0;
    if (g_ops.drawEllipse != nullptr) g_ops.drawEllipse(c.x1, c.y1, c.x2, c.y2, outline);
}

BUILTIN_ROUTINE(F_ActionDrawEllipseGradient) {
    Corners c = ReadCorners(self, args);
    uint32_t colour1 = QVGU32(args, 4);
    uint32_t colour2 = QVGU32(args, 5);
    if (g_ops.drawEllipseColour != nullptr) g_ops.drawEllipseColour(c.x1, c.y1, c.x2, c.y2, colour1, colour2, false);
}

BUILTIN_ROUTINE(F_ActionDrawLine) {
    Corners c = ReadCorners(self, args);
    if (g_ops.drawLine != nullptr) g_ops.drawLine(c.x1, c.y1, c.x2, c.y2);
}

BUILTIN_ROUTINE(F_ActionDrawArrow) {
    Corners c = ReadCorners(self, args);
    float size = QVGF(args, 4);
    if (g_ops.drawArrow != nullptr) g_ops.drawArrow(c.x1, c.y1, c.x2, c.y2, size);
}

BUILTIN_ROUTINE(F_ActionColour) {
    uint32_t colour = QVGU32(args, 0);
    if (g_ops.setColour != nullptr) g_ops.setColour(colour);
}

// Only alignments 1 and 2 are passed through; any other value falls back to 0.
BUILTIN_ROUTINE(F_ActionFont) {
    int32_t font = QVGI32(args, 0);
    int32_t align = QVGI32(args, 1);
    if (g_ops.setFont != nullptr) g_ops.setFont(font);
    if (g_ops.setHAlign != nullptr) g_ops.setHAlign(align == 1 || align == 2 ? align : 0);
}

// The below flag is the last argument of the action but the first of the operation.
BUILTIN_ROUTINE(F_ActionEffect) {
    int32_t kind = QVGI32(args, 0);
    float x = RelX(self, QVGF(args, 1));
    float y = RelY(self, QVGF(args, 2));
    int32_t size = QVGI32(args, 3);
    uint32_t colour = QVGU32(args, 4);
    bool below = QVGB(args, 5);
    if (g_ops.effectCreate != nullptr) g_ops.effectCreate(below, kind, x, y, size, colour);
}

}  // namespace

// The count is written once per entry and goes both to the argument wrapper and to the
// registration, so the two cannot drift apart.
#define ACTION(name, routine, count) \
    { name, Builtin_Args<count, routine>, count }

// The names are what games call, so a changed spelling breaks those calls; the color and colour
// spellings share a routine. The array has a fixed size: an extra entry does not compile, but a
// missing one leaves a null entry that would still be registered, so ACTION_BUILTIN_COUNT must
// change with the list.
const ActionBuiltinEntry Action_Builtins[ACTION_BUILTIN_COUNT] = {
    {"action_path_old", F_ActionNothing, 3},
    {"action_set_sprite", Builtin_Args<2, F_ActionSetSprite>, 2},
    {"action_draw_font", F_ActionNothing, 1},
    {"action_draw_font_old", F_ActionNothing, 6},
    {"action_fill_color", F_ActionNothing, 1},
    {"action_fill_colour", F_ActionNothing, 1},
    {"action_line_color", F_ActionNothing, 1},
    {"action_line_colour", F_ActionNothing, 1},
    {"action_highscore", F_ActionNothing, 0},
    ACTION("action_set_relative", F_ActionSetRelative, 1),
    ACTION("action_move", F_ActionMove, 2),
    ACTION("action_set_motion", F_ActionSetMotion, 2),
    ACTION("action_set_hspeed", F_ActionSetHSpeed, 1),
    ACTION("action_set_vspeed", F_ActionSetVSpeed, 1),
    ACTION("action_set_gravity", F_ActionSetGravity, 2),
    ACTION("action_set_friction", F_ActionSetFriction, 1),
    ACTION("action_move_point", F_ActionMovePoint, 3),
    ACTION("action_move_to", F_ActionMoveTo, 2),
    ACTION("action_move_start", F_ActionMoveStart, 0),
    ACTION("action_move_random", F_ActionMoveRandom, 2),
    ACTION("action_snap", F_ActionSnap, 2),
    ACTION("action_wrap", F_ActionWrap, 1),
    ACTION("action_reverse_xdir", F_ActionReverseXDir, 0),
    ACTION("action_reverse_ydir", F_ActionReverseYDir, 0),
    ACTION("action_move_contact", F_ActionMoveContact, 3),
    ACTION("action_bounce", F_ActionBounce, 2),
    ACTION("action_path", F_ActionPath, 4),
    ACTION("action_path_end", F_ActionPathEnd, 0),
    ACTION("action_path_position", F_ActionPathPosition, 1),
    ACTION("action_path_speed", F_ActionPathSpeed, 1),
    ACTION("action_linear_step", F_ActionLinearStep, 4),
    ACTION("action_potential_step", F_ActionPotentialStep, 4),
    ACTION("action_kill_object", F_ActionKillObject, 0),
    ACTION("action_create_object", F_ActionCreateObject, 3),
    ACTION("action_create_object_motion", F_ActionCreateObjectMotion, 5),
    ACTION("action_create_object_random", F_ActionCreateObjectRandom, 6),
    ACTION("action_change_object", F_ActionChangeObject, 2),
    ACTION("action_kill_position", F_ActionKillPosition, 2),
    ACTION("action_sprite_set", F_ActionSpriteSet, 3),
    ACTION("action_sprite_transform", F_ActionSpriteTransform, 4),
    ACTION("action_sprite_color", F_ActionSpriteColour, 2),
    ACTION("action_sprite_colour", F_ActionSpriteColour, 2),
    ACTION("action_sound", F_ActionSound, 2),
    ACTION("action_end_sound", F_ActionEndSound, 1),
    ACTION("action_if_sound", F_ActionIfSound, 1),
    ACTION("action_another_room", F_ActionAnotherRoom, 1),
    ACTION("action_current_room", F_ActionCurrentRoom, 0),
    ACTION("action_previous_room", F_ActionPreviousRoom, 0),
    ACTION("action_next_room", F_ActionNextRoom, 0),
    ACTION("action_if_previous_room", F_ActionIfPreviousRoom, 0),
    ACTION("action_if_next_room", F_ActionIfNextRoom, 0),
    ACTION("action_set_alarm", F_ActionSetAlarm, 2),
    ACTION("action_sleep", F_ActionSleep, 2),
    ACTION("action_set_timeline", F_ActionSetTimeline, 2),
    ACTION("action_set_timeline_position", F_ActionSetTimelinePosition, 1),
    ACTION("action_set_timeline_speed", F_ActionSetTimelineSpeed, 1),
    ACTION("action_timeline_set", F_ActionTimelineSet, 4),
    ACTION("action_timeline_start", F_ActionTimelineStart, 0),
    ACTION("action_timeline_pause", F_ActionTimelinePause, 0),
    ACTION("action_timeline_stop", F_ActionTimelineStop, 0),
    ACTION("action_message", F_ActionMessage, 1),
    ACTION("action_show_info", F_ActionClearInput, 0),
    ACTION("action_show_video", F_ActionClearInput, 3),
    ACTION("action_end_game", F_ActionEndGame, 0),
    ACTION("action_restart_game", F_ActionRestartGame, 0),
    ACTION("action_save_game", F_ActionSaveGame, 1),
    ACTION("action_load_game", F_ActionLoadGame, 1),
    ACTION("action_replace_sprite", F_ActionReplaceSprite, 3),
    ACTION("action_replace_sound", F_ActionReplaceSound, 2),
    ACTION("action_replace_background", F_ActionReplaceBackground, 2),
    ACTION("action_if_empty", F_ActionIfEmpty, 3),
    ACTION("action_if_collision", F_ActionIfCollision, 3),
    ACTION("action_if", F_ActionIf, 1),
    ACTION("action_if_number", F_ActionIfNumber, 3),
    ACTION("action_if_object", F_ActionIfObject, 3),
    ACTION("action_if_question", F_ActionIfQuestion, 1),
    ACTION("action_if_dice", F_ActionIfDice, 1),
    ACTION("action_if_mouse", F_ActionIfMouse, 1),
    ACTION("action_if_aligned", F_ActionIfAligned, 2),
    ACTION("action_execute_script", F_ActionExecuteScript, 6),
    ACTION("action_inherited", F_ActionInherited, 0),
    ACTION("action_if_variable", F_ActionIfVariable, 3),
    ACTION("action_draw_variable", F_ActionDrawVariable, 3),
    ACTION("action_set_score", F_ActionSetScore, 1),
    ACTION("action_if_score", F_ActionIfScore, 2),
    ACTION("action_draw_score", F_ActionDrawScore, 3),
    ACTION("action_highscore_show", F_ActionHighscoreShow, 11),
    ACTION("action_highscore_clear", F_ActionHighscoreClear, 0),
    ACTION("action_set_life", F_ActionSetLife, 1),
    ACTION("action_if_life", F_ActionIfLife, 2),
    ACTION("action_draw_life", F_ActionDrawLife, 3),
    ACTION("action_draw_life_images", F_ActionDrawLifeImages, 3),
    ACTION("action_set_health", F_ActionSetHealth, 1),
    ACTION("action_if_health", F_ActionIfHealth, 2),
    ACTION("action_draw_health", F_ActionDrawHealth, 6),
    ACTION("action_set_caption", F_ActionSetCaption, 6),
    ACTION("action_partsyst_create", F_ActionPartsystCreate, 1),
    ACTION("action_partsyst_destroy", F_ActionPartsystDestroy, 0),
    ACTION("action_partsyst_clear", F_ActionPartsystClear, 0),
    ACTION("action_parttype_create_old", F_ActionParttypeCreateOld, 6),
    ACTION("action_parttype_create", F_ActionParttypeCreate, 6),
    ACTION("action_parttype_color", F_ActionParttypeColour, 6),
    ACTION("action_parttype_colour", F_ActionParttypeColour, 6),
    ACTION("action_parttype_life", F_ActionParttypeLife, 3),
    ACTION("action_parttype_speed", F_ActionParttypeSpeed, 6),
    ACTION("action_parttype_gravity", F_ActionParttypeGravity, 3),
    ACTION("action_parttype_secondary", F_ActionParttypeSecondary, 5),
    ACTION("action_partemit_create", F_ActionPartemitCreate, 6),
    ACTION("action_partemit_destroy", F_ActionPartemitDestroy, 1),
    ACTION("action_partemit_burst", F_ActionPartemitBurst, 3),
    ACTION("action_partemit_stream", F_ActionPartemitStream, 3),
    ACTION("action_cd_play", F_ActionCdPlay, 2),
    ACTION("action_cd_stop", F_ActionCdStop, 0),
    ACTION("action_cd_pause", F_ActionCdPause, 0),
    ACTION("action_cd_resume", F_ActionCdResume, 0),
    ACTION("action_cd_present", F_ActionCdPresent, 0),
    ACTION("action_cd_playing", F_ActionCdPlaying, 0),
    ACTION("action_set_cursor", F_ActionSetCursor, 2),
    ACTION("action_webpage", F_ActionWebpage, 1),
    ACTION("action_draw_sprite", F_ActionDrawSprite, 4),
    ACTION("action_draw_background", F_ActionDrawBackground, 4),
    ACTION("action_draw_text", F_ActionDrawText, 3),
    ACTION("action_draw_text_transformed", F_ActionDrawTextTransformed, 6),
    ACTION("action_draw_rectangle", F_ActionDrawRectangle, 5),
    ACTION("action_draw_gradient_hor", F_ActionDrawGradientHor, 6),
    ACTION("action_draw_gradient_vert", F_ActionDrawGradientVert, 6),
    ACTION("action_draw_ellipse", F_ActionDrawEllipse, 5),
    ACTION("action_draw_ellipse_gradient", F_ActionDrawEllipseGradient, 6),
    ACTION("action_draw_line", F_ActionDrawLine, 4),
    ACTION("action_draw_arrow", F_ActionDrawArrow, 5),
    ACTION("action_color", F_ActionColour, 1),
    ACTION("action_colour", F_ActionColour, 1),
    ACTION("action_font", F_ActionFont, 2),
    ACTION("action_fullscreen", F_ActionFullscreen, 1),
    ACTION("action_snapshot", F_ActionSnapshot, 1),
    ACTION("action_effect", F_ActionEffect, 6),
};

#undef ACTION

// Called by start-up through the hook that Action_Install sets. The particle state is reset first,
// so ids from before the registration are not used again.
void Action_RegisterFunctions() {
    g_system = -1;
    EmptySlots();
    for (const ActionBuiltinEntry& entry : Action_Builtins)
        Builtin_Register(entry.name, entry.routine, entry.argCount);
}

// Replaces the whole set and does not merge. To change a few operations, start from a copy of
// Action_Operations(); a set built from nothing would also drop the opener and the sleep that
// Action_Install put in. The returned set can be used to restore the earlier state.
ActionOperations Action_SetOperations(const ActionOperations& operations) {
    ActionOperations previous = g_ops;
    g_ops = operations;
    return previous;
}

// A reference to the live table, so what it shows changes with the next Action_SetOperations.
const ActionOperations& Action_Operations() {
    return g_ops;
}

// Changes only its own members in the operations and the start-up hooks, working on copies of the
// present sets so that everything installed earlier is kept. It has to run before start-up calls
// registerAction, or the actions are not registered.
void Action_Install() {
    ActionOperations ops = g_ops;
    ops.shellExecute = File_ShellExecute;
    ops.sleep = Timing_Sleep;
    g_ops = ops;
    RunnerStartupHooks startup = Runner_StartupHooks();
    startup.registerAction = Action_RegisterFunctions;
    Runner_SetStartupHooks(startup);
}

bool Action_GetRelative() {
    return g_relative;
}

// A plain query, like the two slot queries below: it never makes a system, type or emitter, and
// answers -1 when there is none.
int32_t Action_ParticleSystem() {
    return g_system;
}

int32_t Action_ParticleTypeSlot(int slot) {
    return ValidSlot(slot) ? g_types[slot] : -1;
}

int32_t Action_EmitterSlot(int slot) {
    return ValidSlot(slot) ? g_emitters[slot] : -1;
}

// Compares two values by first forming the sign of a difference and then testing it against the
// comparison code. Nothing is converted between kinds: a real 1 and an int32 1 are reported as not
// comparable, and the answer is false whichever comparison was asked for.
bool Action_CompareValues(const RValue* a, const RValue* b, int32_t comparison) {
    const uint32_t kindA = a->Kind();
    const uint32_t kindB = b->Kind();
    if (kindA != kindB) {
        VM_ReportError("Cannot compare arguments.", false);
        return false;
    }
    double difference = 0.0;
    if (kindA == VALUE_STRING) {
        const RValueString* sa = a->pRefString;
        const RValueString* sb = b->pRefString;
        const char* ta = sa != nullptr ? sa->m_pString : nullptr;
        const char* tb = sb != nullptr ? sb->m_pString : nullptr;
        // The same string object, the same characters or two null texts are equal without a
        // strcmp, which must not be given a null. If just one is null, the difference is 1, so the
        // two never count as equal.
        if (sa == sb || ta == tb) {
            difference = 0;
        } else if (ta == nullptr || tb == nullptr) {
            difference = 1;
        } else {
            int order = std::strcmp(ta, tb);  // unsigned bytes, as strcmp compares them
            difference = order < 0 ? -1 : (order > 0 ? 1 : 0);
        }
    } else if (kindA == VALUE_REAL) {
        // If either real is NaN the difference is NaN, and each test in the switch below then
        // answers false, equality included.
        difference = a->val - b->val;
    } else if (kindA == VALUE_INT32 || kindA == VALUE_INT64 || kindA == VALUE_BOOL) {
        int64_t ia = RValue_ToInt64(a);
        int64_t ib = RValue_ToInt64(b);
        // Compared and not subtracted: the difference of two int64 values can overflow, and large
        // ones would lose digits in a double.
        difference = ia == ib ? 0 : (ia < ib ? -1 : 1);
    } else {
        // Handles and references are equal only as the same payload; their
        // bits read as a double could be a NaN that equals nothing.
        difference = a->v64 == b->v64 ? 0 : (a->v64 < b->v64 ? -1 : 1);
    }
    switch (comparison) {
        case 1:
            return difference < 0;
        case 2:
            return difference > 0;
        case 3:
            return difference <= 0;
        case 4:
            return difference >= 0;
        // Code 0 and every unknown code mean equality.
        default:
            return difference == 0;
    }
}

// Indexes 0 and 1 are both black, and an index outside 0 to 16 is black as well, so a bad value
// never reads beyond the table.
uint32_t Action_HealthBackColour(int32_t index) {
    static const uint32_t kBack[17] = {0,        0x000000, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x000080,
                                       0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0x0000FF,
                                       0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00};
    return index >= 0 && index < 17 ? kBack[index] : 0x000000;
}

// Index 0 gives three separate colours for low, middle and high health, and 1 runs from black
// through grey to white. From 2 to 17 the bar has a single colour; any other index gives black.
void Action_HealthBarColours(int32_t index, uint32_t* minimum, uint32_t* middle, uint32_t* maximum) {
    static const uint32_t kSingle[16] = {0x000000, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x000080, 0x008000,
                                         0x008080, 0x800000, 0x800080, 0x808000, 0x0000FF, 0x00FF00,
                                         0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00};
    if (index == 0) {
        *minimum = 0x0000FF;
        *middle = 0x00FFFF;
        *maximum = 0x00FF00;
    } else if (index == 1) {
        *minimum = 0x000000;
        *middle = 0x808080;
        *maximum = 0xFFFFFF;
    } else {
        // The single colours begin at index 2, hence the shift: index 5 reads entry 3, which is
        // 0xFFFFFF. The same colour has index 4 in Action_HealthBackColour, so the two numberings
        // must not be mixed.
        uint32_t colour = index >= 2 && index <= 17 ? kSingle[index - 2] : 0x000000;
        *minimum = colour;
        *middle = colour;
        *maximum = colour;
    }
}
