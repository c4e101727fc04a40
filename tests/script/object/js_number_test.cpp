// Math, Boolean and Number through the interpreter: each case is an
// assembler program whose record calls are compared with the expected
// lines. Numbers are shown with 17 significant digits ("-0", "NaN",
// "Infinity" spelled out); thrown errors are caught and shown as
// "Name: message". Expected numbers and texts come from Python (math, the
// C library's "%.*f", "%.*e" and "%.*g" with the exponent widened to three
// digits, and the radix algorithm run on Python's own doubles) and, for
// standard ES5 results, from duk.
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "core/c_rand.h"
#include "js_fixture.h"
#include "script/builtin_registry.h"
#include "script/object/js_value_util.h"

namespace {

using jstest::JSTest;
using jstest::Text;

// One line per record call, in the order of execution. It is shared by the whole file, so each run
// clears it first; a test that runs a program without RunCase has to do that itself.
std::vector<std::string> g_log;

// Seventeen significant digits tell any two different doubles apart, so comparing these texts
// compares values exactly; 0.1 shows as 0.10000000000000001.
std::string Number(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    // -0 equals 0 under ==, so only the sign bit can tell them apart.
    if (d == 0.0 && std::signbit(d)) return "-0";
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", d);
    return text;
}

// Strings are put in quotes, so the text 'NaN' and the number NaN give different lines. The three
// numeric kinds are shown alike, which means an expected "3" does not say whether the runtime
// returned a real or an integer.
std::string Describe(const RValue& v) {
    switch (v.Kind()) {
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64:
            return Number(jsutil::NumberOf(v));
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
            // Both start as unset, so an object that lacks one of the two properties simply fails
            // the string test below and is shown as "object". They are released on either path.
            RValue name = jsutil::Unset(), message = jsutil::Unset();
            JS_GetValue(v.pObj, &name, "name");
            JS_GetValue(v.pObj, &message, "message");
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

// Registered with an argument count of -1, so it takes any number of values and joins them with
// commas into one line. It returns undefined, which the calling program has to pop.
void Record(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    std::string line;
    for (int i = 0; i < argc; ++i)
        line += (i > 0 ? "," : "") + Describe(args[i]);
    g_log.push_back(line);
    jsutil::MakeUndefined(&result);
}

void UndefinedValue(RValue& result, CInstance*, CInstance*, int, RValue*) {
    jsutil::MakeUndefined(&result);
}

// Assembler text builders.
std::string Str(const std::string& s) {
    // The text goes between the quotes unescaped, so pass strings without quotes or line breaks of
    // their own.
    return "    push.s \"" + s + "\"\n    conv.s.v\n";
}
std::string Int(int n) {
    return "    push.e " + std::to_string(n) + "\n    conv.i.v\n";
}
// Takes the number as text, which allows literals an int or a C++ constant could not pass on
// plainly, such as "nan", "-inf" and "-0".
std::string D(const std::string& x) {
    return "    push.d " + x + "\n    conv.d.v\n";
}
const std::string kTrue = "    push.b true\n    conv.b.v\n";
const std::string kFalse = "    push.b false\n    conv.b.v\n";
const std::string G = "    call.i @@GlobalScope@@, 0\n";
// The object's code runs first and leaves the object on the stack; the -9 form then reads the
// member from it and puts the value there instead.
std::string Get(const std::string& object, const std::string& name) {
    return object + "    push.v -9." + name + "\n";
}
std::string Local(const std::string& name) {
    return "    push.v local." + name + "\n";
}
std::string SetLocal(const std::string& name, const std::string& value) {
    return value + "    pop.v.v local." + name + "\n";
}
// Arguments are pushed last first, so that the first one ends up on top where the call expects it.
// The count in the call must match, which is why it is taken from the vector.
std::string Builtin(const std::string& name, const std::vector<std::string>& args) {
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        text += *it;
    return text + "    call.i " + name + ", " + std::to_string(args.size()) + "\n";
}
// this.name(args) with this given by an expression (evaluated twice).
std::string Method(const std::string& self, const std::string& name, const std::vector<std::string>& args) {
    // The stack is built as arguments, this, then function. The function is read from a second
    // evaluation of self, so with New(...) as self two objects are created: the first becomes this
    // and the second only supplies the method.
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        text += *it;
    return text + self + Get(self, name) + "    call.v " + std::to_string(args.size()) + "\n";
}
std::string Math(const std::string& name, const std::vector<std::string>& args) {
    return Method(Get(G, "Math"), name, args);
}
std::string New(const std::string& constructor, const std::vector<std::string>& args) {
    // The constructor travels as the first argument of @@new@@, with the script's own arguments
    // after it. New("Number", {D("-2.5")}) is therefore a call with two arguments.
    std::vector<std::string> all{Get(G, constructor)};
    all.insert(all.end(), args.begin(), args.end());
    return Builtin("@@new@@", all);
}
std::string Prototype(const std::string& constructor) {
    return Get(Get(G, constructor), "prototype");
}
// Constructor.prototype.name.call(thisValue, args...).
std::string CallOn(const std::string& constructor, const std::string& name, const std::vector<std::string>& args) {
    // The function is itself the object whose call member is used, so the first of args becomes
    // its this and the rest its arguments. This reaches built-in methods with a this they would
    // refuse or convert.
    return Method(Get(Prototype(constructor), name), "call", args);
}
std::string Typeof(const std::string& value) {
    return Builtin("@@typeof@@", {value});
}
// Leaves the stack as it was: record takes the value and popz.v drops the undefined it returns.
// That is what makes the strings of several Rec calls safe to join with +.
std::string Rec(const std::string& value) {
    return value + "    call.i record, 1\n    popz.v\n";
}
// Runs body under a catch handler; a thrown value is recorded.
std::string Catching(const std::string& body) {
    // Numbered labels let one program hold several handlers, as the cases that join two or more
    // Catching texts need.
    static int labels = 0;
    const std::string n = std::to_string(++labels);
    // When body does not throw, the hook is removed and the branch skips the handler, so nothing
    // extra is logged and a missing error shows up as a missing line. When it throws, the handler
    // removes the hook, finishes the catch and records the value left on the stack, which Describe
    // shows as name and message.
    return "    push.i -1\n    conv.i.v\n    push.i @caught" + n +
           "\n    conv.i.v\n    call.i @@try_hook@@, 2\n    popz.v\n" + body +
           "    call.i @@try_unhook@@, 0\n    popz.v\n    b done" + n + "\ncaught" + n +
           ":\n    call.i @@try_unhook@@, 0\n"
           "    popz.v\n    call.i @@finish_catch@@, 0\n    popz.v\n    call.i record, 1\n    popz.v\ndone" +
           n + ":\n";
}
// An object with no valueOf and no toString: ToPrimitive fails on it.
std::string Bare() {
    // Object.create(null) gives an object without a prototype, so there is no inherited conversion
    // to fall back on.
    return Method(Get(G, "Object"), "create", {Builtin("null_value", {})});
}

void NullValue(RValue& result, CInstance*, CInstance*, int, RValue*) {
    jsutil::Reset(&result, VALUE_NULL);
}

// The body must leave the stack balanced, and expected holds one line for each record call it
// makes, in order.
struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> expected;
};

// Runs assembler programs against the standard objects and compares what they record. RunCase
// loads a fresh program for each case; the static helpers at the end let the later tests inspect
// the built-in objects directly from C++.
class NumberTest : public JSTest {
protected:
    void SetUp() override {
        // Must run before the base SetUp, for the same reason as the base's own warming: nodes
        // first made during a test would count as its memory.
        WarmNodes();
        JSTest::SetUp();
        g_log.clear();
        // The support functions and the test builtins are registered before a program that names
        // them is loaded. The test builtins serve to log values and to push null and undefined.
        JS_RegisterSupportFunctions();
        Builtin_Register("record", Record, -1);
        Builtin_Register("null_value", NullValue, 0);
        Builtin_Register("undefined_value", UndefinedValue, 0);
    }

    // The standard objects take many named-list nodes; the spare nodes stay
    // for the run, so they are made before the first count.
    static void WarmNodes() {
        static bool warmed = false;
        if (warmed) return;
        warmed = true;
        std::vector<QVObjectBase*> objects;
        // 1500 objects with 64 properties each hold 96000 nodes at the same moment. They have to
        // be alive together, as nodes freed in between would be handed out again and the spare
        // list would stay short.
        for (int i = 0; i < 1500; ++i) {
            objects.push_back(QVObjectBase_Alloc(0, VALUE_UNSET));
            for (int j = 0; j < 64; ++j)
                objects.back()->AddReal(("p" + std::to_string(j)).c_str(), 1, 7);
        }
        for (QVObjectBase* object : objects)
            QVObjectBase_Free(object);
        QVObjectBase_FreePool();
    }

    // Wraps body as the code entry main and ends it by returning 0, so the body need not return
    // anything itself. The result is false when the text does not assemble, and callers must not
    // run anything then.
    bool LoadStandard(const std::string& body) {
        // A function's "prototype" is slot 0, the first instance variable.
        if (!Load(".instance prototype pad1\n.code main\n" + body + "    push.e 0\n    conv.i.v\n    ret.v\n"))
            return false;
        // Comes after Load because the program brings a new global object, and the standard
        // objects have to be built on that one.
        JS_InitBuiltins();
        return true;
    }

    // Clears what the previous case could have left: the log, the collected messages and the
    // exception state. A failed ASSERT_TRUE here returns from this function only, so RunCases
    // still goes on to the cases after it.
    void RunCase(const Case& c) {
        SCOPED_TRACE(c.name);
        g_log.clear();
        errors_.log().messages.clear();
        JS_ResetExceptionState();
        ASSERT_TRUE(LoadStandard(c.body));
        RValue result = Run("main");
        RValue_Release(&result);
        EXPECT_EQ(g_log, c.expected);
        // A case also fails if the engine reported an error that the script did not catch. The
        // streamed front() is evaluated only when the check fails, that is, when the list has an
        // element.
        EXPECT_TRUE(errors_.log().messages.empty()) << errors_.log().messages.front();
    }

    void RunCases(const std::vector<Case>& cases) {
        for (const Case& c : cases)
            RunCase(c);
    }

    // The own property's flags, or -1 when absent.
    static int FlagsOf(QVObjectBase* object, const char* name) {
        // Starting from unset separates "absent" (-1) from "present with no flags" (0), which the
        // attribute tests rely on. Only the low three bits are kept.
        RValue own = jsutil::Unset();
        JS_GetOwnProperty(object, &own, name);
        int flags = jsutil::IsUnset(own) ? -1 : static_cast<int>(own.flags & 7u);
        RValue_Release(&own);
        return flags;
    }
    static QVObjectBase* OwnObject(QVObjectBase* object, const char* name) {
        // The pointer is borrowed. The reference in own is given back before returning, so the
        // result stays valid only as long as the object still holds the property. A missing
        // property and one that is not an object both give nullptr.
        RValue own = jsutil::Unset();
        JS_GetOwnProperty(object, &own, name);
        QVObjectBase* found = own.Kind() == VALUE_OBJECT ? own.pObj : nullptr;
        RValue_Release(&own);
        return found;
    }
    static double OwnNumber(QVObjectBase* object, const char* name) {
        RValue own = jsutil::Unset();
        JS_GetOwnProperty(object, &own, name);
        // -12345 stands for "no number here". No test expects that value, so a missing property
        // cannot pass by accident.
        double number = jsutil::IsNumberKind(own.Kind()) ? jsutil::NumberOf(own) : -12345.0;
        RValue_Release(&own);
        return number;
    }
};

TEST_F(NumberTest, MathConstantsAndFunctionsByPython) {
    // The results keep signed zero: ceil of -0.5 is -0, and atan2 of -0 and -1 is minus pi, where
    // +0 would give plus pi. A missing argument is undefined and becomes NaN, whereas null becomes
    // 0. A Number object gives its primitive. An object that has no primitive raises TypeError,
    // also when it is only the second argument, as in max and pow.
    RunCases({
        {"constants",
         Rec(Get(Get(G, "Math"), "E")) + Rec(Get(Get(G, "Math"), "LN10")) + Rec(Get(Get(G, "Math"), "LN2")) +
             Rec(Get(Get(G, "Math"), "LOG2E")) + Rec(Get(Get(G, "Math"), "LOG10E")) + Rec(Get(Get(G, "Math"), "PI")) +
             Rec(Get(Get(G, "Math"), "SQRT1_2")) + Rec(Get(Get(G, "Math"), "SQRT2")) +
             Rec(CallOn("Object", "toString", {Get(G, "Math")})),
         {"2.7182818284590451", "2.3025850929940459", "0.69314718055994529", "1.4426950408889634",
          "0.43429448190325182", "3.1415926535897931", "0.70710678118654757", "1.4142135623730951", "'[object Math]'"}},
        {"one-argument functions",
         Rec(Math("acos", {D("0.5")})) + Rec(Math("asin", {D("0.5")})) + Rec(Math("atan", {Int(1)})) +
             Rec(Math("ceil", {D("-1.5")})) + Rec(Math("ceil", {D("-0.5")})) + Rec(Math("cos", {Int(1)})) +
             Rec(Math("exp", {Int(1)})) + Rec(Math("floor", {D("-1.5")})) + Rec(Math("log", {Int(10)})) +
             Rec(Math("sin", {Int(1)})) + Rec(Math("tan", {Int(1)})) + Rec(Math("abs", {D("-inf")})) +
             Rec(Math("sqrt", {Int(-1)})) + Rec(Math("sqrt", {Int(2)})) + Rec(Math("log", {Int(0)})),
         {"1.0471975511965979", "0.52359877559829893", "0.78539816339744828", "-1", "-0", "0.54030230586813977",
          "2.7182818284590451", "-2", "2.3025850929940459", "0.8414709848078965", "1.5574077246549023", "Infinity",
          "NaN", "1.4142135623730951", "-Infinity"}},
        {"atan2",
         Rec(Math("atan2", {Int(1), Int(1)})) + Rec(Math("atan2", {D("-0"), Int(-1)})) + Rec(Math("atan2", {Int(1)})) +
             Rec(Math("atan2", {})),
         {"0.78539816339744828", "-3.1415926535897931", "NaN", "NaN"}},
        {"arguments convert through ToNumber",
         Rec(Math("abs", {Str("-3")})) + Rec(Math("floor", {kTrue})) + Rec(Math("abs", {Builtin("null_value", {})})) +
             Rec(Math("abs", {Builtin("undefined_value", {})})) + Rec(Math("abs", {})) +
             Rec(Math("abs", {New("Number", {D("-2.5")})})) + Rec(Math("abs", {Str("x")})),
         {"3", "1", "0", "NaN", "NaN", "2.5", "NaN"}},
        {"an argument without a primitive is a TypeError",
         Catching(Rec(Math("abs", {Bare()}))) + Catching(Rec(Math("max", {Int(1), Bare()}))) +
             Catching(Rec(Math("pow", {Int(2), Bare()}))),
         {"TypeError: NoMessage", "TypeError: NoMessage", "TypeError: NoMessage"}},
    });
}

TEST_F(NumberTest, MathMaxMinPowAndRound) {
    // With no arguments max starts from -Infinity and min from Infinity, and one NaN decides the
    // result wherever it stands. pow differs from C's in giving NaN for 1 to an infinite power.
    // round yields a 32-bit integer: 2.5 goes to the even 2 and 3.5 to 4, -0.4 becomes a plain 0,
    // and what does not fit becomes -2147483648. 2147483647.5 is such a case, since its tie rounds
    // up to 2147483648.
    RunCases({
        // duk: -Infinity Infinity NaN 7 -2 NaN
        {"max and min",
         Rec(Math("max", {})) + Rec(Math("min", {})) + Rec(Math("max", {Int(1), D("nan"), Int(3)})) +
             Rec(Math("max", {Int(3), Str("7"), Int(2)})) + Rec(Math("min", {Int(3), Int(-2), Int(5)})) +
             Rec(Math("min", {D("nan"), Int(-100)})) + Rec(Math("max", {D("-inf")})),
         {"-Infinity", "Infinity", "NaN", "7", "-2", "NaN", "-Infinity"}},
        {"pow's special cases",
         Rec(Math("pow", {Int(-8), D("0.3333333333333333")})) + Rec(Math("pow", {Int(2), D("0.5")})) +
             Rec(Math("pow", {D("nan"), Int(0)})) + Rec(Math("pow", {Int(-2), D("1099511627776")})) +
             Rec(Math("pow", {Int(-2), Int(3)})) + Rec(Math("pow", {D("-inf"), Int(3)})) +
             Rec(Math("pow", {D("-inf"), Int(2)})) + Rec(Math("pow", {D("-inf"), Int(-3)})) +
             Rec(Math("pow", {D("-0"), Int(-3)})) + Rec(Math("pow", {D("-0"), Int(3)})) +
             Rec(Math("pow", {D("-0"), Int(2)})) + Rec(Math("pow", {Int(0), Int(-1)})) +
             Rec(Math("pow", {Int(1), D("inf")})) + Rec(Math("pow", {D("0.5"), D("-inf")})) +
             Rec(Math("pow", {Int(3), D("-inf")})) + Rec(Math("pow", {D("inf"), Int(-1)})) +
             Rec(Math("pow", {Int(2), D("nan")})) + Rec(Math("pow", {Int(2)})) +
             Rec(Math("pow", {D("1.5"), D("2.5")})) + Rec(Math("pow", {Int(10), Int(-2)})),
         {"NaN",
          "1.4142135623730951",
          "1",
          "NaN",
          "-8",
          "-Infinity",
          "Infinity",
          "-0",
          "-Infinity",
          "-0",
          "0",
          "Infinity",
          "NaN",
          "Infinity",
          "0",
          "0",
          "NaN",
          "NaN",
          "2.7556759606310752",
          "0.01"}},
        {"round: ties to even, out of range is INT32_MIN",
         Rec(Math("round", {D("2.5")})) + Rec(Math("round", {D("3.5")})) + Rec(Math("round", {D("-2.5")})) +
             Rec(Math("round", {D("nan")})) + Rec(Math("round", {D("3e9")})) + Rec(Math("round", {D("0.5")})) +
             Rec(Math("round", {D("1.5")})) + Rec(Math("round", {D("-0.4")})) + Rec(Math("round", {D("2.6")})) +
             Rec(Math("round", {D("inf")})) + Rec(Math("round", {D("-2147483648.4")})) +
             Rec(Math("round", {D("2147483647.5")})) + Rec(Math("round", {})),
         {"2", "4", "-2", "-2147483648", "-2147483648", "0", "2", "0", "3", "-2147483648", "-2147483648", "-2147483648",
          "-2147483648"}},
    });
}

TEST_F(NumberTest, MathRandomDrawsFromTheCGenerator) {
    // Seeds found by Python for a first draw of 32767 and of 0.
    const struct {
        // Math.random is one draw divided by 32767, so both ends can occur: a draw of 0 gives 0
        // and a draw of 32767 gives exactly 1. The first seed draws 15734, and 15734 / 32767 is
        // the 0.4801... expected here.
        uint32_t seed;
        const char* expected;
    } cases[] = {
        {2101988, "0.48017822809533983"},
        {30091, "1"},
        {20057, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seed);
        g_log.clear();
        JS_ResetExceptionState();
        ASSERT_TRUE(LoadStandard(Rec(Math("random", {}))));
        // The seed is set between loading and running, so that nothing done while loading can use
        // up or reset the first draw.
        CRand_Seed(c.seed);
        RValue result = Run("main");
        RValue_Release(&result);
        EXPECT_EQ(g_log, std::vector<std::string>{c.expected});
    }
    // The sequence after that seed, also from Python.
    CRand_Seed(2101988);
    // Checks the generator alone, without the interpreter. If this fails together with the cases
    // above, the generator is at fault; if only those fail, look at the scaling in Math.random.
    // The first number is the draw behind the first case.
    const int sequence[] = {15734, 17252, 2291, 16046, 9465};
    for (int value : sequence)
        EXPECT_EQ(CRand_Next(), value);
}

TEST_F(NumberTest, BooleanObjects) {
    // Called plainly, Boolean returns a primitive; with new it returns an object, and any object
    // counts as true, even one that has no primitive. In the slot 0 case t.prototype.constructor
    // leads back to t itself, so its valueOf gives true, the truth of the 7 it was made from.
    // toString and valueOf accept Boolean objects and primitive booleans; the number 1 is refused
    // like any other object.
    RunCases({
        // duk: false true false true false object
        {"Boolean as a call",
         Rec(Method(G, "Boolean", {})) + Rec(Method(G, "Boolean", {Str("a")})) + Rec(Method(G, "Boolean", {Int(0)})) +
             Rec(Method(G, "Boolean", {Builtin("null_value", {})})) + Rec(Method(G, "Boolean", {D("nan")})) +
             Rec(Method(G, "Boolean", {Bare()})) + Rec(Method(G, "Boolean", {Str("")})),
         {"false", "true", "false", "false", "false", "true", "false"}},
        {"new Boolean",
         SetLocal("f", New("Boolean", {kFalse})) + Rec(Typeof(Local("f"))) + Rec(Method(Local("f"), "valueOf", {})) +
             Rec(Method(Local("f"), "toString", {})) + Rec(Method(New("Boolean", {Str("x")}), "toString", {})) +
             Rec(Method(New("Boolean", {}), "valueOf", {})) +
             Rec(Builtin("@@instanceof@@", {Get(G, "Boolean"), Local("f")})) +
             Rec(Typeof(Get(Method(Get(G, "Object"), "getPrototypeOf", {Local("f")}), "toString"))),
         {"'object'", "false", "'false'", "'true'", "false", "true", "'function'"}},
        {"a new Boolean's slot 0 names it as constructor",
         SetLocal("t", New("Boolean", {Int(7)})) +
             Rec(Method(Get(Get(Local("t"), "prototype"), "constructor"), "valueOf", {})),
         {"true"}},
        {"primitive booleans are wrapped for their methods",
         Rec(Method(kTrue, "toString", {})) + Rec(Method(kFalse, "valueOf", {})) +
             Rec(CallOn("Object", "toString", {kTrue})),
         {"'true'", "false", "'[object Boolean]'"}},
        {"Boolean.prototype is a false Boolean",
         Rec(Method(Prototype("Boolean"), "toString", {})) + Rec(Method(Prototype("Boolean"), "valueOf", {})) +
             Rec(Method(Get(Prototype("Boolean"), "constructor"), "call", {Builtin("null_value", {}), Int(1)})),
         {"'false'", "false", "true"}},
        {"toString and valueOf refuse other objects",
         Catching(Rec(CallOn("Boolean", "toString", {Builtin("@@NewObject@@", {})}))) +
             Catching(Rec(CallOn("Boolean", "valueOf", {Builtin("@@NewObject@@", {})}))) +
             Catching(Rec(CallOn("Boolean", "toString", {Int(1)}))),
         {"TypeError: Boolean.toString : object is not a Boolean",
          "TypeError: Boolean.valueOf : object is not a Boolean",
          "TypeError: Boolean.toString : object is not a Boolean"}},
    });
}

TEST_F(NumberTest, NumberConstructorAndConstants) {
    // Number counts its arguments: Number() is 0, but Number(undefined) is NaN. A string must be a
    // number as a whole, apart from white space around it, so "12abc" is NaN where parseInt would
    // stop after 12. Number as an object inherits from Object.prototype, so it has hasOwnProperty
    // but no call, while Boolean does have call.
    RunCases({
        // duk: 0 31 12 NaN 1 0 NaN
        {"Number as a call",
         Rec(Method(G, "Number", {})) + Rec(Method(G, "Number", {Str("0x1F")})) +
             Rec(Method(G, "Number", {Str(" 12 ")})) + Rec(Method(G, "Number", {Str("12abc")})) +
             Rec(Method(G, "Number", {kTrue})) + Rec(Method(G, "Number", {Builtin("null_value", {})})) +
             Rec(Method(G, "Number", {Builtin("undefined_value", {})})) +
             Rec(Method(G, "Number", {New("Number", {D("2.5")})})),
         {"0", "31", "12", "NaN", "1", "0", "NaN", "2.5"}},
        {"a value without a number",
         Catching(Rec(Method(G, "Number", {Bare()}))) + Catching(Rec(New("Number", {Bare()}))),
         {"TypeError: Could not convert to a number", "TypeError: Could not convert to a number"}},
        {"new Number",
         SetLocal("n", New("Number", {Str("42")})) + Rec(Typeof(Local("n"))) + Rec(Method(Local("n"), "valueOf", {})) +
             Rec(Method(New("Number", {}), "valueOf", {})) +
             Rec(Builtin("@@instanceof@@", {Get(G, "Number"), Local("n")})) +
             Rec(CallOn("Object", "toString", {Local("n")})) + Rec(CallOn("Object", "toString", {D("1.5")})),
         {"'object'", "42", "0", "true", "'[object Number]'", "'[object Number]'"}},
        // duk: 1.7976931348623157e+308 5e-324
        {"constants",
         Rec(Get(Get(G, "Number"), "MAX_VALUE")) + Rec(Get(Get(G, "Number"), "MIN_VALUE")) +
             Rec(Get(Get(G, "Number"), "NaN")) + Rec(Get(Get(G, "Number"), "NEGATIVE_INFINITY")) +
             Rec(Get(Get(G, "Number"), "POSITIVE_INFINITY")),
         {"1.7976931348623157e+308", "4.9406564584124654e-324", "NaN", "-Infinity", "Infinity"}},
        {"Number's prototype is Object.prototype: no call or apply",
         Rec(Typeof(Get(Get(G, "Number"), "call"))) + Rec(Typeof(Get(Get(G, "Boolean"), "call"))) +
             Rec(Method(Get(G, "Number"), "hasOwnProperty", {Str("MAX_VALUE")})),
         {"'undefined'", "'function'", "true"}},
        {"Number.prototype is +0",
         Rec(Method(Prototype("Number"), "valueOf", {})) + Rec(Method(Prototype("Number"), "toString", {Int(2)})),
         {"0", "'0'"}},
    });
}

TEST_F(NumberTest, ToStringWithRadix) {
    // 5e-324 is 2 to the power -1074, so in binary it is 1073 zeros after the point and then a
    // single 1.
    const std::string tiny = "0." + std::string(1073, '0') + "1";
    // The cap: 0.1 in radix 3 never runs out in doubles; Python gives the
    // same 1,280 characters from its start and its end.
    RunCases({
        // duk: ff -ff.8 0 -0.1 0.i 5350140446150306056
        {"radixes",
         Rec(Method(Int(255), "toString", {Int(16)})) + Rec(Method(D("-255.5"), "toString", {Int(16)})) +
             Rec(Method(Int(0), "toString", {Int(2)})) + Rec(Method(D("-0.5"), "toString", {Int(2)})) +
             Rec(Method(D("0.5"), "toString", {Int(36)})) + Rec(Method(D("9007199254740994"), "toString", {Int(7)})) +
             Rec(Method(D("0.1"), "toString", {Int(2)})) + Rec(Method(D("123.456"), "toString", {Int(8)})) +
             Rec(Method(D("-0"), "toString", {Int(2)})) + Rec(Method(D("1e21"), "toString", {Int(36)})),
         {"'ff'", "'-ff.8'", "'0'", "'-0.1'", "'0.i'", "'5350140446150306056'",
          "'0.0001100110011001100110011001100110011001100110011001101'", "'173.3513615237574734'", "'0'",
          "'5v1j4f4ds7c4ks'"}},
        {"how the radix is read",
         Rec(Method(Int(255), "toString", {})) + Rec(Method(Int(255), "toString", {Int(10)})) +
             Rec(Method(Int(255), "toString", {Builtin("undefined_value", {})})) +
             Rec(Method(Int(255), "toString", {Str("16")})) + Rec(Method(Int(255), "toString", {D("2.9")})) +
             Rec(Method(Int(255), "toString", {Int(16), Int(2)})) + Rec(Method(D("1e21"), "toString", {})),
         {"'255'", "'255'", "'255'", "'ff'", "'11111111'", "'255'", "'1e+21'"}},
        {"non-finite numbers",
         Rec(Method(D("nan"), "toString", {Int(2)})) + Rec(Method(D("inf"), "toString", {Int(2)})) +
             Rec(Method(D("-inf"), "toString", {Int(16)})),
         {"'NaN'", "'Infinity'", "'-Infinity'"}},
        {"radix out of range",
         Catching(Rec(Method(Int(255), "toString", {Int(1)}))) +
             Catching(Rec(Method(Int(255), "toString", {Int(37)}))) +
             Catching(Rec(Method(Int(255), "toString", {D("inf")}))) +
             Catching(Rec(Method(Int(255), "toString", {Int(0)}))),
         {"RangeError: Number.prototype.toString radix must be between 2 and 36 inclusive.",
          "RangeError: Number.prototype.toString radix must be between 2 and 36 inclusive.",
          "RangeError: Number.prototype.toString radix must be between 2 and 36 inclusive.",
          "RangeError: Number.prototype.toString radix must be between 2 and 36 inclusive."}},
        {"not a Number",
         Catching(Rec(CallOn("Number", "toString", {Builtin("@@NewObject@@", {})}))) +
             Catching(Rec(CallOn("Number", "toString", {Prototype("Boolean")}))),
         {"TypeError: Cannot use Number.prototype.toString on an object which is not of type Number.",
          "TypeError: Cannot use Number.prototype.toString on an object which is not of type Number."}},
        {"the smallest subnormal in binary", Rec(Method(D("5e-324"), "toString", {Int(2)})), {"'" + tiny + "'"}},
    });

    // Lengths and ends of the long texts, checked in C++.
    g_log.clear();
    // This part runs outside RunCase because the texts are too long to list whole, so it has to
    // clear the log and the exception state itself.
    JS_ResetExceptionState();
    // The three texts are a fraction that does not end in radix 3, the largest double in binary,
    // and its negative in radix 3.
    ASSERT_TRUE(LoadStandard(Rec(Method(D("0.1"), "toString", {Int(3)})) +
                             Rec(Method(D("1.7976931348623157e308"), "toString", {Int(2)})) +
                             Rec(Method(D("-1.7976931348623157e308"), "toString", {Int(3)}))));
    RValue result = Run("main");
    RValue_Release(&result);
    // Stops here if a line is missing, as the checks below index the log.
    ASSERT_EQ(g_log.size(), 3u);
    // The extra 2 stands for the quotes that Describe puts around a string. The text itself is cut
    // at 1280 characters.
    EXPECT_EQ(g_log[0].size(), 1280u + 2);
    EXPECT_EQ(g_log[0].substr(0, 61), "'0.0022002200220022002200220022002201000021002100001101010002");
    EXPECT_EQ(g_log[0].substr(g_log[0].size() - 21), "02010222020111220011'");
    // The largest double is 2^1024 - 2^971: 53 ones followed by 971 zeros. The expected text
    // starts as 1024 ones and has everything from position 53 on replaced.
    EXPECT_EQ(g_log[1], "'" + std::string(1024, '1').replace(53, 971, std::string(971, '0')) + "'");
    // The largest double has 647 digits in radix 3; with the minus sign that makes 648, plus the
    // two quotes.
    EXPECT_EQ(g_log[2].size(), 648u + 2);
    EXPECT_EQ(g_log[2].substr(0, 6), "'-1002");
}

TEST_F(NumberTest, LocaleStringAndValueOf) {
    // toLocaleString gives the same text as toString without a radix, so there is no grouping of
    // digits, and large values use an exponent. Both methods refuse a this that is not a Number,
    // even a Boolean object, which the printf forms further down do accept.
    RunCases({
        {"toLocaleString and valueOf",
         Rec(Method(D("1234.5"), "toLocaleString", {})) + Rec(Method(D("1e21"), "toLocaleString", {})) +
             Rec(Method(D("-0.5"), "valueOf", {})),
         {"'1234.5'", "'1e+21'", "-0.5"}},
        {"refusals",
         Catching(Rec(CallOn("Number", "toLocaleString", {Builtin("@@NewObject@@", {})}))) +
             Catching(Rec(CallOn("Number", "valueOf", {New("Boolean", {kTrue})}))),
         {"TypeError: NoMessage", "TypeError: NoMessage"}},
    });
}

TEST_F(NumberTest, PrintfForms) {
    // Each method has its own text, so the tables below also show that the error names the method
    // that was called.
    const std::string fixedRange = "RangeError: Number.prototype.toFixed fraction digits should be >= 1 and <= 20";
    const std::string exponentRange =
        "RangeError: Number.prototype.toExponential fraction digits should be >= 1 and <= 20";
    const std::string precisionRange =
        "RangeError: Number.prototype.toPrecision fraction digits should be > 1 and <= 20";
    // Rounding works on the double's exact value: 2.5 is a tie and goes to the even 2, while 1.005
    // and 1.45 lie just below their decimal form and give 1.00 and 1.4. From 1e21 toFixed falls
    // back to the plain number text. The digit count is checked before the value, so NaN with a
    // bad count still raises RangeError. Exponents have at least three digits. toPrecision pads
    // whole numbers with zeros, a minus sign taking one place: 5 gives 5.00 but -5 gives -5.0.
    RunCases({
        {"toFixed: Python's %.*f",
         Rec(Method(D("2.5"), "toFixed", {Int(0)})) + Rec(Method(D("1.005"), "toFixed", {Int(2)})) +
             Rec(Method(D("123.456"), "toFixed", {})) + Rec(Method(D("-1.5"), "toFixed", {Int(0)})) +
             Rec(Method(D("0.000001"), "toFixed", {Int(20)})) + Rec(Method(D("-0"), "toFixed", {Int(2)})) +
             Rec(Method(D("1.45"), "toFixed", {Int(1)})) + Rec(Method(D("1e20"), "toFixed", {Int(20)})) +
             Rec(Method(D("123.456"), "toFixed", {Builtin("undefined_value", {})})),
         {"'2'", "'1.00'", "'123'", "'-2'", "'0.00000100000000000000'", "'-0.00'", "'1.4'",
          "'100000000000000000000.00000000000000000000'", "'123'"}},
        {"toFixed beyond 1e21 and of NaN",
         Rec(Method(D("1e21"), "toFixed", {Int(2)})) + Rec(Method(D("-1e21"), "toFixed", {Int(1)})) +
             Rec(Method(D("nan"), "toFixed", {Int(2)})) + Rec(Method(D("inf"), "toFixed", {})) +
             Rec(Method(D("-inf"), "toFixed", {Int(3)})),
         {"'1e+21'", "'-1e+21'", "'NaN'", "'Infinity'", "'-Infinity'"}},
        {"toFixed's range",
         Catching(Rec(Method(Int(1), "toFixed", {Int(21)}))) + Catching(Rec(Method(Int(1), "toFixed", {Int(-1)}))) +
             Catching(Rec(Method(D("nan"), "toFixed", {D("inf")}))),
         {fixedRange, fixedRange, fixedRange}},
        {"toExponential: Python's %.*e",
         Rec(Method(D("123456"), "toExponential", {})) + Rec(Method(Int(0), "toExponential", {})) +
             Rec(Method(D("1.5"), "toExponential", {Int(0)})) + Rec(Method(D("-1e-7"), "toExponential", {Int(3)})) +
             Rec(Method(D("1e300"), "toExponential", {Int(2)})) + Rec(Method(D("2.5"), "toExponential", {Int(0)})) +
             Rec(Method(D("5e-324"), "toExponential", {Int(20)})) +
             Rec(Method(D("123456"), "toExponential", {Builtin("undefined_value", {})})) +
             Rec(Method(D("nan"), "toExponential", {Int(3)})) + Rec(Method(D("inf"), "toExponential", {})),
         {"'1.23456e+005'", "'0.00000e+000'", "'2e+000'", "'-1.000e-007'", "'1.00e+300'", "'2e+000'",
          "'4.94065645841246544177e-324'", "'1.23456e+005'", "'NaN'", "'inf'"}},
        {"toExponential's range",
         Catching(Rec(Method(Int(1), "toExponential", {Int(21)}))) +
             Catching(Rec(Method(D("nan"), "toExponential", {Int(-1)}))),
         {exponentRange, exponentRange}},
        {"toPrecision: Python's %.*g, widened",
         Rec(Method(Int(5), "toPrecision", {Int(3)})) + Rec(Method(D("1.5"), "toPrecision", {Int(4)})) +
             Rec(Method(D("123456"), "toPrecision", {Int(2)})) + Rec(Method(D("0.000123"), "toPrecision", {Int(2)})) +
             Rec(Method(D("1e-7"), "toPrecision", {Int(3)})) + Rec(Method(Int(100), "toPrecision", {Int(5)})) +
             Rec(Method(Int(-5), "toPrecision", {Int(3)})) + Rec(Method(D("123.456"), "toPrecision", {Int(4)})) +
             Rec(Method(D("1e21"), "toPrecision", {Int(3)})) + Rec(Method(Int(0), "toPrecision", {Int(4)})) +
             Rec(Method(D("1234567"), "toPrecision", {Int(20)})) + Rec(Method(D("inf"), "toPrecision", {Int(3)})),
         {"'5.00'", "'1.5'", "'1.2e+005'", "'0.00012'", "'1e-007'", "'100.00'", "'-5.0'", "'123.5'", "'1e+021'",
          "'0.000'", "'1234567.0000000000000'", "'inf'"}},
        {"toPrecision without a precision",
         Rec(Method(D("0.1"), "toPrecision", {})) + Rec(Method(D("nan"), "toPrecision", {})) +
             Rec(Method(D("1e21"), "toPrecision", {Builtin("undefined_value", {})})),
         {"'0.1'", "'NaN'", "'1e+21'"}},
        {"toPrecision's range",
         Catching(Rec(Method(Int(1), "toPrecision", {Int(0)}))) +
             Catching(Rec(Method(Int(1), "toPrecision", {Int(21)}))) +
             Catching(Rec(Method(D("nan"), "toPrecision", {Int(0)}))) + Rec(Method(D("nan"), "toPrecision", {Int(1)})),
         {precisionRange, precisionRange, precisionRange, "'NaN'"}},
        {"the printf forms read any object's number",
         Rec(CallOn("Number", "toFixed", {New("Boolean", {kTrue}), Int(1)})) +
             Rec(CallOn("Number", "toExponential", {Prototype("Boolean"), Int(1)})) +
             Catching(Rec(CallOn("Number", "toFixed", {Builtin("@@NewObject@@", {}), Int(1)}))) +
             Catching(Rec(CallOn("Number", "toPrecision", {Builtin("@@NewObject@@", {})}))) +
             Catching(Rec(CallOn("Number", "toExponential", {Builtin("@@NewObject@@", {})}))),
         {"'1.0'", "'0.0e+000'", "TypeError: Number.prototype.toFixed : object is not a Number",
          "TypeError: Number.prototype.toPrecision : object is not a Number",
          "TypeError: Number.prototype.toExponential : object is not a Number"}},
    });
}

TEST_F(NumberTest, ObjectsAndAttributesAsBuilt) {
    // The body is empty and main is never run. Loading alone builds the standard objects, which
    // are then examined in place.
    ASSERT_TRUE(LoadStandard(""));
    QVObjectBase* global = Variable_GlobalObject();
    // A flags value of 0 still proves that the property exists, because FlagsOf returns -1 for an
    // absent one. That is why these loops need no separate check for presence.
    for (const char* name : {"Math", "Boolean", "Number"})
        EXPECT_EQ(FlagsOf(global, name), 0) << name;

    QVObjectBase* math = OwnObject(global, "Math");
    // The lines below follow the pointer, so the test has to end here if the object is missing.
    ASSERT_NE(math, nullptr);
    EXPECT_STREQ(JS_ClassOf(math), "Math");
    EXPECT_EQ(JS_PrototypeOf(math), g_JSPrototypes.object);
    for (const char* name : {"E", "LN10", "LN2", "LOG2E", "LOG10E", "PI", "SQRT1_2", "SQRT2"})
        EXPECT_EQ(FlagsOf(math, name), 0) << name;
    // Each Math function reports length 0, also those that use two arguments such as atan2 and
    // pow. None has a construct entry, which sets them apart from constructors.
    for (const char* name : {"abs", "acos", "asin", "atan", "atan2", "ceil", "cos", "exp", "floor", "log", "max", "min",
                             "pow", "random", "round", "sin", "sqrt", "tan"}) {
        EXPECT_EQ(FlagsOf(math, name), 0) << name;
        QVObjectBase* function = OwnObject(math, name);
        ASSERT_NE(function, nullptr) << name;
        EXPECT_EQ(OwnNumber(function, "length"), 0.0) << name;
        EXPECT_EQ(JS_FindInternal(function, JSI_CONSTRUCT), nullptr) << name;
    }

    QVObjectBase* boolean = OwnObject(global, "Boolean");
    ASSERT_NE(boolean, nullptr);
    QVObjectBase* booleanPrototype = g_JSPrototypes.boolean;
    ASSERT_NE(booleanPrototype, nullptr);
    // Slot 0 is where the program's first instance variable, prototype, lives, so this checks the
    // same value a script reads as Boolean.prototype. It must be the very object that the
    // runtime's prototype table holds, not a copy.
    EXPECT_EQ(boolean->m_slots[0].pObj, booleanPrototype);
    EXPECT_EQ(boolean->m_slots[0].flags & 7u, 6u);
    EXPECT_EQ(OwnNumber(boolean, "length"), 0.0);
    EXPECT_EQ(JS_PrototypeOf(boolean), g_JSPrototypes.function);
    EXPECT_EQ(JS_PrototypeOf(booleanPrototype), g_JSPrototypes.object);
    EXPECT_STREQ(JS_ClassOf(booleanPrototype), "Boolean");
    for (const char* name : {"toString", "valueOf", "constructor"})
        EXPECT_EQ(FlagsOf(booleanPrototype, name), 0) << name;
    // The link has to run both ways: the constructor's slot 0 leads to the prototype, and the
    // prototype's constructor leads back.
    EXPECT_EQ(OwnObject(booleanPrototype, "constructor"), boolean);
    // The prototype is itself a Boolean holding false, and the primitive is stored as the real 0
    // and not as a boolean value. Code that reads it must not expect a boolean kind.
    const RValue* falseValue = JS_FindInternal(booleanPrototype, JSI_PRIMITIVE_VALUE);
    ASSERT_NE(falseValue, nullptr);
    EXPECT_EQ(falseValue->Kind(), static_cast<uint32_t>(VALUE_REAL));
    EXPECT_EQ(falseValue->val, 0.0);

    QVObjectBase* number = OwnObject(global, "Number");
    ASSERT_NE(number, nullptr);
    QVObjectBase* numberPrototype = g_JSPrototypes.number;
    ASSERT_NE(numberPrototype, nullptr);
    EXPECT_EQ(number->m_slots[0].pObj, numberPrototype);
    EXPECT_EQ(number->m_slots[0].flags & 7u, 6u);
    // Unlike Boolean, whose prototype is the function prototype, Number hangs directly from the
    // object prototype. This is the reason Number.call is undefined in the constructor test.
    EXPECT_EQ(JS_PrototypeOf(number), g_JSPrototypes.object);
    EXPECT_EQ(OwnNumber(number, "length"), 0.0);
    for (const char* name : {"MAX_VALUE", "MIN_VALUE", "NaN", "NEGATIVE_INFINITY", "POSITIVE_INFINITY"})
        EXPECT_EQ(FlagsOf(number, name), 0) << name;
    EXPECT_EQ(FlagsOf(numberPrototype, "constructor"), 0);
    EXPECT_EQ(OwnObject(numberPrototype, "constructor"), number);
    // Only the three printf forms report length 1. toString reports 0 although it takes a radix.
    const struct {
        const char* name;
        double length;
    } methods[] = {{"toString", 0}, {"toLocaleString", 0}, {"valueOf", 0},
                   {"toFixed", 1},  {"toExponential", 1},  {"toPrecision", 1}};
    for (const auto& m : methods) {
        // Here the methods carry flags 6, whereas those of Boolean.prototype carry 0. A change
        // that treats both prototypes alike would break one of the two checks.
        EXPECT_EQ(FlagsOf(numberPrototype, m.name), 6) << m.name;
        QVObjectBase* function = OwnObject(numberPrototype, m.name);
        ASSERT_NE(function, nullptr) << m.name;
        EXPECT_EQ(OwnNumber(function, "length"), m.length) << m.name;
    }
    const RValue* zero = JS_FindInternal(numberPrototype, JSI_PRIMITIVE_VALUE);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->val, 0.0);
    // The comparison above would accept -0 as well, since the two are equal, so the sign bit is
    // checked on its own.
    EXPECT_FALSE(std::signbit(zero->val));
}

TEST_F(NumberTest, ToObjectWrapsNumbersAndBooleans) {
    // The program is loaded before the table below is filled, because that table copies the
    // prototype pointers which building the standard objects sets.
    ASSERT_TRUE(LoadStandard(""));
    // One value of each kind to be wrapped: a real, a boolean and a 32-bit integer. The last two
    // are first made unset, so that SetBool and Reset start from a valid value.
    RValue values[3];
    RValue_InitReal(&values[0], -0.25);
    values[1] = jsutil::Unset();
    jsutil::SetBool(&values[1], true);
    values[2] = jsutil::Unset();
    jsutil::Reset(&values[2], VALUE_INT32);
    // Reset only sets the kind, so the integer is written into its own field afterwards.
    values[2].v32 = -7;
    const struct {
        const char* className;
        QVObjectBase* prototype;
        double primitive;
    } expected[] = {
        {"Number", g_JSPrototypes.number, -0.25},
        {"Boolean", g_JSPrototypes.boolean, 1.0},
        {"Number", g_JSPrototypes.number, -7.0},
    };
    for (int i = 0; i < 3; ++i) {
        RValue out;
        RValue_InitUndefined(&out);
        // Stops at the first value that is not converted, as the checks below read the object from
        // out.
        ASSERT_EQ(F_JS_ToObject(&out, &values[i]), JS_STATUS_DONE) << i;
        ASSERT_EQ(out.Kind(), static_cast<uint32_t>(VALUE_OBJECT)) << i;
        EXPECT_STREQ(JS_ClassOf(out.pObj), expected[i].className);
        EXPECT_EQ(JS_PrototypeOf(out.pObj), expected[i].prototype);
        const RValue* primitive = JS_FindInternal(out.pObj, JSI_PRIMITIVE_VALUE);
        ASSERT_NE(primitive, nullptr);
        // Whatever kind went in, the wrapper stores a real: true becomes 1.0 and the integer -7
        // becomes -7.0. Integers are thus wrapped as Number objects just like reals.
        EXPECT_EQ(primitive->Kind(), static_cast<uint32_t>(VALUE_REAL));
        EXPECT_EQ(primitive->val, expected[i].primitive);
        // Each pass owns the wrapper it received and gives it back before the next.
        RValue_Release(&out);
    }
}

}  // namespace
