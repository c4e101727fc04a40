// The draw_background* builtins (graphics family) and the background_*
// builtins (resource family).
#include "resources/background_builtins.h"

#include "builtins/builtin_table.h"
#include "core/console.h"
#include "graphics/bitmap.h"
#include "graphics/bitmap32.h"
#include "graphics/png_write.h"
#include "graphics/surface.h"
#include "graphics/tpage_draw.h"
#include "resources/background.h"
#include "resources/resource_load.h"
#include "runner/game_data.h"
#include "runner/room.h"
#include "script/value_getters.h"

namespace {

// Passed as the colour by the draw builtins whose scripts give none.
constexpr uint32_t kWhite = 0xFFFFFF;

// Looks up the background named by the first argument and reports the script error itself when
// there is none. Callers only test the result for null and then skip the draw, without reading
// their other arguments.
CBackground* DrawTarget(RValue* args) {
    CBackground* background = Background_Get(QVGI32(args, 0));
    if (background == nullptr) Builtin_ReportError("Trying to draw non-existing background.");
    return background;
}

// Read as a signed integer and then reinterpreted bit for bit, so a script value of -1 becomes
// 0xFFFFFFFF.
uint32_t Colour(RValue* args, int index) {
    return static_cast<uint32_t>(QVGI32(args, index));
}

// Gives the far corner of the current room for the tiled draws, which start at 0, 0. Without a
// current room both values are 0 and the area to fill is empty.
void RoomArea(float* right, float* bottom) {
    const CRoom* room = Room_Current();
    *right = room != nullptr ? static_cast<float>(room->m_width) : 0.0f;
    *bottom = room != nullptr ? static_cast<float>(room->m_height) : 0.0f;
}

BUILTIN_ROUTINE(F_DrawBackground) {
    if (CBackground* b = DrawTarget(args)) b->Draw(QVGF(args, 1), QVGF(args, 2));
}

// Arguments 3 and 4 are scales, 5 is the angle in degrees, 6 the colour and 7 the alpha; DrawExt
// does the conversion to radians.
BUILTIN_ROUTINE(F_DrawBackgroundExt) {
    if (CBackground* b = DrawTarget(args))
        b->DrawExt(QVGF(args, 1), QVGF(args, 2), QVGF(args, 3), QVGF(args, 4), QVGF(args, 5), Colour(args, 6),
                   QVGF(args, 7));
}

// Arguments 1 to 4 pick the source area as left, top, width and height, and 5 and 6 say where it
// goes. Scale is fixed at 1, and the alpha is the current global draw alpha, since the script
// passes none.
BUILTIN_ROUTINE(F_DrawBackgroundPart) {
    if (CBackground* b = DrawTarget(args))
        b->DrawPart(QVGF(args, 1), QVGF(args, 2), QVGF(args, 3), QVGF(args, 4), QVGF(args, 5), QVGF(args, 6), 1.0f,
                    1.0f, kWhite, GR_Texture_DrawAlpha());
}

// Takes the scale, colour and alpha from the script, so the global draw alpha is not consulted
// here.
BUILTIN_ROUTINE(F_DrawBackgroundPartExt) {
    if (CBackground* b = DrawTarget(args))
        b->DrawPart(QVGF(args, 1), QVGF(args, 2), QVGF(args, 3), QVGF(args, 4), QVGF(args, 5), QVGF(args, 6),
                    QVGF(args, 7), QVGF(args, 8), Colour(args, 9), QVGF(args, 10));
}

// Source area, position and scale fill arguments 1 to 8, followed by the angle in degrees at 9,
// four separate colours at 10 to 13 and the alpha at 14.
BUILTIN_ROUTINE(F_DrawBackgroundGeneral) {
    if (CBackground* b = DrawTarget(args))
        b->DrawGeneral(QVGF(args, 1), QVGF(args, 2), QVGF(args, 3), QVGF(args, 4), QVGF(args, 5), QVGF(args, 6),
                       QVGF(args, 7), QVGF(args, 8), QVGF(args, 9), Colour(args, 10), Colour(args, 11),
                       Colour(args, 12), Colour(args, 13), QVGF(args, 14));
}

// Arguments 3 and 4 are a target size in pixels, not scales; DrawStretched divides them by the
// background's own size and draws nothing for sizes of 0 or less.
BUILTIN_ROUTINE(F_DrawBackgroundStretched) {
    if (CBackground* b = DrawTarget(args))
        b->DrawStretched(QVGF(args, 1), QVGF(args, 2), QVGF(args, 3), QVGF(args, 4), kWhite, GR_Texture_DrawAlpha());
}

BUILTIN_ROUTINE(F_DrawBackgroundStretchedExt) {
    if (CBackground* b = DrawTarget(args))
        b->DrawStretched(QVGF(args, 1), QVGF(args, 2), QVGF(args, 3), QVGF(args, 4), Colour(args, 5), QVGF(args, 6));
}

// Repeats the image in both directions over the whole room, with x and y only shifting where the
// pattern falls.
BUILTIN_ROUTINE(F_DrawBackgroundTiled) {
    if (CBackground* b = DrawTarget(args)) {
        float right = 0.0f, bottom = 0.0f;
        RoomArea(&right, &bottom);
        b->DrawTiled(QVGF(args, 1), QVGF(args, 2), 1.0f, 1.0f, true, true, 0.0f, 0.0f, right, bottom, kWhite,
                     GR_Texture_DrawAlpha());
    }
}

// As the plain tiled draw, but arguments 3 and 4 scale each tile, so a 32 pixel wide image at
// scale 2 repeats every 64 pixels.
BUILTIN_ROUTINE(F_DrawBackgroundTiledExt) {
    if (CBackground* b = DrawTarget(args)) {
        float right = 0.0f, bottom = 0.0f;
        RoomArea(&right, &bottom);
        b->DrawTiled(QVGF(args, 1), QVGF(args, 2), QVGF(args, 3), QVGF(args, 4), true, true, 0.0f, 0.0f, right, bottom,
                     Colour(args, 5), QVGF(args, 6));
    }
}

// ---- Queries ----

BUILTIN_ROUTINE(F_BackgroundExists) {
    RValue_SetReal(&result, Background_Exists(QVGI32(args, 0)) ? 1.0 : 0.0);
}

BUILTIN_ROUTINE(F_BackgroundGetName) {
    RValue_SetString(&result, Background_GetName(QVGI32(args, 0)));
}

// The getter is a template argument, so each query becomes a plain function with the builtin
// signature that Builtin_Args can wrap. A missing background answers -1 without a script error,
// which keeps it apart from an empty one, whose size is 0.
template <int32_t (CBackground::*Get)() const>
void SizeQuery(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const CBackground* b = Background_Get(QVGI32(args, 0));
    RValue_SetReal(&result, b != nullptr ? static_cast<double>((b->*Get)()) : -1.0);
}

// Has three answers: 1 or 0 for the flag, and -1 when the background does not exist. A script that
// treats the result as a plain yes or no should check existence first.
template <bool (CBackground::*Get)() const>
void FlagQuery(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const CBackground* b = Background_Get(QVGI32(args, 0));
    RValue_SetReal(&result, b != nullptr ? ((b->*Get)() ? 1.0 : 0.0) : -1.0);
}

BUILTIN_ROUTINE(F_BackgroundSetAlphaFromBackground) {
    CBackground* target = Background_Get(QVGI32(args, 0));
    const CBackground* source = Background_Get(QVGI32(args, 1));
    // If either id is missing, nothing happens and nothing is reported. When both exist, the
    // method itself still checks that each has its own bitmap.
    if (target != nullptr && source != nullptr) target->SetAlphaFromBackground(source);
}

// ---- Creation ----

BUILTIN_ROUTINE(F_BackgroundCreateColour) {
    // The preload argument is optional, so argc must be checked before reading it; calls with
    // three arguments get true.
    const bool preload = argc >= 4 ? QVGB(args, 3) : true;
    const int32_t id = Background_AddEmpty();
    // The lookup needs no null check, because Background_AddEmpty has just put a background in
    // that slot.
    Background_Get(id)->CreateFilled(QVGI32(args, 0), QVGI32(args, 1), Colour(args, 2), preload);
    RValue_SetReal(&result, id);
}

BUILTIN_ROUTINE(F_BackgroundCreateGradient) {
    // Preload is the sixth argument here, after the size, two colours and the gradient kind;
    // without it the texture is preloaded.
    const bool preload = argc >= 6 ? QVGB(args, 5) : true;
    const int32_t id = Background_AddEmpty();
    Background_Get(id)->CreateGradient(QVGI32(args, 0), QVGI32(args, 1), Colour(args, 2), Colour(args, 3),
                                       QVGI32(args, 4), preload);
    RValue_SetReal(&result, id);
}

BUILTIN_ROUTINE(F_BackgroundCreateFromScreen) {
    const int32_t id = Background_AddEmpty();
    // Set before the grab, so a failed grab still returns the new id, which then names an empty
    // background.
    RValue_SetReal(&result, id);
    TBitmap* image = GR_Screen_GrabToBitmap(QVGI32(args, 0), QVGI32(args, 1), QVGI32(args, 2), QVGI32(args, 3));
    if (image == nullptr) return;
    // These flags are read as integers and count as set only above 0, so -1 means off here, unlike
    // in the builtins that read booleans.
    const bool transparent = QVGI32(args, 4) > 0, smooth = QVGI32(args, 5) > 0;
    // The two call forms differ in more than preload. With seven arguments the alpha is never
    // kept; with six, preload is off and the alpha is kept when the image is not transparent.
    if (argc >= 7)
        Background_Get(id)->CreateFromBitmap(image, transparent, smooth, QVGI32(args, 6) > 0, false);
    else
        Background_Get(id)->CreateFromBitmap(image, transparent, smooth, false, !transparent);
    delete image;
}

BUILTIN_ROUTINE(F_BackgroundCreateFromSurface) {
    const int32_t id = Background_AddEmpty();
    // As with the screen version, the id is returned even when the surface cannot be grabbed, and
    // its background then stays empty.
    RValue_SetReal(&result, id);
    TBitmap* image =
        Surface_GrabToBitmap(QVGI32(args, 0), QVGI32(args, 1), QVGI32(args, 2), QVGI32(args, 3), QVGI32(args, 4));
    if (image == nullptr) return;
    const bool transparent = QVGB(args, 5), smooth = QVGB(args, 6);
    // The default differs from the screen version: leaving the argument out here turns preloading
    // on.
    const bool preload = argc >= 8 ? QVGB(args, 7) : true;
    Background_Get(id)->CreateFromBitmap(image, transparent, smooth, preload, !transparent);
    // CreateFromBitmap works from the image without taking it over, so it is released here.
    delete image;
}

BUILTIN_ROUTINE(F_BackgroundAdd) {
    const bool preload = argc >= 4 ? QVGB(args, 3) : true;
    // The result is -1 when the file is missing. For a URL it is an id whose background stays
    // empty until the download is done.
    RValue_SetReal(&result, Background_AddFromFile(QVGS(args, 0), QVGB(args, 1), QVGB(args, 2), preload));
}

BUILTIN_ROUTINE(F_BackgroundAddAlpha) {
    RValue_SetReal(&result, Background_AddFromFileAlpha(QVGS(args, 0), QVGB(args, 1)));
}

BUILTIN_ROUTINE(F_BackgroundReplace) {
    const int32_t id = QVGI32(args, 0);
    // Stricter than Background_ReplaceFromFile, which would also fill an empty slot that is in
    // range; from a script, a deleted background cannot be brought back this way.
    if (!Background_Exists(id)) {
        Builtin_ReportError("Trying to replace non-existing background.");
        RValue_SetReal(&result, 0.0);
        return;
    }
    const bool preload = argc >= 5 ? QVGB(args, 4) : true;
    // A URL answers 0 here even though its download has started, because the image is only
    // replaced when the data arrives.
    RValue_SetReal(&result,
                   Background_ReplaceFromFile(id, QVGS(args, 1), QVGB(args, 2), QVGB(args, 3), preload) ? 1.0 : 0.0);
}

BUILTIN_ROUTINE(F_BackgroundReplaceAlpha) {
    const int32_t id = QVGI32(args, 0);
    if (!Background_Exists(id)) {
        Builtin_ReportError("Trying to replace non-existing background.");
        RValue_SetReal(&result, 0.0);
        return;
    }
    // The 1 means that the file was found and looked at; LoadFromFile does not pass on whether it
    // could be decoded.
    RValue_SetReal(&result, Background_ReplaceFromFileAlpha(id, QVGS(args, 1), QVGB(args, 2)) ? 1.0 : 0.0);
}

BUILTIN_ROUTINE(F_BackgroundDelete) {
    const int32_t id = QVGI32(args, 0);
    if (!Background_Exists(id)) {
        Builtin_ReportError("Trying to delete non-existing background.");
        RValue_SetReal(&result, 0.0);
        return;
    }
    RValue_SetReal(&result, Background_Delete(id) ? 1.0 : 0.0);
}

BUILTIN_ROUTINE(F_BackgroundDuplicate) {
    const int32_t id = QVGI32(args, 0);
    if (!Background_Exists(id)) {
        Builtin_ReportError("Trying to duplicate non-existing background.");
        // Uses -1 rather than 0 for failure, since 0 is a valid background id.
        RValue_SetReal(&result, -1.0);
        return;
    }
    RValue_SetReal(&result, Background_Duplicate(id));
}

BUILTIN_ROUTINE(F_BackgroundAssign) {
    // Fails when the target id is out of range or the source does not exist. A deleted target is
    // accepted and gets a new background.
    if (!Background_Assign(QVGI32(args, 0), QVGI32(args, 1))) Builtin_ReportError("Error assigning a background.");
}

BUILTIN_ROUTINE(F_BackgroundSave) {
    const CBackground* b = Background_Get(QVGI32(args, 0));
    const char* name = QVGS(args, 1);
    if (b == nullptr || name == nullptr) {
        Builtin_ReportError("Trying to save non-existing background bitmap.");
        return;
    }
    // Backgrounds that draw from a texture page have no bitmap to write. A script can save one by
    // duplicating it first, since the duplicate is given its own pixels when they can be read
    // back.
    if (b->GetBitmap() == nullptr) {
        DebugConsole->Output("background_save() failed - no bitmap data available\n");
        return;
    }
    // Makes a separate image just for writing, which this function owns and deletes at the end.
    TBitmap* image = b->GetBitmap()->ToTBitmap();
    if (image == nullptr) return;
    uint8_t* pixels = image->Lock(0, nullptr, nullptr);
    // Written between Lock and Unlock, while the pixel pointer is held.
    if (pixels != nullptr) write_png_file(name, pixels, b->GetWidth(), b->GetHeight());
    image->Unlock(pixels);
    delete image;
}

// Each entry gives the script name, the routine and the number of arguments. The number inside
// Builtin_Args matches what the routine reads: draw_background_general reads up to index 14 and so
// needs 15. Change both numbers together with the routine.
const BuiltinTableEntry kDrawFunctions[] = {
    {"draw_background", Builtin_Args<3, F_DrawBackground>, 3},
    {"draw_background_ext", Builtin_Args<8, F_DrawBackgroundExt>, 8},
    {"draw_background_part", Builtin_Args<7, F_DrawBackgroundPart>, 7},
    {"draw_background_part_ext", Builtin_Args<11, F_DrawBackgroundPartExt>, 11},
    {"draw_background_general", Builtin_Args<15, F_DrawBackgroundGeneral>, 15},
    {"draw_background_stretched", Builtin_Args<5, F_DrawBackgroundStretched>, 5},
    {"draw_background_stretched_ext", Builtin_Args<7, F_DrawBackgroundStretchedExt>, 7},
    {"draw_background_tiled", Builtin_Args<3, F_DrawBackgroundTiled>, 3},
    {"draw_background_tiled_ext", Builtin_Args<7, F_DrawBackgroundTiledExt>, 7},
};

}  // namespace

void Background_RegisterDrawFunctions() {
    Builtin_RegisterTable(kDrawFunctions);
}

void Background_RegisterResourceFunctions() {
    // Read once at registration, so the header format must already be known when this is called.
    // It decides the declared argument counts and whether the alpha loaders exist at all.
    const bool gen8 = GameData_HeaderFormat() >= 800;
    Builtin_Register("background_exists", Builtin_Args<1, F_BackgroundExists>, 1);
    Builtin_Register("background_get_name", Builtin_Args<1, F_BackgroundGetName>, 1);
    Builtin_Register("background_name", Builtin_Args<1, F_BackgroundGetName>, 1);
    Builtin_Register("background_get_width", Builtin_Args<1, SizeQuery<&CBackground::GetWidth>>, 1);
    Builtin_Register("background_get_height", Builtin_Args<1, SizeQuery<&CBackground::GetHeight>>, 1);
    Builtin_Register("background_get_transparent", Builtin_Args<1, FlagQuery<&CBackground::GetTransparent>>, 1);
    Builtin_Register("background_get_smooth", Builtin_Args<1, FlagQuery<&CBackground::GetSmooth>>, 1);
    Builtin_Register("background_get_preload", Builtin_Args<1, FlagQuery<&CBackground::GetPreload>>, 1);
    Builtin_Register("background_set_alpha_from_background", Builtin_Args<2, F_BackgroundSetAlphaFromBackground>, 2);
    // From format 800 on, the trailing preload argument is not declared, so colour takes 3
    // arguments instead of 4. The number inside Builtin_Args stays at 3 either way, because the
    // routine checks argc before it reads the fourth. The registrations below with two counts work
    // the same way.
    const int colourArgs = gen8 ? 3 : 4;
    // Both spellings share one routine and must be kept alike.
    Builtin_Register("background_create_color", Builtin_Args<3, F_BackgroundCreateColour>, colourArgs);
    Builtin_Register("background_create_colour", Builtin_Args<3, F_BackgroundCreateColour>, colourArgs);
    Builtin_Register("background_create_gradient", Builtin_Args<5, F_BackgroundCreateGradient>, gen8 ? 5 : 6);
    Builtin_Register("background_create_from_screen", Builtin_Args<6, F_BackgroundCreateFromScreen>, gen8 ? 6 : 7);
    Builtin_Register("background_create_from_surface", Builtin_Args<7, F_BackgroundCreateFromSurface>, gen8 ? 7 : 8);
    Builtin_Register("background_add", Builtin_Args<3, F_BackgroundAdd>, gen8 ? 3 : 4);
    // Only registered for formats below 800, as is its replace counterpart further down.
    if (!gen8) Builtin_Register("background_add_alpha", Builtin_Args<2, F_BackgroundAddAlpha>, 2);
    Builtin_Register("background_replace", Builtin_Args<4, F_BackgroundReplace>, gen8 ? 4 : 5);
    if (!gen8) Builtin_Register("background_replace_alpha", Builtin_Args<3, F_BackgroundReplaceAlpha>, 3);
    Builtin_Register("background_delete", Builtin_Args<1, F_BackgroundDelete>, 1);
    Builtin_Register("background_duplicate", Builtin_Args<1, F_BackgroundDuplicate>, 1);
    Builtin_Register("background_assign", Builtin_Args<2, F_BackgroundAssign>, 2);
    Builtin_Register("background_save", Builtin_Args<2, F_BackgroundSave>, 2);
}
