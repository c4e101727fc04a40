// The action family through the interpreter, as compiled drag-and-drop code
// calls it: the registration order against the documented list, the motion,
// instance, room, score, lives and health actions over the runner's own
// commands, and the particle, drawing, dialog and sleep actions through
// recording operations.
#include "runner/function_action.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "runner/builtin_variables.h"
#include "runner/frame.h"
#include "runner/function_game_world.h"
#include "runner/input.h"
#include "script/script.h"
#include "script/value_getters.h"

namespace {

using gametest::Arg;

// The names and argument counts in registration order, as documented.
const char kActionNames[] =
    "action_path_old 3, action_set_sprite 2, action_draw_font 1, action_draw_font_old 6, action_fill_color 1, "
    "action_fill_colour 1, action_line_color 1, action_line_colour 1, action_highscore 0, action_set_relative 1, "
    "action_move 2, action_set_motion 2, action_set_hspeed 1, action_set_vspeed 1, action_set_gravity 2, "
    "action_set_friction 1, action_move_point 3, action_move_to 2, action_move_start 0, action_move_random 2, "
    "action_snap 2, action_wrap 1, action_reverse_xdir 0, action_reverse_ydir 0, action_move_contact 3, "
    "action_bounce 2, action_path 4, action_path_end 0, action_path_position 1, action_path_speed 1, "
    "action_linear_step 4, action_potential_step 4, action_kill_object 0, action_create_object 3, "
    "action_create_object_motion 5, action_create_object_random 6, action_change_object 2, action_kill_position 2, "
    "action_sprite_set 3, action_sprite_transform 4, action_sprite_color 2, action_sprite_colour 2, action_sound 2, "
    "action_end_sound 1, action_if_sound 1, action_another_room 1, action_current_room 0, action_previous_room 0, "
    "action_next_room 0, action_if_previous_room 0, action_if_next_room 0, action_set_alarm 2, action_sleep 2, "
    "action_set_timeline 2, action_set_timeline_position 1, action_set_timeline_speed 1, action_timeline_set 4, "
    "action_timeline_start 0, action_timeline_pause 0, action_timeline_stop 0, action_message 1, action_show_info 0, "
    "action_show_video 3, action_end_game 0, action_restart_game 0, action_save_game 1, action_load_game 1, "
    "action_replace_sprite 3, action_replace_sound 2, action_replace_background 2, action_if_empty 3, "
    "action_if_collision 3, action_if 1, action_if_number 3, action_if_object 3, action_if_question 1, "
    "action_if_dice 1, action_if_mouse 1, action_if_aligned 2, action_execute_script 6, action_inherited 0, "
    "action_if_variable 3, action_draw_variable 3, action_set_score 1, action_if_score 2, action_draw_score 3, "
    "action_highscore_show 11, action_highscore_clear 0, action_set_life 1, action_if_life 2, action_draw_life 3, "
    "action_draw_life_images 3, action_set_health 1, action_if_health 2, action_draw_health 6, action_set_caption 6, "
    "action_partsyst_create 1, action_partsyst_destroy 0, action_partsyst_clear 0, action_parttype_create_old 6, "
    "action_parttype_create 6, action_parttype_color 6, action_parttype_colour 6, action_parttype_life 3, "
    "action_parttype_speed 6, action_parttype_gravity 3, action_parttype_secondary 5, action_partemit_create 6, "
    "action_partemit_destroy 1, action_partemit_burst 3, action_partemit_stream 3, action_cd_play 2, "
    "action_cd_stop 0, action_cd_pause 0, action_cd_resume 0, action_cd_present 0, action_cd_playing 0, "
    "action_set_cursor 2, action_webpage 1, action_draw_sprite 4, action_draw_background 4, action_draw_text 3, "
    "action_draw_text_transformed 6, action_draw_rectangle 5, action_draw_gradient_hor 6, "
    "action_draw_gradient_vert 6, action_draw_ellipse 5, action_draw_ellipse_gradient 6, action_draw_line 4, "
    "action_draw_arrow 5, action_color 1, action_colour 1, action_font 2, action_fullscreen 1, action_snapshot 1, "
    "action_effect 6";

// Splits the list at commas, then reads each item with stream extraction, which skips the space
// after a comma. An item that ends after its name keeps the count -1 and so can't pass for an
// action that takes no arguments.
std::vector<std::pair<std::string, int>> ParseNames(const char* list) {
    std::vector<std::pair<std::string, int>> names;
    std::stringstream stream(list);
    std::string item;
    while (std::getline(stream, item, ',')) {
        std::stringstream fields(item);
        std::string name;
        int count = -1;
        fields >> name >> count;
        names.emplace_back(name, count);
    }
    return names;
}

// What the recording operations saw, one line per call.
std::vector<std::string>* g_calls = nullptr;
// One counter serves both particle types and emitters: a type takes the value as it is, an emitter
// adds 40. A type made first gets 0 and the emitter made after it gets 41, so the two kinds of id
// stay apart in the recorded lines.
int32_t g_nextId = 0;
// Stays at -1 until the sleep operation runs, so a recorded 0 means that a sleep of zero length
// was really asked for.
int64_t g_slept = -1;
// The answer of the shellExecute operation; a test sets it to false to play a failed launch.
bool g_shellResult = true;
// Written by F_TestFail and handed out by ErrorTextHost, which is how a builtin's failure reaches
// the action that ran the script.
std::string g_lastError;

// Joins the name and the values with single spaces in default stream formatting: 10.0f becomes
// "10", -0.5 stays "-0.5" and a bool becomes 0 or 1. The expected strings in the tests depend on
// this format. With no list installed the line is dropped.
template <typename... T>
void Record(const char* name, T... values) {
    std::ostringstream line;
    line << name;
    ((line << ' ' << values), ...);
    if (g_calls != nullptr) g_calls->push_back(line.str());
}

// Pads to six upper-case digits, so the recorded text has the same digit order as the literal:
// 0xFF gives "0000FF". A full 32-bit value needs eight digits and still fits the buffer.
std::string Hex(uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%06X", value);
    return buffer;
}

// None of these lambdas captures anything, so they keep their state in the variables above.
// Operations not assigned here, such as spriteReplace and those for backgrounds and sounds, keep
// their default; ReplaceActionsCheckTheResourceThenTheFile counts on that.
ActionOperations RecordingOperations() {
    ActionOperations ops;
    // The system id is the constant 7, so a 7 in an expected line shows that the action passed on
    // the id it was given.
    ops.partSystemCreate = [] {
        Record("part_system_create");
        return int32_t{7};
    };
    ops.partSystemDestroy = [](int32_t s) { Record("part_system_destroy", s); };
    ops.partSystemClear = [](int32_t s) { Record("part_system_clear", s); };
    ops.partSystemDepth = [](int32_t s, double d) { Record("part_system_depth", s, d); };
    ops.partParticlesClear = [](int32_t s) { Record("part_particles_clear", s); };
    ops.partTypeCreate = [] {
        int32_t id = g_nextId++;
        Record("part_type_create", id);
        return id;
    };
    ops.partTypeLife = [](int32_t t, int32_t a, int32_t b) { Record("part_type_life", t, a, b); };
    ops.partTypeSpeed = [](int32_t t, double a, double b, double c, double d) {
        Record("part_type_speed", t, a, b, c, d);
    };
    ops.partTypeDirection = [](int32_t t, double a, double b, double c, double d) {
        Record("part_type_direction", t, a, b, c, d);
    };
    ops.partTypeColourMix = [](int32_t t, uint32_t a, uint32_t b) {
        Record("part_type_colour_mix", t, Hex(a), Hex(b));
    };
    ops.partTypeColour2 = [](int32_t t, uint32_t a, uint32_t b) { Record("part_type_colour2", t, Hex(a), Hex(b)); };
    ops.partTypeAlpha2 = [](int32_t t, double a, double b) { Record("part_type_alpha2", t, a, b); };
    ops.partTypeStep = [](int32_t t, int32_t n, int32_t s) { Record("part_type_step", t, n, s); };
    ops.partTypeDeath = [](int32_t t, int32_t n, int32_t s) { Record("part_type_death", t, n, s); };
    ops.partEmitterCreate = [](int32_t s) {
        // The offset of 40 keeps an emitter id from being mistaken for a type id when an action
        // passes both to one operation.
        int32_t id = 40 + g_nextId++;
        Record("part_emitter_create", s, id);
        return id;
    };
    ops.partEmitterDestroy = [](int32_t s, int32_t e) { Record("part_emitter_destroy", s, e); };
    ops.partEmitterRegion = [](int32_t s, int32_t e, double a, double b, double c, double d, int32_t shape,
                               int32_t dist) { Record("part_emitter_region", s, e, a, b, c, d, shape, dist); };
    ops.partEmitterBurst = [](int32_t s, int32_t e, int32_t t, int32_t n) { Record("part_emitter_burst", s, e, t, n); };
    ops.partEmitterStream = [](int32_t s, int32_t e, int32_t t, int32_t n) {
        Record("part_emitter_stream", s, e, t, n);
    };
    ops.effectCreate = [](bool below, int32_t kind, double x, double y, int32_t size, uint32_t colour) {
        Record(below ? "effect_create_below" : "effect_create_above", kind, x, y, size, Hex(colour));
    };
    ops.drawHealthbar = [](float x1, float y1, float x2, float y2, double amount, uint32_t back, uint32_t mn,
                           uint32_t md, uint32_t mx, int32_t dir, bool showBack, bool border) {
        Record("draw_healthbar", x1, y1, x2, y2, amount, Hex(back), Hex(mn), Hex(md), Hex(mx), dir, showBack, border);
    };
    ops.drawHighscore = [](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        Record("draw_highscore", x1, y1, x2, y2);
    };
    ops.scoreClear = [] { Record("score_clear"); };
    // The brackets around texts make empty strings and spaces at either end visible in the
    // recorded line.
    ops.showMessage = [](const char* text) {
        Record("message", std::string("[") + text + "]");
        return 0;
    };
    ops.showQuestion = [](const char* caption, const char* text) {
        Record("question", std::string("[") + caption + "]", std::string("[") + text + "]");
        return true;
    };
    ops.textDraw = [](float x, float y, const char* text, int32_t sep, int32_t width) {
        Record("text", x, y, std::string("[") + text + "]", sep, width);
    };
    ops.drawRectangleColour = [](float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                                 uint32_t c4, bool outline) {
        Record("rectangle_colour", x1, y1, x2, y2, Hex(c1), Hex(c2), Hex(c3), Hex(c4), outline);
    };
    ops.drawLine = [](float x1, float y1, float x2, float y2) { Record("line", x1, y1, x2, y2); };
    // Only sprite 3 exists for the drawing and replacing actions. Tests use 9 as the missing one.
    ops.spriteExists = [](int32_t sprite) { return sprite == 3; };
    // The fixed width of 20 sets the spacing of the life images: with x at 10 the second one lands
    // at 30.
    ops.spriteWidth = [](int32_t) { return int32_t{20}; };
    ops.spriteDrawExt = [](int32_t sprite, int32_t sub, float x, float y, float xs, float ys, float angle,
                           uint32_t colour,
                           float alpha) { Record("sprite", sprite, sub, x, y, xs, ys, angle, Hex(colour), alpha); };
    ops.drawRoom = [] { Record("draw_room"); };
    ops.endFrame = [] { Record("end_frame"); };
    ops.startFrame = [] { Record("start_frame"); };
    // Kept out of the call list, so a test can check the length of the sleep apart from the redraw
    // calls around it.
    ops.sleep = [](int64_t microseconds) { g_slept = microseconds; };
    // The third parameter is left out of the record; only the file and its parameters are
    // compared.
    ops.shellExecute = [](const char* file, const char* parameters, const char*) {
        Record("shell", std::string("[") + file + "]", std::string("[") + parameters + "]");
        return g_shellResult;
    };
    return ops;
}

// The script host of the world, with a last error text a test builtin sets.
class ErrorTextHost : public gametest::GameHost {
public:
    using GameHost::GameHost;
    // The pointer refers to the buffer of g_lastError and holds only until that string is changed
    // again.
    const char* LastErrorText() override { return g_lastError.c_str(); }
};

// Sets the error text and leaves the result alone, and the calling script carries on to its own
// return. A test can therefore see both the report and the returned value.
void F_TestFail(RValue&, CInstance*, CInstance*, int, RValue*) {
    g_lastError = "script went wrong";
}

// What the running script was handed: its argument count, and its fifth
// argument as the result.
int g_seenCount = -1;
// The script calls this with no arguments of its own, so VM_ArgCount and VM_Args are still those
// of the script. The count is checked before index 4 is read, and g_seenCount records it even when
// there are too few.
void F_TestSeen(RValue& result, CInstance*, CInstance*, int, RValue*) {
    g_seenCount = VM_ArgCount;
    if (VM_ArgCount >= 5) RValue_CopyNew(&result, &VM_Args[4]);
}

// Fixture that swaps in the recording operations and a host with an error text, and puts the
// earlier operations and game state back afterwards. Tests call actions by name through Call, or
// through the interpreter with Load and Run, then look at calls, state.reports, Run_Game or the
// instance.
class ActionTest : public gametest::GameWorldTest {
protected:
    // The order matters: the world is set up first, the actions are registered before
    // action_set_relative is called by name, and the old operations and game state are saved
    // before a test can change them.
    void SetUp() override {
        GameWorldTest::SetUp();
        // Installed after the base SetUp, so that a host installed there can't take the place of
        // this one.
        ScriptHost_Install(&errorHost_);
        Builtin_Register("test_fail", F_TestFail, 0);
        Builtin_Register("test_seen", F_TestSeen, 0);
        Action_RegisterFunctions();
        g_calls = &calls;
        g_nextId = 0;
        g_slept = -1;
        g_shellResult = true;
        g_lastError.clear();
        previousOps_ = Action_SetOperations(RecordingOperations());
        // A plain copy of the struct, caption pointers included, so the saved copy and the live
        // one point at the same texts until the live pointers are cleared below.
        savedGame_ = Run_Game;
        Run_Game.score = 0;
        Run_Game.lives = 3;
        Run_Game.health = 100;
        // The old captions now belong to savedGame_ alone. Without these null values,
        // action_set_caption or TearDown could free texts that the restored state still points to.
        Run_Game.captionScore = nullptr;
        Run_Game.captionLives = nullptr;
        Run_Game.captionHealth = nullptr;
        // The flag keeps its value from call to call, so a test that left it on would turn the
        // absolute calls of the next one into sums.
        Call("action_set_relative", {0});
        MakeObjects(2);
    }

    // Runs while the actions are still registered and the world still exists; the base TearDown
    // therefore comes last.
    void TearDown() override {
        Call("action_set_relative", {0});
        // The captions made by the test are freed before Run_Game is overwritten, because the
        // assignment below drops the only pointers to them.
        MemoryManager_Free(Run_Game.captionScore);
        MemoryManager_Free(Run_Game.captionLives);
        MemoryManager_Free(Run_Game.captionHealth);
        Run_Game = savedGame_;
        Action_SetOperations(previousOps_);
        // The list is a member of this fixture and dies with it; a null pointer makes a later
        // Record drop its line instead of writing to a dead vector.
        g_calls = nullptr;
        GameWorldTest::TearDown();
    }

    void Relative(bool on) { Call("action_set_relative", {on ? 1 : 0}); }

    // Filled by Record through g_calls. Tests clear it between steps so that each comparison
    // covers only the calls since the last one.
    std::vector<std::string> calls;
    // The world is a member of the base class and is built before this member, so its address can
    // be used here.
    ErrorTextHost errorHost_{&world};

private:
    ActionOperations previousOps_;
    RunGameState savedGame_{};
};

TEST_F(ActionTest, RegistersTheDocumentedNamesInOrder) {
    // Empties the table first, since SetUp has put test builtins ahead of the actions; otherwise
    // index 0 would not be action_path_old.
    Builtin_FreeAll();
    Action_RegisterFunctions();
    auto expected = ParseNames(kActionNames);
    // These two checks stop the test on a mismatch, so the loop below can't index past the end of
    // the list or of the table.
    ASSERT_EQ(expected.size(), 136u);
    ASSERT_EQ(Builtin_Count(), 136);
    for (int i = 0; i < 136; ++i) {
        const char* name = nullptr;
        TRoutine routine = nullptr;
        int count = -1;
        Builtin_GetEntry(i, &name, &routine, &count);
        EXPECT_EQ(std::string(name), expected[static_cast<size_t>(i)].first) << i;
        EXPECT_EQ(count, expected[static_cast<size_t>(i)].second) << name;
        EXPECT_NE(routine, nullptr) << name;
    }
    // The spelled pairs share one routine.
    auto routineOf = [](const char* name) {
        int32_t id = -1;
        EXPECT_TRUE(Builtin_Find(name, &id)) << name;
        const char* n = nullptr;
        TRoutine routine = nullptr;
        int count = 0;
        Builtin_GetEntry(id, &n, &routine, &count);
        return routine;
    };
    const char* pairs[][2] = {{"action_sprite_color", "action_sprite_colour"},
                              {"action_parttype_color", "action_parttype_colour"},
                              {"action_color", "action_colour"},
                              {"action_fill_color", "action_fill_colour"}};
    for (auto& pair : pairs)
        EXPECT_EQ(routineOf(pair[0]), routineOf(pair[1])) << pair[0];
    // Registering again gives the same indices.
    Builtin_FreeAll();
    Action_RegisterFunctions();
    int32_t id = -1;
    ASSERT_TRUE(Builtin_Find("action_effect", &id));
    // The last of 136 entries, counted from 0. Compiled code that refers to builtins by index
    // depends on this order, so a new action in the middle would shift all those after it.
    EXPECT_EQ(id, 135);
    // Builtin_FreeAll also removed the test builtins, so test_fail has to be registered anew.
    Builtin_Register("test_fail", F_TestFail, 0);
}

TEST_F(ActionTest, EmptyActionsIgnoreAnyArguments) {
    CInstance* self = Make(10, 20, 0);
    for (const char* name : {"action_path_old", "action_draw_font", "action_fill_color", "action_highscore"}) {
        // Seven arguments of mixed kinds go to actions registered with 3, 1, 1 and 0, which shows
        // that neither the count nor the kind matters to them.
        RValue result = Call(name, {1, "two", 3, 4, 5, 6, 7}, self);
        RValue_Release(&result);
    }
    EXPECT_EQ(self->m_x, 10);
    EXPECT_TRUE(state.reports.empty());
}

TEST_F(ActionTest, MoveFollowsTheKeypad) {
    CInstance* self = Make(0, 0, 0);
    struct Case {
        const char* keys;
        double direction;
        double speed;
    };
    // The nine characters are the cells of a keypad read from the bottom row up, left to right.
    // Index 0 is down-left at 225 degrees, index 4 the centre, which stops the instance, and index
    // 7 straight up at 90.
    const Case cases[] = {
        {"000010000", 0, 0}, {"100000000", 225, 4}, {"010000000", 270, 4}, {"001000000", 315, 4}, {"000100000", 180, 4},
        {"000001000", 0, 4}, {"000000100", 135, 4}, {"000000010", 90, 4},  {"000000001", 45, 4},
    };
    for (const Case& c : cases) {
        // Both values are set afresh for each case, so a call that did nothing can't pass on the
        // result of the one before.
        self->SetDirection(33);
        self->SetSpeed(2);
        Call("action_move", {c.keys, 4}, self);
        EXPECT_NEAR(self->m_direction, c.direction, 1e-4) << c.keys;
        EXPECT_NEAR(self->m_speed, c.speed, 1e-4) << c.keys;
    }
    EXPECT_TRUE(state.reports.empty());

    // No '1': nothing changes; a text of 8 characters is refused.
    self->SetDirection(33);
    self->SetSpeed(2);
    Call("action_move", {"000000000", 4}, self);
    EXPECT_NEAR(self->m_direction, 33, 1e-4);
    EXPECT_NEAR(self->m_speed, 2, 1e-4);
    // The text must have exactly nine characters. This one would stop the instance if it were
    // accepted, so a speed still at 2 shows that it was refused before anything changed.
    Call("action_move", {"00001000", 4}, self);
    EXPECT_NEAR(self->m_speed, 2, 1e-4);
    ASSERT_EQ(state.reports.size(), 1u);
    EXPECT_EQ(state.reports[0].first, "Wrong argument to action_move().");
    EXPECT_FALSE(state.reports[0].second);

    // Relative: the speed adds to the current one.
    Relative(true);
    // 2 + 3 gives the speed 5, while the direction is replaced and not added: 33 becomes 90, not
    // 123.
    Call("action_move", {"000000010", 3}, self);
    EXPECT_NEAR(self->m_speed, 5, 1e-4);
    EXPECT_NEAR(self->m_direction, 90, 1e-4);
}

TEST_F(ActionTest, RelativeFlagAddsPositionsAndAmounts) {
    CInstance* self = Make(5, 7, 0);
    Call("action_move_to", {10, 0}, self);
    EXPECT_EQ(self->m_x, 10);
    EXPECT_EQ(self->m_y, 0);
    Relative(true);
    EXPECT_TRUE(Action_GetRelative());
    // The same arguments as before, now taken as an offset: 10 + 10 is 20 and 0 + 0 stays 0.
    Call("action_move_to", {10, 0}, self);
    EXPECT_EQ(self->m_x, 20);
    EXPECT_EQ(self->m_y, 0);

    // Alarms: an alarm at 3 becomes 8, one at -1 becomes 5.
    self->SetAlarm(0, 3);
    Call("action_set_alarm", {5, 0}, self);
    EXPECT_EQ(self->GetAlarm(0), 8);
    self->SetAlarm(1, -1);
    // A negative alarm counts as 0 before the steps are added. A plain sum would give 4 and fire
    // one step early.
    Call("action_set_alarm", {5, 1}, self);
    EXPECT_EQ(self->GetAlarm(1), 5);
    // Steps wrap as 32-bit integers.
    self->SetAlarm(2, 2147483647);
    // 2147483647 + 1 must come out as the smallest 32-bit value. Signed overflow is undefined in
    // C++, so the sum can't be made in plain int32_t arithmetic.
    Call("action_set_alarm", {1, 2}, self);
    EXPECT_EQ(self->GetAlarm(2), INT32_MIN);

    // Single-precision sums: 16777216 + 1 stays 16777216.
    self->SetHSpeed(16777216.0f);
    // At 2 to the power of 24 neighbouring floats are 2 apart, so a sum kept in double would show
    // 16777217 and fail.
    Call("action_set_hspeed", {1}, self);
    EXPECT_EQ(self->m_hspeed, 16777216.0f);
    // Friction starts at 0, so the two calls add up to 0.5 + 0.25 = 0.75.
    Call("action_set_friction", {0.5}, self);
    Call("action_set_friction", {0.25}, self);
    EXPECT_FLOAT_EQ(self->m_friction, 0.75f);

    // The flag keeps its value until the next action_set_relative.
    Call("action_set_score", {5});
    Call("action_set_score", {5});
    EXPECT_EQ(Run_Game.score, 10);
    Relative(false);
    // Alarm 0 was left at 8 further up; with the flag off it is set to 5 and not raised to 13.
    Call("action_set_alarm", {5, 0}, self);
    EXPECT_EQ(self->GetAlarm(0), 5);
    Call("action_set_score", {5});
    EXPECT_EQ(Run_Game.score, 5);
}

TEST_F(ActionTest, ScoreWrapsAndCompares) {
    Run_Game.score = 2147483647;
    Relative(true);
    Call("action_set_score", {1});
    EXPECT_EQ(Run_Game.score, INT32_MIN);
    Relative(false);
    Run_Game.score = 10;
    struct Case {
        double value;
        int op;
        double expected;
    };
    // The score of 10 is the left operand: 1 asks for less than the value, 2 for greater, and any
    // other number for equality. Operator 7 with the value 10 therefore gives 1.
    const Case cases[] = {{11, 1, 1}, {10, 1, 0}, {9, 2, 1}, {10, 2, 0}, {10, 0, 1}, {10, 7, 1}, {11, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(CallReal("action_if_score", {c.value, c.op}), c.expected) << c.value << " op " << c.op;
}

// Adds 1 to the instance's hits each time it runs. Tests attach it to different events, whatever
// its name says, and set hits to 0 first so that the addition has a number to start from.
const char* const kCounterProgram = R"(
.instance hits
.code on_no_lives
    push.v self.hits
    push.e 1
    add.i.v
    pop.v.v self.hits
    exit.i
)";

TEST_F(ActionTest, LosingTheLastLifePerformsTheEventOnce) {
    ASSERT_TRUE(Load(std::string(kCounterProgram) + gametest::CallEntry("set_life_0", "action_set_life", {0}) +
                     gametest::CallEntry("set_health_0", "action_set_health", {0})));
    // Event 6 goes to object 0 and event 9 to object 1, so the two counters tell which event ran:
    // 6 for lives, 9 for health.
    AddEvent(0, EVENT_OTHER, 6, "on_no_lives");
    AddEvent(1, EVENT_OTHER, 9, "on_no_lives");
    CInstance* a = Make(0, 0, 0);
    CInstance* b = Make(0, 0, 1);
    SetVar(a, "hits", 0);
    SetVar(b, "hits", 0);
    // The event belongs to the change from above 0 to 0 or less. Setting 1 to 0 raises hits to 1,
    // and setting 0 to 0 again leaves it there.
    Run_Game.lives = 1;
    Run("set_life_0", a);
    EXPECT_EQ(Run_Game.lives, 0);
    EXPECT_EQ(Var(a, "hits"), 1);
    Run("set_life_0", a);
    EXPECT_EQ(Var(a, "hits"), 1);

    // Health is not a whole number, and 0.5 still counts as alive. The event reaches b although a
    // runs the action, so it isn't limited to the calling instance.
    Run_Game.health = 0.5;
    Run("set_health_0", a);
    EXPECT_EQ(Var(b, "hits"), 1);
    Run("set_health_0", a);
    EXPECT_EQ(Var(b, "hits"), 1);
    EXPECT_EQ(Var(a, "hits"), 1);
}

TEST_F(ActionTest, KillObjectRunsTheDestroyEventOnce) {
    ASSERT_TRUE(Load(std::string(kCounterProgram) + gametest::CallEntry("kill", "action_kill_object", {})));
    AddEvent(0, EVENT_DESTROY, 0, "on_no_lives");
    CInstance* self = Make(0, 0, 0);
    SetVar(self, "hits", 0);
    Run("kill", self);
    // The second call meets an instance that is already marked and must not run the destroy event
    // again. The instance can still be read afterwards, since the action marks it and does not
    // free it at once.
    Run("kill", self);
    EXPECT_EQ(Var(self, "hits"), 1);
    EXPECT_TRUE(self->m_marked);
}

TEST_F(ActionTest, SpritesAndAlignment) {
    GiveSprite(0, 0, 16, 16);
    CInstance* self = Make(32, 16, 0);
    // Sprite 9 is missing, so the action reports it. The next call with sprite 0 applies its
    // second argument as the scale of both axes.
    Call("action_set_sprite", {9, 2}, self);
    ASSERT_EQ(state.reports.size(), 1u);
    EXPECT_EQ(state.reports[0].first, "Setting instance to non-existing sprite: 9");
    Call("action_set_sprite", {0, 2}, self);
    EXPECT_EQ(self->m_imageXScale, 2);
    EXPECT_EQ(self->m_imageYScale, 2);
    // The last argument, 3, mirrors both axes, so the scales 3 and 4 are stored as -3 and -4 while
    // the angle stays 30.
    Call("action_sprite_transform", {3, 4, 30, 3}, self);
    EXPECT_EQ(self->m_imageXScale, -3);
    EXPECT_EQ(self->m_imageYScale, -4);
    EXPECT_EQ(self->m_imageAngle, 30);

    struct Case {
        float x, y;
        double hsnap, vsnap, expected;
    };
    // A snap of 0 leaves its axis unchecked, so 33,17 passes with 0,0. An offset of 0.0005 is
    // within the tolerance, negative multiples count as aligned, and 17 fails against 8 as it does
    // against 16.
    const Case cases[] = {{32, 16, 16, 16, 1}, {33, 16, 16, 16, 0}, {33, 17, 0, 0, 1},         {33, 16, 0, 16, 1},
                          {32, 17, 16, 0, 1},  {32, 17, 16, 8, 0},  {32.0005f, 16, 16, 16, 1}, {-48, 0, 16, 16, 1}};
    for (const Case& c : cases) {
        self->SetPosition(c.x, c.y);
        EXPECT_EQ(CallReal("action_if_aligned", {c.hsnap, c.vsnap}, self), c.expected) << c.x << "," << c.y;
    }
}

TEST_F(ActionTest, MoveRandomKeepsTheBoxInTheRoomOnTheGrid) {
    state.room->m_width = 64;
    state.room->m_height = 48;
    GiveSprite(0, 0, 16, 16);
    CInstance* self = Make(5, 5, 0);
    // Positions are random, so the limits are checked over 40 draws. A box of 16 by 16 in a room
    // of 64 by 48 leaves x in 0..48 and y in 0..32, both ends included.
    for (int i = 0; i < 40; ++i) {
        Call("action_move_random", {16, 8}, self);
        EXPECT_GE(self->m_x, 0);
        EXPECT_LE(self->m_x, 48);
        EXPECT_EQ(std::fmod(self->m_x, 16.0f), 0);
        EXPECT_GE(self->m_y, 0);
        EXPECT_LE(self->m_y, 32);
        EXPECT_EQ(std::fmod(self->m_y, 8.0f), 0);
    }
    // A solid instance over the whole room: every attempt fails, nothing moves.
    SetSolid(1);
    GiveSprite(1, 1, 64, 48);
    Make(0, 0, 1);
    self->SetPosition(3, 7);
    // With snaps of 0 there is no grid to keep to, but every place in the room still touches the
    // solid instance. The action has to give up after a limited number of tries and leave 3,7 as
    // it was.
    Call("action_move_random", {0, 0}, self);
    EXPECT_EQ(self->m_x, 3);
    EXPECT_EQ(self->m_y, 7);
}

TEST_F(ActionTest, CreatingReportsAMissingObjectAndRunsTheCreateEvent) {
    CInstance* self = Make(100, 50, 0);
    Call("action_create_object", {-1, 0, 0}, self);
    ASSERT_EQ(state.reports.size(), 1u);
    EXPECT_EQ(state.reports[0].first, "Creating instance for non-existing object: -1");
    EXPECT_FALSE(state.reports[0].second);

    Relative(true);
    Call("action_create_object_motion", {1, 5, 6, 3, 90}, self);
    CInstance* made = nullptr;
    // The new instance is looked up in the room's active list by its object index; self has object
    // 0, so it can't be mistaken for the new one.
    for (CInstance* i = state.room->m_active.m_pFirst; i != nullptr; i = i->m_pNext)
        if (i->m_objectIndex == 1) made = i;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->m_x, 105);
    EXPECT_EQ(made->m_y, 56);
    EXPECT_FLOAT_EQ(made->m_speed, 3);
    EXPECT_FLOAT_EQ(made->m_direction, 90);
    // The y axis points down, so a direction of 90 degrees, straight up, gives a negative vertical
    // speed.
    EXPECT_NEAR(made->m_vspeed, -3, 1e-5);
    EXPECT_TRUE(made->m_created);
}

TEST_F(ActionTest, CompareValuesFollowsKindsAndBytes) {
    // A number and a text are not converted to each other, not even 1 and "1"; the action reports
    // the mismatch and answers 0.
    EXPECT_EQ(CallReal("action_if_variable", {1, "1", 0}), 0);
    ASSERT_EQ(state.reports.size(), 1u);
    EXPECT_EQ(state.reports[0].first, "Cannot compare arguments.");
    EXPECT_FALSE(state.reports[0].second);
    state.reports.clear();

    struct Case {
        Arg a;
        Arg b;
        int comparison;
        double expected;
    };
    // Comparisons are 0 equal, 1 less, 2 greater, 3 less or equal, 4 greater or equal. Texts
    // compare as unsigned bytes: 0xC3 is 195 and beats 'z' at 122, while a signed char would read
    // it as -61. In "b" against "abc" the first byte decides, not the length.
    const Case cases[] = {
        {"abc", "abd", 1, 1}, {"abc", "abd", 2, 0}, {"abc", "abc", 0, 1},    {"abc", "abc", 3, 1},
        {"abc", "abc", 4, 1}, {"b", "abc", 2, 1},   {"\xc3\xa9", "z", 2, 1}, {"", "a", 1, 1},
        {2, 3, 1, 1},         {3, 3, 0, 1},         {3.5, 3, 4, 1},          {3.5, 3, 3, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CallReal("action_if_variable", {c.a, c.b, c.comparison}), c.expected)
            << c.a.text << c.a.real << " vs " << c.b.text << c.b.real << " op " << c.comparison;
    }
    EXPECT_TRUE(state.reports.empty());
}

TEST_F(ActionTest, CompareValuesOfOtherKinds) {
    RValue a;
    RValue b;
    // Converted to double, both numbers would round to 2 to the power of 53 and look equal, so
    // 64-bit integers have to be compared as integers.
    RValue_InitInt64(&a, (int64_t{1} << 53) + 1);
    RValue_InitInt64(&b, int64_t{1} << 53);
    EXPECT_TRUE(Action_CompareValues(&a, &b, 2));
    EXPECT_FALSE(Action_CompareValues(&a, &b, 0));
    RValue_InitInt32(&a, -4);
    RValue_InitInt32(&b, 3);
    EXPECT_TRUE(Action_CompareValues(&a, &b, 1));
    // The same handle is equal to itself, whatever its bits read as a double.
    RValue_InitPointer(&a, reinterpret_cast<void*>(uintptr_t{0xFFF8000000000001u}));
    // Read as a double these bits are a NaN, which is not equal even to itself, so handles have to
    // be compared by their bits.
    RValue_InitPointer(&b, reinterpret_cast<void*>(uintptr_t{0xFFF8000000000001u}));
    EXPECT_TRUE(Action_CompareValues(&a, &b, 0));
    RValue_InitReal(&b, 1);
    // A handle against a number is a mismatch and the only comparison here that is reported, which
    // is why one report is expected in all.
    EXPECT_FALSE(Action_CompareValues(&a, &b, 0));
    ASSERT_EQ(state.reports.size(), 1u);
    EXPECT_EQ(state.reports[0].first, "Cannot compare arguments.");
}

TEST_F(ActionTest, ReplaceActionsCheckTheResourceThenTheFile) {
    std::vector<std::string> replaced;
    // The lambda below captures nothing and can't reach a local variable, so the vector is passed
    // to it through this static pointer. It is cleared at the end because the vector dies with the
    // test.
    static std::vector<std::string>* s_replaced = nullptr;
    s_replaced = &replaced;
    ActionOperations ops = Action_Operations();
    ops.spriteReplace = [](int32_t sprite, const char* path, int32_t frames) {
        s_replaced->push_back(std::to_string(sprite) + " " + path + " " + std::to_string(frames));
        return true;
    };
    Action_SetOperations(ops);
    // Sprite 9 is missing, so the resource is reported and the file is never mentioned. Sprite 3
    // exists, so the next call gets as far as the file check. Neither call reaches spriteReplace.
    Call("action_replace_sprite", {9, "whatever.png", 1});
    Call("action_replace_sprite", {3, "no_such_file_for_actions.png", 1});
    ASSERT_EQ(state.reports.size(), 2u);
    EXPECT_EQ(state.reports[0].first, "Trying to replace non-existing resource.");
    EXPECT_EQ(state.reports[1].first, "File does not exist.");
    EXPECT_TRUE(replaced.empty());

    // Operations not installed: the action does nothing, and reports nothing.
    state.reports.clear();
    Call("action_replace_background", {0, "whatever.png"});
    Call("action_replace_sound", {0, "whatever.wav"});
    Call("action_draw_background", {0, 0, 0, 0});
    Call("action_sound", {0, 0});
    EXPECT_TRUE(state.reports.empty());
    s_replaced = nullptr;
}

TEST_F(ActionTest, DiceOfOneSideOrLessAlwaysSucceed) {
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(CallReal("action_if_dice", {1}), 1);
        EXPECT_EQ(CallReal("action_if_dice", {0.5}), 1);
    }
    // Two sides: 1001 of the 2000 draws succeed, so both answers appear.
    int ones = 0;
    // With a chance of about one half, 200 equal answers in a row are practically impossible, so
    // the two checks below don't fail by luck.
    for (int i = 0; i < 200; ++i)
        ones += CallReal("action_if_dice", {2}) == 1 ? 1 : 0;
    EXPECT_GT(ones, 0);
    EXPECT_LT(ones, 200);
}

TEST_F(ActionTest, RoomActionsUseTheRoomOrder) {
    // The second argument is the play order: room 1 comes first, then 0, then 2. From room 1 there
    // is no previous room and the next one is room 0, which shows that the order is used and not
    // the index.
    MakeRooms(3, {1, 0, 2});
    state.roomIndex = 1;
    EXPECT_EQ(CallReal("action_if_previous_room"), 0);
    EXPECT_EQ(CallReal("action_if_next_room"), 1);
    Call("action_previous_room");
    // The refused move leaves -400 as the request, and so does a room number that doesn't exist.
    // Ending the game leaves -100 and restarting it leaves -200.
    EXPECT_EQ(state.request, -400);
    ASSERT_EQ(state.reports.size(), 1u);
    EXPECT_EQ(state.reports[0].first, "Moving to previous room before the first room.");
    EXPECT_TRUE(state.reports[0].second);

    // Set back to -1 before each action, so that the value checked afterwards comes from that call
    // alone.
    state.request = -1;
    Call("action_next_room");
    EXPECT_EQ(state.request, 0);
    state.request = -1;
    Call("action_another_room", {9});
    EXPECT_EQ(state.request, -400);
    EXPECT_EQ(state.reports.back().first, "Unexisting room number: 9");
    state.request = -1;
    Call("action_end_game");
    EXPECT_EQ(state.request, -100);
    state.request = -1;
    Call("action_restart_game");
    EXPECT_EQ(state.request, -200);
}

// s_fifth is script 0 and s_fails is script 1, the indices used in the calls below, so the order
// of the two matters. s_fails drops the result of test_fail with popz and still returns 9.
const char* const kScriptProgram = R"(
.script s_fifth
    call.i test_seen, 0
    ret.v
.script s_fails
    call.i test_fail, 0
    popz.v
    push.e 9
    conv.i.v
    ret.v
)";

TEST_F(ActionTest, ExecuteScriptPassesFiveArgumentsAndReportsItsError) {
    ASSERT_TRUE(Load(std::string(kScriptProgram) +
                     gametest::CallEntry("run_fifth", "action_execute_script", {0, 1, 2, 3, 4, "five"}) +
                     gametest::CallEntry("run_fails", "action_execute_script", {1, 0, 0, 0, 0, 0}) +
                     gametest::CallEntry("run_missing", "action_execute_script", {7, "a", "b", "c", "d", "e"})));
    CInstance* self = Make(0, 0, 0);
    RValue result = Run("run_fifth", self);
    EXPECT_EQ(g_seenCount, 5);
    ASSERT_EQ(result.Kind(), VALUE_STRING);
    EXPECT_STREQ(result.pRefString->m_pString, "five");
    RValue_Release(&result);
    EXPECT_TRUE(state.reports.empty());

    // The error text is reported after the script has finished, and its return value of 9 still
    // comes back to the caller.
    result = Run("run_fails", self);
    EXPECT_EQ(result.Kind(), VALUE_REAL);
    EXPECT_EQ(result.val, 9);
    ASSERT_EQ(state.reports.size(), 1u);
    EXPECT_EQ(state.reports[0].first, "script went wrong");
    EXPECT_FALSE(state.reports[0].second);

    // A missing script runs nothing; its copied texts are released all the same.
    result = Run("run_missing", self);
    RValue_Release(&result);
    // The count stays at 1 although g_lastError still holds the text from the run before.
    EXPECT_EQ(state.reports.size(), 1u);
}

TEST_F(ActionTest, ParticleSlotsAreMadeOnFirstUse) {
    EXPECT_EQ(Action_ParticleSystem(), -1);
    // Asking for an emitter creates the particle system first and only then finds slot 3 empty, so
    // the call list has one entry even though the burst is refused.
    Call("action_partemit_burst", {3, 0, 10});
    ASSERT_EQ(state.reports.size(), 1u);
    EXPECT_EQ(state.reports[0].first, "The particle emitter must first be created.");
    EXPECT_FALSE(state.reports[0].second);
    EXPECT_EQ(calls, std::vector<std::string>{"part_system_create"});
    calls.clear();

    Call("action_parttype_life", {2, 10, 20});
    EXPECT_EQ(calls, (std::vector<std::string>{"part_type_create 0", "part_type_life 0 10 20"}));
    EXPECT_EQ(Action_ParticleTypeSlot(2), 0);
    calls.clear();

    // The second argument is the shape and moves behind the four region values in the operation.
    // The emitter id is 41, because the type made above took 0 from the shared counter.
    Call("action_partemit_create", {3, 1, 0, 10, 20, 30});
    Call("action_partemit_burst", {3, 2, 5});
    // Type slot 4 was never used, and streaming does not create the type the way
    // action_parttype_life does; the id goes out as -1.
    Call("action_partemit_stream", {3, 4, 6});
    EXPECT_EQ(calls, (std::vector<std::string>{"part_emitter_create 7 41", "part_emitter_region 7 41 0 10 20 30 1 0",
                                               "part_emitter_burst 7 41 0 5", "part_emitter_stream 7 41 -1 6"}));
    calls.clear();

    // The last argument slows the particles down, so 0.5 is passed on as a speed change of -0.5
    // per step. One action makes two calls, one for speed and one for direction.
    Call("action_parttype_speed", {2, 1, 2, 30, 60, 0.5});
    Call("action_parttype_color", {2, 0, 0xFF, 0xFF00, 1, 0});
    // Slot 2 resolves to type 0 with a count of 1 for the step, and slot 9 is unused and gives -1
    // with a count of 4 for the death. The operation takes the count before the type.
    Call("action_parttype_secondary", {2, 2, 1, 9, 4});
    EXPECT_EQ(calls, (std::vector<std::string>{"part_type_speed 0 1 2 -0.5 0", "part_type_direction 0 30 60 0 0",
                                               "part_type_colour_mix 0 0000FF 00FF00", "part_type_alpha2 0 1 0",
                                               "part_type_step 0 1 0", "part_type_death 0 4 -1"}));
    calls.clear();

    // Slots outside 0..15 do nothing; destroying the system keeps the slots.
    Call("action_parttype_life", {16, 1, 2});
    Call("action_partemit_burst", {-1, 0, 1});
    EXPECT_TRUE(calls.empty());
    Call("action_partsyst_destroy");
    EXPECT_EQ(Action_ParticleSystem(), -1);
    EXPECT_EQ(Action_ParticleTypeSlot(2), 0);
    EXPECT_EQ(Action_EmitterSlot(3), 41);
    calls.clear();
    // Creating the system again empties both slot tables, which destroying it did not. The ids 0
    // and 41 can't be reached through their slots any more.
    Call("action_partsyst_create", {-5});
    EXPECT_EQ(calls, (std::vector<std::string>{"part_system_create", "part_system_clear 7", "part_system_depth 7 -5"}));
    EXPECT_EQ(Action_ParticleTypeSlot(2), -1);
    EXPECT_EQ(Action_EmitterSlot(3), -1);
}

TEST_F(ActionTest, HealthBarColoursByIndex) {
    Run_Game.health = 75;
    // Background index 0 means that no background is drawn, so the colour 000000 comes with a
    // showBack of 0. Health is passed on as the plain amount, 75.
    Call("action_draw_health", {10, 20, 110, 30, 0, 0});
    EXPECT_EQ(calls, std::vector<std::string>{"draw_healthbar 10 20 110 30 75 000000 0000FF 00FFFF 00FF00 0 0 1"});

    struct Case {
        int index;
        uint32_t minimum, middle, maximum;
    };
    const Case bars[] = {{1, 0x000000, 0x808080, 0xFFFFFF},
                         {2, 0, 0, 0},
                         {3, 0x808080, 0x808080, 0x808080},
                         {5, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF},
                         {12, 0x0000FF, 0x0000FF, 0x0000FF},
                         {17, 0xFFFF00, 0xFFFF00, 0xFFFF00},
                         {18, 0, 0, 0},
                         {-1, 0, 0, 0}};
    for (const Case& c : bars) {
        // No case expects 1, so an output that the function leaves unwritten fails the check.
        uint32_t mn = 1, md = 1, mx = 1;
        Action_HealthBarColours(c.index, &mn, &md, &mx);
        EXPECT_EQ(mn, c.minimum) << c.index;
        EXPECT_EQ(md, c.middle) << c.index;
        EXPECT_EQ(mx, c.maximum) << c.index;
    }
    // The background list has the same colours one place earlier than the bar list: 0000FF is 11
    // here and 12 above, FFFF00 is 16 here and 17 above. Index 17 is past the end and gives 0.
    const uint32_t backs[][2] = {{0, 0},        {1, 0},         {2, 0x808080},  {4, 0xFFFFFF},
                                 {5, 0x000080}, {11, 0x0000FF}, {16, 0xFFFF00}, {17, 0}};
    for (auto& b : backs)
        EXPECT_EQ(Action_HealthBackColour(static_cast<int32_t>(b[0])), b[1]) << b[0];

    calls.clear();
    CInstance* self = Make(100, 200, 0);
    Relative(true);
    // The instance at 100,200 is added to both corners. A background index other than 0 turns
    // showBack on, and bar index 1 gives the ramp from black through grey to white.
    Call("action_draw_health", {1, 2, 3, 4, 11, 1}, self);
    EXPECT_EQ(calls, std::vector<std::string>{"draw_healthbar 101 202 103 204 75 0000FF 000000 808080 FFFFFF 0 1 1"});
}

TEST_F(ActionTest, HighscoreTableIsCentredInTheRoom) {
    state.room->m_width = 640;
    state.room->m_height = 480;
    Call("action_highscore_show", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    state.room->m_width = 301;
    state.room->m_height = 99;
    // The table is 200 by 200 and each side of the room is halved as an integer before 100 is
    // taken off: 99 / 2 is 49, and 49 - 100 is -51. Working out (99 - 200) / 2 would give -50.
    Call("action_highscore_show", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    Call("action_highscore_clear");
    EXPECT_EQ(calls, (std::vector<std::string>{"draw_highscore 220 140 420 340", "draw_highscore 50 -51 250 149",
                                               "score_clear"}));
}

TEST_F(ActionTest, EffectAddsSelfOnlyWhenRelative) {
    CInstance* self = Make(30, 40, 0);
    // The first call has an instance too, yet 5,6 stays as it is; with the flag on it becomes
    // 35,46. The last argument chooses between drawing above and below.
    Call("action_effect", {2, 5, 6, 1, 0xFF, 0}, self);
    Relative(true);
    Call("action_effect", {2, 5, 6, 1, 0xFF, 1}, self);
    EXPECT_EQ(calls,
              (std::vector<std::string>{"effect_create_above 2 5 6 1 0000FF", "effect_create_below 2 35 46 1 0000FF"}));
}

TEST_F(ActionTest, MessagesTurnHashesIntoLineBreaksAndClearInput) {
    IO_SetKeyboardString("typed");
    Call("action_message", {"one#two"});
    EXPECT_EQ(calls, std::vector<std::string>{"message [one\rtwo]"});
    // Keys typed before the dialog must not turn up as input after it, so the action empties the
    // keyboard string.
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    calls.clear();
    IO_SetKeyboardString("typed");
    EXPECT_EQ(CallReal("action_if_question", {"sure?#really"}), 1);
    EXPECT_EQ(calls, std::vector<std::string>{"question [] [sure?\rreally]"});
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    calls.clear();

    // Drawn texts: the score's caption converts '#', a variable's text does not.
    Run_Game.score = 42;
    // The caption is converted before the score is put behind it. The two -1 values in the
    // recorded line stand for the line separation and the width.
    Call("action_draw_score", {1, 2, "Score#: "});
    Call("action_draw_variable", {"a#b", 3, 4});
    Run_Game.lives = 2;
    // One image is drawn per life, each 20 further right, so two lives give x at 10 and 30.
    Call("action_draw_life_images", {10, 5, 3});
    Call("action_draw_sprite", {9, 0, 0, 0});
    EXPECT_EQ(calls, (std::vector<std::string>{"text 1 2 [Score\r: 42] -1 -1", "text 3 4 [a#b] -1 -1",
                                               "sprite 3 0 10 5 1 1 0 FFFFFF 1", "sprite 3 0 30 5 1 1 0 FFFFFF 1"}));
    ASSERT_EQ(state.reports.size(), 1u);
    EXPECT_EQ(state.reports[0].first, "Trying to draw a non-existing sprite.");
}

TEST_F(ActionTest, SleepAsksForRoundedMicrosecondsUpToThreeSeconds) {
    // Milliseconds become microseconds and are rounded: 2.0006 gives 2000.6 and then 2001, and
    // 0.0004 gives 0.4 and then 0. 5000 is cut to 3000000, and a negative time becomes 0.
    const double cases[][2] = {{1.5, 1500}, {0.0004, 0}, {2.0006, 2001}, {5000, 3000000}, {-3, 0}};
    for (auto& c : cases) {
        g_slept = -1;
        Call("action_sleep", {c[0], 0});
        EXPECT_EQ(g_slept, static_cast<int64_t>(c[1])) << c[0];
    }
    EXPECT_TRUE(calls.empty());
    // A second argument other than 0 draws the room first. The frame has to be ended for the
    // picture to show during the sleep, and a new one started for the drawing that follows.
    Call("action_sleep", {1, 1});
    EXPECT_EQ(calls, (std::vector<std::string>{"draw_room", "end_frame", "start_frame"}));
}

TEST_F(ActionTest, WebpageRefusesOptionsAndReportsFailures) {
    Call("action_webpage", {"-e evil"});
    Call("action_webpage", {""});
    g_shellResult = false;
    Call("action_webpage", {"http://example.invalid/"});
    // Only the last address reaches the shell. A text starting with a dash and an empty text are
    // refused before that, yet all three calls end in the same report.
    EXPECT_EQ(calls, std::vector<std::string>{"shell [http://example.invalid/] []"});
    ASSERT_EQ(state.reports.size(), 3u);
    for (auto& report : state.reports)
        EXPECT_EQ(report.first, "Failed to open the webpage.");
}

TEST_F(ActionTest, GradientsColourTheirCorners) {
    // The corners run round the rectangle from the top left. The horizontal gradient puts the
    // first colour in corners 1 and 4, the left side; the vertical one puts it in corners 1 and 2,
    // the top.
    Call("action_draw_gradient_hor", {0, 0, 10, 10, 0xFF, 0xFF0000});
    Call("action_draw_gradient_vert", {0, 0, 10, 10, 0xFF, 0xFF0000});
    CInstance* self = Make(1, 2, 0);
    Relative(true);
    // With the flag on, the instance's 1,2 is added to both ends of the line, giving 1,2 and
    // 11,12.
    Call("action_draw_line", {0, 0, 10, 10}, self);
    EXPECT_EQ(calls,
              (std::vector<std::string>{"rectangle_colour 0 0 10 10 0000FF FF0000 FF0000 0000FF 0",
                                        "rectangle_colour 0 0 10 10 0000FF 0000FF FF0000 FF0000 0", "line 1 2 11 12"}));
}

TEST_F(ActionTest, TimelineAndCaptionSettings) {
    CInstance* self = Make(0, 0, 0);
    // The third argument is 0 and starts the timeline at once; the fourth turns looping on.
    Call("action_timeline_set", {4, 12, 0, 1}, self);
    EXPECT_EQ(self->m_timelineIndex, 4);
    EXPECT_EQ(self->m_timelinePosition, 12);
    EXPECT_TRUE(self->m_timelineRunning);
    EXPECT_TRUE(self->m_timelineLoop);
    Relative(true);
    // With the flag on, 3 is added to the position 12 set above. Stopping then puts the position
    // back to 0 as well as ending the run.
    Call("action_set_timeline_position", {3}, self);
    EXPECT_EQ(self->m_timelinePosition, 15);
    Call("action_timeline_stop", {}, self);
    EXPECT_EQ(self->m_timelinePosition, 0);
    EXPECT_FALSE(self->m_timelineRunning);

    // The arguments are pairs of a show flag and a text for score, lives and health. The text for
    // lives is stored even though its flag is 0. The stored texts are freed in TearDown.
    Call("action_set_caption", {1, "S:", 0, "L:", 1, "H:"});
    EXPECT_TRUE(Run_Game.showScore);
    EXPECT_TRUE(Run_Game.captionSet);
    EXPECT_TRUE(Runner_GetScoreDisplay());
    EXPECT_FALSE(Run_Game.showLives);
    EXPECT_STREQ(Run_Game.captionScore, "S:");
    EXPECT_STREQ(Run_Game.captionLives, "L:");
    EXPECT_STREQ(Run_Game.captionHealth, "H:");
}

}  // namespace
