/*
 * Answers script calls about textures: the texture value of a sprite, background or font, its
 * place on a texture page as UVs, and the size and drawing state of textures. Resource lookups go
 * through the shared g_hooks, and a hook that is not installed counts as a missing resource. A
 * found value is either handed back as a pointer or resolved to a page entry and turned into
 * fractions of the page. The other handlers unpack their arguments and forward them. Hooks may be
 * installed after registration, because they are read at each call.
 */
#include "graphics/texture_builtins.h"

#include "graphics/render_state_cache.h"
#include "graphics/texture.h"
#include "graphics/tpage_draw.h"
#include "runner/error_report.h"
#include "script/builtin_registry.h"
#include "script/value_getters.h"

namespace {

TextureResourceHooks g_hooks;

constexpr const char* kMissingSprite = "Trying to get texture from non-existing sprite.";
constexpr const char* kMissingBackground = "Trying to get texture from non-existing background.";
constexpr const char* kMissingFont = "trying to get texture from non-existing font";

// Carries a slot index, a page entry's address or -1 alike as a pointer value, so scripts can hand
// it back to the texture calls unchanged. The old content of result is released first, since the
// init call sets it up afresh.
void SetPointer(RValue& result, int64_t value) {
    RValue_Release(&result);
    RValue_InitPointer(&result, reinterpret_cast<void*>(static_cast<intptr_t>(value)));
}

// Releases whatever result held, then fills it element by element from index 0, which makes it an
// array of count reals.
void SetReals(RValue& result, const float* values, int count) {
    RValue_Release(&result);
    for (int i = 0; i < count; ++i) {
        RValue element;
        RValue_InitReal(&element, static_cast<double>(values[i]));
        RValue_WriteIndexed(&result, &element, i);
    }
}

// uL, vT, (w0 + w6) iw, (w1 + w7) ih of an entry, iw and ih from the size of
// the page's device texture; false for anything but an entry.
bool EntryUVs(int64_t value, float (&out)[8]) {
    // A plain slot index resolves without an entry, so this returns false before touching out. The
    // callers rely on that: they fill in 0, 0, 1, 1 beforehand, which stands for the whole
    // texture.
    uint8_t* entry = nullptr;
    int32_t slot = GR_Texture_Resolve(value, &entry);
    D3DTexture* record = GR_Texture_GetD3DTexture(slot);
    if (entry == nullptr || record == nullptr) return false;
    // The divisor is the size in the device record, not the size kept in the slot. On a page 1024
    // wide, an entry at x 256 with a crop width of 128 gives 0.25 for the left and 0.375 for the
    // right.
    float iw = 1.0f / static_cast<float>(record->Width()), ih = 1.0f / static_cast<float>(record->Height());
    float w0 = TPage_Word(entry, TPAGE_X), w1 = TPage_Word(entry, TPAGE_Y);
    out[0] = w0 * iw;
    out[1] = w1 * ih;
    out[2] = (w0 + TPage_Word(entry, TPAGE_CROP_W)) * iw;
    out[3] = (w1 + TPage_Word(entry, TPAGE_CROP_H)) * ih;
    // The trim offsets stay in pixels, unlike the four fractions before them.
    out[4] = TPage_Word(entry, TPAGE_XOFFSET);
    out[5] = TPage_Word(entry, TPAGE_YOFFSET);
    float frameW = TPage_Word(entry, TPAGE_FRAME_W), frameH = TPage_Word(entry, TPAGE_FRAME_H);
    // The share of the full frame that the stored image fills, for example 48 / 64 = 0.75. A frame
    // size of 0 would divide by zero, so it reads as 1.
    out[6] = frameW != 0 ? TPage_Word(entry, TPAGE_W) / frameW : 1.0f;
    out[7] = frameH != 0 ? TPage_Word(entry, TPAGE_H) / frameH : 1.0f;
    return true;
}

// Turns the lookup's answer into a pointer value. A missing sprite leaves result as it came in,
// while vector and skeleton sprites set it to -1 before the report.
void F_SpriteGetTexture(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    int64_t value = -1;
    TextureLookup found = g_hooks.spriteTexture != nullptr
                              ? g_hooks.spriteTexture(QVGI32(args, 0), QVGI32(args, 1), self, &value)
                              : TextureLookup::Missing;
    switch (found) {
        case TextureLookup::Found:
            SetPointer(result, value);
            return;
        case TextureLookup::Missing:
            Runner_ReportError(kMissingSprite, false);
            return;
        case TextureLookup::Vector:
            SetPointer(result, -1);
            Runner_ReportError("sprite_get_texture: not supported for vector sprites", false);
            return;
        case TextureLookup::Skeleton:
            SetPointer(result, -1);
            Runner_ReportError("sprite_get_texture: not supported for skeleton based sprites", false);
            return;
    }
}

// Gives eight reals: four UVs, two trim offsets and two size ratios. When the lookup finds nothing
// usable, result is left alone.
void F_SpriteGetUVs(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    int64_t value = -1;
    TextureLookup found = g_hooks.spriteTexture != nullptr
                              ? g_hooks.spriteTexture(QVGI32(args, 0), QVGI32(args, 1), self, &value)
                              : TextureLookup::Missing;
    if (found == TextureLookup::Missing) {
        Runner_ReportError(kMissingSprite, false);
        return;
    }
    if (found != TextureLookup::Found) {
        Runner_ReportError("sprite_get_uvs: not supported for vector sprites", false);
        return;
    }
    float uvs[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    // The return value can be ignored: on false the defaults above stand.
    EntryUVs(value, uvs);
    SetReals(result, uvs, 8);
}

// Shared by backgrounds and fonts, which give only the four UVs. Any answer other than Found is
// reported with the caller's missing text, and so is a null lookup.
void ResourceUVs(RValue& result, TextureLookup (*lookup)(int32_t, int64_t*), RValue* args, const char* missing) {
    int64_t value = -1;
    if (lookup == nullptr || lookup(QVGI32(args, 0), &value) != TextureLookup::Found) {
        Runner_ReportError(missing, false);
        return;
    }
    float uvs[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    EntryUVs(value, uvs);
    SetReals(result, uvs, 4);
}

void F_BackgroundGetUVs(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    ResourceUVs(result, g_hooks.backgroundTexture, args, kMissingBackground);
}

void F_FontGetUVs(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    ResourceUVs(result, g_hooks.fontTexture, args, kMissingFont);
}

// Same lookup rules as ResourceUVs, but hands back the texture value itself without resolving it.
void ResourceTexture(RValue& result, TextureLookup (*lookup)(int32_t, int64_t*), RValue* args, const char* missing) {
    int64_t value = -1;
    if (lookup == nullptr || lookup(QVGI32(args, 0), &value) != TextureLookup::Found) {
        Runner_ReportError(missing, false);
        return;
    }
    SetPointer(result, value);
}

void F_BackgroundGetTexture(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    ResourceTexture(result, g_hooks.backgroundTexture, args, kMissingBackground);
}

void F_FontGetTexture(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    ResourceTexture(result, g_hooks.fontTexture, args, kMissingFont);
}

// The id is read with the pointer getter because texture values are handed out as pointers; a
// 32-bit read could cut off an entry's address.
void F_TextureExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, GR_Texture_Exists(QVGPointer(args, 0)) ? 1.0 : 0.0);
}

void F_TextureGetWidth(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, static_cast<double>(GR_Texture_GetWidth(QVGPointer(args, 0))));
}

void F_TextureGetHeight(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, static_cast<double>(GR_Texture_GetHeight(QVGPointer(args, 0))));
}

void F_TextureSetInterpolation(RValue&, CInstance*, CInstance*, int, RValue* args) {
    GR_D3D_SetTextureInterpolation(QVGB(args, 0));
}

void F_TextureSetInterpolationExt(RValue&, CInstance*, CInstance*, int, RValue* args) {
    GR_D3D_SetTextureInterpolationExt(QVGI32(args, 0), QVGB(args, 1));
}

void F_TextureSetBlending(RValue&, CInstance*, CInstance*, int, RValue* args) {
    GR_D3D_SetTextureBlending(QVGB(args, 0));
}

void F_TextureSetRepeat(RValue&, CInstance*, CInstance*, int, RValue* args) {
    GR_D3D_SetTextureRepeat(QVGB(args, 0));
}

void F_TextureSetRepeatExt(RValue&, CInstance*, CInstance*, int, RValue* args) {
    GR_D3D_SetTextureRepeatExt(QVGI32(args, 0), QVGB(args, 1));
}

void F_TexturePreload(RValue&, CInstance*, CInstance*, int, RValue* args) {
    GR_Texture_Preload(QVGPointer(args, 0));
}

void F_TextureSetPriority(RValue&, CInstance*, CInstance*, int, RValue* args) {
    GR_Texture_SetPriority(QVGPointer(args, 0), QVGI32(args, 1));
}

}  // namespace

// Copies the whole set in and returns the old one, so a caller can put it back later. Fields left
// null in the new set switch those lookups off.
TextureResourceHooks GR_Texture_SetResourceHooks(const TextureResourceHooks& hooks) {
    TextureResourceHooks previous = g_hooks;
    g_hooks = hooks;
    return previous;
}

// The last number of each row is one more than the highest args index its handler reads. The
// handlers ignore the argument count they receive, so the two must be changed together.
void GR_RegisterTextureFunctions() {
    Builtin_Register("sprite_get_texture", F_SpriteGetTexture, 2);
    Builtin_Register("sprite_get_uvs", F_SpriteGetUVs, 2);
    Builtin_Register("background_get_uvs", F_BackgroundGetUVs, 1);
    Builtin_Register("font_get_uvs", F_FontGetUVs, 1);
    Builtin_Register("background_get_texture", F_BackgroundGetTexture, 1);
    Builtin_Register("font_get_texture", F_FontGetTexture, 1);
    Builtin_Register("texture_exists", F_TextureExists, 1);
    Builtin_Register("texture_get_width", F_TextureGetWidth, 1);
    Builtin_Register("texture_get_height", F_TextureGetHeight, 1);
    Builtin_Register("texture_set_interpolation", F_TextureSetInterpolation, 1);
    Builtin_Register("texture_set_interpolation_ext", F_TextureSetInterpolationExt, 2);
    Builtin_Register("texture_set_blending", F_TextureSetBlending, 1);
    Builtin_Register("texture_set_repeat", F_TextureSetRepeat, 1);
    Builtin_Register("texture_set_repeat_ext", F_TextureSetRepeatExt, 2);
    Builtin_Register("texture_preload", F_TexturePreload, 1);
    Builtin_Register("texture_set_priority", F_TextureSetPriority, 2);
}
