#include "platform/dialog/dialog_backend.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>

#include "platform/sdl/sdl_message_box.h"

namespace {

DialogBackend* g_backend = nullptr;

// A script file is a handful of lines; anything far larger is not one.
constexpr std::streamoff kMaxScriptBytes = 1 << 20;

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

}  // namespace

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

bool ScriptedDialogBackend::LoadAnswers(const char* path) {
    m_answers.clear();
    m_next = 0;
    if (path == nullptr) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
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
    m_shown.push_back(std::move(box));
    return answer;
}

bool ScriptedDialogBackend::SetClipboardText(const char* text) {
    m_clipboard.emplace_back(text != nullptr ? text : "");
    return true;
}

bool DialogBackend::ChooseFile(const FileDialogRequest&, std::string*) {
    return false;
}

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

DialogBackend* Dialog_ChooseBackend(bool headless) {
    static std::unique_ptr<ScriptedDialogBackend> scripted;
    static NoneDialogBackend none;
    static SdlDialogBackend sdl;

    const char* script = std::getenv(DIALOG_SCRIPT_ENV);
    if (script != nullptr && script[0] != '\0') {
        if (!scripted) {
            scripted = std::make_unique<ScriptedDialogBackend>(std::vector<std::string>{});
            scripted->LoadAnswers(script);
        }
        return scripted.get();
    }
    if (headless) return &none;
    return &sdl;
}
