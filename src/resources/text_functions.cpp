// The text builtins of the graphics family.
#include "builtins/builtin_table.h"
#include "core/memory_manager.h"
#include "resources/text.h"
#include "script/value_getters.h"
#include "script/value_text.h"

namespace {

// The text form of any value, owned by the caller.
char* DisplayText(RValue* value) {
    // The appends share these three variables and take their addresses, so start is read only
    // after the last append, when it can no longer change.
    char* start = nullptr;
    char* cursor = nullptr;
    int32_t capacity = 0;
    Text_Append(&cursor, &start, &capacity, "");
    RValue_AppendText(&cursor, &start, &capacity, value);
    return start;
}

// A text argument of the measures: no text measures as nothing.
const char* MeasuredText(RValue* args, int index) {
    // Callers do not free this pointer, unlike the result of DisplayText. A null one is accepted
    // by Text_BreakLines and measures as 0.
    return QVGS(args, index);
}

uint32_t Colour(RValue* args, int index) {
    // The cast keeps the 32 bits of a negative number, so -1 becomes 0xffffffff.
    return static_cast<uint32_t>(QVGI32(args, index));
}

BUILTIN_ROUTINE(F_DrawSetFont) {
    Text_SetFont(QVGI32(args, 0));
}

BUILTIN_ROUTINE(F_DrawSetHAlign) {
    Text_SetHAlign(QVGI32(args, 0));
}

BUILTIN_ROUTINE(F_DrawSetVAlign) {
    Text_SetVAlign(QVGI32(args, 0));
}

// The two -1 values ask for default spacing and no wrapping, so only breaks in the text itself
// divide it.
BUILTIN_ROUTINE(F_StringWidth) {
    RValue_SetReal(&result, Text_Width(MeasuredText(args, 0), -1, -1));
}

// With the default separation the result is the line count times the font height: three lines of
// height 16 give 48.
BUILTIN_ROUTINE(F_StringHeight) {
    RValue_SetReal(&result, Text_Height(MeasuredText(args, 0), -1, -1));
}

// The separation is passed on for symmetry with the height routine, but Text_Width ignores it;
// only the wrap width changes the result.
BUILTIN_ROUTINE(F_StringWidthExt) {
    RValue_SetReal(&result, Text_Width(MeasuredText(args, 0), QVGI32(args, 1), QVGI32(args, 2)));
}

// A negative separation or wrap width from the script acts like the -1 defaults of F_StringHeight.
BUILTIN_ROUTINE(F_StringHeightExt) {
    RValue_SetReal(&result, Text_Height(MeasuredText(args, 0), QVGI32(args, 1), QVGI32(args, 2)));
}

// Accepts any value as text, not only strings. The converted copy can be freed right after the
// call because drawing works on its own decoded lines.
BUILTIN_ROUTINE(F_DrawText) {
    char* text = DisplayText(&args[2]);
    Text_Draw(QVGF(args, 0), QVGF(args, 1), text, -1, -1);
    MemoryManager_Free(text);
}

// The separation and wrap width follow the text, at 3 and 4.
BUILTIN_ROUTINE(F_DrawTextExt) {
    char* text = DisplayText(&args[2]);
    Text_Draw(QVGF(args, 0), QVGF(args, 1), text, QVGI32(args, 3), QVGI32(args, 4));
    MemoryManager_Free(text);
}

// The two scales are at 3 and 4 and the angle in degrees at 5.
BUILTIN_ROUTINE(F_DrawTextTransformed) {
    char* text = DisplayText(&args[2]);
    Text_DrawTransformed(QVGF(args, 0), QVGF(args, 1), text, -1, -1, QVGF(args, 3), QVGF(args, 4), QVGF(args, 5));
    MemoryManager_Free(text);
}

// The layout arguments come first here, which moves the scales to 5 and 6 and the angle to 7.
BUILTIN_ROUTINE(F_DrawTextExtTransformed) {
    char* text = DisplayText(&args[2]);
    Text_DrawTransformed(QVGF(args, 0), QVGF(args, 1), text, QVGI32(args, 3), QVGI32(args, 4), QVGF(args, 5),
                         QVGF(args, 6), QVGF(args, 7));
    MemoryManager_Free(text);
}

// Four colours at 3 to 6 and the alpha at 7 replace the renderer's current colour and alpha for
// this text.
BUILTIN_ROUTINE(F_DrawTextColour) {
    char* text = DisplayText(&args[2]);
    Text_DrawColour(QVGF(args, 0), QVGF(args, 1), text, -1, -1, Colour(args, 3), Colour(args, 4), Colour(args, 5),
                    Colour(args, 6), QVGF(args, 7));
    MemoryManager_Free(text);
}

// The layout arguments at 3 and 4 move the colours to 5 to 8 and the alpha to 9.
BUILTIN_ROUTINE(F_DrawTextExtColour) {
    char* text = DisplayText(&args[2]);
    Text_DrawColour(QVGF(args, 0), QVGF(args, 1), text, QVGI32(args, 3), QVGI32(args, 4), Colour(args, 5),
                    Colour(args, 6), Colour(args, 7), Colour(args, 8), QVGF(args, 9));
    MemoryManager_Free(text);
}

// Scales and angle keep the places they have in F_DrawTextTransformed; the colours follow at 6 to
// 9 and the alpha at 10.
BUILTIN_ROUTINE(F_DrawTextTransformedColour) {
    char* text = DisplayText(&args[2]);
    Text_DrawTransformedColour(QVGF(args, 0), QVGF(args, 1), text, -1, -1, QVGF(args, 3), QVGF(args, 4), QVGF(args, 5),
                               Colour(args, 6), Colour(args, 7), Colour(args, 8), Colour(args, 9), QVGF(args, 10));
    MemoryManager_Free(text);
}

// Combines both optional groups: layout, then transform, then colours. The last index read is 12,
// which is why its table entries ask for 13 arguments.
BUILTIN_ROUTINE(F_DrawTextExtTransformedColour) {
    char* text = DisplayText(&args[2]);
    Text_DrawTransformedColour(QVGF(args, 0), QVGF(args, 1), text, QVGI32(args, 3), QVGI32(args, 4), QVGF(args, 5),
                               QVGF(args, 6), QVGF(args, 7), Colour(args, 8), Colour(args, 9), Colour(args, 10),
                               Colour(args, 11), QVGF(args, 12));
    MemoryManager_Free(text);
}

// The count in each Builtin_Args and the number at the end of the entry agree, and both must stay
// above the highest argument index the routine reads. The colour and color spellings share one
// routine, so a change to its arguments needs both entries updated.
const BuiltinTableEntry kTextFunctions[] = {
    {"draw_set_font", Builtin_Args<1, F_DrawSetFont>, 1},
    {"draw_set_halign", Builtin_Args<1, F_DrawSetHAlign>, 1},
    {"draw_set_valign", Builtin_Args<1, F_DrawSetVAlign>, 1},
    {"string_width", Builtin_Args<1, F_StringWidth>, 1},
    {"string_height", Builtin_Args<1, F_StringHeight>, 1},
    {"string_width_ext", Builtin_Args<3, F_StringWidthExt>, 3},
    {"string_height_ext", Builtin_Args<3, F_StringHeightExt>, 3},
    {"draw_text", Builtin_Args<3, F_DrawText>, 3},
    {"draw_text_ext", Builtin_Args<5, F_DrawTextExt>, 5},
    {"draw_text_transformed", Builtin_Args<6, F_DrawTextTransformed>, 6},
    {"draw_text_ext_transformed", Builtin_Args<8, F_DrawTextExtTransformed>, 8},
    {"draw_text_colour", Builtin_Args<8, F_DrawTextColour>, 8},
    {"draw_text_color", Builtin_Args<8, F_DrawTextColour>, 8},
    {"draw_text_ext_colour", Builtin_Args<10, F_DrawTextExtColour>, 10},
    {"draw_text_ext_color", Builtin_Args<10, F_DrawTextExtColour>, 10},
    {"draw_text_transformed_colour", Builtin_Args<11, F_DrawTextTransformedColour>, 11},
    {"draw_text_transformed_color", Builtin_Args<11, F_DrawTextTransformedColour>, 11},
    {"draw_text_ext_transformed_colour", Builtin_Args<13, F_DrawTextExtTransformedColour>, 13},
    {"draw_text_ext_transformed_color", Builtin_Args<13, F_DrawTextExtTransformedColour>, 13},
};

}  // namespace

void Text_RegisterFunctions() {
    Builtin_RegisterTable(kTextFunctions);
}
