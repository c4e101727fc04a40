/*
 * Checks how a runtime error becomes a report text, a console line, a dialog and possibly the end
 * of the game. Tests set g_ErrorContext and a fake interpreter state in g_code, call
 * Runner_ReportError, which adds a header, position and call stack, or Runner_ShowError, which
 * takes the text as it is, and then read the last error text, the log file and the hook counters.
 * A fatal error sets an abort state that makes later errors drop out, so the fixture clears it
 * around a test. The fixture starts headless; calling Script turns dialogs on.
 */
#include "runner/error_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/console.h"
#include "platform/dialog/dialog_backend.h"
#include "runner/error_dialog.h"
#include "runner/object.h"
#include "runner/object_table.h"
#include "script/code.h"
#include "script/rvalue.h"
#include "script/vm_error.h"

namespace {

// The rule lines are 92 characters, 93 with the line feed. The offset 93 used in later checks
// skips the first one.
const std::string kHashes(92, '#');
const std::string kDashes(92, '-');

struct Frame {
    const char* name;
    // With -1 the report names the routine but leaves out the "(line N)" part.
    int line;
};

// What the fake interpreter reports.
struct FakeCode {
    // While false, currentCode reports no position, and the report has no "at" line. The call
    // stack below is visited either way.
    bool running = false;
    ErrorCodePosition position;
    std::vector<Frame> stack;
};
// The code source lambdas capture nothing, so a test passes them its data through this global.
FakeCode g_code;

// Counts and texts written by the hooks during one test. The debugger flag is the exception: a
// test sets it to choose what debuggerAttached answers.
struct HookLog {
    int leaveFullScreen = 0;
    int clearInput = 0;
    int requestAbort = 0;
    int postQuit = 0;
    std::vector<std::string> failures;
    bool debugger = false;
    std::vector<std::string> debuggerTexts;
};
HookLog g_log;

// Fixture that replaces the interpreter, the hooks, the object table and the console options, and
// puts back or resets them afterwards.
class ErrorReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_code = FakeCode{};
        g_log = HookLog{};
        g_ErrorContext = ErrorContext{};
        // An abort left over from a fatal test would make the reports of this one return 0 and do
        // nothing.
        Runner_ClearAbort();
        Runner_SetShowErrors(true);
        Runner_SetAbortOnAllErrors(false);
        Runner_SetErrorOccurred(false);
        // The last error is global as well; releasing it keeps one test's text out of the next.
        RValue_Release(Runner_ErrorLastValue());
        g_VMQuietErrors = 0;

        ErrorCodeSource source;
        source.currentCode = [](ErrorCodePosition* out) {
            if (!g_code.running) return false;
            *out = g_code.position;
            return true;
        };
        source.visitCallStack = [](CallStackVisitor visit, void* context) {
            // Visited in the order stored, so tests list the innermost frame first.
            for (const Frame& f : g_code.stack)
                visit(context, f.name, f.line);
        };
        previousSource_ = ErrorReport_SetCodeSource(source);

        ErrorReportHooks hooks;
        hooks.leaveFullScreen = [] { ++g_log.leaveFullScreen; };
        hooks.clearInput = [] { ++g_log.clearInput; };
        hooks.requestAbort = [] { ++g_log.requestAbort; };
        hooks.postQuit = [] { ++g_log.postQuit; };
        hooks.gameFailed = [](const char* line) { g_log.failures.emplace_back(line); };
        hooks.debuggerAttached = [] { return g_log.debugger; };
        hooks.debuggerShowError = [](const char* text, bool) { g_log.debuggerTexts.emplace_back(text); };
        // Index 2 is the one timeline with a name; a null result is printed as <undefined>.
        hooks.timelineName = [](int index) -> const char* { return index == 2 ? "tl_intro" : nullptr; };
        previousHooks_ = ErrorReport_SetHooks(hooks);

        ErrorDialogHooks dialogHooks;
        // Stops the dialog's pauses before opening from slowing the tests down.
        dialogHooks.sleepMilliseconds = [](int) {};
        previousDialogHooks_ = ErrorDialog_SetHooks(dialogHooks);

        // Objects 0 to 5; only 5 has a name of its own.
        Object_Init();
        for (int i = 0; i <= 5; ++i)
            Object_Add();
        Object_Lookup(5)->SetName("o_ctrl_tracker");
        // Leaves a hole in the table: index 4 is in range but must be reported as <undefined>.
        Object_Delete(4);

        // The test's name is part of the path, so tests running at the same time do not write to
        // one log.
        logPath_ = std::string(RUNNER_BINARY_DIR) + "/error_report_test_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
        std::remove(logPath_.c_str());
        // Saved before the changes below, as TearDown assigns the whole struct back.
        savedOptions_ = Console_Options();
        Console_Options().headless = true;
        Console_Options().output = true;
        Console_Options().outputFile = logPath_;
    }

    void TearDown() override {
        ErrorReport_SetCodeSource(previousSource_);
        ErrorReport_SetHooks(previousHooks_);
        ErrorDialog_SetHooks(previousDialogHooks_);
        // One test installs a script host through ErrorReport_Install; this removes it again.
        ScriptHost_Install(nullptr);
        Object_Init();
        Dialog_SetBackend(nullptr);
        Console_Options() = savedOptions_;
        std::remove(logPath_.c_str());
        Runner_ClearAbort();
        g_VMQuietErrors = 0;
    }

    // Clears headless, since otherwise no dialog would open. A test that wants a backend and
    // headless mode must set headless again after this call. A second call destroys the first
    // backend and with it the object behind the earlier reference.
    ScriptedDialogBackend& Script(std::vector<std::string> answers) {
        Console_Options().headless = false;
        backend_ = std::make_unique<ScriptedDialogBackend>(std::move(answers));
        Dialog_SetBackend(backend_.get());
        return *backend_;
    }

    // Binary mode keeps line ends as written. A log file that was never created reads as an empty
    // string, the same as an empty one.
    std::string ConsoleLog() const {
        std::ifstream in(logPath_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Returns a copy, so a test can hold one error's text and compare it after later errors.
    static std::string LastError() { return Runner_GetLastErrorText(); }

    ErrorCodeSource previousSource_;
    ErrorReportHooks previousHooks_;
    ErrorDialogHooks previousDialogHooks_;
    std::unique_ptr<ScriptedDialogBackend> backend_;
    std::string logPath_;
    ConsoleOptions savedOptions_;
};

TEST_F(ErrorReportTest, EventErrorWithoutRunningCode) {
    g_ErrorContext.kind = 3;
    g_ErrorContext.index = 5;
    g_ErrorContext.number = 1;
    // The action is left at its default and printed as 1, because the report counts actions from
    // one. The event number follows "Step Event" without a blank.
    EXPECT_EQ(Runner_ReportError("Variable not set", false), 1);

    const std::string expected = kHashes +
                                 "\n"
                                 "ERROR in\n"
                                 "action number 1\n"
                                 "of  Step Event1\n"
                                 "for object o_ctrl_tracker:\n"
                                 "\n\n"
                                 "Variable not set\n" +
                                 kHashes + "\n" + kDashes + "\n";
    EXPECT_EQ(LastError(), expected);
    // The console line is the whole report behind a prefix, with one more line feed at the end.
    EXPECT_EQ(ConsoleLog(), "ERROR!!! :: " + expected + "\n");
    EXPECT_TRUE(Runner_GetErrorOccurred());
    EXPECT_FALSE(Runner_AbortUnderWay());
    EXPECT_EQ(g_log.requestAbort, 0);
    EXPECT_EQ(g_log.clearInput, 1);
    // Headless: no dialog, so the window is not asked to leave full screen.
    EXPECT_EQ(g_log.leaveFullScreen, 0);
}

TEST_F(ErrorReportTest, CallStackInnermostFirst) {
    g_ErrorContext.kind = 7;
    // There is no object 9 in the table, so the report has to fall back to <undefined>.
    g_ErrorContext.index = 9;
    g_ErrorContext.number = 62;
    g_code.stack = {{"gml_Script_load_board", 12}, {"ds_map_find_value", -1}, {"tsl_Object_o_grid_ow_Step_0", 40}};
    // The fatal flag changes the first line to "FATAL ERROR in"; the frames come after the dashed
    // rule.
    Runner_ReportError("bad", true);
    const std::string expected = kHashes +
                                 "\n"
                                 "FATAL ERROR in\n"
                                 "action number 1\n"
                                 "of Async Event: HTTP\n"
                                 "for object <undefined>:\n"
                                 "\n\n"
                                 "bad\n" +
                                 kHashes + "\n" + kDashes +
                                 "\n"
                                 "called from - gml_Script_load_board (line 12)\n"
                                 "called from - ds_map_find_value\n"
                                 "called from - tsl_Object_o_grid_ow_Step_0 (line 40)\n";
    EXPECT_EQ(LastError(), expected);
}

TEST_F(ErrorReportTest, TimelineHasNoBlankBeforeTheStep) {
    g_ErrorContext.kind = ERROR_CONTEXT_TIMELINE;
    g_ErrorContext.index = 2;
    g_ErrorContext.number = 30;
    Runner_ReportError("oops", false);
    EXPECT_EQ(LastError(), kHashes +
                               "\n"
                               "ERROR in\n"
                               "action number 1\n"
                               "at time step30\n"
                               "of time line tl_intro:\n"
                               "\n\n"
                               "oops\n" +
                               kHashes + "\n" + kDashes + "\n");

    g_ErrorContext.index = 3;
    // A non-fatal error leaves no abort behind, so a second report in the same test is still
    // processed. Index 3 gets a null name from the hook.
    Runner_ReportError("again", false);
    EXPECT_NE(LastError().find("of time line <undefined>:\n"), std::string::npos);
}

TEST_F(ErrorReportTest, ShaderCompilationReplacesThePrefix) {
    g_ErrorContext.kind = ERROR_CONTEXT_SHADER;
    g_ErrorContext.shaderName = "sh_blur";
    g_ErrorContext.fragmentShader = true;
    // Passed as non-fatal, yet the shader header says "FATAL ERROR": its wording does not depend
    // on the flag. It also replaces the action and object lines.
    Runner_ReportError("syntax error", false);
    EXPECT_EQ(LastError(), kHashes +
                               "\n"
                               "FATAL ERROR in Fragment Shader compilation\n"
                               "\n"
                               "ShaderName: sh_blur\n"
                               "\n\n"
                               "syntax error\n"
                               "\n" +
                               kHashes + "\n" + kDashes + "\n");

    g_ErrorContext.fragmentShader = false;
    Runner_ReportError("x", false);
    // Offset 93 is the start of the header. The heading takes 40 characters, the two line feeds 2
    // and "Shade" 5, which makes 47.
    EXPECT_EQ(LastError().substr(93, 47), "FATAL ERROR in Vertex Shader compilation\n\nShade");
}

TEST_F(ErrorReportTest, CompiledRoutineNamesItsActionNumber) {
    g_ErrorContext.kind = 6;
    g_ErrorContext.index = 5;
    g_ErrorContext.number = 4;
    g_code.running = true;
    // For a tsl_ name the number after the last underscore is the action number, printed as it is:
    // 4, not the context's 0 plus 1. No line table is set, so the position is the bare name
    // without a line.
    g_code.position.name = "tsl_Object_o_btn_tri_Mouse_4";
    Runner_ReportError("unable to add a number to string", false);
    EXPECT_EQ(LastError(), kHashes +
                               "\n"
                               "ERROR in\n"
                               "action number 4\n"
                               "of Mouse Event for Left Pressed\n"
                               "for object o_ctrl_tracker:\n"
                               "\n\n"
                               "unable to add a number to string\n"
                               "at tsl_Object_o_btn_tri_Mouse_4\n" +
                               kHashes + "\n" + kDashes + "\n");

    // Any other name keeps the context's action number.
    g_ErrorContext.action = 2;
    g_code.position.name = "gml_Object_o_btn_tri_Mouse_4";
    Runner_ReportError("x", false);
    EXPECT_NE(LastError().find("action number 3\n"), std::string::npos);
}

// Builds a line table whose pairs start one byte into the block, as they may
// inside a data image.
struct LineTable {
    // The words are copied bytewise to an odd address, so code that reads them as aligned integers
    // would fail on strict platforms. view points into bytes and does not own it, so a copied
    // LineTable would still refer to the original's block.
    explicit LineTable(std::vector<uint32_t> words) : bytes(1 + words.size() * 4) {
        std::memcpy(bytes.data() + 1, words.data(), words.size() * 4);
        view.m_pBuffer = bytes.data() + 1;
        view.m_size = static_cast<int32_t>(words.size() * 4);
    }
    std::vector<uint8_t> bytes;
    VMBuffer view;
};

TEST_F(ErrorReportTest, LineTableGivesTheLineAndItsSource) {
    const char* source = "a = 1;\nb = c;\r\nd = 2;\n";
    LineTable table({0, 0, 8, 9, 20, 17});
    g_ErrorContext.kind = 3;
    g_ErrorContext.index = 5;
    g_code.running = true;
    g_code.position = {"gml_Object_o_ctrl_tracker_Step_0", &table.view, source, 12};
    Runner_ReportError("c not set", false);
    EXPECT_EQ(LastError(), kHashes +
                               "\n"
                               "ERROR in\n"
                               "action number 1\n"
                               "of  Step Event0\n"
                               "for object o_ctrl_tracker:\n"
                               "\n\n"
                               "c not set\n"
                               " at gml_Object_o_ctrl_tracker_Step_0 (line 2) - b = c;\n" +
                               kHashes + "\n" + kDashes + "\n");

    // Before the first pair there is no line.
    table.bytes[1] = 4;
    // The byte set above is the lowest one of the first pair's position on a little-endian
    // machine, making it 4. Position 2 now comes before the first pair, which gives line -1.
    g_code.position.position = 2;
    Runner_ReportError("early", false);
    EXPECT_NE(LastError().find(" at gml_Object_o_ctrl_tracker_Step_0 (line -1) - <unknown source line>\n"),
              std::string::npos);

    // Position 30 is past the last pair and would find one, but without source text there is
    // nothing to count lines in, so the line is -1 again.
    g_code.position.source = nullptr;
    g_code.position.position = 30;
    Runner_ReportError("no source", false);
    EXPECT_NE(LastError().find(" (line -1) - <unknown source line>\n"), std::string::npos);
}

TEST_F(ErrorReportTest, LineMarkerNamesTheRoutineAndItsAction) {
    const char* source = "x\n#line tsl_Object_o_grid_ow_Draw_2 10\ny = z;\r\n";
    // Offset 41 is the "=" in "y = z;": 2 characters for the first line, 37 for the marker line,
    // then 2 more. The marker numbers the line after it as 10.
    LineTable table({0, 41});
    g_ErrorContext.kind = 8;
    g_ErrorContext.index = 5;
    g_code.running = true;
    // The marker's routine name wins over this one, both in the "at" line and for the action
    // number: Draw_2 gives action 2, where the gml_ name would give the context's 1.
    g_code.position = {"gml_Object_o_grid_ow_Draw_0", &table.view, source, 0};
    Runner_ReportError("z not set", false);
    const std::string report = LastError();
    EXPECT_NE(report.find("action number 2\nof Draw Event\n"), std::string::npos) << report;
    EXPECT_NE(report.find(" at tsl_Object_o_grid_ow_Draw_2 (line 10) - y = z;\n"), std::string::npos) << report;
}

TEST_F(ErrorReportTest, FatalErrorStopsTheGameAndLaterErrorsAreDropped) {
    g_ErrorContext.kind = 0;
    g_ErrorContext.index = -1;
    // A fatal error in headless mode takes the game down without a dialog: abort flag,
    // requestAbort, postQuit and one failure line.
    Runner_ReportError("first", true);
    EXPECT_TRUE(Runner_AbortUnderWay());
    EXPECT_EQ(g_log.requestAbort, 1);
    EXPECT_EQ(g_log.postQuit, 1);
    // The game failed: where and what, in one line.
    EXPECT_EQ(
        g_log.failures,
        (std::vector<std::string>{"FATAL ERROR in action number 1 of Create Event for object <undefined>: first"}));
    const std::string first = LastError();
    const std::string log = ConsoleLog();

    // Cleared by hand so that the check below can tell whether a dropped error sets it again.
    Runner_SetErrorOccurred(false);
    // While an abort is under way both entry points return 0 and leave the last error, the log and
    // the flag alone. This keeps the error that caused the abort as the one on record.
    EXPECT_EQ(Runner_ReportError("second", false), 0);
    EXPECT_EQ(Runner_ShowError("third", true), 0);
    EXPECT_EQ(LastError(), first);
    EXPECT_EQ(ConsoleLog(), log);
    EXPECT_FALSE(Runner_GetErrorOccurred());
    EXPECT_EQ(g_log.requestAbort, 1);

    Runner_ClearAbort();
    // Clearing the abort, as a restart would need, makes errors count again, and the result is 1.
    EXPECT_EQ(Runner_ShowError("after restart", false), 1);
    EXPECT_EQ(LastError(), "after restart");
}

TEST_F(ErrorReportTest, NonFatalDialogIgnoreLetsTheGameGoOn) {
    auto& script = Script({"Ignore"});
    EXPECT_EQ(Runner_ShowError("a\tb\n\nc", false), 1);
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].buttons, (std::vector<std::string>{"Abort", "Ignore", "Copy", "Clear"}));
    // The dialog text is laid out afresh: a rule of 43 underscores, the tab as seven blanks and
    // the double line feed as one break.
    EXPECT_EQ(script.Shown()[0].message, "\r\n___________________________________________\r\na       b\r\nc\r\n");
    EXPECT_FALSE(Runner_AbortUnderWay());
    // One call comes with the error itself and one with the dialog; with errors switched off the
    // count is 1, and in headless mode 0.
    EXPECT_EQ(g_log.leaveFullScreen, 2);
    EXPECT_EQ(g_log.clearInput, 1);
    // The last error keeps the text as passed in; the layout is for the dialog alone.
    EXPECT_EQ(LastError(), "a\tb\n\nc");
    EXPECT_EQ(g_ErrorRecord.text, nullptr);
}

TEST_F(ErrorReportTest, AbortMakesANonFatalErrorFatal) {
    // Copy leaves the dialog open, so the Abort that follows belongs to a second box.
    auto& script = Script({"Copy", "Abort"});
    Runner_ShowError("boom", false);
    EXPECT_TRUE(Runner_AbortUnderWay());
    EXPECT_EQ(g_log.requestAbort, 1);
    EXPECT_EQ(g_log.postQuit, 1);
    // The player chose to stop: the game did not fail.
    EXPECT_TRUE(g_log.failures.empty());
    EXPECT_EQ(script.ClipboardWrites(),
              (std::vector<std::string>{"\r\n___________________________________________\r\nboom\r\n"}));
}

TEST_F(ErrorReportTest, FatalDialogOffersNoIgnore) {
    // Ignore is not a button of a fatal dialog, so scripting it must neither let the game go on
    // nor bring up a second box.
    auto& script = Script({"Ignore", "Abort"});
    Runner_ShowError("fatal", true);
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].buttons, (std::vector<std::string>{"Abort", "Copy", "Clear"}));
    EXPECT_TRUE(Runner_AbortUnderWay());
}

TEST_F(ErrorReportTest, NoErrorsOnlyLogs) {
    auto& script = Script({"Abort"});
    // Switching errors off removes the dialog but not the record: last error, log line and error
    // flag are still written. The scripted Abort is never asked for, so the game goes on.
    Runner_SetShowErrors(false);
    Runner_ShowError("logged", false);
    EXPECT_TRUE(script.Shown().empty());
    EXPECT_FALSE(Runner_AbortUnderWay());
    EXPECT_EQ(LastError(), "logged");
    EXPECT_EQ(ConsoleLog(), "ERROR!!! :: logged\n");
    EXPECT_TRUE(Runner_GetErrorOccurred());
    EXPECT_EQ(g_log.leaveFullScreen, 1);
}

TEST_F(ErrorReportTest, HeadlessNeverOpensADialog) {
    auto& script = Script({"Abort"});
    // Has to come after Script, which turns headless off.
    Console_Options().headless = true;
    Runner_ShowError("quiet run", false);
    // The fatal call is last because it makes later errors drop out. It aborts even though no box
    // was shown.
    Runner_ShowError("fatal run", true);
    EXPECT_TRUE(script.Shown().empty());
    EXPECT_TRUE(Runner_AbortUnderWay());
    EXPECT_EQ(g_log.leaveFullScreen, 0);
}

TEST_F(ErrorReportTest, AbortOnAllErrorsMakesEveryErrorFatal) {
    auto& script = Script({});
    Runner_SetAbortOnAllErrors(true);
    Runner_ShowError("minor", false);
    ASSERT_EQ(script.Shown().size(), 1u);
    // Three buttons means no Ignore: the non-fatal error is treated as fatal before the box opens.
    // Unlike Abort chosen by the player, this counts as a failed game.
    EXPECT_EQ(script.Shown()[0].buttons.size(), 3u);
    EXPECT_TRUE(Runner_AbortUnderWay());
    EXPECT_EQ(g_log.failures, (std::vector<std::string>{"minor"}));
}

TEST_F(ErrorReportTest, ErrorSummaryIsOneLineWithoutRulesOrCallStack) {
    const std::string hashes(92, '#');
    const std::string dashes(92, '-');
    // The summary joins lines with single blanks, trims the ends and drops the rules of #, - and
    // _. In the fourth case the text after the dashed rule, "called from - f", is cut off as well,
    // leaving "FATAL ERROR in x: bad at code".
    const struct {
        std::string text;
        const char* line;
    } cases[] = {
        {"", ""},
        {"Error on load\nUnable to find variable x\n", "Error on load Unable to find variable x"},
        {"ERROR in\naction number 1\nof Create Event\nfor object o_main:\n\n\n  spaced out\t\n",
         "ERROR in action number 1 of Create Event for object o_main: spaced out"},
        {hashes + "\nFATAL ERROR in\r\nx:\r\n\r\nbad\nat code\n" + hashes + "\n" + dashes + "\ncalled from - f\n",
         "FATAL ERROR in x: bad at code"},
        {"\r\n" + std::string(43, '_') + "\r\nboxed\r\n", "boxed"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Runner_ErrorSummary(c.text.c_str()), c.line) << c.text;
}

TEST_F(ErrorReportTest, DebuggerShowsTheErrorInsteadOfTheDialog) {
    auto& script = Script({"Abort"});
    // With a debugger attached the text goes there in the dialog's layout. No box opens, so the
    // scripted Abort has no effect and a non-fatal error lets the game go on.
    g_log.debugger = true;
    Runner_ShowError("x\ny", false);
    EXPECT_TRUE(script.Shown().empty());
    EXPECT_EQ(g_log.debuggerTexts,
              (std::vector<std::string>{"\r\n___________________________________________\r\nx\r\ny\r\n"}));
    EXPECT_FALSE(Runner_AbortUnderWay());
}

TEST_F(ErrorReportTest, QuietErrorsWriteNoConsoleLine) {
    // A non-zero count silences the console line alone; the last error and the error flag are
    // still set.
    g_VMQuietErrors = 1;
    Runner_ShowError("hidden", false);
    EXPECT_EQ(ConsoleLog(), "");
    EXPECT_EQ(LastError(), "hidden");
    EXPECT_TRUE(Runner_GetErrorOccurred());
}

TEST_F(ErrorReportTest, DialogLayoutOfLineBreaksAndTabs) {
    auto& script = Script({"Ignore"});
    // A pair of line break characters, mixed or alike, makes one break, so LF LF gives one and
    // three LFs give two. LF CR LF also gives two, which shows as an empty line after x.
    Runner_ShowErrorDialog("line1\n\nline2\r\n\tx\n\r\ny\r\rz\n\n\nend", true);
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(
        script.Shown()[0].message,
        "\r\n___________________________________________\r\nline1\r\nline2\r\n       x\r\n\r\ny\r\nz\r\n\r\nend\r\n");
    // A text of nothing but tabs grows sevenfold.
    std::string tabs(1000, '\t');
    Script({"Ignore"});
    Runner_ShowErrorDialog(tabs.c_str(), true);
    // Read through backend_, because the second Script call destroyed the object behind script.
    // The sum is CR LF, 43 underscores, CR LF, 1000 tabs of seven blanks and a final CR LF: 7049
    // characters.
    EXPECT_EQ(backend_->Shown()[0].message.size(), 2u + 43 + 2 + 7000 + 2);
}

TEST_F(ErrorReportTest, LongMessagesAreCutInTheHeaderOnly) {
    std::string message(40000, 'm');
    g_ErrorContext.kind = 1;
    g_ErrorContext.index = 4;
    Runner_ReportError(message.c_str(), false);
    const std::string report = LastError();
    // These 68 characters count towards the limit of 32767, so 32699 of the 40000 message
    // characters remain. The closing rules are added after the cut and stay whole.
    const std::string start = "ERROR in\naction number 1\nof Destroy Event\nfor object <undefined>:\n\n\n";
    ASSERT_EQ(report.substr(93, start.size()), start);
    // The header holds 32767 characters; the rest of the report follows in full.
    EXPECT_EQ(report.size(), 93 + 32767 + 1 + 93 + 93);
}

TEST_F(ErrorReportTest, MessagesAreNeverFormats) {
    g_ErrorContext.kind = 0;
    // Frame names and messages are data. Taken as a printf format, %s and %n would read or write
    // through arguments that were never passed, so both must appear unchanged.
    g_code.stack = {{"%s%n", 1}};
    Runner_ReportError("100% %s %n", false);
    EXPECT_NE(LastError().find("\n\n\n100% %s %n\n"), std::string::npos);
    EXPECT_NE(LastError().find("called from - %s%n (line 1)\n"), std::string::npos);
}

TEST_F(ErrorReportTest, InstalledForTheValueLayerAndTheScriptHost) {
    // TearDown does not restore the value layer's hooks, so the test keeps them here and puts them
    // back at its end.
    VMErrorHooks before = VM_GetErrorHooks();
    ErrorReport_Install();
    g_ErrorContext.kind = 0;
    // VM_ReportError must end up in Runner_ReportError, which the header before the message shows.
    EXPECT_EQ(VM_ReportError("from values", false), 1);
    EXPECT_NE(LastError().find("\n\n\nfrom values\n"), std::string::npos);
    // Through the script host the two entry points stay distinct: ShowError keeps the bare text,
    // ReportError builds the full report.
    ScriptHost()->Runner_ShowError("from scripts", false);
    EXPECT_EQ(LastError(), "from scripts");
    EXPECT_STREQ(ScriptHost()->LastErrorText(), "from scripts");
    ScriptHost()->Runner_ReportError("reported", false);
    EXPECT_NE(LastError().find("\n\n\nreported\n"), std::string::npos);
    VM_SetErrorHooks(before);
}

}  // namespace
