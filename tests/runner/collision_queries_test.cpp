// The collision and instance queries themselves: the walks over the room's
// active list, object families and ids, placement with the position given
// back, movement step counts and directions, distances in double precision,
// pending object changes, and changes made at a point.
#include "runner/collision_queries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/function_game_world.h"

namespace {

class CollisionQueryTest : public gametest::GameWorldTest {
protected:
    void SetUp() override {
        GameWorldTest::SetUp();
        MakeObjects(3);
        GiveSprite(0, 0, 16, 16);
        GiveSprite(1, 0, 16, 16);
        GiveSprite(2, 0, 16, 16);
        SetSolid(1);
        SetParent(2, 1);
    }
};

TEST_F(CollisionQueryTest, WalksVisitTargetsInListOrder) {
    CInstance* a = Make(0, 0, 1);
    CInstance* b = Make(0, 0, 2);
    CInstance* c = Make(0, 0, 0);
    auto visited = [](int32_t target) {
        std::vector<CInstance*> seen;
        Collision_Walk(target, [&](CInstance* instance) {
            seen.push_back(instance);
            return false;
        });
        return seen;
    };
    EXPECT_EQ(visited(TARGET_ALL), (std::vector<CInstance*>{a, b, c}));
    EXPECT_EQ(visited(1), (std::vector<CInstance*>{a, b}));
    EXPECT_EQ(visited(2), (std::vector<CInstance*>{b}));
    EXPECT_EQ(visited(c->m_id), (std::vector<CInstance*>{c}));
    EXPECT_TRUE(visited(100999).empty());
    EXPECT_TRUE(visited(TARGET_SELF).empty());
    EXPECT_TRUE(visited(TARGET_NOONE).empty());
    EXPECT_TRUE(visited(9).empty());
    // The walk stops at the first instance the visitor accepts.
    EXPECT_EQ(Collision_Walk(TARGET_ALL, [&](CInstance* instance) { return instance == b; }), b);
    // Without a running room only ids and objects are walked.
    CRoom* room = state.room;
    state.room = nullptr;
    EXPECT_TRUE(visited(TARGET_ALL).empty());
    EXPECT_EQ(visited(1).size(), 2u);
    state.room = room;
}

TEST_F(CollisionQueryTest, PlacementGivesThePositionBack) {
    CInstance* self = Make(0, 0, 0);
    Make(20, 0, 1);
    self->UpdateBoundingBox();
    EXPECT_FALSE(Command_PlaceFree(self, 10, 0));
    EXPECT_EQ(self->m_x, 0.0f);
    // The box is worked out again from the position given back.
    EXPECT_TRUE(self->m_bboxDirty);
    self->UpdateBoundingBox();
    EXPECT_EQ(self->m_bbox.left, 0);
    // The box lies at the rounded position: 4.5 gives 4..19, 4.51 gives 5..20.
    EXPECT_TRUE(Command_PlaceEmpty(self, 4.5, 0));
    EXPECT_FALSE(Command_PlaceEmpty(self, 4.51, 0));
    EXPECT_EQ(self->m_x, 0.0f);
    EXPECT_TRUE(Command_PlaceFree(nullptr, 10, 0));
}

TEST_F(CollisionQueryTest, FreeTestsSkipDeactivatedAndMarkedInstances) {
    CInstance* self = Make(0, 0, 0);
    CInstance* wall = Make(20, 0, 1);
    wall->m_deactivated = true;
    EXPECT_TRUE(Command_PlaceFree(self, 10, 0));
    EXPECT_TRUE(Command_PlaceEmpty(self, 10, 0));
    EXPECT_EQ(Command_InstancePlace(self, 10, 0, TARGET_ALL), nullptr);
    wall->m_deactivated = false;
    wall->m_marked = true;
    EXPECT_TRUE(Command_PlaceFree(self, 10, 0));
    EXPECT_FALSE(Command_PlaceMeeting(self, 1, 10, 0));
}

TEST_F(CollisionQueryTest, MoveContactStepsAlongTheDirection) {
    sprites.Add(5, 16, 400, 0, 0);
    Object_Lookup(1)->m_spriteIndex = 5;
    CInstance* self = Make(0, 0, 0);
    Make(40, -200, 1);  // a wall from x 40 down the room
    // Steps of (cos 30, -sin 30) with the position kept in single precision:
    // 28 of them fit (Python).
    Command_MoveContact(self, 30, -1, false);
    EXPECT_FLOAT_EQ(self->m_x, 24.24871253967285f);
    EXPECT_EQ(self->m_y, -14.0f);
}

TEST_F(CollisionQueryTest, StepCountsRoundHalvesToEven) {
    CInstance* self = Make(0, 0, 0);
    const double cases[][2] = {{2.5, 2}, {3.5, 4}, {0.4, 0}, {0.6, 1}, {0, 1000}, {-7, 1000}, {1e30, 0}};
    for (const auto& c : cases) {
        self->SetPosition(0, 0);
        Command_MoveContact(self, 0, c[0], true);
        EXPECT_EQ(self->m_x, c[1]) << c[0];
    }
    Make(0, 0, 2);
    self->SetPosition(0, 0);
    EXPECT_FALSE(Command_MoveOutside(self, 180, 2.5, true));
    EXPECT_EQ(self->m_x, -2.0f);
    EXPECT_TRUE(Command_MoveOutside(self, 180, 14, true));
    EXPECT_EQ(self->m_x, -16.0f);
}

TEST_F(CollisionQueryTest, NearestAndFurthestCompareInDoublePrecision) {
    // Squared distances near 1e77 would overflow single precision and tie.
    CInstance* far = Make(3e38f, 0, 0);
    CInstance* near = Make(2e38f, 0, 0);
    EXPECT_EQ(Command_InstanceNearest(-3e38, 0, TARGET_ALL), near);
    EXPECT_EQ(Command_InstanceFurthest(-3e38, 0, TARGET_ALL), far);
    EXPECT_EQ(Command_InstanceNearest(0, 0, far->m_id), nullptr);
    EXPECT_EQ(Command_InstanceNearest(0, 0, 7), nullptr);
}

TEST_F(CollisionQueryTest, InstanceNumberCountsPendingChanges) {
    CInstance* a = Make(0, 0, 0);
    Make(0, 0, 1);
    Make(0, 0, 2);
    EXPECT_EQ(Command_InstanceNumber(1), 2);
    EXPECT_EQ(Command_InstanceNumber(0), 1);
    Command_ChangeInstance(a, 2, false);
    ASSERT_EQ(world.objectChanges, std::vector<CInstance*>{a});
    // Counted for the object it becomes (exactly that object: not its parent),
    // and still listed with the one it was.
    EXPECT_EQ(Command_InstanceNumber(2), 2);
    EXPECT_EQ(Command_InstanceNumber(1), 2);
    EXPECT_EQ(Command_InstanceNumber(0), 1);
    a->m_deactivated = true;
    EXPECT_EQ(Command_InstanceNumber(2), 1);
    EXPECT_EQ(Command_InstanceNumber(TARGET_ALL), 2);
    EXPECT_EQ(Command_InstanceNumber(9), 0);
    EXPECT_EQ(Command_InstanceNumber(TARGET_OTHER), 0);
}

TEST_F(CollisionQueryTest, CollisionQueriesHonourNotme) {
    CInstance* self = Make(0, 0, 0);
    CInstance* other = Make(8, 8, 0);
    EXPECT_EQ(Command_CollisionPoint(self, 4, 4, 0, false, false), self);
    EXPECT_EQ(Command_CollisionPoint(self, 4, 4, 0, false, true), nullptr);
    EXPECT_EQ(Command_CollisionPoint(self, 10, 10, 0, false, true), other);
    EXPECT_EQ(Command_CollisionRectangle(self, 10, 10, 11, 11, self->m_id, false, true), nullptr);
    EXPECT_EQ(Command_CollisionEllipse(self, 9, 9, 12, 12, TARGET_ALL, false, true), other);
    EXPECT_EQ(Command_CollisionLine(self, 0, 0, 30, 30, TARGET_ALL, false, true), other);
    EXPECT_EQ(Command_CollisionLine(self, 0, 0, 30, 30, other->m_id, false, false), other);
    // Without a caller nothing is skipped.
    EXPECT_EQ(Command_CollisionPoint(nullptr, 4, 4, 0, false, true), self);
}

const char* const kRespawn = R"(
.code respawn
    push.e 1
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    call.i instance_create, 3
    popz.v
    exit.i
)";

TEST_F(CollisionQueryTest, PositionDestroyDoesNotVisitWhatItsEventsCreate) {
    ASSERT_TRUE(Load(kRespawn));
    AddEvent(1, EVENT_DESTROY, 0, "respawn");
    CInstance* first = Make(0, 0, 1);
    Command_PositionDestroy(5, 5);
    EXPECT_TRUE(first->m_marked);
    ASSERT_EQ(state.room->m_active.m_count, 2);
    CInstance* respawned = state.room->m_active.m_pLast;
    EXPECT_NE(respawned, first);
    EXPECT_FALSE(respawned->m_marked);
    EXPECT_FALSE(respawned->m_destroyed);
}

TEST_F(CollisionQueryTest, PositionChangeChangesOnlyInstancesAtThePoint) {
    CInstance* a = Make(0, 0, 0);
    CInstance* b = Make(30, 0, 0);
    Command_PositionChange(5, 5, 1, false);
    EXPECT_EQ(a->m_objectIndex, 1);
    EXPECT_EQ(b->m_objectIndex, 0);
    Command_PositionChange(5, 5, 9, false);
    EXPECT_EQ(a->m_objectIndex, 1);
    ASSERT_EQ(state.reports.size(), 1u);
    EXPECT_EQ(state.reports[0].first, "Asking to change into non-existing object: 9");
}

}  // namespace
