// Play queues: sounds that play buffer sounds queued one after the other on
// one OpenAL source, under ids AUDIO_QUEUE_BASE + slot. Each piece that has
// been played is freed and reported to the game with asynchronous event 74,
// so that the game can refill the queue.
#pragma once

#include <cstdint>

struct CAudioVoice;
struct CSoundAsset;

constexpr int32_t AUDIO_QUEUE_EVENT = 74;
// The table stops here so that ids stay below the stream range.
constexpr int32_t AUDIO_MAX_PLAY_QUEUES = 100000;

// The new queue's id, or -1 for a bad format or channel kind.
int32_t Audio_CreatePlayQueue(int32_t format, int32_t rate, int32_t channels);
// Makes a buffer sound of the queue's format from the game buffer's bytes and
// queues it on the queue's voice (made at the first piece); the voice id, or
// -1 when nothing was queued (no piece is then left behind).
int32_t Audio_QueueBufferSound(int32_t queue, int32_t buffer, int64_t offset, int64_t length);
// 1 when queue named a queue: the pieces not yet reported are reported with
// queue_shutdown 1 and freed, its voice stopped and the record freed; else 0.
int32_t Audio_FreePlayQueue(int32_t queue);
// Frees and reports the pieces the voice's source has played. With the
// shut-down flag every piece still on the source goes as well, reported with
// queue_shutdown 1, and the source is left empty.
void Audio_ServiceQueue(CAudioVoice* voice, int32_t queueId, bool shutdown);

// The table as the engine sees it (null for an empty slot).
CSoundAsset* PlayQueue_At(int index);
int PlayQueue_TableSize();
// Pieces queued on a queue and not yet reported (-1 when id names none).
int PlayQueue_PendingCount(int32_t id);
// Frees every queue without reporting anything (end of the game).
void PlayQueue_FreeAll();
// Lets the engine find queues by id and service them each tick.
void PlayQueue_InstallHooks();
