// The voice pool: which voice a new sound gets when all are busy, channel
// counts, voice ids and the id ranges of sound records.
#include <gtest/gtest.h>

#include <functional>

#include "audio_test_util.h"

namespace {

using namespace audiotest;

// The Ogg player's stand-in: compressed voices start and stay busy.
int FakeOggPlay(int, CSoundAsset*, bool, float) {
    // Nothing is done to the voice or the sound, so a test that starts compressed voices has to
    // end them itself.
    return 0;
}

// These are positions in the sound list handed to Start in SetUp and must follow its order.
constexpr int kPlain = 0;
constexpr int kCompressed = 1;

class PoolTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The hooks are copied, changed in one member and set again, so the ones already in place
        // stay as they are. This happens before Start loads the sounds.
        AudioEngineHooks hooks = Audio_Hooks();
        hooks.oggPlay = FakeOggPlay;
        Audio_SetHooks(hooks);
        // Kind 102 holds Ogg data in memory; the fake never reads it.
        Start({{"snd_plain", 0, 1.0f, 0, 0}, {"snd_ogg", 102, 1.0f, 0, 1}},
              {ToneWav(441.0, 4410), std::vector<uint8_t>(64, 0x4F)});
    }
    // Plays 128 looping sounds, which is the whole pool, so none ends by itself. Ids are kept in
    // play order, which lets a case reach the voice in slot 7 as ids[7].
    std::vector<int32_t> Fill(int sound, const std::function<float(int)>& priority) {
        std::vector<int32_t> ids;
        for (int i = 0; i < 128; ++i)
            ids.push_back(Audio_PlaySound(sound, priority(i), 1));
        return ids;
    }
};

struct PoolCase {
    const char* name;
    int busySound;
    // Called with the play index, 0 to 127, which is also the slot the voice lands in.
    std::function<float(int)> busyPriority;
    // Run after the pool is full, given the busy voices' ids.
    std::function<void(const std::vector<int32_t>&)> then;
    int newSound;
    float newPriority;
    // The slot the new sound takes, -1 when it is refused.
    int slot;
};

TEST_F(PoolTest, BusyPoolCases) {
    auto all = [](float p) { return [p](int) { return p; }; };
    auto nothing = [](const std::vector<int32_t>&) {};
    // Ties go to the earliest slot: with 5 and 9 both at 0.5, slot 5 is taken. The search does not
    // stop at the first lower voice: with 5 at 0.75 and 9 at 0.5, slot 9 is taken. In the faded
    // case slot 7 goes although slot 3 has a lower priority, and although the new sound's 1.0 only
    // equals that of slot 7.
    const PoolCase cases[] = {
        {"equal priority is refused", kPlain, all(1.0f), nothing, kPlain, 1.0f, -1},
        {"higher priority takes the first lowest", kPlain, [](int i) { return i == 5 || i == 9 ? 0.5f : 1.0f; },
         nothing, kPlain, 1.5f, 5},
        {"the lowest wins over the first lower", kPlain, [](int i) { return i == 5   ? 0.75f
                                                                            : i == 9 ? 0.5f
                                                                                     : 1.0f; },
         nothing, kPlain, 1.5f, 9},
        {"a faded voice goes first", kPlain, [](int i) { return i == 3 ? 0.5f : 1.0f; },
         [](const std::vector<int32_t>& ids) { Audio_StopSound(ids[7]); }, kPlain, 1.0f, 7},
        {"a compressed voice is never taken for a plain sound", kCompressed, all(0.1f), nothing, kPlain, 1.5f, -1},
        {"a compressed voice is taken for a compressed sound", kCompressed, all(0.1f), nothing, kCompressed, 1.5f, 0},
        {"a plain voice is taken for a compressed sound", kPlain, all(1.0f), nothing, kCompressed, 1.5f, 0},
    };
    for (const PoolCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> ids = Fill(c.busySound, c.busyPriority);
        // The pool must really be full, or the new sound would get a free source and the case
        // would prove nothing about taking voices.
        ASSERT_EQ(Audio_Voices().size(), 128u);
        for (int32_t id : ids)
            ASSERT_GE(id, 400000);
        c.then(ids);
        int32_t id = Audio_PlaySound(c.newSound, c.newPriority, 0);
        if (c.slot < 0) {
            EXPECT_EQ(id, -1);
        } else {
            // A taken slot still gets a fresh id, higher than that of any voice in the pool, so
            // the old id does not come to mean the new sound.
            ASSERT_GT(id, ids.back());
            CAudioVoice* v = Audio_FindVoice(id);
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(v->sourceIndex, c.slot);
        }
        // Every voice goes before the next case.
        for (CAudioVoice* v : Audio_Voices()) {
            // The flag is cleared first so that the voice is stopped as a plain one, since only
            // the play hook was replaced by the fake.
            v->compressed = false;
            Audio_StopVoice(v, true);
        }
    }
}

TEST_F(PoolTest, FinishedPlainVoiceIsReused) {
    int32_t first = Audio_PlaySound(0, 1.0f, 0);
    CAudioVoice* v = Audio_FindVoice(first);
    ASSERT_NE(v, nullptr);
    // 0.1 s of sound: render past its end.
    Render(8820);
    // The flag stays set after the sound has run out, while Audio_IsPlaying already says no. The
    // flag alone therefore does not tell whether a voice can be reused.
    EXPECT_TRUE(v->active);
    EXPECT_FALSE(Audio_IsPlaying(first));
    int32_t second = Audio_PlaySound(0, 1.0f, 0);
    EXPECT_EQ(Audio_FindVoice(second), v);
    // The second sound took over the finished voice instead of adding another to the pool.
    EXPECT_EQ(Audio_Voices().size(), 1u);
}

TEST_F(PoolTest, ChannelCountAndRisingIds) {
    EXPECT_EQ(Audio_SourceCount(), 128);
    EXPECT_EQ(Audio_MaxVoices(), 128);
    // Ids run on across tests in one process; the first of all is 400000.
    int32_t expected = static_cast<int32_t>(Audio_NextVoiceId());
    EXPECT_GE(expected, 400000);
    int32_t a = Audio_PlaySound(0, 1.0f, 1);
    EXPECT_EQ(a, expected);
    Audio_SetChannelCount(1);
    // A request for 1 is raised to 2. Changing the count also drops all voices, as the next two
    // checks show.
    EXPECT_EQ(Audio_SourceCount(), 2);
    EXPECT_TRUE(Audio_Voices().empty());
    EXPECT_FALSE(Audio_IsPlaying(a));
    int32_t b = Audio_PlaySound(0, 1.0f, 1);
    int32_t c = Audio_PlaySound(0, 1.0f, 1);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(c, a + 2);
    // Both sources loop at equal priority, so this play is refused. It must not use up an id
    // either: the next success below gets a + 3.
    EXPECT_EQ(Audio_PlaySound(0, 1.0f, 1), -1);
    Audio_SetChannelCount(2);  // the current count changes nothing
    EXPECT_TRUE(Audio_IsPlaying(b));
    Audio_SetChannelCount(5000);  // the pool stops at 1024
    EXPECT_EQ(Audio_SourceCount(), 1024);
    EXPECT_EQ(Audio_PlaySound(0, 1.0f, 1), a + 3);
}

TEST_F(PoolTest, PlayFailuresAndTheirResults) {
    testing::internal::CaptureStdout();
    // An unknown sound gives 0, while an inactive emitter or the switched-off system gives -1, so
    // callers can't test for one failure value.
    EXPECT_EQ(Audio_PlaySound(7, 1.0f, 0), 0);
    EXPECT_EQ(Audio_PlaySoundAt(7, 0, 0, 0, 100, 1000, 1, 0, 1.0f), 0);
    EXPECT_EQ(Audio_PlaySoundOn(0, 7, 0, 1.0f), 0);
    EXPECT_EQ(Audio_PlaySoundOn(3, 0, 0, 1.0f), -1);
    std::string log = testing::internal::GetCapturedStdout();
    // The whole output is compared, so an extra, missing or reordered message fails as well.
    EXPECT_EQ(log,
              "Error: no sound exists for soundid 7\n"
              "Error: no sound exists for soundid 7\n"
              "Error: no sound exists for soundid 7\n"
              "Audio_PlaySound Attempting to play sound on inactive emitter 3\n");
    Audio_SetNewSystem(false);
    EXPECT_EQ(Audio_PlaySound(0, 1.0f, 0), -1);
    Audio_SetNewSystem(true);
}

TEST_F(PoolTest, GetSoundRanges) {
    // Static storage lets the lambdas below use these arrays without capturing them, and keeps the
    // pointers valid after the test body ends, while the hooks may still be set.
    static CSoundAsset buffers[2], queues[1], streams[3];
    AudioEngineHooks hooks = Audio_Hooks();
    hooks.bufferSoundCount = [] { return 2; };
    hooks.bufferSound = [](int k) { return &buffers[k]; };
    hooks.queueCount = [] { return 1; };
    hooks.queueSound = [](int k) { return &queues[k]; };
    hooks.streamCount = [] { return 3; };
    hooks.streamSound = [](int k) { return &streams[k]; };
    Audio_SetHooks(hooks);
    // An id is a range base plus an index: 300002 is index 2 of the streams at 300000, and 300003
    // equals their count and finds nothing. Each range is tried at its count to catch an
    // off-by-one.
    struct {
        int32_t id;
        CSoundAsset* expected;
    } const cases[] = {
        {0, Audio_SoundAt(0)}, {1, Audio_SoundAt(1)}, {2, nullptr},  // id = sound count
        {-1, nullptr},         {99999, nullptr},      {100000, &buffers[0]}, {100001, &buffers[1]}, {100002, nullptr},
        {200000, &queues[0]},  {200001, nullptr},     {300002, &streams[2]}, {300003, nullptr},     {400001, nullptr},
    };
    // Without this the first row could pass by comparing null with null.
    ASSERT_NE(Audio_SoundAt(0), nullptr);
    for (const auto& c : cases)
        EXPECT_EQ(Audio_GetSound(c.id), c.expected) << c.id;
}

TEST_F(PoolTest, DisabledAudioDoesNothing) {
    Audio_SetDisabled(true);
    // Every entry point reports failure in its own type: -1 for ids, null for a voice pointer.
    EXPECT_EQ(Audio_PlaySound(0, 1.0f, 0), -1);
    EXPECT_EQ(Audio_AllocVoice(0, 1.0f), nullptr);
    EXPECT_EQ(Audio_CreateEmitter(), -1);
    Audio_SetDisabled(false);
    // Checked after audio is enabled again, so the list shows that the refused calls left no voice
    // behind.
    EXPECT_TRUE(Audio_Voices().empty());
}

}  // namespace
