// Textured-quad drawing of whole texture slots and of texture-page entries
// (rectangles on shared pages, 22 bytes of eleven signed 16-bit words in the
// data image), as sprites, backgrounds, fonts and surfaces use it. Every
// routine queues VertexPCT vertices into the vertex batch (a quad as its four
// corners where the corners alone make its triangles, else triangles; tiled
// plain textures as fans) and answers false, drawing nothing, for a null
// entry or a slot that is out of range or free.
// Colours are engine colours (0x00BBGGRR); angles are radians.
#pragma once

#include <cstdint>

// Word offsets of a texture-page entry.
constexpr int TPAGE_X = 0, TPAGE_Y = 1, TPAGE_W = 2, TPAGE_H = 3, TPAGE_XOFFSET = 4, TPAGE_YOFFSET = 5,
              TPAGE_CROP_W = 6, TPAGE_CROP_H = 7, TPAGE_FRAME_W = 8, TPAGE_FRAME_H = 9, TPAGE_PAGE = 10;
constexpr int TPAGE_ENTRY_SIZE = 22;

int16_t TPage_Word(const uint8_t* entry, int word);
void TPage_SetWord(uint8_t* entry, int word, int16_t value);

// The current draw alpha and the corner-id flag belong to the draw colour
// and shader builtins; until they are installed the alpha is 1 and corner
// ids are off.
struct TextureDrawHooks {
    float (*drawAlpha)() = nullptr;
    bool (*cornerIds)() = nullptr;
};
TextureDrawHooks GR_Texture_SetDrawHooks(const TextureDrawHooks& hooks);
float GR_Texture_DrawAlpha();

bool GR_Texture_Draw(int32_t id, float x, float y);
bool GR_Texture_DrawExt(int32_t id, float xo, float yo, float x, float y, float xscale, float yscale, float angle,
                        uint32_t colour, float alpha);
bool GR_Texture_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                         float yscale, float angle, uint32_t colour, float alpha);
bool GR_Texture_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                            float alpha);
bool GR_Texture_DrawTiled(int32_t id, float xo, float yo, float x, float y, float xscale, float yscale, bool htiled,
                          bool vtiled, float areaLeft, float areaTop, float areaWidth, float areaHeight,
                          uint32_t colour, float alpha);

bool GR_TPage_Draw(uint8_t* entry, float x, float y);
bool GR_TPage_DrawPos(uint8_t* entry, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                      uint32_t colour, float alpha);
bool GR_TPage_DrawExt(uint8_t* entry, float xo, float yo, float x, float y, float xscale, float yscale, float angle,
                      uint32_t colour, float alpha);
bool GR_TPage_DrawPart(uint8_t* entry, float left, float top, float width, float height, float x, float y, float xscale,
                       float yscale, float angle, uint32_t colour, float alpha);
bool GR_TPage_DrawGeneral(uint8_t* entry, float left, float top, float width, float height, float x, float y,
                          float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                          float alpha);
bool GR_TPage_DrawTiled(uint8_t* entry, float xo, float yo, float x, float y, float xscale, float yscale, bool htiled,
                        bool vtiled, float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour,
                        float alpha);

struct D3DTexture;
// One quad: corners TL, TR, BR, BL as (x, y) pairs; vertex colours (ARGB).
void GR_Texture_AddQuad(D3DTexture* texture, const float (&corners)[8], float uL, float vT, float uR, float vB,
                        const uint32_t (&colours)[4]);
