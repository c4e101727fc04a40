// The sprite table's run-time loaders: files of the save area or the
// program's folder, ".qvs" vector files, and images fetched by URL.
#include "resources/sprite_add.h"

#include <cstring>
#include <mutex>

#include "core/console.h"
#include "core/load_save.h"
#include "core/memory_manager.h"
#include "data/ds/ds_index.h"
#include "resources/resource_load.h"
#include "resources/sprite.h"
#include "resources/sprite_table.h"

namespace {

// These bits are written into SpriteRequest::flags by StartRequest and read back by
// Sprite_HttpLoaded, so both sides must agree on them. A precise, smooth request, for instance,
// carries 1 | 4 = 5.
constexpr uint32_t kPrecise = 1, kRemoveBackground = 2, kSmooth = 4, kPreload = 8;

bool IsVectorFile(const char* name) {
    // The extension string is released at the end whatever the answer, so the result is collected
    // in a flag instead of returned early.
    char* extension = File_ExtractExtension(name);
    bool vector = extension != nullptr && strlen(extension) == 4 && extension[0] == '.';
    // The length test above guarantees that indexes 1 to 3 exist. Adding 32 turns an ASCII capital
    // into its small letter, so ".QVS" and ".qvs" both match.
    if (vector) {
        for (int i = 1; i < 4; ++i) {
            const char c =
                extension[i] >= 'A' && extension[i] <= 'Z' ? static_cast<char>(extension[i] + 32) : extension[i];
            if (c != ".qvs"[i]) vector = false;
        }
    }
    MemoryManager_Free(extension);
    return vector;
}

void StartRequest(const char* url, int32_t slot, int32_t frames, int32_t xOrigin, int32_t yOrigin, bool precise,
                  bool removeBackground, bool smooth, bool preload) {
    // The parameters live on the heap because the answer arrives after this call has returned.
    // Sprite_HttpCleanup releases the block that the request record holds.
    auto* request = static_cast<SpriteRequest*>(MemoryManager_Alloc(sizeof(SpriteRequest), __FILE__, __LINE__, true));
    request->slot = slot;
    request->frames = frames;
    request->xOrigin = xOrigin;
    request->yOrigin = yOrigin;
    request->flags = static_cast<int32_t>((precise ? kPrecise : 0) | (removeBackground ? kRemoveBackground : 0) |
                                          (smooth ? kSmooth : 0) | (preload ? kPreload : 0));
    Resource_HttpGet(url, Sprite_HttpLoaded, Sprite_HttpCleanup, request);
}

}  // namespace

int32_t Sprite_Add(const char* name, int32_t frames, bool precise, bool removeBackground, bool smooth, bool preload,
                   int32_t xOrigin, int32_t yOrigin) {
    if (name == nullptr) return -1;
    if (Resource_IsUrl(name)) {
        // The slot is taken before the request starts because its index must travel with the
        // request and be returned to the caller at once.
        const int32_t index = Sprite_AddEmpty();
        StartRequest(name, index, frames, xOrigin, yOrigin, precise, removeBackground, smooth, preload);
        return index;
    }
    // A missing file is turned away before a slot is taken, so there is nothing to give back.
    if (!Resource_FileExists(name)) return -1;
    const int32_t index = Sprite_AddEmpty();
    CSprite* sprite = Sprite_Get(index);
    // The vector loader takes just the name and origin; the frame count and image options apply to
    // the other branch. There, alpha is kept exactly when no background is to be removed.
    const bool loaded = IsVectorFile(name) ? sprite->LoadVectorFile(name, xOrigin, yOrigin)
                                           : sprite->LoadFromFile(name, frames, precise, removeBackground, smooth,
                                                                  preload, xOrigin, yOrigin, !removeBackground);
    if (!loaded) {
        Sprite_GiveBack(index);
        return -1;
    }
    Sprite_Relabel(index);
    return index;
}

bool Sprite_Replace(int32_t index, const char* name, int32_t frames, bool precise, bool removeBackground, bool smooth,
                    bool preload, int32_t xOrigin, int32_t yOrigin) {
    if (index < 0 || index >= Sprite_GetCount() || name == nullptr) return false;
    // An unused index within the table is filled first, because Sprite_Get(index) is dereferenced
    // below. The slot stays filled even if the file then turns out to be missing.
    if (!Sprite_Exists(index)) Sprite_Fill(index);
    if (Resource_IsUrl(name)) {
        // False here means that nothing has been loaded yet, not that the request failed. The
        // outcome comes later through the map built by Sprite_HttpLoaded.
        StartRequest(name, index, frames, xOrigin, yOrigin, precise, removeBackground, smooth, preload);
        return false;
    }
    if (!Resource_FileExists(name)) return false;
    const bool loaded = Sprite_Get(index)->LoadFromFile(name, frames, precise, removeBackground, smooth, preload,
                                                        xOrigin, yOrigin, !removeBackground);
    // Relabelling happens whether or not the load succeeded; the caller learns the outcome from
    // the returned flag.
    Sprite_Relabel(index);
    return loaded;
}

// Works like Sprite_Add for image files, with background removal and alpha keeping both fixed on
// and smoothing fixed off. There is no URL branch, so a name that is not an existing file gives
// -1.
int32_t Sprite_AddAlpha(const char* name, int32_t frames, bool precise, bool preload, int32_t xOrigin,
                        int32_t yOrigin) {
    if (name == nullptr || !Resource_FileExists(name)) return -1;
    const int32_t index = Sprite_AddEmpty();
    if (!Sprite_Get(index)->LoadFromFile(name, frames, precise, true, false, preload, xOrigin, yOrigin, true)) {
        Sprite_GiveBack(index);
        return -1;
    }
    Sprite_Relabel(index);
    return index;
}

bool Sprite_ReplaceAlpha(int32_t index, const char* name, int32_t frames, bool precise, bool preload, int32_t xOrigin,
                         int32_t yOrigin) {
    // Unlike in Sprite_Replace, the file check comes before Sprite_Fill, so a missing file leaves
    // an unused slot unused.
    if (index < 0 || index >= Sprite_GetCount() || name == nullptr || !Resource_FileExists(name)) return false;
    if (!Sprite_Exists(index)) Sprite_Fill(index);
    const bool loaded =
        Sprite_Get(index)->LoadFromFile(name, frames, precise, true, false, preload, xOrigin, yOrigin, true);
    Sprite_Relabel(index);
    return loaded;
}

int Sprite_HttpLoaded(HTTP_REQ_CONTEXT* record, void* data, int32_t* outMap) {
    const auto* request = static_cast<const SpriteRequest*>(data);
    // The lock is held until the function returns, so the receive buffer stays put while the
    // sprite is decoded from it.
    std::lock_guard<std::mutex> lock(record->m_receiveLock);
    const int32_t length = record->m_bytesReceived.load();
    const int32_t status = record->m_httpStatus.load();
    const bool arrived = length > 0 && record->m_pReceiveBuffer != nullptr;
    *outMap = DS_CreateMapFromPairs(4, "filename", 0.0, record->m_pURL, "id", static_cast<double>(request->slot),
                                    nullptr, "http_status", static_cast<double>(status), nullptr, "status",
                                    arrived ? 0.0 : -1.0, nullptr);
    // The map is already built by now, so the event goes out on this early exit too. A 404 reply
    // with a body reports status 0 and http_status 404 but leaves the sprite alone. The slot is
    // checked again because the sprite may have been deleted while the request was running.
    if (status != 200 || !arrived || !Sprite_Exists(request->slot)) return 60;
    const bool removeBackground = (static_cast<uint32_t>(request->flags) & kRemoveBackground) != 0;
    CSprite* sprite = Sprite_Get(request->slot);
    if (!sprite->LoadFromMemory(record->m_pReceiveBuffer, static_cast<size_t>(length), false, request->frames,
                                (static_cast<uint32_t>(request->flags) & kPrecise) != 0, removeBackground,
                                (static_cast<uint32_t>(request->flags) & kSmooth) != 0, request->xOrigin,
                                request->yOrigin, !removeBackground))
        DebugConsole->Output("Failed to decode data in Sprite_Add %s\n", record->m_pURL);
    Sprite_Relabel(request->slot);
    return 60;
}

void Sprite_HttpCleanup(HTTP_REQ_CONTEXT* record) {
    MemoryManager_Free(record->m_pData);
    // Clearing the pointer keeps the record from holding on to released memory.
    record->m_pData = nullptr;
}
