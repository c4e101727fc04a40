// The interpreter loop, calls, returns, branches and stack operations, run
// on programs written in the assembler's text form. The programs under
// tests/data/asm carry their expected results in lines of the form
//   ;! CODE => RESULT        (real N, string "T", bool N, int32 N, int64 N,
//                             undefined, none, or error MESSAGE)
//   ;! CODE log => TEXT      (what the record builtin was given, joined by '|')
// and every one of them runs under both dispatch loops.
#include "script/interpreter.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "asm/asm_image.h"
#include "core/memory_manager.h"
#include "script/gc.h"
#include "script/object/js_internal.h"
#include "script/value_getters.h"
#include "script/variable_list.h"
#include "script/vm_debug.h"
#include "script/vm_list.h"
#include "script/vm_variables.h"
#include "script_fakes.h"

namespace {

using valuetest::Real;
using valuetest::Str;

std::vector<std::string> g_log;

std::string TextOf(const RValue& v) {
    switch (v.Kind()) {
        case VALUE_REAL: {
            char buffer[64];
            auto r = std::to_chars(buffer, buffer + sizeof buffer, v.val);
            return std::string(buffer, r.ptr);
        }
        case VALUE_STRING:
            return v.pRefString != nullptr && v.pRefString->m_pString != nullptr ? v.pRefString->m_pString : "";
        case VALUE_BOOL:
            return v.val != 0 ? "true" : "false";
        case VALUE_UNDEFINED:
            return "undefined";
        case VALUE_INT32:
            return std::to_string(v.v32);
        case VALUE_INT64:
            return std::to_string(v.v64);
        default:
            return "<kind " + std::to_string(v.Kind()) + ">";
    }
}

std::string ReadFile(const std::string& path);

// ---- Builtins of the fake registry ----

void BuiltinSum(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    double total = 0;
    for (int i = 0; i < argc; ++i)
        total += args[i].val;
    RValue_InitReal(&result, total);
}

void BuiltinRecord(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    std::string line;
    for (int i = 0; i < argc; ++i)
        line += (i > 0 ? "," : "") + TextOf(args[i]);
    g_log.push_back(line);
    RValue_InitUndefined(&result);
}

void BuiltinJoin(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    std::string text;
    for (int i = 0; i < argc; ++i)
        text += TextOf(args[i]);
    RValue_SetString(&result, text.c_str());
}

// Reports the address alignment of its arguments: 0 when 8-aligned.
void BuiltinAlignment(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_InitReal(&result, static_cast<double>(reinterpret_cast<uintptr_t>(args) & 7));
}

void BuiltinArgumentCount(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    RValue_InitReal(&result, argc);
}

// Runs the code record whose index is the first argument in a nested frame.
const std::vector<CCode*>* g_codes = nullptr;
void BuiltinRunCode(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    auto index = argc > 0 ? static_cast<size_t>(args[0].val) : 0;
    if (g_codes == nullptr || index >= g_codes->size()) return;
    VM_Execute((*g_codes)[index], self, other, &result, nullptr, argc - 1, args + 1, 0, nullptr);
}

void BuiltinNullValue(RValue& result, CInstance*, CInstance*, int, RValue*) {
    result.v64 = 0;
    result.flags = 0;
    result.kind = VALUE_NULL;
}

bool GetBroken(CInstance*, int, RValue* out) {
    RValue_InitReal(out, 1);
    return false;
}

bool GetArgument(int n, RValue* out) {
    if (n >= VM_ArgCount || VM_Args == nullptr) {
        RValue_InitUndefined(out);
        return true;
    }
    RValue_Assign(out, &VM_Args[n]);
    return true;
}
bool GetArgument0(CInstance*, int, RValue* out) {
    return GetArgument(0, out);
}
bool GetArgument1(CInstance*, int, RValue* out) {
    return GetArgument(1, out);
}
bool GetArgument2(CInstance*, int, RValue* out) {
    return GetArgument(2, out);
}
bool GetArgumentCount(CInstance*, int, RValue* out) {
    RValue_InitReal(out, VM_ArgCount);
    return true;
}
bool GetRoomSpeed(CInstance*, int, RValue* out) {
    RValue_InitReal(out, 30);
    return true;
}
bool SetArgument0(CInstance*, int, RValue* value) {
    if (VM_ArgCount < 1) return false;
    RValue_Assign(&VM_Args[0], value);
    return true;
}

// A world with a fake registry and two instances in the room, self (100001,
// object 0) and other (100002, object 1).
class InterpreterTest : public scripttest::ScriptTest {
protected:
    void SetUp() override {
        // The collector's table and root list, and the spare nodes of the
        // named lists, keep their first blocks for the run.
        QVObjectBase* warm = QVObjectBase_Alloc(0, VALUE_UNSET);
        Variable_SetGlobalObject(warm);
        Variable_SetGlobalObject(nullptr);
        warm->AddReal("a", 1, 0);
        warm->AddReal("b", 1, 0);
        QVObjectBase_Free(warm);
        QVObjectBase_FreePool();
        ScriptTest::SetUp();
        VM_Init();
        VMHooks hooks;
        hooks.instanceId = [](CInstance* instance) { return instance->id; };
        VM_SetHooks(hooks);
        g_log.clear();
        Builtin_Register("sum", BuiltinSum, -1);
        Builtin_Register("record", BuiltinRecord, -1);
        Builtin_Register("join", BuiltinJoin, -1);
        Builtin_Register("alignment", BuiltinAlignment, -1);
        Builtin_Register("argument_count_of", BuiltinArgumentCount, -1);
        Builtin_Register("run_code", BuiltinRunCode, -1);
        Builtin_Register("null_value", BuiltinNullValue, 0);
        BuiltinVariable_Register("argument0", GetArgument0, SetArgument0);
        BuiltinVariable_Register("argument1", GetArgument1, nullptr);
        BuiltinVariable_Register("argument2", GetArgument2, nullptr);
        BuiltinVariable_Register("argument_count", GetArgumentCount, nullptr);
        BuiltinVariable_Register("room_speed", GetRoomSpeed, nullptr);
        BuiltinVariable_Register("broken", GetBroken, nullptr);
    }

    void TearDown() override {
        g_codes = nullptr;
        self_.reset();
        other_.reset();
        program_.reset();
        for (int i = 0; i < GCTable_Capacity(); ++i)
            QVObjectBase_Free(GCTable_Get(i));
        QVObjectBase_FreePool();
        EXPECT_EQ(VM_StringHandleCount(), 0);
        VM_SetHooks(VMHooks());
        VM_SetDispatch(VM_DISPATCH_GOTO);
        VM_SetFastPaths(true);
        VM_Shutdown();
        ScriptTest::TearDown();
    }

    bool Load(const std::string& text) {
        program_ = std::make_unique<AsmImage>();
        std::string error;
        if (!program_->Load(text, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        g_codes = &program_->Codes();
        self_ = std::make_unique<CInstance>(100001, 0, program_->InstanceSlots());
        other_ = std::make_unique<CInstance>(100002, 1, program_->InstanceSlots());
        host.room = {self_.get(), other_.get()};
        host.objectLists[0] = {self_.get()};
        host.objectLists[1] = {other_.get()};
        return true;
    }

    // Runs a code entry; result starts as undefined.
    RValue Run(const std::string& name, std::vector<RValue> args = {}) {
        RValue result;
        RValue_InitUndefined(&result);
        CCode* code = program_->Code(name);
        EXPECT_NE(code, nullptr) << name;
        if (code != nullptr)
            VM_Execute(code, self_.get(), other_.get(), &result, nullptr, static_cast<int>(args.size()),
                       args.empty() ? nullptr : args.data(), 0, nullptr);
        return result;
    }

    RValue& SelfSlot(const std::string& name) {
        int index = program_->InstanceIndex(name);
        EXPECT_GE(index, 0) << name;
        return self_->m_slots[index < 0 ? 0 : index];
    }

    std::unique_ptr<AsmImage> program_;
    std::unique_ptr<CInstance> self_;
    std::unique_ptr<CInstance> other_;
};

// The three ways the interpreter can run: threaded dispatch with the
// translated fast paths, a switch with them, and a switch over the raw words.
struct DispatchMode {
    VMDispatch dispatch;
    bool fast;
};
const DispatchMode kDispatchModes[] = {
    {VM_DISPATCH_GOTO, true}, {VM_DISPATCH_SWITCH, true}, {VM_DISPATCH_SWITCH, false}};

// ---- The programs under tests/data/asm ----

struct ProgramCase {
    std::string file;
    VMDispatch dispatch;
    bool fastPaths;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<ProgramCase> ProgramCases() {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(RUNNER_TEST_DATA) + "/asm")) {
        if (entry.path().extension() != ".asm") continue;
        if (ReadFile(entry.path().string()).find(";! ") == std::string::npos) continue;
        files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    std::vector<ProgramCase> cases;
    for (const std::string& file : files) {
        cases.push_back({file, VM_DISPATCH_GOTO, true});
        cases.push_back({file, VM_DISPATCH_SWITCH, true});
        cases.push_back({file, VM_DISPATCH_SWITCH, false});
    }
    return cases;
}

class ProgramTest : public InterpreterTest, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(ProgramTest, GivesItsExpectedResults) {
    VM_SetDispatch(GetParam().dispatch);
    VM_SetFastPaths(GetParam().fastPaths);
    std::string text = ReadFile(std::string(RUNNER_TEST_DATA) + "/asm/" + GetParam().file);
    ASSERT_TRUE(Load(text));
    size_t start = 0;
    int checked = 0;
    while ((start = text.find(";! ", start)) != std::string::npos) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start + 3, end - start - 3);
        start = end;
        size_t arrow = line.find(" => ");
        ASSERT_NE(arrow, std::string::npos) << line;
        std::string code = line.substr(0, arrow);
        std::string expected = line.substr(arrow + 4);
        SCOPED_TRACE(GetParam().file + ": " + line);
        bool logCheck = code.size() > 4 && code.compare(code.size() - 4, 4, " log") == 0;
        if (logCheck) code.resize(code.size() - 4);

        g_log.clear();
        size_t errorsBefore = errors_.log().messages.size();
        RValue result = Run(code);
        ++checked;
        std::vector<std::string> errors(errors_.log().messages.begin() + static_cast<ptrdiff_t>(errorsBefore),
                                        errors_.log().messages.end());
        if (logCheck) {
            std::string joined;
            for (size_t i = 0; i < g_log.size(); ++i)
                joined += (i > 0 ? "|" : "") + g_log[i];
            EXPECT_EQ(joined, expected);
        } else if (expected.rfind("error ", 0) == 0) {
            std::string message = expected.substr(6);
            for (size_t at = 0; (at = message.find("\\n", at)) != std::string::npos;)
                message.replace(at, 2, "\n");
            ASSERT_FALSE(errors.empty());
            EXPECT_EQ(errors[0], message);
        } else {
            EXPECT_TRUE(errors.empty()) << errors[0];
            if (expected == "none") {
                EXPECT_EQ(result.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
            } else {
                size_t space = expected.find(' ');
                std::string kind = expected.substr(0, space);
                std::string value = space == std::string::npos ? "" : expected.substr(space + 1);
                if (kind == "real") {
                    EXPECT_EQ(result.Kind(), static_cast<uint32_t>(VALUE_REAL));
                    EXPECT_EQ(TextOf(result), value);
                } else if (kind == "string") {
                    EXPECT_EQ(result.Kind(), static_cast<uint32_t>(VALUE_STRING));
                    EXPECT_EQ("\"" + TextOf(result) + "\"", value);
                } else if (kind == "bool") {
                    EXPECT_EQ(result.Kind(), static_cast<uint32_t>(VALUE_BOOL));
                    EXPECT_EQ(TextOf(result), value);
                } else if (kind == "int32" || kind == "int64") {
                    EXPECT_EQ(result.Kind(), kind == "int32" ? VALUE_INT32 : VALUE_INT64);
                    EXPECT_EQ(TextOf(result), value);
                } else if (kind == "undefined") {
                    EXPECT_EQ(result.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
                } else {
                    ADD_FAILURE() << "unknown expectation " << expected;
                }
            }
        }
        RValue_Release(&result);
    }
    EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramTest, ::testing::ValuesIn(ProgramCases()),
                         [](const ::testing::TestParamInfo<ProgramCase>& param) {
                             std::string name = param.param.file.substr(0, param.param.file.find('.'));
                             return name + (param.param.dispatch == VM_DISPATCH_GOTO ? "_goto" : "_switch") +
                                    (param.param.fastPaths ? "" : "_handlers");
                         });

// ---- Frames, results and arguments ----

TEST_F(InterpreterTest, AnEmptyStackLeavesTheResultUntouched) {
    ASSERT_TRUE(Load(".code main\n push.e 1\n popz.i\n"));
    RValue result = Real(42);
    VM_Execute(program_->Code("main"), self_.get(), other_.get(), &result, nullptr, 0, nullptr, 0, nullptr);
    EXPECT_EQ(result.Kind(), static_cast<uint32_t>(VALUE_REAL));
    EXPECT_EQ(result.val, 42);
}

TEST_F(InterpreterTest, ArgumentsOfVMExecuteAreSeenAndTheOuterOnesRestored) {
    ASSERT_TRUE(Load(".code main\n push.v self.argument1\n push.v self.argument_count\n add.v.v\n ret.v\n"));
    RValue outer[1] = {Real(9)};
    VM_Args = outer;
    VM_ArgCount = 1;
    RValue result = Run("main", {Real(1), Real(40)});
    EXPECT_EQ(TextOf(result), "42");
    EXPECT_EQ(VM_Args, outer);
    EXPECT_EQ(VM_ArgCount, 1);
    VM_Args = nullptr;
    VM_ArgCount = 0;
}

// The frame's arguments are its own references: a script that assigns over
// one leaves the caller's value, and its text, untouched.
TEST_F(InterpreterTest, AssigningAnArgumentLeavesTheCallersValueAlone) {
    ASSERT_TRUE(
        Load(".code main\n push.s \"new\"\n conv.s.v\n pop.v.v self.argument0\n push.v self.argument0\n ret.v\n"));
    RValue arg;
    RValue_InitString(&arg, "caller");
    RValueString* text = arg.pRefString;
    ASSERT_EQ(text->m_refCount, 1);
    std::vector<RValue> args = {arg};
    RValue result = Run("main", args);
    EXPECT_EQ(TextOf(result), "new");
    EXPECT_EQ(text->m_refCount, 1);
    EXPECT_STREQ(arg.pRefString->m_pString, "caller");
    RValue_Release(&result);
    RValue_Release(&arg);
}

TEST_F(InterpreterTest, QuietErrorEndsTheFrameWithTheTopOfTheStackAsResult) {
    ASSERT_TRUE(
        Load(".code main\n.local missing\n push.d 5\n conv.d.v\n push.l.v missing\n"
             " call.i record, 0\n push.d 6\n conv.d.v\n ret.v\n"));
    g_VMQuietErrors = 1;
    RValue result = Run("main");
    g_VMQuietErrors = 0;
    EXPECT_EQ(TextOf(result), "5");
    EXPECT_EQ(g_VMErrorOccurred, 1);
    EXPECT_TRUE(errors_.log().messages.empty());
    EXPECT_TRUE(g_log.empty());
}

// A runtime error deep in script calls ends the whole frame: the calls are
// unwound (their arguments and locals given back) and no caller goes on.
TEST_F(InterpreterTest, ErrorInNestedCallsUnwindsEveryCall) {
    ASSERT_TRUE(Load(R"(
.code main
    push.s "first"
    conv.s.v
    call.i a, 1
    call.i record, 1
    ret.v
.script a
.local kept
    push.s "kept"
    conv.s.v
    pop.v.v local.kept
    push.s "second"
    conv.s.v
    call.i b, 1
    call.i record, 1
    ret.v
.script b
.local other
    push.d 1
    conv.d.v
    pop.v.v local.other
    push.v self.missing
    ret.v
)"));
    errors_.log().chained = true;
    int objects = GCTable_Count();
    RValue result = Run("main");
    ASSERT_EQ(errors_.log().messages.size(), 1u);
    EXPECT_EQ(errors_.log().messages[0], "Variable obj0.missing(100000, -2147483648) not set before reading it.");
    EXPECT_EQ(errors_.log().endGames, 1);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(GCTable_Count(), objects);
    EXPECT_EQ(VM_StringHandleCount(), 0);
    RValue_Release(&result);
}

// A new array of two new strings: a value whose blocks a leak would keep.
void BuiltinMakeArray(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_InitUndefined(&result);
    for (int i = 0; i < 2; ++i) {
        RValue element;
        RValue_InitString(&element, i == 0 ? "first element" : "second element");
        RValue_WriteIndexed(&result, &element, i);
        RValue_Release(&element);
    }
}

// A frame that ends on a runtime error lets go of every value its stack
// still holds, below the failing instruction's operands and among them, in
// every script call level the error ends: a string constant's handle, a
// value sharing the constant's text, a string made at run time and an array.
TEST_F(InterpreterTest, ErrorEndReleasesWhatTheStackHolds) {
    // What lies below the operands in every program.
    const std::string below =
        "    push.s \"k\"\n"
        "    push.s \"k\"\n"
        "    conv.s.v\n"
        "    push.s \"made \"\n"
        "    conv.s.v\n"
        "    push.s \"at run time\"\n"
        "    conv.s.v\n"
        "    call.i join, 2\n"
        "    call.i make_array, 0\n";
    const std::string made = "    push.s \"a\"\n    conv.s.v\n    push.s \"b\"\n    conv.s.v\n    call.i join, 2\n";
    struct Case {
        const char* name;
        std::string body;
        std::string error;
    };
    const Case cases[] = {
        // Calls: a word of no call type, a script that does not exist
        // (script_execute's first argument consumed), and a failure two
        // script calls deep.
        {"calltype", made + "    push.s \"k\"\n    conv.s.v\n    call.d 2\n", "DoCall :: Execution Engine type error"},
        {"noscript", made + "    push.e 99\n    conv.i.v\n    call.i script_execute, 2\n",
         "call to non-existent script\n"},
        {"nested", made + "    call.i outer, 1\n",
         "Variable obj0.missing(100002, -2147483648) not set before reading it."},
        // Arithmetic on values and on typed slots, and a comparison.
        {"addvalues", made + "    push.e 1\n    conv.i.v\n    add.v.v\n", "DoAdd :: Execution Error"},
        {"subtyped", "    push.s \"k\"\n    push.d 2\n    sub.d.s\n",
         "DoSub :: Execution Engine - Cannot operate on string type"},
        {"compare", made + "    call.i null_value, 0\n    set.v.v eq\n    popz.b\n", "DoSet :1: Malformed variable"},
        // Conversions.
        {"convarray", "    call.i make_array, 0\n    conv.v.d\n    popz.d\n", "DoConv :1: illegal array use"},
        // Stores to a variable, and array reads and index checks.
        {"popindex", made + "    push.e -1\n    pop.v.v self.arr[]\n",
         "Pop :: Execution Error - Variable Index [0,-1] out of range [1,1] - -1.arr(100001,-1)"},
        {"popstring", "    push.s \"k\"\n    push.e -1\n    pop.v.s self.arr[]\n",
         "Pop :: Execution Error - Variable Index [0,-1] out of range [1,1] - -1.arr(100001,-1)"},
        {"readnotarray", "    push.e 1\n    push.v self.num[]\n", "trying to index a variable which is not an array"},
        {"indexcheck", "    push.e -1\n    break -1\n    popz.i\n", "Array index must be +'ve"},
        // A with statement's target.
        {"withlocal",
         "    push.i -7\n    pushenv end_withlocal\nbody_withlocal:\nend_withlocal:\n"
         "    popenv body_withlocal\n",
         "Cannot use local in with statement"},
    };
    std::string text =
        ".code constant\n    push.s \"k\"\n    conv.s.v\n    ret.v\n"
        ".code setup\n    push.e 5\n    conv.i.v\n    pop.v.v self.num\n"
        "    push.e 1\n    conv.i.v\n    push.e 0\n    pop.v.v self.arr[]\n    push.e 0\n    conv.i.v\n    ret.v\n"
        ".script outer\n" +
        below + "    push.v self.argument0\n    call.i inner, 1\n    ret.v\n" + ".script inner\n" + below + made +
        "    push.v self.missing\n    add.v.v\n    ret.v\n";
    for (const Case& c : cases)
        text += std::string(".code ") + c.name + "\n" + below + c.body + "    ret.v\n";
    Builtin_Register("make_array", BuiltinMakeArray, 0);
    ASSERT_TRUE(Load(text));
    RValue setup = Run("setup");
    RValue_Release(&setup);
    RValue constant = Run("constant");
    ASSERT_EQ(constant.Kind(), static_cast<uint32_t>(VALUE_STRING));
    RValueString* record = constant.pRefString;
    for (const DispatchMode& mode : kDispatchModes) {
        VM_SetDispatch(mode.dispatch);
        VM_SetFastPaths(mode.fast);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (mode.dispatch == VM_DISPATCH_GOTO ? " goto" : " switch") +
                         (mode.fast ? " fast" : " raw"));
            // The first run makes what stays for the program's life.
            RValue first = Run(c.name);
            RValue_Release(&first);
            size_t errorsBefore = errors_.log().messages.size();
            int64_t blocks = MemoryManager_BlocksInUse();
            int32_t references = record->m_refCount;
            RValue result = Run(c.name);
            RValue_Release(&result);
            ASSERT_EQ(errors_.log().messages.size(), errorsBefore + 1);
            EXPECT_EQ(errors_.log().messages.back(), c.error);
            EXPECT_EQ(MemoryManager_BlocksInUse(), blocks);
            EXPECT_EQ(VM_StringHandleCount(), 0);
            EXPECT_EQ(record->m_refCount, references);
        }
    }
    RValue_Release(&constant);
}

// The kinds of a builtin's arguments as it sees them, joined by ','.
void BuiltinKinds(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    std::string text;
    for (int i = 0; i < argc; ++i)
        text += (i > 0 ? "," : "") + std::to_string(args[i].Kind());
    RValue_SetString(&result, text.c_str());
}

// Its first argument as a number, through the getter that names the builtin
// when the argument is none.
void BuiltinRealOf(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_InitReal(&result, QVGR(args, 0));
}

// A builtin call lets go of what its arguments hold and of a result it
// drops, keeps a result it pushes, shows the routine its arguments in order
// with their kinds, and goes on after a routine that ran code: the values
// worked by hand, the same in every dispatch loop, and no block, string
// reference or handle left over by a second run.
TEST_F(InterpreterTest, BuiltinCallsKeepTheirArgumentsAndResultsWhole) {
    struct Case {
        const char* name;
        const char* body;
        const char* result;
    };
    const Case cases[] = {
        // No arguments: the result lands right below the previous top.
        {"none", "push.e 7\n conv.i.v\n call.i argument_count_of, 0\n add.v.v\n", "7"},
        // Twenty arguments, the first lowest.
        {"many",
         "push.s \"t\"\n conv.s.v\n push.s \"s\"\n conv.s.v\n push.s \"r\"\n conv.s.v\n push.s \"q\"\n conv.s.v\n"
         " push.s \"p\"\n conv.s.v\n push.s \"o\"\n conv.s.v\n push.s \"n\"\n conv.s.v\n push.s \"m\"\n conv.s.v\n"
         " push.s \"l\"\n conv.s.v\n push.s \"k\"\n conv.s.v\n push.s \"j\"\n conv.s.v\n push.s \"i\"\n conv.s.v\n"
         " push.s \"h\"\n conv.s.v\n push.s \"g\"\n conv.s.v\n push.s \"f\"\n conv.s.v\n push.s \"e\"\n conv.s.v\n"
         " push.s \"d\"\n conv.s.v\n push.s \"c\"\n conv.s.v\n push.s \"b\"\n conv.s.v\n push.s \"a\"\n conv.s.v\n"
         " call.i join, 20\n",
         "abcdefghijklmnopqrst"},
        {"manyreals",
         "push.e 20\n conv.i.v\n push.e 19\n conv.i.v\n push.e 18\n conv.i.v\n push.e 17\n conv.i.v\n"
         " push.e 16\n conv.i.v\n push.e 15\n conv.i.v\n push.e 14\n conv.i.v\n push.e 13\n conv.i.v\n"
         " push.e 12\n conv.i.v\n push.e 11\n conv.i.v\n push.e 10\n conv.i.v\n push.e 9\n conv.i.v\n"
         " push.e 8\n conv.i.v\n push.e 7\n conv.i.v\n push.e 6\n conv.i.v\n push.e 5\n conv.i.v\n"
         " push.e 4\n conv.i.v\n push.e 3\n conv.i.v\n push.e 2\n conv.i.v\n push.e 1\n conv.i.v\n"
         " call.i sum, 20\n",
         "210"},
        // Arguments of every kind a program pushes: real, string, bool,
        // null, array.
        {"kinds",
         "call.i make_array, 0\n call.i null_value, 0\n push.b false\n conv.b.v\n"
         " push.s \"s\"\n conv.s.v\n push.d 1.5\n conv.d.v\n call.i kinds, 5\n",
         "0,1,13,12,2"},
        // Holding arguments anywhere among numbers, and made strings and
        // arrays dropped by the popz.v that follows or kept under a number.
        {"mixed",
         "push.s \"z\"\n conv.s.v\n push.e 2\n conv.i.v\n call.i make_array, 0\n push.e 1\n conv.i.v\n"
         " call.i join, 4\n popz.v\n push.s \"x\"\n conv.s.v\n push.s \"y\"\n conv.s.v\n call.i join, 2\n"
         " call.i make_array, 0\n popz.v\n push.e 4\n conv.i.v\n push.b true\n conv.b.v\n call.i kinds, 2\n"
         " call.i join, 2\n",
         "13,0yx"},
        // A call whose result is dropped by a popz.v that is not the next
        // word, and a dropped array result followed by a kept one.
        {"dropped",
         "call.i make_array, 0\n call.i make_array, 0\n popz.v\n popz.v\n push.s \"a\"\n conv.s.v\n"
         " call.i join, 1\n",
         "a"},
        // A routine that runs code in a nested frame, which calls builtins
        // and scripts of its own; the outer code goes on with its stack and
        // arguments as they were.
        {"nested",
         "push.s \"o\"\n conv.s.v\n push.e 5\n conv.i.v\n push.e 1\n conv.i.v\n call.i run_code, 2\n"
         " push.v self.argument0\n call.i join, 3\n",
         "p6o"},
    };
    std::string text =
        ".code constant\n    push.s \"p\"\n    conv.s.v\n    ret.v\n"
        ".code inner\n    push.v self.argument0\n    push.e 1\n    conv.i.v\n    call.i sum, 2\n"
        "    call.i deep, 0\n    popz.v\n    ret.v\n"
        ".script deep\n    push.s \"q\"\n    conv.s.v\n    call.i join, 1\n    ret.v\n";
    for (const Case& c : cases)
        text += std::string(".code ") + c.name + "\n " + c.body + " ret.v\n";
    Builtin_Register("make_array", BuiltinMakeArray, 0);
    Builtin_Register("kinds", BuiltinKinds, -1);
    ASSERT_TRUE(Load(text));
    RValue constant = Run("constant");
    ASSERT_EQ(constant.Kind(), static_cast<uint32_t>(VALUE_STRING));
    RValueString* record = constant.pRefString;
    for (const DispatchMode& mode : kDispatchModes) {
        VM_SetDispatch(mode.dispatch);
        VM_SetFastPaths(mode.fast);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (mode.dispatch == VM_DISPATCH_GOTO ? " goto" : " switch") +
                         (mode.fast ? " fast" : " raw"));
            // The frame's argument is the caller's to let go.
            RValue argument = Str("p");
            RValue first = Run(c.name, {argument});
            RValue_Release(&first);
            int64_t blocks = MemoryManager_BlocksInUse();
            int32_t references = record->m_refCount;
            RValue result = Run(c.name, {argument});
            EXPECT_EQ(TextOf(result), c.result);
            RValue_Release(&result);
            RValue_Release(&argument);
            EXPECT_TRUE(errors_.log().messages.empty());
            EXPECT_EQ(MemoryManager_BlocksInUse(), blocks);
            EXPECT_EQ(VM_StringHandleCount(), 0);
            EXPECT_EQ(record->m_refCount, references);
        }
    }
    RValue_Release(&constant);
}

// An error a routine raises names the routine, and the frame's stack is let
// go as the error leaves it, whatever the call's arguments held.
TEST_F(InterpreterTest, AnErrorRaisedByABuiltinNamesItAndLetsGoOfTheStack) {
    struct Case {
        const char* name;
        const char* body;
    };
    const Case cases[] = {
        {"alone", "call.i make_array, 0\n call.i real_of, 1\n"},
        {"among", "push.e 1\n conv.i.v\n push.s \"k\"\n conv.s.v\n call.i make_array, 0\n call.i real_of, 3\n"},
        {"dropped", "call.i make_array, 0\n call.i real_of, 1\n popz.v\n push.e 1\n conv.i.v\n"},
        {"below", "push.s \"k\"\n conv.s.v\n call.i make_array, 0\n call.i real_of, 1\n add.v.v\n"},
    };
    std::string text = ".code constant\n    push.s \"k\"\n    conv.s.v\n    ret.v\n";
    for (const Case& c : cases)
        text += std::string(".code ") + c.name + "\n " + c.body + " ret.v\n";
    Builtin_Register("make_array", BuiltinMakeArray, 0);
    Builtin_Register("real_of", BuiltinRealOf, 1);
    ASSERT_TRUE(Load(text));
    RValue constant = Run("constant");
    RValueString* record = constant.pRefString;
    for (const DispatchMode& mode : kDispatchModes) {
        VM_SetDispatch(mode.dispatch);
        VM_SetFastPaths(mode.fast);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (mode.dispatch == VM_DISPATCH_GOTO ? " goto" : " switch") +
                         (mode.fast ? " fast" : " raw"));
            RValue first = Run(c.name);
            RValue_Release(&first);
            size_t errorsBefore = errors_.log().messages.size();
            int64_t blocks = MemoryManager_BlocksInUse();
            int32_t references = record->m_refCount;
            RValue result = Run(c.name);
            RValue_Release(&result);
            ASSERT_EQ(errors_.log().messages.size(), errorsBefore + 1);
            EXPECT_EQ(errors_.log().messages.back(), "real_of argument 1 incorrect type (2) expecting a Number (QVGR)");
            EXPECT_EQ(MemoryManager_BlocksInUse(), blocks);
            EXPECT_EQ(VM_StringHandleCount(), 0);
            EXPECT_EQ(record->m_refCount, references);
        }
    }
    RValue_Release(&constant);
}

// Runaway recursion is no runtime error: the code's name is shown in a box
// captioned "Stack overflow...", the frame ends the way it ends at the end of
// its code (its script calls unwound, each giving real 0), and the game goes on.
TEST_F(InterpreterTest, RunawayScriptRecursionShowsStackOverflowAndEndsTheFrame) {
    ASSERT_TRUE(
        Load(".code main\n call.i deep, 0\n call.i record, 1\n ret.v\n"
             ".script deep\n push.e 1\n conv.i.v\n call.i deep, 1\n ret.v\n"
             ".code after\n push.d 3\n conv.d.v\n ret.v\n"));
    for (const DispatchMode& mode : kDispatchModes) {
        VM_SetDispatch(mode.dispatch);
        VM_SetFastPaths(mode.fast);
        host.captioned.clear();
        int objects = GCTable_Count();
        RValue result = Run("main");
        EXPECT_TRUE(errors_.log().messages.empty());
        EXPECT_TRUE(errors_.log().exits.empty());
        EXPECT_EQ(errors_.log().endGames, 0);
        ASSERT_EQ(host.captioned.size(), 1u);
        EXPECT_EQ(host.captioned[0].first, "Stack overflow...");
        EXPECT_EQ(host.captioned[0].second, "deep");
        // Nothing after the overflow ran in the frame; its result is the real 0
        // of the innermost unwound call.
        EXPECT_TRUE(g_log.empty());
        EXPECT_EQ(result.Kind(), static_cast<uint32_t>(VALUE_REAL));
        EXPECT_EQ(TextOf(result), "0");
        EXPECT_EQ(GCTable_Count(), objects);
        EXPECT_EQ(g_VMState.currentFrame, nullptr);
        RValue_Release(&result);
        RValue after = Run("after");
        EXPECT_EQ(TextOf(after), "3");
    }
}

// With the object runtime a call's first local holds what the script was
// called for. A script that never uses its first local gets no locals object
// for the call at all; one that does finds the slot filled, an object value
// (call.i names no callee).
void BuiltinLocalsMade(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_InitReal(&result, g_VMState.currentFrame != nullptr && g_VMState.currentFrame->locals != nullptr ? 1 : 0);
}
void BuiltinKindOf(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_InitReal(&result, argc > 0 ? static_cast<double>(args[0].Kind()) : -1);
}

TEST_F(InterpreterTest, ObjectRuntimeFillsTheFirstLocalOnlyForScriptsThatUseIt) {
    Builtin_Register("locals_made", BuiltinLocalsMade, 0);
    Builtin_Register("kind_of", BuiltinKindOf, 1);
    ASSERT_TRUE(Load(R"(
.code callplain
    push.e 3
    conv.i.v
    call.i plain, 1
    ret.v
.code callfirst
    push.e 3
    conv.i.v
    call.i first, 1
    ret.v
.script plain
    call.i locals_made, 0
    push.v self.argument0
    add.v.v
    ret.v
.script first
.local arguments
    push.v local.arguments
    call.i kind_of, 1
    push.v self.argument0
    add.v.v
    ret.v
)"));
    VM_SetObjectRuntime(true);
    for (const DispatchMode& mode : kDispatchModes) {
        VM_SetDispatch(mode.dispatch);
        VM_SetFastPaths(mode.fast);
        SCOPED_TRACE(std::to_string(mode.dispatch) + (mode.fast ? " fast" : " handlers"));
        // 0 locals objects + 3; object kind 6 + 3.
        EXPECT_EQ(TextOf(Run("callplain")), "3");
        EXPECT_EQ(TextOf(Run("callfirst")), "9");
    }
    VM_SetObjectRuntime(false);
    EXPECT_TRUE(errors_.log().messages.empty());
}

TEST_F(InterpreterTest, RunawayNativeRecursionShowsStackOverflowOnce) {
    // main runs itself through a builtin, nesting native frames without end;
    // the call that would nest too deep does not run, and every frame above
    // it ends normally.
    ASSERT_TRUE(Load(".code main\n push.e 0\n conv.i.v\n call.i run_code, 1\n ret.v\n"));
    RValue result = Run("main");
    EXPECT_TRUE(errors_.log().messages.empty());
    EXPECT_TRUE(errors_.log().exits.empty());
    ASSERT_EQ(host.captioned.size(), 1u);
    EXPECT_EQ(host.captioned[0].first, "Stack overflow...");
    EXPECT_EQ(host.captioned[0].second, "main");
    EXPECT_EQ(TextOf(result), "0");
    EXPECT_EQ(g_VMState.nativeDepth, 0);
    EXPECT_EQ(g_VMState.currentFrame, nullptr);
    RValue_Release(&result);
}

// Every caller's arguments survive growths of the interpreter stack: each
// level reads argument0 again after its recursive call returns.
TEST_F(InterpreterTest, DeepRecursionKeepsEveryCallersArgumentsAcrossStackGrowth) {
    ASSERT_TRUE(Load(R"(
.code main
    push.v self.depth
    call.i sum, 1
    ret.v
.script sum
    push.v self.argument0
    push.e 0
    set.i.v le
    bf recurse
    push.d 0
    conv.d.v
    ret.v
recurse:
    push.v self.argument0
    push.e 1
    sub.i.v
    call.i sum, 1
    push.v self.argument0
    add.v.v
    ret.v
)"));
    for (const DispatchMode& c : kDispatchModes) {
        VM_SetDispatch(c.dispatch);
        VM_SetFastPaths(c.fast);
        // 3000 calls need far more than the first 16384-byte block: many growths.
        for (int depth : {10, 300, 3000}) {
            RValue_InitReal(&SelfSlot("depth"), depth);
            RValue result = Run("main");
            EXPECT_EQ(result.Kind(), static_cast<uint32_t>(VALUE_REAL)) << depth;
            EXPECT_EQ(result.val, depth * (depth + 1) / 2.0) << depth;
            RValue_Release(&result);
        }
    }
    EXPECT_TRUE(errors_.log().messages.empty());
    EXPECT_TRUE(host.captioned.empty());
}

// What code outside the loop sees of the running call level: the frame's
// code name and the argument array. A builtin called from a script, a
// variable read through its getter, and the message pump each see the level
// they run in, before and after script calls and returns.
std::string LevelText() {
    VMCallFrame* frame = g_VMState.currentFrame;
    std::string text = frame != nullptr && frame->codeName != nullptr ? frame->codeName : "?";
    text += ":" + std::to_string(VM_ArgCount);
    for (int i = 0; i < VM_ArgCount && VM_Args != nullptr; ++i)
        text += ":" + TextOf(VM_Args[i]);
    if (frame != nullptr && frame->codeRecord != nullptr && frame->code != frame->codeRecord->m_pVM->m_pBuffer)
        text += ":stale";
    return text;
}

TEST_F(InterpreterTest, CodeOutsideTheLoopSeesTheRunningCallLevel) {
    Builtin_Register(
        "level",
        [](RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_SetString(&result, LevelText().c_str()); },
        0);
    ASSERT_TRUE(Load(R"(
.code main
    call.i level, 0
    call.i record, 1
    push.e 7
    conv.i.v
    push.e 5
    conv.i.v
    call.i a, 2
    call.i record, 1
    call.i level, 0
    call.i record, 1
    push.v self.argument_count
    call.i record, 1
    push.v self.argument0
    ret.v
.script a
    call.i level, 0
    call.i record, 1
    push.v self.argument1
    push.e 1
    add.i.v
    call.i b, 1
    call.i record, 1
    call.i level, 0
    call.i record, 1
    push.v self.argument_count
    ret.v
.script b
    call.i level, 0
    call.i record, 1
    call.i spin, 0
    popz.v
    push.v self.argument0
    ret.v
.script spin
.local i
    push.e 0
    conv.i.v
    pop.v.v local.i
loop:
    push.v local.i
    push.i 3000
    set.i.v lt
    bf done
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b loop
done:
    push.v local.i
    ret.v
)"));
    static std::vector<std::string> pumped;
    VMHooks hooks = VM_GetHooks();
    hooks.pumpMessages = [] { pumped.push_back(LevelText()); };
    VM_SetHooks(hooks);
    RValue m = Str("m");
    for (const auto& mode : kDispatchModes) {
        VM_SetDispatch(mode.dispatch);
        VM_SetFastPaths(mode.fast);
        g_log.clear();
        pumped.clear();
        g_VMState.branchCounter = 1000;
        RValue result = Run("main", {m});
        EXPECT_EQ(TextOf(result), "m");
        std::string joined;
        for (size_t i = 0; i < g_log.size(); ++i)
            joined += (i > 0 ? "|" : "") + g_log[i];
        EXPECT_EQ(joined, "main:1:m|a:2:5:7|b:1:8|8|a:2:5:7|2|main:1:m|1");
        // The 4096th branch is met inside spin.
        EXPECT_EQ(pumped, std::vector<std::string>{"spin:0"});
        RValue_Release(&result);
    }
    RValue_Release(&m);
    EXPECT_TRUE(errors_.log().messages.empty());
}

// The call records code outside the loop walks (as the debugger's call stack
// does) are whole while it runs: each names its caller's code, the position
// the call returns to, the caller's self, other, arguments and locals, and
// the record below it. Script calls made inside the loop write less and
// complete their records before anything outside it runs.
std::string g_stackText;

std::string StackText() {
    VMCallFrame* frame = g_VMState.currentFrame;
    std::string text = std::to_string(frame->callDepth) + ":" + std::to_string(VM_ArgCount);
    for (int i = 0; i < VM_ArgCount && VM_Args != nullptr; ++i)
        text += ":" + TextOf(VM_Args[i]);
    if (frame->callRecord != frame->stackLimit) text += ":limit?";
    if (frame->callDepth > 0 && (frame->localsSupplied || frame->localsCount != 1)) text += ":locals?";
    const uint8_t* high = frame->stack + frame->stackSize;
    const uint8_t* at = frame->callRecord;
    for (int32_t depth = 0; depth < frame->callDepth; ++depth) {
        VMCallRecord record;
        std::memcpy(&record, at, sizeof record);
        text += std::string("|") + (record.codeRecord != nullptr ? record.codeRecord->m_pName : "?") + "@" +
                std::to_string(record.position) + ":" + std::to_string(record.argCount);
        const auto* args = reinterpret_cast<const RValue*>(high - record.argsFromEnd);
        for (int32_t i = 0; i < record.argCount && record.argsFromEnd >= 0; ++i)
            text += ":" + TextOf(args[i]);
        if (record.locals != nullptr) text += ":x" + TextOf(record.locals->m_slots[0]);
        text += ":" + std::to_string(record.localsCount) + (record.localsSupplied != 0 ? "s" : "");
        if (record.self != frame->self || record.other != frame->other || record.tryHandlers != nullptr ||
            record.argShift != 0)
            text += ":?";
        if (record.callRecordFromEnd < 0) break;
        at = high - record.callRecordFromEnd;
    }
    return text;
}

TEST_F(InterpreterTest, CallRecordsAreWholeWhenCodeOutsideTheLoopRuns) {
    Builtin_Register(
        "stack",
        [](RValue& result, CInstance*, CInstance*, int, RValue*) {
            g_stackText += (g_stackText.empty() ? "" : " ") + StackText();
            RValue_InitReal(&result, 0);
        },
        0);
    ASSERT_TRUE(Load(R"(
.code main
    push.e 3
    conv.i.v
    call.i down, 1
    call.i stack, 0
    popz.v
    ret.v
.script down
.local x
    push.v self.argument0
    pop.v.v local.x
    push.v self.argument0
    push.e 0
    set.i.v le
    bf recurse
    call.i stack, 0
    popz.v
    push.e 0
    conv.i.v
    ret.v
recurse:
    push.v self.argument0
    push.e 1
    sub.i.v
    call.i down, 1
    push.v local.x
    add.v.v
    ret.v
)"));
    RValue m = Str("m");
    for (const auto& mode : kDispatchModes) {
        VM_SetDispatch(mode.dispatch);
        VM_SetFastPaths(mode.fast);
        g_stackText.clear();
        RValue result = Run("main", {m});
        EXPECT_EQ(TextOf(result), "6");
        // down returns to 84 in down and to 16 in main; main has no locals
        // object, and the game's locals count (1 here).
        EXPECT_EQ(g_stackText,
                  "4:1:0|down@84:1:1:x1:1|down@84:1:2:x2:1|down@84:1:3:x3:1|main@16:1:m:1 "
                  "0:1:m");
        RValue_Release(&result);
    }
    RValue_Release(&m);
    EXPECT_TRUE(errors_.log().messages.empty());
}

// After a fatal runtime error whose path returns (the game ends instead of
// the process), nothing more of the failing code runs: not the rest of the
// frame, not its callers' scripts, not the frames around it.
TEST_F(InterpreterTest, NothingOfTheFailingCodeRunsAfterAFatalError) {
    Builtin_Register(
        "raise",
        [](RValue& result, CInstance*, CInstance*, int, RValue*) {
            VM_Error("Some fatal error");
            RValue_InitReal(&result, 0);
        },
        -1);
    ASSERT_TRUE(Load(R"(
.code main
    push.e 1
    conv.i.v
    push.e 1
    conv.i.v
    call.i run_code, 2
    popz.v
    push.s "outer frame went on"
    conv.s.v
    call.i record, 1
    ret.v
.code inner
    call.i fails, 0
    popz.v
    push.s "caller went on"
    conv.s.v
    call.i record, 1
    ret.v
.script fails
    push.v self.argument0
    call.i raise, 1
    popz.v
    push.s "failing script went on"
    conv.s.v
    call.i record, 1
    ret.v
)"));
    for (bool chained : {true, false}) {
        g_log.clear();
        errors_.log() = valuetest::ErrorLog();
        errors_.log().chained = chained;
        RValue result = Run("main");
        ASSERT_EQ(errors_.log().messages.size(), 1u);
        EXPECT_EQ(errors_.log().messages[0], "Some fatal error");
        EXPECT_EQ(errors_.log().endGames, chained ? 1 : 0);
        EXPECT_EQ(errors_.log().exits, chained ? std::vector<int>{} : std::vector<int>{1});
        EXPECT_TRUE(g_log.empty()) << g_log[0];
        EXPECT_EQ(g_VMState.currentFrame, nullptr);
        EXPECT_EQ(g_VMState.nativeDepth, 0);
        RValue_Release(&result);
    }
}

// Code run without arguments inside a frame that has them (a builtin that
// runs an event, say) sees none, and leaves the outer frame its own: its
// arguments, the scope chain, the current frame and the spare stack blocks.
// With flag 1 its self heads the scope chain while it runs, and only then.
TEST_F(InterpreterTest, CodeWithoutArgumentsNestedInAFrameWithThemLeavesItsState) {
    ASSERT_TRUE(Load(R"(
.code main
    push.e 1
    conv.i.v
    call.i run_code, 1
    popz.v
    push.v self.argument_count
    push.v self.argument1
    push.v self.argument0
    call.i record, 3
    popz.v
.code inner
    push.v self.argument_count
    call.i record, 1
    popz.v
    push.d 2.5
    conv.d.v
    ret.v
)"));
    for (const DispatchMode& mode : kDispatchModes) {
        VM_SetDispatch(mode.dispatch);
        VM_SetFastPaths(mode.fast);
        g_log.clear();
        QVObjectBase* head = g_VMState.scopeChainHead;
        RValue result = Run("main", {Real(7), Real(8)});
        EXPECT_EQ(g_log, (std::vector<std::string>{"0", "7,8,2"}));
        EXPECT_EQ(g_VMState.scopeChainHead, head);
        EXPECT_EQ(g_VMState.currentFrame, nullptr);
        EXPECT_EQ(g_VMState.nativeDepth, 0);
        RValue_Release(&result);

        // Straight in, as event code runs.
        QVObjectBase* outerScope = Instance_Object(other_.get());
        g_VMState.scopeChainHead = outerScope;
        RValue* args = VM_Args;
        const int argc = VM_ArgCount;
        for (int flags : {0, 1}) {
            RValue value;
            RValue_InitUndefined(&value);
            Instance_Object(self_.get())->m_pScopeNext = nullptr;
            VM_ExecutePlain(program_->Code("inner"), self_.get(), other_.get(), &value, flags);
            EXPECT_EQ(TextOf(value), "2.5");
            EXPECT_EQ(g_VMState.scopeChainHead, outerScope);
            EXPECT_EQ(Instance_Object(self_.get())->m_pScopeNext, flags == 1 ? outerScope : nullptr);
            EXPECT_EQ(VM_Args, args);
            EXPECT_EQ(VM_ArgCount, argc);
            EXPECT_EQ(g_VMState.currentFrame, nullptr);
        }
        g_VMState.scopeChainHead = head;
        Instance_Object(self_.get())->m_pScopeNext = nullptr;
    }
    VM_SetDispatch(VM_DISPATCH_GOTO);
    VM_SetFastPaths(true);
}

TEST_F(InterpreterTest, ScriptCallWithoutArgumentsLeavesItsResultBelowTheCallersTop) {
    // The call's result is one 16-byte slot right under the 4-byte slot pushed before it.
    ASSERT_TRUE(
        Load(".code main\n push.i 7\n call.i value, 0\n pop.e.v 1 0\n popz.i\n ret.v\n"
             ".script value\n push.d 2.5\n conv.d.v\n ret.v\n"));
    RValue result = Run("main");
    EXPECT_EQ(TextOf(result), "2.5");
}

TEST_F(InterpreterTest, ACallFindsItsScriptPreparedAnewAfterItRan) {
    // The caller's translation outlives the script's first code record; the
    // second run must call the new one (ASan sees a use of the old).
    ASSERT_TRUE(
        Load(".code main\n call.i value, 0\n ret.v\n"
             ".script value\n push.d 2.5\n conv.d.v\n ret.v\n"));
    for (int run = 0; run < 3; ++run) {
        EXPECT_EQ(TextOf(Run("main")), "2.5") << run;
        ASSERT_TRUE(Script_Prepare());
    }
}

// The frame profiler gets a marker around each builtin call (category 0, the
// builtin's index) and each script call (category 1, the script's code index),
// properly nested, and only while it is on.
std::vector<std::string> g_markers;
bool g_profilerOn = false;

TEST_F(InterpreterTest, ProfilerMarksBuiltinAndScriptCalls) {
    ASSERT_TRUE(
        Load(".code main\n push.e 2\n conv.i.v\n call.i twice, 1\n call.i record, 1\n ret.v\n"
             ".script twice\n push.v self.argument0\n push.v self.argument0\n call.i sum, 2\n ret.v\n"));
    VMHooks hooks = VM_GetHooks();
    hooks.profilerOn = [] { return g_profilerOn; };
    hooks.profilerBegin = [](int category, int id) {
        g_markers.push_back("begin " + std::to_string(category) + " " + std::to_string(id));
    };
    hooks.profilerEnd = [] { g_markers.push_back("end"); };
    VM_SetHooks(hooks);
    int32_t sum = -1, record = -1;
    ASSERT_TRUE(Builtin_Find("sum", &sum));
    ASSERT_TRUE(Builtin_Find("record", &record));
    int twice = program_->Code("twice")->m_index;
    for (bool on : {false, true}) {
        g_profilerOn = on;
        g_markers.clear();
        RValue result = Run("main");
        RValue_Release(&result);
        std::vector<std::string> expected;
        if (on)
            expected = {"begin 1 " + std::to_string(twice),
                        "begin 0 " + std::to_string(sum),
                        "end",
                        "end",
                        "begin 0 " + std::to_string(record),
                        "end"};
        EXPECT_EQ(g_markers, expected);
    }
    EXPECT_EQ(g_log, (std::vector<std::string>{"4", "4"}));
    g_profilerOn = false;
}

TEST_F(InterpreterTest, TraceWritesEveryRunAndScriptCall) {
    ASSERT_TRUE(Load(".code main\n call.i helper, 0\n ret.v\n.script helper\n exit.i\n"));
    std::string path = std::string(RUNNER_BINARY_DIR) + "/interpreter_trace.log";
    std::remove(path.c_str());
    ConsoleOptions saved = Console_Options();
    Console_Options().headless = true;
    Console_Options().debugOutput = true;
    Console_Options().debugOutputFile = path;
    g_VMState.traceCalls = 1;
    Run("main");
    g_VMState.traceCalls = 0;
    Console_Options() = saved;
    EXPECT_EQ(ReadFile(path), "script = main\nscript call = helper\n");
    std::remove(path.c_str());
}

// ---- Branches, breaks and the debugging loop ----

int g_pumps = 0;

TEST_F(InterpreterTest, BranchesPumpTheMessagesEvery4096) {
    ASSERT_TRUE(Load(R"(
.code main
.local i
    push.e 0
    conv.i.v
    pop.v.v local.i
loop:
    push.v local.i
    push.i 2048
    set.i.v lt
    bf done
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b loop
done:
)"));
    VMHooks hooks = VM_GetHooks();
    hooks.pumpMessages = [] { ++g_pumps; };
    VM_SetHooks(hooks);
    for (const auto& mode : kDispatchModes) {
        VM_SetDispatch(mode.dispatch);
        VM_SetFastPaths(mode.fast);
        g_pumps = 0;
        g_VMState.branchCounter = 0;
        Run("main");
        // 2048 passes of bf and b, and the last bf.
        EXPECT_EQ(g_VMState.branchCounter, 4097u);
        EXPECT_EQ(g_pumps, 1);
    }
}

// A pump that ends the running frame (the game closing) stops an endless
// loop at that branch, however the loop runs.
TEST_F(InterpreterTest, PumpThatEndsTheFrameStopsTheLoop) {
    ASSERT_TRUE(Load(R"(
.code main
.local i
    push.e 0
    conv.i.v
    pop.v.v local.i
loop:
    push.v local.i
    push.i 100000
    set.i.v lt
    bf done
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b loop
done:
)"));
    VMHooks hooks = VM_GetHooks();
    hooks.pumpMessages = [] {
        ++g_pumps;
        VM_EndFrame(g_VMState.currentFrame);
    };
    VM_SetHooks(hooks);
    for (const auto& mode : kDispatchModes) {
        VM_SetDispatch(mode.dispatch);
        VM_SetFastPaths(mode.fast);
        g_pumps = 0;
        g_VMState.branchCounter = 0;
        Run("main");
        EXPECT_EQ(g_VMState.branchCounter, 4096u);
        EXPECT_EQ(g_pumps, 1);
    }
}

struct Breakpoint {
    uint8_t* at = nullptr;
    uint32_t saved = 0;
    int armed = 0;
    int disarmed = 0;
    int waits = 0;
    bool attached = false;
};
Breakpoint g_break;

void InstallBreakpointHooks() {
    VMHooks hooks = VM_GetHooks();
    hooks.armBreakpoints = [] {
        ++g_break.armed;
        uint32_t word = VM_BREAK_WORD;
        std::memcpy(g_break.at, &word, 4);
    };
    hooks.disarmBreakpoints = [] {
        ++g_break.disarmed;
        std::memcpy(g_break.at, &g_break.saved, 4);
    };
    hooks.debuggerAttached = [] { return g_break.attached; };
    hooks.debugWaitWhilePaused = [] { ++g_break.waits; };
    VM_SetHooks(hooks);
}

TEST_F(InterpreterTest, BreakpointRunsTheInstructionItCovers) {
    ASSERT_TRUE(Load(".code main\n push.d 7\n conv.d.v\n ret.v\n"));
    CCode* code = program_->Code("main");
    g_break = Breakpoint();
    g_break.at = const_cast<uint8_t*>(code->m_pVM->m_pBuffer);
    std::memcpy(&g_break.saved, g_break.at, 4);
    InstallBreakpointHooks();
    for (bool attached : {false, true}) {
        g_break.attached = attached;
        uint32_t word = VM_BREAK_WORD;
        std::memcpy(g_break.at, &word, 4);
        RValue result = Run("main");
        EXPECT_EQ(TextOf(result), "7");
    }
    EXPECT_EQ(g_break.disarmed, 2);
    EXPECT_EQ(g_break.armed, 2);
    EXPECT_EQ(g_break.waits, 1);
    std::memcpy(g_break.at, &g_break.saved, 4);
}

// The first word of the code whose top byte is `top`.
uint8_t* FindWord(CCode* code, uint32_t top) {
    auto* words = const_cast<uint8_t*>(code->m_pVM->m_pBuffer);
    for (int32_t at = 0; at + 4 <= code->m_pVM->m_size; at += 4) {
        uint32_t word = 0;
        std::memcpy(&word, words + at, 4);
        if ((word >> 24) == top) return words + at;
    }
    return nullptr;
}

const char* const kCountToThree = R"(
.code main
.local i
    push.e 0
    conv.i.v
    pop.v.v local.i
loop:
    push.v local.i
    push.e 3
    set.i.v lt
    bf done
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b loop
done:
    push.v local.i
    ret.v
)";

int g_suspends = 0;

// The compare of the loop runs inside one translated step; a breakpoint armed
// on it after the code was first run is still met at every pass.
TEST_F(InterpreterTest, BreakpointInsideATranslatedIdiomIsMet) {
    ASSERT_TRUE(Load(kCountToThree));
    CCode* code = program_->Code("main");
    uint8_t* set = FindWord(code, 0x15);
    ASSERT_NE(set, nullptr);
    VMHooks hooks = VM_GetHooks();
    hooks.profilerSuspend = [] { ++g_suspends; };
    VM_SetHooks(hooks);
    for (const auto& mode : kDispatchModes) {
        VM_SetDispatch(mode.dispatch);
        VM_SetFastPaths(mode.fast);
        g_suspends = 0;
        EXPECT_EQ(TextOf(Run("main")), "3");
        EXPECT_EQ(g_suspends, 0);
        VM_AddBreakpoint(set);
        VM_ArmBreakpoints();
        EXPECT_EQ(TextOf(Run("main")), "3");
        // i = 0, 1, 2 and 3 are compared.
        EXPECT_EQ(g_suspends, 4);
        VM_DisarmBreakpoints();
        VM_ClearBreakpoints();
        g_suspends = 0;
        EXPECT_EQ(TextOf(Run("main")), "3");
        EXPECT_EQ(g_suspends, 0);
    }
}

// Code rewritten in place after it ran: the next run follows the new words,
// whether the rewritten word begins a translated step or lies inside one.
TEST_F(InterpreterTest, CodeRewrittenAfterItRanRunsAsRewritten) {
    ASSERT_TRUE(Load(kCountToThree));
    CCode* code = program_->Code("main");
    // The limit (push.e 3) lies inside the compare idiom; the first
    // instruction (push.e 0) begins a step of its own.
    uint8_t* limit = const_cast<uint8_t*>(code->m_pVM->m_pBuffer) + 24;
    uint8_t* start = const_cast<uint8_t*>(code->m_pVM->m_pBuffer);
    uint32_t word = 0;
    std::memcpy(&word, limit, 4);
    ASSERT_EQ(word, VM_MakeWord(0xc0, VMTYPE_NONE, 0, 3));
    EXPECT_EQ(TextOf(Run("main")), "3");
    word = VM_MakeWord(0xc0, VMTYPE_NONE, 0, 7);
    std::memcpy(limit, &word, 4);
    VM_CodeChanged();
    EXPECT_EQ(TextOf(Run("main")), "7");
    word = VM_MakeWord(0xc0, VMTYPE_NONE, 0, 9);
    std::memcpy(start, &word, 4);
    EXPECT_EQ(TextOf(Run("main")), "9");
}

// The loop's head word, and the word that replaces it on the third call of
// rewrite_loop.
uint8_t* g_loopHead = nullptr;
uint32_t g_loopHeadWord = 0;
int g_rewriteCalls = 0;

void BuiltinRewriteLoop(RValue& result, CInstance*, CInstance*, int, RValue*) {
    if (++g_rewriteCalls == 3) std::memcpy(g_loopHead, &g_loopHeadWord, 4);
    RValue_InitReal(&result, 0);
}

// A loop's step runs the loop's test in the same translated step; code
// rewritten at the test while the loop runs is still met there. The third
// pass turns the test into a jump to the end: i = 3 is returned, after
// 2 * 3 counted branches of the passes and the jump.
TEST_F(InterpreterTest, LoopTestRewrittenWhileTheLoopRunsIsMet) {
    Builtin_Register("rewrite_loop", BuiltinRewriteLoop, 0);
    const char* const text = R"(
.code main
.local i
    push.e 0
    conv.i.v
    pop.v.v local.i
loop:
    push.v local.i
    push.e 100
    set.i.v lt
    bf done
    call.i rewrite_loop, 0
    popz.v
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b loop
done:
    push.v local.i
    ret.v
)";
    for (const auto& mode : kDispatchModes) {
        ASSERT_TRUE(Load(text));
        CCode* code = program_->Code("main");
        auto* words = const_cast<uint8_t*>(code->m_pVM->m_pBuffer);
        uint8_t* ret = FindWord(code, 0x9c);
        ASSERT_NE(ret, nullptr);
        // The loop's head follows the three words of i = 0; done is the
        // push.v before ret.v.
        g_loopHead = words + 16;
        g_loopHeadWord = VM_MakeBranchWord(0xb6, static_cast<int32_t>((ret - 8 - g_loopHead) / 4));
        g_rewriteCalls = 0;
        VM_SetDispatch(mode.dispatch);
        VM_SetFastPaths(mode.fast);
        g_VMState.branchCounter = 0;
        EXPECT_EQ(TextOf(Run("main")), "3");
        EXPECT_EQ(g_rewriteCalls, 3);
        EXPECT_EQ(g_VMState.branchCounter, 7u);
    }
}

uint8_t* g_dropWord = nullptr;

// Returns 42 and turns the popz.v that would drop it into ret.v.
void BuiltinRewriteDrop(RValue& result, CInstance*, CInstance*, int, RValue*) {
    uint32_t word = 0;
    std::memcpy(&word, g_dropWord, 4);
    word = (word & 0x00ffffffu) | 0x9c000000u;
    std::memcpy(g_dropWord, &word, 4);
    RValue_InitReal(&result, 42);
}

// A builtin's result that the next word throws away is not kept; the word
// rewritten by the builtin itself is met as it then is.
TEST_F(InterpreterTest, ResultDroppedAfterABuiltinIsMetAsRewritten) {
    Builtin_Register("rewrite_drop", BuiltinRewriteDrop, 0);
    for (const auto& mode : kDispatchModes) {
        ASSERT_TRUE(Load(".code main\n call.i rewrite_drop, 0\n popz.v\n push.e 7\n conv.i.v\n ret.v\n"));
        g_dropWord = FindWord(program_->Code("main"), 0x9e);
        ASSERT_NE(g_dropWord, nullptr);
        VM_SetDispatch(mode.dispatch);
        VM_SetFastPaths(mode.fast);
        EXPECT_EQ(TextOf(Run("main")), "42");
    }
}

TEST_F(InterpreterTest, BreakWordWithoutADebuggerIsSteppedOver) {
    ASSERT_TRUE(Load(".code main\n break\n push.d 3\n conv.d.v\n ret.v\n"));
    EXPECT_EQ(TextOf(Run("main")), "3");
}

TEST_F(InterpreterTest, StepRequestBreaksBeforeTheNextInstruction) {
    ASSERT_TRUE(Load(".code main\n push.d 7\n conv.d.v\n ret.v\n"));
    CCode* code = program_->Code("main");
    g_break = Breakpoint();
    g_break.at = const_cast<uint8_t*>(code->m_pVM->m_pBuffer);
    std::memcpy(&g_break.saved, g_break.at, 4);
    g_break.attached = true;
    InstallBreakpointHooks();
    g_VMState.stepRequest = 1;
    RValue result = Run("main");
    EXPECT_EQ(TextOf(result), "7");
    EXPECT_EQ(g_VMState.stepRequest, 0);
    EXPECT_EQ(g_break.waits, 1);
    std::memcpy(g_break.at, &g_break.saved, 4);
}

// ---- Extension functions and function values ----

int g_extensionId = -1;

TEST_F(InterpreterTest, ExtensionCallGoesToItsFunction) {
    ASSERT_TRUE(Load(".code main\n push.e 5\n conv.i.v\n push.e 4\n conv.i.v\n call.i #500000, 2\n ret.v\n"));
    VMHooks hooks = VM_GetHooks();
    hooks.extensionCall = [](int id, int argc, RValue* args, RValue* result) {
        g_extensionId = id;
        RValue_InitReal(result, argc == 2 ? args[0].val * 10 + args[1].val : -1);
    };
    VM_SetHooks(hooks);
    EXPECT_EQ(TextOf(Run("main")), "45");
    EXPECT_EQ(g_extensionId, 0);
}

QVObjectBase* g_function = nullptr;
QVObjectBase* g_this = nullptr;

void BuiltinFunctionValue(RValue& result, CInstance*, CInstance*, int, RValue*) {
    result.v64 = 0;
    result.pObj = g_function;
    result.flags = 0;
    result.kind = VALUE_OBJECT;
}

void BuiltinThisValue(RValue& result, CInstance*, CInstance*, int, RValue*) {
    result.v64 = 0;
    result.pObj = g_this;
    result.flags = 0;
    result.kind = VALUE_OBJECT;
}

CInstance* g_calledWith = nullptr;
void NativeDouble(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    g_calledWith = self;
    RValue_InitReal(&result, argc > 0 ? args[0].val * 2 : -1);
}

TEST_F(InterpreterTest, CallingAFunctionValue) {
    Builtin_Register("function_value", BuiltinFunctionValue, 0);
    Builtin_Register("this_value", BuiltinThisValue, 0);
    ASSERT_TRUE(Load(R"(
.code native
    push.e 21
    conv.i.v
    call.i this_value, 0
    call.i function_value, 0
    call.v 1
    ret.v
.code script
    push.e 41
    conv.i.v
    call.i this_value, 0
    call.i function_value, 0
    call.v 1
    ret.v
.code notafunction
    call.i this_value, 0
    push.e 1
    conv.i.v
    call.v 0
.script plusone
    push.v self.argument0
    push.e 1
    add.i.v
    ret.v
)"));
    g_this = QVObjectBase_New(0);
    g_function = QVObjectBase_New(0);
    TRoutine routine = NativeDouble;
    void* pointer = nullptr;
    std::memcpy(&pointer, &routine, sizeof pointer);
    JS_SetInternalPointer(g_function, JSI_CALL_CPP, pointer);
    EXPECT_EQ(TextOf(Run("native")), "42");
    EXPECT_EQ(g_calledWith, Object_Instance(g_this));

    QVObjectBase_Free(g_function);
    g_function = QVObjectBase_New(0);
    JS_SetInternalPointer(g_function, JSI_CALL_SCRIPT, Script_Data(0));
    EXPECT_EQ(TextOf(Run("script")), "42");

    Run("notafunction");
    ASSERT_EQ(errors_.log().messages.size(), 1u);
    EXPECT_EQ(errors_.log().messages[0], "Invalid callv target #2");
}

// ---- Variables the data files cannot reach ----

void BuiltinObjectWithX(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_InitReal(&result, 0);
    result.pObj = g_this;
    result.kind = VALUE_OBJECT;
}

TEST_F(InterpreterTest, PropertyOfAnObjectValue) {
    Builtin_Register("object_value", BuiltinObjectWithX, 0);
    ASSERT_TRUE(Load(R"(
.instance x
.code write
    push.e 12
    conv.i.v
    call.i object_value, 0
    pop.v.v -9.x
.code read
    call.i object_value, 0
    push.v -9.x
    ret.v
)"));
    g_this = QVObjectBase_New(0);
    Run("write");
    EXPECT_TRUE(errors_.log().messages.empty());
    EXPECT_EQ(TextOf(Run("read")), "12");
    ASSERT_NE(g_this->m_pVariables->Find("x"), nullptr);
    EXPECT_EQ(g_this->m_pVariables->Find("x")->m_value.flags, 7u);
}

void BuiltinConfigurable(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_InitReal(&result, 3);
    result.flags = RVFLAG_ENUMERABLE | RVFLAG_CONFIGURABLE | RVFLAG_WRITABLE;
}

TEST_F(InterpreterTest, NonConfigurableStoreClearsTheFlag) {
    Builtin_Register("configurable", BuiltinConfigurable, 0);
    ASSERT_TRUE(
        Load(".instance hp mp\n.code main\n call.i configurable, 0\n pop.i.v self.hp noconfig\n"
             " call.i configurable, 0\n pop.i.v self.mp\n"));
    Run("main");
    EXPECT_EQ(SelfSlot("hp").flags, RVFLAG_ENUMERABLE | RVFLAG_WRITABLE);
    EXPECT_EQ(SelfSlot("mp").flags, RVFLAG_ENUMERABLE | RVFLAG_CONFIGURABLE | RVFLAG_WRITABLE);
}

TEST_F(InterpreterTest, ArgumentScopeWithoutEnclosingCallIsAnError) {
    ASSERT_TRUE(Load(".code main\n push.e 1\n conv.i.v\n pop.v.v -13.#257\n"));
    Run("main");
    ASSERT_EQ(errors_.log().messages.size(), 1u);
    EXPECT_EQ(errors_.log().messages[0], "Unable to find any instance for argument scope '1 / 1'");
}

TEST_F(InterpreterTest, DeleteOfALocalPushesWhetherItWasUndefined) {
    ASSERT_TRUE(Load(".code main\n.local a\n pop.v.8 local.a\n ret.v\n"));
    RValue result = Run("main");
    EXPECT_EQ(result.Kind(), static_cast<uint32_t>(VALUE_BOOL));
    EXPECT_EQ(result.val, 0.0);
}

// ---- Outside input ----

TEST_F(InterpreterTest, ForgedStringHandlesAreRefusedNotFollowed) {
    ASSERT_TRUE(Load(".code drop\n push.i 12345\n popz.s\n.code convert\n push.i 77\n conv.s.v\n ret.v\n"));
    // An integer taken for a string handle never runs: the code is refused.
    Run("drop");
    Run("convert");
    ASSERT_EQ(errors_.log().messages.size(), 2u);
    EXPECT_EQ(errors_.log().messages[0],
              "Bytecode of drop refused: instruction at 0x00000008 pops a .s slot where the stack holds a .i slot");
    EXPECT_EQ(errors_.log().messages[1],
              "Bytecode of convert refused: instruction at 0x00000008 pops a .s slot where the stack holds a .i slot");
}

TEST_F(InterpreterTest, CodeRecordCheckNamesTheCode) {
    ASSERT_TRUE(Load(".code good\n push.s \"a\"\n call.i sum, 0\n.code bad\n push.s #5\n"));
    char error[256];
    EXPECT_TRUE(VM_CheckCodeRecord(program_->Code("good"), -1, -1, -1, error, sizeof error));
    EXPECT_FALSE(VM_CheckCodeRecord(program_->Code("bad"), -1, -1, -1, error, sizeof error));
    EXPECT_STREQ(error, "Bytecode of bad refused: string 5 at 0x00000000 is outside the string table (1 entries)");
}

TEST_F(InterpreterTest, BranchOutsideUncheckedCodeEndsTheCode) {
    // Never run unchecked code; if it runs, a jump outside still stays inside the blob.
    ASSERT_TRUE(Load(".code main\n b -100\n.code past\n .word 0xc0000000\n"));
    Run("main");
    Run("past");
    ASSERT_EQ(errors_.log().messages.size(), 2u);
    EXPECT_EQ(errors_.log().messages[0],
              "Bytecode of main refused: branch at 0x00000000 leads to -400, outside the code");
    EXPECT_EQ(errors_.log().messages[1],
              "Bytecode of past refused: instruction at 0x00000000 runs past the end of the code");
}

// Code whose length ends inside a word: the cut word is an error, never read
// past the end (the bytes live in a vector of exactly that size).
TEST_F(InterpreterTest, WordCutByTheEndOfTheCodeIsAnError) {
    std::vector<uint8_t> bytes = {0x01, 0x00, 0x0f, 0xc0, 0x00, 0x00};
    CCode code(-1, false);
    code.m_pVM = new VMBuffer();
    code.m_pVM->m_size = static_cast<int32_t>(bytes.size());
    code.m_pVM->m_pBuffer = bytes.data();
    code.m_pName = "cut";
    for (const auto& mode : kDispatchModes) {
        VM_SetDispatch(mode.dispatch);
        VM_SetFastPaths(mode.fast);
        size_t before = errors_.log().messages.size();
        RValue result;
        RValue_InitUndefined(&result);
        VM_Execute(&code, self_.get(), other_.get(), &result, nullptr, 0, nullptr, 0, nullptr);
        RValue_Release(&result);
        ASSERT_EQ(errors_.log().messages.size(), before + 1);
        EXPECT_EQ(errors_.log().messages.back(),
                  "Bytecode of cut refused: code length 6 is not a whole number of words");
    }
}

TEST_F(InterpreterTest, EngineListingNamesVariablesBuiltinsAndStrings) {
    ASSERT_TRUE(Load(".instance hp\n.code main\n push.v self.hp\n call.i sum, 1\n push.s \"hi\"\n"));
    struct Capture : tagIConsole {
        void Output(const char* format, ...) override RUNNER_PRINTF(2, 3) {
            char buffer[512];
            va_list args;
            va_start(args, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
            std::vsnprintf(buffer, sizeof buffer, format, args);
#pragma GCC diagnostic pop
            va_end(args);
            text += buffer;
        }
        std::string text;
    } console;
    CCode* code = program_->Code("main");
    VM_ListCode(&console, code->m_pVM->m_pBuffer, code->m_pVM->m_size, "main", VM_EngineListNames());
    EXPECT_EQ(console.text,
              "00000000 : ffff05c0a08601a0         push.v    $hp$\n"
              "00000008 : 010002d900000000         call.i    sum\n"
              "00000010 : 000006c000000000         push.s    \"hi\"\n");
}

}  // namespace

static void TryHookStub(RValue&, CInstance*, CInstance*, int, RValue*) {}

// The try hook's id is remembered between runs: code proven before the hook
// existed, or before it moved to another id, is proven again by the new one.
TEST_F(InterpreterTest, CodeIsProvenAgainWhenTheTryHookChanges) {
    ASSERT_TRUE(Load(".code main\n push.e 1\n popz.i\n"));
    VMBuffer* vm = program_->Code("main")->m_pVM;
    char error[256];
    const VMCodeShapes* shapes = VM_CodeShapes(vm, "main", error, sizeof error);
    ASSERT_NE(shapes, nullptr) << error;
    EXPECT_EQ(shapes->tryHook, -1);

    Builtin_Register("@@try_hook@@", TryHookStub, 2, true);
    int32_t first = -1;
    ASSERT_TRUE(Builtin_Find("@@try_hook@@", &first));
    shapes = VM_CodeShapes(vm, "main", error, sizeof error);
    ASSERT_NE(shapes, nullptr) << error;
    EXPECT_EQ(shapes->tryHook, first);

    // A new table with one more entry ahead of the hook.
    Builtin_FreeAll();
    Builtin_Register("sum", BuiltinSum, -1);
    Builtin_Register("record", BuiltinRecord, -1);
    Builtin_Register("@@try_hook@@", TryHookStub, 2, true);
    int32_t second = -1;
    ASSERT_TRUE(Builtin_Find("@@try_hook@@", &second));
    ASSERT_NE(second, first);
    shapes = VM_CodeShapes(vm, "main", error, sizeof error);
    ASSERT_NE(shapes, nullptr) << error;
    EXPECT_EQ(shapes->tryHook, second);
}
