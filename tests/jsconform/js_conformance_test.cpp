// The ES5 conformance suite of the standard objects: each case of
// tests/script/object/conformance/NAME.js, compiled by tools/jsconform into
// an assembler program, runs in-process through the interpreter; the same
// JavaScript runs in duk (Duktape's shell, an ES5.1 engine) at test time.
// Both results are printed in one form (print.js beside the cases) and must
// be the same line.
#include <sys/wait.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "script/builtin_registry.h"
#include "script/object/js_fixture.h"
#include "script/object/js_internal.h"
#include "script/object/js_value_util.h"

namespace {

using jstest::JSTest;
using jstest::Text;

// Holds an owned copy of the value last passed to Thrown. Thrown releases it before storing a new
// one, so SetUp, TearDown and RunCase set it back to undefined after each release of their own;
// the slot must hold a valid value whenever Thrown runs.
RValue g_thrown;
// Kept apart from g_thrown because undefined can be thrown too: g_thrown alone could not tell that
// from a case that threw nothing.
bool g_hasThrown = false;

// Programs reach this as conform_thrown. It records the first argument, or undefined when there is
// none, and returns undefined; RunCase then prints the recorded value instead of the case's
// result. If it runs twice in a case, the last value stays.
void Thrown(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    g_hasThrown = true;
    RValue_Release(&g_thrown);
    RValue_InitUndefined(&g_thrown);
    if (argc > 0) RValue_Assign(&g_thrown, &args[0]);
    jsutil::MakeUndefined(&result);
}

void NullValue(RValue& result, CInstance*, CInstance*, int, RValue*) {
    jsutil::Reset(&result, VALUE_NULL);
}

// An elision of an array literal: the unset value, which a new Array keeps
// as a hole.
void Hole(RValue& result, CInstance*, CInstance*, int, RValue*) {
    jsutil::MakeUnset(&result);
}

// Pads with zeros to at least width digits, in lower case: Hex(0xe9, 4) gives "00e9".
std::string Hex(uint64_t value, int width) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*" PRIx64, width, value);
    return text;
}

// The UTF-16 code units of a UTF-8 text; a byte that starts no valid
// sequence is shown as "?XX".
std::string Units(const std::string& text) {
    std::string out;
    auto add = [&out](const std::string& unit) { out += (out.empty() ? "" : " ") + unit; };
    size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the number of bytes that follow, and -1 marks a byte that
        // cannot start a sequence. For C3 A9, C3 >> 5 is 6, so one byte follows; code starts as 3
        // and becomes (3 << 6) | 0x29 = 0xe9, printed as "00e9".
        int extra = byte < 0x80 ? 0 : (byte >> 5) == 6 ? 1 : (byte >> 4) == 14 ? 2 : (byte >> 3) == 30 ? 3 : -1;
        uint32_t code = extra == 0 ? byte : extra == 1 ? (byte & 0x1fu) : extra == 2 ? (byte & 0x0fu) : (byte & 0x07u);
        bool valid = extra >= 0;
        for (int k = 1; valid && k <= extra; ++k) {
            // A sequence cut off by the end of the text is invalid; the check must come before the
            // byte is read.
            if (i + static_cast<size_t>(k) >= text.size()) {
                valid = false;
                break;
            }
            auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            if ((next & 0xc0u) != 0x80u) valid = false;
            code = (code << 6) | (next & 0x3fu);
        }
        // Only the lead byte is consumed, so the bytes after it are tried again on their own: C3
        // 41 prints "?c3 0041".
        if (!valid) {
            add("?" + Hex(byte, 2));
            ++i;
            continue;
        }
        // Characters above U+FFFF are split into a surrogate pair, as JavaScript counts them.
        // U+1F600 leaves 0xf600 after the subtraction, which gives d83d and de00. A lone surrogate
        // stored as three bytes (ED A0 80) takes the other branch and prints as d800.
        if (code >= 0x10000) {
            code -= 0x10000;
            add(Hex(0xd800 + (code >> 10), 4));
            add(Hex(0xdc00 + (code & 0x3ff), 4));
        } else {
            add(Hex(code, 4));
        }
        i += static_cast<size_t>(extra) + 1;
    }
    return "string [" + out + "]";
}

// Compares numbers by their bits, so 0 and -0 differ and no rounding hides a wrong last digit; 1
// prints as 0x3ff0000000000000. NaN has many bit patterns and is therefore printed by name.
std::string Number(double value) {
    if (std::isnan(value)) return "number NaN";
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return "number 0x" + Hex(bits, 16);
}

// Gives "?" for a property that is not a string, so a missing error name shows up in the line
// instead of stopping the test.
std::string TextOfProperty(QVObjectBase* object, const char* name) {
    RValue value = jsutil::Unset();
    JS_GetValue(object, &value, name);
    std::string text = value.Kind() == VALUE_STRING ? Text(value) : "?";
    RValue_Release(&value);
    return text;
}

std::string Form(const RValue& v, int depth);

// The order of the tests matters: a callable object prints only "function", and an error only its
// name, so message wording is not compared. Contents are printed at depths 0 and 1, and deeper
// objects give just their class, which also ends the recursion on cyclic values. For example,
// [[[1]]] prints "array [array [object Array]]".
std::string ObjectForm(QVObjectBase* object, int depth) {
    if (JS_IsCallableObject(object)) return "function";
    const char* kind = JS_ClassOf(object);
    std::string name = kind != nullptr ? kind : "?";
    if (name == "Error") return "error " + TextOfProperty(object, "name");
    if (depth >= 2) return "object " + name;
    std::vector<std::string> parts;
    if (name == "Array") {
        RValue length = jsutil::Unset();
        JS_GetValue(object, &length, "length");
        double count = jsutil::NumberOf(length);
        RValue_Release(&length);
        // At most 1000 elements are printed, so a huge length cannot stall the test. If the length
        // gives NaN, the comparison is false and nothing is printed.
        for (double i = 0; i < count && i < 1000; ++i) {
            std::string key = std::to_string(static_cast<long long>(i));
            RValue element = jsutil::Unset();
            // Read twice: this first read only tells a hole from a present element, and the value
            // printed comes from JS_GetValue below. The first value is released before its
            // variable is used again.
            JS_GetProperty(object, &element, key.c_str());
            if (JS_IsAbsentValue(&element)) {
                parts.push_back("hole");
            } else {
                RValue_Release(&element);
                element = jsutil::Unset();
                JS_GetValue(object, &element, key.c_str());
                parts.push_back(Form(element, depth + 1));
            }
            RValue_Release(&element);
        }
        std::string out = "array [";
        for (size_t k = 0; k < parts.size(); ++k)
            out += (k > 0 ? "; " : "") + parts[k];
        return out + "]";
    }
    RValue argument = jsutil::ObjectValue(object);
    RValue keys;
    RValue_InitUndefined(&keys);
    // Calls the builtin directly, without a script. If it returns no object, names stays empty and
    // the object prints with empty braces.
    JS_Object_keys(keys, nullptr, nullptr, 1, &argument);
    std::vector<std::string> names;
    if (keys.Kind() == VALUE_OBJECT && keys.pObj != nullptr) {
        RValue length = jsutil::Unset();
        JS_GetValue(keys.pObj, &length, "length");
        double count = jsutil::NumberOf(length);
        RValue_Release(&length);
        for (double i = 0; i < count && i < 1000; ++i) {
            names.push_back(TextOfProperty(keys.pObj, std::to_string(static_cast<long long>(i)).c_str()));
        }
    }
    RValue_Release(&keys);
    // ES5 leaves the order of enumeration to the engine, so names are sorted before printing. The
    // order is by bytes: "10" comes before "9".
    std::sort(names.begin(), names.end());
    for (const std::string& key : names) {
        RValue value = jsutil::Unset();
        JS_GetValue(object, &value, key.c_str());
        parts.push_back(key + ": " + Form(value, depth + 1));
        RValue_Release(&value);
    }
    std::string out = "object " + name + " {";
    for (size_t k = 0; k < parts.size(); ++k)
        out += (k > 0 ? "; " : "") + parts[k];
    return out + "}";
}

// Kinds that a script cannot tell apart share one form: unset prints as undefined, and integers go
// through the same double as reals, so 1 has one spelling however it is stored.
std::string Form(const RValue& v, int depth) {
    switch (v.Kind()) {
        case VALUE_UNDEFINED:
        case VALUE_UNSET:
            return "undefined";
        case VALUE_NULL:
            return "null";
        case VALUE_BOOL:
            return v.val != 0.0 ? "boolean true" : "boolean false";
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64:
            return Number(jsutil::NumberOf(v));
        case VALUE_STRING:
            return Units(Text(v));
        case VALUE_OBJECT:
            return v.pObj == nullptr ? "null" : ObjectForm(v.pObj, depth);
        default:
            return "kind " + std::to_string(v.Kind());
    }
}

// An error object prints by its name alone, as in "throw TypeError"; other values keep their full
// form, so a thrown 5 prints "throw number 0x4014000000000000".
std::string ThrownForm(const RValue& v) {
    if (v.Kind() == VALUE_OBJECT && v.pObj != nullptr && JS_HasClass(v.pObj, "Error"))
        return "throw " + TextOfProperty(v.pObj, "name");
    return "throw " + Form(v, 0);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// A file that cannot be opened reads as empty text, which the test catches as a list without
// cases.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs duk on a script: its printed lines, or a failure with its output.
testing::AssertionResult RunDuk(const std::string& script, std::vector<std::string>* lines) {
    std::string command = "duk '" + script + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return testing::AssertionFailure() << "cannot run " << command;
    std::string output;
    char buffer[4096];
    size_t n;
    // Reads to the end before pclose, so duk cannot block on a full pipe while it is being waited
    // for.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    int status = pclose(pipe);
    if (status != 0 || output.empty())
        return testing::AssertionFailure() << command << " exited with " << status << ":\n" << output;
    *lines = Lines(output);
    return testing::AssertionSuccess();
}

// Each group names a global that the builder of its objects brings (the
// global functions come with Date's family); a tree where that object is
// not built yet skips the group.
struct Group {
    // Stem of the group's three files: .cases with a description per line, .asm for the
    // interpreter and .duk.js for duk.
    const char* file;
    const char* global;
};

class Conformance : public JSTest, public testing::WithParamInterface<Group> {
protected:
    void SetUp() override {
        // Has to come before JSTest::SetUp, so that the objects made and freed here are gone
        // before the fixture sets up its own state.
        WarmNodes();
        JSTest::SetUp();
        RValue_InitUndefined(&g_thrown);
        g_hasThrown = false;
        JS_RegisterSupportFunctions();
        Builtin_Register("conform_thrown", Thrown, 1);
        Builtin_Register("conform_null", NullValue, 0);
        Builtin_Register("conform_hole", Hole, 0);
        // A script function's locals object holds its arguments object in
        // slot 0 and its parameters after it.
        VM_SetGameLocalCount(8);
    }

    void TearDown() override {
        RValue_Release(&g_thrown);
        RValue_InitUndefined(&g_thrown);
        VM_SetGameLocalCount(0);
        JSTest::TearDown();
    }

    // Runs once per process. It adds 1500 * 64 = 96000 properties, then frees the objects and,
    // last of all, their pool; nothing allocated here stays in use.
    static void WarmNodes() {
        static bool warmed = false;
        if (warmed) return;
        warmed = true;
        std::vector<QVObjectBase*> objects;
        for (int i = 0; i < 1500; ++i) {
            objects.push_back(QVObjectBase_Alloc(0, VALUE_UNSET));
            for (int j = 0; j < 64; ++j)
                objects.back()->AddReal(("p" + std::to_string(j)).c_str(), 1, 7);
        }
        for (QVObjectBase* object : objects)
            QVObjectBase_Free(object);
        QVObjectBase_FreePool();
    }

    // Our line for one case: its result's form, the thrown value's, or the
    // runtime error the interpreter reported.
    std::string RunCase(int index) {
        // Errors, throws and exception state are cleared first, so that nothing left by one case
        // is reported as the outcome of the next.
        g_hasThrown = false;
        errors_.log().messages.clear();
        JS_ResetExceptionState();
        RValue result = Run("case" + std::to_string(index));
        std::string line;
        // A reported runtime error outranks a throw, and a throw outranks the result, since the
        // returned value means little once either has happened.
        if (!errors_.log().messages.empty()) {
            line = "runtime error: " + errors_.log().messages.front();
        } else if (g_hasThrown) {
            line = ThrownForm(g_thrown);
        } else {
            line = Form(result, 0);
        }
        // The values may be released only now, because the line was built from them; it is text of
        // its own and outlives them.
        RValue_Release(&result);
        RValue_Release(&g_thrown);
        RValue_InitUndefined(&g_thrown);
        JS_ResetExceptionState();
        return line;
    }
};

TEST_P(Conformance, AgreesWithDuktape) {
    const Group& group = GetParam();
    const std::string base = std::string(RUNNER_CONFORM_DIR) + "/" + group.file;
    std::vector<std::string> cases = Lines(ReadFile(base + ".cases"));
    ASSERT_FALSE(cases.empty()) << "no cases in " << base << ".cases";
    std::vector<std::string> expected;
    ASSERT_TRUE(RunDuk(base + ".duk.js", &expected));
    // Line i of duk's output belongs to case i, so the counts must agree before expected is
    // indexed below.
    ASSERT_EQ(expected.size(), cases.size()) << "duk printed a line per case";

    ASSERT_TRUE(Load(ReadFile(base + ".asm")));
    JS_InitBuiltins();
    RValue global = jsutil::Unset();
    // Looked up only after JS_InitBuiltins. Anything but an object under this name counts as not
    // built, and the group is skipped, not failed.
    JS_GetOwnProperty(Variable_GlobalObject(), &global, group.global);
    const bool built = global.Kind() == VALUE_OBJECT;
    RValue_Release(&global);
    if (!built) GTEST_SKIP() << group.global << " is not built in this tree";

    // CONFORM_ONLY=N runs case N alone (counting from 0), for a sanitizer's
    // report on one case.
    const char* only = std::getenv("CONFORM_ONLY");
    int failures = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        if (only != nullptr && std::to_string(i) != only) continue;
        std::string ours = RunCase(static_cast<int>(i));
        if (ours == expected[i]) continue;
        ++failures;
        // Does not end the test, so one run lists every case that differs.
        ADD_FAILURE() << cases[i] << "\n  ours: " << ours << "\n  duk:  " << expected[i];
    }
    std::printf("%s: %zu cases, %d differ from duk\n", group.file, cases.size(), failures);
}

const Group kGroups[] = {
    {"string", "String"},   {"array", "Array"},     {"math", "Math"},
    {"number", "Number"},   {"boolean", "Boolean"}, {"error", "TypeError"},
    {"global", "Date"}, {"object", "Object"},   {"function", "Function"},
};

// The file stem becomes the last part of the test's name, so each stem must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(StandardObjects, Conformance, testing::ValuesIn(kGroups),
                         [](const testing::TestParamInfo<Group>& param) { return std::string(param.param.file); });

}  // namespace
