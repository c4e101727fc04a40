/*
 * Checks CDS_Priority, which pairs each value with a priority and finds the lowest or highest
 * entry on request. Entries go in through Add, FindMin and FindMax look without removing, and
 * DeleteMin and DeleteMax hand the value over in a result that the caller releases. Removal does
 * not keep the insertion order, so the tests read the slots directly to see where the entries end
 * up.
 */
#include <gtest/gtest.h>

#include <string>

#include "data/ds/ds_pool.h"
#include "data/ds/ds_priority.h"
#include "script/value_test_util.h"

namespace {

using valuetest::Real;
using valuetest::Str;

class DSPriorityTest : public valuetest::ValueTest {
protected:
    void TearDown() override {
        // The member outlives the test body, so its strings have to go before the pool and the
        // base fixture are torn down.
        queue_.Clear();
        DS_FreeAll();
        valuetest::ValueTest::TearDown();
    }

    void Add(const char* value, double priority) {
        RValue v = Str(value);
        RValue p = Real(priority);
        queue_.Add(&v, &p);
        // The queue holds its own reference, so the local one can go.
        RValue_Release(&v);
    }

    std::string Values() {
        std::string out;
        for (int32_t i = 0; i < queue_.Size(); ++i)
            out += queue_.Values()[i].pRefString->m_pString;
        return out;
    }

    CDS_Priority queue_;
};

std::string Text(const RValue* v) {
    return v == nullptr ? "<null>" : v->kind == VALUE_STRING ? v->pRefString->m_pString : "<other>";
}

TEST_F(DSPriorityTest, EmptyQueue) {
    EXPECT_EQ(queue_.FindMin(), nullptr);
    EXPECT_EQ(queue_.FindMax(), nullptr);
    RValue result = Str("replaced");
    // Nothing here releases the old text, so the call on an empty queue must drop it before
    // writing real 0.
    queue_.DeleteMin(&result);
    EXPECT_EQ(result.kind, VALUE_REAL);
    EXPECT_EQ(result.val, 0.0);
    result = Str("again");
    queue_.DeleteMax(&result);
    EXPECT_EQ(result.kind, VALUE_REAL);
    EXPECT_EQ(result.val, 0.0);
}

TEST_F(DSPriorityTest, TiesGoToTheEarliestEntry) {
    Add("a", 3);
    Add("b", 1);
    Add("c", 1);
    EXPECT_EQ(Text(queue_.FindMin()), "b");
    EXPECT_EQ(Text(queue_.FindMax()), "a");
    RValue result = Real(0);
    queue_.DeleteMin(&result);
    EXPECT_EQ(Text(&result), "b");
    RValue_Release(&result);
    EXPECT_EQ(Values(), "ac");
    EXPECT_EQ(Text(queue_.FindMin()), "c");
}

TEST_F(DSPriorityTest, RemovalMovesTheLastEntry) {
    for (const char* v : {"a", "b", "c", "d"})
        Add(v, v[0]);
    RValue b = Str("b");
    queue_.DeleteValue(&b);
    // d moves from slot 3 into slot 1, where b was; shifting would have given "acd".
    EXPECT_EQ(Values(), "adc");
    RValue result = Real(0);
    queue_.DeleteMax(&result);
    EXPECT_EQ(Text(&result), "d");
    RValue_Release(&result);
    EXPECT_EQ(Values(), "ac");
    queue_.DeleteValue(&b);
    EXPECT_EQ(Values(), "ac");
    RValue_Release(&b);
    EXPECT_EQ(queue_.Size(), 2);
}

TEST_F(DSPriorityTest, FindAndChangePriority) {
    Add("x", 5);
    Add("y", 6);
    RValue y = Str("y");
    ASSERT_NE(queue_.FindPriority(&y), nullptr);
    EXPECT_EQ(queue_.FindPriority(&y)->val, 6.0);
    RValue low = Real(-1);
    queue_.ChangePriority(&y, &low);
    EXPECT_EQ(Text(queue_.FindMin()), "y");
    RValue z = Str("z");
    EXPECT_EQ(queue_.FindPriority(&z), nullptr);
    queue_.ChangePriority(&z, &low);
    RValue_Release(&y);
    RValue_Release(&z);
}

TEST_F(DSPriorityTest, GrowsBothArraysTogetherAndAssigns) {
    for (int i = 0; i < 17; ++i)
        Add("v", i);
    EXPECT_EQ(queue_.Capacity(), 32);
    CDS_Priority copy;
    copy.Assign(&queue_);
    EXPECT_EQ(copy.Size(), 17);
    // Equal addresses show that FindMax points into the copy's own slots; slot 16 holds priority
    // 16, the highest.
    EXPECT_EQ(copy.FindMax(), &copy.Values()[16]);
    copy.Assign(nullptr);
    EXPECT_TRUE(copy.Empty());
}

}  // namespace
