// Sync groups: several compressed or streamed sounds decoded on one thread
// per group, mixed sample by sample into 16-bit blocks with a gain ramp per
// sound, and queued on one OpenAL source of the group's own.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/ogg_audio.h"

struct CSoundAsset;

class COggSyncGroup : public COggLog {
public:
    COggSyncGroup();
    ~COggSyncGroup() override;
    void Log(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    // One 16 ms pass; false once a quit request has been served.
    bool Step();
    void FlushLog();

    char logText[2048] = {0};
    uint8_t logPending = 0;
    uint8_t quit = 0;
    uint8_t created = 0;
    SOggChannel* channels = nullptr;
    int capacity = 0;
    int added = 0;
    int id = -1;
    uint8_t* snapshot = nullptr;
    std::atomic<int64_t> published{0};
    int64_t running = 0;
    uint32_t fails = 0;
    Mutex* lock = nullptr;
    CThread* thread = nullptr;
    WorkerPause idle;
    uint8_t stopRequest = 0, startRequest = 0, pauseRequest = 0, resumeRequest = 0;
    uint8_t loop = 0;
    uint8_t playing = 0;
    uint8_t* mix = nullptr;
    uint32_t source = 0;
    uint32_t buffers[2] = {0, 0};
    int half = 0;
    // The slots that the last start opened, and the format they share.
    int active = 0;
    int formatChannels = 0;
    int rate = 0;
    int blockFrames = 0;

private:
    void ClearPlaying(SOggChannel* c);
    void CloseSlot(SOggChannel* c);
    void StopSource();
    void DecodeAndMix(SOggChannel* c, bool loop, uint8_t* into);
    void RefillSlots(uint8_t* into);
    void StartGroup();
};

// Mixes n = bytes / 2 samples of source into destination with a gain that
// ramps linearly from g0 towards g1, clamped to -32767..32767.
void Ogg_MixBlock(int16_t* destination, const int16_t* source, int bytes, float g0, float g1);

// Main thread.
int Audio_CreateSyncGroup(bool loop);
// The sound's slot in the group; -1 when it cannot be added: no such group,
// audio off, a missing or plain sound, or a group not loaded. A full group
// refuses the sound with a message and still answers the next slot.
int Audio_PlayInSyncGroup(int group, int32_t soundId);
void Audio_StartSyncGroup(int group);
void Audio_StopSyncGroup(int group);
void Audio_PauseSyncGroup(int group);
void Audio_ResumeSyncGroup(int group);
bool Audio_SyncGroupIsPlaying(int group);
float Audio_SyncGroupGetTrackPos(int group);
void Audio_DestroySyncGroup(int group);
void Audio_SyncGroupDebug(int group);
COggSyncGroup* SyncGroup_Get(int group);

// Used by the Ogg player and the audio groups.
int SyncGroup_AddSound(int group, CSoundAsset* sound, bool loop, float start);
// One pass of every hand-ticked group.
void SyncGroup_StepAll();
void SyncGroup_FlushLogs();
void SyncGroup_DestroyAll();
// Stops the sync slots that play sounds of an audio group; true once none
// of them decodes such a sound any more.
bool SyncGroup_ReleaseGroupSounds(int audioGroup);
