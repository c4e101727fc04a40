/*
 * Converts script maps, lists and arrays to JSON text and back, with a json-c tree as the middle
 * stage. Encoding runs from MapToJson or FromValue, which call each other down the nesting, to a
 * tree that WriteValue prints into a JsonText buffer. Decoding parses text into a tree, then
 * FillMap, ToValue and ArrayToNewList create maps and lists in the shared DS_Maps and DS_Lists
 * pools. Trees are released with json_object_put once converted, while the pool structures live on
 * under their ids.
 */
#include "builtins/json.h"

#include <json-c/json.h>
#include <json-c/json_object_iterator.h>

#include <charconv>
#include <cmath>
#include <cstring>

#include "builtins/builtin_table.h"
#include "core/memory_manager.h"
#include "core/number_conv.h"
#include "core/text_util.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_pool.h"
#include "script/value_getters.h"

namespace {

// Structures nest at most this deep in JSON written from values; anything
// deeper, and any structure met again inside itself, is written as null.
constexpr int kMaxNesting = 256;
// A JSON text never grows beyond this, so that it fits a memory-manager block.
constexpr size_t kMaxTextLength = size_t{1} << 30;

// ---- Writing ----

class JsonText {
public:
    JsonText() = default;
    // Frees the block unless Take has handed it over, since Take leaves m_text null.
    ~JsonText() { MemoryManager_Free(m_text); }
    JsonText(const JsonText&) = delete;
    JsonText& operator=(const JsonText&) = delete;

    // A failure is sticky: once one append would pass the limit, later ones do nothing, so writers
    // need not check and Take reports it at the end.
    void Append(const char* bytes, size_t n) {
        if (m_failed) return;
        // Written as a subtraction so that a huge n cannot overflow the sum; m_length stays at or
        // below the limit, so the difference cannot wrap.
        if (n > kMaxTextLength - m_length) {
            m_failed = true;
            return;
        }
        // The extra byte makes even an empty append allocate, so memcpy gets a real block.
        // Capacity starts at 256 and doubles: a first append of 300 bytes needs 301 and gets 512.
        if (m_length + n + 1 > m_capacity) {
            size_t grown = m_capacity < 256 ? 256 : m_capacity;
            while (grown < m_length + n + 1)
                grown *= 2;
            m_text = static_cast<char*>(MemoryManager_Realloc(m_text, grown, __FILE__, __LINE__));
            m_capacity = grown;
        }
        std::memcpy(m_text + m_length, bytes, n);
        m_length += n;
    }
    void Text(const char* text) { Append(text, std::strlen(text)); }
    void Char(char c) { Append(&c, 1); }

    // The NUL-terminated text as a block the caller frees; null after a failure.
    char* Take() {
        // The terminator goes through the same limit, so the longest text is one byte short of
        // kMaxTextLength. It also forces a block to exist, so an empty text comes back as "" and
        // not as null.
        Char('\0');
        if (m_failed) return nullptr;
        char* text = m_text;
        // Clearing the members gives up ownership; otherwise the destructor would free the
        // caller's block.
        m_text = nullptr;
        m_length = m_capacity = 0;
        return text;
    }

private:
    char* m_text = nullptr;
    size_t m_length = 0;
    size_t m_capacity = 0;
    bool m_failed = false;
};

// Bytes that need no escape are gathered into runs and copied in one piece; run is the start of
// the pending one. For a/b, the slash at index 1 flushes "a", writes \/ and sets run to 2, and the
// final append writes "b".
void WriteString(JsonText& out, const char* text, size_t length) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.Char('"');
    size_t run = 0;
    for (size_t i = 0; i < length; ++i) {
        // Unsigned, so that UTF-8 bytes of 128 and above pass the c >= 32 test and are copied
        // unchanged.
        const auto c = static_cast<unsigned char>(text[i]);
        const char* escape = nullptr;
        switch (c) {
            case '\b':
                escape = "\\b";
                break;
            case '\t':
                escape = "\\t";
                break;
            case '\n':
                escape = "\\n";
                break;
            case '\r':
                escape = "\\r";
                break;
            case '"':
                escape = "\\\"";
                break;
            case '/':
                escape = "\\/";
                break;
            case '\\':
                escape = "\\\\";
                break;
            default:
                break;
        }
        if (escape == nullptr && c >= 32) continue;
        out.Append(text + run, i - run);
        run = i + 1;
        if (escape != nullptr) {
            out.Text(escape);
        } else {
            const char unicode[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            out.Append(unicode, sizeof unicode);
        }
    }
    out.Append(text + run, length - run);
    out.Char('"');
}

// The spellings json-c reads back for the numbers that have no digits.
const char* NonFiniteText(double d) {
    // NaN is tested first because it fails d > 0 and would otherwise come out as -Infinity.
    if (std::isnan(d)) return "NaN";
    return d > 0 ? "Infinity" : "-Infinity";
}

// Fixed notation with the given decimals, as "%.*f" gives in the C locale.
// The largest double needs 309 digits before the point.
void WriteFixed(JsonText& out, double d, int decimals) {
    if (Num_IsNonFinite(d)) {
        out.Text(NonFiniteText(d));
        return;
    }
    // Room for a sign, 309 digits, the point and the 2 or 6 decimals the callers ask for.
    char digits[400];
    const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, d, std::chars_format::fixed, decimals);
    // to_chars writes no terminator, so the length comes from r.ptr.
    if (r.ec == std::errc()) out.Append(digits, static_cast<size_t>(r.ptr - digits));
}

void WriteValue(JsonText& out, json_object* json, int depth) {
    // The root has depth 0, so a plain value inside 256 nested structures, at depth 256, is still
    // written; the next level down becomes null.
    if (json == nullptr || depth > kMaxNesting) {
        out.Text("null");
        return;
    }
    switch (json_object_get_type(json)) {
        case json_type_boolean:
            out.Text(json_object_get_boolean(json) ? "true" : "false");
            break;
        case json_type_double:
            WriteFixed(out, json_object_get_double(json), 6);
            break;
        case json_type_int: {
            char digits[24];
            const int64_t i = json_object_get_int64(json);
            // json-c holds integers up to the unsigned 64-bit maximum, and its signed getter caps
            // them at INT64_MAX. Reading non-negative ones as unsigned keeps 9223372036854775808
            // exact.
            const std::to_chars_result r =
                i < 0 ? std::to_chars(digits, digits + sizeof digits, i)
                      : std::to_chars(digits, digits + sizeof digits, json_object_get_uint64(json));
            out.Append(digits, static_cast<size_t>(r.ptr - digits));
            break;
        }
        case json_type_string:
            WriteString(out, json_object_get_string(json), static_cast<size_t>(json_object_get_string_len(json)));
            break;
        case json_type_object: {
            out.Char('{');
            bool first = true;
            json_object_iterator it = json_object_iter_begin(json);
            const json_object_iterator end = json_object_iter_end(json);
            for (; !json_object_iter_equal(&it, &end); json_object_iter_next(&it)) {
                // The opening space belongs to the first member, so an empty object gives "{ }"
                // and one member a of 1.0 gives { "a": 1.000000 }.
                out.Text(first ? " " : ", ");
                first = false;
                const char* name = json_object_iter_peek_name(&it);
                WriteString(out, name, std::strlen(name));
                out.Text(": ");
                WriteValue(out, json_object_iter_peek_value(&it), depth + 1);
            }
            out.Text(" }");
            break;
        }
        case json_type_array: {
            out.Char('[');
            const size_t count = json_object_array_length(json);
            for (size_t i = 0; i < count; ++i) {
                out.Text(i == 0 ? " " : ", ");
                WriteValue(out, json_object_array_get_idx(json, i), depth + 1);
            }
            out.Text(" ]");
            break;
        }
        case json_type_null:
        default:
            out.Text("null");
            break;
    }
}

// ---- Values to JSON ----

// The structures being converted, outermost first, so that a structure that
// names itself, directly or further down, ends in null instead of recursing.
struct ConvertPath {
    const void* items[kMaxNesting];
    int depth = 0;

    bool Contains(const void* item) const {
        for (int i = 0; i < depth; ++i) {
            if (items[i] == item) return true;
        }
        return false;
    }
    // False when the path is full or already holds the item; nothing is pushed then, so Leave must
    // be called only after a true answer.
    bool Enter(const void* item) {
        if (depth >= kMaxNesting || Contains(item)) return false;
        items[depth++] = item;
        return true;
    }
    // Taking the item off again lets the same structure appear twice side by side; just nesting
    // inside itself is refused.
    void Leave() { --depth; }
};

// Declared early because the converters below and FromValue call each other. The caller owns the
// result, and a null result stands for JSON null.
json_object* FromValue(const RValue* v, ConvertPath& path);

// The live structure a marked real names, or null.
template <typename T>
T* MarkedStructure(DSPool<T>& pool, double number) {
    // The negated form also turns NaN away, and the range is checked before the conversion to an
    // integer. With pool.used at 3, 2.9 passes while 3.0 and -1.0 do not.
    if (!(number > -1.0 && number < static_cast<double>(pool.used))) return nullptr;
    return pool.Get(Num_RealToInt64(number));
}

// The member name of a map key: a string's text, or a number's integer part
// in decimal. False for keys that have no name.
bool KeyName(const RValue* key, char* buffer, size_t size, const char** name) {
    // The name points into the key's own text or into buffer, so it is good only while both stay
    // unchanged.
    switch (key->Kind()) {
        case VALUE_STRING:
            *name = DSValue_Text(key);
            return true;
        case VALUE_REAL: {
            if (Num_IsNonFinite(key->val)) {
                *name = NonFiniteText(key->val);
                return true;
            }
            // Adding 0 turns the -0 of a small negative number's integer part into 0.
            const double whole = std::trunc(key->val) + 0.0;
            // One byte is held back for the terminator, which to_chars does not write. Keys 3.2
            // and 3.9 both give the name "3".
            const std::to_chars_result r = std::to_chars(buffer, buffer + size - 1, whole, std::chars_format::fixed, 0);
            if (r.ec != std::errc()) return false;
            *r.ptr = '\0';
            *name = buffer;
            return true;
        }
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL: {
            int64_t whole = 0;
            DSValue_ToInt64(key, &whole);
            const std::to_chars_result r = std::to_chars(buffer, buffer + size - 1, whole);
            *r.ptr = '\0';
            *name = buffer;
            return true;
        }
        default:
            return false;
    }
}

json_object* MapToJson(CDS_Map* map, ConvertPath& path) {
    // A map already on the path, or nested too deep, becomes null here, before an object is made.
    if (!path.Enter(map)) return nullptr;
    json_object* object = json_object_new_object();
    // Reused for each key, which works because json-c copies the member name when it is added.
    char buffer[400];
    for (const CDS_MapNode* n = map->First(); n != nullptr; n = map->Next(n)) {
        const char* name = nullptr;
        // A key without a name drops its value too, before the value is converted.
        if (!KeyName(&n->entry.key, buffer, sizeof buffer, &name)) continue;
        // An equal name met later replaces the earlier member's value.
        json_object_object_add(object, name, FromValue(&n->entry.value, path));
    }
    path.Leave();
    return object;
}

json_object* ListToJson(CDS_List* list, ConvertPath& path) {
    if (!path.Enter(list)) return nullptr;
    json_object* array = json_object_new_array();
    for (int32_t i = 0; i < list->Size(); ++i)
        json_object_array_add(array, FromValue(list->FindValue(i), path));
    path.Leave();
    return array;
}

json_object* ArrayToJson(const RValueArray* record, ConvertPath& path) {
    json_object* array = json_object_new_array();
    // The array is made before the test, so a null record, or one that Enter refuses, gives an
    // empty array, not null.
    if (record == nullptr || !path.Enter(record)) return array;
    // Rows are joined into one flat array: rows {1, 2} and {3} give [1, 2, 3], and the row
    // boundaries are lost.
    for (int32_t row = 0; row < record->length; ++row) {
        const RValueArrayRow& r = record->pArray[row];
        for (int32_t i = 0; i < r.length; ++i)
            json_object_array_add(array, FromValue(&r.pArray[i], path));
    }
    path.Leave();
    return array;
}

json_object* FromValue(const RValue* v, ConvertPath& path) {
    if (v->Kind() == VALUE_REAL) {
        // The marks are looked at in the raw kind, since the switch below uses Kind() and would
        // treat a marked real as a plain number. A mark whose structure no longer exists gives
        // null.
        if ((v->kind & KIND_MARK_DS_MAP) != 0) {
            CDS_Map* map = MarkedStructure(DS_Maps, v->val);
            return map != nullptr ? MapToJson(map, path) : nullptr;
        }
        if ((v->kind & KIND_MARK_DS_LIST) != 0) {
            CDS_List* list = MarkedStructure(DS_Lists, v->val);
            return list != nullptr ? ListToJson(list, path) : nullptr;
        }
    }
    switch (v->Kind()) {
        case VALUE_REAL:
            return json_object_new_double(v->val);
        case VALUE_STRING:
            return json_object_new_string(DSValue_Text(v));
        case VALUE_ARRAY:
            return ArrayToJson(v->pRefArray, path);
        case VALUE_PTR: {
            char text[kPointerTextSize];
            Text_FormatPointer(text, v->ptr);
            return json_object_new_string(text);
        }
        case VALUE_UNDEFINED:
            // Undefined is written as { }, which decodes to an empty map and not back to
            // undefined.
            return json_object_new_object();
        default:
            return nullptr;
    }
}

// ---- JSON to values ----

int32_t ObjectToNewMap(json_object* object);
int32_t ArrayToNewList(json_object* array);

// Nested objects and arrays recurse through ObjectToNewMap and ArrayToNewList, and out then holds
// just the new id. JSON null leaves out as the release left it.
void ToValue(json_object* json, RValue* out) {
    RValue_Release(out);
    if (json == nullptr) return;
    switch (json_object_get_type(json)) {
        case json_type_boolean:
            RValue_InitReal(out, json_object_get_boolean(json) ? 1.0 : 0.0);
            break;
        case json_type_double:
            RValue_InitReal(out, json_object_get_double(json));
            break;
        case json_type_int:
            // The whole 64-bit value, not a 32-bit cut of it.
            RValue_InitReal(out, json_object_get_double(json));
            break;
        case json_type_string:
            RValue_InitString(out, json_object_get_string(json));
            break;
        case json_type_object:
            RValue_InitReal(out, ObjectToNewMap(json));
            // The mark goes on after the real is set. It is what later tells FromValue and
            // DropConverted that the number names a map. A negative id from a failed add is marked
            // too, but MarkedStructure rejects it.
            out->kind |= KIND_MARK_DS_MAP;
            break;
        case json_type_array:
            RValue_InitReal(out, ArrayToNewList(json));
            out->kind |= KIND_MARK_DS_LIST;
            break;
        case json_type_null:
        default:
            break;
    }
}

// Frees what a converted value made when it found no place to live.
void DropConverted(RValue* value) {
    // The value holds just an id, so releasing it would not free the map or list behind it; that
    // has to be destroyed through its pool.
    if (value->Kind() == VALUE_REAL && (value->kind & KIND_MARK_DS_MAP) != 0) {
        DS_Maps.Destroy(Num_RealToInt64(value->val));
    } else if (value->Kind() == VALUE_REAL && (value->kind & KIND_MARK_DS_LIST) != 0) {
        DS_Lists.Destroy(Num_RealToInt64(value->val));
    }
    RValue_Release(value);
}

// Adds the members of an object to a map, leaving out null members.
void FillMap(CDS_Map* map, json_object* object) {
    json_object_iterator it = json_object_iter_begin(object);
    const json_object_iterator end = json_object_iter_end(object);
    for (; !json_object_iter_equal(&it, &end); json_object_iter_next(&it)) {
        json_object* member = json_object_iter_peek_value(&it);
        if (member == nullptr) continue;
        RValue key;
        RValue value;
        RValue_InitString(&key, json_object_iter_peek_name(&it));
        RValue_InitUndefined(&value);
        ToValue(member, &value);
        // When Add refuses the member, a map or list that ToValue has just made would be left with
        // nothing naming it, so it is destroyed.
        if (!map->Add(&key, &value)) {
            DropConverted(&value);
        }
        RValue_Release(&value);
        RValue_Release(&key);
    }
}

// The map takes its id before its members take theirs.
int32_t ObjectToNewMap(json_object* object) {
    auto* map = new CDS_Map();
    const int32_t id = DS_Maps.Add(map);
    // Without an id the members are skipped, so no nested structures are created that nothing
    // could reach.
    if (id >= 0) FillMap(map, object);
    return id;
}

int32_t ArrayToNewList(json_object* array) {
    auto* list = new CDS_List();
    const int32_t id = DS_Lists.Add(list);
    if (id < 0) return id;
    const size_t count = json_object_array_length(array);
    RValue value;
    RValue_InitUndefined(&value);
    for (size_t i = 0; i < count; ++i) {
        json_object* element = json_object_array_get_idx(array, i);
        if (element == nullptr) {
            // A null element becomes 0 to keep later positions in place: [1, null, 3] gives 1, 0,
            // 3. FillMap leaves null members out instead.
            RValue_SetReal(&value, 0.0);
        } else {
            // One value serves the whole loop, because ToValue releases the previous contents
            // first; the release after the loop covers the last element.
            ToValue(element, &value);
        }
        list->Add(&value);
    }
    RValue_Release(&value);
    return id;
}

// ---- json_decode's reading of its argument ----

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Parses the whole text as one value of the wanted type; null when the text
// holds anything else or anything more.
json_object* ParseExactly(const char* text, size_t length, json_type wanted) {
    // json_tokener_parse_ex takes the length as an int, so a longer text is refused before the
    // cast.
    if (length > static_cast<size_t>(INT32_MAX)) return nullptr;
    json_tokener* tokener = json_tokener_new();
    if (tokener == nullptr) return nullptr;
    json_object* json = json_tokener_parse_ex(tokener, text, static_cast<int>(length));
    // Must be read before the tokener is freed. It is the offset where parsing stopped, and what
    // follows may only be blanks: "[1] x" stops before the x and is rejected.
    size_t end = json_tokener_get_parse_end(tokener);
    const bool parsed =
        json != nullptr && json_tokener_get_error(tokener) == json_tokener_success && json_object_is_type(json, wanted);
    json_tokener_free(tokener);
    while (end < length && IsBlank(text[end]))
        ++end;
    if (parsed && end == length) return json;
    // Releases a value that parsed but has the wrong type or text after it; json_object_put
    // accepts null.
    json_object_put(json);
    return nullptr;
}

// The text read as the inside of a JSON string literal (its escapes
// decoded); null when it cannot be one, such as when it holds a lone quote.
json_object* ParseAsStringBody(const char* text, size_t length) {
    // Leaves room for the two quotes, so length + 2 still fits the int limit in ParseExactly.
    if (length > static_cast<size_t>(INT32_MAX) - 2) return nullptr;
    auto* quoted = static_cast<char*>(MemoryManager_Alloc(length + 3, __FILE__, __LINE__, false));
    quoted[0] = '"';
    std::memcpy(quoted + 1, text, length);
    quoted[length + 1] = '"';
    quoted[length + 2] = '\0';
    // A quote inside the text closes the literal early: a"b becomes "a"b", parsing stops after
    // "a", and the leftover b" makes the result null.
    json_object* json = ParseExactly(quoted, length + 2, json_type_string);
    MemoryManager_Free(quoted);
    return json;
}

json_object* WrapAsDefault(json_object* value) {
    json_object* object = json_object_new_object();
    // The new object takes over the caller's reference to value, so releasing the object releases
    // both.
    json_object_object_add(object, "default", value);
    return object;
}

// The object json_decode turns into a map. An object text is parsed as it
// stands; an array, or else the text as a string, becomes the member
// "default" of a new object. The wrapping is built as a value, never by
// pasting the text into JSON, so no text can add members of its own.
json_object* ParseForDecode(const char* text) {
    const size_t length = std::strlen(text);
    size_t first = 0;
    size_t last = length;
    // The trimmed ends just choose how to parse; the parsers below get the whole text.
    while (first < length && IsBlank(text[first]))
        ++first;
    while (last > first && IsBlank(text[last - 1]))
        --last;
    if (last > first) {
        const char open = text[first];
        const char close = text[last - 1];
        if (open == '{' && close == '}') {
            json_object* json = json_tokener_parse(text);
            if (json != nullptr && json_object_is_type(json, json_type_object)) return json;
            // A braced text that does not parse, such as {oops}, falls through and is tried as a
            // string, giving a "default" member with the text {oops}.
            json_object_put(json);
        } else if (open == '[' && close == ']') {
            json_object* array = ParseExactly(text, length, json_type_array);
            if (array != nullptr) return WrapAsDefault(array);
        }
    }
    // The untrimmed text is used, so spaces around it stay in the string. A text of 12 becomes the
    // string "12", not a number.
    json_object* string = ParseAsStringBody(text, length);
    return string != nullptr ? WrapAsDefault(string) : nullptr;
}

// ---- Builtins ----

BUILTIN_ROUTINE(F_JsonEncode) {
    char* text = nullptr;
    if (argc >= 1) Json_EncodeMap(QVGI32(args, 0), &text);
    // The text stays null without an argument, a live map or a successful write, and the result is
    // then the empty string. The block is freed after result has been set from it.
    RValue_SetString(&result, text != nullptr ? text : "");
    MemoryManager_Free(text);
}

BUILTIN_ROUTINE(F_JsonDecode) {
    if (argc < 1) {
        Builtin_ReportError("Illegal argument count");
        return;
    }
    json_object* root = nullptr;
    if (args[0].Kind() == VALUE_STRING) {
        const char* text = QVGS(args, 0);
        root = ParseForDecode(text != nullptr ? text : "");
    } else {
        // A number becomes the text of its value with two decimals.
        JsonText number;
        // So 3.14159 decodes to a map whose "default" member is the string "3.14".
        WriteFixed(number, QVGR(args, 0), 2);
        char* text = number.Take();
        root = WrapAsDefault(json_object_new_string(text != nullptr ? text : ""));
        MemoryManager_Free(text);
    }
    if (root == nullptr) {
        RValue_SetReal(&result, -1.0);
        return;
    }
    // The id goes out as a plain real, without the mark that ToValue puts on nested maps. The tree
    // is still owned here and is released after the conversion.
    RValue_SetReal(&result, ObjectToNewMap(root));
    json_object_put(root);
}

constexpr BuiltinTableEntry kFunctions[] = {
    {"json_encode", F_JsonEncode, 1},
    {"json_decode", F_JsonDecode, 1},
};

}  // namespace

bool Json_EncodeMap(int32_t mapIndex, char** text) {
    CDS_Map* map = DS_Maps.Get(mapIndex);
    if (map == nullptr || text == nullptr) return false;
    ConvertPath path;
    json_object* object = MapToJson(map, path);
    char* written = Json_WriteText(object);
    json_object_put(object);
    // The old *text is freed only once the new text exists, so a failed write leaves the caller's
    // block as it was.
    if (written == nullptr) return false;
    MemoryManager_Free(*text);
    *text = written;
    return true;
}

int32_t Json_DecodeIntoMap(const char* text, int32_t mapIndex) {
    if (text == nullptr) return -1;
    json_object* json = json_tokener_parse(text);
    if (json == nullptr) return -1;
    int32_t id = -1;
    if (json_object_is_type(json, json_type_object)) {
        if (mapIndex < 0) {
            id = ObjectToNewMap(json);
        } else if (CDS_Map* map = DS_Maps.Get(mapIndex)) {
            // id stays -1 here, so the caller cannot tell a filled map from a failed parse by the
            // answer.
            FillMap(map, json);
        }
    }
    json_object_put(json);
    return id;
}

json_object* Json_FromValue(const RValue* value) {
    if (value == nullptr) return nullptr;
    // A fresh path for each call, since cycles matter only within one conversion.
    ConvertPath path;
    return FromValue(value, path);
}

void Json_ToValue(json_object* json, RValue* out) {
    if (out != nullptr) ToValue(json, out);
}

char* Json_WriteText(json_object* json) {
    JsonText out;
    WriteValue(out, json, 0);
    // If writing failed, Take gives null and the destructor of out frees the partial text.
    return out.Take();
}

void File_RegisterJsonFunctions() {
    Builtin_RegisterTable(kFunctions);
}
