/*
 * Keeps the one listener and a table of emitters, and copies their placement to OpenAL. An emitter
 * id is an index into the table; freeing an emitter only marks it inactive, and a later create may
 * hand the same id out again. Emitter and voice point at each other, and emitters must outlive the
 * voices linked to them. Positions, velocities and emitter gain are stored and reach OpenAL in the
 * next Audio_Tick, while falloff, pitch and master gain are sent at once because no per-frame step
 * repeats them.
 */
#include "audio/audio_emitter.h"

#include <cmath>
#include <utility>

#include "audio/audio_engine.h"
#include "audio/sound_asset.h"
#include "core/console.h"
#include "data/ds/ds_map.h"
#include "platform/audio/audio_device.h"

namespace {

CAudioListener* g_listener = nullptr;
// Copied into emitters by Reset and into voices by the engine; changing it leaves those already
// set up as they are.
uint32_t g_listenerMask = 1;
std::vector<CAudioEmitter*> g_emitters;

bool EngineOn() {
    return !Audio_IsDisabled() && Audio_NewSystem();
}

// Also returns freed emitters, since only the table is checked; callers that care must test active
// themselves.
CAudioEmitter* Valid(int32_t id) {
    if (!EngineOn()) return nullptr;
    return Audio_GetEmitter(id);
}

uint32_t SourceOf(const CAudioVoice* voice) {
    return Audio_SourceName(voice->sourceIndex);
}

bool HasSource(const CAudioVoice* voice) {
    return voice->sourceIndex >= 0 && voice->sourceIndex < Audio_SourceCount();
}

// Compressed voices play through the ogg hooks, so their active flag alone decides, with no look
// at the source. Paused counts as sounding; otherwise Audio_UpdateEmitters would release a paused
// sound.
bool Sounding(const CAudioVoice* voice) {
    if (!voice->active) return false;
    if (voice->compressed) return true;
    if (!HasSource(voice)) return false;
    AudioSourceState state = AudioAL_GetSourceState(SourceOf(voice));
    return state == AudioSourceState::Playing || state == AudioSourceState::Paused;
}

void LogEmitterError() {
    int error = AudioAL_GetError();
    if (error != 0) DebugConsole->Output("Error updating emitter\n");
}

}  // namespace

// Drops the voice list without touching the voices' emitter pointers, so a caller whose emitter
// still has linked voices must save the list first, as Audio_CreateEmitter does.
void CAudioEmitter::Reset() {
    for (int i = 0; i < 3; ++i)
        position[i] = velocity[i] = 0.0f;
    active = false;
    falloffReference = 100.0f;
    falloffMax = 100000.0f;
    falloffFactor = 1.0f;
    gain = 1.0f;
    pitch = 1.0f;
    listenerMask = g_listenerMask;
    voices.clear();
}

// Takes the first slot that is empty or whose voice has ended before growing the list. The voice
// need not be active yet: Audio_PlaySoundOn links it before starting it.
void CAudioEmitter::AddVoice(CAudioVoice* voice) {
    voice->emitter = this;
    voice->listenerMask = listenerMask;
    for (CAudioVoice*& slot : voices) {
        if (slot == nullptr || !slot->active) {
            slot = voice;
            return;
        }
    }
    voices.push_back(voice);
}

// Slots are nulled, not erased, so loops over the list have to skip nulls. The voice's emitter
// pointer is cleared only if the voice is found here.
void CAudioEmitter::RemoveVoice(CAudioVoice* voice) {
    for (CAudioVoice*& slot : voices) {
        if (slot == voice) {
            voice->emitter = nullptr;
            slot = nullptr;
        }
    }
}

// ---- Listener ----

void Audio_CreateListener() {
    if (g_listener == nullptr) g_listener = new CAudioListener();
}

void Audio_FreeListener() {
    delete g_listener;
    g_listener = nullptr;
}

CAudioListener* Audio_Listener() {
    return g_listener;
}

void Audio_SetListenerPosition(int listener, float x, float y, float z) {
    if (Audio_IsDisabled() || listener != 0 || g_listener == nullptr) return;
    g_listener->position[0] = x;
    g_listener->position[1] = y;
    g_listener->position[2] = z;
}

void Audio_SetListenerVelocity(int listener, float x, float y, float z) {
    if (Audio_IsDisabled() || listener != 0 || g_listener == nullptr) return;
    g_listener->velocity[0] = x;
    g_listener->velocity[1] = y;
    g_listener->velocity[2] = z;
}

void Audio_SetListenerOrientation(int listener, float lx, float ly, float lz, float ux, float uy, float uz) {
    if (Audio_IsDisabled() || listener != 0 || g_listener == nullptr) return;
    CAudioListener& l = *g_listener;
    l.lookAt[0] = lx;
    l.lookAt[1] = ly;
    l.lookAt[2] = lz;
    l.up[0] = ux;
    l.up[1] = uy;
    l.up[2] = uz;
}

int32_t Audio_GetListenerData(int listener) {
    if (Audio_IsDisabled() || listener != 0 || g_listener == nullptr) return -1;
    const CAudioListener& l = *g_listener;
    auto* map = new CDS_Map();
    const char* keys[] = {"x", "y", "z", "vx", "vy", "vz", "lookat_x", "lookat_y", "lookat_z", "up_x", "up_y", "up_z"};
    const float* values[] = {l.position, l.velocity, l.lookAt, l.up};
    // i / 3 picks the vector and i % 3 its component: i = 7 is lookat_y, read from values[2][1],
    // so keys and values must keep the same order.
    for (int i = 0; i < 12; ++i)
        map->AddNamedValue(keys[i], values[i / 3][i % 3], nullptr);
    return DS_Maps.Add(map);
}

void Audio_SetMasterGain(int listener, float gain) {
    if (!EngineOn() || listener != 0 || g_listener == nullptr) return;
    // Written so that NaN, like a negative gain, becomes 0.
    g_listener->gain = gain > 0.0f ? gain : 0.0f;
    AudioAL_ListenerGain(g_listener->gain);
}

float Audio_GetMasterGain(int listener) {
    if (Audio_IsDisabled() || listener != 0 || g_listener == nullptr) return 0.0f;
    return g_listener->gain;
}

int32_t Audio_GetListenerCount() {
    return 1;
}

int32_t Audio_GetListenerInfo(int index) {
    if (Audio_IsDisabled() || index != 0) return -1;
    auto* map = new CDS_Map();
    map->AddNamedValue("name", 0, "default");
    map->AddNamedValue("mask", static_cast<double>(1u << index), nullptr);
    map->AddNamedValue("index", index, nullptr);
    return DS_Maps.Add(map);
}

uint32_t Audio_GetListenerMask() {
    return g_listenerMask;
}
void Audio_SetListenerMask(uint32_t mask) {
    g_listenerMask = mask;
}

void Audio_ApplyListener() {
    if (g_listener == nullptr || !AudioDevice_IsOpen()) return;
    const CAudioListener& l = *g_listener;
    AudioAL_Listener3F(AudioParam::Position, l.position[0], l.position[1], l.position[2]);
    if (int e = AudioAL_GetError()) DebugConsole->Output("Error setting listener position %d\n", e);
    AudioAL_Listener3F(AudioParam::Velocity, l.velocity[0], l.velocity[1], l.velocity[2]);
    if (int e = AudioAL_GetError()) DebugConsole->Output("Error setting listener velocity %d\n", e);
    const float orientation[6] = {l.lookAt[0], l.lookAt[1], l.lookAt[2], l.up[0], l.up[1], l.up[2]};
    AudioAL_ListenerOrientation(orientation);
    if (int e = AudioAL_GetError()) DebugConsole->Output("Error setting listener orientation %d\n", e);
}

void Audio_SetFalloffModel(int model) {
    if (Audio_IsDisabled()) return;
    if (model < 0 || model > 6) {
        DebugConsole->Output("Attempting to set audio falloff to unknown model\n");
        return;
    }
    AudioAL_SetDistanceModel(static_cast<AudioDistanceModel>(model));
}

// ---- Emitters ----

CAudioEmitter* Audio_GetEmitter(int32_t id) {
    // The sign is tested before the cast, which would turn -1 into a huge index. An id inside the
    // table can still give null, such as 3 when only emitter 0 has been made and the table has
    // eight slots.
    if (id < 0 || static_cast<size_t>(id) >= g_emitters.size()) return nullptr;
    return g_emitters[static_cast<size_t>(id)];
}

int32_t Audio_EmitterTableSize() {
    return static_cast<int32_t>(g_emitters.size());
}

int32_t Audio_CreateEmitter() {
    if (!EngineOn()) return -1;
    for (size_t i = 0; i < g_emitters.size(); ++i) {
        CAudioEmitter*& e = g_emitters[i];
        if (e == nullptr) e = new CAudioEmitter();
        if (!e->active) {
            // A reused slot starts afresh, like a new one: settings left by
            // the emitter's earlier owner would surprise the new one.
            std::vector<CAudioVoice*> fading = std::move(e->voices);
            // Voices still fading from the earlier owner point at this emitter, and RemoveVoice
            // must find them here to unlink them. Reset clears the list, hence the move out and
            // back.
            e->Reset();
            e->voices = std::move(fading);
            e->active = true;
            return static_cast<int32_t>(i);
        }
    }
    size_t first = g_emitters.size();
    // In an empty table the first emitter gets id 0 and the table eight slots; a ninth active
    // emitter gets id 8 and the table sixteen.
    g_emitters.resize(first + 8, nullptr);
    g_emitters[first] = new CAudioEmitter();
    g_emitters[first]->active = true;
    return static_cast<int32_t>(first);
}

// Starts a soft stop on the voices and marks the emitter inactive. The object stays, because the
// fading voices still point at it until Audio_Tick ends them.
void Audio_FreeEmitter(int32_t id) {
    CAudioEmitter* e = Valid(id);
    if (e == nullptr) return;
    for (CAudioVoice* voice : e->voices) {
        if (voice != nullptr && voice->active && voice->stopCountdown == 0 && HasSource(voice))
            Audio_StopSound(static_cast<int32_t>(voice->voiceId));
    }
    e->active = false;
}

bool Audio_EmitterExists(int32_t id) {
    CAudioEmitter* e = Valid(id);
    return e != nullptr && e->active;
}

void Audio_SetEmitterPosition(int32_t id, float x, float y, float z) {
    if (CAudioEmitter* e = Valid(id)) {
        e->position[0] = x;
        e->position[1] = y;
        e->position[2] = z;
    }
}

void Audio_SetEmitterVelocity(int32_t id, float x, float y, float z) {
    if (CAudioEmitter* e = Valid(id)) {
        e->velocity[0] = x;
        e->velocity[1] = y;
        e->velocity[2] = z;
    }
}

void Audio_GetEmitterPosition(int32_t id, float out[3]) {
    CAudioEmitter* e = Valid(id);
    for (int i = 0; i < 3; ++i)
        out[i] = e != nullptr ? e->position[i] : 0.0f;
}

void Audio_GetEmitterVelocity(int32_t id, float out[3]) {
    CAudioEmitter* e = Valid(id);
    for (int i = 0; i < 3; ++i)
        out[i] = e != nullptr ? e->velocity[i] : 0.0f;
}

void Audio_SetEmitterFalloff(int32_t id, float reference, float maximum, float factor) {
    CAudioEmitter* e = Valid(id);
    if (e == nullptr) return;
    e->falloffReference = reference;
    e->falloffMax = maximum;
    e->falloffFactor = factor;
    for (CAudioVoice* voice : e->voices) {
        // Both tests are needed: Sounding accepts a compressed voice without looking at its source
        // index.
        if (voice == nullptr || !Sounding(voice) || !HasSource(voice)) continue;
        uint32_t source = SourceOf(voice);
        AudioAL_SourceF(source, AudioParam::MaxDistance, maximum);
        AudioAL_SourceF(source, AudioParam::ReferenceDistance, reference);
        AudioAL_SourceF(source, AudioParam::RolloffFactor, factor);
        LogEmitterError();
    }
}

void Audio_SetEmitterGain(int32_t id, float gain) {
    CAudioEmitter* e = Valid(id);
    // Negated so that NaN is rejected along with negatives. Audio_ApplyVoiceGain multiplies the
    // stored gain in on the next tick.
    if (e == nullptr || !(gain >= 0.0f)) return;
    e->gain = gain;
}

void Audio_SetEmitterPitch(int32_t id, float pitch) {
    CAudioEmitter* e = Valid(id);
    if (e == nullptr || !(pitch >= 0.0f)) return;
    e->pitch = pitch;
    for (CAudioVoice* voice : e->voices) {
        // Voices already stopping are left alone; for the rest, a sound pitch of 1.5 on an emitter
        // pitch of 2 sends 3.
        if (voice == nullptr || !voice->active || voice->stopCountdown != 0 || !HasSource(voice)) continue;
        CSoundAsset* sound = Audio_GetSound(voice->soundId);
        if (sound == nullptr) continue;
        AudioAL_SourceF(SourceOf(voice), AudioParam::Pitch, sound->pitch * e->pitch);
    }
}

float Audio_GetEmitterGain(int32_t id) {
    CAudioEmitter* e = Valid(id);
    return e != nullptr ? e->gain : 0.0f;
}

float Audio_GetEmitterPitch(int32_t id) {
    CAudioEmitter* e = Valid(id);
    return e != nullptr ? e->pitch : 1.0f;
}

uint32_t Audio_GetEmitterListenerMask(int32_t id) {
    CAudioEmitter* e = Valid(id);
    return e != nullptr ? e->listenerMask : 1u;
}

void Audio_SetEmitterListenerMask(int32_t id, uint32_t mask) {
    // Reaches only voices added afterwards, as AddVoice copies the mask; a playing voice is
    // changed through Audio_SetVoiceListenerMask.
    if (CAudioEmitter* e = Valid(id)) e->listenerMask = mask;
}

uint32_t Audio_GetVoiceListenerMask(int32_t voiceId) {
    if (!EngineOn()) return 1;
    CAudioVoice* voice = Audio_FindVoice(voiceId);
    return voice != nullptr ? voice->listenerMask : 1u;
}

void Audio_SetVoiceListenerMask(int32_t voiceId, uint32_t mask) {
    if (!EngineOn()) return;
    if (CAudioVoice* voice = Audio_FindVoice(voiceId)) voice->listenerMask = mask;
}

// Leaves the voices' own emitter pointers set, so the emitters must stay alive until
// Audio_Shutdown has deleted the voices.
void Audio_ClearEmitterVoices() {
    for (CAudioEmitter* e : g_emitters) {
        if (e == nullptr) continue;
        for (CAudioVoice*& slot : e->voices)
            slot = nullptr;
    }
}

// Call this after the voices are gone: deleting a linked voice goes through its emitter pointer,
// which is not cleared here.
void Audio_FreeEmitters() {
    for (CAudioEmitter* e : g_emitters)
        delete e;
    g_emitters.clear();
}

// Inactive emitters are skipped, so the voices of a freed one stop following it while they fade.
void Audio_UpdateEmitters() {
    for (CAudioEmitter* e : g_emitters) {
        if (e == nullptr || !e->active) continue;
        for (CAudioVoice*& slot : e->voices) {
            CAudioVoice* voice = slot;
            if (voice == nullptr) continue;
            if (Sounding(voice)) {
                if (!HasSource(voice)) continue;
                uint32_t source = SourceOf(voice);
                AudioAL_Source3F(source, AudioParam::Position, e->position[0], e->position[1], e->position[2]);
                AudioAL_Source3F(source, AudioParam::Velocity, e->velocity[0], e->velocity[1], e->velocity[2]);
                LogEmitterError();
            } else {
                // The voice has ended or never started: its state is cleared and both ends of the
                // link are cut, leaving it for Audio_AllocVoice to hand out. The slot is a
                // reference, so the null lands in the list.
                voice->active = false;
                voice->stopCountdown = 0;
                voice->stopped = false;
                voice->emitter = nullptr;
                slot = nullptr;
            }
        }
    }
}
