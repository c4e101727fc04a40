// The embedded tracker game: its descriptor and data image checked against
// the layouts the game is written for, and the game run through the runner's
// own entry (Runner_Main, headless) with mouse input posted as the window
// would post it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/load_save.h"
#include "core/timing.h"
#include "direct_calls.h"
#include "game_code.h"
#include "game_names.h"
#include "game_routines.h"
#include "image_builder.h"
#include "platform/posix/files.h"
#include "routine_support.h"
#include "runner/async_request.h"
#include "runner/entry.h"
#include "runner/error_report.h"
#include "runner/frame.h"
#include "runner/game_data.h"
#include "runner/instance.h"
#include "runner/layer.h"
#include "runner/object.h"
#include "runner/options.h"
#include "runner/room.h"
#include "runner/sprite_queries.h"
#include "runner/startup.h"
#include "runner/window_input.h"
#include "script/builtin_registry.h"
#include "script/code.h"
#include "script/object_base.h"
#include "script/rvalue.h"
#include "script/variable.h"

namespace {

// ---- What the game is written for ----

const char* const kVariableNames[] = {"curr_map",
                                      "quest",
                                      "mixed",
                                      "id",
                                      "inst_ctrl_tracker",
                                      "dr_id",
                                      "dr_reset",
                                      "dr_load",
                                      "inst_grid_ow",
                                      "i",
                                      "dat_ow",
                                      "inst_tri",
                                      "inst_num",
                                      "dat_tri",
                                      "inst_heart",
                                      "dat_heart",
                                      "inst_item_gen",
                                      "dat_item_gen",
                                      "item_type",
                                      "wheel_done",
                                      "async_load",
                                      "fs",
                                      "alarm",
                                      "x",
                                      "y",
                                      "inst_deglitch",
                                      "loc_x",
                                      "loc_y",
                                      "loc_screen",
                                      "mouse_x",
                                      "mouse_y",
                                      "alpha",
                                      "image_single",
                                      "image_xscale",
                                      "image_yscale"};
// Names from kVariableNames that the runner itself provides. The start test uses this list to tell
// the two numbering schemes apart: these ten take the registry's numbers, and the other 25 are
// numbered as user variables.
const char* const kBuiltinVariables[] = {"id",      "async_load",   "alarm",        "x",           "y", "mouse_x",
                                         "mouse_y", "image_single", "image_xscale", "image_yscale"};
// The order is part of the check, because the descriptor test compares entry by entry with the
// descriptor's function table. A name added to the game's table needs the same position here and a
// new total of 15 there.
const char* const kFunctionNames[] = {"event_user",
                                      "ds_map_find_value",
                                      "file_text_open_read",
                                      "file_text_read_real",
                                      "file_text_readln",
                                      "file_text_close",
                                      "file_text_open_write",
                                      "file_text_write_real",
                                      "file_text_writeln",
                                      "draw_text",
                                      "show_question_async",
                                      "draw_sprite",
                                      "string",
                                      "instance_position",
                                      "sprite_get_number"};

// One expected event binding. A row's position in kEvents is also its index in the descriptor's
// event table, while object, type and number are the key for Event_Find, so rows cannot be
// reordered freely.
struct EventRow {
    const char* name;
    int object;
    int type;
    int number;
};
// Event types: 0 create, 2 alarm, 3 step, 6 mouse, 7 other, 8 draw, 9 key press.
const EventRow kEvents[32] = {
    {"tsl_Object_o_ctrl_tracker_Create_0", 0, 0, 0},
    {"tsl_Object_o_ctrl_tracker_Alarm_0", 0, 2, 0},
    {"tsl_Object_o_ctrl_tracker_Step_1", 0, 3, 1},
    {"tsl_Object_o_ctrl_tracker_Other_63", 0, 7, 63},
    {"tsl_Object_o_ctrl_tracker_Other_11", 0, 7, 11},
    {"tsl_Object_o_ctrl_tracker_Other_10", 0, 7, 10},
    {"tsl_Object_o_ctrl_tracker_Other_3", 0, 7, 3},
    {"tsl_Object_o_ctrl_tracker_Draw_0", 0, 8, 0},
    {"tsl_Object_o_ctrl_tracker_KeyPress_113", 0, 9, 113},
    {"tsl_Object_o_ctrl_tracker_KeyPress_112", 0, 9, 112},
    {"tsl_Object_o_btn_tri_Create_0", 1, 0, 0},
    {"tsl_Object_o_btn_tri_Mouse_4", 1, 6, 4},
    {"tsl_Object_o_btn_tri_Draw_0", 1, 8, 0},
    {"tsl_Object_o_btn_heart_Create_0", 2, 0, 0},
    {"tsl_Object_o_btn_heart_Mouse_6", 2, 6, 6},
    {"tsl_Object_o_btn_heart_Mouse_5", 2, 6, 5},
    {"tsl_Object_o_btn_heart_Mouse_4", 2, 6, 4},
    {"tsl_Object_o_btn_heart_Draw_0", 2, 8, 0},
    {"tsl_Object_o_grid_ow_Create_0", 3, 0, 0},
    {"tsl_Object_o_grid_ow_Step_1", 3, 3, 1},
    {"tsl_Object_o_grid_ow_Mouse_61", 3, 6, 61},
    {"tsl_Object_o_grid_ow_Mouse_60", 3, 6, 60},
    {"tsl_Object_o_grid_ow_Mouse_5", 3, 6, 5},
    {"tsl_Object_o_grid_ow_Mouse_4", 3, 6, 4},
    {"tsl_Object_o_grid_ow_Draw_0", 3, 8, 0},
    {"tsl_Object_o_btn_item_generic_Create_0", 4, 0, 0},
    {"tsl_Object_o_btn_item_generic_Mouse_4", 4, 6, 4},
    {"tsl_Object_o_btn_item_generic_Draw_0", 4, 8, 0},
    {"tsl_Object_o_btn_quest_Create_0", 5, 0, 0},
    {"tsl_Object_o_btn_quest_Mouse_4", 5, 6, 4},
    {"tsl_Object_o_btn_mix_Create_0", 6, 0, 0},
    {"tsl_Object_o_btn_mix_Mouse_4", 6, 6, 4},
};

// One instance expected on the board. Its position in the list matters as much as its fields,
// since entry k is compared with the instance whose id is 100000 + k.
struct Piece {
    int object;
    int x;
    int y;
    // The expected inst_num, or -1 when the start test should leave that slot unchecked.
    int num;
    // The expected item_type, or -1 for objects other than the item boxes.
    int itemType;
};
// Indexed by an item's inst_num. The second ten repeat the first, so items 7 and 17 are both type
// 0.
const int kItemTypes[20] = {3, 9, 6, 5, 8, 4, 2, 0, 1, 7, 3, 9, 6, 5, 8, 4, 2, 0, 1, 7};

// The board in creation order: controller, quest, mix, grid, then the
// pieces, hearts and items of the controller's loops.
std::vector<Piece> ExpectedBoard() {
    // These four take indices 0 to 3, which is why the grid is expected at id 100003 and the quest
    // button is found at Instances()[1].
    std::vector<Piece> board = {{0, 0, 0, -1, -1}, {5, 0, 338, -1, -1}, {6, 62, 338, -1, -1}, {3, 0, 376, -1, -1}};
    // The left and right halves alternate within one pass, so the pushes cannot be split into
    // separate loops without shifting the ids. For i = 1 the pass adds piece 1 at x 32, heart 1 at
    // x 35, piece 9 at x 544 and heart 9 at x 547.
    for (int i = 0; i < 8; ++i) {
        board.push_back({1, 32 * i, 0, i, -1});
        board.push_back({2, 3 + 32 * i, 34, i, -1});
        board.push_back({1, 512 + 32 * i, 0, i + 8, -1});
        board.push_back({2, 515 + 32 * i, 34, i + 8, -1});
    }
    // The second row of hearts continues the numbering at 16 on the left and 20 on the right. For
    // i = 0 the right one is heart 20 at (579, 62).
    for (int i = 0; i < 4; ++i) {
        board.push_back({2, 67 + 32 * i, 62, i + 16, -1});
        board.push_back({2, 579 + 32 * i, 62, i + 20, -1});
    }
    // The outer item columns hold items 0 to 6 and 10 to 16, 48 pixels apart.
    for (int i = 0; i < 7; ++i) {
        board.push_back({4, 264, 8 + 48 * i, i, kItemTypes[i]});
        board.push_back({4, 464, 8 + 48 * i, i + 10, kItemTypes[i + 10]});
    }
    // The inner columns hold items 7 to 9 and 17 to 19. For i = 1 the left one is item 8 at (312,
    // 56), type 1. The total is 4 + 32 + 8 + 14 + 6 = 64 entries.
    for (int i = 0; i < 3; ++i) {
        board.push_back({4, 312, 8 + 48 * i, i + 7, kItemTypes[i + 7]});
        board.push_back({4, 416, 8 + 48 * i, i + 17, kItemTypes[i + 17]});
    }
    return board;
}

// Reads a little-endian word byte by byte, so neither the alignment of p nor the byte order of the
// host matters. The casts come before the shifts because a byte would otherwise be promoted to
// signed int, and a high byte of 0x80 or more shifted by 24 would not fit. The caller must have
// four readable bytes at p.
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The chunks of a data image: tag, offset of the data, length.
struct Chunk {
    std::string tag;
    // Offset from the start of the image, already past the eight bytes of tag and length.
    size_t offset;
    // Length of the data alone, without the tag and the length word.
    uint32_t length;
};
std::vector<Chunk> Chunks(const uint8_t* image, size_t size) {
    std::vector<Chunk> chunks;
    // Starts behind the eight bytes of the FORM header and goes on while a whole chunk header
    // still fits.
    for (size_t at = 8; at + 8 <= size;) {
        uint32_t length = U32(image + at + 4);
        chunks.push_back({std::string(reinterpret_cast<const char*>(image + at), 4), at + 8, length});
        // The stored length leaves out the chunk's own header, so the step adds it. A chunk at 8
        // with 4 bytes of data is followed by one at 20.
        at += 8 + length;
    }
    return chunks;
}

// A file that cannot be opened gives an empty string, the same as an empty file, so callers that
// must tell the two apart need access() as well. Binary mode keeps the carriage returns that the
// backup comparisons depend on.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// ---- The descriptor and the image ----

TEST(GameDescriptor, FillsItsEightWordsWithTheImageAndTheTables) {
    GameCodeDescriptor descriptor{};
    EXPECT_EQ(GameCode_FillDescriptor(&descriptor), &descriptor);
    ASSERT_NE(descriptor.image, nullptr);
    EXPECT_EQ(std::memcmp(descriptor.image, "FORM", 4), 0);
    // The length word of FORM does not count its own tag and length, hence the 8 added before
    // comparing with the whole image.
    EXPECT_EQ(U32(descriptor.image + 4) + 8, descriptor.imageLength);
    // The image is the one the build made from game.json.
    std::string built = ReadText(GAME_IMAGE_FILE);
    // This has to stop the test on a mismatch, because the memcmp below reads built.size() bytes
    // from both sides.
    ASSERT_EQ(built.size(), descriptor.imageLength);
    EXPECT_EQ(std::memcmp(built.data(), descriptor.image, built.size()), 0);
    EXPECT_EQ(descriptor.globalCount, 12);
    // The same number comes back as m_slotCount of the instances in the start test.
    EXPECT_EQ(descriptor.instanceCount, 13);
    EXPECT_EQ(descriptor.eventCount, 32);

    // The descriptor's name tables end with a null pointer and carry no count, so the loop counts
    // as it compares.
    size_t count = 0;
    for (GameCodeVariableRef** ref = descriptor.variables; *ref != nullptr; ++ref, ++count) {
        // Stops before kVariableNames is read past its end if the game's table has grown. A table
        // that has become shorter is caught by the count after the loop.
        ASSERT_LT(count, std::size(kVariableNames));
        EXPECT_STREQ((*ref)->name, kVariableNames[count]);
    }
    EXPECT_EQ(count, 35u);
    count = 0;
    for (GameCodeFunctionRef** ref = descriptor.functions; *ref != nullptr; ++ref, ++count) {
        ASSERT_LT(count, std::size(kFunctionNames));
        EXPECT_STREQ((*ref)->name, kFunctionNames[count]);
    }
    EXPECT_EQ(count, 15u);
    for (int i = 0; i < 32; ++i) {
        EXPECT_STREQ(descriptor.events[i].name, kEvents[i].name) << i;
        // An entry is expected to carry its code in routine and to leave scriptRoutine null.
        EXPECT_NE(descriptor.events[i].routine, nullptr) << i;
        EXPECT_EQ(descriptor.events[i].scriptRoutine, nullptr) << i;
    }
}

TEST(GameImage, HoldsTheResourcesTheRoutinesUse) {
    GameCodeDescriptor descriptor{};
    GameCode_FillDescriptor(&descriptor);
    const uint8_t* image = descriptor.image;
    std::vector<Chunk> chunks = Chunks(image, descriptor.imageLength);
    // Returns null for an absent tag. The result points into chunks, so it holds only as long as
    // that vector is neither changed nor destroyed.
    auto find = [&](const char* tag) -> const Chunk* {
        for (const Chunk& chunk : chunks)
            if (chunk.tag == tag) return &chunk;
        return nullptr;
    };
    const struct {
        const char* tag;
        uint32_t count;
    } counts[] = {{"SPRT", 21}, {"FONT", 1}, {"OBJT", 7}, {"ROOM", 1}, {"TPAG", 77}, {"TXTR", 1}};
    for (const auto& expected : counts) {
        const Chunk* chunk = find(expected.tag);
        ASSERT_NE(chunk, nullptr) << expected.tag;
        // Each of these chunks begins with its number of entries, followed by the entries' offsets
        // or records.
        EXPECT_EQ(U32(image + chunk->offset), expected.count) << expected.tag;
    }
    // These chunks must be present but empty. The code and the variable and function names come
    // from the descriptor's tables instead.
    for (const char* empty : {"CODE", "VARI", "FUNC"}) {
        const Chunk* chunk = find(empty);
        ASSERT_NE(chunk, nullptr) << empty;
        EXPECT_EQ(chunk->length, 0u) << empty;
    }

    // Sprite records: name, width, height, four box words, five flags,
    // origin, frame count. Sizes and frame counts as the board draws them.
    const struct {
        const char* name;
        uint32_t width, height, frames;
    } sprites[21] = {{"s_tri", 32, 32, 2},
                     {"s_map_ow", 256, 88, 4},
                     {"s_grid", 768, 264, 1},
                     {"s_itembox_collision", 40, 40, 1},
                     {"s_outline_item", 40, 40, 2},
                     {"s_grid_ow_collision", 768, 264, 1},
                     {"s_icon_ow", 16, 11, 33},
                     {"s_heart", 26, 26, 4},
                     {"s_item_book", 16, 16, 2},
                     {"s_item_bow", 16, 16, 2},
                     {"s_item_bracelet", 16, 16, 2},
                     {"s_item_ladder", 16, 16, 2},
                     {"s_item_raft", 16, 16, 2},
                     {"s_item_recorder", 16, 16, 2},
                     {"s_item_wand", 16, 16, 2},
                     {"s_item_arrow", 16, 16, 3},
                     {"s_item_boomerang", 16, 16, 3},
                     {"s_item_candle", 16, 16, 3},
                     {"s_btn_quest", 30, 18, 2},
                     {"s_btn_mix", 30, 18, 2},
                     {"s_overlay_areas", 256, 88, 1}};
    // Used without a null check below, because the count loop above has already stopped the test
    // if SPRT or OBJT were absent.
    const Chunk* sprt = find("SPRT");
    for (uint32_t i = 0; i < 21; ++i) {
        // The list of record offsets follows the count word, so entry 2 sits 4 + 8 bytes into the
        // chunk. The offsets count from the start of the image, not of the chunk.
        const uint8_t* record = image + U32(image + sprt->offset + 4 + 4 * i);
        // The first word of a record is the image offset of the name's characters, which end in a
        // zero byte.
        EXPECT_STREQ(reinterpret_cast<const char*>(image + U32(record)), sprites[i].name) << i;
        EXPECT_EQ(U32(record + 4), sprites[i].width) << sprites[i].name;
        EXPECT_EQ(U32(record + 8), sprites[i].height) << sprites[i].name;
        // Word 12 follows from the layout: one word of name, two of size, four of box and five of
        // flags come first. The origin takes words 12 and 13, and the frame count word 14.
        EXPECT_EQ(U32(record + 12 * 4), 0u) << sprites[i].name << " origin x";
        EXPECT_EQ(U32(record + 13 * 4), 0u) << sprites[i].name << " origin y";
        EXPECT_EQ(U32(record + 14 * 4), sprites[i].frames) << sprites[i].name;
    }
    // Objects by index with their sprites.
    const struct {
        const char* name;
        int32_t sprite;
    } objects[7] = {{"o_ctrl_tracker", -1},    {"o_btn_tri", 0},    {"o_btn_heart", 7}, {"o_grid_ow", 5},
                    {"o_btn_item_generic", 3}, {"o_btn_quest", 18}, {"o_btn_mix", 19}};
    const Chunk* objt = find("OBJT");
    for (uint32_t i = 0; i < 7; ++i) {
        const uint8_t* record = image + U32(image + objt->offset + 4 + 4 * i);
        EXPECT_STREQ(reinterpret_cast<const char*>(image + U32(record)), objects[i].name);
        // The controller has no sprite, stored as 0xFFFFFFFF, so the word has to be read as signed
        // to compare equal to -1.
        EXPECT_EQ(static_cast<int32_t>(U32(record + 4)), objects[i].sprite) << objects[i].name;
    }
}

// ---- Running the game ----

// What a test does once per frame of the running room; true ends the game.
std::function<bool(int frame)> g_script;
// The number handed to the script's next call. It counts script calls, not frames of the runner,
// so it starts at 0 in the first frame that has a populated room.
int g_frame = 0;
// Stays true once the script has ended the game, so later pump calls repeat the answer without
// running the script again.
bool g_done = false;
// Start time of the last frame the script ran in, or -1 before the first one.
int64_t g_lastFrameStart = -1;

// The window pump runs after every frame and also while the runner waits;
// the script runs once per frame until it ends the game.
bool Pump() {
    // Null until the runner has entered a room.
    CRoom* room = Run_CurrentRoom();
    if (g_done) return true;
    // Waits for a room with active instances, so scripts may use the current room, and the
    // instances in it, without checking.
    if (room == nullptr || room->m_active.m_pFirst == nullptr || !g_script) return false;
    // An unchanged start time means the pump was called again within the same frame, for instance
    // while the runner waits. Without this test a script would press and release a button in one
    // frame.
    if (Run_Timing.frameStart == g_lastFrameStart) return false;
    g_lastFrameStart = Run_Timing.frameStart;
    // Frames follow one another without pacing.
    Run_SetFrameSleep(false);
    // The increment comes after the value is passed, so the first call sees 0.
    g_done = g_script(g_frame++);
    return g_done;
}

// The sprites' sizes and frame counts as the image's SPRT records hold them,
// every box the whole frame: what the sprite module will answer once it is
// part of the runner.
class ImageSprites : public ISpriteQueries {
public:
    // Finds the SPRT chunk by walking the image on each call and reads the one record asked for.
    // It returns false and leaves out untouched for an index outside the chunk's list or an image
    // without that chunk.
    bool Sprite_GetInfo(int32_t sprite, SpriteInfo* out) override {
        GameCodeDescriptor descriptor{};
        GameCode_FillDescriptor(&descriptor);
        const uint8_t* image = descriptor.image;
        // The advance sits in the loop header so that the continue below still moves on to the
        // next chunk.
        for (size_t at = 8; at + 8 <= descriptor.imageLength; at += 8 + U32(image + at + 4)) {
            if (std::memcmp(image + at, "SPRT", 4) != 0) continue;
            // The sign is tested first, since a negative index cast to unsigned would be a huge
            // number. Here at is the chunk's header, so the count is at + 8 and the offset list
            // starts at at + 12.
            if (sprite < 0 || static_cast<uint32_t>(sprite) >= U32(image + at + 8)) return false;
            const uint8_t* record = image + U32(image + at + 12 + 4 * sprite);
            // The box made from these is inclusive at both ends, so a 32 pixel wide sprite spans 0
            // to 31. Byte 56 of the record is word 14, the frame count.
            int32_t width = static_cast<int32_t>(U32(record + 4));
            int32_t height = static_cast<int32_t>(U32(record + 8));
            *out = SpriteInfo{static_cast<int32_t>(U32(record + 56)),    width, height, 0, 0,
                              InstanceBBox{0, 0, width - 1, height - 1}, false, 0};
            return true;
        }
        return false;
    }
};

// sprite_get_number for the icons while no sprite family registers it: the
// grid wraps its cells by it.
void SpriteGetNumber(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // With 33 icons a grid cell runs from 0 to 32, which is why a step back from an empty cell is
    // expected to give 32.
    RValue_InitReal(&result, static_cast<int>(args[0].val) == game::SPR_ICON_OW ? 33 : 1);
}
// Whether the stand-in above is registered.
bool g_registerSpriteNumber = true;
// What the drawing builtins were asked to do, when a test records them.
bool g_recordDrawing = false;
// One line per recorded call, in call order, shared by the builtins and the direct calls so that a
// test sees how they interleave.
std::vector<std::string> g_drawn;

// Turns an argument into the text used in the expected drawing lines. A string without storage
// becomes empty, and any kind other than string or real becomes a question mark.
std::string ArgumentText(const RValue& value) {
    if (value.Kind() == VALUE_STRING) return value.pRefString != nullptr ? value.pRefString->m_pString : "";
    if (value.Kind() != VALUE_REAL) return "?";
    // Whole numbers in full; fractions (single-precision alphas) to six digits.
    char text[32];
    // Whole numbers need their own branch because %.6g would shorten the colour 10526880 to
    // 1.05269e+07. For fractions the six digits hide the float rounding, so an alpha of 0.66f
    // prints as 0.66.
    if (value.val == static_cast<double>(static_cast<int64_t>(value.val)))
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value.val));
    else
        std::snprintf(text, sizeof text, "%.6g", value.val);
    return text;
}

// The routine's signature has no room for the builtin's name, so the name is a template argument
// and there is one instantiation per builtin. It leaves result as it was given and accepts any
// argument count.
template <const char* kName>
void RecordDrawing(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    std::string line = std::string(kName) + "(";
    for (int i = 0; i < argc; ++i)
        line += (i > 0 ? "," : "") + ArgumentText(args[i]);
    g_drawn.push_back(line + ")");
}
// Named arrays rather than literals, because a string literal cannot be a template argument.
constexpr char kDrawText[] = "draw_text";
constexpr char kDrawSprite[] = "draw_sprite";

// The direct calls, recorded in the same form as the builtins' calls.
std::string NumberText(double value) {
    // Goes through an RValue so that direct calls and builtin calls share one number format. A
    // real holds nothing that needs releasing.
    RValue real;
    RValue_InitReal(&real, value);
    return ArgumentText(real);
}
// Builds the same name(arg,arg) form as RecordDrawing, with numbers only. An empty list would give
// name().
void RecordLine(const char* name, std::initializer_list<double> values) {
    std::string line = std::string(name) + "(";
    bool first = true;
    for (double value : values) {
        line += (first ? "" : ",") + NumberText(value);
        first = false;
    }
    g_drawn.push_back(line + ")");
}
game::DirectCalls RecordingDirectCalls() {
    // Starting from the defaults keeps the direct calls that are not replaced below working as
    // usual.
    game::DirectCalls calls = game::DirectCalls_Default();
    calls.drawSetFont = [](int32_t font) { RecordLine("draw_set_font", {static_cast<double>(font)}); };
    calls.drawSetHAlign = [](int32_t align) { RecordLine("draw_set_halign", {static_cast<double>(align)}); };
    calls.drawSetColour = [](uint32_t colour) { RecordLine("draw_set_colour", {static_cast<double>(colour)}); };
    calls.drawSpriteExt = [](CInstance*, int32_t sprite, int32_t subimage, float x, float y, float xscale, float yscale,
                             float angle, uint32_t colour, float alpha) {
        // The instance argument is left out of the line, and the floats are widened to double by
        // the list.
        RecordLine("draw_sprite_ext", {static_cast<double>(sprite), static_cast<double>(subimage), x, y, xscale, yscale,
                                       angle, static_cast<double>(colour), alpha});
    };
    return calls;
}

// Run installs this as a startup hook, so it is called inside Runner_Main and reads the two flags
// at that point. A test must set them before it calls Run.
void RegisterMissingBuiltins() {
    int32_t index = -1;
    // A sprite_get_number that is already registered is kept, so the fixed answers apply just when
    // nothing else provides the name.
    if (g_registerSpriteNumber && !Builtin_Find("sprite_get_number", &index))
        Builtin_Register("sprite_get_number", SpriteGetNumber, 1);
    // Without recording, the drawing builtins stay exactly as the runner registered them.
    if (!g_recordDrawing) return;
    const std::pair<const char*, TRoutine> recorders[] = {{kDrawText, RecordDrawing<kDrawText>},
                                                          {kDrawSprite, RecordDrawing<kDrawSprite>}};
    for (const auto& [name, routine] : recorders) {
        if (Builtin_Find(name, &index))
            Builtin_SetRoutine(name, routine);
        else
            Builtin_Register(name, routine, -1);
    }
}

// Runs the whole game inside the test process. SetUp resets the process-wide state and points the
// data folder at a fresh directory, Run calls the runner's entry with the test's script, and
// TearDown takes out the hooks and pointers that would otherwise reach into a finished test.
class GameRun : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name into this buffer, so it must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/game_run_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Must be set before the game runs, since this is what places the backup below dir_.
        // Backup() spells out the resulting path.
        setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
        Runner_ResetProcess();
        Runner_ResetOptions();
        // Comes after Runner_ResetProcess, which would otherwise be free to overwrite it.
        Runner_Process().crashHandlers = false;
        Runner_ClearAbort();
        // Kept because Run replaces parts of the hooks. TearDown puts this copy back.
        startupHooks_ = Runner_StartupHooks();
        g_frame = 0;
        g_done = false;
        g_recordDrawing = false;
        g_registerSpriteNumber = true;
        g_drawn.clear();
        // Forgets the previous test's last frame, so an equal start time cannot make the pump skip
        // this test's first one.
        g_lastFrameStart = -1;
        g_script = nullptr;
        // The runner gets a pointer to a member of the fixture, so TearDown has to withdraw it
        // before the fixture is destroyed.
        SpriteQueries_Install(&sprites_);
    }

    void TearDown() override {
        // Scripts capture the test body's locals by reference, and those are gone by now, so the
        // script must not be callable any more.
        g_script = nullptr;
        SpriteQueries_Install(nullptr);
        Runner_SetStartupHooks(startupHooks_);
        GameData_SetHooks(GameDataHooks());
        LoadSave_SetFolders(LoadSaveFolders());
        Timing_SetMessagePumpHook(nullptr);
        // Removes Pump, so that a runner started by another test does not find it installed.
        Runner_SetWindowPump(nullptr);
        Runner_ResetOptions();
        Runner_ResetProcess();
        LayerPool_FreeAll(1);
        LayerBackgroundPool_FreeAll(2);
        LayerInstancePool_FreeAll(2);
        LayerTilePool_FreeAll(2);
        // Removes the log, the output and the backup together, so tests must read those files
        // before they return.
        Platform_RemoveTree(dir_.c_str());
        unsetenv("XDG_DATA_HOME");
    }

    // Starts the game and returns the runner's exit code once the script has returned true or the
    // game has stopped by itself. The tests below see 0 for a normal end and 1 after a fatal
    // script error. fill replaces the descriptor and extra is appended to the command line.
    int Run(std::function<bool(int)> script, void (*fill)(GameCodeDescriptor*) = nullptr,
            std::vector<std::string> extra = {}) {
        GameCode_InstallHooks();
        // Read back after GameCode_InstallHooks, so what that call installed stays in force apart
        // from the fields changed here.
        RunnerStartupHooks hooks = Runner_StartupHooks();
        hooks.registerWin8 = RegisterMissingBuiltins;
        if (fill != nullptr) hooks.fillDescriptor = fill;
        Runner_SetStartupHooks(hooks);
        // Pump and g_script belong together: the pump returns false without doing anything as long
        // as the script is empty.
        Runner_SetWindowPump(Pump);
        g_script = std::move(script);
        std::vector<std::string> args = {"xelprax4",      "-headless", "-debugoutput",
                                         Path("log.txt"), "-output",   Path("out.txt")};
        args.insert(args.end(), extra.begin(), extra.end());
        // The pointers refer to the strings' own storage, so args must have its final size before
        // this loop and must outlive Runner_Main.
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        // argv ends with a null pointer as it does for main, and args.size() leaves that entry out
        // of the count.
        argv.push_back(nullptr);
        return Runner_Main(static_cast<int>(args.size()), argv.data());
    }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    // Built on the XDG_DATA_HOME value from SetUp. Change the two together, or the tests look for
    // the backup in the wrong place.
    std::string Backup() const { return dir_ + "/data/Xelprax4/xpkvbackup.xps"; }

    std::string dir_;

private:
    RunnerStartupHooks startupHooks_;
    ImageSprites sprites_;
};

// Instances of the running room by id.
std::vector<CInstance*> Instances() {
    // Needs a current room, which Pump guarantees while a script runs.
    std::vector<CInstance*> list;
    for (CInstance* i = Run_CurrentRoom()->m_active.m_pFirst; i != nullptr; i = i->m_pNext)
        list.push_back(i);
    // Ids are handed out in creation order, so sorting by id makes index k the k-th instance
    // created, whatever order the active list has.
    std::sort(list.begin(), list.end(), [](CInstance* a, CInstance* b) { return a->m_id < b->m_id; });
    return list;
}

// Reads one number from a global array. The result is -999 when the slot holds no array, the
// element does not exist or it is not a real, so such a case shows up as a wrong value instead of
// a crash.
double Element(int globalSlot, int index) {
    RValue* holder = &Variable_GlobalObject()->m_slots[globalSlot];
    if (holder->Kind() != VALUE_ARRAY) return -999;
    RValue* element = Array_ElementForRead(holder, index);
    return element != nullptr && element->Kind() == VALUE_REAL ? element->val : -999;
}

// Like Element, but for a plain instance variable. The slot must be below the instance's
// m_slotCount.
double InstanceSlot(CInstance* instance, int slot) {
    RValue* value = &instance->m_slots[slot];
    return value->Kind() == VALUE_REAL ? value->val : -999;
}

TEST_F(GameRun, StartingTheGameCreates64InstancesInCreationOrderAndBindsTheTables) {
    std::vector<Piece> board = ExpectedBoard();
    ASSERT_EQ(board.size(), 64u);
    // Proves that the script ran at all, since a game that ended before its first frame would
    // otherwise pass without checking anything.
    bool checked = false;
    // A separate void lambda, because ASSERT macros return without a value and the script itself
    // must return bool.
    auto check = [&]() {
        checked = true;
        std::vector<CInstance*> instances = Instances();
        EXPECT_EQ(instances.size(), 64u);
        // Bounded by both sizes, as the size check above does not stop the test when it fails.
        for (size_t k = 0; k < instances.size() && k < board.size(); ++k) {
            CInstance* instance = instances[k];
            SCOPED_TRACE("instance " + std::to_string(k));
            EXPECT_EQ(instance->m_id, 100000 + static_cast<int32_t>(k));
            EXPECT_EQ(instance->m_objectIndex, board[k].object);
            EXPECT_EQ(instance->m_x, board[k].x);
            EXPECT_EQ(instance->m_y, board[k].y);
            EXPECT_EQ(instance->m_slotCount, 13);
            if (board[k].num >= 0) {
                EXPECT_EQ(InstanceSlot(instance, game::I_INST_NUM), board[k].num);
            }
            if (board[k].itemType >= 0) {
                EXPECT_EQ(InstanceSlot(instance, game::I_ITEM_TYPE), board[k].itemType);
            }
        }
        // The controller's id arrays point at the board's instances.
        CInstance* controller = instances[0];
        EXPECT_EQ(InstanceSlot(controller, game::I_INST_GRID_OW), 100003);
        // Looks up the id an instance should have from its place in the expected board. Piece 9 is
        // entry 10, so its id is 100010. The fallback of -1 matches no instance id.
        auto idOf = [&](int object, int num) {
            for (size_t k = 0; k < board.size(); ++k)
                if (board[k].object == object && board[k].num == num) return 100000.0 + static_cast<double>(k);
            return -1.0;
        };
        // The counts are the numbers of pieces, hearts and items that ExpectedBoard creates.
        const struct {
            int slot;
            int object;
            int count;
        } arrays[] = {{game::I_INST_TRI, 1, 16}, {game::I_INST_HEART, 2, 24}, {game::I_INST_ITEM_GEN, 4, 20}};
        for (const auto& array : arrays) {
            for (int n = 0; n < array.count; ++n) {
                // Element n must be the id of the instance whose inst_num is n, which differs from
                // creation order because the two halves are created alternately.
                RValue* element = Array_ElementForRead(&controller->m_slots[array.slot], n);
                ASSERT_NE(element, nullptr);
                EXPECT_EQ(element->val, idOf(array.object, n)) << array.object << " " << n;
            }
        }
        EXPECT_EQ(Variable_GlobalObject()->m_slots[game::G_INST_CTRL_TRACKER].val, 100000);
        // One entry for each of the 16 by 8 cells of the grid.
        for (int i = 0; i < 128; ++i)
            EXPECT_EQ(Element(game::G_DAT_OW, i), 0) << i;

        // User variables get ids from 100000 in table order; builtin
        // variables and functions their registry's numbers.
        int32_t user = 100000;
        // user moves on only for names that are not builtin, so builtin names in between leave no
        // gaps in the numbering.
        for (int i = 0; i < game::VARIABLE_NAME_COUNT; ++i) {
            const GameCodeVariableRef* ref = game::VariableTable[i];
            bool builtin = false;
            for (const char* name : kBuiltinVariables)
                builtin = builtin || std::strcmp(name, ref->name) == 0;
            if (builtin)
                EXPECT_EQ(ref->id, BuiltinVariable_Find(ref->name)) << ref->name;
            else
                EXPECT_EQ(ref->id, user++) << ref->name;
        }
        // 35 names less the 10 builtin ones leave 25 user ids, 100000 to 100024.
        EXPECT_EQ(user, 100025);
        for (int i = 0; i < game::FUNCTION_NAME_COUNT; ++i) {
            const GameCodeFunctionRef* ref = game::FunctionTable[i];
            // Starts at -1, the number that an unregistered name is bound to, as the test of
            // unknown names below shows.
            int32_t index = -1;
            Builtin_Find(ref->name, &index);
            EXPECT_EQ(ref->index, index) << ref->name;
        }
        int32_t eventUser = -1;
        EXPECT_TRUE(Builtin_Find("event_user", &eventUser));
        // The loop above would accept -1 on both sides, so at least one function is required to be
        // really bound.
        EXPECT_GE(game::FunctionTable[game::F_EVENT_USER]->index, 0);

        // Every event row runs the routine of its event-table entry.
        GameCodeDescriptor descriptor{};
        GameCode_FillDescriptor(&descriptor);
        for (int i = 0; i < 32; ++i) {
            CEvent* event = Event_Find(kEvents[i].object, kEvents[i].type, kEvents[i].number, nullptr);
            ASSERT_NE(event, nullptr) << kEvents[i].name;
            ASSERT_NE(event->m_pCode, nullptr) << kEvents[i].name;
            // Compares addresses, not contents. It relies on a second fill handing out the same
            // event table that the runner bound at startup.
            EXPECT_EQ(event->m_pCode->m_pFunc, &descriptor.events[i]) << kEvents[i].name;
            EXPECT_STREQ(event->m_pCode->m_pName, kEvents[i].name);
        }
    };
    EXPECT_EQ(Run([&](int) {
                  check();
                  return true;
              }),
              0);
    EXPECT_TRUE(checked);
    // Nothing changed: no backup was written.
    EXPECT_NE(access(Backup().c_str(), F_OK), 0);
}

// A click on a point of the room: pressed in one frame, released in the next.
struct Click {
    // 1 is the left and 2 the right button. 3 is used on the hearts, which have a third mouse
    // event.
    int button;
    int x;
    int y;
};

// The text of a backup file: one value per line, followed by a space, a carriage return and a line
// feed, so 3 becomes "3 \r\n". The values go in the order cells, pieces, hearts, items, starting
// at 0, 128, 144 and 168 of 188.
std::string BackupOf(const std::vector<double>& values) {
    std::string text;
    char line[64];
    for (double value : values) {
        std::snprintf(line, sizeof line, "%g \r\n", value);
        text += line;
    }
    return text;
}

TEST_F(GameRun, MouseClicksCycleHeartsItemsPiecesAndCellsAndTheGameEndSavesThem) {
    // Heart 0 at (3, 34), 26 pixels; the arrow box (item 7, type 0) at (312, 8);
    // the book box (item 8, type 1) at (312, 56); piece 9 at (544, 0); grid
    // cell 18 (column 2, row 1) under (106, 419).
    struct Step {
        Click click;
        // The global array to look at after the click, and with index below the element in it.
        int globalSlot;
        int index;
        // The element's value once the click has been handled. It depends on the steps before it.
        double expected;
    };
    // The clicks build on one another, so their order matters. On the heart, button 1 gives 1 or
    // returns to 0, button 2 does the same with 2, and button 3 gives 3, or 1 if it already was 3.
    // The arrows count 0, 1, 2, 0 and the book 0, 1, 0. The cell goes down from 0 to 32 and 31,
    // then up through 32 and 0 to 1.
    std::vector<Step> steps = {
        {{1, 16, 47}, game::G_DAT_HEART, 0, 1},     {{1, 16, 47}, game::G_DAT_HEART, 0, 0},
        {{2, 16, 47}, game::G_DAT_HEART, 0, 2},     {{2, 16, 47}, game::G_DAT_HEART, 0, 0},
        {{3, 16, 47}, game::G_DAT_HEART, 0, 3},     {{3, 16, 47}, game::G_DAT_HEART, 0, 1},
        {{3, 16, 47}, game::G_DAT_HEART, 0, 3},     {{1, 16, 47}, game::G_DAT_HEART, 0, 0},
        {{3, 16, 47}, game::G_DAT_HEART, 0, 3},     {{1, 330, 20}, game::G_DAT_ITEM_GEN, 7, 1},
        {{1, 330, 20}, game::G_DAT_ITEM_GEN, 7, 2}, {{1, 330, 20}, game::G_DAT_ITEM_GEN, 7, 0},
        {{1, 330, 20}, game::G_DAT_ITEM_GEN, 7, 1}, {{1, 330, 70}, game::G_DAT_ITEM_GEN, 8, 1},
        {{1, 330, 70}, game::G_DAT_ITEM_GEN, 8, 0}, {{1, 560, 10}, game::G_DAT_TRI, 9, 1},
        {{2, 106, 419}, game::G_DAT_OW, 18, 32},    {{2, 106, 419}, game::G_DAT_OW, 18, 31},
        {{1, 106, 419}, game::G_DAT_OW, 18, 32},    {{1, 106, 419}, game::G_DAT_OW, 18, 0},
        {{1, 106, 419}, game::G_DAT_OW, 18, 1},
    };
    // Index of the next click to press. The click waiting to be checked is therefore steps[next -
    // 1].
    size_t next = 0;
    std::vector<std::string> failures;
    int quitAt = -1;
    EXPECT_EQ(Run([&](int frame) {
                  // The first frame seeds the window's input; then odd frames
                  // press the next click (after checking the last one), even
                  // frames release it.
                  if (frame == 0) return false;
                  // Step n is pressed in frame 2n + 1, released in frame 2n + 2 and checked in
                  // frame 2n + 3. With 21 steps the last check, and the end of the game, falls in
                  // frame 43.
                  if (frame % 2 == 0) {
                      const Click& c = steps[next - 1].click;
                      IO_PostMouseUp(c.button, c.x, c.y);
                      return false;
                  }
                  if (next > 0) {
                      const Step& s = steps[next - 1];
                      double got = Element(s.globalSlot, s.index);
                      if (got != s.expected)
                          failures.push_back("step " + std::to_string(next - 1) + ": got " + std::to_string(got));
                  }
                  // Tested after the check above, so the last click is verified before the game
                  // ends.
                  if (next == steps.size()) {
                      quitAt = frame;
                      return true;
                  }
                  const Click& c = steps[next++].click;
                  // The move comes first so that the pointer is already over the target when the
                  // press is handled.
                  IO_PostMouseMove(c.x, c.y);
                  IO_PostMouseDown(c.button, c.x, c.y);
                  return false;
              }),
              0);
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
    EXPECT_GT(quitAt, 0);

    // The game end saved the board: 188 lines, quest and mix not among them.
    std::vector<double> values(188, 0.0);
    // These four are the final states of the steps above. The book went back to 0, so it has no
    // entry here.
    values[18] = 1;       // dat_ow[18]
    values[128 + 9] = 1;  // dat_tri[9]
    values[144 + 0] = 3;  // dat_heart[0]
    values[168 + 7] = 1;  // dat_item_gen[7]
    EXPECT_EQ(ReadText(Backup()), BackupOf(values));
}

TEST_F(GameRun, GridCellsWrapBySpriteFramesWhenNoFamilyRegistersSpriteGetNumber) {
    // Cell 18 under (106, 419): right from empty gives the last icon, the
    // next left wraps to empty, with nothing reported.
    int32_t index = -1;
    // The case makes sense only while nothing registers the function, so the test skips itself
    // otherwise.
    if (Builtin_Find("sprite_get_number", &index)) GTEST_SKIP() << "a builtin family registers sprite_get_number now";
    // Leaves out the fixed answer, so the game has to find the number of icons without that
    // builtin.
    g_registerSpriteNumber = false;
    std::vector<double> cell;
    EXPECT_EQ(Run([&](int frame) {
                  // Recorded before the frame's own input is posted, so a press in frame 2 shows
                  // in entry 3. The right press there gives 32 and the left press in frame 4 gives
                  // 0 in entry 5.
                  cell.push_back(Element(game::G_DAT_OW, 18));
                  switch (frame) {
                      case 1:
                          IO_PostMouseMove(106, 419);
                          return false;
                      case 2:
                          IO_PostMouseDown(2, 106, 419);
                          return false;
                      case 3:
                          IO_PostMouseUp(2, 106, 419);
                          return false;
                      case 4:
                          IO_PostMouseDown(1, 106, 419);
                          return false;
                      case 5:
                          IO_PostMouseUp(1, 106, 419);
                          return false;
                      default:
                          return frame == 6;
                  }
              }),
              0);
    EXPECT_EQ(cell, (std::vector<double>{0, 0, 0, 32, 32, 0, 0}));
    // The right cell values alone would not show that a call had failed along the way, so the
    // output is searched too.
    EXPECT_EQ(ReadText(Path("out.txt")).find("ERROR"), std::string::npos) << ReadText(Path("out.txt"));
}

TEST_F(GameRun, TheWheelChangesTheCellUnderTheMouseOncePerStep) {
    // Cell 18 (column 2, row 1) under (106, 419); (100, 300) is above the grid.
    std::vector<double> cell, above;
    EXPECT_EQ(Run([&](int frame) {
                  cell.push_back(Element(game::G_DAT_OW, 18));
                  // Cell 34 is column 2 of row 2. It must stay 0 in all ten frames, including
                  // those after the wheel turns above the grid.
                  above.push_back(Element(game::G_DAT_OW, 2 * 16 + 2));
                  // Filled by the wheel calls and not looked at here.
                  bool handled = false;
                  switch (frame) {
                      case 1:
                          IO_PostMouseMove(106, 419);
                          return false;
                      case 2:  // two notches within one step
                          IO_PostWheelDown(&handled);
                          IO_PostWheelDown(&handled);
                          return false;
                      case 3:
                          IO_PostWheelDown(&handled);
                          return false;
                      case 4:
                          // Two notches up in one step again count once, taking the cell from 2 to
                          // 1. The single notch in frame 5 takes it to 0.
                          IO_PostWheelUp(&handled);
                          IO_PostWheelUp(&handled);
                          return false;
                      case 5:
                          IO_PostWheelUp(&handled);
                          return false;
                      case 6:
                          IO_PostMouseMove(100, 300);
                          return false;
                      case 7:
                          // The pointer is at y 300 by now and the grid begins at 376, so this
                          // notch must change nothing.
                          IO_PostWheelDown(&handled);
                          return false;
                      default:
                          return frame == 9;
                  }
              }),
              0);
    // Entry n is the value before frame n posts its input, so the notches of frame 2 appear in
    // entry 3.
    EXPECT_EQ(cell, (std::vector<double>{0, 0, 0, 1, 2, 1, 0, 0, 0, 0}));
    EXPECT_EQ(above, std::vector<double>(10, 0.0));
}

TEST_F(GameRun, F1AndF2AskTheirQuestions) {
    // Whether or not the dialogs are there to answer, each key's question
    // replaces only its own request id (-1 until asked).
    auto asked = [](int slot) {
        const RValue& id = Variable_GlobalObject()->m_slots[slot];
        // Anything but the real -1 counts as asked, so the check does not depend on what the
        // question function returns.
        return !(id.Kind() == VALUE_REAL && id.val == -1);
    };
    std::vector<std::pair<bool, bool>> seen;
    EXPECT_EQ(Run([&](int frame) {
                  // The pair is the reset question first, then the load question, taken before
                  // this frame's key is posted.
                  seen.emplace_back(asked(game::G_DR_RESET), asked(game::G_DR_LOAD));
                  // Key 112 is F1. Its effect shows from frame 2 on, in the first half of the pair
                  // only.
                  if (frame == 1) IO_PostKeyDown(112, false);
                  if (frame == 2) IO_PostKeyUp(112);
                  // Key 113 is F2. It sets the second half from frame 4 on and must leave the
                  // reset id as it is.
                  if (frame == 3) IO_PostKeyDown(113, false);
                  if (frame == 4) IO_PostKeyUp(113);
                  return frame == 5;
              }),
              0);
    const std::vector<std::pair<bool, bool>> expected = {{false, false}, {false, false}, {true, false},
                                                         {true, false},  {true, true},   {true, true}};
    EXPECT_EQ(seen, expected);
}

TEST_F(GameRun, TheBackupIsWrittenSixtyStepsAfterAChange) {
    int clickedAt = -1;
    int savedAt = -1;
    EXPECT_EQ(Run([&](int frame) {
                  if (frame == 1) {
                      IO_PostMouseMove(560, 10);
                      IO_PostMouseDown(1, 560, 10);
                      return false;
                  }
                  if (frame == 2) IO_PostMouseUp(1, 560, 10);
                  // The first frame in which the piece's new state is visible, which is the start
                  // of the count of 60.
                  if (clickedAt < 0 && Element(game::G_DAT_TRI, 9) == 1) clickedAt = frame;
                  // Looked for while the game is still running, so the save at the game end cannot
                  // be mistaken for the alarm's.
                  if (savedAt < 0 && access(Backup().c_str(), F_OK) == 0) savedAt = frame;
                  // The limit of 200 frames ends the run if no backup appears. savedAt is then
                  // still -1 and the assertion below fails.
                  return savedAt >= 0 || frame > 200;
              }),
              0);
    ASSERT_GE(clickedAt, 0);
    ASSERT_GE(savedAt, 0);
    // The alarm set in the click's step runs out 60 steps later.
    EXPECT_EQ(savedAt - clickedAt, 60);
    std::vector<double> values(188, 0.0);
    values[128 + 9] = 1;
    EXPECT_EQ(ReadText(Backup()), BackupOf(values));
}

TEST_F(GameRun, QuestAndMixToggleTheirFlagsAndFramesWithoutSaving) {
    std::vector<double> quest, mixed, questFrame;
    EXPECT_EQ(Run([&](int step) {
                  // The first frame seeds the window's input.
                  if (step == 0) return false;
                  // Makes the first frame with input number 0, so the recorded lists start there.
                  int frame = step - 1;
                  QVObjectBase* global = Variable_GlobalObject();
                  quest.push_back(global->m_slots[game::G_QUEST].val);
                  mixed.push_back(global->m_slots[game::G_MIXED].val);
                  // Creation index 1 is the quest button. Its image index must follow the quest
                  // flag.
                  CInstance* button = Instances()[1];
                  questFrame.push_back(button->m_imageIndex);
                  const Click clicks[] = {{1, 10, 345}, {1, 70, 345}, {1, 10, 345}};
                  // Two frames per click: frame / 2 picks the click, even frames press and odd
                  // ones release. Quest is pressed in 0 and 4 and mix in 2, so quest reads 1 in
                  // entries 1 to 4 and mixed reads 1 from entry 3 on.
                  if (frame / 2 < 3) {
                      const Click& c = clicks[frame / 2];
                      if (frame % 2 == 0) {
                          IO_PostMouseMove(c.x, c.y);
                          IO_PostMouseDown(1, c.x, c.y);
                      } else {
                          IO_PostMouseUp(1, c.x, c.y);
                      }
                  }
                  return frame == 7;
              }),
              0);
    EXPECT_EQ(quest, (std::vector<double>{0, 1, 1, 1, 1, 0, 0, 0}));
    EXPECT_EQ(mixed, (std::vector<double>{0, 0, 0, 1, 1, 1, 1, 1}));
    EXPECT_EQ(questFrame, (std::vector<double>{0, 1, 1, 1, 1, 0, 0, 0}));
    // A changed flag alone must not cause a save, neither by the alarm nor at the game end.
    EXPECT_NE(access(Backup().c_str(), F_OK), 0);
}

// ---- Running single events ----

// Runs the bound event of an instance as the runner would.
void RunEvent(CInstance* instance, int type, int number) {
    // Looks the event up by the instance's own object and executes it directly, without waiting
    // for input or a frame. A failed lookup ends this helper only, and the calling test goes on.
    CEvent* event = Event_Find(instance->m_objectIndex, type, number, nullptr);
    ASSERT_NE(event, nullptr);
    RValue result;
    RValue_InitUndefined(&result);
    // The instance is passed as both self and other, as nothing else takes part in the event.
    Code_Execute(instance, instance, event->m_pCode, &result, 0);
    RValue_Release(&result);
}

// Calls a builtin by name with real arguments; its real result.
double CallBuiltin(const char* name, std::vector<RValue> args) {
    // Takes over the arguments: it releases them after the call, so a caller must not release a
    // Text value passed in. A result that is not a real is reported as -999.
    int32_t index = -1;
    EXPECT_TRUE(Builtin_Find(name, &index)) << name;
    // The registry expects an array of pointers. They point into args, which must not be resized
    // before the call is done.
    std::vector<RValue*> pointers;
    for (RValue& arg : args)
        pointers.push_back(&arg);
    RValue result;
    RValue_InitUndefined(&result);
    Builtin_CallByIndex(nullptr, nullptr, result, static_cast<int>(pointers.size()), index, pointers.data());
    double value = result.Kind() == VALUE_REAL ? result.val : -999;
    RValue_Release(&result);
    for (RValue& arg : args)
        RValue_Release(&arg);
    return value;
}
RValue Real(double value) {
    RValue v;
    RValue_InitReal(&v, value);
    return v;
}
// The caller owns the string and has to release it, or pass it to CallBuiltin, which does so.
RValue Text(const char* text) {
    RValue v;
    RValue_InitUndefined(&v);
    RValue_InitString(&v, text);
    return v;
}

// Creates the file's folder and that folder's parent, and nothing above them, so the path must lie
// at most two new levels below an existing one. For the backup these are data and Xelprax4.
// Folders that already exist just make mkdir fail, which is ignored.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::string folder = path.substr(0, path.rfind('/'));
    std::string parent = folder.substr(0, folder.rfind('/'));
    mkdir(parent.c_str(), 0755);
    mkdir(folder.c_str(), 0755);
    std::ofstream(path, std::ios::binary) << bytes;
}

// Collects the 188 values in the order of the backup file, so the result can be compared with, or
// passed to, BackupOf.
std::vector<double> BoardValues() {
    std::vector<double> values;
    const struct {
        int slot;
        int count;
    } arrays[] = {{game::G_DAT_OW, 128}, {game::G_DAT_TRI, 16}, {game::G_DAT_HEART, 24}, {game::G_DAT_ITEM_GEN, 20}};
    for (const auto& array : arrays)
        for (int i = 0; i < array.count; ++i)
            values.push_back(Element(array.slot, i));
    return values;
}

TEST_F(GameRun, LoadingReadsTheBackupIntoTheFourArraysAndTheGameEndWritesItBack) {
    std::vector<double> values(188);
    // Gives the repeating pattern 0, 3, 2, 1, so that a value read into a neighbouring place or
    // array shows as a difference.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<double>((i * 7) % 4);
    WriteFile(Backup(), BackupOf(values));
    std::vector<double> loaded;
    double quest = -1;
    EXPECT_EQ(Run([&](int frame) {
                  if (frame == 0) return false;
                  // Event 11 of type 7 is the controller's load routine. Calling it directly
                  // avoids the question that F2 would ask first.
                  RunEvent(Instances()[0], 7, 11);
                  loaded = BoardValues();
                  quest = Variable_GlobalObject()->m_slots[game::G_QUEST].val;
                  return true;
              }),
              0);
    EXPECT_EQ(loaded, values);
    // The file holds no quest value, so loading must leave the flag at its start value.
    EXPECT_EQ(quest, 0);
    // Read after the run, so this is the file as the game end left it.
    EXPECT_EQ(ReadText(Backup()), BackupOf(values));
}

TEST_F(GameRun, LoadingWithoutABackupLeavesTheBoardAsItWas) {
    std::vector<double> after;
    EXPECT_EQ(Run([&](int frame) {
                  if (frame == 0) return false;
                  // A mark that is not the start value, so that a load which cleared the board
                  // without finding a file would be noticed.
                  game::Store(Array_ElementForWrite(&Variable_GlobalObject()->m_slots[game::G_DAT_HEART], 3), 2.0);
                  RunEvent(Instances()[0], 7, 11);
                  after = BoardValues();
                  return true;
              }),
              0);
    std::vector<double> expected(188, 0.0);
    expected[144 + 3] = 2;
    EXPECT_EQ(after, expected);
}

TEST_F(GameRun, AGameThatChangesNothingKeepsThePreviousBackup) {
    // Two lines are far fewer than the 188 of a saved board, so any save during the run would
    // change the file.
    const std::string previous = "1 \r\n2 \r\n";
    WriteFile(Backup(), previous);
    EXPECT_EQ(Run([&](int frame) { return frame == 3; }), 0);
    EXPECT_EQ(ReadText(Backup()), previous);
}

TEST_F(GameRun, DialogAnswersResetOnlyForTheLastResetQuestion) {
    struct Answer {
        // The ids of the pending reset and load questions, stored in the game's globals before the
        // answer arrives. -1 means not asked.
        double resetId;
        double loadId;
        // The id and status that the answer itself carries, as entries of its map. Status 1 is Yes
        // and 0 is No.
        double answerId;
        double status;
        // Whether the board must be empty after the answer.
        bool cleared;
    };
    const Answer answers[] = {
        {7, -1, 7, 1, true},   // Yes to the reset question
        {7, -1, 7, 0, false},  // No
        {7, -1, 6, 1, false},  // an answer to another question
        {7, 6, 6, 0, false},   // No to the load question
    };
    std::vector<std::string> failures;
    EXPECT_EQ(Run([&](int frame) {
                  if (frame == 0) return false;
                  QVObjectBase* global = Variable_GlobalObject();
                  for (size_t k = 0; k < std::size(answers); ++k) {
                      const Answer& a = answers[k];
                      // Marks one cell before each answer, so a reset caused by an earlier one
                      // cannot pass for the current one.
                      game::Store(Array_ElementForWrite(&global->m_slots[game::G_DAT_OW], 5), 4.0);
                      game::Store(&global->m_slots[game::G_DR_RESET], a.resetId);
                      game::Store(&global->m_slots[game::G_DR_LOAD], a.loadId);
                      double map = CallBuiltin("ds_map_create", {});
                      CallBuiltin("ds_map_add", {Real(map), Text("id"), Real(a.answerId)});
                      CallBuiltin("ds_map_add", {Real(map), Text("status"), Real(a.status)});
                      // The event reads its answer through this global, so it has to name the map
                      // before the event runs. It goes back to -1 before the map is destroyed,
                      // leaving no reference to a dead map.
                      AsyncLoadMap = static_cast<int32_t>(map);
                      RunEvent(Instances()[0], 7, 63);
                      AsyncLoadMap = -1;
                      CallBuiltin("ds_map_destroy", {Real(map)});
                      // The answer's id must be copied to dr_id in all four cases, also when it
                      // leads to nothing.
                      if (global->m_slots[game::G_DR_ID].val != a.answerId)
                          failures.push_back("dr_id of answer " + std::to_string(k));
                      if ((Element(game::G_DAT_OW, 5) == 0) != a.cleared)
                          failures.push_back("answer " + std::to_string(k));
                  }
                  return true;
              }),
              0);
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}

TEST_F(GameRun, AStringInAnElementStopsTheGameWithTheRoutineAndLineInTheReport) {
    // Starts as an address that is neither null nor a real record, so finding null later proves
    // that the script got past the failing event.
    const ScriptCallRecord* headAfter = reinterpret_cast<const ScriptCallRecord*>(1);
    RValue* element = nullptr;
    std::string kept;
    EXPECT_EQ(Run([&](int frame) {
                  if (frame == 0) return false;
                  RValue* holder = &Variable_GlobalObject()->m_slots[game::G_DAT_ITEM_GEN];
                  RValue text = Text("lamp");
                  game::Store(Array_ElementForWrite(holder, 7), &text);
                  // The local reference is dropped at once. The element must still hold the text
                  // when it is read below.
                  RValue_Release(&text);
                  // Item box 7 holds the arrows, which count up.
                  for (CInstance* instance : Instances())
                      if (instance->m_objectIndex == 4 && instance->m_slots[game::I_INST_NUM].val == 7)
                          RunEvent(instance, 6, 4);
                  headAfter = ScriptCallStackHead;
                  element = Array_ElementForRead(holder, 7);
                  // Copied into a std::string, because the element itself does not outlive the
                  // run.
                  if (element != nullptr && element->Kind() == VALUE_STRING) kept = element->pRefString->m_pString;
                  return true;
              }),
              1);
    // The error is fatal: the routine stopped there and the game ended with 1.
    EXPECT_EQ(headAfter, nullptr);
    // The failed addition must leave the element as it was.
    EXPECT_EQ(kept, "lamp");
    std::string out = ReadText(Path("out.txt"));
    EXPECT_NE(out.find("unable to add a number to string"), std::string::npos) << out;
    // The report has to name the routine that was running and the script line of the addition.
    EXPECT_NE(out.find("called from - tsl_Object_o_btn_item_generic_Mouse_4 (line 7)"), std::string::npos) << out;
}

TEST_F(GameRun, DrawEventsShowEachElementsState) {
    // Set before Run, because the recorders are registered during startup.
    g_recordDrawing = true;
    // Returns the previous set of calls, which is put back after the run so that later tests do
    // not record.
    game::DirectCalls direct = game::DirectCalls_Set(RecordingDirectCalls());
    std::vector<std::vector<std::string>> drawn;
    EXPECT_EQ(Run([&](int frame) {
                  if (frame == 0) return false;
                  QVObjectBase* global = Variable_GlobalObject();
                  // One element of each array gets a state of its own, while piece 0 and the book
                  // stay empty for comparison. Piece 9 is expected with subimage 1 and a white
                  // label, piece 0 with subimage 0 and a grey one.
                  game::Store(Array_ElementForWrite(&global->m_slots[game::G_DAT_TRI], 9), 1.0);
                  game::Store(Array_ElementForWrite(&global->m_slots[game::G_DAT_HEART], 20), 2.0);
                  game::Store(Array_ElementForWrite(&global->m_slots[game::G_DAT_ITEM_GEN], 7), 2.0);
                  // Cells are 48 by 33 pixels from (0, 376). Cell 18 is column 2, row 1 and is
                  // drawn at (96, 409); cell 127 is column 15, row 7 and is drawn at (720, 607).
                  game::Store(Array_ElementForWrite(&global->m_slots[game::G_DAT_OW], 18), 5.0);
                  game::Store(Array_ElementForWrite(&global->m_slots[game::G_DAT_OW], 127), 32.0);
                  // With both flags set the map sprite is expected with subimage 3.
                  game::Store(&global->m_slots[game::G_QUEST], 1.0);
                  game::Store(&global->m_slots[game::G_MIXED], 1.0);
                  std::vector<CInstance*> instances = Instances();
                  // A negative num accepts the first instance of the object, which suits the
                  // controller and the grid, as there is one of each.
                  auto find = [&](int object, int num) -> CInstance* {
                      for (CInstance* instance : instances)
                          if (instance->m_objectIndex == object &&
                              (num < 0 || instance->m_slots[game::I_INST_NUM].val == num))
                              return instance;
                      return nullptr;
                  };
                  const std::pair<int, int> order[] = {{0, -1}, {1, 0}, {1, 9}, {2, 20}, {4, 7}, {4, 8}, {3, -1}};
                  for (const auto& [object, num] : order) {
                      // The running game draws its frames into the same list, so it is emptied
                      // right before the one event to be recorded.
                      g_drawn.clear();
                      RunEvent(find(object, num), 8, 0);
                      drawn.push_back(g_drawn);
                  }
                  return true;
              }),
              0);
    // Label colours: grey 160,160,160 is 10526880; white 16777215.
    const std::vector<std::vector<std::string>> expected = {
        {"draw_set_font(0)", "draw_set_colour(16777215)", "draw_set_halign(0)", "draw_text(16,69,OW>)",
         "draw_set_halign(2)", "draw_text(752,69,<OW)"},
        {"draw_sprite(0,0,0,0)", "draw_set_font(0)", "draw_set_halign(1)", "draw_set_colour(10526880)",
         "draw_text(17,15,1)"},
        {"draw_sprite(0,1,544,0)", "draw_set_font(0)", "draw_set_halign(1)", "draw_set_colour(16777215)",
         "draw_text(561,15,2)"},
        {"draw_sprite(7,2,579,62)"},
        // The arrows (type 0) in state 2; the book (type 1) empty at 0.66.
        {"draw_sprite(4,1,312,8)", "draw_sprite_ext(15,2,316,12,2,2,0,16777215,1)"},
        {"draw_sprite(4,0,312,56)", "draw_sprite_ext(8,0,316,60,2,2,0,16777215,0.66)"},
        {"draw_sprite_ext(1,3,0,376,3,3,0,16777215,0.75)", "draw_sprite_ext(20,0,0,376,3,3,0,16777215,0.3)",
         "draw_sprite_ext(2,0,0,376,1,1,0,16777215,0.5)", "draw_sprite_ext(6,5,96,409,3,3,0,16777215,1)",
         "draw_sprite_ext(6,32,720,607,3,3,0,16777215,1)"},
    };
    // Comes before the comparison, so the previous calls are back whatever its outcome.
    game::DirectCalls_Set(direct);
    EXPECT_EQ(drawn, expected);
}

// ---- Binding edge cases ----

GameCodeFunctionRef g_unknownFunction = {"no_such_builtin", 0};
// The game's own names, the unknown one and the closing null pointer make up the two extra places.
// It has static storage because the descriptor keeps a pointer to it.
GameCodeFunctionRef* g_testFunctions[game::FUNCTION_NAME_COUNT + 2];

// The game with an event table cut short at entry 14 and one more function
// name that no family registers.
void FillShortened(GameCodeDescriptor* descriptor) {
    // Fills in the real descriptor first, so what is not changed below is the same as in the full
    // game.
    GameCode_FillDescriptor(descriptor);
    descriptor->eventCount = 14;
    for (int i = 0; i < game::FUNCTION_NAME_COUNT; ++i)
        g_testFunctions[i] = game::FunctionTable[i];
    g_testFunctions[game::FUNCTION_NAME_COUNT] = &g_unknownFunction;
    // The table carries no count, so without this null the binding would run on past the end.
    g_testFunctions[game::FUNCTION_NAME_COUNT + 1] = nullptr;
    descriptor->functions = g_testFunctions;
}

TEST_F(GameRun, IndicesAtOrBeyondTheEventCountBindNothingAndUnknownNamesAreRefused) {
    std::vector<bool> bound;
    // Starts at 0, as the reference does, so the expected -1 must come from the binding.
    int32_t unknown = 0;
    EXPECT_EQ(Run(
                  [&](int) {
                      for (const EventRow& row : kEvents) {
                          CEvent* event = Event_Find(row.object, row.type, row.number, nullptr);
                          // A row beyond the count may lack its event, the event's code or the
                          // code's function. Any of these counts as not bound.
                          bound.push_back(event != nullptr && event->m_pCode != nullptr &&
                                          event->m_pCode->m_pFunc != nullptr);
                      }
                      unknown = g_unknownFunction.index;
                      RValue result;
                      RValue_InitUndefined(&result);
                      // Calling the refused index must produce the report checked below and
                      // return, so that the game still ends with 0.
                      Builtin_CallByIndex(nullptr, nullptr, result, 0, unknown, nullptr);
                      return true;
                  },
                  FillShortened),
              0);
    // The loop below uses the position as an index into kEvents, so the size has to be right
    // first.
    ASSERT_EQ(bound.size(), 32u);
    for (size_t i = 0; i < bound.size(); ++i)
        EXPECT_EQ(bound[i], i < 14) << kEvents[i].name;
    EXPECT_EQ(unknown, -1);
    EXPECT_NE(ReadText(Path("out.txt")).find("Call to unregistered builtin function index -1"), std::string::npos)
        << ReadText(Path("out.txt")) << ReadText(Path("log.txt"));
}

TEST_F(GameRun, AGameFileNamedOnTheCommandLineIsNotReadWhenTheImageIsEmbedded) {
    // Not a readable image, so a runner that did open it could not come up with the 64 instances
    // expected below.
    WriteFile(Path("other/data.win"), "not a data image");
    size_t instances = 0;
    EXPECT_EQ(Run(
                  [&](int) {
                      instances = Instances().size();
                      return true;
                  },
                  nullptr, {"-game", Path("other/data.win")}),
              0);
    EXPECT_EQ(instances, 64u);
}

// ---- The operators of the routines ----

TEST(GameOperators, CompareDivideAndNegateAsTheScriptDoes) {
    // Equality has a tolerance: a difference of 1e-11 counts as equal and one of 0.001 does not.
    EXPECT_TRUE(game::Equal(3.00000000001, 3));
    EXPECT_FALSE(game::Equal(3.001, 3));
    // A number is true only above 0.5, so exactly 0.5 is still false and its negation is 1.
    EXPECT_EQ(game::Not(0.5), 1);
    EXPECT_EQ(game::Not(0.51), 0);
    EXPECT_FALSE(game::Truth(0.5));
    EXPECT_TRUE(game::Truth(0.51));
    // Both operands lose their fraction before the division, and the quotient is cut towards zero.
    // So -49 div 48 is -1 and not -2, and 100 div 33.9 is 100 / 33, cut to 3. A divisor of 0.5
    // becomes 0, for which the result is 0.
    const struct {
        double a, b, quotient;
    } divisions[] = {{-7, 48, 0}, {95, 48, 1}, {-49, 48, -1}, {47.9, 48, 0}, {100, 33.9, 3}, {5, 0.5, 0}};
    for (const auto& d : divisions)
        EXPECT_EQ(game::Div(d.a, d.b), d.quotient) << d.a << " div " << d.b;
    EXPECT_TRUE(game::Less(1, 2));
    // The order comparisons use the tolerance as well: a value 1e-11 below 2 counts as equal to 2,
    // so it is not less but is greater or equal.
    EXPECT_FALSE(game::Less(2 - 1e-11, 2));
    EXPECT_TRUE(game::GreaterEqual(2 - 1e-11, 2));
    EXPECT_FALSE(game::Greater(2 + 1e-11, 2));
}

}  // namespace
