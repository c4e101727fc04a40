/*
 * Exercises the hashed variable list through its own interface: nodes keyed by id, by name or by a
 * general value, bucket chains that take new nodes at the head, internal values kept beside the
 * nodes, and the save format. The fixture compares memory-manager blocks, less spare nodes, before
 * and after a test, so a test must release the strings and arrays its own locals still hold.
 * Bucket chains are checked directly because iteration, copying and saving follow chain order. The
 * save tests install a small name service and pass bytes through an in-memory buffer, since a
 * saved list identifies variables by name and loading maps the names back to ids.
 */
#include "script/variable_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/memory_manager.h"
#include "script/value_test_util.h"
#include "script/value_text.h"

namespace {

using valuetest::Int32;
using valuetest::Int64;
using valuetest::Packed;
using valuetest::Real;
using valuetest::Str;

// Spare nodes stay allocated by design, so a test gives back every other block.
class VariableListTest : public ::testing::Test {
protected:
    // The starting figure is remembered rather than assumed to be zero, so blocks that outlive
    // earlier tests do not count against this one.
    void SetUp() override { baseline_ = OtherBlocks(); }
    void TearDown() override {
        // Dropping the services first keeps one test's names and switches out of the next. The
        // locals of the test body are already destroyed here, so lists that were never cleared by
        // hand have given back their nodes.
        CVariableList_SetServices(nullptr);
        EXPECT_EQ(OtherBlocks(), baseline_) << "memory-manager blocks leaked";
    }

    // With 10 blocks in use, 4 of them spare nodes, the result is 6. Putting a spare node into a
    // list makes it 7, and removing that node brings back 6, although no block was allocated or
    // freed.
    static int64_t OtherBlocks() { return MemoryManager_BlocksInUse() - CVariableList_SpareNodeCount(); }

    // Stays in place for the whole test, so runtime errors raised by the code under test can be
    // looked up in its log.
    valuetest::ErrorCapture errors_;

private:
    int64_t baseline_ = 0;
};

// Follows the links from the bucket head without using the iterator, so position 0 of the result
// is the newest node. The pointers are borrowed from the list and must not be used after a removal
// or a clear.
std::vector<CVariableListNode*> BucketNodes(const CVariableList& list, int bucket) {
    std::vector<CVariableListNode*> nodes;
    for (CVariableListNode* node = list.m_buckets[bucket]; node != nullptr; node = node->m_pNextInBucket) {
        nodes.push_back(node);
    }
    return nodes;
}

// The iterator stands on its first node as soon as it is constructed, hence the read of m_pCurrent
// before the first Next(). The v32 word of the key is taken without looking at its kind, so this
// suits lists keyed by id.
std::vector<int> IdsInWalkOrder(const CVariableList& list) {
    std::vector<int> ids;
    CVariableListIterator it(&list);
    for (CVariableListNode* node = it.m_pCurrent; node != nullptr; node = it.Next())
        ids.push_back(node->m_key.v32);
    return ids;
}

TEST_F(VariableListTest, IdsSixtyFourApartShareABucketAndAreBothFound) {
    CVariableList list;
    RValue a = Real(1.0);
    RValue b = Real(2.0);
    list.SetById(100000, ARRAY_INDEX_NONE, &a);
    list.SetById(100064, ARRAY_INDEX_NONE, &b);

    // 100000 & 63 = 32 (computed outside: python3 -c "print(100000 & 63)").
    std::vector<CVariableListNode*> bucket = BucketNodes(list, 32);
    // An assertion rather than an expectation, because the lines below index both entries.
    ASSERT_EQ(bucket.size(), 2u);
    EXPECT_EQ(bucket[0]->m_key.v32, 100064);  // newest at the head
    EXPECT_EQ(bucket[1]->m_key.v32, 100000);
    EXPECT_EQ(bucket[0]->m_key.kind, VALUE_INT32);
    // A node made by SetById stores the masked id, 100064 & 63 = 32. Nodes made from a value key
    // or by Load keep the whole number instead, so hashes are not comparable between the ways of
    // making a node.
    EXPECT_EQ(bucket[0]->m_hash, 32u);
    EXPECT_EQ(list.Count(), 2);

    RValue out = Real(-1);
    EXPECT_TRUE(list.GetById(100000, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.val, 1.0);
    EXPECT_TRUE(list.GetById(100064, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.val, 2.0);
    EXPECT_TRUE(list.HasId(100064));
    // 100128 & 63 is 32 as well, so the miss has to come from comparing keys along the chain and
    // not from an empty bucket.
    EXPECT_FALSE(list.HasId(100128));
}

TEST_F(VariableListTest, SettingAnExistingIdReplacesItsValue) {
    CVariableList list;
    RValue a = Str("first");
    RValue b = Str("second");
    list.SetById(100003, ARRAY_INDEX_NONE, &a);
    list.SetById(100003, ARRAY_INDEX_NONE, &b);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(a.pRefString->m_refCount, 1);  // the list let go of the first text
    // One reference belongs to the local b and one to the list.
    EXPECT_EQ(b.pRefString->m_refCount, 2);
    EXPECT_STREQ(list.FindById(100003)->m_value.pRefString->m_pString, "second");
    // The locals own a reference each. Without these two releases the string blocks would show up
    // as leaked in TearDown.
    RValue_Release(&a);
    RValue_Release(&b);
}

// One row of the unset-variable test: report is the answer the service gives, value and result are
// what the read must then store and return.
struct MissingCase {
    bool report;
    double value;
    bool result;
};

class MissingVariable : public VariableListTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingVariable, ReadsAsZeroOrAsTheMarker) {
    // Static so that the lambdas below can reach them without a capture. They outlive the run for
    // one parameter, so both are set again at the start.
    static bool report;
    static int clears;
    report = GetParam().report;
    clears = 0;
    CVariableListServices services = {};
    services.reportUnsetVariables = [] { return report; };
    services.clearInstanceNotFound = [] { ++clears; };
    CVariableList_SetServices(&services);

    CVariableList list;
    // Plants a stale failure. The read below uses no array index and must still reset the flag.
    ArrayIndexFailure.failed = 1;
    // Starting with a string makes the read release the old content before it stores a number; a
    // missed release would fail the block count in TearDown.
    RValue out = Str("old");
    EXPECT_EQ(list.GetById(100007, ARRAY_INDEX_NONE, &out), GetParam().result);
    EXPECT_EQ(out.kind, VALUE_REAL);
    EXPECT_EQ(out.val, GetParam().value);
    EXPECT_EQ(ArrayIndexFailure.failed, 0);
    EXPECT_EQ(clears, 1);
}

// With reporting off, an unset variable reads as 0 and the read succeeds. With reporting on, the
// read returns false but still stores a number, so callers have to look at the result and not at
// the value.
INSTANTIATE_TEST_SUITE_P(Options, MissingVariable,
                         ::testing::Values(MissingCase{false, 0.0, true}, MissingCase{true, 12345678.9, false}));

TEST_F(VariableListTest, ElementsAreReadAndWrittenThroughTheArrayIndex) {
    CVariableList list;
    RValue seven = Real(7.0);
    // The variable does not exist yet, so writing element [1, 2] also creates its array. The array
    // then has rows 0 and 1, which is the row count of 2 reported by the failing read below.
    list.SetById(100002, Packed(1, 2), &seven);
    RValue out = Real(0);
    EXPECT_TRUE(list.GetById(100002, Packed(1, 2), &out));
    EXPECT_EQ(out.val, 7.0);

    ArrayIndexFailure.failed = 0;
    EXPECT_FALSE(list.GetById(100002, Packed(5, 0), &out));
    // The false result says only that the read failed. The shared failure record holds the
    // details: row 5 was asked for and 2 rows exist.
    EXPECT_EQ(ArrayIndexFailure.failed, 1);
    EXPECT_EQ(ArrayIndexFailure.i, 5);
    EXPECT_EQ(ArrayIndexFailure.rowCount, 2);

    // The next access starts with a clear failure flag.
    EXPECT_TRUE(list.GetById(100002, Packed(1, 0), &out));
    // Element [1, 0] was never written, yet it reads successfully because writing column 2 made
    // row 1 long enough to include it.
    EXPECT_EQ(ArrayIndexFailure.failed, 0);
    RValue_Release(&out);
}

TEST_F(VariableListTest, NamesAreHashedByCrcAndComparedAsWholeStringKeys) {
    CVariableList list;
    // CRC-32 without the final inversion of "v0" and "v35": both land in
    // bucket 28 (python3: (~zlib.crc32(b"v0")) & 0xffffffff == 0xe19a03dc).
    CVariableListNode* v0 = CVariableList_NewNameNode("v0");
    CVariableListNode* v35 = CVariableList_NewNameNode("v35");
    EXPECT_EQ(v0->m_hash, 0xE19A03DCu);
    EXPECT_EQ(v0->m_key.kind, VALUE_STRING);
    // A new name node already holds the real 0, so it can be inserted and read before anything is
    // assigned to it.
    EXPECT_EQ(v0->m_value.kind, VALUE_REAL);
    EXPECT_EQ(v0->m_value.val, 0.0);
    list.Insert(v0);
    list.Insert(v35);
    // The bucket is the low six bits of the hash: the last byte 0xDC is 220, and 220 & 63 = 28.
    ASSERT_EQ(BucketNodes(list, 28).size(), 2u);

    EXPECT_EQ(list.Find("v0"), v0);
    EXPECT_EQ(list.Find("v35"), v35);
    EXPECT_EQ(list.Find("v1"), nullptr);
    // "v" is a prefix of both stored names and must not match either of them.
    EXPECT_EQ(list.Find("v"), nullptr);

    // A key whose kind word carries more than the string kind is not a name.
    v0->m_key.kind = VALUE_STRING | KIND_MARK_DS_MAP;
    EXPECT_EQ(list.Find("v0"), nullptr);
    // The plain kind is put back before the checks that follow, so that they deal with an ordinary
    // name key again.
    v0->m_key.kind = VALUE_STRING;

    // Same bucket and hash but different text: no match.
    v35->m_hash = v0->m_hash;
    EXPECT_EQ(list.Find("v0"), v0);
    // The node stays linked in bucket 28 although a hash of 0 would select bucket 0. Clear must
    // empty the chain it finds and not rely on the stored hash.
    v35->m_hash = 0;
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(VariableListTest, IdLookupsReadTheLowPayloadWordWhateverTheKind) {
    CVariableList list;
    RValue key64 = Int64(100005);
    CVariableListNode* byValue = CVariableList_NewNode(&key64);
    // A node made from a value key keeps the unmasked number as its hash. It still lands in bucket
    // 100005 & 63 = 37, where the id lookup searches, and the 64-bit kind of the key does not
    // hinder the match.
    EXPECT_EQ(byValue->m_hash, 100005u);
    list.Insert(byValue);
    EXPECT_EQ(list.FindById(100005), byValue);

    // A pointer key is compared whole: an address whose low half equals the
    // id is not that id.
    CVariableListNode* pointer = CVariableList_NewIdNode(0);
    // The low 32 bits of this address are 100069, so comparing just the low word would give a
    // false match. The address is used as a number and is never dereferenced.
    RValue_InitPointer(&pointer->m_key, reinterpret_cast<void*>(uintptr_t{0x100000000} + 100069));
    // Places the node in bucket 37, where FindById(100069) searches. The miss below therefore
    // comes from the key comparison and not from looking in another bucket.
    pointer->m_hash = 100069 & 63;
    list.Insert(pointer);
    EXPECT_EQ(list.FindById(100069), nullptr);
    list.Clear();
}

TEST_F(VariableListTest, ValueKeysUseTheValueHashAndEquality) {
    CVariableList list;
    RValue five = Real(5.0);
    RValue name = Str("five");
    CVariableListNode* node = CVariableList_NewNode(&five);
    RValue payload = Str("payload");
    // Set takes key and value together. The list node counts its own reference to the payload,
    // which makes 2 with the one held by the local.
    node->Set(&five, &payload);
    list.Insert(node);
    CVariableListNode* named = CVariableList_NewNode(&name);
    list.Insert(named);

    EXPECT_EQ(node->m_hash, 5u);
    EXPECT_EQ(payload.pRefString->m_refCount, 2);
    // For this to be found, both numbers must hash to bucket 5: the tolerance helps only among
    // keys of the bucket that is searched.
    RValue nearlyFive = Real(5.0 + 1e-12);
    EXPECT_EQ(list.FindByValue(&nearlyFive), node);  // equal within the math epsilon
    RValue int5 = Int32(5);
    EXPECT_EQ(list.FindByValue(&int5), nullptr);  // same bucket, other kind
    RValue otherName = Str("five");
    // otherName is a separate string with the same text, so string keys are matched by content and
    // not by pointer.
    EXPECT_EQ(list.FindByValue(&otherName), named);
    EXPECT_EQ(list.Find("five"), named);  // a string key made by value is also a name
    // The node's key holds the second reference, and lookups with other strings leave the count as
    // it was.
    EXPECT_EQ(name.pRefString->m_refCount, 2);

    // Clearing drops the references held by keys as well as those held by values, so both strings
    // fall back to the one reference of their local.
    list.Clear();
    EXPECT_EQ(payload.pRefString->m_refCount, 1);
    EXPECT_EQ(name.pRefString->m_refCount, 1);
    RValue_Release(&payload);
    RValue_Release(&name);
    RValue_Release(&otherName);
}

TEST_F(VariableListTest, RemovingALaterNodeOfABucketKeepsTheOthers) {
    CVariableList list;
    RValue v = Real(0);
    // 100032, 100096 and 100160 are multiples of 64 and share bucket 0. 100001 goes to bucket 33,
    // which gives the walk a second bucket to reach.
    for (int id : {100032, 100096, 100160, 100001}) {
        v.val = id;
        list.SetById(id, ARRAY_INDEX_NONE, &v);
    }
    // Bucket 0 holds 100160, 100096, 100032 from the head.
    CVariableListNode* middle = list.FindById(100096);
    // Makes sure the node is neither head nor tail, so that its removal has to relink the node
    // before it to the node after it.
    ASSERT_EQ(BucketNodes(list, 0)[1], middle);
    list.Remove(middle);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(IdsInWalkOrder(list), (std::vector<int>{100160, 100032, 100001}));
    EXPECT_EQ(list.FindById(100096), nullptr);

    // A node that is not in the list is left alone.
    CVariableList other;
    other.SetById(100032, ARRAY_INDEX_NONE, &v);
    // Both lists hold a node with the key 100032 in the same bucket. Remove must therefore look
    // for the node itself: matching by key would take out this list's own node.
    list.Remove(other.FindById(100032));
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(other.Count(), 1);
    EXPECT_NE(other.FindById(100032), nullptr);
}

TEST_F(VariableListTest, SpareNodesAreReusedBeforeTheHeap) {
    CVariableList list;
    RValue v = Real(1);
    list.SetById(100010, ARRAY_INDEX_NONE, &v);
    CVariableListNode* node = list.FindById(100010);
    // The removed node is not freed but joins the spare nodes. From here on the pointer serves
    // just for comparing addresses.
    const int spare = CVariableList_SpareNodeCount();
    list.Remove(node);
    EXPECT_EQ(CVariableList_SpareNodeCount(), spare + 1);

    CVariableListNode* again = CVariableList_NewIdNode(100011);
    EXPECT_EQ(again, node);  // the most recently freed node comes back first
    EXPECT_EQ(again->m_key.v32, 100011);
    EXPECT_EQ(again->m_value.kind, VALUE_REAL);
    // Key, value and hash must all be set anew on a reused node, since it still belonged to id
    // 100010 a moment ago.
    EXPECT_EQ(again->m_hash, static_cast<uint32_t>(100011 & 63));
    list.Insert(again);
    // Adding and removing one node before the blocks are counted guarantees a spare node. Each
    // round of the loop can then take it and give it back without touching the heap.
    list.SetById(100020, ARRAY_INDEX_NONE, &v);
    list.Remove(list.FindById(100020));
    const int64_t blocks = MemoryManager_BlocksInUse();
    for (int round = 0; round < 1000; ++round) {
        // The ids run from 100020 to 100026, so the one spare node is reused under changing keys
        // and buckets.
        list.SetById(100020 + round % 7, ARRAY_INDEX_NONE, &v);
        list.Remove(list.FindById(100020 + round % 7));
    }
    EXPECT_EQ(MemoryManager_BlocksInUse(), blocks);
}

TEST_F(VariableListTest, CopyReversesEachBucketAndCountsReferences) {
    CVariableList source;
    RValue text = Str("shared");
    RValue one = Real(1);
    source.SetById(100000, ARRAY_INDEX_NONE, &one);
    source.SetById(100064, ARRAY_INDEX_NONE, &text);
    source.SetById(100001, ARRAY_INDEX_NONE, &one);
    ASSERT_EQ(IdsInWalkOrder(source), (std::vector<int>{100064, 100000, 100001}));

    CVariableList copy;
    copy.SetById(100099, ARRAY_INDEX_NONE, &one);  // cleared by the copy
    copy.CopyFrom(&source);
    EXPECT_EQ(copy.Count(), 3);
    // The copy walks each chain from its head and inserts at the head of the new chain, so 100064,
    // 100000 turns into 100000, 100064. Order between buckets does not change.
    EXPECT_EQ(IdsInWalkOrder(copy), (std::vector<int>{100000, 100064, 100001}));
    // The references are those of the local, the source and the copy.
    EXPECT_EQ(text.pRefString->m_refCount, 3);
    EXPECT_EQ(copy.FindById(100064)->m_value.pRefString, text.pRefString);
    EXPECT_EQ(copy.FindById(100000)->m_hash, source.FindById(100000)->m_hash);

    copy.CopyFrom(&copy);  // onto itself: unchanged
    EXPECT_EQ(copy.Count(), 3);
    EXPECT_EQ(text.pRefString->m_refCount, 3);

    copy.Clear();
    source.Clear();
    EXPECT_EQ(text.pRefString->m_refCount, 1);
    RValue_Release(&text);
}

// Internal values sit beside the nodes: counted, copied and released with the
// list, found by number only, never by a walk over the nodes or a name.
TEST_F(VariableListTest, InternalValuesLiveBesideTheNodes) {
    CVariableList list;
    EXPECT_EQ(list.Internal(3), nullptr);
    RValue text = Str("[[Class]]");
    // Asking for a cell makes it present. Assigning through RValue_Assign counts a reference, so
    // the local and the list hold the string together.
    RValue_Assign(list.InternalCell(3), &text);
    list.InternalCell(12)->val = 2.5;  // past the first half: the block grows, value 3 stays
    list.InternalCell(12)->kind = VALUE_REAL;
    ASSERT_NE(list.Internal(3), nullptr);
    EXPECT_EQ(list.Internal(3)->pRefString, text.pRefString);
    EXPECT_EQ(list.Internal(12)->val, 2.5);
    // Number 2 lies below a used number but was never asked for through InternalCell. It reads as
    // absent and not as a zero value.
    EXPECT_EQ(list.Internal(2), nullptr);
    EXPECT_EQ(text.pRefString->m_refCount, 2);
    EXPECT_EQ(list.InternalCell(3), list.Internal(3));  // present: kept as it is
    EXPECT_EQ(list.Internal(3)->pRefString, text.pRefString);

    RValue one = Real(1);
    list.SetById(100001, ARRAY_INDEX_NONE, &one);
    // Two internal values and one node make 3, while the walk below meets just the node. Count()
    // is therefore no measure of how many nodes an iteration visits.
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(IdsInWalkOrder(list), (std::vector<int>{100001}));
    EXPECT_EQ(list.Find("[[Class]]"), nullptr);

    CVariableList copy;
    copy.CopyFrom(&list);
    EXPECT_EQ(copy.Count(), 3);
    ASSERT_NE(copy.Internal(3), nullptr);
    EXPECT_EQ(copy.Internal(3)->pRefString, text.pRefString);
    EXPECT_EQ(copy.Internal(12)->val, 2.5);
    EXPECT_EQ(text.pRefString->m_refCount, 3);

    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Internal(3), nullptr);
    EXPECT_EQ(list.Internal(12), nullptr);
    // The copy keeps its own reference, so clearing the source leaves the local and the copy as
    // holders.
    EXPECT_EQ(text.pRefString->m_refCount, 2);
    copy.Clear();
    EXPECT_EQ(text.pRefString->m_refCount, 1);
    RValue_Release(&text);
}

// The first internal values given at once: present are exactly the first
// `count`, holding the values given (whose references the list takes over),
// released with the list; a list holding internal values already refuses.
TEST_F(VariableListTest, FirstInternalValuesAreGivenAtOnce) {
    RValue text = Str("Object");
    // The counts include an empty and a completely filled set as well as sizes in between.
    for (int count : {0, 1, 6, 8, 9, VARIABLE_LIST_INTERNAL_VALUES}) {
        SCOPED_TRACE(count);
        CVariableList list;
        // A list that held more before, emptied, takes the values as a new one.
        list.InternalCell(15)->kind = VALUE_REAL;
        list.Clear();
        RValue values[VARIABLE_LIST_INTERNAL_VALUES];
        for (int i = 0; i < count; ++i)
            values[i] = Real(10 + i);
        // Value 1 is a counted string whenever there is room for it. The reference made here
        // passes to the list, which is why the array is not released afterwards.
        if (count > 1) RValue_CopyNew(&values[1], &text);
        ASSERT_TRUE(list.SetFirstInternals(values, count));
        EXPECT_EQ(list.Count(), count);
        // Runs over the whole capacity and not just up to count, so that a value present by
        // mistake beyond the given ones is noticed.
        for (int i = 0; i < VARIABLE_LIST_INTERNAL_VALUES; ++i) {
            const RValue* cell = list.Internal(i);
            if (i >= count) {
                EXPECT_EQ(cell, nullptr) << i;
            } else if (i == 1) {
                ASSERT_NE(cell, nullptr);
                EXPECT_EQ(cell->pRefString, text.pRefString);
            } else {
                ASSERT_NE(cell, nullptr) << i;
                EXPECT_EQ(cell->val, 10 + i) << i;
            }
        }
        EXPECT_EQ(text.pRefString->m_refCount, count > 1 ? 2 : 1);
        // Later values go beside them as usual; then the list refuses.
        if (count < VARIABLE_LIST_INTERNAL_VALUES) {
            // The last number is still free because count is below the capacity. With a count of 0
            // this value is also what makes the list refuse the next call.
            list.InternalCell(VARIABLE_LIST_INTERNAL_VALUES - 1)->kind = VALUE_REAL;
            EXPECT_EQ(list.Count(), count + 1);
        }
        RValue one = Real(1);
        EXPECT_FALSE(list.SetFirstInternals(&one, 1));
        if (count > 0) {
            EXPECT_EQ(list.Internal(0)->val, 10);
        } else {
            // A refused call must not leave part of its values behind: with a count of 0, number 0
            // is still absent.
            EXPECT_EQ(list.Internal(0), nullptr);
        }
        list.Clear();
        EXPECT_EQ(text.pRefString->m_refCount, 1);
    }
    CVariableList list;
    RValue one = Real(1);
    // Just one value stands behind the pointer, so a count out of range has to be refused before
    // the values are read.
    EXPECT_FALSE(list.SetFirstInternals(&one, VARIABLE_LIST_INTERNAL_VALUES + 1));
    EXPECT_FALSE(list.SetFirstInternals(&one, -1));
    EXPECT_EQ(list.Count(), 0);
    RValue_Release(&text);
}

// A clear visits the buckets that hold nodes, also after removals emptied
// some and inserts filled others; every node goes back to the spare list.
TEST_F(VariableListTest, ClearRecyclesEveryNodeAfterRemovals) {
    CVariableList list;
    RValue v = Real(1);
    // 100000 and 100064 share bucket 32, while 100005 is alone in 37 and 100063 alone in 31. The
    // removals then cover both a bucket that empties and one that keeps a node.
    for (int id : {100000, 100064, 100005, 100063})
        list.SetById(id, ARRAY_INDEX_NONE, &v);
    list.Remove(list.FindById(100005));  // bucket 5 empties
    list.Remove(list.FindById(100064));
    // 100037 & 63 = 5, a bucket that held nothing before. Clear has to learn of it from this
    // insert.
    list.SetById(100037, ARRAY_INDEX_NONE, &v);
    const int spare = CVariableList_SpareNodeCount();
    // Four nodes added, two removed and one added again leave 3, the number Clear must hand back
    // to the spare nodes.
    EXPECT_EQ(list.Count(), 3);
    list.Clear();
    EXPECT_EQ(CVariableList_SpareNodeCount(), spare + 3);
    EXPECT_EQ(list.Count(), 0);
    for (int bucket = 0; bucket < VARIABLE_LIST_BUCKETS; ++bucket)
        EXPECT_TRUE(BucketNodes(list, bucket).empty());
    list.SetById(100005, ARRAY_INDEX_NONE, &v);
    EXPECT_EQ(IdsInWalkOrder(list), (std::vector<int>{100005}));
}

// Names that start with a digit (element names) mark the list until it is
// cleared; a list never marked has no node any such name finds.
TEST_F(VariableListTest, ElementNamesMarkTheList) {
    CVariableList list;
    EXPECT_FALSE(list.MayHaveIndexNames());
    // The digit is not the first character, so this name does not mark the list. Neither does the
    // id node added next.
    list.Insert(CVariableList_NewNameNode("x1"));
    RValue zero = Real(0);
    list.SetById(100000, ARRAY_INDEX_NONE, &zero);
    EXPECT_FALSE(list.MayHaveIndexNames());
    list.Insert(CVariableList_NewNameNode("0"));
    EXPECT_TRUE(list.MayHaveIndexNames());
    list.Remove(list.Find("0"));
    EXPECT_TRUE(list.MayHaveIndexNames());  // kept until the list is cleared
    list.Clear();
    EXPECT_FALSE(list.MayHaveIndexNames());
}

TEST_F(VariableListTest, AWorkedOutHashFindsWhatTheNameFinds) {
    CVariableList list;
    // The empty string is a valid name too and must be found like the others.
    for (const char* name : {"push", "length", "v", ""})
        list.Insert(CVariableList_NewNameNode(name));
    for (const char* name : {"push", "length", "v", "", "absent"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(CVariableList_NameHash(name), CRC32_String(name));
        // The caller vouches for the hash and so saves working it out again. For "absent" both
        // forms have to return null.
        EXPECT_EQ(list.Find(name, CVariableList_NameHash(name)), list.Find(name));
    }
    // Without this check the loop would also pass if both forms returned null for everything.
    EXPECT_NE(list.Find("push", CVariableList_NameHash("push")), nullptr);
    list.Clear();
}

TEST_F(VariableListTest, ArraysCopiedWithAListAreCopiedOnWrite) {
    CVariableList source;
    RValue one = Real(1);
    source.SetById(100004, Packed(0, 0), &one);
    CVariableList copy;
    // The list copy shares the array with the source. The write that follows has to separate the
    // two first, otherwise the source would read 2.
    copy.CopyFrom(&source);
    RValue two = Real(2);
    copy.SetById(100004, Packed(0, 0), &two);

    RValue out = Real(0);
    source.GetById(100004, Packed(0, 0), &out);
    EXPECT_EQ(out.val, 1.0);
    copy.GetById(100004, Packed(0, 0), &out);
    EXPECT_EQ(out.val, 2.0);
}

TEST_F(VariableListTest, IterationWalksBucketsInOrderEachFromItsHead) {
    CVariableList list;
    RValue v = Real(0);
    // Buckets (id & 63): 100063 -> 31, 100000 -> 32, 100064 -> 32, 100001 -> 33, 100128 -> 32.
    for (int id : {100063, 100000, 100001, 100064, 100128})
        list.SetById(id, ARRAY_INDEX_NONE, &v);
    EXPECT_EQ(IdsInWalkOrder(list), (std::vector<int>{100063, 100128, 100064, 100000, 100001}));

    CVariableList empty;
    CVariableListIterator it(&empty);
    EXPECT_EQ(it.m_pCurrent, nullptr);
    // Calling Next() at the end is allowed and returns null again. An iterator over a null list
    // behaves like one over an empty list.
    EXPECT_EQ(it.Next(), nullptr);
    CVariableListIterator none(nullptr);
    EXPECT_EQ(none.Next(), nullptr);
}

// A byte buffer with alignment 1 speaking the typed items of value records.
class ByteBuffer : public IValueBuffer {
public:
    ByteBuffer() = default;
    explicit ByteBuffer(std::vector<uint8_t> content) : bytes(std::move(content)) {}

    // Numbers are taken from the real field of the value, so a caller passes even an s32 as a
    // real. An unknown type, or a string item without a string in it, returns -1 and appends
    // nothing.
    int Write(int type, RValue* value) override {
        if (type == kTypeS32) {
            const int32_t v = static_cast<int32_t>(value->val);
            Append(&v, 4);
        } else if (type == kTypeF64) {
            Append(&value->val, 8);
        } else if (type == kTypeString && value->Kind() == VALUE_STRING && value->pRefString != nullptr) {
            // The extra byte is the terminating NUL, which Read needs to find the end of the
            // string.
            Append(value->pRefString->m_pString, strlen(value->pRefString->m_pString) + 1);
        } else {
            return -1;
        }
        return 0;
    }

    int Read(int type, RValue* out) override {
        RValue_Release(out);
        // This stays in out when the read fails, so the caller sees -3 and not the value it passed
        // in.
        RValue_InitReal(out, -3);
        if (type == kTypeString) {
            // The search covers just the unread bytes. A string without its NUL fails and leaves
            // the position where it was.
            const void* end = pos < bytes.size() ? memchr(bytes.data() + pos, 0, bytes.size() - pos) : nullptr;
            if (end == nullptr) return -1;
            RValue_SetString(out, reinterpret_cast<const char*>(bytes.data() + pos));
            pos = static_cast<const uint8_t*>(end) - bytes.data() + 1;
            return 0;
        }
        // Any type other than string and s32 is read as an eight-byte real.
        const size_t size = type == kTypeS32 ? 4 : 8;
        if (pos + size > bytes.size()) return -1;
        if (type == kTypeS32) {
            int32_t v;
            memcpy(&v, bytes.data() + pos, 4);
            out->val = v;
        } else {
            memcpy(&out->val, bytes.data() + pos, 8);
        }
        pos += size;
        return 0;
    }

    int64_t BytesLeft() override { return static_cast<int64_t>(bytes.size() - pos); }

    std::vector<uint8_t> bytes;
    size_t pos = 0;

private:
    void Append(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
    }
};

// The game knows "alpha" (100000) and "beta" (100064), not "gamma".
void InstallNames() {
    // The two known ids differ by 64 and so share bucket 32, which makes the order of a saved file
    // depend on the chain. An unknown id gets a placeholder text, and an unknown name gives -1.
    CVariableListServices services = {};
    services.variableName = [](int id) {
        const int n = id - 100000;
        if (n == 0) return "alpha";
        if (n == 64) return "beta";
        return "<unknown variable>";
    };
    services.findName = [](const char* name) {
        if (strcmp(name, "alpha") == 0) return 100000;
        if (strcmp(name, "beta") == 0) return 100064;
        return -1;
    };
    CVariableList_SetServices(&services);
}

// count 2; "beta" string "hi"; "alpha" real 1.5 (bucket 32 from its head),
// written by hand: python3 struct.pack("<i", 2) + b"beta\0" + ...
const std::vector<uint8_t> kSavedPair = {0x02, 0x00, 0x00, 0x00, 0x62, 0x65, 0x74, 0x61, 0x00, 0x01, 0x00, 0x00,
                                         0x00, 0x68, 0x69, 0x00, 0x61, 0x6C, 0x70, 0x68, 0x61, 0x00, 0x00, 0x00,
                                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F};

TEST_F(VariableListTest, SaveWritesTheCountThenNamesAndValueRecords) {
    InstallNames();
    CVariableList list;
    RValue real = Real(1.5);
    RValue text = Str("hi");
    list.SetById(100000, ARRAY_INDEX_NONE, &real);
    list.SetById(100064, ARRAY_INDEX_NONE, &text);
    ByteBuffer buffer;
    // The 34 bytes expected are 4 for the count, 5 for "beta", 4 and 3 for the string record, 6
    // for "alpha", and 4 and 8 for the real record.
    list.Save(&buffer);
    EXPECT_EQ(buffer.bytes, kSavedPair);
    RValue_Release(&text);
}

TEST_F(VariableListTest, SaveAfterRemovingALaterBucketNodeWritesTheRest) {
    InstallNames();
    CVariableList list;
    RValue v = Real(1.5);
    list.SetById(100000, ARRAY_INDEX_NONE, &v);
    list.SetById(100064, ARRAY_INDEX_NONE, &v);
    list.SetById(100128, ARRAY_INDEX_NONE, &v);
    list.Remove(list.FindById(100064));  // the middle node of bucket 32
    ByteBuffer buffer;
    list.Save(&buffer);
    // count 2, "<unknown variable>" for 100128, then "alpha".
    ByteBuffer reader(buffer.bytes);
    // The reader works on its own copy of the bytes and starts at position 0. The items are taken
    // in the order Save wrote them.
    RValue item = Real(0);
    ASSERT_EQ(reader.Read(IValueBuffer::kTypeS32, &item), 0);
    EXPECT_EQ(item.val, 2.0);
    for (const char* expected : {"<unknown variable>", "alpha"}) {
        ASSERT_EQ(reader.Read(IValueBuffer::kTypeString, &item), 0);
        EXPECT_STREQ(item.pRefString->m_pString, expected);
        ASSERT_TRUE(RValue_ReadFromBuffer(&item, &reader));
        EXPECT_EQ(item.val, 1.5);
    }
    // Nothing may follow the two entries. Leftover bytes would mean that the count and the entries
    // written disagree.
    EXPECT_EQ(reader.BytesLeft(), 0);
}

TEST_F(VariableListTest, LoadKeysNodesByIdAndRebuildsTheList) {
    InstallNames();
    CVariableList list;
    RValue stale = Real(9);
    list.SetById(100001, ARRAY_INDEX_NONE, &stale);  // cleared by the load
    ByteBuffer buffer(kSavedPair);
    EXPECT_TRUE(list.Load(&buffer));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_FALSE(list.HasId(100001));
    CVariableListNode* alpha = list.FindById(100000);
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->m_key.kind, VALUE_INT32);
    EXPECT_EQ(alpha->m_hash, 100000u);  // loaded nodes keep the whole id as their hash
    EXPECT_EQ(alpha->m_value.val, 1.5);
    EXPECT_STREQ(list.FindById(100064)->m_value.pRefString->m_pString, "hi");
    // Loading inserts at the bucket heads, reversing each bucket; a copy
    // reverses it back.
    ByteBuffer again;
    list.Save(&again);
    std::vector<uint8_t> expected = kSavedPair;
    // "alpha" was loaded last and now heads bucket 32, so it is written before "beta".
    EXPECT_NE(again.bytes, expected);
    CVariableList copy;
    copy.CopyFrom(&list);
    ByteBuffer copied;
    copy.Save(&copied);
    EXPECT_EQ(copied.bytes, expected);
}

TEST_F(VariableListTest, LoadSkipsVariablesTheGameNoLongerHas) {
    InstallNames();
    // count 3: "gamma" (unknown) with a string, "alpha" 2.0, "gamma" again.
    ByteBuffer buffer;
    RValue item = Real(3);
    buffer.Write(IValueBuffer::kTypeS32, &item);
    for (const char* name : {"gamma", "alpha", "gamma"}) {
        RValue n = Str(name);
        buffer.Write(IValueBuffer::kTypeString, &n);
        RValue_Release(&n);
        // The unknown variable carries a string, whose record has a different length from a real.
        // Loading must read past the whole record to find the next name.
        RValue value = strcmp(name, "alpha") == 0 ? Real(2.0) : Str("lost");
        RValue_WriteToBuffer(&value, &buffer);
        RValue_Release(&value);
    }

    CVariableList list;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(list.Load(&buffer));
    const std::string log = testing::internal::GetCapturedStdout();
    // The warning is given once per skipped entry and not once per name.
    EXPECT_EQ(log,
              "WARNING: Load game failed to find variable \"gamma\"\n"
              "WARNING: Load game failed to find variable \"gamma\"\n");
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.FindById(100000)->m_value.val, 2.0);
    EXPECT_EQ(buffer.BytesLeft(), 0);
}

TEST_F(VariableListTest, LoadStopsAtDamagedOrShortData) {
    InstallNames();
    // Every truncation of a good save, and a few damaged counts.
    for (size_t length = 0; length < kSavedPair.size(); ++length) {
        CVariableList list;
        ByteBuffer buffer(std::vector<uint8_t>(kSavedPair.begin(), kSavedPair.begin() + length));
        EXPECT_FALSE(list.Load(&buffer)) << length;
        // A cut can leave "beta" complete, but "alpha" needs the very last byte, so one node at
        // most is loaded.
        EXPECT_LE(list.Count(), 1) << length;
    }
    for (int32_t count : {0, -5}) {
        std::vector<uint8_t> bytes = kSavedPair;
        memcpy(bytes.data(), &count, 4);
        CVariableList list;
        ByteBuffer buffer(bytes);
        // A count of 0 or below means an empty list and is not treated as an error.
        EXPECT_TRUE(list.Load(&buffer));
        EXPECT_EQ(list.Count(), 0);
    }
    std::vector<uint8_t> bytes = kSavedPair;
    const int32_t huge = 0x7FFFFFFF;
    memcpy(bytes.data(), &huge, 4);
    CVariableList list;
    ByteBuffer buffer(bytes);
    EXPECT_FALSE(list.Load(&buffer));
    // The two entries read before the data ran out stay in the list, so after a failed load the
    // caller may find it partly filled.
    EXPECT_EQ(list.Count(), 2);
}

}  // namespace
