// The interaction family through its registry entries, as compiled game code
// calls them: the registration order, message texts, modal and asynchronous
// dialogs, the key and mouse rules, the highscore drawing and the families
// that only answer "not supported".
#include "online/interaction.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/load_save.h"
#include "dialog_test_util.h"
#include "runner/frame.h"
#include "runner/input.h"
#include "script/builtin_registry.h"

namespace {

using dtest::MapPairs;
using dtest::Number;
using dtest::Text;

// The family's names and argument counts, in registration order.
const char kInteractionNames[] =
    "splash_set_caption 1, splash_set_fullscreen 1, splash_set_border 1, splash_set_size 2, splash_set_adapt 1, "
    "splash_set_top 1, splash_set_color 1, splash_set_main 1, splash_set_scale 1, splash_set_cursor 1, "
    "splash_set_interrupt 1, splash_set_stop_key 1, splash_set_stop_mouse 1, splash_show_video 2, "
    "splash_show_image 2, splash_show_text 2, show_image 3, show_video 3, show_text 4, show_message 1, "
    "show_question 1, show_message_async 1, show_question_async 1, show_error 2, show_info 0, load_info 1, "
    "highscore_show 1, highscore_set_background 1, highscore_set_border 1, highscore_set_font 3, "
    "highscore_set_strings 3, highscore_set_colors 3, highscore_show_ext 7, highscore_clear 0, highscore_add 2, "
    "highscore_add_current 0, highscore_value 1, highscore_name 1, draw_highscore 4, show_message_ext 4, "
    "message_background 1, message_button 1, message_alpha 1, message_text_font 4, message_button_font 4, "
    "message_input_font 4, message_mouse_color 1, message_input_color 1, message_position 2, message_size 2, "
    "message_caption 2, show_menu 2, show_menu_pos 4, get_integer 2, get_integer_async 2, get_string 2, "
    "get_string_async 2, get_login_async 2, get_color 1, get_open_filename 2, get_save_filename 2, "
    "get_open_filename_ext 4, get_save_filename_ext 4, get_directory 1, get_directory_alt 2, keyboard_get_numlock 0, "
    "keyboard_set_numlock 1, keyboard_key_press 1, keyboard_key_release 1, keyboard_set_map 2, keyboard_get_map 1, "
    "keyboard_unset_map 0, keyboard_check 1, keyboard_check_pressed 1, keyboard_check_released 1, "
    "keyboard_check_direct 1, mouse_check_button 1, mouse_check_button_pressed 1, mouse_check_button_released 1, "
    "mouse_wheel_up 0, mouse_wheel_down 0, joystick_exists 1, joystick_direction 1, joystick_name 1, "
    "joystick_axes 1, joystick_buttons 1, joystick_has_pov 1, joystick_check_button 2, joystick_xpos 1, "
    "joystick_ypos 1, joystick_zpos 1, joystick_rpos 1, joystick_upos 1, joystick_vpos 1, joystick_pov 1, "
    "keyboard_clear 1, mouse_clear 1, io_clear 0, io_handle 0, device_mouse_dbclick_enable 0, keyboard_wait 0, "
    "mouse_wait 0, browser_input_capture 1";

// Same format as the list above. The compiler joins the literals into one string that ParseNames
// splits at commas, so a line that loses its trailing comma makes the entry after it disappear
// from the expected list.
const char kWin8Names[] =
    "win8_livetile_tile_notification 4, win8_livetile_tile_clear 0, win8_livetile_badge_notification 1, "
    "win8_livetile_badge_clear 0, win8_livetile_queue_enable 1, win8_appbar_enable 1, win8_appbar_add_element 6, "
    "win8_appbar_remove_element 1, win8_share_image 3, win8_share_screenshot 2, win8_share_file 3, "
    "win8_share_url 3, win8_share_text 3, win8_settingscharm_add_entry 2, win8_settingscharm_add_html_entry 3, "
    "win8_settingscharm_add_xaml_entry 4, win8_settingscharm_set_xaml_property 4, "
    "win8_settingscharm_get_xaml_property 3, win8_settingscharm_remove_entry 1, win8_search_enable 1, "
    "win8_search_disable 0, win8_search_add_suggestions 1, win8_device_touchscreen_available 0, "
    "win8_secondarytile_pin 8, win8_secondarytile_delete 1, win8_secondarytile_badge_notification 2, "
    "win8_livetile_notification_begin 1, win8_livetile_notification_secondary_begin 2, "
    "win8_livetile_notification_expiry 1, win8_livetile_notification_tag 1, win8_livetile_notification_text_add 1, "
    "win8_livetile_notification_image_add 1, win8_livetile_notification_end 0";

// Equality and stream output together let EXPECT_EQ compare whole vectors of entries and print the
// differing ones in the notation of the lists above.
struct NameCount {
    std::string name;
    int count;
    bool operator==(const NameCount& other) const { return name == other.name && count == other.count; }
};

std::ostream& operator<<(std::ostream& out, const NameCount& n) {
    return out << n.name << " " << n.count;
}

// Turns "splash_set_size 2, splash_set_adapt 1" into {splash_set_size, 2} and {splash_set_adapt,
// 1}, keeping the order of the text.
std::vector<NameCount> ParseNames(const char* text) {
    std::vector<NameCount> names;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        std::stringstream words(item);
        NameCount n;
        // Extraction skips white space, so the blank left in front of each item after the split at
        // the comma does no harm.
        words >> n.name >> n.count;
        names.push_back(n);
    }
    return names;
}

// Lists the registry from index from to its end. A test that takes Builtin_Count() before
// registering another family can pass it here and see just the entries that family appended.
std::vector<NameCount> Registered(int from) {
    std::vector<NameCount> names;
    for (int i = from; i < Builtin_Count(); ++i)
        names.push_back({Builtin_Entry(i)->name, Builtin_Entry(i)->argCount});
    return names;
}

// A script value owned by the test.
struct Value {
    // Each constructor has to initialise v, because the destructor releases it without looking at
    // what it holds.
    Value() { RValue_InitUndefined(&v); }
    // A literal 0 would fit this constructor and the text one equally well and not compile, so the
    // tests pass 0.0.
    Value(double d) { RValue_InitReal(&v, d); }               // NOLINT
    Value(const char* text) { RValue_InitString(&v, text); }  // NOLINT
    ~Value() { RValue_Release(&v); }
    // Copies happen often, as initializer lists and by-value arguments copy their elements. Each
    // copy is released on its own, so it is built with RValue_CopyNew.
    Value(const Value& other) { RValue_CopyNew(&v, &other.v); }
    Value& operator=(const Value&) = delete;
    // A value of another kind, or a string without a buffer, gives a fixed placeholder. The
    // comparison in the test then fails with a readable text where a null pointer would have been
    // followed.
    std::string Text() const {
        return v.Kind() == VALUE_STRING && v.pRefString != nullptr && v.pRefString->m_pString != nullptr
                   ? v.pRefString->m_pString
                   : "<not a string>";
    }
    RValue v;
};

// Everything the debug console writes while it lives.
class ConsoleCapture {
public:
    // The options are global, so the constructor keeps a full copy of them before pointing the
    // debug output at a temporary file of its own.
    ConsoleCapture() : saved_(Console_Options()) {
        char name[] = "/tmp/interaction_console_XXXXXX";
        // mkstemp creates the file and opens it. Only the unique name is needed here, so the
        // descriptor is closed at once and the console opens the file by its path.
        int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        path_ = name;
        Console_Options().headless = true;
        Console_Options().debugOutput = true;
        Console_Options().debugOutputFile = path_;
    }
    ~ConsoleCapture() {
        // The options go back first, so that they no longer name the file when it is removed.
        Console_Options() = saved_;
        std::remove(path_.c_str());
    }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;
    // Reads the file from its start at each call, so the text covers everything since the capture
    // was made. Binary mode keeps line ends as they were written.
    std::string Text() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    ConsoleOptions saved_;
    std::string path_;
};

// One call of the drawText hook. The hook's two integer arguments are not kept.
struct DrawCall {
    float x;
    float y;
    std::string text;
};
// The hooks below are lambdas without captures, so what they record goes to globals. SetUp empties
// both lists, which keeps the calls of one test out of the next.
std::vector<DrawCall> g_draws;
std::vector<std::string> g_scoreCalls;

// Runs the family against recording hooks: a test calls a builtin by name through Call or Real,
// then looks at the dialog backend, the two global lists or the input state to see what it did.
class InteractionTest : public dtest::DialogFixture {
protected:
    void SetUp() override {
        DialogFixture::SetUp();
        // The registry is emptied first so that this family starts at index 0, which the order
        // test relies on when it calls Registered(0).
        Builtin_FreeAll();
        Interaction_RegisterFunctions();
        g_draws.clear();
        g_scoreCalls.clear();
        InteractionHooks hooks;
        hooks.scoreClear = [] { g_scoreCalls.push_back("clear"); };
        hooks.scoreAdd = [](const char* name, int32_t value) {
            g_scoreCalls.push_back("add " + std::string(name) + " " + std::to_string(value));
        };
        // The fake table answers from the place alone: place 3 has the value 300 and the name
        // "p3". Tests can work out what they expect without filling a table.
        hooks.scoreGetValue = [](int32_t place) { return place * 100; };
        hooks.scoreGetName = [](int32_t place) {
            // The hook returns a bare pointer, so the string has to outlive the call. Each call
            // overwrites it, and the pointer is good only until the next one.
            static std::string name;
            name = "p" + std::to_string(place);
            return name.c_str();
        };
        hooks.scoreSetDefaultName = [](const char* name) { g_scoreCalls.push_back("default " + std::string(name)); };
        hooks.drawText = [](float x, float y, const char* text, int32_t, int32_t) { g_draws.push_back({x, y, text}); };
        // Every character counts as 7 wide, so "100" measures 21 and the right-aligned column can
        // be checked exactly.
        hooks.textWidth = [](const char* text) { return 7.0f * static_cast<float>(std::strlen(text)); };
        // The hooks that were in place come back as the result and are put back by TearDown.
        savedHooks_ = Interaction_SetHooks(hooks);
        // All key and mouse flags start at zero. The tests set single flags by hand and count on
        // the others being clear.
        std::memset(&IO_FrameState, 0, sizeof IO_FrameState);
        std::memset(&IO_WindowState, 0, sizeof IO_WindowState);
        // The lists of allowed files outlive a single test. Without this a name let in by one test
        // could satisfy a check in another.
        LoadSave_ClearList(LoadSave_GetReadList());
        LoadSave_ClearList(LoadSave_GetWriteList());
    }

    void TearDown() override {
        Interaction_SetHooks(savedHooks_);
        Builtin_FreeAll();
        LoadSave_ClearList(LoadSave_GetReadList());
        LoadSave_ClearList(LoadSave_GetWriteList());
        DialogFixture::TearDown();
    }

    // Searches by name and gives the first match, so a test doesn't depend on where an entry
    // stands. An unknown name is recorded as a failure, which does not end the test, and gives -1.
    static int Index(const char* name) {
        for (int i = 0; i < Builtin_Count(); ++i)
            if (std::strcmp(Builtin_Entry(i)->name, name) == 0) return i;
        ADD_FAILURE() << "no builtin " << name;
        return -1;
    }

    // Calls a builtin by index as compiled code does (the result arrives
    // undefined, so a result left unset shows).
    Value Call(const char* name, std::vector<Value> args, Value result = Value()) {
        // The builtin takes an array of pointers. They point into args, which is this function's
        // own copy and lives until it returns, so the vector must not grow after this loop has
        // started.
        std::vector<RValue*> pointers;
        for (Value& arg : args)
            pointers.push_back(&arg.v);
        // The result is written in place into the by-value parameter. A call without arguments
        // passes a null array, with a count of 0.
        Builtin_CallByIndex(nullptr, nullptr, result.v, static_cast<int>(args.size()), Index(name),
                            pointers.empty() ? nullptr : pointers.data());
        return result;
    }
    // Reads the number without looking at the kind. A test that cares whether a result was set at
    // all uses Call and checks Kind().
    double Real(const char* name, std::vector<Value> args) { return Call(name, std::move(args)).v.val; }

    InteractionHooks savedHooks_;
};

// Each family is compared name by name, argument count included, so an entry that is moved, added
// or given another count shows up here. The later families are appended behind those already
// registered.
TEST_F(InteractionTest, RegistersItsNamesInOrder) {
    EXPECT_EQ(Registered(0), ParseNames(kInteractionNames));
    // The fixed number also catches an entry taken out of both the registration and the list
    // above, which the comparison alone would accept.
    EXPECT_EQ(Builtin_Count(), 103);
    int before = Builtin_Count();
    Win8_RegisterFunctions();
    EXPECT_EQ(Registered(before), ParseNames(kWin8Names));
    before = Builtin_Count();
    // Registering the push family writes to the console by itself, so the capture has to exist
    // before the call. The text has no line end.
    ConsoleCapture console;
    PushNotification_RegisterFunctions();
    EXPECT_EQ(console.Text(), "InitPushFunctions...");
    EXPECT_EQ(Registered(before), (std::vector<NameCount>{{"push_local_notification", 4},
                                                          {"push_get_first_local_notification", 1},
                                                          {"push_get_next_local_notification", 1},
                                                          {"push_cancel_local_notification", 1}}));
}

TEST_F(InteractionTest, ShowMessageShowsTheMessageText) {
    struct Case {
        Value value;
        const char* shown;
    };
    // Whole numbers lose their decimals and 1/3 is cut to two places. A '#' becomes a line feed,
    // while a backslash in front of it keeps the '#' and drops the backslash.
    const Case cases[] = {
        {Value(5.0), "5"},      {Value(0.25), "0.25"},   {Value(1.0 / 3.0), "0.33"},
        {Value("a#b"), "a\nb"}, {Value("a\\#b"), "a#b"}, {Value("line"), "line"},
    };
    for (const Case& c : cases) {
        Call("show_message", {c.value});
        // Calling back() on an empty vector is undefined, so the test stops here if no box was
        // shown. Boxes pile up over the loop and the last one belongs to this case.
        ASSERT_FALSE(backend_->Shown().empty());
        const ScriptedDialogBackend::ShownBox& box = backend_->Shown().back();
        EXPECT_EQ(box.message, c.shown);
        EXPECT_EQ(box.buttons, std::vector<std::string>{"OK"});
        EXPECT_TRUE(box.topmost);
    }
}

TEST_F(InteractionTest, ShowQuestionAnswersOneForYes) {
    // The answers are used up in order, one for each question: "Yes" gives 1, and both "No" and
    // "Cancel" give 0.
    Answers({"Yes", "No", "Cancel"});
    EXPECT_EQ(Real("show_question", {Value("Sure?#Really?")}), 1.0);
    // In a form's prompt the '#' arrives as a carriage return, where the message box of the test
    // above gets a line feed.
    EXPECT_EQ(backend_->ShownForms().back().prompt, "Sure?\rReally?");
    EXPECT_EQ(backend_->ShownForms().back().kind, DialogFormKind::Question);
    EXPECT_EQ(Real("show_question", {Value(1.0)}), 0.0);
    EXPECT_EQ(Real("show_question", {Value(1.0)}), 0.0);
}

TEST_F(InteractionTest, ModalTextEntryTakesThePromptAsItIsAndTheDefaultAsMessageText) {
    // Each answer is the button, a tab and the text typed. The two Cancel answers carry a text as
    // well, to show that it is not used.
    Answers({"OK\thello", "Cancel\thello", "OK\t12abc", "Cancel\t12", "OK\tnothing"});
    EXPECT_EQ(Call("get_string", {Value("a#b"), Value("x#y")}).Text(), "hello");
    EXPECT_EQ(backend_->ShownForms().back().prompt, "a#b");
    // The prompt kept its '#', but the default text went through the message conversion, so "x#y"
    // reaches the form with a carriage return.
    EXPECT_EQ(backend_->ShownForms().back().text, "x\ry");
    EXPECT_EQ(Call("get_string", {Value("p"), Value("d")}).Text(), "");
    // The number is read from the front of the text and stops at the first character that doesn't
    // fit: "12abc" gives 12.
    EXPECT_EQ(Real("get_integer", {Value("n"), Value(3.0)}), 12.0);
    EXPECT_EQ(backend_->ShownForms().back().text, "3");
    // Cancel sets no result.
    EXPECT_EQ(Call("get_integer", {Value("n"), Value(0.0)}).v.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    // "nothing" does not begin with a number. The OK button still sets a result, which is 0.
    EXPECT_EQ(Real("get_integer", {Value("n"), Value(0.0)}), 0.0);
}

// With nothing to show a dialog on, the modal builtins answer what the player
// would have had by pressing OK or Yes at once.
TEST_F(InteractionTest, ModalBuiltinsGiveTheirDefaultsWhenNoDialogCanBeShown) {
    // The backend is a local object, so the fixture's own one has to be put back before the test
    // returns. The checks between are EXPECT, which never leave early and skip that step.
    NoneDialogBackend none;
    Dialog_SetBackend(&none);
    // The default comes back after the message conversion, just as the form would have shown it.
    EXPECT_EQ(Call("get_string", {Value("Name?"), Value("x#y")}).Text(), "x\ry");
    EXPECT_EQ(Real("get_integer", {Value("Count?"), Value(7.0)}), 7.0);
    // A text default is read as a number from its front, exponent included: "2.5e1" is 25 and "
    // lives" is ignored.
    EXPECT_EQ(Real("get_integer", {Value("Count?"), Value("2.5e1 lives")}), 25.0);
    EXPECT_EQ(Real("show_question", {Value("Continue?")}), 1.0);
    Dialog_SetBackend(backend_.get());
}

TEST_F(InteractionTest, AsynchronousBuiltinsReturnIdsAndAnswerAsEvent63) {
    // One answer for each request, in the order of the calls below. The login answer carries two
    // texts, the name and the password.
    Answers({"Yes", "OK\t42", "OK\tann\tpw", "OK"});
    double question = Real("show_question_async", {Value("Reset all tracker data?")});
    double integer = Real("get_integer_async", {Value("How many?"), Value(5.0)});
    double login = Real("get_login_async", {Value("ann"), Value("x")});
    double message = Real("show_message_async", {Value("Saved#ok")});
    // The ids run on by one across the different kinds of request, so a script can tell the
    // answers apart by id alone.
    EXPECT_EQ(integer, question + 1);
    EXPECT_EQ(login, question + 2);
    EXPECT_EQ(message, question + 3);
    // After one Frame for each of the four requests, all four answers have arrived as events.
    for (int i = 0; i < 4; ++i)
        Frame();
    ASSERT_EQ(events_.size(), 4u);
    // The maps differ by kind. Questions and integers give the answer twice, as the text in
    // "result" and as a number in "value". The login gives its two texts and status 4, and the
    // plain message has just an id and a status.
    EXPECT_EQ(events_[0].map,
              (MapPairs{{"id", Number(question)}, {"result", Text("1")}, {"value", Number(1)}, {"status", Number(1)}}));
    EXPECT_EQ(
        events_[1].map,
        (MapPairs{{"id", Number(integer)}, {"result", Text("42")}, {"value", Number(42)}, {"status", Number(1)}}));
    EXPECT_EQ(
        events_[2].map,
        (MapPairs{{"id", Number(login)}, {"username", Text("ann")}, {"password", Text("pw")}, {"status", Number(4)}}));
    EXPECT_EQ(events_[3].map, (MapPairs{{"id", Number(message)}, {"status", Number(1)}}));
    const auto& forms = backend_->ShownForms();
    ASSERT_EQ(forms.size(), 4u);
    EXPECT_EQ(forms[1].prompt, "How many?");
    EXPECT_EQ(forms[1].text, "5");
    EXPECT_EQ(forms[2].text, "ann");
    EXPECT_EQ(forms[3].prompt, "Saved\rok");
}

TEST_F(InteractionTest, TextRequestsKeepTheInputStateAndQuestionsClearIt) {
    Answers({"9:OK\tx", "9:Yes"});
    // Key 65 is marked as held before either request. No Frame() runs in this test, so any change
    // to the flag comes from the builtin calls themselves.
    IO_FrameState.keyDown[65] = 1;
    double id = Real("get_string_async", {Value("Prompt#1"), Value("d#e")});
    EXPECT_EQ(backend_->ShownForms().back().prompt, "Prompt#1");
    EXPECT_EQ(backend_->ShownForms().back().text, "d\re");
    EXPECT_EQ(IO_FrameState.keyDown[65], 1);
    // The next id shows that the question was accepted as a request of its own while the text
    // request was still open.
    EXPECT_EQ(Real("show_question_async", {Value("q")}), id + 1);
    EXPECT_EQ(IO_FrameState.keyDown[65], 0);
}

TEST_F(InteractionTest, KeyboardChecksFollowTheNoKeyAndAnyKeyRules) {
    // One key code with the answers expected in the two states that each builtin is tried in.
    struct Case {
        int key;
        double none;  // nothing held
        double held;  // key 65 held
    };
    // Key 0 means no key and is true only while nothing is held; key 1 means any key and is the
    // reverse. Key 2 has no special meaning, and the codes 256 and -1 lie outside the table and
    // answer 0.
    const Case cases[] = {
        {0, 1, 0}, {1, 0, 1}, {65, 0, 1}, {66, 0, 0}, {2, 0, 0}, {255, 0, 0}, {256, 0, 0}, {-1, 0, 0},
    };
    // The three builtins share the rules but each reads its own flag array, so the table pairs a
    // builtin with the array to set for it.
    struct Table {
        const char* builtin;
        uint8_t* flags;
    };
    const Table tables[] = {
        {"keyboard_check", IO_FrameState.keyDown},
        {"keyboard_check_pressed", IO_FrameState.keyPressed},
        {"keyboard_check_released", IO_FrameState.keyReleased},
    };
    for (const Table& t : tables) {
        for (const Case& c : cases)
            EXPECT_EQ(Real(t.builtin, {Value(static_cast<double>(c.key))}), c.none) << t.builtin << " " << c.key;
        // Setting one flag is enough to turn the answers for keys 0, 1 and 65; key 66 stays at 0.
        t.flags[65] = 1;
        for (const Case& c : cases)
            EXPECT_EQ(Real(t.builtin, {Value(static_cast<double>(c.key))}), c.held) << t.builtin << " " << c.key;
        // The flag is taken back so that the next table starts with no key set in any array.
        t.flags[65] = 0;
    }
}

TEST_F(InteractionTest, KeyMapAndClears) {
    Call("keyboard_set_map", {Value(65.0), Value(66.0)});
    EXPECT_EQ(Real("keyboard_get_map", {Value(65.0)}), 66.0);
    // A code beyond the map has no entry to look up and is given back unchanged.
    EXPECT_EQ(Real("keyboard_get_map", {Value(300.0)}), 300.0);
    Call("keyboard_unset_map", {});
    // After the unset each key stands for itself again, so 65 gives 65 and no longer 66.
    EXPECT_EQ(Real("keyboard_get_map", {Value(65.0)}), 65.0);

    // Both rows are filled so that the check below can tell a clear of row 0 from a clear of
    // everything. The argument -1 stands for all three buttons, and row 1 keeps its state.
    for (int b = 0; b < 3; ++b)
        IO_FrameState.mouseDown[0][b] = IO_FrameState.mouseDown[1][b] = 1;
    Call("mouse_clear", {Value(-1.0)});
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(IO_FrameState.mouseDown[0][b], 0) << b;
        EXPECT_EQ(IO_FrameState.mouseDown[1][b], 1) << b;
    }
    IO_FrameState.keyDown[70] = IO_FrameState.keyDown[71] = 1;
    Call("keyboard_clear", {Value(70.0)});
    EXPECT_EQ(IO_FrameState.keyDown[70], 0);
    EXPECT_EQ(IO_FrameState.keyDown[71], 1);
}

TEST_F(InteractionTest, DrawHighscoreDrawsTenRows) {
    Call("draw_highscore", {Value(10.0), Value(20.0), Value(200.0), Value(125.0)});
    // Ten rows of two calls each. The loop indexes into the list, so a wrong size has to stop the
    // test here.
    ASSERT_EQ(g_draws.size(), 20u);
    for (int place = 1; place <= 10; ++place) {
        // The name is drawn before the value in each row, so place 3 is found at indices 4 and 5.
        const DrawCall& name = g_draws[2 * (place - 1)];
        const DrawCall& value = g_draws[2 * (place - 1) + 1];
        // From 20 to 125 there are 105 units, or 10.5 for each of ten rows. The rows are expected
        // 10 apart, so the fraction is dropped and place 10 lies at 110.
        float y = 20.0f + 10.0f * static_cast<float>(place - 1);
        EXPECT_EQ(name.x, 10.0f);
        EXPECT_EQ(name.y, y);
        EXPECT_EQ(name.text, "p" + std::to_string(place));
        std::string digits = std::to_string(place * 100);
        EXPECT_EQ(value.text, digits);
        // Values end at the right edge of 200. "100" is 21 wide and starts at 179; "1000" is 28
        // wide and starts at 172.
        EXPECT_EQ(value.x, 200.0f - 7.0f * static_cast<float>(digits.size()));
        EXPECT_EQ(value.y, y);
    }
}

TEST_F(InteractionTest, HighscoreBuiltinsReachTheTable) {
    // The score is global, and highscore_add_current takes its value from here. It is set back to
    // 0 at the end for the tests that follow.
    Run_Game.score = 1234;
    Call("highscore_set_strings", {Value("Top"), Value("nobody"), Value("Esc")});
    Call("highscore_clear", {});
    Call("highscore_add", {Value("ann"), Value(99.7)});
    Call("highscore_add_current", {});
    // The second string of highscore_set_strings reaches the hook as the default name, 99.7 is cut
    // to 99, and the current score goes in under the name "DEFAULT".
    EXPECT_EQ(g_scoreCalls, (std::vector<std::string>{"default nobody", "clear", "add ann 99", "add DEFAULT 1234"}));
    EXPECT_EQ(Real("highscore_value", {Value(3.0)}), 300.0);
    EXPECT_EQ(Call("highscore_name", {Value(2.0)}).Text(), "p2");
    Run_Game.score = 0;
}

TEST_F(InteractionTest, FileDialogsAllowWhatThePlayerChose) {
    // The third answer names a path although it is a Cancel, so the last two checks can show that
    // this path is neither returned nor allowed.
    Answers({"OK\t/elsewhere/level.txt", "OK\t/elsewhere/out.txt", "Cancel\t/x/y"});
    EXPECT_EQ(Call("get_open_filename", {Value("Text|*.txt"), Value("level.txt")}).Text(), "/elsewhere/level.txt");
    EXPECT_EQ(backend_->ShownForms().back().kind, DialogFormKind::OpenFile);
    // A file picked for opening goes on the read list alone; choosing it does not permit writing
    // to it.
    EXPECT_TRUE(LoadSave_IsNameInList(LoadSave_GetReadList(), "/elsewhere/level.txt"));
    EXPECT_FALSE(LoadSave_IsNameInList(LoadSave_GetWriteList(), "/elsewhere/level.txt"));

    EXPECT_EQ(
        Call("get_save_filename_ext", {Value("Text|*.txt"), Value("out.txt"), Value("/home"), Value("Save")}).Text(),
        "/elsewhere/out.txt");
    EXPECT_EQ(backend_->ShownForms().back().kind, DialogFormKind::SaveFile);
    EXPECT_EQ(backend_->ShownForms().back().folder, "/home");
    EXPECT_EQ(backend_->ShownForms().back().title, "Save");
    // A save dialog adds the chosen path to the write list, even though it lies outside the folder
    // that the dialog was opened in.
    EXPECT_TRUE(LoadSave_IsNameInList(LoadSave_GetWriteList(), "/elsewhere/out.txt"));

    EXPECT_EQ(Call("get_open_filename", {Value(""), Value("")}).Text(), "");
    EXPECT_FALSE(LoadSave_IsNameInList(LoadSave_GetReadList(), "/x/y"));
}

TEST_F(InteractionTest, UnsupportedBuiltinsAnswerAndLog) {
    // One row for each builtin: the call, its exact console text, and either a text, a number or
    // no result.
    struct Case {
        const char* name;
        std::vector<Value> args;
        const char* log;
        const char* text;  // null: a real result
        double real;       // NaN: no result
    };
    // The console texts are compared byte for byte, spelling and spacing included, so a change to
    // a message has to be made here too.
    const Case cases[] = {
        {"show_info", {}, "show_info(str) not supported\n", nullptr, 0},
        {"load_info", {Value("f")}, "load_info(str) not supported\n", nullptr, 0},
        {"show_message_ext",
         {Value("t"), Value("a"), Value("b"), Value("c")},
         "show_message_ext(str,but1,but2,but3) not impleneted\n",
         nullptr,
         1},
        {"show_menu", {Value("m"), Value(0.0)}, "show_menu(str,default) not implemented.\n", nullptr, 0},
        {"show_menu_pos",
         {Value(1.0), Value(2.0), Value("m"), Value(0.0)},
         "show_menu_pos(X,Y,str,default) not implemented.\n",
         nullptr,
         0},
        {"get_color", {Value(5.0)}, "get_color(def) is not implemented\n", nullptr, 0},
        {"get_directory", {Value("d")}, "get_directory(dname) not implemented.\n", "", 0},
        {"get_directory_alt", {Value("c"), Value("r")}, "get_directory_alt(capt,root) not implemented.\n", "", 0},
        {"message_size", {Value(1.0), Value(2.0)}, "message_size(w,h)not impleneted\n", nullptr, NAN},
        {"message_caption", {Value(1.0), Value("s")}, "message_caption(show,str) not impleneted\n", nullptr, NAN},
    };
    for (const Case& c : cases) {
        // A new capture for each row, so the text holds nothing from the calls before.
        ConsoleCapture console;
        // The result starts as -5, a number that no row expects. A 0 or 1 was therefore set by the
        // call, and the rows without a result prove that the old value was cleared to undefined.
        Value result = Call(c.name, c.args, Value(-5.0));
        EXPECT_EQ(console.Text(), c.log) << c.name;
        // The text is looked at first, since rows with one leave real at 0. NaN is unequal to
        // itself, so the marker for "no result" needs isnan.
        if (c.text != nullptr) {
            EXPECT_EQ(result.Text(), c.text) << c.name;
        } else if (std::isnan(c.real)) {
            EXPECT_EQ(result.v.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED)) << c.name;
        } else {
            EXPECT_EQ(result.v.val, c.real) << c.name;
        }
    }

    // These families are added outside the captures below, because the push registration writes a
    // line of its own that would otherwise be mixed in.
    Win8_RegisterFunctions();
    PushNotification_RegisterFunctions();
    {
        ConsoleCapture console;
        EXPECT_EQ(Call("win8_share_url", {Value("a"), Value("b"), Value("c")}, Value(-5.0)).v.val, 0.0);
        EXPECT_EQ(console.Text(), "Windows8 functionality not supported\n");
    }
    {
        ConsoleCapture console;
        EXPECT_EQ(Call("push_get_first_local_notification", {Value(1.0)}, Value(5.0)).v.val, -1.0);
        EXPECT_EQ(Call("push_local_notification", {Value(1.0), Value(1.0), Value("t"), Value("m")}, Value(5.0)).v.val,
                  0.0);
        // Two calls were made under this capture, yet the text appears once.
        EXPECT_EQ(console.Text(), "Push notification functionality not supported on this platform\n");
    }
}

TEST_F(InteractionTest, InputLayerRoutinesAreRegisteredWhereInstalled) {
    // SetUp has already registered the family without these routines, so the registry is emptied
    // and filled again after they are installed.
    InteractionInputRoutines routines;
    routines.joystickPov = [](RValue& result, CInstance*, CInstance*, int, RValue*) {
        // The result arrives holding the 3.0 passed below. A routine releases the old value before
        // it initialises a new one in its place.
        RValue_Release(&result);
        RValue_InitReal(&result, -1.0);
    };
    Interaction_SetInputRoutines(routines);
    Builtin_FreeAll();
    Interaction_RegisterFunctions();
    EXPECT_EQ(Call("joystick_pov", {Value(1.0)}, Value(3.0)).v.val, -1.0);
    // No routine was given for this name. It is still registered, since Index finds it, and the
    // call leaves the result undefined.
    EXPECT_EQ(Call("joystick_xpos", {Value(1.0)}).v.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    // The routines are global, so an empty set is put back for the tests that follow.
    Interaction_SetInputRoutines(InteractionInputRoutines());
}

}  // namespace
