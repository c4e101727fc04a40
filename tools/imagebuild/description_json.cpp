// The JSON form of a description (tools/README.md). Unknown keys are errors,
// so that a misspelt field never silently falls back to its default.
#include <json-c/json.h>

#include <charconv>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <sstream>
#include <type_traits>

#include "image_builder.h"

namespace {

// Turns the JSON text of a game description into an ImageDescription and passes that to the image
// builder, with helpers that read and write whole files. ImageBuilder_ParseJson parses the text
// with json-c and then reads it section by section, all sections sharing one JsonReader. The
// reader puts a failure, with its path in the document, into the caller's error text, and the
// false result travels up through every level and stops the parse. An absent field leaves its
// target alone, so the defaults of the Desc structures stay. Keys are checked before fields are
// read.
struct EventTypeName {
    const char* name;
    int type;
};
// EventType looks texts up here and limits plain numbers to 0 to 11, so a new type needs both a
// row in this table and a higher bound there.
const EventTypeName kEventTypes[] = {
    {"create", 0}, {"destroy", 1}, {"alarm", 2}, {"step", 3},     {"collision", 4},   {"keyboard", 5},
    {"mouse", 6},  {"other", 7},   {"draw", 8},  {"keypress", 9}, {"keyrelease", 10}, {"trigger", 11},
};

// Ties a key of the options section to one bit of DescOptions::flags.
struct OptionName {
    const char* name;
    // A shift count from the lowest bit: alt_enter with 9 stands for the mask 0x200.
    int bit;
};
// Each name also stands in the key list that ParseOptions gives to Keys. A row added only here
// would have its key refused as unknown before this table is looked at.
const OptionName kOptionNames[] = {
    {"full_screen", 0},   {"new_audio", 2},
    {"cursor", 4},        {"set_display_mode", 7},
    {"alt_enter", 9},     {"pause_when_inactive", 15},
    {"errors_fatal", 21}, {"missing_variables_are_errors", 22},
};

// Typed access to json-c values with error paths. The field readers take an object and a key and
// return true without touching the target when the key is absent; the Value variants take the
// value itself and serve array elements too. The reader borrows the json objects and never
// releases them.
class JsonReader {
public:
    // The error text belongs to the caller and has to outlive the reader.
    explicit JsonReader(std::string* error) : m_error(error) {}

    // Returns false in every case, so that a caller can report and leave in one statement. A later
    // call would overwrite the message, which is why callers stop at the first false.
    bool Fail(const std::string& where, const std::string& message) {
        *m_error = where + ": " + message;
        return false;
    }

    // Has to come before the fields of an object are read: it also proves that the value is an
    // object at all, which Get relies on. It does not ask for missing keys; required ones are
    // tested by the Parse functions.
    bool Keys(json_object* object, const std::string& where, std::initializer_list<const char*> allowed) {
        if (!json_object_is_type(object, json_type_object)) return Fail(where, "expected an object");
        // The macro declares both key and value; only the key matters here, and the cast to void
        // keeps the unused one from causing a warning.
        json_object_object_foreach(object, key, value) {
            (void)value;
            bool known = false;
            for (const char* name : allowed)
                known = known || strcmp(name, key) == 0;
            if (!known) return Fail(where, std::string("unknown key \"") + key + "\"");
        }
        return true;
    }

    // The result is borrowed from the object. json-c stores a JSON null as a null pointer, so a
    // key with the value null looks the same as an absent key and keeps the default.
    static json_object* Get(json_object* object, const char* key) {
        json_object* value = nullptr;
        return json_object_object_get_ex(object, key, &value) ? value : nullptr;
    }

    // Sign, magnitude and base of an integer text ("12", "-3", "0xFF").
    static bool ParseIntText(const char* text, bool* negative, uint64_t* magnitude) {
        // Sign and magnitude stay apart so that the full unsigned 64-bit range fits; each caller
        // decides how to join them. For "-0xFF" the result is negative with magnitude 255.
        const char* end = text + strlen(text);
        *negative = *text == '-';
        const char* p = *negative ? text + 1 : text;
        int base = 10;
        // More than two characters are needed, so a bare "0x" stays decimal; the conversion then
        // stops at the x and the text is refused.
        if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
            base = 16;
            p += 2;
        }
        // from_chars takes no blanks and no plus sign and reports overflow in ec. The test of ptr
        // against end refuses trailing characters such as in "12px".
        auto result = std::from_chars(p, end, *magnitude, base);
        return p != end && result.ec == std::errc() && result.ptr == end;
    }

    // An integer: a JSON number without fraction, or a text in decimal or
    // with a 0x prefix (colours read better in hex).
    bool IntValue(json_object* value, const std::string& where, int64_t low, int64_t high, int64_t* out) {
        int64_t number = 0;
        if (json_object_is_type(value, json_type_int)) {
            number = json_object_get_int64(value);
        } else if (json_object_is_type(value, json_type_string)) {
            bool negative = false;
            uint64_t magnitude = 0;
            if (!ParseIntText(json_object_get_string(value), &negative, &magnitude))
                return Fail(where, std::string("expected an integer, found \"") + json_object_get_string(value) + "\"");
            // Tested before the conversion to a signed number. Without it 0xFFFFFFFFFFFFFFFF would
            // turn into -1 and could pass the range check below.
            if (magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
                return Fail(where, "integer out of range");
            number = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
        } else if (json_object_is_type(value, json_type_boolean)) {
            // A boolean counts as 1 or 0, so a numeric switch may also be written as true or
            // false.
            number = json_object_get_boolean(value) ? 1 : 0;
        } else {
            return Fail(where, "expected an integer");
        }
        // Both bounds are inclusive, and the target is written only after this check has passed.
        if (number < low || number > high)
            return Fail(where, "integer " + std::to_string(number) + " is outside " + std::to_string(low) + ".." +
                                   std::to_string(high));
        *out = number;
        return true;
    }

    // A 64-bit word: any integer, negative ones as their bit pattern.
    bool U64Value(json_object* value, const std::string& where, uint64_t* out) {
        // json-c clamps its signed getter at the largest int64, so a number above that still tests
        // as not negative and is fetched again through the unsigned getter. A negative number is
        // cast instead: -1 becomes sixty-four one bits.
        if (json_object_is_type(value, json_type_int)) {
            int64_t number = json_object_get_int64(value);
            *out = number >= 0 ? json_object_get_uint64(value) : static_cast<uint64_t>(number);
            return true;
        }
        // A text may use all 64 bits here, unlike in IntValue. Negation is done in unsigned
        // arithmetic, so "-1" gives 0xFFFFFFFFFFFFFFFF.
        bool negative = false;
        uint64_t magnitude = 0;
        if (!json_object_is_type(value, json_type_string) ||
            !ParseIntText(json_object_get_string(value), &negative, &magnitude))
            return Fail(where, "expected an integer");
        *out = negative ? 0 - magnitude : magnitude;
        return true;
    }

    // Reads an optional integer field of whatever width the target has; the type of the pointer
    // selects the accepted range. Only uint64_t goes a separate way, because its upper half does
    // not fit the signed bounds of IntValue.
    template <typename T>
    bool Int(json_object* object, const char* key, const std::string& where, T* out) {
        json_object* value = Get(object, key);
        if (value == nullptr) return true;
        if constexpr (std::is_same_v<T, uint64_t>) {
            return U64Value(value, where + "." + key, out);
        } else {
            // The limits of the target type are the accepted range, so the cast below loses
            // nothing for signed fields: an int16_t glyph field takes -32768 to 32767 and refuses
            // 40000 with an error.
            int64_t low = static_cast<int64_t>(std::numeric_limits<T>::min());
            int64_t high = static_cast<int64_t>(std::numeric_limits<T>::max());
            // Unsigned 32-bit words also take negative numbers, as their bit pattern.
            if (!std::numeric_limits<T>::is_signed) low = std::numeric_limits<int32_t>::min();
            int64_t number = 0;
            if (!IntValue(value, where + "." + key, low, high, &number)) return false;
            *out = static_cast<T>(number);
            return true;
        }
    }

    // Takes true, false or an integer, where any number other than 0 is true. Texts are refused,
    // even "true" or "1".
    bool Bool(json_object* object, const char* key, const std::string& where, bool* out) {
        json_object* value = Get(object, key);
        if (value == nullptr) return true;
        if (json_object_is_type(value, json_type_boolean)) {
            *out = json_object_get_boolean(value) != 0;
            return true;
        }
        if (json_object_is_type(value, json_type_int)) {
            *out = json_object_get_int64(value) != 0;
            return true;
        }
        return Fail(where + "." + key, "expected true or false");
    }

    // Whole numbers are accepted along with fractions, so a scale may be written as 2 instead of
    // 2.0. A number inside a text is refused, unlike in IntValue. The value is narrowed from
    // double to float.
    bool FloatValue(json_object* value, const std::string& where, float* out) {
        if (!json_object_is_type(value, json_type_double) && !json_object_is_type(value, json_type_int))
            return Fail(where, "expected a number");
        *out = static_cast<float>(json_object_get_double(value));
        return true;
    }

    // An absent field counts as success and leaves the default in place.
    bool Float(json_object* object, const char* key, const std::string& where, float* out) {
        json_object* value = Get(object, key);
        return value == nullptr || FloatValue(value, where + "." + key, out);
    }

    // Reads an optional text. An empty text is accepted and replaces the default, so a caller that
    // needs content has to test for it afterwards.
    bool String(json_object* object, const char* key, const std::string& where, std::string* out) {
        json_object* value = Get(object, key);
        if (value == nullptr) return true;
        if (!json_object_is_type(value, json_type_string)) return Fail(where + "." + key, "expected a text");
        out->assign(json_object_get_string(value), static_cast<size_t>(json_object_get_string_len(value)));
        return true;
    }

    // A name (text) or an index (integer).
    bool Ref(json_object* object, const char* key, const std::string& where, DescRef* out) {
        json_object* value = Get(object, key);
        if (value == nullptr) return true;
        return RefValue(value, where + "." + key, out);
    }

    // The JSON type decides, not the content: the text "12" is a resource named 12, while the
    // number 12 is an index. Names are only stored here, not looked up, so a reference may point
    // to a resource that comes later in the description.
    bool RefValue(json_object* value, const std::string& where, DescRef* out) {
        if (json_object_is_type(value, json_type_string)) {
            *out = DescRef::Named(json_object_get_string(value));
            // DescRef tells a name from an index by whether the name is empty, so an empty text
            // would silently turn into index -1.
            if (out->name.empty()) return Fail(where, "empty name");
            return true;
        }
        int64_t number = 0;
        if (!IntValue(value, where, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), &number))
            return false;
        *out = DescRef::Index(static_cast<int32_t>(number));
        return true;
    }

    // An array of exactly n numbers.
    template <typename T>
    bool Ints(json_object* object, const char* key, const std::string& where, T* out, size_t n) {
        json_object* value = Get(object, key);
        if (value == nullptr) return true;
        std::string at = where + "." + key;
        // A shorter or longer array is an error and is not padded or cut. Since an absent field
        // returns earlier, callers fill their buffer with the defaults and copy it back without
        // asking whether the key was there.
        if (!json_object_is_type(value, json_type_array) || json_object_array_length(value) != n)
            return Fail(at, "expected an array of " + std::to_string(n) + " integers");
        for (size_t i = 0; i < n; ++i) {
            // Elements go through IntValue, so each may also be a text such as "0x10". Those
            // before a bad element have been stored by the time the error returns.
            int64_t number = 0;
            if (!IntValue(json_object_array_get_idx(value, i), at + "[" + std::to_string(i) + "]",
                          std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), &number))
                return false;
            out[i] = static_cast<T>(number);
        }
        return true;
    }

    // The counterpart of Ints for floats, with the same rule of an exact length. Elements are
    // written straight into the target, so a failure in the middle leaves the earlier ones
    // changed.
    bool Floats(json_object* object, const char* key, const std::string& where, float* out, size_t n) {
        json_object* value = Get(object, key);
        if (value == nullptr) return true;
        std::string at = where + "." + key;
        if (!json_object_is_type(value, json_type_array) || json_object_array_length(value) != n)
            return Fail(at, "expected an array of " + std::to_string(n) + " numbers");
        for (size_t i = 0; i < n; ++i) {
            if (!FloatValue(json_object_array_get_idx(value, i), at + "[" + std::to_string(i) + "]", &out[i]))
                return false;
        }
        return true;
    }

    // Calls each(element, where) for every element of an array field.
    template <typename Each>
    bool Array(json_object* object, const char* key, const std::string& where, Each each) {
        json_object* value = Get(object, key);
        if (value == nullptr) return true;
        std::string at = where + "." + key;
        if (!json_object_is_type(value, json_type_array)) return Fail(at, "expected an array");
        // Elements are visited in order and the first false ends the loop. A null element reaches
        // the callback as a null pointer, which Keys refuses as not being an object; lists that
        // allow empty slots test for null first. The index becomes part of the path, as in
        // "description.rooms[2].instances[0]".
        for (size_t i = 0; i < json_object_array_length(value); ++i) {
            if (!each(json_object_array_get_idx(value, i), at + "[" + std::to_string(i) + "]")) return false;
        }
        return true;
    }

private:
    std::string* m_error;
};

// Reads one function of an extension file into f. The name is not required here.
bool ParseExtensionFunction(JsonReader& r, json_object* o, const std::string& w, DescExtensionFunction* f) {
    if (!r.Keys(o, w, {"name", "id", "call_type", "result", "external", "args"})) return false;
    if (!r.String(o, "name", w, &f->name) || !r.Int(o, "id", w, &f->id) || !r.Int(o, "call_type", w, &f->callType) ||
        !r.Int(o, "result", w, &f->resultKind))
        return false;
    // Looked up first because the optional has to stay empty when the key is absent: that means
    // "same as the name", while a given text, even an empty one, is kept as written.
    if (JsonReader::Get(o, "external") != nullptr) {
        std::string external;
        if (!r.String(o, "external", w, &external)) return false;
        f->externalName = external;
    }
    return r.Array(o, "args", w, [&](json_object* e, const std::string& at) {
        // The kinds are unsigned 32-bit words, but negative numbers are taken as their bit
        // pattern, as Int does for such fields: -1 is stored as 4294967295.
        int64_t kind = 0;
        if (!r.IntValue(e, at, std::numeric_limits<int32_t>::min(), std::numeric_limits<uint32_t>::max(), &kind))
            return false;
        f->argKinds.push_back(static_cast<uint32_t>(kind));
        return true;
    });
}

// Reads one package with its files; the functions inside a file go through ParseExtensionFunction.
bool ParseExtensionPackage(JsonReader& r, json_object* o, const std::string& w, DescExtensionPackage* p) {
    if (!r.Keys(o, w, {"name", "second", "third", "files"})) return false;
    if (!r.String(o, "name", w, &p->name) || !r.String(o, "second", w, &p->second) ||
        !r.String(o, "third", w, &p->third))
        return false;
    return r.Array(o, "files", w, [&](json_object* e, const std::string& at) {
        // A null file is a slot without content. It is still appended, so that the files after it
        // keep their positions.
        if (json_object_is_type(e, json_type_null)) {
            p->files.emplace_back();
            return true;
        }
        if (!r.Keys(e, at, {"file", "init", "final", "kind", "functions"})) return false;
        // Filled as a local and appended only when its functions have been read as well, so the
        // package never holds half a file.
        DescExtensionFile file;
        if (!r.String(e, "file", at, &file.fileName) || !r.String(e, "init", at, &file.initFunction) ||
            !r.String(e, "final", at, &file.finalFunction) || !r.Int(e, "kind", at, &file.kind))
            return false;
        if (!r.Array(e, "functions", at, [&](json_object* fe, const std::string& fat) {
                DescExtensionFunction f;
                if (!ParseExtensionFunction(r, fe, fat, &f)) return false;
                file.functions.push_back(f);
                return true;
            }))
            return false;
        p->files.push_back(file);
        return true;
    });
}

// Fills the header, whose defaults are already in h. Error paths begin with "header" and not with
// "description.header". Range checks come after all plain fields have been read.
bool ParseHeader(JsonReader& r, json_object* o, DescHeader* h) {
    const std::string w = "header";
    if (!r.Keys(o, w,
                {"version", "debug", "file_name", "config", "last_instance_id", "last_tile_id", "game_id", "guid",
                 "name", "version_numbers", "window", "info_flags", "display_name", "value64", "feature_flags",
                 "steam_app_id", "word31", "room_order"}))
        return false;
    // Starts from the defaults because Ints leaves the array alone when the key is absent; the
    // copy back below is then harmless.
    int32_t window[2] = {h->windowWidth, h->windowHeight};
    std::string guid;
    int32_t lastInstance = 0, lastTile = 0;
    bool ok = r.Int(o, "version", w, &h->version) && r.Int(o, "debug", w, &h->debugByte) &&
              r.String(o, "file_name", w, &h->fileName) && r.String(o, "config", w, &h->configName) &&
              r.Int(o, "game_id", w, &h->gameId) && r.String(o, "guid", w, &guid) && r.String(o, "name", w, &h->name) &&
              r.Ints(o, "version_numbers", w, h->versionNumbers.data(), 4) && r.Ints(o, "window", w, window, 2) &&
              r.Int(o, "info_flags", w, &h->infoFlags) && r.String(o, "display_name", w, &h->displayName) &&
              r.Int(o, "value64", w, &h->value64) && r.Int(o, "feature_flags", w, &h->featureFlags) &&
              r.Int(o, "steam_app_id", w, &h->steamAppId) && r.Int(o, "word31", w, &h->word31);
    if (!ok) return false;
    h->windowWidth = window[0];
    h->windowHeight = window[1];
    // Checked on the default as well, which lies in the range. The lower and upper bound are both
    // accepted.
    if (h->version < 8 || h->version > 15) return r.Fail(w + ".version", "the builder writes versions 8 to 15");
    if (h->debugByte < 0 || h->debugByte > 255) return r.Fail(w + ".debug", "a byte is 0 to 255");
    // The key is looked up first so that absence leaves the optional empty, which stands for an id
    // computed from the placed instances. Any number given, 0 included, is an explicit choice. The
    // tile id below works the same way.
    if (JsonReader::Get(o, "last_instance_id") != nullptr) {
        if (!r.Int(o, "last_instance_id", w, &lastInstance)) return false;
        h->lastInstanceId = lastInstance;
    }
    if (JsonReader::Get(o, "last_tile_id") != nullptr) {
        if (!r.Int(o, "last_tile_id", w, &lastTile)) return false;
        h->lastTileId = lastTile;
    }
    // An absent or empty text leaves the default bytes as they are.
    if (!guid.empty()) {
        std::string hex;
        for (char c : guid) {
            // Hyphens are dropped wherever they stand, so the usual 36-character form and 32 plain
            // digits give the same result.
            if (c != '-') hex += c;
        }
        if (hex.size() != 32) return r.Fail(w + ".guid", "expected 32 hexadecimal digits");
        for (size_t i = 0; i < 16; ++i) {
            unsigned value = 0;
            // Each pair of digits is one byte, in the order of the text; no group is byte-swapped.
            // "3f" gives 63. The ptr test matters for a pair such as "3g", where the conversion
            // succeeds with 3 but stops one character early.
            auto result = std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, value, 16);
            if (result.ec != std::errc() || result.ptr != hex.data() + 2 * i + 2)
                return r.Fail(w + ".guid", "expected 32 hexadecimal digits");
            h->guid[i] = static_cast<uint8_t>(value);
        }
    }
    // An empty list is different from an absent one: the optional is then set and holds no rooms,
    // instead of standing for every room in table order.
    if (JsonReader::Get(o, "room_order") != nullptr) {
        std::vector<DescRef> order;
        if (!r.Array(o, "room_order", w, [&](json_object* e, const std::string& at) {
                DescRef ref;
                if (!r.RefValue(e, at, &ref)) return false;
                order.push_back(ref);
                return true;
            }))
            return false;
        h->roomOrder = order;
    }
    return true;
}

// Fills the options in two passes over the flags: first the whole word, then the single named
// bits, so a named option wins over the same bit in "flags" wherever the two keys stand in the
// text.
bool ParseOptions(JsonReader& r, json_object* o, DescOptions* opt) {
    const std::string w = "options";
    if (!r.Keys(o, w,
                {"layout",
                 "layout_version",
                 "flags",
                 "full_screen",
                 "new_audio",
                 "cursor",
                 "set_display_mode",
                 "alt_enter",
                 "pause_when_inactive",
                 "errors_fatal",
                 "missing_variables_are_errors",
                 "number_a",
                 "number_b",
                 "number_c",
                 "window_colour",
                 "colour_depth",
                 "resolution",
                 "frequency",
                 "image_pointer",
                 "flag_e",
                 "constants"}))
        return false;
    // The layout is a text in the description but a boolean in the structure, so it is read into a
    // local and only the two known words are let through.
    std::string layout = "new";
    if (!r.String(o, "layout", w, &layout)) return false;
    if (layout != "new" && layout != "old") return r.Fail(w + ".layout", "expected \"new\" or \"old\"");
    opt->oldLayout = layout == "old";
    bool ok = r.Int(o, "layout_version", w, &opt->layoutVersion) && r.Int(o, "flags", w, &opt->flags) &&
              r.Int(o, "number_a", w, &opt->numberA) && r.Int(o, "number_b", w, &opt->numberB) &&
              r.Int(o, "number_c", w, &opt->numberC) && r.Int(o, "window_colour", w, &opt->windowColour) &&
              r.Int(o, "colour_depth", w, &opt->colourDepth) && r.Int(o, "resolution", w, &opt->resolution) &&
              r.Int(o, "frequency", w, &opt->frequency) && r.Int(o, "image_pointer", w, &opt->imagePointer) &&
              r.Int(o, "flag_e", w, &opt->flagE);
    if (!ok) return false;
    for (const OptionName& option : kOptionNames) {
        // Starting from the current bit makes an absent key write back what was there. With flags
        // 0 and "cursor" true, bit 4 is set and the word becomes 16; with alt_enter false, only
        // 0x200 is cleared.
        bool on = (opt->flags >> option.bit & 1u) != 0;
        if (!r.Bool(o, option.name, w, &on)) return false;
        opt->flags = on ? opt->flags | (1u << option.bit) : opt->flags & ~(1u << option.bit);
    }
    json_object* constants = JsonReader::Get(o, "constants");
    // Constants come in two forms. An object maps names to values and is the short one; the array
    // of name and value pairs further down can also hold the same name twice or an entry without a
    // name.
    if (constants != nullptr && json_object_is_type(constants, json_type_object)) {
        json_object_object_foreach(constants, key, value) {
            DescConstant constant;
            constant.name = key;
            // A text sets the value and null leaves the optional empty, so a constant without a
            // value stays distinct from one with an empty text. Numbers are refused and not
            // converted.
            if (json_object_is_type(value, json_type_string)) {
                constant.value = json_object_get_string(value);
            } else if (!json_object_is_type(value, json_type_null)) {
                return r.Fail(w + ".constants." + key, "expected a text or null");
            }
            opt->constants.push_back(constant);
        }
        return true;
    }
    // Also reached when the key is absent, in which case Array returns true and the list stays
    // empty. Any type other than an object or an array fails there.
    return r.Array(o, "constants", w, [&](json_object* e, const std::string& at) {
        if (!r.Keys(e, at, {"name", "value"})) return false;
        DescConstant constant;
        for (const char* key : {"name", "value"}) {
            json_object* v = JsonReader::Get(e, key);
            // Absent and null both leave the optional empty, so an entry may lack its name, its
            // value or both.
            if (v == nullptr || json_object_is_type(v, json_type_null)) continue;
            if (!json_object_is_type(v, json_type_string)) return r.Fail(at + "." + key, "expected a text or null");
            (strcmp(key, "name") == 0 ? constant.name : constant.value) = std::string(json_object_get_string(v));
        }
        opt->constants.push_back(constant);
        return true;
    });
}

// A part of a picture: [left, top, width, height], a position not negative
// and a size of at least one pixel.
bool ParseRegion(JsonReader& r, json_object* o, const std::string& w, std::optional<std::array<int32_t, 4>>* out) {
    // Without the key the optional stays empty, which the structures read as the whole picture.
    // The caller has already run Keys on the object.
    if (JsonReader::Get(o, "region") == nullptr) return true;
    // Collected in a local, so the target is set only after the bounds have been checked. Whether
    // the region lies inside the picture is not known here, since no picture is opened.
    std::array<int32_t, 4> region = {0, 0, 0, 0};
    if (!r.Ints(o, "region", w, region.data(), 4)) return false;
    if (region[0] < 0 || region[1] < 0 || region[2] < 1 || region[3] < 1)
        return r.Fail(w + ".region", "needs a left and top of at least 0 and a size of at least 1");
    *out = region;
    return true;
}

// Reads a background resource. The overload further down reads a room's background layer; the type
// of the last parameter selects between them.
bool ParseBackground(JsonReader& r, json_object* o, const std::string& w, DescBackground* b) {
    if (!r.Keys(o, w, {"name", "png", "transparent", "smooth", "preload", "region"})) return false;
    if (!ParseRegion(r, o, w, &b->region)) return false;
    bool ok = r.String(o, "name", w, &b->name) && r.String(o, "png", w, &b->png) &&
              r.Bool(o, "transparent", w, &b->transparent) && r.Bool(o, "smooth", w, &b->smooth) &&
              r.Bool(o, "preload", w, &b->preload);
    if (!ok) return false;
    // Only the name is required. A background without a png is allowed and has no picture.
    if (b->name.empty()) return r.Fail(w, "a background needs a name");
    return true;
}

// Reads a sprite, which is either a strip of frames from a png or a skeleton with its own three
// files. Both share the common fields; the checks at the end differ by kind.
bool ParseSprite(JsonReader& r, json_object* o, const std::string& w, DescSprite* s) {
    if (!r.Keys(o, w,
                {"name", "png", "frames", "origin", "bbox_mode", "bbox", "transparent", "smooth", "preload", "precise",
                 "masks", "region", "skeleton"}))
        return false;
    if (json_object* skeleton = JsonReader::Get(o, "skeleton")) {
        DescSprite::Skeleton files;
        const std::string at = w + ".skeleton";
        if (!r.Keys(skeleton, at, {"json", "atlas", "png"}) || !r.String(skeleton, "json", at, &files.json) ||
            !r.String(skeleton, "atlas", at, &files.atlas) || !r.String(skeleton, "png", at, &files.png))
            return false;
        // The three files belong together, so a skeleton with one of them absent or empty is
        // refused.
        if (files.json.empty() || files.atlas.empty() || files.png.empty())
            return r.Fail(at, "a skeleton needs json, atlas and png files");
        s->skeleton = files;
    }
    if (!ParseRegion(r, o, w, &s->region)) return false;
    int32_t origin[2] = {0, 0};
    bool ok = r.String(o, "name", w, &s->name) && r.String(o, "png", w, &s->png) && r.Int(o, "frames", w, &s->frames) &&
              r.Ints(o, "origin", w, origin, 2) && r.Ints(o, "bbox", w, s->bbox.data(), 4) &&
              r.Bool(o, "transparent", w, &s->transparent) && r.Bool(o, "smooth", w, &s->smooth) &&
              r.Bool(o, "preload", w, &s->preload) && r.Bool(o, "precise", w, &s->precise);
    if (!ok) return false;
    s->xorigin = origin[0];
    s->yorigin = origin[1];
    // The position in the table is the stored mode: "automatic" 0, "full" 1, "manual" 2.
    if (json_object* mode = JsonReader::Get(o, "bbox_mode")) {
        static const char* const kModes[] = {"automatic", "full", "manual"};
        bool found = false;
        for (int i = 0; i < 3; ++i) {
            if (json_object_is_type(mode, json_type_string) && strcmp(json_object_get_string(mode), kModes[i]) == 0) {
                s->bboxMode = i;
                found = true;
            }
        }
        // Anything that is not one of the words is tried as an integer. A misspelt word therefore
        // ends in the message "expected an integer", with the text that was found.
        if (!found && !r.Int(o, "bbox_mode", w, &s->bboxMode)) return false;
    }
    // The optional stays empty without the key, so that the choice can follow "precise"; an
    // explicit false is kept as false.
    if (JsonReader::Get(o, "masks") != nullptr) {
        bool masks = false;
        if (!r.Bool(o, "masks", w, &masks)) return false;
        s->masks = masks;
    }
    // A skeleton takes its picture from its own page, so a png or region beside it would be
    // ambiguous. This branch returns before the png and frame checks, which apply only to strips.
    if (s->skeleton) {
        if (s->name.empty()) return r.Fail(w, "a sprite needs a name");
        if (!s->png.empty() || s->region) return r.Fail(w, "a skeleton sprite has no png or region of its own");
        return true;
    }
    if (s->name.empty() || s->png.empty()) return r.Fail(w, "a sprite needs a name and a png");
    if (s->frames < 1) return r.Fail(w + ".frames", "at least one frame");
    return true;
}

// Reads a glyph's character, given as a text of one character or as a number up to 0xFFFF. The
// JSON type decides: the text "7" is the digit with code 55, the number 7 is code 7.
bool GlyphCode(JsonReader& r, json_object* value, const std::string& w, uint16_t* out) {
    if (json_object_is_type(value, json_type_string)) {
        // One character, UTF-8, of at most three bytes.
        const auto* t = reinterpret_cast<const unsigned char*>(json_object_get_string(value));
        size_t n = static_cast<size_t>(json_object_get_string_len(value));
        uint32_t code = 0;
        // The byte count has to agree with the lead byte, so a text of two plain letters is
        // refused. Characters of four bytes are refused too, as their codes do not fit 16 bits.
        if (n == 1 && t[0] < 0x80) {
            code = t[0];
        } else if (n == 2 && (t[0] & 0xE0) == 0xC0) {
            // The lead byte gives five bits and the next one six: the bytes C3 A9 become 3 << 6 |
            // 0x29, which is 0xE9.
            code = (t[0] & 0x1Fu) << 6 | (t[1] & 0x3Fu);
        } else if (n == 3 && (t[0] & 0xF0) == 0xE0) {
            // Four bits and twice six bits: E2 82 AC becomes 0x2000 | 0x80 | 0x2C, which is
            // 0x20AC.
            code = (t[0] & 0x0Fu) << 12 | (t[1] & 0x3Fu) << 6 | (t[2] & 0x3Fu);
        } else {
            return r.Fail(w, "expected one character");
        }
        *out = static_cast<uint16_t>(code);
        return true;
    }
    int64_t code = 0;
    if (!r.IntValue(value, w, 0, 0xFFFF, &code)) return false;
    *out = static_cast<uint16_t>(code);
    return true;
}

// Reads a font. Its glyphs come from the "glyphs" list, from a regular "grid", or from both, in
// which case the grid's glyphs follow the listed ones. A code that occurs in both is kept twice.
bool ParseFont(JsonReader& r, json_object* o, const std::string& w, DescFont* f) {
    if (!r.Keys(o, w,
                {"name", "png", "typeface", "size", "bold", "italic", "charset", "antialias", "first", "last", "scale",
                 "glyphs", "grid", "region"}))
        return false;
    if (!ParseRegion(r, o, w, &f->region)) return false;
    float scale[2] = {1.0f, 1.0f};
    bool ok = r.String(o, "name", w, &f->name) && r.String(o, "png", w, &f->png) &&
              r.String(o, "typeface", w, &f->typeface) && r.Int(o, "size", w, &f->size) &&
              r.Bool(o, "bold", w, &f->bold) && r.Bool(o, "italic", w, &f->italic) &&
              r.Int(o, "charset", w, &f->charset) && r.Int(o, "antialias", w, &f->antialias) &&
              r.Int(o, "first", w, &f->first) && r.Int(o, "last", w, &f->last) && r.Floats(o, "scale", w, scale, 2);
    if (!ok) return false;
    f->xscale = scale[0];
    f->yscale = scale[1];
    // Checked before the glyphs, so a font without a name or png is reported before any glyph
    // error.
    if (f->name.empty() || f->png.empty()) return r.Fail(w, "a font needs a name and a png");
    ok = r.Array(o, "glyphs", w, [&](json_object* e, const std::string& at) {
        if (!r.Keys(e, at, {"char", "x", "y", "w", "h", "shift", "offset"})) return false;
        DescGlyph g;
        json_object* code = JsonReader::Get(e, "char");
        if (code == nullptr) return r.Fail(at, "a glyph needs its char");
        if (!GlyphCode(r, code, at + ".char", &g.code)) return false;
        // A negative shift marks "not given", since the structure's default of 0 would be a valid
        // shift. After reading, any negative value, even one from the description, is replaced by
        // the glyph's width.
        g.shift = -1;
        if (!r.Int(e, "x", at, &g.x) || !r.Int(e, "y", at, &g.y) || !r.Int(e, "w", at, &g.width) ||
            !r.Int(e, "h", at, &g.height) || !r.Int(e, "shift", at, &g.shift) || !r.Int(e, "offset", at, &g.offset))
            return false;
        if (g.shift < 0) g.shift = g.width;
        f->glyphs.push_back(g);
        return true;
    });
    if (!ok) return false;
    // Describes a sheet of equal cells, filled row by row from the top left, without listing each
    // glyph.
    if (json_object* grid = JsonReader::Get(o, "grid")) {
        std::string at = w + ".grid";
        if (!r.Keys(grid, at, {"first", "count", "cell", "columns", "shift", "offset"})) return false;
        // Defaults for keys left out. The cell size starts at 0, which the check below refuses, so
        // "cell" has to be given. Shift starts at -1 for "use the cell width".
        int32_t first = 32, count = 0, columns = 16, cell[2] = {0, 0}, offset = 0, shift = -1;
        if (!r.Int(grid, "first", at, &first) || !r.Int(grid, "count", at, &count) ||
            !r.Ints(grid, "cell", at, cell, 2) || !r.Int(grid, "columns", at, &columns) ||
            !r.Int(grid, "shift", at, &shift) || !r.Int(grid, "offset", at, &offset))
            return false;
        // At least one column is needed because the loop divides by it. The limit is 0x10000 and
        // not 0xFFFF because the last code is first + count - 1.
        if (count < 0 || columns < 1 || cell[0] < 1 || cell[1] < 1 || first < 0 || first + count > 0x10000)
            return r.Fail(at, "needs a count, columns of at least 1 and a cell size");
        for (int32_t i = 0; i < count; ++i) {
            DescGlyph g;
            g.code = static_cast<uint16_t>(first + i);
            // With 16 columns, cells of 8 x 12 and first 32, glyph 17 has code 49 and lies in
            // column 1 of row 1, at x 8 and y 12.
            g.x = static_cast<int16_t>((i % columns) * cell[0]);
            g.y = static_cast<int16_t>((i / columns) * cell[1]);
            g.width = static_cast<int16_t>(cell[0]);
            g.height = static_cast<int16_t>(cell[1]);
            // Unlike in the glyph list, the sentinel is resolved for the whole grid at once: one
            // shift applies to every cell.
            g.shift = static_cast<int16_t>(shift >= 0 ? shift : cell[0]);
            g.offset = static_cast<int16_t>(offset);
            f->glyphs.push_back(g);
        }
    }
    return true;
}

// Takes an event type by name or by number. Names are matched exactly, in lower case.
bool EventType(JsonReader& r, json_object* value, const std::string& w, int* out) {
    if (json_object_is_type(value, json_type_string)) {
        for (const EventTypeName& type : kEventTypes) {
            if (strcmp(type.name, json_object_get_string(value)) == 0) {
                *out = type.type;
                return true;
            }
        }
        return r.Fail(w, std::string("unknown event type \"") + json_object_get_string(value) + "\"");
    }
    int64_t type = 0;
    // The bound is the highest type in kEventTypes.
    if (!r.IntValue(value, w, 0, 11, &type)) return false;
    *out = static_cast<int>(type);
    return true;
}

// Reads an object with its physics and events. Sprite, parent, mask, event number and event code
// stay references by name or index; nothing is resolved here.
bool ParseObject(JsonReader& r, json_object* o, const std::string& w, DescObject* d) {
    if (!r.Keys(o, w,
                {"name", "sprite", "visible", "solid", "depth", "persistent", "parent", "mask", "physics", "events"}))
        return false;
    bool ok = r.String(o, "name", w, &d->name) && r.Ref(o, "sprite", w, &d->sprite) &&
              r.Bool(o, "visible", w, &d->visible) && r.Bool(o, "solid", w, &d->solid) &&
              r.Int(o, "depth", w, &d->depth) && r.Bool(o, "persistent", w, &d->persistent) &&
              r.Ref(o, "parent", w, &d->parent) && r.Ref(o, "mask", w, &d->mask);
    if (!ok) return false;
    if (d->name.empty()) return r.Fail(w, "an object needs a name");
    if (json_object* p = JsonReader::Get(o, "physics")) {
        std::string at = w + ".physics";
        // Filled in place, so physics keys that are left out keep the defaults of DescPhysics.
        // Without a physics section the whole block stays at its defaults, with physics disabled.
        DescPhysics& ph = d->physics;
        if (!r.Keys(p, at,
                    {"enabled", "sensor", "shape", "density", "restitution", "group", "linear_damping",
                     "angular_damping", "friction", "awake", "kinematic", "points"}))
            return false;
        ok = r.Bool(p, "enabled", at, &ph.enabled) && r.Bool(p, "sensor", at, &ph.sensor) &&
             r.Int(p, "shape", at, &ph.shape) && r.Float(p, "density", at, &ph.density) &&
             r.Float(p, "restitution", at, &ph.restitution) && r.Int(p, "group", at, &ph.group) &&
             r.Float(p, "linear_damping", at, &ph.linearDamping) &&
             r.Float(p, "angular_damping", at, &ph.angularDamping) && r.Float(p, "friction", at, &ph.friction) &&
             r.Bool(p, "awake", at, &ph.awake) && r.Bool(p, "kinematic", at, &ph.kinematic) &&
             r.Array(p, "points", at, [&](json_object* e, const std::string& pt) {
                 // The length is tested before the two elements are fetched, so a point with a
                 // missing or an extra coordinate is an error.
                 if (!json_object_is_type(e, json_type_array) || json_object_array_length(e) != 2)
                     return r.Fail(pt, "a point is [x, y]");
                 std::array<float, 2> point = {};
                 if (!r.FloatValue(json_object_array_get_idx(e, 0), pt, &point[0]) ||
                     !r.FloatValue(json_object_array_get_idx(e, 1), pt, &point[1]))
                     return false;
                 ph.points.push_back(point);
                 return true;
             });
        if (!ok) return false;
    }
    return r.Array(o, "events", w, [&](json_object* e, const std::string& at) {
        if (!r.Keys(e, at, {"type", "number", "code"})) return false;
        DescEvent event;
        json_object* type = JsonReader::Get(e, "type");
        // The type is the only required key of an event. Without this test a forgotten type would
        // silently become 0, the create event.
        if (type == nullptr) return r.Fail(at, "an event needs its type");
        if (!EventType(r, type, at + ".type", &event.type) || !r.Ref(e, "number", at, &event.number) ||
            !r.Ref(e, "code", at, &event.code))
            return false;
        d->events.push_back(event);
        return true;
    });
}

// Reads one background slot of a room, also used for the background of a layer. The resource is
// given by index only; a name is not accepted here.
bool ParseBackground(JsonReader& r, json_object* o, const std::string& w, DescRoomBackground* b) {
    if (!r.Keys(o, w, {"visible", "foreground", "index", "x", "y", "htiled", "vtiled", "hspeed", "vspeed", "stretch"}))
        return false;
    return r.Bool(o, "visible", w, &b->visible) && r.Bool(o, "foreground", w, &b->foreground) &&
           r.Int(o, "index", w, &b->index) && r.Int(o, "x", w, &b->x) && r.Int(o, "y", w, &b->y) &&
           r.Bool(o, "htiled", w, &b->htiled) && r.Bool(o, "vtiled", w, &b->vtiled) &&
           r.Int(o, "hspeed", w, &b->hspeed) && r.Int(o, "vspeed", w, &b->vspeed) &&
           r.Bool(o, "stretch", w, &b->stretch);
}

// Reads a tile for both the room's own list and a tile layer. "source" gives left, top, width and
// height together; when it is left out the tile has size 0 x 0.
bool ParseTile(JsonReader& r, json_object* o, const std::string& w, DescRoomTile* t) {
    if (!r.Keys(o, w, {"x", "y", "background", "source", "depth", "id", "scale", "colour"})) return false;
    int32_t source[4] = {0, 0, 0, 0};
    float scale[2] = {1.0f, 1.0f};
    bool ok = r.Int(o, "x", w, &t->x) && r.Int(o, "y", w, &t->y) && r.Int(o, "background", w, &t->background) &&
              r.Ints(o, "source", w, source, 4) && r.Int(o, "depth", w, &t->depth) &&
              r.Floats(o, "scale", w, scale, 2) && r.Int(o, "colour", w, &t->colour);
    if (!ok) return false;
    t->left = source[0];
    t->top = source[1];
    t->width = source[2];
    t->height = source[3];
    t->xscale = scale[0];
    t->yscale = scale[1];
    // Without the key the id stays unset, which differs from an explicit 0.
    if (JsonReader::Get(o, "id") != nullptr) {
        int32_t id = 0;
        if (!r.Int(o, "id", w, &id)) return false;
        t->id = id;
    }
    return true;
}

// Reads a room: plain fields first, then physics, then the lists of backgrounds, views, instances,
// tiles and layers. Each element is built as a local and appended only when it has been read
// completely, so a failed element is not in the list.
bool ParseRoom(JsonReader& r, json_object* o, const std::string& w, DescRoom* d) {
    if (!r.Keys(o, w,
                {"name", "caption", "size", "speed", "persistent", "colour", "show_colour", "creation_code",
                 "views_enabled", "clear_window_colour", "clear_display", "format", "physics", "backgrounds", "views",
                 "instances", "tiles", "layers"}))
        return false;
    int32_t size[2] = {d->width, d->height};
    bool ok = r.String(o, "name", w, &d->name) && r.String(o, "caption", w, &d->caption) &&
              r.Ints(o, "size", w, size, 2) && r.Int(o, "speed", w, &d->speed) &&
              r.Bool(o, "persistent", w, &d->persistent) && r.Int(o, "colour", w, &d->colour) &&
              r.Bool(o, "show_colour", w, &d->showColour) && r.Ref(o, "creation_code", w, &d->creationCode) &&
              r.Bool(o, "views_enabled", w, &d->viewsEnabled) &&
              r.Bool(o, "clear_window_colour", w, &d->clearWindowColour) &&
              r.Bool(o, "clear_display", w, &d->clearDisplay) && r.Int(o, "format", w, &d->format);
    if (!ok) return false;
    if (d->name.empty()) return r.Fail(w, "a room needs a name");
    d->width = size[0];
    d->height = size[1];
    if (json_object* p = JsonReader::Get(o, "physics")) {
        std::string at = w + ".physics";
        // Seeded with the defaults 0 and 10, so a physics section without "gravity" still pulls
        // downwards.
        float gravity[2] = {d->gravityX, d->gravityY};
        if (!r.Keys(p, at, {"enabled", "gravity", "pixels_to_metres"}) || !r.Bool(p, "enabled", at, &d->physics) ||
            !r.Floats(p, "gravity", at, gravity, 2) || !r.Float(p, "pixels_to_metres", at, &d->pixelsToMetres))
            return false;
        d->gravityX = gravity[0];
        d->gravityY = gravity[1];
    }
    ok = r.Array(o, "backgrounds", w, [&](json_object* e, const std::string& at) {
        DescRoomBackground b;
        if (!ParseBackground(r, e, at, &b)) return false;
        d->backgrounds.push_back(b);
        return true;
    });
    // The test of ok in front keeps this list from being read after a failure, so the first error
    // text is not overwritten. The lists below follow the same pattern.
    ok = ok && r.Array(o, "views", w, [&](json_object* e, const std::string& at) {
        if (!r.Keys(e, at, {"visible", "view", "port", "border", "speed", "object"})) return false;
        DescRoomView v;
        // The four arrays take the view's defaults, so each pair or rectangle can be left out on
        // its own. One that is given has to be complete.
        int32_t view[4] = {v.xview, v.yview, v.wview, v.hview};
        int32_t port[4] = {v.xport, v.yport, v.wport, v.hport};
        int32_t border[2] = {v.hborder, v.vborder};
        int32_t speed[2] = {v.hspeed, v.vspeed};
        if (!r.Bool(e, "visible", at, &v.visible) || !r.Ints(e, "view", at, view, 4) ||
            !r.Ints(e, "port", at, port, 4) || !r.Ints(e, "border", at, border, 2) ||
            !r.Ints(e, "speed", at, speed, 2) || !r.Ref(e, "object", at, &v.object))
            return false;
        v.xview = view[0];
        v.yview = view[1];
        v.wview = view[2];
        v.hview = view[3];
        v.xport = port[0];
        v.yport = port[1];
        v.wport = port[2];
        v.hport = port[3];
        v.hborder = border[0];
        v.vborder = border[1];
        v.hspeed = speed[0];
        v.vspeed = speed[1];
        d->views.push_back(v);
        return true;
    });
    ok = ok && r.Array(o, "instances", w, [&](json_object* e, const std::string& at) {
        if (!r.Keys(e, at, {"x", "y", "object", "id", "creation_code", "scale", "colour", "rotation"})) return false;
        DescRoomInstance inst;
        float scale[2] = {1.0f, 1.0f};
        if (!r.Int(e, "x", at, &inst.x) || !r.Int(e, "y", at, &inst.y) || !r.Ref(e, "object", at, &inst.object) ||
            !r.Ref(e, "creation_code", at, &inst.creationCode) || !r.Floats(e, "scale", at, scale, 2) ||
            !r.Int(e, "colour", at, &inst.colour) || !r.Float(e, "rotation", at, &inst.rotation))
            return false;
        // The default reference is index -1 and would pass as a valid value, so a forgotten object
        // has to be caught by looking for the key itself.
        if (JsonReader::Get(e, "object") == nullptr) return r.Fail(at, "an instance needs its object");
        inst.xscale = scale[0];
        inst.yscale = scale[1];
        // Left unset without the key; a following id is then handed out when the image is built.
        if (JsonReader::Get(e, "id") != nullptr) {
            int32_t id = 0;
            if (!r.Int(e, "id", at, &id)) return false;
            inst.id = id;
        }
        d->instances.push_back(inst);
        return true;
    });
    ok = ok && r.Array(o, "tiles", w, [&](json_object* e, const std::string& at) {
        DescRoomTile t;
        if (!ParseTile(r, e, at, &t)) return false;
        d->tiles.push_back(t);
        return true;
    });
    ok = ok && r.Array(o, "layers", w, [&](json_object* e, const std::string& at) {
        if (!r.Keys(e, at, {"id", "kind", "order", "background", "colour", "instances", "tiles"})) return false;
        DescRoomLayer layer;
        // The kind may be one of three words or a number. A text has to be one of the words: "2"
        // in quotes is refused here, although Int would accept it. Without the key the kind stays
        // 2, instances.
        if (json_object* kind = JsonReader::Get(e, "kind");
            kind != nullptr && json_object_is_type(kind, json_type_string)) {
            std::string k = json_object_get_string(kind);
            if (k == "background") {
                layer.kind = 1;
            } else if (k == "instances") {
                layer.kind = 2;
            } else if (k == "tiles") {
                layer.kind = 3;
            } else {
                return r.Fail(at + ".kind", "expected background, instances, tiles or a number");
            }
        } else if (!r.Int(e, "kind", at, &layer.kind)) {
            return false;
        }
        if (!r.Int(e, "id", at, &layer.id) || !r.Int(e, "order", at, &layer.order) ||
            !r.Int(e, "colour", at, &layer.backgroundColour))
            return false;
        // Read whatever the kind is, like the instances and tiles below; nothing here checks that
        // the data fits the kind.
        if (json_object* b = JsonReader::Get(e, "background")) {
            if (!ParseBackground(r, b, at + ".background", &layer.background)) return false;
        }
        // A layer holds bare instance ids, not instance records. They are not compared with the
        // ids in the room's instance list.
        if (!r.Array(e, "instances", at, [&](json_object* id, const std::string& it) {
                int64_t value = 0;
                if (!r.IntValue(id, it, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                                &value))
                    return false;
                layer.instances.push_back(static_cast<int32_t>(value));
                return true;
            }))
            return false;
        if (!r.Array(e, "tiles", at, [&](json_object* t, const std::string& it) {
                DescRoomTile tile;
                if (!ParseTile(r, t, it, &tile)) return false;
                layer.tiles.push_back(tile);
                return true;
            }))
            return false;
        d->layers.push_back(layer);
        return true;
    });
    // True only if every list above was read; when one fails, the later ones are skipped.
    return ok;
}

// Appends the bytes of a hexadecimal text to out. An empty text succeeds and adds nothing. On a
// bad digit the bytes before it have already been added.
bool HexBytes(const std::string& text, std::vector<uint8_t>* out) {
    std::string hex;
    for (char c : text) {
        // Only blanks are skipped, and they need not fall between pairs: "0A FF" and "0AF F" both
        // give 10 and 255. Other separators, line breaks included, make the text invalid.
        if (c != ' ') hex += c;
    }
    if (hex.size() % 2 != 0) return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        auto result = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
        // The ptr test refuses a pair whose second character is not a digit, as in "1x", where the
        // conversion itself succeeds.
        if (result.ec != std::errc() || result.ptr != hex.data() + i + 2) return false;
        out->push_back(static_cast<uint8_t>(value));
    }
    return true;
}

// Reads a whole file without translating line ends. False means that it could not be opened; an
// empty file succeeds with an empty text.
bool ReadText(const std::string& path, std::string* out) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::ostringstream text;
    text << file.rdbuf();
    *out = text.str();
    return true;
}

// Puts the folder in front of a relative path. A path that begins with a slash, or an empty
// folder, leaves the path as it is.
std::string Join(const std::string& folder, const std::string& path) {
    if (folder.empty() || (!path.empty() && path[0] == '/')) return path;
    return folder + "/" + path;
}

}  // namespace

bool ImageBuilder_ParseJson(const std::string& json, const std::string& baseDir, ImageDescription* out,
                            std::string* error) {
    *out = ImageDescription();
    // Set after the reset of out, so nothing of an earlier description remains. Code and shader
    // files are opened during the parse, while picture and sound paths are kept as written and
    // need this folder later.
    out->baseDir = baseDir;
    json_tokener* tokener = json_tokener_new();
    json_object* root = json_tokener_parse_ex(tokener, json.c_str(), static_cast<int>(json.size()));
    // The error and the position belong to the tokener and have to be fetched before it is freed.
    // The parsed tree is separate and stays valid until json_object_put.
    json_tokener_error parseError = json_tokener_get_error(tokener);
    size_t offset = json_tokener_get_parse_end(tokener);
    json_tokener_free(tokener);
    // Both tests are needed. A text that breaks off gives an error code, while a text that is just
    // null parses without error but yields a null pointer.
    if (root == nullptr || parseError != json_tokener_success) {
        if (root != nullptr) json_object_put(root);
        *error = "description: " +
                 std::string(parseError != json_tokener_success ? json_tokener_error_desc(parseError) : "empty text") +
                 " at byte " + std::to_string(offset);
        return false;
    }
    // From here on no statement outside the callbacks returns early. Failures go through ok, so
    // that the tree is released at the end on every path; a new section has to do the same.
    JsonReader r(error);
    const std::string w = "description";
    bool ok = r.Keys(root, w,
                     {"header", "options", "sprites", "backgrounds", "fonts", "objects", "rooms", "strings", "code",
                      "code_file", "extra_chunks", "extensions", "sounds", "audio_groups", "shaders"});
    if (ok) {
        // An absent section is not an error: its defaults stay and ok remains true.
        if (json_object* h = JsonReader::Get(root, "header")) ok = ParseHeader(r, h, &out->header);
    }
    if (ok) {
        if (json_object* o = JsonReader::Get(root, "options")) ok = ParseOptions(r, o, &out->options);
    }
    // The position in each list becomes the resource's place in the table, so the order of the
    // description is kept.
    ok = ok && r.Array(root, "sprites", w, [&](json_object* e, const std::string& at) {
        DescSprite s;
        if (!ParseSprite(r, e, at, &s)) return false;
        out->sprites.push_back(s);
        return true;
    });
    ok = ok && r.Array(root, "backgrounds", w, [&](json_object* e, const std::string& at) {
        DescBackground b;
        if (!ParseBackground(r, e, at, &b)) return false;
        out->backgrounds.push_back(b);
        return true;
    });
    ok = ok && r.Array(root, "fonts", w, [&](json_object* e, const std::string& at) {
        DescFont f;
        if (!ParseFont(r, e, at, &f)) return false;
        out->fonts.push_back(f);
        return true;
    });
    ok = ok && r.Array(root, "objects", w, [&](json_object* e, const std::string& at) {
        DescObject o;
        if (!ParseObject(r, e, at, &o)) return false;
        out->objects.push_back(o);
        return true;
    });
    ok = ok && r.Array(root, "rooms", w, [&](json_object* e, const std::string& at) {
        DescRoom room;
        if (!ParseRoom(r, e, at, &room)) return false;
        out->rooms.push_back(room);
        return true;
    });
    ok = ok && r.Array(root, "strings", w, [&](json_object* e, const std::string& at) {
        if (json_object_is_type(e, json_type_null)) {
            // Null adds an entry without text, which still takes a place in the table and is not
            // the same as an empty text.
            out->strings.emplace_back();
        } else if (json_object_is_type(e, json_type_string)) {
            out->strings.emplace_back(std::string(json_object_get_string(e)));
        } else {
            return r.Fail(at, "expected a text or null");
        }
        return true;
    });
    ok = ok && r.String(root, "code", w, &out->code);
    if (ok && JsonReader::Get(root, "code_file") != nullptr) {
        std::string file;
        ok = r.String(root, "code_file", w, &file);
        // Two sources for the code would be ambiguous, so they are refused instead of one winning.
        // An empty "code" counts as not given.
        if (ok && !out->code.empty()) ok = r.Fail(w, "give either code or code_file");
        // The message names the file as the description wrote it, without the folder in front.
        if (ok && !ReadText(Join(baseDir, file), &out->code)) ok = r.Fail(w + ".code_file", "cannot read " + file);
    }
    ok = ok && r.Array(root, "sounds", w, [&](json_object* e, const std::string& at) {
        if (!r.Keys(e, at, {"name", "kind", "extension", "file", "volume", "pan", "group", "data", "data_index"}))
            return false;
        DescSound sound;
        if (!r.String(e, "name", at, &sound.name) || !r.Int(e, "kind", at, &sound.kind) ||
            !r.String(e, "extension", at, &sound.extension) || !r.String(e, "file", at, &sound.file) ||
            !r.Float(e, "volume", at, &sound.volume) || !r.Float(e, "pan", at, &sound.pan) ||
            !r.Int(e, "group", at, &sound.group) || !r.String(e, "data", at, &sound.data) ||
            !r.Int(e, "data_index", at, &sound.dataIndex))
            return false;
        // Only the name is required; a sound without data is allowed.
        if (sound.name.empty()) return r.Fail(at, "a sound needs a name");
        out->sounds.push_back(sound);
        return true;
    });
    ok = ok && r.Array(root, "shaders", w, [&](json_object* e, const std::string& at) {
        if (!r.Keys(e, at, {"name", "type", "vertex", "pixel", "vertex_file", "pixel_file", "attributes", "tail"}))
            return false;
        DescShader shader;
        std::string vertexFile, pixelFile;
        if (!r.String(e, "name", at, &shader.name) || !r.Int(e, "type", at, &shader.type) ||
            !r.String(e, "vertex", at, &shader.vertex) || !r.String(e, "pixel", at, &shader.pixel) ||
            !r.String(e, "vertex_file", at, &vertexFile) || !r.String(e, "pixel_file", at, &pixelFile) ||
            !r.Int(e, "tail", at, &shader.tail))
            return false;
        // A file takes the place of a text given under "vertex", without an error when both are
        // present. This differs from code and code_file. The pixel text below follows the same
        // rule.
        if (!vertexFile.empty() && !ReadText(Join(baseDir, vertexFile), &shader.vertex))
            return r.Fail(at + ".vertex_file", "cannot read " + vertexFile);
        if (!pixelFile.empty() && !ReadText(Join(baseDir, pixelFile), &shader.pixel))
            return r.Fail(at + ".pixel_file", "cannot read " + pixelFile);
        if (!r.Array(e, "attributes", at, [&](json_object* a, const std::string& where) {
                if (!json_object_is_type(a, json_type_string)) return r.Fail(where, "expected a text");
                // The order is kept, and each entry has to be a text.
                shader.attributes.emplace_back(json_object_get_string(a));
                return true;
            }))
            return false;
        if (shader.name.empty()) return r.Fail(at, "a shader needs a name");
        out->shaders.push_back(shader);
        return true;
    });
    ok = ok && r.Array(root, "audio_groups", w, [&](json_object* e, const std::string& at) {
        if (!json_object_is_type(e, json_type_string)) return r.Fail(at, "expected a text");
        out->audioGroups.emplace_back(json_object_get_string(e));
        return true;
    });
    ok = ok && r.Array(root, "extra_chunks", w, [&](json_object* e, const std::string& at) {
        if (!r.Keys(e, at, {"tag", "hex", "before"})) return false;
        DescExtraChunk chunk;
        std::string hex;
        if (!r.String(e, "tag", at, &chunk.tag) || !r.String(e, "hex", at, &hex) ||
            !r.String(e, "before", at, &chunk.before))
            return false;
        // The size is counted in bytes, and exactly four are needed; which characters they are is
        // not checked.
        if (chunk.tag.size() != 4) return r.Fail(at + ".tag", "a tag has four letters");
        if (!HexBytes(hex, &chunk.data)) return r.Fail(at + ".hex", "expected pairs of hexadecimal digits");
        out->extraChunks.push_back(chunk);
        return true;
    });
    if (ok && JsonReader::Get(root, "extensions") != nullptr) {
        // Set before the list is read, so that an empty array still counts as present and the
        // image gets an extension chunk without packages.
        out->extensions.emplace();
        ok = r.Array(root, "extensions", w, [&](json_object* e, const std::string& at) {
            if (json_object_is_type(e, json_type_null)) {
                // An empty slot keeps its place, so the packages after it keep their numbers.
                out->extensions->emplace_back();
                return true;
            }
            DescExtensionPackage package;
            if (!ParseExtensionPackage(r, e, at, &package)) return false;
            out->extensions->push_back(package);
            return true;
        });
    }
    // Releases the whole tree, including every value that Get returned. The texts were copied into
    // out, so nothing there refers to it any more.
    json_object_put(root);
    return ok;
}

// Parses and, only if that succeeded, builds. The description lives just for this call; both steps
// report through the same error text.
bool ImageBuilder_BuildFromJson(const std::string& json, const std::string& baseDir, BuiltImage* out,
                                std::string* error) {
    ImageDescription description;
    return ImageBuilder_ParseJson(json, baseDir, &description, error) && ImageBuilder_Build(description, out, error);
}

// Reads the description from a file and uses the file's folder as the base for the relative paths
// in it.
bool ImageBuilder_BuildFromFile(const std::string& path, BuiltImage* out, std::string* error) {
    std::string text;
    if (!ReadText(path, &text)) {
        *error = "cannot read " + path;
        return false;
    }
    // For "games/demo/game.json" the base is "games/demo". A path without a slash gives an empty
    // base, and Join then leaves relative paths to the working directory.
    size_t slash = path.rfind('/');
    return ImageBuilder_BuildFromJson(text, slash == std::string::npos ? "" : path.substr(0, slash), out, error);
}

// The binary counterpart of ReadText: the previous contents of bytes are replaced, and only a
// failed open gives false.
bool ImageBuilder_ReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

bool ImageBuilder_WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Truncating means that a shorter image leaves no tail of an older file behind. The folder has
    // to exist already, since opening does not create it.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream state covers the write as well as the open, so an error noticed while writing is
    // returned as false.
    return static_cast<bool>(file);
}
