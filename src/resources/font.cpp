/*
 * Keeps the table of fonts and turns data-file records, sprite frames and the built-in debug
 * glyphs into one form: a glyph array sorted by code, which measuring and drawing then search.
 * Font_Load replaces the whole table, the add functions append to it, and the replace functions
 * swap the font in a slot, so an index keeps its place until the table is cleared. Textures are
 * reached through the installed IFontRenderer and sprite facts through the hooks, and both may be
 * absent.
 */
#include "resources/font.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/utf8.h"
#include "graphics/colour_convert.h"
#include "resources/debug_overlay.h"
#include "resources/font_render.h"
#include "resources/glyph_cache.h"
#include "runner/game_data.h"
#include "script/vm_support.h"

namespace {

// ---- The null renderer: no textures, no batch ----
class NullFontRenderer final : public IFontRenderer {
public:
    int32_t CreateTexture(int32_t, int32_t) override { return -1; }
    void UploadRegion(int32_t, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t) override {}
    void FreeTexture(int32_t) override {}
    bool TextureSize(int32_t, int32_t*, int32_t*) override { return false; }
    TextVertex* AllocVertices(int32_t, int32_t) override { return nullptr; }
    void ReturnVertices(int32_t) override {}
    void FlushBatch() override {}
    float Depth() override { return 0.0f; }
    uint32_t DrawColour() override { return m_colour; }
    float DrawAlpha() override { return m_alpha; }
    // Colour and alpha are remembered although nothing is drawn, so code that sets them and reads
    // them back gets its own values.
    void SetDrawColourAndAlpha(uint32_t colour, float alpha) override {
        m_colour = colour;
        m_alpha = alpha;
    }
    bool CornerIds() override { return false; }
    int32_t OverlayFontTexture() override { return -1; }

private:
    uint32_t m_colour = 0;
    float m_alpha = 1.0f;
};

NullFontRenderer g_nullRenderer;
// Never null, which lets Font_Renderer return a reference. The renderer is borrowed: nothing here
// deletes it.
IFontRenderer* g_renderer = &g_nullRenderer;
// Any hook may be null, so each is tested before it is called.
FontSpriteHooks g_sprites;

// ---- The table ----
constexpr int32_t kGrowBy = 5;
// Fonts and names are parallel arrays that own their entries. A null font marks an empty slot,
// which still counts in g_count.
CFontTL** g_fonts = nullptr;
char** g_names = nullptr;
int32_t g_count = 0;
int32_t g_capacity = 0;
// Character codes used for sprite fonts added by a first position; only meaningful while
// g_hasCharacterTable is true.
uint16_t g_characterTable[256];
bool g_hasCharacterTable = false;

bool Has(size_t imageSize, uint64_t offset, uint64_t length) {
    // Written as a subtraction because offset + length could wrap around. With an image of 100
    // bytes, offset 90 and length 20 fail, since only 10 bytes remain.
    return offset <= imageSize && length <= imageSize - offset;
}

uint32_t ReadU32(const uint8_t* p) {
    // Built byte by byte, so the value needs no alignment and does not depend on the machine's
    // byte order.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint16_t ReadU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

float ReadF32(const uint8_t* p) {
    uint32_t bits = ReadU32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// The zero-terminated text at an image offset, null when it runs off the image.
const char* TextAt(const uint8_t* image, size_t imageSize, uint32_t offset) {
    if (offset >= imageSize) return nullptr;
    if (std::memchr(image + offset, 0, imageSize - offset) == nullptr) return nullptr;
    return reinterpret_cast<const char*>(image + offset);
}

char* Duplicate(const char* text) {
    return text != nullptr ? String_Duplicate(text) : nullptr;
}

// Empties the slot without closing the gap, so the indices of the other fonts stay valid.
void DeleteSlot(int32_t i) {
    delete g_fonts[i];
    g_fonts[i] = nullptr;
    MemoryManager_Free(g_names[i]);
    g_names[i] = nullptr;
}

void ClearTable() {
    for (int32_t i = 0; i < g_count; ++i)
        DeleteSlot(i);
    MemoryManager_Free(g_fonts);
    MemoryManager_Free(g_names);
    g_fonts = nullptr;
    g_names = nullptr;
    g_count = 0;
    g_capacity = 0;
}

void Reserve(int32_t capacity) {
    if (capacity <= g_capacity) return;
    g_fonts = static_cast<CFontTL**>(
        MemoryManager_Realloc(g_fonts, sizeof(CFontTL*) * static_cast<size_t>(capacity), __FILE__, __LINE__));
    g_names = static_cast<char**>(
        MemoryManager_Realloc(g_names, sizeof(char*) * static_cast<size_t>(capacity), __FILE__, __LINE__));
    // Reallocated memory past the old capacity holds no defined values, while Font_Exists and
    // DeleteSlot rely on null for an empty slot.
    for (int32_t i = g_capacity; i < capacity; ++i) {
        g_fonts[i] = nullptr;
        g_names[i] = nullptr;
    }
    g_capacity = capacity;
}

// Takes ownership of the font and gives it the next index; slots emptied by Font_Delete are not
// reused. After a load of 7 fonts the capacity grows from 7 to 12 and the new font is __newfont7
// at index 7.
int32_t Append(CFontTL* font) {
    if (g_count >= g_capacity) Reserve(g_capacity + kGrowBy);
    int32_t index = g_count++;
    g_fonts[index] = font;
    char name[32];
    std::snprintf(name, sizeof name, "__newfont%d", index);
    g_names[index] = String_Duplicate(name);
    return index;
}

// The caller must have checked the index. The slot's name stays, so a replaced font is still found
// under its old name.
void ReplaceAt(int32_t index, CFontTL* font) {
    delete g_fonts[index];
    g_fonts[index] = font;
}

// The characters of a UTF-8 text as 16-bit codes.
int32_t DecodeCharacters(const char* text, uint16_t* out, int32_t capacity) {
    int32_t n = 0;
    const char* cursor = text;
    while (n < capacity) {
        int c = UTF8_DecodeChar(&cursor);
        if (c == 0) break;
        // Only the low 16 bits are kept: code 0x1F600 is stored as 0xF600. No terminator is
        // written, so callers go by the returned count.
        out[n++] = static_cast<uint16_t>(c);
    }
    return n;
}

int32_t SpriteFrames(int32_t sprite) {
    return g_sprites.frameCount != nullptr ? g_sprites.frameCount(sprite) : 0;
}

// The caller owns the new font until it hands it to Append or ReplaceAt.
CFontTL* MakeSpriteFont(int32_t sprite, const uint16_t* characters, int32_t count, bool proportional,
                        int32_t separation) {
    CFontTL* font = new CFontTL();
    font->LoadFromSprite(sprite, characters, count, proportional, separation);
    return font;
}

}  // namespace

IFontRenderer* Font_SetRenderer(IFontRenderer* renderer) {
    // The null renderer is reported as null, so passing the result back in later restores the
    // earlier state in either case.
    IFontRenderer* old = g_renderer == &g_nullRenderer ? nullptr : g_renderer;
    g_renderer = renderer != nullptr ? renderer : &g_nullRenderer;
    return old;
}

IFontRenderer& Font_Renderer() {
    return *g_renderer;
}

uint32_t Font_VertexColour(uint32_t colour, float alpha) {
    return Colour_ToARGB(colour, alpha);
}

FontSpriteHooks Font_SetSpriteHooks(const FontSpriteHooks& hooks) {
    FontSpriteHooks old = g_sprites;
    g_sprites = hooks;
    return old;
}

const FontSpriteHooks& Font_SpriteHooks() {
    return g_sprites;
}

// ---- CFontTL ----

CFontTL::CFontTL() {
    // Clear frees the pointers it finds, so the class must give its members initial values before
    // this body runs.
    Clear();
}

CFontTL::~CFontTL() {
    Clear();
}

void CFontTL::FreeFace() {
    delete m_cache;
    m_cache = nullptr;
    // Only the array of cell pointers is freed here, not the cells it points to.
    MemoryManager_Free(m_cells);
    m_cells = nullptr;
}

void CFontTL::Clear() {
    MemoryManager_Free(m_name);
    m_name = nullptr;
    m_size = 12;
    m_bold = false;
    m_italic = false;
    m_first = 32;
    m_last = 128;
    m_sprite = -1;
    m_xscale = 1.0f;
    m_yscale = 1.0f;
    m_texelOffset = 0.0f;
    // The cache owns the font's texture when there is one; the face reads
    // the file bytes, so it closes first.
    if (m_cache != nullptr && m_cache->textureId == m_textureId) m_textureId = -1;
    FreeFace();
    FreeTexture();
    MemoryManager_Free(m_fileBytes);
    m_fileBytes = nullptr;
    m_fileSize = 0;
    m_lineHeight = 0;
    MemoryManager_Free(m_glyphs);
    m_glyphs = nullptr;
    m_glyphCount = 0;
    m_hasTPage = false;
    // This points into the data-file image and is not owned, so it is dropped without being freed.
    m_tpageEntry = nullptr;
    m_builtin = false;
    m_tpage = FontTPage{};
    m_pageIsIndex = false;
    m_textureWidth = 0;
    m_textureHeight = 0;
}

void CFontTL::SetName(const char* name) {
    // The old name goes before the new one is copied, so the argument must not be this font's own
    // m_name.
    MemoryManager_Free(m_name);
    m_name = Duplicate(name);
}

void CFontTL::SortGlyphs() {
    // FindGlyph's binary search needs ascending codes. A stable sort keeps glyphs with equal codes
    // in the order they were loaded.
    std::stable_sort(m_glyphs, m_glyphs + m_glyphCount,
                     [](const CFontGlyph& a, const CFontGlyph& b) { return a.code < b.code; });
}

// Reads a 44-byte record followed by one 4-byte offset per glyph; all offsets count from the start
// of the image. Each failing return leaves the font in its cleared state.
bool CFontTL::LoadFromChunk(const uint8_t* image, size_t imageSize, uint32_t recordOffset) {
    Clear();
    if (!Has(imageSize, recordOffset, 44)) return false;
    const uint8_t* rec = image + recordOffset;
    uint32_t glyphCount = ReadU32(rec + 40);
    // The product is taken in 64 bits: in 32 bits a count of 0x40000000 times 4 would wrap to 0
    // and pass the check.
    if (!Has(imageSize, static_cast<uint64_t>(recordOffset) + 44, static_cast<uint64_t>(glyphCount) * 4)) return false;
    const char* typeface = TextAt(image, imageSize, ReadU32(rec + 4));
    if (typeface == nullptr && ReadU32(rec + 4) != 0) return false;

    uint32_t tpage = ReadU32(rec + 28);
    if (tpage != 0) {
        if (!Has(imageSize, tpage, 22)) return false;
        const uint8_t* t = image + tpage;
        m_tpage = FontTPage{ReadU16(t),      ReadU16(t + 2),  ReadU16(t + 4),  ReadU16(t + 6),
                            ReadU16(t + 8),  ReadU16(t + 10), ReadU16(t + 12), ReadU16(t + 14),
                            ReadU16(t + 16), ReadU16(t + 18), ReadU16(t + 20)};
        m_hasTPage = true;
        // The entry's address is kept, so the image must outlive the font's use of it.
        m_tpageEntry = t;
        // With no textures counted yet, the page number is kept as an index that DrawTexture looks
        // up at each call; otherwise it is used as it stands.
        m_pageIsIndex = GameData_TextureCount() == 0;
        m_textureWidth = m_tpage.srcWidth;
        m_textureHeight = m_tpage.srcHeight;
    }
    m_size = static_cast<int32_t>(ReadU32(rec + 8));
    m_bold = ReadU32(rec + 12) != 0;
    m_italic = ReadU32(rec + 16) != 0;
    // Three values share this word: 0x04010020 gives first character 32, charset 1 and antialias 4
    // - 1 = 3. A zero in either upper byte leaves that field as it was.
    uint32_t packed = ReadU32(rec + 20);
    m_first = static_cast<int32_t>(packed & 0xFFFF);
    if (((packed >> 16) & 0xFF) != 0) m_charset = static_cast<int32_t>((packed >> 16) & 0xFF);
    if ((packed >> 24) != 0) m_antialias = static_cast<int32_t>(packed >> 24) - 1;
    m_last = static_cast<int32_t>(ReadU32(rec + 24));
    m_xscale = ReadF32(rec + 32);
    m_yscale = ReadF32(rec + 36);

    if (glyphCount > 0) {
        m_glyphs =
            static_cast<CFontGlyph*>(MemoryManager_Alloc(sizeof(CFontGlyph) * glyphCount, __FILE__, __LINE__, true));
    }
    for (uint32_t i = 0; i < glyphCount; ++i) {
        uint32_t g = ReadU32(rec + 44 + 4 * static_cast<size_t>(i));
        if (g == 0 || !Has(imageSize, g, 14)) {
            // Clearing also releases the glyphs read so far and the page details set above.
            Clear();
            return false;
        }
        const uint8_t* p = image + g;
        CFontGlyph& glyph = m_glyphs[i];
        glyph.code = ReadU16(p);
        glyph.x = static_cast<int16_t>(ReadU16(p + 2));
        glyph.y = static_cast<int16_t>(ReadU16(p + 4));
        glyph.width = static_cast<int16_t>(ReadU16(p + 6));
        glyph.height = static_cast<int16_t>(ReadU16(p + 8));
        glyph.shift = static_cast<int16_t>(ReadU16(p + 10));
        glyph.offset = static_cast<int16_t>(ReadU16(p + 12));
        m_lineHeight = std::max<int32_t>(m_lineHeight, glyph.height);
        ++m_glyphCount;
    }
    SortGlyphs();
    SetName(typeface);
    return true;
}

// Makes one glyph per frame, pairing characters and frames by position; the shorter of the two
// decides how many. If no space is among them, one is added.
void CFontTL::LoadFromSprite(int32_t sprite, const uint16_t* characters, int32_t count, bool proportional,
                             int32_t separation) {
    Clear();
    m_sprite = sprite;
    int32_t frames = SpriteFrames(sprite);
    int32_t n = std::min(count, frames);
    if (n < 0) n = 0;
    bool hasSpace = false;
    for (int32_t j = 0; j < n; ++j)
        hasSpace = hasSpace || characters[j] == 32;
    int32_t total = n + (hasSpace ? 0 : 1);
    m_glyphs = static_cast<CFontGlyph*>(
        MemoryManager_Alloc(sizeof(CFontGlyph) * static_cast<size_t>(total), __FILE__, __LINE__, true));
    int32_t spriteWidth = g_sprites.width != nullptr ? g_sprites.width(sprite) : 0;
    int32_t spriteHeight = g_sprites.height != nullptr ? g_sprites.height(sprite) : 0;
    int32_t widest = -999;
    for (int32_t j = 0; j < n; ++j) {
        int32_t left = 0, right = spriteWidth;
        if (proportional && j < frames && g_sprites.frameExtent != nullptr) {
            if (!g_sprites.frameExtent(sprite, j, &left, &right)) left = 0, right = spriteWidth;
        }
        CFontGlyph& g = m_glyphs[j];
        g.code = characters[j];
        g.x = 0;
        g.y = 0;
        // For sprite fonts this field holds the frame number, not a width.
        g.width = static_cast<int16_t>(j);
        g.height = static_cast<int16_t>(spriteHeight);
        // The advance is the frame's used extent plus the separation: an extent of 2 to 10 with
        // separation 1 gives a shift of 9, and the offset of -2 removes the blank left edge.
        g.shift = static_cast<int16_t>(separation + right - left);
        g.offset = static_cast<int16_t>(-left);
        if (g.code != 32) widest = std::max<int32_t>(widest, g.shift);
    }
    if (!hasSpace) {
        CFontGlyph& space = m_glyphs[n];
        // The added space advances as far as the widest character. Its frame number n lies just
        // past the frames used for characters.
        space = CFontGlyph{
            32, 0, 0, static_cast<int16_t>(n), static_cast<int16_t>(spriteHeight), static_cast<int16_t>(widest), 0};
    }
    m_glyphCount = total;
    SortGlyphs();
    m_lineHeight = spriteHeight;
    m_first = m_glyphCount > 0 ? m_glyphs[0].code : 0;
    // One past the last glyph's place, as the sprite font has always answered.
    m_last = m_first + m_glyphCount;
}

void CFontTL::LoadBuiltin() {
    Clear();
    SetName("debug");
    m_size = 10;
    m_charset = 0;
    m_antialias = 3;
    m_first = DEBUG_OVERLAY_FIRST_CHAR;
    m_last = DEBUG_OVERLAY_LAST_CHAR;
    m_texelOffset = 0.5f;
    m_glyphCount = DEBUG_OVERLAY_GLYPH_COUNT;
    m_glyphs = static_cast<CFontGlyph*>(
        MemoryManager_Alloc(sizeof(CFontGlyph) * DEBUG_OVERLAY_GLYPH_COUNT, __FILE__, __LINE__, true));
    const uint8_t(*table)[4] = DebugOverlay_GlyphTable();
    for (int32_t i = 0; i < DEBUG_OVERLAY_GLYPH_COUNT; ++i) {
        CFontGlyph& g = m_glyphs[i];
        // Codes rise by one per entry, so the array is already in the order FindGlyph needs and is
        // not sorted.
        g.code = static_cast<uint16_t>(DEBUG_OVERLAY_FIRST_CHAR + i);
        g.x = table[i][0];
        g.y = table[i][1];
        g.width = table[i][2];
        g.height = table[i][3];
        g.shift = g.width;
        g.offset = 0;
        m_lineHeight = std::max<int32_t>(m_lineHeight, g.height);
    }
    m_tpage = FontTPage{0, 0, 256, 128, 0, 0, 256, 128, 256, 128, Font_Renderer().OverlayFontTexture()};
    // The page entry above already holds a texture number, so it must not be looked up as an
    // index.
    m_pageIsIndex = false;
    m_hasTPage = true;
    m_builtin = true;
    m_textureWidth = 256;
    m_textureHeight = 128;
}

// Gives the glyph's position in the sorted array, or -1. A font without glyphs starts with hi at
// -1 and skips the loop.
int32_t CFontTL::FindGlyph(int32_t code) const {
    int32_t lo = 0, hi = m_glyphCount - 1;
    while (lo <= hi) {
        int32_t mid = lo + (hi - lo) / 2;
        int32_t c = m_glyphs[mid].code;
        if (code < c)
            hi = mid - 1;
        else if (code > c)
            lo = mid + 1;
        else
            return mid;
    }
    return -1;
}

// Finds a glyph for drawing, using the fallback character for a missing code and giving null when
// that is missing too. The pointer leads into the font's own array, so it ends with the next Clear
// or load.
const CFontGlyph* CFontTL::GetGlyph(int32_t code) {
    int32_t i = FindGlyph(code);
    if (i < 0) {
        if (code == FONT_FALLBACK_CHARACTER) return nullptr;
        i = FindGlyph(FONT_FALLBACK_CHARACTER);
        if (i < 0) return nullptr;
    }
    CFontGlyph* g = &m_glyphs[i];
    if (m_cache != nullptr && m_cells != nullptr) {
        uint32_t frame = Font_CurrentFrame();
        // A position of -1, -1 marks a glyph without a picture in the cache texture, so it is
        // rendered on first use. The stamp below records the frame in which the cell was last
        // needed.
        if (g->x == -1 && g->y == -1) m_cells[i] = m_cache->RenderGlyph(g, frame);
        if (m_cells[i] != nullptr) m_cells[i]->lastUse = frame;
    }
    return g;
}

int32_t CFontTL::GetGlyphShift(int32_t code) {
    // Measuring needs no picture: the cache is left alone.
    int32_t i = FindGlyph(code);
    // A missing code measures 0 here, whereas TextWidth counts the fallback character's shift for
    // it.
    return i >= 0 ? m_glyphs[i].shift : 0;
}

// Sums the shifts of a zero-terminated text, looking the fallback up once before the loop. Shifts
// of 8 and 9 and a missing third character with a fallback shift of 6 give 23.
int32_t CFontTL::TextWidth(const uint16_t* text) {
    if (text == nullptr) return 0;
    int32_t fallback = FindGlyph(FONT_FALLBACK_CHARACTER);
    int32_t fallbackShift = fallback >= 0 ? m_glyphs[fallback].shift : 0;
    int32_t width = 0;
    for (const uint16_t* p = text; *p != 0; ++p) {
        int32_t i = FindGlyph(*p);
        width += i >= 0 ? m_glyphs[i].shift : fallbackShift;
    }
    return width;
}

int32_t CFontTL::DrawTexture() const {
    // The overlay's texture is made again when the texture table was emptied.
    if (m_builtin) return Font_Renderer().OverlayFontTexture();
    if (!m_hasTPage) return m_textureId;
    if (m_pageIsIndex && m_tpage.page >= 0) {
        // A negative slot means the lookup gave no texture, and the plain page number is returned
        // instead.
        int slot = GameData_TextureSlot(static_cast<uint32_t>(m_tpage.page));
        if (slot >= 0) return slot;
    }
    return m_tpage.page;
}

void CFontTL::CreateTexture() {
    // Data-file fonts draw from their page, TrueType fonts from the cache
    // made at load, sprite fonts through the sprite; none has an alpha map.
}

void CFontTL::FreeTexture() {
    if (m_textureId >= 0) Font_Renderer().FreeTexture(m_textureId);
    // Resetting the number makes a repeated call do nothing.
    m_textureId = -1;
}

// ---- The table's interface ----

void Font_Init() {
    // Faces belong to the library: fonts go before it restarts.
    ClearTable();
    Font_RestartFreeType();
    // Until the next successful read of a FONT chunk, Font_AddFromSprite finds no characters.
    g_hasCharacterTable = false;
}

bool Font_Load(const uint8_t* image, size_t imageSize, size_t chunkOffset, uint32_t chunkLength) {
    // The smallest chunk is a 4-byte count plus the closing table of 256 two-byte codes. Both size
    // checks come before ClearTable, so a chunk that fails them leaves the present fonts alone.
    if (!Has(imageSize, chunkOffset, chunkLength) || chunkLength < 4 + 512) return false;
    const uint8_t* chunk = image + chunkOffset;
    uint32_t count = ReadU32(chunk);
    if (static_cast<uint64_t>(count) * 4 + 4 + 512 > chunkLength) return false;
    ClearTable();
    Reserve(static_cast<int32_t>(count));
    // The count is set before any font is read. When a later record fails, the fonts already
    // loaded stay and the remaining slots are empty.
    g_count = static_cast<int32_t>(count);
    const uint8_t* table = chunk + chunkLength - 512;
    for (int i = 0; i < 256; ++i)
        g_characterTable[i] = ReadU16(table + 2 * i);
    g_hasCharacterTable = true;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = ReadU32(chunk + 4 + 4 * static_cast<size_t>(i));
        // A zero offset leaves an empty slot, so the fonts after it keep their indices.
        if (offset == 0) continue;
        if (!Has(imageSize, offset, 44)) return false;
        const char* name = TextAt(image, imageSize, ReadU32(image + offset));
        if (name == nullptr) return false;
        CFontTL* font = new CFontTL();
        if (!font->LoadFromChunk(image, imageSize, offset)) {
            delete font;
            return false;
        }
        g_fonts[i] = font;
        g_names[i] = String_Duplicate(name);
    }
    return true;
}

void Font_InitTextures() {
    for (int32_t i = 0; i < g_count; ++i)
        if (g_fonts[i] != nullptr) g_fonts[i]->CreateTexture();
}

void Font_FreeTextures() {
    // A font with a glyph cache is skipped because the cache owns its texture.
    for (int32_t i = 0; i < g_count; ++i)
        if (g_fonts[i] != nullptr && g_fonts[i]->GetCache() == nullptr) g_fonts[i]->FreeTexture();
}

void Font_Shutdown() {
    Font_FreeTextures();
    // Font_Init starts the font library again after emptying the table, so stopping it has to come
    // last.
    Font_Init();
    Font_StopFreeType();
}

int32_t Font_GetCount() {
    return g_count;
}

bool Font_Exists(int32_t index) {
    return index >= 0 && index < g_count && g_fonts[index] != nullptr;
}

// The table keeps ownership; the pointer ends when the slot is replaced or deleted or the table is
// cleared.
CFontTL* Font_Get(int32_t index) {
    return Font_Exists(index) ? g_fonts[index] : nullptr;
}

const char* Font_GetName(int32_t index) {
    if (!Font_Exists(index) || g_names[index] == nullptr) return "<undefined>";
    return g_names[index];
}

// Compares names exactly, including case, and gives the lowest matching index.
int32_t Font_Find(const char* name) {
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < g_count; ++i)
        if (g_fonts[i] != nullptr && g_names[i] != nullptr && std::strcmp(g_names[i], name) == 0) return i;
    return -1;
}

int32_t Font_AddFromFile(const char* fileName, int32_t size, bool bold, bool italic, int32_t first, int32_t last) {
    CFontTL* font = new CFontTL();
    font->LoadTrueType(fileName, size, bold, italic, first, last);
    // A slot is taken however the load turned out, so a returned index does not prove that the
    // file was read.
    return Append(font);
}

int32_t Font_AddFromSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation) {
    int32_t frames = SpriteFrames(sprite);
    // Characters come from the FONT chunk's table; a range past its end (or a
    // game without one) is clamped away.
    uint16_t chars[256];
    int32_t n = 0;
    if (g_hasCharacterTable) {
        // Positions stay within 0 to 255, so chars cannot overflow: first 250 with 20 frames
        // yields 6 characters.
        for (int32_t j = 0; j < frames && first + j < 256; ++j)
            if (first + j >= 0) chars[n++] = g_characterTable[first + j];
    }
    return Append(MakeSpriteFont(sprite, chars, n, proportional, separation));
}

int32_t Font_AddFromSpriteExt(int32_t sprite, const char* characters, bool proportional, int32_t separation) {
    int32_t length = UTF8_Length(characters);
    // A working buffer only: the codes are copied into the glyphs, so it is freed once the font is
    // made. The extra element keeps the request above zero bytes for an empty text.
    uint16_t* chars = static_cast<uint16_t*>(
        MemoryManager_Alloc(sizeof(uint16_t) * static_cast<size_t>(length + 1), __FILE__, __LINE__, true));
    int32_t n = characters != nullptr ? DecodeCharacters(characters, chars, length) : 0;
    int32_t index = Append(MakeSpriteFont(sprite, chars, n, proportional, separation));
    MemoryManager_Free(chars);
    return index;
}

bool Font_Replace(int32_t index, const char* fileName, int32_t size, bool bold, bool italic, int32_t first,
                  int32_t last) {
    // Only the range is tested, not Font_Exists, so a deleted slot can be filled again. Its name
    // is gone by then, and Font_GetName answers <undefined> for it.
    if (index < 0 || index >= g_count) return false;
    CFontTL* font = new CFontTL();
    font->LoadTrueType(fileName, size, bold, italic, first, last);
    ReplaceAt(index, font);
    return true;
}

bool Font_ReplaceSprite(int32_t index, int32_t sprite, int32_t first, bool proportional, int32_t separation) {
    if (index < 0 || index >= g_count) return false;
    int32_t frames = std::max(SpriteFrames(sprite), 0);
    uint16_t* chars = static_cast<uint16_t*>(
        MemoryManager_Alloc(sizeof(uint16_t) * static_cast<size_t>(frames + 1), __FILE__, __LINE__, true));
    // Codes simply count up from first, without the FONT chunk's table that Font_AddFromSprite
    // uses: first 65 makes frame 0 the letter A and frame 1 the letter B.
    for (int32_t j = 0; j < frames; ++j)
        chars[j] = static_cast<uint16_t>(first + j);
    ReplaceAt(index, MakeSpriteFont(sprite, chars, frames, proportional, separation));
    MemoryManager_Free(chars);
    return true;
}

bool Font_ReplaceSpriteExt(int32_t index, int32_t sprite, const char* characters, bool proportional,
                           int32_t separation) {
    if (index < 0 || index >= g_count) return false;
    int32_t length = UTF8_Length(characters);
    uint16_t* chars = static_cast<uint16_t*>(
        MemoryManager_Alloc(sizeof(uint16_t) * static_cast<size_t>(length + 1), __FILE__, __LINE__, true));
    int32_t n = characters != nullptr ? DecodeCharacters(characters, chars, length) : 0;
    // The new font is complete before the old one is deleted inside ReplaceAt.
    ReplaceAt(index, MakeSpriteFont(sprite, chars, n, proportional, separation));
    MemoryManager_Free(chars);
    return true;
}

bool Font_Delete(int32_t index) {
    if (!Font_Exists(index)) return false;
    // The table does not shrink: Font_GetCount still includes this index, and Font_Exists answers
    // false for it.
    DeleteSlot(index);
    return true;
}

const uint16_t* Font_CharacterTable() {
    return g_hasCharacterTable ? g_characterTable : nullptr;
}
