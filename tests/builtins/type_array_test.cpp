// Type tests and the array builtins on the value model's arrays.
#include "builtins_test_util.h"

namespace {

using btest::Value;

class TypeArrayTest : public btest::BuiltinsTest {
protected:
    // Element [i][j] as a real, or a marker when it is missing.
    static double At(const Value& array, int32_t i, int32_t j) {
        // Only the upper bounds are tested, so callers pass indices of 0 or more. A missing
        // element gives -999 and one that is not a real gives -998; neither value is stored by
        // these tests, so a wrong kind cannot pass for a right number.
        const RValueArray* record = array.v.pRefArray;
        if (record == nullptr || i >= record->length || j >= record->pArray[i].length) return -999;
        const RValue& element = record->pArray[i].pArray[j];
        return element.Kind() == VALUE_REAL ? element.val : -998;
    }
};

TEST_F(TypeArrayTest, EachTestAnswersOnlyForItsKind) {
    // The names here and the kinds below are matched by position, so an entry added to one list
    // needs its partner at the same place in the other.
    const char* tests[] = {"is_bool",  "is_real", "is_string", "is_array", "is_undefined", "is_int32",
                           "is_int64", "is_ptr",  "is_vec3",   "is_vec4",  "is_matrix"};
    const uint32_t kinds[] = {VALUE_BOOL,  VALUE_REAL, VALUE_STRING, VALUE_ARRAY, VALUE_UNDEFINED, VALUE_INT32,
                              VALUE_INT64, VALUE_PTR,  VALUE_VEC3,   VALUE_VEC4,  VALUE_MATRIX};
    std::vector<Value> samples;
    samples.push_back(Value::Bool(true));
    samples.emplace_back(1.5);
    samples.emplace_back("s");
    samples.push_back(Value::Array({{1}}));
    samples.emplace_back();
    samples.push_back(Value::Int32(1));
    samples.push_back(Value::Int64(1));
    samples.push_back(Value::Pointer(nullptr));
    samples.push_back(Value::OfKind(VALUE_VEC3));
    samples.push_back(Value::OfKind(VALUE_VEC4));
    samples.push_back(Value::OfKind(VALUE_MATRIX));
    // Every test is tried on every sample, 11 by 11, so a test that also accepts a neighbouring
    // kind is caught.
    for (size_t t = 0; t < std::size(tests); ++t) {
        for (size_t s = 0; s < samples.size(); ++s) {
            double expected = samples[s].Kind() == kinds[t] ? 1 : 0;
            EXPECT_EQ(Real(tests[t], {samples[s]}), expected) << tests[t] << " of kind " << samples[s].Kind();
        }
    }
    EXPECT_TRUE(host.reports.empty());
}

TEST_F(TypeArrayTest, MarkedRealIsNotAPlainReal) {
    Value marked = 3.0;
    marked.v.kind |= KIND_MARK_DS_LIST;
    EXPECT_EQ(Real("is_real", {marked}), 0);
    // The mark is removed before the Value goes out of scope, so its cleanup sees a plain real
    // again.
    marked.v.kind = VALUE_REAL;
}

TEST_F(TypeArrayTest, Lengths) {
    Value a = Value::Array({{1, 2, 3}, {4}});
    EXPECT_EQ(Real("array_length_1d", {a}), 3);
    EXPECT_EQ(Real("array_length_2d", {a, 1}), 1);
    EXPECT_EQ(Real("array_length_2d", {a, -1}), 0);
    EXPECT_EQ(Real("array_length_2d", {a, 2}), 0);
    EXPECT_EQ(Real("array_height_2d", {a}), 2);
    // The second argument is one more than the registered count, and the answer is 0 instead of
    // the height 2.
    EXPECT_EQ(Real("array_height_2d", {a, 0}), 0);
    EXPECT_EQ(Real("array_length_1d", {5}), 0);
    EXPECT_EQ(Real("array_length_2d", {"x", 0}), 0);
    EXPECT_EQ(Real("array_height_2d", {5}), 0);
    Value empty = Value::Array({});
    EXPECT_EQ(Real("array_length_1d", {empty}), 0);
}

TEST_F(TypeArrayTest, GetReadsPackedIndices) {
    Value a = Value::Array({{10, 11}, {20, 21}});
    EXPECT_EQ(Real("array_get", {a, 1}), 11);
    // A packed index is row * 32000 + column, so 32001 means row 1, column 1. An index of 5 is
    // therefore column 5 of row 0, which is missing and reads as 0.
    EXPECT_EQ(Real("array_get", {a, 32001}), 21);
    EXPECT_EQ(Real("array_get", {a, 5}), 0);
    EXPECT_EQ(Real("array_get", {a, -1}), 0);
    EXPECT_EQ(Real("array_get_2D", {a, 1, 0}), 20);
    // Reading from something that is not an array gives undefined, unlike a missing element, which
    // gives 0.
    EXPECT_EQ(Call("array_get", {5, 0}).Kind(), VALUE_UNDEFINED);
    // Registered with two arguments, it acts only with three.
    EXPECT_EQ(Call("array_get_2D", {a, 1}).Kind(), VALUE_UNDEFINED);
}

TEST_F(TypeArrayTest, SetWritesIntoTheSharedRecord) {
    Value a = Value::Array({{1, 2, 3}});
    Value b = a;  // the same record
    Call("array_set", {a, 0, 5});
    EXPECT_EQ(At(b, 0, 0), 5);
    // Storing at column 10 lengthens the row to 11; the gap from 3 to 9 reads as 0.
    Call("array_set", {a, 10, 1});
    EXPECT_EQ(b.v.pRefArray->pArray[0].length, 11);
    for (int j = 3; j < 10; ++j)
        EXPECT_EQ(Real("array_get", {b, j}), 0) << j;
    // Row 2 does not exist yet, so the store grows the record to three rows.
    Call("array_set_2D", {a, 2, 1, 7});
    EXPECT_EQ(b.v.pRefArray->length, 3);
    EXPECT_EQ(At(b, 2, 1), 7);
    // A negative packed index stores nothing.
    Call("array_set", {a, -5, 9});
    EXPECT_EQ(b.v.pRefArray->length, 3);
}

TEST_F(TypeArrayTest, PreAndPostForms) {
    Value a = Value::Array({{0, 0, 4}});
    // The post form returns the value that was there before the store, and the pre form returns
    // the one just stored.
    EXPECT_EQ(Real("array_set_post", {a, 2, 7}), 4);
    EXPECT_EQ(At(a, 0, 2), 7);
    EXPECT_EQ(Real("array_set_pre", {a, 2, 8}), 8);
    EXPECT_EQ(At(a, 0, 2), 8);
    EXPECT_EQ(Real("array_set_2D_post", {a, 0, 2, 9}), 8);
    EXPECT_EQ(Real("array_set_2D_pre", {a, 1, 0, 6}), 6);
    EXPECT_EQ(At(a, 1, 0), 6);
    // Reading past the end before the store answers 0.
    EXPECT_EQ(Real("array_set_post", {a, 40, 1}), 0);
    EXPECT_EQ(At(a, 0, 40), 1);
}

TEST_F(TypeArrayTest, StoresNeedAnArrayAndTheExactCount) {
    Value a = Value::Array({{1}});
    EXPECT_EQ(Call("array_set", {5, 0, 1}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Call("array_set_pre", {"x", 0, 1}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Call("array_set_post", {Value(), 0, 1}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Call("array_set_2D", {a, 0, 0}).Kind(), VALUE_UNDEFINED);  // three arguments: nothing
    // The element still holds 1, which shows that the calls with a wrong count stored nothing,
    // beyond returning undefined.
    EXPECT_EQ(At(a, 0, 0), 1);
    EXPECT_EQ(Call("array_set", {a, 0, 1, 2}).Kind(), VALUE_UNDEFINED);  // four arguments: nothing
    EXPECT_EQ(Call("array_set_2D_pre", {a, 0, 0, 3, 4}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(At(a, 0, 0), 1);
}

TEST_F(TypeArrayTest, StoredStringsAreShared) {
    Value a = Value::Array({{1}});
    Value text = "kept";
    Call("array_set", {a, 0, text});
    // One reference is held by the local value and one by the array element: the store shares the
    // string record and does not copy the text.
    EXPECT_EQ(text.v.pRefString->m_refCount, 2);
    EXPECT_EQ(Text("array_get", {a, 0}), "kept");
}

TEST_F(TypeArrayTest, HugeTwoDimensionalIndicesWrapInsteadOfOverflowing) {
    Value a = Value::Array({{1}});
    // 70000 * 32000 wraps in 32 bits to a negative packed index: nothing is stored.
    Call("array_set_2D", {a, 70000, 0, 5});
    // 70000 * 32000 is 2240000000, which wraps to -2054967296. A negative packed index is ignored,
    // so the array keeps its single row.
    EXPECT_EQ(a.v.pRefArray->length, 1);
    EXPECT_EQ(Real("array_get_2D", {a, 70000, 0}), 0);
}

}  // namespace
