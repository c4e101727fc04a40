// Small games for the frame and step tests: a data image built from a
// description whose code is in the assembler's text form, loaded as start-up
// loads it, and run frame by frame without pacing. Event code reports what it
// does through test builtins (trace and friends), so a test reads back which
// event ran on which instance in which order.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/console.h"
#include "image_builder.h"
#include "runner/async_request.h"
#include "runner/commands.h"
#include "runner/event.h"
#include "runner/frame.h"
#include "runner/frame_hooks.h"
#include "runner/game_data.h"
#include "runner/input.h"
#include "runner/instance.h"
#include "runner/instance_fakes.h"
#include "runner/layer.h"
#include "runner/object.h"
#include "runner/object_table.h"
#include "runner/room.h"
#include "runner/step.h"
#include "runner/step_events.h"
#include "runner/timeline.h"
#include "runner/window_input.h"
#include "runner_load.h"
#include "script/builtin_registry.h"
#include "script/gc.h"
#include "script/interpreter.h"
#include "script/object_base.h"
#include "script/rvalue.h"
#include "script/script.h"
#include "script/value_getters.h"
#include "script/variable.h"

namespace frametest {

// The builtins are plain functions with no way to reach the fixture, so they write to this global.
// SetUp empties it, and Take empties it between checks.
inline std::vector<std::string> g_trace;
// Filled by the exitProcess hook set in SetUp, so a run that asks to exit leaves its code here and
// the test process lives on.
inline std::vector<int> g_exitCodes;

// ---- Code in the assembler's text form ----

// One argument of a call: a quoted text, a number with a point (a real) or an integer.
inline std::string PushArgument(const std::string& token) {
    // Quotes are tested before the point, so a text such as "a.b" is not taken for a real. Of the
    // numbers, 1.5 is pushed as a double and -100 as an integer.
    if (!token.empty() && token[0] == '"') return "    push.s " + token + "\n    conv.s.v\n";
    if (token.find('.') != std::string::npos) return "    push.d " + token + "\n    conv.d.v\n";
    return "    push.i " + token + "\n    conv.i.v\n";
}

// A builtin call whose result is dropped; arguments go on the stack last first.
inline std::string Call(const std::string& name, const std::vector<std::string>& args = {}) {
    // Call("create", {"0", "8", "16"}) pushes 16, 8 and 0, then writes "call.i create, 3". The
    // final popz.v takes the result off, so calls can be strung together without the stack
    // growing.
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        text += PushArgument(*it);
    text += "    call.i " + name + ", " + std::to_string(args.size()) + "\n    popz.v\n";
    return text;
}

// trace("tag"): records "tag:<self id>".
inline std::string Trace(const std::string& tag) {
    // The added quotes make PushArgument choose its string branch. The tag is not escaped, so it
    // must not hold a quote itself.
    return Call("trace", {"\"" + tag + "\""});
}

// A code entry holding the given lines.
inline std::string Code(const std::string& name, const std::string& body) {
    // Entries are joined without a separator, so the body has to end with a line break, as the
    // text from Call and Trace does.
    return ".code " + name + "\n" + body;
}

// ---- Descriptions ----

inline DescEvent Event(int type, int number, const std::string& code) {
    // The event refers to its code by name, so an entry of that name must be in the description's
    // code when the image is built.
    DescEvent event;
    event.type = type;
    event.number = DescRef::Index(number);
    event.code = DescRef::Named(code);
    return event;
}

inline DescObject Object(const std::string& name, std::vector<DescEvent> events = {}) {
    DescObject object;
    object.name = name;
    object.events = std::move(events);
    return object;
}

// The object is given by its position in the description's object list, so reordering that list
// changes what is placed.
inline DescRoomInstance Placed(int32_t id, int32_t object, int32_t x = 0, int32_t y = 0) {
    DescRoomInstance instance;
    instance.id = id;
    instance.object = DescRef::Index(object);
    instance.x = x;
    instance.y = y;
    return instance;
}

inline DescRoom Room(const std::string& name, std::vector<DescRoomInstance> instances = {}) {
    DescRoom room;
    room.name = name;
    // Run_Frame returns the room speed, which is why tests that leave this value alone expect 60
    // from a frame.
    room.speed = 60;
    room.instances = std::move(instances);
    return room;
}

// ---- Test builtins ----

inline int32_t IntArg(RValue* args, int i) {
    // The kind is not checked, so only numbers may be passed. The fraction is cut off toward zero:
    // 2.9 gives 2 and -2.9 gives -2.
    return static_cast<int32_t>(args[i].val);
}

inline void BuiltinTrace(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    // An argument that is not a string is recorded as "?" rather than read through the string
    // pointer.
    std::string tag = args[0].Kind() == VALUE_STRING ? args[0].pRefString->m_pString : "?";
    // Code run without a self is recorded with id -1, which tells it apart from code whose self
    // has id 0.
    g_trace.push_back(tag + ":" + std::to_string(self != nullptr ? self->m_id : -1));
}
inline void BuiltinTraceOther(RValue&, CInstance* self, CInstance* other, int, RValue* args) {
    std::string tag = args[0].Kind() == VALUE_STRING ? args[0].pRefString->m_pString : "?";
    // For a tag "hit" run by 100001 with 100002 as other, the entry is "hit:100001/100002".
    g_trace.push_back(tag + ":" + std::to_string(self != nullptr ? self->m_id : -1) + "/" +
                      std::to_string(other != nullptr ? other->m_id : -1));
}
// trace_x("tag"): records "tag:<self id>@<x>,<y>".
inline void BuiltinTraceX(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    std::string tag = args[0].Kind() == VALUE_STRING ? args[0].pRefString->m_pString : "?";
    // Positions are cut to whole numbers to keep the text exact, so a move from 1.2 to 1.9 does
    // not show. Self is used unchecked here.
    g_trace.push_back(tag + ":" + std::to_string(self->m_id) + "@" + std::to_string(static_cast<int>(self->m_x)) + "," +
                      std::to_string(static_cast<int>(self->m_y)));
}
// trace_list(): records the current room's active list, "list:<id> <id> ...".
inline void BuiltinTraceList(RValue&, CInstance*, CInstance*, int, RValue*) {
    // The size test below compares with the five characters of this prefix, so the first id gets
    // no space before it. An empty list records just "list:".
    std::string line = "list:";
    for (CInstance* i = Run_CurrentRoom()->m_active.m_pFirst; i != nullptr; i = i->m_pNext)
        line += (line.size() > 5 ? " " : "") + std::to_string(i->m_id);
    g_trace.push_back(line);
}
inline void BuiltinSetAlarm(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    self->SetAlarm(IntArg(args, 0), IntArg(args, 1));
}
inline void BuiltinRequest(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // Only leaves the request; the frame acts on it later, so the rest of the calling event still
    // runs.
    Run_SetRoomChangeRequest(IntArg(args, 0));
}
// trace_async("tag"): records "tag:<self id>:<async_load>".
inline void BuiltinTraceAsync(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    std::string tag = args[0].Kind() == VALUE_STRING ? args[0].pRefString->m_pString : "?";
    g_trace.push_back(tag + ":" + std::to_string(self->m_id) + ":" + std::to_string(AsyncLoadMap));
}
// create(object, x, y)
inline void BuiltinCreate(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    CInstance* instance =
        Command_CreateInstance(IntArg(args, 0), static_cast<float>(args[1].val), static_cast<float>(args[2].val));
    // When no instance was made, the result is left as it was passed in.
    if (instance != nullptr) RValue_InitReal(&result, instance->m_id);
}
// destroy(): destroys self.
inline void BuiltinDestroy(RValue&, CInstance* self, CInstance*, int, RValue*) {
    Command_DestroyInstance(self);
}
inline void BuiltinSetPosition(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    self->SetPosition(static_cast<float>(args[0].val), static_cast<float>(args[1].val));
}
inline void BuiltinSetSpeed(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    self->SetHSpeed(static_cast<float>(args[0].val));
    self->SetVSpeed(static_cast<float>(args[1].val));
}
inline void BuiltinSetDepth(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    self->m_depth = static_cast<float>(args[0].val);
    // Writing the field alone would not tell the runner that the depth changed, so the instance is
    // also put on the list of depth changes.
    Run_AddDepthChange(self);
}
inline void BuiltinChangeObject(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    Command_ChangeInstance(self, IntArg(args, 0), false);
}
inline void BuiltinSetPersistent(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    self->m_persistent = args[0].val != 0.0;
}

// Each count covers the highest argument index its function reads, as the functions do not check
// their argument count. SetUp calls this before an image is loaded, because the handlers refer to
// these names.
inline void RegisterTestBuiltins() {
    Builtin_Register("trace", BuiltinTrace, 1);
    Builtin_Register("trace_other", BuiltinTraceOther, 1);
    Builtin_Register("trace_x", BuiltinTraceX, 1);
    Builtin_Register("trace_list", BuiltinTraceList, 0);
    Builtin_Register("trace_async", BuiltinTraceAsync, 1);
    Builtin_Register("set_alarm", BuiltinSetAlarm, 2);
    Builtin_Register("request", BuiltinRequest, 1);
    Builtin_Register("create", BuiltinCreate, 3);
    Builtin_Register("destroy", BuiltinDestroy, 0);
    Builtin_Register("set_position", BuiltinSetPosition, 2);
    Builtin_Register("set_speed", BuiltinSetSpeed, 2);
    Builtin_Register("set_depth", BuiltinSetDepth, 1);
    Builtin_Register("change_object", BuiltinChangeObject, 1);
    Builtin_Register("set_persistent", BuiltinSetPersistent, 1);
}

// ---- The fixture ----

class GameTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_trace.clear();
        g_exitCodes.clear();
        // Copied before anything is changed; TearDown puts this copy back last.
        savedConsole_ = Console_Options();
        Console_Options().headless = true;
        Builtin_FreeAll();
        VM_Init();
        RegisterTestBuiltins();
        InstanceWorld_Install(nullptr);
        SpriteQueries_Install(&sprites);
        Runner_InitGlobals();
        // The services and hooks are saved before Run_InstallWorld, so TearDown restores what
        // stood before the fixture and not what that call sets up.
        previousServices_ = Room_Services();
        previousEvents_ = Event_SetWorldHooks(EventWorldHooks());
        previousAsync_ = Async_SetHooks(AsyncHooks());
        Run_InstallWorld();
        Run_ClearPendingLists();

        FrameHooks hooks;
        hooks.exitProcess = [](int code) { g_exitCodes.push_back(code); };
        previousHooks_ = Run_SetHooks(hooks);

        // Input state is global, so keys or typed text from an earlier test are wiped before input
        // is initialised.
        IO_FrameState = {};
        IO_WindowState = {};
        IO_StringLength = 0;
        IO_SeedWindowInput();
        previousInput_ = IO_SetHooks(InputHooks());
        IO_Init();
        IO_Update();
    }

    void TearDown() override {
        if (loaded_) {
            // Stopping comes first because it can still run room-end and game-end events, which
            // need the instances, the code and the strings released further down.
            StopGame();
            Run_FreeCarriedInstances();
            Object_FreeEventLists();
            Layer_FreeAll();
            LayerPool_FreeAll(1);
            LayerBackgroundPool_FreeAll(2);
            LayerInstancePool_FreeAll(2);
            LayerTilePool_FreeAll(2);
            Room_DeleteAll();
            TimeLine_FreeAll();
            InstanceHash_DeleteAll(HASH_KEEP);
            // The table is built from strings_, whose pointers come from the loaded image, so the
            // interpreter has to let go of it before the image is unloaded.
            VM_SetStringTable(nullptr, 0);
            ImageBuilder_UnloadFromRunner();
        }
        Async_FreeAll();
        Run_FreePendingLists();
        Runner_FreeGlobals();
        Room_SetServices(previousServices_);
        Event_SetWorldHooks(previousEvents_);
        Async_SetHooks(previousAsync_);
        Run_SetHooks(previousHooks_);
        IO_SetHooks(previousInput_);
        InstanceWorld_Install(nullptr);
        SpriteQueries_Install(nullptr);
        VM_Shutdown();
        Builtin_FreeAll();
        Variable_FreeBuiltins();
        QVObjectBase_FreePool();
        Console_Options() = savedConsole_;
    }

    // An event whose handler is a new code entry holding body.
    DescEvent On(int type, int number, const std::string& body) {
        // The counter gives each handler its own entry name, from handler0 up, so two events with
        // the same body do not clash. The text gathers in code_, so On has to be called before
        // Load.
        std::string name = "handler" + std::to_string(handlers_++);
        code_ += Code(name, body);
        return Event(type, number, name);
    }

    // Builds the description with the handlers made by On and loads it.
    bool Load(ImageDescription description) {
        // The description is taken by value, so the caller's copy keeps its own code. The gathered
        // text is not cleared: a second Load in the same test would carry the earlier handlers
        // along.
        description.code = code_ + description.code;
        BuiltImage built;
        std::string error;
        if (!ImageBuilder_Build(description, &built, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        return LoadBuilt(built);
    }

    // The code comes from the file alone; handlers made with On are not added.
    bool LoadFile(const std::string& name) {
        BuiltImage built;
        std::string error;
        if (!ImageBuilder_BuildFromFile(std::string(RUNNER_TEST_DATA) + "/games/" + name, &built, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        return LoadBuilt(built);
    }

    bool LoadBuilt(const BuiltImage& built) {
        GameDataStatus status = ImageBuilder_LoadIntoRunner(built);
        if (status != GameDataStatus::Ok) {
            ADD_FAILURE() << "the image did not load";
            // TearDown skips the unload while loaded_ is false, so a failed load has to be undone
            // here.
            ImageBuilder_UnloadFromRunner();
            return false;
        }
        // Set before the preparation, so TearDown also releases whatever these steps build.
        loaded_ = true;
        // The game's preparation, as start-up does it after the chunk passes.
        Script_Prepare();
        TimeLine_Prepare();
        Object_Prepare();
        Room_Prepare();
        // What the interpreter's start-up takes from the image: its strings.
        strings_.clear();
        for (uint32_t i = 0; i < GameData_StringCount(); ++i)
            strings_.push_back(GameData_String(i));
        // Handed over only once the vector is full, as another push_back could move its storage.
        VM_SetStringTable(strings_.data(), static_cast<int>(strings_.size()));
        return true;
    }

    // Starts the run as start-up does, then frames go as fast as they can.
    void Start() {
        Run_Start();
        // Runner_InitGlobals turns the frame sleep on, and with it a test of many frames would
        // wait in real time.
        Run_SetFrameSleep(false);
    }

    // Runs frames; false once the run stopped.
    bool Frames(int count) {
        // The state is checked before each frame and once more at the end. If the second of three
        // frames stops the run, the third is not run and the result is false; a count of 0 only
        // reports the state.
        for (int i = 0; i < count; ++i) {
            if (!Run_IsRunning()) return false;
            Run_Frame();
        }
        return Run_IsRunning();
    }

    // The trace since the last call.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(g_trace);
        return out;
    }

    // Gives null for an id that is not in the table, such as that of an instance in a stored
    // persistent room.
    CInstance* Find(int32_t id) { return InstanceHash_Find(id); }

    // SetUp installs this by address, so TearDown has to uninstall it before the fixture goes
    // away.
    insttest::FakeSprites sprites;
    bool loaded_ = false;

private:
    std::string code_;
    int handlers_ = 0;
    std::vector<const char*> strings_;
    ConsoleOptions savedConsole_;
    FrameHooks previousHooks_;
    InputHooks previousInput_;
    RoomServices previousServices_;
    EventWorldHooks previousEvents_;
    AsyncHooks previousAsync_;
};

}  // namespace frametest
