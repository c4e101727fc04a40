// Display modes, the window's caption, size, position, cursor and colour,
// the mouse in screen, window and room coordinates, and the builtins that
// reach them. Also Graphics_RegisterFunctions, which lays out the whole
// graphics builtin family in its fixed order. Main thread only.
#pragma once

#include <cstdint>

// ---- Display ----
int32_t Display_GetScreenWidth();
int32_t Display_GetScreenHeight();
// Bits per pixel and refresh rate of the current mode; -1 when unknown.
int32_t Display_GetColourDepth();
int32_t Display_GetFrequency();
// Values of 0 or less keep that part of the mode. The desktop mode cannot be
// switched from here: a change answers true only when the desktop already
// has the asked values; the test answers whether a display offers the mode.
bool Display_SetSize(int32_t width, int32_t height);
bool Display_SetColourDepth(int32_t bits);
bool Display_SetFrequency(int32_t hz);
bool Display_SetMode(int32_t width, int32_t height, int32_t hz, int32_t bits);
bool Display_TestMode(int32_t width, int32_t height, int32_t hz, int32_t bits);
void Display_SetAntialias(int32_t level);
void Display_SetVSync(bool on);
// The index of the chosen mode in the first adapter's list, -1 when none.
int32_t Display_ChooseMode(int32_t width, int32_t height);
void Display_SetCursorPos(int32_t x, int32_t y);

// ---- Window ----
void Window_SetFullScreen(bool on);
bool Window_GetFullScreen();
int32_t Window_GetWidth();
int32_t Window_GetHeight();
int32_t Window_GetWindowedWidth();
int32_t Window_GetWindowedHeight();
void Window_SetCursor(int32_t value);
int32_t Window_GetCursor();
// The cursor handle index a value selects, -1 for a value outside -22..0.
int32_t Window_CursorHandle(int32_t value);
void Window_SetColour(uint32_t colour);
// 0xFFBBGGRR.
uint32_t Window_GetColour();
void Window_SetCaption(const char* text);
const char* Window_GetCaption();
void DirectCall_WindowSetCaption(const char* text);
void Window_SetPosition(int32_t x, int32_t y);
void Window_SetSize(int32_t width, int32_t height);
void Window_SetRectangle(int32_t x, int32_t y, int32_t width, int32_t height);
void Window_SetMousePos(int32_t x, int32_t y);
// 8 values per adapter: the part of the rectangle on its monitor (zeros when
// none) and the monitor's rectangle.
int32_t Window_GetVisibleRects(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double* out, int32_t capacity);
bool Window_SwfAntialias();
float Window_SwfAntialiasLevel();
void Window_SetSwfAntialias(bool on);
// Clamped to 0..1.
void Window_SetSwfAntialiasLevel(float level);

// ---- The graphics builtin family ----
// The rows that other parts of the drawing code register at their places in
// the family. Each may be null: those rows are left out.
struct GraphicsFamilyHooks {
    // One sprite draw builtin by name; false when there is no such row.
    bool (*registerSpriteDrawFunction)(const char* name) = nullptr;
    // The draw_background* rows, after the sprite rows.
    void (*registerBackgroundDrawFunctions)() = nullptr;
    void (*registerTextureFunctions)() = nullptr;
    void (*registerShaderFunctions)() = nullptr;
    void (*registerSurfaceFunctions)() = nullptr;
    void (*registerTextFunctions)() = nullptr;
    void (*registerSkeletonFunctions)() = nullptr;
};
GraphicsFamilyHooks Graphics_SetFamilyHooks(const GraphicsFamilyHooks& hooks);
void Graphics_RegisterFunctions();
