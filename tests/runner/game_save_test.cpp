// Saved games through the running game: what a load brings back, the byte
// layout of the snapshot, and damaged snapshots that must change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/load_save.h"
#include "data/buffer/buffer.h"
#include "data/buffer/buffer_table.h"
#include "frame_harness.h"
#include "runner/function_game.h"
#include "runner/game_save.h"
#include "runner/virtual_buttons.h"
#include "script/vm_error.h"

using namespace frametest;

namespace {

using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// note(value): records "note:<self id>=<value>".
void BuiltinNote(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    // std::to_string writes six decimals, so a count of 1 on instance 100001 reads
    // "note:100001=1.000000".
    g_trace.push_back("note:" + std::to_string(self->m_id) + "=" + std::to_string(RValue_ToReal(&args[0])));
}

// Little-endian packing, written from the saved-game layout.
void S32(Bytes* out, int32_t value) {
    // The value is made unsigned before the shift, so negative numbers give their two's complement
    // bytes. 851 is 0x353 and becomes 53 03 00 00.
    for (int i = 0; i < 4; ++i)
        out->push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
}
void S16(Bytes* out, int16_t value) {
    out->push_back(static_cast<uint8_t>(value & 0xFF));
    out->push_back(static_cast<uint8_t>((static_cast<uint16_t>(value) >> 8) & 0xFF));
}
void F64(Bytes* out, double value) {
    uint64_t bits = 0;
    // Copying the bits gives the double's exact representation, which is then written low byte
    // first like the integers.
    std::memcpy(&bits, &value, 8);
    for (int i = 0; i < 8; ++i)
        out->push_back(static_cast<uint8_t>(bits >> (8 * i)));
}
void Text(Bytes* out, const char* text) {
    for (const char* c = text; *c != '\0'; ++c)
        out->push_back(static_cast<uint8_t>(*c));
    // The terminator is part of the layout: "S:" takes three bytes and there is no length in
    // front.
    out->push_back(0);
}

// "x += 1" on a variable, then note(x).
std::string CountUp(const std::string& variable) {
    // The variable is stored first and then pushed again, so the note shows what was really
    // stored. popz drops the result of the call, which would otherwise stay on the stack.
    return "    push.v " + variable + "\n    push.e 1\n    add.i.v\n    pop.v.v " + variable + "\n    push.v " +
           variable + "\n    call.i note, 1\n    popz.v\n";
}

// The constant is an integer and pop.v.v stores a variable value, hence the conversion between the
// two.
std::string Zero(const std::string& variable) {
    return "    push.e 0\n    conv.i.v\n    pop.v.v " + variable + "\n";
}

// Runs a small game with the save hooks installed and a folder of its own for files and log. Tests
// turn the running world into bytes or text, change it, load, and compare.
class GameSaveTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        Builtin_Register("note", BuiltinNote, 1);
        // The hooks found here are kept for TearDown. Setting empty ones first means the
        // installation starts from a clear state.
        previousSave_ = Game_SetSaveHooks(GameSaveHooks());
        Game_InstallSaveHooks();
        IO_CreateVirtualButtons();
        // The process id keeps test processes running side by side out of each other's folder;
        // leftovers under the same name are removed first.
        dir_ = std::filesystem::temp_directory_path() / ("game_save_test_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        // The lambdas below capture nothing and hand out a pointer into this string, so it has to
        // outlive SetUp. It is assigned anew for each test because the initializer of a static
        // runs only once.
        static std::string prefix;
        prefix = dir_.string() + "/";
        LoadSaveFolders folders;
        folders.savePrefix = [] { return prefix.c_str(); };
        folders.gameDirectory = [] { return prefix.c_str(); };
        LoadSave_SetFolders(folders);
        logFile_ = (dir_ / "debug.txt").string();
        // Warnings are written to this file, where Log() finds them.
        Console_Options().debugOutput = true;
        Console_Options().debugOutputFile = logFile_;
    }

    void TearDown() override {
        // A load still queued is dropped before the buffers it may refer to are deleted.
        Game_ClearQueuedLoad();
        for (int32_t id : buffers_)
            Buffer_Delete(id);
        IO_FreeVirtualButtons();
        Game_SetSaveHooks(previousSave_);
        LoadSave_SetFolders(LoadSaveFolders());
        GameTest::TearDown();
        // The folder goes last, when the folder callbacks no longer lead into it.
        std::filesystem::remove_all(dir_);
    }

    // Two movers and a counter in the first room; the second room is
    // persistent and holds a mover of its own.
    void LoadGame() {
        ImageDescription d;
        d.objects = {
            Object("mover", {On(EVENT_CREATE, 0,
                                Call("set_speed", {"1.5", "0.25"}) + Call("set_alarm", {"0", "2"}) + Zero("self.k")),
                             On(EVENT_STEP, 0, Call("trace_x", {"\"s\""}) + CountUp("self.k")),
                             On(EVENT_ALARM, 0, Trace("alarm") + Call("set_alarm", {"0", "3"}))}),
            Object("counter", {On(EVENT_CREATE, 0, Zero("global.n")), On(EVENT_STEP, 0, CountUp("global.n"))}),
        };
        // The arguments are the instance id, the object's index in the list above and the
        // position: 100001 and 100002 are movers, 100003 is the counter.
        DescRoom first = Room("first", {Placed(100001, 0), Placed(100002, 0, 50, 40), Placed(100003, 1)});
        DescRoom second = Room("second", {Placed(100010, 0, 7, 9)});
        second.persistent = true;
        d.rooms = {first, second};
        ASSERT_TRUE(Load(d));
        Start();
        // Visit the persistent room so that the table holds it while the
        // game plays in the first room again.
        Run_SetRoomChangeRequest(1);
        // The request alone changes nothing yet; the frame after it carries out the change, so
        // both visits need one.
        Frames(1);
        Run_SetRoomChangeRequest(0);
        Frames(3);
        // Throws away the trace of the start and of both room changes, so a test sees only lines
        // from its own steps.
        Take();
    }

    int32_t NewBuffer(int32_t size = 256) {
        // The buffer grows, so 256 bytes is just a start and a whole snapshot still fits. The id
        // is remembered because the test owns the buffer until TearDown.
        const int32_t id = Buffer_Create(size, eBuffer_Grow, 1);
        buffers_.push_back(id);
        return id;
    }

    Bytes SaveBytes() {
        const int32_t id = NewBuffer();
        EXPECT_TRUE(Game_SaveToBuffer(id));
        IBuffer* b = Buffer_Get(id);
        // The position after the save is the length of the snapshot; the storage itself may be
        // larger.
        return Bytes(b->Data(), b->Data() + b->Position());
    }

    int32_t BufferOf(const Bytes& bytes) {
        // An empty list still asks for a buffer of one byte, so that the empty prefix of a save
        // can be tried as well.
        const int32_t id = NewBuffer(bytes.empty() ? 1 : static_cast<int32_t>(bytes.size()));
        IBuffer* b = Buffer_Get(id);
        if (!bytes.empty()) b->WriteBytes(bytes.data(), 1, static_cast<int32_t>(bytes.size()));
        // Writing leaves the position behind the last byte, so it is moved back to the start for
        // the load.
        b->Seek(0, 0);
        return id;
    }

    // Queues the bytes and applies them as the next step would.
    bool ApplyBytes(const Bytes& bytes) {
        // Goes through the same queue as the game but runs no frame in between. The result tells
        // whether the snapshot was taken, and the world afterwards is not yet a step older.
        Game_LoadFromBuffer(BufferOf(bytes));
        return Game_ApplyQueuedLoad();
    }

    Lines Steps(int count) {
        Lines all;
        for (int i = 0; i < count; ++i) {
            Frames(1);
            Lines step = Take();
            // The marker keeps frames apart: the same lines spread differently over the steps then
            // compare as different.
            all.push_back("--");
            all.insert(all.end(), step.begin(), step.end());
        }
        return all;
    }

    // Everything a load replaces, as text.
    std::string Fingerprint() {
        std::string f = "room " + std::to_string(Run_CurrentRoomIndex()) + " of " +
                        std::to_string(Run_RunningRoomCount()) + " ids " + std::to_string(Room_LastInstanceId()) + "/" +
                        std::to_string(Room_LastTileId()) + " hash " + std::to_string(InstanceHash_Count()) +
                        " score " + std::to_string(Run_Game.score) + " lives " + std::to_string(Run_Game.lives) + "\n";
        for (int32_t r = 0; r < Run_RunningRoomCount(); ++r) {
            CRoom* room = Run_RunningRoom(r);
            // A room without a running copy has no line of its own, so one that appears or
            // vanishes changes the text.
            if (room == nullptr) continue;
            f += "room " + std::to_string(r) + " " + std::to_string(room->m_width) + "x" +
                 std::to_string(room->m_height) + " tiles " + std::to_string(room->m_tileCount) + ":";
            // Instances are listed in list order, so a load that brings them back in another order
            // is noticed too. Of the alarms only the first is shown.
            for (CInstance* i = room->m_active.m_pFirst; i != nullptr; i = i->m_pNext)
                f += " " + std::to_string(i->m_id) + "@" + std::to_string(i->m_x) + "," + std::to_string(i->m_y) +
                     " a" + std::to_string(i->m_alarm[0]);
            f += "\n";
        }
        QVObjectBase* global = Variable_GlobalObject();
        for (int32_t s = 0; global != nullptr && s < global->m_slotCount; ++s)
            f += "g" + std::to_string(s) + "=" + std::to_string(RValue_ToReal(&global->m_slots[s])) + " ";
        for (int32_t b = 0; b < IO_VirtualButtonCount(); ++b) {
            const VirtualButton* v = IO_VirtualButton(b);
            // Only slots in use appear, with their index, so a button that comes back under
            // another handle differs.
            if (v->flags != 0) f += " vb" + std::to_string(b) + ":" + std::to_string(v->key);
        }
        return f;
    }

    std::string Log() {
        std::ifstream in(logFile_);
        // Reads the whole log from the beginning at each call; a file that cannot be opened gives
        // an empty text.
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::filesystem::path dir_;
    std::string logFile_;
    std::vector<int32_t> buffers_;
    GameSaveHooks previousSave_;
};

TEST_F(GameSaveTest, TheStepsAfterALoadRepeatTheStepsAfterTheSave) {
    // The reference is the trace of six steps played right after the save. The world is then
    // changed, the snapshot is loaded, and six more steps must give the same lines in the same
    // frames.
    LoadGame();
    // A path in progress and a running timeline travel with their instance.
    const int path = Path_Add();
    Path_Data(path)->SetClosed(false);
    Path_Data(path)->AddPoint(50, 40, 100);
    Path_Data(path)->AddPoint(150, 40, 100);
    Find(100002)->StartPath(path, 2.0f, 1.0f, 0.0f, false, PATH_ACTION_STOP);
    const int timeline = TimeLine_Add();
    Find(100001)->m_timelineIndex = timeline;
    Find(100001)->m_timelineRunning = true;
    Find(100001)->m_timelineSpeed = 1.0f;
    Run_Game.score = 12;
    IO_AddVirtualKey(1, 2, 3, 4, 65);
    const std::string before = Fingerprint();
    const int32_t lastId = Room_LastInstanceId();

    const int32_t saved = NewBuffer();
    ASSERT_TRUE(Game_SaveToBuffer(saved));
    const Lines after = Steps(6);
    // Movers step, count and ring their alarms; the counter counts.
    ASSERT_GE(after.size(), 6u * 5u);
    EXPECT_NE(std::find(after.begin(), after.end(), "alarm:100001"), after.end());

    // The game moves on and changes its world before the load.
    Run_Game.score = 99;
    // A new instance also moves the last instance id on, which the load has to take back.
    Command_CreateInstance(0, 300, 300);
    IO_DeleteAllVirtualButtons();
    Frames(2);
    Take();
    // Proves that the changes above are visible in the text; otherwise the later comparison would
    // say little.
    ASSERT_NE(Fingerprint(), before);

    // The save left the position at the end of the snapshot.
    Buffer_Get(saved)->Seek(0, 0);
    Game_LoadFromBuffer(saved);
    // The load waits for the next step; until then nothing changes.
    EXPECT_EQ(Run_Game.score, 99);
    // The first of these six steps applies the load and still plays a full frame, so its lines
    // already match the first step after the save.
    EXPECT_EQ(Steps(6), after);
    EXPECT_EQ(Room_LastInstanceId(), lastId);
    // The buffer belongs to the caller and stays.
    EXPECT_NE(Buffer_Get(saved), nullptr);
}

TEST_F(GameSaveTest, ALoadRestoresRoomsIdsGlobalsAndButtonsExactly) {
    LoadGame();
    Run_Game.score = 5;
    Run_Game.lives = 2;
    // Two buttons are added and the first deleted, which leaves a gap at slot 0. A load that
    // closed the gap would change the handle of the second button.
    IO_AddVirtualKey(0, 0, 10, 10, 37);
    IO_AddVirtualKey(0, 0, 10, 10, 39);
    IO_DeleteVirtualButton(0);
    const std::string before = Fingerprint();
    const Bytes bytes = SaveBytes();
    Frames(4);
    Run_Game.score = 77;
    IO_DeleteAllVirtualButtons();
    ASSERT_TRUE(ApplyBytes(bytes));
    EXPECT_EQ(Fingerprint(), before);
    // The persistent room comes back with its instance outside the id table.
    ASSERT_NE(Run_RunningRoom(1), nullptr);
    ASSERT_NE(Run_RunningRoom(1)->m_active.m_pFirst, nullptr);
    EXPECT_EQ(Run_RunningRoom(1)->m_active.m_pFirst->m_id, 100010);
    EXPECT_EQ(Find(100010), nullptr);
    // Only the second button was in use, and keeps its handle.
    EXPECT_EQ(IO_VirtualButton(0)->flags, 0);
    EXPECT_EQ(IO_VirtualButton(1)->flags, VIRTUAL_BUTTON_IN_USE);
    EXPECT_EQ(IO_VirtualButton(1)->key, 39);
    // Saving what was loaded gives the same bytes.
    EXPECT_EQ(SaveBytes(), bytes);
}

TEST_F(GameSaveTest, TheSnapshotFollowsTheLayoutByteForByte) {
    LoadGame();
    // Every value of the leading block is set by hand, mostly to different numbers, so swapped
    // fields show up in the comparison.
    Run_Game.gameId = 77;
    Run_Game.score = 12;
    Run_Game.showScore = true;
    Run_Game.captionSet = true;
    Run_Game.lives = 3;
    Run_Game.showLives = false;
    // Captions belong to the game and are released through the memory manager, so the old one is
    // freed and the new one allocated there. The size counts the terminator: three bytes for "S:".
    MemoryManager_Free(Run_Game.captionScore);
    Run_Game.captionScore = static_cast<char*>(MemoryManager_Alloc(3, __FILE__, __LINE__, false));
    std::memcpy(Run_Game.captionScore, "S:", 3);
    MemoryManager_Free(Run_Game.captionLives);
    // A missing caption is a case of its own in the layout: it is written as a text holding the
    // single byte 4.
    Run_Game.captionLives = nullptr;
    Run_Game.health = 50.5;
    Run_Game.showHealth = false;
    MemoryManager_Free(Run_Game.captionHealth);
    Run_Game.captionHealth = static_cast<char*>(MemoryManager_Alloc(2, __FILE__, __LINE__, false));
    std::memcpy(Run_Game.captionHealth, "H", 2);
    Run_Game.cursorSprite = -1;
    Run_Game.stepCounter = 4;
    Run_Game.automaticDrawing = true;
    Run_Game.transitionKind = 0;
    IO_AddVirtualKey(10, 20, 30, 40, 65);

    Bytes expected;
    // The version number comes first and 17 state values follow. With these captions the block is
    // 71 bytes long.
    S32(&expected, 851);
    S32(&expected, 77);
    S32(&expected, 0);   // current room
    S32(&expected, -1);  // no change request
    S32(&expected, 0);
    S32(&expected, 12);
    S32(&expected, 1);
    S32(&expected, 1);
    Text(&expected, "S:");
    S32(&expected, 3);
    S32(&expected, 0);
    Text(&expected, "\x04");  // no text
    F64(&expected, 50.5);
    S32(&expected, 0);
    Text(&expected, "H");
    S32(&expected, -1);
    S32(&expected, 4);
    S32(&expected, 1);
    const Bytes bytes = SaveBytes();
    // Checked first because the range below would otherwise reach past the end of a short
    // snapshot.
    ASSERT_GE(bytes.size(), expected.size());
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(expected.size())), expected);

    // The virtual-button block closes the file: tag, slot count, 44 bytes a slot.
    Bytes buttons;
    S32(&buttons, 851);
    S32(&buttons, 128);
    for (int i = 0; i < 128; ++i) {
        // The first number of a slot marks it as in use, the second is its own index, which is
        // written for unused slots too. Two of 2 bytes and ten of 4 make the 44; the whole block
        // is 8 + 128 * 44 = 5640 bytes.
        S16(&buttons, static_cast<int16_t>(i == 0 ? 1 : 0));
        S16(&buttons, static_cast<int16_t>(i));
        // Left, top, right and bottom come before width and height: 10 + 30 = 40 and 20 + 40 = 60.
        // The key 65 is the ninth number.
        const int32_t values[10] = {10, 20, 40, 60, 30, 40, 0, 0, 65, 0};
        for (int32_t v : values)
            S32(&buttons, i == 0 ? v : 0);
    }
    ASSERT_GE(bytes.size(), buttons.size());
    EXPECT_EQ(Bytes(bytes.end() - static_cast<long>(buttons.size()), bytes.end()), buttons);
}

TEST_F(GameSaveTest, ViewsComeBackAsWholeNumbersAndAMissingCaptionAsByteFour) {
    LoadGame();
    // The fraction is cut off towards zero: 10.75 becomes 10 and -3.5 becomes -3, where rounding
    // down would give -4.
    Run_CurrentRoom()->m_pViews[2]->xview = 10.75f;
    Run_CurrentRoom()->m_pViews[2]->hview = -3.5f;
    MemoryManager_Free(Run_CurrentRoom()->m_pCaption);
    Run_CurrentRoom()->m_pCaption = nullptr;
    ASSERT_TRUE(ApplyBytes(SaveBytes()));
    EXPECT_EQ(Run_CurrentRoom()->m_pViews[2]->xview, 10.0f);
    EXPECT_EQ(Run_CurrentRoom()->m_pViews[2]->hview, -3.0f);
    ASSERT_NE(Run_CurrentRoom()->m_pCaption, nullptr);
    // The load does not turn the marker back into a null pointer, so the caption is a
    // one-character text from then on.
    EXPECT_STREQ(Run_CurrentRoom()->m_pCaption, "\x04");
}

TEST_F(GameSaveTest, EveryPrefixOfASaveChangesNothingAndSaysSo) {
    LoadGame();
    const Bytes bytes = SaveBytes();
    // The world moves on after the save, so a prefix applied in part would pull some value back
    // and change the fingerprint.
    Frames(2);
    const std::string before = Fingerprint();
    // Runs from no bytes at all to one byte short of the whole, so each field is cut at each of
    // its bytes.
    for (size_t length = 0; length < bytes.size(); ++length) {
        const Bytes prefix(bytes.begin(), bytes.begin() + static_cast<long>(length));
        ASSERT_FALSE(ApplyBytes(prefix)) << length;
        ASSERT_EQ(Fingerprint(), before) << length;
    }
    EXPECT_NE(Log().find("WARNING: Game load failed"), std::string::npos);
    // The whole snapshot still loads after all the refusals, so none of them left the queue
    // blocked.
    EXPECT_TRUE(ApplyBytes(bytes));
}

TEST_F(GameSaveTest, AFlippedByteIsRefusedWholeOrLoadsAWholeWorld) {
    LoadGame();
    const Bytes bytes = SaveBytes();
    // The save is loaded once first, so the reference text describes a world that came out of a
    // load, as in each later round.
    ASSERT_TRUE(ApplyBytes(bytes));
    const std::string good = Fingerprint();
    // Damaged bytes may raise script errors; they are kept quiet here, and both error variables
    // are put back after the loop for the tests that follow.
    g_VMQuietErrors = 1;
    int refused = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        Bytes damaged = bytes;
        // Inverts all eight bits of one byte: the first byte of the version goes from 0x53 to
        // 0xAC.
        damaged[i] ^= 0xFF;
        if (!ApplyBytes(damaged)) {
            ++refused;
            ASSERT_EQ(Fingerprint(), good) << i;
            continue;
        }
        // A flip inside a value loads a world of its own; the good file then
        // brings back exactly the saved one.
        ASSERT_TRUE(ApplyBytes(bytes)) << i;
        ASSERT_EQ(Fingerprint(), good) << i;
    }
    g_VMQuietErrors = 0;
    g_VMErrorOccurred = 0;
    // Guards against a loader that accepts everything and so never reaches the refusal check.
    EXPECT_GT(refused, 0);
}

TEST_F(GameSaveTest, AnotherVersionOrGlobalCountChangesNothing) {
    LoadGame();
    const Bytes bytes = SaveBytes();
    Frames(1);
    const std::string before = Fingerprint();
    Bytes version = bytes;
    // The version is 0x0353 with the low byte first, so this one byte turns 851 into 850.
    version[0] = 0x52;  // 850
    EXPECT_FALSE(ApplyBytes(version));
    EXPECT_EQ(Fingerprint(), before);

    // The global slot count follows the 17 state values (caption texts of one
    // byte each plus their terminators in this game).
    g_VMQuietErrors = 1;
    // Cleared so that the 1 expected below can only come from this load.
    g_VMErrorOccurred = 0;
    Bytes globals = bytes;
    // The version and seven 4-byte values take 32 bytes, which is where the first caption starts.
    size_t at = 4 + 7 * 4;
    for (int text = 0; text < 3; ++text) {
        while (globals[at] != 0)
            ++at;
        ++at;
        // After the first caption come two 4-byte values, after the second a double and a 4-byte
        // value, after the third nothing that is skipped here. Captions are walked to their
        // terminator, so their length does not matter.
        at += text == 0 ? 8 : (text == 1 ? 12 : 0);
    }
    // The last three state values. With one-byte captions the count is at 32 + 2 + 8 + 2 + 12 + 2
    // + 12 = 70.
    at += 12;
    ASSERT_EQ(globals[at], 1u);  // one global, n
    globals[at] = 2;
    EXPECT_FALSE(ApplyBytes(globals));
    // A wrong global count raises a script error in addition to the refusal.
    EXPECT_EQ(g_VMErrorOccurred, 1);
    g_VMQuietErrors = 0;
    g_VMErrorOccurred = 0;
    EXPECT_EQ(Fingerprint(), before);
}

TEST_F(GameSaveTest, TheLoadQueueKeepsTheFirstFileAndTheLastBuffer) {
    LoadGame();
    // The score serves as a label: after a load it tells which snapshot was applied.
    Run_Game.score = 1;
    ASSERT_TRUE(Game_SaveToFile("one.sav"));
    Run_Game.score = 2;
    ASSERT_TRUE(Game_SaveToFile("two.sav"));
    // The name with the added ending is used only while saving and must be gone afterwards.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "one.sav.saving"));

    Game_LoadFromFile("one.sav");
    Game_LoadFromFile("two.sav");
    EXPECT_NE(Log().find("WARNING: Load game being ignored due to load game already queued\n"), std::string::npos);
    // The file is read into a buffer when the load is queued, and this is its id until the load is
    // applied.
    const int32_t temporary = Game_TemporaryLoadBuffer();
    ASSERT_GE(temporary, 0);
    Run_Game.score = 3;
    EXPECT_TRUE(Game_ApplyQueuedLoad());
    EXPECT_EQ(Run_Game.score, 1);
    // The file's buffer is the load's own and goes with it.
    EXPECT_EQ(Buffer_Get(temporary), nullptr);
    EXPECT_EQ(Game_TemporaryLoadBuffer(), -1);

    Run_Game.score = 10;
    const int32_t a = BufferOf(SaveBytes());
    Run_Game.score = 20;
    const int32_t b = BufferOf(SaveBytes());
    Game_LoadFromBuffer(a);
    // Unlike files, a second buffer replaces the first, so 20 and not 10 comes back. The load uses
    // up the queue, and the next attempt finds nothing.
    Game_LoadFromBuffer(b);
    EXPECT_TRUE(Game_ApplyQueuedLoad());
    EXPECT_EQ(Run_Game.score, 20);
    EXPECT_FALSE(Game_ApplyQueuedLoad());

    // No buffer has this id, so the call only leaves a warning.
    Game_LoadFromBuffer(4321);
    EXPECT_NE(Log().find("WARNING: No buffer available for 4321\n"), std::string::npos);
    Game_LoadFromFile(nullptr);
    EXPECT_NE(Log().find("WARNING: Game load failed, null filename passed\n"), std::string::npos);
    Game_LoadFromFile("missing.sav");
    EXPECT_NE(Log().find("WARNING: Game load failed,  not found\n"), std::string::npos);
    EXPECT_FALSE(Game_SaveToBuffer(4321));
}

TEST_F(GameSaveTest, ASaveReplacesTheOldFileWhole) {
    LoadGame();
    Run_Game.score = 1;
    ASSERT_TRUE(Game_SaveToFile("slot.sav"));
    const auto first = std::filesystem::file_size(dir_ / "slot.sav");
    // One more instance makes the second snapshot longer, so a larger file shows that the new
    // content arrived.
    Command_CreateInstance(0, 1, 1);
    ASSERT_TRUE(Game_SaveToFile("slot.sav"));
    EXPECT_GT(std::filesystem::file_size(dir_ / "slot.sav"), first);
    std::ifstream in(dir_ / "slot.sav", std::ios::binary);
    char head[4] = {};
    in.read(head, 4);
    // 0x0353 is 851: the file starts directly with the version, with no header of its own in
    // front.
    EXPECT_EQ(Bytes(head, head + 4), (Bytes{0x53, 0x03, 0x00, 0x00}));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "slot.sav.saving"));
}

TEST_F(GameSaveTest, ASnapshotWrittenFromTheLayoutLoads) {
    // Two rooms, two objects and no globals, as the hand-made file expects.
    ImageDescription d;
    d.objects = {Object("a"), Object("b")};
    // The game differs from the file on purpose: 100001 has object 1 here and object 0 in the
    // file, and 100002 is not in the file at all.
    d.rooms = {Room("first", {Placed(100001, 1, 5, 5), Placed(100002, 1)}), Room("second")};
    ASSERT_TRUE(Load(d));
    Start();
    Frames(1);
    std::ifstream in(std::string(RUNNER_TEST_DATA) + "/fuzz/game_save/two_rooms", std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that could not be opened reads as empty and stops the test here.
    ASSERT_GT(file.size(), 4000u);
    ASSERT_TRUE(ApplyBytes(file));
    EXPECT_EQ(Run_Game.score, 12);
    EXPECT_EQ(Run_Game.lives, 3);
    EXPECT_EQ(Run_Game.health, 100.0);
    EXPECT_EQ(Run_Game.stepCounter, 7);
    EXPECT_EQ(Room_LastInstanceId(), 100001);
    EXPECT_EQ(Room_LastTileId(), 10000002);
    ASSERT_EQ(Run_CurrentRoomIndex(), 0);
    // The file holds no running copy of the second room, which leaves its entry null.
    EXPECT_EQ(Run_RunningRoom(1), nullptr);
    CRoom* room = Run_CurrentRoom();
    ASSERT_EQ(room->m_active.m_count, 1);
    CInstance* instance = Find(100001);
    // The id table and the room's list must lead to the same instance, not to two copies.
    ASSERT_EQ(instance, room->m_active.m_pFirst);
    EXPECT_EQ(instance->m_objectIndex, 0);
    EXPECT_EQ(instance->m_x, 32.0f);
    EXPECT_EQ(instance->m_y, 48.0f);
    EXPECT_EQ(Find(100002), nullptr);
    ASSERT_EQ(room->m_tileCount, 2);
    EXPECT_EQ(room->m_pTiles[1].id, 10000002);
    EXPECT_EQ(room->m_pTiles[1].x, 8.0f);
    EXPECT_STREQ(room->m_pCaption, "\x04");
    EXPECT_EQ(IO_VirtualButton(3)->key, 65);
    EXPECT_EQ(IO_VirtualButton(3)->right, 40);
    EXPECT_EQ(IO_VirtualButton(0)->flags, 0);
    // The loaded room's instance runs in the next steps.
    EXPECT_TRUE(Frames(2));
}

TEST_F(GameSaveTest, ACurrentRoomOutsideTheTableOrAnUnknownObjectIsRefused) {
    ImageDescription d;
    d.objects = {Object("a"), Object("b")};
    d.rooms = {Room("first", {Placed(100001, 1, 5, 5)}), Room("second")};
    ASSERT_TRUE(Load(d));
    Start();
    Frames(1);
    std::ifstream in(std::string(RUNNER_TEST_DATA) + "/fuzz/game_save/two_rooms", std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string before = Fingerprint();
    struct Case {
        // Only one byte is replaced. Numbers are stored low byte first, so for these small values
        // that byte is the number itself; offset 8 follows the version and the game id.
        size_t offset;
        uint8_t value;
        const char* what;
    };
    // Offsets within the file, counted from the layout: the current room
    // index, the room count after the state and globals blocks, and the
    // instance's object index after the room's fixed part and two tiles.
    const Case cases[] = {
        {8, 1, "current room 1 is absent"},
        {8, 9, "current room 9 is outside the table"},
        {78, 3, "more rooms than the game has"},
        {1181, 9, "object 9 does not exist"},
        {1169, 2, "two instances where the file holds one"},
        {1053, 200, "more tiles than the file holds"},
    };
    for (const Case& c : cases) {
        Bytes damaged = file;
        damaged[c.offset] = c.value;
        EXPECT_FALSE(ApplyBytes(damaged)) << c.what;
        // Late cases, such as the unknown object at offset 1181, are found only after much of the
        // file has been read, and even then the old world must be whole.
        EXPECT_EQ(Fingerprint(), before) << c.what;
    }
}

}  // namespace
