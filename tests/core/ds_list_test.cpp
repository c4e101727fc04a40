/*
 * Tests a growable list of tagged values: how its capacity grows, which indices the edits accept,
 * how it sorts and shuffles, and when string references are taken and dropped. A typical test
 * fills a list through AddReal and AddStr, edits it and compares the text Show makes of it, so
 * order and kind are checked in one string. Sorting is also held against InsertionSorted, which
 * has to copy the list before the list sorts itself in place. The comparison precision and the
 * random generator live outside the lists, so tests that depend on particular draws seed the
 * generator first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "data/ds/ds_list.h"
#include "data/ds/ds_pool.h"
#include "core/random.h"
#include "script/value_test_util.h"

namespace {

using valuetest::Real;
using valuetest::Str;

class DSListTest : public valuetest::ValueTest {
protected:
    void TearDown() override {
        // Pooled structures are freed while the base fixture is still up, and the seed goes back
        // to 0 so that draws made by one test do not shift those of the next.
        DS_FreeAll();
        Random_Seed(0);
        valuetest::ValueTest::TearDown();
    }
};

void AddReal(CDS_List* list, double d) {
    RValue v = Real(d);
    list->Add(&v);
}

void AddStr(CDS_List* list, const char* text) {
    RValue v = Str(text);
    list->Add(&v);
    // The list keeps its own reference to the string, so this one has to be given up. Otherwise
    // the reference counts checked after Assign and Clear would be one too high.
    RValue_Release(&v);
}

// Reals print as numbers, strings in quotes, other kinds as <kind>.
std::string Show(const CDS_List& list) {
    std::string out;
    for (int32_t i = 0; i < list.Size(); ++i) {
        const RValue& v = list.Values()[i];
        if (!out.empty()) out += ' ';
        if (v.kind == VALUE_REAL) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%g", v.val);
            out += buf;
        } else if (v.kind == VALUE_STRING) {
            out += '"';
            // A string value may carry no record at all, so both pointers are tested and such a
            // value prints as an empty pair of quotes.
            out += v.pRefString != nullptr && v.pRefString->m_pString != nullptr ? v.pRefString->m_pString : "";
            out += '"';
        } else {
            out += "<" + std::to_string(v.kind) + ">";
        }
    }
    return out;
}

TEST_F(DSListTest, CapacityGrowsBySixteenThenByAnEighth) {
    CDS_List list;
    // The step is 16 until an eighth of the capacity is larger, with the eighth rounded down: 128
    // + 16 = 144, 144 + 18 = 162, 162 + 20 = 182, 182 + 22 = 204. The add counts sit at or just
    // past a full list, where the capacity changes.
    const struct {
        int adds;
        int capacity;
    } cases[] = {{1, 16}, {16, 16}, {17, 32}, {128, 128}, {129, 144}, {145, 162}, {163, 182}, {183, 204}};
    int added = 0;
    for (const auto& c : cases) {
        while (added < c.adds)
            AddReal(&list, added++);
        EXPECT_EQ(list.Capacity(), c.capacity) << "after " << c.adds << " adds";
    }
    // The values added equal their positions, so the last of 183 elements must still read 182
    // after all the moves to larger storage.
    EXPECT_EQ(list.FindValue(182)->val, 182.0);
}

TEST_F(DSListTest, InsertAppendsAtSizeAndIgnoresOutsideIndices) {
    CDS_List list;
    AddReal(&list, 1);
    AddReal(&list, 3);
    RValue two = Real(2);
    list.Insert(1, &two);
    RValue four = Real(4);
    // The list holds three elements here, so index 3 equals the size and the value is appended.
    // Index 5 below lies past the size of 4 and is dropped without filling the gap.
    list.Insert(3, &four);
    EXPECT_EQ(Show(list), "1 2 3 4");
    RValue nine = Real(9);
    list.Insert(5, &nine);
    list.Insert(-1, &nine);
    EXPECT_EQ(Show(list), "1 2 3 4");
}

TEST_F(DSListTest, SetBeyondEndFillsWithRealZero) {
    CDS_List list;
    RValue v = Str("five");
    list.Set(5, &v, nullptr);
    RValue_Release(&v);
    EXPECT_EQ(Show(list), "0 0 0 0 0 \"five\"");
    // Setting index 5 needs 6 elements, and the storage gets 16 spare places on top: 6 + 16 = 22.
    EXPECT_EQ(list.Capacity(), 22);
    list.Set(-1, &v, nullptr);
    EXPECT_EQ(list.Size(), 6);
}

TEST_F(DSListTest, SetGivesPreviousValueOut) {
    CDS_List list;
    AddStr(&list, "old");
    RValue old = Real(7);
    RValue fresh = Str("new");
    // The string that was in the list passes to old, which must then be released by the caller, as
    // the end of this test does.
    list.Set(0, &fresh, &old);
    RValue_Release(&fresh);
    EXPECT_EQ(Show(list), "\"new\"");
    ASSERT_EQ(old.kind, VALUE_STRING);
    EXPECT_STREQ(old.pRefString->m_pString, "old");
    RValue_Release(&old);
}

TEST_F(DSListTest, DeleteThenSetBeyondEnd) {
    CDS_List list;
    for (double d : {1.0, 2.0, 5.0})
        AddReal(&list, d);
    list.Delete(0);
    EXPECT_EQ(Show(list), "2 5");
    RValue v = Str("value");
    // After the deletion two elements remain, so setting index 3 first fills index 2 with a real
    // 0. The old third element, 5, has already moved down to index 1 and must not show up again.
    list.Set(3, &v, nullptr);
    RValue_Release(&v);
    EXPECT_EQ(Show(list), "2 5 0 \"value\"");
    // With four elements, index 4 is the first one outside the list, so this checks the exact
    // upper limit.
    list.Delete(4);
    list.Delete(-1);
    EXPECT_EQ(list.Size(), 4);
}

TEST_F(DSListTest, ReplaceOnlyInsideTheList) {
    CDS_List list;
    AddReal(&list, 1);
    RValue v = Real(8);
    list.Replace(0, &v);
    // Index 1 equals the size. Insert would append there and Set would extend the list, but
    // Replace leaves it alone.
    list.Replace(1, &v);
    EXPECT_EQ(Show(list), "8");
}

TEST_F(DSListTest, IndicesNearInt32MaxAreIgnored) {
    CDS_List list;
    RValue v = Real(1);
    list.Set(std::numeric_limits<int32_t>::max(), &v, nullptr);
    // Growth adds 16 spare places, so this index would need 2147483631 + 1 + 16 = 2147483648
    // places, one more than int32_t can hold. The guard therefore has to reject indices some way
    // below the maximum too.
    list.Set(std::numeric_limits<int32_t>::max() - 16, &v, nullptr);
    EXPECT_EQ(list.Size(), 0);
    EXPECT_EQ(list.FindValue(std::numeric_limits<int32_t>::max()), nullptr);
}

TEST_F(DSListTest, FindIndexUsesTheDsPrecision) {
    CDS_List list;
    AddReal(&list, 0.3);
    RValue probe = Real(0.30000001);
    EXPECT_EQ(list.FindIndex(&probe), 0);
    // With precision 0 even the identical 0.3 is not found, which shows that a match needs a
    // difference strictly below the precision.
    DS_SetPrecision(0);
    EXPECT_EQ(list.FindIndex(&probe), -1);
    RValue exact = Real(0.3);
    EXPECT_EQ(list.FindIndex(&exact), -1);
    DS_SetPrecision(-0.5);
    EXPECT_EQ(DS_GetPrecision(), 0.5);
}

TEST_F(DSListTest, SortPutsRealsBeforeStrings) {
    CDS_List list;
    AddReal(&list, 2);
    AddStr(&list, "b");
    AddReal(&list, 1);
    AddStr(&list, "a");
    list.Sort(true);
    EXPECT_EQ(Show(list), "1 2 \"a\" \"b\"");
    list.Sort(false);
    EXPECT_EQ(Show(list), "\"b\" \"a\" 2 1");
}

// Two reals that compare equal under the precision: ascending keeps their
// order, descending reverses it.
TEST_F(DSListTest, SortOfEqualElements) {
    CDS_List list;
    AddReal(&list, 1.0);
    AddReal(&list, 1.0 + 1e-12);
    // The two reals differ by 1e-12, far less than the default precision of 1e-8, so they count as
    // equal while the exact checks below can still tell them apart.
    list.Sort(true);
    EXPECT_EQ(list.Values()[0].val, 1.0);
    list.Sort(false);
    EXPECT_EQ(list.Values()[0].val, 1.0 + 1e-12);
    EXPECT_EQ(list.Values()[1].val, 1.0);
}

// The insertion sort that defines the order, applied to a copy.
std::vector<RValue> InsertionSorted(const CDS_List& list, bool ascending) {
    std::vector<RValue> v(list.Values(), list.Values() + list.Size());
    for (size_t i = 1; i < v.size(); ++i) {
        for (size_t j = i; j >= 1; --j) {
            const int c = RValue_Compare(&v[j - 1], &v[j], DS_GetPrecision());
            // Ascending swaps only when the left value is greater, so ties stay put. Descending
            // swaps when the left value is not greater, so ties swap as well: 1.0 followed by 1.0
            // + 1e-12 comes out reversed.
            if ((c > 0) != ascending) break;
            std::swap(v[j - 1], v[j]);
        }
    }
    return v;
}

TEST_F(DSListTest, SortMatchesTheInsertionSortForConsistentValues) {
    std::mt19937 rng(12345);
    const char* texts[] = {"a", "b", "ab", "zz", ""};
    for (int round = 0; round < 40; ++round) {
        CDS_List list;
        // The length runs from 0 to 119, so empty and one-element lists can come up too.
        const int n = static_cast<int>(rng() % 120);
        for (int i = 0; i < n; ++i) {
            // Few distinct reals, so ties are common; the tag in the low
            // digits lies below single precision and tells equal ones apart. Reals
            // stay away from 0, where the precision makes equality intransitive.
            if (rng() % 4 == 0) {
                AddStr(&list, texts[rng() % 5]);
            } else {
                AddReal(&list, static_cast<double>(rng() % 7 + 1) + i * 1e-9);
            }
        }
        for (bool ascending : {true, false}) {
            // The expected order is taken before the list changes. The descending round starts
            // from the list the ascending round has sorted, so its ties are reversed from that
            // order and not from the order of adding.
            const std::vector<RValue> expected = InsertionSorted(list, ascending);
            list.Sort(ascending);
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(list.Values()[i].kind, expected[i].kind) << "round " << round << " at " << i;
                if (expected[i].kind == VALUE_REAL) {
                    ASSERT_EQ(list.Values()[i].val, expected[i].val) << "round " << round << " at " << i;
                } else {
                    // Comparing the records and not their text catches two equal strings that have
                    // traded places.
                    ASSERT_EQ(list.Values()[i].pRefString, expected[i].pRefString);
                }
            }
        }
    }
}

// NaN and strings without a record make the comparison inconsistent; the
// sort still finishes in bounds and keeps every element.
TEST_F(DSListTest, SortSurvivesInconsistentComparisons) {
    CDS_List list;
    std::mt19937 rng(7);
    for (int i = 0; i < 300; ++i) {
        switch (rng() % 3) {
            case 0:
                AddReal(&list, std::nan(""));
                break;
            case 1: {
                RValue s;
                // Zeroing the 64-bit payload leaves the string kind with a null record pointer.
                s.v64 = 0;
                s.flags = 0;
                s.kind = VALUE_STRING;
                list.Add(&s);
                break;
            }
            default:
                AddReal(&list, rng() % 10);
        }
    }
    list.Sort(true);
    int reals = 0;
    // NaN still has the real kind, so counting kinds and not values gives a number that sorting
    // must not change, even though the resulting order is unspecified.
    for (int i = 0; i < list.Size(); ++i)
        reals += list.Values()[i].kind == VALUE_REAL ? 1 : 0;
    list.Sort(false);
    int after = 0;
    for (int i = 0; i < list.Size(); ++i)
        after += list.Values()[i].kind == VALUE_REAL ? 1 : 0;
    EXPECT_EQ(list.Size(), 300);
    EXPECT_EQ(reals, after);
}

// Expected order from a Python transcription of the generator (seed 42,
// 80 pairs of draws over 10 elements).
TEST_F(DSListTest, ShuffleFromAFixedSeed) {
    CDS_List list;
    for (int i = 0; i < 10; ++i)
        AddReal(&list, i);
    Random_Seed(42);
    list.Shuffle();
    EXPECT_EQ(Show(list), "9 0 2 3 7 6 8 4 5 1");
}

TEST_F(DSListTest, ShuffleDrawsEightPairsPerElement) {
    CDS_List one;
    AddReal(&one, 5);
    Random_Seed(3);
    one.Shuffle();
    EXPECT_EQ(Show(one), "5");
    // One element takes 8 pairs, which is 16 draws. If Shuffle used any other number, the next
    // value would differ from the 17th draw after the same seed.
    const uint32_t next = Random_Next();
    Random_Seed(3);
    for (int i = 0; i < 16; ++i)
        Random_Next();
    EXPECT_EQ(Random_Next(), next);

    CDS_List empty;
    Random_Seed(3);
    empty.Shuffle();
    Random_Seed(3);
    // This is the first draw after the seed. Seeing it again after shuffling an empty list shows
    // that no draw was used up.
    const uint32_t first = Random_Next();
    Random_Seed(3);
    empty.Shuffle();
    EXPECT_EQ(Random_Next(), first);
}

TEST_F(DSListTest, AssignCopiesValuesAndClearReleasesThem) {
    CDS_List a;
    AddStr(&a, "shared");
    AddReal(&a, 2);
    CDS_List b;
    AddStr(&b, "dropped");
    b.Assign(&a);
    EXPECT_EQ(Show(b), "\"shared\" 2");
    // Both lists point to one string record, so the count is 2. Clearing b drops only its own
    // reference, and a keeps the string with a count of 1.
    EXPECT_EQ(a.Values()[0].pRefString, b.Values()[0].pRefString);
    EXPECT_EQ(a.Values()[0].pRefString->m_refCount, 2);
    b.Clear();
    EXPECT_EQ(b.Size(), 0);
    EXPECT_EQ(b.Capacity(), 16);
    EXPECT_EQ(a.Values()[0].pRefString->m_refCount, 1);
    b.Assign(&b);
    b.Assign(nullptr);
    EXPECT_EQ(b.Size(), 0);
}

}  // namespace
