/*
 * Tests the printed form of script values and their binary records, with an in-memory buffer
 * behind the buffer interface. Text tests run the appender from an empty buffer and compare
 * strings, while record tests write a value into the buffer, or hand it bytes, and read a value
 * back. Reading and writing share one position, so a test rewinds it between the two. Several
 * tests use arrays that hold themselves or nest very deeply, where both walks must still end. Such
 * a cycle has to be broken before the array is released.
 */
#include "script/value_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "value_test_util.h"

using namespace valuetest;

namespace {

// A grow buffer with the typed writes and reads of the byte buffer class:
// every item starts at the next multiple of the alignment, little-endian.
class FakeBuffer : public IValueBuffer {
public:
    explicit FakeBuffer(size_t alignment = 1) : alignment_(alignment) {}
    FakeBuffer(std::vector<uint8_t> content, size_t alignment) : bytes(std::move(content)), alignment_(alignment) {}

    int Write(int type, RValue* value) override {
        Align();
        std::vector<uint8_t> item;
        if (type == kTypeS32) {
            Append(&item, static_cast<int32_t>(value->val));
        } else if (type == kTypeF64) {
            Append(&item, value->val);
        } else if (type == kTypeString) {
            if (value->Kind() != VALUE_STRING || value->pRefString == nullptr ||
                value->pRefString->m_pString == nullptr)
                return -1;
            const char* t = value->pRefString->m_pString;
            item.assign(t, t + std::strlen(t) + 1);
        } else {
            return -1;
        }
        // Growing by resize fills with zeros, so the gap that Align skips ends up as zero padding.
        // Bytes already there are overwritten when pos has been moved back.
        if (pos + item.size() > bytes.size()) bytes.resize(pos + item.size());
        std::memcpy(bytes.data() + pos, item.data(), item.size());
        pos += item.size();
        ++writes;
        return 0;
    }

    // The result is a real by default: an int32 is widened into val, a double is copied into it,
    // and a text replaces it with a string. When the bytes run out, val is -3 and the return is
    // -1.
    int Read(int type, RValue* out) override {
        RValue_Release(out);
        RValue_InitReal(out, 0.0);
        Align();
        if (pos >= bytes.size()) {
            out->val = -3;
            return -1;
        }
        if (type == kTypeString) {
            size_t end = pos;
            while (end < bytes.size() && bytes[end] != 0)
                ++end;
            std::string text(bytes.begin() + static_cast<long>(pos), bytes.begin() + static_cast<long>(end));
            RValue_SetString(out, text.c_str());
            // Skips the terminator. If the text ran to the end of the data without one, pos ends
            // up one past the size, which is why BytesLeft and the check above compare with >=
            // before subtracting or reading.
            pos = end + 1;
            return 0;
        }
        size_t n = type == kTypeS32 ? 4 : 8;
        if (pos + n > bytes.size()) {
            out->val = -3;
            return -1;
        }
        if (type == kTypeS32) {
            int32_t v;
            std::memcpy(&v, bytes.data() + pos, 4);
            out->val = v;
        } else {
            std::memcpy(&out->val, bytes.data() + pos, 8);
        }
        pos += n;
        return 0;
    }

    int64_t BytesLeft() override { return pos >= bytes.size() ? 0 : static_cast<int64_t>(bytes.size() - pos); }

    std::vector<uint8_t> bytes;
    size_t pos = 0;
    int writes = 0;

private:
    template <typename T>
    static void Append(std::vector<uint8_t>* item, T v) {
        // Copies the host's own byte order, so the expected byte tables presume a little-endian
        // machine.
        uint8_t raw[sizeof(T)];
        std::memcpy(raw, &v, sizeof(T));
        item->insert(item->end(), raw, raw + sizeof(T));
    }
    // The mask works just for powers of two. With an alignment of 4, pos 5 becomes (5 + 3) & ~3 =
    // 8, and pos 8 gives 11 & ~3 = 8, so an aligned position stays put.
    void Align() { pos = (pos + alignment_ - 1) & ~(alignment_ - 1); }
    size_t alignment_;
};

class ValueTextTest : public ValueTest {};

// Null pointers and a capacity of 0 make the appender allocate on demand. A start that is still
// null reads as empty text; the block is freed here, so callers owe nothing.
std::string Display(RValue* v) {
    char* start = nullptr;
    char* cursor = nullptr;
    int32_t capacity = 0;
    RValue_AppendText(&cursor, &start, &capacity, v);
    std::string text = start != nullptr ? start : "";
    MemoryManager_Free(start);
    return text;
}

// Takes over the cells: each is released once the array has stored it, so a caller must not
// release a string passed in here. The returned array belongs to the caller. With the default row
// 0, cell j lands at index j; an empty list leaves the result undefined.
RValue Row(std::initializer_list<RValue> cells, int32_t row = 0) {
    RValue a = Undefined();
    int32_t j = 0;
    for (RValue cell : cells) {
        RValue_WriteIndexed(&a, &cell, row * ARRAY_ROW_WIDTH + j++);
        RValue_Release(&cell);
    }
    return a;
}

// ---- Display text ----

TEST_F(ValueTextTest, ScalarTexts) {
    struct Case {
        RValue value;
        const char* text;
    };
    // Whole reals print without a fraction and others with two decimals. The lowest 64-bit integer
    // still prints whole, while 1e30, far outside that range, gets .00. A string without a record
    // prints as empty, an object without one as null.
    const Case cases[] = {
        {Real(3), "3"},
        {Real(3.5), "3.50"},
        {Real(-0.25), "-0.25"},
        {Real(NAN), "NaN"},
        {Real(-0.0), "0"},
        {Real(2.005), "2.00"},  // 2.005 is 2.00499999999999989... in binary
        {Real(1e30), "1000000000000000019884624838656.00"},
        {Real(-9223372036854775808.0), "-9223372036854775808"},
        {Real(1e15 + 0.5), "1000000000000000.50"},
        {Bool(true), "1"},
        {Bool(false), "0"},
        {Int32(-42), "-42"},
        {Int64(int64_t{1} << 40), "1099511627776"},
        {Undefined(), "undefined"},
        {OfKind(VALUE_STRING), ""},
        {OfKind(VALUE_OBJECT), "null"},
        {OfKind(VALUE_NULL), ""},
        {OfKind(VALUE_VEC3), ""},
        {OfKind(VALUE_ARRAY), "{  }"},
    };
    for (const Case& c : cases) {
        RValue v = c.value;
        EXPECT_EQ(Display(&v), c.text);
    }
    RValue s = Str("h\xC3\xA9llo");
    EXPECT_EQ(Display(&s), "h\xC3\xA9llo");
    RValue_Release(&s);
    RValue p;
    RValue_InitPointer(&p, reinterpret_cast<void*>(uintptr_t{0x7F12ABCDEF}));
    EXPECT_EQ(Display(&p), "0000007F12ABCDEF");  // the platform's %p: 16 upper-case digits
    RValue_InitPointer(&p, nullptr);
    EXPECT_EQ(Display(&p), "0000000000000000");
}

TEST_F(ValueTextTest, ArrayTexts) {
    // A row prints as an opening brace, its cells joined by commas, a closing brace, then a comma
    // and a space. The outer closing brace brings a space of its own, hence the two spaces before
    // it.
    RValue one = Row({Real(1), Real(2)});
    EXPECT_EQ(Display(&one), "{ { 1,2 },  }");
    RValue two = Row({Real(1), Str("x")});
    RValue extra = Real(0.5);
    RValue_WriteIndexed(&two, &extra, ARRAY_ROW_WIDTH * 2);
    EXPECT_EQ(Display(&two), "{ { 1,x }, {  }, { 0.50 },  }");
    // A nested array prints inside its element.
    RValue outer = Row({Real(7)});
    RValue_WriteIndexed(&outer, &one, 1);
    EXPECT_EQ(Display(&outer), "{ { 7,{ { 1,2 },  } },  }");
    // The same array twice in one walk prints fully only once.
    RValue_WriteIndexed(&outer, &one, 2);
    EXPECT_EQ(Display(&outer), "{ { 7,{ { 1,2 },  },{  } },  }");
    // A new walk prints it again.
    EXPECT_EQ(Display(&one), "{ { 1,2 },  }");
    for (RValue* v : {&one, &two, &outer})
        RValue_Release(v);
}

TEST_F(ValueTextTest, ArrayContainingItselfEnds) {
    RValue a = Row({Real(1)});
    // The second cell now shares the very record it is stored in. When the walk meets that record
    // again, it prints empty braces instead of descending.
    RValue_WriteIndexed(&a, &a, 1);
    ASSERT_EQ(a.pRefArray->pArray[0].pArray[1].pRefArray, a.pRefArray);
    EXPECT_EQ(Display(&a), "{ { 1,{  } },  }");
    // Break the cycle so the record can be freed.
    RValue zero = Real(0);
    RValue_WriteIndexed(&a, &zero, 1);
    RValue_Release(&a);
}

TEST_F(ValueTextTest, DeepNestingStaysBounded) {
    RValue a = Row({Real(0)});
    for (int level = 0; level < 100000; ++level) {
        RValue outer = Undefined();
        // outer takes its own hold on the inner array, so a can drop its hold. The plain
        // assignment then passes ownership up, which is why outer isn't released.
        RValue_WriteIndexed(&outer, &a, 0);
        RValue_Release(&a);
        a = outer;
    }
    std::string text = Display(&a);
    EXPECT_EQ(text.rfind("{ ", 0), 0u);
    // The opening braces and spaces alone take four characters a level, 400000 in all, so a
    // shorter text proves that the walk stopped early.
    EXPECT_LT(text.size(), 100000u);
    RValue_Release(&a);  // releasing a deep chain must not exhaust the stack either
}

TEST_F(ValueTextTest, ObjectsPrintThroughToStringOncePerWalk) {
    static int calls = 0;
    calls = 0;
    auto previous = ValueText_SetToStringHook([](QVObjectBase*, RValue* result) {
        ++calls;
        RValue_SetString(result, "obj");
        return true;
    });
    RValue o = OfKind(VALUE_OBJECT);
    // The address is made up, which works because the hook ignores its object argument. It has to
    // be non-null, since an object without a record prints as null in ScalarTexts.
    o.pObj = reinterpret_cast<QVObjectBase*>(uintptr_t{0x1000});
    EXPECT_EQ(Display(&o), "obj");
    RValue a = Row({o, o});
    EXPECT_EQ(Display(&a), "{ { obj, },  }");
    // One call came from printing o alone and one from the array, where the second o was skipped
    // and left an empty cell.
    EXPECT_EQ(calls, 2);
    ValueText_SetToStringHook(previous);
    EXPECT_EQ(Display(&o), "");
    RValue_Release(&a);
}

TEST_F(ValueTextTest, TextAppendGrowth) {
    char* start = nullptr;
    char* cursor = nullptr;
    int32_t capacity = 0;
    Text_Append(&cursor, &start, &capacity, "abc");
    EXPECT_EQ(capacity, 5);  // needed 4, plus one
    // Now 8 characters and the terminator need 9 bytes, more than the 5 available, so the capacity
    // becomes the larger of 2 * 5 and 9 + 1, here both 10.
    Text_Append(&cursor, &start, &capacity, "defgh");
    EXPECT_EQ(capacity, 10);  // twice the capacity, which covers needed + 1
    // The text is then 9 characters plus the terminator, which fills the 10 bytes exactly without
    // growing.
    Text_Append(&cursor, &start, &capacity, "i");
    EXPECT_EQ(capacity, 10);
    Text_Append(&cursor, &start, &capacity, std::string(40, 'z').c_str());
    EXPECT_EQ(capacity, 51);  // needed 50 + 1 is above twice 10
    EXPECT_EQ(std::string(start), "abcdefghi" + std::string(40, 'z'));
    EXPECT_EQ(cursor, start + 49);
    MemoryManager_Free(start);
}

// ---- Buffer records ----

const std::vector<uint8_t> kReal1 = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F};
const std::vector<uint8_t> kStringHi = {0x01, 0x00, 0x00, 0x00, 0x68, 0x69, 0x00};
// [[1, "x"], []]
const std::vector<uint8_t> kNested = {0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F,
                                      0x01, 0x00, 0x00, 0x00, 0x78, 0x00, 0x00, 0x00, 0x00, 0x00};
// The same in a buffer aligned to 8.
const std::vector<uint8_t> kNestedAligned8 = {0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                                              0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                              0x00, 0x00, 0xF0, 0x3F, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                              0x78, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

TEST_F(ValueTextTest, WriteIsByteExact) {
    struct Case {
        RValue value;
        size_t alignment;
        const std::vector<uint8_t>* bytes;
    };
    RValue nested = Row({Real(1), Str("x")});
    {
        // Give the array an empty second row.
        RValueArray* r = nested.pRefArray;
        r->pArray = static_cast<RValueArrayRow*>(
            MemoryManager_Realloc(r->pArray, 2 * sizeof(RValueArrayRow), __FILE__, __LINE__));
        r->length = 2;
    }
    RValue hi = Str("hi");
    const Case cases[] = {
        {Real(1.0), 1, &kReal1},
        {hi, 1, &kStringHi},
        {nested, 1, &kNested},
        {nested, 8, &kNestedAligned8},
    };
    for (const Case& c : cases) {
        FakeBuffer buffer(c.alignment);
        // A plain copy shares the string or array record, so it isn't released here; the originals
        // are released once after both loops.
        RValue v = c.value;
        EXPECT_TRUE(RValue_WriteToBuffer(&v, &buffer));
        EXPECT_EQ(buffer.bytes, *c.bytes);
    }
    // Values without a record, other kinds, marked reals.
    struct Tail {
        RValue value;
        std::vector<uint8_t> bytes;
    };
    RValue marked = Real(5);
    // The added mark makes the kind word differ from a plain real, so the writer emits that word
    // and leaves out the 5.
    marked.kind |= KIND_MARK_DS_LIST;
    // Int32(9) stores just its kind word and loses the 9. A string without a record is written as
    // an empty text, and an array without one as a row count of 0.
    const Tail tails[] = {
        {OfKind(VALUE_STRING), {0x01, 0, 0, 0, 0x00}},
        {OfKind(VALUE_ARRAY), {0x02, 0, 0, 0, 0, 0, 0, 0}},
        {Undefined(), {0x05, 0, 0, 0}},
        {Int32(9), {0x07, 0, 0, 0}},
        {marked, {0x00, 0, 0, 0x40}},
    };
    for (const Tail& t : tails) {
        FakeBuffer buffer;
        RValue v = t.value;
        EXPECT_TRUE(RValue_WriteToBuffer(&v, &buffer));
        EXPECT_EQ(buffer.bytes, t.bytes);
    }
    RValue_Release(&nested);
    RValue_Release(&hi);
}

TEST_F(ValueTextTest, ReadHandWrittenRecords) {
    {
        FakeBuffer buffer(kReal1, 1);
        RValue v = Str("old");
        ASSERT_TRUE(RValue_ReadFromBuffer(&v, &buffer));
        EXPECT_EQ(v.kind, VALUE_REAL);
        EXPECT_EQ(v.val, 1.0);
    }
    {
        FakeBuffer buffer(kStringHi, 1);
        RValue v = Undefined();
        ASSERT_TRUE(RValue_ReadFromBuffer(&v, &buffer));
        ASSERT_EQ(v.kind, VALUE_STRING);
        EXPECT_STREQ(v.pRefString->m_pString, "hi");
        EXPECT_EQ(v.pRefString->m_size, 2);
        RValue_Release(&v);
    }
    for (const auto* bytes : {&kNested, &kNestedAligned8}) {
        // The reader has to skip the same padding the writer left, so the buffer's alignment must
        // match the one the bytes were laid out for.
        FakeBuffer buffer(*bytes, bytes == &kNested ? 1 : 8);
        RValue v = Real(3);
        ASSERT_TRUE(RValue_ReadFromBuffer(&v, &buffer));
        ASSERT_EQ(v.kind, VALUE_ARRAY);
        RValueArray* r = v.pRefArray;
        EXPECT_TRUE(RValueArray_IsOwner(&v));
        ASSERT_EQ(r->length, 2);
        ASSERT_EQ(r->pArray[0].length, 2);
        EXPECT_EQ(r->pArray[0].pArray[0].kind, VALUE_REAL);
        EXPECT_EQ(r->pArray[0].pArray[0].val, 1.0);
        ASSERT_EQ(r->pArray[0].pArray[1].kind, VALUE_STRING);
        EXPECT_STREQ(r->pArray[0].pArray[1].pRefString->m_pString, "x");
        EXPECT_EQ(r->pArray[1].length, 0);
        EXPECT_EQ(r->pArray[1].pArray, nullptr);
        EXPECT_EQ(buffer.pos, bytes->size());
        RValue_Release(&v);
    }
}

// A record is its kind word alone for every kind but real, string and array.
// Such a record cannot carry the object an object, accessor or iterator
// would point at; whatever marks the word's high byte holds, it reads back
// undefined. A plain object record is the null object.
TEST_F(ValueTextTest, KindWordsWithoutAPayloadReadBack) {
    struct Case {
        uint32_t word;
        uint32_t kind;
    };
    const Case cases[] = {
        {0x0100000Bu, VALUE_UNDEFINED}, {0x0000000Bu, VALUE_UNDEFINED}, {0x8000000Bu, VALUE_UNDEFINED},
        {0x0000000Eu, VALUE_UNDEFINED}, {0x4000000Eu, VALUE_UNDEFINED}, {0xFF00000Eu, VALUE_UNDEFINED},
        {0x80000006u, VALUE_UNDEFINED}, {0x01000006u, VALUE_UNDEFINED}, {0x00000006u, VALUE_OBJECT},
        {0x0000000Cu, VALUE_NULL},      {0x0000000Au, VALUE_INT64},     {0x00000005u, VALUE_UNDEFINED},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = {static_cast<uint8_t>(c.word), static_cast<uint8_t>(c.word >> 8),
                                            static_cast<uint8_t>(c.word >> 16), static_cast<uint8_t>(c.word >> 24)};
        FakeBuffer buffer(bytes, 1);
        RValue v = Str("old");
        ASSERT_TRUE(RValue_ReadFromBuffer(&v, &buffer)) << std::hex << c.word;
        EXPECT_EQ(v.kind, c.kind) << std::hex << c.word;
        EXPECT_EQ(v.v64, 0) << std::hex << c.word;
        EXPECT_EQ(buffer.pos, 4u);
    }
}

TEST_F(ValueTextTest, RoundTrip) {
    RValue inner = Row({Real(3), Str(""), Undefined()});
    RValue a = Row({Real(-2.5), Str("text")});
    // Column 4 of row 1 leaves cells 0 to 3 of that row unwritten, so the record has to carry gaps
    // as well as a nested array.
    RValue_WriteIndexed(&a, &inner, ARRAY_ROW_WIDTH + 4);
    FakeBuffer buffer(4);
    ASSERT_TRUE(RValue_WriteToBuffer(&a, &buffer));
    buffer.pos = 0;
    RValue back = Undefined();
    ASSERT_TRUE(RValue_ReadFromBuffer(&back, &buffer));
    EXPECT_EQ(Display(&back), Display(&a));
    RValue_Release(&inner);
    RValue_Release(&a);
    RValue_Release(&back);
}

TEST_F(ValueTextTest, TruncatedRecordsAreRefused) {
    // Cuts each record at its shorter lengths, bar the one skipped below. A read that fails
    // halfway must drop the old value and whatever it has built, leaving undefined and no stray
    // blocks.
    for (const auto* bytes : {&kReal1, &kStringHi, &kNested}) {
        for (size_t n = 0; n < bytes->size(); ++n) {
            std::vector<uint8_t> cut(bytes->begin(), bytes->begin() + static_cast<long>(n));
            if (bytes == &kStringHi && n == bytes->size() - 1) continue;  // a text may end at the data's end
            FakeBuffer buffer(cut, 1);
            RValue v = Str("old");
            EXPECT_FALSE(RValue_ReadFromBuffer(&v, &buffer)) << n;
            EXPECT_EQ(v.kind, VALUE_UNDEFINED);
        }
    }
}

TEST_F(ValueTextTest, HostileRecordsAreRefused) {
    auto le = [](std::initializer_list<int32_t> words) {
        std::vector<uint8_t> b;
        for (int32_t w : words) {
            for (int k = 0; k < 4; ++k)
                b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(w) >> (8 * k)));
        }
        return b;
    };
    // An array record is the kind word 2, a row count, then for each row its length and cells; 5
    // is an undefined cell. In the last case row 0 has one cell, and row 1 claims 65536 cells with
    // no bytes left.
    const std::vector<uint8_t> cases[] = {
        le({2, 0x7FFFFFFF}),           // row count far beyond the bytes
        le({2, -1}),                   // negative row count
        le({2, 1, 0x40000000, 5, 5}),  // row length far beyond the bytes
        le({2, 1, -5}),                // negative row length
        le({2, 2, 1, 5, 0x10000}),     // second row length too long
    };
    for (const auto& bytes : cases) {
        FakeBuffer buffer(bytes, 1);
        RValue v = Undefined();
        EXPECT_FALSE(RValue_ReadFromBuffer(&v, &buffer));
        EXPECT_EQ(v.kind, VALUE_UNDEFINED);
    }
    // Nesting deeper than the cap.
    std::vector<int32_t> words;
    // The level runs from 0 to the cap + 1, which makes cap + 2 nested arrays of one row and one
    // cell, with an undefined value innermost.
    for (int level = 0; level <= kValueRecordMaxDepth + 1; ++level) {
        words.insert(words.end(), {2, 1, 1});
    }
    words.push_back(5);
    std::vector<uint8_t> deep;
    for (int32_t w : words) {
        auto b = le({w});
        deep.insert(deep.end(), b.begin(), b.end());
    }
    FakeBuffer buffer(deep, 1);
    RValue v = Undefined();
    EXPECT_FALSE(RValue_ReadFromBuffer(&v, &buffer));
    // Kinds whose payload must be a live object never come back as such.
    for (int32_t kind : {11, 14}) {
        FakeBuffer b(le({kind}), 1);
        RValue w = Real(1);
        EXPECT_TRUE(RValue_ReadFromBuffer(&w, &b));
        EXPECT_EQ(w.kind, VALUE_UNDEFINED);
    }
    FakeBuffer other(le({0x01000001}), 1);  // a marked string word reads nothing more
    RValue w = Undefined();
    EXPECT_TRUE(RValue_ReadFromBuffer(&w, &other));
    EXPECT_EQ(w.kind, 0x01000001u);
    EXPECT_EQ(w.pRefString, nullptr);
    EXPECT_EQ(Display(&w), "");
}

TEST_F(ValueTextTest, SelfContainingArrayWritesAFiniteRecord) {
    RValue a = Row({Real(1)});
    // The cell that refers back to its own array must be cut off while writing, or the record
    // would never end. What remains still has to be a complete record that the reader accepts.
    RValue_WriteIndexed(&a, &a, 1);
    FakeBuffer buffer;
    EXPECT_TRUE(RValue_WriteToBuffer(&a, &buffer));
    buffer.pos = 0;
    RValue back = Undefined();
    EXPECT_TRUE(RValue_ReadFromBuffer(&back, &buffer));
    RValue_Release(&back);
    RValue zero = Real(0);
    RValue_WriteIndexed(&a, &zero, 1);
    RValue_Release(&a);
}

}  // namespace

namespace {

TEST_F(ValueTextTest, DeepArraysWriteARecordThatReadsBack) {
    RValue a = Row({Real(1), Real(2)});
    // Wraps the array to twice the cap. The writer has to cut the depth rather than fail, because
    // the reader refuses records nested too deeply, as HostileRecordsAreRefused shows.
    for (int level = 0; level < 2 * kValueRecordMaxDepth; ++level) {
        RValue outer = Undefined();
        RValue_WriteIndexed(&outer, &a, 0);
        RValue_Release(&a);
        a = outer;
    }
    FakeBuffer buffer;
    ASSERT_TRUE(RValue_WriteToBuffer(&a, &buffer));
    buffer.pos = 0;
    RValue back = Undefined();
    ASSERT_TRUE(RValue_ReadFromBuffer(&back, &buffer));
    // The levels up to the cap survive.
    RValue* v = &back;
    int depth = 0;
    // Follows the first cell downward, counting arrays whose first row isn't empty, so the count
    // equals the cap just when the cut falls exactly there.
    while (v->Kind() == VALUE_ARRAY && v->pRefArray->pArray[0].length > 0) {
        v = &v->pRefArray->pArray[0].pArray[0];
        ++depth;
    }
    EXPECT_EQ(depth, kValueRecordMaxDepth);
    RValue_Release(&a);
    RValue_Release(&back);
}

}  // namespace
