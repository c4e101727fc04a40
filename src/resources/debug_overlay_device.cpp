/*
 * Supplies the overlay with what it reads from the graphics device, the room, the mouse and the
 * game data, and lets the runner drive it. DebugOverlayDevice_Install fills three tables: the
 * overlay's own hooks, the graphics callouts that start and end its frame, and the frame hooks
 * that open and close sections. The adapters read the current state on each call and keep no copy.
 */
#include "resources/debug_overlay_device.h"

#include <cstring>

#include "core/hook_table.h"
#include "graphics/d3d_device.h"
#include "graphics/device_frame.h"
#include "graphics/graphics_hooks.h"
#include "graphics/texture.h"
#include "graphics/vertex_batch.h"
#include "resources/debug_overlay.h"
#include "resources/font_render.h"
#include "runner/frame.h"
#include "runner/frame_hooks.h"
#include "runner/game_data.h"
#include "runner/game_options.h"
#include "runner/input.h"
#include "runner/room.h"

namespace {

constexpr int kLeftButton = 1;

// The step's sections, one colour each on the timing bar (engine colours).
struct SectionColour {
    const char* name;
    uint32_t colour;
};
// Blue sits in bits 16 to 23, so 0xFFFF8000 is drawn as a light blue and 0xFF0000E0 as a red.
constexpr SectionColour kSectionColours[] = {
    {"IO&Ulvo", 0xFFFF8000u},
    {"Update", 0xFF00C000u},
    {"Draw", 0xFF0000E0u},
    {"Scroll", 0xFF00E0E0u},
};
constexpr uint32_t kOtherSection = 0xFFC0C0C0u;

// Compares the text and not the pointer. A null or unknown name gets the grey.
uint32_t SectionColourOf(const char* name) {
    for (const SectionColour& s : kSectionColours) {
        if (name != nullptr && std::strcmp(name, s.name) == 0) return s.colour;
    }
    return kOtherSection;
}

void BeginSection(const char* name) {
    // The name is stored as the label, so it must stay valid while the frame's sections can be
    // read.
    DebugOverlay_BeginSection(SectionColourOf(name), name);
}

// The frame's counters start from zero with the overlay's frame record.
void StartFrame() {
    GR_D3D_ResetTextureChangeCount();
    GR_Batch.drawCallsThisFrame = 0;
    DebugOverlay_StartFrame();
}

void FrameCounts(int32_t* textureChanges, int32_t* drawCalls) {
    *textureChanges = GR_D3D_TextureChangeCount();
    *drawCalls = GR_Batch.drawCallsThisFrame;
}

uint64_t PresentDuration() {
    // A negative duration cast to unsigned would become huge and push the frame rate to almost 0.
    return GR_Frame.presentDuration > 0 ? static_cast<uint64_t>(GR_Frame.presentDuration) : 0;
}

void BeginDraw() {
    // Runs even without flags, because the overlay's end call follows in either case and expects
    // its counterpart.
    Graphics_BeginOverlayDraw();
    // The font picture is made only once the overlay has something to show,
    // so a game that never opens it keeps its texture ids.
    if (DebugOverlay_Flags() == 0) return;
    D3DTexture* font = GR_Texture_GetD3DTexture(Font_Renderer().OverlayFontTexture());
    if (font != nullptr) GR_D3D_SetTexture(GR_Batch.baseStage, font);
}

void WindowedSize(int32_t* width, int32_t* height) {
    *width = GR_Device.windowedWidth;
    *height = GR_Device.windowedHeight;
    // Before the first window fit only the back buffer has a size.
    if (*width <= 0 || *height <= 0) {
        *width = GR_Device.backBufferWidth;
        *height = GR_Device.backBufferHeight;
    }
}

// Uses view 0 when views are enabled and it is visible, otherwise the room; other views are not
// looked at. On false the overlay maps the mouse with the back buffer's size.
bool ReferenceSize(int32_t* width, int32_t* height) {
    const CRoom* room = Run_CurrentRoom();
    if (room == nullptr) return false;
    const CRoomView* view = room->m_pViews[0];
    if (room->m_enableViews && view != nullptr && view->visible) {
        *width = view->wport;
        *height = view->hport;
    } else {
        *width = room->m_width;
        *height = room->m_height;
    }
    return true;
}

void MousePosition(int32_t* x, int32_t* y) {
    *x = IO_MouseX();
    *y = IO_MouseY();
}

bool LeftReleased() {
    return IO_MouseButtonReleased(kLeftButton, 0);
}

bool GameInfo(const char** name, int32_t* major, int32_t* minor) {
    // Without a loaded image the banner leaves out the game's line.
    if (GameData_Image() == nullptr) return false;
    const char* file = GameData_Header().fileName;
    *name = file != nullptr ? file : "";
    *major = Options.versionMajor;
    *minor = Options.versionMinor;
    return true;
}

}  // namespace

void DebugOverlayDevice_Install() {
    // The members flags, now and the two audio functions are not assigned here.
    Hooks_Change(DebugOverlay_SetHooks, [](DebugOverlayHooks& overlay) {
        overlay.presentDuration = PresentDuration;
        overlay.beginDraw = BeginDraw;
        overlay.endDraw = Graphics_EndOverlayDraw;
        overlay.settleDraw = Graphics_SettleOverlayDraw;
        overlay.windowedSize = WindowedSize;
        overlay.backBufferSize = Graphics_BackBufferSize;
        overlay.referenceSize = ReferenceSize;
        overlay.mousePosition = MousePosition;
        overlay.leftReleased = LeftReleased;
        overlay.paused = Run_DebugPaused;
        overlay.gameInfo = GameInfo;
        overlay.frameCounts = FrameCounts;
    });

    Hooks_Change(GR_Callouts, GR_SetGraphicsCallouts, [](GraphicsCallouts& callouts) {
        callouts.overlayInit = DebugOverlay_Init;
        // The local StartFrame is installed, not the overlay's own, so that the device counts read
        // by FrameCounts are cleared as well.
        callouts.overlayStartFrame = StartFrame;
        callouts.overlayEndFrame = DebugOverlay_EndFrame;
    });

    Hooks_Change(Run_Hooks, Run_SetHooks, [](FrameHooks& frame) {
        frame.beginSection = BeginSection;
        // Ending needs no name, as it closes the section opened last; the runner's calls must
        // therefore nest.
        frame.endSection = DebugOverlay_EndSection;
    });
}
