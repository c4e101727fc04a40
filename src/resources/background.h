// Backgrounds: single images drawn whole, in part, stretched or tiled, used by
// the room's background slots and cut into tiles. Backgrounds of the data
// image point at a texture-page entry; those made at run time own a 32-bit
// bitmap and a texture made from it. The table appends new backgrounds at
// its end and never reuses an id.
#pragma once

#include <cstddef>
#include <cstdint>

class CBitmap32;
class TBitmap;
class HTTP_REQ_CONTEXT;

class CBackground {
public:
    CBackground() = default;
    ~CBackground();
    CBackground(const CBackground&) = delete;
    CBackground& operator=(const CBackground&) = delete;

    // Takes the record's flags and entry; the entry's full size is the size.
    bool LoadFromChunk(bool transparent, bool smooth, bool preload, uint8_t* entry);

    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    bool GetTransparent() const { return m_transparent; }
    bool GetSmooth() const { return m_smooth; }
    bool GetPreload() const { return m_preload; }
    // The entry's address when there is one, else the texture slot.
    intptr_t GetTexture() const;
    const CBitmap32* GetBitmap() const { return m_bitmap; }
    const uint8_t* GetEntry() const { return m_entry; }

    void FreeTexture();
    void CreateTexture();
    void Assign(const CBackground* source);
    bool MakeOwnBitmap();
    void CreateFromBitmap(TBitmap* image, bool transparent, bool smooth, bool preload, bool keepAlpha);
    void CreateFilled(int32_t width, int32_t height, uint32_t colour, bool preload);
    void CreateGradient(int32_t width, int32_t height, uint32_t colour1, uint32_t colour2, int32_t kind, bool preload);
    void SetAlphaFromBackground(const CBackground* other);
    // True once the file was looked at, even when nothing could be decoded.
    bool LoadFromFile(const char* name, bool transparent, bool smooth, bool preload, bool keepAlpha);
    bool LoadFromMemory(const char* name, const uint8_t* bytes, size_t size, bool transparent, bool smooth,
                        bool preload, bool keepAlpha);
    bool CreateFromPixels(const uint8_t* pixels, int32_t width, int32_t height, bool transparent, bool smooth,
                          bool preload, bool keepAlpha);

    // Angles in degrees; colours are engine colours.
    void Draw(float x, float y) const;
    void DrawExt(float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha) const;
    void DrawStretched(float x, float y, float width, float height, uint32_t colour, float alpha) const;
    void DrawPart(float left, float top, float width, float height, float x, float y, float xscale, float yscale,
                  uint32_t colour, float alpha) const;
    void DrawGeneral(float left, float top, float width, float height, float x, float y, float xscale, float yscale,
                     float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) const;
    void DrawTiled(float x, float y, float xscale, float yscale, bool htiled, bool vtiled, float left, float top,
                   float right, float bottom, uint32_t colour, float alpha) const;

private:
    void FreeBitmap();

    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_transparent = false;
    bool m_smooth = false;
    bool m_preload = false;
    int32_t m_texture = -1;
    CBitmap32* m_bitmap = nullptr;
    uint8_t* m_entry = nullptr;
};

// ---- The table ----
// Fills the table from the BGND chunk body at chunkOffset; false (the table
// left empty) when a record or its name does not lie inside the image.
bool Background_Load(uint8_t* image, size_t imageSize, size_t chunkOffset, uint32_t chunkLength);
void Background_InitTextures();
int32_t Background_GetCount();
bool Background_Exists(int32_t id);
CBackground* Background_Get(int32_t id);
const char* Background_GetName(int32_t id);
int32_t Background_Find(const char* name);
int32_t Background_AddEmpty();
void Background_Append();
int32_t Background_AddFromFile(const char* name, bool transparent, bool smooth, bool preload);
bool Background_ReplaceFromFile(int32_t id, const char* name, bool transparent, bool smooth, bool preload);
int32_t Background_AddFromFileAlpha(const char* name, bool preload);
bool Background_ReplaceFromFileAlpha(int32_t id, const char* name, bool preload);
bool Background_Delete(int32_t id);
int32_t Background_Duplicate(int32_t id);
bool Background_Assign(int32_t target, int32_t source);
void Background_Clear();
void Background_DeleteAll();

// The URL completion and clean-up (public for tests that stand in for the
// HTTP client).
int Background_OnHttpLoaded(HTTP_REQ_CONTEXT* record, void* data, int32_t* outMap);
void Background_OnHttpCleanup(HTTP_REQ_CONTEXT* record);

// Fills the chunk reader, start-up, room and draw-pass hooks and the graphics
// family's background rows.
void Background_InstallHooks();
