// Ten seconds of stereo Ogg Vorbis streamed through one channel: the channel
// thread's tick done by hand, 16 ms of loopback rendering and the engine's
// frame, until the voice ends; beside it a bare Tremor ov_read loop over the
// same file. Read the two as a ratio: what streaming, queueing and mixing
// cost over the decoding alone.
#include <benchmark/benchmark.h>
#include <tremor/ivorbisfile.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/ogg_audio.h"
#include "audio/sound_asset.h"
#include "platform/audio/audio_device.h"

namespace {

constexpr int kRate = 44100;
// Integer division drops the fraction: 44100 * 16 / 1000 is 705, not 705.6, so a block is slightly
// shorter than 16 ms.
constexpr int kFrames = kRate * 16 / 1000;

std::string FilePath() {
    return std::string(RUNNER_SOURCE_DIR_BENCH) + "/data/stereo_10s.ogg";
}

// Appends v with its low byte first, whatever the byte order of the host: 102 becomes 66 00 00 00
// in hex.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// One compressed sound (kind 102): SOND and AUDO bodies, offsets from the start.
struct Image {
    std::vector<uint8_t> bytes;
    size_t sond = 0, sondLength = 0, audo = 0, audoLength = 0;
};

// Lays the image out in one growing buffer and records positions as offsets, because a pointer
// into the vector would dangle when it reallocates. With the name at 8, the SOND body starts at 12
// and its record at 20; the record's nine words end at 56, where the AUDO body starts.
Image MakeImage(const std::vector<uint8_t>& ogg) {
    Image im;
    std::vector<uint8_t>& b = im.bytes;
    b.assign(8, 0);
    size_t name = b.size();
    for (char c : {'s', 'n', 'd', '\0'})
        b.push_back(static_cast<uint8_t>(c));
    im.sond = b.size();
    Put32(b, 1);
    // The size is read before the four bytes of this word are appended, so adding 4 gives the
    // position just after it: 16 + 4 = 20, where the record begins.
    Put32(b, static_cast<uint32_t>(b.size() + 4));
    uint32_t one;
    float f = 1.0f;
    // Copies the bit pattern of 1.0f, since Put32 takes an integer and a plain conversion would
    // store the number 1 instead.
    memcpy(&one, &f, 4);
    for (uint32_t w : {static_cast<uint32_t>(name), 102u, 0u, 0u, 0u, one, 0u, 0u, 0u})
        Put32(b, w);
    im.sondLength = b.size() - im.sond;
    im.audo = b.size();
    Put32(b, 1);
    Put32(b, static_cast<uint32_t>(b.size() + 4));
    Put32(b, static_cast<uint32_t>(ogg.size()));
    b.insert(b.end(), ogg.begin(), ogg.end());
    im.audoLength = b.size() - im.audo;
    return im;
}

void BM_StreamThroughChannel(benchmark::State& state) {
    std::ifstream f(FilePath(), std::ios::binary);
    std::vector<uint8_t> ogg((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // A missing file leaves the vector empty, and the test then stops before a device is opened.
    if (ogg.empty() || !AudioDevice_OpenLoopback(kRate)) {
        state.SkipWithError("no file or no loopback device");
        return;
    }
    Image im = MakeImage(ogg);
    Audio_SetDisabled(false);
    Audio_SetNewSystem(true);
    COggAudio::SetManualTicks(true);
    Ogg_InstallHooks();
    // Both bodies are passed as pointers into im.bytes, so im must not grow from here on; it stays
    // in scope until after the shutdown below.
    Audio_Load(im.bytes.data() + im.sond, static_cast<uint32_t>(im.sondLength), im.bytes.data(), im.bytes.size());
    Audio_WAVs(im.bytes.data() + im.audo, static_cast<uint32_t>(im.audoLength), im.bytes.data(), im.bytes.size(), 0);
    Audio_Init(nullptr);
    Audio_PrepareSounds();
    std::vector<float> out(static_cast<size_t>(kFrames) * 2);
    int64_t frames = 0;
    for (auto _ : state) {
        int32_t voice = Audio_PlaySound(0, 1.0f, 0);
        // One iteration plays the whole sound. Ticks are manual, so this loop has to call StepAll
        // itself, and it ends once the voice's handle no longer finds a voice. Ten seconds are
        // 441000 frames, which takes at least 626 blocks of 705.
        while (Audio_FindVoice(voice) != nullptr) {
            COggAudio::StepAll();
            AudioDevice_Render(out.data(), kFrames);
            Audio_Tick();
            frames += kFrames;
        }
        benchmark::DoNotOptimize(out.data());
    }
    // The total covers all iterations, and kAvgIterations divides it, so the counter shows frames
    // for one play.
    state.counters["rendered_frames"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
    Audio_Shutdown();
    AudioDevice_Close();
    COggAudio::SetManualTicks(false);
}
BENCHMARK(BM_StreamThroughChannel)->Unit(benchmark::kMillisecond);

void BM_BareTremorRead(benchmark::State& state) {
    std::string path = FilePath();
    char buffer[4096];
    for (auto _ : state) {
        FILE* file = fopen(path.c_str(), "rb");
        OggVorbis_File vf;
        if (file == nullptr || ov_open(file, &vf, nullptr, 0) < 0) {
            state.SkipWithError("cannot open the file");
            return;
        }
        int bitstream = 0;
        long total = 0;
        // A call may return fewer bytes than the buffer holds, so the loop goes on until ov_read
        // reports no more data.
        for (long r; (r = ov_read(&vf, buffer, sizeof buffer, &bitstream)) > 0;)
            total += r;
        benchmark::DoNotOptimize(total);
        // After a successful ov_open the file belongs to vf, and ov_clear closes it; an fclose
        // here would close it twice.
        ov_clear(&vf);
    }
}
BENCHMARK(BM_BareTremorRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
