// The misc family against a fake runner and window host, the real variable
// layer, and the output console's log file.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "builtins_test_util.h"
#include "core/console.h"
#include "script/variable.h"

namespace {

using btest::Value;

// One recorded call of Event_PerformAsObject. The instance pointers are borrowed and serve for
// comparison by identity.
struct PerformedEvent {
    CInstance* self;
    CInstance* other;
    int32_t object;
    int32_t type;
    int32_t number;
};

// Stands in for the runner and the window. A test sets the public fields that feed the answers,
// calls a builtin, and then reads what the overrides recorded.
class FakeMiscHost : public IMiscHost {
public:
    bool eventRunning = false;
    int32_t currentObject = -1, currentType = 0, currentNumber = 0;
    std::vector<int32_t> parents;  // by object index, -1 none
    std::vector<PerformedEvent> performed;
    int32_t alarms[12] = {};
    // Kept beside the alarm values so that a test can tell a refused write from one that happened
    // to store the same number.
    std::vector<std::pair<int32_t, int32_t>> alarmWrites;
    std::string title = "<unset>";
    std::string clipboard;
    // Tells a call with an empty text from no call at all, which the text alone can't show.
    bool clipboardSet = false;
    std::vector<ProgramPriority> priorities;
    // Just their addresses matter: they serve as two distinct pointers for the window handle and
    // device.
    int handle = 0, device = 0;
    bool focus = false;

    // Fills in the event even when none is running. A caller therefore has to go by the return
    // value, and EventInheritedWithoutParentOrEventDoesNothing depends on that.
    bool Event_Current(int32_t* objectIndex, int32_t* type, int32_t* number) override {
        *objectIndex = currentObject;
        *type = currentType;
        *number = currentNumber;
        return eventRunning;
    }
    // An index outside the list answers -1, the same as an object without a parent.
    int32_t Object_GetParent(int32_t objectIndex) override {
        return objectIndex >= 0 && objectIndex < static_cast<int32_t>(parents.size()) ? parents[objectIndex] : -1;
    }
    void Event_PerformAsObject(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type,
                               int32_t number) override {
        performed.push_back({self, other, objectIndex, type, number});
    }
    // Indexes the array directly, so the builtin has to turn away anything outside 0 to 11 before
    // it asks the host.
    int32_t Instance_GetAlarm(CInstance*, int32_t alarm) override { return alarms[alarm]; }
    void Instance_SetAlarm(CInstance*, int32_t alarm, int32_t steps) override {
        alarms[alarm] = steps;
        alarmWrites.emplace_back(alarm, steps);
    }
    void* Window_Handle() override { return &handle; }
    void* Window_Device() override { return &device; }
    bool Window_HasFocus() override { return focus; }
    void Window_SetTitle(const char* bytes) override { title = bytes; }
    bool Clipboard_HasText() override { return !clipboard.empty(); }
    // Hands out a new block from the memory manager and keeps no pointer to it, so the caller has
    // to free it. The extra byte holds the closing zero: the five bytes of "caf\xC3\xA9" need six.
    // With no text it returns null and allocates nothing.
    char* Clipboard_GetText() override {
        if (clipboard.empty()) return nullptr;
        auto* copy = static_cast<char*>(MemoryManager_Alloc(clipboard.size() + 1, __FILE__, __LINE__, false));
        std::memcpy(copy, clipboard.c_str(), clipboard.size() + 1);
        return copy;
    }
    // The text must not be null, since a std::string can't be assigned from a null pointer.
    void Clipboard_SetText(const char* text) override {
        clipboard = text;
        clipboardSet = true;
    }
    void Process_SetPriority(ProgramPriority priority) override { priorities.push_back(priority); }
};

class MiscTest : public btest::BuiltinsTest {
protected:
    // The host goes in before the base fixture starts and comes out after it has finished, so it
    // is in place during both base steps.
    void SetUp() override {
        MiscHost_Install(&misc);
        BuiltinsTest::SetUp();
    }
    void TearDown() override {
        BuiltinsTest::TearDown();
        // misc dies with the fixture, so the installed pointer must be dropped here.
        MiscHost_Install(nullptr);
    }

    FakeMiscHost misc;
    // Four variable slots, enough for the names that the local variable test adds.
    CInstance self{4};
};

// Object 2 has parent 0, so the event must be performed as object 0 with its type 3 and number 1
// unchanged.
TEST_F(MiscTest, EventInheritedRunsTheParentsHandler) {
    misc.eventRunning = true;
    misc.currentObject = 2;
    misc.currentType = 3;
    misc.currentNumber = 1;
    misc.parents = {-1, -1, 0};
    // A second instance, so that swapping self and other would show.
    CInstance other(0);
    Value result;
    // Goes through the index call because CallWith has no parameter for the other instance.
    Builtin_CallByIndex(&self, &other, result.v, 0, Index("event_inherited"), nullptr);
    ASSERT_EQ(misc.performed.size(), 1u);
    EXPECT_EQ(misc.performed[0].self, &self);
    EXPECT_EQ(misc.performed[0].other, &other);
    EXPECT_EQ(misc.performed[0].object, 0);
    EXPECT_EQ(misc.performed[0].type, 3);
    EXPECT_EQ(misc.performed[0].number, 1);
    EXPECT_EQ(result.Kind(), VALUE_UNDEFINED);
}

// Two separate reasons to do nothing. First an event runs, but object 0 has no parent. Then object
// 5 has parent 0, but no event is running.
TEST_F(MiscTest, EventInheritedWithoutParentOrEventDoesNothing) {
    misc.parents = {-1};
    misc.currentObject = 0;
    misc.eventRunning = true;
    CallWith(&self, "event_inherited", {});
    misc.eventRunning = false;
    misc.currentObject = 5;
    misc.parents = {-1, -1, -1, -1, -1, 0};
    CallWith(&self, "event_inherited", {});
    EXPECT_TRUE(misc.performed.empty());
}

// Valid alarms are 0 to 11. Setting 12 or -1 is dropped before it reaches the host, and reading
// them answers -1.
TEST_F(MiscTest, Alarms) {
    CallWith(&self, "alarm_set", {3, 30});
    CallWith(&self, "alarm_set", {12, 5});
    CallWith(&self, "alarm_set", {-1, 5});
    EXPECT_EQ(misc.alarmWrites, (std::vector<std::pair<int32_t, int32_t>>{{3, 30}}));
    EXPECT_EQ(CallWith(&self, "alarm_get", {3}).Real(), 30);
    EXPECT_EQ(CallWith(&self, "alarm_get", {12}).Real(), -1);
    EXPECT_EQ(CallWith(&self, "alarm_get", {-1}).Real(), -1);
    // Without an instance there is no alarm to read or set.
    EXPECT_EQ(CallWith(nullptr, "alarm_get", {3}).Real(), -1);
    CallWith(nullptr, "alarm_set", {4, 1});
    EXPECT_EQ(misc.alarmWrites.size(), 1u);
}

// Halves go to the even neighbour before the lookup: 2.5 and 1.5 both become 2, and 0.5 becomes 0.
// Numbers outside -3 to 3, such as 7 and 1e12, fall back to normal for both process and thread.
// The process class leaves normal just at -3, 2 and 3, so -2 lowers the thread alone.
TEST_F(MiscTest, ProgramPriorityRoundsHalfToEvenAndMaps) {
    const struct {
        double argument;
        ProcessPriorityClass process;
        ThreadPriority thread;
    } cases[] = {
        {2.5, ProcessPriorityClass::High, ThreadPriority::Highest},
        {7, ProcessPriorityClass::Normal, ThreadPriority::Normal},
        {-3, ProcessPriorityClass::Idle, ThreadPriority::Idle},
        {-2, ProcessPriorityClass::Normal, ThreadPriority::Lowest},
        {-1.4, ProcessPriorityClass::Normal, ThreadPriority::BelowNormal},
        {0.5, ProcessPriorityClass::Normal, ThreadPriority::Normal},
        {1.5, ProcessPriorityClass::High, ThreadPriority::Highest},
        {1, ProcessPriorityClass::Normal, ThreadPriority::AboveNormal},
        {3, ProcessPriorityClass::RealTime, ThreadPriority::TimeCritical},
        {1e12, ProcessPriorityClass::Normal, ThreadPriority::Normal},
    };
    for (const auto& c : cases)
        Call("set_program_priority", {c.argument});
    // One host call per row is needed for index i to name the same row in both lists.
    ASSERT_EQ(misc.priorities.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(misc.priorities[i].process, cases[i].process) << cases[i].argument;
        EXPECT_EQ(misc.priorities[i].thread, cases[i].thread) << cases[i].argument;
    }
}

TEST_F(MiscTest, WindowBuiltins) {
    Value handle = Call("window_handle");
    EXPECT_EQ(handle.Kind(), VALUE_PTR);
    EXPECT_EQ(handle.v.ptr, &misc.handle);
    Value device = Call("window_device");
    EXPECT_EQ(device.Kind(), VALUE_PTR);
    EXPECT_EQ(device.v.ptr, &misc.device);
    // The title takes the text's bytes as they stand.
    Call("set_application_title", {"Tr\xC3\xA4"});
    EXPECT_EQ(misc.title, "Tr\xC3\xA4");
    // A number is not taken as a title, so the earlier one stays.
    Call("set_application_title", {5});
    EXPECT_EQ(misc.title, "Tr\xC3\xA4");
    misc.focus = true;
    // Asks the layer's own function, not a builtin, to show that it passes the host's answer on.
    EXPECT_TRUE(Window_HasFocus());
    misc.focus = false;
    EXPECT_FALSE(Window_HasFocus());
}

// Follows one clipboard through empty, filled and emptied again, then tries the values that must
// not reach the host.
TEST_F(MiscTest, Clipboard) {
    EXPECT_EQ(Real("clipboard_has_text"), 0);
    EXPECT_EQ(Text("clipboard_get_text"), "");
    Call("clipboard_set_text", {"caf\xC3\xA9"});
    EXPECT_EQ(Real("clipboard_has_text"), 1);
    EXPECT_EQ(Text("clipboard_get_text"), "caf\xC3\xA9");
    // The empty text only empties the clipboard.
    Call("clipboard_set_text", {""});
    EXPECT_EQ(Real("clipboard_has_text"), 0);
    // A value that is not a string only sets the result to 0; a string without text does nothing.
    misc.clipboardSet = false;
    Value result = Call("clipboard_set_text", {5});
    EXPECT_EQ(result.Kind(), VALUE_REAL);
    EXPECT_EQ(result.Real(), 0);
    EXPECT_EQ(Call("clipboard_set_text", {Value::NoText()}).Kind(), VALUE_UNDEFINED);
    EXPECT_FALSE(misc.clipboardSet);
}

// Installing null takes the fake away and leaves the default host in charge. It has no window
// handle, no focus and no alarms, so alarm_get answers -1 even with a valid instance. The title
// call is made without a check on its effect.
TEST_F(MiscTest, DefaultHostKeepsTitleAndClipboardUntilTheWindowExists) {
    MiscHost_Install(nullptr);
    Call("set_application_title", {"game"});
    Call("clipboard_set_text", {"kept"});
    EXPECT_EQ(Real("clipboard_has_text"), 1);
    EXPECT_EQ(Text("clipboard_get_text"), "kept");
    Call("clipboard_set_text", {""});
    EXPECT_EQ(Real("clipboard_has_text"), 0);
    EXPECT_EQ(Call("window_handle").v.ptr, nullptr);
    EXPECT_FALSE(Window_HasFocus());
    EXPECT_EQ(CallWith(&self, "alarm_get", {0}).Real(), -1);
    // Puts the fake back, so that TearDown starts from the state SetUp left.
    MiscHost_Install(&misc);
}

// Each name can be found and called with arguments, and leaves its result undefined.
TEST_F(MiscTest, RunnerBoundNamesDoNothingUntilBound) {
    for (const char* name : {"event_perform", "variable_global_get", "show_debug_overlay"}) {
        Value result = Call(name, {1, 2, 3, 4});
        EXPECT_EQ(result.Kind(), VALUE_UNDEFINED) << name;
    }
}

// The log is compared as one string, so the order of the lines counts as well. 3.5 prints with two
// decimals and 12 with none. A percent sign and a backslash followed by n pass through as plain
// characters, and a string without text gives an empty line.
TEST_F(MiscTest, ShowDebugMessageWritesTheDisplayText) {
    btest::OutputCapture output;
    Call("show_debug_message", {3.5});
    Call("show_debug_message", {"100% plain \\n"});
    Call("show_debug_message", {Value()});
    Call("show_debug_message", {Value::Array({{1, 2}})});
    Call("show_debug_message", {Value::NoText()});
    Call("show_debug_message", {12});
    EXPECT_EQ(output.Text(), "3.50\n100% plain \\n\nundefined\n{ { 1,2 },  }\n\n12\n");
}

class VariableExistsTest : public MiscTest {
protected:
    // The global object is set for the tests once the base fixture has started, and one builtin
    // variable is registered whose getter answers 1.
    void SetUp() override {
        // The collector's root table lives for the run: take it before counting blocks.
        Variable_SetGlobalObject(&global);
        Variable_SetGlobalObject(nullptr);
        MiscTest::SetUp();
        Variable_SetGlobalObject(&global);
        BuiltinVariable_Register(
            "test_builtin",
            [](CInstance*, int, RValue* out) {
                // out may still hold an earlier value, so it is released before it is overwritten.
                RValue_Release(out);
                RValue_InitReal(out, 1);
                return true;
            },
            nullptr);
    }
    // The values that a test stored in the two objects have to be released before the base fixture
    // ends, since it counts blocks.
    void TearDown() override {
        Variable_SetGlobalObject(nullptr);
        Variable_FreeBuiltins();
        Variable_FreeNames();
        // The casts give the list one element type, as global and self differ in theirs.
        for (QVObjectBase* object : {static_cast<QVObjectBase*>(&global), static_cast<QVObjectBase*>(&self)}) {
            for (int i = 0; i < object->m_slotCount; ++i) {
                RValue_Release(&object->m_slots[i]);
                // Marks the slot as empty, so that nothing later releases the same value twice.
                object->m_slots[i].kind = VALUE_UNSET;
            }
        }
        MiscTest::TearDown();
    }

    // Four slots, all unset. GlobalBeyondTheSlotsNeverAssignedDoesNotExist depends on this number.
    QVObjectBase global{4, VALUE_UNSET};
};

// A number and an array both count as a value. ARRAY_INDEX_NONE assigns the variable as a whole,
// not one element.
TEST_F(VariableExistsTest, GlobalAnswersWhetherTheNameWasGivenAValue) {
    int32_t score = Variable_AddName("score");
    int32_t list = Variable_AddName("list");
    RValue five;
    RValue_InitReal(&five, 5);
    Variable_SetGlobal(score, ARRAY_INDEX_NONE, &five);
    Value array = Value::Array({{1}});
    Variable_SetGlobal(list, ARRAY_INDEX_NONE, &array.v);
    EXPECT_EQ(Real("variable_global_exists", {"score"}), 1);
    EXPECT_EQ(Real("variable_global_exists", {"list"}), 1);
    EXPECT_EQ(Real("variable_global_exists", {"never_set"}), 0);
    // The name asked for is registered either way.
    EXPECT_GE(Variable_FindName("never_set"), VARIABLE_USER_BASE);
    EXPECT_TRUE(host.reports.empty());
}

// A name beyond the global object's slots that was never assigned does not
// exist, however often it is asked for.
TEST_F(VariableExistsTest, GlobalBeyondTheSlotsNeverAssignedDoesNotExist) {
    // These four names use up the four slots, which puts the next new name beyond them.
    for (const char* name : {"s0", "s1", "s2", "s3"})
        Variable_AddName(name);
    EXPECT_EQ(Real("variable_global_exists", {"never_assigned"}), 0);
    // The first question registered the name, so this one takes the path for a known name and must
    // still answer 0.
    EXPECT_EQ(Real("variable_global_exists", {"never_assigned"}), 0);
    EXPECT_TRUE(host.reports.empty());
}

// hp has a value, mp has just a name, and test_builtin exists through its registration without a
// slot. With no calling instance even hp does not exist.
TEST_F(VariableExistsTest, LocalReadsTheCallingInstance) {
    int32_t hp = Variable_AddName("hp");
    Variable_AddName("mp");
    RValue text;
    RValue_InitString(&text, "full");
    Variable_SetById(&self, hp, ARRAY_INDEX_NONE, &text);
    // Gives up the test's own string. TearDown releases whatever the slot holds.
    RValue_Release(&text);
    EXPECT_EQ(CallWith(&self, "variable_local_exists", {"hp"}).Real(), 1);
    EXPECT_EQ(CallWith(&self, "variable_local_exists", {"mp"}).Real(), 0);
    EXPECT_EQ(CallWith(&self, "variable_local_exists", {"test_builtin"}).Real(), 1);
    EXPECT_EQ(CallWith(nullptr, "variable_local_exists", {"hp"}).Real(), 0);
    EXPECT_TRUE(host.reports.empty());
}

// Even a wrong kind leaves an answer, 0, beside the report. The 0 in brackets is the kind of the
// number passed.
TEST_F(VariableExistsTest, NameThatIsNotAStringIsReportedAndAnswersZero) {
    EXPECT_EQ(Real("variable_global_exists", {3}), 0);
    EXPECT_EQ(ReportTexts(), std::vector<std::string>{
                                 "variable_global_exists argument 1 incorrect type (0) expecting a String (QVGS)"});
}

}  // namespace
