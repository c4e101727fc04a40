// The Error family, RegExp and the global functions isNaN, isFinite,
// parseInt and parseFloat. Standard answers are duktape's; the runtime's own
// rules (five white-space characters, 32-bit wrap, overflow as NaN) are
// worked out by hand from them.
#include <cmath>
#include <limits>
#include <string>

#include "js_std_cases.h"

namespace {

using namespace jsstd;

// An object of class Error with the given name and message (a script
// cannot change those of a real error: they are read-only).
void ErrorLike(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // With fewer than two arguments the result is left as it came and no object is made.
    if (argc < 2) return;
    QVObjectBase* object = JS_NewPlainObject(&result);
    // The class is what makes Error.prototype.toString accept the object. A plain object without
    // it is refused with a TypeError, as the last case of the Errors test shows.
    JS_SetInternalString(object, JSI_CLASS, "Error");
    object->AddString("name", jstest::Text(args[0]).c_str(), 0);
    object->AddString("message", jstest::Text(args[1]).c_str(), 0);
}

// Adds the error_like builtin to the shared case fixture. It is registered again for each test,
// after the base SetUp.
class GlobalTest : public CaseTest {
protected:
    void SetUp() override {
        CaseTest::SetUp();
        Builtin_Register("error_like", ErrorLike, 2);
    }
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

std::string ToString(const std::string& object) {
    return Method(object, "toString", {});
}
// @@instanceof@@ takes the constructor first and the value second, the reverse of how a script
// writes it.
std::string InstanceOf(const std::string& constructor, const std::string& value) {
    return Builtin("@@instanceof@@", {Global(constructor), value});
}

TEST_F(GlobalTest, Errors) {
    // Two ways of showing an error meet here. A recorded error object appears as name, colon and
    // message without quotes, so a new Error() logs "Error: ", while the string returned by its
    // toString is logged in quotes as 'Error'. In the chain case a TypeError is an instance of
    // Error and of TypeError but not of RangeError, so the types share a parent and yet stay
    // distinct.
    RunCases({
        {"new Error()",
         SetLocal("e", New(Global("Error"), {})) + Rec(Local("e")) + Rec(ToString(Local("e"))),
         {"Error: ", "'Error'"}},
        {"a message", Rec(ToString(New(Global("RangeError"), {Str("bad")}))), {"'RangeError: bad'"}},
        {"called without new", Rec(Call(Global("TypeError"), {Str("t")})), {"TypeError: t"}},
        {"an empty name gives the message alone, an empty message the name",
         Rec(Method(Get(Get(Global("Error"), "prototype"), "toString"), "call",
                    {Builtin("error_like", {Str(""), Str("m")})})) +
             Rec(Method(Get(Get(Global("Error"), "prototype"), "toString"), "call",
                        {Builtin("error_like", {Str("N"), Str("")})})) +
             Rec(Method(Get(Get(Global("Error"), "prototype"), "toString"), "call",
                        {Builtin("error_like", {Str(""), Str("")})})),
         {"'m'", "'N'", "''"}},
        {"each type and its chain",
         Rec(InstanceOf("Error", New(Global("TypeError"), {}))) +
             Rec(InstanceOf("TypeError", New(Global("TypeError"), {}))) +
             Rec(InstanceOf("RangeError", New(Global("TypeError"), {}))) +
             Rec(InstanceOf("Error", New(Global("URIError"), {}))) +
             Rec(InstanceOf("Object", New(Global("EvalError"), {}))) +
             Rec(ToString(New(Global("SyntaxError"), {Str("s")}))) + Rec(ToString(New(Global("ReferenceError"), {}))),
         {"true", "true", "false", "true", "true", "'SyntaxError: s'", "'ReferenceError'"}},
        {"the prototypes",
         Rec(ToString(Get(Global("Error"), "prototype"))) + Rec(ToString(Get(Global("EvalError"), "prototype"))) +
             Rec(Get(Get(Global("URIError"), "prototype"), "message")),
         {"'Error'", "'EvalError'", "''"}},
        {"toString of an object that is no error",
         Catching(Rec(Method(Get(Get(Global("Error"), "prototype"), "toString"), "call", {NewObj({})}))),
         {"TypeError: NoMessage"}},
    });
}

// Runs body under a catch handler that keeps the thrown value in local e.
std::string CatchInto(const std::string& body) {
    // The counter gives each use its own pair of labels; two handlers in one program would
    // otherwise define the same names.
    static int labels = 0;
    const std::string n = std::to_string(++labels);
    // The handler address is pushed last and so becomes the first argument of @@try_hook@@. If
    // body finishes, the hook is removed and the code jumps past the handler, leaving local e
    // untouched. If it throws, execution goes on at the into label, where the hook is removed, the
    // catch is finished and the thrown value left on the stack is popped into e. Body must leave
    // the stack as it found it.
    return "    push.i -1\n    conv.i.v\n    push.i @into" + n +
           "\n    conv.i.v\n    call.i @@try_hook@@, 2\n"
           "    popz.v\n" +
           body + "    call.i @@try_unhook@@, 0\n    popz.v\n    b after" + n + "\ninto" + n +
           ":\n    call.i @@try_unhook@@, 0\n    popz.v\n    call.i @@finish_catch@@, 0\n    popz.v\n"
           "    pop.v.v local.e\nafter" +
           n + ":\n";
}

TEST_F(GlobalTest, ThrownErrorsAreTheirTypes) {
    // Each row causes an error inside the runtime, not by a script's throw: construction of
    // something unimplemented, construction of a plain object, a JSON text that breaks off, and a
    // date out of range. The type column names the constructor whose instance the caught value
    // must be.
    const struct {
        const char* name;
        std::string body;
        const char* type;
        const char* text;
    } cases[] = {
        {"new RegExp", New(Global("RegExp"), {}), "ReferenceError", "'ReferenceError: unimplemented function'"},
        {"new of a plain object", Builtin("@@new@@", {NewObj({})}), "TypeError",
         "'TypeError: Trying to construct something that isn't a function'"},
        {"JSON.parse", Method(Global("JSON"), "parse", {Str("{")}), "SyntaxError",
         "'SyntaxError: JSON.parse - error parsing input data'"},
        {"toISOString of NaN", Method(New(Global("Date"), {Num(1e300), Num(0)}), "toISOString", {}), "RangeError",
         "'RangeError: NoMessage'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The extra popz.v drops the value that c.body would leave if it did not throw, so that
        // both paths reach the end with the same stack. The instance checks then ask for the exact
        // type, for Error as the common parent, and for URIError as a type it must not be.
        RunProgram(CatchInto(c.body + "    popz.v\n") + Rec(InstanceOf(c.type, Local("e"))) +
                   Rec(InstanceOf("Error", Local("e"))) + Rec(InstanceOf("URIError", Local("e"))) +
                   Rec(ToString(Local("e"))));
        EXPECT_EQ(Log(), (std::vector<std::string>{"true", "true", "false", c.text}));
    }
}

TEST_F(GlobalTest, RegExpOnlyThrows) {
    const std::string unimplemented = "ReferenceError: unimplemented function";
    // The constructor, the methods and encodeURIComponent exist and can be looked up, so typeof of
    // exec gives 'function'. Calling one raises the same ReferenceError each time, which lets a
    // script test for the name without failing.
    RunCases({
        {"new RegExp()", Catching(Rec(New(Global("RegExp"), {Str("a")}))), {unimplemented}},
        {"RegExp()", Catching(Rec(Call(Global("RegExp"), {}))), {unimplemented}},
        {"test", Catching(Rec(Method(Get(Global("RegExp"), "prototype"), "test", {Str("a")}))), {unimplemented}},
        {"the names exist",
         Rec(Builtin("@@typeof@@", {Get(Get(Global("RegExp"), "prototype"), "exec")})) +
             Rec(Method(Get(Get(Global("Object"), "prototype"), "toString"), "call",
                        {Get(Global("RegExp"), "prototype")})),
         {"'function'", "'[object RegExp]'"}},
        {"URI coding", Catching(Rec(Call(Global("encodeURIComponent"), {Str("a b")}))), {unimplemented}},
    });
}

std::string ParseInt(const std::vector<std::string>& args) {
    return Call(Global("parseInt"), args);
}
std::string ParseFloat(const std::vector<std::string>& args) {
    return Call(Global("parseFloat"), args);
}

TEST_F(GlobalTest, ParseInt) {
    // Without a radix, or with 16, a leading 0x is skipped; with radix 10 "0x10" stops at the x
    // and gives 0. A radix of 0 or undefined means the default, and 2.9 is cut to 2. Results wrap
    // to 32 bits: 4294967297 is 2^32 + 1 and gives 1, and 99999999999 less 23 times 2^32 is
    // 1215752191. The vertical tab and the no-break space are not skipped as white space. The
    // latter's literal is split in two because a hex escape would swallow the digits after it.
    const struct {
        std::vector<std::string> args;
        const char* expected;
    } cases[] = {
        {{Str("0x1A")}, "26"},
        {{Str("0x1A"), Num(16)}, "26"},
        {{Str("1A"), Num(16)}, "26"},
        {{Str("  -12abc")}, "-12"},
        {{Str("12"), Num(37)}, "NaN"},
        {{Str("12"), Num(1)}, "NaN"},
        {{Str("z"), Num(36)}, "35"},
        {{Str("Z"), Num(36)}, "35"},
        {{Str("0x"), Num(16)}, "NaN"},
        {{Str("ff"), Num(0)}, "NaN"},
        {{Str("+7")}, "7"},
        {{Str("10"), Num(2.9)}, "2"},
        {{Num(15.99)}, "15"},
        {{Str("4294967297")}, "1"},
        {{Str("2147483648")}, "-2147483648"},
        {{Str("-2147483648")}, "-2147483648"},
        {{Str("99999999999")}, "1215752191"},
        {{Str("-0")}, "0"},
        {{Str("\t\n\f\r 9")}, "9"},
        {{Str("\v12")}, "NaN"},
        {{Str("\xc2\xa0"
              "12")},
         "NaN"},
        {{Str("")}, "NaN"},
        {{}, "NaN"},
        {{Str("12"), Builtin("undefined_value", {})}, "12"},
        {{Str("0x10"), Num(10)}, "0"},
    };
    // Each row is loaded as a program of its own, so no state passes from one to the next. The
    // failure message shows the first argument's program text, with a guard for the row that has
    // no arguments.
    for (const auto& c : cases) {
        RunProgram(Rec(ParseInt(c.args)));
        EXPECT_EQ(Log(), std::vector<std::string>{c.expected}) << c.args.size() << (c.args.empty() ? "" : c.args[0]);
    }
}

TEST_F(GlobalTest, ParseFloat) {
    // The longest numeric prefix counts: "  -.5e1x" is -5, and "1e" is 1 because an exponent
    // without digits is left out. Overflow gives NaN, not infinity, while underflow gives 0; an
    // infinite result comes only from the word Infinity, spelled with that capital. Unlike
    // parseInt, "-0" keeps its sign, and "0x10" stops after the 0.
    const struct {
        std::vector<std::string> args;
        const char* expected;
    } cases[] = {
        {{Str("3.25abc")}, "3.25"},
        {{Str("  -.5e1x")}, "-5"},
        {{Str("1e400")}, "NaN"},
        {{Str("-1e400")}, "NaN"},
        {{Str("1e-400")}, "0"},
        {{Str("abc")}, "NaN"},
        {{Str("Infinityx")}, "inf"},
        {{Str("-Infinity")}, "-inf"},
        {{Str("infinity")}, "NaN"},
        {{Str("0x10")}, "0"},
        {{Str("1e")}, "1"},
        {{Str(".e1")}, "NaN"},
        {{Str("\xc2\xa0"
              "1")},
         "NaN"},
        {{Str("-0")}, "-0"},
        {{Str("5e-324")}, "4.9406564584124654e-324"},
        {{Str("+.5")}, "0.5"},
        {{Str("1.7976931348623157e308")}, "1.7976931348623157e+308"},
        {{Num(0.1)}, "0.10000000000000001"},
        {{}, "NaN"},
    };
    for (const auto& c : cases) {
        RunProgram(Rec(ParseFloat(c.args)));
        EXPECT_EQ(Log(), std::vector<std::string>{c.expected}) << (c.args.empty() ? "" : c.args[0]);
    }
}

TEST_F(GlobalTest, IsNaNAndIsFinite) {
    // This is the text that pushes the function, used again in each call below.
    const std::string isNaN = Global("isNaN");
    const std::string isFinite = Global("isFinite");
    // Both functions convert their argument to a number first. A missing argument is undefined and
    // becomes NaN, null becomes 0, and the strings "12" and "1e3" count as the numbers they spell.
    // So isNaN of "abc" is true although a string is not itself NaN.
    RunCases({
        {"isNaN",
         Rec(Call(isNaN, {Str("abc")})) + Rec(Call(isNaN, {})) + Rec(Call(isNaN, {Str("12")})) +
             Rec(Call(isNaN, {Num(kNaN)})) + Rec(Call(isNaN, {Builtin("null_value", {})})),
         {"true", "true", "false", "true", "false"}},
        {"isFinite",
         Rec(Call(isFinite, {Num(kInf)})) + Rec(Call(isFinite, {})) + Rec(Call(isFinite, {Str("1e3")})) +
             Rec(Call(isFinite, {Num(-kInf)})) + Rec(Call(isFinite, {Num(0)})),
         {"false", "false", "true", "false", "true"}},
    });
}

}  // namespace
