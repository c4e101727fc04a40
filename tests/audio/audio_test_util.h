// Shared pieces of the audio tests: WAV files and SOND/AUDO/AGRP images
// written byte by byte from their layouts, and a fixture that runs the engine
// on a loopback device whose output the tests render and measure.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_emitter.h"
#include "audio/audio_engine.h"
#include "audio/sound_asset.h"
#include "audio/sound_hardware.h"
#include "platform/audio/audio_device.h"

namespace audiotest {

constexpr int kRate = 44100;

inline void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void Put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t FloatBits(float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

// A canonical 44-byte-header PCM WAV: "RIFF", size, "WAVE", a 16-byte "fmt "
// (format 1, channels, rate, byte rate, block align, bits), then "data".
inline std::vector<uint8_t> Wav16(const std::vector<int16_t>& samples, int channels, int rate) {
    std::vector<uint8_t> b;
    uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    Put32(b, 36 + dataBytes);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(b, 16);
    Put16(b, 1);
    Put16(b, static_cast<uint16_t>(channels));
    Put32(b, static_cast<uint32_t>(rate));
    Put32(b, static_cast<uint32_t>(rate * channels * 2));
    Put16(b, static_cast<uint16_t>(channels * 2));
    Put16(b, 16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    Put32(b, dataBytes);
    for (int16_t s : samples)
        Put16(b, static_cast<uint16_t>(s));
    return b;
}

// A mono sine of the given frequency and length at kRate.
inline std::vector<uint8_t> ToneWav(double frequency, int frames, double amplitude = 16000.0) {
    std::vector<int16_t> s(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        s[static_cast<size_t>(i)] =
            static_cast<int16_t>(std::lround(amplitude * std::sin(2.0 * M_PI * frequency * i / kRate)));
    return Wav16(s, 1, kRate);
}

struct SoundEntry {
    std::string name;
    int32_t kind = 0;
    float volume = 1.0f;
    int32_t group = 0;
    // Index into the data list; -1 leaves the SOND offset at 0 (no sound).
    int32_t dataIndex = 0;
    bool present = true;
};

// An image holding a SOND chunk body, an AUDO chunk body and, when groups are
// given, an AGRP body. Offsets count from the image's first byte; byte 0..7
// are padding so that no real offset is 0.
struct AudioImage {
    std::vector<uint8_t> bytes;
    size_t sond = 0, sondLength = 0;
    size_t audo = 0, audoLength = 0;
    size_t agrp = 0, agrpLength = 0;

    const uint8_t* At(size_t offset) const { return bytes.data() + offset; }
};

inline AudioImage BuildImage(const std::vector<SoundEntry>& sounds, const std::vector<std::vector<uint8_t>>& data,
                             const std::vector<std::string>& groups = {}) {
    AudioImage im;
    std::vector<uint8_t>& b = im.bytes;
    b.assign(8, 0xEE);
    auto text = [&](const std::string& s) {
        size_t at = b.size();
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
        while (b.size() % 4 != 0)
            b.push_back(0);
        return static_cast<uint32_t>(at);
    };
    std::vector<uint32_t> names, files;
    for (const SoundEntry& s : sounds) {
        names.push_back(text(s.name));
        files.push_back(text(s.name + ".wav"));
    }
    uint32_t ext = text(".wav");
    std::vector<uint32_t> groupNames;
    for (const std::string& g : groups)
        groupNames.push_back(text(g));
    // SOND: count, offsets, then the nine-word entries.
    im.sond = b.size();
    Put32(b, static_cast<uint32_t>(sounds.size()));
    size_t table = b.size();
    for (size_t i = 0; i < sounds.size(); ++i)
        Put32(b, 0);
    for (size_t i = 0; i < sounds.size(); ++i) {
        const SoundEntry& s = sounds[i];
        if (!s.present) continue;
        Set32(b, table + 4 * i, static_cast<uint32_t>(b.size()));
        Put32(b, names[i]);
        Put32(b, static_cast<uint32_t>(s.kind));
        Put32(b, ext);
        Put32(b, files[i]);
        Put32(b, 0);
        Put32(b, FloatBits(s.volume));
        Put32(b, FloatBits(0.0f));
        Put32(b, static_cast<uint32_t>(s.group));
        Put32(b, static_cast<uint32_t>(s.dataIndex));
    }
    im.sondLength = b.size() - im.sond;
    if (!groups.empty()) {
        im.agrp = b.size();
        Put32(b, static_cast<uint32_t>(groups.size()));
        size_t gt = b.size();
        for (size_t i = 0; i < groups.size(); ++i)
            Put32(b, 0);
        for (size_t i = 0; i < groups.size(); ++i) {
            Set32(b, gt + 4 * i, static_cast<uint32_t>(b.size()));
            Put32(b, groupNames[i]);
        }
        im.agrpLength = b.size() - im.agrp;
    }
    // AUDO: count, offsets, then length-prefixed files.
    im.audo = b.size();
    Put32(b, static_cast<uint32_t>(data.size()));
    size_t dt = b.size();
    for (size_t i = 0; i < data.size(); ++i)
        Put32(b, 0);
    for (size_t i = 0; i < data.size(); ++i) {
        Set32(b, dt + 4 * i, static_cast<uint32_t>(b.size()));
        Put32(b, static_cast<uint32_t>(data[i].size()));
        b.insert(b.end(), data[i].begin(), data[i].end());
        while (b.size() % 4 != 0)
            b.push_back(0);
    }
    im.audoLength = b.size() - im.audo;
    return im;
}

inline double Rms(const std::vector<float>& stereo) {
    double sum = 0.0;
    for (float f : stereo)
        sum += static_cast<double>(f) * f;
    return stereo.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(stereo.size()));
}

inline std::vector<float> Render(int frames) {
    std::vector<float> out(static_cast<size_t>(frames) * 2, 0.0f);
    AudioDevice_Render(out.data(), frames);
    return out;
}

// RMS of one channel (0 left, 1 right).
inline double ChannelRms(const std::vector<float>& stereo, int channel) {
    double sum = 0.0;
    size_t n = 0;
    for (size_t i = static_cast<size_t>(channel); i < stereo.size(); i += 2, ++n)
        sum += stereo[i] * stereo[i];
    return n == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(n));
}

inline int ZeroCrossings(const std::vector<float>& stereo) {
    int count = 0;
    for (size_t i = 2; i < stereo.size(); i += 2) {
        if ((stereo[i - 2] < 0.0f) != (stereo[i] < 0.0f)) ++count;
    }
    return count;
}

inline int32_t g_roomSpeed = 30;

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(AudioDevice_OpenLoopback(kRate));
        Audio_SetDisabled(false);
        Audio_SetNewSystem(true);
        AudioEngineHooks hooks;
        hooks.roomSpeed = [] { return g_roomSpeed; };
        m_savedHooks = Audio_SetHooks(hooks);
        g_roomSpeed = 30;
    }
    void TearDown() override {
        Audio_Shutdown();
        Audio_FreeAll();
        AudioDevice_Close();
        Audio_SetHooks(m_savedHooks);
        Audio_SetNewSystem(false);
    }
    // Reads the chunks and starts the engine with its first pool.
    void Start(const std::vector<SoundEntry>& sounds, const std::vector<std::vector<uint8_t>>& data,
               const std::vector<std::string>& groups = {}) {
        m_image = BuildImage(sounds, data, groups);
        const AudioImage& im = m_image;
        if (!groups.empty())
            AudioGroup_Load(im.At(im.agrp), static_cast<uint32_t>(im.agrpLength), im.bytes.data(), im.bytes.size());
        Audio_Load(im.At(im.sond), static_cast<uint32_t>(im.sondLength), im.bytes.data(), im.bytes.size());
        Audio_WAVs(im.At(im.audo), static_cast<uint32_t>(im.audoLength), im.bytes.data(), im.bytes.size(), 0);
        Audio_Init(nullptr);
        Audio_PrepareSounds();
    }
    AudioImage m_image;
    AudioEngineHooks m_savedHooks;
};

}  // namespace audiotest
