// Forms: the scripted driver's answer lines, the argument vectors zenity is
// started with (its documented options), how its exit code and output become
// an answer, and a real start of a stand-in zenity found on PATH.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dialog/dialog_backend.h"
#include "platform/dialog/dialog_zenity.h"

namespace fs = std::filesystem;

namespace {

// For the file pickers the prompt carries the filter list, text the suggested file name and folder
// the starting folder. Parameters left out become empty strings, not null.
DialogForm Form(DialogFormKind kind, const char* title, const char* prompt, const char* text = "",
                const char* password = "", const char* folder = "") {
    DialogForm form;
    form.kind = kind;
    form.title = title;
    form.prompt = prompt;
    form.text = text;
    form.password = password;
    form.folder = folder;
    return form;
}

// Polls a session the way the main loop does, for at most ten seconds.
bool Await(DialogSession* session, DialogFormAnswer* answer) {
    // The poll comes before the sleep, so an answer that is already there costs no waiting; 1000
    // sleeps of 10 ms make up the limit.
    for (int i = 0; i < 1000; ++i) {
        if (session->Poll(answer)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// PATH set for one test and put back afterwards.
class PathGuard {
public:
    explicit PathGuard(const std::string& path) {
        const char* old = std::getenv("PATH");
        had_ = old != nullptr;
        // Copied before setenv, which can invalidate the pointer getenv returned.
        if (had_) old_ = old;
        setenv("PATH", path.c_str(), 1);
    }
    ~PathGuard() {
        if (had_) {
            setenv("PATH", old_.c_str(), 1);
        } else {
            unsetenv("PATH");
        }
    }

private:
    // Tells an unset PATH from an empty one, which old_ alone could not.
    bool had_ = false;
    std::string old_;
};

std::string TempFolder(const char* name) {
    // The process id keeps test runs going on at the same time apart. A folder left behind under
    // the same id is emptied first, so an old args.txt or pid file cannot be taken for a new one.
    fs::path folder = fs::temp_directory_path() / (std::string(name) + "_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder.string();
}

// A stand-in zenity: writes each argument on its own line to args.txt, prints
// the answer and leaves with the exit code.
void WriteFakeZenity(const std::string& folder, const std::string& answer, int exitCode) {
    std::string path = folder + "/zenity";
    std::ofstream script(path);
    // The answer is the format string of the shell's printf, inside single quotes. Escapes such as
    // \037 and \n are therefore turned into bytes by the script, while a percent sign or a single
    // quote in the answer would break it.
    script << "#!/bin/sh\n"
           << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << folder << "/args.txt'\n"
           << "printf '" << answer << "'\n"
           << "exit " << exitCode << "\n";
    // The text has to be written out completely before the script is started.
    script.close();
    chmod(path.c_str(), 0755);
}

// An argument containing a line break would come back as two entries, so texts checked through
// args.txt have to stay on one line.
std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

TEST(ScriptedForms, AnswerLinesGiveButtonTextPasswordAndDelay) {
    struct Case {
        const char* line;
        int delay;
        int button;
        const char* text;
        const char* password;
    };
    // A line is an optional poll count with a colon, the button, then a text and a password, each
    // after a tab. "2:Yes" gives false twice and answers on the third poll. "3x:OK" has no valid
    // count, so it names no known button and closes with 0 at once. Digits after the tab, as in
    // "12abc", are plain text.
    const Case cases[] = {
        {"OK", 0, 1, "", ""},
        {"Yes", 0, 1, "", ""},
        {"No", 0, 0, "", ""},
        {"Cancel\tignored", 0, 0, "ignored", ""},
        {"OK\t12abc", 0, 1, "12abc", ""},
        {"OK\tbob\tse#cret", 0, 1, "bob", "se#cret"},
        {"OK\t\tpw", 0, 1, "", "pw"},
        {"2:Yes", 2, 1, "", ""},
        {"Maybe", 0, 0, "", ""},
        {"3x:OK", 0, 0, "", ""},
    };
    for (const Case& c : cases) {
        ScriptedDialogBackend backend({c.line});
        std::unique_ptr<DialogSession> session = backend.OpenForm(Form(DialogFormKind::Login, "t", "p"));
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(backend.OpenForms(), 1);
        DialogFormAnswer answer;
        for (int i = 0; i < c.delay; ++i)
            EXPECT_FALSE(session->Poll(&answer)) << c.line << " poll " << i;
        ASSERT_TRUE(session->Poll(&answer)) << c.line;
        EXPECT_EQ(answer.button, c.button) << c.line;
        EXPECT_EQ(answer.text, c.text) << c.line;
        EXPECT_EQ(answer.password, c.password) << c.line;
        // The count drops with the answer, while the session object still exists.
        EXPECT_EQ(backend.OpenForms(), 0);
        // Answered once only.
        EXPECT_FALSE(session->Poll(&answer));
    }
}

TEST(ScriptedForms, KeepWhatEachFormShowedAndShareTheAnswersWithMessageBoxes) {
    ScriptedDialogBackend backend({"Yes", "OK\tname"});
    const DialogButton buttons[] = {{6, "Yes", true, false}, {7, "No", false, true}};
    MessageBoxRequest box;
    box.buttons = buttons;
    box.buttonCount = 2;
    // The box takes "Yes" from the front of the list, which leaves "OK\tname" for the form.
    EXPECT_EQ(backend.ShowMessageBox(box), 6);
    auto session = backend.OpenForm(Form(DialogFormKind::Text, "Caption", "Prompt", "default"));
    DialogFormAnswer answer;
    ASSERT_TRUE(session->Poll(&answer));
    EXPECT_EQ(answer.text, "name");
    ASSERT_EQ(backend.ShownForms().size(), 1u);
    EXPECT_EQ(backend.ShownForms()[0].kind, DialogFormKind::Text);
    EXPECT_EQ(backend.ShownForms()[0].title, "Caption");
    EXPECT_EQ(backend.ShownForms()[0].prompt, "Prompt");
    // The record holds what the form was opened with, so this is the default text and not the
    // answer "name".
    EXPECT_EQ(backend.ShownForms()[0].text, "default");
    // No answer left: the next form closes unanswered.
    auto late = backend.OpenForm(Form(DialogFormKind::Question, "c", "q"));
    // With the list empty the form still opens and finishes on its first poll, so a loop that
    // polls it does not hang.
    ASSERT_TRUE(late->Poll(&answer));
    EXPECT_EQ(answer.button, 0);
}

TEST(ScriptedForms, ClosingAnOpenFormCountsItClosed) {
    ScriptedDialogBackend backend({"5:OK"});
    {
        // It is never polled, so the delay of five keeps it open. The end of the block destroys
        // the session, and that alone has to lower the count.
        auto session = backend.OpenForm(Form(DialogFormKind::Message, "c", "m"));
        EXPECT_EQ(backend.OpenForms(), 1);
    }
    EXPECT_EQ(backend.OpenForms(), 0);
}

// A null session means that no form was opened, which differs from a session that finishes with
// button 0.
TEST(NoneForms, NoFormIsShown) {
    NoneDialogBackend none;
    for (DialogFormKind kind : {DialogFormKind::Text, DialogFormKind::Question, DialogFormKind::Message,
                                DialogFormKind::Login, DialogFormKind::OpenFile, DialogFormKind::SaveFile})
        EXPECT_EQ(none.OpenForm(Form(kind, "t", "p")), nullptr);
}

TEST(ZenityArguments, EachFormHasItsOptions) {
    struct Case {
        DialogForm form;
        std::vector<std::string> args;
    };
    // The lists start at the first option, without the program name. In --text both CR and CR LF
    // become LF, and &, < and > are escaped because zenity reads that text as markup; the title
    // "<b>" stays as it is. Filters come in pairs of label and patterns, with semicolons turned
    // into spaces. Folder and name join into one --filename, which is left out when both are
    // empty. The login form sets its own separator, so a "|" in a password does not split the
    // answer.
    const Case cases[] = {
        {Form(DialogFormKind::Text, "Game", "Name?", "Anna"),
         {"--entry", "--title=Game", "--text=Name?", "--entry-text=Anna"}},
        {Form(DialogFormKind::Question, "Game", "Reset all tracker data?"),
         {"--question", "--title=Game", "--text=Reset all tracker data?", "--ok-label=Yes", "--cancel-label=No"}},
        {Form(DialogFormKind::Message, "Game", "a\rb\r\nc"), {"--info", "--title=Game", "--text=a\nb\nc"}},
        {Form(DialogFormKind::Message, "<b>", "1 < 2 & 3 > 2"),
         {"--info", "--title=<b>", "--text=1 &lt; 2 &amp; 3 &gt; 2"}},
        {Form(DialogFormKind::Login, "Login", ""),
         {"--forms", "--title=Login", "--text=", "--add-entry=Username", "--add-password=Password",
          "--separator=\x1f"}},
        {Form(DialogFormKind::OpenFile, "Pick", "Images|*.png;*.jpg|All files|*.*", "a.png", "", "/tmp/x"),
         {"--file-selection", "--title=Pick", "--filename=/tmp/x/a.png", "--file-filter=Images | *.png *.jpg",
          "--file-filter=All files | *.*"}},
        {Form(DialogFormKind::SaveFile, "", "Text|*.txt", "", "", ""),
         {"--file-selection", "--title=", "--save", "--confirm-overwrite", "--file-filter=Text | *.txt"}},
        // A text that looks like an option stays inside its own argument.
        {Form(DialogFormKind::Text, "--help", "--version", "--x"),
         {"--entry", "--title=--help", "--text=--version", "--entry-text=--x"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Zenity_Arguments(c.form), c.args) << c.args[0] << " " << c.args[1];
}

TEST(ZenityAnswers, ExitCodeAndOutputBecomeTheAnswer) {
    struct Case {
        DialogFormKind kind;
        int exitCode;
        const char* output;
        int button;
        const char* text;
        const char* password;
    };
    // Only exit code 0 gives button 1; with another code the output is dropped, as "partial" with
    // code 5 shows. One line end is cut off, and a login splits at \x1f, or is all user name
    // without it. When adding cases, mind that a \x escape swallows every hex digit after it: a
    // password starting with a to f or a digit would need a split literal.
    const Case cases[] = {
        {DialogFormKind::Text, 0, "typed text\n", 1, "typed text", ""},
        {DialogFormKind::Text, 0, "no newline", 1, "no newline", ""},
        {DialogFormKind::Text, 1, "", 0, "", ""},
        {DialogFormKind::Text, 5, "partial\n", 0, "", ""},
        {DialogFormKind::Question, 0, "", 1, "", ""},
        {DialogFormKind::Question, 1, "", 0, "", ""},
        {DialogFormKind::Message, 0, "", 1, "", ""},
        // Closed without OK, or zenity could not open a window.
        {DialogFormKind::Message, 1, "", 0, "", ""},
        {DialogFormKind::Message, 255, "", 0, "", ""},
        {DialogFormKind::Login, 0, "bob\x1fse|cret\n", 1, "bob", "se|cret"},
        {DialogFormKind::Login, 0, "\x1fpw\n", 1, "", "pw"},
        {DialogFormKind::Login, 0, "onlyname\n", 1, "onlyname", ""},
        {DialogFormKind::Login, 1, "bob\x1fpw\n", 0, "", ""},
        {DialogFormKind::OpenFile, 0, "/home/p/a b.png\n", 1, "/home/p/a b.png", ""},
        {DialogFormKind::SaveFile, 1, "", 0, "", ""},
    };
    for (const Case& c : cases) {
        std::string output = c.output;
        DialogFormAnswer answer;
        // A reused answer has to be overwritten, also when the form was cancelled.
        answer.text = "stale";
        Zenity_ParseAnswer(c.kind, c.exitCode, &output, &answer);
        EXPECT_EQ(answer.button, c.button) << c.output;
        EXPECT_EQ(answer.text, c.text) << c.output;
        EXPECT_EQ(answer.password, c.password) << c.output;
        // The parser empties the caller's buffer whatever the exit code, so a login's password
        // does not stay in it.
        EXPECT_TRUE(output.empty());
    }
}

TEST(Zenity, AbsentFromPathShowsNothing) {
    std::string folder = TempFolder("zenity_absent");
    // PATH holds nothing but an empty folder, so a zenity installed on the machine cannot be
    // found.
    PathGuard path(folder);
    EXPECT_EQ(Zenity_Find(), "");
    EXPECT_EQ(Zenity_Open(Form(DialogFormKind::Text, "t", "p")), nullptr);

    // The base driver then shows text entry, logins and file pickers not at
    // all, and questions as its own message boxes.
    class Boxes : public DialogBackend {
    public:
        const char* Name() const override { return "boxes"; }
        int ShowMessageBox(const MessageBoxRequest& request) override {
            titles.emplace_back(request.title);
            topmost = request.topmost;
            return 1;
        }
        bool SetClipboardText(const char*) override { return false; }
        std::vector<std::string> titles;
        bool topmost = false;
    } boxes;
    EXPECT_EQ(boxes.OpenForm(Form(DialogFormKind::Text, "t", "p")), nullptr);
    EXPECT_EQ(boxes.OpenForm(Form(DialogFormKind::Login, "t", "p")), nullptr);
    EXPECT_EQ(boxes.OpenForm(Form(DialogFormKind::OpenFile, "t", "p")), nullptr);
    // ShowMessageBox returns its answer directly, so the session the base driver hands out is
    // already finished on the first poll.
    auto question = boxes.OpenForm(Form(DialogFormKind::Question, "Asked", "q"));
    ASSERT_NE(question, nullptr);
    DialogFormAnswer answer;
    ASSERT_TRUE(question->Poll(&answer));
    EXPECT_EQ(answer.button, 1);
    EXPECT_EQ(boxes.titles, std::vector<std::string>{"Asked"});
    // Form() sets nothing of the kind, so the flag comes from the base driver.
    EXPECT_TRUE(boxes.topmost);
    fs::remove_all(folder);
}

TEST(Zenity, StartsWithoutAShellAndReadsTheAnswerWhilePolled) {
    std::string folder = TempFolder("zenity_fake");
    // The script's printf turns \037 into the byte 0x1f, the separator asked for in the arguments,
    // so the output splits into "bob" and "pa ss;$(x)". An octal escape ends after three digits,
    // so the "p" is not part of it.
    WriteFakeZenity(folder, "bob\\037pa ss;$(x)\\n", 0);
    PathGuard path(folder + ":/bin:/usr/bin");
    EXPECT_EQ(Zenity_Find(), folder + "/zenity");

    auto session = Zenity_Open(Form(DialogFormKind::Login, "Login", "a 'quoted' $HOME `x`"));
    ASSERT_NE(session, nullptr);
    DialogFormAnswer answer;
    ASSERT_TRUE(Await(session.get(), &answer));
    EXPECT_EQ(answer.button, 1);
    EXPECT_EQ(answer.text, "bob");
    EXPECT_EQ(answer.password, "pa ss;$(x)");
    // The texts arrive as single arguments, untouched by any shell.
    std::vector<std::string> args = ReadLines(folder + "/args.txt");
    std::vector<std::string> expected = {"--forms",
                                         "--title=Login",
                                         "--text=a 'quoted' $HOME `x`",
                                         "--add-entry=Username",
                                         "--add-password=Password",
                                         "--separator=\x1f"};
    EXPECT_EQ(args, expected);

    // Replaced only after the first session has answered, so no script still running is changed.
    WriteFakeZenity(folder, "", 1);
    auto cancelled = Zenity_Open(Form(DialogFormKind::Text, "t", "p", "d"));
    ASSERT_NE(cancelled, nullptr);
    ASSERT_TRUE(Await(cancelled.get(), &answer));
    EXPECT_EQ(answer.button, 0);
    // The answer object still held "bob" from the login, so this also shows that cancelling clears
    // it.
    EXPECT_EQ(answer.text, "");
    fs::remove_all(folder);
}

TEST(Zenity, ClosingASessionEndsTheProgram) {
    std::string folder = TempFolder("zenity_slow");
    std::ofstream script(folder + "/zenity");
    // $$ is the shell's own id, and exec lets sleep take over that same process. The number in the
    // file is thus the id of the program that keeps running, and no child is left behind when it
    // is ended. The 30 seconds outlast the wait below, so the program does not finish by itself
    // first.
    script << "#!/bin/sh\necho $$ > '" << folder << "/pid'\nexec sleep 30\n";
    script.close();
    chmod((folder + "/zenity").c_str(), 0755);
    // The system folders stay on PATH because the script looks up sleep there.
    PathGuard path(folder + ":/bin:/usr/bin");
    auto session = Zenity_Open(Form(DialogFormKind::Question, "t", "q"));
    ASSERT_NE(session, nullptr);
    DialogFormAnswer answer;
    EXPECT_FALSE(session->Poll(&answer));
    // The file can exist a moment before the script's number is in it.
    int pid = 0;
    // Waits up to about five seconds. A missing or still empty file fails the read and leaves pid
    // at 0, which means another try.
    for (int i = 0; i < 500 && pid <= 0; ++i) {
        std::ifstream in(folder + "/pid");
        if (!(in >> pid)) pid = 0;
        if (pid <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Has to hold before the kill below, where 0 or a negative number would address a group of
    // processes instead of one.
    ASSERT_GT(pid, 0);
    // Destroying the session has to end the program and also wait for it: a process that has ended
    // but was not waited for keeps its id, and kill with signal 0 would still succeed.
    session.reset();
    // Reaped: no process of that id is left.
    EXPECT_NE(kill(pid, 0), 0);
    fs::remove_all(folder);
}

}  // namespace
