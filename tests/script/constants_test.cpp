/*
 * Checks the table of named constants and the two ways of searching it. Constant_InitBuiltin,
 * Constant_Add, Constant_AddReal and Constant_Define append to one shared table, and the order of
 * adding matters because a later definition hides an earlier one of the same name. Constant_Find
 * ignores case, whereas Constant_LookupAsset first asks the host for resources by name and then
 * compares constants with exact case. Values are reference counted, so several tests follow the
 * count of a string as it goes in and comes out.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "script_fakes.h"

namespace {

using valuetest::Real;
using valuetest::Str;

class ConstantsTest : public scripttest::ScriptTest {};

// Reads the number of a constant. A missing name fails the test but returns -999999, which no test
// expects, so the caller carries on without dereferencing null. It reads val without checking the
// kind, so it suits real constants.
double ValueOf(const char* name) {
    const RValue* value = Constant_Find(name);
    EXPECT_NE(value, nullptr) << name;
    return value != nullptr ? value->val : -999999.0;
}

TEST_F(ConstantsTest, BuiltinConstantsAreRegisteredInOrder) {
    Constant_InitBuiltin();
    // The built-ins come in two runs: 414 at indexes 0 to 413, then 92 at 414 to 505. Index 506 is
    // the first without a name.
    ASSERT_EQ(Constant_Count(), 414 + 92);
    struct Entry {
        int index;
        const char* name;
    };
    const Entry order[] = {
        {0, "self"},
        {8, "pi"},
        {9, "pr_pointlist"},
        {15, "c_aqua"},
        {33, "c_orange"},
        {34, "bm_normal"},
        {413, "timezone_utc"},
        {414, "os_unknown"},
        {436, "os_llvm_win32"},
        {505, "fb_login_forcing_safari"},
    };
    for (const Entry& e : order)
        EXPECT_STREQ(Constant_GetName(e.index), e.name) << e.index;
    EXPECT_EQ(Constant_GetName(506), nullptr);
}

TEST_F(ConstantsTest, BuiltinConstantValues) {
    Constant_InitBuiltin();
    struct Entry {
        const char* name;
        double value;
    };
    // Values as the engine defines them: colours 0xBBGGRR, Windows key codes,
    // gamepad codes from 0x8001, the runs that count up from their first value.
    const Entry values[] = {
        {"self", -1},
        {"other", -2},
        {"all", -3},
        {"noone", -4},
        {"global", -5},
        {"local", -7},
        {"true", 1},
        {"false", 0},
        {"pr_trianglefan", 6},
        {"c_red", 255},
        {"c_blue", 16711680},
        {"c_orange", 4235519},
        {"c_white", 16777215},
        {"c_silver", 12632256},
        {"bm_inv_dest_colour", 10},
        {"bm_src_alpha_sat", 11},
        {"se_equalizer", 64},
        {"fa_archive", 32},
        {"mb_any", -1},
        {"mb_none", 0},
        {"mb_middle", 3},
        {"vk_f1", 112},
        {"vk_ralt", 165},
        {"vk_numpad9", 105},
        {"gp_face1", 32769},
        {"gp_axisrv", 32788},
        {"ev_mouse_wheel_down", 61},
        {"ev_close_button", 30},
        {"ev_gui", 64},
        {"ty_string", 1},
        {"dll_stdcall", 1},
        {"cr_size_all", -22},
        {"pt_shape_snow", 13},
        {"ef_snow", 11},
        {"display_portrait_flipped", 3},
        {"phy_joint_angle", 8},
        {"phy_joint_motor_speed", 7},
        {"phy_debug_render_collision_pairs", 64},
        {"audio_falloff_exponent_distance_clamped", 6},
        {"audio_3d", 2},
        {"ov_achievements", 5},
        {"lb_disp_time_ms", 3},
        {"ugc_match_ControllerBindings", 11},
        {"timezone_utc", 1},
        {"os_unknown", -1},
        {"os_amazon", 19},
        {"os_llvm_winphone", 65543},
        {"device_emulator", 256},
        {"device_tablet", 2},
        {"browser_not_a_browser", -1},
        {"browser_ie_mobile", 10},
        {"of_challenge_tie", 2},
        {"leaderboard_type_time_mins_secs", 1},
        {"achievement_challenge_launched", 1011},
        {"achievement_type_achievement_score", 1},
        {"asset_unknown", -1},
        {"asset_timeline", 8},
        {"ds_type_map", 1},
        {"ds_type_priority", 6},
        {"fb_login_forcing_safari", 5},
    };
    // Traced for one colour: c_orange is 4235519, or 0x40A0FF, which is blue 0x40, green 0xA0 and
    // red 0xFF. Likewise gp_face1 is 32769, or 0x8001.
    for (const Entry& e : values)
        EXPECT_EQ(ValueOf(e.name), e.value) << e.name;

    // pi is the single-precision pi widened: 0x400921FB60000000.
    double pi = ValueOf("pi");
    uint64_t bits = 0;
    // The bits are compared because the two versions of pi differ late: the widened float is about
    // 3.14159274, the double about 3.14159265.
    memcpy(&bits, &pi, sizeof(bits));
    EXPECT_EQ(bits, 0x400921FB60000000ull);
    for (int i = 0; i < Constant_Count(); ++i) {
        EXPECT_EQ(Constant_Find(Constant_GetName(i))->kind, static_cast<uint32_t>(VALUE_REAL));
    }
}

TEST_F(ConstantsTest, FindIgnoresCaseAndTheLatestDefinitionWins) {
    Constant_InitBuiltin();
    EXPECT_EQ(ValueOf("C_RED"), 255);
    EXPECT_EQ(ValueOf("Vk_Escape"), 27);
    // The names differ in case alone, so to Constant_Find they are one constant, and the 20 added
    // last hides the 10.
    Constant_AddReal("Level_Max", 10);
    Constant_AddReal("level_max", 20);
    EXPECT_EQ(ValueOf("LEVEL_MAX"), 20);
    EXPECT_EQ(Constant_Find("c_re"), nullptr);
    EXPECT_EQ(Constant_Find("c_redd"), nullptr);
    EXPECT_EQ(Constant_Find(nullptr), nullptr);
}

TEST_F(ConstantsTest, ValuesAreCountedCopies) {
    RValue text = Str("hello");
    Constant_Add("greeting", text);
    // One count belongs to the test's own value and one to the table. Releasing the first must
    // leave the string readable through the second.
    EXPECT_EQ(text.pRefString->m_refCount, 2);
    const RValue* stored = Constant_Find("greeting");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->pRefString, text.pRefString);
    RValue_Release(&text);
    EXPECT_STREQ(Constant_Find("GREETING")->pRefString->m_pString, "hello");
}

TEST_F(ConstantsTest, NameValidation) {
    struct Case {
        const char* text;
        bool valid;
    };
    // A name starts with a letter or underscore and goes on with letters, digits or underscores.
    // Bytes outside ASCII are refused, even after a valid start as in the fourth row from the
    // end's neighbours.
    const Case cases[] = {
        {"_", true},    {"a", true},    {"Z9_", true}, {"_9", true},          {"", false},   {"9abc", false},
        {"a-b", false}, {"a b", false}, {"é", false},  {"ab\xC3\xA9", false}, {"$x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Constant_IsValidName(c.text), c.valid) << c.text;
    EXPECT_FALSE(Constant_IsValidName(nullptr));
}

TEST_F(ConstantsTest, DefineTrimsAndAddsZero) {
    EXPECT_TRUE(Constant_Define("  \tmax_lives \r\n"));
    ASSERT_EQ(Constant_Count(), 1);
    EXPECT_STREQ(Constant_GetName(0), "max_lives");
    EXPECT_EQ(ValueOf("max_lives"), 0.0);
    EXPECT_TRUE(Constant_Define("_"));
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(ConstantsTest, DefineRefusesInvalidNamesWithTheMessage) {
    EXPECT_FALSE(Constant_Define(" 9lives "));
    EXPECT_FALSE(Constant_Define("   "));
    // The name has to reach the message as plain text; used as a format string, its percent signs
    // would be interpreted.
    EXPECT_FALSE(Constant_Define("%s%n"));
    ASSERT_EQ(host.messages.size(), 3u);
    EXPECT_EQ(host.messages[0], "Constant name 9lives  is not valid.");
    EXPECT_EQ(host.messages[1], "Constant name   is not valid.");
    EXPECT_EQ(host.messages[2], "Constant name %s%n  is not valid.");
    EXPECT_EQ(Constant_Count(), 0);
}

TEST_F(ConstantsTest, PrepareStopsAtTheFirstInvalidName) {
    const char* names[] = {"first", "2nd", "third"};
    EXPECT_FALSE(Code_Constant_Prepare(names, 3));
    // The call does not roll back: "first" stays registered although the whole list was refused,
    // and "third" is never tried.
    EXPECT_EQ(Constant_Count(), 1);
    EXPECT_EQ(Constant_Find("third"), nullptr);
    const char* good[] = {"a", "b"};
    EXPECT_TRUE(Code_Constant_Prepare(good, 2));
    EXPECT_TRUE(Code_Constant_Prepare(nullptr, 0));
}

TEST_F(ConstantsTest, LookupAssetSearchesResourcesInOrderThenConstantsExactly) {
    Constant_InitBuiltin();
    // Names given to two kinds reveal the search order. Object beats Sprite, so spr_player gives 4
    // and not 9, and TimeLine beats Room, so tl_intro gives 1 and not 5. The room called C_RED
    // hides no constant for the lower-case c_red, which still gives 255.
    host.assets[{AssetKind::Object, "spr_player"}] = 4;
    host.assets[{AssetKind::Sprite, "spr_player"}] = 9;
    host.assets[{AssetKind::Sprite, "spr_wall"}] = 2;
    host.assets[{AssetKind::Shader, "sh_blur"}] = 0;
    host.assets[{AssetKind::Room, "C_RED"}] = 7;
    host.assets[{AssetKind::TimeLine, "tl_intro"}] = 1;
    host.assets[{AssetKind::Room, "tl_intro"}] = 5;
    Constant_AddReal("My_Const", 42);

    struct Case {
        const char* name;
        bool found;
        double value;
    };
    const Case cases[] = {
        {"spr_player", true, 4}, {"spr_wall", true, 2},  {"sh_blur", true, 0}, {"C_RED", true, 7},
        {"tl_intro", true, 1},   {"c_red", true, 255},   {"C_Red", false, -1}, {"My_Const", true, 42},
        {"my_const", false, -1}, {"nothing", false, -1},
    };
    for (const Case& c : cases) {
        // Starting from a string shows that the old contents are replaced even when the lookup
        // fails, in which case a real -1 is stored.
        RValue out = Str("previous");
        EXPECT_EQ(Constant_LookupAsset(c.name, &out), c.found) << c.name;
        EXPECT_EQ(out.kind, static_cast<uint32_t>(VALUE_REAL)) << c.name;
        EXPECT_EQ(out.val, c.value) << c.name;
    }
}

TEST_F(ConstantsTest, LookupAssetFindsScriptsAfterTimelinesAndBeforeRooms) {
    scripttest::ImageBuilder image, chunk;
    // The text is written before the word that holds its offset, because the argument is evaluated
    // first. The chunk lists offsets into the image, so the entries have to exist before it is
    // built.
    uint32_t entry0 = image.U32(image.Text("scr_move"));
    image.U32(0);
    uint32_t entry1 = image.U32(image.Text("rm_or_script"));
    image.U32(1);
    chunk.U32(2);
    chunk.U32(entry0);
    chunk.U32(entry1);
    static const GameCodeEntry kTable[] = {{"a", nullptr, nullptr}, {"b", nullptr, nullptr}};
    Code_SetCompiledCode(kTable, 2);
    ASSERT_TRUE(Script_Load(chunk.Data(), chunk.Size(), image.Data(), image.Size()));
    host.assets[{AssetKind::Room, "rm_or_script"}] = 3;
    host.assets[{AssetKind::Font, "scr_move"}] = 6;
    RValue out = Real(0);
    // As a room the name would give 3, but the script comes first and gives its own index, 1. For
    // scr_move the font's 6 comes before script 0.
    EXPECT_TRUE(Constant_LookupAsset("rm_or_script", &out));
    EXPECT_EQ(out.val, 1);
    EXPECT_TRUE(Constant_LookupAsset("scr_move", &out));
    EXPECT_EQ(out.val, 6);
}

TEST_F(ConstantsTest, LatestConstantWinsInAssetLookupAndItsValueIsCopied) {
    RValue text = Str("one");
    Constant_Add("dup", text);
    RValue_Release(&text);
    text = Str("two");
    Constant_Add("dup", text);
    RValue_Release(&text);
    RValue out = Real(0);
    EXPECT_TRUE(Constant_LookupAsset("dup", &out));
    ASSERT_EQ(out.Kind(), static_cast<uint32_t>(VALUE_STRING));
    EXPECT_STREQ(out.pRefString->m_pString, "two");
    // The table holds one count and out the other, so out has to be released separately.
    EXPECT_EQ(out.pRefString->m_refCount, 2);
    RValue_Release(&out);
}

TEST_F(ConstantsTest, FreeAllReleasesEverything) {
    Constant_InitBuiltin();
    RValue text = Str("kept");
    Constant_Add("text", text);
    RValue_Release(&text);
    Constant_FreeAll();
    EXPECT_EQ(Constant_Count(), 0);
    EXPECT_EQ(Constant_Find("self"), nullptr);
}

}  // namespace
