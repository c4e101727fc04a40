/*
 * Implements the script builtins for dialogs, highscores, keyboard, mouse and joystick input, and
 * gives fixed answers for the Windows 8 and push notification names. Each routine reads args,
 * writes result where it has an answer, and passes the work to the dialog, input or request
 * functions or to a hook in g_hooks. Those hooks are read at the moment of each call, so a new set
 * takes effect at once. The routines in g_input are instead copied into the table when
 * Interaction_RegisterFunctions runs, so they must be set before it. That function also copies the
 * game's display name, which the dialogs use as their caption. Interaction_Install connects the
 * registration functions to the runner's startup hooks.
 */
#include "online/interaction.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "builtins/builtin_table.h"
#include "core/console.h"
#include "core/load_save.h"
#include "core/memory_manager.h"
#include "core/text_util.h"
#include "online/dialog.h"
#include "online/message_box.h"
#include "runner/entry.h"
#include "runner/error_report.h"
#include "runner/frame.h"
#include "runner/game_data.h"
#include "runner/input.h"
#include "runner/startup.h"
#include "script/value_getters.h"
#include "script/value_text.h"

namespace {

// Any pointer in here may be null, and each use tests it first. Without a hook the builtin does
// nothing, gives 0 or an empty text, or, for the file choosers, falls back to Dialog_ChooseFile.
InteractionHooks g_hooks;
// Read only while the builtin table is being built. A change made after that reaches scripts only
// when Interaction_RegisterFunctions runs again.
InteractionInputRoutines g_input;
// Owned copy from MemoryManager_Alloc. It is null before the first registration and when the game
// has no display name, so readers go through Interaction_DialogCaption.
char* g_caption = nullptr;

// The range scanned when a script asks about no key or any key. Codes 0 and 1 are not looked up as
// keys of their own in CheckKey; they select those two questions.
constexpr int32_t kFirstKey = 0;
constexpr int32_t kLastKey = 255;
constexpr int32_t kNoKey = 0;
constexpr int32_t kAnyKey = 1;
// As the argument of mouse_clear, stands for buttons 1, 2 and 3 together.
constexpr int32_t kAnyButton = -1;
// Both the number of highscore rows drawn and the divisor that spaces them, so the rows keep
// filling the given height if it changes.
constexpr int kPlaces = 10;

// A message text that frees itself.
class MessageText {
public:
    // Takes over the buffer that Interaction_MessageText allocates; the destructor is the one
    // place that frees it.
    explicit MessageText(RValue* value) : m_text(Interaction_MessageText(value)) {}
    ~MessageText() { MemoryManager_Free(m_text); }
    // A copy would hold the same pointer, and the buffer would then be freed twice.
    MessageText(const MessageText&) = delete;
    MessageText& operator=(const MessageText&) = delete;
    // Gives an empty string in place of null. The pointer is good only while this object lives.
    const char* Get() const { return m_text != nullptr ? m_text : ""; }

private:
    char* m_text;
};

// The text goes in as an argument of "%s", so a percent sign in it is printed as it stands and not
// taken as a format.
void Log(const char* text) {
    DebugConsole->Output("%s", text);
}

// The debugger keeps being served while a modal dialog waits.
template <typename Show>
void WithDebugPoll(Show show) {
    // The connection is tested once, before the dialog opens, and that answer governs both the
    // start and the stop. If the debugger connects while the dialog is open, no stop is sent for a
    // poll that was never started. The dialog itself is shown in either case.
    bool connected = g_hooks.debugIsConnected != nullptr && g_hooks.debugIsConnected();
    if (connected && g_hooks.debugStartBackgroundPoll != nullptr) g_hooks.debugStartBackgroundPoll();
    show();
    if (connected && g_hooks.debugStopBackgroundPoll != nullptr) g_hooks.debugStopBackgroundPoll();
}

// keyboard_check's rules on one of the step's tables.
bool CheckKey(int32_t key, bool (*table)(int)) {
    // Both special codes use one scan that ends at the first key found. With only key 65 down, the
    // scan stops at k = 65: code 1 then gives true and code 0 gives false. With nothing down, all
    // 256 entries are tried and the answers swap.
    if (key == kNoKey || key == kAnyKey) {
        bool any = false;
        for (int k = kFirstKey; k <= kLastKey && !any; ++k)
            any = table(k);
        return key == kNoKey ? !any : any;
    }
    // Codes 0 and 1 have returned by now, so this turns away negative codes and those from 256 up.
    // The table function is therefore only ever asked about 0 to 255.
    if (key < 2 || key > kLastKey) return false;
    return table(key);
}

// Registered for names that scripts may call without any effect; result keeps the value it came in
// with. Or also uses it in place of a missing input routine.
BUILTIN_ROUTINE(F_Nothing) {}

// The splash and show_image kinds of builtin display nothing here, but they still clear the input
// as the modal dialogs do.
BUILTIN_ROUTINE(F_ClearInput) {
    IO_Clear();
}

// ---- Dialogs and messages ----

BUILTIN_ROUTINE(F_ShowMessage) {
    // With too few arguments the routine leaves before touching args, so no dialog opens, result
    // stays as it was and the input is not cleared. The other routines with an argc test follow
    // the same rule.
    if (argc < 1) return;
    MessageText text(&args[0]);
    WithDebugPoll([&] { Dialog_ShowMessage(text.Get()); });
    // Clearing comes after the dialog has closed, so that the key or click that answered it does
    // not also count as input to the game.
    IO_Clear();
}

BUILTIN_ROUTINE(F_ShowQuestion) {
    if (argc < 1) return;
    MessageText text(&args[0]);
    bool yes = false;
    // The lambda writes to yes by reference. That works because WithDebugPoll runs it before
    // returning, so the answer is in place when the result is set.
    WithDebugPoll([&] { yes = Dialog_ShowQuestion(Interaction_DialogCaption(), text.Get()); });
    RValue_SetReal(&result, yes ? 1.0 : 0.0);
    IO_Clear();
}

BUILTIN_ROUTINE(F_ShowMessageAsync) {
    if (argc < 1) return;
    MessageText text(&args[0]);
    // The result is the number returned by the request, not the player's answer. The text is freed
    // when this routine ends, so the request must not hold on to the pointer.
    RValue_SetReal(&result, InputQuery_RequestMessage(Interaction_DialogCaption(), text.Get()));
    IO_Clear();
}

BUILTIN_ROUTINE(F_ShowQuestionAsync) {
    if (argc < 1) return;
    MessageText text(&args[0]);
    RValue_SetReal(&result, InputQuery_RequestQuestion(Interaction_DialogCaption(), text.Get()));
    IO_Clear();
}

// The text is taken with Builtin_TextArg and not as a MessageText, so this routine does no
// conversion of hash signs to newlines. The second argument is read as a boolean and handed on to
// the report.
BUILTIN_ROUTINE(F_ShowError) {
    if (argc < 2) return;
    Runner_ReportError(Builtin_TextArg(args, 0), QVGB(args, 1));
}

BUILTIN_ROUTINE(F_ShowInfo) {
    Log("show_info(str) not supported\n");
    IO_Clear();
}

BUILTIN_ROUTINE(F_LoadInfo) {
    Log("load_info(str) not supported\n");
    RValue_SetReal(&result, 0.0);
}

// Whatever the three button texts are, the answer is a constant 1.
BUILTIN_ROUTINE(F_ShowMessageExt) {
    Log("show_message_ext(str,but1,but2,but3) not impleneted\n");
    RValue_SetReal(&result, 1.0);
    IO_Clear();
}

BUILTIN_ROUTINE(F_ShowMenu) {
    Log("show_menu(str,default) not implemented.\n");
    RValue_SetReal(&result, 0.0);
    IO_Clear();
}

BUILTIN_ROUTINE(F_ShowMenuPos) {
    Log("show_menu_pos(X,Y,str,default) not implemented.\n");
    RValue_SetReal(&result, 0.0);
    IO_Clear();
}

BUILTIN_ROUTINE(F_GetColor) {
    Log("get_color(def) is not implemented\n");
    RValue_SetReal(&result, 0.0);
    IO_Clear();
}

// The empty string is also what the file choosers return when no path was chosen, so a script can
// test both in the same way.
BUILTIN_ROUTINE(F_GetDirectory) {
    Log("get_directory(dname) not implemented.\n");
    RValue_SetString(&result, "");
    IO_Clear();
}

BUILTIN_ROUTINE(F_GetDirectoryAlt) {
    Log("get_directory_alt(capt,root) not implemented.\n");
    RValue_SetString(&result, "");
    IO_Clear();
}

// Stamps out a routine whose whole effect is one log line: result and the input state are left
// alone, unlike the show_ and get_ routines above.
#define MESSAGE_STYLE(name, line) \
    BUILTIN_ROUTINE(name) {       \
        Log(line);                \
    }
MESSAGE_STYLE(F_MessageBackground, "message_background(back) not impleneted\n")
MESSAGE_STYLE(F_MessageButton, "message_button(spr) not impleneted\n")
MESSAGE_STYLE(F_MessageAlpha, "message_alpha(alpha) not impleneted\n")
MESSAGE_STYLE(F_MessageTextFont, "message_text_font(name,size,color,style) not impleneted\n")
MESSAGE_STYLE(F_MessageButtonFont, "message_button_font(name,size,color,style) not impleneted\n")
MESSAGE_STYLE(F_MessageInputFont, "message_input_font(name,size,color,style) not impleneted\n")
MESSAGE_STYLE(F_MessageMouseColor, "message_mouse_color(col) not impleneted\n")
MESSAGE_STYLE(F_MessageInputColor, "message_input_color(col) not impleneted\n")
MESSAGE_STYLE(F_MessagePosition, "message_position(x,y) not impleneted\n")
MESSAGE_STYLE(F_MessageSize, "message_size(w,h)not impleneted\n")
MESSAGE_STYLE(F_MessageCaption, "message_caption(show,str) not impleneted\n")
#undef MESSAGE_STYLE

// The prompt is the first argument's own text; the default is the second
// argument's message text.
struct TextQuery {
    // Reads args[0] and args[1] without a test, so the caller must have checked argc for two
    // arguments first. The prompt is a borrowed pointer that is not freed here, while the default
    // text is owned and goes when the query leaves scope.
    explicit TextQuery(RValue* args) : prompt(Builtin_TextArg(args, 0)), defaultText(&args[1]) {}
    const char* prompt;
    MessageText defaultText;
};

BUILTIN_ROUTINE(F_GetString) {
    if (argc < 2) return;
    TextQuery query(args);
    char* answer = nullptr;
    WithDebugPoll(
        [&] { Dialog_InputQuery(Interaction_DialogCaption(), query.prompt, query.defaultText.Get(), &answer); });
    // A null answer becomes an empty string. The result has to be set before the next line frees
    // the answer it is made from.
    RValue_SetString(&result, answer != nullptr ? answer : "");
    MemoryManager_Free(answer);
    IO_Clear();
}

BUILTIN_ROUTINE(F_GetInteger) {
    if (argc < 2) return;
    TextQuery query(args);
    char* answer = nullptr;
    WithDebugPoll(
        [&] { Dialog_InputQuery(Interaction_DialogCaption(), query.prompt, query.defaultText.Get(), &answer); });
    // Without an answer the result is not written and keeps its incoming value, whereas get_string
    // returns an empty text in that case.
    if (answer != nullptr) RValue_SetReal(&result, Dialog_TextToReal(answer));
    MemoryManager_Free(answer);
    IO_Clear();
}

// Registered for both get_string_async and get_integer_async. Both make the same string request,
// and no conversion to a number happens at this point.
BUILTIN_ROUTINE(F_GetStringAsync) {
    if (argc < 2) return;
    TextQuery query(args);
    RValue_SetReal(&result,
                   InputQuery_RequestString(Interaction_DialogCaption(), query.prompt, query.defaultText.Get()));
}

BUILTIN_ROUTINE(F_GetLoginAsync) {
    if (argc < 2) return;
    RValue_SetReal(&result, InputQuery_RequestLogin(Builtin_TextArg(args, 0), Builtin_TextArg(args, 1)));
}

// A chosen path becomes readable (open) or writable (save) by the file
// builtins, wherever it lies.
void FileDialog(RValue& result, RValue* args, bool save, bool extended) {
    // The first two arguments are read in both forms. The folder and caption are read only in the
    // extended form, because callers of the plain form have checked for just two arguments.
    const char* filter = Builtin_TextArg(args, 0);
    const char* name = Builtin_TextArg(args, 1);
    const char* folder = extended ? Builtin_TextArg(args, 2) : "";
    const char* caption = extended ? Builtin_TextArg(args, 3) : "";
    std::string path;
    auto hook = save ? g_hooks.getSaveFilename : g_hooks.getOpenFilename;
    if (hook != nullptr) {
        // The hook gets null for folder and caption in the plain form, so it can tell "not given"
        // from "given but empty". Dialog_ChooseFile below gets empty strings for the same case.
        const char* chosen = hook(filter, name, extended ? folder : nullptr, extended ? caption : nullptr);
        if (chosen != nullptr) path = chosen;
    } else {
        Dialog_ChooseFile(save, filter, name, folder, caption, &path);
    }
    // An empty path means nothing was chosen, so no name is listed and the script gets an empty
    // string. A path chosen for saving goes on the write list only, and one chosen for opening on
    // the read list only.
    if (!path.empty()) LoadSave_AddName(save ? LoadSave_GetWriteList() : LoadSave_GetReadList(), path.c_str(), false);
    RValue_SetString(&result, path.c_str());
    IO_Clear();
}

// The argc tests in these four wrappers are what allow FileDialog to read its arguments unchecked:
// two for the plain form, four for the extended one.
BUILTIN_ROUTINE(F_GetOpenFilename) {
    if (argc >= 2) FileDialog(result, args, false, false);
}
BUILTIN_ROUTINE(F_GetSaveFilename) {
    if (argc >= 2) FileDialog(result, args, true, false);
}
BUILTIN_ROUTINE(F_GetOpenFilenameExt) {
    if (argc >= 4) FileDialog(result, args, false, true);
}
BUILTIN_ROUTINE(F_GetSaveFilenameExt) {
    if (argc >= 4) FileDialog(result, args, true, true);
}

// ---- Highscores ----

BUILTIN_ROUTINE(F_HighscoreClear) {
    if (g_hooks.scoreClear != nullptr) g_hooks.scoreClear();
}

BUILTIN_ROUTINE(F_HighscoreAdd) {
    if (argc < 2) return;
    const char* name = Builtin_TextArg(args, 0);
    int32_t value = QVGI32(args, 1);
    if (g_hooks.scoreAdd != nullptr) g_hooks.scoreAdd(name, value);
}

// Enters the game's current score under the fixed name "DEFAULT"; no name is asked for.
BUILTIN_ROUTINE(F_HighscoreAddCurrent) {
    if (g_hooks.scoreAdd != nullptr) g_hooks.scoreAdd("DEFAULT", Run_Game.score);
    IO_Clear();
}

BUILTIN_ROUTINE(F_HighscoreValue) {
    if (argc < 1) return;
    int32_t place = QVGI32(args, 0);
    RValue_SetReal(&result, g_hooks.scoreGetValue != nullptr ? g_hooks.scoreGetValue(place) : 0);
}

BUILTIN_ROUTINE(F_HighscoreName) {
    if (argc < 1) return;
    int32_t place = QVGI32(args, 0);
    const char* name = g_hooks.scoreGetName != nullptr ? g_hooks.scoreGetName(place) : nullptr;
    RValue_SetString(&result, name != nullptr ? name : "");
}

BUILTIN_ROUTINE(F_DrawHighscore) {
    if (argc < 4) return;
    Interaction_DrawHighscore(QVGI32(args, 0), QVGI32(args, 1), QVGI32(args, 2), QVGI32(args, 3));
}

// Three arguments are required, but only the second is used, as the name shown for places nobody
// holds.
BUILTIN_ROUTINE(F_HighscoreSetStrings) {
    if (argc < 3) return;
    const char* nobody = Builtin_TextArg(args, 1);
    if (g_hooks.scoreSetDefaultName != nullptr) g_hooks.scoreSetDefaultName(nobody);
}

// Serves highscore_show and highscore_show_ext alike, so the arguments of either are ignored.
BUILTIN_ROUTINE(F_HighscoreShow) {
    if (g_hooks.scoreShow != nullptr) g_hooks.scoreShow();
    IO_Clear();
}

// ---- Keyboard, mouse and input ----

BUILTIN_ROUTINE(F_KeyboardCheck) {
    if (argc < 1) return;
    // The three check builtins share the rules of CheckKey and differ only in the table function
    // they pass: down, pressed or released.
    RValue_SetReal(&result, CheckKey(QVGI32(args, 0), IO_KeyDown) ? 1.0 : 0.0);
}

BUILTIN_ROUTINE(F_KeyboardCheckPressed) {
    if (argc < 1) return;
    RValue_SetReal(&result, CheckKey(QVGI32(args, 0), IO_KeyPressed) ? 1.0 : 0.0);
}

BUILTIN_ROUTINE(F_KeyboardCheckReleased) {
    if (argc < 1) return;
    RValue_SetReal(&result, CheckKey(QVGI32(args, 0), IO_KeyReleased) ? 1.0 : 0.0);
}

BUILTIN_ROUTINE(F_KeyboardSetMap) {
    if (argc < 2) return;
    IO_SetKeyMap(QVGI32(args, 0), QVGI32(args, 1));
}

BUILTIN_ROUTINE(F_KeyboardGetMap) {
    if (argc < 1) return;
    RValue_SetReal(&result, IO_GetKeyMap(QVGI32(args, 0)));
}

// Takes no key: the whole map is reset at once.
BUILTIN_ROUTINE(F_KeyboardUnsetMap) {
    IO_ResetKeyMap();
}

BUILTIN_ROUTINE(F_KeyboardClear) {
    if (argc < 1) return;
    // Waiting window messages are handled first. Input still in the queue would otherwise arrive
    // after the clear and set the key again. mouse_clear and io_clear keep the same order.
    Runner_PumpMessages();
    IO_ClearKey(QVGI32(args, 0));
}

BUILTIN_ROUTINE(F_MouseClear) {
    if (argc < 1) return;
    Runner_PumpMessages();
    int32_t button = QVGI32(args, 0);
    // An argument of -1 clears buttons 1, 2 and 3 in turn; any other number is passed on as it is.
    if (button == kAnyButton) {
        for (int b = 1; b <= 3; ++b)
            IO_ClearMouseButton(b, 0);
    } else {
        IO_ClearMouseButton(button, 0);
    }
}

BUILTIN_ROUTINE(F_IoClear) {
    Runner_PumpMessages();
    IO_Clear();
}

BUILTIN_ROUTINE(F_IoHandle) {
    Runner_PumpMessages();
}

BUILTIN_ROUTINE(F_MouseWheelUp) {
    RValue_SetReal(&result, IO_MouseWheelUp(0) ? 1.0 : 0.0);
}

BUILTIN_ROUTINE(F_MouseWheelDown) {
    RValue_SetReal(&result, IO_MouseWheelDown(0) ? 1.0 : 0.0);
}

// ---- Unsupported families ----

BUILTIN_ROUTINE(F_Win8Unsupported) {
    // One routine stands behind every win8_ name, so it looks at no arguments and gives 0 for all
    // of them.
    RValue_SetReal(&result, 0.0);
    Log("Windows8 functionality not supported\n");
}

BUILTIN_ROUTINE(F_PushLocalNotification) {
    RValue_SetReal(&result, 0.0);
    Log("Push notification functionality not supported on this platform\n");
}

// The constant answer of the two local notification queries and of the cancel call; unlike
// push_local_notification it logs nothing.
BUILTIN_ROUTINE(F_PushMinusOne) {
    RValue_SetReal(&result, -1.0);
}

// Keeps null pointers out of the builtin table. A name whose input routine was not supplied stays
// callable and does nothing.
TRoutine Or(TRoutine routine) {
    return routine != nullptr ? routine : F_Nothing;
}

}  // namespace

// Replaces the whole set and returns the old one, so a caller can put it back later or change one
// field and set it again. Fields left null in the new set switch those hooks off.
InteractionHooks Interaction_SetHooks(const InteractionHooks& hooks) {
    InteractionHooks previous = g_hooks;
    g_hooks = hooks;
    return previous;
}

void Interaction_SetInputRoutines(const InteractionInputRoutines& routines) {
    g_input = routines;
}

const InteractionInputRoutines& Interaction_InputRoutines() {
    return g_input;
}

// Never null. The pointer must not be kept across a new registration, which frees the old caption.
const char* Interaction_DialogCaption() {
    return g_caption != nullptr ? g_caption : "";
}

void Interaction_DrawHighscore(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (g_hooks.drawText == nullptr) return;
    // The subtraction is done in 64 bits because y2 - y1 can exceed the int32 range. For y1 = 100
    // and y2 = 300 the step is 20 and the rows start at 100, 120 and so on to 280; y2 itself is
    // the lower edge, not a row. Division drops the remainder, so a height of 105 gives a step of
    // 10. If y2 is above y1 the step is negative and the list runs upward.
    const int64_t step = (static_cast<int64_t>(y2) - y1) / kPlaces;
    int64_t y = y1;
    for (int32_t place = 1; place <= kPlaces; ++place, y += step) {
        // All ten rows are drawn even when a place has no name; such a row gets an empty name and
        // whatever value the hook returns.
        const char* name = g_hooks.scoreGetName != nullptr ? g_hooks.scoreGetName(place) : nullptr;
        g_hooks.drawText(static_cast<float>(x1), static_cast<float>(y), name != nullptr ? name : "", -1, -1);
        // Sixteen bytes hold the longest 32-bit value, -2147483648, which needs 11 characters and
        // the terminator.
        char value[16];
        std::snprintf(value, sizeof value, "%d", g_hooks.scoreGetValue != nullptr ? g_hooks.scoreGetValue(place) : 0);
        float width = g_hooks.textWidth != nullptr ? g_hooks.textWidth(value) : 0.0f;
        // Values are aligned to the right edge by subtracting their width: with x2 = 400 and a
        // text 32 wide, drawing starts at 368. Without a textWidth hook the width is 0 and the
        // text starts at x2.
        g_hooks.drawText(static_cast<float>(x2) - width, static_cast<float>(y), value, -1, -1);
    }
}

// Returns a buffer the caller owns and must release with MemoryManager_Free; MessageText does this
// for the routines above. A null value adds nothing to the text.
char* Interaction_MessageText(RValue* value) {
    char* start = nullptr;
    char* cursor = nullptr;
    int32_t capacity = 0;
    Text_Append(&cursor, &start, &capacity, "");
    if (value != nullptr) RValue_AppendText(&cursor, &start, &capacity, value);
    // Runs last, on the finished text, so hash signs that came out of the value are converted too.
    Text_ConvertHashNewlines(start);
    return start;
}

void Interaction_RegisterFunctions() {
    // Registration may run more than once, so the previous caption is released first. Setting the
    // pointer to null straight away matters when there is no display name now: the old address
    // would otherwise stay in use.
    MemoryManager_Free(g_caption);
    g_caption = nullptr;
    const char* name = GameData_DisplayName();
    if (name != nullptr) {
        size_t length = std::strlen(name);
        // One extra byte for the terminator, which the copy below includes. Owning a copy keeps
        // the caption independent of the string in the game data.
        g_caption = static_cast<char*>(MemoryManager_Alloc(length + 1, __FILE__, __LINE__, false));
        std::memcpy(g_caption, name, length + 1);
    }

    // Built anew on each call and not static, unlike the two tables further down, because the Or
    // entries must pick up the g_input routines set at this moment.
    const BuiltinTableEntry table[] = {
        {"splash_set_caption", F_Nothing, 1},
        {"splash_set_fullscreen", F_Nothing, 1},
        {"splash_set_border", F_Nothing, 1},
        {"splash_set_size", F_Nothing, 2},
        {"splash_set_adapt", F_Nothing, 1},
        {"splash_set_top", F_Nothing, 1},
        {"splash_set_color", F_Nothing, 1},
        {"splash_set_main", F_Nothing, 1},
        {"splash_set_scale", F_Nothing, 1},
        {"splash_set_cursor", F_Nothing, 1},
        {"splash_set_interrupt", F_Nothing, 1},
        {"splash_set_stop_key", F_Nothing, 1},
        {"splash_set_stop_mouse", F_Nothing, 1},
        {"splash_show_video", F_ClearInput, 2},
        {"splash_show_image", F_ClearInput, 2},
        {"splash_show_text", F_ClearInput, 2},
        {"show_image", F_ClearInput, 3},
        {"show_video", F_ClearInput, 3},
        {"show_text", F_ClearInput, 4},
        {"show_message", F_ShowMessage, 1},
        {"show_question", F_ShowQuestion, 1},
        {"show_message_async", F_ShowMessageAsync, 1},
        {"show_question_async", F_ShowQuestionAsync, 1},
        {"show_error", F_ShowError, 2},
        {"show_info", F_ShowInfo, 0},
        {"load_info", F_LoadInfo, 1},
        {"highscore_show", F_HighscoreShow, 1},
        {"highscore_set_background", F_Nothing, 1},
        {"highscore_set_border", F_Nothing, 1},
        {"highscore_set_font", F_Nothing, 3},
        {"highscore_set_strings", F_HighscoreSetStrings, 3},
        {"highscore_set_colors", F_Nothing, 3},
        {"highscore_show_ext", F_HighscoreShow, 7},
        {"highscore_clear", F_HighscoreClear, 0},
        {"highscore_add", F_HighscoreAdd, 2},
        {"highscore_add_current", F_HighscoreAddCurrent, 0},
        {"highscore_value", F_HighscoreValue, 1},
        {"highscore_name", F_HighscoreName, 1},
        {"draw_highscore", F_DrawHighscore, 4},
        {"show_message_ext", F_ShowMessageExt, 4},
        {"message_background", F_MessageBackground, 1},
        {"message_button", F_MessageButton, 1},
        {"message_alpha", F_MessageAlpha, 1},
        {"message_text_font", F_MessageTextFont, 4},
        {"message_button_font", F_MessageButtonFont, 4},
        {"message_input_font", F_MessageInputFont, 4},
        {"message_mouse_color", F_MessageMouseColor, 1},
        {"message_input_color", F_MessageInputColor, 1},
        {"message_position", F_MessagePosition, 2},
        {"message_size", F_MessageSize, 2},
        {"message_caption", F_MessageCaption, 2},
        {"show_menu", F_ShowMenu, 2},
        {"show_menu_pos", F_ShowMenuPos, 4},
        {"get_integer", F_GetInteger, 2},
        {"get_integer_async", F_GetStringAsync, 2},
        {"get_string", F_GetString, 2},
        {"get_string_async", F_GetStringAsync, 2},
        {"get_login_async", F_GetLoginAsync, 2},
        {"get_color", F_GetColor, 1},
        {"get_open_filename", F_GetOpenFilename, 2},
        {"get_save_filename", F_GetSaveFilename, 2},
        {"get_open_filename_ext", F_GetOpenFilenameExt, 4},
        {"get_save_filename_ext", F_GetSaveFilenameExt, 4},
        {"get_directory", F_GetDirectory, 1},
        {"get_directory_alt", F_GetDirectoryAlt, 2},
        {"keyboard_get_numlock", Or(g_input.keyboardGetNumlock), 0},
        {"keyboard_set_numlock", Or(g_input.keyboardSetNumlock), 1},
        {"keyboard_key_press", Or(g_input.keyboardKeyPress), 1},
        {"keyboard_key_release", Or(g_input.keyboardKeyRelease), 1},
        {"keyboard_set_map", F_KeyboardSetMap, 2},
        {"keyboard_get_map", F_KeyboardGetMap, 1},
        {"keyboard_unset_map", F_KeyboardUnsetMap, 0},
        {"keyboard_check", F_KeyboardCheck, 1},
        {"keyboard_check_pressed", F_KeyboardCheckPressed, 1},
        {"keyboard_check_released", F_KeyboardCheckReleased, 1},
        {"keyboard_check_direct", Or(g_input.keyboardCheckDirect), 1},
        {"mouse_check_button", Or(g_input.mouseCheckButton), 1},
        {"mouse_check_button_pressed", Or(g_input.mouseCheckButtonPressed), 1},
        {"mouse_check_button_released", Or(g_input.mouseCheckButtonReleased), 1},
        {"mouse_wheel_up", F_MouseWheelUp, 0},
        {"mouse_wheel_down", F_MouseWheelDown, 0},
        {"joystick_exists", Or(g_input.joystickExists), 1},
        {"joystick_direction", Or(g_input.joystickDirection), 1},
        {"joystick_name", Or(g_input.joystickName), 1},
        {"joystick_axes", Or(g_input.joystickAxes), 1},
        {"joystick_buttons", Or(g_input.joystickButtons), 1},
        {"joystick_has_pov", Or(g_input.joystickHasPov), 1},
        {"joystick_check_button", Or(g_input.joystickCheckButton), 2},
        {"joystick_xpos", Or(g_input.joystickXpos), 1},
        {"joystick_ypos", Or(g_input.joystickYpos), 1},
        {"joystick_zpos", Or(g_input.joystickZpos), 1},
        {"joystick_rpos", Or(g_input.joystickRpos), 1},
        {"joystick_upos", Or(g_input.joystickUpos), 1},
        {"joystick_vpos", Or(g_input.joystickVpos), 1},
        {"joystick_pov", Or(g_input.joystickPov), 1},
        {"keyboard_clear", F_KeyboardClear, 1},
        {"mouse_clear", F_MouseClear, 1},
        {"io_clear", F_IoClear, 0},
        {"io_handle", F_IoHandle, 0},
        {"device_mouse_dbclick_enable", F_Nothing, 0},
        {"keyboard_wait", Or(g_input.keyboardWait), 0},
        {"mouse_wait", Or(g_input.mouseWait), 0},
        {"browser_input_capture", F_Nothing, 1},
    };
    Builtin_RegisterTable(table);
}

// Keeps the win8_ names known to scripts, each with its own argument count, although all of them
// lead to the same logging routine.
void Win8_RegisterFunctions() {
    static const BuiltinTableEntry kTable[] = {
        {"win8_livetile_tile_notification", F_Win8Unsupported, 4},
        {"win8_livetile_tile_clear", F_Win8Unsupported, 0},
        {"win8_livetile_badge_notification", F_Win8Unsupported, 1},
        {"win8_livetile_badge_clear", F_Win8Unsupported, 0},
        {"win8_livetile_queue_enable", F_Win8Unsupported, 1},
        {"win8_appbar_enable", F_Win8Unsupported, 1},
        {"win8_appbar_add_element", F_Win8Unsupported, 6},
        {"win8_appbar_remove_element", F_Win8Unsupported, 1},
        {"win8_share_image", F_Win8Unsupported, 3},
        {"win8_share_screenshot", F_Win8Unsupported, 2},
        {"win8_share_file", F_Win8Unsupported, 3},
        {"win8_share_url", F_Win8Unsupported, 3},
        {"win8_share_text", F_Win8Unsupported, 3},
        {"win8_settingscharm_add_entry", F_Win8Unsupported, 2},
        {"win8_settingscharm_add_html_entry", F_Win8Unsupported, 3},
        {"win8_settingscharm_add_xaml_entry", F_Win8Unsupported, 4},
        {"win8_settingscharm_set_xaml_property", F_Win8Unsupported, 4},
        {"win8_settingscharm_get_xaml_property", F_Win8Unsupported, 3},
        {"win8_settingscharm_remove_entry", F_Win8Unsupported, 1},
        {"win8_search_enable", F_Win8Unsupported, 1},
        {"win8_search_disable", F_Win8Unsupported, 0},
        {"win8_search_add_suggestions", F_Win8Unsupported, 1},
        {"win8_device_touchscreen_available", F_Win8Unsupported, 0},
        {"win8_secondarytile_pin", F_Win8Unsupported, 8},
        {"win8_secondarytile_delete", F_Win8Unsupported, 1},
        {"win8_secondarytile_badge_notification", F_Win8Unsupported, 2},
        {"win8_livetile_notification_begin", F_Win8Unsupported, 1},
        {"win8_livetile_notification_secondary_begin", F_Win8Unsupported, 2},
        {"win8_livetile_notification_expiry", F_Win8Unsupported, 1},
        {"win8_livetile_notification_tag", F_Win8Unsupported, 1},
        {"win8_livetile_notification_text_add", F_Win8Unsupported, 1},
        {"win8_livetile_notification_image_add", F_Win8Unsupported, 1},
        {"win8_livetile_notification_end", F_Win8Unsupported, 0},
    };
    Builtin_RegisterTable(kTable);
}

void PushNotification_RegisterFunctions() {
    Log("InitPushFunctions...");
    static const BuiltinTableEntry kTable[] = {
        {"push_local_notification", F_PushLocalNotification, 4},
        {"push_get_first_local_notification", F_PushMinusOne, 1},
        {"push_get_next_local_notification", F_PushMinusOne, 1},
        {"push_cancel_local_notification", F_PushMinusOne, 1},
    };
    Builtin_RegisterTable(kTable);
}

// Does nothing; it gives the platformPoll hook a function to call.
void Interaction_PlatformPoll() {}

void Interaction_Install() {
    // Takes the current startup hooks, changes four fields and sets them back, so hooks installed
    // by others are kept. The builtins are not registered here but when startup calls these
    // functions, which leaves time to supply the input routines after installing.
    RunnerStartupHooks startup = Runner_StartupHooks();
    startup.showMessage = Dialog_ShowMessage;
    startup.registerInteraction = Interaction_RegisterFunctions;
    startup.registerPushNotifications = PushNotification_RegisterFunctions;
    startup.registerWin8 = Win8_RegisterFunctions;
    Runner_SetStartupHooks(startup);

    // Setting an empty set is the way to get the current one, since the call returns what it
    // replaces. Until the second Async_SetHooks the empty set is in force, so no asynchronous pass
    // should run between the two calls.
    AsyncHooks async = Async_SetHooks(AsyncHooks());
    async.platformPoll = Interaction_PlatformPoll;
    async.runDeferredCalls = Service_RunPendingCallbacks;
    Async_SetHooks(async);

    Dialog_Install();
}
