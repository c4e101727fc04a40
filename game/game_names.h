// The names the event routines refer to: positions in the descriptor's
// variable and function tables, and the slots of the game's own variables.
#pragma once

#include <cstdint>

struct GameCodeVariableRef;
struct GameCodeFunctionRef;

namespace game {

// Positions in the variable-name table.
enum VariableName : int {
    V_CURR_MAP,
    V_QUEST,
    V_MIXED,
    V_ID,
    V_INST_CTRL_TRACKER,
    V_DR_ID,
    V_DR_RESET,
    V_DR_LOAD,
    V_INST_GRID_OW,
    V_I,
    V_DAT_OW,
    V_INST_TRI,
    V_INST_NUM,
    V_DAT_TRI,
    V_INST_HEART,
    V_DAT_HEART,
    V_INST_ITEM_GEN,
    V_DAT_ITEM_GEN,
    V_ITEM_TYPE,
    V_WHEEL_DONE,
    V_ASYNC_LOAD,
    V_FS,
    V_ALARM,
    V_X,
    V_Y,
    V_INST_DEGLITCH,
    V_LOC_X,
    V_LOC_Y,
    V_LOC_SCREEN,
    V_MOUSE_X,
    V_MOUSE_Y,
    V_ALPHA,
    V_IMAGE_SINGLE,
    V_IMAGE_XSCALE,
    V_IMAGE_YSCALE,
    VARIABLE_NAME_COUNT
};

// Positions in the function-name table.
enum FunctionName : int {
    F_EVENT_USER,
    F_DS_MAP_FIND_VALUE,
    F_FILE_TEXT_OPEN_READ,
    F_FILE_TEXT_READ_REAL,
    F_FILE_TEXT_READLN,
    F_FILE_TEXT_CLOSE,
    F_FILE_TEXT_OPEN_WRITE,
    F_FILE_TEXT_WRITE_REAL,
    F_FILE_TEXT_WRITELN,
    F_DRAW_TEXT,
    F_SHOW_QUESTION_ASYNC,
    F_DRAW_SPRITE,
    F_STRING,
    F_INSTANCE_POSITION,
    F_SPRITE_GET_NUMBER,
    FUNCTION_NAME_COUNT
};

// Global slots.
enum GlobalSlot : int {
    G_CURR_MAP = 0,
    G_QUEST = 1,
    G_MIXED = 2,
    G_INST_CTRL_TRACKER = 3,
    G_DR_ID = 4,
    G_DR_RESET = 5,
    G_DR_LOAD = 6,
    G_DAT_OW = 7,
    G_DAT_TRI = 8,
    G_DAT_HEART = 9,
    G_DAT_ITEM_GEN = 10,
    G_WHEEL_DONE = 11,
};

// Instance slots.
enum InstanceSlot : int {
    I_INST_GRID_OW = 0,
    I_I = 1,
    I_INST_TRI = 2,
    I_INST_NUM = 3,
    I_INST_HEART = 4,
    I_INST_ITEM_GEN = 5,
    I_ITEM_TYPE = 6,
    I_FS = 7,
    I_INST_DEGLITCH = 8,
    I_LOC_X = 9,
    I_LOC_Y = 10,
    I_LOC_SCREEN = 11,
    I_ALPHA = 12,
};

// Resources of the data image.
enum Resource : int {
    OBJ_CTRL_TRACKER = 0,
    OBJ_BTN_TRI = 1,
    OBJ_BTN_HEART = 2,
    OBJ_GRID_OW = 3,
    OBJ_BTN_ITEM_GENERIC = 4,
    OBJ_BTN_QUEST = 5,
    OBJ_BTN_MIX = 6,
    SPR_TRI = 0,
    SPR_MAP_OW = 1,
    SPR_GRID = 2,
    SPR_OUTLINE_ITEM = 4,
    SPR_ICON_OW = 6,
    SPR_HEART = 7,
    SPR_OVERLAY_AREAS = 20,
    FNT_NORMAL = 0,
};

// The tables, patched by the runner after the chunks are read.
extern GameCodeVariableRef* VariableTable[VARIABLE_NAME_COUNT + 1];
extern GameCodeFunctionRef* FunctionTable[FUNCTION_NAME_COUNT + 1];

}  // namespace game
