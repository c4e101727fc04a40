// The SOND, AUDO and AGRP readers on images written from the chunk layouts,
// the records they fill, and sound preparation.
#include <gtest/gtest.h>

#include "audio_test_util.h"

namespace {

using namespace audiotest;

class AssetTest : public EngineTest {};

// Kinds 1, 3, 99 and 100 are expected to be streamed and compressed, 102 compressed without
// streaming, 103 decompressed on load, and 0, 101, 104 and -1 none of the three.
TEST_F(AssetTest, KindsGiveTheirFlags) {
    struct {
        int32_t kind;
        bool streamed, compressed, decompress;
    } const kinds[] = {
        {0, false, false, false},   {1, true, true, false},     {3, true, true, false},    {99, true, true, false},
        {100, true, true, false},   {101, false, false, false}, {102, false, true, false}, {103, false, false, true},
        {104, false, false, false}, {-1, false, false, false},
    };
    std::vector<SoundEntry> entries;
    // Entries go in table order, so sound i belongs to kinds[i], and they share data entry 0. The
    // indices used after the loop are rows, not kinds: 5 is kind 101 and 6 is kind 102.
    for (const auto& k : kinds)
        entries.push_back({"s" + std::to_string(k.kind), k.kind, 0.75f, 0, 0});
    Start(entries, {ToneWav(441.0, 441)});
    for (size_t i = 0; i < std::size(kinds); ++i) {
        SCOPED_TRACE(kinds[i].kind);
        CSoundAsset* s = Audio_SoundAt(static_cast<int>(i));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->streamed, kinds[i].streamed);
        EXPECT_EQ(s->compressed, kinds[i].compressed);
        EXPECT_EQ(s->decompressOnLoad, kinds[i].decompress);
        EXPECT_EQ(s->gain, 0.75f);
        EXPECT_EQ(s->pitch, 1.0f);
        EXPECT_EQ(s->length, -1.0f);
        EXPECT_STREQ(s->fileName, ("s" + std::to_string(kinds[i].kind) + ".wav").c_str());
    }
    // Plain kinds got a buffer from the WAV; the streamed one keeps none.
    EXPECT_GT(Audio_SoundAt(0)->alBuffer, 0);
    EXPECT_GT(Audio_SoundAt(5)->alBuffer, 0);
    EXPECT_EQ(Audio_SoundAt(1)->alBuffer, 0);
    // The compressed one points at its data for the Ogg player.
    EXPECT_EQ(Audio_SoundAt(6)->compressedData, Audio_SoundAt(6)->Data());
    EXPECT_EQ(Audio_SoundAt(6)->compressedSize, ToneWav(441.0, 441).size());
}

TEST_F(AssetTest, NamesAndTheLaterOfTwoEqual) {
    // The false at the end of the last entry leaves that sound without a record. It still takes
    // slot 3, so the count is 4.
    Start({{"snd_a"}, {"snd_b"}, {"snd_a"}, {"gone", 0, 1.0f, 0, 0, false}}, {ToneWav(441.0, 441)});
    EXPECT_EQ(Audio_GetSoundCount(), 4);
    EXPECT_EQ(Audio_FindByName("snd_a"), 2);
    EXPECT_EQ(Audio_FindByName("snd_b"), 1);
    EXPECT_EQ(Audio_FindByName("snd_A"), -1);
    EXPECT_EQ(Audio_FindByName("gone"), -1);
    EXPECT_EQ(Audio_SoundAt(3), nullptr);
    EXPECT_EQ(Audio_GetSoundName(3), nullptr);
    EXPECT_STREQ(Audio_GetName(1), "snd_b");
    EXPECT_STREQ(Audio_GetName(3), "<undefined>");
    EXPECT_STREQ(Audio_GetName(4), "<undefined>");
    EXPECT_TRUE(Audio_Exists(0));
    EXPECT_FALSE(Audio_Exists(3));
    EXPECT_FALSE(Audio_Exists(4));
}

TEST_F(AssetTest, WithoutGroupsEverySoundIsInGroupZero) {
    // No group names are given, so the 3 and the 1 in these entries must be read as group 0.
    // Otherwise sound 1 would count as part of a group that is not loaded and get neither buffer
    // nor voice.
    Start({{"a", 0, 1.0f, 3, 0}, {"b", 0, 1.0f, 1, 0}}, {ToneWav(441.0, 441)});
    EXPECT_EQ(AudioGroup_Count(), 0);
    EXPECT_EQ(Audio_SoundAt(0)->group, 0);
    EXPECT_EQ(Audio_SoundAt(1)->group, 0);
    EXPECT_GT(Audio_SoundAt(1)->alBuffer, 0);
    EXPECT_GE(Audio_PlaySound(1, 1.0f, 0), 400000);
}

TEST_F(AssetTest, GroupsKeepTheirSoundsAndUnloadedOnesDoNotPlay) {
    Start({{"a", 0, 1.0f, 0, 0}, {"b", 0, 1.0f, 1, 0}}, {ToneWav(441.0, 441)}, {"audiogroup_default", "music"});
    EXPECT_EQ(AudioGroup_Count(), 2);
    EXPECT_STREQ(AudioGroup_GetName(1), "music");
    EXPECT_EQ(Audio_SoundAt(1)->group, 1);
    // Only group 0 received its data and was prepared.
    EXPECT_EQ(Audio_SoundAt(1)->dataEntry, nullptr);
    EXPECT_GT(Audio_SoundAt(0)->alBuffer, 0);
    testing::internal::CaptureStdout();
    // The two calls refuse with different values, -1 here and 0 from Audio_PlaySoundAt, but log
    // the same line.
    EXPECT_EQ(Audio_PlaySound(1, 1.0f, 0), -1);
    EXPECT_EQ(Audio_PlaySoundAt(1, 0, 0, 0, 1, 2, 1, 0, 1.0f), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "b: Audio Group 1 is not loaded\nb: Audio Group 1 is not loaded\n");
}

TEST_F(AssetTest, DataEntryFollowsTheLayout) {
    std::vector<uint8_t> wav = ToneWav(441.0, 441);
    Start({{"a", 0, 1.0f, 0, 1}}, {ToneWav(100.0, 10), wav});
    const CSoundAsset* s = Audio_SoundAt(0);
    ASSERT_NE(s->dataEntry, nullptr);
    EXPECT_EQ(s->DataLength(), wav.size());
    EXPECT_EQ(0, memcmp(s->Data(), wav.data(), wav.size()));
    // 441 frames at 44,100 Hz.
    EXPECT_FLOAT_EQ(Audio_GetSoundLength(0), 0.01f);
}

TEST_F(AssetTest, BadEntriesBecomeMissingRecordsOrData) {
    // Sound 0: a well-formed WAV in a format OpenAL's utility library refuses
    // (format code 0x55); sound 3: a RIFF whose data chunk claims 2 GB.
    std::vector<uint8_t> refused = ToneWav(441.0, 441);
    // Byte 20 is the low byte of the format code, after 12 bytes of RIFF header and 8 of fmt chunk
    // header. The chunk sizes stay right, so the file passes the structure check and is refused
    // only at the conversion.
    refused[20] = 0x55;
    std::vector<uint8_t> huge = ToneWav(441.0, 441);
    // Offset 40 holds the size of the data chunk. 0x89ABCDEF is 2,309,737,967, above the largest
    // signed 32-bit number, so an int would hold it as a negative size.
    Set32(huge, 40, 0x89ABCDEFu);
    AudioImage im = BuildImage({{"a", 0, 1.0f, 0, 0}, {"b", 0, 1.0f, 0, 5}, {"c", 0, 1.0f, 0, 0}, {"d", 0, 1.0f, 0, 1}},
                               {refused, huge});
    // Sound 2's entry offset points past the image.
    Set32(im.bytes, im.sond + 4 + 8, static_cast<uint32_t>(im.bytes.size() - 8));
    // The patch above hits the third offset: a 4-byte count and two 4-byte offsets come before it.
    // It leaves 8 bytes up to the end of the image, too few for a sound record.
    testing::internal::CaptureStdout();
    // The start is written out step by step because the image was patched: records first, then the
    // data attached to them, then the engine, then the buffers made from that data.
    Audio_Load(im.At(im.sond), static_cast<uint32_t>(im.sondLength), im.bytes.data(), im.bytes.size());
    Audio_WAVs(im.At(im.audo), static_cast<uint32_t>(im.audoLength), im.bytes.data(), im.bytes.size(), 0);
    Audio_Init(nullptr);
    Audio_PrepareSounds();
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Audio_Load: sound 2 lies outside the image\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Audio_WAVs: sound 1 names data 5, which does not exist\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Audio_PrepareSounds: WAV data refused (Unsupported mode within an otherwise usable file type, "
                       "OpenAL error 0)\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Audio_PrepareSounds: sound data is not a well-formed WAV file\n"), std::string::npos) << log;
    // The damage stays with the sound it belongs to. An entry outside the image leaves no record,
    // an unknown data number leaves a record without data, and a bad WAV leaves a record whose
    // buffer is 0.
    EXPECT_EQ(Audio_SoundAt(2), nullptr);
    EXPECT_EQ(Audio_SoundAt(1)->dataEntry, nullptr);
    EXPECT_EQ(Audio_SoundAt(0)->alBuffer, 0);
    EXPECT_EQ(Audio_SoundAt(3)->alBuffer, 0);
    // A sound without a buffer starts nothing, but still has a voice id.
    int32_t id = Audio_PlaySound(0, 1.0f, 0);
    EXPECT_GE(id, 400000);
    EXPECT_FALSE(Audio_IsPlaying(id));
    EXPECT_EQ(Audio_GetSoundLength(0), -1.0f);
}

TEST(WavCheck, ChunksMustFitTheirBytes) {
    std::vector<uint8_t> good = ToneWav(441.0, 10);
    // Copies the good file and overwrites one little-endian 32-bit field, so a case differs from a
    // valid WAV in a single place. Offsets 0 and 8 are the RIFF and WAVE tags, 12 and 16 the fmt
    // tag and size, 36 and 40 the data tag and size.
    auto with = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> b = good;
        Set32(b, at, value);
        return b;
    };
    // An odd-sized chunk before "data", padded to an even length.
    std::vector<uint8_t> padded(good.begin(), good.begin() + 36);
    // Size 3 takes 4 bytes in the file, and a check that steps by 3 would land on the padding byte
    // and miss "data". The RIFF size at offset 4 is not raised by these 12 bytes, yet the case
    // must pass.
    padded.insert(padded.end(), {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0});
    padded.insert(padded.end(), good.begin() + 36, good.end());
    struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool ok;
    } const cases[] = {
        {"a canonical file", good, true},
        {"a padded odd chunk", padded, true},
        {"RIFX", with(0, 0x58464952u), false},
        {"not WAVE", with(8, 0x45564157u + 1), false},
        {"data longer than the file", with(40, static_cast<uint32_t>(good.size() - 43)), false},
        {"data of 2 GB", with(40, 0x89ABCDEFu), false},
        {"fmt of 14 bytes", with(16, 14), false},
        {"no fmt", with(12, 0x20746d67u), false},
        {"no data", with(36, 0x61746164u + 1), false},
        {"a header only", std::vector<uint8_t>(good.begin(), good.begin() + 12), false},
        {"nothing", {}, false},
    };
    // The header is 44 bytes long, so a data size of good.size() - 43 claims just one byte more
    // than the file has. The empty vector may hand over a null pointer with length 0.
    for (const auto& c : cases)
        EXPECT_EQ(Audio_CheckWavImage(c.bytes.data(), c.bytes.size()), c.ok) << c.name;
}

TEST_F(AssetTest, CountsBeyondTheChunkAreRefused) {
    AudioImage im = BuildImage({{"a"}}, {ToneWav(441.0, 441)});
    // The count is the first word of the chunk. 0x40000000 offsets of 4 bytes come to 2^32, which
    // wraps to 0 in 32 bits, so a size check done in 32-bit arithmetic would let this count
    // through.
    Set32(im.bytes, im.sond, 0x40000000u);
    testing::internal::CaptureStdout();
    // The reader still returns true: a refused table leaves the game without sounds but does not
    // fail the load.
    EXPECT_TRUE(Audio_Load(im.At(im.sond), static_cast<uint32_t>(im.sondLength), im.bytes.data(), im.bytes.size()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Audio_Load()\nAudio_Load: the sound table does not fit its chunk\n");
    EXPECT_EQ(Audio_GetSoundCount(), 0);
}

TEST_F(AssetTest, ReadersLogTheirNames) {
    AudioImage im = BuildImage({{"a"}}, {ToneWav(441.0, 441)}, {"g"});
    testing::internal::CaptureStdout();
    AudioGroup_Load(im.At(im.agrp), static_cast<uint32_t>(im.agrpLength), im.bytes.data(), im.bytes.size());
    Audio_Load(im.At(im.sond), static_cast<uint32_t>(im.sondLength), im.bytes.data(), im.bytes.size());
    Audio_WAVs(im.At(im.audo), static_cast<uint32_t>(im.audoLength), im.bytes.data(), im.bytes.size(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "AudioGroup_Load()\nAudio_Load()\nAudio_WAVs()\n");
}

}  // namespace
