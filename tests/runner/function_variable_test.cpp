/*
 * Tests the builtins that read and write variables by name, query and run scripts, and switch the
 * debug overlay. A small assembled program supplies the variable names and seven scripts; builtins
 * are mostly found by name in the table and called by index, and their effects are read back from
 * the result, the raw slots and the recorded reports. The tables and hooks involved are global, so
 * the fixture empties them, installs its own recorders and undoes this afterwards. The setup order
 * matters: builtins are registered before they are rebound, and the program is loaded before the
 * instance that needs its slot count. TearDown compares memory block counts, so each fixture test
 * is a leak test too.
 */
#include "runner/function_variable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "asm/asm_image.h"
#include "builtins/function_misc.h"
#include "core/memory_manager.h"
#include "runner/builtin_variables.h"
#include "runner/instance.h"
#include "script/builtin_registry.h"
#include "script/code.h"
#include "script/gc.h"
#include "script/interpreter.h"
#include "script/object_base.h"
#include "script/runner_hooks.h"
#include "script/script.h"
#include "script/variable.h"
#include "script/vm_error.h"

namespace {

// Keeps reports in order instead of showing them. The fixed LastErrorText lets a test tell a
// report built from the kept error from one that carries its own message.
class RecordingHost : public IScriptHost {
public:
    void Runner_ReportError(const char* text, bool fatal) override { reports.push_back({text, fatal}); }
    const char* LastErrorText() override { return "the kept error"; }
    struct Report {
        std::string text;
        bool fatal;
        // Lets a test compare the whole list of reports, so an extra report fails as surely as a
        // missing one.
        bool operator==(const Report&) const = default;
    };
    std::vector<Report> reports;
};

// A value the test owns.
struct Value {
    Value() { RValue_InitUndefined(&v); }
    explicit Value(double d) { RValue_InitReal(&v, d); }
    explicit Value(const char* text) { RValue_InitString(&v, text); }
    ~Value() { RValue_Release(&v); }
    // Goes through RValue_CopyNew so that a copied string gets its own reference and both
    // destructors can release. Vectors and argument lists of Value depend on this.
    Value(const Value& other) { RValue_CopyNew(&v, &other.v); }
    // Deleted because a plain member copy would drop the old value without a release and share the
    // new one without a reference; Set is the way to change a Value.
    Value& operator=(const Value&) = delete;
    void Set(double d) {
        RValue_Release(&v);
        RValue_InitReal(&v, d);
    }
    // A string without a buffer reads as empty, while any other kind gives a marker, so a test for
    // empty text still proves that the result is a string.
    std::string Text() const {
        if (v.Kind() != VALUE_STRING) return "<not a string>";
        return v.pRefString != nullptr && v.pRefString->m_pString != nullptr ? v.pRefString->m_pString : "";
    }
    RValue v;
};

// Scripts 0 and 1 answer their names; the others show what a call hands over.
const char kProgram[] = R"(
.instance slot_a slot_b nothing_here
.global g_a g_b g_c

.script scr_zero
    push.s "zero"
    conv.s.v
    ret.v

.script scr_one
    push.s "one"
    conv.s.v
    ret.v

.script scr_count
    push.v self.argument_count
    ret.v

.script scr_arg14
    push.v self.argument14
    ret.v

.script scr_arg15
    push.v self.argument15
    ret.v

.script scr_first
    push.v self.argument0
    ret.v

.script scr_fail
    push.v self.nothing_here
    ret.v
)";

class FunctionVariableTest : public ::testing::Test {
protected:
    void SetUp() override {
        // What earlier tests of this program may have left to the owners this
        // fixture empties, then the tables made on first use.
        VM_Shutdown();
        Code_FreeTable();
        Script_Free();
        Variable_FreeNames();
        Variable_FreeBuiltins();
        Builtin_FreeAll();
        // Frees what earlier tests left in the collector's table, walking the full capacity
        // because objects can sit at any index.
        for (int i = 0; i < GCTable_Capacity(); ++i)
            QVObjectBase_Free(GCTable_Get(i));
        // Makes and drops an instance and a global object so that whatever is allocated on first
        // use exists before the baseline is taken. Otherwise the first test to run would see those
        // blocks as a leak.
        delete new CInstance(0, 0, 0, -1, false);
        QVObjectBase* warm = QVObjectBase_Alloc(0, VALUE_UNSET);
        Variable_SetGlobalObject(warm);
        // The global object is detached before it is freed, so no global pointer is left to a dead
        // object.
        Variable_SetGlobalObject(nullptr);
        QVObjectBase_Free(warm);
        QVObjectBase_FreePool();
        // The baseline for TearDown. It comes after the warm-up and the emptied pool, and before
        // anything that belongs to this test.
        blocks_ = MemoryManager_BlocksInUse();

        // The hook lambdas capture nothing and reach the fixture through Current(), so this is set
        // before the hooks go in.
        Current() = this;
        ScriptHost_Install(&host_);
        VMErrorHooks errors;
        errors.reportError = [](const char* message, bool fatal) {
            Current()->host_.reports.push_back({message, fatal});
            return 0;
        };
        // Records the exit code instead of ending the process, which lets a test provoke a fatal
        // error and go on.
        errors.exitProcess = [](int code) { Current()->exits_.push_back(code); };
        savedErrors_ = VM_SetErrorHooks(errors);
        VM_Init();

        Builtin_FreeAll();
        Misc_RegisterFunctions();
        // Has to follow Misc_RegisterFunctions, because it swaps routines in entries that must
        // already be there.
        Misc_BindVariableFunctions();
        Resource_RegisterScriptFunctions();
        BuiltinVariable_Init();

        program_ = std::make_unique<AsmImage>();
        std::string error;
        ASSERT_TRUE(program_->Load(kProgram, &error)) << error;
        // The count is known only after the load and is set before the instance is made, so that
        // self_ has slots for slot_a, slot_b and nothing_here.
        Instance_SetVariableCount(program_->InstanceSlots());
        // At x 10 and y 20; a later test reads y back by name.
        self_ = new CInstance(10, 20, 100001, -1, false);
        VM_Args = nullptr;
        VM_ArgCount = 0;
    }

    void TearDown() override {
        // The instance and the program go first, while the VM and the tables they were built on
        // still exist.
        delete self_;
        self_ = nullptr;
        program_.reset();
        // Default hooks replace those a test may have installed, so no later test calls into this
        // one's lambdas.
        FunctionVariable_SetHooks(FunctionVariableHooks());
        Variable_SetRuntimeHooks(VariableRuntimeHooks());
        g_VMQuietErrors = 0;
        g_VMErrorOccurred = 0;
        Instance_SetVariableCount(-1);
        Variable_FreeBuiltins();
        Builtin_FreeAll();
        VM_Shutdown();
        VM_SetErrorHooks(savedErrors_);
        ScriptHost_Install(nullptr);
        VM_Args = nullptr;
        VM_ArgCount = 0;
        Current() = nullptr;
        for (int i = 0; i < GCTable_Capacity(); ++i)
            QVObjectBase_Free(GCTable_Get(i));
        QVObjectBase_FreePool();
        // Everything the test made has been freed by now, so a difference from the baseline is a
        // leak in the test or in the code it ran.
        EXPECT_EQ(MemoryManager_BlocksInUse(), blocks_) << "memory-manager blocks leaked";
    }

    // Returns a reference to one static pointer, so SetUp and TearDown can assign to it and the
    // hooks can read it.
    static FunctionVariableTest*& Current() {
        static FunctionVariableTest* current = nullptr;
        return current;
    }

    // Looks the name up on every call, because the tests empty and refill the table and an index
    // kept from before could be stale.
    static int Index(const char* name) {
        for (int i = 0; i < Builtin_Count(); ++i) {
            if (std::strcmp(Builtin_Entry(i)->name, name) == 0) return i;
        }
        ADD_FAILURE() << "no builtin " << name;
        return -1;
    }

    // Calls a builtin by index as compiled code does, with self as self.
    Value Call(const char* name, std::vector<Value> args) {
        // The call takes an array of pointers to values, unlike a routine called directly, which
        // takes the values in a row. The pointers stay good because args no longer grows, and args
        // releases its own copies on return.
        std::vector<RValue*> pointers;
        for (Value& arg : args)
            pointers.push_back(&arg.v);
        Value result;
        Builtin_CallByIndex(self_, self_, result.v, static_cast<int>(args.size()), Index(name),
                            pointers.empty() ? nullptr : pointers.data());
        return result;
    }

    // Reads the slot itself and not through the builtins under test, so a getter and a setter that
    // are wrong in the same way can't hide each other. An unknown name fails the test and falls
    // back to slot 0, which avoids a negative index.
    static RValue* GlobalSlot(const char* name) {
        int32_t index = Variable_FindGlobalIndex(name);
        EXPECT_GE(index, 0) << name;
        return &Variable_GlobalObject()->m_slots[index < 0 ? 0 : index];
    }
    // The same for the slots of self_, with the name looked up among the instance variables.
    RValue* SelfSlot(const char* name) {
        int32_t index = Variable_FindInstanceIndex(name);
        EXPECT_GE(index, 0) << name;
        return &self_->m_slots[index < 0 ? 0 : index];
    }

    RecordingHost host_;
    std::vector<int> exits_;
    std::unique_ptr<AsmImage> program_;
    CInstance* self_ = nullptr;

private:
    int64_t blocks_ = 0;
    VMErrorHooks savedErrors_;
};

// ---- Registration ----

TEST_F(FunctionVariableTest, ScriptBuiltinsAppendInTheirOrder) {
    // With an empty table the five entries must land at indices 0 to 4. script_name is a second
    // name for the routine of script_get_name, and script_execute has count -1 since it takes a
    // varying number of arguments.
    Builtin_FreeAll();
    Resource_RegisterScriptFunctions();
    struct Expected {
        const char* name;
        TRoutine routine;
        int argCount;
    };
    const Expected expected[] = {
        {"script_exists", F_ScriptExists, 1},    {"script_get_name", F_ScriptGetName, 1},
        {"script_name", F_ScriptGetName, 1},     {"script_get_text", F_ScriptGetText, 1},
        {"script_execute", F_ScriptExecute, -1},
    };
    ASSERT_EQ(Builtin_Count(), 5);
    for (int i = 0; i < 5; ++i) {
        const char* name = nullptr;
        TRoutine routine = nullptr;
        int argCount = 0;
        Builtin_GetEntry(i, &name, &routine, &argCount);
        EXPECT_STREQ(name, expected[i].name);
        EXPECT_EQ(routine, expected[i].routine) << name;
        EXPECT_EQ(argCount, expected[i].argCount) << name;
    }
}

TEST_F(FunctionVariableTest, VariableBuiltinsTakeTheMiscFamilysPlaces) {
    Builtin_FreeAll();
    Misc_RegisterFunctions();
    // Count and position are noted before the binding and compared after it. Builtins are called
    // by index, so the binding may change an entry's routine but must not add or move entries.
    int count = Builtin_Count();
    int before = Index("variable_global_array2_set");
    Misc_BindVariableFunctions();
    EXPECT_EQ(Builtin_Count(), count);
    EXPECT_EQ(Index("variable_global_array2_set"), before);
    struct Bound {
        const char* name;
        TRoutine routine;
    };
    const Bound bound[] = {
        {"show_debug_overlay", F_ShowDebugOverlay},
        {"variable_global_get", F_VariableGlobalGet},
        {"variable_global_array_get", F_VariableGlobalArrayGet},
        {"variable_global_array2_get", F_VariableGlobalArray2Get},
        {"variable_global_set", F_VariableGlobalSet},
        {"variable_global_array_set", F_VariableGlobalArraySet},
        {"variable_global_array2_set", F_VariableGlobalArray2Set},
        {"variable_local_get", F_VariableLocalGet},
        {"variable_local_array_get", F_VariableLocalArrayGet},
        {"variable_local_array2_get", F_VariableLocalArray2Get},
        {"variable_local_set", F_VariableLocalSet},
        {"variable_local_array_set", F_VariableLocalArraySet},
        {"variable_local_array2_set", F_VariableLocalArray2Set},
    };
    for (const Bound& b : bound)
        EXPECT_EQ(Builtin_Entry(Index(b.name))->routine, b.routine) << b.name;
}

// ---- Variables by name ----

TEST_F(FunctionVariableTest, TwoDimensionalFormsUseThePackedIndex) {
    Value result = Call("variable_global_array2_set", {Value("g_c"), Value(1.0), Value(2.0), Value("v")});
    EXPECT_EQ(result.v.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    Value element;
    // The packed index is row * 32000 + column, so [1, 2] is 1 * 32000 + 2 = 32002. Reading it
    // through the variable id checks that the builtin wrote where other code would look.
    ASSERT_TRUE(Variable_GetGlobal(VARIABLE_USER_BASE + Variable_FindGlobalIndex("g_c"), 32002, &element.v));
    EXPECT_EQ(element.Text(), "v");
    RValue* grid = GlobalSlot("g_c");
    ASSERT_EQ(grid->Kind(), static_cast<uint32_t>(VALUE_ARRAY));
    // Writing to row 1 makes rows 0 and 1, hence a length of 2.
    EXPECT_EQ(grid->pRefArray->length, 2);
    EXPECT_EQ(Call("variable_global_array2_get", {Value("g_c"), Value(1.0), Value(2.0)}).Text(), "v");

    Call("variable_local_array2_set", {Value("slot_b"), Value(2.0), Value(1.0), Value(4.0)});
    Value local;
    // Row 2, column 1 packs to 2 * 32000 + 1 = 64001.
    ASSERT_TRUE(Variable_GetById(self_, VARIABLE_USER_BASE + Variable_FindInstanceIndex("slot_b"), 64001, &local.v));
    EXPECT_EQ(local.v.val, 4.0);
    EXPECT_EQ(Call("variable_local_array2_get", {Value("slot_b"), Value(2.0), Value(1.0)}).v.val, 4.0);
    Call("variable_local_array_set", {Value("slot_a"), Value(3.0), Value(9.0)});
    EXPECT_EQ(Call("variable_local_array_get", {Value("slot_a"), Value(3.0)}).v.val, 9.0);
    EXPECT_TRUE(host_.reports.empty());
}

TEST_F(FunctionVariableTest, IndicesOf32000OrMoreAreReportedAndDoNothing) {
    struct Case {
        const char* builtin;
        std::vector<double> indices;
        bool writes;
    };
    // Each index is tried at the limit, alone and as row or column. The limit keeps packed indices
    // apart: [0, 32000] would pack to 32000, the same as [1, 0].
    const Case cases[] = {
        {"variable_local_array_get", {32000}, false},      {"variable_global_array_get", {40000}, false},
        {"variable_global_array2_get", {0, 32000}, false}, {"variable_local_array2_get", {32000, 0}, false},
        {"variable_global_array_set", {32000}, true},      {"variable_global_array2_set", {1, 32000}, true},
        {"variable_local_array_set", {32001}, true},       {"variable_local_array2_set", {32000, 5}, true},
    };
    for (const Case& c : cases) {
        host_.reports.clear();
        bool global = std::strstr(c.builtin, "global") != nullptr;
        std::vector<Value> args{Value(global ? "g_a" : "slot_a")};
        for (double index : c.indices)
            args.emplace_back(index);
        // The setters take the value after the indices; the getters take none.
        if (c.writes) args.emplace_back(7.0);
        Value result = Call(c.builtin, args);
        EXPECT_EQ(result.v.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED)) << c.builtin;
        // Exactly one report, and not a fatal one.
        EXPECT_EQ(host_.reports, (std::vector<RecordingHost::Report>{{"Array index >= 32000", false}})) << c.builtin;
        // Still unset, so the refused call did not even turn the variable into an array.
        RValue* slot = global ? GlobalSlot("g_a") : SelfSlot("slot_a");
        EXPECT_EQ(slot->Kind(), static_cast<uint32_t>(VALUE_UNSET)) << c.builtin;
    }
}

TEST_F(FunctionVariableTest, NegativeIndicesAreLeftToTheElementAccess) {
    // -1 passes the upper limit check and goes on to the element access. That makes the variable
    // an array but stores no element in any row, and nothing is reported.
    Call("variable_global_array_set", {Value("g_a"), Value(-1.0), Value(5.0)});
    RValue* slot = GlobalSlot("g_a");
    ASSERT_EQ(slot->Kind(), static_cast<uint32_t>(VALUE_ARRAY));
    for (int32_t row = 0; row < slot->pRefArray->length; ++row)
        EXPECT_EQ(slot->pRefArray->pArray[row].length, 0);
    EXPECT_TRUE(host_.reports.empty());
    // Gives g_b a plain number, so that the indexed read below meets a variable that is no array.
    Call("variable_global_set", {Value("g_b"), Value(5.0)});
    // The smallest index never stands for the whole variable: it is an index
    // into a variable that is not an array.
    Call("variable_global_array_get", {Value("g_b"), Value(-2147483648.0)});
    // One report and one request to exit. The fixture's hook only records the exit, so the test
    // can go on to check it.
    EXPECT_EQ(host_.reports.size(), 1u);
    EXPECT_EQ(exits_.size(), 1u);
}

TEST_F(FunctionVariableTest, ThePlainFormsReadAndWriteTheWholeVariable) {
    EXPECT_EQ(Call("variable_global_set", {Value("g_b"), Value("text")}).v.Kind(),
              static_cast<uint32_t>(VALUE_UNDEFINED));
    // The name the game's code uses, not the first global slot.
    EXPECT_EQ(GlobalSlot("g_a")->Kind(), static_cast<uint32_t>(VALUE_UNSET));
    EXPECT_EQ(GlobalSlot("g_b")->Kind(), static_cast<uint32_t>(VALUE_STRING));
    EXPECT_EQ(Call("variable_global_get", {Value("g_b")}).Text(), "text");

    Call("variable_local_set", {Value("slot_b"), Value(3.5)});
    EXPECT_EQ(SelfSlot("slot_b")->Kind(), static_cast<uint32_t>(VALUE_REAL));
    EXPECT_EQ(SelfSlot("slot_a")->Kind(), static_cast<uint32_t>(VALUE_UNSET));
    EXPECT_EQ(Call("variable_local_get", {Value("slot_b")}).v.val, 3.5);

    // Builtin variables by name go through their getters and setters.
    Call("variable_local_set", {Value("x"), Value(42.0)});
    // The value lands in the instance's own float field and not in a variable slot.
    EXPECT_EQ(self_->m_x, 42.0f);
    EXPECT_EQ(Call("variable_local_get", {Value("y")}).v.val, 20.0);
    EXPECT_TRUE(host_.reports.empty());
}

TEST_F(FunctionVariableTest, AnUnsetVariableReadsAsUndefined) {
    // Nothing has written g_c, so its slot is unset. The getter turns that into undefined, the
    // kind a script can be given.
    Value result = Call("variable_global_get", {Value("g_c")});
    EXPECT_EQ(result.v.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    Value local = Call("variable_local_get", {Value("slot_a")});
    EXPECT_EQ(local.v.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
}

// ---- Scripts ----

TEST_F(FunctionVariableTest, ScriptQueries) {
    EXPECT_EQ(Call("script_exists", {Value(0.0)}).v.val, 1.0);
    // The program holds scripts 0 to 6, so 6 is the last that exists and 7 the first that does
    // not.
    EXPECT_EQ(Call("script_exists", {Value(6.0)}).v.val, 1.0);
    EXPECT_EQ(Call("script_exists", {Value(7.0)}).v.val, 0.0);
    EXPECT_EQ(Call("script_exists", {Value(-1.0)}).v.val, 0.0);
    EXPECT_EQ(Call("script_get_name", {Value(1.0)}).Text(), "scr_one");
    EXPECT_EQ(Call("script_name", {Value(5.0)}).Text(), "scr_first");
    EXPECT_EQ(Call("script_get_name", {Value(7.0)}).Text(), "<undefined>");
    // Scripts of bytecode carry no text; a missing one gives a string all the same.
    EXPECT_EQ(Call("script_get_text", {Value(1.0)}).Text(), "");
    Value missing = Call("script_get_text", {Value(70.0)});
    EXPECT_EQ(missing.v.Kind(), static_cast<uint32_t>(VALUE_STRING));
    EXPECT_EQ(missing.Text(), "");
}

TEST_F(FunctionVariableTest, ScriptExecutePassesAtMostFifteenArguments) {
    // The first value picks the script and 19 arguments follow, numbered by position. Script 2
    // returns its argument count, which stops at 15.
    std::vector<Value> args{Value(2.0)};
    for (int i = 1; i <= 19; ++i)
        args.emplace_back(static_cast<double>(i));
    EXPECT_EQ(Call("script_execute", args).v.val, 15.0);
    // Script 3 returns argument14, the fifteenth argument, whose value is 15: the last one to get
    // through.
    args[0].Set(3.0);
    EXPECT_EQ(Call("script_execute", args).v.val, 15.0);
    // Script 4 asks for argument15. The sixteenth argument was dropped, so the answer is undefined
    // and not 16, and no error is raised.
    args[0].Set(4.0);
    EXPECT_EQ(Call("script_execute", args).v.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    // Leaves the script and three arguments, so the count is the real one when it is below the
    // limit.
    args.resize(4);
    args[0].Set(2.0);
    EXPECT_EQ(Call("script_execute", args).v.val, 3.0);
    EXPECT_TRUE(host_.reports.empty());
}

TEST_F(FunctionVariableTest, ScriptExecuteKeepsTheCallersValuesAndArgumentCount) {
    // The nested call sets a count of its own, and the caller's 7 must be back when it returns.
    VM_ArgCount = 7;
    Value text("mine");
    Value result = Call("script_execute", {Value(5.0), text});
    // The result shares the text; the call's own copies are gone.
    EXPECT_EQ(result.v.pRefString, text.v.pRefString);
    // Two references: text and result. A copy left behind by the call would make it three.
    EXPECT_EQ(text.v.pRefString->m_refCount, 2);
    EXPECT_EQ(VM_ArgCount, 7);
}

TEST_F(FunctionVariableTest, ScriptExecuteRunsTheNearestScriptToItsFirstArgument) {
    EXPECT_EQ(Call("script_execute", {Value(0.0)}).Text(), "zero");
    EXPECT_EQ(Call("script_execute", {Value(1.0)}).Text(), "one");
    // 0.6 rounds to script 1; cutting it off would run script 0 and answer "zero".
    EXPECT_EQ(Call("script_execute", {Value(0.6)}).Text(), "one");
    // A string argument is converted to a number first.
    EXPECT_EQ(Call("script_execute", {Value("1")}).Text(), "one");
}

TEST_F(FunctionVariableTest, ScriptExecuteOnAMissingScriptReportsIt) {
    Value result;
    // Replaces the undefined that Value starts with by a number, so the undefined expected below
    // must have been written by the routine.
    RValue_Release(&result.v);
    RValue_InitReal(&result.v, 0.0);
    Value args[2] = {Value(9.0), Value(1.0)};
    // Called directly, so the arguments are read as a row of RValues. That works because Value has
    // no member but v, which makes an array of Values an array of RValues in memory.
    F_ScriptExecute(result.v, self_, self_, 2, &args[0].v);
    EXPECT_EQ(result.v.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    EXPECT_EQ(host_.reports, (std::vector<RecordingHost::Report>{{"Trying to execute non-existing script.", false}}));
}

TEST_F(FunctionVariableTest, ScriptExecuteReportsAScriptThatEndedWithAnError) {
    // Script 6 reads nothing_here, which is never given a value, and so ends with an error. In
    // quiet mode the one report left is the one with the host's kept error text.
    g_VMQuietErrors = 1;
    Value result = Call("script_execute", {Value(6.0)});
    EXPECT_EQ(host_.reports, (std::vector<RecordingHost::Report>{{"the kept error", false}}));
    // The error flag must be cleared after the report. If it stayed set, the good call to script 0
    // below would be reported as well.
    EXPECT_EQ(g_VMErrorOccurred, 0);
    host_.reports.clear();
    Call("script_execute", {Value(0.0)});
    EXPECT_TRUE(host_.reports.empty());
}

// Globals because the hook lambdas below capture nothing and still need the expected object and a
// place to leave the arguments.
QVObjectBase* g_called = nullptr;
std::vector<double> g_calledArgs;
TEST_F(FunctionVariableTest, ScriptExecuteCallsFunctionObjectsWithTheObjectRuntime) {
    QVObjectBase* function = QVObjectBase_Alloc(0, VALUE_UNSET);
    FunctionVariableHooks hooks;
    // Only the test's own object counts as callable.
    hooks.isCallable = [](const RValue* value) { return value->pObj == g_called; };
    hooks.callValue = [](CInstance*, RValue* result, RValue* callee, int argc, RValue* args) {
        g_calledArgs.clear();
        for (int i = 0; i < argc; ++i)
            g_calledArgs.push_back(args[i].val);
        EXPECT_EQ(callee->pObj, g_called);
        // The result may already hold a value, so it is released before the new one is written.
        RValue_Release(result);
        RValue_InitReal(result, 77);
    };
    FunctionVariable_SetHooks(hooks);
    g_called = function;
    Value object;
    // The kind and pointer are set by hand, so this Value points at the object without owning it.
    object.v.kind = VALUE_OBJECT;
    object.v.pObj = function;

    // Off: the object is no function.
    g_calledArgs = {-1.0};
    Call("script_execute", {object, Value(1.0)});
    EXPECT_EQ(g_calledArgs, std::vector<double>{-1.0});

    // With the object runtime on, the same call goes to callValue. The arguments arrive without
    // the function object, as 1 and 2, and the 77 comes back as the result.
    VariableRuntimeHooks runtime;
    runtime.objectRuntime = [] { return true; };
    Variable_SetRuntimeHooks(runtime);
    EXPECT_EQ(Call("script_execute", {object, Value(1.0), Value(2.0)}).v.val, 77.0);
    EXPECT_EQ(g_calledArgs, (std::vector<double>{1.0, 2.0}));
    // Makes the Value forget the object before it is freed; otherwise its destructor would release
    // a dead pointer.
    object.v.kind = VALUE_UNDEFINED;
    QVObjectBase_Free(function);
    g_called = nullptr;
}

// ---- The overlay ----

TEST_F(FunctionVariableTest, ShowDebugOverlaySwitchesOnlyTheShowBit) {
    Call("show_debug_overlay", {Value(1.0)});
    EXPECT_EQ(FunctionVariable_DebugOverlayFlags(), DEBUG_OVERLAY_SHOW);
    // 0.4 counts as off and 0.6 further down as on, so the switch lies between them.
    Call("show_debug_overlay", {Value(0.4)});
    EXPECT_EQ(FunctionVariable_DebugOverlayFlags(), 0u);

    // Static because the hook returns its address and the lambda captures nothing. The value 5
    // leaves only bit 1 clear among the lowest three: switching on gives 5 | 2 = 7, and switching
    // off gives 5 again, with the other bits untouched.
    static uint32_t overlayFlags = 0x5;
    FunctionVariableHooks hooks;
    hooks.debugOverlayFlags = [] { return &overlayFlags; };
    FunctionVariable_SetHooks(hooks);
    Call("show_debug_overlay", {Value(0.6)});
    EXPECT_EQ(overlayFlags, 0x7u);
    Call("show_debug_overlay", {Value(0.0)});
    EXPECT_EQ(overlayFlags, 0x5u);
    // The reader goes through the hook as well and sees the same word that the builtin changed.
    EXPECT_EQ(FunctionVariable_DebugOverlayFlags(), 0x5u);
}

}  // namespace
