// Sync groups ticked by hand on the loopback device: the mixer as a table,
// slot limits, silent slots rejoining at the group's position, and the
// published position.
#include <gtest/gtest.h>
#include <tremor/ivorbisfile.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "audio/ogg_audio.h"
#include "audio/sync_group.h"
#include "audio_test_util.h"
#include "core/thread.h"

namespace {

using namespace audiotest;

std::vector<uint8_t> ReadFixture(const char* name) {
    std::ifstream f(std::string(RUNNER_SOURCE_DIR) + "/tests/audio/data/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST(SyncMixer, RampsClampsAndTruncates) {
    struct Case {
        std::vector<int16_t> destination, source;
        float g0, g1;
        std::vector<int16_t> expected;
    };
    const Case cases[] = {
        // g = g0 + (i / n) (g1 - g0): 0, 0.25, 0.5, 0.75 over four samples.
        {{0, 0, 0, 0}, {1000, 1000, 1000, 1000}, 0.0f, 1.0f, {0, 250, 500, 750}},
        {{100, 100, 100, 100}, {1000, 1000, 1000, 1000}, 1.0f, 0.0f, {1100, 850, 600, 350}},
        // Sums past the limits stop at 32767 and -32767, never -32768.
        {{30000, -30000, -32767}, {30000, -30000, -1}, 1.0f, 1.0f, {32767, -32767, -32767}},
        // truncate(g x s + d) toward zero.
        {{0, 0, 1}, {3, -3, -3}, 0.5f, 0.5f, {1, -1, 0}},
        // An odd byte count mixes whole samples only.
        {{7}, {5}, 1.0f, 1.0f, {12}},
    };
    for (const Case& k : cases) {
        std::vector<int16_t> d = k.destination;
        int bytes = static_cast<int>(k.source.size() * 2);
        if (k.source.size() == 1) bytes = 3;
        Ogg_MixBlock(d.data(), k.source.data(), bytes, k.g0, k.g1);
        EXPECT_EQ(d, k.expected);
    }
}

class SyncGroupTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        COggAudio::SetManualTicks(true);
        Ogg_InstallHooks();
        // 0: 70,000 stereo frames, 1: 30,000, 2: a plain WAV, 3: mono.
        Start({{"long", 102, 1.0f, 0, 0},
               {"short", 102, 1.0f, 0, 1},
               {"plain", 0, 1.0f, 0, 2},
               {"mono", 102, 1.0f, 0, 3}},
              {ReadFixture("stereo.ogg"), ReadFixture("stereo_short.ogg"), ToneWav(441.0, 4410),
               ReadFixture("mono.ogg")});
    }
    void TearDown() override {
        EngineTest::TearDown();
        COggAudio::SetManualTicks(false);
    }
    std::vector<float> Frame(int frames = 735) {
        COggAudio::StepAll();
        std::vector<float> out = Render(frames);
        Audio_Tick();
        return out;
    }
};

TEST_F(SyncGroupTest, RefusesWhatCannotJoin) {
    int g = Audio_CreateSyncGroup(false);
    ASSERT_EQ(g, 0);
    EXPECT_EQ(Audio_CreateSyncGroup(true), 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Audio_PlayInSyncGroup(g, 2), -1);
    EXPECT_EQ(Audio_PlayInSyncGroup(g, 77), -1);
    EXPECT_EQ(Audio_PlayInSyncGroup(99, 0), -1);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Error: cannot play uncompressed sounds in a sync group\n"), std::string::npos);
    EXPECT_NE(log.find("Error: no sound exists for soundid 77\n"), std::string::npos);
    // Starting a group without sounds does nothing.
    Audio_StartSyncGroup(g);
    Frame();
    EXPECT_FALSE(Audio_SyncGroupIsPlaying(g));
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(Audio_PlayInSyncGroup(g, 0), i);
    // A full group refuses the 33rd sound and answers the slot it would take.
    testing::internal::CaptureStdout();
    EXPECT_EQ(Audio_PlayInSyncGroup(g, 0), 32);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Too many sounds added to sync group, not adding this one.\n");
    EXPECT_EQ(SyncGroup_Get(g)->added, 32);
    EXPECT_EQ(Audio_SyncGroupGetTrackPos(5), -1.0f);
    Audio_DestroySyncGroup(g);
    EXPECT_EQ(SyncGroup_Get(g), nullptr);
    // The freed slot is taken again.
    EXPECT_EQ(Audio_CreateSyncGroup(false), 0);
}

TEST_F(SyncGroupTest, PublishedPositionCountsQueuedBlocks) {
    int g = Audio_CreateSyncGroup(true);
    ASSERT_EQ(Audio_PlayInSyncGroup(g, 0), 0);
    ASSERT_EQ(Audio_PlayInSyncGroup(g, 1), 1);
    Audio_StartSyncGroup(g);
    EXPECT_TRUE(Audio_SyncGroupIsPlaying(g));
    std::vector<float> out = Frame();
    EXPECT_GT(Rms(out), 0.05);
    // Two blocks of 16,384 stereo frames are mixed and queued at the start.
    EXPECT_NEAR(Audio_SyncGroupGetTrackPos(g), (32768.0 + 735.0) / kRate, 1e-4);
    int rendered = 735;
    for (int i = 0; i < 200; ++i) {
        Frame();
        rendered += 735;
    }
    COggSyncGroup* sg = SyncGroup_Get(g);
    EXPECT_EQ(sg->fails, 0u);
    // Both sounds keep playing, each wrapping at its own length.
    EXPECT_NE(sg->channels[0].state, OGG_CLOSED);
    EXPECT_NE(sg->channels[1].state, OGG_CLOSED);
    EXPECT_EQ(sg->channels[1].totalFrames, 30000);
    int64_t tell = ov_pcm_tell(sg->channels[1].decoder);
    EXPECT_EQ(tell, sg->running % 30000 == 0 ? 30000 : sg->running % 30000);
    float pos = Audio_SyncGroupGetTrackPos(g);
    EXPECT_GE(pos, static_cast<float>(rendered) / kRate);
    EXPECT_LE(pos, static_cast<float>(rendered + 32768) / kRate);
    Audio_StopSyncGroup(g);
    EXPECT_FALSE(Audio_SyncGroupIsPlaying(g));
    Frame(2048);
    EXPECT_LT(Rms(Frame()), 1e-4);
}

TEST_F(SyncGroupTest, SilentSoundRejoinsAtTheGroupPositionModuloItsLength) {
    int g = Audio_CreateSyncGroup(true);
    Audio_PlayInSyncGroup(g, 0);
    Audio_PlayInSyncGroup(g, 1);
    Audio_StartSyncGroup(g);
    Frame();
    COggSyncGroup* sg = SyncGroup_Get(g);
    SOggChannel* slot = &sg->channels[1];
    Audio_SetSoundGain(1, 0.0f, 0);
    uint32_t done = slot->buffersDone.load();
    int64_t before = 0;
    for (int i = 0; i < 120; ++i) {
        before = sg->running;
        Frame();
    }
    EXPECT_EQ(slot->buffersDone.load(), done);
    EXPECT_GT(sg->running, 2 * 30000);
    Audio_SetSoundGain(1, 1.0f, 0);
    before = sg->running;
    while (sg->running == before)
        Frame();
    // It decoded one block from the group's position modulo its own length.
    int64_t expected = (before % 30000 + 16384) % 30000;
    EXPECT_EQ(ov_pcm_tell(slot->decoder), expected == 0 ? 30000 : expected);
    EXPECT_EQ(slot->buffersDone.load(), done + 1);
}

TEST_F(SyncGroupTest, SlotsOfAnotherFormatAreSkipped) {
    int g = Audio_CreateSyncGroup(false);
    Audio_PlayInSyncGroup(g, 1);
    Audio_PlayInSyncGroup(g, 3);
    testing::internal::CaptureStdout();
    Audio_StartSyncGroup(g);
    Frame();
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("skipped"), std::string::npos) << log;
    COggSyncGroup* sg = SyncGroup_Get(g);
    EXPECT_NE(sg->channels[0].state, OGG_CLOSED);
    EXPECT_EQ(sg->channels[1].state, OGG_CLOSED);
    // Without the loop flag the group's sound ends at its length.
    for (int i = 0; i < 80; ++i)
        Frame();
    EXPECT_EQ(sg->channels[0].state, OGG_CLOSED);
    EXPECT_LT(Rms(Frame()), 1e-4);
}

}  // namespace

namespace {

// The group's own thread on its 16 ms cycle.
class SyncGroupThreadTest : public SyncGroupTest {
protected:
    void SetUp() override {
        SyncGroupTest::SetUp();
        COggAudio::SetManualTicks(false);
    }
};

TEST_F(SyncGroupThreadTest, ThreadMixesAndStops) {
    int g = Audio_CreateSyncGroup(true);
    ASSERT_GE(g, 0);
    Audio_PlayInSyncGroup(g, 0);
    Audio_PlayInSyncGroup(g, 1);
    Audio_StartSyncGroup(g);
    double loudest = 0.0;
    for (int i = 0; i < 40; ++i) {
        Thread_Sleep(16);
        loudest = std::max(loudest, Rms(Render(735)));
        Audio_Tick();
    }
    EXPECT_GT(loudest, 0.05);
    EXPECT_TRUE(Audio_SyncGroupIsPlaying(g));
    EXPECT_GT(Audio_SyncGroupGetTrackPos(g), 32768.0f / kRate);
    Audio_StopSyncGroup(g);
    Audio_DestroySyncGroup(g);
    EXPECT_EQ(SyncGroup_Get(g), nullptr);
}

}  // namespace

namespace {

// Channel-count changes destroy every sync group while their threads run:
// c makes a group with one Ogg sound, d destroys the group made last, nK
// sets K channels; one step of tokens per frame.
TEST_F(SyncGroupThreadTest, ChannelCountChangesEndEveryGroupThread) {
    const std::vector<std::vector<std::string>> steps = {
        {"c"}, {"c", "n8"}, {"c", "d"},        {"c"}, {"c", "n20"}, {"c"}, {"c", "d"}, {"c", "n12"},
        {"c"}, {"c"},       {"c", "n24", "d"}, {"c"}, {"c"}};
    int repeats = 20;
    if (const char* text = std::getenv("SYNC_SEQUENCE_REPEATS")) repeats = std::atoi(text);
    for (int r = 0; r < repeats; ++r) {
        int last = -1;
        for (const auto& step : steps) {
            for (const std::string& token : step) {
                if (token == "c") {
                    last = Audio_CreateSyncGroup(false);
                    ASSERT_GE(last, 0);
                    ASSERT_EQ(Audio_PlayInSyncGroup(last, 0), 0);
                } else if (token == "d") {
                    Audio_DestroySyncGroup(last);
                } else {
                    Audio_SetChannelCount(std::atoi(token.c_str() + 1));
                }
            }
            Audio_Tick();
            Thread_Sleep(r % 3);
        }
        Audio_SetChannelCount(r % 2 == 0 ? 128 : 64);
        EXPECT_EQ(SyncGroup_Get(0), nullptr);
    }
}

}  // namespace
