/*
 * Keeps a growing list of named values and answers lookups by name. Constant_Add is the one place
 * that appends: the built-in tables reach it through Constant_AddReal, and so do names that
 * Constant_Define has accepted. Both searches run from the newest entry back to the oldest, so
 * adding a name again hides the earlier entry instead of replacing it. Constant_LookupAsset asks
 * for assets and scripts first and falls back on this list only when none of them has the name.
 * Constant_FreeAll returns everything to the empty starting state, after which the list can be
 * filled again.
 */
#include "script/constants.h"

#include <cstring>
#include <string>

#include "core/memory_manager.h"
#include "core/text_util.h"
#include "script/runner_hooks.h"
#include "script/script.h"

namespace {

// Parallel to g_values: index i in both arrays is one constant. Each name is a copy owned by the
// table and freed in Constant_FreeAll. The pointer is null while the table is empty.
char** g_names = nullptr;
// Owned by the table and moved by reallocation, so a pointer handed out by Constant_Find holds
// only until the next add or Constant_FreeAll.
RValue* g_values = nullptr;
// Number of filled entries and also the exact size of both arrays, since no spare room is kept.
int g_count = 0;

// A row of the fixed tables below. The names are string literals, and Constant_Add copies them, so
// every entry in the live table can be freed in the same way.
struct RealConstant {
    const char* name;
    // Always a real, so true and false are the numbers 1 and 0 and not booleans. Colours keep red
    // in the low byte: c_red is 255, c_lime 65280 (255 * 256) and c_blue 16711680 (255 * 65536).
    // pi is the single-precision rounding, not the closest double, so comparisons against a more
    // exact pi differ from about the eighth digit.
    double value;
};

// Registration order matters only for repeated names; none repeats here.
const RealConstant kBuiltinConstants[] = {
    {"self", -1},
    {"other", -2},
    {"all", -3},
    {"noone", -4},
    {"global", -5},
    {"local", -7},
    {"true", 1},
    {"false", 0},
    {"pi", 3.1415927410125732},
    {"pr_pointlist", 1},
    {"pr_linelist", 2},
    {"pr_linestrip", 3},
    {"pr_trianglelist", 4},
    {"pr_trianglestrip", 5},
    {"pr_trianglefan", 6},
    {"c_aqua", 16776960},
    {"c_black", 0},
    {"c_blue", 16711680},
    {"c_dkgray", 4210752},
    {"c_fuchsia", 16711935},
    {"c_gray", 8421504},
    {"c_green", 32768},
    {"c_lime", 65280},
    {"c_ltgray", 12632256},
    {"c_maroon", 128},
    {"c_navy", 8388608},
    {"c_olive", 32896},
    {"c_purple", 8388736},
    {"c_red", 255},
    {"c_silver", 12632256},
    {"c_teal", 8421376},
    {"c_white", 16777215},
    {"c_yellow", 65535},
    {"c_orange", 4235519},
    {"bm_normal", 0},
    {"bm_add", 1},
    {"bm_max", 2},
    {"bm_subtract", 3},
    {"bm_zero", 1},
    {"bm_one", 2},
    {"bm_src_color", 3},
    {"bm_src_colour", 3},
    {"bm_inv_src_color", 4},
    {"bm_inv_src_colour", 4},
    {"bm_src_alpha", 5},
    {"bm_inv_src_alpha", 6},
    {"bm_dest_alpha", 7},
    {"bm_inv_dest_alpha", 8},
    {"bm_dest_color", 9},
    {"bm_dest_colour", 9},
    {"bm_inv_dest_colour", 10},
    {"bm_src_alpha_sat", 11},
    {"se_none", 0},
    {"se_chorus", 1},
    {"se_echo", 2},
    {"se_flanger", 4},
    {"se_gargle", 8},
    {"se_reverb", 16},
    {"se_compressor", 32},
    {"se_equalizer", 64},
    {"fa_left", 0},
    {"fa_center", 1},
    {"fa_right", 2},
    {"fa_top", 0},
    {"fa_middle", 1},
    {"fa_bottom", 2},
    {"fa_readonly", 1},
    {"fa_hidden", 2},
    {"fa_sysfile", 4},
    {"fa_volumeid", 8},
    {"fa_directory", 16},
    {"fa_archive", 32},
    {"mb_any", -1},
    {"mb_none", 0},
    {"mb_left", 1},
    {"mb_right", 2},
    {"mb_middle", 3},
    {"vk_nokey", 0},
    {"vk_anykey", 1},
    {"vk_enter", 13},
    {"vk_return", 13},
    {"vk_shift", 16},
    {"vk_control", 17},
    {"vk_alt", 18},
    {"vk_escape", 27},
    {"vk_space", 32},
    {"vk_backspace", 8},
    {"vk_tab", 9},
    {"vk_pause", 19},
    {"vk_printscreen", 44},
    {"vk_left", 37},
    {"vk_right", 39},
    {"vk_up", 38},
    {"vk_down", 40},
    {"vk_home", 36},
    {"vk_end", 35},
    {"vk_delete", 46},
    {"vk_insert", 45},
    {"vk_pageup", 33},
    {"vk_pagedown", 34},
    {"vk_f1", 112},
    {"vk_f2", 113},
    {"vk_f3", 114},
    {"vk_f4", 115},
    {"vk_f5", 116},
    {"vk_f6", 117},
    {"vk_f7", 118},
    {"vk_f8", 119},
    {"vk_f9", 120},
    {"vk_f10", 121},
    {"vk_f11", 122},
    {"vk_f12", 123},
    {"vk_numpad0", 96},
    {"vk_numpad1", 97},
    {"vk_numpad2", 98},
    {"vk_numpad3", 99},
    {"vk_numpad4", 100},
    {"vk_numpad5", 101},
    {"vk_numpad6", 102},
    {"vk_numpad7", 103},
    {"vk_numpad8", 104},
    {"vk_numpad9", 105},
    {"vk_divide", 111},
    {"vk_multiply", 106},
    {"vk_subtract", 109},
    {"vk_add", 107},
    {"vk_decimal", 110},
    {"vk_lshift", 160},
    {"vk_lcontrol", 162},
    {"vk_lalt", 164},
    {"vk_rshift", 161},
    {"vk_rcontrol", 163},
    {"vk_ralt", 165},
    {"gp_face1", 32769},
    {"gp_face2", 32770},
    {"gp_face3", 32771},
    {"gp_face4", 32772},
    {"gp_shoulderl", 32773},
    {"gp_shoulderr", 32774},
    {"gp_shoulderlb", 32775},
    {"gp_shoulderrb", 32776},
    {"gp_select", 32777},
    {"gp_start", 32778},
    {"gp_stickl", 32779},
    {"gp_stickr", 32780},
    {"gp_padu", 32781},
    {"gp_padd", 32782},
    {"gp_padl", 32783},
    {"gp_padr", 32784},
    {"gp_axislh", 32785},
    {"gp_axislv", 32786},
    {"gp_axisrh", 32787},
    {"gp_axisrv", 32788},
    {"ev_create", 0},
    {"ev_destroy", 1},
    {"ev_step", 3},
    {"ev_alarm", 2},
    {"ev_keyboard", 5},
    {"ev_mouse", 6},
    {"ev_collision", 4},
    {"ev_other", 7},
    {"ev_draw", 8},
    {"ev_keypress", 9},
    {"ev_keyrelease", 10},
    {"ev_left_button", 0},
    {"ev_right_button", 1},
    {"ev_middle_button", 2},
    {"ev_no_button", 3},
    {"ev_left_press", 4},
    {"ev_right_press", 5},
    {"ev_middle_press", 6},
    {"ev_left_release", 7},
    {"ev_right_release", 8},
    {"ev_middle_release", 9},
    {"ev_mouse_enter", 10},
    {"ev_mouse_leave", 11},
    {"ev_global_press", 12},
    {"ev_global_release", 13},
    {"ev_joystick1_left", 16},
    {"ev_joystick1_right", 17},
    {"ev_joystick1_up", 18},
    {"ev_joystick1_down", 19},
    {"ev_joystick1_button1", 21},
    {"ev_joystick1_button2", 22},
    {"ev_joystick1_button3", 23},
    {"ev_joystick1_button4", 24},
    {"ev_joystick1_button5", 25},
    {"ev_joystick1_button6", 26},
    {"ev_joystick1_button7", 27},
    {"ev_joystick1_button8", 28},
    {"ev_joystick2_left", 31},
    {"ev_joystick2_right", 32},
    {"ev_joystick2_up", 33},
    {"ev_joystick2_down", 34},
    {"ev_joystick2_button1", 36},
    {"ev_joystick2_button2", 37},
    {"ev_joystick2_button3", 38},
    {"ev_joystick2_button4", 39},
    {"ev_joystick2_button5", 40},
    {"ev_joystick2_button6", 41},
    {"ev_joystick2_button7", 42},
    {"ev_joystick2_button8", 43},
    {"ev_global_left_button", 50},
    {"ev_global_right_button", 51},
    {"ev_global_middle_button", 52},
    {"ev_global_left_press", 53},
    {"ev_global_right_press", 54},
    {"ev_global_middle_press", 55},
    {"ev_global_left_release", 56},
    {"ev_global_right_release", 57},
    {"ev_global_middle_release", 58},
    {"ev_mouse_wheel_up", 60},
    {"ev_mouse_wheel_down", 61},
    {"ev_outside", 0},
    {"ev_boundary", 1},
    {"ev_game_start", 2},
    {"ev_game_end", 3},
    {"ev_room_start", 4},
    {"ev_room_end", 5},
    {"ev_no_more_lives", 6},
    {"ev_animation_end", 7},
    {"ev_end_of_path", 8},
    {"ev_no_more_health", 9},
    {"ev_user0", 10},
    {"ev_user1", 11},
    {"ev_user2", 12},
    {"ev_user3", 13},
    {"ev_user4", 14},
    {"ev_user5", 15},
    {"ev_user6", 16},
    {"ev_user7", 17},
    {"ev_user8", 18},
    {"ev_user9", 19},
    {"ev_user10", 20},
    {"ev_user11", 21},
    {"ev_user12", 22},
    {"ev_user13", 23},
    {"ev_user14", 24},
    {"ev_user15", 25},
    {"ev_close_button", 30},
    {"ev_step_normal", 0},
    {"ev_step_begin", 1},
    {"ev_step_end", 2},
    {"ev_gui", 64},
    {"ty_real", 0},
    {"ty_string", 1},
    {"dll_cdecl", 0},
    {"dll_stdcall", 1},
    {"cr_default", 0},
    {"cr_none", -1},
    {"cr_arrow", -2},
    {"cr_cross", -3},
    {"cr_beam", -4},
    {"cr_size_nesw", -6},
    {"cr_size_ns", -7},
    {"cr_size_nwse", -8},
    {"cr_size_we", -9},
    {"cr_uparrow", -10},
    {"cr_hourglass", -11},
    {"cr_drag", -12},
    {"cr_nodrop", -13},
    {"cr_hsplit", -14},
    {"cr_vsplit", -15},
    {"cr_multidrag", -16},
    {"cr_sqlwait", -17},
    {"cr_no", -18},
    {"cr_appstart", -19},
    {"cr_help", -20},
    {"cr_handpoint", -21},
    {"cr_size_all", -22},
    {"pt_shape_pixel", 0},
    {"pt_shape_disk", 1},
    {"pt_shape_square", 2},
    {"pt_shape_line", 3},
    {"pt_shape_star", 4},
    {"pt_shape_circle", 5},
    {"pt_shape_ring", 6},
    {"pt_shape_sphere", 7},
    {"pt_shape_flare", 8},
    {"pt_shape_spark", 9},
    {"pt_shape_explosion", 10},
    {"pt_shape_cloud", 11},
    {"pt_shape_smoke", 12},
    {"pt_shape_snow", 13},
    {"ps_distr_linear", 0},
    {"ps_distr_gaussian", 1},
    {"ps_distr_invgaussian", 2},
    {"ps_shape_rectangle", 0},
    {"ps_shape_ellipse", 1},
    {"ps_shape_diamond", 2},
    {"ps_shape_line", 3},
    {"ps_force_constant", 0},
    {"ps_force_linear", 1},
    {"ps_force_quadratic", 2},
    {"ps_deflect_vertical", 0},
    {"ps_deflect_horizontal", 1},
    {"ps_change_all", 0},
    {"ps_change_shape", 1},
    {"ps_change_motion", 2},
    {"ef_explosion", 0},
    {"ef_ring", 1},
    {"ef_ellipse", 2},
    {"ef_firework", 3},
    {"ef_smoke", 4},
    {"ef_smokeup", 5},
    {"ef_star", 6},
    {"ef_spark", 7},
    {"ef_flare", 8},
    {"ef_cloud", 9},
    {"ef_rain", 10},
    {"ef_snow", 11},
    {"display_landscape", 0},
    {"display_portrait", 1},
    {"display_landscape_flipped", 2},
    {"display_portrait_flipped", 3},
    {"phy_joint_anchor_1_x", 0},
    {"phy_joint_anchor_1_y", 1},
    {"phy_joint_anchor_2_x", 2},
    {"phy_joint_anchor_2_y", 3},
    {"phy_joint_reaction_force_x", 4},
    {"phy_joint_reaction_force_y", 5},
    {"phy_joint_reaction_torque", 6},
    {"phy_joint_angle", 8},
    {"phy_joint_motor_speed", 7},
    {"phy_joint_motor_torque", 9},
    {"phy_joint_max_motor_torque", 10},
    {"phy_joint_translation", 11},
    {"phy_joint_speed", 12},
    {"phy_joint_motor_force", 13},
    {"phy_joint_max_motor_force", 14},
    {"phy_joint_length_1", 15},
    {"phy_joint_length_2", 16},
    {"phy_joint_damping_ratio", 17},
    {"phy_joint_frequency", 18},
    {"phy_debug_render_shapes", 1},
    {"phy_debug_render_joints", 2},
    {"phy_debug_render_coms", 4},
    {"phy_debug_render_aabb", 8},
    {"phy_debug_render_obb", 16},
    {"phy_debug_render_core_shapes", 32},
    {"phy_debug_render_collision_pairs", 64},
    {"audio_falloff_none", 0},
    {"audio_falloff_inverse_distance", 1},
    {"audio_falloff_inverse_distance_clamped", 2},
    {"audio_falloff_linear_distance", 3},
    {"audio_falloff_linear_distance_clamped", 4},
    {"audio_falloff_exponent_distance", 5},
    {"audio_falloff_exponent_distance_clamped", 6},
    {"audio_old_system", 0},
    {"audio_new_system", 1},
    {"audio_mono", 0},
    {"audio_stereo", 1},
    {"audio_3d", 2},
    {"ov_friends", 0},
    {"ov_community", 1},
    {"ov_players", 2},
    {"ov_settings", 3},
    {"ov_gamegroup", 4},
    {"ov_achievements", 5},
    {"lb_sort_none", 0},
    {"lb_sort_ascending", 1},
    {"lb_sort_descending", 2},
    {"lb_disp_none", 0},
    {"lb_disp_numeric", 1},
    {"lb_disp_time_sec", 2},
    {"lb_disp_time_ms", 3},
    {"ugc_result_success", 1},
    {"ugc_filetype_community", 0},
    {"ugc_filetype_microtrans", 1},
    {"ugc_visibility_public", 0},
    {"ugc_visibility_friends_only", 1},
    {"ugc_visibility_private", 2},
    {"ugc_query_RankedByVote", 0},
    {"ugc_query_RankedByPublicationDate", 1},
    {"ugc_query_AcceptedForGameRankedByAcceptanceDate", 2},
    {"ugc_query_RankedByTrend", 3},
    {"ugc_query_FavoritedByFriendsRankedByPublicationDate", 4},
    {"ugc_query_CreatedByFriendsRankedByPublicationDate", 5},
    {"ugc_query_RankedByNumTimesReported", 6},
    {"ugc_query_CreatedByFollowedUsersRankedByPublicationDate", 7},
    {"ugc_query_NotYetRated", 8},
    {"ugc_query_RankedByTotalVotesAsc", 9},
    {"ugc_query_RankedByVotesUp", 10},
    {"ugc_query_RankedByTextSearch", 11},
    {"ugc_sortorder_CreationOrderDesc", 0},
    {"ugc_sortorder_CreationOrderAsc", 1},
    {"ugc_sortorder_TitleAsc", 2},
    {"ugc_sortorder_LastUpdatedDesc", 3},
    {"ugc_sortorder_SubscriptionDateDesc", 4},
    {"ugc_sortorder_VoteScoreDesc", 5},
    {"ugc_sortorder_ForModeration", 6},
    {"ugc_list_Published", 0},
    {"ugc_list_VotedOn", 1},
    {"ugc_list_VotedUp", 2},
    {"ugc_list_VotedDown", 3},
    {"ugc_list_WillVoteLater", 4},
    {"ugc_list_Favorited", 5},
    {"ugc_list_Subscribed", 6},
    {"ugc_list_UsedOrPlayed", 7},
    {"ugc_list_Followed", 8},
    {"ugc_match_Items", 0},
    {"ugc_match_Items_Mtx", 1},
    {"ugc_match_Items_ReadyToUse", 2},
    {"ugc_match_Collections", 3},
    {"ugc_match_Artwork", 4},
    {"ugc_match_Videos", 5},
    {"ugc_match_Screenshots", 6},
    {"ugc_match_AllGuides", 7},
    {"ugc_match_WebGuides", 8},
    {"ugc_match_IntegratedGuides", 9},
    {"ugc_match_UsableInGame", 10},
    {"ugc_match_ControllerBindings", 11},
    {"timezone_local", 0},
    {"timezone_utc", 1},
};

// Appended after kBuiltinConstants. No name here occurs in that table, so the order of the two
// does not affect a lookup. Values do repeat, as with os_win32 and os_windows, both 0, so a value
// cannot be turned back into one name.
const RealConstant kPlatformConstants[] = {
    {"os_unknown", -1},
    {"os_win32", 0},
    {"os_windows", 0},
    {"os_macosx", 1},
    {"os_psp", 2},
    {"os_ios", 3},
    {"os_android", 4},
    {"os_symbian", 5},
    {"os_linux", 6},
    {"os_winphone", 7},
    {"os_tizen", 8},
    {"os_win8native", 9},
    {"os_wiiu", 10},
    {"os_3ds", 11},
    {"os_psvita", 12},
    {"os_bb10", 13},
    {"os_ps4", 14},
    {"os_xboxone", 15},
    {"os_ps3", 16},
    {"os_xbox360", 17},
    {"os_uwp", 18},
    {"os_amazon", 19},
    {"os_llvm_win32", 65536},
    {"os_llvm_macosx", 65537},
    {"os_llvm_psp", 65538},
    {"os_llvm_ios", 65539},
    {"os_llvm_android", 65540},
    {"os_llvm_symbian", 65541},
    {"os_llvm_linux", 65542},
    {"os_llvm_winphone", 65543},
    {"device_ios_unknown", -1},
    {"device_ios_iphone", 0},
    {"device_ios_iphone_retina", 1},
    {"device_ios_ipad", 2},
    {"device_ios_ipad_retina", 3},
    {"device_ios_iphone5", 4},
    {"device_emulator", 256},
    {"device_tablet", 2},
    {"browser_not_a_browser", -1},
    {"browser_unknown", 0},
    {"browser_ie", 1},
    {"browser_firefox", 2},
    {"browser_chrome", 3},
    {"browser_safari", 4},
    {"browser_safari_mobile", 5},
    {"browser_opera", 6},
    {"browser_android_default", 7},
    {"browser_windows_store", 8},
    {"browser_tizen", 9},
    {"browser_ie_mobile", 10},
    {"of_challenge_win", 0},
    {"of_challenge_lose", 1},
    {"of_challenge_tie", 2},
    {"leaderboard_type_number", 0},
    {"leaderboard_type_time_mins_secs", 1},
    {"achievement_our_info", 1002},
    {"achievement_friends_info", 1003},
    {"achievement_leaderboard_info", 1004},
    {"achievement_achievement_info", 1005},
    {"achievement_pic_loaded", 1006},
    {"achievement_challenge_completed", 1007},
    {"achievement_challenge_completed_by_remote", 1008},
    {"achievement_challenge_received", 1009},
    {"achievement_challenge_list_received", 1010},
    {"achievement_challenge_launched", 1011},
    {"achievement_filter_all_players", 0},
    {"achievement_filter_friends_only", 1},
    {"achievement_filter_favorites_only", 2},
    {"achievement_type_achievement_challenge", 0},
    {"achievement_type_achievement_score", 1},
    {"asset_unknown", -1},
    {"asset_object", 0},
    {"asset_sprite", 1},
    {"asset_sound", 2},
    {"asset_room", 3},
    {"asset_background", 4},
    {"asset_path", 5},
    {"asset_script", 6},
    {"asset_font", 7},
    {"asset_timeline", 8},
    {"ds_type_map", 1},
    {"ds_type_list", 2},
    {"ds_type_stack", 3},
    {"ds_type_queue", 4},
    {"ds_type_grid", 5},
    {"ds_type_priority", 6},
    {"fb_login_default", 0},
    {"fb_login_fallback_to_webview", 1},
    {"fb_login_no_fallback_to_webview", 2},
    {"fb_login_forcing_webview", 3},
    {"fb_login_use_system_account", 4},
    {"fb_login_forcing_safari", 5},
};

// Folds A to Z only and does not depend on the locale; bytes outside ASCII pass unchanged, so
// accented letters in UTF-8 text match only in the same case.
char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Both texts must be non-null and terminated. "Pi" and "pi" are equal; for "pi" against "pi_x" the
// third step compares the terminator with '_' and returns false, so the loop does not run past the
// end of the shorter text.
bool EqualNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (AsciiLower(*a) != AsciiLower(*b)) return false;
        // Reached only when the two characters match, so a terminator in a means that b ends here
        // too.
        if (*a == '\0') return true;
    }
}

// Plain ranges instead of isalpha keep the answer the same in every locale and accept a negative
// char, which isalpha does not.
bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// Appends without looking for an existing entry of the same name. A null name is ignored and
// leaves the count as it was. The value must not refer to an element of g_values itself, because
// the reallocation below can move that array before the value is read.
void Constant_Add(const char* name, const RValue& value) {
    if (name == nullptr) return;
    // Both arrays grow by exactly one element per call. With 10 entries, room for 11 is requested
    // and the new one goes to index 10. The first call passes the null starting pointers to
    // MemoryManager_Realloc.
    size_t count = static_cast<size_t>(g_count) + 1;
    g_names = static_cast<char**>(MemoryManager_Realloc(g_names, sizeof(char*) * count, __FILE__, __LINE__));
    g_values = static_cast<RValue*>(MemoryManager_Realloc(g_values, sizeof(RValue) * count, __FILE__, __LINE__));
    // The copy lets callers pass short-lived text; Constant_Define frees its trimmed name right
    // after the add.
    g_names[g_count] = Text_Copy(name);
    // The new element is raw memory after the reallocation. It is made a well-formed undefined
    // value first, so that RValue_Assign does not take leftover bytes for an old value.
    RValue* slot = &g_values[g_count];
    slot->v64 = 0;
    slot->flags = 0;
    slot->kind = VALUE_UNDEFINED;
    RValue_Assign(slot, &value);
    // Raised last, once the name and the value are both in place, because g_count is still the
    // index of the new slot in the lines above.
    ++g_count;
}

// Wraps the number in a local real and lets Constant_Add store it. The local refers to nothing
// outside itself, so it needs no release afterwards.
void Constant_AddReal(const char* name, double value) {
    RValue real;
    real.val = value;
    real.flags = 0;
    real.kind = VALUE_REAL;
    Constant_Add(name, real);
}

// Ignores ASCII case, unlike the constant search in Constant_LookupAsset: "C_RED" finds c_red here
// but not there. Returns null for a null or unknown name. The result points into the table, so it
// must be used before the next add and must not be freed by the caller.
const RValue* Constant_Find(const char* name) {
    if (name == nullptr) return nullptr;
    // Newest first, so a later definition wins. If "pi" is defined again through Constant_Define,
    // this finds the new entry with 0 and not the built-in one. The cost grows with the number of
    // constants, as there is no index.
    for (int i = g_count - 1; i >= 0; --i) {
        if (EqualNoCase(g_names[i], name)) return &g_values[i];
    }
    return nullptr;
}

// Accepts an ASCII letter or underscore followed by letters, digits and underscores. "_a1" passes;
// "1a", "a b" and "a-b" fail. It does not trim, so a leading space is refused, and it does not
// check whether the name is already taken.
bool Constant_IsValidName(const char* text) {
    // The empty text fails here as well, since its first character is the terminator; the loop can
    // therefore start at text + 1 without passing the end.
    if (text == nullptr || !(IsLetter(text[0]) || text[0] == '_')) return false;
    for (const char* p = text + 1; *p != '\0'; ++p) {
        if (!(IsLetter(*p) || IsDigit(*p) || *p == '_')) return false;
    }
    return true;
}

// Adds the trimmed name with the real value 0, or shows a message and adds nothing. A name that
// already exists is accepted and gets a second entry, which hides the first in later lookups.
bool Constant_Define(const char* name) {
    char* trimmed = nullptr;
    // Null is treated as the empty text, which then fails the name check and is reported like any
    // other bad name.
    Text_SetTrimmed(&trimmed, name != nullptr ? name : "");
    bool valid = Constant_IsValidName(trimmed);
    if (valid) {
        Constant_AddReal(trimmed, 0.0);
    } else {
        std::string message = std::string("Constant name ") + trimmed + "  is not valid.";
        ScriptHost()->Dialog_ShowMessage(message.c_str());
    }
    // Freed on both paths and only here: the table has its own copy by now, and the message text
    // was built before this point.
    MemoryManager_Free(trimmed);
    return valid;
}

// Stops at the first refused name, so at most one message appears per call. Nothing is rolled
// back: with "a", "2b", "c" the constant a stays in the table, 2b is reported and c is never
// tried. A count of 0 succeeds.
bool Code_Constant_Prepare(const char* const* names, int count) {
    for (int i = 0; i < count; ++i) {
        if (!Constant_Define(names[i])) return false;
    }
    return true;
}

// Resolves a name to an asset index, a script index or the value of a constant. The caller must
// pass a properly initialised value in out, because its old content is released first. On failure,
// a null name included, out is the real -1 and the result is false.
bool Constant_LookupAsset(const char* name, RValue* out) {
    RValue_Free(out);
    out->val = -1.0;
    out->flags = 0;
    out->kind = VALUE_REAL;
    if (name == nullptr) return false;

    // The order of the search is also the precedence between equal names: an object hides a
    // sprite, and both hide a script. Scripts come from Script_Find and not from the host, which
    // is why the kinds are split into two lists around that call.
    static const AssetKind kBeforeScripts[] = {AssetKind::Object, AssetKind::Sprite,     AssetKind::Sound,
                                               AssetKind::Audio,  AssetKind::Background, AssetKind::Path,
                                               AssetKind::Font,   AssetKind::TimeLine};
    // Rooms and shaders are asked after scripts, so a script hides a room of the same name.
    static const AssetKind kAfterScripts[] = {AssetKind::Room, AssetKind::Shader};
    int index = -1;
    for (AssetKind kind : kBeforeScripts) {
        // The test on index stands in for a break: after the first hit the remaining kinds are
        // passed over without asking the host. Index 0 is a valid hit; only negative results keep
        // the search going.
        if (index < 0) index = ScriptHost()->Asset_Find(kind, name);
    }
    if (index < 0) index = Script_Find(name);
    for (AssetKind kind : kAfterScripts) {
        if (index < 0) index = ScriptHost()->Asset_Find(kind, name);
    }
    if (index >= 0) {
        // The flags and the kind were set to a real at the top, so only the number has to be
        // written.
        out->val = index;
        return true;
    }
    // Constants come last, so an asset or a script with the same name hides a constant. The newest
    // entry wins here too, but the comparison is exact in case.
    for (int i = g_count - 1; i >= 0; --i) {
        if (strcmp(g_names[i], name) == 0) {
            // Copies the stored value whatever its kind, so out need not be a real after this,
            // unlike the asset results above.
            RValue_Assign(out, &g_values[i]);
            return true;
        }
    }
    return false;
}

// Fills in the general table and then the platform table, so a caller needs no separate
// Constant_InitPlatform. It does not clear what is already there: a second run without
// Constant_FreeAll appends every entry again, which leaves the values found for these names the
// same but lengthens each search.
void Constant_InitBuiltin() {
    for (const RealConstant& constant : kBuiltinConstants)
        Constant_AddReal(constant.name, constant.value);
    Constant_InitPlatform();
}

void Constant_InitPlatform() {
    for (const RealConstant& constant : kPlatformConstants)
        Constant_AddReal(constant.name, constant.value);
}

// Releases each name and value before the arrays that hold them. Every pointer obtained from
// Constant_Find or Constant_GetName is invalid afterwards.
void Constant_FreeAll() {
    for (int i = 0; i < g_count; ++i) {
        MemoryManager_Free(g_names[i]);
        RValue_Free(&g_values[i]);
    }
    MemoryManager_Free(g_names);
    MemoryManager_Free(g_values);
    // Back to the starting state, so Constant_Add can build a new table from null pointers and a
    // repeated call finds no entries to release.
    g_names = nullptr;
    g_values = nullptr;
    g_count = 0;
}

// Counts entries, not distinct names: a constant defined twice counts as two.
int Constant_Count() {
    return g_count;
}

// Indices follow the order of addition and run from 0 to Constant_Count() - 1; others give null.
// On a table filled from empty by Constant_InitBuiltin, index 0 is "self". The text belongs to the
// table and, unlike a pointer from Constant_Find, stays in place when more constants are added,
// because only the array of pointers moves.
const char* Constant_GetName(int index) {
    if (index < 0 || index >= g_count) return nullptr;
    return g_names[index];
}
