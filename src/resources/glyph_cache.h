// The glyph cache of a TrueType font: a square texture cut into equal cells,
// each holding one rendered glyph, reused least recently used first. The
// font keeps a pixel copy of the texture; changed cells are uploaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "resources/font.h"

struct FT_FaceRec_;
struct FT_LibraryRec_;

struct GlyphCell {
    GlyphCell* next = nullptr;
    GlyphCell* prev = nullptr;
    CFontGlyph* glyph = nullptr;
    int32_t x = 0;
    int32_t y = 0;
    uint32_t lastUse = 0;
};

struct GlyphCache {
    GlyphCell* head = nullptr;
    GlyphCell* tail = nullptr;
    int32_t textureId = -1;
    int32_t cellCount = 0;
    FT_FaceRec_* face = nullptr;
    int32_t cellWidth = 0;
    int32_t cellHeight = 0;
    int32_t textureWidth = 0;
    int32_t textureHeight = 0;
    int32_t gapX = 2;
    int32_t gapY = 2;
    // The size's ascender in 26.6 units: glyph rows start below it.
    long ascender = 0;
    // The texture's pixels: blue, green, red, alpha.
    std::vector<uint8_t> pixels;
    std::vector<GlyphCell> cells;

    ~GlyphCache();
    // Lays the cells out over a width x height texture (made through the
    // renderer) with cells of the face's size.
    void Init(int32_t width, int32_t height, int32_t cellW, int32_t cellH);
    // Puts g into the least recently used cell, flushing the batch first when
    // that cell was used in this frame; returns the cell.
    GlyphCell* RenderGlyph(CFontGlyph* g, uint32_t frame);
    // Moves a cell to the head (most recently used).
    void Touch(GlyphCell* cell);
};

constexpr int32_t GLYPH_CACHE_MAX_SIDE = 4096;

// The side of a cache texture for cells of the face's line height and
// greatest advance (26.6 units): from 512, doubled while fewer than 20
// padded cells fit, never past GLYPH_CACHE_MAX_SIDE.
int32_t GlyphCache_ChooseSide(long lineHeight26, long maxAdvance26);

// The FreeType library shared by every TrueType font (null when it could not
// start); Font_Init restarts it.
FT_LibraryRec_* Font_FreeTypeLibrary();
void Font_RestartFreeType();
void Font_StopFreeType();

// The frame number glyph cells remember as their last use.
uint32_t Font_CurrentFrame();
void Font_SetFrameSource(uint32_t (*source)());
