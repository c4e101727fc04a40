/*
 * Describes the compiled-in game to the runner in three tables, for variable names, function names
 * and events, and hands them over in one record. The hook installed at the bottom has start-up
 * fill that record, after which the runner writes ids and indices into the variable and function
 * rows through the pointer tables. Event routines later read the same rows by their position in
 * the enums of game_names.h, so tables and enums have to keep the same order. Until the runner has
 * written them, each id and index is 0 and means nothing.
 */
#include "game_code.h"

#include "game_names.h"
#include "game_routines.h"
#include "runner/startup.h"

namespace game {

namespace {

// Ids and indices start at 0; the runner writes them after the chunks.
GameCodeVariableRef g_variables[VARIABLE_NAME_COUNT] = {
    {"curr_map", 0},
    {"quest", 0},
    {"mixed", 0},
    {"id", 0},
    {"inst_ctrl_tracker", 0},
    {"dr_id", 0},
    {"dr_reset", 0},
    {"dr_load", 0},
    {"inst_grid_ow", 0},
    {"i", 0},
    {"dat_ow", 0},
    {"inst_tri", 0},
    {"inst_num", 0},
    {"dat_tri", 0},
    {"inst_heart", 0},
    {"dat_heart", 0},
    {"inst_item_gen", 0},
    {"dat_item_gen", 0},
    {"item_type", 0},
    {"wheel_done", 0},
    {"async_load", 0},
    {"fs", 0},
    {"alarm", 0},
    {"x", 0},
    {"y", 0},
    {"inst_deglitch", 0},
    {"loc_x", 0},
    {"loc_y", 0},
    {"loc_screen", 0},
    {"mouse_x", 0},
    {"mouse_y", 0},
    {"alpha", 0},
    {"image_single", 0},
    {"image_xscale", 0},
    {"image_yscale", 0},
};

// Row order is the FunctionName order: F_DRAW_TEXT is 9 and row 9 is draw_text. Two swapped rows
// would still compile, but each call would reach the other builtin. A name added to the enum
// without a row here leaves a last row with a null name.
GameCodeFunctionRef g_functions[FUNCTION_NAME_COUNT] = {
    {"event_user", 0},
    {"ds_map_find_value", 0},
    {"file_text_open_read", 0},
    {"file_text_read_real", 0},
    {"file_text_readln", 0},
    {"file_text_close", 0},
    {"file_text_open_write", 0},
    {"file_text_write_real", 0},
    {"file_text_writeln", 0},
    {"draw_text", 0},
    {"show_question_async", 0},
    {"draw_sprite", 0},
    {"string", 0},
    {"instance_position", 0},
    {"sprite_get_number", 0},
};

// Ties each event name of the data image to its routine. The tracker's names are the same strings
// its routines give to CallRecord, so a rename has to be made in both places. Other_10 and
// Other_11 are user events 0 and 1, which is how event_user(0) reaches Tracker_Save and
// event_user(1) reaches Tracker_Load.
const GameCodeEntry g_events[GAME_EVENT_COUNT] = {
    {"tsl_Object_o_ctrl_tracker_Create_0", Tracker_Create, nullptr},
    {"tsl_Object_o_ctrl_tracker_Alarm_0", Tracker_Alarm0, nullptr},
    {"tsl_Object_o_ctrl_tracker_Step_1", Tracker_BeginStep, nullptr},
    {"tsl_Object_o_ctrl_tracker_Other_63", Tracker_DialogResult, nullptr},
    {"tsl_Object_o_ctrl_tracker_Other_11", Tracker_Load, nullptr},
    {"tsl_Object_o_ctrl_tracker_Other_10", Tracker_Save, nullptr},
    {"tsl_Object_o_ctrl_tracker_Other_3", Tracker_GameEnd, nullptr},
    {"tsl_Object_o_ctrl_tracker_Draw_0", Tracker_Draw, nullptr},
    {"tsl_Object_o_ctrl_tracker_KeyPress_113", Tracker_KeyF2, nullptr},
    {"tsl_Object_o_ctrl_tracker_KeyPress_112", Tracker_KeyF1, nullptr},
    {"tsl_Object_o_btn_tri_Create_0", Tri_Create, nullptr},
    {"tsl_Object_o_btn_tri_Mouse_4", Tri_LeftPressed, nullptr},
    {"tsl_Object_o_btn_tri_Draw_0", Tri_Draw, nullptr},
    {"tsl_Object_o_btn_heart_Create_0", Heart_Create, nullptr},
    {"tsl_Object_o_btn_heart_Mouse_6", Heart_MiddlePressed, nullptr},
    {"tsl_Object_o_btn_heart_Mouse_5", Heart_RightPressed, nullptr},
    {"tsl_Object_o_btn_heart_Mouse_4", Heart_LeftPressed, nullptr},
    {"tsl_Object_o_btn_heart_Draw_0", Heart_Draw, nullptr},
    {"tsl_Object_o_grid_ow_Create_0", Grid_Create, nullptr},
    {"tsl_Object_o_grid_ow_Step_1", Grid_BeginStep, nullptr},
    {"tsl_Object_o_grid_ow_Mouse_61", Grid_WheelDown, nullptr},
    {"tsl_Object_o_grid_ow_Mouse_60", Grid_WheelUp, nullptr},
    {"tsl_Object_o_grid_ow_Mouse_5", Grid_RightPressed, nullptr},
    {"tsl_Object_o_grid_ow_Mouse_4", Grid_LeftPressed, nullptr},
    {"tsl_Object_o_grid_ow_Draw_0", Grid_Draw, nullptr},
    {"tsl_Object_o_btn_item_generic_Create_0", Item_Create, nullptr},
    {"tsl_Object_o_btn_item_generic_Mouse_4", Item_LeftPressed, nullptr},
    {"tsl_Object_o_btn_item_generic_Draw_0", Item_Draw, nullptr},
    {"tsl_Object_o_btn_quest_Create_0", Quest_Create, nullptr},
    {"tsl_Object_o_btn_quest_Mouse_4", Quest_LeftPressed, nullptr},
    {"tsl_Object_o_btn_mix_Create_0", Mix_Create, nullptr},
    {"tsl_Object_o_btn_mix_Mouse_4", Mix_LeftPressed, nullptr},
};

}  // namespace

// Null-ended, as the runner walks them.
GameCodeVariableRef* VariableTable[VARIABLE_NAME_COUNT + 1] = {
    &g_variables[0],  &g_variables[1],  &g_variables[2],  &g_variables[3],  &g_variables[4],  &g_variables[5],
    &g_variables[6],  &g_variables[7],  &g_variables[8],  &g_variables[9],  &g_variables[10], &g_variables[11],
    &g_variables[12], &g_variables[13], &g_variables[14], &g_variables[15], &g_variables[16], &g_variables[17],
    &g_variables[18], &g_variables[19], &g_variables[20], &g_variables[21], &g_variables[22], &g_variables[23],
    &g_variables[24], &g_variables[25], &g_variables[26], &g_variables[27], &g_variables[28], &g_variables[29],
    &g_variables[30], &g_variables[31], &g_variables[32], &g_variables[33], &g_variables[34], nullptr};
// A name added to the enum needs its pointer here as well as its row. Without it the entry is
// null, so a walk that ends at the first null stops early and a lookup by that name goes through a
// null pointer.
GameCodeFunctionRef* FunctionTable[FUNCTION_NAME_COUNT + 1] = {
    &g_functions[0],  &g_functions[1],  &g_functions[2],  &g_functions[3], &g_functions[4],  &g_functions[5],
    &g_functions[6],  &g_functions[7],  &g_functions[8],  &g_functions[9], &g_functions[10], &g_functions[11],
    &g_functions[12], &g_functions[13], &g_functions[14], nullptr};

}  // namespace game

// The record only points at tables of static lifetime, so it owns nothing and may be filled more
// than once with the same result. A null record is handed back as null.
GameCodeDescriptor* GameCode_FillDescriptor(GameCodeDescriptor* descriptor) {
    if (descriptor == nullptr) return nullptr;
    descriptor->image = GameCode_Image;
    descriptor->imageLength = GameCode_ImageLength;
    descriptor->globalCount = GAME_GLOBAL_SLOTS;
    descriptor->instanceCount = GAME_INSTANCE_SLOTS;
    descriptor->eventCount = GAME_EVENT_COUNT;
    descriptor->variables = game::VariableTable;
    descriptor->functions = game::FunctionTable;
    descriptor->events = game::g_events;
    return descriptor;
}

namespace {

// Drops the returned pointer, because the start-up hook is a function without a result.
void FillForStartUp(GameCodeDescriptor* descriptor) {
    GameCode_FillDescriptor(descriptor);
}

}  // namespace

void GameCode_InstallHooks() {
    // The current hooks are read, one is replaced and the whole set is written back, so the other
    // hooks keep their values. The call has to come before the start-up that is to use it.
    RunnerStartupHooks hooks = Runner_StartupHooks();
    hooks.fillDescriptor = FillForStartUp;
    Runner_SetStartupHooks(hooks);
}
