// Play queues: the error texts of bad arguments, pieces queued onto one
// voice and heard only once the queue is played, the rendered samples
// against the answers tests/audio/data/make_queue_fixture.py computed,
// event 74 for each played piece and queue_shutdown 1 for the rest.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "audio/audio_functions.h"
#include "queue_test_util.h"
#include "script/builtin_registry.h"

namespace {

using namespace audiotest;

// Keys stand in the text in a fixed order that is not the argument order: Event(7, 3, 1) gives
// "74:buffer_id=3;queue_id=7;queue_shutdown=1;". The tests compare whole strings, so a changed
// order or a missing semicolon fails too.
std::string Event(int32_t queue, int32_t buffer, int shutdown) {
    return "74:buffer_id=" + std::to_string(buffer) + ";queue_id=" + std::to_string(queue) +
           ";queue_shutdown=" + std::to_string(shutdown) + ";";
}

// The "left right" lines of one section of queue_expected.txt.
std::vector<std::pair<double, double>> Expected(const std::string& section) {
    // A file that does not open ends the loop at once and gives an empty vector. Callers assert
    // the size before fitting, so the test stops there instead of dividing zero by zero in
    // FitError.
    std::ifstream f(DataFile("queue_expected.txt"));
    std::vector<std::pair<double, double>> out;
    std::string line;
    bool in = false;
    while (std::getline(f, line)) {
        // With position 0, rfind can match only at the start of the line, which makes this a
        // prefix test. Every header sets the flag anew, so the header after the wanted section
        // switches reading off again.
        if (line.rfind("# ", 0) == 0) {
            in = line == "# " + section;
            continue;
        }
        if (!in) continue;
        std::istringstream s(line);
        double l = 0, r = 0;
        // A line inside the section that does not parse still adds a pair of zeros. It would raise
        // the count, which the callers compare with an exact number.
        s >> l >> r;
        out.emplace_back(l, r);
    }
    return out;
}

// Fits rendered = gain x expected per channel over the frames after the
// mixer's first few, and returns the largest difference left.
double FitError(const std::vector<float>& out, const std::vector<std::pair<double, double>>& expected, int channel,
                double* gain) {
    // Least squares through the origin: the gain is sum(x*y) / sum(x*x). Expected 0.5 and -0.5
    // against rendered 0.4 and -0.4 gives 0.4 / 0.5 = 0.8 and leaves no error.
    double xy = 0, xx = 0;
    const size_t skip = 64;
    // Nothing here checks lengths. The rendered frames must be at least as many as the expected
    // ones, and more than 64 expected frames are needed, with some sample not zero, or the gain
    // becomes 0 / 0.
    for (size_t i = skip; i < expected.size(); ++i) {
        double x = channel == 0 ? expected[i].first : expected[i].second;
        // Rendered audio is interleaved stereo, so frame 64 has its left sample at index 128 and
        // its right one at 129.
        xy += x * out[2 * i + static_cast<size_t>(channel)];
        xx += x * x;
    }
    *gain = xy / xx;
    double worst = 0;
    for (size_t i = skip; i < expected.size(); ++i) {
        double x = channel == 0 ? expected[i].first : expected[i].second;
        // The largest difference is kept rather than a mean, so one wrong sample, as at the seam
        // between two pieces, is enough to fail.
        worst = std::max(worst, std::fabs(out[2 * i + static_cast<size_t>(channel)] - *gain * x));
    }
    return worst;
}

class PlayQueueTest : public QueueTest {};

TEST_F(PlayQueueTest, CreateChecksItsArgumentsAndClampsTheRate) {
    // An empty report marks a row that must yield a queue. The expected rate is read only for
    // those rows, so the 0 in the refused ones is never compared.
    struct Case {
        int32_t format, rate, channels;
        int32_t expectRate;
        std::string report;
    } cases[] = {
        {AUDIO_FORMAT_S16, 500, AUDIO_MONO, 1000, ""},
        {AUDIO_FORMAT_U8, 96000, AUDIO_STEREO, 48000, ""},
        {AUDIO_FORMAT_S16, 22050, AUDIO_3D, 22050, ""},
        {AUDIO_FORMAT_S16, 22050, 3, 0,
         "audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d"},
        {AUDIO_FORMAT_S16, 22050, -1, 0,
         "audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d"},
        {2, 22050, AUDIO_MONO, 0, "audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)"},
        // The channel kind is checked before the format.
        {2, 22050, 5, 0, "audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d"},
    };
    // Counts only the queues that were made. A refused row must not use up an id, and the three
    // good rows get the base, base + 1 and base + 2.
    int32_t next = AUDIO_QUEUE_BASE;
    for (const Case& c : cases) {
        host.reports.clear();
        int32_t id = Audio_CreatePlayQueue(c.format, c.rate, c.channels);
        if (!c.report.empty()) {
            EXPECT_EQ(id, -1);
            ASSERT_EQ(host.reports.size(), 1u) << c.report;
            EXPECT_EQ(host.reports[0], c.report);
            continue;
        }
        EXPECT_EQ(id, next++);
        EXPECT_TRUE(host.reports.empty());
        CSoundAsset* q = Audio_GetSound(id);
        ASSERT_NE(q, nullptr);
        EXPECT_TRUE(q->isPlayQueue);
        EXPECT_EQ(q->sampleRate, c.expectRate);
        EXPECT_EQ(q->queueFormat, static_cast<uint32_t>(c.format));
        EXPECT_EQ(q->queueChannels, static_cast<uint32_t>(c.channels));
        // The queue's own record carries no AL buffer and has length 0, since its sound comes from
        // the pieces queued later.
        EXPECT_EQ(q->alBuffer, 0);
        EXPECT_EQ(Audio_GetSoundLength(id), 0.0f);
    }
    // A freed slot is taken again; freeing is once.
    EXPECT_EQ(Audio_FreePlayQueue(AUDIO_QUEUE_BASE + 1), 1);
    EXPECT_EQ(Audio_FreePlayQueue(AUDIO_QUEUE_BASE + 1), 0);
    EXPECT_EQ(Audio_FreePlayQueue(AUDIO_QUEUE_BASE + 99), 0);
    EXPECT_EQ(Audio_FreePlayQueue(0), 0);
    // The base and base + 2 are still taken, so the new queue must fill the gap at base + 1 rather
    // than extend the range.
    EXPECT_EQ(Audio_CreatePlayQueue(AUDIO_FORMAT_U8, 8000, AUDIO_MONO), AUDIO_QUEUE_BASE + 1);
}

TEST_F(PlayQueueTest, QueueingFailsWithoutAQueueABufferOrTheEngine) {
    int32_t queue = Audio_CreatePlayQueue(AUDIO_FORMAT_U8, 8000, AUDIO_MONO);
    // 128 is the middle value of unsigned 8-bit audio, so these 800 bytes are silence. The size
    // matters for the 801-byte request below, which must be refused and not cut to fit.
    int32_t buffer = GameBuffer(std::vector<uint8_t>(800, 128));
    EXPECT_EQ(Audio_QueueBufferSound(queue + 1, buffer, 0, 0), -1);
    EXPECT_EQ(Audio_QueueBufferSound(queue, 9999, 0, 0), -1);
    EXPECT_EQ(Audio_QueueBufferSound(queue, buffer, 0, 801), -1);
    EXPECT_EQ(PlayQueue_PendingCount(queue), 0);
    Audio_SetNewSystem(false);
    EXPECT_EQ(Audio_QueueBufferSound(queue, buffer, 0, 0), -1);
    Audio_SetNewSystem(true);
    Audio_SetDisabled(true);
    EXPECT_EQ(Audio_QueueBufferSound(queue, buffer, 0, 0), -1);
    Audio_SetDisabled(false);
    // A refused call must leave no trace: a hold left on the buffer or a leftover buffer sound
    // record would show here, after all the failures together.
    EXPECT_EQ(Buffer_Get(buffer)->UseCount(), 0);
    EXPECT_EQ(BufferSound_At(0), nullptr);
}

TEST_F(PlayQueueTest, PiecesShareTheQueueVoiceAndWaitForPlay) {
    int32_t queue = Audio_CreatePlayQueue(AUDIO_FORMAT_S16, kRate, AUDIO_MONO);
    std::vector<uint8_t> bytes = ReadBytes(DataFile("queue_s16.bin"));
    // 4,000 bytes are 2,000 mono 16-bit samples. The offsets below count bytes, not samples, and
    // depend on this size.
    ASSERT_EQ(bytes.size(), 4000u);
    int32_t buffer = GameBuffer(bytes);
    // The voice is assigned when the first piece is queued, before any play call. Later pieces
    // must return the same id.
    int32_t voice = Audio_QueueBufferSound(queue, buffer, 0, 2000);
    EXPECT_GE(voice, AUDIO_VOICE_BASE);
    EXPECT_EQ(Audio_QueueBufferSound(queue, buffer, 3000, 0), voice);
    EXPECT_EQ(PlayQueue_PendingCount(queue), 2);
    // The count goes up per piece, not per buffer: one buffer queued twice is held twice, and each
    // piece has to give back its own hold.
    EXPECT_EQ(Buffer_Get(buffer)->UseCount(), 2);
    // Queued is not playing.
    EXPECT_LT(Rms(Render(2048)), 1e-6);
    int32_t played = Audio_PlaySound(queue, 1.0f, 0);
    EXPECT_GE(played, AUDIO_VOICE_BASE);
    // A queue that plays is not started again.
    EXPECT_EQ(Audio_PlaySound(queue, 1.0f, 0), -1);
    EXPECT_TRUE(Audio_IsPlaying(queue));
    // 1,000 frames stay within the 1,500 queued samples, so no trailing silence lowers the
    // measured level.
    EXPECT_GT(Rms(Render(1000)), 0.05);
}

TEST_F(PlayQueueTest, RenderedPiecesFollowThePythonAnswers) {
    // Mono signed 16-bit at the device's rate: 1,000 samples from offset 0,
    // then the last 500 (offset 3,000 bytes, length 0 = to the end).
    std::vector<std::pair<double, double>> mono = Expected("mono");
    ASSERT_EQ(mono.size(), 1500u);
    int32_t queue = Audio_CreatePlayQueue(AUDIO_FORMAT_S16, kRate, AUDIO_MONO);
    int32_t buffer = GameBuffer(ReadBytes(DataFile("queue_s16.bin")));
    ASSERT_GE(Audio_QueueBufferSound(queue, buffer, 0, 2000), 0);
    ASSERT_GE(Audio_QueueBufferSound(queue, buffer, 3000, 0), 0);
    ASSERT_GE(Audio_PlaySound(queue, 1.0f, 0), 0);
    // The pieces fill 1,500 of these 2,000 frames. The remainder is there to show that the queue
    // falls silent after them.
    std::vector<float> out = Render(2000);
    double gain = 0;
    EXPECT_LT(FitError(out, mono, 0, &gain), 2e-3);
    // The fit alone would accept silence, because output of zeros gives gain 0 and error 0. The
    // lower bound rules that out, and the upper one rules out amplified output.
    EXPECT_GT(gain, 0.5);
    EXPECT_LE(gain, 1.01);
    // Nothing after the last piece.
    EXPECT_LT(Rms(std::vector<float>(out.begin() + 2 * 1500 + 64, out.end())), 1e-6);
    Audio_FreePlayQueue(queue);

    // Unsigned 8-bit stereo: frames 200 .. 599 (offset 400, length 800);
    // each channel keeps its own samples.
    std::vector<std::pair<double, double>> stereo = Expected("stereo");
    // A stereo 8-bit frame takes 2 bytes, so 800 bytes make 400 frames and byte offset 400 is
    // frame 200.
    ASSERT_EQ(stereo.size(), 400u);
    int32_t queue2 = Audio_CreatePlayQueue(AUDIO_FORMAT_U8, kRate, AUDIO_STEREO);
    int32_t buffer2 = GameBuffer(ReadBytes(DataFile("queue_u8.bin")));
    ASSERT_GE(Audio_QueueBufferSound(queue2, buffer2, 400, 800), 0);
    ASSERT_GE(Audio_PlaySound(queue2, 1.0f, 0), 0);
    out = Render(600);
    double left = 0, right = 0;
    EXPECT_LT(FitError(out, stereo, 0, &left), 2e-3);
    EXPECT_LT(FitError(out, stereo, 1, &right), 2e-3);
    EXPECT_GT(left, 0.5);
    // Each channel was fitted with a gain of its own, so uneven volume would pass both fits.
    // Comparing the two gains catches it.
    EXPECT_NEAR(left, right, 1e-3);
}

TEST_F(PlayQueueTest, EachPlayedPieceComesAsEvent74AndFreesItsBuffer) {
    int32_t queue = Audio_CreatePlayQueue(AUDIO_FORMAT_S16, kRate, AUDIO_MONO);
    std::vector<uint8_t> bytes = ReadBytes(DataFile("queue_s16.bin"));
    // Two buffers with equal bytes let the events tell the pieces apart by buffer id while the
    // lengths stay the same.
    int32_t a = GameBuffer(bytes);
    int32_t b = GameBuffer(bytes);
    ASSERT_GE(Audio_QueueBufferSound(queue, a, 0, 2000), 0);
    ASSERT_GE(Audio_QueueBufferSound(queue, b, 0, 0), 0);
    ASSERT_GE(Audio_PlaySound(queue, 1.0f, 0), 0);
    Audio_Tick();
    EXPECT_TRUE(Deliver().empty());
    // The first piece (1,000 samples) is over, the second is not.
    Render(1500);
    // The 1,500 frames cover all 1,000 samples of the first piece and 500 of the second's 2,000.
    // One event is due, and the second buffer must stay held.
    Audio_Tick();
    EXPECT_EQ(Deliver(), std::vector<std::string>{Event(queue, a, 0)});
    EXPECT_EQ(Buffer_Get(a)->UseCount(), 0);
    EXPECT_EQ(Buffer_Get(b)->UseCount(), 1);
    // A piece queued while the queue plays follows on.
    ASSERT_GE(Audio_QueueBufferSound(queue, a, 0, 200), 0);
    // Left to play are 1,500 samples of b and 100 of the new piece (200 bytes), together 1,600, so
    // 2,000 frames finish both. Their events must come in playing order.
    Render(2000);
    Audio_Tick();
    EXPECT_EQ(Deliver(), (std::vector<std::string>{Event(queue, b, 0), Event(queue, a, 0)}));
    EXPECT_EQ(Buffer_Get(a)->UseCount(), 0);
    EXPECT_EQ(Buffer_Get(b)->UseCount(), 0);
    EXPECT_EQ(PlayQueue_PendingCount(queue), 0);
    EXPECT_EQ(BufferSound_At(0), nullptr);
    EXPECT_EQ(BufferSound_At(1), nullptr);
}

TEST_F(PlayQueueTest, FreeingTheQueueReportsTheRestWithShutdown) {
    int32_t queue = Audio_CreatePlayQueue(AUDIO_FORMAT_S16, kRate, AUDIO_MONO);
    std::vector<uint8_t> bytes = ReadBytes(DataFile("queue_s16.bin"));
    int32_t a = GameBuffer(bytes), b = GameBuffer(bytes), c = GameBuffer(bytes);
    ASSERT_GE(Audio_QueueBufferSound(queue, a, 0, 200), 0);
    ASSERT_GE(Audio_QueueBufferSound(queue, b, 0, 0), 0);
    ASSERT_GE(Audio_QueueBufferSound(queue, c, 0, 0), 0);
    ASSERT_GE(Audio_PlaySound(queue, 1.0f, 0), 0);
    // 300 frames outlast the 100 samples of the first piece, but no Audio_Tick runs before the
    // queue is freed. That piece is therefore still unreported and comes with shutdown 1 like the
    // others.
    Render(300);
    EXPECT_EQ(Audio_FreePlayQueue(queue), 1);
    // Freeing alone makes the events ready, without a tick, and in the order of queueing.
    EXPECT_EQ(Deliver(), (std::vector<std::string>{Event(queue, a, 1), Event(queue, b, 1), Event(queue, c, 1)}));
    for (int32_t buffer : {a, b, c})
        EXPECT_EQ(Buffer_Get(buffer)->UseCount(), 0);
    EXPECT_LT(Rms(Render(2048)), 1e-6);
    EXPECT_FALSE(Audio_IsPlaying(queue));
    EXPECT_EQ(Audio_GetSound(queue), nullptr);

    // A queue that never played reports its pieces the same way.
    int32_t queue2 = Audio_CreatePlayQueue(AUDIO_FORMAT_S16, kRate, AUDIO_MONO);
    ASSERT_GE(Audio_QueueBufferSound(queue2, a, 0, 0), 0);
    EXPECT_EQ(Audio_FreePlayQueue(queue2), 1);
    EXPECT_EQ(Deliver(), std::vector<std::string>{Event(queue2, a, 1)});
    EXPECT_EQ(Buffer_Get(a)->UseCount(), 0);
}

TEST_F(PlayQueueTest, StoppingTheQueueVoiceReportsItsPiecesWithShutdown) {
    int32_t queue = Audio_CreatePlayQueue(AUDIO_FORMAT_S16, kRate, AUDIO_MONO);
    std::vector<uint8_t> bytes = ReadBytes(DataFile("queue_s16.bin"));
    int32_t a = GameBuffer(bytes), b = GameBuffer(bytes);
    ASSERT_GE(Audio_QueueBufferSound(queue, a, 0, 0), 0);
    ASSERT_GE(Audio_QueueBufferSound(queue, b, 0, 0), 0);
    ASSERT_GE(Audio_PlaySound(queue, 1.0f, 0), 0);
    // 500 frames end inside the first piece's 2,000 samples, so neither piece has finished when
    // the voice is stopped.
    Render(500);
    Audio_StopSound(queue);
    Audio_Tick();
    EXPECT_EQ(Deliver(), (std::vector<std::string>{Event(queue, a, 1), Event(queue, b, 1)}));
    EXPECT_EQ(Buffer_Get(a)->UseCount(), 0);
    // The queue lives on and takes new pieces on a voice again.
    EXPECT_GE(Audio_QueueBufferSound(queue, a, 0, 0), AUDIO_VOICE_BASE);
    // A count of 1 shows that the stopped pieces have left the queue and only the new one waits.
    EXPECT_EQ(PlayQueue_PendingCount(queue), 1);
}

TEST_F(PlayQueueTest, APieceWithoutAVoiceGivesMinusOneAndIsFreed) {
    Audio_SetChannelCount(2);
    // With two sources, two looping sounds are enough to fill the pool and leave the queue to
    // compete on priority.
    ASSERT_EQ(Audio_SourceCount(), 2);
    // Two looping voices that matter more than a queue's 10.
    ASSERT_GE(Audio_PlaySound(0, 50.0f, 1), 0);
    ASSERT_GE(Audio_PlaySound(0, 50.0f, 1), 0);
    int32_t queue = Audio_CreatePlayQueue(AUDIO_FORMAT_U8, 8000, AUDIO_MONO);
    int32_t buffer = GameBuffer(std::vector<uint8_t>(800, 128));
    // The queue, buffer and range are all valid here, so only the missing voice can cause the
    // refusal. The checks that follow make sure the piece was fully undone: no hold, nothing
    // pending, no record.
    EXPECT_EQ(Audio_QueueBufferSound(queue, buffer, 0, 0), -1);
    EXPECT_EQ(Buffer_Get(buffer)->UseCount(), 0);
    EXPECT_EQ(PlayQueue_PendingCount(queue), 0);
    EXPECT_EQ(BufferSound_At(0), nullptr);
    // Voices of lower priority give way.
    Audio_StopAll(true);
    ASSERT_GE(Audio_PlaySound(0, 5.0f, 1), 0);
    ASSERT_GE(Audio_PlaySound(0, 5.0f, 1), 0);
    EXPECT_GE(Audio_QueueBufferSound(queue, buffer, 0, 0), AUDIO_VOICE_BASE);
    EXPECT_EQ(Buffer_Get(buffer)->UseCount(), 1);
}

TEST_F(PlayQueueTest, BuiltinsReachTheQueuesAtTheirRegisteredPlaces) {
    Builtin_FreeAll();
    Sound_RegisterFunctions();
    auto call = [](const char* name, std::vector<RValue> args) {
        int32_t index = -1;
        EXPECT_TRUE(Builtin_Find(name, &index)) << name;
        RValue result;
        // The result starts at a value that none of the routines should return, so a routine that
        // never writes its result can be told from one that returns -1 or 0.
        RValue_InitReal(&result, -12345);
        BuiltinFunction* f = Builtin_Entry(index);
        // EXPECT_TRUE does not leave the lambda, and ASSERT_TRUE cannot be used where a value is
        // returned. The null check therefore keeps an unknown name from being called through a
        // missing entry.
        if (f != nullptr) f->routine(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        return result.val;
    };
    auto n = [](double d) {
        RValue v;
        RValue_InitReal(&v, d);
        return v;
    };
    int32_t create = -1, freeQueue = -1, queueSound = -1;
    ASSERT_TRUE(Builtin_Find("audio_create_play_queue", &create));
    ASSERT_TRUE(Builtin_Find("audio_free_play_queue", &freeQueue));
    ASSERT_TRUE(Builtin_Find("audio_queue_sound", &queueSound));
    // Places are checked relative to the first of the three, so functions registered ahead of them
    // may change in number, but these three must stay adjacent and in this order.
    EXPECT_EQ(freeQueue, create + 1);
    EXPECT_EQ(queueSound, create + 2);
    EXPECT_EQ(Builtin_Entry(create)->argCount, 3);
    EXPECT_EQ(Builtin_Entry(queueSound)->argCount, 4);

    double queue = call("audio_create_play_queue", {n(AUDIO_FORMAT_U8), n(8000), n(AUDIO_MONO)});
    EXPECT_EQ(queue, AUDIO_QUEUE_BASE);
    int32_t buffer = GameBuffer(std::vector<uint8_t>(800, 128));
    EXPECT_GE(call("audio_queue_sound", {n(queue), n(buffer), n(0), n(0)}), AUDIO_VOICE_BASE);
    EXPECT_EQ(call("audio_free_play_queue", {n(queue)}), 1.0);
    EXPECT_EQ(call("audio_free_play_queue", {n(queue)}), 0.0);
    EXPECT_EQ(Deliver(), std::vector<std::string>{Event(AUDIO_QUEUE_BASE, buffer, 1)});
    Audio_SetDisabled(true);
    // With audio disabled the routines leave the result untouched, so the preset value comes back.
    // The direct C++ call gives -1 for queueing in the same state.
    EXPECT_EQ(call("audio_create_play_queue", {n(AUDIO_FORMAT_U8), n(8000), n(AUDIO_MONO)}), -12345);
    EXPECT_EQ(call("audio_queue_sound", {n(queue), n(buffer), n(0), n(0)}), -12345);
    Audio_SetDisabled(false);
    Builtin_FreeAll();
}

}  // namespace
