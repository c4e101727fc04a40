// The older sound layer: SOND and AUDO read from bytes laid out by hand, the
// sound_* builtins on the loopback device (levels measured against the
// sine's known RMS), fades counted in frames, music through the media
// command interpreter as command strings, and discard and restore.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/audio_functions.h"
#include "audio/mci.h"
#include "audio/mci_mp3.h"
#include "audio/old_sound.h"
#include "audio/sound_resource_builtins.h"
#include "audio_test_util.h"
#include "core/load_save.h"
#include "runner/chunk_readers.h"
#include "runner/frame_hooks.h"
#include "runner/game_options.h"
#include "runner/startup.h"
#include "script/builtin_registry.h"
#include "script/runner_hooks.h"

namespace {

using namespace audiotest;

// Takes the place of the script host and keeps the text of each reported error, so a test can
// check both that an error was raised and that none was.
class RecordingHost : public IScriptHost {
public:
    void Runner_ReportError(const char* text, bool) override { reports.emplace_back(text); }
    std::vector<std::string> reports;
};

// The user pointer is the vector handed to Mci_SetRecorder, here the fixture's m_sent. Commands
// are kept in the order they are sent, which the music test compares exactly.
void Record(const char* command, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(command);
}

// Held at namespace scope because the folder callback captures nothing and returns a pointer into
// this string. It must not change while that pointer may be in use.
std::string g_gameDir;

// A game folder of the test's own as the current folder: files added by
// sounds are read from the game's folder only.
class GameFolder {
public:
    GameFolder() {
        m_oldCwd = std::filesystem::current_path();
        // The process id is part of the name, so test processes running at the same time do not
        // share a folder.
        m_dir = std::filesystem::temp_directory_path() / ("old_sound_test_" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir);
        std::filesystem::current_path(m_dir);
        g_gameDir = m_dir.string();
        LoadSaveFolders folders;
        folders.gameDirectory = [] { return g_gameDir.c_str(); };
        LoadSave_SetFolders(folders);
    }
    ~GameFolder() {
        // The order matters: the callback is dropped and the old current folder restored before
        // the files are removed, so the process is not left standing in a deleted folder.
        LoadSave_SetFolders(LoadSaveFolders{});
        std::filesystem::current_path(m_oldCwd);
        std::filesystem::remove_all(m_dir);
    }
    // Writes a file there; its name relative to the folder.
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        // The stream is closed when it goes out of scope, so the file is complete on disk by the
        // time the caller uses the returned name.
        std::ofstream f(m_dir / name, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return name;
    }

private:
    std::filesystem::path m_oldCwd, m_dir;
};

// The macro is a string literal joined to the rest by the compiler. The music test also cuts the
// extension off this path, so it must keep its four-character ending.
const std::string kMp3 = RUNNER_SOURCE_DIR "/tests/audio/data/tone.mp3";

// One SOND entry of the older layer: name, kind, extension, file name,
// effects, volume, pan, preload, data index.
struct OldEntry {
    std::string name{};
    int32_t kind = 0;
    std::string extension{".wav"};
    std::string file{};
    int32_t effects = 0;
    float volume = 1.0f;
    float pan = 0.0f;
    int32_t preload = 1;
    // An index into the AUDO data list. Entries that play from a file use -1, which names no data.
    int32_t dataIndex = 0;
    // False leaves the entry's offset in the table at 0, which makes a gap: the index is counted
    // but has no sound.
    bool present = true;
};

// SOND and AUDO bodies in one image whose offsets count from its first byte.
struct OldImage {
    std::vector<uint8_t> bytes;
    // Offsets and lengths in bytes within the image. Each part starts at its count word, and the
    // strings lie outside both parts.
    size_t sond = 0, sondLength = 0, audo = 0, audoLength = 0;
};

// Lays out filler, strings, the SOND part and the AUDO part, in that order. Each table is written
// as zeros first and patched once the place of its entry is known. All offsets count from the
// first byte of the image, not from the part they stand in.
OldImage BuildOld(const std::vector<OldEntry>& entries, const std::vector<std::vector<uint8_t>>& data) {
    OldImage im;
    std::vector<uint8_t>& b = im.bytes;
    // The filler keeps any string from starting at offset 0, so 0 is free to mean "no string" in
    // the extension and file fields.
    b.assign(8, 0xEE);
    // Appends the string with its terminator, pads to a multiple of 4 and returns where it began.
    // "a.wav" takes 6 bytes and is padded to 8, so the words that follow stay aligned.
    auto text = [&](const std::string& s) {
        size_t at = b.size();
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
        while (b.size() % 4 != 0)
            b.push_back(0);
        return static_cast<uint32_t>(at);
    };
    std::vector<uint32_t> names, extensions, files;
    for (const OldEntry& e : entries) {
        names.push_back(text(e.name));
        extensions.push_back(e.extension.empty() ? 0 : text(e.extension));
        files.push_back(e.file.empty() ? 0 : text(e.file));
    }
    im.sond = b.size();
    Put32(b, static_cast<uint32_t>(entries.size()));
    size_t table = b.size();
    for (size_t i = 0; i < entries.size(); ++i)
        Put32(b, 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        const OldEntry& e = entries[i];
        if (!e.present) continue;
        Set32(b, table + 4 * i, static_cast<uint32_t>(b.size()));
        // A record is nine 32-bit words, 36 bytes, in the order the reader expects. The volume and
        // pan are stored as the bit patterns of floats.
        Put32(b, names[i]);
        Put32(b, static_cast<uint32_t>(e.kind));
        Put32(b, extensions[i]);
        Put32(b, files[i]);
        Put32(b, static_cast<uint32_t>(e.effects));
        Put32(b, FloatBits(e.volume));
        Put32(b, FloatBits(e.pan));
        Put32(b, static_cast<uint32_t>(e.preload));
        Put32(b, static_cast<uint32_t>(e.dataIndex));
    }
    im.sondLength = b.size() - im.sond;
    im.audo = b.size();
    Put32(b, static_cast<uint32_t>(data.size()));
    size_t dt = b.size();
    for (size_t i = 0; i < data.size(); ++i)
        Put32(b, 0);
    for (size_t i = 0; i < data.size(); ++i) {
        // The table points at the length word, which stands directly before the bytes. The length
        // does not include the padding added after them.
        Set32(b, dt + 4 * i, static_cast<uint32_t>(b.size()));
        Put32(b, static_cast<uint32_t>(data[i].size()));
        b.insert(b.end(), data[i].begin(), data[i].end());
        while (b.size() % 4 != 0)
            b.push_back(0);
    }
    im.audoLength = b.size() - im.audo;
    return im;
}

// A tone long enough to stay on for every render of a test.
std::vector<uint8_t> LongTone() {
    return ToneWav(441.0, kRate * 4);
}

// Runs the older layer on a loopback device, with everything global that it replaces saved in
// SetUp and put back in TearDown. Load builds the chunks, Call runs a builtin as a script would,
// and Tick advances the fades, so no test needs a game or a script.
class OldSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(AudioDevice_OpenLoopback(kRate));
        Audio_SetDisabled(false);
        Audio_SetNewSystem(false);
        // The option is global to the process, so its value is kept for TearDown.
        m_newAudio = Options.newAudioEngine;
        Options.newAudioEngine = false;
        AudioEngineHooks hooks;
        hooks.roomSpeed = [] { return g_roomSpeed; };
        m_savedHooks = Audio_SetHooks(hooks);
        g_roomSpeed = 30;
        // The setters hand back what was installed before. Both the old layer and the startup
        // hooks are saved before OldSound_InstallHooks replaces them.
        m_layer = Sound_SetOldLayer(OldSoundLayer());
        m_startup = Runner_StartupHooks();
        OldSound_InstallHooks();
        ScriptHost_Install(&m_host);
        Mci_SetRecorder(Record, &m_sent);
        // The builtin table is emptied before the sound functions are registered, so entries left
        // by another test cannot be found in their place.
        Builtin_FreeAll();
        Sound_RegisterFunctions();
        Sound_InitHardware();
    }
    void TearDown() override {
        // A test may end with the new system chosen or audio disabled, as
        // MissingSoundsAreReportedAndOtherSystemsLeaveResults does. Both are switched off first,
        // so that the cleanup below does not run in those modes.
        Audio_SetDisabled(false);
        Audio_SetNewSystem(false);
        Builtin_FreeAll();
        if (Mp3_IsActive()) Mp3_Stop();
        Sound_Quit();
        Audio_FreeAll();
        AudioDevice_Close();
        // The recorder points at m_sent and the script host at m_host. Both members go away with
        // the fixture, so the pointers are cleared here.
        Mci_SetRecorder(nullptr, nullptr);
        ScriptHost_Install(nullptr);
        Runner_SetStartupHooks(m_startup);
        Sound_SetOldLayer(m_layer);
        Audio_SetHooks(m_savedHooks);
        Options.newAudioEngine = m_newAudio;
        Audio_SetDisabled(false);
    }
    void Load(const std::vector<OldEntry>& entries, const std::vector<std::vector<uint8_t>>& data) {
        // The image is kept in a member because the sounds hold pointers into its bytes; a local
        // would leave dataEntry dangling. A second Load replaces it and reads the new chunks at
        // once.
        m_image = BuildOld(entries, data);
        // The sounds must be read before the data, because Wave_Init gives each sound its data
        // entry by index. Preparing comes last, since it needs both.
        Sound_Init(m_image.bytes.data() + m_image.sond, static_cast<uint32_t>(m_image.sondLength), m_image.bytes.data(),
                   m_image.bytes.size());
        Wave_Init(m_image.bytes.data() + m_image.audo, static_cast<uint32_t>(m_image.audoLength), m_image.bytes.data(),
                  m_image.bytes.size());
        Sound_PrepareAll();
    }
    RValue Call(const char* name, std::initializer_list<double> numbers) {
        int32_t index = -1;
        EXPECT_TRUE(Builtin_Find(name, &index)) << name;
        RValue result;
        // The result starts as a value no builtin is expected to give. If it is still -12345 after
        // the call, the builtin returned without writing a result.
        RValue_InitReal(&result, -12345);
        std::vector<RValue> args;
        for (double d : numbers) {
            RValue v;
            RValue_InitReal(&v, d);
            args.push_back(v);
        }
        BuiltinFunction* f = Builtin_Entry(index);
        if (f != nullptr) f->routine(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        return result;
    }
    void Tick(int frames) {
        // One hardware tick stands for one frame of the room, the unit in which fades are counted.
        for (int i = 0; i < frames; ++i)
            Sound_Hardware()->Tick();
    }
    SoundBufferRecord* RecordOf(int32_t index) {
        // Follows sound, slot and record, and gives null if the sound does not exist, if no slot
        // is found, or if the slot has no buffer, as with music that goes through the interpreter.
        CSound* sound = OldSound_Get(index);
        const SoundSlot* slot = sound != nullptr ? Sound_GetSlot(sound->slot) : nullptr;
        return slot != nullptr ? slot->record : nullptr;
    }
    int PlayingSources(SoundBufferRecord* record) {
        int n = 0;
        // The comparison adds 1 for each source that is playing. The record must not be null, so
        // callers check it first.
        for (uint32_t source : record->sources)
            n += AudioAL_GetSourceState(source) == AudioSourceState::Playing;
        return n;
    }
    OldImage m_image;
    RecordingHost m_host;
    std::vector<std::string> m_sent;
    AudioEngineHooks m_savedHooks;
    OldSoundLayer m_layer;
    RunnerStartupHooks m_startup;
    bool m_newAudio = false;
};

TEST_F(OldSoundTest, ChunksFillTheRecordsAndTheirData) {
    testing::internal::CaptureStdout();
    Load({{"snd_a", 0, ".wav", "a.wav", 5, 0.25f, -0.5f, 0, 0},
          {"snd_gap", 0, ".wav", "", 0, 1.0f, 0.0f, 0, 0, false},
          {"snd_music", 3, ".mp3", "music.mp3", 0, 1.0f, 0.0f, 1, -1},
          {"snd_a", 2, ".wav", "b.wav", 0, 1.0f, 0.0f, 0, 7}},
         {ToneWav(441.0, 441)});
    // The bad data index is reported while the chunks are read. The sound itself is kept, with a
    // null data entry.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Sound_Init()\nWave_Init()\nWave_Init: sound 3 names data 7, which does not exist\n");
    ASSERT_EQ(Sound_GetCount(), 4);
    CSound* a = OldSound_Get(0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->kind, 0);
    EXPECT_EQ(a->extension, ".wav");
    EXPECT_EQ(a->fileName, "a.wav");
    EXPECT_EQ(a->effects, 5);
    EXPECT_EQ(a->volume, 0.25);
    EXPECT_EQ(a->pan, -0.5);
    EXPECT_FALSE(a->preload);
    EXPECT_EQ(a->slot, -1) << "not preloaded: prepared on first use";
    // With one data item the AUDO part begins with a count and one offset, 4 bytes each, so the
    // item starts at byte 8. The pointer is to its length word, not to the samples.
    EXPECT_EQ(a->dataEntry, m_image.bytes.data() + m_image.audo + 8);
    EXPECT_EQ(OldSound_Get(1), nullptr);
    EXPECT_FALSE(Sound_Exists(1));
    // A gap still counts towards the total of four and has a printable name here, while the asset
    // hook below gives null for the same index.
    EXPECT_STREQ(Sound_GetName(1), "<undefined>");
    EXPECT_STREQ(Sound_GetName(2), "snd_music");
    // The preloaded MP3 has its slot, without a buffer, as background music.
    const SoundSlot* music = Sound_GetSlot(OldSound_Get(2)->slot);
    ASSERT_NE(music, nullptr);
    // The entry's kind 3 becomes slot kind 1, so the slot's kind is not a copy of the sound's.
    EXPECT_EQ(music->kind, 1);
    EXPECT_EQ(music->record, nullptr);
    EXPECT_EQ(OldSound_Get(3)->dataEntry, nullptr);
    // The first of two equal names, as the asset lookups see it.
    EXPECT_EQ(Sound_FindByName("snd_a"), 0);
    EXPECT_EQ(Runner_StartupHooks().findAsset(AssetKind::Sound, "snd_a"), 0);
    EXPECT_EQ(Runner_StartupHooks().assetCount(AssetKind::Sound), 4);
    EXPECT_STREQ(Runner_StartupHooks().assetName(AssetKind::Sound, 2), "snd_music");
    EXPECT_EQ(Runner_StartupHooks().assetName(AssetKind::Sound, 1), nullptr);
}

TEST_F(OldSoundTest, MalformedChunksAreRefusedWithoutReadingOutside) {
    std::vector<uint8_t> image(64, 0);
    Set32(image, 8, 1000);  // a count far beyond the chunk
    testing::internal::CaptureStdout();
    // Reading goes on and returns true even though the table is refused. A count of 1,000 would
    // need 4,000 bytes of offsets, and the chunk has 16 bytes in all.
    EXPECT_TRUE(Sound_Init(image.data() + 8, 16, image.data(), image.size()));
    Set32(image, 8, 2);
    Set32(image, 12, 60);  // an entry running off the image
    Set32(image, 16, 0);
    // The chunk is exactly its table: a count and two offsets, 12 bytes. A 36-byte record at
    // offset 60 would end at 96 in an image of 64, so entry 0 becomes a gap, and entry 1 is one by
    // its zero offset.
    EXPECT_TRUE(Sound_Init(image.data() + 8, 12, image.data(), image.size()));
    EXPECT_EQ(Sound_GetCount(), 2);
    EXPECT_EQ(OldSound_Get(0), nullptr);
    // An AUDO entry whose length runs past the image gives no data.
    Load({{"snd"}}, {ToneWav(441.0, 441)});
    // Byte 8 of the AUDO part is the length word of the first item. Load had already given the
    // sound its data, so this also shows that a second Wave_Init clears the old pointer.
    Set32(m_image.bytes, m_image.audo + 8, 0x7fffffff);
    Wave_Init(m_image.bytes.data() + m_image.audo, static_cast<uint32_t>(m_image.audoLength), m_image.bytes.data(),
              m_image.bytes.size());
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Sound_Init: the sound table does not fit its chunk\n"), std::string::npos);
    EXPECT_NE(log.find("Sound_Init: sound 0 lies outside the image\n"), std::string::npos);
    EXPECT_NE(log.find("Wave_Init: data 0 lies outside the image\n"), std::string::npos);
    EXPECT_EQ(OldSound_Get(0)->dataEntry, nullptr);
}

TEST_F(OldSoundTest, PlaysInTurnOnFourSourcesSoThatPlaysOverlap) {
    // The sound is not preloaded, so its record first exists after the play below. RecordOf is
    // called after it for that reason.
    Load({{"snd_tone", 0, ".wav", "tone.wav", 0, 1.0f, 0.0f, 0, 0}}, {LongTone()});
    Call("sound_play", {0});
    SoundBufferRecord* record = RecordOf(0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(Call("sound_isplaying", {0}).val, 1.0);
    Tick(1);
    const double one = Rms(Render(4410));
    EXPECT_GT(one, 0.1);
    Call("sound_play", {0});
    EXPECT_EQ(PlayingSources(record), 2);
    // "next" is the source the following play will use. It runs 1, 2, 3 and back to 0 after four
    // plays.
    EXPECT_EQ(record->next, 2);
    // The second play starts 4,410 frames after the first: the sum of the two
    // sines has 2 cos(pi f d / rate) times the amplitude of one.
    const double ratio = 2.0 * std::cos(M_PI * 441.0 * 4410 / kRate);
    EXPECT_NEAR(Rms(Render(4410)) / one, ratio, 0.06);
    Call("sound_play", {0});
    Call("sound_play", {0});
    EXPECT_EQ(PlayingSources(record), 4);
    EXPECT_EQ(record->next, 0);
    // A fifth play takes the first source over.
    Call("sound_play", {0});
    EXPECT_EQ(record->next, 1);
    EXPECT_EQ(PlayingSources(record), 4);
    Call("sound_stop", {0});
    EXPECT_EQ(PlayingSources(record), 0);
    EXPECT_EQ(Call("sound_isplaying", {0}).val, 0.0);
    Call("sound_loop", {0});
    // The fifth play left "next" at 1 and stopping did not reset it, so the loop goes to source 1.
    EXPECT_EQ(AudioAL_GetSourceI(record->sources[1], AudioParam::Looping), 1);
    Call("sound_stop_all", {});
    EXPECT_EQ(PlayingSources(record), 0);
    EXPECT_TRUE(m_host.reports.empty());
}

TEST_F(OldSoundTest, FadesCountFramesOfTheRoomAndMasterVolumeAppliesLater) {
    // Both sounds name data 0 but have records of their own, so the fade of one can be checked
    // against the untouched gain of the other.
    Load({{"snd_a", 0, ".wav", "a.wav", 0, 0.8f, 0.0f, 1, 0}, {"snd_b", 0, ".wav", "b.wav", 0, 1.0f, 0.0f, 1, 0}},
         {LongTone()});
    SoundBufferRecord* a = RecordOf(0);
    SoundBufferRecord* b = RecordOf(1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Preparing set the record's volume over one frame.
    EXPECT_EQ(a->frames, 1);
    Tick(1);
    EXPECT_FLOAT_EQ(a->gain, 0.8f);
    Call("sound_play", {0});
    Call("sound_play", {1});
    EXPECT_FLOAT_EQ(AudioAL_GetSourceF(a->sources[0], AudioParam::Gain), 0.8f);
    // sound_play also starts a volume step of one frame. It is let finish here so that the fade
    // starts from a settled gain of 0.8.
    Tick(1);
    // sound_fade(a, 0, 1000) at speed 30: 1000 / 33 = 30 frames.
    Call("sound_fade", {0, 0, 1000});
    // The time of a frame is a whole number of milliseconds, 1000 / 30 = 33, and 1000 / 33 gives
    // 30 frames.
    EXPECT_EQ(a->frames, 30);
    Call("sound_global_volume", {0.5});
    EXPECT_FLOAT_EQ(AudioAL_GetSourceF(b->sources[0], AudioParam::Gain), 1.0f) << "not until a later play or fade";
    Tick(15);
    // After 15 of 30 frames the gain is halfway from 0.8 to 0. The record keeps 0.4 without the
    // master volume, and the source gets 0.4 x 0.5 = 0.2.
    EXPECT_NEAR(a->gain, 0.4f, 1e-5);
    EXPECT_NEAR(AudioAL_GetSourceF(a->sources[0], AudioParam::Gain), 0.2f, 1e-5);
    EXPECT_FLOAT_EQ(AudioAL_GetSourceF(b->sources[0], AudioParam::Gain), 1.0f);
    Tick(15);
    EXPECT_NEAR(a->gain, 0.0f, 1e-5);
    EXPECT_EQ(a->frames, 0);
    Call("sound_play", {1});
    // The second play of this sound uses source 1 and picks up the master volume: 1.0 x 0.5.
    EXPECT_FLOAT_EQ(AudioAL_GetSourceF(b->sources[1], AudioParam::Gain), 0.5f);
    // A room speed of 0 fades as at 30; sound_volume stores the volume and
    // reaches it in one frame.
    g_roomSpeed = 0;
    Call("sound_fade", {1, 0, 100});
    // With the speed taken as 30, 100 / 33 gives 3 frames.
    EXPECT_EQ(b->frames, 3);
    Call("sound_volume", {1, 0.25});
    EXPECT_EQ(b->frames, 1);
    EXPECT_EQ(OldSound_Get(1)->volume, 0.25);
    Tick(1);
    EXPECT_FLOAT_EQ(b->gain, 0.25f);
}

TEST_F(OldSoundTest, BackgroundMusicFromTheImageHasNoBufferButFromAFileItPlays) {
    std::vector<uint8_t> wav = LongTone();
    Load({{"snd_bgm", 1, ".wav", "bgm.wav", 0, 1.0f, 0.0f, 1, 0}}, {wav});
    // The kind is background music, so no buffer is made although the image holds its data.
    // Playing it is then silent, and it does not count as playing.
    EXPECT_EQ(RecordOf(0), nullptr);
    Call("sound_play", {0});
    EXPECT_EQ(Call("sound_isplaying", {0}).val, 0.0);
    EXPECT_LT(Rms(Render(2048)), 1e-4);

    GameFolder folder;
    std::string path = folder.Write("old_sound_bgm.wav", wav);
    // The arguments are the file, the kind and whether to preload. The image's sound has index 0,
    // so the added one gets 1. It has the same kind, yet it gets a buffer because it comes from a
    // file.
    int32_t added = Sound_Add(path.c_str(), 1, true);
    ASSERT_EQ(added, 1);
    EXPECT_EQ(OldSound_Get(1)->fileName, "old_sound_bgm.wav");
    EXPECT_EQ(OldSound_Get(1)->extension, ".wav");
    // An added sound takes the path it was given as its name.
    EXPECT_STREQ(Sound_GetName(1), path.c_str());
    ASSERT_NE(RecordOf(1), nullptr);
    Call("sound_play", {1});
    EXPECT_EQ(Call("sound_isplaying", {1}).val, 1.0);
    Tick(1);
    EXPECT_GT(Rms(Render(2048)), 0.1);
}

TEST_F(OldSoundTest, AddReplaceAndDeleteFromFiles) {
    GameFolder folder;
    std::string path = folder.Write("old_sound_add.wav", LongTone());
    // A missing file: -1, and the table keeps an empty record in its place.
    EXPECT_EQ(Sound_Add("/no/such/file.wav", 0, true), -1);
    ASSERT_EQ(Sound_GetCount(), 1);
    ASSERT_NE(OldSound_Get(0), nullptr);
    // Kind -1 marks the record of a failed add. It keeps index 0, which is why the next add
    // returns 1, and Sound_Replace can fill it later.
    EXPECT_EQ(OldSound_Get(0)->kind, -1);
    EXPECT_STREQ(Sound_GetName(0), "/no/such/file.wav");
    // Not preloaded: the slot comes with the first play.
    EXPECT_EQ(Sound_Add(path.c_str(), 0, false), 1);
    EXPECT_EQ(OldSound_Get(1)->slot, -1);
    Call("sound_play", {1});
    EXPECT_GE(OldSound_Get(1)->slot, 0);
    EXPECT_EQ(Call("sound_isplaying", {1}).val, 1.0);
    EXPECT_TRUE(Sound_Replace(0, path.c_str(), 2, true));
    EXPECT_EQ(OldSound_Get(0)->kind, 2);
    EXPECT_NE(RecordOf(0), nullptr);
    // Index 5 is past the table of two sounds. A replace does not extend the table.
    EXPECT_FALSE(Sound_Replace(5, path.c_str(), 0, true));
    EXPECT_TRUE(Sound_ActionReplace(0, path.c_str()));
    EXPECT_EQ(OldSound_Get(0)->kind, 2) << "the action keeps the sound's kind";
    EXPECT_TRUE(Sound_Delete(0));
    // The second delete finds a gap and returns false. Deleting leaves the index in place, so the
    // count stays 2 and sound 1 does not move.
    EXPECT_FALSE(Sound_Delete(0));
    EXPECT_FALSE(Sound_Exists(0));
    EXPECT_EQ(Sound_GetCount(), 2);
}

TEST_F(OldSoundTest, MusicGoesThroughTheMediaInterpreter) {
    // Cuts the four characters ".mp3" off and adds ".midi". No such file is needed, because the
    // player goes to the ".mp3" of the same name.
    std::string midi = kMp3.substr(0, kMp3.size() - 4) + ".midi";
    Load({{"snd_music", 1, ".mp3", kMp3, 0, 1.0f, 0.0f, 1, -1},
          {"snd_midi", 3, ".midi", midi, 0, 1.0f, 0.0f, 1, -1},
          {"snd_3d", 2, ".mp3", "x.mp3", 0, 1.0f, 0.0f, 1, -1}},
         {});
    EXPECT_EQ(RecordOf(2), nullptr) << "a 3-D MP3 gets a slot without a buffer";
    EXPECT_GE(OldSound_Get(2)->slot, 0);
    Call("sound_play", {0});
    // The whole sequence is compared, since the interpreter carries out the strings in order: the
    // file must be open under its alias before it can be set up or played. A volume of 1.0 is sent
    // as 1000.
    EXPECT_EQ(m_sent,
              (std::vector<std::string>{"open \"" + kMp3 + "\" type mpegvideo alias MediaFile1",
                                        "set MediaFile1 time format milliseconds", "set MediaFile1 seek exactly on",
                                        "play MediaFile1", "setaudio MediaFile1 volume to 1000"}));
    EXPECT_EQ(Sound_CurrentMusic(), kMp3);
    m_sent.clear();
    EXPECT_EQ(Call("sound_isplaying", {0}).val, 1.0);
    // Whether music is playing is asked of the interpreter with a status command, not read from a
    // stored flag.
    EXPECT_EQ(m_sent, (std::vector<std::string>{"status MediaFile1 mode"}));
    // The volume step of sound_play reaches the music over one frame.
    m_sent.clear();
    Tick(1);
    EXPECT_EQ(m_sent, (std::vector<std::string>{"setaudio MediaFile1 volume to 1000"}));
    // A fade of 100 ms at speed 30: three frames of MCI volume.
    m_sent.clear();
    Call("sound_fade", {0, 0.5, 100});
    Tick(4);
    ASSERT_EQ(m_sent.size(), 3u);
    // The fade goes from 1.0 to 0.5 in 100 / 33 = 3 frames. The first step gives 1 - 0.5 / 3 =
    // 0.833, sent as 833. The fourth tick sends nothing, as the fade has ended.
    EXPECT_EQ(m_sent[0], "setaudio MediaFile1 volume to 833");
    EXPECT_NEAR(Sound_MusicVolume(), 0.5f, 1e-5);

    // Playing the MIDI sound stops the MP3 and plays the ".mp3" beside it.
    m_sent.clear();
    Call("sound_loop", {1});
    ASSERT_GE(m_sent.size(), 5u);
    EXPECT_EQ(m_sent[0], "status MediaFile1 mode");
    EXPECT_EQ(m_sent[1], "seek MediaFile1 to start");
    EXPECT_EQ(m_sent[3], "close MediaFile1");
    // The old file is closed before the new one is opened, so the alias MediaFile1 is free to be
    // used again.
    EXPECT_EQ(m_sent[4], "open \"" + kMp3 + "\" type mpegvideo alias MediaFile1");
    EXPECT_EQ(m_sent[7], "play MediaFile1 repeat");
    EXPECT_EQ(Call("sound_isplaying", {1}).val, 1.0);
    // The MP3 sound is no longer the music: it asks its (missing) buffer.
    EXPECT_EQ(Call("sound_isplaying", {0}).val, 0.0);
    m_sent.clear();
    Call("sound_stop", {1});
    EXPECT_EQ(m_sent, (std::vector<std::string>{"status MediaFile1 mode", "seek MediaFile1 to start", "stop MediaFile1",
                                                "close MediaFile1"}));
    EXPECT_EQ(Sound_CurrentMusic(), "");
    EXPECT_EQ(Call("sound_isplaying", {1}).val, 0.0);
    // The counter is back at 0 once nothing is open, so the next file would again be MediaFile1.
    EXPECT_EQ(Mp3_AliasCounter(), 0);
}

TEST_F(OldSoundTest, DiscardFreesTheBufferAndRestorePreparesAgain) {
    Load({{"snd", 0, ".wav", "a.wav", 0, 1.0f, 0.0f, 1, 0}}, {LongTone()});
    SoundBufferRecord* record = RecordOf(0);
    ASSERT_NE(record, nullptr);
    // The buffer and slot numbers are noted first, because after Discard the sound no longer leads
    // to either of them.
    uint32_t buffer = record->buffer;
    int32_t slot = OldSound_Get(0)->slot;
    Call("sound_play", {0});
    OldSound_Get(0)->Discard();
    EXPECT_EQ(OldSound_Get(0)->slot, -1);
    EXPECT_FALSE(AudioAL_IsBuffer(buffer));
    // The slot itself remains but is empty, so a stale slot number finds no record and not some
    // other sound's.
    EXPECT_EQ(Sound_GetSlot(slot)->record, nullptr);
    EXPECT_LT(Rms(Render(2048)), 1e-4);
    OldSound_Get(0)->Restore();
    EXPECT_EQ(OldSound_Get(0)->slot, slot + 1) << "slots are never given back";
    int32_t restored = OldSound_Get(0)->slot;
    OldSound_Get(0)->Restore();
    EXPECT_EQ(OldSound_Get(0)->slot, restored) << "a prepared sound is left as it is";
    Call("sound_play", {0});
    EXPECT_EQ(Call("sound_isplaying", {0}).val, 1.0);
    // A discarded sound is prepared again at its next use.
    OldSound_Get(0)->Discard();
    Call("sound_play", {0});
    // The play found slot -1 and prepared the sound, which used up one more slot.
    EXPECT_EQ(OldSound_Get(0)->slot, restored + 1);
    EXPECT_EQ(Call("sound_isplaying", {0}).val, 1.0);
}

TEST_F(OldSoundTest, MissingSoundsAreReportedAndOtherSystemsLeaveResults) {
    // The one sound is not preloaded, so a slot that is still -1 later on proves that no call for
    // sound 9 touched it.
    Load({{"snd", 0, ".wav", "a.wav", 0, 1.0f, 0.0f, 0, 0}}, {LongTone()});
    struct Row {
        const char* name;
        std::initializer_list<double> args;
    };
    const Row reported[] = {
        {"sound_play", {9}},
        {"sound_loop", {9}},
        {"sound_stop", {9}},
        {"sound_volume", {9, 1}},
        {"sound_fade", {9, 1, 10}},
        {"sound_effect_set", {9, 0}},
        {"sound_effect_chorus", {9, 0, 0, 0, 0, 0, 0, 0}},
        {"sound_effect_compressor", {9, 0, 0, 0, 0, 0, 0}},
        {"sound_effect_echo", {9, 0, 0, 0, 0, 0}},
        {"sound_effect_flanger", {9, 0, 0, 0, 0, 0, 0, 0}},
        {"sound_effect_gargle", {9, 0, 0}},
        {"sound_effect_equalizer", {9, 0, 0, 0}},
        {"sound_effect_reverb", {9, 0, 0, 0, 0}},
        {"sound_3d_set_sound_position", {9, 0, 0, 0}},
        {"sound_3d_set_sound_velocity", {9, 0, 0, 0}},
        {"sound_3d_set_sound_distance", {9, 0, 0}},
        {"sound_3d_set_sound_cone", {9, 0, 0, 0, 0, 0, 0}},
    };
    for (const Row& row : reported) {
        m_host.reports.clear();
        // The untouched start value shows that a reported error leaves the result unwritten.
        EXPECT_EQ(Call(row.name, row.args).val, -12345.0) << row.name;
        ASSERT_EQ(m_host.reports.size(), 1u) << row.name;
        EXPECT_EQ(m_host.reports[0], "Sound does not exist.") << row.name;
    }
    m_host.reports.clear();
    // These two differ from the rows above: asking whether a missing sound plays answers 0, and
    // panning it does nothing. Neither reports an error.
    EXPECT_EQ(Call("sound_isplaying", {9}).val, 0.0);
    Call("sound_pan", {9, 0});
    EXPECT_TRUE(m_host.reports.empty());
    // The effect and 3-D rows prepare the sound and do nothing more.
    EXPECT_EQ(OldSound_Get(0)->slot, -1);
    Call("sound_3d_set_sound_cone", {0, 0, 0, 0, 0, 0, 0});
    EXPECT_GE(OldSound_Get(0)->slot, 0);

    // With the new engine or with audio disabled every sound_* row returns at once.
    for (int mode = 0; mode < 2; ++mode) {
        // Mode 0 chooses the new system with audio enabled, and mode 1 the old system with audio
        // disabled, so each condition is tested by itself.
        Audio_SetNewSystem(mode == 0);
        Audio_SetDisabled(mode == 1);
        for (const char* name : {"sound_play", "sound_isplaying", "sound_stop", "sound_fade", "sound_effect_echo"}) {
            // The index of a missing sound is used as well as a real one. If the mode were checked
            // after the lookup, sound 9 would add a report.
            EXPECT_EQ(Call(name, {9, 0, 0, 0, 0, 0}).val, -12345.0) << name;
            EXPECT_EQ(Call(name, {0, 0, 0, 0, 0, 0}).val, -12345.0) << name;
        }
        EXPECT_TRUE(m_host.reports.empty());
        EXPECT_EQ(PlayingSources(RecordOf(0)), 0);
    }
}

TEST_F(OldSoundTest, ChunkTableReachesTheOlderReadersAndEmptiesTheTable) {
    // Audio_InstallRunnerHooks is about to change hooks shared by the whole process. The startup
    // hooks, chunk readers and frame hooks are kept here and put back at the end of the test.
    RunnerStartupHooks startup = Runner_StartupHooks();
    AudioChunkReaders readers = GameData_SetAudioChunkReaders(AudioChunkReaders{});
    FrameHooks frame = Run_Hooks();
    Audio_InstallRunnerHooks();
    m_image = BuildOld({{"snd_tone", 0, ".wav", "tone.wav", 0, 1.0f, 0.0f, 1, 0}}, {LongTone()});
    // Finds the reader by its four-letter tag and runs its second pass with the offsets of
    // BuildOld, so the chunk goes through the table as it would when a game is loaded.
    auto read = [&](const char* tag, size_t offset, size_t length) {
        const ChunkReaderEntry* entry = GameData_FindChunkReader(reinterpret_cast<const uint8_t*>(tag));
        GameDataChunk chunk{m_image.bytes.data(), m_image.bytes.size(), offset, static_cast<uint32_t>(length)};
        GameDataStatus status{};
        return entry->secondPass(chunk, &status);
    };
    testing::internal::CaptureStdout();
    EXPECT_TRUE(read("SOND", m_image.sond, m_image.sondLength));
    EXPECT_TRUE(read("AUDO", m_image.audo, m_image.audoLength));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Sound_Init()\nWave_Init()\n");
    // The newer engine has no sounds after the same chunks were read, so the readers chose the
    // older layer.
    EXPECT_EQ(Audio_GetSoundCount(), 0);
    ASSERT_EQ(Sound_GetCount(), 1);
    EXPECT_NE(OldSound_Get(0)->dataEntry, nullptr);
    // The resource builtins' layer and the action builtins answer from the table.
    EXPECT_EQ(Sound_Get(0), OldSound_Get(0));
    Sound_PrepareAll();
    Sound_ActionPlay(0, false);
    EXPECT_TRUE(Sound_ActionIsPlaying(0));
    // The frame's audio tick runs the older layer's fades.
    Sound_SetVolume(OldSound_Get(0)->slot, 0.0, 100);
    // The fade lasts 100 ms, which at speed 30 is three frames. It therefore has to finish in
    // exactly these three ticks.
    for (int i = 0; i < 3; ++i)
        Run_Hooks().audioTick();
    EXPECT_FLOAT_EQ(RecordOf(0)->gain, 0.0f);
    Sound_ActionStop(0);
    EXPECT_FALSE(Sound_ActionIsPlaying(0));
    // The reset is looked up by its table name, so the test does not depend on its place in the
    // list. Without a matching entry nothing is reset and the count below stays 1.
    for (size_t i = 0; i < GameData_TableResetCount; ++i)
        if (std::string(GameData_TableResets[i].table) == "older-system sounds") GameData_TableResets[i].reset();
    EXPECT_EQ(Sound_GetCount(), 0);
    Run_SetHooks(frame);
    GameData_SetAudioChunkReaders(readers);
    Runner_SetStartupHooks(startup);
    // The saved startup hooks have just been put back, so the older layer installs its own again
    // for what is left of the test.
    OldSound_InstallHooks();
}

}  // namespace
