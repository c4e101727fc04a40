// The message box and the drain of queued script callbacks.
#include "online/message_box.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "asm/asm_image.h"
#include "core/memory_manager.h"
#include "data/ds/ds_index.h"
#include "data/ds/ds_pool.h"
#include "data/ds/ds_queue.h"
#include "dialog_test_util.h"
#include "runner/builtin_variables.h"
#include "script/builtin_registry.h"
#include "script/code.h"
#include "script/interpreter.h"
#include "script/runner_hooks.h"
#include "script/script.h"
#include "script/variable.h"
#include "script/vm_error.h"

namespace {

// Keeps each reported error and marks the fatal ones. LastErrorText gives a fixed text, so a test
// can tell that a report was built from the host's text.
class RecordingHost : public IScriptHost {
public:
    void Runner_ReportError(const char* text, bool fatal) override {
        reports.push_back(std::string(text) + (fatal ? " (fatal)" : ""));
    }
    const char* LastErrorText() override { return "the kept error"; }
    std::vector<std::string> reports;
};

// What the record builtin received, one line a call: its arguments' display
// forms joined by '|'.
std::vector<std::string> g_records;

// Strings go in as they are and numbers are cut to whole ones, so the arguments 2, "a" and 5 make
// the line "2|a|5". The function never sets its result, which the scripts discard.
void Record(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i > 0) line += '|';
        if (args[i].Kind() == VALUE_STRING) {
            line += args[i].pRefString->m_pString;
        } else {
            line += std::to_string(static_cast<int>(args[i].val));
        }
    }
    g_records.push_back(line);
}

// Scripts 0 to 4.
const char kProgram[] = R"(
.instance nothing_here

.script scr_count
    push.v self.argument_count
    call.i record, 1
    popz.v

.script scr_one
    push.s "one"
    conv.s.v
    call.i record, 1
    popz.v

.script scr_two
    push.s "two"
    conv.s.v
    call.i record, 1
    popz.v

.script scr_three
    push.v self.argument1
    push.v self.argument0
    push.v self.argument_count
    call.i record, 3
    popz.v

.script scr_fail
    push.v self.nothing_here
    call.i record, 1
    popz.v
)";

// Loads the five scripts into a fresh VM and gives each test an empty queue. A test fills it with
// Enqueue, hands its index to the service, drains it and compares g_records.
class CallbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tables cleared here are global and may still hold entries from other tests in the
        // same program, so they go before VM_Init.
        VM_Shutdown();
        Code_FreeTable();
        Script_Free();
        Variable_FreeNames();
        Variable_FreeBuiltins();
        Builtin_FreeAll();
        ScriptHost_Install(&host_);
        VM_Init();
        // The -1 lets the scripts call record with any number of arguments; they use both one and
        // three.
        Builtin_Register("record", Record, -1);
        BuiltinVariable_Init();
        program_ = std::make_unique<AsmImage>();
        std::string error;
        ASSERT_TRUE(program_->Load(kProgram, &error)) << error;
        g_records.clear();
        queue_ = DS_Queues.Add(new CDS_Queue());
    }

    void TearDown() override {
        // The service keeps the queue's index, so it is detached before the pool frees the queue.
        Service_SetCallbackQueue(-1);
        DS_Queues.FreeAll();
        program_.reset();
        g_VMQuietErrors = 0;
        g_VMErrorOccurred = 0;
        Variable_FreeBuiltins();
        Builtin_FreeAll();
        VM_Shutdown();
        // The host is a member of the fixture and dies with it, so the installed pointer has to be
        // removed.
        ScriptHost_Install(nullptr);
    }

    // Each item is a kind and a text: "s" enqueues the text itself, and any other kind is read as
    // a number.
    void Enqueue(std::vector<dtest::MapPairs::value_type> items) {
        for (const auto& [kind, text] : items) {
            RValue v;
            if (kind == "s") {
                RValue_InitString(&v, text.c_str());
            } else {
                RValue_InitReal(&v, std::stod(text));
            }
            DS_Queues.Get(queue_)->Enqueue(&v);
            RValue_Release(&v);
        }
    }

    RecordingHost host_;
    std::unique_ptr<AsmImage> program_;
    int32_t queue_ = -1;
};

TEST_F(CallbackTest, WithoutAQueueNothingRuns) {
    Enqueue({{"n", "1"}, {"n", "0"}});
    EXPECT_EQ(Service_CallbackQueue(), -1);
    Service_RunPendingCallbacks();
    EXPECT_TRUE(g_records.empty());
    // Nothing was taken out either: both values are still waiting.
    EXPECT_EQ(DS_Queues.Get(queue_)->Size(), 2);
}

TEST_F(CallbackTest, RunsEachCallbackWithItsArgumentsInOrder) {
    // (3, 2, "a", 5), then (a string, 1, 0): the string is dropped.
    Enqueue({{"n", "3"}, {"n", "2"}, {"s", "a"}, {"n", "5"}, {"s", "junk"}, {"n", "1"}, {"n", "0"}});
    Service_SetCallbackQueue(queue_);
    Service_RunPendingCallbacks();
    // The first callback is script 3 with two arguments. scr_three pushes them in reverse, so
    // record sees the count, then "a", then 5. The dropped string doesn't disturb the pair 1, 0
    // behind it, which runs script 1 without arguments.
    EXPECT_EQ(g_records, (std::vector<std::string>{"2|a|5", "one"}));
    EXPECT_EQ(DS_Queues.Get(queue_)->Size(), 0);
}

TEST_F(CallbackTest, DropsNegativeIndicesAndNeverReadsPastTheQueue) {
    // -1 is dropped; 0 then stands where an index belongs and runs script 0
    // with the 2 that follows as its count, but only one value is left.
    Enqueue({{"n", "-1"}, {"n", "0"}, {"n", "2"}, {"s", "x"}});
    Service_SetCallbackQueue(queue_);
    Service_RunPendingCallbacks();
    // The recorded number is argument_count: the script saw the one value that was left, not the
    // two that were announced.
    EXPECT_EQ(g_records, (std::vector<std::string>{"1"}));
    // An index with no count after it ends the drain.
    g_records.clear();
    // The first drain emptied the queue and the service still has its index, so enqueuing again is
    // enough.
    Enqueue({{"n", "2"}});
    Service_RunPendingCallbacks();
    EXPECT_TRUE(g_records.empty());
}

TEST_F(CallbackTest, AScriptErrorIsReportedAndTheDrainGoesOn) {
    g_VMQuietErrors = 1;
    // Script 4 reads a variable that was never set and fails. Script 2 waits behind it to show
    // that the drain goes on.
    Enqueue({{"n", "4"}, {"n", "0"}, {"n", "2"}, {"n", "0"}});
    Service_SetCallbackQueue(queue_);
    Service_RunPendingCallbacks();
    // One report, without the fatal mark, carrying the text that the host supplied.
    EXPECT_EQ(host_.reports, (std::vector<std::string>{"the kept error"}));
    EXPECT_EQ(g_records.back(), "two");
    // The error flag must be down again after the drain, or the failure would carry over into
    // whatever runs next.
    EXPECT_EQ(g_VMErrorOccurred, 0);
}

class MessageBoxTest : public dtest::DialogFixture {};

TEST_F(MessageBoxTest, ShowsOneOkButtonAboveEverything) {
    // Static, so that the lambda can count without a capture.
    static int leaves = 0;
    // Starts from the hooks in place and changes one, which leaves the fixture's others working.
    DialogHooks hooks = Dialog_GetHooks();
    hooks.leaveFullScreen = [] { ++leaves; };
    Dialog_SetHooks(hooks);
    EXPECT_EQ(Dialog_ShowMessage("first\rsecond"), 1);
    // Full screen is left exactly once for the box.
    EXPECT_EQ(leaves, 1);
    ASSERT_EQ(backend_->Shown().size(), 1u);
    const ScriptedDialogBackend::ShownBox& box = backend_->Shown()[0];
    EXPECT_EQ(box.message, "first\nsecond");
    EXPECT_EQ(box.buttons, std::vector<std::string>{"OK"});
    EXPECT_TRUE(box.topmost);
    EXPECT_EQ(box.icon, DialogIcon::Information);
}

}  // namespace
