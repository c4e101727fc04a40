// The sound resource builtins over a fake older sound layer, with the game's
// new-audio flag set and clear.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "audio/sound_resource_builtins.h"
#include "particles_test_util.h"
#include "runner/game_options.h"
#include "script/builtin_registry.h"

namespace {

// Runs the ten sound builtins through the builtin registry over a fake older layer, whose sounds
// sit in g_sounds and whose changing calls are logged in g_calls. SetUp seeds the sounds, installs
// the layer's callbacks and registers the builtins; TearDown puts the former layer and flag back.
// Each behaviour test sets Options.newAudioEngine itself, then compares return values, the call
// log and the host's reports.
std::map<int32_t, CSound> g_sounds;
std::vector<std::string> g_calls;

// Null stands for a sound that does not exist. A pointer into the map stays valid while other
// sounds are added or erased.
CSound* FakeGet(int32_t index) {
    auto it = g_sounds.find(index);
    return it != g_sounds.end() ? &it->second : nullptr;
}

class SoundResourceTest : public ParticleTest {
protected:
    void SetUp() override {
        ParticleTest::SetUp();
        savedFlag_ = Options.newAudioEngine;
        g_sounds.clear();
        g_calls.clear();
        // The two values are kind and preload. Ids 0 and 3 leave a gap, so 1 and 2 serve as
        // missing sounds.
        g_sounds[0] = CSound{1, true};
        g_sounds[3] = CSound{2, false};
        OldSoundLayer layer;
        layer.get = FakeGet;
        layer.getName = [](int32_t index) -> const char* { return FakeGet(index) != nullptr ? "snd_fake" : nullptr; };
        layer.add = [](const char* file, int32_t kind, bool preload) {
            g_calls.push_back(std::string("add ") + file + " " + std::to_string(kind) + " " + std::to_string(preload));
            // The new sound is filed under id 4, the answer sound_add has to pass on.
            g_sounds[4] = CSound{kind, preload};
            return 4;
        };
        layer.replace = [](int32_t index, const char* file, int32_t, bool) {
            g_calls.push_back("replace " + std::to_string(index) + " " + file);
            return true;
        };
        layer.remove = [](int32_t index) {
            g_calls.push_back("delete " + std::to_string(index));
            // erase counts what it removed, so a missing sound gives 0 and the layer answers
            // false.
            return g_sounds.erase(index) == 1;
        };
        layer.discard = [](CSound*) { g_calls.push_back("discard"); };
        layer.restore = [](CSound*) { g_calls.push_back("restore"); };
        saved_ = Sound_SetOldLayer(layer);
        // Emptied first, so that the registry holds the sound builtins alone and TenNamesInOrder
        // can count them from entry 0.
        Builtin_FreeAll();
        Sound_RegisterResourceFunctions();
    }
    void TearDown() override {
        Builtin_FreeAll();
        Sound_SetOldLayer(saved_);
        Options.newAudioEngine = savedFlag_;
        ParticleTest::TearDown();
    }
    // Takes over the arguments and releases them after the call. The result passes to the caller,
    // who must release a string in it, as Text does.
    RValue Call(const char* name, std::vector<RValue> args) {
        int32_t id = -1;
        EXPECT_TRUE(Builtin_Find(name, &id)) << name;
        RValue result;
        // A marker: a routine that writes no result hands back -7, which the test with the flag
        // set looks for.
        RValue_InitReal(&result, -7.0);
        if (id >= 0) Builtin_Entry(id)->routine(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        for (RValue& arg : args)
            RValue_Release(&arg);
        return result;
    }
    static RValue R(double v) {
        RValue value;
        RValue_InitReal(&value, v);
        return value;
    }
    static RValue S(const char* text) {
        RValue value;
        RValue_InitString(&value, text);
        return value;
    }
    // Copies the characters before the release, which may free them.
    static std::string Text(RValue value) {
        std::string out = value.kind == VALUE_STRING && value.pRefString != nullptr ? value.pRefString->m_pString : "";
        RValue_Release(&value);
        return out;
    }
    OldSoundLayer saved_;
    bool savedFlag_ = false;
};

TEST_F(SoundResourceTest, TenNamesInOrder) {
    const char* names[] = {"sound_exists",  "sound_get_name", "sound_name", "sound_get_kind", "sound_get_preload",
                           "sound_discard", "sound_restore",  "sound_add",  "sound_replace",  "sound_delete"};
    const int counts[] = {1, 1, 1, 1, 1, 1, 1, 3, 4, 1};
    ASSERT_EQ(Builtin_Count(), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_STREQ(Builtin_Entry(i)->name, names[i]);
        EXPECT_EQ(Builtin_Entry(i)->argCount, counts[i]);
    }
}

TEST_F(SoundResourceTest, WithoutTheFlagTheOlderLayerAnswers) {
    Options.newAudioEngine = false;
    EXPECT_EQ(Call("sound_exists", {R(3)}).val, 1.0);
    EXPECT_EQ(Call("sound_exists", {R(2)}).val, 0.0);
    EXPECT_EQ(Text(Call("sound_get_name", {R(0)})), "snd_fake");
    EXPECT_EQ(Text(Call("sound_name", {R(9)})), "<undefined>");
    EXPECT_EQ(Call("sound_get_kind", {R(3)}).val, 2.0);
    EXPECT_EQ(Call("sound_get_kind", {R(1)}).val, -1.0);
    EXPECT_EQ(Call("sound_get_preload", {R(0)}).val, 1.0);
    EXPECT_EQ(Call("sound_get_preload", {R(1)}).val, 0.0);
    Call("sound_discard", {R(0)});
    // Sound 1 is missing, so the builtin must not reach the layer: the log at the end holds one
    // discard for these two calls.
    Call("sound_discard", {R(1)});
    Call("sound_restore", {R(3)});
    EXPECT_EQ(Call("sound_add", {S("boom.wav"), R(3), R(1)}).val, 4.0);
    EXPECT_EQ(Call("sound_replace", {R(3), S("b.wav"), R(0), R(0)}).val, 1.0);
    // The fake replace would answer true for 8 as well. The 0 and the single replace in the log
    // show that the builtin looks the sound up first.
    EXPECT_EQ(Call("sound_replace", {R(8), S("b.wav"), R(0), R(0)}).val, 0.0);
    EXPECT_EQ(Call("sound_delete", {R(3)}).val, 1.0);
    EXPECT_TRUE(host_.reports.empty());
    EXPECT_EQ(g_calls,
              (std::vector<std::string>{"discard", "restore", "add boom.wav 3 1", "replace 3 b.wav", "delete 3"}));
}

TEST_F(SoundResourceTest, DeletingAMissingSoundReportsAndAnswersZero) {
    Options.newAudioEngine = false;
    EXPECT_EQ(Call("sound_delete", {R(7)}).val, 0.0);
    ASSERT_EQ(host_.reports.size(), 1u);
    EXPECT_EQ(host_.reports[0], "Trying to delete non-existing sound.");
    EXPECT_FALSE(host_.fatal);
}

TEST_F(SoundResourceTest, WithTheFlagTheOlderRecordsAreLeftAlone) {
    Options.newAudioEngine = true;
    // A sound of the new engine has no older record.
    EXPECT_EQ(Call("sound_get_kind", {R(1)}).val, -1.0);
    EXPECT_EQ(Call("sound_get_preload", {R(1)}).val, 0.0);
    // Without the engine's tables nothing exists there.
    EXPECT_EQ(Call("sound_exists", {R(0)}).val, 0.0);
    EXPECT_EQ(Text(Call("sound_get_name", {R(0)})), "<undefined>");
    // Still the marker: with the flag set, delete, add and replace write no result, whether or not
    // the older layer knows the sound.
    EXPECT_EQ(Call("sound_delete", {R(7)}).val, -7.0);
    EXPECT_EQ(Call("sound_delete", {R(0)}).val, -7.0);
    EXPECT_EQ(Call("sound_add", {S("boom.wav"), R(0), R(0)}).val, -7.0);
    EXPECT_EQ(Call("sound_replace", {R(0), S("b.wav"), R(0), R(0)}).val, -7.0);
    // These results are not compared; the empty call log below shows that the older layer was not
    // asked.
    Call("sound_discard", {R(0)});
    Call("sound_restore", {R(0)});
    EXPECT_TRUE(host_.reports.empty());
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(SoundResourceTest, WithoutAnOlderLayerThereIsNoSound) {
    Options.newAudioEngine = false;
    // Replaces the fake with a layer without callbacks. TearDown still restores the right one,
    // since saved_ was filled in SetUp.
    Sound_SetOldLayer(OldSoundLayer());
    EXPECT_EQ(Call("sound_exists", {R(0)}).val, 0.0);
    EXPECT_EQ(Call("sound_get_kind", {R(0)}).val, -1.0);
    EXPECT_EQ(Call("sound_add", {S("boom.wav"), R(0), R(0)}).val, -1.0);
    EXPECT_EQ(Call("sound_delete", {R(0)}).val, 0.0);
    EXPECT_EQ(host_.reports.size(), 1u);
}

}  // namespace
