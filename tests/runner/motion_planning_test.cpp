// Motion planning through the mp_* builtins, called from programs run by the
// interpreter: straight and potential-field steps and paths, and grids with
// their breadth-first paths, whose expected points come from
// tests/data/game_builtins/grid_paths.py.
#include "runner/motion_planning.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "data/ds/ds_grid.h"
#include "data/ds/ds_pool.h"
#include "runner/function_game_world.h"
#include "runner/path.h"

namespace {

using gametest::Arg;
using Points = std::vector<std::pair<float, float>>;

class MotionPlanningTest : public gametest::GameWorldTest {
protected:
    void SetUp() override {
        GameWorldTest::SetUp();
        MakeObjects(3);
        GiveSprite(0, 0, 16, 16);
        GiveSprite(1, 0, 16, 16);
        GiveSprite(2, 0, 16, 16);
        SetSolid(1);
        self = Make(0, 0, 0);
        path = Path_Add();
    }

    Points PathPoints() const {
        Points points;
        CPath* data = Path_Data(path);
        for (int i = 0; i < data->GetCount(); ++i)
            points.emplace_back(data->GetPoint(i).x, data->GetPoint(i).y);
        return points;
    }

    // The builtin's result as compiled code sees it: undefined unless set.
    RValue CallByIndex(const char* name, std::vector<double> values) {
        int32_t index = -1;
        EXPECT_TRUE(Builtin_Find(name, &index)) << name;
        std::vector<RValue> args(values.size());
        std::vector<RValue*> pointers;
        for (size_t i = 0; i < values.size(); ++i) {
            RValue_InitReal(&args[i], values[i]);
            pointers.push_back(&args[i]);
        }
        RValue result;
        RValue_InitUndefined(&result);
        Builtin_CallByIndex(self, self, result, static_cast<int>(values.size()), index, pointers.data());
        return result;
    }

    CInstance* self = nullptr;
    int path = -1;
};

// ---- Straight steps and paths ----

TEST_F(MotionPlanningTest, LinearStepMovesAndTurnsTowardTheGoal) {
    EXPECT_EQ(CallReal("mp_linear_step", {10, 0, 4, 0}, self), 0);
    EXPECT_EQ(self->m_x, 4.0f);
    EXPECT_EQ(self->m_y, 0.0f);
    EXPECT_EQ(self->m_direction, 0.0f);
    EXPECT_EQ(CallReal("mp_linear_step", {4, 30, 3, 0}, self), 0);
    EXPECT_EQ(self->m_y, 3.0f);
    EXPECT_EQ(self->m_direction, 270.0f);
    EXPECT_EQ(CallReal("mp_linear_step", {4, 3, 3, 0}, self), 1);
    EXPECT_EQ(CallReal("mp_linear_step", {6, 3, 3, 0}, self), 1);
    EXPECT_EQ(self->m_x, 6.0f);
}

TEST_F(MotionPlanningTest, LinearStepIntoABlockedGoalSaysReachedWithoutMoving) {
    Make(30, 0, 1);
    EXPECT_EQ(CallReal("mp_linear_step", {20, 0, 25, 0}, self), 1);
    EXPECT_EQ(self->m_x, 0.0f);
    EXPECT_EQ(self->m_direction, 0.0f);
    // The object form avoids only that object, solid or not, and answers
    // as the plain form does.
    Make(0, 40, 2);
    EXPECT_EQ(CallReal("mp_linear_step_object", {0, 30, 30, 2}, self), 1);
    EXPECT_EQ(self->m_y, 0.0f);
    EXPECT_EQ(CallReal("mp_linear_step_object", {20, 0, 25, 2}, self), 1);
    EXPECT_EQ(self->m_x, 20.0f);
}

TEST_F(MotionPlanningTest, LinearPathRecordsEveryStep) {
    self->SetDirection(123);
    EXPECT_EQ(CallReal("mp_linear_path", {path, 10, 0, 4, 0}, self), 1);
    // The start is written once before the walk and once before its first step.
    EXPECT_EQ(PathPoints(), (Points{{0, 0}, {0, 0}, {4, 0}, {8, 0}, {10, 0}}));
    EXPECT_EQ(Path_Data(path)->GetKind(), PATH_KIND_STRAIGHT);
    EXPECT_FALSE(Path_Data(path)->GetClosed());
    EXPECT_EQ(Path_Data(path)->GetPoint(2).speed, 100.0f);
    EXPECT_EQ(self->m_x, 0.0f);
    EXPECT_FLOAT_EQ(self->m_direction, 123.0f);

    // A wall in the way: the walk stops where it can go no further.
    Make(30, -4, 1);
    EXPECT_EQ(CallReal("mp_linear_path", {path, 50, 0, 4, 0}, self), 0);
    EXPECT_EQ(PathPoints(), (Points{{0, 0}, {0, 0}, {4, 0}, {8, 0}, {12, 0}}));
    EXPECT_EQ(self->m_x, 0.0f);
}

TEST_F(MotionPlanningTest, PathPlannersNeedAPathAndAStep) {
    RValue missing = CallByIndex("mp_linear_path", {9, 10, 0, 4, 0});
    EXPECT_EQ(missing.Kind(), VALUE_UNDEFINED);
    RValue missingGrid = CallByIndex("mp_grid_path", {0, 9, 0, 0, 1, 1, 0});
    EXPECT_EQ(missingGrid.Kind(), VALUE_UNDEFINED);
    CallByIndex("mp_potential_path", {9, 10, 0, 4, 2, 0});
    CallByIndex("mp_linear_path_object", {9, 10, 0, 4, 1});
    CallByIndex("mp_potential_path_object", {9, 10, 0, 4, 2, 1});
    ASSERT_EQ(state.reports.size(), 5u);
    for (const auto& report : state.reports)
        EXPECT_EQ(report, std::make_pair(std::string("Trying to assign to a non-existing path."), false));

    Path_Data(path)->AddPoint(7, 7, 100);
    EXPECT_EQ(CallReal("mp_linear_path", {path, 10, 0, 0, 0}, self), 0);
    EXPECT_EQ(CallReal("mp_linear_path", {path, 10, 0, -1, 0}, self), 0);
    EXPECT_EQ(PathPoints(), (Points{{7, 7}}));
    EXPECT_FALSE(MP_PotentialPath(self, path, 10, 0, 4, 0.5, -3, false));
    EXPECT_EQ(PathPoints(), (Points{{7, 7}}));
}

// ---- Potential-field steps and paths ----

TEST_F(MotionPlanningTest, PotentialSettingsAreAtLeastOne) {
    Call("mp_potential_settings", {0, 0, 0, 0});
    MPPotentialSettings settings = MP_GetPotentialSettings();
    EXPECT_EQ(settings.maxRotation, 1);
    EXPECT_EQ(settings.rotationStep, 1);
    EXPECT_EQ(settings.lookAhead, 1);
    EXPECT_FALSE(settings.onTheSpot);
    Call("mp_potential_settings", {45, 5, 2.5, 1});
    settings = MP_GetPotentialSettings();
    EXPECT_EQ(settings.maxRotation, 45);
    EXPECT_EQ(settings.rotationStep, 5);
    EXPECT_EQ(settings.lookAhead, 2.5);
    EXPECT_TRUE(settings.onTheSpot);
}

TEST_F(MotionPlanningTest, PotentialStepTurnsOnTheSpotWhenEverythingIsBlocked) {
    self->SetPosition(100, 100);
    // A solid wall 16 pixels ahead blocks every direction the default
    // settings allow (at most 30 degrees of turn, 12 pixels of look-ahead).
    sprites.Add(5, 16, 200, 0, 0);
    Object_Lookup(1)->m_spriteIndex = 5;
    Make(116, 0, 1);
    EXPECT_EQ(CallReal("mp_potential_step", {300, 100, 4, 0}, self), 0);
    EXPECT_FLOAT_EQ(self->m_direction, 30.0f);
    EXPECT_EQ(self->m_x, 100.0f);
    EXPECT_EQ(CallReal("mp_potential_step", {300, 100, 4, 0}, self), 0);
    EXPECT_FLOAT_EQ(self->m_direction, 60.0f);
    // Without turning on the spot it stays as it is.
    Call("mp_potential_settings", {30, 10, 3, 0});
    self->SetDirection(0);
    EXPECT_EQ(CallReal("mp_potential_step", {300, 100, 4, 0}, self), 0);
    EXPECT_FLOAT_EQ(self->m_direction, 0.0f);
}

TEST_F(MotionPlanningTest, PotentialStepSidestepsAnObstacle) {
    self->SetPosition(100, 100);
    // A block below the straight line: straight on and 10 degrees up still meet
    // it at the look-ahead of 30 pixels; 20 degrees up passes above it.
    Make(130, 110, 1);
    EXPECT_EQ(CallReal("mp_potential_step", {300, 100, 10, 0}, self), 0);
    EXPECT_NEAR(self->m_direction, 20.0, 1e-4);
    // 100 + 10 cos 20 and 100 - 10 sin 20 in single precision (Python).
    EXPECT_FLOAT_EQ(self->m_x, 109.39692687988281f);
    EXPECT_FLOAT_EQ(self->m_y, 96.57979583740234f);
    // Within one step of the goal it lands on it when the goal is free.
    EXPECT_EQ(CallReal("mp_potential_step", {115, 96, 10, 0}, self), 1);
    EXPECT_FLOAT_EQ(self->m_x, 109.39692687988281f);
    EXPECT_EQ(CallReal("mp_potential_step", {112, 90, 10, 0}, self), 1);
    EXPECT_EQ(self->m_x, 112.0f);
    EXPECT_EQ(self->m_y, 90.0f);
    EXPECT_EQ(CallReal("mp_potential_step", {112, 90, 10, 0}, self), 1);
    // The object form avoids only that object.
    self->SetPosition(100, 100);
    self->SetDirection(0);
    EXPECT_EQ(CallReal("mp_potential_step_object", {300, 100, 10, 2}, self), 0);
    EXPECT_EQ(self->m_x, 110.0f);
}

TEST_F(MotionPlanningTest, LinearPathObjectAvoidsOnlyThatObject) {
    Make(30, -4, 1);  // solid, but not the object avoided
    Make(0, 30, 2);
    Call("mp_linear_path_object", {path, 50, 0, 20, 2}, self);
    EXPECT_EQ(PathPoints(), (Points{{0, 0}, {0, 0}, {20, 0}, {40, 0}, {50, 0}}));
    Call("mp_linear_path_object", {path, 0, 50, 20, 2}, self);
    EXPECT_EQ(PathPoints(), (Points{{0, 0}, {0, 0}}));
    EXPECT_EQ(self->m_y, 0.0f);
}

TEST_F(MotionPlanningTest, PotentialPathReachesAnOpenGoal) {
    self->SetPosition(0, 0);
    Call("mp_potential_path", {path, 10, 0, 4, 2, 0}, self);
    EXPECT_EQ(PathPoints(), (Points{{0, 0}, {4, 0}, {8, 0}, {10, 0}}));
    EXPECT_EQ(self->m_x, 0.0f);
    // These builtins answer what their planners found: a real 1 or 0.
    const struct {
        const char* name;
        std::vector<double> args;
        double answer;
    } answers[] = {
        {"mp_potential_path", {static_cast<double>(path), 10, 0, 4, 2, 0}, 1},
        {"mp_potential_path_object", {static_cast<double>(path), 10, 0, 4, 2, 2}, 1},
        {"mp_linear_path_object", {static_cast<double>(path), 10, 0, 4, 2}, 1},
        // A factor below 1 finds nothing.
        {"mp_potential_path", {static_cast<double>(path), 10, 0, 4, 0.5, 0}, 0},
    };
    for (const auto& a : answers) {
        RValue result = CallByIndex(a.name, a.args);
        EXPECT_EQ(result.Kind(), VALUE_REAL) << a.name;
        EXPECT_EQ(result.val, a.answer) << a.name;
    }
    // The last search found nothing and left the linear path as it was.
    EXPECT_EQ(PathPoints(), (Points{{0, 0}, {0, 0}, {4, 0}, {8, 0}, {10, 0}}));
    RValue step = CallByIndex("mp_linear_step_object", {10, 0, 4, 2});
    EXPECT_EQ(step.Kind(), VALUE_REAL);
    EXPECT_EQ(step.val, 0);
    step = CallByIndex("mp_potential_step_object", {10, 0, 4, 2});
    EXPECT_EQ(step.Kind(), VALUE_REAL);
    EXPECT_EQ(step.val, 0);
    EXPECT_EQ(self->m_x, 8.0f);
    self->SetPosition(0, 0);
    EXPECT_TRUE(MP_PotentialPath(self, path, 10, 0, 4, 2, -3, false));
    EXPECT_TRUE(MP_PotentialPath(self, path, 0, 0, 4, 1, -3, false));
    EXPECT_EQ(PathPoints(), (Points{{0, 0}, {0, 0}}));
    // A solid instance in the way of the object form is no obstacle.
    Make(6, 0, 1);
    Call("mp_potential_path_object", {path, 12, 0, 4, 2, 2}, self);
    EXPECT_EQ(PathPoints(), (Points{{0, 0}, {4, 0}, {8, 0}, {12, 0}}));
    EXPECT_EQ(self->m_x, 0.0f);
}

TEST_F(MotionPlanningTest, PotentialPathGivesUpWhenBoxedIn) {
    // Solid walls all round, no way to the goal outside.
    sprites.Add(6, 100, 4, 0, 0);
    sprites.Add(7, 4, 100, 0, 0);
    Object_Lookup(1)->m_spriteIndex = 6;
    Object_Lookup(2)->m_spriteIndex = 7;
    SetSolid(2);
    Make(-40, -40, 1);
    Make(-40, 56, 1);
    Make(-40, -40, 2);
    Make(56, -40, 2);
    self->SetDirection(90);
    EXPECT_FALSE(MP_PotentialPath(self, path, 300, 0, 4, 3, -3, false));
    EXPECT_EQ(self->m_x, 0.0f);
    EXPECT_EQ(self->m_y, 0.0f);
    EXPECT_FLOAT_EQ(self->m_direction, 90.0f);
    Points points = PathPoints();
    ASSERT_FALSE(points.empty());
    EXPECT_NE(points.back(), (std::pair<float, float>{300, 0}));
    // It ends once the path is longer than three times the straight distance,
    // or stops growing: either way well before it could wander far.
    EXPECT_LE(Path_Data(path)->GetLength(), 900.0f + 4.0f);
}

// ---- Grids ----

TEST_F(MotionPlanningTest, GridTableReusesEmptySlots) {
    EXPECT_EQ(CallReal("mp_grid_create", {0, 0, 4, 3, 10, 10}), 0);
    EXPECT_EQ(CallReal("mp_grid_create", {0, 0, 2, 2, 10, 10}), 1);
    Call("mp_grid_destroy", {0});
    Call("mp_grid_destroy", {0});
    Call("mp_grid_destroy", {17});
    EXPECT_EQ(CallReal("mp_grid_get_cell", {0, 0, 0}), -1);
    EXPECT_EQ(CallReal("mp_grid_create", {0, 0, 1, 1, 10, 10}), 0);
    EXPECT_EQ(CallReal("mp_grid_create", {0, 0, 1, 1, 10, 10}), 2);
    EXPECT_EQ(Grid_Count(), 3);
    // Negative counts make an empty grid; a grid too large to hold is refused.
    EXPECT_EQ(CallReal("mp_grid_create", {0, 0, -3, 5, 10, 10}), 3);
    EXPECT_EQ(CallReal("mp_grid_get_cell", {3, 0, 0}), -1);
    EXPECT_EQ(CallReal("mp_grid_create", {0, 0, 100000, 100000, 10, 10}), -1);
}

TEST_F(MotionPlanningTest, GridCellsAndRectangles) {
    const double id = CallReal("mp_grid_create", {100, 50, 6, 5, 10, 8});
    auto cell = [&](int h, int v) { return CallReal("mp_grid_get_cell", {id, h, v}); };
    EXPECT_EQ(cell(0, 0), 0);
    EXPECT_EQ(cell(6, 0), -1);
    EXPECT_EQ(cell(0, -1), -1);
    Call("mp_grid_add_cell", {id, 2, 3});
    Call("mp_grid_add_cell", {id, 9, 3});
    EXPECT_EQ(cell(2, 3), -1);
    Call("mp_grid_clear_cell", {id, 2, 3});
    EXPECT_EQ(cell(2, 3), 0);

    // Columns (min x - left) / 10 to (max x - left) / 10, rows likewise by 8,
    // truncated toward 0 and clamped: x 95 is column 0 (-5 / 10 is 0).
    Call("mp_grid_add_rectangle", {id, 125, 66, 95, 57});
    std::vector<std::pair<int, int>> blocked;
    for (int h = 0; h < 6; ++h)
        for (int v = 0; v < 5; ++v)
            if (cell(h, v) == -1) blocked.emplace_back(h, v);
    EXPECT_EQ(blocked, (std::vector<std::pair<int, int>>{
                           {0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}}));
    // Far to the left and above: clamped to the first column and row.
    Call("mp_grid_add_rectangle", {id, -1000, -1000, 80, 20});
    EXPECT_EQ(cell(0, 0), -1);
    Call("mp_grid_clear_rectangle", {id, 110, 58, 1000, 1000});
    EXPECT_EQ(cell(0, 0), -1);
    EXPECT_EQ(cell(1, 1), 0);
    EXPECT_EQ(cell(2, 2), 0);
    EXPECT_EQ(cell(1, 0), -1);
    Call("mp_grid_clear_all", {id});
    EXPECT_EQ(cell(0, 0), 0);
    EXPECT_EQ(cell(1, 0), 0);
    // A grid of zero-sized cells marks nothing.
    const double flat = CallReal("mp_grid_create", {0, 0, 3, 3, 0, 0});
    Call("mp_grid_add_rectangle", {flat, 0, 0, 50, 50});
    EXPECT_EQ(CallReal("mp_grid_get_cell", {flat, 0, 0}), 0);
    EXPECT_EQ(CallReal("mp_grid_path", {flat, path, 0, 0, 0, 0, 0}), 0);
}

TEST_F(MotionPlanningTest, GridAddInstancesByBoxOrByMask) {
    const double id = CallReal("mp_grid_create", {0, 0, 8, 8, 4, 4});
    // A 12 x 12 precise mask: only its top-left and bottom-right 4 x 4 corners solid.
    sprites.Add(8, 12, 12, 0, 0, 1, true).masks = {{
        "####........",
        "####........",
        "####........",
        "####........",
        "............",
        "............",
        "............",
        "............",
        "........####",
        "........####",
        "........####",
        "........####",
    }};
    Object_Lookup(2)->m_spriteIndex = 8;
    CInstance* shape = Make(4, 4, 2);  // box 4..15: columns and rows 1 to 3
    auto blockedCells = [&]() {
        std::vector<std::pair<int, int>> cells;
        for (int h = 0; h < 8; ++h)
            for (int v = 0; v < 8; ++v)
                if (CallReal("mp_grid_get_cell", {id, h, v}) == -1) cells.emplace_back(h, v);
        return cells;
    };
    Call("mp_grid_add_instances", {id, 2, 1});
    EXPECT_EQ(blockedCells(), (std::vector<std::pair<int, int>>{{1, 1}, {3, 3}}));
    Call("mp_grid_add_instances", {id, 2, 0});
    EXPECT_EQ(blockedCells().size(), 9u);
    Call("mp_grid_clear_all", {id});
    // Self, other, an instance id and every instance.
    Call("mp_grid_add_instances", {id, -1, 0}, self);  // box 0..15
    EXPECT_EQ(blockedCells().size(), 16u);
    Call("mp_grid_clear_all", {id});
    Call("mp_grid_add_instances", {id, -2, 1}, self, shape);
    EXPECT_EQ(blockedCells().size(), 2u);
    Call("mp_grid_clear_all", {id});
    shape->m_deactivated = true;
    Call("mp_grid_add_instances", {id, shape->m_id, 0});
    EXPECT_TRUE(blockedCells().empty());
    // -3 and object indices take deactivated instances too.
    Call("mp_grid_add_instances", {id, -3, 1});
    EXPECT_EQ(blockedCells().size(), 16u);
    Call("mp_grid_add_instances", {id, 7, 1});
    Call("mp_grid_add_instances", {9, -3, 1});
}

struct GridPathCase {
    const char* name;
    std::vector<std::pair<int, int>> blocked;
    int hcells, vcells, left, top, cw, ch, xs, ys, xg, yg;
    bool diagonal;
    Points expected;
};

TEST_F(MotionPlanningTest, GridPathsFollowTheBreadthFirstOrder) {
    const std::vector<std::pair<int, int>> walls = {{2, 0}, {2, 1}, {2, 2}, {2, 3}, {4, 1}, {4, 2}, {4, 3}, {4, 4}};
    // From tests/data/game_builtins/grid_paths.py.
    const GridPathCase cases[] = {
        {"maze",
         walls,
         6,
         5,
         100,
         50,
         10,
         10,
         105,
         55,
         155,
         95,
         false,
         {{105, 55},
          {105, 65},
          {105, 75},
          {105, 85},
          {105, 95},
          {115, 95},
          {125, 95},
          {135, 95},
          {135, 85},
          {135, 75},
          {135, 65},
          {135, 55},
          {145, 55},
          {155, 55},
          {155, 65},
          {155, 75},
          {155, 85},
          {155, 95}}},
        {"maze diagonal",
         walls,
         6,
         5,
         100,
         50,
         10,
         10,
         105,
         55,
         155,
         95,
         true,
         {{105, 55},
          {115, 65},
          {115, 75},
          {115, 85},
          {115, 95},
          {125, 95},
          {135, 95},
          {135, 85},
          {135, 75},
          {135, 65},
          {135, 55},
          {145, 55},
          {155, 55},
          {155, 65},
          {155, 75},
          {155, 85},
          {155, 95}}},
        {"open diagonal", {}, 4, 4, 0, 0, 8, 8, 1, 1, 30, 25, true, {{1, 1}, {12, 12}, {20, 20}, {30, 25}}},
        {"corner", {{1, 0}}, 3, 3, 0, 0, 10, 10, 2, 3, 14, 16, true, {{2, 3}, {5, 15}, {14, 16}}},
        {"same cell", {}, 3, 3, 0, 0, 10, 10, 2, 3, 7, 8, true, {{2, 3}, {7, 8}}},
    };
    for (const GridPathCase& c : cases) {
        const double id = CallReal("mp_grid_create", {c.left, c.top, c.hcells, c.vcells, c.cw, c.ch});
        for (const auto& [h, v] : c.blocked)
            Call("mp_grid_add_cell", {id, h, v});
        EXPECT_EQ(CallReal("mp_grid_path", {id, path, c.xs, c.ys, c.xg, c.yg, c.diagonal ? 1 : 0}), 1) << c.name;
        EXPECT_EQ(PathPoints(), c.expected) << c.name;
        // The search leaves the cells as it found them.
        for (int h = 0; h < c.hcells; ++h)
            for (int v = 0; v < c.vcells; ++v)
                EXPECT_LE(CallReal("mp_grid_get_cell", {id, h, v}), 0) << c.name;
        Call("mp_grid_destroy", {id});
    }
}

TEST_F(MotionPlanningTest, GridPathFailures) {
    const double id = CallReal("mp_grid_create", {0, 0, 3, 3, 10, 10});
    Path_Data(path)->AddPoint(1, 1, 100);
    Call("mp_grid_add_cell", {id, 1, 1});
    const double p = path;
    const std::vector<double> fails[] = {
        {id, p, -1, 5, 25, 25, 0},   // start left of the grid
        {id, p, 5, 5, 30, 25, 0},    // goal past its right edge
        {id, p, 15, 15, 25, 25, 0},  // start cell blocked
        {id, p, 5, 5, 15, 15, 1},    // goal cell blocked
        {9, p, 5, 5, 25, 25, 0},     // no such grid
    };
    for (const auto& args : fails) {
        std::vector<Arg> a(args.begin(), args.end());
        EXPECT_EQ(CallReal("mp_grid_path", a), 0) << ::testing::PrintToString(args);
        EXPECT_EQ(PathPoints(), (Points{{1, 1}}));
    }
    // Walled in: the search fails and leaves no marks.
    Call("mp_grid_add_cell", {id, 1, 0});
    Call("mp_grid_add_cell", {id, 0, 1});
    EXPECT_EQ(CallReal("mp_grid_path", {id, path, 5, 5, 25, 25, 1}), 0);
    EXPECT_EQ(CallReal("mp_grid_get_cell", {id, 0, 0}), 0);
}

TEST_F(MotionPlanningTest, GridSearchesLargerThanTheFirstQueue) {
    // 200 x 200 cells: the queue holds more than its first 4096 entries.
    const double id = CallReal("mp_grid_create", {0, 0, 200, 200, 1, 1});
    EXPECT_EQ(CallReal("mp_grid_path", {id, path, 0, 0, 199, 199, 0}), 1);
    Points points = PathPoints();
    EXPECT_EQ(points.size(), 399u);
    EXPECT_EQ(points.front(), (std::pair<float, float>{0, 0}));
    EXPECT_EQ(points.back(), (std::pair<float, float>{199, 199}));
}

TEST_F(MotionPlanningTest, GridToDsGridCopiesOnlyMatchingSizes) {
    const double id = CallReal("mp_grid_create", {0, 0, 3, 2, 10, 10});
    Call("mp_grid_add_cell", {id, 2, 1});
    const int32_t good = DS_Grids.Add(new CDS_Grid(3, 2));
    const int32_t wrong = DS_Grids.Add(new CDS_Grid(2, 3));
    RValue seven;
    RValue_InitReal(&seven, 7);
    DS_Grids.Get(wrong)->SetCell(0, 0, &seven);
    Call("mp_grid_to_ds_grid", {id, wrong});
    Call("mp_grid_to_ds_grid", {id, 99});
    Call("mp_grid_to_ds_grid", {5, good});
    EXPECT_EQ(state.reports, (std::vector<std::pair<std::string, bool>>{
                                 {"Error, grid sizes do not match (mp_grid_to_ds_grid) ", false},
                                 {"Invalid source or destination grid", false},
                                 {"Invalid source or destination grid", false}}));
    EXPECT_EQ(DS_Grids.Get(wrong)->Cell(0, 0)->val, 7);
    Call("mp_grid_to_ds_grid", {id, good});
    CDS_Grid* grid = DS_Grids.Get(good);
    for (int h = 0; h < 3; ++h) {
        for (int v = 0; v < 2; ++v) {
            EXPECT_EQ(grid->Cell(h, v)->Kind(), VALUE_REAL);
            EXPECT_EQ(grid->Cell(h, v)->val, h == 2 && v == 1 ? -1 : 0) << h << "," << v;
        }
    }
    DS_Grids.FreeAll();
}

struct DrawnCell {
    float x1, y1, x2, y2;
    uint32_t colour;
    bool operator==(const DrawnCell&) const = default;
};
std::vector<DrawnCell> g_drawn;

TEST_F(MotionPlanningTest, GridDrawFillsEveryCell) {
    const double id = CallReal("mp_grid_create", {5, 6, 2, 1, 10, 4});
    Call("mp_grid_add_cell", {id, 1, 0});
    Call("mp_grid_draw", {id});  // no drawing hook: nothing happens
    GridRectangleHook previous = Grid_SetDrawHook([](float x1, float y1, float x2, float y2, uint32_t colour) {
        g_drawn.push_back({x1, y1, x2, y2, colour});
    });
    g_drawn.clear();
    Call("mp_grid_draw", {id});
    Call("mp_grid_draw", {8});
    Grid_SetDrawHook(previous);
    EXPECT_EQ(g_drawn, (std::vector<DrawnCell>{{5, 6, 15, 10, 32768}, {15, 6, 25, 10, 255}}));
}

}  // namespace
