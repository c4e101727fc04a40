/*
 * Fills the script function table with a mixed set of builtins and carries out those that need
 * little more than a question to the surroundings. A routine reads its arguments, asks the current
 * host through MiscHost() and writes its answer into result; a host may be swapped at run time,
 * and the default one answers otherwise. Entries that share the empty routine hold only a name and
 * an index until their real routine is bound. The hook for external names has to be installed
 * before registration runs, because registration is what calls it.
 */
#include "builtins/function_misc.h"

#include <cstring>
#include <string>

#include "builtins/builtin_table.h"
#include "builtins/function_date.h"
#include "builtins/function_math.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/number_conv.h"
#include "core/text_util.h"
#include "script/object_base.h"
#include "script/value_getters.h"
#include "script/value_text.h"
#include "script/variable.h"
#include "script/variable_list.h"

namespace {

// Exclusive upper bound: alarm numbers 0 to 11 pass the tests in F_AlarmSet and F_AlarmGet.
constexpr int32_t kAlarmCount = 12;
// Starting size in bytes only; RValue_AppendText gets the buffer, the cursor and the capacity by
// address, so it can replace them when a value's text is longer.
constexpr int32_t kDisplayTextStart = 256;

// Stands in for the runner, the window and the platform until they install
// their own host. Until the window exists, its title and the clipboard text
// are kept here.
class DefaultMiscHost : public IMiscHost {
public:
    // Null becomes an empty title, because a std::string must not be assigned from a null pointer.
    void Window_SetTitle(const char* bytes) override { m_title = bytes != nullptr ? bytes : ""; }
    bool Clipboard_HasText() override { return !m_clipboard.empty(); }
    char* Clipboard_GetText() override {
        // Having no text is reported as null and not as an empty block, so the caller has nothing
        // to free.
        if (m_clipboard.empty()) return nullptr;
        // The caller frees what it gets, so it is handed a copy and m_clipboard stays owned by the
        // string.
        return Text_CopyBytes(m_clipboard.data(), m_clipboard.size());
    }
    void Clipboard_SetText(const char* text) override { m_clipboard = text != nullptr ? text : ""; }

private:
    std::string m_title;
    std::string m_clipboard;
};

DefaultMiscHost g_defaultHost;
// Never null: it starts at the default host and MiscHost_Install falls back to it, which is why
// callers use MiscHost() without a test.
IMiscHost* g_host = &g_defaultHost;
void (*g_registerExternals)() = nullptr;

// The pointer is looked up when this runs, not when the table is built, so a hook installed after
// that moment is missed. Without a hook no external names are added.
void RegisterExternals() {
    if (g_registerExternals != nullptr) g_registerExternals();
}

// Reads the variable whole, never by element: a variable given any value,
// array or not, counts as existing, and a name never assigned does not.
bool VariableExists(bool global, CInstance* self, const char* name) {
    if (name == nullptr) return false;
    // The lookup adds a name it does not know, so getting an id proves nothing about the variable;
    // the checks below decide that.
    int32_t id = Variable_FindOrAddIdInScope(name, global ? SCOPE_GLOBAL : SCOPE_SELF, nullptr);
    if (id < 0) return false;
    // A global beyond the global object's slots lives in its named list only
    // once assigned; reading an absent one there would answer a default.
    if (global && id >= VARIABLE_USER_BASE) {
        QVObjectBase* object = Variable_GlobalObject();
        if (object == nullptr) return false;
        // Slots are numbered from VARIABLE_USER_BASE. With 5 slots, ids up to base + 4 are inside;
        // base + 5 is not and must be found in the named list.
        bool inSlots = object->m_slots != nullptr && id - VARIABLE_USER_BASE < object->m_slotCount;
        if (!inSlots && (object->m_pVariables == nullptr || !object->m_pVariables->HasId(id))) return false;
    }
    RValue value;
    RValue_InitUndefined(&value);
    bool read = global ? Variable_GetGlobal(id, ARRAY_INDEX_NONE, &value)
                       : Variable_GetById(self, id, ARRAY_INDEX_NONE, &value);
    // A successful read is not enough, since a variable can have a place and still hold the unset
    // kind.
    bool exists = read && value.Kind() != VALUE_UNSET;
    // The read may have left a string or an array in the local value, so it is released on both
    // outcomes.
    RValue_Release(&value);
    return exists;
}

// ---- Routines ----

// The runner replaces these with Builtin_SetRoutine at start-up.
BUILTIN_ROUTINE(F_BoundByRunner) {}

// Runs the current event again as the parent of the object that owns the handler, with the same
// self and other. The owner comes from the host and not from self, so that a handler which is
// itself inherited continues one level further up instead of starting over at the instance's own
// object.
BUILTIN_ROUTINE(F_EventInherited) {
    IMiscHost* host = MiscHost();
    int32_t objectIndex = -1;
    int32_t type = 0;
    int32_t number = 0;
    // Outside an event handler there is nothing to inherit, and the three numbers may be left as
    // they were, so they are not used.
    if (!host->Event_Current(&objectIndex, &type, &number)) return;
    int32_t parent = host->Object_GetParent(objectIndex);
    if (parent < 0) return;
    host->Event_PerformAsObject(self, other, parent, type, number);
}

BUILTIN_ROUTINE(F_WindowHandle) {
    // The pointer is then written straight into result, so whatever result held before has to be
    // let go first.
    RValue_Release(&result);
    RValue_InitPointer(&result, MiscHost()->Window_Handle());
}

BUILTIN_ROUTINE(F_WindowDevice) {
    RValue_Release(&result);
    RValue_InitPointer(&result, MiscHost()->Window_Device());
}

BUILTIN_ROUTINE(F_ShowDebugMessage) {
    Misc_ShowDebugMessage(&args[0]);
}

BUILTIN_ROUTINE(F_SetProgramPriority) {
    // The number is rounded, not truncated, before the lookup: 1.6 selects level 2.
    MiscHost()->Process_SetPriority(Misc_PriorityFor(Num_RoundToInt32(QVGR(args, 0))));
}

BUILTIN_ROUTINE(F_SetApplicationTitle) {
    // A number is ignored and not turned into text; the window keeps its title.
    if (args[0].Kind() != VALUE_STRING) return;
    MiscHost()->Window_SetTitle(Builtin_TextArg(args, 0));
}

BUILTIN_ROUTINE(F_AlarmSet) {
    int32_t alarm = QVGI32(args, 0);
    int32_t steps = QVGI32(args, 1);
    // The range is checked here, so a host only ever receives alarm numbers 0 to 11 and an
    // instance that is not null from this routine.
    if (self != nullptr && alarm >= 0 && alarm < kAlarmCount) MiscHost()->Instance_SetAlarm(self, alarm, steps);
}

BUILTIN_ROUTINE(F_AlarmGet) {
    int32_t alarm = QVGI32(args, 0);
    bool inside = self != nullptr && alarm >= 0 && alarm < kAlarmCount;
    // A bad alarm number or a missing instance gives -1, the same answer the base host gives for
    // its alarms.
    RValue_SetReal(&result, inside ? MiscHost()->Instance_GetAlarm(self, alarm) : -1);
}

BUILTIN_ROUTINE(F_VariableGlobalExists) {
    RValue_SetReal(&result, VariableExists(true, self, QVGS(args, 0)) ? 1.0 : 0.0);
}

BUILTIN_ROUTINE(F_VariableLocalExists) {
    RValue_SetReal(&result, VariableExists(false, self, QVGS(args, 0)) ? 1.0 : 0.0);
}

BUILTIN_ROUTINE(F_ClipboardHasText) {
    RValue_SetReal(&result, MiscHost()->Clipboard_HasText() ? 1.0 : 0.0);
}

BUILTIN_ROUTINE(F_ClipboardSetText) {
    // Only a real string is accepted; any other kind answers 0 and leaves the clipboard as it was.
    if (args[0].Kind() != VALUE_STRING) {
        RValue_SetReal(&result, 0.0);
        return;
    }
    // A string record without bytes stops here, before the host is called. An empty text that does
    // have bytes goes on and empties the clipboard.
    if (args[0].pRefString == nullptr || args[0].pRefString->m_pString == nullptr) return;
    MiscHost()->Clipboard_SetText(args[0].pRefString->m_pString);
}

BUILTIN_ROUTINE(F_ClipboardGetText) {
    char* text = MiscHost()->Clipboard_GetText();
    // No text on the clipboard reads as an empty string in the script. The block belongs to this
    // routine, so it is freed only after result has been set from it.
    RValue_SetString(&result, text != nullptr ? text : "");
    MemoryManager_Free(text);
}

// The family in registration order; the order fixes every index.
const BuiltinTableEntry kMiscFunctions[] = {
    {"event_inherited", F_EventInherited, 0},
    {"event_perform", F_BoundByRunner, 2},
    {"event_user", F_BoundByRunner, 1},
    {"event_perform_object", F_BoundByRunner, 3},
    // The external_* names, while calls into DLLs are allowed.
    {nullptr, nullptr, 0},
    {"window_handle", F_WindowHandle, 0},
    {"window_device", F_WindowDevice, 0},
    {"show_debug_message", Builtin_Args<1, F_ShowDebugMessage>, 1},
    {"show_debug_overlay", F_BoundByRunner, 1},
    {"set_program_priority", Builtin_Args<1, F_SetProgramPriority>, 1},
    {"set_application_title", Builtin_Args<1, F_SetApplicationTitle>, 1},
    {"alarm_set", Builtin_Args<2, F_AlarmSet>, 2},
    {"alarm_get", Builtin_Args<1, F_AlarmGet>, 1},
    {"variable_global_exists", Builtin_Args<1, F_VariableGlobalExists>, 1},
    {"variable_global_get", F_BoundByRunner, 1},
    {"variable_global_array_get", F_BoundByRunner, 2},
    {"variable_global_array2_get", F_BoundByRunner, 3},
    {"variable_global_set", F_BoundByRunner, 2},
    {"variable_global_array_set", F_BoundByRunner, 3},
    {"variable_global_array2_set", F_BoundByRunner, 4},
    {"variable_local_exists", Builtin_Args<1, F_VariableLocalExists>, 1},
    {"variable_local_get", F_BoundByRunner, 1},
    {"variable_local_array_get", F_BoundByRunner, 2},
    {"variable_local_array2_get", F_BoundByRunner, 3},
    {"variable_local_set", F_BoundByRunner, 2},
    {"variable_local_array_set", F_BoundByRunner, 3},
    {"variable_local_array2_set", F_BoundByRunner, 4},
    {"clipboard_has_text", F_ClipboardHasText, 0},
    {"clipboard_set_text", Builtin_Args<1, F_ClipboardSetText>, 1},
    {"clipboard_get_text", F_ClipboardGetText, 0},
    {"date_current_datetime", F_DateCurrentDateTime, 0},
    {"date_current_date", F_DateCurrentDate, 0},
    {"date_current_time", F_DateCurrentTime, 0},
    {"date_create_datetime", Builtin_Args<6, F_DateCreateDateTime>, 6},
    {"date_create_date", Builtin_Args<3, F_DateCreateDate>, 3},
    {"date_create_time", Builtin_Args<3, F_DateCreateTime>, 3},
    {"date_valid_datetime", Builtin_Args<6, F_DateValidDateTime>, 6},
    {"date_valid_date", Builtin_Args<3, F_DateValidDate>, 3},
    {"date_valid_time", Builtin_Args<3, F_DateValidTime>, 3},
    {"date_inc_year", Builtin_Args<2, F_DateIncYear>, 2},
    {"date_inc_month", Builtin_Args<2, F_DateIncMonth>, 2},
    {"date_inc_week", Builtin_Args<2, F_DateIncWeek>, 2},
    {"date_inc_day", Builtin_Args<2, F_DateIncDay>, 2},
    {"date_inc_hour", Builtin_Args<2, F_DateIncHour>, 2},
    {"date_inc_minute", Builtin_Args<2, F_DateIncMinute>, 2},
    {"date_inc_second", Builtin_Args<2, F_DateIncSecond>, 2},
    {"date_get_year", Builtin_Args<1, F_DateGetYear>, 1},
    {"date_get_month", Builtin_Args<1, F_DateGetMonth>, 1},
    {"date_get_week", Builtin_Args<1, F_DateGetWeek>, 1},
    {"date_get_day", Builtin_Args<1, F_DateGetDay>, 1},
    {"date_get_hour", Builtin_Args<1, F_DateGetHour>, 1},
    {"date_get_minute", Builtin_Args<1, F_DateGetMinute>, 1},
    {"date_get_second", Builtin_Args<1, F_DateGetSecond>, 1},
    {"date_get_weekday", Builtin_Args<1, F_DateGetWeekday>, 1},
    {"date_get_day_of_year", Builtin_Args<1, F_DateGetDayOfYear>, 1},
    {"date_get_hour_of_year", Builtin_Args<1, F_DateGetHourOfYear>, 1},
    {"date_get_minute_of_year", Builtin_Args<1, F_DateGetMinuteOfYear>, 1},
    {"date_get_second_of_year", Builtin_Args<1, F_DateGetSecondOfYear>, 1},
    {"date_year_span", Builtin_Args<2, F_DateYearSpan>, 2},
    {"date_month_span", Builtin_Args<2, F_DateMonthSpan>, 2},
    {"date_week_span", Builtin_Args<2, F_DateWeekSpan>, 2},
    {"date_day_span", Builtin_Args<2, F_DateDaySpan>, 2},
    {"date_hour_span", Builtin_Args<2, F_DateHourSpan>, 2},
    {"date_minute_span", Builtin_Args<2, F_DateMinuteSpan>, 2},
    {"date_second_span", Builtin_Args<2, F_DateSecondSpan>, 2},
    {"date_compare_datetime", Builtin_Args<2, F_DateCompareDateTime>, 2},
    {"date_compare_date", Builtin_Args<2, F_DateCompareDate>, 2},
    {"date_compare_time", Builtin_Args<2, F_DateCompareTime>, 2},
    {"date_date_of", Builtin_Args<1, F_DateDateOf>, 1},
    {"date_time_of", Builtin_Args<1, F_DateTimeOf>, 1},
    {"date_datetime_string", Builtin_Args<1, F_DateDateTimeString>, 1},
    {"date_date_string", Builtin_Args<1, F_DateDateString>, 1},
    {"date_time_string", Builtin_Args<1, F_DateTimeString>, 1},
    {"date_days_in_month", Builtin_Args<1, F_DateDaysInMonth>, 1},
    {"date_days_in_year", Builtin_Args<1, F_DateDaysInYear>, 1},
    {"date_leap_year", Builtin_Args<1, F_DateLeapYear>, 1},
    {"date_is_today", Builtin_Args<1, F_DateIsToday>, 1},
    {"date_set_timezone", Builtin_Args<1, F_DateSetTimezone>, 1},
    {"date_get_timezone", F_DateGetTimezone, 0},
};

}  // namespace

// The base class answers every question with a neutral value, so a host overrides only what it can
// serve. Here the outputs stay unwritten, and F_EventInherited returns before reading them.
bool IMiscHost::Event_Current(int32_t*, int32_t*, int32_t*) {
    return false;
}

int32_t IMiscHost::Object_GetParent(int32_t) {
    // Any negative number ends F_EventInherited, so without an object table no event is performed.
    return -1;
}

void IMiscHost::Event_PerformAsObject(CInstance*, CInstance*, int32_t, int32_t, int32_t) {}

int32_t IMiscHost::Instance_GetAlarm(CInstance*, int32_t) {
    return -1;
}

void IMiscHost::Instance_SetAlarm(CInstance*, int32_t, int32_t) {}

void* IMiscHost::Window_Handle() {
    return nullptr;
}

void* IMiscHost::Window_Device() {
    return nullptr;
}

bool IMiscHost::Window_HasFocus() {
    return false;
}

void IMiscHost::Window_SetTitle(const char*) {}

bool IMiscHost::Clipboard_HasText() {
    return false;
}

char* IMiscHost::Clipboard_GetText() {
    return nullptr;
}

void IMiscHost::Clipboard_SetText(const char*) {}

// Lowering a process's nice value again needs a privilege that a game rarely
// has, so a stand-in that followed every request could leave the game at
// idle priority for good; the scheduler is left as it is.
void IMiscHost::Process_SetPriority(ProgramPriority) {}

// Callers ask again at each use and keep no copy, so a newly installed host takes effect with the
// next builtin call.
IMiscHost* MiscHost() {
    return g_host;
}

void MiscHost_Install(IMiscHost* host) {
    // The pointer is borrowed: nothing here deletes the host. Its owner has to keep it alive while
    // it is installed, or install null before destroying it.
    g_host = host != nullptr ? host : &g_defaultHost;
}

ProgramPriority Misc_PriorityFor(int32_t priority) {
    // Levels -2 to 1 move only the thread within a normal process; the process class changes at
    // -3, 2 and 3. For example 2 gives High with Highest, while 0 and 7 both reach the default.
    switch (priority) {
        case -3:
            return {ProcessPriorityClass::Idle, ThreadPriority::Idle};
        case -2:
            return {ProcessPriorityClass::Normal, ThreadPriority::Lowest};
        case -1:
            return {ProcessPriorityClass::Normal, ThreadPriority::BelowNormal};
        case 1:
            return {ProcessPriorityClass::Normal, ThreadPriority::AboveNormal};
        case 2:
            return {ProcessPriorityClass::High, ThreadPriority::Highest};
        case 3:
            return {ProcessPriorityClass::RealTime, ThreadPriority::TimeCritical};
        default:
            return {ProcessPriorityClass::Normal, ThreadPriority::Normal};
    }
}

void Misc_RegisterFunctions() {
    // RegisterExternals is passed along with the table, whose entry without a name marks where the
    // external names belong.
    Builtin_RegisterTable(kMiscFunctions, RegisterExternals);
}

void Misc_SetExternalRegistration(void (*registerExternals)()) {
    g_registerExternals = registerExternals;
}

void Misc_ShowDebugMessage(RValue* value) {
    if (value->kind == VALUE_STRING) {
        // Either the record or its bytes may be missing; both cases print an empty line.
        const char* text = value->pRefString != nullptr ? value->pRefString->m_pString : nullptr;
        // The text is passed as an argument and never as the format, so a percent sign in a
        // script's message prints as itself.
        OutputConsole->Output("%s\n", text != nullptr ? text : "");
        return;
    }
    int32_t capacity = kDisplayTextStart;
    char* start = static_cast<char*>(MemoryManager_Alloc(static_cast<size_t>(capacity), __FILE__, __LINE__, true));
    char* cursor = start;
    RValue_AppendText(&cursor, &start, &capacity, value);
    OutputConsole->Output("%s\n", start);
    // Freed through start and not through the first address, since appending may have moved the
    // text to a larger block.
    MemoryManager_Free(start);
}

bool Window_HasFocus() {
    return MiscHost()->Window_HasFocus();
}
