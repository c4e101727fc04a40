/*
 * Keeps the older layer's sounds in a table by index and gives each a hardware slot when it is
 * first needed. Sound_Init builds the records from the chunk, Wave_Init then points them at their
 * WAV bytes, and Sound_PrepareAll loads those marked for preload; the rest load on their first
 * GetSoundId. Buffer records belong to the slots, not to the sounds, and are released by Discard
 * or Sound_FreeSlots. Sound_Play, Sound_Stop and Sound_IsPlaying tell music from buffered sounds
 * by file name.
 */
#include "audio/old_sound.h"

#include <cstring>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/sound_asset.h"
#include "audio/sound_hardware.h"
#include "audio/sound_resource_builtins.h"
#include "core/console.h"
#include "core/load_save.h"
#include "core/memory_manager.h"
#include "runner/chunk_readers.h"
#include "runner/startup.h"

namespace {

// Owns its records through raw pointers, so a CSound* stays valid while the vector grows. A
// deleted sound leaves a null entry, which keeps the other indexes unchanged.
std::vector<CSound*> g_sounds;
// Parallel to g_sounds; an empty name where no sound was ever named.
std::vector<std::string> g_names;
// CSound::slot is an index into this vector. Entries are only appended until Sound_FreeSlots
// empties it, but a pointer to an entry is good only until the next NewSlot.
std::vector<SoundSlot> g_slots;

// The file name of the sound that started the current music.
std::string g_musicSound;
// Kept apart from the name because a sound may have an empty file name, which would otherwise
// match the cleared name and be taken for music.
bool g_haveMusicSound = false;

// Joins the bytes low byte first, so neither the alignment of p nor the machine's byte order
// matters: 24 00 00 00 gives 36.
uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

float ReadF32(const uint8_t* p) {
    uint32_t bits = ReadU32(p);
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

// The zero-terminated text at an image offset; "" for offset 0 or a text
// that runs off the image.
std::string ImageText(const uint8_t* image, size_t imageSize, uint32_t offset) {
    if (offset == 0 || offset >= imageSize) return std::string();
    const void* end = memchr(image + offset, 0, imageSize - offset);
    return end != nullptr ? std::string(reinterpret_cast<const char*>(image + offset)) : std::string();
}

// A memory-manager text taken over as a string.
std::string Take(char* text) {
    std::string out = text != nullptr ? text : "";
    if (text != nullptr) MemoryManager_Free(text);
    return out;
}

bool Off() {
    return Audio_IsDisabled();
}

SoundHardware* Hardware() {
    return Sound_Hardware();
}

SoundBufferRecord* RecordOf(int32_t slot) {
    const SoundSlot* s = Sound_GetSlot(slot);
    return s != nullptr ? s->record : nullptr;
}

// The new slot takes ownership of the record, which may be null. Kind 3 becomes 1 so that
// Sound_SetVolume sends it to the music volume.
int32_t NewSlot(int32_t kind, SoundBufferRecord* record) {
    SoundSlot slot;
    slot.inUse = true;
    slot.kind = kind == 3 ? 1 : kind;
    slot.record = record;
    g_slots.push_back(slot);
    return static_cast<int32_t>(g_slots.size()) - 1;
}

SoundBufferRecord* LoadBytes(const uint8_t* bytes, size_t length) {
    SoundHardware* hardware = Hardware();
    return hardware != nullptr ? hardware->Load(bytes, length) : nullptr;
}

bool EndsWith(const char* text, const char* tail) {
    size_t n = strlen(text), m = strlen(tail);
    return n >= m && memcmp(text + n - m, tail, m) == 0;
}

// Deletes the records past the new end before their pointers are dropped; new entries start null.
// Both tables change together because one index serves both.
void Resize(size_t count) {
    for (size_t i = count; i < g_sounds.size(); ++i)
        delete g_sounds[i];
    g_sounds.resize(count, nullptr);
    g_names.resize(count);
}

bool Inside(int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < g_sounds.size();
}

}  // namespace

// ---- CSound ----

void CSound::Reset() {
    kind = -1;
    extension.clear();
    fileName.clear();
    stream.reset();
    preload = true;
    effects = 0;
    volume = 1.0;
    pan = 0.0;
    slot = -1;
    dataEntry = nullptr;
    dataIndex = 0;
}

// Resets first, so a missing file leaves kind -1, for which Prepare makes no slot.
bool CSound::LoadFromFile(const char* file, int32_t newKind, bool newPreload) {
    Reset();
    if (file == nullptr || !File_Exists(file)) return false;
    extension = Take(File_ExtractExtension(file));
    fileName = Take(File_ExtractName(file));
    stream = std::make_unique<CStream>();
    stream->LoadFile(file, 0);
    kind = newKind;
    preload = newPreload;
    if (preload) Prepare();
    return true;
}

// An .mp3 of a kind other than 0, and anything of kind 3, gets a slot without a record; other
// sounds of kinds 0 to 2 have their bytes loaded into a buffer. The extension test is
// case-sensitive, so .MP3 goes on to the later branches.
void CSound::Prepare() {
    int32_t made = -1;
    if (kind != 0 && extension.compare(0, 4, ".mp3") == 0) {
        // Music plays from its file through the media interpreter; a 3-D
        // MP3 has no data of its own for a buffer either.
        made = NewSlot(kind, nullptr);
    } else if (kind >= 0 && kind <= 2) {
        bool fromStream = stream != nullptr && stream->GetSize() > 0;
        if (!fromStream && dataEntry == nullptr) return;
        // Kinds 0 and 2 prefer the data entry, whose first four bytes give the length of the WAV
        // after them. Kind 1 loads only from a stream, so with just a data entry its record stays
        // null.
        SoundBufferRecord* record = nullptr;
        if (dataEntry != nullptr && kind != 1)
            record = LoadBytes(dataEntry + 4, ReadU32(dataEntry));
        else if (fromStream)
            record = LoadBytes(stream->GetBuffer(), static_cast<size_t>(stream->GetSize()));
        // A failed load still takes a slot, with a null record, so GetSoundId does not repeat the
        // load on each call.
        made = NewSlot(kind, record);
    } else if (kind == 3) {
        made = NewSlot(kind, nullptr);
    }
    if (made < 0) return;
    slot = made;
    Sound_SetVolume(slot, volume, 0);
}

int32_t CSound::GetSoundId() {
    if (slot < 0) Prepare();
    return slot;
}

// Clears the slot's pointer after freeing the record, so that Sound_FreeSlots does not free it
// again. The slot entry stays behind, and a later Restore or GetSoundId appends a new one.
void CSound::Discard() {
    if (slot >= 0 && static_cast<size_t>(slot) < g_slots.size()) {
        SoundSlot& s = g_slots[static_cast<size_t>(slot)];
        if (s.record != nullptr && Hardware() != nullptr)
            Hardware()->Free(s.record);
        else
            delete s.record;
        s.record = nullptr;
    }
    slot = -1;
}

void CSound::Restore() {
    if (slot < 0) Prepare();
}

// ---- The table ----

void Sound_Clear() {
    Sound_DeleteAll();
}

// Reads one record per table offset, 0 marking a hole. Bad entries are logged and left null, and
// the result is true even then; if the table itself does not fit, the existing sounds stay as they
// are.
bool Sound_Init(const uint8_t* chunk, uint32_t length, const uint8_t* image, size_t imageSize) {
    DebugConsole->Output("Sound_Init()\n");
    uint32_t count = 0;
    if (!Audio_OffsetTable(chunk, length, &count)) {
        DebugConsole->Output("Sound_Init: the sound table does not fit its chunk\n");
        return true;
    }
    Resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        delete g_sounds[i];
        g_sounds[i] = nullptr;
        g_names[i].clear();
        uint32_t offset = ReadU32(chunk + 4 + 4 * static_cast<size_t>(i));
        if (offset == 0) continue;
        // A record is nine 32-bit fields, 36 bytes. Testing offset against imageSize first keeps
        // the subtraction from wrapping; in a 100-byte image offset 64 just fits and 65 does not.
        if (offset > imageSize || imageSize - offset < 36) {
            DebugConsole->Output("Sound_Init: sound %u lies outside the image\n", i);
            continue;
        }
        const uint8_t* e = image + offset;
        auto* sound = new CSound();
        sound->Reset();
        sound->kind = static_cast<int32_t>(ReadU32(e + 4));
        sound->extension = ImageText(image, imageSize, ReadU32(e + 8));
        sound->fileName = ImageText(image, imageSize, ReadU32(e + 12));
        sound->effects = static_cast<int32_t>(ReadU32(e + 16));
        sound->volume = ReadF32(e + 20);
        sound->pan = ReadF32(e + 24);
        sound->preload = ReadU32(e + 28) != 0;
        sound->dataIndex = static_cast<int32_t>(ReadU32(e + 32));
        g_sounds[i] = sound;
        g_names[i] = ImageText(image, imageSize, ReadU32(e));
    }
    return true;
}

bool Wave_Init(const uint8_t* chunk, uint32_t length, const uint8_t* image, size_t imageSize) {
    DebugConsole->Output("Wave_Init()\n");
    uint32_t count = 0;
    if (!Audio_OffsetTable(chunk, length, &count)) {
        DebugConsole->Output("Wave_Init: the data table does not fit its chunk\n");
        // The loop still runs with a count of 0, which clears data pointers left from an earlier
        // chunk.
        count = 0;
    }
    for (size_t i = 0; i < g_sounds.size(); ++i) {
        CSound* sound = g_sounds[i];
        if (sound == nullptr) continue;
        sound->dataEntry = nullptr;
        // A sound without data of its own names no entry (a negative index).
        if (sound->dataIndex < 0) continue;
        // The record only borrows this pointer, and Prepare may read through it as late as the
        // first play, so the bytes must stay in place until then.
        sound->dataEntry = Audio_DataEntry(chunk, count, image, imageSize, i, sound->dataIndex, "Wave_Init");
    }
    return true;
}

// Skips sounds that already have a slot, so a second call loads nothing twice. Chunk sounds need
// Wave_Init first, since Prepare takes their bytes from dataEntry.
bool Sound_PrepareAll() {
    for (CSound* sound : g_sounds)
        if (sound != nullptr && sound->preload && sound->slot < 0) sound->Prepare();
    return true;
}

// Counts the null entries too, so it is the upper limit for indexes and not the number of existing
// sounds.
int32_t Sound_GetCount() {
    return static_cast<int32_t>(g_sounds.size());
}

CSound* OldSound_Get(int32_t index) {
    return Inside(index) ? g_sounds[static_cast<size_t>(index)] : nullptr;
}

const char* OldSound_Name(int32_t index) {
    if (OldSound_Get(index) == nullptr) return nullptr;
    return g_names[static_cast<size_t>(index)].c_str();
}

// Null entries are passed over because their names are empty, and a search for an empty name would
// otherwise return a hole.
int32_t Sound_FindByName(const char* name) {
    if (name == nullptr) return -1;
    for (size_t i = 0; i < g_sounds.size(); ++i)
        if (g_sounds[i] != nullptr && g_names[i] == name) return static_cast<int32_t>(i);
    return -1;
}

int32_t Sound_Add(const char* file, int32_t kind, bool preload) {
    if (file == nullptr) return -1;
    size_t index = g_sounds.size();
    Resize(index + 1);
    g_names[index] = file;
    auto* sound = new CSound();
    g_sounds[index] = sound;
    return sound->LoadFromFile(file, kind, preload) ? static_cast<int32_t>(index) : -1;
}

// The entry keeps its old name in g_names, so lookups by name still find it, but pointers to the
// old record become invalid.
bool Sound_Replace(int32_t index, const char* file, int32_t kind, bool preload) {
    if (!Inside(index) || file == nullptr) return false;
    delete g_sounds[static_cast<size_t>(index)];
    auto* sound = new CSound();
    g_sounds[static_cast<size_t>(index)] = sound;
    return sound->LoadFromFile(file, kind, preload);
}

bool Sound_Delete(int32_t index) {
    if (OldSound_Get(index) == nullptr) return false;
    delete g_sounds[static_cast<size_t>(index)];
    g_sounds[static_cast<size_t>(index)] = nullptr;
    g_names[static_cast<size_t>(index)].clear();
    return true;
}

void Sound_DeleteAll() {
    for (CSound* sound : g_sounds)
        delete sound;
    g_sounds.clear();
    g_names.clear();
}

// ---- Slots ----

int32_t Sound_SlotCount() {
    return static_cast<int32_t>(g_slots.size());
}

const SoundSlot* Sound_GetSlot(int32_t slot) {
    if (slot < 0 || static_cast<size_t>(slot) >= g_slots.size()) return nullptr;
    return &g_slots[static_cast<size_t>(slot)];
}

void Sound_FreeSlots() {
    for (SoundSlot& slot : g_slots) {
        if (slot.record == nullptr) continue;
        if (Hardware() != nullptr)
            Hardware()->Free(slot.record);
        else
            delete slot.record;
    }
    g_slots.clear();
    g_musicSound.clear();
    g_haveMusicSound = false;
}

// ---- Backends ----

void Sound_Play(const char* fileName, int32_t slot, bool loop) {
    // The file name's ending picks the player, not the slot's kind. For MIDI the name remembered
    // is the one passed in, although the hardware plays an .mp3 in its place, so a later
    // Sound_Stop with the same name still matches.
    SoundHardware* hardware = Hardware();
    if (Off() || hardware == nullptr) return;
    if (fileName == nullptr) fileName = "";
    if (EndsWith(fileName, ".mp3")) {
        hardware->PlayMP3(fileName, loop);
    } else if (EndsWith(fileName, ".mid") || EndsWith(fileName, ".midi")) {
        hardware->PlayMIDI(fileName, loop);
    } else {
        hardware->Play(RecordOf(slot), loop);
        return;
    }
    g_musicSound = fileName;
    g_haveMusicSound = true;
}

// Stops the music only when the name is that of the current music. Stopping an MP3 song that
// another has since replaced falls through to its slot, whose null record makes the call do
// nothing.
void Sound_Stop(const char* fileName, int32_t slot) {
    SoundHardware* hardware = Hardware();
    if (Off() || hardware == nullptr) return;
    if (fileName == nullptr) fileName = "";
    if (g_haveMusicSound && g_musicSound == fileName) {
        hardware->StopMusic();
        g_musicSound.clear();
        g_haveMusicSound = false;
        return;
    }
    hardware->Stop(RecordOf(slot));
}

bool Sound_IsPlaying(const char* fileName, int32_t slot) {
    SoundHardware* hardware = Hardware();
    if (Off() || hardware == nullptr) return false;
    if (fileName == nullptr) fileName = "";
    if (g_haveMusicSound && g_musicSound == fileName) return hardware->PlayingMP3();
    return hardware->Playing(RecordOf(slot));
}

void Sound_StopAll() {
    SoundHardware* hardware = Hardware();
    if (Off() || hardware == nullptr) return;
    for (const SoundSlot& slot : g_slots)
        hardware->Stop(slot.record);
    hardware->StopMusic();
}

// A null record means the music volume to the hardware, and slots of kind 1 share it. A slot of
// another kind without a record is therefore left out, or its null would change the music.
void Sound_SetVolume(int32_t slot, double volume, int32_t milliseconds) {
    SoundHardware* hardware = Hardware();
    const SoundSlot* s = Sound_GetSlot(slot);
    if (Off() || hardware == nullptr || s == nullptr) return;
    if (s->kind == 1)
        hardware->SetVolume(nullptr, static_cast<float>(volume), milliseconds);
    else if (s->record != nullptr)
        hardware->SetVolume(s->record, static_cast<float>(volume), milliseconds);
}

void Sound_ActionPlay(int32_t index, bool loop) {
    CSound* sound = OldSound_Get(index);
    if (sound != nullptr) Sound_Play(sound->fileName.c_str(), sound->GetSoundId(), loop);
}

void Sound_ActionStop(int32_t index) {
    CSound* sound = OldSound_Get(index);
    if (sound != nullptr) Sound_Stop(sound->fileName.c_str(), sound->GetSoundId());
}

bool Sound_ActionIsPlaying(int32_t index) {
    CSound* sound = OldSound_Get(index);
    return sound != nullptr && Sound_IsPlaying(sound->fileName.c_str(), sound->GetSoundId());
}

// The kind and the flag are passed by value, so they outlive the old record that Sound_Replace
// deletes.
bool Sound_ActionReplace(int32_t index, const char* file) {
    CSound* sound = OldSound_Get(index);
    if (sound == nullptr) return false;
    return Sound_Replace(index, file, sound->kind, sound->preload);
}

// ---- Hooks ----

namespace {

int32_t (*g_previousFindAsset)(AssetKind kind, const char* name) = nullptr;
int32_t (*g_previousAssetCount)(AssetKind kind) = nullptr;
const char* (*g_previousAssetName)(AssetKind kind, int32_t index) = nullptr;

int32_t FindAsset(AssetKind kind, const char* name) {
    if (kind == AssetKind::Sound) return Sound_FindByName(name);
    return g_previousFindAsset != nullptr ? g_previousFindAsset(kind, name) : -1;
}

int32_t AssetCount(AssetKind kind) {
    if (kind == AssetKind::Sound) return Sound_GetCount();
    return g_previousAssetCount != nullptr ? g_previousAssetCount(kind) : 0;
}

const char* AssetName(AssetKind kind, int32_t index) {
    if (kind == AssetKind::Sound) return OldSound_Name(index);
    return g_previousAssetName != nullptr ? g_previousAssetName(kind, index) : nullptr;
}

}  // namespace

void OldSound_InstallHooks() {
    OldSoundLayer layer;
    layer.get = OldSound_Get;
    layer.exists = [](int32_t index) { return OldSound_Get(index) != nullptr; };
    layer.getName = OldSound_Name;
    layer.add = Sound_Add;
    layer.replace = Sound_Replace;
    layer.remove = Sound_Delete;
    layer.discard = [](CSound* sound) { sound->Discard(); };
    layer.restore = [](CSound* sound) { sound->Restore(); };
    Sound_SetOldLayer(layer);

    RunnerStartupHooks startup = Runner_StartupHooks();
    // The comparison lets the hooks be installed twice: without it FindAsset would be saved as its
    // own predecessor and call itself without end for other asset kinds.
    if (startup.findAsset != FindAsset) {
        g_previousFindAsset = startup.findAsset;
        startup.findAsset = FindAsset;
    }
    if (startup.assetCount != AssetCount) {
        g_previousAssetCount = startup.assetCount;
        g_previousAssetName = startup.assetName;
        startup.assetCount = AssetCount;
        startup.assetName = AssetName;
    }
    Runner_SetStartupHooks(startup);
}
