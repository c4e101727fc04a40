/*
 * Connects the runner's modules, brings a game from its image to the running state and takes
 * everything down again. Optional parts are reached through g_hooks, where a null entry means that
 * the step is skipped or a default is used. Runner_StartUp loads the image, opens window and
 * device, starts the interpreter and enters Runner_DoTheWork, which loads the chunks, prepares the
 * resources and runs the game. Runner_Shutdown and Runner_FreeAll undo this, and
 * Runner_PrepareRestart sets up the command line of a game that follows. The startup hooks must be
 * set before Runner_InstallServices, which reads some of them and fills one in.
 */
#include "runner/startup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "builtins/extension.h"
#include "builtins/external.h"
#include "builtins/function_ds.h"
#include "builtins/function_file.h"
#include "builtins/function_math.h"
#include "builtins/function_misc.h"
#include "builtins/json.h"
#include "core/c_rand.h"
#include "core/console.h"
#include "core/crc32.h"
#include "core/load_save.h"
#include "core/memory_manager.h"
#include "core/profiler.h"
#include "core/timing.h"
#include "data/buffer/buffer_builtins.h"
#include "data/ds/ds_collector_roots.h"
#include "platform/dialog/dialog_backend.h"
#include "runner/async_request.h"
#include "runner/builtin_variables.h"
#include "runner/commands.h"
#include "runner/entry.h"
#include "runner/error_dialog.h"
#include "runner/error_report.h"
#include "runner/event.h"
#include "runner/frame.h"
#include "runner/frame_hooks.h"
#include "runner/function_game.h"
#include "runner/function_input.h"
#include "runner/function_variable.h"
#include "runner/game_data.h"
#include "runner/game_options.h"
#include "runner/gamepad.h"
#include "runner/input.h"
#include "runner/input_services.h"
#include "runner/instance.h"
#include "runner/layer.h"
#include "runner/motion_planning.h"
#include "runner/object.h"
#include "runner/object_table.h"
#include "runner/options.h"
#include "runner/path.h"
#include "runner/room.h"
#include "runner/step.h"
#include "runner/tile.h"
#include "runner/timeline.h"
#include "runner/virtual_buttons.h"
#include "script/builtin_registry.h"
#include "script/code.h"
#include "script/constants.h"
#include "script/gc.h"
#include "script/interpreter.h"
#include "script/object/js_json.h"
#include "script/object/js_object.h"
#include "script/object_base.h"
#include "script/script.h"
#include "script/variable.h"
#include "script/vm_error.h"
#include "script/vm_support.h"

namespace {

constexpr int kSplashFrames = 5;
constexpr uint32_t kSplashClearColour = 0xff000000u;
constexpr unsigned kRandomSeed = 2101988;
constexpr char kSplashFile[] = "splash.png";

// Replaced as a whole by Runner_SetStartupHooks. Entries may be null, so they are tested first or
// run through Call.
RunnerStartupHooks g_hooks;

// The splash's file bytes and texture, from first use to frame -1.
struct SplashPicture {
    // Set before the first attempt, so a picture that is absent or cannot be decoded is not read
    // again on each frame.
    bool tried = false;
    bool loaded = false;
    // Owned here and released with MemoryManager_Free when the splash is dropped.
    uint8_t* bytes = nullptr;
    size_t size = 0;
    int width = 0;
    int height = 0;
};
SplashPicture g_splash;
bool g_errorChecking = true;
// The interpreter's view of the image's string table, for the run.
std::vector<const char*>* g_strings = new std::vector<const char*>();

// ---- The runner's script host ----

// The instance's object is the object or one of its descendants.
bool OfObject(CInstance* instance, int32_t objectIndex) {
    // The direct match comes first and needs no table lookup, so it holds even when the object
    // itself is gone.
    if (instance->m_objectIndex == objectIndex) return true;
    CGameObject* object = Object_Lookup(instance->m_objectIndex);
    return object != nullptr && object->IsDescendantOf(objectIndex);
}

// Answers the script side's questions about instances, objects, assets and dialogs from the
// runner's own tables. Null instances get a plain answer instead of being followed, so callers may
// pass on the result of a failed lookup.
class RunnerScriptHost : public RunnerErrorHost {
public:
    // Together with Room_NextInstance this walks the current room's active list; deactivated
    // instances are in a separate list and do not turn up. Without a room the walk is empty.
    CInstance* Room_FirstInstance() override {
        CRoom* room = Run_CurrentRoom();
        return room != nullptr ? room->m_active.m_pFirst : nullptr;
    }
    CInstance* Room_NextInstance(CInstance* instance) override {
        return instance != nullptr ? instance->m_pNext : nullptr;
    }
    // Not the opposite of Instance_IsMarked: a deactivated instance that is not marked is neither
    // live nor marked. Null counts as marked, hence not live.
    bool Instance_IsLive(CInstance* instance) override {
        return instance != nullptr && !instance->m_marked && !instance->m_deactivated;
    }
    bool Instance_IsMarked(CInstance* instance) override { return instance == nullptr || instance->m_marked; }
    CInstance* Instance_Find(int32_t id) override { return InstanceHash_Find(id); }
    int32_t Instance_ObjectIndex(CInstance* instance) override {
        return instance != nullptr ? instance->m_objectIndex : -1;
    }
    // Calls the visitor for the matching instances of one list, until it returns false. Pending
    // lists hold instances of all objects and are filtered here, while the object's own list is
    // taken as it stands.
    void Object_VisitInstances(int32_t objectIndex, InstanceListKind list, InstanceVisitor visit,
                               void* context) override {
        if (visit == nullptr) return;
        if (list == InstanceListKind::Object) {
            CGameObject* object = Object_Lookup(objectIndex);
            if (object == nullptr) return;
            for (ObjectInstanceNode* node = object->m_instances.head; node != nullptr;) {
                // The visitor may change the list; the next node is taken first.
                ObjectInstanceNode* next = node->next;
                if (!visit(node->instance, context)) return;
                node = next;
            }
        } else if (list == InstanceListKind::PendingObjectChange) {
            // The count is asked for again on each round, so entries that the visitor adds at the
            // end are reached as well.
            for (int32_t i = 0; i < Run_ObjectChangeCount(); ++i) {
                CInstance* instance = Run_ObjectChange(i);
                if (instance != nullptr && instance->m_objectIndex == objectIndex && !visit(instance, context)) return;
            }
        } else if (list == InstanceListKind::PendingActivation || list == InstanceListKind::PendingActivationFamily) {
            // The family form also takes instances of descendants. With a parent 3 and a child 5,
            // asking for 3 yields instances of both, while the plain form yields those of 3 alone.
            const bool family = list == InstanceListKind::PendingActivationFamily;
            for (int32_t i = 0; i < Run_ActivationChangeCount(); ++i) {
                CInstance* instance = Run_ActivationChange(i);
                if (instance == nullptr) continue;
                bool wanted = family ? OfObject(instance, objectIndex) : instance->m_objectIndex == objectIndex;
                if (wanted && !visit(instance, context)) return;
            }
        }
    }
    const char* Object_GetName(int32_t objectIndex) override { return ::Object_GetName(objectIndex); }
    int32_t Extension_FindFunction(const char* name) override { return ::Extension_FindFunction(name); }
    // Objects, paths, timelines and rooms are looked up in the runner's tables; the other kinds go
    // to hooks. A null name, or a hook that is not set, gives -1.
    int32_t Asset_Find(AssetKind kind, const char* name) override {
        if (name == nullptr) return -1;
        switch (kind) {
            case AssetKind::Object:
                return Object_Find(name);
            case AssetKind::Path:
                return Path_Find(name);
            case AssetKind::TimeLine:
                return TimeLine_Find(name);
            case AssetKind::Room:
                return Room_Find(name);
            case AssetKind::Audio:
                return g_hooks.findAudio != nullptr ? g_hooks.findAudio(name) : -1;
            default:
                return g_hooks.findAsset != nullptr ? g_hooks.findAsset(kind, name) : -1;
        }
    }
    void Dialog_ShowMessage(const char* text) override {
        if (text == nullptr) text = "";
        // The console gets the text first, so it is logged whether a hook or the message box shows
        // it.
        DebugConsole->Output("%s\n", text);
        if (g_hooks.showMessage != nullptr) {
            g_hooks.showMessage(text);
            return;
        }
        ShowBox(text, GameData_DisplayName());
    }
    // The showMessage hook takes no caption, so this form goes to the box directly.
    void Dialog_ShowCaptionedMessage(const char* text, const char* caption) override {
        if (text == nullptr) text = "";
        if (caption == nullptr) caption = "";
        DebugConsole->Output("%s\n%s\n", caption, text);
        ShowBox(text, caption);
    }

private:
    static void ShowBox(const char* text, const char* caption) {
        // Static because the request holds just a pointer to the button array.
        static const DialogButton kOk[] = {{1, "OK", true, true}};
        MessageBoxRequest request;
        request.title = caption;
        request.message = text;
        request.buttons = kOk;
        request.buttonCount = 1;
        Dialog_GetBackend()->ShowMessageBox(request);
    }
};

// Made with new and held by a plain pointer, so no static destructor runs for it at process exit
// and late callers still find it.
RunnerScriptHost* g_scriptHost = new RunnerScriptHost();

// The names the profile dump labels its markers with.
class RunnerProfilerNames : public IProfilerNames {
public:
    const char* GameFile() override {
        const char* file = GameData_GameFile();
        return file != nullptr ? file : "";
    }
    const char* BuiltinName(int index) override {
        BuiltinFunction* entry = Builtin_Entry(index);
        return entry != nullptr ? entry->name : nullptr;
    }
    // Gives the highest index plus one, not the number of records: indices 0, 2 and 7 give 8. A
    // loop below this count therefore reaches every record, and CodeName answers null for the
    // gaps.
    int CodeCount() override {
        int count = 0;
        for (CCode* code = Code_ListHead(); code != nullptr; code = code->m_pNext)
            count = std::max(count, code->m_index + 1);
        return count;
    }
    const char* CodeName(int index) override {
        for (CCode* code = Code_ListHead(); code != nullptr; code = code->m_pNext) {
            if (code->m_index == index) return code->m_pName;
        }
        return nullptr;
    }
};

RunnerProfilerNames g_profilerNames;

// The misc family's view of events, objects and alarms; the window's title
// and the clipboard stay with the host that was there before.
class RunnerMiscHost : public IMiscHost {
public:
    // The wrapped host is borrowed: deleting this wrapper leaves it alone. It must outlive the
    // wrapper, since the window and clipboard calls go straight through to it.
    explicit RunnerMiscHost(IMiscHost* window) : m_window(window) {}

    bool Event_Current(int32_t* objectIndex, int32_t* type, int32_t* number) override {
        // Outside any event there is nothing to report, and the three outputs stay untouched.
        if (Event_NestingDepth() <= 0) return false;
        *objectIndex = Event_CurrentObject();
        *type = Event_CurrentType();
        *number = Event_CurrentNumber();
        return true;
    }
    int32_t Object_GetParent(int32_t objectIndex) override {
        CGameObject* object = Object_Lookup(objectIndex);
        // A parent index that names no existing object is reported as -1, like having no parent,
        // so callers can climb the chain without testing each step.
        if (object == nullptr || !Object_Exists(object->m_parentIndex)) return -1;
        return object->m_parentIndex;
    }
    void Event_PerformAsObject(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type,
                               int32_t number) override {
        // The object index is passed on separately from self, so the event can be run as an object
        // other than the instance's own.
        PerformEvent(self, other, objectIndex, type, number);
    }
    int32_t Instance_GetAlarm(CInstance* instance, int32_t alarm) override {
        return instance != nullptr ? instance->GetAlarm(alarm) : -1;
    }
    void Instance_SetAlarm(CInstance* instance, int32_t alarm, int32_t steps) override {
        if (instance != nullptr) instance->SetAlarm(alarm, steps);
    }

    void* Window_Handle() override { return m_window->Window_Handle(); }
    void* Window_Device() override { return m_window->Window_Device(); }
    bool Window_HasFocus() override { return m_window->Window_HasFocus(); }
    void Window_SetTitle(const char* bytes) override { m_window->Window_SetTitle(bytes); }
    bool Clipboard_HasText() override { return m_window->Clipboard_HasText(); }
    char* Clipboard_GetText() override { return m_window->Clipboard_GetText(); }
    void Clipboard_SetText(const char* text) override { m_window->Clipboard_SetText(text); }
    void Process_SetPriority(ProgramPriority priority) override { m_window->Process_SetPriority(priority); }

private:
    IMiscHost* m_window;
};

// The builtin variables' view of the entry's folders and paths.
class RunnerVariableHost : public IBuiltinVariableHost {
public:
    const char* Runner_GetSavePrefix() override { return ::Runner_GetSavePrefix(); }
    const char* Runner_GetExePath() override { return ::Runner_GetExePath(); }
    const char* Runner_GetWorkingDirectory() override { return ::Runner_GetWorkingDirectory(); }
    double Window_MouseX() override {
        // The hook is looked up at each call, so one that is installed later takes effect. Without
        // it the base class answers.
        return Run_Hooks().mouseRoomX != nullptr ? Run_Hooks().mouseRoomX(0) : IBuiltinVariableHost::Window_MouseX();
    }
    double Window_MouseY() override {
        return Run_Hooks().mouseRoomY != nullptr ? Run_Hooks().mouseRoomY(0) : IBuiltinVariableHost::Window_MouseY();
    }
    int32_t Iap_DataMap() override { return g_hooks.iapDataMap != nullptr ? g_hooks.iapDataMap() : -1; }
};

RunnerVariableHost* g_variableHost = new RunnerVariableHost();

// ---- Connections ----

bool Chained() {
    return Runner_Process().chained;
}

bool SteamOption() {
    return Runner_Options().sandbox;
}

// Leaves a room change request and returns; nothing is torn down at this point.
void RequestAbort() {
    Run_SetRoomChangeRequest(ROOM_CHANGE_ABORT);
}

void RequestGameEnd() {
    Run_SetRoomChangeRequest(ROOM_CHANGE_END_GAME);
}

// The process ends once the pass has shut down: the game stops where it is
// and leaves through StopGame and the freeing of everything. The process
// would have ended here, so no game code runs on the way out.
void ExitThroughShutdown(int code) {
    Runner_RequestExit(code);
    // Code execution is switched off before the end is requested, so no script can run between
    // here and the shutdown.
    Code_SetExecutionEnabled(false);
    RequestGameEnd();
}

// A fatal error ends the process: no more game code runs, but the pass
// still shuts down and frees what it holds.
void ExitAfterFatalError(int code) {
    Runner_RequestExit(code);
    Code_SetExecutionEnabled(false);
    RequestAbort();
}

void ProfilerBegin(int category, int id) {
    g_Profiler.Begin(category, id);
}

void ProfilerEnd() {
    g_Profiler.End();
}

void ProfilerSuspend() {
    g_Profiler.SetSuspended(true);
}

// Profiler markers need a number even when no instance is involved; 0 stands for none.
int32_t InstanceIdOf(CInstance* instance) {
    return instance != nullptr ? instance->m_id : 0;
}

// The file name points into the option state's own string, so it is good until that option
// changes. When dumping is off both outputs are left alone.
bool ProfileDump(const char** file, int* interval) {
    const RunnerOptionState& o = Runner_Options();
    if (!o.profileDump) return false;
    *file = o.profileDumpFile.c_str();
    *interval = o.profileDumpInterval;
    return true;
}

// The hook replaces the default reader rather than adding to it.
void ReadVirtualButtons(IniFile* ini) {
    if (g_hooks.readVirtualButtons != nullptr) {
        g_hooks.readVirtualButtons(ini);
    } else {
        IO_ReadVirtualButtonOptions(ini);
    }
}

void FillDescriptor(GameCodeDescriptor* descriptor) {
    if (g_hooks.fillDescriptor != nullptr) g_hooks.fillDescriptor(descriptor);
}

// A load failure ends the process with its code, or only this game when it
// runs chained (the restart then goes back to the game that waits).
void EndAfterLoadFailure(GameDataStatus status) {
    // The unknown-chunk text gets a lead-in; the other failure texts are passed on as they are.
    // The joined string is a temporary that lives until this call returns.
    Runner_NoteFailure(status == GameDataStatus::UnknownChunk
                           ? (std::string("Failed to load the game: ") + GameData_FailureText()).c_str()
                           : GameData_FailureText());
    int code = GameData_ExitCode(status);
    // The failure is noted in every case, but a code of 0 or a chained game leaves the process
    // running.
    if (code != 0 && !Runner_Process().chained) Runner_RequestExit(code);
}

bool Stopped() {
    return Runner_Process().exitRequested;
}

// Extension packages are finalised when their game ends, not when the process
// is ending where it stands.
bool FinaliseExtensions() {
    // When an exit is already requested the test stops at the first operand: the final functions
    // are skipped and success is reported.
    return Stopped() || Extension_RunFinalFunctions();
}

// The pass is the process's last: no game follows it (Runner_PrepareRestart
// starts one only for a chosen next game or an exit game).
bool LastPass() {
    const RunnerProcessState& p = Runner_Process();
    // An exit request settles it at once. Otherwise either a chosen next game or an exit game
    // makes another pass follow, so both must be absent.
    return p.exitRequested || (!p.hasNextGame && !Runner_Options().hasExitGame);
}

// The process ends as soon as this pass has shut down.
bool ProcessEndsWithPass() {
    return Runner_Process().processEndsAfterMain && LastPass();
}

// Taking down the driver's context and its threads is the slowest part of
// the way out, and at the process's end it only returns memory.
bool LeaveDeviceToProcessEnd() {
    // The hook is asked last, after it is known that the process ends with this pass.
    return ProcessEndsWithPass() && g_hooks.deviceUnseen != nullptr && g_hooks.deviceUnseen();
}

// Closing the sound device waits for its threads to stop; the voices stop
// at once either way, and at the process's end the rest goes with it.
void LeaveAudioDeviceToProcessEnd() {
    if (!ProcessEndsWithPass() || g_hooks.leaveAudioDevice == nullptr) return;
    g_hooks.leaveAudioDevice();
    // Recorded only when the hook really ran, so that the flag matches the state of the device.
    Runner_Process().audioLeft = true;
}

void Label(const char* text) {
    // Written without a newline, so the labels of InitTSLFunctions run together on one console
    // line.
    DebugConsole->Output("%s", text);
}

// Lets optional hooks be run in a plain list of steps: null does nothing.
void Call(void (*routine)()) {
    if (routine != nullptr) routine();
}

// ---- Extensions ----

// The external_* names are left out while the game may not call into libraries.
void RegisterExternals() {
    if (!GameData_Sandbox()) External_RegisterFunctions();
}

void CallExtension(int id, int argc, RValue* args, RValue* result) {
    Extension_Call(id, argc, args, result);
}

// The embedded game has no image file: its folder is the program's.
const char* ExtensionGameFolder() {
    const char* folder = Runner_GetGameDirectory();
    if (folder != nullptr && folder[0] != '\0') return folder;
    // Kept between calls because the caller receives a bare pointer. The text is assigned anew
    // each time, so an earlier result should not be held on to.
    static std::string* exeFolder = new std::string();
    *exeFolder = Runner_GetExeFolder();
    return exeFolder->c_str();
}

CInstance* CreateExtensionInstance() {
    return new CInstance(0.0f, 0.0f, 0, 0, false);
}

void DestroyExtensionInstance(CInstance* instance) {
    delete instance;
}

// Connects the external library calls and the extension packages to the runner. It must run after
// the startup hooks are set, as replacing them later would drop the default put in at the end.
void InstallExtensions() {
    Misc_SetExternalRegistration(RegisterExternals);
    ExternalHooks external;
    external.gameDirectory = ExtensionGameFolder;
    external.savePrefix = Runner_GetSavePrefix;
    external.tempFolder = TempFolder_Get;
    external.postEvent = Async_PostEvent;
    // Reads the option at each call instead of copying it now, so a later change is seen.
    external.callsOff = [] { return Runner_Options().extensionCallsOff; };
    External_SetHooks(external);
    ExtensionHooks extension;
    extension.createTempInstance = CreateExtensionInstance;
    extension.destroyTempInstance = DestroyExtensionInstance;
    Extension_SetHooks(extension);
    // Fills the slot only when it is empty, so a routine chosen through the startup hooks stays in
    // force.
    if (g_hooks.extensionPrepare == nullptr) g_hooks.extensionPrepare = Extension_Prepare;
}

// The runner's own resource tables, when no resource family installs itself.
void RegisterRunnerResources() {
    Path_RegisterFunctions();
    TimeLine_RegisterFunctions();
    Resource_RegisterScriptFunctions();
    Object_RegisterFunctions();
    Room_RegisterFunctions();
    Tile_RegisterFunctions();
}

// The miscellaneous family leaves the event builtins to the runner.
void BindEventBuiltins() {
    // Attaches routines by name to entries that the miscellaneous family has registered, so it has
    // to follow Misc_RegisterFunctions.
    for (int i = 0; i < Event_BuiltinCount; ++i)
        Builtin_SetRoutine(Event_Builtins[i].name, Event_Builtins[i].routine);
}

// Collects all pointers before handing the array over, because push_back may move the storage and
// leave the interpreter with a stale address.
void SetStringTable() {
    g_strings->clear();
    for (uint32_t i = 0; i < GameData_StringCount(); ++i)
        g_strings->push_back(GameData_String(i));
    VM_SetStringTable(g_strings->data(), static_cast<int>(g_strings->size()));
}

void FreeStringTable() {
    // The interpreter lets go of the table before the storage behind it is emptied and released.
    VM_SetStringTable(nullptr, 0);
    g_strings->clear();
    g_strings->shrink_to_fit();
}

// Draws the picture for kSplashFrames frames, numbered 0 to 4, and then releases it with frame -1.
// It does nothing when headless, without a splash file, or when one of the four drawing hooks is
// not set.
void ShowSplash() {
    if (Console_Options().headless || !Runner_SplashAvailable()) return;
    if (g_hooks.startFrame == nullptr || g_hooks.endFrame == nullptr || g_hooks.splashLoad == nullptr ||
        g_hooks.splashDraw == nullptr)
        return;
    // The picture is drawn with interpolation on. The hook's answer is kept as the earlier setting
    // and put back after the last frame.
    bool previous = g_hooks.setTextureInterpolation != nullptr && g_hooks.setTextureInterpolation(true);
    for (int i = 0; i < kSplashFrames; ++i) {
        g_hooks.startFrame();
        if (g_hooks.clear != nullptr) g_hooks.clear(kSplashClearColour);
        Runner_DrawSplash(i);
        g_hooks.endFrame(true);
        // Window messages are handled between frames, so the window keeps responding while the
        // splash stands.
        Runner_PumpMessages();
    }
    if (g_hooks.setTextureInterpolation != nullptr) g_hooks.setTextureInterpolation(previous);
    Runner_DrawSplash(-1);
}

}  // namespace

// Swaps the whole table and returns the old one, so a caller can restore it. Entries not set in
// the new table are lost, including the extension routine that InstallExtensions may have filled
// in.
RunnerStartupHooks Runner_SetStartupHooks(const RunnerStartupHooks& hooks) {
    RunnerStartupHooks previous = g_hooks;
    g_hooks = hooks;
    return previous;
}

const RunnerStartupHooks& Runner_StartupHooks() {
    return g_hooks;
}

namespace {

// The "resource" object of a game with the object runtime on: every
// resource name with its index, table by table.
template <AssetKind kind>
int32_t UpperAssetCount() {
    // The resource kind is a template argument because the table below holds plain function
    // pointers, which cannot carry it as data.
    return g_hooks.assetCount != nullptr ? g_hooks.assetCount(kind) : 0;
}
template <AssetKind kind>
const char* UpperAssetName(int32_t index) {
    return g_hooks.assetName != nullptr ? g_hooks.assetName(kind, index) : nullptr;
}

void CreateResourceObject() {
    // Each entry pairs a count with a name lookup. The Exists tests turn unused indices below the
    // count into null names, so gaps are not asked for a name. The array is static, so its address
    // stays good after the call.
    static const JSResourceTable kTables[] = {
        {[] { return static_cast<int32_t>(Object_Count()); },
         [](int32_t i) -> const char* { return Object_Exists(i) ? Object_GetName(i) : nullptr; }},
        {UpperAssetCount<AssetKind::Sprite>, UpperAssetName<AssetKind::Sprite>},
        {UpperAssetCount<AssetKind::Sound>, UpperAssetName<AssetKind::Sound>},
        {UpperAssetCount<AssetKind::Audio>, UpperAssetName<AssetKind::Audio>},
        {UpperAssetCount<AssetKind::Background>, UpperAssetName<AssetKind::Background>},
        {[] { return static_cast<int32_t>(Path_GetCount()); },
         [](int32_t i) -> const char* { return Path_Exists(i) ? Path_GetName(i) : nullptr; }},
        {UpperAssetCount<AssetKind::Font>, UpperAssetName<AssetKind::Font>},
        {[] { return static_cast<int32_t>(TimeLine_Count()); },
         [](int32_t i) -> const char* { return TimeLine_Exists(i) ? TimeLine_GetName(i) : nullptr; }},
        {[] { return static_cast<int32_t>(Script_Count()); },
         [](int32_t i) -> const char* { return Script_Exists(i) ? Script_GetName(i) : nullptr; }},
        {[] { return static_cast<int32_t>(Room_Count()); },
         [](int32_t i) -> const char* { return Room_Exists(i) ? Room_GetName(i) : nullptr; }},
        {UpperAssetCount<AssetKind::Shader>, UpperAssetName<AssetKind::Shader>},
    };
    JS_CreateResourceObject(kTables, static_cast<int>(std::size(kTables)));
}

// A game whose header switches the object runtime on gets it started and its
// standard objects built onto the global object the image made.
// The header is read again in the second pass, after the interpreter took
// its flag from the first: the flag follows here, so that the collector and
// the interpreter's object-runtime behaviours are on for the whole run.
void StartObjectRuntime() {
    // The flag is set before the runtime starts, and the runtime starts before the standard
    // objects are built on it.
    VM_SetObjectRuntime(true);
    JS_StartObjectRuntime();
    JS_InitBuiltins();
}

}  // namespace

// Ties the modules together by handing each one the functions it needs from the others. Most of
// these are stored as pointers and called later, so they see the state of that moment and not of
// this one.
void Runner_InstallServices() {
    ErrorReport_Install();
    ScriptHost_Install(g_scriptHost);
    Variable_InstallServices(Options_MissingVariablesAreErrors);
    DS_RegisterCollectorRoots();
    // JSON.stringify writes values as json_encode does.
    JSJsonHooks json;
    json.fromValue = Json_FromValue;
    json.writeText = Json_WriteText;
    JS_SetJsonHooks(json);
    // The collector runs only while the game's header switches the object runtime on.
    GC_SetRuntimeQuery(Variable_ObjectRuntime);
    Async_InstallBufferPoster();

    // SetHooks returns the table it replaces. Installing an empty one fetches the current hooks,
    // the named fields are changed, and the second call puts the table back with its other fields
    // intact. The dialog and variable hooks below use the same exchange.
    ErrorReportHooks errors = ErrorReport_SetHooks(ErrorReportHooks());
    errors.clearInput = IO_Clear;
    errors.requestAbort = RequestAbort;
    errors.gameFailed = Runner_NoteFailure;
    errors.postQuit = Runner_PostQuit;
    errors.timelineName = TimeLine_GetName;
    ErrorReport_SetHooks(errors);

    ErrorDialogHooks dialog = ErrorDialog_SetHooks(ErrorDialogHooks());
    dialog.pumpMessages = Runner_PumpMessages;
    ErrorDialog_SetHooks(dialog);

    VMErrorHooks vmErrors = VM_GetErrorHooks();
    vmErrors.endGame = Runner_EndGame;
    vmErrors.isChained = Chained;
    // A fatal script error does not leave the process on the spot: it stops code execution and
    // asks for an abort, so the normal teardown still runs.
    vmErrors.exitProcess = ExitAfterFatalError;
    VM_SetErrorHooks(vmErrors);

    VMHooks vm = VM_GetHooks();
    vm.pumpMessages = Runner_PumpMessages;
    vm.timeMicros = Timing_GetTime;
    vm.instanceId = InstanceIdOf;
    vm.profilerOn = Profiler_IsActive;
    // The flag's address is given beside the function, so the interpreter can test it without a
    // call.
    vm.profilerOnAt = &g_ProfilerActive;
    vm.profilerBegin = ProfilerBegin;
    vm.profilerEnd = ProfilerEnd;
    vm.profilerSuspend = ProfilerSuspend;
    vm.extensionCall = CallExtension;
    VM_SetHooks(vm);
    CodeProfilerHooks codeProfiler;
    codeProfiler.enabled = Profiler_IsActive;
    codeProfiler.enabledAt = &g_ProfilerActive;
    codeProfiler.begin = ProfilerBegin;
    codeProfiler.end = ProfilerEnd;
    Code_SetProfilerHooks(codeProfiler);
    g_Profiler.SetNames(&g_profilerNames);
    Timing_SetMessagePumpHook(Runner_PumpMessages);
    Timing_SetMessageWaitHook(Runner_WaitMessages);

    LoadSaveFolders folders;
    folders.gameDirectory = Runner_GetGameDirectory;
    folders.workingDirectory = Runner_GetWorkingDirectory;
    folders.savePrefix = Runner_GetSavePrefix;
    LoadSave_SetFolders(folders);

    FileFamilyHooks files;
    files.unzip = Command_Unzip;
    // Hands out the live command line, so a restart that rewrites it is visible. The cast makes
    // the lambda's return type a pointer to const.
    files.commandWords = [] { return static_cast<const std::vector<std::string>*>(&Runner_Process().commandLine); };
    File_SetHooks(files);

    // The host it wraps is the one installed before it.
    static RunnerMiscHost* misc = nullptr;
    // When the installed host is already this wrapper, wrapping it again would make it forward to
    // itself, so it is left in place. When another host was installed since, the old wrapper is
    // deleted and a new one goes around that host.
    if (MiscHost() != misc) {
        delete misc;
        misc = new RunnerMiscHost(MiscHost());
        MiscHost_Install(misc);
    }
    BuiltinVariableHost_Install(g_variableHost);
    FunctionVariableHooks variables = FunctionVariable_SetHooks(FunctionVariableHooks());
    // Gives out the address of the option, so both sides share one set of flags.
    variables.debugOverlayFlags = [] { return &Runner_Options().debugOverlay; };
    FunctionVariable_SetHooks(variables);

    GameDataHooks data;
    data.initTSLFunctions = InitTSLFunctions;
    data.fillDescriptor = FillDescriptor;
    data.chained = Chained;
    data.steamOption = SteamOption;
    data.exePath = Runner_GetExePath;
    data.setWorkingDirectory = Runner_SetWorkingDirectory;
    data.setCurrentGameFile = Runner_SetCurrentGameFile;
    data.readVirtualButtons = ReadVirtualButtons;
    // The game data module calls these while it reads the image, so they must be in place before
    // Runner_StartUp loads a game.
    data.startObjectRuntime = StartObjectRuntime;
    data.createResourceObject = CreateResourceObject;
    GameData_SetHooks(data);
    RValue_SetInstanceVariableCountSource(GameData_InstanceVariableCount);

    Event_InstallObjectHooks();
    // Takes the instance world from the startup hooks as they are now; a table set later is not
    // looked at for this.
    Run_InstallWorld(g_hooks.instanceWorld);
    Instance_SetActivationChangeHook(Run_AddActivationChange);

    Input_InstallServices();

    // Starts from the hooks already installed and changes just these fields, so entries such as
    // the mouse position stay.
    FrameHooks frame = Run_Hooks();
    frame.nextGameChosen = Runner_NextGameChosen;
    frame.profileDump = ProfileDump;
    frame.exitProcess = ExitThroughShutdown;
    frame.freeEntryGlobals = Runner_FreeEntryGlobals;
    frame.extensionInit = Extension_RunInitFunctions;
    frame.extensionFinal = FinaliseExtensions;
    Run_SetHooks(frame);
    InstallExtensions();
}

// Sets up what does not depend on a game image, before one is loaded. Steps behind null hooks are
// passed over, and the result is true in every case.
bool Runner_Init() {
    Call(g_hooks.setEmbeddedTextures);
    Timing_Init();
    CRC32_Init();
    Runner_InitPlatform();
    // Has its counterpart in Runner_FreeAll, which deletes the folder.
    TempFolder_Create();
    Call(g_hooks.initCirclePrecision);
    Constant_InitBuiltin();
    Call(g_hooks.resetDisplayRegions);
    Call(g_hooks.initParticles);
    Runner_InitGlobals();
    BuiltinVariable_Init();
    Path_ResetTable();
    Call(g_hooks.setHighscoreDefaults);
    Run_ClearPendingLists();
    Runner_PumpMessages();
    return true;
}

// Runs one game from loading to its end. It returns nothing: a failure is noted in the process
// state and the function leaves early, so the teardown that follows has to cope with a start that
// stopped at any of these points.
void Runner_StartUp() {
    DebugConsole->Output(
        "\n***************************************\n*     Ulvo Forge Runner v%d.%d(%d)[r%d]    *\n"
        "***************************************\t \n",
        RUNNER_VERSION_MAJOR, RUNNER_VERSION_MINOR, RUNNER_VERSION_RELEASE, RUNNER_VERSION_BUILD);

    const RunnerOptionState& options = Runner_Options();
    // Null tells the loader that no game file was named on the command line.
    GameDataStatus status = RunnerLoadGame(options.hasGameFile ? options.gameFile.c_str() : nullptr);
    if (status != GameDataStatus::Ok) {
        EndAfterLoadFailure(status);
        return;
    }
    Runner_ReadDefaultKeys(GameData_IniFile());

    DebugConsole->Output("Get Resolution\n");
    // A first pass over the image for its header alone. The window size and the interpreter's
    // settings come from it and are needed before LoadGameData goes through the chunks.
    status = GameData_GetHeaderInformation(GameData_Image(), GameData_ImageSize());
    if (status != GameDataStatus::Ok) {
        EndAfterLoadFailure(status);
        return;
    }
    // An exit can be requested while the image is loaded, and then no window should open.
    if (Stopped()) return;

    Call(g_hooks.startAudioDevice);
    // Without a window hook the game goes on with no window; a hook that fails ends the start.
    if (g_hooks.createWindow != nullptr) {
        DebugConsole->Output("Create Window\n");
        if (!g_hooks.createWindow(GameData_WindowWidth(), GameData_WindowHeight())) {
            Runner_NoteFailure("Failed to create the main window");
            return;
        }
    }
    // The device is set up after the window. Without a device hook the texture steps in
    // Runner_InitGraphics are skipped along with it.
    if (g_hooks.initDevice != nullptr) {
        DebugConsole->Output("Init Graphics\n");
        if (!Runner_InitGraphics()) {
            Runner_NoteFailure("Failed to create the graphics device");
            return;
        }
    }
    DebugConsole->Output("IO Init\n");
    IO_Init();
    DebugConsole->Output("Process Messages\n");
    Runner_PumpMessages();
    DebugConsole->Output("Splash!\n");
    ShowSplash();
    // The splash has ended each of its own frames. The frame begun here is not ended in this
    // function, so it is open while the game is loaded and prepared.
    if (g_hooks.startFrame != nullptr) {
        DebugConsole->Output("Start Frame\n");
        g_hooks.startFrame();
    }
    if (g_hooks.createParticleTextures != nullptr) {
        DebugConsole->Output("Part Create Textures\n");
        g_hooks.createParticleTextures();
    }
    DebugConsole->Output("Debug Init Remote Interface\n");
    Call(g_hooks.debugInitRemote);
    DebugConsole->Output("VM Init\n");
    VM_Init();
    // These settings follow VM_Init and precede the chunk pass, which may make use of the
    // interpreter.
    VM_SetObjectRuntime(GameData_ObjectRuntime());
    VM_SetGameLocalCount(GameData_LocalVariableCount());
    SetStringTable();
    DebugConsole->Output("Create Score Form\n");
    DebugConsole->Output("Create Load Form\n");
    DebugConsole->Output("Create Error Form\n");
    DebugConsole->Output("Do The Work\n");
    // The result is not needed, as each failing step has already noted its reason.
    Runner_DoTheWork();
}

// Registers the builtin functions family by family; the game data module calls it through its
// hook. A label is printed even when the family's hook is null, so the console line looks the same
// either way.
void InitTSLFunctions() {
    Label("HighScore..");
    Call(g_hooks.loadHighscores);
    Label("Game..");
    Game_RegisterFunctions();
    Label("Math..");
    Math_RegisterFunctions();
    Label("Graphic..");
    Call(g_hooks.registerGraphics);
    Label("Action..");
    Call(g_hooks.registerAction);
    Label("File..");
    // File functions come in three parts. Hooks can replace the first and the last, while the JSON
    // functions between them are registered in any case.
    Call(g_hooks.registerFileFirst != nullptr ? g_hooks.registerFileFirst : File_RegisterFunctions);
    File_RegisterJsonFunctions();
    Call(g_hooks.registerFileLast != nullptr ? g_hooks.registerFileLast : File_RegisterZipFunctions);
    Label("Resource..");
    Call(g_hooks.registerSpriteResources);
    // A resource hook replaces all six of the runner's own table registrations, so it has to cover
    // them itself.
    Call(g_hooks.registerResource != nullptr ? g_hooks.registerResource : RegisterRunnerResources);
    Call(g_hooks.registerFonts);
    Call(g_hooks.registerSoundResources);
    Label("Interaction..");
    Call(g_hooks.registerInteraction != nullptr ? g_hooks.registerInteraction : Input_RegisterFunctions);
    Label("3D..");
    Call(g_hooks.registerD3D);
    Label("Particle..");
    Call(g_hooks.registerParticle);
    Label("Misc..");
    Misc_RegisterFunctions();
    // Follows the registration above because it attaches routines to names that must already be
    // there.
    BindEventBuiltins();
    Misc_BindVariableFunctions();
    Label("DS..");
    DS_RegisterFunctions();
    Label("Sound..");
    Call(g_hooks.registerSound);
    Label("Physics..");
    Call(g_hooks.registerPhysics);
    Label("Gamepad..");
    Call(g_hooks.registerGamepad != nullptr ? g_hooks.registerGamepad : Gamepad_RegisterFunctions);
    Label("Buffers..");
    Buffer_RegisterFunctions();
    Call(g_hooks.registerVertexBuffers);
    Label("Networking..");
    Call(g_hooks.registerNetworking);
    Label("Shaders..");
    Call(g_hooks.registerShaders);
    Call(g_hooks.registerVertexFormats);
    Call(g_hooks.registerSteam);
    Call(g_hooks.registerPushNotifications);
    Label("Ulvo..");
    Call(g_hooks.registerService);
    Call(g_hooks.registerWin8);
    Label("Fini\n");
}

// Returns false only when the device cannot be made; the texture steps report nothing.
bool Runner_InitGraphics() {
    // The display mode is changed before the device is created. The four values start at -1, which
    // is what the hook receives for one that Options_DisplayMode leaves unset.
    if (Options.setDisplayMode && g_hooks.setDisplayMode != nullptr) {
        int width = -1, height = -1, frequency = -1, depth = -1;
        Options_DisplayMode(&width, &height, &frequency, &depth);
        g_hooks.setDisplayMode(width, height, frequency, depth);
    }
    if (g_hooks.initDevice != nullptr) {
        DebugConsole->Output("GR_D3D_Init()\n");
        if (!g_hooks.initDevice(GameData_WindowWidth(), GameData_WindowHeight(), GameData_InfoFlags())) return false;
    }
    // Textures belong to the device, so the three texture steps come after it.
    if (g_hooks.initBackgroundTextures != nullptr) {
        DebugConsole->Output("Background_InitTextures()\n");
        g_hooks.initBackgroundTextures();
    }
    if (g_hooks.initSpriteTextures != nullptr) {
        DebugConsole->Output("Sprite_InitTextures()\n");
        g_hooks.initSpriteTextures();
    }
    if (g_hooks.initFontTextures != nullptr) {
        DebugConsole->Output("Font_InitTextures()\n");
        g_hooks.initFontTextures();
    }
    return true;
}

bool Runner_DoTheWork() {
    // A fixed seed gives the C generator the same sequence at the start of each run.
    CRand_Seed(kRandomSeed);
    if (!LoadGameData()) return false;
    // The global flags are reset after the chunks are read and before any code is prepared.
    Variable_ResetGlobalFlags();
    DebugConsole->Output("PrepareGame()\n");
    if (!PrepareGame()) return false;
    DebugConsole->Output("Run_Start\n");
    Run_Start();
    return true;
}

bool LoadGameData() {
    DebugConsole->Output("LoadGameData()\n");
    // The main pass over the image, which fills the resource tables that PrepareGame works on.
    GameDataStatus status = GameData_ProcessChunks(GameData_Image(), GameData_ImageSize());
    if (status == GameDataStatus::Ok) return true;
    EndAfterLoadFailure(status);
    DebugConsole->Output("Failed to load the game\n");
    return false;
}

// Readies the loaded resources for running, one step after another. The first failure shows its
// message, notes it for the process and stops, so later steps can rely on the earlier ones.
bool PrepareGame() {
    struct Step {
        const char* log;
        bool (*run)();
        const char* failure;
    };
    // Extensions go first, ahead of the steps that compile code.
    if (g_hooks.extensionPrepare != nullptr) {
        DebugConsole->Output("Extension_Prepare() \n");
        if (!g_hooks.extensionPrepare()) {
            ScriptHost()->Dialog_ShowMessage("Failed to prepare extension packages.");
            Runner_NoteFailure("Failed to prepare extension packages.");
            return false;
        }
    }
    // Lambdas without captures convert to plain function pointers, which lets steps with arguments
    // or no result share the table. The room step returns true every time, so its null failure
    // text is not used.
    static const Step kSteps[] = {
        {"Code_Constant_Prepare() \n",
         [] { return Code_Constant_Prepare(Options.constantNames, Options.constantCount); },
         "Failed to define the constants."},
        {"Script_Prepare() \n", Script_Prepare, "Failed to compile the scripts."},
        {"TimeLine_Prepare() \n", TimeLine_Prepare, "Failed to compile the actions in the time lines."},
        {"Object_Prepare() \n", Object_Prepare, "Failed to compile the actions in the objects."},
        {"Room_Prepare() \n",
         [] {
             Room_Prepare();
             return true;
         },
         nullptr},
    };
    for (const Step& step : kSteps) {
        DebugConsole->Output("%s", step.log);
        if (!step.run()) {
            ScriptHost()->Dialog_ShowMessage(step.failure);
            Runner_NoteFailure(step.failure);
            return false;
        }
    }
    if (g_hooks.soundPrepare != nullptr) {
        DebugConsole->Output("Sound_Prepare() \n");
        g_hooks.soundPrepare();
    }
    DebugConsole->Output("InitGraphics() \n");
    DebugConsole->Output("Finished PrepareGame() \n");
    return true;
}

// The first stage of the way out, while the game's data still exists; Runner_FreeAll releases that
// data afterwards.
void Runner_Shutdown() {
    IO_Shutdown();
    LeaveAudioDeviceToProcessEnd();
    Call(g_hooks.shutdownOldSound);
    // The profile is written here because its labels come from the code records and builtin
    // entries, which Runner_FreeAll frees. It needs a file name and an interval above 0.
    if (Profiler_IsActive() && g_Profiler.IsDumpMode() && g_Profiler.GetDumpFile()[0] != '\0' &&
        g_Profiler.GetDumpInterval() > 0)
        g_Profiler.DumpToFile();
}

// Releases everything the pass holds, in an order where users go before what they refer to. The
// function must leave the process fit for another game, since a restart runs the start again.
void Runner_FreeAll() {
    Call(g_hooks.writeAchievementCache);
    Call(g_hooks.closeSockets);
    Call(g_hooks.shutdownHttp);
    Call(g_hooks.shutdownSteam);
    Files_CloseAll();
    // Requests still listed belong to a run that is over: a restarted game
    // must not be handed their results.
    Async_FreeAll();
    // Written while the tables are still there.
    Call(g_hooks.writeHighscores);
    Constant_FreeAll();
    Builtin_FreeAll();
    Code_Shutdown();
    Variable_Shutdown();
    Grid_DestroyAll();
    Layer_FreeAll();
    Room_DeleteAll();
    // The rooms are gone, so the current room pointer is cleared before anything later can follow
    // it.
    Run_SetCurrentRoom(nullptr);
    Instance_FreeAll();
    Run_FreeCarriedInstances();
    Call(g_hooks.freeVertexFormatElements);
    // The event lists refer to objects and are dropped before them.
    Object_FreeEventLists();
    Object_FreeAll();
    Call(g_hooks.freeParticles);
    Call(g_hooks.shutdownSprites);
    TempFolder_Delete();
    Call(g_hooks.freeVertexFormats);
    Call(g_hooks.printFrameRateSummary);
    Call(g_hooks.freeBackgroundsAndTextures);
    Script_Free();
    Extension_Free();
    Variable_FreeBuiltins();
    Call(g_hooks.shutdownFonts);
    Call(g_hooks.freeVertexFormatSideTable);
    Call(g_hooks.closeTextFiles != nullptr ? g_hooks.closeTextFiles : File_CloseTextFiles);
    TimeLine_FreeAll();
    // The image's tables go with the image: paths, code records, the game's
    // constants and variable names, the interpreter's strings.
    Path_DeleteAll();
    // The table points at strings inside the image, so the interpreter has to let go of it before
    // GameData_Free.
    FreeStringTable();
    Code_FreeTable();
    Options_Free();
    GameData_Free();
    Variable_FreeNames();
    Call(g_hooks.deleteSounds);
    Call(g_hooks.releaseAudioDevice);
    g_Profiler.Destroy();
    // Either the device and window are left for the process end and the flag says so, or the
    // device is shut down first and then the window it draws to.
    if (LeaveDeviceToProcessEnd()) {
        Runner_Process().deviceLeft = true;
    } else {
        Call(g_hooks.shutdownDevice);
        Call(g_hooks.destroyWindow);
    }
    Runner_ShutdownGdiPlus();
    VM_Shutdown();
    Run_FreePendingLists();
}

// Turns a chosen next game, or else the exit game, into the command line of the next pass. The
// next game wins when both are set. With neither, nothing changes and no restart is asked for.
void Runner_PrepareRestart() {
    RunnerProcessState& p = Runner_Process();
    RunnerOptionState& o = Runner_Options();
    if (p.hasNextGame) {
        if (p.hasReturnGame) {
            // With b.win chosen and a.win to return to, the words become -game b.win -exit a.win,
            // and the new game counts as chained.
            p.commandLine = {"-game", p.nextGame, "-exit", p.returnGame};
            std::printf("-game \"%s\" -exit \"%s\"", p.nextGame.c_str(), p.returnGame.c_str());
            std::fflush(stdout);
            p.chained = true;
        } else {
            p.commandLine = {"-game", p.nextGame};
        }
        // The choice is used up here: its fields are cleared so that the following pass does not
        // start the same game again.
        p.restart = true;
        p.hasNextGame = false;
        p.nextGame.clear();
        p.hasReturnGame = false;
        p.returnGame.clear();
        p.savePrefix = p.nextSavePrefix;
        // A prefix is joined directly to file names, so it gets a closing slash: saves/b becomes
        // saves/b/. An empty one stays empty.
        if (!p.savePrefix.empty() && p.savePrefix.back() != '/') p.savePrefix += '/';
    } else if (o.hasExitGame) {
        // An abort left over from the game that ended would otherwise stop the exit game as well.
        Runner_ClearAbort();
        p.commandLine = {"-game", o.exitGame};
        p.chained = false;
        p.restart = true;
        // Cleared so that the exit game is started once and its own end does not lead back to it.
        o.hasExitGame = false;
        o.exitGame.clear();
        p.savePrefix.clear();
    }
}

void Runner_SetErrorChecking(bool on) {
    // The value is kept here for the getter and passed unchanged to the data structures and, when
    // hooked, the vertex buffers.
    g_errorChecking = on;
    DS_SetReleaseMode(on);
    if (g_hooks.setVertexReleaseMode != nullptr) g_hooks.setVertexReleaseMode(on);
}

bool Runner_GetErrorChecking() {
    return g_errorChecking;
}

bool Runner_SplashAvailable() {
    return LoadSave_BundleFileExists(kSplashFile);
}

// Loads the picture on its first call and draws it; any negative frame releases it. Other frame
// numbers are all treated alike.
void Runner_DrawSplash(int frame) {
    SplashPicture& splash = g_splash;
    if (frame < 0) {
        // The texture is freed only when it was made, but the file bytes are freed either way,
        // since reading can succeed where decoding fails.
        if (splash.loaded && g_hooks.splashFree != nullptr) g_hooks.splashFree();
        MemoryManager_Free(splash.bytes);
        // The reset also clears the tried mark, so a later call reads the file anew.
        splash = SplashPicture();
        return;
    }
    if (!splash.tried) {
        splash.tried = true;
        int64_t size = 0;
        splash.bytes = static_cast<uint8_t*>(LoadSave_ReadBundleFile(kSplashFile, &size));
        splash.size = splash.bytes != nullptr ? static_cast<size_t>(size) : 0;
        splash.loaded = splash.bytes != nullptr && g_hooks.splashLoad != nullptr &&
                        g_hooks.splashLoad(splash.bytes, splash.size, &splash.width, &splash.height);
    }
    if (!splash.loaded || g_hooks.splashDraw == nullptr) return;
    int width = GameData_WindowWidth();
    int height = GameData_WindowHeight();
    // The window may have a different size from the one in the game's header, so the actual client
    // size replaces it when the hook is there.
    if (g_hooks.clientSize != nullptr) g_hooks.clientSize(&width, &height);
    SplashQuad quad = Runner_SplashQuad(width, height, splash.width, splash.height);
    g_hooks.splashDraw(quad.left, quad.top, quad.right, quad.bottom);
}

// Fits the picture into the window at its own aspect ratio, centred, with equal margins on the two
// sides that have room to spare.
SplashQuad Runner_SplashQuad(int windowWidth, int windowHeight, int pictureWidth, int pictureHeight) {
    const float w = static_cast<float>(windowWidth);
    const float h = static_cast<float>(windowHeight);
    SplashQuad quad = {0.0f, 0.0f, w, h};
    // A size of zero or less would divide by zero or give a senseless ratio, so the quad stays the
    // whole window.
    if (windowWidth <= 0 || windowHeight <= 0 || pictureWidth <= 0 || pictureHeight <= 0) return quad;
    const double windowAspect = static_cast<double>(windowWidth) / windowHeight;
    const double pictureAspect = static_cast<double>(pictureWidth) / pictureHeight;
    if (windowAspect > pictureAspect) {
        // The window is wider than the picture. For 1600x900 and a picture of 800x600, m is (1 -
        // 1.333 / 1.778) / 2 = 0.125, so the quad runs from 200 to 1400: 1200 by 900, which is
        // 4:3.
        const double m = (1.0 - pictureAspect / windowAspect) / 2.0;
        quad.left = static_cast<float>(m * windowWidth);
        quad.right = static_cast<float>((1.0 - m) * windowWidth);
    } else if (windowAspect < pictureAspect) {
        // The window is taller. For 600x800 and the same picture, m is (1 - 0.75 / 1.333) / 2 =
        // 0.21875, so the quad runs from 175 down to 625. Equal ratios take neither branch and
        // fill the window.
        const double m = (1.0 - windowAspect / pictureAspect) / 2.0;
        quad.top = static_cast<float>(m * windowHeight);
        quad.bottom = static_cast<float>((1.0 - m) * windowHeight);
    }
    return quad;
}
