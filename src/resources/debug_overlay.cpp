/*
 * Times the sections of a frame, derives the frame rate from them and draws the overlay with its
 * tap-driven menu. DebugOverlay_StartFrame clears the frame's record and opens the section
 * "Total"; further sections nest inside it through a stack of indices. DebugOverlay_EndFrame
 * closes "Total", updates the figures, handles the mouse and then draws what the flags ask for.
 * State is kept in the one object g, and the runner is reached through g.hooks, where a null
 * member has a fallback. Text and bars end up as triangles in vertices taken from the font
 * renderer.
 */
#include "resources/debug_overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/console.h"
#include "core/timing.h"
#include "resources/font_render.h"

namespace {

// Microseconds shown across the full window width. The ticks stand at quarters of the width, so
// one quarter is about 16667 microseconds, a frame at 60 per second.
constexpr float kFullScale = 66666.664f;
constexpr int32_t kFormatSize = 2048;
constexpr float kTextZ = 0.7f;

// The picture is a grid of 16 x 16 pixel cells, 16 to a row, one per
// character from 32; every glyph advances 8 pixels and is 13 high.
struct GlyphTable {
    // Indexed by character minus 32, as {x, y, width, height}. 'A' is 65, so entry 33: x = (33 %
    // 16) * 16 = 16 and y = (33 / 16) * 16 = 32. The last entry, 104, lies at (128, 96), so the
    // values fit a byte.
    uint8_t entries[DEBUG_OVERLAY_GLYPH_COUNT][4];
    GlyphTable() {
        for (int i = 0; i < DEBUG_OVERLAY_GLYPH_COUNT; ++i) {
            entries[i][0] = static_cast<uint8_t>((i % 16) * 16);
            entries[i][1] = static_cast<uint8_t>((i / 16) * 16);
            entries[i][2] = 8;
            entries[i][3] = 13;
        }
    }
};
const GlyphTable g_glyphs;

// The picture's coverage, rendered at build time (see tools/overlayfont).
const uint8_t kFontCoverage[DEBUG_OVERLAY_FONT_WIDTH * DEBUG_OVERLAY_FONT_HEIGHT] = {
#include "debug_overlay_font.inc"
};

// Tap sequences: {column, row, tolerance} on a 10 x 10 grid over the window.
// The banner opens after the four corners and then the centre thrice; the
// menu after the top edge from left to right and back.
const uint8_t kBannerSequence[7][3] = {{0, 0, 1}, {9, 0, 1}, {9, 9, 1}, {0, 9, 1}, {5, 5, 1}, {5, 5, 1}, {5, 5, 1}};
// With tolerance 1 the step {4, 1, 1} accepts columns 3 to 5 and rows 0 to 2. The sequence ends
// with a tap in the centre.
const uint8_t kMenuSequence[8][3] = {{1, 1, 1}, {4, 1, 1}, {7, 1, 1}, {9, 1, 1},
                                     {7, 1, 1}, {4, 1, 1}, {1, 1, 1}, {5, 5, 1}};

// The first frames (loading, warming up) do not enter the figures.
constexpr int32_t kFramesBeforeFigures = 100;

// Sections are stored in the order they begin, and the stack holds the indices of those still
// open. A push comes with a new section, so depth cannot pass sectionCount and the stack needs no
// bounds check of its own.
struct OverlayState {
    DebugOverlayHooks hooks;
    uint32_t ownFlags = 0;
    // True from DebugOverlay_StartFrame to the end of DebugOverlay_EndFrame. While it is false,
    // beginning a section or ending a frame starts a frame first.
    bool started = false;
    uint64_t frameStart = 0;
    OverlaySection sections[DEBUG_OVERLAY_MAX_SECTIONS];
    int32_t sectionCount = 0;
    int32_t stack[DEBUG_OVERLAY_MAX_SECTIONS];
    int32_t depth = 0;
    int32_t textureChanges = 0;
    int32_t drawCalls = 0;
    int32_t framesSeen = 0;
    // A frame has entered the figures below.
    bool measured = false;
    // The extremes start at the opposite ends of the range, so the first measured frame replaces
    // both.
    int32_t minimum = 2147483647;
    int32_t maximum = -2147483647 - 1;
    // This starting value enters the first mean: a first rate of 60 gives (60 + 30) / 2 = 45, a
    // second one 52.
    int32_t average = 30;
    float lastRate = 0.0f;
    float lineHeight = 0.0f;
    int32_t gestureStep = 0;
};
OverlayState g;

// The flags word: the runner's options keep it when the hook gives it.
uint32_t& Flags() {
    // The reference lets callers write through it, so Flags() |= bit changes the runner's own word
    // when there is one. The hook is asked on each call and the word is not cached.
    uint32_t* word = g.hooks.flags != nullptr ? g.hooks.flags() : nullptr;
    return word != nullptr ? *word : g.ownFlags;
}

// Must count in microseconds, because DebugOverlay_EndFrame divides 1000000 by the difference of
// two readings to get frames per second.
uint64_t Now() {
    return g.hooks.now != nullptr ? g.hooks.now() : static_cast<uint64_t>(Timing_GetTime());
}

void WindowedSize(int32_t* w, int32_t* h) {
    *w = 0, *h = 0;
    if (g.hooks.windowedSize != nullptr) g.hooks.windowedSize(w, h);
}

// Engine colour (blue in bits 16-23) to a device colour, alpha kept.
uint32_t DeviceColour(uint32_t colour) {
    // Swaps the lowest byte with bits 16 to 23 and keeps green and alpha. 0xFF000080, the colour
    // of "Total", becomes 0xFF800000, a dark red on the device.
    return (colour & 0xFF00FF00u) | ((colour >> 16) & 0xFF) | ((colour & 0xFF) << 16);
}

// Writes exactly six vertices: two triangles that share the diagonal from (x0, y0) to (x1, y1),
// whose end points are therefore repeated.
void Quad(TextVertex* v, float x0, float y0, float x1, float y1, float z, uint32_t colour, float u0, float v0, float u1,
          float v1) {
    v[0] = {x0, y0, z, colour, u0, v0};
    v[1] = {x1, y0, z, colour, u1, v0};
    v[2] = {x1, y1, z, colour, u1, v1};
    v[3] = {x1, y1, z, colour, u1, v1};
    v[4] = {x0, y1, z, colour, u0, v1};
    v[5] = {x0, y0, z, colour, u0, v0};
}

RUNNER_PRINTF(4, 0) float PrintV(float x, float y, uint32_t colour, const char* format, va_list args) {
    // Longer output is cut to 2047 characters and still terminated, so strlen below stays inside
    // the buffer.
    char text[kFormatSize];
    std::vsnprintf(text, sizeof text, format, args);
    return DebugOverlay_DrawText(x, y, 1.0f, 1.0f, colour, text, static_cast<int32_t>(std::strlen(text)));
}

}  // namespace

DebugOverlayHooks DebugOverlay_SetHooks(const DebugOverlayHooks& hooks) {
    // Returning the old table lets an installer change some members and set the result back
    // without losing the others.
    DebugOverlayHooks old = g.hooks;
    g.hooks = hooks;
    return old;
}

uint32_t DebugOverlay_Flags() {
    return Flags();
}

void DebugOverlay_SetFlags(uint32_t flags) {
    Flags() = flags;
}

const uint8_t (*DebugOverlay_GlyphTable())[4] {
    return g_glyphs.entries;
}

void DebugOverlay_FontPicture(uint8_t* bgra) {
    for (size_t i = 0; i < sizeof kFontCoverage; ++i) {
        bgra[4 * i] = 255;
        bgra[4 * i + 1] = 255;
        bgra[4 * i + 2] = 255;
        bgra[4 * i + 3] = kFontCoverage[i];
    }
}

float DebugOverlay_LineHeight() {
    return g.lineHeight;
}

void DebugOverlay_Init() {
    g.depth = 0;
    g.started = false;
    // The height of '@' plus 2, that is 13 + 2 = 15. It is 0 until this runs. Flags, hooks and
    // statistics are left alone here.
    g.lineHeight = static_cast<float>(g_glyphs.entries['@' - DEBUG_OVERLAY_FIRST_CHAR][3] + 2);
}

void DebugOverlay_StartFrame() {
    g.depth = 0;
    g.sectionCount = 0;
    g.drawCalls = 0;
    g.textureChanges = 0;
    // Must come before DebugOverlay_BeginSection, which calls this function while started is false
    // and would recurse without end.
    g.started = true;
    // Read before the first section begins, so that start - frameStart does not wrap below zero in
    // the unsigned subtraction of the timing bars.
    g.frameStart = Now();
    // As sectionCount was just cleared, this section gets index 0, where DebugOverlay_EndFrame
    // looks for the frame's total.
    DebugOverlay_BeginSection(0xFF000080u, "Total");
}

void DebugOverlay_BeginSection(uint32_t colour, const char* label) {
    if (!g.started) DebugOverlay_StartFrame();
    if (g.sectionCount >= DEBUG_OVERLAY_MAX_SECTIONS) return;
    int32_t i = g.sectionCount++;
    // The end stays 0 until the section is closed. The label is kept as a pointer, so the string
    // must outlive the frame's record.
    g.sections[i] = OverlaySection{Now(), 0, colour, label};
    g.stack[g.depth++] = i;
}

// Closes the section opened last, so calls must nest: with "Total" and "Update" open, the first
// call ends "Update". A call with nothing open is ignored.
void DebugOverlay_EndSection() {
    if (g.depth == 0) return;
    g.sections[g.stack[--g.depth]].end = Now();
}

void DebugOverlay_CountDrawCall() {
    ++g.drawCalls;
}

void DebugOverlay_CountTextureChange() {
    ++g.textureChanges;
}

void DebugOverlay_EndFrame() {
    if (!g.started) DebugOverlay_StartFrame();
    // This one call is meant for "Total", so inner sections must be closed by now. Otherwise
    // "Total" keeps end 0 and counts as zero time below.
    DebugOverlay_EndSection();
    g.depth = 0;
    uint64_t present = g.hooks.presentDuration != nullptr ? g.hooks.presentDuration() : 0;
    uint64_t total =
        g.sectionCount > 0 && g.sections[0].end >= g.sections[0].start ? g.sections[0].end - g.sections[0].start : 0;
    // The present time lies outside the sections and is added to them: 8000 + 2000 microseconds
    // give 1000000 / 10000 = 100 frames per second. A zero sum gives rate 0 instead of a division
    // by zero.
    uint64_t frameTime = present + total;
    float rate = frameTime > 0 ? 1000000.0f / static_cast<float>(frameTime) : 0.0f;
    int32_t f = rate < 2147483647.0f ? static_cast<int32_t>(rate) : 2147483647;
    // framesSeen is raised after this test, so 101 frames are left out and the 102nd is the first
    // to count.
    if (g.framesSeen > kFramesBeforeFigures) {
        g.measured = true;
        g.minimum = std::min(g.minimum, f);
        g.maximum = std::max(g.maximum, f);
        // A moving mean in which the newest frame weighs one half. The sum is taken in 64 bits so
        // that it cannot overflow.
        g.average = static_cast<int32_t>((static_cast<int64_t>(f) + g.average) / 2);
    }
    ++g.framesSeen;
    // Runs before the flags are tested, so a tap that opens or closes something takes effect in
    // this same frame.
    DebugOverlay_HandleInput();
    g.lastRate = rate;
    Timing_SetFpsReal(rate);
    // Most frames show nothing of the overlay: its states are settled
    // without switching to its camera and back.
    if (Flags() == 0 && g.hooks.settleDraw != nullptr) {
        g.hooks.settleDraw();
        // Both ways out clear started, so the next section opens a fresh frame.
        g.started = false;
        return;
    }
    DebugOverlay_BeginDraw();
    if ((Flags() & DEBUG_OVERLAY_TIMING) != 0) {
        DebugOverlay_DrawTimingBars();
        char line[kFormatSize];
        DebugOverlay_FPSText(line, sizeof line);
        DebugOverlay_PrintOutlined(0, 0, 0xFF000000u, 0xFFFFFFFFu, "%s", line);
    }
    if ((Flags() & DEBUG_OVERLAY_BANNER) != 0) DebugOverlay_DrawBanner();
    if ((Flags() & DEBUG_OVERLAY_AUDIO) != 0 && g.hooks.audioDrawDebug != nullptr) g.hooks.audioDrawDebug();
    if ((Flags() & DEBUG_OVERLAY_SYNC_GROUPS) != 0 && g.hooks.audioDrawSyncGroupDebug != nullptr)
        g.hooks.audioDrawSyncGroupDebug();
    DebugOverlay_EndDraw();
    g.started = false;
}

void DebugOverlay_FPSText(char* out, int32_t size) {
    int32_t textureChanges = g.textureChanges, drawCalls = g.drawCalls;
    // The overlay's own counts are passed in as defaults and stand when the hook is null.
    if (g.hooks.frameCounts != nullptr) g.hooks.frameCounts(&textureChanges, &drawCalls);
    std::snprintf(out, static_cast<size_t>(size), "%dfps\t\t(%d)(%d)", static_cast<int32_t>(g.lastRate), textureChanges,
                  drawCalls);
}

void DebugOverlay_PrintFPSSummary() {
    // Before any frame entered them the figures are only their starting values.
    if (!g.measured) return;
    DebugConsole->Output("---------------------------------------------------------------\n");
    DebugConsole->Output("minFPS, maxFPS, avgFPS\n");
    DebugConsole->Output("%d, %d, %d\n", g.minimum, g.maximum, g.average);
    DebugConsole->Output("---------------------------------------------------------------\n");
}

void DebugOverlay_BeginDraw() {
    if (g.hooks.beginDraw != nullptr) g.hooks.beginDraw();
}

void DebugOverlay_EndDraw() {
    if (g.hooks.endDraw != nullptr) g.hooks.endDraw();
}

// Draws up to maxLength bytes and returns the advance measured from x. It reserves six vertices
// per byte, packs the drawn glyphs at the front and gives back the rest. "A B" reserves 18,
// returns 6 for the space and advances 24 pixels at scale 1. When no vertices are available the
// pen still moves, so the result stays usable.
float DebugOverlay_DrawText(float x, float y, float xs, float ys, uint32_t colour, const char* text,
                            int32_t maxLength) {
    if (text == nullptr) return 0.0f;
    int32_t n = std::min(maxLength, static_cast<int32_t>(std::strlen(text)));
    if (n <= 0) return 0.0f;
    IFontRenderer& r = Font_Renderer();
    TextVertex* v = r.AllocVertices(r.OverlayFontTexture(), 6 * n);
    float penX = std::trunc(x);
    float penY = std::trunc(y);
    uint32_t c = DeviceColour(colour);
    int32_t unused = 0;
    for (int32_t i = 0; i < n; ++i) {
        int ch = static_cast<unsigned char>(text[i]);
        if (ch == '\t') {
            // Tab stops are multiples of 64 in absolute x, not relative to the start of the text:
            // 10 moves to 64, and 64 stays at 64.
            penX = std::floor((penX + 63.0f) / 64.0f) * 64.0f;
            ++unused;
            continue;
        }
        // Bytes without a glyph take no width, which agrees with DebugOverlay_TextWidth.
        if (ch < DEBUG_OVERLAY_FIRST_CHAR || ch > DEBUG_OVERLAY_LAST_CHAR) {
            ++unused;
            continue;
        }
        const uint8_t* e = g_glyphs.entries[ch - DEBUG_OVERLAY_FIRST_CHAR];
        float w = e[2] * xs;
        if (ch != ' ' && v != nullptr) {
            // The divisors are the picture's width and height. 'A' spans u from 16 / 256 to 24 /
            // 256.
            Quad(v, penX, penY, penX + w, penY + e[3] * ys, kTextZ, c, e[0] / 256.0f, e[1] / 128.0f,
                 (e[0] + e[2]) / 256.0f, (e[1] + e[3]) / 128.0f);
            v += 6;
        } else {
            ++unused;
        }
        penX += w;
    }
    if (v != nullptr && unused > 0) r.ReturnVertices(6 * unused);
    return penX - x;
}

float DebugOverlay_Print(float x, float y, uint32_t colour, const char* format, ...) {
    va_list args;
    va_start(args, format);
    float advance = PrintV(x, y, colour, format, args);
    va_end(args);
    return advance;
}

float DebugOverlay_PrintCentred(float y, int32_t width, uint32_t colour, const char* format, ...) {
    char text[kFormatSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    int32_t length = static_cast<int32_t>(std::strlen(text));
    // The added 1 rounds an odd remainder up: 40 pixels of text in a width of 641 start at 602 / 2
    // = 301. Text wider than the window gets a negative x and is cut on both sides.
    float x = static_cast<float>((width + 1 - DebugOverlay_TextWidth(text, length)) / 2);
    return DebugOverlay_DrawText(x, y, 1.0f, 1.0f, colour, text, length);
}

// Draws the text four times, one pixel off along the diagonals, and then once in its own colour,
// last so that it follows its outline. The 2 added to the result covers the outline's pixel on
// either side.
float DebugOverlay_PrintOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...) {
    char text[kFormatSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    int32_t length = static_cast<int32_t>(std::strlen(text));
    DebugOverlay_DrawText(x - 1, y - 1, 1.0f, 1.0f, outline, text, length);
    DebugOverlay_DrawText(x + 1, y - 1, 1.0f, 1.0f, outline, text, length);
    DebugOverlay_DrawText(x - 1, y + 1, 1.0f, 1.0f, outline, text, length);
    DebugOverlay_DrawText(x + 1, y + 1, 1.0f, 1.0f, outline, text, length);
    return DebugOverlay_DrawText(x, y, 1.0f, 1.0f, colour, text, length) + 2.0f;
}

// Width at scale 1, stopping at length or at the terminator. Tabs count as nothing here although
// DebugOverlay_DrawText moves the pen for them, so tabbed text is not measured exactly.
int32_t DebugOverlay_TextWidth(const char* text, int32_t length) {
    int32_t width = 0;
    for (int32_t i = 0; text != nullptr && i < length && text[i] != 0; ++i) {
        int ch = static_cast<unsigned char>(text[i]);
        if (ch >= DEBUG_OVERLAY_FIRST_CHAR && ch <= DEBUG_OVERLAY_LAST_CHAR)
            width += g_glyphs.entries[ch - DEBUG_OVERLAY_FIRST_CHAR][2];
    }
    return width;
}

void DebugOverlay_FillRect(float x, float y, float width, float height, uint32_t colour) {
    // The strip (x, y + h), (x, y), (x + w, y + h), (x + w, y) as two triangles.
    TextVertex* v = Font_Renderer().AllocVertices(-1, 6);
    // The colour goes in without DeviceColour, so callers pass it in device order, unlike the text
    // functions.
    if (v != nullptr) Quad(v, x, y, x + width, y + height, 0.0f, colour, 0, 0, 0, 0);
}

void DebugOverlay_DrawTimingBars() {
    if (g.hooks.paused != nullptr && g.hooks.paused()) return;
    int32_t w = 0, h = 0;
    WindowedSize(&w, &h);
    IFontRenderer& r = Font_Renderer();
    for (int32_t i = 0; i < g.sectionCount; ++i) {
        const OverlaySection& s = g.sections[i];
        // Time since the frame's start scaled to the window: in a width of 1280, 16667
        // microseconds fall at x = 320, on the second tick. Sections are drawn in the order they
        // began, "Total" first.
        float x0 = static_cast<float>(static_cast<double>(s.start - g.frameStart) / kFullScale * w);
        float x1 = static_cast<float>(static_cast<double>(s.end - g.frameStart) / kFullScale * w);
        TextVertex* v = r.AllocVertices(-1, 6);
        if (v == nullptr) return;
        Quad(v, x0, 10, x1, 20, 0.5f, DeviceColour(s.colour), 0, 0, 0, 0);
    }
    // The ticks, one pixel wide.
    int32_t q = w / 4;
    for (int32_t i = 0; i <= 4; ++i) {
        TextVertex* v = r.AllocVertices(-1, 6);
        if (v == nullptr) return;
        float x = static_cast<float>(i * q);
        Quad(v, x, 8, x + 1, 20, 0.4f, 0xFFFFFFFFu, 0, 0, 0, 0);
    }
}

void DebugOverlay_BannerText(char* out, int32_t size) {
    std::snprintf(out, static_cast<size_t>(size), "Ulvo Forge Runner v%d.%d(%d)[%s]%c", 1, 0, 999, "r32908", ' ');
}

// On false the buffer is left untouched, so the caller must test the result before printing; in
// DebugOverlay_DrawBanner it still holds the banner's line.
bool DebugOverlay_GameText(char* out, int32_t size) {
    const char* name = nullptr;
    int32_t major = 0, minor = 0;
    if (g.hooks.gameInfo == nullptr || !g.hooks.gameInfo(&name, &major, &minor)) return false;
    std::snprintf(out, static_cast<size_t>(size), "Game : %s v%d.%d", name != nullptr ? name : "", major, minor);
    return true;
}

void DebugOverlay_DrawBanner() {
    int32_t w = 0, h = 0;
    WindowedSize(&w, &h);
    DebugOverlay_FillRect(0, 0, static_cast<float>(w), 100, 0xC0000000u);
    char line[kFormatSize];
    DebugOverlay_BannerText(line, sizeof line);
    DebugOverlay_PrintCentred(40, w, 0xFFFFFFFFu, "%s", line);
    if (DebugOverlay_GameText(line, sizeof line)) DebugOverlay_PrintCentred(54, w, 0xFFFFFFFFu, "%s", line);
    // The positions of this label and of the two menu entries are repeated as hit areas in
    // DebugOverlay_HandleInput; move both together.
    DebugOverlay_Print(static_cast<float>(w - 80), 80, 0xFFFFFFFFu, "CLOSE");
    if ((Flags() & DEBUG_OVERLAY_MENU) != 0) {
        DebugOverlay_Print(10, 10, 0xFFFFFFFFu, (Flags() & DEBUG_OVERLAY_TIMING) != 0 ? "FPS : ON" : "FPS : OFF");
        DebugOverlay_Print(10, 30, 0xFFFFFFFFu, (Flags() & DEBUG_OVERLAY_AUDIO) != 0 ? "AUDIO : ON" : "AUDIO : OFF");
    }
}

// Checks one tap against the current step and returns true on the tap that completes the sequence.
// The position becomes a cell from 0 to 9: x = 600 in a width of 640 is 9.375, so column 9. A tap
// outside the grid leaves the progress as it is, while one in a wrong cell resets it and does not
// count as a first step.
bool DebugOverlay_MatchGesture(const uint8_t (*sequence)[3], int32_t length, int32_t mx, int32_t my, int32_t width,
                               int32_t height) {
    if (width <= 0 || height <= 0) return false;
    int32_t c = static_cast<int32_t>(static_cast<float>(mx) / static_cast<float>(width) * 10.0f);
    int32_t r = static_cast<int32_t>(static_cast<float>(my) / static_cast<float>(height) * 10.0f);
    if (c < 0 || c > 9 || r < 0 || r > 9) return false;
    // The index may have been left by the longer sequence, so it is brought into range before it
    // is used.
    if (g.gestureStep < 0 || g.gestureStep >= length) g.gestureStep = 0;
    const uint8_t* step = sequence[g.gestureStep];
    if (std::abs(c - step[0]) <= step[2] && std::abs(r - step[1]) <= step[2]) {
        if (++g.gestureStep >= length) {
            g.gestureStep = 0;
            return true;
        }
        return false;
    }
    g.gestureStep = 0;
    return false;
}

void DebugOverlay_HandleInput() {
    // Every gesture and menu entry acts on a release of the left button; on
    // the other frames the mouse is not mapped at all.
    if (g.hooks.leftReleased == nullptr || !g.hooks.leftReleased()) return;
    int32_t bw = 0, bh = 0;
    if (g.hooks.backBufferSize != nullptr) g.hooks.backBufferSize(&bw, &bh);
    int32_t rw = bw, rh = bh;
    // A hook that fails may have written to its outputs, so both are set back; the mapping below
    // then changes nothing.
    if (g.hooks.referenceSize != nullptr && !g.hooks.referenceSize(&rw, &rh)) rw = bw, rh = bh;
    int32_t mouseX = 0, mouseY = 0;
    if (g.hooks.mousePosition != nullptr) g.hooks.mousePosition(&mouseX, &mouseY);
    // Scales from the back buffer to the reference size: 600 in a buffer of 1280 with a reference
    // of 640 gives 300. The product is formed in 64 bits, and an unknown buffer size gives 0.
    int32_t mx = bw > 0 ? static_cast<int32_t>(static_cast<int64_t>(mouseX) * rw / bw) : 0;
    int32_t my = bh > 0 ? static_cast<int32_t>(static_cast<int64_t>(mouseY) * rh / bh) : 0;
    int32_t w = 0, h = 0;
    WindowedSize(&w, &h);
    if ((Flags() & DEBUG_OVERLAY_BANNER) != 0) {
        if (mx > w - 80 && mx < w - 16 && my >= 81 && my <= 95) {
            // The menu bit goes too, so a reopened banner starts without its menu. The timing and
            // audio displays keep their state.
            Flags() &= ~(DEBUG_OVERLAY_BANNER | DEBUG_OVERLAY_MENU);
            return;
        }
        if ((Flags() & DEBUG_OVERLAY_MENU) != 0) {
            if (mx >= 11 && mx <= 73 && my >= 11 && my <= 25)
                Flags() ^= DEBUG_OVERLAY_TIMING;
            else if (mx > 10 && mx < 74 && my > 30 && my < 46)
                Flags() ^= DEBUG_OVERLAY_AUDIO;
            // While the menu is open a release elsewhere does nothing, and no sequence is
            // followed.
            return;
        }
        if (DebugOverlay_MatchGesture(kMenuSequence, 8, mx, my, w, h)) Flags() |= DEBUG_OVERLAY_MENU;
        return;
    }
    if (DebugOverlay_MatchGesture(kBannerSequence, 7, mx, my, w, h)) Flags() |= DEBUG_OVERLAY_BANNER;
}

uint32_t DebugOverlay_FrameNumber() {
    return static_cast<uint32_t>(g.framesSeen);
}

int32_t DebugOverlay_SectionCount() {
    return g.sectionCount;
}

// Points into the live record, which the next frame overwrites. An index out of range gives null.
const OverlaySection* DebugOverlay_Section(int32_t index) {
    return index >= 0 && index < g.sectionCount ? &g.sections[index] : nullptr;
}

int32_t DebugOverlay_Depth() {
    return g.depth;
}

// Gives the raw values without looking at measured, so before the first counted frame the minimum
// and maximum are still their extreme starting values.
void DebugOverlay_Stats(int32_t* minimum, int32_t* maximum, int32_t* average, float* last) {
    *minimum = g.minimum;
    *maximum = g.maximum;
    *average = g.average;
    *last = g.lastRate;
}

void DebugOverlay_ResetStatistics() {
    // Also sets DebugOverlay_FrameNumber back to 0 and leaves out the first 101 frames again.
    g.framesSeen = 0;
    g.measured = false;
    g.minimum = 2147483647;
    g.maximum = -2147483647 - 1;
    g.average = 30;
    g.lastRate = 0.0f;
}
