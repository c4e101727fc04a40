// Streams: files found in the save area before the game's folder, names that
// leave both refused, a stream played through the streaming threads (its
// 30,000 frames, as tests/audio/data/make_ogg_fixtures.py wrote them) and
// destroyed while it plays.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "audio/audio_functions.h"
#include "audio/ogg_audio.h"
#include "core/load_save.h"
#include "queue_test_util.h"
#include "script/builtin_registry.h"

namespace fs = std::filesystem;

namespace {

using namespace audiotest;

// The folder hooks are lambdas without captures that hand out c_str() pointers into these strings,
// so the strings live outside the fixture and must keep their values while the hooks are
// installed.
std::string g_game, g_save;

class AudioStreamTest : public QueueTest {
protected:
    void SetUp() override {
        QueueTest::SetUp();
        m_oldCwd = fs::current_path();
        // The process id keeps test processes that run side by side out of each other's folder.
        m_dir = fs::temp_directory_path() / ("stream_test_" + std::to_string(getpid()));
        fs::create_directories(m_dir / "game");
        fs::create_directories(m_dir / "save");
        g_game = (m_dir / "game").string();
        g_save = (m_dir / "save").string();
        fs::current_path(m_dir / "game");
        LoadSaveFolders folders;
        folders.gameDirectory = [] { return g_game.c_str(); };
        folders.savePrefix = [] { return g_save.c_str(); };
        LoadSave_SetFolders(folders);
        // music.ogg exists only in the game folder, while both.ogg is stereo there and mono in the
        // save area. outside.ogg lies one level above both folders, so "../outside.ogg" is refused
        // for its name and not because the file is missing.
        fs::copy_file(DataFile("stereo_short.ogg"), m_dir / "game" / "music.ogg");
        fs::copy_file(DataFile("stereo_short.ogg"), m_dir / "game" / "both.ogg");
        fs::copy_file(DataFile("mono.ogg"), m_dir / "save" / "both.ogg");
        fs::copy_file(DataFile("mono.ogg"), m_dir / "outside.ogg");
    }
    void BeforeStart() override {
        // With manual ticks the streams advance when a test calls COggAudio::StepAll, which makes
        // the sound decoded per frame repeatable.
        COggAudio::SetManualTicks(true);
        Ogg_InstallHooks();
    }
    void TearDown() override {
        QueueTest::TearDown();
        COggAudio::SetManualTicks(false);
        LoadSave_SetFolders(LoadSaveFolders{});
        // The working directory moves back before its folder is removed. The folder has to go
        // because copy_file fails on an existing target, and the next test in this process uses
        // the same path.
        fs::current_path(m_oldCwd);
        fs::remove_all(m_dir);
    }
    fs::path m_dir, m_oldCwd;
};

TEST_F(AudioStreamTest, FilesComeFromTheSaveAreaThenTheGameFolder) {
    // Ids are handed out upward from AUDIO_STREAM_BASE, so the order of the rows is part of what
    // they expect.
    struct Case {
        const char* name;
        int32_t expect;
        std::string path;
    } cases[] = {
        {"music.ogg", AUDIO_STREAM_BASE, g_game + "/music.ogg"},
        {"both.ogg", AUDIO_STREAM_BASE + 1, g_save + "/both.ogg"},
        {"missing.ogg", -1, ""},
        {"../outside.ogg", -1, ""},
        {"", -1, ""},
    };
    for (const Case& c : cases) {
        int32_t id = Audio_CreateStream(c.name);
        EXPECT_EQ(id, c.expect) << c.name;
        if (id < 0) continue;
        CSoundAsset* s = Audio_GetSound(id);
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(s->streamed);
        EXPECT_TRUE(s->compressed);
        EXPECT_EQ(s->alBuffer, 0);
        EXPECT_EQ(s->group, 0);
        EXPECT_EQ(std::string(s->fileName), fs::path(c.path).lexically_normal().string()) << c.name;
        EXPECT_EQ(std::string(s->resolvedPath), std::string(s->fileName));
    }
    EXPECT_EQ(Audio_DestroyStream(AUDIO_STREAM_BASE), 1);
    EXPECT_EQ(Audio_DestroyStream(AUDIO_STREAM_BASE), -1);
    EXPECT_EQ(Audio_GetSound(AUDIO_STREAM_BASE), nullptr);
    for (int32_t bad : {AUDIO_STREAM_BASE - 1, AUDIO_VOICE_BASE, -1, AUDIO_STREAM_BASE + 50})
        EXPECT_EQ(Audio_DestroyStream(bad), -1) << bad;
    // The freed slot is taken first.
    EXPECT_EQ(Audio_CreateStream("music.ogg"), AUDIO_STREAM_BASE);
}

TEST_F(AudioStreamTest, AStreamPlaysItsFileAndStopsWhenDestroyed) {
    int32_t id = Audio_CreateStream("music.ogg");
    ASSERT_EQ(id, AUDIO_STREAM_BASE);
    int32_t voice = Audio_PlaySound(id, 1.0f, 0);
    ASSERT_GE(voice, AUDIO_VOICE_BASE);
    // The file's 30,000 stereo frames at 44,100 Hz come out whole.
    std::vector<float> out;
    // One turn is 1/60 s, 735 frames at 44,100 Hz. The file's 30,000 frames need 41 turns, so the
    // limit of 80 leaves time for queued sound to run out and keeps a voice that does not end from
    // hanging the test.
    for (int i = 0; i < 80 && Audio_FindVoice(voice) != nullptr; ++i) {
        COggAudio::StepAll();
        std::vector<float> f = Render(735);
        out.insert(out.end(), f.begin(), f.end());
        Audio_Tick();
    }
    EXPECT_EQ(Audio_FindVoice(voice), nullptr);
    size_t first = 0, last = 0;
    // Samples are interleaved, so the loop looks at the left channel and i / 2 is the frame.
    // Measuring from the first to the last audible frame leaves out the delay before the start,
    // and the tolerance of 200 covers quiet edges.
    for (size_t i = 0; i < out.size(); i += 2) {
        if (std::fabs(out[i]) > 1e-3f) {
            if (first == 0) first = i / 2;
            last = i / 2;
        }
    }
    EXPECT_NEAR(static_cast<double>(last - first), 30000.0, 200.0);

    // Destroyed while it plays: silent from the next step on.
    voice = Audio_PlaySound(id, 1.0f, 1);
    for (int i = 0; i < 5; ++i) {
        COggAudio::StepAll();
        Render(735);
        Audio_Tick();
    }
    EXPECT_GT(Rms(Render(735)), 0.01);
    // By now 6 x 735 = 4,410 frames of this playback have been rendered, and 7,350 by the last
    // check, so the silence cannot come from reaching the end of the file.
    EXPECT_EQ(Audio_DestroyStream(id), 1);
    EXPECT_FALSE(Audio_IsPlaying(id));
    for (int i = 0; i < 3; ++i) {
        COggAudio::StepAll();
        Render(735);
        Audio_Tick();
    }
    EXPECT_FALSE(Audio_IsPlaying(voice));
    EXPECT_LT(Rms(Render(735)), 1e-6);
    EXPECT_EQ(Audio_PlaySound(id, 1.0f, 0), 0);
}

TEST_F(AudioStreamTest, BuiltinsTakeTheFileNameAsText) {
    Builtin_FreeAll();
    Sound_RegisterFunctions();
    // Calls a builtin with one argument and frees that argument. The result starts at -12345,
    // which comes back if the routine leaves it alone, as audio_create_stream does below while
    // audio is disabled.
    auto call = [](const char* name, RValue arg) {
        int32_t index = -1;
        EXPECT_TRUE(Builtin_Find(name, &index)) << name;
        RValue result;
        RValue_InitReal(&result, -12345);
        BuiltinFunction* f = Builtin_Entry(index);
        if (f != nullptr) f->routine(result, nullptr, nullptr, 1, &arg);
        RValue_Free(&arg);
        return result.val;
    };
    auto text = [](const char* s) {
        RValue v;
        RValue_InitString(&v, s);
        return v;
    };
    auto n = [](double d) {
        RValue v;
        RValue_InitReal(&v, d);
        return v;
    };
    int32_t create = -1, destroy = -1, debug = -1;
    ASSERT_TRUE(Builtin_Find("audio_create_stream", &create));
    ASSERT_TRUE(Builtin_Find("audio_destroy_stream", &destroy));
    ASSERT_TRUE(Builtin_Find("audio_debug", &debug));
    // Compiled code calls builtins by index, so the order in which these three are registered
    // matters.
    EXPECT_EQ(destroy, create + 1);
    EXPECT_EQ(debug, create + 2);
    EXPECT_EQ(call("audio_create_stream", text("music.ogg")), AUDIO_STREAM_BASE);
    EXPECT_EQ(call("audio_create_stream", text("nothing.ogg")), -1.0);
    EXPECT_EQ(call("audio_destroy_stream", n(AUDIO_STREAM_BASE)), 1.0);
    EXPECT_EQ(call("audio_destroy_stream", n(AUDIO_STREAM_BASE)), -1.0);
    Audio_SetDisabled(true);
    EXPECT_EQ(call("audio_create_stream", text("music.ogg")), -12345);
    Audio_SetDisabled(false);
    Builtin_FreeAll();
}

}  // namespace
