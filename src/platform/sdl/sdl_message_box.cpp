/*
 * Shows a dialog request as an SDL message box and puts text on the clipboard. The request is laid
 * out in SDL's own structures, and the answer is the id of the chosen button or one of the DIALOG_
 * codes. The only state kept is whether the clipboard call had to start SDL's video, which the
 * destructor then undoes.
 */
#include "platform/sdl/sdl_message_box.h"

#include <SDL.h>

#include <string>
#include <vector>

namespace {

Uint32 IconFlags(DialogIcon icon) {
    switch (icon) {
        case DialogIcon::Warning:
            return SDL_MESSAGEBOX_WARNING;
        case DialogIcon::Error:
            return SDL_MESSAGEBOX_ERROR;
        case DialogIcon::Information:
            break;
    }
    return SDL_MESSAGEBOX_INFORMATION;
}

// Message texts are laid out with "\r\n" line ends; the toolkits behind SDL
// show a carriage return as a stray glyph.
std::string WithoutCarriageReturns(const char* text) {
    std::string out;
    if (text == nullptr) return out;
    for (const char* p = text; *p != '\0'; ++p)
        if (*p != '\r') out.push_back(*p);
    return out;
}

}  // namespace

SdlDialogBackend::~SdlDialogBackend() {
    if (m_startedVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

int SdlDialogBackend::ShowMessageBox(const MessageBoxRequest& request) {
    std::vector<SDL_MessageBoxButtonData> buttons;
    buttons.reserve(static_cast<size_t>(request.buttonCount > 0 ? request.buttonCount : 0));
    for (int i = 0; i < request.buttonCount; ++i) {
        const DialogButton& b = request.buttons[i];
        Uint32 flags = 0;
        if (b.returnDefault) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (b.escapeDefault) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        buttons.push_back({flags, b.id, b.text != nullptr ? b.text : ""});
    }
    // Kept in a local because data.message points into it until the box closes. The title and
    // button texts are borrowed from the request in the same way.
    std::string message = WithoutCarriageReturns(request.message);

    SDL_MessageBoxData data{};
    data.flags = IconFlags(request.icon) | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    data.window = nullptr;
    data.title = request.title != nullptr ? request.title : "";
    data.message = message.c_str();
    data.numbuttons = static_cast<int>(buttons.size());
    data.buttons = buttons.data();
    data.colorScheme = nullptr;

    // SDL would still try a helper program, which fails without a display
    // and reads as a box closed without an answer.
    if (!Dialog_DisplayAvailable()) return DIALOG_NOT_SHOWN;
    // SDL writes the pressed button's id here; when the call fails, the value is ignored.
    int chosen = DIALOG_NO_ANSWER;
    if (SDL_ShowMessageBox(&data, &chosen) != 0) return DIALOG_NOT_SHOWN;
    return chosen;
}

// SDL's clipboard belongs to the video subsystem, so that is started on first need and left
// running for later calls. A null text is stored as an empty one.
bool SdlDialogBackend::SetClipboardText(const char* text) {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        m_startedVideo = true;
    }
    return SDL_SetClipboardText(text != nullptr ? text : "") == 0;
}
