// Questions, messages, text entry and logins that scripts ask of the player,
// in two forms. The modal calls (Dialog_InputQuery, Dialog_ShowQuestion) wait
// for the answer and return it. The asynchronous requests (InputQuery_Request*)
// return an id at once; their dialogs stand beside the running game one at a
// time, oldest first, and each answer reaches the game at the next
// asynchronous phase as the "other" event 63 with a map in async_load.
//
// Every dialog is described by a window (its caption, label and edit fields)
// and driven by its dialog procedure; the dialog driver of the platform shows
// the window as a form and hands the player's answer back as a command. All of
// it runs on the main thread: the open dialog is polled by the message pump.
#pragma once

#include <cstdint>
#include <string>

#include "runner/async_request.h"

// The "other" event that receives every dialog answer.
constexpr int32_t DIALOG_ASYNC_EVENT = 63;

// What a request asks for.
enum : uint32_t {
    DIALOG_KIND_INPUT = 0,
    DIALOG_KIND_QUESTION = 1,
    DIALOG_KIND_MESSAGE = 2,
    DIALOG_KIND_LOGIN = 3,
};

// Control and command ids of the four dialogs.
constexpr int DLG_IDOK = 1;
constexpr int DLG_IDCANCEL = 2;
constexpr int IDC_INPUT_PROMPT = 1055;
constexpr int IDC_INPUT_EDIT = 1061;
constexpr int IDC_QUESTION_YES = 1066;
constexpr int IDC_QUESTION_NO = 1067;
constexpr int IDC_QUESTION_LABEL = 1068;
constexpr int IDC_MESSAGE_LABEL = 1084;
constexpr int IDC_LOGIN_USERNAME = 1070;
constexpr int IDC_LOGIN_PASSWORD = 1062;

// A text handed to a dialog is cut to this many bytes; an edit field is read
// as at most this many UTF-16 units.
constexpr size_t DIALOG_TEXT_LIMIT = 8193;
constexpr size_t DIALOG_FIELD_UNITS = 4096;

// A dialog request waiting on AsyncRequestList and DialogRequestQueue. The
// base record's status word holds the answer's status, its receive buffer the
// answer text (owned), its size the text's length + 1 and its received count
// the data length.
class DIALOG_REQ_CONTEXT : public HTTP_REQ_CONTEXT {
public:
    // State 1, the kind's process callback, linked at the head of
    // AsyncRequestList (not yet on DialogRequestQueue). Texts are copied;
    // null stays null.
    DIALOG_REQ_CONTEXT(uint32_t kind, const char* caption, const char* prompt, const char* defaultText);
    // Frees the copies (a default password is wiped first) and leaves
    // DialogRequestQueue; a dialog still on screen for it is closed.
    ~DIALOG_REQ_CONTEXT() override;

    DIALOG_REQ_CONTEXT* m_pNextDialog = nullptr;
    // Login: the default user name and the default password.
    char* m_pCaption;
    char* m_pPrompt;
    char* m_pDefaultText;
    uint32_t m_dialogKind;
};

// Newest first; the tail is the oldest request, the one whose dialog is open.
extern DIALOG_REQ_CONTEXT* DialogRequestQueue;

// The state every dialog procedure shares.
struct DialogSharedState {
    // Borrowed from the caller or from the request record.
    const char* caption = nullptr;
    const char* text = nullptr;
    // The default text on the way in, the UTF-8 answer on the way out.
    std::string textBuffer;
    // Login only; wiped after every use.
    std::string passwordBuffer;
    // 3 while the dialog being answered answers an asynchronous request.
    int32_t mode = 0;
    int32_t requestId = -1;
};
extern DialogSharedState g_DialogState;

// A dialog as its procedure sees it.
struct DialogWindow {
    uint32_t kind = DIALOG_KIND_MESSAGE;
    std::string caption;
    // The prompt, question or message label.
    std::string label;
    // The input edit, or the login's user name.
    std::string edit;
    // The login's password edit.
    std::string passwordEdit;
    bool ended = false;
    int endCode = 0;
};

enum class DialogMessage { InitDialog, Command };

// The four dialog procedures: true when they handled the message.
bool InputQueryDlgProc(DialogWindow* window, DialogMessage message, int command);
bool QuestionDlgProc(DialogWindow* window, DialogMessage message, int command);
bool MessageAsyncDlgProc(DialogWindow* window, DialogMessage message, int command);
bool LoginAsyncDlgProc(DialogWindow* window, DialogMessage message, int command);

// ---- Asynchronous requests: each returns the request id ----
int32_t InputQuery_RequestString(const char* caption, const char* prompt, const char* defaultText);
int32_t InputQuery_RequestQuestion(const char* caption, const char* text);
int32_t InputQuery_RequestMessage(const char* caption, const char* text);
int32_t InputQuery_RequestLogin(const char* defaultUser, const char* defaultPassword);

// Opens the oldest queued request's dialog (nothing when the queue is empty).
void InputQuery_ShowNext();
void Dialog_ShowInputQueryAsync(const char* caption, const char* prompt, const char* defaultText, int32_t id);
void Dialog_ShowQuestionAsync(const char* caption, const char* text, int32_t id);
void Dialog_ShowMessageAsync(const char* caption, const char* text, int32_t id);
void Dialog_ShowLoginAsync(const char* defaultUser, const char* defaultPassword, int32_t id);

// Complete the request with that id (none on the list: the text is freed).
// Both take ownership of text, a memory-manager block.
void InputQuery_Complete(int32_t id, int32_t status, char* text);
void InputQuery_CompleteLogin(int32_t id, int32_t nameLength, char* text);

// Process callbacks: build the event map, leave the queue, return 63.
int InputQuery_DeliverText(HTTP_REQ_CONTEXT* record, void* data, int32_t* outMap);
int InputQuery_DeliverMessage(HTTP_REQ_CONTEXT* record, void* data, int32_t* outMap);
int InputQuery_DeliverLogin(HTTP_REQ_CONTEXT* record, void* data, int32_t* outMap);
// Takes the request out of DialogRequestQueue and opens the next dialog.
void InputQuery_Finish(HTTP_REQ_CONTEXT* request);

// ---- Modal dialogs ----
// True with *answer replaced by a copy (String_Duplicate) of the typed text
// on OK; false with *answer untouched on Cancel or when no dialog can be shown.
bool Dialog_InputQuery(const char* caption, const char* prompt, const char* defaultText, char** answer);
// True for Yes; false for No or when no dialog can be shown.
bool Dialog_ShowQuestion(const char* caption, const char* text);

// The driver's file picker, modal: true with the chosen path; false when
// cancelled or when no picker can be shown. The filter is
// "name|patterns|name|patterns", the patterns of one entry separated by ';'.
bool Dialog_ChooseFile(bool save, const char* filter, const char* name, const char* folder, const char* caption,
                       std::string* path);

// ---- The message pump's side ----
// Polls the asynchronous dialog on screen and hands its answer to its
// procedure.
void Dialog_PumpModeless();
// True while an asynchronous dialog is on screen.
bool Dialog_ModelessOpen();

// What the dialogs need from layers beside this one; each may be null.
struct DialogHooks {
    // Switches a full-screen window to a window before a dialog shows.
    void (*leaveFullScreen)() = nullptr;
    // Drains the window's messages (and with them the asynchronous dialog)
    // while a modal dialog waits; sleeps between polls.
    void (*pumpMessages)() = nullptr;
    void (*sleepMilliseconds)(int milliseconds) = nullptr;
};
DialogHooks Dialog_SetHooks(const DialogHooks& hooks);
const DialogHooks& Dialog_GetHooks();

// Connects the dialogs to the runner: the message pump polls them, modal
// dialogs drain the runner's messages. The executable calls it at start-up.
void Dialog_Install();
// Closes any dialog on screen and forgets the queue (the requests themselves
// belong to AsyncRequestList). Tests and process end.
void Dialog_Reset();

// The atof rule used for answers: leading white space, an optional sign,
// digits with an optional fraction and exponent; 0 when nothing reads.
double Dialog_TextToReal(const char* text);
// The text cut to at most `units` UTF-16 units, never inside a character.
std::string Dialog_CutToUtf16Units(const std::string& text, size_t units);
// The text cut to at most `bytes` bytes, never inside a character.
std::string Dialog_CutToBytes(const char* text, size_t bytes);
