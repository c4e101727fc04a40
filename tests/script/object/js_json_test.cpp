// JSON.parse and JSON.stringify. The written texts follow the engine's JSON
// layout (json_encode's writer: spaced braces, six decimals); json-c's own
// offsets give the parse errors' positions.
#include <initializer_list>
#include <string>

#include "builtins/json.h"
#include "js_std_cases.h"
#include "script/object/js_json.h"

namespace {

using namespace jsstd;

// Installs the engine's JSON functions as hooks for the object runtime, so the tests exercise the
// real writer behind JSON.stringify.
class JsonTest : public CaseTest {
protected:
    void SetUp() override {
        CaseTest::SetUp();
        JSJsonHooks hooks;
        hooks.fromValue = Json_FromValue;
        hooks.writeText = Json_WriteText;
        JS_SetJsonHooks(hooks);
    }
    void TearDown() override {
        // Hooks outlive a fixture, so they are set back to the empty defaults before the base
        // class takes the runtime down.
        JS_SetJsonHooks(JSJsonHooks());
        CaseTest::TearDown();
    }
};

std::string Parse(const std::string& text) {
    return Method(Global("JSON"), "parse", {Str(text)});
}
std::string Stringify(const std::vector<std::string>& args) {
    return Method(Global("JSON"), "stringify", args);
}
// Pushes the number of the object's own enumerable names rather than the names, which keeps the
// check free of their order.
std::string Keys(const std::string& object) {
    return Method(Global("Object"), "keys", {object}) + "    push.v -9.length\n";
}

TEST_F(JsonTest, Stringify) {
    const std::string undefined = Builtin("undefined_value", {});
    // The layout is the engine's, not that of standard JSON.stringify. Numbers take six decimals,
    // so 0.1 is written 0.100000. Booleans and nested objects are written as null, an undefined
    // member as empty braces and a pointer as a string of sixteen digits. The hidden property is
    // made by defineProperty with only a value, which leaves it not enumerable and so out of the
    // text. With no argument the result is undefined, not a string.
    RunCases({
        {"a real has six decimals", Rec(Stringify({NewObj({Str("d"), Num(0.1)})})), {"'{ \"d\": 0.100000 }'"}},
        {"a boolean is null", Rec(Stringify({NewObj({Str("b"), Bool(true)})})), {"'{ \"b\": null }'"}},
        {"an empty object", Rec(Stringify({NewObj({})})), {"'{ }'"}},
        {"each kind of member",
         Rec(Stringify({NewObj({Str("s"), Str("a\"b\n")})})) +
             Rec(Stringify({NewObj({Str("n"), Builtin("null_value", {})})})) +
             Rec(Stringify({NewObj({Str("u"), undefined})})) +
             Rec(Stringify({NewObj({Str("p"), Builtin("pointer_value", {})})})) +
             Rec(Stringify({NewObj({Str("o"), NewObj({Str("x"), Num(1)})})})) +
             Rec(Stringify({NewObj({Str("r"), Num(-2.5)})})),
         {"'{ \"s\": \"a\\\"b\\n\" }'", "'{ \"n\": null }'", "'{ \"u\": { } }'", "'{ \"p\": \"0000000000001234\" }'",
          "'{ \"o\": null }'", "'{ \"r\": -2.500000 }'"}},
        {"hidden properties are left out",
         SetLocal("o", NewObj({Str("a"), Num(1)})) +
             Method(Global("Object"), "defineProperty", {Local("o"), Str("h"), NewObj({Str("value"), Num(2)})}) +
             "    popz.v\n" + Rec(Stringify({Local("o")})),
         {"'{ \"a\": 1.000000 }'"}},
        {"a value that is no object",
         Rec(Stringify({Num(5)})) + Rec(Stringify({Str("x")})) + Rec(Stringify({})),
         {"'5.000000'", "'\"x\"'", "undefined"}},
    });
}

// The members come in the object's property order; each is written once.
TEST_F(JsonTest, StringifySeveralMembers) {
    RunProgram(Rec(Stringify({NewObj({Str("a"), Num(1), Str("b"), Num(2), Str("c"), Num(3)})})));
    ASSERT_EQ(Log().size(), 1u);
    const std::string text = Log()[0];
    // Order is left open here. The text must have the length of the expected one and start the
    // same way, and each member must occur exactly once, so a lost, doubled or wrongly formatted
    // member still fails.
    EXPECT_EQ(text.size(), std::string("'{ \"a\": 1.000000, \"b\": 2.000000, \"c\": 3.000000 }'").size()) << text;
    EXPECT_EQ(text.rfind("'{ \"", 0), 0u) << text;
    for (const char* member : {"\"a\": 1.000000", "\"b\": 2.000000", "\"c\": 3.000000"}) {
        const size_t at = text.find(member);
        EXPECT_NE(at, std::string::npos) << member;
        // Searching from one past the first hit finds a second copy. If the member was missing, at
        // is npos and at + 1 wraps to 0, so this search covers the whole text again and adds no
        // second failure.
        EXPECT_EQ(text.find(member, at + 1), std::string::npos) << member;
    }
}

TEST_F(JsonTest, Parse) {
    // One member of each JSON kind, seven in all, which is the count that Keys must give below.
    const std::string all = "{\"a\":1,\"b\":true,\"c\":false,\"s\":\"hi\",\"n\":null,\"arr\":[1,2],\"o\":{\"x\":2.5}}";
    // Kinds the runtime does not carry over become numbers: true is 1, and false, null and arrays
    // are 0. Only objects stay objects. 9007199254740993 is 2^53 + 1, which a double cannot hold,
    // so it reads as 9007199254740992. Error positions count from 0: in {"a":1} followed by a
    // space and x, the x is at 8. A text that merely ends too early gets the other message,
    // without a position. A missing argument is read as the word undefined, whose u fails at 0.
    RunCases({
        {"members convert as their kinds",
         SetLocal("o", Parse(all)) + Rec(Get(Local("o"), "a")) + Rec(Get(Local("o"), "b")) + Rec(Get(Local("o"), "c")) +
             Rec(Get(Local("o"), "s")) + Rec(Get(Local("o"), "n")) + Rec(Get(Local("o"), "arr")) +
             Rec(Get(Get(Local("o"), "o"), "x")) + Rec(Keys(Local("o"))) + Rec(Stringify({Get(Local("o"), "o")})),
         {"1", "1", "0", "'hi'", "0", "0", "2.5", "7", "'{ \"x\": 2.500000 }'"}},
        {"members are enumerable, writable and configurable",
         SetLocal("o", Parse("{\"a\":1}")) +
             SetLocal("d", Method(Global("Object"), "getOwnPropertyDescriptor", {Local("o"), Str("a")})) +
             Rec(Get(Local("d"), "enumerable")) + Rec(Get(Local("d"), "writable")) +
             Rec(Get(Local("d"), "configurable")),
         {"true", "true", "true"}},
        {"a large integer", Rec(Get(Parse("{\"big\":9007199254740993}"), "big")), {"9007199254740992"}},
        {"white space around the object", Rec(Keys(Parse("  {\"a\": 1}  \n"))), {"1"}},
        {"a stray character after the object",
         Catching(Rec(Parse("{\"a\":1} x"))),
         {"SyntaxError: JSON.parse - unexpected non-whitespace character at pos 8 of input"}},
        {"a second closing brace",
         Catching(Rec(Parse("{\"a\":1}}"))),
         {"SyntaxError: JSON.parse - unexpected non-whitespace character at pos 7 of input"}},
        {"a bad character inside",
         Catching(Rec(Parse("{x}"))),
         {"SyntaxError: JSON.parse - unexpected non-whitespace character at pos 1 of input"}},
        {"an unfinished text",
         Catching(Rec(Parse("{\"a\":"))) + Catching(Rec(Parse(""))),
         {"SyntaxError: JSON.parse - error parsing input data", "SyntaxError: JSON.parse - error parsing input data"}},
        {"undefined is read as its text",
         Catching(Rec(Method(Global("JSON"), "parse", {}))),
         {"SyntaxError: JSON.parse - unexpected non-whitespace character at pos 0 of input"}},
        {"top-level values convert as members",
         Rec(Parse("5")) + Rec(Parse(" -2.5e1 ")) + Rec(Parse("true")) + Rec(Parse("\"s\"")) + Rec(Parse("null")) +
             Rec(Parse("[1]")),
         {"5", "-25", "1", "'s'", "0", "0"}},
        {"an unfinished literal", Catching(Rec(Parse("nul"))), {"SyntaxError: JSON.parse - error parsing input data"}},
    });
}

}  // namespace
