/*
 * Keeps a sprite's frames, collision masks, bounding box and cull radius in step with each other.
 * LoadFromChunk fills a sprite from an image record and Assign copies a bitmap sprite; both clear
 * the old state through Free first. Frames are either entries that point into the image, or
 * bitmaps owned here, from which textures are made first and then entries that carry the texture
 * numbers. Image entries and skeleton data are borrowed, so the image must outlive their use, and
 * m_ownsFrameEntries decides whether entries are deleted. Changes to the box reach instances
 * through BoxChanged.
 */
#include "resources/sprite.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>
#include "resources/skeleton_sprite.h"

#include "core/console.h"
#include "resources/sprite_graphics.h"
#include "runner/instance.h"
#include "script/image_read.h"

namespace {

// Given to skeleton sprites as their frame count, so that WrapFrame leaves every frame number from
// 0 to INT32_MAX - 1 as it is.
constexpr int32_t kMaxFrameCount = INT32_MAX;
// Fifteen 32-bit words; the last is the frame count, and the frame table of a bitmap sprite starts
// right after them.
constexpr size_t kRecordHeader = 60;

// Words are little-endian and read byte by byte, so an entry needs no alignment: bytes 34 12 (hex)
// give 0x1234.
uint16_t EntryWord(const uint8_t* entry, int word) {
    return static_cast<uint16_t>(entry[word * 2] | entry[word * 2 + 1] << 8);
}

// Keeps the low 16 bits only; -1 is stored as FF FF, which EntrySigned reads back as -1.
void SetEntryWord(uint8_t* entry, int word, int32_t value) {
    entry[word * 2] = static_cast<uint8_t>(value & 0xFF);
    entry[word * 2 + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

// side - 1, without passing below the smallest integer for a record's
// nonsense side.
int32_t LastIndex(int32_t side) {
    return side > INT32_MIN ? side - 1 : side;
}

int16_t EntrySigned(const uint8_t* entry, int word) {
    return static_cast<int16_t>(EntryWord(entry, word));
}

}  // namespace

// ---- SpriteBitmap ----

SpriteBitmap::SpriteBitmap(int32_t w, int32_t h) : width(w > 0 ? w : 0), height(h > 0 ? h : 0) {
    // The trailing parentheses zero the pixels, so a new bitmap is fully transparent. Negative
    // sides were already clamped to 0, which keeps the element count from becoming huge.
    pixels = new uint32_t[static_cast<size_t>(width) * height]();
}

SpriteBitmap::SpriteBitmap(const SpriteBitmap& other) : width(other.width), height(other.height) {
    size_t count = static_cast<size_t>(width) * height;
    pixels = new uint32_t[count];
    if (count > 0) memcpy(pixels, other.pixels, count * sizeof(uint32_t));
}

SpriteBitmap::~SpriteBitmap() {
    delete[] pixels;
}

// Any pixel with nonzero alpha counts as opaque, and right and bottom are inclusive. With no such
// pixel the starting box comes back inverted: an 8 x 8 bitmap gives 7, 7, 0, 0. ComputeBoundingBox
// can merge that without widening its own box, since it starts from the same kind of inverted box.
InstanceBBox SpriteBitmap::OpaqueBounds() const {
    InstanceBBox box{width - 1, height - 1, 0, 0};
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            if ((At(x, y) & 0xFF000000u) == 0) continue;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x);
            box.bottom = std::max(box.bottom, y);
        }
    }
    return box;
}

// ---- Life cycle ----

CSprite::CSprite()
    : m_cullRadius(0),
      m_masksBuilt(false),
      m_masksPerFrame(true),
      m_ownsFrameEntries(false),
      m_ownedEntryCount(0),
      m_maskCount(0),
      m_masks(nullptr),
      m_bitmapCount(0),
      m_bitmaps(nullptr),
      m_textureCount(0),
      m_textures(nullptr),
      m_frameEntries(nullptr),
      m_skeletonData(nullptr),
      m_skeletonWords{},
      m_skeleton(nullptr),
      m_skeletonTried(false),
      m_vectorLoaded(false),
      m_vector(nullptr) {
    // Free deletes what the pointers name, so the initialisers above must null them first; it then
    // sets the remaining defaults.
    Free();
}

CSprite::~CSprite() {
    Free();
}

// Deletes the entries themselves only when MakeFrameEntries made them; otherwise they lie in the
// image and just the pointer table is ours. The owned count can be smaller than the table, whose
// remaining slots are null.
void CSprite::FreeFrameEntries() {
    if (m_ownsFrameEntries && m_frameEntries != nullptr) {
        for (int32_t i = 0; i < m_ownedEntryCount; ++i)
            delete[] m_frameEntries[i];
    }
    delete[] m_frameEntries;
    m_frameEntries = nullptr;
    m_ownsFrameEntries = false;
    m_ownedEntryCount = 0;
}

void CSprite::FreeBitmaps() {
    for (int32_t i = 0; i < m_bitmapCount; ++i)
        delete m_bitmaps[i];
    delete[] m_bitmaps;
    m_bitmaps = nullptr;
    m_bitmapCount = 0;
}

// Builds the skeleton on first request and keeps it until Free. The tried flag is set before
// anything can fail, so data that cannot be read is attempted once and later calls return null at
// once.
CSkeletonSprite* CSprite::Skeleton() const {
    if (m_skeleton != nullptr || m_skeletonTried) return m_skeleton;
    m_skeletonTried = true;
    if (m_kind != SPRITE_KIND_SKELETON || m_skeletonData == nullptr) return nullptr;
    m_skeleton = new CSkeletonSprite();
    if (!m_skeleton->CreateFromData(m_skeletonData, m_skeletonWords[0], m_skeletonWords[1], m_skeletonWords[2],
                                    static_cast<int32_t>(m_skeletonWords[3]),
                                    static_cast<int32_t>(m_skeletonWords[4]))) {
        delete m_skeleton;
        m_skeleton = nullptr;
    }
    return m_skeleton;
}

// Returns the sprite to an empty bitmap sprite of 1 x 1 with no frames. Both the constructor and
// the loaders rely on it, so it must work on a sprite that is already empty.
void CSprite::Free() {
    // Vector shapes and the skeleton live in the image until their layers
    // build objects of their own from it.
    m_vectorLoaded = false;
    FreeVectorData();
    m_skeletonData = nullptr;
    memset(m_skeletonWords, 0, sizeof(m_skeletonWords));
    delete m_skeleton;
    m_skeleton = nullptr;
    m_skeletonTried = false;
    FreeFrameEntries();
    FreeBitmaps();
    FreeTextures();
    // The array goes only after FreeTextures has used its ids to free the textures.
    delete[] m_textures;
    m_textures = nullptr;
    m_textureCount = 0;
    FreeMasks();
    m_bboxLeft = m_bboxTop = m_bboxRight = m_bboxBottom = 0;
    m_width = 1;
    m_height = 1;
    m_transparent = true;
    m_smooth = false;
    m_preload = true;
    m_bboxMode = 0;
    m_precise = true;
    m_xOrigin = 0;
    m_yOrigin = 0;
    m_frameCount = 0;
    // Without a name BoxChanged stays quiet, so computing the box during a load that follows does
    // not disturb instances.
    m_name = nullptr;
    m_index = 0;
    m_kind = SPRITE_KIND_BITMAP;
}

// Every offset and length is checked against the image before use. On failure the sprite is
// emptied again and the reason is stored in why, when given; the caller never sees a half-filled
// sprite.
bool CSprite::LoadFromChunk(uint8_t* image, size_t imageSize, size_t recordOffset, const char** why) {
    Free();
    ImageReader in(image, imageSize);
    auto fail = [&](const char* text) {
        Free();
        if (why != nullptr) *why = text;
        return false;
    };
    if (!in.Has(recordOffset, kRecordHeader)) return fail("record outside the image");
    const size_t r = recordOffset;
    int32_t word[15];
    for (int i = 0; i < 15; ++i)
        in.S32(r + 4 * static_cast<size_t>(i), &word[i]);
    m_width = word[1];
    m_height = word[2];
    // The record keeps left, right, bottom, top.
    m_bboxLeft = word[3];
    m_bboxRight = word[4];
    m_bboxBottom = word[5];
    m_bboxTop = word[6];
    m_transparent = word[7] != 0;
    m_smooth = word[8] != 0;
    m_preload = word[9] != 0;
    m_bboxMode = word[10];
    m_precise = word[11] != 0;
    m_xOrigin = word[12];
    m_yOrigin = word[13];
    const int32_t frames = word[14];

    if (frames < -1) return fail("negative frame count");
    // A count of -1 marks a record without a frame table: the kind is at byte 64 and its data
    // starts at byte 72. A kind other than 1 or 2 still loads, as a bitmap sprite with no frames.
    if (frames == -1) {
        uint32_t kind = 0;
        if (!in.U32(r + 64, &kind) || !in.Has(r + 68, 4)) return fail("vector or skeleton record cut short");
        m_frameCount = 0;
        if (kind == 1) {
            if (!in.Has(r + 72, 4)) return fail("vector data outside the image");
            m_kind = SPRITE_KIND_VECTOR;
            m_vectorLoaded = true;
            // Shapes that do not hold together leave a vector sprite without
            // frames (logged by the reader); the rest of the image still loads.
            if (!LoadVectorData(image + r + 72, imageSize - (r + 72), m_xOrigin, m_yOrigin)) ComputeBoundingBox();
            return true;
        } else if (kind == 2) {
            // Only the first three words are lengths; the other two are the page's width and
            // height. The sum is 64 bits wide because three 32-bit lengths can pass 32 bits.
            uint64_t total = 0;
            for (int i = 0; i < 5; ++i) {
                if (!in.U32(r + 72 + 4 * static_cast<size_t>(i), &m_skeletonWords[i]))
                    return fail("skeleton record cut short");
                if (i < 3) total += m_skeletonWords[i];
            }
            if (!in.Has(r + 92, total)) return fail("skeleton data outside the image");
            m_kind = SPRITE_KIND_SKELETON;
            // Kept as a pointer into the image; Skeleton reads it later, on first use.
            m_skeletonData = image + r + 92;
            m_frameCount = kMaxFrameCount;
        }
        ComputeBoundingBox();
        return true;
    }

    // The extra 4 bytes are the mask count behind the table: 3 frames need 16 bytes. Checking
    // before the allocation also bounds the frame count by the image size.
    if (!in.Has(r + kRecordHeader, static_cast<uint64_t>(frames) * 4 + 4)) return fail("frame table outside the image");
    m_frameCount = frames;
    if (frames > 0) {
        m_frameEntries = new uint8_t*[static_cast<size_t>(frames)];
        for (int32_t i = 0; i < frames; ++i) {
            uint32_t entry = 0;
            in.U32(r + kRecordHeader + 4 * static_cast<size_t>(i), &entry);
            // Offset 0 means a frame without an entry. Failing midway is harmless although later
            // slots are unset, since Free deletes only the table while m_ownsFrameEntries is
            // false.
            if (entry != 0 && !in.Has(entry, SPRITE_TPAGE_ENTRY_SIZE)) return fail("frame entry outside the image");
            m_frameEntries[i] = entry != 0 ? image + entry : nullptr;
        }
    }
    const size_t maskStart = r + kRecordHeader + 4 * static_cast<size_t>(frames);
    int32_t masks = 0;
    in.S32(maskStart, &masks);
    if (masks < 0) return fail("negative mask count");
    if (masks > 0) {
        if (m_width <= 0 || m_height <= 0) return fail("masks of an empty frame");
        // Rows are padded to whole bytes: a width of 10 takes (10 + 7) / 8 = 2 bytes.
        const uint64_t rowBytes = (static_cast<uint64_t>(m_width) + 7) / 8;
        // The factors are at most 2^28 and just under 2^31, so this product fits in 64 bits.
        const uint64_t maskBytes = rowBytes * static_cast<uint64_t>(m_height);
        // Each factor is bounded before the product so that it cannot wrap.
        if (!in.Has(maskStart + 4, maskBytes) ||
            maskBytes * static_cast<uint64_t>(masks) / maskBytes != static_cast<uint64_t>(masks) ||
            !in.Has(maskStart + 4, maskBytes * static_cast<uint64_t>(masks)))
            return fail("masks outside the image");
        // Unpacked masks take one byte per pixel, and their size is kept in the 32-bit byteCount.
        if (static_cast<uint64_t>(m_width) * static_cast<uint64_t>(m_height) > INT32_MAX) return fail("mask too large");
        const uint8_t* bits = image + maskStart + 4;
        const size_t pixels = static_cast<size_t>(m_width) * static_cast<size_t>(m_height);
        // Tells whether each frame has a mask of its own.
        m_masksPerFrame = masks == frames;
        m_masks = new CollisionMask[static_cast<size_t>(masks)];
        m_maskCount = masks;
        for (int32_t m = 0; m < masks; ++m) {
            CollisionMask& mask = m_masks[m];
            mask.byteCount = static_cast<int32_t>(pixels);
            mask.bytes = new uint8_t[pixels];
            const uint8_t* source = bits + maskBytes * static_cast<size_t>(m);
            for (int32_t y = 0; y < m_height; ++y) {
                const uint8_t* row = source + rowBytes * static_cast<size_t>(y);
                uint8_t* out = mask.bytes + static_cast<size_t>(y) * static_cast<size_t>(m_width);
                // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1, shifted
                // right by 7 - 2 = 5. Each bit becomes a byte of 0 or 1.
                for (int32_t x = 0; x < m_width; ++x)
                    out[x] = static_cast<uint8_t>((row[x >> 3] >> (7 - (x & 7))) & 1);
            }
        }
        m_masksBuilt = true;
    }
    // Only the radius: the stored box is the one the record gives.
    const int32_t mode = m_bboxMode;
    m_bboxMode = 2;
    ComputeBoundingBox();
    m_bboxMode = mode;
    return true;
}

// Copies a bitmap sprite; other kinds, null and the sprite itself leave this one untouched. The
// self test matters because Free would otherwise wipe the source. Name and index are not copied:
// they end as Free sets them, null and 0.
void CSprite::Assign(const CSprite* source) {
    if (source == nullptr || source == this || source->m_kind != SPRITE_KIND_BITMAP) return;
    Free();
    m_width = source->m_width;
    m_height = source->m_height;
    m_bboxLeft = source->m_bboxLeft;
    m_bboxTop = source->m_bboxTop;
    m_bboxRight = source->m_bboxRight;
    m_bboxBottom = source->m_bboxBottom;
    m_transparent = source->m_transparent;
    m_smooth = source->m_smooth;
    m_preload = source->m_preload;
    m_bboxMode = source->m_bboxMode;
    m_precise = source->m_precise;
    m_xOrigin = source->m_xOrigin;
    m_yOrigin = source->m_yOrigin;
    m_frameCount = source->m_frameCount;
    m_cullRadius = source->m_cullRadius;
    // Only the pointers are copied, so both sprites then share the same entries in the image.
    if (source->FramesAreImageEntries() && m_frameCount > 0) {
        m_frameEntries = new uint8_t*[static_cast<size_t>(m_frameCount)];
        std::copy(source->m_frameEntries, source->m_frameEntries + m_frameCount, m_frameEntries);
    }
    for (int32_t i = 0; i < source->m_bitmapCount; ++i)
        AddFrameBitmap(*source->m_bitmaps[i]);
    // Textures come before entries, because MakeFrameEntries writes each texture's number into its
    // entry.
    CreateTextures();
    if (source->m_frameEntries == nullptr || source->m_ownsFrameEntries) MakeFrameEntries();
    CreateMasks();
}

// Appends a deep copy, so the caller keeps its bitmap. m_frameCount is not changed here; the
// caller has to keep it in step.
void CSprite::AddFrameBitmap(const SpriteBitmap& bitmap) {
    SpriteBitmap** grown = new SpriteBitmap*[static_cast<size_t>(m_bitmapCount) + 1];
    if (m_bitmapCount > 0) std::copy(m_bitmaps, m_bitmaps + m_bitmapCount, grown);
    grown[m_bitmapCount] = new SpriteBitmap(bitmap);
    delete[] m_bitmaps;
    m_bitmaps = grown;
    ++m_bitmapCount;
}

// ---- Textures and entries ----

void CSprite::CreateTextures() {
    FreeTextures();
    if (m_vector != nullptr) {
        MakeVectorTextures();
        return;
    }
    if (FramesAreImageEntries()) return;
    delete[] m_textures;
    m_textures = nullptr;
    m_textureCount = 0;
    if (m_frameCount <= 0) return;
    m_textureCount = m_frameCount;
    m_textures = new int32_t[static_cast<size_t>(m_textureCount)];
    for (int32_t i = 0; i < m_textureCount; ++i) {
        m_textures[i] = i < m_bitmapCount ? SpriteGraphics()->TextureFromBitmap(*m_bitmaps[i]) : -1;
        if (m_textures[i] >= 0 && m_preload) SpriteGraphics()->TexturePreload(m_textures[i]);
    }
}

// Leaves the array in place with each id at -1, so a second call frees nothing twice.
void CSprite::FreeTextures() {
    FreeVectorTextures();
    for (int32_t i = 0; i < m_textureCount; ++i) {
        if (m_textures[i] < 0) continue;
        SpriteGraphics()->TextureFree(m_textures[i]);
        m_textures[i] = -1;
    }
}

// Gives bitmap frames entries of the same form as those in the image, so that readers of entries
// can treat both alike. Call it after CreateTextures.
void CSprite::MakeFrameEntries() {
    if (FramesAreImageEntries()) return;
    FreeFrameEntries();
    if (m_bitmapCount == 0) return;
    // Sized for whichever count is larger and zeroed, so that frames without a bitmap have a null
    // entry.
    m_frameEntries = new uint8_t*[static_cast<size_t>(std::max(m_bitmapCount, m_frameCount))]();
    for (int32_t i = 0; i < m_bitmapCount; ++i) {
        uint8_t* entry = new uint8_t[SPRITE_TPAGE_ENTRY_SIZE]();
        const int32_t w = m_bitmaps[i]->width;
        const int32_t h = m_bitmaps[i]->height;
        const int32_t texture = i < m_textureCount ? m_textures[i] : -1;
        // Source and target rectangles both cover the whole bitmap. Word 10 holds the low 16 bits
        // of the texture number, so a missing texture (-1) is stored as 0xFFFF.
        const int32_t words[11] = {0, 0, w, h, 0, 0, w, h, w, h, texture & 0xFFFF};
        for (int word = 0; word < 11; ++word)
            SetEntryWord(entry, word, words[word]);
        m_frameEntries[i] = entry;
    }
    m_ownsFrameEntries = true;
    m_ownedEntryCount = m_bitmapCount;
}

// Rebuilds the owned bitmaps from the pixels the entries refer to. Returns false at the first
// frame that has no entry or cannot be read.
bool CSprite::ReadBackFrames() {
    if (m_kind == SPRITE_KIND_VECTOR) return false;
    if (m_frameEntries == nullptr) return false;
    for (int32_t i = 0; i < m_frameCount; ++i) {
        const uint8_t* e = m_frameEntries[i];
        if (e == nullptr) return false;
        std::vector<uint32_t> pixels;
        if (!SpriteGraphics()->ReadEntryPixels(e, &pixels)) return false;
        const int32_t sw = EntrySigned(e, 2), sh = EntrySigned(e, 3);
        const int32_t tx = EntrySigned(e, 4), ty = EntrySigned(e, 5);
        // Words 8 and 9 are the full frame size, while the entry's pixels may cover only part of
        // it; the rest stays transparent. Pixels 4 wide placed at x = 2 in a frame 8 wide fill
        // columns 2 to 5.
        SpriteBitmap frame(EntrySigned(e, 8), EntrySigned(e, 9));
        if (sw > 0 && sh > 0 && pixels.size() >= static_cast<size_t>(sw) * static_cast<size_t>(sh)) {
            for (int32_t row = 0; row < sh; ++row) {
                for (int32_t col = 0; col < sw; ++col) {
                    const int32_t x = tx + col, y = ty + row;
                    // Placement comes from the entry, so pixels that fall outside the frame are
                    // skipped instead of being written past the bitmap.
                    if (x < 0 || y < 0 || x >= frame.width || y >= frame.height) continue;
                    frame.pixels[static_cast<size_t>(y) * frame.width + x] =
                        pixels[static_cast<size_t>(row) * sw + col];
                }
            }
        }
        // Bitmaps read before a failure stay.
        if (i == 0) FreeBitmaps();
        AddFrameBitmap(frame);
    }
    return true;
}

// The result has two forms: the address of an entry for frames in the image, or a texture number
// for frames made from bitmaps. It is -1 for other kinds, for a sprite without frames and for a
// frame without a texture.
intptr_t CSprite::GetTexture(int32_t frame) const {
    if (m_kind != SPRITE_KIND_BITMAP || m_frameCount <= 0) return -1;
    const int32_t f = WrapFrame(frame, m_frameCount);
    if (FramesAreImageEntries()) return reinterpret_cast<intptr_t>(m_frameEntries[f]);
    return f < m_textureCount ? m_textures[f] : -1;
}

// ---- Bounding box ----

void CSprite::ComputeBoundingBox() {
    float largest = 0.0f;
    const int64_t xs[2] = {0, m_width};
    const int64_t ys[2] = {0, m_height};
    for (int64_t cx : xs) {
        for (int64_t cy : ys) {
            // Squares of differences of 32-bit values can pass 64 bits.
            const double dx = static_cast<double>(m_xOrigin - cx), dy = static_cast<double>(m_yOrigin - cy);
            const float distance = std::ceil(std::sqrt(static_cast<float>(dx * dx + dy * dy)));
            largest = std::max(largest, distance);
        }
    }
    // The limit is the largest float below 2^31; from there on the radius is set to INT32_MAX,
    // because converting a larger float to int32_t is undefined.
    m_cullRadius = largest < 2147483520.0f ? static_cast<int32_t>(largest) : INT32_MAX;

    if (m_bboxMode == 2) return;
    BoxChanged();
    if (m_kind == SPRITE_KIND_VECTOR) {
        // A transparent vector sprite that has frames and is not in mode 1 passes both branches
        // and keeps the box it has.
        if (m_bboxMode == 1 || !m_transparent) {
            m_bboxLeft = 0, m_bboxTop = 0, m_bboxRight = LastIndex(m_width), m_bboxBottom = LastIndex(m_height);
        } else if (m_frameCount <= 0) {
            m_bboxLeft = m_bboxTop = m_bboxRight = m_bboxBottom = 0;
        }
        return;
    }
    if (m_kind != SPRITE_KIND_BITMAP) return;
    if (m_bboxMode == 1) {
        m_bboxLeft = 0, m_bboxTop = 0, m_bboxRight = LastIndex(m_width), m_bboxBottom = LastIndex(m_height);
        return;
    }
    // Starts inverted so that each frame can only widen it: frames spanning 4 to 10 and 6 to 20
    // give 4 to 20. If no frame contributes, the inverted box is what gets stored.
    InstanceBBox box{LastIndex(m_width), LastIndex(m_height), 0, 0};
    for (int32_t f = 0; f < m_frameCount; ++f) {
        InstanceBBox frame;
        if (f < m_bitmapCount) {
            frame = m_bitmaps[f]->OpaqueBounds();
        } else if (m_frameEntries != nullptr && m_frameEntries[f] != nullptr) {
            // Frames kept on texture pages: their placed rectangle.
            const uint8_t* e = m_frameEntries[f];
            // Right and bottom are inclusive, hence the -1: a frame placed at x = 5 with width 10
            // spans 5 to 14.
            frame = {EntrySigned(e, 4), EntrySigned(e, 5), EntrySigned(e, 4) + EntrySigned(e, 2) - 1,
                     EntrySigned(e, 5) + EntrySigned(e, 3) - 1};
        } else {
            continue;
        }
        box.left = std::min(box.left, frame.left);
        box.top = std::min(box.top, frame.top);
        box.right = std::max(box.right, frame.right);
        box.bottom = std::max(box.bottom, frame.bottom);
    }
    m_bboxLeft = box.left, m_bboxTop = box.top, m_bboxRight = box.right, m_bboxBottom = box.bottom;
}

// Takes effect in mode 2 only; in the other modes the box is computed and the call is ignored.
void CSprite::SetBoundingBox(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (m_bboxMode != 2) return;
    m_bboxLeft = left, m_bboxTop = top, m_bboxRight = right, m_bboxBottom = bottom;
    BoxChanged();
}

void CSprite::BoxChanged() const {
    // Instances keep boxes made from their sprite's box and must recompute
    // them; only sprites of the table can be an instance's sprite or mask.
    if (m_name != nullptr && m_index >= 0) Instance_InvalidateBoundsForSprite(m_index);
}

void CSprite::SetBoundingBoxMode(int32_t mode) {
    // The unsigned comparison also rejects negative modes, as -1 becomes 4294967295.
    if (static_cast<uint32_t>(mode) > 2 || mode == m_bboxMode) return;
    m_bboxMode = mode;
    // Changing to mode 2 refreshes just the radius, so the last box stays until SetBoundingBox
    // replaces it.
    ComputeBoundingBox();
}

// Brings any frame number into 0 to count - 1; count must be positive, which GetTexture checks
// first. The remainder keeps the sign of the frame, so negatives are moved up: with 4 frames, 6
// gives 2, and -1 gives -1 + 4 = 3.
int32_t CSprite::WrapFrame(int32_t frame, int32_t count) {
    if (static_cast<uint32_t>(frame) < static_cast<uint32_t>(count)) return frame;
    int32_t f = frame % count;
    return f < 0 ? f + count : f;
}
