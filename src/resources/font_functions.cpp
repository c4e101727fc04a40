// The font builtins of the resource family.
#include <cstring>

#include "builtins/builtin_table.h"
#include "resources/font.h"
#include "script/value_getters.h"

namespace {

// Until the sprite hooks are installed no sprite exists, so the sprite builtins below report an
// error and leave the font table alone.
bool SpriteExists(int32_t sprite) {
    const FontSpriteHooks& hooks = Font_SpriteHooks();
    return hooks.exists != nullptr && hooks.exists(sprite);
}

void SetText(RValue& result, const char* text) {
    RValue_SetString(&result, text);
}

BUILTIN_ROUTINE(F_FontExists) {
    RValue_SetReal(&result, Font_Exists(QVGI32(args, 0)) ? 1.0 : 0.0);
}

BUILTIN_ROUTINE(F_FontGetName) {
    SetText(result, Font_GetName(QVGI32(args, 0)));
}

// Reads the name held by the font itself, where F_FontGetName asks the font table. Both an unknown
// id and a name that was never set, which is null, are caught here, so SetText is not handed a
// null pointer.
BUILTIN_ROUTINE(F_FontGetFontName) {
    CFontTL* font = Font_Get(QVGI32(args, 0));
    SetText(result, font != nullptr && font->GetName() != nullptr ? font->GetName() : "");
}

BUILTIN_ROUTINE(F_FontGetSize) {
    CFontTL* font = Font_Get(QVGI32(args, 0));
    RValue_SetReal(&result, font != nullptr ? font->GetSize() : 0);
}

// An unknown font reads the same as one that is not bold; a script has to ask font_exists to tell
// them apart. Italic works the same way.
BUILTIN_ROUTINE(F_FontGetBold) {
    CFontTL* font = Font_Get(QVGI32(args, 0));
    RValue_SetReal(&result, font != nullptr && font->GetBold() ? 1.0 : 0.0);
}

BUILTIN_ROUTINE(F_FontGetItalic) {
    CFontTL* font = Font_Get(QVGI32(args, 0));
    RValue_SetReal(&result, font != nullptr && font->GetItalic() ? 1.0 : 0.0);
}

// Here -1 stands for an unknown font, while F_FontGetSize uses 0 for it.
BUILTIN_ROUTINE(F_FontGetFirst) {
    CFontTL* font = Font_Get(QVGI32(args, 0));
    RValue_SetReal(&result, font != nullptr ? font->GetFirst() : -1);
}

BUILTIN_ROUTINE(F_FontGetLast) {
    CFontTL* font = Font_Get(QVGI32(args, 0));
    RValue_SetReal(&result, font != nullptr ? font->GetLast() : -1);
}

// The value from Font_AddFromFile goes to the script unchanged as its font id.
BUILTIN_ROUTINE(F_FontAdd) {
    RValue_SetReal(&result, Font_AddFromFile(Builtin_TextArg(args, 0), QVGI32(args, 1), QVGB(args, 2), QVGB(args, 3),
                                             QVGI32(args, 4), QVGI32(args, 5)));
}

// The sprite is checked before a font is made from it. The result is set after the error report
// too, so the script gets -1 if the report returns.
BUILTIN_ROUTINE(F_FontAddSprite) {
    int32_t sprite = QVGI32(args, 0);
    if (!SpriteExists(sprite)) {
        Builtin_ReportError("Trying to create font from non-existing sprite.");
        RValue_SetReal(&result, -1);
        return;
    }
    RValue_SetReal(&result, Font_AddFromSprite(sprite, QVGI32(args, 1), QVGB(args, 2), QVGI32(args, 3)));
}

// Takes the characters themselves as text, where F_FontAddSprite takes the first character code
// and lets the frames follow from it.
BUILTIN_ROUTINE(F_FontAddSpriteExt) {
    int32_t sprite = QVGI32(args, 0);
    if (!SpriteExists(sprite)) {
        Builtin_ReportError("Trying to create font from non-existing sprite.");
        RValue_SetReal(&result, -1);
        return;
    }
    RValue_SetReal(&result, Font_AddFromSpriteExt(sprite, Builtin_TextArg(args, 1), QVGB(args, 2), QVGI32(args, 3)));
}

// The arguments are those of font_add moved up by one, behind the id of the font to replace. The
// result is 1 or 0 for success, not a font id.
BUILTIN_ROUTINE(F_FontReplace) {
    int32_t font = QVGI32(args, 0);
    if (!Font_Exists(font)) {
        Builtin_ReportError("Trying to replace non-existing font.");
        RValue_SetReal(&result, 0);
        return;
    }
    RValue_SetReal(&result, Font_Replace(font, Builtin_TextArg(args, 1), QVGI32(args, 2), QVGB(args, 3), QVGB(args, 4),
                                         QVGI32(args, 5), QVGI32(args, 6))
                                ? 1.0
                                : 0.0);
}

// Shared by both sprite replacements. The font is checked first, so when both ids are wrong only
// the font is reported. On false the result is already set to 0, and the caller has only to
// return.
bool CheckReplaceSprite(RValue& result, int32_t font, int32_t sprite) {
    if (!Font_Exists(font)) {
        Builtin_ReportError("Trying to replace non-existing font.");
        RValue_SetReal(&result, 0);
        return false;
    }
    if (!SpriteExists(sprite)) {
        Builtin_ReportError("Trying to replace font from non-existing sprite.");
        RValue_SetReal(&result, 0);
        return false;
    }
    return true;
}

BUILTIN_ROUTINE(F_FontReplaceSprite) {
    int32_t font = QVGI32(args, 0), sprite = QVGI32(args, 1);
    if (!CheckReplaceSprite(result, font, sprite)) return;
    // The bool turns into 1 or 0 when it is passed as a real.
    RValue_SetReal(&result, Font_ReplaceSprite(font, sprite, QVGI32(args, 2), QVGB(args, 3), QVGI32(args, 4)));
}

BUILTIN_ROUTINE(F_FontReplaceSpriteExt) {
    int32_t font = QVGI32(args, 0), sprite = QVGI32(args, 1);
    if (!CheckReplaceSprite(result, font, sprite)) return;
    RValue_SetReal(&result,
                   Font_ReplaceSpriteExt(font, sprite, Builtin_TextArg(args, 2), QVGB(args, 3), QVGI32(args, 4)));
}

BUILTIN_ROUTINE(F_FontDelete) {
    int32_t font = QVGI32(args, 0);
    if (!Font_Exists(font)) {
        Builtin_ReportError("Trying to delete non-existing font.");
        RValue_SetReal(&result, 0);
        return;
    }
    RValue_SetReal(&result, Font_Delete(font) ? 1.0 : 0.0);
}

BUILTIN_ROUTINE(F_FontSetCacheSize) {
    RValue_SetReal(&result, 0);
}

// Each row gives its argument count twice, in the wrapper and in the last column, and the two
// change together. The count must cover the highest index the routine reads: F_FontReplace reads 0
// to 6, so it has 7. Two script names may share one routine, as font_get_name and font_name do.
const BuiltinTableEntry kFontFunctions[] = {
    {"font_exists", Builtin_Args<1, F_FontExists>, 1},
    {"font_get_name", Builtin_Args<1, F_FontGetName>, 1},
    {"font_name", Builtin_Args<1, F_FontGetName>, 1},
    {"font_get_fontname", Builtin_Args<1, F_FontGetFontName>, 1},
    {"font_get_size", Builtin_Args<1, F_FontGetSize>, 1},
    {"font_get_bold", Builtin_Args<1, F_FontGetBold>, 1},
    {"font_get_italic", Builtin_Args<1, F_FontGetItalic>, 1},
    {"font_get_first", Builtin_Args<1, F_FontGetFirst>, 1},
    {"font_get_last", Builtin_Args<1, F_FontGetLast>, 1},
    {"font_add", Builtin_Args<6, F_FontAdd>, 6},
    {"font_add_sprite", Builtin_Args<4, F_FontAddSprite>, 4},
    {"font_add_sprite_ext", Builtin_Args<4, F_FontAddSpriteExt>, 4},
    {"font_replace", Builtin_Args<7, F_FontReplace>, 7},
    {"font_replace_sprite", Builtin_Args<5, F_FontReplaceSprite>, 5},
    {"font_replace_sprite_ext", Builtin_Args<5, F_FontReplaceSpriteExt>, 5},
    {"font_delete", Builtin_Args<1, F_FontDelete>, 1},
    {"font_set_cache_size", Builtin_Args<2, F_FontSetCacheSize>, 2},
};

}  // namespace

// Runs through the registerFonts start-up hook that Font_InstallHooks sets.
void Font_RegisterFunctions() {
    Builtin_RegisterTable(kFontFunctions);
}
