/*
 * Checks the table of built-in script variables: its ids, names, getters, setters, conversions and
 * refusals, both by direct calls and through scripts run by the interpreter. A fixture resets
 * process-wide state, installs fake hosts for the display, physics, rooms, sprites and errors, and
 * compares the memory manager's block count at the end with the one it started from. Short helpers
 * look a variable up by name and pass it to Variable_GetById or Variable_SetById, and the tests
 * then look at the answer, the changed room or instance, and what the fakes recorded. A derived
 * fixture runs assembled programs under several interpreter settings and compares the console text
 * with stored files. The last test builds a game image and runs the runner executable on it as a
 * child process.
 */
#include "runner/builtin_variables.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "asm/asm_image.h"
#include "builtins/function_misc.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/system_query.h"
#include "image_builder.h"
#include "runner/async_request.h"
#include "runner/error_report.h"
#include "runner/event.h"
#include "runner/frame.h"
#include "runner/function_variable.h"
#include "runner/input.h"
#include "runner/instance.h"
#include "runner/object.h"
#include "runner/object_table.h"
#include "runner/room.h"
#include "runner/step.h"
#include "script/builtin_registry.h"
#include "script/code.h"
#include "script/gc.h"
#include "script/interpreter.h"
#include "script/object_base.h"
#include "script/runner_hooks.h"
#include "script/script.h"
#include "script/variable.h"
#include "script/vm_error.h"

namespace {

// ---- The table as the variables' rules list it ----

const char* const kInstanceNames[] = {
    "x",
    "y",
    "xprevious",
    "yprevious",
    "xstart",
    "ystart",
    "hspeed",
    "vspeed",
    "direction",
    "speed",
    "friction",
    "gravity",
    "gravity_direction",
    "object_index",
    "id",
    "alarm",
    "solid",
    "visible",
    "persistent",
    "depth",
    "bbox_left",
    "bbox_right",
    "bbox_top",
    "bbox_bottom",
    "sprite_index",
    "image_index",
    "image_single",
    "image_number",
    "sprite_width",
    "sprite_height",
    "sprite_xoffset",
    "sprite_yoffset",
    "image_xscale",
    "image_yscale",
    "image_angle",
    "image_alpha",
    "image_blend",
    "image_speed",
    "mask_index",
    "path_index",
    "path_position",
    "path_positionprevious",
    "path_speed",
    "path_scale",
    "path_orientation",
    "path_endaction",
    "timeline_index",
    "timeline_position",
    "timeline_speed",
    "timeline_running",
    "timeline_loop",
    "async_load",
    "iap_data",
    "phy_rotation",
    "phy_position_x",
    "phy_position_y",
    "phy_angular_velocity",
    "phy_linear_velocity_x",
    "phy_linear_velocity_y",
    "phy_speed_x",
    "phy_speed_y",
    "phy_angular_damping",
    "phy_linear_damping",
    "phy_bullet",
    "phy_fixed_rotation",
    "phy_active",
    "phy_mass",
    "phy_inertia",
    "phy_com_x",
    "phy_com_y",
    "phy_speed",
    "phy_dynamic",
    "phy_kinematic",
    "phy_sleeping",
    "phy_position_xprevious",
    "phy_position_yprevious",
    "phy_collision_points",
    "phy_collision_x",
    "phy_collision_y",
    "phy_col_normal_x",
    "phy_col_normal_y",
    "display_aa",
    "delta_time",
    "webgl_enabled",
};

// These ids carry on where the 84 names above stop: argument_relative is 84, argument is 85,
// argument0 is 86 and so argument15 is 101. The order is part of the test, so a name inserted here
// or above moves the id of everything after it.
const char* const kGlobalNames[] = {
    "argument_relative",
    "argument",
    "argument0",
    "argument1",
    "argument2",
    "argument3",
    "argument4",
    "argument5",
    "argument6",
    "argument7",
    "argument8",
    "argument9",
    "argument10",
    "argument11",
    "argument12",
    "argument13",
    "argument14",
    "argument15",
    "argument_count",
    "debug_mode",
    "pointer_invalid",
    "pointer_null",
    "undefined",
    "null",
    "room",
    "room_first",
    "room_last",
    "transition_kind",
    "transition_steps",
    "score",
    "lives",
    "health",
    "game_id",
    "game_guid",
    "game_display_name",
    "game_project_name",
    "game_save_id",
    "working_directory",
    "temp_directory",
    "program_directory",
    "instance_count",
    "instance_id",
    "room_width",
    "room_height",
    "room_caption",
    "room_speed",
    "room_persistent",
    "background_color",
    "background_showcolor",
    "background_colour",
    "background_showcolour",
    "background_visible",
    "background_foreground",
    "background_index",
    "background_x",
    "background_y",
    "background_width",
    "background_height",
    "background_htiled",
    "background_vtiled",
    "background_xscale",
    "background_yscale",
    "background_hspeed",
    "background_vspeed",
    "background_blend",
    "background_alpha",
    "view_enabled",
    "view_current",
    "view_visible",
    "view_xview",
    "view_yview",
    "view_wview",
    "view_hview",
    "view_xport",
    "view_yport",
    "view_wport",
    "view_hport",
    "view_angle",
    "view_hborder",
    "view_vborder",
    "view_hspeed",
    "view_vspeed",
    "view_object",
    "view_surface_id",
    "mouse_x",
    "mouse_y",
    "mouse_button",
    "mouse_lastbutton",
    "keyboard_key",
    "keyboard_lastkey",
    "keyboard_lastchar",
    "keyboard_string",
    "cursor_sprite",
    "show_score",
    "show_lives",
    "show_health",
    "caption_score",
    "caption_lives",
    "caption_health",
    "fps",
    "fps_real",
    "current_time",
    "current_year",
    "current_month",
    "current_day",
    "current_weekday",
    "current_hour",
    "current_minute",
    "current_second",
    "event_type",
    "event_number",
    "event_object",
    "event_action",
    "secure_mode",
    "error_occurred",
    "error_last",
    "application_surface",
    "os_type",
    "os_device",
    "os_version",
    "os_browser",
    "browser_width",
    "browser_height",
};

// Looked up by name for every id in the table. A name listed here must have no setter and a name
// left out must have one, so a variable that changes between the two kinds needs its entry changed
// here as well.
const std::set<std::string> kReadOnly = {
    "object_index",
    "id",
    "bbox_left",
    "bbox_right",
    "bbox_top",
    "bbox_bottom",
    "image_number",
    "sprite_width",
    "sprite_height",
    "sprite_xoffset",
    "sprite_yoffset",
    "path_index",
    "async_load",
    "iap_data",
    "phy_mass",
    "phy_inertia",
    "phy_com_x",
    "phy_com_y",
    "phy_speed",
    "phy_dynamic",
    "phy_kinematic",
    "phy_sleeping",
    "phy_position_xprevious",
    "phy_position_yprevious",
    "phy_collision_points",
    "phy_collision_x",
    "phy_collision_y",
    "phy_col_normal_x",
    "phy_col_normal_y",
    "display_aa",
    "delta_time",
    "webgl_enabled",
    "argument_relative",
    "argument_count",
    "debug_mode",
    "pointer_invalid",
    "pointer_null",
    "undefined",
    "null",
    "room_first",
    "room_last",
    "game_id",
    "game_guid",
    "game_display_name",
    "game_project_name",
    "game_save_id",
    "working_directory",
    "temp_directory",
    "program_directory",
    "instance_count",
    "instance_id",
    "background_width",
    "background_height",
    "view_current",
    "mouse_x",
    "mouse_y",
    "fps",
    "fps_real",
    "current_time",
    "current_year",
    "current_month",
    "current_day",
    "current_weekday",
    "current_hour",
    "current_minute",
    "current_second",
    "event_type",
    "event_number",
    "event_object",
    "event_action",
    "secure_mode",
    "application_surface",
    "os_type",
    "os_device",
    "os_version",
    "os_browser",
    "browser_width",
    "browser_height",
};

// ---- Stand-ins for the parts built later ----

class TestHost : public IBuiltinVariableHost {
public:
    // Most of these answers differ from what the default host gives, such as 61.5 against 0 for
    // fps_real and 6 against 0 for display_aa, so a read shows which host was asked.
    double Frame_FpsReal() override { return 61.5; }
    int32_t Display_AA() override { return 6; }
    double Window_MouseX() override { return 123.5; }
    double Window_MouseY() override { return 45; }
    const char* Runner_GetSavePrefix() override { return "/save/xel/"; }
    const char* Runner_GetExePath() override { return exePath; }
    const char* Runner_GetWorkingDirectory() override { return "/games/xel/"; }
    // A fixed clock keeps the date variables the same on every run. struct tm counts years from
    // 1900 and months from 0, so 124 and 1 mean February 2024; with day 29 and weekday 4 that is a
    // Thursday, a leap day, at 13:45:30.
    bool Date_GetCurrentTm(struct tm* out) override {
        *out = tm{};
        out->tm_year = 124;
        out->tm_mon = 1;
        out->tm_mday = 29;
        out->tm_wday = 4;
        out->tm_hour = 13;
        out->tm_min = 45;
        out->tm_sec = 30;
        return true;
    }
    // Left open to change so that a test can try other path shapes while this host stays
    // installed.
    const char* exePath = "/opt/xel/runner";
};

// One body, on whatever instance points at it.
class FakePhysics : public IPhysicsVariables {
public:
    FakePhysics() { Reset(); }
    // The world scale from TestWorld is 0.1, so the position 3, 4 stands for pixel 30, 40. The two
    // velocity parts, the two dampings and the two centres hold different numbers, which makes a
    // getter that mixes up x and y, or angular and linear, give a wrong answer.
    void Reset() {
        state = PhysicsBodyState{};
        state.angle = 0.5f;
        state.x = 3.0f;
        state.y = 4.0f;
        state.angularVelocity = 1.0f;
        state.linearVelocityX = 3.0f;
        state.linearVelocityY = -1.5f;
        state.angularDamping = 0.1f;
        state.linearDamping = 0.2f;
        state.active = true;
        state.awake = true;
        state.dynamic = true;
        state.mass = 2.0f;
        state.inertia = 0.5f;
        state.localCentreX = 0.1f;
        state.localCentreY = 0.2f;
        state.worldCentreX = 3.1f;
        state.worldCentreY = 4.2f;
        state.previousX = 2.9f;
        state.previousY = 3.8f;
        woken = 0;
    }
    // The address of the state serves as an opaque handle. This class compares it but never reads
    // through it as a CPhysicsObject, and it holds only while this object stays at the same place
    // in memory.
    CPhysicsObject* Body() { return reinterpret_cast<CPhysicsObject*>(&state); }

    bool Body_Read(CPhysicsObject* body, PhysicsBodyState* out) override {
        // A null or foreign handle gets false and leaves the output untouched. The setters below
        // do not look at the handle at all: they write the one state whichever body is passed.
        if (body != Body()) return false;
        *out = state;
        return true;
    }
    void Body_SetRotation(CPhysicsObject*, float radians) override {
        state.angle = radians;
        // Rotation is the one setter that counts. The physics test expects exactly one count after
        // it has set a speed, a position and a rotation.
        ++woken;
    }
    void Body_SetPosition(CPhysicsObject*, float x, float y) override {
        state.x = x;
        state.y = y;
    }
    void Body_SetAngularVelocity(CPhysicsObject*, float v) override { state.angularVelocity = v; }
    void Body_SetLinearVelocity(CPhysicsObject*, float vx, float vy) override {
        state.linearVelocityX = vx;
        state.linearVelocityY = vy;
    }
    void Body_SetAngularDamping(CPhysicsObject*, float d) override { state.angularDamping = d; }
    void Body_SetLinearDamping(CPhysicsObject*, float d) override { state.linearDamping = d; }
    void Body_SetBullet(CPhysicsObject*, bool b) override { state.bullet = b; }
    void Body_SetFixedRotation(CPhysicsObject*, bool b) override { state.fixedRotation = b; }
    void Body_SetActive(CPhysicsObject*, bool b) override { state.active = b; }

    // Instance 100001 is in a collision with two contact points.
    bool World_ContactPointCount(CRoom*, CInstance* instance, int32_t* count) override {
        // The id decides, not the body. 100001 is the fixture's self, so other (100002) has no
        // contact points even while self has two.
        if (instance->m_id != 100001) return false;
        *count = 2;
        return true;
    }
    bool World_CollisionPoint(CRoom*, CInstance* instance, int32_t i, float* x, float* y) override {
        // Valid points are 0 and 1: point 0 is (10, 20) and point 1 is (30, 40). Index 2 answers
        // false, which the variable's getter must hand on as a refused read.
        if (instance->m_id != 100001 || i < 0 || i > 1) return false;
        *x = i == 0 ? 10.0f : 30.0f;
        *y = i == 0 ? 20.0f : 40.0f;
        return true;
    }
    bool World_CollisionNormal(CRoom*, CInstance* instance, int32_t i, float* x, float* y) override {
        if (instance->m_id != 100001 || i < 0 || i > 1) return false;
        *x = i == 0 ? 0.0f : 1.0f;
        *y = i == 0 ? 1.0f : 0.0f;
        return true;
    }

    PhysicsBodyState state;
    int woken = 0;
};

class TestWorld : public IInstanceWorld {
public:
    // Records the instance and leaves the room's list alone, so a test can count how many times a
    // depth change was queued.
    void Step_AddDepthChange(CInstance* instance) override { depthChanges.push_back(instance); }
    CRoom* Room_Current() override { return room; }
    int32_t Room_Speed(CRoom* r) override { return r != nullptr ? r->m_speed : 30; }
    // The scale is written even when there is no world, so a caller has to go by the returned flag
    // and not by the number.
    bool Room_PhysicsWorld(CRoom*, float* scale) override {
        *scale = 0.1f;
        return physicsWorld;
    }
    // Not owned here. It is a second way to the current room beside the fixture's room_, which the
    // room services use, so a test that wants no room has to clear both.
    CRoom* room = nullptr;
    bool physicsWorld = true;
    std::vector<CInstance*> depthChanges;
};

// Sprite 0: 4 frames of 32x16 with the origin at 8, 4.
class TestSprites : public ISpriteQueries {
public:
    bool Sprite_GetInfo(int32_t sprite, SpriteInfo* out) override {
        // Any other index is an unknown sprite, which the tests use to get 0 frames and 0 width.
        // For sprite 0 the box 0..31 by 0..15 is relative to the sprite's corner: an instance at x
        // 10 with origin 8 has its left edge at 2 and its right edge at 33.
        if (sprite != 0) return false;
        *out = SpriteInfo{4, 32, 16, 8, 4, {0, 0, 31, 15}, false, 0};
        return true;
    }
};

// Errors are written among the program's own lines, as the error path's
// console line would appear.
class PrintingHost : public IScriptHost {
public:
    // Keeps the report for tests that look at its text and fatal flag, and also prints it, so that
    // captured output shows where among the script's own lines the error came.
    void Runner_ReportError(const char* text, bool fatal) override {
        reports.push_back({text, fatal});
        OutputConsole->Output("%sERROR!!! :: %s\n", fatal ? "FATAL " : "", text);
    }
    const char* LastErrorText() override { return "the kept error"; }
    struct Report {
        std::string text;
        bool fatal;
    };
    std::vector<Report> reports;
};

// Writes both consoles into one file that the test reads back.
class ConsoleCapture {
public:
    // The options are copied in the initializer, before anything below changes them. mkstemp
    // replaces the X letters in the name and creates the file; its descriptor is closed at once
    // because the consoles are given the path. Both consoles get the same path, so their lines end
    // up in one text.
    ConsoleCapture() : saved_(Console_Options()) {
        char name[] = "/tmp/vars_console_XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        path_ = name;
        Console_Options().headless = true;
        Console_Options().output = true;
        Console_Options().outputFile = path_;
        Console_Options().debugOutput = true;
        Console_Options().debugOutputFile = path_;
    }
    // Puts the saved options back before the file goes, so that the consoles no longer name a path
    // that has been removed.
    ~ConsoleCapture() {
        Console_Options() = saved_;
        std::remove(path_.c_str());
    }
    // A copy would restore the options and remove the file a second time, possibly while the first
    // object is still capturing.
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;
    // Reads the file as it is at this moment and can be called again later for more. It has to be
    // called before the destructor runs, since that removes the file.
    std::string Text() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

private:
    ConsoleOptions saved_;
    std::string path_;
};

// A file that cannot be opened gives an empty string and no error, so a missing data file shows up
// as a failed comparison in the test and not here.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// A value the test owns.
struct Value {
    Value() { RValue_InitUndefined(&v); }
    explicit Value(double d) { RValue_InitReal(&v, d); }
    explicit Value(const char* text) { RValue_InitString(&v, text); }
    // Drops the reference to a string or array that a read put into v. Without it the fixture's
    // block count at the end of the test would be too high.
    ~Value() { RValue_Release(&v); }
    // A plain copy would hold the same string or array without its own reference, and both
    // destructors would then release it.
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    RValue v;
};

// ---- The world every test runs in ----

class VarsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // What earlier tests of this program may have left to the owners
        // this fixture empties, then the tables made on first use that live
        // for the run.
        ResetWorld();
        InstanceHash_Count();
        Object_Init();
        // Making and deleting one instance, and the object below, brings first-use tables into
        // being before the blocks are counted. Made later, inside a test, they would look like
        // leaks.
        delete new CInstance(0, 0, 0, -1, false);
        QVObjectBase* warm = QVObjectBase_Alloc(0, VALUE_UNSET);
        Variable_SetGlobalObject(warm);
        Variable_SetGlobalObject(nullptr);
        QVObjectBase_Free(warm);
        QVObjectBase_FreePool();
        // The base for the leak check at the end of TearDown. What is allocated through the memory
        // manager after this line has to be given back there, while what the steps above left
        // allocated is already included.
        blocks_ = MemoryManager_BlocksInUse();

        // Has to come before the hooks are installed: the lambdas below capture nothing and reach
        // this fixture through Current(), so a call made while it is null would go through a null
        // pointer.
        Current() = this;
        savedOptions_ = Console_Options();
        Console_Options().headless = true;
        ScriptHost_Install(&host_);
        VMErrorHooks errors;
        errors.reportError = [](const char* message, bool fatal) {
            Current()->host_.Runner_ReportError(message, fatal);
            return 0;
        };
        // Records the exit code and returns, so a runtime error that would end the game leaves the
        // test program running and can be checked through exits_.
        errors.exitProcess = [](int code) { Current()->exits_.push_back(code); };
        savedErrors_ = VM_SetErrorHooks(errors);

        Builtin_FreeAll();
        Misc_RegisterFunctions();
        Misc_BindVariableFunctions();
        Resource_RegisterScriptFunctions();
        BuiltinVariable_Init();
        BuiltinVariableHost_Install(&variables_);
        PhysicsVariables_Install(&physics_);
        InstanceWorld_Install(&world_);
        SpriteQueries_Install(&sprites_);

        // Gives the table its object 0, which MakeInstances uses for both instances and AddEvent
        // uses for its event rows.
        Object_Add();
        Room_Init();
        Room_Add();
        Room_Add();
        // Two rooms in the order of their indices, position 0 being room 0 and position 1 room 1.
        // This is why room_first reads 0 and room_last reads 1.
        Room_SetOrderFrom(2, [](uint32_t position) { return static_cast<int32_t>(position); });
        room_ = new CRoom();
        // Five bytes hold the four letters and the ending zero. They come from the memory manager,
        // so they are part of the count that TearDown checks.
        room_->m_pCaption = static_cast<char*>(MemoryManager_Alloc(5, __FILE__, __LINE__, false));
        std::memcpy(room_->m_pCaption, "Hall", 5);
        world_.room = room_;
        RoomServices services;
        services.currentRoom = [] { return Current()->room_; };
        services.currentRoomIndex = [] { return 0; };
        services.changeRequest = [] { return Current()->request_; };
        // Stores the request and prints it. The printed line lets a captured script run show when
        // a room change was asked for, and the stored number is what the event hooks report as
        // pending.
        services.setChangeRequest = [](int32_t request) {
            Current()->request_ = request;
            OutputConsole->Output("room change request %d\n", request);
        };
        // Only background 4 exists, while the two size functions below answer 64 and 32 for any
        // index. A size of 0 for background 5 can therefore come only from asking about existence
        // first.
        services.backgroundExists = [](int32_t index) { return index == 4; };
        services.backgroundWidth = [](int32_t) { return 64; };
        services.backgroundHeight = [](int32_t) { return 32; };
        savedServices_ = Room_SetServices(services);
        EventWorldHooks events;
        events.roomChangeRequest = [] { return Current()->request_; };
        events.roomActiveList = [] { return &Current()->room_->m_active; };
        savedEvents_ = Event_SetWorldHooks(events);

        Runner_InitGlobals();
        // Written after Runner_InitGlobals so that the start values cannot replace it. The tests
        // that expect fps to be 60 rest on this line.
        Run_Timing.fps = 60;
        IO_Clear();
        Platform_SetDisplaySizeSource([](int32_t* width, int32_t* height) {
            *width = 800;
            *height = 600;
        });
        // These flags and the argument pointer live outside the fixture and may carry a value from
        // an earlier test, so they are brought to a known start here.
        Runner_SetArgumentRelative(false);
        Runner_SetScoreDisplay(false);
        Runner_SetErrorOccurred(false);
        VM_Args = nullptr;
        VM_ArgCount = 0;
    }

    void TearDown() override {
        // Frees the code objects that AddEvent made while the events can still be reached. events_
        // holds plain pointers for this purpose; the event rows themselves are given up further
        // down by Object_FreeEventLists.
        for (CEvent* event : events_) {
            event->FreeCode();
        }
        events_.clear();
        // The fixture has no delete of its own for self_ and other_, which sit in this room's
        // active list. A test that sets room_ to null for a while must put it back, or the room
        // never gets here.
        delete room_;
        room_ = nullptr;
        program_.reset();
        Object_FreeEventLists();
        Object_Init();
        Room_Init();
        // The saved services and hooks go back before Current() is cleared, since the lambdas they
        // replace read it.
        Room_SetServices(savedServices_);
        Event_SetWorldHooks(savedEvents_);
        Code_SetCompiledCode(nullptr, 0);
        Code_FreeTable();
        Runner_FreeGlobals();
        Run_FreeCarriedInstances();
        RValue_Release(Runner_ErrorLastValue());
        Runner_SetErrorOccurred(false);
        IO_Clear();
        BuiltinVariableHost_Install(nullptr);
        PhysicsVariables_Install(nullptr);
        InstanceWorld_Install(nullptr);
        SpriteQueries_Install(nullptr);
        Instance_SetVariableCount(-1);
        Variable_FreeBuiltins();
        Builtin_FreeAll();
        VM_SetErrorHooks(savedErrors_);
        ScriptHost_Install(nullptr);
        Console_Options() = savedOptions_;
        VM_Args = nullptr;
        VM_ArgCount = 0;
        Current() = nullptr;
        // Scripts may leave objects in the collector's table. The loop runs over the whole
        // capacity and not over a count, so entries with gaps between them are reached too, and
        // the pool is emptied after them.
        for (int i = 0; i < GCTable_Capacity(); ++i)
            QVObjectBase_Free(GCTable_Get(i));
        QVObjectBase_FreePool();
        // Must stay the last step. Anything released after this comparison would still be counted
        // as leaked, which is why derived fixtures free what they own before they call this
        // TearDown.
        EXPECT_EQ(MemoryManager_BlocksInUse(), blocks_) << "memory-manager blocks leaked";
    }

    // Touches process-wide state alone and no member of the fixture, so it can run first in SetUp,
    // before options and hooks are saved. It repeats much of TearDown because other tests in the
    // same program may not have cleaned up in that way.
    static void ResetWorld() {
        VM_Shutdown();
        Object_FreeEventLists();
        Object_Init();
        Room_Init();
        Code_SetCompiledCode(nullptr, 0);
        Code_FreeTable();
        Script_Free();
        Variable_FreeNames();
        Runner_FreeGlobals();
        Run_FreeCarriedInstances();
        RValue_Release(Runner_ErrorLastValue());
        Variable_FreeBuiltins();
        Builtin_FreeAll();
        for (int i = 0; i < GCTable_Capacity(); ++i)
            QVObjectBase_Free(GCTable_Get(i));
        QVObjectBase_FreePool();
    }

    static VarsTest*& Current() {
        static VarsTest* current = nullptr;
        return current;
    }

    // Self (100001) and other (100002), both of object 0, in the room in that order.
    void MakeInstances(int slots) {
        // Set before the constructors run, with the number of variable slots the test or its
        // program needs. TearDown puts the count back to -1.
        Instance_SetVariableCount(slots);
        self_ = new CInstance(10, 20, 100001, 0, false);
        other_ = new CInstance(30, 40, 100002, 0, false);
        // Both instances have the same depth and keep the order of insertion. instance_id and the
        // order in which events are performed depend on self coming first.
        InstanceList_InsertByDepth(&room_->m_active, self_);
        InstanceList_InsertByDepth(&room_->m_active, other_);
    }

    void AddEvent(int type, int number, int code) {
        ObjectEventRow& row = Object_Lookup(0)->m_eventRows[type];
        // Grows the row until the event number is a valid index and fills the new slots with null.
        // In an empty row, number 6 makes seven slots of which 0 to 5 stay null; adding number 9
        // afterwards extends it to ten and leaves slot 6 as it was.
        if (row.count <= number) {
            row.events = static_cast<CEvent**>(MemoryManager_Realloc(
                row.events, sizeof(CEvent*) * (static_cast<size_t>(number) + 1), __FILE__, __LINE__));
            for (int32_t i = row.count; i <= number; ++i)
                row.events[i] = nullptr;
            row.count = number + 1;
        }
        auto* event = new CEvent();
        event->m_pName = "";
        // The code argument is an index into the code table in use: 0 for the compiled table of
        // the lives test, or the position found by CodeIndex for an assembled program.
        event->m_pCode = new CCode(code, false);
        row.events[number] = event;
        events_.push_back(event);
        // Written past the table: the lookups made so far must not hold.
        Object_EventsChanged();
    }

    static int32_t Id(const char* name) { return BuiltinVariable_Find(name); }

    // Reads a variable on self (or with no instance) into a display form.
    bool Get(const char* name, RValue* out, int index = ARRAY_INDEX_NONE, CInstance* instance = nullptr) {
        // What the value held is released first, so one Value can serve several reads in a row.
        // The kind is then set to unset, so that a refused read cannot be mistaken for the result
        // of the one before.
        RValue_Release(out);
        out->kind = VALUE_UNSET;
        return Variable_GetById(instance, Id(name), index, out);
    }
    double Real(const char* name, int index = ARRAY_INDEX_NONE, CInstance* instance = nullptr) {
        Value value;
        EXPECT_TRUE(Get(name, &value.v, index, instance)) << name;
        EXPECT_EQ(value.v.Kind(), static_cast<uint32_t>(VALUE_REAL)) << name;
        // A value of the wrong kind has already failed the check above. The odd number returned
        // for it equals nothing the tests expect, so the caller's comparison fails too and does
        // not pass by chance.
        return value.v.Kind() == VALUE_REAL ? value.v.val : -12345.678;
    }
    std::string Text(const char* name, int index = ARRAY_INDEX_NONE) {
        Value value;
        EXPECT_TRUE(Get(name, &value.v, index)) << name;
        // The kind is checked before the string pointer is used, and a value of another kind comes
        // back as a marker text. A string value without any text behind it reads as empty.
        if (value.v.Kind() != VALUE_STRING) return "<not a string>";
        return value.v.pRefString != nullptr && value.v.pRefString->m_pString != nullptr ? value.v.pRefString->m_pString
                                                                                         : "";
    }
    // Returns the table's own answer, so a test can tell a refused assignment from one that was
    // accepted and then ignored. Both leave the variable as it was.
    bool Set(const char* name, double d, int index = ARRAY_INDEX_NONE, CInstance* instance = nullptr) {
        Value value(d);
        return Variable_SetById(instance, Id(name), index, &value.v);
    }
    bool SetText(const char* name, const char* text, int index = ARRAY_INDEX_NONE) {
        Value value(text);
        return Variable_SetById(nullptr, Id(name), index, &value.v);
    }

    PrintingHost host_;
    TestHost variables_;
    FakePhysics physics_;
    TestWorld world_;
    TestSprites sprites_;
    CRoom* room_ = nullptr;
    CInstance* self_ = nullptr;
    CInstance* other_ = nullptr;
    // -1 means that no room change is pending. Any test that assigns room, or writes this field,
    // changes what the event hooks see from then on.
    int32_t request_ = -1;
    std::vector<int> exits_;
    std::vector<CEvent*> events_;
    std::unique_ptr<AsmImage> program_;

private:
    int64_t blocks_ = 0;
    ConsoleOptions savedOptions_;
    VMErrorHooks savedErrors_;
    RoomServices savedServices_;
    EventWorldHooks savedEvents_;
};

// ---- Registration ----

TEST_F(VarsTest, IdsFollowTheOrderOfTheTable) {
    // 207 is the 84 instance names and the 123 global names. id runs on through both loops, so the
    // checks after them also confirm that the two counts in the header agree with the lists.
    ASSERT_EQ(BuiltinVariable_Count(), 207);
    int id = 0;
    for (const char* name : kInstanceNames)
        EXPECT_STREQ(BuiltinVariable_GetName(id++), name);
    EXPECT_EQ(id, BUILTIN_VARIABLE_INSTANCE_COUNT);
    for (const char* name : kGlobalNames)
        EXPECT_STREQ(BuiltinVariable_GetName(id++), name);
    EXPECT_EQ(id, BUILTIN_VARIABLE_INSTANCE_COUNT + BUILTIN_VARIABLE_GLOBAL_COUNT);
    EXPECT_EQ(Id("argument_relative"), BUILTIN_VARIABLE_ARGUMENT_RELATIVE);
    EXPECT_EQ(Id("argument"), BUILTIN_VARIABLE_ARGUMENT);
    EXPECT_EQ(Id("argument0"), BUILTIN_VARIABLE_ARGUMENT0);
    EXPECT_EQ(Id("argument15"), 101);
}

TEST_F(VarsTest, ExactlyTheWritableVariablesHaveSetters) {
    for (int id = 0; id < BuiltinVariable_Count(); ++id) {
        const BuiltinVariable* entry = BuiltinVariable_Entry(id);
        bool readOnly = kReadOnly.count(entry->name) != 0;
        // Tested in both directions: an entry missing from kReadOnly fails when it has no setter,
        // and one listed there fails when it has one. canSet and the setter pointer are checked
        // apart because they are separate fields that have to agree.
        EXPECT_EQ(entry->canSet, !readOnly) << entry->name;
        EXPECT_EQ(entry->setter == nullptr, readOnly) << entry->name;
        EXPECT_NE(entry->getter, nullptr) << entry->name;
    }
    // A read-only variable refuses an assignment and keeps its value.
    EXPECT_FALSE(Set("fps", 5));
    EXPECT_EQ(Real("fps"), 60);
}

TEST_F(VarsTest, ARestartPassGivesEveryVariableTheSameId) {
    std::vector<std::string> first;
    for (int id = 0; id < BuiltinVariable_Count(); ++id)
        first.push_back(BuiltinVariable_GetName(id));
    // Runs a second time with the table still filled. The count must stay the same, so the second
    // pass has to start over and not append, and ids stored before a restart must still name the
    // same variables.
    BuiltinVariable_Init();
    ASSERT_EQ(BuiltinVariable_Count(), static_cast<int>(first.size()));
    for (int id = 0; id < BuiltinVariable_Count(); ++id)
        EXPECT_EQ(first[static_cast<size_t>(id)], BuiltinVariable_GetName(id));
}

// ---- Conversions ----

struct Conversion {
    const char* name;
    int index;
    // The number handed to the setter; the next field is what the getter must give back
    // afterwards, which shows the rounding, narrowing or clamping in between.
    double assigned;
    double reads;
};

TEST_F(VarsTest, GlobalSettersRoundAndFlagAsTheirFieldsWant) {
    // Whole-number fields round halves to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5
    // gives -2. Flags here are true only above zero after any rounding, so -1 gives 0.
    // background_colour reads back unsigned, making -1 into 4294967295, while background_blend is
    // signed and turns a number too large for it into -2147483648. Single-precision fields turn
    // 0.1 into the nearest float and 1e40 into infinity, and health keeps its fraction.
    const Conversion cases[] = {
        {"score", ARRAY_INDEX_NONE, 2.5, 2},
        {"score", ARRAY_INDEX_NONE, 3.5, 4},
        {"score", ARRAY_INDEX_NONE, -0.5, 0},
        {"score", ARRAY_INDEX_NONE, -2.5, -2},
        {"room_persistent", ARRAY_INDEX_NONE, 0.5, 0},
        {"room_persistent", ARRAY_INDEX_NONE, 1.5, 1},
        {"room_persistent", ARRAY_INDEX_NONE, -1, 0},
        {"view_visible", 1, -3, 0},
        {"view_visible", 1, 0.99, 1},
        {"background_colour", ARRAY_INDEX_NONE, 16777215, 16777215},
        {"background_colour", ARRAY_INDEX_NONE, -1, 4294967295.0},
        {"background_color", ARRAY_INDEX_NONE, 255.5, 256},
        {"background_blend", 2, -1, -1},
        {"background_blend", 2, 4294967295.0, -2147483648.0},
        {"background_x", 3, 0.1, static_cast<double>(0.1f)},
        {"view_xport", 4, 10.5, 10},
        {"view_angle", 4, 1e40, INFINITY},
        {"cursor_sprite", ARRAY_INDEX_NONE, 2.5, 2},
        {"health", ARRAY_INDEX_NONE, 2.5, 2.5},
        {"room_width", ARRAY_INDEX_NONE, 1e12, -2147483648.0},
    };
    for (const Conversion& c : cases) {
        EXPECT_TRUE(Set(c.name, c.assigned, c.index)) << c.name << " = " << c.assigned;
        EXPECT_EQ(Real(c.name, c.index), c.reads) << c.name << " = " << c.assigned;
    }
}

TEST_F(VarsTest, InstanceSettersNarrowToSinglePrecisionFirst) {
    MakeInstances(1);
    // Flags differ from one another: visible takes -1 as true, while timeline_running takes it as
    // false. path_position and path_positionprevious are held within 0 to 1, so 1.5 and 7 become 1
    // and -2 becomes 0.
    const Conversion cases[] = {
        {"visible", ARRAY_INDEX_NONE, 0.5, 0},
        {"visible", ARRAY_INDEX_NONE, -1, 1},
        {"solid", ARRAY_INDEX_NONE, 1.5, 1},
        {"timeline_running", ARRAY_INDEX_NONE, -1, 0},
        {"timeline_loop", ARRAY_INDEX_NONE, 1, 1},
        {"x", ARRAY_INDEX_NONE, 0.1, static_cast<double>(0.1f)},
        // 16777217 is not a single: it becomes 16777216 before it is rounded.
        {"alarm", 2, 16777217, 16777216},
        {"alarm", 2, 2.5, 2},
        {"image_blend", ARRAY_INDEX_NONE, -1, 4294967295.0},
        {"path_endaction", ARRAY_INDEX_NONE, 3.5, 4},
        {"path_position", ARRAY_INDEX_NONE, 1.5, 1},
        {"path_position", ARRAY_INDEX_NONE, -2, 0},
        {"path_positionprevious", ARRAY_INDEX_NONE, 7, 1},
        {"image_alpha", ARRAY_INDEX_NONE, 0.3, static_cast<double>(0.3f)},
    };
    for (const Conversion& c : cases) {
        EXPECT_TRUE(Set(c.name, c.assigned, c.index, self_)) << c.name << " = " << c.assigned;
        EXPECT_EQ(Real(c.name, c.index, self_), c.reads) << c.name << " = " << c.assigned;
    }
}

TEST_F(VarsTest, ValuesWithoutANumberAreRefused) {
    MakeInstances(1);
    EXPECT_TRUE(Set("score", 7));
    // Text is not parsed, even when it is all digits. The read further down confirms that the
    // refused assignment left the 7 in place.
    EXPECT_FALSE(SetText("score", "12"));
    Value undefined;
    EXPECT_FALSE(Variable_SetById(nullptr, Id("lives"), ARRAY_INDEX_NONE, &undefined.v));
    // Undefined is refused by the instance setters as well as by the global ones, and x keeps the
    // 10 it was created with.
    EXPECT_FALSE(Variable_SetById(self_, Id("x"), ARRAY_INDEX_NONE, &undefined.v));
    EXPECT_EQ(Real("score"), 7);
    EXPECT_EQ(Real("lives"), -1);
    EXPECT_EQ(Real("x", ARRAY_INDEX_NONE, self_), 10);

    // Integer kinds carry their number; bools theirs.
    Value big;
    RValue_InitInt64(&big.v, 40);
    EXPECT_TRUE(Variable_SetById(nullptr, Id("score"), ARRAY_INDEX_NONE, &big.v));
    EXPECT_EQ(Real("score"), 40);
    Value small;
    RValue_InitInt32(&small.v, -3);
    EXPECT_TRUE(Variable_SetById(self_, Id("y"), ARRAY_INDEX_NONE, &small.v));
    EXPECT_EQ(Real("y", ARRAY_INDEX_NONE, self_), -3);
    Value yes;
    RValue_InitBool(&yes.v, true);
    EXPECT_TRUE(Variable_SetById(nullptr, Id("show_health"), ARRAY_INDEX_NONE, &yes.v));
    EXPECT_EQ(Real("show_health"), 1);

    // Texts: a caption takes only a string.
    EXPECT_FALSE(Set("caption_score", 5));
    EXPECT_EQ(Text("caption_score"), "");
}

TEST_F(VarsTest, PerInstanceVariablesNeedAnInstance) {
    Value value;
    // With a null instance both reading and writing answer false and nothing is reported as an
    // error. An index makes no difference, as the alarm read shows.
    EXPECT_FALSE(Get("x", &value.v));
    EXPECT_FALSE(Set("x", 1));
    EXPECT_FALSE(Get("alarm", &value.v, 0));
    // The engine-wide entries of that run do not.
    EXPECT_EQ(Real("async_load"), AsyncLoadMap);
    EXPECT_EQ(Real("webgl_enabled"), 1);
    EXPECT_EQ(Real("delta_time"), static_cast<double>(Run_DeltaTime()));
}

// ---- Indexed families ----

TEST_F(VarsTest, SlotFamiliesUseSlotZeroForIndicesOutsideTheirRange) {
    struct Case {
        const char* name;
        int index;
        int slot;
    };
    const Case cases[] = {
        {"view_xview", ARRAY_INDEX_NONE, 0},
        {"view_xview", 9, 0},
        {"view_xview", -1, 0},
        {"view_xview", 7, 7},
        {"background_x", -1, 0},
        {"background_x", 8, 0},
        {"background_x", 5, 5},
    };
    // Raised before each write, so the cases store 2, 3, 4 and so on. Several cases share slot 0,
    // and a new number each time keeps an earlier write from satisfying a later check.
    float value = 1.0f;
    for (const Case& c : cases) {
        value += 1.0f;
        EXPECT_TRUE(Set(c.name, value, c.index)) << c.name << "[" << c.index << "]";
        // Looks into the room's own slot and not through the getter. If getter and setter made the
        // same mistake with the index, reading back would hide it.
        float stored =
            std::strcmp(c.name, "view_xview") == 0 ? room_->m_pViews[c.slot]->xview : room_->m_pBackgrounds[c.slot]->x;
        EXPECT_EQ(stored, value) << c.name << "[" << c.index << "]";
    }
    // alarm does the same over 0..11.
    MakeInstances(1);
    EXPECT_TRUE(Set("alarm", 5, 12, self_));
    EXPECT_EQ(self_->m_alarm[0], 5);
    EXPECT_EQ(Real("alarm", ARRAY_INDEX_NONE, self_), 5);
    EXPECT_TRUE(Set("alarm", 6, 11, self_));
    EXPECT_EQ(self_->m_alarm[11], 6);
}

TEST_F(VarsTest, BackgroundSizeComesFromTheSlotsResource) {
    room_->m_pBackgrounds[2]->index = 4;
    EXPECT_EQ(Real("background_width", 2), 64);
    EXPECT_EQ(Real("background_height", 2), 32);
    // The size functions of the fixture would still answer 64 for this index; the 0 comes from
    // background 5 not existing.
    room_->m_pBackgrounds[2]->index = 5;
    EXPECT_EQ(Real("background_width", 2), 0);
}

TEST_F(VarsTest, InstanceIdWalksTheActiveListInOrder) {
    MakeInstances(1);
    EXPECT_EQ(Real("instance_count"), 2);
    EXPECT_EQ(Real("instance_id", 0), 100001);
    EXPECT_EQ(Real("instance_id", 1), 100002);
    // Past the end the answer is -4, and so it is for -1 and for no index at all. This differs
    // from the slot families, where such an index falls back to slot 0.
    EXPECT_EQ(Real("instance_id", 2), -4);
    EXPECT_EQ(Real("instance_id", -1), -4);
    EXPECT_EQ(Real("instance_id"), -4);
}

TEST_F(VarsTest, RoomFieldsAnswerFalseWithoutARoom) {
    // The current room can be reached through world_ and through room_, so both are cleared. The
    // pointer is kept aside and put back at the end, because TearDown deletes the room through
    // room_.
    world_.room = nullptr;
    CRoom* room = room_;
    room_ = nullptr;
    Value value;
    EXPECT_FALSE(Get("room_width", &value.v));
    EXPECT_FALSE(Get("view_xview", &value.v));
    EXPECT_FALSE(Get("background_alpha", &value.v, 1));
    EXPECT_FALSE(Get("instance_count", &value.v));
    EXPECT_FALSE(Set("room_speed", 60));
    room_ = room;
}

// ---- Score, lives, health and their events ----

std::vector<std::pair<int32_t, int32_t>> g_events;
void RecordEvent(CInstance* self, CInstance*) {
    // Both events run this one function, so the event number is kept with the instance id. It
    // tells lives (6) from health (9), and the order of the pairs shows the order of the
    // instances.
    g_events.emplace_back(self->m_id, Event_CurrentNumber());
}
const GameCodeEntry kEventCode[] = {{"other", RecordEvent, nullptr}};

TEST_F(VarsTest, LivesAndHealthPerformTheirEventsWhenTheyDropToZero) {
    // The list is global and outlives a single test, so it may still hold pairs from an earlier
    // run of this one.
    g_events.clear();
    Code_SetCompiledCode(kEventCode, 1);
    MakeInstances(1);
    AddEvent(EVENT_OTHER, 6, 0);
    AddEvent(EVENT_OTHER, 9, 0);
    using Events = std::vector<std::pair<int32_t, int32_t>>;

    // Lives start at -1: reaching 0 from there performs nothing.
    EXPECT_TRUE(Set("lives", 0));
    EXPECT_EQ(g_events, Events{});
    EXPECT_TRUE(Set("lives", 1));
    // 0.4 rounds to 0, so lives fall from 1 to 0 and event 6 runs once for each of the two
    // instances.
    EXPECT_TRUE(Set("lives", 0.4));
    EXPECT_EQ(g_events, (Events{{100001, 6}, {100002, 6}}));
    // Going from 0 to -1 performs nothing, since the old value was not above zero. From 3 to -5
    // further down the drop passes zero and counts, although 0 itself is never stored.
    EXPECT_TRUE(Set("lives", -1));
    EXPECT_EQ(g_events.size(), 2u);
    EXPECT_TRUE(Set("lives", 3));
    EXPECT_TRUE(Set("lives", -5));
    EXPECT_EQ(g_events.size(), 4u);

    g_events.clear();
    EXPECT_TRUE(Set("health", 5));
    EXPECT_TRUE(Set("health", 0));
    EXPECT_EQ(g_events, (Events{{100001, 9}, {100002, 9}}));
    // None of the next three steps adds an event. 0 to 0.25 is a rise, NaN is not at or below zero
    // when compared, and going from NaN to -1 does not start from a value above zero.
    EXPECT_TRUE(Set("health", 0.25));
    EXPECT_TRUE(Set("health", NAN));
    EXPECT_TRUE(Set("health", -1));
    EXPECT_EQ(g_events.size(), 2u);
    EXPECT_EQ(Real("health"), -1);

    // Nothing while a room change is pending.
    EXPECT_TRUE(Set("lives", 2));
    // The event hooks read this field as the pending request. Lives now drop from 2 to 0, which
    // would otherwise add two more pairs, and the count stays at 2.
    request_ = 1;
    EXPECT_TRUE(Set("lives", 0));
    EXPECT_EQ(g_events.size(), 2u);
}

TEST_F(VarsTest, TransitionsAlwaysEndAsNone) {
    ConsoleCapture capture;
    EXPECT_TRUE(Set("transition_kind", 3));
    EXPECT_EQ(Real("transition_kind"), 0);
    // Read before transition_steps is assigned, so the text must be exactly the one line that the
    // assignment to transition_kind prints.
    EXPECT_EQ(capture.Text(),
              "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn "
              "SV_TransitionKind() .\n");
    EXPECT_TRUE(Set("transition_steps", 12));
    EXPECT_EQ(Real("transition_steps"), 0);
}

TEST_F(VarsTest, RoomSpeedBelowOneIsRefused) {
    // 59.5 rounds to the even 60. 0.4 rounds to 0 and is refused like -3; each refusal makes one
    // report that is not fatal, and the speed keeps its 60.
    EXPECT_TRUE(Set("room_speed", 59.5));
    EXPECT_EQ(room_->m_speed, 60);
    EXPECT_FALSE(Set("room_speed", 0.4));
    EXPECT_FALSE(Set("room_speed", -3));
    EXPECT_EQ(room_->m_speed, 60);
    ASSERT_EQ(host_.reports.size(), 2u);
    EXPECT_EQ(host_.reports[0].text, "Trying to set the room speed to a value <= 0.");
    EXPECT_FALSE(host_.reports[0].fatal);
}

TEST_F(VarsTest, AssigningRoomRequestsTheRoomChange) {
    // 0.6 rounds to room 1. The assignment ends up in the fixture's request and leaves the switch
    // to whoever reads that request.
    EXPECT_TRUE(Set("room", 0.6));
    EXPECT_EQ(request_, 1);
    EXPECT_EQ(Real("room_first"), 0);
    EXPECT_EQ(Real("room_last"), 1);
}

TEST_F(VarsTest, CaptionsAndTheLastErrorTakeTheAssignedText) {
    EXPECT_EQ(Text("caption_health"), "Health: ");
    EXPECT_EQ(Text("caption_score"), "");
    {
        // The value lives only inside this block and is released at its end. The checks after it
        // therefore show that the caption does not depend on the assigned value still being there.
        Value text("Points: ");
        EXPECT_TRUE(Variable_SetById(nullptr, Id("caption_score"), ARRAY_INDEX_NONE, &text.v));
    }
    EXPECT_STREQ(Run_Game.captionScore, "Points: ");
    EXPECT_EQ(Text("caption_score"), "Points: ");
    EXPECT_TRUE(SetText("caption_lives", ""));
    EXPECT_STREQ(Run_Game.captionLives, "");

    Value error("boom");
    EXPECT_TRUE(Variable_SetById(nullptr, Id("error_last"), ARRAY_INDEX_NONE, &error.v));
    // The count of 2 shows that error_last shares the string with the assigned value and does not
    // copy its letters. TearDown releases that second reference through Runner_ErrorLastValue.
    EXPECT_EQ(error.v.pRefString->m_refCount, 2);
    EXPECT_STREQ(Runner_GetLastErrorText(), "boom");
    EXPECT_EQ(Text("error_last"), "boom");
    EXPECT_FALSE(Set("error_last", 3));
    EXPECT_EQ(Text("error_last"), "boom");
}

TEST_F(VarsTest, ShowScoreAlsoSetsTheScoreDisplayFlag) {
    EXPECT_EQ(Real("show_score"), 1);
    // show_score already reads 1 while SetUp cleared the separate display flag. The assignment
    // must set the flag even though the variable's own value does not change.
    EXPECT_TRUE(Set("show_score", 1));
    EXPECT_TRUE(Runner_GetScoreDisplay());
    EXPECT_TRUE(Set("show_score", 0.5));
    EXPECT_FALSE(Runner_GetScoreDisplay());
    EXPECT_EQ(Real("show_score"), 0);
}

TEST_F(VarsTest, ErrorOccurredIsSetFromOneHalfWithoutRounding) {
    EXPECT_TRUE(Set("error_occurred", 0.4999));
    EXPECT_EQ(Real("error_occurred"), 0);
    // One half counts as true here. A variable that rounds first, such as show_score, turns the
    // same 0.5 into 0.
    EXPECT_TRUE(Set("error_occurred", 0.5));
    EXPECT_EQ(Real("error_occurred"), 1);
    EXPECT_TRUE(Runner_GetErrorOccurred());
}

// ---- Arguments ----

class ArgumentsTest : public VarsTest {
protected:
    void SetUp() override {
        // Has to run first, because the base clears VM_Args and VM_ArgCount, which are pointed at
        // args_ below.
        VarsTest::SetUp();
        RValue_InitReal(&args_[0], 7);
        RValue_InitString(&args_[1], "two");
        args_[2].kind = VALUE_ARRAY;
        args_[2].flags = 0;
        // The array is made with this value as its owner and the owner flag is set afterwards.
        // Both are in place before the element is stored at index 1.
        args_[2].pRefArray = RValueArray_New(&args_[2]);
        args_[2].flags |= RVFLAG_ARRAY_OWNER;
        RValue element;
        RValue_InitReal(&element, 40);
        Array_SetElement(&args_[2], &element, 1);
        // Filled in but not passed, as the count below is 3. A read or write that goes past the
        // count would return or change the 99, and the tests would see it.
        RValue_InitReal(&args_[3], 99);
        VM_Args = args_;
        VM_ArgCount = 3;
    }
    void TearDown() override {
        // The string and the array hold memory-manager blocks, so they are released before the
        // base compares the block count.
        for (RValue& arg : args_)
            RValue_Release(&arg);
        VarsTest::TearDown();
    }
    RValue args_[4];
};

TEST_F(ArgumentsTest, ArgumentKReadsPassedArgumentsAndUndefinedAfterThem) {
    EXPECT_EQ(Real("argument_count"), 3);
    EXPECT_EQ(Real("argument0"), 7);
    EXPECT_EQ(Text("argument1"), "two");
    EXPECT_EQ(Real("argument2", 1), 40);
    Value value;
    // Past the passed arguments a numbered name reads as undefined, and the read still succeeds.
    // It must not return the 99 that lies in the array, and unlike argument[3] it makes no report.
    EXPECT_TRUE(Get("argument3", &value.v));
    EXPECT_EQ(value.v.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    EXPECT_TRUE(host_.reports.empty());
}

TEST_F(ArgumentsTest, ArgumentOutsideThePassedOnesIsTheFatalError) {
    Value value;
    EXPECT_TRUE(Get("argument", &value.v, 3));
    EXPECT_EQ(value.v.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    // With no index the read is treated like one out of range, which makes this the second of the
    // two reports. Both reads answer true with undefined in place of a value.
    EXPECT_TRUE(Get("argument", &value.v));
    ASSERT_EQ(host_.reports.size(), 2u);
    EXPECT_EQ(host_.reports[0].text, "illegal access of argument, argument is not provided to script");
    EXPECT_TRUE(host_.reports[0].fatal);

    // Inside: a copy sharing the text, no element taken.
    EXPECT_TRUE(Get("argument", &value.v, 1));
    EXPECT_EQ(value.v.pRefString, args_[1].pRefString);
    EXPECT_EQ(args_[1].pRefString->m_refCount, 2);
    EXPECT_TRUE(Get("argument", &value.v, 2));
    EXPECT_EQ(value.v.Kind(), static_cast<uint32_t>(VALUE_ARRAY));
    EXPECT_EQ(value.v.pRefArray, args_[2].pRefArray);
}

TEST_F(ArgumentsTest, AssignmentsWriteOnlyIntoPassedSlots) {
    // Replaces the string that was in the slot with a number. The release of the old text is
    // covered by the leak check at the end.
    EXPECT_TRUE(Set("argument", 8, 1));
    EXPECT_EQ(args_[1].Kind(), static_cast<uint32_t>(VALUE_REAL));
    EXPECT_EQ(args_[1].val, 8);
    // An index outside 0..15 writes slot 0.
    EXPECT_TRUE(Set("argument", 9, 16));
    EXPECT_EQ(args_[0].val, 9);
    // One element of an argument.
    EXPECT_TRUE(Set("argument2", 41, 1));
    EXPECT_EQ(Real("argument2", 1), 41);
    // Slots past the passed arguments are refused.
    EXPECT_FALSE(Set("argument3", 5));
    EXPECT_FALSE(Set("argument", 5, 3));
    EXPECT_FALSE(Set("argument15", 5));
    EXPECT_EQ(args_[3].val, 99);
    // The state when no script is running: no arguments and a count of 0. Even argument0 has to be
    // refused then, before anything is written through the null pointer.
    VM_Args = nullptr;
    VM_ArgCount = 0;
    EXPECT_FALSE(Set("argument0", 5));
}

TEST_F(ArgumentsTest, ArgumentRelativeFollowsTheRunningAction) {
    EXPECT_EQ(Real("argument_relative"), 0);
    Runner_SetArgumentRelative(true);
    EXPECT_EQ(Real("argument_relative"), 1);
}

// ---- Constants, game and folders ----

TEST_F(VarsTest, ConstantsHaveTheirKinds) {
    Value value;
    EXPECT_TRUE(Get("pointer_invalid", &value.v));
    EXPECT_EQ(value.v.Kind(), static_cast<uint32_t>(VALUE_PTR));
    // The invalid pointer is told from the null pointer by its bits, which are all ones when read
    // as a 64-bit integer. Undefined and null are two different kinds, and neither is a pointer.
    EXPECT_EQ(value.v.v64, -1);
    EXPECT_TRUE(Get("pointer_null", &value.v));
    EXPECT_EQ(value.v.Kind(), static_cast<uint32_t>(VALUE_PTR));
    EXPECT_EQ(value.v.ptr, nullptr);
    EXPECT_TRUE(Get("undefined", &value.v));
    EXPECT_EQ(value.v.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    EXPECT_TRUE(Get("null", &value.v));
    EXPECT_EQ(value.v.Kind(), static_cast<uint32_t>(VALUE_NULL));
    EXPECT_EQ(Real("os_type"), 0);
    EXPECT_EQ(Real("os_device"), -1);
    EXPECT_EQ(Real("os_browser"), -1);
    EXPECT_EQ(Real("secure_mode"), 0);
    EXPECT_EQ(Real("event_action"), 0);
    EXPECT_EQ(Text("game_display_name"), "Made with Tessellor: Vireon");
}

TEST_F(VarsTest, ProgramDirectoryIsTheProgramFilesFolder) {
    // The path is cut at its last separator, which is dropped as well. Both kinds of slash count,
    // and a bare file name such as runner has no folder and gives an empty text.
    EXPECT_EQ(Text("program_directory"), "/opt/xel");
    variables_.exePath = "C:\\xel\\runner.exe";
    EXPECT_EQ(Text("program_directory"), "C:\\xel");
    variables_.exePath = "runner";
    EXPECT_EQ(Text("program_directory"), "");
    EXPECT_EQ(Text("game_save_id"), "/save/xel/");
    EXPECT_EQ(Text("working_directory"), "/games/xel/");
    EXPECT_EQ(Text("temp_directory"), Text("temp_directory"));
}

// ---- Input ----

TEST_F(VarsTest, MouseAndKeyboardAssignmentsKeepToTheirRanges) {
    EXPECT_TRUE(Set("mouse_button", 2));
    // Values out of range are accepted and ignored: 4 and 0 answer true, but the button stays 2.
    // keyboard_key does the same with 256 and -1, while keyboard_lastkey has no such limit and
    // keeps 300.
    EXPECT_TRUE(Set("mouse_button", 4));
    EXPECT_TRUE(Set("mouse_button", 0));
    EXPECT_EQ(Real("mouse_button"), 2);
    EXPECT_EQ(IO_MouseButton(0), 2);
    EXPECT_TRUE(Set("mouse_lastbutton", 3.4));
    EXPECT_EQ(Real("mouse_lastbutton"), 3);
    EXPECT_TRUE(Set("keyboard_key", 65));
    EXPECT_TRUE(Set("keyboard_key", 256));
    EXPECT_TRUE(Set("keyboard_key", -1));
    EXPECT_EQ(Real("keyboard_key"), 65);
    EXPECT_TRUE(Set("keyboard_lastkey", 300));
    EXPECT_EQ(Real("keyboard_lastkey"), 300);
    EXPECT_EQ(IO_WindowState.keyboardLastKey, 300);
}

TEST_F(VarsTest, TypedTextGoesToBothInputStates) {
    EXPECT_TRUE(SetText("keyboard_string", "h\xc3\xa9llo"));
    EXPECT_EQ(Text("keyboard_string"), "h\xc3\xa9llo");
    // The letter takes two bytes in the script's UTF-8 text but one element in the stored string,
    // so index 1 holds its code 0xE9. Reading the variable turns it back into two bytes.
    EXPECT_EQ(IO_WindowState.keyboardString[1], 0xE9);
    // A number is not refused here: it empties the typed text. keyboard_lastchar below treats a
    // number differently and keeps the letter it had.
    EXPECT_TRUE(Set("keyboard_string", 5));
    EXPECT_EQ(Text("keyboard_string"), "");

    EXPECT_TRUE(SetText("keyboard_lastchar", "xyz"));
    EXPECT_EQ(Text("keyboard_lastchar"), "x");
    EXPECT_EQ(IO_WindowState.keyboardLastChar, 'x');
    EXPECT_TRUE(Set("keyboard_lastchar", 66));
    EXPECT_EQ(Text("keyboard_lastchar"), "x");
    // The getter reads the frame's input state, so writing there is enough to change the answer. A
    // code of 0 stands for no character and gives an empty text.
    IO_FrameState.keyboardLastChar = 0xE9;
    EXPECT_EQ(Text("keyboard_lastchar"), "\xc3\xa9");
    IO_FrameState.keyboardLastChar = 0;
    EXPECT_EQ(Text("keyboard_lastchar"), "");
}

// ---- Instances ----

TEST_F(VarsTest, DepthIsQueuedOnlyWhenItChanges) {
    MakeInstances(1);
    EXPECT_TRUE(Set("depth", 0, ARRAY_INDEX_NONE, self_));
    EXPECT_TRUE(world_.depthChanges.empty());
    // The new depth is stored at once, while the move within the room's list is only queued. The
    // second, equal assignment finds the value already there and queues nothing more.
    EXPECT_TRUE(Set("depth", -10.5, ARRAY_INDEX_NONE, self_));
    EXPECT_TRUE(Set("depth", -10.5, ARRAY_INDEX_NONE, self_));
    EXPECT_EQ(world_.depthChanges, std::vector<CInstance*>{self_});
    EXPECT_EQ(self_->m_depth, -10.5f);
}

TEST_F(VarsTest, ImageSingleSwitchesBetweenAFrameAndAnimation) {
    MakeInstances(1);
    self_->m_imageIndex = 1.5f;
    // Reads -1 while the image is animating, whatever frame it is on. Setting a frame stops the
    // animation by making the speed 0, and setting -1 starts it again at speed 1 without changing
    // the frame.
    EXPECT_EQ(Real("image_single", ARRAY_INDEX_NONE, self_), -1);
    EXPECT_TRUE(Set("image_single", 3, ARRAY_INDEX_NONE, self_));
    EXPECT_EQ(self_->m_imageIndex, 3.0f);
    EXPECT_EQ(self_->m_imageSpeed, 0.0f);
    EXPECT_EQ(Real("image_single", ARRAY_INDEX_NONE, self_), 3);
    EXPECT_TRUE(Set("image_single", -1, ARRAY_INDEX_NONE, self_));
    EXPECT_EQ(self_->m_imageIndex, 3.0f);
    EXPECT_EQ(self_->m_imageSpeed, 1.0f);
}

TEST_F(VarsTest, BoundingBoxIsRecomputedBeforeItIsRead) {
    MakeInstances(1);
    EXPECT_TRUE(Set("sprite_index", 0, ARRAY_INDEX_NONE, self_));
    EXPECT_EQ(Real("bbox_right", ARRAY_INDEX_NONE, self_), 33);
    Value x(20.0);
    // Moving x from 10 to 20 makes the stored box out of date. The reads must give left 20 - 8 =
    // 12, right 12 + 31 = 43 and bottom 20 - 4 + 15 = 31, and not the edges from the earlier read.
    EXPECT_TRUE(Variable_SetById(self_, Id("x"), ARRAY_INDEX_NONE, &x.v));
    EXPECT_EQ(Real("bbox_left", ARRAY_INDEX_NONE, self_), 12);
    EXPECT_EQ(Real("bbox_right", ARRAY_INDEX_NONE, self_), 43);
    EXPECT_EQ(Real("bbox_bottom", ARRAY_INDEX_NONE, self_), 31);
}

TEST_F(VarsTest, SpriteIndexResetsAnImageIndexPastTheFrames) {
    MakeInstances(1);
    struct Case {
        float imageIndex;
        double sprite;
        float after;
    };
    // The index goes back to 0 when its whole part has reached the frame count. With the 4 frames
    // of sprite 0, 3.9 stays and 4.0 does not. Sprite 7 is unknown and counts as 0 frames: -0.5
    // has the whole part 0 and is reset, while -1.5 has -1 and is kept.
    const Case cases[] = {{5.7f, 0, 0.0f}, {3.9f, 0, 3.9f},  {4.0f, 0, 0.0f},
                          {3.9f, 7, 0.0f}, {-0.5f, 7, 0.0f}, {-1.5f, 7, -1.5f}};
    for (const Case& c : cases) {
        self_->m_imageIndex = c.imageIndex;
        EXPECT_TRUE(Set("sprite_index", c.sprite, ARRAY_INDEX_NONE, self_));
        EXPECT_EQ(self_->m_spriteIndex, static_cast<int32_t>(c.sprite));
        EXPECT_EQ(self_->m_imageIndex, c.after) << c.imageIndex << " with sprite " << c.sprite;
    }
    EXPECT_EQ(Real("image_number", ARRAY_INDEX_NONE, self_), 0);
    EXPECT_EQ(Real("sprite_width", ARRAY_INDEX_NONE, self_), 0);
}

TEST_F(VarsTest, MotionSettersKeepTheComponentsInStep) {
    MakeInstances(1);
    EXPECT_TRUE(Set("hspeed", 3, ARRAY_INDEX_NONE, self_));
    EXPECT_TRUE(Set("vspeed", -4, ARRAY_INDEX_NONE, self_));
    EXPECT_EQ(Real("speed", ARRAY_INDEX_NONE, self_), 5);
    // Upward movement is negative y, so (3, -4) points up and to the right, at about 53.13 degrees
    // with speed 5. Setting direction keeps that speed: -90 reads back as 270 and gives the
    // components 0 and 5, straight down.
    EXPECT_NEAR(Real("direction", ARRAY_INDEX_NONE, self_), 53.130102, 1e-4);
    EXPECT_TRUE(Set("direction", -90, ARRAY_INDEX_NONE, self_));
    EXPECT_EQ(Real("direction", ARRAY_INDEX_NONE, self_), 270);
    EXPECT_EQ(Real("hspeed", ARRAY_INDEX_NONE, self_), 0);
    EXPECT_EQ(Real("vspeed", ARRAY_INDEX_NONE, self_), 5);
}

// ---- Physics ----

TEST_F(VarsTest, PhysicsVariablesConvertThroughTheWorldScale) {
    MakeInstances(1);
    self_->m_pPhysicsBody = physics_.Body();
    room_->m_speed = 30;
    // 3 m/s at 0.1 m per pixel and 30 steps a second is one pixel per step.
    EXPECT_EQ(Real("phy_speed_x", ARRAY_INDEX_NONE, self_), 1);
    EXPECT_EQ(Real("phy_position_x", ARRAY_INDEX_NONE, self_), 30);
    EXPECT_TRUE(Set("phy_speed_y", 2, ARRAY_INDEX_NONE, self_));
    // 2 pixels a step at 0.1 metres a pixel and 30 steps a second is 6 metres a second. The body
    // takes both parts of the velocity together, so the setter must pass the old x part along,
    // which the next check confirms.
    EXPECT_FLOAT_EQ(physics_.state.linearVelocityY, 6.0f);
    EXPECT_FLOAT_EQ(physics_.state.linearVelocityX, 3.0f);
    EXPECT_TRUE(Set("phy_position_y", 50, ARRAY_INDEX_NONE, self_));
    EXPECT_FLOAT_EQ(physics_.state.y, 5.0f);
    EXPECT_FLOAT_EQ(physics_.state.x, 3.0f);
    // Scripts use degrees and the body radians, so 180 becomes pi. The positions around it divide
    // or multiply by the scale: 3 metres reads as 30 pixels, and 50 pixels is stored as 5 metres.
    EXPECT_TRUE(Set("phy_rotation", 180, ARRAY_INDEX_NONE, self_));
    EXPECT_FLOAT_EQ(physics_.state.angle, 3.1415927f);
    EXPECT_EQ(physics_.woken, 1);

    // Bullet, fixed rotation and active switch over one half, unrounded.
    EXPECT_TRUE(Set("phy_bullet", 0.5, ARRAY_INDEX_NONE, self_));
    EXPECT_FALSE(physics_.state.bullet);
    EXPECT_TRUE(Set("phy_bullet", 0.51, ARRAY_INDEX_NONE, self_));
    EXPECT_TRUE(physics_.state.bullet);
    EXPECT_TRUE(Set("phy_active", 0.5, ARRAY_INDEX_NONE, self_));
    EXPECT_FALSE(physics_.state.active);
}

TEST_F(VarsTest, PhysicsVariablesAnswerFalseWithoutABodyOrAWorld) {
    MakeInstances(1);
    Value value;
    EXPECT_FALSE(Variable_GetById(self_, Id("phy_rotation"), ARRAY_INDEX_NONE, &value.v));
    EXPECT_FALSE(Set("phy_bullet", 1, ARRAY_INDEX_NONE, self_));
    // With a body but no world, each variable depends on whether it needs the scale or the world's
    // contacts: the mass is still read, while position, speed, collisions and velocity answer
    // false and the stored velocity stays at 3.
    self_->m_pPhysicsBody = physics_.Body();
    world_.physicsWorld = false;
    // Without a world only what needs no scale is there.
    EXPECT_EQ(Real("phy_mass", ARRAY_INDEX_NONE, self_), 2);
    EXPECT_FALSE(Variable_GetById(self_, Id("phy_position_x"), ARRAY_INDEX_NONE, &value.v));
    EXPECT_FALSE(Variable_GetById(self_, Id("phy_speed"), ARRAY_INDEX_NONE, &value.v));
    EXPECT_FALSE(Variable_GetById(self_, Id("phy_collision_points"), ARRAY_INDEX_NONE, &value.v));
    EXPECT_FALSE(Set("phy_linear_velocity_x", 1, ARRAY_INDEX_NONE, self_));
    EXPECT_FLOAT_EQ(physics_.state.linearVelocityX, 3.0f);
    world_.physicsWorld = true;
    // A point the collision does not have.
    EXPECT_FALSE(Variable_GetById(self_, Id("phy_collision_x"), 2, &value.v));
    EXPECT_FALSE(Variable_GetById(other_, Id("phy_collision_points"), ARRAY_INDEX_NONE, &value.v));
}

// ---- The host until the frame and the window install theirs ----

TEST_F(VarsTest, TheRunStateStartsWhereTheFrameStartsIt) {
    EXPECT_EQ(Real("score"), 0);
    EXPECT_EQ(Real("lives"), -1);
    EXPECT_EQ(Real("health"), 100);
    EXPECT_EQ(Real("show_score"), 1);
    EXPECT_EQ(Real("show_lives"), 0);
    EXPECT_EQ(Real("cursor_sprite"), -1);
    EXPECT_EQ(Real("view_current"), 0);
    EXPECT_EQ(Real("application_surface"), -1);
    // This one comes from the fixture, which sets it after Runner_InitGlobals. The other numbers
    // here are the start values themselves.
    EXPECT_EQ(Real("fps"), 60);
    EXPECT_EQ(Text("caption_health"), "Health: ");
    EXPECT_EQ(Text("caption_lives"), "");
}

TEST_F(VarsTest, TheDefaultHostAnswersForWhatIsNotHereYet) {
    BuiltinVariableHost_Install(nullptr);
    EXPECT_EQ(Text("game_save_id"), "");
    EXPECT_EQ(Text("working_directory"), "");
    EXPECT_EQ(Text("program_directory"), "");
    EXPECT_EQ(Real("fps_real"), 0);
    EXPECT_EQ(Real("iap_data"), -1);
    EXPECT_EQ(Real("display_aa"), 0);
    // Without an installed host the mouse position is taken from the frame's input state. The
    // installed test host would have answered 123.5 and 45.
    IO_FrameState.mouseX = 17;
    IO_FrameState.mouseY = 23;
    EXPECT_EQ(Real("mouse_x"), 17);
    EXPECT_EQ(Real("mouse_y"), 23);
    time_t now = time(nullptr);
    struct tm local = {};
    localtime_r(&now, &local);
    // The clock is read before the variable, so the year can only be equal or later even if the
    // test runs across a new year.
    EXPECT_GE(Real("current_year"), local.tm_year + 1900);
    BuiltinVariableHost_Install(&variables_);
}

// ---- The test game ----

struct GameCase {
    // The two fields are set apart because the fast paths can be turned off under a dispatch
    // method; the handlers then do the work that the fast paths would have done in place.
    VMDispatch dispatch;
    bool fastPaths;
};

class VarsGameTest : public VarsTest, public ::testing::WithParamInterface<GameCase> {
protected:
    void SetUp() override {
        VarsTest::SetUp();
        // Comes after the base has counted its blocks, so what the interpreter allocates has to be
        // given back by VM_Shutdown before the base compares them.
        VM_Init();
        VM_SetDispatch(GetParam().dispatch);
        VM_SetFastPaths(GetParam().fastPaths);
    }
    void TearDown() override {
        VM_SetDispatch(VM_DISPATCH_GOTO);
        VM_SetFastPaths(true);
        // The room goes before the program, and both go before the interpreter shuts down. The
        // pointers are cleared because the base TearDown deletes the room and resets the program
        // again, which then does nothing.
        delete room_;
        room_ = nullptr;
        program_.reset();
        VM_Shutdown();
        VarsTest::TearDown();
    }

    // The program's text with script_execute's builtin index in place.
    static std::string Program() {
        std::string text = ReadFile(std::string(RUNNER_TEST_DATA) + "/vars/vars.asm");
        int index = -1;
        for (int i = 0; i < Builtin_Count(); ++i) {
            // The index depends on the order of registration, so it is looked up by name at run
            // time and not written into the data file.
            if (std::strcmp(Builtin_Entry(i)->name, "script_execute") == 0) index = i;
        }
        const std::string marker = "@script_execute";
        // Each search starts again at the place just replaced. The new text is a number sign and
        // digits and does not contain the marker, so the loop moves on and ends.
        for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at))
            text.replace(at, marker.size(), "#" + std::to_string(index));
        return text;
    }

    int CodeIndex(const std::string& name) {
        const auto& codes = program_->Module().codes;
        for (size_t i = 0; i < codes.size(); ++i) {
            if (codes[i].name == name) return static_cast<int>(i);
        }
        // Marks the test as failed but lets it go on, with -1 as the index that is handed to the
        // caller.
        ADD_FAILURE() << "no code entry " << name;
        return -1;
    }
};

TEST_P(VarsGameTest, ReadsAndWritesEveryVariableThroughTheInterpreter) {
    program_ = std::make_unique<AsmImage>();
    std::string error;
    ASSERT_TRUE(program_->Load(Program(), &error)) << error;
    // The program tells how many variable slots its instances need, so it has to be loaded before
    // they are made.
    MakeInstances(program_->InstanceSlots());
    self_->m_pPhysicsBody = physics_.Body();
    AddEvent(EVENT_OTHER, 6, CodeIndex("on_no_lives"));
    AddEvent(EVENT_OTHER, 9, CodeIndex("on_no_health"));

    std::string output;
    {
        ConsoleCapture capture;
        for (const AsmCode& code : program_->Module().codes) {
            // Entries whose names start with run_ are executed in the order of the module. The
            // others, such as the two event codes added above, run only when something in the
            // program sets them off.
            if (code.name.rfind("run_", 0) != 0) continue;
            RValue result;
            RValue_InitUndefined(&result);
            VM_Execute(program_->Code(code.name), self_, self_, &result, nullptr, 0, nullptr, 0, nullptr);
            RValue_Release(&result);
        }
        // Taken inside the block, since the end of the block restores the console options and
        // removes the file.
        output = capture.Text();
    }
    EXPECT_EQ(output, ReadFile(std::string(RUNNER_TEST_DATA) + "/vars/vars.expected"));
    // The refused room_speed is the one runtime error that ends a game.
    EXPECT_EQ(exits_, std::vector<int>{-1});
}

// Three runs: both dispatch methods with the fast paths on, and the switch method once more with
// them off. The same output is expected from all of them, so a fast path that behaves differently
// from its handler fails one of the runs.
INSTANTIATE_TEST_SUITE_P(Dispatch, VarsGameTest,
                         ::testing::Values(GameCase{VM_DISPATCH_GOTO, true}, GameCase{VM_DISPATCH_SWITCH, true},
                                           GameCase{VM_DISPATCH_SWITCH, false}),
                         [](const ::testing::TestParamInfo<GameCase>& param) {
                             // Gives the runs the names goto, switch and switch_handlers. The
                             // names must differ from one another, or the test framework rejects
                             // the suite.
                             return std::string(param.param.dispatch == VM_DISPATCH_GOTO ? "goto" : "switch") +
                                    (param.param.fastPaths ? "" : "_handlers");
                         });

// Float fields the interpreter moves in place, in each way it runs: self
// starts at (10, 20) and other at (30, 40), both with the bounding box up to
// date, before each program.
struct FieldCase {
    const char* name;
    const char* code;
    float selfY;  // self's y before the program
    double result;
    float x, y, otherX, otherAlpha;
    // Whether self's bounding box must be marked out of date afterwards: true when x or y took a
    // new value, false when nothing changed or the stored sum was equal to the old value.
    bool selfDirty;
};

TEST_P(VarsGameTest, FloatFieldsMoveAsTheirInstructionsMoveThem) {
    const FieldCase cases[] = {
        // x += 5 (15); x >= 12 holds, so x -= 12 (3); x + 3 returned.
        {"wrap",
         "push.v self.x\npush.e 5\nadd.i.v\npop.v.v self.x\npush.v self.x\npush.e 12\nset.i.v ge\nbf moved\n"
         "push.v self.x\npush.e 12\nsub.i.v\npop.v.v self.x\nmoved:\npush.v self.x\npush.e 3\nadd.i.v\nret.v\n",
         20, 6, 3, 20, 30, 1, true},
        // y += 1 from 2^24 keeps 2^24, which single precision cannot follow
        // with its next integer: the box stays as it was. y - 1 returned.
        {"narrow", "push.v self.y\npush.e 1\nadd.i.v\npop.v.v self.y\npush.v self.y\npush.e 1\nsub.i.v\nret.v\n",
         16777216, 16777215, 10, 16777216, 30, 1, false},
        // 10 + 2147483647 narrowed: the nearest single, 2^31.
        {"far", "push.v self.x\npush.i 2147483647\nadd.i.v\npop.v.v self.x\npush.v self.x\nret.v\n", 20, 2147483648.0,
         2147483648.0f, 20, 30, 1, true},
        // other.x += 2 (32); other.x != 32 fails, so other's alpha -= 1 (0), a
        // field without a flag. other.x returned; self is left alone.
        {"other",
         "push.v other.x\npush.e 2\nadd.i.v\npop.v.v other.x\npush.v other.x\npush.e 32\nset.i.v ne\nbt odd\n"
         "push.v other.image_alpha\npush.e 1\nsub.i.v\npop.v.v other.image_alpha\nodd:\npush.v other.x\nret.v\n",
         20, 32, 10, 20, 32, 0, false},
        // self.x + 1 stored into y: the sum is pushed, the store is y's setter.
        {"across", "push.v self.x\npush.e 1\nadd.i.v\npop.v.v self.y\npush.v self.y\nret.v\n", 20, 11, 10, 11, 30, 1,
         true},
    };
    // The cases become separate code entries of one program, each named after its case, so the
    // program is loaded once and the instances keep one slot count.
    std::string text;
    for (const FieldCase& c : cases)
        text += std::string(".code ") + c.name + "\n" + c.code;
    program_ = std::make_unique<AsmImage>();
    std::string error;
    ASSERT_TRUE(program_->Load(text, &error)) << error;
    MakeInstances(program_->InstanceSlots());
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier cases have moved both instances and changed other's alpha, so everything is put
        // back. The boxes are brought up to date last, because moving an instance marks its box
        // and the check below needs to see a mark made by the program itself.
        self_->SetPosition(10, c.selfY);
        other_->SetPosition(30, 40);
        other_->m_imageAlpha = 1;
        self_->UpdateBoundingBox();
        other_->UpdateBoundingBox();
        RValue result;
        RValue_InitUndefined(&result);
        VM_Execute(program_->Code(c.name), self_, other_, &result, nullptr, 0, nullptr, 0, nullptr);
        EXPECT_EQ(result.Kind(), static_cast<uint32_t>(VALUE_REAL));
        EXPECT_EQ(result.val, c.result);
        EXPECT_EQ(self_->m_x, c.x);
        EXPECT_EQ(self_->m_y, c.y);
        EXPECT_EQ(self_->m_bboxDirty, c.selfDirty);
        EXPECT_EQ(other_->m_x, c.otherX);
        EXPECT_EQ(other_->m_imageAlpha, c.otherAlpha);
        RValue_Release(&result);
    }
    EXPECT_TRUE(exits_.empty());
}

// Each variable declared a float field is the member its setter writes, read
// as its getter reads it, and its flag byte is the bounding box's, set by
// the setter exactly when the value changes.
TEST_F(VarsTest, FloatFieldsAreTheMembersTheirSettersWrite) {
    MakeInstances(1);
    // Offsets and flags in the table are counted in bytes from the start of the instance, so the
    // fields are reached through a byte pointer and copied with memcpy.
    auto* bytes = reinterpret_cast<uint8_t*>(self_);
    int fields = 0;
    for (int id = 0; id < BuiltinVariable_Count(); ++id) {
        const BuiltinVariable* entry = BuiltinVariable_Entry(id);
        // A negative offset marks a variable that is not declared as a float field.
        if (entry->field.offset < 0) continue;
        SCOPED_TRACE(entry->name);
        ++fields;
        EXPECT_TRUE(entry->canSet);
        ASSERT_TRUE(Set(entry->name, 0.1, ARRAY_INDEX_NONE, self_));
        float f = 0;
        std::memcpy(&f, bytes + entry->field.offset, sizeof f);
        EXPECT_EQ(f, 0.1f);
        f = 2.5f;
        // The other direction: the member is written directly and the getter must return it. 2.5
        // is exact in single precision, so the comparison needs no tolerance.
        std::memcpy(bytes + entry->field.offset, &f, sizeof f);
        EXPECT_EQ(Real(entry->name, ARRAY_INDEX_NONE, self_), 2.5);
        self_->m_bboxDirty = false;
        // Assigns the value the member already holds, which must not set the flag. The 3.5 that
        // follows is a real change and must set it, but only for fields that declare a flag byte.
        ASSERT_TRUE(Set(entry->name, 2.5, ARRAY_INDEX_NONE, self_));
        EXPECT_FALSE(self_->m_bboxDirty);
        ASSERT_TRUE(Set(entry->name, 3.5, ARRAY_INDEX_NONE, self_));
        EXPECT_EQ(self_->m_bboxDirty, entry->field.changedFlag >= 0);
        if (entry->field.changedFlag >= 0) {
            self_->m_bboxDirty = false;
            // Writes through the declared offset and reads the named member, which shows that the
            // two are the same byte.
            bytes[entry->field.changedFlag] = 1;
            EXPECT_TRUE(self_->m_bboxDirty);
        }
    }
    // x, y, their previous and start positions, the motion's friction and
    // gravity, the image's index, scales, angle, alpha and speed, the path's
    // scale and orientation and the time line's position and speed.
    EXPECT_EQ(fields, 19);
}

TEST_F(VarsTest, TheGameReadsEveryVariableAndWritesEveryWritableOne) {
    std::string text = ReadFile(std::string(RUNNER_TEST_DATA) + "/vars/vars.asm");
    auto uses = [&text](const std::string& instruction, const std::string& name) {
        // The line end after the name is part of the search, so x is not taken as found because of
        // xstart. The second form allows for names used with an index.
        return text.find(instruction + " self." + name + "\n") != std::string::npos ||
               text.find(instruction + " self." + name + "[]\n") != std::string::npos;
    };
    for (int id = 0; id < BuiltinVariable_Count(); ++id) {
        const BuiltinVariable* entry = BuiltinVariable_Entry(id);
        EXPECT_TRUE(uses("push.v", entry->name)) << entry->name;
        if (entry->canSet) {
            EXPECT_TRUE(uses("pop.v.v", entry->name)) << entry->name;
        }
    }
}

// ---- The same through the runner executable ----

// The game of vars_e2e.json runs headless until its room's creation code
// ends it; what it prints goes to the output file.
TEST(VarsEndToEnd, TheRunnerExecutablePrintsWhatTheGameReads) {
    const std::string runner = std::string(RUNNER_BINARY_DIR) + "/src/runner/runner";
    // Skips the test and does not fail it, since a build may leave the runner out.
    if (access(runner.c_str(), X_OK) != 0) GTEST_SKIP() << "no runner executable in this build";
    BuiltImage built;
    std::string error;
    ASSERT_TRUE(ImageBuilder_BuildFromFile(std::string(RUNNER_TEST_DATA) + "/vars/vars_e2e.json", &built, &error))
        << error;

    char folder[] = "/tmp/vars_e2e_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string game = std::string(folder) + "/vars.win";
    const std::string output = std::string(folder) + "/out.txt";
    const std::string log = std::string(folder) + "/log.txt";
    {
        // The stream is closed at the end of this block, which writes out everything it holds
        // before the child process opens the file.
        std::ofstream out(game, std::ios::binary);
        out.write(reinterpret_cast<const char*>(built.image.data()), static_cast<std::streamsize>(built.image.size()));
    }
    std::vector<std::string> words = {runner, "-headless", "-output", output, "-debugoutput", log, "-game", game};
    std::vector<char*> argv;
    // The pointers refer to the strings inside words, so words must not change or go away before
    // the spawn. posix_spawn needs the null pointer that is added last to find the end of the
    // list.
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, runner.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    // Waits for the child, so that the output file is complete before it is read below and no
    // finished process is left behind.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    // The exit status means something only if the process ended by itself, which the line above
    // checks. On failure the runner's debug log is added to the message, because the folder is
    // removed afterwards.
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(log);
    EXPECT_EQ(ReadFile(output), ReadFile(std::string(RUNNER_TEST_DATA) + "/vars/vars_e2e.expected"));
    // The folder can be removed only when it is empty, so its three files go first.
    for (const std::string& file : {game, output, log})
        std::remove(file.c_str());
    rmdir(folder);
}

}  // namespace
