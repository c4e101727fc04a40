// What the loopback device renders: gains, fades, pitch and emitter
// positions measured on the samples themselves.
#include <gtest/gtest.h>

#include "audio_test_util.h"

namespace {

using namespace audiotest;

class RenderTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // 441 Hz over exactly one second: 441 whole cycles, so it loops seamlessly.
        Start({{"snd_tone"}}, {ToneWav(441.0, kRate)});
    }
    // Lets the mixer settle on the new parameters, then measures.
    std::vector<float> Settled(int frames) {
        Render(2048);
        return Render(frames);
    }
};

TEST_F(RenderTest, HalfGainHalvesTheRms) {
    int32_t voice = Audio_PlaySound(0, 1.0f, 1);
    ASSERT_GE(voice, 400000);
    Audio_Tick();
    double full = Rms(Settled(8820));
    ASSERT_GT(full, 0.05);
    Audio_SetSoundGain(voice, 0.5f, 0);
    Audio_Tick();
    double half = Rms(Settled(8820));
    EXPECT_NEAR(half / full, 0.5, 0.01);
    // The sound's own gain multiplies the voice's.
    Audio_SetSoundGain(0, 0.5f, 0);
    Audio_Tick();
    EXPECT_NEAR(Rms(Settled(8820)) / full, 0.25, 0.01);
}

TEST_F(RenderTest, PitchTwoDoublesTheZeroCrossings) {
    int32_t voice = Audio_PlaySound(0, 1.0f, 1);
    Audio_Tick();
    int normal = ZeroCrossings(Settled(kRate / 2));
    // 441 Hz over half a second crosses zero 441 times.
    EXPECT_NEAR(normal, 441, 3);
    Audio_SetSoundPitch(voice, 2.0f);
    int doubled = ZeroCrossings(Settled(kRate / 2));
    EXPECT_NEAR(doubled, 882, 4);
}

TEST_F(RenderTest, FadeOutReachesSilenceAfterItsFrames) {
    int32_t voice = Audio_PlaySound(0, 1.0f, 1);
    Audio_Tick();
    Audio_SetSoundGain(voice, 0.0f, 1000);
    for (int i = 0; i < 29; ++i)
        Audio_Tick();
    EXPECT_GT(Rms(Settled(4410)), 0.001);
    Audio_Tick();
    EXPECT_LT(Rms(Settled(4410)), 1e-6);
    EXPECT_TRUE(Audio_IsPlaying(voice));
}

TEST_F(RenderTest, FadingStopSilencesAtOnceAndStopsAtTheNextTick) {
    int32_t voice = Audio_PlaySound(0, 1.0f, 1);
    Audio_Tick();
    Audio_StopSound(voice);
    EXPECT_LT(Rms(Settled(4410)), 1e-6);
    CAudioVoice* v = Audio_Voices()[0];
    EXPECT_TRUE(v->active);
    EXPECT_EQ(v->priority, AUDIO_FADED_PRIORITY);
    Audio_Tick();
    EXPECT_FALSE(v->active);
    EXPECT_FALSE(Audio_IsPlaying(voice));
}

TEST_F(RenderTest, EmitterVoicesFollowItsPositionEachTick) {
    int32_t emitter = Audio_CreateEmitter();
    Audio_SetEmitterPosition(emitter, 200.0f, 0.0f, 0.0f);
    int32_t voice = Audio_PlaySoundOn(emitter, 0, 1, 1.0f);
    ASSERT_GE(voice, 400000);
    Audio_Tick();
    std::vector<float> first = Settled(8820);
    double left1 = ChannelRms(first, 0), right1 = ChannelRms(first, 1);
    ASSERT_GT(std::fabs(left1 - right1), 0.01);
    // Mirrored across the listener, the louder side swaps once a tick has run.
    Audio_SetEmitterPosition(emitter, -200.0f, 0.0f, 0.0f);
    std::vector<float> before = Settled(4410);
    EXPECT_NEAR(ChannelRms(before, 0), left1, 0.01);
    Audio_Tick();
    std::vector<float> second = Settled(8820);
    EXPECT_NEAR(ChannelRms(second, 0), right1, 0.01);
    EXPECT_NEAR(ChannelRms(second, 1), left1, 0.01);
    // The emitter's gain reaches its voices through the tick.
    Audio_SetEmitterGain(emitter, 0.5f);
    Audio_Tick();
    EXPECT_NEAR(Rms(Settled(8820)) / Rms(second), 0.5, 0.01);
}

TEST_F(RenderTest, MasterGainScalesEverything) {
    Audio_PlaySound(0, 1.0f, 1);
    Audio_Tick();
    double full = Rms(Settled(8820));
    Audio_SetMasterGain(0, 0.25f);
    EXPECT_NEAR(Rms(Settled(8820)) / full, 0.25, 0.01);
    Audio_SetMasterGain(0, -1.0f);
    EXPECT_EQ(Audio_GetMasterGain(0), 0.0f);
    EXPECT_LT(Rms(Settled(4410)), 1e-6);
}

TEST_F(RenderTest, PauseHoldsTheSoundAndResumeGoesOn) {
    int32_t voice = Audio_PlaySound(0, 1.0f, 1);
    Audio_PauseSound(voice);
    EXPECT_TRUE(Audio_IsPaused(voice));
    EXPECT_TRUE(Audio_IsPlaying(voice));
    EXPECT_LT(Rms(Settled(4410)), 1e-6);
    Audio_ResumeAll();
    EXPECT_FALSE(Audio_IsPaused(voice));
    EXPECT_GT(Rms(Settled(4410)), 0.05);
}

}  // namespace
