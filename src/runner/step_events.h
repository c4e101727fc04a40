// The event phases of the step: step, alarms, keyboard, joystick, mouse,
// outside room and views, timelines and collisions. Each phase walks only the
// objects listed for its event (the per-event lists of event.h) and only
// their own instances; the timeline phase walks the room's active list.
//
// The step stamp is a process-wide counter that every instance records when
// it is made. A phase captures it (remembers its value V and increments it)
// and skips instances marked for deletion, deactivated, or stamped after V,
// so instances created while a phase runs do not receive its event.
// Main thread only.
#pragma once

#include <cstdint>

// The counter's value now (what a new instance records).
int64_t Event_StepStamp();
// Remembers the value and increments the counter; returns the value.
int64_t Event_CaptureStamp();

// Kind 0 step, 1 begin step, 2 end step.
void Event_HandleStep(int kind);
void Event_HandleAlarms();
void Event_HandleKeyboard();
void Event_HandleJoystick();
void Event_HandleMouse();
void Event_HandleOutside();
void Event_HandleTimelines();
void Event_HandleCollisions();

// Single events under the visiting rule, one capture each.
void Event_PerformKeyboard(int key);
void Event_PerformKeyPress(int key);
void Event_PerformKeyRelease(int key);
void Event_PerformMouseGlobal(int number);
void Event_PerformJoystick(int number);
// Only on the instances that contain the mouse position.
void Event_PerformMouseAtPoint(int number);
void Event_HandleMouseEnterLeave();
// (type, number) on every instance of the objects listed for it, without the
// room-change filter (the asynchronous "other" events).
void Event_PerformOnListed(int type, int number);

// Joystick presence: bit 0 joystick 1, bit 1 joystick 2, bit 16 a probe pending.
constexpr uint32_t JOYSTICK_PRESENT_1 = 1u << 0;
constexpr uint32_t JOYSTICK_PRESENT_2 = 1u << 1;
constexpr uint32_t JOYSTICK_PROBE_PENDING = 1u << 16;
uint32_t Joystick_Flags();
// Asks the joystick service about ids 0 and 1 and sets the present bits.
void Joystick_Probe();
// The next joystick phase probes again (devices changed).
void Joystick_RequestProbe();

// The mouse position of device 0 as the mouse phase saw it, this step and the one before.
int32_t Event_MouseX();
int32_t Event_MouseY();
int32_t Event_PreviousMouseX();
int32_t Event_PreviousMouseY();
