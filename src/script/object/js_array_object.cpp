// The Array constructor, Array.isArray and the Array.prototype routines.
//
// Two kinds of routine live here. The generic ones (join, toLocaleString,
// pop, push, reverse, shift, slice, splice) reach the elements through
// properties under decimal names, so they work on any object with a
// "length". The store routines (sort, indexOf, lastIndexOf, unshift and the
// callback routines) read an Array's element store directly and take the
// element count once at the start; any script code they run may change the
// array, so every access checks its index against the store again.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "script/interpreter.h"
#include "script/object/js_object.h"
#include "script/object/js_value_util.h"
#include "script/runner_hooks.h"
#include "script/value_getters.h"
#include "script/variable.h"
#include "script/variable_list.h"

using namespace jsutil;

namespace {

// Shared by the count check in ArrayConstruct, where it becomes the text of the RangeError.
constexpr const char* kInvalidLength = "Invalid array length";

// The RValues a routine holds for a while, released together.
class Held {
public:
    // The value starts unset, so a Held that a routine leaves early without filling is released
    // with nothing in it.
    Held() : m_value(Unset()) {}
    ~Held() { RValue_Release(&m_value); }
    // A copy would release the same value a second time in its own destructor, so copying is ruled
    // out.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    RValue* get() { return &m_value; }
    RValue& operator*() { return m_value; }
    RValue* operator->() { return &m_value; }

private:
    RValue m_value;
};

// The decimal property name of an element, built in place without a heap allocation. The largest
// uint64_t has 20 digits, so 24 characters also hold the closing zero byte. The object must
// outlive the call that takes its text, which is why callers keep it in a local.
struct IndexName {
    char text[24];
    explicit IndexName(uint64_t index) {
        // Written from the back: every push and element access names one.
        char digits[24];
        // The lowest digit comes out first, so the digits are collected backwards and then turned
        // round: 120 is gathered as 0, 2, 1 and written as "120". The do loop runs at least once,
        // which gives index 0 the name "0" instead of an empty one.
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + index % 10);
            index /= 10;
        } while (index != 0);
        for (int i = 0; i < n; ++i)
            text[i] = digits[n - 1 - i];
        text[n] = '\0';
    }
};

QVObjectBase* Self(CInstance* self) {
    return Instance_Object(self);
}

// The null test comes first, so a routine can pass its this object here before it has checked it.
bool IsArray(const QVObjectBase* object) {
    return object != nullptr && JS_HasClass(object, "Array");
}

void AddMethod(QVObjectBase* object, const char* name, JSNativeFn routine, int length, uint32_t flags) {
    object->AddObject(name, JS_NewNativeFunction(routine, length, false), flags);
}

void SetString(RValue& result, const char* text) {
    MakeUndefined(&result);
    RValue_InitString(&result, text);
}

// Hands a made value over to the result.
void Give(RValue& result, RValue* made) {
    // Whatever the result held is released before it is overwritten. The source is then set to
    // unset, so that its own release, by hand or by a Held, does not touch the value the result
    // now owns.
    RValue_Release(&result);
    result = *made;
    *made = Unset();
}

// QVGU32 and QVGI32 of an argument. The kinds those getters do not read
// (undefined, null, unset ...) count as 0 here, as ES5's ToUint32 and
// ToInteger count them, instead of ending the game with a wrong-kind report.
bool GetterReads(const RValue& value) {
    switch (value.Kind()) {
        case VALUE_REAL:
        case VALUE_BOOL:
        case VALUE_STRING:
        case VALUE_OBJECT:
        case VALUE_INT32:
        case VALUE_INT64:
            return true;
        default:
            return false;
    }
}
uint32_t ReadU32(RValue* value) {
    // The kind is tested before the getter runs, so null or undefined becomes 0 and never reaches
    // QVGU32.
    return GetterReads(*value) ? QVGU32(value, 0) : 0;
}
int32_t ReadI32(RValue* value) {
    return GetterReads(*value) ? QVGI32(value, 0) : 0;
}

// len: the "length" of an object as QVGU32 reads it. False when reading it
// threw.
bool LengthOf(QVObjectBase* object, uint32_t* length) {
    Held value;
    JS_GetValue(object, value.get(), "length");
    // On a throw the output is left as it was, so callers return at once and do not use it.
    if (JS_ExceptionInFlight()) return false;
    *length = ReadU32(value.get());
    // Turning the value into a number can throw as well as reading it, hence the second test.
    return !JS_ExceptionInFlight();
}

// Element k of an object through its properties; false when there is no
// such property at all (out left unset). A getter runs once. An Array's
// present data elements are read from the store, which is what the property
// path would find.
bool GetIndex(QVObjectBase* object, uint64_t k, RValue* out) {
    // Three cases fall through to the lookup by name: an index past the store, a hole, and a slot
    // that holds an accessor. Only a plain value that is present is answered from the store.
    if (IsArray(object)) {
        QVObjectBase* store = JS_ElementStore(object);
        if (store != nullptr && k < static_cast<uint64_t>(store->m_slotCount)) {
            const RValue& slot = store->m_slots[k];
            if (!IsUnset(slot) && !JS_IsAccessorValue(&slot)) {
                RValue_Assign(out, &slot);
                return true;
            }
        }
    }
    IndexName name(k);
    JS_GetProperty(object, out, name.text);
    if (IsUnset(*out)) return false;
    if (JS_IsAccessorValue(out)) {
        // The accessor is moved aside so that out is free to receive what the getter returns. It
        // is released here after the call, since nobody else owns this copy.
        RValue accessor = *out;
        *out = Unset();
        MakeUndefined(out);
        JS_CallGetter(object, out, &accessor);
        RValue_Release(&accessor);
    }
    // True is returned even when the getter threw. Callers therefore test for an exception before
    // they trust the answer or the value.
    return true;
}

// Nothing is returned, so a throw shows only through JS_ExceptionInFlight. Callers test that after
// each write, before they touch the next element.
void PutIndex(QVObjectBase* object, uint64_t k, RValue* value) {
    IndexName name(k);
    JS_Put(object, value, name.text, false);
}

void DeleteIndex(QVObjectBase* object, uint64_t k) {
    IndexName name(k);
    // The outcome of the delete is not used; it is held only so that it gets released.
    Held deleted;
    JS_DefaultDelete(object, deleted.get(), name.text, true);
}

// Takes a double because a new length can exceed 32 bits: pushing one item onto an object whose
// length is 4294967295 gives 4294967296, which a double holds exactly.
void PutLength(QVObjectBase* object, double length) {
    RValue value;
    RValue_InitReal(&value, length);
    JS_Put(object, &value, "length", false);
}

// Appends the text of a value; false after the TypeError (a conversion that
// fails) or with a thrown exception in flight.
bool AppendText(JS_StringBuffer* buffer, const RValue* value, const char* failure) {
    Held text;
    int status = JS_ToString(text.get(), value);
    if (status == JS_STATUS_DONE) {
        buffer->Append(TextOf(*text));
        return true;
    }
    // A script exception already in flight is kept. The TypeError is thrown only when the
    // conversion failed without throwing one of its own.
    if (status != JS_STATUS_EXCEPTION && !JS_ExceptionInFlight()) JS_ThrowTypeError(failure);
    return false;
}

void ReturnBuffer(RValue& result, JS_StringBuffer* buffer) {
    // The buffer may have no text when nothing was appended, for example for a length of 0, and
    // the result is then the empty string. The result is set before the buffer is freed because it
    // is made from the buffer's text.
    SetString(result, buffer->m_text != nullptr ? buffer->m_text : "");
    buffer->Free();
}

// A new empty Array for a routine's result; null after the throw.
QVObjectBase* NewResultArray(RValue* made, int count) {
    RValue_InitUndefined(made);
    return JS_NewArray(made, count, nullptr);
}

// The current slot count is the index of the first free place, so the value lands right after the
// last slot, whether that slot is a hole or not. No failure is returned; callers that care test
// for an exception.
void Append(QVObjectBase* array, const RValue* value) {
    QVObjectBase* store = JS_ElementStore(array);
    if (store != nullptr) JS_ArraySetElement(store, store->m_slotCount, value);
}

// ---- Construction ----

void ArrayConstruct(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // A negative count or a missing argument list is treated as no arguments. The other routines
    // start the same way, so later code needs to compare only argc before it indexes args.
    if (argc < 0 || args == nullptr) argc = 0;
    RValue made;
    RValue_InitUndefined(&made);
    // One argument is a count, any other number of arguments is the list of elements: Array(3) has
    // length 3 and no elements given, while Array(3, 4) holds 3 and 4. The new array is built in a
    // local, so the result is untouched when something throws.
    if (argc == 1) {
        uint32_t count = ReadU32(&args[0]);
        if (JS_ExceptionInFlight()) return;
        // The limit itself is refused too; the largest count accepted is one below it. The test
        // must come before the cast to int.
        if (count >= JS_ARRAY_LENGTH_LIMIT) {
            JS_ThrowRangeError(kInvalidLength);
            return;
        }
        if (JS_NewArray(&made, static_cast<int>(count), nullptr) == nullptr) return;
    } else if (JS_NewArray(&made, argc, args) == nullptr) {
        return;
    }
    Give(result, &made);
}

void ArrayIsArray(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // The kind is checked before pObj is read, because that field is an object pointer only for
    // VALUE_OBJECT. Calling it with no argument gives false.
    bool array = argc > 0 && args != nullptr && args[0].Kind() == VALUE_OBJECT && IsArray(args[0].pObj);
    SetBool(&result, array);
}

// ---- Text ----

void ArrayToString(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    QVObjectBase* object = Self(self);
    if (object == nullptr) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    Held join;
    // join is looked up as a property, so a join that a script has put on the object is the one
    // that runs. It is called without arguments, which makes ArrayJoin use its "," separator.
    JS_GetValue(object, join.get(), "join");
    if (JS_ExceptionInFlight()) return;
    if (JS_IsCallable(join.get())) {
        JS_CallFunction(object, &result, join->pObj, 0, nullptr);
        return;
    }
    // Object.prototype.toString's answer.
    const char* className = JS_ClassOf(object);
    std::string text = std::string("[object ") + (className != nullptr ? className : "") + "]";
    SetString(result, text.c_str());
}

void ArrayJoin(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    // An Array that holds itself joins itself again and again.
    if (VM_NativeStackExhausted()) return;
    QVObjectBase* object = Self(self);
    if (object == nullptr) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    uint32_t length = 0;
    // The length is read before the separator is converted. Both steps can run script code, so
    // swapping them would change the order in which a script sees them happen.
    if (!LengthOf(object, &length)) return;
    Held separator;
    if (argc > 0 && args != nullptr) {
        int status = JS_ToString(separator.get(), &args[0]);
        if (status != JS_STATUS_DONE) {
            if (status != JS_STATUS_EXCEPTION && !JS_ExceptionInFlight())
                JS_ThrowTypeError("Array.join : toString on seperator caused exception");
            return;
        }
    } else {
        RValue_InitString(separator.get(), ",");
    }
    const std::string sep = TextOf(*separator);
    JS_StringBuffer buffer;
    bool previousAbsent = false;
    for (uint32_t k = 0; k < length; ++k) {
        // The separator goes in front of an element, and is left out when the element before was
        // missing. With a hole in the middle, 1, hole, 2 gives "1,2"; with null in the middle, 1,
        // null, 2 gives "1,,2", because null is present but has no text.
        if (k > 0 && !previousAbsent) buffer.Append(sep.c_str());
        Held element;
        bool present = GetIndex(object, k, element.get());
        // Must come before present is used, since GetIndex also returns true after a getter threw.
        // From here on each way out frees the buffer, either directly or through ReturnBuffer.
        if (JS_ExceptionInFlight()) {
            buffer.Free();
            return;
        }
        previousAbsent = !present;
        // undefined and null add no text of their own, but they do not set previousAbsent, so the
        // separator after them is still written.
        if (!present || element->Kind() == VALUE_UNDEFINED || element->Kind() == VALUE_NULL) continue;
        if (!AppendText(&buffer, element.get(), "Array.join : toString on element caused exception")) {
            buffer.Free();
            return;
        }
    }
    ReturnBuffer(result, &buffer);
}

void ArrayToLocaleString(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    QVObjectBase* object = Self(self);
    if (object == nullptr) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    uint32_t length = 0;
    if (!LengthOf(object, &length)) return;
    JS_StringBuffer buffer;
    bool previousAbsent = false;
    for (uint32_t k = 0; k < length; ++k) {
        // Follows the same separator rule as ArrayJoin, but the comma is fixed and arguments are
        // ignored.
        if (k > 0 && !previousAbsent) buffer.Append(",");
        Held element;
        bool present = GetIndex(object, k, element.get());
        if (JS_ExceptionInFlight()) {
            buffer.Free();
            return;
        }
        previousAbsent = !present;
        if (!present || element->Kind() == VALUE_UNDEFINED || element->Kind() == VALUE_NULL) continue;
        // Primitives have to become objects first, because toLocaleString is looked up on the
        // object and called with it as this. The Held keeps that object until the element's text
        // has been appended.
        Held converted;
        int status = F_JS_ToObject(converted.get(), element.get());
        if (status != JS_STATUS_DONE || converted->Kind() != VALUE_OBJECT || converted->pObj == nullptr) {
            buffer.Free();
            if (!JS_ExceptionInFlight())
                JS_ThrowTypeError("Array.toLocaleString : toString on element caused exception");
            return;
        }
        QVObjectBase* elementObject = converted->pObj;
        Held function;
        JS_GetValue(elementObject, function.get(), "toLocaleString");
        if (JS_ExceptionInFlight()) {
            buffer.Free();
            return;
        }
        if (!JS_IsCallable(function.get())) continue;
        Held text;
        RValue_InitUndefined(text.get());
        // Only an exception ends the routine here. After other outcomes the text, which started as
        // undefined, goes on to AppendText, which does its own checks.
        if (JS_CallFunction(elementObject, text.get(), function->pObj, 0, nullptr) == JS_STATUS_EXCEPTION) {
            buffer.Free();
            return;
        }
        if (!AppendText(&buffer, text.get(), "Array.toLocaleString : toString on element caused exception")) {
            buffer.Free();
            return;
        }
    }
    ReturnBuffer(result, &buffer);
}

// ---- Generic routines over properties ----

void ArrayConcat(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    if (argc < 0 || args == nullptr) argc = 0;
    QVObjectBase* object = Self(self);
    RValue made;
    QVObjectBase* array = NewResultArray(&made, 0);
    if (array == nullptr) return;
    // Item -1 stands for this object and items 0 and up for the arguments, so all of them go
    // through the same steps in order. The result starts empty and grows through Append.
    for (int item = -1; item < argc; ++item) {
        RValue thisValue = ObjectValue(object);
        const RValue* value = item < 0 ? &thisValue : &args[item];
        if (value->Kind() == VALUE_OBJECT && IsArray(value->pObj)) {
            QVObjectBase* source = JS_ElementStore(value->pObj);
            // The source is only read and the values go to a separate new array, so an array can
            // be given to its own concat without the loop running on.
            for (int k = 0; source != nullptr && k < source->m_slotCount; ++k) {
                if (IsUnset(source->m_slots[k])) continue;
                Append(array, &source->m_slots[k]);
                if (JS_ExceptionInFlight()) {
                    RValue_Release(&made);
                    return;
                }
            }
            continue;
        }
        if (item < 0 && object == nullptr) continue;
        Held text;
        int status = JS_ToString(text.get(), value);
        if (status != JS_STATUS_DONE) {
            RValue_Release(&made);
            if (status != JS_STATUS_EXCEPTION && !JS_ExceptionInFlight())
                JS_ThrowTypeError("Array.concat : toString on element caused exception");
            return;
        }
        Append(array, text.get());
        if (JS_ExceptionInFlight()) {
            RValue_Release(&made);
            return;
        }
    }
    Give(result, &made);
}

void ArrayPop(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    QVObjectBase* object = Self(self);
    if (object == nullptr) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    uint32_t length = 0;
    if (!LengthOf(object, &length)) return;
    if (length == 0) {
        MakeUndefined(&result);
        return;
    }
    // The value is fetched before the delete, which would otherwise destroy it. The length is
    // written last, so an exception in an earlier step leaves it as it was.
    Held element;
    GetIndex(object, length - 1, element.get());
    if (JS_ExceptionInFlight()) return;
    DeleteIndex(object, length - 1);
    if (JS_ExceptionInFlight()) return;
    PutLength(object, length - 1);
    if (JS_ExceptionInFlight()) return;
    // A missing last element must not reach script code as an unset value, so it is turned into
    // undefined before it is handed over.
    if (IsUnset(*element)) MakeUndefined(element.get());
    Give(result, element.get());
}

// Appends to an Array the way [[Put]] of element `count` would, where
// nothing can tell it apart: the Array extensible with the length it was
// made with, and no object of its chain holding a property of the element's
// name or deciding its own properties otherwise (a prototype that is an
// Array or a String object). False leaves it to the whole way.
bool AppendElement(QVObjectBase* array, RValue* value) {
    QVObjectBase* store = JS_ElementStore(array);
    // Close to the length limit the quick way gives up before it changes anything, and ArrayPush
    // goes on through the properties.
    if (store == nullptr || store->m_slotCount >= JS_ARRAY_LENGTH_LIMIT - 1 || !array->IsExtensible()) return false;
    // The element's name is written only for a list that may hold it.
    std::optional<IndexName> name;
    QVObjectBase* object = array;
    for (int depth = 0; object != nullptr; ++depth) {
        // Bounds the walk, so a very long or circular prototype chain ends in the property path
        // instead of looping here.
        if (depth >= kMaxChainDepth) return false;
        if (object->m_pVariables != nullptr && object->m_pVariables->MayHaveIndexNames()) {
            // The name is made at most once and then reused for the whole chain. It stays correct
            // because nothing is appended until the walk has ended.
            if (!name) name.emplace(static_cast<uint64_t>(store->m_slotCount));
            if (object->m_pVariables->Find(name->text) != nullptr) return false;
        }
        // Only the objects behind the array are tested for their own way of finding properties;
        // the caller has already established that the first one is an Array.
        if (object != array) {
            void* own = JS_InternalRoutine(object, JSI_GET_OWN_PROPERTY);
            if (own != nullptr && own != reinterpret_cast<void*>(JS_DefaultGetOwnProperty)) return false;
        }
        object = JS_PrototypeOf(object);
    }
    // A false from the store also sends the caller to the property path, so a refused append is
    // tried again there and not lost.
    return JS_ArraySetElement(store, store->m_slotCount, value);
}

void ArrayPush(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    if (argc < 0 || args == nullptr) argc = 0;
    QVObjectBase* object = Self(self);
    if (object == nullptr) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    // Counts the arguments already stored by the quick way. If that way stops in the middle, the
    // loop below goes on with the next argument, so none is stored twice.
    int appended = 0;
    if (IsArray(object) && JS_ArrayKeepsItsLength(object)) {
        while (appended < argc && AppendElement(object, &args[appended]))
            ++appended;
        if (appended == argc) {
            // Also the way out for a push without arguments on such an Array: nothing is appended
            // and the current count is returned.
            SetReal(&result, static_cast<double>(JS_ElementStore(object)->m_slotCount));
            return;
        }
    }
    // Read only now, so that it includes what the quick way appended. If one of three arguments
    // went onto an array of 5, the length reads 6, the other two go to 6 and 7, and the final
    // length is 8.
    uint32_t length = 0;
    if (!LengthOf(object, &length)) return;
    // Kept in 64 bits, because a length near the top of uint32_t plus the arguments would wrap
    // round to 0.
    uint64_t n = length;
    for (int i = appended; i < argc; ++i, ++n) {
        PutIndex(object, n, &args[i]);
        if (JS_ExceptionInFlight()) return;
    }
    PutLength(object, static_cast<double>(n));
    if (JS_ExceptionInFlight()) return;
    SetReal(&result, static_cast<double>(n));
}

void ArrayReverse(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    QVObjectBase* object = Self(self);
    if (object == nullptr) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    uint32_t length = 0;
    if (!LengthOf(object, &length)) return;
    // Walks the lower half and swaps each element with its mirror: length 5 handles 0 with 4 and 1
    // with 3. The middle element of an odd length stays, and lengths 0 and 1 do nothing.
    for (uint32_t lower = 0; lower < length / 2; ++lower) {
        const uint32_t upper = length - lower - 1;
        // Both values are fetched before either place is written, since the first write would
        // overwrite the other half of the swap.
        Held lowerValue, upperValue;
        bool lowerPresent = GetIndex(object, lower, lowerValue.get());
        if (JS_ExceptionInFlight()) return;
        bool upperPresent = GetIndex(object, upper, upperValue.get());
        if (JS_ExceptionInFlight()) return;
        // A hole travels to the mirrored place like a value does: the present side is written
        // across and its old place deleted. When both are missing there is nothing to do.
        if (lowerPresent && upperPresent) {
            PutIndex(object, lower, upperValue.get());
            // The second step is skipped after a throw in the first, so no more script code runs
            // while an exception is in flight.
            if (!JS_ExceptionInFlight()) PutIndex(object, upper, lowerValue.get());
        } else if (lowerPresent) {
            PutIndex(object, upper, lowerValue.get());
            if (!JS_ExceptionInFlight()) DeleteIndex(object, lower);
        } else if (upperPresent) {
            PutIndex(object, lower, upperValue.get());
            if (!JS_ExceptionInFlight()) DeleteIndex(object, upper);
        }
        if (JS_ExceptionInFlight()) return;
    }
    SetObject(&result, object);
}

// Moves element from to place to, deleting to when from is absent.
bool MoveIndex(QVObjectBase* object, uint64_t from, uint64_t to) {
    Held value;
    bool present = GetIndex(object, from, value.get());
    if (JS_ExceptionInFlight()) return false;
    if (present) {
        PutIndex(object, to, value.get());
    } else {
        DeleteIndex(object, to);
    }
    return !JS_ExceptionInFlight();
}

void ArrayShift(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    QVObjectBase* object = Self(self);
    if (object == nullptr) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    uint32_t length = 0;
    if (!LengthOf(object, &length)) return;
    if (length == 0) {
        // The length is written even for an empty object, so an object without a "length" has one
        // put to 0 afterwards.
        PutLength(object, 0);
        if (!JS_ExceptionInFlight()) MakeUndefined(&result);
        return;
    }
    Held first;
    GetIndex(object, 0, first.get());
    if (JS_ExceptionInFlight()) return;
    // Runs upwards, because each step overwrites the place the previous step has just read. For a,
    // b, c it moves b to 0 and c to 1; the delete then clears the leftover at 2 and the length
    // becomes 2.
    for (uint32_t k = 1; k < length; ++k) {
        if (!MoveIndex(object, k, k - 1)) return;
    }
    DeleteIndex(object, length - 1);
    if (JS_ExceptionInFlight()) return;
    PutLength(object, length - 1);
    if (JS_ExceptionInFlight()) return;
    if (IsUnset(*first)) MakeUndefined(first.get());
    Give(result, first.get());
}

// A relative position clamped into 0..length (negative counts from length).
int64_t ClampPosition(int64_t relative, int64_t length) {
    // With length 5, -2 gives 3, -9 gives 0 and 8 gives 5. The 64-bit types let a negative int32
    // be added to a full uint32 length without overflow.
    if (relative < 0) return relative + length < 0 ? 0 : relative + length;
    return relative > length ? length : relative;
}

void ArraySlice(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    if (argc < 0 || args == nullptr) argc = 0;
    QVObjectBase* object = Self(self);
    if (object == nullptr) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    uint32_t len = 0;
    if (!LengthOf(object, &len)) return;
    const int64_t length = len;
    int64_t start = ClampPosition(argc > 0 ? ReadI32(&args[0]) : 0, length);
    if (JS_ExceptionInFlight()) return;
    int64_t end = length;
    // An undefined end means the whole rest, the same as leaving it out. Other kinds are
    // converted, so null ends at 0.
    if (argc > 1 && args[1].Kind() != VALUE_UNDEFINED) end = ClampPosition(ReadI32(&args[1]), length);
    if (JS_ExceptionInFlight()) return;
    // Made at full size so that holes keep their places; the length ends
    // after the last element copied.
    RValue made;
    QVObjectBase* array = NewResultArray(&made, static_cast<int>(end > start ? end - start : 0));
    if (array == nullptr) return;
    // One past the last element found, counted from the start of the slice. For 1, hole, 3, hole
    // taken whole, the array is made with 4 places, copied ends at 3, and the two places in front
    // of the 3 keep their order.
    int64_t copied = 0;
    for (int64_t k = start; k < end; ++k) {
        Held value;
        bool present = GetIndex(object, static_cast<uint64_t>(k), value.get());
        if (!JS_ExceptionInFlight() && present) {
            JS_ArraySetElement(JS_ElementStore(array), k - start, value.get());
            copied = k - start + 1;
        }
        if (JS_ExceptionInFlight()) {
            RValue_Release(&made);
            return;
        }
    }
    // Cuts off the places behind the last element copied. If no element was found the length
    // becomes 0.
    JS_ArraySetLength(array, copied);
    Give(result, &made);
}

void ArraySplice(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    if (argc < 0 || args == nullptr) argc = 0;
    QVObjectBase* object = Self(self);
    if (object == nullptr) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    uint32_t len = 0;
    if (!LengthOf(object, &len)) return;
    const int64_t length = len;
    const int64_t start = ClampPosition(argc > 0 ? ReadI32(&args[0]) : 0, length);
    if (JS_ExceptionInFlight()) return;
    int64_t deleteCount = argc > 1 ? ReadI32(&args[1]) : 0;
    if (JS_ExceptionInFlight()) return;
    if (deleteCount < 0) deleteCount = 0;
    // The count cannot reach past the end: with length 5 and start 3, a count of 9 becomes 2. The
    // loops below rely on start plus deleteCount not exceeding length.
    if (deleteCount > length - start) deleteCount = length - start;
    const int64_t itemCount = argc > 2 ? argc - 2 : 0;
    RValue* items = argc > 2 ? args + 2 : nullptr;

    // Made at full size so that holes among the deleted elements stay holes.
    RValue made;
    QVObjectBase* removed = NewResultArray(&made, static_cast<int>(deleteCount));
    if (removed == nullptr) return;
    // Tests for an exception and releases the result array in one step. It is used after each step
    // that can throw, so that a plain return is enough.
    auto failed = [&made] {
        if (!JS_ExceptionInFlight()) return false;
        RValue_Release(&made);
        return true;
    };
    // The removed elements are copied out first, because the moves and writes below reuse their
    // places.
    for (int64_t k = 0; k < deleteCount; ++k) {
        Held value;
        bool present = GetIndex(object, static_cast<uint64_t>(start + k), value.get());
        if (!JS_ExceptionInFlight() && present) JS_ArraySetElement(JS_ElementStore(removed), k, value.get());
        if (failed()) return;
    }
    // Fewer items than deletions: the tail moves down, lowest first. With length 5, start 1, two
    // deleted and one item, 3 goes to 2 and 4 goes to 3.
    if (itemCount < deleteCount) {
        for (int64_t k = start; k < length - deleteCount; ++k) {
            MoveIndex(object, static_cast<uint64_t>(k + deleteCount), static_cast<uint64_t>(k + itemCount));
            if (failed()) return;
        }
        // Clears what the move down left behind the new end, from the top downwards. In the same
        // example only index 4 is deleted.
        for (int64_t k = length; k > length - deleteCount + itemCount; --k) {
            DeleteIndex(object, static_cast<uint64_t>(k - 1));
            if (failed()) return;
        }
    } else if (itemCount > deleteCount) {
        // More items than deletions: the tail moves up, highest first, or it would overwrite
        // elements not yet moved. With length 5, start 1, one deleted and three items, 4 goes to
        // 6, 3 to 5 and 2 to 4, which frees 1 to 3 for the items.
        for (int64_t k = length - deleteCount; k > start; --k) {
            MoveIndex(object, static_cast<uint64_t>(k + deleteCount - 1), static_cast<uint64_t>(k + itemCount - 1));
            if (failed()) return;
        }
    }
    for (int64_t j = 0; j < itemCount; ++j) {
        PutIndex(object, static_cast<uint64_t>(start + j), &items[j]);
        if (failed()) return;
    }
    // Written even when the counts match and nothing moved: length 5 with one deleted and three
    // items gives 7.
    PutLength(object, static_cast<double>(length - deleteCount + itemCount));
    if (failed()) return;
    Give(result, &made);
}

// ---- Store routines ----

// This object as an Array with its element store; null after TypeError
// "NoMessage" for anything else.
QVObjectBase* ThisArray(CInstance* self) {
    // The store is checked here once, which lets the routines read its slot count straight after
    // this call without a null test of their own.
    QVObjectBase* object = Self(self);
    if (!IsArray(object) || JS_ElementStore(object) == nullptr) {
        JS_ThrowTypeError("NoMessage");
        return nullptr;
    }
    return object;
}

// Element k when it is still there and no hole; null otherwise.
const RValue* StoreElement(QVObjectBase* array, int64_t k) {
    QVObjectBase* store = JS_ElementStore(array);
    if (store == nullptr || k < 0 || k >= store->m_slotCount) return nullptr;
    const RValue* slot = &store->m_slots[k];
    return IsUnset(*slot) ? nullptr : slot;
}

void ArrayUnshift(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    if (argc < 0 || args == nullptr) argc = 0;
    QVObjectBase* array = ThisArray(self);
    if (array == nullptr) return;
    QVObjectBase* store = JS_ElementStore(array);
    // Taken before the store grows, because the loop below needs the old number of elements.
    const int64_t count = store->m_slotCount;
    if (argc > 0) {
        // Grows the store (the new tail reads undefined until filled).
        RValue undefined;
        RValue_InitUndefined(&undefined);
        // Writing the new last slot makes all the room in one go. If that fails, nothing has been
        // moved yet and the routine can simply return.
        if (!JS_ArraySetElement(store, count + argc - 1, &undefined)) return;
        // Runs downwards so that no element is overwritten before it has moved: with 3 elements
        // and 2 arguments, 2 goes to 4, 1 to 3 and 0 to 2. Slots are moved as they are, so holes
        // stay holes.
        for (int64_t k = count - 1; k >= 0; --k) {
            store->m_slots[k + argc] = store->m_slots[k];
            // The old slot gives up the value, since otherwise two slots would own it and a later
            // write to one would release it under the other.
            store->m_slots[k] = Unset();
        }
        for (int i = 0; i < argc; ++i) {
            store->m_slots[i] = Unset();
            JS_ArraySetElement(store, i, &args[i]);
        }
    }
    SetReal(&result, static_cast<double>(store->m_slotCount));
}

// fromIndex of indexOf and lastIndexOf.
bool FromIndex(RValue* argument, double* from) {
    *from = JS_ToInteger(argument);
    return !JS_ExceptionInFlight();
}

void ArrayIndexOf(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    if (argc < 0 || args == nullptr) argc = 0;
    QVObjectBase* array = ThisArray(self);
    if (array == nullptr) return;
    const int64_t count = JS_ElementStore(array)->m_slotCount;
    // The answer for "not found" is set first, so the early returns and the end of the loop need
    // no code of their own.
    SetReal(&result, -1);
    if (count == 0) return;
    RValue undefined;
    RValue_InitUndefined(&undefined);
    const RValue* search = argc > 0 ? &args[0] : &undefined;
    double from = 0;
    // Converting this argument can run script code that shrinks the array. The count is not read
    // again; StoreElement checks each index instead.
    if (argc > 1 && !FromIndex(&args[1], &from)) return;
    if (from < 0) return;
    // The clamp is done on the double, before the cast, because a huge or infinite value does not
    // fit int64_t. A start at or past the end becomes count, and the loop does not run.
    for (int64_t k = static_cast<int64_t>(std::fmin(from, static_cast<double>(count))); k < count; ++k) {
        const RValue* element = StoreElement(array, k);
        // Holes come back as null and are passed over, so a search for undefined finds only
        // elements that really hold undefined.
        if (element != nullptr && JS_StrictEquals(element, search)) {
            SetReal(&result, static_cast<double>(k));
            return;
        }
    }
}

void ArrayLastIndexOf(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    if (argc < 0 || args == nullptr) argc = 0;
    QVObjectBase* array = ThisArray(self);
    if (array == nullptr) return;
    const int64_t count = JS_ElementStore(array)->m_slotCount;
    SetReal(&result, -1);
    if (count == 0) return;
    RValue undefined;
    RValue_InitUndefined(&undefined);
    const RValue* search = argc > 0 ? &args[0] : &undefined;
    // Without a second argument the search starts at the last element.
    double from = static_cast<double>(count - 1);
    if (argc > 1 && !FromIndex(&args[1], &from)) return;
    if (from < 0) return;
    // Brings a start past the end back to the last element, again before the cast to an integer.
    if (from > static_cast<double>(count - 1)) from = static_cast<double>(count - 1);
    for (int64_t k = static_cast<int64_t>(from); k >= 0; --k) {
        const RValue* element = StoreElement(array, k);
        if (element != nullptr && JS_StrictEquals(element, search)) {
            SetReal(&result, static_cast<double>(k));
            return;
        }
    }
}

// ---- Callback routines ----

enum class Walk { Every, Some, ForEach, Map, Filter, Reduce, ReduceRight };

struct WalkTexts {
    const char* notCallable;
    const char* failedCall;
};

constexpr WalkTexts kWalkTexts[] = {
    {"Could not call comparison function from Array.prototype.every",
     "Type error occurred in function called by Array.prototype.every"},
    {"Could not call comparison function from Array.prototype.some",
     "Type error occurred in function called by Array.prototype.some"},
    {"Could not call comparison function from Array.prototype.forEach",
     "Type error occurred in function called by Array.prototype.forEach"},
    {"Could not call comparison function from Array.prototype.map",
     "Type error occurred in function called by Array.prototype.map"},
    {"Could not call comparison function from Array.prototype.filter",
     "Type error occurred in function called by Array.prototype.filter"},
    {"Could not call comparison function from Array.prototype.reduce",
     "Type error occurred in function called by Array.prototype.reduce"},
    {"Could not call comparison function from Array.prototype.reduceRight",
     "Type error occurred in function called by Array.prototype.reduceRight"},
};

const WalkTexts& TextsOf(Walk walk) {
    return kWalkTexts[static_cast<int>(walk)];
}

// The callback (the first argument); null after the TypeError.
QVObjectBase* Callback(Walk walk, int argc, RValue* args) {
    // Runs before any element is visited, so a missing or uncallable callback throws even for an
    // empty array.
    if (argc < 1 || args == nullptr || !JS_IsCallable(&args[0])) {
        JS_ThrowTypeError(TextsOf(walk).notCallable);
        return nullptr;
    }
    return args[0].pObj;
}

// Calls the callback; false when the routine must end (an exception passes,
// a failed call becomes the routine's TypeError).
bool CallBack(Walk walk, QVObjectBase* thisObject, RValue* out, const JSPreparedCall& function, int argc,
              RValue* args) {
    int status = JS_CallPrepared(&function, thisObject, out, argc, args);
    if (status == JS_STATUS_DONE) return true;
    if (status != JS_STATUS_EXCEPTION && !JS_ExceptionInFlight()) JS_ThrowTypeError(TextsOf(walk).failedCall);
    return false;
}

void WalkElements(Walk walk, RValue& result, CInstance* self, int argc, RValue* args) {
    if (argc < 0 || args == nullptr) argc = 0;
    QVObjectBase* array = ThisArray(self);
    if (array == nullptr) return;
    QVObjectBase* callback = Callback(walk, argc, args);
    if (callback == nullptr) return;
    // Prepared once and reused for each element, which keeps that work out of the loop.
    JSPreparedCall function;
    JS_PrepareCall(&function, callback);
    // Fixed before the first call: elements the callback appends are not visited, and elements it
    // removes are passed over by StoreElement.
    const int64_t count = JS_ElementStore(array)->m_slotCount;

    // thisArg: an object as it is, another primitive as its object, none
    // (the global object) when missing, undefined or not convertible.
    QVObjectBase* thisObject = nullptr;
    // Keeps an object made from a primitive thisArg alive until the whole walk is over, since
    // thisObject is only a plain pointer to it.
    Held thisHolder;
    if (argc > 1) {
        if (args[1].Kind() == VALUE_OBJECT) {
            thisObject = args[1].pObj;
        } else if (args[1].Kind() != VALUE_UNDEFINED && args[1].Kind() != VALUE_UNSET) {
            if (F_JS_ToObject(thisHolder.get(), &args[1]) == JS_STATUS_DONE && thisHolder->Kind() == VALUE_OBJECT)
                thisObject = thisHolder->pObj;
            if (JS_ExceptionInFlight()) return;
        }
    }

    // Stays undefined for the walks that build no array, so the release on an early stop suits all
    // of them.
    RValue made;
    RValue_InitUndefined(&made);
    QVObjectBase* output = nullptr;
    if (walk == Walk::Map || walk == Walk::Filter) {
        // Map needs its full size at once, so that an answer can go to the index of its element
        // and holes keep their places. Filter starts empty and grows with each element kept.
        output = NewResultArray(&made, walk == Walk::Map ? static_cast<int>(count) : 0);
        if (output == nullptr) return;
    }
    for (int64_t k = 0; k < count; ++k) {
        const RValue* element = StoreElement(array, k);
        if (element == nullptr) continue;
        RValue call[3];
        // A copy, because the callback may change or remove the element while it runs. Filter
        // appends this copy, so it keeps the value the callback was given, not what the slot holds
        // afterwards.
        RValue_CopyNew(&call[0], element);
        RValue_InitReal(&call[1], static_cast<double>(k));
        call[2] = ObjectValue(array);
        Held answer;
        RValue_InitUndefined(answer.get());
        bool called = CallBack(walk, thisObject, answer.get(), function, 3, call);
        // Set for a failed call and for an answer that settles the result early. In the second
        // case the result has already been written; after a failure it is left alone.
        bool stop = !called;
        if (called) {
            switch (walk) {
                case Walk::Every:
                    if (!JS_ToBoolean(answer.get())) {
                        SetBool(&result, false);
                        stop = true;
                    }
                    break;
                case Walk::Some:
                    if (JS_ToBoolean(answer.get())) {
                        SetBool(&result, true);
                        stop = true;
                    }
                    break;
                case Walk::Map:
                    JS_ArraySetElement(JS_ElementStore(output), k, answer.get());
                    break;
                case Walk::Filter:
                    if (JS_ToBoolean(answer.get())) Append(output, &call[0]);
                    break;
                default:
                    break;
            }
        }
        // Released on each round, also before an early stop. The index and the array reference in
        // the other two places are not released here.
        RValue_Release(&call[0]);
        if (stop) {
            RValue_Release(&made);
            return;
        }
    }
    // Reached only when no call ended the walk. An empty array, or one with nothing but holes,
    // therefore gives true for every and false for some.
    switch (walk) {
        case Walk::Every:
            SetBool(&result, true);
            break;
        case Walk::Some:
            SetBool(&result, false);
            break;
        case Walk::ForEach:
            MakeUndefined(&result);
            break;
        default:
            Give(result, &made);
            break;
    }
}

// Reduces in either direction with one loop; only the starting index, the step and the end test
// depend on the direction. The callback gets the running value, the element, its index and the
// array.
void ReduceElements(Walk walk, RValue& result, CInstance* self, int argc, RValue* args) {
    if (argc < 0 || args == nullptr) argc = 0;
    QVObjectBase* array = ThisArray(self);
    if (array == nullptr) return;
    QVObjectBase* callback = Callback(walk, argc, args);
    if (callback == nullptr) return;
    JSPreparedCall function;
    JS_PrepareCall(&function, callback);
    const int64_t count = JS_ElementStore(array)->m_slotCount;
    const bool right = walk == Walk::ReduceRight;
    Held accumulator;
    int64_t k = right ? count - 1 : 0;
    if (argc > 1) {
        RValue_Assign(accumulator.get(), &args[1]);
    } else {
        // Without a starting value there must be something to begin with. The test looks at the
        // count, so it throws only for a length of 0.
        if (count == 0) {
            JS_ThrowTypeError("Reduce of empty array with no initial value");
            return;
        }
        if (const RValue* first = StoreElement(array, k)) RValue_Assign(accumulator.get(), first);
        // The first element has become the running value, so the walk starts one further on. For
        // 1, 2, 3 with an adding callback the calls are 1 with 2 and 3 with 3, which gives 6; with
        // a single element there is no call.
        k += right ? -1 : 1;
    }
    // A hole taken as the start reaches script code as undefined.
    if (IsUnset(*accumulator)) MakeUndefined(accumulator.get());
    for (; right ? k >= 0 : k < count; k += right ? -1 : 1) {
        const RValue* element = StoreElement(array, k);
        if (element == nullptr) continue;
        RValue call[4];
        // The running value moves into the arguments, where it stays alive during the call while
        // the accumulator is free to take the answer. It is released after the call, on failure
        // too.
        call[0] = *accumulator;
        *accumulator = Unset();
        RValue_CopyNew(&call[1], element);
        RValue_InitReal(&call[2], static_cast<double>(k));
        call[3] = ObjectValue(array);
        RValue_InitUndefined(accumulator.get());
        bool called = CallBack(walk, nullptr, accumulator.get(), function, 4, call);
        RValue_Release(&call[0]);
        RValue_Release(&call[1]);
        if (!called) return;
        // An answer left unset would be handed to the next call or to the result, so it becomes
        // undefined first.
        if (IsUnset(*accumulator)) MakeUndefined(accumulator.get());
    }
    Give(result, accumulator.get());
}

// The method table needs one routine per name with the native signature, which has no place for
// the Walk value. These short routines supply it.
void ArrayEvery(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    WalkElements(Walk::Every, result, self, argc, args);
}
void ArraySome(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    WalkElements(Walk::Some, result, self, argc, args);
}
void ArrayForEach(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    WalkElements(Walk::ForEach, result, self, argc, args);
}
void ArrayMap(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    WalkElements(Walk::Map, result, self, argc, args);
}
void ArrayFilter(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    WalkElements(Walk::Filter, result, self, argc, args);
}
void ArrayReduce(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    ReduceElements(Walk::Reduce, result, self, argc, args);
}
void ArrayReduceRight(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    ReduceElements(Walk::ReduceRight, result, self, argc, args);
}

// ---- sort ----

constexpr const char* kSortNotCallable = "Could not call comparison function from Array.prototype.sort";
// Used both when an entry cannot be turned into text and when calling the script's comparison
// fails without an exception.
constexpr const char* kSortFailed = "Could not convert array entry to string in call to Array.prototype.sort.";

// Quicksort in place on the element store, with the open ranges kept in a list instead of by
// recursion, so a bad split costs heap and not native stack. Script comparisons may change the
// array at any time, so indices are checked again before slots are touched. Equal elements can
// change their order.
class Sorter {
public:
    Sorter(QVObjectBase* array, QVObjectBase* compare) : m_array(array), m_compare(compare) {
        // Without a comparison function m_call stays unprepared; Compare looks at m_compare before
        // it chooses the path that uses it.
        if (compare != nullptr) JS_PrepareCall(&m_call, compare);
    }

    // Sorts the whole store; false once a comparison failed (the exception
    // is in flight). A range that the comparisons pushed out of the array
    // ends the sort quietly.
    bool Run() {
        const int64_t count = JS_ElementStore(m_array)->m_slotCount;
        std::vector<std::pair<int64_t, int64_t>> ranges;
        // For an empty store this is the range 0 to -1, which the first test in the loop drops, as
        // it does ranges of one element.
        ranges.emplace_back(0, count - 1);
        while (!ranges.empty()) {
            auto [lo, hi] = ranges.back();
            ranges.pop_back();
            if (lo >= hi) continue;
            // The middle element becomes the pivot and is parked at lo. With input already in
            // order this splits the range near the middle instead of at its edge.
            if (!Exchange((lo + hi) / 2, lo)) return true;
            // During the pass, lo + 1 to j hold elements that come before the pivot, and j + 1 to
            // i - 1 hold those that do not. An element that belongs in front is swapped to the
            // place after j.
            int64_t j = lo;
            for (int64_t i = lo + 1; i <= hi; ++i) {
                // Compare reads both slots without a check of its own, so both indices are tested
                // here for each element, as the previous comparison may have shrunk the array.
                if (!InRange(i) || !InRange(lo)) return true;
                int order = 0;
                if (!Compare(i, lo, &order)) return false;
                if (order < 0) {
                    ++j;
                    if (!Exchange(j, i)) return true;
                }
            }
            // Puts the pivot between the two groups, at its final place. For 3, 1, 2 the pivot 1
            // stays at 0, and the range 1 to 2 is then split around 3, which gives 1, 2, 3.
            if (!Exchange(lo, j)) return true;
            // [lo, j - 1] first, then [j + 1, hi].
            ranges.emplace_back(j + 1, hi);
            ranges.emplace_back(lo, j - 1);
        }
        return true;
    }

private:
    bool InRange(int64_t k) const {
        QVObjectBase* store = JS_ElementStore(m_array);
        return store != nullptr && k >= 0 && k < store->m_slotCount;
    }

    bool Exchange(int64_t a, int64_t b) {
        if (!InRange(a) || !InRange(b)) return false;
        // The store is fetched anew and the slots are used at once, with no script code in
        // between. The swap trades the slots whole, so each value keeps one owner.
        RValue* slots = JS_ElementStore(m_array)->m_slots;
        std::swap(slots[a], slots[b]);
        return true;
    }

    // Compares element i (x) with the pivot at lo (y), both in the array.
    // They are copied first: the comparison may change the array.
    bool Compare(int64_t i, int64_t lo, int* order) {
        RValue x = Unset(), y = Unset();
        RValue_Assign(&x, &JS_ElementStore(m_array)->m_slots[i]);
        RValue_Assign(&y, &JS_ElementStore(m_array)->m_slots[lo]);
        bool done = m_compare != nullptr ? UserCompare(&x, &y, order) : DefaultCompare(&x, &y, order);
        RValue_Release(&x);
        RValue_Release(&y);
        return done;
    }

    static bool Text(const RValue* value, RValue* text) {
        int status = JS_ToString(text, value);
        if (status == JS_STATUS_DONE) return true;
        if (status != JS_STATUS_EXCEPTION && !JS_ExceptionInFlight()) JS_ThrowTypeError(kSortFailed);
        return false;
    }

    static bool DefaultCompare(const RValue* x, const RValue* y, int* order) {
        // undefined sorts behind everything else without being turned into text. When both are
        // undefined the answer is still 1, which is enough, since Run asks only whether the order
        // is below 0.
        if (x->Kind() == VALUE_UNDEFINED) {
            *order = 1;
            return true;
        }
        if (y->Kind() == VALUE_UNDEFINED) {
            *order = -1;
            return true;
        }
        Held xText, yText;
        if (!Text(x, xText.get()) || !Text(y, yText.get())) return false;
        // Without a comparison function numbers are ordered by their text, byte by byte, so 10
        // comes before 9.
        int c = std::strcmp(TextOf(*xText), TextOf(*yText));
        *order = c < 0 ? -1 : c > 0 ? 1 : 0;
        return true;
    }

    bool UserCompare(RValue* x, RValue* y, int* order) {
        // These share the values of x and y and are not released here; Compare, which made the
        // copies, releases them after the call.
        RValue call[2] = {*x, *y};
        Held answer;
        RValue_InitUndefined(answer.get());
        int status = JS_CallPrepared(&m_call, nullptr, answer.get(), 2, call);
        if (status != JS_STATUS_DONE) {
            if (status != JS_STATUS_EXCEPTION && !JS_ExceptionInFlight()) JS_ThrowTypeError(kSortFailed);
            return false;
        }
        double number = 0;
        switch (answer->Kind()) {
            case VALUE_REAL:
            case VALUE_INT32:
            case VALUE_INT64:
                number = NumberOf(*answer);
                break;
            case VALUE_BOOL:
                number = answer->val != 0.0 ? 1.0 : 0.0;
                break;
            case VALUE_STRING:
            case VALUE_OBJECT: {
                Held converted;
                // Starts as NaN, so a conversion that gives no number without throwing ends as NaN
                // and not as a leftover value.
                RValue_InitReal(converted.get(), JS_NaN());
                if (JS_ToNumberValue(converted.get(), answer.get()) == JS_STATUS_EXCEPTION || JS_ExceptionInFlight())
                    return false;
                number = IsNumberKind(converted->Kind()) ? NumberOf(*converted) : JS_NaN();
                break;
            }
            // An answer of any other kind, such as undefined, counts as 0, so the element is not
            // moved in front of the pivot.
            default:
                number = 0;
                break;
        }
        *order = TruncatedOrder(number);
        return true;
    }

    // Only the sign of the whole part counts: 0.5 and -0.5 both give 0, and -1.5 gives -1.
    static int TruncatedOrder(double number) {
        // The bounds admit the numbers whose whole part fits an int32. The test is written negated
        // so that NaN, which fails both comparisons, takes this way too and gives -1, as does
        // 3000000000.
        if (!(number > -2147483649.0 && number < 2147483648.0)) return -1;
        double t = std::trunc(number);
        return t < 0 ? -1 : t > 0 ? 1 : 0;
    }

    // Plain pointers that the Sorter does not release, so the caller's array and function must
    // outlive it. ArraySort creates it as a local for a single run.
    QVObjectBase* m_array;
    QVObjectBase* m_compare;
    JSPreparedCall m_call;
};

void ArraySort(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    if (argc < 0 || args == nullptr) argc = 0;
    QVObjectBase* array = ThisArray(self);
    if (array == nullptr) return;
    QVObjectBase* compare = nullptr;
    if (argc > 0) {
        if (!JS_IsCallable(&args[0])) {
            JS_ThrowTypeError(kSortNotCallable);
            return;
        }
        compare = args[0].pObj;
    }
    Sorter sorter(array, compare);
    // On failure the exception is in flight and the result is not set. The exchanges made so far
    // stay in the array, so it can be left partly sorted.
    if (!sorter.Run()) return;
    SetObject(&result, array);
}

}  // namespace

// Sets up the shared prototype first and the constructor after it, because the two refer to each
// other. g_JSPrototypes.object has to be filled in before this runs, since it is stored here as
// the prototype of the array prototype.
void JS_InitArray() {
    RValue value;
    RValue_InitUndefined(&value);
    QVObjectBase* prototype = JS_NewPlainObject(&value);
    g_JSPrototypes.array = prototype;
    JS_SetInternalString(prototype, JSI_CLASS, "[[Array]]");
    JS_SetInternalObject(prototype, JSI_PROTOTYPE, g_JSPrototypes.object);
    JS_SetInternalReal(prototype, JSI_EXTENSIBLE, 1.0);
    static const struct {
        const char* name;
        JSNativeFn routine;
        int length;
    } kMethods[] = {
        {"toString", ArrayToString, 0},
        {"toLocaleString", ArrayToLocaleString, 0},
        {"concat", ArrayConcat, 1},
        {"join", ArrayJoin, 0},
        {"pop", ArrayPop, 0},
        {"push", ArrayPush, 1},
        {"reverse", ArrayReverse, 0},
        {"shift", ArrayShift, 0},
        {"slice", ArraySlice, 2},
        {"sort", ArraySort, 1},
        {"splice", ArraySplice, 2},
        {"unshift", ArrayUnshift, 1},
        {"indexOf", ArrayIndexOf, 1},
        {"lastIndexOf", ArrayLastIndexOf, 1},
        {"every", ArrayEvery, 1},
        {"some", ArraySome, 1},
        {"forEach", ArrayForEach, 1},
        {"map", ArrayMap, 1},
        {"filter", ArrayFilter, 1},
        {"reduce", ArrayReduce, 1},
        {"reduceRight", ArrayReduceRight, 1},
    };
    for (const auto& m : kMethods)
        AddMethod(prototype, m.name, m.routine, m.length, JS_FLAGS_HIDDEN);

    QVObjectBase* constructor = JS_NewNativeFunction(ArrayConstruct, 0, false);
    // The same routine serves a plain call and a construct call, so Array(3) and new Array(3)
    // build the same array.
    JS_SetInternalPointer(constructor, JSI_CONSTRUCT, reinterpret_cast<void*>(ArrayConstruct));
    AddMethod(constructor, "isArray", ArrayIsArray, 0, 0);
    // The slot is written only when the new function object has one. Its flags are set after the
    // value, so they end as 0 whatever the slot held before.
    if (constructor->m_slotCount > 0) {
        SetObject(&constructor->m_slots[0], prototype);
        constructor->m_slots[0].flags = 0;
    }
    prototype->AddObject("constructor", constructor, 0);
    // The constructor gets its global name last, when the prototype and its methods are complete.
    // Without a global object this step is left out.
    if (QVObjectBase* global = Variable_GlobalObject()) global->AddObject("Array", constructor, 0);
}
