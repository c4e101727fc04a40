// The board's buttons and the overworld grid: each shows and changes
// elements of the controller's arrays.
#include <cmath>

#include "direct_calls.h"
#include "game_code.h"
#include "game_routines.h"
#include "routine_support.h"
#include "runner/sprite_queries.h"

namespace game {

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

// The element index of a button: its inst_num.
double Num(CInstance* self) {
    return Real(Slot(self, I_INST_NUM));
}

// draw_sprite(sprite, subimage, x, y) at self's position.
void DrawSprite(CInstance* self, CInstance* other, int sprite, RValue* subimage) {
    // The subimage is passed on as the value itself, so an array element can serve directly as the
    // frame; null stands for frame 0.
    Temp spriteValue(static_cast<double>(sprite));
    Temp missing(0.0);
    Temp x(GetBuiltin(self, V_X)), y(GetBuiltin(self, V_Y));
    CallVoid(self, other, F_DRAW_SPRITE, {&spriteValue, subimage != nullptr ? subimage : &missing, &x, &y});
}

// The three checks of a grid cell: the overworld map is shown and the cell
// under the mouse lies on the grid.
bool CellOk(CInstance* self) {
    // Cells 0 to 127 are 8 rows of 16. Row -1 with columns 0 to 15 gives -16 to -1, so a mouse
    // above the grid fails the range test.
    double cell = Real(Slot(self, I_LOC_SCREEN));
    return Equal(Real(Global(G_CURR_MAP)), 0) && Less(cell, 128) && GreaterEqual(cell, 0);
}

// Answers the number of icon frames, or -1 when the sprite table has no information on the sprite.
double IconFrames(CInstance* self, CInstance* other) {
    // While no builtin family registers sprite_get_number the sprite table
    // answers it: a refused call would stop the grid for good.
    if (FunctionTable[F_SPRITE_GET_NUMBER]->index < 0) {
        SpriteInfo info{};
        return SpriteQueries()->Sprite_GetInfo(SPR_ICON_OW, &info) ? info.frameCount : -1;
    }
    Temp sprite(static_cast<double>(SPR_ICON_OW));
    return CallReal(self, other, F_SPRITE_GET_NUMBER, {&sprite});
}

// One step forward through the icons of the cell under the mouse, back to
// empty after the last.
void CellForward(CInstance* self, CInstance* other, CallRecord& record, int line) {
    // The line argument is the number recorded for the first statement; the check and the wrap
    // follow as line + 1 and line + 2. With 5 icon frames the last icon is 4, so 4 steps to 5,
    // which is greater than 4, and becomes 0.
    double cell = Real(Slot(self, I_LOC_SCREEN));
    GAME_LINE(record, line);
    ElementIncrement(Global(G_DAT_OW), cell);
    GAME_LINE(record, line + 1);
    if (Compare(ElementRead(Global(G_DAT_OW), cell), IconFrames(self, other) - 1) > 0) {
        GAME_LINE(record, line + 2);
        Store(ElementWrite(Global(G_DAT_OW), cell), 0.0);
    }
    SetBoardTouched(true);
}

// One step back, from empty to the last icon.
void CellBack(CInstance* self, CInstance* other, CallRecord& record, int line) {
    // The mirror of CellForward: with 5 icon frames, 0 steps to -1 and is replaced by 4, while 3
    // just becomes 2.
    double cell = Real(Slot(self, I_LOC_SCREEN));
    GAME_LINE(record, line);
    ElementDecrement(Global(G_DAT_OW), cell);
    GAME_LINE(record, line + 1);
    if (Compare(ElementRead(Global(G_DAT_OW), cell), 0) < 0) {
        GAME_LINE(record, line + 2);
        Store(ElementWrite(Global(G_DAT_OW), cell), IconFrames(self, other) - 1);
    }
    SetBoardTouched(true);
}

// A wheel notch: changes the cell under the mouse once per step, and only
// when the mouse is over the grid.
void GridWheel(CInstance* self, CInstance* other, CallRecord& record, bool forward) {
    GAME_LINE(record, 2);
    if (CellOk(self)) {
        GAME_LINE(record, 4);
        if (Truth(Not(Real(Global(G_WHEEL_DONE))))) {
            GAME_LINE(record, 6);
            {
                // The lookup asks for a grid instance at the mouse position itself, since CellOk
                // only looks at the stored cell number. A result of -4 means none was found.
                Temp x(GetBuiltin(self, V_MOUSE_X)), y(GetBuiltin(self, V_MOUSE_Y));
                Temp object(static_cast<double>(OBJ_GRID_OW));
                Temp found;
                Store(Slot(self, I_INST_DEGLITCH),
                      &Call(self, other, F_INSTANCE_POSITION, found.Value(), {&x, &y, &object}));
            }
            GAME_LINE(record, 7);
            if (!Equal(Real(Slot(self, I_INST_DEGLITCH)), -4)) {
                if (forward)
                    CellForward(self, other, record, 9);
                else
                    CellBack(self, other, record, 9);
            }
            GAME_LINE(record, 15);
            // Set even when no grid instance was found, so later notches change nothing until the
            // flag is cleared. It isn't cleared here.
            Store(Global(G_WHEEL_DONE), 1.0);
        }
    }
    GAME_LINE(record, 18);
    SetControllerAlarm();
}

// The picture of each item type.
constexpr int kItemSprites[10] = {15, 8, 16, 9, 10, 17, 11, 12, 13, 14};

}  // namespace

// ---- Piece buttons ----

void Tri_Create(CInstance* self, CInstance*) {
    // The record carries the name of the event's script, and GAME_LINE sets the current line in
    // it. The numbers follow the script's lines, not this file's, and must be kept in step with
    // the branch taken.
    CallRecord record("tsl_Object_o_btn_tri_Create_0");
    GAME_LINE(record, 3);
    Store(Slot(self, I_INST_NUM), 0.0);
}

void Tri_LeftPressed(CInstance* self, CInstance*) {
    CallRecord record("tsl_Object_o_btn_tri_Mouse_4");
    GAME_LINE(record, 3);
    // Held in a local so that the old element is read before ElementWrite is called; as two
    // arguments of one Store call, the order would be open.
    double flipped = Not(ElementReal(Global(G_DAT_TRI), Num(self)));
    Store(ElementWrite(Global(G_DAT_TRI), Num(self)), flipped);
    SetBoardTouched(true);
    GAME_LINE(record, 6);
    SetControllerAlarm();
}

void Tri_Draw(CInstance* self, CInstance* other) {
    CallRecord record("tsl_Object_o_btn_tri_Draw_0");
    GAME_LINE(record, 3);
    // The element is also the frame number, so the picture follows the array with no state of its
    // own in the button.
    DrawSprite(self, other, SPR_TRI, ElementRead(Global(G_DAT_TRI), Num(self)));
    GAME_LINE(record, 6);
    DrawSetFont(FNT_NORMAL);
    GAME_LINE(record, 7);
    DrawSetHAlign(1);
    GAME_LINE(record, 8);
    // An element of 0 gets a grey label, any other value a white one.
    if (Compare(ElementRead(Global(G_DAT_TRI), Num(self)), 0) == 0) {
        GAME_LINE(record, 9);
        DrawSetColour(MakeColourRGB(160, 160, 160));
    } else {
        GAME_LINE(record, 12);
        DrawSetColour(kWhite);
    }
    GAME_LINE(record, 16);
    // Both rows are labelled 1 to 8.
    bool secondRow = Greater(Num(self), 7);
    GAME_LINE(record, secondRow ? 17 : 20);
    // Elements 0 to 7 are labelled 1 to 8, and 8 to 15 again 1 to 8: 8 - 7 = 1, 15 - 7 = 8.
    Temp number(secondRow ? Num(self) - 7 : Num(self) + 1);
    Temp label;
    Call(self, other, F_STRING, label.Value(), {&number});
    Temp x(GetBuiltin(self, V_X) + 17), y(GetBuiltin(self, V_Y) + 15);
    CallVoid(self, other, F_DRAW_TEXT, {&x, &y, &label});
}

// ---- Heart buttons ----

void Heart_Create(CInstance* self, CInstance*) {
    CallRecord record("tsl_Object_o_btn_heart_Create_0");
    GAME_LINE(record, 3);
    Store(Slot(self, I_INST_NUM), 0.0);
}

namespace {

// if dat_heart[n] is one of `when`: = then, else = otherwise; then the alarm.
void HeartRule(CInstance* self, CallRecord& record, std::initializer_list<double> when, double then, double otherwise) {
    // The comparisons are all done before ElementWrite is called, so the pointer from ElementRead
    // isn't used after the array may have changed. The new state depends on the old one alone.
    GAME_LINE(record, 3);
    RValue* element = ElementRead(Global(G_DAT_HEART), Num(self));
    bool match = false;
    for (double state : when)
        match = match || Compare(element, state) == 0;
    GAME_LINE(record, match ? 4 : 7);
    Store(ElementWrite(Global(G_DAT_HEART), Num(self)), match ? then : otherwise);
    SetBoardTouched(true);
    GAME_LINE(record, 11);
    SetControllerAlarm();
}

}  // namespace

// States 0 and 2 become 1, and 1 and 3 become 0, so repeated left presses switch between 1 and 0
// whatever the start.
void Heart_LeftPressed(CInstance* self, CInstance*) {
    CallRecord record("tsl_Object_o_btn_heart_Mouse_4");
    HeartRule(self, record, {0, 2}, 1, 0);
}

// State 2 goes back to 0 and every other state becomes 2, so a heart in state 1 or 3 needs one
// press to reach 2 and another to be cleared.
void Heart_RightPressed(CInstance* self, CInstance*) {
    CallRecord record("tsl_Object_o_btn_heart_Mouse_5");
    HeartRule(self, record, {2}, 0, 2);
}

// State 3 turns into 1, not 0; every other state becomes 3.
void Heart_MiddlePressed(CInstance* self, CInstance*) {
    CallRecord record("tsl_Object_o_btn_heart_Mouse_6");
    HeartRule(self, record, {3}, 1, 3);
}

void Heart_Draw(CInstance* self, CInstance* other) {
    CallRecord record("tsl_Object_o_btn_heart_Draw_0");
    GAME_LINE(record, 3);
    DrawSprite(self, other, SPR_HEART, ElementRead(Global(G_DAT_HEART), Num(self)));
}

// ---- Item boxes ----

void Item_Create(CInstance* self, CInstance*) {
    CallRecord record("tsl_Object_o_btn_item_generic_Create_0");
    GAME_LINE(record, 2);
    Store(Slot(self, I_INST_NUM), 0.0);
    GAME_LINE(record, 3);
    // Type -1 has no picture: until a type from 0 to 9 is stored, Item_Draw shows only the
    // outline, and a left press flips the element like a two-state item.
    Store(Slot(self, I_ITEM_TYPE), -1.0);
    GAME_LINE(record, 4);
    Store(Slot(self, I_ALPHA), 1.0);
}

void Item_LeftPressed(CInstance* self, CInstance*) {
    CallRecord record("tsl_Object_o_btn_item_generic_Mouse_4");
    GAME_LINE(record, 3);
    double type = Real(Slot(self, I_ITEM_TYPE));
    // Types 0, 2 and 5 have three states and run 0, 1, 2, 0 with each press. The other types flip
    // between zero and nonzero.
    if (!Equal(type, 0) && !Equal(type, 2) && !Equal(type, 5)) {
        GAME_LINE(record, 4);
        double flipped = Not(ElementReal(Global(G_DAT_ITEM_GEN), Num(self)));
        Store(ElementWrite(Global(G_DAT_ITEM_GEN), Num(self)), flipped);
    } else {
        GAME_LINE(record, 7);
        ElementIncrement(Global(G_DAT_ITEM_GEN), Num(self));
        GAME_LINE(record, 8);
        if (Compare(ElementRead(Global(G_DAT_ITEM_GEN), Num(self)), 2) > 0) {
            GAME_LINE(record, 9);
            Store(ElementWrite(Global(G_DAT_ITEM_GEN), Num(self)), 0.0);
        }
    }
    SetBoardTouched(true);
    GAME_LINE(record, 14);
    SetControllerAlarm();
}

void Item_Draw(CInstance* self, CInstance* other) {
    CallRecord record("tsl_Object_o_btn_item_generic_Draw_0");
    GAME_LINE(record, 3);
    // Any nonzero state selects outline frame 1, so states 1 and 2 of a three-state item share the
    // same outline.
    bool marked = Compare(ElementRead(Global(G_DAT_ITEM_GEN), Num(self)), 0) != 0;
    GAME_LINE(record, marked ? 4 : 7);
    Temp outlineFrame(marked ? 1.0 : 0.0);
    DrawSprite(self, other, SPR_OUTLINE_ITEM, &outlineFrame);
    GAME_LINE(record, 11);
    bool empty = Compare(ElementRead(Global(G_DAT_ITEM_GEN), Num(self)), 0) == 0;
    GAME_LINE(record, empty ? 12 : 15);
    // The alpha is kept in the instance and read back for the picture below, so an element of 0 is
    // drawn at 0.66 and any other at full strength.
    Store(Slot(self, I_ALPHA), empty ? 0.66 : 1.0);
    GAME_LINE(record, 18);
    int type = ToInt(Real(Slot(self, I_ITEM_TYPE)));
    // Also keeps the index into kItemSprites within its ten entries. The outline is already drawn
    // by then.
    if (type < 0 || type > 9) return;
    GAME_LINE(record, 20 + 3 * type);
    float x = static_cast<float>(GetBuiltin(self, V_X) + 4);
    float y = static_cast<float>(GetBuiltin(self, V_Y) + 4);
    DrawSpriteExt(self, kItemSprites[type], ToInt(ElementReal(Global(G_DAT_ITEM_GEN), Num(self))), x, y, 2, 2, 0,
                  kWhite, static_cast<float>(Real(Slot(self, I_ALPHA))));
}

// ---- The overworld grid ----

void Grid_Create(CInstance* self, CInstance*) {
    CallRecord record("tsl_Object_o_grid_ow_Create_0");
    GAME_LINE(record, 3);
    Store(Slot(self, I_INST_DEGLITCH), -4.0);
    GAME_LINE(record, 4);
    Store(Slot(self, I_LOC_X), -1.0);
    GAME_LINE(record, 5);
    Store(Slot(self, I_LOC_Y), -1.0);
    GAME_LINE(record, 6);
    // With cell -1, CellOk refuses clicks and wheel notches until Grid_BeginStep has stored a real
    // cell.
    Store(Slot(self, I_LOC_SCREEN), -1.0);
}

// Works out the cell that the mouse events use, from cells 48 wide and 33 high. On another map the
// old cell stays stored, which does no harm because CellOk tests the map as well.
void Grid_BeginStep(CInstance* self, CInstance*) {
    CallRecord record("tsl_Object_o_grid_ow_Step_1");
    GAME_LINE(record, 2);
    if (!Equal(Real(Global(G_CURR_MAP)), 0)) return;
    GAME_LINE(record, 4);
    // The column is counted from x = 0 and not from the instance, while the row below is taken
    // relative to the instance's y. Columns match what Grid_Draw shows only if the grid stands at
    // x = 0.
    Store(Slot(self, I_LOC_X), Div(GetBuiltin(self, V_MOUSE_X), 48));
    GAME_LINE(record, 5);
    {
        // The subtraction is done on the values as they are, not on doubles, so a difference that
        // isn't a real number can be told apart and gives row 0.
        Temp mouseY, y, difference;
        Variable_GetById(self, VariableId(V_MOUSE_Y), ARRAY_INDEX_NONE, &mouseY);
        Variable_GetById(self, VariableId(V_Y), ARRAY_INDEX_NONE, &y);
        RValue_Subtract(&difference, &mouseY, &y);
        Store(Slot(self, I_LOC_Y), difference.Value().Kind() == VALUE_REAL ? Div(Real(&difference), 33) : 0.0);
    }
    GAME_LINE(record, 6);
    // Overrides the division for a mouse above the grid: a small negative distance could otherwise
    // come out as row 0 and select a cell in the top row.
    if (Less(GetBuiltin(self, V_MOUSE_Y), GetBuiltin(self, V_Y))) {
        GAME_LINE(record, 7);
        Store(Slot(self, I_LOC_Y), -1.0);
    }
    GAME_LINE(record, 9);
    // Row 3 and column 2 give 3 * 16 + 2 = 50; row -1 and column 5 give -11, which CellOk refuses.
    Store(Slot(self, I_LOC_SCREEN), Real(Slot(self, I_LOC_Y)) * 16 + Real(Slot(self, I_LOC_X)));
}

void Grid_LeftPressed(CInstance* self, CInstance* other) {
    CallRecord record("tsl_Object_o_grid_ow_Mouse_4");
    GAME_LINE(record, 2);
    if (CellOk(self)) CellForward(self, other, record, 4);
    GAME_LINE(record, 11);
    // The alarm is set even when the press hit no cell; only the change itself depends on CellOk.
    SetControllerAlarm();
}

void Grid_RightPressed(CInstance* self, CInstance* other) {
    CallRecord record("tsl_Object_o_grid_ow_Mouse_5");
    GAME_LINE(record, 2);
    if (CellOk(self)) CellBack(self, other, record, 4);
    GAME_LINE(record, 11);
    SetControllerAlarm();
}

// Wheel down goes forward through the icons, like a left press, and wheel up goes back, like a
// right press. Unlike the presses, both share the once-per-step flag.
void Grid_WheelDown(CInstance* self, CInstance* other) {
    CallRecord record("tsl_Object_o_grid_ow_Mouse_61");
    GridWheel(self, other, record, true);
}

void Grid_WheelUp(CInstance* self, CInstance* other) {
    CallRecord record("tsl_Object_o_grid_ow_Mouse_60");
    GridWheel(self, other, record, false);
}

void Grid_Draw(CInstance* self, CInstance*) {
    CallRecord record("tsl_Object_o_grid_ow_Draw_0");
    float x = static_cast<float>(GetBuiltin(self, V_X));
    float y = static_cast<float>(GetBuiltin(self, V_Y));
    GAME_LINE(record, 3);
    // The two flags pick the map picture: with values 0 and 1, mixed counts 2 and quest 1, so
    // mixed alone is frame 2 and both together are frame 3.
    DrawSpriteExt(self, SPR_MAP_OW, ToInt(Real(Global(G_MIXED)) * 2 + Real(Global(G_QUEST))), x, y, 3, 3, 0, kWhite,
                  0.75f);
    GAME_LINE(record, 4);
    DrawSpriteExt(self, SPR_OVERLAY_AREAS, 0, x, y, 3, 3, 0, kWhite, 0.3f);
    GAME_LINE(record, 5);
    DrawSpriteExt(self, SPR_GRID, 0, x, y, 1, 1, 0, kWhite, 0.5f);
    // The counter is a variable of the instance, not a local, so it changes with the loop and
    // stays at 128 after the draw.
    RValue* i = Slot(self, I_I);
    GAME_LINE(record, 8);
    Store(i, 0.0);
    while (Less(Real(i), 128)) {
        double cell = Real(i);
        GAME_LINE(record, 9);
        // Cells with 0 are empty and draw nothing, so the map and the grid lines show through.
        if (Compare(ElementRead(Global(G_DAT_OW), cell), 0) != 0) {
            GAME_LINE(record, 10);
            // Undoes the numbering of Grid_BeginStep: cell 50 is column 2 and row 3, drawn 96 to
            // the right of and 99 below the grid's corner.
            DrawSpriteExt(self, SPR_ICON_OW, ToInt(ElementReal(Global(G_DAT_OW), cell)),
                          static_cast<float>(x + std::fmod(cell, 16.0) * 48),
                          static_cast<float>(y + Div(cell, 16) * 33), 3, 3, 0, kWhite, 1);
        }
        // Goes back to the loop's own line before the counter is advanced and tested again.
        GAME_LINE(record, 8);
        Store(i, Real(i) + 1);
    }
}

// ---- Quest and mix buttons ----

namespace {

// Takes the frame from the global flag, so a button made anew shows the present setting and not a
// default.
void FlagCreate(CInstance* self, int flagSlot) {
    SetBuiltin(self, V_IMAGE_SINGLE, Real(Global(flagSlot)));
}

}  // namespace

void Quest_Create(CInstance* self, CInstance*) {
    CallRecord record("tsl_Object_o_btn_quest_Create_0");
    GAME_LINE(record, 3);
    FlagCreate(self, G_QUEST);
    GAME_LINE(record, 4);
    SetBuiltin(self, V_IMAGE_XSCALE, 2);
    GAME_LINE(record, 5);
    SetBuiltin(self, V_IMAGE_YSCALE, 2);
}

void Quest_LeftPressed(CInstance* self, CInstance*) {
    CallRecord record("tsl_Object_o_btn_quest_Mouse_4");
    GAME_LINE(record, 3);
    Store(Global(G_QUEST), Not(Real(Global(G_QUEST))));
    GAME_LINE(record, 4);
    // The frame is set again after the flip, since FlagCreate copied the flag only once. Grid_Draw
    // reads the flag itself and needs no notice.
    SetBuiltin(self, V_IMAGE_SINGLE, Real(Global(G_QUEST)));
}

void Mix_Create(CInstance* self, CInstance*) {
    CallRecord record("tsl_Object_o_btn_mix_Create_0");
    GAME_LINE(record, 3);
    FlagCreate(self, G_MIXED);
    GAME_LINE(record, 4);
    SetBuiltin(self, V_IMAGE_XSCALE, 2);
    GAME_LINE(record, 5);
    SetBuiltin(self, V_IMAGE_YSCALE, 2);
}

void Mix_LeftPressed(CInstance* self, CInstance*) {
    CallRecord record("tsl_Object_o_btn_mix_Mouse_4");
    GAME_LINE(record, 3);
    Store(Global(G_MIXED), Not(Real(Global(G_MIXED))));
    GAME_LINE(record, 4);
    // Must follow the store above, or the button would show the setting from before the press.
    SetBuiltin(self, V_IMAGE_SINGLE, Real(Global(G_MIXED)));
}

}  // namespace game
