// The shared conventions of the ds builtins, stacks, queues, lists and
// priority queues, called through the registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "core/random.h"
#include "ds_builtin_test_util.h"

namespace {

using dstest::R;
using dstest::S;
using dstest::Undefined;

// Adds nothing to the base fixture; it gives the tests here a suite of their own, and the list
// tests extend it further. The inherited helpers run a builtin by name: Do for its effect, Number
// for a numeric result, and Text for the result as shown text, where strings appear in quotes so
// that "3" and 3 differ.
class DSBuiltinTest : public dstest::BuiltinTest {};

// Every name and registered argument count, in the family's order.
constexpr const char* kRegistration =
    "ds_set_precision 1,ds_exists 2,"
    "ds_stack_create 0,ds_stack_destroy 1,ds_stack_clear 1,ds_stack_copy 2,ds_stack_size 1,ds_stack_empty 1,"
    "ds_stack_push -1,ds_stack_pop 1,ds_stack_top 1,ds_stack_write 1,ds_stack_read 2,"
    "ds_queue_create 0,ds_queue_destroy 1,ds_queue_clear 1,ds_queue_copy 2,ds_queue_size 1,ds_queue_empty 1,"
    "ds_queue_enqueue -1,ds_queue_dequeue 1,ds_queue_head 1,ds_queue_tail 1,ds_queue_write 1,ds_queue_read 2,"
    "ds_list_create 0,ds_list_destroy 1,ds_list_clear 1,ds_list_copy 2,ds_list_size 1,ds_list_empty 1,"
    "ds_list_add -1,ds_list_insert 3,ds_list_replace 3,ds_list_delete 2,ds_list_find_index 2,"
    "ds_list_find_value 2,ds_list_mark_as_list 2,ds_list_mark_as_map 2,ds_list_sort 2,ds_list_shuffle 1,"
    "ds_list_write 1,ds_list_read 2,ds_list_set 3,ds_list_set_post 3,ds_list_set_pre 3,"
    "ds_map_create 0,ds_map_destroy 1,ds_map_clear 1,ds_map_copy 2,ds_map_size 1,ds_map_empty 1,ds_map_add 3,"
    "ds_map_set 3,ds_map_set_pre 3,ds_map_set_post 3,ds_map_add_list 3,ds_map_add_map 3,ds_map_replace 3,"
    "ds_map_replace_list 3,ds_map_replace_map 3,ds_map_delete 2,ds_map_exists 2,ds_map_find_value 2,"
    "ds_map_find_previous 2,ds_map_find_next 2,ds_map_find_first 1,ds_map_find_last 1,ds_map_write 1,"
    "ds_map_read 2,ds_map_secure_save 2,ds_map_secure_load 1,"
    "ds_priority_create 0,ds_priority_destroy 1,ds_priority_clear 1,ds_priority_copy 2,ds_priority_size 1,"
    "ds_priority_empty 1,ds_priority_add 3,ds_priority_change_priority 3,ds_priority_find_priority 2,"
    "ds_priority_delete_value 2,ds_priority_delete_min 1,ds_priority_find_min 1,ds_priority_delete_max 1,"
    "ds_priority_find_max 1,ds_priority_write 1,ds_priority_read 2,"
    "ds_grid_create 2,ds_grid_destroy 1,ds_grid_copy 2,ds_grid_resize 3,ds_grid_width 1,ds_grid_height 1,"
    "ds_grid_clear 2,ds_grid_set 4,ds_grid_set_pre 4,ds_grid_set_post 4,ds_grid_add 4,ds_grid_multiply 4,"
    "ds_grid_set_region 6,ds_grid_add_region 6,ds_grid_multiply_region 6,ds_grid_set_disk 5,ds_grid_add_disk 5,"
    "ds_grid_multiply_disk 5,ds_grid_set_grid_region 8,ds_grid_add_grid_region 8,ds_grid_multiply_grid_region 8,"
    "ds_grid_get 3,ds_grid_get_sum 5,ds_grid_get_max 5,ds_grid_get_min 5,ds_grid_get_mean 5,"
    "ds_grid_get_disk_sum 4,ds_grid_get_disk_max 4,ds_grid_get_disk_min 4,ds_grid_get_disk_mean 4,"
    "ds_grid_value_exists 6,ds_grid_value_x 6,ds_grid_value_y 6,ds_grid_value_disk_exists 5,"
    "ds_grid_value_disk_x 5,ds_grid_value_disk_y 5,ds_grid_shuffle 1,ds_grid_write 1,ds_grid_read 2,"
    "ds_grid_sort 3";

TEST_F(DSBuiltinTest, RegistersTheFamilyInOrderAfterEarlierFamilies) {
    // Emptying the registry first makes the indexes predictable: the placeholder entry gets 0, the
    // ds names get 1 to 128 and the two JSON names get 129 and 130. Registering the families in
    // another order, or leaving earlier entries in place, would shift every index checked below.
    Builtin_FreeAll();
    Builtin_Register("earlier_family_name", nullptr, 0);
    DS_RegisterFunctions();
    File_RegisterJsonFunctions();

    std::vector<std::string> expected;
    std::stringstream list(kRegistration);
    // Splits the literal at its commas. Each piece of the literal but the last must therefore end
    // in a comma, or two items would fuse into one and the count below would fall short of 128.
    for (std::string item; std::getline(list, item, ',');)
        expected.push_back(item);
    // These two checks stop the test at once, because the loop below indexes both the expected
    // items and the registry entries up to 128.
    ASSERT_EQ(expected.size(), 128u);
    ASSERT_EQ(Builtin_Count(), 1 + 128 + 2);
    for (int i = 0; i < 128; ++i) {
        const BuiltinFunction* entry = Builtin_Entry(1 + i);
        // Joins name and count in the form of the literal, so a builtin taking any number of
        // values, registered with -1, compares as "ds_stack_push -1". One comparison thus covers
        // name, count and position.
        EXPECT_EQ(std::string(entry->name) + " " + std::to_string(entry->argCount), expected[static_cast<size_t>(i)]);
    }
    EXPECT_STREQ(Builtin_Entry(129)->name, "json_encode");
    EXPECT_EQ(Builtin_Entry(129)->argCount, 1);
    EXPECT_STREQ(Builtin_Entry(130)->name, "json_decode");
    EXPECT_EQ(Builtin_Entry(130)->argCount, 1);
}

// Builtins that look up an id: each with a valid-looking argument list whose
// id (99) names nothing must report the id error and leave the result alone.
TEST_F(DSBuiltinTest, InvalidIdsReportAndLeaveTheResult) {
    // The extra field is the number of arguments that follow the id. It is chosen so that the
    // count itself is acceptable: push and add get one value, because with the id alone they would
    // report the same error for another reason and the case would prove nothing about the id.
    const struct {
        const char* name;
        int extra;
    } cases[] = {
        {"ds_stack_destroy", 0},
        {"ds_stack_clear", 0},
        {"ds_stack_copy", 1},
        {"ds_stack_size", 0},
        {"ds_stack_empty", 0},
        {"ds_stack_push", 1},
        {"ds_stack_pop", 0},
        {"ds_stack_top", 0},
        {"ds_stack_write", 0},
        {"ds_stack_read", 1},
        {"ds_queue_destroy", 0},
        {"ds_queue_clear", 0},
        {"ds_queue_copy", 1},
        {"ds_queue_size", 0},
        {"ds_queue_empty", 0},
        {"ds_queue_enqueue", 1},
        {"ds_queue_dequeue", 0},
        {"ds_queue_head", 0},
        {"ds_queue_tail", 0},
        {"ds_queue_write", 0},
        {"ds_queue_read", 1},
        {"ds_list_destroy", 0},
        {"ds_list_clear", 0},
        {"ds_list_copy", 1},
        {"ds_list_size", 0},
        {"ds_list_empty", 0},
        {"ds_list_add", 1},
        {"ds_list_insert", 2},
        {"ds_list_replace", 2},
        {"ds_list_delete", 1},
        {"ds_list_find_index", 1},
        {"ds_list_find_value", 1},
        {"ds_list_mark_as_list", 1},
        {"ds_list_mark_as_map", 1},
        {"ds_list_sort", 1},
        {"ds_list_shuffle", 0},
        {"ds_list_write", 0},
        {"ds_list_read", 1},
        {"ds_list_set", 2},
        {"ds_list_set_post", 2},
        {"ds_list_set_pre", 2},
        {"ds_priority_destroy", 0},
        {"ds_priority_clear", 0},
        {"ds_priority_copy", 1},
        {"ds_priority_size", 0},
        {"ds_priority_empty", 0},
        {"ds_priority_add", 2},
        {"ds_priority_change_priority", 2},
        {"ds_priority_find_priority", 1},
        {"ds_priority_delete_value", 1},
        {"ds_priority_delete_min", 0},
        {"ds_priority_find_min", 0},
        {"ds_priority_delete_max", 0},
        {"ds_priority_find_max", 0},
        {"ds_priority_write", 0},
        {"ds_priority_read", 1},
    };
    for (const auto& c : cases) {
        // Three slots are enough for the largest case, an id and two more arguments. The others
        // are real zeros, which are plausible positions, values or priorities, so the id 99 is the
        // only thing wrong.
        RValue args[3];
        RValue_InitReal(&args[0], 99);
        RValue_InitReal(&args[1], 0);
        RValue_InitReal(&args[2], 0);
        int32_t index = -1;
        ASSERT_TRUE(Builtin_Find(c.name, &index)) << c.name;
        RValue result;
        // 1234 is a marker that none of these builtins would produce here. If a routine cleared or
        // set the result before checking the id, the marker would be lost.
        RValue_InitReal(&result, 1234);
        // The registry's call would clear the result first; call the routine
        // directly to see that it stays as prepared.
        Builtin_Entry(index)->routine(result, nullptr, nullptr, 1 + c.extra, args);
        EXPECT_EQ(dstest::Show(result), "1234") << c.name;
        // Expecting exactly one report on each pass works because reading the reports also empties
        // them. Later tests rely on this too when they check for no reports after an expected
        // error.
        EXPECT_EQ(Reports(), std::vector<std::string>{kNoSuch}) << c.name;
    }
}

TEST_F(DSBuiltinTest, IdsAreSlotsReusedLowestFirstWithOneSpacePerKind) {
    EXPECT_EQ(Number("ds_list_create", {}), 0);
    EXPECT_EQ(Number("ds_list_create", {}), 1);
    EXPECT_EQ(Number("ds_list_create", {}), 2);
    Do("ds_list_destroy", {R(1)});
    // The first stack gets 0 although list 0 is live, because each kind numbers its own slots. The
    // next list then takes the freed slot 1, and only after that does the pool grow to 3.
    EXPECT_EQ(Number("ds_stack_create", {}), 0);
    EXPECT_EQ(Number("ds_list_create", {}), 1);
    EXPECT_EQ(Number("ds_list_create", {}), 3);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(DSBuiltinTest, ExistsByKind) {
    const int map = Number("ds_map_create", {});
    const int list = Number("ds_list_create", {});
    Do("ds_list_create", {});
    Do("ds_list_destroy", {R(1)});
    // An id means nothing without its kind. The map and the list both have id 0, so asking for the
    // map's id as kind 2 finds the list and answers 1. List 1 was destroyed and answers 0. Unknown
    // kinds such as 7 and the negative id also answer 0 without a report, and 0.9 is truncated to
    // 0, which finds the map.
    const struct {
        double id, kind;
        const char* answer;
    } cases[] = {
        {static_cast<double>(map), 1, "1"},
        {static_cast<double>(list), 2, "1"},
        {static_cast<double>(map), 2, "1"},
        {1, 2, "0"},
        {0, 3, "0"},
        {0, 7, "0"},
        {0, 0, "0"},
        {-1, 1, "0"},
        {0.9, 1, "1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text("ds_exists", {R(c.id), R(c.kind)}), c.answer) << c.id << " " << c.kind;
    EXPECT_TRUE(Reports().empty());
}

TEST_F(DSBuiltinTest, Stack) {
    const int s = Number("ds_stack_create", {});
    EXPECT_EQ(Text("ds_stack_empty", {R(s)}), "1");
    EXPECT_EQ(Text("ds_stack_pop", {R(s)}), "undefined");
    EXPECT_EQ(Text("ds_stack_top", {R(s)}), "undefined");
    // Values are pushed from left to right, so the last argument ends on top: the pops below give
    // 3 and then "two", leaving only 1 for the copy further down.
    Do("ds_stack_push", {R(s), R(1), S("two"), R(3)});
    EXPECT_EQ(Text("ds_stack_size", {R(s)}), "3");
    EXPECT_EQ(Text("ds_stack_top", {R(s)}), "3");
    EXPECT_EQ(Text("ds_stack_pop", {R(s)}), "3");
    EXPECT_EQ(Text("ds_stack_pop", {R(s)}), "\"two\"");
    EXPECT_EQ(Text("ds_stack_empty", {R(s)}), "0");
    EXPECT_TRUE(Reports().empty());

    // Too few arguments to push is the id error, even for a live stack.
    Do("ds_stack_push", {R(s)});
    EXPECT_EQ(Reports(), std::vector<std::string>{kNoSuch});

    const int t = Number("ds_stack_create", {});
    // The target comes first and the source second. Popping the copy must leave the source at size
    // 1, which shows that the two stacks do not share their entries.
    Do("ds_stack_copy", {R(t), R(s)});
    EXPECT_EQ(Text("ds_stack_pop", {R(t)}), "1");
    EXPECT_EQ(Text("ds_stack_size", {R(s)}), "1");
    Do("ds_stack_clear", {R(s)});
    EXPECT_EQ(Text("ds_stack_size", {R(s)}), "0");

    Do("ds_stack_destroy", {R(s)});
    EXPECT_TRUE(Reports().empty());
    // A second destroy of the same stack reports the id error. Lists differ: destroying a list
    // slot that is already free is quiet, as DestroyReportsOnlyIdsOutsideThePool checks.
    Do("ds_stack_destroy", {R(s)});
    EXPECT_EQ(Reports(), std::vector<std::string>{kNoSuch});
}

TEST_F(DSBuiltinTest, Queue) {
    const int q = Number("ds_queue_create", {});
    EXPECT_EQ(Text("ds_queue_dequeue", {R(q)}), "undefined");
    EXPECT_EQ(Text("ds_queue_head", {R(q)}), "undefined");
    EXPECT_EQ(Text("ds_queue_tail", {R(q)}), "undefined");
    // Enqueuing with no values is accepted quietly and adds nothing, whereas pushing onto a stack
    // or adding to a list with only the id is reported as an id error.
    Do("ds_queue_enqueue", {R(q)});
    EXPECT_EQ(Text("ds_queue_size", {R(q)}), "0");
    Do("ds_queue_enqueue", {R(q), S("a"), S("b"), R(3)});
    EXPECT_EQ(Text("ds_queue_head", {R(q)}), "\"a\"");
    EXPECT_EQ(Text("ds_queue_tail", {R(q)}), "3");
    EXPECT_EQ(Text("ds_queue_dequeue", {R(q)}), "\"a\"");
    EXPECT_EQ(Text("ds_queue_size", {R(q)}), "2");
    EXPECT_EQ(Text("ds_queue_empty", {R(q)}), "0");
    EXPECT_TRUE(Reports().empty());

    // Many dequeues move the rest to the front; order and count survive.
    for (int i = 0; i < 40; ++i)
        Do("ds_queue_enqueue", {R(q), R(100 + i)});
    // The queue holds "b" and 3 from before plus 40 new values, 42 in all. Thirty dequeues take
    // those two and then 100 to 127, which leaves 12 entries with 128 at the head.
    for (int i = 0; i < 30; ++i)
        Do("ds_queue_dequeue", {R(q)});
    EXPECT_EQ(Text("ds_queue_size", {R(q)}), "12");
    EXPECT_EQ(Text("ds_queue_head", {R(q)}), "128");
    Do("ds_queue_clear", {R(q)});
    EXPECT_EQ(Text("ds_queue_empty", {R(q)}), "1");
}

// The source id of ds_queue_copy is the real rounded to the nearest integer
// (ties to even) where other ids are truncated.
TEST_F(DSBuiltinTest, QueueCopyRoundsItsSourceId) {
    // Each queue holds ten times its own id, so the head found after a copy tells which queue was
    // the source: 20 means queue 2 and 30 means queue 3.
    for (int i = 0; i < 4; ++i) {
        const int q = Number("ds_queue_create", {});
        Do("ds_queue_enqueue", {R(q), R(q * 10)});
    }
    const int target = Number("ds_queue_create", {});
    ASSERT_EQ(target, 4);
    const struct {
        // Ties decide between rounding rules: 2.5 goes down to 2 and 1.5 goes up to 2, so both
        // give 20. Truncation would turn 1.5 into queue 1 with head 10, and 2.7 into queue 2
        // instead of 3.
        double source;
        const char* head;
    } cases[] = {{2.5, "20"}, {2.7, "30"}, {1.5, "20"}, {0.4, "0"}, {3.49, "30"}};
    for (const auto& c : cases) {
        // The target id is truncated: 4.9 is queue 4.
        Do("ds_queue_copy", {R(4.9), R(c.source)});
        EXPECT_EQ(Text("ds_queue_head", {R(4)}), c.head) << c.source;
    }
    EXPECT_TRUE(Reports().empty());
    // 4.5 rounds to the even 4, so the queue is copied onto itself without a report; rounding up
    // would name queue 5, which does not exist. The 5.5 below becomes 6, which is no queue either,
    // and is reported.
    Do("ds_queue_copy", {R(4), R(4.5)});
    EXPECT_TRUE(Reports().empty());
    Do("ds_queue_copy", {R(4), R(5.5)});
    EXPECT_EQ(Reports(), std::vector<std::string>{kNoSuch});
}

TEST_F(DSBuiltinTest, ListEditing) {
    const int l = Number("ds_list_create", {});
    // The edits run in order from 1 2 3. Inserting at 3, the size, appends "end", while positions
    // 5 and -1 are ignored. Inserting at 0 gives "first" 1 2 3 "end". Replacing position 1 changes
    // 1 to "one", and position 5 is just past the five entries. Deleting position 2 removes the 2,
    // and deleting 4 is then past the end. Four entries remain: "first" "one" 3 "end".
    Do("ds_list_add", {R(l), R(1), R(2), R(3)});
    Do("ds_list_insert", {R(l), R(3), S("end")});
    Do("ds_list_insert", {R(l), R(5), S("beyond")});
    Do("ds_list_insert", {R(l), R(-1), S("before")});
    Do("ds_list_insert", {R(l), R(0), S("first")});
    Do("ds_list_replace", {R(l), R(1), S("one")});
    Do("ds_list_replace", {R(l), R(5), S("nowhere")});
    Do("ds_list_delete", {R(l), R(2)});
    Do("ds_list_delete", {R(l), R(4)});
    std::string shown;
    // Starts one before the first position and stops one after the last, so both out-of-range
    // reads must give undefined rather than an error.
    for (int i = -1; i <= 4; ++i)
        shown += Text("ds_list_find_value", {R(l), R(i)}) + " ";
    EXPECT_EQ(shown, "undefined \"first\" \"one\" 3 \"end\" undefined ");
    EXPECT_EQ(Text("ds_list_size", {R(l)}), "4");
    EXPECT_EQ(Text("ds_list_find_index", {R(l), S("end")}), "3");
    EXPECT_EQ(Text("ds_list_find_index", {R(l), S("missing")}), "-1");

    Do("ds_list_add", {R(l)});
    EXPECT_EQ(Reports(), std::vector<std::string>{kNoSuch});
}

TEST_F(DSBuiltinTest, FindIndexUsesTheDsPrecision) {
    const int l = Number("ds_list_create", {});
    Do("ds_list_add", {R(l), R(1.0005)});
    EXPECT_EQ(Text("ds_list_find_index", {R(l), R(1)}), "-1");
    // The precision counts by its size, not its sign: 1.0005 and 1 differ by 0.0005, which lies
    // within 0.001, so the search now finds position 0. Before this call the same search gives -1.
    Do("ds_set_precision", {R(-0.001)});
    EXPECT_EQ(Text("ds_list_find_index", {R(l), R(1)}), "0");
}

class DSListSetTest : public DSBuiltinTest {
protected:
    // Reads the list back through the builtins themselves, so what it shows is what a caller would
    // see. Entries are separated by single spaces and an empty list gives an empty string.
    std::string Contents(int l) {
        std::string shown;
        const int n = Number("ds_list_size", {R(l)});
        for (int i = 0; i < n; ++i)
            shown += (i > 0 ? " " : "") + Text("ds_list_find_value", {R(l), R(i)});
        return shown;
    }
};

TEST_F(DSListSetTest, SetBeyondTheEndFillsWithRealZero) {
    const int l = Number("ds_list_create", {});
    // Setting position 5 of an empty list makes six entries: five real zeros and then the value.
    // The negative position below leaves the size at 6.
    Do("ds_list_set", {R(l), R(5), S("x")});
    EXPECT_EQ(Contents(l), "0 0 0 0 0 \"x\"");
    Do("ds_list_set", {R(l), R(-1), S("y")});
    EXPECT_EQ(Number("ds_list_size", {R(l)}), 6);
}

// Storage released by a clear or a delete never shows through a later set.
TEST_F(DSListSetTest, SetBeyondTheEndAfterClearShowsNoOldValues) {
    const int l = Number("ds_list_create", {});
    Do("ds_list_add", {R(l), S("a"), S("b"), S("c"), S("d")});
    Do("ds_list_clear", {R(l)});
    // Positions 0 to 2 held "a", "b" and "c" before the clear. They must come back as real zeros,
    // not as leftover strings.
    Do("ds_list_set", {R(l), R(3), S("x")});
    EXPECT_EQ(Contents(l), "0 0 0 \"x\"");

    // Deletes from the end, so position 3 goes before position 2 and two zeros remain. The next
    // set has to fill position 2 again, and set_post returns 0 for position 3: the filled value,
    // neither the deleted "x" nor undefined.
    Do("ds_list_delete", {R(l), R(3)});
    Do("ds_list_delete", {R(l), R(2)});
    EXPECT_EQ(Text("ds_list_set_post", {R(l), R(3), S("y")}), "0");
    EXPECT_EQ(Contents(l), "0 0 0 \"y\"");
}

TEST_F(DSListSetTest, SetPostAndSetPre) {
    const int l = Number("ds_list_create", {});
    Do("ds_list_add", {R(l), S("old")});
    EXPECT_EQ(Text("ds_list_set_post", {R(l), R(0), S("new")}), "\"old\"");
    EXPECT_EQ(Text("ds_list_set_pre", {R(l), R(0), S("newer")}), "\"newer\"");
    // The list has one entry, so setting position 2 first fills position 1 with 0. set_pre returns
    // the value just stored, while set_post returns the one it replaced.
    EXPECT_EQ(Text("ds_list_set_pre", {R(l), R(2), R(7)}), "7");
    EXPECT_EQ(Contents(l), "\"newer\" 0 7");
    // set_pre reads its id rounded: 0.5 is 0, 0.7 is 1 (no such list).
    EXPECT_EQ(Text("ds_list_set_pre", {R(0.5), R(0), R(9)}), "9");
    EXPECT_TRUE(Reports().empty());
    // The result is undefined because the call through the registry clears it first and the
    // routine leaves it alone when the id names no list.
    EXPECT_EQ(Text("ds_list_set_pre", {R(0.7), R(0), R(9)}), "undefined");
    EXPECT_EQ(Reports(), std::vector<std::string>{kNoSuch});
}

TEST_F(DSListSetTest, SortAscendingKeepsEqualsDescendingReversesThem) {
    const int l = Number("ds_list_create", {});
    Do("ds_list_add", {R(l), R(2), R(2.0000000001), R(1), R(3)});
    // A second argument of 1 sorts ascending and 0 descending. Both lists start with the same
    // values in the same order, and the descending result is the exact mirror of the ascending
    // one, also for the pair that differs only by 0.0000000001.
    Do("ds_list_sort", {R(l), R(1)});
    EXPECT_EQ(Contents(l), "1 2 2.0000000001 3");
    const int m = Number("ds_list_create", {});
    Do("ds_list_add", {R(m), R(2), R(2.0000000001), R(1), R(3)});
    Do("ds_list_sort", {R(m), R(0)});
    EXPECT_EQ(Contents(m), "3 2.0000000001 2 1");
}

TEST_F(DSListSetTest, ShuffleKeepsTheValues) {
    // A fixed seed makes the shuffled order repeatable. The last check needs that, since a random
    // order could in principle come out sorted.
    Random_Seed(7);
    const int l = Number("ds_list_create", {});
    for (int i = 0; i < 20; ++i)
        Do("ds_list_add", {R(l), R(i)});
    Do("ds_list_shuffle", {R(l)});
    std::vector<int> values;
    for (int i = 0; i < 20; ++i)
        values.push_back(Number("ds_list_find_value", {R(l), R(i)}));
    // Sorting a copy must give 0 to 19 in turn, which shows that no value was lost or doubled. The
    // unsorted original is kept to show that the order really changed.
    std::vector<int> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(sorted[static_cast<size_t>(i)], i);
    EXPECT_FALSE(std::is_sorted(values.begin(), values.end()));
}

TEST_F(DSListSetTest, WriteAndReadBack) {
    const int l = Number("ds_list_create", {});
    Do("ds_list_add", {R(l), R(1.5), S("two")});
    RValue text = Call("ds_list_write", {R(l)});
    // Stops here on any other kind, since the next check follows the string pointer. The text is
    // hexadecimal with the low byte first: 301 is 0x12D and becomes 2D010000, and the count 2
    // becomes 02000000.
    ASSERT_EQ(text.Kind(), VALUE_STRING);
    // Header 301, count 2, then the value records.
    EXPECT_EQ(std::string(text.pRefString->m_pString).substr(0, 16), "2D01000002000000");
    const int m = Number("ds_list_create", {});
    Do("ds_list_add", {R(m), S("replaced")});
    RValue args[2] = {dstest::R(m), text};
    // A call by index takes an array of pointers to the arguments, while calling a routine
    // directly takes the values in a row. The written string is released only after the call that
    // reads it.
    RValue* pointers[2] = {&args[0], &args[1]};
    int32_t read = -1;
    ASSERT_TRUE(Builtin_Find("ds_list_read", &read));
    RValue result = Undefined();
    Builtin_CallByIndex(nullptr, nullptr, result, 2, read, pointers);
    RValue_Release(&text);
    // The earlier entry "replaced" is gone, so reading replaces the contents instead of adding to
    // them.
    EXPECT_EQ(Contents(m), "1.5 \"two\"");

    // A text that is not a string, or of another kind's header, changes nothing.
    Do("ds_list_read", {R(m), R(301)});
    // This is the first stack of the test, so its id is 0, the id used to write it on the next
    // line. Its text is a valid string and can be refused only for its header.
    Do("ds_stack_push", {R(Number("ds_stack_create", {})), R(1)});
    RValue stackText = Call("ds_stack_write", {R(0)});
    RValue args2[2] = {dstest::R(m), stackText};
    RValue* pointers2[2] = {&args2[0], &args2[1]};
    Builtin_CallByIndex(nullptr, nullptr, result, 2, read, pointers2);
    RValue_Release(&stackText);
    EXPECT_EQ(Contents(m), "1.5 \"two\"");
    EXPECT_TRUE(Reports().empty());
}

TEST_F(DSListSetTest, MarksReturnTheMarkedValue) {
    const int l = Number("ds_list_create", {});
    const int inner = Number("ds_list_create", {});
    const int map = Number("ds_map_create", {});
    Do("ds_list_add", {R(l), R(inner), R(map)});
    // The marked value is shown with its kind and id: the inner list is list 1 and the map is map
    // 0. Position 2 further down is past the two entries, so marking it gives undefined and no
    // report.
    EXPECT_EQ(Text("ds_list_mark_as_list", {R(l), R(0)}), "list:1");
    EXPECT_EQ(Text("ds_list_mark_as_map", {R(l), R(1)}), "map:0");
    EXPECT_EQ(Text("ds_list_find_value", {R(l), R(1)}), "map:0");
    EXPECT_EQ(Text("ds_list_mark_as_map", {R(l), R(2)}), "undefined");
    // Marking hands the structures over to the outer list, so destroying it must destroy both of
    // them as well.
    Do("ds_list_destroy", {R(l)});
    EXPECT_EQ(Text("ds_exists", {R(inner), R(2)}), "0");
    EXPECT_EQ(Text("ds_exists", {R(map), R(1)}), "0");
    EXPECT_TRUE(Reports().empty());
}

// A list holding (marked as a map) a map that holds a marked list: destroying
// the outer list destroys all three.
TEST_F(DSListSetTest, DestroyCascadesThroughMarks) {
    const int outer = Number("ds_list_create", {});
    const int map = Number("ds_map_create", {});
    const int inner = Number("ds_list_create", {});
    Do("ds_list_add", {R(inner), S("deep")});
    EXPECT_EQ(Text("ds_map_add_list", {R(map), S("l"), R(inner)}), "1");
    Do("ds_list_add", {R(outer), R(map)});
    Do("ds_list_mark_as_map", {R(outer), R(0)});
    Do("ds_list_destroy", {R(outer)});
    EXPECT_EQ(Text("ds_exists", {R(outer), R(2)}), "0");
    EXPECT_EQ(Text("ds_exists", {R(map), R(1)}), "0");
    EXPECT_EQ(Text("ds_exists", {R(inner), R(2)}), "0");

    // Clearing destroys too; a mark whose structure is gone is skipped.
    const int holder = Number("ds_list_create", {});
    const int child = Number("ds_list_create", {});
    const int gone = Number("ds_list_create", {});
    Do("ds_list_add", {R(holder), R(child), R(gone)});
    Do("ds_list_mark_as_list", {R(holder), R(0)});
    Do("ds_list_mark_as_list", {R(holder), R(1)});
    // Destroying this list first leaves a mark in the holder that points to a free slot. The clear
    // must pass over it and still destroy the live child, without a report.
    Do("ds_list_destroy", {R(gone)});
    Do("ds_list_clear", {R(holder)});
    EXPECT_EQ(Text("ds_exists", {R(child), R(2)}), "0");
    EXPECT_EQ(Text("ds_list_size", {R(holder)}), "0");
    EXPECT_TRUE(Reports().empty());
}

TEST_F(DSListSetTest, DestroyReportsOnlyIdsOutsideThePool) {
    const int a = Number("ds_list_create", {});
    Number("ds_list_create", {});
    Do("ds_list_destroy", {R(a)});
    Do("ds_list_destroy", {R(a)});
    EXPECT_TRUE(Reports().empty());
    // Two lists were created, so the pool has slots 0 and 1. Slot 0 was destroyed twice without a
    // report because it is still within the pool; 2, just past the end, and -1 are outside it.
    Do("ds_list_destroy", {R(2)});
    Do("ds_list_destroy", {R(-1)});
    EXPECT_EQ(Reports(), (std::vector<std::string>{kNoSuch, kNoSuch}));
}

TEST_F(DSListSetTest, CopyTakesTheValues) {
    const int a = Number("ds_list_create", {});
    const int b = Number("ds_list_create", {});
    Do("ds_list_add", {R(a), S("x"), R(2)});
    Do("ds_list_add", {R(b), S("gone")});
    // The target comes first and its old entry is replaced. Adding to the source afterwards must
    // not show in the copy.
    Do("ds_list_copy", {R(b), R(a)});
    Do("ds_list_add", {R(a), R(3)});
    EXPECT_EQ(Contents(b), "\"x\" 2");
    // Copying a list onto itself must keep its entries; clearing the target before reading the
    // source would leave it empty.
    Do("ds_list_copy", {R(b), R(b)});
    EXPECT_EQ(Contents(b), "\"x\" 2");
    Do("ds_list_copy", {R(b), R(7)});
    EXPECT_EQ(Reports(), std::vector<std::string>{kNoSuch});
}

TEST_F(DSBuiltinTest, PriorityMinimumAmongEqualsIsTheFirst) {
    const int p = Number("ds_priority_create", {});
    // The value comes before its priority. "b" and "c" both have priority 1, so the one added
    // first is found and removed first.
    Do("ds_priority_add", {R(p), S("a"), R(3)});
    Do("ds_priority_add", {R(p), S("b"), R(1)});
    Do("ds_priority_add", {R(p), S("c"), R(1)});
    EXPECT_EQ(Text("ds_priority_find_min", {R(p)}), "\"b\"");
    EXPECT_EQ(Text("ds_priority_delete_min", {R(p)}), "\"b\"");
    EXPECT_EQ(Text("ds_priority_find_min", {R(p)}), "\"c\"");
    EXPECT_EQ(Text("ds_priority_find_max", {R(p)}), "\"a\"");
    EXPECT_EQ(Text("ds_priority_size", {R(p)}), "2");
}

TEST_F(DSBuiltinTest, PriorityRemovalMovesTheLastEntry) {
    const int p = Number("ds_priority_create", {});
    Do("ds_priority_add", {R(p), S("a"), R(1)});
    Do("ds_priority_add", {R(p), S("b"), R(5)});
    Do("ds_priority_add", {R(p), S("c"), R(2)});
    Do("ds_priority_add", {R(p), S("d"), R(5)});
    // Removes an entry from the middle. Among those left, "b" and "d" share priority 5, and "b"
    // must still be found first; once it is removed, "d" is the maximum.
    Do("ds_priority_delete_value", {R(p), S("c")});
    EXPECT_EQ(Text("ds_priority_find_max", {R(p)}), "\"b\"");
    EXPECT_EQ(Text("ds_priority_delete_max", {R(p)}), "\"b\"");
    EXPECT_EQ(Text("ds_priority_find_max", {R(p)}), "\"d\"");
    EXPECT_EQ(Text("ds_priority_find_priority", {R(p), S("a")}), "1");
    EXPECT_EQ(Text("ds_priority_find_priority", {R(p), S("zz")}), "undefined");
    Do("ds_priority_change_priority", {R(p), S("a"), R(9)});
    EXPECT_EQ(Text("ds_priority_find_max", {R(p)}), "\"a\"");
    // Changing the priority of an unknown value must not add it: with priority 0 it would have
    // become the minimum in place of "d", which has 5 against 9 for "a".
    Do("ds_priority_change_priority", {R(p), S("zz"), R(0)});
    EXPECT_EQ(Text("ds_priority_find_min", {R(p)}), "\"d\"");
}

TEST_F(DSBuiltinTest, PriorityEmptyAnswers) {
    const int p = Number("ds_priority_create", {});
    // On an empty queue the delete calls answer a real 0 while the find calls answer undefined,
    // and none of them reports an error.
    EXPECT_EQ(Text("ds_priority_delete_min", {R(p)}), "0");
    EXPECT_EQ(Text("ds_priority_delete_max", {R(p)}), "0");
    EXPECT_EQ(Text("ds_priority_find_min", {R(p)}), "undefined");
    EXPECT_EQ(Text("ds_priority_find_max", {R(p)}), "undefined");
    EXPECT_EQ(Text("ds_priority_empty", {R(p)}), "1");
    EXPECT_TRUE(Reports().empty());
}

TEST_F(DSBuiltinTest, PriorityCopyWriteAndRead) {
    const int p = Number("ds_priority_create", {});
    Do("ds_priority_add", {R(p), S("a"), R(2)});
    Do("ds_priority_add", {R(p), S("b"), R(1)});
    const int q = Number("ds_priority_create", {});
    Do("ds_priority_copy", {R(q), R(p)});
    EXPECT_EQ(Text("ds_priority_delete_min", {R(q)}), "\"b\"");
    EXPECT_EQ(Text("ds_priority_size", {R(p)}), "2");

    // Write reads its id rounded: 0.5 is priority queue 0.
    RValue text = Call("ds_priority_write", {R(0.5)});
    ASSERT_EQ(text.Kind(), VALUE_STRING);
    // The low byte comes first: F5010000 is 0x1F5, or 501, the header of a priority queue, where a
    // list has 301.
    EXPECT_EQ(std::string(text.pRefString->m_pString).substr(0, 8), "F5010000");
    const int r = Number("ds_priority_create", {});
    RValue args[2] = {dstest::R(r), text};
    RValue* pointers[2] = {&args[0], &args[1]};
    int32_t read = -1;
    ASSERT_TRUE(Builtin_Find("ds_priority_read", &read));
    RValue result = Undefined();
    Builtin_CallByIndex(nullptr, nullptr, result, 2, read, pointers);
    RValue_Release(&text);
    EXPECT_EQ(Text("ds_priority_size", {R(r)}), "2");
    EXPECT_EQ(Text("ds_priority_find_min", {R(r)}), "\"b\"");
    EXPECT_TRUE(Reports().empty());
}

TEST_F(DSBuiltinTest, TooFewArgumentsAreRefusedWithoutReadingBeyondThem) {
    Number("ds_list_create", {});
    // The position is given but not the value. Had the routine run, inserting at 0 would have
    // grown the empty list to one entry; the size check below shows that it did not.
    RValue result = Call("ds_list_insert", {R(0), R(0)});
    RValue_Release(&result);
    EXPECT_EQ(Reports(), std::vector<std::string>{"Illegal argument count"});
    EXPECT_EQ(Text("ds_list_size", {R(0)}), "0");
}

}  // namespace
