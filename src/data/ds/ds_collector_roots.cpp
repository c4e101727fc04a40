/*
 * Reports the script values held in the ds pools to the garbage collector.
 * DS_RegisterCollectorRoots installs MarkDataStructures as a root enumerator, and each run of it
 * walks the live items of all six pools. A value left out here could be collected while a
 * structure still refers to it.
 */
#include "data/ds/ds_collector_roots.h"

#include "data/ds/ds_grid.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_pool.h"
#include "data/ds/ds_priority.h"
#include "data/ds/ds_queue.h"
#include "data/ds/ds_stack.h"
#include "script/gc.h"

namespace {

// The range is half open: end itself is not marked.
void MarkRange(GCMarker* marker, const RValue* values, int64_t first, int64_t end) {
    if (values == nullptr) return;
    for (int64_t i = first; i < end; ++i)
        marker->MarkValue(&values[i]);
}

template <typename T, typename Visit>
void ForEachLive(const DSPool<T>& pool, Visit visit) {
    for (int32_t i = 0; i < pool.used; ++i) {
        if (pool.items[i] != nullptr) visit(*pool.items[i]);
    }
}

void MarkDataStructures(GCMarker* marker, void*) {
    ForEachLive(DS_Lists, [&](const CDS_List& l) { MarkRange(marker, l.Values(), 0, l.Size()); });
    ForEachLive(DS_Stacks, [&](const CDS_Stack& s) { MarkRange(marker, s.Values(), 0, s.Size()); });
    // A queue's values lie between its head and tail indexes, not from 0.
    ForEachLive(DS_Queues, [&](const CDS_Queue& q) { MarkRange(marker, q.Values(), q.HeadIndex(), q.TailIndex()); });
    ForEachLive(DS_Priorities, [&](const CDS_Priority& p) {
        MarkRange(marker, p.Values(), 0, p.Size());
        MarkRange(marker, p.Priorities(), 0, p.Size());
    });
    ForEachLive(DS_Grids, [&](CDS_Grid& g) {
        // The cells form one block, so a single range covers the grid.
        if (g.Width() > 0 && g.Height() > 0) MarkRange(marker, g.Cell(0, 0), 0, int64_t{g.Width()} * g.Height());
    });
    ForEachLive(DS_Maps, [&](const CDS_Map& m) {
        m.ForEachEntry([&](const CDS_MapEntry& e) {
            marker->MarkValue(&e.key);
            marker->MarkValue(&e.value);
        });
    });
}

}  // namespace

void DS_RegisterCollectorRoots() {
    GC_AddRootEnumerator(MarkDataStructures, nullptr);
}
