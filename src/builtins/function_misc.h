// The misc family: event_inherited, alarms, the debug output, variable tests
// by name, the window and clipboard builtins and, at its end, the date
// builtins (function_date.h).
//
// Some names of the family belong to other layers, which bind them at start-up:
// the runner gives event_perform, event_user, event_perform_object,
// show_debug_overlay and the variable_*_get / _set builtins their routines
// with Builtin_SetRoutine (until then they do nothing), and the extension
// layer registers the external_* names at their place in the order through
// Misc_SetExternalRegistration.
#pragma once

#include <cstdint>

#include "script/rvalue.h"

class CInstance;

enum class ProcessPriorityClass { Idle, Normal, High, RealTime };
enum class ThreadPriority { Idle, Lowest, BelowNormal, Normal, AboveNormal, Highest, TimeCritical };

struct ProgramPriority {
    ProcessPriorityClass process;
    ThreadPriority thread;
};

// set_program_priority's table: -3 .. 3, any other value normal and normal.
ProgramPriority Misc_PriorityFor(int32_t priority);

// What the misc builtins need of the runner, the window and the platform.
// Until the runner and the window install theirs, the default host has no
// event or instance to act on, keeps the window title and the clipboard
// text in memory, and leaves the scheduler alone.
class IMiscHost {
public:
    virtual ~IMiscHost() = default;

    // The object owning the running event handler and the event; false when
    // no handler runs.
    virtual bool Event_Current(int32_t* objectIndex, int32_t* type, int32_t* number);
    // The parent of an existing object, -1 when the object or its parent does not exist.
    virtual int32_t Object_GetParent(int32_t objectIndex);
    // Performs the event as that object (following its parents when it has no handler).
    virtual void Event_PerformAsObject(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type,
                                       int32_t number);

    // Alarms 0 to 11 of an instance.
    virtual int32_t Instance_GetAlarm(CInstance* instance, int32_t alarm);
    virtual void Instance_SetAlarm(CInstance* instance, int32_t alarm, int32_t steps);

    virtual void* Window_Handle();
    virtual void* Window_Device();
    // True when the main window has the keyboard focus.
    virtual bool Window_HasFocus();
    // The title's bytes as they stand, no conversion.
    virtual void Window_SetTitle(const char* bytes);

    virtual bool Clipboard_HasText();
    // A new memory-manager text (UTF-8) the caller frees, null when there is none.
    virtual char* Clipboard_GetText();
    // An empty text only empties the clipboard.
    virtual void Clipboard_SetText(const char* text);

    virtual void Process_SetPriority(ProgramPriority priority);
};

// The installed host; never null. Passing null restores the default host.
IMiscHost* MiscHost();
void MiscHost_Install(IMiscHost* host);

void Misc_RegisterFunctions();
// Registers the external_* names where they belong in the family's order;
// it is called only when installed, and registers them only while calls
// into DLLs are allowed.
void Misc_SetExternalRegistration(void (*registerExternals)());

// Writes the value's text and a line end on the output console (a string as
// its text, any other value as its display text).
void Misc_ShowDebugMessage(RValue* value);

bool Window_HasFocus();
