// The hook test: the composition root that main runs must leave no hook of
// any library empty, except the few listed below that stay empty on this
// platform. The hooks are listed from the headers at build time
// (list_hooks.py), so a table or member added later is checked too, and a new
// table does not compile here until it gets a reader.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/wiring.h"
#include "audio/audio_engine.h"
#include "audio/sound_resource_builtins.h"
#include "builtins/extension.h"
#include "builtins/external.h"
#include "builtins/function_file.h"
#include "core/load_save.h"
#include "core/system_query.h"
#include "graphics/d3d_device.h"
#include "graphics/primitives.h"
#include "graphics/readback.h"
#include "graphics/room_draw.h"
#include "graphics/surface.h"
#include "graphics/texture_builtins.h"
#include "graphics/tpage_draw.h"
#include "graphics/vertex_batch.h"
#include "graphics/window_builtins.h"
#include "online/achievement_cache.h"
#include "online/dialog.h"
#include "online/interaction.h"
#include "online/net_server.h"
#include "physics/particles/particle_layer.h"
#include "physics/physics_debug.h"
#include "platform/audio/audio_device.h"
#include "platform/library/library_loader.h"
#include "platform/skeleton/skeleton_kit.h"
#include "resources/debug_overlay.h"
#include "resources/font.h"
#include "runner/async_request.h"
#include "runner/chunk_readers.h"
#include "runner/commands.h"
#include "runner/error_dialog.h"
#include "runner/error_report.h"
#include "runner/event.h"
#include "runner/frame_hooks.h"
#include "runner/function_action.h"
#include "runner/function_game.h"
#include "runner/function_service.h"
#include "runner/function_variable.h"
#include "runner/game_data.h"
#include "runner/game_options.h"
#include "runner/input.h"
#include "runner/object.h"
#include "runner/path.h"
#include "runner/room.h"
#include "runner/startup.h"
#include "runner/virtual_buttons.h"
#include "script/code.h"
#include "script/interpreter.h"
#include "script/object/js_json.h"
#include "script/object_base.h"
#include "script/variable.h"
#include "script/variable_list.h"
#include "script/vm_error.h"

using skel::HostCallbacks;

namespace {

// How the test reads the hooks a table holds. A hook table without a reader
// is an incomplete type, so the test does not compile until it gets one.
template <class T>
struct Installed;

// Tables whose setter answers the previous contents: set and put back.
#define READ_BY_SETTING(Table, setter)       \
    template <>                              \
    struct Installed<Table> {                \
        static Table Get() {                 \
            Table current = setter(Table{}); \
            setter(current);                 \
            return current;                  \
        }                                    \
    };
#define READ_BY_GETTER(Table, getter)           \
    template <>                                 \
    struct Installed<Table> {                   \
        static Table Get() { return getter(); } \
    };

READ_BY_GETTER(AchievementPoster, AchievementCache_Poster)
READ_BY_GETTER(ActionOperations, Action_Operations)
READ_BY_SETTING(AsyncHooks, Async_SetHooks)
READ_BY_GETTER(AudioCaptureBackend, AudioCapture_Backend)
READ_BY_SETTING(AudioChunkReaders, GameData_SetAudioChunkReaders)
READ_BY_GETTER(AudioEngineHooks, Audio_Hooks)
READ_BY_GETTER(CVariableListServices, CVariableList_Services)
READ_BY_GETTER(ChunkReaderHooks, GameData_ChunkReaderHooks)
READ_BY_GETTER(CodeProfilerHooks, Code_ProfilerHooks)
READ_BY_SETTING(CommandScreenServices, Command_SetScreenServices)
READ_BY_SETTING(DebugOverlayHooks, DebugOverlay_SetHooks)
READ_BY_GETTER(DialogHooks, Dialog_GetHooks)
READ_BY_SETTING(DrawResourceServices, Draw_SetResourceServices)
READ_BY_SETTING(DrawSurfaceServices, Draw_SetSurfaceServices)
READ_BY_SETTING(ErrorCodeSource, ErrorReport_SetCodeSource)
READ_BY_SETTING(ErrorDialogHooks, ErrorDialog_SetHooks)
READ_BY_SETTING(ErrorReportHooks, ErrorReport_SetHooks)
READ_BY_SETTING(EventWorldHooks, Event_SetWorldHooks)
READ_BY_SETTING(ExtensionHooks, Extension_SetHooks)
READ_BY_SETTING(ExternalHooks, External_SetHooks)
READ_BY_SETTING(FileFamilyHooks, File_SetHooks)
READ_BY_GETTER(FontSpriteHooks, Font_SpriteHooks)
READ_BY_GETTER(FrameHooks, Run_Hooks)
READ_BY_SETTING(FunctionVariableHooks, FunctionVariable_SetHooks)
READ_BY_GETTER(GameDataHooks, GameData_Hooks)
READ_BY_GETTER(GameOptionsHooks, Options_Hooks)
READ_BY_SETTING(GameSaveHooks, Game_SetSaveHooks)
READ_BY_GETTER(GraphicsCallouts, GR_Callouts)
READ_BY_SETTING(GraphicsFamilyHooks, Graphics_SetFamilyHooks)
READ_BY_GETTER(HostCallbacks, skel::Host)
READ_BY_GETTER(InputHooks, IO_Hooks)
READ_BY_SETTING(InteractionHooks, Interaction_SetHooks)
READ_BY_GETTER(InteractionInputRoutines, Interaction_InputRoutines)
READ_BY_GETTER(JSJsonHooks, JS_JsonHooks)
READ_BY_GETTER(LoadSaveFolders, LoadSave_Folders)
READ_BY_SETTING(NetDebuggerHooks, Net_SetDebuggerHooks)
READ_BY_GETTER(ObjectHooks, Object_Hooks)
READ_BY_SETTING(OldSoundLayer, Sound_SetOldLayer)
READ_BY_GETTER(PathDrawHooks, Path_DrawHooks)
READ_BY_GETTER(PhysicsDrawHooks, Physics_DrawHooks)
READ_BY_SETTING(PhysicsParticleDrawHooks, PhysicsParticles_SetDrawHooks)
READ_BY_GETTER(PlatformAdapterSource, Platform_AdapterSource)
READ_BY_GETTER(PlatformMouseSource, Platform_MouseSource)
READ_BY_SETTING(PrimitiveTextureLookup, Draw_SetPrimitiveTextureLookup)
READ_BY_GETTER(QVObjectBaseServices, QVObjectBase_Services)
READ_BY_SETTING(ReadbackHooks, Readback_SetHooks)
READ_BY_GETTER(RoomServices, Room_Services)
READ_BY_GETTER(RunnerStartupHooks, Runner_StartupHooks)
READ_BY_SETTING(ServiceHooks, Service_SetHooks)
READ_BY_SETTING(ServiceOnlineHooks, Service_SetOnlineHooks)
READ_BY_SETTING(SurfaceHooks, Surface_SetHooks)
READ_BY_SETTING(TextureDrawHooks, GR_Texture_SetDrawHooks)
READ_BY_SETTING(TextureResourceHooks, GR_Texture_SetResourceHooks)
READ_BY_GETTER(VMErrorHooks, VM_GetErrorHooks)
READ_BY_GETTER(VMHooks, VM_GetHooks)
READ_BY_GETTER(VMObjectRuntimeHooks, VM_GetObjectRuntimeHooks)
READ_BY_GETTER(VariableRuntimeHooks, Variable_RuntimeHooks)
READ_BY_GETTER(VertexFormatLookup, GR_D3D_VertexFormatLookup)
READ_BY_SETTING(VirtualButtonHooks, IO_SetVirtualButtonHooks)

// The loader is installed as a pointer; the system loader is the default.
template <>
struct Installed<LibraryLoader> {
    static LibraryLoader Get() {
        const LibraryLoader* current = Library_SetLoader(nullptr);
        Library_SetLoader(current);
        return *current;
    }
};

struct Hook {
    std::string table;
    std::string member;
    bool filled;
};

std::vector<Hook> InstalledHooks() {
    std::vector<Hook> hooks;
#define HOOK_TABLE(Table) const Table table##Table = Installed<Table>::Get();
#define HOOK(Table, member) hooks.push_back({#Table, #member, table##Table.member != nullptr});
#include "hook_members.inc"
#undef HOOK
#undef HOOK_TABLE
    return hooks;
}

// The hooks that stay empty in the runner on this platform, each with the
// reason. Keep it short: a hook that only a test installs is a dead feature.
struct Allowed {
    const char* table;
    const char* member;
    const char* why;
};
const Allowed kMayStayEmpty[] = {
    {"AchievementPoster", "postScore", "the achievement service is off on this platform, so the poster never runs"},
    {"AchievementPoster", "postAchievement", "as postScore"},
    {"DebugOverlayHooks", "audioDrawDebug", "the audio debug view is not built: audio_debug only sets its flag bit"},
    {"DebugOverlayHooks", "audioDrawSyncGroupDebug", "as audioDrawDebug, for the sync-group view"},
    {"FrameHooks", "applyLayerChanges", "no builtin of this runner queues layer changes, so there are none to apply"},
    {"FrameHooks", "viewsFollow",
     "views follow their instances in the draw pass (Draw_UpdateViews); a second "
     "follow in the scroll phase would move them twice a step"},
    {"GameDataHooks", "loadTexture", "the chunk readers' loadTexture, which the textures install, serves instead"},
    {"RunnerStartupHooks", "fillDescriptor", "only the embedded game has compiled code (GameCode_InstallHooks)"},
    {"RunnerStartupHooks", "setDisplayMode", "the desktop's display mode is never switched on this platform"},
    {"RunnerStartupHooks", "registerResource", "empty means the runner's own resource families, which it registers"},
    {"RunnerStartupHooks", "closeRecording",
     "nothing calls it: Runner_Shutdown closes the recording through IO_Shutdown"},
    {"RunnerStartupHooks", "freeVertexFormatSideTable", "the vertex formats keep no side table of their own"},
};

bool MayStayEmpty(const Hook& hook) {
    for (const Allowed& a : kMayStayEmpty)
        if (hook.table == a.table && hook.member == a.member) return true;
    return false;
}

// What main runs before the game: the composition root, then the runner's
// own services (the first thing Runner_Main does).
class HookWiring : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Wiring_ConnectAll();
        Runner_InstallServices();
        // What start-up does before the first step of a game: the interpreter
        // starts, and a game whose header asks for it starts the object runtime.
        VM_Init();
        GameData_Hooks().startObjectRuntime();
    }
};

TEST_F(HookWiring, LeavesNoHookEmpty) {
    std::vector<Hook> hooks = InstalledHooks();
    ASSERT_GT(hooks.size(), 400u) << "the hook list is read from the headers; it cannot be this short";
    for (const Hook& hook : hooks) {
        if (!hook.filled && !MayStayEmpty(hook))
            ADD_FAILURE() << hook.table << "::" << hook.member << " is empty after the runner's wiring";
    }
}

TEST_F(HookWiring, AllowsOnlyHooksThatExistAndStayEmpty) {
    std::vector<Hook> hooks = InstalledHooks();
    for (const Allowed& a : kMayStayEmpty) {
        bool found = false;
        for (const Hook& hook : hooks) {
            if (hook.table != a.table || hook.member != a.member) continue;
            found = true;
            EXPECT_FALSE(hook.filled) << a.table << "::" << a.member
                                      << " is filled now: take it off the list of hooks that may stay empty";
        }
        EXPECT_TRUE(found) << a.table << "::" << a.member << " is no hook any more: take it off the list";
    }
}

}  // namespace
