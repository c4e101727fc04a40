// The platform-service family: achievements and leaderboards, cloud saving,
// advertising, social networks, URLs, device and display queries, hashing,
// virtual keys and the stubs for the services of other platforms. Most names
// answer fixed results on this platform; the in-app purchase builtins
// register first.
#pragma once

#include <cstdint>

class HTTP_REQ_CONTEXT;

// The GUI layer settings as the builtins hand them to the draw pass, which
// keeps them.
struct ServiceGuiSettings {
    int32_t width = -1;
    int32_t height = -1;
    float xScale = 1.0f;
    float yScale = 1.0f;
    // 2147483648.0 means not given (acts as 0).
    float xOffset = 2147483648.0f;
    float yOffset = 2147483648.0f;
    bool maximise = false;
};

// What the family reads and changes of the window and the draw pass, which
// sit beside this library. Each member may be null: no letterbox (the
// surface fills the display), GUI settings at their defaults and changes to
// them dropped, no GUI pass running, no application surface.
struct ServiceHooks {
    // Where the application surface lands in the window.
    void (*letterboxRect)(float* left, float* top, float* width, float* height) = nullptr;
    void (*readGuiSettings)(ServiceGuiSettings* settings) = nullptr;
    void (*writeGuiSettings)(const ServiceGuiSettings& settings) = nullptr;
    // True while the GUI pass draws; then the GUI view is recomputed at once.
    bool (*guiPassRunning)() = nullptr;
    void (*recomputeGuiView)() = nullptr;
    bool (*appSurfaceEnabled)() = nullptr;
    void (*setAppSurfaceEnabled)(bool on) = nullptr;
    // Keeps the surface's current size as the one the draw pass restores.
    void (*saveAppSurfaceSize)() = nullptr;
    // Opens a file of the save area or the game folder with the desktop's
    // opener; true when launched (default File_ShellExecute).
    bool (*openFile)(const char* path) = nullptr;
};
ServiceHooks Service_SetHooks(const ServiceHooks& hooks);

// The online services the family fronts, which live above the runner: the
// achievement cache and the in-app purchase store (ServiceBackends_Install
// of src/online fills them). Each member may be null: no cache and the
// achievement service off, no purchase builtins.
struct ServiceOnlineHooks {
    // Empties the achievement cache and reads it from its file.
    void (*loadAchievementCache)() = nullptr;
    void (*writeAchievementCache)() = nullptr;
    // One step of the poster that sends the cached records on.
    void (*achievementPosterStep)() = nullptr;
    bool (*achievementsEnabled)() = nullptr;
    void (*setAchievementsEnabled)(bool enabled) = nullptr;
    // Registers the purchase builtins, which come first in the family.
    void (*registerPurchases)() = nullptr;
    // The store's event map and event pump, which Service_Install hands to
    // the start-up and the asynchronous pass: install these first.
    int32_t (*purchaseDataMap)() = nullptr;
    void (*deliverPurchases)() = nullptr;
};
ServiceOnlineHooks Service_SetOnlineHooks(const ServiceOnlineHooks& hooks);

// Registers the family (the "Ulvo.." step of the builtin registration):
// creates the locks, loads the achievement cache, registers the purchase
// builtins, turns the achievement service off and registers the names.
void Service_RegisterFunctions();
// Once per step after the input update: the platform tick, one poster step,
// the pause-event step.
void Service_StepHook();
// At the final release: writes the achievement cache file.
void Service_ExitHook();
// The window was deactivated in favour of another application.
void Service_RegisterPauseEvent();

// The cloud completion routine: the map of five keys, posted as event 67.
void Service_CloudCompletion(HTTP_REQ_CONTEXT* record, int32_t status, const uint8_t* data, int32_t length);

// Connects the family to the runner's start-up, step and shut-down hooks and
// the purchase events to the asynchronous pass; the composition root calls
// it after filling the online hooks.
void Service_Install();
// Back to a fresh process (tests).
void Service_Reset();
