/*
 * Gives each kind of structure its own table of pointers indexed by id, written once as a template
 * and instantiated for six kinds. Add fills the slot that FindFreeSlot picks; Destroy empties a
 * slot and lowers the search start, so small ids come back first. The comparison precision is kept
 * here too. The pools have no destructor, so their structures are released through DS_FreeAll.
 */
#include "data/ds/ds_pool.h"

#include <cmath>
#include <cstddef>

#include "core/memory_manager.h"
#include "data/ds/ds_grid.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_priority.h"
#include "data/ds/ds_queue.h"
#include "data/ds/ds_stack.h"

namespace {

constexpr double kDefaultPrecision = 0.00000001;
double g_precision = kDefaultPrecision;

}  // namespace

DSPool<CDS_Map> DS_Maps;
DSPool<CDS_List> DS_Lists;
DSPool<CDS_Stack> DS_Stacks;
DSPool<CDS_Queue> DS_Queues;
DSPool<CDS_Grid> DS_Grids;
DSPool<CDS_Priority> DS_Priorities;

template <typename T>
int32_t DSPool<T>::FindFreeSlot() {
    for (int32_t i = lowestFree; i < used; ++i) {
        if (items[i] == nullptr) {
            // The caller may leave the slot unfilled, so it is not passed yet.
            lowestFree = i;
            return i;
        }
    }
    // This is also the index handed out below, so the next search starts at that slot in case the
    // caller left it empty.
    lowestFree = used;
    if (used == INT32_MAX) return -1;
    if (used >= capacity) {
        // From 16 full slots this gives 32; near INT32_MAX the sum would overflow, so the size is
        // clamped.
        const int32_t grown = used > INT32_MAX - 16 ? INT32_MAX : used + 16;
        MemoryManager_ReallocRef(reinterpret_cast<void**>(&items), static_cast<size_t>(grown) * sizeof(T*), __FILE__,
                                 __LINE__);
        capacity = grown;
    }
    return used++;
}

template <typename T>
int32_t DSPool<T>::Add(T* item) {
    const int32_t id = FindFreeSlot();
    if (id < 0) {
        delete item;
        return -1;
    }
    items[id] = item;
    return id;
}

template <typename T>
bool DSPool<T>::Destroy(int64_t id) {
    T* item = Get(id);
    if (item == nullptr) return false;
    items[id] = nullptr;
    // With the search start at 7, destroying id 3 moves it back to 3; otherwise the freed slot
    // would be skipped. The cast loses nothing, as Get accepted the id.
    if (id < lowestFree) lowestFree = static_cast<int32_t>(id);
    delete item;
    return true;
}

template <typename T>
void DSPool<T>::FreeAll() {
    // A structure destroyed along with its holder has already left null here, which Destroy passes
    // over.
    for (int32_t i = 0; i < used; ++i)
        Destroy(i);
    MemoryManager_Free(items);
    items = nullptr;
    capacity = used = lowestFree = 0;
}

// The member functions are defined only in this file, so a pool of another type needs its own line
// here and in the header.
template struct DSPool<CDS_Map>;
template struct DSPool<CDS_List>;
template struct DSPool<CDS_Stack>;
template struct DSPool<CDS_Queue>;
template struct DSPool<CDS_Grid>;
template struct DSPool<CDS_Priority>;

int32_t DS_MapFindFreeSlot() {
    return DS_Maps.FindFreeSlot();
}

int32_t DS_ListFindFreeSlot() {
    return DS_Lists.FindFreeSlot();
}

bool DS_Exists(int64_t id, int32_t kind) {
    switch (kind) {
        case DS_KIND_MAP:
            return DS_Maps.Get(id) != nullptr;
        case DS_KIND_LIST:
            return DS_Lists.Get(id) != nullptr;
        case DS_KIND_STACK:
            return DS_Stacks.Get(id) != nullptr;
        case DS_KIND_QUEUE:
            return DS_Queues.Get(id) != nullptr;
        case DS_KIND_GRID:
            return DS_Grids.Get(id) != nullptr;
        case DS_KIND_PRIORITY:
            return DS_Priorities.Get(id) != nullptr;
        default:
            return false;
    }
}

// The array may contain nulls for freed slots, and it can move when the pool grows, so callers
// should not keep it.
CDS_Stack** DS_GetStacks(int32_t* count) {
    *count = DS_Stacks.used;
    return DS_Stacks.items;
}

CDS_Queue** DS_GetQueues(int32_t* count) {
    *count = DS_Queues.used;
    return DS_Queues.items;
}

CDS_Priority** DS_GetPriorities(int32_t* count) {
    *count = DS_Priorities.used;
    return DS_Priorities.items;
}

CDS_Grid** DS_GetGrids(int32_t* count) {
    *count = DS_Grids.used;
    return DS_Grids.items;
}

CDS_Map* DS_GetMap(int64_t id) {
    return DS_Maps.Get(id);
}

void DS_SetPrecision(double x) {
    g_precision = std::fabs(x);
}

double DS_GetPrecision() {
    return g_precision;
}

void DS_FreeAll() {
    DS_Maps.FreeAll();
    DS_Lists.FreeAll();
    DS_Stacks.FreeAll();
    DS_Queues.FreeAll();
    DS_Grids.FreeAll();
    DS_Priorities.FreeAll();
    g_precision = kDefaultPrecision;
}
