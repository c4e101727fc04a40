// A small game world for the game family's tests: objects, a running room
// whose instances live in its active list, sprites with masks, the room-change
// request, the step's pending lists, captured error reports, and programs in
// the assembler's text form run through the interpreter with the game
// builtins registered.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "asm/asm_image.h"
#include "core/memory_manager.h"
#include "runner/collision_queries.h"
#include "runner/commands.h"
#include "runner/event.h"
#include "runner/function_game.h"
#include "runner/instance.h"
#include "runner/instance_fakes.h"
#include "runner/motion_planning.h"
#include "runner/object.h"
#include "runner/object_table.h"
#include "runner/path.h"
#include "runner/room.h"
#include "script/builtin_registry.h"
#include "script/code.h"
#include "script/gc.h"
#include "script/interpreter.h"
#include "script/object_base.h"
#include "script/variable.h"
#include "script/vm_error.h"

namespace gametest {

// One argument of a builtin call: a real or a string.
struct Arg {
    Arg(double value) : real(value) {}
    Arg(float value) : real(value) {}
    Arg(int value) : real(value) {}
    Arg(const char* value) : isString(true), text(value) {}
    bool isString = false;
    double real = 0.0;
    std::string text;
};

inline std::string RealText(double value) {
    char buffer[64];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

// A code entry that calls the builtin with the arguments (pushed last first,
// as compiled code pushes them) and returns its result.
inline std::string CallEntry(const std::string& entry, const std::string& name, const std::vector<Arg>& args) {
    std::string text = ".code " + entry + "\n";
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
        if (it->isString) {
            text += "    push.s \"" + it->text + "\"\n    conv.s.v\n";
        } else {
            text += "    push.d " + RealText(it->real) + "\n    conv.d.v\n";
        }
    }
    text += "    call.i " + name + ", " + std::to_string(args.size()) + "\n    ret.v\n";
    return text;
}

inline std::string CallProgram(const std::string& name, const std::vector<Arg>& args) {
    return CallEntry("main", name, args);
}

struct WorldState {
    CRoom* room = nullptr;
    int32_t roomIndex = -1;
    int32_t request = -1;
    int32_t transition = -7;
    std::vector<std::pair<std::string, bool>> reports;
    std::vector<int> exits;
    std::vector<CInstance*> activationChanges;
};
inline WorldState* g_world = nullptr;

// The script host of the runner as far as the queries use it: the step's
// pending object changes and activation changes, by object.
class GameHost : public insttest::FakeHost {
public:
    explicit GameHost(insttest::FakeWorld* world) : m_world(world) {}

    void Object_VisitInstances(int32_t objectIndex, InstanceListKind list, InstanceVisitor visit,
                               void* context) override {
        if (list == InstanceListKind::PendingObjectChange) {
            for (CInstance* instance : m_world->objectChanges) {
                if (instance->m_objectIndex == objectIndex && !visit(instance, context)) return;
            }
        } else if (list == InstanceListKind::PendingActivation || list == InstanceListKind::PendingActivationFamily) {
            for (CInstance* instance : g_world->activationChanges) {
                CGameObject* object = Object_Lookup(instance->m_objectIndex);
                bool ofObject = instance->m_objectIndex == objectIndex ||
                                (list == InstanceListKind::PendingActivationFamily && object != nullptr &&
                                 object->IsDescendantOf(objectIndex));
                if (ofObject && !visit(instance, context)) return;
            }
        }
    }

private:
    insttest::FakeWorld* m_world;
};

class GameWorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Tables that are made on first use and live for the run.
        InstanceHash_Count();
        Object_Init();
        delete new CInstance(0, 0, 0, -1, false);
        QVObjectBase* warm = QVObjectBase_Alloc(0, VALUE_UNSET);
        Variable_SetGlobalObject(warm);
        Variable_SetGlobalObject(nullptr);
        QVObjectBase_Free(warm);
        QVObjectBase_FreePool();

        g_world = &state;
        blocks_ = MemoryManager_BlocksInUse();
        InstanceWorld_Install(&world);
        SpriteQueries_Install(&sprites);
        ScriptHost_Install(&host);
        Instance_SetVariableCount(0);

        RoomServices services;
        services.currentRoom = [] { return g_world->room; };
        services.currentRoomIndex = [] { return g_world->roomIndex; };
        services.changeRequest = [] { return g_world->request; };
        services.setChangeRequest = [](int32_t request) { g_world->request = request; };
        services.setTransitionKind = [](int32_t kind) { g_world->transition = kind; };
        previousServices_ = Room_SetServices(services);
        EventWorldHooks events;
        events.roomChangeRequest = [] { return g_world->request; };
        events.roomActiveList = [] { return g_world->room != nullptr ? &g_world->room->m_active : nullptr; };
        previousEvents_ = Event_SetWorldHooks(events);
        VMErrorHooks hooks;
        hooks.reportError = [](const char* message, bool fatal) {
            g_world->reports.emplace_back(message, fatal);
            return 0;
        };
        hooks.exitProcess = [](int code) { g_world->exits.push_back(code); };
        previousHooks_ = VM_SetErrorHooks(hooks);
        previousActivation_ = Instance_SetActivationChangeHook([](CInstance* instance) {
            auto& list = g_world->activationChanges;
            if (std::find(list.begin(), list.end(), instance) == list.end()) list.push_back(instance);
        });

        VM_Init();
        Game_RegisterFunctions();
        Room_Init();
        Path_InitTable();
        Room_SetLastInstanceId(100000);
        state.room = new CRoom();
    }

    void TearDown() override {
        HashIterator<CGameObject> objects;
        for (CGameObject* object = ObjectHash_First(&objects); object != nullptr;
             object = ObjectHash_NextBucket(&objects))
            object->FreeEventCode();
        program_.reset();
        delete state.room;
        state.room = nullptr;
        Room_DeleteAll();
        Path_DeleteAll();
        Grid_DestroyAll();
        InstanceHash_DeleteAll(HASH_KEEP);
        Object_Init();
        Builtin_FreeAll();
        QVObjectBase_FreePool();
        VM_Shutdown();
        MP_PotentialSettings(30, 10, 3, true);
        Instance_SetActivationChangeHook(previousActivation_);
        VM_SetErrorHooks(previousHooks_);
        Event_SetWorldHooks(previousEvents_);
        Room_SetServices(previousServices_);
        InstanceWorld_Install(nullptr);
        SpriteQueries_Install(nullptr);
        ScriptHost_Install(nullptr);
        Instance_SetVariableCount(-1);
        EXPECT_EQ(MemoryManager_BlocksInUse(), blocks_) << "memory-manager blocks leaked";
        g_world = nullptr;
    }

    // ---- Objects, sprites and instances ----

    // Objects 0 .. count-1, visible, no sprite, not solid.
    static void MakeObjects(int count) {
        for (int i = 0; i < count; ++i)
            Object_Add();
    }
    static void SetParent(int child, int parent) {
        Object_Lookup(child)->m_parentIndex = parent;
        Object_LinkParents();
    }
    static void SetSolid(int objectIndex) { Object_Lookup(objectIndex)->m_flags |= OBJECT_FLAG_SOLID; }
    // A sprite of the size given, origin at its top-left corner, given to the object.
    void GiveSprite(int objectIndex, int32_t sprite, int32_t width, int32_t height) {
        if (sprites.sprites.count(sprite) == 0) sprites.Add(sprite, width, height, 0, 0);
        Object_Lookup(objectIndex)->m_spriteIndex = sprite;
    }

    // A new instance in the running room (no event runs).
    CInstance* Make(float x, float y, int32_t objectIndex) { return state.room->CreateInstance(x, y, objectIndex); }

    // A code record of the loaded program as an object's handler.
    void AddEvent(int objectIndex, int type, int number, const std::string& code) {
        CCode* record = program_->Code(code);
        ASSERT_NE(record, nullptr) << code;
        ObjectEventRow& row = Object_Lookup(objectIndex)->m_eventRows[type];
        if (row.count <= number) {
            row.events = static_cast<CEvent**>(MemoryManager_Realloc(
                row.events, static_cast<size_t>(number + 1) * sizeof(CEvent*), __FILE__, __LINE__));
            row.count = number + 1;
        }
        auto* event = new CEvent();
        event->m_pName = "";
        event->m_pCode = new CCode(record->m_index, false);
        row.events[number] = event;
        // Written past the table: the lookups made so far must not hold.
        Object_EventsChanged();
    }

    // ---- Programs ----

    // Assembles and installs a program; instances made afterwards have its
    // instance variables.
    bool Load(const std::string& text) {
        program_.reset();
        program_ = std::make_unique<AsmImage>();
        std::string error;
        if (!program_->Load(text, &error)) {
            ADD_FAILURE() << error << "\n" << text;
            return false;
        }
        Instance_SetVariableCount(program_->InstanceSlots());
        return true;
    }

    // Runs a code entry of the loaded program with self and other.
    RValue Run(const std::string& code, CInstance* self, CInstance* other = nullptr) {
        RValue result;
        RValue_InitUndefined(&result);
        CCode* record = program_ != nullptr ? program_->Code(code) : nullptr;
        EXPECT_NE(record, nullptr) << code;
        if (record != nullptr)
            VM_Execute(record, self, other != nullptr ? other : self, &result, nullptr, 0, nullptr, 0, nullptr);
        return result;
    }

    // Calls one builtin through the interpreter and gives its result.
    RValue Call(const std::string& name, const std::vector<Arg>& args = {}, CInstance* self = nullptr,
                CInstance* other = nullptr) {
        RValue result;
        RValue_InitUndefined(&result);
        if (!Load(CallProgram(name, args))) return result;
        return Run("main", self, other);
    }

    // The real a call gives; NaN when it gives something else.
    double CallReal(const std::string& name, const std::vector<Arg>& args = {}, CInstance* self = nullptr,
                    CInstance* other = nullptr) {
        RValue result = Call(name, args, self, other);
        double value = result.Kind() == VALUE_REAL ? result.val : std::nan("");
        RValue_Release(&result);
        return value;
    }

    // The value of one of self's instance variables, as a real.
    double Var(CInstance* instance, const std::string& name) {
        int index = program_->InstanceIndex(name);
        EXPECT_GE(index, 0) << name;
        if (index < 0 || index >= instance->m_slotCount) return std::nan("");
        const RValue& value = instance->m_slots[index];
        return value.Kind() == VALUE_REAL ? value.val : std::nan("");
    }

    void SetVar(CInstance* instance, const std::string& name, double value) {
        int index = program_->InstanceIndex(name);
        ASSERT_GE(index, 0) << name;
        ASSERT_LT(index, instance->m_slotCount) << name;
        RValue number;
        RValue_InitReal(&number, value);
        RValue_Assign(&instance->m_slots[index], &number);
    }

    // Rooms 0 .. count-1 in the table and the room order given.
    static void MakeRooms(int count, const std::vector<int32_t>& order) {
        for (int i = 0; i < count; ++i)
            Room_Add();
        static std::vector<int32_t> s_order;
        s_order = order;
        Room_SetOrderFrom(static_cast<uint32_t>(order.size()), [](uint32_t position) { return s_order[position]; });
    }

    WorldState state;
    insttest::FakeWorld world;
    insttest::FakeSprites sprites;
    GameHost host{&world};

private:
    std::unique_ptr<AsmImage> program_;
    int64_t blocks_ = 0;
    RoomServices previousServices_;
    EventWorldHooks previousEvents_;
    VMErrorHooks previousHooks_;
    ActivationChangeHook previousActivation_ = nullptr;
};

}  // namespace gametest
