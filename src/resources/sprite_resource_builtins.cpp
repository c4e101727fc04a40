// The sprite_* rows of the resource family, the prefetch builtins and the
// asset lookups by name. Argument counts of the creation rows depend on the
// data image's format version.
#include "resources/sprite_resource_builtins.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "builtins/builtin_table.h"
#include "core/console.h"
#include "graphics/bitmap.h"
#include "graphics/png_write.h"
#include "graphics/readback.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "graphics/tpage_draw.h"
#include "resources/background.h"
#include "resources/background_builtins.h"
#include "resources/resource_load.h"
#include "resources/sprite.h"
#include "resources/sprite_add.h"
#include "resources/sprite_table.h"
#include "resources/sprite_vector.h"
#include "runner/game_data.h"
#include "runner/instance.h"
#include "script/runner_hooks.h"
#include "script/script.h"
#include "script/value_getters.h"

namespace {

void Report(const char* text) {
    Builtin_ReportError(text);
}

// Counts skeletons as vector sprites as well, so the messages that speak of vector sprites also
// appear for skeletons.
bool VectorKind(const CSprite* s) {
    return s->m_kind == SPRITE_KIND_VECTOR || s->m_kind == SPRITE_KIND_SKELETON;
}

// ---- Queries ----

BUILTIN_ROUTINE(F_SpriteExists) {
    RValue_SetReal(&result, Sprite_Exists(QVGI32(args, 0)) ? 1.0 : 0.0);
}

BUILTIN_ROUTINE(F_SpriteGetName) {
    RValue_SetString(&result, Sprite_GetName(QVGI32(args, 0)));
}

// The field is a template argument, so each use yields a plain function with the signature of a
// builtin. A missing sprite gives -1, which for an origin or a box edge can also be a real value.
template <int32_t CSprite::*Field>
void IntQuery(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const CSprite* s = Sprite_Exists(QVGI32(args, 0)) ? Sprite_Get(QVGI32(args, 0)) : nullptr;
    RValue_SetReal(&result, s != nullptr ? static_cast<double>(s->*Field) : -1.0);
}

// Has three results: 1 or 0 for the flag, and -1 for a missing sprite.
template <bool CSprite::*Field>
void FlagQuery(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const CSprite* s = Sprite_Exists(QVGI32(args, 0)) ? Sprite_Get(QVGI32(args, 0)) : nullptr;
    RValue_SetReal(&result, s != nullptr ? (s->*Field ? 1.0 : 0.0) : -1.0);
}

// Turns an argument into a sprite, or null when no sprite has that index. The builtins below test
// this one result and need no check of the index themselves.
CSprite* Existing(RValue* args, int index) {
    const int32_t i = QVGI32(args, index);
    return Sprite_Exists(i) ? Sprite_Get(i) : nullptr;
}

// ---- Changes ----

BUILTIN_ROUTINE(F_SpriteCollisionMask) {
    CSprite* s = Existing(args, 0);
    if (s == nullptr) return;
    if (VectorKind(s)) {
        Report("sprite_collision_mask: not supported for vector sprites");
        return;
    }
    // Asking for a collision mask makes the sprite precise, whatever it was before.
    s->m_precise = true;
    s->CreateCollisionMask(QVGI32(args, 1) > 0, QVGI32(args, 2),
                           InstanceBBox{QVGI32(args, 3), QVGI32(args, 4), QVGI32(args, 5), QVGI32(args, 6)},
                           QVGI32(args, 7), static_cast<uint32_t>(QVGI32(args, 8)));
    // Instances may hold bounds worked out from the old shape, so they are told after the change
    // is complete. The setters for offset, box and precision below end in the same way.
    Instance_InvalidateBoundsForSprite(QVGI32(args, 0));
}

// Reads no arguments, which is why it is registered directly and not through Builtin_Args.
BUILTIN_ROUTINE(F_ZeroStub) {
    RValue_SetReal(&result, 0.0);
}

BUILTIN_ROUTINE(F_SpriteSetOffset) {
    CSprite* s = Existing(args, 0);
    if (s == nullptr) return;
    s->m_xOrigin = QVGI32(args, 1);
    s->m_yOrigin = QVGI32(args, 2);
    // Only the radius follows the origin; the box stays.
    const int32_t mode = s->m_bboxMode;
    // Mode 2 is in force only for the call below. The sprite's own mode is put back at once, so
    // that sprite_get_bbox_mode still reports it.
    s->m_bboxMode = 2;
    s->ComputeBoundingBox();
    s->m_bboxMode = mode;
    Instance_InvalidateBoundsForSprite(QVGI32(args, 0));
}

BUILTIN_ROUTINE(F_SpriteSetBBoxMode) {
    CSprite* s = Existing(args, 0);
    if (s == nullptr) return;
    s->SetBoundingBoxMode(QVGI32(args, 1));
    Instance_InvalidateBoundsForSprite(QVGI32(args, 0));
}

BUILTIN_ROUTINE(F_SpriteSetBBox) {
    CSprite* s = Existing(args, 0);
    if (s == nullptr) return;
    s->SetBoundingBox(QVGI32(args, 1), QVGI32(args, 2), QVGI32(args, 3), QVGI32(args, 4));
    Instance_InvalidateBoundsForSprite(QVGI32(args, 0));
}

BUILTIN_ROUTINE(F_SpriteSetPrecise) {
    CSprite* s = Existing(args, 0);
    if (s == nullptr) return;
    // Zero and negative numbers both mean off.
    const bool precise = QVGI32(args, 1) > 0;
    // A skeleton has no mask runs, and a vector sprite may come without them. The null test stands
    // before maskRuns is read. Only turning precision on is refused for these; turning it off goes
    // through.
    const bool noMasks =
        s->m_kind == SPRITE_KIND_SKELETON ||
        (s->m_kind == SPRITE_KIND_VECTOR && (s->VectorData() == nullptr || s->VectorData()->maskRuns.empty()));
    if (precise && VectorKind(s) && noMasks) {
        Report("sprite_set_precise: can't set precise collision on vector sprite with no collision masks generated");
        return;
    }
    s->SetPrecise(precise);
    Instance_InvalidateBoundsForSprite(QVGI32(args, 0));
}

BUILTIN_ROUTINE(F_SpriteSetAlphaFromSprite) {
    CSprite* target = Existing(args, 0);
    const CSprite* source = Existing(args, 1);
    // A missing sprite on either side ends the call without a message, while a sprite of the wrong
    // kind is reported to the script.
    if (target == nullptr || source == nullptr) return;
    if (VectorKind(target)) {
        Report("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector sprite");
        return;
    }
    if (VectorKind(source)) {
        Report(
            "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive transparency from is a "
            "vector sprite");
        return;
    }
    // No instance bounds are made invalid here, because this change leaves the sprite's box and
    // masks alone.
    target->SetAlphaFromSprite(source);
}

// ---- Creation ----

BUILTIN_ROUTINE(F_SpriteAdd) {
    int32_t index;
    // The long form has four flags, with the origin in arguments 6 and 7. The short form has two
    // flags and the origin in 4 and 5, and passes false for the two flags it lacks.
    if (argc >= 8)
        index = Sprite_Add(QVGS(args, 0), QVGI32(args, 1), QVGB(args, 2), QVGB(args, 3), QVGB(args, 4), QVGB(args, 5),
                           QVGI32(args, 6), QVGI32(args, 7));
    else
        index = Sprite_Add(QVGS(args, 0), QVGI32(args, 1), false, QVGB(args, 2), QVGB(args, 3), false, QVGI32(args, 4),
                           QVGI32(args, 5));
    RValue_SetReal(&result, index);
}

BUILTIN_ROUTINE(F_SpriteReplace) {
    const int32_t index = QVGI32(args, 0);
    if (!Sprite_Exists(index)) {
        // Three results can be told apart: -1 when there is no such sprite, 0 when the replacement
        // could not be loaded, 1 when it was.
        RValue_SetReal(&result, -1.0);
        return;
    }
    bool loaded;
    // The short form passes true for the two flags that it lacks, where sprite_add passes false
    // for its own.
    if (argc >= 9)
        loaded = Sprite_Replace(index, QVGS(args, 1), QVGI32(args, 2), QVGB(args, 3), QVGB(args, 4), QVGB(args, 5),
                                QVGB(args, 6), QVGI32(args, 7), QVGI32(args, 8));
    else
        loaded = Sprite_Replace(index, QVGS(args, 1), QVGI32(args, 2), true, QVGB(args, 3), QVGB(args, 4), true,
                                QVGI32(args, 5), QVGI32(args, 6));
    RValue_SetReal(&result, loaded ? 1.0 : 0.0);
}

BUILTIN_ROUTINE(F_SpriteAddAlpha) {
    RValue_SetReal(&result, Sprite_AddAlpha(QVGS(args, 0), QVGI32(args, 1), QVGB(args, 2), QVGB(args, 3),
                                            QVGI32(args, 4), QVGI32(args, 5)));
}

BUILTIN_ROUTINE(F_SpriteReplaceAlpha) {
    const int32_t index = QVGI32(args, 0);
    if (Sprite_Exists(index))
        Sprite_ReplaceAlpha(index, QVGS(args, 1), QVGI32(args, 2), QVGB(args, 3), QVGB(args, 4), QVGI32(args, 5),
                            QVGI32(args, 6));
    RValue_SetReal(&result, -1.0);
}

BUILTIN_ROUTINE(F_SpriteCreateFromScreen) {
    // The slot is taken and its index returned before the grab. If the grab fails, the script
    // still holds the index of a sprite that exists but has no frames.
    const int32_t index = Sprite_AddEmpty();
    RValue_SetReal(&result, index);
    TBitmap* image = GR_Screen_GrabToBitmap(QVGI32(args, 0), QVGI32(args, 1), QVGI32(args, 2), QVGI32(args, 3));
    if (image == nullptr) return;
    CSprite* s = Sprite_Get(index);
    // The long form sets precision, background removal, smoothing and preloading one by one and
    // does not use the image's alpha. The short form is always precise and preloaded, and uses the
    // alpha just when the background is not to be removed.
    if (argc >= 10) {
        s->CreateFromBitmap(image, QVGB(args, 4), QVGB(args, 5), QVGB(args, 6), QVGB(args, 7), QVGI32(args, 8),
                            QVGI32(args, 9), false);
    } else {
        const bool removeBackground = QVGB(args, 4);
        s->CreateFromBitmap(image, true, removeBackground, QVGB(args, 5), true, QVGI32(args, 6), QVGI32(args, 7),
                            !removeBackground);
    }
    delete image;
    Sprite_Relabel(index);
}

BUILTIN_ROUTINE(F_SpriteCreateFromSurface) {
    const int32_t index = Sprite_AddEmpty();
    RValue_SetReal(&result, index);
    TBitmap* image =
        Surface_GrabToBitmap(QVGI32(args, 0), QVGI32(args, 1), QVGI32(args, 2), QVGI32(args, 3), QVGI32(args, 4));
    if (image == nullptr) return;
    CSprite* s = Sprite_Get(index);
    // The arguments stand one place later than in the screen version, as the surface comes first.
    // Here the long form does use the alpha, and the short form does not ask for preloading.
    if (argc >= 11) {
        s->CreateFromBitmap(image, QVGB(args, 5), QVGB(args, 6), QVGB(args, 7), QVGB(args, 8), QVGI32(args, 9),
                            QVGI32(args, 10), true);
    } else {
        const bool removeBackground = QVGB(args, 5);
        s->CreateFromBitmap(image, true, removeBackground, QVGB(args, 6), false, QVGI32(args, 7), QVGI32(args, 8),
                            !removeBackground);
    }
    delete image;
    Sprite_Relabel(index);
}

// The two appending builtins; `first` is the index of the grab's x.
void AddFrame(RValue* args, int argc, int first, const char* name, int32_t surface) {
    CSprite* s = Existing(args, 0);
    if (s == nullptr) return;
    char text[128];
    if (VectorKind(s)) {
        snprintf(text, sizeof(text), "%s: not supported with vector sprites", name);
        Report(text);
        return;
    }
    // Frames that are image entries have no bitmap of their own to build on. The script has to
    // work on a duplicate, and the message says so.
    if (s->FramesAreImageEntries()) {
        snprintf(text, sizeof(text), "%s() requires the destination sprite to have been duplicated", name);
        Report(text);
        return;
    }
    const int32_t x = QVGI32(args, first), y = QVGI32(args, first + 1);
    const int32_t w = QVGI32(args, first + 2), h = QVGI32(args, first + 3);
    // A surface number below -1 chooses the screen; sprite_add_from_screen passes -2 for this. The
    // number -1 itself is still handed to the surface grab.
    TBitmap* image = surface < -1 ? GR_Screen_GrabToBitmap(x, y, w, h) : Surface_GrabToBitmap(surface, x, y, w, h);
    if (image == nullptr) return;
    // The older form has no background and smoothing arguments: both off.
    const bool newer = argc >= first + 6;
    // The newer form has 7 arguments when the grab starts at argument 1 and 8 when it starts at 2,
    // the counts that are registered for format 800 and up. The && keeps arguments that were not
    // passed from being read.
    const bool removeBackground = newer && QVGB(args, first + 4);
    const bool smooth = newer && QVGB(args, first + 5);
    // The image's alpha is used whenever the background is not removed, so the older form always
    // uses it.
    s->AddFrameFromBitmap(image, removeBackground, smooth, !removeBackground);
    delete image;
}

BUILTIN_ROUTINE(F_SpriteAddFromScreen) {
    AddFrame(args, argc, 1, "sprite_add_from_screen", -2);
}

BUILTIN_ROUTINE(F_SpriteAddFromSurface) {
    AddFrame(args, argc, 2, "sprite_add_from_surface", QVGI32(args, 1));
}

// Keeps the name known to scripts, so that a call prints a line and gives -1.
BUILTIN_ROUTINE(F_Unsupported) {
    DebugConsole->Output("unsupported function\n");
    RValue_SetReal(&result, -1.0);
}

BUILTIN_ROUTINE(F_SpriteDelete) {
    const int32_t index = QVGI32(args, 0);
    // Failure is -1 and not 0, so a script that takes the result as a plain truth value has to
    // compare it with 1.
    RValue_SetReal(&result, Sprite_Delete(index) ? 1.0 : -1.0);
}

BUILTIN_ROUTINE(F_SpriteDuplicate) {
    const CSprite* s = Existing(args, 0);
    if (s == nullptr) {
        RValue_SetReal(&result, -1.0);
        return;
    }
    // For the two refused kinds only the error is reported, and the result is left as it came in.
    // The -1 above is just for a missing sprite.
    if (s->m_kind == SPRITE_KIND_VECTOR) {
        Report("sprite_duplicate: not supported for vector sprites");
        return;
    }
    if (s->m_kind == SPRITE_KIND_SKELETON) {
        Report("sprite_duplicate: not supported for skeleton based sprites");
        return;
    }
    RValue_SetReal(&result, Sprite_Duplicate(QVGI32(args, 0)));
}

// The kind checks of sprite_assign and sprite_merge, in their order.
bool KindsRefused(const char* name, const CSprite* target, const CSprite* source) {
    // Only the first match is reported, and both vector checks come before the skeleton checks. A
    // skeleton target with a vector source is therefore reported for its source.
    const char* what = nullptr;
    if (target->m_kind == SPRITE_KIND_VECTOR)
        what = "not supported for vector sprites - destination sprite is a vector sprite";
    else if (source->m_kind == SPRITE_KIND_VECTOR)
        what = "not supported for vector sprites - source sprite is a vector sprite";
    else if (target->m_kind == SPRITE_KIND_SKELETON)
        what = "not supported for skeleton based sprites - destination sprite is a skeleton sprite";
    else if (source->m_kind == SPRITE_KIND_SKELETON)
        what = "not supported for skeleton based sprites - source sprite is a skeleton sprite";
    if (what == nullptr) return false;
    char text[160];
    snprintf(text, sizeof(text), "%s: %s", name, what);
    Report(text);
    return true;
}

BUILTIN_ROUTINE(F_SpriteAssign) {
    CSprite* target = Existing(args, 0);
    const CSprite* source = Existing(args, 1);
    // This test comes first because KindsRefused reads both sprites without checking for null.
    if (target == nullptr || source == nullptr) {
        Report("Cannot assign to or from non-existing sprite");
        return;
    }
    if (KindsRefused("sprite_assign", target, source)) return;
    if (!Sprite_Assign(QVGI32(args, 0), QVGI32(args, 1))) Report("Error assigning a sprite.");
}

BUILTIN_ROUTINE(F_SpriteMerge) {
    CSprite* target = Existing(args, 0);
    const CSprite* source = Existing(args, 1);
    if (target == nullptr || source == nullptr) {
        Report("Cannot merge to or from non-existing sprite");
        return;
    }
    if (KindsRefused("sprite_merge", target, source)) return;
    target->Merge(source);
}

// Device words (0xAARRGGBB) to the PNG writer's byte order red, green, blue, alpha.
void WritePng(const char* name, std::vector<uint32_t>* pixels, int32_t width, int32_t height) {
    // Swaps in place, so the caller must pass a copy and not a sprite's own pixels. On a
    // little-endian machine 0xFF112233 lies in memory as 33 22 11 FF and becomes 11 22 33 FF.
    Readback_SwapRedBlue(pixels->data(), static_cast<int64_t>(pixels->size()));
    write_png_file(name, reinterpret_cast<const uint8_t*>(pixels->data()), width, height);
}

BUILTIN_ROUTINE(F_SpriteSave) {
    const CSprite* s = Existing(args, 0);
    const char* name = QVGS(args, 2);
    if (s == nullptr || name == nullptr) return;
    if (VectorKind(s)) {
        Report("sprite_save: not supported for vector sprites");
        return;
    }
    const SpriteBitmap* bitmap = s->GetFrameBitmap(QVGI32(args, 1));
    // The bitmap must have the sprite's size because the PNG is written with the sprite's width
    // and height. A frame number out of range gives a null bitmap and ends here too.
    if (bitmap == nullptr || bitmap->width != s->m_width || bitmap->height != s->m_height) {
        DebugConsole->Output("sprite_save() failed - no bitmap data available\n");
        return;
    }
    // Copies the pixels, since WritePng changes the ones it is given.
    std::vector<uint32_t> pixels(
        bitmap->pixels, bitmap->pixels + static_cast<size_t>(bitmap->width) * static_cast<size_t>(bitmap->height));
    WritePng(name, &pixels, s->m_width, s->m_height);
}

BUILTIN_ROUTINE(F_SpriteSaveStrip) {
    const CSprite* s = Existing(args, 0);
    const char* name = QVGS(args, 1);
    if (s == nullptr || name == nullptr) return;
    if (VectorKind(s)) {
        Report("sprite_save_strip: not supported for vector sprites");
        return;
    }
    if (s->m_frameCount <= 0 || s->m_width <= 0 || s->m_height <= 0) return;
    // Multiplied as size_t, so a large frame count cannot overflow the sum before it is compared
    // with INT32_MAX below.
    const size_t stripWidth = static_cast<size_t>(s->m_width) * static_cast<size_t>(s->m_frameCount);
    // All frames are checked before the strip is allocated, so one missing frame means no file at
    // all and not a strip with a hole.
    for (int32_t f = 0; f < s->m_frameCount; ++f) {
        const SpriteBitmap* b = s->GetFrameBitmap(f);
        if (b == nullptr || b->width != s->m_width || b->height != s->m_height) {
            DebugConsole->Output("sprite_save_strip() failed - Missing bitmap data\n");
            return;
        }
    }
    // The PNG writer takes the width as a 32-bit int, so a wider strip is dropped without a
    // message.
    if (stripWidth > INT32_MAX) return;
    std::vector<uint32_t> strip(stripWidth * static_cast<size_t>(s->m_height), 0xFF000000u);
    for (int32_t f = 0; f < s->m_frameCount; ++f) {
        const SpriteBitmap* b = s->GetFrameBitmap(f);
        for (int32_t y = 0; y < s->m_height; ++y) {
            // Copies one row of one frame to its place in the strip. With 4 frames of width 16 the
            // strip is 64 wide, and row 3 of frame 2 starts at 3 * 64 + 2 * 16 = 224.
            std::copy(b->pixels + static_cast<size_t>(y) * static_cast<size_t>(b->width),
                      b->pixels + static_cast<size_t>(y + 1) * static_cast<size_t>(b->width),
                      strip.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(y) * stripWidth +
                                                             static_cast<size_t>(f) * static_cast<size_t>(s->m_width)));
        }
    }
    WritePng(name, &strip, static_cast<int32_t>(stripWidth), s->m_height);
}

// ---- Prefetching ----

void PrefetchHandle(intptr_t handle, bool entry) {
    // The handle has two meanings. With entry set it is the address of a texture-page entry, and
    // the slot is read from the entry's page word; otherwise the handle is the slot number itself.
    // A wrong flag would make a number be read as an address.
    int64_t slot = handle;
    if (entry) slot = TPage_Word(reinterpret_cast<const uint8_t*>(handle), TPAGE_PAGE);
    // A slot without a texture record is passed over.
    if (D3DTexture* record = GR_Texture_GetD3DTexture(slot)) D3DTexture_Prefetch(record);
}

// The caller must have turned vector and skeleton sprites away, since a skeleton made from a file
// has INT32_MAX frames. Frames whose handle is -1 are skipped.
void PrefetchSprite(const CSprite* s) {
    for (int32_t f = 0; f < s->m_frameCount; ++f) {
        const intptr_t handle = s->GetTexture(f);
        if (handle != -1) PrefetchHandle(handle, s->FramesAreImageEntries());
    }
}

void PrefetchBackground(const CBackground* b) {
    const intptr_t handle = b->GetTexture();
    // A background that has an entry gives the entry as its handle, so the presence of one decides
    // how the handle is read.
    if (handle != -1) PrefetchHandle(handle, b->GetEntry() != nullptr);
}

BUILTIN_ROUTINE(F_SpritePrefetch) {
    const int32_t index = QVGI32(args, 0);
    // The result is 0 unless the sprite is of an unsupported kind. A missing sprite is only noted
    // in the console and still gives 0.
    RValue_SetReal(&result, 0.0);
    const CSprite* s = Existing(args, 0);
    if (s == nullptr) {
        DebugConsole->Output("sprite_prefetch: Sprite id %d not found\n", index);
        return;
    }
    if (VectorKind(s)) {
        DebugConsole->Output("sprite_prefetch: not supported for vector sprites (sprite id %d)\n", index);
        RValue_SetReal(&result, -1.0);
        return;
    }
    PrefetchSprite(s);
}

// The one row of an array argument, null (after the message) when there is none.
const RValueArrayRow* OneRow(RValue* args, const char* name) {
    if (args[0].Kind() != VALUE_ARRAY || args[0].pRefArray == nullptr) {
        DebugConsole->Output("%s: parameter should be array of sprite indices\n", name);
        return nullptr;
    }
    const RValueArray* array = args[0].pRefArray;
    // The array must have exactly one row with at least one cell. An empty array and one with two
    // rows are both refused.
    if (array->length != 1 || array->pArray == nullptr || array->pArray[0].length <= 0) {
        DebugConsole->Output("%s: array parameter invalid\n", name);
        return nullptr;
    }
    return &array->pArray[0];
}

BUILTIN_ROUTINE(F_SpritePrefetchMulti) {
    // Starts as a failure and becomes 0 only at the end, so each early return gives -1.
    RValue_SetReal(&result, -1.0);
    const RValueArrayRow* row = OneRow(args, "sprite_prefetch_multi");
    if (row == nullptr) return;
    for (int32_t i = 0; i < row->length; ++i) {
        // Entries of another type and indices without a sprite are skipped, and the loop goes on.
        if (row->pArray[i].Kind() != VALUE_REAL) {
            DebugConsole->Output("sprite_prefetch_multi: array entry %d has wrong type\n", i);
            continue;
        }
        const int32_t index = QVGI32(row->pArray, i);
        if (!Sprite_Exists(index)) {
            DebugConsole->Output("sprite_prefetch_multi: Sprite id %d not found\n", index);
            continue;
        }
        const CSprite* s = Sprite_Get(index);
        // Unlike the skipped entries, a vector or skeleton sprite ends the whole call with -1.
        // Sprites earlier in the array have been prefetched by then.
        if (VectorKind(s)) {
            DebugConsole->Output("sprite_prefetch_multi: not supported for vector sprites (sprite id %d)\n", index);
            return;
        }
        PrefetchSprite(s);
    }
    RValue_SetReal(&result, 0.0);
}

BUILTIN_ROUTINE(F_BackgroundPrefetch) {
    RValue_SetReal(&result, 0.0);
    const int32_t index = QVGI32(args, 0);
    const CBackground* b = Background_Get(index);
    if (b == nullptr) {
        DebugConsole->Output("background_prefetch: Background id %d not found\n", index);
        return;
    }
    PrefetchBackground(b);
}

BUILTIN_ROUTINE(F_BackgroundPrefetchMulti) {
    // Follows sprite_prefetch_multi, but there is no kind of background to refuse. Once the array
    // is accepted the result is 0, even if each of its entries was skipped.
    RValue_SetReal(&result, -1.0);
    const RValueArrayRow* row = OneRow(args, "background_prefetch_multi");
    if (row == nullptr) return;
    for (int32_t i = 0; i < row->length; ++i) {
        if (row->pArray[i].Kind() != VALUE_REAL) {
            DebugConsole->Output("background_prefetch_multi: array entry %d has wrong type\n", i);
            continue;
        }
        const int32_t index = QVGI32(row->pArray, i);
        const CBackground* b = Background_Get(index);
        if (b == nullptr) {
            DebugConsole->Output("background_prefetch_multi: Background id %d not found\n", index);
            continue;
        }
        PrefetchBackground(b);
    }
    RValue_SetReal(&result, 0.0);
}

// ---- Names ----

// The first resource of that exact name and its kind number, in the order
// asset_get_type searches: object, sprite, sound, background, path, font,
// timeline, script, room.
bool FindAsset(const char* name, int32_t* index, int32_t* kind) {
    // The two outputs are written only when something is found, so callers set them beforehand.
    if (name == nullptr) return false;
    struct Table {
        AssetKind asset;
        int32_t kind;
    };
    // The order decides between resources that share a name: a sprite and a font of the same name
    // give the sprite, kind 1. Two of the lookups, Sound and Audio, report the same kind 2.
    static const Table kBefore[] = {{AssetKind::Object, 0}, {AssetKind::Sprite, 1},     {AssetKind::Sound, 2},
                                    {AssetKind::Audio, 2},  {AssetKind::Background, 4}, {AssetKind::Path, 5},
                                    {AssetKind::Font, 7},   {AssetKind::TimeLine, 8}};
    for (const Table& t : kBefore) {
        const int32_t found = ScriptHost()->Asset_Find(t.asset, name);
        if (found >= 0) {
            *index = found;
            *kind = t.kind;
            return true;
        }
    }
    // Scripts are found by their own function and not through the host's asset lookup, so they
    // cannot be a row of the table. Rooms follow them to keep the search order.
    const int32_t script = Script_Find(name);
    if (script >= 0) {
        *index = script;
        *kind = 6;
        return true;
    }
    const int32_t room = ScriptHost()->Asset_Find(AssetKind::Room, name);
    if (room >= 0) {
        *index = room;
        *kind = 3;
        return true;
    }
    return false;
}

BUILTIN_ROUTINE(F_AssetGetIndex) {
    int32_t index = -1, kind = -1;
    // An unknown name and a null one both give -1.
    RValue_SetReal(&result, FindAsset(QVGS(args, 0), &index, &kind) ? index : -1);
}

BUILTIN_ROUTINE(F_AssetGetType) {
    int32_t index = -1, kind = -1;
    RValue_SetReal(&result, FindAsset(QVGS(args, 0), &index, &kind) ? kind : -1);
}

void Row(const char* name, TRoutine routine, int32_t count) {
    Builtin_Register(name, routine, count);
}

}  // namespace

void Sprite_RegisterResourceFunctions() {
    // The format is read once, when the rows are registered, so the data image's header has to be
    // known by then.
    const bool gen8 = GameData_HeaderFormat() >= 800;
    Row("sprite_name", Builtin_Args<1, F_SpriteGetName>, 1);
    Row("sprite_exists", Builtin_Args<1, F_SpriteExists>, 1);
    Row("sprite_get_name", Builtin_Args<1, F_SpriteGetName>, 1);
    Row("sprite_get_number", Builtin_Args<1, IntQuery<&CSprite::m_frameCount>>, 1);
    Row("sprite_get_width", Builtin_Args<1, IntQuery<&CSprite::m_width>>, 1);
    Row("sprite_get_height", Builtin_Args<1, IntQuery<&CSprite::m_height>>, 1);
    Row("sprite_get_transparent", Builtin_Args<1, FlagQuery<&CSprite::m_transparent>>, 1);
    Row("sprite_get_smooth", Builtin_Args<1, FlagQuery<&CSprite::m_smooth>>, 1);
    Row("sprite_get_preload", Builtin_Args<1, FlagQuery<&CSprite::m_preload>>, 1);
    Row("sprite_get_xoffset", Builtin_Args<1, IntQuery<&CSprite::m_xOrigin>>, 1);
    Row("sprite_get_yoffset", Builtin_Args<1, IntQuery<&CSprite::m_yOrigin>>, 1);
    Row("sprite_get_bbox_mode", Builtin_Args<1, IntQuery<&CSprite::m_bboxMode>>, 1);
    Row("sprite_get_bbox_left", Builtin_Args<1, IntQuery<&CSprite::m_bboxLeft>>, 1);
    Row("sprite_get_bbox_right", Builtin_Args<1, IntQuery<&CSprite::m_bboxRight>>, 1);
    Row("sprite_get_bbox_top", Builtin_Args<1, IntQuery<&CSprite::m_bboxTop>>, 1);
    Row("sprite_get_bbox_bottom", Builtin_Args<1, IntQuery<&CSprite::m_bboxBottom>>, 1);
    Row("sprite_get_precise", Builtin_Args<1, FlagQuery<&CSprite::m_precise>>, 1);
    Row("sprite_collision_mask", Builtin_Args<9, F_SpriteCollisionMask>, 9);
    // The three rows that lead to F_ZeroStub accept the calls and do nothing beyond returning 0.
    Row("sprite_set_cache_size", F_ZeroStub, 2);
    Row("sprite_set_cache_size_ext", F_ZeroStub, 3);
    Row("sprite_get_tpe", F_ZeroStub, 2);
    Row("sprite_set_offset", Builtin_Args<3, F_SpriteSetOffset>, 3);
    Row("sprite_set_bbox_mode", Builtin_Args<2, F_SpriteSetBBoxMode>, 2);
    Row("sprite_set_bbox", Builtin_Args<5, F_SpriteSetBBox>, 5);
    Row("sprite_set_precise", Builtin_Args<2, F_SpriteSetPrecise>, 2);
    Row("sprite_set_alpha_from_sprite", Builtin_Args<2, F_SpriteSetAlphaFromSprite>, 2);
    // In this row and the five after it, the number given to Builtin_Args is the smaller of the
    // two forms' counts and the last argument is the count for the present format. The routines
    // tell the forms apart by argc, so a new form needs a change in both places.
    Row("sprite_add", Builtin_Args<6, F_SpriteAdd>, gen8 ? 6 : 8);
    Row("sprite_create_from_screen", Builtin_Args<8, F_SpriteCreateFromScreen>, gen8 ? 8 : 10);
    // The two appending rows go the other way from the creating ones: here format 800 and up has
    // two arguments more, for background removal and smoothing.
    Row("sprite_add_from_screen", Builtin_Args<5, F_SpriteAddFromScreen>, gen8 ? 7 : 5);
    Row("sprite_create_from_surface", Builtin_Args<9, F_SpriteCreateFromSurface>, gen8 ? 9 : 11);
    Row("sprite_add_from_surface", Builtin_Args<6, F_SpriteAddFromSurface>, gen8 ? 8 : 6);
    Row("sprite_replace", Builtin_Args<7, F_SpriteReplace>, gen8 ? 7 : 9);
    // The alpha rows exist only below format 800. From 800 on, the strip can be saved, and two
    // further names are known but unsupported.
    if (gen8) {
        Row("sprite_add_sprite", F_Unsupported, 1);
        Row("sprite_replace_sprite", F_Unsupported, 2);
        Row("sprite_save_strip", Builtin_Args<2, F_SpriteSaveStrip>, 2);
    } else {
        Row("sprite_add_alpha", Builtin_Args<6, F_SpriteAddAlpha>, 6);
        Row("sprite_replace_alpha", Builtin_Args<7, F_SpriteReplaceAlpha>, 7);
    }
    Row("sprite_delete", Builtin_Args<1, F_SpriteDelete>, 1);
    Row("sprite_duplicate", Builtin_Args<1, F_SpriteDuplicate>, 1);
    Row("sprite_assign", Builtin_Args<2, F_SpriteAssign>, 2);
    Row("sprite_merge", Builtin_Args<2, F_SpriteMerge>, 2);
    Row("sprite_save", Builtin_Args<3, F_SpriteSave>, 3);
    Row("sprite_prefetch", Builtin_Args<1, F_SpritePrefetch>, 1);
    Row("sprite_prefetch_multi", Builtin_Args<1, F_SpritePrefetchMulti>, 1);
    Row("background_prefetch", Builtin_Args<1, F_BackgroundPrefetch>, 1);
    Row("background_prefetch_multi", Builtin_Args<1, F_BackgroundPrefetchMulti>, 1);
    if (gen8) {
        Row("background_add_background", F_Unsupported, 1);
        Row("background_replace_background", F_Unsupported, 2);
    }
    Row("asset_get_index", Builtin_Args<1, F_AssetGetIndex>, 1);
    Row("asset_get_type", Builtin_Args<1, F_AssetGetType>, 1);
    // The background rows are registered from here too, so one call sets up both families.
    Background_RegisterResourceFunctions();
}
