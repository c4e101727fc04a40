// The media command interpreter: parsing and errors, the cdaudio device on a
// fake drive whose calls are checked against positions worked out by hand,
// and an MP3 file (tests/audio/data/tone.mp3, one second of a 440 Hz tone
// from lame) played on the loopback device.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/audio_functions.h"
#include "audio/mci.h"
#include "audio/mci_mp3.h"
#include "platform/audio/audio_device.h"
#include "runner/entry.h"
#include "script/builtin_registry.h"

namespace {

// Sends command strings to the media interpreter and checks the error codes, the replies, the
// calls that reach a fake CD drive and the samples an MP3 file renders. MciTest records each
// string sent, and two fixtures build on it: one calls the script builtins that send such strings,
// the other opens a loopback device and pulls audio from it by hand. Open devices, the drive
// pointer and the recorder live in the interpreter and not in the fixture, so TearDown has to undo
// them. Disc positions are absolute milliseconds, worked out from the constants here.
constexpr int kTrackMs = 180000;
// Track 1 starts at 2000 ms and not at 0, so track 4 starts at 2000 + 3 * 180000 = 542000.
constexpr int kLeadIn = 2000;

// A drive without sound or clock. It answers from public fields that the tests also set directly,
// and its position moves only by Play, Seek or such a write.
class FakeCd : public MciCdDrive {
public:
    bool MediaPresent() override { return !doorOpen && tracks > 0; }
    int TrackCount() override { return tracks; }
    int TrackStart(int track) override { return kLeadIn + (track - 1) * kTrackMs; }
    // The last track is shorter, so the whole disc lasts 9 * 180000 + 60000 = 1680000 ms, or 28
    // minutes.
    int TrackLength(int track) override { return track == tracks ? 60000 : kTrackMs; }
    // An open door hides the stored mode without changing it. The pointer is valid only until mode
    // is next written.
    const char* Mode() override { return doorOpen ? "open" : mode.c_str(); }
    int Position() override { return position; }
    // A toMs of -1 means that no end was given. Resume also arrives here, as a Play from the
    // current position.
    void Play(int fromMs, int toMs) override {
        plays.emplace_back(fromMs, toMs);
        position = fromMs;
        mode = "playing";
    }
    void Stop() override { mode = "stopped"; }
    void Pause() override { mode = "paused"; }
    // Seeking ends playback: the mode becomes stopped even if the disc was playing.
    void Seek(int ms) override {
        position = ms;
        mode = "stopped";
    }
    void SetDoor(bool open) override { doorOpen = open; }

    int tracks = 10;
    bool doorOpen = false;
    std::string mode = "stopped";
    int position = kLeadIn;
    std::vector<std::pair<int, int>> plays;
};

void Record(const char* command, void* user) {
    // The user pointer is the fixture's vector. The text is copied into a string, so it need not
    // outlive the call.
    static_cast<std::vector<std::string>*>(user)->push_back(command);
}

std::string Send(const char* command, int* error = nullptr) {
    // Filled with text first, so a command that leaves the buffer alone is not mistaken for one
    // with an empty reply.
    char reply[256] = "junk";
    int e = Mci_SendString(command, reply, sizeof reply);
    if (error) *error = e;
    return reply;
}

class MciTest : public ::testing::Test {
protected:
    void SetUp() override { Mci_SetRecorder(Record, &sent); }
    void TearDown() override {
        // Devices are closed while the drive is still attached. The recorder goes last because it
        // points at the sent member, which dies with the fixture.
        Mci_CloseAll();
        Mci_SetCdDrive(nullptr);
        Mci_SetRecorder(nullptr, nullptr);
    }
    std::vector<std::string> sent;
};

// No drive is attached here, which is why opening cdaudio fails. The cases run from an empty
// string through quoting and device names to files that are missing, are a folder or hold no MP3
// data.
TEST_F(MciTest, MalformedAndUnknownCommandsGiveTheirErrors) {
    struct Case {
        const char* command;
        int error;
    } cases[] = {
        {"", MCI_ERR_EMPTY_COMMAND},
        {"   \t ", MCI_ERR_EMPTY_COMMAND},
        {"frobnicate cdaudio", MCI_ERR_UNKNOWN_COMMAND},
        {"play", MCI_ERR_NO_DEVICE_NAME},
        {"open \"/tmp/unterminated type mpegvideo", MCI_ERR_BAD_QUOTE},
        {"play MediaFile1", MCI_ERR_UNKNOWN_DEVICE},
        {"open cdaudio", MCI_ERR_NO_CD_DRIVE},
        {"open /tmp/x.wav type waveaudio", MCI_ERR_UNKNOWN_TYPE},
        {"open /tmp/x.mp3", MCI_ERR_UNKNOWN_TYPE},
        {"open \"/nonexistent/x.mp3\" type mpegvideo alias a", MCI_ERR_NOT_A_FILE},
        {"open \"/tmp\" type mpegvideo alias a", MCI_ERR_NOT_A_FILE},
        {"open \"" RUNNER_SOURCE_DIR "/tests/audio/data/make_mp3_fixture.py\" type mpegvideo", MCI_ERR_BAD_MP3},
        {"open cdaudio alias", MCI_ERR_MISSING_VALUE},
    };
    for (const Case& c : cases) {
        int error = -1;
        std::string reply = Send(c.command, &error);
        EXPECT_EQ(error, c.error) << c.command;
        // A failed command must empty the reply, not leave the old text in it.
        EXPECT_EQ(reply, "") << c.command;
        char text[256];
        EXPECT_TRUE(Mci_GetErrorString(error, text, sizeof text));
        EXPECT_GT(strlen(text), 0u);
    }
    char text[8] = "x";
    // Only real errors have a text: MCI_OK lies before them and MCI_ERR_COUNT after them.
    EXPECT_FALSE(Mci_GetErrorString(MCI_OK, text, sizeof text));
    EXPECT_FALSE(Mci_GetErrorString(MCI_ERR_COUNT, text, sizeof text));
    // The recorder sees a command before it is judged, so the empty and malformed ones are counted
    // as well.
    EXPECT_EQ(sent.size(), std::size(cases));
    EXPECT_EQ(sent[2], "frobnicate cdaudio");
}

TEST_F(MciTest, CdCommandsDriveTheDriveWithTmsfAndMillisecondPositions) {
    FakeCd cd;
    Mci_SetCdDrive(&cd);
    int error = -1;
    Send("open cdaudio", &error);
    ASSERT_EQ(error, MCI_OK);
    Send("open cdaudio", &error);
    EXPECT_EQ(error, MCI_OK) << "opening again is harmless";
    EXPECT_EQ(Send("status cdaudio media present"), "true");
    EXPECT_EQ(Send("status cdaudio number of tracks"), "10");
    EXPECT_EQ(Send("status cdaudio mode"), "stopped");

    EXPECT_EQ(Send("set cdaudio time format tmsf wait", &error), "");
    EXPECT_EQ(error, MCI_OK);
    // In tmsf this is track 4, minute 1, second 35, with the frames left out: 542000 + 95000 =
    // 637000 ms.
    Send("play cdaudio from 4:1:35", &error);
    EXPECT_EQ(error, MCI_OK);
    // The end is the start of track 5, so tracks 3 and 4 are played, from 362000 to 722000 ms.
    Send("play cdaudio from 3 to 5", &error);
    EXPECT_EQ(error, MCI_OK);
    ASSERT_EQ(cd.plays.size(), 2u);
    EXPECT_EQ(cd.plays[0], std::make_pair(kLeadIn + 3 * kTrackMs + 95000, -1));
    EXPECT_EQ(cd.plays[1], std::make_pair(kLeadIn + 2 * kTrackMs, kLeadIn + 4 * kTrackMs));

    // A second has 75 frames, so 400 ms is 400 * 75 / 1000 = 30.
    cd.position = kLeadIn + 3 * kTrackMs + 95000 + 400;  // 30 frames into second 35
    EXPECT_EQ(Send("status cdaudio position"), "04:01:35:30");
    EXPECT_EQ(Send("status cdaudio length"), "28:00:00");  // nine tracks of 3:00 and one of 1:00
    EXPECT_EQ(Send("set cdaudio time format milliseconds wait"), "");
    // The time format changes only how the position is written: the same place now reads as
    // 637400.
    EXPECT_EQ(Send("status cdaudio position"), std::to_string(cd.position));
    EXPECT_EQ(Send("status cdaudio length track 10"), "60000");
    EXPECT_EQ(Send("status cdaudio length track 11", &error), "");
    EXPECT_EQ(error, MCI_ERR_OUT_OF_RANGE);

    Send("pause cdaudio");
    EXPECT_EQ(Send("status cdaudio mode"), "paused");
    Send("resume cdaudio");
    EXPECT_EQ(Send("status cdaudio mode"), "playing");
    // The drive has no resume call of its own, so the interpreter starts a new Play with no end.
    EXPECT_EQ(cd.plays.back(), std::make_pair(cd.position, -1));
    Send("seek cdaudio to 5000");
    EXPECT_EQ(cd.position, 5000);
    Send("play cdaudio from 4:1:35", &error);
    EXPECT_EQ(error, MCI_ERR_BAD_NUMBER) << "milliseconds format takes plain numbers";
    Send("set cdaudio time format tmsf");
    Send("play cdaudio from 11", &error);
    EXPECT_EQ(error, MCI_ERR_OUT_OF_RANGE);
    // Seconds stop at 59. The 61 is refused and not carried over into the minutes.
    Send("play cdaudio from 2:1:61", &error);
    EXPECT_EQ(error, MCI_ERR_OUT_OF_RANGE);

    Send("set cdaudio door open");
    EXPECT_TRUE(cd.doorOpen);
    EXPECT_EQ(Send("status cdaudio media present"), "false");
    // The media is checked before playing, so an open door gives an error and adds no entry to
    // plays.
    Send("play cdaudio", &error);
    EXPECT_EQ(error, MCI_ERR_NO_MEDIA);
    Send("set cdaudio door closed");
    EXPECT_FALSE(cd.doorOpen);

    Send("close cdaudio", &error);
    EXPECT_EQ(error, MCI_OK);
    // Closing removes the name, so even a plain status question no longer finds the device.
    Send("status cdaudio mode", &error);
    EXPECT_EQ(error, MCI_ERR_UNKNOWN_DEVICE);
    EXPECT_EQ(sent.front(), "open cdaudio");
    EXPECT_EQ(sent.back(), "status cdaudio mode");
}

TEST_F(MciTest, RepliesAreCutToTheBufferAndKeywordsIgnoreCase) {
    FakeCd cd;
    cd.mode = "playing";
    Mci_SetCdDrive(&cd);
    // Keywords, the device name and the alias match in any case: Disc is found below as disc and
    // DISC. A null buffer of size 0 is accepted when no reply is wanted.
    ASSERT_EQ(Mci_SendString("OPEN CDAudio ALIAS Disc", nullptr, 0), MCI_OK);
    // Four bytes hold three characters and the terminator, so "playing" is cut to "pla" and the
    // command still succeeds.
    char small[4] = "xxx";
    EXPECT_EQ(Mci_SendString("Status disc MODE", small, sizeof small), MCI_OK);
    EXPECT_STREQ(small, "pla");
    // One byte has room for the terminator only.
    char one[1] = {'x'};
    EXPECT_EQ(Mci_SendString("status DISC mode", one, 1), MCI_OK);
    EXPECT_EQ(one[0], '\0');
    // A disc may be opened again under the same alias, unlike an MP3 file, which gives
    // MCI_ERR_ALIAS_IN_USE.
    EXPECT_EQ(Mci_SendString("open cdaudio alias disc", nullptr, 0), MCI_OK);
    EXPECT_EQ(Mci_SendString("status disc bogus", nullptr, 0), MCI_ERR_BAD_KEYWORD);
    // The setting is a known one that the disc does not support, so the error differs from that
    // for an unknown word. An MP3 file accepts it.
    EXPECT_EQ(Mci_SendString("set disc seek exactly on", nullptr, 0), MCI_ERR_UNSUPPORTED);
    Mci_SetCdDrive(nullptr);
    // Detaching the drive also drops the device opened on it, so the alias is unknown afterwards.
    EXPECT_EQ(Mci_SendString("status disc mode", nullptr, 0), MCI_ERR_UNKNOWN_DEVICE);
}

// ---- The cd_* builtins and MCI_command ----

class CdBuiltinsTest : public MciTest {
protected:
    void SetUp() override {
        // The base fixture installs the recorder; the drive is attached last, after the builtins
        // are registered in an emptied table.
        MciTest::SetUp();
        Builtin_FreeAll();
        Sound_RegisterFunctions();
        Mci_SetCdDrive(&cd);
    }
    void TearDown() override {
        Builtin_FreeAll();
        MciTest::TearDown();
    }
    RValue Call(const char* name, std::vector<double> numbers) {
        int32_t index = -1;
        EXPECT_TRUE(Builtin_Find(name, &index)) << name;
        std::vector<RValue> args(numbers.size());
        for (size_t i = 0; i < numbers.size(); ++i)
            RValue_InitReal(&args[i], numbers[i]);
        RValue result;
        RValue_InitReal(&result, -12345);
        // Cleared right before the routine runs, so sent holds only the strings of the latest
        // builtin.
        sent.clear();
        BuiltinFunction* f = Builtin_Entry(index);
        if (f != nullptr) f->routine(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        return result;
    }
    double Number(const char* name, std::vector<double> numbers = {}) { return Call(name, numbers).val; }
    FakeCd cd;
};

TEST_F(CdBuiltinsTest, PlaySendsTheExactStrings) {
    // A first track after the last one is turned down before a single command is sent, not even an
    // open.
    Number("cd_play", {3, 2});
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(cd.plays.empty());

    // The range is cut to the disc: 0 becomes 1, and an end past the last track is left out, so
    // the drive gets -1 as the end.
    Number("cd_play", {0, 99});
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), "play cdaudio from 1");
    EXPECT_EQ(cd.plays.back(), std::make_pair(kLeadIn, -1));
    // The track number in the play command is read as a track only in tmsf, so this must be sent
    // before it.
    EXPECT_NE(std::find(sent.begin(), sent.end(), "set cdaudio time format tmsf wait"), sent.end());

    // The last track is included, so the command names the one after it: 182000 up to 722000 ms.
    Number("cd_play", {2, 4});
    EXPECT_EQ(sent.back(), "play cdaudio from 2 to 5");
    EXPECT_EQ(cd.plays.back(), std::make_pair(kLeadIn + kTrackMs, kLeadIn + 4 * kTrackMs));

    cd.position = kLeadIn + 3 * kTrackMs + 20000;  // track 4 playing
    cd.mode = "playing";
    // The position counts from the start of the current track. 95000 ms is 1 minute 35 seconds,
    // and track 4 comes from the drive's position.
    Number("cd_set_track_position", {95000});
    ASSERT_GE(sent.size(), 2u);
    // The format is set to tmsf once more at the end, which makes the play command the second to
    // last.
    EXPECT_EQ(sent[sent.size() - 2], "play cdaudio from 4:1:35");
    EXPECT_EQ(sent.back(), "set cdaudio time format tmsf");
    EXPECT_EQ(cd.plays.back(), std::make_pair(kLeadIn + 3 * kTrackMs + 95000, -1));

    cd.mode = "stopped";
    // This position is on the whole disc, in milliseconds. A stopped disc is sent a seek, so it
    // does not start to play.
    Number("cd_set_position", {5000});
    EXPECT_EQ(sent[sent.size() - 2], "seek cdaudio to 5000");
    EXPECT_EQ(cd.position, 5000);
}

TEST_F(CdBuiltinsTest, QueriesReadTheDrive) {
    EXPECT_EQ(Number("cd_present"), 1);
    // The query opens the device first and does not rely on an earlier call; opening it again does
    // no harm.
    EXPECT_EQ((std::vector<std::string>{"open cdaudio", "status cdaudio media present"}), sent);
    EXPECT_EQ(Number("cd_number"), 10);
    EXPECT_EQ(Number("cd_paused"), 1) << "a stopped disc counts as paused";
    EXPECT_EQ(Number("cd_playing"), 0);
    cd.mode = "playing";
    // Track 4 starts at 542000, so this is 95400 ms into it. The track position below drops the
    // part of a second and gives 95000, while cd_position gives all 637400.
    cd.position = kLeadIn + 3 * kTrackMs + 95400;
    EXPECT_EQ(Number("cd_paused"), 0);
    EXPECT_EQ(Number("cd_playing"), 1);
    EXPECT_EQ(Number("cd_track"), 4);
    EXPECT_EQ(Number("cd_track_position"), 95000);
    EXPECT_EQ(Number("cd_position"), cd.position);
    EXPECT_EQ(Number("cd_length"), 9 * kTrackMs + 60000);
    // The length was asked for in milliseconds. The format has to return to tmsf, or the next
    // cd_play would have its track numbers read as milliseconds.
    EXPECT_EQ(sent.back(), "set cdaudio time format tmsf wait");
    EXPECT_EQ(Number("cd_track_length", {10}), 60000);
    // Tracks outside 1 to 10 give a length of 0.
    EXPECT_EQ(Number("cd_track_length", {11}), 0);
    EXPECT_EQ(Number("cd_track_length", {0}), 0);
    Number("cd_pause");
    EXPECT_EQ(cd.mode, "paused");
    Number("cd_resume");
    EXPECT_EQ(cd.mode, "playing");
    Number("cd_stop");
    EXPECT_EQ(cd.mode, "stopped");
    Number("cd_open_door");
    EXPECT_TRUE(cd.doorOpen);
    EXPECT_EQ(Number("cd_present"), 0);
    Number("cd_close_door");
    EXPECT_FALSE(cd.doorOpen);

    int32_t index = -1;
    ASSERT_TRUE(Builtin_Find("MCI_command", &index));
    for (const char* command : {"status cdaudio mode", "frobnicate"}) {
        RValue arg, result;
        RValue_InitString(&arg, command);
        RValue_InitReal(&result, 0);
        Builtin_Entry(index)->routine(result, nullptr, nullptr, 1, &arg);
        ASSERT_EQ(result.Kind(), static_cast<uint32_t>(VALUE_STRING));
        // A failed command gives the script an empty string and no error code. The mode is stopped
        // because cd_stop ran above and the door is closed again.
        EXPECT_STREQ(result.pRefString->m_pString, std::string(command) == "frobnicate" ? "" : "stopped");
        // Both values hold strings, so each has to be released in every pass.
        RValue_Free(&arg);
        RValue_Free(&result);
    }
}

TEST_F(CdBuiltinsTest, WithoutADriveEveryAnswerIsNotPresentAndAudioOffChangesNothing) {
    // Replaces the drive that SetUp attached.
    Mci_SetCdDrive(nullptr);
    for (const char* name : {"cd_present", "cd_number", "cd_playing", "cd_paused", "cd_track", "cd_length",
                             "cd_position", "cd_track_position"})
        EXPECT_EQ(Number(name), 0) << name;
    Number("cd_play", {1, 3});
    // After the open fails, the media question is still sent; its answer ends cd_play, so no play
    // command follows.
    EXPECT_EQ((std::vector<std::string>{"open cdaudio", "status cdaudio media present"}), sent);
    Mci_SetCdDrive(&cd);
    Audio_SetDisabled(true);
    // The CD builtins do not depend on the audio switch, unlike the audio builtins, which leave
    // their result alone when it is off.
    EXPECT_EQ(Number("cd_number"), 10);
    Audio_SetDisabled(false);
}

// ---- MP3 on the loopback device ----

constexpr int kRate = 44100;

// Two interleaved floats per frame. The device produces sound only when this pulls it.
std::vector<float> Render(int frames) {
    std::vector<float> out(static_cast<size_t>(frames) * 2, 0.0f);
    AudioDevice_Render(out.data(), frames);
    return out;
}

// Root mean square, used as the loudness of a stretch. Halving each sample halves it, which the
// volume test relies on.
double Rms(const std::vector<float>& v) {
    double sum = 0.0;
    for (float f : v)
        sum += static_cast<double>(f) * f;
    return v.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(v.size()));
}

// Renders in slices, giving the worker thread time to refill between them.
std::vector<float> RenderPaced(int frames) {
    std::vector<float> all;
    while (frames > 0) {
        // A slice of 2048 frames is about 46 ms of sound, followed by a pause of 15 ms. The last
        // slice is shorter: 4410 frames are 2048, 2048 and 314.
        int n = std::min(frames, 2048);
        std::vector<float> part = Render(n);
        all.insert(all.end(), part.begin(), part.end());
        frames -= n;
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    return all;
}

class MciMp3Test : public MciTest {
protected:
    void SetUp() override {
        MciTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running without a device.
        ASSERT_TRUE(AudioDevice_OpenLoopback(kRate));
    }
    void TearDown() override {
        // The open files are closed while the device still exists, the reverse of the order in
        // SetUp.
        MciTest::TearDown();
        AudioDevice_Close();
    }
    const std::string path = RUNNER_SOURCE_DIR "/tests/audio/data/tone.mp3";
};

TEST_F(MciMp3Test, PlaysPausesSetsVolumeAndFinishesStopped) {
    // The quotes keep a path with spaces together as one word.
    std::string open = "open \"" + path + "\" type mpegvideo alias MediaFile1";
    int error = -1;
    Send(open.c_str(), &error);
    ASSERT_EQ(error, MCI_OK);
    Send(open.c_str(), &error);
    EXPECT_EQ(error, MCI_ERR_ALIAS_IN_USE);
    Send("set MediaFile1 time format milliseconds", &error);
    EXPECT_EQ(error, MCI_OK);
    Send("set MediaFile1 seek exactly on", &error);
    EXPECT_EQ(error, MCI_OK);
    int length = std::stoi(Send("status MediaFile1 length"));
    // An MP3 is stored in whole blocks, 1152 samples or about 26 ms at 44100 Hz, so the length is
    // not exactly one second.
    EXPECT_NEAR(length, 1000, 30);
    EXPECT_EQ(Send("status MediaFile1 mode"), "stopped");
    EXPECT_EQ(Send("status MediaFile1 volume"), "1000");

    Send("play MediaFile1", &error);
    ASSERT_EQ(error, MCI_OK);
    EXPECT_EQ(Send("status mediafile1 mode"), "playing");
    // 8820 frames are 200 ms, which is also the position expected below. This level is the
    // reference for the half volume.
    double full = Rms(RenderPaced(8820));
    EXPECT_GT(full, 0.05);
    int position = std::stoi(Send("status MediaFile1 position"));
    EXPECT_NEAR(position, 200, 60);

    Send("setaudio MediaFile1 volume to 500", &error);
    EXPECT_EQ(error, MCI_OK);
    Render(1024);  // the gain change settles
    double half = Rms(RenderPaced(4410));
    // Volume runs from 0 to 1000 and scales the samples evenly, so 500 must give half the level.
    EXPECT_NEAR(half / full, 0.5, 0.05);

    Send("pause MediaFile1");
    EXPECT_EQ(Send("status MediaFile1 mode"), "paused");
    // These frames are thrown away, as the sound may still be dying down right after the pause.
    Render(1024);
    EXPECT_LT(Rms(Render(4410)), 1e-4);
    Send("resume MediaFile1");
    EXPECT_EQ(Send("status MediaFile1 mode"), "playing");
    EXPECT_GT(Rms(RenderPaced(2048)), 0.01);

    RenderPaced(kRate);  // well past the end
    // The mode may change later than the last sample is heard, so it is polled while rendering
    // goes on. The limit of 100 ends the loop if it never does.
    for (int i = 0; i < 100 && Send("status MediaFile1 mode") != "stopped"; ++i)
        RenderPaced(1024);
    EXPECT_EQ(Send("status MediaFile1 mode"), "stopped");
    EXPECT_LT(Rms(Render(4410)), 1e-4);

    Send("seek MediaFile1 to 500", &error);
    EXPECT_EQ(error, MCI_OK);
    EXPECT_EQ(Send("status MediaFile1 position"), "500");
    // The file is about 1000 ms long, so 5000 lies past its end.
    Send("seek MediaFile1 to 5000", &error);
    EXPECT_EQ(error, MCI_ERR_OUT_OF_RANGE);
    Send("setaudio MediaFile1 volume to 1001", &error);
    EXPECT_EQ(error, MCI_ERR_OUT_OF_RANGE);
    Send("close MediaFile1", &error);
    EXPECT_EQ(error, MCI_OK);
}

TEST_F(MciMp3Test, RepeatKeepsPlayingPastTheEnd) {
    std::string open = "open \"" + path + "\" type mpegvideo alias MediaFile2";
    ASSERT_EQ(Mci_SendString(open.c_str(), nullptr, 0), MCI_OK);
    ASSERT_EQ(Mci_SendString("play MediaFile2 repeat", nullptr, 0), MCI_OK);
    // 110250 frames are 2.5 seconds, so a file of one second has to start over at least twice.
    RenderPaced(kRate * 5 / 2);
    EXPECT_EQ(Send("status MediaFile2 mode"), "playing");
    EXPECT_GT(Rms(RenderPaced(4410)), 0.05);
    ASSERT_EQ(Mci_SendString("stop MediaFile2", nullptr, 0), MCI_OK);
    EXPECT_EQ(Send("status MediaFile2 mode"), "stopped");
    Render(1024);
    EXPECT_LT(Rms(Render(4410)), 1e-4);
}

TEST_F(MciMp3Test, PlayFromToStopsAtTheEndPosition) {
    std::string open = "open \"" + path + "\" type mpegvideo alias m";
    ASSERT_EQ(Mci_SendString(open.c_str(), nullptr, 0), MCI_OK);
    // An end before the start is refused and starts nothing.
    EXPECT_EQ(Mci_SendString("play m from 600 to 300", nullptr, 0), MCI_ERR_OUT_OF_RANGE);
    ASSERT_EQ(Mci_SendString("play m from 200 to 300", nullptr, 0), MCI_OK);
    std::vector<float> out = RenderPaced(kRate / 2);
    // 100 ms of tone, then silence.
    std::vector<float> head(out.begin(), out.begin() + 2 * 4000);
    // 100 ms is 4410 frames. The head takes the first 4000 and the tail begins at 6000, so the
    // frames around the end belong to neither. The factor of 2 is for the two channels.
    std::vector<float> tail(out.begin() + 2 * 6000, out.end());
    EXPECT_GT(Rms(head), 0.05);
    EXPECT_LT(Rms(tail), 1e-3);
    for (int i = 0; i < 100 && Send("status m mode") != "stopped"; ++i)
        RenderPaced(1024);
    EXPECT_EQ(Send("status m mode"), "stopped");
    // The position stays at the requested end and does not go back to the start.
    EXPECT_EQ(Send("status m position"), "300");
}

TEST_F(MciMp3Test, Mp3FunctionsSendTheirCommandsAndCountAliases) {
    // The counter is shared by all MP3 calls and numbers the aliases, so the strings below hold
    // only if it starts at 0.
    ASSERT_EQ(Mp3_AliasCounter(), 0);
    Mp3_SetVolume(0.5f);
    EXPECT_TRUE(sent.empty()) << "no volume without an open file";
    EXPECT_FALSE(Mp3_IsActive());

    // The loop flag adds "repeat" to the play command, and the volume 0.25 is sent as 250 of 1000
    // after playback has begun.
    Mp3_Play(path.c_str(), true, 0.25f);
    EXPECT_EQ(sent,
              (std::vector<std::string>{"open \"" + path + "\" type mpegvideo alias MediaFile1",
                                        "set MediaFile1 time format milliseconds", "set MediaFile1 seek exactly on",
                                        "play MediaFile1 repeat", "setaudio MediaFile1 volume to 250"}));
    EXPECT_TRUE(Mp3_IsPlaying());
    EXPECT_TRUE(Mp3_IsActive());
    sent.clear();
    Mp3_Stop();
    // The mode is asked first, because only an active file is rewound, stopped and closed. Closing
    // it brings the counter back to 0.
    EXPECT_EQ(sent, (std::vector<std::string>{"status MediaFile1 mode", "seek MediaFile1 to start", "stop MediaFile1",
                                              "close MediaFile1"}));
    EXPECT_EQ(Mp3_AliasCounter(), 0);

    // A relative name, or one with a drive letter, comes from the game's folder.
    sent.clear();
    Mp3_Play("C:\\music.mp3", false, 1.0f);
    EXPECT_EQ(sent[0],
              std::string("open \"") + Runner_GetGameDirectory() + "C:\\music.mp3\" type mpegvideo alias MediaFile1");
    // The remaining commands are sent even though the open gave no playing file.
    EXPECT_EQ(sent[3], "play MediaFile1");
    EXPECT_FALSE(Mp3_IsActive());
    Mp3_Stop();
    EXPECT_EQ(Mp3_AliasCounter(), 1) << "a file that is not active is left as it is";

    // A file that finished by itself stays open; the next takes the following alias.
    Mp3_Play(path.c_str(), false, 1.0f);
    EXPECT_EQ(Mp3_AliasCounter(), 2);
    EXPECT_TRUE(Mp3_IsPlaying());
    // Each pass renders about 46 ms, so 200 passes leave plenty of time for a file of one second.
    for (int i = 0; i < 200 && Mp3_IsActive(); ++i)
        RenderPaced(2048);
    EXPECT_FALSE(Mp3_IsActive());
    Mp3_Stop();
    // The file has already finished, so Mp3_Stop leaves it open and keeps the counter at 2.
    EXPECT_EQ(Mp3_AliasCounter(), 2);
    Mp3_Play(path.c_str(), false, 1.0f);
    EXPECT_EQ(Mp3_AliasCounter(), 3);
    Mp3_Stop();
    // Stopping a file that is still playing sets the counter back to 0, not just down by one to 2.
    EXPECT_EQ(Mp3_AliasCounter(), 0);
}

}  // namespace
