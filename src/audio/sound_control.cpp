// Queries and changes of sounds and voices: status, names, lengths, gains
// with timed fades, pitch and track positions.
#include <atomic>
#include <cmath>

#include "audio/audio_emitter.h"
#include "audio/audio_engine.h"
#include "audio/sound_asset.h"
#include "core/console.h"
#include "platform/audio/audio_device.h"

namespace {

bool EngineOn() {
    return !Audio_IsDisabled() && Audio_NewSystem();
}

// Relies on the queue ids lying directly below the stream range.
bool IsQueueId(int32_t id) {
    return id >= AUDIO_QUEUE_BASE && id < AUDIO_STREAM_BASE;
}

uint32_t SourceOf(const CAudioVoice* v) {
    return Audio_SourceName(v->sourceIndex);
}

// An active voice with the id, fading or not.
CAudioVoice* LiveVoice(int32_t id) {
    for (CAudioVoice* v : Audio_Voices()) {
        if (v->active && v->voiceId == static_cast<uint32_t>(id)) return v;
    }
    return nullptr;
}

// A paused voice counts as playing too. A compressed voice counts for as long as it is active,
// without asking its source for a state.
bool VoicePlays(const CAudioVoice* v) {
    if (v == nullptr || !v->active) return false;
    if (v->compressed) return true;
    if (!Audio_VoiceHasSource(v)) return false;
    AudioSourceState s = AudioAL_GetSourceState(SourceOf(v));
    return s == AudioSourceState::Playing || s == AudioSourceState::Paused;
}

bool VoicePaused(const CAudioVoice* v) {
    return v != nullptr && v->active && Audio_VoiceHasSource(v) &&
           AudioAL_GetSourceState(SourceOf(v)) == AudioSourceState::Paused;
}

template <typename Test>
bool AnyVoice(int32_t id, Test test) {
    // A voice id is tested on its one voice, and the test must accept null because LiveVoice may
    // find none. A sound id is true as soon as one of its voices passes, so a sound with one
    // paused and one playing voice is both paused and playing.
    if (!EngineOn()) return false;
    if (id >= AUDIO_VOICE_BASE) return test(LiveVoice(id));
    for (CAudioVoice* v : Audio_Voices()) {
        if (v->soundId == id && test(v)) return true;
    }
    return false;
}

// A nonzero countdown marks a voice that is on its way to being stopped.
bool Fading(const CAudioVoice* v) {
    return v->stopCountdown != 0;
}

}  // namespace

bool Audio_IsPlaying(int32_t id) {
    return AnyVoice(id, VoicePlays);
}
bool Audio_IsPaused(int32_t id) {
    return AnyVoice(id, VoicePaused);
}

// A voice id exists only while its voice plays or is paused. Other ids are looked up in the sound
// table alone, so an id beyond that table gives false even when Audio_GetSound would find a
// record.
bool Audio_Exists(int32_t id) {
    if (!EngineOn()) return false;
    if (id >= AUDIO_VOICE_BASE) return VoicePlays(LiveVoice(id));
    return id >= 0 && id < Audio_SoundTableSize() && Audio_SoundAt(id) != nullptr;
}

int32_t Audio_GetType(int32_t id) {
    if (Audio_IsDisabled() || !Audio_NewSystem() || id >= AUDIO_VOICE_BASE) return -1;
    CSoundAsset* s = Audio_GetSound(id);
    if (s == nullptr) return -1;
    return s->streamed ? 1 : 0;
}

const char* Audio_GetName(int32_t id) {
    if (!Audio_NewSystem()) return "<undefined>";
    if (id >= AUDIO_VOICE_BASE) {
        CAudioVoice* v = Audio_FindVoice(id);
        // A voice that is not found becomes -1, for which Audio_GetSoundName returns null, and so
        // the result is the undefined text.
        id = v != nullptr ? v->soundId : -1;
    }
    const char* name = Audio_GetSoundName(id);
    return name != nullptr ? name : "<undefined>";
}

float Audio_GetSoundGain(int32_t id) {
    if (!EngineOn()) return 0.0f;
    if (id >= AUDIO_VOICE_BASE) {
        CAudioVoice* v = Audio_FindVoice(id);
        // This is the voice's own gain, not multiplied by the gain of its sound.
        return v != nullptr ? v->gain : 0.0f;
    }
    CSoundAsset* s = Audio_GetSound(id);
    return s != nullptr ? s->gain : 0.0f;
}

float Audio_GetSoundPitch(int32_t id) {
    if (!EngineOn()) return 1.0f;
    if (id >= AUDIO_VOICE_BASE) {
        CAudioVoice* v = Audio_FindVoice(id);
        return v != nullptr ? v->pitch : 1.0f;
    }
    CSoundAsset* s = Audio_GetSound(id);
    return s != nullptr ? s->pitch : 1.0f;
}

float Audio_GetSoundLength(int32_t id) {
    if (!EngineOn()) return -1.0f;
    if (id >= AUDIO_VOICE_BASE) {
        CAudioVoice* v = Audio_FindVoice(id);
        id = v != nullptr ? v->soundId : -1;
    }
    CSoundAsset* s = Audio_GetSound(id);
    if (s == nullptr) return -1.0f;
    // A known length is reused. Play queues are created with length 0 and so skip this step,
    // returning 0.
    if (s->length < 0.0f) {
        if (s->compressed || s->streamed) {
            // The hook is expected to fill in the length; without it the result stays negative.
            if (Audio_Hooks().oggReadInfo != nullptr) Audio_Hooks().oggReadInfo(s);
        } else if (s->alBuffer != -1) {
            uint32_t buffer = static_cast<uint32_t>(s->alBuffer);
            // Clears an older error, so that the check after the four queries reports on them
            // alone.
            AudioAL_GetError();
            int32_t size = AudioAL_GetBufferI(buffer, AudioBufferParam::Size);
            int32_t bits = AudioAL_GetBufferI(buffer, AudioBufferParam::Bits);
            int32_t channels = AudioAL_GetBufferI(buffer, AudioBufferParam::Channels);
            int32_t frequency = AudioAL_GetBufferI(buffer, AudioBufferParam::Frequency);
            // Bits below 8 would make bits / 8 zero and divide by it. Nothing is stored on this
            // path, so the next call tries again.
            if (AudioAL_GetError() != 0 || channels <= 0 || bits < 8 || frequency <= 0) return -1.0f;
            // For 176400 bytes, 2 channels and 16 bits this is 88200 / 2 = 44100 frames, which at
            // 44100 Hz gives one second.
            int64_t frames = (size / channels) / (bits / 8);
            s->length = static_cast<float>(frames) / static_cast<float>(frequency);
        }
    }
    return s->length;
}

// Converts a fade time to game frames with whole-number division: at room speed 60 a frame takes
// 1000 / 60 = 16 ms, so 500 ms gives 31 frames. The result is at least 1, because callers divide
// by it.
int32_t Audio_FadeFrames(int32_t milliseconds) {
    int32_t speed = Audio_Hooks().roomSpeed != nullptr ? Audio_Hooks().roomSpeed() : 30;
    // A room speed of 0 or below would divide by zero; it fades as at 30.
    if (speed <= 0) speed = 30;
    int32_t perFrame = 1000 / speed;
    // Room speeds above 1000 would otherwise give 0 ms a frame and a division by zero below.
    if (perFrame < 1) perFrame = 1;
    int32_t frames = milliseconds / perFrame;
    return frames < 1 ? 1 : frames;
}

void Audio_SetSoundGain(int32_t id, float gain, int32_t milliseconds) {
    if (!EngineOn()) return;
    if (id >= AUDIO_VOICE_BASE) {
        CAudioVoice* v = Audio_FindVoice(id);
        if (v == nullptr) return;
        if (milliseconds > 0) {
            int32_t frames = Audio_FadeFrames(milliseconds);
            // Only the step and the frame count are set here; the gain itself stays as it is.
            // Going from 1 to 0 in 31 frames gives a step of about -0.032.
            v->gainStep = (gain - v->gain) / static_cast<float>(frames);
            v->gainFrames = frames;
        } else if (gain != v->gain || v->gainFrames > 0) {
            v->gain = gain;
            v->gainFrames = 0;
            if (v->active && !Fading(v)) Audio_ApplyVoiceGain(v);
        }
        return;
    }
    CSoundAsset* s = Audio_GetSound(id);
    if (s == nullptr) return;
    if (milliseconds > 0) {
        int32_t frames = Audio_FadeFrames(milliseconds);
        s->gainStep = (gain - s->gain) / static_cast<float>(frames);
        s->gainFrames = frames;
    } else if (gain != s->gain || s->gainFrames > 0) {
        // Streaming threads of sync groups read it.
        std::atomic_ref<float>(s->gain).store(gain, std::memory_order_relaxed);
        s->gainFrames = 0;
        for (CAudioVoice* v : Audio_Voices()) {
            // Voices that are fading out are left alone, so a new gain does not disturb their
            // fade.
            if (v->soundId == id && v->active && !Fading(v)) Audio_ApplyVoiceGain(v);
        }
    }
}

void Audio_SetSoundPitch(int32_t id, float pitch) {
    if (!EngineOn()) return;
    // Written as a negated comparison so that NaN, which fails every comparison, also becomes the
    // lower limit.
    if (!(pitch >= 0.0039f)) pitch = 0.0039f;
    if (pitch > 256.0f) pitch = 256.0f;
    if (id >= AUDIO_VOICE_BASE) {
        CAudioVoice* v = Audio_FindVoice(id);
        if (v == nullptr) return;
        v->pitch = pitch;
        if (Audio_VoiceHasSource(v)) AudioAL_SourceF(SourceOf(v), AudioParam::Pitch, pitch);
        return;
    }
    CSoundAsset* s = Audio_GetSound(id);
    if (s == nullptr) return;
    s->pitch = pitch;
    for (CAudioVoice* v : Audio_Voices()) {
        if (v->soundId != id || !v->active || Fading(v) || !Audio_VoiceHasSource(v)) continue;
        float p = pitch;
        // The emitter's pitch multiplies the sound's: 2.0 with an emitter at 0.5 plays at 1.0. The
        // stored sound pitch stays free of it.
        if (v->emitter != nullptr) p *= v->emitter->pitch;
        AudioAL_SourceF(SourceOf(v), AudioParam::Pitch, p);
    }
}

void Audio_SetTrackPosition(int32_t id, float seconds) {
    if (!EngineOn()) return;
    // The negated test turns NaN as well as negative times into 0.
    if (!(seconds >= 0.0f)) seconds = 0.0f;
    if (id >= AUDIO_VOICE_BASE) {
        CAudioVoice* v = Audio_FindVoice(id);
        if (v == nullptr) return;
        if (v->compressed) {
            if (Audio_Hooks().oggSeek != nullptr) Audio_Hooks().oggSeek(v->sourceIndex, seconds);
        } else if (VoicePlays(v)) {
            AudioAL_SourceF(SourceOf(v), AudioParam::SecOffset, seconds);
            Audio_CheckError("Set track position failed");
        }
        return;
    }
    // Tested before the lookup, because Audio_GetSound would return a record for a valid queue id.
    if (IsQueueId(id)) {
        DebugConsole->Output("Error: audio_sound_set_track_position not supported on sound queues.\n");
        return;
    }
    if (id < 0) return;
    CSoundAsset* s = Audio_GetSound(id);
    if (s == nullptr) return;
    // Sets where the sound starts and does not move voices already playing. A position at or past
    // the end is ignored, and so is any position while the length is unknown (-1).
    if (seconds < Audio_GetSoundLength(id)) s->startPosition = seconds;
}

float Audio_GetTrackPos(int32_t id) {
    if (!EngineOn()) return 0.0f;
    CAudioVoice* v = nullptr;
    if (id >= AUDIO_VOICE_BASE) {
        v = Audio_FindVoice(id);
    } else if (IsQueueId(id)) {
        // A queue has no start position to report, so its first voice that is not fading out is
        // used, the same choice the queue code makes.
        for (CAudioVoice* candidate : Audio_Voices()) {
            if (!Fading(candidate) && candidate->soundId == id) {
                v = candidate;
                break;
            }
        }
    } else if (id >= 0) {
        CSoundAsset* s = Audio_GetSound(id);
        // For a plain sound id this is the stored start position, not the position of a playing
        // voice.
        return s != nullptr ? s->startPosition : 0.0f;
    }
    if (v == nullptr) return 0.0f;
    CSoundAsset* s = Audio_GetSound(v->soundId);
    if (s == nullptr) return 0.0f;
    if (!v->compressed) return Audio_VoiceHasSource(v) ? AudioAL_GetSourceF(SourceOf(v), AudioParam::SecOffset) : 0.0f;
    if (v->stopped) return 0.0f;
    // The info is read first, so that the sample rate and length can be known before the position
    // is computed and limited.
    if (s->sampleRate == 0 && Audio_Hooks().oggReadInfo != nullptr) Audio_Hooks().oggReadInfo(s);
    float position = Audio_Hooks().oggTrackPosition != nullptr ? Audio_Hooks().oggTrackPosition(v, s) : 0.0f;
    // The position may run past the end. With a length of 10 and a position of 23.5, a looping
    // voice reports 3.5 and another reports 10.
    if (s->length > 0.0f && position > s->length) position = v->loop ? std::fmod(position, s->length) : s->length;
    return position;
}
