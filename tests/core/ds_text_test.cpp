// Expected texts were written with Python's struct module (little-endian
// '<i' and '<d' fields, hex in uppercase) from the layouts of the forms.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>

#include "core/console.h"
#include "data/ds/ds_grid.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_pool.h"
#include "data/ds/ds_priority.h"
#include "data/ds/ds_queue.h"
#include "data/ds/ds_stack.h"
#include "core/memory_manager.h"
#include "script/value_test_util.h"

namespace {

using valuetest::Int32;
using valuetest::Real;
using valuetest::Str;
using valuetest::Undefined;

class DSTextTest : public valuetest::ValueTest {
protected:
    void SetUp() override {
        valuetest::ValueTest::SetUp();
        // Malformed texts write a line each; keep the test output quiet.
        saved_ = Console_Options();
        Console_Options().headless = true;
    }
    void TearDown() override {
        Console_Options() = saved_;
        DS_FreeAll();
        valuetest::ValueTest::TearDown();
    }

    // Copy of the global console options, taken in SetUp and put back in TearDown so that the
    // headless setting does not reach tests of other fixtures.
    ConsoleOptions saved_;
};

// WriteToString allocates the text and leaves it to the caller, so it is copied into a std::string
// before being given back to the memory manager. A structure that sets no text shows up as
// "<null>", which no expected text matches.
template <typename T>
std::string Write(const T& ds) {
    char* text = nullptr;
    ds.WriteToString(&text);
    std::string out = text == nullptr ? "<null>" : text;
    MemoryManager_Free(text);
    return out;
}

// Takes over the caller's reference: the list holds its own after Add, and the passed one is
// released here. That lets a test pass a fresh Str(...) inline without keeping a variable for it.
void Add(CDS_List* list, RValue v) {
    list->Add(&v);
    RValue_Release(&v);
}

// Header 2D010000, count 2, then one record for each value. The real is kind 0 and eight bytes of
// 1.0; the string is kind 1, byte length 2 and 6162. That makes 8 + 8 + 24 + 20 = 60 digits.
const char kListOneAb[] = "2D0100000200000000000000000000000000F03F01000000020000006162";

TEST_F(DSTextTest, ListOfOneAndAb) {
    CDS_List list;
    Add(&list, Real(1));
    Add(&list, Str("ab"));
    EXPECT_EQ(Write(list), kListOneAb);
    EXPECT_EQ(std::string(kListOneAb).size(), 60u);

    CDS_List back;
    ASSERT_TRUE(back.ReadFromString(kListOneAb, false));
    ASSERT_EQ(back.Size(), 2);
    // Reading sizes the block to the count in the text, 2 here.
    EXPECT_EQ(back.Capacity(), 2);
    EXPECT_EQ(back.Values()[0].kind, VALUE_REAL);
    EXPECT_EQ(back.Values()[0].val, 1.0);
    ASSERT_EQ(back.Values()[1].kind, VALUE_STRING);
    EXPECT_STREQ(back.Values()[1].pRefString->m_pString, "ab");
    // Lower-case digits read the same.
    std::string lower = kListOneAb;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    CDS_List again;
    ASSERT_TRUE(again.ReadFromString(lower.c_str(), false));
    EXPECT_EQ(Write(again), kListOneAb);
}

TEST_F(DSTextTest, EmptyStructures) {
    CDS_List list;
    CDS_Stack stack;
    CDS_Queue queue;
    CDS_Priority priority;
    CDS_Map map;
    // The first word differs for each structure and is what a reader checks before anything else.
    // List, stack and priority queue follow it with a count of 0; the queue has three words
    // instead, for tail, head and capacity.
    EXPECT_EQ(Write(list), "2D01000000000000");
    EXPECT_EQ(Write(stack), "6500000000000000");
    EXPECT_EQ(Write(queue), "C9000000000000000000000000000000");
    EXPECT_EQ(Write(priority), "F501000000000000");
    // The map form has no header or count, so an empty map is an empty text, and that text reads
    // back successfully. For a list the same text is a failure, because its header is missing.
    EXPECT_EQ(Write(map), "");
    EXPECT_TRUE(map.ReadFromString(""));
    EXPECT_TRUE(map.Empty());
}

TEST_F(DSTextTest, GridOfOneHalf) {
    CDS_Grid grid(1, 1);
    RValue half = Real(0.5);
    grid.SetCell(0, 0, &half);
    // Width and height take the place of a count; the cell follows as kind 0 and the eight bytes
    // of 0.5.
    EXPECT_EQ(Write(grid), "59020000010000000100000000000000000000000000E03F");
}

TEST_F(DSTextTest, GridCellsGoColumnByColumn) {
    CDS_Grid grid(2, 3);
    for (int x = 0; x < 2; ++x) {
        for (int y = 0; y < 3; ++y) {
            // The value encodes its position, so 12 can only be column 1, row 2, and a swap of x
            // and y would show up.
            RValue v = Real(x * 10 + y);
            grid.SetCell(x, y, &v);
        }
    }
    const char expected[] =
        "590200000200000003000000"
        "00000000000000000000000000000000000000000000F03F000000000000000000000040"
        "000000000000000000002440000000000000000000002640000000000000000000002840";
    // After the two dimensions the cells read 0, 1, 2, 10, 11, 12: y runs fastest, so column 0 is
    // complete before column 1 starts.
    EXPECT_EQ(Write(grid), expected);
    CDS_Grid back(0, 0);
    ASSERT_TRUE(back.ReadFromString(expected, false));
    EXPECT_EQ(back.Width(), 2);
    EXPECT_EQ(back.Height(), 3);
    EXPECT_EQ(back.Cell(1, 2)->val, 12.0);
    EXPECT_EQ(back.Cell(0, 1)->val, 1.0);
}

TEST_F(DSTextTest, StackAndPriority) {
    CDS_Stack stack;
    for (double d : {1.0, 2.0}) {
        RValue v = Real(d);
        stack.Push(&v);
    }
    // Values are written from the bottom up, 1 before 2, so reading them in order rebuilds the
    // same stack.
    EXPECT_EQ(Write(stack), "650000000200000000000000000000000000F03F000000000000000000000040");
    CDS_Priority priority;
    RValue a = Str("a");
    RValue b = Str("b");
    RValue three = Real(3);
    RValue one = Real(1);
    priority.Add(&a, &three);
    priority.Add(&b, &one);
    RValue_Release(&a);
    RValue_Release(&b);
    const std::string text = Write(priority);
    // All priorities come first, 3 then 1, followed by all values, "a" then "b". Entries are
    // matched by position alone, so both runs must keep the same order.
    EXPECT_EQ(text,
              "F50100000200000000000000000000000000084000000000000000000000F03F01000000010000006101000000010000006"
              "2");
    CDS_Priority back;
    ASSERT_TRUE(back.ReadFromString(text.c_str(), false));
    // "b" is the minimum only if the second priority, 1, was joined to the second value again.
    EXPECT_STREQ(back.FindMin()->pRefString->m_pString, "b");
    EXPECT_EQ(back.Capacity(), 2);
}

// head 2, tail 3, capacity 16: every slot is written, dequeued ones included.
TEST_F(DSTextTest, QueueKeepsEverySlotAndHeadAndTail) {
    CDS_Queue queue;
    for (double d : {7.0, 8.0, 9.0}) {
        RValue v = Real(d);
        queue.Enqueue(&v);
    }
    queue.Dequeue();
    queue.Dequeue();
    // Tail (3) is written before head (2), then the capacity of 16. The records for 7 and 8 are
    // still there although both were dequeued.
    std::string expected =
        "C9000000"
        "03000000"
        "02000000"
        "10000000"
        "00000000"
        "0000000000001C40"
        "00000000"
        "0000000000002040"
        "00000000"
        "0000000000002240";
    // Slots that were never used are written as real 0: a kind word of 0 and eight zero bytes, 24
    // digits each. Three used slots and these 13 make up the 16.
    for (int i = 0; i < 13; ++i)
        expected += "000000000000000000000000";
    EXPECT_EQ(Write(queue), expected);
    CDS_Queue back;
    ASSERT_TRUE(back.ReadFromString(expected.c_str(), false));
    EXPECT_EQ(back.HeadIndex(), 2);
    EXPECT_EQ(back.TailIndex(), 3);
    EXPECT_EQ(back.Capacity(), 16);
    // Head 2 skips the stored 7 and 8, so the first value to come out is 9.
    EXPECT_EQ(back.Dequeue()->val, 9.0);
}

TEST_F(DSTextTest, KindsWithoutPayload) {
    CDS_List list;
    Add(&list, Int32(5));
    Add(&list, Undefined());
    // The text has only the kind words, 7 and 5, so the number 5 held by the Int32 is lost and
    // reads back as 0.
    EXPECT_EQ(Write(list), "2D010000020000000700000005000000");
    CDS_List back;
    ASSERT_TRUE(back.ReadFromString("2D010000020000000700000005000000", false));
    EXPECT_EQ(back.Values()[0].kind, VALUE_INT32);
    EXPECT_EQ(back.Values()[0].v32, 0);
    EXPECT_EQ(back.Values()[1].kind, VALUE_UNDEFINED);
}

// Kinds the reader does not expect, and marked values (their id was not
// written), read back as undefined.
TEST_F(DSTextTest, UnexpectedKindsReadAsUndefined) {
    // Kind words are little-endian: "00000040" is 0x40000000 and "39300000" is 12345. Each case is
    // a list whose single value consists of that word and nothing after it.
    const struct {
        const char* kind;
        uint32_t expect;
    } cases[] = {
        {"0E000000", VALUE_UNDEFINED},  // iterator
        {"0B000000", VALUE_UNDEFINED},  // accessor
        {"FFFFFF00", VALUE_UNDEFINED},  // unset
        {"00000040", VALUE_UNDEFINED},  // list mark
        {"00000080", VALUE_UNDEFINED},  // map mark
        {"39300000", VALUE_UNDEFINED},  // no such kind
        {"03000000", VALUE_PTR},        // a null pointer
        {"0D000000", VALUE_BOOL},       // false
        {"0A000000", VALUE_INT64},      // 0
    };
    for (const auto& c : cases) {
        const std::string text = std::string("2D01000001000000") + c.kind;
        CDS_List list;
        ASSERT_TRUE(list.ReadFromString(text.c_str(), false)) << c.kind;
        ASSERT_EQ(list.Size(), 1);
        EXPECT_EQ(list.Values()[0].kind, c.expect) << c.kind;
        // v64 spans the whole eight-byte payload, so this catches leftovers whichever field the
        // kind uses.
        EXPECT_EQ(list.Values()[0].v64, 0) << c.kind;
        EXPECT_EQ(list.Values()[0].flags, 0u) << c.kind;
    }
}

TEST_F(DSTextTest, MarkedValuesWriteTheirKindWordOnly) {
    CDS_List list;
    RValue marked = Real(3);
    marked.kind |= KIND_MARK_DS_LIST;
    list.Add(&marked);
    // The mark is a bit in the kind word, so real (0) becomes 0x40000000. The text ends right
    // after it and the id 3 is not stored.
    EXPECT_EQ(Write(list), "2D0100000100000000000040");
}

TEST_F(DSTextTest, ArraysNestAndRoundTrip) {
    // [[1, "x"], []]
    const char text[] = "2D0100000100000002000000020000000200000000000000000000000000F03F01000000010000007800000000";
    CDS_List list;
    // An array is kind 2, a row count, then each row as its length and its values. Here there are
    // 2 rows: the first has length 2 with real 1 and "x", the second is just a length of 0.
    ASSERT_TRUE(list.ReadFromString(text, false));
    const RValue& v = list.Values()[0];
    ASSERT_EQ(v.kind, VALUE_ARRAY);
    ASSERT_EQ(v.pRefArray->length, 2);
    EXPECT_EQ(v.pRefArray->pArray[0].length, 2);
    EXPECT_EQ(v.pRefArray->pArray[1].length, 0);
    EXPECT_EQ(v.pRefArray->pArray[0].pArray[0].val, 1.0);
    EXPECT_STREQ(v.pRefArray->pArray[0].pArray[1].pRefString->m_pString, "x");
    EXPECT_EQ(Write(list), text);
}

// An array holding itself is written to the depth limit, and that text reads.
TEST_F(DSTextTest, SelfHoldingArrayStopsAtTheDepthLimit) {
    RValue a;
    RValue_InitUndefined(&a);
    RValue one = Real(1);
    // Writing by index turns the undefined value into an array.
    RValue_WriteIndexed(&a, &one, 0);
    // Cell 1 now refers to the array that contains it, so a writer following references without a
    // limit would never return.
    RValue_WriteIndexed(&a, &a, 1);
    CDS_List list;
    list.Add(&a);
    const std::string text = Write(list);
    CDS_List back;
    EXPECT_TRUE(back.ReadFromString(text.c_str(), false));
    // What was read is a finite chain of nested arrays and not a cycle, yet it must write the same
    // text, so writer and reader have to agree on where the nesting ends.
    EXPECT_EQ(Write(back), text);
    list.Clear();
    // Break the cycle so the array can go.
    RValue zero = Real(0);
    RValue_WriteIndexed(&a, &zero, 1);
    RValue_Release(&a);
}

TEST_F(DSTextTest, TooDeepNestingIsMalformed) {
    std::string text = "2D01000001000000";
    // Runs 65 times. Each step opens an array with one row of length 1, whose only value is the
    // next array; the undefined value added after the loop closes the innermost one.
    for (int i = 0; i <= 64; ++i)
        text += "020000000100000001000000";
    text += "05000000";
    CDS_List list;
    Add(&list, Real(1));
    EXPECT_FALSE(list.ReadFromString(text.c_str(), false));
    // The header matched, so the earlier content is gone even though the read failed.
    EXPECT_EQ(list.Size(), 0);
}

TEST_F(DSTextTest, LegacyRecords) {
    // A real 2.5 (kind 0) and the text hi (kind 1), each with all three fields.
    const char text[] = "2D0100000200000000000000000000000000044000000000010000000000000000000000020000006869";
    CDS_List list;
    // The flag selects the older record form, in which the kind is followed by an eight-byte real,
    // a text length and the text, whichever of them the kind uses. The first record therefore
    // carries a length of 0, and the second eight zero bytes before its length 2.
    ASSERT_TRUE(list.ReadFromString(text, true));
    ASSERT_EQ(list.Size(), 2);
    EXPECT_EQ(list.Values()[0].kind, VALUE_REAL);
    EXPECT_EQ(list.Values()[0].val, 2.5);
    ASSERT_EQ(list.Values()[1].kind, VALUE_STRING);
    EXPECT_STREQ(list.Values()[1].pRefString->m_pString, "hi");
}

TEST_F(DSTextTest, AnotherHeaderLeavesTheStructureAlone) {
    CDS_List list;
    Add(&list, Real(4));
    // This is the valid text of an empty stack. The header is compared before the list is touched,
    // so a wrong one keeps the old content, unlike an error found further on.
    EXPECT_FALSE(list.ReadFromString("6500000000000000", false));
    EXPECT_FALSE(list.ReadFromString("", false));
    EXPECT_FALSE(list.ReadFromString(nullptr, false));
    EXPECT_FALSE(list.ReadFromString("zz", false));
    EXPECT_EQ(list.Size(), 1);
    CDS_Grid grid(1, 1);
    EXPECT_FALSE(grid.ReadFromString(kListOneAb, false));
    EXPECT_EQ(grid.Width(), 1);
}

// Every malformed text leaves the structure empty and reports failure.
TEST_F(DSTextTest, MalformedStreamTexts) {
    // Each text has the right header and breaks later on. Counts and lengths have to be checked
    // against the bytes left before they are used for allocation: the second text claims 3 values,
    // which need at least 12 bytes for their kind words, but only 8 follow.
    const char* lists[] = {
        "2D010000FFFFFFFF",                            // negative count
        "2D010000030000000000000000000000",            // count beyond the bytes
        "2D010000010000000100000005000000616263",      // text longer than the bytes
        "2D01000001000000010000000000008061",          // negative text length
        "2D0100000100000002000000FFFFFF7F",            // row count beyond the bytes
        "2D01000001000000020000000100000009000000",    // row length beyond the bytes
        "2D0100000100000000000000000000000000F03FXY",  // not a digit
    };
    for (const char* text : lists) {
        CDS_List list;
        // Starting with a value makes the size check below meaningful, as an untouched list would
        // still have one entry.
        Add(&list, Str("before"));
        EXPECT_FALSE(list.ReadFromString(text, false)) << text;
        EXPECT_EQ(list.Size(), 0) << text;
    }
    // The words after the header are tail, head and capacity. A readable queue has its head
    // between 0 and the tail, and its tail no greater than the capacity. The first text breaks
    // this with tail 1 and head 2, the last with tail 2 and capacity 1.
    const char* queues[] = {
        "C900000001000000020000000100000005000000",  // head after tail
        "C900000001000000FFFFFFFF0100000005000000",  // negative head
        "C90000000200000000000000010000000500000",   // tail beyond capacity
    };
    for (const char* text : queues) {
        CDS_Queue queue;
        RValue v = Real(1);
        queue.Enqueue(&v);
        EXPECT_FALSE(queue.ReadFromString(text, false)) << text;
        EXPECT_TRUE(queue.Empty()) << text;
        EXPECT_EQ(queue.Capacity(), 0) << text;
    }
    // Width times height has to be checked without overflowing: in the last text 65535 * 65535 is
    // 4294836225, more than a signed 32-bit integer can hold.
    const char* grids[] = {
        "59020000FFFFFFFF01000000",  // negative width
        "590200000200000002000000",  // more cells than bytes
        "59020000FFFF0000FFFF0000",  // cells past the limit
    };
    for (const char* text : grids) {
        CDS_Grid grid(2, 2);
        EXPECT_FALSE(grid.ReadFromString(text, false)) << text;
        EXPECT_EQ(grid.Width(), 0) << text;
        EXPECT_EQ(grid.Height(), 0) << text;
    }
    CDS_Priority priority;
    // Count 3 with a single word after it.
    EXPECT_FALSE(priority.ReadFromString("F50100000300000000000000", false));
    CDS_Stack stack;
    // A string whose length word says 255 with no bytes behind it.
    EXPECT_FALSE(stack.ReadFromString("650000000100000001000000FF000000", false));
}

// A grid without cells may have one dimension far beyond what cells would
// allow; reading it must not walk that dimension.
TEST_F(DSTextTest, GridWithoutCellsKeepsItsDimensions) {
    CDS_Grid grid(1, 1);
    // Width 0x08000020 times height 0 gives no cells, so neither the cell limit nor the check
    // against the remaining bytes applies, and both dimensions are kept as read.
    ASSERT_TRUE(grid.ReadFromString("590200002000000800000000", false));
    EXPECT_EQ(grid.Width(), 0x08000020);
    EXPECT_EQ(grid.Height(), 0);
    EXPECT_EQ(Write(grid), "590200002000000800000000");
}

// A real cut short reads as 0, as missing bytes do.
TEST_F(DSTextTest, MissingBytesReadAsZero) {
    CDS_List list;
    // The kind word is complete but only two of the eight bytes of the real are present. A short
    // real is tolerated, while a text length beyond the bytes is an error.
    ASSERT_TRUE(list.ReadFromString("2D010000010000000000000000", false));
    ASSERT_EQ(list.Size(), 1);
    EXPECT_EQ(list.Values()[0].kind, VALUE_REAL);
    EXPECT_EQ(list.Values()[0].val, 0.0);
    CDS_Stack stack;
    // With only the header present, the missing count reads as 0 and gives an empty stack.
    ASSERT_TRUE(stack.ReadFromString("65000000", false));
    EXPECT_TRUE(stack.Empty());
    // A lone last digit is ignored.
    CDS_Stack odd;
    ASSERT_TRUE(odd.ReadFromString("65000000000000000", false));
}

TEST_F(DSTextTest, LongStringsInListAndMap) {
    const std::string s(300, 'q');
    CDS_List list;
    Add(&list, Str(s.c_str()));
    const std::string listText = Write(list);
    // Header, count and kind take 24 digits, so the length word starts at 24; 300 is 0x12C,
    // little-endian 2C010000.
    EXPECT_EQ(listText.substr(24, 8), "2C010000");
    EXPECT_EQ(listText.size(), 32u + 600u);
    CDS_Map map;
    RValue k = Str("k");
    RValue v = Str(s.c_str());
    map.Add(&k, &v);
    const std::string mapText = Write(map);
    // A map entry stores no length, since the separators mark where a field ends: five characters
    // of prefix and two digits for each of the 300 bytes.
    EXPECT_EQ(mapText.size(), std::string("3:6B:").size() + 600u);
    RValue_Release(&k);
    RValue_Release(&v);
}

TEST_F(DSTextTest, MapFields) {
    // The leading digit adds 1 for a string key and 2 for a string value, so a real key with a
    // string value is 2, and strings on both sides give 3.
    const struct {
        RValue key;
        RValue value;
        const char* text;
    } cases[] = {
        {Str("a"), Real(1), "1:61:3FF0"},
        {Real(0), Str(""), "2::"},
        {Real(0.5), Real(-2), "0:3FE0:C0"},
        {Str("k"), valuetest::Int64(1), "1:6B:0000000000000001"},
        {Str("k"), Int32(-1), "1:6B:00000000FFFFFFFF"},
        {Str("k"), valuetest::Bool(true), "1:6B:3FF0"},
        {Str("k"), Undefined(), "1:6B:"},
    };
    // Reals are written high byte first without their trailing zero bytes: 1.0 is 3FF0000000000000
    // and becomes 3FF0, -2 becomes C0, and 0 leaves the field empty. Integers keep all 16 digits,
    // with the Int32 -1 filling only the low half. A bool is written like the real 1.
    for (const auto& c : cases) {
        CDS_Map map;
        map.Add(&c.key, &c.value);
        EXPECT_EQ(Write(map), c.text);
    }
    // The entries are const, so their references are released through copies, once for each key
    // and value.
    for (const auto& c : cases) {
        RValue key = c.key;
        RValue value = c.value;
        RValue_Release(&key);
        RValue_Release(&value);
    }
}

TEST_F(DSTextTest, MapFieldOfAnAddressIsZero) {
    RValue array;
    RValue_InitUndefined(&array);
    RValue one = Real(1);
    RValue_WriteIndexed(&array, &one, 0);
    RValue pointer;
    RValue_InitPointer(&pointer, &array);
    CDS_Map map;
    RValue a = Str("a");
    RValue b = Str("b");
    map.Add(&a, &array);
    map.Add(&b, &pointer);
    // Both values come out as an empty field, the same as the number 0, so no address gets into
    // the text. Entries are joined by a comma, and here b comes before a although it was added
    // second.
    EXPECT_EQ(Write(map), "1:62:,1:61:");
    RValue_Release(&a);
    RValue_Release(&b);
    RValue_Release(&array);
}

TEST_F(DSTextTest, MapReadsBackAndKeepsDuplicates) {
    CDS_Map map;
    ASSERT_TRUE(map.ReadFromString("1:61:3FF0,1:61:4000,2:4000:6869"));
    // Both entries for the key "a" are kept instead of the second replacing the first, and the
    // lookup below finds the one that came first in the text, 1.0 and not 2.0.
    EXPECT_EQ(map.Size(), 3);
    RValue a = Str("a");
    EXPECT_EQ(map.FindValue(&a)->value.val, 1.0);
    RValue two = Real(2);
    ASSERT_NE(map.FindValue(&two), nullptr);
    EXPECT_STREQ(map.FindValue(&two)->value.pRefString->m_pString, "hi");
    RValue_Release(&a);
    // Reading replaces the three earlier entries. A single comma at the end is accepted, while two
    // in a row count as an empty entry and fail.
    EXPECT_TRUE(map.ReadFromString("1:61:3FF0,"));
    EXPECT_EQ(map.Size(), 1);
}

TEST_F(DSTextTest, MarkedMapValueReadsBackAsPlainId) {
    CDS_Map map;
    RValue k = Str("list");
    RValue id = Real(3);
    id.kind |= KIND_MARK_DS_LIST;
    map.Add(&k, &id);
    const std::string text = Write(map);
    // Unlike the stream form, the map text keeps the id, as 4008 for 3.0, and loses the mark, so
    // the value that reads back no longer says it is a list.
    EXPECT_EQ(text, "1:6C697374:4008");
    CDS_Map back;
    ASSERT_TRUE(back.ReadFromString(text.c_str()));
    EXPECT_EQ(back.FindValue(&k)->value.kind, VALUE_REAL);
    EXPECT_EQ(back.FindValue(&k)->value.val, 3.0);
    RValue_Release(&k);
}

TEST_F(DSTextTest, MalformedMapTexts) {
    const char* texts[] = {
        "4:61:3FF0",               // type character
        "1;61:3FF0",               // separator
        "1:61",                    // no value
        "1:6a:3FF0",               // lower-case digit
        "0:3FF:1",                 // odd number field
        "0:00000000000000000F:1",  // number field of 9 bytes
        "1:61:3FF0:",              // stray separator
        "1:61:3FF0,,",             // empty entry
    };
    for (const char* text : texts) {
        CDS_Map map;
        // An entry is put in first so that the check for an empty map proves the failed read
        // cleared it.
        map.AddNamedValue("before", 1, nullptr);
        EXPECT_FALSE(map.ReadFromString(text)) << text;
        EXPECT_TRUE(map.Empty()) << text;
    }
    // An odd string field drops its last digit.
    CDS_Map map;
    // The field 616 yields the byte 61 and a leftover digit, so the key is "a"; the number field
    // 3FF above has an odd digit too but makes the read fail.
    ASSERT_TRUE(map.ReadFromString("1:616:3FF0"));
    RValue a = Str("a");
    EXPECT_TRUE(map.Exists(&a));
    RValue_Release(&a);
}

}  // namespace
