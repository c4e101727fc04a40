// CBitmap32: the working image, width x height 32-bit pixels (bytes blue,
// green, red, alpha; as a word 0xAARRGGBB), rows top to bottom without gaps.
// Run-time sprite frames and backgrounds are built, processed and saved
// through it. An invalid bitmap has no pixels and every operation leaves it
// alone; construction from a bad source gives an invalid bitmap.
#pragma once

#include <cstdint>

class IBitmap;
class TBitmap;

// A rectangle of GetOpaqueBounds.
struct Bitmap32Rect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// CreateGradient kinds.
enum GradientKind : int {
    GRADIENT_HORIZONTAL = 0,
    GRADIENT_VERTICAL = 1,
    GRADIENT_RECTANGLE = 2,
    GRADIENT_ELLIPSE = 3,
    GRADIENT_DOUBLE_HORIZONTAL = 4,
    GRADIENT_DOUBLE_VERTICAL = 5,
};

class CBitmap32 {
public:
    // An invalid bitmap.
    CBitmap32() = default;
    CBitmap32(const CBitmap32& other);
    CBitmap32& operator=(const CBitmap32&) = delete;
    virtual ~CBitmap32();

    // Valid when the rectangle lies inside a valid source.
    static CBitmap32* CreateFromRegion(const CBitmap32* source, int32_t x, int32_t y, int32_t width, int32_t height);
    // Sizes below 1 become 1; every pixel the engine colour with alpha 255.
    static CBitmap32* CreateFilled(int32_t width, int32_t height, uint32_t colour);
    // From 24- or 32-bit pixels, alpha forced to 255.
    static CBitmap32* CreateFromIBitmapRGB(IBitmap* source, bool removeBackground, bool smooth);
    // From 32-bit pixels, alpha kept.
    static CBitmap32* CreateFromIBitmap(IBitmap* source, bool removeBackground, bool smooth);
    static CBitmap32* CreateFromTBitmap(TBitmap* source, bool removeBackground, bool smooth);
    static CBitmap32* CreateFromTBitmapEx(TBitmap* source, bool removeBackground, bool smooth, bool keepAlpha);
    static CBitmap32* CreateGradient(int32_t width, int32_t height, uint32_t colour1, uint32_t colour2, int kind);

    void Assign(const CBitmap32* other);
    // The bottom-left pixel's colour becomes transparent everywhere.
    void RemoveBackground();
    void SmoothEdges();
    void SetAlphaFromBitmap(const CBitmap32* other);
    // Nearest neighbour.
    void Resize(int32_t width, int32_t height);
    // A new memory-manager rectangle the caller frees.
    Bitmap32Rect* GetOpaqueBounds() const;
    // A new 32-bit bitmap whose pixels are in the order red, green, blue,
    // alpha; null for an invalid bitmap.
    TBitmap* ToTBitmap() const;

    bool IsValid() const { return m_valid; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    // The pixels, their byte size in *size when given.
    uint32_t* GetPixelData(int32_t* size) const;
    uint32_t* Pixels() const { return m_pixels; }

private:
    // Makes the bitmap valid with cleared pixels; false (and invalid) when
    // the size cannot be held.
    bool Allocate(int32_t width, int32_t height);
    void Free();
    void ApplyOptions(bool removeBackground, bool smooth);

    bool m_valid = false;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_byteSize = 0;
    uint32_t* m_pixels = nullptr;
};

// Gives each transparent pixel the colour of its first opaque neighbour
// (left, right, above, below), in place.
void Bitmap32_FillTransparentColours(CBitmap32* bitmap);
