/*
 * Implements the script functions for platform services: virtual keys, achievements, cloud saves,
 * URLs, advertising, GUI size, device mouse, text and file digests, and fixed answers for services
 * this platform lacks. Service_Install places callbacks in the startup, frame and async hooks; at
 * startup one of them registers the tables that bind names to routines. A routine usually checks
 * its arguments, sets a default result and forwards to the platform layer or to an optional hook.
 * The hook sets and the two pause flags are the shared state. The online hooks must be set before
 * Service_Install, because it copies the purchase callbacks out of them.
 */
#include "runner/function_service.h"
#include "script/object/js_object.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "builtins/builtin_table.h"
#include "builtins/function_misc.h"
#include "core/base64.h"
#include "core/console.h"
#include "core/load_save.h"
#include "core/md5.h"
#include "core/memory_manager.h"
#include "core/sha1.h"
#include "core/system_query.h"
#include "core/timing.h"
#include "core/utf8.h"
#include "data/ds/ds_index.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_pool.h"
#include "runner/async_request.h"
#include "runner/entry.h"
#include "runner/frame.h"
#include "runner/frame_hooks.h"
#include "runner/game_data.h"
#include "runner/input.h"
#include "runner/options.h"
#include "runner/startup.h"
#include "runner/virtual_buttons.h"
#include "script/runner_hooks.h"

namespace {

constexpr char kIllegalArgumentCount[] = "Illegal argument count";
constexpr char kIllegalArgumentType[] = "Illegal argument type";
// The event number under which cloud results are posted to the game.
constexpr int32_t kCloudEvent = 67;
constexpr size_t kMaxPath = 1024;
// A save file is fed to a digest in pieces of this size, so it never has to fit in memory.
constexpr size_t kFileChunk = 2048;

// Callbacks into drawing and file opening. A null member means the feature is absent, so code here
// tests a member before calling it.
ServiceHooks g_hooks;
ServiceOnlineHooks g_online;
// Set when the window is deactivated and consumed by the next service tick, which turns it into
// g_paused. Keeping two flags makes the pause visible to scripts for whole steps rather than from
// the middle of one.
bool g_pauseRegistered = false;
bool g_paused = false;

// Without the hook, achievements count as disabled.
bool AchievementsEnabled() {
    return g_online.achievementsEnabled != nullptr && g_online.achievementsEnabled();
}

// Strict on purpose of the check: integers and booleans do not pass, unlike in IntArg and RealArg,
// which accept all numeric kinds.
bool IsReal(const RValue& v) {
    return v.Kind() == VALUE_REAL;
}

bool IsString(const RValue& v) {
    return v.Kind() == VALUE_STRING;
}

// A missing string object and a missing character buffer both read as empty text, so callers never
// get null.
const char* Text(const RValue& v) {
    return v.pRefString != nullptr && v.pRefString->m_pString != nullptr ? v.pRefString->m_pString : "";
}

// The engine's integer reading of a real: truncated, 0 for what has no int32 form.
int32_t ToInt32(double d) {
    d = std::trunc(d);
    // The negated test also catches NaN. For example -2.9 gives -2, while 3000000000 gives 0
    // instead of a wrapped number.
    if (!(d >= -2147483648.0 && d <= 2147483647.0)) return 0;
    return static_cast<int32_t>(d);
}

// The lenient reader: a missing argument, a string or another non-numeric kind reads as 0, so a
// routine using it cannot tell an omitted argument from a zero.
int32_t IntArg(RValue* args, int argc, int index) {
    if (index >= argc) return 0;
    const RValue& v = args[index];
    switch (v.Kind()) {
        case VALUE_REAL:
        case VALUE_BOOL:
            return ToInt32(v.val);
        case VALUE_INT32:
            return v.v32;
        case VALUE_INT64:
            // Goes through the double conversion so that a 64-bit value that does not fit becomes
            // 0 rather than its low 32 bits.
            return ToInt32(static_cast<double>(v.v64));
        default:
            return 0;
    }
}

// The same lenient rules as IntArg, but fractions are kept.
double RealArg(RValue* args, int argc, int index) {
    if (index >= argc) return 0.0;
    const RValue& v = args[index];
    switch (v.Kind()) {
        case VALUE_REAL:
        case VALUE_BOOL:
            return v.val;
        case VALUE_INT32:
            return v.v32;
        case VALUE_INT64:
            return static_cast<double>(v.v64);
        default:
            return 0.0;
    }
}

void Report(const char* text) {
    Builtin_ReportError(text);
}

int32_t DisplayWidth() {
    return Platform_GetGUIWidth();
}

int32_t DisplayHeight() {
    return Platform_GetGUIHeight();
}

// Gives the rectangle the game picture occupies. Without a hook that is the whole display with its
// corner at 0, 0.
void Letterbox(float* left, float* top, float* width, float* height) {
    if (g_hooks.letterboxRect != nullptr) {
        g_hooks.letterboxRect(left, top, width, height);
        return;
    }
    *left = 0.0f;
    *top = 0.0f;
    *width = static_cast<float>(DisplayWidth());
    *height = static_cast<float>(DisplayHeight());
}

// Starts from the default settings, so a caller gets usable values even when no draw pass has
// supplied a reader.
ServiceGuiSettings GuiSettings() {
    ServiceGuiSettings settings;
    if (g_hooks.readGuiSettings != nullptr) g_hooks.readGuiSettings(&settings);
    return settings;
}

// Outside the GUI pass nothing is recomputed, and all the hooks involved must be present.
void RecomputeGuiViewIfDrawing() {
    if (g_hooks.guiPassRunning != nullptr && g_hooks.guiPassRunning() && g_hooks.recomputeGuiView != nullptr) {
        g_hooks.recomputeGuiView();
    }
}

// Hands the new settings to the draw pass; while its GUI pass runs, the new
// GUI view applies to what is drawn next.
void SetGuiSettings(const ServiceGuiSettings& settings) {
    // Written before the recompute, which would otherwise still work from the old settings.
    if (g_hooks.writeGuiSettings != nullptr) g_hooks.writeGuiSettings(settings);
    RecomputeGuiViewIfDrawing();
}

// ---- Stubs ----

BUILTIN_ROUTINE(F_Unsupported) {
    RValue_SetReal(&result, -1.0);
}

BUILTIN_ROUTINE(F_Zero) {
    RValue_SetReal(&result, 0.0);
}

BUILTIN_ROUTINE(F_One) {
    RValue_SetReal(&result, 1.0);
}

// Keeps a result that is already a real and replaces any other kind with 0, so the script is sure
// to get a number.
BUILTIN_ROUTINE(F_RealKind) {
    if (result.Kind() != VALUE_REAL) RValue_SetReal(&result, 0.0);
}

// Leaves result exactly as the caller prepared it.
BUILTIN_ROUTINE(F_NoResult) {}

BUILTIN_ROUTINE(F_EmptyText) {
    RValue_SetString(&result, "");
}

BUILTIN_ROUTINE(F_FacebookStatus) {
    RValue_SetString(&result, Platform_FacebookStatus());
}

BUILTIN_ROUTINE(F_AcceptChallenge) {
    char* text = Platform_AcceptChallenge();
    RValue_SetString(&result, text != nullptr ? text : "");
    // The platform hands over ownership of the text, so it is freed here once the result has been
    // set.
    MemoryManager_Free(text);
}

BUILTIN_ROUTINE(F_Picture) {
    RValue_SetReal(&result, -1.0);
}

// The keypad flag and the tilt values are never set on this platform.
BUILTIN_ROUTINE(F_KeypadOpen) {
    RValue_SetReal(&result, 0.0);
}

BUILTIN_ROUTINE(F_Tilt) {
    RValue_SetReal(&result, 0.0);
}

BUILTIN_ROUTINE(F_Domain) {
    RValue_SetString(&result, "localhost");
}

// ---- Virtual keys ----

BUILTIN_ROUTINE(F_AddVirtualKey) {
    // The result is set to 0 before any check, so each error return below already carries the
    // failure value.
    RValue_SetReal(&result, 0.0);
    if (argc != 5) {
        Report(kIllegalArgumentCount);
        return;
    }
    // All five arguments are checked before any is converted, so a bad one reports an error and
    // adds no key.
    for (int i = 0; i < 5; ++i) {
        if (!IsReal(args[i])) {
            Report(kIllegalArgumentType);
            return;
        }
    }
    int32_t handle = IO_AddVirtualKey(ToInt32(args[0].val), ToInt32(args[1].val), ToInt32(args[2].val),
                                      ToInt32(args[3].val), ToInt32(args[4].val));
    RValue_SetReal(&result, handle);
}

// The handle of a delete, show or hide; 0 after a reported error.
int32_t VirtualKeyHandle(int argc, RValue* args) {
    if (argc != 1) {
        Report(kIllegalArgumentCount);
        return 0;
    }
    if (!IsReal(args[0])) {
        Report("Illegal argument");
        return 0;
    }
    int32_t handle = ToInt32(args[0].val);
    // Handles are one higher than button indexes: handle 1 is button 0. That keeps 0 free as the
    // error value. The lower bound is tested first so that the lookup never sees a negative index.
    if (handle < 1 || IO_VirtualButton(handle - 1) == nullptr) {
        Report("Illegal virtual key handle");
        return 0;
    }
    return handle;
}

BUILTIN_ROUTINE(F_DeleteVirtualKey) {
    RValue_SetReal(&result, 0.0);
    int32_t handle = VirtualKeyHandle(argc, args);
    // Deleting takes the index, while showing and hiding take the handle itself, so only this call
    // subtracts one.
    if (handle > 0) IO_DeleteVirtualButton(handle - 1);
}

BUILTIN_ROUTINE(F_ShowVirtualKey) {
    RValue_SetReal(&result, 0.0);
    int32_t handle = VirtualKeyHandle(argc, args);
    if (handle > 0) IO_ShowVirtualKey(handle, true);
}

BUILTIN_ROUTINE(F_HideVirtualKey) {
    RValue_SetReal(&result, 0.0);
    int32_t handle = VirtualKeyHandle(argc, args);
    if (handle > 0) IO_ShowVirtualKey(handle, false);
}

// ---- Achievements ----

BUILTIN_ROUTINE(F_AchievementLogin) {
    RValue_SetReal(&result, 0.0);
    if (argc != 0) Report(kIllegalArgumentCount);
}

BUILTIN_ROUTINE(F_AchievementAvailable) {
    RValue_SetReal(&result, 0.0);
    if (argc != 0) {
        Report(kIllegalArgumentCount);
        return;
    }
    RValue_SetReal(&result, AchievementsEnabled() ? 1.0 : 0.0);
}

// (name, value): a string and a plain real.
bool NameValueArgs(int argc, RValue* args) {
    if (argc != 2) {
        Report(kIllegalArgumentCount);
        return false;
    }
    if (!IsString(args[0]) || !IsReal(args[1])) {
        Report(kIllegalArgumentType);
        return false;
    }
    return true;
}

BUILTIN_ROUTINE(F_AchievementPost) {
    RValue_SetReal(&result, 0.0);
    // Arguments are checked before the enabled test, so a script mistake is reported even when
    // achievements are off.
    if (!NameValueArgs(argc, args)) return;
    if (AchievementsEnabled()) Platform_SendCachedAchievement(Text(args[0]), static_cast<float>(args[1].val));
}

BUILTIN_ROUTINE(F_AchievementPostScore) {
    RValue_SetReal(&result, 0.0);
    if (!NameValueArgs(argc, args)) return;
    // The score is truncated to a whole number: 99.9 is sent as 99, and a value outside the int32
    // range as 0.
    if (AchievementsEnabled()) Platform_SendCachedScore(Text(args[0]), ToInt32(args[1].val));
}

// Writes a line to the console and answers 0; the argument is not read.
BUILTIN_ROUTINE(F_AchievementEvent) {
    OutputConsole->Output("Calling F_Ulvo_AchievementEvent\n");
    RValue_SetReal(&result, 0.0);
}

// ---- Cloud ----

// Two arguments of which at least one is a string.
bool CloudArgs(int argc, RValue* args) {
    if (argc != 2) {
        Report(kIllegalArgumentCount);
        return false;
    }
    if (!IsString(args[0]) && !IsString(args[1])) {
        Report(kIllegalArgumentType);
        return false;
    }
    return true;
}

// Checks that the file can be read and then answers with a fresh request id; failure answers 0.
// The save area is searched before the game folder, so a saved copy hides a bundled file of the
// same name.
BUILTIN_ROUTINE(F_CloudFileSave) {
    RValue_SetReal(&result, 0.0);
    if (!CloudArgs(argc, args)) return;
    const char* name = Text(args[0]);
    int64_t size = 0;
    void* bytes = nullptr;
    if (LoadSave_SaveFileExists(name)) {
        bytes = LoadSave_ReadSaveFile(name, &size);
    } else if (LoadSave_BundleFileExists(name)) {
        bytes = LoadSave_ReadBundleFile(name, &size);
    }
    // The pointer stays null both when the file is in neither place and when reading it fails, so
    // one branch reports both.
    if (bytes == nullptr) {
        DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", name);
        return;
    }
    // The platform's cloud save would take the text here; there is none.
    MemoryManager_Free(bytes);
    // The id is drawn only after the read has succeeded, so a failed save uses none up.
    RValue_SetReal(&result, Async_NextRequestId());
}

BUILTIN_ROUTINE(F_CloudStringSave) {
    RValue_SetReal(&result, 0.0);
    if (!CloudArgs(argc, args)) return;
    RValue_SetReal(&result, Async_NextRequestId());
}

BUILTIN_ROUTINE(F_CloudSynchronise) {
    RValue_SetReal(&result, Async_NextRequestId());
}

// ---- URLs ----

bool OpenFileDefault(const char* path) {
    return File_ShellExecute(path, "", nullptr);
}

// Takes one of two routes. Text without a protocol is treated as a file of the game and opened
// with the system's handler; text with a protocol goes to the platform's URL opener. Further
// arguments of the longer variants are not read.
BUILTIN_ROUTINE(F_OpenURL) {
    RValue_SetReal(&result, 0.0);
    if (argc < 1 || !IsString(args[0])) {
        Report(argc == 1 ? kIllegalArgumentType : kIllegalArgumentCount);
        return;
    }
    const char* url = Text(args[0]);
    const char* colon = std::strchr(url, ':');
    if (colon == nullptr || colon - url == 1) {
        char path[kMaxPath];
        path[0] = '\0';
        // A saved file is resolved through the write path and an included one through the read
        // path, because the two areas have different roots.
        if (LoadSave_SaveFileExists(url)) {
            LoadSave_ResolveWritePath(path, sizeof path, url);
        } else if (LoadSave_BundleFileExists(url)) {
            LoadSave_ResolveReadPath(path, sizeof path, url);
        } else {
            Report(
                "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or included "
                "file.");
            return;
        }
        // The buffer was emptied beforehand, so empty text here means that nothing was resolved.
        // The routine then ends without launching or reporting.
        if (path[0] == '\0') return;
        bool launched = (g_hooks.openFile != nullptr ? g_hooks.openFile : OpenFileDefault)(path);
        if (!launched) Report("Could not launch openUrl");
        // On the file route 0 means launched and 1 means failed, the reverse of a boolean answer.
        RValue_SetReal(&result, launched ? 0.0 : 1.0);
        return;
    }
    if (strncasecmp(url, "file:/", 6) == 0) {
        Report("file URI protocol not support.");
        return;
    }
    RValue_SetReal(&result, OpenURL(url));
}

// ---- Advertising ----

BUILTIN_ROUTINE(F_EnableAds) {
    RValue_SetReal(&result, 0.0);
    if (argc != 5) {
        Report(kIllegalArgumentCount);
        return;
    }
    for (int i = 0; i < 5; ++i) {
        if (!IsReal(args[i])) {
            Report(kIllegalArgumentType);
            return;
        }
    }
    Platform_EnableAds(ToInt32(args[0].val));
}

// The looser counterpart of F_EnableAds: no checks, and a missing argument counts as 0.
BUILTIN_ROUTINE(F_AdsEnable) {
    Platform_EnableAds(IntArg(args, argc, 0));
}

// An advertising slot is 0 to 4.
bool SlotOk(RValue* args, int argc, int index) {
    if (index >= argc) return true;
    // The unsigned cast lets one comparison reject both ends: -1 becomes 4294967295, which is
    // above 4, just as 5 is.
    uint32_t slot = static_cast<uint32_t>(IntArg(args, argc, index));
    if (slot > 4) {
        Report("Illegal advertising slot number");
        return false;
    }
    return true;
}

// Also registered under a name that takes no arguments. The slot test then passes and the slot
// reads as 0.
BUILTIN_ROUTINE(F_DisableAds) {
    if (SlotOk(args, argc, 0)) Platform_DisableAds(IntArg(args, argc, 0));
}

// Only validates the slot, which is the third argument; a bad one is reported and nothing is
// moved.
BUILTIN_ROUTINE(F_AdsMove) {
    SlotOk(args, argc, 2);
}

// A valid slot answers 0. A bad one is reported and leaves result untouched.
BUILTIN_ROUTINE(F_AdsDisplaySize) {
    if (SlotOk(args, argc, 0)) RValue_SetReal(&result, 0.0);
}

BUILTIN_ROUTINE(F_LeaveRating) {
    Platform_LeaveRating();
}

// ---- System ----

BUILTIN_ROUTINE(F_GetTimer) {
    RValue_SetReal(&result, static_cast<double>(Timing_GetTime()));
}

BUILTIN_ROUTINE(F_GetDevice) {
    RValue_SetReal(&result, Platform_GetDeviceType());
}

BUILTIN_ROUTINE(F_GetConfig) {
    const char* name = GameData_ConfigName();
    RValue_SetString(&result, name != nullptr ? name : "");
}

// This and the two functions below are the callbacks through which the platform layer fills a
// script map, knowing it only by its number.
int32_t InfoCreate() {
    return DS_Maps.Add(new CDS_Map());
}

void InfoAddString(int32_t map, const char* key, const char* value) {
    CDS_Map* m = DS_Maps.Get(map);
    // InfoAddReal passes a null text together with its number, so a null string is turned into
    // empty text here to remain a string entry.
    if (m != nullptr) m->AddNamedValue(key, 0.0, value != nullptr ? value : "");
}

void InfoAddReal(int32_t map, const char* key, double value) {
    CDS_Map* m = DS_Maps.Get(map);
    if (m != nullptr) m->AddNamedValue(key, value, nullptr);
}

// Hands the three callbacks to the platform and returns the number it answers with to the script.
BUILTIN_ROUTINE(F_OSGetInfo) {
    PlatformInfoMap ops;
    ops.create = InfoCreate;
    ops.addString = InfoAddString;
    ops.addReal = InfoAddReal;
    RValue_SetReal(&result, Platform_GetInfo(ops));
}

BUILTIN_ROUTINE(F_OSGetLanguage) {
    RValue_SetString(&result, Platform_GetLanguage());
}

BUILTIN_ROUTINE(F_OSGetRegion) {
    char* region = Platform_GetRegion();
    RValue_SetString(&result, region != nullptr ? region : "");
    // The region text belongs to the caller, so it is freed after the result is set; a null one
    // has been answered as empty text.
    MemoryManager_Free(region);
}

// Both axes answer the same fixed density; the display is not asked.
BUILTIN_ROUTINE(F_DPI) {
    RValue_SetReal(&result, 96.0);
}

BUILTIN_ROUTINE(F_SetGuiSize) {
    // Starts from default settings rather than the current ones, so an earlier maximise, scale or
    // offset is dropped when a size is set.
    ServiceGuiSettings gui;
    gui.width = IntArg(args, argc, 0);
    gui.height = IntArg(args, argc, 1);
    SetGuiSettings(gui);
    RValue_SetReal(&result, 0.0);
}

BUILTIN_ROUTINE(F_SetGuiMaximise) {
    // Starts from defaults as well, so a size set earlier no longer applies once the GUI is
    // maximised.
    ServiceGuiSettings gui;
    gui.maximise = true;
    // The order here is the script's argument order: x scale, y scale, x offset, y offset.
    // Arguments left out keep their defaults, and those beyond the fourth are ignored.
    float* fields[] = {&gui.xScale, &gui.yScale, &gui.xOffset, &gui.yOffset};
    for (int i = 0; i < argc && i < 4; ++i)
        *fields[i] = static_cast<float>(RealArg(args, argc, i));
    SetGuiSettings(gui);
}

BUILTIN_ROUTINE(F_GetGuiWidth) {
    const int32_t width = GuiSettings().width;
    // A negative width means that none has been set; the GUI then has the width of the display.
    RValue_SetReal(&result, width < 0 ? DisplayWidth() : width);
}

BUILTIN_ROUTINE(F_GetGuiHeight) {
    // Negative stands for unset here too, and the display height is answered.
    const int32_t height = GuiSettings().height;
    RValue_SetReal(&result, height < 0 ? DisplayHeight() : height);
}

// The device's mouse on the GUI layer along one axis.
float MouseToGui(int32_t raw, int32_t guiSize, int32_t displaySize, float offset) {
    float scale = 1.0f;
    if (guiSize >= 0) {
        // Takes the bar off both sides before scaling. With a display of 1000, bars of 100 and a
        // GUI of 400 the scale is 400 / 800 = 0.5, so raw 100 gives 0, raw 500 gives 200 and raw
        // 900 gives 400.
        scale = static_cast<float>(guiSize) / (static_cast<float>(displaySize) - 2.0f * offset);
    } else if (displaySize != 0) {
        scale = static_cast<float>(displaySize) / static_cast<float>(displaySize);
    }
    // The offset is scaled along with the position, which puts 0 at the picture's edge. floor
    // rounds down on both sides of it, so a mouse over the leading bar gives negative values.
    return std::floor(static_cast<float>(raw) * scale - offset * scale);
}

// Callers may use the device only when this returns true: the number is stored before its range is
// tested, and it later indexes arrays of IO_MOUSE_DEVICES entries.
bool DeviceArg(int argc, RValue* args, int32_t* device) {
    if (argc < 1) return false;
    *device = IntArg(args, argc, 0);
    return *device >= 0 && *device < IO_MOUSE_DEVICES;
}

BUILTIN_ROUTINE(F_MouseXToGui) {
    int32_t device = 0;
    // A missing or bad device leaves result untouched here, whereas the raw variants answer 0.
    if (!DeviceArg(argc, args, &device)) return;
    float left, top, width, height;
    // Letterbox always fills four values, though this axis needs only the left edge.
    Letterbox(&left, &top, &width, &height);
    RValue_SetReal(&result, MouseToGui(IO_FrameState.deviceMouseX[device], GuiSettings().width, DisplayWidth(), left));
}

BUILTIN_ROUTINE(F_MouseYToGui) {
    int32_t device = 0;
    if (!DeviceArg(argc, args, &device)) return;
    float left, top, width, height;
    Letterbox(&left, &top, &width, &height);
    RValue_SetReal(&result, MouseToGui(IO_FrameState.deviceMouseY[device], GuiSettings().height, DisplayHeight(), top));
}

BUILTIN_ROUTINE(F_MouseXRaw) {
    int32_t device = 0;
    // The index is used only after DeviceArg has accepted it; any other device answers 0.
    RValue_SetReal(&result, DeviceArg(argc, args, &device) ? IO_FrameState.deviceMouseX[device] : 0);
}

BUILTIN_ROUTINE(F_MouseYRaw) {
    int32_t device = 0;
    RValue_SetReal(&result, DeviceArg(argc, args, &device) ? IO_FrameState.deviceMouseY[device] : 0);
}

// The platform layer answers this from the mouse source that Service_Install gives it. Missing
// arguments read as 0.
BUILTIN_ROUTINE(F_MouseCheckButton) {
    RValue_SetReal(&result, Platform_MouseCheckButton(RealArg(args, argc, 0), RealArg(args, argc, 1)) ? 1.0 : 0.0);
}

BUILTIN_ROUTINE(F_MouseCheckButtonPressed) {
    RValue_SetReal(&result,
                   Platform_MouseCheckButtonPressed(RealArg(args, argc, 0), RealArg(args, argc, 1)) ? 1.0 : 0.0);
}

BUILTIN_ROUTINE(F_MouseCheckButtonReleased) {
    RValue_SetReal(&result,
                   Platform_MouseCheckButtonReleased(RealArg(args, argc, 0), RealArg(args, argc, 1)) ? 1.0 : 0.0);
}

BUILTIN_ROUTINE(F_MouseX) {
    RValue_SetReal(&result, Platform_MouseX(RealArg(args, argc, 0)));
}

BUILTIN_ROUTINE(F_MouseY) {
    RValue_SetReal(&result, Platform_MouseY(RealArg(args, argc, 0)));
}

// Returns an array of four reals, in the order Letterbox delivers them.
BUILTIN_ROUTINE(F_ApplicationGetPosition) {
    float box[4];
    Letterbox(&box[0], &box[1], &box[2], &box[3]);
    // Must come before the kind is overwritten: afterwards the old reference could no longer be
    // recognised and released.
    RValue_Release(&result);
    result.v64 = 0;
    result.flags = 0;
    result.kind = VALUE_ARRAY;
    result.pRefArray = RValueArray_New(&result);
    RValue element;
    // Filled from the last index down, so that the first write already gives the array its full
    // length of four.
    for (int i = 3; i >= 0; --i) {
        RValue_InitReal(&element, box[i]);
        Array_SetElement(&result, &element, i);
    }
}

// ---- System services ----

BUILTIN_ROUTINE(F_OSPauseEvent) {
    RValue_SetReal(&result, g_paused ? 1.0 : 0.0);
}

BUILTIN_ROUTINE(F_WindowHasFocus) {
    RValue_SetReal(&result, Window_HasFocus() ? 1.0 : 0.0);
}

BUILTIN_ROUTINE(F_Base64Encode) {
    const char* text = argc >= 1 ? Builtin_TextArg(args, 0) : "";
    size_t length = std::strlen(text);
    // The cap keeps the length within int for the cast below; longer text is encoded only up to
    // it.
    if (length > static_cast<size_t>(INT32_MAX / 2)) length = INT32_MAX / 2;
    // Base64 writes four characters for each started group of three bytes. For 4 bytes this
    // reserves 16 / 3 + 4 = 9: eight characters and the terminator.
    std::vector<char> out(4 * length / 3 + 4, '\0');
    Base64_Encode(text, static_cast<int>(length), out.data());
    RValue_SetString(&result, out.data());
}

BUILTIN_ROUTINE(F_Base64Decode) {
    const char* text = argc >= 1 ? Builtin_TextArg(args, 0) : "";
    size_t length = std::strlen(text);
    if (length > static_cast<size_t>(INT32_MAX / 2)) length = INT32_MAX / 2;
    // Four characters carry at most three bytes, so 8 characters need 6 and get 10. The zero fill
    // guarantees a terminator.
    std::vector<char> out(length * 3 / 4 + 4, '\0');
    Base64_Decode(text, static_cast<int>(out.size()), out.data(), true);
    // Passed on as zero-terminated text, so the script's string ends at the first zero byte of the
    // decoded data.
    RValue_SetString(&result, out.data());
}

// The text as 16-bit little-endian units, one per character.
std::vector<uint8_t> Utf16Units(const char* text) {
    std::vector<uint8_t> units;
    const char* cursor = text;
    while (*cursor != '\0') {
        int c = UTF8_DecodeChar(&cursor);
        // Low byte first: "A" becomes 41 00 and the euro sign, U+20AC, becomes AC 20 in hex.
        units.push_back(static_cast<uint8_t>(c & 0xFF));
        units.push_back(static_cast<uint8_t>((c >> 8) & 0xFF));
    }
    return units;
}

// Runs one complete digest over a block in memory; init, update, final and text must follow in
// this order. The buffer holds 32 hex digits and a terminator.
std::string Md5Text(const void* bytes, size_t length) {
    MD5Context context;
    MD5_Init(&context);
    MD5_Update(&context, bytes, length);
    MD5_Final(&context);
    char text[33];
    MD5_DigestText(&context, text);
    return text;
}

// The SHA-1 counterpart of Md5Text, with room for 40 hex digits and a terminator.
std::string Sha1Text(const void* bytes, size_t length) {
    SHA1Context context;
    SHA1_Reset(&context);
    SHA1_Input(&context, bytes, length);
    SHA1_Result(&context);
    char text[41];
    SHA1_DigestText(&context, text);
    return text;
}

// Hashes the bytes of the text as stored, without the terminator. "abc" is three bytes here and
// six in the unicode variant, so the two digests differ.
BUILTIN_ROUTINE(F_MD5StringUtf8) {
    const char* text = argc >= 1 ? Builtin_TextArg(args, 0) : "";
    RValue_SetString(&result, Md5Text(text, std::strlen(text)).c_str());
}

// Hashes the two-byte units instead of the stored bytes, to match digests made from 16-bit text.
BUILTIN_ROUTINE(F_MD5StringUnicode) {
    std::vector<uint8_t> units = Utf16Units(argc >= 1 ? Builtin_TextArg(args, 0) : "");
    RValue_SetString(&result, Md5Text(units.data(), units.size()).c_str());
}

BUILTIN_ROUTINE(F_SHA1StringUtf8) {
    const char* text = argc >= 1 ? Builtin_TextArg(args, 0) : "";
    RValue_SetString(&result, Sha1Text(text, std::strlen(text)).c_str());
}

BUILTIN_ROUTINE(F_SHA1StringUnicode) {
    std::vector<uint8_t> units = Utf16Units(argc >= 1 ? Builtin_TextArg(args, 0) : "");
    RValue_SetString(&result, Sha1Text(units.data(), units.size()).c_str());
}

// Feeds the file (save area first, then the game folder) to the digest;
// false when it is in neither.
template <typename Feed>
bool FeedFile(const char* name, Feed feed) {
    if (LoadSave_SaveFileExists(name)) {
        char path[kMaxPath];
        // Once the name exists in the save area, a failure to resolve or open it is final; the
        // game folder is not tried instead.
        if (!LoadSave_ResolveWritePath(path, sizeof path, name)) return false;
        std::FILE* file = std::fopen(path, "rb");
        if (file == nullptr) return false;
        uint8_t chunk[kFileChunk];
        size_t got;
        // A zero count ends the loop. An empty save file therefore never calls the feed but still
        // counts as found.
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
            feed(chunk, got);
        std::fclose(file);
        return true;
    }
    if (LoadSave_BundleFileExists(name)) {
        int64_t size = 0;
        void* bytes = LoadSave_ReadBundleFile(name, &size);
        if (bytes == nullptr) return false;
        // A negative size is replaced by 0 before the cast, which would otherwise turn it into a
        // huge length.
        feed(bytes, static_cast<size_t>(size > 0 ? size : 0));
        MemoryManager_Free(bytes);
        return true;
    }
    return false;
}

// The digest is opened before the file is read and closed only if the file was found. A missing
// file answers empty text, while an empty save file answers the digest of no data.
BUILTIN_ROUTINE(F_MD5File) {
    MD5Context context;
    MD5_Init(&context);
    bool found = FeedFile(argc >= 1 ? Builtin_TextArg(args, 0) : "",
                          [&](const void* bytes, size_t length) { MD5_Update(&context, bytes, length); });
    if (!found) {
        RValue_SetString(&result, "");
        return;
    }
    MD5_Final(&context);
    char text[33];
    MD5_DigestText(&context, text);
    RValue_SetString(&result, text);
}

// Follows the same steps as F_MD5File with the SHA-1 context.
BUILTIN_ROUTINE(F_SHA1File) {
    SHA1Context context;
    SHA1_Reset(&context);
    bool found = FeedFile(argc >= 1 ? Builtin_TextArg(args, 0) : "",
                          [&](const void* bytes, size_t length) { SHA1_Input(&context, bytes, length); });
    if (!found) {
        RValue_SetString(&result, "");
        return;
    }
    SHA1_Result(&context);
    char text[41];
    SHA1_DigestText(&context, text);
    RValue_SetString(&result, text);
}

BUILTIN_ROUTINE(F_NetworkConnected) {
    RValue_SetReal(&result, Platform_IsNetworkConnected() ? 1.0 : 0.0);
}

BUILTIN_ROUTINE(F_PowerSave) {
    // This platform has no power-save switch to hand the setting to.
    RValue_SetReal(&result, 0.0);
}

// Builds a bit mask with one bit per orientation. A positive argument locks to the current
// orientation alone; zero or less, or no argument, allows again all those enabled in the game's
// options.
BUILTIN_ROUTINE(F_LockOrientation) {
    int32_t permissions = 0;
    if (RealArg(args, argc, 0) <= 0.0) {
        const RunnerOptionState& options = Runner_Options();
        for (int i = 0; i < RUNNER_ORIENT_COUNT; ++i) {
            // With orientations 0 and 2 enabled the mask is 1 + 4 = 5.
            if (options.orientation[i]) permissions |= 1 << i;
        }
    } else {
        int32_t current = Platform_GetOrientation();
        // Orientation 3 gives 8. A reading outside 0 to 3 leaves the mask at 0, and that is what
        // the platform receives.
        if (current >= 0 && current < 4) permissions = 1 << current;
    }
    Platform_LockOrientation(permissions);
    RValue_SetReal(&result, 0.0);
}

BUILTIN_ROUTINE(F_AnalyticsEventExt) {
    // With fewer than three arguments there is no complete pair after the event name, and the call
    // ends without a message.
    if (argc < 3) return;
    // Pairs start at index 1, behind the name. With four arguments the pair at index 3 has no
    // partner, which counts as malformed.
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 >= argc || !IsString(args[i]) || !IsReal(args[i + 1])) {
            ScriptHost()->Runner_ShowError("malformed analytics parameter must be string, number pair", false);
            return;
        }
    }
    // This platform has no analytics service to hand the pairs to.
}

// ---- Phone tiles ----

enum class TileArgs { Text, Real, Any, Cycle };

// Describes one tile function. The usage text may be null only for the Any kind, which cannot fail
// and so never prints it.
struct TileRoutine {
    TileArgs kind;
    const char* usage;
};

// Rows are addressed by position through the number in F_Tile<N> in the registration table.
// Inserting or moving a row shifts the meaning of all later numbers, so add new rows at the end.
constexpr TileRoutine kTiles[] = {
    {TileArgs::Text, "incorrect arguments to winphone_tile_title( title )\n"},
    {TileArgs::Real, "incorrect arguments to winphone_tile_count( count )\n"},
    {TileArgs::Text, "incorrect arguments to winphone_tile_back_title( title )\n"},
    {TileArgs::Text, "incorrect arguments to winphone_tile_back_content( content )\n"},
    {TileArgs::Text, "incorrect arguments to winphone_tile_back_content_wide( content )\n"},
    {TileArgs::Text, "incorrect arguments to winphone_tile_front_image( filename )\n"},
    {TileArgs::Text, "incorrect arguments to winphone_tile_front_image_small( filename )\n"},
    {TileArgs::Text, "incorrect arguments to winphone_tile_front_image_wide( filename )\n"},
    {TileArgs::Text, "incorrect arguments to winphone_tile_back_image( filename )\n"},
    {TileArgs::Text, "incorrect arguments to winphone_tile_back_image_wide( filename )\n"},
    {TileArgs::Real, "incorrect arguments to winphone_tile_background_color( color )\n"},
    {TileArgs::Text, "incorrect arguments to winphone_tile_icon_image( filename )\n"},
    {TileArgs::Text, "incorrect arguments to winphone_tile_small_icon_image( filename )\n"},
    {TileArgs::Any, nullptr},
    {TileArgs::Cycle,
     "incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n"},
    {TileArgs::Text, "incorrect arguments to winphone_tile_small_background_image( filename )\n"},
};

// A builtin routine has no parameter that could carry a row number, so the row is a template
// argument and each one yields its own function pointer.
template <int I>
void F_Tile(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const TileRoutine& tile = kTiles[I];
    RValue_SetReal(&result, 0.0);
    bool ok = false;
    switch (tile.kind) {
        case TileArgs::Text:
            ok = argc == 1 && IsString(args[0]);
            break;
        case TileArgs::Real:
            ok = argc == 1 && IsReal(args[0]);
            break;
        case TileArgs::Any:
            ok = true;
            break;
        case TileArgs::Cycle:
            ok = argc >= 1 && argc <= 9 && IsString(args[0]);
            break;
    }
    // Even a correct call has no effect beyond a console line; result stays 0.
    if (ok) {
        DebugConsole->Output("Windows Phone functionality not supported on this platform\n");
        return;
    }
    DebugConsole->Output("%s", tile.usage);
    // Wrong arguments normally only print the usage line. The cycle function, which is registered
    // with an open argument count, raises a script error as well.
    if (tile.kind == TileArgs::Cycle) Report(kIllegalArgumentCount);
}

// ---- Runner ----

BUILTIN_ROUTINE(F_ReleaseMode) {
    // The sense is inverted: release mode 1 turns error checking off, and 0 or a missing argument
    // turns it on.
    Runner_SetErrorChecking(RealArg(args, argc, 0) < 0.5);
}

BUILTIN_ROUTINE(F_AppSurfaceDrawEnable) {
    Run_Game.applicationSurfaceDraw = RealArg(args, argc, 0) > 0.5;
}

// Without a hook the application surface counts as disabled.
bool AppSurfaceEnabled() {
    return g_hooks.appSurfaceEnabled != nullptr && g_hooks.appSurfaceEnabled();
}

BUILTIN_ROUTINE(F_AppSurfaceEnable) {
    // The size is saved while the surface is still enabled, before the switch below can take it
    // away.
    if (AppSurfaceEnabled() && g_hooks.saveAppSurfaceSize != nullptr) g_hooks.saveAppSurfaceSize();
    if (g_hooks.setAppSurfaceEnabled != nullptr) g_hooks.setAppSurfaceEnabled(RealArg(args, argc, 0) > 0.5);
}

BUILTIN_ROUTINE(F_AppSurfaceIsEnabled) {
    RValue_SetReal(&result, AppSurfaceEnabled() ? 1.0 : 0.0);
}

// Resolves a game file and a folder to full paths and passes them on as the next game to run. With
// fewer than two arguments it does nothing.
BUILTIN_ROUTINE(F_PlayerRun) {
    if (argc < 2) return;
    const char* game = Builtin_TextArg(args, 0);
    const char* folder = Builtin_TextArg(args, 1);
    char gamePath[kMaxPath];
    char folderPath[kMaxPath];
    // Emptied first, so a name that cannot be resolved is passed on as empty text and not as
    // leftover stack contents.
    gamePath[0] = '\0';
    folderPath[0] = '\0';
    // The game folder is used only when the file exists there and not in the save area. A file
    // found in neither gets its save-area path.
    if (!LoadSave_SaveFileExists(game) && LoadSave_BundleFileExists(game)) {
        LoadSave_ResolveReadPath(gamePath, sizeof gamePath, game);
    } else {
        LoadSave_ResolveWritePath(gamePath, sizeof gamePath, game);
    }
    // The folder is always resolved in the save area, without testing whether it exists.
    LoadSave_ResolveWritePath(folderPath, sizeof folderPath, folder);
    Runner_SetNextGame(gamePath, folderPath);
}

BUILTIN_ROUTINE(F_PlayerRestarted) {
    // The inverse of firstRun: 0 in the first game of the process and 1 after that.
    RValue_SetReal(&result, Runner_Process().firstRun ? 0.0 : 1.0);
}

BUILTIN_ROUTINE(F_PlayerLaunchArgs) {
    const RunnerOptionState& options = Runner_Options();
    RValue_SetString(&result, options.hasLaunchArgs ? options.launchArgs.c_str() : "");
}

// ---- The names in registration order ----

constexpr BuiltinTableEntry kServiceFunctions[] = {
    // Virtual keys.
    {"Ulvo_AddVirtualKey", F_AddVirtualKey, 5},
    {"Ulvo_DeleteVirtualKey", F_DeleteVirtualKey, 1},
    {"Ulvo_ShowVirtualKey", F_ShowVirtualKey, 1},
    {"Ulvo_HideVirtualKey", F_HideVirtualKey, 1},
    {"virtual_key_add", F_AddVirtualKey, 5},
    {"virtual_key_delete", F_DeleteVirtualKey, 1},
    {"virtual_key_show", F_ShowVirtualKey, 1},
    {"virtual_key_hide", F_HideVirtualKey, 1},
    // Achievements.
    {"Ulvo_LoginAchievements", F_AchievementLogin, 0},
    {"Ulvo_LogoutAchievements", F_AchievementLogin, 0},
    {"Ulvo_PostAchievement", F_AchievementPost, 2},
    {"Ulvo_PostScore", F_AchievementPostScore, 2},
    {"Ulvo_AchievementsAvailable", F_AchievementAvailable, 0},
    {"achievement_available", F_AchievementAvailable, 0},
    {"achievement_post_score", F_AchievementPostScore, 2},
    {"achievement_post", F_AchievementPost, 2},
    {"achievement_increment", F_AchievementPost, 2},
    {"achievement_event", F_AchievementEvent, 1},
    {"achievement_login", F_AchievementLogin, 0},
    {"achievement_logout", F_AchievementLogin, 0},
    {"achievement_reset", F_Zero, 0},
    {"achievement_show_achievements", F_Zero, 0},
    {"achievement_show", F_Zero, 2},
    {"achievement_show_leaderboards", F_Zero, 0},
    {"achievement_load_friends", F_Zero, 0},
    {"achievement_load_leaderboard", F_Zero, 4},
    {"achievement_get_pic", F_Zero, 1},
    {"achievement_get_info", F_Zero, 1},
    {"achievement_load_progress", F_Zero, 0},
    {"achievement_send_challenge", F_Zero, 5},
    {"achievement_get_challenges", F_Zero, 0},
    {"achievement_show_challenge_notifications", F_Zero, 3},
    // Cloud.
    {"cloud_file_save", F_CloudFileSave, 2},
    {"cloud_string_save", F_CloudStringSave, 2},
    {"cloud_synchronise", F_CloudSynchronise, 0},
    // URLs.
    {"Ulvo_OpenURL", F_OpenURL, 1},
    {"Ulvo_OpenURL_ext", F_OpenURL, 2},
    {"Ulvo_OpenURL_full", F_OpenURL, 3},
    {"url_open", F_OpenURL, 1},
    {"url_open_ext", F_OpenURL, 2},
    {"url_open_full", F_OpenURL, 3},
    {"url_get_domain", F_Domain, 1},
    // Advertising and shop.
    {"Ulvo_EnableAds", F_EnableAds, 5},
    {"Ulvo_DisableAds", F_DisableAds, 0},
    {"Ulvo_LeaveRating", F_LeaveRating, 4},
    {"ads_enable", F_AdsEnable, 3},
    {"ads_disable", F_DisableAds, 1},
    {"ads_event", F_NoResult, 1},
    {"ads_event_preload", F_NoResult, 1},
    {"ads_get_display_width", F_AdsDisplaySize, 1},
    {"ads_get_display_height", F_AdsDisplaySize, 1},
    {"ads_move", F_AdsMove, 3},
    {"ads_interstitial_available", F_Zero, 0},
    {"ads_interstitial_display", F_Zero, 0},
    {"ads_engagement_available", F_Zero, 1},
    {"ads_engagement_launch", F_NoResult, 1},
    {"ads_engagement_active", F_Zero, 1},
    {"ads_setup", F_NoResult, 2},
    {"ads_set_reward_callback", F_NoResult, 1},
    {"playhaven_add_notification_badge", F_Zero, 5},
    {"playhaven_hide_notification_badge", F_Zero, 0},
    {"playhaven_update_notification_badge", F_Zero, 0},
    {"playhaven_position_notification_badge", F_Zero, 4},
    {"pocketchange_display_reward", F_NoResult, 0},
    {"pocketchange_display_shop", F_NoResult, 0},
    {"clickable_add", F_Zero, 6},
    {"clickable_add_ext", F_Zero, 8},
    {"clickable_change", F_Zero, 4},
    {"clickable_change_ext", F_Zero, 5},
    {"clickable_delete", F_Zero, 1},
    {"clickable_exists", F_Zero, 1},
    {"clickable_set_style", F_Zero, 2},
    {"shop_leave_rating", F_LeaveRating, 4},
    // System and display.
    {"Ulvo_GetTimer", F_GetTimer, 0},
    {"Ulvo_GetPlatform", F_Zero, 0},
    {"Ulvo_GetDevice", F_GetDevice, 0},
    {"Ulvo_GetCPUDetails", F_Zero, 0},
    {"Ulvo_GetConfig", F_GetConfig, 0},
    {"get_timer", F_GetTimer, 0},
    {"os_get_config", F_GetConfig, 0},
    {"os_get_info", F_OSGetInfo, 0},
    {"os_get_language", F_OSGetLanguage, 0},
    {"os_get_region", F_OSGetRegion, 0},
    {"code_is_compiled", F_One, 0},
    {"display_get_dpi_x", F_DPI, 0},
    {"display_get_dpi_y", F_DPI, 0},
    {"display_set_gui_size", F_SetGuiSize, 2},
    {"display_get_gui_width", F_GetGuiWidth, 0},
    {"display_get_gui_height", F_GetGuiHeight, 0},
    {"display_set_gui_maximise", F_SetGuiMaximise, 2},
    {"device_mouse_x_to_gui", F_MouseXToGui, 0},
    {"device_mouse_y_to_gui", F_MouseYToGui, 0},
    // Pictures.
    {"Ulvo_SelectPicture", F_Picture, 0},
    {"Ulvo_GetPictureSprite", F_Picture, 0},
    {"device_ios_get_imagename", F_Picture, 0},
    {"device_ios_get_image", F_Picture, 0},
    // Social network of earlier versions.
    {"Ulvo_OF_StartDashboard", F_NoResult, 0},
    {"Ulvo_OF_AddAchievement", F_NoResult, 2},
    {"Ulvo_OF_AddLeaderboard", F_NoResult, 3},
    {"Ulvo_OF_SendChallenge", F_NoResult, 3},
    {"Ulvo_OF_SendInvite", F_NoResult, 1},
    {"Ulvo_OF_SendSocial", F_NoResult, 3},
    {"Ulvo_OF_SetURL", F_NoResult, 1},
    {"Ulvo_OF_AcceptChallenge", F_AcceptChallenge, 0},
    {"Ulvo_OF_IsOnline", F_Zero, 0},
    {"Ulvo_OF_SendChallengeResult", F_NoResult, 2},
    {"openfeint_start", F_NoResult, 0},
    {"achievement_map_achievement", F_NoResult, 2},
    {"achievement_map_leaderboard", F_NoResult, 3},
    {"openfeint_send_challenge", F_NoResult, 3},
    {"openfeint_send_invite", F_NoResult, 1},
    {"openfeint_send_social", F_NoResult, 3},
    {"openfeint_set_url", F_NoResult, 1},
    {"openfeint_accept_challenge", F_AcceptChallenge, 0},
    {"achievement_login_status", F_Zero, 0},
    {"openfeint_send_result", F_NoResult, 2},
    // Device input.
    {"Ulvo_MouseCheckButton", F_MouseCheckButton, 2},
    {"Ulvo_MouseCheckButtonPressed", F_MouseCheckButtonPressed, 2},
    {"Ulvo_MouseCheckButtonReleased", F_MouseCheckButtonReleased, 2},
    {"Ulvo_MouseX", F_MouseX, 1},
    {"Ulvo_MouseY", F_MouseY, 1},
    {"Ulvo_MouseXRaw", F_MouseXRaw, 1},
    {"Ulvo_MouseYRaw", F_MouseYRaw, 1},
    {"Ulvo_GetTiltX", F_Tilt, 0},
    {"Ulvo_GetTiltY", F_Tilt, 0},
    {"Ulvo_GetTiltZ", F_Tilt, 0},
    {"Ulvo_IsKeypadOpen", F_KeypadOpen, 0},
    {"device_mouse_check_button", F_MouseCheckButton, 2},
    {"device_mouse_check_button_pressed", F_MouseCheckButtonPressed, 2},
    {"device_mouse_check_button_released", F_MouseCheckButtonReleased, 2},
    {"device_mouse_x", F_MouseX, 1},
    {"device_mouse_y", F_MouseY, 1},
    {"device_mouse_raw_x", F_MouseXRaw, 1},
    {"device_mouse_raw_y", F_MouseYRaw, 1},
    {"device_mouse_x_to_gui", F_MouseXToGui, 1},
    {"device_mouse_y_to_gui", F_MouseYToGui, 1},
    {"device_get_tilt_x", F_Tilt, 0},
    {"device_get_tilt_y", F_Tilt, 0},
    {"device_get_tilt_z", F_Tilt, 0},
    {"device_is_keypad_open", F_KeypadOpen, 0},
    // Social network.
    {"facebook_init", F_Zero, 0},
    {"facebook_login", F_Zero, 2},
    {"facebook_status", F_FacebookStatus, 0},
    {"facebook_graph_request", F_Zero, 4},
    {"facebook_dialog", F_Zero, 3},
    {"facebook_logout", F_Zero, 0},
    {"facebook_user_id", F_EmptyText, 0},
    {"facebook_accesstoken", F_EmptyText, 0},
    {"facebook_launch_offerwall", F_Zero, 1},
    {"facebook_post_message", F_Zero, 7},
    {"facebook_send_invite", F_Zero, 5},
    {"facebook_check_permission", F_RealKind, 1},
    {"facebook_request_read_permissions", F_RealKind, 1},
    {"facebook_request_publish_permissions", F_RealKind, 1},
    // System services.
    {"Ulvo_OSPauseEvent", F_OSPauseEvent, 0},
    {"os_is_paused", F_OSPauseEvent, 0},
    {"window_has_focus", F_WindowHasFocus, 0},
    {"base64_encode", F_Base64Encode, 1},
    {"base64_decode", F_Base64Decode, 1},
    {"md5_string_unicode", F_MD5StringUnicode, 1},
    {"md5_string_utf8", F_MD5StringUtf8, 1},
    {"md5_file", F_MD5File, 1},
    {"sha1_string_unicode", F_SHA1StringUnicode, 1},
    {"sha1_string_utf8", F_SHA1StringUtf8, 1},
    {"sha1_file", F_SHA1File, 1},
    {"os_is_network_connected", F_NetworkConnected, 0},
    {"os_powersave_enable", F_PowerSave, 1},
    {"os_lock_orientation", F_LockOrientation, 1},
    {"analytics_event", F_NoResult, 1},
    {"analytics_event_ext", F_AnalyticsEventExt, -1},
    // Phone tiles.
    {"winphone_tile_title", F_Tile<0>, 1},
    {"winphone_tile_count", F_Tile<1>, 1},
    {"winphone_tile_back_title", F_Tile<2>, 1},
    {"winphone_tile_back_content", F_Tile<3>, 1},
    {"winphone_tile_back_content_wide", F_Tile<4>, 1},
    {"winphone_tile_front_image", F_Tile<5>, 1},
    {"winphone_tile_front_image_small", F_Tile<6>, 1},
    {"winphone_tile_front_image_wide", F_Tile<7>, 1},
    {"winphone_tile_back_image", F_Tile<8>, 1},
    {"winphone_tile_back_image_wide", F_Tile<9>, 1},
    {"winphone_tile_background_color", F_Tile<10>, 1},
    {"winphone_tile_background_colour", F_Tile<10>, 1},
    {"winphone_tile_icon_image", F_Tile<11>, 1},
    {"winphone_tile_small_icon_image", F_Tile<12>, 1},
    {"winphone_tile_wide_content", F_Tile<13>, 2},
    {"winphone_tile_cycle_images", F_Tile<14>, -1},
    {"winphone_tile_small_background_image", F_Tile<15>, 1},
    // Outside save service.
    {"cairnsmithLogin", F_EmptyText, 2},
    {"cairnsmithSave", F_EmptyText, 2},
    {"cairnsmithLoad", F_EmptyText, 1},
    {"cairnsmithIsLoggedIn", F_EmptyText, 0},
    {"cairnsmithIsLoaded", F_EmptyText, 0},
    // Haptics.
    {"immersion_play_effect", F_NoResult, 1},
    {"immersion_stop", F_NoResult, 0},
    // Runner.
    {"tsl_release_mode", F_ReleaseMode, 1},
    {"application_surface_draw_enable", F_AppSurfaceDrawEnable, 1},
    {"application_get_position", F_ApplicationGetPosition, 0},
    {"application_surface_enable", F_AppSurfaceEnable, 1},
    {"application_surface_is_enabled", F_AppSurfaceIsEnabled, 0},
    {"qvg_player_run", F_PlayerRun, 4},
    {"qvg_player_restarted", F_PlayerRestarted, 0},
    {"qvg_player_launch_args", F_PlayerLaunchArgs, 0},
    {"extension_stubfunc_real", F_Zero, 0},
    {"extension_stubfunc_string", F_EmptyText, 0},
};

// Every name here answers -1 whatever its arguments.
constexpr const char* kOtherPlatformNames[] = {
    "ps4_share_screenshot_enable",
    "ps4_share_video_enable",
    "xboxone_get_user_count",
    "xboxone_get_user",
    "xboxone_get_activating_user",
    "xboxone_user_is_active",
    "xboxone_user_is_guest",
    "xboxone_user_is_signed_in",
    "xboxone_user_is_remote",
    "xboxone_gamedisplayname_for_user",
    "xboxone_appdisplayname_for_user",
    "xboxone_user_id_for_user",
    "xboxone_agegroup_for_user",
    "xboxone_gamerscore_for_user",
    "xboxone_reputation_for_user",
    "xboxone_user_for_pad",
    "xboxone_pad_count_for_user",
    "xboxone_pad_for_user",
    "xboxone_sponsor_for_user",
    "xboxone_show_account_picker",
    "xboxone_sprite_add_from_gamerpicture",
    "xboxone_show_profile_card_for_user",
    "xboxone_set_savedata_user",
    "xboxone_get_savedata_user",
    "xboxone_get_file_error",
    "xboxone_was_terminated",
    "xboxone_is_suspending",
    "xboxone_is_constrained",
    "xboxone_suspend",
    "xboxone_show_help",
    "xboxone_check_privilege",
    "xboxone_fire_event",
    "xboxone_get_stats_for_user",
    "xboxone_stats_setup",
    "xboxone_set_rich_presence",
    "xboxone_matchmaking_create",
    "xboxone_matchmaking_find",
    "xboxone_matchmaking_start",
    "xboxone_matchmaking_stop",
    "xboxone_matchmaking_session_get_users",
    "xboxone_matchmaking_session_leave",
    "xboxone_matchmaking_send_invites",
    "xboxone_matchmaking_set_joinable_session",
    "xboxone_matchmaking_join_invite",
    "xboxone_chat_add_user_to_channel",
    "xboxone_chat_remove_user_from_channel",
    "xboxone_chat_set_muted",
    "xboxone_set_service_configuration_id",
    "xboxlive_get_user_count",
    "xboxlive_get_user",
    "xboxlive_get_activating_user",
    "xboxlive_user_is_active",
    "xboxlive_user_is_guest",
    "xboxlive_user_is_signed_in",
    "xboxlive_user_is_remote",
    "xboxlive_gamedisplayname_for_user",
    "xboxlive_appdisplayname_for_user",
    "xboxlive_user_id_for_user",
    "xboxlive_agegroup_for_user",
    "xboxlive_gamerscore_for_user",
    "xboxlive_reputation_for_user",
    "xboxlive_user_for_pad",
    "xboxlive_pad_count_for_user",
    "xboxlive_pad_for_user",
    "xboxlive_sponsor_for_user",
    "xboxlive_show_account_picker",
    "xboxlive_sprite_add_from_gamerpicture",
    "xboxlive_show_profile_card_for_user",
    "xboxlive_generate_player_session_id",
    "xboxlive_set_savedata_user",
    "xboxlive_get_savedata_user",
    "xboxlive_get_file_error",
    "uwp_was_terminated",
    "uwp_is_suspending",
    "uwp_is_constrained",
    "uwp_suspend",
    "uwp_show_help",
    "uwp_check_privilege",
    "xboxlive_fire_event",
    "xboxlive_get_stats_for_user",
    "xboxlive_stats_setup",
    "xboxlive_set_rich_presence",
    "xboxlive_matchmaking_create",
    "xboxlive_matchmaking_find",
    "xboxlive_matchmaking_start",
    "xboxlive_matchmaking_stop",
    "xboxlive_matchmaking_session_get_users",
    "xboxlive_matchmaking_session_leave",
    "xboxlive_matchmaking_send_invites",
    "xboxlive_matchmaking_set_joinable_session",
    "xboxlive_matchmaking_join_invite",
    "xboxlive_chat_add_user_to_channel",
    "xboxlive_chat_remove_user_from_channel",
    "xboxlive_chat_set_muted",
    "xboxlive_set_service_configuration_id",
    "psn_get_leaderboard_score_range",
    "psn_default_user_name",
    "psn_name_for_pad",
    "psn_unlock_trophy",
    "psn_init_np_libs",
    "psn_exit_np_libs",
    "psn_get_leaderboard_score",
    "psn_post_leaderboard_score",
    "psn_check_np_availability",
    "psn_tick_error_dialog",
    "psn_get_friends_scores",
    "psn_name_for_user",
    "psn_default_user",
    "psn_user_for_pad",
    "matchmaking_reset_create_params",
    "matchmaking_add_create_param",
    "matchmaking_session_create",
    "matchmaking_session_get_users",
    "matchmaking_session_get_owner",
    "matchmaking_session_set_closed",
    "matchmaking_session_set_open",
    "matchmaking_reset_find_params",
    "matchmaking_add_find_param",
    "matchmaking_session_find",
    "matchmaking_session_join",
    "matchmaking_session_leave",
    "matchmaking_session_update",
    "matchmaking_start",
    "matchmaking_stop",
    "matchmaking_send_invites",
    "matchmaking_tick_invites",
    "matchmaking_join_invite",
    "psn_np_check_plus",
    "psn_np_commerce_dialog_open",
    "psn_np_commerce_dialog_tick",
    "psn_np_notify_plus_feature",
    "psn_set_content_restriction",
    "psn_load_modules",
    "psn_content_restriction_add",
    "psn_net_check",
    "psn_setup_trophies",
    "psn_tick",
    "psn_init_trophy",
    "psn_np_status",
};

// The argument count for the name at the same index above: entry 2, xboxone_get_user_count, takes
// 0 and entry 3, xboxone_get_user, takes 1. A count of -1 leaves the number open. A new name needs
// its count at the same position here.
constexpr int kOtherPlatformArgs[] = {
    1, 1, 0, 1, 1, 1, 1, 1, 1,  1,  1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 4, 2, 1, 0, 0, 0, 0, 0, 0, 1, 3, -1, -1, 2, 3,
    4, 3, 1, 1, 1, 1, 3, 2, 4,  2,  2, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 4,  2,  0, 1,
    0, 0, 0, 0, 0, 0, 1, 3, -1, -1, 2, 3, 4, 3, 1, 1, 1, 1, 3, 2, 4, 2, 2, 2, 1, 4, 0, 1, 2, 3, 0, 2,  3,  2, 0,
    4, 1, 0, 1, 0, 2, 2, 1, 1,  1,  1, 0, 3, 0, 1, 1, 1, 2, 0, 3, 0, 1, 3, 3, 0, 3, 1, 0, 2, 1, 0, 0,  1,  1,
};
// Catches a name or a count that was added alone. It cannot detect two counts in the wrong order.
static_assert(std::size(kOtherPlatformNames) == std::size(kOtherPlatformArgs));

void RegisterOtherPlatforms() {
    for (size_t i = 0; i < std::size(kOtherPlatformNames); ++i) {
        // A table of one row, built anew for each name. It is gone after the iteration; only the
        // name it points to lives on.
        BuiltinTableEntry entry{kOtherPlatformNames[i], F_Unsupported, kOtherPlatformArgs[i]};
        Builtin_RegisterTable(&entry, 1);
    }
}

}  // namespace

// Returns the previous set so that a caller can put it back later. The whole set is replaced, so
// members left null switch their feature off.
ServiceHooks Service_SetHooks(const ServiceHooks& hooks) {
    ServiceHooks previous = g_hooks;
    g_hooks = hooks;
    return previous;
}

// Most of these callbacks are looked up at the time of use, but the purchase map and purchase
// delivery are copied by Service_Install, so changing them afterwards has no effect until it runs
// again.
ServiceOnlineHooks Service_SetOnlineHooks(const ServiceOnlineHooks& hooks) {
    ServiceOnlineHooks previous = g_online;
    g_online = hooks;
    return previous;
}

// Runs as a startup hook. Achievement cache and purchases come first, if their hooks are set, then
// the platform's achievements, and last the function tables.
void Service_RegisterFunctions() {
    if (g_online.loadAchievementCache != nullptr) g_online.loadAchievementCache();
    if (g_online.registerPurchases != nullptr) g_online.registerPurchases();
    Platform_InitAchievements(g_online.setAchievementsEnabled);
    // Rows are registered from top to bottom. The device_mouse_x_to_gui and device_mouse_y_to_gui
    // names occur twice, first with 0 arguments and later with 1, so their order should be kept.
    Builtin_RegisterTable(kServiceFunctions);
    RegisterOtherPlatforms();
    JS_RegisterSupportFunctions();
}

// Runs once per service tick. A pause registered since the last tick makes g_paused true now, and
// the next tick clears it again unless another was registered meanwhile, so os_is_paused normally
// answers 1 for a single step.
void Service_StepHook() {
    Platform_ServiceTick();
    if (g_online.achievementPosterStep != nullptr) g_online.achievementPosterStep();
    if (g_pauseRegistered) {
        DebugConsole->Output("Pause event has been registered for this frame\n");
        g_paused = true;
        g_pauseRegistered = false;
    } else if (g_paused) {
        DebugConsole->Output("Pause event has been unregistered\n");
        g_paused = false;
    }
}

// Installed as the startup hook that writes the achievement cache; without the online hook it does
// nothing.
void Service_ExitHook() {
    if (g_online.writeAchievementCache != nullptr) g_online.writeAchievementCache();
}

// Only marks the event; the next service tick makes it visible. Several calls before that tick
// count as one.
void Service_RegisterPauseEvent() {
    g_pauseRegistered = true;
}

// Turns a finished cloud request into a script map and posts it. The text goes under errorString
// for a negative status and under resultString for a positive one. For status 0 the data holds two
// strings separated by a zero byte: the first is the description and the second the result.
void Service_CloudCompletion(HTTP_REQ_CONTEXT* record, int32_t status, const uint8_t* data, int32_t length) {
    if (record == nullptr) return;
    // Two zero bytes are added so that both strings are terminated even if the data contains no
    // zero at all. The data need not be terminated by the caller.
    std::vector<char> copy(static_cast<size_t>(length > 0 ? length : 0) + 2, '\0');
    if (data != nullptr && length > 0) std::memcpy(copy.data(), data, static_cast<size_t>(length));
    const char* text = copy.data();
    // For "ok", a zero and "body" this points at "body". For five bytes without a zero the copy
    // has seven, and this lands on index 6, the final zero, so the second string is empty.
    const char* afterZero = text + std::strlen(text) + 1;
    if (afterZero > copy.data() + copy.size() - 1) afterZero = copy.data() + copy.size() - 1;
    const char* none = nullptr;
    // Each of the five entries is a key, a number and a text. A null text leaves the number as the
    // value, so a text key that does not apply to this status holds 0.
    int32_t map = DS_CreateMapFromPairs(
        5, "id", static_cast<double>(record->m_id), none, "errorString", 0.0, status < 0 ? text : none, "resultString",
        0.0, status > 0 ? text : (status == 0 ? afterZero : none), "status", static_cast<double>(status), none,
        "description", 0.0, status == 0 ? text : none);
    // The map's id entry carries the request number, by which the script can tell which request
    // has finished.
    Async_PostEvent(map, kCloudEvent);
}

// Clears only the pause state; the installed hooks and registered functions stay.
void Service_Reset() {
    g_pauseRegistered = false;
    g_paused = false;
}

// Connects this code to the runner. It changes only its own members in each hook set, so that
// callbacks installed by others survive.
void Service_Install() {
    RunnerStartupHooks startup = Runner_StartupHooks();
    startup.registerService = Service_RegisterFunctions;
    startup.writeAchievementCache = Service_ExitHook;
    startup.iapDataMap = g_online.purchaseDataMap;
    Runner_SetStartupHooks(startup);

    // Setting an empty set returns the one in force, which is then changed and put back. Until the
    // second call no frame hooks are active, so no step may run in between.
    FrameHooks frame = Run_SetHooks(FrameHooks());
    frame.serviceTick = Service_StepHook;
    frame.windowDeactivated = Service_RegisterPauseEvent;
    Run_SetHooks(frame);

    // The same exchange for the async hooks, with the purchase delivery taken from the online
    // hooks as they are now.
    AsyncHooks async = Async_SetHooks(AsyncHooks());
    async.deliverPurchases = g_online.deliverPurchases;
    Async_SetHooks(async);

    // The platform layer's failures (a URL that could not be opened) are the
    // game's errors; its per-device mouse is the input state's.
    Platform_SetErrorReporter([](const char* text, bool fatal) { ScriptHost()->Runner_ReportError(text, fatal); });
    PlatformMouseSource mouse;
    // The platform passes the device first and the input tables expect the button first, so the
    // arguments are swapped in all three tests.
    mouse.checkButton = [](int32_t device, int32_t button) { return IO_MouseButtonDown(button, device); };
    mouse.checkButtonPressed = [](int32_t device, int32_t button) { return IO_MouseButtonPressed(button, device); };
    mouse.checkButtonReleased = [](int32_t device, int32_t button) { return IO_MouseButtonReleased(button, device); };
    mouse.x = [](int32_t device) {
        // The device is tested before it indexes the array; an unknown one answers 0.
        if (device < 0 || device >= IO_MOUSE_DEVICES) return 0.0;
        // Prefers the position in room coordinates. The hook is looked up on each call, so one
        // installed later is used too; without it the device's stored position is answered.
        if (Run_Hooks().mouseRoomX != nullptr) return static_cast<double>(Run_Hooks().mouseRoomX(device));
        return static_cast<double>(IO_FrameState.deviceMouseX[device]);
    };
    mouse.y = [](int32_t device) {
        if (device < 0 || device >= IO_MOUSE_DEVICES) return 0.0;
        // The vertical axis follows the same order: range test, room position, then the stored
        // position.
        if (Run_Hooks().mouseRoomY != nullptr) return static_cast<double>(Run_Hooks().mouseRoomY(device));
        return static_cast<double>(IO_FrameState.deviceMouseY[device]);
    };
    Platform_SetMouseSource(mouse);
}
