// A data image is loaded as start-up loads it (both chunk passes and the
// check of every code entry) and then every code entry runs, under both
// dispatch loops, with the object runtime on when the header says so. Code
// that the load-time check lets through must never read a value whose kind
// it has not proven, whatever the image holds.
//
// Each run starts from nothing and leaves nothing behind: the builtins are
// registered by the load (as the runner's first pass does) and freed with
// everything else afterwards, so that a finding reproduces from its input
// alone. The image runs first in the debugging loop, whose step test counts
// instructions: code that the budget has to end (a loop without branches,
// such as a catch that throws to itself) is not run again. Then it runs
// anew under each dispatch of the instruction loop, where loops end after a
// bounded number of branches; recursion ends at the interpreter's stack cap.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "builtins/extension.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "runner/game_data.h"
#include "runner/game_options.h"
#include "runner/instance.h"
#include "runner/object_table.h"
#include "runner/path.h"
#include "runner/timeline.h"
#include "script/builtin_registry.h"
#include "script/code.h"
#include "script/gc.h"
#include "script/interpreter.h"
#include "script/object/js_object.h"
#include "script/object_base.h"
#include "script/script.h"
#include "script/value_text.h"
#include "script/variable.h"
#include "script/vm_error.h"

namespace {

volatile uint32_t g_sink;
int g_pumps = 0;
// Instructions the debugging loop ran of the code entry, and whether the
// budget ended any entry.
constexpr int kInstructionBudget = 200000;
int g_steps = 0;
bool g_overBudget = false;
std::vector<const char*> g_strings;

// The display text of a value, as the message builtins print it.
void Print(RValue* value) {
    char* start = nullptr;
    char* cursor = nullptr;
    int32_t capacity = 0;
    RValue_AppendText(&cursor, &start, &capacity, value);
    if (start != nullptr) g_sink = g_sink + static_cast<uint32_t>(std::strlen(start));
    MemoryManager_Free(start);
}

// The builtins the seeds call: each reads its arguments and keeps nothing.
void Sink(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    for (int i = 0; i < argc && args != nullptr; ++i)
        Print(&args[i]);
}

void First(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc > 0 && args != nullptr) RValue_Assign(&result, &args[0]);
}

void NullValue(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_Release(&result);
    result.v64 = 0;
    result.flags = 0;
    result.kind = VALUE_NULL;
}

bool Argument(int n, RValue* out) {
    if (n < 0 || n >= VM_ArgCount || VM_Args == nullptr) {
        RValue_InitUndefined(out);
    } else {
        RValue_Assign(out, &VM_Args[n]);
    }
    return true;
}

template <int N>
bool GetArgument(CInstance*, int, RValue* out) {
    return Argument(N, out);
}

bool GetArgumentArray(CInstance*, int index, RValue* out) {
    return Argument(index, out);
}

bool GetArgumentCount(CInstance*, int, RValue* out) {
    RValue_InitReal(out, VM_ArgCount);
    return true;
}

bool GetOne(CInstance*, int, RValue* out) {
    RValue_InitReal(out, 1.0);
    return true;
}

bool SetNothing(CInstance*, int, RValue*) {
    return true;
}

void RegisterBuiltins() {
    for (const char* name : {"record", "show_debug_message", "show_message", "sum", "join", "alignment",
                             "argument_count_of", "run_code", "game_end"})
        Builtin_Register(name, Sink, -1);
    Builtin_Register("first", First, -1);
    Builtin_Register("null_value", NullValue, 0);
    JS_RegisterSupportFunctions();
    BuiltinVariable_Register("argument", GetArgumentArray, nullptr);
    BuiltinVariable_Register("argument0", GetArgument<0>, nullptr);
    BuiltinVariable_Register("argument1", GetArgument<1>, nullptr);
    BuiltinVariable_Register("argument2", GetArgument<2>, nullptr);
    BuiltinVariable_Register("argument_count", GetArgumentCount, nullptr);
    for (const char* name : {"x", "y", "room_speed", "score", "lives", "health"})
        BuiltinVariable_Register(name, GetOne, SetNothing);
}

void StartObjectRuntime() {
    VM_SetObjectRuntime(true);
    JS_StartObjectRuntime();
    JS_InitBuiltins();
}

int NoTexture(const uint8_t*, size_t, bool) {
    return -1;
}

void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    Console_Options().headless = true;
    GameDataHooks hooks;
    hooks.initTSLFunctions = RegisterBuiltins;
    hooks.startObjectRuntime = StartObjectRuntime;
    hooks.loadTexture = NoTexture;
    GameData_SetHooks(hooks);
    GC_SetRuntimeQuery(Variable_ObjectRuntime);
    VMErrorHooks errors = VM_GetErrorHooks();
    errors.reportError = [](const char*, bool) { return 0; };
    errors.exitProcess = [](int) {};
    VM_SetErrorHooks(errors);
}

void EndEveryFrame() {
    for (VMCallFrame* frame = g_VMState.currentFrame; frame != nullptr; frame = frame->outer)
        VM_EndFrame(frame);
}

void InstallHooks(bool budgeted) {
    VMHooks hooks = VM_GetHooks();
    // A loop ends after 32 times 4096 branches, every frame that still runs.
    hooks.pumpMessages = [] {
        if (++g_pumps >= 32) EndEveryFrame();
    };
    hooks.instanceId = [](CInstance* instance) { return instance != nullptr ? instance->m_id : -4; };
    hooks.debuggerAttached = budgeted ? [] { return true; } : static_cast<bool (*)()>(nullptr);
    hooks.stepTest = [](VMCallFrame*) {
        if (++g_steps > kInstructionBudget) {
            g_overBudget = true;
            EndEveryFrame();
        }
        return false;
    };
    VM_SetHooks(hooks);
}

void RunCode(const VMDispatch* dispatch) {
    g_strings.clear();
    for (uint32_t i = 0; i < GameData_StringCount(); ++i)
        g_strings.push_back(GameData_String(i));
    VM_SetStringTable(g_strings.data(), static_cast<int>(g_strings.size()));
    VM_SetGameLocalCount(GameData_LocalVariableCount());
    {
        CInstance self(0.0f, 0.0f, 100001, 0, false);
        CInstance other(0.0f, 0.0f, 100002, 0, false);
        uint32_t count = Code_EntryCount() < 32 ? Code_EntryCount() : 32;
        for (uint32_t i = 0; i < count; ++i) {
            if (dispatch != nullptr) VM_SetDispatch(*dispatch);
            g_pumps = 0;
            g_steps = 0;
            CCode code(static_cast<int>(i), false);
            RValue result;
            RValue_InitUndefined(&result);
            VM_Execute(&code, &self, &other, &result, nullptr, 0, nullptr, 0, nullptr);
            Print(&result);
            RValue_Release(&result);
        }
        GC_Collect();
    }
    VM_SetStringTable(nullptr, 0);
}

// What a run of the runner frees at its end, as far as loading and running
// code made it.
void FreeAll() {
    JS_ResetExceptionState();
    JS_StopObjectRuntime();
    VM_SetObjectRuntime(false);
    Builtin_FreeAll();
    // An image without an EXTN chunk would keep the last one's packages.
    Extension_Free();
    Object_FreeAll();
    Script_Free();
    Variable_FreeBuiltins();
    TimeLine_FreeAll();
    Path_DeleteAll();
    Code_FreeTable();
    Options_Free();
    GameData_Free();
    Variable_FreeNames();
    for (int i = 0; i < GCTable_Capacity(); ++i)
        QVObjectBase_Free(GCTable_Get(i));
    QVObjectBase_FreePool();
    VM_Shutdown();
}

// Loads the image and runs its code: in the debugging loop with the budget
// when dispatch is null. False when the budget ended a code entry.
bool RunImage(const uint8_t* data, size_t size, const VMDispatch* dispatch) {
    VM_Init();
    g_VMQuietErrors = 1;
    g_overBudget = false;
    InstallHooks(dispatch == nullptr);
    if (GameData_LoadImage(data, size) &&
        GameData_GetHeaderInformation(GameData_Image(), GameData_ImageSize()) == GameDataStatus::Ok &&
        GameData_ProcessChunks(GameData_Image(), GameData_ImageSize()) == GameDataStatus::Ok)
        RunCode(dispatch);
    FreeAll();
    g_VMQuietErrors = 0;
    g_VMErrorOccurred = 0;
    return !g_overBudget;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    Setup();
    if (!RunImage(data, size, nullptr)) return 0;
    for (VMDispatch dispatch : {VM_DISPATCH_GOTO, VM_DISPATCH_SWITCH})
        RunImage(data, size, &dispatch);
    return 0;
}
