// One sprite resource: size, origin, bounding box, flags, frames, collision
// masks and the precise collision tests, and the drawing operations.
//
// Frames are either texture-page entries inside the loaded data image (the
// sprite only points at them) or in-memory bitmaps from which the sprite makes
// textures and entries of its own. Entries are kept as pointers to their
// 22-byte records; the graphics side (sprite_graphics.h) draws from them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/sprite_queries.h"

class TBitmap;
struct VectorSpriteData;

// Solid pixels of one frame: width*height bytes, row after row, 1 solid.
struct CollisionMask {
    int32_t byteCount = 0;
    uint8_t* bytes = nullptr;
};

// A frame in memory: 32-bit pixels with the alpha in the top byte.
struct SpriteBitmap {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t* pixels = nullptr;

    SpriteBitmap() = default;
    SpriteBitmap(int32_t w, int32_t h);
    SpriteBitmap(const SpriteBitmap& other);
    SpriteBitmap& operator=(const SpriteBitmap&) = delete;
    ~SpriteBitmap();

    uint32_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    // The smallest rectangle holding every pixel whose alpha is not 0; left
    // width-1, top height-1, right 0, bottom 0 for a clear bitmap.
    InstanceBBox OpaqueBounds() const;
};

// The size of a texture-page entry record, in the image and in memory.
constexpr size_t SPRITE_TPAGE_ENTRY_SIZE = 22;

// Where a frame's pixels come from when it is drawn: a texture-page entry,
// or (without one) a texture slot.
struct SpriteFrameRef {
    uint8_t* entry;
    int32_t texture;
};

constexpr int32_t SPRITE_KIND_BITMAP = 0;
constexpr int32_t SPRITE_KIND_VECTOR = 1;

// Mask kinds of CreateCollisionMask.
constexpr int32_t SPRITE_MASK_PRECISE = 0;
constexpr int32_t SPRITE_MASK_RECTANGLE = 1;
constexpr int32_t SPRITE_MASK_ELLIPSE = 2;
constexpr int32_t SPRITE_MASK_DIAMOND = 3;

class CSkeletonSprite;

class CSprite {
public:
    CSprite();
    virtual ~CSprite();
    CSprite(const CSprite&) = delete;
    CSprite& operator=(const CSprite&) = delete;

    void Free();
    // Fills the sprite from its SPRT record at recordOffset of the image. False
    // (the sprite freed) when the record does not lie wholly inside the image;
    // *why then says what was wrong.
    bool LoadFromChunk(uint8_t* image, size_t imageSize, size_t recordOffset, const char** why);
    // Nothing for a source that is not a bitmap sprite.
    void Assign(const CSprite* source);

    void CreateTextures();
    void FreeTextures();
    void MakeFrameEntries();
    // A skeleton sprite's skeleton, read from its record on first use; null
    // for other sprites or when it does not read.
    CSkeletonSprite* Skeleton() const;
    // A ".json" name (any case) whose skeleton file pair reads makes this a
    // skeleton sprite; false (the sprite untouched) otherwise.
    bool LoadSkeletonFile(const char* name);
    bool ReadBackFrames();
    // -1 for no such frame; a data-image entry's address stands for its texture.
    intptr_t GetTexture(int32_t frame) const;

    void ComputeBoundingBox();
    void SetBoundingBox(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void SetBoundingBoxMode(int32_t mode);

    // ---- Masks and precise tests ----
    void FreeMasks();
    void CreateMasks();
    void BuildMask(const CollisionMask* merge, CollisionMask* mask, const SpriteBitmap* bitmap, int32_t bboxMode,
                   int32_t maskKind, uint32_t tolerance);
    void CreateCollisionMask(bool separate, int32_t bboxMode, const InstanceBBox& rect, int32_t maskKind,
                             uint32_t tolerance);
    void SetPrecise(bool precise);
    bool CollidePoint(int32_t frame, const InstanceBBox& bbox, int32_t ix, int32_t iy, float xscale, float yscale,
                      float angle, int32_t px, int32_t py) const;
    bool CollideRect(int32_t frame, const InstanceBBox& bbox, int32_t ix, int32_t iy, float xscale, float yscale,
                     float angle, const InstanceBBox& rect) const;
    bool CollideEllipse(int32_t frame, const InstanceBBox& bbox, int32_t ix, int32_t iy, float xscale, float yscale,
                        float angle, const InstanceBBox& rect) const;
    bool CollideLine(int32_t frame, const InstanceBBox& bbox, int32_t ix, int32_t iy, float xscale, float yscale,
                     float angle, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    bool CollideSprite(int32_t frame, const InstanceBBox& bbox, int32_t ix, int32_t iy, float xscale, float yscale,
                       float angle, const CSprite* other, int32_t otherFrame, const InstanceBBox& otherBBox,
                       int32_t otherIx, int32_t otherIy, float otherXscale, float otherYscale, float otherAngle) const;
    // The mask byte of a frame's pixel: 1 solid, 0 empty or outside. Without
    // masks every pixel inside the frame is solid.
    bool MaskPixel(int32_t frame, int32_t u, int32_t v) const;

    // ---- Drawing (through the installed sprite graphics) ----
    void Draw(int32_t frame, float x, float y) const;
    void DrawExt(int32_t frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                 float alpha) const;
    void DrawPos(int32_t frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                 uint32_t colour, float alpha) const;
    void DrawPart(int32_t frame, float left, float top, float width, float height, float x, float y, float xscale,
                  float yscale, uint32_t colour, float alpha) const;
    void DrawGeneral(int32_t frame, float left, float top, float width, float height, float x, float y, float xscale,
                     float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) const;
    void DrawStretched(int32_t frame, float x, float y, float width, float height, uint32_t colour, float alpha) const;
    void DrawTiled(int32_t frame, float x, float y, float xscale, float yscale, int32_t htiled, int32_t vtiled,
                   float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour,
                   float alpha) const;

    // Frame f wrapped into 0..count-1 (the truncating remainder, plus count
    // when negative); count must be above 0.
    static int32_t WrapFrame(int32_t frame, int32_t count);
    // The frame's mask, null without masks.
    const CollisionMask* MaskOfFrame(int32_t frame) const;
    // Appends a frame bitmap; the run-time loaders fill sprites this way.
    void AddFrameBitmap(const SpriteBitmap& bitmap);
    bool FramesAreImageEntries() const { return m_frameEntries != nullptr && !m_ownsFrameEntries; }

    // ---- Sprites made at run time ----
    // An image file (".json" names fall back to image decoding while there is
    // no skeleton loader); the preload argument is not used.
    bool LoadFromFile(const char* name, int32_t frames, bool precise, bool removeBackground, bool smooth, bool preload,
                      int32_t xOrigin, int32_t yOrigin, bool keepAlpha);
    // Pixels are 0xAARRGGBB words; false when they cannot be cut into the frames.
    bool LoadFromImage(const uint32_t* pixels, int32_t width, int32_t height, int32_t frames, bool precise,
                       bool removeBackground, bool smooth, int32_t xOrigin, int32_t yOrigin, bool keepAlpha);
    bool LoadFromMemory(const uint8_t* bytes, size_t size, bool tryPngAnyway, int32_t frames, bool precise,
                        bool removeBackground, bool smooth, int32_t xOrigin, int32_t yOrigin, bool keepAlpha);
    void CreateFromBitmap(TBitmap* image, bool precise, bool transparent, bool smooth, bool preload, int32_t xOrigin,
                          int32_t yOrigin, bool useAlpha);
    void AddFrameFromBitmap(TBitmap* image, bool removeBackground, bool smooth, bool useAlpha);
    void Merge(const CSprite* source);
    void SetAlphaFromSprite(const CSprite* source);
    // The frame's own bitmap (the frame used as given), null when none.
    const SpriteBitmap* GetFrameBitmap(int32_t frame) const;

    // ---- Vector sprites ----
    bool LoadVectorData(const uint8_t* data, size_t size, int32_t xOrigin, int32_t yOrigin);
    bool LoadVectorFile(const char* name, int32_t xOrigin, int32_t yOrigin);
    void SetMasksFromRuns();
    // Gradient and bitmap textures, once the device exists.
    void MakeVectorTextures();
    void FreeVectorData();
    void FreeVectorTextures();
    void DrawVector(int32_t frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                    float alpha) const;
    void DrawVectorTiled(int32_t frame, float x, float y, float xscale, float yscale, float areaLeft, float areaTop,
                         float areaWidth, float areaHeight, uint32_t colour, float alpha) const;
    const VectorSpriteData* VectorData() const { return m_vector; }

    // Fields in the order of the record.
    int32_t m_bboxMode;
    int32_t m_bboxLeft, m_bboxTop, m_bboxRight, m_bboxBottom;
    int32_t m_frameCount;
    int32_t m_width, m_height;
    int32_t m_xOrigin, m_yOrigin;
    int32_t m_cullRadius;
    bool m_precise;
    bool m_masksBuilt;
    bool m_transparent;
    bool m_smooth;
    bool m_preload;
    bool m_masksPerFrame;
    bool m_ownsFrameEntries;
    int32_t m_ownedEntryCount;
    int32_t m_maskCount;
    CollisionMask* m_masks;
    int32_t m_bitmapCount;
    SpriteBitmap** m_bitmaps;
    int32_t m_textureCount;
    int32_t* m_textures;
    uint8_t** m_frameEntries;
    // Skeleton sprites: where the skeleton's bytes start in the image and the
    // five words before them (JSON, atlas and page lengths, page size), kept
    // for the skeleton layer.
    const uint8_t* m_skeletonData;
    uint32_t m_skeletonWords[5];
    // The skeleton read from those bytes, made on first use (its page
    // texture must not take a slot before the image's own pages have theirs);
    // null for other sprites and for a record whose skeleton does not read.
    mutable CSkeletonSprite* m_skeleton;
    mutable bool m_skeletonTried;
    const char* m_name;
    int32_t m_index;
    int32_t m_kind;
    bool m_vectorLoaded;
    VectorSpriteData* m_vector;

private:
    // Free() that keeps the table's name and index.
    void FreeKeepingSlot();
    void RebuildFromBitmaps();
    void FreeFrameEntries();
    void FreeBitmaps();
    SpriteFrameRef Frame(int32_t frame) const;
    void ReportDrawFailure() const;
    // The box changed after instances may have made theirs from it.
    void BoxChanged() const;
};
