// Buffer sounds: lengths and rates worked out by hand from byte counts, the
// error texts of bad arguments, the game buffer's use count, and the sound
// itself as the loopback device renders it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/audio_functions.h"
#include "audio/buffer_sound.h"
#include "audio_test_util.h"
#include "data/buffer/buffer.h"
#include "data/buffer/buffer_table.h"
#include "script/builtin_registry.h"
#include "script/runner_hooks.h"

namespace {

using namespace audiotest;

// Turns the bytes of game buffers into sounds and checks what the engine makes of them. GameBuffer
// fills a buffer, Audio_CreateBufferSound builds a sound on it and returns an id from
// AUDIO_BUFFER_SOUND_BASE up, and the tests query, play or free that id. Error texts arrive
// through the installed script host, which stores them in reports for comparison. A sound counts
// as a use of its buffer until it is freed, so the teardown frees the sounds before the buffer
// table.
class RecordingHost : public IScriptHost {
public:
    void Runner_ReportError(const char* text, bool) override { reports.emplace_back(text); }
    std::vector<std::string> reports;
};

class BufferSoundTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        BufferSound_InstallHooks();
        // The host is a member of the fixture, so TearDown has to uninstall it before the fixture
        // is destroyed.
        ScriptHost_Install(&host);
        Start({{"snd_tone"}}, {ToneWav(441.0, kRate / 2)});
    }
    void TearDown() override {
        // Sounds go first, while the buffers they count as uses of and the audio engine still
        // exist.
        BufferSound_FreeAll();
        ScriptHost_Install(nullptr);
        Buffer_FreeTable();
        EngineTest::TearDown();
    }
    // A game buffer whose used data is the given bytes.
    int32_t GameBuffer(const std::vector<uint8_t>& bytes) {
        int32_t id = Buffer_Create(static_cast<int32_t>(bytes.size()), 3, 1);
        IBuffer* b = Buffer_Get(id);
        // A function that returns a value cannot use ASSERT_NE, so a null buffer is only recorded
        // here.
        EXPECT_NE(b, nullptr);
        // An empty vector may have a null data pointer, so the copy is skipped. Copying through
        // Data() goes past the buffer's own write calls, which is why NoteWritten then states how
        // much is in use.
        if (!bytes.empty()) memcpy(b->Data(), bytes.data(), bytes.size());
        b->NoteWritten(static_cast<int64_t>(bytes.size()));
        return id;
    }
    RecordingHost host;
};

TEST_F(BufferSoundTest, LengthAndRateFollowTheBytes) {
    // Seconds are whole frames divided by the rate, a frame being one or two bytes for each
    // channel. 16000 bytes of 8-bit stereo are 8000 frames, 1.0 s at 8000 Hz. A length of 0 means
    // up to the end of the data, and the rate is held to a range: 96000 becomes 48000 and 500
    // becomes 1000.
    struct Case {
        int32_t format, rate, channels;
        int64_t bytes, offset, length;
        int32_t expectRate;
        double expectSeconds;
    } cases[] = {
        {AUDIO_FORMAT_U8, 8000, AUDIO_STEREO, 16000, 0, 16000, 8000, 1.0},
        {AUDIO_FORMAT_U8, 96000, AUDIO_MONO, 48000, 0, 0, 48000, 1.0},
        {AUDIO_FORMAT_U8, 500, AUDIO_3D, 2000, 0, 0, 1000, 2.0},
        {AUDIO_FORMAT_S16, 8000, AUDIO_MONO, 8000, 0, 0, 8000, 0.5},
        {AUDIO_FORMAT_S16, 1000, AUDIO_STEREO, 4100, 0, 4003, 1000, 1.0},  // cut to 1000 whole frames
        {AUDIO_FORMAT_U8, 1000, AUDIO_MONO, 1100, 100, 0, 1000, 1.0},      // offset 100 to the end
        {AUDIO_FORMAT_U8, 1000, AUDIO_MONO, 1100, -50, 1100, 1000, 1.1},   // a negative offset is 0
    };
    for (const Case& c : cases) {
        int32_t buffer = GameBuffer(std::vector<uint8_t>(static_cast<size_t>(c.bytes), 128));
        int32_t id = Audio_CreateBufferSound(buffer, c.format, c.rate, c.offset, c.length, c.channels);
        ASSERT_GE(id, AUDIO_BUFFER_SOUND_BASE) << c.bytes << " " << c.rate;
        EXPECT_NEAR(Audio_GetSoundLength(id), c.expectSeconds, 1e-6) << c.bytes << " " << c.rate;
        CSoundAsset* s = Audio_GetSound(id);
        ASSERT_NE(s, nullptr);
        // The rate is read back from the device buffer, so this sees the limited value and not the
        // one asked for.
        EXPECT_EQ(AudioAL_GetBufferI(static_cast<uint32_t>(s->alBuffer), AudioBufferParam::Frequency), c.expectRate);
        EXPECT_EQ(s->channels, c.channels == AUDIO_STEREO ? 2 : 1);
        EXPECT_EQ(Audio_BufferSoundSource(id), buffer);
    }
    EXPECT_TRUE(host.reports.empty());
}

TEST_F(BufferSoundTest, BadArgumentsGiveMinusOneAndTheirTexts) {
    int32_t buffer = GameBuffer(std::vector<uint8_t>(1000, 128));
    int32_t empty = GameBuffer({});
    const std::string notEnough = "audio_create_buffer_sound: not enough data in buffer to create sound with offset ";
    // Most rows probe one bound of the 1000-byte buffer: 10 + 991 is one byte too many, and offset
    // 1001 is past the end. A negative length is refused, unlike a negative offset. Two values of
    // 2147483647 add up to more than a signed 32-bit integer holds, and must still be refused. The
    // text quotes offset and length as they were passed. An empty or unknown buffer gives -1
    // without a report.
    struct Case {
        int32_t buffer, format, channels;
        int64_t offset, length;
        std::string report;
    } cases[] = {
        {buffer, 2, AUDIO_MONO, 0, 0, "audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)"},
        {buffer, AUDIO_FORMAT_U8, 3, 0, 0,
         "audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d"},
        {buffer, AUDIO_FORMAT_U8, -1, 0, 0,
         "audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d"},
        {buffer, AUDIO_FORMAT_U8, AUDIO_MONO, 10, 991, notEnough + "10 length 991"},
        {buffer, AUDIO_FORMAT_U8, AUDIO_MONO, 0, -5, notEnough + "0 length -5"},
        {buffer, AUDIO_FORMAT_U8, AUDIO_MONO, 1001, 0, notEnough + "1001 length 0"},
        {buffer, AUDIO_FORMAT_S16, AUDIO_STEREO, 998, 0, notEnough + "998 length 0"},  // 2 bytes: no whole frame
        {buffer, AUDIO_FORMAT_U8, AUDIO_MONO, 2147483647LL, 2147483647LL, notEnough + "2147483647 length 2147483647"},
        {empty, AUDIO_FORMAT_U8, AUDIO_MONO, 0, 0, ""},
        {12345, AUDIO_FORMAT_U8, AUDIO_MONO, 0, 0, ""},
    };
    for (const Case& c : cases) {
        // The host gathers reports across calls, so they are cleared to tie each one to its own
        // case.
        host.reports.clear();
        EXPECT_EQ(Audio_CreateBufferSound(c.buffer, c.format, 8000, c.offset, c.length, c.channels), -1) << c.report;
        if (c.report.empty()) {
            EXPECT_TRUE(host.reports.empty());
        } else {
            // ASSERT stops the test here when there is no report, since the next line reads
            // element 0.
            ASSERT_EQ(host.reports.size(), 1u) << c.report;
            EXPECT_EQ(host.reports[0], c.report);
        }
    }
    // A refused call leaves nothing behind: no use of the buffer is counted and the first slot
    // stays empty.
    EXPECT_EQ(Buffer_Get(buffer)->UseCount(), 0);
    EXPECT_EQ(BufferSound_At(0), nullptr);
}

TEST_F(BufferSoundTest, UseCountFollowsTheSoundsAndFreeingIsOnce) {
    int32_t buffer = GameBuffer(std::vector<uint8_t>(800, 128));
    int32_t a = Audio_CreateBufferSound(buffer, AUDIO_FORMAT_U8, 8000, 0, 0, AUDIO_MONO);
    // Two sounds share one buffer, and each adds a use, even though this one covers only 400 of
    // its 800 bytes.
    int32_t b = Audio_CreateBufferSound(buffer, AUDIO_FORMAT_U8, 8000, 0, 400, AUDIO_MONO);
    EXPECT_EQ(a, AUDIO_BUFFER_SOUND_BASE);
    EXPECT_EQ(b, AUDIO_BUFFER_SOUND_BASE + 1);
    EXPECT_EQ(Buffer_Get(buffer)->UseCount(), 2);
    EXPECT_EQ(Audio_FreeBufferSound(a), 1);
    // Freeing again returns 0 and must not lower the use count a second time; the count of 1 below
    // confirms it. Ids past the table or below the base, such as ordinary sound 0, are refused the
    // same way.
    EXPECT_EQ(Audio_FreeBufferSound(a), 0);
    EXPECT_EQ(Audio_FreeBufferSound(AUDIO_BUFFER_SOUND_BASE + 99), 0);
    EXPECT_EQ(Audio_FreeBufferSound(0), 0);
    EXPECT_EQ(Audio_GetSound(a), nullptr);
    EXPECT_EQ(Buffer_Get(buffer)->UseCount(), 1);
    // The freed slot is taken first.
    EXPECT_EQ(Audio_CreateBufferSound(buffer, AUDIO_FORMAT_U8, 8000, 0, 0, AUDIO_MONO), a);
    EXPECT_EQ(Audio_FindBufferSoundByAlBuffer(static_cast<uint32_t>(Audio_GetSound(b)->alBuffer)), b);
    // The slot of a was filled again, so two sounds are open and the count falls from 2 to 0.
    BufferSound_FreeAll();
    EXPECT_EQ(Buffer_Get(buffer)->UseCount(), 0);
}

TEST_F(BufferSoundTest, PlaysTheBufferBytesAndStopsWhenFreed) {
    // 441 Hz in unsigned 8-bit at 44,100 Hz: 100 samples a cycle.
    std::vector<uint8_t> bytes(kRate);
    // The samples swing between 28 and 228 around the unsigned midpoint 128, so none leaves the 0
    // to 255 range.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(std::lround(128.0 + 100.0 * std::sin(2.0 * M_PI * 441.0 * i / kRate)));
    int32_t id = Audio_CreateBufferSound(GameBuffer(bytes), AUDIO_FORMAT_U8, kRate, 0, 0, AUDIO_MONO);
    ASSERT_GE(id, 0);
    int32_t voice = Audio_PlaySound(id, 1.0f, 0);
    ASSERT_GE(voice, AUDIO_VOICE_BASE);
    // A quarter of a second holds 110.25 cycles with two crossings each, about 220, and the margin
    // of 4 allows for the cut at either end. The sound lasts a full second, so its voice must
    // still be playing afterwards.
    std::vector<float> out = Render(kRate / 4);
    EXPECT_GT(Rms(out), 0.1);
    EXPECT_NEAR(ZeroCrossings(out), 2 * 441 / 4, 4);
    EXPECT_TRUE(Audio_IsPlaying(voice));
    EXPECT_EQ(Audio_FreeBufferSound(id), 1);
    EXPECT_FALSE(Audio_IsPlaying(voice));
    // These 1024 frames are dropped, which lets a short tail pass before silence is measured.
    Render(1024);
    EXPECT_LT(Rms(Render(kRate / 10)), 1e-4);
}

TEST_F(BufferSoundTest, BuiltinsReachTheTableAtTheirRegisteredPlaces) {
    // Clears earlier registrations, so the places found below come from this registration alone.
    Builtin_FreeAll();
    Sound_RegisterFunctions();
    // Calls a builtin by name as a script would. The result starts at -12345, so getting that back
    // means the routine left it untouched or no entry was found.
    auto call = [](const char* name, std::vector<RValue> args) {
        int32_t index = -1;
        EXPECT_TRUE(Builtin_Find(name, &index)) << name;
        RValue result;
        RValue_InitReal(&result, -12345);
        BuiltinFunction* f = Builtin_Entry(index);
        if (f != nullptr) f->routine(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        return result.val;
    };
    auto n = [](double d) {
        RValue v;
        RValue_InitReal(&v, d);
        return v;
    };
    int32_t create = -1, freeIndex = -1, queue = -1;
    ASSERT_TRUE(Builtin_Find("audio_create_buffer_sound", &create));
    ASSERT_TRUE(Builtin_Find("audio_free_buffer_sound", &freeIndex));
    ASSERT_TRUE(Builtin_Find("audio_create_play_queue", &queue));
    // Only the places relative to the create function are fixed here, not its absolute index.
    EXPECT_EQ(freeIndex, create + 1);
    EXPECT_EQ(queue, create + 2);
    EXPECT_EQ(Builtin_Entry(create)->argCount, 6);

    int32_t buffer = GameBuffer(std::vector<uint8_t>(16000, 128));
    // The arguments follow the order of Audio_CreateBufferSound: buffer, format, rate, offset,
    // length, channels. The length of 1.0 s means 8000 frames from 16000 bytes, two bytes a frame.
    double id = call("audio_create_buffer_sound", {n(buffer), n(1), n(8000), n(0), n(16000), n(1)});
    EXPECT_EQ(id, AUDIO_BUFFER_SOUND_BASE);
    EXPECT_DOUBLE_EQ(call("audio_sound_length", {n(id)}), 1.0);
    EXPECT_EQ(call("audio_free_buffer_sound", {n(id)}), 1.0);
    EXPECT_EQ(call("audio_free_buffer_sound", {n(id)}), 0.0);
    // With audio disabled the builtin returns without writing a result, so the preset -12345 comes
    // back instead of -1.
    Audio_SetDisabled(true);
    EXPECT_EQ(call("audio_create_buffer_sound", {n(buffer), n(1), n(8000), n(0), n(0), n(1)}), -12345);
    Audio_SetDisabled(false);
    Builtin_FreeAll();
}

}  // namespace
