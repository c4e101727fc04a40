// The six pools that hand out data-structure ids, and the precision that the
// value searches and sorts share. An id is a slot index; a slot is free when
// it holds null, and the lowest free slot is reused first.
#pragma once

#include <cstdint>

class CDS_Map;
class CDS_List;
class CDS_Stack;
class CDS_Queue;
class CDS_Grid;
class CDS_Priority;

// The kind numbers that ds_exists takes.
enum DSKind : int32_t {
    DS_KIND_MAP = 1,
    DS_KIND_LIST = 2,
    DS_KIND_STACK = 3,
    DS_KIND_QUEUE = 4,
    DS_KIND_GRID = 5,
    DS_KIND_PRIORITY = 6,
};

template <typename T>
struct DSPool {
    int32_t capacity = 0;
    T** items = nullptr;
    int32_t used = 0;
    // No slot below this one is free: finding the lowest free slot starts
    // here, so making thousands of structures in a row stays linear.
    int32_t lowestFree = 0;

    // The id for a new structure: the lowest free slot, growing the item
    // array by 16 when none is free; -1 only when no id is left.
    int32_t FindFreeSlot();
    // Stores a new structure in the lowest free slot; -1 (and the structure
    // deleted) when no id is left.
    int32_t Add(T* item);
    // The structure of a live id, else null.
    T* Get(int64_t id) const { return (id >= 0 && id < used) ? items[id] : nullptr; }
    // Deletes the structure and frees its slot; false when the id is not live.
    // The slot is freed before the structure goes, so nested structures being
    // destroyed with it no longer find it.
    bool Destroy(int64_t id);
    // Deletes every structure and the item array.
    void FreeAll();
};

extern template struct DSPool<CDS_Map>;
extern template struct DSPool<CDS_List>;
extern template struct DSPool<CDS_Stack>;
extern template struct DSPool<CDS_Queue>;
extern template struct DSPool<CDS_Grid>;
extern template struct DSPool<CDS_Priority>;

extern DSPool<CDS_Map> DS_Maps;
extern DSPool<CDS_List> DS_Lists;
extern DSPool<CDS_Stack> DS_Stacks;
extern DSPool<CDS_Queue> DS_Queues;
extern DSPool<CDS_Grid> DS_Grids;
extern DSPool<CDS_Priority> DS_Priorities;

// The id a new map or list takes (the lowest free slot); the caller stores
// its structure there.
int32_t DS_MapFindFreeSlot();
int32_t DS_ListFindFreeSlot();

// ds_exists: whether the id is live in the pool of that kind.
bool DS_Exists(int64_t id, int32_t kind);

// The item arrays for callers that walk every structure; count receives used.
CDS_Stack** DS_GetStacks(int32_t* count);
CDS_Queue** DS_GetQueues(int32_t* count);
CDS_Priority** DS_GetPriorities(int32_t* count);
CDS_Grid** DS_GetGrids(int32_t* count);
CDS_Map* DS_GetMap(int64_t id);

void DS_SetPrecision(double x);
double DS_GetPrecision();

// Deletes every structure of every pool and resets the precision; the pools
// otherwise live for the whole run.
void DS_FreeAll();
