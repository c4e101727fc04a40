// The draw colour, colour and shape builtins.
#include <cmath>
#include <cstdint>

#include "graphics/colour_convert.h"
#include "graphics/primitives.h"
#include "runner/error_report.h"
#include "runner/path.h"
#include "script/builtin_registry.h"
#include "script/rvalue.h"
#include "script/value_getters.h"

namespace {

// The instance and count parameters have no names, so no body below can test how many arguments it
// was given. Each reads fixed indexes, and the highest one has to stay below the count given for
// that function in Draw_RegisterPrimitiveFunctions.
#define BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int, RValue* args)

// Results go back to scripts as reals. A double holds every 32-bit integer exactly, so colours
// lose nothing on the way.
void Real(RValue& result, double v) {
    RValue_SetReal(&result, v);
}

// Read as a signed integer and then taken bit for bit as unsigned, so -1 becomes 0xFFFFFFFF. The
// top byte is not masked here; a builtin that must not pass it on has to do so itself.
uint32_t Col(RValue* args, int i) {
    return static_cast<uint32_t>(QVGI32(args, i));
}

// Positions and sizes come as reals nearly always: those are read here, as
// QVGF reads them (a value that is not finite counts as 0), without a call;
// every other kind goes to the getter, which converts it or reports it.
inline float F(RValue* args, int i) {
    const RValue& arg = args[i];
    if (arg.Kind() != VALUE_REAL) return QVGF(args, i);
    // Finiteness is tested on the double, before the narrowing. A float keeps 24 significant bits,
    // so 16777217 arrives as 16777216.
    return std::isfinite(arg.val) ? static_cast<float>(arg.val) : 0.0f;
}

// A flag, read as QVGB reads it.
inline bool Flag(RValue* args, int i) {
    const RValue& arg = args[i];
    // The comparison is strict: 0.5 is false, 0.51 is true and a negative number is false. NaN
    // compares false, so it needs no test of its own.
    return arg.Kind() == VALUE_REAL ? arg.val > 0.5 : QVGB(args, i);
}

BUILTIN(F_DrawSetColour) {
    (void)result;
    Draw_SetColour(Col(args, 0));
}
BUILTIN(F_DrawSetAlpha) {
    (void)result;
    // The alpha is handed on as read; no range is applied at this level.
    Draw_SetAlpha(F(args, 0));
}
BUILTIN(F_DrawGetColour) {
    (void)args;
    // Draw_GetColour carries the alpha byte in bits 24-31, and the mask takes it off. Without it
    // opaque white would come back as 4294967295 instead of 16777215, and would not compare equal
    // to the colour a script had set.
    Real(result, static_cast<double>(Draw_GetColour() & 0xFFFFFFu));
}
BUILTIN(F_DrawGetAlpha) {
    (void)args;
    Real(result, static_cast<double>(Draw_GetAlpha()));
}
BUILTIN(F_MakeColourRGB) {
    // Separate initialisers are evaluated left to right, so the arguments are converted in the
    // order red, green, blue. Inside a single call's argument list C++ leaves that order open.
    const int32_t r = QVGI32(args, 0), g = QVGI32(args, 1), b = QVGI32(args, 2);
    Real(result, static_cast<double>(DirectCall_MakeColourRGB(r, g, b)));
}
BUILTIN(F_MakeColourHSV) {
    HSVTriple t;
    // The casts keep the low eight bits, so components wrap instead of being limited: 256 becomes
    // 0, 300 becomes 44 and -1 becomes 255.
    Colour_PackHSV(&t, static_cast<uint8_t>(QVGI32(args, 0)), static_cast<uint8_t>(QVGI32(args, 1)),
                   static_cast<uint8_t>(QVGI32(args, 2)));
    Real(result, static_cast<double>(Colour_FromHSV(&t)));
}
BUILTIN(F_ColourGetRed) {
    // Red is the lowest byte of 0x00BBGGRR. For 0x112233, which is 1122867, the remainder is 0x33,
    // or 51.
    Real(result, static_cast<double>(QVGI32(args, 0) % 256));
}
BUILTIN(F_ColourGetGreen) {
    // The division drops the red byte and the remainder drops blue: 0x112233 / 256 is 0x1122, and
    // its low byte 0x22 gives 34.
    Real(result, static_cast<double>((QVGI32(args, 0) / 256) % 256));
}
BUILTIN(F_ColourGetBlue) {
    // Dividing by 65536 leaves blue in the low byte, 0x11 or 17 for 0x112233. The remainder keeps
    // anything above bit 23 out of the result.
    Real(result, static_cast<double>((QVGI32(args, 0) / 65536) % 256));
}
BUILTIN(F_ColourGetHue) {
    // Hue, saturation and value each convert the whole colour again and keep one field, so a
    // script asking for all three pays for three conversions.
    Real(result, static_cast<double>(Colour_GetHSV(Col(args, 0)).hue));
}
BUILTIN(F_ColourGetSaturation) {
    Real(result, static_cast<double>(Colour_GetHSV(Col(args, 0)).saturation));
}
BUILTIN(F_ColourGetValue) {
    Real(result, static_cast<double>(Colour_GetHSV(Col(args, 0)).value));
}
BUILTIN(F_MergeColour) {
    // The third argument is the blend amount. It is passed on unlimited, so the behaviour outside
    // 0 to 1 is decided by Colour_Merge.
    Real(result, static_cast<double>(Colour_Merge(Col(args, 0), Col(args, 1), F(args, 2))));
}
BUILTIN(F_DrawClear) {
    (void)result;
    // The alpha bits are forced on, so this clear is opaque whatever the script put in the top
    // byte. Use the alpha variant below for anything else.
    Draw_Clear(Col(args, 0) | 0xFF000000u);
}
BUILTIN(F_DrawClearAlpha) {
    (void)result;
    Draw_ClearAlpha(Col(args, 0), F(args, 1));
}
BUILTIN(F_DrawPoint) {
    (void)result;
    Draw_Point(F(args, 0), F(args, 1));
}
BUILTIN(F_DrawPointColour) {
    (void)result;
    Draw_PointColour(F(args, 0), F(args, 1), Col(args, 2));
}
BUILTIN(F_DrawLine) {
    (void)result;
    Draw_Line(F(args, 0), F(args, 1), F(args, 2), F(args, 3));
}
BUILTIN(F_DrawLineWidth) {
    (void)result;
    Draw_LineWidth(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}
BUILTIN(F_DrawLineColour) {
    (void)result;
    Draw_LineColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), Col(args, 4), Col(args, 5));
}
BUILTIN(F_DrawLineWidthColour) {
    (void)result;
    // The width comes before the two colours in the script's order, so the colours sit at 5 and 6
    // here but at 4 and 5 in the call without a width.
    Draw_LineWidthColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), Col(args, 5), Col(args, 6));
}
BUILTIN(F_DrawRectangle) {
    (void)result;
    Draw_Rectangle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), Flag(args, 4));
}
BUILTIN(F_DrawRectangleColour) {
    (void)result;
    Draw_RectangleColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), Col(args, 4), Col(args, 5), Col(args, 6),
                         Col(args, 7), Flag(args, 8));
}
BUILTIN(F_DrawRoundRect) {
    (void)result;
    // Both corner radii are fixed at 10 for this call; the ext variant takes them from arguments 4
    // and 5, which moves its outline flag from 4 to 6.
    Draw_RoundRect(F(args, 0), F(args, 1), F(args, 2), F(args, 3), 10.0f, 10.0f, Flag(args, 4));
}
BUILTIN(F_DrawRoundRectExt) {
    (void)result;
    // The outline here is a number above 0, not a Flag: 0.25 counts as set in this call, while
    // Flag would read it as false. Moving it to Flag would change what such scripts draw.
    Draw_RoundRect(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6) > 0.0f);
}
BUILTIN(F_DrawRoundRectColour) {
    (void)result;
    Draw_RoundRectColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), 10.0f, 10.0f, Col(args, 4), Col(args, 5),
                         Flag(args, 6));
}
BUILTIN(F_DrawRoundRectColourExt) {
    (void)result;
    // The radii take places 4 and 5, so both colours and the flag stand two places later than in
    // the call with fixed radii.
    Draw_RoundRectColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), Col(args, 6),
                         Col(args, 7), Flag(args, 8));
}
BUILTIN(F_DrawTriangle) {
    (void)result;
    // The outline uses the same above-0 test as the ext round rectangle, while the coloured
    // triangle below goes through Flag.
    Draw_Triangle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6) > 0.0f);
}
BUILTIN(F_DrawTriangleColour) {
    (void)result;
    Draw_TriangleColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), Col(args, 6),
                        Col(args, 7), Col(args, 8), Flag(args, 9));
}
BUILTIN(F_DrawCircle) {
    (void)result;
    Draw_Circle(F(args, 0), F(args, 1), F(args, 2), Flag(args, 3));
}
BUILTIN(F_DrawCircleColour) {
    (void)result;
    Draw_CircleColour(F(args, 0), F(args, 1), F(args, 2), Col(args, 3), Col(args, 4), Flag(args, 5));
}
BUILTIN(F_DrawEllipse) {
    (void)result;
    Draw_Ellipse(F(args, 0), F(args, 1), F(args, 2), F(args, 3), Flag(args, 4));
}
BUILTIN(F_DrawEllipseColour) {
    (void)result;
    Draw_EllipseColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), Col(args, 4), Col(args, 5), Flag(args, 6));
}
BUILTIN(F_DrawArrow) {
    (void)result;
    Draw_Arrow(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}
BUILTIN(F_DrawButton) {
    (void)result;
    Draw_Button(F(args, 0), F(args, 1), F(args, 2), F(args, 3), Flag(args, 4));
}
BUILTIN(F_DrawHealthbar) {
    (void)result;
    // The script gives only the colours for empty and full, but the drawer wants a middle one too.
    // Both are read first because each is used twice: directly and in the half-way blend for 50.
    const uint32_t c0 = Col(args, 6), c100 = Col(args, 7);
    // Argument 5 is the back colour, 8 the direction, 9 whether the back is shown and 10 whether
    // the border is.
    Draw_Healthbar(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), Col(args, 5), c0,
                   Colour_Merge(c0, c100, 0.5f), c100, QVGI32(args, 8), Flag(args, 9), Flag(args, 10));
}
BUILTIN(F_DrawPath) {
    (void)result;
    const int32_t index = QVGI32(args, 0);
    // Path_Data is dereferenced below without a test, so the index must be proved here. An unknown
    // path is reported and nothing is drawn.
    if (!Path_Exists(index)) {
        Runner_ReportError("Trying to drawn non-existing path.", false);
        return;
    }
    const bool absolute = Flag(args, 3);
    // An absolute path is drawn with a zero offset and the script's x and y are not even read, so
    // unsuitable values there go unnoticed. Otherwise arguments 1 and 2 are passed as the
    // position.
    if (absolute)
        Path_Data(index)->Draw(0.0f, 0.0f, true);
    else
        Path_Data(index)->Draw(F(args, 1), F(args, 2), false);
}
BUILTIN(F_DrawSetCirclePrecision) {
    (void)result;
    Draw_SetCirclePrecision(QVGI32(args, 0));
}
BUILTIN(F_DrawPrimitiveBegin) {
    (void)result;
    // The -1 fills the texture place, since this form takes no texture from the script.
    Draw_PrimitiveBegin(QVGI32(args, 0), -1);
}
BUILTIN(F_DrawPrimitiveBeginTexture) {
    (void)result;
    // The texture is read as a pointer-sized value because Draw_PrimitiveBegin takes an intptr_t,
    // which a page entry's handle may need in full. QVGI32 would cut it to 32 bits.
    Draw_PrimitiveBegin(QVGI32(args, 0), QVGPointer(args, 1));
}
BUILTIN(F_DrawPrimitiveEnd) {
    (void)result;
    (void)args;
    // There is nothing to pass: begin, vertex and end calls are tied together only by the user
    // primitive kept inside the shape drawer, so a script has to issue them in that order.
    Draw_PrimitiveEnd();
}
BUILTIN(F_DrawVertex) {
    (void)result;
    Draw_Vertex(F(args, 0), F(args, 1));
}
BUILTIN(F_DrawVertexColour) {
    (void)result;
    // Colour and alpha belong to this one vertex, so neighbouring vertices of a primitive can
    // differ in both.
    Draw_VertexColour(F(args, 0), F(args, 1), Col(args, 2), F(args, 3));
}
BUILTIN(F_DrawVertexTexture) {
    (void)result;
    Draw_VertexTexture(F(args, 0), F(args, 1), F(args, 2), F(args, 3));
}
BUILTIN(F_DrawVertexTextureColour) {
    (void)result;
    // Position comes first, then u and v, then colour and alpha, which puts the colour at 4 here
    // and at 2 in the untextured call.
    Draw_VertexTextureColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), Col(args, 4), F(args, 5));
}

#undef BUILTIN

}  // namespace

// Binds script names to the functions above. The number is the argument count, one more than the
// highest index the function reads; raise both together. The colour and color spellings share one
// function, so a change to a count has to be made on both lines.
void Draw_RegisterPrimitiveFunctions() {
    Builtin_Register("draw_set_colour", F_DrawSetColour, 1);
    Builtin_Register("draw_set_color", F_DrawSetColour, 1);
    Builtin_Register("draw_set_alpha", F_DrawSetAlpha, 1);
    Builtin_Register("draw_get_colour", F_DrawGetColour, 0);
    Builtin_Register("draw_get_color", F_DrawGetColour, 0);
    Builtin_Register("draw_get_alpha", F_DrawGetAlpha, 0);
    // Four names lead to this one function: the two spellings, with and without the rgb ending.
    Builtin_Register("make_colour_rgb", F_MakeColourRGB, 3);
    Builtin_Register("make_color_rgb", F_MakeColourRGB, 3);
    Builtin_Register("make_colour", F_MakeColourRGB, 3);
    Builtin_Register("make_color", F_MakeColourRGB, 3);
    Builtin_Register("make_colour_hsv", F_MakeColourHSV, 3);
    Builtin_Register("make_color_hsv", F_MakeColourHSV, 3);
    Builtin_Register("colour_get_red", F_ColourGetRed, 1);
    Builtin_Register("color_get_red", F_ColourGetRed, 1);
    Builtin_Register("colour_get_green", F_ColourGetGreen, 1);
    Builtin_Register("color_get_green", F_ColourGetGreen, 1);
    Builtin_Register("colour_get_blue", F_ColourGetBlue, 1);
    Builtin_Register("color_get_blue", F_ColourGetBlue, 1);
    Builtin_Register("colour_get_hue", F_ColourGetHue, 1);
    Builtin_Register("color_get_hue", F_ColourGetHue, 1);
    Builtin_Register("colour_get_saturation", F_ColourGetSaturation, 1);
    Builtin_Register("color_get_saturation", F_ColourGetSaturation, 1);
    Builtin_Register("colour_get_value", F_ColourGetValue, 1);
    Builtin_Register("color_get_value", F_ColourGetValue, 1);
    Builtin_Register("merge_colour", F_MergeColour, 3);
    Builtin_Register("merge_color", F_MergeColour, 3);
    Builtin_Register("draw_clear", F_DrawClear, 1);
    Builtin_Register("draw_clear_alpha", F_DrawClearAlpha, 2);
    Builtin_Register("draw_point", F_DrawPoint, 2);
    Builtin_Register("draw_point_colour", F_DrawPointColour, 3);
    Builtin_Register("draw_point_color", F_DrawPointColour, 3);
    Builtin_Register("draw_line", F_DrawLine, 4);
    Builtin_Register("draw_line_width", F_DrawLineWidth, 5);
    Builtin_Register("draw_line_colour", F_DrawLineColour, 6);
    Builtin_Register("draw_line_color", F_DrawLineColour, 6);
    Builtin_Register("draw_line_width_colour", F_DrawLineWidthColour, 7);
    Builtin_Register("draw_line_width_color", F_DrawLineWidthColour, 7);
    Builtin_Register("draw_rectangle", F_DrawRectangle, 5);
    Builtin_Register("draw_rectangle_colour", F_DrawRectangleColour, 9);
    Builtin_Register("draw_rectangle_color", F_DrawRectangleColour, 9);
    Builtin_Register("draw_roundrect", F_DrawRoundRect, 5);
    Builtin_Register("draw_roundrect_ext", F_DrawRoundRectExt, 7);
    Builtin_Register("draw_roundrect_colour", F_DrawRoundRectColour, 7);
    Builtin_Register("draw_roundrect_color", F_DrawRoundRectColour, 7);
    Builtin_Register("draw_roundrect_colour_ext", F_DrawRoundRectColourExt, 9);
    Builtin_Register("draw_roundrect_color_ext", F_DrawRoundRectColourExt, 9);
    Builtin_Register("draw_triangle", F_DrawTriangle, 7);
    Builtin_Register("draw_triangle_colour", F_DrawTriangleColour, 10);
    Builtin_Register("draw_triangle_color", F_DrawTriangleColour, 10);
    Builtin_Register("draw_circle", F_DrawCircle, 4);
    Builtin_Register("draw_circle_colour", F_DrawCircleColour, 6);
    Builtin_Register("draw_circle_color", F_DrawCircleColour, 6);
    Builtin_Register("draw_ellipse", F_DrawEllipse, 5);
    Builtin_Register("draw_ellipse_colour", F_DrawEllipseColour, 7);
    Builtin_Register("draw_ellipse_color", F_DrawEllipseColour, 7);
    Builtin_Register("draw_arrow", F_DrawArrow, 5);
    Builtin_Register("draw_button", F_DrawButton, 5);
    // The longest list here: four coordinates, the amount, three colours, the direction and two
    // flags make 11.
    Builtin_Register("draw_healthbar", F_DrawHealthbar, 11);
    Builtin_Register("draw_path", F_DrawPath, 4);
    Builtin_Register("draw_set_circle_precision", F_DrawSetCirclePrecision, 1);
    Builtin_Register("draw_primitive_begin", F_DrawPrimitiveBegin, 1);
    Builtin_Register("draw_primitive_begin_texture", F_DrawPrimitiveBeginTexture, 2);
    Builtin_Register("draw_primitive_end", F_DrawPrimitiveEnd, 0);
    Builtin_Register("draw_vertex", F_DrawVertex, 2);
    Builtin_Register("draw_vertex_colour", F_DrawVertexColour, 4);
    Builtin_Register("draw_vertex_color", F_DrawVertexColour, 4);
    Builtin_Register("draw_vertex_texture", F_DrawVertexTexture, 4);
    Builtin_Register("draw_vertex_texture_colour", F_DrawVertexTextureColour, 6);
    Builtin_Register("draw_vertex_texture_color", F_DrawVertexTextureColour, 6);
}
