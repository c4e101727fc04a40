// Programs through the interpreter with the object runtime on: exceptions
// across script calls and native call-backs, closures that outlive their
// frame, for-in, and internal properties out of reach of script names.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "js_fixture.h"
#include "script/builtin_registry.h"
#include "script/gc.h"
#include "script/interpreter.h"
#include "script/object/js_value_util.h"
#include "script/variable_list.h"
#include "script/vm_support.h"

namespace {

using jstest::JSTest;
using jstest::Text;

std::vector<std::string> g_log;
QVObjectBase* g_object = nullptr;

std::string Describe(const RValue& v) {
    switch (v.Kind()) {
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64: {
            char text[64];
            std::snprintf(text, sizeof text, "%g", jsutil::NumberOf(v));
            return text;
        }
        case VALUE_STRING:
            return Text(v);
        case VALUE_UNDEFINED:
            return "undefined";
        case VALUE_OBJECT:
            return "object";
        default:
            return "kind " + std::to_string(v.Kind());
    }
}

void Record(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    std::string line;
    for (int i = 0; i < argc; ++i)
        line += (i > 0 ? "," : "") + Describe(args[i]);
    g_log.push_back(line);
    RValue_InitUndefined(&result);
}

// Calls its argument, a function value, from native code.
void CallBack(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    RValue out;
    RValue_InitUndefined(&out);
    int status = JS_CallValue(nullptr, &out, &args[0], 0, nullptr);
    g_log.push_back("status " + std::to_string(status));
    if (status == JS_STATUS_EXCEPTION) {
        RValue_Release(&out);
        return;
    }
    RValue_Release(&result);
    result = out;
}

void TheObject(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_Release(&result);
    result = jsutil::ObjectValue(g_object);
}

void IsUndefined(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_Release(&result);
    RValue_InitBool(&result, argc > 0 && args[0].Kind() == VALUE_UNDEFINED);
}

void Forget(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc > 0 && g_object != nullptr) JS_Delete(g_object, &result, Text(args[0]).c_str(), false);
}

void ErrorToString(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    RValue name = jsutil::Unset(), message = jsutil::Unset();
    JS_GetValue(Instance_Object(self), &name, "name");
    JS_GetValue(Instance_Object(self), &message, "message");
    RValue_SetString(&result, (Text(name) + ": " + Text(message)).c_str());
    RValue_Release(&name);
    RValue_Release(&message);
}

// A string the test holds: each call gives the program one more reference.
RValue g_heldText;

void HeldText(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_Release(&result);
    RValue_CopyNew(&result, &g_heldText);
}

// Throws a TypeError whatever its arguments.
void ThrowTypeError(RValue&, CInstance*, CInstance*, int, RValue*) {
    JS_ThrowTypeError("NoMessage");
}

void PointerValue(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_Release(&result);
    RValue_InitPointer(&result, reinterpret_cast<void*>(&Record));
}

class ProgramTest : public JSTest {
protected:
    void SetUp() override {
        JSTest::SetUp();
        g_log.clear();
        g_object = nullptr;
        Builtin_Register("@@try_hook@@", F_JSTryHook, 2);
        Builtin_Register("@@try_unhook@@", F_JSTryUnhook, 0);
        Builtin_Register("@@throw@@", F_JSThrow, 1);
        Builtin_Register("@@finish_catch@@", F_JSFinishCatch, 0);
        Builtin_Register("@@finish_finally@@", F_JSFinishFinally, 0);
        Builtin_Register("@@script_ref@@", F_JSScriptRef, 0);
        Builtin_Register("@@ForInIterator@@", F_JSForInIterator, 0);
        Builtin_Register("@@ForInIteratorGetNext@@", F_JSForInIteratorGetNext, 0);
        Builtin_Register("@@ForInIteratorDelete@@", F_JSForInIteratorDelete, 0);
        Builtin_Register("Error", F_JSErrorConstruct, -1);
        Builtin_Register("record", Record, -1);
        Builtin_Register("call_back", CallBack, -1);
        Builtin_Register("the_object", TheObject, -1);
        Builtin_Register("is_undefined", IsUndefined, -1);
        Builtin_Register("forget", Forget, -1);
        Builtin_Register("pointer_value", PointerValue, -1);
        Builtin_Register("held_text", HeldText, -1);
        Builtin_Register("throw_type_error", ThrowTypeError, -1);
    }
};

// Pushes a try handler: catch position C and finally position F (labels or -1).
std::string Hook(const std::string& c, const std::string& f) {
    auto operand = [](const std::string& p) { return p == "-1" ? std::string("-1") : "@" + p; };
    return "    push.i " + operand(f) + "\n    conv.i.v\n    push.i " + operand(c) +
           "\n    conv.i.v\n    call.i @@try_hook@@, 2\n    popz.v\n";
}

TEST_F(ProgramTest, TryCatch) {
    ASSERT_TRUE(Load(R"(
.code main
)" + Hook("caught", "-1") +
                     R"(
    push.e 5
    conv.i.v
    call.i @@throw@@, 1
    popz.v
    push.s "not reached"
    conv.s.v
    call.i record, 1
    popz.v
    exit.i
caught:
    call.i @@try_unhook@@, 0
    popz.v
    call.i @@finish_catch@@, 0
    popz.v
    call.i record, 1
    popz.v
    push.e 1
    conv.i.v
    ret.v
)"));
    RValue result = Run("main");
    EXPECT_EQ(g_log, (std::vector<std::string>{"5"}));
    EXPECT_EQ(Describe(result), "1");
    EXPECT_FALSE(JS_ExceptionPending());
    EXPECT_TRUE(errors_.log().messages.empty());
}

// A builtin that throws leaves its arguments on the stack, which the catch
// then abandons: a string among them must still lose the program's
// reference. A caught string holds its own reference beside the exception
// state's, so releasing both leaves only the test's.
TEST_F(ProgramTest, ArgumentsOfAThrowingBuiltinAreReleased) {
    RValue_InitString(&g_heldText, "held");
    ASSERT_TRUE(Load(R"(
.code main
)" + Hook("first", "-1") +
                     R"(
    call.i held_text, 0
    push.e 1
    conv.i.v
    call.i throw_type_error, 2
    popz.v
    exit.i
first:
    call.i @@try_unhook@@, 0
    popz.v
    call.i @@finish_catch@@, 0
    popz.v
    popz.v
)" + Hook("second", "-1") +
                     R"(
    call.i held_text, 0
    call.i @@throw@@, 1
    popz.v
    exit.i
second:
    call.i @@try_unhook@@, 0
    popz.v
    call.i @@finish_catch@@, 0
    popz.v
    call.i record, 1
    popz.v
    push.e 1
    conv.i.v
    ret.v
)"));
    RValue result = Run("main");
    EXPECT_EQ(g_log, (std::vector<std::string>{"held"}));
    EXPECT_EQ(Describe(result), "1");
    JS_ResetExceptionState();
    EXPECT_EQ(g_heldText.pRefString->m_refCount, 1);
    RValue_Release(&g_heldText);
}

TEST_F(ProgramTest, FinallyRethrowsToTheCallersCatch) {
    ASSERT_TRUE(Load(R"(
.code main
)" + Hook("caught", "-1") +
                     R"(
    call.i inner, 0
    popz.v
    push.s "not reached"
    conv.s.v
    call.i record, 1
    popz.v
    exit.i
caught:
    call.i @@try_unhook@@, 0
    popz.v
    call.i @@finish_catch@@, 0
    popz.v
    call.i record, 1
    popz.v
    push.e 2
    conv.i.v
    ret.v
.script inner
)" + Hook("-1", "fin") +
                     R"(
    push.e 9
    conv.i.v
    call.i @@throw@@, 1
    popz.v
    exit.i
fin:
    call.i @@try_unhook@@, 0
    popz.v
    popz.v
    push.s "finally"
    conv.s.v
    call.i record, 1
    popz.v
    call.i @@finish_finally@@, 0
    popz.v
    push.s "after finally"
    conv.s.v
    call.i record, 1
    popz.v
    push.e 0
    conv.i.v
    ret.v
)"));
    RValue result = Run("main");
    EXPECT_EQ(g_log, (std::vector<std::string>{"finally", "9"}));
    EXPECT_EQ(Describe(result), "2");
    EXPECT_TRUE(errors_.log().messages.empty());
}

TEST_F(ProgramTest, CatchThenFinallyDoesNotRethrow) {
    ASSERT_TRUE(Load(R"(
.code main
)" + Hook("caught", "fin") +
                     R"(
    push.e 3
    conv.i.v
    call.i @@throw@@, 1
    popz.v
    exit.i
caught:
    call.i @@finish_catch@@, 0
    popz.v
    call.i record, 1
    popz.v
fin:
    call.i @@try_unhook@@, 0
    popz.v
    push.s "finally"
    conv.s.v
    call.i record, 1
    popz.v
    call.i @@finish_finally@@, 0
    popz.v
    push.s "after"
    conv.s.v
    call.i record, 1
    popz.v
    push.e 4
    conv.i.v
    ret.v
)"));
    RValue result = Run("main");
    EXPECT_EQ(g_log, (std::vector<std::string>{"3", "finally", "after"}));
    EXPECT_EQ(Describe(result), "4");
    EXPECT_TRUE(errors_.log().messages.empty());
}

TEST_F(ProgramTest, ThrowInACallBackResumesInTheOuterCatch) {
    ASSERT_TRUE(Load(R"(
.code main
)" + Hook("caught", "-1") +
                     R"(
    push.i 100000
    conv.i.v
    call.i @@script_ref@@, 1
    call.i call_back, 1
    popz.v
    push.s "not reached"
    conv.s.v
    call.i record, 1
    popz.v
    exit.i
caught:
    call.i @@try_unhook@@, 0
    popz.v
    call.i @@finish_catch@@, 0
    popz.v
    call.i record, 1
    popz.v
    push.e 6
    conv.i.v
    ret.v
.script thrower
    push.e 7
    conv.i.v
    call.i @@throw@@, 1
    popz.v
    push.s "thrower went on"
    conv.s.v
    call.i record, 1
    popz.v
    push.e 0
    conv.i.v
    ret.v
)"));
    RValue result = Run("main");
    EXPECT_EQ(g_log, (std::vector<std::string>{"status 2", "7"}));
    EXPECT_EQ(Describe(result), "6");
    EXPECT_TRUE(errors_.log().messages.empty());
}

// A string thrown by a script function that native code called keeps every
// reference it is owed: the native caller, the catch and the exception state
// each release their own.
TEST_F(ProgramTest, AStringThrownThroughACallBackIsReleasedOnce) {
    RValue_InitString(&g_heldText, "held");
    ASSERT_TRUE(Load(R"(
.code main
)" + Hook("caught", "-1") +
                     R"(
    push.i 100000
    conv.i.v
    call.i @@script_ref@@, 1
    call.i call_back, 1
    popz.v
    exit.i
caught:
    call.i @@try_unhook@@, 0
    popz.v
    call.i @@finish_catch@@, 0
    popz.v
    call.i record, 1
    popz.v
    push.e 6
    conv.i.v
    ret.v
.script thrower
    call.i held_text, 0
    call.i @@throw@@, 1
    popz.v
    push.e 0
    conv.i.v
    ret.v
)"));
    RValue result = Run("main");
    EXPECT_EQ(g_log, (std::vector<std::string>{"status 2", "held"}));
    EXPECT_EQ(Describe(result), "6");
    JS_ResetExceptionState();
    EXPECT_EQ(g_heldText.pRefString->m_refCount, 1);
    RValue_Release(&g_heldText);
}

void ArgumentCount(RValue& result, CInstance*, CInstance*, int, RValue*) {
    g_log.push_back("count " + std::to_string(VM_ArgCount));
    RValue_InitUndefined(&result);
}

TEST_F(ProgramTest, AThrowThroughACallBackUnwindsTheOuterFramesScriptCalls) {
    Builtin_Register("argument_count_now", ArgumentCount, 0);
    ASSERT_TRUE(Load(R"(
.code main
)" + Hook("caught", "-1") +
                     R"(
    push.e 1
    conv.i.v
    push.e 2
    conv.i.v
    call.i middle, 2
    popz.v
    exit.i
caught:
    call.i @@try_unhook@@, 0
    popz.v
    call.i @@finish_catch@@, 0
    popz.v
    call.i record, 1
    popz.v
    call.i argument_count_now, 0
    popz.v
    push.e 6
    conv.i.v
    ret.v
.script thrower
    push.e 7
    conv.i.v
    call.i @@throw@@, 1
    popz.v
    push.e 0
    conv.i.v
    ret.v
.script middle
    push.i 100000
    conv.i.v
    call.i @@script_ref@@, 1
    call.i call_back, 1
    popz.v
    push.s "middle went on"
    conv.s.v
    call.i record, 1
    popz.v
    push.e 0
    conv.i.v
    ret.v
)"));
    RValue result = Run("main");
    EXPECT_EQ(g_log, (std::vector<std::string>{"status 2", "7", "count 0"}));
    EXPECT_EQ(Describe(result), "6");
    EXPECT_TRUE(errors_.log().messages.empty());
}

TEST_F(ProgramTest, AnUnhandledErrorIsReportedOnce) {
    // Error.prototype's toString stands in for the one the standard objects bring.
    RValue prototype = jsutil::Unset();
    g_JSPrototypes.error = JS_NewPlainObject(&prototype);
    RValue toString = jsutil::ObjectValue(JS_NewNativeFunction(ErrorToString, 0, false));
    JS_Put(g_JSPrototypes.error, &toString, "toString", false);
    ASSERT_TRUE(Load(R"(
.code main
    push.s "boom"
    conv.s.v
    call.i Error, 1
    call.i @@throw@@, 1
    popz.v
    push.e 1
    conv.i.v
    ret.v
)"));
    Run("main");
    ASSERT_EQ(errors_.log().messages.size(), 1u);
    EXPECT_NE(errors_.log().messages[0].find("Unable to find a handler for exception Error: boom"), std::string::npos)
        << errors_.log().messages[0];
    EXPECT_FALSE(JS_ExceptionInFlight());
}

TEST_F(ProgramTest, AClosureReadsItsScopeAfterTheFrameEndedAndACollection) {
    ASSERT_TRUE(Load(R"(
.code make
    call.i maker, 0
    ret.v
.script maker
    .local unused captured
    push.e 42
    conv.i.v
    pop.v.v local.captured
    push.i 100001
    conv.i.v
    call.i @@script_ref@@, 1
    ret.v
.script reader
    .local unused captured
    push.v -12.captured
    ret.v
)"));
    RValue function = Run("make");
    ASSERT_EQ(function.Kind(), static_cast<uint32_t>(VALUE_OBJECT));
    global_->AddRValue("f", &function, 7);
    // Reuse of a freed locals object would show here: fill the pool's next ones.
    for (int i = 0; i < 8; ++i) {
        QVObjectBase* other = QVObjectBase_New(4);
        for (int j = 0; j < 4; ++j)
            RValue_InitReal(&other->m_slots[j], -1);
    }
    GC_Collect();
    RValue out;
    RValue_InitUndefined(&out);
    EXPECT_EQ(JS_CallFunction(nullptr, &out, function.pObj, 0, nullptr), 0);
    EXPECT_EQ(Describe(out), "42");
    // "@@script_ref@@" of an id naming no script leaves its result unset.
    RValue id;
    RValue_InitReal(&id, 100000 + 50);
    RValue none;
    RValue_InitUndefined(&none);
    F_JSScriptRef(none, nullptr, nullptr, 1, &id);
    EXPECT_EQ(none.Kind(), static_cast<uint32_t>(VALUE_UNSET));
}

// A local given an object, in a loop and over a string, a real or another
// object, and given a string or a real over an object, ends holding what was
// stored last: the same with the fast paths as with the handlers alone, and
// the string it held is let go of exactly once.
TEST_F(ProgramTest, ALocalTakesAnObjectOverAnyValueAndGivesItUp) {
    const std::string loop =
        "    push.e 0\n    conv.i.v\n    pop.v.v local.i\ntop:\n    push.v local.i\n    push.i 3\n"
        "    set.i.v lt\n    bf end\n    call.i the_object, 0\n    pop.v.v local.o\n    push.v local.i\n"
        "    push.e 1\n    add.i.v\n    pop.v.v local.i\n    b top\nend:\n";
    const std::string text = "    call.i held_text, 0\n    pop.v.v local.o\n";
    const std::string real = "    push.e 9\n    conv.i.v\n    pop.v.v local.o\n";
    const std::string object = "    call.i the_object, 0\n    pop.v.v local.o\n";
    const struct {
        const char* name;
        std::string stores;
        const char* result;
    } cases[] = {
        {"an object, in a loop", loop, "object"},
        {"an object over a string", text + object, "object"},
        {"an object over a real", real + object, "object"},
        {"an object over an object, in a loop", object + loop, "object"},
        {"a string over an object", loop + text, "held"},
        {"a real over an object", object + real, "9"},
    };
    for (bool fast : {false, true}) {
        VM_SetFastPaths(fast);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(fast ? "fast paths: " : "handlers only: ") + c.name);
            ASSERT_TRUE(Load(".code stores\n.local i o\n" + c.stores + "    push.v local.o\n    ret.v\n"));
            RValue objectValue = jsutil::Unset();
            g_object = JS_NewPlainObject(&objectValue);
            RValue_SetString(&g_heldText, "held");
            for (int run = 0; run < 2; ++run) {
                RValue result = Run("stores");
                EXPECT_EQ(Describe(result), c.result);
                if (result.Kind() == VALUE_OBJECT) {
                    EXPECT_EQ(result.pObj, g_object);
                }
                RValue_Release(&result);
            }
            // Only the test's own reference to the text is left.
            EXPECT_EQ(g_heldText.pRefString->m_refCount, 1);
            RValue_Release(&g_heldText);
            EXPECT_TRUE(errors_.log().messages.empty()) << errors_.Last();
        }
    }
    VM_SetFastPaths(true);
}

// Calls its first argument, a function value, three times from native code
// with the rest as arguments; logs each result and gives the last.
void CallThrice(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    for (int pass = 0; pass < 3; ++pass) {
        RValue out;
        RValue_InitUndefined(&out);
        int status = JS_CallValue(nullptr, &out, &args[0], argc - 1, args + 1);
        g_log.push_back(status == 0 ? Describe(out) : "status " + std::to_string(status));
        RValue_Release(&result);
        result = out;
    }
}

// A function called back from native code and through its value, reading its
// own arguments by number and making integer constants values: each kind of
// argument (a real, a string read twice, an object, one not passed, one past
// the function's length, one written first, one read while the whole
// arguments object exists) and each constant gives what was worked out by
// hand, the same with the fast paths as with the handlers alone, and no call
// leaves an object behind.
TEST_F(ProgramTest, ArgumentsReadByNumberAndConstantValuesGiveTheHandlersResults) {
    Builtin_Register("call_thrice", CallThrice, -1);
    const struct {
        const char* name;
        const char* pushArgs;  // the arguments, last first
        const char* count;     // how many
        const char* body;      // the function's code, after ".args 2"
        const char* result;
        int left = 0;  // objects each call leaves for the collector
    } cases[] = {
        {"a real plus one", "    push.e 5\n    conv.i.v\n    push.e 4\n    conv.i.v\n", "2",
         "    push.v -13.#0\n    push.e 1\n    conv.i.v\n    add.v.v\n    ret.v\n", "5"},
        {"the second argument", "    push.e 5\n    conv.i.v\n    push.e 4\n    conv.i.v\n", "2",
         "    push.v -13.#1\n    push.v -13.#0\n    sub.v.v\n    ret.v\n", "1"},
        {"a string read twice", "    push.s \"ab\"\n    conv.s.v\n", "1",
         "    push.v -13.#0\n    push.v -13.#0\n    add.v.v\n    ret.v\n", "abab"},
        {"an object", "    call.i the_object, 0\n", "1", "    push.v -13.#0\n    ret.v\n", "object"},
        {"an argument not passed", "    push.e 4\n    conv.i.v\n", "1", "    push.v -13.#1\n    ret.v\n", "undefined"},
        {"past the function's length", "    push.e 4\n    conv.i.v\n", "1", "    push.v -13.#5\n    ret.v\n",
         "undefined"},
        {"written, then read", "    push.e 4\n    conv.i.v\n", "1",
         "    push.e 7\n    conv.i.v\n    pop.v.v -13.#0\n    push.v -13.#0\n    ret.v\n", "7"},
        {"beside the whole arguments object", "    push.e 5\n    conv.i.v\n    push.e 4\n    conv.i.v\n", "2",
         ".local arguments\n    push.v local.arguments\n    push.v -9.length\n    push.v -13.#0\n    add.v.v\n    "
         "ret.v\n",
         "6", 2},
        {"a negative constant", "", "0", "    push.e -3\n    conv.i.v\n    ret.v\n", "-3"},
        {"the widest short constants", "", "0",
         "    push.e 32767\n    conv.i.v\n    push.e -32768\n    conv.i.v\n    add.v.v\n    ret.v\n", "-1"},
        {"a long constant", "", "0", "    push.i -2147483648\n    conv.i.v\n    ret.v\n", "-2.14748e+09"},
        {"a constant not made a value", "", "0", "    push.e 6\n    push.e 2\n    add.i.i\n    conv.i.v\n    ret.v\n",
         "8"},
    };
    for (bool fast : {false, true}) {
        VM_SetFastPaths(fast);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(fast ? "fast paths: " : "handlers only: ") + c.name);
            ASSERT_TRUE(Load(std::string(".code through_value\n") + c.pushArgs +
                             "    call.i the_object, 0\n    push.i 100000\n    conv.i.v\n"
                             "    call.i @@script_ref@@, 1\n    call.v " +
                             c.count + "\n    ret.v\n" + ".code from_native\n" + c.pushArgs +
                             "    push.i 100000\n    conv.i.v\n    call.i @@script_ref@@, 1\n    call.i call_thrice, " +
                             std::to_string(std::atoi(c.count) + 1) + "\n    ret.v\n" + ".script called\n.args 2\n" +
                             c.body));
            VM_SetGameLocalCount(2);
            RValue objectValue = jsutil::Unset();
            g_object = JS_NewPlainObject(&objectValue);
            g_log.clear();
            // What a run leaves for the collector: the function made, its
            // prototype object and the locals it keeps as its scope; and
            // from each call only a whole arguments object with its store.
            const int objects = GCTable_Count();
            RValue result = Run("through_value");
            EXPECT_EQ(Describe(result), c.result);
            RValue_Release(&result);
            const int perRun = GCTable_Count() - objects - c.left;
            EXPECT_LE(perRun, 3);
            result = Run("through_value");
            EXPECT_EQ(Describe(result), c.result);
            RValue_Release(&result);
            result = Run("from_native");
            EXPECT_EQ(Describe(result), c.result);
            RValue_Release(&result);
            EXPECT_EQ(g_log, std::vector<std::string>(3, c.result));
            EXPECT_EQ(GCTable_Count() - objects, 3 * perRun + 5 * c.left);
            GC_Collect();
            EXPECT_TRUE(errors_.log().messages.empty()) << errors_.Last();
        }
    }
    VM_SetFastPaths(true);
    VM_SetGameLocalCount(0);
}

// A function's arguments as its code reads them: by number through the
// argument scope (elements past the count undefined up to the function's
// length, an element written and read back), through its first local (the
// whole object), and from a closure one scope level up; called through its
// value and from native code. Calls whose code reads its arguments by number
// only leave no object behind.
TEST_F(ProgramTest, ArgumentsReadThroughTheArgumentScopeTheFirstLocalAndAClosure) {
    ASSERT_TRUE(Load(R"(
.code by_number
    push.e 5
    conv.i.v
    push.e 4
    conv.i.v
    call.i the_object, 0
    push.i 100000
    conv.i.v
    call.i @@script_ref@@, 1
    call.v 2
    call.i record, 1
    popz.v
    push.i 100000
    conv.i.v
    call.i @@script_ref@@, 1
    call.i call_back, 1
    call.i record, 1
    popz.v
    push.e 0
    conv.i.v
    ret.v
.code others
    push.e 9
    conv.i.v
    call.i the_object, 0
    push.i 100001
    conv.i.v
    call.i @@script_ref@@, 1
    call.v 1
    call.i record, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 2
    conv.i.v
    push.e 1
    conv.i.v
    call.i the_object, 0
    push.i 100003
    conv.i.v
    call.i @@script_ref@@, 1
    call.v 3
    call.i record, 1
    popz.v
    push.e 0
    conv.i.v
    ret.v
.code beyond
    call.i the_object, 0
    push.i 100004
    conv.i.v
    call.i @@script_ref@@, 1
    call.v 0
    ret.v
.script elements
.args 3
    push.e 14
    conv.i.v
    pop.v.v -13.#1
    push.v -13.#0
    call.i record, 1
    popz.v
    push.v -13.#1
    call.i record, 1
    popz.v
    push.v -13.#2
    call.i record, 1
    popz.v
    push.e 0
    conv.i.v
    ret.v
.script outer
.args 1
    call.i the_object, 0
    push.i 100002
    conv.i.v
    call.i @@script_ref@@, 1
    call.v 0
    ret.v
.script inner
    push.v -13.#256
    ret.v
.script counts
.local arguments
    push.v local.arguments
    push.v -9.length
    ret.v
.script writer
.args 1
    push.e 1
    conv.i.v
    pop.v.v -13.#3
    push.e 0
    conv.i.v
    ret.v
)"));
    RValue objectValue = jsutil::Unset();
    g_object = JS_NewPlainObject(&objectValue);
    VM_SetGameLocalCount(2);
    const int objects = GCTable_Count();
    RValue result = Run("by_number");
    // What stays for the collector: the two functions made, each with its
    // prototype object, and the locals of by_number, their scope. The calls'
    // own locals and arguments are gone.
    EXPECT_EQ(GCTable_Count(), objects + 2 * 2 + 1);
    RValue_Release(&result);
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"4", "14", "undefined", "0", "undefined", "14", "undefined", "status 0", "0"}));
    g_log.clear();
    result = Run("others");
    RValue_Release(&result);
    EXPECT_EQ(g_log, (std::vector<std::string>{"9", "3"}));
    EXPECT_TRUE(errors_.log().messages.empty());
    result = Run("beyond");
    RValue_Release(&result);
    VM_SetGameLocalCount(0);
    ASSERT_EQ(errors_.log().messages.size(), 1u);
    EXPECT_EQ(errors_.log().messages[0], "Unable to find any instance for argument scope '3 / 0'");
}

// Reads and writes of an object's own property, in its slot or its named
// list: a data property takes the value and keeps its flags, a read-only one
// keeps its value, an accessor runs its getter and setter, and a named entry
// beside a slot of the same name is the one read.
int g_setterCalls = 0;
bool ReadSeven(CInstance*, int, RValue* out) {
    RValue_Release(out);
    RValue_InitReal(out, 7);
    return true;
}
bool CountSetter(CInstance*, int, RValue*) {
    ++g_setterCalls;
    return true;
}

TEST_F(ProgramTest, OwnPropertiesAreReadAndWrittenAsTheirAttributesSay) {
    ASSERT_TRUE(Load(R"(
.instance prototype pad1 v
.code write_read
    push.s "five"
    conv.s.v
    call.i the_object, 0
    pop.v.v -9.v
    call.i the_object, 0
    push.v -9.v
    ret.v
)"));
    // Objects get a slot per instance variable: v is the third.
    InstanceVariableCountFn previous = RValue_SetInstanceVariableCountSource([] { return 3; });
    for (bool fast : {true, false}) {
        SCOPED_TRACE(fast ? "fast paths" : "handlers only");
        VM_SetFastPaths(fast);
        const struct {
            const char* name;
            uint32_t flags;  // of a slot holding real 1; 99: an accessor
            bool named;      // a named entry "v" holding 3 beside the slot
            const char* read;
            uint32_t flagsAfter;
            int setterCalls;
        } cases[] = {
            {"writable data", 7, false, "five", 7, 0},
            {"writable, not enumerable", 6, false, "five", 6, 0},
            {"read-only data", 3, false, "1", 3, 0},
            {"accessor", 99, false, "7", 99, 1},
            {"a named entry of the name", 7, true, "3", 7, 0},
            // 101, 102: the slot unset, the property a named entry holding 1
            // (writable, read-only).
            {"a named data property", 101, false, "five", 101, 0},
            {"a named read-only property", 102, false, "1", 102, 0},
            {"a named accessor", 103, false, "7", 103, 1},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            g_setterCalls = 0;
            RValue made = jsutil::Unset();
            g_object = JS_NewPlainObject(&made);
            ASSERT_GE(g_object->m_slotCount, 3);
            RValue& slot = g_object->m_slots[2];
            if (c.flags == 99) {
                slot = jsutil::ObjectValue(JS_CreateAccessor(ReadSeven, CountSetter));
            } else if (c.flags == 103) {
                CVariableListNode* node = CVariableList_NewNameNode("v");
                node->m_value = jsutil::ObjectValue(JS_CreateAccessor(ReadSeven, CountSetter));
                node->m_value.flags = 7;
                g_object->m_pVariables->Insert(node);
            } else if (c.flags > 100) {
                CVariableListNode* node = CVariableList_NewNameNode("v");
                RValue_InitReal(&node->m_value, 1);
                node->m_value.flags = c.flags == 101 ? 7 : 1;
                g_object->m_pVariables->Insert(node);
            } else {
                RValue_InitReal(&slot, 1);
                slot.flags = c.flags;
            }
            if (c.named) {
                CVariableListNode* node = CVariableList_NewNameNode("v");
                RValue_InitReal(&node->m_value, 3);
                g_object->m_pVariables->Insert(node);
            }
            RValue result = Run("write_read");
            EXPECT_EQ(Describe(result), c.read);
            RValue_Release(&result);
            if (c.flags < 99) {
                EXPECT_EQ(slot.flags, c.flagsAfter);
            } else if (c.flags > 100 && c.flags < 103) {
                EXPECT_EQ(g_object->m_pVariables->Find("v")->m_value.flags, c.flags == 101 ? 7u : 1u);
            }
            EXPECT_EQ(g_setterCalls, c.setterCalls);
            EXPECT_TRUE(errors_.log().messages.empty());
        }
    }
    VM_SetFastPaths(true);
    RValue_SetInstanceVariableCountSource(previous);
}

// o.v = o.v + 1 three times with the object held in a local or in a self
// variable, as a loop the translated code runs: each read and write takes
// its whole way through attributes, accessors, the prototype chain and a
// frozen object, the same with the fast paths as with the handlers alone.
TEST_F(ProgramTest, AnObjectHeldInAVariablePushedInALoopKeepsEveryPropertyRule) {
    std::string program = ".instance prototype pad1 v o\n";
    for (const char* holder : {"local.o", "self.o"}) {
        std::string name = holder[0] == 'l' ? "in_local" : "in_self";
        program += ".code " + name + "\n.local i o\n" +
                   "    push.e 0\n    conv.i.v\n    pop.v.v local.i\n"
                   "    call.i the_object, 0\n    pop.v.v " +
                   holder + "\n" + name + "_top:\n" + "    push.v local.i\n    push.i 3\n    set.i.v lt\n    bf " +
                   name + "_end\n" + "    push.v " + holder +
                   "\n    push.v -9.v\n    push.e 1\n    conv.i.v\n    add.v.v\n" + "    push.v " + holder +
                   "\n    pop.v.v -9.v\n" +
                   "    push.v local.i\n    push.e 1\n    add.i.v\n    pop.v.v local.i\n    b " + name + "_top\n" +
                   name + "_end:\n    push.v " + holder + "\n    push.v -9.v\n    ret.v\n";
    }
    ASSERT_TRUE(Load(program));
    InstanceVariableCountFn previous = RValue_SetInstanceVariableCountSource([] { return 4; });
    VM_SetGameLocalCount(2);
    enum Setup { kSlot, kReadOnlySlot, kAccessor, kNamed, kProtoSetter, kProtoReadOnly, kFrozen, kProtoData };
    const struct {
        const char* name;
        Setup setup;
        const char* read;  // o.v at the end
        int setterCalls;
        bool ownAfter;  // o has an own v at the end
    } cases[] = {
        {"writable slot", kSlot, "4", 0, true},
        {"read-only slot", kReadOnlySlot, "1", 0, true},
        {"own accessor", kAccessor, "7", 3, true},
        {"named data property", kNamed, "4", 0, true},
        // Whatever a write past an inherited accessor does, both ways do.
        {"setter on the prototype", kProtoSetter, nullptr, -1, false},
        {"read-only on the prototype", kProtoReadOnly, "1", 0, false},
        {"frozen object", kFrozen, "1", 0, true},
        {"data on the prototype, shadowed by the first write", kProtoData, "4", 0, true},
    };
    std::map<std::string, std::string> handlersOnly;  // what the handlers alone gave, by code and case
    for (const char* code : {"in_local", "in_self"}) {
        for (bool fast : {false, true}) {
            VM_SetFastPaths(fast);
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(code) + (fast ? ", fast paths: " : ", handlers only: ") + c.name);
                g_setterCalls = 0;
                g_object = NewObject();
                ASSERT_GE(g_object->m_slotCount, 3);
                QVObjectBase* proto = nullptr;
                if (c.setup == kProtoSetter || c.setup == kProtoReadOnly || c.setup == kProtoData) {
                    proto = NewObject();
                    JS_SetInternalObject(g_object, JSI_PROTOTYPE, proto);
                }
                RValue& slot = g_object->m_slots[2];
                switch (c.setup) {
                    case kSlot:
                    case kReadOnlySlot:
                    case kFrozen:
                        RValue_InitReal(&slot, 1);
                        slot.flags = c.setup == kSlot ? 7 : c.setup == kFrozen ? 1 : 3;
                        break;
                    case kAccessor:
                        slot = jsutil::ObjectValue(JS_CreateAccessor(ReadSeven, CountSetter));
                        break;
                    case kNamed: {
                        CVariableListNode* node = CVariableList_NewNameNode("v");
                        RValue_InitReal(&node->m_value, 1);
                        node->m_value.flags = 7;
                        g_object->m_pVariables->Insert(node);
                        break;
                    }
                    case kProtoSetter: {
                        CVariableListNode* node = CVariableList_NewNameNode("v");
                        node->m_value = jsutil::ObjectValue(JS_CreateAccessor(ReadSeven, CountSetter));
                        node->m_value.flags = 7;
                        proto->m_pVariables->Insert(node);
                        break;
                    }
                    case kProtoReadOnly:
                    case kProtoData:
                        RValue_InitReal(&proto->m_slots[2], 1);
                        proto->m_slots[2].flags = c.setup == kProtoData ? 7 : 3;
                        break;
                }
                if (c.setup == kFrozen) {
                    RValue no;
                    RValue_InitBool(&no, false);
                    JS_SetInternal(g_object, JSI_EXTENSIBLE, &no);
                    EXPECT_FALSE(g_object->IsExtensible());
                }
                RValue result = Run(code);
                const bool own = slot.kind != VALUE_UNSET || g_object->m_pVariables->Find("v") != nullptr;
                std::string outcome = Describe(result) + " after " + std::to_string(g_setterCalls) + " setter calls" +
                                      (own ? ", own" : ", inherited");
                RValue_Release(&result);
                std::string& before = handlersOnly[std::string(code) + c.name];
                if (!fast) before = outcome;
                EXPECT_EQ(outcome, before);
                if (c.read != nullptr) {
                    EXPECT_EQ(outcome, std::string(c.read) + " after " + std::to_string(c.setterCalls) +
                                           " setter calls" + (c.ownAfter ? ", own" : ", inherited"));
                }
                if (proto != nullptr && c.setup != kProtoSetter) {
                    EXPECT_EQ(Describe(proto->m_slots[2]), "1");
                }
                EXPECT_TRUE(errors_.log().messages.empty());
            }
        }
    }
    VM_SetFastPaths(true);
    VM_SetGameLocalCount(0);
    RValue_SetInstanceVariableCountSource(previous);
}

// o.v read once and in a loop where o's prototype chain decides it: the
// first object of the chain holding v gives it, a named entry before a slot
// of the same object, accessors run their getter, and an absent property
// reads undefined, the same with the fast paths as with the handlers alone.
TEST_F(ProgramTest, PropertyReadsAlongThePrototypeChainTakeTheFirstHolder) {
    ASSERT_TRUE(Load(R"(
.instance prototype pad1 v
.code read_once
    call.i the_object, 0
    push.v -9.v
    ret.v
.code read_loop
.local i s
    push.e 0
    conv.i.v
    pop.v.v local.i
read_loop_top:
    push.v local.i
    push.i 3
    set.i.v lt
    bf read_loop_end
    call.i the_object, 0
    push.v -9.v
    pop.v.v local.s
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b read_loop_top
read_loop_end:
    push.v local.s
    ret.v
)"));
    // Objects get a slot per instance variable: v is the third.
    InstanceVariableCountFn previous = RValue_SetInstanceVariableCountSource([] { return 3; });
    VM_SetGameLocalCount(2);
    auto named = [](QVObjectBase* object, const RValue& value) {
        CVariableListNode* node = CVariableList_NewNameNode("v");
        node->m_value = value;
        node->m_value.flags = 7;
        object->m_pVariables->Insert(node);
    };
    auto real = [](double d) {
        RValue value;
        RValue_InitReal(&value, d);
        return value;
    };
    auto inSlot = [](QVObjectBase* object, const RValue& value) {
        object->m_slots[2] = value;
        object->m_slots[2].flags = 7;
    };
    auto accessor = [] { return jsutil::ObjectValue(JS_CreateAccessor(ReadSeven, CountSetter)); };
    // chain[0] is the object read, chain[1] its prototype, chain[2] that one's.
    using Chain = QVObjectBase* [3];
    const struct {
        const char* name;
        std::function<void(Chain&)> setup;
        const char* read;
    } cases[] = {
        {"own slot", [&](Chain& c) { inSlot(c[0], real(1)); }, "1"},
        {"own named entry", [&](Chain& c) { named(c[0], real(2)); }, "2"},
        {"prototype's slot", [&](Chain& c) { inSlot(c[1], real(3)); }, "3"},
        {"prototype's named entry", [&](Chain& c) { named(c[1], real(4)); }, "4"},
        {"two levels up, a string",
         [&](Chain& c) {
             RValue text;
             RValue_InitUndefined(&text);
             RValue_SetString(&text, "deep");
             named(c[2], text);
         },
         "deep"},
        {"own entry shadows the prototype's",
         [&](Chain& c) {
             named(c[0], real(2));
             named(c[1], real(4));
         },
         "2"},
        {"prototype's slot shadows the one above",
         [&](Chain& c) {
             inSlot(c[1], real(3));
             inSlot(c[2], real(9));
         },
         "3"},
        {"named entry before a slot of the same object",
         [&](Chain& c) {
             inSlot(c[1], real(6));
             named(c[1], real(5));
         },
         "5"},
        {"accessor on the prototype", [&](Chain& c) { named(c[1], accessor()); }, "7"},
        {"accessor in a slot two levels up", [&](Chain& c) { inSlot(c[2], accessor()); }, "7"},
        {"accessor on the prototype before data above",
         [&](Chain& c) {
             inSlot(c[1], accessor());
             named(c[2], real(8));
         },
         "7"},
        {"an object on the prototype", [&](Chain& c) { named(c[1], jsutil::ObjectValue(NewObject())); }, "object"},
        {"held nowhere", [](Chain&) {}, "undefined"},
        {"chain cut short by a null prototype",
         [&](Chain& c) {
             JS_SetInternalObject(c[1], JSI_PROTOTYPE, nullptr);
             named(c[2], real(8));
         },
         "undefined"},
    };
    for (bool fast : {false, true}) {
        VM_SetFastPaths(fast);
        for (const auto& c : cases) {
            for (const char* code : {"read_once", "read_loop"}) {
                SCOPED_TRACE(std::string(code) + (fast ? ", fast paths: " : ", handlers only: ") + c.name);
                Chain chain = {NewObject(), NewObject(), NewObject()};
                JS_SetInternalObject(chain[0], JSI_PROTOTYPE, chain[1]);
                JS_SetInternalObject(chain[1], JSI_PROTOTYPE, chain[2]);
                JS_SetInternalObject(chain[2], JSI_PROTOTYPE, nullptr);
                c.setup(chain);
                g_object = chain[0];
                RValue result = Run(code);
                EXPECT_EQ(Describe(result), c.read);
                RValue_Release(&result);
                EXPECT_TRUE(errors_.log().messages.empty());
            }
        }
    }
    VM_SetFastPaths(true);
    VM_SetGameLocalCount(0);
    RValue_SetInstanceVariableCountSource(previous);
}

TEST_F(ProgramTest, ConstructionIgnoresAReturnedObjectAndANonObjectPrototype) {
    ASSERT_TRUE(Load(R"(
.code make
    push.i 100000
    conv.i.v
    call.i @@script_ref@@, 1
    ret.v
.script returnsobject
    call.i the_object, 0
    ret.v
)"));
    RValue other = jsutil::Unset();
    g_object = JS_NewPlainObject(&other);
    RValue function = Run("make");
    ASSERT_EQ(function.Kind(), static_cast<uint32_t>(VALUE_OBJECT));
    QVObjectBase* f = function.pObj;
    RValue built;
    RValue_InitUndefined(&built);
    JS_ScriptConstruct(built, Object_Instance(f), nullptr, 0, nullptr);
    ASSERT_EQ(built.Kind(), static_cast<uint32_t>(VALUE_OBJECT));
    EXPECT_NE(built.pObj, g_object);
    EXPECT_EQ(JS_PrototypeOf(built.pObj), f->m_slots[0].pObj);
    RValue constructor = jsutil::Unset();
    JS_GetProperty(f->m_slots[0].pObj, &constructor, "constructor");
    // The prototype object carries no own lookup: with Object.prototype
    // still null, its "constructor" is not found through the runtime.
    EXPECT_EQ(constructor.Kind(), static_cast<uint32_t>(VALUE_UNSET));
    EXPECT_EQ(f->m_slots[0].pObj->m_pVariables->Find("constructor")->m_value.pObj, f);

    RValue_SetReal(&f->m_slots[0], 3);
    JS_ScriptConstruct(built, Object_Instance(f), nullptr, 0, nullptr);
    ASSERT_EQ(built.Kind(), static_cast<uint32_t>(VALUE_OBJECT));
    const RValue* prototype = JS_FindInternal(built.pObj, JSI_PROTOTYPE);
    ASSERT_NE(prototype, nullptr);
    EXPECT_EQ(prototype->Kind(), static_cast<uint32_t>(VALUE_OBJECT));
    EXPECT_EQ(prototype->pObj, nullptr);
}

// Reports the arguments object of the running call: "length" and the
// element count of its store.
void InspectArguments(RValue&, CInstance*, CInstance*, int, RValue*) {
    QVObjectBase* locals = VM_FrameLocals(g_VMState.currentFrame);
    if (locals == nullptr || locals->m_slotCount < 1 || locals->m_slots[0].Kind() != VALUE_OBJECT ||
        locals->m_slots[0].pObj == nullptr) {
        g_log.push_back("no arguments object");
        return;
    }
    QVObjectBase* arguments = locals->m_slots[0].pObj;
    RValue length = jsutil::Unset();
    JS_GetValue(arguments, &length, "length");
    RValue first = jsutil::Unset();
    JS_GetValue(arguments, &first, "0");
    g_log.push_back(Describe(length) + " " + std::to_string(JS_ElementStore(arguments)->m_slotCount) + " " +
                    Describe(first));
    RValue_Release(&length);
    RValue_Release(&first);
}

TEST_F(ProgramTest, TheArgumentsObjectOfACallThroughAFunctionValue) {
    Builtin_Register("inspect_arguments", InspectArguments, 0);
    ASSERT_TRUE(Load(R"(
.code main
    push.e 5
    conv.i.v
    call.i the_object, 0
    push.i 100000
    conv.i.v
    call.i @@script_ref@@, 1
    call.v 1
    ret.v
.script three
.args 3
.local arguments
    push.v local.arguments
    popz.v
    call.i inspect_arguments, 0
    popz.v
    push.e 8
    conv.i.v
    ret.v
.script unread
.args 3
    call.i inspect_arguments, 0
    popz.v
    push.e 9
    conv.i.v
    ret.v
)"));
    RValue objectValue = jsutil::Unset();
    g_object = JS_NewPlainObject(&objectValue);
    // The locals object of a call holds the arguments object in slot 0.
    VM_SetGameLocalCount(2);
    RValue result = Run("main");
    VM_SetGameLocalCount(0);
    EXPECT_EQ(Describe(result), "8");
    // One argument to a function of length 3: "length" 1, three elements.
    EXPECT_EQ(g_log, (std::vector<std::string>{"1 3 5"}));
    // Code that cannot read its first local gets no arguments object there.
    g_log.clear();
    ASSERT_TRUE(Load(R"(
.code main
    push.e 5
    conv.i.v
    call.i the_object, 0
    push.i 100001
    conv.i.v
    call.i @@script_ref@@, 1
    call.v 1
    ret.v
.script three
    push.e 8
    conv.i.v
    ret.v
.script unread
.args 3
    call.i inspect_arguments, 0
    popz.v
    push.e 9
    conv.i.v
    ret.v
)"));
    VM_SetGameLocalCount(2);
    result = Run("main");
    VM_SetGameLocalCount(0);
    EXPECT_EQ(Describe(result), "9");
    EXPECT_EQ(g_log, (std::vector<std::string>{"no arguments object"}));
}

// The for-in loop as compiled code runs it: the iterator in a local, one
// name per round until undefined, then the iterator freed.
const char* kForIn = R"(
.code main
    .local it k
    call.i the_object, 0
    call.i @@ForInIterator@@, 1
    pop.v.v local.it
next:
    push.v local.it
    call.i @@ForInIteratorGetNext@@, 1
    pop.v.v local.k
    push.v local.k
    call.i is_undefined, 1
    conv.v.b
    bt done
    push.v local.k
    call.i record, 1
    popz.v
    push.v local.k
    call.i forget_hook, 1
    popz.v
    b next
done:
    push.v local.it
    call.i @@ForInIteratorDelete@@, 1
    popz.v
    push.e 0
    conv.i.v
    ret.v
)";

void NoForget(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_InitUndefined(&result);
}

// Deletes the name listed and "b" when "a" comes.
void ForgetMidLoop(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    JS_Delete(g_object, &result, Text(args[0]).c_str(), false);
    if (Text(args[0]) == "a") JS_Delete(g_object, &result, "b", false);
}

TEST_F(ProgramTest, ForInOverAnArrayWithNamedAndInheritedProperties) {
    Builtin_Register("forget_hook", NoForget, -1);
    ASSERT_TRUE(Load(kForIn));
    RValue values[2] = {jsutil::Unset(), jsutil::Unset()};
    RValue_InitReal(&values[0], 10);
    RValue_InitReal(&values[1], 20);
    RValue array = jsutil::Unset();
    g_object = JS_NewArray(&array, 2, values);
    RValue v;
    RValue_InitReal(&v, 1);
    JS_Put(g_object, &v, "name", false);
    RValue prototypeValue = jsutil::Unset();
    QVObjectBase* prototype = JS_NewPlainObject(&prototypeValue);
    JS_Put(prototype, &v, "up", false);
    JS_SetInternalObject(g_object, JSI_PROTOTYPE, prototype);
    Run("main");
    EXPECT_EQ(g_log, (std::vector<std::string>{"0", "1", "name", "up"}));
    EXPECT_TRUE(errors_.log().messages.empty());

    // A copy of an iterator kept past its loop is refused, never followed.
    RValue iterator;
    RValue_InitUndefined(&iterator);
    F_JSForInIterator(iterator, nullptr, nullptr, 1, &array);
    ASSERT_EQ(iterator.Kind(), static_cast<uint32_t>(VALUE_ITERATOR));
    RValue copy = iterator;
    RValue scratch;
    RValue_InitUndefined(&scratch);
    F_JSForInIteratorDelete(scratch, nullptr, nullptr, 1, &iterator);
    F_JSForInIteratorGetNext(scratch, nullptr, nullptr, 1, &copy);
    F_JSForInIteratorDelete(scratch, nullptr, nullptr, 1, &copy);
    ASSERT_EQ(errors_.log().messages.size(), 2u);
    EXPECT_EQ(errors_.log().messages[0],
              "For-in loop stack inbalance - expecting the iterator to be on top of the stack at this point");
    // Undefined (a loop over null) is nothing to free.
    RValue undefined;
    RValue_InitUndefined(&undefined);
    F_JSForInIteratorDelete(scratch, nullptr, nullptr, 1, &undefined);
    EXPECT_EQ(errors_.log().messages.size(), 2u);
}

TEST_F(ProgramTest, ForInWithDeletionsMidLoop) {
    Builtin_Register("forget_hook", ForgetMidLoop, -1);
    ASSERT_TRUE(Load(kForIn));
    RValue objectValue = jsutil::Unset();
    g_object = JS_NewPlainObject(&objectValue);
    // "a" and "b" share no order guarantee: whichever comes first decides.
    RValue v;
    RValue_InitReal(&v, 1);
    for (const char* name : {"a", "b", "c", "d"})
        JS_Put(g_object, &v, name, false);
    Run("main");
    auto a = std::find(g_log.begin(), g_log.end(), "a");
    auto b = std::find(g_log.begin(), g_log.end(), "b");
    ASSERT_NE(a, g_log.end());
    if (b != g_log.end()) {
        EXPECT_LT(b, a) << "b was deleted when a came";
    }
    EXPECT_NE(std::find(g_log.begin(), g_log.end(), "c"), g_log.end());
    EXPECT_NE(std::find(g_log.begin(), g_log.end(), "d"), g_log.end());
    EXPECT_EQ(g_object->m_pVariables->Find("c"), nullptr);
    EXPECT_TRUE(errors_.log().messages.empty());
}

TEST_F(ProgramTest, InternalNamesWrittenByScriptsStayOrdinaryProperties) {
    ASSERT_TRUE(Load(R"(
.code write
    push.s "[[Class]]"
    conv.s.v
    call.i the_object, 0
    push.s "Array"
    conv.s.v
    pop.i.v -10.x
    push.s "[[Call_Cpp]]"
    conv.s.v
    call.i the_object, 0
    call.i pointer_value, 0
    pop.i.v -10.x
    push.e 0
    conv.i.v
    ret.v
.code read
    push.s "[[Class]]"
    conv.s.v
    call.i the_object, 0
    push.v -10.x
    ret.v
)"));
    RValue objectValue = jsutil::Unset();
    g_object = JS_NewPlainObject(&objectValue);
    Run("write");
    EXPECT_STREQ(JS_ClassOf(g_object), "Object");
    EXPECT_FALSE(JS_IsCallableObject(g_object));
    CVariableListNode* node = g_object->m_pVariables->Find("[[Call_Cpp]]");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->m_value.Kind(), static_cast<uint32_t>(VALUE_PTR));
    RValue read = Run("read");
    EXPECT_EQ(Text(read), "Array");
    RValue_Release(&read);
    EXPECT_TRUE(errors_.log().messages.empty()) << errors_.Last();
}

// The calls an exception leaves give up their locals and arguments objects as
// their returns do: without a collection, a loop whose innermost call throws
// leaves as many objects in the collector's table as the same loop whose
// call returns, whatever the number of passes. Each pass calls a function
// value that reads its argument by number (its elements go with its locals),
// which calls a plain script, and calls back from native code a function that
// reads its whole arguments object (an object and its element store, which a
// return leaves for the collector) and itself calls the first function
// through its value.
std::string UnwindLoop(bool throwing, int passes) {
    return R"(
.code main
.local i f g
    push.i 100000
    conv.i.v
    call.i @@script_ref@@, 1
    pop.v.v local.f
    push.i 100001
    conv.i.v
    call.i @@script_ref@@, 1
    pop.v.v local.g
    push.v local.f
    call.i the_object, 0
    pop.v.v -9.f
    push.e 0
    conv.i.v
    pop.v.v local.i
loop:
    push.v local.i
    push.i )" +
           std::to_string(passes) + R"(
    set.i.v lt
    bf done
)" + Hook("first", "-1") +
           R"(
    push.e 7
    conv.i.v
    call.i the_object, 0
    push.v local.f
    call.v 1
    popz.v
    call.i @@try_unhook@@, 0
    popz.v
    b second
first:
    call.i @@try_unhook@@, 0
    popz.v
    call.i @@finish_catch@@, 0
    popz.v
    popz.v
second:
)" + Hook("next_pass", "-1") +
           R"(
    push.v local.g
    call.i call_back, 1
    popz.v
    call.i @@try_unhook@@, 0
    popz.v
    b next
next_pass:
    call.i @@try_unhook@@, 0
    popz.v
    call.i @@finish_catch@@, 0
    popz.v
    popz.v
next:
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b loop
done:
    push.v local.i
    ret.v
.script by_number
.args 1
    push.v -13.#0
    call.i leaf, 1
    ret.v
.script whole
.local arguments
    push.v local.arguments
    push.v -9.length
    popz.v
    push.e 8
    conv.i.v
    call.i the_object, 0
    call.i the_object, 0
    push.v -9.f
    call.v 1
    ret.v
.script leaf
    push.v -13.#0
)" + (throwing ? "    call.i @@throw@@, 1\n" : "") +
           R"(
    ret.v
)";
}

TEST_F(ProgramTest, AThrowFreesTheLocalsAndArgumentsOfTheCallsItLeaves) {
    VM_SetGameLocalCount(3);
    int left[2][2] = {};
    const int passes[2] = {3, 40};
    for (int throwing = 0; throwing < 2; ++throwing) {
        for (int run = 0; run < 2; ++run) {
            ASSERT_TRUE(Load(UnwindLoop(throwing != 0, passes[run])));
            // Nothing roots the object: each run has one of its own.
            RValue objectValue = jsutil::Unset();
            g_object = JS_NewPlainObject(&objectValue);
            g_log.clear();
            const int objects = GCTable_Count();
            RValue result = Run("main");
            EXPECT_EQ(Describe(result), std::to_string(passes[run]));
            RValue_Release(&result);
            left[throwing][run] = GCTable_Count() - objects;
            // call_back saw the exception, or the value, of every pass.
            ASSERT_EQ(g_log.size(), static_cast<size_t>(passes[run]));
            EXPECT_EQ(g_log.back(), throwing != 0 ? "status 2" : "status 0");
            JS_ResetExceptionState();
            GC_Collect();
        }
    }
    // A return leaves, per pass, the whole arguments object of the function
    // called back and its element store; and once, main's locals (the
    // functions' scope) and the two functions with their prototype objects.
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(left[0][run], 2 * passes[run] + 1 + 2 * 2) << passes[run] << " passes";
        EXPECT_EQ(left[1][run], left[0][run]) << passes[run] << " passes";
    }
    VM_SetGameLocalCount(0);
    EXPECT_TRUE(errors_.log().messages.empty()) << errors_.Last();
}

// A game that throws and catches in a loop must not grow: whatever stood on
// the stacks the exception leaves (the try level's own, a script level's, a
// frame that native code called back) is let go at the catch. Each pass
// holds the test's text several times over, as values and as a string slot;
// after any number of passes only the test's reference is left, and the
// memory manager holds as many blocks after 100 passes as after 3.
struct AbandonCase {
    const char* what;
    const char* body;  // the try block: holds the text, then throws
};

const AbandonCase kAbandonCases[] = {
    {"on the try level, below a throw",
     "    call.i held_text, 0\n    call.i held_text, 0\n    conv.v.s\n    call.i held_text, 0\n"
     "    call.i @@throw@@, 1\n    popz.v\n    popz.s\n    popz.v\n"},
    {"below the arguments of a builtin that throws",
     "    call.i held_text, 0\n    call.i held_text, 0\n    push.e 1\n    conv.i.v\n"
     "    call.i throw_type_error, 2\n    popz.v\n    popz.v\n"},
    {"on the try level and in the script that throws",
     "    call.i held_text, 0\n    call.i thrower, 0\n    popz.v\n    popz.v\n"},
    {"in two script levels the exception passes",
     "    call.i held_text, 0\n    conv.v.s\n    call.i middle, 0\n    popz.v\n    popz.s\n"},
    {"as the this value and argument of a call of a value that is no function",
     "    call.i held_text, 0\n    call.i held_text, 0\n    push.e 1\n    conv.i.v\n    call.v 1\n    popz.v\n"},
    {"in a frame that native code called back",
     "    call.i held_text, 0\n    push.i 100000\n    conv.i.v\n    call.i @@script_ref@@, 1\n"
     "    call.i call_back, 1\n    popz.v\n    popz.v\n"},
};

std::string ThrowLoop(const AbandonCase& c, int passes) {
    return R"(
.code main
.local i
    push.e 0
    conv.i.v
    pop.v.v local.i
loop:
    push.v local.i
    push.i )" +
           std::to_string(passes) +
           R"(
    set.i.v lt
    bf done
)" + Hook("caught", "-1") +
           c.body + R"(
    call.i @@try_unhook@@, 0
    popz.v
    b next
caught:
    call.i @@try_unhook@@, 0
    popz.v
    call.i @@finish_catch@@, 0
    popz.v
    popz.v
next:
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b loop
done:
    push.v local.i
    ret.v
.script thrower
    call.i held_text, 0
    call.i held_text, 0
    conv.v.s
    call.i held_text, 0
    call.i @@throw@@, 1
    popz.v
    popz.s
    popz.v
    push.e 0
    conv.i.v
    ret.v
.script middle
    call.i held_text, 0
    push.e 2
    conv.i.v
    call.i thrower, 1
    popz.v
    popz.v
    push.e 0
    conv.i.v
    ret.v
)";
}

TEST_F(ProgramTest, ThrowAndCatchInALoopKeepsMemoryFlat) {
    for (const AbandonCase& c : kAbandonCases) {
        int64_t blocks[2] = {0, 0};
        int passes[2] = {3, 100};
        for (int run = 0; run < 2; ++run) {
            RValue_InitString(&g_heldText, "held");
            ASSERT_TRUE(Load(ThrowLoop(c, passes[run]))) << c.what;
            RValue result = Run("main");
            EXPECT_EQ(Describe(result), std::to_string(passes[run])) << c.what;
            RValue_Release(&result);
            JS_ResetExceptionState();
            // What the passes made is garbage once the exception state
            // lets go; the collector and the object pool give it back.
            GC_Collect();
            QVObjectBase_FreePool();
            EXPECT_EQ(g_heldText.pRefString->m_refCount, 1) << c.what << ", " << passes[run] << " passes";
            RValue_Release(&g_heldText);
            // The named lists keep their spare nodes for reuse.
            blocks[run] = MemoryManager_BlocksInUse() - CVariableList_SpareNodeCount();
            EXPECT_EQ(VM_StringHandleCount(), 0) << c.what;
        }
        EXPECT_EQ(blocks[1], blocks[0]) << c.what;
        EXPECT_TRUE(errors_.log().messages.empty()) << c.what << ": " << errors_.Last();
    }
}

}  // namespace
