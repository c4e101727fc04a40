// Machine queries and the platform's service layer. A few routines do real
// work (opening a URL, the OS version, language and region, the network
// state, the display adapters, the machine identifier); the services this
// platform does not have (stores, advertising, social networks, achievement
// posting) answer with fixed results, so games written for other platforms
// run unchanged.
#pragma once

#include <cstdint>

// ---- Hooks the higher layers install ----

// The runner's error report (text, fatal); without it reports go to the
// debug console.
using PlatformErrorReporter = void (*)(const char* text, bool fatal);
void Platform_SetErrorReporter(PlatformErrorReporter reporter);

// Starts the desktop's opener with the URL as its one argument; true when it
// started. The default runs xdg-open without a shell; tests install a fake.
using PlatformURLLauncher = bool (*)(const char* url);
void Platform_SetURLLauncher(PlatformURLLauncher launcher);

// One display adapter as the graphics layer describes it.
struct PlatformAdapter {
    const char* name;
    const char* deviceName;
    int64_t driverVersion;  // high and low 32-bit halves
    uint32_t guidData1;
    uint16_t guidData2;
    uint16_t guidData3;
    uint8_t guidData4[8];
};
// The graphics layer's adapter list: the count, and one adapter by index.
struct PlatformAdapterSource {
    int32_t (*count)() = nullptr;
    bool (*get)(int32_t index, PlatformAdapter* out) = nullptr;
};
void Platform_SetAdapterSource(const PlatformAdapterSource& source);
const PlatformAdapterSource& Platform_AdapterSource();

// The map operations os_get_info fills its result with (the data-structure
// layer's by-index map routines).
struct PlatformInfoMap {
    int32_t (*create)() = nullptr;
    void (*addString)(int32_t map, const char* key, const char* value) = nullptr;
    void (*addReal)(int32_t map, const char* key, double value) = nullptr;
};

// The input state's mouse queries (device, button) and positions (device).
struct PlatformMouseSource {
    bool (*checkButton)(int32_t device, int32_t button) = nullptr;
    bool (*checkButtonPressed)(int32_t device, int32_t button) = nullptr;
    bool (*checkButtonReleased)(int32_t device, int32_t button) = nullptr;
    double (*x)(int32_t device) = nullptr;
    double (*y)(int32_t device) = nullptr;
};
void Platform_SetMouseSource(const PlatformMouseSource& source);
const PlatformMouseSource& Platform_MouseSource();

// ---- Routines with real work ----

// Opens an http, https or mailto address in the user's browser: 0 when
// launched, 1 on failure (reported as "Could not launch openUrl"). Every '\'
// becomes '/' and "//" becomes '/' unless it follows a ':'.
int32_t OpenURL(const char* url);
// The address OpenURL would open: a new memory-manager text the caller frees.
char* OpenURL_Normalise(const char* url);

// major x 65536 + minor of the kernel version, -1 when it cannot be read.
int32_t Platform_GetOSVersion();
// The language code of the user's locale ($LC_ALL, else $LC_MESSAGES, else
// $LANG), "--" when the language has no entry. A static text.
const char* Platform_GetLanguage();
// The language code that a Windows primary language id has, "--" for none.
const char* Platform_LanguageForId(int32_t primaryLanguageId);
// The country of the user's locale as a new text ("" when it names none).
char* Platform_GetRegion();
int32_t Platform_GetDPIX();
int32_t Platform_GetDPIY();
bool Platform_IsNetworkConnected();
// A new map describing the display adapters; its index (-1 without map operations).
int32_t Platform_GetInfo(const PlatformInfoMap& map);
// A new text of the machine identifier, or "NOT SUPPORTED".
void Platform_GetMachineId(char** out);

// The size of the window's drawing area (the back buffer), which the
// graphics device keeps and hands over through its source; 0 without one.
using PlatformDisplaySizeSource = void (*)(int32_t* width, int32_t* height);
void Platform_SetDisplaySizeSource(PlatformDisplaySizeSource source);
int32_t Platform_GetGUIWidth();
int32_t Platform_GetGUIHeight();

// device_mouse_check_button and the other per-device mouse builtins: the
// arguments are rounded to the nearest integers and handed to the input state.
bool Platform_MouseCheckButton(double device, double button);
bool Platform_MouseCheckButtonPressed(double device, double button);
bool Platform_MouseCheckButtonReleased(double device, double button);
double Platform_MouseX(double device);
double Platform_MouseY(double device);

// ---- Services this platform does not have ----

// Always 0 on this platform.
int32_t Platform_GetOSType();
// os_device: -1.
int32_t Platform_GetDeviceType();
// Ulvo_GetCPUDetails: 0.
int32_t Platform_GetCPUDetails();
// display_get_orientation: 0; the orientation lock does nothing.
int32_t Platform_GetOrientation();
void Platform_LockOrientation(int32_t orientation);
// Prefixes the achievement-cache file name.
const char* Platform_GetUserName();
// Turns the achievement service off through the given switch.
void Platform_InitAchievements(void (*setEnabled)(bool enabled));
// Cached achievements and scores cannot be sent: they stay cached.
bool Platform_SendCachedAchievement(const char* name, float value);
bool Platform_SendCachedScore(const char* name, int32_t value);
// The per-step service update and the platform part of the constant registration.
void Platform_ServiceTick();
void Platform_RegisterConstants();
// shop_leave_rating, ads_enable and ads_disable: 0.
int32_t Platform_LeaveRating();
int32_t Platform_EnableAds(int32_t slot);
int32_t Platform_DisableAds(int32_t slot);
// The advertising and engagement queries: nothing is available.
bool Platform_AdsAvailable();
int32_t Platform_AdsDisplayWidth();
int32_t Platform_AdsDisplayHeight();
// Achievement login state: 0.
int32_t Platform_AchievementLoginStatus();
// The social-network calls: 0; the status "IDLE"; the user id and access token empty.
int32_t Platform_FacebookCall();
const char* Platform_FacebookStatus();
const char* Platform_FacebookUserId();
const char* Platform_FacebookAccessToken();
// openfeint_accept_challenge: a new empty text.
char* Platform_AcceptChallenge();
