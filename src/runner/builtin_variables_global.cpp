// The engine-wide builtin variables (ids 84 to 206). Their getters and
// setters ignore the instance they are given. Setters read the assigned
// number at full precision and round it where the field is an integer.
#include <cstring>

#include "core/console.h"
#include "core/load_save.h"
#include "core/memory_manager.h"
#include "core/system_query.h"
#include "core/text_util.h"
#include "core/timing.h"
#include "core/utf8.h"
#include "runner/builtin_variables.h"
#include "runner/builtin_variables_internal.h"
#include "runner/commands.h"
#include "runner/error_report.h"
#include "runner/event.h"
#include "runner/frame.h"
#include "runner/game_data.h"
#include "runner/input.h"
#include "runner/object.h"
#include "runner/room.h"
#include "script/runner_hooks.h"
#include "script/script.h"

namespace {

using bvar::Rounded;
using bvar::SetText;

// Bound for the index when argument[i] is written; it matches the entries argument0 to argument15
// in the table below.
constexpr int kArgumentSlots = 16;
// Event number under EVENT_OTHER that SetLives raises when lives run out.
constexpr int kEventNoMoreLives = 6;
// Event number under EVENT_OTHER that SetHealth raises when health runs out.
constexpr int kEventNoMoreHealth = 9;

// Accepts only string values; numbers are not converted. A string value without storage reads as
// empty text, so the pointer is never null when the result is true. The text is borrowed from the
// value, which is why the setters that keep it make a copy.
bool TextOf(const RValue* value, const char** text) {
    if (value->Kind() != VALUE_STRING) return false;
    *text = value->pRefString != nullptr && value->pRefString->m_pString != nullptr ? value->pRefString->m_pString : "";
    return true;
}

// ---- Shared forms ----

// A read-only variable with a fixed or computed number.
template <double (*Read)()>
bool GetNumber(CInstance*, int, RValue* out) {
    // Read is a template argument, so each plain function returning a double becomes a table
    // getter with the signature the entries need, without a wrapper of its own.
    RValue_SetReal(out, Read());
    return true;
}

// A read-only text.
template <const char* (*Read)()>
bool GetText(CInstance*, int, RValue* out) {
    // SetText turns a null result into empty text, so Read may return null.
    SetText(out, Read());
    return true;
}

// An integer of the game run state.
template <int32_t RunGameState::*Field>
double RunInt() {
    // Returns a double so that GetNumber can wrap it; a double holds each int32 exactly.
    return Run_Game.*Field;
}

// A value that is not numeric returns false before the field is touched, so the old number stays.
// The numeric setters below keep this order too: convert first, store second.
template <int32_t RunGameState::*Field>
bool SetRunRounded(CInstance*, int, RValue* value) {
    double d = 0.0;
    if (!bvar::Number(value, &d)) return false;
    Run_Game.*Field = Rounded(d);
    return true;
}

// Flags reach scripts as the real numbers 1 and 0, not as a boolean kind.
template <bool RunGameState::*Field>
bool GetRunFlag(CInstance*, int, RValue* out) {
    RValue_SetReal(out, Run_Game.*Field ? 1.0 : 0.0);
    return true;
}

// The number is rounded and compared with 1, so 2 stores true while 0.3 and -1 store false.
template <bool RunGameState::*Field>
bool SetRunFlag(CInstance*, int, RValue* value) {
    double d = 0.0;
    if (!bvar::Number(value, &d)) return false;
    Run_Game.*Field = bvar::Flag(d);
    return true;
}

// ---- Arguments of the running call ----

bool GetArgumentRelative(CInstance*, int, RValue* out) {
    RValue_SetReal(out, Runner_GetArgumentRelative() ? 1.0 : 0.0);
    return true;
}

// Callers index VM_Args right after a true answer, so both the array and the range have to be
// tested here. With two arguments passed, 0 and 1 are accepted and 2 is not.
bool ArgumentPassed(int k) {
    return VM_Args != nullptr && k >= 0 && k < VM_ArgCount;
}

// A copy that shares strings and arrays; kinds that hold nothing the copy
// could use come back empty.
void CopyArgument(RValue* out, RValue* argument) {
    switch (argument->Kind()) {
        case VALUE_REAL:
        case VALUE_STRING:
        case VALUE_ARRAY:
        case VALUE_PTR:
        case VALUE_OBJECT:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL:
            RValue_Assign(out, argument);
            return;
        default:
            // Whatever out held is released before its kind is overwritten, since the kind tells
            // what a value owns. The result carries the argument's kind but none of its content.
            RValue_Release(out);
            out->kind = argument->Kind();
            return;
    }
}

// Reading does not fold a bad index to slot 0 as writing does: argument[-1], or an index at or
// past the argument count, is reported as an error.
bool GetArgument(CInstance*, int index, RValue* out) {
    if (!ArgumentPassed(index)) {
        ScriptHost()->Runner_ReportError("illegal access of argument, argument is not provided to script", true);
        RValue_Release(out);
        // The failure has been reported by now, so the getter returns true and hands back the
        // released value.
        return true;
    }
    CopyArgument(out, &VM_Args[index]);
    return true;
}

// Slots past the arguments passed are not there to write into.
bool SetArgument(CInstance*, int index, RValue* value) {
    // An index outside 0 to 15 becomes 0, so argument[20] = v writes argument 0 if one was passed.
    // An index within that range but past the count, such as 5 with three arguments, returns false
    // instead.
    int k = bvar::Slot(index, kArgumentSlots);
    if (!ArgumentPassed(k)) return false;
    RValue_Assign(&VM_Args[k], value);
    return true;
}

// K fixes which argument is read. The index is not an argument number here: it is handed on to
// index into that argument's own value, as in argument2[3].
template <int K>
bool GetArgumentK(CInstance*, int index, RValue* out) {
    RValue_Release(out);
    // A missing argument reads as the released value and still succeeds, without the error that
    // argument[i] reports.
    if (!ArgumentPassed(K)) return true;
    return RValue_ReadIndexed(out, &VM_Args[K], index);
}

// An argument that was not passed returns false. Otherwise the write goes straight into VM_Args,
// which argument[i] reads as well, so both names see the change.
template <int K>
bool SetArgumentK(CInstance*, int index, RValue* value) {
    if (!ArgumentPassed(K)) return false;
    RValue_WriteIndexed(&VM_Args[K], value, index);
    return true;
}

// ArgumentPassed tests against this same count, so the highest index argument[i] can read is this
// number minus one.
double ArgumentCount() {
    return VM_ArgCount;
}

// ---- Constants and the game header ----

double DebugMode() {
    // The sense is inverted: debug mode is on when bit 0 of the header word is clear. A word of 6
    // gives 1 and a word of 7 gives 0.
    return (GameData_Header().word0 & 1u) == 0 ? 1.0 : 0.0;
}

bool GetPointerInvalid(CInstance*, int, RValue* out) {
    // Out may still hold a string or an array from earlier use, so it is released before the
    // pointer is put in.
    RValue_Release(out);
    // A pointer with all address bits set differs from the null pointer, so scripts can tell
    // pointer_invalid from pointer_null.
    RValue_InitPointer(out, reinterpret_cast<void*>(~uintptr_t{0}));
    return true;
}

bool GetPointerNull(CInstance*, int, RValue* out) {
    RValue_Release(out);
    RValue_InitPointer(out, nullptr);
    return true;
}

// The released value itself serves as undefined. It is also what argument0 to argument15 give for
// an argument that was not passed.
bool GetUndefined(CInstance*, int, RValue* out) {
    RValue_Release(out);
    return true;
}

bool GetNull(CInstance*, int, RValue* out) {
    RValue_Release(out);
    // Null is a kind of its own with no content, so setting the kind after the release is enough.
    // This is what makes it differ from undefined.
    out->kind = VALUE_NULL;
    return true;
}

// Fixed answer of transition_steps, event_action and secure_mode.
double Zero() {
    return 0.0;
}
// Fixed answer of os_browser.
double MinusOne() {
    return -1.0;
}

double GameId() {
    return GameData_GameId();
}
// Fixed answer of game_guid.
const char* Empty() {
    return "";
}

// ---- Room ----

double RoomIndex() {
    return Room_CurrentIndex();
}

// Assigning room stores nothing here. It passes the rounded index to Command_RoomGoto, while
// reading room asks Room_CurrentIndex, so the two sides do not share a field in this code.
bool SetRoom(CInstance*, int, RValue* value) {
    double d = 0.0;
    if (!bvar::Number(value, &d)) return false;
    Command_RoomGoto(Rounded(d));
    return true;
}

double RoomFirst() {
    return Room_First();
}
double RoomLast() {
    return Room_Last();
}

// Room transitions are not drawn: whatever is asked for becomes no transition.
bool SetTransitionKind(CInstance*, int, RValue* value) {
    double d = 0.0;
    if (!bvar::Number(value, &d)) return false;
    // The rounded request is held only while the message is written and is then replaced by 0, so
    // assigning 3 leaves transition_kind reading 0.
    Run_Game.transitionKind = Rounded(d);
    DebugConsole->Output(
        "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn SV_TransitionKind() .\n");
    Run_Game.transitionKind = 0;
    return true;
}

// Accepts a value of whatever kind and drops it. The transition_steps entry pairs it with a getter
// that is fixed at 0, so an assignment succeeds but changes nothing.
bool AcceptAnything(CInstance*, int, RValue*) {
    return true;
}

// ---- Score, lives, health ----

double Health() {
    return Run_Game.health;
}

bool SetLives(CInstance*, int, RValue* value) {
    double d = 0.0;
    if (!bvar::Number(value, &d)) return false;
    int32_t old = Run_Game.lives;
    int32_t lives = Rounded(d);
    Run_Game.lives = lives;
    // The event fires only on the crossing from above zero: going from 1 to 0 raises it, while 3
    // to 2 and 0 to -1 do not. The new number is stored first, so event code that reads lives sees
    // it, and event code that assigns lives again is compared with the new number, not the old
    // one.
    if (old > 0 && lives <= 0) PerformEventAll(EVENT_OTHER, kEventNoMoreLives);
    return true;
}

bool SetHealth(CInstance*, int, RValue* value) {
    double health = 0.0;
    if (!bvar::Number(value, &health)) return false;
    double old = Run_Game.health;
    Run_Game.health = health;
    // The same crossing rule as for lives, but on numbers that are not rounded: 0.5 to 0 raises
    // the event and 0.5 to 0.2 does not, although lives would take 0.2 as 0. Here too the store
    // comes before the event.
    if (old > 0.0 && health <= 0.0) PerformEventAll(EVENT_OTHER, kEventNoMoreHealth);
    return true;
}

// ---- Game and folders ----

const char* SavePrefix() {
    // The host is fetched on each read, so one installed after registration takes effect without
    // registering the variables again.
    return BuiltinVariableHost()->Runner_GetSavePrefix();
}

const char* WorkingDirectory() {
    return BuiltinVariableHost()->Runner_GetWorkingDirectory();
}

// A missing folder becomes empty text, so the result can be used without a null check.
const char* TempDirectory() {
    const char* folder = TempFolder_Get();
    return folder != nullptr ? folder : "";
}

bool GetProgramDirectory(CInstance*, int, RValue* out) {
    // The extracted folder is a buffer that this getter owns. It may therefore be edited in place,
    // and it has to be freed, but only after SetText has taken the text from it.
    char* folder = File_ExtractDirectory(BuiltinVariableHost()->Runner_GetExePath());
    size_t length = std::strlen(folder);
    // One trailing separator of either style is cut, so "games/" reads as "games". This differs
    // from working_directory, which keeps its separator. The length test comes first because an
    // empty folder has no last character to look at.
    if (length > 0 && (folder[length - 1] == '/' || folder[length - 1] == '\\')) folder[length - 1] = '\0';
    SetText(out, folder);
    MemoryManager_Free(folder);
    return true;
}

// ---- The current room's instances ----

bool GetInstanceCount(CInstance*, int, RValue* out) {
    CRoom* room = Room_Current();
    // With no current room the getter fails and leaves out alone; the getters of room, background
    // and view fields follow the same rule.
    if (room == nullptr) return false;
    RValue_SetReal(out, room->m_active.m_count);
    return true;
}

// The index is a position in the room's active list, not a lasting name: when the list changes,
// the same index may give another instance. The list is walked from its head on each read, so a
// script that loops over all ids takes steps that grow with the square of the count.
bool GetInstanceId(CInstance*, int index, RValue* out) {
    CRoom* room = Room_Current();
    if (room == nullptr) return false;
    // Preset answer for an index outside the list. Such a read still succeeds, and the script gets
    // SCOPE_NOONE as the id.
    int32_t id = SCOPE_NOONE;
    if (index >= 0 && index < room->m_active.m_count) {
        CInstance* instance = room->m_active.m_pFirst;
        // Index 2 follows m_pNext twice. The null test ends the walk early if the list is shorter
        // than its count, and the id then stays SCOPE_NOONE.
        for (int n = 0; n < index && instance != nullptr; ++n)
            instance = instance->m_pNext;
        if (instance != nullptr) id = instance->m_id;
    }
    RValue_SetReal(out, id);
    return true;
}

// ---- Room fields ----

template <int32_t CRoom::*Field>
bool GetRoomInt(CInstance*, int, RValue* out) {
    CRoom* room = Room_Current();
    if (room == nullptr) return false;
    // The member pointer is a template argument, so this one body serves room_width, room_height
    // and room_speed.
    RValue_SetReal(out, room->*Field);
    return true;
}

// Serves room_width and room_height. The speed has a setter of its own because it has a lower
// bound, which this one does not apply.
template <int32_t CRoom::*Field>
bool SetRoomRounded(CInstance*, int, RValue* value) {
    CRoom* room = Room_Current();
    double d = 0.0;
    if (room == nullptr || !bvar::Number(value, &d)) return false;
    room->*Field = Rounded(d);
    return true;
}

// Serves room_persistent, view_enabled and both spellings of background_showcolor.
template <bool CRoom::*Field>
bool GetRoomFlag(CInstance*, int, RValue* out) {
    CRoom* room = Room_Current();
    if (room == nullptr) return false;
    RValue_SetReal(out, room->*Field ? 1.0 : 0.0);
    return true;
}

template <bool CRoom::*Field>
bool SetRoomFlag(CInstance*, int, RValue* value) {
    CRoom* room = Room_Current();
    double d = 0.0;
    if (room == nullptr || !bvar::Number(value, &d)) return false;
    // The rounded number has to reach 1, the same threshold as for the flags of the run state.
    room->*Field = bvar::Flag(d);
    return true;
}

bool GetRoomCaption(CInstance*, int, RValue* out) {
    CRoom* room = Room_Current();
    if (room == nullptr) return false;
    // The caption pointer is null after a value that is not text has been assigned; SetText then
    // gives empty text.
    SetText(out, room->m_pCaption);
    return true;
}

bool SetRoomCaption(CInstance*, int, RValue* value) {
    CRoom* room = Room_Current();
    if (room == nullptr) return false;
    // The room owns its caption, so the old text is freed before a new one takes its place.
    // Clearing the pointer matters when the value is not text: without it the room would keep
    // pointing at freed memory.
    MemoryManager_Free(room->m_pCaption);
    room->m_pCaption = nullptr;
    const char* text = nullptr;
    // The text is only lent by the value, so the room gets its own copy. A number leaves the
    // caption cleared and the assignment still succeeds, unlike in SetCaption, which refuses it
    // and keeps the old text.
    if (TextOf(value, &text)) room->m_pCaption = Text_Copy(text);
    return true;
}

bool SetRoomSpeed(CInstance*, int, RValue* value) {
    CRoom* room = Room_Current();
    double d = 0.0;
    if (room == nullptr || !bvar::Number(value, &d)) return false;
    int32_t speed = Rounded(d);
    // The test is made on the rounded speed, so 0.4 is refused as 0 while 0.6 is accepted as 1. A
    // refused speed is reported and the old one stays in force.
    if (speed < 1) {
        ScriptHost()->Runner_ReportError("Trying to set the room speed to a value <= 0.", false);
        return false;
    }
    room->m_speed = speed;
    return true;
}

// Both background_color and background_colour use this getter and the setter below, so the two
// names share one field.
bool GetRoomColour(CInstance*, int, RValue* out) {
    CRoom* room = Room_Current();
    if (room == nullptr) return false;
    RValue_SetReal(out, room->m_colour);
    return true;
}

bool SetRoomColour(CInstance*, int, RValue* value) {
    CRoom* room = Room_Current();
    double d = 0.0;
    if (room == nullptr || !bvar::Number(value, &d)) return false;
    // The number is rounded to a signed integer first and then taken as unsigned, so -1 is
    // converted to 4294967295.
    room->m_colour = static_cast<uint32_t>(Rounded(d));
    return true;
}

// ---- Background slots [i] ----

CRoomBackground* BackgroundSlot(int index) {
    // An index outside the slots means slot 0, so background_x[-1] acts on the first background.
    // The result is null when there is no current room or the slot is empty, and each caller tests
    // for that and fails.
    CRoom* room = Room_Current();
    return room != nullptr ? room->m_pBackgrounds[bvar::Slot(index, ROOM_BACKGROUND_COUNT)] : nullptr;
}

template <bool CRoomBackground::*Field>
bool GetBackgroundFlag(CInstance*, int index, RValue* out) {
    CRoomBackground* slot = BackgroundSlot(index);
    if (slot == nullptr) return false;
    RValue_SetReal(out, slot->*Field ? 1.0 : 0.0);
    return true;
}

// The index was already folded by BackgroundSlot, so false never means a bad index here: it means
// no room, an empty slot or a value that is not numeric.
template <bool CRoomBackground::*Field>
bool SetBackgroundFlag(CInstance*, int index, RValue* value) {
    CRoomBackground* slot = BackgroundSlot(index);
    double d = 0.0;
    if (slot == nullptr || !bvar::Number(value, &d)) return false;
    slot->*Field = bvar::Flag(d);
    return true;
}

template <float CRoomBackground::*Field>
bool GetBackgroundFloat(CInstance*, int index, RValue* out) {
    CRoomBackground* slot = BackgroundSlot(index);
    if (slot == nullptr) return false;
    RValue_SetReal(out, slot->*Field);
    return true;
}

template <float CRoomBackground::*Field>
bool SetBackgroundFloat(CInstance*, int index, RValue* value) {
    CRoomBackground* slot = BackgroundSlot(index);
    double d = 0.0;
    if (slot == nullptr || !bvar::Number(value, &d)) return false;
    // The field is a float, so a script may read back a slightly different number than it
    // assigned: 0.1 has no exact float form and comes back as about 0.1000000015.
    slot->*Field = Instance_ToFloat(d);
    return true;
}

bool GetBackgroundIndex(CInstance*, int index, RValue* out) {
    CRoomBackground* slot = BackgroundSlot(index);
    if (slot == nullptr) return false;
    RValue_SetReal(out, slot->index);
    return true;
}

bool SetBackgroundIndex(CInstance*, int index, RValue* value) {
    CRoomBackground* slot = BackgroundSlot(index);
    double d = 0.0;
    if (slot == nullptr || !bvar::Number(value, &d)) return false;
    // The index is stored without looking the background up. Whether it exists is tested when
    // GetBackgroundSize measures it.
    slot->index = Rounded(d);
    return true;
}

// Width chooses the dimension at compile time: true serves background_width and false serves
// background_height.
template <bool Width>
bool GetBackgroundSize(CInstance*, int index, RValue* out) {
    CRoomBackground* slot = BackgroundSlot(index);
    if (slot == nullptr) return false;
    // Stays 0 when the slot's background does not exist or no measuring function is set, and the
    // read still succeeds.
    int32_t size = 0;
    if (Room_BackgroundExists(slot->index)) {
        const RoomServices& services = Room_Services();
        // Either service may be absent, so the pointer is chosen first and tested before the call.
        // The slot's xscale and yscale play no part in the size given here.
        int32_t (*measure)(int32_t) = Width ? services.backgroundWidth : services.backgroundHeight;
        if (measure != nullptr) size = measure(slot->index);
    }
    RValue_SetReal(out, size);
    return true;
}

bool GetBackgroundBlend(CInstance*, int index, RValue* out) {
    CRoomBackground* slot = BackgroundSlot(index);
    if (slot == nullptr) return false;
    // The stored bits are read as a signed number, so a blend assigned as -1 reads back as -1 and
    // not as 4294967295.
    RValue_SetReal(out, static_cast<int32_t>(slot->blend));
    return true;
}

bool SetBackgroundBlend(CInstance*, int index, RValue* value) {
    CRoomBackground* slot = BackgroundSlot(index);
    double d = 0.0;
    if (slot == nullptr || !bvar::Number(value, &d)) return false;
    // Rounded as signed and then kept as unsigned, the counterpart of the cast in the getter.
    slot->blend = static_cast<uint32_t>(Rounded(d));
    return true;
}

// ---- Views [i] ----

CRoomView* ViewSlot(int index) {
    // Views follow the rule of the backgrounds: an index outside 0 to ROOM_VIEW_COUNT - 1 means
    // view 0, and null means no room or no view in the slot.
    CRoom* room = Room_Current();
    return room != nullptr ? room->m_pViews[bvar::Slot(index, ROOM_VIEW_COUNT)] : nullptr;
}

bool GetViewVisible(CInstance*, int index, RValue* out) {
    CRoomView* view = ViewSlot(index);
    if (view == nullptr) return false;
    RValue_SetReal(out, view->visible ? 1.0 : 0.0);
    return true;
}

bool SetViewVisible(CInstance*, int index, RValue* value) {
    CRoomView* view = ViewSlot(index);
    double d = 0.0;
    if (view == nullptr || !bvar::Number(value, &d)) return false;
    view->visible = bvar::Flag(d);
    return true;
}

template <float CRoomView::*Field>
bool GetViewFloat(CInstance*, int index, RValue* out) {
    CRoomView* view = ViewSlot(index);
    if (view == nullptr) return false;
    RValue_SetReal(out, view->*Field);
    return true;
}

// Serves the four numbers of the view rectangle and the angle, which keep their fractions. Ports,
// borders, speeds, the followed object and the surface id are integers and go through
// SetViewRounded.
template <float CRoomView::*Field>
bool SetViewFloat(CInstance*, int index, RValue* value) {
    CRoomView* view = ViewSlot(index);
    double d = 0.0;
    if (view == nullptr || !bvar::Number(value, &d)) return false;
    view->*Field = Instance_ToFloat(d);
    return true;
}

template <int32_t CRoomView::*Field>
bool GetViewInt(CInstance*, int index, RValue* out) {
    CRoomView* view = ViewSlot(index);
    if (view == nullptr) return false;
    RValue_SetReal(out, view->*Field);
    return true;
}

template <int32_t CRoomView::*Field>
bool SetViewRounded(CInstance*, int index, RValue* value) {
    CRoomView* view = ViewSlot(index);
    double d = 0.0;
    if (view == nullptr || !bvar::Number(value, &d)) return false;
    // Rounding to the nearest integer makes view_xport[1] = 10.6 store 11; the fraction is lost to
    // later reads.
    view->*Field = Rounded(d);
    return true;
}

// The table gives view_current no setter, so scripts can read it but not choose it.
double ViewCurrent() {
    return Run_Game.viewCurrent;
}

// ---- Input ----

double MouseX() {
    // Mapping into the room is the host's work. The default host returns IO_MouseX as it is, so
    // until another host overrides this the number is in window coordinates.
    return BuiltinVariableHost()->Window_MouseX();
}
double MouseY() {
    return BuiltinVariableHost()->Window_MouseY();
}
double MouseButton() {
    // The 0 names the mouse device. The setters pass the same device, so reads and writes meet on
    // the same mouse.
    return IO_MouseButton(0);
}
double MouseLastButton() {
    return IO_MouseLastButton(0);
}

// The table entry chooses Store: IO_SetMouseButton for mouse_button and IO_SetMouseLastButton for
// mouse_lastbutton.
template <void (*Store)(int, int)>
bool SetMouseButtonOf(CInstance*, int, RValue* value) {
    double d = 0.0;
    if (!bvar::Number(value, &d)) return false;
    int32_t button = Rounded(d);
    // A number outside 1 to IO_MOUSE_BUTTONS is ignored although the assignment succeeds, so
    // mouse_button = 0 does not clear the button.
    if (button >= 1 && button <= IO_MOUSE_BUTTONS) Store(button, 0);
    return true;
}

double KeyboardKey() {
    return IO_GetKey();
}

bool SetKeyboardKey(CInstance*, int, RValue* value) {
    double d = 0.0;
    if (!bvar::Number(value, &d)) return false;
    int32_t key = Rounded(d);
    // Codes outside 0 to IO_KEY_COUNT - 1 are dropped without an error and the old key stays.
    // Unlike for the mouse buttons, 0 is accepted and stored.
    if (key >= 0 && key < IO_KEY_COUNT) IO_SetKey(key);
    return true;
}

double KeyboardLastKey() {
    return IO_GetLastKey();
}

bool SetKeyboardLastKey(CInstance*, int, RValue* value) {
    double d = 0.0;
    if (!bvar::Number(value, &d)) return false;
    IO_SetLastKey(Rounded(d));
    return true;
}

bool GetKeyboardLastChar(CInstance*, int, RValue* out) {
    // Room for one encoded character and its terminator, as UTF-8 needs at most four bytes for a
    // character.
    char text[8] = {};
    char* cursor = text;
    int32_t character = IO_GetLastChar();
    // Encoding moves the cursor past the bytes it wrote, so the terminator lands right behind
    // them. With character 0 the cursor stays at the start and the result is empty text.
    if (character != 0) UTF8_EncodeChar(&cursor, character);
    *cursor = '\0';
    SetText(out, text);
    return true;
}

bool SetKeyboardLastChar(CInstance*, int, RValue* value) {
    const char* text = nullptr;
    // Only the first byte is used, and the cast keeps bytes above 127 from turning negative. Empty
    // text stores 0, which the getter gives back as empty text. A value that is not text changes
    // nothing and still succeeds.
    if (TextOf(value, &text)) IO_SetLastChar(static_cast<unsigned char>(text[0]));
    return true;
}

const char* KeyboardString() {
    return IO_GetKeyboardString();
}

bool SetKeyboardString(CInstance*, int, RValue* value) {
    const char* text = nullptr;
    // Text is passed on as it is and a value of another kind as null; the assignment succeeds
    // either way.
    IO_SetKeyboardString(TextOf(value, &text) ? text : nullptr);
    return true;
}

bool SetShowScore(CInstance*, int, RValue* value) {
    double d = 0.0;
    if (!bvar::Number(value, &d)) return false;
    // One number feeds both the show flag and the separate score-display byte, so the two agree
    // after each assignment. The setters of show_lives and show_health change neither that byte
    // nor captionSet.
    Run_Game.showScore = bvar::Flag(d);
    Run_Game.captionSet = true;
    Runner_SetScoreDisplay(bvar::Flag(d));
    return true;
}

template <char* RunGameState::*Caption>
bool GetCaption(CInstance*, int, RValue* out) {
    // A caption that is null reads as empty text, because SetText replaces it.
    SetText(out, Run_Game.*Caption);
    return true;
}

template <char* RunGameState::*Caption>
bool SetCaption(CInstance*, int, RValue* value) {
    const char* text = nullptr;
    if (!TextOf(value, &text)) return false;
    // The copy is made before the old caption is freed, so the source is still readable even if it
    // were the old caption itself. The run state owns the copy, and the next assignment frees it.
    char* copy = Text_Copy(text);
    MemoryManager_Free(Run_Game.*Caption);
    Run_Game.*Caption = copy;
    Run_Game.captionSet = true;
    return true;
}

// ---- Time ----

double Fps() {
    // The figure comes straight from the frame timing, whereas fps_real goes through the host, so
    // installing a host can change only the latter.
    return Run_Timing.fps;
}
double FpsReal() {
    return BuiltinVariableHost()->Frame_FpsReal();
}
double CurrentTime() {
    return static_cast<double>(Timing_GetTime() / 1000);
}

// Field picks one part of the broken-down time. Each read asks the host anew, so two reads in a
// row can fall on either side of a change: at 10:59 a script may read the hour as 10 and then the
// minute as 0.
template <int (*Field)(const struct tm&)>
bool GetDateField(CInstance*, int, RValue* out) {
    struct tm now = {};
    // If the host has no time to give, the read fails and the zeroed structure is not used.
    if (!BuiltinVariableHost()->Date_GetCurrentTm(&now)) return false;
    RValue_SetReal(out, Field(now));
    return true;
}

int Year(const struct tm& t) {
    // tm_year counts from 1900, so 124 gives 2024.
    return t.tm_year + 1900;
}
int Month(const struct tm& t) {
    // tm_mon runs from 0 to 11, while scripts see 1 to 12.
    return t.tm_mon + 1;
}
int Day(const struct tm& t) {
    return t.tm_mday;
}
int Weekday(const struct tm& t) {
    // Passed on without an offset, unlike the month: 0 is Sunday and 6 is Saturday.
    return t.tm_wday;
}
int Hour(const struct tm& t) {
    return t.tm_hour;
}
int Minute(const struct tm& t) {
    return t.tm_min;
}
int Second(const struct tm& t) {
    // The C library allows 60 here for a leap second.
    return t.tm_sec;
}

// ---- Events and errors ----

double EventType() {
    return Event_CurrentType();
}
double EventNumber() {
    return Event_CurrentNumber();
}
double EventObject() {
    return Event_CurrentObject();
}

double ErrorOccurred() {
    return Runner_GetErrorOccurred() ? 1.0 : 0.0;
}

bool SetErrorOccurred(CInstance*, int, RValue* value) {
    double d = 0.0;
    if (!bvar::Number(value, &d)) return false;
    // The number itself is compared with 0.5 instead of going through Flag, so 0.5 gives true and
    // 0.49 gives false.
    Runner_SetErrorOccurred(d >= 0.5);
    return true;
}

bool GetErrorLast(CInstance*, int, RValue* out) {
    RValue* last = Runner_ErrorLastValue();
    // The getter answers with text in both branches: a stored value that is missing or of another
    // kind reads as empty text, and the read succeeds.
    if (last != nullptr && last->Kind() == VALUE_STRING) {
        RValue_Assign(out, last);
    } else {
        SetText(out, "");
    }
    return true;
}

bool SetErrorLast(CInstance*, int, RValue* value) {
    RValue* last = Runner_ErrorLastValue();
    // Only text is taken, and only if there is a stored value to assign to. Otherwise the last
    // error stays as it was and the assignment returns false.
    if (last == nullptr || value->Kind() != VALUE_STRING) return false;
    RValue_Assign(last, value);
    return true;
}

// ---- Device and platform ----

double ApplicationSurface() {
    return Run_Game.applicationSurface;
}
double OsType() {
    return Platform_GetOSType();
}
double OsDevice() {
    return Platform_GetDeviceType();
}
double OsVersion() {
    return Platform_GetOSVersion();
}
double BrowserWidth() {
    // browser_width and browser_height answer with the platform's GUI size, although os_browser is
    // fixed at -1.
    return Platform_GetGUIWidth();
}
double BrowserHeight() {
    return Platform_GetGUIHeight();
}

// Registration order fixes the ids: argument_relative is 84.
const bvar::Entry kGlobalVariables[] = {
    {"argument_relative", GetArgumentRelative, nullptr},
    {"argument", GetArgument, SetArgument},
    {"argument0", GetArgumentK<0>, SetArgumentK<0>},
    {"argument1", GetArgumentK<1>, SetArgumentK<1>},
    {"argument2", GetArgumentK<2>, SetArgumentK<2>},
    {"argument3", GetArgumentK<3>, SetArgumentK<3>},
    {"argument4", GetArgumentK<4>, SetArgumentK<4>},
    {"argument5", GetArgumentK<5>, SetArgumentK<5>},
    {"argument6", GetArgumentK<6>, SetArgumentK<6>},
    {"argument7", GetArgumentK<7>, SetArgumentK<7>},
    {"argument8", GetArgumentK<8>, SetArgumentK<8>},
    {"argument9", GetArgumentK<9>, SetArgumentK<9>},
    {"argument10", GetArgumentK<10>, SetArgumentK<10>},
    {"argument11", GetArgumentK<11>, SetArgumentK<11>},
    {"argument12", GetArgumentK<12>, SetArgumentK<12>},
    {"argument13", GetArgumentK<13>, SetArgumentK<13>},
    {"argument14", GetArgumentK<14>, SetArgumentK<14>},
    {"argument15", GetArgumentK<15>, SetArgumentK<15>},
    {"argument_count", GetNumber<ArgumentCount>, nullptr},
    {"debug_mode", GetNumber<DebugMode>, nullptr},
    {"pointer_invalid", GetPointerInvalid, nullptr},
    {"pointer_null", GetPointerNull, nullptr},
    {"undefined", GetUndefined, nullptr},
    {"null", GetNull, nullptr},
    {"room", GetNumber<RoomIndex>, SetRoom},
    {"room_first", GetNumber<RoomFirst>, nullptr},
    {"room_last", GetNumber<RoomLast>, nullptr},
    {"transition_kind", GetNumber<RunInt<&RunGameState::transitionKind>>, SetTransitionKind},
    {"transition_steps", GetNumber<Zero>, AcceptAnything},
    {"score", GetNumber<RunInt<&RunGameState::score>>, SetRunRounded<&RunGameState::score>},
    {"lives", GetNumber<RunInt<&RunGameState::lives>>, SetLives},
    {"health", GetNumber<Health>, SetHealth},
    {"game_id", GetNumber<GameId>, nullptr},
    {"game_guid", GetText<Empty>, nullptr},
    {"game_display_name", GetText<GameData_DisplayName>, nullptr},
    {"game_project_name", GetText<GameData_GameName>, nullptr},
    {"game_save_id", GetText<SavePrefix>, nullptr},
    {"working_directory", GetText<WorkingDirectory>, nullptr},
    {"temp_directory", GetText<TempDirectory>, nullptr},
    {"program_directory", GetProgramDirectory, nullptr},
    {"instance_count", GetInstanceCount, nullptr},
    {"instance_id", GetInstanceId, nullptr},
    {"room_width", GetRoomInt<&CRoom::m_width>, SetRoomRounded<&CRoom::m_width>},
    {"room_height", GetRoomInt<&CRoom::m_height>, SetRoomRounded<&CRoom::m_height>},
    {"room_caption", GetRoomCaption, SetRoomCaption},
    {"room_speed", GetRoomInt<&CRoom::m_speed>, SetRoomSpeed},
    {"room_persistent", GetRoomFlag<&CRoom::m_persistent>, SetRoomFlag<&CRoom::m_persistent>},
    {"background_color", GetRoomColour, SetRoomColour},
    {"background_showcolor", GetRoomFlag<&CRoom::m_showColour>, SetRoomFlag<&CRoom::m_showColour>},
    {"background_colour", GetRoomColour, SetRoomColour},
    {"background_showcolour", GetRoomFlag<&CRoom::m_showColour>, SetRoomFlag<&CRoom::m_showColour>},
    {"background_visible", GetBackgroundFlag<&CRoomBackground::visible>, SetBackgroundFlag<&CRoomBackground::visible>},
    {"background_foreground", GetBackgroundFlag<&CRoomBackground::foreground>,
     SetBackgroundFlag<&CRoomBackground::foreground>},
    {"background_index", GetBackgroundIndex, SetBackgroundIndex},
    {"background_x", GetBackgroundFloat<&CRoomBackground::x>, SetBackgroundFloat<&CRoomBackground::x>},
    {"background_y", GetBackgroundFloat<&CRoomBackground::y>, SetBackgroundFloat<&CRoomBackground::y>},
    {"background_width", GetBackgroundSize<true>, nullptr},
    {"background_height", GetBackgroundSize<false>, nullptr},
    {"background_htiled", GetBackgroundFlag<&CRoomBackground::tileHorizontal>,
     SetBackgroundFlag<&CRoomBackground::tileHorizontal>},
    {"background_vtiled", GetBackgroundFlag<&CRoomBackground::tileVertical>,
     SetBackgroundFlag<&CRoomBackground::tileVertical>},
    {"background_xscale", GetBackgroundFloat<&CRoomBackground::xscale>, SetBackgroundFloat<&CRoomBackground::xscale>},
    {"background_yscale", GetBackgroundFloat<&CRoomBackground::yscale>, SetBackgroundFloat<&CRoomBackground::yscale>},
    {"background_hspeed", GetBackgroundFloat<&CRoomBackground::hspeed>, SetBackgroundFloat<&CRoomBackground::hspeed>},
    {"background_vspeed", GetBackgroundFloat<&CRoomBackground::vspeed>, SetBackgroundFloat<&CRoomBackground::vspeed>},
    {"background_blend", GetBackgroundBlend, SetBackgroundBlend},
    {"background_alpha", GetBackgroundFloat<&CRoomBackground::alpha>, SetBackgroundFloat<&CRoomBackground::alpha>},
    {"view_enabled", GetRoomFlag<&CRoom::m_enableViews>, SetRoomFlag<&CRoom::m_enableViews>},
    {"view_current", GetNumber<ViewCurrent>, nullptr},
    {"view_visible", GetViewVisible, SetViewVisible},
    {"view_xview", GetViewFloat<&CRoomView::xview>, SetViewFloat<&CRoomView::xview>},
    {"view_yview", GetViewFloat<&CRoomView::yview>, SetViewFloat<&CRoomView::yview>},
    {"view_wview", GetViewFloat<&CRoomView::wview>, SetViewFloat<&CRoomView::wview>},
    {"view_hview", GetViewFloat<&CRoomView::hview>, SetViewFloat<&CRoomView::hview>},
    {"view_xport", GetViewInt<&CRoomView::xport>, SetViewRounded<&CRoomView::xport>},
    {"view_yport", GetViewInt<&CRoomView::yport>, SetViewRounded<&CRoomView::yport>},
    {"view_wport", GetViewInt<&CRoomView::wport>, SetViewRounded<&CRoomView::wport>},
    {"view_hport", GetViewInt<&CRoomView::hport>, SetViewRounded<&CRoomView::hport>},
    {"view_angle", GetViewFloat<&CRoomView::angle>, SetViewFloat<&CRoomView::angle>},
    {"view_hborder", GetViewInt<&CRoomView::hborder>, SetViewRounded<&CRoomView::hborder>},
    {"view_vborder", GetViewInt<&CRoomView::vborder>, SetViewRounded<&CRoomView::vborder>},
    {"view_hspeed", GetViewInt<&CRoomView::hspeed>, SetViewRounded<&CRoomView::hspeed>},
    {"view_vspeed", GetViewInt<&CRoomView::vspeed>, SetViewRounded<&CRoomView::vspeed>},
    {"view_object", GetViewInt<&CRoomView::objectFollowed>, SetViewRounded<&CRoomView::objectFollowed>},
    {"view_surface_id", GetViewInt<&CRoomView::surfaceId>, SetViewRounded<&CRoomView::surfaceId>},
    {"mouse_x", GetNumber<MouseX>, nullptr},
    {"mouse_y", GetNumber<MouseY>, nullptr},
    {"mouse_button", GetNumber<MouseButton>, SetMouseButtonOf<IO_SetMouseButton>},
    {"mouse_lastbutton", GetNumber<MouseLastButton>, SetMouseButtonOf<IO_SetMouseLastButton>},
    {"keyboard_key", GetNumber<KeyboardKey>, SetKeyboardKey},
    {"keyboard_lastkey", GetNumber<KeyboardLastKey>, SetKeyboardLastKey},
    {"keyboard_lastchar", GetKeyboardLastChar, SetKeyboardLastChar},
    {"keyboard_string", GetText<KeyboardString>, SetKeyboardString},
    {"cursor_sprite", GetNumber<RunInt<&RunGameState::cursorSprite>>, SetRunRounded<&RunGameState::cursorSprite>},
    {"show_score", GetRunFlag<&RunGameState::showScore>, SetShowScore},
    {"show_lives", GetRunFlag<&RunGameState::showLives>, SetRunFlag<&RunGameState::showLives>},
    {"show_health", GetRunFlag<&RunGameState::showHealth>, SetRunFlag<&RunGameState::showHealth>},
    {"caption_score", GetCaption<&RunGameState::captionScore>, SetCaption<&RunGameState::captionScore>},
    {"caption_lives", GetCaption<&RunGameState::captionLives>, SetCaption<&RunGameState::captionLives>},
    {"caption_health", GetCaption<&RunGameState::captionHealth>, SetCaption<&RunGameState::captionHealth>},
    {"fps", GetNumber<Fps>, nullptr},
    {"fps_real", GetNumber<FpsReal>, nullptr},
    {"current_time", GetNumber<CurrentTime>, nullptr},
    {"current_year", GetDateField<Year>, nullptr},
    {"current_month", GetDateField<Month>, nullptr},
    {"current_day", GetDateField<Day>, nullptr},
    {"current_weekday", GetDateField<Weekday>, nullptr},
    {"current_hour", GetDateField<Hour>, nullptr},
    {"current_minute", GetDateField<Minute>, nullptr},
    {"current_second", GetDateField<Second>, nullptr},
    {"event_type", GetNumber<EventType>, nullptr},
    {"event_number", GetNumber<EventNumber>, nullptr},
    {"event_object", GetNumber<EventObject>, nullptr},
    {"event_action", GetNumber<Zero>, nullptr},
    {"secure_mode", GetNumber<Zero>, nullptr},
    {"error_occurred", GetNumber<ErrorOccurred>, SetErrorOccurred},
    {"error_last", GetErrorLast, SetErrorLast},
    {"application_surface", GetNumber<ApplicationSurface>, nullptr},
    {"os_type", GetNumber<OsType>, nullptr},
    {"os_device", GetNumber<OsDevice>, nullptr},
    {"os_version", GetNumber<OsVersion>, nullptr},
    {"os_browser", GetNumber<MinusOne>, nullptr},
    {"browser_width", GetNumber<BrowserWidth>, nullptr},
    {"browser_height", GetNumber<BrowserHeight>, nullptr},
};
// The build stops when an entry is added or removed without changing the count in the header. Only
// the count is tested: swapping two entries would still compile and would exchange their ids.
static_assert(sizeof kGlobalVariables / sizeof kGlobalVariables[0] == BUILTIN_VARIABLE_GLOBAL_COUNT);

}  // namespace

// Has to run after the instance variables are registered, so that the first entry of this table
// lands on id 84. BuiltinVariable_Init keeps that order.
void BuiltinVariable_InitGlobal() {
    bvar::RegisterAll(kGlobalVariables);
}
