// Fonts: the font table whose index is the font id scripts use, and the
// font record with its glyphs. Fonts come from the game's FONT chunk, from
// sprite frames, from TrueType files read through FreeType (glyphs rendered
// on demand into a cache texture), and the built-in font of the overlay.
#pragma once

#include <cstddef>
#include <cstdint>

struct GlyphCache;
struct GlyphCell;

// The character every missing character is drawn with, when a font has it.
constexpr int32_t FONT_FALLBACK_CHARACTER = 9647;

// A glyph: where its picture is and how it sits on the line. Sprite fonts
// keep the frame index in width's place.
struct CFontGlyph {
    uint16_t code;
    int16_t x;
    int16_t y;
    int16_t width;
    int16_t height;
    // The horizontal advance.
    int16_t shift;
    // Horizontal displacement of the glyph's left edge from the pen.
    int16_t offset;
};

// A texture-page entry: source rectangle, target rectangle, full size and
// the texture page.
struct FontTPage {
    uint16_t srcX, srcY, srcWidth, srcHeight;
    uint16_t targetX, targetY, targetWidth, targetHeight;
    uint16_t fullWidth, fullHeight;
    // A texture-table id (the built-in font's entry names the overlay's texture).
    int32_t page;
};

// What sprite fonts need from the sprite table (filled by the sprites'
// start-up; any member may be null, which reads as no sprite).
struct FontSpriteHooks {
    bool (*exists)(int32_t sprite) = nullptr;
    int32_t (*frameCount)(int32_t sprite) = nullptr;
    int32_t (*width)(int32_t sprite) = nullptr;
    int32_t (*height)(int32_t sprite) = nullptr;
    // The horizontal extent of a frame: the texture-page entry's target x and
    // x + target width when the sprite has entries, else the frame's visible
    // bounds.
    bool (*frameExtent)(int32_t sprite, int32_t frame, int32_t* left, int32_t* right) = nullptr;
    void (*drawExt)(int32_t sprite, int32_t frame, float x, float y, float xscale, float yscale, float angle,
                    uint32_t colour, float alpha) = nullptr;
    void (*drawGeneral)(int32_t sprite, int32_t frame, float left, float top, float width, float height, float x,
                        float y, float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                        uint32_t c4, float alpha) = nullptr;
};
FontSpriteHooks Font_SetSpriteHooks(const FontSpriteHooks& hooks);
const FontSpriteHooks& Font_SpriteHooks();

class CFontTL {
public:
    CFontTL();
    virtual ~CFontTL();
    CFontTL(const CFontTL&) = delete;
    CFontTL& operator=(const CFontTL&) = delete;

    void Clear();
    // Fills the font from a FONT record of the image; false when the record
    // or anything it points at lies outside the image.
    bool LoadFromChunk(const uint8_t* image, size_t imageSize, uint32_t recordOffset);
    // A TrueType face from the file (save area first, then program folder).
    void LoadTrueType(const char* fileName, int32_t size, bool bold, bool italic, int32_t first, int32_t last);
    // A font of sprite frames, one per listed character.
    void LoadFromSprite(int32_t sprite, const uint16_t* characters, int32_t count, bool proportional,
                        int32_t separation);
    // The built-in font from the overlay's glyph table.
    void LoadBuiltin();

    // Null when the font has neither the character nor the fallback glyph.
    // For TrueType fonts the glyph is put in the cache first.
    const CFontGlyph* GetGlyph(int32_t code);
    int32_t GetGlyphShift(int32_t code);
    // Sum of the unscaled shifts of the characters up to the terminating 0.
    int32_t TextWidth(const uint16_t* text);
    int32_t GetHeight() const { return m_lineHeight; }

    const char* GetName() const { return m_name; }
    int32_t GetSize() const { return m_size; }
    bool GetBold() const { return m_bold; }
    bool GetItalic() const { return m_italic; }
    int32_t GetFirst() const { return m_first; }
    int32_t GetLast() const { return m_last; }
    int32_t GetCharset() const { return m_charset; }
    int32_t GetAntialias() const { return m_antialias; }
    int32_t GetSpriteIndex() const { return m_sprite; }
    float GetXScale() const { return m_xscale; }
    float GetYScale() const { return m_yscale; }
    float GetTexelOffset() const { return m_texelOffset; }
    int32_t GetTextureWidth() const { return m_textureWidth; }
    int32_t GetTextureHeight() const { return m_textureHeight; }
    int32_t GetTextureId() const { return m_textureId; }
    const FontTPage* GetTPage() const { return m_hasTPage ? &m_tpage : nullptr; }
    // The texture-page entry inside the data image (font_get_texture's value
    // for fonts of the image), null for the others.
    const uint8_t* GetTPageEntry() const { return m_tpageEntry; }
    int32_t GetGlyphCount() const { return m_glyphCount; }
    const CFontGlyph* GlyphAt(int32_t i) const { return (i >= 0 && i < m_glyphCount) ? &m_glyphs[i] : nullptr; }
    GlyphCache* GetCache() const { return m_cache; }

    // The texture to draw with: the page of the entry, else the own texture.
    int32_t DrawTexture() const;
    // Makes the device texture of a font that needs one (TrueType caches are
    // made at load); no font source here fills an alpha map.
    void CreateTexture();
    void FreeTexture();

    // Per-line drawing (see text.h for the layout around it).
    void DrawLine(float x, float y, const uint16_t* text, uint32_t colour, float alpha);
    void DrawLineTransformed(float x, float y, const uint16_t* text, float xscale, float yscale, float angle,
                             uint32_t colour, float alpha);
    void DrawLineColour(float x, float y, const uint16_t* text, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                        float alpha);
    void DrawLineTransformedColour(float x, float y, const uint16_t* text, float xscale, float yscale, float angle,
                                   uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);

private:
    void SetName(const char* name);
    void SortGlyphs();
    int32_t FindGlyph(int32_t code) const;
    void FreeFace();
    // What every quad of one line shares: the texture, its size, the depth
    // and whether corners carry their ids.
    struct QuadTarget {
        int32_t texture;
        float width, height;
        float z;
        bool cornerIds;
    };
    QuadTarget LineTarget() const;
    // One textured quad for a glyph; false when the batch has no room.
    bool EmitQuad(const QuadTarget& target, const CFontGlyph& g, const float (*corners)[2], const uint32_t* colours);

    char* m_name = nullptr;
    int32_t m_size = 12;
    bool m_bold = false;
    bool m_italic = false;
    int32_t m_charset = 0;
    int32_t m_antialias = 0;
    int32_t m_first = 32;
    int32_t m_last = 128;
    int32_t m_sprite = -1;
    int32_t m_textureWidth = 0;
    int32_t m_textureHeight = 0;
    int32_t m_lineHeight = 0;
    int32_t m_textureId = -1;
    // The built-in font draws from the overlay's font texture, whatever id
    // it has now.
    bool m_builtin = false;
    bool m_hasTPage = false;
    const uint8_t* m_tpageEntry = nullptr;
    FontTPage m_tpage{};
    // The page word was read before the game's textures were made: it is the
    // index of a TXTR entry, whose texture slot is looked up when drawing.
    bool m_pageIsIndex = false;
    int32_t m_glyphCount = 0;
    CFontGlyph* m_glyphs = nullptr;
    float m_xscale = 1.0f;
    float m_yscale = 1.0f;
    float m_texelOffset = 0.0f;
    uint8_t* m_fileBytes = nullptr;
    size_t m_fileSize = 0;
    GlyphCache* m_cache = nullptr;
    // One per glyph: the cell holding it.
    GlyphCell** m_cells = nullptr;
};

// ---- The font table ----
void Font_Init();
// The FONT chunk reader: false when the chunk or a record is malformed.
bool Font_Load(const uint8_t* image, size_t imageSize, size_t chunkOffset, uint32_t chunkLength);
void Font_InitTextures();
void Font_FreeTextures();
void Font_Shutdown();
int32_t Font_GetCount();
bool Font_Exists(int32_t index);
CFontTL* Font_Get(int32_t index);
const char* Font_GetName(int32_t index);
int32_t Font_Find(const char* name);
int32_t Font_AddFromFile(const char* fileName, int32_t size, bool bold, bool italic, int32_t first, int32_t last);
int32_t Font_AddFromSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation);
int32_t Font_AddFromSpriteExt(int32_t sprite, const char* characters, bool proportional, int32_t separation);
bool Font_Replace(int32_t index, const char* fileName, int32_t size, bool bold, bool italic, int32_t first,
                  int32_t last);
bool Font_ReplaceSprite(int32_t index, int32_t sprite, int32_t first, bool proportional, int32_t separation);
bool Font_ReplaceSpriteExt(int32_t index, int32_t sprite, const char* characters, bool proportional,
                           int32_t separation);
bool Font_Delete(int32_t index);
// The 256 character codes at the end of the FONT chunk; null without one.
const uint16_t* Font_CharacterTable();

// The font builtins (resource family).
void Font_RegisterFunctions();
