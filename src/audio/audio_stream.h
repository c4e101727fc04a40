// Streams: sounds that play an Ogg Vorbis file from disk through the
// streaming threads, under ids AUDIO_STREAM_BASE + slot.
#pragma once

#include <cstdint>

struct CSoundAsset;

// The table stops here so that ids stay below the voice range.
constexpr int32_t AUDIO_MAX_STREAMS = 100000;

// The file is looked for in the save area, then in the game's folder; the
// new stream's id, or -1 when neither has it.
int32_t Audio_CreateStream(const char* fileName);
// 1 when id named a stream (its voices stopped, the record gone), else -1.
int32_t Audio_DestroyStream(int32_t id);

// The table as the engine sees it (null for an empty slot).
CSoundAsset* Stream_At(int index);
int Stream_TableSize();
// Frees every stream record, including destroyed ones the streaming threads
// might still have been reading (call once those threads have ended).
void Stream_FreeAll();
// Lets the engine find streams by id.
void Stream_InstallHooks();
