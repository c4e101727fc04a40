/*
 * Tests the pools that give lists, maps, queues, stacks and grids their integer ids, the functions
 * that work by id, and the ownership that follows when one structure holds the id of another with
 * a mark. Tests create structures through the pools, link them with AddMarked, then clear or
 * destroy a holder and look up which ids still resolve. Ids are counted per kind and reused, so a
 * stored id may later name a different structure. Rejected calls are observed through the error
 * log of the base fixture, which grows during a test.
 */
#include <gtest/gtest.h>

#include <string>

#include "data/ds/ds_builtins.h"
#include "data/ds/ds_grid.h"
#include "data/ds/ds_index.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_pool.h"
#include "data/ds/ds_priority.h"
#include "data/ds/ds_queue.h"
#include "data/ds/ds_stack.h"
#include "script/value_test_util.h"

namespace {

using valuetest::Real;
using valuetest::Str;

// The message is compared whole, so this has to match the reported text to the letter.
const char kNoSuch[] = "Data structure with index does not exist.";

class DSPoolTest : public valuetest::ValueTest {
protected:
    void TearDown() override {
        DS_FreeAll();
        valuetest::ValueTest::TearDown();
    }

    // The count covers the whole test so far, so a check either compares with an earlier count or
    // expects the running total.
    int Reports() { return static_cast<int>(errors_.log().messages.size()); }
    std::string LastReport() { return errors_.Last(); }
    const valuetest::ErrorLog& Log() { return errors_.log(); }

    static int32_t NewList() { return DS_Lists.Add(new CDS_List()); }
    static int32_t NewMap() { return DS_Maps.Add(new CDS_Map()); }

    // Adds the id of a structure to a holder with a mark.
    static void AddMarked(CDS_List* holder, int32_t id, uint32_t mark) {
        RValue v = Real(id);
        holder->Add(&v);
        // Marking works on a position already in the list, so the value is added first and the
        // last element is then marked.
        holder->Mark(holder->Size() - 1, mark);
    }
    static void AddMarked(CDS_Map* holder, const char* key, int32_t id, uint32_t mark) {
        RValue k = Str(key);
        RValue v = Real(id);
        // The map has no marking step here: the mark is set in the kind before Add, so the value
        // arrives marked.
        v.kind |= mark;
        holder->Add(&k, &v);
        RValue_Release(&k);
    }
};

TEST_F(DSPoolTest, IdsStartAtZeroAndGrowBySixteen) {
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(NewList(), i);
    EXPECT_EQ(DS_Lists.capacity, 16);
    EXPECT_EQ(NewList(), 16);
    // The 17th list does not fit in 16 places, so the pool grows by 16. The stack and the grid
    // made next still get id 0, because each kind has its own pool.
    EXPECT_EQ(DS_Lists.capacity, 32);
    EXPECT_EQ(DS_Lists.used, 17);
    EXPECT_EQ(DS_Stacks.Add(new CDS_Stack()), 0);
    EXPECT_EQ(DS_Grids.Add(new CDS_Grid(2, 2)), 0);
    int32_t count = -1;
    EXPECT_EQ(DS_GetStacks(&count), DS_Stacks.items);
    EXPECT_EQ(count, 1);
    DS_GetQueues(&count);
    EXPECT_EQ(count, 0);
    DS_GetGrids(&count);
    EXPECT_EQ(count, 1);
    DS_GetPriorities(&count);
    EXPECT_EQ(count, 0);
}

TEST_F(DSPoolTest, LowestFreeIdIsReusedFirst) {
    for (int i = 0; i < 4; ++i)
        NewMap();
    EXPECT_TRUE(DS_Maps.Destroy(3));
    EXPECT_TRUE(DS_Maps.Destroy(1));
    EXPECT_FALSE(DS_Maps.Destroy(1));
    // Ids 3 and 1 were freed in that order, yet 1 is given out first: the search goes by the
    // lowest id and not by the latest release. Only when both gaps are filled does the pool extend
    // to id 4.
    EXPECT_EQ(NewMap(), 1);
    EXPECT_EQ(NewMap(), 3);
    EXPECT_EQ(DS_Maps.used, 4);
    EXPECT_EQ(NewMap(), 4);
}

TEST_F(DSPoolTest, FreeSlotsAreHandedOutForTheCallerToFill) {
    NewMap();
    const int32_t slot = DS_MapFindFreeSlot();
    EXPECT_EQ(slot, 1);
    // The slot counts as used although its pointer is still null. The caller must store a
    // structure there, or the next request gets the same slot, as the list pool shows below.
    EXPECT_EQ(DS_Maps.used, 2);
    DS_Maps.items[slot] = new CDS_Map();
    EXPECT_EQ(DS_MapFindFreeSlot(), 2);
    EXPECT_EQ(DS_ListFindFreeSlot(), 0);
    // A slot taken but never filled stays free.
    EXPECT_EQ(DS_ListFindFreeSlot(), 0);
    EXPECT_EQ(DS_Lists.used, 1);
}

TEST_F(DSPoolTest, Exists) {
    NewMap();
    NewMap();
    DS_Maps.Destroy(1);
    EXPECT_TRUE(DS_Exists(0, DS_KIND_MAP));
    // Id 1 was handed out and destroyed, while id 2 was never handed out; both simply do not
    // exist. Id 0 exists as a map but not as a list, since the kind selects the pool.
    EXPECT_FALSE(DS_Exists(1, DS_KIND_MAP));
    EXPECT_FALSE(DS_Exists(2, DS_KIND_MAP));
    EXPECT_FALSE(DS_Exists(-1, DS_KIND_MAP));
    EXPECT_FALSE(DS_Exists(0, DS_KIND_LIST));
    EXPECT_FALSE(DS_Exists(0, 7));
    EXPECT_EQ(DS_GetMap(0), DS_Maps.items[0]);
    EXPECT_EQ(DS_GetMap(1), nullptr);
    EXPECT_EQ(DS_GetMap(1000), nullptr);
    EXPECT_EQ(DS_GetMap(-3), nullptr);
}

TEST_F(DSPoolTest, PrecisionIsTheMagnitude) {
    EXPECT_EQ(DS_GetPrecision(), 0.00000001);
    DS_SetPrecision(-0.5);
    EXPECT_EQ(DS_GetPrecision(), 0.5);
}

TEST_F(DSPoolTest, CreateMapFromPairs) {
    // The count is followed by that many groups of key, number and text. A null text selects the
    // number, so status holds the real 0; result holds "ok" and its number goes unused.
    const int32_t id = DS_CreateMapFromPairs(2, "status", 0.0, static_cast<const char*>(nullptr), "result", 0.0, "ok");
    CDS_Map* map = DS_GetMap(id);
    ASSERT_NE(map, nullptr);
    RValue status = Str("status");
    RValue result = Str("result");
    EXPECT_EQ(map->FindValue(&status)->value.kind, VALUE_REAL);
    EXPECT_EQ(map->FindValue(&status)->value.val, 0.0);
    EXPECT_STREQ(map->FindValue(&result)->value.pRefString->m_pString, "ok");
    const int32_t twice = DS_CreateMapFromPairs(2, "k", 1.0, static_cast<const char*>(nullptr), "k", 2.0, "two");
    RValue k = Str("k");
    EXPECT_EQ(DS_GetMap(twice)->Size(), 1);
    // The first pair with a given key wins, as with Add, so k keeps 1.0 and the later "two" is
    // dropped.
    EXPECT_EQ(DS_GetMap(twice)->FindValue(&k)->value.val, 1.0);
    const int32_t empty = DS_CreateMapFromPairs(0);
    EXPECT_EQ(empty, 2);
    EXPECT_TRUE(DS_GetMap(empty)->Empty());
    RValue_Release(&status);
    RValue_Release(&result);
    RValue_Release(&k);
    DS_MapDestroy(id);
    EXPECT_EQ(DS_GetMap(id), nullptr);
    EXPECT_EQ(Reports(), 0);
}

TEST_F(DSPoolTest, MapAddsByIndex) {
    const int32_t id = DS_MapCreate();
    // An int is stored as a real, while an int64 keeps its own kind and all its bits.
    DS_MapAddInt(id, "i", 7);
    DS_MapAddReal(id, "r", 2.5);
    DS_MapAddInt64(id, "l", int64_t{1} << 40);
    DS_MapAddString(id, "s", "text");
    DS_MapAddReal(id, "r", 9);
    CDS_Map* map = DS_GetMap(id);
    RValue i = Str("i");
    RValue r = Str("r");
    RValue l = Str("l");
    RValue s = Str("s");
    EXPECT_EQ(map->FindValue(&i)->value.kind, VALUE_REAL);
    EXPECT_EQ(map->FindValue(&i)->value.val, 7.0);
    // The second add under r left 2.5 in place, and a refused duplicate is no error, as the report
    // count at the end shows.
    EXPECT_EQ(map->FindValue(&r)->value.val, 2.5);
    EXPECT_EQ(map->FindValue(&l)->value.kind, VALUE_INT64);
    EXPECT_EQ(map->FindValue(&l)->value.v64, int64_t{1} << 40);
    EXPECT_STREQ(map->FindValue(&s)->value.pRefString->m_pString, "text");
    for (RValue* v : {&i, &r, &l, &s})
        RValue_Release(v);
    EXPECT_TRUE(DS_MapAddRealNoCheck(id, "n", 1));
    EXPECT_FALSE(DS_MapAddRealNoCheck(id, "n", 2));
    EXPECT_TRUE(DS_MapAddStringNoCheck(id, "t", "x"));
    // The NoCheck functions answer with false for an unknown id and log nothing, where
    // DS_MapAddReal would report it.
    EXPECT_FALSE(DS_MapAddRealNoCheck(99, "n", 1));
    EXPECT_FALSE(DS_MapAddStringNoCheck(-1, "n", "x"));
    EXPECT_EQ(map->Size(), 6);
    EXPECT_EQ(Reports(), 0);
}

TEST_F(DSPoolTest, UnknownIdsReport) {
    const struct {
        const char* what;
        // The lambdas capture nothing, so they convert to plain function pointers and a table can
        // hold them all.
        void (*call)();
    } cases[] = {
        {"map clear", [] { DS_MapClear(3); }},
        {"map destroy", [] { DS_MapDestroy(3); }},
        {"map add", [] { DS_MapAddReal(3, "k", 1); }},
        {"map add string", [] { DS_MapAddString(-2, "k", "v"); }},
        {"map add list", [] { DS_MapAddList(3, "k", 0); }},
        {"list clear", [] { DS_ListClear(3); }},
        {"list add", [] { DS_ListAddInt64(3, 1); }},
        {"list add map", [] { DS_ListAddMap(3, 0); }},
        {"queue clear", [] { DS_QueueClear(3); }},
        {"queue enqueue", [] { DS_QueueEnqueueValues(3, 1, 1.0, static_cast<void*>(nullptr)); }},
    };
    for (const auto& c : cases) {
        const int before = Reports();
        c.call();
        // Exactly one report is expected, even where the id being added names nothing either, as
        // in the list add map case: the missing holder ends the call.
        EXPECT_EQ(Reports(), before + 1) << c.what;
        EXPECT_EQ(LastReport(), kNoSuch) << c.what;
    }
    for (bool fatal : Log().fatal)
        EXPECT_FALSE(fatal);
    EXPECT_TRUE(Log().exits.empty());
}

TEST_F(DSPoolTest, QueueOperationsByIndex) {
    const int32_t id = DS_QueueCreate();
    int payload = 0;
    // Values come in pairs of number and pointer. A null pointer queues the number, any other
    // queues the pointer, so the first element is 4.5 and the second the address of payload.
    DS_QueueEnqueueValues(id, 2, 4.5, static_cast<void*>(nullptr), 0.0, static_cast<void*>(&payload));
    EXPECT_EQ(DS_QueueSize(id), 2);
    RValue out = Str("replaced");
    DS_QueueDequeue(id, &out);
    EXPECT_EQ(out.kind, VALUE_REAL);
    EXPECT_EQ(out.val, 4.5);
    DS_QueueDequeue(id, &out);
    EXPECT_EQ(out.kind, VALUE_PTR);
    EXPECT_EQ(out.ptr, &payload);
    // The queue is empty by now, which is no error: out becomes undefined and nothing is reported.
    DS_QueueDequeue(id, &out);
    EXPECT_EQ(out.kind, VALUE_UNDEFINED);
    DS_QueueEnqueueValues(id, 1, 1.0, static_cast<void*>(nullptr));
    DS_QueueClear(id);
    EXPECT_EQ(DS_QueueSize(id), 0);
    EXPECT_EQ(Reports(), 0);
    // Negative ids do nothing and report nothing.
    EXPECT_EQ(DS_QueueSize(-1), 0);
    DS_QueueDequeue(-1, &out);
    DS_QueueClear(-1);
    DS_QueueEnqueueValues(-1, 1, 1.0, static_cast<void*>(nullptr));
    DS_QueueEnqueueValues(id, 0);
    EXPECT_EQ(Reports(), 0);
    DS_Queues.Destroy(id);
    // An id whose queue was destroyed is reported, unlike the negative ids above, and the size
    // still comes back as 0.
    EXPECT_EQ(DS_QueueSize(id), 0);
    EXPECT_EQ(Reports(), 1);
    EXPECT_EQ(LastReport(), kNoSuch);
}

TEST_F(DSPoolTest, ListByIndex) {
    const int32_t id = DS_ListCreate();
    EXPECT_EQ(id, 0);
    DS_ListAddInt64(id, -5);
    CDS_List* list = DS_Lists.Get(id);
    ASSERT_EQ(list->Size(), 1);
    EXPECT_EQ(list->Values()[0].kind, VALUE_INT64);
    EXPECT_EQ(list->Values()[0].v64, -5);
    DS_ListClear(id);
    // Clearing empties the list but leaves it in its pool, so the pointer fetched before the call
    // can still be used.
    EXPECT_EQ(list->Size(), 0);
}

TEST_F(DSPoolTest, MapAddListOwnsTheList) {
    const int32_t map = DS_MapCreate();
    const int32_t list = DS_ListCreate();
    DS_MapAddList(map, "items", list);
    RValue key = Str("items");
    const RValue& v = DS_GetMap(map)->FindValue(&key)->value;
    // Here the whole kind equals the mark, so the real kind adds no bits of its own and the id can
    // still be read from val.
    EXPECT_EQ(v.kind, KIND_MARK_DS_LIST);
    EXPECT_EQ(v.val, list);
    RValue_Release(&key);
    // The map exists but list 7 does not, which gives a message of its own, different from the one
    // for an unknown holder.
    DS_MapAddList(map, "bad", 7);
    EXPECT_EQ(LastReport(), "Invalid list index for value");
    // Clearing takes the owned list along, while the map itself stays in the pool, now empty.
    DS_MapClear(map);
    EXPECT_EQ(DS_Lists.Get(list), nullptr);
    EXPECT_NE(DS_GetMap(map), nullptr);
}

TEST_F(DSPoolTest, ListAddMapOwnsTheMap) {
    const int32_t list = DS_ListCreate();
    const int32_t map = DS_MapCreate();
    DS_ListAddMap(list, map);
    EXPECT_EQ(DS_Lists.Get(list)->Values()[0].kind, KIND_MARK_DS_MAP);
    DS_Lists.Destroy(list);
    EXPECT_EQ(DS_GetMap(map), nullptr);
    EXPECT_EQ(Reports(), 0);
}

TEST_F(DSPoolTest, ClearingDestroysOnlyMarkedStructures) {
    const int32_t holder = NewList();
    const int32_t marked = NewList();
    const int32_t plain = NewList();
    AddMarked(DS_Lists.Get(holder), marked, KIND_MARK_DS_LIST);
    RValue v = Real(plain);
    // Without a mark the element is just a number that happens to equal a list id, so clearing the
    // holder leaves that list alone.
    DS_Lists.Get(holder)->Add(&v);
    DS_Lists.Get(holder)->Clear();
    EXPECT_EQ(DS_Lists.Get(marked), nullptr);
    EXPECT_NE(DS_Lists.Get(plain), nullptr);
    EXPECT_EQ(NewList(), marked);
}

TEST_F(DSPoolTest, MarksNestThroughMapsAndLists) {
    const int32_t top = NewMap();
    const int32_t list = NewList();
    const int32_t inner = NewMap();
    const int32_t leaf = NewList();
    AddMarked(DS_GetMap(top), "list", list, KIND_MARK_DS_LIST);
    AddMarked(DS_Lists.Get(list), inner, KIND_MARK_DS_MAP);
    AddMarked(DS_GetMap(inner), "leaf", leaf, KIND_MARK_DS_LIST);
    // Destroying top sets off a chain: the list it marks, the map inside that list, and the leaf
    // list inside that map all go, across both pools.
    DS_Maps.Destroy(top);
    EXPECT_EQ(DS_GetMap(inner), nullptr);
    EXPECT_EQ(DS_Lists.Get(list), nullptr);
    EXPECT_EQ(DS_Lists.Get(leaf), nullptr);
}

TEST_F(DSPoolTest, AListMarkedInsideItselfIsDestroyedOnce) {
    const int32_t id = NewList();
    AddMarked(DS_Lists.Get(id), id, KIND_MARK_DS_LIST);
    // The element marks the very list being cleared. It has to be skipped, or the list would be
    // deleted while its own Clear is still running.
    DS_Lists.Get(id)->Clear();
    EXPECT_NE(DS_Lists.Get(id), nullptr);
    // Clear removed the first mark, so the element is added again to try the same loop through
    // Destroy.
    AddMarked(DS_Lists.Get(id), id, KIND_MARK_DS_LIST);
    EXPECT_TRUE(DS_Lists.Destroy(id));
    EXPECT_EQ(DS_Lists.Get(id), nullptr);
}

// A list naming a map that names the list: whichever goes first takes the
// other with it, once.
TEST_F(DSPoolTest, CyclesEnd) {
    const int32_t list = NewList();
    const int32_t map = NewMap();
    AddMarked(DS_Lists.Get(list), map, KIND_MARK_DS_MAP);
    AddMarked(DS_GetMap(map), "back", list, KIND_MARK_DS_LIST);
    // The map is destroyed because the list marks it, and the map in turn marks the list. That way
    // back has to stop there, so the list survives its own clearing.
    DS_Lists.Get(list)->Clear();
    EXPECT_EQ(DS_GetMap(map), nullptr);
    EXPECT_NE(DS_Lists.Get(list), nullptr);

    const int32_t map2 = NewMap();
    // The list can be owned by the new map only because the destroyed one gave up its claim.
    // Destroying map2 then takes the list with it, where clearing the list had spared it.
    AddMarked(DS_GetMap(map2), "back", list, KIND_MARK_DS_LIST);
    AddMarked(DS_Lists.Get(list), map2, KIND_MARK_DS_MAP);
    DS_Maps.Destroy(map2);
    EXPECT_EQ(DS_Lists.Get(list), nullptr);
}

// A copy names the same structure without owning it: once the original
// holder destroyed it, a structure made later under the same id survives the
// copy's clearing.
TEST_F(DSPoolTest, CopiesNeverOwnAndStaleIdsAreSpared) {
    const int32_t original = NewList();
    const int32_t nested = NewList();
    AddMarked(DS_Lists.Get(original), nested, KIND_MARK_DS_LIST);
    const int32_t copy = NewList();
    // Assign copies the mark along with the value, but the claim stays with original.
    DS_Lists.Get(copy)->Assign(DS_Lists.Get(original));
    EXPECT_EQ(DS_Lists.Get(copy)->Values()[0].kind, KIND_MARK_DS_LIST);
    // A value read out and stored elsewhere does not take ownership either.
    const int32_t third = NewList();
    DS_Lists.Get(third)->Add(&DS_Lists.Get(original)->Values()[0]);
    DS_Lists.Get(third)->Clear();
    EXPECT_NE(DS_Lists.Get(nested), nullptr);

    DS_Lists.Destroy(original);
    EXPECT_EQ(DS_Lists.Get(nested), nullptr);
    // The ids are 0 for original and 1 for nested. Both are free now, so two new lists take them
    // in that order, and copy still holds a marked 1 that names the new list.
    EXPECT_EQ(NewList(), original);
    EXPECT_EQ(NewList(), nested);
    DS_Lists.Get(copy)->Clear();
    EXPECT_NE(DS_Lists.Get(nested), nullptr);

    // These maps are in no pool and have no id, so the claim must be tied to the holder object.
    // Clearing b spares the list, and clearing a, which marked it first, destroys it.
    CDS_Map a;
    CDS_Map b;
    const int32_t owned = NewList();
    AddMarked(&a, "k", owned, KIND_MARK_DS_LIST);
    b.Assign(&a);
    b.Clear();
    EXPECT_NE(DS_Lists.Get(owned), nullptr);
    a.Clear();
    EXPECT_EQ(DS_Lists.Get(owned), nullptr);
}

TEST_F(DSPoolTest, MapDeleteLeavesTheListAndOwnershipMovesOn) {
    const int32_t list = NewList();
    CDS_Map first;
    AddMarked(&first, "k", list, KIND_MARK_DS_LIST);
    RValue k = Str("k");
    // Deleting one entry gives up the claim without destroying the list, unlike Clear, so the list
    // stays alive with no owner.
    EXPECT_TRUE(first.Delete(&k));
    RValue_Release(&k);
    first.Clear();
    EXPECT_NE(DS_Lists.Get(list), nullptr);
    // Nobody holds it now, so the next holder owns it.
    const int32_t holder = NewList();
    AddMarked(DS_Lists.Get(holder), list, KIND_MARK_DS_LIST);
    DS_Lists.Destroy(holder);
    EXPECT_EQ(DS_Lists.Get(list), nullptr);
}

TEST_F(DSPoolTest, OwnerDestroyedWithoutTheMarkFreesTheStructure) {
    const int32_t list = NewList();
    auto* holder = new CDS_List();
    AddMarked(holder, list, KIND_MARK_DS_LIST);
    RValue zero = Real(0);
    // Overwriting the marked element removes the only sign that this holder owned the list. The
    // claim still has to end with the holder, or next could not become the owner below.
    holder->Replace(0, &zero);
    delete holder;
    EXPECT_NE(DS_Lists.Get(list), nullptr);
    const int32_t next = NewList();
    AddMarked(DS_Lists.Get(next), list, KIND_MARK_DS_LIST);
    DS_Lists.Destroy(next);
    EXPECT_EQ(DS_Lists.Get(list), nullptr);
}

TEST_F(DSPoolTest, BuiltinResults) {
    RValue result = Real(5);
    RValue args[3] = {Real(9), Str("k"), Real(1)};
    F_DsMapAdd(result, nullptr, nullptr, 3, args);
    EXPECT_EQ(result.kind, VALUE_REAL);
    EXPECT_EQ(result.val, 0.0);
    EXPECT_EQ(LastReport(), kNoSuch);
    // This is map 0. The first add gives 1 and the repeat gives 0. The repeat logs nothing, so the
    // -1 that follows brings the total to only 2.
    args[0] = Real(DS_MapCreate());
    F_DsMapAdd(result, nullptr, nullptr, 3, args);
    EXPECT_EQ(result.val, 1.0);
    F_DsMapAdd(result, nullptr, nullptr, 3, args);
    EXPECT_EQ(result.val, 0.0);
    args[0] = Real(-1);
    F_DsMapAdd(result, nullptr, nullptr, 3, args);
    EXPECT_EQ(Reports(), 2);
    EXPECT_EQ(LastReport(), kNoSuch);
    // Ids are read as every builtin reads integers: the text "0" is map 0.
    args[0] = Str("0");
    // The array slot owns its string, so it is released before a new key is written over it.
    RValue_Release(&args[1]);
    args[1] = Str("other");
    F_DsMapAdd(result, nullptr, nullptr, 3, args);
    EXPECT_EQ(result.val, 1.0);
    EXPECT_EQ(Reports(), 2);
    for (RValue& a : args)
        RValue_Release(&a);
    F_DsListCreate(result, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(result.val, 0.0);
    // List 0 is empty, so there is no position 5. The call must not extend the list the way Set
    // would.
    RValue mark[2] = {Real(0), Real(5)};
    F_DsListMarkAsMap(result, nullptr, nullptr, 2, mark);
    EXPECT_EQ(DS_Lists.Get(0)->Size(), 0);
}

}  // namespace
