// The overlay drawn on top of every frame at scene end: the frame-timing
// bar of named sections, the frames-per-second line, the banner with the
// runner's and the game's versions, and a small menu opened by tapping
// sequences. Its text uses a built-in bitmap font.
#pragma once

#include <cstdint>

constexpr int32_t DEBUG_OVERLAY_FIRST_CHAR = 32;
constexpr int32_t DEBUG_OVERLAY_LAST_CHAR = 136;
constexpr int32_t DEBUG_OVERLAY_GLYPH_COUNT = 105;
constexpr int32_t DEBUG_OVERLAY_MAX_SECTIONS = 1024;
constexpr int32_t DEBUG_OVERLAY_FONT_WIDTH = 256;
constexpr int32_t DEBUG_OVERLAY_FONT_HEIGHT = 128;

// Display flags.
constexpr uint32_t DEBUG_OVERLAY_BANNER = 1u << 0;
constexpr uint32_t DEBUG_OVERLAY_TIMING = 1u << 1;
constexpr uint32_t DEBUG_OVERLAY_MENU = 1u << 3;
constexpr uint32_t DEBUG_OVERLAY_AUDIO = 1u << 4;
constexpr uint32_t DEBUG_OVERLAY_SYNC_GROUPS = 1u << 5;

struct OverlaySection {
    uint64_t start;
    uint64_t end;
    uint32_t colour;
    const char* label;
};

// What the overlay reads from the rest of the runner; every member may be
// null (a missing one reads as nothing, zero or false).
struct DebugOverlayHooks {
    // The display flags word (the runner's options keep it).
    uint32_t* (*flags)() = nullptr;
    uint64_t (*now)() = nullptr;
    // The present duration of the previous frame end, microseconds.
    uint64_t (*presentDuration)() = nullptr;
    // Render states, matrices and the font texture around the overlay's drawing.
    void (*beginDraw)() = nullptr;
    void (*endDraw)() = nullptr;
    // In place of both when nothing is drawn between them: what they leave behind.
    void (*settleDraw)() = nullptr;
    void (*windowedSize)(int32_t* width, int32_t* height) = nullptr;
    void (*backBufferSize)(int32_t* width, int32_t* height) = nullptr;
    // The running room's size, or view 0's port when views show; false without a room.
    bool (*referenceSize)(int32_t* width, int32_t* height) = nullptr;
    void (*mousePosition)(int32_t* x, int32_t* y) = nullptr;
    // A release of the left button of device 0 in this step.
    bool (*leftReleased)() = nullptr;
    bool (*paused)() = nullptr;
    // The game's name (header word 1) and version constants; false without a header.
    bool (*gameInfo)(const char** name, int32_t* major, int32_t* minor) = nullptr;
    void (*audioDrawDebug)() = nullptr;
    void (*audioDrawSyncGroupDebug)() = nullptr;
    // The texture changes and draw calls of this frame as the device counts
    // them (null: the overlay's own counters).
    void (*frameCounts)(int32_t* textureChanges, int32_t* drawCalls) = nullptr;
};
DebugOverlayHooks DebugOverlay_SetHooks(const DebugOverlayHooks& hooks);

uint32_t DebugOverlay_Flags();
void DebugOverlay_SetFlags(uint32_t flags);

void DebugOverlay_Init();
void DebugOverlay_StartFrame();
void DebugOverlay_BeginSection(uint32_t colour, const char* label);
void DebugOverlay_EndSection();
void DebugOverlay_EndFrame();
// The frame-rate figures at shut-down; nothing while no frame has entered them.
void DebugOverlay_PrintFPSSummary();
void DebugOverlay_BeginDraw();
void DebugOverlay_EndDraw();
// Counters of the frame, kept by the batch and the texture binding.
void DebugOverlay_CountDrawCall();
void DebugOverlay_CountTextureChange();

float DebugOverlay_DrawText(float x, float y, float xscale, float yscale, uint32_t colour, const char* text,
                            int32_t maxLength);
float DebugOverlay_Print(float x, float y, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
float DebugOverlay_PrintCentred(float y, int32_t width, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
float DebugOverlay_PrintOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
int32_t DebugOverlay_TextWidth(const char* text, int32_t length);
void DebugOverlay_FillRect(float x, float y, float width, float height, uint32_t colour);
void DebugOverlay_DrawTimingBars();
void DebugOverlay_DrawBanner();
void DebugOverlay_HandleInput();

// The banner's lines as they are drawn.
void DebugOverlay_BannerText(char* out, int32_t size);
bool DebugOverlay_GameText(char* out, int32_t size);
// The frame-rate line of the timing display.
void DebugOverlay_FPSText(char* out, int32_t size);

// The font: 105 entries {x, y, width, height} in the 256 x 128 picture for
// characters 32 to 136, and the line height of the audio views.
const uint8_t (*DebugOverlay_GlyphTable())[4];
float DebugOverlay_LineHeight();
// The font picture as white pixels (blue, green, red, alpha) whose alpha is
// the glyphs' coverage: 256 x 128 x 4 bytes, for the texture the renderer
// names as the overlay font.
void DebugOverlay_FontPicture(uint8_t* bgra);

// Frames seen (the glyph caches' clock).
uint32_t DebugOverlay_FrameNumber();
// The frame's sections (for tests and the timing bar).
int32_t DebugOverlay_SectionCount();
const OverlaySection* DebugOverlay_Section(int32_t index);
int32_t DebugOverlay_Depth();
// The frame-rate statistics: minimum, maximum, average and the last rate.
void DebugOverlay_Stats(int32_t* minimum, int32_t* maximum, int32_t* average, float* last);
// Back to the statistics of a fresh process (no frames seen).
void DebugOverlay_ResetStatistics();
// The two tap sequences share one step index.
bool DebugOverlay_MatchGesture(const uint8_t (*sequence)[3], int32_t length, int32_t mx, int32_t my, int32_t width,
                               int32_t height);
