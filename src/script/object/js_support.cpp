// The support builtins that compiled code reaches by index, their
// registration, and the small routines the standard builtins share.
#include <cstring>

#include "core/memory_manager.h"
#include "script/builtin_registry.h"
#include "script/object/js_object.h"
#include "script/object/js_value_util.h"
#include "script/runner_hooks.h"
#include "script/variable.h"
#include "script/variable_list.h"
#include "script/vm_error.h"

using namespace jsutil;

namespace {

// Builtin variables that exist once per game rather than per instance.
const char* const kGlobalBuiltinVariables[] = {
    "application_surface",
    "argument",
    "argument0",
    "argument1",
    "argument2",
    "argument3",
    "argument4",
    "argument5",
    "argument6",
    "argument7",
    "argument8",
    "argument9",
    "argument10",
    "argument11",
    "argument12",
    "argument13",
    "argument14",
    "argument15",
    "argument_count",
    "argument_relative",
    "async_load",
    "background_alpha",
    "background_blend",
    "background_color",
    "background_colour",
    "background_foreground",
    "background_height",
    "background_hspeed",
    "background_htiled",
    "background_index",
    "background_showcolor",
    "background_showcolour",
    "background_visible",
    "background_vspeed",
    "background_vtiled",
    "background_width",
    "background_x",
    "background_xscale",
    "background_y",
    "background_yscale",
    "browser_height",
    "browser_width",
    "caption_health",
    "caption_lives",
    "caption_score",
    "current_day",
    "current_hour",
    "current_minute",
    "current_month",
    "current_second",
    "current_time",
    "current_weekday",
    "current_year",
    "cursor_sprite",
    "debug_mode",
    "delta_time",
    "display_aa",
    "error_last",
    "error_occurred",
    "event_action",
    "event_number",
    "event_object",
    "event_type",
    "fps",
    "fps_real",
    "game_display_name",
    "game_id",
    "game_project_name",
    "game_save_id",
    "tessellor_version",
    "health",
    "iap_data",
    "instance_count",
    "instance_id",
    "keyboard_key",
    "keyboard_lastchar",
    "keyboard_lastkey",
    "keyboard_string",
    "lives",
    "mouse_button",
    "mouse_lastbutton",
    "mouse_x",
    "mouse_y",
    "os_browser",
    "os_device",
    "os_type",
    "os_version",
    "pointer_invalid",
    "pointer_null",
    "program_directory",
    "room",
    "room_caption",
    "room_first",
    "room_height",
    "room_last",
    "room_persistent",
    "room_speed",
    "room_width",
    "score",
    "secure_mode",
    "show_health",
    "show_lives",
    "show_score",
    "temp_directory",
    "transition_color",
    "transition_kind",
    "transition_steps",
    "undefined",
    "view_angle",
    "view_current",
    "view_enabled",
    "view_hborder",
    "view_hport",
    "view_hspeed",
    "view_hview",
    "view_object",
    "view_surface_id",
    "view_vborder",
    "view_visible",
    "view_vspeed",
    "view_wport",
    "view_wview",
    "view_xport",
    "view_xview",
    "view_yport",
    "view_yview",
    "webgl_enabled",
};

// Read in step by JS_RadixDigitValue: below index 36 the two strings differ only in letter case,
// so 'f' here and 'F' in kRadixUpper both sit at 15.
const char kRadixLower[] = "0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMN";
const char kRadixUpper[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmn";

void SetText(RValue* out, const char* text) {
    Reset(out, VALUE_UNDEFINED);
    RValue_InitString(out, text);
}

// A function is an object that carries a script or a native call entry. Null reports "object", as
// JavaScript has it, and an unset value reports the same text as undefined, so typeof on a name
// that does not exist yields a string and no error.
const char* TypeofText(const RValue& value) {
    switch (value.Kind()) {
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64:
            return "number";
        case VALUE_STRING:
            return "string";
        case VALUE_UNDEFINED:
        case VALUE_UNSET:
            return "undefined";
        case VALUE_OBJECT:
            if (value.pObj != nullptr && (JS_FindInternal(value.pObj, JSI_CALL_SCRIPT) != nullptr ||
                                          JS_FindInternal(value.pObj, JSI_CALL_CPP) != nullptr))
                return "function";
            return "object";
        case VALUE_NULL:
            return "object";
        case VALUE_BOOL:
            return "boolean";
        default:
            return "[[unknown]]";
    }
}

// Expects a function that has passed JS_IsCallable and a half of 0 or 1, since F_JSNewProperty
// allocates just two slots; neither is checked here. The payload is zeroed before the pointer goes
// in, so no old bytes stay beside a pointer narrower than 64 bits.
void SetAccessorHalf(QVObjectBase* pair, int half, const RValue& function) {
    RValue& slot = pair->m_slots[half];
    slot.v64 = 0;
    slot.pObj = function.pObj;
    slot.flags = 0;
    slot.kind = VALUE_ACCESSOR;
}

}  // namespace

// ---- Support builtins ----

void F_JSError(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    // Starts unset so that a call without arguments still has a value for TextOf to read and for
    // the release at the end.
    RValue text = Unset();
    if (argc > 0 && args != nullptr) JS_ToString(&text, &args[0]);
    VM_ErrorText(TextOf(text));
    RValue_Release(&text);
}

void F_JSTypeof(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // Stands in for a missing argument, which therefore reports "undefined".
    RValue none = Unset();
    SetText(&result, TypeofText(argc > 0 && args != nullptr ? args[0] : none));
}

// Clears the caller's argument cell in place. The held value has to be freed before the payload is
// zeroed, because the zeroing overwrites the only pointer this cell has to it.
void F_JSDelete(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc > 0 && args != nullptr) {
        if (RValue_MayHoldReference(&args[0])) RValue_Free(&args[0]);
        args[0].v64 = 0;
        args[0].flags = 0;
        args[0].kind = VALUE_UNDEFINED;
    }
    MakeUndefined(&result);
}

// Turns the calling instance into its object view; F_JSNew goes the opposite way with
// Object_Instance.
void F_JSThis(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    SetObject(&result, Instance_Object(self));
}

void F_JSGlobalScope(RValue& result, CInstance*, CInstance*, int, RValue*) {
    SetObject(&result, Variable_GlobalObject());
}

// Builds an object from name and value pairs laid out flat in args. The object is filled in a
// local first, so result keeps its old value until all pairs are stored.
void F_JSNewObject(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue made;
    RValue_InitUndefined(&made);
    QVObjectBase* object = JS_NewPlainObject(&made);
    // Testing k + 1 drops a trailing name that has no value: with five arguments the pairs at 0
    // and 2 are stored and args[4] is ignored.
    for (int k = 0; args != nullptr && k + 1 < argc; k += 2) {
        // A key that is not a string skips its whole pair; the loop still moves on by two, so
        // names and values stay aligned.
        if (args[k].Kind() != VALUE_STRING) continue;
        const char* name = TextOf(args[k]);
        // One hash of the name serves the slot lookup and the node: a string
        // key's list hash is its text's (a key without a record has hash 0).
        const uint32_t hash = static_cast<uint32_t>(RValue_Hash(&args[k]));
        int slot =
            Variable_FindSlotIndex(object, name, args[k].pRefString != nullptr ? hash : CVariableList_NameHash(name));
        // A name with a fixed slot inside this object's slot array is stored there. A negative
        // index, or one past m_slotCount, falls through to the variable list below.
        if (slot >= 0 && slot < object->m_slotCount) {
            RValue_Assign(&object->m_slots[slot], &args[k + 1]);
            // Set after the assignment, so the cell ends up with the data flags whatever the
            // assignment left in them. The list node below follows the same order.
            object->m_slots[slot].flags = JS_FLAGS_DATA;
            continue;
        }
        CVariableListNode* node = CVariableList_NewNode(&args[k], hash);
        RValue_Assign(&node->m_value, &args[k + 1]);
        node->m_value.flags = JS_FLAGS_DATA;
        object->m_pVariables->Insert(node);
    }
    // The old result is released before it is overwritten. made is not released afterwards,
    // because result now holds its object.
    RValue_Release(&result);
    result = made;
}

// Packs a getter and a setter into a two-slot object. The arguments come setter first while the
// slots are getter first, so a property with only a getter arrives as (non-function, getter) and
// fills slot 0 alone.
void F_JSNewProperty(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    QVObjectBase* pair = QVObjectBase_Alloc(2, VALUE_UNSET);
    pair->m_objectKind = QVOBJECT_NATIVE;
    // Slot 0 the getter (argument 1), slot 1 the setter (argument 0); a half
    // that is no function stays unset.
    if (argc > 1 && args != nullptr && JS_IsCallable(&args[1])) SetAccessorHalf(pair, 0, args[1]);
    if (argc > 0 && args != nullptr && JS_IsCallable(&args[0])) SetAccessorHalf(pair, 1, args[0]);
    SetObject(&result, pair);
}

// Runs the construct routine of args[0] with the remaining arguments: for new F(1, 2), argc is 3
// and the routine sees argc 2 with args starting at the 1. Each failed check raises its error and
// returns, leaving result untouched.
void F_JSNew(RValue& result, CInstance*, CInstance* other, int argc, RValue* args) {
    if (argc < 1 || args == nullptr) {
        JS_ThrowTypeError("Trying to construct something which isn't an object");
        return;
    }
    if (args[0].Kind() != VALUE_OBJECT || args[0].pObj == nullptr) {
        // An unset value means the constructor's name was not found, which is a ReferenceError;
        // other values that are no object give a TypeError.
        if (IsUnset(args[0]))
            JS_ThrowReferenceError("Trying to find a constructor which does not exist");
        else
            JS_ThrowTypeError("Trying to construct something which isn't an object");
        return;
    }
    QVObjectBase* constructor = args[0].pObj;
    // Kept as an untyped pointer, so whatever is stored under JSI_CONSTRUCT must have the
    // JSNativeFn signature for the cast below to hold.
    void* construct = JS_InternalRoutine(constructor, JSI_CONSTRUCT);
    if (construct == nullptr) {
        JS_ThrowTypeError("Trying to construct something that isn't a function");
        return;
    }
    // The constructor's own object is passed as self, so the routine can tell which function it
    // was started for; it writes the new value straight into result.
    reinterpret_cast<JSNativeFn>(construct)(result, Object_Instance(constructor), other, argc - 1, args + 1);
}

// The operands arrive in reverse: args[0] is the right-hand side and args[1] the left. The left
// one is tested first, so its ReferenceError is the one raised when neither exists.
void F_JSInstanceOf(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue none = Unset();
    const RValue& right = argc > 0 && args != nullptr ? args[0] : none;
    RValue& left = argc > 1 && args != nullptr ? args[1] : none;
    if (IsUnset(left)) {
        JS_ThrowReferenceError("lhs of instanceof does not exist");
        return;
    }
    if (IsUnset(right)) {
        JS_ThrowReferenceError("rhs of instanceof does not exist");
        return;
    }
    // Set before the remaining checks, so the TypeError paths below leave false in result, while
    // the two ReferenceError paths above leave it as it was.
    SetBool(&result, false);
    if (right.Kind() != VALUE_OBJECT || right.pObj == nullptr) {
        JS_ThrowTypeError("Trying to look for instances of something which isn't an object");
        return;
    }
    const RValue* hasInstance = nullptr;
    QVObjectBase* object = right.pObj;
    // Looks for the has-instance routine on the right operand and then up its prototype chain. The
    // depth limit ends the walk even if the chain loops back on itself.
    for (int depth = 0; object != nullptr && depth < kMaxChainDepth && hasInstance == nullptr; ++depth) {
        hasInstance = JS_FindInternal(object, JSI_HAS_INSTANCE);
        object = JS_PrototypeOf(object);
    }
    if (hasInstance == nullptr || hasInstance->Kind() != VALUE_PTR) {
        JS_ThrowTypeError("Trying to find instances of something which isn't a function (2)");
        return;
    }
    if (hasInstance->ptr == nullptr) {
        JS_ThrowTypeError("Trying to find instances of something which isn't a function (1)");
        return;
    }
    // The routine may come from a prototype, but it is given the original right operand, whose
    // instances are being asked about. It answers 1 for yes and 2 for a left side that is no
    // object; other values count as no.
    int status = reinterpret_cast<JSHasInstanceFn>(hasInstance->ptr)(right.pObj, &left);
    if (status == 2) {
        JS_ThrowTypeError("Left-hand side of instanceof is not an object");
        return;
    }
    SetBool(&result, status == 1);
}

void F_JSNewArray(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue made;
    RValue_InitUndefined(&made);
    // A negative count or a null args gives an empty array, so JS_NewArray is not handed a count
    // without elements behind it.
    if (argc < 0 || args == nullptr) argc = 0;
    // On failure the half-made value is released and result keeps its old value.
    if (JS_NewArray(&made, argc, args) == nullptr) {
        RValue_Release(&made);
        return;
    }
    RValue_Release(&result);
    result = made;
}

// Binds the names to their functions; the three error names share F_JSError. The argument-taking
// functions defined above check argc and args themselves, so they do not lean on the number
// registered here.
void JS_RegisterSupportFunctions() {
    Builtin_Register("$ERROR", F_JSError, 1, true);
    Builtin_Register("ERROR", F_JSError, 1, true);
    Builtin_Register("testFailed", F_JSError, 1, true);
    Builtin_Register("@@typeof@@", F_JSTypeof, 1, true);
    Builtin_Register("@@new@@", F_JSNew, 1, true);
    Builtin_Register("@@delete@@", F_JSDelete, 1, true);
    Builtin_Register("@@try_hook@@", F_JSTryHook, 2, true);
    Builtin_Register("@@try_unhook@@", F_JSTryUnhook, 0, true);
    Builtin_Register("@@throw@@", F_JSThrow, 1, true);
    Builtin_Register("@@finish_catch@@", F_JSFinishCatch, 0, true);
    Builtin_Register("@@finish_finally@@", F_JSFinishFinally, 0, true);
    Builtin_Register("@@script_ref@@", F_JSScriptRef, 0, true);
    Builtin_Register("@@instanceof@@", F_JSInstanceOf, 2, true);
    Builtin_Register("@@This@@", F_JSThis, 0, true);
    Builtin_Register("@@GlobalScope@@", F_JSGlobalScope, 0, true);
    Builtin_Register("@@NewArray@@", F_JSNewArray, 0, true);
    Builtin_Register("@@NewObject@@", F_JSNewObject, 0, true);
    Builtin_Register("@@NewProperty@@", F_JSNewProperty, 0, true);
    Builtin_Register("@@ForInIterator@@", F_JSForInIterator, 0, true);
    Builtin_Register("@@ForInIteratorGetNext@@", F_JSForInIteratorGetNext, 0, true);
    Builtin_Register("@@ForInIteratorDelete@@", F_JSForInIteratorDelete, 0, true);
}

// ---- Shared routines ----

bool JS_IsGlobalBuiltinVariable(const char* name) {
    if (name == nullptr) return false;
    for (const char* entry : kGlobalBuiltinVariables) {
        if (std::strcmp(entry, name) == 0) return true;
    }
    return false;
}

// The index at which the character is found is its value, and the radix bounds the search: in
// radix 16 'F' gives 15, while 'g' would sit at 16 and gives -1. A radix of 0 or less accepts
// nothing.
int JS_RadixDigitValue(int character, int radix) {
    for (int i = 0; i < radix && i < 62; ++i) {
        if (character == kRadixLower[i] || character == kRadixUpper[i]) return i;
    }
    return -1;
}

bool JS_IsRadixDigit(int character, int radix) {
    return JS_RadixDigitValue(character, radix) >= 0;
}

// Makes room for n bytes after the text and returns the place where they go. m_used is left alone,
// so the caller must advance it after writing. The returned pointer holds only until the next
// growth, which frees the block.
char* JS_StringBuffer::Reserve(size_t n) {
    // The empty buffer is tested first because the subtraction is unsigned: 0 - 0 - 1 would wrap
    // to a huge value and look like ample room.
    if (m_size == 0 || m_size - m_used - 1 < n) {
        // Grows by half, or to half more than needed if that is still too small. Appending five
        // characters asks for 6 and gets 9 bytes; five more leave 9 - 5 - 1 = 3 free, so the block
        // becomes 13.
        size_t size = m_size == 0 ? n * 3 / 2 : m_size * 3 / 2;
        if (size < m_used + n + 1) size = (m_used + n) * 3 / 2 + 1;
        char* text = static_cast<char*>(MemoryManager_Alloc(size, __FILE__, __LINE__, false));
        if (m_text != nullptr) {
            std::memcpy(text, m_text, m_size);
            MemoryManager_Free(m_text);
        } else {
            text[0] = '\0';
        }
        m_text = text;
        m_size = size;
    }
    return m_text + m_used;
}

JS_StringBuffer& JS_StringBuffer::Append(const char* text) {
    if (text == nullptr) return *this;
    size_t length = std::strlen(text);
    // The extra byte is for the terminator. m_used advances by the length alone, so the next
    // append starts on the terminator and overwrites it.
    char* room = Reserve(length + 1);
    std::memcpy(room, text, length + 1);
    m_used += length;
    return *this;
}

// Zeroing the size as well as the pointer returns the buffer to its empty state, so a later Append
// allocates afresh.
void JS_StringBuffer::Free() {
    MemoryManager_Free(m_text);
    m_text = nullptr;
    m_size = 0;
    m_used = 0;
}

// Must run before the appends, which do nothing while m_text is null. The name and number take the
// places that other allocations give to __FILE__ and __LINE__.
void JS_FixedTextBuffer::Init() {
    m_text = static_cast<char*>(MemoryManager_Alloc(kSize, "Javascript_Function", 118, true));
}

void JS_FixedTextBuffer::Append(const char* text) {
    if (m_text == nullptr || text == nullptr) return;
    std::strcat(m_text, text);
}

void JS_FixedTextBuffer::AppendChar(char character) {
    if (m_text == nullptr) return;
    size_t length = std::strlen(m_text);
    m_text[length] = character;
    m_text[length + 1] = '\0';
}

// Tests for the pattern at exactly this byte position, without searching onward. In "abcabc", "bc"
// at 4 matches with end 6, while at 3 it returns null. An empty pattern matches at any position up
// to the text's length. The match is a fresh allocation that passes to the caller.
JSMatch* JS_MatchAt(const char* text, int64_t position, const char* pattern) {
    if (text == nullptr || pattern == nullptr || position < 0) return nullptr;
    size_t length = std::strlen(text);
    size_t patternLength = std::strlen(pattern);
    // Has to come before the comparison, which would otherwise read past the end of the text.
    if (length < static_cast<size_t>(position) + patternLength) return nullptr;
    if (std::memcmp(text + position, pattern, patternLength) != 0) return nullptr;
    auto* match = static_cast<JSMatch*>(MemoryManager_Alloc(sizeof(JSMatch), __FILE__, __LINE__, true));
    match->end = position + static_cast<int64_t>(patternLength);
    match->zero = 0;
    return match;
}

// Publishes one global object that maps resource names to their index within their own table. All
// tables write into the same object, so names are shared across them. With no tables the object is
// still added, empty.
void JS_CreateResourceObject(const JSResourceTable* tables, int tableCount) {
    QVObjectBase* global = Variable_GlobalObject();
    if (global == nullptr) return;
    RValue resources;
    RValue_InitUndefined(&resources);
    QVObjectBase* object = JS_NewPlainObject(&resources);
    for (int t = 0; tables != nullptr && t < tableCount; ++t) {
        if (tables[t].count == nullptr || tables[t].name == nullptr) continue;
        int32_t count = tables[t].count();
        for (int32_t i = 0; i < count; ++i) {
            const char* name = tables[t].name(i);
            if (name == nullptr) continue;
            // A name met again takes the later index.
            RValue* cell = object->GetPropertySlot(name);
            // The slot may already hold a value from an earlier resource of that name, so it is
            // released before being initialised again.
            RValue_Release(cell);
            RValue_InitReal(cell, i);
            cell->flags = 1;
        }
    }
    global->AddRValue("resource", &resources, 1);
}
