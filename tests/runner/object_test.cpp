/*
 * Tests object records, event lookup, instance lists and the object builtins by two routes. One
 * writes a record byte by byte with RecordImage and passes it straight to CGameObject::Load, so a
 * test can choose the version, the offsets and the damage. The other builds a game from JSON
 * through the fixture's Load and reaches its objects by index, with Object_Lookup or the builtins.
 * ObjectTest serves both: its host collects error reports and its hook counts event list builds,
 * which is how side effects become visible.
 */
#include "runner/object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/console.h"
#include "image_builder.h"
#include "runner/object_table.h"
#include "runner_load.h"
#include "script/code.h"
#include "script/object_base.h"
#include "script/runner_hooks.h"

namespace {

// Both error calls append to one list in call order, so a test can check text, fatal flag and
// count, though not which of the two was used.
class RecordingHost : public IScriptHost {
public:
    std::vector<std::pair<std::string, bool>> reports;
    void Runner_ReportError(const char* text, bool fatal) override { reports.emplace_back(text, fatal); }
    void Dialog_ShowMessage(const char*) override {}
    void Runner_ShowError(const char* text, bool fatal) override { reports.emplace_back(text, fatal); }
};

// ---- Records written by hand ----

struct EventSpec {
    // Picks the row that the event is written to. Record fills no row past 11, so an event of type
    // 12 or more would not reach the image.
    uint32_t type;
    int32_t number;
    int32_t code;
};

struct RecordSpec {
    uint32_t sprite = 0xFFFFFFFFu;
    uint32_t visible = 1;
    uint32_t solid = 0;
    int32_t depth = 0;
    uint32_t persistent = 0;
    int32_t parent = -100;
    int32_t mask = -1;
    // The length must be even: Record writes size() / 2 as the count but appends every float, so
    // an odd length would put the row count four bytes too far on.
    std::vector<float> points;  // x, y pairs
    std::vector<EventSpec> events;
    uint32_t rows = 12;
};

// Grows an image by appending words and patches offsets in once their targets are known. Offsets
// count from the start of bytes, not from the record, which begins at 16 or later.
class RecordImage {
public:
    std::vector<uint8_t> bytes = std::vector<uint8_t>(16, 0);

    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void F32(float f) {
        uint32_t bits;
        memcpy(&bits, &f, 4);
        U32(bits);
    }
    // Overwrites a word that is already there; at + 4 must not exceed bytes.size(), since nothing
    // grows here. It copies in host byte order, which agrees with U32 on a little-endian machine.
    void Put32(size_t at, uint32_t v) { memcpy(bytes.data() + at, &v, 4); }

    // Physics words (V 6 and up): on, sensor, shape 1, density 0.25,
    // restitution 0.75, group 3, damping 0.5 and 0.125; V 9 and up add
    // friction 0.375, awake 0 and kinematic 1.
    size_t Record(const RecordSpec& spec, int version) {
        size_t record = bytes.size();
        for (uint32_t word : {0u, spec.sprite, spec.visible, spec.solid, static_cast<uint32_t>(spec.depth),
                              spec.persistent, static_cast<uint32_t>(spec.parent), static_cast<uint32_t>(spec.mask)})
            U32(word);
        // Below version 6 the row count follows the eight leading words directly. From 6 on nine
        // more words come first, and from 9 on twelve, so without points the row count sits 32, 68
        // or 80 bytes into the record. The version 9 words stand between the point count and the
        // points.
        if (version >= 6) {
            U32(1);
            U32(1);
            U32(1);
            F32(0.25f);
            F32(0.75f);
            U32(3);
            F32(0.5f);
            F32(0.125f);
            U32(static_cast<uint32_t>(spec.points.size() / 2));
            if (version >= 9) {
                F32(0.375f);
                U32(0);
                U32(1);
            }
            for (float f : spec.points)
                F32(f);
        }
        U32(spec.rows);
        // The table is reserved as zeros and patched row by row, because a row's offset is known
        // only once the rows before it are written. For a version 15 record at offset 16 without
        // points, the row count is at 96, the table at 100 and row 0 at 148.
        size_t rowTable = bytes.size();
        for (uint32_t r = 0; r < spec.rows; ++r)
            U32(0);
        for (uint32_t r = 0; r < spec.rows && r < 12; ++r) {
            Put32(rowTable + 4 * r, static_cast<uint32_t>(bytes.size()));
            std::vector<EventSpec> row;
            for (const EventSpec& e : spec.events) {
                if (e.type == r) row.push_back(e);
            }
            U32(static_cast<uint32_t>(row.size()));
            size_t entries = bytes.size();
            for (size_t i = 0; i < row.size(); ++i)
                U32(0);
            for (size_t i = 0; i < row.size(); ++i) {
                Put32(entries + 4 * i, static_cast<uint32_t>(bytes.size()));
                U32(static_cast<uint32_t>(row[i].number));
                U32(1);
                // size() is read before this word is appended, so adding 4 gives the offset just
                // past it, where the 14 words begin: a word at 200 holds 204.
                U32(static_cast<uint32_t>(bytes.size() + 4));
                // The code index is the ninth word. The filler around it makes a read from the
                // wrong place show up as a wrong index.
                for (int w = 0; w < 14; ++w)
                    U32(w == 8 ? static_cast<uint32_t>(row[i].code) : 0xEEEEEEEEu);
            }
        }
        return record;
    }
};

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Global because the hook takes no argument that could lead back to the fixture; SetUp zeroes it
// before each test.
int g_eventListBuilds = 0;
void CountEventListBuilds() {
    ++g_eventListBuilds;
}

class ObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ScriptHost_Install(&host_);
        ObjectHooks hooks;
        hooks.buildEventLists = CountEventListBuilds;
        Object_SetHooks(hooks);
        g_eventListBuilds = 0;
    }
    void TearDown() override {
        // Unloading comes first, while the host and the counting hook are still in place. The host
        // must be taken out at the end because host_ dies with the fixture and its address would
        // otherwise stay installed.
        ImageBuilder_UnloadFromRunner();
        Object_SetHooks(ObjectHooks());
        QVObjectBase_FreePool();
        ScriptHost_Install(nullptr);
    }

    void Load(const std::string& json) {
        BuiltImage built;
        std::string error;
        ASSERT_TRUE(ImageBuilder_BuildFromJson(json, "", &built, &error)) << error;
        ASSERT_EQ(ImageBuilder_LoadIntoRunner(built), GameDataStatus::Ok);
    }

    RecordingHost host_;
};

// ---- Loading a record ----

struct PhysicsCase {
    int version;
    bool physics;
    float friction;
    bool awake;
    bool kinematic;
};

class RecordVersionTest : public ObjectTest, public ::testing::WithParamInterface<PhysicsCase> {};

TEST_P(RecordVersionTest, PhysicsFieldsAndTheRowsFollowTheVersionsLayout) {
    const PhysicsCase c = GetParam();
    RecordImage image;
    RecordSpec spec;
    spec.points = {1.5f, -2.0f, 3.0f, 4.0f};
    spec.events = {{0, 0, 7}, {3, 2, 8}};
    size_t record = image.Record(spec, c.version);
    CGameObject object(4);
    ASSERT_TRUE(object.Load(image.bytes.data(), image.bytes.size(), record, c.version, 10));
    EXPECT_EQ(object.m_index, 4);
    EXPECT_EQ(object.m_usesPhysics, c.physics);
    if (c.physics) {
        EXPECT_TRUE(object.m_sensor);
        EXPECT_EQ(object.m_shapeKind, 1);
        EXPECT_EQ(object.m_density, 0.25f);
        EXPECT_EQ(object.m_restitution, 0.75f);
        EXPECT_EQ(object.m_collisionGroup, 3);
        EXPECT_EQ(object.m_linearDamping, 0.5f);
        EXPECT_EQ(object.m_angularDamping, 0.125f);
        // Versions 6 to 8 carry no words for friction, awake and kinematic, so the object has 0.2,
        // true and false. From 9 on the record's 0.375, 0 and 1 take their place.
        EXPECT_EQ(object.m_friction, c.friction);
        EXPECT_EQ(object.m_awake, c.awake);
        EXPECT_EQ(object.m_kinematic, c.kinematic);
        ASSERT_EQ(object.m_shapePointCount, 2);
        EXPECT_EQ(object.m_pShapePoints[0], 1.5f);
        EXPECT_EQ(object.m_pShapePoints[1], -2.0f);
        EXPECT_EQ(object.m_pShapePoints[3], 4.0f);
    } else {
        EXPECT_EQ(object.m_shapePointCount, 0);
        EXPECT_EQ(object.m_pShapePoints, nullptr);
    }
    // The rows are found after the points, wherever the version puts them.
    ASSERT_NE(object.GetEvent(0, 0), nullptr);
    EXPECT_EQ(object.GetEvent(0, 0)->m_pCode->m_index, 7);
    ASSERT_NE(object.GetEvent(3, 2), nullptr);
    EXPECT_EQ(object.GetEvent(3, 2)->m_pCode->m_index, 8);
    EXPECT_STREQ(object.GetEvent(3, 2)->m_pName, "");
    // This object lives on the test's stack, apart from the game that TearDown unloads, so its
    // event code is released here.
    object.FreeEventCode();
}

// 5 and 6, and 8 and 9, stand on either side of the two layout changes.
INSTANTIATE_TEST_SUITE_P(Versions, RecordVersionTest,
                         ::testing::Values(PhysicsCase{5, false, 0, false, false},
                                           PhysicsCase{6, true, 0.2f, true, false},
                                           PhysicsCase{8, true, 0.2f, true, false},
                                           PhysicsCase{9, true, 0.375f, false, true},
                                           PhysicsCase{15, true, 0.375f, false, true}));

TEST_F(ObjectTest, TheSpriteWordKeepsFlaggedValuesWhole) {
    // The top bit is dropped, so 0x80000005 gives 5, but all ones stays -1. Other high bits are
    // kept: 0x10000003 does not become 3.
    const std::pair<uint32_t, int32_t> cases[] = {
        {7u, 7}, {0x80000005u, 5}, {0xFFFFFFFFu, -1}, {0x10000003u, 0x10000003}, {0x40000000u, 0x40000000},
    };
    for (const auto& [word, index] : cases) {
        RecordImage image;
        RecordSpec spec;
        spec.sprite = word;
        spec.visible = 0;
        spec.solid = 5;
        spec.persistent = 1;
        spec.depth = -30;
        spec.parent = 2;
        spec.mask = 9;
        size_t record = image.Record(spec, 15);
        CGameObject object(0);
        ASSERT_TRUE(object.Load(image.bytes.data(), image.bytes.size(), record, 15, 1));
        EXPECT_EQ(object.m_spriteIndex, index) << word;
        EXPECT_EQ(object.m_flags, OBJECT_FLAG_SOLID | OBJECT_FLAG_PERSISTENT);
        EXPECT_EQ(object.m_depth, -30);
        EXPECT_EQ(object.m_parentIndex, 2);
        EXPECT_EQ(object.m_maskIndex, 9);
    }
}

TEST_F(ObjectTest, AnEventNumberBeyondTheRowGrowsIt) {
    RecordImage image;
    RecordSpec spec;
    // The large number comes first, so the row has 113 + 1 = 114 slots when the entry for 2
    // arrives, and that entry must not shrink it.
    spec.events = {{9, 113, 1}, {9, 2, 2}};
    size_t record = image.Record(spec, 15);
    CGameObject object(0);
    ASSERT_TRUE(object.Load(image.bytes.data(), image.bytes.size(), record, 15, 1));
    EXPECT_EQ(object.m_eventRows[9].count, 114);
    EXPECT_NE(object.GetEvent(9, 113), nullptr);
    EXPECT_NE(object.GetEvent(9, 2), nullptr);
    for (int n : {0, 1, 3, 112})
        EXPECT_EQ(object.GetEvent(9, n), nullptr) << n;
    EXPECT_EQ(object.GetEvent(9, 114), nullptr);
    EXPECT_FALSE(object.HasEvent(9, 50));
    object.FreeEventCode();
}

TEST_F(ObjectTest, ALaterEntryWithTheSameNumberLoadsIntoTheSameEvent) {
    RecordImage image;
    RecordSpec spec;
    // Both entries name slot 1, so the row holds slots 0 and 1, and slot 1 ends up with code 6
    // from the later entry.
    spec.events = {{2, 1, 5}, {2, 1, 6}};
    size_t record = image.Record(spec, 15);
    CGameObject object(0);
    ASSERT_TRUE(object.Load(image.bytes.data(), image.bytes.size(), record, 15, 1));
    EXPECT_EQ(object.m_eventRows[2].count, 2);
    ASSERT_NE(object.GetEvent(2, 1), nullptr);
    EXPECT_EQ(object.GetEvent(2, 1)->m_pCode->m_index, 6);
    object.FreeEventCode();
}

TEST_F(ObjectTest, RowsAfterTheTwelfthAreIgnored) {
    RecordImage image;
    RecordSpec spec;
    spec.rows = 14;
    spec.events = {{11, 4, 3}};
    size_t record = image.Record(spec, 15);
    // Rows 12 and 13 point at nothing readable.
    size_t rowTable = record + 80 + 4;
    // The 80 bytes are the twenty words before the row count in version 15 without points, and the
    // 4 is the count itself. These offsets lie far past the image, so a successful Load shows that
    // they are not followed.
    image.Put32(rowTable + 4 * 12, 0xFFFFFFF0u);
    image.Put32(rowTable + 4 * 13, 0xFFFFFFF0u);
    CGameObject object(0);
    ASSERT_TRUE(object.Load(image.bytes.data(), image.bytes.size(), record, 15, 1));
    // Row 11 loads like the others and is reached only by asking for type 11.
    EXPECT_NE(object.GetEvent(11, 4), nullptr);
    EXPECT_TRUE(object.HasEvent(11, 4));
    object.FreeEventCode();
}

TEST_F(ObjectTest, MalformedRecordsAreRefused) {
    struct Case {
        const char* name;
        EventSpec event;
        int objectCount;
    };
    // The upper limits are exclusive: OBJECT_EVENT_NUMBER_LIMIT itself is refused, and so is
    // collision number 10 when there are 10 objects.
    const Case cases[] = {
        {"keyboard number at the limit", {5, OBJECT_EVENT_NUMBER_LIMIT, 0}, 10},
        {"negative number", {3, -1, 0}, 10},
        {"collision with no such object", {4, 10, 0}, 10},
    };
    for (const Case& c : cases) {
        RecordImage image;
        RecordSpec spec;
        spec.events = {c.event};
        size_t record = image.Record(spec, 15);
        CGameObject object(0);
        EXPECT_FALSE(object.Load(image.bytes.data(), image.bytes.size(), record, 15, c.objectCount)) << c.name;
        object.FreeEventCode();
    }
    // Cut anywhere, a record is refused rather than read past the end.
    RecordImage image;
    RecordSpec spec;
    spec.events = {{0, 0, 1}};
    size_t record = image.Record(spec, 15);
    // Cuts word by word, from no record at all to one word short of the whole. That last word is
    // the count of the empty row 11, so even its loss must be refused.
    for (size_t size = record; size < image.bytes.size(); size += 4) {
        CGameObject object(0);
        EXPECT_FALSE(object.Load(image.bytes.data(), size, record, 15, 1)) << size;
        object.FreeEventCode();
    }
}

// ---- Lookups along the parent chain ----

const char* const kFamily = R"({"objects": [
    {"name": "P"},
    {"name": "C", "parent": "P"},
    {"name": "A", "events": [{"type": "collision", "number": "P"}]},
    {"name": "A2", "events": [{"type": "collision", "number": "P"}, {"type": "collision", "number": "C"}]},
    {"name": "G", "parent": "C", "events": [{"type": "step", "number": 1}]},
    {"name": "GP", "events": [{"type": "create"}, {"type": "step", "number": 1}]},
    {"name": "K", "parent": "GP"}
]})";

// Indices follow the JSON order: P 0, C 1, A 2, A2 3, G 4, GP 5, K 6, with G under C under P and K
// under GP. For a collision the lookup also climbs the other object's parents: A has no handler
// for 1, so the search moves on to 0 and finds the one for P.
TEST_F(ObjectTest, ACollisionWithAParentServesItsDescendantsAndAnOwnHandlerGoesFirst) {
    Load(kFamily);
    const int P = 0, C = 1, A = 2, A2 = 3, G = 4;
    int owner = -1;
    CEvent* widened = Event_Find(A, 4, C, &owner);
    ASSERT_NE(widened, nullptr);
    EXPECT_EQ(widened, Object_Lookup(A)->GetEvent(4, P));
    EXPECT_EQ(owner, A);
    // A grandchild of P too.
    EXPECT_EQ(Object_Lookup(A)->FindEvent(4, G), widened);
    // The own handler for the exact object wins over the parent's.
    EXPECT_EQ(Object_Lookup(A2)->FindEvent(4, C), Object_Lookup(A2)->GetEvent(4, C));
    // The nearest ancestor decides: the climb from 4 reaches 1 before 0, so the handler for C is
    // taken.
    EXPECT_EQ(Object_Lookup(A2)->FindEvent(4, G), Object_Lookup(A2)->GetEvent(4, C));
    // HasEvent does not widen.
    EXPECT_FALSE(Object_Lookup(A)->HasEvent(4, C));
    EXPECT_TRUE(Object_Lookup(A)->HasEvent(4, P));
    EXPECT_EQ(Object_Lookup(P)->FindEvent(4, C), nullptr);
}

TEST_F(ObjectTest, EventsAreInheritedAndTheOwnerIsReported) {
    Load(kFamily);
    const int GP = 5, K = 6;
    int owner = -1;
    // K holds no step event, so the search goes on to its parent; owner receives 5, the object
    // that holds the event, not the 6 asked about.
    CEvent* step = Event_Find(K, 3, 1, &owner);
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step, Object_Lookup(GP)->GetEvent(3, 1));
    EXPECT_EQ(owner, GP);
    EXPECT_EQ(Object_Lookup(K)->GetEvent(3, 1), nullptr);
    EXPECT_TRUE(Object_Lookup(K)->HasEvent(0, 0));
    EXPECT_EQ(Event_Find(K, 3, 2, &owner), nullptr);
    EXPECT_EQ(Event_Find(99, 0, 0, &owner), nullptr);
}

TEST_F(ObjectTest, AnInvalidEventArgumentIsAFatalReport) {
    Load(kFamily);
    CGameObject* a = Object_Lookup(2);
    EXPECT_EQ(a->GetEvent(12, 0), nullptr);
    EXPECT_EQ(a->GetEvent(0, -1), nullptr);
    EXPECT_EQ(a->GetEvent(-1, 0), nullptr);
    EXPECT_EQ(a->FindEvent(12, 0), nullptr);
    // One report for each of the four calls. Type 12 is one past the last row, and a negative type
    // or number is refused too.
    ASSERT_EQ(host_.reports.size(), 4u);
    for (const auto& [text, fatal] : host_.reports) {
        EXPECT_EQ(text, "Invalid event argument");
        EXPECT_TRUE(fatal);
    }
    host_.reports.clear();
    EXPECT_FALSE(a->HasEvent(12, 0));
    EXPECT_TRUE(host_.reports.empty());
    // Row 11 is a valid type.
    EXPECT_EQ(a->GetEvent(11, 0), nullptr);
    EXPECT_TRUE(host_.reports.empty());
}

TEST_F(ObjectTest, DescendantsAndInstanceLists) {
    Load(kFamily);
    CGameObject* P = Object_Lookup(0);
    CGameObject* C = Object_Lookup(1);
    CGameObject* G = Object_Lookup(4);
    EXPECT_TRUE(G->IsDescendantOf(0));
    EXPECT_TRUE(G->IsDescendantOf(1));
    EXPECT_FALSE(G->IsDescendantOf(4));
    EXPECT_FALSE(P->IsDescendantOf(1));

    // Instances are only addresses to the lists.
    int a = 0, b = 0;
    auto* first = reinterpret_cast<CInstance*>(&a);
    auto* second = reinterpret_cast<CInstance*>(&b);
    // An instance enters the own list of its object and the family lists from that object up the
    // chain. Here first and second both count for C and P, so P has a family of 2 and an empty own
    // list.
    G->AddInstance(first);
    C->AddInstance(second);
    EXPECT_EQ(G->m_instances.count, 1);
    EXPECT_EQ(C->m_instances.count, 1);
    EXPECT_EQ(C->m_familyInstances.count, 2);
    EXPECT_EQ(P->m_familyInstances.count, 2);
    EXPECT_EQ(P->m_instances.count, 0);
    EXPECT_EQ(P->m_familyInstances.head->instance, first);
    EXPECT_EQ(P->m_familyInstances.tail->instance, second);
    G->RemoveInstance(first);
    EXPECT_EQ(G->m_familyInstances.count, 0);
    EXPECT_EQ(P->m_familyInstances.count, 1);
    EXPECT_FALSE(P->m_familyInstances.Contains(first));
    // Removing through a descendant reaches the family lists of the
    // ancestors; the own list of another object is not among them.
    G->RemoveInstance(second);
    EXPECT_EQ(C->m_instances.count, 1);
    EXPECT_EQ(C->m_familyInstances.count, 0);
    EXPECT_EQ(P->m_familyInstances.count, 0);
    // Until this call C still lists second, which is the address of a local variable.
    Object_ClearInstanceLists();
    EXPECT_EQ(C->m_instances.count, 0);
    EXPECT_EQ(P->m_familyInstances.head, nullptr);
}

// ---- Builtins ----

RValue Real(double value) {
    RValue v;
    RValue_InitReal(&v, value);
    return v;
}

// Runs a builtin without a self or other instance. A result that is not a real comes back as
// -12345, which no test expects. The number is copied out before the result is freed.
double Call(void (*routine)(RValue&, CInstance*, CInstance*, int, RValue*), std::initializer_list<double> values) {
    std::vector<RValue> args;
    for (double value : values)
        args.push_back(Real(value));
    RValue result;
    RValue_InitUndefined(&result);
    routine(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    double out = result.Kind() == VALUE_REAL ? result.val : -12345.0;
    RValue_Free(&result);
    return out;
}

std::string CallText(void (*routine)(RValue&, CInstance*, CInstance*, int, RValue*), double value) {
    RValue arg = Real(value);
    RValue result;
    RValue_InitUndefined(&result);
    routine(result, nullptr, nullptr, 1, &arg);
    std::string text = result.Kind() == VALUE_STRING && result.pRefString->m_pString != nullptr
                           ? result.pRefString->m_pString
                           : "(not a string)";
    RValue_Free(&result);
    return text;
}

TEST_F(ObjectTest, GettersOfAMissingObjectGiveTheirDefaults) {
    Load(kFamily);
    const std::pair<void (*)(RValue&, CInstance*, CInstance*, int, RValue*), double> cases[] = {
        {F_ObjectExists, 0},     {F_ObjectGetSprite, -1}, {F_ObjectGetSolid, 0},
        {F_ObjectGetVisible, 0}, {F_ObjectGetDepth, -1},  {F_ObjectGetPersistent, 0},
        {F_ObjectGetMask, -1},   {F_ObjectGetParent, -1}, {F_ObjectGetPhysics, 0},
    };
    // Index 40 lies past the seven objects. A missing object answers -1 for its parent, while P,
    // which exists without one, answers -100 below.
    for (const auto& [routine, expected] : cases)
        EXPECT_EQ(Call(routine, {40}), expected);
    EXPECT_EQ(CallText(F_ObjectGetName, 40), "<undefined>");
    EXPECT_EQ(CallText(F_ObjectGetName, 1), "C");
    EXPECT_EQ(Call(F_ObjectGetParent, {1}), 0);
    EXPECT_EQ(Call(F_ObjectGetParent, {0}), -100);
    EXPECT_EQ(Call(F_ObjectGetVisible, {0}), 1);
}

TEST_F(ObjectTest, AncestorsAlongTheParentChain) {
    Load(kFamily);
    EXPECT_EQ(Call(F_ObjectIsAncestor, {4, 0}), 1);
    EXPECT_EQ(Call(F_ObjectIsAncestor, {4, 1}), 1);
    EXPECT_EQ(Call(F_ObjectIsAncestor, {4, 4}), 0);
    EXPECT_EQ(Call(F_ObjectIsAncestor, {0, 1}), 0);
    EXPECT_EQ(Call(F_ObjectIsAncestor, {40, 0}), 0);
    // A parent index on the way that names no object ends the search.
    Object_Lookup(1)->m_parentIndex = 77;
    // Changing the index alone cuts the chain, so the search goes by m_parentIndex and not by
    // m_pParent.
    EXPECT_EQ(Call(F_ObjectIsAncestor, {4, 0}), 0);
}

TEST_F(ObjectTest, SettingTheParent) {
    Load(kFamily);
    // Onto itself: nothing, not even a report.
    Call(F_ObjectSetParent, {2, 2});
    EXPECT_TRUE(host_.reports.empty());
    EXPECT_EQ(g_eventListBuilds, 0);

    Call(F_ObjectSetParent, {2, 40});
    ASSERT_EQ(host_.reports.size(), 1u);
    EXPECT_EQ(host_.reports[0], std::make_pair(std::string("Setting a non-existing parent."), false));
    EXPECT_EQ(Object_Lookup(2)->m_parentIndex, -100);

    // 4 descends from 0 through 1, so this parent would close a loop that a climb along the chain
    // could never leave.
    Call(F_ObjectSetParent, {0, 4});
    ASSERT_EQ(host_.reports.size(), 2u);
    EXPECT_EQ(host_.reports[1], std::make_pair(std::string("Creating a cycle in the parent relation."), false));
    EXPECT_EQ(Object_Lookup(0)->m_parentIndex, -100);
    EXPECT_EQ(g_eventListBuilds, 0);

    // 4.7 is cut to 4. Rounding would give 5, which also exists, so the exact index matters here.
    Call(F_ObjectSetParent, {2, 4.7});
    EXPECT_EQ(Object_Lookup(2)->m_parentIndex, 4);
    EXPECT_EQ(Object_Lookup(2)->m_pParent, Object_Lookup(4));
    EXPECT_EQ(g_eventListBuilds, 1);

    // A negative index removes the parent and is stored as -1, neither the -7 given nor the -100
    // of a loaded object.
    Call(F_ObjectSetParent, {2, -7});
    EXPECT_EQ(Object_Lookup(2)->m_parentIndex, -1);
    EXPECT_EQ(Object_Lookup(2)->m_pParent, nullptr);
    EXPECT_EQ(g_eventListBuilds, 2);
}

TEST_F(ObjectTest, ClearingAnEventRebuildsTheListsAndLeavesTheEvent) {
    Load(kFamily);
    CEvent* create = Object_Lookup(5)->GetEvent(0, 0);
    ASSERT_NE(create, nullptr);
    Call(F_ObjectEventClear, {5, 0, 0});
    EXPECT_EQ(Object_Lookup(5)->GetEvent(0, 0), create);
    EXPECT_EQ(g_eventListBuilds, 1);
    // An event the object does not hold itself changes nothing.
    Call(F_ObjectEventClear, {6, 0, 0});
    EXPECT_EQ(g_eventListBuilds, 1);
}

TEST_F(ObjectTest, SettersAddingAndDeleting) {
    Load(kFamily);
    Call(F_ObjectSetSolid, {0, 1});
    Call(F_ObjectSetVisible, {0, 0});
    // 0.6 counts as true; cutting it to an integer would give 0.
    Call(F_ObjectSetPersistent, {0, 0.6});
    Call(F_ObjectSetDepth, {0, -12});
    Call(F_ObjectSetSprite, {0, 3});
    Call(F_ObjectSetMask, {0, 8});
    EXPECT_EQ(Object_Lookup(0)->m_flags, OBJECT_FLAG_SOLID | OBJECT_FLAG_PERSISTENT);
    EXPECT_EQ(Call(F_ObjectGetDepth, {0}), -12);
    EXPECT_EQ(Call(F_ObjectGetSprite, {0}), 3);
    EXPECT_EQ(Call(F_ObjectGetMask, {0}), 8);
    // Setters of a missing object do nothing.
    Call(F_ObjectSetDepth, {40, 5});

    EXPECT_EQ(Call(F_ObjectAdd, {}), 7);
    EXPECT_EQ(CallText(F_ObjectGetName, 7), "__newobject7");

    EXPECT_EQ(Call(F_ObjectDelete, {40}), 0);
    ASSERT_EQ(host_.reports.size(), 1u);
    EXPECT_EQ(host_.reports[0], std::make_pair(std::string("Trying to delete non-existing object."), false));
    EXPECT_EQ(Call(F_ObjectDelete, {1}), 1);
    EXPECT_EQ(Call(F_ObjectExists, {1}), 0);
    // Setters, adding and deleting do not rebuild the event lists, unlike a change of parent.
    EXPECT_EQ(g_eventListBuilds, 0);
}

TEST_F(ObjectTest, ObjectEventAddIsDeprecated) {
    std::string path = (std::filesystem::temp_directory_path() / ("object_log_" + std::to_string(::getpid()))).string();
    // A copy of the live settings, put back before the log is read so that later tests do not
    // inherit the redirected console.
    ConsoleOptions saved = Console_Options();
    Console_Options().headless = true;
    Console_Options().debugOutput = true;
    Console_Options().debugOutputFile = path;
    Call(F_ObjectEventAdd, {0, 0, 0, 0});
    Console_Options() = saved;
    EXPECT_EQ(ReadText(path), "object_event_add :: deprecated function\n");
    std::filesystem::remove(path);
}

TEST_F(ObjectTest, TheBuiltinTableNamesEveryBuiltinOnce) {
    EXPECT_EQ(Object_BuiltinCount, 23);
    EXPECT_STREQ(Object_Builtins[2].name, "object_name");
    // object_name is an alias that shares its routine with the entry before it, so the count of 23
    // covers names, not distinct routines.
    EXPECT_EQ(Object_Builtins[2].routine, Object_Builtins[1].routine);
    for (int i = 0; i < Object_BuiltinCount; ++i) {
        for (int j = i + 1; j < Object_BuiltinCount; ++j)
            EXPECT_STRNE(Object_Builtins[i].name, Object_Builtins[j].name);
    }
}

}  // namespace
