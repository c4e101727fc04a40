// Sprites made at run time: from image files and downloaded bytes, from
// grabbed rectangles of the screen or a surface, by appending and merging
// frames and by taking alpha from another sprite; and vector sprites.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "builtins/builtin_table.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "graphics/bitmap.h"
#include "graphics/bitmap32.h"
#include "resources/resource_load.h"
#include "resources/skeleton_sprite.h"
#include "resources/sprite.h"
#include "resources/sprite_graphics.h"
#include "resources/sprite_vector.h"

namespace {

// The pixel count is worked out in size_t so that large sizes do not overflow 32 bits. A bitmap of
// 64 by 32 gives 2048 pixels, so 8192 bytes are copied. The caller deletes the result.
SpriteBitmap* FromBitmap32(const CBitmap32& bitmap) {
    auto* out = new SpriteBitmap(bitmap.GetWidth(), bitmap.GetHeight());
    const size_t count = static_cast<size_t>(out->width) * static_cast<size_t>(out->height);
    if (count > 0 && bitmap.Pixels() != nullptr) memcpy(out->pixels, bitmap.Pixels(), count * 4u);
    return out;
}

// The way back from FromBitmap32, by way of a temporary TBitmap. When no TBitmap can be made, an
// empty CBitmap32 is returned in place of null. The caller deletes the result.
CBitmap32* ToBitmap32(const SpriteBitmap& bitmap) {
    TBitmap* image = Resource_BitmapFromPixels(bitmap.pixels, bitmap.width, bitmap.height);
    CBitmap32* out = image != nullptr ? CBitmap32::CreateFromIBitmap(image, false, false) : new CBitmap32();
    delete image;
    return out;
}

// A frame bitmap of the grabbed image, as CreateFromBitmap makes it.
CBitmap32* FrameOf(TBitmap* image, bool transparent, bool smooth, bool useAlpha) {
    return useAlpha ? CBitmap32::CreateFromIBitmap(image, transparent, smooth)
                    : CBitmap32::CreateFromTBitmap(image, transparent, smooth);
}

}  // namespace

// Empties the sprite while it stays in its place in the table. Only the name's pointer is held,
// not a copy of its text, so the text has to outlive Free().
void CSprite::FreeKeepingSlot() {
    const char* name = m_name;
    const int32_t index = m_index;
    Free();
    m_name = name;
    m_index = index;
}

// Makes everything that is derived from m_bitmaps again, after frames were added. The old textures
// are released before the array that lists them is deleted, and the array is null with a zero
// count before CreateTextures runs. The masks come last, after the new bounding box.
void CSprite::RebuildFromBitmaps() {
    FreeTextures();
    delete[] m_textures;
    m_textures = nullptr;
    m_textureCount = 0;
    FreeFrameEntries();
    CreateTextures();
    MakeFrameEntries();
    ComputeBoundingBox();
    CreateMasks();
}

// Accepts names that end in .json in either case. For "Hero.JSON", nine characters long, the
// comparison starts at character 4. False means "not a skeleton", and LoadFromFile then tries the
// file as an image.
bool CSprite::LoadSkeletonFile(const char* name) {
    const size_t length = strlen(name);
    if (length < 5) return false;
    const char* extension = name + length - 5;
    for (int i = 0; i < 5; ++i) {
        // Adding 32 turns an ASCII capital into its small letter, 'J' (74) into 'j' (106), without
        // depending on the locale.
        const char c = extension[i] >= 'A' && extension[i] <= 'Z' ? static_cast<char>(extension[i] + 32) : extension[i];
        if (c != ".json"[i]) return false;
    }
    auto* skeleton = new CSkeletonSprite();
    // The file is read into a separate object before Free() is called, so a file that fails leaves
    // the sprite as it was.
    if (!skeleton->CreateFromFile(name)) {
        delete skeleton;
        return false;
    }
    Free();
    m_kind = SPRITE_KIND_SKELETON;
    // A skeleton has no list of frames, so the count is set to the largest value. Code that loops
    // up to m_frameCount must turn skeletons away first, as the prefetch and save builtins do
    // through VectorKind.
    m_frameCount = INT32_MAX;
    m_skeleton = skeleton;
    m_skeletonTried = true;
    return true;
}

// The unnamed bool is accepted but not used. For a skeleton file the frame count, flags and origin
// are ignored too. The file's bytes come from the memory manager and go back to it once the image
// has been decoded.
bool CSprite::LoadFromFile(const char* name, int32_t frames, bool precise, bool removeBackground, bool smooth, bool,
                           int32_t xOrigin, int32_t yOrigin, bool keepAlpha) {
    if (name == nullptr) return false;
    if (LoadSkeletonFile(name)) return true;
    int64_t size = 0;
    uint8_t* bytes = Resource_ReadFile(name, &size);
    if (bytes == nullptr) return false;
    const bool loaded = LoadFromMemory(bytes, static_cast<size_t>(size), true, frames, precise, removeBackground,
                                       smooth, xOrigin, yOrigin, keepAlpha);
    MemoryManager_Free(bytes);
    return loaded;
}

bool CSprite::LoadFromMemory(const uint8_t* bytes, size_t size, bool tryPngAnyway, int32_t frames, bool precise,
                             bool removeBackground, bool smooth, int32_t xOrigin, int32_t yOrigin, bool keepAlpha) {
    int32_t width = 0, height = 0;
    uint32_t* pixels = Image_DecodeAny(bytes, size, tryPngAnyway, &width, &height);
    // An image that cannot be decoded returns before anything of the sprite is changed.
    if (pixels == nullptr) return false;
    const bool loaded =
        LoadFromImage(pixels, width, height, frames, precise, removeBackground, smooth, xOrigin, yOrigin, keepAlpha);
    MemoryManager_Free(pixels);
    return loaded;
}

bool CSprite::LoadFromImage(const uint32_t* pixels, int32_t width, int32_t height, int32_t frames, bool precise,
                            bool removeBackground, bool smooth, int32_t xOrigin, int32_t yOrigin, bool keepAlpha) {
    // More frames than columns make frames of no width: the sprite has them
    // all, and draws nothing for them.
    if (frames < 1) frames = 1;
    BitmapLoader* loader = BitmapLoader_Create(reinterpret_cast<const uint8_t*>(pixels), width, height);
    TBitmap* image = loader != nullptr ? loader->GetFrame(0) : nullptr;
    delete loader;
    // From here the old frames are gone, also when the image turns out to be null below; that path
    // leaves an empty sprite with a frame count of 0.
    FreeKeepingSlot();
    m_transparent = removeBackground;
    m_smooth = smooth;
    m_frameCount = frames;
    if (image == nullptr) {
        DebugConsole->Output("CSprite::LoadStrip :: Unable to load sprite data\n");
        m_frameCount = 0;
        return false;
    }
    // The image is a strip of frames side by side, and the division drops the remainder: 100
    // columns in 3 frames give frames of 33, starting at 0, 33 and 66, and column 99 is not used.
    m_width = width / frames;
    m_height = height;
    // With keepAlpha neither background removal nor smoothing is applied to the pixels, though
    // m_transparent and m_smooth still record what was asked for.
    CBitmap32* whole = keepAlpha ? CBitmap32::CreateFromTBitmapEx(image, false, false, true)
                                 : CBitmap32::CreateFromTBitmapEx(image, removeBackground, smooth, false);
    delete image;
    for (int32_t i = 0; i < frames; ++i) {
        CBitmap32* frame = CBitmap32::CreateFromRegion(whole, i * m_width, 0, m_width, m_height);
        SpriteBitmap* bitmap = FromBitmap32(*frame);
        AddFrameBitmap(*bitmap);
        delete bitmap;
        delete frame;
    }
    delete whole;
    m_xOrigin = xOrigin;
    m_yOrigin = yOrigin;
    m_bboxMode = 0;
    m_preload = true;
    m_precise = precise;
    // These steps build on the frame bitmaps, the size and the box mode, so they come after all of
    // them are set.
    CreateTextures();
    MakeFrameEntries();
    ComputeBoundingBox();
    CreateMasks();
    return true;
}

// Makes a sprite of one frame. The old content is dropped first, so a null image leaves the sprite
// empty. The image stays the caller's, and the builtins that grab it delete it afterwards.
void CSprite::CreateFromBitmap(TBitmap* image, bool precise, bool transparent, bool smooth, bool preload,
                               int32_t xOrigin, int32_t yOrigin, bool useAlpha) {
    FreeKeepingSlot();
    if (image == nullptr) return;
    m_frameCount = 1;
    m_width = image->GetWidth();
    m_height = image->GetHeight();
    m_transparent = transparent;
    m_smooth = smooth;
    m_preload = preload;
    m_precise = precise;
    m_xOrigin = xOrigin;
    m_yOrigin = yOrigin;
    m_bboxMode = 0;
    CBitmap32* frame = FrameOf(image, transparent, smooth, useAlpha);
    SpriteBitmap* bitmap = FromBitmap32(*frame);
    AddFrameBitmap(*bitmap);
    delete bitmap;
    delete frame;
    CreateTextures();
    MakeFrameEntries();
    ComputeBoundingBox();
    CreateMasks();
}

void CSprite::AddFrameFromBitmap(TBitmap* image, bool removeBackground, bool smooth, bool useAlpha) {
    if (image == nullptr) return;
    // The first frame sets the sprite's size. Later frames are fitted to it below: a grab of 64 by
    // 64 added to a sprite of 32 by 32 becomes 32 by 32.
    if (m_frameCount <= 0) {
        m_width = image->GetWidth();
        m_height = image->GetHeight();
    }
    CBitmap32* frame = FrameOf(image, removeBackground, smooth, useAlpha);
    frame->Resize(m_width, m_height);
    SpriteBitmap* bitmap = FromBitmap32(*frame);
    AddFrameBitmap(*bitmap);
    delete bitmap;
    delete frame;
    ++m_frameCount;
    // Keeps the number of bitmaps from passing the number of frames.
    m_bitmapCount = std::min(m_bitmapCount, m_frameCount);
    RebuildFromBitmaps();
}

// Appends the source's frames, each resized to this sprite's size. Both sprites need frame
// bitmaps; without them there are no pixels to copy or to rebuild from, and an error is reported
// in place of a merge.
void CSprite::Merge(const CSprite* source) {
    if (source == nullptr) return;
    if (m_frameCount <= 0) {
        m_width = source->m_width;
        m_height = source->m_height;
    }
    if (m_bitmapCount == 0) {
        Builtin_ReportError("sprite_merge() requires the destination sprite to have been duplicated");
        return;
    }
    if (source->m_bitmapCount == 0) {
        Builtin_ReportError("sprite_merge() requires the source sprite to have been duplicated");
        return;
    }
    for (int32_t i = 0; i < source->m_bitmapCount; ++i) {
        CBitmap32* copy = ToBitmap32(*source->m_bitmaps[i]);
        copy->Resize(m_width, m_height);
        SpriteBitmap* bitmap = FromBitmap32(*copy);
        AddFrameBitmap(*bitmap);
        delete bitmap;
        delete copy;
    }
    m_frameCount += source->m_frameCount;
    RebuildFromBitmaps();
}

void CSprite::SetAlphaFromSprite(const CSprite* source) {
    if (source == nullptr || source->m_frameCount <= 0) return;
    if (FramesAreImageEntries() || m_bitmapCount == 0) {
        Builtin_ReportError("sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated");
        return;
    }
    if (source->FramesAreImageEntries() || source->m_bitmapCount == 0) {
        Builtin_ReportError("sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated");
        return;
    }
    for (int32_t i = 0; i < m_bitmapCount; ++i) {
        // Source frames are used again in turn when there are fewer of them: a target of 5 frames
        // and a source of 2 pair up as 0, 1, 0, 1, 0.
        const SpriteBitmap* from = source->m_bitmaps[i % source->m_bitmapCount];
        CBitmap32* target = ToBitmap32(*m_bitmaps[i]);
        CBitmap32* alpha = ToBitmap32(*from);
        target->SetAlphaFromBitmap(alpha);
        SpriteBitmap* bitmap = FromBitmap32(*target);
        // The old bitmap is deleted only now, after target and alpha have been read from it and
        // from the source.
        delete m_bitmaps[i];
        m_bitmaps[i] = bitmap;
        delete target;
        delete alpha;
    }
    // The same rebuilding as RebuildFromBitmaps but without the bounding box and masks, so
    // collisions keep the shape they had before the alpha changed.
    FreeTextures();
    delete[] m_textures;
    m_textures = nullptr;
    m_textureCount = 0;
    FreeFrameEntries();
    CreateTextures();
    MakeFrameEntries();
}

// The limit is the number of bitmaps, not of frames, so a sprite whose frames have no bitmaps
// gives null for each of them. The bitmap still belongs to the sprite, and SetAlphaFromSprite
// deletes and replaces it, so the pointer should not be kept.
const SpriteBitmap* CSprite::GetFrameBitmap(int32_t frame) const {
    if (frame < 0 || frame >= m_bitmapCount) return nullptr;
    return m_bitmaps[frame];
}

// ---- Vector sprites ----

bool CSprite::LoadVectorData(const uint8_t* data, size_t size, int32_t xOrigin, int32_t yOrigin) {
    if (data == nullptr) return false;
    auto* vector = new VectorSpriteData();
    const char* why = nullptr;
    // The data is read into an object of its own, so data that is refused leaves the present
    // vector data in place.
    if (!VectorData_Read(data, size, vector, &why)) {
        DebugConsole->Output("Vector sprite data refused: %s\n", why != nullptr ? why : "");
        delete vector;
        return false;
    }
    FreeVectorData();
    m_vector = vector;
    // When m_vectorLoaded is already set, the sprite's precise flag, box mode and preload flag are
    // kept, and the box and origin are replaced only if it is precise.
    const bool fromImage = m_vectorLoaded;
    const bool masks = !vector->maskRuns.empty();
    if (masks) {
        m_width = static_cast<int32_t>(vector->maskWidth);
        m_height = static_cast<int32_t>(vector->maskHeight);
        if (!fromImage) m_precise = true;
    } else {
        // The bounds are in the order left, right, top, bottom. The width is the right edge itself
        // and not the distance from the left: bounds from 10 to 50 give a width of 50.
        m_width = Vector_ToInt(vector->bounds[1]);
        m_height = Vector_ToInt(vector->bounds[3]);
        if (!fromImage) m_precise = false;
    }
    // Has to follow the choice of m_precise above, because no masks are made while that flag is
    // off.
    SetMasksFromRuns();
    const auto box = [&] {
        m_bboxLeft = Vector_ToInt(vector->bounds[0]);
        m_bboxRight = Vector_ToInt(vector->bounds[1]);
        m_bboxTop = Vector_ToInt(vector->bounds[2]);
        m_bboxBottom = Vector_ToInt(vector->bounds[3]);
    };
    if (!fromImage) {
        m_bboxMode = 0;
        m_preload = true;
        box();
        m_xOrigin = xOrigin;
        m_yOrigin = yOrigin;
    } else if (m_precise) {
        box();
        m_xOrigin = xOrigin;
        m_yOrigin = yOrigin;
    }
    m_frameCount = static_cast<int32_t>(std::min<size_t>(vector->frames.size(), INT32_MAX));
    m_transparent = true;
    // The radius reaches from the origin to the farthest corner of the box. With the origin at 0,0
    // and a box from 0,0 to 30,40 the distances are 0, 40, 30 and 50, so it is 50.
    float largest = 0.0f;
    const float xs[2] = {static_cast<float>(m_bboxLeft), static_cast<float>(m_bboxRight)};
    const float ys[2] = {static_cast<float>(m_bboxTop), static_cast<float>(m_bboxBottom)};
    for (float cx : xs) {
        for (float cy : ys) {
            const float dx = static_cast<float>(m_xOrigin) - cx, dy = static_cast<float>(m_yOrigin) - cy;
            largest = std::max(largest, std::sqrt(dx * dx + dy * dy));
        }
    }
    // 2147483520 is the largest float below 2 to the power 31. Casting a float beyond the int
    // range is undefined, so anything from there up becomes INT32_MAX.
    m_cullRadius = largest < 2147483520.0f ? static_cast<int32_t>(largest) : INT32_MAX;
    return true;
}

bool CSprite::LoadVectorFile(const char* name, int32_t xOrigin, int32_t yOrigin) {
    int64_t size = 0;
    uint8_t* bytes = Resource_ReadFile(name, &size);
    // A file that cannot be read leaves the sprite untouched. Once it has been read the old
    // content is freed, and refused data then leaves an empty sprite that still has its name and
    // index.
    if (bytes == nullptr) return false;
    const char* keepName = m_name;
    const int32_t keepIndex = m_index;
    Free();
    m_name = keepName;
    m_index = keepIndex;
    const bool loaded = LoadVectorData(bytes, static_cast<size_t>(size), xOrigin, yOrigin);
    MemoryManager_Free(bytes);
    if (!loaded) return false;
    m_kind = SPRITE_KIND_VECTOR;
    MakeVectorTextures();
    return true;
}

// Unpacks the run-length masks to one byte per pixel. The high bit of a run is the pixel value and
// the low seven bits are its length less one: 0x83 then 0x02 gives four set pixels followed by
// three clear ones.
void CSprite::SetMasksFromRuns() {
    FreeMasks();
    if (m_vector == nullptr || !m_precise || m_vector->maskRuns.empty()) return;
    const size_t pixels = static_cast<size_t>(m_vector->maskWidth) * static_cast<size_t>(m_vector->maskHeight);
    const size_t count = m_vector->maskRuns.size();
    m_masks = new CollisionMask[count];
    m_maskCount = static_cast<int32_t>(count);
    for (size_t m = 0; m < count; ++m) {
        CollisionMask& mask = m_masks[m];
        mask.byteCount = static_cast<int32_t>(pixels);
        // The trailing brackets clear the array, so clear runs only move the position on, and
        // pixels that no run reaches stay clear. At least one byte is allocated even for an empty
        // mask.
        mask.bytes = new uint8_t[pixels > 0 ? pixels : 1]();
        size_t at = 0;
        for (uint8_t run : m_vector->maskRuns[m]) {
            const size_t length = static_cast<size_t>(run & 0x7F) + 1;
            // Cuts off a run that would go past the last pixel, which keeps the fill inside the
            // array.
            const size_t end = std::min(pixels, at + length);
            if ((run & 0x80) != 0) std::fill(mask.bytes + at, mask.bytes + end, uint8_t{1});
            at = end;
            if (at >= pixels) break;
        }
    }
    // LoadVectorData sets the new frame count after this call, so the count compared here is the
    // one from before. A count of 0 is taken as one mask for each frame.
    m_masksPerFrame = m_maskCount == m_frameCount || m_frameCount == 0;
    m_masksBuilt = true;
}

// Makes only the textures whose slot is still negative, so calling it again adds the missing ones
// and no duplicates.
void CSprite::MakeVectorTextures() {
    if (m_vector == nullptr) return;
    for (VectorItem& item : m_vector->items) {
        if (item.type == VECTOR_ITEM_BITMAP && item.texture < 0 && !item.pixels.empty()) {
            SpriteBitmap bitmap(item.width, item.height);
            // The length of the copy comes from the pixel list but the room for it from width and
            // height, so the two have to agree.
            memcpy(bitmap.pixels, item.pixels.data(), item.pixels.size() * 4u);
            item.texture = SpriteGraphics()->TextureFromBitmap(bitmap);
            item.textureWidth = item.width;
            item.textureHeight = item.height;
        }
        for (VectorSubShape& shape : item.subShapes) {
            for (VectorFillStyle& style : shape.fills) {
                if (style.type != VECTOR_FILL_GRADIENT || style.texture >= 0) continue;
                int32_t w = 0, h = 0;
                std::vector<uint32_t> pixels = Vector_GradientPixels(style, &w, &h);
                SpriteBitmap bitmap(w, h);
                memcpy(bitmap.pixels, pixels.data(), pixels.size() * 4u);
                style.texture = SpriteGraphics()->TextureFromBitmap(bitmap);
            }
        }
    }
}

void CSprite::FreeVectorTextures() {
    if (m_vector == nullptr) return;
    for (VectorItem& item : m_vector->items) {
        if (item.texture >= 0) SpriteGraphics()->TextureFree(item.texture);
        // Setting the slot to -1 keeps a second call from freeing it twice and lets
        // MakeVectorTextures make it again.
        item.texture = -1;
        for (VectorSubShape& shape : item.subShapes) {
            for (VectorFillStyle& style : shape.fills) {
                if (style.texture >= 0) SpriteGraphics()->TextureFree(style.texture);
                style.texture = -1;
            }
        }
    }
}

void CSprite::FreeVectorData() {
    if (m_vector == nullptr) return;
    // The slots are recorded inside the vector data, so the textures must go before it does.
    FreeVectorTextures();
    delete m_vector;
    m_vector = nullptr;
}

void CSprite::DrawVector(int32_t frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                         float alpha) const {
    if (m_vector == nullptr) return;
    SpriteGraphics()->DrawVector(*m_vector, frame, static_cast<float>(m_xOrigin), static_cast<float>(m_yOrigin), x, y,
                                 xscale, yscale, angle, colour, alpha);
}

void CSprite::DrawVectorTiled(int32_t frame, float x, float y, float xscale, float yscale, float areaLeft,
                              float areaTop, float areaWidth, float areaHeight, uint32_t colour, float alpha) const {
    // A zero scale or size would make the tile size zero, by which the row and column counts are
    // divided.
    if (xscale == 0.0f || yscale == 0.0f || m_width <= 0 || m_height <= 0) return;
    const float sx = std::fabs(xscale) * static_cast<float>(m_width);
    const float sy = std::fabs(yscale) * static_cast<float>(m_height);
    float ox = static_cast<float>(m_xOrigin) * xscale, oy = static_cast<float>(m_yOrigin) * yscale;
    // A negative scale draws the sprite to the other side of its position. Moving the position by
    // one tile puts the tile's left or top edge back where the sums below expect it.
    if (xscale < 0.0f) ox += sx;
    if (yscale < 0.0f) oy += sy;
    // Brings the first tile to the area's edge or before it. With tiles 32 wide, no origin and x
    // 34 past the edge, the offset wraps to 2 and then becomes -30.
    float dx = Math_WrapFloat(x - areaLeft - ox, sx), dy = Math_WrapFloat(y - areaTop - oy, sy);
    if (dx > 0.0f) dx -= sx;
    if (dy > 0.0f) dy -= sy;
    // The extra column makes up for the first one starting early. For an area 100 wide and a start
    // at -30, four tiles of 32 end at 98 and leave a gap; the fifth closes it.
    const int32_t columns = Vector_ToInt(std::ceil(areaWidth / sx)) + 1;
    const int32_t rows = Vector_ToInt(std::ceil(areaHeight / sy)) + 1;
    if (columns <= 0 || rows <= 0) return;
    for (int32_t i = 0; i < rows; ++i) {
        for (int32_t j = 0; j < columns; ++j)
            DrawVector(frame, ox + areaLeft + dx + static_cast<float>(j) * sx,
                       oy + areaTop + dy + static_cast<float>(i) * sy, xscale, yscale, 0.0f, colour, alpha);
    }
}
