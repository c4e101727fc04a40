// The older sound layer, used by games whose options leave the new audio
// engine off: one record per sound, WAV data in an OpenAL buffer played in
// turn on four sources of its own, MP3 (and MIDI, by name) music through the
// media command interpreter, and the backends of the sound_* builtins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/stream.h"

// One sound of the older layer. The kind and the preload flag come first so
// that the record can be written as {kind, preload}.
struct CSound {
    // 0 normal, 1 background music, 2 3-D, 3 multimedia; -1 after a reset.
    int32_t kind = 0;
    bool preload = false;
    // Such as ".wav" or ".mp3".
    std::string extension{};
    std::string fileName{};
    // The file's bytes, for sounds loaded from files.
    std::unique_ptr<CStream> stream{};
    int32_t effects = 0;
    double volume = 1.0;
    double pan = 0.0;
    // The hardware slot, -1 before the record is prepared.
    int32_t slot = -1;
    // The AUDO entry: a 32-bit length, then the WAV bytes.
    const uint8_t* dataEntry = nullptr;
    int32_t dataIndex = 0;

    void Reset();
    // False when the file does not exist (the record then stays reset).
    bool LoadFromFile(const char* file, int32_t kind, bool preload);
    // Gives the record its hardware slot (see the algorithm in the .cpp).
    void Prepare();
    // The hardware slot, preparing the record first when it has none.
    int32_t GetSoundId();
    // Deletes the slot's sources and buffer and forgets the slot.
    void Discard();
    // Prepares a discarded record again.
    void Restore();
};

// A WAV image in OpenAL: its buffer and the four sources that play it in turn.
struct SoundBufferRecord {
    uint32_t buffer = 0;
    uint32_t sources[4] = {};
    int32_t next = 0;
    float gain = 1.0f;
    float step = 0.0f;
    int32_t frames = 0;
};

// A hardware slot: slots are taken and never given back.
struct SoundSlot {
    bool inUse = false;
    // Multimedia (3) is kept as background music (1).
    int32_t kind = 0;
    SoundBufferRecord* record = nullptr;
};

// ---- The sound table ----
// Empties the table (the chunk pass, before SOND is read).
void Sound_Clear();
// The SOND chunk (older system): logs "Sound_Init()".
bool Sound_Init(const uint8_t* chunk, uint32_t length, const uint8_t* image, size_t imageSize);
// The AUDO chunk (older system): logs "Wave_Init()".
bool Wave_Init(const uint8_t* chunk, uint32_t length, const uint8_t* image, size_t imageSize);
// Prepares every record whose preload flag is set.
bool Sound_PrepareAll();
int32_t Sound_GetCount();
// The index of the first record of that exact name, -1 when none.
int32_t Sound_FindByName(const char* name);
// The new index, or -1 when the file does not exist (its slot then keeps an
// empty record).
int32_t Sound_Add(const char* file, int32_t kind, bool preload);
bool Sound_Replace(int32_t index, const char* file, int32_t kind, bool preload);
bool Sound_Delete(int32_t index);
void Sound_DeleteAll();
// The record at an index, or null (also Sound_Get of the resource builtins).
CSound* OldSound_Get(int32_t index);
// The name at an index, null when none.
const char* OldSound_Name(int32_t index);

// ---- Hardware slots ----
int32_t Sound_SlotCount();
const SoundSlot* Sound_GetSlot(int32_t slot);
// Frees every slot's buffer record and empties the slot table.
void Sound_FreeSlots();

// ---- Backends of the builtins (nothing when audio is disabled) ----
void Sound_Play(const char* fileName, int32_t slot, bool loop);
void Sound_Stop(const char* fileName, int32_t slot);
bool Sound_IsPlaying(const char* fileName, int32_t slot);
void Sound_StopAll();
void Sound_SetVolume(int32_t slot, double volume, int32_t milliseconds);

// ---- The action builtins' view, by sound index ----
void Sound_ActionPlay(int32_t index, bool loop);
void Sound_ActionStop(int32_t index);
bool Sound_ActionIsPlaying(int32_t index);
// Replaces the sound from a file with its own kind and preload flag.
bool Sound_ActionReplace(int32_t index, const char* file);

// The music being played, "" when none, and its volume.
const std::string& Sound_CurrentMusic();
float Sound_MusicVolume();
// No music, at full volume (the hardware's start).
void OldSound_ResetMusic();

// Fills the resource builtins' layer, the asset lookups by name and the
// chunk pass's reset with this layer.
void OldSound_InstallHooks();
