// Sound records of the audio engine, filled from the SOND chunk, given their
// data from AUDO and their playable form at preparation; the audio groups'
// names from AGRP.
#pragma once

#include <cstddef>
#include <cstdint>

struct CAudioVoice;

struct CSoundAsset {
    char* fileName = nullptr;
    float gain = 1.0f;
    float pitch = 1.0f;
    // The AUDO entry: a 32-bit length, then the bytes.
    const uint8_t* dataEntry = nullptr;
    int32_t bufferId = 0;
    int32_t dataIndex = 0;
    // -1 none.
    int64_t alBuffer = -1;
    float gainStep = 0.0f;
    int32_t gainFrames = 0;
    bool streamed = false;
    bool compressed = false;
    bool decompressOnLoad = false;
    const uint8_t* compressedData = nullptr;
    uint32_t compressedSize = 0;
    char* resolvedPath = nullptr;
    float length = -1.0f;
    int32_t sampleRate = 0;
    int32_t channels = 1;
    int64_t totalFrames = 0;
    float startPosition = 0.0f;
    int32_t group = 0;
    uint32_t queueFormat = 0;
    uint32_t queueChannels = 0;
    CAudioVoice* queueVoice = nullptr;
    bool isPlayQueue = false;

    // The entry's data bytes and their length (null, 0 without data).
    const uint8_t* Data() const { return dataEntry != nullptr ? dataEntry + 4 : nullptr; }
    uint32_t DataLength() const;
};

// Frees the texts and the OpenAL buffer, then the record.
void Audio_FreeSoundAsset(CSoundAsset* sound);

// ---- Chunk readers: data, length, and the image the offsets count from ----
// The entry count of a chunk's offset table (a count word, then one offset
// word per entry); false when the table does not fit the chunk.
bool Audio_OffsetTable(const uint8_t* chunk, uint32_t length, uint32_t* count);
// The AUDO entry (its length word, then the bytes) that sound `sound` names
// by data index `data`, or null. An index outside the table or an entry
// outside the image is logged under `who`; offset 0, no data, is not.
const uint8_t* Audio_DataEntry(const uint8_t* chunk, uint32_t count, const uint8_t* image, size_t imageSize,
                               size_t sound, int32_t data, const char* who);
bool Audio_Load(const uint8_t* chunk, uint32_t length, const uint8_t* image, size_t imageSize);
bool Audio_WAVs(const uint8_t* chunk, uint32_t length, const uint8_t* image, size_t imageSize, int group);
bool AudioGroup_Load(const uint8_t* chunk, uint32_t length, const uint8_t* image, size_t imageSize);

// Sound tables.
int Audio_GetSoundCount();
const char* Audio_GetSoundName(int index);
int32_t Audio_FindByName(const char* name);
// The record behind a sound, buffer-sound, queue or stream id; null otherwise.
CSoundAsset* Audio_GetSound(int32_t id);
// The sound-table record of an index (null outside it or without a record).
CSoundAsset* Audio_SoundAt(int index);
int Audio_SoundTableSize();

// Audio groups as read from AGRP (group 0 always exists and is loaded).
int AudioGroup_Count();
const char* AudioGroup_GetName(int group);
bool AudioGroup_IsLoaded(int group);

// A RIFF/WAVE image with a "fmt " chunk of 16 bytes or more, a "data" chunk,
// and every chunk inside the bytes.
bool Audio_CheckWavImage(const uint8_t* bytes, size_t length);

void Audio_PrepareSounds();
void Audio_PrepareSound(CSoundAsset* sound, int group);
// Empties the sound table (freeing each record) and the name table.
void Audio_FreeSoundTables();
