// The 2-D shape drawer: the draw colour and alpha, clearing, points, lines,
// rectangles, rounded rectangles, triangles, ellipses with their segment
// table, arrows, buttons, health bars and the primitive that scripts build
// vertex by vertex. Every shape goes straight into the vertex batch; nothing
// is kept between calls but the draw colour, the circle table and the last
// user primitive. Main thread only.
#pragma once

#include <cstdint>

struct D3DTexture;

// ---- Colours (engine colours are 0x00BBGGRR, vertex colours 0xAARRGGBB) ----
uint32_t Colour_MakeRGB(int32_t r, int32_t g, int32_t b);
uint8_t Colour_AlphaToByte(float alpha);
uint32_t Colour_PackARGB(uint32_t colour, uint8_t alpha);
uint32_t Colour_SetAlphaByte(uint32_t vertexColour, uint8_t alpha);
uint32_t Colour_Blend(uint32_t a, uint32_t b, float t);
float Graphics_Floor(float x);
void Graphics_SetAlphaOpaque(uint8_t* pixels, int32_t width, int32_t rows);
void Graphics_SwapRedBlue(uint8_t* pixels, int32_t width, int32_t rows);
int32_t DirectCall_MakeColourRGB(int32_t red, int32_t green, int32_t blue);

// ---- Draw colour ----
void Draw_SetColour(uint32_t colour);
void Draw_SetAlpha(float alpha);
// Engine colour with the alpha byte in bits 24-31.
uint32_t Draw_GetColour();
float Draw_GetAlpha();
// The vertex colour shapes are drawn in.
uint32_t Draw_VertexColourWord();
// Opaque black, alpha 1 (a game's end).
void Draw_ResetColour();

void Draw_Clear(uint32_t colour);
void Draw_ClearAlpha(uint32_t colour, float alpha);

// ---- Shapes ----
void Draw_Point(float x, float y);
void Draw_PointColour(float x, float y, uint32_t colour);
void Draw_Line(float x1, float y1, float x2, float y2);
void Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2);
void Draw_LineWidth(float x1, float y1, float x2, float y2, float width);
void Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t colour1, uint32_t colour2);
void Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline);
void Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t colour1, uint32_t colour2,
                         uint32_t colour3, bool outline);
void Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline);
void Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2, uint32_t colour3,
                          uint32_t colour4, bool outline);
void Draw_RoundRect(float x1, float y1, float x2, float y2, float xradius, float yradius, bool outline);
void Draw_RoundRectColour(float x1, float y1, float x2, float y2, float xradius, float yradius, uint32_t colour1,
                          uint32_t colour2, bool outline);
// Colours are vertex colours.
void Draw_RoundRectGeneral(float x1, float y1, float x2, float y2, float xradius, float yradius, uint32_t inner,
                           uint32_t outer, bool outline);
void Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline);
void Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2, bool outline);
void Draw_Circle(float x, float y, float radius, bool outline);
void Draw_CircleColour(float x, float y, float radius, uint32_t colour1, uint32_t colour2, bool outline);
void Draw_EllipseGeneral(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline);
void Draw_Arrow(float x1, float y1, float x2, float y2, float size);
void Draw_Button(float x1, float y1, float x2, float y2, bool up);
void Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t back, uint32_t colour0,
                    uint32_t colour50, uint32_t colour100, int32_t direction, bool showBack, bool showBorder);

// ---- Circle table ----
void Draw_SetCirclePrecision(int32_t n);
void Draw_InitCirclePrecision();
int32_t Draw_CirclePrecision();

// ---- User primitive ----
constexpr int32_t PRIMITIVE_MAX_VERTICES = 1001;
void Draw_PrimitiveBegin(int32_t kind, intptr_t texture);
void Draw_Vertex(float x, float y);
void Draw_VertexColour(float x, float y, uint32_t colour, float alpha);
void Draw_VertexTexture(float x, float y, float u, float v);
void Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha);
void Draw_PrimitiveEnd();

// What the user primitive needs of the texture table. Each member may be
// null: no slot exists and no value is a page entry.
struct PrimitivePageEntry {
    // Words 0, 1, 6 and 7 of the entry: its x and y on the page and the
    // scale of u and v into the entry's area.
    double x, y, uScale, vScale;
    // The page's slot and its real size.
    int32_t slot;
    float pageWidth, pageHeight;
};
struct PrimitiveTextureLookup {
    bool (*exists)(int32_t slot) = nullptr;
    D3DTexture* (*texture)(int32_t slot) = nullptr;
    // False when the value is not the handle of a texture-page entry.
    bool (*pageEntry)(intptr_t handle, PrimitivePageEntry* out) = nullptr;
};
PrimitiveTextureLookup Draw_SetPrimitiveTextureLookup(const PrimitiveTextureLookup& lookup);

// The builtins of this file, in their order.
void Draw_RegisterPrimitiveFunctions();

// Gives the paths the line strip they are drawn with.
void Draw_InstallPathDrawing();
