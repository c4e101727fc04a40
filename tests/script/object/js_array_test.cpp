// The Array constructor and the Array.prototype routines through the
// interpreter. Each case is an assembler program whose record calls are
// compared with the expected lines; its name is the same program in
// JavaScript. Standard ES5 answers were checked against duk (Duktape 2);
// cases marked "own:" are answers this runtime defines its own way (join
// around holes, concat of non-arrays, sort by text, negative fromIndex,
// deleted elements that read undefined, the error texts).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "js_fixture.h"
#include "script/builtin_registry.h"
#include "script/object/js_value_util.h"
#include "script/script.h"
#include "script/variable.h"

namespace {

using jstest::JSTest;
using jstest::Text;

// Record appends one line for each call from a running program, so the order of lines is the order
// of the calls. RunCase compares the whole vector, which makes an extra, lost or reordered call
// fail the case. It is a global because the registered builtins are plain functions with no access
// to the fixture.
std::vector<std::string> g_log;

std::string Describe(const RValue& v);

// Uses the interpreter's own number-to-text conversion, so the expected lines must be written in
// its format and not in that of printf. The characters are copied into s before the interpreter
// string is released.
std::string NumberText(const RValue& v) {
    RValue text = jsutil::Unset();
    JS_ToString(&text, &v);
    std::string s = Text(text);
    RValue_Release(&text);
    return s;
}

// Arrays as [a,b] with _ for a hole, strings quoted, errors as "Name: message".
std::string Describe(const RValue& v) {
    switch (v.Kind()) {
        case VALUE_REAL:
        // Reals and both integer kinds print alike, so an expected line cannot tell whether a
        // routine answered 3 as a real or as an integer.
        case VALUE_INT32:
        case VALUE_INT64:
            return NumberText(v);
        case VALUE_STRING:
            return "'" + Text(v) + "'";
        case VALUE_UNDEFINED:
            return "undefined";
        case VALUE_UNSET:
            return "_";
        case VALUE_NULL:
            return "null";
        case VALUE_BOOL:
            // A boolean keeps its value in val, the same field as a real, so it is tested against
            // 0.0.
            return v.val != 0.0 ? "true" : "false";
        case VALUE_OBJECT: {
            if (v.pObj == nullptr) return "null object";
            if (JS_HasClass(v.pObj, "Array")) {
                // Elements are read straight from the slots of the element store and not by
                // property lookup. No getter runs and no prototype is consulted, so a hole shows
                // as _ even where a read through the prototype would find a value. An Array
                // without a store prints as [].
                QVObjectBase* store = JS_ElementStore(v.pObj);
                std::string text = "[";
                // Nested arrays recurse through Describe, so [1,[4]] prints as "[1,[4]]". There is
                // no guard against a cycle: an Array that holds itself must not be passed to
                // record.
                for (int i = 0; store != nullptr && i < store->m_slotCount; ++i)
                    text += (i > 0 ? "," : "") + Describe(store->m_slots[i]);
                return text + "]";
            }
            // Just the object's own name and message are read, and both must be strings for the
            // "Name: message" form. Objects without them, plain objects and functions among them,
            // print as "object".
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
            // A kind without a case above still gives a readable line, so it turns up as a
            // mismatch in the log and does not stop the run.
            return "kind " + std::to_string(v.Kind());
    }
}

// Writes one log line per call, with the arguments in call order and a comma between them.
// record(1, 2, 1) from the "sum" script gives "1,2,1". Commas inside strings are not escaped, but
// strings are quoted, so "'c','b',1" stays readable.
void Record(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    std::string line;
    for (int i = 0; i < argc; ++i)
        line += (i > 0 ? "," : "") + Describe(args[i]);
    g_log.push_back(line);
    jsutil::MakeUndefined(&result);
}

// This builtin and the next two hand a program values that the text builders have no literal for.
// They are the code behind kNull, kUndefined and kHole.
void NullValue(RValue& result, CInstance*, CInstance*, int, RValue*) {
    jsutil::Reset(&result, VALUE_NULL);
}
void UndefinedValue(RValue& result, CInstance*, CInstance*, int, RValue*) {
    jsutil::MakeUndefined(&result);
}
// An unset value stored as an element is what the tests call a hole. It differs from undefined:
// [1, undefined, 3] joins to '1,,3', while [1, <unset>, 3] joins to '1,3'.
void UnsetValue(RValue& result, CInstance*, CInstance*, int, RValue*) {
    jsutil::MakeUnset(&result);
}
// Element i of an array through the property path (a hole reads unset).
void Own(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // With too few arguments or a first argument that is no object, result stays as the caller set
    // it.
    if (argc < 2 || args[0].Kind() != VALUE_OBJECT) return;
    RValue value = jsutil::Unset();
    JS_GetProperty(args[0].pObj, &value, Text(args[1]).c_str());
    // The old content of result is released first, then value is moved in by plain assignment. Its
    // reference now belongs to result, so value must not be released here as well.
    RValue_Release(&result);
    result = value;
}
// The attribute bits of a property.
void Flags(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // The same guard as in Own: bad arguments leave result untouched.
    if (argc < 2 || args[0].Kind() != VALUE_OBJECT) return;
    RValue value = jsutil::Unset();
    JS_GetOwnProperty(args[0].pObj, &value, Text(args[1]).c_str());
    // The mask keeps the low three bits, so an element that is enumerable, configurable and
    // writable gives 7 and a method of the prototype gives 6. The answer -1 means the object has
    // no own property of that name and cannot be confused with the flags value 0.
    double flags = jsutil::IsUnset(value) ? -1 : value.flags & 7u;
    RValue_Release(&value);
    jsutil::SetReal(&result, flags);
}
// Compares object pointers, so two arrays with equal elements give false. Anything but exactly two
// objects also gives false.
void SameObject(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    jsutil::SetBool(&result, argc == 2 && args[0].Kind() == VALUE_OBJECT && args[1].Kind() == VALUE_OBJECT &&
                                 args[0].pObj == args[1].pObj);
}
// The running call's this object against the global object.
void ThisIsGlobal(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    jsutil::SetBool(&result, Instance_Object(self) == Variable_GlobalObject());
}

// Reads argument n of the script call that is running. An index at or past VM_ArgCount reads as
// undefined and is no error: "log3" called with no arguments records
// "undefined,undefined,undefined". The callers pass 0 to 3, and n is not tested for being
// negative.
bool GetArgument(int n, RValue* out) {
    if (n >= VM_ArgCount || VM_Args == nullptr) {
        RValue_InitUndefined(out);
        return true;
    }
    RValue_Assign(out, &VM_Args[n]);
    return true;
}
// A getter is registered under a plain name and is not told which argument is wanted, so each of
// the four names needs its own function with the number fixed.
bool Argument0(CInstance*, int, RValue* out) {
    return GetArgument(0, out);
}
bool Argument1(CInstance*, int, RValue* out) {
    return GetArgument(1, out);
}
bool Argument2(CInstance*, int, RValue* out) {
    return GetArgument(2, out);
}
bool Argument3(CInstance*, int, RValue* out) {
    return GetArgument(3, out);
}

// ---- Assembler text builders ----

std::string Str(const std::string& s) {
    // The text goes between the quotes as it stands, without escaping, so s must not contain a
    // double quote or a line break. Bytes of UTF-8 pass through unchanged, which the sort test
    // relies on. Like the other value builders, this leaves one value on the stack, already
    // converted to the variable type.
    return "    push.s \"" + s + "\"\n    conv.s.v\n";
}
// Seventeen significant digits are enough to bring a double back exactly, so 1.5 and 1e21 reach
// the program unchanged. Negative zero keeps its sign as "-0", which the join test needs.
std::string Num(double n) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", n);
    return std::string("    push.d ") + text + "\n    conv.d.v\n";
}
std::string Bool(bool b) {
    return std::string("    push.b ") + (b ? "true" : "false") + "\n    conv.b.v\n";
}
// Arguments are pushed from last to first, so the first one ends on top of the stack. Builtin("f",
// {a, b}) emits the code of b, then that of a, then "call.i f, 2". Argument code with side
// effects, such as a nested record, therefore runs in reverse order.
std::string Builtin(const std::string& name, const std::vector<std::string>& args) {
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        text += *it;
    return text + "    call.i " + name + ", " + std::to_string(args.size()) + "\n";
}
// These constants are pieces of program text and not values. The code runs again at each place
// where a constant is inserted. They are initialised from top to bottom, so one that uses another
// has to stand below it.
const std::string G = "    call.i @@GlobalScope@@, 0\n";
const std::string kUndefined = Builtin("undefined_value", {});
const std::string kNull = Builtin("null_value", {});
const std::string kHole = Builtin("unset_value", {});
// The -9 form takes the object from the stack, where the code of object has just left it, and puts
// the property's value in its place. Calls can thus be nested: Get(Get(G, "Array"), "prototype")
// walks two steps.
std::string Get(const std::string& object, const std::string& name) {
    return object + "    push.v -9." + name + "\n";
}
std::string Local(const std::string& name) {
    return "    push.v local." + name + "\n";
}
// The value is pushed and then popped into the local, so the statement leaves the stack as it
// found it.
std::string SetLocal(const std::string& name, const std::string& value) {
    return value + "    pop.v.v local." + name + "\n";
}
// this.name(args) with this given by an expression (evaluated twice).
std::string Method(const std::string& self, const std::string& name, const std::vector<std::string>& args) {
    // The call takes the function from the top of the stack, then this, then the arguments with
    // the first one uppermost, so the text is built in the opposite order. The first copy of self
    // becomes this and the second is where the function is looked up. For an expression such as
    // Nums({1, 2}) these are two separate arrays, so a case that looks at the array afterwards
    // must keep it in a local.
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        text += *it;
    return text + self + Get(self, name) + "    call.v " + std::to_string(args.size()) + "\n";
}
// Array.prototype.name.call(self, args...).
std::string ProtoCall(const std::string& self, const std::string& name, const std::vector<std::string>& args) {
    // The function comes from Array.prototype and not from self, so self can be an object that
    // does not inherit the routine. Unlike in Method, self is evaluated just once here.
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        text += *it;
    return text + self + Get(G, "Array") + "    push.v -9.prototype\n    push.v -9." + name + "\n    call.v " +
           std::to_string(args.size()) + "\n";
}
// The elements become the arguments in their given order, and kHole among them makes a hole at
// that place.
std::string Arr(const std::vector<std::string>& elements) {
    return Builtin("@@NewArray@@", elements);
}
std::string Nums(const std::vector<double>& numbers) {
    std::vector<std::string> elements;
    for (double n : numbers)
        elements.push_back(Num(n));
    return Arr(elements);
}
std::string New(const std::vector<std::string>& args) {
    // The constructor travels as the first argument of @@new@@, with the script's own arguments
    // behind it. new Array(1, 2) therefore becomes a call with three arguments.
    std::vector<std::string> all = {Get(G, "Array")};
    all.insert(all.end(), args.begin(), args.end());
    return Builtin("@@new@@", all);
}
// The answer of record is dropped again, so the statement leaves the stack balanced and statements
// can simply be concatenated.
std::string Rec(const std::string& value) {
    return value + "    call.i record, 1\n    popz.v\n";
}
// For calls made for their effect alone: the answer is taken off the stack without being logged.
std::string Drop(const std::string& value) {
    return value + "    popz.v\n";
}
std::string Fn(const std::string& script);
// Runs body under a catch handler; a thrown value is recorded.
std::string Catching(const std::string& body) {
    // The counter keeps the caught and done labels distinct when one program holds several guarded
    // bodies, as the every, some and filter case does with three. It is not reset between
    // programs, which does no harm since the names just have to differ within one.
    static int labels = 0;
    const std::string n = std::to_string(++labels);
    // The label is pushed last and so is the first argument of @@try_hook@@. When body finishes,
    // the handler is unhooked and the branch to done skips the catch part. After a throw, control
    // arrives at caught, where the handler is unhooked, the catch is finished and the thrown value
    // on the stack is recorded. If body does not throw, no line is added for it, so a case that
    // expects an exception fails by a shorter log.
    return "    push.i -1\n    conv.i.v\n    push.i @caught" + n +
           "\n    conv.i.v\n    call.i @@try_hook@@, 2\n    popz.v\n" + body +
           "    call.i @@try_unhook@@, 0\n    popz.v\n    b done" + n + "\ncaught" + n +
           ":\n    call.i @@try_unhook@@, 0\n"
           "    popz.v\n    call.i @@finish_catch@@, 0\n    popz.v\n    call.i record, 1\n    popz.v\ndone" +
           n + ":\n";
}

// The scripts every program carries, in script-index order; Fn(name) makes
// the function object of one.
const char* const kScripts[] = {
    // (a, b) -> a - b
    "numeric",
    "    push.v self.argument0\n    push.v self.argument1\n    sub.v.v\n    ret.v\n",
    // (a, b) -> b - a
    "descending",
    "    push.v self.argument1\n    push.v self.argument0\n    sub.v.v\n    ret.v\n",
    // -> 0.5
    "half",
    "    push.d 0.5\n    conv.d.v\n    ret.v\n",
    // -> -0.5
    "minus_half",
    "    push.d -0.5\n    conv.d.v\n    ret.v\n",
    // throws 77
    "thrower",
    "    push.e 77\n    conv.i.v\n    call.i @@throw@@, 1\n    popz.v\n    push.e 0\n    conv.i.v\n    ret.v\n",
    // records its three arguments, answers the first
    "log3",
    "    push.v self.argument2\n    push.v self.argument1\n    push.v self.argument0\n    call.i record, 3\n"
    "    popz.v\n    push.v self.argument0\n    ret.v\n",
    // records (acc, element, index), answers acc + element
    "sum",
    "    push.v self.argument2\n    push.v self.argument1\n    push.v self.argument0\n    call.i record, 3\n"
    "    popz.v\n    push.v self.argument0\n    push.v self.argument1\n    add.v.v\n    ret.v\n",
    // element > 2
    "above2",
    "    push.v self.argument0\n    push.e 2\n    set.i.v gt\n    conv.b.v\n    ret.v\n",
    // pushes 9 onto its third argument (the array), shrinks nothing, answers true
    "grow",
    "    push.e 9\n    conv.i.v\n    push.v self.argument2\n    push.v self.argument2\n    push.v -9.push\n"
    "    call.v 1\n    popz.v\n    push.b true\n    conv.b.v\n    ret.v\n",
    // pops its third argument's last element, answers true
    "shrink",
    "    push.v self.argument2\n    push.v self.argument2\n    push.v -9.pop\n    call.v 0\n    popz.v\n"
    "    push.b true\n    conv.b.v\n    ret.v\n",
    // records whether this is the global object, answers true
    "this_global",
    "    call.i this_is_global, 0\n    call.i record, 1\n    popz.v\n    push.b true\n    conv.b.v\n    ret.v\n",
    // records this.tag, answers true
    "this_tag",
    "    call.i @@This@@, 0\n    push.v -9.tag\n    call.i record, 1\n    popz.v\n    push.b true\n    conv.b.v\n"
    "    ret.v\n",
    // comparison that empties the array (third global), then answers -1
    "truncating",
    "    push.e 0\n    conv.i.v\n    call.i the_array, 0\n    pop.v.v -9.length\n    push.e -1\n    conv.i.v\n    "
    "ret.v\n",
    // answers its second argument's text
    "second_text",
    "    push.v self.argument1\n    ret.v\n",
    // answers a string
    "string_order",
    "    push.s \"-3\"\n    conv.s.v\n    ret.v\n",
    // answers undefined
    "nothing",
    "    call.i undefined_value, 0\n    ret.v\n",
    // records its first argument, answers undefined
    "log1",
    "    push.v self.argument0\n    call.i record, 1\n    popz.v\n    call.i undefined_value, 0\n    ret.v\n",
    // records its fourth argument, answers the first
    "log4",
    "    push.v self.argument3\n    call.i record, 1\n    popz.v\n    push.v self.argument0\n    ret.v\n",
    // answers 3e9 (beyond int32: counts as less)
    "huge",
    "    push.d 3000000000\n    conv.d.v\n    ret.v\n",
};
// The table holds two strings for each script, its name and its code, hence the division by 2. An
// entry added without one of the two would shift all pairs after it.
constexpr int kScriptCount = sizeof kScripts / sizeof kScripts[0] / 2;

std::string Fn(const std::string& script) {
    // The position in the table is the script's index, and the program refers to the script as
    // 100000 plus that index: "numeric" is 100000, "descending" 100001, "half" 100002. This holds
    // because LoadProgram writes the scripts out in the same table order.
    for (int i = 0; i < kScriptCount; ++i) {
        if (script == kScripts[2 * i])
            return "    push.i " + std::to_string(100000 + i) + "\n    conv.i.v\n    call.i @@script_ref@@, 1\n";
    }
    // A misspelt name fails the running test by itself. The empty text then pushes nothing, so the
    // program around it lacks a value and its other failures follow from this one.
    ADD_FAILURE() << "no script " << script;
    return "";
}

// One program with the log it must produce. The body is a series of statements that leave the
// stack balanced; LoadProgram adds the ending that returns from main.
struct Case {
    const char* name;
    std::string body;
    // One entry for each record call in the order they run, including calls made inside callbacks
    // and by Catching. Callback lines therefore come before the line that records the routine's
    // own answer.
    std::vector<std::string> expected;
};

// The "truncating" comparison needs the array being sorted but cannot see the local variable of
// main, so the program deposits it here through keep_array. This is a bare pointer that holds no
// reference: the array must stay alive through the program's local variable.
QVObjectBase* g_theArray = nullptr;
void TheArray(RValue& result, CInstance*, CInstance*, int, RValue*) {
    jsutil::SetObject(&result, g_theArray);
}
void KeepArray(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // An argument that is no object leaves the earlier pointer in place.
    if (argc > 0 && args[0].Kind() == VALUE_OBJECT) g_theArray = args[0].pObj;
    jsutil::MakeUndefined(&result);
}

// Runs assembler programs against the real interpreter. A test hands a table to RunCases, RunCase
// has LoadProgram assemble the body together with the shared scripts, Run executes main, and the
// builtins registered in SetUp fill g_log for the comparison. Tests that check the objects from
// C++ call LoadProgram with an empty body just to have the built-in objects in place.
class ArrayObjectTest : public JSTest {
protected:
    void SetUp() override {
        // Comes before the base class's SetUp, so that the allocations made here are over before
        // the fixture's own set-up begins.
        WarmNodes();
        JSTest::SetUp();
        g_log.clear();
        g_theArray = nullptr;
        JS_RegisterSupportFunctions();
        // Registered with -1 because programs call record with one argument and with three. The
        // other test builtins are registered with a fixed count.
        Builtin_Register("record", Record, -1);
        Builtin_Register("null_value", NullValue, 0);
        Builtin_Register("unset_value", UnsetValue, 0);
        Builtin_Register("undefined_value", UndefinedValue, 0);
        Builtin_Register("own", Own, 2);
        Builtin_Register("flags", Flags, 2);
        Builtin_Register("same_object", SameObject, 2);
        Builtin_Register("this_is_global", ThisIsGlobal, 0);
        Builtin_Register("the_array", TheArray, 0);
        Builtin_Register("keep_array", KeepArray, 1);
        // These names are what the scripts read as self.argument0 to self.argument3. No script
        // assigns to them.
        BuiltinVariable_Register("argument0", Argument0, nullptr);
        BuiltinVariable_Register("argument1", Argument1, nullptr);
        BuiltinVariable_Register("argument2", Argument2, nullptr);
        BuiltinVariable_Register("argument3", Argument3, nullptr);
    }

    // Creates and frees 1500 objects of 64 properties, 96,000 properties in all. The static flag
    // limits this to the first test of the process; later calls return at once.
    static void WarmNodes() {
        static bool warmed = false;
        if (warmed) return;
        warmed = true;
        std::vector<QVObjectBase*> objects;
        // All objects exist at the same time before any is freed. Freeing each one inside the loop
        // would let the next reuse its memory, and the peak would be that of one object.
        for (int i = 0; i < 1500; ++i) {
            objects.push_back(QVObjectBase_Alloc(0, VALUE_UNSET));
            for (int j = 0; j < 64; ++j)
                objects.back()->AddReal(("p" + std::to_string(j)).c_str(), 1, 7);
        }
        for (QVObjectBase* object : objects)
            QVObjectBase_Free(object);
        // The objects have to be freed one by one before the pool they came from is released.
        QVObjectBase_FreePool();
    }

    // Builds one program from the case body and all scripts, loads it and then sets up the
    // built-in objects. The body comes first under main, followed by a return of 0. A false answer
    // means the text did not load, and JS_InitBuiltins has then not run.
    bool LoadProgram(const std::string& body) {
        // A function's "prototype" is slot 0, the first instance variable;
        // an Array keeps its elements in slot 1, whose name stays unused.
        std::string text = ".instance prototype pad1\n.code main\n" + body + "    push.e 0\n    conv.i.v\n    ret.v\n";
        // The scripts must follow in table order, since Fn derives a script's number from its
        // position there.
        for (int i = 0; i < kScriptCount; ++i)
            text += std::string(".script ") + kScripts[2 * i] + "\n" + kScripts[2 * i + 1];
        if (!Load(text)) return false;
        JS_InitBuiltins();
        return true;
    }

    // Runs one case from a clean state: the log, the collected error messages and the exception
    // state are all cleared first, so that a failed case does not add failures to the next.
    void RunCase(const Case& c) {
        SCOPED_TRACE(c.name);
        g_log.clear();
        errors_.log().messages.clear();
        JS_ResetExceptionState();
        // A failed ASSERT returns from this function alone. RunCases carries on with the next
        // case.
        ASSERT_TRUE(LoadProgram(c.body));
        RValue result = Run("main");
        RValue_Release(&result);
        EXPECT_EQ(g_log, c.expected);
        // Checks that the interpreter reported no error. The front() call belongs to the failure
        // message and is evaluated just when the list is not empty.
        EXPECT_TRUE(errors_.log().messages.empty()) << errors_.log().messages.front();
        // A case that expects a throw has to wrap it in Catching; an exception still pending here
        // means it escaped or its catch was not finished.
        EXPECT_FALSE(JS_ExceptionPending());
    }

    void RunCases(const std::vector<Case>& cases) {
        for (const Case& c : cases)
            RunCase(c);
    }
};

// Code that pushes the local variable a. Unlike Nums or Arr, it gives the same array however often
// it is evaluated, so it suits Method, which evaluates its object twice, and cases that record the
// array after a call.
const std::string A = Local("a");
std::string SetA(const std::string& value) {
    return SetLocal("a", value);
}

TEST_F(ArrayObjectTest, ConstructorAndIsArray) {
    // One numeric argument is a length, so new Array(3) has three holes, while two arguments
    // become elements. The text '2' counts as a length too. propertyIsEnumerable answers the
    // number 1 and not a boolean, which is why that line reads "1". @@instanceof@@ takes the
    // constructor first and the object second. Object.prototype.toString is called by hand-written
    // code, because Method would find the toString of Array.prototype instead.
    RunCases({
        {"new Array(3)", Rec(New({Num(3)})), {"[_,_,_]"}},
        {"new Array(3).length", Rec(Get(New({Num(3)}), "length")), {"3"}},
        {"own: new Array('2') makes two holes", Rec(New({Str("2")})), {"[_,_]"}},
        {"new Array(1, 2)", Rec(New({Num(1), Num(2)})), {"[1,2]"}},
        {"Array(1, 'a') called", Rec(Method(G, "Array", {Num(1), Str("a")})), {"[1,'a']"}},
        {"Array(2) called", Rec(Method(G, "Array", {Num(2)})), {"[_,_]"}},
        {"new Array()", Rec(New({})), {"[]"}},
        {"new Array(-1)", Catching(Rec(New({Num(-1)}))), {"RangeError: Invalid array length"}},
        {"own: new Array(undefined) is empty", Rec(New({kUndefined})), {"[]"}},
        {"elements made by the constructor are enumerable",
         SetA(New({Num(4), Num(5)})) + Rec(Method(A, "propertyIsEnumerable", {Str("1")})) +
             Rec(Builtin("flags", {A, Str("0")})),
         {"1", "7"}},
        {"own: Array.isArray([]), ({}), (Array.prototype), ()",
         Rec(Method(Get(G, "Array"), "isArray", {Arr({})})) +
             Rec(Method(Get(G, "Array"), "isArray", {Builtin("@@NewObject@@", {})})) +
             Rec(Method(Get(G, "Array"), "isArray", {Get(Get(G, "Array"), "prototype")})) +
             Rec(Method(Get(G, "Array"), "isArray", {})),
         {"true", "false", "false", "false"}},
        {"[] instanceof Array; [].constructor === Array",
         Rec(Builtin("@@instanceof@@", {Get(G, "Array"), Arr({})})) +
             Rec(Builtin("same_object", {Get(Arr({}), "constructor"), Get(G, "Array")})),
         {"true", "true"}},
        {"own: Object.prototype.toString.call(Array.prototype)",
         Rec(Get(Get(G, "Array"), "prototype") + Get(G, "Object") +
             "    push.v -9.prototype\n    push.v -9.toString\n    call.v 0\n"),
         {"'[object [[Array]]]'"}},
        {"own: lengths of splice, concat, join and Array",
         Rec(Get(Get(Get(G, "Array"), "prototype") + "    push.v -9.splice\n", "length")) +
             Rec(Get(Get(Get(G, "Array"), "prototype") + "    push.v -9.concat\n", "length")) +
             Rec(Get(Get(Get(G, "Array"), "prototype") + "    push.v -9.join\n", "length")) +
             Rec(Get(Get(G, "Array"), "length")),
         {"2", "1", "0", "0"}},
    });
}

TEST_F(ArrayObjectTest, Attributes) {
    // The empty program is loaded for its side effect: JS_InitBuiltins creates the global Array
    // and the prototypes examined below.
    ASSERT_TRUE(LoadProgram(""));
    QVObjectBase* global = Variable_GlobalObject();
    RValue constructor = jsutil::Unset();
    JS_GetOwnProperty(global, &constructor, "Array");
    ASSERT_EQ(constructor.Kind(), VALUE_OBJECT);
    EXPECT_EQ(constructor.flags & 7u, 0u);
    QVObjectBase* prototype = g_JSPrototypes.array;
    ASSERT_NE(prototype, nullptr);
    // Slot 0 is the constructor's "prototype" because LoadProgram declares that name first in the
    // .instance line. Changing that line would make this check read another property.
    EXPECT_EQ(constructor.pObj->m_slots[0].pObj, prototype);
    EXPECT_EQ(constructor.pObj->m_slots[0].flags & 7u, 0u);
    EXPECT_STREQ(JS_ClassOf(prototype), "[[Array]]");
    EXPECT_EQ(JS_PrototypeOf(prototype), g_JSPrototypes.object);
    EXPECT_NE(JS_FindInternal(constructor.pObj, JSI_CONSTRUCT), nullptr);
    // The methods carry flags 6, while constructor and isArray carry 0. The loop masks with 7
    // before comparing, so other bits in flags do not matter.
    const struct {
        QVObjectBase* object;
        const char* name;
        uint32_t flags;
    } expected[] = {{prototype, "constructor", 0},
                    {prototype, "join", 6},
                    {prototype, "reduceRight", 6},
                    {prototype, "toString", 6},
                    {constructor.pObj, "isArray", 0}};
    for (const auto& e : expected) {
        RValue own = jsutil::Unset();
        // Looks at own properties, so a routine inherited from Object.prototype, such as toString,
        // does not pass for the one Array.prototype must have. A name that is not found fails the
        // kind check.
        JS_GetOwnProperty(e.object, &own, e.name);
        EXPECT_EQ(own.Kind(), static_cast<uint32_t>(VALUE_OBJECT)) << e.name;
        EXPECT_EQ(own.flags & 7u, e.flags) << e.name;
        RValue_Release(&own);
    }
    // Released last, because the table above uses constructor.pObj.
    RValue_Release(&constructor);
}

TEST_F(ArrayObjectTest, JoinAndText) {
    // undefined and null give empty text but keep their separators, while a hole drops out with
    // one of them: [, , 3] joined with '-' is just '3'. An object whose toString and valueOf are
    // both numbers cannot become text, which brings out the routine's own TypeError; an exception
    // thrown by a toString script passes through unchanged. In the first toLocaleString case, the
    // script's undefined becomes 'undefined', while null and the element whose toLocaleString is a
    // number give empty text.
    RunCases({
        {"[1, 2, 3].join()", Rec(Method(Nums({1, 2, 3}), "join", {})), {"'1,2,3'"}},
        {"[1, 2, 3].join('-')", Rec(Method(Nums({1, 2, 3}), "join", {Str("-")})), {"'1-2-3'"}},
        {"[1, 2].join('')", Rec(Method(Nums({1, 2}), "join", {Str("")})), {"'12'"}},
        {"[].join()", Rec(Method(Arr({}), "join", {})), {"''"}},
        {"[1.5, -0, 1e21].join(';')", Rec(Method(Nums({1.5, -0.0, 1e21}), "join", {Str(";")})), {"'1.5;0;1e+21'"}},
        {"[1, null, undefined, 'x', true].join()",
         Rec(Method(Arr({Num(1), kNull, kUndefined, Str("x"), Bool(true)}), "join", {})),
         {"'1,,,x,true'"}},
        {"own: [1, , 3].join() writes one separator around the hole",
         Rec(Method(Arr({Num(1), kHole, Num(3)}), "join", {})),
         {"'1,3'"}},
        {"own: [, , 3].join('-')", Rec(Method(Arr({kHole, kHole, Num(3)}), "join", {Str("-")})), {"'3'"}},
        {"[1, undefined, 3].join() keeps both separators",
         Rec(Method(Arr({Num(1), kUndefined, Num(3)}), "join", {})),
         {"'1,,3'"}},
        {"own: [1, 2].join(undefined) joins with 'undefined'",
         Rec(Method(Nums({1, 2}), "join", {kUndefined})),
         {"'1undefined2'"}},
        {"[[1, 2], [3]].join(';')", Rec(Method(Arr({Nums({1, 2}), Nums({3})}), "join", {Str(";")})), {"'1,2;3'"}},
        {"String([1, [2, 3]])", Rec(Method(Arr({Num(1), Nums({2, 3})}), "toString", {})), {"'1,2,3'"}},
        {"join.call({length: 2, 0: 'a', 1: 'b'}, '+')",
         Rec(ProtoCall(Builtin("@@NewObject@@", {Str("length"), Num(2), Str("0"), Str("a"), Str("1"), Str("b")}),
                       "join", {Str("+")})),
         {"'a+b'"}},
        {"own: join.call({}) reads a missing length as 0",
         Rec(ProtoCall(Builtin("@@NewObject@@", {}), "join", {})),
         {"''"}},
        {"toString with join replaced by a number falls back to Object's",
         SetA(Nums({1})) + Num(5) + A + "    pop.v.v -9.join\n" + Rec(Method(A, "toString", {})),
         {"'[object Array]'"}},
        {"toString calls a replaced join",
         SetA(Nums({1, 2})) + Fn("log3") + A + "    pop.v.v -9.join\n" + Rec(Method(A, "toString", {})),
         {"undefined,undefined,undefined", "undefined"}},
        {"join passes an element's toString exception",
         SetA(Arr({Num(1), Builtin("@@NewObject@@", {Str("toString"), Fn("thrower")})})) +
             Catching(Rec(Method(A, "join", {}))),
         {"77"}},
        {"join of an element that cannot become text",
         SetA(Arr({Num(1), Builtin("@@NewObject@@", {Str("toString"), Num(1), Str("valueOf"), Num(2)})})) +
             Catching(Rec(Method(A, "join", {}))),
         {"TypeError: Array.join : toString on element caused exception"}},
        {"join with a separator that cannot become text",
         Catching(Rec(Method(Nums({1, 2}), "join",
                             {Builtin("@@NewObject@@", {Str("toString"), Num(1), Str("valueOf"), Num(2)})}))),
         {"TypeError: Array.join : toString on seperator caused exception"}},
        {"toLocaleString calls each element's toLocaleString",
         SetA(Arr({Builtin("@@NewObject@@", {Str("toLocaleString"), Fn("log3")}), kNull,
                   Builtin("@@NewObject@@", {Str("toLocaleString"), Num(3)})})) +
             Rec(Method(A, "toLocaleString", {})),
         {"undefined,undefined,undefined", "'undefined,,'"}},
        {"toLocaleString passes the element's exception",
         Catching(Rec(
             Method(Arr({Builtin("@@NewObject@@", {Str("toLocaleString"), Fn("thrower")})}), "toLocaleString", {}))),
         {"77"}},
    });
}

TEST_F(ArrayObjectTest, Concat) {
    // Array arguments are opened by one level, so [[4]] contributes the element [4]. Other
    // arguments, and a this value that is no Array, are added as their text: 2 arrives as '2' and
    // null as 'null'. Holes are left out and the elements behind them move up, so [1, , 3] with [,
    // 5] gives three elements.
    RunCases({
        {"[1, 2].concat([3], [[4]])",
         Rec(Method(Nums({1, 2}), "concat", {Nums({3}), Arr({Nums({4})})})),
         {"[1,2,3,[4]]"}},
        {"own: [1].concat(2) holds the string '2'", Rec(Method(Nums({1}), "concat", {Num(2)})), {"[1,'2']"}},
        {"own: [1].concat(true, null, 'x')",
         Rec(Method(Nums({1}), "concat", {Bool(true), kNull, Str("x")})),
         {"[1,'true','null','x']"}},
        {"own: [1, , 3].concat([, 5]) closes the gaps",
         Rec(Method(Arr({Num(1), kHole, Num(3)}), "concat", {Arr({kHole, Num(5)})})),
         {"[1,3,5]"}},
        {"concat makes a new array",
         SetA(Nums({1})) + Rec(Builtin("same_object", {A, Method(A, "concat", {})})) + Rec(Method(A, "concat", {})),
         {"false", "[1]"}},
        {"own: concat.call({}, [1]) starts with the object's text",
         Rec(ProtoCall(Builtin("@@NewObject@@", {}), "concat", {Nums({1})})),
         {"['[object Object]',1]"}},
        {"concat of an object that cannot become text",
         Catching(Rec(Method(Nums({1}), "concat",
                             {Builtin("@@NewObject@@", {Str("toString"), Num(1), Str("valueOf"), Num(2)})}))),
         {"TypeError: Array.concat : toString on element caused exception"}},
    });
}

TEST_F(ArrayObjectTest, PushPopShiftUnshift) {
    // The cases record both the answer and the array, since a routine can get one right and the
    // other wrong. shift and unshift treat holes differently: a hole moved down by shift becomes
    // undefined, while unshift moves it up as a hole. push, pop and shift also work on a plain
    // object and update its length; unshift refuses one.
    RunCases({
        {"a = [1]; a.push(2, 3); a",
         SetA(Nums({1})) + Rec(Method(A, "push", {Num(2), Num(3)})) + Rec(A),
         {"3", "[1,2,3]"}},
        {"[].push()", Rec(Method(Arr({}), "push", {})), {"0"}},
        {"a = [1, 2]; a.pop(); a", SetA(Nums({1, 2})) + Rec(Method(A, "pop", {})) + Rec(A), {"2", "[1]"}},
        {"a = []; a.pop(); a.length",
         SetA(Arr({})) + Rec(Method(A, "pop", {})) + Rec(Get(A, "length")),
         {"undefined", "0"}},
        {"a = [1, , ]; a.pop() of a hole",
         SetA(Arr({Num(1), kHole})) + Rec(Method(A, "pop", {})) + Rec(A),
         {"undefined", "[1]"}},
        {"a = [1, 2, 3]; a.shift(); a", SetA(Nums({1, 2, 3})) + Rec(Method(A, "shift", {})) + Rec(A), {"1", "[2,3]"}},
        {"a = []; a.shift(); a.length",
         SetA(Arr({})) + Rec(Method(A, "shift", {})) + Rec(Get(A, "length")),
         {"undefined", "0"}},
        {"own: a = [1, , 3]; a.shift() leaves undefined where the hole moved",
         SetA(Arr({Num(1), kHole, Num(3)})) + Rec(Method(A, "shift", {})) + Rec(A),
         {"1", "[undefined,3]"}},
        {"a = [3]; a.unshift(1, 2); a",
         SetA(Nums({3})) + Rec(Method(A, "unshift", {Num(1), Num(2)})) + Rec(A),
         {"3", "[1,2,3]"}},
        {"a = [1, , 3]; a.unshift(0); a keeps the hole",
         SetA(Arr({Num(1), kHole, Num(3)})) + Rec(Method(A, "unshift", {Num(0)})) + Rec(A),
         {"4", "[0,1,_,3]"}},
        {"a = [1]; a.unshift(); a", SetA(Nums({1})) + Rec(Method(A, "unshift", {})) + Rec(A), {"1", "[1]"}},
        {"push.call(o) on an object with a length",
         SetA(Builtin("@@NewObject@@", {Str("length"), Num(1)})) + Rec(ProtoCall(A, "push", {Str("x")})) +
             Rec(Get(A, "length")) + Rec(Builtin("own", {A, Str("1")})),
         {"2", "2", "'x'"}},
        {"own: pop.call(o) on an object with a length deletes",
         SetA(Builtin("@@NewObject@@", {Str("length"), Num(2), Str("1"), Str("b")})) + Rec(ProtoCall(A, "pop", {})) +
             Rec(Get(A, "length")) + Rec(Builtin("own", {A, Str("1")})),
         {"'b'", "1", "_"}},
        {"own: shift.call(o) with no length writes length 0",
         SetA(Builtin("@@NewObject@@", {})) + Rec(ProtoCall(A, "shift", {})) + Rec(Get(A, "length")),
         {"undefined", "0"}},
        {"unshift.call(o) is refused: o is no Array",
         Catching(Rec(ProtoCall(Builtin("@@NewObject@@", {Str("length"), Num(0)}), "unshift", {Num(1)}))),
         {"TypeError: NoMessage"}},
    });
}

// push appends straight to the store only where [[Put]] would do the same:
// a property of the element's name on the prototype, or an Array that is not
// extensible, takes the whole way.
TEST_F(ArrayObjectTest, PushWhereTheWholeWayDecides) {
    // This is code and not an object, so it fetches Array.prototype of whichever program it is
    // inserted in.
    const std::string prototype = Get(Get(G, "Array"), "prototype");
    // Emits a call of Object.defineProperty and drops its answer, so the text can stand as a
    // statement. The descriptor lists names and values in turn, as @@NewObject@@ takes them.
    auto define = [&](const std::string& object, const char* name, const std::vector<std::string>& descriptor) {
        return Method(Get(G, "Object"), "defineProperty", {object, Str(name), Builtin("@@NewObject@@", descriptor)}) +
               "    popz.v\n";
    };
    // With a setter at name 1, pushing 8 onto [7] calls "log1", which records 8 and stores
    // nothing. The length still becomes 2, and element 1 then reads undefined. The last case
    // pushes to index 1 again and expects [1,2,'x',undefined], so it depends on the setters
    // defined by earlier cases being gone once a new program is loaded.
    RunCases({
        {"a setter of Array.prototype[1] takes the pushed value",
         define(prototype, "1", {Str("set"), Fn("log1"), Str("configurable"), Bool(true)}) + SetA(Nums({7})) +
             Rec(Method(A, "push", {Num(8)})) + Rec(Get(A, "length")) + Rec(Builtin("own", {A, Str("1")})),
         {"8", "2", "2", "undefined"}},
        // As the whole way has it: the element is refused, the length set.
        {"a frozen Array",
         SetA(Nums({1})) + Method(Get(G, "Object"), "freeze", {A}) + "    popz.v\n" +
             Catching(Rec(Method(A, "push", {Num(2)}))) + Rec(A),
         {"2", "[1,undefined]"}},
        // Object.prototype takes the element's name after the Array was made.
        {"a setter of Object.prototype[1] defined later takes the pushed value",
         SetA(Nums({7})) +
             define(Get(Get(G, "Object"), "prototype"), "1",
                    {Str("set"), Fn("log1"), Str("configurable"), Bool(true)}) +
             Rec(Method(A, "push", {Num(8)})) + Rec(Get(A, "length")) + Rec(Builtin("own", {A, Str("1")})),
         {"8", "2", "2", "undefined"}},
        {"push of three appends them in order",
         SetA(Nums({1})) + Rec(Method(A, "push", {Num(2), Str("x"), kUndefined})) + Rec(A),
         {"4", "[1,2,'x',undefined]"}},
    });
}

TEST_F(ArrayObjectTest, ReverseSliceSplice) {
    // Negative positions count from the end and are then limited to the array: slice(-2) on five
    // elements starts at 3, slice(-9, 9) on three covers all of them. splice(-1, 0, 9) on [1, 2,
    // 3] inserts at index 2 and gives [1,2,9,3]. A negative count removes nothing, as does a count
    // that is left out. slice keeps a hole as a hole, while reverse turns a moved one into
    // undefined. The splice cases record the removed elements first and then what remains.
    RunCases({
        {"[1, 2, 3, 4].reverse()", Rec(Method(Nums({1, 2, 3, 4}), "reverse", {})), {"[4,3,2,1]"}},
        {"[1, 2, 3].reverse()", Rec(Method(Nums({1, 2, 3}), "reverse", {})), {"[3,2,1]"}},
        {"reverse answers the array itself",
         SetA(Nums({1})) + Rec(Builtin("same_object", {A, Method(A, "reverse", {})})),
         {"true"}},
        {"own: [1, , 3, , ].reverse(): a moved hole reads undefined",
         Rec(Method(Arr({Num(1), kHole, Num(3), kHole}), "reverse", {})),
         {"[undefined,3,undefined,1]"}},
        {"[1, 2, 3, 4, 5].slice(1, 3)", Rec(Method(Nums({1, 2, 3, 4, 5}), "slice", {Num(1), Num(3)})), {"[2,3]"}},
        {"[1, 2, 3, 4, 5].slice(-2)", Rec(Method(Nums({1, 2, 3, 4, 5}), "slice", {Num(-2)})), {"[4,5]"}},
        {"[1, 2, 3, 4, 5].slice(1, -1)", Rec(Method(Nums({1, 2, 3, 4, 5}), "slice", {Num(1), Num(-1)})), {"[2,3,4]"}},
        {"[1, 2, 3].slice(-9, 9)", Rec(Method(Nums({1, 2, 3}), "slice", {Num(-9), Num(9)})), {"[1,2,3]"}},
        {"[1, 2, 3].slice(2, 1)", Rec(Method(Nums({1, 2, 3}), "slice", {Num(2), Num(1)})), {"[]"}},
        {"[1, 2, 3].slice()", Rec(Method(Nums({1, 2, 3}), "slice", {})), {"[1,2,3]"}},
        {"[1, 2, 3].slice(1.9, undefined)", Rec(Method(Nums({1, 2, 3}), "slice", {Num(1.9), kUndefined})), {"[2,3]"}},
        {"[1, 2, 3].slice('1', '2')", Rec(Method(Nums({1, 2, 3}), "slice", {Str("1"), Str("2")})), {"[2]"}},
        {"[1, , 3, 4].slice(0, 3) keeps the hole's place",
         Rec(Method(Arr({Num(1), kHole, Num(3), Num(4)}), "slice", {Num(0), Num(3)})),
         {"[1,_,3]"}},
        {"slice elements are enumerable, configurable, writable",
         Rec(Builtin("flags", {Method(Nums({1, 2}), "slice", {Num(1)}), Str("0")})),
         {"7"}},
        {"a = [1, 2, 3, 4, 5]; a.splice(1, 2); a",
         SetA(Nums({1, 2, 3, 4, 5})) + Rec(Method(A, "splice", {Num(1), Num(2)})) + Rec(A),
         {"[2,3]", "[1,4,5]"}},
        {"a = [1, 2, 3]; a.splice(1, 1, 'x', 'y'); a",
         SetA(Nums({1, 2, 3})) + Rec(Method(A, "splice", {Num(1), Num(1), Str("x"), Str("y")})) + Rec(A),
         {"[2]", "[1,'x','y',3]"}},
        {"a = [1, 2, 3]; a.splice(-1, 0, 9); a",
         SetA(Nums({1, 2, 3})) + Rec(Method(A, "splice", {Num(-1), Num(0), Num(9)})) + Rec(A),
         {"[]", "[1,2,9,3]"}},
        {"a = [1, 2, 3]; a.splice(0, 99); a",
         SetA(Nums({1, 2, 3})) + Rec(Method(A, "splice", {Num(0), Num(99)})) + Rec(A),
         {"[1,2,3]", "[]"}},
        {"a = [1, 2, 3]; a.splice(1, -5, 7); a",
         SetA(Nums({1, 2, 3})) + Rec(Method(A, "splice", {Num(1), Num(-5), Num(7)})) + Rec(A),
         {"[]", "[1,7,2,3]"}},
        {"own: a = [1, 2, 3]; a.splice(1) removes nothing (no count reads 0)",
         SetA(Nums({1, 2, 3})) + Rec(Method(A, "splice", {Num(1)})) + Rec(A),
         {"[]", "[1,2,3]"}},
        {"own: a = [1, 2, 3]; a.splice(); a",
         SetA(Nums({1, 2, 3})) + Rec(Method(A, "splice", {})) + Rec(A),
         {"[]", "[1,2,3]"}},
        {"a = [1, 2, 3, 4]; a.splice(1, 2, 'z'); a",
         SetA(Nums({1, 2, 3, 4})) + Rec(Method(A, "splice", {Num(1), Num(2), Str("z")})) + Rec(A),
         {"[2,3]", "[1,'z',4]"}},
        {"splice.call(o, 0, 1) on an array-like object",
         SetA(Builtin("@@NewObject@@", {Str("length"), Num(2), Str("0"), Str("a"), Str("1"), Str("b")})) +
             Rec(ProtoCall(A, "splice", {Num(0), Num(1)})) + Rec(Get(A, "length")) +
             Rec(Builtin("own", {A, Str("0")})) + Rec(Builtin("own", {A, Str("1")})),
         {"['a']", "1", "'b'", "_"}},
    });
}

TEST_F(ArrayObjectTest, IndexOf) {
    // Holds 1 at indexes 0 and 3 so that both search directions and the start index show in the
    // answer, and '2' as text to show that no conversion takes place.
    const std::string abc = Arr({Num(1), Str("2"), Num(3), Num(1), kNull});
    // A start index of 1 makes indexOf(1) pass over index 0 and answer 3; lastIndexOf(1, 2) goes
    // down from 2 and answers 0. A hole is not equal to undefined, and NaN is not equal to itself,
    // so both searches give -1. lastIndexOf(1, -1) gives -1 although 1 stands at index 3: a
    // negative start is not counted from the end here.
    RunCases({
        {"[1, '2', 3, 1, null].indexOf(1)", Rec(Method(abc, "indexOf", {Num(1)})), {"0"}},
        {"indexOf(1, 1)", Rec(Method(abc, "indexOf", {Num(1), Num(1)})), {"3"}},
        {"indexOf(2) is strict", Rec(Method(abc, "indexOf", {Num(2)})), {"-1"}},
        {"indexOf('2')", Rec(Method(abc, "indexOf", {Str("2")})), {"1"}},
        {"indexOf(null)", Rec(Method(abc, "indexOf", {kNull})), {"4"}},
        {"indexOf(undefined) of [1, , 3] skips the hole",
         Rec(Method(Arr({Num(1), kHole, Num(3)}), "indexOf", {kUndefined})),
         {"-1"}},
        {"[NaN].indexOf(NaN)", Rec(Method(Nums({std::nan("")}), "indexOf", {Num(std::nan(""))})), {"-1"}},
        {"[].indexOf(undefined)", Rec(Method(Arr({}), "indexOf", {kUndefined})), {"-1"}},
        {"own: indexOf(3, -1) finds nothing", Rec(Method(abc, "indexOf", {Num(3), Num(-1)})), {"-1"}},
        {"indexOf(1, 9)", Rec(Method(abc, "indexOf", {Num(1), Num(9)})), {"-1"}},
        {"indexOf(3, '2')", Rec(Method(abc, "indexOf", {Num(3), Str("2")})), {"2"}},
        {"lastIndexOf(1)", Rec(Method(abc, "lastIndexOf", {Num(1)})), {"3"}},
        {"lastIndexOf(1, 2)", Rec(Method(abc, "lastIndexOf", {Num(1), Num(2)})), {"0"}},
        {"lastIndexOf(null, 99) searches from the last element",
         Rec(Method(abc, "lastIndexOf", {kNull, Num(99)})),
         {"4"}},
        {"own: lastIndexOf(1, -1) gives -1", Rec(Method(abc, "lastIndexOf", {Num(1), Num(-1)})), {"-1"}},
        {"[].lastIndexOf(1)", Rec(Method(Arr({}), "lastIndexOf", {Num(1)})), {"-1"}},
        {"indexOf.call({}) is refused",
         Catching(Rec(ProtoCall(Builtin("@@NewObject@@", {}), "indexOf", {Num(1)}))),
         {"TypeError: NoMessage"}},
    });
}

TEST_F(ArrayObjectTest, CallbackRoutines) {
    // The length is taken once at the start. With "grow", forEach on [1, 2] visits two elements,
    // each visit pushes a 9, and the array ends as [1,2,9,9]. With "shrink", map on [1, 2, 3, 4]
    // pops 4 and then 3, finds indexes 2 and 3 gone and leaves holes there, but its result still
    // has length 4. "log3" answers its element, so with every and some the element itself decides
    // when the loop stops.
    RunCases({
        {"[5, , 7].forEach(log3): holes skipped, the array third",
         SetA(Arr({Num(5), kHole, Num(7)})) + Rec(Method(A, "forEach", {Fn("log3")})),
         {"5,0,[5,_,7]", "7,2,[5,_,7]", "undefined"}},
        {"[1, 2, 3].map((x, i) => x - i)", Rec(Method(Nums({1, 2, 3}), "map", {Fn("numeric")})), {"[1,1,1]"}},
        {"[1, , 3].map(log3) keeps the hole",
         Rec(Method(Arr({Num(1), kHole, Num(3)}), "map", {Fn("log3")})),
         {"1,0,[1,_,3]", "3,2,[1,_,3]", "[1,_,3]"}},
        {"[1, 2, 3, 4].filter(above2)", Rec(Method(Nums({1, 2, 3, 4}), "filter", {Fn("above2")})), {"[3,4]"}},
        {"[3, , 4].filter(above2) compacts",
         Rec(Method(Arr({Num(3), kHole, Num(4)}), "filter", {Fn("above2")})),
         {"[3,4]"}},
        {"[1, 5].every(above2)", Rec(Method(Nums({1, 5}), "every", {Fn("above2")})), {"false"}},
        {"[3, 5].every(above2)", Rec(Method(Nums({3, 5}), "every", {Fn("above2")})), {"true"}},
        {"[].every(above2)", Rec(Method(Arr({}), "every", {Fn("above2")})), {"true"}},
        {"[1, 5].some(above2)", Rec(Method(Nums({1, 5}), "some", {Fn("above2")})), {"true"}},
        {"[1, 2].some(above2)", Rec(Method(Nums({1, 2}), "some", {Fn("above2")})), {"false"}},
        {"[].some(above2)", Rec(Method(Arr({}), "some", {Fn("above2")})), {"false"}},
        {"every stops at the first falsy answer",
         Rec(Method(Arr({Num(1), Num(0), Num(2)}), "every", {Fn("log3")})),
         {"1,0,[1,0,2]", "0,1,[1,0,2]", "false"}},
        {"some stops at the first truthy answer",
         Rec(Method(Arr({Num(0), Num(7), Num(2)}), "some", {Fn("log3")})),
         {"0,0,[0,7,2]", "7,1,[0,7,2]", "true"}},
        {"forEach without this runs on the global object",
         Drop(Method(Nums({1}), "forEach", {Fn("this_global")})) +
             Drop(Method(Nums({1}), "forEach", {Fn("this_global"), kUndefined})),
         {"true", "true"}},
        {"forEach(f, o) runs on o",
         Drop(Method(Nums({1}), "forEach", {Fn("this_tag"), Builtin("@@NewObject@@", {Str("tag"), Str("t")})})),
         {"'t'"}},
        {"forEach of no function",
         Catching(Rec(Method(Nums({1}), "forEach", {}))),
         {"TypeError: Could not call comparison function from Array.prototype.forEach"}},
        {"map of a number",
         Catching(Rec(Method(Nums({1}), "map", {Num(1)}))),
         {"TypeError: Could not call comparison function from Array.prototype.map"}},
        {"every, some, filter of an object",
         Catching(Rec(Method(Nums({1}), "every", {Builtin("@@NewObject@@", {})}))) +
             Catching(Rec(Method(Nums({1}), "some", {kNull}))) +
             Catching(Rec(Method(Nums({1}), "filter", {Bool(true)}))),
         {"TypeError: Could not call comparison function from Array.prototype.every",
          "TypeError: Could not call comparison function from Array.prototype.some",
          "TypeError: Could not call comparison function from Array.prototype.filter"}},
        {"a callback's exception passes through map",
         Catching(Rec(Method(Nums({1, 2}), "map", {Fn("thrower")}))),
         {"77"}},
        {"forEach.call(o, f) is refused",
         Catching(Rec(ProtoCall(Builtin("@@NewObject@@", {Str("length"), Num(1)}), "forEach", {Fn("log3")}))),
         {"TypeError: NoMessage"}},
        {"a callback that grows the array sees only the first elements",
         SetA(Nums({1, 2})) + Rec(Method(A, "forEach", {Fn("grow")})) + Rec(A),
         {"undefined", "[1,2,9,9]"}},
        {"a callback that shrinks the array: vanished elements are holes",
         SetA(Nums({1, 2, 3, 4})) + Rec(Method(A, "map", {Fn("shrink")})) + Rec(A),
         {"[true,true,_,_]", "[1,2]"}},
        {"every on an array emptied by its callback",
         SetA(Nums({1, 2, 3})) + Rec(Method(A, "every", {Fn("shrink")})) + Rec(A),
         {"true", "[1]"}},
    });
}

TEST_F(ArrayObjectTest, Reduce) {
    // Without a start value the first element becomes the accumulator and the calls begin at the
    // next one: [1, 2, 3] gives the calls 1,2,1 and 3,3,2 and the answer 6. With the start value
    // 10 they begin at index 0. reduceRight does the same from the end. One element and no start
    // value means no call at all, which is why "thrower" does not throw for [7].
    RunCases({
        {"[1, 2, 3].reduce(sum)", Rec(Method(Nums({1, 2, 3}), "reduce", {Fn("sum")})), {"1,2,1", "3,3,2", "6"}},
        {"[1, 2, 3].reduce(sum, 10)",
         Rec(Method(Nums({1, 2, 3}), "reduce", {Fn("sum"), Num(10)})),
         {"10,1,0", "11,2,1", "13,3,2", "16"}},
        {"['a', 'b', 'c'].reduceRight(sum)",
         Rec(Method(Arr({Str("a"), Str("b"), Str("c")}), "reduceRight", {Fn("sum")})),
         {"'c','b',1", "'cb','a',0", "'cba'"}},
        {"['a', 'b'].reduceRight(sum, 'z')",
         Rec(Method(Arr({Str("a"), Str("b")}), "reduceRight", {Fn("sum"), Str("z")})),
         {"'z','b',1", "'zb','a',0", "'zba'"}},
        {"[7].reduce(thrower) gives 7 without a call", Rec(Method(Nums({7}), "reduce", {Fn("thrower")})), {"7"}},
        {"[].reduce(sum, 4)", Rec(Method(Arr({}), "reduce", {Fn("sum"), Num(4)})), {"4"}},
        {"[1, , 3].reduce(sum) skips the hole",
         Rec(Method(Arr({Num(1), kHole, Num(3)}), "reduce", {Fn("sum")})),
         {"1,3,2", "4"}},
        {"[].reduce(sum)",
         Catching(Rec(Method(Arr({}), "reduce", {Fn("sum")}))),
         {"TypeError: Reduce of empty array with no initial value"}},
        {"[].reduceRight(sum)",
         Catching(Rec(Method(Arr({}), "reduceRight", {Fn("sum")}))),
         {"TypeError: Reduce of empty array with no initial value"}},
        {"[1].reduce(1)",
         Catching(Rec(Method(Nums({1}), "reduce", {Num(1)}))),
         {"TypeError: Could not call comparison function from Array.prototype.reduce"}},
        {"[1].reduceRight()",
         Catching(Rec(Method(Nums({1}), "reduceRight", {}))),
         {"TypeError: Could not call comparison function from Array.prototype.reduceRight"}},
        {"the reduce callback sees the array fourth",
         Rec(Method(Nums({1, 2}), "reduce", {Fn("log4")})),
         {"[1,2]", "1"}},
        {"reduce passes the callback's exception",
         Catching(Rec(Method(Nums({1, 2}), "reduce", {Fn("thrower")}))),
         {"77"}},
    });
}

// Native routines that call themselves through a value (an Array holding
// itself turned into text, a toString that calls itself) run out of native
// stack: the code's name is shown in a box captioned "Stack overflow...",
// the frame ends there without any handler of it catching anything, and the
// next code runs as usual.
TEST_F(ArrayObjectTest, NativeRecursionEndsTheFrameAtAStackOverflow) {
    // Code that takes the answer of the preceding call off the stack, here the new length that the
    // push method returns.
    const std::string push = "    popz.v\n";
    // There is no list of expected lines, because the right outcome for all three programs is an
    // empty log.
    const struct {
        const char* name;
        std::string body;
    } cases[] = {
        {"a = [1]; a.push(a); String(a)",
         SetA(Nums({1})) + Method(A, "push", {A}) + push + Catching(Rec(Method(G, "String", {A})))},
        {"a = []; a.push(a); a.push(a); a.join() (each level recurses twice)",
         SetA(Arr({})) + Method(A, "push", {A}) + push + Method(A, "push", {A}) + push +
             Catching(Rec(Method(A, "join", {})))},
        {"o.toString = Object.prototype.toLocaleString; '' + o",
         SetA(Builtin("@@NewObject@@", {})) + Get(Get(Get(G, "Object"), "prototype"), "toLocaleString") + A +
             "    pop.v.v -9.toString\n" + Catching(Rec(Method(G, "String", {A})))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_log.clear();
        // The fixture's host collects the boxes shown as pairs of caption and text. It is cleared
        // for each program so that the count below covers that program alone.
        host.captioned.clear();
        errors_.log().messages.clear();
        JS_ResetExceptionState();
        // The extra record at the end would log a line if main went on after the overflow, and the
        // handler in Catching would log one if it caught anything. An empty log rules out both.
        ASSERT_TRUE(LoadProgram(c.body + Rec(Str("not reached"))));
        RValue result = Run("main");
        RValue_Release(&result);
        EXPECT_TRUE(g_log.empty()) << g_log.front();
        // Exactly one box must appear, also for the array that holds itself twice. There, each
        // level of join has a second element to recurse into, which would overflow again if the
        // unwinding did not stop the remaining work.
        ASSERT_EQ(host.captioned.size(), 1u);
        EXPECT_EQ(host.captioned[0].first, "Stack overflow...");
        EXPECT_EQ(host.captioned[0].second, "main");
        EXPECT_TRUE(errors_.log().messages.empty());
        EXPECT_FALSE(JS_ExceptionInFlight());
        // The nesting count and the current frame must be back at their idle values. A count left
        // above zero would take away depth from the programs that run afterwards.
        EXPECT_EQ(g_VMState.nativeDepth, 0);
        EXPECT_EQ(g_VMState.currentFrame, nullptr);
    }
    // Nothing of the overflow is left over for the next code.
    g_log.clear();
    // Runs an ordinary native call and an ordinary throw with its catch, so both the call path and
    // the exception path are exercised after the three overflows.
    ASSERT_TRUE(LoadProgram(Rec(Method(Nums({1, 2}), "join", {})) + Catching(Rec(Builtin("@@throw@@", {Num(3)})))));
    RValue result = Run("main");
    RValue_Release(&result);
    EXPECT_EQ(g_log, (std::vector<std::string>{"'1,2'", "3"}));
}

TEST_F(ArrayObjectTest, Sort) {
    // Without a comparison, elements are ordered by their text: "1" < "10" < "100" < "9". A hole
    // sorts as '[[unknown]]', and since '[' lies between 'A' and 'z' in ASCII, it ends up in the
    // middle. The odd orders follow from the pivot exchange: in [1, 2, 3] the middle element goes
    // to the front, giving [2,1,3], and stays there if the comparisons count as equal or the first
    // one throws. These results pin down the partition steps, so another correct sorting method
    // would fail them.
    RunCases({
        {"own: [10, 9, 1, 100].sort() sorts by text", Rec(Method(Nums({10, 9, 1, 100}), "sort", {})), {"[1,10,100,9]"}},
        {"['b', 'a', 'c'].sort()", Rec(Method(Arr({Str("b"), Str("a"), Str("c")}), "sort", {})), {"['a','b','c']"}},
        {"['é', 'z', 'a', 'Z'].sort() by UTF-8 bytes",
         Rec(Method(Arr({Str("\xc3\xa9"), Str("z"), Str("a"), Str("Z")}), "sort", {})),
         {"['Z','a','z','\xc3\xa9']"}},
        {"[3, undefined, 1, undefined, 2].sort() puts undefined last",
         Rec(Method(Arr({Num(3), kUndefined, Num(1), kUndefined, Num(2)}), "sort", {})),
         {"[1,2,3,undefined,undefined]"}},
        {"[10, 9, 1, 100].sort(numeric)",
         Rec(Method(Nums({10, 9, 1, 100}), "sort", {Fn("numeric")})),
         {"[1,9,10,100]"}},
        {"[1, 3, 2, 5, 4].sort(descending)",
         Rec(Method(Nums({1, 3, 2, 5, 4}), "sort", {Fn("descending")})),
         {"[5,4,3,2,1]"}},
        {"sort answers the array itself",
         SetA(Nums({2, 1})) + Rec(Builtin("same_object", {A, Method(A, "sort", {})})),
         {"true"}},
        {"[].sort(); [1].sort(thrower)",
         Rec(Method(Arr({}), "sort", {})) + Rec(Method(Nums({1}), "sort", {Fn("thrower")})),
         {"[]", "[1]"}},
        // Each partition takes the middle element as its pivot; 0.5 and -0.5
        // count as equal, so only the pivot exchanges happen.
        {"own: [1, 2, 3, 4].sort(() => 0.5)", Rec(Method(Nums({1, 2, 3, 4}), "sort", {Fn("half")})), {"[2,3,1,4]"}},
        {"own: [1, 2, 3, 4].sort(() => -0.5)",
         Rec(Method(Nums({1, 2, 3, 4}), "sort", {Fn("minus_half")})),
         {"[2,3,1,4]"}},
        {"own: a comparison of 3e9 counts as less", Rec(Method(Nums({1, 2, 3}), "sort", {Fn("huge")})), {"[1,3,2]"}},
        {"own: an undefined comparison counts as equal",
         Rec(Method(Nums({1, 2, 3}), "sort", {Fn("nothing")})),
         {"[2,1,3]"}},
        {"own: a string comparison '-3' counts as less",
         Rec(Method(Nums({1, 2, 3}), "sort", {Fn("string_order")})),
         {"[1,3,2]"}},
        {"own: a throwing comparison leaves the pivot exchanged",
         SetA(Nums({1, 2, 3})) + Catching(Rec(Method(A, "sort", {Fn("thrower")}))) + Rec(A),
         {"77", "[2,1,3]"}},
        {"own: holes sort as '[[unknown]]'",
         Rec(Method(Arr({Str("z"), kHole, Str("A")}), "sort", {})),
         {"['A',_,'z']"}},
        {"sort(1) is refused",
         Catching(Rec(Method(Nums({2, 1}), "sort", {Num(1)}))),
         {"TypeError: Could not call comparison function from Array.prototype.sort"}},
        {"own: sort(undefined) is refused",
         Catching(Rec(Method(Nums({2, 1}), "sort", {kUndefined}))),
         {"TypeError: Could not call comparison function from Array.prototype.sort"}},
        {"sort of an element that cannot become text",
         Catching(Rec(Method(Arr({Num(1), Builtin("@@NewObject@@", {Str("toString"), Num(1), Str("valueOf"), Num(2)})}),
                             "sort", {}))),
         {"TypeError: Could not convert array entry to string in call to Array.prototype.sort."}},
        {"sort.call(o) is refused",
         Catching(Rec(ProtoCall(Builtin("@@NewObject@@", {}), "sort", {}))),
         {"TypeError: NoMessage"}},
        {"a comparison that empties the array ends the sort",
         SetA(Nums({3, 1, 2, 5, 4})) + Builtin("keep_array", {A}) + "    popz.v\n" +
             Rec(Method(A, "sort", {Fn("truncating")})) + Rec(A),
         {"[]", "[]"}},
    });
}

// Sorting a larger shuffled array through the range stack gives the order
// std::sort gives, for both comparisons.
TEST_F(ArrayObjectTest, SortManyElements) {
    // Loaded for the built-in objects and the shared scripts; main itself is not run.
    ASSERT_TRUE(LoadProgram(""));
    std::vector<double> numbers;
    // A fixed seed with unsigned arithmetic, which wraps by definition, gives the same numbers on
    // every run, so a failure can be repeated.
    uint32_t seed = 12345;
    for (int i = 0; i < 2000; ++i) {
        seed = seed * 1103515245u + 12345u;
        // The values lie from -2500 to 2499. Repeated numbers do no harm to the comparison, since
        // equal numbers have equal text and their order cannot be seen.
        numbers.push_back(static_cast<double>((seed >> 8) % 5000) - 2500);
    }
    // Variant 0 sorts without an argument and so by text; variant 1 passes the "numeric" script
    // and sorts by value.
    for (int variant = 0; variant < 2; ++variant) {
        // Each script call takes named-list nodes that the pool keeps for
        // the run: the script comparison sorts a shorter array.
        if (variant == 1) numbers.resize(300);
        RValue made;
        RValue_InitUndefined(&made);
        std::vector<RValue> values(numbers.size());
        for (size_t i = 0; i < numbers.size(); ++i)
            RValue_InitReal(&values[i], numbers[i]);
        QVObjectBase* array = JS_NewArray(&made, static_cast<int>(values.size()), values.data());
        ASSERT_NE(array, nullptr);
        RValue sort = jsutil::Unset();
        // Looks the method up from the array as a script would, so it is found through the
        // prototype.
        JS_GetValue(array, &sort, "sort");
        RValue out;
        RValue_InitUndefined(&out);
        if (variant == 0) {
            // Checks the status as well as the order: a sort that ended early through an exception
            // must not pass as finished.
            EXPECT_EQ(JS_CallFunction(array, &out, sort.pObj, 0, nullptr), JS_STATUS_DONE);
        } else {
            RValue fn = jsutil::Unset();
            RValue id;
            RValue_InitReal(&id, 100000);  // "numeric"
            // Makes the function object without a program, through the same builtin that Fn names
            // in assembler text. The number is written out here, so "numeric" has to stay the
            // first entry of kScripts.
            F_JSScriptRef(fn, nullptr, nullptr, 1, &id);
            ASSERT_EQ(fn.Kind(), VALUE_OBJECT);
            EXPECT_EQ(JS_CallFunction(array, &out, sort.pObj, 1, &fn), JS_STATUS_DONE);
            RValue_Release(&fn);
        }
        std::vector<std::string> expected, got;
        for (double n : numbers) {
            RValue v;
            RValue_InitReal(&v, n);
            expected.push_back(NumberText(v));
        }
        if (variant == 0) {
            // std::string compares byte by byte, so '-' comes before the digits and "10" before
            // "9". This is the order expected of the sort without a comparison.
            std::sort(expected.begin(), expected.end());
        } else {
            // Here the numbers are sorted first and turned into text afterwards. Sorting the texts
            // would put "10" before "9" and would not match the script comparison.
            std::vector<double> sorted = numbers;
            std::sort(sorted.begin(), sorted.end());
            expected.clear();
            for (double n : sorted) {
                RValue v;
                RValue_InitReal(&v, n);
                expected.push_back(NumberText(v));
            }
        }
        // Reads the elements in place from the store, after the sort. Comparing whole vectors also
        // checks that no element was lost or added.
        QVObjectBase* store = JS_ElementStore(array);
        for (int i = 0; i < store->m_slotCount; ++i)
            got.push_back(NumberText(store->m_slots[i]));
        EXPECT_EQ(got, expected) << "variant " << variant;
        RValue_Release(&out);
        RValue_Release(&sort);
    }
}

}  // namespace
