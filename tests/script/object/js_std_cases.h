// Tables of assembler programs over the standard objects: each case's
// "record" calls are compared with the expected lines. Numbers show all 17
// significant digits, strings are quoted, and a thrown error caught by
// Catching shows as "Name: message".
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "js_fixture.h"
#include "script/builtin_registry.h"
#include "script/object/js_value_util.h"

namespace jsstd {

// The list is a static inside an inline function, so each source file that includes this header
// reaches the same one. Record appends to it, RunProgram empties it before a program runs, and
// RunCase compares it.
inline std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}

// Integer and real kinds go through the same double, so 3 shows as "3" whatever its kind. An
// object without a string name and a string message is just "object".
inline std::string Describe(const RValue& v) {
    switch (v.Kind()) {
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64: {
            const double d = jsutil::NumberOf(v);
            if (std::isnan(d)) return "NaN";
            if (d == 0 && std::signbit(d)) return "-0";
            char text[64];
            // %.17g drops trailing zeros but shows rounding: 0.5 gives 0.5, while 0.1 gives
            // 0.10000000000000001, the form an expected line has to use.
            std::snprintf(text, sizeof text, "%.17g", d);
            return text;
        }
        case VALUE_STRING:
            return "'" + jstest::Text(v) + "'";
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
            JS_GetValue(v.pObj, &name, "name");
            JS_GetValue(v.pObj, &message, "message");
            std::string text = "object";
            if (name.Kind() == VALUE_STRING && message.Kind() == VALUE_STRING)
                text = jstest::Text(name) + ": " + jstest::Text(message);
            RValue_Release(&name);
            RValue_Release(&message);
            return text;
        }
        default:
            return "kind " + std::to_string(v.Kind());
    }
}

inline void Record(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    std::string line;
    // Arguments are joined by commas without escaping: 1 and "a" give 1,'a'. A call without
    // arguments still adds an empty line.
    for (int i = 0; i < argc; ++i)
        line += (i > 0 ? "," : "") + Describe(args[i]);
    Log().push_back(line);
    RValue_Release(&result);
    RValue_InitUndefined(&result);
}

inline void UndefinedValue(RValue& result, CInstance*, CInstance*, int, RValue*) {
    jsutil::MakeUndefined(&result);
}

inline void NullValue(RValue& result, CInstance*, CInstance*, int, RValue*) {
    jsutil::Reset(&result, VALUE_NULL);
}

inline void PointerValue(RValue& result, CInstance*, CInstance*, int, RValue*) {
    jsutil::Reset(&result, VALUE_UNDEFINED);
    RValue_InitPointer(&result, reinterpret_cast<void*>(static_cast<uintptr_t>(0x1234)));
}

// The own "[[PrimitiveValue]]" of an object, undefined without one.
inline void PrimitiveOf(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // Set before the checks, so that each early return and a missing slot leave undefined.
    jsutil::MakeUndefined(&result);
    if (argc < 1 || args[0].Kind() != VALUE_OBJECT || args[0].pObj == nullptr) return;
    const RValue* value = JS_FindInternal(args[0].pObj, JSI_PRIMITIVE_VALUE);
    if (value != nullptr) RValue_Assign(&result, value);
}

// Assembler text builders.
inline std::string Str(const std::string& s) {
    std::string quoted;
    for (const char c : s) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) >= 127) {
            char hex[8];
            // The cast keeps a byte such as 0xC3 from being widened as a negative char, which
            // would print ffffffc3 instead of c3.
            std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
            quoted += hex;
        } else {
            quoted += c;
        }
    }
    return "    push.s \"" + quoted + "\"\n    conv.s.v\n";
}
inline std::string Num(double d) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", d);
    return std::string("    push.d ") + text + "\n    conv.d.v\n";
}
inline std::string Bool(bool b) {
    return std::string("    push.b ") + (b ? "true" : "false") + "\n    conv.b.v\n";
}
const std::string G = "    call.i @@GlobalScope@@, 0\n";
inline std::string Get(const std::string& object, const std::string& name) {
    return object + "    push.v -9." + name + "\n";
}
inline std::string Global(const std::string& name) {
    return Get(G, name);
}
inline std::string Local(const std::string& name) {
    return "    push.v local." + name + "\n";
}
inline std::string SetLocal(const std::string& name, const std::string& value) {
    return value + "    pop.v.v local." + name + "\n";
}
inline std::string Builtin(const std::string& name, const std::vector<std::string>& args) {
    std::string text;
    // Arguments are pushed last to first, so the first one ends on top: {a, b} becomes b, a,
    // call.i name, 2.
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        text += *it;
    return text + "    call.i " + name + ", " + std::to_string(args.size()) + "\n";
}
// self.name(args), self evaluated twice.
inline std::string Method(const std::string& self, const std::string& name, const std::vector<std::string>& args) {
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        text += *it;
    // The stack gets the arguments, then this, then the function. Since the text of self stands in
    // twice, an expression with side effects, such as New, acts twice; put its value in a local
    // first.
    return text + self + Get(self, name) + "    call.v " + std::to_string(args.size()) + "\n";
}
// A call of a function value with the global object as this.
inline std::string Call(const std::string& function, const std::vector<std::string>& args) {
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        text += *it;
    return text + G + function + "    call.v " + std::to_string(args.size()) + "\n";
}
inline std::string New(const std::string& constructor, const std::vector<std::string>& args) {
    // The constructor is argument 0 of @@new@@, so New(f, {x}) emits a call with 2 arguments.
    std::vector<std::string> all{constructor};
    all.insert(all.end(), args.begin(), args.end());
    return Builtin("@@new@@", all);
}
// The result of record is popped, so a Rec leaves the stack as it found it, provided value pushes
// exactly one value.
inline std::string Rec(const std::string& value) {
    return value + "    call.i record, 1\n    popz.v\n";
}
inline std::string NewObj(const std::vector<std::string>& pairs) {
    return Builtin("@@NewObject@@", pairs);
}
// Runs body under a catch handler; a thrown value is recorded.
inline std::string Catching(const std::string& body) {
    // Numbers the labels, since several handlers can be joined into one program: caught1 and
    // done1, then caught2 and done2.
    static int labels = 0;
    const std::string n = std::to_string(++labels);
    // Without a throw, the handler is unhooked and the branch skips to done. After a throw,
    // control comes in at caught with the thrown value on the stack, and record takes it as its
    // single argument once the results of the two handler calls are popped.
    return "    push.i -1\n    conv.i.v\n    push.i @caught" + n +
           "\n    conv.i.v\n    call.i @@try_hook@@, 2\n    popz.v\n" + body +
           "    call.i @@try_unhook@@, 0\n    popz.v\n    b done" + n + "\ncaught" + n +
           ":\n    call.i @@try_unhook@@, 0\n"
           "    popz.v\n    call.i @@finish_catch@@, 0\n    popz.v\n    call.i record, 1\n    popz.v\ndone" +
           n + ":\n";
}

struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> expected;
};

class CaseTest : public jstest::JSTest {
protected:
    void SetUp() override {
        WarmNodes();
        JSTest::SetUp();
        Log().clear();
        JS_RegisterSupportFunctions();
        Builtin_Register("record", Record, -1);
        Builtin_Register("undefined_value", UndefinedValue, 0);
        Builtin_Register("null_value", NullValue, 0);
        Builtin_Register("pointer_value", PointerValue, 0);
        Builtin_Register("primitive_of", PrimitiveOf, 1);
    }

    // The standard objects take many more named-list nodes than the shared
    // fixture warms; the spare nodes stay for the run.
    static void WarmNodes() {
        static bool warmed = false;
        if (warmed) return;
        warmed = true;
        std::vector<QVObjectBase*> objects;
        // The objects stay alive until the loop ends, so their 1500 * 64 = 96,000 entries are held
        // at the same time; freeing each one inside the loop would let its nodes be reused.
        for (int i = 0; i < 1500; ++i) {
            objects.push_back(QVObjectBase_Alloc(0, VALUE_UNSET));
            for (int j = 0; j < 64; ++j)
                objects.back()->AddReal(("p" + std::to_string(j)).c_str(), 1, 7);
        }
        for (QVObjectBase* object : objects)
            QVObjectBase_Free(object);
        QVObjectBase_FreePool();
    }

    void RunCase(const Case& c) {
        SCOPED_TRACE(c.name);
        // A failed load leaves RunProgram only, so the comparison below still runs, against the
        // emptied log.
        RunProgram(c.body);
        EXPECT_EQ(Log(), c.expected);
    }

    // Runs the body as a program's main code; its records are in Log().
    void RunProgram(const std::string& body) {
        // What an earlier program recorded, reported or threw must not count against this one.
        Log().clear();
        errors_.log().messages.clear();
        JS_ResetExceptionState();
        // The added tail returns 0, so a body needs no ret of its own, and fn is a second script
        // that a body can refer to.
        ASSERT_TRUE(Load(".instance prototype pad1\n.code main\n" + body +
                         "    push.e 0\n    conv.i.v\n    ret.v\n.script fn\n    push.e 0\n    conv.i.v\n    ret.v\n"));
        JS_InitBuiltins();
        RValue result = Run("main");
        RValue_Release(&result);
        // The streamed part is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(errors_.log().messages.empty()) << errors_.log().messages.front();
    }

    void RunCases(const std::vector<Case>& cases) {
        for (const Case& c : cases)
            RunCase(c);
    }
};

}  // namespace jsstd
