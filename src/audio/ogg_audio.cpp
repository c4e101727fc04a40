/*
 * Streams Ogg Vorbis sounds into OpenAL sources through two alternating buffers, and can also
 * decode a whole sound into a single buffer. The calling side leaves command bits in a channel
 * under its thread's lock; the thread's Step takes them about every 16 ms, then opens, seeks,
 * decodes and queues without holding the lock. News travels back through the playing flag and the
 * held log text, which Tick reads to release voices and print. Source i belongs to thread i %
 * threads, channel i / threads. Init must run before sources are accepted, and each thread is
 * built when its first source is used.
 */
#include "audio/ogg_audio.h"

#include <tremor/ivorbisfile.h>

#include <cstdarg>
#include <cstring>
#include <new>

#include "audio/audio_engine.h"
#include "audio/sound_asset.h"
#include "audio/sync_group.h"
#include "core/console.h"
#include "core/timing.h"
#include "platform/audio/audio_device.h"

namespace {

// The slots exist from Init to Shutdown, but their lock, channels and OS thread are made by
// ThreadFor, with created telling whether that has happened.
COggThread** g_threads = nullptr;
int g_threadCount = 0;
int g_totalChannels = 0;
// While set, ThreadFor starts no OS thread and StepAll has to drive Step instead.
bool g_manualTicks = false;

// Prints at once, for decoding done on the caller's own thread; the channel threads hold their
// text until FlushLog.
class ConsoleLog : public COggLog {
public:
    void Log(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
        char text[256];
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof text, format, args);
        va_end(args);
        DebugConsole->Output("%s", text);
    }
};

// ---- Memory streams ----

size_t MemRead(void* destination, size_t size, size_t count, void* data) {
    auto* c = static_cast<SOggChannel*>(data);
    size_t total = c->sound->compressedSize;
    size_t left = c->offset < total ? total - c->offset : 0;
    // Saturates when size * count would overflow; the next line then cuts the request to the bytes
    // left. The result is a byte count, which equals an item count because vorbisfile reads with
    // an item size of 1.
    size_t want = size != 0 && count > SIZE_MAX / size ? SIZE_MAX : size * count;
    size_t n = want < left ? want : left;
    if (n > 0) memcpy(destination, c->sound->compressedData + c->offset, n);
    c->offset += n;
    return n;
}

int MemSeek(void* data, ogg_int64_t offset, int whence) {
    return Ogg_MemorySeek(static_cast<SOggChannel*>(data), offset, whence);
}

// Nothing to release: the compressed bytes belong to the sound asset, not to the stream.
int MemClose(void*) {
    return 0;
}

long MemTell(void* data) {
    return static_cast<long>(static_cast<SOggChannel*>(data)->offset);
}

// The test for a positive thread count also protects the callers, which divide by it and take
// remainders.
bool ValidSource(int sourceIndex) {
    return sourceIndex >= 0 && g_threadCount > 0 && sourceIndex < g_totalChannels;
}

int ThreadProc(CThread* thread) {
    auto* t = static_cast<COggThread*>(thread->GetData());
    for (;;) {
        int64_t t0 = Timing_GetTime();
        if (!t->Step()) return 0;
        // The clock's difference times 0.001 is taken as milliseconds. A pass that took 5 ms
        // sleeps 11, and one of 16 ms or more goes straight into the next.
        int wait = 16 - static_cast<int>(static_cast<double>(Timing_GetTime() - t0) * 0.001);
        if (wait > 0) t->idle.Sleep(wait);
    }
}

}  // namespace

// Follows the fseek convention, 0 for success and -1 for failure. A target past the end fails too,
// but leaves the offset at the end: with 100 bytes, SEEK_CUR from 90 by 20 gives 110, so the
// offset becomes 100 and the result is -1. A negative target leaves the offset as it was.
int Ogg_MemorySeek(SOggChannel* c, int64_t offset, int whence) {
    int64_t size = c->sound->compressedSize;
    int64_t base;
    switch (whence) {
        case SEEK_SET:
            base = 0;
            break;
        case SEEK_CUR:
            base = static_cast<int64_t>(c->offset);
            break;
        case SEEK_END:
            base = size;
            break;
        default:
            return -1;
    }
    // Keeps base + offset from overflowing, since signed overflow is undefined.
    if (offset > INT64_MAX / 2 || offset < INT64_MIN / 2) return -1;
    int64_t at = base + offset;
    if (at < 0) return -1;
    if (at > size) {
        c->offset = static_cast<size_t>(size);
        return -1;
    }
    c->offset = static_cast<size_t>(at);
    return 0;
}

namespace {

// Quit is set under the lock and the sleeper woken, then Join waits until the thread has stopped
// its sources. Only after that may channels, snapshot and lock go, because Step uses all three.
// The slot itself survives and ThreadFor can build it again.
void DestroyThread(COggThread* t) {
    if (t->thread != nullptr) {
        t->lock->Lock();
        t->quit = 1;
        t->lock->Unlock();
        t->idle.Wake();
        t->thread->Join();
        delete t->thread;
        t->thread = nullptr;
    } else if (t->created) {
        // Hand-ticked: serve the quit request here.
        t->lock->Lock();
        t->quit = 1;
        t->lock->Unlock();
        t->Step();
    }
    // Must come before the lock is deleted, as FlushLog takes it; this prints what the last step
    // logged.
    t->FlushLog();
    for (int k = 0; k < t->channelCount; ++k)
        Ogg_FreeChannel(&t->channels[k]);
    delete[] t->channels;
    t->channels = nullptr;
    t->channelCount = 0;
    delete[] t->snapshot;
    t->snapshot = nullptr;
    delete t->lock;
    t->lock = nullptr;
    t->created = 0;
}

// The thread of a source, created on first use; null when it cannot be.
COggThread* ThreadFor(int sourceIndex) {
    if (!ValidSource(sourceIndex)) return nullptr;
    int ti = sourceIndex % g_threadCount;
    COggThread* t = g_threads[ti];
    if (t->created) return t;
    t->index = ti;
    t->quit = 0;
    t->idle.Reset();
    t->logPending = 0;
    t->logText[0] = 0;
    t->channelCount = g_totalChannels / g_threadCount;
    t->channels = new SOggChannel[static_cast<size_t>(t->channelCount)];
    for (int k = 0; k < t->channelCount; ++k) {
        SOggChannel* c = &t->channels[k];
        // With 4 threads, thread 1 serves sources 1, 5, 9 and so on, the inverse of the remainder
        // and division used to find a channel.
        c->sourceIndex = ti + g_threadCount * k;
        c->source = Audio_SourceName(c->sourceIndex);
        Audio_CheckError("SOggChannel before alGenBuffers");
        c->haveBuffers = AudioAL_GenBuffers(2, c->buffers);
        Audio_CheckError("SOggChannel alGenBuffers");
        // One block for both halves, so one can be decoded after the other without allocating
        // during playback.
        c->block = new uint8_t[2 * static_cast<size_t>(OGG_HALF_BYTES)];
    }
    // Eight bytes are reserved for each channel; Step uses the first of them for the command.
    t->snapshot = new uint8_t[static_cast<size_t>(t->channelCount) * 8]();
    t->lock = new Mutex("OggMutex");
    t->created = 1;
    if (!g_manualTicks) {
        t->thread = new CThread();
        // Started last, because ThreadProc enters Step at once and needs the lock, channels and
        // snapshot. If the start fails, everything is undone and created returns to 0, so a later
        // call tries again.
        if (!t->thread->Start(ThreadProc, t)) {
            DebugConsole->Output("Error %d creating ogg thread\n", t->thread->GetLastError());
            delete t->thread;
            t->thread = nullptr;
            t->created = 0;
            for (int k = 0; k < t->channelCount; ++k)
                Ogg_FreeChannel(&t->channels[k]);
            delete[] t->channels;
            t->channels = nullptr;
            t->channelCount = 0;
            delete[] t->snapshot;
            t->snapshot = nullptr;
            delete t->lock;
            t->lock = nullptr;
            return nullptr;
        }
    }
    return t;
}

}  // namespace

// ---- Decoding ----

bool Ogg_OpenStream(SOggChannel* c, COggLog* log) {
    CSoundAsset* s = c->sound;
    if (s == nullptr) return false;
    // The decoder object is kept between streams and zeroed for each open. On success the caller
    // must move state away from OGG_CLOSED, since Ogg_CloseDecoder and Ogg_FreeChannel clear the
    // decoder only then.
    if (c->decoder == nullptr) c->decoder = new OggVorbis_File();
    memset(c->decoder, 0, sizeof *c->decoder);
    // Preset for the exits that come before vorbisfile has given a result of its own.
    c->openError = OV_EREAD;
    if (s->streamed) {
        if (s->resolvedPath == nullptr) {
            log->Log("Could not open Ogg file %s\n", s->fileName != nullptr ? s->fileName : "");
            return false;
        }
        FILE* f = fopen(s->resolvedPath, "rb");
        if (f == nullptr) {
            log->Log("Could not open Ogg file %s\n", s->resolvedPath);
            return false;
        }
        int r = ov_open(f, c->decoder, nullptr, 0);
        c->openError = r;
        if (r < 0) {
            log->Log("ov_open error %d\n", r);
            // A failed ov_open leaves the file with the caller; after a successful one, ov_clear
            // closes it.
            fclose(f);
            return false;
        }
    } else {
        if (s->compressedData == nullptr) {
            log->Log("ov_open_callbacks error %d\n", OV_EREAD);
            return false;
        }
        // The callbacks read from this offset, so a channel used before must be rewound.
        c->offset = 0;
        ov_callbacks callbacks = {MemRead, MemSeek, MemClose, MemTell};
        int r = ov_open_callbacks(c, c->decoder, nullptr, 0, callbacks);
        c->openError = r;
        if (r < 0) {
            log->Log("ov_open_callbacks error %d\n", r);
            return false;
        }
    }
    vorbis_info* info = ov_info(c->decoder, -1);
    c->infoChannels = info != nullptr ? info->channels : 0;
    c->infoRate = info != nullptr ? static_cast<int>(info->rate) : 0;
    if ((c->infoChannels != 1 && c->infoChannels != 2) || c->infoRate <= 0) {
        log->Log("Ogg stream %s has %d channels at %d Hz; only mono or stereo can play\n",
                 s->fileName != nullptr ? s->fileName : "", c->infoChannels, c->infoRate);
        // The state is still OGG_CLOSED here, so no later call would clear this decoder.
        ov_clear(c->decoder);
        c->openError = OV_ENOTAUDIO;
        return false;
    }
    return true;
}

void Ogg_CloseDecoder(SOggChannel* c) {
    // The state guards against clearing twice: a second call finds OGG_CLOSED and leaves the
    // decoder alone.
    if (c->state != OGG_CLOSED && c->decoder != nullptr) ov_clear(c->decoder);
    c->state = OGG_CLOSED;
    c->buffersDone.store(0, std::memory_order_relaxed);
}

// Fills one half of the block and points data at it, calling ov_read repeatedly because each call
// may return less than asked. A one-shot sound with 1000 bytes left returns 1000, and 0 on the
// next call. The half stays valid until the call after next, when the index comes round to it
// again.
int Ogg_DecodeHalf(SOggChannel* c, bool loop, COggLog* log, const uint8_t** data) {
    uint8_t* half = c->Half(c->halfIndex);
    *data = half;
    int filled = 0;
    // A looping stream that yields nothing in a whole pass would spin.
    bool readSinceWrap = true;
    while (filled < OGG_HALF_BYTES) {
        int bitstream = 0;
        long r = ov_read(c->decoder, reinterpret_cast<char*>(half + filled), OGG_HALF_BYTES - filled, &bitstream);
        if (r > 0) {
            filled += static_cast<int>(r);
            readSinceWrap = true;
        } else if (r < 0) {
            log->Log("ov_read error: %d\n", static_cast<int>(r));
            c->halfIndex ^= 1;
            // A read error discards what this half already holds; the callers take 0 as the end of
            // the stream.
            return 0;
        } else {
            if (!loop || !readSinceWrap) break;
            // Rewinding inside the fill makes the loop seamless, and a sound shorter than a half
            // is repeated within one buffer.
            int e = ov_raw_seek(c->decoder, 0);
            if (e != 0) {
                log->Log("ov_raw_seek error %d\n", e);
                break;
            }
            readSinceWrap = false;
        }
    }
    c->halfIndex ^= 1;
    return filled;
}

void Ogg_FreeChannel(SOggChannel* c) {
    if (c->state != OGG_CLOSED && c->decoder != nullptr) ov_clear(c->decoder);
    c->state = OGG_CLOSED;
    delete c->decoder;
    c->decoder = nullptr;
    if (c->haveBuffers) {
        // OpenAL refuses to delete a buffer still attached to a source, so the source lets go of
        // them first.
        if (c->source != 0) AudioAL_SourceI(c->source, AudioParam::Buffer, 0);
        AudioAL_DeleteBuffers(2, c->buffers);
    }
    c->haveBuffers = false;
    delete[] c->block;
    c->block = nullptr;
}

// ---- Channel threads ----

COggThread::COggThread() = default;
COggThread::~COggThread() = default;

// Appends to text that FlushLog prints later. It takes the lock itself, so Step calls the decoding
// code only after releasing it. Text beyond the room left in logText is cut off.
void COggThread::Log(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    lock->Lock();
    size_t have = strlen(logText);
    size_t room = sizeof logText - 1 - have;
    strncat(logText, text, room);
    logPending = 1;
    lock->Unlock();
}

void COggThread::FlushLog() {
    if (lock == nullptr) return;
    lock->Lock();
    if (logPending) {
        DebugConsole->Output("(%d): ", index);
        DebugConsole->Output("%s", logText);
        logText[0] = 0;
        logPending = 0;
    }
    lock->Unlock();
}

// The cleared flag is what lets Tick release the voice.
void COggThread::ClearPlaying(SOggChannel* c) {
    lock->Lock();
    c->playing = 0;
    lock->Unlock();
}

// The source is stopped first because OpenAL unqueues only processed buffers, and stopping marks
// the queued ones processed. The playing flag is left alone: Step also comes here when a new start
// replaces the old stream, and clearing it would have Tick release the voice of the new sound.
void COggThread::CloseChannel(SOggChannel* c) {
    AudioAL_Stop(c->source);
    int queued = AudioAL_GetSourceI(c->source, AudioParam::BuffersQueued);
    for (int i = 0; i < queued && i < 2; ++i) {
        uint32_t b = 0;
        AudioAL_UnqueueBuffers(c->source, 1, &b);
    }
    Ogg_CloseDecoder(c);
}

namespace {

// Fills one OpenAL buffer from the stream; the bytes read.
int FillBuffer(SOggChannel* c, uint32_t buffer, bool loop, COggLog* log) {
    const uint8_t* data = nullptr;
    int n = Ogg_DecodeHalf(c, loop, log, &data);
    if (n > 0) AudioAL_BufferData(buffer, c->infoChannels, data, static_cast<size_t>(n), c->infoRate);
    return n;
}

// Fills and queues both buffers; false when the first got nothing.
bool Prime(SOggChannel* c, bool loop, COggLog* log) {
    c->halfIndex = 0;
    if (FillBuffer(c, c->buffers[0], loop, log) <= 0) return false;
    // A sound that fits in the first buffer queues just that one. Queueing the empty second would
    // hand OpenAL a buffer with old or no data.
    int queue = FillBuffer(c, c->buffers[1], loop, log) > 0 ? 2 : 1;
    AudioAL_QueueBuffers(c->source, queue, c->buffers);
    AudioAL_Play(c->source);
    return true;
}

}  // namespace

// Runs on the channel's thread. Each failure clears the playing flag, which PlaySound has already
// set, so the voice does not stay taken by a sound that never began.
void COggThread::Start(SOggChannel* c, bool loop, int ms, bool paused) {
    if (!c->haveBuffers || !Ogg_OpenStream(c, this)) {
        ClearPlaying(c);
        return;
    }
    c->state = loop ? OGG_LOOPING : OGG_OPEN;
    c->buffersDone.store(0, std::memory_order_relaxed);
    // Drops an error left by earlier calls, so the checks below report their own.
    AudioAL_GetError();
    // A source holding a plain buffer cannot take queued ones; attaching 0 makes it ready for a
    // queue.
    AudioAL_SourceI(c->source, AudioParam::Buffer, 0);
    if (int e = AudioAL_GetError()) Log("AL Error %x detaching buffer\n", e);
    // Looping is done by the decoder. A looping source would repeat its queue and not report
    // buffers as processed, so Refill would get nothing to fill.
    AudioAL_SourceI(c->source, AudioParam::Looping, 0);
    if (int e = AudioAL_GetError()) Log("AL Error %x set looping to false\n", e);
    // Tremor takes whole milliseconds here. The seek precedes Prime so that the first buffers
    // already hold the right place.
    if (ms > 0) ov_time_seek(c->decoder, ms);
    if (!Prime(c, loop, this)) {
        Ogg_CloseDecoder(c);
        ClearPlaying(c);
        return;
    }
    if (paused) AudioAL_Pause(c->source);
}

// Replaces each buffer the source has finished with newly decoded data and counts it for
// TrackPosition. Once the stream has ended, buffers are taken off but not refilled, and the
// channel closes when the source has played out the rest.
void COggThread::Refill(SOggChannel* c, bool loop) {
    int processed = AudioAL_GetSourceI(c->source, AudioParam::BuffersProcessed);
    for (int i = 0; i < processed; ++i) {
        uint32_t b = 0;
        AudioAL_UnqueueBuffers(c->source, 1, &b);
        if (b == 0) break;
        c->buffersDone.fetch_add(1, std::memory_order_relaxed);
        if (c->state == OGG_ENDED) continue;
        if (FillBuffer(c, b, loop, this) <= 0)
            c->state = OGG_ENDED;
        else
            AudioAL_QueueBuffers(c->source, 1, &b);
    }
    // Stopped without OGG_ENDED means the queue ran dry before this pass refilled it, so playback
    // is started again. A paused source reports Paused and is left alone.
    if (AudioAL_GetSourceState(c->source) == AudioSourceState::Stopped) {
        if (c->state == OGG_ENDED) {
            CloseChannel(c);
            ClearPlaying(c);
        } else {
            AudioAL_Play(c->source);
        }
    }
}

// Empties the queue, moves the decoder and primes both buffers again. Prime starts the source, so
// a pause noted beforehand has to be put back at the end.
void COggThread::Seek(SOggChannel* c, int ms) {
    if (c->state == OGG_CLOSED) return;
    bool paused = AudioAL_GetSourceState(c->source) == AudioSourceState::Paused;
    AudioAL_Stop(c->source);
    int queued = AudioAL_GetSourceI(c->source, AudioParam::BuffersQueued);
    for (int i = 0; i < queued && i < 2; ++i) {
        uint32_t b = 0;
        AudioAL_UnqueueBuffers(c->source, 1, &b);
    }
    // TrackPosition adds the played buffers to the seek target, so the count restarts with each
    // seek.
    c->buffersDone.store(0, std::memory_order_relaxed);
    ov_time_seek(c->decoder, ms);
    if (!Prime(c, c->state == OGG_LOOPING, this)) {
        Ogg_CloseDecoder(c);
        ClearPlaying(c);
        return;
    }
    AudioAL_SourceI(c->source, AudioParam::SampleOffset, 0);
    if (paused) AudioAL_Pause(c->source);
}

// Copies and clears all commands in one short hold of the lock, then does the slow file and
// decoding work without it, so callers posting commands do not wait for a decode. Returns false
// once quit was seen, after closing every open channel.
bool COggThread::Step() {
    lock->Lock();
    bool quitting = quit != 0;
    for (int k = 0; k < channelCount; ++k) {
        SOggChannel* c = &channels[k];
        snapshot[k * 8] = c->command;
        // The new sound is taken over only with its start; until then the running stream still
        // reads through the old pointer.
        if (c->command & OGG_CMD_START) c->sound = c->pending;
        // Seconds to milliseconds, truncated: 1.5 becomes 1500.
        c->seekMs = static_cast<int>(c->seekSeconds.load(std::memory_order_relaxed) * 1000.0);
        c->command = 0;
    }
    lock->Unlock();
    if (quitting) {
        for (int k = 0; k < channelCount; ++k) {
            SOggChannel* c = &channels[k];
            if (c->state != OGG_CLOSED) CloseChannel(c);
            ClearPlaying(c);
        }
        return false;
    }
    for (int k = 0; k < channelCount; ++k) {
        SOggChannel* c = &channels[k];
        uint8_t cmd = snapshot[k * 8];
        if (cmd == 0 && c->state == OGG_CLOSED) continue;
        // A start on a busy channel closes the old stream first, as opening zeroes the decoder.
        if ((cmd & OGG_CMD_START) && c->state != OGG_CLOSED) CloseChannel(c);
        if (cmd == OGG_CMD_STOP) {
            if (c->state != OGG_CLOSED) CloseChannel(c);
            ClearPlaying(c);
            continue;
        }
        if (cmd & OGG_CMD_START)
            Start(c, (cmd & OGG_CMD_LOOP) != 0, (cmd & OGG_CMD_SEEK) ? c->seekMs : 0, (cmd & OGG_CMD_PAUSE) != 0);
        else if (cmd & OGG_CMD_SEEK)
            Seek(c, c->seekMs);
        if (c->state != OGG_CLOSED) Refill(c, c->state == OGG_LOOPING);
    }
    return true;
}

// ---- The player ----

COggSyncGroup** COggAudio::syncGroups = nullptr;
int COggAudio::syncCount = 0;
int COggAudio::syncCapacity = 0;
int COggAudio::syncDebugGroup = -1;

void COggAudio::SetManualTicks(bool manual) {
    g_manualTicks = manual;
}
bool COggAudio::ManualTicks() {
    return g_manualTicks;
}
int COggAudio::ThreadCount() {
    return g_threadCount;
}
COggThread* COggAudio::Thread(int index) {
    return index >= 0 && index < g_threadCount ? g_threads[index] : nullptr;
}

// Steps only slots that were built without an OS thread; the others run themselves. Sync groups
// are stepped in either case.
void COggAudio::StepAll() {
    for (int i = 0; i < g_threadCount; ++i) {
        if (g_threads[i]->created && g_threads[i]->thread == nullptr) g_threads[i]->Step();
    }
    SyncGroup_StepAll();
}

void COggAudio::Init(int threads, int sources) {
    Shutdown();
    if (threads <= 0 || sources <= 0) return;
    g_threadCount = threads;
    // Rounds up to a multiple of the thread count so that all threads get equally many channels:
    // 10 sources on 4 threads give 4 * (13 / 4) = 12, three for each.
    g_totalChannels = threads * ((sources + threads - 1) / threads);
    g_threads = new COggThread*[static_cast<size_t>(threads)];
    for (int i = 0; i < threads; ++i)
        g_threads[i] = new COggThread();
}

// Built threads are ended before their slots are deleted. The counts return to 0, so ValidSource
// refuses every index until the next Init.
void COggAudio::Shutdown() {
    for (int i = 0; i < g_threadCount; ++i) {
        if (g_threads[i]->created) DestroyThread(g_threads[i]);
        delete g_threads[i];
    }
    delete[] g_threads;
    g_threads = nullptr;
    g_threadCount = 0;
    g_totalChannels = 0;
    SyncGroup_DestroyAll();
}

// Posts a start and returns without waiting for the file to open. The result is the channel within
// its thread, not the source: source 9 on 4 threads gives 2. A refusal gives -1, and a sync group
// returns its own result.
int COggAudio::PlaySound(int sourceIndex, CSoundAsset* sound, bool loop, float start, int syncGroup) {
    if (sound == nullptr) return -1;
    if (sound->streamed && sound->resolvedPath == nullptr) {
        DebugConsole->Output("COggAudio::PlaySound- could not find audio file for sound %s\n",
                             sound->fileName != nullptr ? sound->fileName : "");
        return -1;
    }
    if (syncGroup != -1) return SyncGroup_AddSound(syncGroup, sound, loop, start);
    COggThread* t = ThreadFor(sourceIndex);
    if (t == nullptr) return -1;
    SOggChannel* c = &t->channels[sourceIndex / g_threadCount];
    t->lock->Lock();
    // Assigned, not combined, so it replaces a command the thread has not taken yet, such as an
    // earlier stop.
    c->command = loop ? OGG_CMD_START | OGG_CMD_LOOP : OGG_CMD_START;
    if (start > 0.0f) {
        c->command |= OGG_CMD_SEEK;
        c->seekSeconds.store(start, std::memory_order_relaxed);
    } else {
        // TrackPosition adds this value, so the start of the previous sound must not linger.
        c->seekSeconds.store(0.0f, std::memory_order_relaxed);
    }
    c->pending = sound;
    // Set here and not by the thread; otherwise Tick could see 0 before the start is taken and
    // release the new voice.
    c->playing = 1;
    c->buffersDone.store(0, std::memory_order_relaxed);
    t->lock->Unlock();
    return sourceIndex / g_threadCount;
}

void COggAudio::Stop(int sourceIndex) {
    COggThread* t = ThreadFor(sourceIndex);
    if (t == nullptr) return;
    t->lock->Lock();
    // Overwriting the command also drops a start not yet taken.
    t->channels[sourceIndex / g_threadCount].command = OGG_CMD_STOP;
    t->lock->Unlock();
}

void COggAudio::Seek(int sourceIndex, float seconds) {
    COggThread* t = ThreadFor(sourceIndex);
    if (t == nullptr) return;
    SOggChannel* c = &t->channels[sourceIndex / g_threadCount];
    t->lock->Lock();
    // Combined with what is waiting, so a seek posted right after a start makes the stream open at
    // that place.
    c->command |= OGG_CMD_SEEK;
    c->seekSeconds.store(seconds, std::memory_order_relaxed);
    t->lock->Unlock();
}

namespace {

// A start not yet taken carries the pause request with it.
void MarkPending(int sourceIndex, bool pause) {
    COggThread* t = ThreadFor(sourceIndex);
    if (t == nullptr) return;
    SOggChannel* c = &t->channels[sourceIndex / g_threadCount];
    t->lock->Lock();
    if (c->command & OGG_CMD_START) {
        if (pause)
            c->command |= OGG_CMD_PAUSE;
        else
            c->command &= static_cast<uint8_t>(~OGG_CMD_PAUSE);
    }
    t->lock->Unlock();
}

}  // namespace

// Acts on the source directly when it is playing. A source neither playing nor paused may have a
// start still waiting, and MarkPending adds the pause to that.
void COggAudio::Pause(int sourceIndex) {
    if (!ValidSource(sourceIndex)) return;
    uint32_t source = Audio_SourceName(sourceIndex);
    AudioSourceState state = AudioAL_GetSourceState(source);
    if (state == AudioSourceState::Playing)
        AudioAL_Pause(source);
    else if (state != AudioSourceState::Paused)
        MarkPending(sourceIndex, true);
}

// The mirror of Pause: a paused source plays on, and a waiting start loses its pause bit.
void COggAudio::Resume(int sourceIndex) {
    if (!ValidSource(sourceIndex)) return;
    uint32_t source = Audio_SourceName(sourceIndex);
    AudioSourceState state = AudioAL_GetSourceState(source);
    if (state == AudioSourceState::Paused)
        AudioAL_Play(source);
    else if (state != AudioSourceState::Playing)
        MarkPending(sourceIndex, false);
}

// Looks a channel up without building its thread, unlike ThreadFor, so asking for a position
// creates nothing.
SOggChannel* COggAudio::FindChannel(int sourceIndex) {
    if (!ValidSource(sourceIndex)) return nullptr;
    COggThread* t = g_threads[sourceIndex % g_threadCount];
    return t->created ? &t->channels[sourceIndex / g_threadCount] : nullptr;
}

// Prints held logs and releases the voices whose streams have ended. The flag is read under the
// lock, but the release happens after unlocking.
void COggAudio::Tick() {
    const std::vector<CAudioVoice*>& voices = Audio_Voices();
    for (int i = 0; i < g_threadCount; ++i) {
        COggThread* t = g_threads[i];
        if (!t->created) continue;
        t->FlushLog();
        for (int k = 0; k < t->channelCount; ++k) {
            SOggChannel* c = &t->channels[k];
            // Source indices rise with k, so the remaining channels lie past the voices too.
            // Rounding up in Init can create such extras.
            if (c->sourceIndex >= static_cast<int>(voices.size())) break;
            CAudioVoice* v = voices[static_cast<size_t>(c->sourceIndex)];
            if (!v->active || !v->compressed) continue;
            t->lock->Lock();
            bool playing = c->playing != 0;
            t->lock->Unlock();
            if (!playing) Audio_ReleaseVoice(v);
        }
    }
    SyncGroup_FlushLogs();
}

void COggAudio::ReadInfo(CSoundAsset* s) {
    if (s == nullptr) return;
    if (s->streamed && s->resolvedPath == nullptr && s->fileName != nullptr &&
        Audio_Hooks().resolveStreamPath != nullptr) {
        char path[1024];
        if (Audio_Hooks().resolveStreamPath(s->fileName, path, sizeof path)) {
            size_t n = strlen(path) + 1;
            // Kept in the asset, so the path is looked up once and later opens reuse it.
            s->resolvedPath = new char[n];
            memcpy(s->resolvedPath, path, n);
        }
    }
    ConsoleLog log;
    if (s->streamed) {
        FILE* f = s->resolvedPath != nullptr ? fopen(s->resolvedPath, "rb") : nullptr;
        if (f == nullptr) {
            log.Log("can't find file for %s at %s\n", s->fileName != nullptr ? s->fileName : "",
                    s->resolvedPath != nullptr ? s->resolvedPath : "");
            return;
        }
        fclose(f);
    }
    SOggChannel scratch;
    scratch.sound = s;
    if (Ogg_OpenStream(&scratch, &log)) {
        // Needed for Ogg_FreeChannel to clear the decoder, which also closes a streamed file.
        scratch.state = OGG_OPEN;
        ogg_int64_t total = ov_pcm_total(scratch.decoder, -1);
        // OV_EINVAL marks a stream whose length cannot be told, and gives 0. Otherwise 88200
        // frames at 44100 Hz make 2.0 seconds.
        s->length = total == OV_EINVAL ? 0.0f : static_cast<float>(total) / static_cast<float>(scratch.infoRate);
        s->sampleRate = scratch.infoRate;
        s->channels = scratch.infoChannels;
        s->totalFrames = total > 0 ? total : 0;
    }
    Ogg_FreeChannel(&scratch);
}

// Position is the last start or seek target plus the frames played since: finished buffers,
// counted as full halves of 16-bit samples, and the source's offset in its queue. After a seek to
// 10 s, 44100 frames at 44100 Hz give 11.
float COggAudio::TrackPosition(CAudioVoice* v, CSoundAsset* s) {
    if (v == nullptr || s == nullptr || !Audio_VoiceHasSource(v)) return 0.0f;
    int32_t offset = AudioAL_GetSourceI(Audio_SourceName(v->sourceIndex), AudioParam::SampleOffset);
    Audio_CheckError("Audio_GetTrackPos");
    SOggChannel* c = FindChannel(v->sourceIndex);
    if (c == nullptr || s->sampleRate <= 0) return 0.0f;
    int channels = s->channels > 0 ? s->channels : 1;
    double frames =
        static_cast<double>(c->buffersDone.load(std::memory_order_relaxed)) * (OGG_HALF_BYTES / (channels * 2)) +
        offset;
    return static_cast<float>(frames / s->sampleRate + c->seekSeconds.load(std::memory_order_relaxed));
}

// Decodes the whole sound on the calling thread and returns a new OpenAL buffer that is not
// deleted here, or 0 on failure. The scratch channel is freed on every way out once it has been
// opened or tried.
uint32_t DecompressOgg(CSoundAsset* s) {
    if (s == nullptr || s->compressedData == nullptr || s->compressedSize == 0) return 0;
    const char* name = s->fileName != nullptr ? s->fileName : "";
    DebugConsole->Output("Decoding ogg %s ...\n", name);
    ConsoleLog log;
    SOggChannel scratch;
    scratch.sound = s;
    if (!Ogg_OpenStream(&scratch, &log)) {
        DebugConsole->Output("Error %d opening ogg stream for %s\n", scratch.openError, name);
        Ogg_FreeChannel(&scratch);
        return 0;
    }
    scratch.state = OGG_OPEN;
    int bytesPerFrame = scratch.infoChannels == 1 ? 2 : 4;
    ogg_int64_t total = ov_pcm_total(scratch.decoder, -1);
    if (total <= 0) {
        // Nothing to decode, or a length the stream cannot tell.
        DebugConsole->Output("Error %d opening ogg stream for %s\n", static_cast<int>(total < 0 ? total : OV_EINVAL),
                             name);
        Ogg_FreeChannel(&scratch);
        return 0;
    }
    // Samples are 16-bit, so 44100 stereo frames need 176400 bytes. A total that would overflow
    // gives 0 and ends in the allocation error below, as does a size above 0x7fffffff.
    int64_t size = total <= INT64_MAX / 4 ? total * bytesPerFrame : 0;
    uint8_t* pcm = nullptr;
    if (size > 0 && size <= 0x7fffffff) pcm = new (std::nothrow) uint8_t[static_cast<size_t>(size)];
    if (pcm == nullptr) {
        DebugConsole->Output("ERROR: failed to allocate buffer of %d bytes for sound %s\n",
                             static_cast<int>(size > 0x7fffffff ? -1 : size), name);
        Ogg_FreeChannel(&scratch);
        return 0;
    }
    int64_t got = 0;
    while (got < size) {
        int bitstream = 0;
        int want = size - got > 0x10000 ? 0x10000 : static_cast<int>(size - got);
        long r = ov_read(scratch.decoder, reinterpret_cast<char*>(pcm + got), want, &bitstream);
        if (r < 0) {
            DebugConsole->Output("ov_read error: %d\n", static_cast<int>(r));
            break;
        }
        if (r == 0) break;
        got += r;
    }
    if (got != size)
        DebugConsole->Output("Ogg unexpected decompressed size: %d (expected: %d)\n", static_cast<int>(got),
                             static_cast<int>(size));
    uint32_t buffer = 0;
    if (AudioAL_GenBuffers(1, &buffer)) {
        // A decode that stopped short still uploads the bytes it got, after the mismatch is
        // logged.
        AudioAL_BufferData(buffer, scratch.infoChannels, pcm, static_cast<size_t>(got), scratch.infoRate);
        Audio_CheckError("DecompressOgg: alBufferData");
    } else {
        buffer = 0;
    }
    delete[] pcm;
    Ogg_FreeChannel(&scratch);
    return buffer;
}

namespace {

int HookPlay(int sourceIndex, CSoundAsset* sound, bool loop, float start) {
    return COggAudio::PlaySound(sourceIndex, sound, loop, start, -1);
}

}  // namespace

void Ogg_InstallHooks() {
    // Starts from the current hooks and replaces only the Ogg ones, so those set elsewhere, such
    // as resolveStreamPath, are kept.
    AudioEngineHooks h = Audio_Hooks();
    h.oggInit = COggAudio::Init;
    h.oggShutdown = COggAudio::Shutdown;
    h.oggPlay = HookPlay;
    h.oggStop = COggAudio::Stop;
    h.oggPause = COggAudio::Pause;
    h.oggResume = COggAudio::Resume;
    h.oggSeek = COggAudio::Seek;
    h.oggMainThreadPass = COggAudio::Tick;
    h.oggReadInfo = COggAudio::ReadInfo;
    h.oggTrackPosition = COggAudio::TrackPosition;
    h.decompressOgg = DecompressOgg;
    Audio_SetHooks(h);
}
