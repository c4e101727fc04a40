/*
 * Exercises the helpers that copy, measure and release script strings, and the call that turns a
 * value into a new object. Plain copies are given back with VM_FreeMemory, while string records
 * live by their reference count. The object case depends on a global source for the number of
 * instance variables, which it replaces and then puts back.
 */
#include "script/vm_support.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/memory_manager.h"
#include "script/object_base.h"
#include "value_test_util.h"

using namespace valuetest;

namespace {

class VMSupportTest : public ValueTest {};

TEST_F(VMSupportTest, StringDuplicate) {
    EXPECT_EQ(String_Duplicate(nullptr), nullptr);
    char* empty = String_Duplicate("");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], '\0');
    EXPECT_TRUE(MemoryManager_IsAllocated(empty));
    VM_FreeMemory(empty);

    int length = -1;
    // The length counts bytes, not characters: the accented letter takes two, so five letters give
    // 6.
    char* copy = String_DuplicateWithLength("h\xC3\xA9llo", &length);
    EXPECT_EQ(length, 6);
    EXPECT_STREQ(copy, "h\xC3\xA9llo");
    VM_FreeMemory(copy);
    // Null input also overwrites the length, which still holds 6 from the call above.
    EXPECT_EQ(String_DuplicateWithLength(nullptr, &length), nullptr);
    EXPECT_EQ(length, 0);
}

TEST_F(VMSupportTest, BoundedLength) {
    // Without a terminator in the array, only the limit can stop the scan.
    const char noNul[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(String_BoundedLength(noNul, 4), 4);
    EXPECT_EQ(String_BoundedLength("ab\0cd", 5), 2);
    EXPECT_EQ(String_BoundedLength("abc", 2), 2);
    EXPECT_EQ(String_BoundedLength("", 8), 0);
    EXPECT_EQ(String_BoundedLength(noNul, 0), 0);
}

TEST_F(VMSupportTest, GetString) {
    RValue s = Str("text"), n = OfKind(VALUE_STRING), r = Real(1);
    EXPECT_STREQ(RValue_GetString(&s), "text");
    EXPECT_EQ(RValue_GetString(&n), nullptr);
    EXPECT_EQ(RValue_GetString(&r), nullptr);
    RValue_Release(&s);
}

TEST_F(VMSupportTest, StringRecordDropAndSizedInit) {
    RValueString* record = RValueString_New("abc");
    // The count goes from 1 to 2, so the first drop leaves a readable record and the second takes
    // the last reference. Both return null, so the result does not tell whether the record is
    // still alive.
    ++record->m_refCount;
    EXPECT_EQ(RValueString_Drop(record), nullptr);
    EXPECT_EQ(record->m_refCount, 1);  // still alive
    EXPECT_STREQ(record->m_pString, "abc");
    EXPECT_EQ(RValueString_Drop(record), nullptr);
    EXPECT_EQ(RValueString_Drop(nullptr), nullptr);

    RValue v = OfKind(VALUE_STRING);
    v.pRefString = RValueString_New(nullptr)->InitSized(3);
    EXPECT_EQ(v.pRefString->m_size, 3);
    EXPECT_EQ(v.pRefString->m_refCount, 1);
    // Copies three characters and the terminator, so a sized record needs room for one byte more
    // than its m_size.
    std::memcpy(v.pRefString->m_pString, "xyz", 4);
    RValue_Release(&v);
}

// The collector's table keeps its blocks for the run, so no block count here.
TEST(VMSupportObjectTest, NewObjectHasOneUnsetSlotPerInstanceVariable) {
    auto previous = RValue_SetInstanceVariableCountSource([] { return 3; });
    RValue v = Str("old");
    // The flag is set beforehand to show that the new object replaces kind and pointer but keeps
    // the flags.
    v.flags = RVFLAG_WRITABLE;
    QVObjectBase* object = RValue_NewObject(&v);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(v.kind, VALUE_OBJECT);
    EXPECT_EQ(v.pObj, object);
    EXPECT_EQ(v.flags, RVFLAG_WRITABLE);
    ASSERT_EQ(object->m_slotCount, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(object->m_slots[i].kind, VALUE_UNSET);
    RValue_SetInstanceVariableCountSource(previous);
    QVObjectBase_Free(object);
    QVObjectBase_FreePool();
}

}  // namespace
