// Gains with fades, pitch limits, track positions, the listener and the
// emitters' answers.
#include <gtest/gtest.h>

#include "audio_test_util.h"
#include "data/ds/ds_map.h"

namespace {

using namespace audiotest;

// Drives the engine through its Audio_ calls against one half-second tone and checks what the
// getters, the voice, listener and emitter records and the distance model report afterwards. SetUp
// runs the base fixture before it starts the engine with that single sound, so index 0 is a valid
// sound in these tests and index 5 is not. Calls that take a sound also take a voice handle, and a
// voice keeps its own gain and pitch apart from its sound. Fades and delayed stops move on with
// Audio_Tick, so the tests count ticks instead of waiting.
class ControlTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Half a second of tone.
        Start({{"snd_tone"}}, {ToneWav(441.0, kRate / 2)});
    }
};

// Both divisions drop the remainder: a frame is 1000 / speed whole milliseconds, and the fade is
// its time divided by that, but at least 1. At speed 60 a frame is 16 ms, so 1000 ms gives 62
// frames and not 60.
TEST_F(ControlTest, FadeFramesFollowTheRoomSpeed) {
    struct {
        int32_t speed, milliseconds, frames;
    } const cases[] = {
        {30, 1000, 30},                      // 1000 / 33
        {60, 1000, 62},                      // 1000 / 16
        {30, 10, 1},                         // shorter than a frame
        {0, 1000, 30},                       // no speed counts as 30
        {-5, 1000, 30}, {2000, 1000, 1000},  // frames of less than 1 ms count as 1 ms
        {30, 100, 3},
    };
    for (const auto& c : cases) {
        g_roomSpeed = c.speed;
        EXPECT_EQ(Audio_FadeFrames(c.milliseconds), c.frames) << c.speed << " " << c.milliseconds;
    }
}

TEST_F(ControlTest, SoundGainFadesOverItsFrames) {
    for (int32_t speed : {30, 60}) {
        g_roomSpeed = speed;
        // A time of 0 applies the gain at once, which brings the second pass back to full after
        // the first one faded to 0.
        Audio_SetSoundGain(0, 1.0f, 0);
        Audio_SetSoundGain(0, 0.0f, 1000);
        int ticks = 0;
        const CSoundAsset* s = Audio_SoundAt(0);
        // The gain has to stay above 0 until the last tick. The limit of 1000 ends the loop if the
        // countdown never runs out.
        while (s->gainFrames > 0 && ticks < 1000) {
            EXPECT_GT(s->gain, 0.0f);
            Audio_Tick();
            ++ticks;
        }
        EXPECT_EQ(ticks, speed == 30 ? 30 : 62);
        EXPECT_NEAR(s->gain, 0.0f, 1e-6f);
    }
}

TEST_F(ControlTest, GainAboveOneIsKeptUnlessFaded) {
    Audio_SetSoundGain(0, 2.0f, 0);
    EXPECT_EQ(Audio_GetSoundGain(0), 2.0f);
    Audio_SetSoundGain(0, 0.5f, 0);
    // A fade limits its target to 1, while a time of 0 stores 2.0 as given. Ten ticks are enough
    // for 100 ms: 3 frames at speed 30, 6 at speed 60.
    Audio_SetSoundGain(0, 2.0f, 100);
    for (int i = 0; i < 10; ++i)
        Audio_Tick();
    EXPECT_EQ(Audio_GetSoundGain(0), 1.0f);
    int32_t voice = Audio_PlaySound(0, 1.0f, 1);
    Audio_SetSoundGain(voice, 3.0f, 0);
    EXPECT_EQ(Audio_GetSoundGain(voice), 3.0f);
    // No voice has this handle. The gain answer is then 0, whereas the pitch answer for the same
    // handle is 1.
    EXPECT_EQ(Audio_GetSoundGain(400000 + 999), 0.0f);
}

TEST_F(ControlTest, PitchIsClampedAndKeptPerVoice) {
    // The comparison is exact, so the lower limit must be the literal 0.0039 and not 1/256, which
    // is 0.00390625.
    struct {
        float in, out;
    } const cases[] = {{0.0f, 0.0039f}, {-3.0f, 0.0039f}, {1000.0f, 256.0f}, {2.5f, 2.5f}, {256.0f, 256.0f}};
    for (const auto& c : cases) {
        Audio_SetSoundPitch(0, c.in);
        EXPECT_EQ(Audio_GetSoundPitch(0), c.out) << c.in;
    }
    Audio_SetSoundPitch(0, 1.0f);
    int32_t voice = Audio_PlaySound(0, 1.0f, 1);
    EXPECT_EQ(Audio_GetSoundPitch(voice), 1.0f);
    // Changing the voice must not write through to the sound, whose pitch is read again below and
    // is still 1.
    Audio_SetSoundPitch(voice, 0.5f);
    EXPECT_EQ(Audio_GetSoundPitch(voice), 0.5f);
    EXPECT_EQ(Audio_GetSoundPitch(0), 1.0f);
    EXPECT_EQ(Audio_GetSoundPitch(400000 + 999), 1.0f);
}

TEST_F(ControlTest, LengthTypeAndTrackPositions) {
    EXPECT_FLOAT_EQ(Audio_GetSoundLength(0), 0.5f);
    EXPECT_EQ(Audio_GetSoundLength(5), -1.0f);
    EXPECT_EQ(Audio_GetType(0), 0);
    EXPECT_EQ(Audio_GetType(5), -1);
    EXPECT_EQ(Audio_GetTrackPos(0), 0.0f);
    Audio_SetTrackPosition(0, 0.25f);
    EXPECT_EQ(Audio_GetTrackPos(0), 0.25f);
    Audio_SetTrackPosition(0, 0.5f);  // at the length: ignored
    EXPECT_EQ(Audio_GetTrackPos(0), 0.25f);
    // A new voice starts at the stored position.
    int32_t voice = Audio_PlaySound(0, 1.0f, 0);
    // A sound returns its stored position exactly; a voice reports where it is playing, so it is
    // compared within 10 ms.
    EXPECT_NEAR(Audio_GetTrackPos(voice), 0.25f, 0.01f);
    // Only a sound index has a type. A live voice handle gives -1 here, though its length is
    // answered from its sound.
    EXPECT_EQ(Audio_GetType(voice), -1);
    EXPECT_FLOAT_EQ(Audio_GetSoundLength(voice), 0.5f);
    Audio_SetTrackPosition(voice, 0.1f);
    EXPECT_NEAR(Audio_GetTrackPos(voice), 0.1f, 0.01f);
    testing::internal::CaptureStdout();
    Audio_SetTrackPosition(200000, 0.1f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: audio_sound_set_track_position not supported on sound queues.\n");
}

TEST_F(ControlTest, FalloffModels) {
    // The place in this array is the number passed to Audio_SetFalloffModel, so the order matters.
    // The model before the first call is Inverse, number 1.
    const AudioDistanceModel models[] = {AudioDistanceModel::None,           AudioDistanceModel::Inverse,
                                         AudioDistanceModel::InverseClamped, AudioDistanceModel::Linear,
                                         AudioDistanceModel::LinearClamped,  AudioDistanceModel::Exponent,
                                         AudioDistanceModel::ExponentClamped};
    EXPECT_EQ(AudioAL_GetDistanceModel(), AudioDistanceModel::Inverse);
    for (int i = 0; i < 7; ++i) {
        Audio_SetFalloffModel(i);
        EXPECT_EQ(AudioAL_GetDistanceModel(), models[i]) << i;
    }
    testing::internal::CaptureStdout();
    Audio_SetFalloffModel(7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Attempting to set audio falloff to unknown model\n");
    // Number 7 changes nothing: the model is still the one from the last pass of the loop, number
    // 6.
    EXPECT_EQ(AudioAL_GetDistanceModel(), AudioDistanceModel::ExponentClamped);
}

TEST_F(ControlTest, ListenerAnswers) {
    EXPECT_EQ(Audio_GetListenerCount(), 1);
    EXPECT_EQ(Audio_GetListenerInfo(1), -1);
    EXPECT_EQ(Audio_GetListenerData(1), -1);
    int32_t info = Audio_GetListenerInfo(0);
    ASSERT_GE(info, 0);
    CDS_Map* map = DS_Maps.Get(info);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->Size(), 3);
    // The answer is the index of a new map that the caller has to destroy.
    DS_Maps.Destroy(info);
    Audio_SetListenerPosition(0, 1, 2, 3);
    // There is only listener 0. This call must leave its position alone, so position[2] is still 3
    // below.
    Audio_SetListenerPosition(1, 9, 9, 9);
    Audio_SetListenerOrientation(0, 0, 0, -1, 0, -1, 0);
    const CAudioListener* l = Audio_Listener();
    EXPECT_EQ(l->position[2], 3.0f);
    EXPECT_EQ(l->lookAt[2], -1.0f);
    EXPECT_EQ(l->up[1], -1.0f);
    int32_t data = Audio_GetListenerData(0);
    ASSERT_GE(data, 0);
    EXPECT_EQ(DS_Maps.Get(data)->Size(), 12);
    DS_Maps.Destroy(data);
    Audio_SetMasterGain(0, -1.0f);
    EXPECT_EQ(Audio_GetMasterGain(0), 0.0f);
    // The negative gain is raised to 0 before it reaches the AL listener as well as the stored
    // value.
    EXPECT_EQ(AudioAL_GetListenerGain(), 0.0f);
    Audio_SetMasterGain(0, 0.75f);
    EXPECT_EQ(Audio_GetMasterGain(0), 0.75f);
    EXPECT_EQ(Audio_GetMasterGain(1), 0.0f);
}

TEST_F(ControlTest, EmitterAnswers) {
    // Without an emitter the getters fall back to gain 0, pitch 1 and mask 1.
    EXPECT_EQ(Audio_GetEmitterGain(0), 0.0f);
    EXPECT_EQ(Audio_GetEmitterPitch(0), 1.0f);
    EXPECT_EQ(Audio_GetEmitterListenerMask(0), 1u);
    EXPECT_FALSE(Audio_EmitterExists(0));
    int32_t e = Audio_CreateEmitter();
    EXPECT_EQ(e, 0);
    EXPECT_EQ(Audio_EmitterTableSize(), 8);
    EXPECT_TRUE(Audio_EmitterExists(e));
    Audio_SetEmitterGain(e, 0.5f);
    Audio_SetEmitterGain(e, -1.0f);
    // A NaN is refused like a negative gain, so the 0.5 set first survives both calls.
    Audio_SetEmitterGain(e, std::nanf(""));
    EXPECT_EQ(Audio_GetEmitterGain(e), 0.5f);
    Audio_SetEmitterPitch(e, -2.0f);
    EXPECT_EQ(Audio_GetEmitterPitch(e), 1.0f);
    Audio_SetEmitterPosition(e, 4, 5, 6);
    float p[3];
    Audio_GetEmitterPosition(e, p);
    EXPECT_EQ(p[1], 5.0f);
    // An unknown emitter clears the output array, so p[1] goes from 5 to 0 and does not keep the
    // old answer.
    Audio_GetEmitterPosition(99, p);
    EXPECT_EQ(p[1], 0.0f);
    // Eight in a row fill the first block; the ninth grows the table.
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(Audio_CreateEmitter(), i);
    EXPECT_EQ(Audio_CreateEmitter(), 8);
    EXPECT_EQ(Audio_EmitterTableSize(), 16);
    // A freed emitter refuses plays; its slot comes back with the defaults.
    Audio_FreeEmitter(e);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Audio_PlaySoundOn(e, 0, 0, 1.0f), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Audio_PlaySound Attempting to play sound on inactive emitter 0\n");
    // Slot 0 is taken again although slots 9 to 15 of the grown table are still unused.
    EXPECT_EQ(Audio_CreateEmitter(), e);
    EXPECT_EQ(Audio_GetEmitterGain(e), 1.0f);
    Audio_GetEmitterPosition(e, p);
    EXPECT_EQ(p[0], 0.0f);
}

TEST_F(ControlTest, FreeingAnEmitterFadesItsVoices) {
    int32_t e = Audio_CreateEmitter();
    int32_t voice = Audio_PlaySoundOn(e, 0, 1, 1.0f);
    CAudioVoice* v = Audio_FindVoice(voice);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->emitter, Audio_GetEmitter(e));
    Audio_FreeEmitter(e);
    // Freeing does not cut the voice off. It leaves one tick to go, and that tick ends the voice
    // and clears its emitter pointer.
    EXPECT_EQ(v->stopCountdown, 1);
    Audio_Tick();
    EXPECT_FALSE(v->active);
    EXPECT_EQ(v->emitter, nullptr);
}

TEST_F(ControlTest, ListenerMasks) {
    Audio_SetListenerMask(6);
    int32_t voice = Audio_PlaySound(0, 1.0f, 1);
    EXPECT_EQ(Audio_GetVoiceListenerMask(voice), 6u);
    int32_t e = Audio_CreateEmitter();
    EXPECT_EQ(Audio_GetEmitterListenerMask(e), 6u);
    // A new emitter copies the default mask, 6, but a voice played on it takes the emitter's mask,
    // now 8.
    Audio_SetEmitterListenerMask(e, 8);
    int32_t onEmitter = Audio_PlaySoundOn(e, 0, 1, 1.0f);
    EXPECT_EQ(Audio_GetVoiceListenerMask(onEmitter), 8u);
    Audio_SetVoiceListenerMask(voice, 2);
    EXPECT_EQ(Audio_GetVoiceListenerMask(voice), 2u);
    EXPECT_EQ(Audio_GetVoiceListenerMask(499999), 1u);
    // Set back to 1 so that the 6 does not carry over into later tests.
    Audio_SetListenerMask(1);
}

}  // namespace
