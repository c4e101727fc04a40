/*
 * Checks the system queries and the URL opener against fakes or against what the system itself
 * reports. Launchers, error reporters, adapters, mouse and display size are installed through
 * setter functions as process-wide hooks, so each test that installs one also removes it. The
 * fakes record their arguments in globals, which are cleared before the calls that are checked.
 * Language and region depend on environment variables, which a guard object clears and restores,
 * while version, network and machine id are compared with files read by the test.
 */
#include "core/system_query.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "platform/posix/system.h"

namespace fs = std::filesystem;

namespace {

// A file that can't be opened gives an empty string, which the kernel version test uses to decide
// whether to skip.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Takes ownership of text allocated by the memory manager: copies it, then frees it. Null becomes
// "<null>", so it can't pass for an empty string in a comparison.
std::string Take(char* text) {
    std::string s = text != nullptr ? text : "<null>";
    MemoryManager_Free(text);
    return s;
}

// Sets the locale variables for one test and puts them back afterwards.
class LocaleEnvironment {
public:
    // Remembers only the variables that were set, then clears them all, so a test starts with no
    // locale whatever the machine uses. A name absent from the saved map tells the destructor to
    // unset it again.
    LocaleEnvironment() {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            if (value != nullptr) saved_[name] = value;
            unsetenv(name);
        }
    }
    ~LocaleEnvironment() {
        for (const char* name : kNames) {
            auto found = saved_.find(name);
            if (found != saved_.end()) {
                setenv(name, found->second.c_str(), 1);
            } else {
                unsetenv(name);
            }
        }
    }
    // A copy would restore the environment a second time, possibly while another object is still
    // using it.
    LocaleEnvironment(const LocaleEnvironment&) = delete;
    LocaleEnvironment& operator=(const LocaleEnvironment&) = delete;
    // Only the names in kNames are put back afterwards, so setting another variable here would
    // leak into later tests.
    void Set(const char* name, const char* value) { setenv(name, value, 1); }

private:
    static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::map<std::string, std::string> saved_;
};

std::vector<std::string> g_launched;
bool g_launchResult = true;
// Records the address it was given and answers with g_launchResult, so no real browser or mail
// program starts.
bool FakeLauncher(const char* url) {
    g_launched.push_back(url);
    return g_launchResult;
}
std::vector<std::pair<std::string, bool>> g_reports;
void CaptureReport(const char* text, bool fatal) {
    g_reports.emplace_back(text, fatal);
}

// Clears the records and sets the launch result back to true, since one test turns it to false and
// the globals outlive each test.
class OpenURLTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_launched.clear();
        g_reports.clear();
        g_launchResult = true;
        Platform_SetURLLauncher(FakeLauncher);
        Platform_SetErrorReporter(CaptureReport);
    }
    void TearDown() override {
        Platform_SetURLLauncher(nullptr);
        Platform_SetErrorReporter(nullptr);
    }
};

TEST_F(OpenURLTest, NormalisesSlashesButKeepsTheSchemes) {
    const struct {
        const char* url;
        const char* opened;
    } cases[] = {
        {"http://host//a\\b", "http://host/a/b"},
        {"https://example.com/x?y=1", "https://example.com/x?y=1"},
        {"HTTP:\\\\host\\\\\\page", "HTTP://host/page"},
        {"http:///three", "http://three"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OpenURL(c.url), 0) << c.url;
        ASSERT_FALSE(g_launched.empty());
        EXPECT_EQ(g_launched.back(), c.opened);
    }
    EXPECT_TRUE(g_reports.empty());
    // The normaliser itself accepts other schemes. The refusal to open them belongs to OpenURL, as
    // the next test shows with this same address.
    EXPECT_EQ(Take(OpenURL_Normalise("scheme://host//a\\b")), "scheme://host/a/b");
}

TEST_F(OpenURLTest, OnlyWebAndMailAddressesAreLaunched) {
    // Besides other schemes, options and paths, the list holds web and mail prefixes with no
    // address behind them, and "http:/x", which lacks the second slash. Each must give 1 and one
    // non-fatal report without reaching the launcher.
    for (const char* url : {"scheme://host//a\\b", "file:///etc/passwd", "javascript:alert(1)", "-h", "/usr/bin/xterm",
                            "http:", "http://", "mailto:", "", "http:/x"}) {
        EXPECT_EQ(OpenURL(url), 1) << url;
        EXPECT_EQ(g_reports.size(), 1u) << url;
        // EXPECT_EQ doesn't stop the test, so this guard prevents indexing an empty vector when
        // the count above is wrong.
        if (!g_reports.empty()) {
            EXPECT_EQ(g_reports[0].first, "Could not launch openUrl");
            EXPECT_FALSE(g_reports[0].second);
        }
        g_reports.clear();
    }
    EXPECT_EQ(OpenURL(nullptr), 1);
    EXPECT_TRUE(g_launched.empty());
}

TEST_F(OpenURLTest, AFailedLaunchIsReported) {
    g_launchResult = false;
    EXPECT_EQ(OpenURL("https://example.com"), 1);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].first, "Could not launch openUrl");
}

TEST(SystemQuery, LanguageTableFirstRowWins) {
    // Several ids map to codes that the locale test also expects, such as "dsb", "kh" and "smn".
    // Ids 41, 0 and 1024 give "--", the answer for no known language.
    const struct {
        int32_t id;
        const char* code;
    } cases[] = {{6, "da"},  {9, "en"},  {4, "zh"},  {46, "dsb"}, {3, "ca"},  {83, "kh"}, {59, "smn"},
                 {20, "no"}, {26, "hr"}, {54, "af"}, {106, "yo"}, {41, "--"}, {0, "--"},  {1024, "--"}};
    for (const auto& c : cases)
        EXPECT_STREQ(Platform_LanguageForId(c.id), c.code) << c.id;
}

TEST(SystemQuery, LanguageAndRegionFromTheLocaleEnvironment) {
    LocaleEnvironment env;
    // Language and region are found separately: "xx_YY" has no known language but still gives the
    // region YY. The region ends at a dot or an at sign and keeps its case, while the language is
    // matched in either case, so "EN_us" gives "en" and "us".
    const struct {
        const char* locale;
        const char* language;
        const char* region;
    } cases[] = {
        {"da_DK.UTF-8", "da", "DK"},
        {"hsb_DE", "dsb", "DE"},
        {"km_KH.UTF-8", "kh", "KH"},
        {"nb_NO.UTF-8", "no", "NO"},
        {"sr_RS@latin", "hr", "RS"},
        {"fa_IR", "--", "IR"},
        {"C", "--", ""},
        {"POSIX", "--", ""},
        {"zh_TW.Big5", "zh", "TW"},
        {"se_NO", "smn", "NO"},
        {"ca_ES@valencia", "ca", "ES"},
        {"EN_us", "en", "us"},
        {"en", "en", ""},
        {"xx_YY", "--", "YY"},
    };
    for (const auto& c : cases) {
        env.Set("LANG", c.locale);
        EXPECT_STREQ(Platform_GetLanguage(), c.language) << c.locale;
        EXPECT_EQ(Take(Platform_GetRegion()), c.region) << c.locale;
    }
    env.Set("LANG", "de_DE.UTF-8");
    // LC_MESSAGES outranks LANG, and LC_ALL outranks both, but only when it isn't empty: the empty
    // value below leaves French in force.
    env.Set("LC_MESSAGES", "fr_FR.UTF-8");
    EXPECT_STREQ(Platform_GetLanguage(), "fr");
    env.Set("LC_ALL", "");
    EXPECT_STREQ(Platform_GetLanguage(), "fr");
    env.Set("LC_ALL", "it_IT");
    EXPECT_STREQ(Platform_GetLanguage(), "it");
    EXPECT_EQ(Take(Platform_GetRegion()), "IT");
}

TEST(SystemQuery, NoLocaleGivesNoLanguage) {
    LocaleEnvironment env;
    EXPECT_STREQ(Platform_GetLanguage(), "--");
    EXPECT_EQ(Take(Platform_GetRegion()), "");
}

TEST(SystemQuery, DisplayDensityIsAlways96) {
    EXPECT_EQ(Platform_GetDPIX(), 96);
    EXPECT_EQ(Platform_GetDPIY(), 96);
}

// The kernel's own text, read from /proc rather than uname.
TEST(SystemQuery, OSVersionIsTheKernelsMajorAndMinor) {
    std::string release = ReadText("/proc/sys/kernel/osrelease");
    if (release.empty()) GTEST_SKIP() << "no /proc";
    int major = 0, minor = 0;
    // from_chars stops at the dot, and ptr + 1 steps over it to the minor number. A release
    // starting with 5.15 gives 5 * 65536 + 15 = 327695.
    auto first = std::from_chars(release.data(), release.data() + release.size(), major);
    std::from_chars(first.ptr + 1, release.data() + release.size(), minor);
    EXPECT_EQ(Platform_GetOSVersion(), major * 65536 + minor);
}

// The interface flags as sysfs shows them (0x1 up, 0x8 loopback).
TEST(SystemQuery, NetworkStateFollowsTheInterfaces) {
    if (!fs::exists("/sys/class/net")) GTEST_SKIP() << "no sysfs";
    bool expected = false;
    for (const auto& entry : fs::directory_iterator("/sys/class/net")) {
        std::string text = ReadText(entry.path() / "flags");
        unsigned flags = 0;
        // from_chars doesn't accept a "0x" prefix, so two characters are skipped. Flags of 0x1003
        // count as connected, while 0x9 is up but loopback and doesn't.
        if (text.size() > 2) std::from_chars(text.data() + 2, text.data() + text.size(), flags, 16);
        if ((flags & 0x1) != 0 && (flags & 0x8) == 0) expected = true;
    }
    EXPECT_EQ(Platform_IsNetworkConnected(), expected);
}

TEST(SystemQuery, MachineIdFileRules) {
    fs::path dir = fs::temp_directory_path() / ("machine_id_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Digits of either case and dashes are accepted, and the final newline is dropped. The last
    // entry has 65 digits and is refused for its length.
    const struct {
        const char* content;
        bool ok;
        const char* id;
    } cases[] = {
        {"0123456789abcdef0123456789ABCDEF\n", true, "0123456789abcdef0123456789ABCDEF"},
        {"4c4c4544-0036-4810-8033-b3c04f4e3732", true, "4c4c4544-0036-4810-8033-b3c04f4e3732"},
        {"", false, ""},
        {"\n", false, ""},
        {"not hex at all\n", false, ""},
        {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0\n", false, ""},
    };
    for (const auto& c : cases) {
        std::ofstream(dir / "id", std::ios::binary) << c.content;
        // Starts with junk so that a refused file can be seen to clear the output rather than
        // leave it alone.
        std::string id = "junk";
        EXPECT_EQ(Platform_ReadMachineId((dir / "id").c_str(), id), c.ok) << c.content;
        EXPECT_EQ(id, c.id);
    }
    std::string id;
    EXPECT_FALSE(Platform_ReadMachineId((dir / "missing").c_str(), id));
    fs::remove_all(dir);

    char* text = nullptr;
    Platform_GetMachineId(&text);
    // This text stands in when /etc/machine-id can't be read or breaks the rules above, so the
    // expected value depends on the machine running the test.
    std::string expected = "NOT SUPPORTED";
    if (Platform_ReadMachineId("/etc/machine-id", id)) expected = id;
    EXPECT_EQ(Take(text), expected);
}

std::map<std::string, std::string> g_info;
// Returns a handle that the two add functions check, which proves that the created map is the one
// being filled. Clearing here also makes every query start from an empty record.
int32_t InfoCreate() {
    g_info.clear();
    return 7;
}
void InfoAddString(int32_t map, const char* key, const char* value) {
    EXPECT_EQ(map, 7);
    g_info[key] = value;
}
// Stored as an integer, because std::to_string on a double would add decimals and give
// "65538.000000".
void InfoAddReal(int32_t map, const char* key, double value) {
    EXPECT_EQ(map, 7);
    g_info[key] = std::to_string(static_cast<int64_t>(value));
}

TEST(SystemQuery, InfoMapDescribesTheAdapters) {
    PlatformAdapterSource source;
    source.count = [] { return 2; };
    source.get = [](int32_t index, PlatformAdapter* out) {
        *out = PlatformAdapter{
            index == 0 ? "Card" : "Other", "\\\\.\\DISPLAY1", 0x0001000200030004, 0x12345678, 0x9ABC, 0xDEF0,
            {1, 2, 3, 4, 5, 6, 7, 0xFF}};
        return true;
    };
    Platform_SetAdapterSource(source);
    PlatformInfoMap map;
    map.create = InfoCreate;
    map.addString = InfoAddString;
    map.addReal = InfoAddReal;
    EXPECT_EQ(Platform_GetInfo(map), 7);
    // Two adapters with five entries each: name, device name, device identifier and the two halves
    // of the driver version.
    EXPECT_EQ(g_info.size(), 10u);
    EXPECT_EQ(g_info["video_adapter_0_name"], "Card");
    EXPECT_EQ(g_info["video_adapter_1_name"], "Other");
    EXPECT_EQ(g_info["video_adapter_0_device_name"], "\\\\.\\DISPLAY1");
    EXPECT_EQ(g_info["video_adapter_1_device_identifier"], "{12345678-9ABC-DEF0-0102-0304050607FF}");
    // The version 0x0001000200030004 is split into 32-bit halves: 0x00010002 is 65538 and
    // 0x00030004 is 196612.
    EXPECT_EQ(g_info["video_adapter_0_driver_version_high"], "65538");
    EXPECT_EQ(g_info["video_adapter_0_driver_version_low"], "196612");

    // Without an adapter source the map is still created, only empty. Without map functions there
    // is nothing to create, and the result is -1.
    Platform_SetAdapterSource(PlatformAdapterSource{});
    EXPECT_EQ(Platform_GetInfo(map), 7);
    EXPECT_TRUE(g_info.empty());
    EXPECT_EQ(Platform_GetInfo(PlatformInfoMap{}), -1);
}

std::vector<int32_t> g_mouseArgs;

TEST(SystemQuery, MouseQueriesTakeTheNearestIntegers) {
    PlatformMouseSource source;
    source.checkButton = [](int32_t device, int32_t button) {
        g_mouseArgs.push_back(device);
        g_mouseArgs.push_back(button);
        return true;
    };
    source.x = [](int32_t device) { return device * 10.0; };
    Platform_SetMouseSource(source);
    // Halves go to the even neighbour, so 2.5 gives 2 while 3.5 gives 4. The button 0.7 becomes 1
    // in each case.
    const struct {
        double value;
        int32_t rounded;
    } cases[] = {{1.4, 1}, {1.6, 2}, {2.5, 2}, {3.5, 4}, {-0.6, -1}, {0.49, 0}};
    for (const auto& c : cases) {
        g_mouseArgs.clear();
        EXPECT_TRUE(Platform_MouseCheckButton(c.value, 0.7));
        ASSERT_EQ(g_mouseArgs.size(), 2u);
        EXPECT_EQ(g_mouseArgs[0], c.rounded) << c.value;
        EXPECT_EQ(g_mouseArgs[1], 1);
        EXPECT_EQ(Platform_MouseX(c.value), c.rounded * 10.0);
    }
    // The source above sets no function for pressed buttons or for y, so these fall back to false
    // and 0.
    EXPECT_FALSE(Platform_MouseCheckButtonPressed(0, 1));
    EXPECT_EQ(Platform_MouseY(0), 0.0);
    Platform_SetMouseSource(PlatformMouseSource{});
    EXPECT_FALSE(Platform_MouseCheckButton(0, 1));
}

TEST(SystemQuery, DisplaySizeComesFromItsSource) {
    EXPECT_EQ(Platform_GetGUIWidth(), 0);
    Platform_SetDisplaySizeSource([](int32_t* width, int32_t* height) {
        *width = 640;
        *height = 480;
    });
    EXPECT_EQ(Platform_GetGUIWidth(), 640);
    EXPECT_EQ(Platform_GetGUIHeight(), 480);
    Platform_SetDisplaySizeSource(nullptr);
    EXPECT_EQ(Platform_GetGUIHeight(), 0);
}

TEST(SystemQuery, ServicesThisPlatformDoesNotHave) {
    EXPECT_EQ(Platform_GetOSType(), 0);
    EXPECT_EQ(Platform_GetDeviceType(), -1);
    EXPECT_EQ(Platform_GetCPUDetails(), 0);
    EXPECT_EQ(Platform_GetOrientation(), 0);
    EXPECT_STREQ(Platform_GetUserName(), "player");
    EXPECT_FALSE(Platform_SendCachedAchievement("a", 1.0f));
    EXPECT_FALSE(Platform_SendCachedScore("a", 1));
    EXPECT_EQ(Platform_LeaveRating(), 0);
    EXPECT_EQ(Platform_EnableAds(0), 0);
    EXPECT_EQ(Platform_DisableAds(0), 0);
    EXPECT_FALSE(Platform_AdsAvailable());
    EXPECT_EQ(Platform_AdsDisplayWidth(), 0);
    EXPECT_EQ(Platform_AdsDisplayHeight(), 0);
    EXPECT_EQ(Platform_AchievementLoginStatus(), 0);
    EXPECT_EQ(Platform_FacebookCall(), 0);
    EXPECT_STREQ(Platform_FacebookStatus(), "IDLE");
    EXPECT_STREQ(Platform_FacebookUserId(), "");
    EXPECT_STREQ(Platform_FacebookAccessToken(), "");
    EXPECT_EQ(Take(Platform_AcceptChallenge()), "");
    // The lambda captures nothing, so the flag must be static. It starts as true so that the
    // callback's false can be noticed.
    static bool enabled = true;
    Platform_InitAchievements([](bool on) { enabled = on; });
    EXPECT_FALSE(enabled);
}

}  // namespace
