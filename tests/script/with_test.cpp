// With blocks, run as bytecode under both dispatch loops and through the
// handlers alone: which instances a block visits and in what order, self and
// other inside and after it, breaking out, nesting, and what it gives back.
#include "script/vm_with.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "asm/asm_image.h"
#include "script/gc.h"
#include "script_fakes.h"

namespace {

std::vector<std::string> g_visits;
std::vector<CInstance*>* g_world = nullptr;

std::string Id(CInstance* instance) {
    return instance == nullptr ? "null" : std::to_string(instance->id - 100000);
}

// visit(): records "self/other" and returns how many visits there were.
void BuiltinVisit(RValue& result, CInstance* self, CInstance* other, int, RValue*) {
    g_visits.push_back(Id(self) + "/" + Id(other));
    RValue_InitReal(&result, static_cast<double>(g_visits.size()));
}

// destroy(n): marks instance n (1-based) for destruction.
void BuiltinDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_InitReal(&result, 0);
    if (argc < 1 || g_world == nullptr) return;
    auto n = static_cast<size_t>(args[0].val);
    if (n >= 1 && n <= g_world->size()) (*g_world)[n - 1]->marked = true;
}

// instance_value(n): instance n as an object value.
void BuiltinInstanceValue(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_InitReal(&result, 0);
    if (argc < 1 || g_world == nullptr) return;
    auto n = static_cast<size_t>(args[0].val);
    if (n < 1 || n > g_world->size()) return;
    result.pObj = Instance_Object((*g_world)[n - 1]);
    result.kind = VALUE_OBJECT;
}

std::vector<RValueString*> g_kept;

// note(v): records "self:v", v a number as an integer or a string's text;
// returns v's text length for a string, else 0.
void BuiltinNote(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    std::string text = "?";
    double length = 0;
    if (argc >= 1 && args[0].Kind() == VALUE_REAL) text = std::to_string(static_cast<int64_t>(args[0].val));
    if (argc >= 1 && args[0].Kind() == VALUE_STRING && args[0].pRefString != nullptr) {
        text = args[0].pRefString->m_pString != nullptr ? args[0].pRefString->m_pString : "";
        length = static_cast<double>(text.size());
        // Kept with a reference of its own, to see that the caller let go of its.
        g_kept.push_back(args[0].pRefString);
        ++args[0].pRefString->m_refCount;
    }
    g_visits.push_back(Id(self) + ":" + text);
    RValue_InitReal(&result, length);
}

// fail(): a fatal runtime error raised by a routine.
void BuiltinFail(RValue& result, CInstance*, CInstance*, int, RValue*) {
    VM_Error("failed in a with block");
    RValue_InitReal(&result, 0);
}

// code_changed(): tells the interpreter that code changed, as a debugger
// setting a breakpoint does.
void BuiltinCodeChanged(RValue& result, CInstance*, CInstance*, int, RValue*) {
    VM_CodeChanged();
    RValue_InitReal(&result, 0);
}

struct Mode {
    VMDispatch dispatch;
    bool fast;
    const char* name;
};
const Mode kModes[] = {
    {VM_DISPATCH_GOTO, true, "goto"},
    {VM_DISPATCH_SWITCH, true, "switch"},
    {VM_DISPATCH_SWITCH, false, "handlers"},
};

class WithTest : public scripttest::ScriptTest {
protected:
    void SetUp() override {
        QVObjectBase* warm = QVObjectBase_Alloc(0, VALUE_UNSET);
        Variable_SetGlobalObject(warm);
        Variable_SetGlobalObject(nullptr);
        warm->AddReal("a", 1, 0);
        warm->AddReal("b", 1, 0);
        QVObjectBase_Free(warm);
        QVObjectBase_FreePool();
        ScriptTest::SetUp();
        VM_Init();
        Builtin_Register("visit", BuiltinVisit, 0);
        Builtin_Register("destroy", BuiltinDestroy, 1);
        Builtin_Register("instance_value", BuiltinInstanceValue, 1);
        Builtin_Register("note", BuiltinNote, 1);
        Builtin_Register("fail", BuiltinFail, 0);
        Builtin_Register("code_changed", BuiltinCodeChanged, 0);
        g_visits.clear();
        g_world = &world_;
    }

    void TearDown() override {
        EXPECT_EQ(VM_WithOpenCount(), 0);
        EXPECT_EQ(VM_WithListCount(), 0);
        g_world = nullptr;
        world_.clear();
        instances_.clear();
        program_.reset();
        for (int i = 0; i < GCTable_Capacity(); ++i)
            QVObjectBase_Free(GCTable_Get(i));
        QVObjectBase_FreePool();
        VM_SetDispatch(VM_DISPATCH_GOTO);
        VM_SetFastPaths(true);
        VM_Shutdown();
        ScriptTest::TearDown();
    }

    // Instances 1 .. count (ids 100001 ...), all in the room, with the given
    // object indices (object 0 when none is given).
    void MakeWorld(int count, std::vector<int32_t> objects = {}) {
        world_.clear();
        instances_.clear();
        host.room.clear();
        host.objectLists.clear();
        for (int i = 0; i < count; ++i) {
            int32_t object = i < static_cast<int>(objects.size()) ? objects[static_cast<size_t>(i)] : 0;
            instances_.push_back(std::make_unique<CInstance>(100001 + i, object, 4));
            world_.push_back(instances_.back().get());
            host.room.push_back(world_.back());
            host.objectLists[object].push_back(world_.back());
        }
    }

    bool Load(const std::string& text) {
        program_ = std::make_unique<AsmImage>();
        std::string error;
        if (!program_->Load(text, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        return true;
    }

    // Runs a code entry with self = instance `self` and other = `other`
    // (1-based), and returns the visits joined by ' '.
    std::string Run(const std::string& name, int self, int other) {
        g_visits.clear();
        RValue result;
        RValue_InitUndefined(&result);
        CCode* code = program_->Code(name);
        EXPECT_NE(code, nullptr) << name;
        if (code != nullptr)
            VM_Execute(code, world_[static_cast<size_t>(self - 1)], world_[static_cast<size_t>(other - 1)], &result,
                       nullptr, 0, nullptr, 0, nullptr);
        RValue_Release(&result);
        std::string joined;
        for (const std::string& v : g_visits)
            joined += (joined.empty() ? "" : " ") + v;
        return joined;
    }

    // The same in every dispatch mode; the results must agree.
    std::string RunAll(const std::string& name, int self, int other) {
        std::string first;
        for (const Mode& mode : kModes) {
            SCOPED_TRACE(mode.name);
            VM_SetDispatch(mode.dispatch);
            VM_SetFastPaths(mode.fast);
            std::string got = Run(name, self, other);
            if (&mode == &kModes[0]) {
                first = got;
            } else {
                EXPECT_EQ(got, first);
            }
        }
        return first;
    }

    std::vector<std::unique_ptr<CInstance>> instances_;
    std::vector<CInstance*> world_;
    std::unique_ptr<AsmImage> program_;
};

// with (TARGET) visit(); then visit() once more after the block.
std::string Block(const std::string& name, const std::string& target) {
    return ".code " + name + "\n    push.i " + target + "\n    pushenv end_" + name + "\nbody_" + name +
           ":\n    call.i visit, 0\n    popz.v\nend_" + name + ":\n    popenv body_" + name +
           "\n    call.i visit, 0\n    popz.v\n";
}

TEST_F(WithTest, AllVisitsTheRoomInTheFixedOrder) {
    ASSERT_TRUE(Load(Block("all", "-3")));
    // One instance: itself; two: list order; three and more: the last first, then backward.
    const struct {
        int count;
        const char* visits;
    } cases[] = {
        {1, "1/1 1/2"},
        {2, "1/1 2/1 1/2"},
        {3, "3/1 2/1 1/1 1/2"},
        {5, "5/1 4/1 3/1 2/1 1/1 1/2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        MakeWorld(c.count < 2 ? 2 : c.count);
        if (c.count == 1) host.room.resize(1);
        EXPECT_EQ(RunAll("all", 1, 2), c.visits);
    }
}

TEST_F(WithTest, AllSkipsMarkedAndDeactivatedInstances) {
    ASSERT_TRUE(Load(Block("all", "-3")));
    MakeWorld(5);
    world_[1]->marked = true;
    world_[3]->deactivated = true;
    EXPECT_EQ(RunAll("all", 1, 2), "5/1 3/1 1/1 1/2");
}

TEST_F(WithTest, TargetsThatRunTheBodyOnceOrNever) {
    ASSERT_TRUE(Load(Block("self", "-1") + Block("other", "-2") + Block("noone", "-4") + Block("below", "-20") +
                     Block("byid", "100003") + Block("missing", "100009") + Block("globalorself", "-6")));
    MakeWorld(3);
    EXPECT_EQ(RunAll("self", 1, 2), "1/1 1/2");
    // other: self and other are exchanged for the body and restored after it.
    EXPECT_EQ(RunAll("other", 1, 2), "2/1 1/2");
    EXPECT_EQ(RunAll("noone", 1, 2), "1/2");
    EXPECT_EQ(RunAll("below", 1, 2), "1/2");
    EXPECT_EQ(RunAll("byid", 1, 2), "3/1 1/2");
    EXPECT_EQ(RunAll("missing", 1, 2), "1/2");
    EXPECT_EQ(RunAll("globalorself", 1, 2), "1/1 1/2");
    world_[2]->deactivated = true;
    EXPECT_EQ(RunAll("byid", 1, 2), "1/2");
}

TEST_F(WithTest, ObjectTargetsTakeTheObjectsAndThePendingInstancesOnce) {
    ASSERT_TRUE(Load(Block("object", "7") + Block("empty", "8") + Block("unknown", "99999")));
    MakeWorld(6, {7, 7, 3, 3, 7, 3});
    // Own list 1, 2, 5; pending changes into object 7: 3 and 1 again; pending activation: 4.
    host.pendingChanges[7] = {world_[2], world_[0]};
    host.pendingActivations[7] = {world_[3]};
    world_[4]->marked = true;
    // Collected 1, 2, 3, 4: the last first, then backward.
    EXPECT_EQ(RunAll("object", 6, 5), "4/6 3/6 2/6 1/6 6/5");
    host.objectLists[8] = {world_[4]};
    EXPECT_EQ(RunAll("empty", 6, 5), "6/5");
    EXPECT_EQ(RunAll("unknown", 6, 5), "6/5");
}

TEST_F(WithTest, AnInstanceDestroyedBeforeItsTurnIsStillVisited) {
    ASSERT_TRUE(Load(R"(
.code main
    push.i -3
    pushenv end
body:
    call.i visit, 0
    popz.v
    push.e 1
    conv.i.v
    call.i destroy, 1
    popz.v
end:
    popenv body
)"));
    MakeWorld(3);
    EXPECT_EQ(Run("main", 1, 2), "3/1 2/1 1/1");
    EXPECT_TRUE(world_[0]->marked);
}

TEST_F(WithTest, BreakingOutFreesTheInstancesAndRestoresSelfAndOther) {
    ASSERT_TRUE(Load(R"(
.code main
    push.i -3
    pushenv end
body:
    call.i visit, 0
    push.e 2
    set.i.v ge
    bf end
    popenv +0 exit
    b after
end:
    popenv body
after:
    call.i visit, 0
    popz.v
)"));
    MakeWorld(5);
    int64_t blocks = MemoryManager_BlocksInUse();
    EXPECT_EQ(RunAll("main", 1, 2), "5/1 4/1 1/2");
    EXPECT_EQ(MemoryManager_BlocksInUse(), blocks);
}

TEST_F(WithTest, BlocksNest) {
    ASSERT_TRUE(Load(R"(
.code main
    push.i -3
    pushenv outer_end
outer:
    call.i visit, 0
    popz.v
    push.i -2
    pushenv inner_end
inner:
    call.i visit, 0
    popz.v
inner_end:
    popenv inner
    call.i visit, 0
    popz.v
outer_end:
    popenv outer
    call.i visit, 0
    popz.v
)"));
    MakeWorld(2);
    // Outer over 1 then 2 (other 1); inside, other: self and other exchanged.
    EXPECT_EQ(RunAll("main", 1, 2), "1/1 1/1 1/1 2/1 1/2 2/1 1/2");
}

TEST_F(WithTest, AScriptCalledInABodyKeepsTheBlock) {
    ASSERT_TRUE(Load(R"(
.code main
    push.i -3
    pushenv end
body:
    call.i helper, 0
    popz.v
end:
    popenv body
    call.i visit, 0
    popz.v
.script helper
    push.i -1
    pushenv inner_end
inner:
    call.i visit, 0
    ret.v
inner_end:
    popenv inner
    push.e 0
    conv.i.v
    ret.v
)"));
    // The script returns from inside its own block: that block goes with its
    // call, and the caller's block goes on.
    MakeWorld(3);
    EXPECT_EQ(RunAll("main", 1, 2), "3/3 2/2 1/1 1/2");
}

TEST_F(WithTest, LocalAndGlobalTargetsAreErrors) {
    ASSERT_TRUE(Load(Block("local", "-7") + Block("global", "-5")));
    MakeWorld(2);
    EXPECT_EQ(Run("local", 1, 2), "");
    ASSERT_EQ(errors_.log().messages.size(), 1u);
    EXPECT_EQ(errors_.log().messages[0], "Cannot use local in with statement");
    EXPECT_EQ(Run("global", 1, 2), "");
    ASSERT_EQ(errors_.log().messages.size(), 2u);
    EXPECT_EQ(errors_.log().messages[1], "Cannot use global in with statement");
}

TEST_F(WithTest, AnErrorInsideABodyGivesTheBlockBack) {
    ASSERT_TRUE(Load(R"(
.code main
    push.i -3
    pushenv end
body:
    call.i visit, 0
    popz.v
    push.v self.missing
    popz.v
end:
    popenv body
)"));
    MakeWorld(4);
    int64_t blocks = MemoryManager_BlocksInUse();
    EXPECT_EQ(Run("main", 1, 2), "4/1");
    EXPECT_EQ(errors_.log().messages.size(), 1u);
    EXPECT_EQ(MemoryManager_BlocksInUse(), blocks);
}

// Each pass reads the variable of its own instance, whether the block goes
// on through an instance array (three or more) or a pending second one, and
// a routine's string argument (a new text) is let go of after each call.
TEST_F(WithTest, EachPassReadsItsOwnInstancesVariables) {
    ASSERT_TRUE(Load(R"(
.instance v
.code main
    push.i -3
    pushenv end
body:
    push.v self.v
    call.i note, 1
    popz.v
    push.s "te"
    conv.s.v
    push.s "xt"
    conv.s.v
    add.v.v
    call.i note, 1
    popz.v
end:
    popenv body
    push.v self.v
    call.i note, 1
    popz.v
)"));
    for (int count : {2, 3, 5}) {
        SCOPED_TRACE(count);
        MakeWorld(count);
        for (int i = 0; i < count; ++i)
            RValue_InitReal(&world_[static_cast<size_t>(i)]->m_slots[0], 10.0 * (i + 1));
        int64_t blocks = MemoryManager_BlocksInUse();
        std::string expected;
        for (int k = 0; k < count; ++k) {
            // Two instances run in list order, more in reverse list order.
            int i = count == 2 ? k + 1 : count - k;
            expected += std::to_string(i) + ":" + std::to_string(10 * i) + " " + std::to_string(i) + ":text ";
        }
        expected += "1:10";
        EXPECT_EQ(RunAll("main", 1, 2), expected);
        EXPECT_EQ(MemoryManager_BlocksInUse(), blocks);
        EXPECT_EQ(g_kept.size(), 3u * static_cast<size_t>(count));
        for (RValueString* kept : g_kept) {
            EXPECT_EQ(kept->m_refCount, 1);
            RValueString_Drop(kept);
        }
        g_kept.clear();
    }
}

// A routine's error inside a body ends the frame and gives the block back; a
// routine that makes all code stale leaves the block running as before.
TEST_F(WithTest, RoutinesInsideABody) {
    ASSERT_TRUE(Load(R"(
.code failing
    push.i -3
    pushenv failing_end
failing_body:
    call.i visit, 0
    popz.v
    call.i fail, 0
    popz.v
failing_end:
    popenv failing_body
.code changing
    push.i -3
    pushenv changing_end
changing_body:
    call.i visit, 0
    popz.v
    call.i code_changed, 0
    popz.v
changing_end:
    popenv changing_body
    call.i visit, 0
    popz.v
)"));
    MakeWorld(4);
    int64_t blocks = MemoryManager_BlocksInUse();
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        VM_SetDispatch(mode.dispatch);
        VM_SetFastPaths(mode.fast);
        errors_.log() = valuetest::ErrorLog();
        EXPECT_EQ(Run("failing", 1, 2), "4/1");
        ASSERT_EQ(errors_.log().messages.size(), 1u);
        EXPECT_EQ(errors_.log().messages[0], "failed in a with block");
        EXPECT_EQ(VM_WithOpenCount(), 0);
        EXPECT_EQ(Run("changing", 1, 2), "4/1 3/1 2/1 1/1 1/2");
        EXPECT_EQ(MemoryManager_BlocksInUse(), blocks);
    }
}

// The object form: bit 23 of the word takes a 16-byte value.
TEST_F(WithTest, ObjectValueTargets) {
    ASSERT_TRUE(Load(R"(
.code object
    push.e 3
    conv.i.v
    call.i instance_value, 1
    pushenv end
body:
    call.i visit, 0
    popz.v
end:
    popenv body
    call.i visit, 0
    popz.v
.code notobject
    push.e 3
    conv.i.v
    pushenv end2
body2:
    call.i visit, 0
    popz.v
end2:
    popenv body2
)"));
    MakeWorld(3);
    for (const char* name : {"object", "notobject"}) {
        CCode* code = program_->Code(name);
        ASSERT_NE(code, nullptr);
        auto* bytes = const_cast<uint8_t*>(code->m_pVM->m_pBuffer);
        for (int at = 0; at + 4 <= code->m_pVM->m_size; at += 4) {
            uint32_t w = VM_ReadWord(bytes + at);
            if (VM_WordTopByte(w) == 0xba) {
                w |= 1u << 23;
                std::memcpy(bytes + at, &w, 4);
            }
        }
    }
    EXPECT_EQ(RunAll("object", 1, 2), "3/1 1/2");
    EXPECT_EQ(Run("notobject", 1, 2), "");
    ASSERT_EQ(errors_.log().messages.size(), 1u);
    EXPECT_EQ(errors_.log().messages[0], "FOo");
}

TEST_F(WithTest, APopEnvWithoutItsPushEnvIsRefused) {
    ASSERT_TRUE(Load(".code main\n push.d 1\n push.d 2\n popenv +0\n"));
    MakeWorld(2);
    Run("main", 1, 2);
    ASSERT_EQ(errors_.log().messages.size(), 1u);
    EXPECT_EQ(errors_.log().messages[0],
              "Bytecode of main refused: instruction at 0x00000018 pops a with record slot where the stack holds a .d "
              "slot");
}

TEST_F(WithTest, WithListKeepsEachInstanceOnce) {
    MakeWorld(40);
    for (CInstance* instance : world_)
        EXPECT_FALSE(VM_WithListTryAdd(instance));
    EXPECT_TRUE(VM_WithListTryAdd(world_[7]));
    EXPECT_EQ(VM_WithListCount(), 40);
    std::vector<CInstance*> array(40);
    VMCallFrame frame = {};
    CInstance** end = VM_WithListFill(array.data(), &frame);
    EXPECT_EQ(end, array.data() + 40);
    EXPECT_EQ(array[0], nullptr);
    EXPECT_EQ(array[1], world_[0]);
    EXPECT_EQ(array[39], world_[38]);
    EXPECT_EQ(frame.self, world_[39]);
    VM_WithListClear();
}

}  // namespace
