// The texture and UV builtins. Sprites, backgrounds and fonts live above the
// graphics library; their tables answer through TextureResourceHooks, which
// the resources library installs.
#pragma once

#include <cstdint>

class CInstance;

enum class TextureLookup {
    Found,
    Missing,
    Vector,
    Skeleton,
};

struct TextureResourceHooks {
    // The texture value of a sprite's frame (a negative frame: the floor of
    // the calling instance's image_index; taken modulo the frame count).
    TextureLookup (*spriteTexture)(int32_t sprite, int32_t frame, CInstance* self, int64_t* value) = nullptr;
    TextureLookup (*backgroundTexture)(int32_t background, int64_t* value) = nullptr;
    TextureLookup (*fontTexture)(int32_t font, int64_t* value) = nullptr;
};
TextureResourceHooks GR_Texture_SetResourceHooks(const TextureResourceHooks& hooks);

// sprite_get_texture ... texture_set_priority, in their registration order.
void GR_RegisterTextureFunctions();
