/*
 * Finds which instances are due an event in each phase of the step and runs it on them. The step,
 * key, mouse, alarm, joystick, outside and async handlers go through VisitListed, which walks the
 * objects listed for an event type and number. Timelines walk the room's active list, and
 * collisions walk the pair list. A phase takes a stamp from a shared counter first, so that
 * instances stamped later sit that walk out. Event code can delete objects or rebuild lists
 * mid-walk, so the walks look their place up again afterwards. The mouse position sampled at the
 * start of Event_HandleMouse serves every hit test until the next sample.
 */
#include "runner/step_events.h"

#include <cstring>

#include "core/number_conv.h"
#include "core/profiler.h"
#include "runner/event.h"
#include "runner/frame.h"
#include "runner/frame_hooks.h"
#include "runner/input.h"
#include "runner/instance.h"
#include "runner/object.h"
#include "runner/object_event_handler.h"
#include "runner/object_table.h"
#include "runner/room.h"
#include "runner/sprite_queries.h"
#include "runner/timeline.h"

namespace {

// Grows by one for each walk that captures a stamp, so it advances many times within one step.
// Only its order matters, not its value.
int64_t g_stepStamp = 0;
// Starts with the probe pending, so the first joystick phase looks for devices without being
// asked.
uint32_t g_joystickFlags = JOYSTICK_PROBE_PENDING;
int32_t g_mouseX = 0;
int32_t g_mouseY = 0;
int32_t g_previousMouseX = 0;
int32_t g_previousMouseY = 0;

constexpr int kAlarmCount = 12;
// The scan leaves out keys 0 to 7. Numbers 0 and 1 are raised after it as the no-key and any-key
// events.
constexpr int kFirstScannedKey = 8;
constexpr int kNoKey = 0;
constexpr int kAnyKey = 1;

// Mouse event numbers.
constexpr int kMouseNoButton = 3;
// A button event is its base plus b - 1, so the bases 4, 7 and 10, like 50, 53 and 56, leave room
// for three buttons. A fourth would run into the next group.
constexpr int kMousePressedBase = 4;
constexpr int kMouseReleasedBase = 7;
constexpr int kMouseEnter = 10;
constexpr int kMouseLeave = 11;
constexpr int kMouseAnyPressed = 12;
constexpr int kMouseAnyReleased = 13;
constexpr int kMouseGlobalHeldBase = 50;
constexpr int kMouseGlobalPressedBase = 53;
constexpr int kMouseGlobalReleasedBase = 56;
constexpr int kMouseWheelUp = 60;
constexpr int kMouseWheelDown = 61;

// Other event numbers.
constexpr int kOutsideRoom = 0;
constexpr int kIntersectBoundary = 1;
// The view number is added to these bases, so the two ranges stay apart only while a room has at
// most ten views: 40 + 9 is 49, and 50 starts the next range.
constexpr int kOutsideViewBase = 40;
constexpr int kBoundaryViewBase = 50;

// Both comparisons are strict, so readings from 20000 to 44000 inclusive raise no direction event.
constexpr uint32_t kAxisLow = 20000;
constexpr uint32_t kAxisHigh = 44000;
constexpr int kJoystickButtons = 8;

// The one visiting rule shared by the walks. It is tested right before each visit, so an instance
// that an earlier handler marked or deactivated is passed over even though its node is still
// linked.
bool Skipped(const CInstance* instance, int64_t stamp) {
    return instance->m_marked || instance->m_deactivated || instance->m_creationStamp > stamp;
}

// The position of the first object above the index in a list; lists are
// ascending.
int32_t FirstAbove(const EventObjectList& list, int32_t objectIndex) {
    // Binary search for the first entry greater than objectIndex. With {2, 5, 9} and index 5, the
    // middle entry 5 is not above it, so low becomes 2; then 9 is above it, so high becomes 2 and
    // the result is 2. The result is list.count when nothing lies above, and 0 for an empty list.
    int32_t low = 0;
    int32_t high = list.count;
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        if (list.objects[middle] <= objectIndex) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

// Walks the own instances of every object listed for (type, number) under the
// visiting rule and calls visit on each. The list and the objects are read
// again after every visit: event code may rebuild the lists or delete an
// object, and then the walk of that object ends. After a rebuild the walk
// goes on with the first object listed above the one it was at, so that
// objects that joined or left the list before it do not move it onto an
// object twice or past one.
template <typename Visit>
void VisitListed(int type, int number, int64_t stamp, Visit&& visit) {
    uint64_t builds = Event_ListBuilds();
    for (int32_t i = 0;; ++i) {
        const EventObjectList& list = Event_ObjectList(type, number);
        if (i >= list.count) return;
        const int32_t objectIndex = list.objects[i];
        CGameObject* object = Object_Lookup(objectIndex);
        if (object == nullptr) continue;
        // The table is looked at again only after something changed objects
        // or their events, each of which counts in Object_EventChanges.
        uint64_t changes = Object_EventChanges();
        ObjectInstanceNode* node = object->m_instances.head;
        while (node != nullptr) {
            // Taken before the visit, since event code may unlink the current node. An instance
            // added behind the last node during its own visit is therefore not reached.
            ObjectInstanceNode* next = node->next;
            CInstance* instance = node->instance;
            if (!Skipped(instance, stamp)) {
                visit(instance);
                if (Object_EventChanges() != changes) {
                    // Comparing the record, not just testing for null, also catches an index that
                    // now belongs to another object. The break leaves only this object's
                    // instances; the rebuild check below still runs.
                    if (Object_Lookup(objectIndex) != object) break;
                    changes = Object_EventChanges();
                }
            }
            node = next;
        }
        if (Event_ListBuilds() != builds) {
            builds = Event_ListBuilds();
            // The loop's ++i makes up for the - 1. If {3, 5, 9} became {2, 3, 5, 9} while at 5,
            // FirstAbove gives 3, i is set to 2 and the next turn reads entry 3, which is 9.
            // Keeping i at 1 would have visited 5 a second time.
            i = FirstAbove(Event_ObjectList(type, number), objectIndex) - 1;
        }
    }
}

// For events with no condition per instance. One handler object, set up for the type and number,
// serves the whole walk.
void PerformListed(int type, int number) {
    const int64_t stamp = Event_CaptureStamp();
    ObjectEventHandler handler(type, number);
    VisitListed(type, number, stamp, [&handler](CInstance* instance) { handler.Perform(instance); });
}

// Either a valid sprite or a valid mask is enough; the mask is asked only when the sprite fails.
// The info filled in is not used, only the success of the query.
bool HasShape(const CInstance* instance) {
    SpriteInfo info{};
    ISpriteQueries* sprites = SpriteQueries();
    return sprites->Sprite_GetInfo(instance->m_spriteIndex, &info) ||
           sprites->Sprite_GetInfo(instance->m_maskIndex, &info);
}

// Tests against the sampled position, not the live one, so every hit test in one mouse phase uses
// the same point even if a handler moves the pointer.
bool ContainsMouse(CInstance* instance) {
    return instance->CollidesWithPoint(static_cast<float>(g_mouseX), static_cast<float>(g_mouseY), true);
}

// The hook supplies the position in room coordinates. Without it the raw input position stands in,
// which matches the room only when no view shifts or scales it.
int32_t MouseRoomX() {
    const FrameHooks& hooks = Run_Hooks();
    return hooks.mouseRoomX != nullptr ? hooks.mouseRoomX(0) : IO_MouseX();
}

int32_t MouseRoomY() {
    const FrameHooks& hooks = Run_Hooks();
    return hooks.mouseRoomY != nullptr ? hooks.mouseRoomY(0) : IO_MouseY();
}

// The rectangle of a view, each edge at the nearest integer.
struct ViewRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Right and bottom are rounded from the full sum, not from the rounded left and top plus the size.
// The sum is made in double so that a far-off view does not lose its fraction before rounding.
ViewRect ViewBounds(const CRoomView& view) {
    return {Num_RoundToInt32(view.xview), Num_RoundToInt32(view.yview),
            Num_RoundToInt32(static_cast<double>(view.xview) + view.wview),
            Num_RoundToInt32(static_cast<double>(view.yview) + view.hview)};
}

// Outside a rectangle: by the bounding box for an instance with a shape,
// else by its position.
bool OutsideRect(CInstance* instance, bool shape, double left, double top, double right, double bottom) {
    if (shape) {
        const InstanceBBox& b = instance->m_bbox;
        // Strict comparisons: a box that merely touches an edge is still inside. With right at
        // 640, a box whose left is 640 is not outside, and one at 641 is. The caller must have
        // refreshed the bounding box first.
        return b.right < left || b.left > right || b.bottom < top || b.top > bottom;
    }
    return instance->m_x < left || instance->m_x > right || instance->m_y < top || instance->m_y > bottom;
}

// True as soon as one edge of the box lies beyond the rectangle, so it holds for boxes partly out
// as well as wholly out. A box from -1 to 10 crosses a left edge of 0 but is not outside it. A
// lone point cannot straddle an edge, so without a shape the test equals OutsideRect.
bool CrossesRect(CInstance* instance, bool shape, double left, double top, double right, double bottom) {
    if (shape) {
        const InstanceBBox& b = instance->m_bbox;
        return b.left < left || b.right > right || b.top < top || b.bottom > bottom;
    }
    return instance->m_x < left || instance->m_x > right || instance->m_y < top || instance->m_y > bottom;
}

// Returns to the position saved in the "Update" phase, before this step's motion. The path
// position goes back too; otherwise a path follower would continue from a point further along than
// where it stands.
void MoveBack(CInstance* instance) {
    instance->SetPosition(instance->m_xPrevious, instance->m_yPrevious);
    instance->m_pathPosition = instance->m_pathPositionPrevious;
}

// Repeats the motion of Run_MoveInstances without friction and gravity, which were already applied
// this step, and ignores the result of FollowPath, so no end-of-path event is raised from here.
void MoveOn(CInstance* instance) {
    instance->FollowPath();
    instance->SetPosition(Instance_ToFloat(static_cast<double>(instance->m_x) + instance->m_hspeed),
                          Instance_ToFloat(static_cast<double>(instance->m_y) + instance->m_vspeed));
}

void RunTimeline(CInstance* instance) {
    // Index, position and speed are copied up front because a moment's code may change them on the
    // instance. The moments of this call all come from the timeline it started with.
    const int32_t index = instance->m_timelineIndex;
    CTimeLine* timeline = TimeLine_Data(index);
    if (timeline == nullptr || timeline->GetMomentCount() <= 0) return;
    const float position = instance->m_timelinePosition;
    const float speed = instance->m_timelineSpeed;
    float target = position;
    if (speed == 0.0f) {
        // At speed 0 the moments from the previous position up to, but not including, the current
        // one run. This covers a position moved by a script: from 3 to 8 runs moments 3 to 7. When
        // both positions are equal the range is empty.
        const int last = timeline->FindAtOrAfter(position) - 1;
        for (int m = timeline->FindAtOrAfter(instance->m_timelinePrevPosition); m <= last; ++m)
            TimeLine_ExecuteMoment(instance, instance, index, m);
    } else if (speed > 0.0f) {
        // Forward, the start is included and the target is not: position 10 at speed 5 runs the
        // moments at 10 to 14 and leaves 15 to the next step, which starts there. Including both
        // ends would run 15 twice.
        target = position + speed;
        const int last = timeline->FindAtOrAfter(target) - 1;
        for (int m = timeline->FindAtOrAfter(position); m <= last; ++m)
            TimeLine_ExecuteMoment(instance, instance, index, m);
    } else {
        // Backward, the range is mirrored: position 10 at speed -5 runs 10 down to 6 and leaves 5
        // to the next step.
        target = position + speed;
        const int last = timeline->FindAtOrBefore(target) + 1;
        for (int m = timeline->FindAtOrBefore(position); m >= last; --m)
            TimeLine_ExecuteMoment(instance, instance, index, m);
    }
    // Advances only if the position is still what it was at the start, so a moment that jumps the
    // timeline elsewhere keeps its jump.
    if (instance->m_timelinePosition == position) instance->m_timelinePosition = target;
    instance->m_timelinePrevPosition = position;
    if (!instance->m_timelineLoop) return;
    // A moment may have deleted the timeline or its moments.
    timeline = TimeLine_Data(index);
    if (timeline == nullptr || timeline->GetMomentCount() <= 0) return;
    // The wrap drops the overshoot: with the last moment at 60, position 62 becomes 0, not 2.
    // Standing exactly on 60 does not wrap, since that moment has not run yet and is due in the
    // next step. Backward, a position below 0 goes to the last moment's time.
    const auto lastTime = static_cast<float>(timeline->GetMomentTime(timeline->GetMomentCount() - 1));
    if (speed >= 0.0f) {
        if (instance->m_timelinePosition > lastTime) instance->m_timelinePosition = 0.0f;
    } else if (instance->m_timelinePosition < 0.0f) {
        instance->m_timelinePosition = lastTime;
    }
}

}  // namespace

int64_t Event_StepStamp() {
    return g_stepStamp;
}

// Returns the value before the increment. An instance stamped afterwards with the counter's
// current value is thus greater than the captured stamp, and Skipped holds it back.
int64_t Event_CaptureStamp() {
    return g_stepStamp++;
}

// ---- Step and alarms ----

void Event_HandleStep(int kind) {
    ProfilerScope marker(kProfileEngine, kProfileHandleStep);
    // Run_Step passes 1 first, 0 just before motion and 2 after the collisions.
    PerformListed(EVENT_STEP, kind);
}

void Event_HandleAlarms() {
    ProfilerScope marker(kProfileEngine, kProfileHandleAlarm);
    // One stamp covers all twelve alarms, so an instance created by alarm 0 does not have its
    // alarm 1 counted in the same step.
    const int64_t stamp = Event_CaptureStamp();
    for (int alarm = 0; alarm < kAlarmCount; ++alarm) {
        ObjectEventHandler handler(EVENT_ALARM, alarm);
        VisitListed(EVENT_ALARM, alarm, stamp, [alarm, &handler](CInstance* instance) {
            // Counts 1 down to 0 and fires; 0 goes to -1 without firing and stays there, so -1
            // means idle. Only instances of objects listed for this alarm count down. Alarms run
            // in ascending order, so an alarm 0 handler that sets alarm 3 to 1 sees it fire in
            // this same step.
            if (instance->m_alarm[alarm] >= 0) --instance->m_alarm[alarm];
            if (instance->m_alarm[alarm] == 0) handler.Perform(instance);
        });
    }
}

// ---- Keyboard ----

void Event_PerformKeyboard(int key) {
    PerformListed(EVENT_KEYBOARD, key);
}

void Event_PerformKeyPress(int key) {
    PerformListed(EVENT_KEYPRESS, key);
}

void Event_PerformKeyRelease(int key) {
    PerformListed(EVENT_KEYRELEASE, key);
}

namespace {

// Whether any of the eight keys from first on is down, pressed or released:
// most steps have no key in most groups, and a group without one is passed
// over whole. Read when the scan reaches the group, as each key's state is,
// so that event code changing the state of keys further on is seen.
bool KeyGroupActive(int first) {
    const IOFrameState& s = IO_FrameState;
    uint64_t down;
    uint64_t pressed;
    uint64_t released;
    // Eight one-byte flags are read as one 64-bit word; memcpy does this without alignment or
    // aliasing trouble. The caller must leave eight valid keys from first on.
    std::memcpy(&down, s.keyDown + first, sizeof down);
    std::memcpy(&pressed, s.keyPressed + first, sizeof pressed);
    std::memcpy(&released, s.keyReleased + first, sizeof released);
    return (down | pressed | released) != 0;
}

}  // namespace

void Event_HandleKeyboard() {
    // Without whole groups, the last KeyGroupActive would read beyond the key arrays and the skip
    // of eight would get out of step.
    static_assert(kFirstScannedKey % 8 == 0 && IO_KEY_COUNT % 8 == 0, "keys are scanned in whole groups of eight");
    const IOFrameState& state = IO_FrameState;
    bool anyDown = false;
    bool anyPressed = false;
    bool anyReleased = false;
    for (int key = kFirstScannedKey; key < IO_KEY_COUNT; ++key) {
        if (key % 8 == 0 && !KeyGroupActive(key)) {
            // Together with the loop's ++key this lands on the next group: 16 becomes 23, then 24.
            key += 7;
            continue;
        }
        // Read before the keyboard event, so a handler that clears the state does not cancel the
        // press event of the same key. The released state is read afterwards and does see such a
        // change.
        const bool pressed = state.keyPressed[key] != 0;
        // A key flagged as pressed counts as down for this step even if it is already up again, so
        // a quick tap still gets its keyboard event.
        if (state.keyDown[key] != 0 || pressed) {
            Event_PerformKeyboard(key);
            if (pressed) {
                Event_PerformKeyPress(key);
                anyPressed = true;
            }
            anyDown = true;
        }
        if (state.keyReleased[key] != 0) {
            Event_PerformKeyRelease(key);
            anyReleased = true;
        }
    }
    // Each of the three kinds raises exactly one summary event per step, after the events of the
    // single keys: any key if the scan saw one, else no key.
    Event_PerformKeyboard(anyDown ? kAnyKey : kNoKey);
    Event_PerformKeyPress(anyPressed ? kAnyKey : kNoKey);
    Event_PerformKeyRelease(anyReleased ? kAnyKey : kNoKey);
}

// ---- Joystick ----

uint32_t Joystick_Flags() {
    return g_joystickFlags;
}

// Only sets the bit; the devices are asked at the next Event_HandleJoystick, so several requests
// in between cost one probe.
void Joystick_RequestProbe() {
    g_joystickFlags |= JOYSTICK_PROBE_PENDING;
}

// Updates both presence bits from a fresh query. Without a state hook both are cleared, and the
// joystick phase then returns early.
void Joystick_Probe() {
    const FrameHooks& hooks = Run_Hooks();
    const uint32_t bits[2] = {JOYSTICK_PRESENT_1, JOYSTICK_PRESENT_2};
    for (int id = 0; id < 2; ++id) {
        JoystickState state{};
        if (hooks.joystickState != nullptr && hooks.joystickState(id, &state)) {
            g_joystickFlags |= bits[id];
        } else {
            g_joystickFlags &= ~bits[id];
        }
    }
}

void Event_PerformJoystick(int number) {
    // Joystick events share the type EVENT_MOUSE and are told apart by their number alone.
    PerformListed(EVENT_MOUSE, number);
}

void Event_HandleJoystick() {
    if ((g_joystickFlags & JOYSTICK_PROBE_PENDING) != 0) {
        // Cleared before the probe, so that a request arriving while it runs stays pending for the
        // next step.
        g_joystickFlags &= ~JOYSTICK_PROBE_PENDING;
        Joystick_Probe();
    }
    if ((g_joystickFlags & (JOYSTICK_PRESENT_1 | JOYSTICK_PRESENT_2)) == 0) return;
    const FrameHooks& hooks = Run_Hooks();
    const uint32_t bits[2] = {JOYSTICK_PRESENT_1, JOYSTICK_PRESENT_2};
    // First number of each joystick's block. For the first, 16 to 19 are the directions and
    // buttons 1 to 8 give 16 + 4 + k, that is 21 to 28; for the second, 31 to 34 and 36 to 43.
    const int bases[2] = {16, 31};
    for (int id = 0; id < 2; ++id) {
        if ((g_joystickFlags & bits[id]) == 0) continue;
        JoystickState state{};
        // The state is read once per step and joystick, so all its events follow one reading. A
        // joystick that fails to answer is passed over, but its presence bit stays until the next
        // probe.
        if (hooks.joystickState == nullptr || !hooks.joystickState(id, &state)) continue;
        const int base = bases[id];
        if (state.x < kAxisLow) Event_PerformJoystick(base);
        if (state.x > kAxisHigh) Event_PerformJoystick(base + 1);
        if (state.y < kAxisLow) Event_PerformJoystick(base + 2);
        if (state.y > kAxisHigh) Event_PerformJoystick(base + 3);
        for (int k = 1; k <= kJoystickButtons; ++k) {
            if ((state.buttons & (1u << (k - 1))) != 0) Event_PerformJoystick(base + 4 + k);
        }
    }
}

// ---- Mouse ----

int32_t Event_MouseX() {
    return g_mouseX;
}

int32_t Event_MouseY() {
    return g_mouseY;
}

int32_t Event_PreviousMouseX() {
    return g_previousMouseX;
}

int32_t Event_PreviousMouseY() {
    return g_previousMouseY;
}

void Event_PerformMouseGlobal(int number) {
    PerformListed(EVENT_MOUSE, number);
}

void Event_PerformMouseAtPoint(int number) {
    const int64_t stamp = Event_CaptureStamp();
    VisitListed(EVENT_MOUSE, number, stamp, [number](CInstance* instance) {
        // The hit test runs at the visit, so an instance moved by an earlier handler is tested
        // where it is now. Overlapping instances all get the event; depth plays no part.
        if (ContainsMouse(instance)) PerformEventForInstance(instance, instance, EVENT_MOUSE, number);
    });
}

void Event_HandleMouseEnterLeave() {
    const int64_t stamp = Event_CaptureStamp();
    // Each instance is brought up to date once, whichever of the two lists
    // holds its object: the stamp it is given makes the second visit skip it.
    for (int number : {kMouseEnter, kMouseLeave}) {
        for (int32_t i = 0;; ++i) {
            const EventObjectList& list = Event_ObjectList(EVENT_MOUSE, number);
            if (i >= list.count) break;
            CGameObject* object = Object_Lookup(list.objects[i]);
            if (object == nullptr) continue;
            for (ObjectInstanceNode* node = object->m_instances.head; node != nullptr; node = node->next) {
                CInstance* instance = node->instance;
                // Uses >= where Skipped uses >, because an instance already handled in this pass
                // carries exactly this stamp.
                if (instance->m_marked || instance->m_deactivated || instance->m_creationStamp >= stamp) continue;
                instance->m_creationStamp = stamp;
                const int32_t now = ContainsMouse(instance) ? 1 : 2;
                const int32_t before = instance->m_mouseOver & 3;
                // The low two bits hold the state now (1 over, 2 not over), the next two what
                // changed. From 2 to 1 gives (3 << 2) | 1 = 13, which passes the enter test; from
                // 1 to 2 gives 14, which passes the leave test; an unchanged 1 stays 1 and passes
                // neither.
                instance->m_mouseOver = ((now ^ before) << 2) | now;
            }
        }
    }
    // The states are all settled before the first event runs, so a handler that moves instances
    // does not alter who entered or left. A newer stamp is needed here: the older one written into
    // the instances above is below it, so Skipped lets them through.
    const int64_t enterStamp = Event_CaptureStamp();
    VisitListed(EVENT_MOUSE, kMouseEnter, enterStamp, [](CInstance* instance) {
        if ((instance->m_mouseOver & 4) != 0 && (instance->m_mouseOver & 1) != 0)
            PerformEventForInstance(instance, instance, EVENT_MOUSE, kMouseEnter);
    });
    const int64_t leaveStamp = Event_CaptureStamp();
    VisitListed(EVENT_MOUSE, kMouseLeave, leaveStamp, [](CInstance* instance) {
        if ((instance->m_mouseOver & 8) != 0 && (instance->m_mouseOver & 2) != 0)
            PerformEventForInstance(instance, instance, EVENT_MOUSE, kMouseLeave);
    });
}

void Event_HandleMouse() {
    ProfilerScope marker(kProfileEngine, kProfileHandleMouse);
    // Saved before the new sample is taken; the other order would make previous and current equal.
    g_previousMouseX = g_mouseX;
    g_previousMouseY = g_mouseY;
    g_mouseX = MouseRoomX();
    g_mouseY = MouseRoomY();

    // Held, pressed and released are separate loops, so every button's held events come before the
    // first press event, and every press before the first release.
    bool anyButton = false;
    for (int b = 1; b <= IO_MOUSE_BUTTONS; ++b) {
        if (IO_MouseButtonDown(b, 0) || IO_MouseButtonPressed(b, 0)) {
            Event_PerformMouseAtPoint(b - 1);
            Event_PerformMouseGlobal(kMouseGlobalHeldBase + b - 1);
            anyButton = true;
        }
    }
    if (!anyButton) Event_PerformMouseAtPoint(kMouseNoButton);
    for (int b = 1; b <= IO_MOUSE_BUTTONS; ++b) {
        if (!IO_MouseButtonPressed(b, 0)) continue;
        Event_PerformMouseAtPoint(kMousePressedBase + b - 1);
        // Raised once per pressed button, so two buttons pressed in one step raise it twice.
        Event_PerformMouseGlobal(kMouseAnyPressed);
        Event_PerformMouseGlobal(kMouseGlobalPressedBase + b - 1);
    }
    for (int b = 1; b <= IO_MOUSE_BUTTONS; ++b) {
        if (!IO_MouseButtonReleased(b, 0)) continue;
        Event_PerformMouseAtPoint(kMouseReleasedBase + b - 1);
        Event_PerformMouseGlobal(kMouseAnyReleased);
        Event_PerformMouseGlobal(kMouseGlobalReleasedBase + b - 1);
    }
    Event_HandleMouseEnterLeave();
    if (IO_MouseWheelUp(0)) Event_PerformMouseGlobal(kMouseWheelUp);
    if (IO_MouseWheelDown(0)) Event_PerformMouseGlobal(kMouseWheelDown);
}

// ---- Outside room, boundary and views ----

void Event_HandleOutside() {
    ProfilerScope marker(kProfileEngine, kProfileHandleOther);
    CRoom* room = Run_CurrentRoom();
    if (room == nullptr) return;
    const double width = room->m_width;
    const double height = room->m_height;

    VisitListed(EVENT_OTHER, kOutsideRoom, Event_CaptureStamp(), [width, height](CInstance* instance) {
        const bool shape = HasShape(instance);
        if (shape) instance->UpdateBoundingBox();
        if (OutsideRect(instance, shape, 0.0, 0.0, width, height)) {
            // The flag makes this fire on leaving the room only, not in every step spent outside.
            // It is set after the event, so an instance that its handler puts back inside is
            // cleared by the next check, and can then fire again.
            if (!instance->m_outsideRoom) PerformEventForInstance(instance, instance, EVENT_OTHER, kOutsideRoom);
            instance->m_outsideRoom = true;
        } else {
            instance->m_outsideRoom = false;
        }
    });

    VisitListed(EVENT_OTHER, kIntersectBoundary, Event_CaptureStamp(), [width, height](CInstance* instance) {
        const bool shape = HasShape(instance);
        if (shape) instance->UpdateBoundingBox();
        // No flag is kept here: the event repeats in each step in which the instance still crosses
        // the boundary. The view events below behave the same way.
        if (CrossesRect(instance, shape, 0.0, 0.0, width, height))
            PerformEventForInstance(instance, instance, EVENT_OTHER, kIntersectBoundary);
    });

    if (!room->m_enableViews) return;
    for (int v = 0; v < ROOM_VIEW_COUNT; ++v) {
        // Event code may switch views off or leave the room while this runs.
        room = Run_CurrentRoom();
        if (room == nullptr || !room->m_enableViews) return;
        if (!room->m_pViews[v]->visible) continue;
        // Held by value, so the walk keeps using one rectangle even if a handler moves the view or
        // leaves the room.
        const ViewRect r = ViewBounds(*room->m_pViews[v]);
        VisitListed(EVENT_OTHER, kOutsideViewBase + v, Event_CaptureStamp(), [r, v](CInstance* instance) {
            const bool shape = HasShape(instance);
            if (shape) instance->UpdateBoundingBox();
            if (OutsideRect(instance, shape, r.left, r.top, r.right, r.bottom))
                PerformEventForInstance(instance, instance, EVENT_OTHER, kOutsideViewBase + v);
        });
    }
    for (int v = 0; v < ROOM_VIEW_COUNT; ++v) {
        room = Run_CurrentRoom();
        if (room == nullptr || !room->m_enableViews) return;
        if (!room->m_pViews[v]->visible) continue;
        const ViewRect r = ViewBounds(*room->m_pViews[v]);
        VisitListed(EVENT_OTHER, kBoundaryViewBase + v, Event_CaptureStamp(), [r, v](CInstance* instance) {
            const bool shape = HasShape(instance);
            if (shape) instance->UpdateBoundingBox();
            if (CrossesRect(instance, shape, r.left, r.top, r.right, r.bottom))
                PerformEventForInstance(instance, instance, EVENT_OTHER, kBoundaryViewBase + v);
        });
    }
}

// ---- Timelines ----

void Event_HandleTimelines() {
    // Run_Step calls this only if the "Update" phase saw a running timeline. The active list is
    // walked because a timeline belongs to the instance, not to an event its object is listed for.
    const int64_t stamp = Event_CaptureStamp();
    CRoom* room = Run_CurrentRoom();
    if (room == nullptr) return;
    CInstance* instance = room->m_active.m_pFirst;
    while (instance != nullptr) {
        CInstance* next = instance->m_pNext;
        if (!Skipped(instance, stamp) && instance->m_timelineRunning && instance->m_timelineIndex >= 0)
            RunTimeline(instance);
        instance = next;
    }
}

// ---- Collisions ----

namespace {

// Both objects of the pair still exist as the records it names. A pair
// rebuilt after object_delete can name a deleted object with a null record.
bool PairAlive(const CollisionPair& pair) {
    return pair.objectA != nullptr && pair.objectB != nullptr && Object_Lookup(pair.a) == pair.objectA &&
           Object_Lookup(pair.b) == pair.objectB;
}

// The position of the first pair listed after (a, b): pairs are listed in
// ascending order of a, then b.
int32_t FirstPairAfter(const CollisionPairList& pairs, int32_t a, int32_t b) {
    // With pairs (1,2), (1,4), (3,1) the first after (1,2) is at 1, and after (1,4) at 2. The
    // result is pairs.count when none follows, which ends the caller's walk.
    int32_t p = 0;
    while (p < pairs.count && (pairs.pairs[p].a < a || (pairs.pairs[p].a == a && pairs.pairs[p].b <= b)))
        ++p;
    return p;
}

// One pair's collisions: every instance of A against every instance of B.
void HandlePair(const CollisionPair& pair) {
    const int64_t stamp = Event_CaptureStamp();
    ObjectInstanceNode* node = pair.objectA->m_instances.head;
    while (node != nullptr) {
        ObjectInstanceNode* next = node->next;
        CInstance* i = node->instance;
        if (!Skipped(i, stamp)) {
            ObjectInstanceNode* otherNode = pair.objectB->m_instances.head;
            while (otherNode != nullptr) {
                ObjectInstanceNode* otherNext = otherNode->next;
                CInstance* j = otherNode->instance;
                if (!Skipped(j, stamp) && i->CollidesWithInstance(j, true)) {
                    // If either is solid, both return to their places before the motion, so the
                    // handlers see the instances as they stood before contact.
                    if (i->m_solid || j->m_solid) {
                        MoveBack(i);
                        MoveBack(j);
                    }
                    // Each side gets the event numbered by the other's object, with the other
                    // instance as the second argument.
                    PerformEventForInstance(i, j, EVENT_COLLISION, pair.b);
                    PerformEventForInstance(j, i, EVENT_COLLISION, pair.a);
                    // Solidity is read again because the handlers may have changed it. The
                    // instances then move with the speeds the handlers left, so a bounce takes
                    // effect in this step; if they still overlap, both go back.
                    if (i->m_solid || j->m_solid) {
                        MoveOn(i);
                        MoveOn(j);
                        if (i->CollidesWithInstance(j, true)) {
                            MoveBack(i);
                            MoveBack(j);
                        }
                    }
                    if (!PairAlive(pair)) break;
                }
                otherNode = otherNext;
            }
            // The break above leaves only the inner loop. This one ends the outer walk as well,
            // before more of a deleted object's instances are visited.
            if (!PairAlive(pair)) break;
        }
        node = next;
    }
}

}  // namespace

void Event_HandleCollisions() {
    ProfilerScope marker(kProfileEngine, kProfileHandleCollision);
    uint64_t builds = Event_ListBuilds();
    for (int32_t p = 0;; ++p) {
        const CollisionPairList& pairs = Event_CollisionPairs();
        if (p >= pairs.count) return;
        // Copied, since a rebuild during HandlePair may replace the entry, and a and b are still
        // needed to find the place again.
        const CollisionPair pair = pairs.pairs[p];
        if (!PairAlive(pair) || pair.objectA->m_instances.head == nullptr) continue;
        HandlePair(pair);
        // Event code rebuilt the pairs: the walk goes on after this pair.
        if (Event_ListBuilds() != builds) {
            builds = Event_ListBuilds();
            // As in VisitListed, the - 1 is made up by ++p, so the walk resumes at the first pair
            // ordered after this one.
            p = FirstPairAfter(Event_CollisionPairs(), pair.a, pair.b) - 1;
        }
    }
}

// ---- Asynchronous results ----

void Event_PerformOnListed(int type, int number) {
    const int64_t stamp = Event_CaptureStamp();
    VisitListed(type, number, stamp, [type, number](CInstance* instance) {
        // The object index is read from the instance at its visit, so the event is looked up for
        // the object it has at that moment.
        PerformEvent(instance, instance, instance->m_objectIndex, type, number);
    });
}
