/*
 * Checks the routines that copy, release, index, compare, hash and subtract script values against
 * exact kinds, payloads and reference counts. String and array values point at counted records, so
 * the tests release their holders by hand and read a count at the points where a reference is
 * gained or dropped. Array writes depend on ownership: the owner changes the record in place,
 * while a sharer that is not the owner first moves to its own copy. Index failures show up in two
 * places, the global ArrayIndexFailure record and the messages gathered in errors_. The later
 * tests pin down a comparison table that is not symmetric, and the sort comparison built to agree
 * with it wherever it is.
 */
#include "script/rvalue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/memory_manager.h"
#include "value_test_util.h"

using namespace valuetest;

namespace {

// Adds nothing to its base, which supplies errors_, the log that the tests read to see what was
// reported.
class RValueTest : public ValueTest {};

// Builds an array value a[i][j] = values written in order through RValue_WriteIndexed.
RValue MakeArray(std::initializer_list<std::pair<int32_t, double>> cells) {
    // The first write turns the undefined value into an array, so an empty list gives back
    // undefined. The caller must release the result.
    RValue a = Undefined();
    for (const auto& [index, d] : cells) {
        RValue v = Real(d);
        RValue_WriteIndexed(&a, &v, index);
    }
    return a;
}

// Reads through the checked path. The expectations do not stop the function, so after a failed
// read the caller still gets the 0.0 that the read stored in out.
double ElementOf(RValue* a, int32_t index) {
    RValue out = Undefined();
    EXPECT_TRUE(RValue_ReadIndexed(&out, a, index));
    EXPECT_EQ(out.Kind(), VALUE_REAL);
    double d = out.val;
    RValue_Release(&out);
    return d;
}

// ---- Release and copy ----

TEST_F(RValueTest, ReleaseMakesUndefinedAndFreesLastReference) {
    // Str hands over a value holding the single reference, so the release below drops the last
    // one.
    RValue s = Str("hello");
    ASSERT_NE(s.pRefString, nullptr);
    EXPECT_EQ(s.pRefString->m_size, 5);
    EXPECT_EQ(s.pRefString->m_refCount, 1);
    EXPECT_STREQ(s.pRefString->m_pString, "hello");
    // A non-zero flag word is set first so that the check for 0 after the release proves that the
    // flags are cleared too.
    s.flags = RVFLAG_WRITABLE;
    RValue_Release(&s);
    EXPECT_EQ(s.kind, VALUE_UNDEFINED);
    EXPECT_EQ(s.flags, 0u);
    EXPECT_EQ(s.v64, 0);
}

// Assigning a string shares its record and raises the count from 1 to 2; the text is not
// duplicated. The mark bits in the kind word travel with the value, so code that compares whole
// kind words sees them in the copy as well.
TEST_F(RValueTest, AssignSharesStringAndCarriesKindWordAndFlags) {
    RValue a = Str("abc");
    a.kind |= KIND_MARK_DS_MAP;
    a.flags = RVFLAG_ENUMERABLE | RVFLAG_WRITABLE;
    RValue b = Real(1.0);
    RValue_Assign(&b, &a);
    EXPECT_EQ(b.pRefString, a.pRefString);
    EXPECT_EQ(a.pRefString->m_refCount, 2);
    EXPECT_EQ(b.kind, VALUE_STRING | KIND_MARK_DS_MAP);
    EXPECT_EQ(b.flags, RVFLAG_ENUMERABLE | RVFLAG_WRITABLE);
    RValue_Assign(&b, &b);  // self-assignment changes nothing
    EXPECT_EQ(a.pRefString->m_refCount, 2);
    RValue_Release(&a);
    EXPECT_EQ(b.pRefString->m_refCount, 1);
    EXPECT_STREQ(b.pRefString->m_pString, "abc");
    RValue_Release(&b);
}

// Runs one assignment for each kind whose payload sits in the value itself, with a string as the
// old target, so the assignment has to replace a counted payload by a plain one.
TEST_F(RValueTest, AssignCopiesPayloadByKind) {
    const RValue sources[] = {Real(2.5),  Int32(-7),   Int64(int64_t{1} << 40),
                              Bool(true), Undefined(), OfKind(VALUE_NULL)};
    for (const RValue& src : sources) {
        RValue dst = Str("old");
        RValue_Assign(&dst, &src);
        EXPECT_EQ(dst.kind, src.kind);
        // Equality cannot vouch for null and bool here, since two bools compare unequal even when
        // both are true. The kind check above covers null, and the switch below covers the payload
        // of the bool, which is stored as the real 1.0.
        EXPECT_TRUE(RValue_Equal(&dst, &src) || src.Kind() == VALUE_NULL || src.Kind() == VALUE_BOOL);
        switch (src.Kind()) {
            case VALUE_INT32:
                EXPECT_EQ(dst.v32, -7);
                break;
            case VALUE_INT64:
                EXPECT_EQ(dst.v64, int64_t{1} << 40);
                break;
            case VALUE_BOOL:
                EXPECT_EQ(dst.val, 1.0);
                break;
            case VALUE_REAL:
                EXPECT_EQ(dst.val, 2.5);
                break;
            default:
                break;
        }
        RValue_Release(&dst);
    }
}

TEST_F(RValueTest, AssignIntoHolderOfTheOnlyOtherReference) {
    // Element [0][0] of a holds a string whose only reference is the element;
    // assigning the element to a itself must not free what it copies.
    RValue a = Undefined();
    // After the write the string has two references, s and the element; releasing s leaves the
    // element as the single holder.
    RValue s = Str("kept");
    RValue_WriteIndexed(&a, &s, 0);
    RValue_Release(&s);
    // A read takes its own reference and the release gives it back, so the count is 1 again before
    // the risky assignment.
    RValue elem = Undefined();
    ASSERT_TRUE(RValue_ReadIndexed(&elem, &a, 0));
    RValue_Release(&elem);
    // Since a owns its array, this points into the array's own element block and not into a copy.
    // The pointer is dead once a lets go of the array.
    RValue* inner = Array_ElementForWrite(&a, 0);
    ASSERT_NE(inner, nullptr);
    // The source lies inside the memory that the target is about to drop, so the assignment has to
    // secure the string before it releases the old array.
    RValue_Assign(&a, inner);  // a's array (holding the string) is dropped here
    ASSERT_EQ(a.Kind(), VALUE_STRING);
    EXPECT_STREQ(a.pRefString->m_pString, "kept");
    // The element's reference went with the array, which leaves the one that a gained.
    EXPECT_EQ(a.pRefString->m_refCount, 1);
    RValue_Release(&a);
}

TEST_F(RValueTest, OwnedPointerIsDeletedOnRelease) {
    // The counter is static because the destructor of a local class cannot use an automatic
    // variable of the enclosing function.
    static int deleted = 0;
    struct Owned : RValueOwnedObject {
        ~Owned() override { ++deleted; }
    };
    // A static keeps its value if the test runs again in the same process, so it is reset here.
    deleted = 0;
    RValue p;
    // The cast fixes the stored address as that of the RValueOwnedObject base. Deleting through
    // that type reaches ~Owned by the virtual destructor.
    RValue_InitPointer(&p, static_cast<RValueOwnedObject*>(new Owned));
    p.flags = RVFLAG_OWNS_POINTER;
    RValue_Release(&p);
    EXPECT_EQ(deleted, 1);

    // A copy does not own: the object is deleted once, by the original.
    RValue_InitPointer(&p, static_cast<RValueOwnedObject*>(new Owned));
    p.flags = RVFLAG_OWNS_POINTER;
    // Three further holders of the pointer follow: a plain copy, an array element, and the element
    // in a duplicated row. Releasing all three must leave the counter at 1, and the release of p
    // then takes it to 2.
    RValue copy = Undefined();
    RValue_Assign(&copy, &p);
    EXPECT_EQ(copy.flags & RVFLAG_OWNS_POINTER, 0u);
    RValue inArray = Undefined();
    RValue_WriteIndexed(&inArray, &p, 0);
    RValue shared = Undefined();
    // shared is not the owner of the array, so the write at index 1 below makes it copy the row,
    // pointer element included.
    RValue_Assign(&shared, &inArray);
    RValue one = Real(1);
    RValue_WriteIndexed(&shared, &one, 1);  // copies the row holding the pointer
    RValue_Release(&copy);
    RValue_Release(&inArray);
    RValue_Release(&shared);
    EXPECT_EQ(deleted, 1);
    RValue_Release(&p);
    EXPECT_EQ(deleted, 2);

    // This object lives on the stack, so a release that deleted it would be invalid. Its own
    // destructor runs after the last check and does not disturb the expected 2.
    Owned plain;
    RValue q;
    RValue_InitPointer(&q, static_cast<RValueOwnedObject*>(&plain));
    RValue_Release(&q);  // not owned: left alone
    EXPECT_EQ(deleted, 2);
}

// ---- Strings ----

TEST_F(RValueTest, StringRecordRoutines) {
    // Starts from a real, so setting a string must also change the kind. Empty text still gets a
    // record of its own, with size 0 and a readable empty string.
    RValue v = Real(3);
    RValue_SetString(&v, "");
    ASSERT_NE(v.pRefString, nullptr);
    EXPECT_EQ(v.pRefString->m_size, 0);
    EXPECT_STREQ(v.pRefString->m_pString, "");

    RValue w = Undefined();
    RValue_SetStringRecordCopy(&w, v.pRefString);
    EXPECT_EQ(w.pRefString, v.pRefString);
    EXPECT_EQ(v.pRefString->m_refCount, 2);
    // Re-sharing the record a value already holds keeps it alive.
    RValue_SetStringRecordCopy(&w, w.pRefString);
    EXPECT_EQ(v.pRefString->m_refCount, 2);
    RValue_Release(&w);
    RValue_Release(&v);

    // Null text differs from empty text: a record exists in both cases, but here its text pointer
    // stays null, so users of m_pString must allow for that.
    RValue n = Undefined();
    RValue_SetString(&n, nullptr);
    ASSERT_NE(n.pRefString, nullptr);
    EXPECT_EQ(n.pRefString->m_pString, nullptr);
    EXPECT_EQ(n.pRefString->m_size, 0);
    RValue_Release(&n);
}

// ---- Arrays ----

TEST_F(RValueTest, OneDimensionalIndexAddressesRowZero) {
    // A plain index 5 means [0][5]. The write makes one row of length 6, and the five elements
    // before it read as 0.0.
    RValue a = MakeArray({{5, 1.5}});
    ASSERT_EQ(a.Kind(), VALUE_ARRAY);
    EXPECT_EQ(a.pRefArray->length, 1);
    EXPECT_EQ(a.pRefArray->pArray[0].length, 6);
    EXPECT_EQ(ElementOf(&a, 5), 1.5);
    EXPECT_EQ(ElementOf(&a, 0), 0.0);
    RValue_Release(&a);
}

TEST_F(RValueTest, ReadOutOfRangeFillsFailureRecord) {
    // Builds three rows of lengths 1, 2 and 1, so a column can be valid in one row and out of
    // range in another.
    RValue a = MakeArray({{Packed(0, 0), 1}, {Packed(1, 1), 2}, {Packed(2, 0), 3}});
    struct Case {
        int32_t index;
        // The fields run failed, i, j, rowCount, rowLength. A rowLength of -1 tells that the row
        // itself was out of range, so there was no length to give.
        ArrayIndexFailureRecord expected;
    };
    const Case cases[] = {
        {160000, {1, 5, 0, 3, -1}},          // [5][0] of 3 rows
        {Packed(1, 7), {1, 1, 7, 3, 2}},     // row 1 has length 2
        {-1, {1, 0, -1, 3, 1}},              // j = -1
        {Packed(-2, 0), {1, -2, 0, 3, -1}},  // negative row
    };
    for (const Case& c : cases) {
        // Clears the shared record so that a failure left by the previous case cannot satisfy the
        // checks.
        ArrayIndexFailure = {0, 0, 0, 0, 0};
        // Holding a string beforehand proves that a failed read still overwrites its output, with
        // the real 0.0.
        RValue out = Str("previous");
        EXPECT_FALSE(RValue_ReadIndexed(&out, &a, c.index));
        EXPECT_EQ(out.kind, VALUE_REAL);
        EXPECT_EQ(out.val, 0.0);
        EXPECT_EQ(ArrayIndexFailure.failed, 1);
        EXPECT_EQ(ArrayIndexFailure.i, c.expected.i) << c.index;
        EXPECT_EQ(ArrayIndexFailure.j, c.expected.j) << c.index;
        EXPECT_EQ(ArrayIndexFailure.rowCount, c.expected.rowCount) << c.index;
        EXPECT_EQ(ArrayIndexFailure.rowLength, c.expected.rowLength) << c.index;
    }
    EXPECT_TRUE(errors_.log().messages.empty());  // a plain out-of-range read reports nothing
    RValue_Release(&a);
}

TEST_F(RValueTest, WriteIntoRealGrowsRows) {
    // Writing by index into a value that is not an array discards the old value: the 4 is gone,
    // and [2][3] needs three rows with four elements in the last.
    RValue a = Real(4);
    RValue v = Real(9);
    RValue_WriteIndexed(&a, &v, Packed(2, 3));
    ASSERT_EQ(a.Kind(), VALUE_ARRAY);
    RValueArray* r = a.pRefArray;
    ASSERT_EQ(r->length, 3);
    // Rows that were skipped over stay empty and have no block, so code walking the rows must go
    // by length before touching pArray.
    EXPECT_EQ(r->pArray[0].length, 0);
    EXPECT_EQ(r->pArray[0].pArray, nullptr);
    EXPECT_EQ(r->pArray[1].length, 0);
    ASSERT_EQ(r->pArray[2].length, 4);
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(r->pArray[2].pArray[j].kind, VALUE_REAL);
        EXPECT_EQ(r->pArray[2].pArray[j].val, 0.0);
    }
    EXPECT_EQ(r->pArray[2].pArray[3].val, 9.0);
    RValue_Release(&a);
}

// Filling an array one element at a time, as loops do, moves its blocks a
// few times (their room doubles), not at every write; lengths stay exact.
TEST_F(RValueTest, FillingInOrderGrowsBlocksGeometrically) {
    struct Case {
        int32_t rows;     // written a[i][0], i = 0 .. rows - 1
        int32_t columns;  // then a[0][j], j = 0 .. columns - 1
        // For 100 rows the row block has room for 4, 8, 16, 32, 64 and then 128, which makes 6
        // blocks. Five columns need room for 4 and then 8, so 2, and three columns fit in the
        // first.
        int maxMoves;     // at most this many different blocks seen
    };
    // 4, 8, ... 16384, then 32000: 14 blocks for a full row.
    const Case cases[] = {{1, 32000, 14}, {1, 5, 2}, {100, 1, 6}, {2, 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.columns));
        RValue a = Undefined();
        // Both lists gain an entry when the block address differs from the last one seen, so their
        // sizes count moves and not writes.
        std::vector<const void*> rowBlocks;
        std::vector<const void*> elementBlocks;
        for (int32_t i = 0; i < c.rows; ++i) {
            RValue v = Real(i);
            RValue_WriteIndexed(&a, &v, Packed(i, 0));
            if (rowBlocks.empty() || rowBlocks.back() != a.pRefArray->pArray) rowBlocks.push_back(a.pRefArray->pArray);
        }
        // Starts at 1 because the loop above already wrote a[0][0]. That element holds 0, which
        // suits both the row and the column check below.
        for (int32_t j = 1; j < c.columns; ++j) {
            RValue v = Real(j);
            RValue_WriteIndexed(&a, &v, Packed(0, j));
            const void* block = a.pRefArray->pArray[0].pArray;
            if (elementBlocks.empty() || elementBlocks.back() != block) elementBlocks.push_back(block);
        }
        EXPECT_LE(static_cast<int>(rowBlocks.size()), c.maxMoves);
        EXPECT_LE(static_cast<int>(elementBlocks.size()), c.maxMoves);
        ASSERT_EQ(a.pRefArray->length, c.rows);
        EXPECT_EQ(a.pRefArray->pArray[0].length, c.columns);
        for (int32_t i = 1; i < c.rows; ++i)
            EXPECT_EQ(a.pRefArray->pArray[i].length, 1);
        for (int32_t j = 0; j < c.columns; ++j)
            ASSERT_EQ(ElementOf(&a, Packed(0, j)), j);
        for (int32_t i = 0; i < c.rows; ++i)
            ASSERT_EQ(ElementOf(&a, Packed(i, 0)), i);
        // One past the end is out of range, whatever room the block has.
        RValue out = Undefined();
        EXPECT_FALSE(RValue_ReadIndexed(&out, &a, Packed(0, c.columns)));
        EXPECT_FALSE(RValue_ReadIndexed(&out, &a, Packed(c.rows, 0)));
        RValue_Release(&a);
    }
}

// Growing inside the room a block already has still clears what it adds:
// after a[0..4] (room for 8) a write at a[7] leaves a[5] and a[6] the real
// 0.0, and a copy holds exactly the length.
TEST_F(RValueTest, GrowingInsideTheRoomClearsNewElements) {
    RValue a = MakeArray({{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}});
    // Remembers the block address, to prove that the write at index 7 grows the length from 5 to 8
    // without moving the elements.
    const RValue* block = a.pRefArray->pArray[0].pArray;
    RValue s = Str("kept");
    RValue_WriteIndexed(&a, &s, 7);
    EXPECT_EQ(a.pRefArray->pArray[0].pArray, block);
    ASSERT_EQ(a.pRefArray->pArray[0].length, 8);
    for (int32_t j : {5, 6}) {
        const RValue& e = a.pRefArray->pArray[0].pArray[j];
        EXPECT_EQ(e.kind, VALUE_REAL);
        EXPECT_EQ(e.flags, 0u);
        EXPECT_EQ(e.val, 0.0);
    }
    // The copy has no owner and takes its own reference to the string, so the same record appears
    // in both arrays.
    RValueArray* copy = RValueArray_Copy(a.pRefArray, nullptr);
    EXPECT_EQ(copy->pArray[0].length, 8);
    EXPECT_EQ(copy->pArray[0].pArray[7].pRefString, s.pRefString);
    // RValue_Release works on values, so the bare record is put into a holder that gives up its
    // reference.
    RValue holder = OfKind(VALUE_ARRAY);
    holder.pRefArray = copy;
    RValue_Release(&holder);
    RValue_Release(&s);
    RValue_Release(&a);
}

TEST_F(RValueTest, NegativeIndexStoresNothing) {
    RValue a = MakeArray({{0, 1}});
    RValue v = Real(7);
    // The record is shared by reads and writes, so it is cleared to make sure that the failure
    // seen below comes from this write.
    ArrayIndexFailure = {0, 0, 0, 0, 0};
    // Index -1 splits into row 0 and column -1. The write is dropped without a message, and the
    // array keeps its length and content.
    RValue_WriteIndexed(&a, &v, -1);
    EXPECT_EQ(a.pRefArray->length, 1);
    EXPECT_EQ(a.pRefArray->pArray[0].length, 1);
    EXPECT_EQ(ElementOf(&a, 0), 1.0);
    EXPECT_EQ(ArrayIndexFailure.failed, 1);
    EXPECT_EQ(ArrayIndexFailure.j, -1);
    EXPECT_TRUE(errors_.log().messages.empty());
    RValue_Release(&a);
}

TEST_F(RValueTest, CopyOnWriteAfterAssignment) {
    RValue a = MakeArray({{0, 1}, {1, 2}});
    RValue b = Undefined();
    // Assignment shares the record, and a remains the owner. Who may write in place depends on
    // that ownership and not on the count alone.
    RValue_Assign(&b, &a);
    EXPECT_EQ(a.pRefArray, b.pRefArray);
    EXPECT_EQ(a.pRefArray->refcount, 2);

    RValue v = Real(10);
    RValue_WriteIndexed(&b, &v, 0);  // b is a sharer: it takes its own copy
    EXPECT_NE(a.pRefArray, b.pRefArray);
    EXPECT_EQ(a.pRefArray->refcount, 1);
    EXPECT_EQ(b.pRefArray->refcount, 1);
    EXPECT_EQ(ElementOf(&a, 0), 1.0);
    EXPECT_EQ(ElementOf(&b, 0), 10.0);
    EXPECT_EQ(ElementOf(&b, 1), 2.0);

    // With b gone to its own copy, a is both the owner and the single holder, so the address must
    // not change.
    RValueArray* before = a.pRefArray;
    RValue w = Real(20);
    RValue_WriteIndexed(&a, &w, 0);  // a is the owner: written in place
    EXPECT_EQ(a.pRefArray, before);
    EXPECT_EQ(ElementOf(&a, 0), 20.0);
    EXPECT_EQ(ElementOf(&b, 0), 10.0);
    RValue_Release(&a);
    RValue_Release(&b);
}

TEST_F(RValueTest, OwnerWritesInPlaceWhileShared) {
    RValue a = MakeArray({{0, 1}});
    RValue b = Undefined();
    RValue_Assign(&b, &a);
    RValue v = Real(5);
    // The count is 2, yet a writes in place because it owns the record, and b sees the 5.0 through
    // the shared array. A holder that needs a stable snapshot cannot rely on sharing alone.
    RValue_WriteIndexed(&a, &v, 0);
    EXPECT_EQ(a.pRefArray, b.pRefArray);
    EXPECT_EQ(ElementOf(&b, 0), 5.0);
    RValue_Release(&a);
    // The record lost its owner; the sole remaining holder claims it on write.
    EXPECT_EQ(b.pRefArray->owned, 0);
    RValueArray* record = b.pRefArray;
    RValue_WriteIndexed(&b, &v, 1);
    EXPECT_EQ(b.pRefArray, record);
    EXPECT_TRUE(RValueArray_IsOwner(&b));
    RValue_Release(&b);
}

// Holders kept in memory that moves (rows, slot vectors and stacks are
// reallocated): ownership must follow the moved value, and a sharer's write
// must never show through another holder.
TEST_F(RValueTest, CopyOnWriteSurvivesMovingHolders) {
    auto* slots = static_cast<RValue*>(MemoryManager_Alloc(2 * sizeof(RValue), __FILE__, __LINE__, true));
    RValue one = Real(1);
    RValue_WriteIndexed(&slots[0], &one, 0);  // slot 0 owns the array
    RValue_Assign(&slots[1], &slots[0]);      // slot 1 shares it
    EXPECT_TRUE(RValueArray_IsOwner(&slots[0]));
    EXPECT_FALSE(RValueArray_IsOwner(&slots[1]));

    // The container grows: every value moves.
    for (size_t n = 4; n <= 4096; n *= 2) {
        slots = static_cast<RValue*>(MemoryManager_Realloc(slots, n * sizeof(RValue), __FILE__, __LINE__));
    }
    // The values pass to the vector as they are, references included. That is why the old block is
    // freed without releasing what was in it.
    std::vector<RValue> moved(slots, slots + 2);
    MemoryManager_Free(slots);

    RValue two = Real(2);
    RValue_WriteIndexed(&moved[1], &two, 0);  // the sharer copies
    EXPECT_NE(moved[0].pRefArray, moved[1].pRefArray);
    EXPECT_EQ(ElementOf(&moved[0], 0), 1.0);
    EXPECT_EQ(ElementOf(&moved[1], 0), 2.0);

    // Drops the separate copy that slot 1 made and shares slot 0's array again, so the next write
    // tests the owner's side after a second move.
    RValue_Assign(&moved[1], &moved[0]);
    moved.reserve(1000);  // moves again
    RValueArray* shared = moved[0].pRefArray;
    RValue three = Real(3);
    RValue_WriteIndexed(&moved[0], &three, 0);  // the moved owner still writes in place
    EXPECT_EQ(moved[0].pRefArray, shared);
    EXPECT_EQ(ElementOf(&moved[1], 0), 3.0);

    for (RValue& v : moved)
        RValue_Release(&v);
}

TEST_F(RValueTest, ArraysNestedInElementsAreSharedNotCopied) {
    RValue inner = MakeArray({{0, 7}});
    RValue outer = Undefined();
    RValue_WriteIndexed(&outer, &inner, 0);
    // The element in outer now holds the single reference to the inner array.
    RValue_Release(&inner);
    RValue other = Undefined();
    RValue_Assign(&other, &outer);
    RValue v = Real(1);
    RValue_WriteIndexed(&other, &v, 1);  // copies the outer record only
    EXPECT_NE(other.pRefArray, outer.pRefArray);
    EXPECT_EQ(other.pRefArray->pArray[0].pArray[0].pRefArray, outer.pRefArray->pArray[0].pArray[0].pRefArray);
    // Each of the two outer records has an element pointing at the same inner array, hence a count
    // of 2. A copy made by a write is one level deep.
    EXPECT_EQ(outer.pRefArray->pArray[0].pArray[0].pRefArray->refcount, 2);
    RValue_Release(&outer);
    RValue_Release(&other);
}

TEST_F(RValueTest, ReadWholeValueSharesAndNonArrayIndexReports) {
    RValue a = MakeArray({{0, 1}});
    RValue out = Undefined();
    // ARRAY_INDEX_NONE asks for the value as a whole, so the result is another share of the array
    // and must be released.
    EXPECT_TRUE(RValue_ReadIndexed(&out, &a, ARRAY_INDEX_NONE));
    EXPECT_EQ(out.pRefArray, a.pRefArray);
    EXPECT_EQ(a.pRefArray->refcount, 2);
    RValue_Release(&out);

    RValue r = Real(3);
    // Indexing a real still returns true and yields the real itself, so the return value does not
    // reveal the mistake; it shows in the single logged message.
    EXPECT_TRUE(RValue_ReadIndexed(&out, &r, 5));
    EXPECT_EQ(out.val, 3.0);
    ASSERT_EQ(errors_.log().messages.size(), 1u);
    EXPECT_EQ(errors_.Last(), "trying to index a variable which is not an array");
    EXPECT_EQ(errors_.log().exits, std::vector<int>{1});
    RValue_Release(&a);
}

TEST_F(RValueTest, CompiledCodeElementAccess) {
    RValue a = Undefined();
    // Access for writing creates what is missing: the undefined value becomes an array of two
    // rows, row 0 empty and row 1 with three elements. The result is null for a negative column,
    // so callers must check it.
    RValue* e = Array_ElementForWrite(&a, Packed(1, 2));
    ASSERT_NE(e, nullptr);
    // Overwriting without a release is fine here because the fresh element is a plain real and
    // holds no reference.
    RValue_InitReal(e, 4.5);
    EXPECT_EQ(Array_ElementForWrite(&a, Packed(0, -1)), nullptr);

    RValue* r = Array_ElementForRead(&a, Packed(1, 2));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->val, 4.5);

    struct Case {
        int32_t index;
        const char* message;
    };
    const Case cases[] = {
        {Packed(2, 0), "first index out of bounds request 2 maximum size is 2"},
        {Packed(0, 0), "second index out of bounds request 0,0 maximum size is 2"},
        {Packed(1, 3), "second index out of bounds request 1,3 maximum size is 2"},
    };
    for (const Case& c : cases) {
        // Unlike RValue_ReadIndexed, this path returns null and logs a message when the index is
        // out of range.
        EXPECT_EQ(Array_ElementForRead(&a, c.index), nullptr);
        EXPECT_EQ(errors_.Last(), c.message);
    }
    // A value that is not an array is reported, but the pointer returned is the value itself and
    // not null.
    RValue r5 = Real(5);
    EXPECT_EQ(Array_ElementForRead(&r5, 0), &r5);
    EXPECT_EQ(errors_.Last(), "trying to index variable that is not an array");

    // A sharer writing through the compiled path copies first.
    RValue b = Undefined();
    RValue_Assign(&b, &a);
    // b is not the owner, so it gets its own array before the pointer is handed out. Without that,
    // the -1 would show through a.
    RValue* eb = Array_ElementForWrite(&b, Packed(1, 2));
    RValue_InitReal(eb, -1);
    EXPECT_EQ(Array_ElementForRead(&a, Packed(1, 2))->val, 4.5);
    RValue_Release(&a);
    RValue_Release(&b);
}

TEST_F(RValueTest, QuietModeOnlyRaisesFlag) {
    // With this set, the same misuse as in the test above leaves the log empty and raises
    // g_VMErrorOccurred. The returned pointer does not change.
    g_VMQuietErrors = 1;
    RValue r = Real(1);
    EXPECT_EQ(Array_ElementForRead(&r, 3), &r);
    EXPECT_TRUE(errors_.log().messages.empty());
    EXPECT_EQ(g_VMErrorOccurred, 1);
}

TEST_F(RValueTest, ArrayCopyKeepsShapeAndCountsReferences) {
    RValue a = Undefined();
    RValue s = Str("x");
    RValue_WriteIndexed(&a, &s, Packed(2, 1));
    RValueArray* copy = RValueArray_Copy(a.pRefArray, nullptr);
    EXPECT_EQ(copy->length, 3);
    EXPECT_EQ(copy->pArray[0].pArray, nullptr);
    EXPECT_EQ(copy->pArray[2].length, 2);
    // One reference each for s, the element of a and the element of the copy. Releasing the copy
    // brings the count back to 2.
    EXPECT_EQ(s.pRefString->m_refCount, 3);
    EXPECT_EQ(copy->owned, 0);
    RValue holder = OfKind(VALUE_ARRAY);
    holder.pRefArray = copy;
    RValue_Release(&holder);
    EXPECT_EQ(s.pRefString->m_refCount, 2);
    RValue_Release(&s);
    RValue_Release(&a);
}

// ---- Equality, hashing, ordering ----

TEST_F(RValueTest, Equality) {
    // In doubles the sum 0.1 + 0.2 misses 0.3 by about 5.6e-17, which the comparison forgives,
    // while a gap of 1e-9 is already too wide.
    RValue a = Real(0.1 + 0.2), b = Real(0.3);
    EXPECT_TRUE(RValue_Equal(&a, &b));
    RValue c = Real(0.3 + 1e-9);
    EXPECT_FALSE(RValue_Equal(&a, &c));
    RValue s1 = Str("abc"), s2 = Str("abc"), s3 = Str("abd");
    EXPECT_TRUE(RValue_Equal(&s1, &s2));
    EXPECT_FALSE(RValue_Equal(&s1, &s3));
    RValue n1 = OfKind(VALUE_STRING), n2 = OfKind(VALUE_STRING);
    EXPECT_TRUE(RValue_Equal(&n1, &n2));  // the same (null) record
    EXPECT_FALSE(RValue_Equal(&n1, &s1));
    RValue u1 = Undefined(), u2 = Undefined();
    EXPECT_TRUE(RValue_Equal(&u1, &u2));
    RValue i1 = Int32(4), r4 = Real(4);
    EXPECT_FALSE(RValue_Equal(&i1, &r4));  // kinds differ
    RValue t1 = Bool(true), t2 = Bool(true);
    EXPECT_FALSE(RValue_Equal(&t1, &t2));  // bools are never equal here
    // 1 << 33 does not fit in 32 bits, so these values exercise the 64-bit payload.
    RValue l1 = Int64(int64_t{1} << 33), l2 = Int64(int64_t{1} << 33), l3 = Int64(1);
    EXPECT_TRUE(RValue_Equal(&l1, &l2));
    EXPECT_FALSE(RValue_Equal(&l1, &l3));
    RValue arr = MakeArray({{0, 1}}), arr2 = Undefined();
    // The two values hold the same array record, which is the case of array equality checked here.
    RValue_Assign(&arr2, &arr);
    EXPECT_TRUE(RValue_Equal(&arr, &arr2));
    RValue_Release(&arr2);
    RValue_Release(&arr);
    RValue_Release(&s1);
    RValue_Release(&s2);
    RValue_Release(&s3);
}

TEST_F(RValueTest, Hash) {
    // CRC-32 without the final inversion: ~zlib.crc32(b"abc") = 0xCADBBE3D.
    RValue s = Str("abc");
    EXPECT_EQ(static_cast<uint32_t>(RValue_Hash(&s)), 0xCADBBE3Du);
    RValue_Release(&s);
    RValue n = OfKind(VALUE_STRING);
    EXPECT_EQ(RValue_Hash(&n), 0);
    // Reals hash to their integer part, truncated toward zero. NaN has none and 1e10 exceeds the
    // 32-bit maximum of 2147483647, so both give the minimum value.
    RValue r1 = Real(3.7), r2 = Real(-3.7), r3 = Real(NAN), r4 = Real(1e10);
    EXPECT_EQ(RValue_Hash(&r1), 3);
    EXPECT_EQ(RValue_Hash(&r2), -3);
    EXPECT_EQ(RValue_Hash(&r3), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(RValue_Hash(&r4), std::numeric_limits<int32_t>::min());
    RValue u = Undefined();
    EXPECT_EQ(RValue_Hash(&u), 0);
    // A 64-bit integer hashes to its low 32 bits, so values that differ in the upper half alone
    // collide.
    RValue l = Int64(0x123456789ABCDEF0);
    EXPECT_EQ(static_cast<uint32_t>(RValue_Hash(&l)), 0x9ABCDEF0u);
    RValue i = Int32(-5);
    EXPECT_EQ(RValue_Hash(&i), -5);
}

TEST_F(RValueTest, CompareTable) {
    // The first byte of high is 0xC3, 195 unsigned but -61 as a signed char. A signed comparison
    // would put it before the letter a, which is 97.
    RValue abc = Str("abc"), abd = Str("abd"), high = Str("\xC3\xA9"), nul = OfKind(VALUE_STRING);
    const double eps = 1e-8;
    struct Case {
        // The table holds plain copies that take no references, so the strings are released once,
        // through the original variables, after the loop.
        RValue a, b;
        int expected;
    };
    int x = 0, y = 0;
    RValue px, py;
    RValue_InitPointer(&px, &x);
    RValue_InitPointer(&py, &y);
    // The language does not fix the order of two locals in memory, so the expected sign is worked
    // out at run time. The value with the lower address counts as the greater.
    bool xBelow = reinterpret_cast<uintptr_t>(&x) < reinterpret_cast<uintptr_t>(&y);
    const Case cases[] = {
        {abc, abd, -1},
        {abd, abc, 1},
        {abc, abc, 0},
        {abc, high, -1},  // bytes compare unsigned
        {abc, nul, 1},
        {nul, abc, 1},
        {Undefined(), Undefined(), 0},
        {Real(1), abc, -1},
        {abc, Real(1), 1},
        {Real(1), Real(1 + 1e-9), 0},
        {Real(1), Real(2), -1},
        {Real(2), Real(1), 1},
        {Real(NAN), Real(1), 1},
        {Real(1e300), Real(1), 1},      // beyond single precision: infinity
        {Real(1e300), Real(1e300), 1},  // infinity minus infinity is not a number
        {Real(-1e300), Real(1), -1},
        {Real(1), Real(NAN), 1},
        {Bool(true), Real(1), 0},
        {Real(2.5), Int32(2), 1},
        {Int32(2), Real(2.5), -1},
        {Int32(3), Real(3.0), 0},
        {Real(-3.9), Int64(-3), 0},  // truncated
        {Real(5), Int64(6), -1},
        {Bool(true), Int32(0), 1},
        {Int32(0), Bool(true), -1},
        {Int64(10), Real(3), 1},
        {Int32(std::numeric_limits<int32_t>::max()), Int32(-1), -1},  // 32-bit wrap-around
        {Int32(5), Int64(5), 0},
        {Int64(int64_t{1} << 40), Int32(1), 1},
        {Int64(std::numeric_limits<int64_t>::max()), Int64(-1), -1},  // 64-bit wrap-around
        {px, px, 0},
        {px, py, xBelow ? 1 : -1},
        {OfKind(VALUE_NULL), OfKind(VALUE_NULL), 1},
        {Real(0), OfKind(VALUE_NULL), -1},
        {OfKind(VALUE_ARRAY), Real(0), 1},
    };
    // Two int32 values compare by the sign of their wrapped difference: 2147483647 - (-1) becomes
    // -2147483648, so the result is -1. Against a real, an int32 is compared with the fraction
    // kept, so 2.5 beats 2, while an int64 is compared with the truncated real, so -3.9 equals -3.
    for (size_t k = 0; k < std::size(cases); ++k) {
        EXPECT_EQ(RValue_Compare(&cases[k].a, &cases[k].b, eps), cases[k].expected) << "case " << k;
    }
    RValue_Release(&abc);
    RValue_Release(&abd);
    RValue_Release(&high);
}

// RValue_Compare can answer 1 in both directions, for instance for a null string record against
// "abc", and a sort needs a consistent order. This test demands that swapping the operands flips
// the sign, and that a value ties with itself.
TEST_F(RValueTest, CompareForSortIsAntisymmetricAndZeroOnIdentical) {
    RValue sa = Str("a"), sb = Str("b");
    RValue arr1 = MakeArray({{0, 1}}), arr2 = MakeArray({{0, 1}});
    int x = 0;
    RValue p;
    RValue_InitPointer(&p, &x);
    // Mixes kinds and awkward numbers on purpose: signed zeros, NaN, infinities and the smallest
    // integers, whose negation does not fit their type. The entries borrow the references of the
    // originals.
    std::vector<RValue> values = {Real(1),
                                  Real(-0.0),
                                  Real(0.0),
                                  Real(NAN),
                                  Real(INFINITY),
                                  Real(-INFINITY),
                                  Bool(true),
                                  Int32(7),
                                  Int32(std::numeric_limits<int32_t>::min()),
                                  Int32(0),
                                  Int64(std::numeric_limits<int64_t>::min()),
                                  Int64(0),
                                  sa,
                                  sb,
                                  OfKind(VALUE_STRING),
                                  arr1,
                                  arr2,
                                  p,
                                  Undefined(),
                                  OfKind(VALUE_NULL),
                                  OfKind(VALUE_OBJECT),
                                  OfKind(VALUE_VEC3)};
    for (double eps : {0.0, 1e-8, 0.5}) {
        for (size_t i = 0; i < values.size(); ++i) {
            EXPECT_EQ(RValue_CompareForSort(&values[i], &values[i], eps), 0) << i << " eps " << eps;
            for (size_t j = 0; j < values.size(); ++j) {
                int r = RValue_CompareForSort(&values[i], &values[j], eps);
                int s = RValue_CompareForSort(&values[j], &values[i], eps);
                EXPECT_EQ(r, -s) << i << " vs " << j << " eps " << eps;
                int part = RValue_Compare(&values[i], &values[j], eps);
                // Where the table's two answers are opposite, the sort order must repeat the
                // table's result, so the tie-break may act just on pairs where the table
                // contradicts itself.
                if (part == -RValue_Compare(&values[j], &values[i], eps)) {
                    EXPECT_EQ(r, part);
                }
            }
        }
    }
    // Where the table answers 1 both ways, the tie-break decides.
    RValue n = Real(NAN), one = Real(1), nul = OfKind(VALUE_STRING);
    EXPECT_EQ(RValue_CompareForSort(&n, &one, 1e-8), 1);
    EXPECT_EQ(RValue_CompareForSort(&nul, &sa, 1e-8), -1);
    RValue_Release(&sa);
    RValue_Release(&sb);
    RValue_Release(&arr1);
    RValue_Release(&arr2);
}

TEST_F(RValueTest, Subtract) {
    // r begins as a string, so the first result must replace a counted payload.
    RValue a = Real(5), b = Real(1.5), r = Str("old");
    RValue_Subtract(&r, &a, &b);
    EXPECT_EQ(r.kind, VALUE_REAL);
    EXPECT_EQ(r.val, 3.5);
    RValue i = Int32(2);
    // Subtraction happens when both operands are plain reals. With an int32 on the left the result
    // is that operand unchanged, here 2 and not 0.5.
    RValue_Subtract(&r, &i, &b);
    EXPECT_EQ(r.kind, VALUE_INT32);
    EXPECT_EQ(r.v32, 2);
    RValue marked = Real(5);
    // The mark makes the kind word non-zero although the payload is still a real, so the left
    // operand comes back as it was, with its mark and its 5.0.
    marked.kind |= KIND_MARK_DS_LIST;
    RValue_Subtract(&r, &marked, &b);  // whole kind words must be 0
    EXPECT_EQ(r.kind, VALUE_REAL | KIND_MARK_DS_LIST);
    EXPECT_EQ(r.val, 5.0);
}

}  // namespace
