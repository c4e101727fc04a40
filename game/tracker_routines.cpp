// The controller: builds the board, keeps its four arrays, saves them to the
// backup file and answers the reset and load questions.
#include "direct_calls.h"
#include "game_routines.h"
#include "routine_support.h"
#include "runner/function_game.h"

namespace game {

namespace {

// Tracker_Load and Tracker_Save both use this name, so what one writes the other finds.
constexpr char kBackupFile[] = "xpkvbackup.xps";
constexpr char kCaption[] = "Xelprax 4: Tracker; F1-Reset, F2-Load Backup";
constexpr uint32_t kWhite = 0xFFFFFF;

// The item types of boxes 0 to 19.
constexpr int kItemTypes[20] = {3, 9, 6, 5, 8, 4, 2, 0, 1, 7, 3, 9, 6, 5, 8, 4, 2, 0, 1, 7};

// The four arrays of the backup, in the file's order, with their sizes and
// the source lines of their loops (header, first and second body line).
struct BoardArray {
    int slot;
    int count;
    int header;
};

// One of the counted loops of the controller: i (its own slot 1) from 0
// while i < count, the header line set before every test and increment.
template <typename Body>
void CountedLoop(CInstance* self, CallRecord& record, int header, double count, Body body) {
    // The counter lives in the instance, where script code can see it, and is read back on every
    // round. With a count of 8 the body gets 0 to 7 and the slot is left at 8.
    RValue* i = Slot(self, I_I);
    GAME_LINE(record, header);
    Store(i, 0.0);
    while (Less(Real(i), count)) {
        // A GAME_LINE inside the body leaves only the body. After a fatal error the header check
        // below then ends the loop, and the caller's next GAME_LINE ends the routine.
        body(Real(i));
        GAME_LINE(record, header);
        Store(i, Real(i) + 1.0);
    }
}

// A new instance of the object; its id as a real (-1 when none was made).
double Create(double x, double y, int object) {
    return Command_CreateInstanceId(static_cast<float>(x), static_cast<float>(y), object);
}

}  // namespace

void Tracker_Create(CInstance* self, CInstance*) {
    CallRecord record("tsl_Object_o_ctrl_tracker_Create_0");
    GAME_LINE(record, 3);
    Store(Global(G_CURR_MAP), 0.0);
    GAME_LINE(record, 4);
    Store(Global(G_QUEST), 0.0);
    GAME_LINE(record, 5);
    Store(Global(G_MIXED), 0.0);
    GAME_LINE(record, 6);
    // Stored before any button is made, because SetControllerAlarm finds the controller through
    // this global.
    Store(Global(G_INST_CTRL_TRACKER), GetBuiltin(self, V_ID));
    GAME_LINE(record, 9);
    Store(Global(G_DR_ID), -1.0);
    GAME_LINE(record, 10);
    // -1 stands for a question not yet asked; Tracker_KeyF1 and Tracker_KeyF2 put the real dialog
    // ids into dr_reset and dr_load.
    Store(Global(G_DR_RESET), -1.0);
    GAME_LINE(record, 11);
    Store(Global(G_DR_LOAD), -1.0);
    GAME_LINE(record, 14);
    WindowSetCaption(kCaption);
    // Building the empty board does not count as a change. Without this start value of the flag,
    // opening and closing the tracker could replace a good backup with zeros.
    SetBoardTouched(false);

    GAME_LINE(record, 18);
    Create(0, 338, OBJ_BTN_QUEST);
    GAME_LINE(record, 19);
    Create(62, 338, OBJ_BTN_MIX);
    GAME_LINE(record, 22);
    Store(Slot(self, I_INST_GRID_OW), Create(0, 376, OBJ_GRID_OW));

    CountedLoop(self, record, 25, 128, [&](double i) {
        GAME_LINE(record, 26);
        Store(ElementWrite(Global(G_DAT_OW), i), 0.0);
    });

    // A button of an array: made, told its element, its element cleared.
    auto button = [&](int line, int idsSlot, int dataSlot, double k, double x, double y, int object) {
        GAME_LINE(record, line);
        double id = Create(x, y, object);
        Store(ElementWrite(Slot(self, idsSlot), k), id);
        GAME_LINE(record, line + 1);
        // inst_num gives the instance the index of its own element in the data array, which ties
        // the button to its value.
        SetSlotOn(ElementReal(Slot(self, idsSlot), k), I_INST_NUM, k);
        GAME_LINE(record, line + 2);
        Store(ElementWrite(Global(dataSlot), k), 0.0);
    };
    // Indices 0 to 7 form the left half and 8 to 15 the right half, 512 further on. For i = 7 the
    // triangles are 7 at x 224 and 15 at x 736.
    CountedLoop(self, record, 30, 8, [&](double i) {
        button(31, I_INST_TRI, G_DAT_TRI, i, 32 * i, 0, OBJ_BTN_TRI);
        button(35, I_INST_HEART, G_DAT_HEART, i, 3 + 32 * i, 34, OBJ_BTN_HEART);
        button(38, I_INST_TRI, G_DAT_TRI, i + 8, 512 + 32 * i, 0, OBJ_BTN_TRI);
        button(42, I_INST_HEART, G_DAT_HEART, i + 8, 515 + 32 * i, 34, OBJ_BTN_HEART);
    });
    // Adds hearts 16 to 19 and 20 to 23 in a second row, which completes the 24 elements that are
    // saved and loaded.
    CountedLoop(self, record, 49, 4, [&](double i) {
        button(50, I_INST_HEART, G_DAT_HEART, i + 16, 67 + 32 * i, 62, OBJ_BTN_HEART);
        button(53, I_INST_HEART, G_DAT_HEART, i + 20, 579 + 32 * i, 62, OBJ_BTN_HEART);
    });
    // Two columns of seven boxes, 0 to 6 and 10 to 16, with y from 8 to 296. The gaps 7 to 9 and
    // 17 to 19 are filled by the next loop.
    CountedLoop(self, record, 60, 7, [&](double i) {
        button(61, I_INST_ITEM_GEN, G_DAT_ITEM_GEN, i, 264, 8 + 48 * i, OBJ_BTN_ITEM_GENERIC);
        button(64, I_INST_ITEM_GEN, G_DAT_ITEM_GEN, i + 10, 464, 8 + 48 * i, OBJ_BTN_ITEM_GENERIC);
    });
    CountedLoop(self, record, 70, 3, [&](double i) {
        button(71, I_INST_ITEM_GEN, G_DAT_ITEM_GEN, i + 7, 312, 8 + 48 * i, OBJ_BTN_ITEM_GENERIC);
        button(74, I_INST_ITEM_GEN, G_DAT_ITEM_GEN, i + 17, 416, 8 + 48 * i, OBJ_BTN_ITEM_GENERIC);
    });
    for (int k = 0; k < 20; ++k) {
        // Runs after both item loops, since it needs the ids of all 20 boxes. Box k and box k + 10
        // get the same type: boxes 0 and 10 are both type 3.
        GAME_LINE(record, 81 + k);
        SetSlotOn(ElementReal(Slot(self, I_INST_ITEM_GEN), k), I_ITEM_TYPE, kItemTypes[k]);
    }
}

void Tracker_Alarm0(CInstance* self, CInstance* other) {
    CallRecord record("tsl_Object_o_ctrl_tracker_Alarm_0");
    GAME_LINE(record, 3);
    Temp zero(0.0);
    // User event 0 is Tracker_Save.
    CallVoid(self, other, F_EVENT_USER, {&zero});
}

void Tracker_BeginStep(CInstance*, CInstance*) {
    CallRecord record("tsl_Object_o_ctrl_tracker_Step_1");
    GAME_LINE(record, 3);
    // Cleared at the start of every step, so a mark set in wheel_done lasts for one step at most.
    Store(Global(G_WHEEL_DONE), 0.0);
}

void Tracker_DialogResult(CInstance* self, CInstance* other) {
    CallRecord record("tsl_Object_o_ctrl_tracker_Other_63");
    // ds_map_find_value(async_load, key) into result.
    auto find = [&](const char* key, Temp& result) -> RValue& {
        // The map and key are needed only during the call. The result belongs to the caller,
        // because the returned reference is still read after this lambda has ended.
        Temp map;
        Variable_GetById(self, VariableId(V_ASYNC_LOAD), ARRAY_INDEX_NONE, &map);
        Temp text(key);
        return Call(self, other, F_DS_MAP_FIND_VALUE, result.Value(), {&map, &text});
    };
    auto status = [&]() {
        Temp result;
        return Truth(Real(&find("status", result)));
    };

    GAME_LINE(record, 2);
    {
        Temp id;
        Store(Global(G_DR_ID), &find("id", id));
    }
    GAME_LINE(record, 3);
    // The id tells which question was answered. An answer that matches neither dr_reset nor
    // dr_load changes nothing on the board.
    if (RValue_Compare(Global(G_DR_ID), Global(G_DR_RESET), g_MathEpsilon) == 0) {
        GAME_LINE(record, 4);
        if (status()) {
            const BoardArray arrays[] = {
                {G_DAT_OW, 128, 7}, {G_DAT_TRI, 16, 12}, {G_DAT_HEART, 24, 17}, {G_DAT_ITEM_GEN, 20, 22}};
            for (const BoardArray& array : arrays) {
                CountedLoop(self, record, array.header, array.count, [&](double i) {
                    GAME_LINE(record, array.header + 1);
                    Store(ElementWrite(Global(array.slot), i), 0.0);
                });
            }
            // No alarm is started here, so the backup on disk outlives the reset and can still be
            // loaded until the next save.
            SetBoardTouched(true);
        }
        return;
    }
    GAME_LINE(record, 27);
    if (RValue_Compare(Global(G_DR_ID), Global(G_DR_LOAD), g_MathEpsilon) == 0) {
        GAME_LINE(record, 28);
        if (status()) {
            GAME_LINE(record, 29);
            Temp one(1.0);
            // User event 1 is Tracker_Load.
            CallVoid(self, other, F_EVENT_USER, {&one});
        }
    }
}

void Tracker_Load(CInstance* self, CInstance* other) {
    CallRecord record("tsl_Object_o_ctrl_tracker_Other_11");
    GAME_LINE(record, 3);
    {
        Temp name(kBackupFile);
        Temp fs;
        Store(Slot(self, I_FS), &Call(self, other, F_FILE_TEXT_OPEN_READ, fs.Value(), {&name}));
    }
    // Without a readable backup the board stays as it is: reading on would
    // fill it with the failed reads' results.
    if (Less(Real(Slot(self, I_FS)), 0)) return;
    const BoardArray arrays[] = {
        {G_DAT_OW, 128, 6}, {G_DAT_TRI, 16, 12}, {G_DAT_HEART, 24, 18}, {G_DAT_ITEM_GEN, 20, 24}};
    for (const BoardArray& array : arrays) {
        CountedLoop(self, record, array.header, array.count, [&](double i) {
            GAME_LINE(record, array.header + 1);
            Temp value;
            Call(self, other, F_FILE_TEXT_READ_REAL, value.Value(), {Slot(self, I_FS)});
            Store(ElementWrite(Global(array.slot), i), &value);
            GAME_LINE(record, array.header + 2);
            // Moves past the line end that Tracker_Save writes after each number.
            CallVoid(self, other, F_FILE_TEXT_READLN, {Slot(self, I_FS)});
        });
    }
    GAME_LINE(record, 29);
    CallVoid(self, other, F_FILE_TEXT_CLOSE, {Slot(self, I_FS)});
    // A loaded board counts as touched, so it is written back when the game ends.
    SetBoardTouched(true);
}

void Tracker_Save(CInstance* self, CInstance* other) {
    CallRecord record("tsl_Object_o_ctrl_tracker_Other_10");
    GAME_LINE(record, 3);
    {
        Temp name(kBackupFile);
        Temp fs;
        // Opening for writing replaces the earlier backup, so every save writes all four arrays
        // anew.
        Store(Slot(self, I_FS), &Call(self, other, F_FILE_TEXT_OPEN_WRITE, fs.Value(), {&name}));
    }
    const BoardArray arrays[] = {
        {G_DAT_OW, 128, 6}, {G_DAT_TRI, 16, 12}, {G_DAT_HEART, 24, 18}, {G_DAT_ITEM_GEN, 20, 24}};
    for (const BoardArray& array : arrays) {
        CountedLoop(self, record, array.header, array.count, [&](double i) {
            GAME_LINE(record, array.header + 1);
            // Takes the place of an element whose read failed, so that the argument list holds a
            // valid pointer instead of null.
            Temp missing;
            RValue* element = ElementRead(Global(array.slot), i);
            CallVoid(self, other, F_FILE_TEXT_WRITE_REAL, {Slot(self, I_FS), element != nullptr ? element : &missing});
            GAME_LINE(record, array.header + 2);
            CallVoid(self, other, F_FILE_TEXT_WRITELN, {Slot(self, I_FS)});
        });
    }
    GAME_LINE(record, 29);
    CallVoid(self, other, F_FILE_TEXT_CLOSE, {Slot(self, I_FS)});
}

void Tracker_GameEnd(CInstance* self, CInstance* other) {
    CallRecord record("tsl_Object_o_ctrl_tracker_Other_3");
    // A run that neither changed, reset nor loaded the board keeps the
    // backup it found.
    if (!BoardTouched()) return;
    GAME_LINE(record, 3);
    Temp zero(0.0);
    // Saves at once, which keeps a change whose alarm has not yet run out.
    CallVoid(self, other, F_EVENT_USER, {&zero});
}

void Tracker_Draw(CInstance* self, CInstance* other) {
    CallRecord record("tsl_Object_o_ctrl_tracker_Draw_0");
    GAME_LINE(record, 3);
    DrawSetFont(FNT_NORMAL);
    GAME_LINE(record, 4);
    DrawSetColour(kWhite);
    GAME_LINE(record, 5);
    // Alignment is drawing state that lasts between calls, and this routine leaves it at right, so
    // left has to be set again on each draw.
    DrawSetHAlign(0);
    GAME_LINE(record, 6);
    {
        Temp x(16.0), y(69.0), text("OW>");
        CallVoid(self, other, F_DRAW_TEXT, {&x, &y, &text});
    }
    GAME_LINE(record, 7);
    // Right alignment makes the text end at x 752, as far from the right edge of the last triangle
    // (736 + 32 = 768) as the first label starts from 0.
    DrawSetHAlign(2);
    GAME_LINE(record, 8);
    {
        Temp x(752.0), y(69.0), text("<OW");
        CallVoid(self, other, F_DRAW_TEXT, {&x, &y, &text});
    }
}

void Tracker_KeyF2(CInstance* self, CInstance* other) {
    CallRecord record("tsl_Object_o_ctrl_tracker_KeyPress_113");
    GAME_LINE(record, 2);
    Temp text("Load backup data?");
    Temp result;
    // The call returns a dialog id without waiting for the answer, which comes later in
    // Tracker_DialogResult. Asking again overwrites the id, so only the latest load question can
    // match.
    Store(Global(G_DR_LOAD), &Call(self, other, F_SHOW_QUESTION_ASYNC, result.Value(), {&text}));
}

void Tracker_KeyF1(CInstance* self, CInstance* other) {
    CallRecord record("tsl_Object_o_ctrl_tracker_KeyPress_112");
    GAME_LINE(record, 2);
    Temp text("Reset all tracker data?");
    Temp result;
    // Nothing is cleared here; the arrays change only when a positive answer with this id arrives.
    Store(Global(G_DR_RESET), &Call(self, other, F_SHOW_QUESTION_ASYNC, result.Value(), {&text}));
}

}  // namespace game
