#include "script/variable_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "script/value_test_util.h"

namespace {

using valuetest::Int32;
using valuetest::Int64;
using valuetest::Packed;
using valuetest::Real;
using valuetest::Str;

// Spare nodes stay allocated by design, so a test gives back every other block.
class VariableListTest : public ::testing::Test {
protected:
    void SetUp() override { baseline_ = OtherBlocks(); }
    void TearDown() override {
        CVariableList_SetServices(nullptr);
        EXPECT_EQ(OtherBlocks(), baseline_) << "memory-manager blocks leaked";
    }

    static int64_t OtherBlocks() { return MemoryManager_BlocksInUse() - CVariableList_SpareNodeCount(); }

    valuetest::ErrorCapture errors_;

private:
    int64_t baseline_ = 0;
};

std::vector<CVariableListNode*> BucketNodes(const CVariableList& list, int bucket) {
    std::vector<CVariableListNode*> nodes;
    for (CVariableListNode* node = list.m_buckets[bucket]; node != nullptr; node = node->m_pNextInBucket) {
        nodes.push_back(node);
    }
    return nodes;
}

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
    ASSERT_EQ(bucket.size(), 2u);
    EXPECT_EQ(bucket[0]->m_key.v32, 100064);  // newest at the head
    EXPECT_EQ(bucket[1]->m_key.v32, 100000);
    EXPECT_EQ(bucket[0]->m_key.kind, VALUE_INT32);
    EXPECT_EQ(bucket[0]->m_hash, 32u);
    EXPECT_EQ(list.Count(), 2);

    RValue out = Real(-1);
    EXPECT_TRUE(list.GetById(100000, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.val, 1.0);
    EXPECT_TRUE(list.GetById(100064, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.val, 2.0);
    EXPECT_TRUE(list.HasId(100064));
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
    EXPECT_EQ(b.pRefString->m_refCount, 2);
    EXPECT_STREQ(list.FindById(100003)->m_value.pRefString->m_pString, "second");
    RValue_Release(&a);
    RValue_Release(&b);
}

struct MissingCase {
    bool report;
    double value;
    bool result;
};

class MissingVariable : public VariableListTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingVariable, ReadsAsZeroOrAsTheMarker) {
    static bool report;
    static int clears;
    report = GetParam().report;
    clears = 0;
    CVariableListServices services = {};
    services.reportUnsetVariables = [] { return report; };
    services.clearInstanceNotFound = [] { ++clears; };
    CVariableList_SetServices(&services);

    CVariableList list;
    ArrayIndexFailure.failed = 1;
    RValue out = Str("old");
    EXPECT_EQ(list.GetById(100007, ARRAY_INDEX_NONE, &out), GetParam().result);
    EXPECT_EQ(out.kind, VALUE_REAL);
    EXPECT_EQ(out.val, GetParam().value);
    EXPECT_EQ(ArrayIndexFailure.failed, 0);
    EXPECT_EQ(clears, 1);
}

INSTANTIATE_TEST_SUITE_P(Options, MissingVariable,
                         ::testing::Values(MissingCase{false, 0.0, true}, MissingCase{true, 12345678.9, false}));

TEST_F(VariableListTest, ElementsAreReadAndWrittenThroughTheArrayIndex) {
    CVariableList list;
    RValue seven = Real(7.0);
    list.SetById(100002, Packed(1, 2), &seven);
    RValue out = Real(0);
    EXPECT_TRUE(list.GetById(100002, Packed(1, 2), &out));
    EXPECT_EQ(out.val, 7.0);

    ArrayIndexFailure.failed = 0;
    EXPECT_FALSE(list.GetById(100002, Packed(5, 0), &out));
    EXPECT_EQ(ArrayIndexFailure.failed, 1);
    EXPECT_EQ(ArrayIndexFailure.i, 5);
    EXPECT_EQ(ArrayIndexFailure.rowCount, 2);

    // The next access starts with a clear failure flag.
    EXPECT_TRUE(list.GetById(100002, Packed(1, 0), &out));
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
    EXPECT_EQ(v0->m_value.kind, VALUE_REAL);
    EXPECT_EQ(v0->m_value.val, 0.0);
    list.Insert(v0);
    list.Insert(v35);
    ASSERT_EQ(BucketNodes(list, 28).size(), 2u);

    EXPECT_EQ(list.Find("v0"), v0);
    EXPECT_EQ(list.Find("v35"), v35);
    EXPECT_EQ(list.Find("v1"), nullptr);
    EXPECT_EQ(list.Find("v"), nullptr);

    // A key whose kind word carries more than the string kind is not a name.
    v0->m_key.kind = VALUE_STRING | KIND_MARK_DS_MAP;
    EXPECT_EQ(list.Find("v0"), nullptr);
    v0->m_key.kind = VALUE_STRING;

    // Same bucket and hash but different text: no match.
    v35->m_hash = v0->m_hash;
    EXPECT_EQ(list.Find("v0"), v0);
    v35->m_hash = 0;
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(VariableListTest, IdLookupsReadTheLowPayloadWordWhateverTheKind) {
    CVariableList list;
    RValue key64 = Int64(100005);
    CVariableListNode* byValue = CVariableList_NewNode(&key64);
    EXPECT_EQ(byValue->m_hash, 100005u);
    list.Insert(byValue);
    EXPECT_EQ(list.FindById(100005), byValue);

    // A pointer key is compared whole: an address whose low half equals the
    // id is not that id.
    CVariableListNode* pointer = CVariableList_NewIdNode(0);
    RValue_InitPointer(&pointer->m_key, reinterpret_cast<void*>(uintptr_t{0x100000000} + 100069));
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
    node->Set(&five, &payload);
    list.Insert(node);
    CVariableListNode* named = CVariableList_NewNode(&name);
    list.Insert(named);

    EXPECT_EQ(node->m_hash, 5u);
    EXPECT_EQ(payload.pRefString->m_refCount, 2);
    RValue nearlyFive = Real(5.0 + 1e-12);
    EXPECT_EQ(list.FindByValue(&nearlyFive), node);  // equal within the math epsilon
    RValue int5 = Int32(5);
    EXPECT_EQ(list.FindByValue(&int5), nullptr);  // same bucket, other kind
    RValue otherName = Str("five");
    EXPECT_EQ(list.FindByValue(&otherName), named);
    EXPECT_EQ(list.Find("five"), named);  // a string key made by value is also a name
    EXPECT_EQ(name.pRefString->m_refCount, 2);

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
    for (int id : {100032, 100096, 100160, 100001}) {
        v.val = id;
        list.SetById(id, ARRAY_INDEX_NONE, &v);
    }
    // Bucket 0 holds 100160, 100096, 100032 from the head.
    CVariableListNode* middle = list.FindById(100096);
    ASSERT_EQ(BucketNodes(list, 0)[1], middle);
    list.Remove(middle);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(IdsInWalkOrder(list), (std::vector<int>{100160, 100032, 100001}));
    EXPECT_EQ(list.FindById(100096), nullptr);

    // A node that is not in the list is left alone.
    CVariableList other;
    other.SetById(100032, ARRAY_INDEX_NONE, &v);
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
    const int spare = CVariableList_SpareNodeCount();
    list.Remove(node);
    EXPECT_EQ(CVariableList_SpareNodeCount(), spare + 1);

    CVariableListNode* again = CVariableList_NewIdNode(100011);
    EXPECT_EQ(again, node);  // the most recently freed node comes back first
    EXPECT_EQ(again->m_key.v32, 100011);
    EXPECT_EQ(again->m_value.kind, VALUE_REAL);
    EXPECT_EQ(again->m_hash, static_cast<uint32_t>(100011 & 63));
    list.Insert(again);
    list.SetById(100020, ARRAY_INDEX_NONE, &v);
    list.Remove(list.FindById(100020));
    const int64_t blocks = MemoryManager_BlocksInUse();
    for (int round = 0; round < 1000; ++round) {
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
    EXPECT_EQ(IdsInWalkOrder(copy), (std::vector<int>{100000, 100064, 100001}));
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

TEST_F(VariableListTest, ArraysCopiedWithAListAreCopiedOnWrite) {
    CVariableList source;
    RValue one = Real(1);
    source.SetById(100004, Packed(0, 0), &one);
    CVariableList copy;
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
    EXPECT_EQ(it.Next(), nullptr);
    CVariableListIterator none(nullptr);
    EXPECT_EQ(none.Next(), nullptr);
}

}  // namespace
