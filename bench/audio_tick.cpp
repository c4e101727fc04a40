// One audio frame: Audio_Tick with 128 playing voices on 16 emitters, then
// 16 ms of loopback rendering; beside it bare OpenAL making the same source
// calls on 128 sources of the same buffer and rendering the same samples.
// Read the two as a ratio: the engine's bookkeeping over OpenAL's own cost.
#include <AL/al.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/audio_emitter.h"
#include "audio/audio_engine.h"
#include "audio/sound_asset.h"
#include "platform/audio/audio_device.h"

namespace {

constexpr int kRate = 44100;
// Multiplication runs first: 44100 * 16 / 1000 is 705 after integer division drops the 0.6.
// Writing 16 / 1000 first would give 0 frames.
constexpr int kFrames = kRate * 16 / 1000;
constexpr int kVoices = 128;
constexpr int kEmitters = 16;

// Appends the value lowest byte first on any host, as WAV requires: 0x00010001 goes in as 01 00 01
// 00.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// One second of a 441 Hz tone as a 16-bit mono WAV.
std::vector<uint8_t> ToneWav() {
    // The header takes 44 bytes and the samples 88200. The RIFF size counts what follows its own
    // field, so it is 36 + 88200 = 88236.
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F'};
    Put32(b, 36 + kRate * 2);
    for (char c : {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '})
        b.push_back(static_cast<uint8_t>(c));
    Put32(b, 16);
    // Two 16-bit fields share one word, since the shift binds tighter than the OR: format 1 (PCM)
    // in the low half, one channel in the high half.
    Put32(b, 1 | 1 << 16);
    Put32(b, kRate);
    Put32(b, kRate * 2);
    // Again two 16-bit fields: 2 bytes per sample frame, then 16 bits per sample.
    Put32(b, 2 | 16 << 16);
    for (char c : {'d', 'a', 't', 'a'})
        b.push_back(static_cast<uint8_t>(c));
    Put32(b, kRate * 2);
    // At 441 Hz a cycle takes exactly 100 samples, so one second holds 441 whole cycles and a
    // looping voice joins its end to its start without a jump.
    for (int i = 0; i < kRate; ++i) {
        auto s = static_cast<int16_t>(std::lround(8000.0 * std::sin(2.0 * M_PI * 441.0 * i / kRate)));
        b.push_back(static_cast<uint8_t>(s));
        // Going through uint16_t takes the high byte from the bit pattern, so a negative sample
        // keeps its sign bits: -2 is written as FE FF.
        b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    }
    return b;
}

// A one-sound image: SOND and AUDO bodies with offsets from its start.
struct Image {
    std::vector<uint8_t> bytes;
    // Byte offsets and lengths, not pointers, because bytes can reallocate while the image is
    // still being built.
    size_t sond = 0, sondLength = 0, audo = 0, audoLength = 0;
};

Image MakeImage() {
    Image im;
    std::vector<uint8_t>& b = im.bytes;
    // Eight filler bytes put the name at offset 8, so that no offset stored in the image is 0.
    b.assign(8, 0);
    size_t name = b.size();
    for (char c : {'s', 'n', 'd', '\0'})
        b.push_back(static_cast<uint8_t>(c));
    im.sond = b.size();
    Put32(b, 1);
    // The size is read before the word is appended, so adding 4 gives the position just past it,
    // where the record starts: at size 16 the word holds 20. The AUDO body below does the same.
    Put32(b, static_cast<uint32_t>(b.size() + 4));
    uint32_t one;
    float f = 1.0f;
    // Put32 takes integers, so the float's bits are copied unchanged; a numeric cast would store 1
    // instead.
    memcpy(&one, &f, 4);
    for (uint32_t w : {static_cast<uint32_t>(name), 0u, 0u, 0u, 0u, one, 0u, 0u, 0u})
        Put32(b, w);
    im.sondLength = b.size() - im.sond;
    im.audo = b.size();
    std::vector<uint8_t> wav = ToneWav();
    Put32(b, 1);
    Put32(b, static_cast<uint32_t>(b.size() + 4));
    Put32(b, static_cast<uint32_t>(wav.size()));
    b.insert(b.end(), wav.begin(), wav.end());
    im.audoLength = b.size() - im.audo;
    return im;
}

// Setup and teardown stay outside the timed loop, so an iteration is one tick and one render with
// the voices already started. The image remains in scope until after Audio_Shutdown, so the
// pointers passed to Audio_Load and Audio_WAVs stay valid throughout.
void BM_EngineTick(benchmark::State& state) {
    if (!AudioDevice_OpenLoopback(kRate)) {
        state.SkipWithError("no loopback device");
        return;
    }
    Image im = MakeImage();
    Audio_SetDisabled(false);
    Audio_SetNewSystem(true);
    Audio_Load(im.bytes.data() + im.sond, static_cast<uint32_t>(im.sondLength), im.bytes.data(), im.bytes.size());
    Audio_WAVs(im.bytes.data() + im.audo, static_cast<uint32_t>(im.audoLength), im.bytes.data(), im.bytes.size(), 0);
    Audio_Init(nullptr);
    Audio_PrepareSounds();
    int emitters[kEmitters];
    for (int e = 0; e < kEmitters; ++e) {
        emitters[e] = Audio_CreateEmitter();
        Audio_SetEmitterPosition(emitters[e], static_cast<float>(e * 10), 0.0f, 0.0f);
    }
    // Voices are dealt round the emitters, eight to each: voices 0, 16, 32 and so on share emitter
    // 0.
    for (int v = 0; v < kVoices; ++v)
        Audio_PlaySoundOn(emitters[v % kEmitters], 0, 1, 1.0f);
    std::vector<float> out(static_cast<size_t>(kFrames) * 2);
    for (auto _ : state) {
        Audio_Tick();
        AudioDevice_Render(out.data(), kFrames);
        benchmark::DoNotOptimize(out.data());
    }
    Audio_Shutdown();
    Audio_FreeEmitters();
    Audio_FreeListener();
    AudioDevice_Close();
}
BENCHMARK(BM_EngineTick);

void BM_BareOpenAL(benchmark::State& state) {
    if (!AudioDevice_OpenLoopback(kRate)) {
        state.SkipWithError("no loopback device");
        return;
    }
    std::vector<uint8_t> wav = ToneWav();
    uint32_t buffer = 0;
    int alutError = 0, alError = 0;
    AudioAL_BufferFromWav(wav.data(), wav.size(), &buffer, &alutError, &alError);
    ALuint sources[kVoices];
    alGenSources(kVoices, sources);
    float positions[kEmitters][3];
    for (int e = 0; e < kEmitters; ++e) {
        positions[e][0] = static_cast<float>(e * 10);
        positions[e][1] = positions[e][2] = 0.0f;
    }
    for (int v = 0; v < kVoices; ++v) {
        alSourcei(sources[v], AL_BUFFER, static_cast<ALint>(buffer));
        // The tone lasts 44100 frames and an iteration renders 705, so without looping the sources
        // would run dry in the 63rd iteration and later ones would mix nothing.
        alSourcei(sources[v], AL_LOOPING, 1);
        alSourcePlay(sources[v]);
    }
    const float orientation[6] = {0, 0, 1, 0, 1, 0};
    std::vector<float> out(static_cast<size_t>(kFrames) * 2);
    for (auto _ : state) {
        // The error queries are part of the measured call sequence; their results are not used.
        alListener3f(AL_POSITION, 0, 0, 0);
        alGetError();
        alListener3f(AL_VELOCITY, 0, 0, 0);
        alGetError();
        alListenerfv(AL_ORIENTATION, orientation);
        alGetError();
        alGetError();
        for (int v = 0; v < kVoices; ++v)
            alSourcef(sources[v], AL_GAIN, 1.0f);
        for (int v = 0; v < kVoices; ++v) {
            ALint playing = 0;
            // Only the cost of the query counts here; the state it returns steers nothing.
            alGetSourcei(sources[v], AL_SOURCE_STATE, &playing);
            const float* p = positions[v % kEmitters];
            alSource3f(sources[v], AL_POSITION, p[0], p[1], p[2]);
            alSource3f(sources[v], AL_VELOCITY, 0, 0, 0);
            alGetError();
        }
        alGetError();
        AudioDevice_Render(out.data(), kFrames);
        benchmark::DoNotOptimize(out.data());
    }
    // Sources go before the buffer, because OpenAL refuses to delete a buffer that is still
    // attached to a source.
    alDeleteSources(kVoices, sources);
    AudioAL_DeleteBuffer(buffer);
    AudioDevice_Close();
}
BENCHMARK(BM_BareOpenAL);

}  // namespace

BENCHMARK_MAIN();
