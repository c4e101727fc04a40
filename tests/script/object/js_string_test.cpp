// The String standard object through the interpreter: each case is an
// assembler program whose record calls are compared with the expected
// lines; thrown errors are caught and shown as "Name: message". Standard
// ES5 answers were checked with duk (Debian's duktape); the answers that
// this runtime defines its own way (charCodeAt past the end, trim, simple
// case mappings, byte offsets) follow the runtime's rules.
#include <cstdio>
#include <string>
#include <vector>

#include "js_fixture.h"
#include "script/builtin_registry.h"
#include "script/object/js_value_util.h"

namespace {

using jstest::JSTest;
using jstest::Text;

// Lines recorded by the program being run. RunCases empties the list before each case and compares
// it afterwards, so a case sees nothing of the one before.
std::vector<std::string> g_log;

// Gives the form in which the expected lines are written. An object shows as name and message only
// when JS_GetOwnProperty yields a string for both; otherwise the line is "object". The numeric
// kinds share one form, so an integer 5 and a real 5 both show as 5.
std::string Describe(const RValue& v) {
    switch (v.Kind()) {
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64: {
            char text[64];
            std::snprintf(text, sizeof text, "%.17g", jsutil::NumberOf(v));
            return text;
        }
        case VALUE_STRING:
            return "'" + Text(v) + "'";
        case VALUE_UNDEFINED:
            return "undefined";
        case VALUE_UNSET:
            return "unset";
        case VALUE_NULL:
            return "null";
        case VALUE_BOOL:
            return v.val != 0.0 ? "true" : "false";
        case VALUE_OBJECT: {
            if (v.pObj == nullptr) return "null object";
            RValue name = jsutil::Unset(), message = jsutil::Unset();
            JS_GetOwnProperty(v.pObj, &name, "name");
            JS_GetOwnProperty(v.pObj, &message, "message");
            std::string text = "object";
            if (name.Kind() == VALUE_STRING && message.Kind() == VALUE_STRING) text = Text(name) + ": " + Text(message);
            RValue_Release(&name);
            RValue_Release(&message);
            return text;
        }
        default:
            return "kind " + std::to_string(v.Kind());
    }
}

// Adds one line per call: a string x and the number 2 give 'x',2. Bracket also calls it directly,
// so a replacement function logs its arguments in the same form as the programs do.
void Record(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    std::string line;
    for (int i = 0; i < argc; ++i)
        line += (i > 0 ? "," : "") + Describe(args[i]);
    g_log.push_back(line);
    jsutil::MakeUndefined(&result);
}

void NullValue(RValue& result, CInstance*, CInstance*, int, RValue*) {
    jsutil::Reset(&result, VALUE_NULL);
}

// Lets a program pass an unset argument, which String treats unlike undefined: the cases expect ''
// for the one and 'undefined' for the other.
void UnsetValue(RValue& result, CInstance*, CInstance*, int, RValue*) {
    jsutil::MakeUnset(&result);
}

// Reads a property whose name is a string value in the program, as Element needs for names like
// "01". With fewer than two arguments, or a first one that is not an object, result stays as it
// came in.
void GetValue(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2 || args[0].Kind() != VALUE_OBJECT) return;
    // Starts as unset, which is what the cases expect to see recorded for a name that is not
    // there.
    RValue value = jsutil::Unset();
    JS_GetValue(args[0].pObj, &value, Text(args[1]).c_str());
    // The old result is released before it is overwritten. value is not released afterwards,
    // because result now holds what it held.
    RValue_Release(&result);
    result = value;
}

// A replacement function answering 42, and one that records its arguments
// and answers "<" + match + ">".
void Answer42(RValue& result, CInstance*, CInstance*, int, RValue*) {
    jsutil::SetReal(&result, 42);
}
// A replacement has to be passed to replace as a value, so this builtin wraps the native function
// in a function object and returns that to the program.
void Answer42Function(RValue& result, CInstance*, CInstance*, int, RValue*) {
    jsutil::SetObject(&result, JS_NewNativeFunction(Answer42, 0, false));
}
void Bracket(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // The arguments are logged while replace is still at work, so this line comes before the one
    // for the finished text.
    Record(result, nullptr, nullptr, argc, args);
    jsutil::MakeUndefined(&result);
    RValue_InitString(&result, ("<" + (argc > 0 ? Text(args[0]) : std::string()) + ">").c_str());
}
void BracketFunction(RValue& result, CInstance*, CInstance*, int, RValue*) {
    jsutil::SetObject(&result, JS_NewNativeFunction(Bracket, 0, false));
}
// "ab" repeated n times, and (text, i) -> "length,byte i,byte i + 1".
void AbText(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    std::string text;
    for (int i = 0; argc > 0 && i < static_cast<int>(jsutil::NumberOf(args[0])); ++i)
        text += "ab";
    jsutil::MakeUndefined(&result);
    RValue_InitString(&result, text.c_str());
}
void TextBytes(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) return;
    const std::string text = Text(args[0]);
    // The index has to be zero or more, since it is converted to an unsigned size_t.
    const auto i = static_cast<size_t>(jsutil::NumberOf(args[1]));
    // A position past the end reads as 0, so asking for the last byte also shows that nothing
    // follows it. Length and two bytes are enough to check a long text without writing all of it
    // to the log.
    auto byte = [&](size_t at) {
        return at < text.size() ? std::to_string(static_cast<unsigned char>(text[at])) : "0";
    };
    jsutil::MakeUndefined(&result);
    RValue_InitString(&result, (std::to_string(text.size()) + "," + byte(i) + "," + byte(i + 1)).c_str());
}
// A function that throws.
void Throwing(RValue&, CInstance*, CInstance*, int, RValue*) {
    JS_ThrowRangeError("from the callback");
}
void ThrowingFunction(RValue& result, CInstance*, CInstance*, int, RValue*) {
    jsutil::SetObject(&result, JS_NewNativeFunction(Throwing, 0, false));
}

// Assembler text builders. Texts go into push.s with the assembler's
// escapes (\xNN, \t, \n ...).
std::string Str(const std::string& s) {
    // The text goes in unchanged, so the caller writes the assembler's escapes with the backslash
    // doubled for C++: "\\xC3\\xA9" reaches the assembler as \xC3\xA9 and becomes two bytes. A
    // quote or a backslash in the text itself has to be escaped by the caller too.
    return "    push.s \"" + s + "\"\n    conv.s.v\n";
}
std::string Num(int n) {
    return "    push.e " + std::to_string(n) + "\n    conv.i.v\n";
}
// Takes the operand as text, so that a case can write nan, -inf or 65.7 just as the assembler is
// to read it.
std::string Real(const std::string& x) {
    return "    push.d " + x + "\n    conv.d.v\n";
}
const std::string kTrue = "    push.b true\n    conv.b.v\n";
const std::string kUnset = "    call.i unset_value, 0\n";
// Spells out the call for the global object, because G is defined below and the strings at this
// level are initialised from top to bottom.
const std::string kUndefined = "    call.i @@GlobalScope@@, 0\n    push.v -9.undefined\n";
// Has to stay above kBare, whose initialiser reads it: further down, kBare would be built from a
// string that is not constructed yet.
const std::string G = "    call.i @@GlobalScope@@, 0\n";
std::string Get(const std::string& object, const std::string& name) {
    return object + "    push.v -9." + name + "\n";
}
std::string Local(const std::string& name) {
    return "    push.v local." + name + "\n";
}
std::string SetLocal(const std::string& name, const std::string& value) {
    return value + "    pop.v.v local." + name + "\n";
}
std::string Builtin(const std::string& name, const std::vector<std::string>& args) {
    std::string text;
    // The last argument is pushed first, so get of an array and "0" becomes the text for "0", the
    // text for the array, then call.i get, 2.
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        text += *it;
    return text + "    call.i " + name + ", " + std::to_string(args.size()) + "\n";
}
// this.name(args), this given by an expression (evaluated twice).
std::string Method(const std::string& self, const std::string& name, const std::vector<std::string>& args) {
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        text += *it;
    // self runs once to give this and once for the lookup of the method, so a NewString passed as
    // self makes two objects. The cases that follow one object through several calls keep it in a
    // local.
    return text + self + Get(self, name) + "    call.v " + std::to_string(args.size()) + "\n";
}
// Object.create(null): an object without toString or valueOf.
const std::string kBare = Method(Get(G, "Object"), "create", {"    call.i null_value, 0\n"});
// "text".name(args) on a string primitive.
std::string On(const std::string& text, const std::string& name, const std::vector<std::string>& args) {
    return Method(Str(text), name, args);
}
std::string StringFn(const std::string& name, const std::vector<std::string>& args) {
    return Method(Get(G, "String"), name, args);
}
std::string NewString(const std::vector<std::string>& args) {
    // The constructor counts as an argument of @@new@@: NewString({}) emits a call with 1
    // argument, NewString with one text a call with 2.
    std::vector<std::string> all = {Get(G, "String")};
    all.insert(all.end(), args.begin(), args.end());
    return Builtin("@@new@@", all);
}
std::string Rec(const std::string& value) {
    return value + "    call.i record, 1\n    popz.v\n";
}
std::string Length(const std::string& value) {
    return value + "    push.v -9.length\n";
}
// The index is passed as a string, so a case can ask for "01" or "-1" and check that these are not
// taken for positions in the text.
std::string Element(const std::string& array, const std::string& index) {
    return Builtin("get", {array, Str(index)});
}
// Calls that throw here take no string arguments: the interpreter does not
// yet release the string constants of a call that a builtin's throw leaves.
std::string Catching(const std::string& body) {
    static int labels = 0;
    const std::string n = std::to_string(++labels);
    // The body runs between hook and unhook. If it throws, control arrives at the caught label
    // with the thrown value on the stack; the handler calls pop their own results, so that record
    // then finds that value as its argument. A body that finishes branches past all this.
    return "    push.i -1\n    conv.i.v\n    push.i @caught" + n +
           "\n    conv.i.v\n    call.i @@try_hook@@, 2\n    popz.v\n" + body +
           "    call.i @@try_unhook@@, 0\n    popz.v\n    b done" + n + "\ncaught" + n +
           ":\n    call.i @@try_unhook@@, 0\n"
           "    popz.v\n    call.i @@finish_catch@@, 0\n    popz.v\n    call.i record, 1\n    popz.v\ndone" +
           n + ":\n";
}

// expected holds one line for each record made while the body runs, in order, including the lines
// that a replacement function adds. name is shown with a failure.
struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> expected;
};

// Registers the builtins that the assembler texts call and runs tables of cases. The registered
// names have to match the texts: Element calls get, kUnset calls unset_value and kBare calls
// null_value.
class StringTest : public JSTest {
protected:
    void SetUp() override {
        WarmNodes();
        JSTest::SetUp();
        g_log.clear();
        JS_RegisterSupportFunctions();
        Builtin_Register("record", Record, -1);
        Builtin_Register("unset_value", UnsetValue, 0);
        Builtin_Register("null_value", NullValue, 0);
        Builtin_Register("ab_text", AbText, 1);
        Builtin_Register("text_bytes", TextBytes, 2);
        Builtin_Register("get", GetValue, 2);
        Builtin_Register("answer42_function", Answer42Function, 0);
        Builtin_Register("bracket_function", BracketFunction, 0);
        Builtin_Register("throwing_function", ThrowingFunction, 0);
    }

    // Creates 1500 * 64 = 96,000 named entries once per process and frees them again, so that the
    // nodes are there before a test needs them. The objects are freed only after the last one is
    // filled; freeing them one by one would keep reusing the same nodes.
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

    void RunCases(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            g_log.clear();
            errors_.log().messages.clear();
            JS_ResetExceptionState();
            // ASSERT_TRUE returns from RunCases, so a body that does not load ends the whole
            // table, while a wrong line lets the following cases run. The added ending returns 0,
            // so bodies carry no ret.
            ASSERT_TRUE(
                Load(".instance prototype pad1\n.code main\n" + c.body + "    push.e 0\n    conv.i.v\n    ret.v\n"));
            JS_InitBuiltins();
            RValue result = Run("main");
            RValue_Release(&result);
            EXPECT_EQ(g_log, c.expected);
            // front() is reached only when the check fails, that is, when there is a message to
            // show.
            EXPECT_TRUE(errors_.log().messages.empty()) << errors_.log().messages.front();
        }
    }
};

// U+1F600 in UTF-8, and in the assembler's escapes.
const std::string kGrin = "\\xF0\\x9F\\x98\\x80";
// Expected lines need the raw bytes, as Describe writes strings without escaping them; kGrin is
// for program text and goes through Str.
const std::string kGrinBytes = "\xF0\x9F\x98\x80";

// fromCharCode reduces each number to 16 bits: 65.7 becomes 65, 65602 - 65536 is 66 and -65469 +
// 65536 is 67, which gives 'ABC'. The units 55357 and 56832 join into one four-byte character,
// while a lone 56832 is expected as the three bytes ED B8 80. That expected text is split into two
// literals before the B because B is a hex digit, and C++ would read it as part of the \x80
// escape.
TEST_F(StringTest, ConstructorAndConversion) {
    // A String object has one index name per code unit: for "ab" with x added, keys counts 0, 1
    // and x, and getOwnPropertyNames also counts length, hence 3 and 4. Names such as "01", "-1"
    // and "5" on a five-unit text are expected to be unset. propertyIsEnumerable is expected as 1,
    // a number, where hasOwnProperty gives the boolean true. Plain calls of String push the
    // argument, the global object as this and the function, then call.v.
    RunCases({
        {"String() and String(unset) give the empty text",
         Rec(Builtin("@@GlobalScope@@", {}) + Get(G, "String") + "    call.v 0\n") +
             Rec(kUnset + G + Get(G, "String") + "    call.v 1\n"),
         {"''", "''"}},
        {"String(12), String(null-like undefined), String(true)",
         Rec(Num(12) + G + Get(G, "String") + "    call.v 1\n") +
             Rec(kUndefined + G + Get(G, "String") + "    call.v 1\n") +
             Rec(kTrue + G + Get(G, "String") + "    call.v 1\n"),
         {"'12'", "'undefined'", "'true'"}},
        {"String and new String of an object without a string form",
         Catching(Rec(kBare + G + Get(G, "String") + "    call.v 1\n")) + Catching(Rec(NewString({kBare}))),
         {"TypeError: NoMessage", "TypeError: Could not convert argument to a string in new String"}},
        {"new String of a five-character text with a two-byte character",
         SetLocal("s", NewString({Str("h\\xC3\\xA9llo")})) + Rec(Length(Local("s"))) +
             Rec(Method(Get(G, "Object"), "keys", {Local("s")}) + "    push.v -9.length\n") +
             Rec(Method(Local("s"), "hasOwnProperty", {Str("4")})) + Rec(Element(Local("s"), "1")) +
             Rec(Element(Local("s"), "5")) + Rec(Element(Local("s"), "01")) + Rec(Element(Local("s"), "-1")) +
             Rec(Builtin("@@typeof@@", {Local("s")})) + Rec(Method(Local("s"), "toString", {})) +
             Rec(Method(Local("s"), "valueOf", {})),
         {"5", "5", "true", "'\xC3\xA9'", "unset", "unset", "unset", "'object'", "'h\xC3\xA9llo'", "'h\xC3\xA9llo'"}},
        {"the index names are listed with the object's other own names",
         SetLocal("s", NewString({Str("ab")})) + Num(3) + Local("s") + "    pop.v.v -9.x\n" +
             Rec(Method(Get(G, "Object"), "keys", {Local("s")}) + "    push.v -9.length\n") +
             Rec(Method(Get(G, "Object"), "getOwnPropertyNames", {Local("s")}) + "    push.v -9.length\n") +
             Rec(Method(Get(G, "Object"), "keys", {Local("s")}) + "    push.v -9.length\n") +
             Rec(Element(Local("s"), "0")) + Rec(Element(Local("s"), "x")),
         {"3", "4", "3", "'a'", "3"}},
        {"new String without an argument",
         SetLocal("s", NewString({})) + Rec(Length(Local("s"))) +
             Rec(Method(Get(G, "Object"), "keys", {Local("s")}) + "    push.v -9.length\n") +
             Rec(Method(Local("s"), "toString", {})),
         {"0", "0", "''"}},
        {"the attributes of a String object's characters and length",
         SetLocal("s", NewString({Str("ab")})) + Rec(Method(Local("s"), "propertyIsEnumerable", {Str("1")})) +
             SetLocal("d", Method(Get(G, "Object"), "getOwnPropertyDescriptor", {Local("s"), Str("1")})) +
             Rec(Get(Local("d"), "value")) + Rec(Get(Local("d"), "writable")) + Rec(Get(Local("d"), "configurable")) +
             SetLocal("d", Method(Get(G, "Object"), "getOwnPropertyDescriptor", {Local("s"), Str("length")})) +
             Rec(Get(Local("d"), "value")) + Rec(Get(Local("d"), "writable")),
         {"1", "'b'", "false", "false", "2", "false"}},
        {"the length of a string with a surrogate pair",
         Rec(Length(Str("a" + kGrin))) + Rec(Length(Str(""))),
         {"3", "0"}},
        {"fromCharCode",
         Rec(StringFn("fromCharCode", {Num(72), Num(105)})) +
             Rec(StringFn("fromCharCode", {Real("55357"), Real("56832")})) +
             Rec(StringFn("fromCharCode", {Real("57344")})) + Rec(StringFn("fromCharCode", {Real("55296"), Num(65)})) +
             Rec(StringFn("fromCharCode", {Real("65.7"), Real("65602"), Real("-65469")})) +
             Rec(StringFn("fromCharCode", {Real("nan"), Real("inf"), Num(66)})) +
             Rec(StringFn("fromCharCode", {Num(66), Real("55357")})) +
             Rec(StringFn("fromCharCode", {Real("56832"), Num(66)})) + Rec(StringFn("fromCharCode", {Str("0x41")})) +
             Rec(StringFn("fromCharCode", {})),
         {"'Hi'", "'" + kGrinBytes + "'", "'\xEE\x80\x80'", "'A'", "'ABC'", "'B'", "'B\xED\xA0\xBD'",
          "'\xED\xB8\x80"
          "B'",
          "'A'", "''"}},
        {"toString and valueOf need a String object",
         Catching(Rec(Method(Get(G, "String") + "    push.v -9.prototype\n", "toString", {}))) +
             Catching(Rec(Method(Builtin("@@NewObject@@", {Str("toString"), Get(Get(G, "String"), "prototype") +
                                                                                "    push.v -9.valueOf\n"}),
                                 "toString", {}))),
         {"TypeError: NoMessage", "TypeError: NoMessage"}},
        {"the prototype and the constructor",
         Rec(Get(Get(G, "String"), "prototype") + "    push.v -9.length\n") + Rec(Get(Get(G, "String"), "length")) +
             Rec(Get(Get(Get(G, "String"), "prototype") + "    push.v -9.constructor\n", "length")) +
             Rec(Get(Get(Get(G, "String"), "prototype") + "    push.v -9.slice\n", "length")) +
             Rec(Get(Get(G, "String"), "fromCharCode") + "    push.v -9.length\n") +
             Rec(Method(Get(G, "Object") + "    push.v -9.prototype\n    push.v -9.toString\n", "call",
                        {NewString({Str("x")})})),
         {"0", "1", "1", "2", "1", "'[object String]'"}},
        {"match, search and the locale case routines are not there",
         Catching(Rec(On("abc", "match", {Num(1)}))) + Catching(Rec(On("abc", "search", {Num(1)}))) +
             Catching(Rec(On("abc", "toLocaleUpperCase", {}))),
         {"ReferenceError: unimplemented function", "ReferenceError: unimplemented function",
          "ReferenceError: unimplemented function"}},
    });
}

// Positions are cut to whole numbers first: charAt(1.9) reads index 1, and a missing or nan
// position reads index 0. Past the end, charAt gives the empty text and charCodeAt gives 0. An
// empty search text is found at the nearest allowed position, so indexOf("", 99) in six units
// answers 6. lastIndexOf("a", 2) answers 0, because the second a starts at 3, after the given
// limit.
TEST_F(StringTest, Positions) {
    // In bytes the text is 1 + 2 + 4 = 7 long, so the doubled text tells the two ways of counting
    // apart: the emoji starts at units 2 and 6 but at bytes 3 and 10, and the second a at unit 4
    // but byte 7.
    const std::string six = "a\\xC3\\xA9" + kGrin;  // a, e-acute, U+1F600: four units; twice is eight
    // slice counts negative positions from the end, so on "hello" slice(-3, -1) runs from 2 to 4
    // and gives "ll", and a start past the end position gives the empty text. substring treats
    // negatives and nan as 0 and swaps its ends, so substring(3, 1) is "el". In a, emoji, b the
    // emoji takes units 1 and 2: slice(0, 2) keeps only its first half, written as three bytes,
    // while slice(1, 3) keeps both and must give the four-byte form again.
    RunCases({
        {"charAt and charCodeAt",
         Rec(On("abc", "charAt", {Num(1)})) + Rec(On("abc", "charAt", {Num(5)})) +
             Rec(On("abc", "charCodeAt", {Num(5)})) + Rec(On("abc", "charCodeAt", {Num(1)})) +
             Rec(On("abc", "charAt", {Num(-1)})) + Rec(On("abc", "charAt", {})) +
             Rec(On("abc", "charAt", {Real("1.9")})) + Rec(On("abc", "charAt", {Real("inf")})) +
             Rec(On("abc", "charCodeAt", {Real("nan")})) + Rec(On("abc", "charAt", {Str("2")})),
         {"'b'", "''", "0", "98", "''", "'a'", "'b'", "''", "97", "'c'"}},
        {"charAt and charCodeAt over a surrogate pair",
         Rec(On(kGrin, "charCodeAt", {Num(0)})) + Rec(On(kGrin, "charCodeAt", {Num(1)})) +
             Rec(On(kGrin, "charCodeAt", {Num(2)})) + Rec(On(kGrin, "charAt", {Num(1)})),
         {"55357", "56832", "0", "'\xED\xB8\x80'"}},
        {"indexOf and lastIndexOf in a six-unit text made of a three-unit text twice",
         Rec(On("abcabc", "lastIndexOf", {Str("bc")})) + Rec(On("abcabc", "lastIndexOf", {Str("bc"), Num(-1)})) +
             Rec(On("abcabc", "indexOf", {Str("c"), Num(5)})) + Rec(On("abcabc", "indexOf", {Str("")})) +
             Rec(On("abcabc", "indexOf", {Str(""), Num(99)})) + Rec(On("abcabc", "indexOf", {Str("b"), Num(-5)})) +
             Rec(On("abcabc", "lastIndexOf", {Str("a"), Num(2)})) + Rec(On("abcabc", "lastIndexOf", {Str("")})) +
             Rec(On("abcabc", "indexOf", {Str("bc"), Num(2)})) + Rec(On("abcabc", "indexOf", {Str("x")})) +
             Rec(On("abcabc", "lastIndexOf", {Str("abcabca")})) +
             Rec(On("abcabc", "lastIndexOf", {Str("c"), Real("nan")})) +
             Rec(On("abcabc", "indexOf", {Str("c"), Real("inf")})),
         {"4", "-1", "5", "0", "6", "1", "0", "6", "4", "-1", "-1", "-1", "-1"}},
        {"positions count code units",
         Rec(On(six + six, "indexOf", {Str(kGrin)})) + Rec(On(six + six, "lastIndexOf", {Str(kGrin)})) +
             Rec(On(six + six, "indexOf", {Str("a"), Num(1)})) + Rec(Length(Str(six + six))),
         {"2", "6", "4", "8"}},
        {"indexOf of undefined searches for its text",
         Rec(On("xundefined", "indexOf", {})) + Rec(On("xundefined", "lastIndexOf", {})),
         {"1", "1"}},
        {"slice",
         Rec(On("hello", "slice", {Num(1), Num(3)})) + Rec(On("hello", "slice", {Num(-3)})) +
             Rec(On("hello", "slice", {Num(-3), Num(-1)})) + Rec(On("hello", "slice", {Num(3), Num(1)})) +
             Rec(On("hello", "slice", {Num(0), kUndefined})) + Rec(On("hello", "slice", {Num(0), Real("inf")})) +
             Rec(On("hello", "slice", {Real("-inf"), Num(2)})) + Rec(On("hello", "slice", {})) +
             Rec(On("hello", "slice", {Num(-99), Num(99)})),
         {"'el'", "'llo'", "'ll'", "''", "'hello'", "'hello'", "'he'", "'hello'", "'hello'"}},
        {"substring",
         Rec(On("hello", "substring", {Num(3), Num(1)})) + Rec(On("hello", "substring", {Num(-2), Num(2)})) +
             Rec(On("hello", "substring", {Num(2)})) + Rec(On("hello", "substring", {Real("nan"), Num(2)})) +
             Rec(On("hello", "substring", {Num(1), Num(99)})) + Rec(On("hello", "substring", {Num(5), Num(5)})),
         {"'el'", "'he'", "'llo'", "'he'", "'ello'", "''"}},
        {"slice and substring split a surrogate pair into its halves",
         Rec(On("a" + kGrin + "b", "slice", {Num(0), Num(2)})) + Rec(On("a" + kGrin + "b", "substring", {Num(2)})) +
             Rec(On("a" + kGrin + "b", "slice", {Num(1), Num(3)})),
         {"'a\xED\xA0\xBD'",
          "'\xED\xB8\x80"
          "b'",
          "'" + kGrinBytes + "'"}},
    });
}

// localeCompare goes by byte value, so e-acute, whose first byte is 195, sorts after z at 122, and
// a text sorts before a longer one that it begins. trim removes spaces, tabs, line ends, form
// feeds, U+00A0, U+2028 and U+2029, but the vertical tab, U+FEFF and U+3000 are expected to stay;
// the length 2 shows the vertical tab, which would be hard to see in a printed line.
TEST_F(StringTest, TextRoutines) {
    // Simple case mappings turn one character into one character, so sharp s stays as it is in
    // upper case instead of becoming SS. The byte length may still change: U+0130 takes two bytes
    // and its lower case i one, and U+017F likewise becomes a plain S. Capital sigma at the end of
    // the text gives the ordinary small sigma, not the final form. Characters without case, such
    // as the emoji, pass through.
    RunCases({
        {"concat with the number 1 and the boolean true",
         Rec(On("ab", "concat", {Num(1), kTrue})) + Rec(On("ab", "concat", {})) +
             Rec(On("", "concat", {Str("x"), kUndefined})),
         {"'ab1true'", "'ab'", "'xundefined'"}},
        {"concat of an object without a string form",
         Catching(Rec(On("ab", "concat", {kBare}))),
         {"TypeError: NoMessage"}},
        {"localeCompare compares bytes",
         Rec(On("b", "localeCompare", {Str("a")})) + Rec(On("a", "localeCompare", {Str("b")})) +
             Rec(On("a", "localeCompare", {Str("a")})) + Rec(On("\\xC3\\xA9", "localeCompare", {Str("z")})) +
             Rec(On("a", "localeCompare", {Str("ab")})),
         {"1", "-1", "0", "1", "-1"}},
        {"trim",
         Rec(On(" \\t\\n x y \\r\\n", "trim", {})) + Rec(On("  \\t", "trim", {})) +
             Rec(On("\\x0Bx", "trim", {}) + "    push.v -9.length\n") +
             Rec(On("\\xC2\\xA0x\\xE2\\x80\\xA8", "trim", {})) +
             Rec(On("\\xEF\\xBB\\xBFx\\xE3\\x80\\x80", "trim", {})) + Rec(On("\\x0Cx\\xE2\\x80\\xA9", "trim", {})) +
             Rec(On("", "trim", {})),
         {"'x y'", "''", "2", "'x'", "'\xEF\xBB\xBFx\xE3\x80\x80'", "'x'", "''"}},
        {"toUpperCase and toLowerCase through the simple mappings",
         Rec(On("HeLLo \\xC3\\x80\\xC3\\x89 \\xC3\\x9F", "toUpperCase", {})) +
             Rec(On("HeLLo \\xC3\\x80\\xC3\\x89", "toLowerCase", {})) +
             Rec(On("\\xF0\\x90\\x90\\x80\\xC4\\xB0\\xCE\\xA3", "toLowerCase", {})) +
             Rec(On("\\xC5\\xBF\\xC7\\x85" + kGrin, "toUpperCase", {})) + Rec(On("", "toUpperCase", {})) +
             Rec(On("\\xD0\\x96\\xD0\\xB6", "toUpperCase", {})) + Rec(Length(Str("\\xD0\\x96\\xD0\\xB6"))),
         {"'HELLO \xC3\x80\xC3\x89 \xC3\x9F'", "'hello \xC3\xA0\xC3\xA9'", "'\xF0\x90\x90\xA8i\xCF\x83'",
          "'S\xC7\x84" + kGrinBytes + "'", "''", "'\xD0\x96\xD0\x96'", "2"}},
    });
}

// An empty separator cuts by bytes, unlike the positions of indexOf or slice, which count code
// units. The text a, e-acute, emoji gives 1 + 2 + 4 = 7 elements: element 1 is the byte C3,
// element 2 is A9 and element 6 is the last byte of the emoji. Such an element is not valid UTF-8
// by itself, so the expected lines hold single raw bytes.
TEST_F(StringTest, Split) {
    // A limit of -1 or undefined does not shorten the result, while 0 gives an empty array even
    // without a separator. The empty text gives no elements for an empty separator but one empty
    // element for a comma. Element and Length around On run the split again for each Rec; the
    // cases that store the array in a local look at one result. Where replace has to fail on its
    // replacement, the search is the number 1, which keeps string constants out of the throwing
    // call.
    RunCases({
        {"split by a separator",
         SetLocal("a", On("a,b,,c", "split", {Str(",")})) + Rec(Length(Local("a"))) + Rec(Element(Local("a"), "2")) +
             Rec(Element(Local("a"), "3")) +
             Rec(Method(Get(G, "Object") + "    push.v -9.prototype\n    push.v -9.toString\n", "call", {Local("a")})),
         {"4", "''", "'c'", "'[object Array]'"}},
        {"separators at both ends give empty elements",
         SetLocal("a", On("xaxbx", "split", {Str("x")})) + Rec(Length(Local("a"))) + Rec(Element(Local("a"), "0")) +
             Rec(Element(Local("a"), "1")) + Rec(Element(Local("a"), "3")),
         {"4", "''", "'a'", "''"}},
        {"a limit",
         Rec(Length(On("a,b,c", "split", {Str(","), Num(2)}))) + Rec(Length(On("a,b,c", "split", {Str(","), Num(0)}))) +
             Rec(Length(On("a,b,c", "split", {Str(","), Num(-1)}))) +
             Rec(Length(On("a,b,c", "split", {Str(","), kUndefined}))),
         {"2", "0", "3", "3"}},
        {"the empty text",
         Rec(Length(On("", "split", {Str("")}))) + Rec(Length(On("", "split", {Str(",")}))) +
             Rec(Element(On("", "split", {Str(",")}), "0")),
         {"0", "1", "''"}},
        {"no separator",
         Rec(Length(On("a,b", "split", {}))) + Rec(Element(On("a,b", "split", {}), "0")) +
             Rec(Length(On("a,b", "split", {kUndefined}))) + Rec(Length(On("a,b", "split", {kUndefined, Num(0)}))),
         {"1", "'a,b'", "1", "0"}},
        {"the empty separator cuts between bytes, also inside a character",
         Rec(Length(On("ab", "split", {Str("")}))) + Rec(Length(On("a\\xC3\\xA9" + kGrin, "split", {Str("")}))) +
             Rec(Element(On("a\\xC3\\xA9" + kGrin, "split", {Str("")}), "1")) +
             Rec(Element(On("a\\xC3\\xA9" + kGrin, "split", {Str("")}), "2")) +
             Rec(Element(On("a\\xC3\\xA9" + kGrin, "split", {Str("")}), "6")) +
             Rec(Length(On("\\xC3\\xA9\\xC3\\xBC", "split", {Str("")}))) +
             Rec(Length(On("abc", "split", {Str(""), Num(2)}))),
         {"2", "7", "'\xC3'", "'\xA9'", "'" + kGrinBytes.substr(3) + "'", "4", "2"}},
        {"a separator longer than the text, and a number separator",
         Rec(Element(On("ab", "split", {Str("abc")}), "0")) + Rec(Length(On("a1b1c", "split", {Num(1)}))),
         {"'ab'", "3"}},
        {"split and replace of an object without a string form",
         Catching(Rec(On("ab", "split", {kBare}))) + Catching(Rec(On("ab", "replace", {kBare, Num(1)}))) +
             Catching(Rec(On("a1", "replace", {Num(1), kBare}))) + Catching(Rec(On("ab", "charAt", {kBare}))),
         {"TypeError: NoMessage", "TypeError: NoMessage", "TypeError: NoMessage", "TypeError: NoMessage"}},
    });
}

// In a replacement text $& stands for the match, $` for what comes before it, $' for what follows
// and $$ for one dollar sign. $1 stays as written, since a plain text search has no groups, and so
// does a single $ at the end. "$$$&" is read as $$ and then $&, giving $b. Only the first match is
// replaced, an empty search matches at the start, and a missing replacement is inserted as
// "undefined".
TEST_F(StringTest, Replace) {
    // The replacement function gets a byte offset: x in the text e-acute, x, y is at 2, where
    // indexOf would answer 1. In the long case the 32,768-byte text has 32,766 bytes after its
    // first b, so the result is 1 + 3 * 32,766 = 98,299 bytes. Byte 32,766 is the b that ends the
    // first inserted copy and the a after it begins the second, which checks the seam; byte 98,298
    // is the last, so the next one reads as 0.
    RunCases({
        {"replacement patterns",
         Rec(On("abc", "replace", {Str("b"), Str("$&$&")})) + Rec(On("abc", "replace", {Str("b"), Str("$1")})) +
             Rec(On("abc", "replace", {Str("z"), Str("q")})) +
             Rec(On("abc", "replace", {Str("b"), Str("[$`|$'|$$]")})) +
             Rec(On("abc", "replace", {Str("b"), Str("$")})) + Rec(On("abcb", "replace", {Str("b"), Str("$$$&")})),
         {"'abbc'", "'a$1c'", "'abc'", "'a[a|c|$]c'", "'a$c'", "'a$bcb'"}},
        {"the first occurrence only, and the empty search",
         Rec(On("aXbXc", "replace", {Str("X"), Str("-")})) + Rec(On("abc", "replace", {Str(""), Str("-")})) +
             Rec(On("abc", "replace", {Str("b")})),
         {"'a-bXc'", "'-abc'", "'aundefinedc'"}},
        {"a function replacement that returns a number",
         Rec(On("abc", "replace", {Str("b"), Builtin("answer42_function", {})})),
         {"'a42c'"}},
        {"a function replacement gets the match, its byte offset and the text",
         Rec(On("\\xC3\\xA9xy", "replace", {Str("x"), Builtin("bracket_function", {})})),
         {"'x',2,'\xC3\xA9xy'", "'\xC3\xA9<x>y'"}},
        {"an exception from the function passes through",
         Catching(Rec(On("a1c", "replace", {Num(1), Builtin("throwing_function", {})}))),
         {"RangeError: from the callback"}},
        {"a result far beyond 32 KB",
         // "ab" 16,384 times; "$'" twice puts what follows the first b in
         // twice, before that same text: 1 + 3 * 32,766 bytes.
         SetLocal("r", Method(Builtin("ab_text", {Real("16384")}), "replace", {Str("b"), Str("$'$'")})) +
             Rec(Builtin("text_bytes", {Local("r"), Real("0")})) +
             Rec(Builtin("text_bytes", {Local("r"), Real("32766")})) +
             Rec(Builtin("text_bytes", {Local("r"), Real("98298")})),
         {"'98299,97,97'", "'98299,98,97'", "'98299,98,0'"}},
    });
}

}  // namespace
