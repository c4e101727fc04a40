/*
 * Builds and edits 32-bit images held in one gapless memory-manager block. The Create functions
 * return a new object even when they fail, then an invalid one, so callers test IsValid and not
 * for null. Allocate and Free keep the pixels, the sizes and the valid flag in step; Resize swaps
 * the block itself. Loading from an IBitmap locks it, copies row by row, unlocks it and ends in
 * ApplyOptions, which can make the background transparent and soften its edges. Gradients are
 * drawn into a temporary 24-bit TBitmap and loaded the same way.
 */
#include "graphics/bitmap32.h"

#include <algorithm>
#include <cstring>

#include "core/memory_manager.h"
#include "core/stream.h"
#include "graphics/bitmap.h"
#include "graphics/colour_convert.h"

namespace {

// The smallest pixel word with a non-zero alpha byte: alpha 1 already counts as opaque, alpha 0
// alone as transparent.
constexpr uint32_t kAlphaOne = 0x01000000u;
constexpr uint32_t kColourMask = 0x00FFFFFFu;
// The alpha a pixel loses in SmoothEdges for one transparent neighbour.
constexpr uint32_t kSmoothStep = 32;

// width x height pixels that the memory manager can hold.
bool SizeAllowed(int32_t width, int32_t height) {
    // Dividing the limit by the width avoids the overflow that width x height x 4 could give;
    // width 0 passes first because it cannot be a divisor.
    if (width < 0 || height < 0) return false;
    return width == 0 || height <= CStream::kMaxSize / 4 / width;
}

bool Opaque(uint32_t pixel) {
    return pixel >= kAlphaOne;
}

uint32_t Alpha(uint32_t pixel) {
    return pixel >> 24;
}

// Engine colour 0x00BBGGRR to the pixel word 0xAARRGGBB.
uint32_t PixelFromColour(uint32_t colour, uint32_t alpha) {
    // Red and blue trade places: colour 0x00332211 with alpha 255 gives 0xFF112233.
    return (alpha << 24) | ((colour & 0xFFu) << 16) | (colour & 0xFF00u) | ((colour >> 16) & 0xFFu);
}

// Pixels locked from a TBitmap are read only when its block holds them all.
bool SourceFits(IBitmap* source) {
    // Another IBitmap class cannot be checked here and passes. So does a TBitmap without a block,
    // because its Lock makes one of the right size.
    auto* bitmap = dynamic_cast<TBitmap*>(source);
    return bitmap == nullptr || bitmap->Block() == nullptr || bitmap->PixelsFit();
}

}  // namespace

// The old pixels go first, so a refused size leaves the bitmap invalid and not with its former
// image. A size with no area still gets 4 bytes and is valid, with m_byteSize 0.
bool CBitmap32::Allocate(int32_t width, int32_t height) {
    Free();
    if (!SizeAllowed(width, height)) return false;
    int64_t size = static_cast<int64_t>(width) * height * 4;
    m_pixels = static_cast<uint32_t*>(
        MemoryManager_Alloc(static_cast<size_t>(std::max<int64_t>(size, 4)), "Graphics_Bitmap32", __LINE__, true));
    m_width = width;
    m_height = height;
    m_byteSize = static_cast<int32_t>(size);
    m_valid = true;
    return true;
}

void CBitmap32::Free() {
    MemoryManager_Free(m_pixels);
    m_pixels = nullptr;
    m_width = 0;
    m_height = 0;
    m_byteSize = 0;
    m_valid = false;
}

CBitmap32::CBitmap32(const CBitmap32& other) {
    Assign(&other);
}

CBitmap32::~CBitmap32() {
    Free();
}

// The bitmap keeps ownership; the pointer is stale after Resize, Assign or destruction. An invalid
// bitmap gives null and size 0.
uint32_t* CBitmap32::GetPixelData(int32_t* size) const {
    if (size != nullptr) *size = m_byteSize;
    return m_pixels;
}

// Assigning to itself must return before Free, which would destroy the pixels about to be copied.
// A null or invalid source leaves this bitmap invalid.
void CBitmap32::Assign(const CBitmap32* other) {
    if (other == this) return;
    Free();
    if (other == nullptr || !other->m_valid) return;
    if (!Allocate(other->m_width, other->m_height)) return;
    std::memcpy(m_pixels, other->m_pixels, static_cast<size_t>(m_byteSize));
}

CBitmap32* CBitmap32::CreateFromRegion(const CBitmap32* source, int32_t x, int32_t y, int32_t width, int32_t height) {
    auto* bitmap = new CBitmap32();
    // The sums are made in 64 bits so that a large x or width cannot wrap round and pass the test.
    // A rectangle partly outside is refused, not clipped.
    if (source == nullptr || !source->m_valid || x < 0 || y < 0 || width < 0 || height < 0 ||
        static_cast<int64_t>(x) + width > source->m_width || static_cast<int64_t>(y) + height > source->m_height) {
        return bitmap;
    }
    if (!bitmap->Allocate(width, height)) return bitmap;
    for (int32_t row = 0; row < height; ++row) {
        const uint32_t* from = source->m_pixels + static_cast<ptrdiff_t>(y + row) * source->m_width + x;
        std::memcpy(bitmap->m_pixels + static_cast<ptrdiff_t>(row) * width, from, static_cast<size_t>(width) * 4);
    }
    return bitmap;
}

CBitmap32* CBitmap32::CreateFilled(int32_t width, int32_t height, uint32_t colour) {
    auto* bitmap = new CBitmap32();
    if (!bitmap->Allocate(std::max(width, 1), std::max(height, 1))) return bitmap;
    std::fill_n(bitmap->m_pixels, static_cast<size_t>(bitmap->m_width) * bitmap->m_height,
                PixelFromColour(colour, 255));
    return bitmap;
}

// Smoothing depends on the removal: without removeBackground the smooth flag has no effect.
void CBitmap32::ApplyOptions(bool removeBackground, bool smooth) {
    if (!removeBackground) return;
    RemoveBackground();
    if (smooth) SmoothEdges();
}

// Takes the colour bytes in their stored order (blue, green, red) and ignores any source alpha, so
// a following RemoveBackground starts from a wholly opaque image.
CBitmap32* CBitmap32::CreateFromIBitmapRGB(IBitmap* source, bool removeBackground, bool smooth) {
    auto* bitmap = new CBitmap32();
    if (source == nullptr) return bitmap;
    int format = source->GetPixelFormat();
    if ((format != BITMAP_24BIT && format != BITMAP_32BIT) || !SourceFits(source)) return bitmap;
    int32_t width = source->GetWidth(), height = source->GetHeight();
    int32_t stride = 0;
    uint8_t* pixels = source->Lock(0, nullptr, &stride);
    // A failed lock or allocation still passes through Unlock, to pair it with the Lock above.
    if (pixels == nullptr || !bitmap->Allocate(width, height)) {
        source->Unlock(pixels);
        return bitmap;
    }
    int step = format == BITMAP_24BIT ? 3 : 4;
    uint8_t* out = reinterpret_cast<uint8_t*>(bitmap->m_pixels);
    for (int32_t y = 0; y < height; ++y) {
        // Source rows can be padded, so each starts at a multiple of the stride: three 24-bit
        // pixels take 9 bytes but the stride is 12. The output runs on without gaps.
        const uint8_t* row = pixels + static_cast<ptrdiff_t>(y) * stride;
        for (int32_t x = 0; x < width; ++x, out += 4) {
            out[0] = row[x * step];
            out[1] = row[x * step + 1];
            out[2] = row[x * step + 2];
            out[3] = 255;
        }
    }
    source->Unlock(pixels);
    bitmap->ApplyOptions(removeBackground, smooth);
    return bitmap;
}

// Unlike the RGB version this refuses 24-bit sources, which have no alpha to keep. Pixels that are
// transparent in the source stay so.
CBitmap32* CBitmap32::CreateFromIBitmap(IBitmap* source, bool removeBackground, bool smooth) {
    auto* bitmap = new CBitmap32();
    if (source == nullptr || source->GetPixelFormat() != BITMAP_32BIT || !SourceFits(source)) return bitmap;
    int32_t width = source->GetWidth(), height = source->GetHeight();
    int32_t stride = 0;
    uint8_t* pixels = source->Lock(0, nullptr, &stride);
    if (pixels == nullptr || !bitmap->Allocate(width, height)) {
        source->Unlock(pixels);
        return bitmap;
    }
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(bitmap->m_pixels + static_cast<ptrdiff_t>(y) * width, pixels + static_cast<ptrdiff_t>(y) * stride,
                    static_cast<size_t>(width) * 4);
    }
    source->Unlock(pixels);
    bitmap->ApplyOptions(removeBackground, smooth);
    return bitmap;
}

CBitmap32* CBitmap32::CreateFromTBitmap(TBitmap* source, bool removeBackground, bool smooth) {
    if (source == nullptr) return new CBitmap32();
    int format = source->GetPixelFormat();
    if (format == BITMAP_24BIT || format == BITMAP_32BIT) {
        return CreateFromIBitmapRGB(source, removeBackground, smooth);
    }
    // Other formats go through a temporary copy, which leaves the source as it is. The callee
    // tests the copy's format again, so one that is still neither 24 nor 32 bits gives an invalid
    // bitmap.
    TBitmap copy;
    copy.Assign(source);
    return CreateFromIBitmapRGB(&copy, removeBackground, smooth);
}

// With keepAlpha a source that is not 32-bit gives an invalid bitmap; without it the alpha becomes
// 255.
CBitmap32* CBitmap32::CreateFromTBitmapEx(TBitmap* source, bool removeBackground, bool smooth, bool keepAlpha) {
    return keepAlpha ? CreateFromIBitmap(source, removeBackground, smooth)
                     : CreateFromTBitmap(source, removeBackground, smooth);
}

CBitmap32* CBitmap32::CreateGradient(int32_t width, int32_t height, uint32_t colour1, uint32_t colour2, int kind) {
    TBitmap source;
    // Format and size must be set before Lock, which makes the block from them.
    source.SetPixelFormat(BITMAP_24BIT);
    source.SetWidth(std::max(width, 1));
    source.SetHeight(std::max(height, 1));
    int32_t stride = 0;
    uint8_t* pixels = source.Lock(0, nullptr, &stride);
    if (pixels == nullptr) return new CBitmap32();
    int32_t w = source.GetWidth(), h = source.GetHeight();
    // Half the shorter side, at least 0.5: the depth at which the rectangle and ellipse kinds
    // would reach colour2.
    double g = std::min(w, h) * 0.5;
    // Writes one blended pixel; t 0 is colour1 and t 1 is colour2. Engine blue sits in bits 16 to
    // 23 and goes to the first byte.
    auto put = [&](int32_t x, int32_t y, double t) {
        uint32_t c = Colour_Lerp(colour1, colour2, t);
        uint8_t* p = pixels + static_cast<ptrdiff_t>(y) * stride + static_cast<ptrdiff_t>(x) * 3;
        p[0] = static_cast<uint8_t>(c >> 16);
        p[1] = static_cast<uint8_t>(c >> 8);
        p[2] = static_cast<uint8_t>(c);
    };
    switch (kind) {
        case GRADIENT_HORIZONTAL:
            // The divisor is the width and not width - 1, so the last column stops short of
            // colour2: width 4 gives t 0, 0.25, 0.5, 0.75.
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    put(x, y, static_cast<double>(x) / w);
            break;
        case GRADIENT_VERTICAL:
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    put(x, y, static_cast<double>(y) / h);
            break;
        case GRADIENT_RECTANGLE:
            // The distance to the nearest edge sets the blend, so the border is colour1. A 4 x 4
            // image has g 2 and t 0 on the border, 0.5 inside.
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    put(x, y, std::min(std::min(x, w - 1 - x), std::min(y, h - 1 - y)) / g);
            break;
        case GRADIENT_ELLIPSE: {
            // The corners lie outside the ellipses, so the whole image first gets colour1.
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    put(x, y, 0.0);
            double cx = w / 2.0, cy = h / 2.0;
            // Ellipses are painted from the outside in, each over the one before, so the order of
            // i matters. As i stays below g, which is at most cx and cy, both radii stay above
            // zero and can divide.
            for (int32_t i = 0; i < g; ++i) {
                double rx = cx - i, ry = cy - i;
                double t = i / g;
                for (int32_t y = i; y <= h - 1 - i; ++y) {
                    for (int32_t x = i; x <= w - 1 - i; ++x) {
                        double dx = x - cx, dy = y - cy;
                        if (dx * dx / (rx * rx) + dy * dy / (ry * ry) <= 1.0) put(x, y, t);
                    }
                }
            }
            break;
        }
        case GRADIENT_DOUBLE_HORIZONTAL:
            // Runs from colour1 at both sides to the middle: width 4 gives t 0, 0.5, 0.5, 0.
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    put(x, y, std::min(x, w - 1 - x) / (w / 2.0));
            break;
        case GRADIENT_DOUBLE_VERTICAL:
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    put(x, y, std::min(y, h - 1 - y) / (h / 2.0));
            break;
        // An unknown kind leaves the cleared pixels, which load as opaque black.
        default:
            break;
    }
    source.Unlock(pixels);
    CBitmap32* bitmap = CreateFromIBitmapRGB(&source, false, false);
    return bitmap;
}

void CBitmap32::RemoveBackground() {
    if (!m_valid || m_width == 0 || m_height == 0) return;
    // Rows run top to bottom, so the last row's first pixel is the bottom-left one. The comparison
    // leaves alpha out, and pixels of this colour inside the picture are cleared too.
    uint32_t key = m_pixels[static_cast<ptrdiff_t>(m_height - 1) * m_width] & kColourMask;
    size_t count = static_cast<size_t>(m_width) * m_height;
    for (size_t i = 0; i < count; ++i) {
        if ((m_pixels[i] & kColourMask) == key) m_pixels[i] &= kColourMask;
    }
    // The cleared pixels still hold the key colour; those beside the picture now take the
    // picture's colour.
    Bitmap32_FillTransparentColours(this);
}

void Bitmap32_FillTransparentColours(CBitmap32* bitmap) {
    if (bitmap == nullptr || !bitmap->IsValid()) return;
    int32_t w = bitmap->GetWidth(), h = bitmap->GetHeight();
    uint32_t* p = bitmap->Pixels();
    auto at = [p, w](int32_t x, int32_t y) -> uint32_t& { return p[static_cast<ptrdiff_t>(y) * w + x]; };
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint32_t& pixel = at(x, y);
            if (Opaque(pixel)) continue;
            uint32_t from = 0;
            if (x > 0 && Opaque(at(x - 1, y))) {
                from = at(x - 1, y);
            } else if (x + 1 < w && Opaque(at(x + 1, y))) {
                from = at(x + 1, y);
            } else if (y > 0 && Opaque(at(x, y - 1))) {
                from = at(x, y - 1);
            } else if (y + 1 < h && Opaque(at(x, y + 1))) {
                from = at(x, y + 1);
            } else {
                continue;
            }
            // Alpha stays 0, so a pixel filled here does not count as opaque for the next one and
            // colour spreads by one pixel only.
            pixel = (pixel & ~kColourMask) | (from & kColourMask);
        }
    }
}

// Each transparent pixel takes 32 alpha from the neighbours in its 3 x 3 block, so a pixel beside
// three of them falls from 255 to 159. Work is in place: an alpha that is a multiple of 32 can
// reach 0 and, if scanned later, count as transparent itself.
void CBitmap32::SmoothEdges() {
    if (!m_valid) return;
    for (int32_t y = 0; y < m_height; ++y) {
        for (int32_t x = 0; x < m_width; ++x) {
            if (Opaque(m_pixels[static_cast<ptrdiff_t>(y) * m_width + x])) continue;
            for (int32_t ny = std::max(y - 1, 0); ny <= std::min(y + 1, m_height - 1); ++ny) {
                for (int32_t nx = std::max(x - 1, 0); nx <= std::min(x + 1, m_width - 1); ++nx) {
                    uint32_t& n = m_pixels[static_cast<ptrdiff_t>(ny) * m_width + nx];
                    // Testing first keeps the subtraction from borrowing past zero; from 255 the
                    // lowest result is 31.
                    if (Alpha(n) >= kSmoothStep) n -= kSmoothStep << 24;
                }
            }
        }
    }
}

// Brightness acts as a mask over the area both images share; pixels beyond it keep their alpha.
// The smaller value wins, so the mask can lower alpha but not raise it. Over alpha 255, mask
// colour 0x804020 gives (128 + 64 + 32) / 3 = 74.
void CBitmap32::SetAlphaFromBitmap(const CBitmap32* other) {
    if (!m_valid || other == nullptr || !other->m_valid) return;
    int32_t w = std::min(m_width, other->m_width), h = std::min(m_height, other->m_height);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint32_t& pixel = m_pixels[static_cast<ptrdiff_t>(y) * m_width + x];
            uint32_t o = other->m_pixels[static_cast<ptrdiff_t>(y) * other->m_width + x];
            uint32_t grey = (((o >> 16) & 0xFFu) + ((o >> 8) & 0xFFu) + (o & 0xFFu)) / 3;
            uint32_t alpha = std::min(Alpha(pixel), grey);
            pixel = (pixel & kColourMask) | (alpha << 24);
        }
    }
}

void CBitmap32::Resize(int32_t width, int32_t height) {
    if (!m_valid || (width == m_width && height == m_height)) return;
    if (!SizeAllowed(width, height)) return;
    int64_t size = static_cast<int64_t>(width) * height * 4;
    auto* pixels = static_cast<uint32_t*>(
        MemoryManager_Alloc(static_cast<size_t>(std::max<int64_t>(size, 4)), "Graphics_Bitmap32", __LINE__, true));
    for (int32_t y = 0; y < height; ++y) {
        // Multiplying before dividing, in 64 bits, keeps the fraction without overflow. Going from
        // width 3 to 5, columns 0 to 4 read 0, 0, 1, 1, 2.
        int64_t sy = static_cast<int64_t>(y) * m_height / height;
        for (int32_t x = 0; x < width; ++x) {
            int64_t sx = static_cast<int64_t>(x) * m_width / width;
            pixels[static_cast<ptrdiff_t>(y) * width + x] = m_pixels[sy * m_width + sx];
        }
    }
    // The old block is read until the loop ends, so it can be freed only now.
    MemoryManager_Free(m_pixels);
    m_pixels = pixels;
    m_width = width;
    m_height = height;
    m_byteSize = static_cast<int32_t>(size);
}

// Right and bottom are inclusive. With no opaque pixel the starting values remain, so a 10 x 8
// image gives 9, 7, 0, 0, and left > right marks it as empty; a 1 x 1 image gives zeros either
// way. An invalid bitmap gives a cleared rectangle, which must be freed too.
Bitmap32Rect* CBitmap32::GetOpaqueBounds() const {
    auto* rect =
        static_cast<Bitmap32Rect*>(MemoryManager_Alloc(sizeof(Bitmap32Rect), "Graphics_Bitmap32", __LINE__, true));
    if (!m_valid || m_width == 0 || m_height == 0) return rect;
    *rect = {m_width - 1, m_height - 1, 0, 0};
    for (int32_t y = 0; y < m_height; ++y) {
        for (int32_t x = 0; x < m_width; ++x) {
            if (!Opaque(m_pixels[static_cast<ptrdiff_t>(y) * m_width + x])) continue;
            rect->left = std::min(rect->left, x);
            rect->top = std::min(rect->top, y);
            rect->right = std::max(rect->right, x);
            rect->bottom = std::max(rect->bottom, y);
        }
    }
    return rect;
}

// The caller owns the result. Red goes first here, so loading it back with CreateFromIBitmap,
// which copies bytes unchanged, swaps red and blue.
TBitmap* CBitmap32::ToTBitmap() const {
    if (!m_valid) return nullptr;
    TBitmap* bitmap = TBitmap_Create();
    bitmap->SetPixelFormat(BITMAP_32BIT);
    bitmap->SetWidth(m_width);
    bitmap->SetHeight(m_height);
    int32_t stride = 0;
    uint8_t* pixels = bitmap->Lock(0, nullptr, &stride);
    if (pixels == nullptr) {
        delete bitmap;
        return nullptr;
    }
    for (int32_t y = 0; y < m_height; ++y) {
        uint8_t* out = pixels + static_cast<ptrdiff_t>(y) * stride;
        for (int32_t x = 0; x < m_width; ++x, out += 4) {
            uint32_t word = m_pixels[static_cast<ptrdiff_t>(y) * m_width + x];
            out[0] = static_cast<uint8_t>(word >> 16);
            out[1] = static_cast<uint8_t>(word >> 8);
            out[2] = static_cast<uint8_t>(word);
            out[3] = static_cast<uint8_t>(word >> 24);
        }
    }
    bitmap->Unlock(pixels);
    return bitmap;
}
