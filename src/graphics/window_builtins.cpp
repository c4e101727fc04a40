// The display_* and window_* builtins, and the layout of the whole graphics
// builtin family.
#include "graphics/window_builtins.h"

#include "graphics/d3d_device.h"
#include "graphics/main_window.h"
#include "graphics/primitives.h"
#include "graphics/render_state_cache.h"
#include "graphics/vertex_batch.h"
#include "graphics/views_mapping.h"
#include "platform/sdl/sdl_window.h"
#include "runner/frame.h"
#include "runner/input.h"
#include "script/builtin_registry.h"
#include "script/rvalue.h"
#include "script/value_getters.h"

namespace {

// Empty until Graphics_SetFamilyHooks fills it, and read only while the family is being
// registered.
GraphicsFamilyHooks g_family;

// Passes all four limits together, so a change to one resends the other three. Without a window
// nothing is sent and the values just stay in GR_Window.
void ApplyLimits() {
    const MainWindowState& w = GR_Window;
    if (w.window != nullptr) PlatformWindow_SetLimits(w.window, w.minWidth, w.minHeight, w.maxWidth, w.maxHeight);
}

// Gives each builtin the common callback signature but names only result and args. The argument
// count is not visible to the bodies, which rely on the counts given at registration.
#define BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int, RValue* args)

void Real(RValue& result, double v) {
    RValue_SetReal(&result, v);
}

// The answer of builtins that have nothing to report, so that result is still written.
void Zero(RValue& result) {
    RValue_SetReal(&result, 0.0);
}

BUILTIN(F_DisplayGetWidth) {
    (void)args;
    Real(result, Display_GetScreenWidth());
}
BUILTIN(F_DisplayGetHeight) {
    (void)args;
    Real(result, Display_GetScreenHeight());
}
BUILTIN(F_DisplayGetColourDepth) {
    (void)args;
    Real(result, Display_GetColourDepth());
}
BUILTIN(F_DisplayGetFrequency) {
    (void)args;
    Real(result, Display_GetFrequency());
}
// A constant answer; no display state is consulted.
BUILTIN(F_DisplayGetOrientation) {
    (void)args;
    Real(result, 0.0);
}
// The device is reset whether or not the change was accepted, and ok carries the answer across the
// reset. The other mode setters below follow the same pattern.
BUILTIN(F_DisplaySetSize) {
    const bool ok = Display_SetSize(QVGI32(args, 0), QVGI32(args, 1));
    GR_D3D_ResetDevice();
    Real(result, ok ? 1.0 : 0.0);
}
BUILTIN(F_DisplaySetColourDepth) {
    const bool ok = Display_SetColourDepth(QVGI32(args, 0));
    GR_D3D_ResetDevice();
    Real(result, ok ? 1.0 : 0.0);
}
BUILTIN(F_DisplaySetFrequency) {
    const bool ok = Display_SetFrequency(QVGI32(args, 0));
    GR_D3D_ResetDevice();
    Real(result, ok ? 1.0 : 0.0);
}
// Script arguments run width, height, frequency, colour depth; Display_SetMode takes them in that
// same order, with hz ahead of bits.
BUILTIN(F_DisplaySetAll) {
    const bool ok = Display_SetMode(QVGI32(args, 0), QVGI32(args, 1), QVGI32(args, 2), QVGI32(args, 3));
    GR_D3D_ResetDevice();
    Real(result, ok ? 1.0 : 0.0);
}
// Takes its arguments in the order of F_DisplaySetAll, but only asks about the mode and leaves the
// device alone.
BUILTIN(F_DisplayTestAll) {
    Real(result, Display_TestMode(QVGI32(args, 0), QVGI32(args, 1), QVGI32(args, 2), QVGI32(args, 3)) ? 1.0 : 0.0);
}
BUILTIN(F_DisplayReset) {
    // Only the low byte counts as the level: 260 becomes 4 and -1 becomes 255.
    Display_SetAntialias(QVGI32(args, 0) & 255);
    Display_SetVSync(QVGB(args, 1));
    // Unlike the mode setters, this does not call the device reset itself but leaves a countdown
    // of 1 in Run_Timing.
    Run_Timing.resizeCountdown = 1;
    Zero(result);
}
// Position on the screen, not in the window; window_mouse_get_x is the window counterpart. The
// zeros are there so that x has a value whatever the platform call does.
BUILTIN(F_DisplayMouseGetX) {
    (void)args;
    int32_t x = 0, y = 0;
    PlatformWindow_CursorScreenPosition(&x, &y);
    Real(result, x);
}
BUILTIN(F_DisplayMouseGetY) {
    (void)args;
    int32_t x = 0, y = 0;
    PlatformWindow_CursorScreenPosition(&x, &y);
    Real(result, y);
}
BUILTIN(F_DisplayMouseSet) {
    Display_SetCursorPos(QVGI32(args, 0), QVGI32(args, 1));
    Zero(result);
}
// Only stores the flag in the game state; nothing is drawn or cancelled here.
BUILTIN(F_DrawEnableDrawEvent) {
    Run_Game.automaticDrawing = QVGB(args, 0);
    Zero(result);
}
// Reads the batch's own state, so after a set with an unknown method this still reports the one in
// use.
BUILTIN(F_DisplayGetVertexBufferMethod) {
    (void)args;
    Real(result, GR_Batch.method);
}
BUILTIN(F_DisplayGetAlternateSync) {
    (void)args;
    Real(result, GR_Device.alternateSync ? 1.0 : 0.0);
}
BUILTIN(F_DisplaySetVertexBufferMethod) {
    // Pending vertices are flushed before the batch is set up anew. The flush also happens when
    // the requested method turns out to be out of range.
    GR_D3D_FlushBatch();
    const int32_t method = QVGI32(args, 0);
    // Both ends of the range are accepted; any other number leaves the batch as it was and raises
    // no error.
    if (method >= VB_METHOD_RING && method <= VB_METHOD_MEMORY) GR_D3D_InitBatch(method);
    Zero(result);
}
BUILTIN(F_DisplaySetAlternateSync) {
    // The flag is stored first and the countdown started after it, as in F_DisplayReset; the
    // getter reports the new value at once.
    GR_Device.alternateSync = QVGB(args, 0);
    Run_Timing.resizeCountdown = 1;
    Zero(result);
}
// Shared by many rows, setters and getters alike: the setters ignore their arguments, and the
// getters registered with it always answer 0.
BUILTIN(F_NoEffect) {
    (void)args;
    Zero(result);
}
// Stands behind window_get_visible, which therefore answers 1 whatever was passed to
// window_set_visible.
BUILTIN(F_AlwaysTrue) {
    (void)args;
    Real(result, 1.0);
}
BUILTIN(F_WindowSetFullScreen) {
    Window_SetFullScreen(QVGB(args, 0));
    Zero(result);
}
BUILTIN(F_WindowGetFullScreen) {
    (void)args;
    Real(result, Window_GetFullScreen() ? 1.0 : 0.0);
}
BUILTIN(F_WindowSetCaption) {
    Window_SetCaption(QVGS(args, 0));
    Zero(result);
}
BUILTIN(F_WindowGetCaption) {
    (void)args;
    RValue_SetString(&result, Window_GetCaption());
}
BUILTIN(F_WindowSetCursor) {
    Window_SetCursor(QVGI32(args, 0));
    Zero(result);
}
BUILTIN(F_WindowGetCursor) {
    (void)args;
    Real(result, Window_GetCursor());
}
BUILTIN(F_WindowSetColour) {
    Window_SetColour(static_cast<uint32_t>(QVGI32(args, 0)));
    Zero(result);
}
BUILTIN(F_WindowGetColour) {
    (void)args;
    // Drops the 0xFF in the top byte, so scripts get the bare colour: 0xFF0000FF is returned as
    // 255.
    Real(result, Window_GetColour() & 0xFFFFFFu);
}
BUILTIN(F_WindowSetMinWidth) {
    // Zero and negative sizes are all stored as -1. The value is stored before ApplyLimits runs
    // because that function reads it from GR_Window; the three setters below work alike.
    GR_Window.minWidth = QVGI32(args, 0) > 0 ? QVGI32(args, 0) : -1;
    ApplyLimits();
    Zero(result);
}
BUILTIN(F_WindowSetMaxWidth) {
    GR_Window.maxWidth = QVGI32(args, 0) > 0 ? QVGI32(args, 0) : -1;
    ApplyLimits();
    Zero(result);
}
BUILTIN(F_WindowSetMinHeight) {
    GR_Window.minHeight = QVGI32(args, 0) > 0 ? QVGI32(args, 0) : -1;
    ApplyLimits();
    Zero(result);
}
BUILTIN(F_WindowSetMaxHeight) {
    GR_Window.maxHeight = QVGI32(args, 0) > 0 ? QVGI32(args, 0) : -1;
    ApplyLimits();
    Zero(result);
}
BUILTIN(F_WindowSetPosition) {
    Window_SetPosition(QVGI32(args, 0), QVGI32(args, 1));
    Zero(result);
}
BUILTIN(F_WindowSetSize) {
    Window_SetSize(QVGI32(args, 0), QVGI32(args, 1));
    Zero(result);
}
// The last two arguments are a width and a height, not a second corner as in
// window_get_visible_rects.
BUILTIN(F_WindowSetRectangle) {
    Window_SetRectangle(QVGI32(args, 0), QVGI32(args, 1), QVGI32(args, 2), QVGI32(args, 3));
    Zero(result);
}
BUILTIN(F_WindowCenter) {
    (void)args;
    // Needs both a window and a known first adapter; otherwise the window stays where it is and
    // the result is still 0.
    if (GR_Window.window != nullptr && GR_AdapterCount > 0 && GR_Adapters != nullptr) {
        int32_t w = 0, h = 0;
        PlatformWindow_GetClientSize(GR_Window.window, &w, &h);
        const D3DAdapterInfo& a = GR_Adapters[0];
        // Centres on the first adapter, whichever monitor the window is on. With desktopX = 0, a
        // 1920 wide desktop and a 640 wide client area, x is (1920 - 640) / 2 = 640. A window
        // larger than the desktop gets a negative offset and overhangs on both sides.
        PlatformWindow_SetPosition(GR_Window.window, a.desktopX + (a.desktopWidth - w) / 2,
                                   a.desktopY + (a.desktopHeight - h) / 2);
    }
    Zero(result);
}
BUILTIN(F_WindowGetX) {
    (void)args;
    int32_t x = 0, y = 0;
    // Without a window the position reads as 0.
    if (GR_Window.window != nullptr) PlatformWindow_GetPosition(GR_Window.window, &x, &y);
    Real(result, x);
}
BUILTIN(F_WindowGetY) {
    (void)args;
    int32_t x = 0, y = 0;
    if (GR_Window.window != nullptr) PlatformWindow_GetPosition(GR_Window.window, &x, &y);
    Real(result, y);
}
BUILTIN(F_WindowGetWidth) {
    (void)args;
    Real(result, Window_GetWidth());
}
BUILTIN(F_WindowGetHeight) {
    (void)args;
    Real(result, Window_GetHeight());
}
BUILTIN(F_WindowGetVisibleRects) {
    // Room for 16 adapters at 8 values each; the same product is passed as the capacity, so change
    // both together.
    double values[8 * 16];
    const int32_t n =
        Window_GetVisibleRects(QVGI32(args, 0), QVGI32(args, 1), QVGI32(args, 2), QVGI32(args, 3), values, 8 * 16);
    // The fields are overwritten directly below, so whatever result held has to be released first.
    RValue_Release(&result);
    result.v64 = 0;
    result.flags = 0;
    result.kind = VALUE_ARRAY;
    // The array exists before any element is stored, so with n = 0 the script still receives an
    // array, just an empty one.
    result.pRefArray = RValueArray_New(&result);
    RValue value;
    // Stores from the highest index down to 0; each value keeps its own index, so the script sees
    // them in the order they were written to the buffer.
    for (int32_t i = n - 1; i >= 0; --i) {
        RValue_InitReal(&value, values[i]);
        Array_SetElement(&result, &value, i);
    }
}
// Window position as the input layer reports it, with no letterbox, view or room applied.
BUILTIN(F_WindowMouseGetX) {
    (void)args;
    Real(result, Window_RawMouseX());
}
BUILTIN(F_WindowMouseGetY) {
    (void)args;
    Real(result, Window_RawMouseY());
}
BUILTIN(F_WindowMouseSet) {
    Window_SetMousePos(QVGI32(args, 0), QVGI32(args, 1));
    Zero(result);
}
// Goes through the mapping of the one view given as argument, while window_views_mouse_get_x lets
// the position under the mouse choose the view.
BUILTIN(F_WindowViewMouseGetX) {
    Real(result, Window_ViewMouseX(QVGI32(args, 0)));
}
BUILTIN(F_WindowViewMouseGetY) {
    Real(result, Window_ViewMouseY(QVGI32(args, 0)));
}
// Device 0 is the main mouse; the result is a room position found through whichever view holds the
// point.
BUILTIN(F_WindowViewsMouseGetX) {
    (void)args;
    Real(result, Window_MouseX(0));
}
BUILTIN(F_WindowViewsMouseGetY) {
    (void)args;
    Real(result, Window_MouseY(0));
}
BUILTIN(F_DrawEnableSwfAA) {
    Window_SetSwfAntialias(QVGB(args, 0));
    Zero(result);
}
BUILTIN(F_DrawSetSwfAALevel) {
    // The payload as it is, without the getters' conversion.
    Window_SetSwfAntialiasLevel(static_cast<float>(args[0].val));
    Zero(result);
}
BUILTIN(F_DrawGetSwfAALevel) {
    (void)args;
    Real(result, Window_SwfAntialiasLevel());
}

#undef BUILTIN

// The number after each function is its argument count and must cover every args index the body
// reads, since the bodies do not check. Both spellings of colour share one function, so they
// cannot drift apart.
void RegisterWindowFunctions() {
    Builtin_Register("display_get_width", F_DisplayGetWidth, 0);
    Builtin_Register("display_get_height", F_DisplayGetHeight, 0);
    Builtin_Register("display_get_colordepth", F_DisplayGetColourDepth, 0);
    Builtin_Register("display_get_frequency", F_DisplayGetFrequency, 0);
    Builtin_Register("display_get_orientation", F_DisplayGetOrientation, 0);
    Builtin_Register("display_set_size", F_DisplaySetSize, 2, true);
    Builtin_Register("display_set_colordepth", F_DisplaySetColourDepth, 1, true);
    Builtin_Register("display_set_frequency", F_DisplaySetFrequency, 1, true);
    Builtin_Register("display_set_all", F_DisplaySetAll, 4, true);
    Builtin_Register("display_test_all", F_DisplayTestAll, 4, true);
    Builtin_Register("display_reset", F_DisplayReset, 2, true);
    Builtin_Register("display_mouse_get_x", F_DisplayMouseGetX, 0);
    Builtin_Register("display_mouse_get_y", F_DisplayMouseGetY, 0);
    Builtin_Register("display_mouse_set", F_DisplayMouseSet, 2);
    Builtin_Register("draw_enable_drawevent", F_DrawEnableDrawEvent, 1);
    Builtin_Register("display_get_windows_vertex_buffer_method", F_DisplayGetVertexBufferMethod, 0);
    Builtin_Register("display_get_windows_alternate_sync", F_DisplayGetAlternateSync, 0);
    Builtin_Register("display_set_windows_vertex_buffer_method", F_DisplaySetVertexBufferMethod, 1);
    Builtin_Register("display_set_windows_alternate_sync", F_DisplaySetAlternateSync, 1);
    // Rows with F_NoEffect keep the names callable and their argument counts fixed, though the
    // calls change nothing.
    Builtin_Register("window_set_visible", F_NoEffect, 1);
    Builtin_Register("window_get_visible", F_AlwaysTrue, 0);
    Builtin_Register("window_set_fullscreen", F_WindowSetFullScreen, 1);
    Builtin_Register("window_get_fullscreen", F_WindowGetFullScreen, 0);
    Builtin_Register("window_set_showborder", F_NoEffect, 1);
    Builtin_Register("window_get_showborder", F_NoEffect, 0);
    Builtin_Register("window_set_showicons", F_NoEffect, 1);
    Builtin_Register("window_get_showicons", F_NoEffect, 0);
    Builtin_Register("window_set_stayontop", F_NoEffect, 1);
    Builtin_Register("window_get_stayontop", F_NoEffect, 0);
    Builtin_Register("window_set_sizeable", F_NoEffect, 1);
    Builtin_Register("window_get_sizeable", F_NoEffect, 0);
    Builtin_Register("window_set_caption", F_WindowSetCaption, 1);
    Builtin_Register("window_get_caption", F_WindowGetCaption, 0);
    Builtin_Register("window_set_cursor", F_WindowSetCursor, 1);
    Builtin_Register("window_get_cursor", F_WindowGetCursor, 0);
    Builtin_Register("window_set_color", F_WindowSetColour, 1);
    Builtin_Register("window_set_colour", F_WindowSetColour, 1);
    Builtin_Register("window_get_color", F_WindowGetColour, 0);
    Builtin_Register("window_get_colour", F_WindowGetColour, 0);
    Builtin_Register("window_set_min_width", F_WindowSetMinWidth, 1);
    Builtin_Register("window_set_max_width", F_WindowSetMaxWidth, 1);
    Builtin_Register("window_set_min_height", F_WindowSetMinHeight, 1);
    Builtin_Register("window_set_max_height", F_WindowSetMaxHeight, 1);
    Builtin_Register("window_set_position", F_WindowSetPosition, 2);
    Builtin_Register("window_set_size", F_WindowSetSize, 2);
    Builtin_Register("window_set_rectangle", F_WindowSetRectangle, 4);
    Builtin_Register("window_center", F_WindowCenter, 0);
    Builtin_Register("window_default", F_NoEffect, 0);
    Builtin_Register("window_get_x", F_WindowGetX, 0);
    Builtin_Register("window_get_y", F_WindowGetY, 0);
    Builtin_Register("window_get_width", F_WindowGetWidth, 0);
    Builtin_Register("window_get_height", F_WindowGetHeight, 0);
    Builtin_Register("window_get_visible_rects", F_WindowGetVisibleRects, 4);
    Builtin_Register("window_mouse_get_x", F_WindowMouseGetX, 0);
    Builtin_Register("window_mouse_get_y", F_WindowMouseGetY, 0);
    Builtin_Register("window_mouse_set", F_WindowMouseSet, 2);
    Builtin_Register("window_view_mouse_get_x", F_WindowViewMouseGetX, 1);
    Builtin_Register("window_view_mouse_get_y", F_WindowViewMouseGetY, 1);
    Builtin_Register("window_view_mouse_set", F_NoEffect, 3);
    Builtin_Register("window_views_mouse_get_x", F_WindowViewsMouseGetX, 0);
    Builtin_Register("window_views_mouse_get_y", F_WindowViewsMouseGetY, 0);
    Builtin_Register("window_views_mouse_set", F_NoEffect, 2);
}

// The sprite rows of the family, by name, in their order.
const char* const kSpriteDrawRows[] = {
    "draw_sprite",
    "draw_sprite_ext",
    "draw_sprite_pos",
    "draw_sprite_stretched",
    "draw_sprite_stretched_ext",
    "draw_sprite_part",
    "draw_sprite_part_ext",
    "draw_sprite_general",
    "draw_sprite_tiled",
    "draw_sprite_tiled_ext",
    "draw_self",
};

// A hook left null simply contributes no rows.
void Call(void (*f)()) {
    if (f != nullptr) f();
}

}  // namespace

// Replaces the whole set, so a field left null in hooks removes an earlier hook. The returned copy
// lets a caller put the former set back. Hooks have to be installed before
// Graphics_RegisterFunctions runs, as nothing is registered from here.
GraphicsFamilyHooks Graphics_SetFamilyHooks(const GraphicsFamilyHooks& hooks) {
    GraphicsFamilyHooks previous = g_family;
    g_family = hooks;
    return previous;
}

// The sequence of calls is the layout of the family; moving one shifts the place of its rows among
// the others.
void Graphics_RegisterFunctions() {
    RegisterWindowFunctions();
    Draw_RegisterPrimitiveFunctions();
    GR_RegisterBlendStateFunctions();
    if (g_family.registerSpriteDrawFunction != nullptr) {
        // One call per name, in array order. The hook's answer is not looked at, so a name it does
        // not know is passed over and the loop goes on.
        for (const char* name : kSpriteDrawRows)
            g_family.registerSpriteDrawFunction(name);
    }
    Call(g_family.registerBackgroundDrawFunctions);
    Call(g_family.registerTextureFunctions);
    Call(g_family.registerShaderFunctions);
    Call(g_family.registerSurfaceFunctions);
    Call(g_family.registerTextFunctions);
    Call(g_family.registerSkeletonFunctions);
    // These three belong to the window code but are registered here rather than in
    // RegisterWindowFunctions, which keeps them at the end of the family.
    Builtin_Register("draw_enable_swf_aa", F_DrawEnableSwfAA, 1, true);
    Builtin_Register("draw_set_swf_aa_level", F_DrawSetSwfAALevel, 1, true);
    Builtin_Register("draw_get_swf_aa_level", F_DrawGetSwfAALevel, 0, true);
}
