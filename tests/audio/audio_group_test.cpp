// Audio groups: group files written byte by byte from their layout into a
// scratch game folder, loaded on the loader thread, applied and announced by
// the frame's poll, unloaded after their voices fade.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "audio/audio_group.h"
#include "audio/ogg_audio.h"
#include "audio_test_util.h"
#include "core/load_save.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_pool.h"
#include "runner/async_request.h"

namespace fs = std::filesystem;

namespace {

using namespace audiotest;

// Loads and unloads audio group 1 on an engine whose frames the tests advance by hand. The fixture
// points the game folder at a scratch directory and has asynchronous events recorded as text in
// g_events. A load test writes the file, calls AudioGroup_BeginLoad, waits for the loader thread,
// then calls Frame, whose tick and event pass turn the finished load into a loaded state and a
// recorded event. The wait must come before Frame, or the poll could find the loader still
// running. g_events and g_gameDir are globals because the hooks that use them capture nothing;
// SetUp sets both afresh.
std::vector<std::string> g_events;
std::string g_gameDir;

// Flattens a map into "key=value;" pairs so that a whole event can be compared as one string. Keys
// must be strings, since they are read without a check of their kind; a value that is not a string
// is read as a real, and %g prints 1.0 as "1".
std::string MapText(int32_t index) {
    CDS_Map* map = DS_Maps.Get(index);
    if (map == nullptr) return "<no map>";
    std::string text;
    for (CDS_MapNode* node = map->First(); node != nullptr; node = map->Next(node)) {
        text += node->entry.key.pRefString->m_pString;
        text += '=';
        const RValue& v = node->entry.value;
        if (v.Kind() == VALUE_STRING) {
            text += v.pRefString->m_pString;
        } else {
            char number[32];
            snprintf(number, sizeof number, "%g", v.val);
            text += number;
        }
        text += ';';
    }
    return text;
}

// "FORM", length, "AUDO", chunk length, then count, offsets from byte 0 of
// the file and the length-prefixed entries.
std::vector<uint8_t> GroupFile(const std::vector<std::vector<uint8_t>>& entries) {
    // Both length fields start as zero and are patched at the end, when the sizes are known. One
    // 5-byte entry gives a table at 20, a length prefix at 24 and data from 28 to 32, padded to 36
    // bytes in all; the lengths then become 28 and 20.
    std::vector<uint8_t> b = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'A', 'U', 'D', 'O', 0, 0, 0, 0};
    Put32(b, static_cast<uint32_t>(entries.size()));
    size_t table = b.size();
    for (size_t i = 0; i < entries.size(); ++i)
        Put32(b, 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        // The offset leads to the entry's length prefix, not to its data. The prefix counts the
        // entry's own bytes and leaves out the padding that follows.
        Set32(b, table + 4 * i, static_cast<uint32_t>(b.size()));
        Put32(b, static_cast<uint32_t>(entries[i].size()));
        b.insert(b.end(), entries[i].begin(), entries[i].end());
        while (b.size() % 4 != 0)
            b.push_back(0);
    }
    Set32(b, 4, static_cast<uint32_t>(b.size() - 8));
    Set32(b, 12, static_cast<uint32_t>(b.size() - 16));
    return b;
}

// A file that cannot be opened gives an empty vector, not a failure.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

class AudioGroupTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // With manual ticks the Ogg channels advance when Frame calls StepAll, so a test decides
        // when decoding happens.
        COggAudio::SetManualTicks(true);
        Ogg_InstallHooks();
        AudioGroup_InstallHooks();
        AsyncHooks hooks;
        // The map is turned into text during the event itself, so the checks made later do not
        // depend on the map still existing.
        hooks.performOther = [](int32_t number) {
            g_events.push_back(std::to_string(number) + ":" + MapText(AsyncLoadMap));
        };
        m_savedAsync = Async_SetHooks(hooks);
        g_events.clear();
        // Saved before the directory changes, so that TearDown can go back. The process id in the
        // folder's name keeps test processes that run at the same time apart.
        m_oldCwd = fs::current_path();
        m_dir = fs::temp_directory_path() / ("audiogroup_test_" + std::to_string(getpid()));
        fs::create_directories(m_dir);
        fs::current_path(m_dir);
        g_gameDir = m_dir.string();
        LoadSaveFolders folders;
        folders.gameDirectory = [] { return g_gameDir.c_str(); };
        LoadSave_SetFolders(folders);
        // Sound 0 is in group 0; sounds 1 (WAV) and 2 (Ogg, kept compressed)
        // are in group 1, whose data lies in its file at entries 0 and 1.
        Start({{"snd_base", 0, 1.0f, 0, 0}, {"snd_wav", 0, 1.0f, 1, 0}, {"snd_ogg", 102, 1.0f, 1, 1}},
              {ToneWav(441.0, kRate)}, {"audiogroup_default", "music", "empty"});
    }
    void TearDown() override {
        // The engine shuts down first, while the manual ticks, event hooks and folder hook it ran
        // with are still in place. The working directory is left before it is deleted, or the
        // process would stay in a folder that no longer exists.
        EngineTest::TearDown();
        COggAudio::SetManualTicks(false);
        Async_FreeAll();
        Async_SetHooks(m_savedAsync);
        DS_Maps.FreeAll();
        LoadSave_SetFolders(LoadSaveFolders{});
        fs::current_path(m_oldCwd);
        fs::remove_all(m_dir);
    }
    // Opening the stream truncates an earlier file of the same group, and its destructor closes
    // it, so the bytes are complete before a load starts.
    void WriteGroup(const std::vector<uint8_t>& bytes, int group = 1) {
        std::ofstream f(m_dir / ("audiogroup" + std::to_string(group) + ".dat"), std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Entry 0 is a WAV of 22050 frames, half a second at 44100 Hz; entry 1 is an Ogg file from the
    // source tree.
    std::vector<uint8_t> GoodFile() {
        return GroupFile({ToneWav(441.0, kRate / 2),
                          ReadFile(std::string(RUNNER_SOURCE_DIR) + "/tests/audio/data/stereo_short.ogg")});
    }
    // Waits about five seconds at least before giving up, and does not poll, so the group stays in
    // its loading state. A failed ASSERT here returns from this helper only; the calling test goes
    // on, marked as failed.
    void WaitForLoader(int group) {
        CAudioGroup* g = AudioGroup_Get(group);
        ASSERT_NE(g, nullptr);
        ASSERT_NE(g->loader, nullptr);
        for (int i = 0; i < 5000 && g->loader->IsRunning(); ++i)
            Thread_Sleep(1);
        ASSERT_FALSE(g->loader->IsRunning());
    }
    // A frame: the channel threads, some output, the engine's tick, then the
    // asynchronous events.
    std::vector<float> Frame() {
        // 735 frames are a sixtieth of a second at 44100 Hz. The tick comes before the event pass,
        // so an event posted by the tick is delivered within the same Frame.
        COggAudio::StepAll();
        std::vector<float> out = Render(735);
        Audio_Tick();
        Event_HandleAsync();
        return out;
    }
    fs::path m_dir, m_oldCwd;
    AsyncHooks m_savedAsync;
};

TEST_F(AudioGroupTest, GroupZeroIsAlwaysLoaded) {
    EXPECT_FALSE(AudioGroup_BeginLoad(0));
    EXPECT_TRUE(AudioGroup_IsLoadedState(0));
    EXPECT_EQ(AudioGroup_GetProgress(0), 100.0);
    EXPECT_FALSE(AudioGroup_Unload(0));
    // Outside the table.
    EXPECT_FALSE(AudioGroup_BeginLoad(7));
    // The fixture names three groups, so 7 has no entry: the queries answer false, 0.0 or null.
    EXPECT_FALSE(AudioGroup_IsLoadedState(7));
    EXPECT_EQ(AudioGroup_GetProgress(7), 0.0);
    EXPECT_EQ(AudioGroup_GetName(7), nullptr);
    EXPECT_STREQ(AudioGroup_GetName(1), "music");
    // A group without sounds cannot be loaded.
    EXPECT_FALSE(AudioGroup_BeginLoad(2));
}

TEST_F(AudioGroupTest, LoadPreparesOnTheLoaderAndAnnouncesAtTheNextPoll) {
    WriteGroup(GoodFile());
    testing::internal::CaptureStdout();
    // Before the load, playing a sound of the group gives -1 and logs the sound's name and group.
    EXPECT_EQ(Audio_PlaySound(1, 1.0f, 0), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("snd_wav: Audio Group 1 is not loaded\n"), std::string::npos);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(AudioGroup_BeginLoad(1));
    // A second request is refused while the first is in progress, and again below once the group
    // is loaded.
    EXPECT_FALSE(AudioGroup_BeginLoad(1));
    WaitForLoader(1);
    // Finished, but not seen yet: still loading, nothing posted.
    EXPECT_FALSE(AudioGroup_IsLoadedState(1));
    EXPECT_EQ(AudioGroup_Get(1)->state, AUDIO_GROUP_LOADING);
    EXPECT_EQ(AudioGroup_GetProgress(1), 100.0);
    // Delivering events alone is not enough: the event is posted by the tick inside Frame, which
    // has not run yet.
    Event_HandleAsync();
    EXPECT_TRUE(g_events.empty());
    Frame();
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Audio group 1 -> Loading...\n"), std::string::npos);
    EXPECT_NE(log.find("Audio group 1 -> Loaded\n"), std::string::npos);
    EXPECT_TRUE(AudioGroup_IsLoadedState(1));
    ASSERT_EQ(g_events.size(), 1u);
    // Keys in the map's enumeration order.
    EXPECT_EQ(g_events[0], "72:group_id=1;type=audiogroup_load;");
    EXPECT_FALSE(AudioGroup_BeginLoad(1));
    // Both kinds of sound play now.
    EXPECT_GT(Audio_GetSound(1)->alBuffer, 0);
    EXPECT_NE(Audio_GetSound(2)->compressedData, nullptr);
    // 22050 frames / 44100 = 0.5 s for the WAV; the Ogg's 30000 frames give about 0.68 s.
    EXPECT_FLOAT_EQ(Audio_GetSoundLength(1), 0.5f);
    EXPECT_FLOAT_EQ(Audio_GetSoundLength(2), 30000.0f / kRate);
    int32_t a = Audio_PlaySound(1, 1.0f, 1);
    int32_t b = Audio_PlaySound(2, 1.0f, 1);
    EXPECT_GE(a, AUDIO_VOICE_BASE);
    EXPECT_GE(b, AUDIO_VOICE_BASE);
    // The first frame's output is dropped and the second's measured. The threshold only tells
    // sound from silence: the tone's amplitude of 16000 out of 32768 alone has an RMS near 0.35.
    Frame();
    EXPECT_GT(Rms(Frame()), 0.05);
}

TEST_F(AudioGroupTest, UnloadFadesTheGroupThenFreesItsData) {
    WriteGroup(GoodFile());
    ASSERT_TRUE(AudioGroup_BeginLoad(1));
    WaitForLoader(1);
    Frame();
    // A voice from group 0 plays alongside the two of group 1, to show that the unload stops only
    // its own group's voices.
    int32_t base = Audio_PlaySound(0, 1.0f, 1);
    int32_t wav = Audio_PlaySound(1, 1.0f, 1);
    int32_t ogg = Audio_PlaySound(2, 1.0f, 1);
    Frame();
    Frame();
    ASSERT_TRUE(AudioGroup_Unload(1));
    EXPECT_FALSE(AudioGroup_Unload(1));
    EXPECT_FALSE(AudioGroup_IsLoadedState(1));
    EXPECT_EQ(AudioGroup_Get(1)->state, AUDIO_GROUP_UNLOADING);
    // The unload needs frames to finish, because the voices fade first. The cap of 20 keeps a
    // stuck unload from hanging the test; the tighter limit of 4 frames below is 2940 samples a
    // channel, about 67 ms.
    int frames = 0;
    while (AudioGroup_Get(1)->state != AUDIO_GROUP_UNLOADED && frames < 20) {
        Frame();
        ++frames;
    }
    EXPECT_EQ(AudioGroup_Get(1)->state, AUDIO_GROUP_UNLOADED);
    EXPECT_LE(frames, 4);
    EXPECT_EQ(Audio_FindVoice(wav), nullptr);
    EXPECT_EQ(Audio_FindVoice(ogg), nullptr);
    EXPECT_NE(Audio_FindVoice(base), nullptr);
    // The records hold nothing of the freed file.
    EXPECT_EQ(Audio_GetSound(1)->alBuffer, -1);
    EXPECT_EQ(Audio_GetSound(1)->dataEntry, nullptr);
    EXPECT_EQ(Audio_GetSound(2)->compressedData, nullptr);
    EXPECT_EQ(AudioGroup_Get(1)->fileImage, nullptr);
    EXPECT_EQ(Audio_PlaySound(2, 1.0f, 0), -1);
    // And it loads again.
    ASSERT_TRUE(AudioGroup_BeginLoad(1));
    WaitForLoader(1);
    Frame();
    EXPECT_TRUE(AudioGroup_IsLoadedState(1));
    EXPECT_NE(Audio_GetSound(2)->compressedData, nullptr);
}

TEST_F(AudioGroupTest, BadGroupFilesAreRefused) {
    std::vector<uint8_t> good = GoodFile();
    // Returns a copy of the good file with one little-endian word replaced, so that each edited
    // case has a single defect.
    auto with = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> b = good;
        for (size_t i = 0; i < 4; ++i)
            b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
        return b;
    };
    // The 16-byte header and the 4-byte count put the offset table at 20; its two offsets end at
    // 28, where the first entry's length prefix lies.
    uint32_t firstOffset = 20;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Each case misses a bound narrowly or plainly: 15 bytes are one short of the header, a chunk
    // as long as the file ignores the 16 bytes before it, a count of 1000000 needs 4000000 bytes
    // of offsets, and an offset 2 bytes from the end leaves no room for a 4-byte prefix.
    std::vector<Case> cases = {
        {"short", std::vector<uint8_t>(good.begin(), good.begin() + 15)},
        {"tag", with(8, 0x41544144)},
        {"empty chunk", with(12, 0)},
        {"chunk past the end", with(12, static_cast<uint32_t>(good.size()))},
        {"count past the chunk", with(16, 1000000)},
        {"offset past the end", with(firstOffset, static_cast<uint32_t>(good.size() - 2))},
        {"entry past the end", with(28, static_cast<uint32_t>(good.size()))},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        WriteGroup(k.bytes);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(AudioGroup_BeginLoad(1));
        // The whole output is compared, so a refused file must not log that loading began. The
        // group also has to stay unloaded, or the next case would be refused for its state and not
        // its bytes.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Format error loading audiogroup1.dat\n");
        EXPECT_EQ(AudioGroup_Get(1)->state, AUDIO_GROUP_UNLOADED);
    }
    // The last bad file is still in the folder; removing it shows that a missing file has its own
    // message.
    fs::remove(m_dir / "audiogroup1.dat");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(AudioGroup_BeginLoad(1));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to load audiogroup1.dat\n");
    // The layout itself, checked directly.
    EXPECT_TRUE(AudioGroup_CheckFile(good.data(), good.size()));
}

}  // namespace
