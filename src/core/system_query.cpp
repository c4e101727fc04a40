/*
 * Answers the engine's questions about the machine it runs on and opens web addresses. Display
 * size, mouse state, video adapters, error reports and URL launching go through hooks that setters
 * store in file-level variables; a query whose hook is unset falls back to a neutral answer or a
 * default. Language and region come from the locale environment variables, read afresh on each
 * call. Functions that return char* hand out a new Text_Copy block, while those that return const
 * char* point to constants that must not be freed. The last section gives fixed answers for
 * services that do not exist here.
 */
#include "core/system_query.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "core/console.h"
#include "core/load_save.h"
#include "core/memory_manager.h"
#include "core/number_conv.h"
#include "core/text_util.h"
#include "platform/posix/system.h"

namespace {

constexpr const char* kNoLanguage = "--";
constexpr const char* kMachineIdFile = "/etc/machine-id";
constexpr int32_t kDPI = 96;

PlatformErrorReporter g_reporter = nullptr;
PlatformURLLauncher g_launcher = nullptr;
PlatformAdapterSource g_adapters;
PlatformMouseSource g_mouse;
PlatformDisplaySizeSource g_displaySize = nullptr;

// Before a reporter is set, the message goes to the debug console instead of being lost.
void Report(const char* text) {
    if (g_reporter != nullptr) {
        g_reporter(text, false);
    } else {
        DebugConsole->Output("%s\n", text);
    }
}

// Wraps the opener in the one-argument form of PlatformURLLauncher, so OpenURL can choose between
// it and an installed launcher in one expression.
bool LaunchWithOpener(const char* url) {
    return File_ShellExecute(url, nullptr, nullptr);
}

// The schemes handed to the opener; anything else could name a local
// program or document.
bool SchemeAllowed(const std::string& url) {
    // The scheme is all the text before the first colon; an address without a colon is refused.
    size_t colon = url.find(':');
    if (colon == std::string::npos) return false;
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (scheme == "mailto") return colon + 1 < url.size();
    return (scheme == "http" || scheme == "https") && url.compare(colon, 3, "://") == 0 && colon + 3 < url.size();
}

// The user's locale name: language, then optionally _TERRITORY, .codeset, @modifier.
std::string LocaleName() {
    // The order is the POSIX precedence: LC_ALL overrides LC_MESSAGES, which overrides LANG. An
    // empty variable counts as unset.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') return value;
    }
    return std::string();
}

// "pt_BR.UTF-8" gives "pt". A name with none of the separators, such as "C", is returned whole.
std::string LocaleLanguage(const std::string& locale) {
    return locale.substr(0, locale.find_first_of("_.@"));
}

// Windows primary language ids of the locale languages they cover.
struct LanguageId {
    const char* code;
    int32_t id;
};
// Several codes may share an id, such as "no", "nb" and "nn" with 20; the second table then turns
// the id into a single code. Codes here must be lowercase, because Platform_GetLanguage lowercases
// the locale's language before comparing.
constexpr LanguageId kLocaleLanguages[] = {
    {"af", 54},   {"sq", 28},   {"gsw", 132}, {"am", 94},   {"ar", 1},   {"hy", 43},   {"as", 77},   {"az", 44},
    {"ba", 109},  {"eu", 45},   {"be", 35},   {"bn", 69},   {"br", 126}, {"bg", 2},    {"ku", 146},  {"ckb", 146},
    {"chr", 92},  {"ca", 3},    {"zh", 4},    {"co", 131},  {"hr", 26},  {"sr", 26},   {"bs", 26},   {"cs", 5},
    {"da", 6},    {"prs", 140}, {"dv", 101},  {"nl", 19},   {"en", 9},   {"et", 37},   {"fo", 56},   {"fil", 100},
    {"tl", 100},  {"fi", 11},   {"fr", 12},   {"fy", 98},   {"gl", 86},  {"ka", 55},   {"de", 7},    {"el", 8},
    {"kl", 111},  {"gu", 71},   {"ha", 104},  {"haw", 117}, {"he", 13},  {"iw", 13},   {"hi", 57},   {"hu", 14},
    {"is", 15},   {"ig", 112},  {"id", 33},   {"in", 33},   {"iu", 93},  {"ga", 60},   {"xh", 52},   {"zu", 53},
    {"it", 16},   {"ja", 17},   {"kn", 75},   {"kk", 63},   {"km", 83},  {"quc", 134}, {"qut", 134}, {"rw", 135},
    {"kok", 87},  {"ko", 18},   {"ky", 64},   {"lo", 84},   {"lv", 38},  {"lt", 39},   {"dsb", 46},  {"hsb", 46},
    {"lb", 110},  {"mk", 47},   {"ms", 62},   {"ml", 76},   {"mt", 58},  {"mi", 129},  {"arn", 122}, {"mr", 78},
    {"moh", 124}, {"mn", 80},   {"ne", 97},   {"no", 20},   {"nb", 20},  {"nn", 20},   {"oc", 130},  {"or", 72},
    {"ps", 99},   {"pl", 21},   {"pt", 22},   {"ff", 103},  {"pa", 70},  {"quz", 107}, {"qu", 107},  {"ro", 24},
    {"mo", 24},   {"rm", 23},   {"ru", 25},   {"sah", 133}, {"se", 59},  {"sma", 59},  {"smj", 59},  {"smn", 59},
    {"sms", 59},  {"sa", 79},   {"nso", 108}, {"tn", 50},   {"si", 91},  {"sk", 27},   {"sl", 36},   {"es", 10},
    {"sw", 65},   {"sv", 29},   {"syr", 90},  {"tg", 40},   {"tzm", 95}, {"ta", 73},   {"tt", 68},   {"te", 74},
    {"th", 30},   {"bo", 81},   {"ti", 115},  {"tr", 31},   {"tk", 66},  {"uk", 34},   {"ur", 32},   {"ug", 128},
    {"uz", 67},   {"vi", 42},   {"cy", 82},   {"wo", 136},  {"ii", 120}, {"yo", 106},  {"fa", 41},   {"gd", 145},
    {"my", 85},   {"sd", 89},   {"yi", 61},   {"st", 48},   {"ts", 49},  {"ve", 51},   {"ks", 96},   {"so", 119},
};

// The language table of the user's default locale: first match wins (ids 46
// and 3 appear twice).
constexpr LanguageId kLanguageCodes[] = {
    {"af", 54},   {"sq", 28},  {"gsw", 132}, {"am", 94},   {"ar", 1},    {"hy", 43},  {"as", 77},   {"az", 44},
    {"ba", 109},  {"eu", 45},  {"be", 35},   {"bn", 69},   {"br", 126},  {"bg", 2},   {"ku", 146},  {"chr", 92},
    {"ca", 3},    {"zh", 4},   {"co", 131},  {"hr", 26},   {"cs", 5},    {"da", 6},   {"prs", 140}, {"dv", 101},
    {"nl", 19},   {"en", 9},   {"et", 37},   {"fo", 56},   {"fil", 100}, {"fi", 11},  {"fr", 12},   {"fy", 98},
    {"gl", 86},   {"ka", 55},  {"de", 7},    {"el", 8},    {"kl", 111},  {"gu", 71},  {"ha", 104},  {"haw", 117},
    {"he", 13},   {"hi", 57},  {"hu", 14},   {"is", 15},   {"ig", 112},  {"id", 33},  {"iu", 93},   {"ga", 60},
    {"xh", 52},   {"zu", 53},  {"it", 16},   {"ja", 17},   {"kn", 75},   {"kk", 63},  {"kh", 83},   {"qut", 134},
    {"rw", 135},  {"kok", 87}, {"ko", 18},   {"ky", 64},   {"lo", 84},   {"lv", 38},  {"lt", 39},   {"dsb", 46},
    {"lb", 110},  {"mk", 47},  {"ms", 62},   {"ml", 76},   {"mt", 58},   {"mi", 129}, {"arn", 122}, {"mr", 78},
    {"moh", 124}, {"mn", 80},  {"ne", 97},   {"no", 20},   {"oc", 130},  {"or", 72},  {"ps", 99},   {"pl", 21},
    {"pt", 22},   {"ff", 103}, {"pa", 70},   {"quz", 107}, {"ro", 24},   {"rm", 23},  {"ru", 25},   {"sah", 133},
    {"smn", 59},  {"sa", 79},  {"nso", 108}, {"tn", 50},   {"si", 91},   {"sk", 27},  {"sl", 36},   {"es", 10},
    {"sw", 65},   {"sv", 29},  {"syr", 90},  {"tg", 40},   {"tzm", 95},  {"ta", 73},  {"tt", 68},   {"te", 74},
    {"th", 30},   {"bo", 81},  {"ti", 115},  {"tr", 31},   {"tk", 66},   {"uk", 34},  {"hsb", 46},  {"ur", 32},
    {"ug", 128},  {"uz", 67},  {"ca", 3},    {"vi", 42},   {"cy", 82},   {"wo", 136}, {"ii", 120},  {"yo", 106},
};
// Guards the table's length against a row lost or added by accident. The order matters as well,
// since the first row with an id wins.
static_assert(std::size(kLanguageCodes) == 120);

}  // namespace

// Passing null brings back the debug console fallback in Report.
void Platform_SetErrorReporter(PlatformErrorReporter reporter) {
    g_reporter = reporter;
}

// Passing null brings back LaunchWithOpener.
void Platform_SetURLLauncher(PlatformURLLauncher launcher) {
    g_launcher = launcher;
}

// The struct is copied, so the caller's own need not outlive the call, but the functions it points
// to must stay callable.
void Platform_SetAdapterSource(const PlatformAdapterSource& source) {
    g_adapters = source;
}

const PlatformAdapterSource& Platform_AdapterSource() {
    return g_adapters;
}

void Platform_SetMouseSource(const PlatformMouseSource& source) {
    g_mouse = source;
}

// The reference is to the live global, so a holder sees any source that is set later.
const PlatformMouseSource& Platform_MouseSource() {
    return g_mouse;
}

char* OpenURL_Normalise(const char* url) {
    std::string out;
    for (const char* p = url != nullptr ? url : ""; *p != '\0'; ++p) {
        char c = *p == '\\' ? '/' : *p;
        if (c == '/' && !out.empty() && out.back() == '/') {
            size_t before = out.size() - 1;
            // An index of 0 means the slash opens the text, so there is no character before it to
            // look at; testing that first keeps the index from wrapping.
            if (before == 0 || out[before - 1] != ':') continue;
        }
        out += c;
    }
    return Text_Copy(out.c_str());
}

int32_t OpenURL(const char* url) {
    char* normalised = OpenURL_Normalise(url);
    // The text is moved into a std::string and its block freed at once, so the code below needs no
    // cleanup.
    std::string address = normalised;
    MemoryManager_Free(normalised);
    bool launched = false;
    // The check runs on the normalised text, the same one that is launched, so both see identical
    // characters.
    if (!SchemeAllowed(address)) {
        DebugConsole->Output("OpenURL: Only http, https and mailto addresses are opened.\n");
    } else {
        launched = (g_launcher != nullptr ? g_launcher : LaunchWithOpener)(address.c_str());
        if (!launched) DebugConsole->Output("OpenURL: ShellExecute failed.\n");
    }
    // The result is 0 for success and 1 for failure. A refused scheme and a failed launch both end
    // in the same report.
    if (launched) return 0;
    Report("Could not launch openUrl");
    return 1;
}

int32_t Platform_GetOSVersion() {
    int major = 0;
    int minor = 0;
    // These limits keep the minor number within the low 16 bits and the result from going
    // negative, so -1 can only mean failure. Kernel 5.15 gives 5 * 65536 + 15 = 327695.
    if (!Platform_KernelVersion(&major, &minor) || major < 0 || minor < 0 || minor > 0xFFFF || major > 0x7FFF) {
        return -1;
    }
    return major * 65536 + minor;
}

const char* Platform_LanguageForId(int32_t primaryLanguageId) {
    for (const LanguageId& entry : kLanguageCodes) {
        if (entry.id == primaryLanguageId) return entry.code;
    }
    return kNoLanguage;
}

// Goes from code to id and back to code, so related languages fold together: "sr_RS.UTF-8" gives
// "sr", then 26, then "hr", the first row with that id. An unlisted language such as "C" gives
// "--", and so does an id without a row in the second table.
const char* Platform_GetLanguage() {
    std::string language = LocaleLanguage(LocaleName());
    for (char& c : language) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (const LanguageId& entry : kLocaleLanguages) {
        if (language == entry.code) return Platform_LanguageForId(entry.id);
    }
    return kNoLanguage;
}

char* Platform_GetRegion() {
    std::string locale = LocaleName();
    size_t start = locale.find('_');
    std::string region;
    if (start != std::string::npos) {
        // For "en_GB.UTF-8" the underscore is at 2 and the dot at 5, so 5 - 2 - 1 = 2 characters
        // are taken: "GB". Without an underscore the region stays empty.
        size_t end = locale.find_first_of(".@", start + 1);
        region = locale.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    }
    // The region is cut to at most 10 characters, whatever the environment holds.
    if (region.size() > 10) region.resize(10);
    return Text_Copy(region.c_str());
}

int32_t Platform_GetDPIX() {
    return kDPI;
}

int32_t Platform_GetDPIY() {
    return kDPI;
}

bool Platform_IsNetworkConnected() {
    return Platform_AnyInterfaceUp();
}

// Fills a new map with numbered keys for each adapter and returns the map's index, or -1 when no
// map can be created. With no adapter source the map is still created and returned without
// entries.
int32_t Platform_GetInfo(const PlatformInfoMap& map) {
    if (map.create == nullptr) return -1;
    int32_t index = map.create();
    int32_t count = g_adapters.count != nullptr && g_adapters.get != nullptr ? g_adapters.count() : 0;
    for (int32_t i = 0; i < count; ++i) {
        PlatformAdapter a{};
        // An adapter that cannot be read is skipped but keeps its number, so the keys may have
        // gaps: 0 and 2 without 1.
        if (!g_adapters.get(i, &a)) continue;
        // The longest key, with a ten-digit number, takes 45 bytes with its NUL, and the braced
        // identifier takes 39, so both buffers have room. Longer key names need this counted
        // again.
        char key[64];
        char text[48];
        if (map.addString != nullptr) {
            std::snprintf(key, sizeof key, "video_adapter_%d_name", i);
            map.addString(index, key, a.name != nullptr ? a.name : "");
            std::snprintf(key, sizeof key, "video_adapter_%d_device_name", i);
            map.addString(index, key, a.deviceName != nullptr ? a.deviceName : "");
            std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", a.guidData1,
                          a.guidData2, a.guidData3, a.guidData4[0], a.guidData4[1], a.guidData4[2], a.guidData4[3],
                          a.guidData4[4], a.guidData4[5], a.guidData4[6], a.guidData4[7]);
            std::snprintf(key, sizeof key, "video_adapter_%d_device_identifier", i);
            map.addString(index, key, text);
        }
        if (map.addReal != nullptr) {
            // The version is split because a double holds any 32-bit half exactly but not every
            // 64-bit value. The halves are stored as signed numbers, so a low half of 0xFFFFFFFF
            // appears as -1.
            auto version = static_cast<uint64_t>(a.driverVersion);
            std::snprintf(key, sizeof key, "video_adapter_%d_driver_version_high", i);
            map.addReal(index, key, static_cast<double>(static_cast<int32_t>(version >> 32)));
            std::snprintf(key, sizeof key, "video_adapter_%d_driver_version_low", i);
            map.addReal(index, key, static_cast<double>(static_cast<int32_t>(version & 0xFFFFFFFFu)));
        }
    }
    return index;
}

// The caller gets a new text in either case; a failed read is told only by the words "NOT
// SUPPORTED". The out pointer must not be null.
void Platform_GetMachineId(char** out) {
    std::string id;
    *out = Text_Copy(Platform_ReadMachineId(kMachineIdFile, id) ? id.c_str() : "NOT SUPPORTED");
}

void Platform_SetDisplaySizeSource(PlatformDisplaySizeSource source) {
    g_displaySize = source;
}

// The source reports both sizes at once, and the height is dropped here. Starting from 0 makes the
// answer 0 when no source is set.
int32_t Platform_GetGUIWidth() {
    int32_t width = 0, height = 0;
    if (g_displaySize != nullptr) g_displaySize(&width, &height);
    return width;
}

int32_t Platform_GetGUIHeight() {
    int32_t width = 0, height = 0;
    if (g_displaySize != nullptr) g_displaySize(&width, &height);
    return height;
}

// Device and button arrive as doubles and are rounded to whole numbers. The null test comes first,
// so without a source the answer is false and nothing is called.
bool Platform_MouseCheckButton(double device, double button) {
    return g_mouse.checkButton != nullptr && g_mouse.checkButton(Num_RoundToInt32(device), Num_RoundToInt32(button));
}

bool Platform_MouseCheckButtonPressed(double device, double button) {
    return g_mouse.checkButtonPressed != nullptr &&
           g_mouse.checkButtonPressed(Num_RoundToInt32(device), Num_RoundToInt32(button));
}

bool Platform_MouseCheckButtonReleased(double device, double button) {
    return g_mouse.checkButtonReleased != nullptr &&
           g_mouse.checkButtonReleased(Num_RoundToInt32(device), Num_RoundToInt32(button));
}

// Without a source the answer is 0.0, which cannot be told apart from a pointer at the left edge.
double Platform_MouseX(double device) {
    return g_mouse.x != nullptr ? g_mouse.x(Num_RoundToInt32(device)) : 0.0;
}

double Platform_MouseY(double device) {
    return g_mouse.y != nullptr ? g_mouse.y(Num_RoundToInt32(device)) : 0.0;
}

// ---- Services this platform does not have ----

int32_t Platform_GetOSType() {
    return 0;
}

int32_t Platform_GetDeviceType() {
    return -1;
}

int32_t Platform_GetCPUDetails() {
    return 0;
}

int32_t Platform_GetOrientation() {
    return 0;
}

void Platform_LockOrientation(int32_t) {}

const char* Platform_GetUserName() {
    return "player";
}

// The callback runs before this returns, so the caller learns at once that achievements are off.
void Platform_InitAchievements(void (*setEnabled)(bool enabled)) {
    if (setEnabled != nullptr) setEnabled(false);
}

bool Platform_SendCachedAchievement(const char*, float) {
    return false;
}

bool Platform_SendCachedScore(const char*, int32_t) {
    return false;
}

void Platform_ServiceTick() {}

void Platform_RegisterConstants() {}

int32_t Platform_LeaveRating() {
    return 0;
}

int32_t Platform_EnableAds(int32_t) {
    return 0;
}

int32_t Platform_DisableAds(int32_t) {
    return 0;
}

bool Platform_AdsAvailable() {
    return false;
}

int32_t Platform_AdsDisplayWidth() {
    return 0;
}

int32_t Platform_AdsDisplayHeight() {
    return 0;
}

int32_t Platform_AchievementLoginStatus() {
    return 0;
}

int32_t Platform_FacebookCall() {
    return 0;
}

const char* Platform_FacebookStatus() {
    return "IDLE";
}

const char* Platform_FacebookUserId() {
    return "";
}

const char* Platform_FacebookAccessToken() {
    return "";
}

// Gives a new block and not a literal, so the caller can free it like the other char* results.
char* Platform_AcceptChallenge() {
    return Text_Copy("");
}
