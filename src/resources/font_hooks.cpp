#include "resources/font_hooks.h"

#include "resources/debug_overlay.h"
#include "resources/font.h"
#include "resources/text.h"
#include "runner/chunk_readers.h"
#include "runner/frame_hooks.h"
#include "runner/options.h"
#include "runner/startup.h"

namespace {

void ShutdownFontsAndText() {
    Font_Shutdown();
    Text_Shutdown();
}

}  // namespace

void Font_InstallHooks() {
    FontChunkHooks chunk;
    chunk.read = Font_Load;
    chunk.reset = Font_Init;
    GameData_SetFontChunkHooks(chunk);

    RunnerStartupHooks startup = Runner_StartupHooks();
    startup.registerText = Text_RegisterFunctions;
    startup.registerFonts = Font_RegisterFunctions;
    startup.initFontTextures = Font_InitTextures;
    startup.shutdownFonts = ShutdownFontsAndText;
    startup.printFrameRateSummary = DebugOverlay_PrintFPSSummary;
    Runner_SetStartupHooks(startup);

    FrameHooks frame = Run_Hooks();
    frame.resetTextState = Text_ResetState;
    Run_SetHooks(frame);
    DebugOverlayHooks overlay = DebugOverlay_SetHooks(DebugOverlayHooks{});
    overlay.flags = [] { return &Runner_Options().debugOverlay; };
    DebugOverlay_SetHooks(overlay);
    DebugOverlay_Init();
}
