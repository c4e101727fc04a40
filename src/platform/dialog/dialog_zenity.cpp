/*
 * Shows forms by running zenity as a child process and reading its standard output through a pipe.
 * Zenity_Open finds the program, turns the form into arguments, spawns it and hands the process id
 * and the pipe's read end to a ZenitySession, which owns both. Each poll empties the pipe and
 * checks for the child's exit without waiting. Once it has exited, Zenity_ParseAnswer turns the
 * exit code and collected text into the answer and wipes the text, which may hold a password.
 */
#include "platform/dialog/dialog_zenity.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

// The login form's two fields come back joined by this byte, which no
// keyboard types.
constexpr char kFieldSeparator = '\x1f';
// An answer is a line or two; anything far larger is not one.
constexpr size_t kMaxOutput = 1 << 20;

// zenity's --text is Pango markup: the game's text is shown as it is.
std::string EscapeMarkup(const char* text) {
    std::string out;
    // A single pass over the input, so the ampersands it writes are not escaped again. Null gives
    // an empty text.
    for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
        switch (*p) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += *p;
        }
    }
    return out;
}

// Carriage returns (the game's line breaks) become line feeds.
std::string Lines(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            // Skips the line feed of a "\r\n" pair, which would otherwise show as an extra blank
            // line.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string Text(const char* text) {
    return text != nullptr ? text : "";
}

// "Text|*.txt;*.md|All|*.*" becomes two arguments, "Text | *.txt *.md" and "All | *.*", since
// zenity separates patterns by spaces. A last name without patterns is dropped, and so is a pair
// whose patterns are blank.
void AddFilters(const char* filter, std::vector<std::string>* args) {
    std::vector<std::string> parts;
    std::string current;
    for (const char* p = filter != nullptr ? filter : ""; *p != '\0'; ++p) {
        if (*p == '|') {
            parts.push_back(current);
            current.clear();
        } else {
            current += *p;
        }
    }
    parts.push_back(current);
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string patterns;
        for (char c : parts[i + 1])
            patterns += c == ';' ? ' ' : c;
        if (patterns.find_first_not_of(' ') == std::string::npos) continue;
        // zenity splits a filter at its last '|', so the name may not hold one.
        args->push_back("--file-filter=" + parts[i] + " | " + patterns);
    }
}

// The check for a regular file matters because a folder named zenity can also pass the X_OK test.
bool IsExecutable(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

class ZenitySession : public DialogSession {
public:
    ZenitySession(DialogFormKind kind, pid_t pid, int fd) : m_kind(kind), m_pid(pid), m_fd(fd) {}
    ~ZenitySession() override {
        // Runs only for a form still open, as Poll sets m_pid to -1 once the child is reaped; its
        // id could by then belong to another process. Waiting after the signal keeps a closed form
        // from leaving a zombie.
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_fd >= 0) close(m_fd);
        Dialog_WipeText(&m_output);
    }

    bool Poll(DialogFormAnswer* out) override {
        if (m_pid <= 0) return false;
        // Emptied on each poll, because a child blocked on a full pipe would never exit.
        Drain();
        int status = 0;
        pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == 0) return false;
        m_pid = -1;
        // Fetches what the child wrote between the first Drain and its exit.
        Drain();
        // Only 0 counts as OK later, so a failed wait (-1) and a death by signal (128 plus its
        // number, 143 for SIGTERM) both read as Cancel.
        int code = done == -1 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        Zenity_ParseAnswer(m_kind, code, &m_output, out);
        return true;
    }

private:
    void Drain() {
        if (m_fd < 0) return;
        char chunk[4096];
        for (;;) {
            ssize_t n = read(m_fd, chunk, sizeof chunk);
            if (n > 0) {
                // Past the limit the output is still read but dropped, so the child can finish
                // writing. The test comes before the append, so the text can exceed the limit by
                // less than one chunk.
                if (m_output.size() < kMaxOutput) m_output.append(chunk, static_cast<size_t>(n));
                std::memset(chunk, 0, sizeof chunk);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // End of file closes the pipe, and later calls return at once. When there is just
            // nothing to read yet, the descriptor stays open for the next poll.
            if (n == 0) {
                close(m_fd);
                m_fd = -1;
            }
            return;
        }
    }

    DialogFormKind m_kind;
    pid_t m_pid;
    int m_fd;
    std::string m_output;
};

}  // namespace

// Returns the first match in PATH order, or an empty string. Empty entries in PATH are skipped, so
// the current folder is not searched through them.
std::string Zenity_Find() {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        std::string folder = folders.substr(start, end - start);
        if (!folder.empty()) {
            std::string candidate = folder + "/zenity";
            if (IsExecutable(candidate)) return candidate;
        }
        start = end + 1;
    }
    return std::string();
}

// Each value is joined to its option with '=', so a text that starts with dashes is not read as an
// option. No shell is involved, so nothing needs quoting.
std::vector<std::string> Zenity_Arguments(const DialogForm& form) {
    std::vector<std::string> args;
    const std::string title = "--title=" + Text(form.title);
    const std::string text = "--text=" + Lines(EscapeMarkup(form.prompt));
    switch (form.kind) {
        case DialogFormKind::Text:
            args = {"--entry", title, text, "--entry-text=" + Text(form.text)};
            break;
        case DialogFormKind::Question:
            args = {"--question", title, text, "--ok-label=Yes", "--cancel-label=No"};
            break;
        case DialogFormKind::Message:
            args = {"--info", title, text};
            break;
        case DialogFormKind::Login:
            args = {"--forms",
                    title,
                    text,
                    "--add-entry=Username",
                    "--add-password=Password",
                    std::string("--separator=") + kFieldSeparator};
            break;
        case DialogFormKind::OpenFile:
        case DialogFormKind::SaveFile: {
            args = {"--file-selection", title};
            if (form.kind == DialogFormKind::SaveFile) {
                args.emplace_back("--save");
                args.emplace_back("--confirm-overwrite");
            }
            std::string folder = Text(form.folder);
            std::string name = Text(form.text);
            // The slash keeps folder and name apart: "/home" and "a.txt" give "/home/a.txt".
            // Without a name the path ends in the slash and so still reads as a folder.
            if (!folder.empty() && folder.back() != '/') folder += '/';
            if (!folder.empty() || !name.empty()) args.push_back("--filename=" + folder + name);
            AddFilters(form.prompt, &args);
            break;
        }
    }
    return args;
}

// The form's text is read only after OK, and only for kinds that return one; the output is wiped
// in every case.
void Zenity_ParseAnswer(DialogFormKind kind, int exitCode, std::string* output, DialogFormAnswer* out) {
    out->Wipe();
    out->button = exitCode == 0 ? 1 : 0;
    if (out->button == 1 && kind != DialogFormKind::Question && kind != DialogFormKind::Message) {
        std::string& text = *output;
        size_t length = text.size();
        // Drops just the line feed zenity adds at the end, not others in the text.
        if (length > 0 && text[length - 1] == '\n') --length;
        if (kind == DialogFormKind::Login) {
            // With "bob", the separator, "pw" and a line feed, length is 6 and cut is 3, so the
            // password is the 2 bytes from index 4. Without a separator everything is the user
            // name.
            size_t cut = text.find(kFieldSeparator);
            if (cut == std::string::npos || cut > length) cut = length;
            out->text.assign(text, 0, cut);
            if (cut < length) out->password.assign(text, cut + 1, length - cut - 1);
        } else {
            out->text.assign(text, 0, length);
        }
    }
    Dialog_WipeText(output);
}

std::unique_ptr<DialogSession> Zenity_Open(const DialogForm& form) {
    std::string program = Zenity_Find();
    if (program.empty()) return nullptr;
    std::vector<std::string> args = Zenity_Arguments(form);
    args.insert(args.begin(), program);
    // The pointers lead into the strings of args, so args must not change from here until the
    // spawn.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    int fds[2];
    // Close-on-exec keeps both ends from leaking into the child; the dup2 below gives it the write
    // end again as its standard output.
    if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy must be closed, or the read end would never report end of file.
    close(fds[1]);
    if (error != 0) {
        close(fds[0]);
        return nullptr;
    }
    // Makes Drain return when the pipe is empty instead of stopping the game. Only the read end
    // changes; the child's writes still block.
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    return std::make_unique<ZenitySession>(form.kind, pid, fds[0]);
}
