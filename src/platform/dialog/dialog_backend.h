// Modal message boxes and the clipboard, behind one small contract with three
// drivers: SDL2 message boxes for a player at a screen, a scripted driver
// whose answers come from a file (for tests and unattended runs), and a none
// driver for a run where nothing can be shown: its boxes answer as if the
// player pressed Escape, and it shows no form, so that the callers give their
// default answers. Nothing here may block a run without a screen: only the
// SDL driver ever waits for a person.
#pragma once

#include <memory>
#include <string>
#include <vector>

// Answer of a box that was closed without a button.
constexpr int DIALOG_NO_ANSWER = -1;
// Answer of a box that could not be put on screen at all (no display).
constexpr int DIALOG_NOT_SHOWN = -2;

// Names the file of answers for the scripted driver: one button text a line,
// blank lines and lines starting with '#' skipped.
constexpr const char* DIALOG_SCRIPT_ENV = "RUNNER_DIALOG_SCRIPT";

// With the scripted driver: names a file to which every box and form shown
// is appended as one line (never a password), so that a test of the whole
// program can read what the player would have seen.
constexpr const char* DIALOG_SHOWN_ENV = "RUNNER_DIALOG_SHOWN";

enum class DialogIcon { Information, Warning, Error };

struct DialogButton {
    int id = 0;
    const char* text = "";
    // Chosen by Enter.
    bool returnDefault = false;
    // Chosen by Escape, by closing the box, and by the none driver.
    bool escapeDefault = false;
};

struct MessageBoxRequest {
    const char* title = "";
    // UTF-8; lines may end in "\r\n" or "\n".
    const char* message = "";
    DialogIcon icon = DialogIcon::Information;
    // In display order, left to right.
    const DialogButton* buttons = nullptr;
    int buttonCount = 0;
    // Above every other window, where the driver can do that.
    bool topmost = false;
};

// ---- Forms ----
//
// The dialogs that ask for more than a button: a line of text, a yes/no
// question, an acknowledged message, a user name with a password, a file to
// open or save. A form stands beside the running game as a session that the
// main loop polls, so a driver that shows it in another process (zenity)
// never stops the game; a modal caller simply polls until the answer comes.

enum class DialogFormKind { Text, Question, Message, Login, OpenFile, SaveFile };

struct DialogForm {
    DialogFormKind kind = DialogFormKind::Message;
    const char* title = "";
    // The prompt, question or message (UTF-8; lines end in "\r", "\r\n" or
    // "\n"). File pickers: the filter, "name|patterns|name|patterns" with the
    // patterns of one entry separated by ';'.
    const char* prompt = "";
    // Text: the default answer. Login: the default user name. File pickers:
    // the default file name.
    const char* text = "";
    // Login: the default password.
    const char* password = "";
    // File pickers: the folder they open in (empty: the current one).
    const char* folder = "";
};

struct DialogFormAnswer {
    DialogFormAnswer() = default;
    ~DialogFormAnswer() { Wipe(); }
    DialogFormAnswer(const DialogFormAnswer&) = delete;
    DialogFormAnswer& operator=(const DialogFormAnswer&) = delete;

    // 1 for OK or Yes, 0 for Cancel, No or a closed form.
    int button = 0;
    // Nothing could put the form on screen (no display): the player never
    // saw it, and the caller gives its default answer.
    bool unshown = false;
    // Text: the typed text. Login: the user name. File pickers: the path.
    std::string text;
    std::string password;
    // Overwrites both texts before they are emptied, so that no password
    // stays behind in freed memory.
    void Wipe();
};

// One form on screen. Destroying it closes the form unanswered.
class DialogSession {
public:
    DialogSession() = default;
    virtual ~DialogSession() = default;
    DialogSession(const DialogSession&) = delete;
    DialogSession& operator=(const DialogSession&) = delete;

    // Never blocks longer than a message box of the SDL driver takes: false
    // while the player has not answered, true once the answer is in out.
    virtual bool Poll(DialogFormAnswer* out) = 0;
};

// Overwrites the bytes of a text that held a secret, then empties it.
void Dialog_WipeText(std::string* text);

// A file-name dialog: open (the file must exist) or save (the folder must
// exist, overwriting asks first).
struct FileDialogRequest {
    bool save = false;
    // Description and pattern pairs separated by '|' ("Text|*.txt|All|*.*").
    const char* filter = "";
    const char* defaultName = "";
    // Null when not given.
    const char* initialFolder = nullptr;
    const char* title = nullptr;
    // Save only: added to a chosen name without one; null for none.
    const char* defaultExtension = nullptr;
};

class DialogBackend {
public:
    DialogBackend() = default;
    virtual ~DialogBackend() = default;
    DialogBackend(const DialogBackend&) = delete;
    DialogBackend& operator=(const DialogBackend&) = delete;

    virtual const char* Name() const = 0;
    // Shows the box modally and answers the id of the chosen button.
    virtual int ShowMessageBox(const MessageBoxRequest& request) = 0;
    // Puts UTF-8 text on the system clipboard; false when it could not.
    virtual bool SetClipboardText(const char* text) = 0;
    // Opens a form; null when this driver cannot show it. By default zenity
    // shows every form when it is installed; without it questions and
    // messages fall back to this driver's message boxes and the other forms
    // cannot be shown.
    virtual std::unique_ptr<DialogSession> OpenForm(const DialogForm& form);
    // Asks for a file name; false when cancelled or when the driver has no
    // file dialogs (the default).
    virtual bool ChooseFile(const FileDialogRequest& request, std::string* path);
};

// The id of the request's escape button, else DIALOG_NO_ANSWER.
int Dialog_EscapeAnswer(const MessageBoxRequest& request);

class NoneDialogBackend : public DialogBackend {
public:
    const char* Name() const override { return "none"; }
    int ShowMessageBox(const MessageBoxRequest& request) override;
    bool SetClipboardText(const char* text) override;
    // Shows no form.
    std::unique_ptr<DialogSession> OpenForm(const DialogForm& form) override;
};

// Answers from a list given up front; every box shown and every clipboard
// write is kept so that tests can read them back. A box whose answer names no
// button of it, or that comes after the last answer, gets the none driver's
// answer.
//
// Forms take their answers from the same list, in the order they open. A
// form's line is "[N:]BUTTON[<tab>TEXT[<tab>PASSWORD]]": BUTTON is OK, Cancel,
// Yes or No (OK and Yes both answer 1); TEXT is the typed text, the user name
// or the chosen path; N polls pass before the answer comes (default 0, so the
// first poll answers). Any other button, or no line left, closes the form
// unanswered (Cancel).
class ScriptedDialogBackend : public DialogBackend {
public:
    struct ShownBox {
        std::string title;
        std::string message;
        DialogIcon icon = DialogIcon::Information;
        std::vector<std::string> buttons;
        bool topmost = false;
        int answer = DIALOG_NO_ANSWER;
    };
    struct ShownForm {
        DialogFormKind kind = DialogFormKind::Message;
        std::string title;
        std::string prompt;
        std::string text;
        std::string password;
        std::string folder;
    };
    struct ShownFileDialog {
        bool save = false;
        std::string filter;
        std::string defaultName;
        std::string initialFolder;
        std::string title;
        std::string defaultExtension;
        // Empty when cancelled.
        std::string answer;
    };

    explicit ScriptedDialogBackend(std::vector<std::string> answers);
    // Reads the answers from a file; false (and no answers) when it cannot be read.
    bool LoadAnswers(const char* path);
    // The answers held in a text of the file's form.
    void SetAnswersFromText(const std::string& text);

    const char* Name() const override { return "scripted"; }
    int ShowMessageBox(const MessageBoxRequest& request) override;
    bool SetClipboardText(const char* text) override;
    std::unique_ptr<DialogSession> OpenForm(const DialogForm& form) override;

    // Appends a line for each box and form shown from now on to the file:
    // "box<TAB>title<TAB>message" or "KIND<TAB>title<TAB>prompt<TAB>text",
    // KIND one of text, question, message, login, open, save; line breaks
    // written as \r and \n.
    void SetShownLog(const char* path) { m_shownLog = path != nullptr ? path : ""; }

    const std::vector<ShownBox>& Shown() const { return m_shown; }
    const std::vector<ShownForm>& ShownForms() const { return m_forms; }
    // Forms opened and not yet answered or closed.
    int OpenForms() const { return m_openForms; }
    // The next answer is the chosen path; "Cancel", an empty answer or none
    // left cancels.
    bool ChooseFile(const FileDialogRequest& request, std::string* path) override;

    const std::vector<ShownFileDialog>& FileDialogs() const { return m_files; }
    const std::vector<std::string>& ClipboardWrites() const { return m_clipboard; }
    size_t AnswersLeft() const { return m_answers.size() - m_next; }

private:
    std::vector<std::string> m_answers;
    size_t m_next = 0;
    std::vector<ShownBox> m_shown;
    std::vector<ShownFileDialog> m_files;
    std::vector<std::string> m_clipboard;
    std::vector<ShownForm> m_forms;
    std::string m_shownLog;
    int m_openForms = 0;
    friend class ScriptedDialogSession;
};

// The driver in use: the installed one, else one chosen as by
// Dialog_ChooseBackend(false) on first use.
DialogBackend* Dialog_GetBackend();
// Installs a driver the caller keeps alive; null chooses again on next use.
void Dialog_SetBackend(DialogBackend* backend);
// The scripted driver when DIALOG_SCRIPT_ENV names a file, else the none
// driver for a headless run or when there is no display to show anything on
// (neither DISPLAY nor WAYLAND_DISPLAY), else SDL message boxes. The driver
// lives for the rest of the process.
DialogBackend* Dialog_ChooseBackend(bool headless);
// True when the environment names a display a dialog could open on.
bool Dialog_DisplayAvailable();
