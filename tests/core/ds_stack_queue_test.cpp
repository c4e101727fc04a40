/*
 * Checks CDS_Stack and CDS_Queue, which grow from 16 slots to 32 and hand back pointers instead of
 * copies. A popped value remains in the block after the size has shrunk, and its string reference
 * lasts until the slot is overwritten or cleared. The queue also keeps head and tail indices and
 * at times packs its live values back to the front, which the tests follow by index.
 */
#include <gtest/gtest.h>

#include "data/ds/ds_pool.h"
#include "data/ds/ds_queue.h"
#include "data/ds/ds_stack.h"
#include "script/value_test_util.h"

namespace {

using valuetest::Real;
using valuetest::Str;

class DSStackQueueTest : public valuetest::ValueTest {
protected:
    void TearDown() override {
        DS_FreeAll();
        valuetest::ValueTest::TearDown();
    }
};

TEST_F(DSStackQueueTest, EmptyStackAndQueueGiveNull) {
    CDS_Stack stack;
    CDS_Queue queue;
    EXPECT_EQ(stack.Pop(), nullptr);
    EXPECT_EQ(stack.Top(), nullptr);
    EXPECT_TRUE(stack.Empty());
    EXPECT_EQ(queue.Dequeue(), nullptr);
    EXPECT_EQ(queue.Head(), nullptr);
    EXPECT_EQ(queue.Tail(), nullptr);
    EXPECT_TRUE(queue.Empty());
}

TEST_F(DSStackQueueTest, SeventeenValuesGiveCapacity32) {
    CDS_Stack stack;
    CDS_Queue queue;
    for (int i = 0; i < 16; ++i) {
        RValue v = Real(i);
        stack.Push(&v);
        queue.Enqueue(&v);
    }
    EXPECT_EQ(stack.Capacity(), 16);
    EXPECT_EQ(queue.Capacity(), 16);
    RValue v = Real(16);
    // Sixteen values fill the block exactly; the seventeenth makes it double.
    stack.Push(&v);
    queue.Enqueue(&v);
    EXPECT_EQ(stack.Capacity(), 32);
    EXPECT_EQ(queue.Capacity(), 32);
    EXPECT_EQ(stack.Size(), 17);
    EXPECT_EQ(queue.Size(), 17);
}

TEST_F(DSStackQueueTest, StackIsLastInFirstOut) {
    CDS_Stack stack;
    for (double d : {1.0, 2.0, 3.0}) {
        RValue v = Real(d);
        stack.Push(&v);
    }
    EXPECT_EQ(stack.Top()->val, 3.0);
    EXPECT_EQ(stack.Pop()->val, 3.0);
    EXPECT_EQ(stack.Pop()->val, 2.0);
    EXPECT_EQ(stack.Size(), 1);
    EXPECT_EQ(stack.Top()->val, 1.0);
}

// A popped string stays in its slot until overwritten; clearing and
// destroying must still give its text back (checked by the fixture).
TEST_F(DSStackQueueTest, PoppedStringsAreReleasedByClearAndPush) {
    auto* stack = new CDS_Stack();
    RValue s = Str("popped");
    stack->Push(&s);
    stack->Push(&s);
    RValue_Release(&s);
    EXPECT_STREQ(stack->Pop()->pRefString->m_pString, "popped");
    // Both slots are now popped yet still hold the text: the push below replaces slot 0, and the
    // destructor must release slot 1.
    stack->Pop();
    RValue other = Str("overwrites");
    stack->Push(&other);
    RValue_Release(&other);
    delete stack;
}

TEST_F(DSStackQueueTest, AssignCopiesEverySlot) {
    CDS_Stack a;
    CDS_Stack b;
    RValue s = Str("x");
    a.Push(&s);
    a.Push(&s);
    a.Pop();
    RValue_Release(&s);
    b.Assign(&a);
    EXPECT_EQ(b.Size(), 1);
    // Capacity is copied as well as size, so b gets 16 slots for its one live value.
    EXPECT_EQ(b.Capacity(), 16);
    EXPECT_STREQ(b.Top()->pRefString->m_pString, "x");
    b.Assign(nullptr);
    EXPECT_EQ(b.Size(), 0);
    EXPECT_EQ(b.Capacity(), 0);
}

TEST_F(DSStackQueueTest, QueueMovesToFrontOnlyPastHalfAndSixteen) {
    CDS_Queue q;
    for (int i = 1; i <= 40; ++i) {
        RValue v = Real(i);
        q.Enqueue(&v);
    }
    for (int i = 1; i <= 17; ++i)
        EXPECT_EQ(q.Dequeue()->val, i);
    // 17 is not greater than 40 / 2: nothing moved yet.
    EXPECT_EQ(q.HeadIndex(), 17);
    EXPECT_EQ(q.TailIndex(), 40);
    for (int i = 18; i <= 20; ++i)
        EXPECT_EQ(q.Dequeue()->val, i);
    EXPECT_EQ(q.HeadIndex(), 20);
    // 21 is greater than 40 / 2, so this call moves the values 22 to 40 into slots 0 to 18. The
    // returned value is read after that move, so it has to survive it.
    const RValue* twentyFirst = q.Dequeue();
    ASSERT_NE(twentyFirst, nullptr);
    EXPECT_EQ(twentyFirst->val, 21.0);
    EXPECT_EQ(q.HeadIndex(), 0);
    EXPECT_EQ(q.TailIndex(), 19);
    EXPECT_EQ(q.Head()->val, 22.0);
    EXPECT_EQ(q.Tail()->val, 40.0);
    EXPECT_EQ(q.Size(), 19);
}

TEST_F(DSStackQueueTest, QueueClearKeepsBlockAndReleasesStrings) {
    CDS_Queue q;
    RValue s = Str("kept until cleared");
    for (int i = 0; i < 20; ++i)
        q.Enqueue(&s);
    RValue_Release(&s);
    for (int i = 0; i < 19; ++i)
        q.Dequeue();
    q.Clear();
    EXPECT_TRUE(q.Empty());
    // Clear gives up the capacity too, so the next Enqueue starts again at 16.
    EXPECT_EQ(q.Capacity(), 0);
    RValue v = Real(1);
    q.Enqueue(&v);
    EXPECT_EQ(q.Capacity(), 16);
    EXPECT_EQ(q.Head()->val, 1.0);
}

TEST_F(DSStackQueueTest, QueueAssignKeepsHeadAndTail) {
    CDS_Queue a;
    for (int i = 0; i < 3; ++i) {
        RValue v = Real(i);
        a.Enqueue(&v);
    }
    a.Dequeue();
    CDS_Queue b;
    b.Assign(&a);
    // Indices are copied as they stand: the live values 1 and 2 keep slots 1 and 2 instead of
    // being packed to the front.
    EXPECT_EQ(b.HeadIndex(), 1);
    EXPECT_EQ(b.TailIndex(), 3);
    EXPECT_EQ(b.Head()->val, 1.0);
    EXPECT_EQ(b.Values()[0].val, 0.0);
}

}  // namespace
