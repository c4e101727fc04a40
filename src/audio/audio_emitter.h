// The listener and the emitters: positioned sources that voices follow.
#pragma once

#include <cstdint>
#include <vector>

struct CAudioVoice;

struct CAudioListener {
    float position[3] = {0, 0, 0};
    float velocity[3] = {0, 0, 0};
    float lookAt[3] = {0, 0, 1};
    float up[3] = {0, 1, 0};
    float gain = 1.0f;
};

class CAudioEmitter {
public:
    CAudioEmitter() { Reset(); }
    void Reset();
    void AddVoice(CAudioVoice* voice);
    void RemoveVoice(CAudioVoice* voice);

    float position[3];
    float velocity[3];
    bool active;
    float falloffReference;
    float falloffMax;
    float falloffFactor;
    float gain;
    float pitch;
    uint32_t listenerMask;
    std::vector<CAudioVoice*> voices;
};

// ---- Listener ----
void Audio_CreateListener();
void Audio_FreeListener();
CAudioListener* Audio_Listener();
void Audio_SetListenerPosition(int listener, float x, float y, float z);
void Audio_SetListenerVelocity(int listener, float x, float y, float z);
void Audio_SetListenerOrientation(int listener, float lx, float ly, float lz, float ux, float uy, float uz);
int32_t Audio_GetListenerData(int listener);
void Audio_SetMasterGain(int listener, float gain);
float Audio_GetMasterGain(int listener);
int32_t Audio_GetListenerCount();
int32_t Audio_GetListenerInfo(int index);
uint32_t Audio_GetListenerMask();
void Audio_SetListenerMask(uint32_t mask);
// Sends the stored listener to OpenAL (from Audio_Tick).
void Audio_ApplyListener();
void Audio_SetFalloffModel(int model);

// ---- Emitters ----
int32_t Audio_CreateEmitter();
void Audio_FreeEmitter(int32_t id);
bool Audio_EmitterExists(int32_t id);
// The emitter of an id (active or not), null outside the table.
CAudioEmitter* Audio_GetEmitter(int32_t id);
int32_t Audio_EmitterTableSize();
void Audio_SetEmitterPosition(int32_t id, float x, float y, float z);
void Audio_SetEmitterVelocity(int32_t id, float x, float y, float z);
void Audio_GetEmitterPosition(int32_t id, float out[3]);
void Audio_GetEmitterVelocity(int32_t id, float out[3]);
void Audio_SetEmitterFalloff(int32_t id, float reference, float maximum, float factor);
void Audio_SetEmitterGain(int32_t id, float gain);
void Audio_SetEmitterPitch(int32_t id, float pitch);
float Audio_GetEmitterGain(int32_t id);
float Audio_GetEmitterPitch(int32_t id);
uint32_t Audio_GetEmitterListenerMask(int32_t id);
void Audio_SetEmitterListenerMask(int32_t id, uint32_t mask);
uint32_t Audio_GetVoiceListenerMask(int32_t voiceId);
void Audio_SetVoiceListenerMask(int32_t voiceId, uint32_t mask);
// Empties every emitter's voice list (shut-down).
void Audio_ClearEmitterVoices();
// Frees every emitter (the table's end of life).
void Audio_FreeEmitters();
// Per frame: voices follow their emitters; finished ones are released.
void Audio_UpdateEmitters();
