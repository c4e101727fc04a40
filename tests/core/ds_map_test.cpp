// Hashes and bucket numbers below were computed with Python's zlib.crc32
// (complemented, since the engine's CRC skips the final inversion) over the
// key text or the 8 bytes of struct.pack('<d', key).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "data/ds/ds_map.h"
#include "data/ds/ds_pool.h"
#include "script/value_test_util.h"

namespace {

using valuetest::Bool;
using valuetest::Int64;
using valuetest::Real;
using valuetest::Str;

class DSMapTest : public valuetest::ValueTest {
protected:
    // Maps declared inside a test are gone by now, so DS_FreeAll only has to deal with what still
    // sits in the pools. It runs before the base fixture is taken down.
    void TearDown() override {
        DS_FreeAll();
        valuetest::ValueTest::TearDown();
    }
};

// Owns the values it makes, for tests that use many of them.
class Values {
public:
    // The maps hold their own references, so releasing these here does not depend on whether a key
    // or value is still in a map.
    ~Values() {
        for (RValue& v : values_)
            RValue_Release(&v);
    }
    const RValue* S(const char* text) {
        values_.push_back(Str(text));
        return &values_.back();
    }
    const RValue* R(double d) {
        values_.push_back(Real(d));
        return &values_.back();
    }

private:
    // Adding at the end of a deque leaves existing elements where they are, so the pointers S and
    // R hand out stay good until this object goes. A vector would move its elements when it grows
    // and leave those pointers dangling.
    std::deque<RValue> values_;
};

std::string KeyText(const RValue* k) {
    if (k == nullptr) return "<null>";
    if (k->kind == VALUE_STRING) return k->pRefString->m_pString;
    char buf[32];
    // Anything that is not a string is read as a real and printed with six significant digits, so
    // numeric keys that must stay distinct need to fit in them, as 50699 does.
    std::snprintf(buf, sizeof buf, "%g", k->val);
    return buf;
}

// Walks the nodes with First and Next and never looks a key up, so it gives an order that FindNext
// and FindPrevious can be checked against.
std::string Order(const CDS_Map& map) {
    std::string out;
    for (const CDS_MapNode* n = map.First(); n != nullptr; n = map.Next(n)) {
        if (!out.empty()) out += ' ';
        out += KeyText(&n->entry.key);
    }
    return out;
}

TEST_F(DSMapTest, KeyHashes) {
    Values v;
    EXPECT_EQ(CDS_Map::KeyHash(v.S("abc")), 0xCADBBE3Du);
    EXPECT_EQ(CDS_Map::KeyHash(v.S("plumless")), 0xB224F3DAu);
    EXPECT_EQ(CDS_Map::KeyHash(v.R(1.0)), 0x3807EC16u);
    EXPECT_EQ(CDS_Map::KeyHash(v.R(0.0)), 0x9ADD2096u);
    // The hash runs over the 8 bytes of the double, and the sign bit makes those of -0.0 differ
    // from those of 0.0. A bool is hashed as the real of the same value, so true gives the hash of
    // 1.0.
    EXPECT_EQ(CDS_Map::KeyHash(v.R(-0.0)), 0x7765A3B6u);
    RValue t = Bool(true);
    EXPECT_EQ(CDS_Map::KeyHash(&t), 0x3807EC16u);
}

// Buckets of 4096: b 6, c 144, a 444, d 1331, e 1445.
TEST_F(DSMapTest, EnumerationFollowsBuckets) {
    Values v;
    CDS_Map map;
    for (const char* k : {"a", "b", "c", "d", "e"})
        map.Add(v.S(k), v.R(1));
    EXPECT_EQ(Order(map), "b c a d e");
    EXPECT_EQ(KeyText(map.FindFirst()), "b");
    EXPECT_EQ(KeyText(map.FindLast()), "e");
    EXPECT_EQ(KeyText(map.FindNext(v.S("c"))), "a");
    EXPECT_EQ(KeyText(map.FindPrevious(v.S("c"))), "b");
    EXPECT_EQ(map.FindNext(v.S("e")), nullptr);
    EXPECT_EQ(map.FindPrevious(v.S("b")), nullptr);
    // A key that is not in the map has no successor, so the result is null and not the first key.
    EXPECT_EQ(map.FindNext(v.S("zz")), nullptr);
}

// Buckets of 16: c 0, d 3, status 3, e 5, b 6, a 12, result 12.
TEST_F(DSMapTest, SixteenBucketsEnumerateByHashAndFifteen) {
    Values v;
    CDS_Map map(16);
    EXPECT_EQ(map.BucketCount(), 16);
    for (const char* k : {"a", "b", "c", "d", "e", "status", "result"})
        map.Add(v.S(k), v.R(0));
    // The bucket is the hash AND 15; for 1.0, for example, 0x3807EC16 gives 6. Where two keys
    // share a bucket, the one added first comes first: d before status, and a before result.
    EXPECT_EQ(Order(map), "c d status e b a result");
}

TEST_F(DSMapTest, BucketCountsAreClamped) {
    EXPECT_EQ(CDS_Map(0).BucketCount(), 1);
    EXPECT_EQ(CDS_Map(-5).BucketCount(), 1);
    EXPECT_EQ(CDS_Map(int64_t{1} << 40).BucketCount(), CDS_Map::MAX_BUCKETS);
    Values v;
    // A count of 0 becomes one bucket, so all keys share it and the enumeration is simply the
    // order of adding.
    CDS_Map one(0);
    for (const char* k : {"a", "b", "c"})
        one.Add(v.S(k), v.R(0));
    EXPECT_EQ(Order(one), "a b c");
    EXPECT_TRUE(one.Exists(v.S("b")));
    // The mask is 99, binary 1100011, so the four set bits allow only 16 of the 100 buckets to be
    // used. Adding and looking up use the same mask, so keys are still found.
    CDS_Map odd(100);
    for (const char* k : {"a", "b", "c", "d", "e"})
        odd.Add(v.S(k), v.R(0));
    EXPECT_EQ(odd.Size(), 5);
    EXPECT_TRUE(odd.Exists(v.S("e")));
}

TEST_F(DSMapTest, AddReplaceSet) {
    Values v;
    CDS_Map map;
    EXPECT_TRUE(map.Add(v.S("k"), v.R(1)));
    // Add never overwrites: the second call is refused and the value stays 1. Replace below does
    // store under a missing key, and its false result only says that the key was new.
    EXPECT_FALSE(map.Add(v.S("k"), v.R(2)));
    EXPECT_EQ(map.FindValue(v.S("k"))->value.val, 1.0);
    EXPECT_FALSE(map.Replace(v.S("new"), v.R(3)));
    EXPECT_EQ(map.FindValue(v.S("new"))->value.val, 3.0);
    EXPECT_TRUE(map.Replace(v.S("new"), v.S("text")));
    EXPECT_EQ(map.FindValue(v.S("new"))->value.kind, VALUE_STRING);
    RValue out = Real(-1);
    // For a new key out receives the value just stored, 9. After the second Set it still reads 9,
    // the value from before that call, while the map already holds 10.
    map.Set(v.S("fresh"), v.R(9), &out);
    EXPECT_EQ(out.val, 9.0);
    map.Set(v.S("fresh"), v.R(10), &out);
    EXPECT_EQ(out.val, 9.0);
    EXPECT_EQ(map.FindValue(v.S("fresh"))->value.val, 10.0);
    EXPECT_EQ(map.Size(), 3);
}

// Keys whose hashes are equal but which differ are separate entries for
// every operation: the overwrite, replace and delete act on the equal key.
TEST_F(DSMapTest, CollidingKeysStaySeparate) {
    Values v;
    CDS_Map map;
    map.Add(v.S("plumless"), v.R(1));
    // Both words hash to 0xB224F3DA, so a Set that compared hashes alone would overwrite the entry
    // of plumless here.
    map.Set(v.S("buckeroo"), v.R(2), nullptr);
    EXPECT_EQ(map.Size(), 2);
    EXPECT_EQ(map.FindValue(v.S("plumless"))->value.val, 1.0);
    EXPECT_EQ(map.FindValue(v.S("buckeroo"))->value.val, 2.0);
    EXPECT_EQ(Order(map), "plumless buckeroo");
    EXPECT_TRUE(map.Replace(v.S("buckeroo"), v.R(3)));
    EXPECT_EQ(map.FindValue(v.S("plumless"))->value.val, 1.0);
    EXPECT_TRUE(map.Delete(v.S("buckeroo")));
    EXPECT_EQ(map.FindValue(v.S("plumless"))->value.val, 1.0);
    EXPECT_FALSE(map.Delete(v.S("buckeroo")));
    EXPECT_EQ(map.Size(), 1);
}

TEST_F(DSMapTest, RealOneAndTrueAreDifferentKeys) {
    Values v;
    CDS_Map map;
    RValue t = Bool(true);
    map.Add(v.R(1), v.S("real"));
    // True and 1.0 hash alike and land in the same bucket, so only the kind in the key comparison
    // keeps them apart.
    EXPECT_TRUE(map.Add(&t, v.S("bool")));
    EXPECT_EQ(map.Size(), 2);
    EXPECT_EQ(map.FindValue(&t)->key.kind, VALUE_BOOL);
    map.Set(&t, v.S("set"), nullptr);
    EXPECT_STREQ(map.FindValue(v.R(1))->value.pRefString->m_pString, "real");
    EXPECT_STREQ(map.FindValue(&t)->value.pRefString->m_pString, "set");
}

TEST_F(DSMapTest, ZeroAndNegativeZero) {
    Values v;
    CDS_Map map;
    EXPECT_TRUE(map.Add(v.R(0.0), v.S("zero")));
    EXPECT_FALSE(map.Exists(v.R(-0.0)));
    EXPECT_TRUE(map.Add(v.R(-0.0), v.S("minus")));
    EXPECT_EQ(map.Size(), 2);
    // 0 lies in bucket 150, -0 in 950: FindNext (-0) matches the entry of 0
    // exactly and gives the one after it.
    EXPECT_TRUE(std::signbit(map.FindNext(v.R(-0.0))->val));
    // Delete tells the two zeros apart, unlike FindNext above. The entry that remains is checked
    // by its sign bit, because == treats 0.0 and -0.0 as equal.
    EXPECT_TRUE(map.Delete(v.R(-0.0)));
    EXPECT_EQ(map.Size(), 1);
    EXPECT_FALSE(std::signbit(map.FindFirst()->val));
}

TEST_F(DSMapTest, FindNextMatchesExactly) {
    Values v;
    CDS_Map map(16);
    map.Add(v.R(1), v.R(0));
    map.Add(v.S("b"), v.R(0));
    map.Add(v.R(std::nan("")), v.R(0));
    RValue i64 = Int64(7);
    map.Add(&i64, v.R(0));
    // Buckets of 16: 1.0 and b in 6, NaN in 14, the int64 7 in 15. The NaN
    // key never matches.
    EXPECT_EQ(KeyText(map.FindNext(v.R(1))), "b");
    EXPECT_EQ(map.FindNext(v.R(std::nan(""))), nullptr);
    // FindNext allows no tolerance: 1 + 1e-12 is another key, although the difference lies far
    // below the precision used for lists. True is no match either, since its kind differs from
    // that of the stored real.
    EXPECT_EQ(map.FindNext(v.R(1 + 1e-12)), nullptr);
    RValue t = Bool(true);
    EXPECT_EQ(map.FindNext(&t), nullptr);
    // A NaN key can be returned as a neighbour even though it cannot be searched for.
    EXPECT_TRUE(std::isnan(map.FindPrevious(&i64)->val));
}

TEST_F(DSMapTest, AddNamedValue) {
    CDS_Map map;
    // A null text stores the number; otherwise the text is stored and the number ignored. The
    // later call for status is refused, so its real 0 stays.
    EXPECT_TRUE(map.AddNamedValue("status", 0, nullptr));
    EXPECT_TRUE(map.AddNamedValue("result", 0, "ok"));
    EXPECT_FALSE(map.AddNamedValue("status", 5, "ignored"));
    Values v;
    EXPECT_EQ(map.FindValue(v.S("status"))->value.kind, VALUE_REAL);
    EXPECT_STREQ(map.FindValue(v.S("result"))->value.pRefString->m_pString, "ok");
}

TEST_F(DSMapTest, AssignCopiesInOrderAndShares) {
    Values v;
    CDS_Map a;
    for (const char* k : {"e", "d", "c"})
        a.Add(v.S(k), v.S(k));
    CDS_Map b(16);
    b.Add(v.S("gone"), v.R(0));
    b.Assign(&a);
    EXPECT_EQ(b.Size(), 3);
    // The order is the same whichever bucket count applies: c, d and e lie in 144, 1331 and 1445
    // of 4096, and in 0, 3 and 5 of 16. The entry b held before is gone.
    EXPECT_EQ(Order(b), "c d e");
    EXPECT_EQ(b.FindValue(v.S("d"))->value.pRefString, a.FindValue(v.S("d"))->value.pRefString);
    b.Assign(&b);
    EXPECT_EQ(b.Size(), 3);
}

// The order rule checked on many keys, bucket counts and edits: entries by
// bucket (hash AND mask), each bucket in the order its entries were added;
// replacing keeps a position, deleting and adding again goes to the tail.
// The walks of First/Next, Last/Previous, FindNext/FindPrevious and the
// text read back must all give that order.
TEST_F(DSMapTest, OrderIsBucketThenAdditionUnderEdits) {
    struct Case {
        int64_t buckets;
        uint32_t mask;
    };
    // The mask is the bucket count less one, also for counts that are no power of two: with 3
    // buckets the mask is 2, so only buckets 0 and 2 are used. A count of 0 is raised to one
    // bucket, hence mask 0.
    const Case cases[] = {{4096, 4095}, {16, 15}, {1, 0}, {100, 99}, {3, 2}, {0, 0}, {1 << 20, (1 << 20) - 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buckets);
        Values v;
        CDS_Map map(c.buckets);
        struct Model {
            const RValue* key;
            int sequence;
        };
        std::vector<Model> model;
        int sequence = 0;
        auto add = [&](const RValue* key) {
            // The model takes a key only when the map accepted it. The sequence number grows
            // either way, so a larger number still means a later addition.
            if (map.Add(key, v.R(sequence))) model.push_back({key, sequence});
            ++sequence;
        };
        auto erase = [&](const char* text) {
            const RValue* key = v.S(text);
            // This builds a fresh string value, so the deletion must find the entry by its text
            // and not by the record the key was added with.
            ASSERT_TRUE(map.Delete(key));
            model.erase(
                std::find_if(model.begin(), model.end(), [&](const Model& m) { return KeyText(m.key) == text; }));
        };
        char name[32];
        for (int i = 0; i < 700; ++i) {
            std::snprintf(name, sizeof name, "key%d", i);
            add(v.S(name));
            if (i % 3 == 0) add(v.R(50000 + i));
        }
        add(v.S("plumless"));
        add(v.S("buckeroo"));
        // Removes 78 keys whose number leaves 5 when divided by 9. Keys 1, 6 and 15, used further
        // down, are not among them.
        for (int i = 5; i < 700; i += 9) {
            std::snprintf(name, sizeof name, "key%d", i);
            erase(name);
        }
        // Added again, these get a higher sequence number and so move to the tail of their bucket.
        // As plumless and buckeroo share a hash, plumless now follows buckeroo whatever the bucket
        // count.
        for (const char* again : {"key6", "key15", "plumless"}) {
            erase(again);
            add(v.S(again));
        }
        // The model is left as it is, because replacing a value must not move the entry.
        EXPECT_TRUE(map.Replace(v.S("key1"), v.S("one")));
        std::stable_sort(model.begin(), model.end(), [&](const Model& a, const Model& b) {
            const uint32_t ba = CDS_Map::KeyHash(a.key) & c.mask, bb = CDS_Map::KeyHash(b.key) & c.mask;
            return ba != bb ? ba < bb : a.sequence < b.sequence;
        });
        std::vector<std::string> want;
        for (const Model& m : model)
            want.push_back(KeyText(m.key));
        ASSERT_EQ(map.Size(), static_cast<int32_t>(want.size()));

        std::vector<std::string> forward, backward, stepped;
        for (const CDS_MapNode* n = map.First(); n != nullptr; n = map.Next(n))
            forward.push_back(KeyText(&n->entry.key));
        EXPECT_EQ(forward, want);
        for (const RValue* k = map.FindLast(); k != nullptr; k = map.FindPrevious(k))
            backward.insert(backward.begin(), KeyText(k));
        EXPECT_EQ(backward, want);
        for (const RValue* k = map.FindFirst(); k != nullptr; k = map.FindNext(k))
            stepped.push_back(KeyText(k));
        EXPECT_EQ(stepped, want);

        // WriteToString allocates the text, and the caller gives it back with MemoryManager_Free.
        // With one bucket the order rests on the additions alone, so the text has to list the
        // entries in walk order for the copy to match.
        char* text = nullptr;
        map.WriteToString(&text);
        CDS_Map copy(c.buckets);
        ASSERT_TRUE(copy.ReadFromString(text));
        EXPECT_EQ(Order(copy), Order(map));
        char* again = nullptr;
        copy.WriteToString(&again);
        EXPECT_STREQ(again, text);
        MemoryManager_Free(again);
        MemoryManager_Free(text);
        CDS_Map assigned(c.buckets);
        assigned.Assign(&map);
        EXPECT_EQ(Order(assigned), Order(map));
        std::vector<std::string> entries;
        map.ForEachEntry([&](const CDS_MapEntry& e) { entries.push_back(KeyText(&e.key)); });
        // ForEachEntry is held only to visiting each entry once, in whatever order, so both sides
        // are sorted. Sorting want destroys the bucket order, so this has to come after the
        // comparisons that need it.
        std::sort(entries.begin(), entries.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(entries, want);
    }
}

// Emptied and filled again, a map enumerates only what it holds now.
TEST_F(DSMapTest, ClearThenRefill) {
    Values v;
    CDS_Map map;
    // Enough keys to spread over many of the 4096 buckets, so a bucket that Clear left linked
    // would show up in the walk after the refill.
    for (int i = 0; i < 2000; ++i)
        map.Add(v.R(i), v.R(i));
    map.Clear();
    EXPECT_TRUE(map.Empty());
    EXPECT_EQ(map.First(), nullptr);
    EXPECT_EQ(map.FindLast(), nullptr);
    for (const char* k : {"a", "b", "c", "d", "e"})
        map.Add(v.S(k), v.R(1));
    EXPECT_EQ(Order(map), "b c a d e");
    for (const char* k : {"a", "b", "c", "d", "e"})
        EXPECT_TRUE(map.Delete(v.S(k)));
    // Deleting entries one at a time must leave the map as empty to a walk as Clear does.
    EXPECT_EQ(map.First(), nullptr);
    EXPECT_EQ(map.FindFirst(), nullptr);
    EXPECT_FALSE(map.Exists(v.S("a")));
}

}  // namespace
