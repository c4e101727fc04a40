// The instance and room commands: create, destroy and change with their
// events, sprite, snap, wrap and steering, the room-change requests, the
// screen save over a fake read-back and unzip of archives made by Python's
// zipfile (tests/data/rooms/make_zips.py).
#include "runner/commands.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/load_save.h"
#include "core/memory_manager.h"
#include "runner/error_report.h"
#include "runner/event.h"
#include "runner/instance.h"
#include "runner/instance_fakes.h"
#include "runner/object.h"
#include "runner/object_table.h"
#include "runner/room.h"
#include "script/code.h"
#include "script/vm_error.h"

namespace fs = std::filesystem;

namespace {

// One handler call as it was seen from inside the handler. The defaulted equality lets a test
// compare a whole list of calls with one EXPECT_EQ, which checks order, instance and event type
// together.
struct HandlerRun {
    std::string handler;
    CInstance* self;
    int32_t type;
    bool operator==(const HandlerRun&) const = default;
};

// Holds both what the installed hooks answer and what they record. Tests set room, roomIndex,
// request or screen to steer a command, then read reports, runs or written to see what it did.
struct CommandFakes {
    CRoom* room = nullptr;
    int32_t roomIndex = -1;
    // -1 stands for no pending request, and ExpectAbort puts it back to this value between steps.
    int32_t request = -1;
    // Starts at a value the tests never expect, so the 0 checked after a room change proves that
    // the command wrote it.
    int32_t transition = -7;
    std::vector<std::string> reports;
    // Runs parallel to reports: entry i tells whether report i was fatal.
    std::vector<bool> fatal;
    std::vector<HandlerRun> runs;
    // Read-back.
    std::vector<uint32_t> screen;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> written;
    std::string writtenName;
    int writes = 0;
};
// Points at the running test's fakes from SetUp to TearDown and is null otherwise. The plain
// functions and captureless lambdas below have no other way to reach the fixture.
CommandFakes* g_cmd = nullptr;

// Samples the current event type while the handler is still running, so the tests also check that
// the command set it before calling the handler.
void Record(const char* handler, CInstance* self) {
    g_cmd->runs.push_back({handler, self, Event_CurrentType()});
}
void CreateA(CInstance* self, CInstance*) {
    Record("create a", self);
}
void DestroyA(CInstance* self, CInstance*) {
    Record("destroy a", self);
}
void CreateB(CInstance* self, CInstance*) {
    Record("create b", self);
}
// A destroy handler that destroys its instance again.
void DestroyAgain(CInstance* self, CInstance*) {
    // The entry is written before the nested destroy, so a handler that was wrongly entered again
    // would show up as a second entry in runs.
    Record("destroy again", self);
    Command_DestroyInstance(self);
}

// The values are indices into kCode and are handed to CCode by AddEvent, so both lists must keep
// the same order.
enum Code { kCreateA, kDestroyA, kCreateB, kDestroyAgain };
const GameCodeEntry kCode[] = {
    {"create_a", CreateA, nullptr},
    {"destroy_a", DestroyA, nullptr},
    {"create_b", CreateB, nullptr},
    {"destroy_again", DestroyAgain, nullptr},
};

int CaptureReport(const char* message, bool fatal) {
    g_cmd->reports.emplace_back(message);
    g_cmd->fatal.push_back(fatal);
    return 0;
}

// Installs fakes for everything the commands reach and puts the former hooks back afterwards. Each
// test starts with an empty object table, one empty room and no pending request.
class CommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This call and the next two come before the block count is taken, so whatever they
        // allocate and keep belongs to the baseline and is not mistaken for a leak.
        InstanceHash_Count();
        Object_Init();
        delete new CInstance(0, 0, 0, -1, false);
        g_cmd = &fakes_;
        savedOptions_ = Console_Options();
        Console_Options().headless = true;
        Code_SetCompiledCode(kCode, static_cast<int>(sizeof kCode / sizeof kCode[0]));
        blocks_ = MemoryManager_BlocksInUse();
        InstanceWorld_Install(&world_);
        SpriteQueries_Install(&sprites_);
        ScriptHost_Install(&host_);
        Instance_SetVariableCount(0);

        // The lambdas read g_cmd at the time of the call, so a test can swap the room or the room
        // index halfway through and the next command sees the change.
        RoomServices services;
        services.currentRoom = [] { return g_cmd->room; };
        services.currentRoomIndex = [] { return g_cmd->roomIndex; };
        services.changeRequest = [] { return g_cmd->request; };
        services.setChangeRequest = [](int32_t request) { g_cmd->request = request; };
        services.setTransitionKind = [](int32_t kind) { g_cmd->transition = kind; };
        previousServices_ = Room_SetServices(services);
        EventWorldHooks events;
        // Reads the same field that setChangeRequest writes, so a request made by a command is
        // visible to the event code at once.
        events.roomChangeRequest = [] { return g_cmd->request; };
        events.roomActiveList = [] { return g_cmd->room != nullptr ? &g_cmd->room->m_active : nullptr; };
        previousEvents_ = Event_SetWorldHooks(events);
        VMErrorHooks hooks;
        hooks.reportError = CaptureReport;
        previousHooks_ = VM_SetErrorHooks(hooks);
        CommandScreenServices screen;
        // The block comes from the memory manager and passes to the caller. The leak check in
        // TearDown fails if the screen save does not release it.
        screen.readScreen = [](int32_t* width, int32_t* height) -> uint32_t* {
            // An empty screen plays the failed read; width and height are then left untouched.
            if (g_cmd->screen.empty()) return nullptr;
            *width = g_cmd->width;
            *height = g_cmd->height;
            auto* block = static_cast<uint32_t*>(
                MemoryManager_Alloc(g_cmd->screen.size() * sizeof(uint32_t), __FILE__, __LINE__, false));
            std::copy(g_cmd->screen.begin(), g_cmd->screen.end(), block);
            return block;
        };
        screen.writePng = [](const char* name, const uint32_t* pixels, int32_t width, int32_t height) {
            ++g_cmd->writes;
            g_cmd->writtenName = name;
            // The pixels are copied, because the buffer belongs to the command and need not
            // outlive this call.
            g_cmd->written.assign(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height));
            return true;
        };
        previousScreen_ = Command_SetScreenServices(screen);

        Room_Init();
        // Ids are handed out from the one after this, so the first instance of a test gets 100001.
        Room_SetLastInstanceId(100000);
        room_ = new CRoom();
        fakes_.room = room_;
    }

    void TearDown() override {
        // The room goes first, while the object table, the instance hash and the fake world that
        // its instances were made with are still in place.
        delete room_;
        Room_DeleteAll();
        InstanceHash_DeleteAll(HASH_KEEP);
        Object_Init();
        Command_SetScreenServices(previousScreen_);
        VM_SetErrorHooks(previousHooks_);
        Event_SetWorldHooks(previousEvents_);
        Room_SetServices(previousServices_);
        InstanceWorld_Install(nullptr);
        SpriteQueries_Install(nullptr);
        ScriptHost_Install(nullptr);
        // Has to come after the room, the hash and the object table are cleared, since those hold
        // the blocks that a test made.
        EXPECT_EQ(MemoryManager_BlocksInUse(), blocks_) << "memory-manager blocks leaked";
        Code_SetCompiledCode(nullptr, 0);
        Console_Options() = savedOptions_;
        g_cmd = nullptr;
    }

    // Objects 0 .. count-1 with no events.
    static void MakeObjects(int count) {
        for (int i = 0; i < count; ++i)
            Object_Add();
    }
    // Gives an object a single handler for one event type. The object must exist already, and the
    // row is replaced rather than extended, so use it once for each pair of object and type.
    static void AddEvent(int objectIndex, int type, int code) {
        ObjectEventRow& row = Object_Lookup(objectIndex)->m_eventRows[type];
        // The row's array comes from the memory manager, so it counts in the leak check until
        // Object_Init in TearDown clears the table.
        row.events = static_cast<CEvent**>(MemoryManager_Alloc(sizeof(CEvent*), __FILE__, __LINE__, true));
        row.count = 1;
        auto* event = new CEvent();
        event->m_pName = "";
        event->m_pCode = new CCode(code, false);
        row.events[0] = event;
        // Written past the table: the lookups made so far must not hold.
        Object_EventsChanged();
    }

    CommandFakes fakes_;
    CRoom* room_ = nullptr;
    insttest::FakeWorld world_;
    insttest::FakeSprites sprites_;

private:
    insttest::FakeHost host_;
    int64_t blocks_ = 0;
    ConsoleOptions savedOptions_;
    RoomServices previousServices_;
    EventWorldHooks previousEvents_;
    VMErrorHooks previousHooks_;
    CommandScreenServices previousScreen_;
};

TEST_F(CommandTest, MessageWithNumberAppendsTheDecimal) {
    // The text is joined to the number as it stands: the space before -12 comes from the prefix,
    // and "n" gets none. The second case is the largest 32-bit value.
    EXPECT_STREQ(Command_MessageWithNumber("Unexisting room number: ", -12), "Unexisting room number: -12");
    EXPECT_STREQ(Command_MessageWithNumber("n", 2147483647), "n2147483647");
}

TEST_F(CommandTest, CreateMakesTheInstanceAndRunsItsCreateEvent) {
    MakeObjects(2);
    AddEvent(0, EVENT_CREATE, kCreateA);
    // Only objects 0 and 1 exist. The failure is a non-fatal report and a null answer, and it uses
    // up no id, so the last id is still 100000.
    EXPECT_EQ(Command_CreateInstance(5, 0, 0), nullptr);
    EXPECT_EQ(fakes_.reports, std::vector<std::string>{"Creating instance for non-existing object: 5"});
    EXPECT_EQ(fakes_.fatal, std::vector<bool>{false});
    EXPECT_EQ(Room_LastInstanceId(), 100000);

    CInstance* instance = Command_CreateInstance(0, 12.5f, -3);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->m_id, 100001);
    EXPECT_EQ(instance->m_x, 12.5f);
    EXPECT_TRUE(instance->m_created);
    // A new instance has to be reachable in three places: by id in the hash, in the room's active
    // list and in its object's own list.
    EXPECT_EQ(InstanceHash_Find(100001), instance);
    EXPECT_EQ(room_->m_active.m_count, 1);
    EXPECT_EQ(insttest::Members(Object_Lookup(0)), std::vector<CInstance*>{instance});
    EXPECT_EQ(fakes_.runs, (std::vector<HandlerRun>{{"create a", instance, EVENT_CREATE}}));

    // An object without a create event makes an instance all the same.
    EXPECT_NE(Command_CreateInstance(1, 0, 0), nullptr);
    EXPECT_EQ(fakes_.runs.size(), 1u);

    // No running room: nothing is made.
    fakes_.room = nullptr;
    EXPECT_EQ(Command_CreateInstance(0, 0, 0), nullptr);
}

// Three destroy calls reach the same instance: the first one below, the one its handler makes, and
// the second one below. A single recorded run shows that the destroy is noted before the handler
// starts; otherwise the handler would call itself without end.
TEST_F(CommandTest, DestroyRunsTheDestroyEventOnce) {
    MakeObjects(1);
    AddEvent(0, EVENT_DESTROY, kDestroyAgain);
    CInstance* instance = room_->CreateInstance(0, 0, 0);
    Command_DestroyInstance(instance);
    Command_DestroyInstance(instance);
    EXPECT_EQ(fakes_.runs, (std::vector<HandlerRun>{{"destroy again", instance, EVENT_DESTROY}}));
    EXPECT_TRUE(instance->m_destroyed);
    // Destroying only marks the instance. It stays in the active list, so code that is walking the
    // list keeps a valid entry until DeleteMarked takes it out.
    EXPECT_TRUE(instance->m_marked);
    // It leaves the room between phases.
    EXPECT_EQ(room_->m_active.m_count, 1);
    room_->DeleteMarked();
    EXPECT_EQ(room_->m_active.m_count, 0);
}

// Object 0 has just a destroy handler and object 1 just a create handler, so the recorded names
// tell which side of the change ran. Object 2 has neither.
TEST_F(CommandTest, ChangeRunsDestroyThenCreateOnlyWhenAsked) {
    MakeObjects(3);
    AddEvent(0, EVENT_DESTROY, kDestroyA);
    AddEvent(1, EVENT_CREATE, kCreateB);
    CInstance* instance = room_->CreateInstance(0, 0, 0);

    // A target that does not exist is reported and leaves the instance on object 0, without
    // running its destroy event first.
    Command_ChangeInstance(instance, 9, true);
    EXPECT_EQ(fakes_.reports, std::vector<std::string>{"Asking to change into non-existing object: 9"});
    EXPECT_EQ(instance->m_objectIndex, 0);

    // Into its own object: nothing, not even the events.
    Command_ChangeInstance(instance, 0, true);
    EXPECT_TRUE(fakes_.runs.empty());
    EXPECT_TRUE(world_.objectChanges.empty());

    Command_ChangeInstance(instance, 1, true);
    EXPECT_EQ(fakes_.runs,
              (std::vector<HandlerRun>{{"destroy a", instance, EVENT_DESTROY}, {"create b", instance, 0}}));
    EXPECT_EQ(instance->m_objectIndex, 1);
    // The world is told once for the change, not once for each event.
    EXPECT_EQ(world_.objectChanges, std::vector<CInstance*>{instance});
    // The destroy event of a change is not recorded as the instance's destroy.
    EXPECT_FALSE(instance->m_destroyed);

    fakes_.runs.clear();
    Command_ChangeInstance(instance, 2, false);
    EXPECT_TRUE(fakes_.runs.empty());
    EXPECT_EQ(instance->m_objectIndex, 2);

    // After its destroy event ran, a change runs only the create event.
    Command_ChangeInstance(instance, 0, false);
    // The instance is back on object 0, whose destroy handler runs here. The runs are then
    // cleared, so a second destroy during the change below would be visible.
    Command_DestroyInstance(instance);
    fakes_.runs.clear();
    Command_ChangeInstance(instance, 1, true);
    EXPECT_EQ(fakes_.runs, (std::vector<HandlerRun>{{"create b", instance, 0}}));
}

TEST_F(CommandTest, SpriteMustExist) {
    sprites_.Add(4, 16, 16, 0, 0);
    // Object index -1 makes an instance without an object, which is enough for commands that touch
    // only position, sprite or speed.
    CInstance* instance = room_->CreateInstance(0, 0, -1);
    Command_SetInstanceSprite(instance, 3);
    EXPECT_EQ(fakes_.reports, std::vector<std::string>{"Setting instance to non-existing sprite: 3"});
    EXPECT_EQ(instance->m_spriteIndex, -1);
    Command_SetInstanceSprite(instance, 4);
    EXPECT_EQ(instance->m_spriteIndex, 4);
}

// For example 80 / 32 is 2.5, which goes to 2 and gives 64, while 112 / 32 is 3.5, which goes to 4
// and gives 128. Rounding halves away from zero would give 96 for the first. A snap of 0 or less
// leaves the coordinate alone, and 1e30 does not fit an integer, so the rounding must stay in
// floating point.
TEST_F(CommandTest, SnapRoundsHalvesToEven) {
    // Expected values from Python: round(x / snap) * snap (round() rounds halves to even).
    const struct {
        float x;
        double snap;
        float expected;
    } cases[] = {
        {48, 32, 64},   {16, 32, 0},   {80, 32, 64},     {112, 32, 128}, {47.9f, 32, 32}, {-16, 32, 0},
        {-48, 32, -64}, {7, 2.5, 7.5}, {6.25, 2.5, 5.0}, {10, 0, 10},    {10, -32, 10},   {1e30f, 32, 1e30f},
    };
    for (const auto& c : cases) {
        CInstance* instance = room_->CreateInstance(c.x, c.x, -1);
        Command_SnapInstance(instance, c.snap, 0);
        EXPECT_EQ(instance->m_x, c.expected) << c.x << " snap " << c.snap;
        EXPECT_EQ(instance->m_y, c.x) << "the vertical snap of 0 leaves y";
        // Now the axes swap roles: -1 switches the horizontal snap off and y takes the step.
        Command_SnapInstance(instance, -1, c.snap);
        EXPECT_EQ(instance->m_y, c.expected) << c.x << " snap " << c.snap;
        room_->DeleteInstance(instance);
    }
}

// An instance wraps once it is outside the room and still moving away. It lands one scaled sprite
// size beyond the opposite edge: the sprite is 20 by 10, so the scales of 2 and 0.5 make that 40
// across and 5 down.
TEST_F(CommandTest, WrapMovesAcrossTheRoomBySpriteSize) {
    room_->m_width = 640;
    room_->m_height = 480;
    sprites_.Add(1, 20, 10, 0, 0);
    const struct {
        float x, y, hspeed, vspeed;
        bool horizontal, vertical;
        float ex, ey;
    } cases[] = {
        {-5, 100, -1, 0, true, true, 675, 100},   // 640 - 5 + 20 * 2
        {650, 100, 1, 0, true, true, -30, 100},   // 650 - 640 - 40
        {640, 100, 1, 0, true, false, -40, 100},  // the right edge is outside
        {-5, 100, 1, 0, true, true, -5, 100},     // moving back into the room
        {-5, 100, -1, 0, false, true, -5, 100},   // horizontal not asked
        {100, -3, 0, -2, true, true, 100, 482},   // 480 - 3 + 10 * 0.5
        {100, 490, 0, 2, false, true, 100, 5},    // 490 - 480 - 5
        {-5, 490, -1, 2, true, true, 675, 5},
    };
    for (const auto& c : cases) {
        CInstance* instance = room_->CreateInstance(c.x, c.y, -1);
        instance->SetSpriteIndex(1);
        instance->m_imageXScale = 2;
        instance->m_imageYScale = 0.5f;
        // The sign of the speed decides the case: the same x of -5 wraps at speed -1 and stays at
        // speed 1.
        instance->SetHSpeed(c.hspeed);
        instance->SetVSpeed(c.vspeed);
        Command_WrapInstance(instance, c.horizontal, c.vertical);
        EXPECT_EQ(instance->m_x, c.ex) << c.x << "," << c.y;
        EXPECT_EQ(instance->m_y, c.ey) << c.x << "," << c.y;
        room_->DeleteInstance(instance);
    }
    // Without a sprite the size is 0.
    CInstance* bare = room_->CreateInstance(-5, 0, -1);
    // With no sprite the distance is just the room width: 640 - 5 + 0 = 635.
    bare->SetHSpeed(-1);
    Command_WrapInstance(bare, true, false);
    EXPECT_EQ(bare->m_x, 635.0f);
}

TEST_F(CommandTest, MoveTowardsPointHeadsForThePointAtTheSpeed) {
    CInstance* instance = room_->CreateInstance(0, 0, -1);
    // The way to (30, 40) is 50 long, so a speed of 10 splits into 10 * 30 / 50 = 6 and 10 * 40 /
    // 50 = 8. The call changes the speed and not the position, so the next one starts from (0, 0)
    // again.
    Command_MoveTowardsPoint(instance, 30, 40, 10);
    EXPECT_EQ(instance->m_speed, 10.0f);
    EXPECT_EQ(instance->m_hspeed, 6.0f);
    EXPECT_EQ(instance->m_vspeed, 8.0f);
    Command_MoveTowardsPoint(instance, -20, 0, 3);
    EXPECT_EQ(instance->m_hspeed, -3.0f);
    // The comparison is exact, so heading straight left must give a clean 0 and not the tiny
    // remainder that a sine of 180 degrees leaves.
    EXPECT_EQ(instance->m_vspeed, 0.0f);
    EXPECT_EQ(instance->m_direction, 180.0f);
}

// Adds four rooms to the base fixture and puts just three of them in the room order. That
// separates commands that ask whether a room exists from those that ask for its place in the
// order.
class CommandRoomTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        // Rooms 0 to 3; the order holds 0, 1, 2 only.
        for (int i = 0; i < 4; ++i)
            Room_Add();
        static const int32_t kOrder[] = {0, 1, 2};
        Room_SetOrderFrom(3, [](uint32_t i) { return kOrder[i]; });
    }
    // Expects exactly one report, fatal, together with the abort request, then clears all three so
    // that a test can check several failures in a row. The size is asserted first because the
    // lines after it index into the lists.
    void ExpectAbort(const char* message) {
        ASSERT_EQ(fakes_.reports.size(), 1u);
        EXPECT_EQ(fakes_.reports[0], message);
        EXPECT_TRUE(fakes_.fatal[0]);
        EXPECT_EQ(fakes_.request, ROOM_REQUEST_ABORT);
        fakes_.reports.clear();
        fakes_.fatal.clear();
        fakes_.request = -1;
    }
};

TEST_F(CommandRoomTest, GotoSetsTheRequestOrAborts) {
    // Room 3 is not in the order, yet going to it works: this command asks only whether the room
    // exists.
    EXPECT_TRUE(Command_RoomGoto(3));
    EXPECT_EQ(fakes_.request, 3);
    EXPECT_EQ(fakes_.transition, 0);
    EXPECT_FALSE(Command_RoomGoto(7));
    ExpectAbort("Unexisting room number: 7");

    // Going to the current room is a restart.
    fakes_.roomIndex = 1;
    Command_RoomGoto(1);
    EXPECT_EQ(fakes_.request, 1);
    fakes_.request = -1;
    Command_RoomRestart();
    EXPECT_EQ(fakes_.request, 1);
    // A restart goes through the same existence check, so a current room index without a room
    // aborts like any other bad number.
    fakes_.roomIndex = 9;
    Command_RoomRestart();
    ExpectAbort("Unexisting room number: 9");
}

TEST_F(CommandRoomTest, NextAndPreviousStopAtTheEndsOfTheOrder) {
    fakes_.roomIndex = 1;
    Command_RoomGotoNext();
    EXPECT_EQ(fakes_.request, 2);
    // Counts from the current room 1, not from the pending request for room 2, and so answers 0.
    Command_RoomGotoPrevious();
    EXPECT_EQ(fakes_.request, 0);
    EXPECT_TRUE(fakes_.reports.empty());

    fakes_.roomIndex = 0;
    Command_RoomGotoPrevious();
    ExpectAbort("Moving to previous room before the first room.");
    // Fatal in the last room of the order even though room 3 exists.
    fakes_.roomIndex = 2;
    Command_RoomGotoNext();
    ExpectAbort("Moving to next room after the last room.");
    // A room outside the order has no neighbours.
    fakes_.roomIndex = 3;
    Command_RoomGotoNext();
    // The search for the next room answers -1, and that number then fails the existence check,
    // which is why the message names -1 and not room 3.
    ExpectAbort("Unexisting room number: -1");
}

// The end and the restart share one request slot with room numbers and use negative values, which
// no room index can have.
TEST_F(CommandRoomTest, GameEndAndRestartWriteTheirRequests) {
    Command_GameEnd();
    EXPECT_EQ(fakes_.request, -100);
    Command_GameRestart();
    EXPECT_EQ(fakes_.request, -200);
    // The last write of a step stands.
    Command_RoomGoto(2);
    EXPECT_EQ(fakes_.request, 2);
}

TEST_F(CommandTest, ScreenSaveSwapsRedAndBlue) {
    // An empty and a null name give the same report, and neither gets as far as writing a file.
    Command_ScreenSave("");
    Command_ScreenSave(nullptr);
    EXPECT_EQ(fakes_.reports, (std::vector<std::string>{"Trying to save screen to empty image file name.",
                                                        "Trying to save screen to empty image file name."}));
    // A failed read writes nothing.
    Command_ScreenSave("shot.png");
    EXPECT_EQ(fakes_.writes, 0);

    // Each pixel keeps its first and third byte and swaps the second and fourth: 0xAABBCCDD
    // becomes 0xAADDCCBB. The second pixel has a top byte of 00, which must come through
    // unchanged.
    fakes_.screen = {0xAABBCCDDu, 0x00112233u, 0xFF0000FFu};
    fakes_.width = 3;
    fakes_.height = 1;
    Command_ScreenSave("shots/one.png");
    EXPECT_EQ(fakes_.writes, 1);
    EXPECT_EQ(fakes_.writtenName, "shots/one.png");
    EXPECT_EQ(fakes_.written, (std::vector<uint32_t>{0xAADDCCBBu, 0x00332211u, 0xFFFF0000u}));
}

// ---- Unzip ----

std::string g_save;
// The pointer leads into g_save, so it holds until the next test assigns a new folder.
const char* SavePrefix() {
    return g_save.c_str();
}

// Gives each test its own folder tree with save/ inside it as the save area, so extracted files
// can be told apart from files that landed elsewhere.
class UnzipTest : public ::testing::Test {
protected:
    void SetUp() override {
        blocks_ = MemoryManager_BlocksInUse();
        // The process id and the test name keep runs that happen at the same time out of each
        // other's folders.
        fs::path base = fs::temp_directory_path() / ("unzip_test_" + std::to_string(::getpid()) + "_" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(base);
        fs::create_directories(base / "save");
        // Resolves symbolic links in the temporary path, so the save prefix built from it is the
        // real location.
        root_ = fs::canonical(base).string();
        g_save = root_ + "/save/";
        LoadSave_SetFolders(LoadSaveFolders{nullptr, nullptr, SavePrefix});
        savedOptions_ = Console_Options();
        Console_Options().headless = true;
    }
    void TearDown() override {
        LoadSave_SetFolders(LoadSaveFolders{});
        Console_Options() = savedOptions_;
        fs::remove_all(root_);
        EXPECT_EQ(MemoryManager_BlocksInUse(), blocks_) << "memory-manager blocks leaked";
    }

    static std::string Archive(const char* name) { return std::string(RUNNER_TEST_DATA) + "/rooms/" + name; }
    std::string Out() const { return g_save + "out"; }
    // Every file under the save area, relative to it, with its contents.
    std::vector<std::pair<std::string, std::string>> Files() const {
        std::vector<std::pair<std::string, std::string>> files;
        // The walk starts at root_, one level above the save area. That is why the expected names
        // begin with save/, and a file written next to the save area would be listed too.
        for (const auto& entry : fs::recursive_directory_iterator(root_)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            files.emplace_back(fs::relative(entry.path(), root_).string(), text);
        }
        // The directory walk has no fixed order, so the list is sorted before it is compared.
        std::sort(files.begin(), files.end());
        return files;
    }

    std::string root_;

private:
    int64_t blocks_ = 0;
    ConsoleOptions savedOptions_;
};

TEST_F(UnzipTest, FolderEntryAndTwoFilesAnswerThree) {
    // The folder entry counts towards the 3 but adds nothing to Files(), which lists regular
    // files.
    EXPECT_EQ(Command_Unzip(Archive("three_entries.zip").c_str(), Out().c_str()), 3);
    std::string bravo;
    for (int i = 0; i < 100; ++i)
        bravo += "bravo\n";
    EXPECT_EQ(Files(), (std::vector<std::pair<std::string, std::string>>{{"save/out/b.txt", bravo},
                                                                         {"save/out/folder/a.txt", "alpha"}}));
}

TEST_F(UnzipTest, NamesThatLeaveTheFolderAreRefused) {
    // The answer is 8 although a single file is written, so it cannot be read as the number of
    // files on disk. The kept name starts with two dots but is an ordinary file name, not a step
    // to the parent folder.
    EXPECT_EQ(Command_Unzip(Archive("hostile.zip").c_str(), Out().c_str()), 8);
    EXPECT_EQ(Files(), (std::vector<std::pair<std::string, std::string>>{{"save/out/ok/..name.txt", "kept"}}));
}

TEST_F(UnzipTest, ReadErrorEndsTheExtraction) {
    // The answer is still 3 after the error, and the file extracted before it stays on disk.
    EXPECT_EQ(Command_Unzip(Archive("corrupt.zip").c_str(), Out().c_str()), 3);
    EXPECT_EQ(Files(), (std::vector<std::pair<std::string, std::string>>{{"save/out/first.txt", "first"}}));
}

TEST_F(UnzipTest, OversizedEntriesAreSkipped) {
    // The skipped entry is counted as well: 2 is answered for one written file.
    EXPECT_EQ(Command_Unzip(Archive("huge.zip").c_str(), Out().c_str()), 2);
    EXPECT_EQ(Files(), (std::vector<std::pair<std::string, std::string>>{{"save/out/small.txt", "small"}}));
}

TEST_F(UnzipTest, MissingArchiveAnswersZero) {
    EXPECT_EQ(Command_Unzip((root_ + "/none.zip").c_str(), Out().c_str()), 0);
    EXPECT_EQ(Command_Unzip(nullptr, Out().c_str()), 0);
    // Not a zip at all.
    EXPECT_EQ(Command_Unzip(Archive("make_zips.py").c_str(), Out().c_str()), 0);
    EXPECT_TRUE(Files().empty());
}

TEST_F(UnzipTest, WritesOutsideTheSaveAreaAreRefusedByTheFileRules) {
    fs::create_directories(root_ + "/elsewhere");
    // The target folder exists, so a missing folder cannot be the reason that nothing is written.
    // The answer is 3 all the same, as for the successful extraction.
    EXPECT_EQ(Command_Unzip(Archive("three_entries.zip").c_str(), (root_ + "/elsewhere").c_str()), 3);
    EXPECT_TRUE(Files().empty());
}

}  // namespace
