/*
 * Shows text, question, message, login and file dialogs, either modally or as queued requests
 * answered later. A queued request passes through InputQuery_ShowNext and OpenModeless, which put
 * its form on screen; Dialog_PumpModeless polls the form and runs the dialog's procedure, which
 * stores the answer in the request record. The InputQuery_Deliver functions then turn the record
 * into a map, take it off the queue and open the next dialog. A modal dialog uses the same
 * procedures through RunModal, with the mode word clear so that they complete no request. Both
 * paths share g_DialogState, so its mode and request id must be set before a procedure runs.
 */
#include "online/dialog.h"

#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/console.h"
#include "core/memory_manager.h"
#include "data/ds/ds_index.h"
#include "platform/dialog/dialog_backend.h"
#include "platform/posix/clock.h"
#include "runner/entry.h"
#include "script/vm_support.h"

// Linked through m_pNextDialog with the newest request at the head; the one to show is at the
// tail.
DIALOG_REQ_CONTEXT* DialogRequestQueue = nullptr;
// The caption and text are borrowed pointers, while the two buffers own their characters. Mode 3
// tells a procedure to complete the request in requestId.
DialogSharedState g_DialogState;

namespace {

DialogHooks g_hooks;

// The asynchronous dialog on screen: its window, the form that shows it and
// the request it answers.
struct ModelessDialog {
    DialogWindow window;
    std::unique_ptr<DialogSession> session;
    int32_t requestId = -1;
};
// Null while no asynchronous dialog is on screen.
std::unique_ptr<ModelessDialog> g_modeless;

using DialogProc = bool (*)(DialogWindow*, DialogMessage, int);

DialogProc ProcOf(uint32_t kind) {
    switch (kind) {
        case DIALOG_KIND_INPUT:
            return InputQueryDlgProc;
        case DIALOG_KIND_QUESTION:
            return QuestionDlgProc;
        case DIALOG_KIND_LOGIN:
            return LoginAsyncDlgProc;
        default:
            return MessageAsyncDlgProc;
    }
}

DialogFormKind FormKindOf(uint32_t kind) {
    switch (kind) {
        case DIALOG_KIND_INPUT:
            return DialogFormKind::Text;
        case DIALOG_KIND_QUESTION:
            return DialogFormKind::Question;
        case DIALOG_KIND_LOGIN:
            return DialogFormKind::Login;
        default:
            return DialogFormKind::Message;
    }
}

// The copy comes from the memory manager, so it is released with MemoryManager_Free or FreeWiped.
// Null stays null, which lets a request keep a missing text apart from an empty one.
char* CopyText(const char* text) {
    if (text == nullptr) return nullptr;
    size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(MemoryManager_Alloc(length + 1, __FILE__, __LINE__, false));
    std::memcpy(copy, text, length + 1);
    return copy;
}

char* CopyText(const std::string& text) {
    auto* copy = static_cast<char*>(MemoryManager_Alloc(text.size() + 1, __FILE__, __LINE__, false));
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

void WipeBytes(void* bytes, size_t size) {
    // The writes go through a volatile pointer, because a compiler may drop plain writes to memory
    // that is about to be freed.
    volatile auto* p = static_cast<volatile unsigned char*>(bytes);
    for (size_t i = 0; i < size; ++i)
        p[i] = 0;
}

void FreeWiped(char* text) {
    if (text == nullptr) return;
    // The length is measured before the wipe and ends at the first zero byte, so bytes behind an
    // inner zero are not reached.
    WipeBytes(text, std::strlen(text));
    MemoryManager_Free(text);
}

// Turns null into an empty text, since a std::string must not be assigned from null.
const char* Or(const char* text) {
    return text != nullptr ? text : "";
}

// The window fields the player may have changed, read as the procedures
// read edit controls.
void TakeAnswer(DialogWindow* window, DialogFormAnswer* answer) {
    if (window->kind == DIALOG_KIND_INPUT || window->kind == DIALOG_KIND_LOGIN)
        window->edit = Dialog_CutToUtf16Units(answer->text, DIALOG_FIELD_UNITS);
    if (window->kind == DIALOG_KIND_LOGIN) {
        // Wiped before the assignment, which could otherwise leave the tail of a longer old
        // password in the buffer.
        Dialog_WipeText(&window->passwordEdit);
        window->passwordEdit = Dialog_CutToUtf16Units(answer->password, DIALOG_FIELD_UNITS);
    }
    // From here on the window holds the values, already cut to the field length; the procedures
    // read them there.
    answer->Wipe();
}

int CommandOf(uint32_t kind, int button) {
    // Button 1 is OK or Yes, and other values count as Cancel or No. A closed message dialog
    // therefore yields DLG_IDCANCEL, which its procedure does not handle.
    if (kind == DIALOG_KIND_QUESTION) return button == 1 ? IDC_QUESTION_YES : IDC_QUESTION_NO;
    return button == 1 ? DLG_IDOK : DLG_IDCANCEL;
}

std::unique_ptr<DialogSession> OpenForm(const DialogWindow& window) {
    // The form borrows the window's strings, and OpenModeless wipes the password right after this
    // call. A backend must therefore be done with that text, or have its own copy, when its
    // OpenForm returns.
    DialogForm form;
    form.kind = FormKindOf(window.kind);
    form.title = window.caption.c_str();
    form.prompt = window.label.c_str();
    form.text = window.edit.c_str();
    form.password = window.passwordEdit.c_str();
    std::unique_ptr<DialogSession> session = Dialog_GetBackend()->OpenForm(form);
    if (!session) DebugConsole->Output("Dialog could not be shown: \"%s\"\n", window.caption.c_str());
    return session;
}

// Opens the modeless dialog of a request; one that cannot be shown answers
// at once as cancelled.
void OpenModeless(uint32_t kind, int32_t id) {
    g_DialogState.requestId = id;
    // Mode 3 is what makes the procedure complete the request when the answer comes.
    g_DialogState.mode = 3;
    auto dialog = std::make_unique<ModelessDialog>();
    dialog->window.kind = kind;
    dialog->requestId = id;
    // InitDialog copies the shared state into the window, so it has to run before OpenForm reads
    // the window.
    ProcOf(kind)(&dialog->window, DialogMessage::InitDialog, 0);
    dialog->session = OpenForm(dialog->window);
    // The form has been opened with the default password, so neither the window nor the shared
    // state needs to keep it.
    Dialog_WipeText(&dialog->window.passwordEdit);
    Dialog_WipeText(&g_DialogState.passwordBuffer);
    if (!dialog->session) {
        // A login record is read by name length and not by text size, so it needs its own
        // completion even when cancelled.
        if (kind == DIALOG_KIND_LOGIN) {
            InputQuery_CompleteLogin(id, 0, CopyText(""));
        } else {
            InputQuery_Complete(id, 0, CopyText(""));
        }
        return;
    }
    // Stored only after the form has opened, so g_modeless never receives a dialog without a
    // session from here.
    g_modeless = std::move(dialog);
}

// Polls a modal form until it is answered; the window's messages (and the
// asynchronous dialog with them) are drained meanwhile.
void WaitFor(DialogSession* session, DialogFormAnswer* answer) {
    // Pumping may run the procedure of an asynchronous dialog, which changes g_DialogState while
    // the modal dialog waits.
    while (!session->Poll(answer)) {
        if (g_hooks.pumpMessages != nullptr) g_hooks.pumpMessages();
        if (g_hooks.sleepMilliseconds != nullptr) {
            g_hooks.sleepMilliseconds(10);
        } else {
            Platform_SleepMilliseconds(10);
        }
    }
}

// Runs a modal dialog to its end; an answer goes only to the caller. A
// dialog that cannot be shown at all counts as OK (or Yes) with the default
// text, as a dialog box that cannot be created does.
int RunModal(uint32_t kind) {
    // Cleared first because an earlier asynchronous dialog may have left it at 3.
    g_DialogState.mode = 0;
    DialogWindow window;
    window.kind = kind;
    DialogProc proc = ProcOf(kind);
    proc(&window, DialogMessage::InitDialog, 0);
    std::unique_ptr<DialogSession> session = OpenForm(window);
    // The shared text buffer still holds the default text here, which Dialog_InputQuery then hands
    // out as the answer.
    if (!session) return 1;
    DialogFormAnswer answer;
    WaitFor(session.get(), &answer);
    // The form opened, but its session reported later that it could not be displayed; this ends
    // like a failed open.
    if (answer.unshown) {
        DebugConsole->Output("Dialog could not be shown: \"%s\"\n", window.caption.c_str());
        return 1;
    }
    int command = CommandOf(kind, answer.button);
    TakeAnswer(&window, &answer);
    // The modal dialog's procedure never completes a request: the mode word
    // stays clear until an asynchronous dialog is answered.
    g_DialogState.mode = 0;
    proc(&window, DialogMessage::Command, command);
    return window.ended ? window.endCode : 0;
}

void LeaveFullScreen() {
    if (g_hooks.leaveFullScreen != nullptr) g_hooks.leaveFullScreen();
}

int32_t Request(uint32_t kind, const char* caption, const char* prompt, const char* defaultText) {
    // Done before the request is queued, so the screen has left full-screen mode by the time a
    // dialog may open.
    LeaveFullScreen();
    auto* request = new DIALOG_REQ_CONTEXT(kind, caption, prompt, defaultText);
    // With requests A, B and C the list reads C, B, A. A opens here at once; B and C wait until
    // InputQuery_Finish has taken out the one ahead.
    bool wasEmpty = DialogRequestQueue == nullptr;
    request->m_pNextDialog = DialogRequestQueue;
    DialogRequestQueue = request;
    // Read before InputQuery_ShowNext, which can pump messages, so the result does not depend on
    // the record afterwards.
    int32_t id = request->m_id;
    if (wasEmpty) InputQuery_ShowNext();
    return id;
}

// Searches the list of asynchronous requests and not the dialog queue. Null means that the request
// is gone, and the completions then discard the answer.
HTTP_REQ_CONTEXT* FindRequest(int32_t id) {
    for (HTTP_REQ_CONTEXT* record = AsyncRequestList; record != nullptr; record = record->m_pNext)
        if (record->m_id == id) return record;
    return nullptr;
}

void SetAnswer(HTTP_REQ_CONTEXT* record, char* text) {
    // The record takes over the text and its old buffer is released, so the caller must not free
    // the text afterwards.
    MemoryManager_Free(record->m_pReceiveBuffer);
    record->m_pReceiveBuffer = reinterpret_cast<uint8_t*>(text);
    // The terminator is counted: "OK" gives a size of 3. InputQuery_DeliverLogin relies on this
    // for its bounds.
    size_t size = std::strlen(text) + 1;
    record->m_receiveSize = static_cast<int32_t>(size);
}

}  // namespace

// ---- The request record ----

DIALOG_REQ_CONTEXT::DIALOG_REQ_CONTEXT(uint32_t kind, const char* caption, const char* prompt, const char* defaultText)
    : HTTP_REQ_CONTEXT(nullptr, 0,
                       kind == DIALOG_KIND_LOGIN     ? InputQuery_DeliverLogin
                       : kind == DIALOG_KIND_MESSAGE ? InputQuery_DeliverMessage
                                                     : InputQuery_DeliverText,
                       nullptr, nullptr, false),
      m_pCaption(CopyText(caption)),
      m_pPrompt(CopyText(prompt)),
      m_pDefaultText(CopyText(defaultText)),
      m_dialogKind(kind) {
    // Starts at 0, the value a cancelled dialog also reports, until a completion stores another.
    m_httpStatus.store(0);
}

DIALOG_REQ_CONTEXT::~DIALOG_REQ_CONTEXT() {
    // Walking with a pointer to the link removes the head and a middle record in the same way. A
    // record that InputQuery_Finish has already taken out is not found, and the queue stays as it
    // is.
    DIALOG_REQ_CONTEXT** link = &DialogRequestQueue;
    while (*link != nullptr && *link != this)
        link = &(*link)->m_pNextDialog;
    if (*link == this) *link = m_pNextDialog;
    // A dialog still on screen for this request is closed without an answer, since nothing is left
    // to receive one.
    if (g_modeless && g_modeless->requestId == m_id) g_modeless.reset();
    // The shared state may still point at this record's texts.
    if (g_DialogState.caption == m_pCaption) g_DialogState.caption = nullptr;
    if (g_DialogState.text == m_pPrompt) g_DialogState.text = nullptr;
    MemoryManager_Free(m_pCaption);
    // For a login the prompt field holds the default password, so it is wiped before it is freed.
    if (m_dialogKind == DIALOG_KIND_LOGIN) {
        FreeWiped(m_pPrompt);
    } else {
        MemoryManager_Free(m_pPrompt);
    }
    MemoryManager_Free(m_pDefaultText);
    // Wiped by size and not by text length, because a login answer keeps its password behind an
    // inner zero byte.
    if (m_pReceiveBuffer != nullptr && m_receiveSize > 0)
        WipeBytes(m_pReceiveBuffer, static_cast<size_t>(m_receiveSize));
}

// ---- Procedures ----

bool InputQueryDlgProc(DialogWindow* window, DialogMessage message, int command) {
    // InitDialog copies the texts into the window, after which the window no longer depends on the
    // borrowed caption and prompt.
    if (message == DialogMessage::InitDialog) {
        window->caption = Or(g_DialogState.caption);
        window->edit = g_DialogState.textBuffer;
        window->label = Or(g_DialogState.text);
        return false;
    }
    if (command == DLG_IDOK) {
        // The cut text stays in the shared buffer, where Dialog_InputQuery picks it up after a
        // modal run.
        g_DialogState.textBuffer = Dialog_CutToUtf16Units(window->edit, DIALOG_FIELD_UNITS);
        if (g_DialogState.mode == 3)
            InputQuery_Complete(g_DialogState.requestId, 1, CopyText(g_DialogState.textBuffer));
        window->ended = true;
        window->endCode = 1;
        return true;
    }
    if (command == DLG_IDCANCEL) {
        // A cancel hands over an empty text with status 0, so the default text does not come back
        // as an answer.
        g_DialogState.textBuffer.clear();
        if (g_DialogState.mode == 3) InputQuery_Complete(g_DialogState.requestId, 0, CopyText(""));
        window->ended = true;
        window->endCode = 0;
        return true;
    }
    // Commands not handled above leave the window open and complete nothing.
    return false;
}

bool QuestionDlgProc(DialogWindow* window, DialogMessage message, int command) {
    if (message == DialogMessage::InitDialog) {
        window->caption = Or(g_DialogState.caption);
        window->label = Or(g_DialogState.text);
        return true;
    }
    if (command == IDC_QUESTION_YES) {
        // "1" makes InputQuery_DeliverText report the value 1 for Yes; the empty text of No reads
        // as 0.
        g_DialogState.textBuffer = "1";
        if (g_DialogState.mode == 3)
            InputQuery_Complete(g_DialogState.requestId, 1, CopyText(g_DialogState.textBuffer));
        window->ended = true;
        window->endCode = 1;
        DebugConsole->Output("Finished dialog - IDOK\n");
        return true;
    }
    if (command == IDC_QUESTION_NO) {
        g_DialogState.textBuffer.clear();
        if (g_DialogState.mode == 3) InputQuery_Complete(g_DialogState.requestId, 0, CopyText(""));
        window->ended = true;
        window->endCode = 0;
        DebugConsole->Output("Finished dialog - IDCANCEL\n");
        return true;
    }
    return false;
}

bool MessageAsyncDlgProc(DialogWindow* window, DialogMessage message, int command) {
    if (message == DialogMessage::InitDialog) {
        window->caption = Or(g_DialogState.caption);
        window->label = Or(g_DialogState.text);
        return true;
    }
    if (command == DLG_IDOK) {
        g_DialogState.textBuffer = "OK";
        if (g_DialogState.mode == 3)
            InputQuery_Complete(g_DialogState.requestId, 1, CopyText(g_DialogState.textBuffer));
        window->ended = true;
        window->endCode = 1;
        return true;
    }
    // Cancel lands here and leaves ended false, which Dialog_PumpModeless takes as the sign to
    // complete the request itself.
    return false;
}

bool LoginAsyncDlgProc(DialogWindow* window, DialogMessage message, int command) {
    if (message == DialogMessage::InitDialog) {
        // The login dialog keeps its own caption.
        window->caption = "Login";
        window->edit = g_DialogState.textBuffer;
        window->passwordEdit = g_DialogState.passwordBuffer;
        return true;
    }
    if (command == DLG_IDOK) {
        // Both buffers are cleared of earlier contents before the new answer is built in them.
        Dialog_WipeText(&g_DialogState.textBuffer);
        Dialog_WipeText(&g_DialogState.passwordBuffer);
        // The request splits the answer at the name's length, never at a '#'.
        std::string name = Dialog_CutToUtf16Units(window->edit, DIALOG_FIELD_UNITS);
        g_DialogState.passwordBuffer = Dialog_CutToUtf16Units(window->passwordEdit, DIALOG_FIELD_UNITS);
        // Counted in bytes after the cut, since it must match the text that is stored. The name
        // "ann" with the password "x#y" gives "ann#x#y" and the length 3, so a '#' in either part
        // does no harm.
        auto nameLength = static_cast<int32_t>(name.size());
        // Room for the whole answer first, so that no copy of the password
        // is left behind in a buffer given up while it grows.
        g_DialogState.textBuffer.reserve(name.size() + 1 + g_DialogState.passwordBuffer.size());
        g_DialogState.textBuffer = name;
        g_DialogState.textBuffer += '#';
        g_DialogState.textBuffer += g_DialogState.passwordBuffer;
        if (g_DialogState.mode == 3)
            InputQuery_CompleteLogin(g_DialogState.requestId, nameLength, CopyText(g_DialogState.textBuffer));
        // The record has its own copy by now, so the shared buffers and the window give up theirs.
        Dialog_WipeText(&g_DialogState.textBuffer);
        Dialog_WipeText(&g_DialogState.passwordBuffer);
        Dialog_WipeText(&window->passwordEdit);
        window->ended = true;
        window->endCode = 1;
        return true;
    }
    if (command == DLG_IDCANCEL) {
        Dialog_WipeText(&g_DialogState.textBuffer);
        if (g_DialogState.mode == 3) InputQuery_CompleteLogin(g_DialogState.requestId, 0, CopyText(""));
        Dialog_WipeText(&window->passwordEdit);
        window->ended = true;
        window->endCode = 0;
        return true;
    }
    return false;
}

// ---- Asynchronous requests ----

int32_t InputQuery_RequestString(const char* caption, const char* prompt, const char* defaultText) {
    return Request(DIALOG_KIND_INPUT, caption, prompt, defaultText);
}

int32_t InputQuery_RequestQuestion(const char* caption, const char* text) {
    return Request(DIALOG_KIND_QUESTION, caption, text, nullptr);
}

int32_t InputQuery_RequestMessage(const char* caption, const char* text) {
    return Request(DIALOG_KIND_MESSAGE, caption, text, nullptr);
}

int32_t InputQuery_RequestLogin(const char* defaultUser, const char* defaultPassword) {
    // The caption and prompt fields carry the default user and password. The login dialog shows
    // neither as a caption or label, and the destructor wipes the second.
    return Request(DIALOG_KIND_LOGIN, defaultUser, defaultPassword, nullptr);
}

void InputQuery_ShowNext() {
    DIALOG_REQ_CONTEXT* oldest = DialogRequestQueue;
    // An empty queue is the normal end of a run of dialogs.
    if (oldest == nullptr) return;
    // The tail is the oldest request. It stays in the queue while its dialog is up, and
    // InputQuery_Finish takes it out.
    while (oldest->m_pNextDialog != nullptr)
        oldest = oldest->m_pNextDialog;
    switch (oldest->m_dialogKind) {
        case DIALOG_KIND_INPUT:
            Dialog_ShowInputQueryAsync(oldest->m_pCaption, oldest->m_pPrompt, oldest->m_pDefaultText, oldest->m_id);
            break;
        case DIALOG_KIND_QUESTION:
            Dialog_ShowQuestionAsync(oldest->m_pCaption, oldest->m_pPrompt, oldest->m_id);
            break;
        case DIALOG_KIND_MESSAGE:
            Dialog_ShowMessageAsync(oldest->m_pCaption, oldest->m_pPrompt, oldest->m_id);
            break;
        default:
            Dialog_ShowLoginAsync(oldest->m_pCaption, oldest->m_pPrompt, oldest->m_id);
            break;
    }
}

void Dialog_ShowInputQueryAsync(const char* caption, const char* prompt, const char* defaultText, int32_t id) {
    // These pointers are not copied here, so the texts must live until InitDialog has read them.
    // The default text is copied and cut at once.
    g_DialogState.caption = caption;
    g_DialogState.text = prompt;
    g_DialogState.textBuffer = Dialog_CutToBytes(defaultText, DIALOG_TEXT_LIMIT);
    OpenModeless(DIALOG_KIND_INPUT, id);
}

void Dialog_ShowQuestionAsync(const char* caption, const char* text, int32_t id) {
    g_DialogState.caption = caption;
    g_DialogState.text = text;
    if (g_hooks.pumpMessages != nullptr) g_hooks.pumpMessages();
    OpenModeless(DIALOG_KIND_QUESTION, id);
}

void Dialog_ShowMessageAsync(const char* caption, const char* text, int32_t id) {
    g_DialogState.caption = caption;
    g_DialogState.text = text;
    OpenModeless(DIALOG_KIND_MESSAGE, id);
}

void Dialog_ShowLoginAsync(const char* defaultUser, const char* defaultPassword, int32_t id) {
    g_DialogState.textBuffer = Dialog_CutToBytes(defaultUser, DIALOG_TEXT_LIMIT);
    // Assigning a shorter password over a longer one could leave old characters behind, so the
    // buffer is wiped first.
    Dialog_WipeText(&g_DialogState.passwordBuffer);
    g_DialogState.passwordBuffer = Dialog_CutToBytes(defaultPassword, DIALOG_TEXT_LIMIT);
    OpenModeless(DIALOG_KIND_LOGIN, id);
}

// Takes over the text, which must come from the memory manager: it ends up in the record, or is
// wiped and freed when the request is gone.
void InputQuery_Complete(int32_t id, int32_t status, char* text) {
    if (text == nullptr) return;
    HTTP_REQ_CONTEXT* record = FindRequest(id);
    if (record == nullptr) {
        FreeWiped(text);
        return;
    }
    record->m_httpStatus.store(status);
    SetAnswer(record, text);
    record->m_bytesReceived.store(record->m_receiveSize);
    // Stored last, so that code which sees the request complete finds its status, text and length
    // in place.
    record->m_state.store(eAsync_Complete);
}

void InputQuery_CompleteLogin(int32_t id, int32_t nameLength, char* text) {
    if (text == nullptr) return;
    HTTP_REQ_CONTEXT* record = FindRequest(id);
    if (record == nullptr) {
        FreeWiped(text);
        return;
    }
    size_t length = std::strlen(text);
    // A length that does not fit the text hands over nothing.
    if (nameLength < 0 || static_cast<size_t>(nameLength) > length) {
        nameLength = 0;
        text[0] = '\0';
    }
    // Must come before the '#' is overwritten, because the size is measured with strlen. For
    // "ann#x#y" it is 8; measured afterwards it would be 4 and the password would fall outside it.
    SetAnswer(record, text);
    // Unlike InputQuery_Complete, this stores the length of the name alone, which tells
    // InputQuery_DeliverLogin where to split.
    record->m_bytesReceived.store(nameLength);
    record->m_httpStatus.store(nameLength);
    if (nameLength > 0) {
        // For "ann#x#y" and length 3, the buffer becomes "ann", a zero byte and "x#y", and the
        // status becomes 4. A length of 0 leaves the status at 0 and the text unsplit.
        text[nameLength] = '\0';
        record->m_httpStatus.store(nameLength + 1);
    }
    record->m_state.store(eAsync_Complete);
}

int InputQuery_DeliverText(HTTP_REQ_CONTEXT* record, void*, int32_t* outMap) {
    std::string answer;
    int32_t length = record->m_bytesReceived.load();
    // The length comes from the record, so it is checked against the buffer's size before bytes
    // are read. For "abc" it is 4, and the resize below brings the answer back to 3 characters.
    if (record->m_pReceiveBuffer != nullptr && length > 0 && length <= record->m_receiveSize)
        answer.assign(reinterpret_cast<const char*>(record->m_pReceiveBuffer), static_cast<size_t>(length));
    // The data length counts the terminator; the answer ends at the first NUL.
    answer.resize(std::strlen(answer.c_str()));
    *outMap = DS_CreateMapFromPairs(
        4, "id", static_cast<double>(record->m_id), static_cast<const char*>(nullptr), "result", 0.0, answer.c_str(),
        "value", Dialog_TextToReal(answer.c_str()), static_cast<const char*>(nullptr), "status",
        static_cast<double>(record->m_httpStatus.load()), static_cast<const char*>(nullptr));
    // The request leaves the queue at delivery and not when it is answered, so the next dialog
    // opens only after this answer's map has been made.
    InputQuery_Finish(record);
    return DIALOG_ASYNC_EVENT;
}

// Passes on the id and the status alone: 1 after OK, 0 when the dialog was closed otherwise or
// could not be shown.
int InputQuery_DeliverMessage(HTTP_REQ_CONTEXT* record, void*, int32_t* outMap) {
    *outMap =
        DS_CreateMapFromPairs(2, "id", static_cast<double>(record->m_id), static_cast<const char*>(nullptr), "status",
                              static_cast<double>(record->m_httpStatus.load()), static_cast<const char*>(nullptr));
    InputQuery_Finish(record);
    return DIALOG_ASYNC_EVENT;
}

int InputQuery_DeliverLogin(HTTP_REQ_CONTEXT* record, void*, int32_t* outMap) {
    std::string name;
    std::string password;
    const auto* data = reinterpret_cast<const char*>(record->m_pReceiveBuffer);
    const auto size = static_cast<size_t>(record->m_receiveSize > 0 ? record->m_receiveSize : 0);
    const auto length = static_cast<size_t>(record->m_bytesReceived.load() > 0 ? record->m_bytesReceived.load() : 0);
    if (data != nullptr && size > 0) {
        // With length 3 and size 8, the name is bytes 0 to 2 and the password starts at byte 4. A
        // cancelled login has size 1 and length 0, so both stay empty.
        if (length < size) name.assign(data, length);
        // The password follows the user name's terminator (the '#' when the name was empty).
        if (length + 1 < size) password.assign(data + length + 1);
    }
    *outMap =
        DS_CreateMapFromPairs(4, "id", static_cast<double>(record->m_id), static_cast<const char*>(nullptr), "username",
                              0.0, name.c_str(), "password", 0.0, password.c_str(), "status",
                              static_cast<double>(record->m_httpStatus.load()), static_cast<const char*>(nullptr));
    Dialog_WipeText(&password);
    // The map has been built, so the record's buffer is cleared over its full size, past the zero
    // byte after the name.
    if (data != nullptr) WipeBytes(record->m_pReceiveBuffer, size);
    InputQuery_Finish(record);
    return DIALOG_ASYNC_EVENT;
}

void InputQuery_Finish(HTTP_REQ_CONTEXT* request) {
    DIALOG_REQ_CONTEXT** link = &DialogRequestQueue;
    // Matched by id, because the caller holds the record through its base type.
    while (*link != nullptr && (*link)->m_id != request->m_id)
        link = &(*link)->m_pNextDialog;
    if (*link != nullptr) {
        DIALOG_REQ_CONTEXT* found = *link;
        *link = found->m_pNextDialog;
        // The record is out of the queue, so it must not keep a link into it.
        found->m_pNextDialog = nullptr;
    }
    // Runs even when the record was not in the queue; an empty queue makes it do nothing.
    InputQuery_ShowNext();
}

// ---- Modal dialogs ----

bool Dialog_InputQuery(const char* caption, const char* prompt, const char* defaultText, char** answer) {
    LeaveFullScreen();
    g_DialogState.caption = caption;
    g_DialogState.text = prompt;
    g_DialogState.textBuffer = Dialog_CutToBytes(defaultText, DIALOG_TEXT_LIMIT);
    // On cancel the caller's string is left untouched.
    if (RunModal(DIALOG_KIND_INPUT) == 0) return false;
    if (answer != nullptr) {
        // The old string is freed and replaced by a new one that the caller owns, so the pointer
        // must not refer to a literal or a local array.
        MemoryManager_Free(*answer);
        *answer = String_Duplicate(g_DialogState.textBuffer.c_str());
    }
    return true;
}

bool Dialog_ShowQuestion(const char* caption, const char* text) {
    LeaveFullScreen();
    g_DialogState.caption = caption;
    g_DialogState.text = text;
    // True for Yes, and also when the dialog could not be shown, since RunModal returns 1 for
    // that.
    return RunModal(DIALOG_KIND_QUESTION) != 0;
}

bool Dialog_ChooseFile(bool save, const char* filter, const char* name, const char* folder, const char* caption,
                       std::string* path) {
    LeaveFullScreen();
    // File dialogs go straight to the backend without a window, a procedure or g_DialogState, so
    // they do not disturb the texts of other dialogs.
    DialogForm form;
    form.kind = save ? DialogFormKind::SaveFile : DialogFormKind::OpenFile;
    form.title = Or(caption);
    form.prompt = Or(filter);
    form.text = Or(name);
    form.folder = Or(folder);
    std::unique_ptr<DialogSession> session = Dialog_GetBackend()->OpenForm(form);
    // A form that cannot open counts as cancelled here, unlike in RunModal: there is no default
    // path to return.
    if (!session) {
        DebugConsole->Output("Dialog could not be shown: \"%s\"\n", form.title);
        return false;
    }
    DialogFormAnswer answer;
    WaitFor(session.get(), &answer);
    // Needs both OK and a file name; otherwise the path keeps its old value.
    if (answer.button != 1 || answer.text.empty()) return false;
    if (path != nullptr) *path = answer.text;
    return true;
}

// ---- The message pump's side ----

void Dialog_PumpModeless() {
    if (!g_modeless || !g_modeless->session) return;
    DialogFormAnswer answer;
    // Not answered yet; the dialog stays in place for the next pump.
    if (!g_modeless->session->Poll(&answer)) return;
    // The dialog leaves the screen before its procedure runs, so that the
    // request it completes may open the next one.
    std::unique_ptr<ModelessDialog> dialog = std::move(g_modeless);
    dialog->session.reset();
    int command = CommandOf(dialog->window.kind, answer.button);
    TakeAnswer(&dialog->window, &answer);
    // Set again because a modal dialog run since the opening has cleared the mode, and without 3
    // the procedure would not complete the request.
    g_DialogState.mode = 3;
    g_DialogState.requestId = dialog->requestId;
    ProcOf(dialog->window.kind)(&dialog->window, DialogMessage::Command, command);
    // A form closed in a way its procedure takes no answer from (the message
    // dialog knows only OK) still completes its request, as cancelled, so
    // that the dialogs queued behind it open.
    if (!dialog->window.ended) InputQuery_Complete(dialog->requestId, 0, CopyText(""));
    Dialog_WipeText(&dialog->window.passwordEdit);
}

bool Dialog_ModelessOpen() {
    return g_modeless != nullptr;
}

// Replaces the whole set and returns the old one, so that a caller can put it back later.
DialogHooks Dialog_SetHooks(const DialogHooks& hooks) {
    DialogHooks previous = g_hooks;
    g_hooks = hooks;
    return previous;
}

const DialogHooks& Dialog_GetHooks() {
    return g_hooks;
}

void Dialog_Install() {
    // Starts from the present hooks, so the sleep and full-screen hooks survive and just the pump
    // is replaced.
    DialogHooks hooks = g_hooks;
    hooks.pumpMessages = Runner_PumpMessages;
    Dialog_SetHooks(hooks);
    Runner_SetDialogPump(Dialog_PumpModeless);
}

void Dialog_Reset() {
    // The dialog closes without completing its request.
    g_modeless.reset();
    // The records are unlinked but not deleted here. Clearing the links keeps a record's later
    // destructor from finding the others through it.
    while (DialogRequestQueue != nullptr) {
        DIALOG_REQ_CONTEXT* request = DialogRequestQueue;
        DialogRequestQueue = request->m_pNextDialog;
        request->m_pNextDialog = nullptr;
    }
    Dialog_WipeText(&g_DialogState.textBuffer);
    Dialog_WipeText(&g_DialogState.passwordBuffer);
    // The pointers belonged to callers or records that may soon be gone.
    g_DialogState.caption = nullptr;
    g_DialogState.text = nullptr;
    g_DialogState.mode = 0;
    g_DialogState.requestId = -1;
}

// ---- Text helpers ----

double Dialog_TextToReal(const char* text) {
    if (text == nullptr) return 0.0;
    const char* p = text;
    // The range from tab to carriage return covers the C library's white space other than the
    // blank.
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    // A sign of either kind is stepped over, and only a minus is remembered. It stays out of the
    // prefix and is applied at the end.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    const char* start = p;
    // Counts digits on both sides of the point, so "5." and ".5" are numbers while "." and "-"
    // give 0.
    size_t digits = 0;
    while (*p >= '0' && *p <= '9') {
        ++p;
        ++digits;
    }
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9') {
            ++p;
            ++digits;
        }
    }
    if (digits == 0) return 0.0;
    // The exponent counts only if a digit follows it: "1e3" reads as 1000, but "2e" and "2e+x"
    // read as 2.
    if (*p == 'e' || *p == 'E') {
        const char* e = p + 1;
        if (*e == '+' || *e == '-') ++e;
        if (*e >= '0' && *e <= '9') {
            while (*e >= '0' && *e <= '9')
                ++e;
            p = e;
        }
    }
    // Only the decimal prefix is handed on, so the C library's hex, "inf" and
    // "nan" forms never read; it rounds correctly and saturates to infinity.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // For "-1.5e2x" the prefix is "1.5e2", which reads as 150 and is returned as -150.
    std::string prefix(start, static_cast<size_t>(p - start));
    // The C locale keeps '.' as the decimal point, whatever locale the process runs in.
    double value = strtod_l(prefix.c_str(), nullptr, cLocale);
    return negative ? -value : value;
}

std::string Dialog_CutToUtf16Units(const std::string& text, size_t units) {
    size_t used = 0;
    size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length of the UTF-8 character; a stray continuation byte counts
        // as a character of one byte.
        size_t bytes = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // Four-byte characters need a surrogate pair in UTF-16. With 2 units, "a" followed by such
        // a character is cut to "a", since 1 + 2 exceeds the limit.
        size_t cost = bytes == 4 ? 2 : 1;
        if (used + cost > units) break;
        used += cost;
        i += bytes;
    }
    // A character cut short at the end can carry i past the text, so it is held to the size.
    return text.substr(0, i < text.size() ? i : text.size());
}

std::string Dialog_CutToBytes(const char* text, size_t bytes) {
    if (text == nullptr) return std::string();
    size_t length = std::strlen(text);
    if (length <= bytes) return std::string(text, length);
    // The length exceeds the limit here, so text[cut] is a real byte, the first one left out. With
    // a limit of 4, "abc" followed by a two-byte character starts at cut 4, in the middle of that
    // character, and moves back to 3.
    size_t cut = bytes;
    // Back to the start of the character that would be split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(text, cut);
}
