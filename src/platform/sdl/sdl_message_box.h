// The dialog driver for a player at a screen: SDL2 message boxes and the SDL
// clipboard. SDL's headers stay inside this folder.
#pragma once

#include "platform/dialog/dialog_backend.h"

class SdlDialogBackend : public DialogBackend {
public:
    SdlDialogBackend() = default;
    // Shuts the video subsystem down when this driver started it.
    ~SdlDialogBackend() override;

    const char* Name() const override { return "sdl"; }
    // Blocks until the player answers. Without a display SDL refuses the box
    // at once and the answer is DIALOG_NOT_SHOWN.
    int ShowMessageBox(const MessageBoxRequest& request) override;
    bool SetClipboardText(const char* text) override;

private:
    bool m_startedVideo = false;
};
