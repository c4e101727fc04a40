// A play queue fed and serviced each tick for 10,000 pieces: the engine
// queues a piece from a game buffer (audio_queue_sound), the loopback device
// renders one piece's worth of samples, and the tick unqueues the played
// piece, frees its buffer sound and delivers its event 74. Beside it bare
// OpenAL generating, filling, queueing, unqueueing and deleting the same
// buffers on one source with the same rendering. Read the two as a ratio:
// the queue's bookkeeping (tables, event maps, the tick) over OpenAL's own cost.
#include <AL/al.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/buffer_sound.h"
#include "audio/play_queue.h"
#include "audio/sound_hardware.h"
#include "data/buffer/buffer.h"
#include "data/buffer/buffer_table.h"
#include "data/ds/ds_pool.h"
#include "platform/audio/audio_device.h"
#include "runner/async_request.h"

namespace {

constexpr int kRate = 44100;
constexpr int kPieceFrames = 256;
constexpr int kPieces = 10000;

std::vector<int16_t> PieceSamples() {
    std::vector<int16_t> s(kPieceFrames);
    for (int i = 0; i < kPieceFrames; ++i)
        s[static_cast<size_t>(i)] =
            static_cast<int16_t>(std::lround(8000.0 * std::sin(2.0 * M_PI * 441.0 * i / kRate)));
    return s;
}

void BM_PlayQueueEngine(benchmark::State& state) {
    if (!AudioDevice_OpenLoopback(kRate)) {
        state.SkipWithError("no loopback device");
        return;
    }
    Audio_SetDisabled(false);
    Audio_SetNewSystem(true);
    BufferSound_InstallHooks();
    PlayQueue_InstallHooks();
    Audio_Init(nullptr);
    std::vector<int16_t> samples = PieceSamples();
    int32_t buffer = Buffer_Create(kPieceFrames * 2, 3, 1);
    IBuffer* game = Buffer_Get(buffer);
    memcpy(game->Data(), samples.data(), samples.size() * 2);
    game->NoteWritten(kPieceFrames * 2);
    std::vector<float> out(static_cast<size_t>(kPieceFrames) * 2);
    int32_t queue = Audio_CreatePlayQueue(4, kRate, 0);
    for (auto _ : state) {
        Audio_QueueBufferSound(queue, buffer, 0, 0);
        Audio_QueueBufferSound(queue, buffer, 0, 0);
        Audio_PlaySound(queue, 1.0f, 0);
        for (int i = 0; i < kPieces; ++i) {
            Audio_QueueBufferSound(queue, buffer, 0, 0);
            AudioDevice_Render(out.data(), kPieceFrames);
            Audio_Tick();
            Event_HandleAsync();
        }
        Audio_StopSound(queue);
        Audio_Tick();
        Audio_Tick();
        Event_HandleAsync();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kPieces);
    Audio_FreePlayQueue(queue);
    Event_HandleAsync();
    Audio_Shutdown();
    Audio_FreeAll();
    Async_FreeAll();
    DS_Maps.FreeAll();
    Buffer_FreeTable();
    AudioDevice_Close();
}
BENCHMARK(BM_PlayQueueEngine)->Unit(benchmark::kMillisecond);

void BM_PlayQueueBareOpenAL(benchmark::State& state) {
    if (!AudioDevice_OpenLoopback(kRate)) {
        state.SkipWithError("no loopback device");
        return;
    }
    std::vector<int16_t> samples = PieceSamples();
    std::vector<float> out(static_cast<size_t>(kPieceFrames) * 2);
    ALuint source = 0;
    alGenSources(1, &source);
    alSourcei(source, AL_SOURCE_RELATIVE, 1);
    auto feed = [&] {
        ALuint b = 0;
        alGenBuffers(1, &b);
        alBufferData(b, AL_FORMAT_MONO16, samples.data(), kPieceFrames * 2, kRate);
        alSourceQueueBuffers(source, 1, &b);
        alSourcei(source, AL_LOOPING, 0);
        alGetError();
    };
    auto service = [&] {
        ALint processed = 0;
        alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
        for (ALint k = 0; k < processed; ++k) {
            ALuint b = 0;
            alSourceUnqueueBuffers(source, 1, &b);
            alDeleteBuffers(1, &b);
        }
    };
    for (auto _ : state) {
        feed();
        feed();
        alSourcePlay(source);
        for (int i = 0; i < kPieces; ++i) {
            feed();
            AudioDevice_Render(out.data(), kPieceFrames);
            service();
        }
        alSourceStop(source);
        service();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kPieces);
    alDeleteSources(1, &source);
    AudioDevice_Close();
}
BENCHMARK(BM_PlayQueueBareOpenAL)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
