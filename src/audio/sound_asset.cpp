/*
 * Turns chunks of a loaded game image into a table of sound records and looks records up by id.
 * Audio_Load fills records and names, Audio_WAVs then points them at their data bytes, and
 * Audio_PrepareSound gives them compressed data or an OpenAL buffer. AudioGroup_Load has to run
 * before Audio_WAVs, which puts sounds into group 0 while the group list is empty. Data pointers
 * lead into the image, not to copies, so the image must stay in memory while records use it.
 * Audio_GetSound also reaches buffer sounds, queues and streams through the engine's hooks.
 */
#include "audio/sound_asset.h"

#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/audio_group.h"
#include "core/console.h"
#include "platform/audio/audio_device.h"

namespace {

// The index is the sound id. The table owns its records, and a slot is null when its offset was 0
// or lay outside the image.
std::vector<CSoundAsset*> g_sounds;
// Runs parallel to g_sounds, and each non-null text is owned here and freed with delete[].
std::vector<char*> g_soundNames;
std::vector<std::string> g_groupNames;

// Builds a little-endian word byte by byte, so p needs no alignment: the bytes 01 02 00 00 give 1
// + 2 * 256 = 513.
uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Copying the bits with memcpy reinterprets them as a float without breaking the aliasing rules.
float ReadF32(const uint8_t* p) {
    uint32_t bits = ReadU32(p);
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

// The caller owns the copy and must release it with delete[]; a null text stays null.
char* CopyText(const char* text) {
    if (text == nullptr) return nullptr;
    size_t n = strlen(text) + 1;
    char* copy = new char[n];
    memcpy(copy, text, n);
    return copy;
}

// The zero-terminated text at an image offset; null for offset 0 or a text
// that runs off the image.
const char* ImageText(const uint8_t* image, size_t imageSize, uint32_t offset) {
    if (offset == 0 || offset >= imageSize) return nullptr;
    // The search is bounded by the bytes left in the image, so the strlen in CopyText later finds
    // a terminator inside it.
    const void* end = memchr(image + offset, 0, imageSize - offset);
    return end != nullptr ? reinterpret_cast<const char*>(image + offset) : nullptr;
}

// The counted offset table at the chunk's start; false when the count does
// not fit the chunk.
void ClearNames() {
    for (char* name : g_soundNames)
        delete[] name;
    g_soundNames.clear();
}

// Reads up to byte 35 of the entry, the word at 32 being the last, so the caller must have checked
// that 36 bytes are there.
void FillFromEntry(CSoundAsset* s, const uint8_t* e, const uint8_t* image, size_t imageSize) {
    int32_t kind = static_cast<int32_t>(ReadU32(e + 4));
    s->fileName = CopyText(ImageText(image, imageSize, ReadU32(e + 12)));
    s->gain = ReadF32(e + 20);
    s->pitch = 1.0f;
    s->dataIndex = static_cast<int32_t>(ReadU32(e + 32));
    s->gainStep = 0.0f;
    s->gainFrames = 0;
    s->dataEntry = nullptr;
    s->alBuffer = 0;
    // A negative length means not yet known; Audio_GetSoundLength works it out on the first
    // request.
    s->length = -1.0f;
    s->sampleRate = 0;
    s->totalFrames = 0;
    s->channels = 1;
    s->startPosition = 0.0f;
    s->group = static_cast<int32_t>(ReadU32(e + 28));
    // Kinds 1 to 100 are both streamed and compressed, 102 is compressed only and 103 is
    // decompressed at preparation. A record of another kind, such as 0 or 101, has all three flags
    // false and is prepared as a WAV.
    s->streamed = (kind >= 1 && kind <= 100);
    s->compressed = (kind >= 1 && kind <= 100) || kind == 102;
    s->decompressOnLoad = kind == 103;
    s->compressedData = nullptr;
    s->compressedSize = 0;
    s->resolvedPath = nullptr;
}

}  // namespace

bool Audio_CheckWavImage(const uint8_t* bytes, size_t length) {
    if (bytes == nullptr || length < 12 || memcmp(bytes, "RIFF", 4) != 0 || memcmp(bytes + 8, "WAVE", 4) != 0)
        return false;
    bool format = false, data = false;
    size_t at = 12;
    // The check on size below keeps at from passing length, so this unsigned subtraction cannot
    // wrap.
    while (length - at >= 8) {
        uint32_t size = ReadU32(bytes + at + 4);
        // Compared by subtraction, since adding a huge size to at could overflow where size_t has
        // 32 bits.
        if (size > length - at - 8) return false;
        if (memcmp(bytes + at, "fmt ", 4) == 0) {
            if (size < 16) return false;
            format = true;
        } else if (memcmp(bytes + at, "data", 4) == 0) {
            data = true;
        }
        at += 8 + static_cast<size_t>(size);
        // RIFF chunks are padded to an even length: a chunk at 12 with size 5 ends at 25, and the
        // next starts at 26. The pad byte may be absent after the last chunk.
        if (size % 2 != 0 && at < length) ++at;
    }
    return format && data;
}

uint32_t CSoundAsset::DataLength() const {
    return dataEntry != nullptr ? ReadU32(dataEntry) : 0;
}

void Audio_FreeSoundAsset(CSoundAsset* sound) {
    if (sound == nullptr) return;
    delete[] sound->fileName;
    delete[] sound->resolvedPath;
    // The test for above 0 rules out both -1, the default, and 0, the value set for records that
    // have no buffer yet.
    if (sound->alBuffer > 0 && AudioAL_IsBuffer(static_cast<uint32_t>(sound->alBuffer)))
        AudioAL_DeleteBuffer(static_cast<uint32_t>(sound->alBuffer));
    sound->queueVoice = nullptr;
    delete sound;
}

bool Audio_OffsetTable(const uint8_t* chunk, uint32_t length, uint32_t* count) {
    if (chunk == nullptr || length < 4) return false;
    uint32_t n = ReadU32(chunk);
    // Dividing the space avoids the overflow that 4 * n could cause. A chunk of 20 bytes has room
    // for (20 - 4) / 4 = 4 offsets, so a count of 5 is refused.
    if (n > (length - 4) / 4) return false;
    *count = n;
    return true;
}

const uint8_t* Audio_DataEntry(const uint8_t* chunk, uint32_t count, const uint8_t* image, size_t imageSize,
                               size_t sound, int32_t data, const char* who) {
    if (data < 0 || static_cast<uint32_t>(data) >= count) {
        DebugConsole->Output("%s: sound %d names data %d, which does not exist\n", who, static_cast<int>(sound), data);
        return nullptr;
    }
    uint32_t offset = ReadU32(chunk + 4 + 4 * static_cast<size_t>(data));
    if (offset == 0) return nullptr;
    // The order matters: each test makes the subtraction in the next one valid. The last requires
    // the length word and all the bytes it announces to lie inside the image.
    if (offset > imageSize || imageSize - offset < 4 || ReadU32(image + offset) > imageSize - offset - 4) {
        DebugConsole->Output("%s: data %d lies outside the image\n", who, data);
        return nullptr;
    }
    return image + offset;
}

bool Audio_Load(const uint8_t* chunk, uint32_t length, const uint8_t* image, size_t imageSize) {
    DebugConsole->Output("Audio_Load()\n");
    uint32_t count = 0;
    // A bad table leaves the records of an earlier load untouched and still returns true.
    if (!Audio_OffsetTable(chunk, length, &count)) {
        DebugConsole->Output("Audio_Load: the sound table does not fit its chunk\n");
        return true;
    }
    // When the new table is shorter, the records and names beyond it must be freed before the
    // resize drops their pointers.
    for (size_t i = count; i < g_sounds.size(); ++i)
        Audio_FreeSoundAsset(g_sounds[i]);
    for (size_t i = count; i < g_soundNames.size(); ++i)
        delete[] g_soundNames[i];
    g_sounds.resize(count, nullptr);
    g_soundNames.resize(count, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        // A record from an earlier load is freed and its slot cleared first, so a skipped entry
        // leaves null rather than a dangling pointer.
        Audio_FreeSoundAsset(g_sounds[i]);
        g_sounds[i] = nullptr;
        uint32_t offset = ReadU32(chunk + 4 + 4 * static_cast<size_t>(i));
        if (offset == 0) continue;
        if (offset > imageSize || imageSize - offset < 36) {
            DebugConsole->Output("Audio_Load: sound %u lies outside the image\n", i);
            continue;
        }
        const uint8_t* entry = image + offset;
        auto* sound = new CSoundAsset();
        FillFromEntry(sound, entry, image, imageSize);
        g_sounds[i] = sound;
        const char* name = ImageText(image, imageSize, ReadU32(entry));
        delete[] g_soundNames[i];
        g_soundNames[i] = CopyText(name);
    }
    return true;
}

bool Audio_WAVs(const uint8_t* chunk, uint32_t length, const uint8_t* image, size_t imageSize, int group) {
    DebugConsole->Output("Audio_WAVs()\n");
    uint32_t count = 0;
    if (!Audio_OffsetTable(chunk, length, &count)) {
        DebugConsole->Output("Audio_WAVs: the data table does not fit its chunk\n");
        // With a count of 0, Audio_DataEntry refuses every index, so the sounds of this group end
        // up with no data.
        count = 0;
    }
    for (size_t i = 0; i < g_sounds.size(); ++i) {
        CSoundAsset* sound = g_sounds[i];
        if (sound == nullptr) continue;
        if (g_groupNames.empty()) sound->group = 0;
        // Other groups' sounds keep their data entry, as their data indexes do not refer to this
        // chunk.
        if (sound->group != group) continue;
        sound->dataEntry = Audio_DataEntry(chunk, count, image, imageSize, i, sound->dataIndex, "Audio_WAVs");
    }
    return true;
}

bool AudioGroup_Load(const uint8_t* chunk, uint32_t length, const uint8_t* image, size_t imageSize) {
    DebugConsole->Output("AudioGroup_Load()\n");
    g_groupNames.clear();
    uint32_t count = 0;
    if (!Audio_OffsetTable(chunk, length, &count)) {
        DebugConsole->Output("AudioGroup_Load: the group table does not fit its chunk\n");
        return true;
    }
    g_groupNames.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = ReadU32(chunk + 4 + 4 * static_cast<size_t>(i));
        const char* name = nullptr;
        if (offset != 0 && offset <= imageSize && imageSize - offset >= 4)
            name = ImageText(image, imageSize, ReadU32(image + offset));
        if (name == nullptr) DebugConsole->Output("AudioGroup_Load: group %u has no readable name\n", i);
        // An unreadable name still takes its slot as an empty text, so that later groups keep
        // their numbers.
        g_groupNames[i] = name != nullptr ? name : "";
    }
    return true;
}

int Audio_GetSoundCount() {
    return static_cast<int>(g_soundNames.size());
}

const char* Audio_GetSoundName(int index) {
    if (index < 0 || static_cast<size_t>(index) >= g_soundNames.size()) return nullptr;
    return g_soundNames[static_cast<size_t>(index)];
}

int32_t Audio_FindByName(const char* name) {
    if (name == nullptr) return -1;
    // Searches from the end, so of several equal names the highest index wins: with the name at 2
    // and 5 the result is 5.
    for (size_t i = g_soundNames.size(); i-- > 0;) {
        if (g_soundNames[i] != nullptr && strcmp(g_soundNames[i], name) == 0) return static_cast<int32_t>(i);
    }
    return -1;
}

CSoundAsset* Audio_SoundAt(int index) {
    if (index < 0 || static_cast<size_t>(index) >= g_sounds.size()) return nullptr;
    return g_sounds[static_cast<size_t>(index)];
}

int Audio_SoundTableSize() {
    return static_cast<int>(g_sounds.size());
}

CSoundAsset* Audio_GetSound(int32_t id) {
    const AudioEngineHooks& h = Audio_Hooks();
    if (id >= 0 && static_cast<size_t>(id) < g_sounds.size()) return g_sounds[static_cast<size_t>(id)];
    // The 64-bit difference cannot overflow for a negative id. An id past one range's count falls
    // through to the next range, and a range whose hooks are not installed is skipped.
    int64_t k = static_cast<int64_t>(id) - AUDIO_BUFFER_SOUND_BASE;
    if (k >= 0 && h.bufferSoundCount != nullptr && k < h.bufferSoundCount() && h.bufferSound != nullptr)
        return h.bufferSound(static_cast<int>(k));
    k = static_cast<int64_t>(id) - AUDIO_QUEUE_BASE;
    if (k >= 0 && h.queueCount != nullptr && k < h.queueCount() && h.queueSound != nullptr)
        return h.queueSound(static_cast<int>(k));
    k = static_cast<int64_t>(id) - AUDIO_STREAM_BASE;
    if (k >= 0 && h.streamCount != nullptr && k < h.streamCount() && h.streamSound != nullptr)
        return h.streamSound(static_cast<int>(k));
    return nullptr;
}

int AudioGroup_Count() {
    return static_cast<int>(g_groupNames.size());
}

const char* AudioGroup_GetName(int group) {
    if (group < 0 || static_cast<size_t>(group) >= g_groupNames.size()) return nullptr;
    return g_groupNames[static_cast<size_t>(group)].c_str();
}

bool AudioGroup_IsLoaded(int group) {
    // Group 0 counts as loaded without asking the hook; for other groups, a missing hook means not
    // loaded.
    if (group == 0) return true;
    const AudioEngineHooks& h = Audio_Hooks();
    return h.groupLoaded != nullptr && h.groupLoaded(group);
}

// Picks the playable form by kind. The record must already have its data entry from Audio_WAVs;
// without one it is left unchanged.
void Audio_PrepareSound(CSoundAsset* sound, int group) {
    if (Audio_IsDisabled() || sound == nullptr || sound->dataEntry == nullptr) return;
    if (g_groupNames.empty())
        sound->group = 0;
    else if (sound->group != group)
        return;
    // Streamed sounds get no buffer and no compressed pointer here.
    if (sound->streamed) return;
    if (sound->decompressOnLoad) {
        // The pointer leads into the image and is not owned, which is why Audio_FreeSoundAsset
        // does not delete it.
        sound->compressedData = sound->Data();
        sound->compressedSize = sound->DataLength();
        const AudioEngineHooks& h = Audio_Hooks();
        sound->alBuffer = h.decompressOgg != nullptr ? h.decompressOgg(sound) : 0;
        return;
    }
    if (sound->compressed) {
        sound->compressedData = sound->Data();
        sound->compressedSize = sound->DataLength();
        return;
    }
    // The utility library believes the chunk sizes it reads and allocates
    // them before looking: only a WAV whose chunks fit its bytes reaches it.
    if (!Audio_CheckWavImage(sound->Data(), sound->DataLength())) {
        DebugConsole->Output("Audio_PrepareSounds: sound data is not a well-formed WAV file\n");
        return;
    }
    uint32_t buffer = 0;
    int alutError = 0, alError = 0;
    // On failure alBuffer keeps its earlier value, 0 for a freshly loaded record.
    if (AudioAL_BufferFromWav(sound->Data(), sound->DataLength(), &buffer, &alutError, &alError)) {
        sound->alBuffer = buffer;
    } else {
        DebugConsole->Output("Audio_PrepareSounds: WAV data refused (%s, OpenAL error %d)\n",
                             AudioAL_UtilityErrorText(alutError), alError);
    }
}

void Audio_PrepareSounds() {
    if (Audio_IsDisabled() || !Audio_NewSystem()) return;
    // The group table is created and the sounds assigned before the loop, which prepares group 0
    // only.
    AudioGroup_CreateTable();
    AudioGroup_AssignSounds();
    for (CSoundAsset* sound : g_sounds)
        Audio_PrepareSound(sound, 0);
}

void Audio_FreeSoundTables() {
    // Loaders write into the records: they end before anything is freed.
    AudioGroup_DestroyTable();
    for (CSoundAsset* sound : g_sounds)
        Audio_FreeSoundAsset(sound);
    g_sounds.clear();
    ClearNames();
    g_groupNames.clear();
}
