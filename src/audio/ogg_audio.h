// Compressed and streamed sounds: Ogg Vorbis decoded by Tremor on four
// channel threads, each serving a fixed quarter of the engine's sources
// (source s is channel s / 4 of thread s % 4), two 64 KB buffers queued
// ahead per source; whole decodes into one OpenAL buffer; sound info.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "audio/worker_pause.h"
#include "core/thread.h"

struct CSoundAsset;
struct CAudioVoice;
struct OggVorbis_File;

constexpr int OGG_HALF_BYTES = 65536;
constexpr uint8_t OGG_CMD_START = 0x01;
constexpr uint8_t OGG_CMD_LOOP = 0x02;
constexpr uint8_t OGG_CMD_PAUSE = 0x04;
constexpr uint8_t OGG_CMD_STOP = 0x08;
constexpr uint8_t OGG_CMD_SEEK = 0x10;

// Where a decoder's messages go: a thread's log, or the debug console.
class COggLog {
public:
    virtual ~COggLog() = default;
    virtual void Log(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
};

struct SOggChannel {
    OggVorbis_File* decoder = nullptr;
    int infoChannels = 0;
    int infoRate = 0;
    uint8_t* block = nullptr;
    int halfIndex = 0;
    uint32_t buffers[2] = {0, 0};
    bool haveBuffers = false;
    uint32_t source = 0;
    int sourceIndex = -1;
    CSoundAsset* sound = nullptr;
    size_t offset = 0;
    int state = 0;
    // Guarded by the owner's lock.
    uint8_t playing = 0;
    uint8_t command = 0;
    CSoundAsset* pending = nullptr;
    // Read by the main thread without the lock for track positions.
    std::atomic<uint32_t> buffersDone{0};
    int seekMs = 0;
    std::atomic<float> seekSeconds{0.0f};
    float lastGain = 1.0f;
    int64_t totalFrames = 0;
    // Tremor's answer to the last failed open (0 after a good one).
    int openError = 0;

    uint8_t* Half(int i) { return block + static_cast<size_t>(i) * OGG_HALF_BYTES; }
};

enum { OGG_CLOSED = 0, OGG_OPEN = 1, OGG_LOOPING = 2, OGG_ENDED = 3 };

// Decoding pieces shared by the channel threads and the sync groups.
// Opens the channel's sound from its file or its bytes; false (logged) when
// it cannot, or when it has other than one or two channels.
bool Ogg_OpenStream(SOggChannel* channel, COggLog* log);
// The memory stream's seek: 0 from the start, 1 from the offset, 2 from the
// end; -1 for another whence, a place below 0 (offset kept) or beyond the end
// (offset at the end).
int Ogg_MemorySeek(SOggChannel* channel, int64_t offset, int whence);
// ov_clear and state 0.
void Ogg_CloseDecoder(SOggChannel* channel);
// Reads up to 64 KB into the channel's current half, wrapping when looping;
// flips the half and returns the bytes read (0 at the end or on an error).
int Ogg_DecodeHalf(SOggChannel* channel, bool loop, COggLog* log, const uint8_t** data);
// Frees the channel's block and buffers (after its decoder is closed).
void Ogg_FreeChannel(SOggChannel* channel);

class COggThread : public COggLog {
public:
    COggThread();
    ~COggThread() override;
    void Log(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    // One 16 ms pass: the snapshot of requests, then every channel's work.
    // False once a quit request has been served.
    bool Step();
    // Prints and empties the pending log under the lock.
    void FlushLog();

    char logText[2048] = {0};
    uint8_t logPending = 0;
    uint8_t quit = 0;
    uint8_t created = 0;
    SOggChannel* channels = nullptr;
    int channelCount = 0;
    int index = 0;
    uint8_t* snapshot = nullptr;
    Mutex* lock = nullptr;
    CThread* thread = nullptr;
    WorkerPause idle;

private:
    void CloseChannel(SOggChannel* c);
    void ClearPlaying(SOggChannel* c);
    void Start(SOggChannel* c, bool loop, int ms, bool paused);
    void Refill(SOggChannel* c, bool loop);
    void Seek(SOggChannel* c, int ms);
};

class COggSyncGroup;

class COggAudio {
public:
    static void Init(int threads, int sources);
    static void Shutdown();
    static int PlaySound(int sourceIndex, CSoundAsset* sound, bool loop, float start, int syncGroup);
    static void Stop(int sourceIndex);
    static void Seek(int sourceIndex, float seconds);
    static void Pause(int sourceIndex);
    static void Resume(int sourceIndex);
    static void Tick();
    static void ReadInfo(CSoundAsset* sound);
    static SOggChannel* FindChannel(int sourceIndex);
    static float TrackPosition(CAudioVoice* voice, CSoundAsset* sound);

    // Threads whose ticks tests run by hand (Ogg_StepAll) instead of on
    // threads of their own; set before the first use of a channel.
    static void SetManualTicks(bool manual);
    static bool ManualTicks();
    // One pass of every created channel thread and sync group.
    static void StepAll();

    static int ThreadCount();
    static COggThread* Thread(int index);

    // The sync groups (Parts of the same player, kept here so that shutdown
    // and the channel-count change destroy them).
    static COggSyncGroup** syncGroups;
    static int syncCount;
    static int syncCapacity;
    static int syncDebugGroup;
};

uint32_t DecompressOgg(CSoundAsset* sound);

// Fills the engine's Ogg hooks.
void Ogg_InstallHooks();
