/*
 * Runs the voice pool: each voice made here is bound to one OpenAL source, and the play calls
 * choose a voice, set up its source and start it. Plain sounds play from an OpenAL buffer, while
 * streamed and compressed ones go through the ogg hooks, which are given the source index. Ids
 * from AUDIO_VOICE_BASE up name one voice; lower ones name a sound and reach all its voices.
 * Audio_Init makes the sources, and Audio_Tick must then run each frame to move gain ramps, finish
 * soft stops and service queues.
 */
#include "audio/audio_engine.h"

#include <atomic>
#include <cstring>

#include "audio/audio_emitter.h"
#include "audio/sound_asset.h"
#include "core/console.h"
#include "platform/audio/audio_device.h"

namespace {

bool g_disabled = false;
bool g_newSystem = false;
AudioEngineHooks g_hooks;

// Voice i uses source i: Audio_AllocVoice pairs them as the pool grows, and voices are deleted
// only all together, so the pairing holds.
std::vector<uint32_t> g_sources;
std::vector<CAudioVoice*> g_voices;
constexpr int kInitialMaxVoices = 127;
int g_maxVoices = kInitialMaxVoices;
// Each play takes a fresh id even when its voice is a used one, so an old handle stops matching
// once the voice plays something else.
uint32_t g_voiceCounter = AUDIO_VOICE_BASE;

bool EngineOn() {
    return !g_disabled && g_newSystem;
}

bool HasSource(const CAudioVoice* v) {
    return v->sourceIndex >= 0 && static_cast<size_t>(v->sourceIndex) < g_sources.size();
}

uint32_t SourceOf(const CAudioVoice* v) {
    return g_sources[static_cast<size_t>(v->sourceIndex)];
}

AudioSourceState StateOf(const CAudioVoice* v) {
    return HasSource(v) ? AudioAL_GetSourceState(SourceOf(v)) : AudioSourceState::Initial;
}

bool IsQueueId(int32_t id) {
    return id >= AUDIO_QUEUE_BASE && id < AUDIO_STREAM_BASE;
}

float SoundGainOf(const CAudioVoice* v) {
    if (g_disabled) return 1.0f;
    CSoundAsset* s = Audio_GetSound(v->soundId);
    return s != nullptr ? s->gain : 1.0f;
}

}  // namespace

// Multiplies up to three gains: voice 0.5, sound 0.8 and emitter 0.5 send 0.2. A voice with no
// emitter uses the first two.
void Audio_ApplyVoiceGain(CAudioVoice* v) {
    if (!HasSource(v)) return;
    float gain = v->gain * SoundGainOf(v);
    if (v->emitter != nullptr) gain *= v->emitter->gain;
    AudioAL_SourceF(SourceOf(v), AudioParam::Gain, gain);
}

bool Audio_VoiceHasSource(const CAudioVoice* v) {
    return HasSource(v);
}

namespace {

// A sound's gain is also read by the sync groups' streaming threads, so it
// is stored whole (relaxed: they only need some recent value).
void StepRamp(float* gain, float step, int32_t* frames) {
    // The count holds the ticks left, and 0 means no ramp. From 0.2 with a step of 0.1 and three
    // frames the gain goes 0.3, 0.4, 0.5 and stays there. It does not snap to a target, so the
    // step must already fit the frame count.
    if (*frames <= 0) return;
    float g = *gain + step;
    if (g < 0.0f) g = 0.0f;
    if (g > 1.0f) g = 1.0f;
    std::atomic_ref<float>(*gain).store(g, std::memory_order_relaxed);
    --*frames;
}

void DeleteSources() {
    for (uint32_t source : g_sources)
        AudioAL_SourceI(source, AudioParam::Buffer, 0);
    if (!g_sources.empty()) AudioAL_DeleteSources(static_cast<int>(g_sources.size()), g_sources.data());
    g_sources.clear();
}

void DeleteVoices() {
    for (CAudioVoice* v : g_voices) {
        if (v->emitter != nullptr) v->emitter->RemoveVoice(v);
        delete v;
    }
    g_voices.clear();
}

// The voice is filled and its source set; then it starts.
CAudioVoice* TakeVoice(int32_t soundId, float priority, int32_t loop) {
    CAudioVoice* v = Audio_AllocVoice(soundId, priority);
    if (v == nullptr) return nullptr;
    // The voice may be a used one: the new id cuts off old handles, and zero ramp frames cancel a
    // ramp left by its last sound.
    v->voiceId = g_voiceCounter++;
    v->soundId = soundId;
    v->loop = loop > 0;
    v->priority = priority;
    v->gain = 1.0f;
    v->gainFrames = 0;
    return v;
}

}  // namespace

AudioEngineHooks Audio_SetHooks(const AudioEngineHooks& hooks) {
    AudioEngineHooks old = g_hooks;
    g_hooks = hooks;
    return old;
}
const AudioEngineHooks& Audio_Hooks() {
    return g_hooks;
}

void Audio_SetDisabled(bool disabled) {
    g_disabled = disabled;
}
bool Audio_IsDisabled() {
    return g_disabled;
}
void Audio_SetNewSystem(bool on) {
    g_newSystem = on;
}
bool Audio_NewSystem() {
    return g_newSystem;
}

int Audio_SourceCount() {
    return static_cast<int>(g_sources.size());
}
uint32_t Audio_SourceName(int index) {
    if (index < 0 || static_cast<size_t>(index) >= g_sources.size()) return 0;
    return g_sources[static_cast<size_t>(index)];
}
int Audio_MaxVoices() {
    return g_maxVoices;
}
const std::vector<CAudioVoice*>& Audio_Voices() {
    return g_voices;
}
uint32_t Audio_NextVoiceId() {
    return g_voiceCounter;
}
uint32_t Audio_TakeVoiceId() {
    return g_voiceCounter++;
}

void Audio_CheckError(const char* label) {
    int error = AudioAL_GetError();
    if (error == 0) return;
    if (label != nullptr)
        DebugConsole->Output("OpenAL error: %d (%s)\n", error, label);
    else
        DebugConsole->Output("OpenAL error: %d\n", error);
}

// ---- Engine life ----

void Audio_Init(SoundHardware*) {
    if (g_disabled) {
        g_newSystem = false;
        return;
    }
    if (!g_newSystem) return;
    Audio_CreateListener();
    // The first start asks for 127 + 1 = 128 sources, subject to the cap, and Audio_CreateSources
    // then sets g_maxVoices to the number made. Audio_Shutdown puts 127 back; without that, a
    // restart would ask for one more than the last run had.
    Audio_CreateSources(g_maxVoices + 1);
    AudioAL_SetDistanceModel(AudioDistanceModel::Inverse);
    AudioAL_Listener3F(AudioParam::Position, 0.0f, 0.0f, 0.0f);
    const float orientation[6] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
    AudioAL_ListenerOrientation(orientation);
    Audio_CheckError("Audio_Init");
}

void Audio_CreateSources(int n) {
    if (n > AUDIO_MAX_SOURCES) n = AUDIO_MAX_SOURCES;
    if (n < 0) n = 0;
    g_sources.assign(static_cast<size_t>(n), 0);
    int wholeError = 0;
    int made = AudioAL_GenSources(n, g_sources.data(), &wholeError);
    if (wholeError != 0) DebugConsole->Output("Error creating audio sources %d\n", wholeError);
    // Only names OpenAL gave are kept; the pool is what it could make.
    g_sources.resize(static_cast<size_t>(made));
    if (g_hooks.oggInit != nullptr) g_hooks.oggInit(4, made);
    g_maxVoices = made;
    Audio_CheckError("Audio_CreateSources");
}

// Rebuilds the whole pool, so playing sounds end and the voice ids held by callers go dead.
void Audio_SetChannelCount(int n) {
    if (!EngineOn()) return;
    if (n < 2) n = 2;
    if (n > AUDIO_MAX_SOURCES) n = AUDIO_MAX_SOURCES;
    // Compared with the sources really made: if OpenAL gave fewer than asked, the same request
    // rebuilds the pool again.
    if (n == static_cast<int>(g_sources.size())) return;
    DebugConsole->Output("Audio setting channel count to %d\n", n);
    Audio_StopAll(true);
    // The ogg side is shut down before the sources it was given are deleted. The voices go after
    // that and unlink themselves from their emitters.
    if (g_hooks.oggShutdown != nullptr) g_hooks.oggShutdown();
    DeleteSources();
    DeleteVoices();
    Audio_CreateSources(n);
}

// Tests only g_newSystem, so the pool is torn down even if audio has been disabled since. Sources
// go before the sound tables because OpenAL will not delete a buffer that a source still holds.
// The emitters and the listener are left for their own free calls.
void Audio_Shutdown() {
    if (!g_newSystem) return;
    Audio_StopAll(true);
    if (g_hooks.oggShutdown != nullptr) g_hooks.oggShutdown();
    Audio_ClearEmitterVoices();
    DeleteSources();
    Audio_FreeSoundTables();
    DeleteVoices();
    // The next start makes a pool of the first start's size again.
    g_maxVoices = kInitialMaxVoices;
}

// ---- Voices ----

CAudioVoice* Audio_FindVoice(int32_t voiceId) {
    // A voice in its soft stop is passed over, so its id goes dead as soon as the stop is asked
    // for, though the voice itself lasts until a later tick.
    for (CAudioVoice* v : g_voices) {
        if (v->active && v->stopCountdown == 0 && v->voiceId == static_cast<uint32_t>(voiceId)) return v;
    }
    return nullptr;
}

// Tries four things in turn: the voice a play queue already has, a free or finished voice, a new
// one while the pool has room, and last the voice with the lowest priority. Gives null if nothing
// ranks below the new sound. The caller must fill the voice in and start it.
CAudioVoice* Audio_AllocVoice(int32_t soundId, float priority) {
    if (g_disabled) return nullptr;
    CSoundAsset* sound = Audio_GetSound(soundId);
    bool newCompressed = sound != nullptr && (sound->streamed || sound->compressed);
    if (sound != nullptr && sound->isPlayQueue) {
        for (CAudioVoice* v : g_voices) {
            // A queue keeps to one voice, so this may return one that is still playing;
            // Audio_PlaySound checks for that.
            if (v->stopCountdown == 0 && v->soundId == soundId) return v;
        }
    }
    for (CAudioVoice* v : g_voices) {
        // Buffers are still queued on this source, so the queue's voice is kept even when it looks
        // idle.
        if (IsQueueId(v->soundId) && HasSource(v) && AudioAL_GetSourceI(SourceOf(v), AudioParam::BuffersQueued) > 0)
            continue;
        if (!v->active) return v;
        if (!v->compressed) {
            AudioSourceState state = StateOf(v);
            // A plain sound that has run to its end can leave its voice active; the source state
            // gives it away, and the voice is released before reuse.
            if (state == AudioSourceState::Stopped || state == AudioSourceState::Initial) {
                Audio_ReleaseVoice(v);
                return v;
            }
        } else if (v->stopped && newCompressed && v->stopCountdown == 0) {
            // A compressed voice is not judged by its source state. Once told to stop, it passes
            // only to another streamed or compressed sound.
            if (v->emitter != nullptr) v->emitter->RemoveVoice(v);
            return v;
        }
    }
    if (static_cast<int>(g_voices.size()) < g_maxVoices && g_voices.size() < g_sources.size()) {
        auto* v = new CAudioVoice();
        v->listenerMask = Audio_GetListenerMask();
        v->sourceIndex = static_cast<int32_t>(g_voices.size());
        g_voices.push_back(v);
        return v;
    }
    float best = priority;
    CAudioVoice* victim = nullptr;
    for (CAudioVoice* v : g_voices) {
        // Strictly lower, and the earliest wins a tie: for a new priority of 5 against 3, 5, 2, 2
        // the third voice is taken. A compressed voice yields only to a streamed or compressed
        // sound.
        if (v->priority < best && (!v->compressed || newCompressed)) {
            victim = v;
            best = v->priority;
        }
    }
    if (victim == nullptr) return nullptr;
    Audio_StopVoice(victim, true);
    return victim;
}

// On failure the voice's flags are left alone, so one that was free stays inactive and can be
// handed out again.
bool Audio_StartVoice(CSoundAsset* sound, CAudioVoice* v) {
    if (g_disabled || sound == nullptr || v == nullptr || !HasSource(v)) return false;
    uint32_t source = SourceOf(v);
    bool ok = false;
    if (sound->isPlayQueue) {
        AudioAL_Play(source);
        ok = true;
    } else if (sound->streamed || sound->compressed) {
        // The path is worked out once and kept in the sound as a new[] copy with its terminator.
        // If it cannot be resolved, oggPlay is still tried.
        if (sound->streamed && sound->resolvedPath == nullptr && sound->fileName != nullptr &&
            g_hooks.resolveStreamPath != nullptr) {
            char path[1024];
            if (g_hooks.resolveStreamPath(sound->fileName, path, sizeof path)) {
                size_t n = strlen(path) + 1;
                sound->resolvedPath = new char[n];
                memcpy(sound->resolvedPath, path, n);
            }
        }
        ok = g_hooks.oggPlay != nullptr && g_hooks.oggPlay(v->sourceIndex, sound, v->loop, sound->startPosition) != -1;
    } else if (sound->alBuffer > 0) {
        AudioAL_SourceI(source, AudioParam::Buffer, static_cast<int32_t>(sound->alBuffer));
        if (AudioAL_GetError() != 0) DebugConsole->Output("Error setting sample buffer\n");
        AudioAL_SourceI(source, AudioParam::Looping, v->loop ? 1 : 0);
        if (sound->startPosition > 0.0f) {
            AudioAL_SourceF(source, AudioParam::SecOffset, sound->startPosition);
            Audio_CheckError("set track position offset failed");
        }
        AudioAL_Play(source);
        ok = true;
    }
    if (ok) {
        v->stopped = false;
        // Decides whether later stop, pause and resume calls go to the ogg hooks or to the source
        // itself.
        v->compressed = sound->streamed || sound->compressed;
        v->active = true;
    }
    return ok;
}

namespace {

// Steps 1 and 2 of every play: the engine, the record and its group.
// *result is what the caller returns when it cannot go on.
CSoundAsset* PlayableSound(int32_t soundId, int32_t groupFailure, int32_t* result) {
    if (!EngineOn()) {
        *result = -1;
        return nullptr;
    }
    CSoundAsset* sound = Audio_GetSound(soundId);
    if (sound == nullptr) {
        DebugConsole->Output("Error: no sound exists for soundid %d\n", soundId);
        *result = 0;
        return nullptr;
    }
    // Failure values differ by caller: -1 from Audio_PlaySound, 0 from the two positioned plays.
    // An unknown sound gives 0 in all three, and a disabled engine -1.
    if (!AudioGroup_IsLoaded(sound->group)) {
        DebugConsole->Output("%s: Audio Group %d is not loaded\n", Audio_GetName(soundId), sound->group);
        *result = groupFailure;
        return nullptr;
    }
    return sound;
}

}  // namespace

int32_t Audio_PlaySound(int32_t soundId, float priority, int32_t loop) {
    int32_t result = -1;
    CSoundAsset* sound = PlayableSound(soundId, -1, &result);
    if (sound == nullptr) return result;
    // TakeVoice is not used here: a queue that is still playing must be refused before its voice
    // gets a new id, or the caller's handle to it would go dead.
    CAudioVoice* v = Audio_AllocVoice(soundId, priority);
    if (v == nullptr) return -1;
    if (sound->isPlayQueue && StateOf(v) == AudioSourceState::Playing) return -1;
    v->voiceId = g_voiceCounter++;
    v->soundId = soundId;
    v->loop = loop > 0;
    v->priority = priority;
    v->gain = 1.0f;
    v->gainFrames = 0;
    v->listenerMask = Audio_GetListenerMask();
    uint32_t source = SourceOf(v);
    if (int e = AudioAL_GetError()) DebugConsole->Output("Error before playing sample %d\n", e);
    // Makes the zero position below relative to the listener, so the sound keeps its place however
    // the listener moves.
    AudioAL_SourceI(source, AudioParam::SourceRelative, 1);
    AudioAL_SourceF(source, AudioParam::MaxDistance, 100000.0f);
    AudioAL_SourceF(source, AudioParam::Gain, sound->gain);
    AudioAL_SourceF(source, AudioParam::Pitch, sound->pitch);
    AudioAL_Source3F(source, AudioParam::Position, 0.0f, 0.0f, 0.0f);
    AudioAL_Source3F(source, AudioParam::Velocity, 0.0f, 0.0f, 0.0f);
    Audio_StartVoice(sound, v);
    if (int e = AudioAL_GetError()) DebugConsole->Output("Error playing simple sound %d\n", e);
    return static_cast<int32_t>(v->voiceId);
}

int32_t Audio_PlaySoundAt(int32_t soundId, float x, float y, float z, float falloffReference, float falloffMax,
                          float falloffFactor, int32_t loop, float priority) {
    int32_t result = -1;
    CSoundAsset* sound = PlayableSound(soundId, 0, &result);
    if (sound == nullptr) return result;
    CAudioVoice* v = TakeVoice(soundId, priority, loop);
    if (v == nullptr) return -1;
    uint32_t source = SourceOf(v);
    if (AudioAL_GetError() != 0) DebugConsole->Output("Error prior to playing sample\n");
    AudioAL_SourceI(source, AudioParam::SourceRelative, 0);
    AudioAL_SourceF(source, AudioParam::MaxDistance, falloffMax);
    AudioAL_SourceF(source, AudioParam::Gain, sound->gain);
    AudioAL_SourceF(source, AudioParam::Pitch, sound->pitch);
    AudioAL_SourceF(source, AudioParam::ReferenceDistance, falloffReference);
    AudioAL_SourceF(source, AudioParam::RolloffFactor, falloffFactor);
    AudioAL_Source3F(source, AudioParam::Position, x, y, z);
    AudioAL_Source3F(source, AudioParam::Velocity, 0.0f, 0.0f, 0.0f);
    if (AudioAL_GetError() != 0) DebugConsole->Output("Error updating sample position\n");
    Audio_StartVoice(sound, v);
    if (AudioAL_GetError() != 0) DebugConsole->Output("Error playing sample\n");
    return static_cast<int32_t>(v->voiceId);
}

int32_t Audio_PlaySoundOn(int32_t emitterId, int32_t soundId, int32_t loop, float priority) {
    int32_t result = -1;
    CSoundAsset* sound = PlayableSound(soundId, 0, &result);
    if (sound == nullptr) return result;
    CAudioEmitter* e = Audio_GetEmitter(emitterId);
    // Checked before a voice is taken, so that a refused play does not steal one from another
    // sound.
    if (e == nullptr || !e->active) {
        DebugConsole->Output("Audio_PlaySound Attempting to play sound on inactive emitter %d\n", emitterId);
        return -1;
    }
    if (int err = AudioAL_GetError()) DebugConsole->Output("Error prior to playing sample 2 %d\n", err);
    CAudioVoice* v = TakeVoice(soundId, priority, loop);
    if (v == nullptr) return -1;
    e->AddVoice(v);
    uint32_t source = SourceOf(v);
    if (int err = AudioAL_GetError()) DebugConsole->Output("Error prior to playing sample %d\n", err);
    AudioAL_SourceI(source, AudioParam::SourceRelative, 0);
    AudioAL_SourceF(source, AudioParam::MaxDistance, e->falloffMax);
    // The same product as Audio_ApplyVoiceGain with a voice gain of 1, so the first tick causes no
    // jump.
    AudioAL_SourceF(source, AudioParam::Gain, sound->gain * e->gain);
    AudioAL_SourceF(source, AudioParam::Pitch, sound->pitch * e->pitch);
    AudioAL_SourceF(source, AudioParam::ReferenceDistance, e->falloffReference);
    AudioAL_SourceF(source, AudioParam::RolloffFactor, e->falloffFactor);
    AudioAL_Source3F(source, AudioParam::Position, e->position[0], e->position[1], e->position[2]);
    AudioAL_Source3F(source, AudioParam::Velocity, e->velocity[0], e->velocity[1], e->velocity[2]);
    Audio_StartVoice(sound, v);
    if (int err = AudioAL_GetError()) DebugConsole->Output("Error playing sample %d\n", err);
    return static_cast<int32_t>(v->voiceId);
}

void Audio_ReleaseVoice(CAudioVoice* v) {
    if (v == nullptr) return;
    v->active = false;
    v->stopCountdown = 0;
    v->stopped = false;
    if (v->emitter != nullptr) v->emitter->RemoveVoice(v);
    // The queue is serviced, with true for a release, while its buffers are still on the source;
    // setting buffer 0 afterwards detaches them.
    if (IsQueueId(v->soundId) && g_hooks.serviceQueue != nullptr) g_hooks.serviceQueue(v, true);
    if (HasSource(v)) AudioAL_SourceI(SourceOf(v), AudioParam::Buffer, 0);
}

// Ends a voice at once, or softly by muting it now and leaving the hard stop to Audio_Tick.
void Audio_StopVoice(CAudioVoice* v, bool immediate) {
    if (g_disabled || v == nullptr) return;
    // Queue voices pass even when inactive, so that an immediate stop still releases their
    // buffers.
    if (!v->active && !IsQueueId(v->soundId)) return;
    if (immediate) {
        v->stopped = true;
        if (v->compressed) {
            // A compressed voice is not released here: it stays active with stopped set, which
            // lets Audio_AllocVoice pass it to the next compressed sound.
            if (g_hooks.oggStop != nullptr) g_hooks.oggStop(v->sourceIndex);
            return;
        }
        if (HasSource(v)) AudioAL_Stop(SourceOf(v));
        if (int e = AudioAL_GetError()) DebugConsole->Output("Error stopping sound %d error code %d\n", v->soundId, e);
        Audio_ReleaseVoice(v);
        return;
    }
    if (v->stopCountdown != 0) return;
    v->stopCountdown = 1;
    v->gain = 0.0f;
    v->priority = AUDIO_FADED_PRIORITY;
    if (HasSource(v)) AudioAL_SourceF(SourceOf(v), AudioParam::Gain, 0.0f);
}

void Audio_StopSound(int32_t id) {
    if (!EngineOn()) return;
    if (id >= AUDIO_VOICE_BASE) {
        Audio_StopVoice(Audio_FindVoice(id), false);
        return;
    }
    for (CAudioVoice* v : g_voices) {
        if (v->soundId == id && !v->stopped) Audio_StopVoice(v, false);
    }
}

void Audio_StopAll(bool immediate) {
    for (CAudioVoice* v : g_voices)
        Audio_StopVoice(v, immediate);
}

namespace {

void PauseVoice(CAudioVoice* v) {
    if (v == nullptr || !v->active) return;
    if (v->compressed) {
        if (g_hooks.oggPause != nullptr) g_hooks.oggPause(v->sourceIndex);
        return;
    }
    if (StateOf(v) != AudioSourceState::Playing) return;
    AudioAL_Pause(SourceOf(v));
    if (int e = AudioAL_GetError()) DebugConsole->Output("Error pausing sound %d error code %d\n", v->soundId, e);
}

void ResumeVoice(CAudioVoice* v) {
    if (v == nullptr || !v->active) return;
    if (v->compressed) {
        if (g_hooks.oggResume != nullptr) g_hooks.oggResume(v->sourceIndex);
        return;
    }
    // In OpenAL, play restarts a source that is stopped or already playing, so only a paused one
    // is resumed.
    if (StateOf(v) != AudioSourceState::Paused) return;
    AudioAL_Play(SourceOf(v));
    if (int e = AudioAL_GetError()) DebugConsole->Output("Error resuming sound %d error code %d\n", v->soundId, e);
}

// Runs the action on the one voice of a voice id, or on each voice of a sound. For an unknown
// voice id the action gets null, so it must accept that.
template <typename F>
void ForId(int32_t id, F action) {
    if (!EngineOn()) return;
    if (id >= AUDIO_VOICE_BASE) {
        action(Audio_FindVoice(id));
        return;
    }
    for (CAudioVoice* v : g_voices) {
        if (v->soundId == id) action(v);
    }
}

}  // namespace

void Audio_PauseSound(int32_t id) {
    ForId(id, PauseVoice);
}
void Audio_ResumeSound(int32_t id) {
    ForId(id, ResumeVoice);
}

void Audio_PauseAll() {
    if (!EngineOn()) return;
    for (CAudioVoice* v : g_voices)
        PauseVoice(v);
}

// Nothing records how a voice came to be paused, so this also resumes those paused one by one.
void Audio_ResumeAll() {
    if (!EngineOn()) return;
    for (CAudioVoice* v : g_voices)
        ResumeVoice(v);
}

// ---- The frame ----

void Audio_Tick() {
    if (!EngineOn()) return;
    if (g_hooks.pollGroupLoads != nullptr) g_hooks.pollGroupLoads();
    Audio_ApplyListener();
    Audio_CheckError("Audio_Tick Start");
    if (g_hooks.oggMainThreadPass != nullptr) g_hooks.oggMainThreadPass();

    for (int i = 0; i < Audio_SoundTableSize(); ++i) {
        if (CSoundAsset* s = Audio_SoundAt(i)) StepRamp(&s->gain, s->gainStep, &s->gainFrames);
    }
    // Zero unless both hooks are set, so the loop can call bufferSound without testing it; queues
    // below works the same way.
    int buffers =
        g_hooks.bufferSoundCount != nullptr && g_hooks.bufferSound != nullptr ? g_hooks.bufferSoundCount() : 0;
    for (int i = 0; i < buffers; ++i) {
        if (CSoundAsset* s = g_hooks.bufferSound(i)) StepRamp(&s->gain, s->gainStep, &s->gainFrames);
    }
    int queues = g_hooks.queueCount != nullptr && g_hooks.queueSound != nullptr ? g_hooks.queueCount() : 0;
    for (int i = 0; i < queues; ++i) {
        if (CSoundAsset* s = g_hooks.queueSound(i)) StepRamp(&s->gain, s->gainStep, &s->gainFrames);
    }

    for (CAudioVoice* v : g_voices) {
        if (!v->active) continue;
        if (v->stopCountdown != 0) {
            ++v->stopCountdown;
            // A soft stop sets the count to 1; the next tick makes it 2 and stops the voice for
            // good. A plain voice is then released, with the count back at 0. A compressed one
            // stays at 2, and a tick later reaching 3 clears the count, so that Audio_AllocVoice
            // may reuse it.
            if (v->stopCountdown == 2)
                Audio_StopVoice(v, true);
            else if (v->stopCountdown > 2)
                v->stopCountdown = 0;
            // Skipping the gain step keeps a ramp from lifting the muted voice again.
            continue;
        }
        StepRamp(&v->gain, v->gainStep, &v->gainFrames);
        Audio_ApplyVoiceGain(v);
    }

    Audio_UpdateEmitters();
    if (g_hooks.recordingTick != nullptr) g_hooks.recordingTick();
    // Queue k plays under sound id AUDIO_QUEUE_BASE + k and keeps to one voice, hence the break.
    // The active flag is not tested, so an idle queue voice is serviced too; false marks routine
    // service rather than a release.
    for (int k = 0; k < queues; ++k) {
        if (g_hooks.queueSound(k) == nullptr) continue;
        for (CAudioVoice* v : g_voices) {
            if (v->stopCountdown == 0 && v->soundId == AUDIO_QUEUE_BASE + k) {
                if (g_hooks.serviceQueue != nullptr) g_hooks.serviceQueue(v, false);
                break;
            }
        }
    }
    Audio_CheckError("Audio_Tick End");
}
