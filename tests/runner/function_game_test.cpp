// The game family of builtins, each called through the interpreter by index
// from a program in the assembler's text form: registration order and
// argument counts, motion, paths, rooms and the game, save and load, sleep,
// geometry, and the instance and activation builtins.
#include "runner/function_game.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/random.h"
#include "runner/function_game_world.h"
#include "runner/path.h"

namespace {

using gametest::Arg;
using gametest::GameWorldTest;

// The Part's registration order, with the argument counts.
const std::vector<std::pair<std::string, int>> kOrder = {
    {"move_random", 2},
    {"place_free", 2},
    {"place_empty", 2},
    {"place_meeting", 3},
    {"place_snapped", 2},
    {"move_snap", 2},
    {"move_towards_point", 3},
    {"move_contact", 1},
    {"move_contact_solid", 2},
    {"move_contact_all", 2},
    {"move_outside_solid", 2},
    {"move_outside_all", 2},
    {"move_bounce", 1},
    {"move_bounce_solid", 1},
    {"move_bounce_all", 1},
    {"move_wrap", 3},
    {"motion_set", 2},
    {"motion_add", 2},
    {"distance_to_point", 2},
    {"distance_to_object", 1},
    {"path_start", 4},
    {"path_end", 0},
    {"mp_linear_step", 4},
    {"mp_linear_path", 5},
    {"mp_linear_step_object", 4},
    {"mp_linear_path_object", 5},
    {"mp_potential_settings", 4},
    {"mp_potential_step", 4},
    {"mp_potential_path", 6},
    {"mp_potential_step_object", 4},
    {"mp_potential_path_object", 6},
    {"mp_grid_create", 6},
    {"mp_grid_destroy", 1},
    {"mp_grid_clear_all", 1},
    {"mp_grid_clear_cell", 3},
    {"mp_grid_clear_rectangle", 5},
    {"mp_grid_add_cell", 3},
    {"mp_grid_get_cell", 3},
    {"mp_grid_add_rectangle", 5},
    {"mp_grid_add_instances", 3},
    {"mp_grid_path", 7},
    {"mp_grid_draw", 1},
    {"mp_grid_to_ds_grid", 2},
    {"collision_point", 5},
    {"collision_rectangle", 7},
    {"collision_circle", 6},
    {"collision_ellipse", 7},
    {"collision_line", 7},
    {"instance_find", 2},
    {"instance_exists", 1},
    {"instance_number", 1},
    {"instance_position", 3},
    {"instance_nearest", 3},
    {"instance_furthest", 3},
    {"instance_place", 3},
    {"instance_create", 3},
    {"instance_copy", 1},
    {"instance_change", 2},
    {"instance_destroy", 0},
    {"instance_sprite", 1},
    {"position_empty", 2},
    {"position_meeting", 3},
    {"position_destroy", 2},
    {"position_change", 4},
    {"instance_deactivate_all", 1},
    {"instance_deactivate_object", 1},
    {"instance_deactivate_region", 6},
    {"instance_activate_all", 0},
    {"instance_activate_object", 1},
    {"instance_activate_region", 5},
    {"room_goto", 1},
    {"room_goto_previous", 0},
    {"room_goto_next", 0},
    {"room_previous", 1},
    {"room_next", 1},
    {"room_restart", 0},
    {"game_end", 0},
    {"game_restart", 0},
    {"game_load", 1},
    {"game_save", 1},
    {"game_save_buffer", 1},
    {"game_load_buffer", 1},
    {"transition_define", 2},
    {"transition_exists", 1},
    {"sleep", 1},
    {"point_in_rectangle", 6},
    {"point_in_triangle", 8},
    {"point_in_circle", 5},
    {"rectangle_in_rectangle", 8},
    {"rectangle_in_triangle", 10},
    {"rectangle_in_circle", 7},
};

using FunctionGameTest = GameWorldTest;

// ---- Registration ----

TEST_F(FunctionGameTest, RegistersTheNinetyOneNamesInOrder) {
    ASSERT_EQ(kOrder.size(), 91u);
    ASSERT_EQ(Builtin_Count(), 91);
    for (int i = 0; i < 91; ++i) {
        const char* name = nullptr;
        TRoutine routine = nullptr;
        int argCount = -2;
        Builtin_GetEntry(i, &name, &routine, &argCount);
        EXPECT_STREQ(name, kOrder[static_cast<size_t>(i)].first.c_str()) << i;
        EXPECT_EQ(argCount, kOrder[static_cast<size_t>(i)].second) << name;
        EXPECT_NE(routine, nullptr) << name;
    }
    EXPECT_EQ(Builtin_Entry(12)->routine, Builtin_Entry(13)->routine);
    EXPECT_NE(Builtin_Entry(12)->routine, Builtin_Entry(14)->routine);
}

TEST_F(FunctionGameTest, TooFewArgumentsLeaveTheResultAlone) {
    MakeObjects(1);
    CInstance* self = Make(10, 10, 0);
    // Compiled code calls by index and gets an undefined result back.
    int32_t index = -1;
    ASSERT_TRUE(Builtin_Find("point_in_rectangle", &index));
    RValue a[2];
    RValue_InitReal(&a[0], 1);
    RValue_InitReal(&a[1], 2);
    RValue* args[2] = {&a[0], &a[1]};
    RValue result;
    RValue_InitReal(&result, 5);
    Builtin_CallByIndex(self, self, result, 2, index, args);
    EXPECT_EQ(result.Kind(), VALUE_UNDEFINED);
    ASSERT_TRUE(Builtin_Find("move_towards_point", &index));
    Builtin_CallByIndex(self, self, result, 2, index, args);
    EXPECT_EQ(self->m_speed, 0.0f);
    EXPECT_TRUE(state.reports.empty());
}

// ---- Motion ----

TEST_F(FunctionGameTest, MoveRandomDrawsSnappedPlacesInTheRoom) {
    MakeObjects(1);
    CInstance* self = Make(3, 4, 0);
    // WELL512a seeded with 2024 (tools/testgen/well512a.py): outputs modulo
    // 640 and 480 in pairs, x floored to the snap of 32.
    Random_Seed(2024);
    const double expected[3][2] = {{512, 152}, {512, 218}, {320, 388}};
    for (const auto& place : expected) {
        Call("move_random", {32, 0}, self);
        EXPECT_EQ(self->m_x, place[0]);
        EXPECT_EQ(self->m_y, place[1]);
    }
}

TEST_F(FunctionGameTest, MoveRandomKeepsTheBoxInsideTheRoom) {
    MakeObjects(1);
    GiveSprite(0, 0, 16, 16);
    CInstance* self = Make(0, 0, 0);
    // With its 16 x 16 box at the origin the instance may go to [0, 625) x
    // [0, 465): seed 7 gives 184 and 101.
    Random_Seed(7);
    Call("move_random", {0, 0}, self);
    EXPECT_EQ(self->m_x, 184.0f);
    EXPECT_EQ(self->m_y, 101.0f);
}

TEST_F(FunctionGameTest, MoveRandomStaysWhereItWasWhenNoPlaceIsFree) {
    MakeObjects(2);
    GiveSprite(0, 0, 16, 16);
    GiveSprite(1, 1, 700, 500);
    SetSolid(1);
    Make(-10, -10, 1);
    CInstance* self = Make(5, 6, 0);
    Random_Seed(1);
    Call("move_random", {0, 0}, self);
    EXPECT_EQ(self->m_x, 5.0f);
    EXPECT_EQ(self->m_y, 6.0f);
    // A hundred tries of two draws each were made.
    uint32_t next = Random_Next();
    Random_Seed(1);
    for (int i = 0; i < 200; ++i)
        Random_Next();
    EXPECT_EQ(next, Random_Next());
}

TEST_F(FunctionGameTest, PlaceFreeAndEmptyTestSelfMovedThere) {
    MakeObjects(3);
    GiveSprite(0, 0, 16, 16);
    GiveSprite(1, 0, 16, 16);
    GiveSprite(2, 0, 16, 16);
    SetSolid(1);
    CInstance* self = Make(0, 0, 0);
    Make(40, 0, 1);  // solid
    Make(0, 40, 2);  // not solid
    struct Case {
        const char* name;
        double x, y;
        double expected;
    };
    const Case cases[] = {
        {"place_free", 0, 0, 1},   {"place_free", 24, 0, 1},  {"place_free", 25, 0, 0},   {"place_free", 55, 0, 0},
        {"place_free", 56, 0, 1},  {"place_free", 0, 30, 1},  {"place_empty", 0, 0, 1},   {"place_empty", 30, 0, 0},
        {"place_empty", 0, 30, 0}, {"place_empty", 0, 24, 1}, {"place_empty", 56, 56, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CallReal(c.name, {c.x, c.y}, self), c.expected) << c.name << " " << c.x << "," << c.y;
        EXPECT_EQ(self->m_x, 0.0f);
        EXPECT_EQ(self->m_y, 0.0f);
    }
}

TEST_F(FunctionGameTest, PlaceMeetingTakesObjectsInstancesSelfAndOther) {
    MakeObjects(3);
    for (int i = 0; i < 3; ++i)
        GiveSprite(i, 0, 16, 16);
    SetParent(2, 1);
    CInstance* self = Make(0, 0, 0);
    CInstance* child = Make(40, 0, 2);
    CInstance* other = Make(0, 40, 0);
    EXPECT_EQ(CallReal("place_meeting", {30, 0, 1}, self), 1);  // the child's ancestor
    EXPECT_EQ(CallReal("place_meeting", {30, 0, 2}, self), 1);
    EXPECT_EQ(CallReal("place_meeting", {30, 0, child->m_id}, self), 1);
    EXPECT_EQ(CallReal("place_meeting", {0, 0, 0}, self), 0);  // never itself
    EXPECT_EQ(CallReal("place_meeting", {0, 30, 0}, self), 1);
    EXPECT_EQ(CallReal("place_meeting", {0, 30, -2}, self, other), 1);
    EXPECT_EQ(CallReal("place_meeting", {30, 0, -2}, self, other), 0);
    EXPECT_EQ(CallReal("place_meeting", {0, 0, -1}, self), 0);
    EXPECT_EQ(CallReal("place_meeting", {30, 0, -3}, self), 1);
    EXPECT_EQ(CallReal("place_meeting", {100, 100, -3}, self), 0);
}

TEST_F(FunctionGameTest, PlaceSnappedAllowsAThousandthOfAPixel) {
    MakeObjects(1);
    CInstance* self = Make(32.0005f, 48, 0);
    EXPECT_EQ(CallReal("place_snapped", {16, 0}, self), 1);
    EXPECT_EQ(CallReal("place_snapped", {16, 16}, self), 1);
    EXPECT_EQ(CallReal("place_snapped", {16, 32}, self), 0);
    self->SetPosition(32.002f, 48);
    EXPECT_EQ(CallReal("place_snapped", {16, 0}, self), 0);
    EXPECT_EQ(CallReal("place_snapped", {0, 0}, self), 1);
    EXPECT_EQ(CallReal("place_snapped", {-16, -5}, self), 1);
    self->SetPosition(31.9995f, 48);
    EXPECT_EQ(CallReal("place_snapped", {16, 0}, self), 1);
}

TEST_F(FunctionGameTest, MoveSnapRoundsHalvesToEven) {
    MakeObjects(1);
    CInstance* self = Make(0, 0, 0);
    const double cases[][4] = {
        // x, y before; x, y after move_snap(16, 10)
        {23, 14, 16, 10}, {24, 15, 32, 20}, {40, 25, 32, 20}, {-8, -5, 0, 0}, {-24, -15, -32, -20},
    };
    for (const auto& c : cases) {
        self->SetPosition(static_cast<float>(c[0]), static_cast<float>(c[1]));
        Call("move_snap", {16, 10}, self);
        EXPECT_EQ(self->m_x, c[2]) << c[0];
        EXPECT_EQ(self->m_y, c[3]) << c[1];
    }
    self->SetPosition(23, 14);
    Call("move_snap", {0, -4}, self);
    EXPECT_EQ(self->m_x, 23.0f);
    EXPECT_EQ(self->m_y, 14.0f);
}

TEST_F(FunctionGameTest, MoveTowardsPointAimsAndSetsTheSpeed) {
    MakeObjects(1);
    CInstance* self = Make(0, 20, 0);
    Call("move_towards_point", {100, 50, 4}, self);
    // atan2 of (-30, 100) and 4 along it (Python).
    EXPECT_NEAR(self->m_direction, 343.30075576600638, 1e-4);
    EXPECT_FLOAT_EQ(self->m_speed, 4.0f);
    EXPECT_NEAR(self->m_hspeed, 3.8313051408, 1e-5);
    EXPECT_NEAR(self->m_vspeed, 1.1493915422, 1e-5);
    Call("move_towards_point", {0, 0, 2}, self);
    EXPECT_FLOAT_EQ(self->m_direction, 90.0f);
    EXPECT_FLOAT_EQ(self->m_vspeed, -2.0f);
    EXPECT_FLOAT_EQ(self->m_hspeed, 0.0f);
}

TEST_F(FunctionGameTest, MoveContactStopsBeforeSolids) {
    MakeObjects(3);
    for (int i = 0; i < 3; ++i)
        GiveSprite(i, 0, 16, 16);
    SetSolid(1);
    CInstance* self = Make(0, 0, 0);
    Make(40, 0, 1);   // solid, 24 pixels of room to the right
    Make(-30, 0, 2);  // not solid, 14 pixels of room to the left
    Call("move_contact_solid", {0, 10}, self);
    EXPECT_EQ(self->m_x, 10.0f);
    Call("move_contact_solid", {0, -1}, self);
    EXPECT_EQ(self->m_x, 24.0f);
    Call("move_contact_solid", {0, 0}, self);
    EXPECT_EQ(self->m_x, 24.0f);
    // Leftward the non-solid instance only stops move_contact_all.
    self->SetPosition(0, 0);
    Call("move_contact_all", {180, 0}, self);
    EXPECT_EQ(self->m_x, -14.0f);
    self->SetPosition(0, 0);
    Call("move_contact_solid", {180, 50}, self);
    EXPECT_EQ(self->m_x, -50.0f);
    // Starting inside a solid instance it does not move.
    self->SetPosition(30, 0);
    Call("move_contact_solid", {0, 5}, self);
    EXPECT_EQ(self->m_x, 30.0f);
}

TEST_F(FunctionGameTest, MoveContactGoesOutsideWhenItStartsBlocked) {
    MakeObjects(2);
    GiveSprite(0, 0, 16, 16);
    GiveSprite(1, 0, 16, 16);
    SetSolid(1);
    CInstance* self = Make(0, 0, 0);
    Make(40, 0, 1);
    Call("move_contact", {0}, self);
    EXPECT_EQ(self->m_x, 24.0f);
    // Blocked where it stands: it moves along the direction until free.
    self->SetPosition(45, 0);
    Call("move_contact", {0}, self);
    EXPECT_EQ(self->m_x, 56.0f);
}

TEST_F(FunctionGameTest, MoveOutsideReportsWhetherItEndsFree) {
    MakeObjects(3);
    GiveSprite(0, 0, 16, 16);
    GiveSprite(1, 0, 16, 16);
    sprites.Add(5, 2000, 16, 0, 0);
    Object_Lookup(2)->m_spriteIndex = 5;
    SetSolid(1);
    CInstance* self = Make(30, 0, 0);
    Make(40, 0, 1);
    EXPECT_EQ(CallReal("move_outside_solid", {180, -1}, self), 1);
    EXPECT_EQ(self->m_x, 24.0f);
    EXPECT_EQ(CallReal("move_outside_solid", {180, -1}, self), 1);
    EXPECT_EQ(self->m_x, 24.0f);
    self->SetPosition(50, 0);
    EXPECT_EQ(CallReal("move_outside_solid", {0, 3}, self), 0);
    EXPECT_EQ(self->m_x, 53.0f);
    // A block 2000 pixels wide: with a maximum of 0 it gives up after 1000 steps.
    Make(1000, 100, 2);
    self->SetPosition(1000, 100);
    EXPECT_EQ(CallReal("move_outside_all", {0, 0}, self), 0);
    EXPECT_EQ(self->m_x, 2000.0f);
    EXPECT_EQ(CallReal("move_outside_all", {0, 1000}, self), 1);
    EXPECT_EQ(self->m_x, 3000.0f);
}

TEST_F(FunctionGameTest, BounceReversesTheBlockedSpeeds) {
    MakeObjects(2);
    GiveSprite(0, 0, 16, 16);
    GiveSprite(1, 0, 16, 16);
    SetSolid(1);
    CInstance* self = Make(100, 100, 0);
    struct Case {
        float wallX, wallY;  // one solid instance
        float hspeed, vspeed;
        float hAfter, vAfter;
    };
    const Case cases[] = {
        {120, 100, 8, 3, -8, 3},   // wall to the right
        {100, 120, 2, 8, 2, -8},   // wall below
        {120, 120, 8, 8, -8, -8},  // only the diagonal place is blocked
        {300, 300, 8, 8, 8, 8},    // nothing in the way
    };
    CInstance* wall = Make(0, 0, 1);
    for (const Case& c : cases) {
        wall->SetPosition(c.wallX, c.wallY);
        self->SetHSpeed(c.hspeed);
        self->SetVSpeed(c.vspeed);
        Call("move_bounce", {0}, self);
        EXPECT_FLOAT_EQ(self->m_hspeed, c.hAfter) << c.wallX << "," << c.wallY;
        EXPECT_FLOAT_EQ(self->m_vspeed, c.vAfter) << c.wallX << "," << c.wallY;
    }
    // Non-solid instances stop only move_bounce_all.
    Object_Lookup(1)->m_flags = OBJECT_FLAG_VISIBLE;
    wall->m_solid = false;
    wall->SetPosition(120, 100);
    self->SetHSpeed(8);
    self->SetVSpeed(0);
    Call("move_bounce_solid", {0}, self);
    EXPECT_FLOAT_EQ(self->m_hspeed, 8);
    Call("move_bounce_all", {0}, self);
    EXPECT_FLOAT_EQ(self->m_hspeed, -8);
}

TEST_F(FunctionGameTest, BounceGoesBackWhenItStandsInAWall) {
    MakeObjects(2);
    GiveSprite(0, 0, 16, 16);
    GiveSprite(1, 0, 16, 16);
    SetSolid(1);
    CInstance* self = Make(100, 100, 0);
    Make(112, 100, 1);
    self->m_xPrevious = 95;
    self->m_yPrevious = 100;
    self->SetHSpeed(5);
    Call("move_bounce", {0}, self);
    EXPECT_EQ(self->m_x, 95.0f);
    EXPECT_FLOAT_EQ(self->m_hspeed, -5);
}

TEST_F(FunctionGameTest, AdvancedBounceTurnsFromTheFreeDirections) {
    MakeObjects(2);
    GiveSprite(0, 0, 16, 16);
    sprites.Add(1, 200, 16, 0, 0);
    Object_Lookup(1)->m_spriteIndex = 1;
    SetSolid(1);
    // A floor from x 0 to 199 at y 120; the instance falls onto it at 45 degrees
    // below the horizontal (direction 315), speed 10.
    Make(0, 120, 1);
    CInstance* self = Make(100, 100, 0);
    self->SetDirection(315);
    self->SetSpeed(10);
    Call("move_bounce", {1}, self);
    // Base 320 (31.5 rounds to 32). Downward probes 310, 300, ... stay blocked
    // until 200; upward, 330 is blocked and 340 free. 200 + 340 + 180 - 320
    // is 400, that is 40 (worked out in Python with single-precision places).
    EXPECT_NEAR(self->m_direction, 40.0, 1e-4);
    EXPECT_EQ(self->m_x, 100.0f);
    EXPECT_EQ(self->m_y, 100.0f);

    // Free at the first probe on each side and never blocked: nothing changes.
    self->SetPosition(100, 50);
    self->SetDirection(315);
    Call("move_bounce", {1}, self);
    EXPECT_NEAR(self->m_direction, 315.0, 1e-4);
}

TEST_F(FunctionGameTest, MoveWrapUsesThePositionAndTheMargin) {
    MakeObjects(1);
    CInstance* self = Make(0, 0, 0);
    state.room->m_width = 640;
    state.room->m_height = 480;
    struct Case {
        bool hor, vert;
        double margin;
        float x, y;
        float xAfter, yAfter;
    };
    const Case cases[] = {
        {true, false, 0, -1, 5, 639, 5},     {true, false, 0, 641, 5, 1, 5},       {true, false, 0, 640, 5, 640, 5},
        {true, false, 0, 0, -5, 0, -5},      {false, true, 0, -3, -1, -3, 479},    {false, true, 0, 5, 481, 5, 1},
        {true, true, 10, -11, 491, 649, -9}, {true, true, 10, -10, 490, -10, 490},
    };
    for (const Case& c : cases) {
        self->SetPosition(c.x, c.y);
        Call("move_wrap", {c.hor ? 1.0 : 0.0, c.vert ? 1.0 : 0.0, c.margin}, self);
        EXPECT_EQ(self->m_x, c.xAfter) << c.x << "," << c.y;
        EXPECT_EQ(self->m_y, c.yAfter) << c.x << "," << c.y;
    }
}

TEST_F(FunctionGameTest, MotionSetAndAdd) {
    MakeObjects(1);
    CInstance* self = Make(0, 0, 0);
    Call("motion_set", {90, 3}, self);
    EXPECT_FLOAT_EQ(self->m_direction, 90);
    EXPECT_FLOAT_EQ(self->m_speed, 3);
    EXPECT_FLOAT_EQ(self->m_hspeed, 0);
    EXPECT_FLOAT_EQ(self->m_vspeed, -3);
    Call("motion_add", {0, 4}, self);
    EXPECT_FLOAT_EQ(self->m_hspeed, 4);
    EXPECT_FLOAT_EQ(self->m_vspeed, -3);
    EXPECT_FLOAT_EQ(self->m_speed, 5);
    EXPECT_NEAR(self->m_direction, 36.86989764584402, 1e-4);
}

TEST_F(FunctionGameTest, DistanceToPointMeasuresFromTheBox) {
    MakeObjects(1);
    GiveSprite(0, 0, 16, 16);
    CInstance* self = Make(10, 20, 0);  // box 10..25 x 20..35
    const double cases[][3] = {
        {12, 30, 0}, {10, 20, 0}, {25, 35, 0}, {7, 16, 5}, {28, 39, 5}, {40, 30, 15}, {15, 0, 20}, {25.5, 35, 0.5},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(CallReal("distance_to_point", {c[0], c[1]}, self), c[2]) << c[0] << "," << c[1];
    // Far away, in double precision.
    EXPECT_DOUBLE_EQ(CallReal("distance_to_point", {3e9 + 25, 35}, self), 3e9);
}

TEST_F(FunctionGameTest, DistanceToObjectTakesTheNearestBoxGap) {
    MakeObjects(3);
    for (int i = 0; i < 3; ++i)
        GiveSprite(i, 0, 16, 16);
    CInstance* self = Make(0, 0, 0);  // box 0..15
    EXPECT_EQ(CallReal("distance_to_object", {-3}, self), 1000000);
    EXPECT_EQ(CallReal("distance_to_object", {0}, self), 1000000);
    CInstance* a = Make(45, 0, 1);     // box 45..60: a gap of 30
    CInstance* b = Make(-35, -55, 2);  // box -35..-20 x -55..-40: gaps 20 and 40
    EXPECT_EQ(CallReal("distance_to_object", {1}, self), 30);
    EXPECT_DOUBLE_EQ(CallReal("distance_to_object", {2}, self), std::sqrt(2000.0));
    EXPECT_EQ(CallReal("distance_to_object", {-3}, self), 30);
    EXPECT_EQ(CallReal("distance_to_object", {b->m_id}, self), std::sqrt(2000.0));
    EXPECT_EQ(CallReal("distance_to_object", {-2}, self, b), std::sqrt(2000.0));
    EXPECT_EQ(CallReal("distance_to_object", {-1}, self), 1000000);
    EXPECT_EQ(CallReal("distance_to_object", {7}, self), 1000000);
    a->m_deactivated = true;
    EXPECT_EQ(CallReal("distance_to_object", {-3}, self), std::sqrt(2000.0));
    EXPECT_EQ(CallReal("distance_to_object", {a->m_id}, self), 1000000);
    b->m_marked = true;
    EXPECT_EQ(CallReal("distance_to_object", {-3}, self), 1000000);
    // Boxes far apart: the squares do not overflow.
    a->m_deactivated = false;
    a->SetPosition(2000000016.0f, 0);
    EXPECT_DOUBLE_EQ(CallReal("distance_to_object", {1}, self), 1000000);
    a->SetPosition(1000017.0f, 0);
    EXPECT_DOUBLE_EQ(CallReal("distance_to_object", {1}, self), 1000000);
    a->SetPosition(500015.0f, 0);
    EXPECT_DOUBLE_EQ(CallReal("distance_to_object", {1}, self), 500000);
}

TEST_F(FunctionGameTest, PathStartAndEnd) {
    MakeObjects(1);
    CInstance* self = Make(0, 0, 0);
    int path = Path_Add();
    Path_Data(path)->AddPoint(0, 0, 100);
    Path_Data(path)->AddPoint(100, 0, 100);
    Call("path_start", {path, 2, 1, 1}, self);
    EXPECT_EQ(self->m_pathIndex, path);
    EXPECT_FLOAT_EQ(self->m_pathSpeed, 2);
    EXPECT_FLOAT_EQ(self->m_pathScale, 1);
    EXPECT_EQ(self->m_pathEndAction, PATH_ACTION_RESTART);
    Call("path_end", {}, self);
    EXPECT_EQ(self->m_pathIndex, -1);
}

}  // namespace
