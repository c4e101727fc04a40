// The engine as the runner reaches it: the chunk table's SOND, AGRP and AUDO
// entries, the frame's and start-up's hooks, and asset lookups by name.
#include <gtest/gtest.h>

#include "audio/old_sound.h"
#include "audio_test_util.h"
#include "runner/chunk_readers.h"
#include "runner/frame_hooks.h"
#include "runner/game_options.h"
#include "runner/startup.h"
#include "script/runner_hooks.h"

namespace {

using namespace audiotest;

class RunnerHooksTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        m_frame = Run_Hooks();
        m_startup = Runner_StartupHooks();
        m_readers = GameData_SetAudioChunkReaders(AudioChunkReaders{});
        m_newAudio = Options.newAudioEngine;
        Runner_InstallServices();
        Audio_InstallRunnerHooks();
        // The test's room speed stays in charge of fades.
        AudioEngineHooks hooks = Audio_Hooks();
        hooks.roomSpeed = [] { return g_roomSpeed; };
        Audio_SetHooks(hooks);
    }
    void TearDown() override {
        Run_SetHooks(m_frame);
        Runner_SetStartupHooks(m_startup);
        GameData_SetAudioChunkReaders(m_readers);
        Options.newAudioEngine = m_newAudio;
        EngineTest::TearDown();
    }
    // Runs one chunk through the table entry of its tag.
    bool ReadChunk(const char* tag, size_t offset, size_t length) {
        const ChunkReaderEntry* entry = GameData_FindChunkReader(reinterpret_cast<const uint8_t*>(tag));
        if (entry == nullptr || entry->secondPass == nullptr) return false;
        GameDataChunk chunk{m_image.bytes.data(), m_image.bytes.size(), offset, static_cast<uint32_t>(length)};
        GameDataStatus status{};
        return entry->secondPass(chunk, &status);
    }
    FrameHooks m_frame;
    RunnerStartupHooks m_startup;
    AudioChunkReaders m_readers;
    bool m_newAudio = false;
};

TEST_F(RunnerHooksTest, ChunkTableReachesTheReadersOfTheSystemInUse) {
    m_image = BuildImage({{"snd_a"}, {"snd_b", 0, 1.0f, 1, 0}, {"snd_a"}}, {ToneWav(441.0, 441)},
                         {"audiogroup_default", "music"});
    Options.newAudioEngine = false;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(ReadChunk("SOND", m_image.sond, m_image.sondLength));
    // The older layer's reader takes the chunk instead.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Sound_Init()\n");
    EXPECT_EQ(Audio_GetSoundCount(), 0);
    EXPECT_EQ(Sound_GetCount(), 3);
    EXPECT_FALSE(Audio_NewSystem());

    Options.newAudioEngine = true;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(ReadChunk("SOND", m_image.sond, m_image.sondLength));
    EXPECT_TRUE(ReadChunk("AGRP", m_image.agrp, m_image.agrpLength));
    EXPECT_TRUE(ReadChunk("AUDO", m_image.audo, m_image.audoLength));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Audio_Load()\nAudioGroup_Load()\nAudio_WAVs()\n");
    EXPECT_TRUE(Audio_NewSystem());
    EXPECT_EQ(Audio_GetSoundCount(), 3);
    EXPECT_EQ(AudioGroup_Count(), 2);
    EXPECT_NE(Audio_SoundAt(0)->dataEntry, nullptr);
    EXPECT_EQ(Audio_SoundAt(1)->dataEntry, nullptr);
    // Asset lookups by name find the later of two equal names.
    EXPECT_EQ(ScriptHost()->Asset_Find(AssetKind::Audio, "snd_a"), 2);
    EXPECT_EQ(ScriptHost()->Asset_Find(AssetKind::Audio, "snd_c"), -1);
}

TEST_F(RunnerHooksTest, FrameAndStartUpHooks) {
    Start({{"snd_tone"}}, {ToneWav(441.0, kRate)});
    ASSERT_NE(Run_Hooks().audioTick, nullptr);
    ASSERT_NE(Run_Hooks().stopAllAudio, nullptr);
    ASSERT_NE(Runner_StartupHooks().soundPrepare, nullptr);
    ASSERT_NE(Runner_StartupHooks().registerSound, nullptr);
    int32_t voice = Audio_PlaySound(0, 1.0f, 1);
    Audio_SetSoundGain(voice, 0.0f, 100);
    // The frame's audio tick runs the fade: 3 frames at speed 30.
    for (int i = 0; i < 3; ++i)
        Run_Hooks().audioTick();
    EXPECT_EQ(Audio_GetSoundGain(voice), 0.0f);
    EXPECT_TRUE(Audio_IsPlaying(voice));
    // The game's stop ends every voice at once.
    Run_Hooks().stopAllAudio();
    EXPECT_FALSE(Audio_IsPlaying(voice));
    EXPECT_FALSE(Audio_Voices()[0]->active);
}

}  // namespace
