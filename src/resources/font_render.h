// What fonts, text and the overlay need from the device: textures to hold
// glyph pictures, a vertex batch to put glyph quads in, and the draw colour
// state. The device layer fills this in at start-up; until then (and in
// tests) the null renderer answers "no texture" and draws nothing.
#pragma once

#include <cstdint>

// One corner of a glyph quad: the 24-byte textured layout of the batch.
struct TextVertex {
    float x, y, z;
    // Device order: alpha, red, green, blue from the top byte down.
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(TextVertex) == 24, "the batch's textured layout is 24 bytes");

// Corners of a quad in drawing order.
enum TextCorner { CORNER_TOP_LEFT, CORNER_TOP_RIGHT, CORNER_BOTTOM_RIGHT, CORNER_BOTTOM_LEFT };

class IFontRenderer {
public:
    virtual ~IFontRenderer() = default;

    // A texture-table entry of this real size; -1 when none can be made.
    virtual int32_t CreateTexture(int32_t width, int32_t height) = 0;
    // Copies a rectangle of the 32-bit picture (blue, green, red, alpha; rows
    // of pitch bytes, the whole texture) into the device texture.
    virtual void UploadRegion(int32_t texture, const uint8_t* pixels, int32_t pitch, int32_t x, int32_t y,
                              int32_t width, int32_t height) = 0;
    virtual void FreeTexture(int32_t texture) = 0;
    // The texture's real size; false for no texture.
    virtual bool TextureSize(int32_t texture, int32_t* width, int32_t* height) = 0;

    // Room for count vertices of a triangle list on the texture (-1 none);
    // null when the batch cannot give it.
    virtual TextVertex* AllocVertices(int32_t texture, int32_t count) = 0;
    // Gives back the last count vertices taken and not written.
    virtual void ReturnVertices(int32_t count) = 0;
    // Sends what the batch holds to the device.
    virtual void FlushBatch() = 0;
    // The current 2-D drawing depth.
    virtual float Depth() = 0;

    // The draw colour (engine colour) and alpha of the draw state.
    virtual uint32_t DrawColour() = 0;
    virtual float DrawAlpha() = 0;
    virtual void SetDrawColourAndAlpha(uint32_t colour, float alpha) = 0;
    // Corner ids carried in the low bits of red and blue.
    virtual bool CornerIds() = 0;
    // The texture-table id of the overlay's font picture, -1 when none.
    virtual int32_t OverlayFontTexture() = 0;
};

// Installs the device's renderer (null puts the null renderer back) and
// returns the previous one.
IFontRenderer* Font_SetRenderer(IFontRenderer* renderer);
IFontRenderer& Font_Renderer();

// A vertex colour from an engine colour and an alpha: the alpha byte is
// alpha x 255 truncated and clamped; red and blue change places.
uint32_t Font_VertexColour(uint32_t colour, float alpha);
