#include "audio/play_queue.h"

#include <deque>
#include <vector>

#include "audio/audio_emitter.h"
#include "audio/audio_engine.h"
#include "audio/buffer_sound.h"
#include "audio/sound_asset.h"
#include "core/console.h"
#include "data/ds/ds_index.h"
#include "platform/audio/audio_device.h"
#include "runner/async_request.h"
#include "script/runner_hooks.h"

namespace {

struct Piece {
    int32_t bufferSound = -1;
    uint32_t alBuffer = 0;
};

struct Entry {
    CSoundAsset* sound = nullptr;
    // The pieces on the queue's source in queue order, oldest first.
    std::deque<Piece> pieces;
};

std::vector<Entry*> g_table;

constexpr float kQueuePriority = 10.0f;

void ReportError(const char* text) {
    if (IScriptHost* host = ScriptHost()) host->Runner_ReportError(text, false);
}

Entry* EntryOf(int32_t id) {
    int64_t k = static_cast<int64_t>(id) - AUDIO_QUEUE_BASE;
    if (k < 0 || k >= static_cast<int64_t>(g_table.size())) return nullptr;
    return g_table[static_cast<size_t>(k)];
}

// The first null slot, else one more; -1 when the table is full.
int TakeSlot() {
    for (size_t i = 0; i < g_table.size(); ++i)
        if (g_table[i] == nullptr) return static_cast<int>(i);
    if (g_table.size() >= static_cast<size_t>(AUDIO_MAX_PLAY_QUEUES)) return -1;
    g_table.push_back(nullptr);
    return static_cast<int>(g_table.size() - 1);
}

// A queue keeps the first voice of its id that is not fading out. Looking it
// up each time, rather than keeping a pointer, follows voices that were
// stolen by other sounds or deleted when the channel count changed.
CAudioVoice* QueueVoice(int32_t id) {
    for (CAudioVoice* v : Audio_Voices())
        if (v->stopCountdown == 0 && v->soundId == id) return v;
    return nullptr;
}

void PostEvent(int32_t queueId, int32_t bufferId, bool shutdown) {
    const char* none = nullptr;
    int32_t map =
        DS_CreateMapFromPairs(3, "queue_id", static_cast<double>(queueId), none, "buffer_id",
                              static_cast<double>(bufferId), none, "queue_shutdown", shutdown ? 1.0 : 0.0, none);
    Async_PostEvent(map, AUDIO_QUEUE_EVENT);
}

// The buffer sound behind a piece taken off the source, removed from the
// queue's list; -1 when no buffer sound holds that OpenAL buffer.
int32_t TakePiece(Entry* e, uint32_t alBuffer) {
    if (e != nullptr) {
        for (auto it = e->pieces.begin(); it != e->pieces.end(); ++it) {
            if (it->alBuffer == alBuffer) {
                int32_t id = it->bufferSound;
                e->pieces.erase(it);
                if (Audio_GetSound(id) != nullptr && Audio_GetSound(id)->alBuffer == static_cast<int64_t>(alBuffer))
                    return id;
                break;
            }
        }
    }
    return Audio_FindBufferSoundByAlBuffer(alBuffer);
}

// Frees a played (or abandoned) piece and tells the game about it.
void Retire(Entry* e, int32_t queueId, int32_t bufferSound, bool report, bool shutdown) {
    int32_t bufferId = bufferSound >= 0 ? Audio_BufferSoundSource(bufferSound) : -1;
    if (bufferSound >= 0) Audio_FreeBufferSound(bufferSound);
    if (report && e != nullptr && e->sound->isPlayQueue) PostEvent(queueId, bufferId, shutdown);
}

void ServiceHook(CAudioVoice* voice, bool shutdown) {
    if (voice != nullptr) Audio_ServiceQueue(voice, voice->soundId, shutdown);
}

int QueueCount() {
    return PlayQueue_TableSize();
}

}  // namespace

int32_t Audio_CreatePlayQueue(int32_t format, int32_t rate, int32_t channels) {
    if (channels < AUDIO_MONO || channels > AUDIO_3D) {
        ReportError("audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d");
        return -1;
    }
    if (rate < 1000) rate = 1000;
    if (rate > 48000) rate = 48000;
    if (format != AUDIO_FORMAT_U8 && format != AUDIO_FORMAT_S16) {
        ReportError("audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)");
        return -1;
    }
    int slot = TakeSlot();
    if (slot < 0) {
        DebugConsole->Output("audio_create_play_queue: too many play queues\n");
        return -1;
    }
    auto* sound = new CSoundAsset();
    sound->alBuffer = 0;
    sound->channels = 1;
    sound->length = 0.0f;
    sound->sampleRate = rate;
    sound->queueFormat = static_cast<uint32_t>(format);
    sound->queueChannels = static_cast<uint32_t>(channels);
    sound->queueVoice = nullptr;
    sound->isPlayQueue = true;
    auto* entry = new Entry();
    entry->sound = sound;
    g_table[static_cast<size_t>(slot)] = entry;
    int32_t id = AUDIO_QUEUE_BASE + slot;
    DebugConsole->Output("create queue %d\n", id);
    return id;
}

int32_t Audio_QueueBufferSound(int32_t queue, int32_t buffer, int64_t offset, int64_t length) {
    if (Audio_IsDisabled() || !Audio_NewSystem()) return -1;
    Entry* e = EntryOf(queue);
    if (e == nullptr) {
        DebugConsole->Output("audio_queue_buffer_sound : Invalid queue id: %d\n", queue);
        return -1;
    }
    CSoundAsset* q = e->sound;
    int32_t piece = Audio_CreateBufferSound(buffer, static_cast<int32_t>(q->queueFormat), q->sampleRate, offset, length,
                                            static_cast<int32_t>(q->queueChannels));
    CSoundAsset* pieceSound = Audio_GetSound(piece);
    if (piece < 0 || pieceSound == nullptr) {
        DebugConsole->Output("audio_queue_buffer_sound : Invalid buffer sound id: %d\n", piece);
        return -1;
    }
    CAudioVoice* v = QueueVoice(queue);
    if (v == nullptr) {
        v = Audio_AllocVoice(queue, kQueuePriority);
        // Every voice is busy with sounds that matter at least as much: the
        // piece would otherwise stay queued nowhere.
        if (v == nullptr || !Audio_VoiceHasSource(v)) {
            Audio_FreeBufferSound(piece);
            return -1;
        }
        uint32_t source = Audio_SourceName(v->sourceIndex);
        // Whatever the voice held before must not sit in front of the pieces.
        AudioAL_Stop(source);
        AudioAL_SourceI(source, AudioParam::Buffer, 0);
        v->voiceId = Audio_TakeVoiceId();
        v->soundId = queue;
        v->gain = 1.0f;
        v->gainStep = 0.0f;
        v->gainFrames = 0;
        v->listenerMask = Audio_GetListenerMask();
        v->loop = false;
        v->priority = kQueuePriority;
        AudioAL_SourceF(source, AudioParam::MaxDistance, 100000.0f);
        AudioAL_SourceF(source, AudioParam::Gain, q->gain);
        AudioAL_SourceF(source, AudioParam::Pitch, q->pitch);
        AudioAL_SourceI(source, AudioParam::SourceRelative, 1);
        AudioAL_Source3F(source, AudioParam::Position, 0.0f, 0.0f, 0.0f);
        AudioAL_Source3F(source, AudioParam::Velocity, 0.0f, 0.0f, 0.0f);
    }
    q->queueVoice = v;
    uint32_t source = Audio_SourceName(v->sourceIndex);
    uint32_t alBuffer = static_cast<uint32_t>(pieceSound->alBuffer);
    if (pieceSound->alBuffer > 0) {
        AudioAL_GetError();
        AudioAL_QueueBuffers(source, 1, &alBuffer);
        if (AudioAL_GetError() != 0) {
            DebugConsole->Output("audio_queue_buffer_sound : OpenAL Error queueing buffer\n");
            // Not on the source, so nothing would ever free or report it.
            Audio_FreeBufferSound(piece);
            return -1;
        }
        AudioAL_SourceI(source, AudioParam::Looping, 0);
        e->pieces.push_back(Piece{piece, alBuffer});
    }
    if (AudioAL_GetError() != 0) DebugConsole->Output("audio_queue_buffer_sound : OpenAL Error playing queued sound\n");
    return static_cast<int32_t>(v->voiceId);
}

void Audio_ServiceQueue(CAudioVoice* voice, int32_t queueId, bool shutdown) {
    if (voice == nullptr || !Audio_VoiceHasSource(voice)) return;
    uint32_t source = Audio_SourceName(voice->sourceIndex);
    Entry* e = voice->soundId == queueId ? EntryOf(queueId) : nullptr;
    // A stopped source counts every piece it had started as processed.
    if (shutdown) AudioAL_Stop(source);
    int processed = AudioAL_GetSourceI(source, AudioParam::BuffersProcessed);
    for (int i = 0; i < processed; ++i) {
        uint32_t alBuffer = 0;
        AudioAL_UnqueueBuffers(source, 1, &alBuffer);
        if (AudioAL_GetError() != 0 || alBuffer == 0) break;
        Retire(e, queueId, TakePiece(e, alBuffer), true, shutdown);
    }
    if (!shutdown || e == nullptr) return;
    // Pieces that never started (a source stopped before it played) are
    // dropped from the source with the rest and reported the same way.
    AudioAL_SourceI(source, AudioParam::Buffer, 0);
    while (!e->pieces.empty()) {
        Piece p = e->pieces.front();
        e->pieces.pop_front();
        Retire(e, queueId, Audio_GetSound(p.bufferSound) != nullptr ? p.bufferSound : -1, true, true);
    }
}

int32_t Audio_FreePlayQueue(int32_t queue) {
    Entry* e = EntryOf(queue);
    if (e == nullptr) return 0;
    if (CAudioVoice* v = QueueVoice(queue)) {
        Audio_ServiceQueue(v, queue, true);
        Audio_StopVoice(v, true);
        // The voice no longer belongs to the queue, nor to a later one in its slot.
        v->soundId = -1;
    }
    while (!e->pieces.empty()) {
        Piece p = e->pieces.front();
        e->pieces.pop_front();
        Retire(e, queue, Audio_GetSound(p.bufferSound) != nullptr ? p.bufferSound : -1, true, true);
    }
    g_table[static_cast<size_t>(queue - AUDIO_QUEUE_BASE)] = nullptr;
    Audio_FreeSoundAsset(e->sound);
    delete e;
    return 1;
}

CSoundAsset* PlayQueue_At(int index) {
    if (index < 0 || static_cast<size_t>(index) >= g_table.size() || g_table[static_cast<size_t>(index)] == nullptr)
        return nullptr;
    return g_table[static_cast<size_t>(index)]->sound;
}

int PlayQueue_TableSize() {
    return static_cast<int>(g_table.size());
}

int PlayQueue_PendingCount(int32_t id) {
    Entry* e = EntryOf(id);
    return e != nullptr ? static_cast<int>(e->pieces.size()) : -1;
}

void PlayQueue_FreeAll() {
    for (Entry*& e : g_table) {
        if (e == nullptr) continue;
        for (const Piece& p : e->pieces)
            if (Audio_GetSound(p.bufferSound) != nullptr) Audio_FreeBufferSound(p.bufferSound);
        Audio_FreeSoundAsset(e->sound);
        delete e;
        e = nullptr;
    }
    g_table.clear();
}

void PlayQueue_InstallHooks() {
    AudioEngineHooks h = Audio_Hooks();
    h.queueSound = PlayQueue_At;
    h.queueCount = QueueCount;
    h.serviceQueue = ServiceHook;
    Audio_SetHooks(h);
}
