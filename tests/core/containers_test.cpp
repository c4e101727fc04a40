/*
 * Exercises the hash table, the pointer list and the growable arrays, mainly for who owns what:
 * which releases run a destructor, which return a block and which leave the object alone. Tracked
 * writes its id to one shared log when destroyed, which shows both whether and in what order
 * objects go. MemoryManager_BytesInUse is compared before and after to show that blocks came back.
 * The log outlives each test, so a test that reads it clears it first.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "core/carray.h"
#include "core/hash.h"
#include "core/memory_manager.h"
#include "core/ptr_list.h"

namespace {

// Records the order in which objects are destroyed.
std::vector<int>& DestroyedLog() {
    // A local static is built on the first call, so the log is ready whatever order the globals
    // are initialised in.
    static std::vector<int> log;
    return log;
}

// A copy logs the same id again when it is destroyed, so tests pass pointers around and avoid
// copying.
struct Tracked {
    explicit Tracked(int id) : m_id(id) {}
    ~Tracked() { DestroyedLog().push_back(m_id); }
    int m_id;
};

// Built before main, like the engine's global tables.
Hash<Tracked> g_tableBeforeMain(512);

TEST(Hash, TablesBuiltBeforeMainWork) {
    Tracked object(1);
    g_tableBeforeMain.Insert(100000, &object);
    EXPECT_EQ(g_tableBeforeMain.Find(100000), &object);
    EXPECT_EQ(g_tableBeforeMain.GetBucketCount(), 512);
    // The object is on the stack, so the table may only forget it.
    EXPECT_TRUE(g_tableBeforeMain.Delete(100000, HASH_KEEP));
    EXPECT_EQ(g_tableBeforeMain.GetCount(), 0);
}

TEST(Hash, FindsByKeyAcrossSharedBuckets) {
    Hash<Tracked> table(8);
    Tracked a(1), b(2), c(3), d(4);
    // 3, 11, -5 and 19 all land in bucket 3 of 8.
    table.Insert(3, &a);
    // Taking the low three bits gives 3 for each of these keys. A plain % would leave -5 negative,
    // which is no bucket index.
    table.Insert(11, &b);
    table.Insert(-5, &c);
    table.Insert(19, &d);
    EXPECT_EQ(table.GetCount(), 4);
    EXPECT_EQ(table.Find(3), &a);
    EXPECT_EQ(table.Find(11), &b);
    EXPECT_EQ(table.Find(-5), &c);
    EXPECT_EQ(table.Find(19), &d);
    // 27 also belongs to bucket 3, so this miss comes after walking the whole chain, while 4 looks
    // into an empty bucket.
    EXPECT_EQ(table.Find(27), nullptr);
    EXPECT_EQ(table.Find(4), nullptr);
    EXPECT_TRUE(table.Delete(11, HASH_KEEP));
    EXPECT_EQ(table.Find(11), nullptr);
    // -5 was inserted behind 11, so this shows that the chain was joined up again after the
    // removal.
    EXPECT_EQ(table.Find(-5), &c);
    EXPECT_FALSE(table.Delete(11, HASH_KEEP));
    EXPECT_EQ(table.GetCount(), 3);
}

// Insert does not replace an equal key. Both entries count, and the later one stays hidden until
// the earlier one is deleted.
TEST(Hash, DuplicateKeysAreFoundAndDeletedFirstInsertedFirst) {
    Hash<Tracked> table(4);
    Tracked first(1), second(2);
    table.Insert(7, &first);
    table.Insert(7, &second);
    EXPECT_EQ(table.GetCount(), 2);
    EXPECT_EQ(table.Find(7), &first);
    EXPECT_TRUE(table.Delete(7, HASH_KEEP));
    EXPECT_EQ(table.Find(7), &second);
    EXPECT_TRUE(table.Delete(7, HASH_KEEP));
    EXPECT_EQ(table.Find(7), nullptr);
    EXPECT_FALSE(table.Delete(7, HASH_KEEP));
    EXPECT_EQ(table.GetCount(), 0);
}

TEST(Hash, IterationVisitsBucketsInOrderAndChainsHeadToTail) {
    Hash<Tracked> table(8);
    std::vector<Tracked> objects;
    const int keys[] = {13, 2, 5, 10, 21, 8, 7, 0, 18};
    // Without the reservation, growth would copy the objects and log the destruction of the old
    // ones. The table gets its pointers only once the vector is complete.
    objects.reserve(std::size(keys));
    for (int key : keys)
        objects.emplace_back(key);
    for (Tracked& object : objects)
        table.Insert(object.m_id, &object);

    // Buckets of 8: 0 {8, 0}, 2 {2, 10, 18}, 5 {13, 5, 21}, 7 {7}.
    const std::vector<int> expected = {8, 0, 2, 10, 18, 13, 5, 21, 7};
    std::vector<int> seen;
    HashIterator<Tracked> it;
    for (Tracked* value = table.IterateFirst(&it); value != nullptr; value = it.Next())
        seen.push_back(value->m_id);
    EXPECT_EQ(seen, expected);
    // An iterator that has run out is left at bucket -1 with no node, and calling Next() again
    // must stay at null.
    EXPECT_EQ(it.m_bucket, -1);
    EXPECT_EQ(it.m_pNode, nullptr);
    EXPECT_EQ(it.Next(), nullptr);
}

TEST(Hash, IteratingAnEmptyTableEndsAtOnce) {
    Hash<Tracked> table(16);
    HashIterator<Tracked> it;
    EXPECT_EQ(table.IterateFirst(&it), nullptr);
    EXPECT_EQ(it.m_bucket, -1);
    EXPECT_EQ(it.m_pNode, nullptr);
    // The iterator is tied to its table even when there is nothing to visit.
    EXPECT_EQ(it.m_pTable, &table);
}

TEST(Hash, ReleaseModesOfDelete) {
    DestroyedLog().clear();
    int64_t bytes = MemoryManager_BytesInUse();
    {
        Hash<Tracked> table(4);
        Tracked kept(0);
        table.Insert(0, &kept);
        table.Insert(1, new Tracked(1));
        // HASH_FREE returns the memory without running a destructor, so a raw block with just its
        // id filled in is enough here.
        auto* block = MemoryManager_AllocTyped<Tracked>(sizeof(Tracked));
        block->m_id = 2;
        table.Insert(2, block);
        // This mode runs the destructor and then returns the block, so the object is built in
        // place inside a block from the memory manager.
        table.Insert(3, new (MemoryManager_AllocTyped<Tracked>(sizeof(Tracked))) Tracked(3));

        EXPECT_TRUE(table.Delete(0, HASH_KEEP));
        EXPECT_EQ(kept.m_id, 0);
        EXPECT_TRUE(DestroyedLog().empty());
        EXPECT_TRUE(table.Delete(1, HASH_DELETE));
        EXPECT_EQ(DestroyedLog(), std::vector<int>{1});
        int64_t beforeFree = MemoryManager_BytesInUse();
        EXPECT_TRUE(table.Delete(2, HASH_FREE));
        EXPECT_EQ(DestroyedLog(), std::vector<int>{1});  // freed, not destroyed
        // The table's node comes from the memory manager too, so the count drops by the object and
        // its node together.
        EXPECT_EQ(MemoryManager_BytesInUse(),
                  beforeFree - static_cast<int64_t>(sizeof(Tracked) + sizeof(HashNode<Tracked>)));
        EXPECT_TRUE(table.Delete(3, HASH_DESTRUCT_AND_FREE));
        EXPECT_EQ(DestroyedLog(), (std::vector<int>{1, 3}));
        EXPECT_EQ(table.GetCount(), 0);
        // Emptied so that the check after the scope sees nothing but the destruction of `kept`.
        DestroyedLog().clear();
    }
    EXPECT_EQ(DestroyedLog(), std::vector<int>{0});  // the stack object, at scope end
    EXPECT_EQ(MemoryManager_BytesInUse(), bytes);
}

TEST(Hash, ClearGoesFromTheLastBucketDownAndReleasesByMode) {
    DestroyedLog().clear();
    int64_t bytes = MemoryManager_BytesInUse();
    Hash<Tracked> table(4);
    for (int key : {1, 4, 6, 3, 0, 5, 8})
        table.Insert(key, new Tracked(key));
    // Buckets of 4: 3 {3}, 2 {6}, 1 {1, 5}, 0 {4, 0, 8}.
    table.Clear(HASH_DELETE);
    // Buckets are emptied from 3 down to 0, but each chain still goes from head to tail: bucket 1
    // gives 1 then 5, bucket 0 gives 4, 0, 8.
    EXPECT_EQ(DestroyedLog(), (std::vector<int>{3, 6, 1, 5, 4, 0, 8}));
    EXPECT_EQ(table.GetCount(), 0);
    EXPECT_EQ(table.Find(4), nullptr);
    HashIterator<Tracked> it;
    EXPECT_EQ(table.IterateFirst(&it), nullptr);

    for (int key : {1, 2}) {
        table.Insert(key, new (MemoryManager_AllocTyped<Tracked>(sizeof(Tracked))) Tracked(key + 10));
    }
    DestroyedLog().clear();
    table.Clear(HASH_DESTRUCT_AND_FREE);
    // Ids 11 and 12 sit in buckets 1 and 2, so the higher bucket's 12 goes first.
    EXPECT_EQ(DestroyedLog(), (std::vector<int>{12, 11}));

    table.Insert(1, MemoryManager_AllocTyped<Tracked>(64));
    table.Clear(HASH_FREE);
    // The table is still alive, so its four buckets remain above the starting figure. Nodes and
    // values must all be gone.
    EXPECT_EQ(MemoryManager_BytesInUse(), bytes + 4 * static_cast<int64_t>(sizeof(HashBucket<Tracked>)));
}

TEST(Hash, DestructionFreesNodesAndBucketsButNotValues) {
    int64_t bytes = MemoryManager_BytesInUse();
    Tracked object(5);
    {
        Hash<Tracked> table(64);
        // All 200 entries point to one stack object, so a destructor that released values would
        // show up at once.
        for (int key = 0; key < 200; ++key)
            table.Insert(key, &object);
        EXPECT_GT(MemoryManager_BytesInUse(), bytes);
    }
    EXPECT_EQ(MemoryManager_BytesInUse(), bytes);
    EXPECT_EQ(object.m_id, 5);
}

TEST(List, StartsWithCapacity32AndAddsUniquePointers) {
    List<int> list;
    EXPECT_EQ(list.GetCapacity(), 32);
    EXPECT_EQ(list.GetCount(), 0);
    int a = 0, b = 0, c = 0;
    EXPECT_EQ(list.AddUnique(&a), 0);
    EXPECT_EQ(list.AddUnique(&b), 1);
    // Adding a pointer that is already present returns its existing index and leaves the count
    // alone.
    EXPECT_EQ(list.AddUnique(&a), 0);
    EXPECT_EQ(list.AddUnique(&c), 2);
    EXPECT_EQ(list.AddUnique(&b), 1);
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list[0], &a);
    EXPECT_EQ(list.Get(1), &b);
    EXPECT_EQ(list[2], &c);
}

TEST(List, AFullListDoublesEvenWhenThePointerIsPresent) {
    std::vector<int> items(70);
    List<int> list;
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(list.AddUnique(&items[static_cast<size_t>(i)]), i);
    EXPECT_EQ(list.GetCapacity(), 32);
    int64_t bytes = MemoryManager_BytesInUse();
    // The list is full at 32 of 32, and room is made before the search for duplicates. Capacity
    // therefore doubles to 64 although nothing is added and the count stays 32.
    EXPECT_EQ(list.AddUnique(&items[5]), 5);
    EXPECT_EQ(list.GetCapacity(), 64);
    EXPECT_EQ(list.GetCount(), 32);
    EXPECT_EQ(MemoryManager_BytesInUse(), bytes + 32 * static_cast<int64_t>(sizeof(int*)));
    // Items 32 to 63 fill the 64 slots, and item 64 forces the next doubling to 128.
    for (int i = 32; i < 65; ++i)
        ASSERT_EQ(list.AddUnique(&items[static_cast<size_t>(i)]), i);
    EXPECT_EQ(list.GetCapacity(), 128);
    for (int i = 0; i < 65; ++i)
        ASSERT_EQ(list[i], &items[static_cast<size_t>(i)]);
}

TEST(List, ClearOnlyResetsTheCount) {
    List<int> list;
    std::vector<int> items(40);
    for (int& item : items)
        list.AddUnique(&item);
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetCapacity(), 64);
    // Item 9 used to be at index 9. Getting 0 shows that slots beyond the count are not searched,
    // even though the capacity was kept.
    EXPECT_EQ(list.AddUnique(&items[9]), 0);
}

TEST(CArrayClass, ResizeToZeroDeletesTheObjectsAndFreesTheBlock) {
    DestroyedLog().clear();
    int64_t bytes = MemoryManager_BytesInUse();
    cARRAY_CLASS<Tracked> array;
    array.Resize(3);
    ASSERT_EQ(array.GetLength(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(array[i], nullptr);
    array.Set(0, new Tracked(10));
    array.Set(2, new Tracked(12));  // slot 1 stays null
    // Resizing to the current length must not count as a release.
    array.Resize(3);
    EXPECT_TRUE(DestroyedLog().empty());
    array.Resize(0);
    EXPECT_EQ(DestroyedLog(), (std::vector<int>{10, 12}));
    EXPECT_EQ(array.GetLength(), 0);
    EXPECT_EQ(array.GetArray(), nullptr);
    EXPECT_EQ(MemoryManager_BytesInUse(), bytes);
    // Releasing an array that is already empty must change nothing: no object is deleted twice and
    // the block stays null.
    array.Resize(0);
    EXPECT_EQ(DestroyedLog().size(), 2u);
    EXPECT_EQ(array.GetArray(), nullptr);
}

TEST(CArrayClass, ShrinkingKeepsTheBlockAndRegrowingGivesZeroSlots) {
    DestroyedLog().clear();
    cARRAY_CLASS<Tracked> array;
    array.Resize(4);
    for (int i = 0; i < 4; ++i)
        array.Set(i, new Tracked(i));
    Tracked** block = array.GetArray();
    // Shrinking gives up the slots past the new length without deleting their objects, so the test
    // keeps both pointers and deletes them itself.
    Tracked* third = array[2];
    Tracked* fourth = array[3];
    array.Resize(2);
    EXPECT_EQ(array.GetLength(), 2);
    EXPECT_EQ(array.GetArray(), block);
    EXPECT_TRUE(DestroyedLog().empty());  // past the length: neither deleted nor freed
    delete third;
    delete fourth;
    // The same block is used again, so the slots must be zeroed. Otherwise they would still hold
    // the two deleted pointers, and the final Resize(0) would delete them a second time.
    array.Resize(4);
    EXPECT_EQ(array.GetArray(), block);
    EXPECT_EQ(array[2], nullptr);
    EXPECT_EQ(array[3], nullptr);
    // 40 slots are more than were ever asked for. The two live pointers must carry over and the
    // rest must be null.
    array.Resize(40);
    EXPECT_EQ(array[0]->m_id, 0);
    EXPECT_EQ(array[1]->m_id, 1);
    for (int i = 2; i < 40; ++i)
        EXPECT_EQ(array[i], nullptr);
    DestroyedLog().clear();
    array.Resize(0);
    EXPECT_EQ(DestroyedLog(), (std::vector<int>{0, 1}));
}

TEST(CArrayClass, DestructionReleasesLikeResizeToZero) {
    DestroyedLog().clear();
    {
        cARRAY_CLASS<Tracked> array;
        array.Resize(2);
        array.Set(1, new Tracked(7));
    }
    // Slot 0 was never set, so its null is skipped and only object 7 is logged.
    EXPECT_EQ(DestroyedLog(), std::vector<int>{7});
}

TEST(CArrayClassNoDelete, ReleaseDropsThePointersOnly) {
    DestroyedLog().clear();
    int64_t bytes = MemoryManager_BytesInUse();
    Tracked a(1), b(2);
    {
        // The inner scope makes the array's destructor run while both stack objects are alive, so
        // an empty log means that it left them alone.
        cARRAY_CLASS_NO_DELETE<Tracked> array;
        array.Resize(2);
        array.Set(0, &a);
        array.Set(1, &b);
        array.Resize(0);
        EXPECT_EQ(array.GetArray(), nullptr);
        EXPECT_EQ(array.GetLength(), 0);
        array.Resize(1);
        EXPECT_EQ(array[0], nullptr);
        array.Set(0, &a);
    }
    EXPECT_TRUE(DestroyedLog().empty());
    EXPECT_EQ(MemoryManager_BytesInUse(), bytes);
}

TEST(CArrayMemory, ReleaseFreesOnlyTheManagersBlocks) {
    int64_t bytes = MemoryManager_BytesInUse();
    char* foreign = static_cast<char*>(std::malloc(32));
    char local[8] = {};
    {
        cARRAY_MEMORY<char> array;
        array.Resize(5);
        array.Set(0, MemoryManager_AllocTyped<char>(100));
        array.Set(1, foreign);
        array.Set(2, local);
        array.Set(4, MemoryManager_AllocTyped<char>(3000));
        array.Resize(0);
        EXPECT_EQ(array.GetArray(), nullptr);
        // The 100 and 3000 byte blocks and the array's own block are back. The malloc block, the
        // stack buffer and the null in slot 3 were passed over.
        EXPECT_EQ(MemoryManager_BytesInUse(), bytes);
        array.Resize(2);
        array.Set(0, MemoryManager_AllocTyped<char>(10));
    }
    EXPECT_EQ(MemoryManager_BytesInUse(), bytes);
    foreign[31] = 1;  // left alone: still ours
    std::free(foreign);
}

TEST(CArrayStructure, RecordsLiveInTheBlockAndSurviveGrowth) {
    struct Record {
        int32_t a;
        double b;
    };
    int64_t bytes = MemoryManager_BytesInUse();
    cARRAY_STRUCTURE<Record> array;
    array.Resize(3);
    // The count grows by exactly three whole records, so they are stored inline and not behind
    // pointers.
    EXPECT_EQ(MemoryManager_BytesInUse(), bytes + 3 * static_cast<int64_t>(sizeof(Record)));
    for (int i = 0; i < 3; ++i)
        array[i] = Record{i, i * 0.5};
    array.Resize(1000);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(array[i].a, i);
        EXPECT_EQ(array[i].b, i * 0.5);
    }
    // Records added by growth start out zeroed.
    EXPECT_EQ(array[999].a, 0);
    EXPECT_EQ(array[999].b, 0.0);
    array.Resize(0);
    EXPECT_EQ(array.GetArray(), nullptr);
    EXPECT_EQ(MemoryManager_BytesInUse(), bytes);
}

TEST(CArrayPooled, AddTakesTheFirstFreeSlotAndGrowsByTheStep) {
    DestroyedLog().clear();
    {
        cARRAY_CLASS_POOLED<Tracked> pool(8, 8);
        EXPECT_EQ(pool.GetLength(), 8);
        for (int i = 0; i < 8; ++i)
            ASSERT_EQ(pool.Add(new Tracked(i)), i);
        EXPECT_EQ(pool.GetLength(), 8);
        // All eight slots are taken, so the pool grows by its step of 8 to 16 and the ninth object
        // gets index 8.
        EXPECT_EQ(pool.Add(new Tracked(8)), 8);
        EXPECT_EQ(pool.GetLength(), 16);
        // A slot counts as free when it holds null, so the caller deletes the object and then
        // clears the slot.
        delete pool.Get(3);
        pool.Set(3, nullptr);
        delete pool.Get(5);
        pool.Set(5, nullptr);
        EXPECT_EQ(pool.Add(new Tracked(20)), 3);
        EXPECT_EQ(pool.Add(new Tracked(21)), 5);
        // With 3 and 5 filled again, slots 0 to 8 are all in use, so 9 is the next free one and no
        // growth is needed.
        EXPECT_EQ(pool.Add(new Tracked(22)), 9);
        EXPECT_EQ(pool.GetLength(), 16);
        DestroyedLog().clear();
    }
    // The pool deletes in slot order, not in order of arrival, so 20 and 21 appear where 3 and 5
    // were.
    EXPECT_EQ(DestroyedLog(), (std::vector<int>{0, 1, 2, 20, 4, 21, 6, 7, 8, 22}));
}

}  // namespace
