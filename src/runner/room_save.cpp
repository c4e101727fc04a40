// The room's part of a saved game: caption and settings, backgrounds, views,
// running tiles and both instance lists, in the saved-game layout.
#include <cmath>
#include <cstring>

#include "core/memory_manager.h"
#include "runner/frame.h"
#include "runner/instance.h"
#include "runner/layer.h"
#include "runner/object.h"
#include "runner/object_table.h"
#include "runner/path.h"
#include "runner/room.h"
#include "runner/save_stream.h"
#include "runner/timeline.h"
#include "script/runner_hooks.h"

using namespace save_stream;

namespace {

// The fewest bytes a saved tile and a saved instance take: counts that the
// data cannot hold are refused before anything is made for them.
constexpr int64_t kTileBytes = 14 * 4;
constexpr int64_t kInstanceBytes = 4;

// Converting a float outside the int32 range is undefined in C++, so NaN, infinities and
// magnitudes from 2^31 up become INT32_MIN. The rest lose their fraction toward zero: 10.9 gives
// 10 and -10.9 gives -10.
int32_t TruncateView(float value) {
    if (!std::isfinite(value) || std::fabs(value) >= 2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Links the instance in at the tail, so a loaded list keeps the order it was saved in. The first
// and last pointers, both links, the back pointer to the list and the count change together and
// must stay in step.
void AppendToList(CInstanceList* list, CInstance* instance) {
    instance->m_sortedDepth = instance->m_depth;
    instance->m_pNext = nullptr;
    instance->m_pPrev = list->m_pLast;
    if (list->m_pLast != nullptr) {
        list->m_pLast->m_pNext = instance;
    } else {
        list->m_pFirst = instance;
    }
    list->m_pLast = instance;
    instance->m_pRoomList = list;
    ++list->m_count;
    // A NaN depth compares false with every other depth, so it has no place in a sorted order and
    // is counted apart.
    if (std::isnan(instance->m_depth)) ++list->m_unorderedCount;
}

// Writes the count and then the instances from first to last. LoadInstances reads exactly that
// many, so m_count must equal the number of linked nodes. After a failed instance the walk still
// goes on, and the failure is kept in the result.
bool SaveInstances(IBuffer* buffer, const CInstanceList& list) {
    bool ok = PutS32(buffer, list.m_count);
    for (CInstance* instance = list.m_pFirst; instance != nullptr; instance = instance->m_pNext)
        ok = instance->Serialise(buffer) && ok;
    return ok;
}

// Indices an instance carries that the step follows without further checks.
bool InstanceIndicesValid(const CInstance* instance) {
    if (!Object_Exists(instance->m_objectIndex)) return false;
    // A negative path or timeline index means there is none and passes. The object index has no
    // such exception and must exist.
    if (instance->m_pathIndex >= 0 && !Path_Exists(instance->m_pathIndex)) return false;
    if (instance->m_timelineIndex >= 0 && !TimeLine_Exists(instance->m_timelineIndex)) return false;
    return true;
}

// Appends the saved instances to whatever the list already holds. On a failure the instances read
// before it stay linked, and registered if that was asked for, so the caller is left with a partly
// filled list.
bool LoadInstances(IBuffer* buffer, CInstanceList* list, bool registerInstances) {
    int32_t count = 0;
    // The product is 64-bit and cannot overflow. With 100 bytes left a count of 25 passes and 26
    // is refused. This is a lower bound; a shortfall inside an instance shows when Deserialise
    // fails.
    if (!GetS32(buffer, &count) || count < 0 || count * kInstanceBytes > buffer->BytesLeft()) return false;
    for (int32_t i = 0; i < count; ++i) {
        auto* instance = new CInstance(0.0f, 0.0f, 0, -1, false);
        if (!instance->Deserialise(buffer, registerInstances) || !InstanceIndicesValid(instance)) {
            // The instance is not in the list or the hash by this function's doing yet, so it can
            // simply be deleted.
            delete instance;
            return false;
        }
        AppendToList(list, instance);
        if (registerInstances) {
            // The hash is keyed by the instance's id, so this has to come after Deserialise.
            InstanceHash_Insert(instance->m_id, instance);
            Layer_AddInstance(instance);
        }
    }
    return true;
}

}  // namespace

// The order and types of these writes are the format: LoadState reads the same sequence with no
// tags to resynchronise on, so a field added or moved here must change there too.
void CRoom::SaveState(IBuffer* buffer) {
    if (m_physics) ScriptHost()->Runner_ShowError("ERROR: game_save unavailable for rooms using physics", true);
    PutText(buffer, m_pCaption);
    PutS32(buffer, m_width);
    PutS32(buffer, m_height);
    PutS32(buffer, m_speed);
    PutBool(buffer, m_persistent);
    PutU32(buffer, m_colour);
    PutBool(buffer, m_showColour);
    PutText(buffer, m_pCreationCodeText);
    // No count is written for backgrounds or views. Loading walks the room's own arrays, so both
    // sides must have the same number of entries.
    for (const CRoomBackground* b : m_pBackgrounds) {
        PutBool(buffer, b->visible);
        PutBool(buffer, b->foreground);
        PutS32(buffer, b->index);
        PutF32(buffer, b->x);
        PutF32(buffer, b->y);
        PutBool(buffer, b->tileHorizontal);
        PutBool(buffer, b->tileVertical);
        PutF32(buffer, b->hspeed);
        PutF32(buffer, b->vspeed);
        PutF32(buffer, b->xscale);
        PutF32(buffer, b->yscale);
        // The unsigned colour travels as a signed value with the same 32 bits: 0xffffffff is
        // written as -1 and cast back on loading.
        PutS32(buffer, static_cast<int32_t>(b->blend));
        PutF32(buffer, b->alpha);
    }
    PutBool(buffer, m_enableViews);
    for (const CRoomView* v : m_pViews) {
        PutBool(buffer, v->visible);
        // View rectangles are floats in the room but whole numbers in the save, so an xview of
        // 100.75 comes back as 100.
        PutS32(buffer, TruncateView(v->xview));
        PutS32(buffer, TruncateView(v->yview));
        PutS32(buffer, TruncateView(v->wview));
        PutS32(buffer, TruncateView(v->hview));
        PutS32(buffer, v->xport);
        PutS32(buffer, v->yport);
        PutS32(buffer, v->wport);
        PutS32(buffer, v->hport);
        PutF32(buffer, v->angle);
        PutS32(buffer, v->hborder);
        PutS32(buffer, v->vborder);
        PutS32(buffer, v->hspeed);
        PutS32(buffer, v->vspeed);
        PutS32(buffer, v->objectFollowed);
        PutS32(buffer, v->surfaceId);
    }
    PutS32(buffer, m_tileCount);
    // Each tile is fourteen values of four bytes, booleans included. kTileBytes must follow when a
    // field is added or dropped.
    for (int32_t i = 0; i < m_tileCount; ++i) {
        const CRoomTile& t = m_pTiles[i];
        PutF32(buffer, t.x);
        PutF32(buffer, t.y);
        PutS32(buffer, t.background);
        PutS32(buffer, t.left);
        PutS32(buffer, t.top);
        PutS32(buffer, t.width);
        PutS32(buffer, t.height);
        PutF32(buffer, t.depth);
        PutS32(buffer, t.id);
        PutF32(buffer, t.xscale);
        PutF32(buffer, t.yscale);
        PutS32(buffer, static_cast<int32_t>(t.blend));
        PutF32(buffer, t.alpha);
        PutBool(buffer, t.visible);
    }
    SaveInstances(buffer, m_active);
    SaveInstances(buffer, m_deactivated);
}

// Reads what SaveState wrote and stops at the first value that cannot be read. Fields taken before
// that point keep their new values, so after false the room is a mix of old and loaded state.
bool CRoom::LoadState(IBuffer* buffer, bool registerInstances) {
    char* caption = nullptr;
    if (!GetText(buffer, &caption)) return false;
    // The old caption is released once the new one is in hand, so a failed read leaves the room
    // with a valid text. The creation code below is handled the same way.
    MemoryManager_Free(m_pCaption);
    m_pCaption = caption;
    if (!GetS32(buffer, &m_width) || !GetS32(buffer, &m_height) || !GetS32(buffer, &m_speed) ||
        !GetBool(buffer, &m_persistent) || !GetU32(buffer, &m_colour) || !GetBool(buffer, &m_showColour))
        return false;
    char* code = nullptr;
    if (!GetText(buffer, &code)) return false;
    MemoryManager_Free(m_pCreationCodeText);
    m_pCreationCodeText = code;
    for (CRoomBackground* b : m_pBackgrounds) {
        int32_t blend = 0;
        if (!GetBool(buffer, &b->visible) || !GetBool(buffer, &b->foreground) || !GetS32(buffer, &b->index) ||
            !GetF32(buffer, &b->x) || !GetF32(buffer, &b->y) || !GetBool(buffer, &b->tileHorizontal) ||
            !GetBool(buffer, &b->tileVertical) || !GetF32(buffer, &b->hspeed) || !GetF32(buffer, &b->vspeed) ||
            !GetF32(buffer, &b->xscale) || !GetF32(buffer, &b->yscale) || !GetS32(buffer, &blend) ||
            !GetF32(buffer, &b->alpha))
            return false;
        b->blend = static_cast<uint32_t>(blend);
    }
    if (!GetBool(buffer, &m_enableViews)) return false;
    for (CRoomView* v : m_pViews) {
        // The rectangle was saved as integers while the view holds floats, so it passes through
        // this array first.
        int32_t rect[4] = {};
        if (!GetBool(buffer, &v->visible) || !GetS32(buffer, &rect[0]) || !GetS32(buffer, &rect[1]) ||
            !GetS32(buffer, &rect[2]) || !GetS32(buffer, &rect[3]) || !GetS32(buffer, &v->xport) ||
            !GetS32(buffer, &v->yport) || !GetS32(buffer, &v->wport) || !GetS32(buffer, &v->hport) ||
            !GetF32(buffer, &v->angle) || !GetS32(buffer, &v->hborder) || !GetS32(buffer, &v->vborder) ||
            !GetS32(buffer, &v->hspeed) || !GetS32(buffer, &v->vspeed) || !GetS32(buffer, &v->objectFollowed) ||
            !GetS32(buffer, &v->surfaceId))
            return false;
        v->xview = static_cast<float>(rect[0]);
        v->yview = static_cast<float>(rect[1]);
        v->wview = static_cast<float>(rect[2]);
        v->hview = static_cast<float>(rect[3]);
    }

    int32_t tiles = 0;
    // Checked before the current tiles are dropped and before memory is sized from the count. With
    // 112 bytes left two tiles pass and three are refused.
    if (!GetS32(buffer, &tiles) || tiles < 0 || tiles * kTileBytes > buffer->BytesLeft()) return false;
    ResizeTiles(0);
    // The array gets its full size in one step, and the recorded capacity must match it. With zero
    // tiles no allocation is made.
    m_tileCapacity = tiles;
    if (tiles > 0) m_pTiles = MemoryManager_ReallocTyped(m_pTiles, static_cast<size_t>(tiles) * sizeof(CRoomTile));
    for (int32_t i = 0; i < tiles; ++i) {
        CRoomTile t{};
        int32_t blend = 0;
        if (!GetF32(buffer, &t.x) || !GetF32(buffer, &t.y) || !GetS32(buffer, &t.background) ||
            !GetS32(buffer, &t.left) || !GetS32(buffer, &t.top) || !GetS32(buffer, &t.width) ||
            !GetS32(buffer, &t.height) || !GetF32(buffer, &t.depth) || !GetS32(buffer, &t.id) ||
            !GetF32(buffer, &t.xscale) || !GetF32(buffer, &t.yscale) || !GetS32(buffer, &blend) ||
            !GetF32(buffer, &t.alpha) || !GetBool(buffer, &t.visible))
            return false;
        t.blend = static_cast<uint32_t>(blend);
        const int index = AddRunningTile(t);
        // Loading hands out no tile ids: the tile keeps its own and the
        // counter goes back.
        m_pTiles[index].id = t.id;
        Room_SetLastTileId(Room_LastTileId() - 1);
    }

    // The active list was saved first. The deactivated one is read only when the active one loaded
    // in full, as otherwise the position in the data would be wrong.
    return LoadInstances(buffer, &m_active, registerInstances) &&
           LoadInstances(buffer, &m_deactivated, registerInstances);
}
