/*
 * Checks the mark-and-sweep collector for script objects. GC_Collect calls the registered root
 * enumerators, which hand objects and values to a GCMarker; marking follows slots, named
 * variables, keys, scope links and arrays, and what stays unreached is freed. An object knows its
 * place in the collector's table through m_gcIndex and carries the generation of its last mark.
 * The table and the object pool outlive a test, so the fixture empties both and compares
 * memory-manager blocks with a baseline.
 */
#include "script/gc.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/memory_manager.h"
#include "script/object_base.h"
#include "script/value_test_util.h"
#include "script/variable_list.h"

namespace {

using valuetest::Packed;
using valuetest::Real;

bool RuntimeOn() {
    return true;
}

// The roots a test hands the collector: objects and values.
struct Roots {
    std::vector<QVObjectBase*> objects;
    // The fixture releases these values in TearDown, so a test that pushes one gives up its own
    // hold on it.
    std::vector<RValue> values;
};

void EnumerateRoots(GCMarker* marker, void* context) {
    auto* roots = static_cast<Roots*>(context);
    for (QVObjectBase* object : roots->objects)
        marker->MarkObject(object);
    marker->MarkValues(roots->values.data(), static_cast<int>(roots->values.size()));
}

class GCTest : public ::testing::Test {
protected:
    void SetUp() override {
        QVObjectBase_Free(QVObjectBase_Alloc(0, VALUE_UNSET));  // the table's first block
        // The pool is emptied before the baseline is taken, so pooled objects are not counted in
        // it. The table's block is already there and so belongs to the baseline.
        QVObjectBase_FreePool();
        GC_SetRuntimeQuery(RuntimeOn);
        ASSERT_TRUE(GC_AddRootEnumerator(EnumerateRoots, &roots_));
        baseline_ = OtherBlocks();
    }
    // The enumerator goes first because it points at roots_, which dies with the fixture. Values
    // are released before the remaining objects are freed, and the pool is emptied last, since
    // freed objects land there and would otherwise show up as leaked blocks.
    void TearDown() override {
        GC_RemoveRootEnumerator(EnumerateRoots, &roots_);
        GC_SetRuntimeQuery(nullptr);
        GC_SetIteratorTracer(nullptr);
        for (RValue& value : roots_.values)
            RValue_Release(&value);
        for (int i = 0; i < GCTable_Capacity(); ++i)
            QVObjectBase_Free(GCTable_Get(i));
        QVObjectBase_FreePool();
        EXPECT_EQ(GCTable_Count(), 0);
        EXPECT_EQ(OtherBlocks(), baseline_) << "memory-manager blocks leaked";
    }

    // Spare nodes are kept by the variable lists for reuse, so they are subtracted and do not
    // count as a leak.
    static int64_t OtherBlocks() { return MemoryManager_BlocksInUse() - CVariableList_SpareNodeCount(); }

    // Whether the object still holds its collector entry (freed objects lose it).
    static bool Alive(const QVObjectBase* object) {
        // Usable on a freed object as long as its memory is still in the pool. Once the pool is
        // emptied the pointer must not be passed here, and a reused object counts as alive again.
        return object->m_gcIndex >= 0 && GCTable_Get(object->m_gcIndex) == object;
    }

    // Writes the slot directly and releases nothing that was in it, so the slot must exist and be
    // unused.
    static void Link(QVObjectBase* from, int slot, QVObjectBase* to) {
        from->m_slots[slot].pObj = to;
        from->m_slots[slot].kind = VALUE_OBJECT;
    }

    Roots roots_;
    valuetest::ErrorCapture errors_;

private:
    int64_t baseline_ = 0;
};

TEST_F(GCTest, TheTableGrowsByHalfWhenFull) {
    std::vector<QVObjectBase*> objects;
    ASSERT_EQ(GCTable_Count(), 0);
    // The table starts with 128 entries and only ever grows by half.
    int expected = 128;
    // Earlier tests may have grown the table, so the start is looked up in the series 128, 192,
    // 288, 432 and so on. The loop stops at the first member not below the capacity, and the
    // assertion then demands an exact match.
    while (expected < GCTable_Capacity())
        expected = expected * 3 / 2;
    const int start = GCTable_Capacity();
    ASSERT_EQ(start, expected);

    while (GCTable_Count() < start)
        objects.push_back(QVObjectBase_New(0));
    EXPECT_EQ(GCTable_Capacity(), start);
    objects.push_back(QVObjectBase_New(0));
    // From 128 entries, the 129th object makes the table 192 long and takes index 128.
    EXPECT_EQ(GCTable_Capacity(), start * 3 / 2);
    EXPECT_EQ(objects.back()->m_gcIndex, start);  // the first entry of the new part
    while (GCTable_Count() < start * 3 / 2)
        objects.push_back(QVObjectBase_New(0));
    objects.push_back(QVObjectBase_New(0));
    EXPECT_EQ(GCTable_Capacity(), start * 3 / 2 * 3 / 2);
    for (QVObjectBase* object : objects)
        EXPECT_EQ(GCTable_Get(object->m_gcIndex), object);
}

TEST_F(GCTest, NothingIsFreedWhileTheObjectRuntimeIsOff) {
    GC_SetRuntimeQuery(nullptr);
    QVObjectBase* a = QVObjectBase_New(1);
    QVObjectBase* b = QVObjectBase_New(1);
    const uint32_t generation = GC_Generation();
    GC_Collect();
    EXPECT_TRUE(Alive(a));
    EXPECT_TRUE(Alive(b));
    EXPECT_EQ(GC_Generation(), generation);
}

TEST_F(GCTest, ObjectsThatOnlyReferToEachOtherAreFreed) {
    QVObjectBase* a = QVObjectBase_New(1);
    QVObjectBase* b = QVObjectBase_New(0);
    Link(a, 0, b);
    b->AddObject("back", a, 7);
    // Read after both objects exist, because creating them may itself take objects from the pool.
    const int pooled = QVObjectBase_PoolCount();
    GC_Collect();
    EXPECT_FALSE(Alive(a));
    EXPECT_FALSE(Alive(b));
    EXPECT_EQ(QVObjectBase_PoolCount(), pooled + 2);
}

TEST_F(GCTest, AnObjectReachableOnlyFromGarbageGoesInTheSameCollection) {
    QVObjectBase* root = QVObjectBase_New(1);
    QVObjectBase* garbage = QVObjectBase_New(1);
    QVObjectBase* behind = QVObjectBase_New(1);
    Link(garbage, 0, behind);
    roots_.objects.push_back(root);
    GC_Collect();
    EXPECT_TRUE(Alive(root));
    EXPECT_FALSE(Alive(garbage));
    EXPECT_FALSE(Alive(behind));
}

TEST_F(GCTest, EverythingReachableIsKept) {
    QVObjectBase* root = QVObjectBase_New(3);
    QVObjectBase* bySlot = QVObjectBase_New(0);
    QVObjectBase* byAccessorSlot = QVObjectBase_New(0);
    QVObjectBase* byNamedValue = QVObjectBase_New(0);
    QVObjectBase* byNamedAccessor = QVObjectBase_New(0);
    QVObjectBase* byKey = QVObjectBase_New(0);
    QVObjectBase* byScope = QVObjectBase_New(0);
    QVObjectBase* inArray = QVObjectBase_New(0);
    QVObjectBase* inNestedArray = QVObjectBase_New(0);
    QVObjectBase* inValueRoot = QVObjectBase_New(0);
    QVObjectBase* garbage = QVObjectBase_New(0);

    Link(root, 0, bySlot);
    root->m_slots[1].pObj = byAccessorSlot;
    root->m_slots[1].kind = VALUE_ACCESSOR;
    root->AddObject("named", byNamedValue, 7);
    RValue accessor;
    accessor.pObj = byNamedAccessor;
    accessor.flags = 0;
    accessor.kind = VALUE_ACCESSOR;
    root->AddRValue("accessor", &accessor, 0);
    RValue key;
    key.pObj = byKey;
    key.flags = 0;
    key.kind = VALUE_OBJECT;
    // The object is the key of this node, not its value, so marking has to look at keys as well.
    CVariableListNode* node = CVariableList_NewNode(&key);
    root->m_pVariables->Insert(node);
    root->m_pScopeNext = byScope;

    // slot 2 = [[0, inArray], [nested]] where nested = [[inNestedArray]].
    RValue nested;
    RValue_InitUndefined(&nested);
    RValue element;
    element.pObj = inNestedArray;
    element.flags = 0;
    element.kind = VALUE_OBJECT;
    // Packed takes row and column. inNestedArray goes to [0][0] of nested, inArray to [0][1] of
    // slot 2, and nested itself to [1][0] of slot 2, so the marker has to descend through two
    // arrays.
    RValue_WriteIndexed(&nested, &element, Packed(0, 0));
    element.pObj = inArray;
    RValue_InitUndefined(&root->m_slots[2]);
    RValue_WriteIndexed(&root->m_slots[2], &element, Packed(0, 1));
    RValue_WriteIndexed(&root->m_slots[2], &nested, Packed(1, 0));
    RValue_Release(&nested);

    RValue rootValue;
    rootValue.pObj = inValueRoot;
    rootValue.flags = 0;
    rootValue.kind = VALUE_OBJECT;
    roots_.values.push_back(rootValue);
    roots_.objects.push_back(root);

    GC_Collect();
    for (QVObjectBase* kept : {root, bySlot, byAccessorSlot, byNamedValue, byNamedAccessor, byKey, byScope, inArray,
                               inNestedArray, inValueRoot}) {
        EXPECT_TRUE(Alive(kept)) << kept;
    }
    EXPECT_FALSE(Alive(garbage));

    // Once the root lets go, all of it goes.
    roots_.objects.clear();
    roots_.values.clear();
    GC_Collect();
    EXPECT_FALSE(Alive(root));
    EXPECT_FALSE(Alive(inNestedArray));
    EXPECT_FALSE(Alive(byScope));
}

TEST_F(GCTest, AnArrayThatHoldsItselfIsWalkedOnce) {
    QVObjectBase* kept = QVObjectBase_New(0);
    RValue array;
    RValue_InitUndefined(&array);
    RValue element;
    element.pObj = kept;
    element.flags = 0;
    element.kind = VALUE_OBJECT;
    RValue_WriteIndexed(&array, &element, Packed(0, 0));
    // Element [0][1] shares the array's own record.
    RValue* self = Array_ElementForWrite(&array, Packed(0, 1));
    ASSERT_NE(self, nullptr);
    // The array now contains itself, so a walk that did not remember visited arrays would never
    // end. The record is also counted once more, and without dropping that inner hold the release
    // in TearDown could not free it.
    RValue_Assign(self, &array);
    roots_.values.push_back(array);

    GC_Collect();
    EXPECT_TRUE(Alive(kept));
    // Break the cycle so that the record can be released.
    RValue_Release(&roots_.values[0].pRefArray->pArray[0].pArray[1]);
}

TEST_F(GCTest, IteratorsAreTracedThroughTheInstalledTracer) {
    // Static so that the tracer, a lambda without captures, can reach it.
    static QVObjectBase* held;
    held = QVObjectBase_New(0);
    int iterator = 0;
    RValue value;
    value.ptr = &iterator;
    value.flags = 0;
    value.kind = VALUE_ITERATOR;
    roots_.values.push_back(value);
    GC_SetIteratorTracer([](void* it, GCMarker* marker) {
        EXPECT_NE(it, nullptr);
        marker->MarkObject(held);
    });
    GC_Collect();
    EXPECT_TRUE(Alive(held));
    // The iterator is still a root, but without a tracer nothing reports what it holds.
    GC_SetIteratorTracer(nullptr);
    GC_Collect();
    EXPECT_FALSE(Alive(held));
}

TEST_F(GCTest, FreedEntriesAreTakenAgainFromTheLastOneFreed) {
    std::vector<QVObjectBase*> objects;
    for (int i = 0; i < 10; ++i)
        objects.push_back(QVObjectBase_New(0));
    const int index = objects[7]->m_gcIndex;
    QVObjectBase_Free(objects[7]);
    EXPECT_EQ(GCTable_Get(index), nullptr);
    EXPECT_EQ(GCTable_Count(), 9);
    QVObjectBase* fresh = QVObjectBase_New(0);
    EXPECT_EQ(fresh->m_gcIndex, index);
    EXPECT_EQ(GCTable_Add(fresh), index);  // already listed: the same entry
    EXPECT_EQ(GCTable_Count(), 10);
}

TEST_F(GCTest, AStaleStampAboveTheGenerationNeverPassesForAMark) {
    QVObjectBase* kept = QVObjectBase_New(0);
    roots_.objects.push_back(kept);
    // A check for a stamp at or above the current generation would take this object as already
    // marked; after the collection the stamp must equal the generation exactly.
    kept->m_markGeneration = GC_Generation() + 5;
    GC_Collect();
    EXPECT_TRUE(Alive(kept));
    EXPECT_EQ(kept->m_markGeneration, GC_Generation());
}

TEST_F(GCTest, MarkSetsTheMapForEveryObjectItReaches) {
    GC_Collect();  // a generation of this test's own
    QVObjectBase* a = QVObjectBase_New(1);
    QVObjectBase* b = QVObjectBase_New(0);
    QVObjectBase* c = QVObjectBase_New(0);
    Link(a, 0, b);
    // Sized once the objects exist, because creating them can enlarge the table and the map is
    // indexed by m_gcIndex.
    std::vector<uint8_t> map(GCTable_Capacity(), 0);
    a->Mark(map.data(), static_cast<int>(map.size()));
    EXPECT_EQ(map[a->m_gcIndex], 1);
    EXPECT_EQ(map[b->m_gcIndex], 1);
    EXPECT_EQ(map[c->m_gcIndex], 0);
    EXPECT_EQ(b->m_markGeneration, GC_Generation());

    // Without room in the map for their entries the walk still goes on.
    QVObjectBase* d = QVObjectBase_New(1);
    QVObjectBase* e = QVObjectBase_New(0);
    Link(d, 0, e);
    // With a size of 0 no index fits, so nothing may be written through the null map, yet the
    // stamps are still set.
    d->Mark(nullptr, 0);
    EXPECT_EQ(e->m_markGeneration, GC_Generation());
}

// A runtime object whose destruction frees another unreachable object and
// makes a new one, as destructors with their own clean-up may.
class Tangled : public QVObjectBase {
public:
    Tangled(QVObjectBase** partner, QVObjectBase** made)
        : QVObjectBase(0, VALUE_UNSET), m_partner(partner), m_made(made) {
        m_objectKind = QVOBJECT_NATIVE;
    }
    // The new object can take the memory of the partner just returned to the pool. In one order
    // the partner may already have been freed by the sweep, so the second free must not put it in
    // the pool twice.
    ~Tangled() override {
        QVObjectBase_Free(*m_partner);
        *m_made = QVObjectBase_New(0);
    }

private:
    // Addresses of the test's own variables, because the partner is created after this object and
    // the new object appears only during the sweep.
    QVObjectBase** m_partner;
    QVObjectBase** m_made;
};

TEST_F(GCTest, AnObjectMadeWhileRootsAreEnumeratedSurvives) {
    QVObjectBase* reused = QVObjectBase_New(0);
    QVObjectBase_Free(reused);  // its entry is the next one taken
    static QVObjectBase* made;
    made = nullptr;
    auto makeOne = [](GCMarker*, void*) {
        // Created without being marked or rooted, so it survives only if the collector spares
        // objects made after the collection began.
        if (made == nullptr) made = QVObjectBase_New(0);
    };
    ASSERT_TRUE(GC_AddRootEnumerator(makeOne, nullptr));
    GC_Collect();
    GC_RemoveRootEnumerator(makeOne, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_LT(made->m_gcIndex, GCTable_Capacity());
    EXPECT_TRUE(Alive(made));
}

// The parameter decides who gets table entry 0: with true it is the Tangled object, with false its
// partner.
class SweepOrder : public GCTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SweepOrder, ObjectsFreedOrMadeDuringTheSweepAreHandledOnce) {
    // Fill the table, then give back entries 1 and 0 so that the next two
    // objects take entries 0 and 1 in that order.
    std::vector<QVObjectBase*> fillers;
    while (GCTable_Count() < GCTable_Capacity())
        fillers.push_back(QVObjectBase_New(0));
    QVObjectBase* first = GCTable_Get(0);
    QVObjectBase* second = GCTable_Get(1);
    QVObjectBase_Free(second);
    QVObjectBase_Free(first);
    // An empty pool makes the final check exact: the partner goes in once and comes out again as
    // the new object, leaving 0. From here on first and second are compared as addresses but never
    // dereferenced.
    QVObjectBase_FreePool();
    for (QVObjectBase* filler : fillers) {
        if (filler != first && filler != second) roots_.objects.push_back(filler);
    }

    QVObjectBase* partner = nullptr;
    QVObjectBase* made = nullptr;
    // Constructed directly, so it has no table entry until GCTable_Add; that lets the test choose
    // the order.
    auto* tangled = new Tangled(&partner, &made);
    if (GetParam()) {
        GCTable_Add(tangled);
        partner = QVObjectBase_New(0);
    } else {
        partner = QVObjectBase_New(0);
        GCTable_Add(tangled);
    }
    ASSERT_EQ((GetParam() ? tangled : partner)->m_gcIndex, 0);
    ASSERT_EQ((GetParam() ? partner : tangled)->m_gcIndex, 1);

    GC_Collect();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made, partner);  // the pooled partner was reused once...
    EXPECT_TRUE(Alive(made));  // ...and survives the sweep that made it
    EXPECT_EQ(QVObjectBase_PoolCount(), 0);
    for (QVObjectBase* root : roots_.objects)
        EXPECT_TRUE(Alive(root));
}

INSTANTIATE_TEST_SUITE_P(BothOrders, SweepOrder, ::testing::Bool());

TEST_F(GCTest, ALongChainIsMarkedWithoutDeepRecursion) {
    constexpr int LENGTH = 100000;
    QVObjectBase* head = QVObjectBase_New(1);
    QVObjectBase* last = head;
    for (int i = 1; i < LENGTH; ++i) {
        QVObjectBase* next = QVObjectBase_New(1);
        Link(last, 0, next);
        last = next;
    }
    roots_.objects.push_back(head);
    GC_Collect();
    // The last object is reachable through 99999 links alone, so its survival shows that marking
    // went the whole way. One nested call per link could exhaust the stack.
    EXPECT_TRUE(Alive(last));
    EXPECT_EQ(GCTable_Count(), LENGTH);
}

}  // namespace
