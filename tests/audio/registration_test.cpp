// The family's registration as one table written from its list (names and
// argument counts, in order), what "-noaudio" leaves alone and what still
// acts, the debug overlay words, and loop arguments converted to integers.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "audio/audio_functions.h"
#include "audio/mci.h"
#include "audio/ogg_audio.h"
#include "audio/sync_group.h"
#include "audio_test_util.h"
#include "runner/options.h"
#include "script/builtin_registry.h"

namespace {

using namespace audiotest;

// One expected row of the builtin table. args is compared with the registered count and also
// decides how many zeros the test without audio passes to that builtin.
struct Registration {
    const char* name;
    int args;
};

// Position matters as much as content: row i is compared with builtin index i, and the test
// without audio calls index i under the name found in row i. A row added in the middle shifts
// every later one, and the literal 135 in the tests below must change with the table's length.
const Registration kRegistrations[] = {
    {"sound_play", 1},
    {"sound_loop", 1},
    {"sound_stop", 1},
    {"sound_stop_all", 0},
    {"sound_isplaying", 1},
    {"sound_volume", 2},
    {"sound_fade", 3},
    {"sound_pan", 2},
    {"sound_background_tempo", 1},
    {"sound_global_volume", 1},
    {"sound_set_search_directory", 1},
    {"sound_effect_set", 2},
    {"sound_effect_chorus", 8},
    {"sound_effect_compressor", 7},
    {"sound_effect_echo", 6},
    {"sound_effect_flanger", 8},
    {"sound_effect_gargle", 3},
    {"sound_effect_equalizer", 4},
    {"sound_effect_reverb", 5},
    {"sound_3d_set_sound_position", 4},
    {"sound_3d_set_sound_velocity", 4},
    {"sound_3d_set_sound_distance", 3},
    {"sound_3d_set_sound_cone", 7},
    {"cd_init", 0},
    {"cd_present", 0},
    {"cd_number", 0},
    {"cd_playing", 0},
    {"cd_paused", 0},
    {"cd_track", 0},
    {"cd_length", 0},
    {"cd_track_length", 1},
    {"cd_position", 0},
    {"cd_track_position", 0},
    {"cd_play", 2},
    {"cd_stop", 0},
    {"cd_pause", 0},
    {"cd_resume", 0},
    {"cd_set_position", 1},
    {"cd_set_track_position", 1},
    {"cd_open_door", 0},
    {"cd_close_door", 0},
    {"MCI_command", 1},
    {"audio_listener_position", 3},
    {"audio_listener_velocity", 3},
    {"audio_listener_orientation", 6},
    {"audio_emitter_position", 4},
    {"audio_emitter_velocity", 4},
    {"audio_system", 0},
    {"audio_emitter_create", 0},
    {"audio_emitter_free", 1},
    {"audio_play_sound", 3},
    {"audio_play_sound_on", 4},
    {"audio_play_sound_at", 9},
    {"audio_falloff_set_model", 1},
    {"audio_stop_sound", 1},
    {"audio_pause_sound", 1},
    {"audio_resume_sound", 1},
    {"audio_pause_all", 0},
    {"audio_resume_all", 0},
    {"audio_is_playing", 1},
    {"audio_is_paused", 1},
    {"audio_exists", 1},
    {"audio_master_gain", 1},
    {"audio_emitter_exists", 1},
    {"audio_get_type", 1},
    {"audio_emitter_gain", 2},
    {"audio_emitter_pitch", 2},
    {"audio_emitter_falloff", 4},
    {"audio_channel_num", 1},
    {"audio_play_music", 2},
    {"audio_stop_music", 0},
    {"audio_pause_music", 0},
    {"audio_resume_music", 0},
    {"audio_music_is_playing", 0},
    {"audio_music_gain", 2},
    {"audio_sound_gain", 3},
    {"audio_sound_pitch", 2},
    {"audio_stop_all", 0},
    {"audio_sound_length", 1},
    {"audio_emitter_get_gain", 1},
    {"audio_emitter_get_pitch", 1},
    {"audio_emitter_get_x", 1},
    {"audio_emitter_get_y", 1},
    {"audio_emitter_get_z", 1},
    {"audio_emitter_get_vx", 1},
    {"audio_emitter_get_vy", 1},
    {"audio_emitter_get_vz", 1},
    {"audio_listener_set_position", 4},
    {"audio_listener_set_velocity", 4},
    {"audio_listener_set_orientation", 7},
    {"audio_listener_get_data", 1},
    {"audio_set_master_gain", 2},
    {"audio_get_master_gain", 1},
    {"audio_sound_get_gain", 1},
    {"audio_sound_get_pitch", 1},
    {"audio_get_name", 1},
    {"audio_sound_set_track_position", 2},
    {"audio_sound_get_track_position", 1},
    {"audio_group_load", 1},
    {"audio_group_unload", 1},
    {"audio_group_is_loaded", 1},
    {"audio_group_load_progress", 1},
    {"audio_group_name", 1},
    {"audio_group_stop_all", 1},
    {"audio_group_set_gain", 3},
    {"audio_create_buffer_sound", 6},
    {"audio_free_buffer_sound", 1},
    {"audio_create_play_queue", 3},
    {"audio_free_play_queue", 1},
    {"audio_queue_sound", 4},
    {"audio_start_recording", 1},
    {"audio_stop_recording", 1},
    {"audio_get_recorder_count", 0},
    {"audio_get_recorder_info", 1},
    {"audio_sound_get_listener_mask", 1},
    {"audio_sound_set_listener_mask", 2},
    {"audio_emitter_get_listener_mask", 1},
    {"audio_emitter_set_listener_mask", 2},
    {"audio_get_listener_mask", 0},
    {"audio_set_listener_mask", 1},
    {"audio_get_listener_info", 1},
    {"audio_get_listener_count", 0},
    {"audio_create_sync_group", 1},
    {"audio_destroy_sync_group", 1},
    {"audio_play_in_sync_group", 4},
    {"audio_start_sync_group", 1},
    {"audio_pause_sync_group", 1},
    {"audio_resume_sync_group", 1},
    {"audio_stop_sync_group", 1},
    {"audio_sync_group_get_track_pos", 1},
    {"audio_sync_group_debug", 1},
    {"audio_sync_group_is_playing", 1},
    {"audio_create_stream", 1},
    {"audio_destroy_stream", 1},
    {"audio_debug", 1},
};

// user is the vector given to Mci_SetRecorder. The text is copied into a std::string, so the
// command pointer need not outlive the call.
void Record(const char* command, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(command);
}

// Gives each test a freshly filled builtin table, an engine with one sound at index 0, and a list
// of the MCI commands sent. Tests reach the builtins through Call by name or CallIndex by
// position.
class RegistrationTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Switched on before the engine starts and off only after EngineTest::TearDown, so the
        // mode stays the same for as long as the engine runs.
        COggAudio::SetManualTicks(true);
        Ogg_InstallHooks();
        // Emptied before registering so that the family's first function gets index 0; entries
        // left from elsewhere would upset both the count and the order checks.
        Builtin_FreeAll();
        Sound_RegisterFunctions();
        Start({{"snd_tone"}}, {ToneWav(441.0, kRate / 2)});
        Mci_SetRecorder(Record, &sent);
    }
    void TearDown() override {
        // The recorder goes first because it holds a pointer to sent, a member that dies with the
        // fixture; Mci_CloseAll therefore runs with nothing recording.
        Mci_SetRecorder(nullptr, nullptr);
        Mci_CloseAll();
        Builtin_FreeAll();
        // The disabled state outlives a test that sets it, so it is put back here rather than at
        // the end of that test.
        Audio_SetDisabled(false);
        EngineTest::TearDown();
        COggAudio::SetManualTicks(false);
    }
    // Calls a builtin by index with its registered number of zero arguments;
    // the result starts as the real -12345.
    RValue CallIndex(int index, std::vector<RValue> args) {
        RValue result;
        // A routine that returns without writing its result leaves this number in place, which is
        // how the tests tell "did nothing" from an answer such as 0 or -1.
        RValue_InitReal(&result, -12345);
        BuiltinFunction* f = Builtin_Entry(index);
        if (f != nullptr) f->routine(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        // Arguments are released here once the routine has run, so callers passing a string, such
        // as the MCI command below, do not release it themselves.
        for (RValue& arg : args)
            RValue_Release(&arg);
        return result;
    }
    RValue Call(const char* name, std::vector<RValue> args) {
        int32_t index = -1;
        // ASSERT_TRUE cannot be used in a function that returns a value, so an unknown name is
        // noted as a failure and the call still goes on.
        EXPECT_TRUE(Builtin_Find(name, &index)) << name;
        return CallIndex(index, std::move(args));
    }
    static RValue N(double d) {
        RValue v;
        RValue_InitReal(&v, d);
        return v;
    }
    // Commands in the order they were sent, appended by Record; a test clears it to look at one
    // call alone.
    std::vector<std::string> sent;
};

TEST_F(RegistrationTest, TheNamesAndArgumentCountsInOrder) {
    // Both sizes are asserted before the loop, which would otherwise index past the end of a
    // shorter table.
    ASSERT_EQ(std::size(kRegistrations), 135u);
    ASSERT_EQ(Builtin_Count(), 135);
    for (int i = 0; i < 135; ++i) {
        const char* name = nullptr;
        TRoutine routine = nullptr;
        // No row has -2 arguments, so an entry that Builtin_GetEntry leaves unfilled fails the
        // comparison; the null name and routine do the same.
        int args = -2;
        Builtin_GetEntry(i, &name, &routine, &args);
        EXPECT_STREQ(name, kRegistrations[i].name) << i;
        EXPECT_EQ(args, kRegistrations[i].args) << kRegistrations[i].name;
        EXPECT_NE(routine, nullptr) << kRegistrations[i].name;
    }
}

TEST_F(RegistrationTest, WithoutAudioOnlyRecordingStopCdAndMciAct) {
    Audio_SetDisabled(true);
    // This builtin writes a result even with audio disabled, so the check for an untouched result
    // must pass over it.
    const std::set<std::string> acting = {"audio_stop_recording"};
    for (int i = 0; i < 135; ++i) {
        const Registration& r = kRegistrations[i];
        const std::string name = r.name;
        std::vector<RValue> args(static_cast<size_t>(r.args), N(0));
        // The command is text, so the zero in its only argument slot is replaced by a string.
        if (name == "MCI_command") RValue_InitString(&args[0], "status cdaudio mode");
        // Cleared for each builtin, so that whatever is in sent afterwards came from this call.
        sent.clear();
        RValue result = CallIndex(i, args);
        // rfind with position 0 can match only at the start of the name, which makes it a prefix
        // test.
        if (name.rfind("cd_", 0) == 0 || name == "MCI_command") {
            // Every CD builtin asks the interpreter at least whether a disc is there.
            EXPECT_FALSE(sent.empty()) << name;
        } else if (acting.count(name) == 0) {
            EXPECT_EQ(result.Kind(), static_cast<uint32_t>(VALUE_REAL)) << name;
            EXPECT_EQ(result.val, -12345.0) << name;
            EXPECT_TRUE(sent.empty()) << name;
        }
        // Some results are strings, such as MCI_command's reply, and need releasing; this is done
        // for each result whatever its kind.
        RValue_Release(&result);
    }
    // The loop also called the play functions, with sound 0 which does exist, and none of them
    // made a voice.
    EXPECT_TRUE(Audio_Voices().empty());
    // The answers of the CD builtins without a drive, and MCI_command's reply text.
    EXPECT_EQ(Call("cd_present", {}).val, 0.0);
    RValue command;
    RValue_InitString(&command, "status cdaudio mode");
    RValue reply = Call("MCI_command", {command});
    EXPECT_EQ(reply.Kind(), static_cast<uint32_t>(VALUE_STRING));
    RValue_Release(&reply);
}

TEST_F(RegistrationTest, OverlayWordsReplaceEachOther) {
    // Starts with bits that neither builtin sets: 0x10 after the first call, and not 0x13, shows
    // that the whole word is replaced.
    Runner_Options().debugOverlay = 0x3;
    Call("audio_debug", {N(1)});
    EXPECT_EQ(Runner_Options().debugOverlay, 0x10u);
    // Here 0 already switches the overlay on and only a negative number clears it, whereas
    // audio_debug needs a value above 0.
    Call("audio_sync_group_debug", {N(0)});
    EXPECT_EQ(Runner_Options().debugOverlay, 0x20u);
    Call("audio_debug", {N(0.5)});
    EXPECT_EQ(Runner_Options().debugOverlay, 0u) << "0.5 becomes 0, which is not above 0";
    // The word is already 0 at this point, so a call with 3 comes first to give the -1 something
    // to clear.
    Call("audio_sync_group_debug", {N(3)});
    Call("audio_sync_group_debug", {N(-1)});
    EXPECT_EQ(Runner_Options().debugOverlay, 0u);
    Runner_ParseOptions(std::vector<std::string>{"runner", "-audiodebug"});
    EXPECT_EQ(Runner_Options().debugOverlay & 0x10u, 0x10u);
    // Parsing again without the option gives 0, so the bit from the earlier parse is not carried
    // over.
    Runner_ParseOptions(std::vector<std::string>{"runner"});
    EXPECT_EQ(Runner_Options().debugOverlay, 0u);
}

TEST_F(RegistrationTest, DeprecatedMusicBuiltinsOnlyLog) {
    testing::internal::CaptureStdout();
    Call("audio_play_music", {N(0), N(1)});
    Call("audio_stop_music", {});
    Call("audio_pause_music", {});
    Call("audio_resume_music", {});
    EXPECT_EQ(Call("audio_music_is_playing", {}).val, 0.0);
    // Unlike audio_music_is_playing, which answers 0, this one leaves the result untouched.
    EXPECT_EQ(Call("audio_music_gain", {N(0), N(1)}).val, -12345.0);
    // The whole captured text is compared, so an extra line or a different order fails as well.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "audio_play_music :: deprecated function\n"
              "audio_stop_music :: deprecated function\n"
              "audio_pause_music :: deprecated function\n"
              "audio_resume_music :: deprecated function\n"
              "audio_music_is_playing :: deprecated function\n"
              "audio_music_gain :: deprecated function\n");
    EXPECT_TRUE(Audio_Voices().empty());
}

TEST_F(RegistrationTest, LoopArgumentsBecomeIntegersFirst) {
    // The third argument is the loop flag. 0.5 is cut to 0 and the voice does not loop; tested as
    // a real it would count as nonzero and loop.
    RValue voice = Call("audio_play_sound", {N(0), N(1), N(0.5)});
    // Asserted because the next line dereferences the voice.
    ASSERT_NE(Audio_FindVoice(static_cast<int32_t>(voice.val)), nullptr);
    EXPECT_FALSE(Audio_FindVoice(static_cast<int32_t>(voice.val))->loop);
    voice = Call("audio_play_sound", {N(0), N(1), N(1)});
    EXPECT_TRUE(Audio_FindVoice(static_cast<int32_t>(voice.val))->loop);
    int half = static_cast<int>(Call("audio_create_sync_group", {N(0.5)}).val);
    int whole = static_cast<int>(Call("audio_create_sync_group", {N(1)}).val);
    // The results index syncGroups below, so a negative one has to end the test here.
    ASSERT_GE(half, 0);
    ASSERT_GE(whole, 0);
    EXPECT_EQ(COggAudio::syncGroups[half]->loop, 0);
    EXPECT_EQ(COggAudio::syncGroups[whole]->loop, 1);
    // syncGroups belongs to the class and not to the fixture, so the test gives back the groups it
    // made.
    Call("audio_destroy_sync_group", {N(half)});
    Call("audio_destroy_sync_group", {N(whole)});
}

}  // namespace
