// The rows of the other drawing code take their places inside the graphics
// family: the text, sprite, texture and surface builtins come before the
// family's last three names, so builtin indices follow its fixed order.
#include <gtest/gtest.h>

#include <cstdint>

#include "graphics/texture_hooks.h"
#include "graphics/window_builtins.h"
#include "resources/font_hooks.h"
#include "resources/sprite_hooks.h"
#include "script/builtin_registry.h"

namespace {

int32_t IndexOf(const char* name) {
    int32_t id = -1;
    return Builtin_Find(name, &id) ? id : -1;
}

TEST(GraphicsFamilyTest, TextAndSpriteRowsComeBeforeTheFamilysLastNames) {
    GraphicsFamilyHooks saved = Graphics_SetFamilyHooks(GraphicsFamilyHooks());
    Sprite_InstallHooks();
    Font_InstallHooks();
    Textures_InstallHooks();
    Builtin_FreeAll();
    Graphics_RegisterFunctions();

    const int32_t last = IndexOf("draw_enable_swf_aa");
    ASSERT_GE(last, 0);
    EXPECT_EQ(IndexOf("draw_get_swf_aa_level"), Builtin_Count() - 1);
    for (const char* name : {"draw_text", "string_width", "draw_text_ext_transformed", "draw_sprite", "surface_create",
                             "texture_get_width", "screen_save"}) {
        const int32_t index = IndexOf(name);
        EXPECT_GE(index, 0) << name;
        EXPECT_LT(index, last) << name;
    }

    Builtin_FreeAll();
    Graphics_SetFamilyHooks(saved);
}

}  // namespace
