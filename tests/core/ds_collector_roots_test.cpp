/*
 * Checks that the garbage collector treats values stored in lists, maps and grids as roots. Four
 * objects are each held in one such place and a fifth by nothing, and one collection must free
 * only the fifth. Then the structures are freed and a second collection must empty the object
 * table. The runtime query and the roots are registered before the first collection, and the query
 * is set back to null at the end because it outlives the test.
 */
#include "data/ds/ds_collector_roots.h"

#include <gtest/gtest.h>

#include "data/ds/ds_grid.h"
#include "data/ds/ds_index.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_pool.h"
#include "script/gc.h"
#include "script/object_base.h"

namespace {

bool RuntimeOn() {
    return true;
}

RValue ObjectValue(QVObjectBase* object) {
    RValue v{};
    v.pObj = object;
    v.kind = VALUE_OBJECT;
    return v;
}

// Asks the collector's table whether the object's slot still points to it. It reads the object
// itself, so it suits only objects expected to survive.
bool Alive(const QVObjectBase* object) {
    return object->m_gcIndex >= 0 && GCTable_Get(object->m_gcIndex) == object;
}

// Objects held only by a list element, a map key, a map value or a grid cell
// survive a collection; one held by nothing is freed.
TEST(DsCollectorRoots, ValuesInDataStructuresKeepObjectsAlive) {
    GC_SetRuntimeQuery(RuntimeOn);
    DS_RegisterCollectorRoots();

    QVObjectBase* inList = QVObjectBase_Alloc(0, VALUE_UNSET);
    QVObjectBase* mapKey = QVObjectBase_Alloc(0, VALUE_UNSET);
    QVObjectBase* mapValue = QVObjectBase_Alloc(0, VALUE_UNSET);
    QVObjectBase* inGrid = QVObjectBase_Alloc(0, VALUE_UNSET);
    QVObjectBase* loose = QVObjectBase_Alloc(0, VALUE_UNSET);
    // Taken before the collection, because a freed object must not be read for its index
    // afterwards.
    int looseIndex = loose->m_gcIndex;

    int32_t list = DS_ListCreate();
    RValue v = ObjectValue(inList);
    DS_Lists.items[list]->Add(&v);
    int32_t map = DS_MapCreate();
    RValue key = ObjectValue(mapKey);
    RValue value = ObjectValue(mapValue);
    DS_Maps.items[map]->Add(&key, &value);
    auto* grid = new CDS_Grid(2, 2);
    DS_Grids.Add(grid);
    RValue cell = ObjectValue(inGrid);
    grid->SetCell(1, 1, &cell);

    GC_Collect();
    EXPECT_TRUE(Alive(inList));
    EXPECT_TRUE(Alive(mapKey));
    EXPECT_TRUE(Alive(mapValue));
    EXPECT_TRUE(Alive(inGrid));
    EXPECT_NE(GCTable_Get(looseIndex), loose);

    DS_FreeAll();
    GC_Collect();
    EXPECT_EQ(GCTable_Count(), 0);
    QVObjectBase_FreePool();
    GC_SetRuntimeQuery(nullptr);
}

}  // namespace
