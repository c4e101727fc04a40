/*
 * Passes each direct call on through one shared table of function pointers, which starts out with
 * the layers' own entries. Replacing the table redirects all later calls, whichever event routine
 * makes them.
 */
#include "direct_calls.h"

#include "graphics/primitives.h"
#include "graphics/window_builtins.h"
#include "resources/sprite_builtins.h"
#include "resources/text.h"

namespace game {

namespace {

DirectCalls g_calls = DirectCalls_Default();

}  // namespace

// The local table starts uninitialised, so every pointer must be assigned here; a new field left
// out would hold garbage.
DirectCalls DirectCalls_Default() {
    DirectCalls calls;
    calls.windowSetCaption = DirectCall_WindowSetCaption;
    calls.makeColourRGB = DirectCall_MakeColourRGB;
    calls.drawSetFont = DirectCall_DrawSetFont;
    calls.drawSetHAlign = DirectCall_DrawSetHAlign;
    calls.drawSetColour = Draw_SetColour;
    calls.drawSpriteExt = DirectCall_DrawSpriteExt;
    return calls;
}

// Keep the answer and install it again afterwards to undo a replacement. Entries aren't checked
// for null.
DirectCalls DirectCalls_Set(const DirectCalls& calls) {
    DirectCalls previous = g_calls;
    g_calls = calls;
    return previous;
}

void WindowSetCaption(const char* text) {
    g_calls.windowSetCaption(text);
}

uint32_t MakeColourRGB(int32_t red, int32_t green, int32_t blue) {
    return static_cast<uint32_t>(g_calls.makeColourRGB(red, green, blue));
}

void DrawSetFont(int32_t font) {
    g_calls.drawSetFont(font);
}

void DrawSetHAlign(int32_t align) {
    g_calls.drawSetHAlign(align);
}

void DrawSetColour(uint32_t colour) {
    g_calls.drawSetColour(colour);
}

void DrawSpriteExt(CInstance* self, int32_t sprite, int32_t subimage, float x, float y, float xscale, float yscale,
                   float angle, uint32_t colour, float alpha) {
    g_calls.drawSpriteExt(self, sprite, subimage, x, y, xscale, yscale, angle, colour, alpha);
}

}  // namespace game
