// The audio engine: a fixed pool of OpenAL sources, one voice per playing
// sound instance (each voice keeps its source for life), the sound records of
// the data image, the listener and the emitters, and the per-frame update.
//
// Ids that scripts hold share one 32-bit space: 0 .. sound count - 1 are
// sounds, 100000 + k buffer sounds, 200000 + k play queues, 300000 + k
// streams, and 400000 and up voices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CAudioEmitter;
struct CSoundAsset;

constexpr int32_t AUDIO_BUFFER_SOUND_BASE = 100000;
constexpr int32_t AUDIO_QUEUE_BASE = 200000;
constexpr int32_t AUDIO_STREAM_BASE = 300000;
constexpr int32_t AUDIO_VOICE_BASE = 400000;
constexpr int AUDIO_MAX_SOURCES = 1024;
constexpr float AUDIO_FADED_PRIORITY = -1000000000.0f;

struct CAudioVoice {
    bool loop = false;
    bool active = false;
    int32_t stopCountdown = 0;
    bool compressed = false;
    bool stopped = false;
    int32_t sourceIndex = -1;
    uint32_t voiceId = 0;
    int32_t soundId = 0;
    float priority = 1.0f;
    float pitch = 1.0f;
    float gain = 1.0f;
    float gainStep = 0.0f;
    int32_t gainFrames = 0;
    uint32_t listenerMask = 1;
    CAudioEmitter* emitter = nullptr;
};

// ---- Global state ----
// "-noaudio": every operation of both systems returns at once.
void Audio_SetDisabled(bool disabled);
bool Audio_IsDisabled();
// The options chunk's choice of this engine (1) or the older layer (0).
void Audio_SetNewSystem(bool on);
bool Audio_NewSystem();

// ---- Engine life ----
// The hardware object is the older layer's; it is only handed through.
class SoundHardware;
void Audio_Init(SoundHardware* hardware);
void Audio_CreateSources(int n);
void Audio_SetChannelCount(int n);
void Audio_Shutdown();
void Audio_Tick();
void Audio_CheckError(const char* label);

// ---- Voices ----
int32_t Audio_PlaySound(int32_t soundId, float priority, int32_t loop);
int32_t Audio_PlaySoundAt(int32_t soundId, float x, float y, float z, float falloffReference, float falloffMax,
                          float falloffFactor, int32_t loop, float priority);
int32_t Audio_PlaySoundOn(int32_t emitter, int32_t soundId, int32_t loop, float priority);
CAudioVoice* Audio_AllocVoice(int32_t soundId, float priority);
bool Audio_StartVoice(CSoundAsset* sound, CAudioVoice* voice);
void Audio_StopVoice(CAudioVoice* voice, bool immediate);
void Audio_ReleaseVoice(CAudioVoice* voice);
void Audio_StopSound(int32_t id);
void Audio_StopAll(bool immediate);
void Audio_PauseSound(int32_t id);
void Audio_ResumeSound(int32_t id);
void Audio_PauseAll();
void Audio_ResumeAll();
CAudioVoice* Audio_FindVoice(int32_t voiceId);

// AL_GAIN = voice gain x sound gain x emitter gain, when the voice has a source.
void Audio_ApplyVoiceGain(CAudioVoice* voice);
bool Audio_VoiceHasSource(const CAudioVoice* voice);

// The pool as it stands (tests and the debug view).
int Audio_SourceCount();
uint32_t Audio_SourceName(int index);
int Audio_MaxVoices();
const std::vector<CAudioVoice*>& Audio_Voices();
uint32_t Audio_NextVoiceId();
// Takes the next voice id (for voices set up outside the play routines).
uint32_t Audio_TakeVoiceId();

// ---- Status, gain, pitch and position ----
bool Audio_IsPlaying(int32_t id);
bool Audio_IsPaused(int32_t id);
bool Audio_Exists(int32_t id);
int32_t Audio_GetType(int32_t id);
const char* Audio_GetName(int32_t id);
float Audio_GetSoundGain(int32_t id);
float Audio_GetSoundPitch(int32_t id);
float Audio_GetSoundLength(int32_t id);
float Audio_GetTrackPos(int32_t id);
void Audio_SetSoundGain(int32_t id, float gain, int32_t milliseconds);
void Audio_SetSoundPitch(int32_t id, float pitch);
void Audio_SetTrackPosition(int32_t id, float seconds);
// Frames of a fade of the given length at the current room's speed.
int32_t Audio_FadeFrames(int32_t milliseconds);

// ---- The Ogg player, the audio groups and the play queues ----
// Compressed and streamed sounds, audio groups beyond group 0 and play queues
// are served by other modules through these hooks; without them compressed
// voices fail to start, only group 0 exists and queues keep no buffers.
struct AudioEngineHooks {
    void (*oggInit)(int threads, int sources) = nullptr;
    void (*oggShutdown)() = nullptr;
    // -1 when the sound cannot start.
    int (*oggPlay)(int sourceIndex, CSoundAsset* sound, bool loop, float start) = nullptr;
    void (*oggStop)(int sourceIndex) = nullptr;
    void (*oggPause)(int sourceIndex) = nullptr;
    void (*oggResume)(int sourceIndex) = nullptr;
    void (*oggSeek)(int sourceIndex, float seconds) = nullptr;
    // Releases compressed voices whose channel stopped; prints thread logs.
    void (*oggMainThreadPass)() = nullptr;
    // Fills length, rate, channels and total frames of a compressed record.
    void (*oggReadInfo)(CSoundAsset* sound) = nullptr;
    // The track position of a compressed voice in seconds.
    float (*oggTrackPosition)(CAudioVoice* voice, CSoundAsset* sound) = nullptr;
    // The OpenAL buffer of a record's Ogg data decoded whole (0 on failure).
    uint32_t (*decompressOgg)(CSoundAsset* sound) = nullptr;
    // A group other than 0 is loaded; the loader's poll.
    bool (*groupLoaded)(int group) = nullptr;
    void (*pollGroupLoads)() = nullptr;
    // Play-queue service of a voice (shutting down or not), per tick and at release.
    void (*serviceQueue)(CAudioVoice* voice, bool shutdown) = nullptr;
    // Buffer-sound, queue and stream records (null outside their tables).
    CSoundAsset* (*bufferSound)(int index) = nullptr;
    int (*bufferSoundCount)() = nullptr;
    CSoundAsset* (*queueSound)(int index) = nullptr;
    int (*queueCount)() = nullptr;
    CSoundAsset* (*streamSound)(int index) = nullptr;
    int (*streamCount)() = nullptr;
    // Delivers captured samples once per tick.
    void (*recordingTick)() = nullptr;
    // The path of a streamed file, resolved for reading (false when absent).
    bool (*resolveStreamPath)(const char* name, char* out, size_t size) = nullptr;
    // The current room's speed (null: 30).
    int32_t (*roomSpeed)() = nullptr;
};
AudioEngineHooks Audio_SetHooks(const AudioEngineHooks& hooks);
const AudioEngineHooks& Audio_Hooks();
