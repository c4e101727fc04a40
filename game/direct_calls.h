// The drawing, caption and colour calls that the event routines make
// directly rather than through the routines' function table. They go to the
// graphics and resource layers' own entries; the table exists so that a
// test can watch the calls in order.
#pragma once

#include <cstdint>

class CInstance;

namespace game {

struct DirectCalls {
    void (*windowSetCaption)(const char* text);
    int32_t (*makeColourRGB)(int32_t red, int32_t green, int32_t blue);
    void (*drawSetFont)(int32_t font);
    // 0 left, 1 centre, 2 right.
    void (*drawSetHAlign)(int32_t align);
    void (*drawSetColour)(uint32_t colour);
    void (*drawSpriteExt)(CInstance* self, int32_t sprite, int32_t subimage, float x, float y, float xscale,
                          float yscale, float angle, uint32_t colour, float alpha);
};

// The entries of the graphics and resource layers.
DirectCalls DirectCalls_Default();
// Installs a table and answers the one it replaces.
DirectCalls DirectCalls_Set(const DirectCalls& calls);

void WindowSetCaption(const char* text);
// A colour as the drawing calls take it: red in the low byte.
uint32_t MakeColourRGB(int32_t red, int32_t green, int32_t blue);
void DrawSetFont(int32_t font);
void DrawSetHAlign(int32_t align);
void DrawSetColour(uint32_t colour);
void DrawSpriteExt(CInstance* self, int32_t sprite, int32_t subimage, float x, float y, float xscale, float yscale,
                   float angle, uint32_t colour, float alpha);

}  // namespace game
