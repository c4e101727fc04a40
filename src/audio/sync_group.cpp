/*
 * Plays several Ogg sounds in step by mixing them into one OpenAL source. The main thread puts
 * commands and requests into a group under its lock; Step, run by the group's own thread or by
 * SyncGroup_StepAll, takes them over, refills the source and starts, stops or pauses it. Two
 * buffers take turns, each filled from one half of the mix block, and every sound is placed by the
 * group's single frame counter, running. All sounds of a group therefore need the same channel
 * count and rate. Decoders and the mix block belong to the stepping side.
 */
#include "audio/sync_group.h"

#include <tremor/ivorbisfile.h>

#include <cstdarg>
#include <cstring>

#include "audio/audio_engine.h"
#include "audio/sound_asset.h"
#include "core/console.h"
#include "core/timing.h"
#include "platform/audio/audio_device.h"
#include "runner/options.h"

namespace {

constexpr uint32_t kOverlaySyncGroup = 0x20;

bool EngineOn() {
    return !Audio_IsDisabled() && Audio_NewSystem();
}

// The main thread may change the gain while a group is mixing, so it is read atomically; relaxed
// order is enough for a lone value. No record counts as silence.
float GainOf(const CSoundAsset* s) {
    return s != nullptr ? std::atomic_ref<const float>(s->gain).load(std::memory_order_relaxed) : 0.0f;
}

// Aims at one step every 16 ms: a step that took 5000 microseconds leaves a sleep of 11 ms, one of
// 16 ms or more leaves none. The sleep is on idle so that FreeGroup can cut it short.
int SyncThreadProc(CThread* thread) {
    auto* g = static_cast<COggSyncGroup*>(thread->GetData());
    for (;;) {
        int64_t t0 = Timing_GetTime();
        if (!g->Step()) return 0;
        int wait = 16 - static_cast<int>(static_cast<double>(Timing_GetTime() - t0) * 0.001);
        if (wait > 0) g->idle.Sleep(wait);
    }
}

int ChannelsPerThread() {
    int threads = COggAudio::ThreadCount();
    if (threads <= 0) return 32;
    int sources = Audio_SourceCount();
    // Rounds up, so that no source is left without a channel: 128 sources over 3 threads give 43.
    // With no threads or no sources the answer is 32.
    int per = (sources + threads - 1) / threads;
    return per > 0 ? per : 32;
}

// The group must already be out of the table. The stepping side is ended first, since everything
// freed below is used by Step without the lock.
void FreeGroup(COggSyncGroup* g) {
    if (g->thread != nullptr) {
        g->lock->Lock();
        g->quit = 1;
        g->lock->Unlock();
        g->idle.Wake();
        g->thread->Join();
        delete g->thread;
        g->thread = nullptr;
    } else if (g->created) {
        g->lock->Lock();
        g->quit = 1;
        g->lock->Unlock();
        // Without a thread nobody else would see the quit flag, so one step is run here to close
        // the decoders.
        g->Step();
    }
    // Comes before the lock is deleted, as it takes the lock to read the text.
    g->FlushLog();
    for (int k = 0; k < g->capacity; ++k)
        Ogg_FreeChannel(&g->channels[k]);
    delete[] g->channels;
    delete[] g->snapshot;
    delete g->lock;
    g->lock = nullptr;
    if (g->source != 0) {
        AudioAL_Stop(g->source);
        // The buffers must be detached from the source first; OpenAL refuses to delete a buffer
        // that is still attached.
        AudioAL_SourceI(g->source, AudioParam::Buffer, 0);
        AudioAL_DeleteSources(1, &g->source);
    }
    AudioAL_DeleteBuffers(2, g->buffers);
    delete[] g->mix;
    delete g;
}

}  // namespace

// Adds source to what destination holds, with the gain moving in a straight line from g0 towards
// g1 so that volume changes do not click. For 8 bytes, g0 0 and g1 1, the four samples get 0,
// 0.25, 0.5 and 0.75; the next block starts at g1 itself. Sums are clamped: 0.5 * 30000 + 20000 is
// 35000 and becomes 32767.
void Ogg_MixBlock(int16_t* destination, const int16_t* source, int bytes, float g0, float g1) {
    int n = bytes / 2;
    for (int i = 0; i < n; ++i) {
        float g = static_cast<float>(g0 + (static_cast<double>(i) / n) * (g1 - g0));
        int s = static_cast<int>(g * source[i] + destination[i]);
        if (s > 32767) s = 32767;
        if (s < -32767) s = -32767;
        destination[i] = static_cast<int16_t>(s);
    }
}

COggSyncGroup::COggSyncGroup() = default;
COggSyncGroup::~COggSyncGroup() = default;

// Collects text for FlushLog instead of printing it, so the console is written by whoever flushes.
// Text beyond the room left in logText is cut off. It takes the lock, so it is called with the
// lock free.
void COggSyncGroup::Log(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    lock->Lock();
    strncat(logText, text, sizeof logText - 1 - strlen(logText));
    logPending = 1;
    lock->Unlock();
}

void COggSyncGroup::FlushLog() {
    if (lock == nullptr) return;
    lock->Lock();
    if (logPending) {
        DebugConsole->Output("%s", logText);
        logText[0] = 0;
        logPending = 0;
    }
    lock->Unlock();
}

void COggSyncGroup::ClearPlaying(SOggChannel* c) {
    lock->Lock();
    c->playing = 0;
    lock->Unlock();
}

void COggSyncGroup::CloseSlot(SOggChannel* c) {
    Ogg_CloseDecoder(c);
    ClearPlaying(c);
}

// Stopping marks all queued buffers as processed, which is what allows them to be unqueued.
// StartGroup relies on the empty queue when it queues the same two buffers again.
void COggSyncGroup::StopSource() {
    AudioAL_Stop(source);
    int queued = AudioAL_GetSourceI(source, AudioParam::BuffersQueued);
    for (int i = 0; i < queued && i < 2; ++i) {
        uint32_t b = 0;
        AudioAL_UnqueueBuffers(source, 1, &b);
    }
}

// Mixes one half block of a slot into the given half, ramping from the gain the last block ended
// on. A decoder that gives no more data marks the slot ended; closing it is left to the caller.
void COggSyncGroup::DecodeAndMix(SOggChannel* c, bool wrap, uint8_t* into) {
    const uint8_t* data = nullptr;
    int n = Ogg_DecodeHalf(c, wrap, this, &data);
    if (n <= 0) {
        c->state = OGG_ENDED;
        return;
    }
    float gain = GainOf(c->sound);
    Ogg_MixBlock(reinterpret_cast<int16_t*>(into), reinterpret_cast<const int16_t*>(data), n, c->lastGain, gain);
    c->lastGain = gain;
}

// Fills one half for the block that begins at running, so the caller must not advance running
// before this returns.
void COggSyncGroup::RefillSlots(uint8_t* into) {
    for (int k = 0; k < active; ++k) {
        SOggChannel* c = &channels[k];
        if (c->state == OGG_CLOSED || c->totalFrames <= 0) continue;
        lock->Lock();
        bool slotPlaying = c->playing != 0;
        lock->Unlock();
        // Slots quieter than 0.01 are not decoded, which saves the work. Their decoder falls
        // behind meanwhile, and the seek below brings it back in line once they are heard again.
        if (GainOf(c->sound) >= 0.01f && slotPlaying) {
            c->buffersDone.fetch_add(1, std::memory_order_relaxed);
            // Without the loop flag a sound ends at its length instead of
            // starting over at the group's position modulo it.
            if (!loop && running >= c->totalFrames) {
                c->state = OGG_ENDED;
            } else {
                // Shorter sounds repeat inside the group: at running 100000 a sound of 44100
                // frames is at 11800. The test for totalFrames above keeps this from dividing by
                // zero.
                int64_t target = running % c->totalFrames;
                // In steady play the decoder already stands here, so the costly seek is made only
                // after a gap or a wrap.
                if (ov_pcm_tell(c->decoder) != target) ov_pcm_seek(c->decoder, target);
                DecodeAndMix(c, loop != 0, into);
            }
        }
        if (c->state == OGG_ENDED) CloseSlot(c);
    }
}

// Opens a decoder for each slot with a sound, mixes the first two blocks, queues them and plays. A
// slot that cannot be opened or does not fit the format is dropped and the rest still play.
void COggSyncGroup::StartGroup() {
    // A start while playing begins again from the top.
    if (active > 0) {
        StopSource();
        for (int k = 0; k < active; ++k) {
            if (channels[k].state != OGG_CLOSED) Ogg_CloseDecoder(&channels[k]);
        }
        active = 0;
    }
    // Mixing adds to what is there, so both halves must begin as silence.
    memset(mix, 0, 2 * static_cast<size_t>(OGG_HALF_BYTES));
    running = 0;
    int n = 0;
    for (int k = 0; k < capacity; ++k) {
        // Ends up one past the highest used slot; empty slots below it stay in the range and are
        // skipped.
        if (channels[k].sound != nullptr) n = k + 1;
    }
    formatChannels = 0;
    rate = 0;
    int opened = 0;
    for (int k = 0; k < n; ++k) {
        SOggChannel* c = &channels[k];
        if (c->sound == nullptr) continue;
        c->lastGain = GainOf(c->sound);
        if (!Ogg_OpenStream(c, this)) {
            ClearPlaying(c);
            continue;
        }
        c->state = OGG_LOOPING;
        c->buffersDone.store(0, std::memory_order_relaxed);
        c->totalFrames = ov_pcm_total(c->decoder, -1);
        // The first usable sound sets the channels and rate for the group. Later ones must match,
        // because samples are added one to one without conversion.
        if (c->totalFrames <= 0 ||
            (formatChannels != 0 && (c->infoChannels != formatChannels || c->infoRate != rate))) {
            Log("Sync group %d: sound %d skipped (%d channels at %d Hz, %lld frames)\n", id, k, c->infoChannels,
                c->infoRate, static_cast<long long>(c->totalFrames));
            CloseSlot(c);
            continue;
        }
        if (formatChannels == 0) {
            formatChannels = c->infoChannels;
            rate = c->infoRate;
        }
        c->halfIndex = 0;
        if (c->lastGain >= 0.01f) {
            DecodeAndMix(c, true, mix);
            if (c->state == OGG_ENDED) {
                CloseSlot(c);
                continue;
            }
        }
        ++opened;
    }
    if (opened == 0) {
        lock->Lock();
        // The main thread set this when it asked for the start; with nothing opened it has to be
        // taken back.
        playing = 0;
        lock->Unlock();
        return;
    }
    // Must be set before RefillSlots, which walks the slots up to active.
    active = n;
    AudioAL_BufferData(buffers[0], formatChannels, mix, OGG_HALF_BYTES, rate);
    half = 1;
    // A frame is two bytes per channel, so a half of 17640 bytes in stereo would hold 4410 frames.
    blockFrames = OGG_HALF_BYTES / (2 * formatChannels);
    running += blockFrames;
    published.store(running, std::memory_order_relaxed);
    RefillSlots(mix + OGG_HALF_BYTES);
    AudioAL_BufferData(buffers[1], formatChannels, mix + OGG_HALF_BYTES, OGG_HALF_BYTES, rate);
    running += blockFrames;
    AudioAL_QueueBuffers(source, 2, buffers);
    published.store(running, std::memory_order_relaxed);
    AudioAL_Play(source);
    AudioAL_SourceF(source, AudioParam::Gain, 1.0f);
    // Buffer 0 is played out first, so the first half is the next to be refilled.
    half = 0;
}

// Takes over all requests in one short locked section and clears them, so that one made during the
// step waits for the next. The slow work, decoding and OpenAL calls, then runs without the lock.
// False means the group has quit and the thread must end.
bool COggSyncGroup::Step() {
    lock->Lock();
    bool quitting = quit != 0;
    bool start = startRequest != 0, stop = stopRequest != 0, pause = pauseRequest != 0, resume = resumeRequest != 0;
    startRequest = stopRequest = pauseRequest = resumeRequest = 0;
    for (int k = 0; k < capacity; ++k) {
        SOggChannel* c = &channels[k];
        // The command is kept here because it is cleared below, while the stop commands are acted
        // on after the lock is released.
        snapshot[k * 8] = c->command;
        // From here on the stepping side uses sound, its own copy; pending stays with the main
        // thread. A start may carry loop and seek bits, hence the bit test.
        if (c->command & OGG_CMD_START) c->sound = c->pending;
        if (c->command == OGG_CMD_STOP) c->sound = nullptr;
        c->seekMs = static_cast<int>(c->seekSeconds.load(std::memory_order_relaxed) * 1000.0);
        c->command = 0;
    }
    lock->Unlock();
    if (quitting) {
        AudioAL_Stop(source);
        for (int k = 0; k < capacity; ++k) {
            if (channels[k].state != OGG_CLOSED) Ogg_CloseDecoder(&channels[k]);
            ClearPlaying(&channels[k]);
        }
        return false;
    }
    // A slot that an unloading audio group takes back.
    for (int k = 0; k < capacity; ++k) {
        if (snapshot[k * 8] != OGG_CMD_STOP) continue;
        if (channels[k].state != OGG_CLOSED) Ogg_CloseDecoder(&channels[k]);
        ClearPlaying(&channels[k]);
    }
    AudioSourceState state = AudioAL_GetSourceState(source);
    if (start) {
        StartGroup();
        state = AudioAL_GetSourceState(source);
    }
    bool underrun = false;
    if (stop) {
        StopSource();
        active = 0;
    } else if (!start && active > 0 && state == AudioSourceState::Stopped) {
        // Nobody asked for a stop, so the source ran through both buffers before they were
        // refilled; it is refilled and played again below.
        underrun = true;
    }
    if (!stop && !start && active > 0 && (state == AudioSourceState::Playing || underrun)) {
        int processed = AudioAL_GetSourceI(source, AudioParam::BuffersProcessed);
        for (int i = 0; i < processed; ++i) {
            uint32_t b = 0;
            AudioAL_UnqueueBuffers(source, 1, &b);
            if (b == 0) break;
            // running still names the start of the block being filled, while readers on the main
            // thread already get its end.
            published.store(running + blockFrames, std::memory_order_relaxed);
            uint8_t* into = mix + static_cast<size_t>(half) * OGG_HALF_BYTES;
            // The half still holds the block that was played, and mixing would add to it.
            memset(into, 0, OGG_HALF_BYTES);
            RefillSlots(into);
            AudioAL_BufferData(b, formatChannels, into, OGG_HALF_BYTES, rate);
            // Buffers come back in the order they were queued, so flipping between 0 and 1 keeps
            // each one with its own half.
            half ^= 1;
            running = published.load(std::memory_order_relaxed);
            AudioAL_QueueBuffers(source, 1, &b);
        }
        if (underrun) {
            // Played only after the refilled buffers are queued; a source with an empty queue
            // would stop again at once.
            AudioAL_Play(source);
            ++fails;
        }
    }
    if (pause && state == AudioSourceState::Playing) AudioAL_Pause(source);
    // The state is read afresh, so a pause and a resume taken in the same step leave the group
    // playing.
    if (resume && AudioAL_GetSourceState(source) == AudioSourceState::Paused) AudioAL_Play(source);
    return true;
}

// ---- Main thread ----

namespace {

// The result can also be null for a valid index, as a destroyed group leaves an empty entry.
COggSyncGroup* Group(int group) {
    if (group < 0 || group >= COggAudio::syncCount) return nullptr;
    return COggAudio::syncGroups[group];
}

}  // namespace

COggSyncGroup* SyncGroup_Get(int group) {
    return Group(group);
}

// The id is the table index, and the first empty entry is used again: with groups 0 to 2 and group
// 1 destroyed, the next one gets 1. Otherwise the table grows by 8 entries when full.
int Audio_CreateSyncGroup(bool loop) {
    if (!EngineOn()) return -1;
    int slot = -1;
    for (int i = 0; i < COggAudio::syncCount; ++i) {
        if (COggAudio::syncGroups[i] == nullptr) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        if (COggAudio::syncCount >= COggAudio::syncCapacity) {
            int capacity = COggAudio::syncCapacity + 8;
            auto** list = new COggSyncGroup*[static_cast<size_t>(capacity)]();
            for (int i = 0; i < COggAudio::syncCount; ++i)
                list[i] = COggAudio::syncGroups[i];
            delete[] COggAudio::syncGroups;
            COggAudio::syncGroups = list;
            COggAudio::syncCapacity = capacity;
        }
        slot = COggAudio::syncCount++;
    }
    auto* g = new COggSyncGroup();
    g->id = slot;
    g->loop = loop ? 1 : 0;
    g->capacity = ChannelsPerThread();
    g->channels = new SOggChannel[static_cast<size_t>(g->capacity)];
    for (int k = 0; k < g->capacity; ++k) {
        SOggChannel* c = &g->channels[k];
        c->sourceIndex = -1;
        c->block = new uint8_t[2 * static_cast<size_t>(OGG_HALF_BYTES)];
    }
    g->snapshot = new uint8_t[static_cast<size_t>(g->capacity) * 8]();
    g->mix = new uint8_t[2 * static_cast<size_t>(OGG_HALF_BYTES)]();
    int wholeError = 0;
    if (AudioAL_GenSources(1, &g->source, &wholeError) != 1) g->source = 0;
    // Kept silent until StartGroup has queued sound and sets the gain to 1.
    if (g->source != 0) AudioAL_SourceF(g->source, AudioParam::Gain, 0.0f);
    AudioAL_GenBuffers(2, g->buffers);
    g->lock = new Mutex("OggMutex");
    g->created = 1;
    COggAudio::syncGroups[slot] = g;
    if (!COggAudio::ManualTicks()) {
        g->thread = new CThread();
        // The thread may call Step right away, so the lock, channels, buffers and snapshot all
        // have to exist before this.
        if (!g->thread->Start(SyncThreadProc, g)) {
            DebugConsole->Output("Error %d creating ogg thread\n", g->thread->GetLastError());
            delete g->thread;
            g->thread = nullptr;
            // With created cleared and no thread, FreeGroup skips both ways of ending the stepping
            // side, as no step has run.
            g->created = 0;
            FreeGroup(g);
            COggAudio::syncGroups[slot] = nullptr;
            Audio_CheckError("Audio_CreateSyncGroup");
            return -1;
        }
    }
    Audio_CheckError("Audio_CreateSyncGroup");
    return slot;
}

// Gives out slots in order and leaves the sound as a command for the next step; nothing is decoded
// until the group is started.
int SyncGroup_AddSound(int group, CSoundAsset* sound, bool loop, float start) {
    COggSyncGroup* g = Group(group);
    if (g == nullptr) return -1;
    int slot = g->added;
    if (slot >= g->capacity) {
        // The answer is the slot the sound would have taken, as for any add.
        DebugConsole->Output("Too many sounds added to sync group, not adding this one.\n");
        return slot;
    }
    // Done outside the lock because Step does not use added; it goes through the whole capacity
    // instead.
    ++g->added;
    SOggChannel* c = &g->channels[slot];
    g->lock->Lock();
    c->command = loop ? OGG_CMD_START | OGG_CMD_LOOP : OGG_CMD_START;
    if (start > 0.0f) {
        c->command |= OGG_CMD_SEEK;
        c->seekSeconds.store(start, std::memory_order_relaxed);
    } else {
        c->seekSeconds.store(0.0f, std::memory_order_relaxed);
    }
    c->pending = sound;
    // Set as soon as the sound is added, so SyncGroup_ReleaseGroupSounds treats the slot as in use
    // even before a step has seen it.
    c->playing = 1;
    c->buffersDone.store(0, std::memory_order_relaxed);
    g->lock->Unlock();
    return slot;
}

int Audio_PlayInSyncGroup(int group, int32_t soundId) {
    if (!EngineOn()) return -1;
    CSoundAsset* sound = Audio_GetSound(soundId);
    if (sound == nullptr) {
        DebugConsole->Output("Error: no sound exists for soundid %d\n", soundId);
        return -1;
    }
    if (!sound->streamed && !sound->compressed) {
        DebugConsole->Output("Error: cannot play uncompressed sounds in a sync group\n");
        return -1;
    }
    if (!AudioGroup_IsLoaded(sound->group)) {
        DebugConsole->Output("%s: Audio Group %d is not loaded\n", Audio_GetName(soundId), sound->group);
        return -1;
    }
    if (Group(group) == nullptr) return -1;
    // The path is looked up at the first play and kept on the record, which owns the copy. If the
    // lookup fails, the sound is still passed on without a path.
    if (sound->streamed && sound->resolvedPath == nullptr && sound->fileName != nullptr &&
        Audio_Hooks().resolveStreamPath != nullptr) {
        char path[1024];
        if (Audio_Hooks().resolveStreamPath(sound->fileName, path, sizeof path)) {
            size_t n = strlen(path) + 1;
            sound->resolvedPath = new char[n];
            memcpy(sound->resolvedPath, path, n);
        }
    }
    return COggAudio::PlaySound(-1, sound, false, 0.0f, group);
}

void Audio_StartSyncGroup(int group) {
    COggSyncGroup* g = Group(group);
    if (g == nullptr) return;
    g->lock->Lock();
    if (g->added > 0) {
        g->startRequest = 1;
        // Set here and not by the stepping side, so that a script asking right after the start
        // already gets true. An empty group ignores the start.
        g->playing = 1;
    }
    g->lock->Unlock();
}

void Audio_StopSyncGroup(int group) {
    COggSyncGroup* g = Group(group);
    if (g == nullptr) return;
    g->lock->Lock();
    g->stopRequest = 1;
    g->playing = 0;
    g->lock->Unlock();
}

void Audio_PauseSyncGroup(int group) {
    COggSyncGroup* g = Group(group);
    if (g == nullptr) return;
    g->lock->Lock();
    g->pauseRequest = 1;
    g->lock->Unlock();
}

void Audio_ResumeSyncGroup(int group) {
    COggSyncGroup* g = Group(group);
    if (g == nullptr) return;
    g->lock->Lock();
    g->resumeRequest = 1;
    g->lock->Unlock();
}

bool Audio_SyncGroupIsPlaying(int group) {
    if (!EngineOn()) return false;
    COggSyncGroup* g = Group(group);
    if (g == nullptr) return false;
    g->lock->Lock();
    bool on = g->playing != 0;
    g->lock->Unlock();
    return on;
}

// Adds the source's offset in its current buffer to the published frame count and divides by the
// first slot's rate: 88200 frames at 44100 Hz are 2 seconds. The rate is read from the sound when
// not yet known, and 44100 stands in if that gives none. An unknown group gives -1.
float Audio_SyncGroupGetTrackPos(int group) {
    COggSyncGroup* g = Group(group);
    if (g == nullptr) return -1.0f;
    int rate = 44100;
    g->lock->Lock();
    CSoundAsset* first = g->capacity > 0 ? g->channels[0].pending : nullptr;
    g->lock->Unlock();
    if (first != nullptr) {
        if (first->sampleRate == 0) COggAudio::ReadInfo(first);
        if (first->sampleRate > 0) rate = first->sampleRate;
    }
    int32_t offset = g->source != 0 ? AudioAL_GetSourceI(g->source, AudioParam::SampleOffset) : 0;
    return static_cast<float>(static_cast<double>(g->published.load(std::memory_order_relaxed) + offset) / rate);
}

void Audio_DestroySyncGroup(int group) {
    COggSyncGroup* g = Group(group);
    if (g == nullptr) return;
    // The entry is emptied before the group is freed, so lookups no longer find it and its index
    // can be given out again.
    COggAudio::syncGroups[group] = nullptr;
    FreeGroup(g);
}

void Audio_SyncGroupDebug(int group) {
    Runner_Options().debugOverlay = group != -1 ? kOverlaySyncGroup : 0;
    COggAudio::syncDebugGroup = group;
}

void SyncGroup_StepAll() {
    for (int i = 0; i < COggAudio::syncCount; ++i) {
        COggSyncGroup* g = COggAudio::syncGroups[i];
        // Groups with a thread are skipped, since two steppers would share decoders and mix block
        // without a lock.
        if (g != nullptr && g->created && g->thread == nullptr) g->Step();
    }
}

void SyncGroup_FlushLogs() {
    for (int i = 0; i < COggAudio::syncCount; ++i) {
        if (COggAudio::syncGroups[i] != nullptr) COggAudio::syncGroups[i]->FlushLog();
    }
}

// Resets the counts along with the table, so that lookups answer null and a later create starts
// again from index 0.
void SyncGroup_DestroyAll() {
    for (int i = 0; i < COggAudio::syncCount; ++i)
        Audio_DestroySyncGroup(i);
    delete[] COggAudio::syncGroups;
    COggAudio::syncGroups = nullptr;
    COggAudio::syncCount = 0;
    COggAudio::syncCapacity = 0;
    COggAudio::syncDebugGroup = -1;
}

// Asks each slot holding a sound of the audio group to stop, and answers false while one of them
// is still marked playing. The caller has to ask again after a step and keep the sound data until
// the answer is true.
bool SyncGroup_ReleaseGroupSounds(int audioGroup) {
    bool released = true;
    for (int i = 0; i < COggAudio::syncCount; ++i) {
        COggSyncGroup* g = COggAudio::syncGroups[i];
        if (g == nullptr) continue;
        g->lock->Lock();
        for (int k = 0; k < g->added && k < g->capacity; ++k) {
            SOggChannel* c = &g->channels[k];
            if (c->pending == nullptr || c->pending->group != audioGroup) continue;
            // The stop also drops the thread's own hold on the record.
            c->command = OGG_CMD_STOP;
            // The flag falls once Step has closed the decoder, so pending is dropped at a later
            // call, when the stepping side is done with the sound.
            if (c->playing)
                released = false;
            else
                c->pending = nullptr;
        }
        g->lock->Unlock();
    }
    return released;
}
