// Ogg streaming: channel threads ticked by hand on a loopback device, so
// what plays is exact. Reference samples come from Tremor decoding the
// committed fixtures directly (tests/audio/data, made by make_ogg_fixtures.py
// from PCM of known frame counts).
#include <gtest/gtest.h>
#include <tremor/ivorbisfile.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include "audio/ogg_audio.h"
#include "audio/worker_pause.h"
#include "audio_test_util.h"

namespace {

using namespace audiotest;

std::string Fixture(const char* name) {
    return std::string(RUNNER_SOURCE_DIR) + "/tests/audio/data/" + name;
}

// A path that cannot be opened gives an empty vector and no error, so a lost fixture shows up
// later as a failed expectation. BadStreamsEndTheirVoiceAtTheNextFrame handles the empty result
// itself.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The whole file decoded by Tremor alone, as 16-bit samples.
std::vector<int16_t> Reference(const std::string& path, int* channels = nullptr) {
    FILE* f = fopen(path.c_str(), "rb");
    OggVorbis_File vf;
    std::vector<int16_t> out;
    if (f == nullptr || ov_open(f, &vf, nullptr, 0) < 0) return out;
    // The -1 asks for the current logical bitstream, which right after opening is the first one.
    if (channels != nullptr) *channels = ov_info(&vf, -1)->channels;
    char buf[4096];
    int bs = 0;
    // Tremor's ov_read returns a count of bytes, 0 at the end and a negative code on an error, so
    // either of the last two ends the loop. Its output is interleaved 16-bit samples, hence the
    // division by 2: 4,096 bytes are 2,048 samples, or 1,024 stereo frames.
    for (long r; (r = ov_read(&vf, buf, sizeof buf, &bs)) > 0;) {
        size_t at = out.size();
        out.resize(at + static_cast<size_t>(r) / 2);
        memcpy(out.data() + at, buf, static_cast<size_t>(r));
    }
    // ov_open took the FILE over when it succeeded, and ov_clear closes it, so an fclose here
    // would close it twice.
    ov_clear(&vf);
    return out;
}

constexpr int kCompressed = 102;
constexpr int kDecompressOnLoad = 103;
constexpr int kStreamed = 1;

// Puts the Ogg channel threads under the test's control. Each Frame call runs one step of the
// channels, one render and one engine tick in a set order, so a test can say in which frame a
// start, pause or release must show.
class OggTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        COggAudio::SetManualTicks(true);
        Ogg_InstallHooks();
        // The hooks are read back after Ogg_InstallHooks so that only the path resolver is
        // replaced. Starting from a fresh AudioEngineHooks would drop what was just installed.
        AudioEngineHooks h = Audio_Hooks();
        // A streamed sound's file name is looked up among the fixtures. The file is opened once
        // just to learn whether it exists, and false is returned if it does not.
        h.resolveStreamPath = [](const char* name, char* out, size_t size) {
            std::string path = Fixture(name);
            FILE* f = fopen(path.c_str(), "rb");
            if (f == nullptr) return false;
            fclose(f);
            snprintf(out, size, "%s", path.c_str());
            return true;
        };
        Audio_SetHooks(h);
    }
    void TearDown() override {
        // Manual ticking is turned off after the base fixture has finished its own teardown, so
        // the setting holds while the engine goes down and does not leak into later tests.
        EngineTest::TearDown();
        COggAudio::SetManualTicks(false);
    }
    // One engine frame: the channel threads' tick, some output, the frame.
    std::vector<float> Frame(int frames = 735) {
        // The step comes before the render so that a request made since the last frame is taken up
        // before any output is produced. The pause and stop tests rely on this order when they
        // expect silence from the very next frame.
        COggAudio::StepAll();
        std::vector<float> out = Render(frames);
        Audio_Tick();
        return out;
    }
    CAudioVoice* VoiceOf(int32_t id) { return Audio_FindVoice(id); }
    // Plays until the voice is released; the output of every frame.
    std::vector<float> PlayOut(int32_t voice, int maxFrames = 400) {
        std::vector<float> all;
        // The limit keeps a voice that is not released from hanging the test. At the default size
        // it allows 400 x 735 = 294,000 frames, over four times the 70,000-frame fixture, and the
        // caller then finds the voice still there.
        for (int i = 0; i < maxFrames && Audio_FindVoice(voice) != nullptr; ++i) {
            std::vector<float> f = Frame();
            all.insert(all.end(), f.begin(), f.end());
        }
        return all;
    }
};

// Frames from the first to the last sample louder than the threshold.
size_t AudibleSpan(const std::vector<float>& stereo, float threshold = 1e-3f) {
    // The samples are interleaved stereo, so an index divided by 2 is a frame. If the first loud
    // sample is at 1,470 and the last at 2,939, the frames are 735 and 1,469 and the span is 735.
    // Quiet stretches between the two count as part of the span.
    size_t first = SIZE_MAX, last = 0;
    for (size_t i = 0; i < stereo.size(); ++i) {
        if (std::fabs(stereo[i]) > threshold) {
            if (first == SIZE_MAX) first = i / 2;
            last = i / 2;
        }
    }
    // SIZE_MAX left in place means nothing passed the threshold. The result is then 0, not 1,
    // which the silence checks depend on.
    return first == SIZE_MAX ? 0 : last - first + 1;
}

TEST_F(OggTest, SourcesMapToThreadModuloFourAndChannelDivFour) {
    Start({{"snd", kCompressed}}, {ReadFile(Fixture("stereo.ogg"))});
    ASSERT_EQ(COggAudio::ThreadCount(), 4);
    // These sources cover both ends of the pool and the middle. Source 5 is channel 1 of thread 1,
    // source 6 is channel 1 of thread 2, and source 127 is channel 31 of thread 3. PlaySound
    // returns the channel's index within its thread.
    for (int s : {0, 1, 5, 6, 127}) {
        EXPECT_EQ(COggAudio::PlaySound(s, Audio_GetSound(0), false, 0.0f, -1), s / 4) << s;
        SOggChannel* c = COggAudio::FindChannel(s);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->sourceIndex, s);
        EXPECT_EQ(c->source, Audio_SourceName(s));
        EXPECT_EQ(c, &COggAudio::Thread(s % 4)->channels[s / 4]);
    }
    // Thread 0 holds 32 channels bound to sources 0, 4, 8, ...
    COggThread* t = COggAudio::Thread(0);
    ASSERT_EQ(t->channelCount, 32);
    // Channel 31 of thread 0 belongs to source 31 x 4 + 0 = 124.
    EXPECT_EQ(t->channels[31].sourceIndex, 124);
    // A source outside the pool is refused.
    EXPECT_EQ(COggAudio::PlaySound(128, Audio_GetSound(0), false, 0.0f, -1), -1);
}

TEST_F(OggTest, CompressedSoundPlaysItsWholeLengthThenReleasesItsVoice) {
    Start({{"snd", kCompressed}}, {ReadFile(Fixture("stereo.ogg"))});
    int32_t voice = Audio_PlaySound(0, 1.0f, 0);
    ASSERT_GE(voice, AUDIO_VOICE_BASE);
    std::vector<float> out = PlayOut(voice);
    EXPECT_EQ(Audio_FindVoice(voice), nullptr);
    // 70,000 frames of tone; the release comes within a few frames of the end.
    EXPECT_NEAR(static_cast<double>(AudibleSpan(out)), 70000.0, 200.0);
    // PlayOut stops at the release, so the length of its output tells how late the release came.
    // The tone fills 96 frames of 735, and the bound of 74,410 allows at most 101.
    EXPECT_LT(out.size() / 2, 70000u + 6 * 735u);
    // The rendered left channel follows the decoded samples.
    std::vector<int16_t> ref = Reference(Fixture("stereo.ogg"));
    // Leading silence is skipped so that both signals are compared from about the same point of
    // the tone.
    size_t start = 0;
    while (start < out.size() / 2 && std::fabs(out[start * 2]) < 1e-4f)
        ++start;
    // This is a normalised dot product: it is 1 for signals of the same shape whatever their gain,
    // so the volume of the voice does not matter. The limit of 60,000 keeps the index inside the
    // 70,000 reference frames.
    double dot = 0, a2 = 0, b2 = 0;
    for (size_t i = 0; i + start < out.size() / 2 && i < 60000; ++i) {
        double a = out[(start + i) * 2], b = ref[i * 2] / 32768.0;
        dot += a * b;
        a2 += a * a;
        b2 += b * b;
    }
    EXPECT_GT(dot / std::sqrt(a2 * b2), 0.95);
}

TEST_F(OggTest, StreamedSoundReadsItsFile) {
    Start({{"stereo_short", kStreamed}}, {{}});
    // The streamed record's file name is "<name>.wav" in the test image.
    CSoundAsset* s = Audio_GetSound(0);
    // The name is replaced after Start, with an array from new[] to match the delete[] of the old
    // one. The resolver installed in SetUp then turns it into the fixture's path. It needs 17
    // bytes with its terminator, so it fits in 20.
    delete[] s->fileName;
    s->fileName = new char[20];
    snprintf(s->fileName, 20, "stereo_short.ogg");
    int32_t voice = Audio_PlaySound(0, 1.0f, 0);
    ASSERT_GE(voice, AUDIO_VOICE_BASE);
    std::vector<float> out = PlayOut(voice);
    EXPECT_EQ(Audio_FindVoice(voice), nullptr);
    EXPECT_NEAR(static_cast<double>(AudibleSpan(out)), 30000.0, 200.0);
}

// Works on a channel built by hand, with no engine or thread, so every decoded sample can be
// compared with the reference and not just the length.
TEST_F(OggTest, LoopingFillWrapsInsideOneBlockWithoutAGap) {
    std::vector<uint8_t> bytes = ReadFile(Fixture("mono.ogg"));
    std::vector<int16_t> ref = Reference(Fixture("mono.ogg"));
    ASSERT_EQ(ref.size(), 100000u);
    CSoundAsset sound;
    sound.compressed = true;
    sound.compressedData = bytes.data();
    sound.compressedSize = static_cast<uint32_t>(bytes.size());
    SOggChannel c;
    c.sound = &sound;
    c.block = new uint8_t[2 * OGG_HALF_BYTES];
    // A log that fails the test on any message, so a decoder complaint cannot go unnoticed behind
    // correct samples.
    struct : COggLog {
        void Log(const char*, ...) override { ADD_FAILURE() << "unexpected log"; }
    } log;
    ASSERT_TRUE(Ogg_OpenStream(&c, &log));
    c.state = OGG_LOOPING;
    // 100,000 mono frames; each fill is 32,768 frames: the fourth spans the loop.
    std::vector<int16_t> got;
    // Three fills end at 98,304, so the fourth takes the last 1,696 frames and then 31,072 from
    // the start. Seven fills make 229,376 frames, so the seventh crosses the end a second time, at
    // 200,000.
    for (int i = 0; i < 7; ++i) {
        const uint8_t* data = nullptr;
        ASSERT_EQ(Ogg_DecodeHalf(&c, true, &log, &data), OGG_HALF_BYTES);
        size_t at = got.size();
        got.resize(at + OGG_HALF_BYTES / 2);
        memcpy(got.data() + at, data, OGG_HALF_BYTES);
    }
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], ref[i % ref.size()]) << "sample " << i;
    Ogg_FreeChannel(&c);
}

TEST_F(OggTest, LoopingVoiceKeepsPlayingAcrossItsEnd) {
    Start({{"snd", kCompressed}}, {ReadFile(Fixture("stereo_short.ogg"))});
    int32_t voice = Audio_PlaySound(0, 1.0f, 1);
    std::vector<float> out;
    // 150 frames of 735 are 110,250, past the third end at 90,000.
    for (int i = 0; i < 150; ++i) {
        std::vector<float> f = Frame();
        out.insert(out.end(), f.begin(), f.end());
    }
    EXPECT_NE(Audio_FindVoice(voice), nullptr);
    // Past three loops of 30,000 frames, no run of silence anywhere after the start.
    size_t first = 0;
    while (std::fabs(out[first]) < 1e-3f)
        ++first;
    size_t run = 0, longest = 0;
    // The step of 2 stays on one channel. A tone gives short quiet runs at its zero crossings, so
    // a run of up to 19 samples is accepted, while a gap between loops would be longer.
    for (size_t i = first; i < out.size(); i += 2) {
        run = std::fabs(out[i]) < 1e-3f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_LT(longest, 20u);
    // The track position wraps at the sound's length.
    float pos = Audio_GetTrackPos(voice);
    EXPECT_GE(pos, 0.0f);
    EXPECT_LT(pos, 30000.0f / kRate);
}

TEST_F(OggTest, StopBeforeTheStartIsTakenPlaysNothing) {
    Start({{"snd", kCompressed}}, {ReadFile(Fixture("stereo.ogg"))});
    int32_t voice = Audio_PlaySound(0, 1.0f, 0);
    CAudioVoice* v = VoiceOf(voice);
    ASSERT_NE(v, nullptr);
    // No step has run since the play, so the channel has not yet taken the start. The stop has to
    // cancel it and leave the channel closed.
    Audio_StopVoice(v, true);
    std::vector<float> out = Frame();
    EXPECT_FALSE(v->active);
    EXPECT_EQ(AudibleSpan(out), 0u);
    // A second, longer render shows that no audio was left queued to come out late.
    EXPECT_EQ(AudibleSpan(Frame(4096)), 0u);
    EXPECT_EQ(COggAudio::FindChannel(v->sourceIndex)->state, OGG_CLOSED);
}

TEST_F(OggTest, SeekWhilePausedStaysPausedAtTheNewPlace) {
    Start({{"snd", kCompressed}}, {ReadFile(Fixture("mono.ogg"))});
    int32_t voice = Audio_PlaySound(0, 1.0f, 0);
    Frame();
    Frame();
    Audio_PauseSound(voice);
    // The seek is made while the voice is paused. The next frame's step takes it up, and it must
    // refill the stream without setting the source playing again.
    Audio_SetTrackPosition(voice, 1.5f);
    EXPECT_EQ(AudibleSpan(Frame()), 0u);
    CAudioVoice* v = VoiceOf(voice);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(AudioAL_GetSourceState(Audio_SourceName(v->sourceIndex)), AudioSourceState::Paused);
    EXPECT_FLOAT_EQ(Audio_GetTrackPos(voice), 1.5f);
    EXPECT_EQ(AudibleSpan(Frame(4096)), 0u);
    Audio_ResumeSound(voice);
    std::vector<float> out = Frame(4410);
    EXPECT_GT(AudibleSpan(out), 4000u);
    EXPECT_NEAR(Audio_GetTrackPos(voice), 1.5 + 4410.0 / kRate, 0.01);
}

TEST_F(OggTest, PauseBeforeTheStartLeavesTheSourcePaused) {
    Start({{"snd", kCompressed}}, {ReadFile(Fixture("mono.ogg"))});
    int32_t voice = Audio_PlaySound(0, 1.0f, 0);
    // The start and the pause are both pending when the first step runs. The source must end up
    // paused, not playing and not stopped, or the later resume would have nothing to continue.
    Audio_PauseSound(voice);
    EXPECT_EQ(AudibleSpan(Frame()), 0u);
    CAudioVoice* v = VoiceOf(voice);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(AudioAL_GetSourceState(Audio_SourceName(v->sourceIndex)), AudioSourceState::Paused);
    Audio_ResumeSound(voice);
    EXPECT_GT(AudibleSpan(Frame()), 500u);
}

TEST_F(OggTest, TrackPositionCountsBuffersDoneSampleOffsetAndStart) {
    Start({{"snd", kCompressed}}, {ReadFile(Fixture("mono.ogg"))});
    int32_t voice = Audio_PlaySound(0, 1.0f, 0);
    int rendered = 0;
    for (int i = 0; i < 100; ++i) {
        Frame(735);
        rendered += 735;
        if (i % 10 == 9) {
            // buffers-done x 32,768 mono frames + sample offset, over the rate.
            EXPECT_NEAR(Audio_GetTrackPos(voice), static_cast<double>(rendered) / kRate, 2.0 / 1000) << i;
        }
    }
    SOggChannel* c = COggAudio::FindChannel(VoiceOf(voice)->sourceIndex);
    // 100 x 735 = 73,500 frames were rendered, which is two whole buffers of 32,768 and 7,964
    // frames of the third.
    EXPECT_EQ(c->buffersDone.load(), 2u);
    // A start position adds its seconds.
    CSoundAsset* s = Audio_GetSound(0);
    s->startPosition = 1.0f;
    int32_t second = Audio_PlaySound(0, 1.0f, 0);
    Frame(735);
    EXPECT_NEAR(Audio_GetTrackPos(second), 1.0 + 735.0 / kRate, 2.0 / 1000);
}

TEST_F(OggTest, ReadInfoGivesLengthRateChannelsAndFrames) {
    // The last number of an entry is the index into the data list, so "s" takes the stereo file
    // and "e" the truncated one.
    Start({{"m", kCompressed}, {"s", kCompressed, 1.0f, 0, 1}, {"e", kCompressed, 1.0f, 0, 2}},
          {ReadFile(Fixture("mono.ogg")), ReadFile(Fixture("stereo.ogg")), ReadFile(Fixture("truncated.ogg"))});
    EXPECT_FLOAT_EQ(Audio_GetSoundLength(0), 100000.0f / kRate);
    EXPECT_EQ(Audio_GetSound(0)->sampleRate, kRate);
    EXPECT_EQ(Audio_GetSound(0)->channels, 1);
    EXPECT_EQ(Audio_GetSound(0)->totalFrames, 100000);
    EXPECT_FLOAT_EQ(Audio_GetSoundLength(1), 70000.0f / kRate);
    EXPECT_EQ(Audio_GetSound(1)->channels, 2);
}

TEST_F(OggTest, BadStreamsEndTheirVoiceAtTheNextFrame) {
    struct Case {
        const char* file;
        const char* log;
    };
    for (Case k : {Case{"three.ogg", "has 3 channels"}, Case{"empty.ogg", "ov_open_callbacks error"}}) {
        SCOPED_TRACE(k.file);
        std::vector<uint8_t> bytes = ReadFile(Fixture(k.file));
        // An empty file is replaced by one zero byte, so the sound still has some data to be
        // opened and the failure comes from the decoder.
        if (bytes.empty()) bytes.push_back(0);
        Start({{"snd", kCompressed}}, {bytes});
        testing::internal::CaptureStdout();
        int32_t voice = Audio_PlaySound(0, 1.0f, 0);
        // The voice exists right after the play because the stream is opened in the next step. The
        // failure therefore shows one frame later.
        EXPECT_NE(Audio_FindVoice(voice), nullptr);
        std::vector<float> out = Frame();
        std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(Audio_FindVoice(voice), nullptr);
        EXPECT_EQ(AudibleSpan(out), 0u);
        EXPECT_NE(log.find(k.log), std::string::npos) << log;
        // The loop calls Start again for the next file, so the engine is shut down here.
        Audio_Shutdown();
    }
}

TEST_F(OggTest, TruncatedStreamPlaysWhatItHasAndEnds) {
    Start({{"snd", kCompressed}}, {ReadFile(Fixture("truncated.ogg"))});
    int32_t voice = Audio_PlaySound(0, 1.0f, 0);
    std::vector<float> out = PlayOut(voice);
    EXPECT_EQ(Audio_FindVoice(voice), nullptr);
    // The file's pages end early: what Tremor alone decodes of it, no more.
    double frames = static_cast<double>(Reference(Fixture("truncated.ogg")).size() / 2);
    // These two bounds check the fixture itself: enough audio to be worth playing, yet less than
    // four seconds.
    EXPECT_GT(frames, 20000.0);
    EXPECT_LT(frames, 4.0 * kRate);
    EXPECT_NEAR(static_cast<double>(AudibleSpan(out)), frames, 200.0);
}

TEST_F(OggTest, DecompressOnLoadMakesOneBufferOfEveryFrame) {
    testing::internal::CaptureStdout();
    Start({{"m", kDecompressOnLoad}, {"s", kDecompressOnLoad, 1.0f, 0, 1}, {"t", kDecompressOnLoad, 1.0f, 0, 2}},
          {ReadFile(Fixture("mono.ogg")), ReadFile(Fixture("stereo.ogg")), ReadFile(Fixture("three.ogg"))});
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Decoding ogg m.wav ...\n"), std::string::npos);
    ASSERT_GT(Audio_GetSound(0)->alBuffer, 0);
    ASSERT_GT(Audio_GetSound(1)->alBuffer, 0);
    // Sizes are in bytes: 100,000 mono frames x 2 = 200,000, and 70,000 stereo frames x 4 =
    // 280,000.
    EXPECT_EQ(AudioAL_GetBufferI(static_cast<uint32_t>(Audio_GetSound(0)->alBuffer), AudioBufferParam::Size), 200000);
    EXPECT_EQ(AudioAL_GetBufferI(static_cast<uint32_t>(Audio_GetSound(1)->alBuffer), AudioBufferParam::Size), 280000);
    EXPECT_FLOAT_EQ(Audio_GetSoundLength(1), 70000.0f / kRate);
    EXPECT_EQ(Audio_GetSound(2)->alBuffer, 0);
    // Three channels are refused at open.
    EXPECT_NE(log.find("Error -135 opening ogg stream for t.wav\n"), std::string::npos) << log;
    int32_t voice = Audio_PlaySound(1, 1.0f, 0);
    EXPECT_GT(AudibleSpan(Frame(4096)), 3000u);
    EXPECT_NE(Audio_FindVoice(voice), nullptr);
}

// A worker's pause ends when its owner wakes it, whether the worker is
// already asleep or not yet, and no later pause sleeps: a day-long pause
// would hang the test otherwise.
TEST(WorkerPause, AWakeEndsThePauseUnderWayAndEveryLaterOne) {
    constexpr int kDay = 24 * 3600 * 1000;
    WorkerPause pause;
    std::atomic<int> slept{0};
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) {
            pause.Sleep(kDay);
            ++slept;
        }
    });
    // One wake is given for three sleeps, possibly before the worker has reached the first. It
    // must therefore stay in force and not be used up by one sleep.
    pause.Wake();
    worker.join();
    EXPECT_EQ(slept.load(), 3);
}

TEST(OggMemorySeek, FollowsWhenceAndKeepsTheOffsetBelowZero) {
    uint8_t bytes[100] = {};
    CSoundAsset sound;
    sound.compressedData = bytes;
    sound.compressedSize = 100;
    SOggChannel c;
    c.sound = &sound;
    struct Case {
        size_t from;
        int64_t offset;
        int whence;
        int result;
        size_t after;
    };
    // The end itself, 100, is a valid place. A seek beyond it fails but leaves the offset at 100,
    // while one below zero fails and leaves it at 10, as 10 - 11 = -1 does. An unknown whence also
    // changes nothing.
    const Case cases[] = {
        {10, 5, SEEK_SET, 0, 5},           {10, 5, SEEK_CUR, 0, 15},   {10, -5, SEEK_END, 0, 95},
        {10, 0, SEEK_END, 0, 100},         {10, 1, SEEK_END, -1, 100}, {10, 200, SEEK_SET, -1, 100},
        {10, -11, SEEK_CUR, -1, 10},       {10, -1, SEEK_SET, -1, 10}, {10, 0, 7, -1, 10},
        {10, INT64_MIN, SEEK_CUR, -1, 10},
    };
    for (const Case& k : cases) {
        c.offset = k.from;
        EXPECT_EQ(Ogg_MemorySeek(&c, k.offset, k.whence), k.result) << k.offset << " " << k.whence;
        EXPECT_EQ(c.offset, k.after) << k.offset << " " << k.whence;
    }
}

// The channel threads themselves, on their 16 ms cycle.
class OggThreadTest : public OggTest {
protected:
    void SetUp() override {
        OggTest::SetUp();
        // Undoes the manual ticking that OggTest::SetUp turned on, before Start is called, so the
        // channels advance without StepAll.
        COggAudio::SetManualTicks(false);
    }
};

TEST_F(OggThreadTest, ThreadsStreamAndReleaseTheVoice) {
    Start({{"snd", kCompressed}}, {ReadFile(Fixture("stereo_short.ogg"))});
    int32_t voice = Audio_PlaySound(0, 1.0f, 0);
    std::vector<float> out;
    for (int i = 0; i < 400 && Audio_FindVoice(voice) != nullptr; ++i) {
        // The sleep is longer than the 16 ms cycle, to give the threads time to refill between
        // renders. The output is still pulled by hand, so the span can be checked as in the manual
        // tests.
        Thread_Sleep(20);
        std::vector<float> f = Render(735);
        out.insert(out.end(), f.begin(), f.end());
        Audio_Tick();
    }
    EXPECT_EQ(Audio_FindVoice(voice), nullptr);
    EXPECT_NEAR(static_cast<double>(AudibleSpan(out)), 30000.0, 200.0);
}

}  // namespace
