/*
 * Keeps the engine's backgrounds in one table indexed by id and turns files, URLs, raw pixels,
 * plain fills and texture-page entries into something drawable. A background draws either through
 * its entry in the data image or through a texture built from its own bitmap, and the entry wins
 * when one is set. Creation paths therefore clear the old bitmap, texture and entry first, fill in
 * flags and size, and finish with CreateTexture. URL loads reserve their slot at once and fill it
 * later from the HTTP callback, which finds the background again by id.
 */
#include "resources/background.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "data/ds/ds_index.h"
#include "graphics/bitmap.h"
#include "graphics/bitmap32.h"
#include "graphics/readback.h"
#include "graphics/texture.h"
#include "graphics/tpage_draw.h"
#include "resources/resource_load.h"
#include "resources/resource_slots.h"
#include "script/image_read.h"

namespace {

constexpr const char* kSourceFile = "Background_Main";
// Script angles arrive in degrees and the GR_ calls are given radians, so the drawing methods
// multiply by this over 180: 90 degrees becomes about 1.5708.
constexpr float kPi = 3.1415927f;

// The only owner of the backgrounds. An id is an index into items and names, and an item may be
// null for an id that is in range, so range and existence are separate checks.
ResourceSlots<CBackground> g_table(kSourceFile);

// The data of a URL load, kept with its request.
struct BackgroundRequest {
    // An id rather than a pointer, because the background may be deleted before the answer comes;
    // the callback looks it up again.
    int32_t id;
    uint32_t options;
};
// One bit each, so the three load flags travel in a single word: transparent with preload is 1 | 4
// = 5.
constexpr uint32_t kOptionTransparent = 1, kOptionSmooth = 2, kOptionPreload = 4;

// Gives run-time backgrounds a generated name built from their id, such as __newbackground12 for
// id 12, so Background_Find can look them up like loaded ones.
void NameSlot(int32_t id) {
    char name[64];
    snprintf(name, sizeof(name), "__newbackground%d", id);
    g_table.Rename(id, name);
}

// The image of a new, clamped or placeholder background must fit a texture.
int32_t MaxSide() {
    return D3DTexture_GetMaxSize();
}

void ReportTooLarge(int32_t limit) {
    DebugConsole->Output("Error creating background: image width or height exceeds maximum texture size of %d\n",
                         limit);
}

uint32_t Options(bool transparent, bool smooth, bool preload) {
    return (transparent ? kOptionTransparent : 0) | (smooth ? kOptionSmooth : 0) | (preload ? kOptionPreload : 0);
}

// Hands the request to the HTTP client as callback data. It must stay allocated until
// Background_OnHttpCleanup frees it, so nothing here may release it.
void StartRequest(const char* url, int32_t id, uint32_t options) {
    auto* request =
        static_cast<BackgroundRequest*>(MemoryManager_Alloc(sizeof(BackgroundRequest), kSourceFile, __LINE__, true));
    request->id = id;
    request->options = options;
    Resource_HttpGet(url, Background_OnHttpLoaded, Background_OnHttpCleanup, request);
}

// The slot holds a background afterwards (a new, empty one when it had none).
CBackground* EnsureSlot(int32_t id) {
    // Indexes the table directly, so callers must have checked that the id is in range. An
    // existing background is returned untouched, with its old contents.
    if (g_table.items[id] == nullptr) {
        g_table.items[id] = new CBackground();
        // A slot that already carries a name keeps it; only nameless slots get a generated one.
        if (g_table.names[id] == nullptr) NameSlot(id);
    }
    return g_table.items[id];
}

bool LoadIntoSlot(int32_t id, const char* name, bool transparent, bool smooth, bool preload, bool keepAlpha) {
    return EnsureSlot(id)->LoadFromFile(name, transparent, smooth, preload, keepAlpha);
}

}  // namespace

// ---- CBackground ----

CBackground::~CBackground() {
    FreeTexture();
    FreeBitmap();
}

// Nulling the pointer makes repeated calls harmless and lets the other methods read null as having
// no bitmap of its own.
void CBackground::FreeBitmap() {
    delete m_bitmap;
    m_bitmap = nullptr;
}

// Only records the entry and creates no texture, since drawing goes straight through the texture
// page. The entry is not copied: it points into the data image, which must stay in memory as long
// as this background uses it.
bool CBackground::LoadFromChunk(bool transparent, bool smooth, bool preload, uint8_t* entry) {
    FreeBitmap();
    FreeTexture();
    m_transparent = transparent;
    m_smooth = smooth;
    m_preload = preload;
    m_entry = entry;
    // Uses the frame size, not the size of the stored part, which may be smaller. Without an entry
    // the size is 0 by 0, and DrawStretched then draws nothing.
    m_width = entry != nullptr ? TPage_Word(entry, TPAGE_FRAME_W) : 0;
    m_height = entry != nullptr ? TPage_Word(entry, TPAGE_FRAME_H) : 0;
    return true;
}

intptr_t CBackground::GetTexture() const {
    // The result is either an address or a slot number, so a caller has to know which kind of
    // background it holds. With neither an entry nor a texture it is -1.
    if (m_entry != nullptr) return reinterpret_cast<intptr_t>(m_entry);
    return m_texture;
}

void CBackground::FreeTexture() {
    // Slot 0 is a valid texture, so -1 marks none and the test is for zero or above. Resetting the
    // slot afterwards keeps a second call from freeing it twice.
    if (m_texture >= 0) GR_Texture_Free(m_texture);
    m_texture = -1;
}

// Rebuilds the texture from the current bitmap, so it must be called after each change to the
// bitmap's pixels. Without a bitmap it just leaves the slot at -1, which makes it harmless for
// backgrounds that draw through an entry.
void CBackground::CreateTexture() {
    FreeTexture();
    m_texture = m_bitmap != nullptr ? GR_Texture_CreateFromBitmap32(m_bitmap) : -1;
    if (m_texture >= 0 && m_preload) GR_Texture_Preload(m_texture);
}

void CBackground::Assign(const CBackground* source) {
    // Assigning a background to itself must stop here, because the next lines free the very bitmap
    // that would be copied.
    if (source == nullptr || source == this) return;
    FreeBitmap();
    FreeTexture();
    m_width = source->m_width;
    m_height = source->m_height;
    m_transparent = source->m_transparent;
    m_smooth = source->m_smooth;
    m_preload = source->m_preload;
    // The entry pointer is shared between both backgrounds, while the bitmap below is copied, so
    // later changes to one bitmap do not show in the other.
    m_entry = source->m_entry;
    if (source->m_bitmap != nullptr) m_bitmap = new CBitmap32(*source->m_bitmap);
    CreateTexture();
}

// Turns a background that draws from a texture page into one with its own bitmap, by reading the
// pixels back and rebuilding the full frame. Returns false without changing anything when it
// already has a bitmap, has no entry, or a step fails; it then goes on drawing through its entry.
bool CBackground::MakeOwnBitmap() {
    if (m_bitmap != nullptr || m_entry == nullptr) return false;
    // The page holds only a part of sw by sh pixels; the frame of fw by fh is the size scripts
    // see, and ox, oy say where the part sits inside it.
    const int32_t sw = TPage_Word(m_entry, TPAGE_W), sh = TPage_Word(m_entry, TPAGE_H);
    const int32_t fw = TPage_Word(m_entry, TPAGE_FRAME_W), fh = TPage_Word(m_entry, TPAGE_FRAME_H);
    const int32_t ox = TPage_Word(m_entry, TPAGE_XOFFSET), oy = TPage_Word(m_entry, TPAGE_YOFFSET);
    D3DTexture* page = GR_Texture_GetD3DTexture(TPage_Word(m_entry, TPAGE_PAGE));
    if (page == nullptr || sw <= 0 || sh <= 0 || fw <= 0 || fh <= 0) return false;
    uint32_t* pixels =
        GR_D3D_CopyTexturePixels(page, TPage_Word(m_entry, TPAGE_X), TPage_Word(m_entry, TPAGE_Y), sw, sh);
    if (pixels == nullptr) return false;
    // The whole image: the drawn part at its offset, clear around it.
    const size_t count = static_cast<size_t>(fw) * static_cast<size_t>(fh);
    auto* full = static_cast<uint32_t*>(MemoryManager_Alloc(count * 4u, kSourceFile, __LINE__, true));
    for (int32_t row = 0; row < sh; ++row) {
        const int32_t y = oy + row;
        // Rows and columns that fall outside the frame are dropped, so no write leaves the buffer.
        // With ox = -2, columns 0 and 1 are skipped and column 2 lands at x = 0.
        if (y < 0 || y >= fh) continue;
        for (int32_t col = 0; col < sw; ++col) {
            const int32_t x = ox + col;
            if (x < 0 || x >= fw) continue;
            // Both buffers are row by row without padding, but with different widths. In a frame
            // 100 wide, a pixel at x = 5, y = 3 goes to index 305.
            full[static_cast<size_t>(y) * static_cast<size_t>(fw) + static_cast<size_t>(x)] =
                pixels[static_cast<size_t>(row) * static_cast<size_t>(sw) + static_cast<size_t>(col)];
        }
    }
    MemoryManager_Free(pixels);
    TBitmap* image = Resource_BitmapFromPixels(full, fw, fh);
    MemoryManager_Free(full);
    if (image == nullptr) return false;
    CBitmap32* bitmap = CBitmap32::CreateFromIBitmap(image, false, false);
    delete image;
    if (!bitmap->IsValid()) {
        delete bitmap;
        return false;
    }
    // Members change only from here on, once every step that can fail is past.
    m_bitmap = bitmap;
    m_width = fw;
    m_height = fh;
    // The entry has to go, because the drawing methods prefer it and would otherwise ignore the
    // new texture.
    m_entry = nullptr;
    CreateTexture();
    return true;
}

// Replaces everything this background had with a converted copy of the image. The image stays the
// caller's to delete. A null image leaves an empty background of size 0 by 0 that still has the
// new flags.
void CBackground::CreateFromBitmap(TBitmap* image, bool transparent, bool smooth, bool preload, bool keepAlpha) {
    FreeBitmap();
    FreeTexture();
    m_entry = nullptr;
    m_smooth = smooth;
    m_preload = preload;
    m_transparent = transparent;
    m_width = image != nullptr ? image->GetWidth() : 0;
    m_height = image != nullptr ? image->GetHeight() : 0;
    if (image == nullptr) return;
    const int32_t limit = MaxSide();
    TBitmap* placeholder = nullptr;
    // An oversized image is not scaled down but replaced by a plain red one of the clamped size.
    // With a limit of 4096, an image of 5000 by 300 gives a red background of 4096 by 300, and the
    // reported size matches it.
    if (m_width > limit || m_height > limit) {
        ReportTooLarge(limit);
        m_width = std::min(m_width, limit);
        m_height = std::min(m_height, limit);
        std::vector<uint32_t> red(static_cast<size_t>(m_width) * static_cast<size_t>(m_height), 0xFFFF0000u);
        placeholder = Resource_BitmapFromPixels(red.data(), m_width, m_height);
        image = placeholder;
    }
    // Chooses between two conversions of the same image; the file and URL loads pass keepAlpha as
    // the opposite of transparent, except for the alpha variants, which set both.
    m_bitmap = keepAlpha ? CBitmap32::CreateFromIBitmap(image, transparent, smooth)
                         : CBitmap32::CreateFromTBitmap(image, transparent, smooth);
    delete placeholder;
    if (!m_bitmap->IsValid()) {
        // A failed conversion must not leave an invalid bitmap behind, since CreateTexture and
        // Assign only test for null.
        FreeBitmap();
        m_width = m_height = 0;
        return;
    }
    CreateTexture();
}

void CBackground::CreateFilled(int32_t width, int32_t height, uint32_t colour, bool preload) {
    FreeBitmap();
    FreeTexture();
    m_entry = nullptr;
    m_transparent = false;
    m_smooth = false;
    m_preload = preload;
    m_width = m_height = 0;
    // Sizes below 1 become 1; sizes beyond the device's become its largest.
    width = std::max(width, 1);
    height = std::max(height, 1);
    const int32_t limit = MaxSide();
    if (width > limit || height > limit) {
        ReportTooLarge(limit);
        width = std::min(width, limit);
        height = std::min(height, limit);
    }
    m_bitmap = CBitmap32::CreateFilled(width, height, colour);
    // The size is read back from the bitmap, so it agrees with the pixels after clamping. With a
    // limit of 4096, a request for 0 by 5000 ends as 1 by 4096.
    m_width = m_bitmap->GetWidth();
    m_height = m_bitmap->GetHeight();
    CreateTexture();
}

// Follows the same steps and size limits as CreateFilled; the kind goes to the bitmap code
// unchanged and is not checked here.
void CBackground::CreateGradient(int32_t width, int32_t height, uint32_t colour1, uint32_t colour2, int32_t kind,
                                 bool preload) {
    FreeBitmap();
    FreeTexture();
    m_entry = nullptr;
    m_transparent = false;
    m_smooth = false;
    m_preload = preload;
    m_width = m_height = 0;
    width = std::max(width, 1);
    height = std::max(height, 1);
    const int32_t limit = MaxSide();
    if (width > limit || height > limit) {
        ReportTooLarge(limit);
        width = std::min(width, limit);
        height = std::min(height, limit);
    }
    m_bitmap = CBitmap32::CreateGradient(width, height, colour1, colour2, kind);
    m_width = m_bitmap->GetWidth();
    m_height = m_bitmap->GetHeight();
    CreateTexture();
}

void CBackground::SetAlphaFromBackground(const CBackground* other) {
    // Both sides need their own bitmap. A background that still draws from a texture page has none
    // until MakeOwnBitmap has run, which Background_Duplicate does for its copy.
    if (other == nullptr || m_bitmap == nullptr || other->m_bitmap == nullptr) {
        DebugConsole->Output("Both bitmaps need to be duplicated first\n");
        return;
    }
    m_bitmap->SetAlphaFromBitmap(other->m_bitmap);
    // The texture was made from the old alpha values, so it must be rebuilt for the change to be
    // seen.
    CreateTexture();
}

bool CBackground::LoadFromFile(const char* name, bool transparent, bool smooth, bool preload, bool keepAlpha) {
    int64_t size = 0;
    uint8_t* bytes = Resource_ReadFile(name, &size);
    FreeTexture();
    if (bytes != nullptr) {
        LoadFromMemory(name, bytes, static_cast<size_t>(size), transparent, smooth, preload, keepAlpha);
        MemoryManager_Free(bytes);
    }
    return true;
}

// Decodes before touching the background, so data that cannot be decoded returns false with the
// bitmap, entry and flags as they were.
bool CBackground::LoadFromMemory(const char* name, const uint8_t* bytes, size_t size, bool transparent, bool smooth,
                                 bool preload, bool keepAlpha) {
    int32_t width = 0, height = 0;
    uint32_t* pixels = Image_DecodeAny(bytes, size, false, &width, &height);
    if (pixels == nullptr) {
        DebugConsole->Output("Failed to decode background data in %s\n", name != nullptr ? name : "");
        return false;
    }
    const bool made = CreateFromPixels(reinterpret_cast<const uint8_t*>(pixels), width, height, transparent, smooth,
                                       preload, keepAlpha);
    MemoryManager_Free(pixels);
    return made;
}

// Wraps the pixels in a loader only to obtain a TBitmap for CreateFromBitmap. The pixels remain
// the caller's. True means that the loader took them, not that a texture exists afterwards.
bool CBackground::CreateFromPixels(const uint8_t* pixels, int32_t width, int32_t height, bool transparent, bool smooth,
                                   bool preload, bool keepAlpha) {
    BitmapLoader* loader = BitmapLoader_Create(pixels, width, height);
    if (loader == nullptr) return false;
    TBitmap* frame = loader->GetFrame(0);
    CreateFromBitmap(frame, transparent, smooth, preload, keepAlpha);
    delete frame;
    delete loader;
    return true;
}

// ---- Drawing ----

void CBackground::Draw(float x, float y) const {
    // The entry is tested first here and in the other drawing methods, so a background must never
    // keep an entry it no longer wants drawn.
    if (m_entry != nullptr)
        GR_TPage_Draw(m_entry, x, y);
    else
        GR_Texture_Draw(m_texture, x, y);
}

void CBackground::DrawExt(float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                          float alpha) const {
    const float radians = angle * kPi / 180.0f;
    if (m_entry != nullptr)
        GR_TPage_DrawExt(m_entry, 0.0f, 0.0f, x, y, xscale, yscale, radians, colour, alpha);
    else
        GR_Texture_DrawExt(m_texture, 0.0f, 0.0f, x, y, xscale, yscale, radians, colour, alpha);
}

void CBackground::DrawStretched(float x, float y, float width, float height, uint32_t colour, float alpha) const {
    // Stops before the division by the background's size, which is 0 for an empty one. Zero or
    // negative target sizes draw nothing, so a negative width does not mirror the image.
    if (width <= 0.0f || height <= 0.0f || m_width <= 0 || m_height <= 0) return;
    // The target size becomes a scale: a background 64 wide drawn at width 160 gets xscale 2.5.
    DrawExt(x, y, width / static_cast<float>(m_width), height / static_cast<float>(m_height), 0.0f, colour, alpha);
}

void CBackground::DrawPart(float left, float top, float width, float height, float x, float y, float xscale,
                           float yscale, uint32_t colour, float alpha) const {
    if (m_entry != nullptr)
        GR_TPage_DrawPart(m_entry, left, top, width, height, x, y, xscale, yscale, 0.0f, colour, alpha);
    else
        GR_Texture_DrawPart(m_texture, left, top, width, height, x, y, xscale, yscale, 0.0f, colour, alpha);
}

void CBackground::DrawGeneral(float left, float top, float width, float height, float x, float y, float xscale,
                              float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                              float alpha) const {
    const float radians = angle * kPi / 180.0f;
    if (m_entry != nullptr)
        GR_TPage_DrawGeneral(m_entry, left, top, width, height, x, y, xscale, yscale, radians, c1, c2, c3, c4, alpha);
    else
        GR_Texture_DrawGeneral(m_texture, left, top, width, height, x, y, xscale, yscale, radians, c1, c2, c3, c4,
                               alpha);
}

void CBackground::DrawTiled(float x, float y, float xscale, float yscale, bool htiled, bool vtiled, float left,
                            float top, float right, float bottom, uint32_t colour, float alpha) const {
    // Callers give the area by its edges, while the GR_ calls take a size: left 100 and right 740
    // become a width of 640.
    const float width = right - left, height = bottom - top;
    if (m_entry != nullptr)
        GR_TPage_DrawTiled(m_entry, 0.0f, 0.0f, x, y, xscale, yscale, htiled, vtiled, left, top, width, height, colour,
                           alpha);
    else
        GR_Texture_DrawTiled(m_texture, 0.0f, 0.0f, x, y, xscale, yscale, htiled, vtiled, left, top, width, height,
                             colour, alpha);
}

// ---- The table ----

bool Background_Load(uint8_t* image, size_t imageSize, size_t chunkOffset, uint32_t chunkLength) {
    // Clearing first means that each early return below leaves an empty table rather than the
    // previous contents.
    Background_Clear();
    ImageReader whole(image, imageSize);
    if (!whole.Has(chunkOffset, chunkLength)) return false;
    ImageReader chunk(image + chunkOffset, chunkLength);
    uint32_t count = 0;
    // The chunk starts with a 32-bit count, followed by one 32-bit offset per background. The
    // product is taken in 64 bits so that a huge count cannot wrap and pass the check; a count of
    // 3 needs 12 bytes after the first 4.
    if (!chunk.U32(0, &count) || count > INT32_MAX || !chunk.Has(4, static_cast<uint64_t>(count) * 4)) {
        DebugConsole->Output("Background table outside its chunk\n");
        return false;
    }
    g_table.ResizeEmpty(static_cast<int32_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t record = 0;
        chunk.U32(4 + 4 * static_cast<size_t>(i), &record);
        // A zero offset marks an id without a background. The slot stays empty, so the ids after
        // it do not shift.
        if (record == 0) continue;
        uint32_t words[5] = {};
        // Offsets count from the start of the whole image, not of the chunk, hence the other
        // reader. A record is five 32-bit words, 20 bytes: name offset, transparent, smooth,
        // preload and entry offset.
        bool ok = whole.Has(record, 20);
        for (size_t w = 0; ok && w < 5; ++w)
            whole.U32(record + 4 * w, &words[w]);
        const char* name = ok ? whole.Text(words[0]) : nullptr;
        const char* why = name == nullptr ? "name outside the image" : nullptr;
        // An entry offset of 0 is allowed and gives a background without an image; any other must
        // have room for a whole entry.
        if (ok && words[4] != 0 && !whole.Has(words[4], TPAGE_ENTRY_SIZE)) why = "texture-page entry outside the image";
        // Tested last so that it replaces the name message, which is also set when the record
        // could not be read.
        if (!ok) why = "record outside the image";
        if (why != nullptr) {
            DebugConsole->Output("Background %u is malformed: %s\n", i, why);
            // One bad record drops the whole table, including the backgrounds already made, so
            // callers never see a half-filled one.
            Background_Clear();
            return false;
        }
        auto* background = new CBackground();
        background->LoadFromChunk(words[1] != 0, words[2] != 0, words[3] != 0,
                                  words[4] != 0 ? image + words[4] : nullptr);
        g_table.items[i] = background;
        g_table.Rename(static_cast<int32_t>(i), name);
    }
    return true;
}

void Background_InitTextures() {
    for (int32_t i = 0; i < g_table.count; ++i) {
        // Only backgrounds with their own bitmap gain a texture here; those that draw through an
        // entry keep slot -1.
        if (g_table.items[i] != nullptr) g_table.items[i]->CreateTexture();
    }
}

int32_t Background_GetCount() {
    return g_table.count;
}

bool Background_Exists(int32_t id) {
    return g_table.Exists(id);
}

CBackground* Background_Get(int32_t id) {
    return Background_Exists(id) ? g_table.items[id] : nullptr;
}

const char* Background_GetName(int32_t id) {
    return g_table.NameOf(id);
}

int32_t Background_Find(const char* name) {
    return g_table.Find(name);
}

int32_t Background_AddEmpty() {
    const int32_t id = g_table.Append();
    // Ids are handed out by Append, so the new slot has to be filled before anyone looks the id
    // up; an empty item would count as missing.
    g_table.items[id] = new CBackground();
    NameSlot(id);
    return id;
}

void Background_Append() {
    Background_AddEmpty();
}

// Returns the new id, or -1 when the name is null or the file does not exist, in which case no id
// is used up. For a URL the id comes back at once and names an empty background until the answer
// arrives. An id is also returned when the file exists but cannot be decoded.
int32_t Background_AddFromFile(const char* name, bool transparent, bool smooth, bool preload) {
    if (name == nullptr) return -1;
    if (Resource_IsUrl(name)) {
        const int32_t id = Background_AddEmpty();
        StartRequest(name, id, Options(transparent, smooth, preload));
        return id;
    }
    if (!Resource_FileExists(name)) return -1;
    const int32_t id = Background_AddEmpty();
    g_table.items[id]->LoadFromFile(name, transparent, smooth, preload, !transparent);
    return id;
}

bool Background_ReplaceFromFile(int32_t id, const char* name, bool transparent, bool smooth, bool preload) {
    if (!g_table.InRange(id) || name == nullptr) return false;
    if (Resource_IsUrl(name)) {
        // The slot must hold a background before the request starts, because the callback ignores
        // ids that do not exist. The false below means that nothing has been replaced yet; the old
        // image stays until the download succeeds.
        EnsureSlot(id);
        StartRequest(name, id, Options(transparent, smooth, preload));
        return false;
    }
    if (!Resource_FileExists(name)) return false;
    CBackground* background = EnsureSlot(id);
    int64_t size = 0;
    uint8_t* bytes = Resource_ReadFile(name, &size);
    // A file that decodes to nothing leaves the background as it was and
    // answers false rather than claiming a replacement.
    bool decoded = false;
    if (bytes != nullptr) {
        background->FreeTexture();
        decoded = background->LoadFromMemory(name, bytes, static_cast<size_t>(size), transparent, smooth, preload,
                                             !transparent);
        // The texture was freed before decoding, so after a failure it is made again from the
        // bitmap that was kept.
        if (!decoded) background->CreateTexture();
        MemoryManager_Free(bytes);
    }
    return decoded;
}

int32_t Background_AddFromFileAlpha(const char* name, bool preload) {
    if (name == nullptr || !Resource_FileExists(name)) return -1;
    const int32_t id = Background_AddEmpty();
    // The alpha variants always load as transparent, not smooth and with the alpha kept, and only
    // take files, with no download path.
    LoadIntoSlot(id, name, true, false, preload, true);
    return id;
}

bool Background_ReplaceFromFileAlpha(int32_t id, const char* name, bool preload) {
    if (!g_table.InRange(id) || name == nullptr || !Resource_FileExists(name)) return false;
    return LoadIntoSlot(id, name, true, false, preload, true);
}

bool Background_Delete(int32_t id) {
    if (!Background_Exists(id)) return false;
    g_table.Empty(id);
    return true;
}

int32_t Background_Duplicate(int32_t id) {
    if (!Background_Exists(id)) return -1;
    const int32_t copy = Background_AddEmpty();
    g_table.items[copy]->Assign(g_table.items[id]);
    // Assign leaves the copy sharing the source's entry; this gives it pixels of its own, so it
    // can be saved or have its alpha changed. If that fails, the copy still draws through the
    // shared entry.
    g_table.items[copy]->MakeOwnBitmap();
    return copy;
}

bool Background_Assign(int32_t target, int32_t source) {
    // The target only has to be in range, since an empty slot gets a new background, but the
    // source must exist. Assigning an id to itself changes nothing and returns true.
    if (!g_table.InRange(target) || !Background_Exists(source)) return false;
    EnsureSlot(target)->Assign(g_table.items[source]);
    return true;
}

void Background_Clear() {
    g_table.Clear();
}

void Background_DeleteAll() {
    Background_Clear();
}

int Background_OnHttpLoaded(HTTP_REQ_CONTEXT* record, void* data, int32_t* outMap) {
    const auto* request = static_cast<const BackgroundRequest*>(data);
    // Held until the function returns, so the receive buffer stays put while it is being decoded.
    std::lock_guard<std::mutex> lock(record->m_receiveLock);
    const int32_t length = record->m_bytesReceived.load();
    const int32_t status = record->m_httpStatus.load();
    // Feeds the map's status, which says only whether data came in. A 404 answer with a body gives
    // status 0 and http_status 404. The map is made for failures too, so scripts learn of them.
    const bool arrived = length > 0 && record->m_pReceiveBuffer != nullptr;
    *outMap = DS_CreateMapFromPairs(4, "filename", 0.0, record->m_pURL, "id", static_cast<double>(request->id), nullptr,
                                    "http_status", static_cast<double>(status), nullptr, "status", arrived ? 0.0 : -1.0,
                                    nullptr);
    // The image is only replaced on a plain 200 answer with data, and only if the background was
    // not deleted while the download ran.
    if (status == 200 && arrived && Background_Exists(request->id)) {
        const bool transparent = (request->options & kOptionTransparent) != 0;
        int32_t width = 0, height = 0;
        uint32_t* pixels =
            Image_DecodeAny(record->m_pReceiveBuffer, static_cast<size_t>(length), false, &width, &height);
        if (pixels == nullptr) {
            DebugConsole->Output("Failed to decode data in Sprite_Add %s\n", record->m_pURL);
        } else {
            g_table.items[request->id]->CreateFromPixels(reinterpret_cast<const uint8_t*>(pixels), width, height,
                                                         transparent, (request->options & kOptionSmooth) != 0,
                                                         (request->options & kOptionPreload) != 0, !transparent);
            MemoryManager_Free(pixels);
        }
    }
    return 60;
}

void Background_OnHttpCleanup(HTTP_REQ_CONTEXT* record) {
    // Frees the request made by StartRequest; the pointer is then cleared so that the record does
    // not keep a dangling one.
    MemoryManager_Free(record->m_pData);
    record->m_pData = nullptr;
}
