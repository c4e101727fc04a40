/*
 * Picks the dialog driver for the process and carries boxes, forms and file choices through to an
 * answer. Callers get the driver from Dialog_GetBackend, which keeps the choice of
 * Dialog_ChooseBackend in g_backend. The base OpenForm tries zenity first and falls back to a
 * session around ShowMessageBox; the base ChooseFile is a form polled until it answers. The
 * scripted driver overrides these and takes its answers from one list through m_next, so script
 * lines must stand in the order in which the program opens its dialogs. Sessions point back at
 * their driver, which must outlive them.
 */
#include "platform/dialog/dialog_backend.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <utility>

#include "platform/dialog/dialog_zenity.h"
#include "platform/sdl/sdl_message_box.h"

namespace {

// Not owned: either a driver installed by Dialog_SetBackend or one of the statics in
// Dialog_ChooseBackend. Null makes the next Dialog_GetBackend choose.
DialogBackend* g_backend = nullptr;

// A script file is a handful of lines; anything far larger is not one.
constexpr std::streamoff kMaxScriptBytes = 1 << 20;

// Cuts at line feeds and drops a carriage return before them, so both line endings give the same
// answers: "OK\r\n\n#x\nNo" gives OK and No.
std::vector<std::string> SplitAnswers(const std::string& text) {
    std::vector<std::string> answers;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] != '#') answers.push_back(std::move(line));
        start = end + 1;
    }
    return answers;
}

// A question or message shown as a message box of the driver: the box is
// modal, so the first poll waits for the player.
class MessageBoxSession : public DialogSession {
public:
    // Copies the texts, since the form holds bare pointers that may be gone by the first poll.
    MessageBoxSession(DialogBackend* backend, const DialogForm& form)
        : m_backend(backend),
          m_question(form.kind == DialogFormKind::Question),
          m_title(form.title != nullptr ? form.title : ""),
          m_message(form.prompt != nullptr ? form.prompt : "") {}

    // Each call puts up a new box and returns true, so the caller must stop polling at the first
    // answer.
    bool Poll(DialogFormAnswer* out) override {
        // The ids are the values of DialogFormAnswer::button. Escape on a question means No, but
        // on a message it counts as OK, the one button there.
        static const DialogButton kYesNo[] = {{1, "Yes", true, false}, {0, "No", false, true}};
        static const DialogButton kOk[] = {{1, "OK", true, true}};
        MessageBoxRequest request;
        request.title = m_title.c_str();
        request.message = m_message.c_str();
        request.buttons = m_question ? kYesNo : kOk;
        request.buttonCount = m_question ? 2 : 1;
        request.topmost = true;
        int answer = m_backend->ShowMessageBox(request);
        out->Wipe();
        // DIALOG_NO_ANSWER and DIALOG_NOT_SHOWN both become 0; unshown then tells a box nobody saw
        // from one answered No.
        out->button = answer == 1 ? 1 : 0;
        out->unshown = answer == DIALOG_NOT_SHOWN;
        return true;
    }

private:
    DialogBackend* m_backend;
    bool m_question;
    std::string m_title;
    std::string m_message;
};

std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

// Writes one tab-separated record and closes the file on return, so the log can be read while the
// program still runs. An empty path means no log was asked for.
void AppendLine(const std::string& path, const std::vector<std::string>& fields) {
    if (path.empty()) return;
    std::ofstream out(path, std::ios::app | std::ios::binary);
    for (size_t i = 0; i < fields.size(); ++i)
        out << (i > 0 ? "\t" : "") << Escaped(fields[i]);
    out << "\n";
}

const char* KindName(DialogFormKind kind) {
    switch (kind) {
        case DialogFormKind::Text:
            return "text";
        case DialogFormKind::Question:
            return "question";
        case DialogFormKind::Message:
            return "message";
        case DialogFormKind::Login:
            return "login";
        case DialogFormKind::OpenFile:
            return "open";
        case DialogFormKind::SaveFile:
            return "save";
    }
    return "form";
}

// "[N:]BUTTON[<tab>TEXT[<tab>PASSWORD]]"
struct ScriptedFormAnswer {
    int delay = 0;
    int button = 0;
    std::string text;
    std::string password;
};

// For "2:OK<tab>bob<tab>pw" the colon follows one digit, so delay is 2 and the button starts at
// index 2. The tabs at 4 and 8 then bound "OK" and "bob", and the rest, "pw", is the password,
// with any further tabs in it.
ScriptedFormAnswer ParseFormAnswer(const std::string& line) {
    ScriptedFormAnswer answer;
    size_t start = 0;
    size_t digits = 0;
    // At most six digits are taken, which keeps the delay well within an int. With a seventh digit
    // no colon follows, so the whole prefix counts as part of the button text and the answer is 0.
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9' && digits < 6)
        ++digits;
    if (digits > 0 && digits < line.size() && line[digits] == ':') {
        answer.delay = std::atoi(line.substr(0, digits).c_str());
        start = digits + 1;
    }
    size_t tab = line.find('\t', start);
    std::string button = line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
    answer.button = button == "OK" || button == "Yes" ? 1 : 0;
    if (tab != std::string::npos) {
        size_t second = line.find('\t', tab + 1);
        answer.text = line.substr(tab + 1, second == std::string::npos ? std::string::npos : second - tab - 1);
        if (second != std::string::npos) answer.password = line.substr(second + 1);
    }
    return answer;
}

}  // namespace

// Stands outside the unnamed namespace so that it is the class the friend declaration in
// ScriptedDialogBackend names; that gives it access to m_openForms.
class ScriptedDialogSession : public DialogSession {
public:
    ScriptedDialogSession(ScriptedDialogBackend* owner, ScriptedFormAnswer answer)
        : m_owner(owner), m_answer(std::move(answer)) {
        ++m_owner->m_openForms;
    }
    ~ScriptedDialogSession() override {
        // An answered form already left the count in Poll, so only one closed early is taken off
        // here.
        if (!m_answered) --m_owner->m_openForms;
        Dialog_WipeText(&m_answer.password);
    }

    bool Poll(DialogFormAnswer* out) override {
        if (m_answered) return false;
        // With a delay of 2 the first two polls return false and the third one answers.
        if (m_answer.delay > 0) {
            --m_answer.delay;
            return false;
        }
        m_answered = true;
        --m_owner->m_openForms;
        out->Wipe();
        out->button = m_answer.button;
        out->text = m_answer.text;
        out->password = m_answer.password;
        return true;
    }

private:
    ScriptedDialogBackend* m_owner;
    ScriptedFormAnswer m_answer;
    bool m_answered = false;
};

void Dialog_WipeText(std::string* text) {
    if (text == nullptr) return;
    // Through a volatile pointer, so the stores are not dropped as dead.
    volatile char* bytes = text->data();
    // Must come before clear(), after which size() is 0 and nothing would be overwritten.
    for (size_t i = 0; i < text->size(); ++i)
        bytes[i] = '\0';
    text->clear();
}

// Also resets button and unshown, so an answer object used for a second form carries nothing over
// from the first.
void DialogFormAnswer::Wipe() {
    Dialog_WipeText(&text);
    Dialog_WipeText(&password);
    button = 0;
    unshown = false;
}

// Zenity_Open gives null when zenity is not found or cannot be started. The fallback session gets
// this driver, so its box goes through the derived class's own ShowMessageBox.
std::unique_ptr<DialogSession> DialogBackend::OpenForm(const DialogForm& form) {
    if (std::unique_ptr<DialogSession> session = Zenity_Open(form)) return session;
    if (form.kind == DialogFormKind::Question || form.kind == DialogFormKind::Message)
        return std::make_unique<MessageBoxSession>(this, form);
    return nullptr;
}

// Overridden because the base version would start zenity wherever it is installed.
std::unique_ptr<DialogSession> NoneDialogBackend::OpenForm(const DialogForm&) {
    return nullptr;
}

// Records the form and pairs it with the next script line. When no line is left, the default
// answer stands: no delay and button 0, so the first poll reports Cancel.
std::unique_ptr<DialogSession> ScriptedDialogBackend::OpenForm(const DialogForm& form) {
    ShownForm shown;
    shown.kind = form.kind;
    shown.title = form.title != nullptr ? form.title : "";
    shown.prompt = form.prompt != nullptr ? form.prompt : "";
    shown.text = form.text != nullptr ? form.text : "";
    shown.password = form.password != nullptr ? form.password : "";
    shown.folder = form.folder != nullptr ? form.folder : "";
    // Must come before the move below, which takes the strings out of shown.
    AppendLine(m_shownLog, {KindName(form.kind), shown.title, shown.prompt, shown.text});
    m_forms.push_back(std::move(shown));
    ScriptedFormAnswer answer;
    if (m_next < m_answers.size()) answer = ParseFormAnswer(m_answers[m_next++]);
    return std::make_unique<ScriptedDialogSession>(this, std::move(answer));
}

// The first marked button wins. With a count of 0 the loop never runs, so buttons may then be
// null.
int Dialog_EscapeAnswer(const MessageBoxRequest& request) {
    for (int i = 0; i < request.buttonCount; ++i)
        if (request.buttons[i].escapeDefault) return request.buttons[i].id;
    return DIALOG_NO_ANSWER;
}

int NoneDialogBackend::ShowMessageBox(const MessageBoxRequest& request) {
    return Dialog_EscapeAnswer(request);
}

bool NoneDialogBackend::SetClipboardText(const char*) {
    return false;
}

ScriptedDialogBackend::ScriptedDialogBackend(std::vector<std::string> answers) : m_answers(std::move(answers)) {}

// The old answers go first, so a failed load leaves none behind. An empty file loads successfully
// with no answers.
bool ScriptedDialogBackend::LoadAnswers(const char* path) {
    m_answers.clear();
    m_next = 0;
    if (path == nullptr) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    // tellg gives -1 on failure. The upper bound is checked before the size decides how much
    // memory to take.
    if (size < 0 || size > kMaxScriptBytes) return false;
    in.seekg(0, std::ios::beg);
    std::string text(static_cast<size_t>(size), '\0');
    if (!in.read(text.data(), size)) return false;
    m_answers = SplitAnswers(text);
    return true;
}

void ScriptedDialogBackend::SetAnswersFromText(const std::string& text) {
    m_answers = SplitAnswers(text);
    m_next = 0;
}

int ScriptedDialogBackend::ShowMessageBox(const MessageBoxRequest& request) {
    ShownBox box;
    box.title = request.title != nullptr ? request.title : "";
    box.message = request.message != nullptr ? request.message : "";
    box.icon = request.icon;
    box.topmost = request.topmost;
    for (int i = 0; i < request.buttonCount; ++i)
        box.buttons.emplace_back(request.buttons[i].text != nullptr ? request.buttons[i].text : "");

    int answer = Dialog_EscapeAnswer(request);
    // A line is used up even if it names no button, so a mistyped answer gives the escape answer
    // without shifting the later ones. The match is exact, case included.
    if (m_next < m_answers.size()) {
        const std::string& wanted = m_answers[m_next++];
        for (int i = 0; i < request.buttonCount; ++i) {
            if (wanted == box.buttons[static_cast<size_t>(i)]) {
                answer = request.buttons[i].id;
                break;
            }
        }
    }
    box.answer = answer;
    AppendLine(m_shownLog, {"box", box.title, box.message});
    m_shown.push_back(std::move(box));
    return answer;
}

// A null text is kept as an empty entry, so there is one entry for each call.
bool ScriptedDialogBackend::SetClipboardText(const char* text) {
    m_clipboard.emplace_back(text != nullptr ? text : "");
    return true;
}

// Goes through the virtual OpenForm, so a driver that opens no forms returns false at once. The
// form only borrows the request's strings, which stay valid because the session ends within this
// call.
bool DialogBackend::ChooseFile(const FileDialogRequest& request, std::string* path) {
    DialogForm form;
    form.kind = request.save ? DialogFormKind::SaveFile : DialogFormKind::OpenFile;
    form.title = request.title != nullptr ? request.title : "";
    form.prompt = request.filter != nullptr ? request.filter : "";
    form.text = request.defaultName != nullptr ? request.defaultName : "";
    form.folder = request.initialFolder != nullptr ? request.initialFolder : "";
    std::unique_ptr<DialogSession> session = OpenForm(form);
    if (session == nullptr) return false;
    // The file dialogs are modal: the caller waits for the player's choice.
    DialogFormAnswer answer;
    // The pause keeps the loop from using a whole core while the player decides.
    while (!session->Poll(&answer))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // OK with an empty path counts as cancelled, and *path is left as it was.
    if (answer.button != 1 || answer.text.empty()) return false;
    if (path != nullptr) *path = answer.text;
    return true;
}

// Takes the whole line as the path, unlike OpenForm: no delay, button or tab is parsed, so "OK"
// would be a file named OK.
bool ScriptedDialogBackend::ChooseFile(const FileDialogRequest& request, std::string* path) {
    ShownFileDialog shown;
    shown.save = request.save;
    shown.filter = request.filter != nullptr ? request.filter : "";
    shown.defaultName = request.defaultName != nullptr ? request.defaultName : "";
    shown.initialFolder = request.initialFolder != nullptr ? request.initialFolder : "";
    shown.title = request.title != nullptr ? request.title : "";
    shown.defaultExtension = request.defaultExtension != nullptr ? request.defaultExtension : "";
    if (m_next < m_answers.size()) {
        const std::string& wanted = m_answers[m_next++];
        if (wanted != "Cancel") shown.answer = wanted;
    }
    const bool chosen = !shown.answer.empty();
    if (chosen && path != nullptr) *path = shown.answer;
    m_files.push_back(std::move(shown));
    return chosen;
}

DialogBackend* Dialog_GetBackend() {
    if (g_backend == nullptr) g_backend = Dialog_ChooseBackend(false);
    return g_backend;
}

void Dialog_SetBackend(DialogBackend* backend) {
    g_backend = backend;
}

// A script wins over both headless and a missing display, so unattended runs can still be given
// answers.
DialogBackend* Dialog_ChooseBackend(bool headless) {
    static std::unique_ptr<ScriptedDialogBackend> scripted;
    static NoneDialogBackend none;
    static SdlDialogBackend sdl;

    const char* script = std::getenv(DIALOG_SCRIPT_ENV);
    if (script != nullptr && script[0] != '\0') {
        // Loaded once: choosing again returns the same driver at its current place in the answers
        // and does not start the script over. A script that cannot be read still selects this
        // driver, with no answers.
        if (!scripted) {
            scripted = std::make_unique<ScriptedDialogBackend>(std::vector<std::string>{});
            scripted->LoadAnswers(script);
            scripted->SetShownLog(std::getenv(DIALOG_SHOWN_ENV));
        }
        return scripted.get();
    }
    if (headless || !Dialog_DisplayAvailable()) return &none;
    return &sdl;
}

// Either variable is enough, and one set to an empty string counts as not set.
bool Dialog_DisplayAvailable() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') return true;
    }
    return false;
}
