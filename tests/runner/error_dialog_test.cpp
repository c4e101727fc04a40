/*
 * Drives the error dialog and the out-of-memory handler without opening a real window. The fixture
 * swaps in hooks that count message pumps and sleep time, and a scripted backend that answers
 * boxes by button name; a test fills g_ErrorRecord, calls ErrorDialog_Show and checks the result
 * against what the backend recorded. The dialog procedure is also called directly, on a plain
 * window object. The out-of-memory tests run in a child process, because the handler ends the
 * process, and compare its exit code and output.
 */
#include "runner/error_dialog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "platform/dialog/dialog_backend.h"

namespace {

// The hook lambdas capture nothing, so they count in these globals, which SetUp zeroes before a
// fixture test.
int g_pumps = 0;
int g_sleptMs = 0;

class ErrorDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_pumps = 0;
        g_sleptMs = 0;
        ErrorDialogHooks hooks;
        hooks.pumpMessages = [] { ++g_pumps; };
        hooks.sleepMilliseconds = [](int ms) { g_sleptMs += ms; };
        previous_ = ErrorDialog_SetHooks(hooks);
    }
    void TearDown() override {
        ErrorDialog_SetHooks(previous_);
        // backend_ is destroyed with the fixture after this, so the global pointer has to be
        // dropped first.
        Dialog_SetBackend(nullptr);
        // The record borrowed the c_str() of a string local to the test body, which is gone by
        // now.
        g_ErrorRecord = ErrorRecord{};
    }

    // A second call destroys the backend of the first, so a reference returned earlier must not be
    // used after it.
    ScriptedDialogBackend& Script(std::vector<std::string> answers) {
        backend_ = std::make_unique<ScriptedDialogBackend>(std::move(answers));
        Dialog_SetBackend(backend_.get());
        return *backend_;
    }

    std::unique_ptr<ScriptedDialogBackend> backend_;
    ErrorDialogHooks previous_;
};

using Buttons = std::vector<std::string>;

TEST_F(ErrorDialogTest, FatalErrorOffersNoIgnoreAndAbortEndsIt) {
    auto& script = Script({"Abort"});
    std::string text = "\r\nFATAL ERROR\r\n";
    g_ErrorRecord = {text.c_str(), false};
    EXPECT_EQ(ErrorDialog_Show(), 1);
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].title, "Code Error");
    EXPECT_EQ(script.Shown()[0].message, text);
    EXPECT_EQ(script.Shown()[0].buttons, (Buttons{"Abort", "Copy", "Clear"}));
    // It drains the message queue twice, a tenth of a second apart, before it opens.
    EXPECT_EQ(g_pumps, 2);
    EXPECT_EQ(g_sleptMs, 200);
}

TEST_F(ErrorDialogTest, CopyAndClearKeepTheDialogOpen) {
    // Four answers for four boxes: Copy and Clear reopen the dialog, and Ignore ends it with 0.
    auto& script = Script({"Copy", "Clear", "Copy", "Ignore"});
    std::string text = "\r\nERROR in\r\naction number 1\r\n";
    g_ErrorRecord = {text.c_str(), true};
    EXPECT_EQ(ErrorDialog_Show(), 0);

    const auto& shown = script.Shown();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].buttons, (Buttons{"Abort", "Ignore", "Copy", "Clear"}));
    EXPECT_EQ(shown[1].message, text);
    // Clear leaves a single blank in the text box ...
    EXPECT_EQ(shown[2].message, " ");
    EXPECT_EQ(shown[3].message, " ");
    // ... and the later Copy copies nothing.
    EXPECT_EQ(script.ClipboardWrites(), (Buttons{text}));
    EXPECT_EQ(g_ErrorRecord.text, nullptr);
}

TEST_F(ErrorDialogTest, ABoxNobodyAnswersNeverLoops) {
    std::string text = "oops";
    // With no answer left the result follows the record's flag: 0 where Ignore is on offer, 1
    // where it is not.
    Script({});
    g_ErrorRecord = {text.c_str(), true};
    EXPECT_EQ(ErrorDialog_Show(), 0);
    Script({});
    g_ErrorRecord = {text.c_str(), false};
    EXPECT_EQ(ErrorDialog_Show(), 1);

    NoneDialogBackend none;
    Dialog_SetBackend(&none);
    // The record is not refilled, so this call runs on whatever the one before left in it.
    EXPECT_EQ(ErrorDialog_Show(), 1);
}

// A plain TEST has no fixture TearDown, so it resets g_ErrorRecord itself at the end.
TEST(ErrorDialogProc, HandlesOnlyTheDialogsCommands) {
    std::string text = "abc";
    g_ErrorRecord = {text.c_str(), false};
    ErrorDialogWindow window;
    EXPECT_TRUE(ErrorDialog_Proc(&window, ErrorDialogMessage::InitDialog, 0));
    EXPECT_FALSE(window.ignoreVisible);
    EXPECT_EQ(window.editText, "abc");
    EXPECT_FALSE(ErrorDialog_Proc(&window, ErrorDialogMessage::Command, 2));
    EXPECT_FALSE(ErrorDialog_Proc(&window, ErrorDialogMessage::Command, ERRORDLG_TEXT));
    EXPECT_FALSE(window.ended);
    // The command is honoured although the button is hidden in this window.
    EXPECT_TRUE(ErrorDialog_Proc(&window, ErrorDialogMessage::Command, ERRORDLG_IGNORE));
    EXPECT_TRUE(window.ended);
    EXPECT_EQ(window.endCode, 0);
    EXPECT_FALSE(ErrorDialog_Proc(nullptr, ErrorDialogMessage::Command, ERRORDLG_ABORT));
    g_ErrorRecord = ErrorRecord{};
}

// Writes what the box would show to standard error, where the death test looks.
class StderrBackend : public DialogBackend {
public:
    const char* Name() const override { return "stderr"; }
    int ShowMessageBox(const MessageBoxRequest& r) override {
        std::fprintf(stderr, "box [%s] [%s] topmost=%d\n", r.title, r.message, r.topmost ? 1 : 0);
        return Dialog_EscapeAnswer(r);
    }
    bool SetClipboardText(const char*) override { return false; }
};

void RunOutOfMemory(bool headless, bool throughMemoryManager) {
    // Death tests match standard error alone, so standard output is sent to the same descriptor.
    dup2(2, 1);
    static StderrBackend backend;
    Dialog_SetBackend(&backend);
    Console_Options().headless = headless;
    if (throughMemoryManager) {
        // 1 << 33 is 8589934592 bytes, the size the test expects in the output; size_t keeps the
        // shift from overflowing an int.
        MemoryManager_Alloc(size_t{1} << 33, __FILE__, __LINE__, false);
        // Reached only if the allocation returns; the extra line then breaks the anchored pattern.
        std::fprintf(stderr, "returned\n");
    }
    OutOfMemory_Handler(123456789012);
}

// Standard output's line, then standard error's.
TEST(OutOfMemoryDeathTest, HeadlessPrintsAndExitsWithoutABox) {
    EXPECT_EXIT(RunOutOfMemory(true, false), ::testing::ExitedWithCode(255),
                "^Out of Memory allocating 123456789012 bytes\n"
                "The runner ran out of memory allocating 123456789012 bytes\n$");
}

TEST(OutOfMemoryDeathTest, ShowsTheBoxFirst) {
    // The pattern is anchored at both ends, so it also fixes the order: box, standard output,
    // standard error.
    EXPECT_EXIT(RunOutOfMemory(false, false), ::testing::ExitedWithCode(255),
                "^box \\[Fatal Memory Error\\] \\[Out of Memory!\\] topmost=1\n"
                "Out of Memory allocating 123456789012 bytes\n"
                "The runner ran out of memory allocating 123456789012 bytes\n$");
}

TEST(OutOfMemoryDeathTest, MemoryManagerFailuresReachTheHandler) {
    // Installed before main by the program start-up.
    EXPECT_EXIT(RunOutOfMemory(true, true), ::testing::ExitedWithCode(255),
                "^Out of Memory allocating 8589934592 bytes\n"
                "The runner ran out of memory allocating 8589934592 bytes\n$");
}

}  // namespace
