// The sound and audio builtins: their fixed order and argument counts, and
// what scripts get back through them.
#include <gtest/gtest.h>

#include <string>

#include "audio/audio_functions.h"
#include "audio_test_util.h"
#include "runner/options.h"
#include "script/builtin_registry.h"

namespace {

using namespace audiotest;

// Registers the sound builtins in an emptied table and calls them by name through their routine
// pointers, with a real engine and one half-second tone behind them. Call fills the result with
// -12345 first, so a builtin that writes nothing can be told from one that answers 0 or -1. The
// tests check the table's order, the answers that come back, and that results stay untouched when
// arguments are missing or audio is disabled. TearDown empties the table before the base fixture
// shuts down.
class FunctionsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Entries left from an earlier test would shift the indices, which have to start at 0 for
        // the order test.
        Builtin_FreeAll();
        Sound_RegisterFunctions();
        Start({{"snd_tone"}}, {ToneWav(441.0, kRate / 2)});
    }
    void TearDown() override {
        Builtin_FreeAll();
        EngineTest::TearDown();
    }
    // Calls a builtin by name; the result starts as the real -12345.
    RValue Call(const char* name, std::initializer_list<RValue> arguments) {
        int32_t index = -1;
        EXPECT_TRUE(Builtin_Find(name, &index)) << name;
        RValue result;
        RValue_InitReal(&result, -12345);
        std::vector<RValue> args(arguments);
        BuiltinFunction* f = Builtin_Entry(index);
        // The count passed is the number of arguments the test gave, not the registered one, so a
        // test can call with too few. A failed lookup is only recorded above, hence the null
        // check.
        if (f != nullptr) f->routine(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        return result;
    }
    static RValue N(double d) {
        RValue v;
        RValue_InitReal(&v, d);
        return v;
    }
};

// Indices counted by Python from the registration list as written down.
TEST_F(FunctionsTest, OrderAndArgumentCounts) {
    // The last index checked below is 134, so the test stops here if the count is wrong.
    ASSERT_EQ(Builtin_Count(), 135);
    struct {
        int index;
        const char* name;
        int args;
    } const expected[] = {
        {0, "sound_play", 1},
        {22, "sound_3d_set_sound_cone", 7},
        {23, "cd_init", 0},
        {41, "MCI_command", 1},
        {42, "audio_listener_position", 3},
        {50, "audio_play_sound", 3},
        {52, "audio_play_sound_at", 9},
        {75, "audio_sound_gain", 3},
        {89, "audio_listener_set_orientation", 7},
        {98, "audio_group_load", 1},
        {105, "audio_create_buffer_sound", 6},
        {133, "audio_destroy_stream", 1},
        {134, "audio_debug", 1},
    };
    for (const auto& e : expected) {
        const char* name = nullptr;
        TRoutine routine = nullptr;
        // Neither -2 nor a null name is expected in the table, so an entry that was not filled in
        // shows up as a mismatch.
        int args = -2;
        Builtin_GetEntry(e.index, &name, &routine, &args);
        EXPECT_STREQ(name, e.name) << e.index;
        EXPECT_EQ(args, e.args) << e.name;
    }
}

TEST_F(FunctionsTest, PlayQueryAndFade) {
    EXPECT_EQ(Call("audio_system", {}).val, 1.0);
    RValue voice = Call("audio_play_sound", {N(0), N(1), N(0.5)});
    // The handle is looked up and dereferenced next, so a refused play, which gives -1, must end
    // the test here.
    ASSERT_GE(voice.val, 400000.0);
    // A loop argument of 0.5 is converted to 0 first: no loop.
    EXPECT_FALSE(Audio_FindVoice(static_cast<int32_t>(voice.val))->loop);
    EXPECT_EQ(Call("audio_is_playing", {voice}).val, 1.0);
    EXPECT_FLOAT_EQ(static_cast<float>(Call("audio_sound_length", {N(0)}).val), 0.5f);
    Call("audio_sound_pitch", {N(0), N(1000)});
    // The 1000 set above was limited to 256, the same upper limit as for a direct call.
    EXPECT_EQ(Call("audio_sound_get_pitch", {N(0)}).val, 256.0);
    EXPECT_EQ(Call("audio_get_listener_info", {N(1)}).val, -1.0);
    EXPECT_EQ(Call("audio_get_listener_count", {}).val, 1.0);
    EXPECT_EQ(Call("audio_emitter_get_gain", {N(3)}).val, 0.0);
    EXPECT_EQ(Call("audio_emitter_get_pitch", {N(3)}).val, 1.0);
    RValue emitter = Call("audio_emitter_create", {});
    Call("audio_emitter_position", {emitter, N(1), N(2), N(3)});
    EXPECT_EQ(Call("audio_emitter_get_y", {emitter}).val, 2.0);
    // This builtin takes no listener number; the gain, raised from -1 to 0, is read back from
    // listener 0.
    Call("audio_master_gain", {N(-1)});
    EXPECT_EQ(Call("audio_get_master_gain", {N(0)}).val, 0.0);
    Call("audio_debug", {N(1)});
    EXPECT_EQ(Runner_Options().debugOverlay, RUNNER_OVERLAY_AUDIO);
    Call("audio_debug", {N(0)});
    EXPECT_EQ(Runner_Options().debugOverlay, 0u);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Call("audio_music_is_playing", {}).val, 0.0);
    Call("audio_play_music", {N(0), N(0)});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "audio_music_is_playing :: deprecated function\naudio_play_music :: deprecated function\n");
    // Fewer arguments than registered: nothing runs, the result stays.
    EXPECT_EQ(Call("audio_play_sound", {N(0)}).val, -12345.0);
}

TEST_F(FunctionsTest, WithoutAudioResultsAreLeftAlone) {
    // Audio is disabled while the engine is already running, so the builtins themselves have to
    // notice it.
    Audio_SetDisabled(true);
    for (const char* name : {"audio_system", "audio_emitter_create", "audio_get_listener_count", "audio_sound_length",
                             "audio_get_name", "audio_is_playing", "audio_music_is_playing"}) {
        RValue result = Call(name, {N(0), N(0), N(0)});
        // The kind is checked too, since a builtin could have turned the result into a string.
        EXPECT_EQ(result.Kind(), static_cast<uint32_t>(VALUE_REAL)) << name;
        EXPECT_EQ(result.val, -12345.0) << name;
    }
    EXPECT_EQ(Call("audio_play_sound", {N(0), N(1), N(0)}).val, -12345.0);
    Audio_SetDisabled(false);
    // Audio is enabled again before this check, which shows that the disabled play left no voice
    // behind.
    EXPECT_TRUE(Audio_Voices().empty());
}

}  // namespace
