/*
 * Fills members in the hook tables of the chunk reader, the graphics family, start-up, the frame
 * loop and the overlay. A table is taken as it stands, changed in a few members and set back
 * whole, so that hooks already in it are kept. Fonts are loaded, registered and freed later, when
 * those hooks are called; only the overlay is initialised at once, after its flags hook is in
 * place.
 */
#include "resources/font_hooks.h"

#include "graphics/window_builtins.h"
#include "resources/debug_overlay.h"
#include "resources/font.h"
#include "resources/text.h"
#include "runner/chunk_readers.h"
#include "runner/frame_hooks.h"
#include "runner/options.h"
#include "runner/startup.h"

namespace {

// The status parameter is left untouched, so a malformed chunk is told only by the false result.
bool ReadFontChunk(const GameDataChunk& chunk, GameDataStatus*) {
    return Font_Load(chunk.image, chunk.imageSize, chunk.offset, chunk.length);
}

void ShutdownFontsAndText() {
    Font_Shutdown();
    Text_Shutdown();
}

}  // namespace

void Font_InstallHooks() {
    ChunkReaderHooks chunks = GameData_ChunkReaderHooks();
    chunks.readFonts = ReadFontChunk;
    chunks.resetFonts = Font_Init;
    GameData_SetChunkReaderHooks(chunks);

    // The text builtins are rows of the graphics family, at their place in it.
    GraphicsFamilyHooks family = Graphics_SetFamilyHooks(GraphicsFamilyHooks());
    family.registerTextFunctions = Text_RegisterFunctions;
    Graphics_SetFamilyHooks(family);

    RunnerStartupHooks startup = Runner_StartupHooks();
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
