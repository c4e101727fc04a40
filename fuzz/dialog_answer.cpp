// A dialog's answer is outside input: zenity's output and exit code, the
// scripted driver's answer file, and the typed text the dialogs cut to the
// field size and read as a number. The first byte picks the form, the second
// the exit code; the rest is the output.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/console.h"
#include "online/dialog.h"
#include "platform/dialog/dialog_backend.h"
#include "platform/dialog/dialog_zenity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Console_Options().headless = true;
    if (size < 2) return 0;
    const auto kind = static_cast<DialogFormKind>(data[0] % 6);
    const int exitCode = data[1] % 4;
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

    std::string output = text;
    DialogFormAnswer answer;
    Zenity_ParseAnswer(kind, exitCode, &output, &answer);
    if (!output.empty() || answer.text.size() + answer.password.size() > text.size()) std::abort();
    if (answer.button != 0 && answer.button != 1) std::abort();

    ScriptedDialogBackend scripted({});
    scripted.SetAnswersFromText(text);
    for (int i = 0; i < 4; ++i) {
        DialogForm form;
        form.kind = kind;
        std::unique_ptr<DialogSession> session = scripted.OpenForm(form);
        // A delay of at most six digits ends within a million polls; poll a few.
        for (int poll = 0; poll < 3 && !session->Poll(&answer); ++poll) {
        }
    }

    std::string cut = Dialog_CutToUtf16Units(text, 16);
    if (text.compare(0, cut.size(), cut) != 0) std::abort();
    std::string bytes = Dialog_CutToBytes(text.c_str(), 8);
    if (bytes.size() > 8) std::abort();
    Dialog_TextToReal(text.c_str());
    return 0;
}
