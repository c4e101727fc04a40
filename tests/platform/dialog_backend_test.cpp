/*
 * Checks which button id a dialog driver answers with when no user is there, and which driver the
 * environment selects. Each box goes through one request builder, and the result is either an id
 * from a small button table or a DIALOG_ constant. The scripted driver is also asked what it
 * recorded, both boxes and clipboard texts. The driver choice depends on process-wide environment
 * variables, so that test changes them step by step and the order of its steps matters.
 */
#include "platform/dialog/dialog_backend.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/sdl/sdl_message_box.h"

namespace {

// The last flag marks the escape button: the none driver answers 7 because "No" carries it. The
// ids differ from the positions 0 and 1, so returning an index by mistake would show.
const DialogButton kYesNo[] = {
    {6, "Yes", true, false},
    {7, "No", false, true},
};

// Neither button has the escape flag, so falling back to it finds nothing and gives
// DIALOG_NO_ANSWER.
const DialogButton kNoEscape[] = {
    {1, "Abort", false, false},
    {2, "Copy", false, false},
};

MessageBoxRequest Request(const DialogButton* buttons, int count, const char* message = "Reset?") {
    MessageBoxRequest r;
    r.title = "Game";
    r.message = message;
    r.icon = DialogIcon::Warning;
    r.buttons = buttons;
    r.buttonCount = count;
    return r;
}

TEST(NoneDialogBackend, AnswersTheEscapeButtonAndHasNoClipboard) {
    NoneDialogBackend none;
    EXPECT_EQ(none.ShowMessageBox(Request(kYesNo, 2)), 7);
    EXPECT_EQ(none.ShowMessageBox(Request(kNoEscape, 2)), DIALOG_NO_ANSWER);
    EXPECT_EQ(none.ShowMessageBox(Request(nullptr, 0)), DIALOG_NO_ANSWER);
    EXPECT_FALSE(none.SetClipboardText("text"));
}

TEST(ScriptedDialogBackend, AnswersInOrderByButtonText) {
    ScriptedDialogBackend scripted({"No", "Yes", "Maybe"});
    EXPECT_EQ(scripted.ShowMessageBox(Request(kYesNo, 2, "first")), 7);
    EXPECT_EQ(scripted.ShowMessageBox(Request(kYesNo, 2, "second")), 6);
    // An answer that names no button of the box: the escape button.
    EXPECT_EQ(scripted.ShowMessageBox(Request(kYesNo, 2, "third")), 7);
    // After the last answer: as the none driver, so nothing ever waits.
    EXPECT_EQ(scripted.ShowMessageBox(Request(kNoEscape, 2, "fourth")), DIALOG_NO_ANSWER);
    // "Maybe" matched no button but was used up all the same.
    EXPECT_EQ(scripted.AnswersLeft(), 0u);

    const auto& shown = scripted.Shown();
    // Stops the test here if a box was not recorded, since the indexing below would run past the
    // end.
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].title, "Game");
    EXPECT_EQ(shown[0].message, "first");
    EXPECT_EQ(shown[0].icon, DialogIcon::Warning);
    EXPECT_EQ(shown[0].buttons, (std::vector<std::string>{"Yes", "No"}));
    EXPECT_EQ(shown[1].answer, 6);
    EXPECT_EQ(shown[3].message, "fourth");
    EXPECT_EQ(shown[3].answer, DIALOG_NO_ANSWER);
}

TEST(ScriptedDialogBackend, KeepsClipboardWrites) {
    ScriptedDialogBackend scripted({});
    EXPECT_TRUE(scripted.SetClipboardText("caf\xc3\xa9"));
    // A null text succeeds and is recorded as an empty string.
    EXPECT_TRUE(scripted.SetClipboardText(nullptr));
    EXPECT_EQ(scripted.ClipboardWrites(), (std::vector<std::string>{"caf\xc3\xa9", ""}));
}

TEST(ScriptedDialogBackend, ReadsTheAnswerFileForm) {
    ScriptedDialogBackend scripted({});
    // Comments and blank lines are skipped, CR LF and a missing last line end are accepted.
    scripted.SetAnswersFromText("# answers for one run\r\nYes\r\n\r\n#No\nNo");
    // Of the five lines only "Yes" and the last "No" count; "#No" is a comment although a button
    // name follows the sign.
    EXPECT_EQ(scripted.AnswersLeft(), 2u);
    EXPECT_EQ(scripted.ShowMessageBox(Request(kYesNo, 2)), 6);
    EXPECT_EQ(scripted.ShowMessageBox(Request(kYesNo, 2)), 7);

    std::string path = std::string(RUNNER_BINARY_DIR) + "/dialog_answers_test.txt";
    {
        std::ofstream out(path, std::ios::binary);
        out << "Copy\nAbort\n";
    }
    EXPECT_TRUE(scripted.LoadAnswers(path.c_str()));
    // The answers follow the file's order, not the table's: Copy is 2, then Abort is 1.
    EXPECT_EQ(scripted.ShowMessageBox(Request(kNoEscape, 2)), 2);
    EXPECT_EQ(scripted.ShowMessageBox(Request(kNoEscape, 2)), 1);
    std::remove(path.c_str());

    EXPECT_FALSE(scripted.LoadAnswers(path.c_str()));
    EXPECT_EQ(scripted.AnswersLeft(), 0u);
    EXPECT_FALSE(scripted.LoadAnswers(nullptr));
}

TEST(DialogBackendChoice, PicksByScriptFileHeadlessAndDisplay) {
    // Cleared first because a script file wins even over the headless flag, as the later step with
    // headless true shows.
    unsetenv(DIALOG_SCRIPT_ENV);
    const char* display = std::getenv("DISPLAY");
    // Copied, since changing the environment can invalidate the pointer getenv returned.
    std::string savedDisplay = display != nullptr ? display : "";
    unsetenv("WAYLAND_DISPLAY");
    struct Case {
        const char* display;
        bool headless;
        const char* driver;
    };
    // Headless wins over a display, and an empty DISPLAY counts as none.
    const Case cases[] = {{":99", true, "none"}, {":99", false, "sdl"}, {nullptr, false, "none"}, {"", false, "none"}};
    for (const Case& c : cases) {
        if (c.display != nullptr) {
            setenv("DISPLAY", c.display, 1);
        } else {
            unsetenv("DISPLAY");
        }
        EXPECT_STREQ(Dialog_ChooseBackend(c.headless)->Name(), c.driver) << (c.display ? c.display : "unset");
    }
    setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    // DISPLAY is still empty from the last case, so Wayland alone leads to sdl.
    EXPECT_STREQ(Dialog_ChooseBackend(false)->Name(), "sdl");
    unsetenv("WAYLAND_DISPLAY");
    setenv("DISPLAY", ":99", 1);

    std::string path = std::string(RUNNER_BINARY_DIR) + "/dialog_choice_test.txt";
    {
        std::ofstream out(path, std::ios::binary);
        out << "No\n";
    }
    setenv(DIALOG_SCRIPT_ENV, path.c_str(), 1);
    DialogBackend* chosen = Dialog_ChooseBackend(true);
    EXPECT_STREQ(chosen->Name(), "scripted");
    EXPECT_EQ(chosen, Dialog_ChooseBackend(false));
    unsetenv(DIALOG_SCRIPT_ENV);
    std::remove(path.c_str());

    NoneDialogBackend none;
    Dialog_SetBackend(&none);
    EXPECT_EQ(Dialog_GetBackend(), &none);
    // Null removes the local driver before it goes out of scope; the next get chooses from the
    // environment, where DISPLAY is :99.
    Dialog_SetBackend(nullptr);
    EXPECT_STREQ(Dialog_GetBackend()->Name(), "sdl");
    Dialog_SetBackend(nullptr);
    if (display != nullptr) {
        setenv("DISPLAY", savedDisplay.c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
}

// Runs SDL without any display: the box is refused at once rather than
// waiting, and the clipboard still takes text through SDL's own store.
TEST(SdlDialogBackend, NeverWaitsWithoutADisplay) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    SdlDialogBackend sdl;
    EXPECT_EQ(sdl.ShowMessageBox(Request(kYesNo, 2)), DIALOG_NOT_SHOWN);
    EXPECT_TRUE(sdl.SetClipboardText("copied"));
}

}  // namespace
