// The object runtime's core: prototype-based objects with ES5 semantics on
// QVObjectBase, function objects and calls from native code, the ES5
// conversions and comparisons, script exceptions, Array and Arguments
// elements and the property iterator behind for-in.
//
// Values handed out through an `out` argument are owned by the caller
// (references taken) and released by it; every routine releases what `out`
// held before writing it, so callers start it as undefined or unset.
//
// Status codes: 0 done, 1 refused or not convertible (the caller decides
// whether to throw), 2 a script exception is in flight: the caller returns 2
// at once.
#pragma once

#include <cstdint>

#include "script/js_number.h"
#include "script/object/js_internal.h"
#include "script/rvalue.h"

class CInstance;
class CCode;
struct QVObjectBase;

// The standard prototype objects. Null until the standard objects are built;
// an object made meanwhile gets a null prototype.
struct JSPrototypes {
    QVObjectBase* object = nullptr;
    QVObjectBase* function = nullptr;
    QVObjectBase* array = nullptr;
    QVObjectBase* boolean = nullptr;
    QVObjectBase* number = nullptr;
    QVObjectBase* error = nullptr;
    QVObjectBase* evalError = nullptr;
    QVObjectBase* rangeError = nullptr;
    QVObjectBase* referenceError = nullptr;
    QVObjectBase* syntaxError = nullptr;
    QVObjectBase* typeError = nullptr;
    QVObjectBase* uriError = nullptr;
    QVObjectBase* string = nullptr;
    QVObjectBase* date = nullptr;
    QVObjectBase* regExp = nullptr;
    // The builtins object ("tl"), kept with the prototypes for the collector.
    QVObjectBase* builtins = nullptr;
};
extern JSPrototypes g_JSPrototypes;

// Shapes of the routines internal properties hold.
using JSGetOwnPropertyFn = void (*)(QVObjectBase* object, RValue* out, const char* name);
using JSDefineOwnPropertyFn = int (*)(QVObjectBase* object, const char* name, RValue* descriptor, bool throwFlag);
using JSDeleteFn = void (*)(QVObjectBase* object, RValue* out, const char* name, bool strict);
using JSHasInstanceFn = int (*)(QVObjectBase* function, RValue* value);
using JSNativeFn = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
using JSBuiltinVariableFn = bool (*)(CInstance* instance, int arrayIndex, RValue* value);

constexpr uint32_t JS_FLAGS_DATA = 7;    // enumerable, configurable, writable
constexpr uint32_t JS_FLAGS_HIDDEN = 6;  // configurable, writable
constexpr uint32_t JS_ATTRIBUTE_MASK = 7;

// ---- Starting the runtime ----

// Installs the runtime into the interpreter, the variable layer, the object
// base, js_number and the collector. Called when a game's header switches
// the object runtime on.
void JS_StartObjectRuntime();
// Takes the runtime's hooks out again and forgets its state (the exception
// value, the prototypes).
void JS_StopObjectRuntime();

// ---- Objects and properties ----

void JS_NewObject(RValue* out);
// As JS_NewObject, the object returned (also held by out).
QVObjectBase* JS_NewPlainObject(RValue* out);
void JS_GetOwnProperty(QVObjectBase* object, RValue* out, const char* name);
void JS_GetProperty(QVObjectBase* object, RValue* out, const char* name);
void JS_GetValue(QVObjectBase* object, RValue* out, const char* name);
bool JS_CanPut(QVObjectBase* object, const char* name);
void JS_Put(QVObjectBase* object, RValue* value, const char* name, bool throwFlag);
int JS_DefineOwnProperty(QVObjectBase* object, const char* name, RValue* descriptor, bool throwFlag);
void JS_DefaultGetOwnProperty(QVObjectBase* object, RValue* out, const char* name);
int JS_DefaultDefineOwnProperty(QVObjectBase* object, const char* name, RValue* descriptor, bool throwFlag);
void JS_DefaultDelete(QVObjectBase* object, RValue* out, const char* name, bool strict);
// Runs the object's "[[Delete]]" (the default when it has none).
void JS_Delete(QVObjectBase* object, RValue* out, const char* name, bool strict);
int JS_DefaultHasInstance(QVObjectBase* function, RValue* value);
bool JS_IsDataValue(const RValue* value);
bool JS_IsAccessorValue(const RValue* value);
bool JS_IsAbsentValue(const RValue* value);
bool JS_SameValue(const RValue* a, const RValue* b);
bool JS_IsPrimitive(const RValue* value);
int JS_ToPropertyDescriptor(RValue* out, const RValue* value);
void JS_FromPropertyDescriptor(RValue* out, const RValue* descriptor);
// True for a name of one or more decimal digits; *index receives its value
// (saturated far above any valid element index).
bool JS_IsNumericName(const char* name, int64_t* index);

// ---- Functions and calls ----

bool JS_IsCallableObject(QVObjectBase* object);
bool JS_IsCallable(const RValue* value);
int JS_CallFunction(QVObjectBase* thisObject, RValue* out, QVObjectBase* function, int argc, RValue* args);
int JS_CallValue(QVObjectBase* thisObject, RValue* out, const RValue* function, int argc, RValue* args);
// A function looked up once for many calls (sort's comparator, map's and
// reduce's callbacks): JS_CallPrepared does what JS_CallFunction does for it,
// without finding its code and scope again. The function object must stay
// as it was while the calls run (their internal properties are out of the
// reach of scripts).
struct JSPreparedCall {
    QVObjectBase* function = nullptr;
    bool script = false;
    CCode* code = nullptr;
    QVObjectBase* scope = nullptr;
    JSNativeFn native = nullptr;
};
bool JS_PrepareCall(JSPreparedCall* call, QVObjectBase* function);
int JS_CallPrepared(const JSPreparedCall* call, QVObjectBase* thisObject, RValue* out, int argc, RValue* args);
void JS_CallGetter(QVObjectBase* thisObject, RValue* out, const RValue* accessor);
void JS_CallSetter(QVObjectBase* thisObject, RValue* value, const RValue* accessor);
void JS_CreateArgumentsObject(RValue* out, QVObjectBase* function, int argc, RValue* args, bool strict);
QVObjectBase* JS_NewNativeFunction(JSNativeFn routine, int length, bool constructible);
QVObjectBase* JS_NewBuiltinAccessorFunction(JSBuiltinVariableFn routine, int length);
QVObjectBase* JS_CreateAccessor(JSBuiltinVariableFn getter, JSBuiltinVariableFn setter);
// "[[Construct]]" of script functions and of native constructors.
void JS_ScriptConstruct(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_NewObjectConstruct(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// "@@script_ref@@".
void F_JSScriptRef(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// ---- Conversions and comparisons ----

bool JS_ToBoolean(const RValue* value);
int F_JS_ToObject(RValue* out, const RValue* value);
int F_JS_ToPrimitive(RValue* out, const RValue* value, uint32_t hint);
int JS_Object_DefaultValue(QVObjectBase* object, RValue* out, uint32_t hint);
int JS_ToString(RValue* out, const RValue* value);
int JS_ToNumberValue(RValue* out, const RValue* value);
double JS_ToInteger(const RValue* value);
int JS_ToInt32(RValue* out, const RValue* value);
int JS_ToUint32(RValue* out, const RValue* value);
// The 32-bit results of ToInt32 and ToUint32 of a number.
int32_t JS_DoubleToInt32(double d);
uint32_t JS_DoubleToUint32(double d);
bool JS_StrictEquals(const RValue* a, const RValue* b);
int JS_AbstractEquals(RValue* out, const RValue* a, const RValue* b);
int JS_AbstractRelationalCompare(RValue* out, const RValue* x, const RValue* y, bool leftFirst);

// ---- Exceptions ----

// True while a thrown value looks for its handler (the interpreter's flag).
bool JS_ExceptionInFlight();
// The pending flag: an exception thrown and not yet ended by a catch block.
bool JS_ExceptionPending();
const RValue* JS_ExceptionValue();
void JS_Throw(const RValue* value);
void JS_FindExceptionHandler();
void JS_ThrowTypeError(const char* message);
void JS_ThrowSyntaxError(const char* message);
void JS_ThrowRangeError(const char* message);
void JS_ThrowReferenceError(const char* message);
void JS_NewErrorObject(const char* name, QVObjectBase* prototype, RValue* out, CInstance* self, CInstance* other,
                       int argc, RValue* args);
// Forgets the exception state (the value, the flags).
void JS_ResetExceptionState();
// Frees a call record's list of try handlers.
void JS_FreeTryHandlers(void* head);
// The support builtins the compiled code calls (builtin routine shape).
void F_JSTryHook(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JSTryUnhook(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JSThrow(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JSFinishCatch(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JSFinishFinally(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The Error family's construct routines.
void F_JSErrorConstruct(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JSEvalErrorConstruct(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JSRangeErrorConstruct(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JSReferenceErrorConstruct(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JSSyntaxErrorConstruct(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JSTypeErrorConstruct(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JSURIErrorConstruct(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// new Boolean and new Number: result becomes the new wrapper object of the
// first argument (false or +0 without one). F_JS_ToObject wraps through them.
void F_JSBooleanConstruct(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JSNumberConstruct(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// ---- Arrays, Arguments and enumeration ----

// Indexes and lengths from 2^26 on are refused: RangeError "Invalid array length".
constexpr int64_t JS_ARRAY_LENGTH_LIMIT = int64_t{1} << 26;

// A new Array of count elements, copies of values (undefined when values is null).
QVObjectBase* JS_NewArray(RValue* out, int count, const RValue* values);
// The element store of an Array or Arguments object, null without one.
QVObjectBase* JS_ElementStore(const QVObjectBase* object);
bool JS_ArraySetElement(QVObjectBase* store, int64_t index, const RValue* value);
bool JS_GetOwnPropertyByValue(const RValue* object, const RValue* key, RValue* out);
int JS_DefineOwnPropertyByValue(const RValue* object, const RValue* key, const RValue* value);
void JS_ArrayGetOwnProperty(QVObjectBase* object, RValue* out, const char* name);
int JS_ArrayDefineOwnProperty(QVObjectBase* object, const char* name, RValue* descriptor, bool throwFlag);
void JS_ArgumentsGetOwnProperty(QVObjectBase* object, RValue* out, const char* name);
void JS_ArgumentsPut(QVObjectBase* object, RValue* value, const char* name);
void JS_ArrayPut(QVObjectBase* object, RValue* value, const char* name);
void JS_ArrayLengthGet(RValue* out, QVObjectBase* object);
// True while the Array's own "length" is the accessor it was made with: its
// length is then its element store's count.
bool JS_ArrayKeepsItsLength(QVObjectBase* array);
void JS_ArrayLengthSet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Sets an Array's length (the setter's work); false, after the RangeError,
// for a length from JS_ARRAY_LENGTH_LIMIT on.
bool JS_ArraySetLength(QVObjectBase* array, int64_t length);

class CPropertyIterator {
public:
    CPropertyIterator(QVObjectBase* object, uint32_t filter);
    ~CPropertyIterator();
    CPropertyIterator(const CPropertyIterator&) = delete;
    CPropertyIterator& operator=(const CPropertyIterator&) = delete;

    // One raw entry; name is a new string value (the caller releases it),
    // value a view. False once the phases are over.
    bool Step(RValue* name, RValue* value);
    // The next listed name (a new string value), false at the end.
    bool Next(RValue* name);
    // Reports the objects the iterator and its prototype iterators hold.
    void Trace(class GCMarker* marker) const;

    QVObjectBase* m_object;
    int m_phase;
    int m_index;
    uint32_t m_filter;
    bool m_walkPrototypes;
    bool m_includeInternal;
    QVObjectBase* m_startingObject;
    CPropertyIterator* m_prototypeIterator;

private:
    // The named-list walk holds no node: it keeps the bucket, the key of the
    // node it gave last and that node's rank in the bucket, and finds its
    // place again on each step, so properties added or removed mid-walk
    // never leave it pointing at a freed node.
    bool StepNamed(RValue* name, RValue* value);
    RValue m_nodeKey;
    RValue m_nextKey;
    int m_bucket;
    int m_nodeRank;
    int m_depth;
};

// True for an iterator "@@ForInIterator@@" made and not yet freed.
bool JS_IsLiveIterator(const void* iterator);
// for-in support builtins.
void F_JSForInIterator(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JSForInIteratorGetNext(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JSForInIteratorDelete(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// ---- Standard objects and the support builtins ----

// Builds the standard constructors, their prototypes and the global object's
// own properties onto the global object the data image made.
void JS_InitBuiltins();
void JS_InitGlobalObject();
void JS_InitFunction();
void JS_InitObject();
void JS_InitArray();
void JS_InitString();
void JS_InitMath();
void JS_InitBoolean();
void JS_InitErrors();
void JS_InitNumber();
void JS_InitDate();
void JS_InitRegExp();
void JS_InitJSON();
// Registers the 21 support builtins; runs whether the runtime is on or not so
// that their indices never move.
void JS_RegisterSupportFunctions();
// A new String object of the text (new String(text)), also held by out.
QVObjectBase* JS_NewStringObject(RValue* out, const char* text);
// Gives a String object its index properties ("0", "1", ...) before its
// names are listed; they are made only then, so that the String objects
// made for each method call on a text cost no property per character.
void JS_ListStringIndices(QVObjectBase* object);
// Throws ReferenceError "unimplemented function".
void JS_Unimplemented(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Gives an instance one accessor property per builtin variable that exists
// per instance.
void JS_AddBuiltinAccessors(QVObjectBase* instance);

void F_JSError(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JSTypeof(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JSNew(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JSDelete(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JSInstanceOf(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JSThis(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JSGlobalScope(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JSNewArray(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JSNewObject(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JSNewProperty(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// ---- Shared routines of the standard builtins ----

bool JS_IsGlobalBuiltinVariable(const char* name);
int JS_RadixDigitValue(int character, int radix);
bool JS_IsRadixDigit(int character, int radix);

struct JS_StringBuffer {
    char* m_text = nullptr;
    size_t m_size = 0;
    size_t m_used = 0;
    char* Reserve(size_t n);
    JS_StringBuffer& Append(const char* text);
    void Free();
};

struct JS_FixedTextBuffer {
    static constexpr size_t kSize = 32 * 1024;
    char* m_text = nullptr;
    void Init();
    void Append(const char* text);
    void AppendChar(char character);
};

struct JSMatch {
    int64_t end;
    int64_t zero;
};
// Null when pattern does not stand in text at position; else a record the
// caller frees with MemoryManager_Free.
JSMatch* JS_MatchAt(const char* text, int64_t position, const char* pattern);

// One resource table for the "resource" object: its count and the name at
// an index (null where the index holds no resource).
struct JSResourceTable {
    int32_t (*count)() = nullptr;
    const char* (*name)(int32_t index) = nullptr;
};
// Builds the global "resource" object from the tables in their order.
void JS_CreateResourceObject(const JSResourceTable* tables, int tableCount);

// ---- Object constructor functions ----

void JS_Object_getPrototypeOf(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_getOwnPropertyDescriptor(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_getOwnPropertyNames(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_create(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_defineProperty(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_defineProperties(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_seal(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_freeze(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_preventExtensions(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_isSealed(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_isFrozen(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_isExtensible(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_keys(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
