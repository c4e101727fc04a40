/*
 * Checks how the runner's options are filled from a game image, from the Windows section of an ini
 * text and from command-line switches, and how a game file is picked through a dialog hook. The
 * base fixture puts hooks, switches and options back to their starting state around each test. A
 * test then either builds an image from JSON and loads it through the runner, or packs raw words
 * and hands them to Options_Load. Results land in globals such as Options and SleepMargin, so
 * hooks and switches are set before the load that should see them.
 */
#include "runner/game_options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/ini_file.h"
#include "core/memory_manager.h"
#include "core/timing.h"
#include "image_builder.h"
#include "runner_load.h"
#include "script/object_base.h"

namespace {

// Holds the colours in call order, so a test can tell no call, one call and repeated calls apart.
std::vector<uint32_t> g_windowColours;
void RecordColour(uint32_t colour) {
    g_windowColours.push_back(colour);
}

class GameOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        GameOptionsHooks hooks;
        hooks.setWindowColour = RecordColour;
        Options_SetHooks(hooks);
        Options_SetCommandLine(OptionsCommandLine());
        // Emptied before the reset, not after it: a colour passed on by Options_Reset itself would
        // stay in the list and fail the tests that expect it empty.
        g_windowColours.clear();
        Options_Reset();
    }
    void TearDown() override {
        // The image is unloaded first, while the hooks and switches it was loaded under are still
        // set.
        ImageBuilder_UnloadFromRunner();
        Options_SetHooks(GameOptionsHooks());
        Options_SetCommandLine(OptionsCommandLine());
        Options_Reset();
        QVObjectBase_FreePool();
    }

    // Takes only the options object and wraps it into a whole image description. The status
    // returned is that of the image load, not of the options: a refused options layout can still
    // give Ok.
    GameDataStatus Load(const std::string& options) {
        BuiltImage built;
        std::string error;
        EXPECT_TRUE(ImageBuilder_BuildFromJson(R"({"options": )" + options + "}", "", &built, &error)) << error;
        return ImageBuilder_LoadIntoRunner(built);
    }
};

// The chunk's words, as the reader sees them; texts are not needed.
std::vector<uint8_t> Words(const std::vector<uint32_t>& words) {
    // Four bytes a word, copied in the machine's own byte order, so a list of 18 words becomes a
    // chunk of 72 bytes.
    std::vector<uint8_t> bytes(words.size() * 4);
    memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

// Leaves out newAudioEngine and option24, because a reset keeps their values and they may be on
// from earlier work.
void ExpectDefaults() {
    EXPECT_FALSE(Options.fullScreen);
    EXPECT_TRUE(Options.cursorShown);
    EXPECT_TRUE(Options.altEnterFullScreen);
    EXPECT_FALSE(Options.pauseWhenInactive);
    EXPECT_TRUE(Options.option10);
    EXPECT_TRUE(Options.option16);
    EXPECT_TRUE(Options.option18);
    EXPECT_EQ(Options.numberA, 100);
    EXPECT_EQ(Options.windowColour, 0xFFFFFFu);
    EXPECT_EQ(Options.flagE, 255);
    EXPECT_EQ(Options.constantCount, 0);
}

// With all flag bits set, an applied chunk would turn fullScreen on and versionMajor to 9, so
// unchanged defaults prove that nothing of it was taken. The image itself still loads with Ok.
TEST_F(GameOptionsTest, ANewLayoutOfAnotherVersionIsRefusedAndLeavesTheDefaults) {
    ExpectDefaults();
    EXPECT_EQ(Load(R"({"layout_version": 3, "flags": "0xFFFFFFFF", "constants": {"VersionMajor": "9"}})"),
              GameDataStatus::Ok);
    ExpectDefaults();
    EXPECT_EQ(Options.versionMajor, 0);
    EXPECT_TRUE(g_windowColours.empty());
}

TEST_F(GameOptionsTest, NewLayoutFlagsAndValues) {
    // 0x8004 is bit 15 plus bit 2, which gives pauseWhenInactive and newAudioEngine. The clear
    // bits count as well: cursorShown, altEnterFullScreen and option10 are on by default and must
    // go off.
    ASSERT_EQ(Load(R"({"flags": "0x8004", "number_a": 7, "number_b": 8, "number_c": 9,
                       "window_colour": "0x123456", "colour_depth": 2, "resolution": 4, "frequency": 5,
                       "flag_e": 3})"),
              GameDataStatus::Ok);
    EXPECT_TRUE(Options.newAudioEngine);
    EXPECT_TRUE(Options.pauseWhenInactive);
    EXPECT_FALSE(Options.cursorShown);
    EXPECT_FALSE(Options.altEnterFullScreen);
    EXPECT_FALSE(Options.option10);
    EXPECT_EQ(Options.numberA, 7);
    EXPECT_EQ(Options.numberB, 8);
    EXPECT_EQ(Options.numberC, 9);
    EXPECT_EQ(Options.windowColour, 0x123456u);
    // One entry means the new layout passed the colour to the window exactly once.
    EXPECT_EQ(g_windowColours, (std::vector<uint32_t>{0x123456u}));
    // The 3 from the image arrives as 1, so the option does not keep the number as written.
    EXPECT_EQ(Options.flagE, 1);
    int width, height, frequency, depth;
    // The stored numbers are indexes, not sizes: resolution 4 gives 1024 by 768, frequency 5 gives
    // 120 and colour depth 2 gives 32.
    Options_DisplayMode(&width, &height, &frequency, &depth);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
    EXPECT_EQ(frequency, 120);
    EXPECT_EQ(depth, 32);
}

TEST_F(GameOptionsTest, EveryFlagBitReachesItsOption) {
    // Pairs a bit number of the flags with the member it must switch, so one loop can check them
    // all through the member pointer.
    struct Bit {
        int bit;
        bool GameOptions::*option;
    };
    // Bits 11 to 13 and 19 have no entry. The 22 entries are run for both layouts, which makes 44
    // loads.
    const Bit bits[] = {
        {0, &GameOptions::fullScreen},
        {1, &GameOptions::option1},
        {2, &GameOptions::newAudioEngine},
        {3, &GameOptions::option3},
        {4, &GameOptions::cursorShown},
        {5, &GameOptions::option5},
        {6, &GameOptions::option6},
        {7, &GameOptions::setDisplayMode},
        {8, &GameOptions::option8},
        {9, &GameOptions::altEnterFullScreen},
        {10, &GameOptions::option10},
        {14, &GameOptions::option14},
        {15, &GameOptions::pauseWhenInactive},
        {16, &GameOptions::option16},
        {17, &GameOptions::option17},
        {18, &GameOptions::option18},
        {20, &GameOptions::option20},
        {21, &GameOptions::errorsFatal},
        {22, &GameOptions::missingVariablesAreErrors},
        {23, &GameOptions::option23},
        {24, &GameOptions::option24},
        {25, &GameOptions::option25},
    };
    for (const char* layout : {"new", "old"}) {
        for (const Bit& b : bits) {
            // The old layout has no word for options 24 and 25: they are always off.
            bool expected = std::string(layout) == "new" || b.bit < 24;
            Options_Reset();
            // Cleared by hand, so that a true seen after the load can only have come from the
            // load.
            Options.option23 = false;
            // The flags are passed as decimal text with a single bit set; bit 15 becomes "32768".
            ASSERT_EQ(
                Load(std::string(R"({"layout": ")") + layout + R"(", "flags": )" + std::to_string(1u << b.bit) + "}"),
                GameDataStatus::Ok);
            EXPECT_EQ(Options.*b.option, expected) << layout << " bit " << b.bit;
            // Counting the options that are on catches a bit that also switches a second option,
            // or a default that stays on although its bit is clear. For bits 24 and 25 in the old
            // layout the count must be 0.
            int on = 0;
            for (const Bit& other : bits)
                on += Options.*other.option ? 1 : 0;
            EXPECT_EQ(on, expected ? 1 : 0) << layout << " bit " << b.bit;
            // Each pass loads an image of its own, so the current one is released before the next.
            ImageBuilder_UnloadFromRunner();
        }
    }
}

TEST_F(GameOptionsTest, OldLayoutWordsAndInAWindow) {
    ASSERT_EQ(Load(R"({"layout": "old", "full_screen": true, "number_a": 33, "window_colour": 255,
                       "resolution": 7, "constants": [{"name": "VersionMinor", "value": "12"}]})"),
              GameDataStatus::Ok);
    EXPECT_TRUE(Options.fullScreen);
    EXPECT_EQ(Options.numberA, 33);
    EXPECT_EQ(Options.windowColour, 255u);
    EXPECT_EQ(Options.versionMinor, 12);
    // The old layout does not pass the colour to the window.
    EXPECT_TRUE(g_windowColours.empty());
    // In this image the same query gives -1 for all four values instead of a mode.
    int width, height, frequency, depth;
    Options_DisplayMode(&width, &height, &frequency, &depth);
    EXPECT_EQ(width, -1);
    EXPECT_EQ(height, -1);
    EXPECT_EQ(frequency, -1);
    EXPECT_EQ(depth, -1);
    ImageBuilder_UnloadFromRunner();

    // The switch is set before the load, and the load then leaves fullScreen off although the
    // image asks for it.
    OptionsCommandLine switches;
    switches.inAWindow = true;
    Options_SetCommandLine(switches);
    ASSERT_EQ(Load(R"({"layout": "old", "full_screen": true})"), GameDataStatus::Ok);
    EXPECT_FALSE(Options.fullScreen);
}

TEST_F(GameOptionsTest, OptionTwentyThreeNeedsImageVersionFive) {
    // The first list is in the old layout, where word 34 alone carries option 23. The second
    // starts with 0x80000000, which marks the new layout, and carries the option as bit 23 of its
    // third word. Both must be ignored for version 4 and read for version 5.
    std::vector<uint32_t> words(36, 0);
    words[34] = 1;
    for (int version : {4, 5}) {
        Options.option23 = false;
        std::vector<uint8_t> chunk = Words(words);
        // The same bytes are passed as both pointer and size pairs, so the chunk stands for the
        // whole image too.
        ASSERT_EQ(Options_Load(chunk.data(), chunk.size(), chunk.data(), chunk.size(), version),
                  OptionsLoadResult::Read);
        EXPECT_EQ(Options.option23, version >= 5) << version;
    }
    std::vector<uint32_t> fresh = {0x80000000u, 2, 1u << 23, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int version : {4, 5}) {
        Options.option23 = false;
        std::vector<uint8_t> chunk = Words(fresh);
        ASSERT_EQ(Options_Load(chunk.data(), chunk.size(), chunk.data(), chunk.size(), version),
                  OptionsLoadResult::Read);
        EXPECT_EQ(Options.option23, version >= 5) << version;
    }
}

TEST_F(GameOptionsTest, VersionConstantsReadLikeAtoi) {
    // Leading blanks are skipped and reading stops at the first character that is no digit: " 17x"
    // gives 17, and "abc" gives 0 and no error.
    const std::pair<const char*, int> cases[] = {{"2", 2}, {"abc", 0}, {" 17x", 17}, {"-4", -4}};
    for (const auto& [text, number] : cases) {
        ASSERT_EQ(Load(std::string(R"({"constants": [{"name": "VersionMajor", "value": ")") + text +
                       R"("}, {"name": null, "value": "v"}]})"),
                  GameDataStatus::Ok);
        EXPECT_EQ(Options.versionMajor, number) << text;
        ASSERT_EQ(Options.constantCount, 2);
        EXPECT_STREQ(Options.constantNames[0], "VersionMajor");
        EXPECT_STREQ(Options.constantValues[0], text);
        EXPECT_EQ(Options.constantNames[1], nullptr);
        EXPECT_STREQ(Options.constantValues[1], "v");
        ImageBuilder_UnloadFromRunner();
    }
}

TEST_F(GameOptionsTest, MalformedChunksKeepTheDefaults) {
    // The sixteenth word is the constant count. badText promises one constant whose text lies at
    // 0x7FFFFFF0, far outside its 72 bytes; tooManyConstants promises 1000 with no words after the
    // count. The other two end before the fixed words of their layouts do.
    std::vector<uint32_t> badText = {0x80000000u, 2, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x7FFFFFF0u, 0};
    std::vector<uint32_t> tooManyConstants = {0x80000000u, 2, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1000};
    std::vector<uint32_t> cutShort = {0x80000000u, 2, 0, 0, 5};
    std::vector<uint32_t> oldCutShort(20, 0);
    for (const auto& words : {badText, tooManyConstants, cutShort, oldCutShort}) {
        Options_Reset();
        std::vector<uint8_t> chunk = Words(words);
        EXPECT_EQ(Options_Load(chunk.data(), chunk.size(), chunk.data(), chunk.size(), 15),
                  OptionsLoadResult::Malformed);
        // The flags word is 0, which would switch cursorShown off, so a chunk applied in part
        // before the error was noticed would show here.
        ExpectDefaults();
    }
}

TEST_F(GameOptionsTest, TheNewAudioChoiceSurvivesAReset) {
    Options.newAudioEngine = true;
    Options.option24 = true;
    Options_Reset();
    EXPECT_TRUE(Options.newAudioEngine);
    EXPECT_TRUE(Options.option24);
    EXPECT_TRUE(Options.cursorShown);
}

// ---- options.ini ----

class WindowsOptionsTest : public GameOptionsTest {
protected:
    // The base fixture runs first here and last in TearDown. SleepMargin is a global outside the
    // options structure, so its value is kept aside and a known 10 is set for the tests.
    void SetUp() override {
        GameOptionsTest::SetUp();
        Runner_WindowsOptions() = RunnerWindowsOptions();
        savedMargin_ = SleepMargin;
        SleepMargin = 10;
    }
    void TearDown() override {
        Runner_WindowsOptions() = RunnerWindowsOptions();
        SleepMargin = savedMargin_;
        GameOptionsTest::TearDown();
    }
    // The assertion leaves only this helper when the text does not parse; the calling test goes on
    // with the settings unchanged.
    static void Read(const char* text) {
        IniFile ini;
        ASSERT_TRUE(ini.LoadFromString(text));
        Runner_ReadWindowsOptions(&ini);
    }
    int savedMargin_ = 10;
};

TEST_F(WindowsOptionsTest, KeysChangeTheirSettings) {
    Read("[Windows]\nCreateTexturesOnDemand=1\nVertexBufferMethod=2\nAlternateSyncMethod=1\nSleepMargin=4\n");
    EXPECT_TRUE(Runner_WindowsOptions().createTexturesOnDemand);
    EXPECT_EQ(Runner_WindowsOptions().vertexBufferMethod, 2);
    EXPECT_TRUE(Runner_WindowsOptions().alternateSync);
    EXPECT_EQ(SleepMargin, 4);
}

TEST_F(WindowsOptionsTest, OutOfRangeNumbersAndEmptyValues) {
    // A method of 5 and a margin of -3 both end up as 0, and a key with an empty value counts as
    // off.
    Read("[Windows]\nVertexBufferMethod=5\nSleepMargin=-3\nCreateTexturesOnDemand=\n");
    EXPECT_EQ(Runner_WindowsOptions().vertexBufferMethod, 0);
    EXPECT_EQ(SleepMargin, 0);
    EXPECT_FALSE(Runner_WindowsOptions().createTexturesOnDemand);
    // Keys of another section change nothing.
    Read("[DEFAULT]\nSleepMargin=7\n");
    EXPECT_EQ(SleepMargin, 0);
    // A null file must be accepted; coming back from the call is the whole check.
    Runner_ReadWindowsOptions(nullptr);
}

TEST_F(WindowsOptionsTest, TheCommandLineWins) {
    // The switches only say that a setting was given on the command line. The values themselves
    // are stored below, and each key in the text carries a different one, so a setting taken from
    // the file would be seen.
    OptionsCommandLine switches;
    switches.manualVSync = true;
    switches.multiVB = true;
    switches.sleepMargin = true;
    Options_SetCommandLine(switches);
    // What the option parser set from the command line.
    Runner_WindowsOptions().alternateSync = true;
    Runner_WindowsOptions().vertexBufferMethod = 1;
    SleepMargin = 3;
    Read("[Windows]\nAlternateSyncMethod=0\nVertexBufferMethod=2\nSleepMargin=9\n");
    EXPECT_TRUE(Runner_WindowsOptions().alternateSync);
    EXPECT_EQ(Runner_WindowsOptions().vertexBufferMethod, 1);
    EXPECT_EQ(SleepMargin, 3);
}

// ---- The open-file dialog ----

int g_dialogCalls = 0;
bool PickFile(const char* filter, char* buffer, size_t length) {
    ++g_dialogCalls;
    // The buffer arrives cleared.
    for (size_t i = 0; i < length; ++i) {
        // Refusing here makes the chooser return no name, so a buffer with leftover bytes fails
        // the test that uses this hook.
        if (buffer[i] != '\0') return false;
    }
    EXPECT_EQ(length, 2048u);
    // The filter is a list of texts with a zero byte after each, so strcmp would stop after the
    // first. The 20 bytes are 15 characters and a zero, then 3 characters and a zero.
    EXPECT_EQ(memcmp(filter, "All Files (*.*)\0*.*\0", 20), 0);
    snprintf(buffer, length, "/games/picked.win");
    return true;
}

TEST_F(GameOptionsTest, ChoosingAGameFile) {
    ConsoleOptions saved = Console_Options();
    // Headless mode also gives a null result, so it is switched off to make the first null come
    // from the absent hook.
    Console_Options().headless = false;
    g_dialogCalls = 0;
    EXPECT_EQ(Runner_ChooseGameFile(), nullptr);

    GameOptionsHooks hooks;
    hooks.openFileDialog = PickFile;
    Options_SetHooks(hooks);
    char* chosen = Runner_ChooseGameFile();
    ASSERT_NE(chosen, nullptr);
    EXPECT_STREQ(chosen, "/games/picked.win");
    // The returned name belongs to the caller and has to go back to the memory manager.
    MemoryManager_Free(chosen);
    EXPECT_EQ(g_dialogCalls, 1);

    Console_Options().headless = true;
    EXPECT_EQ(Runner_ChooseGameFile(), nullptr);
    // The count is still 1: in headless mode the hook is not even called.
    EXPECT_EQ(g_dialogCalls, 1);
    Console_Options() = saved;
}

}  // namespace
