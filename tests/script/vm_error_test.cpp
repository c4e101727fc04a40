/*
 * Drives the error reporting calls against the fixture's log of messages, fatal flags, exit codes
 * and ended games, then the stream console on its own. Each error is raised first, and its route
 * is read from what was recorded: a process exit, an ended game, or in quiet mode just a flag and
 * an ended frame. Hooks and flags are global, so a case that swaps them has to keep the order of
 * its steps.
 */
#include "script/vm_error.h"

#include <gtest/gtest.h>

#include <string>

#include "value_test_util.h"

using namespace valuetest;

namespace {

class VMErrorTest : public ValueTest {};

// The tests only pass this made-up address along and compare it; an error path that read through
// it would touch invalid memory.
VMCallFrame* const kFrame = reinterpret_cast<VMCallFrame*>(uintptr_t{0x1234});
VMCallFrame* g_endedFrame = nullptr;

TEST_F(VMErrorTest, FrameErrorIsFatalWithExitCodeMinusOne) {
    VM_FrameError(kFrame, "bad operand %d", 7);
    ASSERT_EQ(errors_.log().messages.size(), 1u);
    EXPECT_EQ(errors_.Last(), "bad operand 7");
    EXPECT_TRUE(errors_.log().fatal[0]);
    EXPECT_EQ(errors_.log().exits, std::vector<int>{-1});
    VM_Error("other %s", "error");
    // The log accumulates: -1 from the frame error, then 1 from VM_Error.
    EXPECT_EQ(errors_.log().exits, (std::vector<int>{-1, 1}));
}

TEST_F(VMErrorTest, ChainedGameEndsInsteadOfProcess) {
    errors_.log().chained = true;
    VM_FrameError(kFrame, "x");
    VM_Error("y");
    EXPECT_EQ(errors_.log().endGames, 2);
    EXPECT_TRUE(errors_.log().exits.empty());
}

TEST_F(VMErrorTest, QuietModeEndsTheFrameAndRaisesTheFlag) {
    // Starts from the installed hooks so that replacing endFrame leaves the others in place.
    VMErrorHooks hooks = VM_GetErrorHooks();
    hooks.endFrame = [](VMCallFrame* frame) { g_endedFrame = frame; };
    VM_SetErrorHooks(hooks);
    g_endedFrame = nullptr;
    g_VMQuietErrors = 1;
    VM_FrameError(kFrame, "quiet");
    EXPECT_EQ(g_endedFrame, kFrame);
    EXPECT_EQ(g_VMErrorOccurred, 1);
    // Cleared by hand, so the next check proves that VM_Error raises the flag itself.
    g_VMErrorOccurred = 0;
    VM_Error("quiet too");
    EXPECT_EQ(g_VMErrorOccurred, 1);
    EXPECT_TRUE(errors_.log().messages.empty());
    EXPECT_TRUE(errors_.log().exits.empty());
}

TEST_F(VMErrorTest, LongMessagesAreCutAndScriptTextIsNeverAFormat) {
    std::string longText(3000, 'a');
    VM_Error("%s", longText.c_str());
    EXPECT_EQ(errors_.Last(), std::string(1023, 'a'));
    VM_ErrorText("100% %s %n %x");
    EXPECT_EQ(errors_.Last(), "100% %s %n %x");
}

TEST_F(VMErrorTest, ReportWithoutRunnerGoesToTheConsole) {
    VMErrorHooks none;
    VMErrorHooks previous = VM_SetErrorHooks(none);
    // With no arguments behind it, this text would make a formatter read values that were never
    // passed.
    EXPECT_EQ(VM_ReportError("%s%s%s", false), 0);
    VM_SetErrorHooks(previous);
}

TEST_F(VMErrorTest, StreamConsoleKeepsEverything) {
    TErrStreamConsole console;
    EXPECT_EQ(console.Capacity(), 102400);
    EXPECT_STREQ(console.Text(), "");
    EXPECT_TRUE(console.Query(1, 2));
    std::string expected;
    for (int piece = 0; piece < 20; ++piece) {
        std::string text(10000, static_cast<char>('a' + piece));
        console.Output("%s", text.c_str());
        expected += text;
    }
    EXPECT_EQ(std::string(console.Text()), expected);
    // Each growth adds the piece's length + 1024; simulated outside the code,
    // the twenty pieces grow it nine times.
    EXPECT_EQ(console.Capacity(), 201616);
}

TEST_F(VMErrorTest, StreamConsoleCutsOnePieceAtItsBuffer) {
    TErrStreamConsole console;
    std::string big(20000, 'q');
    console.Output("%s", big.c_str());
    EXPECT_EQ(std::string(console.Text()), std::string(16383, 'q'));
    console.Output("%d-%s", 5, "x");
    // The cut piece ends at offset 16383, so the next one starts exactly there.
    EXPECT_EQ(std::string(console.Text()).substr(16383), "5-x");
}

}  // namespace
