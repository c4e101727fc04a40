/*
 * Loads TrueType fonts through FreeType and draws their glyphs on demand into a texture of equal
 * cells. CFontTL::LoadTrueType reads the file, builds a table of glyph measurements and creates
 * the cache, but draws no glyph yet. GlyphCache::RenderGlyph later takes the least recently used
 * cell, draws the glyph into a pixel copy in memory and uploads that cell. A linked list running
 * from most to least recently used decides which cell is given up. The FreeType library has to be
 * started before a font is loaded, and the frame number tells whether a cell may still be needed
 * by queued quads.
 */
#include "resources/glyph_cache.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>

#include "core/console.h"
#include "core/load_save.h"
#include "core/memory_manager.h"
#include "resources/debug_overlay.h"
#include "resources/font_render.h"
#include "script/vm_support.h"

namespace {

// Null until Font_RestartFreeType succeeds; LoadTrueType then stops before opening a face.
FT_Library g_library = nullptr;
// Replaces the overlay's frame counter when set; null means the overlay's counter is used.
uint32_t (*g_frameSource)() = nullptr;

// ceil(v / 64) on 26.6 values.
long Ceil64(long v) {
    // Adding 63 before the shift rounds up: 64 gives 1, 65 gives 2 and 0 stays 0.
    return (v + 63) >> 6;
}

// Fills the part of the rectangle that lies inside the texture with white at alpha 0. The colour
// stays white for good, as RenderGlyph writes only the alpha byte.
void ClearRect(std::vector<uint8_t>& pixels, int32_t texW, int32_t texH, int32_t x, int32_t y, int32_t w, int32_t h) {
    for (int32_t row = std::max(y, 0); row < std::min(y + h, texH); ++row) {
        for (int32_t col = std::max(x, 0); col < std::min(x + w, texW); ++col) {
            uint8_t* p = &pixels[(static_cast<size_t>(row) * static_cast<size_t>(texW) + static_cast<size_t>(col)) * 4];
            p[0] = 255, p[1] = 255, p[2] = 255, p[3] = 0;
        }
    }
}

// The coverage of pixel col of a bitmap row, 0 to 255.
uint8_t Coverage(const FT_Bitmap& bm, const uint8_t* row, int32_t col) {
    switch (bm.pixel_mode) {
        case FT_PIXEL_MODE_MONO:
            // Eight pixels to a byte, leftmost in the highest bit: column 10 is in byte 1 under
            // the mask 0x20.
            return (row[col >> 3] & (0x80 >> (col & 7))) != 0 ? 255 : 0;
        case FT_PIXEL_MODE_GRAY2: {
            // Four pixels to a byte: column 5 is in byte 1, shifted down by 4. The values 0 to 3
            // times 85 spread over 0 to 255.
            int v = (row[col >> 2] >> (6 - 2 * (col & 3))) & 3;
            return static_cast<uint8_t>(v * 85);
        }
        case FT_PIXEL_MODE_GRAY4: {
            // Two pixels to a byte, the left one in the high half. The values 0 to 15 times 17
            // reach exactly 255.
            int v = (row[col >> 1] >> (4 - 4 * (col & 1))) & 15;
            return static_cast<uint8_t>(v * 17);
        }
        case FT_PIXEL_MODE_GRAY:
        case FT_PIXEL_MODE_LCD:
        case FT_PIXEL_MODE_LCD_V:
            return row[col];
        // Other pixel modes count as no coverage, so the glyph's cell stays blank.
        default:
            return 0;
    }
}

}  // namespace

FT_LibraryRec_* Font_FreeTypeLibrary() {
    return g_library;
}

// FreeType destroys a library's faces together with it, so caches that still own a face must be
// deleted before this runs. Clearing the pointer turns a repeated stop into a no-op.
void Font_StopFreeType() {
    if (g_library != nullptr) FT_Done_FreeType(g_library);
    g_library = nullptr;
}

void Font_RestartFreeType() {
    Font_StopFreeType();
    FT_Error error = FT_Init_FreeType(&g_library);
    if (error != 0) {
        DebugConsole->Output("Error while initialising FreeType %d\n", error);
        // Leaves a plain null after a failed start, which is what LoadTrueType tests for.
        g_library = nullptr;
    }
}

uint32_t Font_CurrentFrame() {
    return g_frameSource != nullptr ? g_frameSource() : DebugOverlay_FrameNumber();
}

void Font_SetFrameSource(uint32_t (*source)()) {
    g_frameSource = source;
}

int32_t GlyphCache_ChooseSide(long lineHeight26, long maxAdvance26) {
    // Each cell is counted with 4 pixels of padding both ways. A line height and advance of 200
    // pixels give 204 * 204 = 41616: side 512 holds only 6 such areas, side 1024 holds 25, so 1024
    // is chosen.
    long area = (Ceil64(lineHeight26) + 4) * (Ceil64(maxAdvance26) + 4);
    // Keeps the division below from dividing by zero or a negative area.
    if (area <= 0) area = 1;
    int32_t side = 512;
    // A huge size must not ask for an endless texture (and its pixel copy):
    // past the cap fewer cells fit, and glyphs too big for one are not drawn.
    while (static_cast<long>(side) * side / area < 20 && side < GLYPH_CACHE_MAX_SIDE)
        side *= 2;
    return side;
}

// The cache owns both its texture and its face. LoadTrueType hands the face over, and from then on
// nothing else may free it.
GlyphCache::~GlyphCache() {
    if (textureId >= 0) Font_Renderer().FreeTexture(textureId);
    if (face != nullptr) FT_Done_Face(face);
}

void GlyphCache::Init(int32_t width, int32_t height, int32_t cellW, int32_t cellH) {
    textureId = Font_Renderer().CreateTexture(width, height);
    int32_t realW = width, realH = height;
    // The renderer may report a size other than the one asked for. Layout, pixel copy and upload
    // pitch all follow the reported size; the requested one is the fallback.
    if (textureId >= 0 && !Font_Renderer().TextureSize(textureId, &realW, &realH)) realW = width, realH = height;
    textureWidth = realW;
    textureHeight = realH;
    pixels.assign(static_cast<size_t>(realW) * static_cast<size_t>(realH) * 4, 0);
    for (size_t i = 0; i < pixels.size(); i += 4)
        pixels[i] = 255, pixels[i + 1] = 255, pixels[i + 2] = 255, pixels[i + 3] = 0;
    // At least one pixel each way, so the divisions below have a positive divisor even for a face
    // that reports no size.
    cellWidth = std::max(cellW, 1);
    cellHeight = std::max(cellH, 1);
    // With a side of 512, cells 20 wide and gaps of 2, this gives 508 / 22 = 23 columns.
    int32_t columns = (realW - 4) / (cellWidth + gapX);
    int32_t rows = (realH - 4) / (cellHeight + gapY);
    cellCount = columns > 0 && rows > 0 ? columns * rows : 0;
    // The list links are pointers into this vector, so it must not be resized once they are set.
    cells.assign(static_cast<size_t>(cellCount), GlyphCell{});
    int32_t x = 2, y = 2;
    for (int32_t i = 0; i < cellCount; ++i) {
        GlyphCell& c = cells[static_cast<size_t>(i)];
        c.x = x;
        c.y = y;
        c.prev = i > 0 ? &cells[static_cast<size_t>(i - 1)] : nullptr;
        c.next = i + 1 < cellCount ? &cells[static_cast<size_t>(i + 1)] : nullptr;
        x += cellWidth + gapX;
        // Starts a new row when the next cell would cross the right edge. In the 512 example the
        // last cell is at x = 486; the next x of 508 is beyond 492 and wraps.
        if (x > realW - cellWidth) {
            x = 2;
            y += cellHeight + gapY;
        }
    }
    // With no cells both ends stay null, and RenderGlyph then returns null instead of a cell.
    head = cellCount > 0 ? &cells.front() : nullptr;
    tail = cellCount > 0 ? &cells.back() : nullptr;
    // The whole texture is sent once, so later uploads need to cover only the cell that changed.
    if (textureId >= 0) Font_Renderer().UploadRegion(textureId, pixels.data(), realW * 4, 0, 0, realW, realH);
}

void GlyphCache::Touch(GlyphCell* cell) {
    if (cell == head) return;
    // Unlink.
    if (cell->prev != nullptr) cell->prev->next = cell->next;
    if (cell->next != nullptr) cell->next->prev = cell->prev;
    // The cell's prev is still the old neighbour here; it has to be read before the relinking
    // below clears it.
    if (cell == tail) tail = cell->prev;
    // Link at the head.
    cell->prev = nullptr;
    cell->next = head;
    if (head != nullptr) head->prev = cell;
    head = cell;
    if (tail == nullptr) tail = cell;
}

// Evicts, clears, draws and uploads in that order. The lastUse of the cell is read here but not
// written, and a glyph that cannot be drawn still gets its cell, left blank.
GlyphCell* GlyphCache::RenderGlyph(CFontGlyph* g, uint32_t frame) {
    GlyphCell* cell = tail;
    if (cell == nullptr) return nullptr;
    Touch(cell);
    if (cell->glyph != nullptr) {
        // Quads of this frame may still sample the old glyph.
        if (cell->lastUse == frame) Font_Renderer().FlushBatch();
        // A position of -1 marks the evicted glyph as having no cell, the same mark LoadTrueType
        // gives to glyphs never drawn. This comes before g gets its position, so it also works
        // when the cell already held g.
        cell->glyph->x = -1;
        cell->glyph->y = -1;
    }
    cell->glyph = g;
    g->x = static_cast<int16_t>(cell->x);
    g->y = static_cast<int16_t>(cell->y);
    // Clears what the previous glyph left, as the new one may be smaller than the cell.
    ClearRect(pixels, textureWidth, textureHeight, cell->x, cell->y, cellWidth, cellHeight);

    if (face != nullptr) {
        // FreeType returns index 0 for an unmapped code, which draws the font's missing-glyph
        // picture.
        FT_UInt index = FT_Get_Char_Index(face, g->code);
        if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) == 0 &&
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
            const FT_Bitmap& bm = face->glyph->bitmap;
            // Distance from the line's top to the glyph's top. An ascender of 1000 and a bearing
            // of 700 leave 300, which rounds up to 5 pixels below the cell's top.
            int32_t top = cell->y + static_cast<int32_t>(Ceil64(ascender - face->glyph->metrics.horiBearingY));
            int32_t rows = static_cast<int32_t>(bm.rows);
            int32_t width = static_cast<int32_t>(bm.width);
            int32_t pitch = bm.pitch;
            const uint8_t* first = bm.buffer;
            // With a negative pitch the walk starts at the last row in memory and steps backwards.
            // For a pitch of -8 and 3 rows it starts 16 bytes in.
            if (pitch < 0 && rows > 0) first = bm.buffer - static_cast<ptrdiff_t>(pitch) * (rows - 1);
            // Clipped to the cell and to the texture.
            int32_t cellBottom = std::min(cell->y + cellHeight, textureHeight);
            int32_t cellRight = std::min(cell->x + cellWidth, textureWidth);
            for (int32_t r = 0; r < rows && first != nullptr; ++r) {
                int32_t ty = top + r;
                // Rows above the cell are skipped rather than ending the loop, since later rows
                // may still fall inside it.
                if (ty < cell->y || ty >= cellBottom) continue;
                const uint8_t* src = first + static_cast<ptrdiff_t>(pitch) * r;
                for (int32_t col = 0; col < width; ++col) {
                    int32_t tx = cell->x + col;
                    if (tx >= cellRight) break;
                    uint8_t* p = &pixels[(static_cast<size_t>(ty) * static_cast<size_t>(textureWidth) +
                                          static_cast<size_t>(tx)) *
                                         4];
                    p[3] = Coverage(bm, src, col);
                }
            }
        }
    }
    if (textureId >= 0) {
        int32_t w = std::min(cellWidth, textureWidth - cell->x);
        int32_t h = std::min(cellHeight, textureHeight - cell->y);
        // The renderer expects the whole picture with its full pitch and picks out the cell's
        // rectangle itself.
        Font_Renderer().UploadRegion(textureId, pixels.data(), textureWidth * 4, cell->x, cell->y, w, h);
    }
    return cell;
}

// Replaces whatever the font held before. Each failed step returns early, before the cache exists,
// so such a font is left without a cache or usable glyphs.
void CFontTL::LoadTrueType(const char* fileName, int32_t size, bool bold, bool italic, int32_t first, int32_t last) {
    Clear();
    SetName(fileName);
    m_size = size;
    m_bold = bold;
    m_italic = italic;
    m_first = std::max(first, 0);
    m_last = std::min(last, 255);
    m_charset = 0;
    m_antialias = 3;
    if (fileName == nullptr) return;

    int64_t length = 0;
    void* bytes = nullptr;
    // A file in the save area wins over a bundled one of the same name.
    if (LoadSave_SaveFileExists(fileName))
        bytes = LoadSave_ReadSaveFile(fileName, &length);
    else if (LoadSave_BundleFileExists(fileName))
        bytes = LoadSave_ReadBundleFile(fileName, &length);
    if (bytes == nullptr) {
        DebugConsole->Output("FreeType :: unable to find font file %s\n", fileName);
        return;
    }
    // FreeType reads from this memory for as long as the face lives, so the bytes must outlast the
    // cache that owns the face.
    m_fileBytes = static_cast<uint8_t*>(bytes);
    m_fileSize = static_cast<size_t>(length);

    FT_Library library = Font_FreeTypeLibrary();
    if (library == nullptr) return;
    FT_Face face = nullptr;
    FT_Error error = FT_New_Memory_Face(library, m_fileBytes, static_cast<FT_Long>(m_fileSize), 0, &face);
    if (error != 0) {
        DebugConsole->Output("FreeType :: error = %08x(%d) :: Unable to open font file %s\n", error, error, fileName);
        return;
    }
    // The size is in 26.6 points. Zero width and zero resolutions mean equal to the height and 72
    // dpi, so a point is a pixel: size 12 passes 768 and gives 12 pixels.
    error = FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(size) * 64, 0, 0);
    if (error != 0) {
        DebugConsole->Output("FreeType :: error = %08x(%d) :: Unable to set font pixel size\n", error, error);
        // No cache owns the face yet, so the error paths have to release it themselves.
        FT_Done_Face(face);
        return;
    }
    error = FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    if (error != 0) {
        DebugConsole->Output("FreeType :: error = %08x(%d) :: Unable to select unicode font character map\n", error,
                             error);
        FT_Done_Face(face);
        return;
    }

    const FT_Size_Metrics& sm = face->size->metrics;
    // Count the map first: one record per character plus the space record.
    size_t count = 1;
    FT_UInt gindex = 0;
    for (FT_ULong c = FT_Get_First_Char(face, &gindex); gindex != 0; c = FT_Get_Next_Char(face, c, &gindex))
        if (c <= 0xFFFF && c != 32) ++count;
    m_glyphs = static_cast<CFontGlyph*>(MemoryManager_Alloc(sizeof(CFontGlyph) * count, __FILE__, __LINE__, true));

    long spaceAdvance = 0;
    if (FT_Load_Char(face, 32, FT_LOAD_DEFAULT) == 0) spaceAdvance = face->glyph->advance.x;
    // The space carries only its advance. Its position is 0 and not -1, so it does not look like a
    // glyph that still waits for a cell.
    m_glyphs[0] = CFontGlyph{32, 0, 0, 0, 0, static_cast<int16_t>(Ceil64(spaceAdvance)), 0};
    int32_t n = 1;
    for (FT_ULong c = FT_Get_First_Char(face, &gindex); gindex != 0; c = FT_Get_Next_Char(face, c, &gindex)) {
        // Codes are 16 bits: characters above U+FFFF would land on others.
        if (c > 0xFFFF || c == 32 || static_cast<size_t>(n) >= count) continue;
        // A glyph that fails to load is left out, so fewer records may be used than were counted;
        // m_glyphCount takes the number really filled.
        if (FT_Load_Glyph(face, gindex, FT_LOAD_DEFAULT) != 0) continue;
        const FT_Glyph_Metrics& m = face->glyph->metrics;
        CFontGlyph& g = m_glyphs[n++];
        g.code = static_cast<uint16_t>(c);
        g.x = -1;
        g.y = -1;
        g.width = static_cast<int16_t>(Ceil64(m.width));
        // Measured from the top of the line, not of the glyph. With height 640, ascender 1000 and
        // bearing 700 it is 940, or 15 pixels: the 5 rows RenderGlyph leaves free plus 10 of the
        // glyph.
        g.height = static_cast<int16_t>(Ceil64(m.height + sm.ascender - m.horiBearingY));
        g.shift = static_cast<int16_t>(Ceil64(m.horiAdvance));
        g.offset = static_cast<int16_t>(Ceil64(m.horiBearingX));
    }
    m_glyphCount = n;
    // Cells keep pointers to glyph records, so sorting has to be finished before the first glyph
    // is cached.
    SortGlyphs();
    m_lineHeight = static_cast<int32_t>(Ceil64(sm.height));

    int32_t side = GlyphCache_ChooseSide(sm.height, sm.max_advance);
    m_cache = new GlyphCache();
    // From here the cache's destructor frees the face, and no error path below may do so.
    m_cache->face = face;
    m_cache->ascender = sm.ascender;
    m_cache->Init(side, side, static_cast<int32_t>(Ceil64(sm.max_advance)), static_cast<int32_t>(Ceil64(sm.height)));
    m_cells = static_cast<GlyphCell**>(
        MemoryManager_Alloc(sizeof(GlyphCell*) * static_cast<size_t>(m_glyphCount), __FILE__, __LINE__, true));
    m_textureId = m_cache->textureId;
    m_texelOffset = 0.0f;
}
