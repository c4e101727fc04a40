// The draw_sprite builtins. The graphics family registers them at their
// places among its own names, from this table in this order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "script/builtin_registry.h"

class CSprite;

struct SpriteBuiltinEntry {
    const char* name;
    TRoutine routine;
    int32_t argCount;
};

extern const SpriteBuiltinEntry Sprite_DrawFunctions[];
extern const size_t Sprite_DrawFunctionCount;
// Registers one entry of the table by name; false when the table has no such name.
bool Sprite_RegisterDrawFunction(const char* name);

// The sprite and frame of a draw builtin's first two arguments; false (after
// reporting a missing sprite) when there is nothing to draw.
bool Sprite_CheckDrawArgs(CInstance* self, RValue* args, CSprite** sprite, int32_t* frame);
void Sprite_DrawSelf(CInstance* instance);
// The room draw pass's drawing of an instance without a draw event: its
// sprite, plainly when nothing is transformed; nothing when it has none.
void Sprite_DrawInstance(CInstance* instance);
// The cursor sprite at a window point; false when the sprite does not exist.
bool Sprite_DrawCursor(int32_t sprite, int32_t frame, float x, float y);
void DirectCall_DrawSpriteExt(CInstance* self, int32_t sprite, int32_t frame, float x, float y, float xscale,
                              float yscale, float angle, uint32_t colour, float alpha);
// The instance whose own drawing is under way (skeleton drawing reads it).
CInstance* Sprite_InstanceBeingDrawn();
