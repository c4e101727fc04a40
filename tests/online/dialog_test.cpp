// The dialogs: asynchronous requests on the queue and their event 63 maps,
// the login answer split at the name's length, modal dialogs beside an
// asynchronous one, and dialogs that cannot be shown.
#include "online/dialog.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "dialog_test_util.h"

namespace {

using dtest::MapPairs;
using dtest::Number;
using dtest::Text;

// The tests script their answers through Answers, in the order in which forms open. An answer is
// an optional count, a button and tab-separated fields: "3:OK\tlate" lets three polls pass, then
// answers OK with "late".
class DialogTest : public dtest::DialogFixture {};

TEST_F(DialogTest, TwoQuestionsGetConsecutiveIdsAndOpenOneAtATime) {
    Answers({"Yes", "No"});
    int32_t first = InputQuery_RequestQuestion("Game", "Reset all tracker data?");
    int32_t second = InputQuery_RequestQuestion("Game", "Back up?");
    EXPECT_EQ(second, first + 1);
    // Both requests exist, but only the first has a form; the second waits in the queue until the
    // first is answered.
    ASSERT_EQ(backend_->ShownForms().size(), 1u);
    EXPECT_EQ(backend_->ShownForms()[0].kind, DialogFormKind::Question);
    EXPECT_EQ(backend_->ShownForms()[0].title, "Game");
    EXPECT_EQ(backend_->ShownForms()[0].prompt, "Reset all tracker data?");

    Frame();
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].number, 63);
    EXPECT_EQ(events_[0].map,
              (MapPairs{{"id", Number(first)}, {"result", Text("1")}, {"value", Number(1)}, {"status", Number(1)}}));
    // The second dialog was already open when the first one's event ran.
    EXPECT_EQ(events_[0].formsShown, 2u);
    EXPECT_EQ(backend_->ShownForms()[1].prompt, "Back up?");

    Frame();
    ASSERT_EQ(events_.size(), 2u);
    EXPECT_EQ(events_[1].map,
              (MapPairs{{"id", Number(second)}, {"result", Text("")}, {"value", Number(0)}, {"status", Number(0)}}));
    // Once the last event has been delivered, both the dialog queue and the list of asynchronous
    // requests must be empty.
    EXPECT_EQ(DialogRequestQueue, nullptr);
    EXPECT_EQ(AsyncRequestList, nullptr);
    EXPECT_FALSE(Dialog_ModelessOpen());
}

// Three frames pass without an event, and the fourth delivers it. The typed "late" replaces the
// default "Anna".
TEST_F(DialogTest, AnAnswerArrivesOnlyAfterThePlayerAnswers) {
    Answers({"3:OK\tlate"});
    int32_t id = InputQuery_RequestString("Game", "Name?", "Anna");
    for (int i = 0; i < 3; ++i) {
        Frame();
        EXPECT_TRUE(events_.empty()) << i;
    }
    Frame();
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].map["id"], Number(id));
    EXPECT_EQ(events_[0].map["result"], Text("late"));
}

TEST_F(DialogTest, EveryKindAnswersWithItsMap) {
    struct Case {
        const char* what;
        uint32_t kind;
        const char* answer;
        // The id is known only once the request is made, so the loop adds it to a copy of this map
        // before comparing.
        MapPairs map;  // without "id"
    };
    // For a text entry, value is the number at the start of the text, while result keeps the text
    // unchanged: "12abc" gives 12 and " -2.5e2xyz" gives -250. Cancel discards what was typed. A
    // login's status is the name's length in bytes plus one, so "bob" gives 4 and the accented
    // name of 7 bytes gives 8; an empty name gives 0, as Cancel does, though its password still
    // arrives.
    const Case cases[] = {
        {"text OK",
         DIALOG_KIND_INPUT,
         "OK\t12abc",
         {{"result", Text("12abc")}, {"value", Number(12)}, {"status", Number(1)}}},
        {"text Cancel",
         DIALOG_KIND_INPUT,
         "Cancel\t12abc",
         {{"result", Text("")}, {"value", Number(0)}, {"status", Number(0)}}},
        {"text exponent",
         DIALOG_KIND_INPUT,
         "OK\t -2.5e2xyz",
         {{"result", Text(" -2.5e2xyz")}, {"value", Number(-250)}, {"status", Number(1)}}},
        {"text empty OK", DIALOG_KIND_INPUT, "OK", {{"result", Text("")}, {"value", Number(0)}, {"status", Number(1)}}},
        {"question Yes",
         DIALOG_KIND_QUESTION,
         "Yes",
         {{"result", Text("1")}, {"value", Number(1)}, {"status", Number(1)}}},
        {"question No",
         DIALOG_KIND_QUESTION,
         "No",
         {{"result", Text("")}, {"value", Number(0)}, {"status", Number(0)}}},
        {"message", DIALOG_KIND_MESSAGE, "OK", {{"status", Number(1)}}},
        // Closed without its only button: still answered, so the queue moves on.
        {"message closed", DIALOG_KIND_MESSAGE, "Cancel", {{"status", Number(0)}}},
        {"login",
         DIALOG_KIND_LOGIN,
         "OK\tbob\tsecret",
         {{"username", Text("bob")}, {"password", Text("secret")}, {"status", Number(4)}}},
        {"login empty name",
         DIALOG_KIND_LOGIN,
         "OK\t\tsecret",
         {{"username", Text("")}, {"password", Text("secret")}, {"status", Number(0)}}},
        {"login Cancel",
         DIALOG_KIND_LOGIN,
         "Cancel\tbob\tsecret",
         {{"username", Text("")}, {"password", Text("")}, {"status", Number(0)}}},
        {"login # inside",
         DIALOG_KIND_LOGIN,
         "OK\ta#b\tc#d#",
         {{"username", Text("a#b")}, {"password", Text("c#d#")}, {"status", Number(4)}}},
        {"login empty password",
         DIALOG_KIND_LOGIN,
         "OK\tbob",
         {{"username", Text("bob")}, {"password", Text("")}, {"status", Number(4)}}},
        // Two bytes per character in UTF-8: the status counts bytes.
        {"login UTF-8 name",
         DIALOG_KIND_LOGIN,
         "OK\t\xC3\xA9l\xC3\xA8ve\tp",
         {{"username", Text("\xC3\xA9l\xC3\xA8ve")}, {"password", Text("p")}, {"status", Number(8)}}},
    };
    for (const Case& c : cases) {
        // Set before the request is made, because with an empty queue the form opens within the
        // request call itself.
        Answers({c.answer});
        events_.clear();
        int32_t id = -1;
        switch (c.kind) {
            case DIALOG_KIND_INPUT:
                id = InputQuery_RequestString("Game", "Prompt", "default");
                break;
            case DIALOG_KIND_QUESTION:
                id = InputQuery_RequestQuestion("Game", "Question");
                break;
            case DIALOG_KIND_MESSAGE:
                id = InputQuery_RequestMessage("Game", "Message");
                break;
            default:
                id = InputQuery_RequestLogin("user", "pass");
                break;
        }
        Frame();
        // Stops the test when the event is missing, since the checks below index events_[0].
        ASSERT_EQ(events_.size(), 1u) << c.what;
        MapPairs expected = c.map;
        expected["id"] = Number(id);
        EXPECT_EQ(events_[0].number, 63) << c.what;
        EXPECT_EQ(events_[0].map, expected) << c.what;
    }
}

TEST_F(DialogTest, LoginOpensWithTheDefaultsAndKeepsItsCaption) {
    Answers({"Cancel"});
    InputQuery_RequestLogin("Bj\xC3\xB6rn", "hunter2");
    // No frame has run, so the form is inspected while still open and the scripted Cancel has not
    // been taken. The default name arrives in the form's text field, the password in a field of
    // its own.
    ASSERT_EQ(backend_->ShownForms().size(), 1u);
    EXPECT_EQ(backend_->ShownForms()[0].kind, DialogFormKind::Login);
    EXPECT_EQ(backend_->ShownForms()[0].title, "Login");
    EXPECT_EQ(backend_->ShownForms()[0].text, "Bj\xC3\xB6rn");
    EXPECT_EQ(backend_->ShownForms()[0].password, "hunter2");
    // The shared password buffer does not keep the default.
    EXPECT_TRUE(g_DialogState.passwordBuffer.empty());
}

// The completion gets name, '#' and password as one string plus the length of the name. For
// "a#b#c#d" with length 3, the name is "a#b", the byte at index 3 is skipped and "c#d" is the
// password; a search for the first '#' would give "a" instead.
TEST_F(DialogTest, LoginCompletionSplitsAtTheNameLengthNeverAtAHash) {
    struct Case {
        const char* text;
        int32_t length;
        int32_t status;
        const char* name;
        const char* password;
    };
    const Case cases[] = {
        {"bob#pw", 3, 4, "bob", "pw"},
        {"a#b#c#d", 3, 4, "a#b", "c#d"},
        {"#pw", 0, 0, "", "pw"},
        {"", 0, 0, "", ""},
        // A length past the text is not trusted.
        {"ab", 7, 0, "", ""},
    };
    for (const Case& c : cases) {
        events_.clear();
        // Made directly instead of through InputQuery_RequestLogin, so no form opens and the
        // completion is tested alone.
        auto* request = new DIALOG_REQ_CONTEXT(DIALOG_KIND_LOGIN, "", "", nullptr);
        size_t size = std::strlen(c.text) + 1;
        // The size includes the terminating zero. The buffer is handed to
        // InputQuery_CompleteLogin, and the test does not free it afterwards.
        auto* text = static_cast<char*>(MemoryManager_Alloc(size, __FILE__, __LINE__, false));
        std::memcpy(text, c.text, size);
        InputQuery_CompleteLogin(request->m_id, c.length, text);
        // State 7 is what an answered request has here, against 1 while it waits. State and status
        // are read before Event_HandleAsync, because a request that has been handled leaves the
        // list and must not be touched again.
        EXPECT_EQ(request->m_state.load(), 7) << c.text;
        EXPECT_EQ(request->m_httpStatus.load(), c.status) << c.text;
        Event_HandleAsync();
        ASSERT_EQ(events_.size(), 1u) << c.text;
        EXPECT_EQ(events_[0].map["username"], Text(c.name)) << c.text;
        EXPECT_EQ(events_[0].map["password"], Text(c.password)) << c.text;
    }
}

// No request has the id 12345, so both completions find nothing to answer and no event may follow.
// The buffers are handed over all the same, each with room for three characters and the
// terminator.
TEST_F(DialogTest, AnAnswerForAGoneRequestIsDropped) {
    auto* text = static_cast<char*>(MemoryManager_Alloc(4, __FILE__, __LINE__, false));
    std::memcpy(text, "abc", 4);
    InputQuery_Complete(12345, 1, text);
    auto* login = static_cast<char*>(MemoryManager_Alloc(4, __FILE__, __LINE__, false));
    std::memcpy(login, "a#b", 4);
    InputQuery_CompleteLogin(12345, 1, login);
    Event_HandleAsync();
    EXPECT_TRUE(events_.empty());
}

// Both fields are longer than the limit. The name is cut from 5000 to 4096 letters, so the status
// is 4096 + 1 = 4097. The password's 3000 characters take 6000 units, and the 4096 that are kept
// hold 2048 whole characters.
TEST_F(DialogTest, LongFieldsAreReadAsTheirFirst4096Units) {
    std::string ascii(5000, 'a');
    // U+1F600 takes two UTF-16 units and four bytes.
    std::string wide;
    for (int i = 0; i < 3000; ++i)
        wide += "\xF0\x9F\x98\x80";
    Answers({"OK\t" + ascii + "\t" + wide});
    InputQuery_RequestLogin("", "");
    Frame();
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].map["username"], Text(std::string(4096, 'a').c_str()));
    std::string expected;
    for (int i = 0; i < 2048; ++i)
        expected += "\xF0\x9F\x98\x80";
    EXPECT_EQ(events_[0].map["password"], Text(expected.c_str()));
    EXPECT_EQ(events_[0].map["status"], Number(4097));
}

TEST_F(DialogTest, ModalDialogsAnswerTheirCallerOnly) {
    // The asynchronous question is answered at its second poll, which comes
    // while the modal text entry waits (it answers at its fourth poll).
    Answers({"1:Yes", "No", "3:OK\ttyped"});
    // Opens first and so takes "1:Yes"; the modal question then takes "No" and the text entry
    // "3:OK". Changing the order of these calls changes who gets which answer.
    int32_t id = InputQuery_RequestQuestion("Game", "Async?");
    EXPECT_FALSE(Dialog_ShowQuestion("Game", "Modal?"));
    // The modal No completed nothing.
    ASSERT_NE(AsyncRequestList, nullptr);
    // Still waiting: the modal question's answer must not be credited to the asynchronous request
    // that is open beside it.
    EXPECT_EQ(AsyncRequestList->m_state.load(), 1);
    EXPECT_TRUE(Dialog_ModelessOpen());

    char* answer = nullptr;
    // While it waits for its own answer, the modal call also polls the asynchronous dialog, which
    // is how that one gets answered without a frame. The returned text belongs to the caller and
    // is freed with MemoryManager_Free.
    EXPECT_TRUE(Dialog_InputQuery("Game", "Name?", "def", &answer));
    ASSERT_NE(answer, nullptr);
    EXPECT_STREQ(answer, "typed");
    MemoryManager_Free(answer);
    // Answered meanwhile, with its own answer.
    EXPECT_FALSE(Dialog_ModelessOpen());
    // Answered but still listed: the event is sent only by Event_HandleAsync below. Exactly one
    // event follows, so neither modal dialog produced one.
    EXPECT_EQ(AsyncRequestList->m_state.load(), 7);
    Event_HandleAsync();
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].map,
              (MapPairs{{"id", Number(id)}, {"result", Text("1")}, {"value", Number(1)}, {"status", Number(1)}}));
}

TEST_F(DialogTest, ModalAnswersAndCancel) {
    struct Case {
        const char* answer;
        bool ok;
        const char* text;  // null: untouched
    };
    const Case cases[] = {
        {"OK\tnew", true, "new"},
        {"OK", true, ""},
        {"Cancel\tnew", false, nullptr},
    };
    for (const Case& c : cases) {
        Answers({c.answer});
        // The pointer goes in holding "old". OK replaces it, with an empty string when nothing was
        // typed, and Cancel leaves it alone. In each case the test frees just the buffer that
        // answer points to at the end.
        char* answer = static_cast<char*>(MemoryManager_Alloc(4, __FILE__, __LINE__, false));
        std::memcpy(answer, "old", 4);
        EXPECT_EQ(Dialog_InputQuery("Caption", "Prompt", "x\ry", &answer), c.ok) << c.answer;
        EXPECT_STREQ(answer, c.text != nullptr ? c.text : "old") << c.answer;
        MemoryManager_Free(answer);
        const ScriptedDialogBackend::ShownForm& form = backend_->ShownForms().back();
        EXPECT_EQ(form.kind, DialogFormKind::Text);
        EXPECT_EQ(form.title, "Caption");
        EXPECT_EQ(form.prompt, "Prompt");
        // The default text reaches the form unchanged, carriage return included.
        EXPECT_EQ(form.text, "x\ry");
    }
    // Only Yes counts as agreement; the unknown button "Maybe" is taken as No.
    Answers({"Yes", "No", "Maybe"});
    EXPECT_TRUE(Dialog_ShowQuestion("c", "q"));
    EXPECT_FALSE(Dialog_ShowQuestion("c", "q"));
    EXPECT_FALSE(Dialog_ShowQuestion("c", "q"));
}

// Modal dialogs that nothing can show answer OK with the default text and
// Yes, as dialog boxes that cannot be created do; the asynchronous ones
// complete as cancelled, so that no question is taken as agreed to.
TEST_F(DialogTest, DialogsThatCannotBeShownGiveTheirDefaultsAndNeverBlock) {
    NoneDialogBackend none;
    Dialog_SetBackend(&none);
    char* answer = nullptr;
    EXPECT_TRUE(Dialog_InputQuery("c", "p", "default", &answer));
    EXPECT_STREQ(answer, "default");
    MemoryManager_Free(answer);
    // Reset after the free, so the next call does not receive a dangling pointer. A null default
    // then comes back as an allocated empty string, not as null.
    answer = nullptr;
    EXPECT_TRUE(Dialog_InputQuery("c", "p", nullptr, &answer));
    EXPECT_STREQ(answer, "");
    MemoryManager_Free(answer);
    EXPECT_TRUE(Dialog_ShowQuestion("c", "q"));
    std::string path;
    // A file picker has no default to fall back on, so it fails when nothing can be shown.
    EXPECT_FALSE(Dialog_ChooseFile(false, "All|*.*", "a", "", "c", &path));

    // Four requests are queued, and each call of Event_HandleAsync delivers one event, so one call
    // and then three more drain the queue in the order of the requests.
    int32_t text = InputQuery_RequestString("c", "p", "d");
    int32_t question = InputQuery_RequestQuestion("c", "q");
    int32_t message = InputQuery_RequestMessage("c", "m");
    int32_t login = InputQuery_RequestLogin("u", "p");
    Event_HandleAsync();
    ASSERT_EQ(events_.size(), 1u);
    // Each is answered when its turn comes, one per step.
    for (int i = 0; i < 3; ++i)
        Event_HandleAsync();
    ASSERT_EQ(events_.size(), 4u);
    EXPECT_EQ(events_[0].map,
              (MapPairs{{"id", Number(text)}, {"result", Text("")}, {"value", Number(0)}, {"status", Number(0)}}));
    EXPECT_EQ(events_[1].map,
              (MapPairs{{"id", Number(question)}, {"result", Text("")}, {"value", Number(0)}, {"status", Number(0)}}));
    EXPECT_EQ(events_[2].map, (MapPairs{{"id", Number(message)}, {"status", Number(0)}}));
    // The defaults "u" and "p" must not come back: a login that was never shown reports empty
    // fields and status 0, like a cancelled one.
    EXPECT_EQ(events_[3].map,
              (MapPairs{{"id", Number(login)}, {"username", Text("")}, {"password", Text("")}, {"status", Number(0)}}));
}

// Without zenity a question is a message box of the driver: a box the
// driver could not put on screen counts as Yes, one the player closed or
// answered No as No.
class BoxOnlyBackend : public NoneDialogBackend {
public:
    // The given answer is returned for every message box: 1 for Yes, 0 for No, or one of the
    // DIALOG_ constants for a box that was not shown or not answered.
    explicit BoxOnlyBackend(int answer) : m_answer(answer) {}
    const char* Name() const override { return "boxes"; }
    int ShowMessageBox(const MessageBoxRequest&) override { return m_answer; }
    // Names DialogBackend's version on purpose, passing over that of NoneDialogBackend, so that a
    // question can get as far as ShowMessageBox.
    std::unique_ptr<DialogSession> OpenForm(const DialogForm& form) override { return DialogBackend::OpenForm(form); }

private:
    int m_answer;
};

TEST_F(DialogTest, AQuestionBoxThatCannotBeShownCountsAsYes) {
    const char* path = std::getenv("PATH");
    // Copied before setenv runs, because changing the variable may invalidate the pointer that
    // getenv returned.
    std::string savedPath = path != nullptr ? path : "";
    // With no program to be found on this path, zenity cannot start even where it is installed,
    // and the question has to use the message box.
    setenv("PATH", "/nonexistent", 1);
    struct Case {
        int box;
        bool yes;
    };
    // The two constants lead to opposite answers: a box that never appeared counts as Yes, one
    // closed without an answer as No.
    const Case cases[] = {{DIALOG_NOT_SHOWN, true}, {1, true}, {0, false}, {DIALOG_NO_ANSWER, false}};
    for (const Case& c : cases) {
        BoxOnlyBackend boxes(c.box);
        Dialog_SetBackend(&boxes);
        EXPECT_EQ(Dialog_ShowQuestion("c", "q"), c.yes) << c.box;
    }
    // Always reached, because the loop uses EXPECT checks, which do not leave the test on failure;
    // later tests in this process need the real path.
    setenv("PATH", savedPath.c_str(), 1);
}

TEST_F(DialogTest, RequestsFreedWhileWaitingLeaveNothingBehind) {
    // Nine polls would have to pass before an answer, so the first dialog is surely still open,
    // and the second still queued, when everything is freed.
    Answers({"9:OK"});
    InputQuery_RequestMessage("c", "first");
    InputQuery_RequestQuestion("c", "second");
    EXPECT_TRUE(Dialog_ModelessOpen());
    // Freeing the requests must also close the form on screen and empty the dialog queue. The
    // frame run afterwards shows that no late answer turns into an event.
    Async_FreeAll();
    EXPECT_EQ(DialogRequestQueue, nullptr);
    EXPECT_FALSE(Dialog_ModelessOpen());
    EXPECT_EQ(backend_->OpenForms(), 0);
    Frame();
    EXPECT_TRUE(events_.empty());
}

TEST_F(DialogTest, FilePickerReturnsThePathChosen) {
    // The first answer is a choice, with a space in its path. The other two fail for different
    // reasons: Cancel counts as no choice even with a path beside it, and OK without a path names
    // no file.
    Answers({"OK\t/home/p/level 1.txt", "Cancel\t/x", "OK"});
    std::string path;
    EXPECT_TRUE(Dialog_ChooseFile(true, "Text|*.txt", "level.txt", "/home/p", "Save level", &path));
    EXPECT_EQ(path, "/home/p/level 1.txt");
    const ScriptedDialogBackend::ShownForm& form = backend_->ShownForms().back();
    EXPECT_EQ(form.kind, DialogFormKind::SaveFile);
    EXPECT_EQ(form.title, "Save level");
    // The form has no field of its own for the filter, which travels as the prompt; the suggested
    // file name travels as the text.
    EXPECT_EQ(form.prompt, "Text|*.txt");
    EXPECT_EQ(form.text, "level.txt");
    EXPECT_EQ(form.folder, "/home/p");
    EXPECT_FALSE(Dialog_ChooseFile(false, "", "", "", "", &path));
    EXPECT_FALSE(Dialog_ChooseFile(false, "", "", "", "", &path));
}

// Reads the longest decimal number at the start, after leading blanks, and gives 0 when no digit
// is found. An exponent without digits is left out, so "1e+" is 1, and "0x1A" stops at the x and
// gives 0.
TEST(DialogText, ReadsNumbersByTheDecimalAtofRule) {
    struct Case {
        const char* text;
        double value;
    };
    // Answers of the C library's strtod for the decimal forms; the hex,
    // infinity and NaN spellings it also reads are text here.
    const Case cases[] = {
        {"12abc", 12}, {"  -3.5e2x", -350},
        {"\t+7", 7},   {".5", 0.5},
        {"5.", 5},     {"1e", 1},
        {"1e+", 1},    {"2E3", 2000},
        {"abc", 0},    {"", 0},
        {"-", 0},      {".", 0},
        {"-.e5", 0},   {"0x1A", 0},
        {"inf", 0},    {"nan", 0},
        {"1e-400", 0}, {"0.1", 0.1},
        {"-0", -0.0},  {"123456789012345678901234567890", 1.2345678901234568e29},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Dialog_TextToReal(c.text), c.value) << c.text;
    // Overflow gives infinity, while underflow in the table above ("1e-400") gives 0.
    EXPECT_TRUE(std::isinf(Dialog_TextToReal("1e400")));
    // Checked apart from the table because -0.0 == 0.0 holds, so EXPECT_EQ cannot see a lost sign.
    EXPECT_TRUE(std::signbit(Dialog_TextToReal("-0")));
}

TEST(DialogText, CutsNeverInsideACharacter) {
    EXPECT_EQ(Dialog_CutToBytes("abc", 2), "ab");
    // The accented letter takes bytes 2 and 3, so a limit of 2 would split it; it is dropped whole
    // and one byte remains.
    EXPECT_EQ(Dialog_CutToBytes("a\xC3\xA9", 2), "a");
    // A null text is accepted and reads as empty.
    EXPECT_EQ(Dialog_CutToBytes(nullptr, 2), "");
    EXPECT_EQ(Dialog_CutToBytes(std::string(9000, 'x').c_str(), DIALOG_TEXT_LIMIT).size(), 8193u);
    // The last character needs two units. After "ab" a limit of 3 leaves room for only one, so it
    // is dropped; with 4 it fits.
    EXPECT_EQ(Dialog_CutToUtf16Units("ab\xF0\x9F\x98\x80", 3), "ab");
    EXPECT_EQ(Dialog_CutToUtf16Units("ab\xF0\x9F\x98\x80", 4), "ab\xF0\x9F\x98\x80");
    // Counts units, not bytes: each of these characters is three bytes but one unit, so a limit of
    // 1 keeps the first one whole.
    EXPECT_EQ(Dialog_CutToUtf16Units("\xE2\x82\xAC\xE2\x82\xAC", 1), "\xE2\x82\xAC");
}

}  // namespace
