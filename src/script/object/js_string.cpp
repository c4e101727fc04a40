// The String standard object: the constructor, String.fromCharCode, String
// objects with their index lookup, and String.prototype's routines.
// Positions count UTF-16 code units (through C_UTF16String); split, replace,
// localeCompare and concat work on the UTF-8 bytes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/memory_manager.h"
#include "core/number_conv.h"
#include "script/object/js_object.h"
#include "script/object/js_unicode.h"
#include "script/object/js_utf16.h"
#include "script/object/js_value_util.h"
#include "script/runner_hooks.h"
#include "script/variable.h"
#include "script/variable_list.h"

using namespace jsutil;

namespace {

// Implements the String natives on a common pattern: ThisText turns the receiver into text,
// ToText, IntegerOf and their relatives convert the arguments, and the finished value is written
// or moved into result. When a conversion fails, the routine releases what it holds and returns
// with the exception in flight. JS_InitString attaches the routines to the prototype and
// constructor and must run before JS_NewStringObject, which links new objects to that prototype.
// String objects keep their text as an internal primitive value; StringGetOwnProperty produces
// single characters from it on demand, and JS_ListStringIndices adds the index names when they
// have to be listed.
const RValue& Undefined() {
    static RValue undefined = [] {
        RValue v;
        RValue_InitUndefined(&v);
        return v;
    }();
    return undefined;
}

// A missing argument reads as undefined and is then converted like any other value, so indexOf()
// without arguments searches for the text "undefined". The reference points into args or at one
// shared value, so it must not be written through.
const RValue& Arg(int argc, const RValue* args, int i) {
    return argc > i && args != nullptr ? args[i] : Undefined();
}

// An explicit undefined counts as missing, which is why slice(1, undefined) runs to the end of the
// text and split(undefined) does not split.
bool IsMissing(int argc, const RValue* args, int i) {
    if (argc <= i || args == nullptr) return true;
    return args[i].kind == VALUE_UNDEFINED || IsUnset(args[i]);
}

void SetText(RValue* out, const char* text) {
    MakeUndefined(out);
    RValue_InitString(out, text);
}

// A range inside a longer text has no terminator of its own, so the bytes are copied and closed
// with a zero before SetText reads them.
void SetBytes(RValue* out, const char* text, size_t length) {
    std::vector<char> copy(text, text + length);
    copy.push_back('\0');
    SetText(out, copy.data());
}

// ToString of a value into out; false after throwing TypeError "NoMessage"
// when it has no string form, or when an exception is already in flight.
bool ToText(const RValue& value, RValue* out) {
    int status = JS_ToString(out, &value);
    // A conversion can report success and still leave something other than a string in out.
    // Callers therefore release out after a false return as well.
    if (status == JS_STATUS_DONE && out->Kind() == VALUE_STRING) return true;
    if (status != JS_STATUS_EXCEPTION && !JS_ExceptionInFlight()) JS_ThrowTypeError("NoMessage");
    return false;
}

// The text of this object (JS_ToString: a String object answers through its
// toString).
bool ThisText(CInstance* self, RValue* out) {
    QVObjectBase* object = Instance_Object(self);
    RValue thisValue = object != nullptr ? ObjectValue(object) : Undefined();
    return ToText(thisValue, out);
}

// ToInteger of a position argument; false after TypeError "NoMessage" when
// it has no number form, or when an exception is in flight.
bool IntegerOf(const RValue& value, double* integer) {
    // Starting from NaN makes a conversion that yields no real number end up as 0. For example
    // "3.9" gives 3 and -1.5 gives -1. Infinities pass through unchanged, so the caller has to
    // bound the value before casting it to an integer.
    RValue number;
    RValue_InitReal(&number, JS_NaN());
    const int status = JS_ToNumberValue(&number, &value);
    const double d = number.Kind() == VALUE_REAL ? number.val : JS_NaN();
    RValue_Release(&number);
    if (status == JS_STATUS_EXCEPTION || JS_ExceptionInFlight()) return false;
    if (status != JS_STATUS_DONE) {
        JS_ThrowTypeError("NoMessage");
        return false;
    }
    *integer = std::isnan(d) ? 0.0 : std::trunc(d);
    return true;
}

// A position: ToInteger (NaN gives 0), truncated to 32 bits (infinities
// and values out of range give INT32_MIN, which finds nothing).
bool Position(const RValue& value, int32_t* position) {
    double d = 0;
    if (!IntegerOf(value, &d)) return false;
    *position = Num_RealToInt32(d);
    return true;
}

// lastIndexOf's position: ToNumber truncated, so NaN finds nothing either.
bool TruncatedPosition(const RValue& value, int32_t* position) {
    RValue number;
    RValue_InitReal(&number, JS_NaN());
    int status = JS_ToNumberValue(&number, &value);
    double d = number.Kind() == VALUE_REAL ? number.val : JS_NaN();
    RValue_Release(&number);
    if (status == JS_STATUS_EXCEPTION || JS_ExceptionInFlight()) return false;
    if (status != JS_STATUS_DONE) {
        JS_ThrowTypeError("NoMessage");
        return false;
    }
    *position = Num_RealToInt32(d);
    return true;
}

int ClampPosition(double d, int length) {
    // NaN is tested by name because each comparison with it is false and would let it reach the
    // cast. The two range checks also keep infinities and values beyond int away from the cast.
    // With length 5, -2 gives 0, 3 gives 3 and infinity gives 5.
    if (std::isnan(d) || d <= 0) return 0;
    if (d >= length) return length;
    return static_cast<int>(d);
}

// The one-character text of a code unit, by the fromCharCode rules; code 0
// gives the empty text.
void UnitText(RValue* out, uint16_t unit) {
    // Eight bytes cover one unit by the reckoning of StringFromCharCode: six bytes for each unit
    // and one for the terminator.
    char buffer[8];
    JS_UnitsToUTF8(buffer, &unit, unit != 0 ? 1 : 0);
    SetText(out, buffer);
}

// ---- String objects ----

// "[[GetOwnProperty]]" of String objects: own properties and slots first,
// then the characters under their canonical decimal index.
void StringGetOwnProperty(QVObjectBase* object, RValue* out, const char* name) {
    // Set first so that each early return below means "no such property".
    MakeUnset(out);
    if (object == nullptr || name == nullptr) return;
    if (object->m_pVariables != nullptr) {
        CVariableListNode* node = object->m_pVariables->Find(name);
        // An undefined value does not end the search here, unlike in the object base's chain
        // lookup. JS_ListStringIndices inserts index names whose value is undefined, and passing
        // over them lets the lookup reach the character itself.
        if (node != nullptr && !IsUndefinedOrUnset(node->m_value)) {
            if (JS_IsAccessorValue(&node->m_value)) {
                RValue accessor = node->m_value;
                JS_CallGetter(object, out, &accessor);
            } else {
                RValue_Assign(out, &node->m_value);
            }
            return;
        }
    }
    int slot = Variable_FindSlotIndex(object, name);
    if (slot >= 0 && slot < object->m_slotCount && !IsUndefinedOrUnset(object->m_slots[slot])) {
        RValue_Assign(out, &object->m_slots[slot]);
        return;
    }
    // ToString(abs(ToInteger(name))) equals name only for the plain decimal
    // form of a non-negative integer.
    int64_t index = 0;
    // The second test refuses leading zeros: "7" and "0" are indices, while "07" is an ordinary
    // name that was not found.
    if (!JS_IsNumericName(name, &index) || (name[0] == '0' && name[1] != '\0')) return;
    const RValue* primitive = JS_FindInternal(object, JSI_PRIMITIVE_VALUE);
    if (primitive == nullptr || primitive->Kind() != VALUE_STRING) return;
    // A text holds no zero unit: 0 means the index is past its end.
    const uint16_t unit = JS_CodeUnitAt(primitive, index);
    if (unit == 0) return;
    UnitText(out, unit);
    out->flags = 1;
}

// ---- The constructor ----

void StringCall(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // Tests for an absent argument and not for undefined, so String() gives the empty text while
    // String(undefined) converts the value and gives "undefined".
    if (argc < 1 || args == nullptr || IsUnset(args[0])) {
        SetText(&result, "");
        return;
    }
    RValue text = Unset();
    if (ToText(args[0], &text)) {
        // The text moves into result: the old content is released first, and text is not released
        // afterwards because result now owns the string.
        RValue_Release(&result);
        result = text;
        return;
    }
    RValue_Release(&text);
}

void StringConstruct(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue text = Unset();
    if (argc < 1 || args == nullptr || IsUnset(args[0])) {
        RValue_InitString(&text, "");
    } else {
        // Calls JS_ToString directly instead of ToText so that the TypeError can carry a message
        // of its own. An exception that is already in flight is left in place.
        int status = JS_ToString(&text, &args[0]);
        if (status != JS_STATUS_DONE || text.Kind() != VALUE_STRING) {
            RValue_Release(&text);
            if (status != JS_STATUS_EXCEPTION && !JS_ExceptionInFlight())
                JS_ThrowTypeError("Could not convert argument to a string in new String");
            return;
        }
    }
    RValue made;
    RValue_InitUndefined(&made);
    // The new object makes its own string from this text, so the text may be released, but not
    // before this call has returned.
    JS_NewStringObject(&made, TextOf(text));
    RValue_Release(&text);
    RValue_Release(&result);
    result = made;
}

// Converts the arguments from left to right and builds the text after the last one, so a failing
// argument leaves result untouched.
void StringFromCharCode(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    std::vector<uint16_t> units;
    for (int i = 0; i < argc && args != nullptr; ++i) {
        RValue number;
        RValue_InitReal(&number, JS_NaN());
        int status = JS_ToNumberValue(&number, &args[i]);
        double d = number.Kind() == VALUE_REAL ? number.val : JS_NaN();
        RValue_Release(&number);
        if (status == JS_STATUS_EXCEPTION || JS_ExceptionInFlight()) return;
        if (status != JS_STATUS_DONE) {
            JS_ThrowTypeError("NoMessage");
            return;
        }
        uint16_t unit = 0;
        // Reduces the number to 16 bits; NaN and infinities stay 0. 65601 leaves a remainder of
        // 65, the letter "A". fmod keeps the sign of its first operand, so -1 leaves -1 and needs
        // 65536 added, which gives 65535.
        if (std::isfinite(d) && d != 0.0) {
            double m = std::fmod(std::trunc(d), 65536.0);
            if (m < 0) m += 65536.0;
            unit = static_cast<uint16_t>(m);
        }
        units.push_back(unit);
    }
    // Room for six bytes a unit plus the terminator. The extra byte also keeps the buffer
    // non-empty when there are no arguments.
    std::vector<char> text(units.size() * 6 + 1);
    JS_UnitsToUTF8(text.data(), units.data(), units.size());
    SetText(&result, text.data());
}

// ---- String.prototype ----

void StringToString(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    QVObjectBase* object = Instance_Object(self);
    // Reads the stored primitive directly. ThisText would come back here through the object's
    // toString and go round in circles. The same routine serves as valueOf.
    const RValue* primitive = object != nullptr ? JS_FindInternal(object, JSI_PRIMITIVE_VALUE) : nullptr;
    if (object == nullptr || !JS_HasClass(object, "String") || primitive == nullptr ||
        primitive->Kind() != VALUE_STRING) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    SetText(&result, TextOf(*primitive));
}

void StringCharAt(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    RValue text = Unset();
    if (!ThisText(self, &text)) return RValue_Release(&text);
    int32_t position = 0;
    // An index past the end reads as unit 0, which UnitText turns into the empty text, so
    // "abc".charAt(9) gives "".
    if (Position(Arg(argc, args, 0), &position)) UnitText(&result, JS_CodeUnitAt(&text, position));
    RValue_Release(&text);
}

void StringCharCodeAt(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    RValue text = Unset();
    if (!ThisText(self, &text)) return RValue_Release(&text);
    int32_t position = 0;
    if (Position(Arg(argc, args, 0), &position)) SetReal(&result, JS_CodeUnitAt(&text, position));
    RValue_Release(&text);
}

void StringConcat(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    RValue text = Unset();
    if (!ThisText(self, &text)) return RValue_Release(&text);
    JS_StringBuffer buffer;
    buffer.Append(TextOf(text));
    RValue_Release(&text);
    for (int i = 0; i < argc && args != nullptr; ++i) {
        RValue part = Unset();
        // If a later argument cannot be converted, the text joined so far is dropped and result
        // keeps its old content.
        if (!ToText(args[i], &part)) {
            RValue_Release(&part);
            buffer.Free();
            return;
        }
        buffer.Append(TextOf(part));
        RValue_Release(&part);
    }
    // m_text may be null, which stands for the empty text.
    SetText(&result, buffer.m_text != nullptr ? buffer.m_text : "");
    buffer.Free();
}

// This text and the search text of indexOf and lastIndexOf.
bool SearchTexts(CInstance* self, int argc, RValue* args, RValue* text, RValue* search) {
    // The receiver is converted before the argument, and a failure there stops the second
    // conversion. Callers release both values in either case, so both must start out Unset.
    return ThisText(self, text) && ToText(Arg(argc, args, 0), search);
}

void StringIndexOf(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    RValue text = Unset(), search = Unset();
    if (SearchTexts(self, argc, args, &text, &search)) {
        C_UTF16String units(TextOf(text));
        C_UTF16String pattern(TextOf(search));
        double position = 0;
        // Without a second argument the search starts at 0. The position is clamped to the text,
        // so -5 also starts at 0: "abcabc".indexOf("a", 1) gives 3.
        if (argc < 2 || IntegerOf(args[1], &position))
            SetReal(&result, units.IndexOf(pattern, ClampPosition(position, units.m_count)));
    }
    RValue_Release(&text);
    RValue_Release(&search);
}

void StringLastIndexOf(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    RValue text = Unset(), search = Unset();
    if (SearchTexts(self, argc, args, &text, &search)) {
        C_UTF16String units(TextOf(text));
        C_UTF16String pattern(TextOf(search));
        // Without a second argument the search starts from the end of the text.
        int32_t position = units.m_count;
        if (argc < 2 || TruncatedPosition(args[1], &position)) {
            int found = -1;
            if (position >= 0) {
                const int m = pattern.m_count;
                // Walks backwards from the last place where the pattern still fits. For "abcabc"
                // and "bc" that is 6 - 2 = 4, a match at once; with position 3 it tries 3, 2 and 1
                // and finds 1. A pattern longer than the text makes k negative, so the loop does
                // not run and the answer stays -1.
                for (int k = std::min(position, units.m_count - m); k >= 0 && found < 0; --k) {
                    // An empty pattern matches at the first k tried, without memcmp looking at its
                    // units. The length is doubled because a unit takes two bytes.
                    if (m == 0 || std::memcmp(units.m_units + k, pattern.m_units, static_cast<size_t>(m) * 2) == 0)
                        found = k;
                }
            }
            SetReal(&result, found);
        }
    }
    RValue_Release(&text);
    RValue_Release(&search);
}

void StringLocaleCompare(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    RValue text = Unset(), that = Unset();
    if (ThisText(self, &text) && ToText(Arg(argc, args, 0), &that)) {
        // Compares bytes and applies no language rules, so "Z" sorts before "a". strcmp promises
        // no more than the sign of its answer, which is why the result is reduced to -1, 0 or 1.
        int order = std::strcmp(TextOf(text), TextOf(that));
        SetReal(&result, order < 0 ? -1.0 : order > 0 ? 1.0 : 0.0);
    }
    RValue_Release(&text);
    RValue_Release(&that);
}

// slice and substring: the text's units from..to as a new string.
void Substring(RValue& result, CInstance* self, int argc, RValue* args, bool slice) {
    RValue text = Unset();
    if (!ThisText(self, &text)) return RValue_Release(&text);
    C_UTF16String units(TextOf(text));
    // The UTF-16 units are a converted copy, so the text can go before the arguments are
    // converted; the early returns below then have nothing to release.
    RValue_Release(&text);
    const int length = units.m_count;
    double start = 0, end = length;
    if (!IntegerOf(Arg(argc, args, 0), &start)) return;
    // A missing or undefined end keeps the text's length set above.
    if (!IsMissing(argc, args, 1) && !IntegerOf(args[1], &end)) return;
    int from, to;
    // Negative positions are where the two differ. In "hello", slice(-3, -1) counts from the end,
    // giving 2 to 4 and "ll". substring turns negatives into 0 and swaps reversed bounds, so
    // substring(4, 1) takes 1 to 4, "ell".
    if (slice) {
        from = start < 0 ? ClampPosition(length + start, length) : ClampPosition(start, length);
        to = end < 0 ? ClampPosition(length + end, length) : ClampPosition(end, length);
    } else {
        from = ClampPosition(start, length);
        to = ClampPosition(end, length);
        if (from > to) std::swap(from, to);
    }
    RValue made = Unset();
    // slice does not swap its bounds, so slice(4, 1) would ask for -3 units; the count is held at
    // 0 and the result is empty.
    units.ToUTF8(&made, from, std::max(to - from, 0));
    RValue_Release(&result);
    result = made;
}

void StringSlice(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    Substring(result, self, argc, args, true);
}

void StringSubstring(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    Substring(result, self, argc, args, false);
}

// Appends text[from, to) to the array A as its next element; false once A
// can take no more (after the RangeError).
bool PushPart(QVObjectBase* store, int64_t* count, const char* text, size_t from, size_t to) {
    RValue part = Unset();
    SetBytes(&part, text + from, to - from);
    bool stored = JS_ArraySetElement(store, *count, &part);
    RValue_Release(&part);
    // The count is also the index of the next element, so it moves on just after a successful
    // store.
    if (stored) ++*count;
    return stored;
}

void StringSplit(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    RValue text = Unset();
    if (!ThisText(self, &text)) return RValue_Release(&text);
    RValue made;
    RValue_InitUndefined(&made);
    QVObjectBase* array = JS_NewArray(&made, 0, nullptr);
    QVObjectBase* store = JS_ElementStore(array);
    RValue separator = Unset();
    // The way out for each path once the array has been made. With an exception in flight the
    // array is dropped and result keeps its content; otherwise the array, complete or cut short by
    // the limit, moves into result.
    auto finish = [&]() {
        RValue_Release(&text);
        RValue_Release(&separator);
        if (JS_ExceptionInFlight()) {
            RValue_Release(&made);
            return;
        }
        RValue_Release(&result);
        result = made;
    };
    if (array == nullptr || store == nullptr) return finish();
    double limit = 4294967295.0;
    if (!IsMissing(argc, args, 1)) {
        RValue converted = Unset();
        int status = JS_ToUint32(&converted, &args[1]);
        if (status == JS_STATUS_DONE) limit = NumberOf(converted);
        RValue_Release(&converted);
        if (status != JS_STATUS_DONE) {
            if (!JS_ExceptionInFlight()) JS_ThrowTypeError("NoMessage");
            return finish();
        }
    }
    const bool noSeparator = IsMissing(argc, args, 0);
    // The separator is converted before the zero limit is acted on, so its toString still runs,
    // and may throw, when the limit is 0.
    if (!noSeparator && !ToText(args[0], &separator)) return finish();
    if (limit == 0) return finish();
    const char* s = TextOf(text);
    int64_t count = 0;
    if (noSeparator) {
        PushPart(store, &count, s, 0, std::strlen(s));
        return finish();
    }
    const char* r = TextOf(separator);
    const size_t length = std::strlen(s);
    const size_t separatorLength = std::strlen(r);
    // The empty text is settled apart from the loop: a non-empty separator gives one empty
    // element, while the empty separator gives an empty array.
    if (length == 0) {
        if (separatorLength != 0) PushPart(store, &count, s, 0, 0);
        return finish();
    }
    size_t p = 0, q = 0;
    // p is the start of the current piece and q the place being tried. For "a,b" the match at 1
    // ends at 2, so "a" is stored and both move to 2; q then runs to the end and the piece from p,
    // "b", is stored after the loop.
    while (q != length) {
        bool matched = false;
        // Comparing the first byte avoids asking for a match at places where none can start. The
        // empty separator has no first byte and is tried at each place.
        if (separatorLength == 0 || s[q] == r[0]) {
            JSMatch* match = JS_MatchAt(s, static_cast<int64_t>(q), r);
            if (match != nullptr) {
                // The end is copied out because the match is freed on the next line. It is an
                // offset from the start of the text, not a length.
                const auto e = static_cast<size_t>(match->end);
                MemoryManager_Free(match);
                // An empty match at the start of a piece must not cut, or q would never advance.
                // Splitting "ab" by "" skips the match at 0, cuts "a" at 1, skips 1 as the new
                // start and leaves "b" for the end.
                if (e != p) {
                    matched = true;
                    if (!PushPart(store, &count, s, p, q)) return finish();
                    p = q = e;
                    // Stops before the rest of the text is added: "a,b,c" with limit 2 gives "a"
                    // and "b". The final piece after the loop is reached with count below the
                    // limit, so it still fits.
                    if (static_cast<double>(count) >= limit) return finish();
                }
            }
        }
        // Splitting works on the text's bytes: the empty separator cuts
        // between any two, also inside a multi-byte character.
        if (!matched) ++q;
    }
    PushPart(store, &count, s, p, length);
    finish();
}

// The replacement text of a pattern: "$$", "$&", "$`" and "$'" expanded.
void ExpandReplacement(JS_StringBuffer* out, const char* pattern, const char* text, size_t at, size_t matchLength) {
    for (const char* p = pattern; *p != '\0'; ++p) {
        // With text "abc" and match "b", "[$&]" becomes "[b]", "$`" gives "a" and "$'" gives "c".
        // A "$" at the end of the pattern, or before a character not listed, as in "$1", is copied
        // as it stands.
        if (*p == '$' && p[1] != '\0') {
            const char* piece = nullptr;
            size_t pieceLength = 0;
            switch (p[1]) {
                case '$':
                    piece = "$";
                    pieceLength = 1;
                    break;
                case '&':
                    piece = text + at;
                    pieceLength = matchLength;
                    break;
                case '`':
                    piece = text;
                    pieceLength = at;
                    break;
                case '\'':
                    piece = text + at + matchLength;
                    pieceLength = std::strlen(piece);
                    break;
                default:
                    break;
            }
            if (piece != nullptr) {
                // The extra byte holds a terminator that m_used does not count, so the buffer is a
                // valid C string after each piece and the next piece overwrites it.
                char* room = out->Reserve(pieceLength + 1);
                std::memcpy(room, piece, pieceLength);
                room[pieceLength] = '\0';
                out->m_used += pieceLength;
                // Steps over the character after "$"; the loop's own increment then moves past the
                // pair.
                ++p;
                continue;
            }
        }
        char* room = out->Reserve(2);
        room[0] = *p;
        room[1] = '\0';
        ++out->m_used;
    }
}

// For ranges inside a longer text, where the buffer's Append, which gets no length, would run on
// to the terminator.
void AppendBytes(JS_StringBuffer* out, const char* bytes, size_t length) {
    char* room = out->Reserve(length + 1);
    std::memcpy(room, bytes, length);
    room[length] = '\0';
    out->m_used += length;
}

void StringReplace(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    RValue text = Unset(), search = Unset(), replacement = Unset();
    // Covers the three values but not the buffer, so each failure after the buffer is first filled
    // has to free that as well.
    auto done = [&]() {
        RValue_Release(&text);
        RValue_Release(&search);
        RValue_Release(&replacement);
    };
    if (!ThisText(self, &text) || !ToText(Arg(argc, args, 0), &search)) return done();
    const char* s = TextOf(text);
    // Finds the first occurrence, and that one alone is replaced: "a-b-c" with "-" and "+" gives
    // "a+b-c". An empty search text matches at 0, which puts the replacement in front.
    const char* found = std::strstr(s, TextOf(search));
    // Without a match the replacement is neither converted nor called, so it can have no side
    // effects.
    if (found == nullptr) {
        RValue_Assign(&result, &text);
        return done();
    }
    const auto at = static_cast<size_t>(found - s);
    const size_t matchLength = std::strlen(TextOf(search));
    const RValue& replaceValue = Arg(argc, args, 1);
    JS_StringBuffer buffer;
    AppendBytes(&buffer, s, at);
    if (JS_IsCallable(&replaceValue)) {
        // The function receives the matched text, its offset and the whole text, each as a value
        // of its own that is released after the call.
        RValue callArgs[3];
        RValue_InitUndefined(&callArgs[0]);
        SetBytes(&callArgs[0], found, matchLength);
        RValue_InitReal(&callArgs[1], static_cast<double>(at));
        RValue_InitUndefined(&callArgs[2]);
        RValue_Assign(&callArgs[2], &text);
        RValue answer;
        RValue_InitUndefined(&answer);
        int status = JS_CallFunction(Instance_Object(self), &answer, replaceValue.pObj, 3, callArgs);
        for (RValue& a : callArgs)
            RValue_Release(&a);
        // The status is checked first so that the answer is not converted, which could run more
        // script code, while an exception is in flight.
        bool converted = status != JS_STATUS_EXCEPTION && !JS_ExceptionInFlight() && ToText(answer, &replacement);
        RValue_Release(&answer);
        if (!converted) {
            buffer.Free();
            return done();
        }
        // The function's answer goes in literally: a "$&" in it is not expanded, in contrast to a
        // replacement given as text.
        buffer.Append(TextOf(replacement));
    } else {
        if (!ToText(replaceValue, &replacement)) {
            buffer.Free();
            return done();
        }
        ExpandReplacement(&buffer, TextOf(replacement), s, at, matchLength);
    }
    buffer.Append(s + at + matchLength);
    SetText(&result, buffer.m_text != nullptr ? buffer.m_text : "");
    buffer.Free();
    done();
}

void ChangeCase(RValue& result, CInstance* self, bool upper) {
    RValue text = Unset();
    if (!ThisText(self, &text)) return RValue_Release(&text);
    const char* s = TextOf(text);
    // A code point read from one byte (a sequence cut short) may take four.
    std::vector<char> out(std::strlen(s) * 4 + 1);
    size_t used = 0;
    UTF8Cursor cursor;
    cursor.Init(s);
    for (uint32_t cp = cursor.Next(); cp != 0; cp = cursor.Next()) {
        const UnicodeCharInfo* info = Unicode_GetCharInfo(static_cast<int32_t>(cp));
        const int32_t mapped = upper ? info->upper : info->lower;
        // A negative mapping keeps the code point as it is. Each code point is replaced by at most
        // one other, so the number of characters does not change, although their byte length may.
        used += static_cast<size_t>(JS_EncodeUTF8(out.data() + used, mapped >= 0 ? static_cast<uint32_t>(mapped) : cp));
    }
    out[used] = '\0';
    RValue_Release(&text);
    SetText(&result, out.data());
}

void StringToLowerCase(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    ChangeCase(result, self, false);
}

void StringToUpperCase(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    ChangeCase(result, self, true);
}

bool IsTrimmed(uint32_t cp) {
    // Works on decoded code points and not on bytes, so 0xA0 matches the character U+00A0 and not
    // a byte inside another character.
    switch (cp) {
        case 9:
        case 10:
        case 12:
        case 13:
        case 32:
        case 0xA0:
        case 0x2028:
        case 0x2029:
            return true;
        default:
            return false;
    }
}

void StringTrim(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    RValue text = Unset();
    if (!ThisText(self, &text)) return RValue_Release(&text);
    const char* s = TextOf(text);
    UTF8Cursor cursor;
    cursor.Init(s);
    // One forward pass finds both ends: first is set at the first character kept, and last moves
    // past each further one, so inner spaces survive. For "  a b " first is 2 and last goes from 3
    // to 5, giving "a b".
    size_t first = std::strlen(s), last = 0;
    bool any = false;
    for (;;) {
        const size_t at = static_cast<size_t>(cursor.m_position - s);
        const uint32_t cp = cursor.Next();
        if (cp == 0) break;
        if (IsTrimmed(cp)) continue;
        if (!any) first = at;
        any = true;
        // The bound keeps last inside the text should the cursor step past its end on a sequence
        // that is cut short.
        last = std::min(static_cast<size_t>(cursor.m_position - s), cursor.m_length);
    }
    if (any)
        SetBytes(&result, s + first, last - first);
    else
        SetText(&result, "");
    RValue_Release(&text);
}

void AddMethod(QVObjectBase* object, const char* name, JSNativeFn routine, int length) {
    object->AddObject(name, JS_NewNativeFunction(routine, length, false), JS_FLAGS_HIDDEN);
}

}  // namespace

// Single characters are not stored as properties; the lookup routine set below derives them from
// the primitive value. length is fixed here and counts UTF-16 units, so a character beyond U+FFFF
// adds 2. A null text is treated as empty.
QVObjectBase* JS_NewStringObject(RValue* out, const char* text) {
    if (text == nullptr) text = "";
    QVObjectBase* object = JS_NewPlainObject(out);
    JS_SetInternalString(object, JSI_CLASS, "String");
    JS_SetInternalObject(object, JSI_PROTOTYPE, g_JSPrototypes.string);
    JS_SetInternalReal(object, JSI_EXTENSIBLE, 1.0);
    JS_SetInternalPointer(object, JSI_GET_OWN_PROPERTY, reinterpret_cast<void*>(StringGetOwnProperty));
    RValue primitive;
    RValue_InitString(&primitive, text);
    JS_SetInternal(object, JSI_PRIMITIVE_VALUE, &primitive);
    RValue_Release(&primitive);
    object->AddReal("length", JS_UTF16Length(text), 0);
    return object;
}

// Gives the object a property name for each index, so that code walking its named nodes meets
// them. Objects of another class, or without a variable list, are left alone, and a second call
// returns early.
void JS_ListStringIndices(QVObjectBase* object) {
    if (object == nullptr || object->m_pVariables == nullptr || !JS_HasClass(object, "String")) return;
    // The UTF-16 copy is made with the names, and marks them made.
    if (JS_FindInternal(object, JSI_PRIMITIVE_VALUE_UTF16) != nullptr) return;
    const RValue* primitive = JS_FindInternal(object, JSI_PRIMITIVE_VALUE);
    if (primitive == nullptr || primitive->Kind() != VALUE_STRING) return;
    auto* units = new C_UTF16String(TextOf(*primitive));
    const int count = units->m_count;
    // The cast to the base type comes before the pointer loses its type, so whoever reads it back
    // must take it as RValueOwnedObject.
    JS_SetInternalPointer(object, JSI_PRIMITIVE_VALUE_UTF16, static_cast<RValueOwnedObject*>(units));
    // The flag makes the property the owner of the units, which is why nothing here deletes them.
    if (RValue* held = JS_FindInternal(object, JSI_PRIMITIVE_VALUE_UTF16)) held->flags = RVFLAG_OWNS_POINTER;
    // Names the script gave the object itself keep their properties.
    std::vector<bool> taken(static_cast<size_t>(count), false);
    CVariableListIterator nodes(object->m_pVariables);
    for (CVariableListNode* node = nodes.m_pCurrent; node != nullptr; node = nodes.Next()) {
        int64_t index = 0;
        if (node->m_key.Kind() == VALUE_STRING && JS_IsNumericName(TextOf(node->m_key), &index) && index < count)
            taken[static_cast<size_t>(index)] = true;
    }
    // The names are new to the object: inserted without the lookup each
    // addition would make.
    for (int i = 0; i < count; ++i) {
        if (taken[static_cast<size_t>(i)]) continue;
        char name[16];
        std::snprintf(name, sizeof name, "%d", i);
        CVariableListNode* node = CVariableList_NewNameNode(name);
        // The node lends its name alone. For "abc" the names "0", "1" and "2" are added without
        // values, and reading one still goes to the stored text.
        RValue_InitUndefined(&node->m_value);
        node->m_value.flags = JS_FLAGS_DATA;
        object->m_pVariables->Insert(node);
    }
}

// Reads g_JSPrototypes.object for the prototype link, so the Object prototype must have been set
// up before this runs.
void JS_InitString() {
    RValue value;
    RValue_InitUndefined(&value);
    QVObjectBase* prototype = JS_NewPlainObject(&value);
    g_JSPrototypes.string = prototype;
    JS_SetInternalString(prototype, JSI_CLASS, "[[String]]");
    JS_SetInternalObject(prototype, JSI_PROTOTYPE, g_JSPrototypes.object);
    JS_SetInternalReal(prototype, JSI_EXTENSIBLE, 1.0);
    RValue empty;
    RValue_InitString(&empty, "");
    // The prototype carries an empty text and a length of 0 of its own.
    JS_SetInternal(prototype, JSI_PRIMITIVE_VALUE, &empty);
    RValue_Release(&empty);
    prototype->AddReal("length", 0, 0);
    static const struct {
        const char* name;
        JSNativeFn routine;
        int length;
    } kMethods[] = {
        {"toString", StringToString, 0},
        {"valueOf", StringToString, 0},
        {"charAt", StringCharAt, 1},
        {"charCodeAt", StringCharCodeAt, 1},
        {"concat", StringConcat, 1},
        {"indexOf", StringIndexOf, 1},
        {"lastIndexOf", StringLastIndexOf, 1},
        {"localeCompare", StringLocaleCompare, 1},
        {"match", JS_Unimplemented, 1},
        {"replace", StringReplace, 1},
        {"search", JS_Unimplemented, 1},
        {"slice", StringSlice, 2},
        {"split", StringSplit, 2},
        {"substring", StringSubstring, 2},
        {"toLowerCase", StringToLowerCase, 0},
        {"toLocaleLowerCase", JS_Unimplemented, 0},
        {"toUpperCase", StringToUpperCase, 0},
        {"toLocaleUpperCase", JS_Unimplemented, 0},
        {"trim", StringTrim, 0},
    };
    // The third column goes to the function as its declared argument count. Entries that point to
    // JS_Unimplemented can be found by scripts but throw when called.
    for (const auto& m : kMethods)
        AddMethod(prototype, m.name, m.routine, m.length);

    // Two entry points: a plain call runs StringCall and gives a text, while "new" runs
    // StringConstruct through the internal construct pointer and gives an object.
    QVObjectBase* constructor = JS_NewNativeFunction(StringCall, 1, false);
    JS_SetInternalPointer(constructor, JSI_CONSTRUCT, reinterpret_cast<void*>(StringConstruct));
    constructor->AddObject("fromCharCode", JS_NewNativeFunction(StringFromCharCode, 1, false), 0);
    SetObject(&constructor->m_slots[0], prototype);
    constructor->m_slots[0].flags = 0;
    prototype->AddObject("constructor", constructor, 0);
    // Without a global object the name is not published, and the constructor is still reachable
    // through the prototype's "constructor" property.
    if (QVObjectBase* global = Variable_GlobalObject()) global->AddObject("String", constructor, 0);
}
