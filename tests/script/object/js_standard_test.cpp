// The standard objects and the support builtins through the interpreter:
// each case is an assembler program whose record calls are compared with
// the expected lines; thrown errors are caught by a catch block and shown
// as "Name: message".
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "js_fixture.h"
#include "script/builtin_registry.h"
#include "script/object/js_value_util.h"

namespace {

using jstest::JSTest;
using jstest::Text;

// Holds one line for each call of the record builtin, in call order. It sits at file scope because
// a builtin's fixed signature has no room for a test pointer. SetUp clears it, and so does RunCase
// before each program, so lines of one case can't leak into the next.
std::vector<std::string> g_log;

// Turns a value into the notation used in the expected lists. Strings get quotes so that text can
// be told from a value: typeof of an unset value records 'undefined' with quotes, while the
// undefined value itself records undefined without them.
std::string Describe(const RValue& v) {
    switch (v.Kind()) {
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64: {
            char text[64];
            // The three number kinds share one format, so an int32 5 and a real 5.0 both show as 5
            // and a case can't tell them apart. %g keeps six significant digits, so larger exact
            // values would be rounded.
            std::snprintf(text, sizeof text, "%g", jsutil::NumberOf(v));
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
            // A boolean is kept in the real field, so a nonzero number there counts as true.
            return v.val != 0.0 ? "true" : "false";
        case VALUE_OBJECT: {
            // An object kind with no object behind it gets its own text, apart from null. This is
            // what getPrototypeOf records for an object made by create(null).
            if (v.pObj == nullptr) return "null object";
            // Reads own properties, so a plain object isn't taken for an error because of
            // something it inherits. Both must be strings to give "Name: message"; otherwise the
            // text is just "object".
            RValue name = jsutil::Unset(), message = jsutil::Unset();
            JS_GetOwnProperty(v.pObj, &name, "name");
            JS_GetOwnProperty(v.pObj, &message, "message");
            std::string text = "object";
            if (name.Kind() == VALUE_STRING && message.Kind() == VALUE_STRING) text = Text(name) + ": " + Text(message);
            // By now text holds its own copy of the characters, so the two values can be given up.
            RValue_Release(&name);
            RValue_Release(&message);
            return text;
        }
        default:
            return "kind " + std::to_string(v.Kind());
    }
}

// Joins the described arguments with commas and logs them as one line; a call with 4 and "q" gives
// 4,'q'. A call without arguments logs an empty line, so it still shows up in the comparison.
void Record(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    std::string line;
    for (int i = 0; i < argc; ++i)
        line += (i > 0 ? "," : "") + Describe(args[i]);
    g_log.push_back(line);
    // The old content is released before the slot is overwritten. The result is then undefined,
    // which the popz.v in Rec takes off the stack.
    RValue_Release(&result);
    RValue_InitUndefined(&result);
}

// Gives programs a null, for which the text builders have no push of their own; kNull wraps the
// call.
void NullValue(RValue& result, CInstance*, CInstance*, int, RValue*) {
    jsutil::Reset(&result, VALUE_NULL);
}

// Looks a property up by a name computed at run time, where Get writes the name into the
// instruction itself. The keys case uses it for element "0". With fewer than two arguments or a
// first one that isn't an object, the result stays as the caller set it.
void GetValue(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2 || args[0].Kind() != VALUE_OBJECT) return;
    RValue value = jsutil::Unset();
    JS_GetValue(args[0].pObj, &value, Text(args[1]).c_str());
    RValue_Release(&result);
    result = value;
}

void UndefinedValue(RValue& result, CInstance*, CInstance*, int, RValue*) {
    jsutil::MakeUndefined(&result);
}

// Produces a pointer, a kind that converting to an object doesn't handle, for the fatal report in
// FatalReports. The address of g_log serves because it stays valid for the whole run; the log
// itself isn't touched through it.
void PointerValue(RValue& result, CInstance*, CInstance*, int, RValue*) {
    jsutil::Reset(&result, VALUE_UNDEFINED);
    RValue_InitPointer(&result, &g_log);
}

// Unset differs from undefined here: new and instanceof answer an unset operand with a
// ReferenceError about something that does not exist, not with a TypeError.
void UnsetValue(RValue& result, CInstance*, CInstance*, int, RValue*) {
    jsutil::MakeUnset(&result);
}

// A getter for accessor tests: counts its calls and answers 42.
int g_getterCalls = 0;
void Getter(RValue& result, CInstance*, CInstance*, int, RValue*) {
    ++g_getterCalls;
    jsutil::SetReal(&result, 42);
}
// Wraps Getter in a new function object per call so that a program can hold it as a value. As the
// second argument of @@NewProperty@@ it becomes the getter, which is why reading such a property
// gives 42.
void GetterFunction(RValue& result, CInstance*, CInstance*, int, RValue*) {
    jsutil::SetObject(&result, JS_NewNativeFunction(Getter, 0, false));
}

// "this" of the running call, for the call/apply cases.
void ThisIsGlobal(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    // Compares object identity, using the first instance argument, which carries the receiver of
    // the call.
    jsutil::SetBool(&result, Instance_Object(self) == Variable_GlobalObject());
}
void ThisIsGlobalFunction(RValue& result, CInstance*, CInstance*, int, RValue*) {
    jsutil::SetObject(&result, JS_NewNativeFunction(ThisIsGlobal, 0, false));
}

// Assembler text builders.
std::string Str(const std::string& s) {
    // Leaves one string value on the stack. The text goes between the quotes without escaping, so
    // it must not hold a quote itself.
    return "    push.s \"" + s + "\"\n    conv.s.v\n";
}
// Leaves one number on the stack as a variable-typed value, the form the calls and pops here
// expect. The cases write 70000 and 100000 with push.d and push.i instead of this builder.
std::string Num(int n) {
    return "    push.e " + std::to_string(n) + "\n    conv.i.v\n";
}
// Text that puts the global object on the stack, the starting point for reaching Object, Function
// and tl.
const std::string G = "    call.i @@GlobalScope@@, 0\n";
// Evaluates object, then replaces it on the stack by its property, so calls can be nested: Get(G,
// "Object") can itself be the object of a further Get.
std::string Get(const std::string& object, const std::string& name) {
    return object + "    push.v -9." + name + "\n";
}
// Reading a local again has no side effects, which makes it a good receiver for Method, where the
// expression is evaluated twice.
std::string Local(const std::string& name) {
    return "    push.v local." + name + "\n";
}
// Takes the value off the stack again, so the text works as a whole statement and can stand in
// front of others.
std::string SetLocal(const std::string& name, const std::string& value) {
    return value + "    pop.v.v local." + name + "\n";
}
// Pushes the arguments from last to first, leaving the first on top where the call expects it. For
// {Str("x"), Num(1)} the program pushes 1, then "x", then calls with a count of 2. Arguments with
// side effects therefore run in reverse order too.
std::string Builtin(const std::string& name, const std::vector<std::string>& args) {
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        text += *it;
    return text + "    call.i " + name + ", " + std::to_string(args.size()) + "\n";
}
// this.name(args) with this given by an expression (evaluated twice).
std::string Method(const std::string& self, const std::string& name, const std::vector<std::string>& args) {
    // As in Builtin, the last argument is pushed first.
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        text += *it;
    // The first copy of self stays on the stack as this; the second is used up by Get to find the
    // function, which ends on top for call.v. If self is NewObj(), these are two different
    // objects, so a case that depends on identity puts the object in a local first.
    return text + self + Get(self, name) + "    call.v " + std::to_string(args.size()) + "\n";
}
// Fetches Object from the global object for each call and passes it as this, as Object.name(args)
// would in a script.
std::string ObjectFn(const std::string& name, const std::vector<std::string>& args) {
    return Method(Get(G, "Object"), name, args);
}
// The popz.v drops record's undefined result, so the stack is as deep after the statement as
// before it and statements can be joined freely.
std::string Rec(const std::string& value) {
    return value + "    call.i record, 1\n    popz.v\n";
}
std::string NewObj() {
    return Builtin("@@NewObject@@", {});
}
// Runs body under a catch handler; a thrown value is recorded.
std::string Catching(const std::string& body) {
    // Bodies may hold several of these blocks, side by side or nested, and they all end up in one
    // program. The running number keeps their labels distinct.
    static int labels = 0;
    const std::string n = std::to_string(++labels);
    // If body finishes, the handler is unhooked and control jumps to done, recording nothing
    // extra. If body throws, control arrives at caught, the handler is unhooked and the catch
    // finished, and record takes the thrown value left on the stack. The rest of body is skipped,
    // so Rec statements after the throw add no lines. Cases that must go on after an error wrap
    // just the failing statement and put the next one outside.
    return "    push.i -1\n    conv.i.v\n    push.i @caught" + n +
           "\n    conv.i.v\n    call.i @@try_hook@@, 2\n    popz.v\n" + body +
           "    call.i @@try_unhook@@, 0\n    popz.v\n    b done" + n + "\ncaught" + n +
           ":\n    call.i @@try_unhook@@, 0\n"
           "    popz.v\n    call.i @@finish_catch@@, 0\n    popz.v\n    call.i record, 1\n    popz.v\ndone" +
           n + ":\n";
}

// One program and the log it must give. body has to leave the stack as it found it, because
// LoadStandard appends the return to it; expected lists the lines in execution order.
struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> expected;
};

// Fixture that registers the builtins the programs call, wraps a body into a loadable program, and
// runs a case against its expected log.
class StandardTest : public JSTest {
protected:
    void SetUp() override {
        // Comes before the shared set-up so that the spare nodes are already there when that runs.
        WarmNodes();
        JSTest::SetUp();
        g_log.clear();
        g_getterCalls = 0;
        // Registration has to precede LoadStandard: JS_InitBuiltins fills the tl object from the
        // registry, and the apply cases fetch record from there.
        JS_RegisterSupportFunctions();
        // The count of -1 lets record take a varying number of arguments; Rec passes one, the
        // apply case two.
        Builtin_Register("record", Record, -1);
        Builtin_Register("null_value", NullValue, 0);
        Builtin_Register("unset_value", UnsetValue, 0);
        Builtin_Register("undefined_value", UndefinedValue, 0);
        Builtin_Register("get", GetValue, 2);
        Builtin_Register("pointer_value", PointerValue, 0);
        Builtin_Register("getter_function", GetterFunction, 0);
        Builtin_Register("this_is_global_function", ThisIsGlobalFunction, 0);
    }

    // The standard objects take many more named-list nodes than the shared
    // fixture warms; the spare nodes stay for the run.
    static void WarmNodes() {
        // The work is done once per process, however many tests use the fixture.
        static bool warmed = false;
        if (warmed) return;
        warmed = true;
        // The objects are kept alive together until the end. Freeing each one inside the loop
        // would let the next reuse its nodes, and the stock of spare nodes would stay at 64
        // instead of reaching 1500 * 64 = 96000.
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

    // Puts body into the main code and ends it with a return of 0, so a case needn't return
    // anything itself. The extra script fn is there for cases that need a script function, whose
    // toString gives function () {}.
    bool LoadStandard(const std::string& body) {
        // A function's "prototype" is slot 0, the first instance variable;
        // an Array keeps its elements in slot 1, whose name stays unused.
        if (!Load(".instance prototype pad1\n.code main\n" + body +
                  "    push.e 0\n    conv.i.v\n    ret.v\n.script fn\n    push.e 0\n    conv.i.v\n    ret.v\n"))
            return false;
        // Reached only when the program has loaded; it sets up the global object and the
        // prototypes before main runs.
        JS_InitBuiltins();
        return true;
    }

    // Runs one case from a clean state: the log, the error messages and a pending exception of an
    // earlier program are dropped first, as they would otherwise be blamed on this one.
    void RunCase(const Case& c) {
        SCOPED_TRACE(c.name);
        g_log.clear();
        errors_.log().messages.clear();
        JS_ResetExceptionState();
        // A failed ASSERT returns from this helper, not from the calling test, so the loop there
        // moves on to the next case.
        ASSERT_TRUE(LoadStandard(c.body));
        RValue result = Run("main");
        RValue_Release(&result);
        // The comparison is exact in order, text and number of lines, so a missing or extra record
        // call fails the case as well.
        EXPECT_EQ(g_log, c.expected);
        // An error that a program doesn't catch would show up here. front() is evaluated when the
        // check fails, and then the list has at least one entry.
        EXPECT_TRUE(errors_.log().messages.empty()) << errors_.log().messages.front();
    }
};

// This is program text, not a value: each place it is pasted into calls null_value again.
const std::string kNull = Builtin("null_value", {});

TEST_F(StandardTest, SupportBuiltins) {
    // An accessor with a function in both halves; typeof must call it an object and not a
    // function.
    const std::string pair =
        Builtin("@@NewProperty@@", {Builtin("getter_function", {}), Builtin("getter_function", {})});
    // In the case with x twice, the first 2 is the value of x and the second is the length of
    // keys, so both entries are counted although the later value wins. In the next case the number
    // 5 can't be a name and "z" has no value after it, which leaves y alone and a length of 1.
    // @@instanceof@@ takes the constructor first and the tested value second, the reverse of the
    // source order, so an unset second argument is what gives the lhs error.
    const Case cases[] = {
        {"typeof null", Rec(Builtin("@@typeof@@", {kNull})), {"'object'"}},
        {"typeof a script function",
         Rec(Builtin("@@typeof@@", {"    push.i 100000\n    conv.i.v\n    call.i @@script_ref@@, 1\n"})),
         {"'function'"}},
        {"typeof an accessor pair", Rec(Builtin("@@typeof@@", {pair})), {"'object'"}},
        {"typeof the rest",
         Rec(Builtin("@@typeof@@", {Num(1)})) + Rec(Builtin("@@typeof@@", {Str("a")})) +
             Rec(Builtin("@@typeof@@", {Builtin("unset_value", {})})) +
             Rec(Builtin("@@typeof@@", {"    push.b true\n    conv.b.v\n"})) + Rec(Builtin("@@typeof@@", {NewObj()})),
         {"'number'", "'string'", "'undefined'", "'boolean'", "'object'"}},
        {"NewObject with x twice: the later wins",
         SetLocal("o", Builtin("@@NewObject@@", {Str("x"), Num(1), Str("x"), Num(2)})) + Rec(Get(Local("o"), "x")) +
             Rec(ObjectFn("keys", {Local("o")}) + "    push.v -9.length\n"),
         {"2", "2"}},
        {"NewObject skips a name that is no text and a trailing name",
         SetLocal("o", Builtin("@@NewObject@@", {Num(5), Num(1), Str("y"), Num(3), Str("z")})) +
             Rec(ObjectFn("keys", {Local("o")}) + "    push.v -9.length\n"),
         {"1"}},
        {"new on a plain object",
         Catching(Rec(Builtin("@@new@@", {NewObj()}))),
         {"TypeError: Trying to construct something that isn't a function"}},
        {"new without a constructor",
         Catching(Rec(Builtin("@@new@@", {}))),
         {"TypeError: Trying to construct something which isn't an object"}},
        {"new of a number",
         Catching(Rec(Builtin("@@new@@", {Num(3)}))),
         {"TypeError: Trying to construct something which isn't an object"}},
        {"new of an unset value",
         Catching(Rec(Builtin("@@new@@", {Builtin("unset_value", {})}))),
         {"ReferenceError: Trying to find a constructor which does not exist"}},
        {"new Object makes a plain object",
         SetLocal("o", Builtin("@@new@@", {Get(G, "Object")})) + Rec(Method(Local("o"), "toString", {})),
         {"'[object Object]'"}},
        {"instanceof with a non-object prototype slot",
         SetLocal("f", "    push.i 100000\n    conv.i.v\n    call.i @@script_ref@@, 1\n") + Num(5) + Local("f") +
             "    pop.v.v -9.prototype\n" + Catching(Rec(Builtin("@@instanceof@@", {Local("f"), NewObj()}))),
         {"TypeError: Left-hand side of instanceof is not an object"}},
        {"instanceof answers",
         SetLocal("f", "    push.i 100000\n    conv.i.v\n    call.i @@script_ref@@, 1\n") +
             Rec(Builtin("@@instanceof@@", {Local("f"), Builtin("@@new@@", {Local("f")})})) +
             Rec(Builtin("@@instanceof@@", {Local("f"), NewObj()})) +
             Rec(Builtin("@@instanceof@@", {Get(G, "Object"), NewObj()})),
         {"true", "false", "true"}},
        {"instanceof refusals",
         Catching(Rec(Builtin("@@instanceof@@", {NewObj(), Builtin("unset_value", {})}))) +
             Catching(Rec(Builtin("@@instanceof@@", {Builtin("unset_value", {}), NewObj()}))) +
             Catching(Rec(Builtin("@@instanceof@@", {Num(1), NewObj()}))) +
             Catching(Rec(Builtin("@@instanceof@@", {NewObj(), NewObj()}))),
         {"ReferenceError: lhs of instanceof does not exist", "ReferenceError: rhs of instanceof does not exist",
          "TypeError: Trying to look for instances of something which isn't an object",
          "TypeError: Trying to find instances of something which isn't a function (2)"}},
        {"NewArray",
         SetLocal("a", Builtin("@@NewArray@@", {Num(7), Str("b")})) + Rec(Get(Local("a"), "length")) +
             Rec(Local("a") + Get(G, "Object") + "    push.v -9.prototype\n    push.v -9.toString\n" +
                 "    call.v 0\n"),
         {"2", "'[object Array]'"}},
        {"delete releases its argument", Rec(Builtin("@@delete@@", {Str("x")})), {"undefined"}},
        {"This is the running instance", Rec(Builtin("@@typeof@@", {Builtin("@@This@@", {})})), {"'object'"}},
        {"for-in of null makes no iterator", Rec(Builtin("@@ForInIterator@@", {kNull})), {"undefined"}},
    };
    for (const Case& c : cases)
        RunCase(c);
}

TEST_F(StandardTest, ObjectConstructorFunctions) {
    // Statements that leave a frozen object with a = 1 in the local o; the popz.v removes the
    // value returned by freeze.
    const std::string frozen =
        SetLocal("o", Builtin("@@NewObject@@", {Str("a"), Num(1)})) + ObjectFn("freeze", {Local("o")}) + "    popz.v\n";
    // Attributes left out of a descriptor are off: h is missing from keys but counted by
    // getOwnPropertyNames, giving 1 and 2, and c, defined as 1, refuses the new value 2. In that
    // refusal case b already has its 5 while a is still undefined, so the properties aren't
    // visited in the order they are written. A descriptor read from an accessor holds the getter's
    // answer as value and has no get. Freezing also makes an object sealed and not extensible.
    const Case cases[] = {
        {"create(null) has no chain",
         SetLocal("o", ObjectFn("create", {kNull})) + Num(3) + Local("o") + "    pop.v.v -9.own\n" +
             Rec(Get(Local("o"), "own")) + Rec(Builtin("@@typeof@@", {Get(Local("o"), "toString")})) +
             Rec(ObjectFn("getPrototypeOf", {Local("o")})),
         {"3", "'undefined'", "null object"}},
        {"create with properties leaves the prototype alone",
         Catching(
             SetLocal("p", NewObj()) +
             SetLocal("o", ObjectFn("create",
                                    {Local("p"), Builtin("@@NewObject@@",
                                                         {Str("v"), Builtin("@@NewObject@@",
                                                                            {Str("value"), Num(9), Str("enumerable"),
                                                                             "    push.b true\n    conv.b.v\n"})})})) +
             Rec(Get(Local("o"), "v")) + Rec(ObjectFn("keys", {Local("p")}) + "    push.v -9.length\n") +
             Rec(Method(Local("p"), "isPrototypeOf", {Local("o")}))),
         {"9", "0", "1"}},
        {"create refuses a number", Catching(Rec(ObjectFn("create", {Num(1)}))), {"TypeError: NoMessage"}},
        {"defineProperties(o, 5)",
         Catching(Rec(ObjectFn("defineProperties", {NewObj(), Num(5)}))),
         {"TypeError: NoMessage"}},
        {"freeze then isFrozen and isExtensible",
         frozen + Rec(ObjectFn("isFrozen", {Local("o")})) + Rec(ObjectFn("isExtensible", {Local("o")})) +
             Rec(ObjectFn("isSealed", {Local("o")})),
         {"true", "false", "true"}},
        {"a fresh object is extensible, neither sealed nor frozen",
         SetLocal("o", NewObj()) + Rec(ObjectFn("isExtensible", {Local("o")})) +
             Rec(ObjectFn("isSealed", {Local("o")})) + Rec(ObjectFn("isFrozen", {Local("o")})),
         {"true", "false", "false"}},
        {"not sealed with one configurable property",
         SetLocal("o", NewObj()) +
             Catching(ObjectFn("defineProperty", {Local("o"), Str("c"),
                                                  Builtin("@@NewObject@@", {Str("value"), Num(1), Str("configurable"),
                                                                            "    push.b true\n    conv.b.v\n"})}) +
                      "    popz.v\n") +
             ObjectFn("preventExtensions", {Local("o")}) + "    popz.v\n" + Rec(ObjectFn("isSealed", {Local("o")})) +
             Rec(ObjectFn("isExtensible", {Local("o")})),
         {"false", "false"}},
        {"isExtensible of a script function's prototype",
         SetLocal("f", "    push.i 100000\n    conv.i.v\n    call.i @@script_ref@@, 1\n") +
             Rec(ObjectFn("isExtensible", {Get(Local("f"), "prototype")})) +
             ObjectFn("freeze", {Get(Local("f"), "prototype")}) + "    popz.v\n" +
             Rec(ObjectFn("isExtensible", {Get(Local("f"), "prototype")})),
         {"true", "false"}},
        {"getOwnPropertyDescriptor runs a getter",
         SetLocal("o", Builtin("@@NewObject@@",
                               {Str("g"), Builtin("@@NewProperty@@", {Num(0), Builtin("getter_function", {})})})) +
             SetLocal("d", ObjectFn("getOwnPropertyDescriptor", {Local("o"), Str("g")})) +
             Rec(Get(Local("d"), "value")) + Rec(Builtin("@@typeof@@", {Get(Local("d"), "get")})),
         {"42", "'undefined'"}},
        {"getOwnPropertyDescriptor of a missing name",
         Rec(ObjectFn("getOwnPropertyDescriptor", {NewObj(), Str("none")})),
         {"undefined"}},
        {"defineProperties keeps the definitions made before a refusal",
         Catching(
             SetLocal("o", NewObj()) +
             ObjectFn("defineProperty", {Local("o"), Str("c"), Builtin("@@NewObject@@", {Str("value"), Num(1)})}) +
             "    popz.v\n" +
             Catching(ObjectFn("defineProperties",
                               {Local("o"), Builtin("@@NewObject@@",
                                                    {Str("c"), Builtin("@@NewObject@@", {Str("value"), Num(2)}),
                                                     Str("b"), Builtin("@@NewObject@@", {Str("value"), Num(5)}),
                                                     Str("a"), Builtin("@@NewObject@@", {Str("value"), Num(4)})})}) +
                      "    popz.v\n") +
             Rec(Get(Local("o"), "a")) + Rec(Get(Local("o"), "b")) + Rec(Get(Local("o"), "c"))),
         {"TypeError: NoMessage", "undefined", "5", "1"}},
        {"keys of an object with only internal properties",
         Rec(ObjectFn("keys", {NewObj()}) + "    push.v -9.length\n"),
         {"0"}},
        {"keys and getOwnPropertyNames",
         SetLocal("o", Builtin("@@NewObject@@", {Str("e"), Num(1)})) +
             ObjectFn("defineProperty", {Local("o"), Str("h"), Builtin("@@NewObject@@", {Str("value"), Num(2)})}) +
             "    popz.v\n" + SetLocal("k", ObjectFn("keys", {Local("o")})) + Rec(Get(Local("k"), "length")) +
             Rec(Builtin("get", {Local("k"), Str("0")})) +
             Rec(ObjectFn("getOwnPropertyNames", {Local("o")}) + "    push.v -9.length\n"),
         {"1", "'e'", "2"}},
        {"refusals of a non-object",
         Catching(Rec(ObjectFn("keys", {Num(1)}))) + Catching(Rec(ObjectFn("getPrototypeOf", {Num(4)}))) +
             Catching(Rec(ObjectFn("seal", {}))) +
             Catching(Rec(ObjectFn("defineProperty", {Num(1), Num(2), NewObj()}))),
         {"TypeError: NoMessage", "TypeError: NoMessage", "TypeError: NoMessage", "TypeError: NoMessage"}},
        {"defineProperty on a frozen object",
         frozen + Catching(ObjectFn("defineProperty", {Local("o"), Num(7), NewObj()}) + "    popz.v\n") +
             Rec(Get(Local("o"), "a")),
         {"TypeError: NoMessage", "1"}},
        {"seal keeps an accessor an accessor",
         SetLocal("o", Builtin("@@NewObject@@",
                               {Str("g"), Builtin("@@NewProperty@@", {Num(0), Builtin("getter_function", {})})})) +
             ObjectFn("seal", {Local("o")}) + "    popz.v\n" + Rec(Get(Local("o"), "g")) + Rec(Get(Local("o"), "g")),
         {"42", "42"}},
    };
    for (const Case& c : cases)
        RunCase(c);
}

TEST_F(StandardTest, ObjectAndFunctionPrototypes) {
    // Text that leaves a script function on the stack; used as a receiver it is evaluated twice by
    // Method.
    const std::string scriptFunction = "    push.i 100000\n    conv.i.v\n    call.i @@script_ref@@, 1\n";
    // isPrototypeOf and propertyIsEnumerable answer 1 or 0, hasOwnProperty true or false, and the
    // expected lines keep that difference. An enumerable property whose value is undefined still
    // gives 0. The first apply case has no Rec because the applied function is record itself: the
    // array of 4 and "q" becomes its two arguments, logged as one line. Where a method has to run
    // on a receiver that doesn't inherit it, the receiver is pushed first and the function is
    // fetched from the prototype by hand.
    const Case cases[] = {
        {"toString of Function.prototype's class",
         Rec(Method(Get(G, "Object") + "    push.v -9.prototype\n", "toString", {})) +
             Rec(Get(G, "Function") + "    push.v -9.prototype\n" + Get(G, "Object") +
                 "    push.v -9.prototype\n    push.v -9.toString\n    call.v 0\n"),
         {"'[object Object]'", "'[object [[Function]]]'"}},
        {"isPrototypeOf and propertyIsEnumerable give numbers; hasOwnProperty a boolean",
         SetLocal("o", Builtin("@@NewObject@@", {Str("x"), Num(1), Str("u"), "    push.e 0\n    conv.i.v\n"})) +
             Rec(Method(Get(G, "Object") + "    push.v -9.prototype\n", "isPrototypeOf", {Local("o")})) +
             Rec(Method(Local("o"), "isPrototypeOf", {Num(3)})) +
             Rec(Method(Local("o"), "propertyIsEnumerable", {Str("x")})) +
             Rec(Method(Local("o"), "propertyIsEnumerable", {Str("none")})) +
             Rec(Method(Local("o"), "hasOwnProperty", {Str("x")})) +
             Rec(Method(Local("o"), "hasOwnProperty", {Str("toString")})),
         {"1", "0", "1", "0", "true", "false"}},
        {"propertyIsEnumerable of an undefined value",
         Catching(SetLocal("o", NewObj()) +
                  ObjectFn("defineProperty",
                           {Local("o"), Str("u"),
                            Builtin("@@NewObject@@", {Str("enumerable"), "    push.b true\n    conv.b.v\n"})}) +
                  "    popz.v\n" + Rec(Method(Local("o"), "propertyIsEnumerable", {Str("u")}))),
         {"0"}},
        {"Function.prototype.toString",
         Rec(Method(scriptFunction, "toString", {})) +
             Catching(Rec(Method(Get(G, "Function") + "    push.v -9.prototype\n", "toString", {}))),
         {"'function () {}'", "TypeError: NoMessage"}},
        {"call with undefined this runs on the global object",
         SetLocal("f", Builtin("this_is_global_function", {})) +
             Rec(Method(Local("f"), "call", {Builtin("undefined_value", {})})) +
             Rec(Method(Local("f"), "call", {kNull})) + Rec(Method(Local("f"), "call", {NewObj()})),
         {"true", "true", "false"}},
        {"apply reads length and the numbered elements",
         SetLocal("f", Get(G, "tl") + "    push.v -9.record\n") +
             Method(Local("f"), "apply", {kNull, Builtin("@@NewArray@@", {Num(4), Str("q")})}) + "    popz.v\n",
         {"4,'q'"}},
        {"apply refuses too many arguments",
         Catching(Rec(Method(Get(G, "tl") + "    push.v -9.record\n", "apply",
                             {kNull, Builtin("@@NewObject@@", {Str("length"), "    push.d 70000\n    conv.d.v\n"})}))),
         {"RangeError: Too many arguments"}},
        {"call and apply of a non-callable object",
         Catching(
             Rec(NewObj() + Get(G, "Function") + "    push.v -9.prototype\n    push.v -9.call\n" + "    call.v 0\n")) +
             Catching(Rec(NewObj() + Get(G, "Function") + "    push.v -9.prototype\n    push.v -9.apply\n" +
                          "    call.v 0\n")),
         {"TypeError: Using Function.prototype.call on a non-callable object",
          "TypeError: Using Function.prototype.apply on a non-callable object"}},
        {"new Function compiles nothing", Rec(Builtin("@@new@@", {Get(G, "Function"), Str("return 1")})), {"0"}},
        {"bind is not there yet",
         Catching(Rec(Method(scriptFunction, "bind", {}))),
         {"ReferenceError: unimplemented function"}},
        {"new Object of a number wraps it",
         Catching(
             Rec(Method(Builtin("@@new@@", {Get(G, "Object"), Num(1)}), "toString", {})) +
             Rec(Method(Builtin("@@new@@", {Get(G, "Object"), "    push.b true\n    conv.b.v\n"}), "valueOf", {}))),
         {"'1'", "true"}},
        {"new Object(o) is o; Object(5) wraps 5",
         SetLocal("o", NewObj()) + Num(7) + Local("o") + "    pop.v.v -9.k\n" +
             Rec(Get(Builtin("@@new@@", {Get(G, "Object"), Local("o")}), "k")) +
             Catching(Rec(Method(Method(G, "Object", {Num(5)}), "valueOf", {}))) +
             Rec(Method(Method(G, "Object", {}), "toString", {})),
         {"7", "5", "'[object Object]'"}},
    };
    for (const Case& c : cases)
        RunCase(c);
}

// Console texts seen by the forwarder, which is a lambda without captures and so needs a place at
// file scope to store them.
std::vector<std::string> g_console;

TEST_F(StandardTest, ConsoleTextsAndFatalReports) {
    // The empty program is never run; loading it sets up the standard objects that the direct call
    // below depends on.
    ASSERT_TRUE(LoadStandard(""));
    g_console.clear();
    Console_SetForwarder([](const char* text) { g_console.emplace_back(text); });
    std::vector<std::string> thrown;
    // The second argument is the number 5 in the first round and the string "x" in the second.
    // Both throw the same TypeError, and the console text shows which conversion was reached.
    for (int variant = 0; variant < 2; ++variant) {
        RValue args[2];
        jsutil::SetObject(&args[0], NewObject());
        if (variant == 0)
            RValue_InitReal(&args[1], 5);
        else
            RValue_InitString(&args[1], "x");
        RValue result;
        RValue_InitUndefined(&result);
        // Calls the native function directly, with no instances, since no script is running. The
        // error is thus left as the pending exception instead of going to a catch block.
        JS_Object_defineProperties(result, nullptr, nullptr, 2, args);
        // The thrown value has to be described before the reset below discards it; "none" marks a
        // round that threw nothing.
        thrown.push_back(JS_ExceptionValue() != nullptr ? Describe(*JS_ExceptionValue()) : "none");
        // A refused call must leave the result as it was passed in.
        EXPECT_EQ(result.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
        JS_ResetExceptionState();
        RValue_Release(&args[1]);
        RValue_Release(&result);
    }
    // Removed before the checks so that later console output no longer reaches this test's list.
    Console_SetForwarder(nullptr);
    EXPECT_EQ(thrown, (std::vector<std::string>{"TypeError: NoMessage", "TypeError: NoMessage"}));
    // The pieces are joined before searching, so the result doesn't depend on how the console
    // splits its output.
    std::string all;
    for (const std::string& text : g_console)
        all += text;
    EXPECT_NE(all.find("should be converting this to a Boolean or Number but they don't exist yet"), std::string::npos)
        << all;
    EXPECT_NE(all.find("should be converting this to a String but they don't exist yet"), std::string::npos) << all;
    // Thrown outside any script, the errors find no handler and are reported.
    errors_.log().messages.clear();
}

// Covers errors that end up in the error log as fatal instead of reaching a catch block, so the
// log is examined here and not the recorded lines.
TEST_F(StandardTest, FatalReports) {
    struct Fatal {
        const char* name;
        std::string body;
        // A part that the first message must contain. The text with %s in it would come out
        // changed if it were used as a format string.
        const char* text;
    } cases[] = {
        {"defineProperties of a pointer", ObjectFn("defineProperties", {NewObj(), Builtin("pointer_value", {})}),
         "unhandled type for F_JS_ToObject"},
        {"$ERROR takes its text literally", Builtin("$ERROR", {Str("50%s done")}), "50%s done"},
        {"ERROR", Builtin("ERROR", {Str("broken")}), "broken"},
        {"testFailed", Builtin("testFailed", {Str("failed")}), "failed"},
    };
    for (const Fatal& c : cases) {
        SCOPED_TRACE(c.name);
        // The messages and their fatal flags are cleared together, so that the first entry of both
        // belongs to the same report.
        errors_.log().messages.clear();
        errors_.log().fatal.clear();
        // Unlike the bodies for RunCase, these leave the call's result on the stack, so the popz.v
        // is added here.
        ASSERT_TRUE(LoadStandard(c.body + "    popz.v\n"));
        RValue result = Run("main");
        RValue_Release(&result);
        // Has to stop the test on an empty log, because front() on an empty vector is undefined.
        ASSERT_FALSE(errors_.log().messages.empty());
        EXPECT_TRUE(errors_.log().fatal.front());
        EXPECT_NE(errors_.log().messages.front().find(c.text), std::string::npos) << errors_.log().messages.front();
    }
}

// Checks the objects as the set-up leaves them, without running a program: the scope chain, the
// property attributes, the function made for each registry entry, and the prototype chains.
TEST_F(StandardTest, GlobalObjectAndBuiltinsObject) {
    ASSERT_TRUE(LoadStandard(""));
    QVObjectBase* global = Variable_GlobalObject();
    EXPECT_EQ(JS_PrototypeOf(global), nullptr);
    RValue tl = jsutil::Unset();
    JS_GetOwnProperty(global, &tl, "tl");
    ASSERT_EQ(tl.Kind(), VALUE_OBJECT);
    // The attributes are the low three bits of flags, so the mask keeps other bits out of the
    // comparison.
    EXPECT_EQ(tl.flags & 7u, 1u);
    EXPECT_EQ(JS_PrototypeOf(tl.pObj), nullptr);
    // The scope chain goes from the global object to tl and ends there. tl is linked as a scope,
    // not as a prototype: neither object has a prototype.
    EXPECT_EQ(global->m_pScopeNext, tl.pObj);
    EXPECT_EQ(tl.pObj->m_pScopeNext, nullptr);
    // Attributes of the global object's own properties.
    const struct {
        const char* name;
        uint32_t flags;
    } expected[] = {{"undefined", 0}, {"NaN", 0},      {"Infinity", 0}, {"isNaN", 6},   {"encodeURI", 6},
                    {"Object", 0},    {"Function", 0}, {"global", 1},   {"parseInt", 6}};
    for (const auto& e : expected) {
        RValue own = jsutil::Unset();
        JS_GetOwnProperty(global, &own, e.name);
        // A missing property could pass the flags check with a 0, so its presence is checked
        // first.
        EXPECT_NE(own.Kind(), static_cast<uint32_t>(VALUE_UNSET)) << e.name;
        EXPECT_EQ(own.flags & 7u, e.flags) << e.name;
        RValue_Release(&own);
    }
    RValue nan = jsutil::Unset();
    JS_GetOwnProperty(global, &nan, "NaN");
    // NaN is unequal to itself, so an equality check could not succeed here.
    EXPECT_TRUE(std::isnan(nan.val));
    // Each registry entry is a function object of its registered count.
    for (int i = 0; i < Builtin_Count(); ++i) {
        RValue function = jsutil::Unset();
        JS_GetOwnProperty(tl.pObj, &function, Builtin_Entry(i)->name);
        // The lines below follow pObj, so a wrong kind has to end the test here.
        ASSERT_EQ(function.Kind(), VALUE_OBJECT) << Builtin_Entry(i)->name;
        RValue length = jsutil::Unset();
        JS_GetOwnProperty(function.pObj, &length, "length");
        // The registered count is taken over as it is, even the -1 of record.
        EXPECT_EQ(length.val, Builtin_Entry(i)->argCount) << Builtin_Entry(i)->name;
        // These functions have no construct entry, unlike Object and Function, which the cases
        // above use with new.
        EXPECT_EQ(JS_FindInternal(function.pObj, JSI_CONSTRUCT), nullptr);
        EXPECT_EQ(JS_PrototypeOf(function.pObj), g_JSPrototypes.function);
        RValue_Release(&function);
    }
    // The chain of a builtin is thus its function object, then Function.prototype, then
    // Object.prototype, where it ends.
    EXPECT_EQ(JS_PrototypeOf(g_JSPrototypes.function), g_JSPrototypes.object);
    EXPECT_EQ(JS_PrototypeOf(g_JSPrototypes.object), nullptr);
    // Released after the loop, which reads its functions through tl.pObj.
    RValue_Release(&tl);
}

// Runs apply from native code with a string where the argument list belongs; a string has a length
// and characters but must still be refused.
TEST_F(StandardTest, ApplyWithAStringList) {
    ASSERT_TRUE(LoadStandard(""));
    RValue function = jsutil::Unset();
    JS_GetValue(g_JSPrototypes.function, &function, "apply");
    ASSERT_EQ(function.Kind(), VALUE_OBJECT);
    // The first argument is the null receiver for the applied function, the second the faulty
    // list.
    RValue args[2];
    jsutil::Reset(&args[0], VALUE_NULL);
    RValue_InitString(&args[1], "ab");
    RValue out;
    RValue_InitUndefined(&out);
    // apply needs a callable this, or it would fail earlier with its non-callable error. The call
    // function serves for that and is itself never reached.
    RValue self = jsutil::Unset();
    JS_GetValue(g_JSPrototypes.function, &self, "call");
    // The first parameter is this and the third is the function to run, so this is apply called on
    // call.
    JS_CallFunction(self.pObj, &out, function.pObj, 2, args);
    // Ends the test when nothing was thrown, as the next check dereferences the value.
    ASSERT_NE(JS_ExceptionValue(), nullptr);
    EXPECT_EQ(Describe(*JS_ExceptionValue()),
              "TypeError: Second argument to Function.prototype.apply is not an object");
    JS_ResetExceptionState();
    RValue_Release(&args[1]);
    RValue_Release(&out);
    RValue_Release(&self);
    RValue_Release(&function);
}

// Letters count from 10 in either case, so z is 10 + 25 = 35. Case makes no difference even in
// radix 62, where N and n both give 10 + 13 = 23. A digit must be below the radix: n fails in
// radix 23 and 2 fails in radix 2. A character that is no digit gives -1.
TEST(SharedRoutines, RadixDigits) {
    const struct {
        int c, radix, value;
    } cases[] = {{'f', 16, 15}, {'F', 16, 15}, {'g', 16, -1}, {'z', 36, 35}, {'Z', 36, 35}, {'9', 10, 9}, {'a', 10, -1},
                 {'0', 2, 0},   {'2', 2, -1},  {'N', 62, 23}, {'n', 62, 23}, {'n', 23, -1}, {'!', 36, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(JS_RadixDigitValue(c.c, c.radix), c.value) << static_cast<char>(c.c) << " " << c.radix;
        // The two routines have to agree for each entry. The test is >= 0 because the digit 0 is
        // valid and has the value 0.
        EXPECT_EQ(JS_IsRadixDigit(c.c, c.radix), c.value >= 0);
    }
}

TEST(SharedRoutines, GlobalBuiltinVariables) {
    for (const char* name : {"room", "argument0", "argument15", "webgl_enabled", "application_surface", "score"})
        EXPECT_TRUE(JS_IsGlobalBuiltinVariable(name)) << name;
    // The match is exact: a capital letter, a trailing space and the empty name all fail. The
    // argument names stop at argument15, and image_index, which belongs to an instance, is not
    // counted as global.
    for (const char* name : {"x", "image_index", "argument16", "Room", "", "view_xview "})
        EXPECT_FALSE(JS_IsGlobalBuiltinVariable(name)) << name;
}

TEST(SharedRoutines, Buffers) {
    JS_StringBuffer buffer;
    // Appending null is accepted and adds nothing.
    buffer.Append(nullptr);
    EXPECT_EQ(buffer.m_used, 0u);
    std::string expected;
    // Adds 200 * 3 = 600 characters in small steps, so that text written earlier must survive
    // while the buffer fills.
    for (int i = 0; i < 200; ++i) {
        buffer.Append("abc");
        expected += "abc";
    }
    EXPECT_EQ(std::string(buffer.m_text), expected);
    // m_used counts the characters without the terminator, here 600. The strictly larger m_size
    // leaves room for that terminator, which reading m_text as a C string relies on.
    EXPECT_EQ(buffer.m_used, expected.size());
    EXPECT_GT(buffer.m_size, buffer.m_used);
    buffer.Free();
    // After Free the pointer and the size are cleared, so the buffer doesn't keep pointing at
    // released memory.
    EXPECT_EQ(buffer.m_text, nullptr);
    EXPECT_EQ(buffer.m_size, 0u);

    JS_FixedTextBuffer fixed;
    // Init comes before the first Append; strings and single characters can then be mixed, and the
    // text stays terminated.
    fixed.Init();
    fixed.Append("ab");
    fixed.AppendChar('c');
    fixed.Append("d");
    EXPECT_STREQ(fixed.m_text, "abcd");
    // The text comes from the memory manager and is released here through the field itself.
    MemoryManager_Free(fixed.m_text);

    // The separator is tested at the given index. In "a,b,,c" index 3 holds the first of the two
    // neighbouring commas, so the match ends at 3 + 1 = 4, just past it. The caller owns the
    // result and has to free it.
    JSMatch* match = JS_MatchAt("a,b,,c", 3, ",");
    ASSERT_NE(match, nullptr);
    EXPECT_EQ(match->end, 4);
    EXPECT_EQ(match->zero, 0);
    MemoryManager_Free(match);
    // Index 2 holds b, and two characters from there would run past the end of the three-character
    // text; the answer is null.
    EXPECT_EQ(JS_MatchAt("a,b", 2, ",,"), nullptr);
    // There is no search ahead: the comma at index 1 doesn't count when index 0 is asked for.
    EXPECT_EQ(JS_MatchAt("a,b", 0, ","), nullptr);
}

}  // namespace
