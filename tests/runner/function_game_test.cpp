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

// The family's registration order, with the argument counts.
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
    // The table size and the registered count are asserted separately, so the loop below can't
    // index past kOrder or ask for an entry that was not registered.
    ASSERT_EQ(kOrder.size(), 91u);
    ASSERT_EQ(Builtin_Count(), 91);
    for (int i = 0; i < 91; ++i) {
        const char* name = nullptr;
        TRoutine routine = nullptr;
        // No entry in kOrder has an argument count of -2, so the value can't match by chance if
        // Builtin_GetEntry leaves it unwritten.
        int argCount = -2;
        Builtin_GetEntry(i, &name, &routine, &argCount);
        EXPECT_STREQ(name, kOrder[static_cast<size_t>(i)].first.c_str()) << i;
        EXPECT_EQ(argCount, kOrder[static_cast<size_t>(i)].second) << name;
        EXPECT_NE(routine, nullptr) << name;
    }
    // Entries 12 and 13 are move_bounce and move_bounce_solid, which share one routine, so what
    // the tests below show for one name holds for the other. Entry 14, move_bounce_all, must have
    // its own.
    EXPECT_EQ(Builtin_Entry(12)->routine, Builtin_Entry(13)->routine);
    EXPECT_NE(Builtin_Entry(12)->routine, Builtin_Entry(14)->routine);
}

TEST_F(FunctionGameTest, TooFewArgumentsLeaveTheResultAlone) {
    MakeObjects(1);
    CInstance* self = Make(10, 10, 0);
    // Compiled code calls by index and gets an undefined result back.
    int32_t index = -1;
    // The builtin is registered with six arguments but gets two here. Find turns the name into the
    // index that CallByIndex takes, and the assertion keeps an index of -1 from being used.
    ASSERT_TRUE(Builtin_Find("point_in_rectangle", &index));
    RValue a[2];
    RValue_InitReal(&a[0], 1);
    RValue_InitReal(&a[1], 2);
    RValue* args[2] = {&a[0], &a[1]};
    RValue result;
    // The result starts as the real 5, so finding it undefined afterwards shows that the call
    // replaced it.
    RValue_InitReal(&result, 5);
    Builtin_CallByIndex(self, self, result, 2, index, args);
    EXPECT_EQ(result.Kind(), VALUE_UNDEFINED);
    ASSERT_TRUE(Builtin_Find("move_towards_point", &index));
    Builtin_CallByIndex(self, self, result, 2, index, args);
    // move_towards_point needs three arguments and got two. The speed still at 0 shows that its
    // body did not run on a partial list, and the empty report list shows that this raises no
    // error.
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
    // Nothing blocks the instance, so the first pair of draws is taken each time. The generator is
    // not reseeded between calls, so every row continues the sequence. A snap of 0 leaves y as
    // drawn: 152 is not a multiple of 32, while 512 and 320 are.
    const double expected[3][2] = {{512, 152}, {512, 218}, {320, 388}};
    for (const auto& place : expected) {
        Call("move_random", {32, 0}, self);
        EXPECT_EQ(self->m_x, place[0]);
        EXPECT_EQ(self->m_y, place[1]);
    }
}

TEST_F(FunctionGameTest, MoveRandomKeepsTheBoxInsideTheRoom) {
    MakeObjects(1);
    // The box covers pixels 0 to 15, so its far edge lies 15 beyond the position. That gives the
    // limits used below: 640 - 15 = 625 and 480 - 15 = 465.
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
    // A solid block of 700 x 500 at (-10, -10) covers x -10 to 689 and y -10 to 489. That is the
    // whole 640 x 480 room, so every place drawn is blocked.
    Make(-10, -10, 1);
    CInstance* self = Make(5, 6, 0);
    Random_Seed(1);
    Call("move_random", {0, 0}, self);
    EXPECT_EQ(self->m_x, 5.0f);
    EXPECT_EQ(self->m_y, 6.0f);
    // A hundred tries of two draws each were made.
    uint32_t next = Random_Next();
    // The value after the call was read first, because reseeding loses the generator's position.
    // Replaying 200 draws from the same seed must lead to that same next value, which pins the
    // number of draws and not just the unchanged position.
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
    // At x 24 self covers 24 to 39 and just misses the solid box at 40 to 55. At 25 it reaches
    // pixel 40, and at 56 it is past the box, so places 25 to 55 are blocked. The instance at y 40
    // is not solid: it blocks place_empty at y 30 but not place_free.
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
        // The test is made as if self stood at the given place, but the position has to be the old
        // one afterwards, whatever the answer was.
        EXPECT_EQ(self->m_x, 0.0f);
        EXPECT_EQ(self->m_y, 0.0f);
    }
}

TEST_F(FunctionGameTest, PlaceMeetingTakesObjectsInstancesSelfAndOther) {
    MakeObjects(3);
    for (int i = 0; i < 3; ++i)
        GiveSprite(i, 0, 16, 16);
    // Object 2 becomes a child of object 1, so a test against object 1 must also find instances of
    // object 2.
    SetParent(2, 1);
    // Moved to (30, 0), self covers x 30 to 45 and overlaps only the child at 40. Moved to (0,
    // 30), it overlaps only the other instance at y 40. Each expectation below follows from one of
    // these two places.
    CInstance* self = Make(0, 0, 0);
    CInstance* child = Make(40, 0, 2);
    CInstance* other = Make(0, 40, 0);
    EXPECT_EQ(CallReal("place_meeting", {30, 0, 1}, self), 1);  // the child's ancestor
    EXPECT_EQ(CallReal("place_meeting", {30, 0, 2}, self), 1);
    EXPECT_EQ(CallReal("place_meeting", {30, 0, child->m_id}, self), 1);
    EXPECT_EQ(CallReal("place_meeting", {0, 0, 0}, self), 0);  // never itself
    // The target is self's own object, yet the answer is 1: only self is left out, not other
    // instances of the same object.
    EXPECT_EQ(CallReal("place_meeting", {0, 30, 0}, self), 1);
    EXPECT_EQ(CallReal("place_meeting", {0, 30, -2}, self, other), 1);
    EXPECT_EQ(CallReal("place_meeting", {30, 0, -2}, self, other), 0);
    // As the target, -1 means self, and self can't meet itself, so the answer is 0 even where its
    // own box lies.
    EXPECT_EQ(CallReal("place_meeting", {0, 0, -1}, self), 0);
    EXPECT_EQ(CallReal("place_meeting", {30, 0, -3}, self), 1);
    EXPECT_EQ(CallReal("place_meeting", {100, 100, -3}, self), 0);
}

TEST_F(FunctionGameTest, PlaceSnappedAllowsAThousandthOfAPixel) {
    MakeObjects(1);
    // x is 0.0005 past a multiple of 16, which is within the tolerance. y is 48, a multiple of 16
    // but not of 32, so the last of the three checks fails on y alone.
    CInstance* self = Make(32.0005f, 48, 0);
    EXPECT_EQ(CallReal("place_snapped", {16, 0}, self), 1);
    EXPECT_EQ(CallReal("place_snapped", {16, 16}, self), 1);
    EXPECT_EQ(CallReal("place_snapped", {16, 32}, self), 0);
    self->SetPosition(32.002f, 48);
    EXPECT_EQ(CallReal("place_snapped", {16, 0}, self), 0);
    // A snap of zero or less switches off the check on that axis. The same x that has just failed
    // against 16 passes here.
    EXPECT_EQ(CallReal("place_snapped", {0, 0}, self), 1);
    EXPECT_EQ(CallReal("place_snapped", {-16, -5}, self), 1);
    // Just below a multiple the remainder is about 15.9995, not near 0, so the tolerance has to
    // work from both sides of the grid line.
    self->SetPosition(31.9995f, 48);
    EXPECT_EQ(CallReal("place_snapped", {16, 0}, self), 1);
}

TEST_F(FunctionGameTest, MoveSnapRoundsHalvesToEven) {
    MakeObjects(1);
    CInstance* self = Make(0, 0, 0);
    // Worked halves: 24 / 16 is 1.5 and goes to 2, giving 32; 40 / 16 is 2.5 and also goes to 2,
    // giving 32 again. On y, 15 / 10 and 25 / 10 both give 20. The rule holds below zero: -8 / 16
    // is -0.5 and gives 0, -24 / 16 is -1.5 and gives -32.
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
    // A snap of zero or less leaves its coordinate alone, so there is no division by zero and no
    // move to a negative grid.
    Call("move_snap", {0, -4}, self);
    EXPECT_EQ(self->m_x, 23.0f);
    EXPECT_EQ(self->m_y, 14.0f);
}

TEST_F(FunctionGameTest, MoveTowardsPointAimsAndSetsTheSpeed) {
    MakeObjects(1);
    CInstance* self = Make(0, 20, 0);
    // The target lies 100 right and 30 down. Since y grows downward while directions turn
    // counterclockwise, going down gives an angle below 360 and a positive vspeed.
    Call("move_towards_point", {100, 50, 4}, self);
    // atan2 of (-30, 100) and 4 along it (Python).
    EXPECT_NEAR(self->m_direction, 343.30075576600638, 1e-4);
    EXPECT_FLOAT_EQ(self->m_speed, 4.0f);
    EXPECT_NEAR(self->m_hspeed, 3.8313051408, 1e-5);
    EXPECT_NEAR(self->m_vspeed, 1.1493915422, 1e-5);
    // From (0, 20) the target is straight up: direction 90 with a negative vspeed.
    Call("move_towards_point", {0, 0, 2}, self);
    EXPECT_FLOAT_EQ(self->m_direction, 90.0f);
    EXPECT_FLOAT_EQ(self->m_vspeed, -2.0f);
    // EXPECT_FLOAT_EQ allows only four units in the last place, which is next to nothing around
    // zero. A small residue from the cosine of a rounded right angle would fail here.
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
    // The maximum of 10 is used up before the wall is reached, so self stops at 10 although 24
    // pixels are free.
    Call("move_contact_solid", {0, 10}, self);
    EXPECT_EQ(self->m_x, 10.0f);
    // A maximum of zero or less does not mean no movement: self goes on until contact. At 24 it
    // covers 24 to 39, and one more step would touch pixel 40.
    Call("move_contact_solid", {0, -1}, self);
    EXPECT_EQ(self->m_x, 24.0f);
    // Already in contact, a second call has nowhere to go and must not creep into the wall.
    Call("move_contact_solid", {0, 0}, self);
    EXPECT_EQ(self->m_x, 24.0f);
    // Leftward the non-solid instance only stops move_contact_all.
    self->SetPosition(0, 0);
    Call("move_contact_all", {180, 0}, self);
    EXPECT_EQ(self->m_x, -14.0f);
    self->SetPosition(0, 0);
    // The solid variant passes through the instance that has just stopped move_contact_all at -14,
    // and it uses its whole maximum of 50.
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
    // From a free place this is a plain move to contact, ending at 24 just as move_contact_solid
    // does.
    Call("move_contact", {0}, self);
    EXPECT_EQ(self->m_x, 24.0f);
    // Blocked where it stands: it moves along the direction until free.
    self->SetPosition(45, 0);
    // At 45 self overlaps the wall at 40 to 55. Moving right, the first free place is 56, past the
    // wall. move_contact_solid stays put from such a start, so the two can't be swapped.
    Call("move_contact", {0}, self);
    EXPECT_EQ(self->m_x, 56.0f);
}

TEST_F(FunctionGameTest, MoveOutsideReportsWhetherItEndsFree) {
    MakeObjects(3);
    GiveSprite(0, 0, 16, 16);
    GiveSprite(1, 0, 16, 16);
    // Object 2 gets a sprite 2000 pixels wide, twice the distance covered when the maximum is 0.
    sprites.Add(5, 2000, 16, 0, 0);
    Object_Lookup(2)->m_spriteIndex = 5;
    SetSolid(1);
    CInstance* self = Make(30, 0, 0);
    Make(40, 0, 1);
    // Self starts at 30, inside the wall at 40 to 55. Going left it is free at 24, where its last
    // pixel is 39. The negative maximum does not limit it to fewer steps.
    EXPECT_EQ(CallReal("move_outside_solid", {180, -1}, self), 1);
    EXPECT_EQ(self->m_x, 24.0f);
    // A free start returns 1 at once and leaves the position as it is.
    EXPECT_EQ(CallReal("move_outside_solid", {180, -1}, self), 1);
    EXPECT_EQ(self->m_x, 24.0f);
    self->SetPosition(50, 0);
    // From 50 the first free place is 56, six steps away. With a maximum of 3 self stops at 53,
    // still inside, and gets 0: the partial move is kept, not undone.
    EXPECT_EQ(CallReal("move_outside_solid", {0, 3}, self), 0);
    EXPECT_EQ(self->m_x, 53.0f);
    // A block 2000 pixels wide: with a maximum of 0 it gives up after 1000 steps.
    Make(1000, 100, 2);
    self->SetPosition(1000, 100);
    EXPECT_EQ(CallReal("move_outside_all", {0, 0}, self), 0);
    EXPECT_EQ(self->m_x, 2000.0f);
    // The block covers x 1000 to 2999. Going on from 2000, the 1000th step lands on 3000, the
    // first free place, so the last allowed step still counts as a success.
    EXPECT_EQ(CallReal("move_outside_all", {0, 1000}, self), 1);
    EXPECT_EQ(self->m_x, 3000.0f);
}

TEST_F(FunctionGameTest, BounceReversesTheBlockedSpeeds) {
    MakeObjects(2);
    GiveSprite(0, 0, 16, 16);
    GiveSprite(1, 0, 16, 16);
    SetSolid(1);
    CInstance* self = Make(100, 100, 0);
    // Each row places the one wall and gives the speeds before and after the bounce.
    struct Case {
        float wallX, wallY;  // one solid instance
        float hspeed, vspeed;
        float hAfter, vAfter;
    };
    // Three places are tested: moved by hspeed alone, by vspeed alone and by both. In the first
    // row (108, 100) covers x 108 to 123 and hits the wall at 120, while (100, 103) is free, so
    // only hspeed flips. In the third row both single moves are free and only (108, 108) is
    // blocked, so both speeds flip.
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
        // The argument 0 chooses the plain bounce, which only reverses speeds. The advanced
        // bounce, chosen by 1, has its own test below.
        Call("move_bounce", {0}, self);
        EXPECT_FLOAT_EQ(self->m_hspeed, c.hAfter) << c.wallX << "," << c.wallY;
        EXPECT_FLOAT_EQ(self->m_vspeed, c.vAfter) << c.wallX << "," << c.wallY;
    }
    // Non-solid instances stop only move_bounce_all.
    Object_Lookup(1)->m_flags = OBJECT_FLAG_VISIBLE;
    // The object's solid flag and the instance's own field are both cleared, so the wall counts as
    // non-solid wherever solidity is looked up.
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
    // At 100 self covers 100 to 115 and overlaps the wall at 112. The previous place, 95 to 110,
    // is clear of it, so going back there frees self.
    self->m_xPrevious = 95;
    self->m_yPrevious = 100;
    self->SetHSpeed(5);
    Call("move_bounce", {0}, self);
    EXPECT_EQ(self->m_x, 95.0f);
    // The speeds are tested from the restored place: 95 + 5 is 100, which is blocked, so hspeed is
    // reversed as well.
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
    // Self's bottom row is 115 and the floor starts at 120. A probe of length 10 aimed 30 degrees
    // below level drops 5 and touches the floor, while one 20 degrees below drops about 3.4 and
    // clears it. That is why 330 is blocked and 200 and 340 are free.
    Call("move_bounce", {1}, self);
    // Base 320 (31.5 rounds to 32). Downward probes 310, 300, ... stay blocked
    // until 200; upward, 330 is blocked and 340 free. 200 + 340 + 180 - 320
    // is 400, that is 40 (worked out in Python with single-precision places).
    EXPECT_NEAR(self->m_direction, 40.0, 1e-4);
    // Only the direction changes. Self did not start inside the floor, so it is not put back to
    // its previous place.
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
    // The expected values below are worked out from these two sizes, so the room is set here and
    // not left to the fixture.
    state.room->m_width = 640;
    state.room->m_height = 480;
    struct Case {
        bool hor, vert;
        double margin;
        float x, y;
        float xAfter, yAfter;
    };
    // A coordinate wraps only when it is strictly past the edge plus the margin, so 640 stays with
    // margin 0, and -10 and 490 stay with margin 10. The shift is the room size plus twice the
    // margin: -11 + 640 + 20 is 649, and 491 - 480 - 20 is -9. An axis that is switched off keeps
    // its value, as -5 does in the fourth row.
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
    // Direction 90 points up, which is negative y, hence vspeed -3.
    Call("motion_set", {90, 3}, self);
    EXPECT_FLOAT_EQ(self->m_direction, 90);
    EXPECT_FLOAT_EQ(self->m_speed, 3);
    EXPECT_FLOAT_EQ(self->m_hspeed, 0);
    EXPECT_FLOAT_EQ(self->m_vspeed, -3);
    // The new motion is added as a vector: (0, -3) plus (4, 0) is (4, -3), of length 5, and its
    // direction is the arc tangent of 3 / 4.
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
    // Both edges belong to the box, so its corners give 0. (7, 16) lies 3 left and 4 above, giving
    // 5, and (40, 30) is level with the box, so only the 15 across counts. The half pixel in
    // (25.5, 35) is kept, not rounded.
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
    // sqrt(2000) rounded to single precision (Python: struct float of math.sqrt).
    const double kRoot2000 = 44.72135925292969;
    // 1000000 is the answer when there is nothing to measure. Self is the only instance at this
    // point, and it is not measured against itself, whether through -3 or through its own object.
    EXPECT_EQ(CallReal("distance_to_object", {-3}, self), 1000000);
    EXPECT_EQ(CallReal("distance_to_object", {0}, self), 1000000);
    // Gaps run from edge to edge: self ends at 15 and this box starts at 45, so the gap is 30. For
    // b both axes count: 0 - (-20) is 20 and 0 - (-40) is 40, and the root of 400 + 1600 is the
    // constant above.
    CInstance* a = Make(45, 0, 1);     // box 45..60: a gap of 30
    CInstance* b = Make(-35, -55, 2);  // box -35..-20 x -55..-40: gaps 20 and 40
    EXPECT_EQ(CallReal("distance_to_object", {1}, self), 30);
    EXPECT_DOUBLE_EQ(CallReal("distance_to_object", {2}, self), kRoot2000);
    EXPECT_EQ(CallReal("distance_to_object", {-3}, self), 30);
    EXPECT_EQ(CallReal("distance_to_object", {b->m_id}, self), kRoot2000);
    EXPECT_EQ(CallReal("distance_to_object", {-2}, self, b), kRoot2000);
    EXPECT_EQ(CallReal("distance_to_object", {-1}, self), 1000000);
    EXPECT_EQ(CallReal("distance_to_object", {7}, self), 1000000);
    // Skipping is tested one instance at a time: without a the nearest is b, and once b is marked
    // as well nothing is left.
    a->m_deactivated = true;
    EXPECT_EQ(CallReal("distance_to_object", {-3}, self), kRoot2000);
    EXPECT_EQ(CallReal("distance_to_object", {a->m_id}, self), 1000000);
    b->m_marked = true;
    EXPECT_EQ(CallReal("distance_to_object", {-3}, self), 1000000);
    // Boxes far apart: the squares do not overflow.
    a->m_deactivated = false;
    // The no-instance value is also the upper limit. An x of 1000017 leaves a gap of 1000002,
    // which still gives 1000000, while 500015 leaves 500000, which is returned as it is. The
    // square of 500000 no longer fits in 32 bits.
    a->SetPosition(2000000016.0f, 0);
    EXPECT_DOUBLE_EQ(CallReal("distance_to_object", {1}, self), 1000000);
    a->SetPosition(1000017.0f, 0);
    EXPECT_DOUBLE_EQ(CallReal("distance_to_object", {1}, self), 1000000);
    a->SetPosition(500015.0f, 0);
    EXPECT_DOUBLE_EQ(CallReal("distance_to_object", {1}, self), 500000);
}

// Gaps as whole pixels, the root rounded to single precision; the expected
// values are Python's struct.unpack('f', struct.pack('f', math.sqrt(gx*gx + gy*gy))).
TEST_F(FunctionGameTest, DistanceToObjectIsASinglePrecisionRoot) {
    MakeObjects(2);
    GiveSprite(0, 0, 16, 16);
    GiveSprite(1, 0, 16, 16);
    CInstance* self = Make(0, 0, 0);  // box 0..15
    // The added 15 is self's far edge, so the other number in each sum is the gap itself. The
    // third row approaches from the other side: a box at -18 ends at -3 and one at -19 ends at -4,
    // giving gaps of 3 and 4.
    const struct {
        float x, y;
        double distance;
    } cases[] = {
        {15 + 93, 15 + 93, 131.52186584472656},
        {15 + 43, 15 + 393, 395.3454284667969},
        {-18, -19, 5.0},
        {15 + 1, 0, 1.0},
    };
    CInstance* other = Make(0, 0, 1);
    for (const auto& c : cases) {
        other->SetPosition(c.x, c.y);
        // EXPECT_EQ is meant here. A root left in double precision would differ in the later
        // digits and fail.
        EXPECT_EQ(CallReal("distance_to_object", {1}, self), c.distance) << c.x << "," << c.y;
    }
}

TEST_F(FunctionGameTest, PathStartAndEnd) {
    MakeObjects(1);
    CInstance* self = Make(0, 0, 0);
    int path = Path_Add();
    Path_Data(path)->AddPoint(0, 0, 100);
    Path_Data(path)->AddPoint(100, 0, 100);
    // The second argument is the speed and the third the action at the end, where 1 must agree
    // with PATH_ACTION_RESTART.
    Call("path_start", {path, 2, 1, 1}, self);
    EXPECT_EQ(self->m_pathIndex, path);
    EXPECT_FLOAT_EQ(self->m_pathSpeed, 2);
    EXPECT_FLOAT_EQ(self->m_pathScale, 1);
    EXPECT_EQ(self->m_pathEndAction, PATH_ACTION_RESTART);
    Call("path_end", {}, self);
    // -1 is the index of an instance that follows no path.
    EXPECT_EQ(self->m_pathIndex, -1);
}

// ---- Rooms and the game ----

TEST_F(FunctionGameTest, RoomChangesInAOneRoomGame) {
    MakeRooms(1, {0});
    state.roomIndex = 0;
    // A room change is only recorded as a request. Nothing here carries it out, so state.roomIndex
    // stays as it was set.
    Call("room_goto", {0});
    EXPECT_EQ(state.request, 0);
    EXPECT_EQ(state.transition, 0);
    EXPECT_TRUE(state.reports.empty());

    // Clearing the request first matters because room_restart asks for the same number, 0, that
    // room_goto has just left behind.
    state.request = -1;
    Call("room_restart");
    EXPECT_EQ(state.request, 0);

    struct Case {
        const char* name;
        std::vector<Arg> args;
        const char* message;
    };
    // The only room is both first and last in the order, so it has no neighbour on either side.
    // The numbers 7 and -1 name no room.
    const Case cases[] = {
        {"room_goto_next", {}, "Moving to next room after the last room."},
        {"room_goto_previous", {}, "Moving to previous room before the first room."},
        {"room_goto", {7}, "Unexisting room number: 7"},
        {"room_goto", {-1}, "Unexisting room number: -1"},
    };
    for (const Case& c : cases) {
        state.request = -1;
        state.reports.clear();
        Call(c.name, c.args);
        // Each failure requests -400 in place of a room, together with exactly one report whose
        // second member marks it as fatal.
        EXPECT_EQ(state.request, -400) << c.name;
        ASSERT_EQ(state.reports.size(), 1u) << c.name;
        EXPECT_EQ(state.reports[0].first, c.message);
        EXPECT_TRUE(state.reports[0].second) << "fatal";
    }
}

TEST_F(FunctionGameTest, RoomNeighboursFollowTheRoomOrder) {
    // Four rooms exist but only three are in the order, which runs 2, 0, 1. Room 0 is therefore in
    // the middle, with 2 before it and 1 after it, which tells order apart from number.
    MakeRooms(4, {2, 0, 1});
    state.roomIndex = 0;
    Call("room_goto_next");
    EXPECT_EQ(state.request, 1);
    // The request for room 1 has not changed the current room, so the previous room is still
    // counted from room 0 and is 2.
    Call("room_goto_previous");
    EXPECT_EQ(state.request, 2);
    EXPECT_TRUE(state.reports.empty());

    // The ends of the order and numbers that are not in it give -1.
    const double cases[][3] = {
        // room, room_previous, room_next
        {2, -1, 0}, {0, 2, 1}, {1, 0, -1}, {9, -1, -1}, {-1, -1, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CallReal("room_previous", {c[0]}), c[1]) << c[0];
        EXPECT_EQ(CallReal("room_next", {c[0]}), c[2]) << c[0];
    }
}

TEST_F(FunctionGameTest, GameEndAndRestartAreRequests) {
    Call("game_end");
    EXPECT_EQ(state.request, -100);
    Call("game_restart");
    EXPECT_EQ(state.request, -200);
    // The request is cleared so that -100 can only come from Runner_EndGame, which must ask for
    // the same thing as the builtin.
    state.request = -1;
    Runner_EndGame();
    EXPECT_EQ(state.request, -100);
}

// The hooks are lambdas that capture nothing, so they record their calls in this namespace-level
// list. The test clears it before use.
std::vector<std::string> g_saveCalls;

TEST_F(FunctionGameTest, SaveAndLoadGoToTheSaveModule) {
    // Nothing installed (whatever an earlier start-up left): nothing happens.
    const GameSaveHooks installed = Game_SetSaveHooks(GameSaveHooks());
    Call("game_save", {"slot.sav"});
    GameSaveHooks hooks;
    hooks.save = [](const char* name) { g_saveCalls.push_back(std::string("save ") + name); };
    hooks.load = [](const char* name) { g_saveCalls.push_back(std::string("load ") + (name ? name : "(null)")); };
    hooks.saveToBuffer = [](int32_t buffer) {
        g_saveCalls.push_back("save buffer " + std::to_string(buffer));
        return true;
    };
    hooks.loadFromBuffer = [](int32_t buffer) {
        g_saveCalls.push_back("load buffer " + std::to_string(buffer));
        return false;
    };
    GameSaveHooks previous = Game_SetSaveHooks(hooks);
    g_saveCalls.clear();
    Call("game_save", {"slot.sav"});
    Call("game_load", {"slot.sav"});
    Call("game_save_buffer", {3});
    // The buffer index is cut to a whole number, so 4.7 reaches the hook as 4.
    Call("game_load_buffer", {4.7});
    // The hooks are put back in the reverse order of installing: first the empty set, then the
    // ones found at the start. Swapping these two lines would leave the empty set installed.
    Game_SetSaveHooks(previous);
    Game_SetSaveHooks(installed);
    EXPECT_EQ(g_saveCalls,
              (std::vector<std::string>{"save slot.sav", "load slot.sav", "save buffer 3", "load buffer 4"}));
}

TEST_F(FunctionGameTest, TransitionsAreAlwaysMissing) {
    // Defining a transition fails with -1, and asking about the same number afterwards also gives
    // -1, not 0.
    EXPECT_EQ(CallReal("transition_define", {1, "fade"}), -1);
    EXPECT_EQ(CallReal("transition_exists", {1}), -1);
    EXPECT_EQ(CallReal("transition_exists", {-20}), -1);
}

TEST_F(FunctionGameTest, SleepOfNothingReturns) {
    // Only the calls that return at once; the waiting itself is the timer's.
    Call("sleep", {0});
    Call("sleep", {-5});
    // This is the lowest 32-bit integer. Negating it or subtracting from it would overflow, so it
    // has to be caught as not positive before such arithmetic.
    Call("sleep", {-2147483648.0});
    EXPECT_TRUE(state.reports.empty());
}

// ---- Geometry ----

struct GeometryCase {
    const char* name;
    std::vector<double> args;
    // The point tests give 0 or 1. The rectangle tests give 0 for outside, 1 for wholly inside and
    // 2 for a partial overlap.
    double expected;
};

TEST_F(FunctionGameTest, GeometryTests) {
    // Rectangle and circle edges count as inside. A triangle is half open: the corner (0, 0) and
    // the two sides along the axes belong to it, but the slanted side through (5, 5) and the
    // corners at its ends do not, and a triangle of no area contains nothing. point_in_rectangle
    // does not sort its corners, so a reversed rectangle is empty.
    const GeometryCase cases[] = {
        {"point_in_rectangle", {5, 5, 0, 0, 10, 10}, 1},
        {"point_in_rectangle", {0, 10, 0, 0, 10, 10}, 1},
        {"point_in_rectangle", {10.5, 5, 0, 0, 10, 10}, 0},
        {"point_in_rectangle", {5, 5, 10, 10, 0, 0}, 0},
        {"point_in_triangle", {0, 0, 0, 0, 10, 0, 0, 10}, 1},
        {"point_in_triangle", {10, 0, 0, 0, 10, 0, 0, 10}, 0},
        {"point_in_triangle", {0, 10, 0, 0, 10, 0, 0, 10}, 0},
        {"point_in_triangle", {2, 2, 0, 0, 10, 0, 0, 10}, 1},
        {"point_in_triangle", {5, 5, 0, 0, 10, 0, 0, 10}, 0},
        {"point_in_triangle", {0, 5, 0, 0, 10, 0, 0, 10}, 1},
        {"point_in_triangle", {5, 0, 0, 0, 10, 0, 0, 10}, 1},
        {"point_in_triangle", {-1, 1, 0, 0, 10, 0, 0, 10}, 0},
        {"point_in_triangle", {5, 5, 0, 0, 5, 5, 10, 10}, 0},
        {"point_in_triangle", {0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"point_in_circle", {3, 4, 0, 0, 5}, 1},
        {"point_in_circle", {3, 4.01, 0, 0, 5}, 0},
        {"point_in_circle", {0, 0, 0, 0, 0}, 1},
        {"rectangle_in_rectangle", {0, 0, 10, 10, 10, 0, 20, 10}, 2},
        {"rectangle_in_rectangle", {2, 2, 8, 8, 0, 0, 10, 10}, 1},
        {"rectangle_in_rectangle", {10, 10, 0, 0, 0, 0, 10, 10}, 1},
        {"rectangle_in_rectangle", {0, 0, 10, 10, 20, 20, 30, 30}, 0},
        {"rectangle_in_rectangle", {-5, -5, 15, 15, 0, 0, 10, 10}, 2},
        {"rectangle_in_rectangle", {0, 0, 10, 10, 5, -5, 6, 20}, 2},
        {"rectangle_in_rectangle", {0, 0, 10, 10, 10.5, 0, 20, 10}, 0},
        {"rectangle_in_triangle", {10, 10, 20, 20, 0, 0, 100, 0, 0, 100}, 1},
        {"rectangle_in_triangle", {40, 40, 60, 60, 0, 0, 100, 0, 0, 100}, 2},
        {"rectangle_in_triangle", {200, 200, 300, 300, 0, 0, 100, 0, 0, 100}, 0},
        {"rectangle_in_triangle", {-10, -10, 200, 200, 0, 0, 100, 0, 0, 100}, 0},
        {"rectangle_in_circle", {0, 0, 10, 10, 5, 5, 100}, 1},
        {"rectangle_in_circle", {0, 0, 10, 10, 5, 5, 1}, 2},
        {"rectangle_in_circle", {0, 0, 10, 10, 30, 30, 5}, 0},
        {"rectangle_in_circle", {0, 0, 10, 10, 0, 0, 10}, 2},
        {"rectangle_in_circle", {10, 10, 0, 0, 5, 5, 1}, 0},
    };
    // rectangle_in_rectangle accepts reversed corners, and a first rectangle lying around the
    // second gives 2. The other shapes differ: a rectangle around the whole triangle gives 0, one
    // around a small circle gives 2, and with its corners reversed that last case gives 0.
    for (const GeometryCase& c : cases) {
        std::vector<Arg> args(c.args.begin(), c.args.end());
        EXPECT_EQ(CallReal(c.name, args), c.expected) << c.name << " " << ::testing::PrintToString(c.args);
    }
}

// ---- Collision shapes ----

// Self (object 0) at the origin, a (object 1) at x 20, b (object 2, a child
// of 1) at x 40, and c (object 3, a precise 4 x 4 mask with holes) at x 60;
// 16 x 16 boxes on the top row.
class CollisionBuiltinTest : public FunctionGameTest {
protected:
    // The base set-up has to come first, since the objects and instances are made in the world it
    // prepares.
    void SetUp() override {
        FunctionGameTest::SetUp();
        MakeObjects(4);
        for (int i = 0; i < 3; ++i)
            GiveSprite(i, 0, 16, 16);
        // Only the four corner pixels of this mask are set. Everything between them lies in the
        // box but not in the mask, which is how the tests tell precise checks from box checks.
        sprites.Add(3, 4, 4, 0, 0, 1, true).masks = {{"#..#", "....", "....", "#..#"}};
        Object_Lookup(3)->m_spriteIndex = 3;
        SetParent(2, 1);
        // The order of creation matters: when several instances fit, the tests expect the one made
        // first, so self comes before a, a before b and b before c.
        self = Make(0, 0, 0);
        a = Make(20, 0, 1);
        b = Make(40, 0, 2);
        c = Make(60, 0, 3);
    }
    // The ids are widened to double, because that is how the builtins' results are compared.
    double Id(const CInstance* instance) const { return instance->m_id; }

    CInstance* self = nullptr;
    CInstance* a = nullptr;
    CInstance* b = nullptr;
    CInstance* c = nullptr;
};

TEST_F(CollisionBuiltinTest, CollisionPoint) {
    // -4 is the id returned when no instance fits.
    const double none = -4;
    EXPECT_EQ(CallReal("collision_point", {25, 5, 1, 0, 0}, self), Id(a));
    // The point lies on b, whose object 2 is a child of object 1. Two lines down, a search for
    // object 2 must not find a, since inheritance works only downward.
    EXPECT_EQ(CallReal("collision_point", {45, 5, 1, 0, 0}, self), Id(b));
    EXPECT_EQ(CallReal("collision_point", {45, 5, 2, 0, 0}, self), Id(b));
    EXPECT_EQ(CallReal("collision_point", {25, 5, 2, 0, 0}, self), none);
    EXPECT_EQ(CallReal("collision_point", {5, 5, 0, 0, 0}, self), Id(self));
    EXPECT_EQ(CallReal("collision_point", {5, 5, 0, 0, 1}, self), none);
    // The last argument leaves out self even when self is named by its own id.
    EXPECT_EQ(CallReal("collision_point", {5, 5, Id(self), 0, 1}, self), none);
    EXPECT_EQ(CallReal("collision_point", {5, 5, Id(self), 0, 0}, self), Id(self));
    EXPECT_EQ(CallReal("collision_point", {5, 5, -3, 0, 1}, self), none);
    EXPECT_EQ(CallReal("collision_point", {25, 5, -3, 0, 1}, self), Id(a));
    // The point lies on self and self is not left out, yet the target -1 finds nothing, while
    // self's id in the check above does.
    EXPECT_EQ(CallReal("collision_point", {5, 5, -1, 0, 0}, self), none);
    EXPECT_EQ(CallReal("collision_point", {100, 100, -3, 0, 0}, self), none);
    // The precise mask has holes that only prec sees.
    EXPECT_EQ(CallReal("collision_point", {61, 0, 3, 1, 0}, self), none);
    EXPECT_EQ(CallReal("collision_point", {61, 0, 3, 0, 0}, self), Id(c));
    EXPECT_EQ(CallReal("collision_point", {63, 3, 3, 1, 0}, self), Id(c));
    // Deactivated and marked instances are not candidates.
    a->m_deactivated = true;
    EXPECT_EQ(CallReal("collision_point", {25, 5, 1, 0, 0}, self), none);
    a->m_deactivated = false;
    a->m_marked = true;
    EXPECT_EQ(CallReal("collision_point", {25, 5, -3, 0, 0}, self), none);
}

TEST_F(CollisionBuiltinTest, CollisionRectangleEllipseCircleLine) {
    const double none = -4;
    // A null expected instance stands for the result -4.
    struct Case {
        const char* name;
        std::vector<double> args;
        const CInstance* expected;
    };
    // The second row reverses the corners of the first and finds the same instance. Columns 16 to
    // 19 are the gap between self and a. The circle at (28, 20) with radius 5 just touches row 15
    // of a. The one at (40, 20) is about 7.1 from a's corner at (35, 15), so it finds only b, and
    // the ellipse in the same square must agree.
    const Case cases[] = {
        {"collision_rectangle", {18, 2, 22, 4, 1, 0, 0}, a},
        {"collision_rectangle", {22, 4, 18, 2, 1, 0, 0}, a},
        {"collision_rectangle", {16, 0, 19, 15, 1, 0, 0}, nullptr},
        {"collision_rectangle", {0, 0, 100, 15, 1, 0, 0}, a},
        {"collision_rectangle", {0, 0, 100, 15, -3, 0, 1}, a},
        {"collision_rectangle", {0, 0, 100, 15, -3, 0, 0}, self},
        {"collision_rectangle", {61, 1, 62, 2, 3, 1, 0}, nullptr},
        {"collision_rectangle", {61, 1, 62, 2, 3, 0, 0}, c},
        {"collision_circle", {28, 20, 5, 1, 0, 0}, a},
        {"collision_circle", {40, 20, 5, 1, 0, 0}, b},
        {"collision_circle", {30, 30, 10, -3, 0, 0}, nullptr},
        {"collision_ellipse", {23, 15, 33, 25, 1, 0, 0}, a},
        {"collision_ellipse", {35, 15, 45, 25, 1, 0, 0}, b},
        {"collision_ellipse", {35, 15, 45, 25, 2, 0, 0}, b},
        {"collision_line", {0, 30, 100, 30, -3, 0, 0}, nullptr},
        {"collision_line", {0, 5, 100, 5, 1, 0, 0}, a},
        {"collision_line", {0, 5, 100, 5, -3, 0, 1}, a},
        {"collision_line", {0, 5, 100, 5, -3, 0, 0}, self},
        {"collision_line", {100, 5, 30, 5, 2, 0, 0}, b},
        {"collision_line", {61, 1, 62, 2, 3, 1, 0}, nullptr},
    };
    for (const Case& k : cases) {
        std::vector<Arg> args(k.args.begin(), k.args.end());
        EXPECT_EQ(CallReal(k.name, args, self), k.expected != nullptr ? Id(k.expected) : none)
            << k.name << " " << ::testing::PrintToString(k.args);
    }
}

// ---- Finding and counting ----

TEST_F(CollisionBuiltinTest, InstanceFindCountsLiveInstancesOnly) {
    EXPECT_EQ(CallReal("instance_find", {1, 0}), Id(a));
    // Instances of child objects are counted with their parent's, so index 1 for object 1 is b.
    EXPECT_EQ(CallReal("instance_find", {1, 1}), Id(b));
    EXPECT_EQ(CallReal("instance_find", {1, 2}), -4);
    EXPECT_EQ(CallReal("instance_find", {1, -1}), -4);
    EXPECT_EQ(CallReal("instance_find", {-3, 0}), Id(self));
    EXPECT_EQ(CallReal("instance_find", {-3, 3}), Id(c));
    EXPECT_EQ(CallReal("instance_find", {-3, 4}), -4);
    // An instance id acts as a list of one: index 0 is the instance itself and index 1 is past the
    // end.
    EXPECT_EQ(CallReal("instance_find", {Id(b), 0}), Id(b));
    EXPECT_EQ(CallReal("instance_find", {Id(b), 1}), -4);
    EXPECT_EQ(CallReal("instance_find", {9, 0}), -4);
    EXPECT_EQ(CallReal("instance_find", {-1, 0}, self), -4);
    // The first listed instance is deactivated: the second, live one is found.
    a->m_deactivated = true;
    EXPECT_EQ(CallReal("instance_find", {1, 0}), Id(b));
    // Self is at index 0 and a is skipped, so the index counts live instances and not places in
    // the list.
    EXPECT_EQ(CallReal("instance_find", {-3, 1}), Id(b));
    b->m_marked = true;
    EXPECT_EQ(CallReal("instance_find", {Id(b), 0}), -4);
}

TEST_F(CollisionBuiltinTest, InstanceExists) {
    CInstance* other = a;
    // -3, -1 and -2 stand for all, self and other, each of which exists here. -4 and -7 name
    // nothing, object 2 exists through b, and object 5 was never made.
    const double cases[][2] = {{-3, 1}, {-1, 1}, {-2, 1}, {-4, 0}, {-7, 0}, {0, 1}, {1, 1}, {2, 1}, {5, 0}};
    for (const auto& k : cases)
        EXPECT_EQ(CallReal("instance_exists", {k[0]}, self, other), k[1]) << k[0];
    EXPECT_EQ(CallReal("instance_exists", {Id(b)}), 1);
    EXPECT_EQ(CallReal("instance_exists", {100999}), 0);
    b->m_marked = true;
    EXPECT_EQ(CallReal("instance_exists", {Id(b)}), 0);
    // b was the only instance of object 2, so that object now has none, while object 1 still has
    // a. Once a is deactivated too, the parent has none either.
    EXPECT_EQ(CallReal("instance_exists", {2}), 0);
    EXPECT_EQ(CallReal("instance_exists", {1}), 1);
    a->m_deactivated = true;
    EXPECT_EQ(CallReal("instance_exists", {1}), 0);
    EXPECT_EQ(CallReal("instance_exists", {-2}, self, other), 0);
}

TEST_F(CollisionBuiltinTest, InstanceExistsSeesAnInstanceActivatedThisStep) {
    // c was deactivated in an earlier step: the room moved it out of the
    // active list and its object's lists.
    c->m_deactivated = true;
    // This applies the flag set above, so that c really is gone from its object's list before it
    // is activated again.
    state.room->UpdateActivation();
    EXPECT_EQ(CallReal("instance_exists", {3}), 0);
    Call("instance_activate_object", {3});
    EXPECT_FALSE(c->m_deactivated);
    // The activation clears the flag at once but leaves the lists for later, noting c as a pending
    // change.
    EXPECT_EQ(state.activationChanges, std::vector<CInstance*>{c});
    // c is not in its object's list yet, so the answer must also take the pending changes into
    // account.
    EXPECT_EQ(CallReal("instance_exists", {3}), 1);
    // Once the step has applied its lists the object's list has it again.
    state.room->UpdateActivation();
    // With the pending changes emptied, the last check can only be answered from the object's own
    // list.
    state.activationChanges.clear();
    EXPECT_EQ(CallReal("instance_exists", {3}), 1);
}

TEST_F(CollisionBuiltinTest, InstanceNumber) {
    EXPECT_EQ(CallReal("instance_number", {1}), 2);
    EXPECT_EQ(CallReal("instance_number", {2}), 1);
    EXPECT_EQ(CallReal("instance_number", {-3}), 4);
    EXPECT_EQ(CallReal("instance_number", {Id(c)}), 1);
    EXPECT_EQ(CallReal("instance_number", {100999}), 0);
    EXPECT_EQ(CallReal("instance_number", {7}), 0);
    EXPECT_EQ(CallReal("instance_number", {-1}, self, a), 1);
    EXPECT_EQ(CallReal("instance_number", {-2}, self, a), 1);
    a->m_deactivated = true;
    EXPECT_EQ(CallReal("instance_number", {1}), 1);
    EXPECT_EQ(CallReal("instance_number", {-3}), 3);
    // When other is named directly it is still tested for being live, so a deactivated instance
    // counts as 0. The same holds for its id in the next check.
    EXPECT_EQ(CallReal("instance_number", {-2}, self, a), 0);
    EXPECT_EQ(CallReal("instance_number", {Id(a)}), 0);
    // Self changes into object 2: until the step moves it, it counts for the
    // object it becomes through the pending list.
    Command_ChangeInstance(self, 2, false);
    // Object 2 has b in its list and self in the pending changes, which makes two. Self is still
    // in the list of object 0 as well, so for the moment it counts for both objects.
    EXPECT_EQ(CallReal("instance_number", {2}), 2);
    EXPECT_EQ(CallReal("instance_number", {0}), 1);
    self->m_marked = true;
    // A marked instance is skipped in the pending changes too, which leaves only b.
    EXPECT_EQ(CallReal("instance_number", {2}), 1);
}

TEST_F(CollisionBuiltinTest, InstancePositionTestsMasksPrecisely) {
    // There is no argument for precision here: (61, 0) is a hole in c's mask and finds nothing,
    // whereas (60, 0) is a set pixel.
    EXPECT_EQ(CallReal("instance_position", {61, 0, -3}), -4);
    EXPECT_EQ(CallReal("instance_position", {60, 0, -3}), Id(c));
    EXPECT_EQ(CallReal("instance_position", {25, 5, -3}), Id(a));
    EXPECT_EQ(CallReal("instance_position", {45, 5, 1}), Id(b));
    EXPECT_EQ(CallReal("instance_position", {45, 5, Id(b)}), Id(b));
    EXPECT_EQ(CallReal("instance_position", {45, 5, Id(a)}), -4);
    // Self covers the point, but the target -1 finds nothing, as with collision_point.
    EXPECT_EQ(CallReal("instance_position", {5, 5, -1}, self), -4);
}

TEST_F(CollisionBuiltinTest, NearestAndFurthest) {
    const double cases[][3] = {
        // x, y, target
        {18, 0, -3}, {0, 0, -3}, {10, 0, -3}, {33, 0, 1}, {50, 0, 1}, {30, 0, 1}, {0, 0, 9},
    };
    // Distance is measured to an instance's position, not to its box. The point (33, 0) lies
    // inside a's box, yet b is nearer, at 7 against 13. On a tie the earlier instance wins: (10,
    // 0) is 10 from both self and a and gives self, and (30, 0) gives a over b.
    const double expectedNearest[] = {Id(a), Id(self), Id(self), Id(b), Id(b), Id(a), -4};
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(CallReal("instance_nearest", {cases[i][0], cases[i][1], cases[i][2]}), expectedNearest[i]) << i;
    // A single instance id is not a target for these two builtins, so both return -4 although a is
    // live.
    EXPECT_EQ(CallReal("instance_nearest", {0, 0, Id(a)}), -4);
    EXPECT_EQ(CallReal("instance_furthest", {0, 0, Id(a)}), -4);
    EXPECT_EQ(CallReal("instance_furthest", {0, 0, 1}), Id(b));
    // Both instances are 10 away, so a tie goes to the earlier one here as well.
    EXPECT_EQ(CallReal("instance_furthest", {30, 0, 1}), Id(a));
    EXPECT_EQ(CallReal("instance_furthest", {0, 0, -3}), Id(c));
    EXPECT_EQ(CallReal("instance_furthest", {0, 0, 9}), -4);
    c->m_deactivated = true;
    EXPECT_EQ(CallReal("instance_furthest", {0, 0, -3}), Id(b));
}

TEST_F(CollisionBuiltinTest, InstancePlace) {
    EXPECT_EQ(CallReal("instance_place", {10, 0, -3}, self), Id(a));
    // At x 30 self would cover 30 to 45 and overlap both a and b. Target 2 leaves only b, while
    // target 1 fits both and returns a, which was made first.
    EXPECT_EQ(CallReal("instance_place", {30, 0, 2}, self), Id(b));
    EXPECT_EQ(CallReal("instance_place", {30, 0, 1}, self), Id(a));
    EXPECT_EQ(CallReal("instance_place", {100, 100, -3}, self), -4);
    // Where it already stands self overlaps only itself, and that does not count.
    EXPECT_EQ(CallReal("instance_place", {0, 0, -3}, self), -4);
    EXPECT_EQ(self->m_x, 0.0f);
}

TEST_F(CollisionBuiltinTest, PositionEmptyAndMeeting) {
    EXPECT_EQ(CallReal("position_empty", {25, 5}), 0);
    EXPECT_EQ(CallReal("position_empty", {100, 100}), 1);
    EXPECT_EQ(CallReal("position_empty", {61, 0}), 1);  // a hole in c's mask
    EXPECT_EQ(CallReal("position_meeting", {25, 5, 1}), 1);
    EXPECT_EQ(CallReal("position_meeting", {25, 5, 2}), 0);
    // Unlike instance_position, this test accepts -1 and answers for self: 1 where self covers the
    // point and 0 elsewhere.
    EXPECT_EQ(CallReal("position_meeting", {5, 5, -1}, self), 1);
    EXPECT_EQ(CallReal("position_meeting", {25, 5, -1}, self), 0);
    EXPECT_EQ(CallReal("position_meeting", {25, 5, -2}, self, a), 1);
    // A deactivated instance covering the point does not count.
    a->m_deactivated = true;
    EXPECT_EQ(CallReal("position_empty", {25, 5}), 1);
}

// ---- Creation, change and destruction, with bytecode events ----

const char* const kEventProgram = R"(
.instance destroys creates hp
.code destroy_twice
    call.i instance_destroy, 0
    popz.v
    call.i instance_destroy, 0
    popz.v
    exit.i
.code on_destroy
    push.v self.destroys
    push.e 1
    add.i.v
    pop.v.v self.destroys
    exit.i
.code on_create
    push.v self.creates
    push.e 1
    add.i.v
    pop.v.v self.creates
    exit.i
.code on_create_b
    push.e 100
    conv.i.v
    pop.v.v self.creates
    exit.i
.code create_at
    push.e 1
    conv.i.v
    push.e 30
    conv.i.v
    push.e 20
    conv.i.v
    call.i instance_create, 3
    ret.v
.code copy_quiet
    push.e 0
    conv.i.v
    call.i instance_copy, 1
    ret.v
.code copy_loud
    push.e 1
    conv.i.v
    call.i instance_copy, 1
    ret.v
.code change_to_self
    push.e 1
    conv.i.v
    push.e 0
    conv.i.v
    call.i instance_change, 2
    popz.v
    exit.i
.code change_to_b
    push.e 1
    conv.i.v
    push.e 1
    conv.i.v
    call.i instance_change, 2
    popz.v
    exit.i
)";

// Events run code records of the loaded program, so these tests call every
// builtin from that one program.
class InstanceEventTest : public FunctionGameTest {
protected:
    void SetUp() override {
        FunctionGameTest::SetUp();
        using gametest::CallEntry;
        // One program holds the event code and the generated entries that call a builtin with
        // fixed arguments. It is loaded before AddEvent names its code records, and a failure here
        // stops the test before its body runs.
        ASSERT_TRUE(Load(std::string(kEventProgram) + CallEntry("create_missing", "instance_create", {0, 0, 9}) +
                         CallEntry("destroy_at", "position_destroy", {45, 15}) +
                         CallEntry("change_missing", "position_change", {15, 15, 7, 1}) +
                         CallEntry("change_at", "position_change", {15, 15, 1, 1}) +
                         CallEntry("sprite_missing", "instance_sprite", {9}) +
                         CallEntry("sprite_4", "instance_sprite", {4})));
        MakeObjects(2);
        GiveSprite(0, 0, 16, 16);
        GiveSprite(1, 0, 16, 16);
        AddEvent(0, EVENT_DESTROY, 0, "on_destroy");
        AddEvent(0, EVENT_CREATE, 0, "on_create");
        // Object 1's create event stores 100 and does not add to the variable. It therefore works
        // on a new instance that has no such variable yet, and the value shows which object's
        // event ran.
        AddEvent(1, EVENT_CREATE, 0, "on_create_b");
        self = Make(10, 10, 0);
        // The events of object 0 add 1 to these variables, so both must hold a number before an
        // event runs on self.
        SetVar(self, "destroys", 0);
        SetVar(self, "creates", 0);
    }
    CInstance* self = nullptr;
};

TEST_F(InstanceEventTest, DestroyTwiceInOneEventRunsTheDestroyEventOnce) {
    // The code calls instance_destroy twice in a row. The second call must see that self is
    // already destroyed and leave the event alone.
    Run("destroy_twice", self);
    EXPECT_EQ(Var(self, "destroys"), 1);
    EXPECT_TRUE(self->m_marked);
    EXPECT_TRUE(self->m_destroyed);
    // Destroying only marks the instance. It stays in the room's active list for now, so the count
    // is still 1.
    EXPECT_EQ(state.room->m_active.m_count, 1);
}

TEST_F(InstanceEventTest, CreateRunsTheCreateEvent) {
    // The program pushes the arguments last to first (1, 30, 20), so the call is for x 20, y 30
    // and object 1.
    RValue id = Run("create_at", self);
    ASSERT_EQ(id.Kind(), VALUE_REAL);
    CInstance* made = InstanceHash_Find(static_cast<int32_t>(id.val));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->m_objectIndex, 1);
    EXPECT_EQ(made->m_x, 20.0f);
    EXPECT_EQ(made->m_y, 30.0f);
    EXPECT_TRUE(made->m_created);
    EXPECT_EQ(Var(made, "creates"), 100);
    EXPECT_EQ(state.room->m_active.m_count, 2);

    RValue missing = Run("create_missing", self);
    EXPECT_EQ(missing.val, -1);
    ASSERT_EQ(state.reports.size(), 1u);
    // The false in the pair marks the report as not fatal: the code goes on with -1 as the id.
    EXPECT_EQ(state.reports[0], std::make_pair(std::string("Creating instance for non-existing object: 9"), false));
    // The next id follows directly on the one made above, so the failed creation in between used
    // up no id.
    EXPECT_EQ(Command_CreateInstanceId(1, 2, 0), made->m_id + 1);
    EXPECT_EQ(Command_CreateInstanceId(1, 2, -5), -1);
}

TEST_F(InstanceEventTest, CopyTakesEverythingButTheId) {
    SetVar(self, "hp", 7);
    self->SetDirection(45);
    self->m_depth = -20;
    // The argument 0 asks for no create event. The copied counter therefore stays at 0 and the
    // copy is not flagged as created.
    RValue quiet = Run("copy_quiet", self);
    CInstance* copy = InstanceHash_Find(static_cast<int32_t>(quiet.val));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, self);
    EXPECT_EQ(copy->m_id, self->m_id + 1);
    EXPECT_EQ(Var(copy, "hp"), 7);
    EXPECT_EQ(Var(copy, "creates"), 0);
    EXPECT_FALSE(copy->m_created);
    EXPECT_FLOAT_EQ(copy->m_direction, 45);
    EXPECT_EQ(copy->m_depth, -20.0f);
    // The copy's depth, taken from self, is noted as a pending change. Self's own depth was
    // written straight to the field and so adds no entry.
    EXPECT_EQ(world.depthChanges, std::vector<CInstance*>{copy});
    EXPECT_EQ(insttest::Members(Object_Lookup(0)), (std::vector<CInstance*>{self, copy}));

    RValue loud = Run("copy_loud", self);
    CInstance* second = InstanceHash_Find(static_cast<int32_t>(loud.val));
    ASSERT_NE(second, nullptr);
    // The counter is copied as 0 and the create event then adds 1. Self's counter stays at 0, so
    // the event ran on the copy.
    EXPECT_EQ(Var(second, "creates"), 1);
    EXPECT_TRUE(second->m_created);
    EXPECT_EQ(Var(self, "creates"), 0);
}

TEST_F(InstanceEventTest, ChangeIntoItsOwnObjectRunsNoEvents) {
    // The code asks for events with its second argument, so it is the unchanged object that keeps
    // them from running.
    Run("change_to_self", self);
    EXPECT_EQ(Var(self, "destroys"), 0);
    EXPECT_EQ(Var(self, "creates"), 0);
    EXPECT_TRUE(world.objectChanges.empty());
    Run("change_to_b", self);
    // A real change runs the destroy event of the old object and then the create event of the new
    // one, which leaves 1 and 100. Self must survive its own destroy event, hence the check that
    // it is not marked.
    EXPECT_EQ(Var(self, "destroys"), 1);
    EXPECT_EQ(Var(self, "creates"), 100);
    EXPECT_EQ(self->m_objectIndex, 1);
    EXPECT_FALSE(self->m_marked);
    EXPECT_EQ(world.objectChanges, std::vector<CInstance*>{self});
}

TEST_F(InstanceEventTest, SpriteMustExist) {
    sprites.Add(4, 8, 8, 0, 0);
    Run("sprite_missing", self);
    // An unknown sprite is reported without being fatal, and the old sprite is kept.
    EXPECT_EQ(self->m_spriteIndex, 0);
    ASSERT_EQ(state.reports.size(), 1u);
    EXPECT_EQ(state.reports[0], std::make_pair(std::string("Setting instance to non-existing sprite: 9"), false));
    Run("sprite_4", self);
    EXPECT_EQ(self->m_spriteIndex, 4);
}

TEST_F(InstanceEventTest, PositionDestroyAndChange) {
    // This instance covers x 40 to 55 and y 10 to 25, which includes the point (45, 15). Self ends
    // at x 25 and is not hit.
    CInstance* other = Make(40, 10, 0);
    SetVar(other, "destroys", 0);
    SetVar(other, "creates", 0);
    Run("destroy_at", self);
    EXPECT_EQ(Var(other, "destroys"), 1);
    EXPECT_TRUE(other->m_marked);
    EXPECT_FALSE(self->m_marked);
    // The instance still stands at the point but is marked, so it is not found again and its
    // destroy event doesn't run twice.
    Run("destroy_at", self);
    EXPECT_EQ(Var(other, "destroys"), 1);

    // The missing object is reported and nothing is changed, although self covers (15, 15). The
    // next entry uses the same point with an existing object and does change self.
    Run("change_missing", self);
    ASSERT_EQ(state.reports.size(), 1u);
    EXPECT_EQ(state.reports[0].first, "Asking to change into non-existing object: 7");
    EXPECT_EQ(self->m_objectIndex, 0);
    Run("change_at", self);
    EXPECT_EQ(self->m_objectIndex, 1);
    EXPECT_EQ(Var(self, "destroys"), 1);
    EXPECT_EQ(Var(self, "creates"), 100);
}

// ---- Deactivation and activation ----

class ActivationTest : public FunctionGameTest {
protected:
    void SetUp() override {
        FunctionGameTest::SetUp();
        MakeObjects(3);
        GiveSprite(0, 0, 16, 16);
        GiveSprite(1, 0, 16, 16);
        SetParent(2, 1);  // object 2 has no sprite: its instances are points
        self = Make(10, 10, 0);
        touchingCorner = Make(100, 100, 1);  // box 100..115: touches the square's corner
        outside = Make(101, 50, 1);          // box 101..116
        touchingEdge = Make(-15, -15, 1);    // box -15..0
        pointOnEdge = Make(100, 0, 2);
        pointOutside = Make(100.5f, 0, 2);
    }
    // The order is fixed: self, touching corner, outside, touching edge, point on the edge, point
    // outside. Every list of flags below is read in this order.
    std::vector<bool> Flags() const {
        return {self->m_deactivated,         touchingCorner->m_deactivated, outside->m_deactivated,
                touchingEdge->m_deactivated, pointOnEdge->m_deactivated,    pointOutside->m_deactivated};
    }
    CInstance* self = nullptr;
    CInstance* touchingCorner = nullptr;
    CInstance* outside = nullptr;
    CInstance* touchingEdge = nullptr;
    CInstance* pointOnEdge = nullptr;
    CInstance* pointOutside = nullptr;
};

TEST_F(ActivationTest, DeactivateRegionInsideSparesSelf) {
    // The region is given as left, top, width and height, so it covers 0 to 100 with both edges
    // included. Then follow inside or outside, and whether to spare the caller. Boxes that only
    // touch the edge count as inside.
    Call("instance_deactivate_region", {0, 0, 100, 100, 1, 1}, self);
    EXPECT_EQ(Flags(), (std::vector<bool>{false, true, false, true, true, false}));
    // Self was deactivated and activated again: both changes went to the list.
    EXPECT_EQ(state.activationChanges, (std::vector<CInstance*>{self, touchingCorner, touchingEdge, pointOnEdge}));
    // Nothing moves between the room's lists until the step applies them.
    EXPECT_EQ(state.room->m_active.m_count, 6);
    state.room->UpdateActivation();
    // Self, outside and pointOutside stay active, and the other three move to the deactivated
    // list.
    EXPECT_EQ(state.room->m_active.m_count, 3);
    EXPECT_EQ(state.room->m_deactivated.m_count, 3);
}

TEST_F(ActivationTest, DeactivateRegionOutside) {
    // With inside set to 0, only instances that lie wholly outside are taken: the box starting at
    // 101 and the point at 100.5.
    Call("instance_deactivate_region", {0, 0, 100, 100, 0, 0}, self);
    EXPECT_EQ(Flags(), (std::vector<bool>{false, false, true, false, false, true}));
    // This region covers x 50 to 150 and so holds both instances that have just been deactivated.
    Call("instance_activate_region", {50, 0, 100, 100, 1});
    EXPECT_EQ(Flags(), (std::vector<bool>{false, false, false, false, false, false}));
    // The last argument is 0, so this time self is deactivated with the rest.
    Call("instance_deactivate_region", {0, 0, 100, 100, 1, 0}, self);
    EXPECT_EQ(Flags(), (std::vector<bool>{true, true, false, true, true, false}));
    // Everything outside 0 to 50 is activated. Self lies inside that square and touchingEdge
    // touches its corner at (0, 0), so both stay deactivated.
    Call("instance_activate_region", {0, 0, 50, 50, 0});
    EXPECT_EQ(Flags(), (std::vector<bool>{true, false, false, true, false, false}));
}

TEST_F(ActivationTest, DeactivateAndActivateByObject) {
    // Naming object 1 also takes the two points, whose object 2 is its child. Activating object 2
    // in the next call brings back only those points.
    Call("instance_deactivate_object", {1}, self);
    EXPECT_EQ(Flags(), (std::vector<bool>{false, true, true, true, true, true}));
    Call("instance_activate_object", {2}, self);
    EXPECT_EQ(Flags(), (std::vector<bool>{false, true, true, true, false, false}));
    Call("instance_activate_object", {touchingCorner->m_id}, self);
    EXPECT_EQ(Flags(), (std::vector<bool>{false, false, true, true, false, false}));
    Call("instance_deactivate_object", {pointOnEdge->m_id}, self);
    EXPECT_EQ(Flags(), (std::vector<bool>{false, false, true, true, true, false}));
    Call("instance_activate_all", {}, self);
    EXPECT_EQ(Flags(), (std::vector<bool>{false, false, false, false, false, false}));
    // Target -3 takes in every instance, including the caller, which has no protection here as it
    // has in the region and all variants.
    Call("instance_deactivate_object", {-3}, self);
    EXPECT_EQ(Flags(), (std::vector<bool>{true, true, true, true, true, true}));
    // Everything is activated again first, so that the flags after the next call show the effect
    // of -2, other, alone.
    Call("instance_activate_object", {-3}, self);
    Call("instance_deactivate_object", {-2}, self, outside);
    EXPECT_EQ(Flags(), (std::vector<bool>{false, false, true, false, false, false}));
    Call("instance_activate_object", {-2}, self, outside);
    EXPECT_EQ(Flags(), (std::vector<bool>{false, false, false, false, false, false}));
    // A missing object changes nothing.
    Call("instance_deactivate_object", {9}, self);
    Call("instance_deactivate_object", {-4}, self);
    EXPECT_EQ(Flags(), (std::vector<bool>{false, false, false, false, false, false}));
}

TEST_F(ActivationTest, DeactivateSelfEvenWhenMarked) {
    self->m_marked = true;
    // The mark does not prevent deactivation; it only prevents the way back, which is tried below
    // through -1, through all and through the id.
    Call("instance_deactivate_object", {-1}, self);
    EXPECT_TRUE(self->m_deactivated);
    // A marked instance is not activated again.
    Call("instance_activate_object", {-1}, self);
    Call("instance_activate_all", {}, self);
    Call("instance_activate_object", {self->m_id}, self);
    EXPECT_TRUE(self->m_deactivated);
}

TEST_F(ActivationTest, DeactivateAllWithAndWithoutSelf) {
    // An argument of 1 spares the caller and 0 does not, as the second half of the test shows.
    Call("instance_deactivate_all", {1}, self);
    EXPECT_EQ(Flags(), (std::vector<bool>{false, true, true, true, true, true}));
    Call("instance_activate_all", {}, self);
    Call("instance_deactivate_all", {0}, self);
    EXPECT_EQ(Flags(), (std::vector<bool>{true, true, true, true, true, true}));
    // Instances already moved to the deactivated list are activated from there.
    state.room->UpdateActivation();
    Call("instance_activate_object", {1}, self);
    EXPECT_EQ(Flags(), (std::vector<bool>{true, false, false, false, false, false}));
    state.room->UpdateActivation();
    // Object 1 and its child have five instances, all active again. Self belongs to object 0 and
    // stays behind.
    EXPECT_EQ(state.room->m_active.m_count, 5);
}

}  // namespace
