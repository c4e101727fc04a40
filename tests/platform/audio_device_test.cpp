// The audio device layer: the loopback device renders what OpenAL mixes, the
// WAV path refuses what the utility library refuses, and capture goes
// through whichever backend is installed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/audio/audio_device.h"

namespace {

TEST(AudioDevice, LoopbackRendersABufferSample) {
    ASSERT_TRUE(AudioDevice_OpenLoopback(8000));
    EXPECT_TRUE(AudioDevice_IsLoopback());
    EXPECT_FALSE(AudioDevice_OpenLoopback(8000));  // one device at a time
    // A constant mono signal of half scale, played at the listener.
    std::vector<int16_t> samples(8000, 16384);
    uint32_t buffer = 0;
    ASSERT_TRUE(AudioAL_BufferFromPcm16(samples.data(), samples.size(), 1, 8000, &buffer));
    EXPECT_EQ(AudioAL_GetBufferI(buffer, AudioBufferParam::Frequency), 8000);
    EXPECT_EQ(AudioAL_GetBufferI(buffer, AudioBufferParam::Size), 16000);
    uint32_t source = 0;
    ASSERT_EQ(AudioAL_GenSources(1, &source, nullptr), 1);
    AudioAL_SourceI(source, AudioParam::SourceRelative, 1);
    AudioAL_SourceI(source, AudioParam::Buffer, static_cast<int32_t>(buffer));
    AudioAL_Play(source);
    EXPECT_EQ(AudioAL_GetSourceState(source), AudioSourceState::Playing);
    std::vector<float> out(2 * 400);
    ASSERT_TRUE(AudioDevice_Render(out.data(), 400));
    // Past the first frames both channels carry the same constant level.
    float level = out[2 * 200];
    EXPECT_GT(level, 0.2f);
    EXPECT_LT(level, 0.5f);
    for (int i = 200; i < 400; ++i) {
        EXPECT_FLOAT_EQ(out[2 * static_cast<size_t>(i)], level) << i;
        EXPECT_FLOAT_EQ(out[2 * static_cast<size_t>(i) + 1], level) << i;
    }
    // Half the source gain, half the level.
    AudioAL_SourceF(source, AudioParam::Gain, 0.5f);
    ASSERT_TRUE(AudioDevice_Render(out.data(), 400));  // the mixer eases into the new gain
    ASSERT_TRUE(AudioDevice_Render(out.data(), 400));
    EXPECT_NEAR(out[2 * 300] / level, 0.5, 0.001);
    AudioAL_Stop(source);
    AudioAL_SourceI(source, AudioParam::Buffer, 0);
    AudioAL_DeleteSources(1, &source);
    AudioAL_DeleteBuffer(buffer);
    EXPECT_FALSE(AudioAL_IsBuffer(buffer));
    EXPECT_EQ(AudioAL_GetError(), 0);
    AudioDevice_Close();
    EXPECT_FALSE(AudioDevice_IsOpen());
}

// The device opened on a thread of its own is the one every later call sees:
// the calls wait for it, whichever comes first. ALSOFT_DRIVERS=null (as the
// suite runs) gives a device that always opens.
TEST(AudioDevice, AnOpenStartedAheadIsTheDeviceOfEveryLaterCall) {
    AudioDevice_Close();
    AudioDevice_OpenInBackground();
    EXPECT_TRUE(AudioDevice_IsOpen());
    EXPECT_FALSE(AudioDevice_IsLoopback());
    EXPECT_TRUE(AudioDevice_Open());  // already open: the same device
    uint32_t source = 0;
    ASSERT_EQ(AudioAL_GenSources(1, &source, nullptr), 1);
    AudioAL_DeleteSources(1, &source);
    EXPECT_EQ(AudioAL_GetError(), 0);
    AudioDevice_Close();
    EXPECT_FALSE(AudioDevice_IsOpen());

    // A second start while one is open or opening starts nothing more.
    AudioDevice_OpenInBackground();
    AudioDevice_OpenInBackground();
    EXPECT_FALSE(AudioDevice_OpenLoopback(8000));  // waits: one device at a time
    EXPECT_FALSE(AudioDevice_IsLoopback());
    // Closed before anyone asked: the opening is waited for, then closed.
    AudioDevice_OpenInBackground();
    AudioDevice_Close();
    EXPECT_FALSE(AudioDevice_IsOpen());
    ASSERT_TRUE(AudioDevice_OpenLoopback(8000));
    EXPECT_TRUE(AudioDevice_IsLoopback());
    AudioDevice_Close();
}

TEST(AudioDevice, NothingHappensWithoutADevice) {
    AudioDevice_Close();
    uint32_t names[4] = {};
    EXPECT_EQ(AudioAL_GenSources(4, names, nullptr), 0);
    uint32_t buffer = 0;
    int alutError = 0, alError = 0;
    const uint8_t riff[] = {'R', 'I', 'F', 'F'};
    EXPECT_FALSE(AudioAL_BufferFromWav(riff, sizeof riff, &buffer, &alutError, &alError));
    EXPECT_EQ(AudioAL_GetError(), 0);
    float out[2];
    EXPECT_FALSE(AudioDevice_Render(out, 1));
}

// A device left to the process's end works on until the close, which then
// leaves every later call as without a device. Leaving cannot be undone, so
// the test runs in a child process of its own.
void LeaveAndClose(bool openAhead) {
    if (openAhead) {
        AudioDevice_OpenInBackground();
    } else if (!AudioDevice_OpenLoopback(8000)) {
        std::_Exit(2);
    }
    AudioDevice_LeaveOpen();
    uint32_t source = 0;
    if (!openAhead) {
        // Until the close the device is the game's as before.
        std::vector<int16_t> samples(800, 16384);
        uint32_t buffer = 0;
        float out[2 * 100];
        if (!AudioAL_BufferFromPcm16(samples.data(), samples.size(), 1, 8000, &buffer)) std::_Exit(3);
        if (AudioAL_GenSources(1, &source, nullptr) != 1) std::_Exit(4);
        AudioAL_SourceI(source, AudioParam::Buffer, static_cast<int32_t>(buffer));
        AudioAL_Play(source);
        if (!AudioDevice_Render(out, 100) || AudioAL_GetSourceState(source) != AudioSourceState::Playing) std::_Exit(5);
    }
    AudioDevice_Close();
    uint32_t names[2] = {};
    float out[2];
    if (AudioDevice_IsOpen() || AudioAL_GenSources(2, names, nullptr) != 0 || AudioDevice_Render(out, 1)) std::_Exit(6);
    if (!openAhead && AudioAL_GetSourceState(source) != AudioSourceState::Initial) std::_Exit(7);
    AudioDevice_Close();
    std::_Exit(0);
}

TEST(AudioDeviceDeathTest, ADeviceLeftToTheProcessEndCountsAsClosedAfterTheClose) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    AudioDevice_Close();
    EXPECT_EXIT(LeaveAndClose(false), testing::ExitedWithCode(0), "") << "a loopback device";
    EXPECT_EXIT(LeaveAndClose(true), testing::ExitedWithCode(0), "") << "an open still under way";
}

int g_reads = 0;

TEST(AudioDevice, CaptureGoesThroughTheInstalledBackend) {
    AudioCaptureBackend fake;
    fake.deviceCount = [] { return 1; };
    fake.deviceName = [](int i) { return i == 0 ? "fake microphone" : nullptr; };
    fake.open = [](int i, int) { return i == 0 ? 0 : -1; };
    fake.available = [](int) { return 3; };
    fake.read = [](int, int16_t* out, int max) {
        ++g_reads;
        for (int i = 0; i < max && i < 3; ++i)
            out[i] = static_cast<int16_t>(100 * (i + 1));
        return max < 3 ? max : 3;
    };
    AudioCaptureBackend old = AudioCapture_SetBackend(fake);
    const AudioCaptureBackend& b = AudioCapture_Backend();
    EXPECT_EQ(b.deviceCount(), 1);
    EXPECT_STREQ(b.deviceName(0), "fake microphone");
    EXPECT_EQ(b.open(1, 16000), -1);
    int16_t samples[8] = {};
    EXPECT_EQ(b.read(b.open(0, 16000), samples, 8), 3);
    EXPECT_EQ(samples[2], 300);
    AudioCapture_SetBackend(old);
    // The OpenAL backend: the null driver has no capture device to open.
    const AudioCaptureBackend& real = AudioCapture_Backend();
    EXPECT_GE(real.deviceCount(), 0);
    EXPECT_EQ(real.open(real.deviceCount(), 16000), -1);
    EXPECT_EQ(real.available(-1), 0);
}

}  // namespace
