/*
 * Covers how variable ids and names resolve while a game runs: built-in ids go to registered
 * getters and setters, ids from the user base up go to an object's slots or its named list, and a
 * scope code, object index or instance id selects the instances concerned. The fixture builds on
 * shared script fakes whose host lists the tests fill by hand. Name lookup depends on a format
 * switch: the older format has one table, the newer one has global, instance and per-entry local
 * names, with tables sized before names are defined. Later tests save and load the global block
 * and run a two-object scope chain through installed hooks.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "script/gc.h"
#include "script/object/js_internal.h"
#include "script/value_text.h"
#include "script/variable_list.h"
#include "script_fakes.h"

namespace {

using scripttest::ImageBuilder;
using valuetest::Real;
using valuetest::Str;

// First id of the user variables. U + n stands for entry n of a name table and for slot n of an
// object.
constexpr int32_t U = VARIABLE_USER_BASE;

// Records the calls that reach the fake built-ins: instance and array index for a read, the number
// for a write.
struct AccessLog {
    std::vector<std::pair<CInstance*, int>> gets;
    std::vector<double> sets;
};
AccessLog g_access;

bool GetX(CInstance* instance, int arrayIndex, RValue* out) {
    g_access.gets.emplace_back(instance, arrayIndex);
    RValue_Release(out);
    RValue_InitReal(out, 12.5);
    return true;
}
// Logs the number before judging it, so a refused negative value still appears in the log. That
// separates a refusal by the setter from a call that never reached one.
bool SetX(CInstance*, int, RValue* value) {
    g_access.sets.push_back(value->val);
    return value->val >= 0;
}
// Leaves out untouched and reports failure. It is enough for tests that only register entries.
bool GetNothing(CInstance*, int, RValue*) {
    return false;
}

class VariableTest : public scripttest::ScriptTest {
protected:
    void SetUp() override {
        {
            // The collector table and the spare named-list nodes live for the
            // whole run: take them before the fixture counts blocks.
            QVObjectBase_Free(QVObjectBase_New(0));
            QVObjectBase_FreePool();
            QVObjectBase scratch(0, VALUE_UNSET);
            // When scratch goes out of scope its sixteen nodes become spares, so a test that needs
            // no more than these takes no new node blocks.
            for (int i = 0; i < 16; ++i)
                scratch.AddReal(("spare" + std::to_string(i)).c_str(), 0, 0);
            Variable_SetGlobalObject(&scratch);
            Variable_SetGlobalObject(nullptr);
        }
        ScriptTest::SetUp();
        // The log is a global and would otherwise carry calls over from the test before.
        g_access = AccessLog();
    }
    void TearDown() override {
        // The instances go before the base class finishes its own teardown, because their slots
        // and named lists may still hold blocks.
        for (CInstance* instance : owned_)
            delete instance;
        ScriptTest::TearDown();
    }
    // The instance belongs to the fixture. With inRoom false it is left out of the room, and a
    // test can then put it on a pending list alone. The object lists are not filled here in either
    // case.
    CInstance* Make(int32_t id, int32_t object, int slots, bool inRoom = true) {
        auto* instance = new CInstance(id, object, slots);
        owned_.push_back(instance);
        if (inRoom) host.room.push_back(instance);
        return instance;
    }

    std::vector<CInstance*> owned_;
};

TEST_F(VariableTest, BuiltinTableHoldsFiveHundred) {
    // Fills the table to its last entry. Odd entries get a setter and even ones none, which the
    // canSet checks on entries 0 and 1 rely on.
    for (int i = 0; i < VARIABLE_BUILTIN_CAPACITY; ++i) {
        BuiltinVariable_Register(("v" + std::to_string(i)).c_str(), GetNothing, i % 2 ? SetX : nullptr);
    }
    EXPECT_TRUE(host.messages.empty());
    BuiltinVariable_Register("one_too_many", GetNothing, nullptr);
    // The 501st registration is reported once and dropped: the count stays at 500 and the name
    // cannot be found.
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], "INTERNAL ERROR: Adding too many variables");
    EXPECT_EQ(BuiltinVariable_Count(), 500);
    EXPECT_EQ(BuiltinVariable_Find("one_too_many"), -1);
    EXPECT_EQ(BuiltinVariable_Find("v499"), 499);
    // Names are compared with regard to case.
    EXPECT_EQ(BuiltinVariable_Find("V499"), -1);
    EXPECT_STREQ(BuiltinVariable_GetName(499), "v499");
    // An index just past either end gives a placeholder text rather than null, so the result can
    // be printed without a check.
    EXPECT_STREQ(BuiltinVariable_GetName(500), "<unknown built-in variable>");
    EXPECT_STREQ(BuiltinVariable_GetName(-1), "<unknown built-in variable>");
    EXPECT_FALSE(BuiltinVariable_Entry(0)->canSet);
    EXPECT_TRUE(BuiltinVariable_Entry(1)->canSet);
}

TEST_F(VariableTest, BuiltinVariablesGoThroughGetterAndSetter) {
    BuiltinVariable_Register("x", GetX, SetX);
    BuiltinVariable_Register("y", GetX, SetX);
    BuiltinVariable_Register("id", GetX, nullptr);
    CInstance* self = Make(100001, 0, 0);
    RValue out = Real(0);
    // Ids follow the order of registration, so 1 is "y". The instance and the array index 7 must
    // arrive at the getter unchanged.
    EXPECT_TRUE(Variable_GetById(self, 1, 7, &out));
    EXPECT_EQ(out.val, 12.5);
    ASSERT_EQ(g_access.gets.size(), 1u);
    EXPECT_EQ(g_access.gets[0], std::make_pair(self, 7));

    RValue value = Real(3);
    EXPECT_TRUE(Variable_SetById(self, 0, ARRAY_INDEX_NONE, &value));
    value = Real(-1);
    // The setter itself refuses negative numbers, and its false comes back to the caller.
    EXPECT_FALSE(Variable_SetById(self, 0, ARRAY_INDEX_NONE, &value));
    // No setter: false, and the value is ignored.
    EXPECT_FALSE(Variable_SetById(self, 2, ARRAY_INDEX_NONE, &value));
    // Just the two writes to id 0 were logged. The write to id 2 did not reach any setter.
    EXPECT_EQ(g_access.sets, (std::vector<double>{3, -1}));
    // Ids with no entry, and ids between the two spaces, are refused.
    for (int32_t id : {3, 499, 9999, 10000, 99999, -1}) {
        // Ids 3 and 499 fit the capacity of the table but have no entry behind them, so a check
        // against the capacity alone would not do.
        EXPECT_FALSE(Variable_GetById(self, id, ARRAY_INDEX_NONE, &out)) << id;
        EXPECT_FALSE(Variable_SetById(self, id, ARRAY_INDEX_NONE, &value)) << id;
    }
}

TEST_F(VariableTest, UserVariablesLiveInSlotsOrInTheNamedList) {
    CInstance* withSlots = Make(100001, 0, 4);
    CInstance* withoutSlots = Make(100002, 0, 0);
    RValue value = Str("hp");
    EXPECT_TRUE(Variable_SetById(withSlots, U + 2, ARRAY_INDEX_NONE, &value));
    EXPECT_TRUE(Variable_SetById(withoutSlots, U + 2, ARRAY_INDEX_NONE, &value));
    // The slot shares the string with the local and does not hold a duplicate. The instance
    // without slots keeps the same id in its named list instead.
    EXPECT_EQ(withSlots->m_slots[2].pRefString, value.pRefString);
    EXPECT_TRUE(withoutSlots->m_pVariables->HasId(U + 2));

    RValue element = Real(8);
    // Slot 1 was unset, so writing one element turns it into an array. The later read of row 5
    // fails because the array does not reach that far.
    EXPECT_TRUE(Variable_SetById(withSlots, U + 1, valuetest::Packed(1, 2), &element));
    RValue out = Real(0);
    EXPECT_TRUE(Variable_GetById(withSlots, U + 1, valuetest::Packed(1, 2), &out));
    EXPECT_EQ(out.val, 8);
    EXPECT_FALSE(Variable_GetById(withSlots, U + 1, valuetest::Packed(5, 0), &out));

    EXPECT_TRUE(Variable_GetById(withoutSlots, U + 2, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.pRefString, value.pRefString);
    // A variable beyond the slot vector goes to the named list.
    EXPECT_TRUE(Variable_SetById(withSlots, U + 40, ARRAY_INDEX_NONE, &element));
    // Index 40 is past the four slots. Storage is chosen by id, so one instance can use its slots
    // and its named list side by side.
    EXPECT_TRUE(withSlots->m_pVariables->HasId(U + 40));
    EXPECT_TRUE(Variable_GetById(withSlots, U + 40, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.val, 8);
    RValue_Release(&out);
    RValue_Release(&value);
    // A null instance makes the read fail rather than crash.
    EXPECT_FALSE(Variable_GetById(nullptr, U, ARRAY_INDEX_NONE, &out));
}

TEST_F(VariableTest, OldFormatNameTable) {
    BuiltinVariable_Register("x", GetX, SetX);
    EXPECT_EQ(Variable_FindName("speed_bonus"), -1);
    // Ids are handed out in the order names are added. Adding a name a second time returns its
    // first id and uses up no new one.
    EXPECT_EQ(Variable_AddName("speed_bonus"), U);
    EXPECT_EQ(Variable_AddName("lives_left"), U + 1);
    EXPECT_EQ(Variable_AddName("speed_bonus"), U);
    EXPECT_EQ(Variable_FindName("lives_left"), U + 1);
    // Built-ins are searched first, so "x" gives its built-in id and takes no place in the user
    // table. The next new name therefore gets U + 2.
    EXPECT_EQ(Variable_FindOrAddId("x"), 0);
    EXPECT_EQ(Variable_FindOrAddId("score2"), U + 2);
    EXPECT_STREQ(Variable_GetName(nullptr, SCOPE_SELF, U + 1), "lives_left");
    // In the older format the scope makes no difference to a user id: SCOPE_SELF and SCOPE_GLOBAL
    // read the same table.
    EXPECT_STREQ(Variable_GetName(nullptr, SCOPE_GLOBAL, U + 2), "score2");
    EXPECT_STREQ(Variable_GetName(nullptr, SCOPE_SELF, U + 3), "<unknown variable>");
    EXPECT_STREQ(Variable_GetName(nullptr, SCOPE_SELF, 0), "x");
    EXPECT_STREQ(Variable_GetName(nullptr, SCOPE_SELF, 5), "<unknown built-in variable>");
}

TEST_F(VariableTest, NewFormatNameTablesAndScopes) {
    BuiltinVariable_Register("x", GetX, SetX);
    Variable_SetNewFormat(true);
    // Makes room for 2 global and 3 instance names. The refused indices below, 2 for global and 3
    // for instance, are the first ones past these sizes.
    Variable_AllocNameTables(2, 3);
    // For built-ins the index passed in is ignored and the name decides. An unregistered name
    // gives -1.
    EXPECT_EQ(Variable_DefineName("x", SCOPE_BUILTIN, -6), 0);
    EXPECT_EQ(Variable_DefineName("nothing", SCOPE_BUILTIN, -6), -1);
    EXPECT_EQ(Variable_DefineName("g_score", SCOPE_GLOBAL, 1), U + 1);
    EXPECT_EQ(Variable_DefineName("hp", SCOPE_SELF, 0), U);
    EXPECT_EQ(Variable_DefineName("mp", SCOPE_SELF, 1), U + 1);
    // Indices from a data image are checked against the tables.
    EXPECT_EQ(Variable_DefineName("bad", SCOPE_SELF, 3), -1);
    EXPECT_EQ(Variable_DefineName("bad", SCOPE_GLOBAL, -1), -1);
    EXPECT_EQ(Variable_DefineName("bad", SCOPE_GLOBAL, 2), -1);
    // Locals, and any kind but global, instance and builtin, fill no table:
    // their id is the index above the user base.
    struct Defined {
        int32_t kind;
        int32_t index;
        int32_t id;
    };
    // The last two rows test the upper limit for an id: an index of 0x0FFFFFFF - U gives exactly
    // 0x0FFFFFFF, and one more is refused.
    const Defined others[] = {
        {SCOPE_LOCAL, 0, U},
        {SCOPE_LOCAL, 7, U + 7},
        {-2, 0, U},
        {-3, 4, U + 4},
        {SCOPE_LOCAL, -1, -1},
        {-2, -5, -1},
        {SCOPE_LOCAL, 0x0FFFFFFF - U, 0x0FFFFFFF},
        {SCOPE_LOCAL, 0x0FFFFFFF - U + 1, -1},
    };
    for (const Defined& d : others)
        EXPECT_EQ(Variable_DefineName("i", d.kind, d.index), d.id) << d.kind << " " << d.index;
    // The name "i" was given an id several times but stored in neither table, so no search may
    // find it.
    EXPECT_EQ(Variable_FindInstanceIndex("i"), -1);
    EXPECT_EQ(Variable_FindGlobalIndex("i"), -1);

    EXPECT_EQ(Variable_FindGlobalIndex("g_score"), 1);
    EXPECT_EQ(Variable_FindGlobalIndex("hp"), -1);
    EXPECT_EQ(Variable_FindInstanceIndex("mp"), 1);

    struct Case {
        int32_t scope;
        int32_t id;
        const char* name;
    };
    // U + 1 is "mp" for an instance and "g_score" for the global scope, so an id has no name
    // without its scope. Entry 2 of the instance table exists but was never defined, and entry 3
    // is past the end; both give the placeholder. The instance id 100005 reads the instance table,
    // while 100000 does not count as an instance id.
    const Case cases[] = {
        {-2, U + 1, "<unknown variable>"},
        {SCOPE_SELF, U + 1, "mp"},
        {-9, U, "hp"},
        {-11, U, "hp"},
        {100005, U + 1, "mp"},
        {100000, U + 1, "<unknown variable>"},
        {SCOPE_GLOBAL, U + 1, "g_score"},
        {SCOPE_GLOBAL, U, "<unknown variable>"},
        {SCOPE_SELF, U + 2, "<unknown variable>"},
        {SCOPE_SELF, U + 3, "<unknown variable>"},
        {SCOPE_GLOBAL, U + 2, "<unknown variable>"},
        {SCOPE_SELF, 0, "x"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(Variable_GetName(nullptr, c.scope, c.id), c.name) << c.scope << " " << c.id;
}

// A property reference's name comes with the hash the named lists key it
// by; the kept hashes must follow every change of the name tables.
TEST_F(VariableTest, PropertyNamesComeWithTheirListHashes) {
    // Checks that the name agrees with the general lookup and that the hash is that of this very
    // name. A hash left over from before a rename would fail the last comparison. Placeholder
    // texts need a matching hash as well.
    auto expectName = [](int32_t id, const char* name) {
        uint32_t hash = 0;
        EXPECT_STREQ(Variable_GetPropertyName(id, &hash), name) << id;
        EXPECT_STREQ(Variable_GetName(nullptr, -9, id), name) << id;
        EXPECT_EQ(hash, CVariableList_NameHash(name)) << id << " " << name;
    };
    BuiltinVariable_Register("x", GetX, SetX);
    Variable_SetNewFormat(true);
    Variable_AllocNameTables(1, 2);
    Variable_DefineName("hp", SCOPE_SELF, 0);
    Variable_DefineName("mp", SCOPE_SELF, 1);
    const struct {
        int32_t id;
        const char* name;
    } first[] = {
        {U, "hp"}, {U + 1, "mp"}, {U + 2, "<unknown variable>"}, {0, "x"}, {U - 1, "<unknown built-in variable>"}};
    for (const auto& c : first)
        expectName(c.id, c.name);
    // Renamed in place, added past the declared names, then a new table.
    Variable_DefineName("speed", SCOPE_SELF, 1);
    // Entry 1 was renamed in place, so its hash must change while that of its neighbour "hp"
    // stays.
    expectName(U + 1, "speed");
    expectName(U, "hp");
    // The table was sized for 2 names, so the first undeclared one gets index 2 and the kept
    // hashes have to grow with it.
    EXPECT_EQ(Variable_FindOrAddIdInScope("later", SCOPE_SELF, nullptr), U + 2);
    expectName(U + 2, "later");
    expectName(U + 1, "speed");
    Variable_AllocNameTables(0, 1);
    Variable_DefineName("w", SCOPE_SELF, 0);
    expectName(U, "w");
    // Allocating the tables again drops the earlier names. U + 1 was "speed" before and is unknown
    // now.
    expectName(U + 1, "<unknown variable>");
    // The older format's one table.
    Variable_SetNewFormat(false);
    const int32_t old = Variable_AddName("oldname");
    expectName(old, "oldname");
}

TEST_F(VariableTest, LocalNamesFromTheFunctionChunk) {
    Variable_SetNewFormat(true);
    ImageBuilder image;
    // A leading word keeps the texts away from the very start of the image.
    image.U32(0);
    uint32_t code = image.Text("gml_Script_walk");
    uint32_t a = image.Text("dx");
    uint32_t b = image.Text("dy");
    ImageBuilder table;
    // The words are the number of entries, the number of locals in this entry, the entry's name,
    // and then an index and a name for each local.
    table.U32(1);
    table.U32(2);
    table.U32(code);
    table.U32(0);
    table.U32(a);
    table.U32(1);
    table.U32(b);
    ASSERT_TRUE(Variable_ReadLocalNames(table.Data(), table.Size(), image.Data(), image.Size()));
    EXPECT_STREQ(Variable_GetName("gml_Script_walk", SCOPE_LOCAL, U + 1), "dy");
    // Scope -12 reads local names just as SCOPE_LOCAL does.
    EXPECT_STREQ(Variable_GetName("gml_Script_walk", -12, U), "dx");
    EXPECT_STREQ(Variable_GetName("gml_Script_walk", SCOPE_LOCAL, U + 2), "<unknown variable>");
    // Local names belong to one code entry. Another entry's name, or none, finds nothing even for
    // an id that is valid elsewhere.
    EXPECT_STREQ(Variable_GetName("gml_Script_run", SCOPE_LOCAL, U), "<unknown variable>");
    EXPECT_STREQ(Variable_GetName(nullptr, SCOPE_LOCAL, U), "<unknown variable>");

    // A count that promises more records than the table holds is refused.
    ImageBuilder cut;
    cut.U32(1);
    // A million locals are announced but the table ends with the entry's name, so the count has to
    // be checked against the size before it is used.
    cut.U32(1000000);
    cut.U32(code);
    EXPECT_FALSE(Variable_ReadLocalNames(cut.Data(), cut.Size(), image.Data(), image.Size()));
    ImageBuilder badName;
    badName.U32(1);
    badName.U32(1);
    badName.U32(code);
    badName.U32(0);
    // The table is complete this time, but the name's offset lies far past the end of the image.
    badName.U32(0x7FFFFFFF);
    EXPECT_FALSE(Variable_ReadLocalNames(badName.Data(), badName.Size(), image.Data(), image.Size()));
}

// Names looked up while the game runs go to the table of the game's format.
// In the newer format a name the game never declared gets an id past the
// declared ones; the older table (empty here) must never lend it slot 0.
TEST_F(VariableTest, NamesAtRunTimeResolveInTheGamesFormat) {
    BuiltinVariable_Register("x", GetX, SetX);
    Variable_SetNewFormat(true);
    Variable_AllocNameTables(2, 3);
    Variable_DefineName("score", SCOPE_GLOBAL, 0);
    Variable_DefineName("cnt", SCOPE_GLOBAL, 1);
    Variable_DefineName("hp", SCOPE_SELF, 0);
    Variable_DefineName("q", SCOPE_SELF, 1);
    // "cnt" is in all three places with different indices: 1 as a global, 2 as an instance
    // variable and 1 as a local. A lookup in the wrong table would return a valid but wrong id.
    Variable_DefineName("cnt", SCOPE_SELF, 2);
    ImageBuilder image;
    image.U32(0);
    uint32_t code = image.Text("o_main_step");
    uint32_t i = image.Text("i");
    uint32_t cnt = image.Text("cnt");
    ImageBuilder table;
    for (uint32_t w : {1u, 2u, code, 0u, i, 1u, cnt})
        table.U32(w);
    ASSERT_TRUE(Variable_ReadLocalNames(table.Data(), table.Size(), image.Data(), image.Size()));

    struct Case {
        const char* name;
        int32_t scope;
        const char* code;
        int32_t found;  // Variable_FindIdInScope
        int32_t added;  // Variable_FindOrAddIdInScope, in this order
    };
    // The rows depend on their order, because adding a name changes what later rows find. "fresh"
    // is missing at first, gets U + 3 in the instance scope, and is then found under scope -3. In
    // the global scope it is still new and gets U + 2, the first index after the two declared
    // globals.
    const Case cases[] = {
        {"cnt", SCOPE_SELF, nullptr, U + 2, U + 2},
        {"cnt", -2, nullptr, U + 2, U + 2},
        {"cnt", 100001, nullptr, U + 2, U + 2},
        {"cnt", SCOPE_GLOBAL, nullptr, U + 1, U + 1},
        {"cnt", SCOPE_LOCAL, "o_main_step", U + 1, U + 1},
        {"i", SCOPE_LOCAL, "o_main_step", U, U},
        {"hp", SCOPE_SELF, nullptr, U, U},
        {"x", SCOPE_SELF, nullptr, 0, 0},
        {"x", SCOPE_GLOBAL, nullptr, 0, 0},
        // Locals are never added, nor found in another entry's table.
        {"hp", SCOPE_LOCAL, "o_main_step", -1, -1},
        {"i", SCOPE_LOCAL, "o_other_step", -1, -1},
        // New names follow the declared ones of their table.
        {"fresh", SCOPE_SELF, nullptr, -1, U + 3},
        {"fresh", -3, nullptr, U + 3, U + 3},
        {"other", SCOPE_SELF, nullptr, -1, U + 4},
        {"fresh", SCOPE_GLOBAL, nullptr, -1, U + 2},
        {nullptr, SCOPE_SELF, nullptr, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name != nullptr ? c.name : "(null)") + " in " + std::to_string(c.scope));
        // The plain search runs before the one that may add, so it shows the tables as the earlier
        // rows left them.
        EXPECT_EQ(Variable_FindIdInScope(c.name, c.scope, c.code), c.found);
        EXPECT_EQ(Variable_FindOrAddIdInScope(c.name, c.scope, c.code), c.added);
    }
    EXPECT_STREQ(Variable_GetName(nullptr, SCOPE_SELF, U + 4), "other");
    EXPECT_STREQ(Variable_GetName(nullptr, SCOPE_GLOBAL, U + 2), "fresh");
    // Names added while the newer format is on must not show up in the older format's table.
    EXPECT_EQ(Variable_FindName("fresh"), -1);

    // The older format keeps every name in its one table.
    Variable_FreeNames();
    // The old names were freed just before the switch, so the search below has to fail until the
    // name is added again.
    Variable_SetNewFormat(false);
    EXPECT_EQ(Variable_FindIdInScope("cnt", SCOPE_SELF, nullptr), -1);
    EXPECT_EQ(Variable_FindOrAddIdInScope("cnt", SCOPE_SELF, nullptr), U);
    // The same name under another scope returns the same id, since the older format does not
    // separate scopes.
    EXPECT_EQ(Variable_FindOrAddIdInScope("cnt", SCOPE_GLOBAL, nullptr), U);
    // In contrast to the newer format, a name looked up in the local scope is added here, and the
    // code entry plays no part.
    EXPECT_EQ(Variable_FindOrAddIdInScope("i", SCOPE_LOCAL, "o_main_step"), U + 1);
    EXPECT_EQ(Variable_FindIdInScope("x", SCOPE_LOCAL, nullptr), 0);
}

TEST_F(VariableTest, ReadsOnTargets) {
    CInstance* a = Make(100001, 3, 1);
    CInstance* b = Make(100002, 3, 1);
    CInstance* c = Make(100003, 5, 1);
    // The three numbers tell which instance answered a read.
    a->m_slots[0] = Real(1);
    b->m_slots[0] = Real(2);
    c->m_slots[0] = Real(3);
    // Make fills the room but not the object lists. A target that is an object index finds its
    // instances through these.
    host.objectLists[3] = {a, b};
    host.objectLists[5] = {c};
    RValue out = Real(0);

    // A read on a group of instances takes the first active one, here a, which was put in the room
    // first.
    EXPECT_TRUE(Variable_GetOnTarget(SCOPE_ALL, U, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.val, 1);
    // With a deactivated, both the read on everyone and the read on object 3 move on to b.
    a->deactivated = true;
    EXPECT_TRUE(Variable_GetOnTarget(SCOPE_ALL, U, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.val, 2);
    EXPECT_TRUE(Variable_GetOnTarget(3, U, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.val, 2);
    EXPECT_TRUE(Variable_GetOnTarget(100003, U, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.val, 3);
    // A deactivated instance is still found by its id; a marked one is not.
    EXPECT_TRUE(Variable_GetOnTarget(100001, U, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.val, 1);
    a->marked = true;
    EXPECT_FALSE(Variable_GetOnTarget(100001, U, ARRAY_INDEX_NONE, &out));
    EXPECT_TRUE(Variable_InstanceNotFound);
    EXPECT_TRUE(Variable_GetOnTarget(5, U, ARRAY_INDEX_NONE, &out));
    // Each read sets the flag anew, so a success clears what an earlier failure left behind.
    EXPECT_FALSE(Variable_InstanceNotFound);

    // The targets fail for different reasons: two special scopes, an unused negative code, an
    // object without instances and an instance id that does not exist.
    for (int32_t target : {SCOPE_NOONE, SCOPE_GLOBAL, -100, 7, 100009}) {
        EXPECT_FALSE(Variable_GetOnTarget(target, U, ARRAY_INDEX_NONE, &out)) << target;
        EXPECT_TRUE(Variable_InstanceNotFound) << target;
    }
}

TEST_F(VariableTest, ObjectReadsFallBackToPendingLists) {
    // Neither instance is in the room nor on an object list, so a read can reach them through the
    // pending lists alone.
    CInstance* changing = Make(100001, 8, 1, false);
    CInstance* activating = Make(100002, 8, 1, false);
    changing->m_slots[0] = Real(10);
    activating->m_slots[0] = Real(20);
    RValue out = Real(0);
    host.pendingActivations[8] = {activating};
    EXPECT_TRUE(Variable_GetOnObject(8, U, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.val, 20);
    // A pending change is preferred to a pending activation: with both lists filled, the result
    // switches from 20 to 10.
    host.pendingChanges[8] = {changing};
    EXPECT_TRUE(Variable_GetOnObject(8, U, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.val, 10);
}

TEST_F(VariableTest, TargetObjectNames) {
    CInstance* a = Make(100001, 2, 0);
    // For everyone, the name is that of the object of the first instance found, here object 2.
    EXPECT_STREQ(Variable_GetTargetObjectName(SCOPE_ALL), "obj2");
    EXPECT_STREQ(Variable_GetTargetObjectName(4), "obj4");
    // An index without an object gives "<undefined>", whereas a target without an instance gives
    // "<unknown_object>".
    EXPECT_STREQ(Variable_GetTargetObjectName(99), "<undefined>");
    EXPECT_STREQ(Variable_GetTargetObjectName(100001), "obj2");
    EXPECT_STREQ(Variable_GetTargetObjectName(SCOPE_NOONE), "<unknown_object>");
    EXPECT_STREQ(Variable_GetTargetObjectName(100005), "<unknown_object>");
    a->marked = true;
    EXPECT_STREQ(Variable_GetTargetObjectName(100001), "<unknown_object>");
    // Cleared by hand so that the check below shows the failed name lookup setting the flag
    // itself.
    Variable_InstanceNotFound = false;
    EXPECT_STREQ(Variable_GetTargetObjectName(SCOPE_ALL), "<unknown_object>");
    EXPECT_TRUE(Variable_InstanceNotFound);
}

TEST_F(VariableTest, WritesOnTargets) {
    CInstance* a = Make(100001, 3, 1);
    CInstance* b = Make(100002, 3, 1);
    CInstance* c = Make(100003, 5, 1);
    CInstance* pending = Make(100004, 1, 1, false);
    b->deactivated = true;
    host.objectLists[3] = {a, b};
    host.objectLists[5] = {c};
    // An instance on both the object's list and a pending list gets the value twice.
    host.pendingChanges[5] = {pending, c};

    RValue value = Real(7);
    // A write goes to every active instance, unlike a read, which stops at the first. The
    // deactivated b keeps its unset slot.
    EXPECT_TRUE(Variable_SetOnObject(SCOPE_ALL, U, ARRAY_INDEX_NONE, &value));
    EXPECT_EQ(a->m_slots[0].val, 7);
    EXPECT_EQ(b->m_slots[0].Kind(), static_cast<uint32_t>(VALUE_UNSET));
    EXPECT_EQ(c->m_slots[0].val, 7);

    value = Real(9);
    EXPECT_TRUE(Variable_SetOnObject(5, U, ARRAY_INDEX_NONE, &value));
    EXPECT_EQ(c->m_slots[0].val, 9);
    // An instance on the pending-change list takes the write together with those on the object
    // list.
    EXPECT_EQ(pending->m_slots[0].val, 9);
    value = Real(11);
    EXPECT_TRUE(Variable_SetOnObject(100003, U, ARRAY_INDEX_NONE, &value));
    EXPECT_EQ(c->m_slots[0].val, 11);
    // These two scopes are refused with a plain false and raise no runtime error, as the empty log
    // shows.
    EXPECT_FALSE(Variable_SetOnObject(SCOPE_NOONE, U, ARRAY_INDEX_NONE, &value));
    EXPECT_FALSE(Variable_SetOnObject(SCOPE_GLOBAL, U, ARRAY_INDEX_NONE, &value));
    EXPECT_TRUE(errors_.log().messages.empty());

    RValue array = Str("s");
    // Writing one element turns the slot of the active instance a from a number into an array.
    EXPECT_TRUE(Variable_SetSlotOnObject(3, 0, valuetest::Packed(0, 1), &array));
    EXPECT_EQ(a->m_slots[0].Kind(), static_cast<uint32_t>(VALUE_ARRAY));
    // Object 3 has instances with a single slot, and object 42 has none at all. Both writes return
    // true without an error, so a true result here does not prove that a value was stored.
    EXPECT_TRUE(Variable_SetSlotOnObject(3, 5, ARRAY_INDEX_NONE, &array));
    EXPECT_TRUE(Variable_SetSlotOnObject(42, 0, ARRAY_INDEX_NONE, &array));
    EXPECT_FALSE(Variable_SetSlotOnObject(SCOPE_NOONE, 0, ARRAY_INDEX_NONE, &array));
    EXPECT_TRUE(errors_.log().messages.empty());
    RValue_Release(&array);
}

TEST_F(VariableTest, WritesThatFindNoInstanceAreRuntimeErrors) {
    CInstance* a = Make(100001, 3, 1);
    a->deactivated = true;
    Make(100002, 3, 1)->marked = true;
    host.objectLists[3] = {a};
    RValue value = Real(1);
    // Each target lacks an instance in its own way: nobody active in the room, one deactivated on
    // the list of object 3, no list for object 4, a marked instance, and an unknown id.
    for (int32_t target : {SCOPE_ALL, 3, 4, 100002, 100077}) {
        Variable_SetOnObject(target, U, ARRAY_INDEX_NONE, &value);
        EXPECT_EQ(errors_.Last(), "Unable to find any instance for object index '" + std::to_string(target) + "'");
    }
    EXPECT_EQ(errors_.log().messages.size(), 5u);
    // The error is raised as fatal, unlike the quiet false for special scopes such as SCOPE_NOONE.
    EXPECT_TRUE(errors_.log().fatal.back());
    // A deactivated instance named by its id still takes the value.
    EXPECT_TRUE(Variable_SetOnObject(100001, U, ARRAY_INDEX_NONE, &value));
    EXPECT_EQ(a->m_slots[0].val, 1);
    EXPECT_EQ(errors_.log().messages.size(), 5u);
}

TEST_F(VariableTest, GlobalVariables) {
    QVObjectBase global(3, VALUE_UNSET);
    Variable_SetGlobalObject(&global);
    RValue out = Real(-1);
    RValue value = Real(5);
    Variable_SetGlobal(U + 1, ARRAY_INDEX_NONE, &value);
    EXPECT_EQ(global.m_slots[1].val, 5);
    // The first write to an unset slot gives it the flags 7. Later writes to the slot leave its
    // flags alone.
    EXPECT_EQ(global.m_slots[1].flags, 7u);
    EXPECT_TRUE(Variable_GetGlobal(U + 1, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.val, 5);
    // A set slot keeps its flags.
    global.m_slots[1].flags = RVFLAG_WRITABLE;
    value = Real(6);
    Variable_SetGlobal(U + 1, ARRAY_INDEX_NONE, &value);
    // The slot was already set, so the write replaced its number without giving the flags 7 again.
    EXPECT_EQ(global.m_slots[1].flags, static_cast<uint32_t>(RVFLAG_WRITABLE));
    // Beyond the slots: the named list.
    Variable_SetGlobal(U + 9, ARRAY_INDEX_NONE, &value);
    // Index 9 is past the three slots, so the value goes to the global object's named list and is
    // read back from there.
    EXPECT_TRUE(global.m_pVariables->HasId(U + 9));
    EXPECT_TRUE(Variable_GetGlobal(U + 9, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.val, 6);
    // Id 5 is below the user base and is no global variable.
    EXPECT_FALSE(Variable_GetGlobal(5, ARRAY_INDEX_NONE, &out));
    // Detaches the object before it goes out of scope, so that no pointer to a destroyed local
    // remains. A read without a global object then fails.
    Variable_SetGlobalObject(nullptr);
    EXPECT_FALSE(Variable_GetGlobal(U + 1, ARRAY_INDEX_NONE, &out));
}

TEST_F(VariableTest, GlobalFlags) {
    // Asked before the table has been set up in this test, which also has to give 0.
    EXPECT_EQ(Variable_GlobalFlag(U), 0);
    Variable_ResetGlobalFlags();
    // The table holds 10000 flags, so U and U + 9999 are its ends. Ids outside it read as 0, like
    // a flag that is not set.
    for (int32_t id : {U - 1, U, U + 9999, U + 10000, 0, -5})
        EXPECT_EQ(Variable_GlobalFlag(id), 0) << id;
    Variable_ResetGlobalFlags();
}

// A byte buffer with alignment 1: s32 and f64 little-endian, strings with their NUL.
class ByteBuffer : public IValueBuffer {
public:
    ByteBuffer() = default;
    explicit ByteBuffer(std::vector<uint8_t> content) : bytes(std::move(content)) {}

    int Write(int type, RValue* value) override {
        if (type == kTypeS32) {
            int32_t n = static_cast<int32_t>(value->val);
            Put(&n, 4);
        } else if (type == kTypeF64) {
            Put(&value->val, 8);
        } else if (type == kTypeString) {
            // A string value without a string behind it is written as the empty text, that is, a
            // single NUL.
            const char* text = value->pRefString != nullptr ? value->pRefString->m_pString : "";
            Put(text, strlen(text) + 1);
        } else {
            return -1;
        }
        return 0;
    }
    int Read(int type, RValue* out) override {
        RValue_Release(out);
        // The type and the bytes left are tested together. A number cut short falls through to the
        // last branch, which stores 0 and returns -1.
        if (type == kTypeS32 && pos + 4 <= bytes.size()) {
            int32_t n = 0;
            memcpy(&n, bytes.data() + pos, 4);
            pos += 4;
            RValue_InitReal(out, n);
        } else if (type == kTypeF64 && pos + 8 <= bytes.size()) {
            double d = 0;
            memcpy(&d, bytes.data() + pos, 8);
            pos += 8;
            RValue_InitReal(out, d);
        } else if (type == kTypeString) {
            std::string text;
            while (pos < bytes.size() && bytes[pos] != 0)
                text.push_back(static_cast<char>(bytes[pos++]));
            // The loop reached the end without meeting a NUL, so the string was cut short. The
            // rest of the bytes has been used up by then.
            if (pos >= bytes.size()) return -1;
            ++pos;
            RValue_InitString(out, text.c_str());
        } else {
            RValue_InitReal(out, 0);
            return -1;
        }
        return 0;
    }
    int64_t BytesLeft() override { return static_cast<int64_t>(bytes.size() - pos); }

    std::vector<uint8_t> bytes;
    size_t pos = 0;

private:
    void Put(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
    }
};

// The block is the slot count, a record for each slot, the flag count and four bytes for each
// flag. The part before the flags takes 4 + 12 + 7 + 4 = 27 bytes, and the 40000 zero bytes
// appended make 40027.
std::vector<uint8_t> SavedGlobalsBytes() {
    std::vector<uint8_t> bytes = {
        0x02, 0x00, 0x00, 0x00,                                       // two global slots
        0x00, 0x00, 0x00, 0x00, 0,   0,   0,    0, 0, 0, 0xF0, 0x3F,  // real 1.0
        0x01, 0x00, 0x00, 0x00, 'a', 'b', 0x00,                       // string "ab"
        0x10, 0x27, 0x00, 0x00,                                       // 10000 flag entries
    };
    bytes.resize(bytes.size() + 4 * 10000, 0);
    return bytes;
}

// A saved variable list names its entries from the instance table of the
// newer format; loading finds them there again.
TEST_F(VariableTest, SavedNamedListsOfTheNewerFormatLoadBack) {
    // Connects the lists to the name tables. Save asks them for the name of each id and Load for
    // the id of each name.
    Variable_InstallServices(nullptr);
    Variable_SetNewFormat(true);
    Variable_AllocNameTables(0, 2);
    Variable_DefineName("hp", SCOPE_SELF, 0);
    Variable_DefineName("q", SCOPE_SELF, 1);
    // Not declared by the game, so it gets U + 2, right after the two declared names. The entry
    // has to survive saving and loading like a declared one.
    int32_t fresh = Variable_FindOrAddIdInScope("fresh", SCOPE_SELF, nullptr);
    CVariableList list;
    RValue seven = Real(7), eight = Real(8);
    list.SetById(U + 1, ARRAY_INDEX_NONE, &seven);
    list.SetById(fresh, ARRAY_INDEX_NONE, &eight);
    ByteBuffer saved;
    list.Save(&saved);
    CVariableList loaded;
    ByteBuffer reader(saved.bytes);
    ASSERT_TRUE(loaded.Load(&reader));
    EXPECT_EQ(loaded.Count(), 2);
    ASSERT_NE(loaded.FindById(U + 1), nullptr);
    EXPECT_EQ(loaded.FindById(U + 1)->m_value.val, 7.0);
    ASSERT_NE(loaded.FindById(fresh), nullptr);
    EXPECT_EQ(loaded.FindById(fresh)->m_value.val, 8.0);
    CVariableList_SetServices(nullptr);
}

TEST_F(VariableTest, SavedGlobalBlockIsByteExact) {
    QVObjectBase global(2, VALUE_UNSET);
    global.m_slots[0] = Real(1.0);
    global.m_slots[1] = Str("ab");
    Variable_SetGlobalObject(&global);
    // Sets up the table of 10000 zero flags that makes up the last 40000 bytes of the block.
    Variable_ResetGlobalFlags();
    ByteBuffer buffer;
    Variable_SaveGlobals(&buffer);
    EXPECT_EQ(buffer.bytes, SavedGlobalsBytes());
}

TEST_F(VariableTest, LoadingTheGlobalBlock) {
    QVObjectBase global(2, VALUE_UNSET);
    Variable_SetGlobalObject(&global);
    std::vector<uint8_t> bytes = SavedGlobalsBytes();
    // Entry 7 is saved as 5: any value but 0 sets the flag.
    bytes[27 + 4 * 7] = 5;
    ByteBuffer buffer(bytes);
    ASSERT_TRUE(Variable_LoadGlobals(&buffer));
    EXPECT_EQ(buffer.BytesLeft(), 0);
    EXPECT_EQ(global.m_slots[0].val, 1.0);
    ASSERT_EQ(global.m_slots[1].Kind(), static_cast<uint32_t>(VALUE_STRING));
    EXPECT_STREQ(global.m_slots[1].pRefString->m_pString, "ab");
    // The first flag starts at byte 27, so entry 7 starts at 27 + 4 * 7 = 55. Flag 6 staying 0
    // shows that the entries are four bytes wide.
    EXPECT_EQ(Variable_GlobalFlag(U + 7), 1);
    EXPECT_EQ(Variable_GlobalFlag(U + 6), 0);
    EXPECT_TRUE(errors_.log().messages.empty());

    // A table of two entries replaces the table of 10000.
    ByteBuffer small({0x02, 0, 0, 0, 0x05, 0, 0, 0, 0x05, 0, 0, 0, 0x02, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0});
    // The block holds the slot count 2, two records of kind 5 without further data, the flag count
    // 2 and the flags 1 and 0. Both slots lose the values loaded before.
    ASSERT_TRUE(Variable_LoadGlobals(&small));
    EXPECT_EQ(global.m_slots[0].kind, static_cast<uint32_t>(VALUE_UNDEFINED));
    EXPECT_EQ(Variable_GlobalFlag(U), 1);
    EXPECT_EQ(Variable_GlobalFlag(U + 1), 0);
    // U + 2 is past the new table and reads as 0.
    EXPECT_EQ(Variable_GlobalFlag(U + 2), 0);
}

TEST_F(VariableTest, LoadingAGlobalBlockOfAnotherGameOrCutShortFails) {
    QVObjectBase global(3, VALUE_UNSET);
    Variable_SetGlobalObject(&global);
    // The block was saved with 2 slots but the global object has 3. The load stops there and
    // reports a changed format.
    ByteBuffer other(SavedGlobalsBytes());
    EXPECT_FALSE(Variable_LoadGlobals(&other));
    EXPECT_EQ(errors_.Last(), "Save game format has changed");

    Variable_SetGlobalObject(nullptr);
    QVObjectBase two(2, VALUE_UNSET);
    Variable_SetGlobalObject(&two);
    std::vector<uint8_t> bytes = SavedGlobalsBytes();
    // One missing byte cuts the last flag, so the loss shows only at the very end of the block.
    bytes.resize(bytes.size() - 1);
    ByteBuffer cut(bytes);
    EXPECT_FALSE(Variable_LoadGlobals(&cut));
    // A flag count far beyond the data is refused before anything is allocated.
    ByteBuffer hostile({0x00, 0, 0, 0, 0x05, 0, 0, 0, 0x05, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F});
    Variable_SetGlobalObject(nullptr);
    EXPECT_FALSE(Variable_LoadGlobals(&hostile));
    // The block reads as 0 slots followed by a flag count of -1, which is refused.
    ByteBuffer negative({0x00, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_FALSE(Variable_LoadGlobals(&negative));
}

// Does nothing when called, because the test compares its address alone.
void Abs(RValue&, CInstance*, CInstance*, int, RValue*) {}

TEST_F(VariableTest, UnsetGlobalsFallBackToNamedPropertiesThenBuiltins) {
    Builtin_Register("abs", Abs, 1);
    // The names are added in slot order: "abs" is U, "named" U + 1 and "missing" U + 2. All three
    // slots stay unset, so the reads below have to fall back on the name.
    Variable_AddName("abs");
    Variable_AddName("named");
    Variable_AddName("missing");
    QVObjectBase global(3, VALUE_UNSET);
    Variable_SetGlobalObject(&global);
    Variable_InstallServices(nullptr);

    RValue out = Real(0);
    // The slot is unset and there is no property "abs", so the registered function answers,
    // wrapped in a function object.
    ASSERT_TRUE(Variable_GetGlobal(U, ARRAY_INDEX_NONE, &out));
    ASSERT_EQ(out.Kind(), static_cast<uint32_t>(VALUE_OBJECT));
    QVObjectBase* function = out.pObj;
    // The wrapper keeps the routine as an internal value of kind pointer, not as a property a
    // script could find by name.
    RValue* call = JS_FindInternal(function, JSI_CALL_CPP);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->Kind(), static_cast<uint32_t>(VALUE_PTR));
    TRoutine routine = nullptr;
    // The bytes are copied because standard C++ does not guarantee a cast from an object pointer
    // to a function pointer.
    memcpy(&routine, &call->ptr, sizeof(routine));
    EXPECT_EQ(routine, Abs);
    QVObjectBase_Free(function);

    RValue text = Str("by name");
    // Stored as a named property while slot 1 stays unset. The read by id then finds it through
    // the name of U + 1.
    global.AddRValue("named", &text, 0);
    RValue_Release(&text);
    ASSERT_TRUE(Variable_GetGlobal(U + 1, ARRAY_INDEX_NONE, &out));
    ASSERT_EQ(out.Kind(), static_cast<uint32_t>(VALUE_STRING));
    EXPECT_STREQ(out.pRefString->m_pString, "by name");
    RValue_Release(&out);

    Variable_GetGlobal(U + 2, ARRAY_INDEX_NONE, &out);
    // No slot, property or function answers to this name, so the result stays unset.
    EXPECT_EQ(out.Kind(), static_cast<uint32_t>(VALUE_UNSET));
    Variable_SetGlobalObject(nullptr);
    global.m_pVariables->Clear();
    QVObjectBase_FreePool();
}

}  // namespace

namespace {

// A global, so that the hook below can return it without a capture. The fixture sets it for each
// test and resets it afterwards.
QVObjectBase* g_chainHead = nullptr;
std::vector<std::string> g_accessorCalls;

// Takes its result from slot 0 of the accessor object, while the setter stores into slot 1. A test
// can thus tell a call in either direction from a direct access.
void FakeGetter(QVObjectBase*, QVObjectBase* accessor, RValue* out) {
    g_accessorCalls.push_back("get");
    RValue_InitReal(out, accessor->m_slots[0].val);
}
void FakeSetter(QVObjectBase*, QVObjectBase* accessor, RValue* value) {
    g_accessorCalls.push_back("set");
    accessor->m_slots[1] = *value;
}

// Adds a chain of two objects to the fixture. The inner one has a slot for each of the names a, b
// and c; the outer one has no slots and holds variables as named properties, so a search has to go
// from id to slot and from id to name.
class ScopeChainTest : public VariableTest {
protected:
    void SetUp() override {
        VariableTest::SetUp();
        g_accessorCalls.clear();
        Variable_SetNewFormat(true);
        // The names must be defined before the chain is used, since an object without slots is
        // searched by the name belonging to the id.
        Variable_AllocNameTables(0, 3);
        Variable_DefineName("a", SCOPE_SELF, 0);
        Variable_DefineName("b", SCOPE_SELF, 1);
        Variable_DefineName("c", SCOPE_SELF, 2);
        VariableRuntimeHooks hooks;
        hooks.objectRuntime = [] { return true; };
        hooks.scopeChainHead = [] { return g_chainHead; };
        hooks.callGetter = FakeGetter;
        hooks.callSetter = FakeSetter;
        Variable_SetRuntimeHooks(hooks);
        // inner (slots) -> outer (named properties only)
        inner_.m_pScopeNext = &outer_;
        // Searches start at the inner object and follow m_pScopeNext to the outer one.
        g_chainHead = &inner_;
    }
    void TearDown() override {
        g_chainHead = nullptr;
        // The two objects are members of the fixture and are destroyed after TearDown. Their named
        // values have to go now, before the base class finishes its teardown.
        outer_.m_pVariables->Clear();
        VariableTest::TearDown();
    }

    QVObjectBase inner_{3, VALUE_UNSET};
    QVObjectBase outer_{0, VALUE_UNSET};
};

TEST_F(ScopeChainTest, ReadsTakeTheFirstObjectThatHoldsTheVariable) {
    RValue out = Real(0);
    outer_.AddReal("a", 1, RVFLAG_CONFIGURABLE);
    // Slot 0 of the inner object is unset and counts as not holding "a", so the search goes on to
    // the property of the outer one.
    EXPECT_TRUE(Variable_GetScoped(U, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.val, 1);
    inner_.m_slots[0] = Real(2);
    EXPECT_TRUE(Variable_GetScoped(U, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.val, 2);
    // Nobody in the chain holds "b". The read fails and also replaces the old number in out with
    // unset.
    EXPECT_FALSE(Variable_GetScoped(U + 1, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.Kind(), static_cast<uint32_t>(VALUE_UNSET));
}

TEST_F(ScopeChainTest, WritesGoWhereTheVariableIsElseToTheHead) {
    RValue value = Real(5);
    outer_.AddReal("b", 1, RVFLAG_WRITABLE);
    // Slot 1 exists in the inner object but is unset, so the write goes on to the object that
    // holds "b" and keeps the flags found there.
    Variable_SetScoped(U + 1, ARRAY_INDEX_NONE, &value);
    EXPECT_EQ(outer_.m_pVariables->Find("b")->m_value.val, 5);
    EXPECT_EQ(outer_.m_pVariables->Find("b")->m_value.flags, static_cast<uint32_t>(RVFLAG_WRITABLE));
    EXPECT_EQ(inner_.m_slots[1].Kind(), static_cast<uint32_t>(VALUE_UNSET));
    Variable_SetScoped(U + 2, ARRAY_INDEX_NONE, &value);
    // "c" is held nowhere, so the head of the chain takes it, with the flags 7 of a new variable.
    EXPECT_EQ(inner_.m_slots[2].val, 5);
    EXPECT_EQ(inner_.m_slots[2].flags, 7u);
}

TEST_F(ScopeChainTest, AccessorPropertiesCallTheirGetterAndSetter) {
    QVObjectBase pair(2, VALUE_UNDEFINED);
    pair.m_objectKind = QVOBJECT_NATIVE;
    pair.m_slots[0] = Real(42);
    RValue accessor;
    // The whole payload is zeroed before the pointer is stored, so no bits stay undefined where a
    // pointer is narrower than 64 bits.
    accessor.v64 = 0;
    accessor.pObj = &pair;
    accessor.flags = RVFLAG_CONFIGURABLE;
    accessor.kind = VALUE_ACCESSOR;
    inner_.m_slots[0] = accessor;
    RValue out = Real(0);
    EXPECT_TRUE(Variable_GetScoped(U, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.val, 42);
    RValue value = Real(9);
    Variable_SetScoped(U, ARRAY_INDEX_NONE, &value);
    EXPECT_EQ(pair.m_slots[1].val, 9);
    EXPECT_EQ(g_accessorCalls, (std::vector<std::string>{"get", "set"}));
    // The write went to the setter and did not overwrite the accessor, which is still in its slot.
    EXPECT_EQ(inner_.m_slots[0].Kind(), static_cast<uint32_t>(VALUE_ACCESSOR));
}

TEST_F(ScopeChainTest, DeleteRespectsConfigurable) {
    inner_.m_slots[0] = Real(1);
    // The value may be written but not deleted: without the configurable flag the delete fails.
    inner_.m_slots[0].flags = RVFLAG_WRITABLE;
    EXPECT_FALSE(Variable_DeleteScoped(U, ARRAY_INDEX_NONE));
    inner_.m_slots[0].flags = RVFLAG_CONFIGURABLE;
    EXPECT_TRUE(Variable_DeleteScoped(U, ARRAY_INDEX_NONE));
    EXPECT_EQ(inner_.m_slots[0].Kind(), static_cast<uint32_t>(VALUE_UNSET));
    outer_.AddReal("b", 3, RVFLAG_CONFIGURABLE);
    // A delete searches the chain too and removes the property from the outer object.
    EXPECT_TRUE(Variable_DeleteScoped(U + 1, ARRAY_INDEX_NONE));
    EXPECT_EQ(outer_.m_pVariables->Find("b"), nullptr);
    // Deleting a variable that no object holds counts as success.
    EXPECT_TRUE(Variable_DeleteScoped(U + 2, ARRAY_INDEX_NONE));
}

TEST_F(ScopeChainTest, SlotIndexOfTheGlobalObjectWhileTheRuntimeIsOff) {
    // Replaces the fixture's tables, so the names are defined again. "g1" is index 1 as a global
    // and index 2 as an instance variable, which shows which table was used.
    Variable_AllocNameTables(2, 3);
    Variable_DefineName("g0", SCOPE_GLOBAL, 0);
    Variable_DefineName("g1", SCOPE_GLOBAL, 1);
    Variable_DefineName("a", SCOPE_SELF, 0);
    Variable_DefineName("g1", SCOPE_SELF, 2);
    Variable_SetGlobalObject(&outer_);
    // While the runtime hook returns true, even the global object is searched through the instance
    // table.
    EXPECT_EQ(Variable_FindSlotIndex(&outer_, "g1"), 2);
    // Default hooks stand for a runtime that is off. The global object then uses the global table,
    // while other objects keep using the instance table.
    VariableRuntimeHooks off;
    Variable_SetRuntimeHooks(off);
    EXPECT_EQ(Variable_FindSlotIndex(&outer_, "g1"), 1);
    EXPECT_EQ(Variable_FindSlotIndex(&inner_, "g1"), 2);
    Variable_SetGlobalObject(nullptr);
}

}  // namespace
