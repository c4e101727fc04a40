// The drawing, caption and colour calls that the event routines make
// directly rather than through the routines' function table. Each goes to
// the builtin of the same purpose by name while the graphics layer offers
// no direct entry of its own; a name no family has registered yet does
// nothing.
#pragma once

#include <cstdint>

class CInstance;

namespace game {

void WindowSetCaption(const char* text);
// A colour as the drawing calls take it: red in the low byte.
constexpr uint32_t MakeColourRGB(int red, int green, int blue) {
    return static_cast<uint32_t>(red & 0xFF) | static_cast<uint32_t>(green & 0xFF) << 8 |
           static_cast<uint32_t>(blue & 0xFF) << 16;
}
void DrawSetFont(int32_t font);
// 0 left, 1 centre, 2 right.
void DrawSetHAlign(int32_t align);
void DrawSetColour(uint32_t colour);
void DrawSpriteExt(CInstance* self, int32_t sprite, int32_t subimage, float x, float y, float xscale, float yscale,
                   float angle, uint32_t colour, float alpha);

}  // namespace game
