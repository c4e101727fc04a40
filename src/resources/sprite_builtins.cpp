/*
 * Implements the script functions that draw sprites, and the engine's own drawing of instances and
 * the cursor. A script routine unpacks its arguments, usually through Sprite_CheckDrawArgs, which
 * settles the sprite and frame, and then hands over to a drawing method of CSprite. The forms
 * without colour and alpha arguments fill in white and the current draw alpha where the method
 * asks for them. Drawing an instance as itself also records it in a shared pointer for the length
 * of the call, so that code further down can find out whose drawing it serves. The table of
 * routines is what registration by name searches.
 */
#include "resources/sprite_builtins.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "resources/sprite.h"
#include "resources/sprite_graphics.h"
#include "resources/sprite_table.h"
#include "runner/error_report.h"
#include "runner/instance.h"
#include "runner/room.h"
#include "script/value_getters.h"

namespace {

constexpr const char* kMissingSprite = "Trying to draw non-existing sprite.";
constexpr uint32_t kWhite = 0xFFFFFF;

// Set by Sprite_DrawSelf and Sprite_DrawInstance just before they draw and put back to null right
// after. Drawing from the other routines leaves it untouched.
CInstance* g_beingDrawn = nullptr;

// Vector and skeleton sprites cannot be drawn in part or by corners.
bool KindRefused(const CSprite* sprite, const char* builtin) {
    // Stays null for a kind that can be drawn this way, which is also the answer. Otherwise it
    // completes the message, for example "draw_sprite_part: not supported for vector sprites".
    const char* what = nullptr;
    if (sprite->m_kind == SPRITE_KIND_VECTOR) what = "vector sprites";
    if (sprite->m_kind == SPRITE_KIND_SKELETON) what = "skeleton based sprites";
    if (what == nullptr) return false;
    // The buffer is fixed in size; snprintf cuts a longer text instead of running past the end.
    char text[128];
    snprintf(text, sizeof(text), "%s: not supported for %s", builtin, what);
    Runner_ReportError(text, false);
    return true;
}

uint32_t Colour(RValue* args, int index) {
    return static_cast<uint32_t>(QVGI32(args, index));
}

void F_DrawSprite(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    CSprite* sprite;
    int32_t frame;
    // On false the sprite pointer has not been set, so the routine must leave without touching it.
    if (!Sprite_CheckDrawArgs(self, args, &sprite, &frame)) return;
    sprite->Draw(frame, QVGF(args, 2), QVGF(args, 3));
}

void F_DrawSpriteExt(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    CSprite* sprite;
    int32_t frame;
    if (!Sprite_CheckDrawArgs(self, args, &sprite, &frame)) return;
    sprite->DrawExt(frame, QVGF(args, 2), QVGF(args, 3), QVGF(args, 4), QVGF(args, 5), QVGF(args, 6), Colour(args, 7),
                    QVGF(args, 8));
}

void F_DrawSpritePos(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // This routine looks the sprite up itself instead of using Sprite_CheckDrawArgs, so a negative
    // frame is not replaced by the instance's image index but passed on as given.
    CSprite* sprite = Sprite_Get(QVGI32(args, 0));
    if (sprite == nullptr) {
        Runner_ReportError(kMissingSprite, false);
        return;
    }
    if (KindRefused(sprite, "draw_sprite_pos")) return;
    // Arguments 2 to 9 are the four corners as x, y pairs. There is no colour argument, so the
    // corners are drawn in white, and argument 10 is the alpha.
    sprite->DrawPos(QVGI32(args, 1), QVGF(args, 2), QVGF(args, 3), QVGF(args, 4), QVGF(args, 5), QVGF(args, 6),
                    QVGF(args, 7), QVGF(args, 8), QVGF(args, 9), 0xFFFFFFFFu, QVGF(args, 10));
}

void F_DrawSpriteStretched(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    CSprite* sprite;
    int32_t frame;
    if (!Sprite_CheckDrawArgs(self, args, &sprite, &frame)) return;
    sprite->DrawStretched(frame, QVGF(args, 2), QVGF(args, 3), QVGF(args, 4), QVGF(args, 5), kWhite,
                          SpriteGraphics()->DrawAlpha());
}

void F_DrawSpriteStretchedExt(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    CSprite* sprite;
    int32_t frame;
    if (!Sprite_CheckDrawArgs(self, args, &sprite, &frame)) return;
    sprite->DrawStretched(frame, QVGF(args, 2), QVGF(args, 3), QVGF(args, 4), QVGF(args, 5), Colour(args, 6),
                          QVGF(args, 7));
}

void F_DrawSpritePart(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    CSprite* sprite;
    int32_t frame;
    // The order of the two tests matters: KindRefused reads the sprite, which is set only once
    // Sprite_CheckDrawArgs has succeeded.
    if (!Sprite_CheckDrawArgs(self, args, &sprite, &frame) || KindRefused(sprite, "draw_sprite_part")) return;
    sprite->DrawPart(frame, QVGF(args, 2), QVGF(args, 3), QVGF(args, 4), QVGF(args, 5), QVGF(args, 6), QVGF(args, 7),
                     1.0f, 1.0f, kWhite, SpriteGraphics()->DrawAlpha());
}

void F_DrawSpritePartExt(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    CSprite* sprite;
    int32_t frame;
    if (!Sprite_CheckDrawArgs(self, args, &sprite, &frame) || KindRefused(sprite, "draw_sprite_part_ext")) return;
    sprite->DrawPart(frame, QVGF(args, 2), QVGF(args, 3), QVGF(args, 4), QVGF(args, 5), QVGF(args, 6), QVGF(args, 7),
                     QVGF(args, 8), QVGF(args, 9), Colour(args, 10), QVGF(args, 11));
}

void F_DrawSpriteGeneral(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    CSprite* sprite;
    int32_t frame;
    if (!Sprite_CheckDrawArgs(self, args, &sprite, &frame) || KindRefused(sprite, "draw_sprite_general")) return;
    // Arguments 2 to 5 give the part of the frame, 6 and 7 the position, 8 and 9 the scales and 10
    // the angle. Four colours follow, one per corner, and then the alpha.
    sprite->DrawGeneral(frame, QVGF(args, 2), QVGF(args, 3), QVGF(args, 4), QVGF(args, 5), QVGF(args, 6), QVGF(args, 7),
                        QVGF(args, 8), QVGF(args, 9), QVGF(args, 10), Colour(args, 11), Colour(args, 12),
                        Colour(args, 13), Colour(args, 14), QVGF(args, 15));
}

void DrawTiled(CSprite* sprite, int32_t frame, float x, float y, float xscale, float yscale, uint32_t colour,
               float alpha) {
    // Tiling covers the current room from its top left corner, repeating in both directions.
    // Without a room the area is 0 by 0.
    const CRoom* room = Room_Current();
    const float width = room != nullptr ? static_cast<float>(room->m_width) : 0.0f;
    const float height = room != nullptr ? static_cast<float>(room->m_height) : 0.0f;
    sprite->DrawTiled(frame, x, y, xscale, yscale, 1, 1, 0.0f, 0.0f, width, height, colour, alpha);
}

void F_DrawSpriteTiled(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    CSprite* sprite;
    int32_t frame;
    if (!Sprite_CheckDrawArgs(self, args, &sprite, &frame)) return;
    DrawTiled(sprite, frame, QVGF(args, 2), QVGF(args, 3), 1.0f, 1.0f, kWhite, SpriteGraphics()->DrawAlpha());
}

void F_DrawSpriteTiledExt(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    CSprite* sprite;
    int32_t frame;
    if (!Sprite_CheckDrawArgs(self, args, &sprite, &frame)) return;
    DrawTiled(sprite, frame, QVGF(args, 2), QVGF(args, 3), QVGF(args, 4), QVGF(args, 5), Colour(args, 6),
              QVGF(args, 7));
}

void F_DrawSelf(RValue&, CInstance* self, CInstance*, int, RValue*) {
    // A call without an instance draws nothing and reports nothing.
    if (self != nullptr) Sprite_DrawSelf(self);
}

}  // namespace

// Each count is one more than the highest argument index its routine reads: draw_sprite_general
// reads up to args[15] and is listed with 16. A routine that starts reading another argument needs
// its count raised as well.
const SpriteBuiltinEntry Sprite_DrawFunctions[] = {
    {"draw_sprite", F_DrawSprite, 4},
    {"draw_sprite_ext", F_DrawSpriteExt, 9},
    {"draw_sprite_pos", F_DrawSpritePos, 11},
    {"draw_sprite_stretched", F_DrawSpriteStretched, 6},
    {"draw_sprite_stretched_ext", F_DrawSpriteStretchedExt, 8},
    {"draw_sprite_part", F_DrawSpritePart, 8},
    {"draw_sprite_part_ext", F_DrawSpritePartExt, 12},
    {"draw_sprite_general", F_DrawSpriteGeneral, 16},
    {"draw_sprite_tiled", F_DrawSpriteTiled, 4},
    {"draw_sprite_tiled_ext", F_DrawSpriteTiledExt, 8},
    {"draw_self", F_DrawSelf, 0},
};
// Taken from the array itself, so adding or removing an entry needs no change here.
const size_t Sprite_DrawFunctionCount = sizeof(Sprite_DrawFunctions) / sizeof(Sprite_DrawFunctions[0]);

bool Sprite_RegisterDrawFunction(const char* name) {
    for (size_t i = 0; i < Sprite_DrawFunctionCount; ++i) {
        const SpriteBuiltinEntry& entry = Sprite_DrawFunctions[i];
        // The comparison is exact, so capitals matter.
        if (strcmp(entry.name, name) != 0) continue;
        Builtin_Register(entry.name, entry.routine, entry.argCount);
        return true;
    }
    return false;
}

bool Sprite_CheckDrawArgs(CInstance* self, RValue* args, CSprite** sprite, int32_t* frame) {
    *frame = QVGI32(args, 1);
    // A negative frame stands for the instance's current one: with an image index of 2.7, frame -1
    // becomes 2. Without an instance the negative number is kept. The frame is written even when
    // the sprite proves to be missing and the answer is false.
    if (*frame < 0 && self != nullptr) *frame = static_cast<int32_t>(std::floor(self->m_imageIndex));
    const int32_t index = QVGI32(args, 0);
    if (!Sprite_Exists(index)) {
        Runner_ReportError(kMissingSprite, false);
        return false;
    }
    *sprite = Sprite_Get(index);
    return true;
}

void Sprite_DrawSelf(CInstance* instance) {
    // A missing sprite is reported here, because a script asked for the drawing.
    // Sprite_DrawInstance passes over the same case in silence.
    CSprite* sprite = Sprite_Get(instance->m_spriteIndex);
    if (sprite == nullptr) {
        Runner_ReportError(kMissingSprite, false);
        return;
    }
    g_beingDrawn = instance;
    sprite->DrawExt(static_cast<int32_t>(std::floor(instance->m_imageIndex)), instance->m_x, instance->m_y,
                    instance->m_imageXScale, instance->m_imageYScale, instance->m_imageAngle, instance->m_imageBlend,
                    instance->m_imageAlpha);
    g_beingDrawn = nullptr;
}

void Sprite_DrawInstance(CInstance* instance) {
    CSprite* sprite = Sprite_Get(instance->m_spriteIndex);
    // Having no sprite is an ordinary state for an instance in the draw pass, so it is not an
    // error.
    if (sprite == nullptr) return;
    g_beingDrawn = instance;
    // The comparisons are exact: the plain call is taken only for values that leave the sprite
    // unchanged, and a scale of 1.001 already goes through DrawExt.
    if (instance->m_imageXScale == 1.0f && instance->m_imageYScale == 1.0f && instance->m_imageAngle == 0.0f &&
        instance->m_imageBlend == 0xFFFFFFu && instance->m_imageAlpha == 1.0f)
        sprite->Draw(static_cast<int32_t>(std::floor(instance->m_imageIndex)), instance->m_x, instance->m_y);
    else
        sprite->DrawExt(static_cast<int32_t>(instance->m_imageIndex), instance->m_x, instance->m_y,
                        instance->m_imageXScale, instance->m_imageYScale, instance->m_imageAngle,
                        instance->m_imageBlend, instance->m_imageAlpha);
    g_beingDrawn = nullptr;
}

bool Sprite_DrawCursor(int32_t sprite, int32_t frame, float x, float y) {
    CSprite* s = Sprite_Get(sprite);
    // Reports no error; the caller learns of the missing sprite from the result.
    if (s == nullptr) return false;
    s->DrawExt(frame, x, y, 1.0f, 1.0f, 0.0f, 0xFFFFFFu, 1.0f);
    return true;
}

void DirectCall_DrawSpriteExt(CInstance* self, int32_t sprite, int32_t frame, float x, float y, float xscale,
                              float yscale, float angle, uint32_t colour, float alpha) {
    // Follows the rule of Sprite_CheckDrawArgs that a negative frame means the instance's own, but
    // works on plain values instead of script arguments. A missing sprite is skipped without a
    // report.
    if (frame < 0 && self != nullptr) frame = static_cast<int32_t>(self->m_imageIndex);
    CSprite* s = Sprite_Get(sprite);
    if (s != nullptr) s->DrawExt(frame, x, y, xscale, yscale, angle, colour, alpha);
}

CInstance* Sprite_InstanceBeingDrawn() {
    return g_beingDrawn;
}
