// The ds_map builtins. Iteration orders were computed with Python: a key's
// bucket is (zlib.crc32(key) ^ 0xFFFFFFFF) & (buckets - 1), over the key's
// text, and buckets are visited in ascending order.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ds_builtin_test_util.h"

namespace {

using dstest::R;
using dstest::S;

// Checks the map builtins by calling them by name through the shared fixture and comparing the
// answers as display text, in which strings keep their quotes. MapWith fills a map with keys in a
// given order, and Forward and Backward walk it from either end, so tests of order compare one
// line of keys. Ids count up from 0 within a test, and maps and lists number separately; several
// tests rely on that when they write an id as a plain number. Tests read Reports at the end, or
// after a call that must fail, to show which calls stay silent.
class DSMapBuiltinTest : public dstest::BuiltinTest {
protected:
    // Keys from find_first along find_next.
    std::string Forward(int m) {
        // Both walks end on undefined, the answer past the last key. The guard stops them after
        // 100 keys, so a neighbour lookup that went in circles would fail the comparison instead
        // of hanging the test.
        std::string keys;
        RValue key = Call("ds_map_find_first", {R(m)});
        for (int guard = 0; key.Kind() != VALUE_UNDEFINED && guard < 100; ++guard) {
            keys += (keys.empty() ? "" : " ") + dstest::Show(key);
            RValue next = Call("ds_map_find_next", {R(m), key});
            key = next;
        }
        return keys;
    }
    // Keys from find_last along find_previous.
    std::string Backward(int m) {
        std::string keys;
        RValue key = Call("ds_map_find_last", {R(m)});
        for (int guard = 0; key.Kind() != VALUE_UNDEFINED && guard < 100; ++guard) {
            keys += (keys.empty() ? "" : " ") + dstest::Show(key);
            RValue previous = Call("ds_map_find_previous", {R(m), key});
            key = previous;
        }
        return keys;
    }
    // The values are 1, 2, 3 in the order of the keys, so the insertion order can still be told
    // from the values. Without a bucket count the map is created with no argument at all, which
    // gives the builtin's own default.
    int MapWith(std::initializer_list<const char*> keys, std::optional<double> buckets = std::nullopt) {
        const int m = buckets ? Number("ds_map_create", {R(*buckets)}) : Number("ds_map_create", {});
        double value = 1;
        for (const char* key : keys)
            Do("ds_map_add", {R(m), S(key), R(value++)});
        return m;
    }
};

TEST_F(DSMapBuiltinTest, AddKeepsAnExistingKeyReplaceAddsANewOne) {
    const int m = Number("ds_map_create", {});
    EXPECT_EQ(Text("ds_map_add", {R(m), S("k"), S("first")}), "1");
    // A refused add answers 0 and leaves the first value in place, as the lookup that follows
    // shows.
    EXPECT_EQ(Text("ds_map_add", {R(m), S("k"), S("second")}), "0");
    EXPECT_EQ(Text("ds_map_find_value", {R(m), S("k")}), "\"first\"");
    // The answer tells whether the key was there before, not whether the value was stored: 0 here
    // although the entry is added, 1 on the second replace.
    EXPECT_EQ(Text("ds_map_replace", {R(m), S("new"), R(5)}), "0");
    EXPECT_EQ(Text("ds_map_find_value", {R(m), S("new")}), "5");
    EXPECT_EQ(Text("ds_map_replace", {R(m), S("new"), R(6)}), "1");
    EXPECT_EQ(Text("ds_map_find_value", {R(m), S("new")}), "6");
    Do("ds_map_set", {R(m), S("k"), S("third")});
    Do("ds_map_set", {R(m), S("s"), R(1)});
    EXPECT_EQ(Text("ds_map_find_value", {R(m), S("k")}), "\"third\"");
    // The three keys are k, new and s; setting k again changed its value without adding an entry.
    EXPECT_EQ(Text("ds_map_size", {R(m)}), "3");
    Do("ds_map_delete", {R(m), S("k")});
    // Deleting a key that is not there is no error; the empty report list at the end depends on
    // it.
    Do("ds_map_delete", {R(m), S("absent")});
    EXPECT_EQ(Text("ds_map_exists", {R(m), S("k")}), "0");
    EXPECT_EQ(Text("ds_map_exists", {R(m), S("s")}), "1");
    EXPECT_EQ(Text("ds_map_find_value", {R(m), S("k")}), "undefined");
    EXPECT_EQ(Text("ds_map_empty", {R(m)}), "0");
    Do("ds_map_clear", {R(m)});
    EXPECT_EQ(Text("ds_map_empty", {R(m)}), "1");
    EXPECT_TRUE(Reports().empty());
}

// The two keys print the same digit, so the lookup has to compare the kind of the key as well as
// its content.
TEST_F(DSMapBuiltinTest, TheRealKeyOneAndTheStringKeyOneDiffer) {
    const int m = Number("ds_map_create", {});
    Do("ds_map_add", {R(m), R(1), S("real")});
    Do("ds_map_add", {R(m), S("1"), S("string")});
    EXPECT_EQ(Text("ds_map_find_value", {R(m), R(1)}), "\"real\"");
    EXPECT_EQ(Text("ds_map_find_value", {R(m), S("1")}), "\"string\"");
    EXPECT_EQ(Text("ds_map_size", {R(m)}), "2");
}

// Where the result is 0/1 it becomes 0 before the id is looked at; other
// builtins leave it as prepared.
TEST_F(DSMapBuiltinTest, ResultOfInvalidIds) {
    // The result is prepared as 1234, so 1234 in the table means the builtin did not touch it. No
    // map is created here, which makes id 7 invalid. ds_map_set_pre is the odd one: it answers
    // with the value it was given even though nothing can be stored.
    const struct {
        const char* name;
        int args;
        const char* result;
    } cases[] = {
        {"ds_map_add", 3, "0"},           {"ds_map_add_list", 3, "0"},      {"ds_map_add_map", 3, "0"},
        {"ds_map_replace", 3, "0"},       {"ds_map_replace_list", 3, "0"},  {"ds_map_replace_map", 3, "0"},
        {"ds_map_set", 3, "1234"},        {"ds_map_set_post", 3, "1234"},   {"ds_map_size", 1, "1234"},
        {"ds_map_exists", 2, "1234"},     {"ds_map_find_value", 2, "1234"}, {"ds_map_find_next", 2, "1234"},
        {"ds_map_find_first", 1, "1234"}, {"ds_map_write", 1, "1234"},      {"ds_map_read", 2, "1234"},
        {"ds_map_clear", 1, "1234"},      {"ds_map_copy", 2, "1234"},       {"ds_map_delete", 2, "1234"},
        {"ds_map_set_pre", 3, "\"v\""},
    };
    // The argument count has to match the builtin, hence the three calls. One report is expected
    // per case, which also relies on Reports forgetting what it has already handed out.
    for (const auto& c : cases) {
        RValue result;
        if (c.args == 3) {
            result = CallPrepared(c.name, R(1234), {R(7), S("k"), S("v")});
        } else if (c.args == 2) {
            result = CallPrepared(c.name, R(1234), {R(7), S("k")});
        } else {
            result = CallPrepared(c.name, R(1234), {R(7)});
        }
        EXPECT_EQ(dstest::Show(result), c.result) << c.name;
        RValue_Release(&result);
        EXPECT_EQ(Reports(), std::vector<std::string>{kNoSuch}) << c.name;
    }
}

TEST_F(DSMapBuiltinTest, SetPostGivesThePreviousValueOfAnExistingKeyOnly) {
    const int m = Number("ds_map_create", {});
    // The key is new, so there is no previous value and the prepared 1234 stays.
    EXPECT_EQ(dstest::Show(CallPrepared("ds_map_set_post", R(1234), {R(m), S("k"), S("a")})), "1234");
    RValue previous = CallPrepared("ds_map_set_post", R(1234), {R(m), S("k"), S("b")});
    EXPECT_EQ(dstest::Show(previous), "\"a\"");
    RValue_Release(&previous);
    // The pre form answers with the value being stored, c, where the post form above answered with
    // the one it replaced.
    EXPECT_EQ(Text("ds_map_set_pre", {R(m), S("k"), S("c")}), "\"c\"");
    EXPECT_EQ(Text("ds_map_find_value", {R(m), S("k")}), "\"c\"");
}

TEST_F(DSMapBuiltinTest, AddListMarksTheValueAndTheMapOwnsTheList) {
    const int m = Number("ds_map_create", {});
    const int l = Number("ds_list_create", {});
    // This list takes id 1 between the two that are used. No map refers to it, so it must still
    // exist after the map is destroyed.
    Number("ds_list_create", {});
    const int l2 = Number("ds_list_create", {});
    // In ds_exists the second argument 2 asks for a list and 1 for a map. The refused second add
    // must leave list 2 as the value; the replace then puts list 0 there, and that is the list
    // destroyed with the map.
    EXPECT_EQ(Text("ds_map_add_list", {R(m), S("l"), R(l2)}), "1");
    EXPECT_EQ(Text("ds_map_add_list", {R(m), S("l"), R(l)}), "0");
    EXPECT_EQ(Text("ds_map_find_value", {R(m), S("l")}), "2");
    EXPECT_EQ(Text("ds_map_replace_list", {R(m), S("l"), R(l)}), "1");
    Do("ds_map_destroy", {R(m)});
    EXPECT_EQ(Text("ds_exists", {R(l), R(2)}), "0");
    EXPECT_EQ(Text("ds_exists", {R(1), R(2)}), "1");
    EXPECT_TRUE(Reports().empty());
}

TEST_F(DSMapBuiltinTest, AddMapRefusesValuesThatAreNoPlainMapId) {
    const int m = Number("ds_map_create", {});
    const int l = Number("ds_list_create", {});
    Do("ds_list_add", {R(l), R(m)});
    // Map 0 exists, so a bare 0 would be accepted. What this call answers is refused all the same,
    // as is the string "0" below: the kind of the value counts and not just its number.
    RValue marked = Call("ds_list_mark_as_map", {R(l), R(0)});
    const struct {
        RValue value;
        const char* message;
        const char* name;
    } cases[] = {
        {S("0"), "Invalid map index for value", "ds_map_add_map"},
        {R(5), "Invalid map index for value", "ds_map_add_map"},
        {R(-1), "Invalid map index for value", "ds_map_replace_map"},
        {marked, "Invalid map index for value", "ds_map_add_map"},
        {R(3), "Invalid list index for value", "ds_map_add_list"},
        {S("0"), "Invalid list index for value", "ds_map_replace_list"},
    };
    for (const auto& c : cases) {
        // The call gets a copy, so the case keeps its own value for the release loop below.
        RValue value;
        RValue_CopyNew(&value, &c.value);
        EXPECT_EQ(Text(c.name, {R(m), S("k"), value}), "0") << c.name;
        EXPECT_EQ(Reports(), std::vector<std::string>{c.message}) << c.name;
    }
    for (const auto& c : cases) {
        // The cases are const, so the release goes through a plain copy of the struct.
        RValue v = c.value;
        RValue_Release(&v);
    }
    // Replace normally adds a missing key, but a refused value must not leave an entry for k
    // behind.
    EXPECT_EQ(Text("ds_map_size", {R(m)}), "0");
}

TEST_F(DSMapBuiltinTest, ReplaceMapMarksSoDestroyingTheHolderDestroysTheMap) {
    const int m = Number("ds_map_create", {});
    const int n = Number("ds_map_create", {});
    // The old value is an ordinary string, so the ownership tested below can only come from the
    // replace.
    Do("ds_map_add", {R(m), S("k"), S("plain")});
    EXPECT_EQ(Text("ds_map_replace_map", {R(m), S("k"), R(n)}), "1");
    Do("ds_map_destroy", {R(m)});
    EXPECT_EQ(Text("ds_exists", {R(n), R(1)}), "0");
    EXPECT_TRUE(Reports().empty());
}

TEST_F(DSMapBuiltinTest, IterationFollowsTheBuckets) {
    // The same seven keys go into maps with different bucket counts. With one bucket they all
    // share it and come out as inserted; with more, the order is that of the buckets, and keys in
    // the same bucket keep their insertion order.
    const struct {
        std::optional<double> buckets;
        const char* order;
    } cases[] = {
        {std::nullopt, "\"elder\" \"fig\" \"grape\" \"cherry\" \"banana\" \"date\" \"apple\""},
        {4, "\"banana\" \"date\" \"elder\" \"fig\" \"grape\" \"apple\" \"cherry\""},
        {1, "\"apple\" \"banana\" \"cherry\" \"date\" \"elder\" \"fig\" \"grape\""},
    };
    for (const auto& c : cases) {
        const int m = MapWith({"apple", "banana", "cherry", "date", "elder", "fig", "grape"}, c.buckets);
        EXPECT_EQ(Forward(m), c.order) << c.buckets.value_or(0);
        std::string reversed;
        std::string order = c.order;
        // Builds the expected backward order by cutting words off the end. For "a b", end is 3 and
        // the space is at 1, so b is taken and end becomes 1; no space is left before it, so start
        // is 0, a is taken and the loop ends. This works because no key contains a space.
        for (size_t end = order.size(); end > 0;) {
            size_t start = order.rfind(' ', end - 1);
            start = start == std::string::npos ? 0 : start + 1;
            reversed += (reversed.empty() ? "" : " ") + order.substr(start, end - start);
            end = start == 0 ? 0 : start - 1;
        }
        EXPECT_EQ(Backward(m), reversed) << c.buckets.value_or(0);
    }
}

TEST_F(DSMapBuiltinTest, NeighboursOfTheEndsAndOfAbsentKeysAreUndefined) {
    // One bucket fixes the order as a, then b, whatever their hashes are.
    const int m = MapWith({"a", "b"}, 1);
    EXPECT_EQ(Text("ds_map_find_next", {R(m), S("b")}), "undefined");
    EXPECT_EQ(Text("ds_map_find_previous", {R(m), S("a")}), "undefined");
    // An absent key gives the same undefined as the last key, so a caller cannot tell the two
    // apart from the answer.
    EXPECT_EQ(Text("ds_map_find_next", {R(m), S("zz")}), "undefined");
    EXPECT_EQ(Text("ds_map_find_next", {R(m), S("a")}), "\"b\"");
    const int e = Number("ds_map_create", {});
    EXPECT_EQ(Text("ds_map_find_first", {R(e)}), "undefined");
    EXPECT_EQ(Text("ds_map_find_last", {R(e)}), "undefined");
    EXPECT_TRUE(Reports().empty());
}

// find_next and find_previous match stored keys by exact kind and payload.
TEST_F(DSMapBuiltinTest, NeighboursMatchRealStringAndInt64KeysOnly) {
    // One bucket lines the four keys up in insertion order across their kinds: real 1, int64 5,
    // false, "end".
    const int m = Number("ds_map_create", {R(1)});
    Do("ds_map_add", {R(m), R(1), S("a")});
    Do("ds_map_add", {R(m), dstest::Int64(5), S("b")});
    Do("ds_map_add", {R(m), dstest::Bool(false), S("c")});
    Do("ds_map_add", {R(m), S("end"), S("d")});
    EXPECT_EQ(Text("ds_map_find_next", {R(m), R(1)}), "int64 5");
    EXPECT_EQ(Text("ds_map_find_next", {R(m), dstest::Int64(5)}), "false");
    // The bool key can be reached from its neighbours but not used as a starting point: "end"
    // follows it, yet the answer is undefined.
    EXPECT_EQ(Text("ds_map_find_next", {R(m), dstest::Bool(false)}), "undefined");
    EXPECT_EQ(Text("ds_map_find_previous", {R(m), S("end")}), "false");
    // The real payload must match exactly; a difference of 1e-10 already makes it another key.
    EXPECT_EQ(Text("ds_map_find_next", {R(m), R(1.0000000001)}), "undefined");
}

TEST_F(DSMapBuiltinTest, FindValueDropsMarksAndRoundsItsId) {
    // Maps 0, 1 and 2 hold their own id under "id", so the value found tells which map a
    // fractional id was taken to mean.
    for (int i = 0; i < 3; ++i) {
        const int m = Number("ds_map_create", {});
        Do("ds_map_add", {R(m), S("id"), R(m)});
    }
    const int l = Number("ds_list_create", {});
    Do("ds_map_add_list", {R(1), S("l"), R(l)});
    // The stored value is marked as a list, but what comes back is the plain number 0, the list's
    // id.
    EXPECT_EQ(Text("ds_map_find_value", {R(1), S("l")}), "0");
    // Halves go to the even neighbour: 0.5 gives map 0, while 1.5 and 2.5 both give map 2. The
    // other ids go to the nearest whole number.
    const struct {
        double id;
        const char* value;
    } cases[] = {{0.5, "0"}, {1.5, "2"}, {2.5, "2"}, {0.7, "1"}, {1.2, "1"}};
    for (const auto& c : cases)
        EXPECT_EQ(Text("ds_map_find_value", {R(c.id), S("id")}), c.value) << c.id;
    // Other ids truncate: 1.5 is map 1.
    EXPECT_EQ(Text("ds_map_exists", {R(1.5), S("l")}), "1");
}

TEST_F(DSMapBuiltinTest, DestroyIgnoresAnEmptySlotInsideThePool) {
    const int m = Number("ds_map_create", {});
    Do("ds_map_destroy", {R(m)});
    // Slot 0 is empty now but still within the pool, so the second destroy is silent. Id 1 was not
    // handed out and lies outside the pool, which is reported.
    Do("ds_map_destroy", {R(m)});
    EXPECT_TRUE(Reports().empty());
    Do("ds_map_destroy", {R(1)});
    EXPECT_EQ(Reports(), std::vector<std::string>{kNoSuch});
}

TEST_F(DSMapBuiltinTest, CopyClearsThenCopies) {
    // The walk differs from the insertion order. With 16 buckets, for example, a falls into bucket
    // 12 and b into bucket 6, so b comes first.
    const int source = MapWith({"a", "b"});
    const int target = MapWith({"old"});
    const int owned = Number("ds_list_create", {});
    Do("ds_map_add_list", {R(target), S("l"), R(owned)});
    Do("ds_map_copy", {R(target), R(source)});
    EXPECT_EQ(Forward(target), "\"b\" \"a\"");
    // The clearing step destroys what the target owned, not just its entries.
    EXPECT_EQ(Text("ds_exists", {R(owned), R(2)}), "0");
    // Copying a map onto itself must leave it as it is; clearing it first would lose the entries
    // to be copied.
    Do("ds_map_copy", {R(source), R(source)});
    EXPECT_EQ(Forward(source), "\"b\" \"a\"");
    EXPECT_TRUE(Reports().empty());
}

// The target owns the source: clearing the target destroys it, and the copy
// must not read it afterwards.
TEST_F(DSMapBuiltinTest, CopyFromAMapTheTargetOwns) {
    const int target = Number("ds_map_create", {});
    const int source = MapWith({"x"});
    Do("ds_map_add_map", {R(target), S("inner"), R(source)});
    Do("ds_map_copy", {R(target), R(source)});
    EXPECT_EQ(Text("ds_exists", {R(source), R(1)}), "0");
    // The old entry is gone and x was not copied, so the target ends up empty.
    EXPECT_EQ(Text("ds_map_size", {R(target)}), "0");
}

TEST_F(DSMapBuiltinTest, WriteAndReadBack) {
    const int m = Number("ds_map_create", {});
    EXPECT_EQ(Text("ds_map_write", {R(m)}), "\"\"");
    Do("ds_map_add", {R(m), S("k"), R(1)});
    // Type 1 (string key, real value), the key's bytes, then the real's
    // payload from its most significant byte down to the last non-zero one.
    EXPECT_EQ(Text("ds_map_write", {R(m)}), "\"1:6B:3FF0\"");

    const int other = Number("ds_map_create", {});
    const int owned = Number("ds_list_create", {});
    Do("ds_map_add_list", {R(other), S("l"), R(owned)});
    // The second entry has type 0, a real key with a real value. 40 is the leading byte of 2.0,
    // whose other bytes are zero and left out; the value 0.0 has no non-zero byte, so nothing
    // follows its colon.
    Do("ds_map_read", {R(other), S("1:6B:3FF0,0:40:")});
    // The text lists k first, but the walk goes by bucket and meets 2 before it.
    EXPECT_EQ(Forward(other), "2 \"k\"");
    EXPECT_EQ(Text("ds_map_find_value", {R(other), S("k")}), "1");
    EXPECT_EQ(Text("ds_map_find_value", {R(other), R(2)}), "0");
    // The text replaced the entries; the list the map owned lives on.
    EXPECT_EQ(Text("ds_exists", {R(owned), R(2)}), "1");

    // A text argument that is not a string leaves the map alone.
    Do("ds_map_read", {R(other), R(1)});
    EXPECT_EQ(Forward(other), "2 \"k\"");
    EXPECT_TRUE(Reports().empty());
}

TEST_F(DSMapBuiltinTest, OneBucketKeepsInsertionOrder) {
    // The letters descend, so a map that sorted its keys would fail here.
    const int m = MapWith({"z", "y", "x", "w"}, 1);
    EXPECT_EQ(Forward(m), "\"z\" \"y\" \"x\" \"w\"");
    // Fewer than one bucket is taken as one.
    const int n = MapWith({"z", "y"}, -3);
    EXPECT_EQ(Forward(n), "\"z\" \"y\"");
}

}  // namespace
